// Decoders turn a data source into interleaved 8- or 16-bit PCM.
#pragma once
#include "plugins/audio/caudio/caudio_datasource.h"
#include "plugins/audio/caudio/caudio_memory.h"
#include "plugins/audio/caudio/caudio_refcounted.h"

namespace cAudio {

// Also the script constants AUDIO_8BIT_MONO .. AUDIO_16BIT_STEREO.
enum AudioFormats : int { EAF_8BIT_MONO = 0, EAF_8BIT_STEREO = 1, EAF_16BIT_MONO = 2, EAF_16BIT_STEREO = 3 };

// Bytes of one frame (all channels of one sample) of a format.
inline int bytesPerFrame(int format) { return format == EAF_8BIT_MONO ? 1 : format <= EAF_16BIT_MONO ? 2 : 4; }

// A byte offset a time seek computes in float: a far time (or a header's
// rate) can put it past an int, and it then stands at that end; no number
// (NaN) counts as 0.
inline long long byteOffsetOf(float bytes)
{
  if (bytes >= 2147483648.0f) return 0x7fffffffLL;
  if (bytes <= -2147483648.0f) return -0x80000000LL;
  return bytes == bytes ? static_cast<int>(bytes) : 0;
}
// An offset moved back into what setPosition takes.
inline int intOffsetOf(long long offset)
{
  return offset > 0x7fffffffLL ? 0x7fffffff : offset < -0x80000000LL ? -0x7fffffff - 1 : static_cast<int>(offset);
}

class IAudioDecoder : public IRefCounted {
 public:
  // The decoder holds one reference on its source until it is destroyed.
  explicit IAudioDecoder(IDataSource* stream) : Stream(stream)
  {
    if (Stream) Stream->grab();
  }
  ~IAudioDecoder() override
  {
    if (Stream) Stream->drop();
  }
  virtual AudioFormats getFormat() = 0;
  virtual int getFrequency() = 0;
  virtual bool isSeekingSupported() = 0;
  virtual bool isValid() = 0;
  // Up to amount bytes; 0 at the end; negative on a decoding error.
  virtual int readAudioData(void* output, int amount) = 0;
  virtual bool setPosition(int position, bool relative) = 0;
  virtual bool seek(float seconds, bool relative) = 0;
  virtual float getTotalTime() = 0;
  virtual int getTotalSize() = 0;
  virtual int getCompressedSize() = 0;
  virtual float getCurrentTime() = 0;
  virtual int getCurrentPosition() = 0;
  virtual int getCurrentCompressedPosition() = 0;
  virtual cAudioString getType() const = 0;
  // Only a stream decoder takes PCM pushed in.
  virtual bool fillBuffer(const char*& data, const unsigned int& size)
  {
    (void)data;
    (void)size;
    return false;
  }

 protected:
  IDataSource* Stream;
};

// Headerless PCM of a fixed rate and format.
class cRawDecoder : public IAudioDecoder, public cMemoryOverride {
 public:
  cRawDecoder(IDataSource* stream, unsigned int frequency, AudioFormats format);
  AudioFormats getFormat() override { return Format; }
  int getFrequency() override { return static_cast<int>(Frequency); }
  bool isSeekingSupported() override { return true; }
  bool isValid() override { return true; }
  int readAudioData(void* output, int amount) override;
  bool setPosition(int position, bool relative) override;
  bool seek(float seconds, bool relative) override;
  float getTotalTime() override;
  int getTotalSize() override { return Stream->getSize(); }
  int getCompressedSize() override { return Stream->getSize(); }
  float getCurrentTime() override;
  int getCurrentPosition() override { return Stream->getCurrentPos(); }
  int getCurrentCompressedPosition() override { return Stream->getCurrentPos(); }
  cAudioString getType() const override { return "cRawDecoder"; }

 private:
  float bytesPerSecond() const;
  unsigned int Frequency;
  AudioFormats Format;
};

// RIFF/WAVE with 8- or 16-bit PCM in one or two channels.
class cWavDecoder : public IAudioDecoder, public cMemoryOverride {
 public:
  explicit cWavDecoder(IDataSource* stream);
  AudioFormats getFormat() override;
  int getFrequency() override { return SampleRate; }
  bool isSeekingSupported() override { return true; }
  bool isValid() override { return Valid; }
  int readAudioData(void* output, int amount) override;
  bool setPosition(int position, bool relative) override;
  bool seek(float seconds, bool relative) override;
  float getTotalTime() override;
  int getTotalSize() override { return Stream->getSize(); }
  int getCompressedSize() override { return Stream->getSize(); }
  float getCurrentTime() override;
  int getCurrentPosition() override { return Stream->getCurrentPos(); }
  int getCurrentCompressedPosition() override { return Stream->getCurrentPos(); }
  cAudioString getType() const override { return "cWavDecoder"; }

 private:
  bool parse();
  int frameBytes() const { return Channels * (BitsPerSample / 8); }

  short Channels = 0;
  int SampleRate = 0;
  int ByteRate = 0;
  short BlockAlign = 0;
  short BitsPerSample = 0;
  long long DataSize = 0;
  long long DataOffset = 0;
  bool Valid = false;
};

}  // namespace cAudio
