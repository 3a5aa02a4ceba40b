// "Ar_toolkit.pkg" in process: the 2-D plug-in and the toolkit loaded in
// the harness, camera parameters of the frame generator's camera, markers,
// and bitmaps holding generated frames, all kept on the stack; frames are
// handed over through the natives and the tests wait for the detector's
// passes.
#pragma once
#include <atomic>
#include <chrono>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "plugins/bitmaptoolkit/ar/detector.h"
#include "plugins/bitmaptoolkit/ar/manager.h"
#include "plugins/bitmaptoolkit/ar/slam_worker.h"
#include "plugins/bitmaptoolkit/ar/tests/ar_test_support.h"
#include "plugins/bitmaptoolkit/ar/tests/rendered_frames.h"
#include "plugins/bitmaptoolkit/ar_natives/ar_natives.h"
#include "plugins/bitmaptoolkit/conversion_tools.h"
#include "plugins/bitmaptoolkit/tests/bt_fixture.h"

class ArNativesTest : public BtTest {
 protected:
  // Parameters of the generator's camera (focal 500, centre 320, 240),
  // clipping 0.1 to 100; kept, their slot.
  int32_t keepCamera(int width = 640, int height = 480)
  {
    const int32_t focal = keepFloats({500, 500});
    const int32_t centre = keepFloats({width * 0.5f, height * 0.5f});
    return keep(call("_CRarCameraParamIntrinsics",
                     {ITOO(7), ITOO(width), ITOO(height), FTOO(0.1f), FTOO(100), at(focal), at(centre)}));
  }
  int32_t keepMarker(int id, float size = kSide) { return keep(call("_CRarMarker", {ITOO(7), ITOO(id), FTOO(size)})); }
  ArMarker* markerAt(int32_t slot) { return static_cast<ArMarker*>(pointerIn(at(slot))); }
  ArCameraParam* cameraAt(int32_t slot) { return static_cast<ArCameraParam*>(pointerIn(at(slot))); }

  // A 24-bit bitmap holding the frame; its slot.
  int32_t keepFrame(const cv::Mat& frame)
  {
    const int32_t slot = makeBitmap(24, frame.cols, frame.rows);
    const ObjBitmapRecord r = recordAt(slot);
    ConversionTools::MatToKivoBitmapRGB(frame, &r);
    return slot;
  }
  // A copy of a bitmap's pixels.
  cv::Mat pixelsAt(int32_t slot)
  {
    const ObjBitmapRecord r = recordAt(slot);
    return ConversionTools::KivoBitmapToMat(&r).clone();
  }

  ArDetector& detector()
  {
    ArDetector* d = ArManager::GetInstance()->FiducialDetector();
    EXPECT_NE(d, nullptr) << "no detector runs";
    return *d;
  }
  uint64_t passes() { return detector().Passes(); }
  void waitPasses(uint64_t n)
  {
    ASSERT_TRUE(detector().WaitForPasses(n, std::chrono::seconds(20)))
        << "the detector finished " << detector().Passes() << " of " << n << " passes";
  }
  // _UPDATEarMarkers on the bitmap, then the detector's pass over it; the
  // native's result.
  int32_t feed(int32_t bitmap, int32_t camera, int32_t mirror = ITOO(0), int32_t draw = ITOO(0))
  {
    const uint64_t before = passes();
    const int32_t r = call("_UPDATEarMarkers", {at(bitmap), at(camera), mirror, draw});
    waitPasses(before + 1);
    return r;
  }

  // The words of a tuple value.
  std::vector<int32_t> wordsOf(int32_t tuple)
  {
    std::vector<int32_t> out;
    if (!ISREF(tuple)) return out;
    for (int i = 0; i < MMsize(&m, OTOP(tuple)); i++) out.push_back(MMfetch(&m, OTOP(tuple), i));
    return out;
  }
  std::vector<float> floatsOf(int32_t tuple)
  {
    std::vector<float> out;
    for (int32_t w : wordsOf(tuple)) out.push_back(OTOF(w));
    return out;
  }
};

// A frontal marker half a metre away, as the generator draws it.
inline cv::Mat frameWith(int id, const Pose& p = pose({0.02, -0.01, 0.5})) { return renderFrame({640, 480}, vgaK(), {{id, p}}); }

// With SLAM: the worker's steady clock is the test's, moved by the test
// only, and the worker is joined before the seams and settings it reads
// are reset.
class ArSlamNativesTest : public ArNativesTest {
 protected:
  void SetUp() override
  {
    ArNativesTest::SetUp();
    ARslamSeams().clock = [this] {
      return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(clockNs.load()));
    };
  }
  void TearDown() override
  {
    ArManager::Kill();
    ARslamSeams().reset();
    ARslamSettings().reset();
    ArNativesTest::TearDown();
  }

  Sslam* slam() { return ArManager::GetInstance()->Slam(); }
  // _UPDATEarMarkers on the bitmap, then the worker's pass over it.
  void feedSlam(int32_t frame, int32_t camera)
  {
    ASSERT_NE(slam(), nullptr);
    const uint64_t before = slam()->Passes();
    EXPECT_EQ(call("_UPDATEarMarkers", {at(frame), at(camera), ITOO(0), ITOO(0)}), at(frame));
    ASSERT_TRUE(slam()->WaitForPasses(before + 1, std::chrono::seconds(120)))
        << "the worker finished " << slam()->Passes() << " of " << before + 1 << " passes";
  }

  std::atomic<int64_t> clockNs{int64_t(1e12)};
};
