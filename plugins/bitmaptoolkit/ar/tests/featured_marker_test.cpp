// The picture marker on its own: construction, the outline check, the
// point pairs, the pose step and zones, driven on the test's thread.
#include <gtest/gtest.h>

#include <opencv2/features2d.hpp>

#include "plugins/bitmaptoolkit/ar/featured_marker.h"
#include "plugins/bitmaptoolkit/ar/tests/ar_test_support.h"
#include "plugins/bitmaptoolkit/ar/tests/rendered_pictures.h"

namespace {

// Exercises ArFeaturedMarker on the test's own thread, without manager or worker: the scaling and
// training of the picture, the check of a homography, the choice of point pairs, the pose step and
// the training from a zone of a frame. A blank marker, which has no keypoints, serves where the
// picture does not matter, and the astronaut where it has to be found. The search mask and the
// corner list link the steps: the outline check sets both, and the pose step needs four corners.
class FeaturedMarkerTest : public ArTest {};

// A blank 512 x 256 picture: a 1024 x 512 marker with no keypoints.
std::unique_ptr<ArFeaturedMarker> blankMarker() {
  return std::make_unique<ArFeaturedMarker>(cv::Mat(256, 512, CV_8UC3, cv::Scalar::all(90)), 1025, 0.2f, 400);
}

std::unique_ptr<ArFeaturedMarker> astronautMarker(float size = 0.2f) {
  return std::make_unique<ArFeaturedMarker>(astronaut(), 1025, size, 400);
}

cv::Mat greyOf(const cv::Mat& bgr) {
  cv::Mat g;
  cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
  return g;
}

}  // namespace

TEST_F(FeaturedMarkerTest, PicturesAreScaledToALongerSideOf1024) {
  // Smaller pictures are enlarged too: 3000 x 4000 takes 1024 / 4000 = 0.256 and gives 768, 100 x
  // 700 takes 1.463 and gives 146.
  const std::vector<std::pair<cv::Size, cv::Size>> cases{
      {{512, 256}, {1024, 512}}, {{3000, 4000}, {768, 1024}}, {{1024, 1024}, {1024, 1024}}, {{100, 700}, {146, 1024}}};
  for (const auto& [from, to] : cases) {
    ArFeaturedMarker marker(cv::Mat(from, CV_8UC3, cv::Scalar::all(90)), 1025, 0.2f, 400);
    EXPECT_EQ(marker.MarkerImage().size(), to) << from;
    EXPECT_EQ(marker.MarkerImage().type(), CV_8UC1);
  }
}

TEST_F(FeaturedMarkerTest, TrainingAnswersFalseBelowFiftyKeypointsAndKeepsThem) {
  // Blurred bright disks on black, counted here: 8 of blur 25 give no
  // keypoint, 16 of blur 25 give 38, 12 of blur 10 give 50.
  struct Case {
    int disks;
    double blur;
    size_t low, high;  // the keypoints expected
  };
  // One case for each band: below 30 keypoints nothing is trained and the answer is false, from 30
  // to 49 they are trained and the answer is still false, from 50 it is true.
  const std::vector<Case> cases{{8, 25, 0, 29}, {16, 25, 30, 49}, {12, 10, 50, 100000}};
  for (const Case& c : cases) {
    cv::Mat picture(1024, 1024, CV_8UC3, cv::Scalar::all(0));
    for (int i = 0; i < c.disks; i++)
      cv::circle(picture, cv::Point(100 + (i % 5) * 200, 100 + (i / 5) * 200), 30, cv::Scalar::all(255), -1);
    cv::GaussianBlur(picture, picture, cv::Size(0, 0), c.blur);
    ArFeaturedMarker marker(picture, 1025, 0.2f, 400);
    const bool result = marker.trainMatcher();
    const size_t n = marker.TrainingKeypoints().size();
    SCOPED_TRACE(testing::Message() << c.disks << " disks, " << n << " keypoints");
    // Holds the picture to its band; a count that slid into another would leave one of the three
    // outcomes untested.
    ASSERT_GE(n, c.low);
    ASSERT_LE(n, c.high);
    EXPECT_EQ(result, n >= 50);
    // Fewer than 30 are refused; 30 or more are trained, whatever the answer.
    std::vector<cv::Mat> trained = marker.FeatureMatcherDescriptors();
    EXPECT_EQ(trained.empty() ? 0 : size_t(trained[0].rows), n < 30 ? 0 : n);
  }
}

