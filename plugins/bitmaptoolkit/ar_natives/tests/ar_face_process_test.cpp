// A face marker in a real kivo: a master feeds portrait frames that the
// test wrote, with 640 x 480 camera parameters, and prints what the
// marker reports as the face is found, moved, hidden and shown again.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/objdetect.hpp>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/bitmaptoolkit/ar/face_marker.h"
#include "plugins/bitmaptoolkit/ar/tests/rendered_pictures.h"
#include "plugins/bitmaptoolkit/ar_natives/tests/log_values.h"
#include "plugins/bitmaptoolkit/tests/bt_process_fixture.h"
#include "tests/support/log_order.h"

using namespace std::chrono_literals;

namespace {

// Plays four phases from one timer and checks the log they leave. Each tick hands over one bitmap
// and asks whether the marker is visible; a phase prints its label only on leaving, so the labels'
// order in the log is the order of the phases. The test writes the cascade, the three bitmaps and
// the script before it starts the process, then compares the logged numbers with OpenCV's own
// detection on the same portrait. Phase 0 counts 20 ticks with a visible face and phase 1 reads on
// its 60th tick, so n must return to 0 between them.
const char* const kFaceMaster =
    "typeof cam = ObjArCameraParam;;\n"
    "typeof mk = ObjArMarker;;\n"
    "typeof frame = ObjBitmap;;\n"
    "typeof shifted = ObjBitmap;;\n"
    "typeof grey = ObjBitmap;;\n"
    "typeof phase = I;;\n"
    "typeof n = I;;\n"
    "fun pixel(label) = let _GETarMarkerPixelPosition mk -> [x y s] in (_fooS label; _fooId x; _fooId y; _fooId s);;\n"
    "fun tick(t, u) =\n"
    "  if phase == 0 then (\n"
    "    _UPDATEarMarkers frame cam 0 0;\n"
    "    if (_ISarMarkerVisible mk) != 1 then 0 else (\n"
    "      set n = n + 1;\n"
    "      if n < 20 then 0 else (\n"
    "        pixel \"found\";\n"
    "        let _GETarMarkerPosition mk -> [x y z] in (_fooS \"position\"; _fooF x; _fooF y; _fooF z);\n"
    "        set n = 0; set phase = 1; 0)))\n"
    "  else if phase == 1 then (\n"
    "    _UPDATEarMarkers shifted cam 0 0;\n"
    "    set n = n + 1;\n"
    "    if n < 60 then 0 else (pixel \"moved\"; set phase = 2; 0))\n"
    "  else if phase == 2 then (\n"
    "    _UPDATEarMarkers grey cam 0 0;\n"
    "    if (_ISarMarkerVisible mk) == 1 then 0 else (_fooS \"hidden\"; set phase = 3; 0))\n"
    "  else (\n"
    "    _UPDATEarMarkers frame cam 0 0;\n"
    "    if (_ISarMarkerVisible mk) != 1 then 0 else (_fooS \"shown\"; _deltimer t; _closemachine; 0));;\n"
    "fun main(port) =\n"
    "  if (_CRarMarkerFromFace _channel nil) == nil then _fooS \"no size\" else _fooS \"a marker\";\n"
    "  set frame = _LDbitmap _channel _checkpack \"face.bmp\";\n"
    "  set shifted = _LDbitmap _channel _checkpack \"shifted.bmp\";\n"
    "  set grey = _LDbitmap _channel _checkpack \"grey.bmp\";\n"
    "  set cam = _CRarCameraParamIntrinsics _channel 640 480 0.1 100.0 [640.0 640.0] [320.0 240.0];\n"
    "  set mk = _CRarMarkerFromFace _channel 0.2;\n"
    "  set phase = 0; set n = 0;\n"
    "  _rfltimer _starttimer _channel 10 @tick 0; 0;;\n";

// An encoding failure is reported but does not stop the test, which then goes on with whatever
// bytes there are.
std::string bmp(const cv::Mat& image)
{
  std::vector<uchar> bytes;
  EXPECT_TRUE(cv::imencode(".bmp", image, bytes));
  return std::string(bytes.begin(), bytes.end());
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string and no error here.
std::string fileText(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(ArProcess, AFaceMarkerFindsFollowsLosesAndFindsAgainAFace)
{
  KivoFixture fx;
  prepareToolkitMachine(fx);
  fx.writeAppFile("plugins/btdata/lbpcascade_frontalface.xml", fileText(KIVO_FACE_CASCADE));
  fx.writeAppFile("face.bmp", bmp(portrait({0, 0})));
  fx.writeAppFile("shifted.bmp", bmp(portrait({20, 10})));
  // One even grey holds no face, which is what lets phase 2 end.
  fx.writeAppFile("grey.bmp", bmp(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(128))));
  fx.writeAppFile("locked/master.pkg", kFaceMaster);
  KivoRun run = fx.run(240s);
  // Phases 0, 2 and 3 wait without a limit of their own, so a face that is never found, or never
  // lost, ends here as a timeout.
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_TRUE(inOrder(run.log, {"no size\n", "found\n", "position\n", "moved\n", "hidden\n", "shown\n",
                                "Kivo VM closed\n"}))
      << run.log;

  const std::vector<double> found = valuesAfter(run.log, "found", 3);
  ASSERT_EQ(found.size(), 3u) << run.log;
  // The face box of the cascade's face: its centre and its mean side.
  cv::CascadeClassifier cascade(KIVO_FACE_CASCADE);
  std::vector<cv::Rect> faces;
  cv::Mat grey;
  cv::cvtColor(portrait({0, 0}), grey, cv::COLOR_BGR2GRAY);
  // CASCADE_FIND_BIGGEST_OBJECT leaves at most one rectangle, so the count of one below only fails
  // when no face is found.
  cascade.detectMultiScale(grey, faces, 1.2, 3, cv::CASCADE_SCALE_IMAGE | cv::CASCADE_FIND_BIGGEST_OBJECT, {30, 30});
  ASSERT_EQ(faces.size(), 1u);
  const cv::Rect box = ARfaceBox(faces[0]);
  EXPECT_NEAR(found[0], box.x + box.width / 2.0, 3) << box;
  EXPECT_NEAR(found[1], box.y + box.height / 2.0, 3) << box;
  EXPECT_NEAR(found[2], (box.width + box.height) / 2.0, 3) << box;
  const std::vector<double> position = valuesAfter(run.log, "position", 3);
  ASSERT_EQ(position.size(), 3u) << run.log;
  // Points in front of the camera have a negative z in the reported position.
  EXPECT_LT(position[2], 0);
  const std::vector<double> moved = valuesAfter(run.log, "moved", 3);
  ASSERT_EQ(moved.size(), 3u) << run.log;
  // Differences cancel any constant offset of the box: the shifted portrait lies 20 pixels right
  // and 10 down, each within 3.
  EXPECT_NEAR(moved[0] - found[0], 20, 3);
  EXPECT_NEAR(moved[1] - found[1], 10, 3);
}
