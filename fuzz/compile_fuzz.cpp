// Package source of any bytes through the real loader (source reader,
// lexer, type checker, code generator), then through the checker alone; a
// package that defines main is run on a small tape, its run ended after a
// few million instructions. Natives here neither block nor write. The
// package is loaded into an unplugged channel whose partition holds the
// same bytes as "a.pkg", "b.pkg" and "c.pkg", so an include of any of them
// reaches the pack loader and its cycle and depth bounds. The natives of
// free result types are the system's own (_OBJfather, _OBJgetFromSys,
// _OBJgetCB, _scriptc2, over objects of a fuzz type with three reflexes):
// whatever they give as a function must fail as a call of nil.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kernel/channel.h"
#include "kernel/channel_natives.h"
#include "kernel/compiler/codegen.h"
#include "kernel/compiler/typegraph.h"
#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/machine.h"
#include "kernel/native.h"
#include "kernel/object.h"
#include "kernel/objinspect.h"
#include "kernel/package.h"
#include "kernel/packcache.h"
#include "kernel/partition.h"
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

// _newObj handle fatherHandle: an object of the fuzz type whose value is
// [handle]; a father handle of 0 makes a root.
int objType = -1;
int newObjNative(Mmachine* m)
{
  const int32_t father = MMpull(m);
  const int32_t handle = MMpull(m);
  if (handle == NIL || father == NIL) return MMpush(m, NIL);
  if (MMpush(m, NIL) < 0 || MMpush(m, handle) < 0 || MMpush(m, ITOO(1)) < 0 || MBdeftab(m) < 0) return -1;
  const int fatherType = father == ITOO(0) ? 0 : objType;
  return OBJcreate(m, objType, OTOI(handle), fatherType, OTOI(father));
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
    {"Obj", -3, nullptr, nullptr},
    {"_newObj", 2, "fun [I I] Obj", newObjNative},
    {"_channel", 0, "fun [] Chn", SCchannel},
    {"_OBJfather", 2, "fun [u0 u1] u1", KIVOobjFather},
    {"_OBJgetCB", 4, "fun [u0 I u1 u2] [u1 u2]", KIVOobjGetCB},
    {"_OBJgetFromSys", 2, "fun [u0 u1] u1", KIVOobjGetFromSys},
    {"_OBJsetCB", 5, "fun [u0 I u1 u2 I] I", KIVOobjSetCBfromNum},
    {"_scriptc2", 3, "fun [Chn S u0] u0", SCscriptc2},
    {"TEN", -1, "I", KIVO_VALUE(ITOO(10))},
};

// The partition of the included packages, under a root made once and
// emptied before every input; HOME and the base directories go there too.
std::string root;
void partitionFixture(const std::string& source)
{
  if (root.empty()) {
    root = FZtempDir("compile");
    atexit([] { FZremoveTree(root); });
  }
  FZremoveTree(root);
  std::filesystem::create_directories(root + "/home");
  std::filesystem::create_directories(root + "/user");
  setenv("HOME", (root + "/home").c_str(), 1);
  snprintf(cachepath, KIVO_PATH_MAX, "%s/cachebase", root.c_str());
  snprintf(mydcmtspath, KIVO_PATH_MAX, "%s/docs", root.c_str());
  snprintf(execpath, KIVO_PATH_MAX, "%s/exec", root.c_str());
  snprintf(execpath2, KIVO_PATH_MAX, "%s/exec/", root.c_str());
  SPdesallocpackdir();
  SPregistPart((root + "/user/").c_str(), "", 1);
  SPinitpack();
  for (const char* name : {"a.pkg", "b.pkg", "c.pkg"})
    FZwriteFile(root + "/user/" + name, reinterpret_cast<const uint8_t*>(source.data()), source.size());
  // And one that loads: an include that succeeds adds its declarations.
  static const char kLibrary[] = "typeof libCount = I;;\nfun libNext(x) = set libCount = libCount + x;;\n";
  FZwriteFile(root + "/user/lib.pkg", reinterpret_cast<const uint8_t*>(kLibrary), sizeof kLibrary - 1);
}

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
  partitionFixture(source);
  OBJinit();
  objType = OBJregister(3, 0, nullptr, "Obj");

  Mmachine m{};
  if (MMinimachine(&m, 1 << 16) != 0) abort();
  for (int i = 0; i < MM_GLOBAL_COUNT; i++) MMpushNoGC(&m, NIL);
  m.stackBottom = m.pp;
  MMpush(&m, NIL);
  if (PKhardpak2(&m, "fuzz", static_cast<int>(sizeof kNatives / sizeof kNatives[0]), kNatives) != 0) abort();
  const int32_t envSlot = m.pp;
  MMsetglobal(&m, MM_GLOBAL_INITENV, m.tapeEnd[envSlot]);
  // The channel the package lives in: includes load into its environment.
  MMpush(&m, NIL);
  MMpush(&m, NIL);
  MMpush(&m, m.tapeEnd[envSlot]);
  if (SCopenchannelbis(&m) != 0 || !ISREF(MMget(&m, 0))) abort();
  const int32_t chnSlot = m.pp;
  MMsetglobal(&m, MM_GLOBAL_CHANNEL, MMget(&m, 0));
  MMpush(&m, m.tapeEnd[envSlot]);
  const int32_t loadSlot = m.pp;

  char report[1024];
  PKtestS(&m, source.c_str(), "pkg", report, sizeof report);
  m.pp = loadSlot;
  // What the test's includes added goes: the load starts from the natives.
  m.tapeEnd[loadSlot] = m.tapeEnd[envSlot];
  MMstore(&m, OTOP(m.tapeEnd[chnSlot]), 1, m.tapeEnd[envSlot]);
  MMsetglobal(&m, MM_GLOBAL_CHANNEL, m.tapeEnd[chnSlot]);
  if (BLG_PKloaderS(&m, source.c_str(), "pkg") == 0) {
    m.pp = loadSlot;
    // The package joins its channel, so _scriptc2 reaches its functions.
    MMstore(&m, OTOP(m.tapeEnd[chnSlot]), 1, m.tapeEnd[loadSlot]);
    MMsetglobal(&m, MM_GLOBAL_CHANNEL, m.tapeEnd[chnSlot]);
    const int32_t envSlot = loadSlot;
    const int32_t v = Msearchinpak(&m, m.tapeEnd[envSlot], "main");
    const int32_t arity = v >= 0 ? OTOI(MMfetch(&m, v, VAR_KIND)) : -1;
    if (arity >= 0 && arity < 64) {
      for (int32_t i = 0; i < arity; i++) MMpush(&m, NIL);
      MMpush(&m, MMfetch(&m, v, VAR_VALUE));
      Minterpreter(&m);
    }
  }
  m.pp = chnSlot;
  SCcloseall(&m);
  MMfreetape(&m);
  OBJinit();
  SPdesallocpackdir();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string source = FZtext(data, size);
  FZonVmStack([&] { compileOne(source); });
  return 0;
}
