// CAM: the seam between a camera and its video device.
//
// A camera reaches its device only through these five operations, so the
// grab thread and the hand-over run the same over a real device, a video
// file or a test's fake. The factory record makes one device per camera
// (and per probe of the device list); reset() puts back OpenCV's.
#pragma once
#include <opencv2/core.hpp>

#include <functional>
#include <memory>

class CameraDevice {
 public:
  virtual ~CameraDevice() {}
  // Opens the device of that index; whether it opened.
  virtual bool open(int index) = 0;
  virtual bool isOpened() = 0;
  // May throw a standard exception when the device refuses the value.
  virtual bool set(int property, double value) = 0;
  virtual double get(int property) = 0;
  // Blocks for the next frame; false when none could be read.
  virtual bool read(cv::Mat& frame) = 0;
  virtual void release() = 0;
};

struct CameraDevices {
  std::function<std::unique_ptr<CameraDevice>()> make;
  void reset();
};
CameraDevices& CAMdevices();

// The production device: cv::VideoCapture on the index, any back-end.
std::unique_ptr<CameraDevice> CAMopenCvDevice();
