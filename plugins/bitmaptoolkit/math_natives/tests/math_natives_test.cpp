// "math_toolkit.pkg" in process: its registration, creating smoothers of
// each kind and method, their numbers through the natives and through
// scripts, kinds mixed, the float rule, nil, destruction and exhausted
// memory. The smoother classes, fed alike, are the oracle.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <typeinfo>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "plugins/bitmaptoolkit/ar/smoother.h"
#include "plugins/bitmaptoolkit/math_natives/math_natives.h"
#include "plugins/bitmaptoolkit/tests/bt_fixture.h"

namespace {

// Runs the package's natives in process and compares stack results, return statuses and logged
// lines with expected values. Registration is tested on the plain fixture; the other tests use a
// fixture that creates smoothers on channel 7, keeps them in stack slots and calls natives by
// name. Expected numbers are either written out or come from smoother objects fed the same samples
// directly. Since log lines are compared as whole lists, an added or missing line fails a test,
// and many tests clear the output just before the call they check.
const std::string kNilSmoother = "_CLRsmoother: error ! smoother is NIL !\n";
// The texts are spelled out again instead of shared with the natives, so a changed message shows
// up as a failure.
const std::string kNilPush = "_CLRsmoother: error ! value or smoother is NIL !\n";
const std::string kBadMethod =
    "_CRsmoother: Method is not valid ! Please choose between SMOOTHER_METHOD_DOUBLEEXP and SMOOTHER_METHOD_LINEAR\n";
const std::string kBadType =
    "_CRsmoother: Type is not valid ! Please choose between SMOOTHER_TYPE_FLOAT, SMOOTHER_TYPE_VEC2 and "
    "SMOOTHER_TYPE_VEC3\n";

// A float word whose bits are a NaN, as a raw word can hold.
const int32_t kNaNWord = FTOO(std::numeric_limits<float>::quiet_NaN());

// Gives the raw bits, bit 0 included, which the float rule test needs; memcpy reads them without
// breaking the aliasing rules.
int32_t bitsOf(float x)
{
  int32_t w;
  memcpy(&w, &x, sizeof w);
  return w;
}

class MathPackage : public BtTest {};

// Helpers take a slot rather than an object word and read the word again through at(slot) for each
// call.
class SmootherNatives : public BtTest {
 protected:
  // A smoother on the test's channel, kept; its slot.
  int32_t keepSmoother(int type, int method, float a = 0.5f, float b = 0.5f)
  {
    // Channel 7 is the one the tests later close with OBJdelChn to see which objects were linked
    // to it.
    return keep(call("_CRsmoother", {ITOO(7), ITOO(type), ITOO(method), FTOO(a), FTOO(b)}));
  }
  ISmoother* smootherAt(int32_t slot) { return static_cast<ISmoother*>(pointerIn(at(slot))); }
  // _PUSHsmootherValueN with the words given; its result.
  int32_t push(int32_t slot, const std::vector<int32_t>& words)
  {
    // The object goes first and the samples after it, as in the native's signature. The number of
    // words picks the native: two words call _PUSHsmootherValue2.
    std::vector<int32_t> args = {at(slot)};
    args.insert(args.end(), words.begin(), words.end());
    return call(("_PUSHsmootherValue" + std::to_string(words.size())).c_str(), args);
  }
  int32_t pushFloats(int32_t slot, const std::vector<float>& values)
  {
    std::vector<int32_t> words;
    // FTOO turns each float into a value word; tests that need a nil or a NaN word call push
    // directly.
    for (float v : values) words.push_back(FTOO(v));
    return push(slot, words);
  }
  // Calls a native on the words given with the heap full and no growth
  // allowed; its result (lastStatus_ its status). The heap is given back
  // after.
  int32_t callExhausted(const char* name, const std::vector<int32_t>& args)
  {
    // The stack position is noted before the arguments go on, so it can be checked and put back
    // afterwards.
    const int32_t start = m.pp;
    for (int32_t a : args) MMpush(&m, a);
    // The limit is saved before exhaust() and restored below; otherwise later calls would run with
    // a full heap too.
    const int limit = MAX_TAPE_SIZE;
    exhaust();
    lastStatus_ = native(name)(&m);
    // The stack grows downwards, so one result left in place of the arguments means a position one
    // below the start.
    EXPECT_EQ(m.pp, start - 1) << name << " leaves one result";
    // The result is read before the stack position is put back, while it is still on top.
    const int32_t result = MMget(&m, 0);
    MAX_TAPE_SIZE = limit;
    m.gcLock = 0;
    m.pp = start;
    return result;
  }
  // A getter's answer: the word of a 1-getter, the tuple's words of the
  // others (nil alone for a nil answer).
  std::vector<int32_t> get(const std::string& name, int32_t slot)
  {
    const int32_t w = call(name.c_str(), {at(slot)});
    // The last character of the name tells the answer's shape. Nil returns early because it is not
    // a tuple that could be read.
    if (w == NIL || name.back() == '1') return {w};
    std::vector<int32_t> out;
    for (int i = 0; i < MMsize(&m, OTOP(w)); i++) out.push_back(MMfetch(&m, OTOP(w), i));
    return out;
  }
};

// Values are written as plain numbers, not through the enum names, so renumbering a constant makes
// the comparison fail. The order matters as well, since rows are compared by index.
const RegisteredRow kRows[] = {
    {"ObjSmoother", -3, "", 0},
    {"SMOOTHER_TYPE_UNDEFINED", -1, "I", ITOO(0)},
    {"SMOOTHER_TYPE_FLOAT", -1, "I", ITOO(1)},
    {"SMOOTHER_TYPE_VEC2", -1, "I", ITOO(2)},
    {"SMOOTHER_TYPE_VEC3", -1, "I", ITOO(3)},
    {"SMOOTHER_METHOD_UNDEFINED", -1, "I", ITOO(0)},
    {"SMOOTHER_METHOD_LINEAR", -1, "I", ITOO(1)},
    {"SMOOTHER_METHOD_DOUBLEEXP", -1, "I", ITOO(2)},
    {"_CRsmoother", 5, "fun [Chn I I F F] ObjSmoother", 0},
    {"_CLRsmoother", 1, "fun [ObjSmoother] ObjSmoother", 0},
    {"_DSsmoother", 1, "fun [ObjSmoother] I", 0},
    {"_PUSHsmootherValue1", 2, "fun [ObjSmoother F] ObjSmoother", 0},
    {"_PUSHsmootherValue2", 3, "fun [ObjSmoother F F] ObjSmoother", 0},
    {"_PUSHsmootherValue3", 4, "fun [ObjSmoother F F F] ObjSmoother", 0},
    {"_GETsmootherSmoothedValue1", 1, "fun [ObjSmoother] F", 0},
    {"_GETsmootherSmoothedValue2", 1, "fun [ObjSmoother] [F F]", 0},
    {"_GETsmootherSmoothedValue3", 1, "fun [ObjSmoother] [F F F]", 0},
    {"_GETsmootherExtrapolatedValue1", 1, "fun [ObjSmoother] F", 0},
    {"_GETsmootherExtrapolatedValue2", 1, "fun [ObjSmoother] [F F]", 0},
    {"_GETsmootherExtrapolatedValue3", 1, "fun [ObjSmoother] [F F F]", 0},
};

// Two tests walk this list, and one of them tells the getters that need a tuple by the last digit
// of the name.
const char* const kGetters[] = {"_GETsmootherSmoothedValue1",     "_GETsmootherSmoothedValue2",
                                "_GETsmootherSmoothedValue3",     "_GETsmootherExtrapolatedValue1",
                                "_GETsmootherExtrapolatedValue2", "_GETsmootherExtrapolatedValue3"};

}  // namespace

