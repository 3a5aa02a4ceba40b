// The TUIO package in a real kivo, fed by Debian's oscsend (single
// messages) and a python3 sender over liblo (bundles) on the loopback:
// cursors and objects reach the script's callbacks, late frames and blobs
// reach nothing, and closing the machine with the client connected ends the
// run cleanly.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/tests/plugin_harness.h"
#include "tests/support/log_order.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/process_fixture.h"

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

// The local ports of the UDP sockets that process pid holds: its socket
// descriptors' inodes looked up in the system's UDP tables.
std::set<int> udpPortsOf(int pid)
{
  std::set<std::string> inodes;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* d = opendir(fds.c_str())) {
    while (dirent* e = readdir(d)) {
      char target[128];
      const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      const std::string t(target, static_cast<size_t>(n));
      if (t.rfind("socket:[", 0) == 0) inodes.insert(t.substr(8, t.size() - 9));
    }
    closedir(d);
  }
  std::set<int> ports;
  for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream row(line);
      std::string field[10];
      for (std::string& f : field) row >> f;
      if (inodes.count(field[9]))
        ports.insert(static_cast<int>(std::stoul(field[1].substr(field[1].find(':') + 1), nullptr, 16)));
    }
  }
  return ports;
}

// A UDP port is 1 to 65535. Any other makes no client, nil with the
// native's line, where it would be cut to another port and bound (70000 as
// 4464, -1 as 65535, 65536 and 0 as one the system picks); a nil port is
// 3333 (its own binary). 1 and a free port make clients, the free one
// receiving a frame.
TEST(StuioProcess, APortOutsideTheUdpRangeMakesNoClientAndBindsNothing)
{
  const int good = freePort();
  const std::string port = std::to_string(good);
  struct Case {
    std::string script;  // the port as the script writes it
    int value;
    bool made;
  } cases[] = {{"70000", 70000, false}, {"(0 - 1)", -1, false}, {"65536", 65536, false},
               {"0", 0, false},         {"1", 1, true},        {port, good, true}};
  std::string master =
      "fun add(o, u, id, x, y, xs, ys) = _fooS strcat \"add \" itoa id; _closemachine; 0;;\n"
      "fun make(p, w) = let _CRTuioClient _channel p -> t in (\n"
      "  _fooS strcat w (if t == nil then \" nil\" else strcat \" connected \" itoa _CONNECTTuioClient t); t);;\n"
      "fun main(p) =\n";
  for (const Case& c : cases)
    master += "  let make " + c.script + " \"port " + std::to_string(c.value) + "\" -> t in _CBTuioAddCursor t @add 0;\n";
  master += "  _fooS \"ready\";;\n";
  KivoFixture fx;
  fx.writeIni(kIni);
  fx.writeAppFile("locked/master.pkg", master);
  std::set<int> bound;
  bool sent = false;
  fx.whileRunning([&](const std::string& log) {
    if (sent || log.find("ready\n") == std::string::npos) return;
    sent = true;
    bound = udpPortsOf(fx.pid());
    runTool("/usr/bin/python3 " PLUGIN_TEST_DIR "/send_tuio.py " + port + " cur:1:2:2,0.5,0.5,0,0,0");
  });
  const KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  std::set<int> expected = {good};
  for (const Case& c : cases) {
    const std::string said = "port " + std::to_string(c.value);
    if (c.made) {
      EXPECT_NE(run.log.find(said + " connected "), std::string::npos) << said << "\n" << run.log;
      if (run.log.find(said + " connected 1\n") != std::string::npos) expected.insert(c.value);
    } else {
      EXPECT_TRUE(inOrder(run.log, {"_CRTuioClient : port " + std::to_string(c.value) + " is no UDP port\n",
                                    said + " nil\n"}))
          << run.log;
    }
  }
  EXPECT_NE(run.log.find("port " + port + " connected 1\n"), std::string::npos) << run.log;
  EXPECT_EQ(bound, expected) << run.log;
  EXPECT_TRUE(inOrder(run.log, {"ready\n", "add 0\n", "Kivo VM closed\n"})) << run.log;
}

}  // namespace
