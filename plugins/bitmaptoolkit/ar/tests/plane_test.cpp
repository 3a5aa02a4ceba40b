// Plane detection on synthetic landmark clouds made here; rand() is seeded
// before every search so runs repeat.
#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "plugins/bitmaptoolkit/ar/plane.h"

namespace {

// Checks Plane on random point clouds whose true plane is known in advance. A test builds a cloud
// with a fixed generator seed, seeds rand(), runs DetectPlane with a camera view, or fills the
// points and calls Recompute, and then examines the normal, origin and transform left in the
// object. The same rand() seed gives the same search, which lets tests compare two runs exactly.
// The rules that hold for each frame found are gathered in one shared helper.
const double kPi = 3.14159265358979323846;
const char kSourceByte = 0;
// A non-null address is what marks a landmark as usable. It points at a single byte and not at a
// real SlamLandmark, so it must not be dereferenced.
const SlamLandmark* const kSource = reinterpret_cast<const SlamLandmark*>(&kSourceByte);

slamPoint landmark(double x, double y, double z, const SlamLandmark* source = kSource) {
  slamPoint p;
  p.source = source;
  // Each landmark gets its own 3 x 1 float buffer. Copies of the slamPoint share it, so its
  // address can identify the landmark later.
  p.position = (cv::Mat_<float>(3, 1) << static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
  return p;
}

// World-to-camera view of a camera at c; only its centre matters here, so
// the rotation is the one given (an orthonormal R, world to camera).
cv::Mat view(const cv::Matx33d& R, cv::Vec3d c) {
  // The translation is -R c, so that the camera centre maps to the origin. Looking down from
  // height 5, R c is (0, 0, -5) and t is (0, 0, 5); a point at z = 2 then lies 3 in front of the
  // camera.
  cv::Vec3d t = -(R * c);
  cv::Mat V = cv::Mat::eye(4, 4, CV_32F);
  for (int r = 0; r < 3; r++) {
    for (int k = 0; k < 3; k++) V.at<float>(r, k) = static_cast<float>(R(r, k));
    V.at<float>(r, 3) = static_cast<float>(t[r]);
  }
  return V;
}
// Looking down -Z from above.
cv::Mat lookingDown(double height) { return view(cv::Matx33d(1, 0, 0, 0, -1, 0, 0, 0, -1), {0, 0, height}); }

// 600 points on z = 2 with noise along z, then 200 spread over the box.
std::vector<slamPoint> floorCloud() {
  // Fixed seed, so each call returns the same 800 points. The order matters too: one test takes
  // the first 600 as the floor alone.
  std::mt19937 gen(42);
  std::uniform_real_distribution<double> u(-1, 1), h(0, 4);
  std::normal_distribution<double> noise(0, 0.005);
  std::vector<slamPoint> pts;
  for (int i = 0; i < 600; i++) {
    // Drawn into variables first, because C++ leaves the order in which function arguments are
    // evaluated open.
    double x = u(gen), y = u(gen);
    pts.push_back(landmark(x, y, 2 + noise(gen)));
  }
  for (int i = 0; i < 200; i++) {
    double x = u(gen), y = u(gen);
    pts.push_back(landmark(x, y, h(gen)));
  }
  return pts;
}

// Same size, type and values, element by element (a NaN is never the same).
::testing::AssertionResult same(const cv::Mat& a, const cv::Mat& b) {
  // Must come first, since cv::compare throws on matrices of different shape.
  if (a.size() != b.size() || a.type() != b.type()) return ::testing::AssertionFailure() << "shapes differ";
  cv::Mat eq;
  cv::compare(a, b, eq, cv::CMP_EQ);
  // The comparison marks equal elements, so the total minus the marked ones is the number that
  // differ, NaNs included.
  int differ = static_cast<int>(a.total()) - cv::countNonZero(eq);
  if (differ != 0) return ::testing::AssertionFailure() << differ << " elements differ:\n" << a << "\n" << b;
  return ::testing::AssertionSuccess();
}

cv::Vec3d vec(const cv::Mat& m) { return {m.at<float>(0), m.at<float>(1), m.at<float>(2)}; }

double degreesBetween(cv::Vec3d a, cv::Vec3d b) {
  // The arctangent needs no unit vectors and stays accurate near 0 and 180 degrees, where an
  // arccosine loses digits; the limits here go down to 0.001 degrees.
  return std::atan2(cv::norm(a.cross(b)), a.dot(b)) * 180 / kPi;
}

cv::Matx33d rotationOf(const cv::Mat& T) {
  cv::Matx33d R;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) R(r, c) = T.at<float>(r, c);
  return R;
}

void expectProperRotation(const cv::Matx33d& R) {
  // Orthonormal columns alone would let a mirror image through; the determinant of +1 excludes it.
  cv::Matx33d e = R.t() * R - cv::Matx33d::eye();
  EXPECT_LT(cv::norm(e, cv::NORM_INF), 1e-5);
  EXPECT_NEAR(cv::determinant(R), 1, 1e-5);
}

// The frame's invariants: a proper rotation taking Y onto the normal, the
// origin in column 3, and the origin the mean of the inliers.
void expectFrame(const Plane& plane) {
  // A failed ASSERT leaves this helper only, and the calling test carries on.
  ASSERT_FALSE(plane.transform.empty());
  ASSERT_EQ(plane.transform.type(), CV_32F);
  ASSERT_EQ(plane.transform.size(), cv::Size(4, 4));
  cv::Matx33d R = rotationOf(plane.transform);
  expectProperRotation(R);
  cv::Vec3d n = vec(plane.normal);
  EXPECT_NEAR(cv::norm(n), 1, 1e-6);
  EXPECT_LT(degreesBetween(R * cv::Vec3d(0, 1, 0), n), 1e-3);
  cv::Vec3d mean(0, 0, 0);
  // The mean is taken again from the kept inliers, so points and origin must come from the same
  // fit.
  for (const slamPoint& p : plane.points) mean += vec(p.position);
  mean /= static_cast<double>(plane.points.size());
  for (int r = 0; r < 3; r++) {
    EXPECT_NEAR(plane.origin.at<float>(r), mean[r], 1e-5);
    // Exact, because the column is a copy of the origin and not a second computation.
    EXPECT_EQ(plane.transform.at<float>(r, 3), plane.origin.at<float>(r));
  }
  for (int c = 0; c < 3; c++) EXPECT_EQ(plane.transform.at<float>(3, c), 0.0f);
  EXPECT_EQ(plane.transform.at<float>(3, 3), 1.0f);
}

}  // namespace