TEST_F(MathPackage, LoadingRegistersTheTypeAndTheTwentyRowsInOrder)
{
  ASSERT_EQ(loadPartAlone(LoadMathToolkit), 0);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, " > Loading MathToolkit\n"}, {16, " > Successfully Loaded\n\n"}}));
  expectOneType("OBJSMOOTHERKIVO", 0, 0);
  // The number kept by the package must be the one the registration handed out, because creating
  // and destroying both use it.
  EXPECT_EQ(MATHtypes.OBJSMOOTHERKIVO, os2dRecord().types[0].number);
  ASSERT_EQ(os2dRecord().packages.size(), 1u);
  EXPECT_EQ(os2dRecord().packages[0].name, "math_toolkit.pkg");
  EXPECT_EQ(os2dRecord().packages[0].count, 20);
  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  // A fatal check, as the loop below indexes kRows by the registered rows.
  ASSERT_EQ(rows.size(), std::size(kRows));
  for (size_t i = 0; i < rows.size(); i++) EXPECT_EQ(rows[i], kRows[i]) << "row " << i;
  // The constants as scripts read them.
  EXPECT_EQ(run("fun main() = [SMOOTHER_TYPE_UNDEFINED SMOOTHER_TYPE_FLOAT SMOOTHER_TYPE_VEC2 SMOOTHER_TYPE_VEC3 "
                "SMOOTHER_METHOD_UNDEFINED SMOOTHER_METHOD_LINEAR SMOOTHER_METHOD_DOUBLEEXP];;"),
            "[0 1 2 3 0 1 2]");
}

