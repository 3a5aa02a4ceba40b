// Script tests of system natives: the rows of the real system table, by
// name, registered beside the harness's own natives, so that scripts reach
// them through the real loader and interpreter exactly as in kivosys.pkg.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "kernel/channel.h"
#include "kernel/compiler/tests/script_harness.h"
#include "kernel/hostservices.h"
#include "kernel/rights.h"
#include "kernel/syspack.h"

// A host that records what it is asked and accepts everything, as the
// launcher's host does (its list services only log "Not implemented").
struct RecordingHost {
  static std::vector<std::string>& calls()
  {
    static std::vector<std::string> c;
    return c;
  }
  static int record(const std::string& call)
  {
    calls().push_back(call);
    return 0;
  }
  static SChostServices services()
  {
    return {[](const char* url, int) { return record(std::string("startHTTP ") + url); },
            [](const char* path, const char* args) { return record(std::string("startExe ") + path + " " + args); },
            [] { return record("refreshExe"); },
            [](const char* name, const char* path) { return record(std::string("addExe ") + name + " " + path); },
            [](const char* name, const char* key) { return record(std::string("delExe ") + name + " " + key); },
            [] { return record("showConsole"); },
            [] { return record("hideConsole"); },
            [] { return record("reloadConfig"); },
            nullptr};  // no machine starts here
  }
};

class SysNativeTest : public ScriptTest {
 protected:
  explicit SysNativeTest(std::vector<const char*> rows, int32_t words = 1 << 16)
      : ScriptTest(words), names_(std::move(rows))
  {
  }

  void SetUp() override
  {
    savedCompiler_ = PKcompiler;  // the harness installs the compiler; other tests expect none
    ScriptTest::SetUp();
    savedSuper_ = KivoSuper;
    savedHost_ = SChost;
    SChost = RecordingHost::services();
    RecordingHost::calls().clear();
    savedRights_ = KivoRights;
    MaskEcho = 0xffffffffu;  // the harness puts it back
    rows_ = {{"P", -3, nullptr, nullptr}, {"W", -3, nullptr, nullptr}, {"FileTemp", -3, nullptr, nullptr}};
    for (const char* name : names_) {
      const NativeDefinition* d = nullptr;
      for (const NativeDefinition& r : kivoNative)
        if (strcmp(r.name, name) == 0) d = &r;
      ASSERT_NE(d, nullptr) << name;
      ASSERT_FALSE(SCisPendingRow(static_cast<int>(d - kivoNative))) << name << " still stands in";
      rows_.push_back(*d);
    }
    m.pp = envSlot_;
    ASSERT_EQ(PKhardpak2(&m, "sys", static_cast<int>(rows_.size()), rows_.data()), 0);
    ASSERT_EQ(m.pp, envSlot_);
    m.tapeEnd[baseEnvSlot_] = m.tapeEnd[envSlot_];  // fresh environments keep the rows
  }
  void TearDown() override
  {
    KivoSuper = savedSuper_;
    SChost = savedHost_;
    KivoRights = savedRights_;
    ScriptTest::TearDown();
    PKcompiler = savedCompiler_;
  }

  // The value of an expression, as show() renders it.
  std::string eval(const std::string& expression) { return run("fun main() = " + expression + ";;"); }
  // The log written since the last mark.
  std::string logSince()
  {
    const std::string all = log();
    std::string out = all.substr(mark_ < all.size() ? mark_ : all.size());
    mark_ = all.size();
    return out;
  }

  std::vector<const char*> names_;
  std::vector<NativeDefinition> rows_;
  size_t mark_ = 0;
  int savedSuper_ = 0;
  int savedRights_ = 0;
  PKcompilerEntries savedCompiler_{};
  SChostServices savedHost_{};
};
