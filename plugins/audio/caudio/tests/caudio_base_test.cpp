// The audio library's base: memory provider, device lists, logger, worker
// threads and data sources.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "plugins/audio/caudio/caudio_datasource.h"
#include "plugins/audio/caudio/caudio_devicelist.h"
#include "plugins/audio/caudio/caudio_logger.h"
#include "plugins/audio/caudio/caudio_memory.h"
#include "plugins/audio/caudio/caudio_thread.h"
#include "plugins/audio/caudio/tests/caudio_test_env.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <future>

using namespace cAudio;

namespace {

// Hands out heap blocks and remembers which are still out.
class CountingProvider : public IMemoryProvider {
 public:
  void* Allocate(size_t size, const char*, int, const char*) override
  {
    void* p = malloc(size);
    std::lock_guard<std::mutex> hold(lock);
    live.insert(p);
    allocations++;
    return p;
  }
  void Free(void* p) override
  {
    if (!p) return;
    std::lock_guard<std::mutex> hold(lock);
    // erase answers 1 only for a block still out, so a double free or a pointer from elsewhere
    // fails the test here.
    EXPECT_EQ(live.erase(p), 1u) << "a block the provider never gave";
    free(p);
  }
  size_t getMaxAllocationSize() override { return ~size_t(0); }
  std::mutex lock;
  std::set<void*> live;
  int allocations = 0;
};

}  // namespace

TEST(AudioMemory, LibraryObjectsComeFromAndReturnToTheProvider)
{
  CountingProvider counting;
  // Installed before the first object is made and taken out after the last is gone, so that each
  // block goes back to the provider that gave it.
  setMemoryProvider(&counting);
  const char bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  IDataSource* memory = new cMemorySource(bytes, sizeof bytes, true);
  IAudioDeviceList* list = createAudioDeviceList(DT_PLAYBACK);
  // The object, its copy of the bytes, the list and its name strings.
  EXPECT_GE(counting.allocations, 3);
  EXPECT_FALSE(counting.live.empty());
  // The source goes through drop and the list through a plain delete; both ways must end in the
  // provider's Free.
  memory->drop();
  delete list;
  // A null pointer brings back a default provider rather than leaving none: the last check still
  // calls through it.
  setMemoryProvider(nullptr);
  EXPECT_TRUE(counting.live.empty()) << counting.live.size() << " blocks never freed";
  EXPECT_EQ(getMemoryProvider()->getMaxAllocationSize(), ~size_t(0));
}

TEST(AudioDeviceList, WaveDriverListsOnePlaybackDeviceAndNoRecording)
{
  IAudioDeviceList* playback = createAudioDeviceList(DT_PLAYBACK);
  ASSERT_EQ(playback->getDeviceCount(), 1u);
  EXPECT_EQ(playback->getDeviceName(0), "Wave File Writer");
  EXPECT_EQ(playback->getDeviceDescription(0), "Wave File Writer");
  EXPECT_EQ(playback->getDefaultDeviceName(), "Wave File Writer");
  EXPECT_TRUE(playback->isSupported());
  // The count itself is one past the last index. It gives an empty name instead of failing, and
  // index 0 of the empty recording list below does the same.
  EXPECT_EQ(playback->getDeviceName(playback->getDeviceCount()), "");
  delete playback;

  IAudioDeviceList* recording = createAudioDeviceList(DT_RECORDING);
  EXPECT_EQ(recording->getDeviceCount(), 0u);
  EXPECT_FALSE(recording->isSupported());
  EXPECT_EQ(recording->getDeviceName(0), "");
  delete recording;
}

// ---- logger ----------------------------------------------------------------

TEST(AudioLogger, LevelDecidesWhatPasses)
{
  KeepLog keep;
  ILogger* log = getLogger();
  EXPECT_EQ(log->getLogLevel(), ELL_INFO);
  log->logDebug("Sender", "dropped %d", 1);
  log->logInfo("Sender", "info %d", 2);
  log->logCritical("Sender", "critical");
  // Debug lies below the starting level, info, so two of the three lines arrive.
  ASSERT_EQ(keep.size(), 2u);
  EXPECT_EQ(keep.lines()[0].message, "info 2");
  EXPECT_EQ(keep.lines()[0].sender, "Sender");
  EXPECT_EQ(keep.lines()[0].level, ELL_INFO);
  EXPECT_EQ(keep.lines()[1].level, ELL_CRITICAL);

  log->setLogLevel(ELL_DEBUG);
  log->logDebug("Sender", "debug");
  ASSERT_EQ(keep.size(), 3u);
  EXPECT_EQ(keep.lines()[2].level, ELL_DEBUG);

  log->setLogLevel(ELL_ERROR);
  log->logWarning("Sender", "warning");
  log->logError("Sender", "error");
  // An error stands at the set level and passes while the warning is dropped, so the count goes
  // from 3 to 4, not 5.
  ASSERT_EQ(keep.size(), 4u);
  EXPECT_EQ(keep.lines()[3].message, "error");
}

