// The VRPN package in a real kivo: devices made with the product's remotes
// report nothing, say so once each, and closing the machine with devices
// left ends the run cleanly, the update thread joined.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

namespace {

const char* const kMaster =
    "fun got(o, u, l) = _fooS \"analog\"; 0;;\n"
    "fun main(port) =\n"
    "  let _CRvrpnDevice _channel nil \"Tracker0\" -> a in\n"
    "  let _CRvrpnDevice _channel \"127.0.0.1\" \"Mouse0\" -> b in (\n"
    "    _CBvrpnAnalogData a @got 0;\n"
    "    _fooS \"made\";\n"
    "    _closemachine);;\n";

TEST(SvrpnProcess, DevicesThatReachNoServerCloseCleanly)
{
  KivoFixture fx;
  fx.writeIni("cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 18\nplugin svrpn\n");
  fx.writeAppFile("locked/master.pkg", kMaster);
  const KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_EQ(run.signal, 0);
  const std::vector<std::string> order = {
      " > Loading VRPN Support\n", " > Successfully Loaded\n",
      "this build cannot reach VRPN servers, Tracker0@", "this build cannot reach VRPN servers, Mouse0@127.0.0.1",
      "_CBvrpnAnalogData ...adding reflex\n", "made\n", "ObjVRPN destroyed.\n", "ObjVRPN destroyed.\n",
      " > Unloading VRPN Support\n", " > Successfully unloaded\n", "Kivo VM closed\n"};
  size_t at = 0;
  for (const std::string& part : order) {
    const size_t found = run.log.find(part, at);
    ASSERT_NE(found, std::string::npos) << "not found in order: " << part << "\n" << run.log;
    at = found + part.size();
  }
  EXPECT_EQ(run.log.find("analog\n"), std::string::npos) << run.log;
  EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << run.errors;
  EXPECT_EQ(run.errors.find("runtime error"), std::string::npos) << run.errors;
}

}  // namespace