TEST(ArPlane, FindsTheFloorUnderACameraAbove) {
  std::vector<slamPoint> cloud = floorCloud();
  std::srand(1);
  Plane plane;
  cv::Mat T = plane.DetectPlane(lookingDown(5), cloud, 50);
  ASSERT_FALSE(T.empty());
  // The returned matrix shares its buffer with the member, so writing to one changes the other.
  EXPECT_EQ(T.data, plane.transform.data);
  expectFrame(plane);
  EXPECT_LT(degreesBetween(vec(plane.normal), {0, 0, 1}), 1.0);
  EXPECT_NEAR(plane.origin.at<float>(2), 2, 0.01);
  // The 200 scattered points reach from z = 0 to 4. An inlier may be at most 0.05 off, ten times
  // the noise's deviation.
  for (const slamPoint& p : plane.points) EXPECT_NEAR(p.position.at<float>(2), 2, 0.05);
  // The camera's pose is kept, and its offset from the origin.
  EXPECT_TRUE(same(plane.cameraPose, lookingDown(5)));
  // The offset is the camera centre minus the origin, here about (0, 0, 5) - (0, 0, 2) = (0, 0,
  // 3).
  cv::Vec3d offset = vec(plane.cameraOffset), origin = vec(plane.origin);
  EXPECT_LT(cv::norm(offset - (cv::Vec3d(0, 0, 5) - origin)), 1e-5);
  // Normal (0, 0, 1): a quarter turn about X takes Y onto Z.
  cv::Vec3d axis;
  cv::Rodrigues(rotationOf(plane.transform), axis);
  EXPECT_LT(degreesBetween(axis, {1, 0, 0}), 1.0);
  EXPECT_NEAR(cv::norm(axis), kPi / 2, 1.0 * kPi / 180);
}

