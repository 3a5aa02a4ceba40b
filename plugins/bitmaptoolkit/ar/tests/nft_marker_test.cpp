// The natural-feature marker: its pyramid's resolutions, training on a
// thread of its own with an event at the end, cancellation, zone requests,
// saving (parsed here by the layouts, the JPEG by python3-pil) and loading
// again without training.
#include "plugins/bitmaptoolkit/ar/nft_marker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <thread>

#include "plugins/bitmaptoolkit/ar/nft_training.h"
#include "plugins/bitmaptoolkit/ar/tests/ar_test_support.h"
#include "plugins/bitmaptoolkit/ar/tests/nft_scenes.h"

namespace {

using namespace std::chrono_literals;
// Runs real trainings of ArTkMarker on small pictures and checks what comes out: events, data
// sets, files and flags. The fixture hooks the global training callback, so results posted from
// training threads land in a mutex-guarded list that the test thread waits on, keyed by the
// marker's training serial. Tests that read a marker's surface or reference set take its data lock
// first, because those sets are borrowed pointers. The waits give up after this deadline, so a
// lost event fails a test instead of hanging it.
constexpr auto kDeadline = 120s;

// Reads in binary so no byte is translated. A file that cannot be opened gives an empty string,
// which then differs from any non-empty content a test expects.
std::string fileBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The training events as they arrive, with the thread that posted them.
struct TrainingEvents {
  // The serial tells which training an event belongs to. Results are compared with 1 for a marker
  // that ends trained and 0 for a training that failed.
  struct Event {
    uint64_t serial;
    int result;
    std::thread::id thread;
  };
  // Guards events, which the training threads append to while the test thread reads.
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<Event> events;

  // Runs on the thread that posts the event, so the thread id is taken here and not when the event
  // is read.
  void post(uint64_t serial, int result) {
    std::lock_guard<std::mutex> hold(lock);
    events.push_back({serial, result, std::this_thread::get_id()});
    arrived.notify_all();
  }
  // The event of serial, waited for until the deadline.
  Event waitFor(uint64_t serial) {
    // Events stay in the list, so one that arrived before this call is found on the first check
    // without waiting. A serial of 0 matches the initial value of found and returns at once with
    // result -1, so a marker that started no training fails the caller's check on the result.
    std::unique_lock<std::mutex> hold(lock);
    Event found{0, -1, {}};
    bool ok = arrived.wait_for(hold, kDeadline, [&] {
      for (const Event& e : events)
        if (e.serial == serial) found = e;
      return found.serial == serial;
    });
    EXPECT_TRUE(ok) << "no training event for serial " << serial;
    return found;
  }
  // Returns a copy, so the caller can go through it without the lock while further events arrive.
  std::vector<Event> snapshot() {
    std::lock_guard<std::mutex> hold(lock);
    return events;
  }
};

class NftMarkerTest : public ArTest {
 protected:
  // The callback captures this fixture, so it is installed before a test creates its first marker;
  // a training started earlier could post where nobody listens.
  void SetUp() override {
    ArTest::SetUp();
    NFTevents().trained = [this](uint64_t serial, int result) { training.post(serial, result); };
  }
  // The callback is dropped while the fixture is still alive. Markers are locals of the test
  // bodies, so they are already destroyed by now.
  void TearDown() override {
    NFTevents().reset();
    ArTest::TearDown();
  }
  // A failed write is reported but does not stop the test; the path comes back either way.
  std::string writePicture(const std::string& name, const cv::Mat& picture) {
    EXPECT_TRUE(cv::imwrite(path(name), picture));
    return path(name);
  }
  // A marker of the picture, trained to the end.
  std::unique_ptr<ArTkMarker> trained(const std::string& file, unsigned density = 600) {
    // Waits for this marker's own serial, so events of other markers are not mistaken for it. The
    // trained flag is read straight after the event, which requires the marker to set it before
    // posting.
    auto marker = std::make_unique<ArTkMarker>(file, 1025, 1.0f, density);
    TrainingEvents::Event e = training.waitFor(marker->TrainingSerial());
    EXPECT_EQ(e.result, 1);
    EXPECT_TRUE(marker->IsTrained());
    return marker;
  }

