// One blob detector at 640 x 480 and 1280 x 720: OpenCV's
// SimpleBlobDetector::detect alone on the grey frame; the whole path
// (UpdateMarkers, the detector's copy and detection), counted by the
// detector's passes; and the VM thread's cost of reading a list of 100
// dots with GetLastDotList.
#include <benchmark/benchmark.h>

#include <chrono>
#include <opencv2/imgproc.hpp>

#include "plugins/bitmaptoolkit/ar/blob_detector.h"
#include "plugins/bitmaptoolkit/ar/manager.h"

namespace {

// The blob natives' defaults with the colour filter on for dark blobs.
cv::SimpleBlobDetector::Params darkBlobs() {
  cv::SimpleBlobDetector::Params p;
  p.thresholdStep = 10;
  p.minThreshold = 50;
  p.maxThreshold = 220;
  p.minRepeatability = 1;
  p.minDistBetweenBlobs = 10;
  p.filterByColor = true;
  p.blobColor = 0;
  p.filterByArea = p.filterByCircularity = p.filterByConvexity = p.filterByInertia = false;
  return p;
}

// Dark discs of radius 8 on a light ground, in a grid of columns x rows
// spread over the frame; none covers the frame's centre.
cv::Mat scene(cv::Size size, int columns, int rows) {
  cv::Mat frame(size, CV_8UC3, cv::Scalar::all(235));
  const double dx = double(size.width) / columns, dy = double(size.height) / rows;
  for (int i = 0; i < columns; i++)
    for (int j = 0; j < rows; j++)
      cv::circle(frame, cv::Point(int(dx * (i + 0.3)), int(dy * (j + 0.3))), 8, cv::Scalar::all(20), cv::FILLED,
                 cv::LINE_AA);
  return frame;
}

cv::Size sizeOf(const benchmark::State& state) { return {int(state.range(0)), int(state.range(1))}; }

ArCameraParam cameraFor(cv::Size s) {
  return ArCameraParam(s.width, s.height, 0.1f, 100, Vector2(500, 500), Vector2(s.width / 2.f, s.height / 2.f));
}

void BM_DetectAlone(benchmark::State& state) {
  const cv::Mat frame = scene(sizeOf(state), 4, 3);
  cv::Mat grey;
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  const cv::Ptr<cv::SimpleBlobDetector> detector = cv::SimpleBlobDetector::create(darkBlobs());
  size_t found = 0;
  for (auto _ : state) {
    std::vector<cv::KeyPoint> points;
    detector->detect(grey, points);
    found = points.size();
  }
  state.counters["found"] = double(found);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The script hands frames over faster than the detector takes them, as a
// camera does; the rate is the detector's passes over the real time.
void BM_WholePath(benchmark::State& state) {
  const cv::Size size = sizeOf(state);
  const cv::Mat frame = scene(size, 4, 3);
  ArCameraParam camera = cameraFor(size);
  ArManager* manager = ArManager::GetInstance();
  ArBlobDetector* detector = manager->AddBlobDetector(darkBlobs());
  const uint64_t first = detector->Passes();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // One pass per iteration, with the next frame already announced.
    const uint64_t before = detector->Passes();
    manager->UpdateMarkers(frame, &camera, false, false);
    while (detector->Passes() == before) manager->UpdateMarkers(frame, &camera, false, false);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["found"] = double(detector->GetLastDotList().size());
  state.counters["fps"] = double(detector->Passes() - first) / seconds;
  ArManager::Kill();
}

void BM_GetLastDotList(benchmark::State& state) {
  const cv::Size size(640, 480);
  ArCameraParam camera = cameraFor(size);
  ArManager* manager = ArManager::GetInstance();
  ArBlobDetector* detector = manager->AddBlobDetector(darkBlobs());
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
