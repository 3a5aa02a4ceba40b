// The camera behind the AR frames: its intrinsics (from values or from a
// calibration file), the frame size they belong to, the clipping distances
// of the overlay projection, and the sensor data a script attaches to each
// frame. Owned by one script object on the VM thread; worker threads see
// copies only, so it holds no lock, and a copy shares nothing.
#pragma once
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "plugins/bitmaptoolkit/ar/pose_utils.h"

// Camera matrix (3x3 CV_32F), distortion coefficients (n x 1 CV_32F) and
// the image size they describe. Copies are deep.
struct ArIntrinsics {
  cv::Mat cameraMatrix;
  cv::Mat distortion;
  cv::Size size{-1, -1};

  ArIntrinsics() = default;
  ArIntrinsics(const cv::Mat& camera, const cv::Mat& dist, cv::Size imageSize);
  ArIntrinsics(const ArIntrinsics& o);
  ArIntrinsics& operator=(const ArIntrinsics& o);

  // Usable for detection and projection: both matrices have rows and
  // columns, and neither side of the size is -1.
  bool isValid() const;
};

// Why a calibration file was refused; empty when it was read.
struct ArCalibration {
  ArIntrinsics intrinsics;
  std::string error;
};
// Reads an OpenCV storage file (XML or YAML) with "image_width",
// "image_height", "camera_matrix" (3x3) and "distortion_coefficients"
// (4, 5, 8, 12 or 14 values). Never throws.
ArCalibration ARreadCalibration(const std::string& path);

struct ArImuData {
  Vector3 first;
  Vector3 second;
  double time = 0;
};

class ArCameraParam {
 public:
  // No frame size and no usable intrinsics: what an empty hand-over holds.
  ArCameraParam() = default;
  ArCameraParam(int width, int height, float nearClip, float farClip, const Vector2& focal, const Vector2& centre);
  // Focal max(width, height), centre the middle of the frame, then the
  // file's intrinsics when it can be read.
  ArCameraParam(int width, int height, float nearClip, float farClip, const std::string& path);
  ArCameraParam(const ArCameraParam& o) = default;
  ArCameraParam& operator=(const ArCameraParam& o) = default;

  void GetBitmapSize(int& width, int& height) const;
  void SetBitmapSize(int width, int height);
  void GetClipping(float& nearClip, float& farClip) const;
  // near kept above 0.001, far within 0.002 .. 100000 (NaNs go to the
  // bounds); near is not compared with far.
  void SetClipping(float nearClip, float farClip);

  ArIntrinsics GetCameraParameter() const { return intrinsics_; }
  // An empty path changes nothing. A file that cannot be read, or is
  // malformed, is logged (mask 16) and replaces nothing. Intrinsics made
  // for another image size are scaled to the bitmap size.
  void SetCameraParameter(const std::string& path);
  // Taken as given, unchecked and unscaled (a calibration made elsewhere).
  void SetCameraParameter(const ArIntrinsics& intrinsics) { intrinsics_ = intrinsics; }

  // OpenGL projection (column-major) of the intrinsics with the clipping
  // planes; true when out was written. Invalid intrinsics or a viewport
  // side below 1 are logged (mask 16) and leave out alone.
  bool GetProjectionMatrix(double out[16], int viewportWidth, int viewportHeight) const;

  void SetCameraQuat(const BtQuaternion& q) { orientation_ = q; }
  BtQuaternion GetCameraQuat() const { return orientation_; }
  void AddCameraImu(const Vector3& first, const Vector3& second, double time);
  std::vector<ArImuData> GetCameraImu() const { return imu_; }
  void ResetCameraImu() { imu_.clear(); }
  void SetCameraOffset(const Vector3& offset) { offset_ = offset; }
  Vector3 GetCameraOffset() const { return offset_; }

 private:
  int width_ = 0, height_ = 0;
  float near_ = 0.001f, far_ = 100000.f;
  BtQuaternion orientation_;
  std::vector<ArImuData> imu_;
  Vector3 offset_;
  ArIntrinsics intrinsics_;
};
