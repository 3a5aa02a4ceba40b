// NFT markers through "Ar_toolkit.pkg" in process: the creators and their
// arguments, the training event turned into the reflex on the VM thread
// (in a later turn of the loop), saving, zones and rectified pictures.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>

#include "plugins/bitmaptoolkit/ar/nft_marker.h"
#include "plugins/bitmaptoolkit/ar/nft_detector.h"
#include "plugins/bitmaptoolkit/ar/tests/nft_scenes.h"
#include "plugins/bitmaptoolkit/ar_natives/tests/ar_natives_fixture.h"

namespace {

// Scripts that name @trained are prefixed with this reflex: its third argument is the training
// result, and _keepI stores it where keptI() reads it. A typical test makes a marker with run(),
// lets the worker train while the VM stands still, turns the loop with pumpUntilKept() and
// compares keptValues(). Camera frames take another path: handOver() passes one through a native
// and waits for the detector, after which the marker's state is read directly. Both paths need
// that wait, because the results come from work that goes on after the native has returned.
const char* const kTrained = "fun trained(m, u, r) = _keepI r;;\n";

class ArNftNatives : public ArNativesTest {
 protected:
  void SetUp() override
  {
    ArNativesTest::SetUp();
    // The process id keeps test processes that run at the same time out of each other's files.
    dir_ = std::filesystem::path(::testing::TempDir()) / ("kivo_ar_nft_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override
  {
    // The base fixture is torn down first, so the pictures are still on disk while it shuts down.
    ArNativesTest::TearDown();
    // With an error_code, a failed removal is dropped instead of being thrown out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // The temporary stream closes at the end of the statement, so the text is on disk when the
  // method returns. An existing file is overwritten.
  void writeText(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }
  std::string writePicture(const std::string& name, const cv::Mat& picture)
  {
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(cv::imwrite(path(name), picture));
    return path(name);
  }
  // A path argument of a script.
  std::string quoted(const std::string& text) { return "(_P \"" + text + "\")"; }
  // A script string, kept; its slot.
  int32_t keepString(const std::string& text)
  {
    // The length is passed along, so the string does not depend on a terminating zero.
    EXPECT_EQ(Mpushstrblocn(&m, text.data(), static_cast<int32_t>(text.size())), 0);
    return m.pp;
  }
  // The NFT markers of the manager, in set order.
  std::vector<ArTkMarker*> nftMarkers()
  {
    std::vector<ArTkMarker*> out;
    // The type is tested before the static_cast, which checks nothing at run time.
    for (ArMarker* marker : ArManager::GetInstance()->Markers())
      if (marker->GetType() == ArMarker::MARKER_TYPE_NFT) out.push_back(static_cast<ArTkMarker*>(marker));
    return out;
  }
  // The script value of a marker's object.
  int32_t objectOf(ArMarker* marker)
  {
    // The lookup goes by the marker's address. A negative result means that no script object
    // stands for it, and the helper then gives NIL.
    const int32_t o = OBJfindTH(&m, ARtypes.OBJMARKERKIVO, reinterpret_cast<intptr_t>(marker));
    return o < 0 ? NIL : MMfetch(&m, o, 0);
  }
  // n is the total kept since the test began, not the number of new values: a second training in
  // the same test waits for 2.
  bool pumpUntilKept(size_t n) { return pumpUntil([&] { return keptI().size() >= n; }, 120); }
  // One frame handed over by a native: waited for until the NFT worker's
  // pass and any matching run it started have ended.
  void handOver(const char* native, const std::vector<int32_t>& args)
  {
    ArTkDetector* detector = ArManager::GetInstance()->NftDetector();
    ASSERT_NE(detector, nullptr);
    // Read before the call: a pass that ended quickly would otherwise already be in the count, and
    // the wait would be for one more pass that nobody asked for.
    const uint64_t before = detector->Passes();
    // The update natives give back their first argument, the frame or buffer, when they accept it.
    EXPECT_EQ(call(native, args), args[0]);
    ASSERT_TRUE(detector->WaitForPasses(before + 1, std::chrono::seconds(60)));
    // A matching run can outlast the pass that started it, hence this second wait. Its deadline is
    // on the steady clock, which changes of the system time do not move.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (detector->MatchingInProgress() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_FALSE(detector->MatchingInProgress()) << "a matching run did not end";
  }
  // Holds the pictures and feature files of one test; path() resolves names against it.
  std::filesystem::path dir_;
  // The kept words as plain integers, in the order the reflexes ran, so a comparison checks both
  // the values and their order.
  std::vector<int> keptValues()
  {
    std::vector<int> out;
    for (int32_t w : keptI()) out.push_back(OTOI(w));
    return out;
  }
};

// A nil path or density is refused without a word, while a nil channel also writes one line that
// names the native. Each case therefore checks the output as well as the result.
TEST_F(ArNftNatives, CreatorsRefuseMissingArgumentsAsTheirRowsSay)
{
  const std::string p = quoted(writePicture("p.png", astronautGrey({300, 200})));
  struct Case {
    std::string call;
    std::string result;
    std::vector<std::string> lines;
  } cases[] = {
      {"_CRarMarkerFromFile _channel nil 0.1", "nil", {}},
      {"_CRarMarkerFromFile _channel " + p + " nil", "nil", {}},
      {"_CRarMarkerFromFile nil " + p + " 0.1", "nil", {"_CRarMarkerFromFile : Channel NIL\n"}},
      {"_CRarMarkerFromFileEx _channel " + p + " nil 600", "nil", {}},
      {"_CRarMarkerFromFileEx2 _channel nil 0.1 600 @trained 0", "nil", {}},
      {"_CRarMarkerFromFileEx2 _channel " + p + " nil 600 @trained 0", "nil", {}},
      {"_CRarMarkerFromFileEx2 nil " + p + " 0.1 600 @trained 0", "nil", {"_CRarMarkerFromFileEx2 : Channel NIL\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Emptied for each case, so that the lines compared below come from this call alone.
    clearOutput();
    EXPECT_EQ(run(std::string(kTrained) + "fun main() = " + c.call + ";;"), c.result);
    EXPECT_EQ(linesOf(2), c.lines);
  }
  // A nil path is the empty one and a nil density the largest: an
  // untrained marker all the same.
  EXPECT_EQ(run("fun main() = let _CRarMarkerFromFileEx _channel nil 0.1 nil -> m in _ISarMarkerVisible m;;"), "0");
  // Here the nil channel is accepted, unlike in the table above; this creator takes no reflex. The
  // 0 is the visibility of a marker that exists but has not been seen.
  EXPECT_EQ(run("fun main() = let _CRarMarkerFromFileEx nil " + p + " 0.1 1 -> m in _ISarMarkerVisible m;;"), "0");
}

TEST_F(ArNftNatives, TrainingEndsInTheReflexOnALaterTurn)
{
  const std::string good = quoted(writePicture("p.png", astronautGrey({300, 200})));
  const std::string bad = quoted(path("absent.png"));
  // A readable picture gives 1, density 1 on a small one 0, an unreadable
  // picture nothing; nothing runs before the loop turns.
  EXPECT_EQ(run(std::string(kTrained) + "fun main() = _CRarMarkerFromFileEx2 _channel " + bad +
                " 0.1 600 @trained 0; _CRarMarkerFromFileEx2 _channel " + good +
                " 0.1 600 @trained 0; 0;;"),
            "0");
  // Holds however fast the worker is, since a finished training only queues an event and the loop
  // has not turned since run().
  EXPECT_TRUE(keptI().empty());
  ASSERT_TRUE(pumpUntilKept(1)) << "no reflex ran";
  EXPECT_EQ(run(std::string(kTrained) + "fun main() = _CRarMarkerFromFileEx2 _channel " + good +
                " 0.1 1 @trained 0; 0;;"),
            "0");
  ASSERT_TRUE(pumpUntilKept(2)) << "no reflex ran";
  // The 1 comes from the first good marker and the 0 from the one with density 1. A value for the
  // absent picture would have made a third entry.
  EXPECT_EQ(keptValues(), (std::vector<int>{1, 0}));
  // One more turn gives a late or doubled event the chance to show up before the count is checked
  // again.
  pump();
  EXPECT_EQ(keptI().size(), 2u);
}

TEST_F(ArNftNatives, AQueuedResultFindsNoMarkerMadeAfterItsOwnWent)
{
  const std::string good = quoted(writePicture("p.png", astronautGrey({300, 200})));
  EXPECT_EQ(run(std::string(kTrained) + "fun main() = _CRarMarkerFromFileEx2 _channel " + good +
                " 0.1 600 @trained 0; 0;;"),
            "0");
  std::vector<ArTkMarker*> made = nftMarkers();
  ASSERT_EQ(made.size(), 1u);
  // Kept so that the end of training can be watched without turning the loop; a pump here would
  // run the reflex and empty the queue too early.
  ArTkMarker* first = made[0];
  // Trained, its event queued but not run: the marker goes, another comes
  // in the same frame.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!first->IsTrained() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_TRUE(first->IsTrained());
  // The marker is deleted here, so first must not be used from this point on.
  EXPECT_EQ(call("_DSarMarker", {objectOf(first)}), ITOO(0));
  // Density 1 makes the new marker's result 0. The deleted one had trained with result 1, so a
  // result delivered to the wrong marker would show in the kept values.
  EXPECT_EQ(run(std::string(kTrained) + "fun main() = _CRarMarkerFromFileEx2 _channel " + good +
                " 0.1 1 @trained 0; 0;;"),
            "0");
  ASSERT_TRUE(pumpUntilKept(1));
  pump();
  // Only the new marker's own result, 0 (density 1), ran.
  EXPECT_EQ(keptValues(), (std::vector<int>{0}));
}

// Unlike the test before, the marker goes while its training may still be running, not after its
// event was queued.
TEST_F(ArNftNatives, DeletingAMarkerDuringTrainingFiresNothing)
{
  // The large picture makes training long enough to be under way when the same expression deletes
  // the marker.
  const std::string big = quoted(writePicture("big.png", astronautGrey({1600, 1200})));
  const std::string good = quoted(writePicture("p.png", astronautGrey({300, 200})));
  EXPECT_EQ(run(std::string(kTrained) + "fun main() = _DSarMarker _CRarMarkerFromFileEx2 _channel " + big +
                " 0.1 600 @trained 0; _CRarMarkerFromFileEx2 _channel " + good + " 0.1 600 @trained 0; 0;;"),
            "0");
  // The second marker's result tells when to look: by then the deleted one has had time to report,
  // and a value from it would give two entries.
  ASSERT_TRUE(pumpUntilKept(1));
  pump();
  EXPECT_EQ(keptValues(), (std::vector<int>{1}));
}

TEST_F(ArNftNatives, SavingNeedsATrainedNftMarker)
{
  const std::string good = quoted(writePicture("p.png", astronautGrey({300, 200})));
  // Runs reset the stack: the path is pushed anew for each call.
  auto save = [&](int32_t object) {
    const int32_t saved = keepString(path("saved.fset"));
    return call("_SAVEarMarkerTrainnedData", {object, at(saved)});
  };
  // Three bytes in each file: a size of 3 later on means that a refused save left the file alone.
  for (const char* ext : {".iset", ".fset", ".fset3"}) writeText(std::string("saved") + ext, "old");
  // The first argument stands where scripts pass the channel, as in "_CRarMarker _channel 3 0.1",
  // so the marker's number is 3 and not 7.
  const int32_t fiducial = keep(call("_CRarMarker", {ITOO(7), ITOO(3), FTOO(0.1f)}));
  EXPECT_EQ(save(at(fiducial)), NIL);
  EXPECT_EQ(run("fun main() = _CRarMarkerFromFile _channel " + quoted(path("absent.png")) + " 0.1; 0;;"), "0");
  // The fiducial marker exists too, but nftMarkers() leaves it out.
  ASSERT_EQ(nftMarkers().size(), 1u);
  // The right type, but its picture could not be read, so there is no training data to save.
  EXPECT_EQ(save(objectOf(nftMarkers()[0])), NIL);
  EXPECT_EQ(call("_SAVEarMarkerTrainnedData", {objectOf(nftMarkers()[0]), NIL}), NIL);
  for (const char* ext : {".iset", ".fset", ".fset3"})
    EXPECT_EQ(std::filesystem::file_size(path(std::string("saved") + ext)), 3u) << ext;

  EXPECT_EQ(run(std::string(kTrained) + "fun main() = _CRarMarkerFromFileEx2 _channel " + good +
                " 0.1 600 @trained 0; 0;;"),
            "0");
  ASSERT_TRUE(pumpUntilKept(1));
  ArTkMarker* trained = nullptr;
  // The untrained marker from above is still in the list, so the new one is picked by its state
  // and not by its place.
  for (ArTkMarker* marker : nftMarkers())
    if (marker->IsTrained()) trained = marker;
  ASSERT_NE(trained, nullptr);
  // The path ends in .fset, yet the three files checked next share the bare name "saved": the
  // extension is replaced, not added to.
  EXPECT_EQ(save(objectOf(trained)), ITOO(0));
  for (const char* ext : {".iset", ".fset", ".fset3"})
    EXPECT_GT(std::filesystem::file_size(path(std::string("saved") + ext)), 3u) << ext;
  // Made again from the feature file: trained at once, no reflex.
  EXPECT_EQ(run(std::string(kTrained) + "fun main() = _CRarMarkerFromFileEx2 _channel " + quoted(path("saved.fset")) +
                " 0.1 600 @trained 0; 0;;"),
            "0");
  const std::vector<ArTkMarker*> made = nftMarkers();
  // The untrained marker, the trained one and the one loaded from the feature file.
  ASSERT_EQ(made.size(), 3u);
  int trainedCount = 0;
  for (ArTkMarker* marker : made) trainedCount += marker->IsTrained();
  EXPECT_EQ(trainedCount, 2);
  pump();
  // Still the single value of the real training: loading queued no event.
  EXPECT_EQ(keptI().size(), 1u);
}

// The zone native gives nil for a fiducial or face marker and 0 for an NFT marker, even one whose
// picture is absent. The 0 says that the zone was taken, not that it was cut out, as no frame is
// fed here.
TEST_F(ArNftNatives, ZonesAndWarpedPicturesActOnNftAndPictureMarkersOnly)
{
  EXPECT_EQ(run("fun main() = _SETarMarkerFromPictureZone (_CRarMarker _channel 3 0.1) 0 0 100 100;;"), "nil");
  EXPECT_EQ(run("fun main() = _SETarMarkerFromPictureZone (_CRarMarkerFromFace _channel 0.1) 0 0 100 100;;"), "nil");
  const std::string absent = quoted(path("absent.png"));
  EXPECT_EQ(run("fun main() = _SETarMarkerFromPictureZone (_CRarMarkerFromFile _channel " + absent +
                " 0.1) 0 0 100 100;;"),
            "0");
  // One nil bound is enough to refuse the whole zone.
  EXPECT_EQ(run("fun main() = _SETarMarkerFromPictureZone (_CRarMarkerFromFile _channel " + absent +
                " 0.1) nil 0 100 100;;"),
            "nil");
  // No detection yet: no warped picture.
  const int32_t bitmap = makeBitmap(24, 64, 64);
  std::vector<ArTkMarker*> made = nftMarkers();
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(call("_GETarMarkerWarpedBitmap", {objectOf(made[0]), at(bitmap)}), NIL);
}

TEST_F(ArNftNatives, AFoundMarkersPictureReadsBackFromEveryFrameLayout)
{
  const cv::Mat picture = astronautGrey({400, 300});
  const NftScene scene = nftFrontal(picture, 170, {640, 480}, 500);
  const cv::Mat frame = scene.frame();
  EXPECT_EQ(run(std::string(kTrained) + "fun main() = _CRarMarkerFromFileEx2 _channel " +
                quoted(writePicture("p.png", picture)) + " 1.0 600 @trained 0; 0;;"),
            "0");
  ASSERT_TRUE(pumpUntilKept(1));
  ASSERT_EQ(nftMarkers().size(), 1u);
  ArTkMarker* marker = nftMarkers()[0];
  ArTkDetector* detector = ArManager::GetInstance()->NftDetector();
  ASSERT_NE(detector, nullptr);
  const int32_t camera = keepCamera(640, 480);
  const int32_t warped = makeBitmap(24, 64, 64);
  const int32_t object = keep(objectOf(marker));
  // The same call succeeds further down, so this nil comes from the missing detection and not from
  // the arguments.
  EXPECT_EQ(call("_GETarMarkerWarpedBitmap", {at(object), at(warped)}), NIL);

  // Frames of each layout in memory of the test's, until the marker is
  // found; its rectified picture is the picture again.
  struct Case {
    // The layout number given to the native, with the bytes one pixel takes. Codes 4 and 132 carry
    // the same BGRA pixels and differ in the row length rule below.
    int code;
    int bytes;
  } cases[] = {{1, 1}, {3, 3}, {4, 4}, {132, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    cv::Mat pixels;
    if (c.bytes == 1) cv::cvtColor(frame, pixels, cv::COLOR_BGR2GRAY);
    if (c.bytes == 3) pixels = frame;
    if (c.bytes == 4) cv::cvtColor(frame, pixels, cv::COLOR_BGR2BGRA);
    // Codes up to 128 round a row up to a multiple of 4 bytes, those above do not. At this width
    // the rounding changes nothing: 3 bytes give 1920 and (1920 + 3) / 4 * 4 is 1920 again.
    const size_t step = c.code > 128 ? 640 * c.bytes : (640 * c.bytes + 3) / 4 * 4;
    std::vector<uint8_t> memory(step * 480, 0);
    // The target header has the size and type of the source, so copyTo writes into the vector's
    // memory instead of allocating its own.
    pixels.copyTo(cv::Mat(480, 640, pixels.type(), memory.data(), step));
    // The address and size are registered before the pointer goes to a native, and withdrawn
    // before the vector is freed at the end of the round.
    PXregister(memory.data(), static_cast<int64_t>(memory.size()));
    const int32_t buffer = keepPointer(memory.data());
    // Otherwise the detection from the previous layout would count as a find for this one.
    marker->SetTracked(false);
    bool found = false;
    // One pass need not be enough to find the marker, so the same pixels are handed over up to 30
    // times.
    for (int i = 0; i < 30 && !found; i++) {
      handOver("_UPDATEarMarkersBuff",
               {at(buffer), ITOO(640), ITOO(480), ITOO(c.code), at(camera), ITOO(0), ITOO(0)});
      found = marker->IsTracked();
    }
    ASSERT_TRUE(found) << "never found";
    EXPECT_EQ(call("_GETarMarkerWarpedBitmap", {at(object), at(warped)}), ITOO(0));
    const cv::Mat got = pixelsAt(warped);
    cv::Mat grey, want;
    cv::cvtColor(got, grey, cv::COLOR_BGR2GRAY);
    // The whole 400 by 300 picture is squeezed into the square, as in the rectified bitmap, so the
    // proportions are deliberately not kept.
    cv::resize(picture, want, {64, 64}, 0, 0, cv::INTER_AREA);
    // The L1 norm sums the absolute differences, so dividing by the 4096 pixels gives the mean
    // error per pixel, which must stay below 10 grey levels.
    EXPECT_LT(cv::norm(grey, want, cv::NORM_L1) / (64 * 64), 10.0);
    PXwithdraw(memory.data());
  }
}

TEST_F(ArNftNatives, AZoneOfTheNextFrameIsTrainedAndFound)
{
  const cv::Mat picture = astronautGrey({400, 300});
  const NftScene scene = nftFrontal(picture, 170, {640, 480}, 500);
  // A marker without a picture until the zone gives it one.
  EXPECT_EQ(run(std::string(kTrained) + "fun main() = _CRarMarkerFromFileEx2 _channel " + quoted(path("absent.png")) +
                " 1.0 600 @trained 0; 0;;"),
            "0");
  ASSERT_EQ(nftMarkers().size(), 1u);
  ArTkMarker* marker = nftMarkers()[0];
  ArTkDetector* detector = ArManager::GetInstance()->NftDetector();
  ASSERT_NE(detector, nullptr);
  const int32_t object = keep(objectOf(marker));
  const int32_t camera = keepCamera(640, 480);
  const int32_t frame = keepFrame(scene.frame());
  // The bounding rectangle is cut to the frame, so that the zone asked for lies wholly inside the
  // picture.
  const cv::Rect zone = cv::boundingRect(scene.corners()) & cv::Rect(0, 0, 640, 480);
  // A zone 1 px wide is never carried out.
  EXPECT_EQ(call("_SETarMarkerFromPictureZone", {at(object), ITOO(zone.x), ITOO(zone.y), ITOO(1), ITOO(zone.height)}),
            ITOO(0));
  auto feedOne = [&] { handOver("_UPDATEarMarkers", {at(frame), at(camera), ITOO(0), ITOO(0)}); };
  feedOne();
  // The frame was processed, yet the narrow zone is still waiting and no training has started.
  EXPECT_TRUE(marker->IsZonePending());
  EXPECT_EQ(marker->TrainingSerial(), 0u);
  // The new zone takes the place of the pending one, and the next frame carries it out.
  EXPECT_EQ(call("_SETarMarkerFromPictureZone",
                 {at(object), ITOO(zone.x), ITOO(zone.y), ITOO(zone.width), ITOO(zone.height)}),
            ITOO(0));
  feedOne();
  EXPECT_FALSE(marker->IsZonePending());
  // A zone's training reports through the reflex given at creation, just as a picture file's does.
  ASSERT_TRUE(pumpUntilKept(1));
  EXPECT_EQ(keptValues(), (std::vector<int>{1}));
  bool found = false;
  for (int i = 0; i < 30 && !found; i++) {
    // The zone was cut from this same frame, so feeding it again must show the marker.
    feedOne();
    found = marker->IsTracked();
  }
  EXPECT_TRUE(found) << "the zone was never found";
}

}  // namespace
