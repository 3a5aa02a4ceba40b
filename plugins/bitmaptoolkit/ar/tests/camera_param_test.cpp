// Camera parameters: clipping bounds, intrinsics from values and from
// calibration files (OpenCV's own storage writer, and one written by hand),
// the refusal of malformed files, rescaling to the frame, deep copies,
// sensor data and the overlay projection against its closed form.
#include "plugins/bitmaptoolkit/ar/camera_param.h"

#include <cmath>
#include <limits>

#include "plugins/bitmaptoolkit/ar/tests/ar_test_support.h"

namespace {

// Start of the line logged when a calibration file can't be used; the tests append the path and
// compare the whole text, so it must match the toolkit's byte for byte.
const char kNoFile[] = "ArCameraParam::SetCameraParameter cloud not read file : ";

// Takes the clipping planes last, unlike the constructor it calls, so a test can leave them at
// their defaults and change only size, focal length or centre.
ArCameraParam valuesCamera(int w = 640, int h = 480, Vector2 focal = {500, 500}, Vector2 centre = {320, 240},
                           float nearClip = 0.1f, float farClip = 100.f) {
  return ArCameraParam(w, h, nearClip, farClip, focal, centre);
}

// Holds only for a camera built for a 640x480 frame: both focal lengths are the larger side, 640,
// and the centre is half the frame, (320, 240). The element types are checked apart because
// expectSameMat converts both sides to doubles and would accept a matrix of another type.
void expectDefaultsOfFileCamera(const ArCameraParam& p) {
  const ArIntrinsics in = p.GetCameraParameter();
  expectSameMat(in.cameraMatrix, cv::Mat(cv::Matx33f(640, 0, 320, 0, 640, 240, 0, 0, 1)));
  expectSameMat(in.distortion, cv::Mat::zeros(5, 1, CV_32F));
  EXPECT_EQ(in.cameraMatrix.type(), CV_32F);
  EXPECT_EQ(in.distortion.type(), CV_32F);
  EXPECT_EQ(in.size, cv::Size(640, 480));
}

// GoogleTest builds a new fixture object for each test, so the captured lines start out empty
// every time.
class CameraParamTest : public ArTest {};

// Near has a lower bound of 0.001, and far is kept between 0.002 and 100000. Each plane is clipped
// on its own: 10 and 5 come back unchanged although far lies in front of near. A NaN ends on a
// bound, near on 0.001 and far on 100000, so it never reaches the projection.
TEST_F(CameraParamTest, ClippingIsKeptWithinItsBounds) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float nearIn, farIn, nearOut, farOut;
  } cases[] = {
      {0, 0, 0.001f, 0.002f},     {0.5f, 200000, 0.5f, 100000}, {10, 5, 10, 5},
      {nan, nan, 0.001f, 100000}, {-3, -4, 0.001f, 0.002f},     {0.001f, 0.002f, 0.001f, 0.002f},
      {0.1f, 99999, 0.1f, 99999},
  };
  for (const Case& c : cases) {
    ArCameraParam p = valuesCamera();
    p.SetClipping(c.nearIn, c.farIn);
    // Neither -1 is a value the clipping can produce, so an output that was not written fails the
    // comparison.
    float n = -1, f = -1;
    p.GetClipping(n, f);
    EXPECT_EQ(n, c.nearOut) << c.nearIn << ", " << c.farIn;
    EXPECT_EQ(f, c.farOut) << c.nearIn << ", " << c.farIn;
  }
  // The constructors clip too.
  float n = -1, f = -1;
  // A near plane of 0 and a far plane of 1e9 lie outside the bounds, so these results show that
  // the constructor applies the same limits as SetClipping.
  ArCameraParam(640, 480, 0, 1e9f, Vector2(1, 1), Vector2(0, 0)).GetClipping(n, f);
  EXPECT_EQ(n, 0.001f);
  EXPECT_EQ(f, 100000.f);
}

