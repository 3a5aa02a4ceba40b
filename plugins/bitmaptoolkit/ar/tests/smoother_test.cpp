// The six smoothers as one table: each case feeds samples, clears and
// reads both getters through the common base, with vectors given and
// checked component by component.
#include "plugins/bitmaptoolkit/ar/smoother.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace {

using V = std::array<float, 3>;

// A scalar fills the first component and the others stay zero, so a float of 7.5 is compared as
// {7.5, 0, 0} with expectations whose unset components are zero too.
V components(float v) { return {v, 0, 0}; }
V components(const Vector2& v) { return {v.x, v.y, 0}; }
V components(const Vector3& v) { return {v.x, v.y, v.z}; }

// The general form has no body: only the three specializations below can be used, and another type
// fails to link.
template <typename T>
T of(const V& v);
template <>
float of<float>(const V& v) {
  return v[0];
}
template <>
Vector2 of<Vector2>(const V& v) {
  return {v[0], v[1]};
}
template <>
Vector3 of<Vector3>(const V& v) {
  return {v[0], v[1], v[2]};
}

// Both getters of the smoother behind the base, whatever its kind.
struct Reading {
  V smoothed, extrapolated;
};
template <typename T>
Reading readAs(ISmoother& s) {
  // The reference cast throws std::bad_cast when the object is not a TSmoother of T, so a type
  // code that disagrees with the class shows up as a failure instead of a read through the wrong
  // type.
  auto& t = dynamic_cast<TSmoother<T>&>(s);
  return {components(t.getSmoothedValue()), components(t.getExtrapolatedValue())};
}
// The type code picks the value type: 1 is float, 2 is Vector2, and any other code is tried as
// Vector3, where the cast decides whether that holds.
Reading read(ISmoother& s) {
  switch (s.getSmootherType()) {
    case 1:
      return readAs<float>(s);
    case 2:
      return readAs<Vector2>(s);
    default:
      return readAs<Vector3>(s);
  }
}
// Components beyond the smoother's dimension are dropped: {10, 20, 0} reaches a type 2 smoother as
// (10, 20).
void push(ISmoother& s, const V& v) {
  switch (s.getSmootherType()) {
    case 1:
      return dynamic_cast<TSmoother<float>&>(s).pushValue(of<float>(v));
    case 2:
      return dynamic_cast<TSmoother<Vector2>&>(s).pushValue(of<Vector2>(v));
    default:
      return dynamic_cast<TSmoother<Vector3>&>(s).pushValue(of<Vector3>(v));
  }
}

// A push of the sample, or a clear, then what both getters answer.
struct Step {
  // When set, sample is ignored and the two expected vectors describe the state after the clear.
  bool clear;
  V sample, smoothed, extrapolated;
};
Step pushed(V sample, V smoothed, V extrapolated) { return {false, sample, smoothed, extrapolated}; }
// Without a third vector both getters must agree, as they do for the linear smoother, which has no
// trend to add.
Step pushed(V sample, V smoothed) { return {false, sample, smoothed, smoothed}; }
// A clear does not zero the getters: they keep their last answers until the next push, so the
// cases repeat the previous step's values here.
Step cleared(V smoothed, V extrapolated) { return {true, {}, smoothed, extrapolated}; }

// S and T are named by the caller and the factors deduced. They are captured by value, so the
// returned function can outlive this call, and each call of it makes a new smoother that the
// caller must delete.
template <template <typename> class S, typename T, typename... F>
std::function<ISmoother*()> make(F... factors) {
  return [=] { return new S<T>(factors...); };
}

void expectComponents(const V& got, const V& want, const char* what) {
  for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(got[i], want[i]) << what << " component " << i;
}

