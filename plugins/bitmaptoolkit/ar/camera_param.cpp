/*
 * Holds a camera's intrinsics and turns them into an OpenGL projection. A calibration file is read
 * and checked in full first, then scaled to the frame size, and only then replaces the current
 * intrinsics, so the frame size has to be set before a file is loaded. Failures are reported by an
 * error string or a log line and a false result, not by exceptions from OpenCV's parser.
 */
#include "plugins/bitmaptoolkit/ar/camera_param.h"

#include <cmath>

#include "plugins/bitmaptoolkit/ar/ar_log.h"

// Assigning a cv::Mat shares its data, so each matrix is cloned; otherwise scaling one object's
// camera matrix would change its copies as well.
ArIntrinsics::ArIntrinsics(const cv::Mat& camera, const cv::Mat& dist, cv::Size imageSize)
    : cameraMatrix(camera.clone()), distortion(dist.clone()), size(imageSize) {}

ArIntrinsics::ArIntrinsics(const ArIntrinsics& o)
    : cameraMatrix(o.cameraMatrix.clone()), distortion(o.distortion.clone()), size(o.size) {}

ArIntrinsics& ArIntrinsics::operator=(const ArIntrinsics& o) {
  if (this != &o) {
    cameraMatrix = o.cameraMatrix.clone();
    distortion = o.distortion.clone();
    size = o.size;
  }
  return *this;
}

bool ArIntrinsics::isValid() const {
  // The default object fails here twice over: its matrices are empty and its size is (-1, -1).
  // Only emptiness is tested, not shape or element type.
  return cameraMatrix.rows != 0 && cameraMatrix.cols != 0 && distortion.rows != 0 && distortion.cols != 0 &&
         size.width != -1 && size.height != -1;
}

namespace {

bool readInt(const cv::FileNode& node, int& out) {
  // A missing key is not an integer node either, so it is refused here instead of passing as a
  // number. A real such as 640.5 is refused too.
  if (!node.isInt()) return false;
  out = static_cast<int>(node);
  return true;
}

// The counts of the distortion models OpenCV knows.
bool knownCoefficientCount(size_t n) { return n == 4 || n == 5 || n == 8 || n == 12 || n == 14; }

}  // namespace

ArCalibration ARreadCalibration(const std::string& path) {
  ArCalibration out;
  try {
    // OpenCV throws on text it cannot parse; the handler below turns that into the error string,
    // which callers test for emptiness.
    cv::FileStorage fs;
    if (!fs.open(path, cv::FileStorage::READ)) {
      out.error = "cannot be opened";
      return out;
    }
    int width = 0, height = 0;
    if (!readInt(fs["image_width"], width) || !readInt(fs["image_height"], height)) {
      out.error = "no image size";
      return out;
    }
    if (width < 1 || height < 1) {
      out.error = "image size below 1";
      return out;
    }
    cv::Mat camera, dist;
    const cv::FileNode cameraNode = fs["camera_matrix"], distNode = fs["distortion_coefficients"];
    if (cameraNode.empty() || distNode.empty()) {
      out.error = "no camera matrix or distortion coefficients";
      return out;
    }
    cameraNode >> camera;
    distNode >> dist;
    if (camera.rows != 3 || camera.cols != 3 || camera.channels() != 1) {
      out.error = "the camera matrix is not 3x3";
      return out;
    }
    if ((dist.rows != 1 && dist.cols != 1) || dist.channels() != 1 || !knownCoefficientCount(dist.total())) {
      out.error = "not 4, 5, 8, 12 or 14 distortion coefficients";
      return out;
    }
    // Later code reads elements with at<float>, which does not convert, so a file holding doubles
    // has to be converted first.
    camera.convertTo(camera, CV_32F);
    // Row and column layouts both end up as one column: 1x5 becomes 5x1.
    dist.reshape(1, static_cast<int>(dist.total())).convertTo(dist, CV_32F);
    out.intrinsics = ArIntrinsics(camera, dist, cv::Size(width, height));
  } catch (const cv::Exception& e) {
    out.error = e.what();
  }
  return out;
}

ArCameraParam::ArCameraParam(int width, int height, float nearClip, float farClip, const Vector2& focal,
                             const Vector2& centre) {
  SetBitmapSize(width, height);
  SetClipping(nearClip, farClip);
  cv::Mat camera = cv::Mat::eye(3, 3, CV_32F);
  camera.at<float>(0, 0) = focal.x;
  camera.at<float>(1, 1) = focal.y;
  camera.at<float>(0, 2) = centre.x;
  camera.at<float>(1, 2) = centre.y;
  // Zero distortion is stored as five zeros because isValid refuses an empty matrix.
  intrinsics_ = ArIntrinsics(camera, cv::Mat::zeros(5, 1, CV_32F), cv::Size(width, height));
}

