// Cameras and "CaptureToolkitEngine.pkg-1.0": the registration, the size
// rules and the device list over a recording fake device, and the grab
// thread and hand-over over cv::VideoCapture reading an MJPEG file made by
// ffmpeg, whose bgr24 frames are the oracle. A FIFO named as a snapshot
// file is refused.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "plugins/bitmaptoolkit/capture/camera_input.h"
#include "plugins/bitmaptoolkit/capture/tests/file_device.h"
#include "plugins/bitmaptoolkit/tests/bt_fixture.h"

using namespace std::chrono_literals;

namespace {

// What the fake devices do and what was asked of them, shared by every
// fake of a test.
struct FakeWorld {
  // Shared by the test's thread and the grab threads, whose reads run inside the fakes. It is not
  // recursive, so a holder must not call a method that locks it.
  std::mutex lock;
  std::condition_variable changed;
  std::set<int> present = {0};
  std::vector<std::string> calls;  // "open 0", "set 3 1280", ...
  // Counts attempts, failed ones included, which is how the double probe of an absent index shows.
  std::map<int, int> opens;
  int width = 640, height = 480;  // what the device gives back
  bool throwOnSet = false;
  // A failing read still counts in reads but leaves the frame alone.
  bool failReads = false;
  int reads = 0;
  int permits = -1;  // frames the next reads may give; -1 is any number
  int value = 0;     // the byte of the next frame
  bool readerBusy = false;
  // The world outlives a test, so every setting goes back to its default here, both in SetUp and
  // between the cases of the size test.
  void reset()
  {
    std::lock_guard<std::mutex> hold(lock);
    present = {0};
    calls.clear();
    opens.clear();
    width = 640;
    height = 480;
    throwOnSet = failReads = readerBusy = false;
    reads = value = 0;
    permits = -1;
  }
  // Takes the lock itself; open already holds it and therefore appends to calls directly.
  void record(const std::string& c)
  {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back(c);
  }
  // Sets how many frames may follow, replacing what was left, and wakes a waiting read at once
  // instead of after its time-out.
  void permit(int n)
  {
    std::lock_guard<std::mutex> hold(lock);
    permits = n;
    changed.notify_all();
  }
};
// One instance for the process, built on first use, so devices made inside the code under test can
// be steered without a handle on them.
FakeWorld& world()
{
  static FakeWorld w;
  return w;
}

// Only the open flag belongs to the single device; size, failures, permits and the log sit in the
// shared world, where a test can change them while a camera runs.
class FakeDevice : public CameraDevice {
 public:
  bool open(int index) override
  {
    FakeWorld& w = world();
    std::lock_guard<std::mutex> hold(w.lock);
    w.calls.push_back("open " + std::to_string(index));
    w.opens[index]++;
    opened_ = w.present.count(index) > 0;
    return opened_;
  }
  bool isOpened() override { return opened_; }
  bool set(int property, double value) override
  {
    FakeWorld& w = world();
    // Recorded before the refusal, so the log shows a call that threw. It must also come before
    // the lock below, which record takes for itself.
    w.record("set " + std::to_string(property) + " " + std::to_string(static_cast<int>(value)));
    if (w.throwOnSet) throw std::runtime_error("refused");
    std::lock_guard<std::mutex> hold(w.lock);
    (property == cv::CAP_PROP_FRAME_WIDTH ? w.width : w.height) = static_cast<int>(value);
    return true;
  }
  // Any property other than the frame width is answered with the height, enough for the two the
  // camera reads.
  double get(int property) override
  {
    FakeWorld& w = world();
    std::lock_guard<std::mutex> hold(w.lock);
    return property == cv::CAP_PROP_FRAME_WIDTH ? w.width : w.height;
  }
  bool read(cv::Mat& frame) override
  {
    FakeWorld& w = world();
    std::unique_lock<std::mutex> hold(w.lock);
    w.readerBusy = true;
    // A gated read waits for a permit; a short wait, so a stopping grab
    // thread is never held for long.
    if (!w.changed.wait_for(hold, 20ms, [&] { return w.permits != 0; })) {
      w.readerBusy = false;
      return readNothing(frame);
    }
    // -1 is not counted down and so never runs out; a permit of 1 falls to 0 and closes the gate
    // again.
    if (w.permits > 0) w.permits--;
    // Counted before the failure test, so a test can wait for a number of failed attempts.
    w.reads++;
    w.readerBusy = false;
    w.changed.notify_all();
    if (w.failReads) return false;
    // The size is taken from the world at each read, so a frame follows the last accepted set
    // calls.
    frame.create(w.height, w.width, CV_8UC3);
    // Every byte gets the same value, so one byte is enough to recognise a picture and channel
    // order plays no part.
    frame.setTo(cv::Scalar::all(w.value));
    return true;
  }
  void release() override
  {
    world().record("release");
    opened_ = false;
  }

