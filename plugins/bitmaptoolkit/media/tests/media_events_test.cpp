// The player's events through the kernel's own queue, as the plug-in posts
// them: hooks bound with OBJdefEvent run on the thread that runs the
// script-event queue (the VM thread here is the test's), and find the
// player by its serial number, which no later player takes.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <vector>

#include "kernel/event.h"
#include "media_fixture.h"
#include "plugins/bitmaptoolkit/media/media_player.h"
#include "tests/support/log_capture.h"

namespace {

using namespace std::chrono_literals;

struct Seen {
  int event;
  int64_t serial;
  int64_t value;
  bool playerFound;
};
std::vector<Seen> seen;

int loadedHook(Mmachine*, int64_t serial, int64_t value)
{
  seen.push_back({MEDIAPLAYER_LOADED_CB, serial, value, MediaPlayer::FindPlayer(serial) != nullptr});
  return 0;
}
int endHook(Mmachine*, int64_t serial, int64_t value)
{
  seen.push_back({MEDIAPLAYER_END_CB, serial, value, MediaPlayer::FindPlayer(serial) != nullptr});
  return 0;
}

// Runs the queue until there are n events or the limit passes.
bool runUntil(boost::asio::io_context& queue, size_t n, std::chrono::seconds limit)
{
  const auto end = std::chrono::steady_clock::now() + limit;
  while (seen.size() < n && std::chrono::steady_clock::now() < end) {
    queue.restart();
    queue.run_for(20ms);
  }
  return seen.size() >= n;
}

TEST(MediaPlayerEvents, ArriveThroughTheKernelsQueueNamedBySerial)
{
  OBJresetEvents();
  MEDIAPLAYER_LOADED_CB = OBJgetUserEvent();
  MEDIAPLAYER_END_CB = OBJgetUserEvent();
  ASSERT_EQ(OBJdefEvent(MEDIAPLAYER_LOADED_CB, loadedHook), 0);
  ASSERT_EQ(OBJdefEvent(MEDIAPLAYER_END_CB, endHook), 0);
  boost::asio::io_context queue;
  OBJservice.scriptEvents = &queue;
  MediaPlayer::SetEventPoster(OBJpostEvent);
  seen.clear();

  int64_t first = 0;
  {
    MediaPlayer p;
    first = p.Serial();
    p.Open(mediaFile("clip.webm"));
    ASSERT_TRUE(runUntil(queue, 1, 60s));
    ASSERT_TRUE(p.Play(0));
    ASSERT_TRUE(runUntil(queue, 2, 120s));
    p.Stop();
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].event, MEDIAPLAYER_LOADED_CB);
  EXPECT_EQ(seen[0].serial, first);
  EXPECT_EQ(seen[0].value, 1);
  EXPECT_TRUE(seen[0].playerFound);
  EXPECT_EQ(seen[1].event, MEDIAPLAYER_END_CB);
  EXPECT_EQ(seen[1].value, 0);
  EXPECT_TRUE(seen[1].playerFound);

  // An event that comes after its player ended finds no player, even when
  // a new one lives at the same address.
  {
    MediaPlayer gone;
    gone.Open(mediaFile("clip.mp4") + ".missing");
    // The open thread posts before the player ends; the hook runs later.
  }
  MediaPlayer next;
  EXPECT_GT(next.Serial(), first + 1);
  ASSERT_TRUE(runUntil(queue, 3, 60s));
  EXPECT_EQ(seen[2].value, 0);
  EXPECT_FALSE(seen[2].playerFound);
  EXPECT_EQ(MediaPlayer::FindPlayer(seen[2].serial), nullptr);

  MediaPlayer::SetEventPoster(nullptr);
  OBJservice.scriptEvents = nullptr;
  OBJresetEvents();
}

}  // namespace
