// Blob detectors through "Ar_toolkit.pkg": the parameters the creator
// builds, the dots and frame size of frames handed over with
// _UPDATEarMarkers (OpenCV's own blob detector the oracle), destruction,
// and the natives with the heap exhausted.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/bitmaptoolkit/ar/blob_detector.h"
#include "plugins/bitmaptoolkit/ar/tests/blob_frames.h"
#include "plugins/bitmaptoolkit/ar_natives/tests/ar_natives_fixture.h"

namespace {

using Params = cv::SimpleBlobDetector::Params;

// Three dark discs on white, none over the frame's centre.
const std::vector<Disc> kDiscs = {{{120, 110}, 10, 0}, {{420.5f, 130}, 20, 0}, {{200, 340.5f}, 50, 0}};

// The fields the creator sets, as text, for whole-record comparisons.
std::string describe(const Params& p)
{
  // Comparing text lets one EXPECT_EQ cover the whole record and print both sides when it fails. A
  // field the creator changed by mistake shows up just like one it failed to set.
  std::ostringstream os;
  // blobColor is an unsigned char, so without the cast to int the stream would write a character,
  // which for 0 is a null byte.
  os << "step " << p.thresholdStep << " thresholds " << p.minThreshold << ".." << p.maxThreshold << " repeatability "
     << p.minRepeatability << " distance " << p.minDistBetweenBlobs << " colour " << p.filterByColor << " "
     << int(p.blobColor) << " area " << p.filterByArea << " " << p.minArea << ".." << p.maxArea << " circularity "
     << p.filterByCircularity << " " << p.minCircularity << ".." << p.maxCircularity << " convexity "
     << p.filterByConvexity << " " << p.minConvexity << ".." << p.maxConvexity << " inertia " << p.filterByInertia
     << " " << p.minInertiaRatio << ".." << p.maxInertiaRatio;
  return os.str();
}

// What OpenCV alone finds in the frame's grey copy, as the native's words:
// [x y size], x and y truncated.
std::vector<std::vector<int32_t>> oracle(const Params& p, const cv::Mat& frame)
{
  // Converts the frame to one grey channel and runs a fresh OpenCV detector on it, so the result
  // shares no state with the detector under test.
  cv::Mat grey;
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  std::vector<cv::KeyPoint> points;
  cv::SimpleBlobDetector::create(p)->detect(grey, points);
  std::vector<std::vector<int32_t>> out;
  // The order in which OpenCV reports the points is kept, because the tests compare whole lists.
  // The cast drops the fraction, so an x of 420.5 becomes 420, while the size stays a float.
  for (const cv::KeyPoint& k : points)
    out.push_back({ITOO(static_cast<int32_t>(k.pt.x)), ITOO(static_cast<int32_t>(k.pt.y)), FTOO(k.size)});
  return out;
}

// Fixture for the detector tests. Its helpers hand round tape slots instead of words, and a word
// is read with at() when a call needs it. Detectors are made on channel 7, so deleting that
// channel destroys those still alive.
class ArBlobs : public ArNativesTest {
 protected:
  // Null once the detector has been destroyed, since the object then stays in its slot with a
  // cleared pointer.
  ArBlobDetector* detectorAt(int32_t slot) { return static_cast<ArBlobDetector*>(pointerIn(at(slot))); }
  // A detector from raw words: distance, then the six tuples' slots (0
  // for nil); kept, its slot.
  int32_t keepDetector(int32_t distance, int32_t thresholds = 0, int32_t area = 0, int32_t colour = 0)
  {
    // Slot 0 is taken to mean "not given" and becomes nil, so a tuple must not be kept in that
    // slot.
    auto word = [&](int32_t slot) { return slot ? at(slot) : NIL; };
    // After the channel and the distance come an integer, then the tuples for thresholds, area,
    // circularity, colour, convexity and inertia. The tests need no circularity, convexity or
    // inertia here, so those stay nil.
    return keep(call("_CRblobDetector",
                     {ITOO(7), distance, ITOO(0), word(thresholds), word(area), NIL, word(colour), NIL, NIL}));
  }
  // The words are stored as they come. Callers tag integers with ITOO themselves and could pass
  // NIL for an element.
  int32_t keepInts(const std::vector<int32_t>& words)
  {
    const int32_t p = MMmalloc(&m, static_cast<int32_t>(words.size()), MM_VALUES);
    EXPECT_GE(p, 0);
    for (size_t i = 0; i < words.size(); i++) MMstore(&m, p, static_cast<int32_t>(i), words[i]);
    return keep(PTOO(p));
  }
  // Hands the frame over and waits for the detector's pass over it.
  void feed(ArBlobDetector* detector, int32_t frame, int32_t camera)
  {
    // Read before the hand-over. Read afterwards, the count could already include this frame's
    // pass, and the wait would be for one that never comes. With 3 passes done, the wait is for
    // the 4th.
    const uint64_t before = detector->Passes();
    // The native gives back the bitmap it was passed, which shows that the frame was accepted.
    EXPECT_EQ(call("_UPDATEarMarkers", {at(frame), at(camera), ITOO(0), ITOO(0)}), at(frame));
    // A fatal assertion leaves only this helper, so the calling test still goes on after a
    // timeout.
    ASSERT_TRUE(detector->WaitForPasses(before + 1, std::chrono::seconds(20)))
        << "the detector finished " << detector->Passes() << " of " << before + 1 << " passes";
  }
  // The words of a list of tuples.
  std::vector<std::vector<int32_t>> listOf(int32_t list)
  {
    // A list cell is a block of two words, the element in field 0 and the next cell in field 1.
    // Nil ends the list, so a nil argument gives an empty vector.
    std::vector<std::vector<int32_t>> out;
    for (int32_t cell = list; cell != NIL; cell = MMfetch(&m, OTOP(cell), 1)) out.push_back(wordsOf(MMfetch(&m, OTOP(cell), 0)));
    return out;
  }
};

}  // namespace

