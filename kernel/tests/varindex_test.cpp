// The indexes beside the declaration lists answer every lookup as the walk
// from the head does: for the newest list, for older heads of the same
// chain (a load undone), for a chain cut and grown again, and after
// collections that move or drop its declarations.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kernel/definitions.h"
#include "kernel/settings.h"
#include "kernel/tests/declaration_walk.h"
#include "kernel/tests/machine_fixture.h"
#include "kernel/varindex.h"

namespace {

class VarIndexTest : public MachineTest {
 protected:
  VarIndexTest() : MachineTest(1 << 16) {}
  void SetUp() override
  {
    MachineTest::SetUp();
    pushGlobals();
  }
  void TearDown() override
  {
    MMcollectAlways = 0;
    MachineTest::TearDown();
  }

  // A stack slot holding nil, for a list or a kept head.
  int32_t slot()
  {
    MMpush(&m, NIL);
    return m.pp;
  }
  void add(int32_t list, const std::vector<std::string>& names, int32_t kind = 0)
  {
    for (const std::string& n : names) ASSERT_EQ(Maddvar(&m, list, n.c_str(), kind), 0) << n;
  }
  void expectAgree(const std::vector<int32_t>& slots)
  {
    const std::set<std::string> extra = {"", "missing", "a", "T", "zz"};
    for (int32_t s : slots) EXPECT_EQ(disagreement(&m, m.tapeEnd[s], extra), "") << "slot " << s;
  }
  bool indexed(int32_t s) { return MVcount(&m, m.tapeEnd[s]) != MV_UNKNOWN; }
};

TEST_F(VarIndexTest, OlderHeadsCutChainsAndKindsAnswerAsTheWalk)
{
  const int32_t list = slot();
  add(list, {"a", "b"});
  add(list, {"T"}, VAR_KIND_TYPE);
  add(list, {"c"});
  const int32_t first = slot();
  m.tapeEnd[first] = m.tapeEnd[list];
  add(list, {"d", "e"});
  const int32_t second = slot();
  m.tapeEnd[second] = m.tapeEnd[list];
  EXPECT_EQ(Maddvar(&m, list, "b", 3), -2) << "a list never holds a name twice";
  EXPECT_TRUE(indexed(list) && indexed(first) && indexed(second));
  expectAgree({list, first, second});

  // Undone to the older head, then grown again: the newer part is cut from
  // the chain and walked, the new one indexed.
  m.tapeEnd[list] = m.tapeEnd[first];
  add(list, {"e", "f"});
  EXPECT_TRUE(indexed(list) && indexed(first));
  EXPECT_FALSE(indexed(second));
  expectAgree({list, first, second});

  // A declaration made a type after it was added is found among the types.
  MMstore(&m, Msearchvar(&m, m.tapeEnd[list], "b"), VAR_KIND, ITOO(VAR_KIND_TYPE));
  expectAgree({list, first, second});
  EXPECT_EQ(Msearchvartyp(&m, m.tapeEnd[list], "b"), walkSearch(&m, m.tapeEnd[list], "b", true));
}

TEST_F(VarIndexTest, TwoListsOfTheSameNamesStayApart)
{
  const int32_t one = slot();
  const int32_t two = slot();
  add(one, {"x", "y", "a"});
  add(two, {"a", "x"});
  EXPECT_NE(Msearchvar(&m, m.tapeEnd[one], "a"), Msearchvar(&m, m.tapeEnd[two], "a"));
  expectAgree({one, two});
}

TEST_F(VarIndexTest, CollectionsMoveTheIndexedDeclarationsAndDropTheDeadOnes)
{
  const int32_t list = slot();
  const int32_t kept = slot();
  const int32_t other = slot();
  add(list, {"a", "b", "c"});
  m.tapeEnd[kept] = m.tapeEnd[list];
  add(other, {"z"});
  // Garbage first, so every later block moves down in the collection.
  const int32_t garbage = slot();
  add(garbage, {"g1", "g2", "g3"});
  m.tapeEnd[garbage] = NIL;
  add(list, {"d", "e"});
  m.tapeEnd[list] = m.tapeEnd[kept];  // "d" and "e" are now garbage too
  MMgc(&m);
  EXPECT_TRUE(indexed(list) && indexed(kept) && indexed(other));
  expectAgree({list, kept, other});
  add(list, {"d", "f"});
  EXPECT_TRUE(indexed(list));
  expectAgree({list, kept, other});
  EXPECT_EQ(Msearchvar(&m, m.tapeEnd[list], "e"), -1);
}

TEST_F(VarIndexTest, ACollectionAtEveryAllocation)
{
  MMcollectAlways = 1;
  const int32_t list = slot();
  const int32_t older = slot();
  std::vector<std::string> names;
  for (int i = 0; i < 40; i++) names.push_back("n" + std::to_string(i));
  add(list, std::vector<std::string>(names.begin(), names.begin() + 20));
  m.tapeEnd[older] = m.tapeEnd[list];
  add(list, std::vector<std::string>(names.begin() + 20, names.end()));
  MMcollectAlways = 0;
  EXPECT_TRUE(indexed(list) && indexed(older));
  expectAgree({list, older});
}

// Hundreds of names, so that the tables grow; garbage of varied sizes
// between the declarations, so that their blocks collide in the tables and
// cuts leave holes in long probe runs; names dropped in numbers and entered
// again, and entries kept empty before live ones when the names are
// gathered again.
TEST_F(VarIndexTest, LongChainsCutBackAndGrownAgainAnswerAsTheWalk)
{
  uint32_t seed = 12345;
  auto addSpread = [&](int32_t list, const char* prefix, int from, int to) {
    for (int i = from; i < to; i++) {
      seed = seed * 1103515245u + 12345u;
      ASSERT_EQ(Mpushstring(&m, std::string((seed >> 16) % 40, 'g').c_str()), 0);
      MMpull(&m);
      const std::string name = prefix + std::to_string(i);
      ASSERT_EQ(Maddvar(&m, list, name.c_str(), 0), 0) << name;
    }
  };
  auto agree = [&](const std::vector<int32_t>& slots) {
    const std::set<std::string> extra = {"a0", "b0", "b9", "c0", "d0", "d4", "n5", "n150", "x3", "z50"};
    for (int32_t s : slots) EXPECT_EQ(disagreement(&m, m.tapeEnd[s], extra), "") << "slot " << s;
  };
  auto keep = [&](int32_t list) {
    const int32_t s = slot();
    m.tapeEnd[s] = m.tapeEnd[list];
    return s;
  };
  const int32_t list = slot();
  addSpread(list, "a", 0, 10);
  const int32_t a = keep(list);
  addSpread(list, "n", 0, 300);
  const int32_t n = keep(list);
  agree({list, a});

  // Back to a, a few names dropped and kept as empty entries, then live
  // names after them; then many dropped, which gathers the entries.
  m.tapeEnd[list] = m.tapeEnd[a];
  addSpread(list, "x", 0, 20);
  m.tapeEnd[list] = m.tapeEnd[a];
  addSpread(list, "b", 0, 10);
  const int32_t b = keep(list);
  addSpread(list, "z", 0, 100);
  const int32_t z = keep(list);
  EXPECT_TRUE(indexed(list) && indexed(a) && indexed(b));
  EXPECT_FALSE(indexed(n));
  agree({list, a, b, n});
  m.tapeEnd[list] = m.tapeEnd[b];
  addSpread(list, "d", 0, 5);
  EXPECT_FALSE(indexed(z));
  agree({list, a, b, z});

  // Dropped below b after the gathering, and grown with other names.
  m.tapeEnd[list] = m.tapeEnd[a];
  addSpread(list, "c", 0, 30);
  addSpread(list, "n", 100, 200);
  EXPECT_TRUE(indexed(list) && indexed(a));
  EXPECT_FALSE(indexed(b));
  agree({list, a, b});
  MMgc(&m);
  EXPECT_TRUE(indexed(list) && indexed(a));
  agree({list, a, b});
}

// Maddvar refuses a name its list holds already, so only a list linked by
// hand holds one twice; the walk then finds the newest, and from a head
// below it the older one, and so must the index, also once its entries
// were gathered.
TEST_F(VarIndexTest, ANameHeldTwiceAnswersAsTheWalkThroughAGathering)
{
  auto addAgain = [&](int32_t list, const char* name) {
    const int32_t entry = m.pp;
    ASSERT_EQ(Mpushstring(&m, name), 0);
    MMpush(&m, ITOO(0));
    MMpush(&m, ITOO(0));
    MMpush(&m, NIL);
    MMpush(&m, m.tapeEnd[list]);
    MMpush(&m, NIL);
    for (int word = VAR_SERIAL; word < SIZEVAR; word++) MMpush(&m, word == VAR_SERIAL ? ITOO(varID++) : NIL);
    MMpush(&m, ITOO(SIZEVAR));
    ASSERT_EQ(MBdeftab(&m), 0);
    const int32_t decl = OTOP(MMget(&m, 0));
    MVadded(&m, decl, MMfetch(&m, decl, VAR_NEXT), name);
    m.tapeEnd[list] = MMget(&m, 0);
    m.pp = entry;
  };
  auto keep = [&](int32_t list) {
    const int32_t s = slot();
    m.tapeEnd[s] = m.tapeEnd[list];
    return s;
  };
  const int32_t list = slot();
  add(list, {"dup", "p"});
  const int32_t once = keep(list);
  addAgain(list, "dup");
  const int32_t twice = keep(list);
  addAgain(list, "dup");
  const int32_t thrice = keep(list);
  expectAgree({list, once, twice, thrice});
  EXPECT_EQ(Msearchvar(&m, m.tapeEnd[once], "dup"), walkSearch(&m, m.tapeEnd[once], "dup", false));

  // Many names above, then cut back to `thrice`: their entries go empty and
  // are gathered at the next cut, while "dup" keeps its three depths.
  std::vector<std::string> many;
  for (int i = 0; i < 200; i++) many.push_back("m" + std::to_string(i));
  add(list, many);
  m.tapeEnd[list] = m.tapeEnd[thrice];
  add(list, {"q"});
  m.tapeEnd[list] = m.tapeEnd[thrice];
  add(list, {"r"});
  EXPECT_TRUE(indexed(list) && indexed(once) && indexed(twice) && indexed(thrice));
  expectAgree({list, once, twice, thrice});

  // Cut back to `twice`: its newest "dup" goes, the older two answer.
  m.tapeEnd[list] = m.tapeEnd[twice];
  add(list, {"s"});
  EXPECT_FALSE(indexed(thrice));
  expectAgree({list, once, twice});
  MMgc(&m);
  expectAgree({list, once, twice});
}

TEST_F(VarIndexTest, ANewTapeForgetsTheOldIndex)
{
  const int32_t list = slot();
  add(list, {"a", "b"});
  MMfreetape(&m);
  ASSERT_EQ(MMinimachine(&m, 1 << 16), 0);
  pushGlobals();
  const int32_t fresh = slot();
  // Blocks of the new heap may sit where the old declarations did.
  add(fresh, {"q"});
  EXPECT_EQ(Msearchvar(&m, m.tapeEnd[fresh], "a"), -1);
  expectAgree({fresh});
}

}  // namespace