TEST_F(MathPackage, TheLoaderReturnsTheRegistrationsStatus)
{
  // The records of the fixture's own load are dropped first, so that only this second load is
  // seen.
  pluginRecord().rows.clear();
  os2dRecord() = Os2dRecord();
  // Makes the registration of this one package fail, so the loader has a status other than 0 to
  // hand back.
  os2dRecord().failPackage = "math_toolkit.pkg";
  clearOutput();
  EXPECT_EQ(LoadMathToolkit(&m), 1);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, " > Loading MathToolkit\n"}, {16, " > Successfully Loaded\n\n"}}));
}

// Each pair makes its class with its factors: the object behaves as that
// class made directly, fed alike (factor2 of a linear one unused).
TEST_F(SmootherNatives, CreatingMakesTheClassAskedForEachTypeAndMethod)
{
  // The expected object is held through the base class, as the natives hold theirs, and cast to
  // its typed class for each sample.
  struct Case {
    int type, method;
    std::unique_ptr<ISmoother> made;
  };
  // All six pairs of three types and two methods. The factors differ, 0.25 and 0.75, so swapping
  // them would change the double exponential results.
  Case cases[6] = {
      {1, 1, std::make_unique<LinearSmoother<float>>(0.25f)},
      {2, 1, std::make_unique<LinearSmoother<Vector2>>(0.25f)},
      {3, 1, std::make_unique<LinearSmoother<Vector3>>(0.25f)},
      {1, 2, std::make_unique<DoubleExponentialSmoother<float>>(0.25f, 0.75f)},
      {2, 2, std::make_unique<DoubleExponentialSmoother<Vector2>>(0.25f, 0.75f)},
      {3, 2, std::make_unique<DoubleExponentialSmoother<Vector3>>(0.25f, 0.75f)},
  };
  // Each sample has three components for every kind, so the smaller kinds also show that the extra
  // ones are dropped.
  const std::vector<std::vector<float>> samples = {{1, 2, 3}, {9, -4, 6}, {3, 5, -8}};
  // By reference, because a case owns its smoother and cannot be copied.
  for (Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " method " + std::to_string(c.method));
    clearOutput();
    const int32_t slot = keepSmoother(c.type, c.method, 0.25f, 0.75f);
    EXPECT_EQ(lastStatus_, 0);
    EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "_CRsmoother\n"}}));
    ISmoother* s = smootherAt(slot);
    ASSERT_NE(s, nullptr);
    // typeid on a dereferenced polymorphic pointer gives the class actually built, so both the
    // method and the value type are checked.
    EXPECT_EQ(typeid(*s), typeid(*c.made));
    // Looks the object up by its handle, the smoother's address, and by its word; both must lead
    // to the same entry.
    EXPECT_EQ(OBJfindTH(&m, MATHtypes.OBJSMOOTHERKIVO, reinterpret_cast<intptr_t>(s)), OBJfindTM(&m, MATHtypes.OBJSMOOTHERKIVO, at(slot)));
    for (const std::vector<float>& v : samples) {
      // A push answers the object itself, which is what lets scripts chain calls.
      EXPECT_EQ(pushFloats(slot, v), at(slot));
      std::vector<int32_t> smoothed, extrapolated;
      if (c.type == 1) {
        auto* t = static_cast<TSmoother<float>*>(c.made.get());
        t->pushValue(v[0]);
        // The three-component getter is used for all kinds, so components a float smoother lacks
        // are expected as the word 0.
        smoothed = {FTOO(t->getSmoothedValue()), 0, 0};
        extrapolated = {FTOO(t->getExtrapolatedValue()), 0, 0};
      } else if (c.type == 2) {
        auto* t = static_cast<TSmoother<Vector2>*>(c.made.get());
        t->pushValue(Vector2(v[0], v[1]));
        smoothed = {FTOO(t->getSmoothedValue().x), FTOO(t->getSmoothedValue().y), 0};
        extrapolated = {FTOO(t->getExtrapolatedValue().x), FTOO(t->getExtrapolatedValue().y), 0};
      } else {
        auto* t = static_cast<TSmoother<Vector3>*>(c.made.get());
        t->pushValue(Vector3(v[0], v[1], v[2]));
        // Both values are taken after the push, so they belong to the same state that the natives
        // are asked for next.
        const Vector3 sv = t->getSmoothedValue(), ev = t->getExtrapolatedValue();
        smoothed = {FTOO(sv.x), FTOO(sv.y), FTOO(sv.z)};
        extrapolated = {FTOO(ev.x), FTOO(ev.y), FTOO(ev.z)};
      }
      EXPECT_EQ(get("_GETsmootherSmoothedValue3", slot), smoothed);
      EXPECT_EQ(get("_GETsmootherExtrapolatedValue3", slot), extrapolated);
    }
  }
  // Through a script, with the package's constants.
  clearOutput();
  // The constants and argument order are used as a script would, so a signature that does not fit
  // the native would show here.
  const int32_t made = value(
      "fun main() = _CRsmoother _channel SMOOTHER_TYPE_VEC2 SMOOTHER_METHOD_DOUBLEEXP 0.5 0.5;;");
  ASSERT_NE(made, NIL);
  ISmoother* s = static_cast<ISmoother*>(pointerIn(made));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(typeid(*s), typeid(DoubleExponentialSmoother<Vector2>));
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "_CRsmoother\n"}}));
}

