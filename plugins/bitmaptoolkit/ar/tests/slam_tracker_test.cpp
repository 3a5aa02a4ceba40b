// The SLAM tracker on rendered camera sequences with known trajectories:
// when and how it starts, how closely it follows the camera, the plane its
// landmarks give, its state flags and its settings.
#include "plugins/bitmaptoolkit/ar/slam_tracker.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include "plugins/bitmaptoolkit/ar/plane.h"
#include "plugins/bitmaptoolkit/ar/tests/ar_test_support.h"
#include "plugins/bitmaptoolkit/ar/tests/slam_scenes.h"

using namespace slamscene;

namespace {

// a.t() * b is the turn from a to b; Rodrigues gives it as an axis scaled by the angle, so its
// length is the angle, from 0 to 180 degrees.
double degreesBetween(const cv::Matx33d& a, const cv::Matx33d& b) {
  cv::Vec3d r;
  cv::Rodrigues(a.t() * b, r);
  return cv::norm(r) * 180 / CV_PI;
}

double degreesBetweenAxes(const cv::Vec3d& a, const cv::Vec3d& b) {
  // The absolute value treats opposite directions as equal, since a plane's normal may point to
  // either side: (0, 0, 1) and (0, 0, -1) are 0 degrees apart.
  double c = std::abs(a.dot(b)) / (cv::norm(a) * cv::norm(b));
  // Rounding can push the cosine of parallel vectors just above 1, for which acos would return
  // NaN.
  return std::acos(std::min(1.0, c)) * 180 / CV_PI;
}

cv::Matx33d rotation(const RigidPose& p) { return p.rotation.toRotMat3x3(); }

// truth and poses are both indexed by frame number, with an empty pose where the tracker gave
// none; published grows by one window per keyframe callback.
struct SceneRun {
  std::vector<RigidPose> truth;
  std::vector<std::optional<RigidPose>> poses;
  std::vector<std::vector<SlamKeyframe>> published;
  int start = -1;  // the first frame with a pose
};

// The landmarks of the last published window, as the plane finder takes them.
std::vector<slamPoint> landmarksOf(const std::vector<SlamKeyframe>& window) {
  std::vector<slamPoint> out;
  for (const SlamKeyframe& k : window)
    for (const auto& l : k.landmarks) {
      slamPoint p;
      // A bare pointer to the landmark: the window, which shares ownership of it, must outlive the
      // points made here.
      p.source = l.get();
      // Cut to whole pixels, so 12.9 becomes 12.
      p.u = float(int(l->u));
      p.v = float(int(l->v));
      p.position = (cv::Mat_<float>(3, 1) << float(l->world[0]), float(l->world[1]), float(l->world[2]));
      p.inverseDepth = l->inverseDepth;
      out.push_back(p);
    }
  return out;
}

// by is the start expected of the scene: a floor alone puts all points on one plane, which a
// homography explains, while the wall adds points off that plane and calls for the essential
// matrix.
struct SceneCase {
  const char* name;
  bool wall;
  Path path;
  SlamStart by;
};

#if defined(__aarch64__) || defined(__arm__)
// Under emulation the two runs that cover both starts.
const SceneCase kScenes[] = {
    {"floor sweep", false, Path::Sweep, SlamStart::Homography},
    {"room orbit", true, Path::Orbit, SlamStart::Essential},
};
#else
const SceneCase kScenes[] = {
    {"floor sweep", false, Path::Sweep, SlamStart::Homography},
    {"floor orbit", false, Path::Orbit, SlamStart::Homography},
    {"room sweep", true, Path::Sweep, SlamStart::Essential},
    {"room orbit", true, Path::Orbit, SlamStart::Essential},
};
#endif

}  // namespace

