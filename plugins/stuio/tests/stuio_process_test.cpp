// The TUIO package in a real kivo, fed by Debian's oscsend (single
// messages) and a python3 sender over liblo (bundles) on the loopback:
// cursors and objects reach the script's callbacks, late frames and blobs
// reach nothing, and closing the machine with the client connected ends the
// run cleanly.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <string>
#include <vector>

#include "plugins/tests/plugin_harness.h"
#include "tests/support/process_fixture.h"
#include "tests/support/loopback_ports.h"

using namespace std::chrono_literals;

namespace {

// A free UDP port on the loopback for the client to take.
int freePort() { return closedPort(); }

std::string master(const std::string& port)
{
  return "fun f(x) = strcat \" \" ftoa x;;\n"
         "fun cur(o, w, id, x, y, xs, ys) = _fooS strcat w strcat \" \" strcat itoa id strcat f x strcat f y strcat f xs f ys; 0;;\n"
         "fun obj(o, w, id, x, y, a, xs, ys, rs) = _fooS strcat w strcat \" \" strcat itoa id strcat f x strcat f y\n"
         "  strcat f a strcat f xs strcat f ys f rs; 0;;\n"
         "fun gone(o, w, id) = _fooS strcat w strcat \" \" itoa id; 0;;\n"
         "fun last(o, w, id) = _fooS strcat w strcat \" \" itoa id; _closemachine; 0;;\n"
         "fun main(p) = let _CRTuioClient _channel " + port + " -> t in (\n"
         "  _CBTuioAddCursor t @cur \"add\"; _CBTuioUpdateCursor t @cur \"update\";\n"
         "  _CBTuioRemoveCursor t @gone \"remove\"; _CBTuioAddObject t @obj \"oadd\";\n"
         "  _CBTuioUpdateObject t @obj \"oupdate\"; _CBTuioRemoveObject t @last \"oremove\";\n"
         "  _fooS strcat \"connected \" itoa _CONNECTTuioClient t);;\n";
}

const char* const kIni = "cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 16\nplugin stuio\n";

TEST(StuioProcess, TrackersFramesReachTheScriptAndClosingWhileConnectedIsClean)
{
  const std::string port = std::to_string(freePort());
  const std::string osc = "oscsend 127.0.0.1 " + port + " ";
  const std::string py = "/usr/bin/python3 " PLUGIN_TEST_DIR "/send_tuio.py " + port + " ";
  KivoFixture fx;
  fx.writeIni(kIni);
  fx.writeAppFile("locked/master.pkg", master(port));
  int step = 0;
  fx.whileRunning([&](const std::string& log) {
    if (step == 0 && log.find("connected 1\n") != std::string::npos) {
      step = 1;
      // Single messages: a blob frame, then a cursor frame applied at its fseq.
      runTool(osc + "/tuio/2Dblb si alive 1");
      runTool(osc + "/tuio/2Dblb siffffffffff set 1 0.5 0.5 0 0.1 0.1 0.01 0 0 0 0 0");
      runTool(osc + "/tuio/2Dblb si fseq 1");
      runTool(osc + "/tuio/2Dcur si alive 5");
      runTool(osc + "/tuio/2Dcur sifffff set 5 0.5 0.25 0 -1.5 0");
      runTool(osc + "/tuio/2Dcur si fseq 1");
    } else if (step == 1 && log.find("add 0 ") != std::string::npos) {
      step = 2;
      // Bundles from another source: its own cursor id 0; a repeated frame dropped.
      runTool(py + "cur:10:7:7,0.25,0.75,0,0,0 cur:10:7:7,0.5,0.5,0,0,0 cur:11:7:7,0.25,0.5,1,0,0 "
                   "obj:1:3:3,12,0.5,0.5,3.25,0,0.5,-0.25,0,0");
    } else if (step == 2 && log.find("oadd 12") != std::string::npos) {
      step = 3;
      runTool(py + "cur:12:: obj:2::");
    }
  });
  const KivoRun run = fx.run(180s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  const std::vector<std::string> order = {
      " > Loading TUIO Support\n",
      "connected 1\n",
      "add 0 0.500000 0.250000 0.000000 -1.500000\n",
      "add 0 0.250000 0.750000 0.000000 0.000000\n",
      "update 0 0.250000 0.500000 1.000000 0.000000\n",
      "oadd 12 0.500000 0.500000 3.250000 0.000000 0.500000 -0.250000\n",
      "remove 0\n",
      "oremove 12\n",
      "ObjTUIO destroyed.\n", " > Unloading TUIO Support\n", "Kivo VM closed\n"};
  size_t at = 0;
  for (const std::string& part : order) {
    const size_t found = run.log.find(part, at);
    ASSERT_NE(found, std::string::npos) << "not found in order: " << part << "\n" << run.log;
    at = found + part.size();
  }
  EXPECT_EQ(run.log.find("update 0 0.500000 0.500000"), std::string::npos) << run.log;  // the repeated frame
  EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << run.errors;
  EXPECT_EQ(run.errors.find("runtime error"), std::string::npos) << run.errors;
}

}  // namespace
