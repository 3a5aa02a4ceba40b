/*
 * Prepares an equalised grey frame and runs the picture markers on it. The marker set is locked
 * for reading during the updates, while greyLock_ covers just the exchange of lastGrey_ between
 * the worker and LastGrey.
 */
#include "plugins/bitmaptoolkit/ar/featured_detector.h"

#include <boost/thread/locks.hpp>
#include <opencv2/imgproc.hpp>

#include "plugins/bitmaptoolkit/ar/ar_log.h"
#include "plugins/bitmaptoolkit/ar/featured_marker.h"

// Smaller frames are enlarged too: 320 x 240 becomes 640 x 480, 1280 x 720 becomes 640 x 360, and
// 480 x 640 becomes 360 x 480. The passes reject empty frames beforehand, as a zero size would
// divide by zero.
cv::Size ARworkingFrameSize(cv::Size size) {
  if (size == cv::Size(640, 480)) return size;
  if (size.height < size.width) return cv::Size(640, static_cast<int>(size.height * 640.f / size.width));
  return cv::Size(static_cast<int>(size.width * 480.f / size.height), 480);
}

ArFeaturedDetector::ArFeaturedDetector(ArManager& manager) : manager_(manager) {
  thread_.StartThreading([this] { loop_.Run(thread_, "ArFeaturedDetector", [this] { pass(); }); });
}

ArFeaturedDetector::~ArFeaturedDetector() { thread_.StopThreading(); }

cv::Mat ArFeaturedDetector::LastGrey() {
  std::lock_guard<std::mutex> hold(greyLock_);
  // The returned header shares its pixels, which stay unchanged because each pass stores a newly
  // made frame.
  return lastGrey_;
}

cv::Mat ArFeaturedDetector::PrepareGrey(const cv::Mat& grey) {
  cv::Mat out;
  const cv::Size size = ARworkingFrameSize(grey.size());
  if (size != grey.size())
    cv::resize(grey, out, size, 0, 0, cv::INTER_CUBIC);
  else
    out = grey.clone();
  cv::equalizeHist(out, out);
  return out;
}

void ArFeaturedDetector::pass() {
  manager_.GetLastData(data_);
  if (data_.grayFrame.empty() || data_.grayFrame.type() != CV_8UC1) return;
  const ArIntrinsics camera = data_.camParam.GetCameraParameter();
  if (!camera.isValid()) return;
  const cv::Mat grey = PrepareGrey(data_.grayFrame);
  {
    std::lock_guard<std::mutex> hold(greyLock_);
    lastGrey_ = grey;
  }
  boost::shared_lock<boost::upgrade_mutex> hold(manager_.MarkerSetLock());
  const std::set<ArMarker*>& markers = manager_.Markers();
  ArMarker* shown = nullptr;
  for (ArMarker* m : markers)
    if (m->GetType() == ArMarker::MARKER_TYPE_PICTURE && m->IsVisible()) shown = m;
  // If the shown marker is lost in this pass, the others stay hidden until the next one, which
  // finds none visible and searches them all.
  for (ArMarker* m : markers) {
    if (m->GetType() != ArMarker::MARKER_TYPE_PICTURE) continue;
    if (!shown || m == shown)
      static_cast<ArFeaturedMarker*>(m)->Update(grey, data_.frame, camera, data_.mirror);
    else
      m->SetVisible(false);
  }
}