TEST_F(CameraParamTest, BuiltFromValuesHoldsThoseIntrinsicsAndEmptySensorData) {
  // The focal lengths differ, 500 and 510, so that swapping the x and y entries would show.
  const ArCameraParam p = valuesCamera(640, 480, {500, 510}, {320, 240});
  const ArIntrinsics in = p.GetCameraParameter();
  expectSameMat(in.cameraMatrix, cv::Mat(cv::Matx33f(500, 0, 320, 0, 510, 240, 0, 0, 1)));
  expectSameMat(in.distortion, cv::Mat::zeros(5, 1, CV_32F));
  EXPECT_EQ(in.cameraMatrix.type(), CV_32F);
  EXPECT_EQ(in.distortion.type(), CV_32F);
  EXPECT_EQ(in.size, cv::Size(640, 480));
  EXPECT_TRUE(in.isValid());
  int w = 0, h = 0;
  p.GetBitmapSize(w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // The identity rotation: a camera that was given no sensor data is not turned.
  const BtQuaternion q = p.GetCameraQuat();
  EXPECT_EQ(q.x, 0);
  EXPECT_EQ(q.y, 0);
  EXPECT_EQ(q.z, 0);
  EXPECT_EQ(q.w, 1);
  EXPECT_EQ(p.GetCameraOffset().x, 0);
  EXPECT_EQ(p.GetCameraOffset().y, 0);
  EXPECT_EQ(p.GetCameraOffset().z, 0);
  EXPECT_TRUE(p.GetCameraImu().empty());
  EXPECT_TRUE(lines.empty());
}

// Starts from one valid set and spoils one part at a time, so each refusal has a single cause. A
// -1 in either dimension is enough.
TEST_F(CameraParamTest, ValidityNeedsBothMatricesAndASizeOtherThanMinusOne) {
  const cv::Mat K = cv::Mat::eye(3, 3, CV_32F), d = cv::Mat::zeros(5, 1, CV_32F);
  EXPECT_TRUE(ArIntrinsics(K, d, {640, 480}).isValid());
  EXPECT_FALSE(ArIntrinsics().isValid());
  EXPECT_FALSE(ArIntrinsics(cv::Mat(), d, {640, 480}).isValid());
  EXPECT_FALSE(ArIntrinsics(K, cv::Mat(), {640, 480}).isValid());
  EXPECT_FALSE(ArIntrinsics(K, d, {-1, 480}).isValid());
  EXPECT_FALSE(ArIntrinsics(K, d, {640, -1}).isValid());
  EXPECT_FALSE(valuesCamera(-1, -1).GetCameraParameter().isValid());
}

// An empty path means that no file is wanted, so unlike a missing file it logs nothing.
TEST_F(CameraParamTest, AnEmptyPathKeepsTheFrameDefaults) {
  const ArCameraParam p(640, 480, 0.1f, 100, "");
  expectDefaultsOfFileCamera(p);
  // Portrait frames take their larger side too.
  const ArIntrinsics portrait = ArCameraParam(480, 640, 0.1f, 100, "").GetCameraParameter();
  // For 480x640 the focal length is still the larger side, 640, while the centre follows the
  // frame: (240, 320).
  expectSameMat(portrait.cameraMatrix, cv::Mat(cv::Matx33f(640, 0, 240, 0, 640, 320, 0, 0, 1)));
  EXPECT_TRUE(lines.empty());
}

// Copying a cv::Mat copies only its header and shares the elements, so a member-wise copy of the
// intrinsics would let a write to one camera show in another. The test changes everything it can
// through the copies and then checks that the source kept its values.
TEST_F(CameraParamTest, CopiesShareNothing) {
  ArCameraParam a = valuesCamera();
  a.AddCameraImu({1, 2, 3}, {4, 5, 6}, 0.5);
  ArCameraParam b(a);
  // Starts with another size so that the assignment has existing values to replace; b covers the
  // copy constructor.
  ArCameraParam c = valuesCamera(320, 240);
  c = a;
  for (ArCameraParam* copy : {&b, &c}) {
    // The file's size equals the frame's, so its focal length of 800 is stored unscaled. The later
    // SetBitmapSize call leaves the intrinsics alone, which is why 800 is still expected at the
    // end.
    copy->SetCameraParameter(writeCalibration("other.xml", 640, 480, 800, 800, 300, 200));
    copy->AddCameraImu({7, 8, 9}, {1, 1, 1}, 1);
    copy->SetCameraOffset({1, 1, 1});
    copy->SetCameraQuat({0, 1, 0, 0});
    copy->SetClipping(5, 6);
    copy->SetBitmapSize(10, 10);
  }
  // A copy of the intrinsics is a copy too.
  ArIntrinsics taken = a.GetCameraParameter();
  // Writes straight into the returned matrix. If it shared its elements with the camera, the check
  // of a's matrix below would find 1 instead of 500.
  taken.cameraMatrix.at<float>(0, 0) = 1;
  taken.distortion.at<float>(0) = 1;
  ArIntrinsics again(taken);
  again.cameraMatrix.at<float>(1, 1) = 2;
  EXPECT_EQ(taken.cameraMatrix.at<float>(1, 1), 500);
  ArIntrinsics assigned;
  assigned = taken;
  assigned.cameraMatrix.at<float>(1, 1) = 3;
  EXPECT_EQ(taken.cameraMatrix.at<float>(1, 1), 500);

  const ArIntrinsics in = a.GetCameraParameter();
  expectSameMat(in.cameraMatrix, cv::Mat(cv::Matx33f(500, 0, 320, 0, 500, 240, 0, 0, 1)));
  expectSameMat(in.distortion, cv::Mat::zeros(5, 1, CV_32F));
  ASSERT_EQ(a.GetCameraImu().size(), 1u);
  EXPECT_EQ(a.GetCameraOffset().x, 0);
  EXPECT_EQ(a.GetCameraQuat().w, 1);
  float n = 0, f = 0;
  a.GetClipping(n, f);
  EXPECT_EQ(n, 0.1f);
  int w = 0, h = 0;
  a.GetBitmapSize(w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(b.GetCameraParameter().cameraMatrix.at<float>(0, 0), 800);
  EXPECT_EQ(c.GetCameraParameter().cameraMatrix.at<float>(0, 0), 800);
}

// The copy is taken before the reset and must still hold both samples afterwards: clearing the
// source may not empty what was already handed over.
TEST_F(CameraParamTest, ImuSamplesAreKeptInOrderUntilReset) {
  ArCameraParam p = valuesCamera();
  p.AddCameraImu({1, 2, 3}, {4, 5, 6}, 0.25);
  p.AddCameraImu({-1, -2, -3}, {-4, -5, -6}, 0.5);
  const ArCameraParam handedOver(p);
  p.ResetCameraImu();
  EXPECT_TRUE(p.GetCameraImu().empty());
  const std::vector<ArImuData> s = handedOver.GetCameraImu();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].first.x, 1);
  EXPECT_EQ(s[0].first.z, 3);
  EXPECT_EQ(s[0].second.y, 5);
  EXPECT_EQ(s[0].time, 0.25);
  EXPECT_EQ(s[1].first.y, -2);
  EXPECT_EQ(s[1].second.z, -6);
  EXPECT_EQ(s[1].time, 0.5);
  p.SetCameraOffset({0.5f, -0.25f, 2});
  EXPECT_EQ(p.GetCameraOffset().y, -0.25f);
  p.SetCameraQuat({0.5f, 0.5f, 0.5f, 0.5f});
  EXPECT_EQ(p.GetCameraQuat().x, 0.5f);
}

