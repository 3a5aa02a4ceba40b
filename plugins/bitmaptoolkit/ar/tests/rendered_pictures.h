// Camera frames of a picture at known poses: the picture (astronaut.png
// of scikit-image's data, unpacked into the build tree by setup.sh) is
// warped onto a grey (128) frame through H = K [r1 r2 t] A, where A maps
// the picture's pixel centres onto the marker plane as the picture marker
// lays it out: x down the picture, y across it, the longer side the
// marker's size. Rendered at 4x and reduced with INTER_AREA.
#pragma once
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "plugins/bitmaptoolkit/ar/tests/pose_oracle.h"

inline cv::Mat astronaut() {
  static const cv::Mat picture = cv::imread(KIVO_TEST_ASTRONAUT, cv::IMREAD_COLOR);
  return picture;
}

// Focal 640, centre the middle of the frame.
inline cv::Matx33d pictureK(cv::Size size) {
  return cv::Matx33d(640.0 * size.width / 640, 0, size.width / 2.0, 0, 640.0 * size.width / 640, size.height / 2.0, 0,
                     0, 1);
}
inline ArCameraParam pictureCamera(cv::Size size) {
  const cv::Matx33d K = pictureK(size);
  return ArCameraParam(size.width, size.height, 0.1f, 100, Vector2(float(K(0, 0)), float(K(1, 1))),
                       Vector2(float(K(0, 2)), float(K(1, 2))));
}

// An upright picture facing the camera: x down, y across, z to the viewer.
inline cv::Matx33d upright() { return cv::Matx33d(0, 1, 0, 1, 0, 0, 0, 0, -1); }

struct PicturePose {
  cv::Matx33d R;
  cv::Vec3d t;
};
// Turned in its plane by inPlane degrees, then tilted about the camera's x.
inline PicturePose picturePose(cv::Vec3d t, double tilt = 0, double inPlane = 0) {
  return {turn({1, 0, 0}, tilt) * upright() * turn({0, 0, 1}, inPlane), t};
}

// The picture's plane coordinates of picture pixel (u, v) of a w x h picture.
inline cv::Matx33d planeOfPicture(cv::Size picture, double size) {
  const double h = size / 2, longer = std::max(picture.width, picture.height);
  const double r = h * picture.height / longer, c = h * picture.width / longer;
  // (u, v) -> (x, y) = (-r + 2r (v + 0.5) / height, -c + 2c (u + 0.5) / width)
  return cv::Matx33d(0, 2 * r / picture.height, -r + r / picture.height, 2 * c / picture.width, 0,
                     -c + c / picture.width, 0, 0, 1);
}

// The frame (BGR) and the picture's four corners in it, in the marker's
// order: top-left, top-right, bottom-right, bottom-left of the picture.
struct RenderedPicture {
  cv::Mat frame;
  std::vector<cv::Point2f> corners;
};
inline RenderedPicture renderPicture(cv::Size size, const PicturePose& p, const cv::Mat& picture = astronaut(),
                                     double side = 0.2, cv::Point2d shift = {0, 0}) {
  const int scale = 4;
  const cv::Matx33d K = pictureK(size);
  const cv::Matx33d Rt(p.R(0, 0), p.R(0, 1), p.t[0], p.R(1, 0), p.R(1, 1), p.t[1], p.R(2, 0), p.R(2, 1), p.t[2]);
  const cv::Matx33d A = planeOfPicture(picture.size(), side);
  const cv::Matx33d move(1, 0, shift.x, 0, 1, shift.y, 0, 0, 1);
  const cv::Matx33d S(scale, 0, (scale - 1) / 2.0, 0, scale, (scale - 1) / 2.0, 0, 0, 1);
  const cv::Matx33d toFrame = move * K * Rt * A;
  cv::Mat big(size * scale, CV_8UC3, cv::Scalar::all(128)), warped, mask;
  cv::warpPerspective(picture, warped, cv::Mat(S * toFrame), big.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  cv::warpPerspective(cv::Mat(picture.size(), CV_8UC1, cv::Scalar(255)), mask, cv::Mat(S * toFrame), big.size(),
                      cv::INTER_NEAREST, cv::BORDER_CONSTANT, 0);
  warped.copyTo(big, mask);
  RenderedPicture out;
  cv::resize(big, out.frame, size, 0, 0, cv::INTER_AREA);
  // The picture's outer corners, in pixel-centre coordinates of the frame.
  const double w = picture.cols, h = picture.rows;
  const std::vector<cv::Point2d> outline{{-0.5, -0.5}, {w - 0.5, -0.5}, {w - 0.5, h - 0.5}, {-0.5, h - 0.5}};
  for (const cv::Point2d& q : outline) {
    const cv::Vec3d v = toFrame * cv::Vec3d(q.x, q.y, 1);
    out.corners.emplace_back(float(v[0] / v[2]), float(v[1] / v[2]));
  }
  return out;
}

inline double maxCornerError(const std::vector<cv::Point2f>& got, const std::vector<cv::Point2f>& want) {
  if (got.size() != want.size()) return 1e9;
  double worst = 0;
  for (size_t i = 0; i < got.size(); i++) worst = std::max(worst, double(cv::norm(got[i] - want[i])));
  return worst;
}

// The astronaut enlarged 2.4 times, cut to 640 x 480 around the face and
// moved by shift.
inline cv::Mat portrait(cv::Point shift = {0, 0}) {
  cv::Mat big;
  cv::resize(astronaut(), big, cv::Size(1229, 1229), 0, 0, cv::INTER_CUBIC);
  return big(cv::Rect(208 - shift.x, 21 - shift.y, 640, 480)).clone();
}
