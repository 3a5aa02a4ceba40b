/*
 * Fuses gyroscope and accelerometer samples into a head orientation and predicts it a little
 * ahead. Each gyroscope sample has its estimated bias removed and then turns the filter's
 * world-to-sensor rotation; each accelerometer sample corrects that rotation towards the measured
 * gravity direction. Both paths leave their latest step in so3LastMotion_ for
 * updateCovariancesAfterMotion, which consumes it. The first accelerometer sample sets the
 * starting tilt, and until then lastHeadView returns the identity.
 */
#include "plugins/sensor/orientation_tracker.h"

#include <time.h>

#include <cmath>

namespace {
int64_t monotonicNs()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace

// A replaceable clock, read by processGyro and lastHeadView, which subtract one reading from the
// other. Sample timestamps are compared only with each other, so they may come from another clock.
int64_t (*SensorClockNs)() = monotonicNs;
int64_t GetTickCountNano() { return SensorClockNs(); }

// ---- low-pass filter ------------------------------------------------------

void LowPassFilter::addWeightedSample(const Vector3d& v, int64_t t, double weight)
{
  // The count stops at 1000, well above the 130 that getGyroBias looks for.
  if (numSamples_ < 1000) numSamples_++;
  if (numSamples_ == 1) {
    filtered_ = v;
    lastTimestamp_ = t;
    return;
  }
  // The weight shortens the elapsed time, so weight 0 gives a = 0 and leaves the value alone while
  // the count and timestamp still advance. With timeConstant_ 0.1, 0.01 s at weight 1 gives a =
  // 0.01 / 0.11 = 0.09.
  const double dt = static_cast<double>(t - lastTimestamp_) * 1e-9 * weight;
  const double a = dt / (dt + timeConstant_);
  filtered_.scale(1 - a);
  Vector3d w = v;
  w.scale(a);
  Vector3d::add(filtered_, w, filtered_);
  lastTimestamp_ = t;
}

// ---- gyroscope bias -------------------------------------------------------

void GyroscopeBiasEstimator::reset()
{
  smoothedGyroDiff_.setZero();
  smoothedAccDiff_.setZero();
  accFilter_ = LowPassFilter(1.0);
  gyroFilter_ = LowPassFilter(10.0);
  biasFilter_ = LowPassFilter(0.15000000596046448);
  gyroStillNeeded_ = accStillNeeded_ = 3;
  gyroStill_ = accStill_ = 0;
}

void GyroscopeBiasEstimator::processAccelerometer(const Vector3d& a, int64_t t)
{
  accFilter_.addSample(a, t);
  // What remains after subtracting the low-pass value is the fast part of the signal; one sample
  // of 0.5 or more restarts the run of still samples.
  Vector3d::sub(a, accFilter_.getFilteredData(), smoothedAccDiff_);
  accStill_ = smoothedAccDiff_.length() < 0.5 ? accStill_ + 1 : 0;
}

void GyroscopeBiasEstimator::processGyroscope(const Vector3d& g, int64_t t)
{
  gyroFilter_.addSample(g, t);
  Vector3d::sub(g, gyroFilter_.getFilteredData(), smoothedGyroDiff_);
  gyroStill_ = smoothedGyroDiff_.length() < 0.00800000037997961 ? gyroStill_ + 1 : 0;
  // Both sensors must have been still for three samples running before the bias may learn.
  if (gyroStill_ >= gyroStillNeeded_ && accStill_ >= accStillNeeded_) updateGyroBias(g, t);
}

void GyroscopeBiasEstimator::updateGyroBias(const Vector3d& g, int64_t t)
{
  // The raw rate decides the weight, but the smoothed rate is what gets averaged. A rate of 0.02
  // has weight (1 - 0.5)² = 0.25, falling to 0 at 0.04; from 0.25 up the sample is not counted at
  // all.
  const double len = g.length();
  if (len >= 0.25) return;
  // A sample moving too fast to be bias still counts, with no weight.
  const double weight = len < 0.04 ? (1 - 25 * len) * (1 - 25 * len) : 0;
  biasFilter_.addWeightedSample(gyroFilter_.getFilteredData(), t, weight);
}

void GyroscopeBiasEstimator::getGyroBias(Vector3d& out) const
{
  const int n = biasFilter_.getNumSamples();
  // The bias is phased in to avoid a jump: nothing up to 30 samples, half at 80, all of it from
  // 130.
  if (n <= 29) {
    out.setZero();
    return;
  }
  out = biasFilter_.getFilteredData();
  if (n < 130) out.scale((n - 30) * 0.01);
}

// ---- filter ----------------------------------------------------------------

void OrientationEKF::reset()
{
  lastGyroTimestamp_ = 0;
  stepStarted_ = stepValid_ = false;
  filteredStep_ = 0;
  stepCount_ = 0;
  previousAccelNorm_ = movingAverageAccelNormChange_ = 0;
  ready_ = false;
  so3SensorFromWorld_.setIdentity();
  so3LastMotion_.setIdentity();
  // setDiagonal leaves the other elements alone, so each covariance is cleared first.
  P_.setZero();
  P_.setDiagonal(25);
  Q_.setZero();
  Q_.setDiagonal(1);
  Ra_.setZero();
  Ra_.setDiagonal(0.5625);
  S_.setZero();
  K_.setZero();
  H_.setZero();
  z_.setZero();
  nu_.setZero();
  x_.setZero();
  lastGyro_.setZero();
  // Only the direction matters, since sO3FromTwoVec normalises its inputs.
  down_.set(0, 0, 9.8100004196167);
}

void OrientationEKF::filterGyroTimestep(double dt)
{
  if (!stepStarted_) {
    filteredStep_ = dt;
    stepCount_ = 1;
    stepStarted_ = true;
    return;
  }
  filteredStep_ = 0.949999988079071 * filteredStep_ + 0.050000011920928955 * dt;
  // The seeding step counts as 1, so the average becomes usable at the eleventh step.
  if (++stepCount_ > 10) stepValid_ = true;
}

void OrientationEKF::processGyro(const Vector3d& g, int64_t t)
{
  if (lastGyroTimestamp_ != 0) {
    double dt;
    if (t - lastGyroTimestamp_ <= 40000000) {
      dt = static_cast<double>(t - lastGyroTimestamp_) * 1e-9;
      filterGyroTimestep(dt);
    } else {
      // A gap: the step the rates are usually given for.
      dt = stepValid_ ? filteredStep_ : 0.01;
    }
    Vector3d w = g;
    // Negated because the matrix takes world to sensor: when the sensor turns one way, the world
    // turns the other way in its frame.
    w.scale(-dt);
    SO3Util::sO3FromMu(w, so3LastMotion_);
    Matrix3x3d::mult(so3LastMotion_, so3SensorFromWorld_, so3SensorFromWorld_);
    updateCovariancesAfterMotion();
    Matrix3x3d q = Q_;
    // Uncertainty grows with the square of the step; 0.01 s adds 0.0001 to each diagonal element
    // with Q_ at 1.
    q.scale(dt * dt);
    P_.plusEquals(q);
  }
  lastGyroTimestamp_ = t;
  lastGyro_ = g;
}

void OrientationEKF::updateCovariancesAfterMotion()
{
  Matrix3x3d t;
  // Computes R P Rᵀ, with R the latest step, so that P_ follows the sensor frame. Callers must set
  // so3LastMotion_ first; it goes back to the identity so that no step is applied twice.
  so3LastMotion_.transpose(t);
  Matrix3x3d::mult(P_, t, t);
  Matrix3x3d::mult(so3LastMotion_, t, P_);
  so3LastMotion_.setIdentity();
}

void OrientationEKF::updateAccelCovariance(double norm)
{
  const double change = std::fabs(norm - previousAccelNorm_);
  previousAccelNorm_ = norm;
  // Unsteady acceleration is trusted less: sigma rises from 0.75 to 7 as the average reaches 0.15.
  // After a reset, a first norm of 9.81 averages to 4.905, and six steady samples then bring it to
  // 0.077.
  movingAverageAccelNormChange_ = 0.5 * (change + movingAverageAccelNormChange_);
  const double sigma =
      movingAverageAccelNormChange_ < 0.15 ? 0.75 + 41.66666666666667 * movingAverageAccelNormChange_ : 7.0;
  Ra_.setZero();
  Ra_.setDiagonal(sigma * sigma);
}

void OrientationEKF::observation(const Matrix3x3d& so3SensorFromWorld, Vector3d& out) const
{
  // Gives the rotation vector from predicted to measured gravity, zero when they agree. z_ must
  // already hold the sample.
  Vector3d predicted;
  Matrix3x3d::mult(so3SensorFromWorld, down_, predicted);
  Matrix3x3d r;
  SO3Util::sO3FromTwoVec(predicted, z_, r);
  SO3Util::muFromSO3(r, out);
}

void OrientationEKF::processAcc(const Vector3d& a, int64_t)
{
  z_ = a;
  updateAccelCovariance(z_.length());
  if (!ready_) {
    SO3Util::sO3FromTwoVec(down_, z_, so3SensorFromWorld_);
    ready_ = true;
    return;
  }
  observation(so3SensorFromWorld_, nu_);
  // Numerical Jacobian of the observation, one axis at a time.
  for (int j = 0; j < 3; j++) {
    // Tilts the state by 1e-7 about one axis and divides the change by the same amount. The
    // difference is nu_ - h because observation returns a residual, whose slope is opposite to
    // that of the prediction.
    Vector3d d;
    d.setComponent(j, 1e-7);
    Matrix3x3d delta, x;
    SO3Util::sO3FromMu(d, delta);
    Matrix3x3d::mult(delta, so3SensorFromWorld_, x);
    Vector3d h;
    observation(x, h);
    Vector3d column;
    Vector3d::sub(nu_, h, column);
    column.scale(10000000.0);
    H_.setColumn(j, column);
  }
  // The Kalman update: gain K = P Hᵀ S⁻¹, correction x = K nu, then P becomes (I - K H) P.
  Matrix3x3d ht, pht, t;
  H_.transpose(ht);
  Matrix3x3d::mult(P_, ht, pht);
  Matrix3x3d::mult(H_, pht, t);
  Matrix3x3d::add(t, Ra_, S_);
  S_.invert(t);
  Matrix3x3d::mult(pht, t, K_);
  Matrix3x3d::mult(K_, nu_, x_);
  Matrix3x3d ikh;
  Matrix3x3d::mult(K_, H_, t);
  ikh.setIdentity();
  ikh.minusEquals(t);
  Matrix3x3d::mult(ikh, P_, P_);
  // The correction is folded into the rotation itself, so x_ carries nothing over to the next
  // sample.
  SO3Util::sO3FromMu(x_, so3LastMotion_);
  Matrix3x3d::mult(so3LastMotion_, so3SensorFromWorld_, so3SensorFromWorld_);
  updateCovariancesAfterMotion();
}

Matrix4 OrientationEKF::getPredictedMatrix(double seconds) const
{
  // Assumes the last bias-corrected rate holds for the whole interval; the filter state is left
  // unchanged.
  Vector3d w = lastGyro_;
  w.scale(-seconds);
  Matrix3x3d motion, x;
  SO3Util::sO3FromMu(w, motion);
  Matrix3x3d::mult(motion, so3SensorFromWorld_, x);
  // Elements are copied with row and column swapped, which inverts the rotation to
  // sensor-to-world.
  Matrix4 out;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) out.set(r, c, x.get(c, r));
  out.set(3, 3, 1);
  return out;
}

