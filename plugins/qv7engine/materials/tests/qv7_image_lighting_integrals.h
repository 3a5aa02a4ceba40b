// Integrals of the GGX lobe worked out by the image-based lighting's
// tests in double precision, on dense grids, and the cube-map rules the
// tests fill their sources by.
#pragma once
#include <cmath>
#include <functional>

namespace qv7lobe {
constexpr double kPi = 3.14159265358979323846;
struct D3 {
  double x, y, z;
  D3 operator+(const D3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  D3 operator*(double s) const { return {x * s, y * s, z * s}; }
  double dot(const D3& o) const { return x * o.x + y * o.y + z * o.z; }
  D3 cross(const D3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  D3 unit() const { return *this * (1.0 / std::sqrt(dot(*this))); }
};

// The direction of texel (x, y) of a face of n texels, by the cube-map
// rules: face order +x -x +y -y +z -z, s across and t down the rows.
inline D3 texelDirection(int face, int x, int y, int n)
{
  const double s = 2.0 * (x + 0.5) / n - 1.0, t = 2.0 * (y + 0.5) / n - 1.0;
  const D3 d[6] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t}, {s, -1, -t}, {s, -t, 1}, {-s, -t, -1}};
  return d[face].unit();
}

// Half vectors of the GGX lobe about n on a midpoint grid of the lobe's
// cumulative distribution: each cell holds an equal part of D(h) n.h.
inline void overLobe(const D3& n, double alpha, int cells, const std::function<void(const D3&)>& each)
{
  const D3 up = std::fabs(n.z) < 0.9 ? D3{0, 0, 1} : D3{1, 0, 0};
  const D3 tx = up.cross(n).unit(), ty = n.cross(tx);
  for (int i = 0; i < cells; i++) {
    const double u = (i + 0.5) / cells;
    const double c2 = (1 - u) / (1 + (alpha * alpha - 1) * u), c = std::sqrt(c2), s = std::sqrt(1 - c2);
    for (int j = 0; j < cells; j++) {
      const double phi = 2 * kPi * (j + 0.5) / cells;
      each(tx * (s * std::cos(phi)) + ty * (s * std::sin(phi)) + n * c);
    }
  }
}

// Smith's masking-shadowing, height-correlated, for GGX.
inline double smithG(double nDotV, double nDotL, double alpha)
{
  const double a2 = alpha * alpha;
  return 2 * nDotL * nDotV /
         (nDotL * std::sqrt(nDotV * nDotV * (1 - a2) + a2) + nDotV * std::sqrt(nDotL * nDotL * (1 - a2) + a2));
}
}  // namespace qv7lobe
