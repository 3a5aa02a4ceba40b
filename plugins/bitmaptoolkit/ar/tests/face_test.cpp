// Face markers and the face worker over pictures of scikit-image's
// astronaut, with Debian's facedetect as the independent detector. Each
// test runs in a directory of its own, holding the cascade where the
// worker looks for it (or not).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "plugins/bitmaptoolkit/ar/face_detector.h"
#include "plugins/bitmaptoolkit/ar/face_marker.h"
#include "plugins/bitmaptoolkit/ar/manager.h"
#include "plugins/bitmaptoolkit/ar/tests/ar_test_support.h"
#include "plugins/bitmaptoolkit/ar/tests/rendered_pictures.h"

namespace {

// Runs the face worker on real pictures and compares its boxes, marker assignments and tracking
// with facedetect and with hand-worked geometry. SetUp has to fill the test's directory and enter
// it before the manager is first used, because the worker looks for the cascade by a relative
// path. Some tests call DetectFaces directly with markers of their own; others go through track,
// which hands a frame to the manager and waits for one worker pass.
class FaceTest : public ArTest {
 protected:
  // The copy comes before the change of directory, so a relative cascade path still resolves. The
  // btdata directory is made in either fixture; just the file can be absent.
  void SetUp() override {
    ArTest::SetUp();
    home = std::filesystem::current_path();
    std::filesystem::create_directories(dir / "plugins/btdata");
    if (withCascade)
      std::filesystem::copy_file(KIVO_FACE_CASCADE, dir / "plugins/btdata/lbpcascade_frontalface.xml");
    std::filesystem::current_path(dir);
  }
  // The manager is killed while the test's directory is still current. Without the return to home,
  // the next SetUp would record this directory as its own home.
  void TearDown() override {
    ArManager::Kill();
    std::filesystem::current_path(home);
    ArTest::TearDown();
  }
  ArManager& manager() { return *ArManager::GetInstance(); }
  ArFaceDetector& worker() { return *manager().FaceDetector(); }
  void track(const cv::Mat& frame, ArCameraParam& camera) {
    // Read before the hand-over: a pass that finishes quickly would otherwise already be in the
    // count, and the wait would be for one that does not come.
    const uint64_t before = worker().Passes();
    cv::Mat copy = frame.clone();
    manager().UpdateMarkers(copy, &camera, false, false);
    ASSERT_TRUE(worker().WaitForPasses(before + 1, std::chrono::seconds(60))) << "no face pass";
  }

  // SetUp reads this, so a derived fixture has to set it before calling FaceTest::SetUp.
  bool withCascade = true;
  std::filesystem::path home;
};

class FaceWithoutCascadeTest : public FaceTest {
 protected:
  void SetUp() override {
    withCascade = false;
    FaceTest::SetUp();
  }
};

cv::Mat grey(const cv::Mat& bgr) {
  cv::Mat g;
  cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
  return g;
}

// Two copies of the astronaut at 320 x 320 side by side in 640 x 480.
cv::Mat twoCopies() {
  cv::Mat frame(480, 640, CV_8UC3, cv::Scalar::all(128)), small;
  cv::resize(astronaut(), small, cv::Size(320, 320), 0, 0, cv::INTER_AREA);
  small.copyTo(frame(cv::Rect(0, 80, 320, 320)));
  small.copyTo(frame(cv::Rect(320, 80, 320, 320)));
  return frame;
}

// facedetect's faces (x y w h a line) in the file.
std::vector<cv::Rect> facedetect(const std::string& file) {
  std::vector<cv::Rect> faces;
  FILE* p = popen(("facedetect '" + file + "' 2>/dev/null").c_str(), "r");
  // An empty list stands for a failed start as well as for no faces; the caller's check for
  // exactly two reports both.
  if (!p) return faces;
  int x, y, w, h;
  while (std::fscanf(p, "%d %d %d %d", &x, &y, &w, &h) == 4) faces.emplace_back(x, y, w, h);
  pclose(p);
  return faces;
}

cv::Point2f centre(const cv::Rect& r) { return {r.x + r.width / 2.f, r.y + r.height / 2.f}; }

}  // namespace

