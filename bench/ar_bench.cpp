// Fiducial tracking at 640 x 480 and 1280 x 720 with 1 and 8 markers:
// OpenCV's detectMarkers alone with the detector's settings; the whole
// path (UpdateMarkers, the detector's copy, detection and poses), counted
// by the detector's passes; and the VM thread's cost of one UpdateMarkers
// (the copies, the grey conversion and drawing), with the detector paused.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <opencv2/aruco.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/ar_hand_over.h"
#include "plugins/bitmaptoolkit/ar/detector.h"
#include "plugins/bitmaptoolkit/ar/manager.h"

namespace {

// Frontal markers of 100 pixels on a grey frame, ids 0 .. n-1, in a grid.
cv::Mat scene(cv::Size size, int n) {
  cv::Mat grey(size, CV_8UC1, cv::Scalar(128));
  const cv::Ptr<cv::aruco::Dictionary> dictionary = cv::aruco::getPredefinedDictionary(cv::aruco::DICT_ARUCO_ORIGINAL);
  // At width 640 this gives (640 - 40) / 150 = 4 columns, so eight markers fill two rows and end
  // at y = 20 + 150 + 140 = 310. At 1280 it gives 8 columns, ending at x = 1210. Each sheet must
  // lie inside the frame, or taking its cv::Rect throws.
  const int side = 100, pitch = 150, columns = std::max(1, (size.width - 40) / pitch);
  for (int i = 0; i < n; i++) {
    // The white sheet leaves a 20-pixel margin around the marker's black border, so the border
    // stands out. With a pitch of 150, 10 pixels of grey separate neighbouring sheets.
    cv::Mat code, sheet(side + 40, side + 40, CV_8UC1, cv::Scalar(255));
    cv::aruco::drawMarker(dictionary, i, side, code, 1);
    code.copyTo(sheet(cv::Rect(20, 20, side, side)));
    sheet.copyTo(grey(cv::Rect(20 + (i % columns) * pitch, 20 + (i / columns) * pitch, side + 40, side + 40)));
  }
  cv::Mat frame;
  cv::cvtColor(grey, frame, cv::COLOR_GRAY2BGR);
  return frame;
}

void BM_DetectMarkersAlone(benchmark::State& state) {
  const cv::Mat frame = scene(sizeOf(state), int(state.range(2)));
  cv::Mat grey;
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  const cv::Ptr<cv::aruco::Dictionary> dictionary = cv::aruco::getPredefinedDictionary(cv::aruco::DICT_ARUCO_ORIGINAL);
  const cv::Ptr<cv::aruco::DetectorParameters> parameters = ARfiducialParameters();
  size_t found = 0;
  for (auto _ : state) {
    // The vectors are new on every pass, so their allocation is timed too. The grey conversion
    // above is not.
    std::vector<std::vector<cv::Point2f>> corners;
    std::vector<int> ids;
    cv::aruco::detectMarkers(grey, dictionary, corners, ids, parameters);
    found = ids.size();
  }
  state.counters["found"] = double(found);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_WholePath(benchmark::State& state) {
  const cv::Size size = sizeOf(state);
  const int n = int(state.range(2));
  const cv::Mat frame = scene(size, n);
  ArCameraParam camera = cameraFor(size);
  ArManager* manager = ArManager::GetInstance();
  std::vector<ArMarker*> markers;
  for (int i = 0; i < n; i++) markers.push_back(manager->AddMarker(i, 0.1f));
  // passesPerSecond runs the state loop itself and returns a finished rate, so fps is stored below
  // as a plain number, not with kIsRate.
  const double fps = passesPerSecond(state, *manager, frame, camera, *manager->FiducialDetector());
  int visible = 0;
  // Visibility is read before Kill ends the instance that handed out these pointers.
  for (ArMarker* m : markers) visible += m->IsVisible();
  state.counters["visible"] = visible;
  state.counters["fps"] = fps;
  ArManager::Kill();
}

void BM_UpdateMarkersOnTheVmThread(benchmark::State& state) {
  const cv::Size size = sizeOf(state);
  const int n = int(state.range(2));
  const cv::Mat source = scene(size, n);
  ArCameraParam camera = cameraFor(size);
  ArManager* manager = ArManager::GetInstance();
  for (int i = 0; i < n; i++) {
    ArMarker* m = manager->AddMarker(i, 0.1f);
    // With the detector paused, nothing would find corners, so every marker gets the same
    // 100-pixel square by hand and is marked visible.
    m->SetCoords({{100, 100}, {200, 100}, {200, 200}, {100, 200}});
    m->SetVisible(true);
  }
  manager->Pause();
  cv::Mat frame = source.clone();
  for (auto _ : state) manager->UpdateMarkers(frame, &camera, false, true);
  ArManager::Kill();
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int n : {1, 8}) {
    // The order matters: sizeOf reads arguments 0 and 1 as width and height, and the benches read
    // argument 2 as the marker count.
    b->Args({640, 480, n});
    b->Args({1280, 720, n});
  }
}

BENCHMARK(BM_DetectMarkersAlone)->Apply(sizes)->Unit(benchmark::kMillisecond);
// Detection runs on the worker, so wall-clock time is measured, not the calling thread's CPU time.
BENCHMARK(BM_WholePath)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateMarkersOnTheVmThread)->Apply(sizes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