  TrainingEvents training;
};

// The first resolution is the larger side times 0.254, for example 1000 gives 254. Each next one
// is three quarters of the one before, and the list closes with the minimum unless the cut to 16
// comes first. For 300 x 200 the eighth entry is 76.2 * 0.75^7 = 10.17 and the ninth is the
// minimum, 10.667, so the list need not fall all the way.
TEST(NftResolutions, ThePyramidStepsByThreeQuartersDownToTheMinimum) {
  struct Case {
    int w, h;
    size_t count;
    float first, last, beforeLast;
  } cases[] = {
      {1000, 800, 13, 254.0f, 8.889f, 10.728f},
      // 18 resolutions, cut to 16: the minimum of 9.482 is never reached.
      {4000, 3000, 16, 1016.0f, 13.58f, 18.103f},
      // A 200 x 100 picture is trained enlarged: 7, of which 6 are used.
      {240, 120, 6, 60.96f, 14.47f, 19.29f},
      // The minimum may exceed the last step.
      {300, 200, 9, 76.2f, 10.667f, 10.17f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    std::vector<float> list = NFTresolutionList(c.w, c.h);
    ASSERT_EQ(list.size(), c.count);
    EXPECT_NEAR(list.front(), c.first, 0.001);
    EXPECT_NEAR(list.back(), c.last, 0.006);
    EXPECT_NEAR(list[list.size() - 2], c.beforeLast, 0.006);
    // The last entry is left out because it may be the minimum and not a step of three quarters.
    for (size_t i = 1; i + 1 < list.size(); i++) EXPECT_FLOAT_EQ(list[i], list[i - 1] * 0.75f);
  }
}

TEST_F(NftMarkerTest, TrainingPostsItsResultFromItsOwnThread) {
  // A small picture is enlarged to 240 on its larger side before training.
  auto marker = trained(writePicture("small.png", astronautGrey({200, 100})));
  EXPECT_EQ(marker->PictureSize(), cv::Size(240, 120));
  std::vector<cv::Point2f> corners = marker->PictureCorners();
  EXPECT_EQ(corners, (std::vector<cv::Point2f>{{0, 0}, {240, 0}, {240, 120}, {0, 120}}));
  // Exactly one event is expected: a training that posted twice would fail here.
  std::vector<TrainingEvents::Event> events = training.snapshot();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].thread, std::this_thread::get_id());

  // The surface and reference sets belong to the marker, so the lock stays held for as long as the
  // pointers are used.
  std::lock_guard<std::recursive_mutex> hold(marker->DataLock());
  const NftSurfaceSet* surface = marker->SurfaceSet();
  ASSERT_NE(surface, nullptr);
  // Six levels as in the resolution list for 240 x 120, and the feature lists and page images
  // below must match them one for one.
  ASSERT_EQ(surface->imageSet->levels.size(), 6u);
  EXPECT_EQ(surface->imageSet->levels[0].pixels.size(), cv::Size(240, 120));
  EXPECT_NEAR(surface->imageSet->levels[5].dpi, 14.47f, 0.01);
  ASSERT_EQ(surface->featureSet->lists.size(), 6u);
  EXPECT_FALSE(surface->featureSet->lists[0].features.empty());
  const NftRefDataSet* ref = marker->RefDataSet();
  ASSERT_NE(ref, nullptr);
  EXPECT_FALSE(ref->points.empty());
  ASSERT_EQ(ref->pages.size(), 1u);
  EXPECT_EQ(ref->pages[0].pageNo, 1);
  ASSERT_EQ(ref->pages[0].images.size(), 6u);
  EXPECT_EQ(ref->pages[0].images[0].width, 240);
  // Plane coordinates: millimetres from the bottom-left corner, y up.
  const NftRefPoint& p = ref->points[0];
  // Each point is measured in pixels of its own level, so the resolution and height must come from
  // the level it names. On level 0, at 60.96 dpi, a pixel is 25.4 / 60.96 = 0.4167 mm, which makes
  // the 240 pixels 100 mm wide.
  const float dpi = surface->imageSet->levels[p.refImageNo].dpi;
  const int h = surface->imageSet->levels[p.refImageNo].pixels.rows;
  EXPECT_NEAR(p.mx, p.x * 25.4f / dpi, 1e-3);
  EXPECT_NEAR(p.my, (h - p.y) * 25.4f / dpi, 1e-3);
  EXPECT_EQ(NFTkeyPointFields(p).level, p.refImageNo);
}