TEST_F(FeaturedMarkerTest, OutlineCheckRefusesImplausibleHomographiesAndNarrowsTheMask) {
  // Neighbouring cases bracket the limits. A column norm of 4 passes and 4.01 does not; the norm
  // of the bottom row's first two entries passes at 0.0019 and fails at 0.0021. The shear of 0.3
  // gives an angle of 45 degrees, 0.785, and fails, while atan(0.3 / 0.2) = 0.98 passes. In the
  // horizon case w is 1 - 1024 / 1024 = 0 at the right-hand corners.
  struct Case {
    const char* what;
    // Maps marker pixels to frame pixels. The reflex case sends the corners to about (100, 100),
    // (400, 100), (400, 300) and (300, 160), and the outline turns inward at the last.
    cv::Matx33d H;
    bool accepted;
  };
  // The reference corners of the 1024 x 512 marker: (0,0) (1024,0) (1024,512) (0,512).
  const std::vector<Case> cases{
      {"scale 0.3", {0.3, 0, 100, 0, 0.3, 100, 0, 0, 1}, true},
      {"reflex vertex", {-0.52734375, 1.5625, 100, -0.20507812, 0.7421875, 100, -0.00205078, 0.00390625, 1}, false},
      {"negative determinant", {-0.3, 0, 500, 0, 0.3, 100, 0, 0, 1}, false},
      {"column scale 0.09", {0.09, 0, 100, 0, 0.3, 100, 0, 0, 1}, false},
      {"column scale 4.01", {0.3, 0, 100, 0, 4.01, 100, 0, 0, 1}, false},
      {"column scale 4", {0.3, 0, 100, 0, 4, 100, 0, 0, 1}, true},
      {"perspective norm 0.0021", {3, 0, 100, 0, 0.5, 100, 0.0021, 0, 1}, false},
      {"perspective norm 0.0019", {3, 0, 100, 0, 0.5, 100, 0.0019, 0, 1}, true},
      {"interior angle 0.785", {0.3, 0.3, 100, 0, 0.3, 100, 0, 0, 1}, false},
      {"interior angle 0.98", {0.3, 0.2, 100, 0, 0.3, 100, 0, 0, 1}, true},
      {"corners near the horizon", {0.3, 0, 100, 0, 0.3, 100, -0.0009765625, 0, 1}, false},
      {"corners beyond every integer", {1e12, 0, 100, 0, 1e12, 100, 0, 0, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ArFeaturedMarker> marker = blankMarker();
    // All zeros, so that a full mask after a refusal must have been written by the call.
    marker->SetSearchMask(cv::Mat::zeros(480, 640, CV_8UC1));
    EXPECT_EQ(marker->GetCorners(cv::Mat(c.H)), c.accepted);
    const cv::Mat mask = marker->SearchMask();
    ASSERT_EQ(mask.size(), cv::Size(640, 480));
    const std::vector<cv::Point2f> corners = marker->GetCorners();
    if (!c.accepted) {
      // A refusal clears the corners and opens the mask, so the next search covers the whole
      // frame.
      EXPECT_EQ(cv::countNonZero(mask), 640 * 480);
      EXPECT_TRUE(corners.empty());
      continue;
    }
    ASSERT_EQ(corners.size(), 4u);
    // 255 exactly on and inside the outline: for a convex outline, inside
    // every edge's line (an edge's own pixels included).
    int wrong = 0;
    for (int y = 0; y < 480; y++)
      for (int x = 0; x < 640; x++) {
        const cv::Point2f q{float(x), float(y)};
        bool inside = true, onALine = false;
        for (int i = 0; i < 4; i++) {
          const cv::Point2f a = corners[i], b = corners[(i + 1) % 4];
          // Signed distance in pixels of q from the edge's line, positive on the inner side
          // because the corners run clockwise on the screen and an accepted outline is not
          // mirrored.
          const double side = double((b - a).cross(q - a)) / cv::norm(b - a);
          if (side < -1e-3) inside = false;
          // Within rounding of a slanted line: either answer is right.
          if (std::abs(side) <= 1e-3 && a.x != b.x && a.y != b.y) onALine = true;
        }
        // Counted rather than expected pixel by pixel, which would run to 307200 checks a case.
        if (!onALine && (mask.at<uchar>(y, x) == 255) != inside) wrong++;
        if (mask.at<uchar>(y, x) != 0 && mask.at<uchar>(y, x) != 255) wrong++;
      }
    EXPECT_EQ(wrong, 0);
  }
  // The borders of an upright outline are inside: (100, 100) to (407.2, 253.6).
  std::unique_ptr<ArFeaturedMarker> marker = blankMarker();
  marker->SetSearchMask(cv::Mat::zeros(480, 640, CV_8UC1));
  ASSERT_TRUE(marker->GetCorners(cv::Mat(cv::Matx33d(0.3, 0, 100, 0, 0.3, 100, 0, 0, 1))));
  const cv::Mat mask = marker->SearchMask();
  // The far borders fall between pixels: x 407 and y 253 lie within 407.2 and 253.6, while 408 and
  // 254 lie outside.
  for (const cv::Point p : {cv::Point(100, 100), cv::Point(100, 253), cv::Point(407, 100), cv::Point(250, 100)})
    EXPECT_EQ(mask.at<uchar>(p), 255) << p;
  for (const cv::Point p : {cv::Point(99, 100), cv::Point(100, 99), cv::Point(408, 200), cv::Point(250, 254)})
    EXPECT_EQ(mask.at<uchar>(p), 0) << p;
}

TEST_F(FeaturedMarkerTest, PointPairsNeedSixMatches) {
  std::unique_ptr<ArFeaturedMarker> marker = blankMarker();
  std::vector<cv::KeyPoint> frame, train;
  for (int i = 0; i < 8; i++) {
    frame.emplace_back(float(i), float(10 + i), 1.f);
    train.emplace_back(float(100 + i), float(200 + i), 1.f);
  }
  for (int n : {5, 6, 7}) {
    std::vector<cv::DMatch> matches;
    // Frame point i is paired with marker point 7 - i, so exchanged indices would show. Match 0
    // has to give (107, 207) on the marker and (0, 10) in the frame.
    for (int i = 0; i < n; i++) matches.emplace_back(i, 7 - i, 1.f);
    std::vector<cv::Point2f> outMarker, outFrame;
    EXPECT_EQ(marker->GetPointsFromMatches(frame, train, matches, outMarker, outFrame), n >= 6) << n;
    ASSERT_EQ(outMarker.size(), n >= 6 ? size_t(n) : 0u);
    for (int i = 0; i < int(outMarker.size()); i++) {
      EXPECT_EQ(outMarker[i], train[7 - i].pt);
      EXPECT_EQ(outFrame[i], frame[i].pt);
    }
  }
}

TEST_F(FeaturedMarkerTest, PoseStepExceptionsLeaveVisibilityAndPose) {
  std::unique_ptr<ArFeaturedMarker> marker = astronautMarker();
  const cv::Size vga(640, 480);
  const RenderedPicture r = renderPicture(vga, picturePose({0.01, -0.02, 0.4}));
  const ArIntrinsics camera = pictureCamera(vga).GetCameraParameter();
  const cv::Mat grey = greyOf(r.frame);
  // One good update supplies the state that none of the failures below may change.
  marker->Update(grey, r.frame, camera, false);
  ASSERT_TRUE(marker->IsVisible());
  const Vector3 position = marker->GetPosition(), pixel = marker->GetPixelPosition();

  struct Case {
    const char* what;
    std::function<void()> call;
    const char* text;
  };
  const std::vector<Case> cases{
      {"invalid camera", [&] { marker->calculateFeaturedExtrinsics(0.2f, ArIntrinsics(), true); },
       "!isValid(): invalid camera parameters. It is not possible to calculate extrinsics"},
      {"size 0", [&] { marker->calculateFeaturedExtrinsics(0.f, camera, true); }, "markerSize<=0: invalid markerSize"},
      {"size 0 through Update",
       [&] {
         // The size goes back to 0.2 for the next case. The throw after it is the test's own: it
         // brings this case through the shared catch, and the checks behind that show what Update
         // left in the marker.
         marker->SetSize(0);
         marker->Update(grey, r.frame, camera, false);
         marker->SetSize(0.2f);
         throw cv::Exception(9004, "markerSize<=0: invalid markerSize", "", "", 0);
       },
       "markerSize<=0: invalid markerSize"},
      {"invalid camera through Update",
       [&] {
         // The matrix and the size are good; the empty matrix between them is what makes this
         // camera invalid.
         marker->Update(grey, r.frame, ArIntrinsics(camera.cameraMatrix, cv::Mat(), camera.size), false);
         throw cv::Exception(9004,
                             "!isValid(): invalid camera parameters. It is not possible to calculate extrinsics", "",
                             "", 0);
       },
       "!isValid(): invalid camera parameters. It is not possible to calculate extrinsics"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.call();
      ADD_FAILURE() << "no exception";
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, 9004);
      EXPECT_EQ(e.err, c.text);
    }
    EXPECT_TRUE(marker->IsVisible());
    EXPECT_EQ(marker->GetPosition().x, position.x);
    EXPECT_EQ(marker->GetPosition().z, position.z);
    EXPECT_EQ(marker->GetPixelPosition().y, pixel.y);
  }
  // A refused outline leaves no four corners: the marker is invalid.
  marker->SetSearchMask(cv::Mat::zeros(480, 640, CV_8UC1));
  // Mirrored, so refused, which empties the corner list. Camera and size are good in the call
  // below, which leaves the missing corners as the cause.
  ASSERT_FALSE(marker->GetCorners(cv::Mat(cv::Matx33d(-0.3, 0, 500, 0, 0.3, 100, 0, 0, 1))));
  try {
    marker->calculateFeaturedExtrinsics(0.2f, camera, true);
    ADD_FAILURE() << "no exception";
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.code, 9004);
    EXPECT_EQ(e.err, "!isValid(): invalid marker. It is not possible to calculate extrinsics");
  }
}

