/*
 * Holds a marker's pose, corners and visibility behind one mutex and turns a detected square into
 * that pose. Update solves the pose from four image corners, converts it to the position and
 * orientation that the getters return, and publishes everything in a single hold. Draw paints the
 * stored corners and id onto an image, and GetMarkerBitmap renders the printable pattern for a
 * fiducial id.
 */
#include "plugins/bitmaptoolkit/ar/marker.h"

#include <boost/thread/locks.hpp>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <opencv2/aruco.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "plugins/bitmaptoolkit/ar/manager.h"

ArMarker::ArMarker(unsigned id, float size, MarkerType kind)
    : id_(id), kind_(kind), size_(size), corners_(4, cv::Point2f(0, 0)) {}

Vector3 ArMarker::GetPosition() {
  std::lock_guard<std::mutex> hold(poseLock_);
  return position_;
}

Vector3 ArMarker::GetPixelPosition() {
  std::lock_guard<std::mutex> hold(poseLock_);
  return pixelPosition_;
}

BtQuaternion ArMarker::GetOrientation() {
  std::lock_guard<std::mutex> hold(poseLock_);
  return orientation_;
}

float ArMarker::GetSize() {
  std::lock_guard<std::mutex> hold(poseLock_);
  return size_;
}

bool ArMarker::IsVisible() {
  std::lock_guard<std::mutex> hold(poseLock_);
  return visible_;
}

std::vector<cv::Point2f> ArMarker::GetCorners() {
  std::lock_guard<std::mutex> hold(poseLock_);
  return corners_;
}

void ArMarker::SetSize(float size) {
  std::lock_guard<std::mutex> hold(poseLock_);
  size_ = size;
}

void ArMarker::SetPosition(const Vector3& p) {
  std::lock_guard<std::mutex> hold(poseLock_);
  position_ = p;
}

void ArMarker::SetPixelPosition(const Vector3& p) {
  std::lock_guard<std::mutex> hold(poseLock_);
  pixelPosition_ = p;
}

void ArMarker::SetOrientation(const BtQuaternion& q) {
  std::lock_guard<std::mutex> hold(poseLock_);
  orientation_ = q;
}

void ArMarker::SetVisible(bool visible) {
  std::lock_guard<std::mutex> hold(poseLock_);
  visible_ = visible;
}

void ArMarker::SetCoords(const std::vector<cv::Point2f>& points) {
  if (points.size() < 4) return;
  std::lock_guard<std::mutex> hold(poseLock_);
  corners_.assign(points.begin(), points.begin() + 4);
}

// Multiplying on the right turns about the marker's own x axis, not the camera's: a zero r becomes
// (pi/2, 0, 0). The product needs matrices of equal type and Rodrigues keeps the depth of its
// input, so r must be single precision.
void ArMarker::rotateXAxis(cv::Mat& r) {
  // The single-precision cosine of the single-precision pi/2.
  const float c = -4.371139e-08f;
  cv::Mat R;
  cv::Rodrigues(r, R);
  const cv::Mat X = (cv::Mat_<float>(3, 3) << 1, 0, 0, 0, c, -1, 0, 1, c);
  cv::Mat turned = R * X;
  cv::Rodrigues(turned, r);
}

