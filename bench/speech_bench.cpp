// The real-time factor of speech synthesis with phoneme timings: seconds
// spent per second of speech, over one paragraph, median of several runs.
//   kivo_speech_bench [runs] [espeak-ng data directory]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "plugins/speech/piper.h"

// Synthesizes one fixed paragraph repeatedly and prints the median, smallest and largest real-time
// factor. It writes a throwaway voice to a temporary directory, loads it once, and reuses it for
// each pass with fresh output buffers. The library must be initialized before the voice loads and
// is terminated after the last pass.
static const char* kParagraph =
    "The runtime reads its configuration from the directory of the executable, opens its log, and starts "
    "the machine. Packages are compiled at every load, so a changed script is seen the next time it runs. "
    "Speech is made sentence by sentence, and every phoneme comes with its duration, so that a face on the "
    "screen can move its lips in time with the voice.";

int main(int argc, char** argv)
{
  int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
  piper::PiperConfig config;
  if (argc > 2) config.phonemizerDataDir = argv[2];
  piper::initialize(config);

  char dir[] = "/tmp/kivo-speech-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  std::string model = std::string(dir) + "/voice.onnx";
  // The model file is left empty; the JSON beside it names the voice.
  std::ofstream(model).close();
  std::ofstream(model + ".json") << R"({"espeak": {"voice": "en-us"}, "num_speakers": 1})";
  piper::Voice voice;
  std::optional<piper::SpeakerId> speaker;
  piper::loadVoice(config, model, model + ".json", voice, speaker, false);

  std::vector<double> factors;
  double audio = 0;
  for (int i = 0; i < runs + 1; ++i) {
    std::vector<int16_t> samples;
    piper::PhonemeTimings timings;
    piper::SynthesisResult result;
    piper::textToAudioWithData(config, voice, kParagraph, samples, timings, result, nullptr);
    if (i > 0) factors.push_back(result.realTimeFactor);  // the first warms the dictionary
    audio = result.audioSeconds;
  }
  std::sort(factors.begin(), factors.end());
  // With 9 runs, index 4 is the middle value; with an even count such as 4, index 2 is the upper
  // of the two middle ones.
  printf("speech: %.1f s of audio, real-time factor median %.4f (min %.4f, max %.4f, %d runs)\n", audio,
         factors[factors.size() / 2], factors.front(), factors.back(), runs);
  piper::terminate(config);
  // rmdir removes only an empty directory, so both files go first.
  unlink((model + ".json").c_str());
  unlink(model.c_str());
  rmdir(dir);
  return 0;
}
