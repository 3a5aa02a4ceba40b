// Ogg Vorbis files of any bytes through the audio library's decoder over
// libvorbisfile, as the manager makes a sound from an ".ogg" file (the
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

// libvorbisfile loses the serial numbers and headers it read of a chained
// stream's later link whose headers are broken, before it answers the
// open: its own leak, which no caller can free. Leaks of what it allocated
// are not reported; the decoder's own objects still are, and that it
// clears every file it opened is checked by the library's tests.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  FZquiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string dir = FZtempDir("ogg_fuzz");
  const std::string path = dir + "/input.ogg";
  FZwriteFile(path, data, size);
  FZonVmStack([&] {
    playFile(cAudio::OggDecoderFactory, path, false);
    playMemory(cAudio::OggDecoderFactory, data, size, false);
  });
  FZremoveTree(dir);
  return 0;
}
