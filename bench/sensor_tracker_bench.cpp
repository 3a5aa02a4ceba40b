// The orientation tracker's cost per sample: a gyroscope sample (bias
// estimate and prediction), an accelerometer sample (the gravity
// correction with its numerical Jacobian) and the quaternion query, on a
// device turning slowly at 200 samples a second; and the sensor manager's
// per-frame update with no sensor enabled, as the main-loop hook runs it.
#include <benchmark/benchmark.h>

#include <cmath>

#include "plugins/sensor/orientation_tracker.h"
#include "plugins/sensor/sensor_manager.h"

namespace {

constexpr int64_t kStepNs = 5000000;  // 200 Hz

// The rates and the gravity a device turning at 0.3 rad/s about a tilted
// axis would give at sample i.
Vector3d rate(int64_t i) { return Vector3d(0.3 * std::sin(i * 1e-3), 0.1, 0.3 * std::cos(i * 1e-3)); }
Vector3d gravity(int64_t i) { return Vector3d(9.81 * std::sin(i * 1e-3), 0.2, 9.81 * std::cos(i * 1e-3)); }

void BM_GyroscopeSample(benchmark::State& state)
{
  OrientationTracker t;
  t.processAcceleration(gravity(0), kStepNs);
  int64_t i = 1;
  for (auto _ : state) {
    t.processGyro(rate(i), i * kStepNs);
    i++;
  }
  state.SetItemsProcessed(i - 1);
}
BENCHMARK(BM_GyroscopeSample);

void BM_AccelerometerSample(benchmark::State& state)
{
  OrientationTracker t;
  t.processAcceleration(gravity(0), kStepNs);
  t.processGyro(rate(0), kStepNs);
  int64_t i = 1;
  for (auto _ : state) {
    t.processAcceleration(gravity(i), i * kStepNs);
    i++;
  }
  state.SetItemsProcessed(i - 1);
}
BENCHMARK(BM_AccelerometerSample);

// A frame's worth of both, as the per-frame update feeds them.
void BM_GyroscopeAndAccelerometerPair(benchmark::State& state)
{
  OrientationTracker t;
  int64_t i = 1;
  for (auto _ : state) {
    t.processAcceleration(gravity(i), i * kStepNs);
    t.processGyro(rate(i), i * kStepNs);
    i++;
  }
  state.SetItemsProcessed(i - 1);
}
BENCHMARK(BM_GyroscopeAndAccelerometerPair);

void BM_HeadView(benchmark::State& state)
{
  OrientationTracker t;
  for (int64_t i = 1; i < 100; i++) {
    t.processAcceleration(gravity(i), i * kStepNs);
    t.processGyro(rate(i), i * kStepNs);
  }
  for (auto _ : state) benchmark::DoNotOptimize(t.lastHeadView(0));
}
BENCHMARK(BM_HeadView);

// The main-loop hook's work on this machine: SDL reports no sensor.
void BM_FrameUpdateWithNoSensorEnabled(benchmark::State& state)
{
  SSensorManager* m = SSensorManager::GetInstance();
  for (auto _ : state) m->Update();
  state.counters["sensors"] = static_cast<double>(m->GetSensorList().size());
  SSensorManager::Kill();
}
BENCHMARK(BM_FrameUpdateWithNoSensorEnabled);

}  // namespace

BENCHMARK_MAIN();
