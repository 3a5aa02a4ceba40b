/*
 * Iterates on the longitude difference between the two points on an auxiliary sphere until it
 * settles, then turns the resulting angles into a distance and bearing, and those into east and
 * north. The code after the loop reuses the sines, cosines and sigma terms left by the last pass.
 * Both early returns leave the zero defaults of the result in place and set just the outcome.
 */
#include "plugins/sensor/geodesic.h"

#include <cmath>

namespace {
// The flattening f fixes two of the constants below: 1 - f, and f / 16 = 0.0002095506665. Changing
// the ellipsoid means changing all five together.
constexpr double kFlattening = 0.003352810664;
constexpr double kOneMinusF = 0.996647189336;
constexpr double kSemiMinor = 6356752.314245;
constexpr double kSecondEccentricity2 = 0.006739496742333464;
constexpr double kFOver16 = 0.0002095506665;
constexpr int kIterations = 100;
}  // namespace

GeodesicOffset GeodesicInverse(double lon1, double lat1, double lon2, double lat2)
{
  GeodesicOffset r;
  // L is not wrapped at the date line; lambda enters the formulas through its sine and cosine, so
  // a whole extra turn changes nothing.
  const double L = lon2 - lon1;
  const double U1 = std::atan(kOneMinusF * std::tan(lat1)), U2 = std::atan(kOneMinusF * std::tan(lat2));
  const double sinU1 = std::sin(U1), cosU1 = std::cos(U1), sinU2 = std::sin(U2), cosU2 = std::cos(U2);
  double lambda = L, sinLambda = 0, cosLambda = 0;
  double sinSigma = 0, cosSigma = 0, sigma = 0, cos2Alpha = 0, cos2SigmaM = 0;
  bool converged = false;
  for (int i = 0; i < kIterations && !converged; i++) {
    sinLambda = std::sin(lambda);
    cosLambda = std::cos(lambda);
    const double a = cosU2 * sinLambda, b = cosU1 * sinU2 - sinU1 * cosU2 * cosLambda;
    sinSigma = std::sqrt(a * a + b * b);
    // Has to return here, because sinAlpha divides by sinSigma.
    if (sinSigma == 0) {
      r.outcome = GeodesicOffset::kCoincident;
      return r;
    }
    cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLambda;
    sigma = std::atan2(sinSigma, cosSigma);
    const double sinAlpha = cosU1 * cosU2 * sinLambda / sinSigma;
    cos2Alpha = 1 - sinAlpha * sinAlpha;
    // Both points on the equator: the midpoint term has no meaning and drops out.
    cos2SigmaM = cos2Alpha != 0 ? cosSigma - 2 * sinU1 * sinU2 / cos2Alpha : 0;
    if (std::isnan(cos2SigmaM)) cos2SigmaM = 0;
    const double C = kFOver16 * cos2Alpha * (4 + kFlattening * (4 - 3 * cos2Alpha));
    const double previous = lambda;
    lambda = L + (1 - C) * kFlattening * sinAlpha *
                     (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
    // 1e-12 radians is a few micrometres on the ground. A NaN input fails this comparison on each
    // pass and so ends as kNoConvergence.
    converged = std::fabs(lambda - previous) <= 1e-12;
  }
  if (!converged) {
    r.outcome = GeodesicOffset::kNoConvergence;
    return r;
  }
  // On the equator cos2Alpha is 0, so A = 1 and B = 0. With L = 0.01, lambda settles at 0.01 / (1
  // - f) = 0.0100336, which gives 63781.4 m.
  const double u2 = cos2Alpha * kSecondEccentricity2;
  const double A = 1 + u2 / 16384 * (4096 + u2 * (-768 + u2 * (320 - 175 * u2)));
  const double B = u2 / 1024 * (256 + u2 * (-128 + u2 * (74 - 47 * u2)));
  const double deltaSigma =
      B * sinSigma *
      (cos2SigmaM + B / 4 *
                        (cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM) -
                         B / 6 * cos2SigmaM * (-3 + 4 * sinSigma * sinSigma) * (-3 + 4 * cos2SigmaM * cos2SigmaM)));
  r.distance = kSemiMinor * A * (sigma - deltaSigma);
  r.azimuth = std::atan2(cosU2 * sinLambda, cosU1 * sinU2 - sinU1 * cosU2 * cosLambda);
  r.east = r.distance * std::sin(r.azimuth);
  r.north = r.distance * std::cos(r.azimuth);
  return r;
}
