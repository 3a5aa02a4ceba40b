// One blob detector at 640 x 480 and 1280 x 720: OpenCV's
// SimpleBlobDetector::detect alone on the grey frame; the whole path
// (UpdateMarkers, the detector's copy and detection), counted by the
// detector's passes; and the VM thread's cost of reading a list of 100
// dots with GetLastDotList.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "bench/ar_hand_over.h"
#include "plugins/bitmaptoolkit/ar/blob_detector.h"
#include "plugins/bitmaptoolkit/ar/manager.h"
#include "plugins/bitmaptoolkit/ar/tests/blob_frames.h"

namespace {

// Dark discs of radius 8 on a light ground, in a grid of columns x rows
// spread over the frame; none covers the frame's centre.
cv::Mat scene(cv::Size size, int columns, int rows) {
  std::vector<Disc> discs;
  const float dx = float(size.width) / columns, dy = float(size.height) / rows;
  for (int i = 0; i < columns; i++)
    for (int j = 0; j < rows; j++)
      discs.push_back({{std::floor(dx * (i + 0.3f)), std::floor(dy * (j + 0.3f))}, 8, 20});
  return discFrame(discs, 235, size);
}

void BM_DetectAlone(benchmark::State& state) {
  const cv::Mat frame = scene(sizeOf(state), 4, 3);
  cv::Mat grey;
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  const cv::Ptr<cv::SimpleBlobDetector> detector = cv::SimpleBlobDetector::create(blobsOfColour(0));
  size_t found = 0;
  for (auto _ : state) {
    std::vector<cv::KeyPoint> points;
    detector->detect(grey, points);
    found = points.size();
  }
  state.counters["found"] = double(found);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_WholePath(benchmark::State& state) {
  const cv::Size size = sizeOf(state);
  const cv::Mat frame = scene(size, 4, 3);
  ArCameraParam camera = cameraFor(size);
  ArManager* manager = ArManager::GetInstance();
  ArBlobDetector* detector = manager->AddBlobDetector(blobsOfColour(0));
  const double fps = passesPerSecond(state, *manager, frame, camera, *detector);
  state.counters["found"] = double(detector->GetLastDotList().size());
  state.counters["fps"] = fps;
  ArManager::Kill();
}

void BM_GetLastDotList(benchmark::State& state) {
  const cv::Size size(640, 480);
  ArCameraParam camera = cameraFor(size);
  ArManager* manager = ArManager::GetInstance();
  ArBlobDetector* detector = manager->AddBlobDetector(blobsOfColour(0));
  manager->UpdateMarkers(scene(size, 10, 10), &camera, false, false);
  if (!detector->WaitForPasses(1, std::chrono::seconds(60))) {
    state.SkipWithError("the detector took no frame");
    ArManager::Kill();
    return;
  }
  size_t dots = 0;
  for (auto _ : state) {
    std::vector<cv::Point3f> list = detector->GetLastDotList();
    dots = list.size();
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["dots"] = double(dots);
  ArManager::Kill();
}

BENCHMARK(BM_DetectAlone)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholePath)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetLastDotList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
