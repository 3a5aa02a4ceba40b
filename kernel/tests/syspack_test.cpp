/*
 * Checks the table of system natives as data, then runs the rows that have no real native yet. An
 * argc of -3 marks a type, -1 a constant, and zero or more a native with that many arguments; Env
 * is a type although its argc is 0. The order of rows matters, because a signature may name just
 * the types declared above it. The calls are made on a small machine, where the stack depth and
 * the words left on it show whether a native took its arguments and left one result.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/channel.h"
#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/errreturn.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "kernel/packcache.h"
#include "kernel/printers.h"
#include "kernel/settings.h"
#include "kernel/syspack.h"
#include "kernel/tests/record_sizes.h"
#include "kernel/timer.h"
#include "kernel/vm/progblock.h"
#include "support/config.h"
#include "tests/support/log_capture.h"

namespace {

// Gives the first row with exactly this name, or -1 when there is none.
int32_t rowIndex(const char* name)
{
  for (int i = 0; i < SC_SYSTEM_ROWS; i++)
    if (strcmp(kivoNative[i].name, name) == 0) return i;
  return -1;
}

// Pins some rows to fixed indexes, so a row inserted or removed above one of them shows up here.
TEST(SystemTable, LandmarkRowsSitAtTheirPlaces)
{
  struct Row {
    int row;
    const char* name;
    int argc;
    // Null for the rows that carry no signature, which are the type rows and Env.
    const char* signature;
  } rows[] = {
      {0, "I", -3, nullptr},
      {7, "Comm", -3, nullptr},
      {8, "_on", 2, "fun [Chn Comm] I"},
      {17, "_load", 1, "fun [S] I"},
      {19, "Env", 0, nullptr},
      {45, "_fooS", 1, "fun [S] S"},
      {64, "_masterchannel", -1, "Chn"},
      {98, "_tickcount", 0, "fun [] I"},
      {120, "execch", 3, "fun [Chn fun u0 u1 u0] u1"},
      {134, "_hostIPall", 0, "fun [][S r1]"},
      {150, "_getmodifdate", 1, "fun [P] [I I I I I I I I]"},
      {163, "_fooITab", 1, "fun [tab I] tab I"},
      {179, "FileTemp", -3, nullptr},
      {195, "_OBJinfos", 1, "fun [u0] [Chn I S I I I S [[I I S] r1] I I]"},
      {202, "_envList", 1, "fun [Chn] [[S S I S] r1]"},
      {209, "_errReset", 0, "fun [] I"},
  };
  for (const Row& r : rows) {
    const NativeDefinition& d = kivoNative[r.row];
    EXPECT_STREQ(d.name, r.name) << r.row;
    EXPECT_EQ(d.argc, r.argc) << r.row;
    if (r.signature) EXPECT_STREQ(d.signature, r.signature) << r.row;
    else EXPECT_EQ(d.signature, nullptr) << r.row;
  }
  // Env has the argc of a native without arguments, but nothing to call.
  EXPECT_EQ(kivoNative[19].function, nullptr);
}

TEST(SystemTable, ConstantsCarryTheirTaggedValues)
{
  struct Constant {
    const char* name;
    // The rights are separate powers of two, from 1 to 64, so that a sum of them keeps each one
    // readable.
    int32_t word;
    const char* type;
  } constants[] = {
      {"KIVO_PLATFORM_WINDOWS", ITOO(1), "I"}, {"KIVO_PLATFORM_LINUX", ITOO(2), "I"},
      {"KIVO_PLATFORM_ANDROID", ITOO(3), "I"}, {"KIVO_PLATFORM_APPLE", ITOO(4), "I"},
      {"KIVO_PLATFORM_IOS", ITOO(5), "I"},     {"C_Rights", ITOO(1), "I"},
      {"S_Rights", ITOO(2), "I"},              {"D_Rights", ITOO(4), "I"},
      {"M_Rights", ITOO(8), "I"},              {"R_Rights", ITOO(16), "I"},
      {"W_Rights", ITOO(32), "I"},             {"K_Rights", ITOO(64), "I"},
      {"_masterchannel", NIL, "Chn"},          {"SEEK_SET", ITOO(0), "I"},
      {"SEEK_CUR", ITOO(1), "I"},              {"SEEK_END", ITOO(2), "I"},
  };
  // The count ties the list to the table in the other direction: a constant row added to the table
  // but not listed above fails here.
  int seen = 0;
  for (const NativeDefinition& d : kivoNative) seen += d.argc == -1;
  EXPECT_EQ(seen, static_cast<int>(sizeof constants / sizeof constants[0]));
  for (const Constant& c : constants) {
    int32_t row = rowIndex(c.name);
    ASSERT_GE(row, 0) << c.name;
    EXPECT_EQ(kivoNative[row].argc, -1) << c.name;
    // A constant has no code to run; its tagged word travels in the function field and PKrowValue
    // takes it out again.
    EXPECT_EQ(PKrowValue(kivoNative[row].function), c.word) << c.name;
    EXPECT_STREQ(kivoNative[row].signature, c.type) << c.name;
  }
}

// Every capitalised word of a signature names a type declared by an
// earlier row (the type rows, or Env), and no name occurs twice.
TEST(SystemTable, TypesAreDeclaredBeforeTheirFirstUseAndNamesAreUnique)
{
  std::set<std::string> types, names;
  for (int i = 0; i < SC_SYSTEM_ROWS; i++) {
    const NativeDefinition& d = kivoNative[i];
    EXPECT_TRUE(names.insert(d.name).second) << "row " << i << " repeats " << d.name;
    if (d.signature) {
      std::string text = d.signature;
      // With brackets turned into blanks, "[[I I S] r1]" splits into I, I, S and r1. Lower-case
      // words such as fun, tab, u0 or r1 name no declared type and are passed over.
      for (char& ch : text)
        if (ch == '[' || ch == ']') ch = ' ';
      std::istringstream words(text);
      for (std::string w; words >> w;)
        if (isupper(static_cast<unsigned char>(w[0]))) {
          EXPECT_TRUE(types.count(w)) << "row " << i << " uses " << w;
        }
    }
    // The row is entered after its own signature was checked, so a type counts as declared from
    // the next row on.
    if (d.argc == -3 || strcmp(d.name, "Env") == 0) types.insert(d.name);
  }
}

TEST(SystemTable, StandInsPopTheirArgumentsNameTheNativeAndAnswerNil)
{
  Mmachine m{};
  ASSERT_EQ(MMinimachine(&m, 4096), 0);
  for (int row = 0; row < SC_SYSTEM_ROWS; row++) {
    if (!SCisPendingRow(row)) continue;
    const NativeDefinition& d = kivoNative[row];
    // A fresh capture for each row, so the name found in it must come from this call.
    LogCapture log;
    // A marker below the arguments: a native that pops one word too many would take it or
    // overwrite it.
    MMpush(&m, ITOO(77));
    const int32_t depth = m.pp;
    for (int i = 0; i < d.argc; i++) MMpush(&m, ITOO(i));
    EXPECT_EQ(d.function(&m), 0) << d.name;
    // With three arguments pp goes from -1 to -4 and must come back to -2, the marker and one
    // result.
    EXPECT_EQ(m.pp, depth - 1) << d.name;
    EXPECT_EQ(MMget(&m, 0), NIL) << d.name;
    EXPECT_EQ(MMget(&m, 1), ITOO(77)) << d.name;
    // The blanks around the name keep "_load" from being matched by a longer name such as
    // "_loadS".
    EXPECT_TRUE(log.contains(std::string(" ") + d.name + " ")) << d.name;
    m.pp = 0;
  }
  // Rows whose natives exist point at them.
  struct Built {
    const char* name;
    NativeFunction function;
  } built[] = {{"_load", SPloadpak},          {"_loadS", SPloadpakS},     {"_fooS", _fooS},
               {"_fooSTab", _fooSTab},        {"_tickcount", _tickcount}, {"_errGetLastEx", _errGetLastEx},
               {"_signenv", SCsignenv},       {"_loadhard", SCloadhard},  {"_channel", SCchannel}};
  for (const Built& b : built) EXPECT_EQ(kivoNative[rowIndex(b.name)].function, b.function) << b.name;
  EXPECT_FALSE(SCisPendingRow(rowIndex("_closemachine")));
  EXPECT_FALSE(SCisPendingRow(rowIndex("_refine_nth")));
  MMfreetape(&m);
}

TEST(SystemTable, RegistryStubsAnswerNilWhateverTheirArguments)
{
  Mmachine m{};
  ASSERT_EQ(MMinimachine(&m, 4096), 0);
  const char* names[] = {"_winreg_createkey", "_winreg_deletekey", "_winreg_setvalue", "_winreg_getvalue",
                         "_winreg_delvalue"};
  // Names are compared by position, so the list above needs one entry for each registry row, in
  // table order.
  for (int i = 0; i < SC_WINREG_ROWS; i++) {
    const NativeDefinition& d = kivoWinReg[i];
    EXPECT_STREQ(d.name, names[i]);
    // The arguments are non-nil integers, so the nil answer cannot be an argument left in place.
    for (int i2 = 0; i2 < d.argc; i2++) MMpush(&m, ITOO(i2 + 1));
    EXPECT_EQ(d.function(&m), 0) << d.name;
    EXPECT_EQ(m.pp, -1) << d.name;
    EXPECT_EQ(MMget(&m, 0), NIL) << d.name;
    m.pp = 0;
  }
  MMfreetape(&m);
}

}  // namespace
