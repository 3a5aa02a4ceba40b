/*
 * Refines camera poses and 3D points together until the projected points lie closer to their
 * measured pixels. Each round of adjustWindow linearizes the errors from residualOf, solves for
 * the free views, derives the points' moves from that and applies both to copies. costOf then
 * judges the copies, and only a lower cost lets them replace the caller's data. An observation's
 * view and point are used directly as subscripts, so they must be valid indexes.
 */
#include "plugins/bitmaptoolkit/ar/window_adjustment.h"

#include <opencv2/calib3d.hpp>

#include <cmath>

namespace {

struct Residual {
  // Projected minus measured, in pixels; it stays zero when front is false, so front has to be
  // checked first.
  cv::Vec2d r;
  cv::Vec3d camera;  // the point in the view's frame
  bool front = false;
};

Residual residualOf(const cv::Matx33d& K, const AdjustView& v, const cv::Vec3d& X, const cv::Point2d& px) {
  Residual out;
  out.camera = v.R * X + v.t;
  const double z = out.camera[2];
  out.front = z > 1e-9;
  if (!out.front) return out;
  // With a focal length of 500, a centre of 320 and a camera point at x = 0.2, z = 2, u is 500 *
  // 0.2 / 2 + 320 = 370.
  const double u = K(0, 0) * out.camera[0] / z + K(0, 2), w = K(1, 1) * out.camera[1] / z + K(1, 2);
  out.r = cv::Vec2d(u - px.x, w - px.y);
  return out;
}

// Beyond k the weight falls so that the pull of an outlier stops growing: e = 4 with k = 2 gives
// 0.5.
double huberWeight(double e, double k) { return e <= k ? 1 : k / e; }

// The robust cost; points behind a view count as a large error so a step
// that puts them there is refused.
double costOf(const cv::Matx33d& K, const std::vector<AdjustView>& views, const std::vector<AdjustPoint>& points,
              const std::vector<AdjustObservation>& observations, double k) {
  double cost = 0;
  for (const AdjustObservation& o : observations) {
    Residual r = residualOf(K, views[o.view], points[o.point].world, o.pixel);
    if (!r.front) {
      cost += 1e6;
      continue;
    }
    const double e = cv::norm(r.r);
    // Quadratic up to k and linear beyond, both being k * k at e = k. For k = 2 an error of 4
    // costs 12 instead of 16.
    cost += e <= k ? e * e : 2 * k * e - k * k;
  }
  return cost;
}

// Builds the matrix whose product with b is the cross product a x b.
void skew(const cv::Vec3d& a, cv::Matx33d& out) { out = cv::Matx33d(0, -a[2], a[1], a[2], 0, -a[0], -a[1], a[0], 0); }

}  // namespace