// Each early return leaves the previous pose, corners and visible flag as they were; hiding a
// marker is left to the caller. The mutex is not recursive, so the size is fetched through GetSize
// before the hold at the end.
void ArMarker::Update(const ArCameraParam& camera, const ArMarkerDetection& detection, bool mirror) {
  const float size = GetSize();
  // The pose solver takes any size; a size that is not positive (or NaN)
  // would give a mirrored or meaningless pose.
  if (!(size > 0) || !std::isfinite(size)) return;
  if (detection.corners.size() != 4) return;
  const ArIntrinsics intrinsics = camera.GetCameraParameter();
  if (!intrinsics.isValid()) return;

  // M: the column-major model-view matrix [R t] with row 2 negated.
  double M[16] = {0};
  try {
    std::vector<cv::Vec3d> rvecs, tvecs;
    const std::vector<std::vector<cv::Point2f>> corners{detection.corners};
    cv::aruco::estimatePoseSingleMarkers(corners, size, intrinsics.cameraMatrix, intrinsics.distortion, rvecs, tvecs);
    if (rvecs.size() != 1 || tvecs.size() != 1) return;
    cv::Mat r;
    cv::Mat(rvecs[0]).convertTo(r, CV_32F);
    rotateXAxis(r);
    cv::Mat rd;
    r.convertTo(rd, CV_64F);
    cv::Matx33d R;
    cv::Rodrigues(rd, R);
    for (int row = 0; row < 3; row++) {
      // Column-major order puts element (row, col) at 4 * col + row, so the translation lands in
      // M[12] to M[14].
      for (int col = 0; col < 3; col++) M[4 * col + row] = R(row, col);
      M[12 + row] = tvecs[0][row];
    }
    M[15] = 1;
    // OpenCV's camera looks along +z. Negating the row reverses that axis for rotation and
    // translation alike, so a marker 5 units ahead gets M[14] = -5.
    for (int col = 0; col < 4; col++) M[4 * col + 2] = -M[4 * col + 2];
  } catch (const std::exception&) {
    return;
  }
  for (double v : M)
    if (!std::isfinite(v)) return;

  const std::vector<cv::Point2f>& c = detection.corners;
  double sides = 0;
  for (int i = 0; i < 4; i++) {
    const double dx = double(c[(i + 1) % 4].x) - c[i].x, dy = double(c[(i + 1) % 4].y) - c[i].y;
    sides += std::sqrt(dx * dx + dy * dy);
  }
  // x and y are the mean of the corners and z is the mean side length in pixels: a square from
  // (10, 10) to (30, 30) gives (20, 20, 20).
  const Vector3 pixel((c[0].x + c[1].x + c[2].x + c[3].x) * 0.25f, (c[0].y + c[1].y + c[2].y + c[3].y) * 0.25f,
                      static_cast<float>(sides) * 0.25f);
  const Vector3 offset = camera.GetCameraOffset();
  // Mirroring negates x before the camera offset is added, so the offset itself is not mirrored.
  const Vector3 position(static_cast<float>(mirror ? -M[12] : M[12]) + offset.x, static_cast<float>(M[13]) + offset.y,
                         static_cast<float>(M[14]) + offset.z);
  const BtQuaternion orientation = BtQuaternion::FromRotationMatrix(M, mirror, true);

  // Solving is finished by now, so readers wait only for these assignments.
  std::lock_guard<std::mutex> hold(poseLock_);
  corners_ = c;
  pixelPosition_ = pixel;
  visible_ = true;
  position_ = position;
  orientation_ = orientation;
}

void ArMarker::Draw(cv::Mat& image) {
  std::lock_guard<std::mutex> hold(poseLock_);
  if (corners_.size() != 4) return;
  cv::Point p[4];
  for (int i = 0; i < 4; i++) p[i] = cv::Point(cvRound(corners_[i].x), cvRound(corners_[i].y));
  const cv::Scalar blue(255, 0, 0), green(0, 255, 0), red(0, 0, 255);
  for (int i = 0; i < 4; i++) cv::line(image, p[i], p[(i + 1) % 4], blue, 1, cv::LINE_AA);
  // Corners 0, 1 and 2 get red, green and blue squares and corner 3 gets none, which shows the
  // marker's turn and winding. The scalars are in BGR order.
  const cv::Scalar squares[3] = {red, green, blue};
  for (int i = 0; i < 3; i++)
    cv::rectangle(image, p[i] - cv::Point(2, 2), p[i] + cv::Point(2, 2), squares[i], 1, cv::LINE_AA);
  int sx = 0, sy = 0;
  for (const cv::Point2f& q : corners_) {
    sx += static_cast<int>(q.x);
    sy += static_cast<int>(q.y);
  }
  char text[32];
  std::snprintf(text, sizeof text, "id=%d", static_cast<int>(id_));
  cv::putText(image, text, cv::Point(sx / 4, sy / 4), cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(0, 255, 255), 2,
              cv::LINE_8);
}

cv::Mat ArMarker::GetMarkerBitmap(int size) const {
  if (kind_ != MARKER_TYPE_FIDUCIAL) return cv::Mat();
  // The pattern is 7 cells wide, 5 of code and a border cell on either side, so the image is not
  // size pixels wide: size 100 gives cells of 25 and a side of 175. A size below 4 gives an empty
  // image, and the 64-bit product catches sides beyond int.
  const int cell = size / 4;
  if (cell < 1 || int64_t(cell) * 7 > INT_MAX) return cv::Mat();
  cv::Mat image;
  try {
    const cv::Ptr<cv::aruco::Dictionary> dictionary =
        cv::aruco::getPredefinedDictionary(cv::aruco::DICT_ARUCO_ORIGINAL);
    // The dictionary has one row per id, so an id past its last row has no pattern to draw.
    if (id_ >= static_cast<unsigned>(dictionary->bytesList.rows)) return cv::Mat();
    cv::aruco::drawMarker(dictionary, static_cast<int>(id_), 7 * cell, image, 1);
  } catch (const cv::Exception&) {
    return cv::Mat();
  }
  return image;
}