TEST(SlamTracker, FollowsRenderedSequences) {
  for (const SceneCase& c : kScenes) {
    SCOPED_TRACE(c.name);
    SceneRun run;
    run.truth = trajectory(c.path);
    Scene scene(c.wall);
    SlamTracker tracker(kSlam, slamK(), SlamSettings{});
    // Copies each window; its landmarks stay alive through their shared pointers after the tracker
    // has moved on.
    tracker.setKeyframeCallback([&](const std::vector<SlamKeyframe>& w) { run.published.push_back(w); });
    for (int i = 0; i < kFrames; i++) {
      run.poses.push_back(tracker.addFrame(scene.render(run.truth[i]), i));
      if (run.poses.back() && run.start < 0) run.start = i;
    }
    ASSERT_GE(run.start, 0) << "never started";
    EXPECT_LE(run.start, 50);
    EXPECT_EQ(tracker.startedBy(), c.by);
    EXPECT_FALSE(tracker.initFailed());
    EXPECT_FALSE(tracker.lost());

    std::vector<cv::Point3d> estimated, actual;
    double path = 0;
    for (int i = run.start; i < kFrames; i++) {
      // Once started, the tracker may not miss a single frame up to the end, which also makes the
      // dereferences further down valid.
      ASSERT_TRUE(run.poses[i].has_value()) << "frame " << i << " not tracked";
      estimated.emplace_back(run.poses[i]->translation);
      actual.emplace_back(run.truth[i].translation);
      // The true length travelled since the start, so the error limit scales with the part of the
      // path that was tracked.
      if (i > run.start) path += cv::norm(run.truth[i].translation - run.truth[i - 1].translation);
    }
    // Centres after a similarity fit, against the path length.
    const CentreFit fit = fitCentres(estimated, actual);
    ASSERT_GT(fit.scale, 0);
    // A single camera cannot know the scene's scale or the world's axes, so both are fitted away
    // first. Over a path of 1.2 the farthest centre may be 0.024 off.
    EXPECT_LT(fit.worst / path, 0.02) << "worst centre error " << fit.worst << " over a path of " << path;

    // Orientations after aligning the first tracked frame.
    const cv::Matx33d e0 = rotation(*run.poses[run.start]), a0 = rotation(run.truth[run.start]);
    double worstTurn = 0;
    for (int i = run.start; i < kFrames; i++) {
      // Each turn is taken relative to the first tracked frame, which cancels the unknown rotation
      // between the tracker's world and the true one.
      cv::Matx33d e = e0.t() * rotation(*run.poses[i]), a = a0.t() * rotation(run.truth[i]);
      worstTurn = std::max(worstTurn, degreesBetween(e, a));
    }
    EXPECT_LT(worstTurn, 5.0);

    // The plane fitted to the published landmarks is the floor, seen from
    // the last frame's camera.
    ASSERT_FALSE(run.published.empty());
    std::vector<slamPoint> landmarks = landmarksOf(run.published.back());
    // Poses are camera-to-world, while the plane finder and the normals below need
    // world-to-camera, hence the inverse.
    const RigidPose lastView = run.poses.back()->inverse();
    cv::Mat view(4, 4, CV_32F);
    Sophus2Cv(lastView, view);
    Plane plane;
    // An empty result means that no plane was found, in which case the normal read below would
    // mean nothing.
    ASSERT_FALSE(plane.DetectPlane(view, landmarks, 50).empty()) << landmarks.size() << " landmarks";
    cv::Vec3d normalWorld(plane.normal.at<float>(0), plane.normal.at<float>(1), plane.normal.at<float>(2));
    // The two normals live in different worlds, so each is turned into the last camera's axes, the
    // one frame they share, before they are compared. In the room scenes this also shows that the
    // floor was found and not the wall.
    cv::Vec3d seen = rotation(lastView) * normalWorld;
    cv::Vec3d floor = rotation(run.truth.back().inverse()) * cv::Vec3d(0, 0, 1);
    EXPECT_LT(degreesBetweenAxes(seen, floor), 5.0);
  }
}

// A floor's homography has two solutions that explain the first views; the
// start waits for a later frame to tell them apart.
TEST(SlamTracker, FloorStartWaitsForThePlaneAmbiguity) {
  const std::vector<RigidPose> truth = trajectory(Path::Sweep);
  Scene scene(false);
  SlamTracker tracker(kSlam, slamK(), SlamSettings{});
  int waited = 0;
  // Stops at the first initialised frame, so waited counts only frames before the start on which
  // the tracker held back because of the plane.
  for (int i = 0; i < kFrames && !tracker.initialised(); i++) {
    tracker.addFrame(scene.render(truth[i]), i);
    if (!tracker.initialised() && tracker.planeWaiting()) waited++;
  }
  ASSERT_TRUE(tracker.initialised());
  EXPECT_EQ(tracker.startedBy(), SlamStart::Homography);
  EXPECT_GT(waited, 0) << "started without settling the plane";
}

// Builds on ArTest for its lines, where the test finds the messages that the tracker logs.
class SlamTrackerLog : public ArTest {};