TEST_F(SmootherNatives, BadArgumentsGiveNilWithTheirLineAndMakeNothing)
{
  // The expected line is part of each case, because the order of the checks decides which message
  // appears: with method 3 and type 7 both wrong, only the method is reported.
  struct Case {
    const char* what;
    int32_t type, method, factor1, factor2;
    std::string line;
  } cases[] = {
      {"nil type", NIL, ITOO(1), FTOO(0.5f), FTOO(0.5f), "_CRsmoother: Some arguments are invalid\n"},
      {"nil method", ITOO(1), NIL, FTOO(0.5f), FTOO(0.5f), "_CRsmoother: Some arguments are invalid\n"},
      {"nil factor1", ITOO(1), ITOO(2), NIL, FTOO(0.5f), "_CRsmoother: Some arguments are invalid\n"},
      {"nil factor2", ITOO(1), ITOO(2), FTOO(0.5f), NIL, "_CRsmoother: Some arguments are invalid\n"},
      {"linear, nil factor2", ITOO(1), ITOO(1), FTOO(0.5f), NIL, "_CRsmoother: Some arguments are invalid\n"},
      {"method 3, type 7", ITOO(7), ITOO(3), FTOO(0.5f), FTOO(0.5f), kBadMethod},
      {"method 0", ITOO(1), ITOO(0), FTOO(0.5f), FTOO(0.5f), kBadMethod},
      {"method -1", ITOO(1), ITOO(-1), FTOO(0.5f), FTOO(0.5f), kBadMethod},
      {"method 1, type 7", ITOO(7), ITOO(1), FTOO(0.5f), FTOO(0.5f), kBadType},
      {"method 2, type 0", ITOO(0), ITOO(2), FTOO(0.5f), FTOO(0.5f), kBadType},
      {"method 2, type 4", ITOO(4), ITOO(2), FTOO(0.5f), FTOO(0.5f), kBadType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearOutput();
    // A refused creation still leaves one nil result, and the status checked next stays 0: bad
    // arguments do not raise an error.
    EXPECT_EQ(call("_CRsmoother", {ITOO(7), c.type, c.method, c.factor1, c.factor2}), NIL);
    EXPECT_EQ(lastStatus_, 0);
    EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "_CRsmoother\n"}, {16, c.line}}));
  }
  // No object was made: the channel's end destroys none.
  clearOutput();
  // A linked smoother would log its destruction here, so an empty log shows that none was made.
  OBJdelChn(&m, ITOO(7));
  EXPECT_TRUE(lines().empty()) << ::testing::PrintToString(lines());
  // Through a script: nil for a nil factor2 of a linear one.
  EXPECT_EQ(run("fun main() = _CRsmoother _channel SMOOTHER_TYPE_FLOAT SMOOTHER_METHOD_LINEAR 0.5 nil;;"), "nil");
}

