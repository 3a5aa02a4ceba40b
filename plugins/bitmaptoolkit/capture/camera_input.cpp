// CAM: cameras over a CameraDevice, grabbing on a thread of their own.
#include "plugins/bitmaptoolkit/capture/camera_input.h"

#include <opencv2/videoio.hpp>  // its properties; the calls go through the module

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "plugins/bitmaptoolkit/bt_kernel.h"
#include "plugins/bitmaptoolkit/cvio/cvio.h"
#include "plugins/pixel_memory.h"

namespace {

// Stands for OpenCV's device when the module cannot be opened: it never opens.
class ClosedDevice : public CameraDevice {
 public:
  bool open(int) override { return false; }
  bool isOpened() override { return false; }
  bool set(int, double) override { return false; }
  double get(int) override { return 0; }
  bool read(cv::Mat&) override { return false; }
  void release() override {}
};

CameraDevices devices;

}  // namespace

std::unique_ptr<CameraDevice> CAMopenCvDevice()
{
  const CvIo* io = CVIOget();
  return io ? io->newCamera() : std::make_unique<ClosedDevice>();
}

void CameraDevices::reset() { make = CAMopenCvDevice; }

CameraDevices& CAMdevices()
{
  if (!devices.make) devices.reset();
  return devices;
}

// ---- ICameraInput ------------------------------------------------------------------------------

std::vector<ICameraInput*> ICameraInput::cameraInputsList;

ICameraInput::ICameraInput(int index) : deviceIndex(index) { cameraInputsList.push_back(this); }

ICameraInput::~ICameraInput()
{
  cameraInputsList.erase(std::remove(cameraInputsList.begin(), cameraInputsList.end(), this),
                         cameraInputsList.end());
}

void ICameraInput::SetCameraInputsState(bool resume)
{
  for (ICameraInput* camera : cameraInputsList) {
    if (resume)
      camera->Resume();
    else
      camera->Pause();
  }
}

std::vector<std::string> ICameraInput::GetDevicesList()
{
  std::vector<std::string> names;
  for (int i = 0; i < 128; i++) {
    std::unique_ptr<CameraDevice> probe = CAMdevices().make();
    if (!probe->open(i) && !probe->open(i)) break;
    names.push_back("cam" + std::to_string(i));
    probe->release();
  }
  return names;
}

// ---- CameraInputOpenCV ---------------------------------------------------------------------------

CameraInputOpenCV::CameraInputOpenCV(int index) : ICameraInput(index), capture(CAMdevices().make()) {}

CameraInputOpenCV::~CameraInputOpenCV()
{
  Close();
  withdrawDelivered();
}

bool CameraInputOpenCV::Initialize()
{
  if (!capture->open(deviceIndex)) return false;
  SetSize(width, height);
  return true;
}

bool CameraInputOpenCV::IsOpened() { return capture->isOpened(); }

int CameraInputOpenCV::GetWidth() { return capture->isOpened() ? width : 0; }
int CameraInputOpenCV::GetHeight() { return capture->isOpened() ? height : 0; }

// Joining from the grab thread itself would deadlock: std::thread reports
// it as resource_deadlock_would_occur.
void CameraInputOpenCV::stopGrabbing()
{
  running = false;
  if (grabThread.joinable()) grabThread.join();
}

void CameraInputOpenCV::Close()
{
  stopGrabbing();
  capture->release();
}

void CameraInputOpenCV::withdrawDelivered()
{
  if (!delivered.empty()) PXwithdraw(delivered.data);
  delivered.release();
}

void CameraInputOpenCV::SetSize(int w, int h)
{
  if (capture->isOpened()) {
    stopGrabbing();
    const int wantW = (w / 320) * 320, wantH = (h / 240) * 240;
    if (wantW != 0 && wantH != 0) {
      try {
        capture->set(cv::CAP_PROP_FRAME_WIDTH, wantW);
        capture->set(cv::CAP_PROP_FRAME_HEIGHT, wantH);
      } catch (const std::exception&) {
        width = 640;
        height = 480;
      }
    } else {
      width = 640;
      height = 480;
    }
    width = static_cast<int32_t>(capture->get(cv::CAP_PROP_FRAME_WIDTH));
    height = static_cast<int32_t>(capture->get(cv::CAP_PROP_FRAME_HEIGHT));
    ww.MMechostr(2, "CameraInputOpenCV::SetSize: Creating output buffer with size %dx%d\n", width, height);
    grabbed = cv::Mat(std::max(height, 0), std::max(width, 0), CV_8UC3);
    std::lock_guard<std::mutex> hold(imageLock);
    latest.release();
    newPicture = false;
    withdrawDelivered();
    running = true;
    grabThread = std::thread(&CameraInputOpenCV::UpdateThread, this);
    return;
  }
  width = w;
  height = h;
  grabbed = cv::Mat(std::max(h, 0), std::max(w, 0), CV_8UC3);
  std::lock_guard<std::mutex> hold(imageLock);
  latest.release();
  newPicture = false;
  withdrawDelivered();
}

void CameraInputOpenCV::UpdateThread()
{
  while (running) {
    const bool ok = capture->read(grabbed);
    {
      std::lock_guard<std::mutex> hold(imageLock);
      if (ok && !grabbed.empty()) {
        // copyTo reuses latest's buffer when size and type agree, and
        // reallocates for a picture of any other shape.
        grabbed.copyTo(latest);
        newPicture = true;
      } else {
        latest.release();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

cv::Mat CameraInputOpenCV::UpdateImage()
{
  if (!capture->isOpened()) throw std::logic_error("Device not initialised");
  std::lock_guard<std::mutex> hold(imageLock);
  if (!newPicture || latest.empty()) {
    newPicture = false;
    return cv::Mat();
  }
  newPicture = false;
  // A buffer a script holds points into delivered: it leaves the live
  // memory before the copy may reallocate it.
  if (delivered.size() != latest.size() || delivered.type() != latest.type()) withdrawDelivered();
  latest.copyTo(delivered);
  return cv::Mat(delivered.rows, delivered.cols, delivered.type(), delivered.data);
}

bool CameraInputOpenCV::TakeSnapshot(const std::string& path)
{
  if (!capture->isOpened()) return false;
  // The image library opens the path itself, and its open of a FIFO would
  // wait for a reader for ever; the picture stays for the next read.
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISDIR(st.st_mode))) {
    ww.MMechostr(0, "%s : not a regular file\n", path.c_str());
    return false;
  }
  cv::Mat picture = UpdateImage();
  if (picture.empty()) return false;
  const CvIo* io = CVIOget();
  const bool written = io && io->imwrite(path, picture);
  if (written) ww.MMechostr(2, ">> Frame written to : %s\n", path.c_str());
  return written;
}