 private:
  // No permit yet: a read that gives the frame it had, which the camera
  // stores again; gated tests look at pictures, not at new-picture flags,
  // so no read is ever seen as failed.
  bool readNothing(cv::Mat& frame) { return !frame.empty(); }
  bool opened_ = false;
};

// A camera over a video file: the index is ignored, and the file starts
// again at its end, so a camera always has pictures.
template <typename F>
bool waitFor(F condition, std::chrono::seconds limit = 60s)
{
  // The condition is tested before the clock, so it runs at least once even with no time left. The
  // limit only bounds a failing test; a passing one returns within about 2 ms of the condition
  // holding.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class Capture : public BtTest {
 protected:
  void SetUp() override
  {
    // The world is reset and the fake factory installed before the base fixture starts, so no
    // camera of the test can reach a real device.
    world().reset();
    CAMdevices().make = [] { return std::unique_ptr<CameraDevice>(new FakeDevice()); };
    BtTest::SetUp();
  }
  void TearDown() override
  {
    // The gate opens before the machine is torn down, so a read waiting for a permit returns and
    // does not hold up the end of its thread. The real device factory comes back last, for the
    // tests that follow.
    world().permit(-1);
    BtTest::TearDown();
    CAMdevices().reset();
  }
  // A capture object of device `index` (nil for none), kept; its slot.
  int32_t keepCapture(int32_t index)
  {
    // 7 is the channel that owns the object; the channel-end test deletes that same number.
    const int32_t c = call("_CRcapture", {ITOO(7), index});
    return keep(c);
  }
  int32_t keepString(const std::string& text)
  {
    // The pushed string sits on top of the stack, so the stack position is its slot. Tests hold
    // slots and read the word through at() when they need it.
    EXPECT_EQ(Mpushstrbloc(&m, text.c_str()), 0);
    return m.pp;
  }
  CameraInputOpenCV* cameraAt(int32_t slot) { return static_cast<CameraInputOpenCV*>(pointerIn(at(slot))); }
  // Calls a native until it answers something else than nil.
  int32_t untilNotNil(const char* name, const std::vector<int32_t>& args)
  {
    // The last answer is kept outside the lambda, so the caller gets the very call that succeeded.
    // On a time-out the test is marked failed and nil is returned.
    int32_t r = NIL;
    EXPECT_TRUE(waitFor([&] { return (r = call(name, args)) != NIL; })) << name << " stayed nil";
    return r;
  }
};

// A row as the registration recorder stores it; the type's own row, which has no signature in the
// package, is expected as an empty string.
struct ExpectedRow {
  const char* name;
  int argc;
  const char* signature;
};
// Written out by hand in the package's order, so a native added, dropped or moved there must be
// changed here too, along with the count of 15.
const ExpectedRow kRows[] = {
    {"ObjCapture", -3, ""},
    {"_CRcapture", 2, "fun [Chn I] ObjCapture"},
    {"_DScapture", 1, "fun [ObjCapture] I"},
    {"_BLTcapture", 2, "fun [ObjCapture ObjBitmap] ObjBitmap"},
    {"_GETcaptureBuffer", 1, "fun [ObjCapture] ObjBuff"},
    {"_GetcaptureBuffer", 1, "fun [ObjCapture] ObjBuff"},
    {"_GETcaptureBufferExt", 1, "fun [ObjCapture] [ObjBuff I I I]"},
    {"_GETcaptureDeviceList", 0, "fun [] [S r1]"},
    {"_SETcaptureMirror", 2, "fun [ObjCapture I] I"},
    {"_GETcaptureSize", 1, "fun [ObjCapture][I I]"},
    {"_SETcaptureSize", 3, "fun [ObjCapture I I] I"},
    {"_SETcaptureFocusPoint", 3, "fun [ObjCapture I I] I"},
    {"_SETcaptureTorchState", 2, "fun [ObjCapture I] I"},
    {"_SAVEcaptureToFile", 2, "fun [ObjCapture W] I"},
    {"_AUTORENDERcapture", 1, "fun [ObjCapture] I"},
};

}  // namespace

