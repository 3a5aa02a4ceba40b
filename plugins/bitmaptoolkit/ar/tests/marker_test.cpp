// The fiducial marker against known poses: the corners of a 0.1 marker are
// projected from a chosen pose through K = (500, 500, 320, 240) with
// OpenCV's projectPoints, and Update must give that pose back in the
// toolkit's axes. Drawing is compared pixel for pixel with the primitives
// drawn here, and the printable image with the dictionary's own bits and
// OpenCV's detector.
#include "plugins/bitmaptoolkit/ar/marker.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <opencv2/aruco.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "plugins/bitmaptoolkit/ar/tests/ar_test_support.h"
#include "plugins/bitmaptoolkit/ar/tests/pose_oracle.h"

namespace {

// The expected pixel position: the mean of the four corners in x and y, and the mean side length
// in z. The modulo closes the outline from the last corner back to the first.
cv::Vec3d pixelOf(const std::vector<cv::Point2f>& c) {
  double sides = 0;
  for (int i = 0; i < 4; i++) sides += cv::norm(cv::Point2d(c[(i + 1) % 4]) - cv::Point2d(c[i]));
  return {(c[0].x + c[1].x + c[2].x + c[3].x) / 4.0, (c[0].y + c[1].y + c[2].y + c[3].y) / 4.0, sides / 4};
}

// A marker whose corner list and whole pose a test can reach, as the
// derived markers do.
class OpenMarker : public ArMarker {
 public:
  using ArMarker::ArMarker;
  // SetCoords ignores fewer than four points and cuts longer lists to four, so a list of another
  // length can only be set here. It takes the pose lock, as each access to these fields must.
  void setCornerList(const std::vector<cv::Point2f>& c) {
    std::lock_guard<std::mutex> hold(poseLock_);
    corners_ = c;
  }
  struct Snapshot {
    Vector3 position, pixel;
    BtQuaternion orientation;
    bool visible;
    std::vector<cv::Point2f> corners;
  };
  // Copies the whole pose under a single hold of the lock. Calling the public getters one after
  // another could combine values from two different updates.
  Snapshot snapshot() {
    std::lock_guard<std::mutex> hold(poseLock_);
    return {position_, pixelPosition_, orientation_, visible_, corners_};
  }
};

class MarkerTest : public ArTest {};

TEST_F(MarkerTest, ANewMarkerIsInvisibleAtTheOrigin) {
  ArMarker m(12, kSide, ArMarker::MARKER_TYPE_FIDUCIAL);
  EXPECT_EQ(m.GetID(), 12u);
  EXPECT_EQ(m.GetType(), ArMarker::MARKER_TYPE_FIDUCIAL);
  EXPECT_EQ(m.GetSize(), kSide);
  EXPECT_FALSE(m.IsVisible());
  expectNear(m.GetPosition(), {0, 0, 0}, 0);
  expectNear(m.GetPixelPosition(), {0, 0, 0}, 0);
  const BtQuaternion q = m.GetOrientation();
  EXPECT_EQ(q.x, 0);
  EXPECT_EQ(q.y, 0);
  EXPECT_EQ(q.z, 0);
  EXPECT_EQ(q.w, 1);
  // The list holds four zero points from the start and is not empty, so code that indexes corners
  // 0 to 3 works on a marker that was never tracked.
  EXPECT_EQ(m.GetCorners(), std::vector<cv::Point2f>(4, cv::Point2f(0, 0)));
}

// Each pose is projected to corners and must come back from Update, plain and mirrored. The set
// covers tilts, turns in the marker's plane, an off-centre position and a greater distance.
TEST_F(MarkerTest, UpdateGivesTheKnownPoseBack) {
  struct Case {
    const char* name;
    Pose p;
  } cases[] = {
      {"frontal at 0.5", pose({0, 0, 0.5})},
      {"off-centre", pose({0.1, -0.05, 0.6})},
      {"tilted 30 about x", pose({0, 0, 0.5}, {1, 0, 0}, 30)},
      {"tilted 60 about x", pose({0, 0, 0.5}, {1, 0, 0}, 60)},
      {"tilted 45 about y", pose({0, 0, 0.5}, {0, 1, 0}, 45)},
      {"turned 90 in its plane", pose({0, 0, 0.5}, {1, 0, 0}, 0, 90)},
      {"turned 37 and tilted 25", pose({0.02, 0.03, 0.5}, {1, 0, 0}, 25, 37)},
      {"1.2 away at 20", pose({0.1, 0.05, 1.2}, {1, 1, 0}, 20)},
  };
  const ArCameraParam cam = camera();
  for (const Case& c : cases) {
    for (bool mirror : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (mirror ? ", mirrored" : ""));
      ArMarker m(7, kSide, ArMarker::MARKER_TYPE_FIDUCIAL);
      const ArMarkerDetection d = detectionAt(c.p);
      m.Update(cam, d, mirror);
      EXPECT_TRUE(m.IsVisible());
      // The toolkit's z axis points the other way, and mirroring negates x. The off-centre pose
      // (0.1, -0.05, 0.6) is reported as (0.1, -0.05, -0.6), and mirrored as (-0.1, -0.05, -0.6).
      expectNear(m.GetPosition(), {mirror ? -c.p.t[0] : c.p.t[0], c.p.t[1], -c.p.t[2]}, 1e-4);
      // A quaternion and its negative are the same rotation, so the comparison accepts either
      // sign.
      expectSameUpToSign(of(m.GetOrientation()), expectedOrientation(c.p.R, mirror), 1e-4);
      // The corners stay in the pixels of the frame that was analysed: mirroring changes the pose
      // but not the corners or the pixel position.
      EXPECT_EQ(m.GetCorners(), d.corners);
      expectNear(m.GetPixelPosition(), pixelOf(d.corners), 1e-3);
    }
  }
}

