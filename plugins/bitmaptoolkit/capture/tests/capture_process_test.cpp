// Capture in a real kivo on a machine without cameras: no device list, a
// failed open with its line, and none of the image library's warnings on
// the console.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/log_order.h"
#include "plugins/bitmaptoolkit/tests/bt_process_fixture.h"

using namespace std::chrono_literals;

TEST(CaptureProcess, WithoutDevicesTheListIsNilAndOpeningFailsQuietly)
{
  KivoFixture fx;
  prepareToolkitMachine(fx);
  fx.writeAppFile("locked/master.pkg",
                  "fun main(port) = (\n"
                  "  _fooS strcat \"devices \" if _GETcaptureDeviceList == nil then \"nil\" else \"some\";\n"
                  "  _fooS strcat \"capture \" if (_CRcapture _channel 0) == nil then \"nil\" else \"object\";\n"
                  "  _closemachine);;\n");
  // Probing the back-ends, the image library's camera modules list the USB
  // devices and keep the lists (gphoto2's camera detection through its USB
  // module, which it unloads), and its thread allocator keeps its pools,
  // until the process ends; a sanitizer build of kivo would report them.
  // Their stacks come from the full unwinder: those libraries keep no frame
  // pointers, and the fast one can record a stray frame in the unloaded
  // module that no suppression can name (a loaded run shows it).
  fx.writeAppFile("capture.supp", "leak:libusb_get_device_list\nleak:gp_camera_autodetect\nleak:libtbbmalloc.so\n");
  fx.setEnvironment("LSAN_OPTIONS", "suppressions=" + fx.appDir() + "/capture.supp:fast_unwind_on_malloc=0");
#ifdef KIVO_CAPTURE_EMULATED
  // Under qemu-user the kernel starts no ARM program, so GStreamer's probe
  // could not fork its ARM plug-in scanner and would warn: it scans in the
  // process instead, as it may on any machine.
  fx.setEnvironment("GST_REGISTRY_FORK", "no");
#endif
  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_TRUE(inOrder(run.log, {" > Loading CaptureToolkit\n", "devices nil\n", "Failed to open device\n",
                                "capture nil\n", "Kivo VM closed\n"}))
      << run.log;
  EXPECT_EQ(run.errors.find("WARN"), std::string::npos) << run.errors;
}
