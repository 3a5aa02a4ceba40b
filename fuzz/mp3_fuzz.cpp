// MPEG audio files of any bytes through the audio library's decoder over
// libmpg123, as the manager makes a sound from an ".mp3" file (the
// "FileSystem" data source, streamed and read whole) and from a copy in
// memory. Its decoder is then used as a sound source uses it: the format
// and rate, buffers filled to the end, the rewind of a loop, the seeks a
// script asks for (the middle, past the end, the start, on a little, back
// a little), the stop, and the queries of time and size between. No OpenAL
// device is opened: only the decoder plays.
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
  const std::string dir = FZtempDir("mp3_fuzz");
  const std::string path = dir + "/input.mp3";
  FZwriteFile(path, data, size);
  FZonVmStack([&] {
    playFile(cAudio::Mp3DecoderFactory, path, false);
    playMemory(cAudio::Mp3DecoderFactory, data, size, false);
  });
  FZremoveTree(dir);
  return 0;
}
