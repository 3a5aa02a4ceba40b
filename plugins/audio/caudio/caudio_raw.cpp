#include "plugins/audio/caudio/caudio_decoder.h"

namespace cAudio {

cRawDecoder::cRawDecoder(IDataSource* stream, unsigned int frequency, AudioFormats format)
    : IAudioDecoder(stream), Frequency(frequency), Format(format)
{
}

// In float: a script may give any frequency, and its product with a
// frame's size may be past an unsigned int.
float cRawDecoder::bytesPerSecond() const
{
  return static_cast<float>(Frequency) * static_cast<float>(bytesPerFrame(Format));
}

int cRawDecoder::readAudioData(void* output, int amount) { return Stream->read(output, amount); }

bool cRawDecoder::setPosition(int position, bool relative)
{
  Stream->seek(position, relative);
  return true;
}

bool cRawDecoder::seek(float seconds, bool relative)
{
  int b = bytesPerFrame(Format);
  long long target = byteOffsetOf(seconds * static_cast<float>(Frequency) * static_cast<float>(b));
  if (relative) target += Stream->getCurrentPos();
  // A position inside a frame would turn every later sample into noise.
  if (target > 0) target -= target % b;
  setPosition(intOffsetOf(target), false);
  return true;
}

float cRawDecoder::getTotalTime()
{
  return static_cast<float>(Stream->getSize()) / bytesPerSecond();
}

float cRawDecoder::getCurrentTime()
{
  return static_cast<float>(Stream->getCurrentPos()) / bytesPerSecond();
}

}  // namespace cAudio
