// Hand-assembled bytecode and the records around it, on a machine of the
// test's own. Every block a test makes is kept on the stack (a root), below
// the words of any run, and named by its stack index: indices survive the
// collections and tape growth that runs may cause, block indices do not.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/definitions.h"
#include "kernel/machine.h"
#include "kernel/settings.h"
#include "kernel/strings.h"
#include "kernel/tests/machine_fixture.h"
#include "kernel/vm/interpreter.h"
#include "kernel/vm/opcodes.h"
#include "kernel/vm/progblock.h"
#include "support/config.h"

// A code body under construction.
struct Asm {
  std::vector<uint8_t> bytes;

  Asm& op(int o)
  {
    bytes.push_back(static_cast<uint8_t>(o));
    return *this;
  }
  Asm& u8(int v) { return op(v); }
  Asm& u16(int v) { return op(v & 0xff).op((v >> 8) & 0xff); }
  Asm& i32(int32_t v)
  {
    uint8_t b[4];
    opWriteI32(b, v);
    bytes.insert(bytes.end(), b, b + 4);
    return *this;
  }
  Asm& op(int o, int32_t operand32) { return op(o).i32(operand32); }
  Asm& pushInt(int32_t n) { return op(kPushInt, n); }
  Asm& pushFloat(float x)
  {
    int32_t bits;
    memcpy(&bits, &x, 4);
    return op(kPushFloat, bits);
  }
  Asm& pushString(const std::string& s)
  {
    op(kPushString).i32(static_cast<int32_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  int32_t here() const { return static_cast<int32_t>(bytes.size()); }
  // A jump whose target is set later by land(); gives the operand's offset.
  int32_t jump(int o)
  {
    op(o).i32(0);
    return here() - 4;
  }
  void land(int32_t at) { land(at, here()); }
  void land(int32_t at, int32_t target) { opWriteI32(&bytes[static_cast<size_t>(at)], target); }
};

class VmTest : public MachineTest {
 protected:
  explicit VmTest(int32_t words = 1 << 16) : MachineTest(words) {}

  void SetUp() override
  {
    MachineTest::SetUp();
    savedSizeProg_ = SIZEPROG;
    savedFrameSize_ = FRAMESIZE;
    savedSizeVar_ = SIZEVAR;
    savedSizePak_ = SIZEPAK;
    savedLife_ = MinterpreterTestLife;
    savedQuit_ = MinterpreterQuit;
    savedCom_ = MinterpreterCom;
    savedComV_ = MinterpreterComV;
    KIVO_DEVELOPER = 0;
    pushGlobals();
  }
  void TearDown() override
  {
    SIZEPROG = savedSizeProg_;
    FRAMESIZE = savedFrameSize_;
    SIZEVAR = savedSizeVar_;
    SIZEPAK = savedSizePak_;
    MinterpreterTestLife = savedLife_;
    MinterpreterQuit = savedQuit_;
    MinterpreterCom = savedCom_;
    MinterpreterComV = savedComV_;
    EXPECT_EQ(Interpreter::current, nullptr);
    MachineTest::TearDown();
  }

  // The record sizes of the developer mode, before any record is made.
  void developerMode()
  {
    KIVO_DEVELOPER = 1;
    SIZEPROG = 8;
    FRAMESIZE = 8;
    SIZEVAR = 8;
    SIZEPAK = 5;
  }

  int32_t word(int32_t index) { return m.tapeEnd[index]; }
  void setWord(int32_t index, int32_t v) { m.tapeEnd[index] = v; }
  int32_t block(int32_t index) { return OTOP(word(index)); }

  int32_t pushWord(int32_t v)
  {
    EXPECT_EQ(MMpush(&m, v), 0);
    return m.pp;
  }

  // A new value block holding `words`, kept.
  int32_t values(const std::vector<int32_t>& words)
  {
    int32_t p = MMmalloc(&m, static_cast<int32_t>(words.size()), MM_VALUES);
    EXPECT_GE(p, 0);
    for (size_t i = 0; i < words.size(); i++) MMstore(&m, p, static_cast<int32_t>(i), words[i]);
    return pushWord(PTOO(p));
  }

  // A package record named `name`, kept.
  int32_t package(const char* name)
  {
    EXPECT_EQ(Mpushstring(&m, name), 0);
    int32_t p = MMmalloc(&m, SIZEPAK, MM_VALUES);
    EXPECT_GE(p, 0);
    for (int i = 0; i < SIZEPAK; i++) MMstore(&m, p, i, NIL);
    MMstore(&m, p, PAK_NAME, MMget(&m, 0));
    MMset(&m, 0, PTOO(p));
    return m.pp;
  }

  // A declaration record named `name` holding value, kept; pkg: the index of
  // a kept package record, or 0.
  int32_t variable(const char* name, int32_t value = NIL, int32_t pkg = 0)
  {
    EXPECT_EQ(Mpushstring(&m, name), 0);
    int32_t p = MMmalloc(&m, SIZEVAR, MM_VALUES);
    EXPECT_GE(p, 0);
    for (int i = 0; i < SIZEVAR; i++) MMstore(&m, p, i, NIL);
    MMstore(&m, p, VAR_NAME, MMget(&m, 0));
    MMstore(&m, p, VAR_VALUE, value);
    MMstore(&m, p, VAR_KIND, ITOO(0));
    if (SIZEVAR > VAR_PACKAGE && pkg) MMstore(&m, p, VAR_PACKAGE, word(pkg));
    MMset(&m, 0, PTOO(p));
    return m.pp;
  }
  void setValue(int32_t var, int32_t v) { MMstore(&m, block(var), VAR_VALUE, v); }

  // A raw code block holding the body, kept.
  int32_t codeBlock(const Asm& a)
  {
    int32_t words = (a.here() + 3) / 4;
    int32_t p = MMmallocCLR(&m, words, MM_RAW);
    EXPECT_GE(p, 0);
    memcpy(MMstart(&m, p), a.bytes.data(), a.bytes.size());
    return pushWord(PTOO(p));
  }

  // A compiled function of argc arguments and nlocals locals whose link
  // table lists the declarations kept at `globals`; kept.
  int32_t function(int argc, int nlocals, const Asm& a, const std::vector<int32_t>& globals = {})
  {
    codeBlock(a);
    if (globals.empty()) {
      pushWord(NIL);
    } else {
      std::vector<int32_t> refs;
      for (int32_t g : globals) refs.push_back(word(g));
      values(refs);
    }
    EXPECT_EQ(MMmakeprog(&m, argc, nlocals), 0);
    return m.pp;
  }
  // The same with `var` (a kept declaration) naming it in developer mode
  // and holding it, so the body can reach itself as global 0.
  int32_t named(int32_t var, int argc, int nlocals, const Asm& a, std::vector<int32_t> globals = {})
  {
    int32_t f = function(argc, nlocals, a, globals);
    if (SIZEPROG > PROG_VAR) MMstore(&m, block(f), PROG_VAR, word(var));
    setValue(var, word(f));
    return f;
  }
  int32_t native(int argc, NativeFunction fn, int32_t var = 0)
  {
    EXPECT_EQ(MMpushnative(&m, argc, fn), 0);
    if (var && SIZEPROG > PROG_VAR) MMstore(&m, OTOP(MMget(&m, 0)), PROG_VAR, word(var));
    return m.pp;
  }

  // Pushes the arguments and the function kept at f, runs; the status. The
  // result (one word in place of what was pushed) is left in `result`.
  int run(int32_t f, const std::vector<int32_t>& args = {})
  {
    int32_t before = m.pp;
    for (int32_t a : args) MMpush(&m, a);
    MMpush(&m, word(f));
    int rc = Minterpreter(&m);
    if (rc == 1) {
      EXPECT_EQ(m.pp, before - 1) << "one result in place of the arguments and the function";
      result = MMpull(&m);
    }
    m.pp = before;  // a failed run leaves its stack as it was at the raise
    return rc;
  }

  int32_t result = NIL;
  int savedSizeProg_ = 0, savedFrameSize_ = 0, savedSizeVar_ = 0, savedSizePak_ = 0;
  int (*savedLife_)() = nullptr;
  int (*savedQuit_)() = nullptr;
  int (*savedCom_)(Mmachine*) = nullptr;
  int (*savedComV_)(Mmachine*) = nullptr;
};
