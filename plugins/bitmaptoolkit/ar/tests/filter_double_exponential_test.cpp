// The corner filter against the smoothing written out in doubles: the
// first two updates, the dead-band, the clamp on the prediction, and the
// resets of both forms.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugins/bitmaptoolkit/ar/filter_double_exponential.h"

namespace {

using P = cv::Point_<float>;

struct Params {
  double a, c, p, J, D;
};
const Params kPicture = {0.2, 0.2, 0.2, 25, 35};
const Params kFirst = {0.25, 0.25, 0.25, 0.03, 0.05};

FilterDoubleExponential made(const Params& k) {
  FilterDoubleExponential f{};
  f.smoothing = static_cast<float>(k.a);
  f.correction = static_cast<float>(k.c);
  f.prediction = static_cast<float>(k.p);
  f.jitterRadius = static_cast<float>(k.J);
  f.maxDeviationRadius = static_cast<float>(k.D);
  f.Reset();
  return f;
}

// One point of the filter, in doubles, as the smoothing is defined.
struct Oracle {
  explicit Oracle(const Params& params) : k(params) {}
  Params k;
  int count = 0;
  cv::Point2d s, r, b;
  cv::Point2d unclamped;  // the last prediction before the clamp
  cv::Point2d update(cv::Point2d m) {
    cv::Point2d out, nb;
    if (count == 0) {
      out = m;
    } else if (count == 1) {
      out = (m + r) * 0.5;
      nb = k.c * (out - s) + (1 - k.c) * b;
    } else {
      const double d = cv::norm(m - s);
      const cv::Point2d x = d <= k.J ? (d / k.J) * m + (1 - d / k.J) * s : m;
      const cv::Point2d f = (1 - k.a) * x + k.a * (s + b);
      nb = k.c * (f - s) + (1 - k.c) * b;
      out = f + k.p * nb;
      unclamped = out;
      const double e = cv::norm(out - m);
      if (e > k.D) out = (k.D / e) * out + (1 - k.D / e) * m;
    }
    s = out;
    r = m;
    b = nb;
    count = std::min(count + 1, 2);
    return out;
  }
};

// The four corners of a square of side w at (x, y).
std::vector<P> corners(float x, float y, float w) { return {{x, y}, {x + w, y}, {x + w, y + w}, {x, y + w}}; }

}  // namespace

