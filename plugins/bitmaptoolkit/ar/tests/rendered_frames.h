// Camera frames of printed markers at known poses: each marker is drawn by
// OpenCV's aruco at 40 pixels a cell on a white sheet with two cells of
// margin, and the sheet is warped onto a grey (128) frame through
// H = K [r1 r2 t] A, where A maps the sheet's pixel centres onto the
// marker plane (the marker 0.1 wide, y up). Rendered at 4x and reduced
// with INTER_AREA, as a camera integrates its pixels.
#pragma once
#include <opencv2/aruco.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "plugins/bitmaptoolkit/ar/tests/pose_oracle.h"

struct PlacedMarker {
  int id;
  Pose pose;
};

inline cv::Mat renderFrame(cv::Size size, const cv::Matx33d& K, const std::vector<PlacedMarker>& markers,
                           double side = kSide) {
  const int cell = 40, cells = 7 + 4, sheetSide = cell * cells;
  const cv::Ptr<cv::aruco::Dictionary> dictionary = cv::aruco::getPredefinedDictionary(cv::aruco::DICT_ARUCO_ORIGINAL);
  const int scale = 4;
  cv::Mat big(size * scale, CV_8UC1, cv::Scalar(128));
  // Metres per sheet pixel; the sheet's centre is the marker's.
  const double m = side / (7 * cell), c = sheetSide / 2.0;
  const cv::Matx33d A(m, 0, (0.5 - c) * m, 0, -m, (c - 0.5) * m, 0, 0, 1);
  // From frame pixels to the 4x frame's pixel centres.
  const cv::Matx33d S(scale, 0, (scale - 1) / 2.0, 0, scale, (scale - 1) / 2.0, 0, 0, 1);
  for (const PlacedMarker& pm : markers) {
    cv::Mat sheet(sheetSide, sheetSide, CV_8UC1, cv::Scalar(255)), code;
    cv::aruco::drawMarker(dictionary, pm.id, 7 * cell, code, 1);
    code.copyTo(sheet(cv::Rect(2 * cell, 2 * cell, 7 * cell, 7 * cell)));
    const cv::Matx33d& R = pm.pose.R;
    const cv::Matx33d Rt(R(0, 0), R(0, 1), pm.pose.t[0], R(1, 0), R(1, 1), pm.pose.t[1], R(2, 0), R(2, 1),
                         pm.pose.t[2]);
    const cv::Matx33d H = S * K * Rt * A;
    cv::Mat warped, mask;
    cv::warpPerspective(sheet, warped, cv::Mat(H), big.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
    cv::warpPerspective(cv::Mat(sheet.size(), CV_8UC1, cv::Scalar(255)), mask, cv::Mat(H), big.size(),
                        cv::INTER_NEAREST, cv::BORDER_CONSTANT, 0);
    warped.copyTo(big, mask);
  }
  cv::Mat grey, frame;
  cv::resize(big, grey, size, 0, 0, cv::INTER_AREA);
  cv::cvtColor(grey, frame, cv::COLOR_GRAY2BGR);
  return frame;
}

inline cv::Matx33d vgaK() { return cv::Matx33d(500, 0, 320, 0, 500, 240, 0, 0, 1); }
