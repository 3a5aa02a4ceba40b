#include "plugins/audio/caudio/caudio_decoder.h"

#include <cstdint>
#include <cstring>

namespace cAudio {

namespace {

bool readBytes(IDataSource* s, void* out, int n) { return s->read(out, n) == n; }
bool readU32(IDataSource* s, uint32_t* v)
{
  unsigned char b[4];
  if (!readBytes(s, b, 4)) return false;
  *v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return true;
}
bool readU16(IDataSource* s, uint16_t* v)
{
  unsigned char b[2];
  if (!readBytes(s, b, 2)) return false;
  *v = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

// Walks the chunk list from offset 12 to the chunk of that tag: on return
// the source stands after its 8-byte header and *size holds its size.
bool findChunk(IDataSource* s, const char* tag, uint32_t* size)
{
  long long at = 12, end = s->getSize();
  while (at + 8 <= end) {
    char id[4];
    uint32_t length = 0;
    if (!s->seek(static_cast<int>(at), false) || !readBytes(s, id, 4) || !readU32(s, &length)) return false;
    if (memcmp(id, tag, 4) == 0) {
      *size = length;
      return true;
    }
    at += 8 + static_cast<long long>(length) + (length & 1);
  }
  return false;
}

// In floating point: a header may give any positive rate, and the product
// of the largest with a frame's size is past an int. Where the product
// fits, the result is the same (a frame is 1, 2 or 4 bytes).
float bytesPerSecond(int rate, int frame) { return static_cast<float>(rate) * static_cast<float>(frame); }

}  // namespace

cWavDecoder::cWavDecoder(IDataSource* stream) : IAudioDecoder(stream) { Valid = Stream && Stream->isValid() && parse(); }

bool cWavDecoder::parse()
{
  IDataSource* s = Stream;
  char tag[4];
  uint32_t riffSize = 0;
  if (!s->seek(0, false) || !readBytes(s, tag, 4) || memcmp(tag, "RIFF", 4) != 0) return false;
  if (!readU32(s, &riffSize) || static_cast<int32_t>(riffSize) < 44) return false;
  if (!readBytes(s, tag, 4) || memcmp(tag, "WAVE", 4) != 0) return false;

  uint32_t formatSize = 0;
  if (!findChunk(s, "fmt ", &formatSize) || formatSize < 16 || static_cast<int32_t>(formatSize) < 16) return false;
  if (s->getCurrentPos() + 16 > s->getSize()) return false;
  uint16_t audioFormat = 0, channels = 0, blockAlign = 0, bits = 0;
  uint32_t rate = 0, byteRate = 0;
  if (!readU16(s, &audioFormat) || audioFormat != 1) return false;
  if (!readU16(s, &channels) || (channels != 1 && channels != 2)) return false;
  if (!readU32(s, &rate) || !readU32(s, &byteRate) || !readU16(s, &blockAlign) || !readU16(s, &bits)) return false;
  // Times divide by the rate.
  if (static_cast<int32_t>(rate) <= 0) return false;
  if (bits != 8 && bits != 16) return false;
  Channels = static_cast<short>(channels);
  SampleRate = static_cast<int32_t>(rate);
  ByteRate = static_cast<int32_t>(byteRate);
  BlockAlign = static_cast<short>(blockAlign);
  BitsPerSample = static_cast<short>(bits);

  uint32_t dataSize = 0;
  if (!findChunk(s, "data", &dataSize)) return false;
  DataOffset = s->getCurrentPos();
  // An unfinished recording marks its size 0xFFFFFFFF; a size past the end
  // is a cut file: either way the sound runs to the end of the source.
  long long available = s->getSize() - DataOffset;
  DataSize = static_cast<int32_t>(dataSize) < 0 || dataSize > available ? available : dataSize;
  return true;
}

AudioFormats cWavDecoder::getFormat()
{
  if (Channels == 1) return BitsPerSample == 8 ? EAF_8BIT_MONO : BitsPerSample == 16 ? EAF_16BIT_MONO : EAF_16BIT_STEREO;
  if (Channels == 2) return BitsPerSample == 8 ? EAF_8BIT_STEREO : EAF_16BIT_STEREO;
  return EAF_16BIT_STEREO;
}

int cWavDecoder::readAudioData(void* output, int amount)
{
  long long p = Stream->getCurrentPos();
  long long end = DataOffset + DataSize;
  if (p > end) return 0;
  if (p < DataOffset) {
    Stream->seek(static_cast<int>(DataOffset), false);
    p = Stream->getCurrentPos();
  }
  long long n = amount;
  if (p + n > end) n = end - p;
  if (n < 0) n = 0;
  return Stream->read(output, static_cast<int>(n));
}

bool cWavDecoder::setPosition(int position, bool relative)
{
  long long p = Stream->getCurrentPos();
  long long start = DataOffset, end = DataOffset + DataSize;
  long long target = relative ? p + position : position;
  if (target < start) target = start;
  if (target > end) target = end;
  if (relative)
    Stream->seek(static_cast<int>(target - p), true);
  else
    Stream->seek(static_cast<int>(target), false);
  return true;
}

bool cWavDecoder::seek(float seconds, bool relative)
{
  float bytes = static_cast<float>(SampleRate) * static_cast<float>(Channels) *
                (static_cast<float>(BitsPerSample / 8) * seconds);
  long long target = byteOffsetOf(bytes);
  if (relative) target += Stream->getCurrentPos();
  // Whole frames from the data offset: an odd byte would turn every later
  // sample into noise.
  int frame = frameBytes();
  if (frame > 0 && target > DataOffset) target -= (target - DataOffset) % frame;
  if (target < 0) target = 0;
  if (target > 0x7fffffffLL) target = 0x7fffffffLL;
  return setPosition(static_cast<int>(target), false);
}

float cWavDecoder::getTotalTime()
{
  if (!Valid || frameBytes() == 0) return 0;
  return static_cast<float>(Stream->getSize()) / bytesPerSecond(SampleRate, frameBytes());
}

float cWavDecoder::getCurrentTime()
{
  if (!Valid || frameBytes() == 0) return 0;
  return static_cast<float>(Stream->getCurrentPos()) / bytesPerSecond(SampleRate, frameBytes());
}

}  // namespace cAudio