TEST_F(Capture, RegistersItsTypeAndFifteenRowsBetweenItsLines)
{
  ASSERT_EQ(loadPartAlone(LoadCaptureToolkit), 0);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, " > Loading CaptureToolkit\n"}, {16, " > Successfully Loaded\n\n"}}));
  expectOneType("OBJCAPTUREKIVO", 0, 0);
  ASSERT_EQ(os2dRecord().packages.size(), 1u);
  EXPECT_EQ(os2dRecord().packages[0].name, "CaptureToolkitEngine.pkg-1.0");
  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  // Stops the test on a wrong count, because the loop below indexes kRows by the number of
  // registered rows.
  ASSERT_EQ(rows.size(), 15u);
  for (size_t i = 0; i < rows.size(); i++) {
    EXPECT_EQ(rows[i].name, kRows[i].name) << "row " << i;
    EXPECT_EQ(rows[i].argc, kRows[i].argc) << kRows[i].name;
    EXPECT_EQ(rows[i].signature, kRows[i].signature) << kRows[i].name;
  }
  // Two spellings of the name must lead to one function.
  EXPECT_EQ(pluginRecord().natives.at("_GETcaptureBuffer"), pluginRecord().natives.at("_GetcaptureBuffer"));
}

TEST_F(Capture, SizesAreRoundedToStepsAndReadBackFromTheDevice)
{
  struct Case {
    int w, h;
    bool throws;
    std::vector<std::string> asked;
    int gotW, gotH;
  };
  // 700 x 500 gives (700 / 320) * 320 = 640 and (500 / 240) * 240 = 480. 100 x 100 rounds to 0 x
  // 0, so nothing is asked. When the first set throws, the second is not reached. In the last two
  // cases the size comes from reading the device back.
  const Case cases[] = {
      {1280, 720, false, {"set 3 1280", "set 4 720"}, 1280, 720},
      {700, 500, false, {"set 3 640", "set 4 480"}, 640, 480},
      {100, 100, false, {}, 800, 600},
      {1280, 720, true, {"set 3 1280"}, 800, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.throws ? " throwing" : ""));
    world().reset();
    // Made inside the loop, so its grab thread has ended before the next case resets the world.
    CameraInputOpenCV camera(0);
    ASSERT_TRUE(camera.Initialize());
    {
      // 800 x 600 differs from the camera's fallback of 640 x 480, so a size read back cannot be
      // mistaken for the fallback. Clearing the calls drops those Initialize made, and the scope
      // frees the lock that the fake's set needs.
      std::lock_guard<std::mutex> hold(world().lock);
      world().width = 800;
      world().height = 600;
      world().throwOnSet = c.throws;
      world().calls.clear();
    }
    clearOutput();
    camera.SetSize(c.w, c.h);
    std::vector<std::string> asked;
    {
      std::lock_guard<std::mutex> hold(world().lock);
      for (const std::string& s : world().calls)
        if (s.rfind("set ", 0) == 0) asked.push_back(s);
    }
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(camera.GetWidth(), c.gotW);
    EXPECT_EQ(camera.GetHeight(), c.gotH);
    EXPECT_TRUE(hasLine("CameraInputOpenCV::SetSize: Creating output buffer with size " + std::to_string(c.gotW) +
                            "x" + std::to_string(c.gotH) + "\n",
                        2));
  }
}

TEST_F(Capture, BeforeOpeningTheSizeIsKeptUnroundedAndInitializeRoundsIt)
{
  CameraInputOpenCV camera(0);
  // A closed camera reports 0 although it has a default size stored.
  EXPECT_EQ(camera.GetWidth(), 0);
  EXPECT_EQ(camera.GetHeight(), 0);
  camera.SetSize(700, 500);
  // On a closed device SetSize stores the numbers and asks the device for nothing.
  EXPECT_TRUE(world().calls.empty());
  ASSERT_TRUE(camera.Initialize());
  const std::vector<std::string> expected = {"open 0", "set 3 640", "set 4 480"};
  // Declared after the camera, so it is let go first when the test ends; the camera's destructor
  // records a release and would otherwise wait on this lock for ever.
  std::lock_guard<std::mutex> hold(world().lock);
  EXPECT_EQ(std::vector<std::string>(world().calls.begin(), world().calls.begin() + 3), expected);
}

TEST_F(Capture, TheDeviceListNamesTheConsecutiveDevicesThatOpen)
{
  world().present = {0, 1};
  const int32_t list = call("_GETcaptureDeviceList", {});
  std::vector<std::string> names;
  // Each cell holds the name in field 0 and the rest of the list in field 1, down to nil.
  for (int32_t l = list; l != NIL; l = MMfetch(&m, OTOP(l), 1))
    names.push_back(scriptStringAt(&m, MMfetch(&m, OTOP(l), 0)));
  EXPECT_EQ(names, (std::vector<std::string>{"cam0", "cam1"}));
  // Indices 0 and 1 open at the first try; 2 is tried twice before the search stops there.
  EXPECT_EQ(world().opens, (std::map<int, int>{{0, 1}, {1, 1}, {2, 2}}));

  // With index 0 absent the search ends at once, and the empty list is nil.
  world().present.clear();
  EXPECT_EQ(call("_GETcaptureDeviceList", {}), NIL);
}

