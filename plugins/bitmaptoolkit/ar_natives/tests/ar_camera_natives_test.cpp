// Camera parameters through "Ar_toolkit.pkg": the defaults of the two
// creators, calibration files, sensor data, the offset and the projection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "plugins/bitmaptoolkit/ar_natives/tests/ar_natives_fixture.h"

namespace {

// Calls the camera natives with raw words and checks the ArCameraParam behind the returned object
// as well as the words themselves. Objects, tuples and strings are kept in tape slots and read
// with at() for each call, and a NAN given to keepFloats becomes a nil element. The helpers read a
// camera's settings back as one record and write calibration files for the creator to load. The
// later tests refuse incomplete input, follow sensor samples into a hand-over and make allocations
// fail one by one.
class ArCameras : public ArNativesTest {
 protected:
  // The push leaves the new string on top of the tape, so the tape pointer is its slot.
  int32_t keepString(const std::string& text)
  {
    EXPECT_EQ(Mpushstrbloc(&m, text.c_str()), 0);
    return m.pp;
  }
  int32_t keepNils(int n) { return keepFloats(std::vector<float>(n, NAN)); }
  // The cases fill this by position, so the order of the fields matters: size, focal lengths,
  // centre, then the clipping distances.
  struct Intrinsics {
    int width, height;
    float fx, fy, cx, cy, nearClip, farClip;
  };
  // A missing camera fails the test and gives a record of zeros, so the comparison that follows
  // still has something to read.
  Intrinsics intrinsicsAt(int32_t slot)
  {
    Intrinsics i{};
    ArCameraParam* c = cameraAt(slot);
    EXPECT_NE(c, nullptr);
    if (!c) return i;
    c->GetBitmapSize(i.width, i.height);
    c->GetClipping(i.nearClip, i.farClip);
    // The matrix holds floats, so at<float> is required; at<double> would misread the elements.
    // The focal lengths lie on the diagonal and the centre in the last column.
    const cv::Mat K = c->GetCameraParameter().cameraMatrix;
    i.fx = K.at<float>(0, 0);
    i.fy = K.at<float>(1, 1);
    i.cx = K.at<float>(0, 2);
    i.cy = K.at<float>(1, 2);
    return i;
  }
  // The float comparisons allow a few units in the last place, as scaled calibrations need not
  // come out bit for bit equal.
  void expectIntrinsics(int32_t slot, const Intrinsics& want)
  {
    const Intrinsics got = intrinsicsAt(slot);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_FLOAT_EQ(got.fx, want.fx);
    EXPECT_FLOAT_EQ(got.fy, want.fy);
    EXPECT_FLOAT_EQ(got.cx, want.cx);
    EXPECT_FLOAT_EQ(got.cy, want.cy);
    EXPECT_FLOAT_EQ(got.nearClip, want.nearClip);
    EXPECT_FLOAT_EQ(got.farClip, want.farClip);
  }
  // Writes a file in OpenCV's own storage format, with the matrix as doubles and five distortion
  // coefficients, so that reading it also covers the conversion to the camera's floats.
  std::string calibration(int width, int height, double fx, double fy, double cx, double cy)
  {
    const std::string path = tempPath("calibration.yml");
    cv::FileStorage fs(path, cv::FileStorage::WRITE);
    fs << "image_width" << width << "image_height" << height;
    fs << "camera_matrix" << cv::Mat(cv::Matx33d(fx, 0, cx, 0, fy, cy, 0, 0, 1));
    fs << "distortion_coefficients" << cv::Mat(std::vector<double>{0.1, -0.2, 0.001, 0.002, 0.05}, true);
    // Closes the file before the path is given out. Until then its content may not be fully
    // written.
    fs.release();
    return path;
  }
};

}  // namespace

