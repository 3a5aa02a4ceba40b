// Calling natives of the library directly on a machine of the test's own:
// arguments pushed in order, one result checked to stand in their place.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/machine.h"
#include "kernel/native.h"
#include "kernel/tests/machine_fixture.h"

class NativeCallTest : public MachineTest {
 protected:
  explicit NativeCallTest(int32_t words = 1 << 16) : MachineTest(words) {}
  void SetUp() override
  {
    MachineTest::SetUp();
    pushGlobals();
  }
  // Calls f on the given words; its return code, the result in *out. The
  // words are read from stack slots, so blocks may move during the call.
  int call(NativeFunction f, const std::vector<int32_t>& args, int32_t* out = nullptr)
  {
    MMpush(&m, ITOO(77));
    const int32_t depth = m.pp;
    for (int32_t a : args) MMpush(&m, a);
    const int rc = f(&m);
    EXPECT_EQ(m.pp, depth - 1) << "one result in place of the arguments";
    EXPECT_EQ(MMget(&m, 1), ITOO(77)) << "nothing below the arguments touched";
    if (out) *out = MMget(&m, 0);
    return rc;
  }
  // A new string kept on the stack (so that it survives collections).
  int32_t string(const std::string& text)
  {
    const int32_t p = pushString(text);
    return PTOO(p);
  }
  std::string text(int32_t w) { return w == NIL ? "nil" : stringAt(OTOP(w)); }
  // The result of f as text ("nil" for nil); the call must return 0.
  std::string textOf(NativeFunction f, const std::vector<int32_t>& args)
  {
    int32_t r = NIL;
    EXPECT_EQ(call(f, args, &r), 0);
    const std::string t = text(r);
    return t;
  }
};
