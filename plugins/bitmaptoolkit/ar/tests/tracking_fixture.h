// The AR manager in a test: torn down (its detector joined) after each
// test, before the log sink and the detector's seams it uses; waits on
// the detector's count of finished passes, with a deadline.
#pragma once
#include <chrono>

#include "plugins/bitmaptoolkit/ar/detector.h"
#include "plugins/bitmaptoolkit/ar/manager.h"
#include "plugins/bitmaptoolkit/ar/tests/ar_test_support.h"
#include "plugins/bitmaptoolkit/ar/tests/rendered_frames.h"

class ArTrackingTest : public ArTest {
 protected:
  void TearDown() override {
    ArManager::Kill();
    ARdetectorSeams().reset();
    ArTest::TearDown();
  }
  ArManager& manager() { return *ArManager::GetInstance(); }
  ArDetector& detector() {
    ArDetector* d = manager().FiducialDetector();
    EXPECT_NE(d, nullptr);
    return *d;
  }
  // Passes the detector has finished so far.
  uint64_t passes() { return detector().Passes(); }
  // Waits until the detector has finished n passes in all.
  void waitPasses(uint64_t n) {
    ASSERT_TRUE(detector().WaitForPasses(n, std::chrono::seconds(20)))
        << "the detector finished " << detector().Passes() << " of " << n << " passes";
  }
  // Hands the frame over and waits for the detector's pass over it.
  void track(const cv::Mat& frame, ArCameraParam& camera, bool mirror = false) {
    const uint64_t before = passes();
    manager().UpdateMarkers(frame, &camera, mirror, false);
    waitPasses(before + 1);
  }
};