TEST(AudioLogger, LongMessageIsCutTo2047)
{
  KeepLog keep;
  std::string text(3000, 'x');
  // The long text comes in through %s, so the limit is tested on the formatted message and not on
  // the format string.
  getLogger()->logInfo("S", "%s", text.c_str());
  ASSERT_EQ(keep.size(), 1u);
  EXPECT_EQ(keep.lines()[0].message, std::string(2047, 'x'));
}

namespace {
// Adds its tag to a shared list at each message, so the list shows who ran and in what order. The
// list belongs to the test and must outlive the receiver.
struct Tagged : ILogReceiver {
  Tagged(std::string t, std::vector<std::string>* o) : tag(std::move(t)), order(o) {}
  void OnLogMessage(const char*, const char*, LogLevel, float) override { order->push_back(tag); }
  std::string tag;
  std::vector<std::string>* order;
};
}  // namespace

TEST(AudioLogger, ReceiversRunInByteOrderAndANameIsReplaced)
{
  std::vector<std::string> order;
  Tagged upperB("B", &order), lowerA("a", &order), first("first", &order), second("second", &order);
  ILogger* log = getLogger();
  // Byte-wise: "B" (0x42) before "Z" before "a" (0x61).
  EXPECT_TRUE(log->registerLogReceiver(&lowerA, "a"));
  EXPECT_TRUE(log->registerLogReceiver(&upperB, "B"));
  EXPECT_TRUE(log->registerLogReceiver(&first, "Z"));
  EXPECT_TRUE(log->registerLogReceiver(&second, "Z"));
  // The second registration under "Z" takes the place of the first, which is why "first" is absent
  // from the order below.
  EXPECT_EQ(log->getLogReceiver("Z"), &second);
  log->logInfo("S", "one");
  // "a" was registered first and still runs last: the name decides the order, not the time of
  // registration.
  EXPECT_EQ(order, (std::vector<std::string>{"B", "second", "a"}));

  EXPECT_TRUE(log->isLogReceiverRegistered("B"));
  log->unRegisterLogReceiver("B");
  // Removing a name that was never registered must do no harm.
  log->unRegisterLogReceiver("missing");
  EXPECT_FALSE(log->isLogReceiverRegistered("B"));
  EXPECT_EQ(log->getLogReceiver("B"), nullptr);
}

namespace {
// A receiver that logs again: the lock is recursive.
struct Echoing : ILogReceiver {
  void OnLogMessage(const char*, const char* message, LogLevel, float) override
  {
    seen.push_back(message);
    // Only the first message is echoed. It is stored before the nested call, so the nested one
    // finds a size of 2 and the recursion ends there.
    if (seen.size() == 1) getLogger()->logInfo("S", "again");
  }
  std::vector<std::string> seen;
};
}  // namespace

TEST(AudioLogger, AReceiverMayLogAgain)
{
  Echoing echo;
  getLogger()->registerLogReceiver(&echo, "echo");
  getLogger()->logInfo("S", "first");
  EXPECT_EQ(echo.seen, (std::vector<std::string>{"first", "again"}));
}

// ---- threads ---------------------------------------------------------------

namespace {
struct CountingWorker : IThreadWorker {
  void run() override
  {
    // run is called on the audio thread while the test thread reads runs, so both sides take this
    // lock.
    std::lock_guard<std::mutex> hold(lock);
    runs++;
    changed.notify_all();
  }
  // Waits until run has been called `more` more times (bounded, so a
  // loop that never runs fails the test instead of hanging it).
  void waitFor(int more)
  {
    std::unique_lock<std::mutex> hold(lock);
    // Counted from the runs so far: with 3 done, waitFor(2) returns at 5. After a restart this
    // demands fresh runs, not those of the earlier thread.
    int target = runs + more;
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(60), [&] { return runs >= target; }))
        << "the worker loop did not run";
  }
  std::mutex lock;
  std::condition_variable changed;
  int runs = 0;
};
}  // namespace

