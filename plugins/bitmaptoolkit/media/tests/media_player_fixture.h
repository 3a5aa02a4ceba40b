// The player's events through the poster seam, kept for the whole process
// and told apart by the player's serial, and the fixture that installs the
// poster: one recorder for the picture and sound tests of one binary.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/bitmaptoolkit/media/media_player.h"

inline constexpr int kLoaded = 300;
inline constexpr int kEnd = 301;

struct PlayerEvent {
  int number;
  int64_t serial;
  int64_t value;
};
struct PlayerEvents {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<PlayerEvent> list;
  static PlayerEvents& all()
  {
    static PlayerEvents e;
    return e;
  }
};

inline int recordPlayerEvent(int number, int64_t serial, int64_t value)
{
  PlayerEvents& e = PlayerEvents::all();
  std::lock_guard<std::mutex> g(e.lock);
  e.list.push_back({number, serial, value});
  e.arrived.notify_all();
  return 0;
}

inline std::vector<PlayerEvent> eventsOf(const MediaPlayer& p, int number)
{
  PlayerEvents& all = PlayerEvents::all();
  std::lock_guard<std::mutex> g(all.lock);
  std::vector<PlayerEvent> out;
  for (const PlayerEvent& e : all.list)
    if (e.serial == p.Serial() && e.number == number) out.push_back(e);
  return out;
}

// Waits for the count-th event of that number for the player; false at the limit.
inline bool waitEvent(const MediaPlayer& p, int number, size_t count, std::chrono::seconds limit,
                      PlayerEvent* got = nullptr)
{
  PlayerEvents& all = PlayerEvents::all();
  std::unique_lock<std::mutex> g(all.lock);
  return all.arrived.wait_for(g, limit, [&] {
    size_t n = 0;
    for (const PlayerEvent& e : all.list)
      if (e.serial == p.Serial() && e.number == number && ++n == count) {
        if (got) *got = e;
        return true;
      }
    return false;
  });
}

// The loaded value of the count-th open of the player; -1 (and a failure)
// when it never came.
inline int64_t loadedValue(const MediaPlayer& p, size_t count = 1)
{
  PlayerEvent e{};
  if (!waitEvent(p, kLoaded, count, std::chrono::seconds(60), &e)) {
    ADD_FAILURE() << "no loaded event";
    return -1;
  }
  return e.value;
}

inline bool ended(const MediaPlayer& p) { return !eventsOf(p, kEnd).empty(); }

class MediaPlayerFixture : public ::testing::Test {
 protected:
  void SetUp() override
  {
    MEDIAPLAYER_LOADED_CB = kLoaded;
    MEDIAPLAYER_END_CB = kEnd;
    MediaPlayer::SetEventPoster(recordPlayerEvent);
    MediaPlayer::InitFFmpeg();
  }
  void TearDown() override { MediaPlayer::SetEventPoster(nullptr); }

  // Opens the file and waits for its loaded event.
  int64_t open(MediaPlayer& p, const std::string& path)
  {
    const size_t before = eventsOf(p, kLoaded).size();
    p.Open(path);
    return loadedValue(p, before + 1);
  }
};