// Laid out as OpenCV's XML storage expects, with dt d marking the elements as doubles, so reading
// does not depend on the file having come from the same writer.
const char kHandWritten[] = R"(<?xml version="1.0"?>
<opencv_storage>
<image_width>640</image_width>
<image_height>480</image_height>
<camera_matrix type_id="opencv-matrix">
  <rows>3</rows>
  <cols>3</cols>
  <dt>d</dt>
  <data>
    612.5 0. 318.25 0. 611.75 242.5 0. 0. 1.</data></camera_matrix>
<distortion_coefficients type_id="opencv-matrix">
  <rows>5</rows>
  <cols>1</cols>
  <dt>d</dt>
  <data>
    0.125 -0.25 0.001 0.002 0.5</data></distortion_coefficients>
</opencv_storage>
)";

TEST_F(CameraParamTest, CalibrationFilesAreRead) {
  const std::string files[] = {
      writeCalibration("cam.xml", 640, 480, 612.5, 611.75, 318.25, 242.5, {0.125, -0.25, 0.001, 0.002, 0.5}),
      writeCalibration("cam.yml", 640, 480, 612.5, 611.75, 318.25, 242.5, {0.125, -0.25, 0.001, 0.002, 0.5}),
      writeText("hand.xml", kHandWritten),
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const ArCameraParam p(640, 480, 0.1f, 100, file);
    const ArIntrinsics in = p.GetCameraParameter();
    EXPECT_EQ(in.cameraMatrix.type(), CV_32F);
    EXPECT_EQ(in.distortion.type(), CV_32F);
    // Compared without a tolerance: 612.5, 611.75, 318.25 and 242.5 fit a float exactly, so
    // narrowing the file's doubles loses nothing.
    expectSameMat(in.cameraMatrix, cv::Mat(cv::Matx33f(612.5f, 0, 318.25f, 0, 611.75f, 242.5f, 0, 0, 1)));
    expectSameMat(in.distortion, cv::Mat(cv::Matx<float, 5, 1>(0.125f, -0.25f, 0.001f, 0.002f, 0.5f)));
    EXPECT_EQ(in.size, cv::Size(640, 480));
  }
  EXPECT_TRUE(lines.empty());
}

