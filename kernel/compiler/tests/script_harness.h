// An in-process harness for script packages: a machine of the test's own
// with a small native package registered through PKhardpak2, package
// sources loaded through the real loader (BLG_PKloaderS: type checker,
// then code generator), functions run with Minterpreter, and the run's log
// captured.
//
// Every script value a test keeps lives in a stack slot of the fixture;
// results are read back (show) before the next allocation can move them.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kernel/compiler/codegen.h"
#include "kernel/compiler/context.h"
#include "kernel/compiler/typegraph.h"
#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/machine.h"
#include "kernel/native.h"
#include "kernel/package.h"
#include "kernel/settings.h"
#include "kernel/settings.h"
#include "kernel/strings.h"
#include "kernel/tests/machine_fixture.h"
#include "kernel/tests/record_sizes.h"
#include "kernel/vm/disasm.h"
#include "kernel/vm/interpreter.h"
#include "support/config.h"
#include "support/log.h"

// What the test natives print, in order.
inline std::string& scriptTranscript()
{
  static std::string text;
  return text;
}

inline std::string scriptStringAt(Mmachine* m, int32_t word)
{
  return std::string(MMstartstr(m, OTOP(word)), static_cast<size_t>(MMsizestr(m, OTOP(word))));
}

// ---- test natives: each pops its arguments and pushes one result ----------------

inline int scriptItoa(Mmachine* m)
{
  const int32_t w = MMpull(m);
  if (w == NIL) return MMpush(m, NIL);
  return Mpushstrbloc(m, std::to_string(OTOI(w)).c_str());
}
inline int scriptFtoa(Mmachine* m)
{
  const int32_t w = MMpull(m);
  if (w == NIL) return MMpush(m, NIL);
  char text[64];
  snprintf(text, sizeof text, "%g", static_cast<double>(OTOF(w)));
  return Mpushstrbloc(m, text);
}
inline int scriptStrcat(Mmachine* m)
{
  const int32_t b = MMpull(m);
  const int32_t a = MMpull(m);
  if (a == NIL || b == NIL) return MMpush(m, NIL);
  const std::string text = scriptStringAt(m, a) + scriptStringAt(m, b);  // copied before the allocation
  return Mpushstrblocn(m, text.data(), static_cast<int32_t>(text.size()));
}
// Prints a string: into the transcript and the log (mask 0).
inline int scriptFooS(Mmachine* m)
{
  const int32_t s = MMget(m, 0);
  const std::string text = s == NIL ? "NIL" : scriptStringAt(m, s);
  scriptTranscript() += text + "\n";
  MMechostr(0, "%s\n", text.c_str());
  return 0;  // the string stays as the result
}
inline int scriptFooI(Mmachine* m)
{
  const int32_t w = MMget(m, 0);
  scriptTranscript() += (w == NIL ? std::string("NIL") : std::to_string(OTOI(w))) + "\n";
  return 0;
}
// Forces a full collection in the middle of a run.
inline int scriptGc(Mmachine* m)
{
  MMgc(m);
  return MMpush(m, ITOO(0));
}

// _cast x nil: x back as a value of any type (nil's), as user values and
// callbacks read back are: a tuple can then stand where a function is called.
inline int scriptCast(Mmachine* m)
{
  MMpull(m);
  return 0;
}

inline const std::vector<NativeDefinition>& scriptNatives()
{
  static const std::vector<NativeDefinition> rows = {
      {"I", -3, nullptr, nullptr},
      {"F", -3, nullptr, nullptr},
      {"S", -3, nullptr, nullptr},
      {"Comm", -3, nullptr, nullptr},
      {"Chn", -3, nullptr, nullptr},
      {"itoa", 1, "fun [I] S", scriptItoa},
      {"ftoa", 1, "fun [F] S", scriptFtoa},
      {"strcat", 2, "fun [S S] S", scriptStrcat},
      {"_fooS", 1, "fun [S] S", scriptFooS},
      {"_fooI", 1, "fun [I] I", scriptFooI},
      {"_gc", 0, "fun [] I", scriptGc},
      {"_cast", 2, "fun [u0 u1] u1", scriptCast},
      {"TEN", -1, "I", KIVO_VALUE(ITOO(10))},
  };
  return rows;
}

class ScriptTest : public MachineTest {
 protected:
  explicit ScriptTest(int32_t words = 1 << 16, int developer = 0) : MachineTest(words), developer_(developer) {}

