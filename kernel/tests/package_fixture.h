// A machine with its ten global slots and the record sizes of a chosen
// mode, with helpers to read packages and declarations back.
#pragma once
#include <array>
#include <string>

#include "kernel/definitions.h"
#include "kernel/machine.h"
#include "kernel/settings.h"
#include "kernel/tests/machine_fixture.h"
#include "launcher/config.h"
#include "launcher/service.h"

class PackageTest : public MachineTest {
 protected:
  explicit PackageTest(int32_t words = 65536) : MachineTest(words) {}
  void SetUp() override
  {
    MachineTest::SetUp();
    saved_ = {SIZEVAR, FRAMESIZE, SIZEPROG, SIZEPAK, PKGNAM, PKGNOD};
    useMode(0);
    pushGlobals();
  }
  void TearDown() override
  {
    SIZEVAR = saved_[0];
    FRAMESIZE = saved_[1];
    SIZEPROG = saved_[2];
    SIZEPAK = saved_[3];
    PKGNAM = saved_[4];
    PKGNOD = saved_[5];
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
  std::array<int, 6> saved_{};
};