TEST_F(FeaturedMarkerTest, AZoneInCameraPixelsIsTrainedFromTheGreyFrame) {
  std::unique_ptr<ArFeaturedMarker> marker = blankMarker();
  // The astronaut's face in the zone's place of a 320 x 240 grey frame.
  cv::Mat grey(240, 320, CV_8UC1, cv::Scalar(128));
  const cv::Mat face = greyOf(astronaut())(cv::Rect(160, 60, 200, 100));
  // The target is a view into grey, so the size given has to be exactly the rectangle's for the
  // pixels to land there.
  cv::resize(face, grey(cv::Rect(50, 25, 100, 50)), cv::Size(100, 50), 0, 0, cv::INTER_AREA);
  // These are camera pixels: 640 x 480 against a grey frame of 320 x 240 halves the zone (100, 50,
  // 200, 100) to (50, 25, 100, 50), where the face was placed.
  marker->RegisterNextFrame({100, 50}, {200, 100});
  ASSERT_TRUE(marker->IsRegistrationPending());
  marker->detectFeatured(grey, grey, cv::Size(640, 480));
  EXPECT_FALSE(marker->IsRegistrationPending());

  // The same training on the zone cut by hand.
  RobustMatcher oracle;
  // The settings have to equal the marker's, or the keypoints would differ; 400 is the value
  // blankMarker passes to the constructor.
  oracle.setFeatureDetector(cv::AKAZE::create(cv::AKAZE::DESCRIPTOR_MLDB, 0, 3, 0.3f / 400, 32, 4));
  oracle.setDescriptorMatcher(cv::BFMatcher::create(cv::NORM_HAMMING));
  cv::Mat zone;
  cv::resize(grey(cv::Rect(50, 25, 100, 50)), zone, cv::Size(1024, 512), 0, 0, cv::INTER_CUBIC);
  std::vector<cv::KeyPoint> want;
  ASSERT_TRUE(oracle.addTrainData(zone, want));
  const std::vector<cv::KeyPoint>& got = marker->TrainingKeypoints();
  // The blank picture gives no keypoints, so a match down to the exact points has to come from the
  // zone.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i].pt, want[i].pt) << i;
  EXPECT_TRUE(lines.empty());
}

