/*
 * Hands faces found in the newest frame to free face markers, then lets the markers follow them. A
 * pass copies the hand-over into data_, brings the grey copy to the working size and runs the
 * cascade while at least one face marker is free. The updates come after that in the same pass, so
 * a marker that was just given a face is searched for in the very frame it was cut from.
 */
#include "plugins/bitmaptoolkit/ar/face_detector.h"

#include <boost/thread/locks.hpp>
#include <opencv2/imgproc.hpp>

#include "plugins/bitmaptoolkit/ar/ar_log.h"
#include "plugins/bitmaptoolkit/ar/face_marker.h"
#include "plugins/bitmaptoolkit/ar/featured_detector.h"

ArFaceDetector::ArFaceDetector(ArManager& manager) : manager_(manager) {
  try {
    // A missing file leaves the classifier empty: no face is ever found.
    classifier_.load(CASCADE);
  } catch (const std::exception&) {
    ARlogf(2, "BitmapToolkit Error : Could not load training data for face detector");
  }
  // Started after the load, because a pass reads classifier_ without a lock.
  thread_.StartThreading([this] { loop_.Run(thread_, "ArFaceDetector", [this] { pass(); }); });
}

ArFaceDetector::~ArFaceDetector() { thread_.StopThreading(); }

std::vector<cv::Rect> ArFaceDetector::DetectFaces(const cv::Mat& grey, const std::vector<ArMarker*>& markers,
                                                  const ArIntrinsics& camera, bool) {
  std::vector<cv::Rect> found;
  if (classifier_.empty()) return found;
  std::vector<cv::Rect> faces;
  classifier_.detectMultiScale(grey, faces, 1.2, 3, cv::CASCADE_SCALE_IMAGE | cv::CASCADE_FIND_BIGGEST_OBJECT,
                               cv::Size(30, 30));
  // Corners after a pose step are in the camera's pixels.
  const float sx = camera.size.width > 0 ? float(grey.cols) / camera.size.width : 1.f;
  // With a 1280 x 720 camera and a 640 x 360 grey frame both factors are 0.5; a camera size of
  // zero leaves the corners unscaled.
  const float sy = camera.size.height > 0 ? float(grey.rows) / camera.size.height : 1.f;
  for (const cv::Rect& f : faces) {
    bool claimed = false;
    for (ArMarker* m : markers) {
      ArFaceMarker* face = static_cast<ArFaceMarker*>(m);
      if (!face->IsInitialized()) continue;
      std::vector<cv::Point2f> c = face->GetCorners();
      if (c.size() != 4) continue;
      for (cv::Point2f& p : c) p = cv::Point2f(p.x * sx, p.y * sy);
      for (const cv::Point2f& p : c) {
        const cv::Point q(cvRound(p.x), cvRound(p.y));
        // A corner up to 20 pixels outside still claims the face: for x = 100 and width 80, q.x
        // may run from 80 to 199.
        if (q.x >= f.x - 20 && q.x < f.x + f.width + 20 && q.y >= f.y - 20 && q.y < f.y + f.height + 20) claimed = true;
      }
      // Catches a face lying well inside a larger marker outline, where no marker corner comes
      // near it.
      if (!claimed) {
        // In the box spanned by the first and third corners, truncated.
        const cv::Point fc[4] = {f.tl(), {f.x + f.width, f.y}, f.br(), {f.x, f.y + f.height}};
        for (const cv::Point& q : fc)
          if (q.x >= int(c[0].x) && q.x < int(c[2].x) && q.y >= int(c[0].y) && q.y < int(c[2].y)) claimed = true;
      }
      if (claimed) break;
    }
    if (!claimed) {
      for (ArMarker* m : markers) {
        ArFaceMarker* face = static_cast<ArFaceMarker*>(m);
        if (face->IsInitialized()) continue;
        // SetImage marks the marker as initialized on success, so the next unclaimed face goes to
        // the next free one.
        face->SetImage(grey.clone(), {f});
        break;
      }
    }
    found.push_back(f);
  }
  return found;
}

void ArFaceDetector::pass() {
  manager_.GetLastData(data_);
  if (data_.grayFrame.empty() || data_.grayFrame.type() != CV_8UC1) return;
  const ArIntrinsics camera = data_.camParam.GetCameraParameter();
  if (!camera.isValid()) return;
  cv::Mat grey = data_.grayFrame;
  const cv::Size size = ARworkingFrameSize(grey.size());
  // grey shares its pixels with data_.grayFrame until here; as the size differs, resize allocates
  // a new buffer and the source stays intact.
  if (size != grey.size()) cv::resize(data_.grayFrame, grey, size, 0, 0, cv::INTER_LINEAR);
  // Keeps the collected pointers in the set until the last Update is done.
  boost::shared_lock<boost::upgrade_mutex> hold(manager_.MarkerSetLock());
  std::vector<ArMarker*> faces;
  bool someFree = false;
  for (ArMarker* m : manager_.Markers()) {
    if (m->GetType() != ArMarker::MARKER_TYPE_FACE) continue;
    faces.push_back(m);
    if (!static_cast<ArFaceMarker*>(m)->IsInitialized()) someFree = true;
  }
  if (someFree) DetectFaces(grey, faces, camera, data_.mirror);
  for (ArMarker* m : faces) static_cast<ArFaceMarker*>(m)->Update(grey, data_.frame, camera, data_.mirror);
}