TEST_F(FaceTest, FaceBoxKeepsTheMiddleOfTheFace) {
  // The box drops a sixth of the width on the left and a tenth of the height on top, and keeps two
  // thirds by four fifths, rounded down: a width of 100 gives an offset of 16 and 66 pixels.
  const std::vector<std::pair<cv::Rect, cv::Rect>> cases{
      {{100, 50, 90, 120}, {115, 62, 60, 96}}, {{0, 0, 30, 30}, {5, 3, 20, 24}}, {{10, 20, 100, 100}, {26, 30, 66, 80}}};
  for (const auto& [face, box] : cases) EXPECT_EQ(ARfaceBox(face), box) << face;
}

TEST_F(FaceTest, SetImageTrainsOnTheFaceBoxAndAppendsItsCorners) {
  ArFaceMarker marker(1025, 0.2f);
  EXPECT_FALSE(marker.IsInitialized());
  const cv::Mat g = grey(portrait());
  marker.SetImage(g, {cv::Rect(100, 50, 90, 120)});
  EXPECT_TRUE(marker.IsInitialized());
  EXPECT_EQ(marker.MarkerImage().size(), cv::Size(120, 192));
  // A fresh marker holds eight corners: four zeros, then the box clockwise from its top left, with
  // 115 + 60 = 175 and 62 + 96 = 158.
  const std::vector<cv::Point2f> want{{0, 0},   {0, 0},   {0, 0},    {0, 0},
                                      {115, 62}, {175, 62}, {175, 158}, {115, 158}};
  EXPECT_EQ(marker.GetCorners(), want);
  EXPECT_FALSE(marker.IsVisible());
}

TEST_F(FaceTest, TwoFreeMarkersTakeOneFaceEachAndOneFreeMarkerTheFirst) {
  const cv::Mat frame = twoCopies();
  const std::string file = path("two.png");
  ASSERT_TRUE(cv::imwrite(file, frame));
  std::vector<cv::Rect> oracle = facedetect(file);
  ASSERT_EQ(oracle.size(), 2u) << "facedetect found " << oracle.size() << " faces";
  manager().AddFaceMarker(0.2f);
  const ArIntrinsics camera = pictureCamera({640, 480}).GetCameraParameter();
  for (int free : {2, 1}) {
    SCOPED_TRACE(testing::Message() << free << " free markers");
    std::vector<std::unique_ptr<ArFaceMarker>> owned;
    std::vector<ArMarker*> markers;
    for (int i = 0; i < free; i++) {
      owned.push_back(std::make_unique<ArFaceMarker>(1100 + i, 0.2f));
      markers.push_back(owned.back().get());
    }
    // Both faces are returned even when one marker is free; the number of markers limits the
    // assignment, which follows the order of the returned list.
    const std::vector<cv::Rect> faces = worker().DetectFaces(grey(frame), markers, camera, false);
    ASSERT_EQ(faces.size(), 2u);
    for (const cv::Rect& f : faces) {
      double nearest = 1e9;
      for (const cv::Rect& o : oracle) nearest = std::min(nearest, double(cv::norm(centre(f) - centre(o))));
      EXPECT_LT(nearest, 10.0) << f;
    }
    for (int i = 0; i < free; i++) {
      ASSERT_TRUE(owned[i]->IsInitialized());
      EXPECT_EQ(owned[i]->FaceBox(), ARfaceBox(faces[i]));
    }
  }
}

