// An in-process harness for the type checker: a machine with a minimal
// environment of test natives, a compile frame as the package loader lays
// it out, and readers for the declarations a check leaves.
//
// The native registration here is a test stand-in: each row becomes a
// declaration whose type is the row's signature read and written back as
// canonical text; native functions get no function record.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kernel/compiler/context.h"
#include "kernel/compiler/typecheck.h"
#include "kernel/compiler/typegraph.h"
#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/machine.h"
#include "kernel/native.h"
#include "kernel/settings.h"
#include "kernel/strings.h"
#include "kernel/tests/machine_fixture.h"

struct TestNative {
  const char* name;
  int argc;
  const char* signature;  // null for a type
};

// The natives most tests see: the basic types, a few functions, a constant.
inline const std::vector<TestNative>& basicNatives()
{
  static const std::vector<TestNative> rows = {
      {"I", -3, nullptr},
      {"F", -3, nullptr},
      {"S", -3, nullptr},
      {"Comm", -3, nullptr},
      {"Chn", -3, nullptr},
      {"itoa", 1, "fun [I] S"},
      {"strcat", 2, "fun [S S] S"},
      {"ftoa", 1, "fun [F] S"},
      {"_fooS", 1, "fun [S] S"},
      {"hd", 1, "fun [[u0 r1]] u0"},
      {"tl", 1, "fun [[u0 r1]] [u0 r1]"},
      {"apply", 2, "fun [fun [u0] u1  u0] u1"},
      {"PI", -1, "F"},
      {"_channel", 0, "fun [] Chn"},
  };
  return rows;
}

// Stack: an environment on top. Type-checks source as a package called
// name and puts the environment widened by it in place, as a load does
// (without code generation); 0 or the checker's code, the stack as before.
inline int TCtestLoad(Mmachine* m, const char* source, const char* name, char* messages = nullptr, int size = 0)
{
  const int32_t entry = m->pp;
  const int32_t base = entry + 1;
  for (int i = 0; i < -PKGNAM - 2; i++) MMpush(m, NIL);
  auto c = std::make_unique<Manlyz>();
  BLG_MopenpackS(c.get(), source);
  int rc = TCtypecheck(m, c.get(), base);
  if (rc && messages && size > 0) snprintf(messages, static_cast<size_t>(size), "%s", c->message);
  if (rc) {
    m->pp = entry;
    return rc;
  }
  m->pp = base - 2;  // [environment, declarations]
  if (Mpushstring(m, name) < 0) return -1;
  const int32_t p = MMmalloc(m, SIZEPAK, MM_VALUES);
  if (p < 0) {
    m->pp = entry;
    return -1;
  }
  for (int i = 0; i < SIZEPAK; i++) MMstore(m, p, i, NIL);
  MMstore(m, p, PAK_NAME, MMget(m, 0));
  MMstore(m, p, PAK_DECLARATIONS, MMget(m, 1));
  MMstore(m, p, 2, ITOO(0));
  MMpull(m);
  MMset(m, 0, PTOO(p));  // [environment, package]
  rc = PKaddpak(m);
  if (rc) m->pp = entry;
  return rc;
}

template <class Base>
class CheckerBase : public Base {
 protected:
  using Base::m;
  template <class... Args>
  explicit CheckerBase(Args... args) : Base(args...)
  {
  }

  void SetUp() override
  {
    Base::SetUp();
    if (m.pp == 0) this->pushGlobals();
    TPfresh = 0;
    MMpush(&m, NIL);  // the environment the packages are added to
    envSlot_ = m.pp;
    ASSERT_EQ(registerPackage("base", basicNatives()), 0);
  }
  void TearDown() override
  {
    context_.reset();
    Base::TearDown();
  }

  int32_t env() { return m.tapeEnd[envSlot_]; }

  // Registers the rows as one package at the head of the environment.
  int registerPackage(const char* name, const std::vector<TestNative>& rows)
  {
    dropFrame();
    const int32_t entry = m.pp;
    MMpush(&m, NIL);
    const int32_t list = m.pp;
    for (const TestNative& row : rows) {
      if (int rc = Maddvar(&m, list, row.name, row.argc)) return rc;
      if (row.signature) {
        if (Mpushstring(&m, row.signature) < 0) return -1;
        if (int rc = TPtypgraph(&m)) return rc;
        if (int rc = TPsolvenode(&m)) return rc;
        MMstore(&m, OTOP(m.tapeEnd[list]), VAR_TYPE, MMpull(&m));
      }
      MMstore(&m, OTOP(m.tapeEnd[list]), VAR_VALUE, row.argc < 0 && row.argc != -3 ? ITOO(0) : NIL);
    }
    int rc = wrapPackage(name);
    m.pp = entry;
    return rc;
  }