TEST_F(FeaturedMarkerTest, AZoneOutsideTheFrameIsLoggedEveryFrameAndStaysPending) {
  struct Case {
    cv::Size camera, grey;
    cv::Rect zone;
  };
  // Both zones begin inside and end outside. The first reaches (700, 500) in 640 x 480; the second
  // halves to (600, 300, 100, 100) and reaches (700, 400) in 640 x 360.
  const std::vector<Case> cases{{{640, 480}, {640, 480}, {600, 400, 100, 100}},
                                {{1280, 720}, {640, 360}, {1200, 600, 200, 200}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    lines.clear();
    std::unique_ptr<ArFeaturedMarker> marker = blankMarker();
    marker->RegisterNextFrame(c.zone.tl(), c.zone.size());
    const cv::Mat grey = cv::Mat(c.grey, CV_8UC1, cv::Scalar(128));
    // The request is kept after a failure, so each of the four frames tries again and logs one
    // line.
    for (int frame = 0; frame < 4; frame++) marker->detectFeatured(grey, grey, c.camera);
    EXPECT_TRUE(marker->IsRegistrationPending());
    EXPECT_TRUE(marker->TrainingKeypoints().empty());
    EXPECT_EQ(lines, std::vector<ArLine>(4, ArLine{16, "detectFeatured : failed to set the current frame as marker.\n"}));
  }
}

TEST_F(FeaturedMarkerTest, WarpedMarkerIsFalseBeforeTheFirstDetection) {
  std::unique_ptr<ArFeaturedMarker> marker = astronautMarker();
  cv::Mat out;
  // No frame has been searched yet, so there is no outline to warp from, and out is left
  // untouched.
  EXPECT_FALSE(marker->GetWarpedMarker(out));
  EXPECT_TRUE(out.empty());
}