TEST(ArPlane, NormalTurnsTowardTheCamera) {
  std::vector<slamPoint> cloud = floorCloud();
  std::srand(1);
  Plane above;
  above.DetectPlane(lookingDown(5), cloud, 50);
  // Seeded again so that both searches draw the same samples; the camera position is then the only
  // difference.
  std::srand(1);
  Plane below;
  cv::Mat T = below.DetectPlane(view(cv::Matx33d::eye(), {0, 0, -1}), cloud, 50);
  ASSERT_FALSE(T.empty());
  expectFrame(below);
  EXPECT_LT(degreesBetween(vec(below.normal), {0, 0, -1}), 1.0);
  // The same search: the same plane, the other side.
  for (int r = 0; r < 3; r++) {
    // Turning a normal round only flips signs, so the comparison can be exact.
    EXPECT_EQ(below.normal.at<float>(r), -above.normal.at<float>(r));
    EXPECT_EQ(below.origin.at<float>(r), above.origin.at<float>(r));
  }
}

TEST(ArPlane, TiltedPlaneGetsTheShortestTurnFromY) {
  // None of these is parallel to Y, so the turning axis computed below has a length to divide by.
  const cv::Vec3d normals[] = {{1, 2, 0.5}, {-0.3, 0.2, 1}, {0.7, -1, -0.4}, {2, 0.01, 0}};
  for (const cv::Vec3d& n0 : normals) {
    SCOPED_TRACE(testing::Message() << "normal " << n0);
    cv::Vec3d n = n0 / cv::norm(n0);
    // Two axes in the plane.
    cv::Vec3d e1 = n.cross(std::fabs(n[0]) < 0.9 ? cv::Vec3d(1, 0, 0) : cv::Vec3d(0, 1, 0));
    // The helper axis is X unless the normal is nearly along X, as for (2, 0.01, 0), where the
    // cross product would almost vanish. With n and e1 at unit length and perpendicular, e2 needs
    // no scaling.
    e1 /= cv::norm(e1);
    cv::Vec3d e2 = n.cross(e1);
    cv::Vec3d centre(0.3, -0.2, 1.5);
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1, 1);
    std::normal_distribution<double> noise(0, 0.003);
    std::vector<slamPoint> cloud;
    for (int i = 0; i < 400; i++) {
      cv::Vec3d p = centre + u(gen) * e1 + u(gen) * e2 + noise(gen) * n;
      cloud.push_back(landmark(p[0], p[1], p[2]));
    }
    // Outliers across a cube of side 4, so the search has something to reject.
    for (int i = 0; i < 100; i++) cloud.push_back(landmark(2 * u(gen), 2 * u(gen), 2 * u(gen)));
    std::srand(1);
    Plane plane;
    // The camera stands 4 units along n from the centre, so the normal found must point along n
    // and not against it.
    ASSERT_FALSE(plane.DetectPlane(view(cv::Matx33d::eye(), centre + 4 * n), cloud, 50).empty());
    expectFrame(plane);
    cv::Vec3d found = vec(plane.normal);
    EXPECT_LT(degreesBetween(found, n), 1.0);
    // The shortest turn: about Y x normal, by the angle between them.
    cv::Vec3d up(0, 1, 0), axis = up.cross(found);
    cv::Matx33d want;
    // Rodrigues takes the unit axis times the angle. For (0.7, -1, -0.4) the unit normal has y =
    // -0.78, so the turn is about 141 degrees.
    cv::Rodrigues(axis / cv::norm(axis) * std::acos(up.dot(found)), want);
    EXPECT_LT(cv::norm(rotationOf(plane.transform) - want, cv::NORM_INF), 1e-5);
  }
}