TEST(AudioThread, StartsOnceShutsDownAndStartsAgain)
{
  CountingWorker worker;
  cAudioThread thread(&worker);
  EXPECT_FALSE(thread.isRunning());
  EXPECT_TRUE(thread.start());
  // IsStarted is still set, so the second start refuses and makes no second thread.
  EXPECT_FALSE(thread.start());
  EXPECT_TRUE(thread.isRunning());
  worker.waitFor(3);

  // Joined: the loop has ended when shutdown returns.
  thread.shutdown();
  EXPECT_FALSE(thread.isRunning());

  // start sets Loop again, which shutdown had cleared; otherwise the new loop would end before its
  // first run.
  EXPECT_TRUE(thread.start());
  worker.waitFor(2);
  thread.join();
  EXPECT_FALSE(thread.isRunning());
  // After join the loop has cleared IsStarted itself, so shutdown returns early here and must not
  // get in the way of the next start.
  thread.shutdown();
  EXPECT_TRUE(thread.start());
  // Destruction stops the loop.
}

TEST(AudioThread, WithoutAWorkerTheLoopEndsAndMayStartAgain)
{
  cAudioThread thread(nullptr);
  // start answers true even without a worker: loop then skips its while and just clears IsStarted.
  EXPECT_TRUE(thread.start());
  // The wait makes the next checks certain. Without it the second start could still find IsStarted
  // set and answer false.
  thread.join();
  EXPECT_FALSE(thread.isRunning());
  EXPECT_TRUE(thread.start());
}

namespace {
// Empty but needed: the default action of SIGALRM ends the process, and an ignored signal would
// not interrupt nanosleep.
void onAlarm(int) {}
}  // namespace

TEST(AudioThread, SleepResumesAfterASignal)
{
  EXPECT_EQ(cAudioSleep(0), 0);
  // A signal without SA_RESTART interrupts nanosleep; the sleep goes on for
  // the time left, so at least the whole time passes.
  struct sigaction action {}, saved {};
  action.sa_handler = onAlarm;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &action, &saved), 0);
  itimerval timer{}, off{};
  // Fires once, as it_interval stays zero. At 20 ms it falls inside the 120 ms sleep, with about
  // 100 ms still to go.
  timer.it_value.tv_usec = 20000;
  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(cAudioSleep(120), 0);
  auto slept = std::chrono::steady_clock::now() - before;
  // The timer is disarmed before the old handler returns, so a late alarm cannot meet the default
  // action.
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &saved, nullptr);
  // Only a lower bound is checked, since a busy machine may wake the thread later.
  EXPECT_GE(slept, std::chrono::milliseconds(120));
}

// ---- data sources ----------------------------------------------------------

TEST(AudioDataSource, MemorySourceClampsReadsAndSeeks)
{
  const char bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  cMemorySource source(bytes, 10, true);
  ASSERT_TRUE(source.isValid());
  EXPECT_EQ(source.getSize(), 10);
  EXPECT_TRUE(source.seek(8, false));
  char out[4] = {};
  // From 8 only two of the ten bytes are left, so a read of four gives 2 rather than failing.
  EXPECT_EQ(source.read(out, 4), 2);
  EXPECT_EQ(out[0], 8);
  EXPECT_EQ(out[1], 9);
  EXPECT_EQ(source.getCurrentPos(), 10);
  EXPECT_EQ(source.read(out, 4), 0);

  // A seek out of range answers false yet still moves, to the nearest end: 20 becomes 10, and 10 -
  // 11 = -1 becomes 0.
  EXPECT_FALSE(source.seek(20, false));
  EXPECT_EQ(source.getCurrentPos(), 10);
  EXPECT_FALSE(source.seek(-11, true));
  EXPECT_EQ(source.getCurrentPos(), 0);
  EXPECT_TRUE(source.seek(3, true));
  EXPECT_FALSE(source.seek(-1, false));
  EXPECT_EQ(source.getCurrentPos(), 0);
  // The end itself, one past the last byte, is a valid position.
  EXPECT_TRUE(source.seek(10, false));
}

TEST(AudioDataSource, EmptyMemoryIsInvalid)
{
  const char byte = 1;
  // No pointer, no bytes and a negative size each make the source invalid.
  EXPECT_FALSE(cMemorySource(nullptr, 10, true).isValid());
  EXPECT_FALSE(cMemorySource(&byte, 0, true).isValid());
  EXPECT_FALSE(cMemorySource(&byte, -1, true).isValid());
  // A block from the provider taken over, not copied.
  void* owned = getMemoryProvider()->Allocate(4, __FILE__, __LINE__, __func__);
  memcpy(owned, "abcd", 4);
  cMemorySource taken(owned, 4, false);
  EXPECT_TRUE(taken.isValid());
  char out[4];
  EXPECT_EQ(taken.read(out, 4), 4);
  EXPECT_EQ(memcmp(out, "abcd", 4), 0);
}

