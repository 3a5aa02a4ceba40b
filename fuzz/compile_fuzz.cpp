// Package source of any bytes through the real loader (source reader,
// lexer, type checker, code generator), then through the checker alone; a
// package that defines main is run on a small tape, its run ended after a
// few million instructions. Natives here neither block nor write.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kernel/compiler/codegen.h"
#include "kernel/compiler/typegraph.h"
#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/machine.h"
#include "kernel/native.h"
#include "kernel/package.h"
#include "kernel/settings.h"
#include "kernel/strings.h"
#include "kernel/vm/interpreter.h"
#include "support/config.h"

namespace {

// Millions of instructions a run may take before the life test ends it.
constexpr int kRunMillions = 3;
int lifeAsked = 0;
int lifeTest() { return ++lifeAsked > kRunMillions; }

std::string stringAt(Mmachine* m, int32_t w)
{
  return std::string(MMstartstr(m, OTOP(w)), static_cast<size_t>(MMsizestr(m, OTOP(w))));
}

int itoaNative(Mmachine* m)
{
  const int32_t w = MMpull(m);
  if (w == NIL) return MMpush(m, NIL);
  return Mpushstrbloc(m, std::to_string(OTOI(w)).c_str());
}
int strcatNative(Mmachine* m)
{
  const int32_t b = MMpull(m);
  const int32_t a = MMpull(m);
  if (a == NIL || b == NIL) return MMpush(m, NIL);
  const std::string text = stringAt(m, a) + stringAt(m, b);  // copied before the allocation
  return Mpushstrblocn(m, text.data(), static_cast<int32_t>(text.size()));
}
int strlenNative(Mmachine* m)
{
  const int32_t w = MMpull(m);
  return MMpush(m, w == NIL ? NIL : ITOO(MMsizestr(m, OTOP(w))));
}
// A full collection costs far more than an instruction: past a few per
// input the budget of instructions no longer bounds the run's time.
constexpr int kCollectionsMax = 64;
int collections = 0;
int gcNative(Mmachine* m)
{
  if (++collections <= kCollectionsMax) MMgc(m);
  return MMpush(m, ITOO(0));
}
// x back as a value of any type: what the natives of free result types
// give (a value made to pass for a function must fail as a call of nil).
int castNative(Mmachine* m)
{
  MMpull(m);
  return 0;
}

const NativeDefinition kNatives[] = {
    {"I", -3, nullptr, nullptr},
    {"F", -3, nullptr, nullptr},
    {"S", -3, nullptr, nullptr},
    {"Comm", -3, nullptr, nullptr},
    {"Chn", -3, nullptr, nullptr},
    {"itoa", 1, "fun [I] S", itoaNative},
    {"strcat", 2, "fun [S S] S", strcatNative},
    {"strlen", 1, "fun [S] I", strlenNative},
    {"_gc", 0, "fun [] I", gcNative},
    {"_cast", 2, "fun [u0 u1] u1", castNative},
    {"TEN", -1, "I", KIVO_VALUE(ITOO(10))},
};

void compileOne(const std::string& source)
{
  KIVOresetCompiler();
  FZquiet();
  MAX_TAPE_SIZE = 1 << 22;  // 16 MB of tape: a runaway allocation fails inside the machine
  KIVOBaseSettings();
  PKinstallCompiler();
  MinterpreterTestLife = lifeTest;
  lifeAsked = 0;
  collections = 0;

  Mmachine m{};
  if (MMinimachine(&m, 1 << 16) != 0) abort();
  for (int i = 0; i < MM_GLOBAL_COUNT; i++) MMpushNoGC(&m, NIL);
  m.stackBottom = m.pp;
  MMpush(&m, NIL);
  if (PKhardpak2(&m, "fuzz", static_cast<int>(sizeof kNatives / sizeof kNatives[0]), kNatives) != 0) abort();
  const int32_t envSlot = m.pp;

  char report[1024];
  PKtestS(&m, source.c_str(), "pkg", report, sizeof report);
  m.pp = envSlot;
  if (BLG_PKloaderS(&m, source.c_str(), "pkg") == 0) {
    m.pp = envSlot;
    const int32_t v = Msearchinpak(&m, m.tapeEnd[envSlot], "main");
    const int32_t arity = v >= 0 ? OTOI(MMfetch(&m, v, VAR_KIND)) : -1;
    if (arity >= 0 && arity < 64) {
      for (int32_t i = 0; i < arity; i++) MMpush(&m, NIL);
      MMpush(&m, MMfetch(&m, v, VAR_VALUE));
      Minterpreter(&m);
    }
  }
  MMfreetape(&m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string source = FZtext(data, size);
  FZonVmStack([&] { compileOne(source); });
  return 0;
}
