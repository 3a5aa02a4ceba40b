// CAM: a camera device over a video file, read through cv::VideoCapture as
// the production device reads a camera; at the end it starts again from
// the first frame, so the grab thread never runs dry.
#pragma once
#include <opencv2/videoio.hpp>

#include <string>
#include <utility>

#include "plugins/bitmaptoolkit/capture/camera_device.h"

class FileDevice : public CameraDevice {
 public:
  explicit FileDevice(std::string path) : path_(std::move(path)) {}
  bool open(int) override { return capture_.open(path_, cv::CAP_ANY); }
  bool isOpened() override { return capture_.isOpened(); }
  bool set(int property, double value) override { return capture_.set(property, value); }
  double get(int property) override { return capture_.get(property); }
  bool read(cv::Mat& frame) override
  {
    if (capture_.read(frame)) return true;
    capture_.set(cv::CAP_PROP_POS_FRAMES, 0);
    return capture_.read(frame);
  }
  void release() override { capture_.release(); }

 private:
  std::string path_;
  cv::VideoCapture capture_;
};