TEST_F(MarkerTest, TheToolkitAxesOfAFrontalMarker) {
  const ArCameraParam cam = camera();
  ArMarker m(7, kSide, ArMarker::MARKER_TYPE_FIDUCIAL);
  m.Update(cam, detectionAt(pose({0, 0, 0.5})), false);
  expectNear(m.GetPosition(), {0, 0, -0.5}, 1e-4);
  // 0.70711 is the sine and cosine of 45 degrees, so a frontal marker is reported with a quarter
  // turn about x.
  expectSameUpToSign(of(m.GetOrientation()), {0.70711, 0, 0, 0.70711}, 1e-4);

  // Mirroring negates x and gives (-x, y, z, -w).
  const Pose offCentre = pose({0.1, -0.05, 0.6}, {1, 1, 0}, 20, 37);
  ArMarker plain(7, kSide, ArMarker::MARKER_TYPE_FIDUCIAL), mirrored(7, kSide, ArMarker::MARKER_TYPE_FIDUCIAL);
  plain.Update(cam, detectionAt(offCentre), false);
  mirrored.Update(cam, detectionAt(offCentre), true);
  const Vector3 a = plain.GetPosition(), b = mirrored.GetPosition();
  // A guard for the next check: near x = 0 the negation would pass whether or not it was applied.
  EXPECT_GT(a.x, 0.05f);
  EXPECT_FLOAT_EQ(b.x, -a.x);
  EXPECT_FLOAT_EQ(b.y, a.y);
  EXPECT_FLOAT_EQ(b.z, a.z);
  const Q qa = of(plain.GetOrientation());
  expectSameUpToSign(of(mirrored.GetOrientation()), {-qa.x, qa.y, qa.z, -qa.w}, 1e-6);
}