// A NaN factor is 0: a linear smoother keeps its first sample, a
// double-exponential one with b = 0 keeps its trend at 0, with a = 0 its
// value at the first sample.
TEST_F(SmootherNatives, ANaNFactorCountsAsZero)
{
  // The NaN is placed in one factor at a time for the double exponential cases, so each factor's
  // replacement is seen by itself.
  struct Case {
    const char* what;
    int method;
    int32_t factor1, factor2;
    float smoothed, extrapolated;
  } cases[] = {
      {"linear", 1, kNaNWord, kNaNWord, 4, 4},
      {"trend factor", 2, FTOO(0.5f), kNaNWord, 7, 7},
      {"data factor", 2, kNaNWord, FTOO(0.5f), 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t slot = keep(call("_CRsmoother", {ITOO(7), ITOO(1), ITOO(c.method), c.factor1, c.factor2}));
    ASSERT_NE(at(slot), NIL);
    // The samples are 4 and 10. With data factor 0.5 and trend factor 0 the value is halfway, 7,
    // and the extrapolated value equals it; with data factor 0 it stays at 4.
    for (float v : {4.0f, 10.0f}) pushFloats(slot, {v});
    EXPECT_EQ(get("_GETsmootherSmoothedValue1", slot), std::vector<int32_t>{FTOO(c.smoothed)});
    EXPECT_EQ(get("_GETsmootherExtrapolatedValue1", slot), std::vector<int32_t>{FTOO(c.extrapolated)});
  }
}

TEST_F(SmootherNatives, TheNumbersOfBothMethodsThroughTheNatives)
{
  // Both expected lists run in step with the samples 0, 10, 10 below.
  struct Case {
    const char* what;
    int method;
    std::vector<float> smoothed, extrapolated;
  } cases[] = {
      {"linear 0.5", 1, {0, 5, 7.5f}, {0, 5, 7.5f}},
      {"double exponential 0.5 0.5", 2, {0, 5, 8.75f}, {0, 7.5f, 11.875f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t slot = keepSmoother(1, c.method);
    // Linear at 0.5 goes halfway each time: 0, 5, 7.5. Double exponential: the second value is 5
    // with trend 2.5, so it extrapolates to 7.5; the third is halfway from 7.5 to 10, 8.75, with
    // trend (3.75 + 2.5) / 2 = 3.125, which gives 11.875.
    const float samples[] = {0, 10, 10};
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(pushFloats(slot, {samples[i]}), at(slot));
      EXPECT_EQ(get("_GETsmootherSmoothedValue1", slot), std::vector<int32_t>{FTOO(c.smoothed[i])});
      EXPECT_EQ(get("_GETsmootherExtrapolatedValue1", slot), std::vector<int32_t>{FTOO(c.extrapolated[i])});
    }
    // Cleared: the same object, the last values until the next push, which
    // restarts from its sample with no trend.
    clearOutput();
    // The word returned must be the same object, not a new one.
    EXPECT_EQ(call("_CLRsmoother", {at(slot)}), at(slot));
    EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "_CLRsmoother"}}));
    EXPECT_EQ(get("_GETsmootherSmoothedValue1", slot), std::vector<int32_t>{FTOO(c.smoothed[2])});
    EXPECT_EQ(get("_GETsmootherExtrapolatedValue1", slot), std::vector<int32_t>{FTOO(c.extrapolated[2])});
    // The value -3 is far from the earlier samples, so any leftover of the old value or trend
    // would show in both results.
    pushFloats(slot, {-3});
    EXPECT_EQ(get("_GETsmootherSmoothedValue1", slot), std::vector<int32_t>{FTOO(-3)});
    EXPECT_EQ(get("_GETsmootherExtrapolatedValue1", slot), std::vector<int32_t>{FTOO(-3)});
  }
}

TEST_F(SmootherNatives, TheNumbersThroughAScript)
{
  // The step function rebinds s to what the push returns, so the script works only if a push
  // answers its object. It reads one component smoothed and two extrapolated.
  const char* const script =
      "fun step(s, x) = let _PUSHsmootherValue2 s x x -> s in\n"
      "  [_GETsmootherSmoothedValue1 s _GETsmootherExtrapolatedValue2 s];;\n"
      "fun main() = let _CRsmoother _channel SMOOTHER_TYPE_VEC2 SMOOTHER_METHOD_DOUBLEEXP 0.5 0.5 -> s in\n"
      "  [(step s 0.0) (step s 10.0) (step s 10.0)];;";
  const int32_t result = value(script);
  ASSERT_NE(result, NIL);
  // The same numbers as in the double exponential case of the test above, reached through the
  // interpreter this time.
  const float smoothed[] = {0, 5, 8.75f}, extrapolated[] = {0, 7.5f, 11.875f};
  ASSERT_EQ(MMsize(&m, OTOP(result)), 3);
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    // Each row is a float followed by a pair, hence the two levels of fetching.
    const int32_t row = MMfetch(&m, OTOP(result), i);
    EXPECT_EQ(MMfetch(&m, OTOP(row), 0), FTOO(smoothed[i]));
    const int32_t pair = MMfetch(&m, OTOP(row), 1);
    ASSERT_EQ(MMsize(&m, OTOP(pair)), 2);
    // Both components were fed the same x, so the two halves of the pair must be equal.
    EXPECT_EQ(MMfetch(&m, OTOP(pair), 0), FTOO(extrapolated[i]));
    EXPECT_EQ(MMfetch(&m, OTOP(pair), 1), FTOO(extrapolated[i]));
  }
}