TEST_F(Capture, OpeningPicksDeviceZeroForNilOrNegativeAndFailsForAnAbsentOne)
{
  world().present = {0};
  // Index 3 is not in the present set, so the open fails: a nil answer and a logged line.
  EXPECT_EQ(call("_CRcapture", {ITOO(7), ITOO(3)}), NIL);
  EXPECT_TRUE(hasLine("Failed to open device\n", 16));
  for (int32_t index : {NIL, ITOO(-3)}) {
    // Cleared so that the count below belongs to this camera alone; both odd indices must have
    // opened device 0, once.
    world().opens.clear();
    const int32_t slot = keepCapture(index);
    ASSERT_NE(at(slot), NIL);
    EXPECT_EQ(world().opens, (std::map<int, int>{{0, 1}}));
    EXPECT_EQ(call("_DScapture", {at(slot)}), ITOO(0));
  }
}

TEST_F(Capture, FailingReadsGiveNilAndAreRetried)
{
  // Set before the camera exists, so its very first read fails too.
  world().failReads = true;
  const int32_t cap = keepCapture(ITOO(0));
  const int32_t bitmap = makeBitmap(24, 640, 480);
  // Three counted reads show that the grab thread goes on after a failure; the bitmap call that
  // follows finds no picture and answers nil.
  ASSERT_TRUE(waitFor([] {
    std::lock_guard<std::mutex> hold(world().lock);
    return world().reads >= 3;
  }));
  EXPECT_EQ(call("_BLTcapture", {at(cap), at(bitmap)}), NIL);
  world().failReads = false;
  world().value = 77;
  EXPECT_EQ(untilNotNil("_BLTcapture", {at(cap), at(bitmap)}), at(bitmap));
  EXPECT_EQ(pixels(recordAt(bitmap))[0], 77);
  call("_DScapture", {at(cap)});
}

TEST_F(Capture, APictureIsHandedOutOnce)
{
  world().permits = 0;
  world().value = 5;
  const int32_t cap = keepCapture(ITOO(0));
  const int32_t bitmap = makeBitmap(24, 640, 480);
  world().permit(1);
  EXPECT_EQ(untilNotNil("_BLTcapture", {at(cap), at(bitmap)}), at(bitmap));
  // No permit left: the grab thread stores no new picture.
  EXPECT_EQ(call("_BLTcapture", {at(cap), at(bitmap)}), NIL);
  EXPECT_EQ(call("_GETcaptureBuffer", {at(cap)}), NIL);
  EXPECT_EQ(call("_SAVEcaptureToFile", {at(cap), at(keepString(tempPath("none.png")))}), ITOO(0));
  world().permit(-1);
  call("_DScapture", {at(cap)});
}

// Opens the other end of a FIFO once `limit` has passed without stop(), so
// that a writer held in its open goes on and the test ends; drains what it
// writes. opened() tells the writer was held.
class FifoDeadline {
 public:
  // The thread starts here and sleeps until stop() or the limit. If stop() comes first it leaves
  // without touching the FIFO.
  FifoDeadline(const std::string& path, std::chrono::seconds limit)
      : thread_([this, path, limit] {
          {
            std::unique_lock<std::mutex> hold(lock_);
            if (changed_.wait_for(hold, limit, [&] { return stopped_; })) return;
          }
          // Set before the open, so it records that the limit ran out even if opening then fails.
          opened_ = true;
          // A reader's non-blocking open of a FIFO returns at once even without a writer, and its
          // presence releases a writer held in its own open.
          const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
          if (fd < 0) return;
          char bytes[4096];
          for (;;) {
            const ssize_t n = read(fd, bytes, sizeof bytes);
            // 0 means that no writer has the FIFO open, so there is nothing left to drain. EAGAIN
            // means that a writer is there but has no data yet, and the loop goes on.
            if (n == 0 || (n < 0 && errno != EAGAIN)) break;
            if (n < 0) {
              pollfd p = {fd, POLLIN, 0};
              // Waits up to 100 ms for data, so an idle writer does not make the loop spin.
              poll(&p, 1, 100);
            }
          }
          close(fd);
        })
  {
  }
  // Joins even when an assertion leaves the test early; destroying a std::thread that is still
  // joinable would end the process.
  ~FifoDeadline() { stop(); }
  void stop()
  {
    {
      // The lock is held for the flag and the wake-up alone. The thread needs it to come out of
      // its wait, so joining inside this scope would deadlock.
      std::lock_guard<std::mutex> hold(lock_);
      stopped_ = true;
      changed_.notify_all();
    }
    // The test makes a second call harmless, as the destructor calls stop() again after the test
    // did.
    if (thread_.joinable()) thread_.join();
  }
  bool opened() const { return opened_; }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool stopped_ = false;
  std::atomic<bool> opened_{false};
  // Declared last, because it starts in the initialiser list and uses the lock, the condition and
  // the flags at once: they must be constructed before it.
  std::thread thread_;
};