// The three markers see the same corners. The second has a camera offset, and the third claims to
// be twice as large as the marker the corners were projected from.
TEST_F(MarkerTest, TheCameraOffsetAndTheSizeMoveTheReportedPosition) {
  const Pose p = pose({0.1, -0.05, 0.6}, {1, 0, 0}, 30);
  ArCameraParam shifted = camera();
  shifted.SetCameraOffset({0, 0.2f, 0});
  ArMarker plain(7, kSide, ArMarker::MARKER_TYPE_FIDUCIAL), offset(7, kSide, ArMarker::MARKER_TYPE_FIDUCIAL),
      large(7, kSide, ArMarker::MARKER_TYPE_FIDUCIAL);
  plain.Update(camera(), detectionAt(p), false);
  offset.Update(shifted, detectionAt(p), false);
  large.SetSize(0.2f);
  EXPECT_EQ(large.GetSize(), 0.2f);
  large.Update(camera(), detectionAt(p), false);
  const Vector3 a = plain.GetPosition(), b = offset.GetPosition(), c = large.GetPosition();
  // The offset is added to the finished position: y goes from about -0.05 to 0.15, and x and z
  // stay.
  expectNear(b, {a.x, a.y + 0.2, a.z}, 1e-6);
  // The same pixels from a marker of twice the side mean twice the distance: (0.1, -0.05, -0.6)
  // becomes (0.2, -0.1, -1.2), with the orientation unchanged.
  expectNear(c, {2.0 * a.x, 2.0 * a.y, 2.0 * a.z}, 1e-5);
  expectSameUpToSign(of(large.GetOrientation()), of(plain.GetOrientation()), 1e-5);
}

// Update either succeeds as a whole or changes nothing. Each bad input is tried on a new marker
// and on one that already has a pose. NaN has its own case because every ordering comparison with
// it is false, so a test for size <= 0 alone would let it through.
TEST_F(MarkerTest, APoseThatCannotBeComputedLeavesTheMarkerAsItWas) {
  const ArCameraParam cam = camera();
  const ArMarkerDetection first = detectionAt(pose({0.1, -0.05, 0.6}));
  const ArMarkerDetection second = detectionAt(pose({0, 0, 0.5}, {0, 1, 0}, 45));
  ArMarkerDetection three = second;
  three.corners.pop_back();
  const ArCameraParam noIntrinsics = ArCameraParam(-1, -1, 0.1f, 100, Vector2(500, 500), Vector2(320, 240));
  struct Case {
    const char* name;
    float size;
    // The camera and the detection are held by reference, so the objects named in the table have
    // to be declared before it and outlive it.
    const ArCameraParam& camera;
    const ArMarkerDetection& detection;
  } cases[] = {
      {"size 0", 0, cam, second},
      {"size -1", -1, cam, second},
      {"size NaN", std::numeric_limits<float>::quiet_NaN(), cam, second},
      {"size infinite", std::numeric_limits<float>::infinity(), cam, second},
      {"three corners", kSide, cam, three},
      {"intrinsics of -1 x -1", kSide, noIntrinsics, second},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // On a new marker: it stays new.
    ArMarker fresh(7, c.size, ArMarker::MARKER_TYPE_FIDUCIAL);
    fresh.Update(c.camera, c.detection, false);
    EXPECT_FALSE(fresh.IsVisible());
    expectNear(fresh.GetPosition(), {0, 0, 0}, 0);
    EXPECT_EQ(fresh.GetCorners(), std::vector<cv::Point2f>(4, cv::Point2f(0, 0)));
    // On a tracked one: it keeps the last pose, corners and visibility.
    OpenMarker m(7, kSide, ArMarker::MARKER_TYPE_FIDUCIAL);
    m.Update(cam, first, false);
    const OpenMarker::Snapshot before = m.snapshot();
    // The bad size is set only after a good update, so there is a pose to lose.
    m.SetSize(c.size);
    m.Update(c.camera, c.detection, false);
    const OpenMarker::Snapshot after = m.snapshot();
    EXPECT_TRUE(after.visible);
    // The tolerance is 0, because a value computed again, even a close one, would mean that the
    // failed update had written to the marker.
    expectNear(after.position, {before.position.x, before.position.y, before.position.z}, 0);
    expectNear(after.pixel, {before.pixel.x, before.pixel.y, before.pixel.z}, 0);
    expectSameUpToSign(of(after.orientation), of(before.orientation), 0);
    EXPECT_EQ(after.corners, first.corners);
  }
}