// These are the coefficient counts OpenCV's distortion model accepts. The values rise by 0.01, so
// the last one identifies the end of the list: with 14 coefficients it is 0.14, and a list cut or
// padded on the way would not end on it.
TEST_F(CameraParamTest, TheKnownDistortionModelsKeepTheirCount) {
  for (int n : {4, 5, 8, 12, 14}) {
    lines.clear();
    std::vector<double> dist(n);
    for (int i = 0; i < n; i++) dist[i] = 0.01 * (i + 1);
    const ArCameraParam p(640, 480, 0.1f, 100, writeCalibration("n.xml", 640, 480, 600, 600, 320, 240, dist));
    const ArIntrinsics in = p.GetCameraParameter();
    // Must stop the test on a mismatch, since the element read below would otherwise go past the
    // end.
    ASSERT_EQ(in.distortion.total(), size_t(n));
    EXPECT_EQ(in.distortion.cols, 1);
    EXPECT_FLOAT_EQ(in.distortion.at<float>(n - 1), 0.01f * n);
    EXPECT_TRUE(lines.empty()) << n;
  }
  // A row of coefficients is read as well as a column.
  {
    // The inner scope matters: the storage's destructor finishes and closes the file before the
    // camera reads it.
    cv::FileStorage fs(path("row.yml"), cv::FileStorage::WRITE);
    fs << "image_width" << 640 << "image_height" << 480;
    fs << "camera_matrix" << cv::Mat(cv::Matx33d(600, 0, 320, 0, 600, 240, 0, 0, 1));
    fs << "distortion_coefficients" << cv::Mat(cv::Matx14d(0.1, 0.2, 0.3, 0.4));
  }
  const ArIntrinsics row = ArCameraParam(640, 480, 0.1f, 100, path("row.yml")).GetCameraParameter();
  // The file holds 1x4 and the expected matrix is 4x1. expectSameMat compares the shape, so the
  // row must have been turned into a column.
  expectSameMat(row.distortion, cv::Mat(cv::Matx41f(0.1f, 0.2f, 0.3f, 0.4f)), 1e-7);
}

TEST_F(CameraParamTest, AMissingFileIsLoggedAndKeepsTheDefaults) {
  // The path lies in the test's own directory and nothing writes it, so opening it must fail.
  const std::string missing = path("absent.xml");
  const ArCameraParam p(640, 480, 0.1f, 100, missing);
  EXPECT_EQ(lines, (std::vector<ArLine>{{16, kNoFile + missing}}));
  expectDefaultsOfFileCamera(p);
}

