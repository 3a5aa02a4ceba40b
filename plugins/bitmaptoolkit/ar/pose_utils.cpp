// AR maths: see pose_utils.h.
#include "plugins/bitmaptoolkit/ar/pose_utils.h"

#include <cmath>

const BtQuaternion BtQuaternion::IDENTITY(0, 0, 0, 1);

BtQuaternion BtQuaternion::FromRotationMatrix(const double* m, bool mirror, bool flipY) {
  double r[3][3];
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 3; col++) r[row][col] = m[4 * col + row];
  if (flipY)
    for (int col = 0; col < 3; col++) r[1][col] = -r[1][col];

  float q[4];  // x, y, z, w
  double trace = r[0][0] + r[1][1] + r[2][2];
  // w is the pivot here, with s above 1: the identity has trace 3, so s = 2 and w = 1.
  if (trace > 0) {
    double s = std::sqrt(trace + 1);
    double f = 0.5 / s;
    q[3] = static_cast<float>(s / 2);
    q[0] = static_cast<float>((r[2][1] - r[1][2]) * f);
    q[1] = static_cast<float>((r[0][2] - r[2][0]) * f);
    q[2] = static_cast<float>((r[1][0] - r[0][1]) * f);
  } else {
    // Built on the largest diagonal element, so s stays away from 0.
    static const int next[3] = {1, 2, 0};
    // A half turn about Y, diag(-1, 1, -1), picks i = 1, giving s = 2 and y = 1 with the rest 0.
    int i = r[0][0] < r[1][1] ? 1 : 0;
    if (r[2][2] > r[i][i]) i = 2;
    int j = next[i], k = next[j];
    double s = std::sqrt(r[i][i] - r[j][j] - r[k][k] + 1);
    double f = 0.5 / s;
    q[i] = static_cast<float>(s / 2);
    q[3] = static_cast<float>((r[k][j] - r[j][k]) * f);
    q[j] = static_cast<float>((r[j][i] + r[i][j]) * f);
    q[k] = static_cast<float>((r[k][i] + r[i][k]) * f);
  }
  // Since q and -q are the same rotation, this equals negating y and z: the turn as seen with the
  // X axis reversed.
  if (mirror) {
    q[0] = -q[0];
    q[3] = -q[3];
  }
  float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  return BtQuaternion(q[0] / len, q[1] / len, q[2] / len, q[3] / len);
}

BtQuaternion BtQuaternion::Slerp(float t, const BtQuaternion& a, const BtQuaternion& b0, bool shortestPath) {
  BtQuaternion b = b0;
  float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  if (c < 0 && shortestPath) {
    c = -c;
    b = BtQuaternion(-b.x, -b.y, -b.z, -b.w);
  }
  // Below this bound sinTheta stays above about 0.044, so the divisions are well conditioned. For
  // c = 0.7071 and t = 0.5 both weights are 0.5412. t is not clamped.
  if (std::fabs(c) < 0.999f) {
    float sinTheta = std::sqrt(1 - c * c);
    float theta = std::atan2(sinTheta, c);
    float k0 = std::sin((1 - t) * theta) / sinTheta;
    float k1 = std::sin(t * theta) / sinTheta;
    return BtQuaternion(k0 * a.x + k1 * b.x, k0 * a.y + k1 * b.y, k0 * a.z + k1 * b.z, k0 * a.w + k1 * b.w);
  }
  // Nearly parallel: the normalised linear blend. Only the long way round
  // (b nearly -a, no flip) can cancel it; a keeps the result defined.
  BtQuaternion r((1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y, (1 - t) * a.z + t * b.z, (1 - t) * a.w + t * b.w);
  float len = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
  if (len < 1e-6f) return a;
  return BtQuaternion(r.x / len, r.y / len, r.z / len, r.w / len);
}

RigidPose RigidPose::operator*(const RigidPose& o) const {
  // The quaternion product is not normalised, so long chains drift in length until renormalised()
  // is called.
  return RigidPose(rotation * o.rotation, apply(o.translation));
}

RigidPose RigidPose::inverse() const {
  double n2 = rotation.dot(rotation);
  if (n2 == 0) return RigidPose(rotation, -translation);
  // Conjugate over length is a unit quaternion whatever the input's length. With the translation
  // still zero, apply() below only rotates, giving -R^T t.
  cv::Quatd inv = rotation.conjugate() / std::sqrt(n2);
  RigidPose r(inv, cv::Vec3d(0, 0, 0));
  r.translation = -r.apply(translation);
  return r;
}

RigidPose RigidPose::renormalised() const {
  double n = rotation.norm();
  if (n == 0) return *this;
  return RigidPose(rotation / n, translation);
}

cv::Vec3d RigidPose::apply(const cv::Vec3d& x) const {
  // A zero quaternion has no direction to normalise into a matrix.
  if (rotation.norm() == 0) return translation;
  return rotation.toRotMat3x3() * x + translation;
}

uint32_t firstPO2From(uint32_t n) {
  uint32_t v = n - 1;
  // The shifts copy the top bit into every lower one, so v + 1 is the next power of two and its
  // half the answer. For 5: 4 becomes 7, then 8, then 4; for 4: 3 stays 3, then 4, then 2.
  v |= v >> 16;
  v |= v >> 8;
  v |= v >> 4;
  v |= v >> 2;
  v |= v >> 1;
  return (v + 1) >> 1;
}

void Sophus2Cv(const RigidPose& pose, cv::Mat& out) {
  double x = pose.rotation.x, y = pose.rotation.y, z = pose.rotation.z, w = pose.rotation.w;
  if (std::sqrt(x * x + y * y + z * z + w * w) < 1e-10) return;
  const cv::Vec3d& t = pose.translation;
  // Unlike apply(), this formula needs a unit quaternion to yield a rotation, so a drifted pose
  // should be renormalised first.
  cv::Mat m = (cv::Mat_<float>(4, 4) << 1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), t[0],
               2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w), t[1],
               2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y), t[2],
               0, 0, 0, 1);
  m.copyTo(out);
}

