// A grey picture (scikit-image's astronaut, unpacked by setup.sh) posed
// in front of a camera as the NFT markers lay it out: millimetres of the
// picture's plane, origin its bottom-left corner, y up, the larger side
// 100 mm; frames rendered through H = K [r1 r2 t] A.
#pragma once
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "plugins/bitmaptoolkit/ar/camera_param.h"
#include "plugins/bitmaptoolkit/ar/nft_training.h"

inline cv::Mat astronautGrey(cv::Size size) {
  cv::Mat colour = cv::imread(KIVO_TEST_ASTRONAUT, cv::IMREAD_COLOR), grey, out;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  cv::resize(grey, out, size, 0, 0, cv::INTER_AREA);
  return out;
}

// A picture posed in front of a camera: the camera-from-plane pose in
// millimetres of the plane (origin the picture's bottom-left corner, y up).
struct NftScene {
  cv::Mat picture;  // grey
  cv::Size frameSize;
  double focal;
  cv::Matx33d R;
  cv::Vec3d t;

  double mmPerPixel() const { return 25.4 / (std::max(picture.cols, picture.rows) * kNftDpiPerPixel); }
  cv::Matx33d K() const { return {focal, 0, frameSize.width / 2.0, 0, focal, frameSize.height / 2.0, 0, 0, 1}; }
  // Picture pixels to frame pixels.
  cv::Matx33d H() const {
    const double k = mmPerPixel();
    const cv::Matx33d A(k, 0, 0, 0, -k, picture.rows * k, 0, 0, 1);
    const cv::Matx33d P(R(0, 0), R(0, 1), t[0], R(1, 0), R(1, 1), t[1], R(2, 0), R(2, 1), t[2]);
    return K() * P * A;
  }
  cv::Mat frame() const {
    cv::Mat colour, out;
    cv::cvtColor(picture, colour, cv::COLOR_GRAY2BGR);
    cv::warpPerspective(colour, out, cv::Mat(H()), frameSize, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                        cv::Scalar(128, 128, 128));
    return out;
  }
  std::vector<cv::Point2f> corners() const {
    std::vector<cv::Point2f> in = {{0, 0},
                                   {float(picture.cols), 0},
                                   {float(picture.cols), float(picture.rows)},
                                   {0, float(picture.rows)}},
                             out;
    cv::perspectiveTransform(in, out, cv::Mat(H()));
    return out;
  }
  // The picture centre in camera axes, millimetres.
  cv::Vec3d centre() const {
    const double k = mmPerPixel();
    return R * cv::Vec3d(picture.cols * k / 2, picture.rows * k / 2, 0) + t;
  }
  ArCameraParam camera() const {
    const cv::Matx33d k = K();
    return ArCameraParam(frameSize.width, frameSize.height, 0.1f, 100, Vector2(float(k(0, 0)), float(k(1, 1))),
                         Vector2(float(k(0, 2)), float(k(1, 2))));
  }
};

// Frontal, centred, z mm away.
inline NftScene nftFrontal(const cv::Mat& picture, double z, cv::Size frame = {640, 480}, double focal = 640) {
  NftScene s{picture, frame, focal, cv::Matx33d(1, 0, 0, 0, -1, 0, 0, 0, -1), {}};
  const double k = s.mmPerPixel();
  s.t = cv::Vec3d(-picture.cols * k / 2, picture.rows * k / 2, z);
  return s;
}

