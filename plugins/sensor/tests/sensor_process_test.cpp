// The sensor package in a real kivo on this machine, whose SDL has only its
// dummy sensor driver: no kind is there, every native answers as it does
// without sensors, and the run ends cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

namespace {

// A script calls the sensor natives in a fixed sequence and logs each answer, and the test then
// searches the run's log for those answers in the same order. show and tuple turn nil into text,
// so a missing value becomes a line that can be matched. A float result is first reduced to nil or
// 0, because show passes its argument to itoa. The two lists must stay in step: a native call
// added, removed or moved here needs the same change in the expected order below.
const char* const kMaster =
    "fun show(x) = if x == nil then \"nil\" else itoa x;;\n"
    "fun tuple(t) = if t == nil then \"nil\" else \"tuple\";;\n"
    "fun got(o, u, v, s, t) = 0;;\n"
    "fun avail(k) = if k > 6 then 0 else (\n"
    "  _fooS strcat \"available \" strcat itoa k strcat \" \" show _IsSensorAvailable k; avail (k + 1));;\n"
    "fun kind(k) = (\n"
    "  _fooS strcat \"enabled \" show _IsSensorEnabled k;\n"
    "  _fooS strcat \"set \" show _SetSensorEnable k 1;\n"
    "  _fooS strcat \"vector \" tuple _GetVectorData k;\n"
    "  _fooS strcat \"float \" show (if (_GetFloatData k) == nil then nil else 0);\n"
    "  0);;\n"
    "fun main(port) = (\n"
    "  avail 0;\n"
    "  kind SENSOR_TYPE_ACCELEROMETER;\n"
    "  kind SENSOR_TYPE_ORIENTATION;\n"
    "  _fooS strcat \"orientation \" tuple _GetDeviceQuaternionOrientation 0;\n"
    "  _fooS strcat \"callback \" (if (_CrSensorCallBack _channel 1 @got 0) == nil then \"nil\" else \"object\");\n"
    "  _fooS strcat \"location \" tuple _GetDeviceLocation;\n"
    "  _fooS strcat \"nil \" show _IsSensorAvailable nil;\n"
    "  _fooS strcat \"nil \" show _IsSensorEnabled nil;\n"
    "  _fooS strcat \"nil \" show _SetSensorEnable nil 1;\n"
    "  _fooS strcat \"nil \" tuple _GetVectorData nil;\n"
    "  _fooS strcat \"nil \" show (if (_GetFloatData nil) == nil then nil else 0);\n"
    "  _fooS \"done\";\n"
    "  _closemachine);;\n";

TEST(SensorProcess, WithoutSensorsEveryNativeAnswersAndTheRunEndsCleanly)
{
  KivoFixture fx;
  // The plugin line loads the sensor package, and the log lines produce the text that the checks
  // search.
  fx.writeIni("cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 16\nplugin sensor\n");
  fx.writeAppFile("locked/master.pkg", kMaster);
  const KivoRun run = fx.run(120s);
  // Stops here on a timeout, since the exit code and log of an unfinished run would only add
  // misleading failures.
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_EQ(run.signal, 0);
  const std::string invalid = "_SetSensorEnable : invalid sensor\n";
  std::vector<std::string> order = {" > Loading Sensor Support\n", " > Successfully Loaded\n"};
  for (int k = 0; k <= 6; k++) order.push_back("available " + std::to_string(k) + " 0\n");
  // One pass for each kind call in main, accelerometer then orientation.
  for (int i = 0; i < 2; i++)
    for (const char* what : {"enabled nil\n", "set nil\n", "vector nil\n", "float nil\n"}) {
      // The message comes before the answer because the native runs while the argument of _fooS is
      // still being built. All four natives are expected to log this same text, whichever was
      // called.
      order.push_back(invalid);
      order.push_back(what);
    }
  for (const char* part :
       {"_GetDeviceQuaternionOrientation : sensor not available\n", "orientation nil\n", "Axis sensor failed\n",
        "callback nil\n", "location nil\n", "_IsSensorAvailable : No Sensor Type Given\n", "nil nil\n",
        "_IsSensorEnabled : No Sensor Type Given\n", "nil nil\n", "_SetSensorEnable : No Sensor Type Given\n",
        "nil nil\n", "_GetVectorData : No Sensor Type Given\n", "nil nil\n", "_GetFloatData : No Sensor Type Given\n",
        "nil nil\n", "done\n", " > Unloading Sensor Support\n", " > Successfully unloaded\n", "Kivo VM closed\n"})
    order.push_back(part);
  // Each search starts where the last match ended, so the five "nil nil" lines need five separate
  // occurrences. Other log text may stand between matches.
  size_t at = 0;
  for (const std::string& part : order) {
    const size_t found = run.log.find(part, at);
    ASSERT_NE(found, std::string::npos) << "not found in order: " << part << "\n" << run.log;
    at = found + part.size();
  }
  EXPECT_EQ(run.log.find("has been found"), std::string::npos) << run.log;  // no sensor found
  // Checked apart from the exit code, since a sanitizer set to continue after a report can still
  // let the process exit with 0.
  EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << run.errors;
  EXPECT_EQ(run.errors.find("runtime error"), std::string::npos) << run.errors;
}

}  // namespace
