// The packet queue's limit, markers and blocking pop across threads, and
// the clock on an injected time source.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "plugins/bitmaptoolkit/media/media_queue.h"
#include "tests/support/deadline.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace {

using namespace std::chrono_literals;

// The bytes are left unset, as only the size matters to the queue. The caller owns the packet
// until a push takes it.
AVPacket* packetOf(int bytes)
{
  AVPacket* p = av_packet_alloc();
  av_new_packet(p, bytes);
  return p;
}

TEST(MediaPacketQueue, LimitIsCheckedBeforeThePush)
{
  struct Case {
    const char* what;
    std::vector<int> held;  // pushed first
    int next;
    bool taken;
    uint64_t sizeAfter;
  };
  // With a limit of 100, 90 held is still below it, so 50 more are taken and the size becomes 140.
  // At 60 + 40 = 100 even a single byte is refused.
  const Case cases[] = {
      {"below the limit", {40}, 30, true, 70},
      {"crossing the limit from below", {90}, 50, true, 140},
      {"at the limit", {60, 40}, 1, false, 100},
      {"over the limit", {60, 50}, 1, false, 110},
  };
  for (const Case& c : cases) {
    MediaPacketQueue q(100);
    for (int bytes : c.held) ASSERT_TRUE(q.Push(packetOf(bytes))) << c.what;
    AVPacket* p = packetOf(c.next);
    EXPECT_EQ(q.Push(p), c.taken) << c.what;
    // A refused packet still belongs to the caller, so it is freed here; a taken one is the
    // queue's.
    if (!c.taken) av_packet_free(&p);
    EXPECT_EQ(q.Size(), c.sizeAfter) << c.what;
  }
}

TEST(MediaPacketQueue, FlushLeavesOnlyTheMarker)
{
  MediaPacketQueue q(1000);
  for (int i = 0; i < 3; i++) q.Push(packetOf(100));
  // The second argument travels in the marker's pts, which is read back after the pop.
  q.Flush(MediaPacketQueue::NewMarker(MediaPacketQueue::FLUSH_DATA, 5000));
  // The three packets are gone, and the marker adds nothing to the size although it is still
  // queued.
  EXPECT_EQ(q.Size(), 0u);
  AVPacket* p = q.TryPop();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(MediaPacketQueue::IsMarker(p, MediaPacketQueue::FLUSH_DATA));
  EXPECT_FALSE(MediaPacketQueue::IsMarker(p, MediaPacketQueue::QUIT_DATA));
  EXPECT_EQ(p->pts, 5000);
  av_packet_free(&p);
  EXPECT_EQ(q.TryPop(), nullptr);
  EXPECT_TRUE(q.Empty());
  // A marker is known by its address, not its bytes.
  AVPacket* lookalike = av_packet_alloc();
  av_new_packet(lookalike, 8);
  memcpy(lookalike->data, "VP_QUIT", 8);
  EXPECT_FALSE(MediaPacketQueue::IsMarker(lookalike, MediaPacketQueue::QUIT_DATA));
  av_packet_free(&lookalike);
}

TEST(MediaPacketQueue, PopOnAnEmptyQueueReturnsOnceAnotherThreadPushesOrFlushes)
{
  // Both ways of waking the consumer are tried, each on a fresh queue.
  for (const bool flush : {false, true}) {
    MediaPacketQueue q(1000);
    std::atomic<bool> popped{false};
    AVPacket* got = nullptr;
    Deadline deadline(20s, "a pop waiting on an empty queue");
    std::thread consumer([&] {
      got = q.Pop();
      popped = true;
    });
    // The consumer blocks: nothing is there to take.
    std::this_thread::sleep_for(50ms);
    // A consumer that is slow to start also leaves this false, so a loaded machine cannot fail the
    // check.
    EXPECT_FALSE(popped.load());
    if (flush)
      q.Flush(MediaPacketQueue::NewMarker(MediaPacketQueue::QUIT_DATA));
    else
      q.Push(packetOf(10));
    // got is a plain pointer, so it may be read only after the join.
    consumer.join();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(MediaPacketQueue::IsMarker(got, MediaPacketQueue::QUIT_DATA), flush);
    EXPECT_EQ(q.Size(), 0u);
    av_packet_free(&got);
  }
}

// Stands in for the system time, so the clock test can move time without sleeping.
std::atomic<int64_t> fakeNow{0};
int64_t fakeTime() { return fakeNow.load(); }

TEST(MediaClock, RunsOnItsTimeSourceOnlyWhileResumed)
{
  // A start other than zero shows that a new clock reads 0 and not the source's value.
  fakeNow = 100000;
  MediaClock clock(fakeTime);
  // The steps run in order on one clock, so each expectation rests on the rows before it.
  struct Step {
    const char* what;
    char op;      // 'R' reset to arg, 'r' resume, 'p' pause, 'a' advance time by arg
    int64_t arg;
    int64_t expect;
    bool paused;
  };
  // The resume comes at source time 100800 with the clock at 5000; 250 later it reads 5250. The
  // 1000 that pass during the pause are never added.
  const Step steps[] = {
      {"new clock", 'a', 500, 0, true},
      {"reset while paused", 'R', 5000, 5000, true},
      {"time passes while paused", 'a', 300, 5000, true},
      {"resume", 'r', 0, 5000, false},
      {"time passes while running", 'a', 250, 5250, false},
      {"second resume changes nothing", 'r', 0, 5250, false},
      {"pause freezes", 'p', 0, 5250, true},
      {"frozen while paused", 'a', 1000, 5250, true},
      {"second pause changes nothing", 'p', 0, 5250, true},
      {"resume from the frozen value", 'r', 0, 5250, false},
      {"reset while running continues from there", 'R', 100, 100, false},
      {"and runs on", 'a', 40, 140, false},
  };
  for (const Step& s : steps) {
    switch (s.op) {
      case 'R': clock.Reset(s.arg); break;
      case 'r': clock.Resume(); break;
      case 'p': clock.Pause(); break;
      case 'a': fakeNow += s.arg; break;
    }
    EXPECT_EQ(clock.Get(), s.expect) << s.what;
    EXPECT_EQ(clock.IsPaused(), s.paused) << s.what;
  }
}

TEST(MediaClock, SystemTimeIsMonotonicMilliseconds)
{
  const int64_t a = MediaClock::GetSysTime();
  std::this_thread::sleep_for(20ms);
  const int64_t b = MediaClock::GetSysTime();
  // One millisecond of slack below the sleep, and no upper bound, since a sleep may run long.
  EXPECT_GE(b - a, 19);
}

TEST(MediaAudioFrame, ACopyOwnsItsBytes)
{
  MediaAudioFrame a;
  a.data.reset(new uint8_t[4]{1, 2, 3, 4});
  a.size = 4;
  a.pts = 77;
  MediaAudioFrame b(a);
  // Drops the source's array, so the checks below see only what the copy itself holds.
  a = MediaAudioFrame();
  ASSERT_NE(b.data, nullptr);
  EXPECT_EQ(b.size, 4);
  EXPECT_EQ(b.pts, 77);
  EXPECT_EQ(b.data[3], 4);
  MediaAudioFrame c(std::move(b));
  // The move must clear the size along with the pointer, or the emptied frame would still claim 4
  // bytes.
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.size, 0);
  EXPECT_EQ(c.data[0], 1);
}

}  // namespace