TEST_F(FaceTest, AFaceThatAMarkerFollowsIsNotGivenAway) {
  const cv::Mat g = grey(twoCopies());
  manager().AddFaceMarker(0.2f);
  const ArIntrinsics camera = pictureCamera({640, 480}).GetCameraParameter();
  std::vector<cv::Rect> faces;
  {
    // A throwaway free marker for learning where the faces are; it is gone before the cases run.
    ArFaceMarker probe(1100, 0.2f);
    faces = worker().DetectFaces(g, {&probe}, camera, false);
  }
  ASSERT_FALSE(faces.empty());
  const cv::Rect f = faces[0];
  const float x0 = float(f.x), y0 = float(f.y);
  struct Case {
    const char* what;
    std::vector<cv::Point2f> corners;  // empty: the eight of a fresh SetImage
    bool claimed;
  };
  // The second case sits 21 pixels off the face's corner, one beyond the margin of 20, and its
  // corner box ends before the face begins, so neither rule claims the face.
  const std::vector<Case> cases{
      {"a corner in the face grown by 20", {{x0 - 15, y0 - 15}, {600, 5}, {630, 470}, {5, 470}}, true},
      {"a corner just outside it", {{x0 - 21, y0 - 21}, {x0 - 300, y0 - 21}, {x0 - 300, y0 - 300}, {x0 - 21, y0 - 300}},
       false},
      {"a face corner in the marker's corner box",
       {{x0 - 100, y0 - 100}, {x0 - 100, 0}, {x0 + 10, y0 + 10}, {0, y0 - 100}},
       true},
      {"eight corners", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArFaceMarker follower(1101, 0.2f), free(1102, 0.2f);
    // Far from every face: initialised, with its corners then replaced.
    follower.SetImage(g, {cv::Rect(280, 0, 60, 60)});
    ASSERT_TRUE(follower.IsInitialized());
    // Without this call the corners stay the eight from SetImage, four zeros and the box from
    // (290, 6) to (330, 54); a list of that length claims nothing.
    if (!c.corners.empty()) follower.SetCoords(c.corners);
    std::vector<ArMarker*> markers{&follower, &free};
    // Only this face: the detector answers the others too, so it is found
    // in the same frame with the other copy blanked out.
    cv::Mat one = g.clone();
    // Each copy fills one half of the frame, so a face with x below 320 keeps the left half and
    // loses the right.
    one(cv::Rect(f.x < 320 ? 320 : 0, 0, 320, 480)).setTo(128);
    worker().DetectFaces(one, markers, camera, false);
    EXPECT_EQ(free.IsInitialized(), !c.claimed);
  }
}

TEST_F(FaceTest, AFaceIsFollowedAndItsMarkerMovesWithIt) {
  ArFaceMarker* m = manager().AddFaceMarker(0.2f);
  ArCameraParam camera = pictureCamera({640, 480});
  const cv::Mat frame = portrait();
  for (int i = 0; i < 3; i++) track(frame, camera);
  ASSERT_TRUE(m->IsInitialized());
  ASSERT_TRUE(m->IsVisible());
  const cv::Rect box = m->FaceBox();
  const Vector3 pixel = m->GetPixelPosition();
  EXPECT_NEAR(pixel.x, box.x + box.width / 2.0, 3.0);
  EXPECT_NEAR(pixel.y, box.y + box.height / 2.0, 3.0);
  EXPECT_LT(m->GetPosition().z, 0);
  // At rest after a shift, the marker has moved by as much.
  const cv::Mat shifted = portrait({20, 10});
  for (int i = 0; i < 4; i++) track(shifted, camera);
  ASSERT_TRUE(m->IsVisible());
  EXPECT_NEAR(m->GetPixelPosition().x - pixel.x, 20, 3.0);
  EXPECT_NEAR(m->GetPixelPosition().y - pixel.y, 10, 3.0);
  // With nothing to follow, the marker is not just hidden but uninitialised, which makes it free
  // again; the passes after this show it taking the face anew.
  track(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(128)), camera);
  EXPECT_FALSE(m->IsVisible());
  EXPECT_FALSE(m->IsInitialized());
  for (int i = 0; i < 3; i++) track(frame, camera);
  EXPECT_TRUE(m->IsVisible());
}

TEST_F(FaceWithoutCascadeTest, MarkersStayFreeAndInvisibleWithoutALine) {
  ArFaceMarker* m = manager().AddFaceMarker(0.2f);
  EXPECT_FALSE(worker().HasCascade());
  ArCameraParam camera = pictureCamera({640, 480});
  // track waits for a finished pass, so the worker goes on counting passes without a cascade and
  // merely finds nothing.
  for (int i = 0; i < 3; i++) track(portrait(), camera);
  EXPECT_FALSE(m->IsInitialized());
  EXPECT_FALSE(m->IsVisible());
  EXPECT_TRUE(lines.empty());
}