  void SetUp() override
  {
    MachineTest::SetUp();
    saved_.save();
    savedChecks_ = optionRuntimeChecks;
    savedLog_ = {flog, flaglog};
    savedMask_ = MaskEcho;
    KIVO_DEVELOPER = developer_;
    KIVOBaseSettings();
    optionRuntimeChecks = 1;
    logFile_ = tmpfile();
    ASSERT_NE(logFile_, nullptr);
    flog = logFile_;
    flaglog = 1;
    MaskEcho = 0;
    scriptTranscript().clear();
    PKinstallCompiler();
    TPfresh = 0;
    pushGlobals();
    MMpush(&m, NIL);
    baseEnvSlot_ = m.pp;
    const std::vector<NativeDefinition>& rows = scriptNatives();
    ASSERT_EQ(PKhardpak2(&m, "test", static_cast<int>(rows.size()), rows.data()), 0);
    MMpush(&m, MMget(&m, 0));
    envSlot_ = m.pp;  // the environment packages are loaded into
  }
  void TearDown() override
  {
    flog = static_cast<FILE*>(savedLog_.first);
    flaglog = savedLog_.second;
    MaskEcho = savedMask_;
    if (logFile_) fclose(logFile_);
    saved_.restore();
    optionRuntimeChecks = savedChecks_;
    EXPECT_EQ(Interpreter::current, nullptr);
    MachineTest::TearDown();
  }

  int32_t env() { return m.tapeEnd[envSlot_]; }
  // Back to the environment of the natives alone.
  void freshEnvironment()
  {
    m.pp = envSlot_;
    m.tapeEnd[envSlot_] = m.tapeEnd[baseEnvSlot_];
  }

  // Loads source as package `name` into the environment; the loader's code.
  int load(const std::string& source, const char* name = "pkg")
  {
    m.pp = envSlot_;
    const int rc = BLG_PKloaderS(&m, source.c_str(), name);
    EXPECT_EQ(m.pp, envSlot_) << "the loader leaves only the environment";
    return rc;
  }

  int32_t declaration(const char* name) { return Msearchinpak(&m, env(), name); }
  int32_t valueOf(const char* name)
  {
    const int32_t v = declaration(name);
    return v < 0 ? NIL : MMfetch(&m, v, VAR_VALUE);
  }

  // Runs the function `name` with integer arguments; the status, the result
  // rendered by show() in `result`.
  int call(const char* name, const std::vector<int32_t>& args = {})
  {
    m.pp = envSlot_;
    for (int32_t a : args) MMpush(&m, ITOO(a));
    MMpush(&m, valueOf(name));
    const int rc = Minterpreter(&m);
    result = rc == 1 ? show(MMget(&m, 0)) : std::string("<failed>");
    m.pp = envSlot_;
    return rc;
  }
  // Loads and runs main(); the rendered result, or the failing code.
  std::string run(const std::string& source)
  {
    freshEnvironment();
    if (int rc = load(source)) return "<load " + std::to_string(rc) + ">";
    if (int rc = call("main"); rc != 1) return "<run " + std::to_string(rc) + ">";
    return result;
  }

  // A value as text: integers in decimal, strings quoted, blocks of values
  // as [a b ...], nil as nil.
  std::string show(int32_t w, int depth = 0)
  {
    if (w == NIL) return "nil";
    if (!ISREF(w)) return std::to_string(OTOI(w));
    const int32_t p = OTOP(w);
    if (MMtype(&m, p) == MM_RAW) return "\"" + scriptStringAt(&m, w) + "\"";
    if (depth > 20) return "...";
    std::string out = "[";
    for (int32_t i = 0; i < MMsize(&m, p); i++) out += (i ? " " : "") + show(MMfetch(&m, p, i), depth + 1);
    return out + "]";
  }

  // The code of a loaded function, one "name operand" per instruction,
  // separated by "; " (offsets dropped).
  std::string code(const char* name)
  {
    const std::string listing = MMdisasmBlock(&m, valueOf(name));
    std::string out;
    size_t at = 0;
    while (at < listing.size()) {
      size_t end = listing.find('\n', at);
      if (end == std::string::npos) end = listing.size();
      std::string line = listing.substr(at, end - at);
      const size_t k = line.find_first_not_of(" 0123456789");
      if (k != std::string::npos) line = line.substr(k);
      if (!out.empty()) out += "; ";
      out += line;
      at = end + 1;
    }
    return out;
  }

  // Runs the code generator alone over source, on a compile frame whose
  // declaration list is empty (no type check); its code, the message in
  // `message`.
  int generate(const std::string& source)
  {
    Manlyz c;
    EXPECT_EQ(BLG_MopenpackS(&c, source.c_str()), 0);
    c.message[0] = 0;
    m.pp = envSlot_;
    MMpush(&m, env());
    const int32_t base = m.pp + 1;
    for (int i = 0; i < (SIZEPROG > 5 ? 4 : 3); i++) MMpush(&m, NIL);
    const int rc = PKcompile(&m, &c, base);
    message = c.message;
    Mclosepack(&c);
    m.pp = envSlot_;
    return rc;
  }
  std::string message;

  std::string log()
  {
    fflush(logFile_);
    std::string text;
    rewind(logFile_);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, logFile_)) > 0) text.append(buffer, n);
    fseek(logFile_, 0, SEEK_END);
    return text;
  }

  std::string result;
  int developer_;
  int32_t envSlot_ = 0;
  int32_t baseEnvSlot_ = 0;
  FILE* logFile_ = nullptr;
  SavedRecordSizes saved_;
  int savedChecks_ = 0;
  std::pair<void*, int> savedLog_{nullptr, 0};
  uint32_t savedMask_ = 0;
};