TEST_F(NftMarkerTest, TrainingThatCannotEndWellPostsZeroOrNothing) {
  // Density 1 leaves the smallest level a budget of 0.
  auto small = std::make_unique<ArTkMarker>(writePicture("p.png", astronautGrey({300, 200})), 1025, 1.0f, 1);
  // A failed training still posts, so a listener is not left waiting; only the result differs.
  EXPECT_EQ(training.waitFor(small->TrainingSerial()).result, 0);
  EXPECT_FALSE(small->IsTrained());
  {
    // After a failure both sets must be null, not half filled.
    std::lock_guard<std::recursive_mutex> hold(small->DataLock());
    EXPECT_EQ(small->RefDataSet(), nullptr);
    EXPECT_EQ(small->SurfaceSet(), nullptr);
  }
  // An unreadable picture never starts a training.
  auto unreadable = std::make_unique<ArTkMarker>(writeText("bad.png", "not a picture"), 1026, 1.0f, 600);
  auto absent = std::make_unique<ArTkMarker>(path("absent.png"), 1027, 1.0f, 600);
  EXPECT_EQ(unreadable->TrainingSerial(), 0u);
  EXPECT_EQ(absent->TrainingSerial(), 0u);
  EXPECT_TRUE(unreadable->Picture().empty());
  unreadable.reset();
  absent.reset();
  // The one event is that of the density 1 marker. The other two are destroyed before the count is
  // taken.
  EXPECT_EQ(training.snapshot().size(), 1u);
}