// The second case is 40 by 30: its centre is (320, 215) and its mean side (40 + 30 + 40 + 30) / 4
// = 35. The third is a square standing on a corner, whose sides are 100 times the square root of
// 2.
TEST_F(MarkerTest, PixelPositionIsTheCentreAndTheMeanSide) {
  const ArCameraParam cam = camera();
  struct Case {
    std::vector<cv::Point2f> corners;
    cv::Vec3d want;
  } cases[] = {
      {{{100, 100}, {200, 100}, {200, 200}, {100, 200}}, {150, 150, 100}},
      {{{300, 200}, {340, 200}, {340, 230}, {300, 230}}, {320, 215, 35}},
      {{{320, 100}, {420, 200}, {320, 300}, {220, 200}}, {320, 200, 100 * std::sqrt(2.0)}},
  };
  for (const Case& c : cases) {
    ArMarker m(7, kSide, ArMarker::MARKER_TYPE_FIDUCIAL);
    m.Update(cam, {7, c.corners}, false);
    ASSERT_TRUE(m.IsVisible());
    expectNear(m.GetPixelPosition(), c.want, 1e-4);
    EXPECT_EQ(m.GetCorners(), c.corners);
  }
}

TEST_F(MarkerTest, AFileOfAnotherSizeGivesThePosesOfTheMatchingFile) {
  // The intrinsics of a file are scaled to the camera's size, each axis by its own ratio. From
  // 1280 x 720 to 640 x 480, fx is 1000 / 2 = 500 and cx 640 / 2 = 320, while fy is 750 * 2 / 3 =
  // 500 and cy 360 * 2 / 3 = 240. These are the values of the matching file.
  const ArCameraParam wide(640, 480, 0.1f, 100, writeCalibration("hd.yml", 1280, 720, 1000, 750, 640, 360));
  const ArCameraParam matching(640, 480, 0.1f, 100, writeCalibration("vga.yml", 640, 480, 500, 500, 320, 240));
  for (const Pose& p :
       {pose({0.1, -0.05, 0.6}), pose({0, 0, 0.5}, {1, 0, 0}, 60), pose({0.1, 0.05, 1.2}, {1, 1, 0}, 20)}) {
    ArMarker a(7, kSide, ArMarker::MARKER_TYPE_FIDUCIAL), b(7, kSide, ArMarker::MARKER_TYPE_FIDUCIAL);
    // The distortion of the files is the same: the detection carries it.
    const ArMarkerDetection d = detectionAt(p);
    a.Update(wide, d, false);
    b.Update(matching, d, false);
    const Vector3 pb = b.GetPosition();
    expectNear(a.GetPosition(), {pb.x, pb.y, pb.z}, 1e-5);
    expectSameUpToSign(of(a.GetOrientation()), of(b.GetOrientation()), 1e-5);
  }
}

TEST_F(MarkerTest, SetCoordsTakesTheFirstFourPoints) {
  ArMarker m(7, kSide, ArMarker::MARKER_TYPE_FIDUCIAL);
  // Three points are too few, so the call changes nothing. Of five points the first four are kept.
  m.SetCoords({{1, 2}, {3, 4}, {5, 6}});
  EXPECT_EQ(m.GetCorners(), std::vector<cv::Point2f>(4, cv::Point2f(0, 0)));
  m.SetCoords({{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}});
  EXPECT_EQ(m.GetCorners(), (std::vector<cv::Point2f>{{1, 2}, {3, 4}, {5, 6}, {7, 8}}));
  m.SetPosition({1, 2, 3});
  m.SetPixelPosition({4, 5, 6});
  m.SetOrientation({0, 0, 1, 0});
  m.SetVisible(true);
  expectNear(m.GetPosition(), {1, 2, 3}, 0);
  expectNear(m.GetPixelPosition(), {4, 5, 6}, 0);
  EXPECT_EQ(m.GetOrientation().z, 1);
  EXPECT_TRUE(m.IsVisible());
}