// A FIFO named as the snapshot file is refused at once with its line, and
// snapshots into a file go on.
TEST_F(Capture, ASnapshotIntoAFifoIsRefusedWithoutWaiting)
{
  world().permits = 0;
  world().value = 9;
  const int32_t cap = keepCapture(ITOO(0));
  world().permit(1);
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> hold(world().lock);
    return world().reads >= 1;
  }));
  const std::string fifo = tempPath("shot-fifo.png");
  // A FIFO left by an earlier run would make mkfifo fail.
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int32_t fifoPath = keepString(fifo), good = keepString(tempPath("shot-after.png"));
  clearOutput();
  int32_t answer = NIL;
  {
    // If the snapshot did wait on the FIFO, the deadline would free it after 20 seconds and the
    // test would fail instead of hanging.
    FifoDeadline deadline(fifo, 20s);
    answer = call("_SAVEcaptureToFile", {at(cap), at(fifoPath)});
    // Stopped before opened() is read: once the thread is joined its verdict is final.
    deadline.stop();
    EXPECT_FALSE(deadline.opened()) << "the snapshot waited on the FIFO";
  }
  EXPECT_EQ(answer, ITOO(0));
  EXPECT_TRUE(hasLine(fifo + " : not a regular file\n", 0));
  // Tried repeatedly, since the fake counts a read before the camera has copied the frame. The
  // refusal itself costs no picture, because the path is checked before one is taken.
  EXPECT_TRUE(waitFor([&] { return call("_SAVEcaptureToFile", {at(cap), at(good)}) == ITOO(1); }))
      << "no snapshot after the refusal";
  std::remove(fifo.c_str());
  world().permit(-1);
  call("_DScapture", {at(cap)});
}

TEST_F(Capture, SettersAnswerOneAndNilArgumentsNil)
{
  const int32_t cap = keepCapture(ITOO(0));
  const int32_t c = at(cap);
  EXPECT_EQ(call("_SETcaptureMirror", {c, ITOO(1)}), ITOO(1));
  // Read from the camera itself, as no native gives the mirror flag back.
  EXPECT_TRUE(cameraAt(cap)->GetMirrorMode());
  EXPECT_EQ(call("_SETcaptureFocusPoint", {c, ITOO(3), ITOO(4)}), ITOO(1));
  EXPECT_EQ(call("_SETcaptureTorchState", {c, ITOO(1)}), ITOO(1));
  // Both numbers are already multiples of 320 and 240, so the size read below is the one asked
  // for.
  EXPECT_EQ(call("_SETcaptureSize", {c, ITOO(1280), ITOO(720)}), ITOO(1));
  const int32_t size = call("_GETcaptureSize", {c});
  ASSERT_NE(size, NIL);
  EXPECT_EQ(MMfetch(&m, OTOP(size), 0), ITOO(1280));
  EXPECT_EQ(MMfetch(&m, OTOP(size), 1), ITOO(720));
  clearOutput();
  EXPECT_EQ(call("_AUTORENDERcapture", {c}), ITOO(0));
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "_AUTORENDERcapture is not implemented on this platform\n"}}));

  EXPECT_EQ(call("_SETcaptureMirror", {c, NIL}), NIL);
  EXPECT_EQ(call("_SETcaptureFocusPoint", {c, NIL, ITOO(4)}), NIL);
  EXPECT_EQ(call("_SETcaptureTorchState", {c, NIL}), NIL);
  EXPECT_EQ(call("_SETcaptureSize", {c, ITOO(1), NIL}), NIL);
  EXPECT_EQ(call("_SAVEcaptureToFile", {c, NIL}), NIL);
  EXPECT_EQ(call("_BLTcapture", {c, NIL}), NIL);
  // These take the capture as their sole argument, so nil is tried in its place.
  for (const char* name : {"_DScapture", "_GETcaptureBuffer", "_GETcaptureBufferExt", "_GETcaptureSize",
                           "_AUTORENDERcapture"})
    EXPECT_EQ(call(name, {NIL}), NIL) << name;

  clearOutput();
  EXPECT_EQ(call("_DScapture", {c}), ITOO(0));
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "ObjCapture destroyed.\n"}}));
  EXPECT_TRUE(ICameraInput::cameraInputsList.empty());
  // The grab thread is joined before the device is released, so release must be the last call on
  // record.
  EXPECT_EQ(world().calls.back(), "release");
  // The kept value no longer reaches a camera.
  EXPECT_EQ(call("_SETcaptureMirror", {c, ITOO(1)}), NIL);
  EXPECT_EQ(call("_GETcaptureSize", {c}), NIL);
  EXPECT_EQ(call("_SETcaptureSize", {c, ITOO(640), ITOO(480)}), NIL);
}

