// CVIO: the module's side, the only code that calls OpenCV's codecs and
// video input.
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "plugins/bitmaptoolkit/cvio/cvio.h"

namespace {

class OpenCvDevice : public CameraDevice {
 public:
  // A failed open makes the library warn twice on standard error (one line
  // per back-end tried); the native logs the failure itself, so the
  // library's lines stay off the console while it probes.
  bool open(int index) override
  {
    const cv::utils::logging::LogLevel level = cv::utils::logging::getLogLevel();
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    bool opened = false;
    try {
      opened = capture.open(index, cv::CAP_ANY);
    } catch (...) {
      cv::utils::logging::setLogLevel(level);
      throw;
    }
    cv::utils::logging::setLogLevel(level);
    return opened;
  }
  bool isOpened() override { return capture.isOpened(); }
  bool set(int property, double value) override { return capture.set(property, value); }
  double get(int property) override { return capture.get(property); }
  bool read(cv::Mat& frame) override { return capture.read(frame); }
  void release() override { capture.release(); }

 private:
  cv::VideoCapture capture;
};

cv::Mat readFile(const std::string& path, int flags) { return cv::imread(path, flags); }
cv::Mat decode(const std::vector<uchar>& bytes, int flags) { return cv::imdecode(bytes, flags); }
bool writeFile(const std::string& path, const cv::Mat& image) { return cv::imwrite(path, image); }
bool encode(const std::string& extension, const cv::Mat& image, std::vector<uchar>& bytes,
            const std::vector<int>& params)
{
  return cv::imencode(extension, image, bytes, params);
}
std::unique_ptr<CameraDevice> newCamera() { return std::make_unique<OpenCvDevice>(); }

constexpr CvIo kCalls = {sizeof(CvIo), readFile, decode, writeFile, encode, newCamera};

}  // namespace

extern "C" __attribute__((visibility("default"))) const CvIo* kivoCvIo() { return &kCalls; }
