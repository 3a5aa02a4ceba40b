// Script tests of a plug-in in process: the script harness's machine, the
// plug-in loaded through a real function table, and that table's log and
// registration entries wrapped so that a test sees every line with its mask
// and every row the plug-in registered.
//
// Test natives added to the harness's own: `P` and `_P` (a readable path
// from a string), `_channel` (a channel word for objects), `_input i` (the
// i-th string a test set up, zero bytes and all), `_keep s` (records s,
// nil as nullopt) and `_keepI i`.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <sys/wait.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kernel/compiler/tests/script_harness.h"
#include "kernel/object.h"
#include "launcher/plugin_registry.h"
#include "tests/support/log_capture.h"
#include "tests/support/spawn.h"

struct LoggedLine {
  int mask;
  std::string text;
  bool operator==(const LoggedLine&) const = default;
};

// The lines whose text holds the piece, in order.
inline std::vector<LoggedLine> linesWith(const std::vector<LoggedLine>& lines, const std::string& piece)
{
  std::vector<LoggedLine> out;
  for (const LoggedLine& l : lines)
    if (l.text.find(piece) != std::string::npos) out.push_back(l);
  return out;
}

struct RegisteredRow {
  std::string name;
  int argc;
  std::string signature;  // "" for a type
  int32_t value;          // the value word of a constant, else 0
  bool operator==(const RegisteredRow&) const = default;
};

// An object type as the plug-in registered it.
struct RegisteredType {
  int reflexes;
  int flag;
  std::string name;
  bool operator==(const RegisteredType&) const = default;
};

struct PluginTestRecord {
  std::vector<LoggedLine> lines;
  std::string package;
  std::vector<RegisteredRow> rows;
  std::vector<RegisteredType> types;  // through pluginRegisterRecorder, where a test installs it
  std::map<std::string, NativeFunction> natives;  // the functions registered, by name
  std::vector<std::string> inputs;
  std::vector<std::optional<std::string>> kept;
  std::vector<int32_t> keptI;
  void clear() { *this = PluginTestRecord(); }
};

inline PluginTestRecord& pluginRecord()
{
  static PluginTestRecord r;
  return r;
}

inline int pluginLogRecorder(int mask, const char* format, ...)
{
  char text[LOG_LINE_MAX];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  pluginRecord().lines.push_back({mask, text});
  return MMechostr(mask, "%s", text);
}

// Slot 40 for a test that looks at the object types registered.
inline int pluginRegisterRecorder(int reflexCount, int flag, OBJdestroyCallback destroy, const char* name)
{
  pluginRecord().types.push_back({reflexCount, flag, name});
  return OBJregister(reflexCount, flag, destroy, name);
}

inline int pluginHardpak2Recorder(Mmachine* m, const char* name, int n, const NativeDefinition* table)
{
  pluginRecord().package = name;
  for (int i = 0; i < n; i++) {
    pluginRecord().rows.push_back({table[i].name, table[i].argc, table[i].signature ? table[i].signature : "",
                                   PKisValueCount(table[i].argc) ? PKrowValue(table[i].function) : 0});
    if (table[i].argc >= 0) pluginRecord().natives[table[i].name] = table[i].function;
  }
  return PKhardpak2(m, name, n, table);
}

inline int pluginHardpakRecorder(Mmachine* m, const char* name, int n, const char* const* names,
                                 const NativeFunction* functions, const int* argcs, const char* const* types)
{
  pluginRecord().package = name;
  for (int i = 0; i < n; i++) {
    pluginRecord().rows.push_back({names[i], argcs[i], types[i] ? types[i] : "",
                                   PKisValueCount(argcs[i]) ? PKrowValue(functions[i]) : 0});
    if (argcs[i] >= 0) pluginRecord().natives[names[i]] = functions[i];
  }
  return PKhardpak(m, name, n, names, functions, argcs, types);
}

inline int pluginTestPath(Mmachine*) { return 0; }  // a P is its string
inline int pluginTestChannel(Mmachine* m) { return MMpush(m, ITOO(7)); }
inline int pluginTestInput(Mmachine* m)
{
  const int32_t i = OTOI(MMpull(m));
  const std::string& s = pluginRecord().inputs.at(static_cast<size_t>(i));
  return Mpushstrblocn(m, s.data(), static_cast<int32_t>(s.size()));
}
inline int pluginTestKeep(Mmachine* m)
{
  const int32_t s = MMget(m, 0);
  pluginRecord().kept.push_back(s == NIL ? std::nullopt : std::optional(scriptStringAt(m, s)));
  return 0;
}
inline int pluginTestKeepI(Mmachine* m)
{
  const int32_t w = MMget(m, 0);
  pluginRecord().keptI.push_back(w);
  return 0;
}

class PluginScriptTest : public ScriptTest {
 protected:
  PluginScriptTest() : ScriptTest(1 << 18) {}

  void SetUp() override
  {
    ScriptTest::SetUp();
    OBJinit();
    pluginRecord().clear();
    SCinitCBm(&table_);
    table_.slot[24] = reinterpret_cast<void*>(&pluginHardpakRecorder);
    table_.slot[31] = reinterpret_cast<void*>(&pluginLogRecorder);
    table_.slot[59] = reinterpret_cast<void*>(&pluginHardpak2Recorder);
    static const NativeDefinition rows[] = {
        {"P", -3, nullptr, nullptr},
        {"_P", 1, "fun [S] P", pluginTestPath},
        {"_channel", 0, "fun [] Chn", pluginTestChannel},
        {"_input", 1, "fun [I] S", pluginTestInput},
        {"_keep", 1, "fun [S] S", pluginTestKeep},
        {"_keepI", 1, "fun [I] I", pluginTestKeepI},
    };
    m.pp = envSlot_;
    ASSERT_EQ(PKhardpak2(&m, "plugintest", sizeof rows / sizeof rows[0], rows), 0);
    m.tapeEnd[baseEnvSlot_] = env();
  }
  void TearDown() override
  {
    MMcollectAlways = 0;
    OBJinit();
    MMgcClearHook = nullptr;
    MMgcRebuildHook = nullptr;
    ScriptTest::TearDown();
  }

  // Runs a load entry on the test's environment; the rows and lines it
  // produced are recorded, then forgotten by the next clearRecord().
  int loadPlugin(PluginLoad load)
  {
    m.pp = envSlot_;
    const int rc = load(&m, &table_);
    EXPECT_EQ(m.pp, envSlot_);
    m.tapeEnd[baseEnvSlot_] = env();
    return rc;
  }

 public:
  std::vector<LoggedLine>& lines() { return pluginRecord().lines; }
  std::vector<std::optional<std::string>>& kept() { return pluginRecord().kept; }
  std::vector<int32_t>& keptI() { return pluginRecord().keptI; }
  NativeFunction native(const std::string& name) { return pluginRecord().natives.at(name); }
  void setInputs(std::vector<std::string> inputs) { pluginRecord().inputs = std::move(inputs); }
  void clearOutput()
  {
    pluginRecord().lines.clear();
    pluginRecord().kept.clear();
    pluginRecord().keptI.clear();
    scriptTranscript().clear();
  }

  CBmachine table_;
};

// Runs a shell command line; its standard output, and its exit status in *status.
inline std::string runTool(const std::string& command, int* status = nullptr)
{
  return TSrunCommand(command, status);
}