// Most cases spoil one entry of an otherwise complete file, so every check in the reader is
// reached on its own. Each must log one line and leave the previous intrinsics whole.
TEST_F(CameraParamTest, MalformedFilesAreLoggedAndReplaceNothing) {
  const std::string K =
      "<camera_matrix "
      "type_id=\"opencv-matrix\"><rows>3</rows><cols>3</cols><dt>d</dt>"
      "<data>600. 0. 320. 0. 600. 240. 0. 0. 1.</data></camera_matrix>";
  const std::string K2 =
      "<camera_matrix "
      "type_id=\"opencv-matrix\"><rows>2</rows><cols>2</cols><dt>d</dt>"
      "<data>600. 0. 0. 600.</data></camera_matrix>";
  const std::string D5 =
      "<distortion_coefficients "
      "type_id=\"opencv-matrix\"><rows>5</rows><cols>1</cols><dt>d</dt>"
      "<data>0.1 0.2 0.3 0.4 0.5</data></distortion_coefficients>";
  // Builds a well-formed column of n coefficients, so only the count can be the reason for a
  // refusal.
  auto d = [](int n) {
    std::string data;
    for (int i = 0; i < n; i++) data += "0.1 ";
    return "<distortion_coefficients type_id=\"opencv-matrix\"><rows>" + std::to_string(n) +
           "</rows><cols>1</cols><dt>d</dt><data>" + data + "</data></distortion_coefficients>";
  };
  auto file = [](const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<opencv_storage>\n" + body + "</opencv_storage>\n";
  };
  // The same size as the frame, so a file accepted by mistake would show its own 600 unscaled
  // instead of the default 640.
  const std::string size = "<image_width>640</image_width><image_height>480</image_height>";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"no camera matrix", file(size + D5)},
      {"a 2x2 camera matrix", file(size + K2 + D5)},
      {"three coefficients", file(size + K + d(3))},
      {"six coefficients", file(size + K + d(6))},
      {"no distortion", file(size + K)},
      {"no image height", file("<image_width>640</image_width>" + K + D5)},
      {"a width of 0", file("<image_width>0</image_width><image_height>480</image_height>" + K + D5)},
      {"a negative height", file("<image_width>640</image_width><image_height>-1</image_height>" + K + D5)},
      {"a camera matrix that is text", file(size + "<camera_matrix>six hundred</camera_matrix>" + D5)},
      {"not a storage file", "this is not a calibration\n"},
      {"cut short", file(size + K + D5).substr(0, 150)},
  };
  // The cut at 150 characters keeps both size entries and ends inside the camera matrix, after its
  // row count.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    const std::string f = writeText("bad.xml", c.text);
    ArCameraParam p(640, 480, 0.1f, 100, f);
    EXPECT_EQ(lines, (std::vector<ArLine>{{16, kNoFile + f}}));
    expectDefaultsOfFileCamera(p);
    // A good file read before stays whole as well.
    p.SetCameraParameter(writeCalibration("good.xml", 640, 480, 612, 611, 318, 242));
    // Several bad files, such as the one with three coefficients, hold a readable camera matrix
    // with a focal length of 600. Finding 612 afterwards shows that nothing is stored until the
    // whole file has been accepted.
    p.SetCameraParameter(f);
    expectSameMat(p.GetCameraParameter().cameraMatrix, cv::Mat(cv::Matx33f(612, 0, 318, 0, 611, 242, 0, 0, 1)));
    expectSameMat(p.GetCameraParameter().distortion,
                  cv::Mat(cv::Matx<float, 5, 1>(0.1f, -0.2f, 0.001f, 0.002f, 0.05f)));
  }
}

// Each axis is scaled by its own ratio. For x, 640/1280 is 0.5, taking 1000 to 500 and 640 to 320;
// for y, 480/720 is 2/3, taking 990 to 660 and 360 to 240. That is exactly what the second file
// holds.
TEST_F(CameraParamTest, AFileOfAnotherSizeIsScaledToTheFrame) {
  const ArCameraParam wide(640, 480, 0.1f, 100, writeCalibration("hd.xml", 1280, 720, 1000, 990, 640, 360));
  const ArCameraParam matching(640, 480, 0.1f, 100, writeCalibration("vga.xml", 640, 480, 500, 660, 320, 240));
  const ArIntrinsics a = wide.GetCameraParameter(), b = matching.GetCameraParameter();
  expectSameMat(a.cameraMatrix, b.cameraMatrix, 1e-4);
  // The distortion coefficients apply to normalised coordinates, not to pixels, so scaling must
  // leave them as they are.
  expectSameMat(a.distortion, b.distortion);
  EXPECT_EQ(a.size, cv::Size(640, 480));
  double pa[16], pb[16];
  ASSERT_TRUE(wide.GetProjectionMatrix(pa, 1280, 960));
  ASSERT_TRUE(matching.GetProjectionMatrix(pb, 1280, 960));
  for (int i = 0; i < 16; i++) EXPECT_NEAR(pa[i], pb[i], 1e-6) << i;
}

// One camera and its expected matrix. Entries are numbered column by column, as OpenGL stores
// them: index 8 is the first row of the third column, 14 the third row of the fourth.
struct Projection {
  const char* name;
  Vector2 focal, centre;
  float nearClip, farClip;
  int viewportWidth, viewportHeight;
  // Entry index and value; every other entry is 0.
  std::vector<std::pair<int, double>> entries;
};

