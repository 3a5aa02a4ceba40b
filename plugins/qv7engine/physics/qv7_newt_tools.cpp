// The binding's free functions: matrix conversions, collision queries and
// the implicit spring.
#include <OgreMatrix3.h>

#include <cmath>

#include "plugins/qv7engine/physics/qv7_newt.h"

namespace OgreNewt {

namespace Converters {

// Converts poses between Ogre's types and flat arrays of 16 floats, queries collisions for extreme
// points and boxes, and computes a damped spring's acceleration. The arrays hold a matrix column
// by column: row i, column j sits at 4 * j + i and the position at 12 to 14, a layout the four
// matrix converters share. No state is kept between calls.
void QuatPosToMatrix(const Ogre::Quaternion& orient, const Ogre::Vector3& pos, float* matrix)
{
  Ogre::Quaternion q = orient;
  const float length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  // A zero quaternion names no rotation: it stands for none.
  if (length > 0 && std::isfinite(length)) {
    // ToRotationMatrix does not normalise, so a quaternion off unit length would give a distorted
    // matrix; NaN and infinite lengths take the other branch.
    const float inv = 1.0f / length;
    q = Ogre::Quaternion(q.w * inv, q.x * inv, q.y * inv, q.z * inv);
  } else {
    q = Ogre::Quaternion::IDENTITY;
  }
  Ogre::Matrix3 r;
  q.ToRotationMatrix(r);
  for (int row = 0; row < 3; row++) {
    for (int col = 0; col < 3; col++) matrix[4 * row + col] = r[col][row];
    matrix[4 * row + 3] = 0;
  }
  matrix[12] = pos.x;
  matrix[13] = pos.y;
  matrix[14] = pos.z;
  matrix[15] = 1;
}

void MatrixToQuatPos(const float* matrix, Ogre::Quaternion& orient, Ogre::Vector3& pos)
{
  Ogre::Matrix3 r;
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 3; col++) r[col][row] = matrix[4 * row + col];
  orient.FromRotationMatrix(r);
  pos = Ogre::Vector3(matrix[12], matrix[13], matrix[14]);
}

void MatrixToMatrix4(const float* matrix, Ogre::Matrix4& out)
{
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) out[i][j] = matrix[4 * j + i];
}

void Matrix4ToMatrix(const Ogre::Matrix4& in, float* matrix)
{
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) matrix[4 * j + i] = in[i][j];
}

Ogre::Quaternion grammSchmidt(const Ogre::Vector3& dir)
{
  Ogre::Vector3 front = dir;
  if (front.length() > 0) front.normalise();
  // v must not be parallel to front. For front (0, 0, 1) the second form would be zero; the first
  // gives v (0, 1, 0), right (-1, 0, 0) and up (0, 1, 0).
  const Ogre::Vector3 v = std::fabs(front.z) > 0.577f ? Ogre::Vector3(-front.y, front.z, 0)
                                                      : Ogre::Vector3(-front.y, front.x, 0);
  Ogre::Vector3 right = front.crossProduct(v);
  if (right.length() > 0) right.normalise();
  const Ogre::Vector3 up = right.crossProduct(front);
  Ogre::Matrix3 m;
  m.FromAxes(front, up, right);
  return Ogre::Quaternion(m);
}

}  // namespace Converters

namespace CollisionTools {

Ogre::Vector3 CollisionSupportVertex(const CollisionPtr& collision, const Ogre::Vector3& dir)
{
  return collision->supportVertex(dir);
}

Ogre::AxisAlignedBox CollisionCalculateFittingAABB(const CollisionPtr& collision, const Ogre::Quaternion& orient,
                                                   const Ogre::Vector3& pos)
{
  // The world box of the collision at that pose: along each world axis the
  // farthest point each way.
  Ogre::Vector3 minimum, maximum;
  // supportVertex is asked in the collision's own frame, so each world axis is turned into it and
  // the found point turned back.
  const Ogre::Quaternion inverse = orient.Inverse();
  for (int i = 0; i < 3; i++) {
    Ogre::Vector3 axis = Ogre::Vector3::ZERO;
    axis[i] = 1;
    maximum[i] = (orient * collision->supportVertex(inverse * axis) + pos)[i];
    minimum[i] = (orient * collision->supportVertex(inverse * -axis) + pos)[i];
  }
  return Ogre::AxisAlignedBox(minimum, maximum);
}

}  // namespace CollisionTools

namespace Springs {

float calculateSpringDamperAcceleration(float dt, float ks, float x, float kd, float s)
{
  // The spring is taken at the end of the step, with speed s + a * dt, and solved for a. With dt
  // 0.01, ks 100, x 1, kd 10 and s 0 this is -100 / 1.11, about -90.1.
  const double num = -(static_cast<double>(ks) * x + static_cast<double>(kd) * s + static_cast<double>(dt) * ks * s);
  const double den = 1.0 + static_cast<double>(dt) * kd + static_cast<double>(dt) * dt * ks;
  return static_cast<float>(num / den);
}

}  // namespace Springs

}  // namespace OgreNewt