// ---- tracker ----------------------------------------------------------------

const Quaternion OrientationTracker::kAxis = {-0.70710677f, 0, 0, 0.70710677f};

void OrientationTracker::processGyro(const Vector3d& g, int64_t t)
{
  // Arrival time on our clock, not t, because lastHeadView measures the sample's age with that
  // clock.
  lastGyroNs_ = GetTickCountNano();
  biasEstimator_.processGyroscope(g, t);
  biasEstimator_.getGyroBias(bias_);
  Vector3d corrected;
  Vector3d::sub(g, bias_, corrected);
  ekf_.processGyro(corrected, t);
}

void OrientationTracker::processAcceleration(const Vector3d& a, int64_t t)
{
  ekf_.processAcc(a, t);
  biasEstimator_.processAccelerometer(a, t);
}

Quaternion OrientationTracker::lastHeadView(double) const
{
  if (lastGyroNs_ == 0) return Quaternion::IDENTITY;
  // The sample's age plus 16 ms of look-ahead: a sample 4 ms old is predicted 0.020 s forward. The
  // argument is ignored.
  const double p = static_cast<double>(GetTickCountNano() - lastGyroNs_) * 1e-9 + 0.016;
  const Matrix4 m = ekf_.getPredictedMatrix(p);
  const Quaternion q = Quaternion::FromRotationMatrix(m.m);
  if (!ekf_.isReady()) return Quaternion::IDENTITY;
  // Applies q first, then kAxis, a turn of -90 degrees about x.
  return Quaternion::multiply(kAxis, q);
}
