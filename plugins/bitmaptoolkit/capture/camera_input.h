// CAM: cameras. ICameraInput is the abstract camera (index, mirror flag,
// the list of live cameras); CameraInputOpenCV reads its device on a grab
// thread and hands the newest picture to the VM thread, each picture once.
//
// Pictures are 8-bit blue, green, red, rows packed. The delivered picture
// is what buffers handed to scripts point into: it is withdrawn from the
// live pixel memory before it is reallocated or freed, so a kept buffer
// that outlived it is refused instead of read.
#pragma once
#include <opencv2/core.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/bitmaptoolkit/capture/camera_device.h"

class ICameraInput {
 public:
  explicit ICameraInput(int deviceIndex);
  virtual ~ICameraInput();

  virtual bool Initialize() = 0;
  virtual void Close() = 0;
  virtual bool IsOpened() = 0;
  virtual cv::Mat UpdateImage() = 0;
  virtual int GetWidth() = 0;
  virtual int GetHeight() = 0;
  virtual void SetSize(int width, int height) = 0;
  virtual bool TakeSnapshot(const std::string&) { return false; }
  virtual void RenderToScreen() {}
  virtual bool SetFocusPoint(int, int) { return false; }
  virtual void SetTorchState(bool) {}
  virtual void Pause() {}
  virtual void Resume() {}

  bool GetMirrorMode() const { return mirrorMode; }
  void SetMirrorMode(bool on) { mirrorMode = on; }

  // Resume (true) or pause (false) every live camera; cameras that keep the
  // empty operations above are left grabbing.
  static void SetCameraInputsState(bool resume);
  // "cam0", "cam1", ...: the consecutive indices from 0 that open, at most
  // 128; each probe opens and releases its device.
  static std::vector<std::string> GetDevicesList();

  static std::vector<ICameraInput*> cameraInputsList;

 protected:
  int32_t deviceIndex;
  bool mirrorMode = false;
};

class CameraInputOpenCV : public ICameraInput {
 public:
  explicit CameraInputOpenCV(int deviceIndex);
  ~CameraInputOpenCV() override;

  bool Initialize() override;
  void Close() override;
  bool IsOpened() override;
  // The newest picture not handed out yet, or an empty matrix. The result
  // shares the delivered buffer: valid until the next call or a size change.
  cv::Mat UpdateImage() override;
  int GetWidth() override;
  int GetHeight() override;
  // Rounds down to steps of 320 x 240 on an open device and reads the size
  // back; stores it unrounded on a closed one. Waits for the current read.
  void SetSize(int width, int height) override;
  // Throws the image library's error for a file it cannot write. A FIFO,
  // socket or directory at the path is refused with "%s : not a regular
  // file" before a picture is taken.
  bool TakeSnapshot(const std::string& path) override;

 private:
  void UpdateThread();
  void stopGrabbing();
  void withdrawDelivered();

  std::unique_ptr<CameraDevice> capture;
  int32_t width = 640, height = 480;
  std::thread grabThread;
  std::mutex imageLock;  // grabbed-to-latest copy, latest, delivered's source, newPicture
  cv::Mat grabbed, latest, delivered;
  std::atomic<bool> running{false};
  bool newPicture = false;
};