void cvMatToQuatAndPos(cv::Mat T, BtQuaternion& q, Vector3& p, bool negateFirstColumn, bool mirror) {
  // Negating a column reflects the block, and the row flip requested below reflects it again, so
  // with both it is a proper rotation.
  double s = negateFirstColumn ? -1 : 1;
  double m[16];
  for (int r = 0; r < 3; r++) {
    m[0 + r] = s * T.at<float>(r, 0);
    m[4 + r] = T.at<float>(r, 1);
    m[8 + r] = T.at<float>(r, 2);
    m[12 + r] = T.at<float>(r, 3);
  }
  m[3] = m[7] = m[11] = 0;
  m[15] = 1;
  // Identity T with the first column negated becomes diag(-1, -1, 1), so r is (0, 0, 1, 0) and q
  // ends as (1, 0, 0, 0), a half turn about X.
  BtQuaternion r = BtQuaternion::FromRotationMatrix(m, mirror, true);
  // (0, 1, 0, 0) * r: the half turn about Y on the left.
  q = BtQuaternion(r.z, r.w, -r.x, -r.y);
  // Only mirror alters the position; the column and row flips touch the rotation alone.
  p = Vector3(mirror ? -T.at<float>(0, 3) : T.at<float>(0, 3), T.at<float>(1, 3), T.at<float>(2, 3));
}

cv::Mat ExpSO3(const float& x, const float& y, const float& z) {
  float theta = std::sqrt(x * x + y * y + z * z);
  cv::Mat W = (cv::Mat_<float>(3, 3) << 0, -z, y, z, 0, -x, -y, x, 0);
  cv::Mat I = cv::Mat::eye(3, 3, CV_32F);
  cv::Mat WW = W * W;
  // Rodrigues' formula divides by theta, so tiny angles use its series limits, 1 and 1/2; a zero
  // vector gives the identity.
  if (theta < 1e-4f) return I + W + 0.5f * WW;
  return I + W * (std::sin(theta) / theta) + WW * ((1 - std::cos(theta)) / (theta * theta));
}

cv::Mat ExpSO3(const cv::Mat& v) {
  return ExpSO3(v.at<float>(0), v.at<float>(1), v.at<float>(2));
}

cv::Point2f Camera2Pixel(cv::Mat p, cv::Mat K) {
  float X = p.at<float>(0, 0), Y = p.at<float>(1, 0), Z = p.at<float>(2, 0);
  // Skew is not read from K. With focal length 500 and centre 320, X = 1 at Z = 2 lands at 570.
  return cv::Point2f(K.at<float>(0, 0) * X / Z + K.at<float>(0, 2), K.at<float>(1, 1) * Y / Z + K.at<float>(1, 2));
}
