/*
 * Exercises the linked structures that hold names on the machine's heap: label lists, declaration
 * lists, packages, environments and the names table for system packages. A list to be changed is
 * passed as a stack slot, so that a new head can be put into it, while searches take the head
 * itself. addPackage chains package records into an environment, and createInitialEnvironment
 * replaces such a chain by the table that later environments end in. Failure cases first use up
 * the heap and then check that the stack and the structure are as before.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/labels.h"
#include "kernel/settings.h"
#include "kernel/strings.h"
#include "kernel/tests/machine_fixture.h"
#include "tests/support/log_capture.h"

namespace {

class DefinitionsTest : public MachineTest {
 protected:
  DefinitionsTest() : MachineTest(16384) {}
  void SetUp() override
  {
    MachineTest::SetUp();
    savedVar_ = SIZEVAR;
    savedPak_ = SIZEPAK;
    pushGlobals();
  }
  void TearDown() override
  {
    SIZEVAR = savedVar_;
    SIZEPAK = savedPak_;
    MachineTest::TearDown();
  }

  // The name a declaration or package record holds.
  std::string nameOf(int32_t block)
  {
    return reinterpret_cast<const char*>(MMstart(&m, OTOP(MMfetch(&m, block, 0))));
  }

  struct Decl {
    std::string name;
    int32_t kind;
    int32_t value;
  };
  // Pushes a package record whose list holds decls, the last one at the head.
  void pushPackage(const std::string& name, const std::vector<Decl>& decls)
  {
    MMpush(&m, NIL);
    // The slot is remembered by position, so the list stays reachable through it while Maddvar
    // allocates and changes its head.
    const int32_t list = m.pp;
    for (const Decl& d : decls) {
      ASSERT_EQ(Maddvar(&m, list, d.name.c_str(), d.kind), 0) << d.name;
      // Maddvar puts the new declaration at the head, so the slot refers to d here.
      MMstore(&m, OTOP(m.tapeEnd[list]), VAR_VALUE, d.value);
    }
    ASSERT_EQ(Mpushstring(&m, name.c_str()), 0);
    MMpush(&m, m.tapeEnd[list]);
    MMpush(&m, ITOO(0));
    // Name, list and the zero are the first three words; the rest up to SIZEPAK are nil, since
    // MBdeftab is told to take that many.
    for (int i = 3; i < SIZEPAK; i++) MMpush(&m, NIL);
    MMpush(&m, ITOO(SIZEPAK));
    ASSERT_EQ(MBdeftab(&m), 0);
    // Moves the record into the slot that held the list, so the function leaves one word on the
    // stack however much it pushed.
    m.tapeEnd[list] = MMget(&m, 0);
    m.pp = list;
  }
  // env on top, package above it -> one environment cell.
  void addPackage(const std::string& name, const std::vector<Decl>& decls)
  {
    pushPackage(name, decls);
    ASSERT_EQ(PKaddpak(&m), 0);
  }
  // The chain of two system packages (the newer on top) replaced by the
  // names table; the table stays on top.
  void systemTable()
  {
    MMpush(&m, NIL);
    // print stands in both packages, and xab and yab differ in their first letter alone, which the
    // hash ignores, so they share a bucket.
    addPackage("older", {{"print", 1, ITOO(1)}, {"Chn", VAR_KIND_TYPE, NIL}, {"add", 2, ITOO(3)}, {"xab", 0, ITOO(4)}});
    addPackage("newer", {{"print", 1, ITOO(10)}, {"yab", 0, ITOO(5)}, {"Srv", VAR_KIND_TYPE, NIL}});
    ASSERT_EQ(createInitialEnvironment(&m), 0);
  }

  int savedVar_ = 0;
  int savedPak_ = 0;
};

TEST_F(DefinitionsTest, LabelsMapNamesToValuesNewestFirst)
{
  MMpush(&m, NIL);
  const int32_t list = m.pp;
  ASSERT_EQ(Maddlabel(&m, list, "x", 1), 0);
  ASSERT_EQ(Maddlabel(&m, list, "y", 2), 0);
  ASSERT_EQ(Maddlabel(&m, list, "x", 3), 0);
  EXPECT_EQ(m.pp, list);
  MMgc(&m);
  EXPECT_EQ(Msearchlabel(&m, m.tapeEnd[list], "x"), 3);
  EXPECT_EQ(Msearchlabel(&m, m.tapeEnd[list], "y"), 2);
  EXPECT_EQ(Msearchlabel(&m, m.tapeEnd[list], "z"), -1);
  // The 1 is a count of entries from the head: it removes x = 3 and uncovers x = 1. Asking for 5
  // when two are left empties the list.
  EXPECT_EQ(Mdelnlabel(&m, list, 1), 0);
  EXPECT_EQ(Msearchlabel(&m, m.tapeEnd[list], "x"), 1);  // the shadowed one again
  EXPECT_EQ(Mdelnlabel(&m, list, 5), 0);
  EXPECT_EQ(m.tapeEnd[list], NIL);
  EXPECT_EQ(Msearchlabel(&m, NIL, "x"), -1);
  exhaust(0);
  EXPECT_EQ(Maddlabel(&m, list, "w", 1), -1);
  EXPECT_EQ(m.tapeEnd[list], NIL);
  EXPECT_EQ(m.pp, list);
}

// A label is made at once when the heap has room for it and through
// pushes that may collect when it has not: with every amount of room left
// by garbage, and with a collection at every allocation, the list holds
// what was added.
TEST_F(DefinitionsTest, LabelsAddedWhateverTheRoomLeft)
{
  MMpush(&m, NIL);
  const int32_t list = m.pp;
  for (int collectAlways = 0; collectAlways < 2; collectAlways++) {
    for (int32_t room = 0; room < 24; room++) {
      SCOPED_TRACE(room);
      // m.pp is negative, counted from the tape's end, so the size plus m.pp, less heapTop and the
      // margin, is the room left in words. Taking off room and the garbage block's own header
      // gives a block that leaves exactly room words free.
      const int64_t garbage = static_cast<int64_t>(m.tapeSize) + m.pp - m.heapTop - m.margin - room - MM_HEADER;
      if (garbage > 0) {
        ASSERT_GE(MMmalloc(&m, static_cast<int32_t>(garbage), MM_RAW), 0);
      }
      // Set around the additions alone, so the searches and the next filling run as usual.
      MMcollectAlways = collectAlways;
      ASSERT_EQ(Maddlabel(&m, list, "longer_name", room), 0);
      ASSERT_EQ(Maddlabel(&m, list, "k", -room), 0);
      MMcollectAlways = 0;
      EXPECT_EQ(m.pp, list);
      EXPECT_EQ(Msearchlabel(&m, m.tapeEnd[list], "k"), -room);
      EXPECT_EQ(Msearchlabel(&m, m.tapeEnd[list], "longer_name"), room);
      EXPECT_EQ(Msearchlabel(&m, m.tapeEnd[list], "longer"), -1);
      // Empties the list, so the labels of this pass become garbage for the next.
      m.tapeEnd[list] = NIL;
    }
  }
}

TEST_F(DefinitionsTest, DeclarationsGoToTheHeadAndNamesAreUniquePerList)
{
  LogCapture log;
  MMpush(&m, NIL);
  const int32_t list = m.pp;
  MMpush(&m, NIL);
  const int32_t other = m.pp;
  ASSERT_EQ(Maddvar(&m, list, "f", 2), 0);
  ASSERT_EQ(Maddvar(&m, list, "T", VAR_KIND_TYPE), 0);
  ASSERT_EQ(Maddvar(&m, list, "g", 0), 0);
  // A duplicate gives -2 and adds nothing, which the count of 3 below confirms; a lack of memory
  // gives -1 instead.
  EXPECT_EQ(Maddvar(&m, list, "f", 1), -2);
  EXPECT_TRUE(log.contains("line "));
  EXPECT_EQ(Maddvar(&m, other, "f", 1), 0);
  MMgc(&m);

  int32_t head = m.tapeEnd[list];
  int32_t v = OTOP(head);
  EXPECT_EQ(MMsize(&m, v), 6);
  EXPECT_EQ(nameOf(v), "g");
  EXPECT_EQ(MMfetch(&m, v, VAR_VALUE), ITOO(0));
  EXPECT_EQ(MMfetch(&m, v, VAR_KIND), ITOO(0));
  EXPECT_EQ(MMfetch(&m, v, VAR_TYPE), NIL);
  EXPECT_EQ(MMfetch(&m, v, VAR_PACKAGE), NIL);
  EXPECT_EQ(Mnbvar(&m, head), 3);
  EXPECT_EQ(Mnbvar(&m, NIL), 0);
  // Positions count from the head, which is the newest: g is 0, T is 1 and f is 2.
  EXPECT_EQ(nameOf(OTOP(Mnthvar(&m, head, 2))), "f");
  EXPECT_EQ(Mnthvar(&m, head, 3), NIL);
  EXPECT_EQ(Mnthvar(&m, head, -1), NIL);
  EXPECT_EQ(Msearchvar(&m, head, "T"), OTOP(Mnthvar(&m, head, 1)));
  EXPECT_EQ(Msearchvar(&m, head, "h"), -1);
  EXPECT_EQ(Msearchvartyp(&m, head, "T"), OTOP(Mnthvar(&m, head, 1)));
  EXPECT_EQ(Msearchvartyp(&m, head, "f"), -1);
}

TEST_F(DefinitionsTest, DeveloperModeDeclarationsCarrySerialNumbers)
{
  // Records grow from 6 to 8 words. The serial numbers are compared with each other and not with a
  // fixed value.
  SIZEVAR = 8;
  MMpush(&m, NIL);
  const int32_t list = m.pp;
  ASSERT_EQ(Maddvar(&m, list, "a", 0), 0);
  ASSERT_EQ(Maddvar(&m, list, "b", 0), 0);
  int32_t b = OTOP(m.tapeEnd[list]);
  int32_t a = OTOP(MMfetch(&m, b, VAR_NEXT));
  EXPECT_EQ(MMsize(&m, b), 8);
  EXPECT_EQ(OTOI(MMfetch(&m, b, VAR_SERIAL)), OTOI(MMfetch(&m, a, VAR_SERIAL)) + 1);
  EXPECT_EQ(MMfetch(&m, b, 7), NIL);
}

TEST_F(DefinitionsTest, AFailedDeclarationLeavesTheList)
{
  MMpush(&m, NIL);
  const int32_t list = m.pp;
  ASSERT_EQ(Maddvar(&m, list, "a", 0), 0);
  const int32_t head = m.tapeEnd[list];
  exhaust(0);
  EXPECT_EQ(Maddvar(&m, list, "b", 0), -1);
  EXPECT_EQ(m.tapeEnd[list], head);
  EXPECT_EQ(m.pp, list);
}

struct HashCase {
  const char* name;
  int32_t hash;
};

// Bytes are summed as signed 8-bit numbers whatever the target's char.
TEST(NamesHash, SumsTheBytesAfterTheFirstAsSigned)
{
  // One string is split after \xff because a hexadecimal escape takes in all the hex digits that
  // follow, and b is one. For print the p is left out: 114 + 105 + 110 + 116 = 445.
  const HashCase cases[] = {
      {"", 0},
      {"a", 0},
      {"ab", 98},
      {"zab", 97 + 98},  // the first byte never counts
      {"Xab", 97 + 98},
      {"a\x80", 168},        // (2^32 - 128) mod 1000
      {"a\xff", 295},        // (2^32 - 1) mod 1000
      {"a\x80\x80", 40},     // (2^32 - 256) mod 1000
      {"a\xff" "b", 97},     // -1 + 98
      {"print", (114 + 105 + 110 + 116) % 1000},
  };
  for (const HashCase& c : cases) EXPECT_EQ(Mnamehash(c.name), c.hash) << c.name;
  EXPECT_EQ(Mnamehash("xab"), Mnamehash("yab"));
  EXPECT_EQ(Mnamehash(nullptr), 0);
}

TEST_F(DefinitionsTest, PackagesChainIntoEnvironments)
{
  MMpush(&m, NIL);
  const int32_t env = m.pp;
  addPackage("first", {{"a", 0, ITOO(1)}});
  addPackage("second", {{"a", 0, ITOO(2)}});
  EXPECT_EQ(m.pp, env);
  MMgc(&m);
  int32_t cell = OTOP(m.tapeEnd[env]);
  EXPECT_EQ(MMsize(&m, cell), 2);
  EXPECT_EQ(nameOf(OTOP(MMfetch(&m, cell, 0))), "second");
  EXPECT_EQ(nameOf(Msearchpak(&m, m.tapeEnd[env], "first")), "first");
  EXPECT_EQ(Msearchpak(&m, m.tapeEnd[env], "third"), -1);
  EXPECT_EQ(MMfetch(&m, Msearchinpak(&m, m.tapeEnd[env], "a"), VAR_VALUE), ITOO(2));
  EXPECT_EQ(Msearchinpak(&m, NIL, "a"), -1);

  pushPackage("third", {});
  const int32_t before = m.pp;
  const int32_t pak = MMget(&m, 0);
  const int32_t chain = MMget(&m, 1);
  exhaust(0);
  // Both operands must stay in place on failure, so the caller still holds the record and the
  // chain.
  EXPECT_EQ(PKaddpak(&m), -1);
  EXPECT_EQ(m.pp, before);
  EXPECT_EQ(MMget(&m, 0), pak);
  EXPECT_EQ(MMget(&m, 1), chain);
}

TEST_F(DefinitionsTest, TheNamesTableEndsEveryEnvironment)
{
  systemTable();
  const int32_t tableSlot = m.pp;
  int32_t table = OTOP(m.tapeEnd[tableSlot]);
  EXPECT_EQ(MMsize(&m, table), MNAMES_SIZE);
  // Msearchinsyspak is given no environment and relies on this global, so the table must be stored
  // first.
  MMsetglobal(&m, MM_GLOBAL_INITENV, m.tapeEnd[tableSlot]);
  // Of equal system names the earliest package's comes first.
  EXPECT_EQ(Msearchinsyspak(&m, "print"), ITOO(1));
  EXPECT_EQ(Msearchinsyspak(&m, "xab"), ITOO(4));  // same bucket as "yab"
  EXPECT_EQ(Msearchinsyspak(&m, "yab"), ITOO(5));
  EXPECT_EQ(Msearchinsyspak(&m, "zab"), -1);

  // A user package on top of the table.
  MMpush(&m, m.tapeEnd[tableSlot]);
  const int32_t env = m.pp;
  addPackage("user", {{"print", 1, ITOO(20)}, {"Chn2", VAR_KIND_TYPE, NIL}});
  MMgc(&m);
  const int32_t e = m.tapeEnd[env];
  // The chain is searched from the newest package down and the table comes last, so 20 is found
  // before the table's own print.
  EXPECT_EQ(MMfetch(&m, Msearchinpak(&m, e, "print"), VAR_VALUE), ITOO(20));  // the user's shadows
  EXPECT_EQ(MMfetch(&m, Msearchinpak(&m, e, "yab"), VAR_VALUE), ITOO(5));
  EXPECT_EQ(Msearchinpak(&m, e, "add"), -1) << "a built-in primitive is never found in the table";
  EXPECT_EQ(Msearchinpak(&m, e, "nothing"), -1);
  EXPECT_EQ(nameOf(Msearchtypinpak(&m, e, "Chn")), "Chn");
  EXPECT_EQ(nameOf(Msearchtypinpak(&m, e, "Chn2")), "Chn2");
  EXPECT_EQ(Msearchtypinpak(&m, e, "print"), -1);
  EXPECT_EQ(nameOf(Msearchtypinthispak(&m, e, "Chn2")), "Chn2");
  EXPECT_EQ(Msearchtypinthispak(&m, e, "Chn"), -1) << "only the cell's own package";
  EXPECT_EQ(nameOf(Msearchtypinthispak(&m, m.tapeEnd[tableSlot], "Srv")), "Srv");
  EXPECT_EQ(Msearchpak(&m, e, "older"), -1) << "system packages are not in the chain";
  EXPECT_EQ(nameOf(Msearchpak(&m, e, "user")), "user");
}

// Out of memory at any insertion fails the whole build and leaves the chain.
TEST_F(DefinitionsTest, CreatingTheNamesTableFailsInsteadOfSkippingDeclarations)
{
  int failures = 0, successes = 0;
  std::vector<int32_t> spares = {0, 100, 2000};
  for (int32_t s = 990; s < 1080; s++) spares.push_back(s);  // around the table's own 1003 words
  for (int32_t spare : spares) {
    SCOPED_TRACE(spare);
    // Each pass starts on a new tape, because exhaust and the build have used up or changed the
    // last one.
    MMfreetape(&m);
    ASSERT_EQ(MMinimachine(&m, 16384), 0);
    pushGlobals();
    MMpush(&m, NIL);
    addPackage("older", {{"a", 0, ITOO(1)}, {"b", 0, ITOO(2)}, {"c", 0, ITOO(3)}});
    addPackage("newer", {{"d", 0, ITOO(4)}, {"e", 0, ITOO(5)}});
    const int32_t chainSlot = m.pp;
    exhaust(spare);
    int r = createInitialEnvironment(&m);
    EXPECT_EQ(m.pp, chainSlot);
    int32_t top = m.tapeEnd[chainSlot];
    if (r == 0) {
      successes++;
      ASSERT_EQ(MMsize(&m, OTOP(top)), MNAMES_SIZE);
      MMsetglobal(&m, MM_GLOBAL_INITENV, top);
      // The declarations a to e carry the values 1 to 5, so a letter's position gives its value
      // and a single skipped one would show.
      for (int i = 0; i < 5; i++) EXPECT_EQ(Msearchinsyspak(&m, std::string(1, 'a' + i).c_str()), ITOO(i + 1));
    } else {
      failures++;
      EXPECT_EQ(r, -1);
      ASSERT_EQ(MMsize(&m, OTOP(top)), 2) << "the chain of packages is still on top";
      EXPECT_EQ(nameOf(OTOP(MMfetch(&m, OTOP(top), 0))), "newer");
    }
    m.gcLock = 0;
  }
  // Either outcome is accepted for a single amount of room, so both have to occur in the sweep, or
  // it would have missed the boundary.
  EXPECT_GT(failures, 0);
  EXPECT_GT(successes, 0);
}

}  // namespace
