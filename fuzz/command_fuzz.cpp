// Command lines of any bytes through the command runner, as the lines a
// script passes and as text received from a peer, with a current channel
// whose environment holds functions of several argument types, and without
// a current channel.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kernel/channel.h"
#include "kernel/command.h"
#include "kernel/compiler/codegen.h"
#include "kernel/errors.h"
#include "kernel/machine.h"
#include "kernel/native.h"
#include "kernel/package.h"
#include "kernel/settings.h"
#include "support/config.h"

namespace {

// Each native leaves one integer in place of its arguments.
int takeTwo(Mmachine* m)
{
  m->pp += 2;
  return MMpush(m, ITOO(10));
}
int takeOne(Mmachine* m)
{
  MMset(m, 0, ITOO(11));
  return 0;
}
int takeNone(Mmachine* m) { return MMpush(m, ITOO(13)); }
int raiseDivision(Mmachine* m)
{
  MMpush(m, NIL);
  return MERRDIV;
}

const NativeDefinition kNatives[] = {
    {"is", 2, "fun [I S] I", takeTwo},        {"i", 1, "fun [I] I", takeOne},
    {"s", 1, "fun [S] I", takeOne},           {"u", 1, "fun [u0] I", takeOne},
    {"none", 0, "fun [] I", takeNone},        {"raise", 0, "fun [] I", raiseDivision},
    {"tuple", 1, "fun [[I I]] I", takeOne},   {"K", -1, "I", KIVO_VALUE(ITOO(4))},
    {"__recv", 1, "fun [S] I", takeOne},      {"__both", 2, "fun [I S] I", takeTwo},
    {"__float", 1, "fun [F] I", takeOne}, {"__fun", 1, "fun [fun [I] I] I", takeOne},
};

void runOne(const std::string& text, int mode)
{
  KIVOresetCompiler();
  FZquiet();
  MAX_TAPE_SIZE = 1 << 22;
  KIVOBaseSettings();
  PKinstallCompiler();
  Mmachine m{};
  if (MMinimachine(&m, 1 << 16) != 0) abort();
  for (int i = 0; i < MM_GLOBAL_COUNT; i++) MMpushNoGC(&m, NIL);
  m.stackBottom = m.pp;
  // A channel [nil, environment, nil, 0] made current; the environment is
  // the package alone.
  MMpush(&m, NIL);
  MMpush(&m, NIL);
  if (PKhardpak2(&m, "cmd.pkg", static_cast<int>(sizeof kNatives / sizeof kNatives[0]), kNatives) != 0) abort();
  MMpush(&m, NIL);
  MMpush(&m, ITOO(0));
  MMpush(&m, ITOO(CHN_SIZE));
  if (MBdeftab(&m) != 0) abort();
  if (mode != 2) MMsetglobal(&m, MM_GLOBAL_CHANNEL, MMpull(&m));
  const int32_t base = m.pp;
  if (mode == 1) {
    SCexecreceived(&m, text.c_str());
  } else {
    Script script(&m, text.c_str());
    script.execute(false);
    m.pp = base;
    SCexeccomm(&m, text.c_str());
  }
  MMfreetape(&m);
}

}  // namespace

// The first byte picks the case: a script's lines, a peer's, or no current
// channel.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0) return 0;
  const int mode = data[0] % 3;
  const std::string text = FZtext(data + 1, size - 1);
  FZonVmStack([&] { runOne(text, mode); });
  return 0;
}
