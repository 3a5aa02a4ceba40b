// MPEG audio layers I to III through libmpg123, reading through the data
// source. Gapless decoding stays on, so a looped sound has no gap.
#pragma once
#include <mpg123.h>

#include "plugins/audio/caudio/caudio_decoder.h"

// Made and deleted with the ordinary allocator by its factory.
class cMP3Decoder : public cAudio::IAudioDecoder {
 public:
  explicit cMP3Decoder(cAudio::IDataSource* stream);
  ~cMP3Decoder() override;
  cAudio::AudioFormats getFormat() override;
  int getFrequency() override { return Valid ? Frequency : 0; }
  bool isSeekingSupported() override { return true; }
  bool isValid() override { return Valid; }
  int readAudioData(void* output, int amount) override;
  // Position is a byte offset in the encoded data: playback goes on from
  // the frame that reaches it.
  bool setPosition(int position, bool relative) override;
  bool seek(float seconds, bool relative) override;
  float getTotalTime() override;
  int getTotalSize() override { return TotalSize; }
  int getCompressedSize() override { return Stream->getSize(); }
  float getCurrentTime() override;
  int getCurrentPosition() override { return CurrentPosition; }
  int getCurrentCompressedPosition() override { return Stream->getCurrentPos(); }
  cAudio::cAudioString getType() const override { return "cMP3Decoder"; }

 private:
  bool open();
  int decodingOffset();

  mpg123_handle* Handle = nullptr;
  bool Valid = false;
  int DataOffset = 0;
  int Channels = 0;
  int Frequency = 0;
  int TotalSize = 0;
  int CurrentPosition = 0;
  // A frame of another rate or channel count was met: errors from then on.
  bool FormatChanged = false;
  // The byte where each frame ends, in order.
  cAudio::cAudioVector<int> FrameEnds;
};
