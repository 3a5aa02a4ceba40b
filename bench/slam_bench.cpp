// The SLAM tracker's frames a second on the rendered floor sweep (120
// frames at 256 x 128): a whole run from the first frame, start and
// keyframes included, the frames rendered beforehand.
#include <benchmark/benchmark.h>

#include "plugins/bitmaptoolkit/ar/slam_tracker.h"
#include "plugins/bitmaptoolkit/ar/tests/slam_scenes.h"

namespace {

void BM_FloorSweep(benchmark::State& state) {
  using namespace slamscene;
  Scene scene(false);
  std::vector<cv::Mat> frames;
  for (const RigidPose& p : trajectory(Path::Sweep)) frames.push_back(scene.render(p));
  int64_t tracked = 0;
  for (auto _ : state) {
    SlamTracker tracker(kSlam, slamK(), SlamSettings{});
    for (int i = 0; i < kFrames; i++)
      if (tracker.addFrame(frames[i], i)) tracked++;
  }
  if (tracked == 0) state.SkipWithError("the tracker never started");
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations() * kFrames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FloorSweep)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