ArCameraParam::ArCameraParam(int width, int height, float nearClip, float farClip, const std::string& path)
    : ArCameraParam(width, height, nearClip, farClip,
                    Vector2(static_cast<float>(std::max(width, height)), static_cast<float>(std::max(width, height))),
                    Vector2(width * 0.5f, height * 0.5f)) {
  // Runs after the delegated constructor, which has set the frame size needed for scaling and the
  // fallback values. For 640x480 and an unreadable file, the focal length stays 640 and the centre
  // (320, 240).
  SetCameraParameter(path);
}

void ArCameraParam::GetBitmapSize(int& width, int& height) const {
  width = width_;
  height = height_;
}

void ArCameraParam::SetBitmapSize(int width, int height) {
  width_ = width;
  height_ = height;
}

void ArCameraParam::GetClipping(float& nearClip, float& farClip) const {
  nearClip = near_;
  farClip = far_;
}

void ArCameraParam::SetClipping(float nearClip, float farClip) {
  near_ = nearClip > 0.001f ? nearClip : 0.001f;
  // A far of -3 becomes 0.002 and one of 200000 becomes 100000.
  far_ = farClip < 100000.f ? (farClip > 0.002f ? farClip : 0.002f) : 100000.f;
}

void ArCameraParam::SetCameraParameter(const std::string& path) {
  if (path.empty()) return;
  ArCalibration read = ARreadCalibration(path);
  if (!read.error.empty()) {
    ARlogf(16, "ArCameraParam::SetCameraParameter cloud not read file : %s", path.c_str());
    return;
  }
  // A file calibrated at another resolution describes the same lens:
  // focal lengths and centre follow the frame's width and height.
  ArIntrinsics& in = read.intrinsics;
  // For a 1280x720 file and a 640x480 frame, sx is 0.5 and sy about 0.667, so fx 1000 becomes 500
  // and fy 900 becomes 600. Distortion coefficients apply to normalised coordinates and need no
  // scaling.
  if (width_ > 0 && height_ > 0 && in.size != cv::Size(width_, height_)) {
    const float sx = static_cast<float>(width_) / in.size.width, sy = static_cast<float>(height_) / in.size.height;
    in.cameraMatrix.at<float>(0, 0) *= sx;
    in.cameraMatrix.at<float>(0, 2) *= sx;
    in.cameraMatrix.at<float>(1, 1) *= sy;
    in.cameraMatrix.at<float>(1, 2) *= sy;
    in.size = cv::Size(width_, height_);
  }
  intrinsics_ = in;
}

bool ArCameraParam::GetProjectionMatrix(double out[16], int viewportWidth, int viewportHeight) const {
  const cv::Mat& K = intrinsics_.cameraMatrix;
  // The setter that takes intrinsics directly checks nothing, so shape and type are tested here
  // before at<float> reads them.
  if (!intrinsics_.isValid() || K.rows != 3 || K.cols != 3 || K.type() != CV_32F) {
    ARlogf(16, "error : %s \n", "invalid camera parameters");
    return false;
  }
  if (width_ < 1 || height_ < 1) {
    ARlogf(16, "error : %s \n", "invalid bitmap size");
    return false;
  }
  if (viewportWidth < 1 || viewportHeight < 1) {
    ARlogf(16, "error : %s \n", "invalid viewport");
    return false;
  }
  // Equal planes would divide by zero into infinities.
  if (near_ == far_) {
    ARlogf(16, "error : %s \n", "invalid clipping");
    return false;
  }
  const double W = viewportWidth, H = viewportHeight;
  // The viewport scale cancels out below: with fx 640 and width 640, a viewport 1280 wide gives fx
  // 1280 and out[0] = 2 * 1280 / 1280 = 2, the same as at 640.
  const double sx = W / width_, sy = H / height_;
  const double fx = K.at<float>(0, 0) * sx, cx = K.at<float>(0, 2) * sx;
  const double fy = K.at<float>(1, 1) * sy, cy = K.at<float>(1, 2) * sy;
  const double n = near_, f = far_;
  for (int i = 0; i < 16; i++) out[i] = 0;
  out[0] = 2 * fx / W;
  out[5] = 2 * fy / H;
  out[8] = 1 - 2 * cx / W;
  out[9] = 1 - 2 * cy / H;
  out[10] = -(f + n) / (f - n);
  out[11] = -1;
  // Together with out[11] and out[14] this maps near to -1 and far to 1. For n = 1 and f = 3 the
  // terms are -2 and -3: z = -1 gives (2 - 3) / 1 = -1, and z = -3 gives (6 - 3) / 3 = 1.
  out[14] = -2 * f * n / (f - n);
  return true;
}

void ArCameraParam::AddCameraImu(const Vector3& first, const Vector3& second, double time) {
  // Entries pile up until ResetCameraImu, and every copy of the object carries the whole list.
  imu_.push_back({first, second, time});
}
