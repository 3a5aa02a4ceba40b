// The SLAM worker's frames a second end to end on the rendered floor
// sweep (120 frames at 640 x 480): each frame handed over through the AR
// manager and waited for (the copies, the reduction to 256 x 128, the
// equalisation and the tracker), a fresh worker for every whole run, the
// frames rendered beforehand; and how long switching a paused worker off
// takes.
#include <benchmark/benchmark.h>

#include <chrono>

#include "plugins/bitmaptoolkit/ar/manager.h"
#include "plugins/bitmaptoolkit/ar/slam_worker.h"
#include "plugins/bitmaptoolkit/ar/tests/slam_scenes.h"

namespace {

void BM_FloorSweepThroughTheWorker(benchmark::State& state) {
  using namespace slamscene;
  Scene scene(false);
  std::vector<cv::Mat> frames;
  for (const RigidPose& p : trajectory(Path::Sweep)) frames.push_back(scene.renderCamera(p));
  ArCameraParam camera(kCamera.width, kCamera.height, 0.1f, 100, Vector2(500, 500), Vector2(320, 240));
  ArManager* manager = ArManager::GetInstance();
  int64_t found = 0;
  for (auto _ : state) {
    manager->EnableSlamDetector(true);
    Sslam& slam = *manager->Slam();
    for (int i = 0; i < kFrames; i++) {
      const uint64_t before = slam.Passes();
      manager->UpdateMarkers(frames[i], &camera, false, false);
      if (!slam.WaitForPasses(before + 1, std::chrono::seconds(60))) {
        state.SkipWithError("a frame was never processed");
        break;
      }
      if (manager->IsSlamFound()) found++;
    }
    manager->EnableSlamDetector(false);
  }
  ArManager::Kill();
  if (found == 0) state.SkipWithError("the floor was never found");
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations() * kFrames), benchmark::Counter::kIsRate);
  state.counters["found"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_FloorSweepThroughTheWorker)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Switching a paused worker off: the join waits out the loop's 50 ms
// sleep at most.
void BM_StopPaused(benchmark::State& state) {
  ArManager* manager = ArManager::GetInstance();
  for (auto _ : state) {
    state.PauseTiming();
    manager->EnableSlamDetector(true);
    manager->Pause();
    state.ResumeTiming();
    manager->EnableSlamDetector(false);
  }
  ArManager::Kill();
}
BENCHMARK(BM_StopPaused)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