TEST(ArPlane, SearchesOnlyTheFirst800Landmarks) {
  std::vector<slamPoint> first = floorCloud();
  std::vector<slamPoint> all = first;
  // The floor cloud already fills the 800 places. These 200 lie far away on one straight line, and
  // drawing even one of them would change the search.
  for (int i = 0; i < 200; i++) all.push_back(landmark(0.01 * i, 30 - 0.1 * i, 50 + i));
  std::srand(1);
  Plane whole;
  cv::Mat T = whole.DetectPlane(lookingDown(5), all, 50);
  std::srand(1);
  Plane alone;
  cv::Mat want = alone.DetectPlane(lookingDown(5), first, 50);
  ASSERT_FALSE(want.empty());
  ASSERT_FALSE(T.empty());
  EXPECT_TRUE(same(T, want));
  ASSERT_EQ(whole.points.size(), alone.points.size());
  for (size_t i = 0; i < whole.points.size(); i++)
    EXPECT_EQ(whole.points[i].position.data, alone.points[i].position.data) << i;
}

TEST(ArPlane, SkipsLandmarksWithoutASource) {
  // 60 entries: 45 with a source are under the 50 a search needs; the same
  // 60 with sources are enough.
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<slamPoint> some, every;
  for (int i = 0; i < 60; i++) {
    double x = u(gen), y = u(gen);
    // Every fourth entry has no source: 15 of 60, which leaves 45.
    some.push_back(landmark(x, y, 2, i % 4 == 3 ? nullptr : kSource));
    every.push_back(landmark(x, y, 2));
  }
  std::srand(1);
  Plane sparse;
  // A search that cannot start returns an empty matrix and leaves the plane's members empty.
  EXPECT_TRUE(sparse.DetectPlane(lookingDown(5), some, 50).empty());
  EXPECT_TRUE(sparse.transform.empty());
  EXPECT_TRUE(sparse.points.empty());
  std::srand(1);
  Plane dense;
  EXPECT_FALSE(dense.DetectPlane(lookingDown(5), every, 50).empty());
}

TEST(ArPlane, RefitIgnoresPointsWithoutASource) {
  std::vector<slamPoint> cloud = floorCloud();
  Plane clean, mixed;
  // Recompute works from the points and the camera pose already in the object, so both are filled
  // by hand. The pose decides which way the normal faces.
  clean.cameraPose = mixed.cameraPose = lookingDown(5);
  for (size_t i = 0; i < 600; i++) {
    clean.points.push_back(cloud[i]);
    mixed.points.push_back(cloud[i]);
    // Twelve far-off points, at i = 0, 50 and so on to 550. Using any of them would pull the mean
    // and the normal away from the clean fit.
    if (i % 50 == 0) mixed.points.push_back(landmark(100.0 + i, -40, 7, nullptr));
  }
  clean.Recompute();
  mixed.Recompute();
  ASSERT_FALSE(clean.transform.empty());
  expectFrame(clean);
  EXPECT_TRUE(same(mixed.transform, clean.transform));
  EXPECT_TRUE(same(mixed.normal, clean.normal));

  Plane none;
  none.cameraPose = lookingDown(5);
  // With no usable point there is nothing to fit, and the result stays empty.
  none.points.push_back(landmark(1, 2, 3, nullptr));
  none.Recompute();
  EXPECT_TRUE(none.transform.empty());
  EXPECT_TRUE(none.normal.empty());
}

TEST(ArPlane, ResidualRankIsAFifthButAtLeast20) {
  struct {
    int n, k;
  } cases[] = {{50, 20}, {99, 20}, {104, 20}, {105, 21}, {150, 30}, {799, 159}, {800, 160}};
  // The fifth is rounded down: 104 / 5 gives 20, 105 / 5 gives 21 and 799 / 5 gives 159. For 99 it
  // would be 19, so the floor of 20 applies.
  for (const auto& c : cases) EXPECT_EQ(Plane::ResidualRank(c.n), c.k) << c.n;
}