TEST_F(ArBlobs, TheCreatorBuildsOpenCVsParametersFromTheTuples)
{
  // Each case pairs the script's arguments after the channel with the changes they should make to
  // the defaults. Signs are dropped, so (-12) gives a distance of 12, and a step of 0 is raised to
  // 1. A nil element keeps its default. An area flag of 1 or 2 turns the filter on, while 0, -1
  // and nil leave it off, yet the limits beside it are stored all the same.
  struct Case {
    const char* arguments;
    void (*change)(Params&);
  } cases[] = {
      {"nil nil nil nil nil nil nil nil", [](Params&) {}},
      {"nil 12345 nil nil nil nil nil nil", [](Params&) {}},
      {"nil nil [5 40 200] nil nil nil nil nil",
       [](Params& p) { p.thresholdStep = 5, p.minThreshold = 40, p.maxThreshold = 200; }},
      {"nil nil [0 40 200] nil nil nil nil nil",
       [](Params& p) { p.thresholdStep = 1, p.minThreshold = 40, p.maxThreshold = 200; }},
      {"nil nil [5 nil 200] nil nil nil nil nil", [](Params& p) { p.thresholdStep = 5, p.maxThreshold = 200; }},
      {"(-12) nil [(-5) (-40) (-200)] nil nil nil nil nil",
       [](Params& p) { p.minDistBetweenBlobs = 12, p.thresholdStep = 5, p.minThreshold = 40, p.maxThreshold = 200; }},
      {"3 nil nil nil nil nil nil nil", [](Params& p) { p.minDistBetweenBlobs = 3; }},
      {"nil nil nil [1 30 900] nil nil nil nil", [](Params& p) { p.filterByArea = true, p.minArea = 30, p.maxArea = 900; }},
      {"nil nil nil [2 (-30) nil] nil nil nil nil", [](Params& p) { p.filterByArea = true, p.minArea = 30; }},
      {"nil nil nil [0 30 900] nil nil nil nil", [](Params& p) { p.minArea = 30, p.maxArea = 900; }},
      {"nil nil nil [(-1) 30 900] nil nil nil nil", [](Params& p) { p.minArea = 30, p.maxArea = 900; }},
      {"nil nil nil [nil 30 900] nil nil nil nil", [](Params& p) { p.minArea = 30, p.maxArea = 900; }},
      {"nil nil nil nil [1 0.5 0.9] nil nil nil",
       [](Params& p) { p.filterByCircularity = true, p.minCircularity = 0.5f, p.maxCircularity = 0.9f; }},
      {"nil nil nil nil [1 (-. 0.5) nil] nil nil nil",
       [](Params& p) { p.filterByCircularity = true, p.minCircularity = 0.5f; }},
      {"nil nil nil nil nil [1 255] nil nil", [](Params& p) { p.filterByColor = true, p.blobColor = 255; }},
      {"nil nil nil nil nil [1 (-200)] nil nil", [](Params& p) { p.filterByColor = true, p.blobColor = 200; }},
      {"nil nil nil nil nil [0 255] nil nil", [](Params& p) { p.blobColor = 255; }},
      {"nil nil nil nil nil [1 nil] nil nil", [](Params& p) { p.filterByColor = true; }},
      {"nil nil nil nil nil nil [1 0.6 0.7] nil",
       [](Params& p) { p.filterByConvexity = true, p.minConvexity = 0.6f, p.maxConvexity = 0.7f; }},
      {"nil nil nil nil nil nil nil [1 0.2 0.3]",
       [](Params& p) { p.filterByInertia = true, p.minInertiaRatio = 0.2f, p.maxInertiaRatio = 0.3f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    clearOutput();
    // The arguments go through the script compiler, so this also checks the type signature in the
    // package table. The result is a script string, hence the quotes in the expected text.
    EXPECT_EQ(run(std::string("fun main() = if (_CRblobDetector _channel ") + c.arguments +
                  ") == nil then \"nil\" else \"made\";;"),
              "\"made\"");
    EXPECT_TRUE(lines().empty());
    const auto& detectors = ArManager::GetInstance()->BlobDetectors();
    ASSERT_EQ(detectors.size(), 1u);
    // Starts from the same defaults for each case, so fields the case does not mention are checked
    // too.
    Params want = blobDefaults();
    c.change(want);
    EXPECT_EQ(describe(detectors[0]->Parameters()), describe(want));
    // Ends the channel the detector belongs to. The next case expects exactly one detector and
    // would fail if this one stayed.
    OBJdelChn(&m, ITOO(7));
    EXPECT_TRUE(ArManager::GetInstance()->BlobDetectors().empty());
  }
}

TEST_F(ArBlobs, DotsAndSizeAreThoseOfTheLastFrame)
{
  const cv::Mat discs = discFrame(kDiscs, 255);
  const int32_t camera = keepCamera();
  const int32_t frame = keepFrame(discs);
  const int32_t empty = keepFrame(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(255)));
  // All three discs, and only the two smaller ones.
  const int32_t dark = keepInts({ITOO(1), ITOO(0)});
  // The discs have radii of 10, 20 and 50 pixels, so areas of about 314, 1257 and 7854. The upper
  // limit of 5000 drops just the largest.
  const int32_t small = keepInts({ITOO(1), ITOO(25), ITOO(5000)});
  const int32_t all = keepDetector(NIL, 0, 0, dark);
  const int32_t some = keepDetector(NIL, 0, small, dark);
  ArBlobDetector* allDetector = detectorAt(all);
  ArBlobDetector* someDetector = detectorAt(some);
  Params allWant = blobsOfColour(0);
  Params someWant = blobsOfColour(0);
  someWant.filterByArea = true, someWant.minArea = 25, someWant.maxArea = 5000;

  // Before the first frame the size is a tuple of two zeros, not nil, whereas the list of dots is
  // nil.
  for (int32_t slot : {all, some}) EXPECT_EQ(wordsOf(call("_GETblobDetectorSize", {at(slot)})), (std::vector<int32_t>{ITOO(0), ITOO(0)}));
  EXPECT_EQ(call("_GETdetectedBlobs", {at(all)}), NIL);

  feed(allDetector, frame, camera);
  // One hand-over serves both detectors, but feed waits for the first alone. The second has had no
  // frame before, so its first pass is the one wanted.
  ASSERT_TRUE(someDetector->WaitForPasses(1, std::chrono::seconds(20)));
  const std::vector<std::vector<int32_t>> allDots = oracle(allWant, discs);
  // Fixes the oracle's own counts, since an oracle that found nothing would agree with a detector
  // that found nothing.
  ASSERT_EQ(allDots.size(), 3u);
  ASSERT_EQ(oracle(someWant, discs).size(), 2u);
  EXPECT_EQ(listOf(call("_GETdetectedBlobs", {at(all)})), allDots);
  EXPECT_EQ(listOf(call("_GETdetectedBlobs", {at(some)})), oracle(someWant, discs));
  for (int32_t slot : {all, some})
    EXPECT_EQ(wordsOf(call("_GETblobDetectorSize", {at(slot)})), (std::vector<int32_t>{ITOO(640), ITOO(480)}));
  // The lists hold under a collection at every allocation.
  MMcollectAlways = 1;
  const int32_t kept = keep(call("_GETdetectedBlobs", {at(all)}));
  MMcollectAlways = 0;
  EXPECT_EQ(listOf(at(kept)), allDots);

  // A frame without blobs empties the list.
  feed(allDetector, empty, camera);
  EXPECT_EQ(call("_GETdetectedBlobs", {at(all)}), NIL);
  // The getters must give nil both for a nil argument and for an object whose pointer is null.
  for (int32_t word : {NIL, at(keepPointer(nullptr))}) {
    EXPECT_EQ(call("_GETdetectedBlobs", {word}), NIL);
    EXPECT_EQ(call("_GETblobDetectorSize", {word}), NIL);
  }
  EXPECT_TRUE(linesOf(2).empty());
}

TEST_F(ArBlobs, DestroyingRemovesTheDetectorAndLeavesNil)
{
  const int32_t detector = keepDetector(NIL);
  const int32_t other = keepDetector(NIL);
  ASSERT_EQ(ArManager::GetInstance()->BlobDetectors().size(), 2u);
  clearOutput();
  EXPECT_EQ(call("_DSblobDetector", {at(detector)}), ITOO(0));
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "BlobDetector destroyed.\n"}}));
  // The other one is left, the first one joined and gone.
  ASSERT_EQ(ArManager::GetInstance()->BlobDetectors().size(), 1u);
  // The address shows that the right detector was kept, which the count alone would not.
  EXPECT_EQ(ArManager::GetInstance()->BlobDetectors()[0].get(), detectorAt(other));
  EXPECT_EQ(pointerIn(at(detector)), nullptr);
  clearOutput();
  EXPECT_EQ(call("_GETdetectedBlobs", {at(detector)}), NIL);
  EXPECT_EQ(call("_GETblobDetectorSize", {at(detector)}), NIL);
  // A second destruction is harmless: the object still exists, so the answer is 0 again and no
  // line is logged. A nil argument gives nil instead.
  EXPECT_EQ(call("_DSblobDetector", {at(detector)}), ITOO(0));
  EXPECT_EQ(call("_DSblobDetector", {NIL}), NIL);
  EXPECT_TRUE(lines().empty());
  // Its channel's end destroys the other.
  OBJdelChn(&m, ITOO(7));
  // Exactly one line, because the object destroyed by hand is not reported a second time when its
  // channel ends.
  EXPECT_EQ(linesOf(16), (std::vector<std::string>{"BlobDetector destroyed.\n"}));
  EXPECT_TRUE(ArManager::GetInstance()->BlobDetectors().empty());
}

