// Orientation from motion sensors: an extended Kalman filter on the
// rotation group whose state S takes world vectors into the sensor frame,
// predicted with bias-corrected gyroscope rates and corrected towards
// gravity with accelerometer vectors.
//
// Invariants: every member is fixed-size, so feeding a sample never
// allocates; the filter is ready (aligned to gravity) from the first
// accelerometer sample on and stays so; the tracker is fed and queried on
// one thread (the VM thread) and takes no lock.
#pragma once
#include <cstdint>

#include "plugins/sensor/orientation_maths.h"

// The monotonic clock in nanoseconds, the time base of every sample and of
// the tracker's prediction. A test installs its own clock here.
extern int64_t (*SensorClockNs)();
int64_t GetTickCountNano();

class LowPassFilter {
 public:
  explicit LowPassFilter(double cutoffHz) : timeConstant_(0.15915494309189535 / cutoffHz) {}
  void addSample(const Vector3d& v, int64_t t) { addWeightedSample(v, t, 1.0); }
  void addWeightedSample(const Vector3d& v, int64_t t, double weight);
  const Vector3d& getFilteredData() const { return filtered_; }
  int getNumSamples() const { return numSamples_; }

 private:
  double timeConstant_;
  Vector3d filtered_;
  int numSamples_ = 0;  // stops at 1000
  int64_t lastTimestamp_ = 0;
};

class GyroscopeBiasEstimator {
 public:
  GyroscopeBiasEstimator() { reset(); }
  void reset();
  void processGyroscope(const Vector3d& g, int64_t t);
  void processAccelerometer(const Vector3d& a, int64_t t);
  void getGyroBias(Vector3d& out) const;

 private:
  void updateGyroBias(const Vector3d& g, int64_t t);

  LowPassFilter accFilter_{1.0};
  LowPassFilter gyroFilter_{10.0};
  LowPassFilter biasFilter_{0.15000000596046448};
  Vector3d smoothedGyroDiff_, smoothedAccDiff_;
  int gyroStill_ = 0, accStill_ = 0;
  int gyroStillNeeded_ = 3, accStillNeeded_ = 3;
};

class OrientationEKF {
 public:
  OrientationEKF() { reset(); }
  void reset();
  void processGyro(const Vector3d& g, int64_t t);
  void processAcc(const Vector3d& a, int64_t t);
  Matrix4 getPredictedMatrix(double seconds) const;
  bool isReady() const { return ready_; }

  // What the tests look at.
  const Matrix3x3d& state() const { return so3SensorFromWorld_; }
  const Matrix3x3d& covariance() const { return P_; }
  const Matrix3x3d& accelerometerNoise() const { return Ra_; }
  double filteredGyroStep() const { return filteredStep_; }
  bool gyroStepValid() const { return stepValid_; }

 private:
  void filterGyroTimestep(double dt);
  void updateCovariancesAfterMotion();
  void updateAccelCovariance(double norm);
  void observation(const Matrix3x3d& so3SensorFromWorld, Vector3d& out) const;

  Matrix3x3d so3SensorFromWorld_, so3LastMotion_;
  Matrix3x3d P_, Q_, Ra_;
  Matrix3x3d S_, K_, H_;  // innovation covariance, gain, Jacobian
  Vector3d z_, nu_, x_;
  Vector3d down_;
  int64_t lastGyroTimestamp_ = 0;  // 0: none yet
  Vector3d lastGyro_;
  bool stepStarted_ = false, stepValid_ = false;
  double filteredStep_ = 0;
  int stepCount_ = 0;
  double previousAccelNorm_ = 0, movingAverageAccelNormChange_ = 0;
  bool ready_ = false;
};

class OrientationTracker {
 public:
  virtual ~OrientationTracker() = default;
  void processGyro(const Vector3d& g, int64_t t);
  void processAcceleration(const Vector3d& a, int64_t t);
  bool isReady() const { return ekf_.isReady(); }
  // The orientation now; the argument is not used (the prediction is fixed).
  Quaternion lastHeadView(double seconds) const;

  const OrientationEKF& filter() const { return ekf_; }
  static const Quaternion kAxis;  // minus a quarter turn about x

 private:
  GyroscopeBiasEstimator biasEstimator_;
  OrientationEKF ekf_;
  Vector3d bias_;
  int64_t lastGyroNs_ = 0;  // monotonic time of the last gyroscope sample; 0: none
};