  // Stack: a declaration list on top. Makes it a package at the head of
  // the environment, as a completed load does; pops the list.
  int wrapPackage(const char* name)
  {
    if (MMpush(&m, env()) < 0) return -1;
    const int32_t environment = MMget(&m, 0);
    MMset(&m, 0, MMget(&m, 1));  // [environment, declarations]
    MMset(&m, 1, environment);
    if (Mpushstring(&m, name) < 0) return -1;
    const int32_t p = MMmalloc(&m, SIZEPAK, MM_VALUES);
    if (p < 0) return -1;
    for (int i = 0; i < SIZEPAK; i++) MMstore(&m, p, i, NIL);
    MMstore(&m, p, PAK_NAME, MMget(&m, 0));
    MMstore(&m, p, PAK_DECLARATIONS, MMget(&m, 1));
    MMstore(&m, p, 2, ITOO(0));
    MMpull(&m);
    MMset(&m, 0, PTOO(p));
    if (PKaddpak(&m) < 0) return -1;
    m.tapeEnd[envSlot_] = MMpull(&m);
    return 0;
  }

  // Pushes the compile frame over the environment and type-checks source.
  int check(const std::string& source, bool testMode = false)
  {
    dropFrame();
    context_ = std::make_unique<Manlyz>();
    EXPECT_EQ(BLG_MopenpackS(context_.get(), source.c_str()), 0);
    return checkOpened(testMode);
  }

  // The same over a context already opened.
  int checkOpened(bool testMode)
  {
    context_->message[0] = 0;
    context_->lexer.setTestMode(testMode);
    MMpush(&m, env());
    base_ = m.pp + 1;
    const int slots = -PKGNAM - 1 - 1;  // declarations, globals, locals (and the developer slot)
    for (int i = 0; i < slots; i++) MMpush(&m, NIL);
    const int32_t before = m.pp;
    int rc = TCtypecheck(&m, context_.get(), base_);
    EXPECT_EQ(m.pp, before) << "the checker leaves the stack as it found it";
    return rc;
  }

  // After a successful check: the package's declarations become a package
  // of the environment, as the loader does once the code is generated.
  void keepPackage(const char* name)
  {
    ASSERT_NE(base_, 0);
    const int32_t list = m.tapeEnd[base_ - 2];
    dropFrame();
    MMpush(&m, list);
    ASSERT_EQ(wrapPackage(name), 0);
  }

  void dropFrame()
  {
    if (base_ != 0) m.pp = base_;
    base_ = 0;
  }

  // ---- reading the declarations --------------------------------------------

  int32_t declarations() { return m.tapeEnd[base_ - 2]; }
  // In this package, or in the environment when `inEnv`.
  int32_t find(const std::string& name, bool inEnv = false)
  {
    return inEnv ? Msearchinpak(&m, env(), name.c_str()) : Msearchvar(&m, declarations(), name.c_str());
  }
  std::string text(int32_t word)
  {
    if (!ISREF(word)) return "<nil>";
    return reinterpret_cast<const char*>(MMstart(&m, OTOP(word)));
  }
  std::string typeOf(const std::string& name, bool inEnv = false)
  {
    const int32_t v = find(name, inEnv);
    return v < 0 ? "<undeclared>" : text(MMfetch(&m, v, VAR_TYPE));
  }
  int kindOf(const std::string& name, bool inEnv = false)
  {
    const int32_t v = find(name, inEnv);
    return v < 0 ? 1000 : OTOI(MMfetch(&m, v, VAR_KIND));
  }
  int32_t valueOf(const std::string& name, bool inEnv = false)
  {
    const int32_t v = find(name, inEnv);
    return v < 0 ? 1000 : MMfetch(&m, v, VAR_VALUE);
  }
  std::string message() { return context_->message; }

  // What the test loader reports after a failure: the file, the position
  // with the failing token marked, then the message.
  std::string report(const char* file)
  {
    std::string out = "File : ";
    out += file;
    out += "\n";
    char position[MANLYZ_MESSAGE_SIZE] = "";
    Mgetligne(context_.get(), position, sizeof position);
    return out + position + message() + "\n";
  }

  std::unique_ptr<Manlyz> context_;
  int32_t envSlot_ = 0;
  int32_t base_ = 0;
};

class CheckerTest : public CheckerBase<MachineTest> {
 protected:
  // A small tape, so that checks run through many collections and growths.
  explicit CheckerTest(int32_t words = 6000) : CheckerBase<MachineTest>(words) {}
};