// Fewer components than the kind: the rest are 0; more: dropped. Factor 1,
// so each value is the sample pushed.
TEST_F(SmootherNatives, KindsMixedPushAndAnswerTheComponentsTheyShare)
{
  // A plain word is used because the cases hold words, not floats, and so can carry a NaN.
  const int32_t nan = kNaNWord;
  // Type, number of samples and getter vary independently, so a push and a read need not have the
  // same number of components as the smoother.
  struct Case {
    const char* what;
    int type;
    std::vector<int32_t> pushed;  // none: a fresh smoother
    const char* getter;
    std::vector<int32_t> want;
  } cases[] = {
      {"fresh float, 3", 1, {}, "_GETsmootherSmoothedValue3", {0, 0, 0}},
      {"float 2.5, 3", 1, {FTOO(2.5f)}, "_GETsmootherSmoothedValue3", {FTOO(2.5f), 0, 0}},
      {"float 2.5, 2", 1, {FTOO(2.5f)}, "_GETsmootherExtrapolatedValue2", {FTOO(2.5f), 0}},
      {"Vector2, 1", 2, {FTOO(3), FTOO(4)}, "_GETsmootherSmoothedValue1", {FTOO(3)}},
      {"Vector2, 3", 2, {FTOO(3), FTOO(4)}, "_GETsmootherExtrapolatedValue3", {FTOO(3), FTOO(4), 0}},
      {"Vector2 given 3", 2, {FTOO(3), FTOO(4), FTOO(5)}, "_GETsmootherSmoothedValue3", {FTOO(3), FTOO(4), 0}},
      {"Vector3 given 1", 3, {FTOO(7)}, "_GETsmootherSmoothedValue3", {FTOO(7), 0, 0}},
      {"Vector3 given 2", 3, {FTOO(7), FTOO(8)}, "_GETsmootherSmoothedValue3", {FTOO(7), FTOO(8), 0}},
      {"float given 3", 1, {FTOO(5), FTOO(6), FTOO(7)}, "_GETsmootherSmoothedValue3", {FTOO(5), 0, 0}},
      {"Vector3 given a NaN", 3, {FTOO(1), nan, FTOO(3)}, "_GETsmootherSmoothedValue3", {FTOO(1), 0, FTOO(3)}},
      {"float given a NaN", 1, {nan}, "_GETsmootherSmoothedValue1", {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Method 1 is linear, and with factor 1 nothing of the earlier sample remains in the value.
    const int32_t slot = keepSmoother(c.type, 1, 1, 1);
    if (!c.pushed.empty()) {
      // Fed 9s first, so that a 0 is a pushed 0, not a fresh one.
      pushFloats(slot, {9, 9, 9});
      // Called with words rather than floats so that the NaN arrives unchanged; the object must
      // come back even when components are dropped or replaced.
      EXPECT_EQ(push(slot, c.pushed), at(slot));
    }
    EXPECT_EQ(get(c.getter, slot), c.want);
  }
}

TEST_F(SmootherNatives, FloatResultsFollowTheWordRule)
{
  // -0.0 is the word 0, alone or in a tuple.
  const int32_t zero = keepSmoother(2, 1, 1, 1);
  // The second component is an ordinary 2, so the tuple check also shows that the zero does not
  // disturb its neighbour.
  pushFloats(zero, {-0.0f, 2});
  EXPECT_EQ(get("_GETsmootherSmoothedValue1", zero), std::vector<int32_t>{0});
  EXPECT_EQ(get("_GETsmootherSmoothedValue2", zero), (std::vector<int32_t>{0, FTOO(2)}));
  // +inf then -inf into a linear 0.5 smoother: inf - inf is not a number.
  const int32_t nan = keepSmoother(1, 1);
  // Infinity alone is a valid result and must come back as itself; only the mix of both infinities
  // gives nil.
  pushFloats(nan, {std::numeric_limits<float>::infinity()});
  EXPECT_EQ(get("_GETsmootherSmoothedValue1", nan), std::vector<int32_t>{FTOO(std::numeric_limits<float>::infinity())});
  pushFloats(nan, {-std::numeric_limits<float>::infinity()});
  EXPECT_EQ(get("_GETsmootherSmoothedValue1", nan), std::vector<int32_t>{NIL});
  // In a tuple the nil takes just the place of the component that is not a number; the tuple
  // itself is still made, and the others stay 0.
  EXPECT_EQ(get("_GETsmootherExtrapolatedValue3", nan), (std::vector<int32_t>{NIL, 0, 0}));
  // Any other float: its bits with bit 0 cleared (1 then 0.1 at 0.5 has
  // bit 0 set).
  const int32_t odd = keepSmoother(1, 1);
  pushFloats(odd, {1});
  pushFloats(odd, {0.1f});
  // A smoother fed directly supplies the unrounded result, so the expected word can be derived
  // from its bits.
  LinearSmoother<float> same(0.5f);
  same.pushValue(1);
  // The native sees 0.1 only after its trip through a value word, so the comparison object must
  // get that same float and not the literal.
  same.pushValue(OTOF(FTOO(0.1f)));
  // If the result had bit 0 clear already, the next two checks would pass without showing that it
  // gets cleared.
  ASSERT_EQ(bitsOf(same.getSmoothedValue()) & 1, 1);
  EXPECT_EQ(get("_GETsmootherSmoothedValue1", odd), std::vector<int32_t>{bitsOf(same.getSmoothedValue()) & ~1});
  EXPECT_EQ(get("_GETsmootherSmoothedValue2", odd), (std::vector<int32_t>{bitsOf(same.getSmoothedValue()) & ~1, 0}));
}

TEST_F(SmootherNatives, NilObjectsAndValuesAreLoggedAndAnswerNil)
{
  // A live smoother is needed for the cases where only a sample is nil; its untouched state is
  // checked at the end.
  const int32_t slot = keepSmoother(3, 2);
  // The clear native logs its own name before the error, while the push natives log just the
  // error, so each case lists its full output.
  struct Case {
    const char* name;
    std::vector<int32_t> args;
    std::vector<LoggedLine> lines;
  } cases[] = {
      {"_CLRsmoother", {NIL}, {{16, "_CLRsmoother"}, {16, kNilSmoother}}},
      {"_PUSHsmootherValue1", {NIL, FTOO(1)}, {{16, kNilPush}}},
      {"_PUSHsmootherValue1", {at(slot), NIL}, {{16, kNilPush}}},
      {"_PUSHsmootherValue2", {NIL, FTOO(1), FTOO(2)}, {{16, kNilPush}}},
      {"_PUSHsmootherValue2", {at(slot), FTOO(1), NIL}, {{16, kNilPush}}},
      {"_PUSHsmootherValue3", {NIL, FTOO(1), FTOO(2), FTOO(3)}, {{16, kNilPush}}},
      {"_PUSHsmootherValue3", {at(slot), NIL, FTOO(2), FTOO(3)}, {{16, kNilPush}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.args[0] == NIL ? " nil object" : " nil value"));
    clearOutput();
    // Covers a nil in the object, in the first sample and in the last one, so a check that skipped
    // a position would show.
    EXPECT_EQ(call(c.name, c.args), NIL);
    EXPECT_EQ(lines(), c.lines);
  }
  for (const char* getter : kGetters) {
    SCOPED_TRACE(getter);
    clearOutput();
    EXPECT_EQ(call(getter, {NIL}), NIL);
    // The getters write no line of their own, so the nil message is all that is expected.
    EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, kNilSmoother}}));
  }
  // Nothing reached the smoother: it is still fresh.
  EXPECT_EQ(get("_GETsmootherSmoothedValue3", slot), (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(SmootherNatives, ADestroyedSmootherLeavesNilToEveryNative)
{
  const int32_t slot = keepSmoother(1, 2);
  pushFloats(slot, {3});
  clearOutput();
  // The answer is the number 0, not nil. The destroy callback's line follows the native's own
  // line, as the callback runs inside the call.
  EXPECT_EQ(call("_DSsmoother", {at(slot)}), ITOO(0));
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "_DSsmoother\n"}, {16, "ObjSmoother destroyed.\n"}}));
  // The slot still holds the old word: destroying ends the object but does not take the value away
  // from whoever keeps it.
  const int32_t stale = at(slot);
  // The cleared pointer is what the natives below go by; the lookup after it shows that the type
  // no longer knows the object either.
  EXPECT_EQ(pointerIn(stale), nullptr);
  EXPECT_EQ(OBJfindTM(&m, MATHtypes.OBJSMOOTHERKIVO, stale), NIL);

  clearOutput();
  EXPECT_EQ(call("_CLRsmoother", {stale}), NIL);
  // Only the native's own line: a destroyed object is not reported as a nil one.
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "_CLRsmoother"}}));
  // One list for each push native, with valid samples, so the nil answer can come only from the
  // destroyed object.
  const std::vector<int32_t> pushes[] = {{FTOO(1)}, {FTOO(1), FTOO(2)}, {FTOO(1), FTOO(2), FTOO(3)}};
  for (const std::vector<int32_t>& words : pushes) {
    SCOPED_TRACE(words.size());
    clearOutput();
    EXPECT_EQ(push(slot, words), NIL);
    EXPECT_TRUE(lines().empty()) << ::testing::PrintToString(lines());
  }
  for (const char* getter : kGetters) {
    SCOPED_TRACE(getter);
    clearOutput();
    // All six getters share one path for finding the smoother, but each is called to cover both
    // the single and the tuple answers.
    EXPECT_EQ(call(getter, {stale}), NIL);
    EXPECT_TRUE(lines().empty()) << ::testing::PrintToString(lines());
  }
  // Once more: no object, 0 again; nil: nil.
  clearOutput();
  EXPECT_EQ(call("_DSsmoother", {stale}), ITOO(0));
  // The log checked next holds two lines, one for each call, so neither call ran the destroy
  // callback again.
  EXPECT_EQ(call("_DSsmoother", {NIL}), NIL);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "_DSsmoother\n"}, {16, "_DSsmoother\n"}}));
}