TEST(ArPlane, ExactlyFlatCloudKeepsEveryPoint) {
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<slamPoint> cloud;
  // The height 2 is exact in float, so the residuals are practically zero. An inlier limit derived
  // from them must still accept points that lie on the plane.
  for (int i = 0; i < 100; i++) cloud.push_back(landmark(u(gen), u(gen), 2));
  std::srand(1);
  Plane plane;
  ASSERT_FALSE(plane.DetectPlane(lookingDown(5), cloud, 50).empty());
  EXPECT_EQ(plane.points.size(), 100u);
  expectFrame(plane);
  EXPECT_LT(degreesBetween(vec(plane.normal), {0, 0, 1}), 1e-3);
  EXPECT_NEAR(plane.origin.at<float>(2), 2, 1e-6);
}

TEST(ArPlane, NormalAlongYGivesNoTurnOrAHalfTurnAboutX) {
  cv::Mat up = (cv::Mat_<float>(3, 1) << 0, 1, 0);
  cv::Mat down = (cv::Mat_<float>(3, 1) << 0, -1, 0);
  // For a normal along Y the cross product Y x normal is zero and gives no axis. Up needs no turn;
  // down takes the half turn about X, which sends Y to -Y.
  EXPECT_TRUE(same(Plane::FrameRotation(up), cv::Mat::eye(3, 3, CV_32F)));
  cv::Mat half = (cv::Mat_<float>(3, 3) << 1, 0, 0, 0, -1, 0, 0, 0, -1);
  EXPECT_TRUE(same(Plane::FrameRotation(down), half));
  // Near Y the axis stays defined.
  const cv::Vec3d nears[] = {{1e-20, 1, 0}, {0, 1, -1e-30}, {1e-20, -1, 1e-20}, {-1e-7, -1, 0}};
  for (const cv::Vec3d& n : nears) {
    cv::Mat m = (cv::Mat_<float>(3, 1) << n[0], n[1], n[2]);
    cv::Matx33d R = rotationOf(Plane::FrameRotation(m));
    SCOPED_TRACE(testing::Message() << n);
    // Catches NaN and infinity first, the usual result of such a division.
    EXPECT_TRUE(cv::checkRange(cv::Mat(R)));
    expectProperRotation(R);
    EXPECT_LT(degreesBetween(R * cv::Vec3d(0, 1, 0), n), 1e-3);
  }
}

TEST(ArPlane, FlatCloudAlongYSeenFromEitherSide) {
  std::mt19937 gen(13);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<slamPoint> cloud;
  for (int i = 0; i < 100; i++) cloud.push_back(landmark(u(gen), 1, u(gen)));
  // The plane is y = 1: a camera at y = 3 gives the normal +Y, one at y = -1 gives -Y. These reach
  // the two special turns through a whole search.
  struct {
    double camera;
    cv::Vec3d normal;
  } sides[] = {{3, {0, 1, 0}}, {-1, {0, -1, 0}}};
  for (const auto& s : sides) {
    SCOPED_TRACE(s.camera);
    std::srand(1);
    Plane plane;
    ASSERT_FALSE(plane.DetectPlane(view(cv::Matx33d::eye(), {0, s.camera, 0}), cloud, 50).empty());
    // Both sides lead to the case without an axis, so the values are checked to be finite before
    // the frame's rules are applied.
    EXPECT_TRUE(cv::checkRange(plane.transform));
    EXPECT_TRUE(cv::checkRange(plane.normal));
    expectFrame(plane);
    EXPECT_LT(degreesBetween(rotationOf(plane.transform) * cv::Vec3d(0, 1, 0), s.normal), 1e-3);
    EXPECT_NEAR(plane.origin.at<float>(1), 1, 1e-6);
  }
}

TEST(ArPlane, FreshPlaneIsEmpty) {
  Plane plane;
  EXPECT_TRUE(plane.normal.empty() && plane.origin.empty() && plane.transform.empty());
  EXPECT_TRUE(plane.cameraPose.empty() && plane.cameraOffset.empty() && plane.points.empty());
  slamPoint p;
  // A new point has no source, so a search or refit skips it until one is set.
  EXPECT_EQ(p.source, nullptr);
  EXPECT_EQ(p.colour, cv::Scalar(0, 0, 255, 0));
}
