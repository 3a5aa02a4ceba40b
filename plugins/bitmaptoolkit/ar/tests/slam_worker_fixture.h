// The SLAM worker in a test: the AR manager torn down (its workers
// joined) after each test, before the seams and the settings the worker
// reads are reset. The worker's steady clock is the test's, moved by the
// test only; waits on the worker's count of finished passes have a
// deadline.
#pragma once
#include <atomic>
#include <chrono>

#include "plugins/bitmaptoolkit/ar/manager.h"
#include "plugins/bitmaptoolkit/ar/slam_worker.h"
#include "plugins/bitmaptoolkit/ar/tests/ar_test_support.h"

class SlamWorkerFixture : public ArTest {
 protected:
  void SetUp() override {
    ArTest::SetUp();
    ARslamSeams().clock = [this] {
      return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(clockNs.load()));
    };
  }
  void TearDown() override {
    ArManager::Kill();
    ARslamSeams().reset();
    ARslamSettings().reset();
    ArTest::TearDown();
  }

  ArManager& manager() { return *ArManager::GetInstance(); }
  // The worker, started when there is none.
  Sslam& slam() {
    manager().EnableSlamDetector(true);
    return *manager().Slam();
  }
  void waitPasses(uint64_t n) {
    ASSERT_TRUE(slam().WaitForPasses(n, std::chrono::seconds(60)))
        << "the worker finished " << slam().Passes() << " of " << n << " passes";
  }
  // Hands the frame over and waits for the worker's pass over it.
  void feed(const cv::Mat& frame, ArCameraParam& camera, bool mirror = false) {
    const uint64_t before = slam().Passes();
    manager().UpdateMarkers(frame, &camera, mirror, false);
    waitPasses(before + 1);
  }
  void advanceClock(std::chrono::nanoseconds by) { clockNs += by.count(); }

  std::atomic<int64_t> clockNs{int64_t(1e12)};
};