TEST_F(SmootherNatives, ClosingTheChannelDestroysItsSmoothers)
{
  // Different kinds and methods, both on channel 7 and neither destroyed by hand.
  const int32_t a = keepSmoother(1, 1), b = keepSmoother(3, 2);
  clearOutput();
  OBJdelChn(&m, ITOO(7));
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "ObjSmoother destroyed.\n"}, {16, "ObjSmoother destroyed.\n"}}));
  // Closing the channel has to clear the pointer blocks too, as destroying by hand does, since the
  // slots still hold both values.
  EXPECT_EQ(pointerIn(at(a)), nullptr);
  EXPECT_EQ(pointerIn(at(b)), nullptr);
}

// The block of a new smoother cannot be made: the smoother goes again
// (ASan would report it otherwise), nil, and -1, which a script's run
// raises as out of memory.
TEST_F(SmootherNatives, WithTheHeapExhaustedCreatingRaisesOutOfMemory)
{
  clearOutput();
  // The arguments are valid, so the nil comes from the memory failure and not from a refused
  // argument.
  EXPECT_EQ(callExhausted("_CRsmoother", {ITOO(7), ITOO(1), ITOO(2), FTOO(0.5f), FTOO(0.5f)}), NIL);
  EXPECT_EQ(lastStatus_, -1);
  // No "destroyed" line appears: the smoother is deleted by the failure callback given to
  // ARnewObject, not by the type's destroy callback.
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "_CRsmoother\n"}, {2, "MMstorePointer: MMmalloc failed with size 2\n"}}));

  // A script's run with the least room that reaches the native: its words
  // fit, the smoother's block or object does not, and the run ends out of
  // memory.
  freshEnvironment();
  // The script uses plain numbers for type and method: 1 is float and 2 is double exponential.
  ASSERT_EQ(load("fun main() = _CRsmoother _channel 1 2 0.5 0.5;;"), 0);
  bool raised = false;
  // The room grows by one each pass until the native is reached; smaller rooms make the run stop
  // earlier, which is not what is tested. The upper bound keeps the loop finite.
  for (int32_t room = 0; room < 512 && !raised; room++) {
    SCOPED_TRACE("room " + std::to_string(room));
    // Each pass starts from the same state: stack back at the environment, garbage collected, and
    // the function to run pushed before the heap is filled.
    m.pp = envSlot_;
    MMgc(&m);
    MMpush(&m, valueOf("main"));
    const int limit = MAX_TAPE_SIZE;
    exhaust(room);
    clearOutput();
    const int rc = Minterpreter(&m);
    // The limit, lock, error flag and stack position are all restored before the checks, so a
    // failed run does not affect the next pass.
    MAX_TAPE_SIZE = limit;
    m.gcLock = 0;
    m.errorFlag = 0;
    m.pp = envSlot_;
    // The native logs its name first, so this line tells that the run got as far as the native.
    // That first run must end out of memory, which also ends the loop.
    if (hasLine("_CRsmoother\n", 16)) {
      EXPECT_EQ(rc, MERRMEM);
      raised = true;
    }
  }
  // Without this, the test would pass even if no pass had ever entered the native.
  EXPECT_TRUE(raised) << "no room reached the native";
  // Nothing was linked: the channel's end destroys none.
  clearOutput();
  OBJdelChn(&m, ITOO(7));
  // Only destruction lines are looked for, so other output from closing the channel does not
  // matter.
  EXPECT_TRUE(linesWith(lines(), "destroyed").empty());
}

TEST_F(SmootherNatives, WithTheHeapExhaustedTheTupleGettersGiveNil)
{
  // Linear with factor 1, so the stored value is exactly the sample pushed next.
  const int32_t slot = keepSmoother(3, 1, 1, 1);
  pushFloats(slot, {1, 2, 3});
  for (const char* getter : kGetters) {
    SCOPED_TRACE(getter);
    clearOutput();
    const bool tuple = getter[std::strlen(getter) - 1] != '1';
    // A single float fits in the value word and needs no heap, so the getters ending in 1 still
    // answer 1; the others have to build a tuple and give nil.
    EXPECT_EQ(callExhausted(getter, {at(slot)}), tuple ? NIL : FTOO(1));
    // The status stays 0, in contrast to a failed creation, which returns -1: a getter without
    // memory does not end the script.
    EXPECT_EQ(lastStatus_, 0);
    EXPECT_TRUE(lines().empty()) << ::testing::PrintToString(lines());
  }
  // With the heap given back, the same smoother answers in full, so the failed calls left it
  // unchanged.
  EXPECT_EQ(get("_GETsmootherSmoothedValue3", slot), (std::vector<int32_t>{FTOO(1), FTOO(2), FTOO(3)}));
}
