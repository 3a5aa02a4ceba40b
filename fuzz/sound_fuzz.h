// Shared by the sound decoders' fuzz targets: a decoder used as a sound
// source uses it (the format and rate, buffers filled to the end, the
// rewind of a loop, the seeks a script asks for, the stop, and the queries
// of time and size between), made over a file or a copy in memory as the
// manager makes a sound. No OpenAL device is opened: only the decoder
// plays.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/audio/caudio/caudio.h"
#include "plugins/audio/caudio/caudio_source.h"

namespace fuzz_sound {

// PCM one sound may give: far beyond what a kept input holds. A stream of
// tiny packets that would decode for minutes is cut there.
constexpr long long kMaxPcm = 4ll << 20;

class Player {
 public:
  // Takes the reference the caller holds on the decoder.
  explicit Player(cAudio::IAudioDecoder* decoder) : d_(decoder), buffer_(cAudio::kSourceBufferBytes) {}
  ~Player() { d_->drop(); }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // One buffer as a source gathers it: reads of the room left until it is
  // full, the end, or the third error (which stops the sound). Answers the
  // bytes gathered.
  int fill()
  {
    int total = 0, errors = 0;
    while (total < cAudio::kSourceBufferBytes && pcm_ < kMaxPcm) {
      const int room = cAudio::kSourceBufferBytes - total;
      // The room ends where the buffer does: a write past it is caught.
      const int n = d_->readAudioData(buffer_.data() + total, room);
      if (n > room) abort();
      if (n > 0) {
        total += n;
        pcm_ += n;
        continue;
      }
      if (n < 0 && ++errors < cAudio::kSourceDecoderErrors) continue;
      if (n < 0) d_->setPosition(0, false);
      break;
    }
    return total;
  }

  void query()
  {
    const int format = d_->getFormat();
    if (format < cAudio::EAF_8BIT_MONO || format > cAudio::EAF_16BIT_STEREO) abort();
    (void)d_->getFrequency();
    (void)d_->getTotalTime();
    (void)d_->getTotalSize();
    (void)d_->getCompressedSize();
    (void)d_->getCurrentTime();
    (void)d_->getCurrentPosition();
    (void)d_->getCurrentCompressedPosition();
  }

  // exactRewind: the decoder copies its bytes, so the start read again is
  // the start read first.
  void play(bool exactRewind)
  {
    if (!d_->isValid()) return;  // the manager refuses the sound here
    query();
    const int first = fill();
    const std::string start(buffer_.data(), static_cast<size_t>(first));
    int n = first;
    while (n == cAudio::kSourceBufferBytes && pcm_ < kMaxPcm) n = fill();
    query();
    // A loop at its end.
    d_->setPosition(0, false);
    n = fill();
    if (exactRewind && pcm_ < kMaxPcm && (n != first || memcmp(buffer_.data(), start.data(), start.size()) != 0))
      abort();
    if (d_->isSeekingSupported()) {
      const float total = d_->getTotalTime();
      const struct {
        float seconds;
        bool relative;
      } seeks[] = {{total / 2, false}, {total + 1, false}, {0, false}, {0.25f, true}, {-0.5f, true}};
      for (const auto& s : seeks) {
        d_->seek(s.seconds, s.relative);
        query();
        fill();
      }
    }
    // Stopped.
    d_->setPosition(0, false);
    query();
  }

 private:
  cAudio::IAudioDecoder* d_;
  std::vector<char> buffer_;
  long long pcm_ = 0;
};

// The decoder the factory makes over a source, played; the source is
// given up as the manager gives it up once the decoder holds it.
inline void playSource(cAudio::IAudioDecoderFactory& factory, cAudio::IDataSource* source, bool exactRewind)
{
  if (!source) return;
  if (!source->isValid()) {
    source->drop();
    return;
  }
  cAudio::IAudioDecoder* decoder = factory.CreateAudioDecoder(source);
  source->drop();
  if (!decoder) return;
  Player(decoder).play(exactRewind);
}

// As a sound made from a file: its bytes in a file of the extension's name,
// opened for streaming and read whole.
inline void playFile(cAudio::IAudioDecoderFactory& factory, const std::string& path, bool exactRewind)
{
  for (bool stream : {true, false})
    playSource(factory, cAudio::FileSourceFactory.CreateDataSource(path.c_str(), stream), exactRewind);
}

// As a sound made from memory: a copy of the bytes.
inline void playMemory(cAudio::IAudioDecoderFactory& factory, const uint8_t* data, size_t size, bool exactRewind)
{
  if (size > 0x7fffffffu) return;
  playSource(factory, CAUDIO_NEW cAudio::cMemorySource(data, static_cast<int>(size), true), exactRewind);
}

}  // namespace fuzz_sound