// The function takes a rotation vector and replaces it in place by the vector of R * X.
// Multiplying on the right turns about the marker's own x axis; X * R would turn about the fixed
// one.
TEST_F(MarkerTest, RotateXAxisIsAQuarterTurnAboutTheRotationsOwnX) {
  // This value stands in the cosine places of X and is almost zero, so X is a quarter turn about x
  // to within rounding.
  const double c = -4.371139e-08;
  const cv::Matx33d X(1, 0, 0, 0, c, -1, 0, 1, c);
  const cv::Vec3f cases[] = {{0, 0, 0},    {0.3f, -0.2f, 0.1f}, {3.0f, 0, 0},
                             {0, 1.5f, 0}, {-0.5f, 2.0f, 1.0f}, {0.01f, 0.02f, -2.5f}};
  for (const cv::Vec3f& v : cases) {
    SCOPED_TRACE(cv::format("(%g, %g, %g)", v[0], v[1], v[2]));
    // The second argument makes the Mat own a copy of the three floats. Without it the in-place
    // change would go to the constant table.
    cv::Mat r = cv::Mat(v, true);
    ArMarker::rotateXAxis(r);
    ASSERT_EQ(r.type(), CV_32F);
    ASSERT_EQ(r.total(), 3u);
    cv::Matx33d R, got;
    cv::Rodrigues(cv::Vec3d(v[0], v[1], v[2]), R);
    cv::Mat rd;
    r.convertTo(rd, CV_64F);
    // The results are compared as matrices because one rotation has more than one vector. Turning
    // (3, 0, 0) by a further 1.5708 gives 4.5708 about x, which is the same rotation as -1.7124
    // about x.
    cv::Rodrigues(rd, got);
    const cv::Matx33d want = R * X;
    EXPECT_LE(cv::norm(got - want, cv::NORM_INF), 1e-5) << got << "\n" << want;
  }
}

