// The hand-over records between a media player's threads: a byte-bounded
// queue of demuxed packets with in-band markers, a pausable millisecond
// clock, and one chunk of PCM.
//
// Markers are packets whose data pointer is the address of one of the
// static texts below and whose size is 0: they add nothing to a queue's
// byte count and are told apart by address, never by content. A flush
// marker's pts carries the time (ms) before which the consumer drops what
// it decodes; a drain marker asks the decoder for the pictures it still
// holds at the end of the input; a quit marker ends the consumer.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

struct AVPacket;

class MediaPacketQueue {
 public:
  static const char QUIT_DATA[];
  static const char FLUSH_DATA[];
  static const char DRAIN_DATA[];

  explicit MediaPacketQueue(uint64_t maxSize);
  virtual ~MediaPacketQueue();
  MediaPacketQueue(const MediaPacketQueue&) = delete;
  MediaPacketQueue& operator=(const MediaPacketQueue&) = delete;

  // False, with the packet left to the caller, when the queue already holds
  // its limit; a packet that crosses the limit from below is taken.
  bool Push(AVPacket* packet);
  // The oldest packet, waiting while the queue is empty. The caller owns it.
  AVPacket* Pop();
  AVPacket* TryPop();
  // Frees every queued packet and leaves the marker alone in the queue.
  void Flush(AVPacket* marker);
  void Clear();
  bool Empty();
  uint64_t Size() const { return size.load(std::memory_order_relaxed); }
  uint64_t MaxSize() const { return maxSize; }

  // A new marker packet (null when out of memory); time goes to its pts.
  static AVPacket* NewMarker(const char* data, int64_t time = 0);
  static bool IsMarker(const AVPacket* packet, const char* data);

 private:
  void ClearLocked();

  std::deque<AVPacket*> packets;
  std::mutex lock;
  std::condition_variable notEmpty;
  const uint64_t maxSize;
  std::atomic<uint64_t> size{0};  // polled by the producer without the lock
};

// A clock of milliseconds that runs on a monotonic time source while
// resumed and holds its value while paused; a new clock is paused at 0.
// The time source is a seam: tests give one of their own.
class MediaClock {
 public:
  using TimeSource = int64_t (*)();
  explicit MediaClock(TimeSource now = &MediaClock::GetSysTime) : now(now) {}

  static int64_t GetSysTime();  // ms on a monotonic base
  int64_t Get();
  void Reset(int64_t t);  // the running flag stays as it is
  void Pause();
  void Resume();
  bool IsPaused();

 private:
  TimeSource now;
  int64_t base = 0;       // value when startTime was taken
  int64_t stored = 0;     // value while paused
  int64_t startTime = 0;  // time source reading at the last start or reset
  bool running = false;
  std::mutex lock;
};

// One chunk of interleaved PCM in the player's output format. Copies own
// their bytes; a move takes them.
struct MediaAudioFrame {
  std::unique_ptr<uint8_t[]> data;
  int64_t size = 0;
  int64_t pts = INT64_MIN;

  MediaAudioFrame() = default;
  MediaAudioFrame(const MediaAudioFrame& other);
  MediaAudioFrame& operator=(const MediaAudioFrame& other);
  MediaAudioFrame(MediaAudioFrame&& other) noexcept;
  MediaAudioFrame& operator=(MediaAudioFrame&& other) noexcept;
};
