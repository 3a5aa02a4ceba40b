// Headerless PCM of any bytes through the audio library's raw decoder, as
// a sound is made from a ".raw" file (streamed and read whole, at the
// factory's 22050 Hz 16-bit mono) or by createFromRaw from a copy in memory
// at a caller's rate and format. Its decoder is then used as a sound source
// uses it: the format and rate, buffers filled to the end, the rewind of a
// loop, the seeks a script asks for (the middle, past the end, the start,
// on a little, back a little), the stop, and the queries of time and size
// between. A sound read again from its start gives the same bytes. No
// OpenAL device is opened: only the decoder plays.
//
// Input: a byte (bits 0-1 the format, bits 2-4 the rate of the table
// below, bit 5 through a file), then the PCM.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/sound_fuzz.h"

namespace {

using namespace fuzz_sound;
// Rates a caller gives createFromRaw; the first is the ".raw" factory's.
constexpr unsigned int kRates[8] = {22050, 8000, 11025, 16000, 44100, 48000, 96000, 192000};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  FZquiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1) return 0;
  const auto format = static_cast<cAudio::AudioFormats>(data[0] & 3);
  const unsigned int rate = kRates[(data[0] >> 2) & 7];
  const bool fromFile = data[0] & 0x20;
  const uint8_t* pcm = data + 1;
  const size_t length = size - 1;
  const std::string dir = FZtempDir("rawaudio_fuzz");
  const std::string path = dir + "/input.raw";
  FZwriteFile(path, pcm, length);
  FZonVmStack([&] {
    if (fromFile) {
      playFile(cAudio::RawDecoderFactory, path, true);
      return;
    }
    // As createFromRaw makes it: a copy of the bytes, and a decoder of
    // that rate and format.
    if (length > 0x7fffffffu) return;
    auto* source = CAUDIO_NEW cAudio::cMemorySource(pcm, static_cast<int>(length), true);
    if (!source->isValid()) {
      source->drop();
      return;
    }
    auto* decoder = CAUDIO_NEW cAudio::cRawDecoder(source, rate, format);
    source->drop();
    Player(decoder).play(true);
  });
  FZremoveTree(dir);
  return 0;
}