bool adjustWindow(const cv::Matx33d& K, std::vector<AdjustView>& views, std::vector<AdjustPoint>& points,
                  const std::vector<AdjustObservation>& observations, int iterations, double huber) {
  // Maps a view to its block of six unknowns, turn first and then shift, or to -1 when fixed.
  // Views fixed, free, free give -1, 0, 1 and n = 12.
  std::vector<int> poseIndex(views.size(), -1);
  int freeViews = 0;
  for (size_t v = 0; v < views.size(); v++)
    if (!views[v].fixed) poseIndex[v] = freeViews++;
  const int n = 6 * freeViews;
  double cost = costOf(K, views, points, observations, huber);
  double lambda = 1e-3;
  bool improved = false;
  std::vector<std::vector<int>> seenBy(points.size());
  for (size_t i = 0; i < observations.size(); i++) seenBy[observations[i].point].push_back(static_cast<int>(i));

  for (int it = 0; it < iterations; it++) {
    cv::Mat Hpp = cv::Mat::zeros(n, n, CV_64F), bp = cv::Mat::zeros(n, 1, CV_64F);
    // Per point: its 3x3 block, its right side and its 6x3 couplings to the views.
    std::vector<cv::Matx33d> Hll(points.size(), cv::Matx33d::zeros());
    std::vector<cv::Vec3d> bl(points.size(), cv::Vec3d(0, 0, 0));
    std::vector<cv::Matx<double, 6, 3>> Hpl(observations.size(), cv::Matx<double, 6, 3>::zeros());
    for (size_t i = 0; i < observations.size(); i++) {
      const AdjustObservation& o = observations[i];
      const AdjustView& v = views[o.view];
      Residual r = residualOf(K, v, points[o.point].world, o.pixel);
      // Such an observation adds nothing to the equations, though costOf still charges for it.
      if (!r.front) continue;
      const double w = huberWeight(cv::norm(r.r), huber);
      const double x = r.camera[0], y = r.camera[1], z = r.camera[2];
      const cv::Matx23d dProj(K(0, 0) / z, 0, -K(0, 0) * x / (z * z), 0, K(1, 1) / z, -K(1, 1) * y / (z * z));
      // The view moves by a small turn and shift applied after it: the
      // camera point changes by -[p]x dtheta + dt; the point by R dX.
      cv::Matx33d pc;
      skew(r.camera, pc);
      const cv::Matx23d Jrot = dProj * (-pc);
      const cv::Matx23d Jt = dProj;
      const cv::Matx23d Jx = dProj * v.R;
      cv::Matx<double, 2, 6> Jp;
      for (int a = 0; a < 2; a++)
        for (int c = 0; c < 3; c++) {
          Jp(a, c) = Jrot(a, c);
          Jp(a, c + 3) = Jt(a, c);
        }
      const int p = poseIndex[o.view];
      // A fixed view gets no unknowns, but its observations still constrain the points below.
      if (p >= 0) {
        cv::Matx66d h = w * (Jp.t() * Jp);
        cv::Vec6d g = -w * (Jp.t() * r.r);
        for (int a = 0; a < 6; a++) {
          bp.at<double>(6 * p + a) += g[a];
          for (int c = 0; c < 6; c++) Hpp.at<double>(6 * p + a, 6 * p + c) += h(a, c);
        }
      }
      if (!points[o.point].fixed) {
        Hll[o.point] += w * (Jx.t() * Jx);
        bl[o.point] += -w * (Jx.t() * r.r);
        if (p >= 0) Hpl[i] = w * (Jp.t() * Jx);
      }
    }

    // Damp, reduce onto the views, solve, and back-substitute the points.
    cv::Mat S = Hpp.clone(), bs = bp.clone();
    // The 1 keeps the diagonal positive even for a free view whose block is all zero.
    for (int a = 0; a < n; a++) S.at<double>(a, a) += lambda * (1 + Hpp.at<double>(a, a));
    std::vector<cv::Matx33d> HllInv(points.size());
    for (size_t l = 0; l < points.size(); l++) {
      if (points[l].fixed || seenBy[l].empty()) continue;
      cv::Matx33d h = Hll[l];
      for (int a = 0; a < 3; a++) h(a, a) += lambda * (1 + Hll[l](a, a));
      HllInv[l] = h.inv(cv::DECOMP_CHOLESKY);
      for (int i : seenBy[l]) {
        const int p = poseIndex[observations[i].view];
        if (p < 0) continue;
        const cv::Matx<double, 6, 3> A = Hpl[i] * HllInv[l];
        const cv::Vec6d g = A * bl[l];
        for (int a = 0; a < 6; a++) bs.at<double>(6 * p + a) -= g[a];
        // Each pair of free views seeing this point gets coupled, so both triangles of S are
        // filled.
        for (int j : seenBy[l]) {
          const int q = poseIndex[observations[j].view];
          if (q < 0) continue;
          const cv::Matx66d c = A * Hpl[j].t();
          for (int a = 0; a < 6; a++)
            for (int b = 0; b < 6; b++) S.at<double>(6 * p + a, 6 * q + b) -= c(a, b);
        }
      }
    }
    cv::Mat dp = cv::Mat::zeros(n, 1, CV_64F);
    // With no free view there is nothing to solve here and only points move. SVD is the fallback
    // when S is not positive definite.
    if (n > 0 && !cv::solve(S, bs, dp, cv::DECOMP_CHOLESKY) && !cv::solve(S, bs, dp, cv::DECOMP_SVD)) break;

    std::vector<AdjustView> tryViews = views;
    std::vector<AdjustPoint> tryPoints = points;
    for (size_t v = 0; v < views.size(); v++) {
      const int p = poseIndex[v];
      if (p < 0) continue;
      cv::Vec3d turn(dp.at<double>(6 * p), dp.at<double>(6 * p + 1), dp.at<double>(6 * p + 2));
      cv::Vec3d shift(dp.at<double>(6 * p + 3), dp.at<double>(6 * p + 4), dp.at<double>(6 * p + 5));
      cv::Matx33d dR;
      cv::Rodrigues(turn, dR);
      tryViews[v].R = dR * views[v].R;
      // The old shift is turned as well, because the step acts on the camera point: dR * (R * X +
      // t) + shift.
      tryViews[v].t = dR * views[v].t + shift;
    }
    for (size_t l = 0; l < points.size(); l++) {
      if (points[l].fixed || seenBy[l].empty()) continue;
      cv::Vec3d rhs = bl[l];
      for (int i : seenBy[l]) {
        const int p = poseIndex[observations[i].view];
        if (p < 0) continue;
        cv::Vec6d d;
        for (int a = 0; a < 6; a++) d[a] = dp.at<double>(6 * p + a);
        // Takes out what the views' moves already explain; HllInv must be the same damped inverse
        // that was used in the reduction.
        rhs -= Hpl[i].t() * d;
      }
      tryPoints[l].world = points[l].world + HllInv[l] * rhs;
    }
    const double tryCost = costOf(K, tryViews, tryPoints, observations, huber);
    // A cost that is not a number also compares false, so such a step is refused.
    if (tryCost < cost) {
      const bool small = cost - tryCost < 1e-6 * cost;
      views = std::move(tryViews);
      points = std::move(tryPoints);
      cost = tryCost;
      improved = true;
      lambda = std::max(1e-7, lambda / 10);
      if (small) break;
    } else {
      // The next round rebuilds the same equations with more damping, giving a shorter step. From
      // 1e-3, eight refusals in a row exceed 1e4 and end the loop.
      lambda *= 10;
      if (lambda > 1e4) break;
    }
  }
  return improved;
}