// The linear values follow S = a * sample + (1 - a) * S. The double exponential ones follow S = a
// * sample + (1 - a) * (S + D), then D = g * (change of S) + (1 - g) * D, and extrapolate to S +
// D. With both factors 0.5, pushing 0, 10, 10 gives S = 5 and D = 2.5 after the second push, then
// S = 5 + 3.75 = 8.75 and D = 1.875 + 1.25 = 3.125, hence 11.875. The first push sets S to the
// sample outright.
TEST(SmootherTest, EverySmootherFollowsItsMethodFromZero) {
  struct Case {
    const char* name;
    std::function<ISmoother*()> make;
    int type, method;
    std::vector<Step> steps;
  } cases[] = {
      {"linear 0.5", make<LinearSmoother, float>(0.5f), 1, 1,
       {pushed({0}, {0}), pushed({10}, {5}), pushed({10}, {7.5})}},
      {"double exponential 0.5 0.5", make<DoubleExponentialSmoother, float>(0.5f, 0.5f), 1, 2,
       {pushed({0}, {0}, {0}), pushed({10}, {5}, {7.5}), pushed({10}, {8.75}, {11.875})}},
      {"linear, cleared", make<LinearSmoother, float>(0.5f), 1, 1,
       {pushed({0}, {0}), pushed({10}, {5}), cleared({5}, {5}), pushed({-3}, {-3}), pushed({1}, {-1})}},
      // After the clear the next push sets S to the sample and D to zero.
      {"double exponential, cleared", make<DoubleExponentialSmoother, float>(0.5f, 0.5f), 1, 2,
       {pushed({0}, {0}, {0}), pushed({10}, {5}, {7.5}), cleared({5}, {7.5}), pushed({4}, {4}, {4}),
        pushed({8}, {6}, {7})}},
      {"linear 1 follows", make<LinearSmoother, float>(1.f), 1, 1,
       {pushed({3}, {3}), pushed({-7}, {-7}), pushed({12}, {12})}},
      // S the last sample, D the last difference.
      {"double exponential 1 1 follows", make<DoubleExponentialSmoother, float>(1.f, 1.f), 1, 2,
       {pushed({3}, {3}, {3}), pushed({-7}, {-7}, {-17}), pushed({12}, {12}, {31})}},
      {"linear 0 freezes", make<LinearSmoother, float>(0.f), 1, 1,
       {pushed({4}, {4}), pushed({10}, {4}), pushed({20}, {4})}},
      {"double exponential 0 0 freezes", make<DoubleExponentialSmoother, float>(0.f, 0.f), 1, 2,
       {pushed({4}, {4}, {4}), pushed({10}, {4}, {4}), pushed({20}, {4}, {4})}},
      // The trend frozen at zero: S is then the linear smoother's value.
      {"double exponential 0.5 0 freezes the trend", make<DoubleExponentialSmoother, float>(0.5f, 0.f), 1, 2,
       {pushed({0}, {0}, {0}), pushed({10}, {5}, {5}), pushed({10}, {7.5}, {7.5})}},
      {"linear 2 is not limited", make<LinearSmoother, float>(2.f), 1, 1, {pushed({0}, {0}), pushed({10}, {20})}},
      {"double exponential 2 -1 is not limited", make<DoubleExponentialSmoother, float>(2.f, -1.f), 1, 2,
       {pushed({0}, {0}, {0}), pushed({10}, {20}, {0})}},
      {"linear Vector2", make<LinearSmoother, Vector2>(0.5f), 2, 1,
       {pushed({0, 0}, {0, 0}), pushed({10, 20}, {5, 10}), cleared({5, 10}, {5, 10}), pushed({1, 2}, {1, 2})}},
      {"double exponential Vector2", make<DoubleExponentialSmoother, Vector2>(0.5f, 0.5f), 2, 2,
       {pushed({0, 0}, {0, 0}, {0, 0}), pushed({10, 20}, {5, 10}, {7.5, 15}), cleared({5, 10}, {7.5, 15}),
        pushed({1, 2}, {1, 2}, {1, 2})}},
      {"linear Vector3", make<LinearSmoother, Vector3>(0.5f), 3, 1,
       {pushed({0, 0, 0}, {0, 0, 0}), pushed({10, 20, 30}, {5, 10, 15}), cleared({5, 10, 15}, {5, 10, 15}),
        pushed({1, 2, 3}, {1, 2, 3})}},
      {"double exponential Vector3", make<DoubleExponentialSmoother, Vector3>(0.5f, 0.5f), 3, 2,
       {pushed({0, 0, 0}, {0, 0, 0}, {0, 0, 0}), pushed({10, 20, 30}, {5, 10, 15}, {7.5, 15, 22.5}),
        pushed({10, 20, 30}, {8.75, 17.5, 26.25}, {11.875, 23.75, 35.625}),
        cleared({8.75, 17.5, 26.25}, {11.875, 23.75, 35.625}), pushed({1, 2, 3}, {1, 2, 3}, {1, 2, 3})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Deleted through the base: ASan reports a destructor that is not the
    // derived one.
    std::unique_ptr<ISmoother> s(c.make());
    EXPECT_EQ(s->getSmootherType(), c.type);
    EXPECT_EQ(s->getSmootherMethod(), c.method);
    expectComponents(read(*s).smoothed, {0, 0, 0}, "smoothed before any push");
    expectComponents(read(*s).extrapolated, {0, 0, 0}, "extrapolated before any push");
    // The steps share one smoother, so each expectation rests on all the steps before it; after a
    // failure, look at the lowest step index first.
    for (size_t i = 0; i < c.steps.size(); i++) {
      SCOPED_TRACE(i);
      const Step& step = c.steps[i];
      if (step.clear)
        s->clearValues();
      else
        push(*s, step.sample);
      const Reading r = read(*s);
      expectComponents(r.smoothed, step.smoothed, "smoothed");
      expectComponents(r.extrapolated, step.extrapolated, "extrapolated");
    }
  }
}

// Changing a factor must neither recompute the current value nor make the next push count as a
// first one.
TEST(SmootherTest, NewFactorsKeepTheState) {
  LinearSmoother<float> linear(0.5f);
  linear.pushValue(0);
  linear.pushValue(10);
  linear.setSmoothingFactor(1);
  // Still the 5 made with factor 0.5; the new factor acts from the next push on.
  EXPECT_FLOAT_EQ(linear.getSmoothedValue(), 5);
  linear.pushValue(20);
  EXPECT_FLOAT_EQ(linear.getSmoothedValue(), 20);

  DoubleExponentialSmoother<Vector2> trend(0.5f, 0.5f);
  trend.pushValue({0, 0});
  trend.pushValue({10, 20});
  trend.setSmoothingFactor(1, 1);
  EXPECT_FLOAT_EQ(trend.getSmoothedValue().y, 10);
  EXPECT_FLOAT_EQ(trend.getExtrapolatedValue().y, 15);
  // S follows the sample, D becomes the step from the kept S.
  trend.pushValue({20, 40});
  EXPECT_FLOAT_EQ(trend.getSmoothedValue().x, 20);
  // D is 1 * (20 - 5) = 15, which gives 20 + 15 = 35. Had the kept S been lost, the push would
  // have counted as a first one and answered 20.
  EXPECT_FLOAT_EQ(trend.getExtrapolatedValue().x, 35);
  EXPECT_FLOAT_EQ(trend.getExtrapolatedValue().y, 70);
}

}  // namespace