TEST_F(Capture, PauseAndResumeLeaveCamerasGrabbing)
{
  const int32_t cap = keepCapture(ITOO(0));
  EXPECT_EQ(kivoPlugin_bitmaptoolkit.pause(), 0);
  // Called on the spot, so the lock is held just long enough to copy the count.
  const int before = [] {
    std::lock_guard<std::mutex> hold(world().lock);
    return world().reads;
  }();
  // One read may have been under way when pause was called; more than two further reads show that
  // the thread is still grabbing.
  EXPECT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> hold(world().lock);
    return world().reads > before + 2;
  }));
  EXPECT_EQ(kivoPlugin_bitmaptoolkit.resume(), 0);
  call("_DScapture", {at(cap)});
}

TEST_F(Capture, TheEndOfTheChannelDestroysTheCamera)
{
  keepCapture(ITOO(0));
  ASSERT_EQ(ICameraInput::cameraInputsList.size(), 1u);
  clearOutput();
  // Ends the channel the capture was created on, without _DScapture: the object's callback alone
  // must close the camera.
  OBJdelChn(&m, ITOO(7));
  EXPECT_TRUE(hasLine("ObjCapture destroyed.\n", 16));
  EXPECT_TRUE(ICameraInput::cameraInputsList.empty());
  EXPECT_EQ(world().calls.back(), "release");
}

TEST_F(Capture, AKeptBufferIsRefusedOnceThePictureIsGone)
{
  const int32_t cap = keepCapture(ITOO(0));
  const int32_t buffer = keep(untilNotNil("_GETcaptureBuffer", {at(cap)}));
  // Kept as an address to look up; the test never reads through it, since the memory behind it
  // goes away.
  void* pixels = pointerIn(at(buffer));
  EXPECT_EQ(PXcheck(pixels, 640 * 480 * 3), PXspan::inside);
  // Both kinds of withdrawal are covered: here a size change gives up the 640 x 480 picture, and
  // at the end the camera's destruction gives up the 1280 x 720 one.
  ASSERT_EQ(call("_SETcaptureSize", {at(cap), ITOO(1280), ITOO(720)}), ITOO(1));
  EXPECT_EQ(PXcheck(pixels, 640 * 480 * 3), PXspan::unknown);
  clearOutput();
  // The size and type are those the buffer had when it was made (131 is 128 + 3 channels), so the
  // refusal comes from the withdrawn memory and not from the arguments.
  EXPECT_EQ(call("_BTINVERTbuffer", {at(buffer), ITOO(640), ITOO(480), ITOO(131)}), NIL);
  EXPECT_FALSE(lines().empty());
  const int32_t again = keep(untilNotNil("_GETcaptureBuffer", {at(cap)}));
  void* second = pointerIn(at(again));
  EXPECT_EQ(PXcheck(second, 1280 * 720 * 3), PXspan::inside);
  call("_DScapture", {at(cap)});
  EXPECT_EQ(PXcheck(second, 1280 * 720 * 3), PXspan::unknown);
}

// ---- over a video file ---------------------------------------------------------------------------

