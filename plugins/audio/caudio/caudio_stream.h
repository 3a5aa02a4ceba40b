// PCM pushed by a script: a ring that grows rather than drop a waiting
// byte, and a decoder that passes its bytes through at a given rate and
// format. An empty ring means nothing has come yet, never an end.
#pragma once
#include "plugins/audio/caudio/caudio_datasource.h"
#include "plugins/audio/caudio/caudio_decoder.h"
#include "plugins/audio/caudio/caudio_factory.h"
#include "plugins/audio/caudio/caudio_memory.h"

namespace cAudio {

constexpr int kStreamInitialCapacity = 65536;

// Invariants: 0 <= Buffered <= Capacity; 0 <= ReadOffset < Capacity (when
// Capacity > 0); the waiting bytes lie at ReadOffset, ReadOffset + 1, ...
// modulo Capacity.
class cStreamSource : public IDataSource, public cMemoryOverride {
 public:
  explicit cStreamSource(int capacity);
  ~cStreamSource() override;
  bool isValid() override { return Valid; }
  // Bytes read out since construction.
  int getCurrentPos() override { return Consumed; }
  // Bytes waiting.
  int getSize() override { return Buffered; }
  // Never past the ring's end nor the last odd waiting byte.
  int read(void* output, int size) override;
  // Only an absolute seek to 0 acts: it empties the ring and shrinks it.
  bool seek(int amount, bool relative) override;
  // Appends; false for no bytes, or when the ring cannot grow.
  bool fillBuffer(const char*& data, const unsigned int& length);
  // Up to size bytes in whole frames of that many bytes, across the wrap;
  // a partial frame waits for the rest.
  int readFrames(void* output, int size, int frame);
  int getCapacity() const { return Capacity; }

 private:
  bool reallocate(int capacity);
  void take(char* output, int n);

  char* Buffer = nullptr;
  int InitialCapacity = 0;
  int Capacity = 0;
  bool Valid = false;
  int Consumed = 0;
  int ReadOffset = 0;
  int Buffered = 0;
};

class cStreamDecoder : public IAudioDecoder, public cMemoryOverride {
 public:
  cStreamDecoder(IDataSource* stream, unsigned int frequency, AudioFormats format);
  AudioFormats getFormat() override { return Format; }
  int getFrequency() override { return static_cast<int>(Frequency); }
  bool isSeekingSupported() override { return false; }
  bool isValid() override { return true; }
  // Whole frames only: a frame cut by the ring's end would shift every
  // later sample.
  int readAudioData(void* output, int amount) override;
  bool setPosition(int position, bool relative) override;
  bool seek(float seconds, bool relative) override;
  // The seconds waiting to be played.
  float getTotalTime() override;
  int getTotalSize() override { return Stream->getSize(); }
  int getCompressedSize() override { return Stream->getSize(); }
  // The seconds played since creation.
  float getCurrentTime() override;
  int getCurrentPosition() override { return Stream->getCurrentPos(); }
  int getCurrentCompressedPosition() override { return Stream->getCurrentPos(); }
  cAudioString getType() const override { return "cStreamDecoder"; }
  bool fillBuffer(const char*& data, const unsigned int& size) override;

 private:
  float secondsOf(int bytes) const;

  cStreamSource* Ring;
  unsigned int Frequency;
  AudioFormats Format;
};

class cStreamAudioDecoderFactory : public IAudioDecoderFactory {
 public:
  IAudioDecoder* CreateAudioDecoder(IDataSource* stream) override;
};

}  // namespace cAudio