TEST_F(ArCameras, ExplicitIntrinsicsTakeTheirDefaultsPieceByPiece)
{
  const int32_t focal = keepFloats({700, 710}), centre = keepFloats({300, 200});
  // Each of these has one usable element. The cases below expect that element to be ignored too,
  // so a tuple counts only when it is complete.
  const int32_t focalHole = keepFloats({700, NAN}), centreHole = keepFloats({NAN, 200});
  // A nil side means no camera, while a side of 0 or less is raised to 1. The focal length
  // defaults to the longer side and the centre to half of each: 1 by 480 gives 480 for both focal
  // lengths and a centre of 0.5 and 240. The clipping distances default to 0.01 and 10000.
  struct Case {
    const char* what;
    std::vector<int32_t> args;
    bool made;
    Intrinsics want;
  } cases[] = {
      {"width 0, height nil", {ITOO(7), ITOO(0), NIL, NIL, NIL, NIL, NIL}, false, {}},
      {"width nil", {ITOO(7), NIL, ITOO(480), NIL, NIL, NIL, NIL}, false, {}},
      {"width 0, height 480", {ITOO(7), ITOO(0), ITOO(480), NIL, NIL, NIL, NIL}, true,
       {1, 480, 480, 480, 0.5f, 240, 0.01f, 10000}},
      {"all given", {ITOO(7), ITOO(640), ITOO(480), FTOO(0.5f), FTOO(50), at(focal), at(centre)}, true,
       {640, 480, 700, 710, 300, 200, 0.5f, 50}},
      {"tuples with a nil element", {ITOO(7), ITOO(640), ITOO(480), NIL, NIL, at(focalHole), at(centreHole)}, true,
       {640, 480, 640, 640, 320, 240, 0.01f, 10000}},
      {"negative sides", {ITOO(7), ITOO(-5), ITOO(-5), NIL, NIL, NIL, NIL}, true, {1, 1, 1, 1, 0.5f, 0.5f, 0.01f, 10000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t slot = keep(call("_CRarCameraParamIntrinsics", c.args));
    // Checked before the settings, because a refused camera has none to compare.
    EXPECT_EQ(at(slot) != NIL, c.made);
    if (c.made) expectIntrinsics(slot, c.want);
  }
}

TEST_F(ArCameras, FileParametersAreDefaultsOrTheCalibration)
{
  const int32_t none = keep(call("_CRarCameraParam", {ITOO(7), ITOO(640), ITOO(480), NIL, NIL, NIL}));
  expectIntrinsics(none, {640, 480, 640, 640, 320, 240, 0.01f, 10000});

  // A calibration made at twice the size is scaled to the frame.
  const int32_t path = keepString(calibration(1280, 960, 1000, 1010, 640, 480));
  const int32_t read = keep(call("_CRarCameraParam", {ITOO(7), ITOO(640), ITOO(480), FTOO(0.1f), FTOO(100), at(path)}));
  expectIntrinsics(read, {640, 480, 500, 505, 320, 240, 0.1f, 100});
  // The coefficients do not depend on the image size, so here just their number is checked.
  EXPECT_EQ(cameraAt(read)->GetCameraParameter().distortion.total(), 5u);

  const std::string missing = tempPath("nowhere.yml");
  const int32_t gone = keepString(missing);
  clearOutput();
  // An unreadable file is no reason to refuse the camera. It is made with the defaults, and the
  // one trace is a log line naming the path.
  const int32_t fallback = keep(call("_CRarCameraParam", {ITOO(7), ITOO(640), ITOO(480), NIL, NIL, at(gone)}));
  ASSERT_NE(at(fallback), NIL);
  expectIntrinsics(fallback, {640, 480, 640, 640, 320, 240, 0.01f, 10000});
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "ArCameraParam::SetCameraParameter cloud not read file : " + missing}}));

  EXPECT_EQ(call("_CRarCameraParam", {ITOO(7), ITOO(640), NIL, NIL, NIL, NIL}), NIL);
}

TEST_F(ArCameras, DestroyingGivesZeroAndStaleValuesGiveNil)
{
  const int32_t camera = keepCamera();
  clearOutput();
  // The object stays in its slot after this call, but its pointer is gone. The calls below use
  // that stale object.
  EXPECT_EQ(call("_DSarCameraParam", {at(camera)}), ITOO(0));
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "ArCameraParam destroyed.\n"}}));
  EXPECT_EQ(call("_DSarCameraParam", {NIL}), NIL);
  const int32_t offset = keepFloats({1, 2, 3}), quat = keepFloats({0, 0, 0, 1});
  // The other arguments are all valid, so a nil result can come only from the destroyed camera.
  for (const auto& [name, args] : std::vector<std::pair<const char*, std::vector<int32_t>>>{
           {"_SETcameraOffset", {at(camera), at(offset)}},
           {"_SETcameraSensorsQuat", {at(camera), at(quat)}},
           {"_AddcameraSensorsImu", {at(camera), at(offset), at(offset), FTOO(1)}},
           {"_GETcameraOffset", {at(camera)}},
           {"_GETarProjectionMatrix", {at(camera), ITOO(640), ITOO(480)}}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(name, args), NIL);
  }
}

