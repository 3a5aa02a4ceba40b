// The package in a real kivo on SDL's dummy driver: a master feeds a
// double-exponential smoother 0, 10, 10 and prints its three extrapolated
// values, which the test holds against the same smoother in process.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "plugins/bitmaptoolkit/ar/smoother.h"
#include "plugins/bitmaptoolkit/ar_natives/tests/log_values.h"
#include "plugins/bitmaptoolkit/tests/bt_process_fixture.h"
#include "tests/support/log_order.h"

using namespace std::chrono_literals;

namespace {

// The label "extrapolated" must be printed before the three next calls, since the test reads its
// three values after it. Each next pushes one sample and prints one result.
const char* const kMaster =
    "fun next(s, x) = _fooF _GETsmootherExtrapolatedValue1 _PUSHsmootherValue1 s x;;\n"
    "fun main(port) =\n"
    "  let _CRsmoother _channel SMOOTHER_TYPE_FLOAT SMOOTHER_METHOD_DOUBLEEXP 0.5 0.5 -> s in (\n"
    "    _fooS \"extrapolated\";\n"
    "    next s 0.0; next s 10.0; next s 10.0;\n"
    "    _DSsmoother s;\n"
    "    _closemachine; 0);;\n";

}  // namespace

TEST(MathProcess, AMasterPrintsTheExtrapolatedValuesOfADoubleExponentialSmoother)
{
  KivoFixture fx;
  prepareToolkitMachine(fx);
  fx.writeAppFile("locked/master.pkg", kMaster);
  KivoRun run = fx.run(120s);
  // A timeout ends the test here; the later checks only record a failure and go on, each showing
  // the log.
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  // Order matters here: the smoother must be reported destroyed before the VM closes.
  EXPECT_TRUE(inOrder(run.log, {" > Loading MathToolkit\n", " > Successfully Loaded\n\n", " > Loading BitmapToolkit\n",
                                "_CRsmoother\n", "extrapolated\n", "_DSsmoother\n", "ObjSmoother destroyed.\n",
                                "Kivo VM closed\n"}))
      << run.log;

  // Factors and inputs must match those in kMaster, or the two runs can't agree.
  DoubleExponentialSmoother<float> same(0.5f, 0.5f);
  std::vector<double> want;
  for (float x : {0.0f, 10.0f, 10.0f}) {
    same.pushValue(x);
    want.push_back(same.getExtrapolatedValue());
  }
  // Level plus trend, by hand: the second 10 gives 8.75 + 3.125 = 11.875, the first 5 + 2.5 = 7.5.
  // All are exact in binary, so plain equality holds.
  EXPECT_EQ(want, (std::vector<double>{0, 7.5, 11.875}));
  EXPECT_EQ(valuesAfter(run.log, "extrapolated", 3), want) << run.log;
}
