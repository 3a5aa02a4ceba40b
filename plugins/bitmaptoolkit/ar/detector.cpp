/*
 * Copies the manager's newest frame on a worker thread, finds ArUco markers in its grey image,
 * drops those near the border and hands the rest back to the manager. Parameters and dictionary
 * are ready before the loop starts, because a pass reads them.
 */
#include "plugins/bitmaptoolkit/ar/detector.h"

#include "plugins/bitmaptoolkit/ar/ar_log.h"

ArDetectorSeams& ARdetectorSeams() {
  static ArDetectorSeams seams;
  return seams;
}

cv::Ptr<cv::aruco::DetectorParameters> ARfiducialParameters() {
  cv::Ptr<cv::aruco::DetectorParameters> p = cv::aruco::DetectorParameters::create();
  // Relative to the image's longer side: at 640x480, contours under 0.2 * 640 = 128 pixels are
  // ignored.
  p->minMarkerPerimeterRate = 0.2;
  p->adaptiveThreshConstant = 7;
  p->perspectiveRemovePixelPerCell = 5;
  p->cornerRefinementMethod = cv::aruco::CORNER_REFINE_CONTOUR;
  p->errorCorrectionRate = 0.2;
  return p;
}

ArDetector::ArDetector(ArManager& manager) : manager_(manager) {
  parameters_ = ARfiducialParameters();
  dictionary_ = cv::aruco::getPredefinedDictionary(cv::aruco::DICT_ARUCO_ORIGINAL);
  loop_.Start("ArDetector", [this] { pass(); });
}

ArDetector::~ArDetector() { loop_.Stop(); }

std::vector<ArMarkerDetection> ArDetector::Detect(const cv::Mat& grey) {
  std::vector<std::vector<cv::Point2f>> corners;
  std::vector<int> ids;
  if (ARdetectorSeams().detect)
    ARdetectorSeams().detect(grey, corners, ids);
  else
    cv::aruco::detectMarkers(grey, dictionary_, corners, ids, parameters_);
  // The border margin, in whole pixels of each side.
  const float bx = static_cast<float>(static_cast<int>(0.015 * grey.cols));
  const float by = static_cast<float>(static_cast<int>(0.015 * grey.rows));
  std::vector<ArMarkerDetection> found;
  for (size_t i = 0; i < ids.size() && i < corners.size(); i++) {
    // At 640x480 the margins truncate to 9 and 7, so every corner needs x in 9..631 and y in
    // 7..473, bounds included.
    bool inside = true;
    for (const cv::Point2f& c : corners[i])
      if (c.x < bx || c.x > grey.cols - bx || c.y < by || c.y > grey.rows - by) inside = false;
    if (inside) found.push_back({ids[i], corners[i]});
  }
  return found;
}

void ArDetector::pass() {
  if (ARdetectorSeams().copy)
    ARdetectorSeams().copy(manager_, data_);
  else
    manager_.GetLastData(data_);
  const cv::Mat& grey = data_.grayFrame;
  if (grey.empty() || grey.type() != CV_8UC1 || !data_.camParam.GetCameraParameter().isValid()) return;
  std::vector<ArMarkerDetection> found;
  try {
    found = Detect(grey);
  } catch (const cv::Exception& e) {
    ARlogf(16, "ArDetector::GoThread() : detect > %s", e.what());
    found.clear();
  }
  // Also called with an empty list, when nothing was found or OpenCV threw, but not for a frame
  // skipped above.
  manager_.updateFiducialMarkers(std::move(found), data_);
}
