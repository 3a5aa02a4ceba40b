// WAV files of any bytes through the audio library's own reader, as the
// manager makes a sound from a ".wav" file (the "FileSystem" data source,
// streamed and read whole) and from a copy in memory. Its decoder is then
// used as a sound source uses it: the format and rate, buffers filled to
// the end, the rewind of a loop, the seeks a script asks for (the middle,
// past the end, the start, on a little, back a little), the stop, and the
// queries of time and size between. A sound read again from its start
// gives the same bytes. No OpenAL device is opened: only the decoder plays.
//
// Input: the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/sound_fuzz.h"

using namespace fuzz_sound;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  FZquiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string dir = FZtempDir("wav_fuzz");
  const std::string path = dir + "/input.wav";
  FZwriteFile(path, data, size);
  FZonVmStack([&] {
    playFile(cAudio::WavDecoderFactory, path, true);
    playMemory(cAudio::WavDecoderFactory, data, size, true);
  });
  FZremoveTree(dir);
  return 0;
}
