// A machine for benchmarks of plug-in natives: the base types, the plug-ins
// loaded through a real function table, the natives their packages register
// kept by name, and a call made as the interpreter makes it.
#pragma once
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>

#include "kernel/compiler/codegen.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "launcher/plugin_registry.h"
#include "plugins/plugin.h"
#include "support/config.h"

constexpr int32_t kBenchChannel = ITOO(7);

inline std::map<std::string, NativeFunction>& benchNatives()
{
  static std::map<std::string, NativeFunction> byName;
  return byName;
}
inline int benchRecordHardpak2(Mmachine* m, const char* name, int n, const NativeDefinition* t)
{
  for (int i = 0; i < n; i++)
    if (t[i].argc >= 0) benchNatives()[t[i].name] = t[i].function;
  return PKhardpak2(m, name, n, t);
}
inline int benchQuiet(int, const char*, ...) { return 0; }

using BenchLog = int (*)(int, const char*, ...);

struct PluginBenchMachine {
  Mmachine m;
  CBmachine table;
  PluginBenchMachine(std::initializer_list<const PluginEntry*> plugins, BenchLog log = benchQuiet)
  {
    memset(&m, 0, sizeof m);
    MAX_TAPE_SIZE = 0x4000000;
    MMinimachine(&m, MM_MAIN_TAPE);
    for (int i = 0; i < MM_GLOBAL_COUNT; i++) MMpushNoGC(&m, NIL);
    m.stackBottom = m.pp;
    OBJinit();
    PKinstallCompiler();  // the package rows' signatures are read by the compiler
    SCinitCBm(&table);
    table.slot[59] = reinterpret_cast<void*>(&benchRecordHardpak2);
    table.slot[31] = reinterpret_cast<void*>(log);
    MMpush(&m, NIL);  // the environment the packages join
    static const NativeDefinition types[] = {{"S", -3, nullptr, nullptr},   {"I", -3, nullptr, nullptr},
                                             {"F", -3, nullptr, nullptr},   {"Chn", -3, nullptr, nullptr},
                                             {"P", -3, nullptr, nullptr},   {"W", -3, nullptr, nullptr},
                                             {"ObjBuff", -3, nullptr, nullptr}};
    PKhardpak2(&m, "types", 7, types);
    for (const PluginEntry* plugin : plugins) plugin->load(&m, &table);
  }
  ~PluginBenchMachine() { OBJdelChn(&m, kBenchChannel); }
  PluginBenchMachine(const PluginBenchMachine&) = delete;
  PluginBenchMachine& operator=(const PluginBenchMachine&) = delete;

  // Calls a native over its pushed arguments; its result stays pushed.
  int32_t call(const char* name)
  {
    benchNatives().at(name)(&m);
    return MMget(&m, 0);
  }
};
