// A 3-D vector of the listener and sources.
#pragma once

namespace cAudio {

struct cVector3 {
  float x = 0, y = 0, z = 0;
  cVector3() = default;
  cVector3(float nx, float ny, float nz) : x(nx), y(ny), z(nz) {}
  cVector3 operator-(const cVector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  cVector3 operator+(const cVector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  // Exact comparison without tolerance: 0 equals -0, and a vector holding a NaN is unequal even to
  // itself.
  bool operator==(const cVector3& o) const { return x == o.x && y == o.y && z == o.z; }
  // out needs room for three floats.
  void getAsArray(float* out) const
  {
    out[0] = x;
    out[1] = y;
    out[2] = z;
  }
};

}  // namespace cAudio