class CaptureFile : public Capture {
 protected:
  // Runs once for the suite: one ffmpeg run writes eight 640 x 480 frames as MJPEG, and a second
  // decodes them to raw blue, green, red bytes, against which the camera's pictures are compared.
  static void SetUpTestSuite()
  {
    const std::string dir = KIVO_CAPTURE_FIXTURE_DIR;
    // One file per process: ctest runs the whole and shuffled binaries at
    // once, and one must not read the file while another writes it.
    video_ = dir + "/testsrc-" + std::to_string(getpid()) + ".avi";
    std::filesystem::create_directories(dir);
    int status = 0;
    runTool("ffmpeg -v error -y -f lavfi -i testsrc=size=640x480:rate=25 -frames:v 8 -c:v mjpeg -q:v 3 '" + video_ +
                "'",
            &status);
    ASSERT_EQ(status, 0);
    const std::string raw =
        runTool(std::string(KIVO_CAPTURE_ORACLE_FFMPEG) + " -v error -i '" + video_ + "' -f rawvideo -pix_fmt bgr24 -",
                &status);
    ASSERT_EQ(status, 0);
    const size_t frame = 640 * 480 * 3;
    // Eight frames of 921600 bytes make 7372800; a shorter output would send the slicing below
    // past its end.
    ASSERT_EQ(raw.size(), 8 * frame);
    frames_.clear();
    for (size_t i = 0; i < 8; i++) frames_.emplace_back(raw.begin() + i * frame, raw.begin() + (i + 1) * frame);
  }
  static void TearDownTestSuite() { std::filesystem::remove(video_); }
  void SetUp() override
  {
    Capture::SetUp();
    const std::string path = video_;
    // Must follow Capture::SetUp, which installs the fake device. The lambda holds its own copy of
    // the path.
    CAMdevices().make = [path] { return std::unique_ptr<CameraDevice>(new FileDevice(path)); };
  }
  // The index of the oracle frame equal to these bytes, or -1.
  static int frameOf(const std::vector<uint8_t>& bytes)
  {
    // Frames must match in every byte; there is no tolerance for decoding differences.
    for (size_t i = 0; i < frames_.size(); i++)
      if (bytes == frames_[i]) return static_cast<int>(i);
    return -1;
  }
  // Wraps the stored bytes without copying them, so the matrix is good only while frames_ is.
  static cv::Mat frameMat(int i) { return cv::Mat(480, 640, CV_8UC3, frames_[static_cast<size_t>(i)].data()); }
  static std::string video_;
  static std::vector<std::vector<uint8_t>> frames_;
};
std::string CaptureFile::video_;
std::vector<std::vector<uint8_t>> CaptureFile::frames_;

TEST_F(CaptureFile, EachPictureIsAFrameOfTheFileByteForByte)
{
  const int32_t cap = keepCapture(ITOO(0));
  const int32_t bitmap = makeBitmap(24, 640, 480);
  std::set<int> seen;
  for (int i = 0; i < 5; i++) {
    // Each round waits for a picture not handed out before, so the calls may answer nil in
    // between.
    ASSERT_EQ(untilNotNil("_BLTcapture", {at(cap), at(bitmap)}), at(bitmap));
    const int f = frameOf(pixels(recordAt(bitmap)));
    EXPECT_GE(f, 0) << "picture " << i << " is no frame of the file";
    seen.insert(f);
  }
  // More than one distinct frame among five pictures shows that the grab thread moves through the
  // file.
  EXPECT_GT(seen.size(), 1u) << "the camera kept one picture";

  const int32_t small = makeBitmap(24, 320, 240);
  ASSERT_EQ(untilNotNil("_BLTcapture", {at(cap), at(small)}), at(small));
  const ObjBitmapRecord r = recordAt(small);
  EXPECT_EQ(r.width, 320);
  EXPECT_EQ(r.height, 240);
  bool matched = false;
  // Which frame the camera had is unknown, so all eight are scaled the way the native does it and
  // compared with the bitmap's bytes.
  for (int f = 0; f < 8 && !matched; f++) {
    cv::Mat scaled;
    cv::resize(frameMat(f), scaled, cv::Size(320, 240), 0, 0, cv::INTER_LINEAR);
    matched = pixels(r) == std::vector<uint8_t>(scaled.data, scaled.data + scaled.total() * 3);
  }
  EXPECT_TRUE(matched) << "the 320 x 240 picture is no frame scaled with INTER_LINEAR";
  call("_DScapture", {at(cap)});
}

TEST_F(CaptureFile, TheDescribedBufferHoldsTheFramesBytes)
{
  const int32_t cap = keepCapture(ITOO(0));
  const int32_t t = keep(untilNotNil("_GETcaptureBufferExt", {at(cap)}));
  EXPECT_EQ(MMfetch(&m, OTOP(at(t)), 1), ITOO(640));
  EXPECT_EQ(MMfetch(&m, OTOP(at(t)), 2), ITOO(480));
  EXPECT_EQ(MMfetch(&m, OTOP(at(t)), 3), ITOO(131));
  // Field 0 is the buffer. Its bytes can be read while the camera runs, because the grab thread
  // writes to other matrices and the delivered one changes at the next hand-out or size change.
  const uint8_t* p = static_cast<const uint8_t*>(pointerIn(MMfetch(&m, OTOP(at(t)), 0)));
  EXPECT_GE(frameOf(std::vector<uint8_t>(p, p + 640 * 480 * 3)), 0);
  call("_DScapture", {at(cap)});
}