// Every allocation of _CRblobDetector may fail: the detector goes again
// each time, with the kernel's line and status -1 for its pointer block,
// and with room enough it is made.
TEST_F(ArBlobs, ACreatorShortOfMemoryRemovesItsDetector)
{
  // Records that the loop met a refused pointer block, so the test cannot pass without having gone
  // through that failure.
  bool pointerRefused = false;
  int32_t made = 0;
  const std::vector<int32_t> args = {ITOO(7), NIL, ITOO(0), NIL, NIL, NIL, NIL, NIL, NIL};
  // The room grows by one each time, which moves the failure on from one allocation to the next
  // until the creator succeeds. The limit of 4096 stops the loop if it never does.
  for (int64_t room = 0; room < 4096 && made == 0; room++) {
    SCOPED_TRACE("room " + std::to_string(room));
    clearOutput();
    const int32_t slot = callWithRoom(room, "_CRblobDetector", args);
    if (at(slot) != NIL) {
      made = slot;
      break;
    }
    EXPECT_NE(lastStatus_, 0);
    // A detector left in the manager here would have no script object to destroy it.
    EXPECT_TRUE(ArManager::GetInstance()->BlobDetectors().empty());
    if (hasLine("MMstorePointer: MMmalloc failed with size 2\n", 2)) {
      pointerRefused = true;
      EXPECT_EQ(lastStatus_, -1);
    }
  }
  EXPECT_TRUE(pointerRefused);
  ASSERT_NE(made, 0) << "no room was enough for a detector";
  EXPECT_EQ(ArManager::GetInstance()->BlobDetectors().size(), 1u);

  // The machine's heap exhausted: -1 and no detector left.
  OBJdelChn(&m, ITOO(7));
  // Moves the tape pointer back to the environment's slot, giving up the slots kept by the loop.
  m.pp = envSlot_;
  for (int32_t w : args) MMpush(&m, w);
  // The tape grows downwards. With nine arguments pushed, the first lies 8 above the last, and the
  // single result must end up in its place.
  const int32_t first = m.pp + 8;
  // Only now, since pushing the arguments needs room as well.
  exhaust();
  EXPECT_EQ(native("_CRblobDetector")(&m), -1);
  EXPECT_EQ(m.pp, first);
  EXPECT_EQ(MMget(&m, 0), NIL);
  EXPECT_TRUE(ArManager::GetInstance()->BlobDetectors().empty());
}