TEST_F(SlamTrackerLog, StateFlags) {
  const std::vector<RigidPose> truth = trajectory(Path::Sweep);
  Scene scene(false);
  const cv::Mat blank(kSlam, CV_8UC1, cv::Scalar(128));
  struct Case {
    const char* name;
    int keyframesBeforeBlank;  // keyframes made before the blank frame
    bool initFailed, lost;
  } cases[] = {
      {"blank right after the start", 2, true, false},
      {"blank after the third keyframe", 3, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlamTracker tracker(kSlam, slamK(), SlamSettings{});
    // Cleared for each case, so the count of two messages below covers this tracker alone.
    lines.clear();
    // Counting starts at 1, so the first callback brings it to 2, the first case's threshold, and
    // the second callback to 3.
    int keyframes = 1, i = 0, started = -1;
    tracker.setKeyframeCallback([&](const std::vector<SlamKeyframe>&) { keyframes++; });
    for (; i < kFrames; i++) {
      tracker.addFrame(scene.render(truth[i]), i);
      if (tracker.initialised() && started < 0) started = i;
      // The first case goes blank as soon as its count is reached, while the start can still fail.
      // The other also waits until more than five frames after the start, so that the blank counts
      // as a loss.
      if (keyframes >= c.keyframesBeforeBlank && (c.initFailed || i > started + 5)) break;
    }
    ASSERT_LT(i, kFrames) << "the run never reached " << c.keyframesBeforeBlank << " keyframes";
    // The break skips the loop's increment, so i is still the last frame fed; ++i gives the blank
    // frame the next number, which the logged message must repeat.
    EXPECT_FALSE(tracker.addFrame(blank, ++i).has_value());
    EXPECT_EQ(tracker.initFailed(), c.initFailed);
    EXPECT_EQ(tracker.lost(), c.lost);
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 only looks at the beginning, so this is a prefix test; what follows
    // "with" is left open.
    EXPECT_EQ(lines[0].text.rfind("SlamTracker: started at frame " + std::to_string(started) + " by the homography with ", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1], (ArLine{16, std::string("SlamTracker: ") + (c.lost ? "lost" : "start failed") + " at frame " +
                                        std::to_string(i) + " with 0 of 15 inliers needed; no pose until it is rebuilt"}));
    // Good frames after the failure get no pose.
    for (int k = i + 1; k < std::min(kFrames, i + 4); k++) EXPECT_FALSE(tracker.addFrame(scene.render(truth[k]), k));
  }
}

TEST(SlamTracker, TooLittleMotionNeverStarts) {
  Scene scene(false);
  const RigidPose at = trajectory(Path::Sweep).front();
  SlamTracker tracker(kSlam, slamK(), SlamSettings{});
  for (int i = 0; i < kFrames; i++) {
    // A millimetre in all: under a pixel in the SLAM image.
    RigidPose p = at;
    // The shift reaches just under 0.001 at the last frame. With a focal length of 200 pixels
    // across and the target about 2.1 away, that moves the image by roughly 0.1 pixel.
    p.translation[0] += 0.001 * i / kFrames;
    EXPECT_FALSE(tracker.addFrame(scene.render(p), i).has_value()) << "frame " << i;
  }
  // Too little motion is neither a failure nor a loss: the tracker just keeps waiting, with all
  // three flags down.
  EXPECT_FALSE(tracker.initialised());
  EXPECT_FALSE(tracker.initFailed());
  EXPECT_FALSE(tracker.lost());
}

TEST(SlamTracker, KeepsToItsSettings) {
  struct Case {
    const char* name;
    SlamSettings settings;
  } cases[] = {
      {"defaults", SlamSettings{}},
      {"small", SlamSettings{300, 120, 2, 3, 0.05}},
      {"one to five", SlamSettings{400, 200, 1, 5, 0.2}},
  };
  const std::vector<RigidPose> truth = trajectory(Path::Orbit);
  Scene scene(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SlamSettings& s = c.settings;
    SlamTracker tracker(kSlam, slamK(), s);
    int callbacks = 0, most = 0;
    // Runs inside addFrame, so what it asks of the tracker concerns the keyframe just made.
    tracker.setKeyframeCallback([&](const std::vector<SlamKeyframe>& window) {
      callbacks++;
      EXPECT_LE(tracker.newCornersAtLastKeyframe(), s.immatureDensity);
      EXPECT_LE(int(window.size()), s.maxFrames);
      most = std::max(most, int(window.size()));
      // The window grows from the start, so the lower limit holds only once it has been reached:
      // with a minFrames of 5, windows of 3 and 4 pass on the way up, but a 4 after a 5 fails.
      if (most >= s.minFrames) {
        EXPECT_GE(int(window.size()), s.minFrames);
      }
      for (const SlamKeyframe& k : window) {
        const RigidPose view = k.camToWorld.inverse();
        for (const auto& l : k.landmarks) {
          // A failed ASSERT here leaves only the callback, not the test, but it keeps the lines
          // below from using a null landmark or dividing by zero.
          ASSERT_TRUE(l);
          EXPECT_FALSE(l->outlier);
          ASSERT_GT(l->inverseDepth, 0);
          // A triangulated point: at its depth, on its pixel, in its keyframe.
          cv::Vec3d c = view.apply(l->world);
          // The tolerance grows with depth: at depth 2 it is 0.0002.
          EXPECT_NEAR(c[2], 1 / l->inverseDepth, 1e-4 * c[2]);
          cv::Vec3d p = slamK() * c;
          // The world point, projected through its own keyframe, must land within 2 pixels of
          // where it was seen.
          EXPECT_LT(cv::norm(cv::Point2d(p[0] / p[2], p[1] / p[2]) - cv::Point2d(l->u, l->v)), 2.0);
        }
      }
    });
    for (int i = 0; i < kFrames; i++) {
      tracker.addFrame(scene.render(truth[i]), i);
      EXPECT_LE(tracker.liveTracks(), s.pointDensity) << "frame " << i;
      if (i == 0) {
        EXPECT_LE(tracker.newCornersAtLastKeyframe(), s.immatureDensity);
      }
    }
    EXPECT_TRUE(tracker.initialised());
    // At least three windows have to be published, so the limits inside the callback were really
    // put to the test.
    EXPECT_GT(callbacks, 2);
  }
}

TEST(SlamTracker, SameRunSamePoses) {
  const std::vector<RigidPose> truth = trajectory(Path::Sweep);
  Scene scene(false);
  std::vector<cv::Mat> frames;
  // Rendered once and shared, so both trackers get identical pixels and any difference comes from
  // the trackers.
  for (const RigidPose& p : truth) frames.push_back(scene.render(p));
  SlamTracker first(kSlam, slamK(), SlamSettings{}), second(kSlam, slamK(), SlamSettings{});
  int tracked = 0;
  for (int i = 0; i < kFrames; i++) {
    // The two run interleaved on one thread, so state they shared, such as a common random
    // generator, would show up as diverging poses.
    std::optional<RigidPose> a = first.addFrame(frames[i], i), b = second.addFrame(frames[i], i);
    ASSERT_EQ(a.has_value(), b.has_value()) << "frame " << i;
    if (!a) continue;
    tracked++;
    // Compared exactly, without tolerance: the same frames must give the same numbers down to the
    // last bit.
    EXPECT_EQ(a->translation, b->translation) << "frame " << i;
    EXPECT_EQ(a->rotation, b->rotation) << "frame " << i;
  }
  // Frames without a pose are skipped above, so this makes sure that something was compared.
  EXPECT_GT(tracked, 0);
}

TEST(SlamTracker, PriorRotationTurnsTheWorld) {
  const std::vector<RigidPose> truth = trajectory(Path::Orbit);
  Scene scene(true);
  const cv::Quatd prior = truth.front().rotation;
  SlamTracker plain(kSlam, slamK(), SlamSettings{}), turned(kSlam, slamK(), SlamSettings{});
  std::vector<SlamKeyframe> firstWindow;
  turned.setKeyframeCallback([&](const std::vector<SlamKeyframe>& w) {
    // Only the first published window is kept, as it holds the keyframe that the prior is meant to
    // orient.
    if (firstWindow.empty()) firstWindow = w;
  });
  // This is the room orbit of FollowsRenderedSequences, which has to start by frame 50, so 60
  // frames leave at least ten with a pose.
  for (int i = 0; i < 60; i++) {
    cv::Mat f = scene.render(truth[i]);
    std::optional<RigidPose> a = plain.addFrame(f, i);
    // Later priors are not used: a wrong one changes nothing.
    std::optional<RigidPose> b = turned.addFrame(f, i, i == 0 ? prior : cv::Quatd(0, 1, 0, 0));
    ASSERT_EQ(a.has_value(), b.has_value());
    if (!a) continue;
    // The same motion, seen in a world turned by the prior.
    EXPECT_LT(degreesBetween(prior.toRotMat3x3() * rotation(*a), rotation(*b)), 0.5) << "frame " << i;
    // The centres turn with the prior and need no offset or scale, so both runs share origin and
    // unit and differ by the rotation alone.
    EXPECT_LT(cv::norm(prior.toRotMat3x3() * a->translation - b->translation), 0.01) << "frame " << i;
  }
  ASSERT_FALSE(firstWindow.empty());
  // The first keyframe takes over the prior as its orientation almost exactly, within a millionth
  // of a degree, rather than an estimate close to it.
  EXPECT_LT(degreesBetween(rotation(firstWindow.front().camToWorld), rotation(RigidPose(prior, {}))), 1e-6);
}
