/*
 * Checks how tables of native functions and constants become package records in the machine. A
 * test pushes an environment, hands a table to PKhardpak2 or PKhardpak, and on success finds in
 * the same stack slot a cell that holds the new package and the environment below it, which it
 * then reads field by field. The fixture installs just a type reader from the compiler, so
 * signatures can be parsed while the script loaders are expected to refuse. Running counters such
 * as indexHard and pkgID are compared with a value read beforehand, not with fixed numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/environment.h"
#include "kernel/errors.h"
#include "kernel/package.h"
#include "kernel/tests/package_fixture.h"
#include "kernel/vm/progblock.h"
#include "tests/support/log_capture.h"

namespace {

// These two stand for native code in the tables. The tests look at the stored address or the
// record around it and do not call them directly.
int nativeA(Mmachine* m) { return MMpush(m, ITOO(1)); }
int nativeB(Mmachine* m) { return MMpush(m, ITOO(2)); }

class RegistrationTest : public PackageTest {};

TEST_F(RegistrationTest, EachCountKindGivesItsValueKindAndType)
{
  // The count column selects the kind of row. Zero or more with a function makes a program record,
  // and a null function gives nil. A negative count marks a row that is no function: -1, -2, -4
  // and -6 keep the word wrapped by KIVO_VALUE, while T9 expects nil although its slot holds 5.
  const NativeDefinition rows[] = {
      {"fn", 2, "fun [I S] I", nativeA},       {"nullfn", 2, "fun [I I] I", nullptr},
      {"k1", -1, "I", KIVO_VALUE(ITOO(21))},   {"k2", -2, "S", KIVO_VALUE(NIL)},
      {"k4", -4, "I", KIVO_VALUE(ITOO(-7))},   {"k6", -6, "I", KIVO_VALUE(ITOO(0))},
      {"T3", -3, nullptr, nullptr},            {"T5", -5, nullptr, nullptr},
      {"T9", -9, nullptr, KIVO_VALUE(ITOO(5))}, {"Env", 0, nullptr, nullptr},
  };
  MMpush(&m, NIL);
  // The pushed nil is the environment to extend. Registration replaces it in place, so the depth
  // must be the same afterwards.
  const int32_t depth = m.pp;
  ASSERT_EQ(PKhardpak2(&m, "kinds.pkg", 10, rows), 0);
  ASSERT_EQ(m.pp, depth);
  const int32_t pak = headPackage(MMget(&m, 0));
  EXPECT_EQ(nameText(MMfetch(&m, pak, PAK_NAME)), "kinds.pkg");
  EXPECT_EQ(MMfetch(&m, pak, 2), ITOO(0));
  EXPECT_EQ(MMfetch(&m, OTOP(MMget(&m, 0)), 1), NIL);  // the environment below

  struct Expect {
    const char* name;
    int32_t value;  // for functions: checked separately
    const char* type;
  } expects[] = {{"nullfn", NIL, "fun [I I] I"}, {"k1", ITOO(21), "I"}, {"k2", NIL, "S"},
                 {"k4", ITOO(-7), "I"},          {"k6", ITOO(0), "I"},  {"T3", NIL, "<nil>"},
                 {"T5", NIL, "<nil>"},           {"T9", NIL, "<nil>"},  {"Env", NIL, "<nil>"}};
  for (const Expect& e : expects) {
    int32_t v = declaration(pak, e.name);
    ASSERT_GE(v, 0) << e.name;
    EXPECT_EQ(MMfetch(&m, v, VAR_VALUE), e.value) << e.name;
    EXPECT_EQ(nameText(MMfetch(&m, v, VAR_TYPE)), e.type) << e.name;
  }
  // The count is kept as a tagged integer in the declaration, negative ones included, so the kind
  // of a row can be read back later.
  for (const NativeDefinition& r : rows)
    EXPECT_EQ(MMfetch(&m, declaration(pak, r.name), VAR_KIND), ITOO(r.argc)) << r.name;

  // A function's value is a reference to a program record that holds the argument count and the
  // native address. Its locals and bound fields stay nil.
  const int32_t fn = declaration(pak, "fn");
  const int32_t prog = MMfetch(&m, fn, VAR_VALUE);
  ASSERT_TRUE(ISREF(prog));
  EXPECT_EQ(MMsize(&m, OTOP(prog)), SIZEPROG);
  EXPECT_EQ(MMfetch(&m, OTOP(prog), PROG_ARGC), ITOO(2));
  EXPECT_EQ(MMfetch(&m, OTOP(prog), PROG_LOCALS), NIL);
  EXPECT_EQ(MMprognative(&m, OTOP(prog)), &nativeA);
  EXPECT_EQ(MMfetch(&m, OTOP(prog), PROG_BOUND), NIL);
  // Declarations keep table order newest first: the last row heads the list.
  EXPECT_EQ(OTOP(MMfetch(&m, pak, PAK_DECLARATIONS)), declaration(pak, "Env"));
}

TEST_F(RegistrationTest, SignaturesAreStoredInCanonicalForm)
{
  // Spaces are normalised and u variables are renumbered by first appearance: in [u3 u1 u3] [u1
  // u3], u3 is met first and becomes u0, and u1 stays u1, giving [u0 u1 u0] [u1 u0]. The r1
  // references keep their number.
  struct Case {
    const char* given;
    const char* canonical;
  } cases[] = {
      {"fun  [u7   S]   u7", "fun [u0 S] u0"},
      {"fun [tab u0] [u0 r1]", "fun [tab u0] [u0 r1]"},
      {"fun [][S r1]", "fun [] [S r1]"},
      {"fun [u3 u1 u3] [u1 u3]", "fun [u0 u1 u0] [u1 u0]"},
      {"fun [[[u0 u1] r1] u0] u1", "fun [[[u0 u1] r1] u0] u1"},
  };
  for (const Case& c : cases) {
    const NativeDefinition row = {"f", 1, c.given, nativeA};
    MMpush(&m, NIL);
    ASSERT_EQ(PKhardpak2(&m, "sig.pkg", 1, &row), 0) << c.given;
    EXPECT_EQ(nameText(MMfetch(&m, declaration(headPackage(MMget(&m, 0)), "f"), VAR_TYPE)), c.canonical);
    // The stack grows downwards, so raising pp by one drops the environment cell of this case.
    m.pp++;
  }
}

// Both tables fail on a later row, after good rows have come before it, so a refusal must also
// undo the work already begun.
TEST_F(RegistrationTest, RefusalsLeaveTheStackAsItWas)
{
  LogCapture log;
  struct Case {
    const char* what;
    std::vector<NativeDefinition> rows;
    int code;
  } cases[] = {
      {"duplicate", {{"a", 0, "fun [] I", nativeA}, {"b", -1, "I", KIVO_VALUE(0)}, {"a", 1, "fun [I] I", nativeB}}, -2},
      {"malformed type", {{"a", 0, "fun [] I", nativeA}, {"b", 1, "fun [I", nativeB}}, -2},
  };
  for (const Case& c : cases) {
    // The 99 is a marker in the environment's slot. Finding it again shows that the slot was not
    // overwritten, which the depth alone would not prove.
    MMpush(&m, ITOO(99));
    const int32_t depth = m.pp;
    EXPECT_EQ(PKhardpak2(&m, "bad.pkg", static_cast<int>(c.rows.size()), c.rows.data()), c.code) << c.what;
    EXPECT_EQ(m.pp, depth) << c.what;
    EXPECT_EQ(MMget(&m, 0), ITOO(99)) << c.what;
    m.pp++;
  }
  EXPECT_TRUE(log.contains("line ")) << "a duplicate is reported where it was found";
  // The same name in two packages is no conflict.
  const NativeDefinition one = {"same", 0, "fun [] I", nativeA};
  MMpush(&m, NIL);
  EXPECT_EQ(PKhardpak2(&m, "p1", 1, &one), 0);
  EXPECT_EQ(PKhardpak2(&m, "p2", 1, &one), 0);
}

// Serial numbers go to rows with a real function. Of the six rows here a, b and c take one each,
// while the constant k, the null function n and the type T take none, so indexHard moves on by
// three.
TEST_F(RegistrationTest, SerialNumbersContinueAcrossPackagesAndSkipNonFunctions)
{
  const int first = indexHard;
  const NativeDefinition p1[] = {{"a", 0, "fun [] I", nativeA}, {"k", -1, "I", KIVO_VALUE(0)},
                                 {"n", 1, "fun [I] I", nullptr}, {"b", 0, "fun [] I", nativeB}};
  const NativeDefinition p2[] = {{"T", -3, nullptr, nullptr}, {"c", 0, "fun [] I", nativeA}};
  MMpush(&m, NIL);
  ASSERT_EQ(PKhardpak2(&m, "p1", 4, p1), 0);
  ASSERT_EQ(PKhardpak2(&m, "p2", 2, p2), 0);
  EXPECT_EQ(indexHard, first + 3);
  const int32_t env = MMget(&m, 0);
  auto serial = [&](int32_t pak, const char* name) {
    return OTOI(MMfetch(&m, OTOP(MMfetch(&m, declaration(pak, name), VAR_VALUE)), PROG_LINK));
  };
  // The package registered last is at the head, and the earlier one is reached through field 1 of
  // the head cell.
  const int32_t pak2 = headPackage(env), pak1 = headPackage(MMfetch(&m, OTOP(env), 1));
  EXPECT_EQ(serial(pak1, "a"), first);
  EXPECT_EQ(serial(pak1, "b"), first + 1);
  EXPECT_EQ(serial(pak2, "c"), first + 2);
}

// The array form must give the same records as the row form. The last entry has neither function
// nor type and a count of 0, and ends as a declaration with a nil value.
TEST_F(RegistrationTest, ParallelArraysRegisterTheSamePackage)
{
  const char* names[] = {"x", "K", "y"};
  const NativeFunction functions[] = {nativeA, KIVO_VALUE(ITOO(3)), nullptr};
  const int argcs[] = {1, -1, 0};
  const char* types[] = {"fun [u1] u1", "I", nullptr};
  MMpush(&m, NIL);
  ASSERT_EQ(PKhardpak(&m, "arrays.pkg", 3, names, functions, argcs, types), 0);
  const int32_t pak = headPackage(MMget(&m, 0));
  EXPECT_EQ(nameText(MMfetch(&m, pak, PAK_NAME)), "arrays.pkg");
  EXPECT_EQ(nameText(MMfetch(&m, declaration(pak, "x"), VAR_TYPE)), "fun [u0] u0");
  EXPECT_EQ(MMfetch(&m, declaration(pak, "K"), VAR_VALUE), ITOO(3));
  EXPECT_EQ(MMfetch(&m, declaration(pak, "y"), VAR_VALUE), NIL);
  EXPECT_EQ(MMfetch(&m, declaration(pak, "y"), VAR_KIND), ITOO(0));
}

TEST_F(RegistrationTest, DeveloperModeLinksRecordsBothWays)
{
  // The mode must change before registration, because it sets the record sizes used when the
  // records are made. The fixture puts the saved sizes back in TearDown.
  useMode(1);
  const NativeDefinition rows[] = {{"a", 0, "fun [] I", nativeA}, {"k", -1, "I", KIVO_VALUE(0)}};
  MMpush(&m, NIL);
  // A package takes the value pkgID had before the call, so it is read first.
  const int before = pkgID;
  ASSERT_EQ(PKhardpak2(&m, "dev.pkg", 2, rows), 0);
  const int32_t pak = headPackage(MMget(&m, 0));
  EXPECT_EQ(MMsize(&m, pak), 5);
  EXPECT_EQ(MMfetch(&m, pak, PAK_SERIAL), ITOO(before));
  EXPECT_EQ(MMfetch(&m, pak, 4), NIL);
  const int32_t a = declaration(pak, "a");
  const int32_t prog = OTOP(MMfetch(&m, a, VAR_VALUE));
  EXPECT_EQ(MMsize(&m, prog), 8);
  EXPECT_EQ(MMfetch(&m, prog, PROG_VAR), PTOO(a));
  EXPECT_EQ(MMfetch(&m, prog, PROG_ZERO), ITOO(0));
  EXPECT_EQ(MMfetch(&m, prog, PROG_DEBUG), NIL);
  for (const char* name : {"a", "k"}) EXPECT_EQ(MMfetch(&m, declaration(pak, name), VAR_PACKAGE), PTOO(pak)) << name;
}

TEST_F(RegistrationTest, ExhaustedMemoryFailsWithMinusOneAndKeepsTheStack)
{
  std::vector<NativeDefinition> rows;
  // The vector gets its full size at once. The rows keep pointers into these strings, and growing
  // the vector later could move the text they point to.
  std::vector<std::string> names(200);
  for (int i = 0; i < 200; i++) {
    names[i] = "native" + std::to_string(i);
    rows.push_back({names[i].c_str(), 1, "fun [[I S] tab u0] [u0 r1]", nativeA});
  }
  MMpush(&m, NIL);
  const int32_t depth = m.pp;
  // Memory is used up after the push, so the failure falls inside the registration. The
  // environment must then still be the nil pushed above.
  exhaust(64);
  EXPECT_EQ(PKhardpak2(&m, "big.pkg", 200, rows.data()), -1);
  EXPECT_EQ(m.pp, depth);
  EXPECT_EQ(MMget(&m, 0), NIL);
}

TEST_F(RegistrationTest, ScriptLoadersRefuseUntilTheCompilerIsLinked)
{
  LogCapture log;
  // The fixture clears the compiler entries, so the loaders below have nothing to call and must
  // answer MERRFILE without touching the stack, even for a null text.
  ASSERT_EQ(PKcompiler.loader, nullptr);
  MMpush(&m, NIL);
  const int32_t depth = m.pp;
  char out[64] = "";
  EXPECT_EQ(PKloader(&m, "a.pkg", "a.pkg"), MERRFILE);
  EXPECT_EQ(BLG_PKloaderS(&m, "fun f()= 1;;", "t"), MERRFILE);
  EXPECT_EQ(PKloader2(&m, nullptr, "t"), MERRFILE);
  EXPECT_EQ(PKtest(&m, "a.pkg", "a.pkg", out, sizeof out), MERRFILE);
  EXPECT_EQ(PKtestS(&m, "x", "t", out, sizeof out), MERRFILE);
  EXPECT_EQ(m.pp, depth);
}

}  // namespace
