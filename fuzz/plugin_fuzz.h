// Shared by the fuzz targets of plug-in natives: a fresh machine per input,
// from the state the launcher's reset gives, with the base types and one
// plug-in loaded through a real function table as the launcher loads it.
// The natives its packages register are kept by name, to be called as the
// interpreter calls them (arguments pushed, the answer left in their
// place). The log slot formats each line, so its arguments are read, and
// drops it. The destructor deletes the channel's objects, unloads the
// plug-in and frees the machine, so that whatever an input leaves is a
// leak.
#pragma once
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kernel/compiler/codegen.h"
#include "kernel/machine.h"
#include "kernel/native.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "launcher/plugin_registry.h"
#include "launcher/service.h"
#include "plugins/plugin.h"
#include "support/config.h"

// The channel the inputs' objects are made in.
constexpr int32_t kFZchannel = ITOO(7);

class FZpluginMachine {
 public:
  // maxTapeWords, when above 0, bounds the machine's tape in place of the
  // reset's bound.
  explicit FZpluginMachine(const PluginEntry& plugin, int maxTapeWords = 0) : plugin_(plugin)
  {
    KIVOresetLauncher();
    FZquiet();
    if (maxTapeWords > 0) MAX_TAPE_SIZE = maxTapeWords;
    OBJinit();
    PKinstallCompiler();  // the package rows' signatures are read by the compiler
    natives().clear();
    memset(&m, 0, sizeof m);
    if (MMinimachine(&m, MM_MAIN_TAPE) != 0) abort();
    mm = &m;  // the main machine, as the launcher sets it
    for (int i = 0; i < MM_GLOBAL_COUNT; i++) MMpushNoGC(&m, NIL);
    m.stackBottom = m.pp;
    SCinitCBm(&table_);
    table_.slot[59] = reinterpret_cast<void*>(&recordRows);
    table_.slot[31] = reinterpret_cast<void*>(&FZdropLine);
    MMpush(&m, NIL);  // the environment the packages join
    static const NativeDefinition types[] = {{"S", -3, nullptr, nullptr},   {"I", -3, nullptr, nullptr},
                                             {"F", -3, nullptr, nullptr},   {"Chn", -3, nullptr, nullptr},
                                             {"P", -3, nullptr, nullptr},   {"W", -3, nullptr, nullptr},
                                             {"ObjBuff", -3, nullptr, nullptr}};
    if (PKhardpak2(&m, "types", 7, types) != 0 || plugin_.load(&m, &table_) != 0) abort();
  }
  ~FZpluginMachine()
  {
    MMcollectAlways = 0;
    OBJdelChn(&m, kFZchannel);
    plugin_.unload();
    mm = nullptr;
    MMfreetape(&m);
    OBJinit();
  }
  FZpluginMachine(const FZpluginMachine&) = delete;
  FZpluginMachine& operator=(const FZpluginMachine&) = delete;

  // A native the plug-in registered; aborts on a name it does not have.
  NativeFunction native(const char* name) const { return natives().at(name); }

  Mmachine m;

 private:
  static std::map<std::string, NativeFunction>& natives()
  {
    static std::map<std::string, NativeFunction> byName;
    return byName;
  }
  static int recordRows(Mmachine* m, const char* name, int n, const NativeDefinition* rows)
  {
    for (int i = 0; i < n; i++)
      if (rows[i].argc >= 0) natives()[rows[i].name] = rows[i].function;
    return PKhardpak2(m, name, n, rows);
  }
  const PluginEntry& plugin_;
  CBmachine table_;
};