// What Draw must produce, from the primitives themselves.
cv::Mat drawnByHand(cv::Size size, const std::vector<cv::Point2f>& c, int id) {
  cv::Mat image(size, CV_8UC3, cv::Scalar(40, 80, 120));
  cv::Point p[4];
  // OpenCV's own conversion of the float corners: the nearest integer,
  // halves to even.
  for (int i = 0; i < 4; i++) p[i] = cv::Point(c[i]);
  for (int i = 0; i < 4; i++) cv::line(image, p[i], p[(i + 1) % 4], cv::Scalar(255, 0, 0), 1, cv::LINE_AA);
  // In OpenCV's blue, green, red order these are red, green and blue, for corners 0, 1 and 2.
  // Corner 3 gets no box, so both the first corner and the direction can be read from the drawing.
  const cv::Scalar colours[3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
  for (int i = 0; i < 3; i++)
    cv::rectangle(image, {p[i].x - 2, p[i].y - 2}, {p[i].x + 2, p[i].y + 2}, colours[i], 1, cv::LINE_AA);
  // The label's place uses corners cut to whole numbers, not the rounded points of the lines. For
  // the second case of the test, x is (120 + 260 + 250 + 110) / 4 = 185, although the outline
  // starts at 121.
  const int x = (int(c[0].x) + int(c[1].x) + int(c[2].x) + int(c[3].x)) / 4;
  const int y = (int(c[0].y) + int(c[1].y) + int(c[2].y) + int(c[3].y)) / 4;
  // The text comes last and lies over the outline and boxes. Any other order would change pixels
  // where they overlap.
  cv::putText(image, "id=" + std::to_string(id), {x, y}, cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(0, 255, 255), 2,
              cv::LINE_8);
  return image;
}

TEST_F(MarkerTest, DrawMatchesItsPrimitives) {
  // Whole corners, fractional ones where rounding and truncation part, a shape that runs out of
  // the image at the top left, and four equal points.
  const std::vector<cv::Point2f> cases[] = {
      {{100, 100}, {200, 100}, {200, 200}, {100, 200}},
      {{120.6f, 80.4f}, {260.5f, 95.49f}, {250.2f, 230.7f}, {110.5f, 215.5f}},
      {{-10.7f, 5.2f}, {60.3f, -3.6f}, {70.9f, 70.1f}, {-5.5f, 60.5f}},
      {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
  };
  for (int id : {0, 42, 1022}) {
    for (const std::vector<cv::Point2f>& c : cases) {
      SCOPED_TRACE(cv::format("id %d, c0 (%g, %g)", id, c[0].x, c[0].y));
      ArMarker m(unsigned(id), kSide, ArMarker::MARKER_TYPE_FIDUCIAL);
      m.SetCoords(c);
      // The size is given as rows and columns, so the image is 320 wide and 300 high. The
      // background must be the one drawnByHand fills in, or every pixel would differ.
      cv::Mat image(300, 320, CV_8UC3, cv::Scalar(40, 80, 120));
      m.Draw(image);
      const cv::Mat want = drawnByHand(image.size(), c, id);
      EXPECT_EQ(cv::norm(image, want, cv::NORM_INF), 0);
    }
  }
  // With any other number of corners nothing is drawn.
  for (size_t n : {0u, 3u, 5u}) {
    // The corner list is set through the derived class because SetCoords would not store any of
    // these lengths.
    OpenMarker m(3, kSide, ArMarker::MARKER_TYPE_FIDUCIAL);
    m.setCornerList(std::vector<cv::Point2f>(n, cv::Point2f(50, 50)));
    cv::Mat image(100, 100, CV_8UC3, cv::Scalar(40, 80, 120));
    m.Draw(image);
    EXPECT_EQ(cv::norm(image, cv::Mat(100, 100, CV_8UC3, cv::Scalar(40, 80, 120)), cv::NORM_INF), 0) << n;
  }
}

TEST_F(MarkerTest, ThePrintableImageIsTheDictionarysCode) {
  const cv::Ptr<cv::aruco::Dictionary> dictionary = cv::aruco::getPredefinedDictionary(cv::aruco::DICT_ARUCO_ORIGINAL);
  for (int id : {0, 511, 1022}) {
    SCOPED_TRACE(id);
    const ArMarker m(unsigned(id), kSide, ArMarker::MARKER_TYPE_FIDUCIAL);
    const cv::Mat image = m.GetMarkerBitmap(200);
    // The code is 7 cells wide, five for the bits and one for the border on each side. A cell is
    // 200 / 4 = 50 pixels, so the image is 350 wide and not the 200 asked for.
    ASSERT_EQ(image.size(), cv::Size(350, 350));
    ASSERT_EQ(image.type(), CV_8UC1);
    const cv::Mat bits = cv::aruco::Dictionary::getBitsFromByteList(dictionary->bytesList.row(id), 5);
    for (int row = 0; row < 7; row++) {
      for (int col = 0; col < 7; col++) {
        const bool border = row == 0 || col == 0 || row == 6 || col == 6;
        // The dictionary holds only the inner 5 x 5 bits, hence the shift by one. A set bit is
        // white (255), and the border is black.
        const int want = border ? 0 : bits.at<uint8_t>(row - 1, col - 1) * 255;
        const cv::Mat cell = image(cv::Rect(col * 50, row * 50, 50, 50));
        double lo, hi;
        cv::minMaxLoc(cell, &lo, &hi);
        // Equal minimum and maximum show that the whole cell has one value, so a cell shifted by a
        // single pixel would fail beside a cell of the other colour.
        EXPECT_EQ(lo, want) << row << ", " << col;
        EXPECT_EQ(hi, want) << row << ", " << col;
      }
    }
    // Printed at 200 pixels on a white page, the detector reads it.
    cv::Mat page(400, 400, CV_8UC1, cv::Scalar(255));
    cv::Mat small;
    cv::resize(image, small, {200, 200}, 0, 0, cv::INTER_AREA);
    // The 200-pixel code sits in the middle of a 400-pixel page, which leaves 100 pixels of white
    // on each side. The detector needs that light margin to find the black border.
    small.copyTo(page(cv::Rect(100, 100, 200, 200)));
    std::vector<std::vector<cv::Point2f>> corners;
    std::vector<int> ids;
    cv::aruco::detectMarkers(page, dictionary, corners, ids);
    EXPECT_EQ(ids, std::vector<int>{id});
  }
  // The cell is a quarter of the size, truncated.
  const ArMarker m(5, kSide, ArMarker::MARKER_TYPE_FIDUCIAL);
  // 7 / 4 gives cells of 1 pixel and an image of 7, and 203 / 4 gives 50 and so 350. For 3 the
  // cell is 0 and for -8 it is negative, and both give an empty image. So does id 1024, as the
  // dictionary ends at 1023.
  EXPECT_EQ(m.GetMarkerBitmap(7).size(), cv::Size(7, 7));
  EXPECT_EQ(m.GetMarkerBitmap(203).size(), cv::Size(350, 350));
  EXPECT_TRUE(m.GetMarkerBitmap(3).empty());
  EXPECT_TRUE(m.GetMarkerBitmap(-8).empty());
  EXPECT_TRUE(ArMarker(1024, kSide, ArMarker::MARKER_TYPE_FIDUCIAL).GetMarkerBitmap(200).empty());
}

// What a derived marker is to the printable image.
class OtherKind : public ArMarker {
 public:
  explicit OtherKind(MarkerType kind) : ArMarker(1025, kSide, kind) {}
};

TEST_F(MarkerTest, OtherKindsHaveNoPrintableImage) {
  for (ArMarker::MarkerType kind :
       {ArMarker::MARKER_TYPE_PICTURE, ArMarker::MARKER_TYPE_FACE, ArMarker::MARKER_TYPE_NFT}) {
    const OtherKind m(kind);
    EXPECT_EQ(m.GetType(), kind);
    EXPECT_TRUE(m.GetMarkerBitmap(200).empty()) << kind;
  }
}

// A writer switches one marker between two poses while this thread reads it. Each snapshot must
// equal one of the two, which holds only if Update stores the whole pose within one hold of the
// lock.
TEST_F(MarkerTest, ReadersSeeTheOldPoseOrTheNewOneNeverAMix) {
  const ArCameraParam cam = camera();
  const ArMarkerDetection a = detectionAt(pose({0.1, -0.05, 0.6}, {1, 0, 0}, 30));
  const ArMarkerDetection b = detectionAt(pose({-0.1, 0.05, 0.9}, {0, 1, 0}, -40, 90));
  OpenMarker ra(7, kSide, ArMarker::MARKER_TYPE_FIDUCIAL), rb(7, kSide, ArMarker::MARKER_TYPE_FIDUCIAL);
  ra.Update(cam, a, false);
  rb.Update(cam, b, false);
  // The two allowed results come from the same Update on separate markers. The same input gives
  // the same floats, so they can be compared exactly.
  const OpenMarker::Snapshot poses[2] = {ra.snapshot(), rb.snapshot()};
  auto same = [](const OpenMarker::Snapshot& s, const OpenMarker::Snapshot& t) {
    return s.position.x == t.position.x && s.position.y == t.position.y && s.position.z == t.position.z &&
           s.pixel.x == t.pixel.x && s.pixel.z == t.pixel.z && s.orientation.x == t.orientation.x &&
           s.orientation.w == t.orientation.w && s.corners == t.corners && s.visible;
  };

  OpenMarker m(7, kSide, ArMarker::MARKER_TYPE_FIDUCIAL);
  // The marker has a pose before the writer starts, so no read can meet the untracked state and be
  // counted as a mix.
  m.Update(cam, a, false);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // The first step, i = 0, uses b, so it already changes the pose set above.
    for (int i = 0; i < 400; i++) m.Update(cam, i % 2 ? a : b, false);
    done = true;
  });
  int mixed = 0, reads = 0;
  // The second condition forces at least one read, even if the writer finishes before this thread
  // gets to run.
  while (!done || reads == 0) {
    const OpenMarker::Snapshot s = m.snapshot();
    reads++;
    // Mixes are counted here and judged after the join. An assertion that returned from the loop
    // would destroy a thread still joinable, which ends the program.
    if (!same(s, poses[0]) && !same(s, poses[1])) mixed++;
  }
  writer.join();
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
}

}  // namespace
