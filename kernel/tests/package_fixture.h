// A machine with its ten global slots and the record sizes of a chosen
// mode, with helpers to read packages and declarations back.
#pragma once
#include <string>

#include "kernel/compiler/typegraph.h"
#include "kernel/definitions.h"
#include "kernel/machine.h"
#include "kernel/package.h"
#include "kernel/settings.h"
#include "kernel/settings.h"
#include "kernel/tests/machine_fixture.h"
#include "kernel/tests/record_sizes.h"
#include "support/config.h"

class PackageTest : public MachineTest {
 protected:
  explicit PackageTest(int32_t words = 65536) : MachineTest(words) {}
  void SetUp() override
  {
    MachineTest::SetUp();
    // Native tables are registered with their signatures read by the
    // compiler's type reader; nothing else of the compiler is installed.
    savedCompiler_ = PKcompiler;
    PKcompiler = {};
    PKcompiler.readType = TPreadSignature;
    saved_.save();
    useMode(0);
    pushGlobals();
  }
  void TearDown() override
  {
    saved_.restore();
    PKcompiler = savedCompiler_;
    MachineTest::TearDown();
  }
  static void useMode(int developer)
  {
    KIVO_DEVELOPER = developer;
    KIVOBaseSettings();
  }

  // The text of a name string (package and declaration names, type texts).
  std::string nameText(int32_t word)
  {
    if (!ISREF(word)) return "<nil>";
    return reinterpret_cast<const char*>(MMstart(&m, OTOP(word)));
  }
  // The package record at the head of an environment cell.
  int32_t headPackage(int32_t env) { return OTOP(MMfetch(&m, OTOP(env), 0)); }
  // The declaration called name in a package record, or -1.
  int32_t declaration(int32_t pak, const char* name)
  {
    return Msearchvar(&m, MMfetch(&m, pak, PAK_DECLARATIONS), name);
  }

 private:
  SavedRecordSizes saved_;
  PKcompilerEntries savedCompiler_{};
};
