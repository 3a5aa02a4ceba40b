#include <gtest/gtest.h>

#include <vector>

#include "kernel/errors.h"
#include "kernel/object.h"
#include "kernel/tests/object_fixture.h"

namespace {

// Stands in for the interpreter: the function value is a value block whose
// word 0 is its argument count, as in a function record. It pops the
// function, records its arguments (deepest first), collects, moves the
// current channel away and leaves one result in place of the arguments.
struct FakeRun {
  std::vector<int32_t> args;
  int32_t firstArgBlockWord0 = NIL;  // word 0 of the script value's block
  int status = 1;
  int calls = 0;
};
FakeRun g_run;

int fakeInterpreter(Mmachine* m)
{
  g_run.calls++;
  int32_t f = MMpull(m);
  int n = OTOI(MMfetch(m, OTOP(f), 0));
  g_run.args.clear();
  for (int i = n - 1; i >= 0; i--) g_run.args.push_back(MMget(m, i));
  if (g_run.status < 0) {
    MMpush(m, ITOO(1234));  // a failed run leaves the stack wherever it stopped
    return g_run.status;
  }
  MMmalloc(m, 200, MM_RAW);
  MMgc(m);
  int32_t first = MMget(m, n - 1);
  g_run.firstArgBlockWord0 = ISREF(first) ? MMfetch(m, OTOP(first), 0) : NIL;
  MMsetglobal(m, MM_GLOBAL_CHANNEL, ITOO(999));
  m->pp += n - 1;
  MMset(m, 0, ITOO(55));
  return 1;
}

class ReflexTest : public ObjectTest {
 protected:
  void SetUp() override
  {
    ObjectTest::SetUp();
    g_run = FakeRun();
    savedSeam_ = OBJinterpreterSeam;
    OBJinterpreterSeam = fakeInterpreter;
    type_ = OBJregister(2, 0, nullptr, "OBJREFLEX");
    ASSERT_EQ(create(type_, 0x500000001LL, 3, 0, 0, ITOO(21)), 0);
    valueSlot_ = m.pp;
  }
  void TearDown() override
  {
    OBJinterpreterSeam = savedSeam_;
    ObjectTest::TearDown();
  }
  // Sets reflex k to a fake function of `argc` arguments and user value uv.
  int addReflex(int type, int k, int argc, int32_t uv)
  {
    MMpush(&m, m.tapeEnd[valueSlot_]);
    int32_t f = MMmalloc(&m, 1, MM_VALUES);
    MMstore(&m, f, 0, ITOO(argc));
    MMpush(&m, PTOO(f));
    MMpush(&m, uv);
    const int32_t before = m.pp;
    int r = OBJaddreflex(&m, type, k);
    EXPECT_EQ(m.pp, r == 0 ? before + 2 : before) << "a refused reflex leaves the stack";
    m.pp = before + 3;
    return r;
  }
  int32_t record() { return OBJfindTH(&m, type_, 0x500000001LL); }

