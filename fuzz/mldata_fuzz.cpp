// Classifier sample files of any bytes through NeuralNetwork::Load, which
// then trains on what it read (in mode 0 or 1 by the first byte), and a
// save of the result that must read back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plugins/bitmaptoolkit/ml/neural_network.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1) return 0;
  const char* dir = getenv("TMPDIR");
  const std::string path = std::string(dir ? dir : "/tmp") + "/kivo-mldata-fuzz-" + std::to_string(getpid());
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data + 1, 1, size - 1, f);
  fclose(f);
  {
    NeuralNetwork n(1, 0.8f, data[0] & 1 ? NeuralNetwork::ANGLES : NeuralNetwork::POSITIONS,
                    NeuralNetwork::KNEAREST);
    if (n.Load(path)) {
      // The training the load started ends before the save reads the data.
      // Categories without a sample are no training data, and a save of
      // none writes nothing; what a save writes must read back.
      n.Save(path + ".saved");
      NeuralNetwork back(1, 0.8f, NeuralNetwork::POSITIONS, NeuralNetwork::KNEAREST);
      if (access((path + ".saved").c_str(), F_OK) == 0 && !back.Load(path + ".saved")) abort();
    }
  }
  std::remove(path.c_str());
  std::remove((path + ".saved").c_str());
  return 0;
}
