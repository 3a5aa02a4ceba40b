// Blob detectors' parameters and frames of drawn discs, for the blob
// detector's tests and its benchmark.
#pragma once
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

// The blob natives' defaults: step 10, thresholds 50 to 220, repeatability
// 1, distance 10, every filter off, the bounds OpenCV's own but for the
// maxima of circularity, convexity and inertia, which are 1.
inline cv::SimpleBlobDetector::Params blobDefaults() {
  cv::SimpleBlobDetector::Params p;
  p.minRepeatability = 1;
  p.filterByColor = p.filterByArea = p.filterByCircularity = p.filterByConvexity = p.filterByInertia = false;
  p.maxCircularity = p.maxConvexity = p.maxInertiaRatio = 1;
  return p;
}
// The defaults with the colour filter on for blobs of that grey level.
inline cv::SimpleBlobDetector::Params blobsOfColour(int colour) {
  cv::SimpleBlobDetector::Params p = blobDefaults();
  p.filterByColor = true;
  p.blobColor = static_cast<uchar>(colour);
  return p;
}

struct Disc {
  cv::Point2f centre;
  int radius;
  int level;
};

// A colour frame of anti-aliased discs on an even ground; the centres are
// drawn to a sixteenth of a pixel. No disc covers the frame's centre:
// OpenCV would also report the ground, whose centre that is, as a blob of
// the discs' colour.
inline cv::Mat discFrame(const std::vector<Disc>& discs, int ground, cv::Size size = {640, 480}) {
  cv::Mat frame(size, CV_8UC3, cv::Scalar::all(ground));
  for (const Disc& d : discs)
    cv::circle(frame, cv::Point(cvRound(d.centre.x * 16), cvRound(d.centre.y * 16)), d.radius * 16,
               cv::Scalar::all(d.level), cv::FILLED, cv::LINE_AA, 4);
  return frame;
}