  int (*savedSeam_)(Mmachine*) = nullptr;
  int type_ = 0;
  int32_t valueSlot_ = 0;
};

TEST_F(ReflexTest, AddReflexStoresCallbackAndUserValueOrRefusesBadNumbers)
{
  EXPECT_EQ(addReflex(type_, 1, 4, ITOO(77)), 0);
  EXPECT_TRUE(ISREF(MMfetch(&m, record(), OBJ_REFLEXES + 2)));
  EXPECT_EQ(MMfetch(&m, record(), OBJ_REFLEXES + 3), ITOO(77));
  EXPECT_EQ(MMfetch(&m, record(), OBJ_REFLEXES), NIL);
  EXPECT_EQ(addReflex(120, 0, 4, ITOO(1)), -2);
  EXPECT_EQ(addReflex(type_, 2, 4, ITOO(1)), -2);
  EXPECT_EQ(addReflex(type_, -1, 4, ITOO(1)), -2);
  // Another type has no object with this script value: popped, nothing stored.
  int other = OBJregister(1, 0, nullptr, "OBJOTHER");
  EXPECT_EQ(addReflex(other, 0, 4, ITOO(1)), 0);
}

TEST_F(ReflexTest, BeginReflexPushesNothingWhenTheObjectIsGoneOrTheReflexUnset)
{
  const int32_t before = m.pp;
  EXPECT_EQ(OBJbeginreflex(&m, type_, 0x500000001LL, 0), -1);
  EXPECT_EQ(OBJbeginreflex(&m, type_, 0x1, 0), 1);  // same low word, another handle
  EXPECT_EQ(OBJbeginreflex(&m, type_, 0x500000001LL, 5), -1);
  EXPECT_EQ(m.pp, before);
}

TEST_F(ReflexTest, BeginReflexPushesChannelCallbackValueAndUserValue)
{
  ASSERT_EQ(addReflex(type_, 1, 4, ITOO(77)), 0);
  MMsetglobal(&m, MM_GLOBAL_CHANNEL, NIL);
  const int32_t before = m.pp;
  ASSERT_EQ(OBJbeginreflex(&m, type_, 0x500000001LL, 1), 0);
  EXPECT_EQ(m.pp, before - 4);
  EXPECT_EQ(MMget(&m, 3), ITOO(21));
  EXPECT_EQ(MMget(&m, 2), MMfetch(&m, record(), OBJ_REFLEXES + 2));
  EXPECT_EQ(MMget(&m, 1), m.tapeEnd[valueSlot_]);
  EXPECT_EQ(MMget(&m, 0), ITOO(77));
  EXPECT_EQ(MMgetglobal(&m, MM_GLOBAL_CHANNEL), ITOO(21));
}

// The whole firing pattern, with a collection inside the run.
TEST_F(ReflexTest, CallReflexRunsTheCallbackWithValueUserValueAndArguments)
{
  ASSERT_EQ(addReflex(type_, 0, 4, ITOO(77)), 0);
  MMgc(&m);
  const int32_t before = m.pp;
  ASSERT_EQ(OBJbeginreflex(&m, type_, 0x500000001LL, 0), 0);
  MMpush(&m, ITOO(10));
  MMpush(&m, ITOO(11));
  EXPECT_EQ(OBJcallreflex(&m, 2), 0);
  EXPECT_EQ(g_run.calls, 1);
  ASSERT_EQ(g_run.args.size(), 4u);
  EXPECT_EQ(g_run.firstArgBlockWord0, ITOO(3)) << "the object's script value comes first";
  EXPECT_EQ(g_run.args[1], ITOO(77));
  EXPECT_EQ(g_run.args[2], ITOO(10));
  EXPECT_EQ(g_run.args[3], ITOO(11));
  EXPECT_EQ(m.pp, before) << "channel, callback slot and result popped";
  EXPECT_EQ(MMgetglobal(&m, MM_GLOBAL_CHANNEL), ITOO(21));
}

TEST_F(ReflexTest, AFailedRunLeavesChannelCallbackAndNil)
{
  ASSERT_EQ(addReflex(type_, 0, 3, ITOO(77)), 0);
  g_run.status = -4;
  const int32_t before = m.pp;
  ASSERT_EQ(OBJbeginreflex(&m, type_, 0x500000001LL, 0), 0);
  const int32_t callback = MMget(&m, 2);
  MMpush(&m, ITOO(10));
  EXPECT_EQ(OBJcallreflex(&m, 1), -4);
  EXPECT_EQ(m.pp, before - 3);
  EXPECT_EQ(MMget(&m, 2), ITOO(21));
  EXPECT_EQ(MMget(&m, 1), callback);
  EXPECT_EQ(MMget(&m, 0), NIL);
  EXPECT_EQ(MMgetglobal(&m, MM_GLOBAL_CHANNEL), ITOO(21));
}

TEST_F(ReflexTest, ReflexesFireOnlyWhileTheirObjectLives)
{
  ASSERT_EQ(addReflex(type_, 0, 2, ITOO(77)), 0);
  OBJdelTH(&m, type_, 0x500000001LL);
  const int32_t before = m.pp;
  EXPECT_EQ(OBJbeginreflex(&m, type_, 0x500000001LL, 0), 1);
  EXPECT_EQ(m.pp, before);
  EXPECT_EQ(g_run.calls, 0);
}

TEST_F(ReflexTest, WithoutAnInterpreterTheRunIsRefused)
{
  // The interpreter fills the seam once it is linked in; this run stands
  // for a build without it.
  OBJinterpreterSeam = [](Mmachine*) -> int { return MERRFILE; };
  ASSERT_EQ(addReflex(type_, 0, 2, ITOO(77)), 0);
  const int32_t before = m.pp;
  ASSERT_EQ(OBJbeginreflex(&m, type_, 0x500000001LL, 0), 0);
  EXPECT_LT(OBJcallreflex(&m, 0), 0);
  EXPECT_EQ(m.pp, before - 3);
}

}  // namespace