// With a detector holding dots: the blob getters fail with status -1, the
// SLAM getters give nil.
TEST_F(ArBlobs, WithTheHeapExhaustedTheGettersGiveNil)
{
  const int32_t camera = keepCamera();
  const int32_t frame = keepFrame(discFrame(kDiscs, 255));
  const int32_t detector = keepDetector(NIL, 0, 0, keepInts({ITOO(1), ITOO(0)}));
  feed(detectorAt(detector), frame, camera);
  ASSERT_NE(call("_GETdetectedBlobs", {at(detector)}), NIL);
  // Read while the heap still has room, then pushed as a plain word in the loop.
  const int32_t object = at(detector);
  // The pushes below must still succeed, for the blob getters' argument and for the nil that the
  // SLAM getters push first. It is the allocation of the result tuple that fails.
  exhaust(2);
  // The statuses differ because the SLAM getters treat a failed tuple as "no pose" and return 0,
  // while the blob getters report the failure as -1.
  struct Case {
    const char* name;
    int args;
    int status;
  } cases[] = {
      {"_GETdetectedBlobs", 1, -1},
      {"_GETblobDetectorSize", 1, -1},
      {"_GetSlamCameraPosition", 0, 0},
      {"_GetSlamCameraOrientation", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t start = m.pp;
    if (c.args) MMpush(&m, object);
    EXPECT_EQ(native(c.name)(&m), c.status);
    // Holds for both kinds: one argument is replaced by the result, or the result is pushed where
    // there was no argument.
    EXPECT_EQ(m.pp, start - 1) << "one result";
    EXPECT_EQ(MMget(&m, 0), NIL);
    // Drops the result so that the next case starts with the same room.
    m.pp = start;
  }
}