// With n and f the clipping planes, entry 0 is 2*fx/width (1000/640 = 1.5625), 5 is 2*fy/height, 8
// is 1 - 2*cx/width (1 - 600/640 = 0.0625) and 9 the same for y. Entry 10 is -(f+n)/(f-n), here
// -100.1/99.9, and 14 is -2*f*n/(f-n), here -20/99.9.
TEST_F(CameraParamTest, ProjectionMatchesTheClosedForm) {
  const Projection cases[] = {
      {"centred",
       {500, 500},
       {320, 240},
       0.1f,
       100,
       640,
       480,
       {{0, 1.5625}, {5, 2.0833333}, {10, -1.002002}, {11, -1}, {14, -0.2002002}}},
      {"off-centre",
       {500, 500},
       {300, 200},
       0.1f,
       100,
       640,
       480,
       {{0, 1.5625}, {5, 2.0833333}, {8, 0.0625}, {9, 0.1666667}, {10, -1.002002}, {11, -1}, {14, -0.2002002}}},
      {"wide clipping",
       {500, 500},
       {320, 240},
       0.01f,
       10000,
       640,
       480,
       {{0, 1.5625}, {5, 2.0833333}, {10, -1.000002}, {11, -1}, {14, -0.02}}},
      {"unequal focal",
       {400, 600},
       {320, 240},
       0.1f,
       100,
       640,
       480,
       {{0, 1.25}, {5, 2.5}, {10, -1.002002}, {11, -1}, {14, -0.2002002}}},
  };
  for (const Projection& c : cases) {
    // The expected entries are the same for every viewport, even one of another aspect ratio or of
    // a single pixel: the matrix depends on the bitmap's size alone.
    for (cv::Size viewport : {cv::Size(640, 480), cv::Size(1280, 960), cv::Size(1920, 1080), cv::Size(1, 1)}) {
      SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(viewport.width) + "x" +
                   std::to_string(viewport.height));
      const ArCameraParam p = valuesCamera(640, 480, c.focal, c.centre, c.nearClip, c.farClip);
      double out[16];
      ASSERT_TRUE(p.GetProjectionMatrix(out, viewport.width, viewport.height));
      double want[16] = {0};
      for (auto [i, v] : c.entries) want[i] = v;
      for (int i = 0; i < 16; i++) EXPECT_NEAR(out[i], want[i], 1e-6) << "m" << i;
    }
  }
  EXPECT_TRUE(lines.empty());
}

// Each case must return false, log exactly one line with its own text and leave the caller's array
// untouched.
TEST_F(CameraParamTest, AFailedProjectionIsLoggedAndWritesNothing) {
  struct Case {
    const char* name;
    ArCameraParam camera;
    int viewportWidth, viewportHeight;
    const char* line;
  } cases[] = {
      {"intrinsics of -1 x -1", valuesCamera(-1, -1), 640, 480, "error : invalid camera parameters \n"},
      {"a viewport of no width", valuesCamera(), 0, 480, "error : invalid viewport \n"},
      {"a viewport of no height", valuesCamera(), 640, 0, "error : invalid viewport \n"},
      {"a negative viewport", valuesCamera(), -640, -480, "error : invalid viewport \n"},
      {"a bitmap of 0 x 0", valuesCamera(0, 0), 640, 480, "error : invalid bitmap size \n"},
      {"equal clipping planes", valuesCamera(640, 480, {500, 500}, {320, 240}, 5, 5), 640, 480,
       "error : invalid clipping \n"},
  };
  // The last case relies on SetClipping's bounds letting 5 and 5 through unchanged; the closed
  // form would then divide by f-n, which is 0. The bitmap of 0 x 0 would divide by zero in the
  // same way.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    double out[16];
    // None of the entries would come out as 42 in a real projection here, so a partly written
    // array is noticed as well.
    for (double& v : out) v = 42;
    EXPECT_FALSE(c.camera.GetProjectionMatrix(out, c.viewportWidth, c.viewportHeight));
    EXPECT_EQ(lines, (std::vector<ArLine>{{16, c.line}}));
    for (double v : out) EXPECT_EQ(v, 42);
  }
}

}  // namespace
