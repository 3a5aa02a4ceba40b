// What the AR benches share: the frame size of a bench's arguments, valid
// camera parameters for it, and the whole path, on which the script hands
// frames over faster than a worker takes them, as a camera does.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>

#include "plugins/bitmaptoolkit/ar/manager.h"

inline cv::Size sizeOf(const benchmark::State& state) { return {int(state.range(0)), int(state.range(1))}; }

// Intrinsics that are valid for a frame of that size.
inline ArCameraParam cameraFor(cv::Size s) {
  return ArCameraParam(s.width, s.height, 0.1f, 100, Vector2(500, 500), Vector2(s.width / 2.f, s.height / 2.f));
}

// One pass of the worker per iteration, with the next frame already
// announced; returns the worker's passes a second of real time.
template <typename Worker>
double passesPerSecond(benchmark::State& state, ArManager& manager, const cv::Mat& frame, ArCameraParam& camera,
                       Worker& worker) {
  const uint64_t first = worker.Passes();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const uint64_t before = worker.Passes();
    manager.UpdateMarkers(frame, &camera, false, false);
    while (worker.Passes() == before) manager.UpdateMarkers(frame, &camera, false, false);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return double(worker.Passes() - first) / seconds;
}