TEST(AudioDataSource, FileSourceReadsAndSeeks)
{
  EXPECT_FALSE(cFileSource((audioTestDir() + "/missing.wav").c_str()).isValid());
  EXPECT_FALSE(cFileSource("").isValid());
  EXPECT_FALSE(cFileSource(nullptr).isValid());
  // An invalid source can still be asked for its size and answers 0.
  EXPECT_EQ(cFileSource("").getSize(), 0);

  std::string path = audioTestDir() + "/ten.bin";
  writeBytes(path, "0123456789");
  cFileSource file(path.c_str());
  ASSERT_TRUE(file.isValid());
  EXPECT_EQ(file.getSize(), 10);
  EXPECT_EQ(file.getCurrentPos(), 0);
  char out[8];
  EXPECT_EQ(file.read(out, 4), 4);
  EXPECT_EQ(memcmp(out, "0123", 4), 0);
  // Relative to the 4 bytes already read: 4 + 2 = 6, which leaves 4 for the next read although it
  // asks for 8.
  EXPECT_TRUE(file.seek(2, true));
  EXPECT_EQ(file.getCurrentPos(), 6);
  EXPECT_EQ(file.read(out, 8), 4);
  EXPECT_TRUE(file.seek(1, false));
  EXPECT_EQ(file.getCurrentPos(), 1);
  // Before the start the stream refuses and stays put.
  EXPECT_FALSE(file.seek(-5, false));
  // 1 - 5 = -4 lies before the start. Unlike the memory source, which would go to 0, the file
  // keeps its position.
  EXPECT_FALSE(file.seek(-5, true));
  EXPECT_EQ(file.getCurrentPos(), 1);
  // Past the end a file stream may stand; reads there give nothing.
  EXPECT_TRUE(file.seek(20, false));
  // The memory source clamps such a seek to its end and answers false; here the seek succeeds and
  // only the read comes back empty.
  EXPECT_EQ(file.read(out, 8), 0);
}

// Only a regular file is opened, and the open never waits: a FIFO without
// a writer, a device read for ever and a directory are invalid as a missing
// file is.
TEST(AudioDataSource, FileSourceOpensRegularFilesOnlyWithoutWaiting)
{
  const std::string fifo = audioTestDir() + "/fifo.wav", dir = audioTestDir() + "/dir.wav";
  // A FIFO left by an earlier run would make mkfifo fail.
  remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  mkdir(dir.c_str(), 0700);
  for (const std::string& path : {fifo, std::string("/dev/zero"), dir}) {
    // Opened on another thread, so that an open that waits shows as a timeout and not as a hung
    // test.
    std::future<bool> valid = std::async(std::launch::async, [&] { return cFileSource(path.c_str()).isValid(); });
    if (valid.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << path << ": the open still waits after 10 s";
      // A writer lets a waiting open through, so the test can end.
      const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      // A future from std::async waits in its destructor, so the open has to finish before this
      // pass of the loop can end.
      valid.wait();
      // A non-blocking open for writing fails when nobody has the FIFO open for reading, as when
      // another path is the one that waits.
      if (writer >= 0) close(writer);
      continue;
    }
    EXPECT_FALSE(valid.get()) << path;
  }
  remove(fifo.c_str());
  rmdir(dir.c_str());
}

TEST(AudioDataSource, FileOf2GiBOrMoreIsInvalid)
{
  std::string path = audioTestDir() + "/big.bin";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // A sparse file: no disk is used.
  ASSERT_EQ(fseeko(f, off_t(0x80000000LL), SEEK_SET), 0);
  // One byte written at offset 0x80000000 makes the file 0x80000001 bytes long, just over the
  // limit.
  fputc(0, f);
  fclose(f);
  EXPECT_FALSE(cFileSource(path.c_str()).isValid());
  // 0x7fffffff is the largest 32-bit signed value, so this size must still be accepted and
  // reported exactly.
  ASSERT_EQ(truncate(path.c_str(), off_t(0x7fffffffLL)), 0);
  cFileSource justBelow(path.c_str());
  EXPECT_TRUE(justBelow.isValid());
  EXPECT_EQ(justBelow.getSize(), 0x7fffffff);
  remove(path.c_str());
}