TEST_F(NftMarkerTest, DeletingAMarkerDuringTrainingPostsNothing) {
  // The absent picture gives a marker with no training of its own, so the one started by
  // SetTrackedImage below is the only run that could post.
  auto marker = std::make_unique<ArTkMarker>(path("absent.png"), 1025, 1.0f, 600);
  // The training waits for the data lock, held here until the marker's
  // destructor has asked it to stop.
  std::mutex handed;
  std::condition_variable cv;
  bool held = false;
  // SetTrackedImage raises the stop flag for a moment too, while it retires
  // the run before: only the destructor's request counts.
  std::atomic<bool> deleting{false};
  // The holder thread uses this raw pointer because reset() clears the unique_ptr before it runs
  // the destructor, and the stop flag has to be read during that destructor.
  ArTkMarker* m = marker.get();
  std::thread holder([&] {
    // Keeps the training from finishing until the stop request has been seen. The lock lives
    // inside the marker, so the destructor has to wait for the training before it frees anything.
    std::unique_lock<std::recursive_mutex> data(m->DataLock());
    {
      // The flag is set under the mutex the main thread waits with, so the wake-up cannot slip in
      // between its check and its sleep.
      std::lock_guard<std::mutex> h(handed);
      held = true;
    }
    cv.notify_all();
    // Both conditions are needed: deleting rules out the earlier, brief stop request, and the flag
    // itself proves that the destructor asked.
    const auto asked = [&] { return deleting.load() && m->IsStopRequested(); };
    auto until = std::chrono::steady_clock::now() + kDeadline;
    while (!asked() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_TRUE(asked());
  });
  {
    std::unique_lock<std::mutex> h(handed);
    ASSERT_TRUE(cv.wait_for(h, kDeadline, [&] { return held; }));
  }
  // Started only once the holder owns the data lock; otherwise the training might end and post
  // before the deletion begins.
  marker->SetTrackedImage(astronautGrey({640, 480}));
  const uint64_t serial = marker->TrainingSerial();
  EXPECT_NE(serial, 0u);
  // Has to come before reset(), which blocks this thread while the holder waits to see both
  // conditions.
  deleting = true;
  marker.reset();
  holder.join();
  EXPECT_TRUE(training.snapshot().empty());
}

TEST_F(NftMarkerTest, AZoneRequestRetrainsAndOnlyTheNewRunCounts) {
  auto marker = std::make_unique<ArTkMarker>(writePicture("p.png", astronautGrey({800, 640})), 1025, 1.0f, 600);
  // The first run may be finished or still going when the zone arrives. The test therefore never
  // waits for this serial, only for the second.
  const uint64_t first = marker->TrainingSerial();
  cv::Mat frame = astronautGrey({640, 480});
  // Zones of 1 px are never carried out and stay pending.
  for (cv::Size tooThin : {cv::Size(1, 100), cv::Size(100, 1)}) {
    // One pixel in either direction is too thin, so both orientations are tried. The call reports
    // false, the request remains, and the serial shows that no training was started.
    marker->RegisterNextFrame({10, 10}, tooThin);
    EXPECT_FALSE(marker->RegisterCurrentFrame(frame, frame.size(), 1.0f));
    EXPECT_TRUE(marker->IsZonePending());
  }
  EXPECT_EQ(marker->TrainingSerial(), first);
  // Replaces the pending thin zone. It reaches from (100, 60) to (500, 360), inside the 640 x 480
  // frame.
  marker->RegisterNextFrame({100, 60}, {400, 300});
  ASSERT_TRUE(marker->RegisterCurrentFrame(frame, frame.size(), 1.0f));
  EXPECT_FALSE(marker->IsZonePending());
  const uint64_t second = marker->TrainingSerial();
  EXPECT_GT(second, first);
  EXPECT_EQ(training.waitFor(second).result, 1);
  // The zone, 400 x 300, is trained at 240 on its larger side.
  EXPECT_EQ(marker->PictureSize(), cv::Size(240, 180));
  EXPECT_FALSE(marker->IsVisible());

  // A zone outside the frame is consumed with a log line.
  marker->RegisterNextFrame({600, 400}, {200, 200});
  EXPECT_FALSE(marker->RegisterCurrentFrame(frame, frame.size(), 1.0f));
  EXPECT_FALSE(marker->IsZonePending());
  // The whole log is compared, so this also shows that the thin and the valid zones logged
  // nothing.
  EXPECT_EQ(lines, (std::vector<ArLine>{{16, "detectNFT : failed to set the current frame as marker.\n"}}));
  EXPECT_EQ(marker->TrainingSerial(), second);
}

TEST_F(NftMarkerTest, SavingAnUntrainedMarkerDeletesNothing) {
  auto marker = std::make_unique<ArTkMarker>(path("absent.png"), 1025, 1.0f, 600);
  // Each file holds its own name, so a truncated, deleted or swapped file would show up in the
  // comparison.
  for (const char* ext : {".iset", ".fset", ".fset3"}) writeText(std::string("old") + ext, std::string("old") + ext);
  EXPECT_FALSE(marker->SaveData(path("old.fset")));
  for (const char* ext : {".iset", ".fset", ".fset3"})
    EXPECT_EQ(fileBytes(path(std::string("old") + ext)), std::string("old") + ext);
}

TEST_F(NftMarkerTest, ASavedMarkerLoadsTrainedWithTheSameData) {
  auto marker = trained(writePicture("p.png", astronautGrey({300, 200})));
  // The extension of the given name is replaced: saved.png yields saved.iset, saved.fset and
  // saved.fset3. The .saving names are temporary and must be gone after a success.
  ASSERT_TRUE(marker->SaveData(path("saved.png")));
  for (const char* ext : {".iset", ".fset", ".fset3"}) EXPECT_TRUE(std::filesystem::exists(path("saved") + ext));
  for (const char* ext : {".iset.saving", ".fset.saving", ".fset3.saving"})
    EXPECT_FALSE(std::filesystem::exists(path("saved") + ext));

  // The files by their layouts: the point and page tables end the
  // reference file, the lists end the feature file.
  std::lock_guard<std::recursive_mutex> hold(marker->DataLock());
  // These references point into the marker and are used to the end of the test. The lock is
  // declared after the marker, so it is released before the marker is destroyed.
  const NftRefDataSet& ref = *marker->RefDataSet();
  const NftSurfaceSet& surface = *marker->SurfaceSet();
  std::string fset3 = fileBytes(path("saved.fset3"));
  int32_t count;
  std::memcpy(&count, fset3.data(), 4);
  EXPECT_EQ(count, static_cast<int32_t>(ref.points.size()));
  // The file opens with a 4-byte point count, followed by 132 bytes for each point. Two points
  // would put the page table at 4 + 264 = 268.
  size_t pages = 4 + 132 * static_cast<size_t>(count);
  // Checked before the copies below, which would otherwise read past the end of a short file.
  ASSERT_LT(pages + 12, fset3.size());
  int32_t pageCount, imageCount;
  std::memcpy(&pageCount, fset3.data() + pages, 4);
  std::memcpy(&imageCount, fset3.data() + pages + 8, 4);
  EXPECT_EQ(pageCount, 1);
  // With a single page, 12 bytes of page header and 12 for each image must end the file exactly.
  EXPECT_EQ(fset3.size(), pages + 12 + 12 * static_cast<size_t>(imageCount));
  std::string fset = fileBytes(path("saved.fset"));
  size_t at = 4, features = 0;
  int32_t lists;
  std::memcpy(&lists, fset.data(), 4);
  // Walks the lists by their own counts: a 16-byte header with the count at offset 12, then 20
  // bytes for each feature. A list of 3 features moves on by 16 + 60 = 76. The bound keeps the
  // header read inside the file.
  for (int i = 0; i < lists && at + 16 <= fset.size(); i++) {
    int32_t n;
    std::memcpy(&n, fset.data() + at + 12, 4);
    features += static_cast<size_t>(n);
    at += 16 + 20 * static_cast<size_t>(n);
  }
  EXPECT_EQ(lists, static_cast<int32_t>(surface.featureSet->lists.size()));
  // Ending exactly at the file size shows that the counts are right and nothing trails the last
  // list.
  EXPECT_EQ(at, fset.size());
  EXPECT_GT(features, 0u);

  // Level 0 as another reader sees it: grey, 300 x 200, its density the
  // resolution rounded (76.2 dpi) and the exact one in the comment; the
  // other levels' resolutions end the file.
  const std::string script =
      "import io,struct,sys\n"
      "from PIL import Image\n"
      "b=open(sys.argv[1],'rb').read()\n"
      "n=struct.unpack('<i',b[:4])[0]\n"
      "im=Image.open(io.BytesIO(b[4:]))\n"
      "tail=struct.unpack('<%df'%(n-1),b[len(b)-4*(n-1):])\n"
      "print(n,im.mode,im.size[0],im.size[1],im.info.get('dpi'),im.info.get('comment'),'%.3f'%tail[-1])\n";
  writeText("read_iset.py", script);
  // The system interpreter, which has python3-pil (setup.sh).
  std::string command = "/usr/bin/python3 " + path("read_iset.py") + " " + path("saved.iset");
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  // Zeroed and read one byte short, so the text stays terminated.
  char text[256] = {};
  size_t got = fread(text, 1, sizeof text - 1, out);
  pclose(out);
  char last[32];
  // Formatted with the same three decimals as the script, so the two strings can be compared
  // directly.
  std::snprintf(last, sizeof last, "%.3f", surface.imageSet->levels.back().dpi);
  // The 9 is the number of levels for 300 x 200; the eight resolutions after level 0 take the last
  // 32 bytes of the file.
  EXPECT_EQ(std::string(text, got), "9 L 300 200 (76, 76) b'76.1999588' " + std::string(last) + "\n");

  // From the feature file: trained at once, no event, the same data.
  const size_t eventsBefore = training.snapshot().size();
  for (const char* given : {"saved.fset", "saved.fset3"}) {
    SCOPED_TRACE(given);
    // Either file name must find its two companions by the shared stem.
    ArTkMarker loaded(path(given), 1026, 1.0f, 600);
    EXPECT_TRUE(loaded.IsTrained());
    EXPECT_EQ(loaded.TrainingSerial(), 0u);
    EXPECT_EQ(loaded.PictureSize(), cv::Size(300, 200));
    std::lock_guard<std::recursive_mutex> data(loaded.DataLock());
    const NftSurfaceSet& s = *loaded.SurfaceSet();
    // The counts are asserted before the loops, since both sides are indexed together.
    ASSERT_EQ(s.imageSet->levels.size(), surface.imageSet->levels.size());
    for (size_t i = 0; i < s.imageSet->levels.size(); i++) {
      EXPECT_EQ(s.imageSet->levels[i].pixels.size(), surface.imageSet->levels[i].pixels.size()) << i;
      // Resolutions are compared exactly, because they are stored as raw floats. Pixels are
      // compared by size alone, since JPEG does not promise the same values back.
      EXPECT_EQ(s.imageSet->levels[i].dpi, surface.imageSet->levels[i].dpi) << i;
    }
    ASSERT_EQ(s.featureSet->lists.size(), surface.featureSet->lists.size());
    for (size_t i = 0; i < s.featureSet->lists.size(); i++) {
      const NftFeatureList &a = s.featureSet->lists[i], &b = surface.featureSet->lists[i];
      EXPECT_EQ(a.minDpi, b.minDpi);
      EXPECT_EQ(a.maxDpi, b.maxDpi);
      ASSERT_EQ(a.features.size(), b.features.size());
      for (size_t k = 0; k < a.features.size(); k++) {
        EXPECT_EQ(a.features[k].x, b.features[k].x);
        EXPECT_EQ(a.features[k].my, b.features[k].my);
      }
    }
    const NftRefDataSet& r = *loaded.RefDataSet();
    ASSERT_EQ(r.points.size(), ref.points.size());
    for (size_t k = 0; k < r.points.size(); k++) {
      EXPECT_EQ(r.points[k].x, ref.points[k].x);
      EXPECT_EQ(std::memcmp(r.points[k].vector, ref.points[k].vector, kNftFeatureVectorBytes), 0);
    }
  }
  // The loaded markers are gone by now, so an event from either would already have been counted.
  EXPECT_EQ(training.snapshot().size(), eventsBefore);
  // A reference file that does not load leaves an untrained marker.
  ArTkMarker broken(writeText("broken.fset3", "xx"), 1027, 1.0f, 600);
  EXPECT_FALSE(broken.IsTrained());
  EXPECT_TRUE(broken.Picture().empty());
}

TEST_F(NftMarkerTest, AFailedWriterLeavesTheOldFilesByteForByte) {
  auto marker = trained(writePicture("p.png", astronautGrey({300, 200})));
  for (const char* ext : {".iset", ".fset", ".fset3"}) writeText(std::string("old") + ext, std::string("kept") + ext);
  // Each writer in turn finds its temporary name taken by a directory.
  for (const char* blocked : {".iset.saving", ".fset.saving", ".fset3.saving"}) {
    SCOPED_TRACE(blocked);
    // A directory under the temporary name makes opening it as a file fail, which stops one chosen
    // writer.
    std::filesystem::create_directory(path(std::string("old") + blocked));
    EXPECT_FALSE(marker->SaveData(path("old.fset")));
    for (const char* ext : {".iset", ".fset", ".fset3"})
      EXPECT_EQ(fileBytes(path(std::string("old") + ext)), std::string("kept") + ext);
    for (const char* other : {".iset.saving", ".fset.saving", ".fset3.saving"})
      if (std::string(other) != blocked) {
        // Temporary files of the writers that did succeed must be cleaned up too, such as
        // .iset.saving when .fset3.saving is the blocked one.
        EXPECT_FALSE(std::filesystem::exists(path(std::string("old") + other)));
      }
    // Cleared so that the next round has a single obstacle, and the last save has none.
    std::filesystem::remove(path(std::string("old") + blocked));
  }
  // The same marker and target now succeed, so the failures above came from the blocked names.
  EXPECT_TRUE(marker->SaveData(path("old.fset")));
  EXPECT_NE(fileBytes(path("old.fset")), "kept.fset");
}

TEST_F(NftMarkerTest, TheDetectorsCopyHasTheFirstPageAndHidesTheMarker) {
  auto untrained = std::make_unique<ArTkMarker>(path("absent.png"), 1025, 1.0f, 600);
  EXPECT_EQ(untrained->GetDataSet(), nullptr);
  auto marker = trained(writePicture("p.png", astronautGrey({300, 200})));
  // Both flags are raised first, so finding them down afterwards shows that GetDataSet lowered
  // them.
  marker->SetTracked(true);
  marker->SetVisible(true);
  std::unique_ptr<NftRefDataSet> copy = marker->GetDataSet();
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(marker->IsTracked());
  EXPECT_FALSE(marker->IsVisible());
  // The copy belongs to the caller and needs no lock; the marker's own set, compared with it here,
  // does.
  std::lock_guard<std::recursive_mutex> hold(marker->DataLock());
  EXPECT_EQ(copy->points.size(), marker->RefDataSet()->points.size());
  ASSERT_EQ(copy->pages.size(), 1u);
  EXPECT_EQ(copy->pages[0].images.size(), marker->RefDataSet()->pages[0].images.size());
}

}  // namespace