TEST_F(ArCameras, SensorDataAndTheOffsetAreKeptWholeOrNotAtAll)
{
  const int32_t camera = keepCamera();
  const int32_t quat = keepFloats({0.1f, 0.2f, 0.3f, 0.9f}), quatHole = keepFloats({0.1f, NAN, 0.3f, 0.9f});
  const int32_t offset = keepFloats({0.5f, -1.5f, 2.25f}), offsetHole = keepFloats({0.5f, -1.5f, NAN});
  // One nil element refuses the whole tuple. The quaternion read back below still has its initial
  // w of 1, so nothing was written in part.
  EXPECT_EQ(call("_SETcameraSensorsQuat", {at(camera), at(quatHole)}), NIL);
  EXPECT_EQ(call("_SETcameraSensorsQuat", {at(camera), NIL}), NIL);
  EXPECT_EQ(call("_SETcameraSensorsQuat", {NIL, at(quat)}), NIL);
  const BtQuaternion untouched = cameraAt(camera)->GetCameraQuat();
  EXPECT_EQ(untouched.w, 1);
  // A setter that succeeds returns the camera itself, which tells it apart from the nil of a
  // refusal.
  EXPECT_EQ(call("_SETcameraSensorsQuat", {at(camera), at(quat)}), at(camera));
  const BtQuaternion q = cameraAt(camera)->GetCameraQuat();
  // Script tuples carry the quaternion as x, y, z, w. A mix-up in the order would show here
  // because the four values differ.
  EXPECT_EQ((std::vector<float>{q.x, q.y, q.z, q.w}), floatsOf(at(quat)));

  EXPECT_EQ(call("_SETcameraOffset", {at(camera), at(offsetHole)}), NIL);
  // The refused offset changed nothing, so the initial zeros are still there.
  EXPECT_EQ(floatsOf(at(keep(call("_GETcameraOffset", {at(camera)})))), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(call("_SETcameraOffset", {at(camera), at(offset)}), at(camera));
  EXPECT_EQ(floatsOf(at(keep(call("_GETcameraOffset", {at(camera)})))), floatsOf(at(offset)));
}

TEST_F(ArCameras, ImuSamplesAreAddedAndReachTheNextHandOver)
{
  keepMarker(50);
  const int32_t camera = keepCamera();
  const int32_t a = keepFloats({1, 2, 3}), b = keepFloats({4, 5, 6}), hole = keepFloats({1, NAN, 3});
  // A sample is refused when either vector is incomplete or nil, and nothing is queued for it.
  EXPECT_EQ(call("_AddcameraSensorsImu", {at(camera), at(a), at(hole), FTOO(1)}), NIL);
  EXPECT_EQ(call("_AddcameraSensorsImu", {at(camera), NIL, at(b), FTOO(1)}), NIL);
  EXPECT_TRUE(cameraAt(camera)->GetCameraImu().empty());
  // A nil time is accepted and stored as 0, unlike a nil vector.
  EXPECT_EQ(call("_AddcameraSensorsImu", {at(camera), at(a), at(b), NIL}), at(camera));
  // The vectors are swapped compared with the first sample, so the two can be told apart and their
  // order checked.
  EXPECT_EQ(call("_AddcameraSensorsImu", {at(camera), at(b), at(a), FTOO(0.5f)}), at(camera));
  const std::vector<ArImuData> kept = cameraAt(camera)->GetCameraImu();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].time, 0);
  EXPECT_EQ(kept[0].first.x, 1);
  EXPECT_EQ(kept[0].second.z, 6);
  EXPECT_EQ(kept[1].time, 0.5);

  const int32_t frame = keepFrame(frameWith(50));
  feed(frame, camera);
  // The last data holds the camera as it was handed over, with the samples queued up to then.
  LASTDATA last;
  ArManager::GetInstance()->GetLastData(last);
  const std::vector<ArImuData> handed = last.camParam.GetCameraImu();
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0].time, 0);
  EXPECT_EQ(handed[1].first.x, 4);
  // The hand-over empties the script camera's queue, so a sample is passed on once and not again
  // with the next frame.
  EXPECT_TRUE(cameraAt(camera)->GetCameraImu().empty());
}

