// The classifier in a real kivo: a master teaches a circle and a line from
// a timer, 40 ms apart, trains, gets the training-finished reflex with its
// object and user value, feeds a live line every 40 ms and is told "line".
// Sample files that cannot be read leave the classifier as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/log_order.h"
#include "plugins/bitmaptoolkit/tests/bt_process_fixture.h"

using namespace std::chrono_literals;

namespace {

const char* const kMaster =
    "typeof ml = ObjMl;;\n"
    "var sent = 0;;\n"
    "fun pts(i, n, k) = if i >= n then nil else let itof i -> f in\n"
    "  [(if k == 0 then [f *. 0.1 f *. 0.1 0.0] else [cos (f *. 0.6) sin (f *. 0.6) 0.5]) pts (i + 1) n k];;\n"
    "fun teach(t, u) =\n"
    "  set sent = sent + 1;\n"
    "  if sent <= 3 then (_MlAddTrainingData ml pts 0 10 1 \"circle\"; 0)\n"
    "  else if sent <= 6 then (_MlAddTrainingData ml pts 0 10 0 \"line\"; 0)\n"
    "  else (_deltimer t; _MlTrain ml; 0);;\n"
    "fun feed(t, u) =\n"
    "  set sent = sent + 1;\n"
    "  if sent > 500 then (_deltimer t; _fooS \"no detection\"; _closemachine; 0)\n"
    "  else (_MlAddDetectionData ml pts 0 10 0; 0);;\n"
    "fun trained(o, u) =\n"
    "  _fooS strcat \"trained \" strcat u if o == ml then \" by its object\" else \" by another\";\n"
    "  set sent = 0; _rfltimer _starttimer _channel 40 @feed 0; 0;;\n"
    "fun detected(o, u, name) = _fooS strcat \"detected \" name; _closemachine; 0;;\n"
    "fun main(port) = (\n"
    "  set ml = _CRml _channel 0 10 nil;\n"
    "  _CBMlTrainingFinished ml @trained \"user\";\n"
    "  _CBMlDetect ml @detected 0;\n"
    "  _rfltimer _starttimer _channel 40 @teach 0;\n"
    "  0);;\n";

}  // namespace

TEST(MlProcess, AMasterTeachesTrainsAndIsToldTheLiveTrajectory)
{
  KivoFixture fx;
  prepareToolkitMachine(fx);
  fx.writeAppFile("locked/master.pkg", kMaster);
  KivoRun run = fx.run(180s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_TRUE(inOrder(run.log, {" > Loading MlToolkit\n", "_CRML ...object creation successful\n",
                                "_CBMlTrainingFinished training finished\n", "_CBMlDetect training finished\n",
                                "trained user by its object\n", "detected line\n", "Kivo VM closed\n"}))
      << run.log;
}

// A missing file, one that is no sample file and an empty one answer 0,
// each with a line saying why, and the classifier keeps its categories.
TEST(MlProcess, SampleFilesThatCannotBeReadLeaveTheClassifier)
{
  KivoFixture fx;
  prepareToolkitMachine(fx);
  fx.writeAppFile("broken.xml", "<MLDATA><CATEGORY");
  fx.writeAppFile("empty.xml", "");
  fx.writeAppFile("locked/master.pkg",
                  "fun load(ml, what, file) = let _MlLoadData ml file -> r in\n"
                  "  let _MlGetCategories ml -> [name rest] in\n"
                  "  _fooS strcat what strcat \" \" strcat (if r == nil then \"nil\" else itoa r) strcat \" \" name;;\n"
                  "fun main(port) = let _CRml _channel 0 2 nil -> ml in (\n"
                  "  _MlAddTrainingData ml [[1.0 1.0 1.0] [[2.0 2.0 2.0] nil]] \"kept\";\n"
                  "  load ml \"missing\" _WtoP _getmodifypack \"absent.xml\";\n"
                  "  load ml \"broken\" _checkpack \"broken.xml\";\n"
                  "  load ml \"empty\" _checkpack \"empty.xml\";\n"
                  "  _closemachine);;\n");
  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  const std::string docs = fx.homeDir() + "/Documents/";
  EXPECT_TRUE(inOrder(run.log, {"_MlLoadData : " + docs + "absent.xml not loaded", "missing 0 kept\n",
                                "/broken.xml not loaded", "broken 0 kept\n",
                                "/empty.xml not loaded", "empty 0 kept\n",
                                "Kivo VM closed\n"}))
      << run.log;
}