TEST(FilterDoubleExponential, FollowsTheSmoothingOverASequence) {
  struct Case {
    const char* name;
    Params k;
    std::vector<std::vector<P>> inputs;
  };
  const Case cases[] = {
      {"picture values, a corner that moves, jumps and settles",
       kPicture,
       {corners(100, 100, 50), corners(104, 98, 50), corners(110, 97, 51), corners(170, 150, 60),
        corners(171, 151, 60), corners(171, 151, 60), corners(60, 20, 40)}},
      {"first values, moves below and above the radii",
       kFirst,
       {corners(0, 0, 1), corners(0.01f, 0, 1), corners(0.02f, 0.01f, 1), corners(0.5f, 0.5f, 1),
        corners(0.51f, 0.5f, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilterDoubleExponential f = made(c.k);
    std::vector<Oracle> oracle(4, Oracle(c.k));
    for (size_t step = 0; step < c.inputs.size(); step++) {
      f.Update(c.inputs[step]);
      ASSERT_EQ(f.output.size(), 4u);
      for (int i = 0; i < 4; i++) {
        const cv::Point2d want = oracle[i].update(cv::Point2d(c.inputs[step][i]));
        EXPECT_NEAR(f.output[i].x, want.x, 1e-3 + 1e-5 * std::abs(want.x)) << "step " << step << " point " << i;
        EXPECT_NEAR(f.output[i].y, want.y, 1e-3 + 1e-5 * std::abs(want.y)) << "step " << step << " point " << i;
      }
      EXPECT_EQ(f.updateCount, std::min<unsigned>(step + 1, 2));
    }
  }
}

TEST(FilterDoubleExponential, TheFirstUpdateIsTheInputAndTheSecondTheMean) {
  FilterDoubleExponential f = made(kPicture);
  const std::vector<P> first = corners(10, 20, 30), second = corners(14, 26, 34);
  f.Update(first);
  EXPECT_EQ(f.output, first);
  EXPECT_EQ(f.updateCount, 1u);
  f.Update(second);
  for (int i = 0; i < 4; i++) EXPECT_EQ(f.output[i], (first[i] + second[i]) * 0.5f) << i;
  EXPECT_EQ(f.updateCount, 2u);
}

// With zero trend a measurement at distance d within the radius J lands at
// d / J of the way from the history to it: nearer the history the nearer
// it is, and on it when it is the history.
TEST(FilterDoubleExponential, AMeasurementWithinTheJitterRadiusIsPulledTowardsTheHistory) {
  const float distances[] = {0, 2.5f, 10, 20, 25};
  double lastShare = -1;
  for (float d : distances) {
    SCOPED_TRACE("distance " + std::to_string(d));
    FilterDoubleExponential f = made(kPicture);
    const std::vector<P> still = corners(200, 100, 40);
    // Two equal updates: output the points, trend zero.
    f.Update(still);
    f.Update(still);
    for (const P& t : f.trend) ASSERT_EQ(t, P(0, 0));
    std::vector<P> moved = still;
    for (P& q : moved) q.x += d;
    f.Update(moved);
    for (int i = 0; i < 4; i++) {
      const double share = (f.output[i].x - still[i].x) / (d == 0 ? 1 : d);
      if (d == 0) {
        EXPECT_EQ(f.output[i], still[i]);
        continue;
      }
      EXPECT_GT(f.output[i].x, still[i].x);
      EXPECT_LT(f.output[i].x, moved[i].x);
      EXPECT_FLOAT_EQ(f.output[i].y, still[i].y);
      if (i == 0) {
        EXPECT_GT(share, lastShare);
        lastShare = share;
      }
    }
  }
}

TEST(FilterDoubleExponential, APredictionTooFarFromTheMeasurementIsPulledBackToTheRadius) {
  FilterDoubleExponential f = made(kPicture);
  std::vector<Oracle> oracle(4, Oracle(kPicture));
  // A fast, steady run builds a trend; then the corners turn back, and the
  // prediction runs on past them.
  std::vector<std::vector<P>> run;
  for (int step = 0; step < 8; step++) run.push_back(corners(100 + 60.f * step, 100 + 20.f * step, 50));
  run.push_back(corners(300, 180, 50));
  for (const std::vector<P>& in : run) {
    f.Update(in);
    for (int i = 0; i < 4; i++) oracle[i].update(cv::Point2d(in[i]));
  }
  for (int i = 0; i < 4; i++) {
    const cv::Point2d q(f.output[i]), m(run.back()[i]), far = oracle[i].unclamped;
    ASSERT_GT(cv::norm(far - m), 35.0) << "the case must overshoot, point " << i;
    EXPECT_NEAR(cv::norm(q - m), 35.0, 1e-3) << i;
    // On the line from the measurement to the prediction.
    const cv::Point2d u = (far - m) / cv::norm(far - m);
    EXPECT_NEAR(q.x, m.x + 35.0 * u.x, 1e-3) << i;
    EXPECT_NEAR(q.y, m.y + 35.0 * u.y, 1e-3) << i;
  }
}

TEST(FilterDoubleExponential, ShortInputsAndAnOffDeadBandAreSafe) {
  FilterDoubleExponential f = made(kPicture);
  f.Update(corners(1, 2, 3));
  const std::vector<P> kept = f.output;
  f.Update({P(9, 9), P(9, 9), P(9, 9)});
  EXPECT_EQ(f.output, kept);
  EXPECT_EQ(f.updateCount, 1u);

  // Radius 0: no dead-band, the measurement itself is smoothed.
  Params k = kPicture;
  k.J = 0;
  FilterDoubleExponential g = made(k);
  Oracle o(k);
  o.k.J = -1;  // the oracle's d <= J never holds
  const std::vector<std::vector<P>> inputs = {corners(0, 0, 10), corners(0, 0, 10), corners(0, 0, 10),
                                              corners(3, 0, 10)};
  for (const std::vector<P>& in : inputs) {
    g.Update(in);
    const cv::Point2d want = o.update(cv::Point2d(in[0]));
    EXPECT_TRUE(std::isfinite(g.output[0].x));
    EXPECT_NEAR(g.output[0].x, want.x, 1e-4);
  }
}

TEST(FilterDoubleExponential, ResetGivesZeroPointsAndCountZero) {
  FilterDoubleExponential f = made(kPicture);
  f.Update(corners(5, 6, 7));
  f.Update(corners(8, 9, 7));
  f.Reset();
  EXPECT_EQ(f.updateCount, 0u);
  for (const auto* list : {&f.output, &f.lastInput, &f.previousOutput, &f.trend})
    EXPECT_EQ(*list, std::vector<P>(4, P(0, 0)));
  // After a reset the filter starts over.
  f.Update(corners(1, 1, 1));
  EXPECT_EQ(f.output, corners(1, 1, 1));

  FilterDoubleExponential3f g{};
  g.output.assign(5, cv::Point3f(1, 2, 3));
  g.updateCount = 2;
  g.Reset();
  EXPECT_EQ(g.updateCount, 0u);
  for (const auto* list : {&g.output, &g.lastInput, &g.previousOutput, &g.trend})
    EXPECT_EQ(*list, std::vector<cv::Point3f>(2, cv::Point3f(0, 0, 0)));
}
