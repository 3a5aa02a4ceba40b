// Smoothers of a stream of samples fed one at a time: a linear (single
// exponential) one and a double-exponential one with a trend term, each
// over a float, a Vector2 or a Vector3. Vectors are smoothed component by
// component with the same factors. Used on the VM thread only; the state
// is inline, so a push or a read neither locks nor allocates.
#pragma once
#include "plugins/bitmaptoolkit/ar/pose_utils.h"

// What code holding only the base can ask: the value kind, the method, and
// a restart from the next sample.
class ISmoother {
 public:
  virtual ~ISmoother() = default;
  // 1 float, 2 Vector2, 3 Vector3.
  virtual int getSmootherType() = 0;
  // 1 linear, 2 double exponential.
  virtual int getSmootherMethod() = 0;
  // The next push restarts from its sample; the getters keep answering
  // the last values until then.
  virtual void clearValues() = 0;
};

template <typename T>
struct SmootherKind;
template <>
struct SmootherKind<float> {
  static constexpr int number = 1;
};
template <>
struct SmootherKind<Vector2> {
  static constexpr int number = 2;
};
template <>
struct SmootherKind<Vector3> {
  static constexpr int number = 3;
};

template <typename T>
class TSmoother : public ISmoother {
 public:
  int getSmootherType() override { return SmootherKind<T>::number; }
  virtual void pushValue(T sample) = 0;
  // The estimate one sample ahead.
  virtual T getExtrapolatedValue() = 0;
  virtual T getSmoothedValue() = 0;
};

// value = factor * sample + (1 - factor) * value; the first sample is
// taken as it is. Factors are used as given, even outside 0..1.
template <typename T>
class LinearSmoother : public TSmoother<T> {
 public:
  explicit LinearSmoother(float factor) : factor_(factor) {}
  int getSmootherMethod() override { return 1; }
  void clearValues() override { initialised_ = false; }
  void pushValue(T sample) override {
    if (!initialised_) {
      value_ = sample;
      initialised_ = true;
    } else {
      value_ = sample * factor_ + value_ * (1 - factor_);
    }
  }
  // No trend: the estimate ahead is the value itself.
  T getExtrapolatedValue() override { return value_; }
  T getSmoothedValue() override { return value_; }
  // The state stays as it is.
  void setSmoothingFactor(float factor) { factor_ = factor; }

 private:
  float factor_;
  T value_{};
  bool initialised_ = false;
};

// Holt's linear trend: S = a x + (1 - a)(S + D), then
// D = b (S - previous S) + (1 - b) D; the first sample sets S and zeroes D.
template <typename T>
class DoubleExponentialSmoother : public TSmoother<T> {
 public:
  DoubleExponentialSmoother(float a, float b) : a_(a), b_(b) {}
  int getSmootherMethod() override { return 2; }
  void clearValues() override { initialised_ = false; }
  void pushValue(T sample) override {
    if (!initialised_) {
      s_ = sample;
      d_ = T{};
      initialised_ = true;
      return;
    }
    const T previous = s_;
    s_ = sample * a_ + (previous + d_) * (1 - a_);
    d_ = (s_ - previous) * b_ + d_ * (1 - b_);
  }
  T getExtrapolatedValue() override { return s_ + d_; }
  T getSmoothedValue() override { return s_; }
  // The state stays as it is.
  void setSmoothingFactor(float a, float b) {
    a_ = a;
    b_ = b;
  }

 private:
  float a_, b_;
  T s_{}, d_{};
  bool initialised_ = false;
};

extern template class LinearSmoother<float>;
extern template class LinearSmoother<Vector2>;
extern template class LinearSmoother<Vector3>;
extern template class DoubleExponentialSmoother<float>;
extern template class DoubleExponentialSmoother<Vector2>;
extern template class DoubleExponentialSmoother<Vector3>;
