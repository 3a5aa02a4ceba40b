/*
 * Passes packets from a producer to a consumer under one lock, keeps the playback time, and copies
 * or moves blocks of PCM bytes. Push and Flush append and wake a sleeping Pop; Pop and TryPop take
 * from the front and hand the packet over. The byte count changes only under the lock, yet is
 * atomic so that it can be read without it. The clock adds elapsed source time to a base value, so
 * pausing and resuming only move values between its fields.
 */
#include "plugins/bitmaptoolkit/media/media_queue.h"

#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/packet.h>
}
#include <opencv2/core/utility.hpp>

const char MediaPacketQueue::QUIT_DATA[] = "VP_QUIT";
const char MediaPacketQueue::FLUSH_DATA[] = "VP_FLUSH";
const char MediaPacketQueue::DRAIN_DATA[] = "VP_DRAIN";

MediaPacketQueue::MediaPacketQueue(uint64_t maxSize) : maxSize(maxSize) {}

MediaPacketQueue::~MediaPacketQueue() { Clear(); }

bool MediaPacketQueue::Push(AVPacket* packet)
{
  std::lock_guard<std::mutex> guard(lock);
  const uint64_t held = size.load(std::memory_order_relaxed);
  // Tests what is already held, not the new total: with a limit of 100 and 90 bytes held, a
  // 50-byte packet is taken and the count becomes 140.
  if (held >= maxSize) return false;
  const bool wasEmpty = packets.empty();
  packets.push_back(packet);
  size.store(held + static_cast<uint64_t>(static_cast<int64_t>(packet->size)), std::memory_order_relaxed);
  if (wasEmpty) notEmpty.notify_one();
  return true;
}

AVPacket* MediaPacketQueue::Pop()
{
  std::unique_lock<std::mutex> guard(lock);
  notEmpty.wait(guard, [this] { return !packets.empty(); });
  AVPacket* packet = packets.front();
  packets.pop_front();
  size.store(size.load(std::memory_order_relaxed) - static_cast<uint64_t>(static_cast<int64_t>(packet->size)),
             std::memory_order_relaxed);
  return packet;
}

AVPacket* MediaPacketQueue::TryPop()
{
  std::lock_guard<std::mutex> guard(lock);
  if (packets.empty()) return nullptr;
  AVPacket* packet = packets.front();
  packets.pop_front();
  size.store(size.load(std::memory_order_relaxed) - static_cast<uint64_t>(static_cast<int64_t>(packet->size)),
             std::memory_order_relaxed);
  return packet;
}

void MediaPacketQueue::Flush(AVPacket* marker)
{
  std::lock_guard<std::mutex> guard(lock);
  const bool wasEmpty = packets.empty();
  // Clearing and appending under one lock lets no packet slip in ahead of the marker, which also
  // bypasses the limit, so a full queue cannot refuse it.
  ClearLocked();
  packets.push_back(marker);
  if (wasEmpty) notEmpty.notify_one();
}

void MediaPacketQueue::Clear()
{
  std::lock_guard<std::mutex> guard(lock);
  ClearLocked();
}

void MediaPacketQueue::ClearLocked()
{
  for (AVPacket* packet : packets) av_packet_free(&packet);
  packets.clear();
  size.store(0, std::memory_order_relaxed);
}

bool MediaPacketQueue::Empty()
{
  std::lock_guard<std::mutex> guard(lock);
  return packets.empty();
}

AVPacket* MediaPacketQueue::NewMarker(const char* data, int64_t time)
{
  AVPacket* packet = av_packet_alloc();
  if (!packet) return nullptr;
  // The packet gets no buffer reference, so av_packet_free releases the struct and leaves the
  // static text alone.
  packet->data = reinterpret_cast<uint8_t*>(const_cast<char*>(data));
  packet->size = 0;
  packet->pts = time;
  return packet;
}

bool MediaPacketQueue::IsMarker(const AVPacket* packet, const char* data)
{
  return packet->data == reinterpret_cast<const uint8_t*>(data);
}

int64_t MediaClock::GetSysTime()
{
  static const int64_t ticksPerMs = static_cast<int64_t>(cv::getTickFrequency() * 0.001);
  return cv::getTickCount() / ticksPerMs;
}

int64_t MediaClock::Get()
{
  std::lock_guard<std::mutex> guard(lock);
  // With base 5000, startTime 100 and a source reading of 350, a running clock gives 5250.
  return running ? now() + base - startTime : stored;
}

void MediaClock::Reset(int64_t t)
{
  std::lock_guard<std::mutex> guard(lock);
  // Sets both values because a running clock reads base and a paused one reads stored.
  base = t;
  stored = t;
  startTime = now();
}

void MediaClock::Pause()
{
  std::lock_guard<std::mutex> guard(lock);
  if (!running) return;
  stored = now() + base - startTime;
  running = false;
}

void MediaClock::Resume()
{
  std::lock_guard<std::mutex> guard(lock);
  if (running) return;
  base = stored;
  startTime = now();
  running = true;
}

bool MediaClock::IsPaused()
{
  std::lock_guard<std::mutex> guard(lock);
  return !running;
}

MediaAudioFrame::MediaAudioFrame(const MediaAudioFrame& other) : size(other.size), pts(other.pts)
{
  if (other.data && size > 0) {
    data.reset(new uint8_t[static_cast<size_t>(size)]);
    std::memcpy(data.get(), other.data.get(), static_cast<size_t>(size));
  }
}

MediaAudioFrame& MediaAudioFrame::operator=(const MediaAudioFrame& other)
{
  if (this != &other) {
    // The bytes are allocated in a temporary first, so if new throws the target keeps its old
    // chunk.
    MediaAudioFrame copy(other);
    *this = std::move(copy);
  }
  return *this;
}

MediaAudioFrame::MediaAudioFrame(MediaAudioFrame&& other) noexcept
    : data(std::move(other.data)), size(other.size), pts(other.pts)
{
  // Keeps the emptied source consistent: no data, no size.
  other.size = 0;
}

MediaAudioFrame& MediaAudioFrame::operator=(MediaAudioFrame&& other) noexcept
{
  data = std::move(other.data);
  size = other.size;
  pts = other.pts;
  other.size = 0;
  return *this;
}
