// CVIO: OpenCV's image codecs and video input, opened at their first use.
//
// Debian's codecs bring GDAL, GDCM and some 90 other libraries with them,
// whose loading and constructors would be most of every start of kivo.
// They live in a module of their own, "libkivo_cvio.so", which the toolkit
// opens when it first reads or writes an image file or opens a camera. The
// module is never closed: its devices and exceptions may outlive any call.
#pragma once
#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <vector>

#include "plugins/bitmaptoolkit/capture/camera_device.h"

// The module's calls, each as OpenCV's own (they throw what it throws).
struct CvIo {
  int size;  // sizeof(CvIo) where the module was built: a stale module is refused
  cv::Mat (*imread)(const std::string& path, int flags);
  cv::Mat (*imdecode)(const std::vector<uchar>& bytes, int flags);
  bool (*imwrite)(const std::string& path, const cv::Mat& image);
  bool (*imencode)(const std::string& extension, const cv::Mat& image, std::vector<uchar>& bytes,
                   const std::vector<int>& params);
  // A closed device over cv::VideoCapture, any back-end.
  std::unique_ptr<CameraDevice> (*newCamera)();
};

// The module's entry point.
#define CVIO_ENTRY "kivoCvIo"
using CvIoEntry = const CvIo* (*)();

// The opened module's calls; null when it cannot be opened, which is
// logged once. Safe from any thread.
const CvIo* CVIOget();

// The calls of the first of the candidate files that is this kivo's
// module; null, with the reason in *why, when none is.
const CvIo* CVIOopen(const std::vector<std::string>& candidates, std::string* why);