TEST_F(ArCameras, TheProjectionIsFourRowsOfTheColumnMajorMatrix)
{
  const int32_t camera = keepCamera();
  // Sizes with other proportions than the camera's 640 by 480 make sure that the arguments reach
  // the computation.
  struct Case {
    int width, height;
  } cases[] = {{640, 480}, {1280, 720}, {300, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    double mtx[16];
    ASSERT_TRUE(cameraAt(camera)->GetProjectionMatrix(mtx, c.width, c.height));
    const int32_t result = keep(call("_GETarProjectionMatrix", {at(camera), ITOO(c.width), ITOO(c.height)}));
    const std::vector<int32_t> rows = wordsOf(at(result));
    ASSERT_EQ(rows.size(), 4u);
    for (int i = 0; i < 4; i++) {
      std::vector<int32_t> want;
      // In column-major order the element at row i and column j has index i + 4 * j, so the first
      // row is made of elements 0, 4, 8 and 12. Each double is narrowed to float before it is
      // compared, as scripts hold floats.
      for (int j = 0; j < 4; j++) want.push_back(FTOO(static_cast<float>(mtx[i + 4 * j])));
      EXPECT_EQ(wordsOf(rows[i]), want) << "row " << i;
    }
  }
  // No projection to give: nil, with the class's line.
  clearOutput();
  // A width of 0 reaches the class, which refuses it and logs the line checked next.
  EXPECT_EQ(call("_GETarProjectionMatrix", {at(camera), ITOO(0), ITOO(480)}), NIL);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "error : invalid viewport \n"}}));
  EXPECT_EQ(call("_GETarProjectionMatrix", {at(camera), NIL, ITOO(480)}), NIL);
  EXPECT_EQ(call("_GETarProjectionMatrix", {at(camera), ITOO(640), NIL}), NIL);
}

TEST_F(ArCameras, TupleResultsHoldUnderCollectionsAndFailWithStatus)
{
  const int32_t camera = keepCamera();
  const int32_t offset = keepFloats({7, 8, 9});
  call("_SETcameraOffset", {at(camera), at(offset)});
  // The expected values are taken before the collector is set to run at every allocation.
  double mtx[16];
  ASSERT_TRUE(cameraAt(camera)->GetProjectionMatrix(mtx, 640, 480));
  // The projection needs five blocks, four rows and the tuple around them. With a collection at
  // each allocation, a row that nothing on the tape refers to would be lost before the result is
  // complete.
  MMcollectAlways = 1;
  const int32_t o = keep(call("_GETcameraOffset", {at(camera)}));
  const int32_t p = keep(call("_GETarProjectionMatrix", {at(camera), ITOO(640), ITOO(480)}));
  MMcollectAlways = 0;
  EXPECT_EQ(floatsOf(at(o)), (std::vector<float>{7, 8, 9}));
  const std::vector<int32_t> rows = wordsOf(at(p));
  ASSERT_EQ(rows.size(), 4u);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) EXPECT_EQ(wordsOf(rows[i])[j], FTOO(static_cast<float>(mtx[i + 4 * j])));

  // A full tape: nil and status -1 for each allocation in turn, until
  // there is room enough.
  for (const auto& [name, args] : std::vector<std::pair<const char*, std::vector<int32_t>>>{
           {"_GETcameraOffset", {at(camera)}}, {"_GETarProjectionMatrix", {at(camera), ITOO(640), ITOO(480)}}}) {
    int failures = 0;
    int32_t made = NIL;
    // The room grows from 0 until the first success, so a failure is provoked at each stage of
    // building the result.
    for (int64_t room = 0; room < 4096 && made == NIL; room++) {
      SCOPED_TRACE(std::string(name) + " with room " + std::to_string(room));
      made = at(callWithRoom(room, name, args));
      if (made == NIL) {
        failures++;
        EXPECT_EQ(lastStatus_, -1);
      } else {
        EXPECT_EQ(lastStatus_, 0);
      }
    }
    // Without at least one failure the loop would have shown nothing about a full tape.
    EXPECT_GT(failures, 0) << name;
    EXPECT_NE(made, NIL) << name << ": no room was enough";
  }
}
