// A client made with a nil port receives on 3333 once connected. Its own
// binary, run alone: nothing else on the machine may hold that port then.
#include <gtest/gtest.h>

#include <string>

#include "plugins/tests/plugin_harness.h"
#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

TEST(StuioDefaultPort, ANilPortReceivesOn3333)
{
  KivoFixture fx;
  fx.writeIni("cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 16\nplugin stuio\n");
  fx.writeAppFile("locked/master.pkg",
                  "fun add(o, u, id, x, y, xs, ys) = _fooS strcat \"add \" itoa id; _closemachine; 0;;\n"
                  "fun main(p) = let _CRTuioClient _channel nil -> t in (\n"
                  "  _CBTuioAddCursor t @add 0; _fooS strcat \"connected \" itoa _CONNECTTuioClient t);;\n");
  bool sent = false;
  fx.whileRunning([&](const std::string& log) {
    if (sent || log.find("connected 1\n") == std::string::npos) return;
    sent = true;
    runTool("/usr/bin/python3 " PLUGIN_TEST_DIR "/send_tuio.py 3333 cur:1:2:2,0.5,0.5,0,0,0");
  });
  const KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_NE(run.log.find("add 0\n"), std::string::npos) << run.log;
}