TEST_F(CaptureFile, ASnapshotIsThePictureAsAnotherReaderSeesIt)
{
  const int32_t cap = keepCapture(ITOO(0));
  const std::string png = tempPath("shot.png");
  const int32_t path = keepString(png);
  clearOutput();
  // Answers 0 until the grab thread has stored a picture.
  ASSERT_TRUE(waitFor([&] { return call("_SAVEcaptureToFile", {at(cap), at(path)}) == ITOO(1); }));
  EXPECT_TRUE(hasLine(">> Frame written to : " + png + "\n", 2));
  int status = 0;
  const std::string rgb = runTool(
      "/usr/bin/python3 -c \"import sys; from PIL import Image; "
      "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())\" '" +
          png + "'",
      &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(rgb.size(), 640u * 480 * 3);
  std::vector<uint8_t> bgr(rgb.begin(), rgb.end());
  // The other reader gives red first and the oracle blue first, so the outer bytes of each pixel
  // are swapped before comparing.
  for (size_t i = 0; i < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
  EXPECT_GE(frameOf(bgr), 0);

  // An extension the image library cannot write answers 0 with its error.
  clearOutput();
  const int32_t bad = keepString(tempPath("shot.nothing"));
  // An attempt without a new picture answers 0 and logs nothing, so the call is repeated until the
  // error line appears.
  ASSERT_TRUE(waitFor([&] {
    call("_SAVEcaptureToFile", {at(cap), at(bad)});
    return !linesOf(16).empty();
  }));
  EXPECT_EQ(linesOf(16)[0].rfind("_SAVEcaptureToFile error ", 0), 0u) << linesOf(16)[0];
  call("_DScapture", {at(cap)});
}

TEST_F(Capture, AllocatingNativesHoldWithACollectionAtEveryAllocation)
{
  world().present = {0, 1};
  // Forces a collection at each allocation, so a native that kept a word off the stack across one
  // would lose it here.
  MMcollectAlways = 1;
  const int32_t cap = keepCapture(ITOO(0));
  ASSERT_NE(at(cap), NIL);
  const int32_t list = keep(call("_GETcaptureDeviceList", {}));
  ASSERT_NE(at(list), NIL);
  EXPECT_EQ(scriptStringAt(&m, MMfetch(&m, OTOP(at(list)), 0)), "cam0");
  const int32_t size = keep(call("_GETcaptureSize", {at(cap)}));
  ASSERT_NE(at(size), NIL);
  EXPECT_EQ(MMfetch(&m, OTOP(at(size)), 0), ITOO(640));
  EXPECT_EQ(MMfetch(&m, OTOP(at(size)), 1), ITOO(480));
  const int32_t t = keep(untilNotNil("_GETcaptureBufferExt", {at(cap)}));
  EXPECT_EQ(MMfetch(&m, OTOP(at(t)), 3), ITOO(131));
  MMcollectAlways = 0;
  EXPECT_EQ(call("_DScapture", {at(cap)}), ITOO(0));
}

// Every allocation of _CRcapture may fail, its pointer block's and those of
// the object made over it: the camera goes again each time, its grab thread
// ended and its device released, and with room enough the capture is made.
TEST_F(Capture, ACameraWhoseObjectCannotBeMadeGoesAgain)
{
  bool pointerRefused = false, objectRefused = false;
  int32_t made = 0;
  // Room grows by one each round, so the failure moves through the allocations in turn until the
  // call succeeds; 4096 bounds the search.
  for (int64_t room = 0; room < 4096 && made == 0; room++) {
    SCOPED_TRACE("room " + std::to_string(room));
    {
      std::lock_guard<std::mutex> hold(world().lock);
      world().calls.clear();
    }
    clearOutput();
    const int32_t slot = callWithRoom(room, "_CRcapture", {ITOO(7), ITOO(0)});
    if (at(slot) != NIL) {
      made = slot;
      break;
    }
    EXPECT_NE(lastStatus_, 0);
    // The failed camera must have left the list, which its base destructor takes care of.
    EXPECT_TRUE(ICameraInput::cameraInputsList.empty());
    {
      std::lock_guard<std::mutex> hold(world().lock);
      // Checked first, because back() on an empty vector is undefined.
      ASSERT_FALSE(world().calls.empty());
      EXPECT_EQ(world().calls.back(), "release");
    }
    (hasLine("MMstorePointer: MMmalloc failed with size 2\n", 2) ? pointerRefused : objectRefused) = true;
  }
  // Both failure paths of _CRcapture must have been met, or the loop would have proved only one of
  // the two cleanups.
  EXPECT_TRUE(pointerRefused);
  EXPECT_TRUE(objectRefused);
  ASSERT_NE(made, 0) << "no room was enough for a capture";
  EXPECT_EQ(ICameraInput::cameraInputsList.size(), 1u);
  EXPECT_EQ(call("_DScapture", {at(made)}), ITOO(0));
  EXPECT_TRUE(ICameraInput::cameraInputsList.empty());
}
