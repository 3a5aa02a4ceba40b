// Camera capture from a 640 by 480 MJPEG file of testsrc made by ffmpeg:
// the pictures a second `_BLTcapture` delivers into a 640 by 480 bitmap and
// scaled into a 320 by 240 one, called as the interpreter calls it, with
// the VM thread's time per delivered picture; beside cv::VideoCapture
// reading the same file alone, flat out and with the grab thread's 10 ms
// pause after each read. The camera reads the file through the same
// device seam, grab thread and hand-over as a real camera.
#include <opencv2/videoio.hpp>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "kernel/compiler/codegen.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "launcher/plugin_registry.h"
#include "plugins/bitmaptoolkit/capture/tests/file_device.h"
#include "plugins/plugin.h"
#include "support/config.h"
#include "bench/plugin_bench_machine.h"

extern const PluginEntry kivoPlugin_libos2d24;
extern const PluginEntry kivoPlugin_bitmaptoolkit;

namespace {

using Steady = std::chrono::steady_clock;


// One machine with the 2-D and imaging plug-ins loaded.
struct Bench : PluginBenchMachine {
  Bench() : PluginBenchMachine({&kivoPlugin_libos2d24, &kivoPlugin_bitmaptoolkit}) {}
};

void alone(const std::string& path, double seconds, bool pause)
{
  FileDevice device(path);
  if (!device.open(0)) {
    std::printf("cv::VideoCapture could not open %s\n", path.c_str());
    return;
  }
  cv::Mat frame;
  long frames = 0;
  const auto start = Steady::now();
  const auto end = start + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
  while (Steady::now() < end) {
    if (device.read(frame)) frames++;
    if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double elapsed = std::chrono::duration<double>(Steady::now() - start).count();
  std::printf("%-40s %7.1f pictures/s\n", pause ? "cv::VideoCapture alone, 10 ms pause" : "cv::VideoCapture alone",
              frames / elapsed);
}

void blt(Bench& b, double seconds, int w, int h)
{
  MMpush(&b.m, kBenchChannel);
  MMpush(&b.m, ITOO(0));
  const int32_t cap = b.call("_CRcapture");
  MMpush(&b.m, kBenchChannel);
  MMpush(&b.m, ITOO(w));
  MMpush(&b.m, ITOO(h));
  const int32_t bitmap = b.call("_CRbitmap");
  if (cap == NIL || bitmap == NIL) {
    std::printf("_BLTcapture %dx%d: no capture or bitmap\n", w, h);
    return;
  }
  long pictures = 0;
  Steady::duration inside{};
  const auto start = Steady::now();
  const auto end = start + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
  while (Steady::now() < end) {
    MMpush(&b.m, cap);
    MMpush(&b.m, bitmap);
    const auto before = Steady::now();
    const int32_t r = b.call("_BLTcapture");
    const auto after = Steady::now();
    MMpull(&b.m);
    if (r != NIL) {
      pictures++;
      inside += after - before;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a script asks again next frame
    }
  }
  const double elapsed = std::chrono::duration<double>(Steady::now() - start).count();
  char label[64];
  std::snprintf(label, sizeof label, "_BLTcapture into %dx%d", w, h);
  std::printf("%-40s %7.1f pictures/s   %.3f ms a picture on the VM thread\n", label, pictures / elapsed,
              pictures ? std::chrono::duration<double, std::milli>(inside).count() / pictures : 0.0);
  MMpush(&b.m, cap);
  b.call("_DScapture");
  MMpull(&b.m);
  MMpull(&b.m);  // the bitmap
  MMpull(&b.m);  // the capture
}

}  // namespace

int main(int argc, char** argv)
{
  const double seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  char dir[] = "/tmp/kivo-capture-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string path = std::string(dir) + "/testsrc.avi";
  const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=640x480:rate=25 -frames:v 100 "
                           "-c:v mjpeg -q:v 3 '" + path + "'";
  if (std::system(make.c_str()) != 0) return 1;
  alone(path, seconds, false);
  alone(path, seconds, true);
  Bench b;
  CAMdevices().make = [path] { return std::unique_ptr<CameraDevice>(new FileDevice(path)); };
  blt(b, seconds, 640, 480);
  blt(b, seconds, 320, 240);
  CAMdevices().reset();
  std::system(("rm -rf '" + std::string(dir) + "'").c_str());
  return 0;
}
