#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kernel/object.h"
#include "kernel/tests/object_fixture.h"

namespace {

TEST_F(ObjectTest, TypesAreNumberedFrom4To119AndThe117thRegistrationFails)
{
  for (int i = 0; i < 116; i++) EXPECT_EQ(OBJregister(i % 3, 0, nullptr, ("T" + std::to_string(i)).c_str()), 4 + i);
  EXPECT_EQ(OBJregister(1, 0, nullptr, "one too many"), -1);
  EXPECT_EQ(OBJtypebyname("T0"), 4);
  EXPECT_EQ(OBJtypebyname("T115"), 119);
  EXPECT_EQ(OBJtypebyname("one too many"), -1);
  EXPECT_EQ(OBJnbreflexByType(6), 2);
  EXPECT_STREQ(OBJtypeFromInt(119), "T115");
  EXPECT_STREQ(OBJtypeFromInt(120), "");
  EXPECT_EQ(OBJnbreflexByType(-1), 0);
}

TEST_F(ObjectTest, LongNamesAreCutToTheirSlotAndLaterNamesShadowEarlierOnes)
{
  const std::string longName(40, 'x');
  int a = OBJregister(0, 0, nullptr, longName.c_str());
  int b = OBJregister(0, 0, nullptr, "OBJNEXT");
  int c = OBJregister(0, 0, nullptr, "OBJNEXT");
  EXPECT_EQ(std::string(OBJtypeFromInt(a)), std::string(31, 'x'));
  EXPECT_STREQ(OBJtypeFromInt(b), "OBJNEXT");  // the long name did not spill over
  EXPECT_EQ(OBJtypebyname("OBJNEXT"), c);      // searched from the highest number down
  EXPECT_EQ(OBJregister(-1, 0, nullptr, "negative"), -1);
}

TEST_F(ObjectTest, CreateBuildsTheRecordAndLeavesTheScriptValueInPlaceOfTheChannel)
{
  int t = OBJregister(2, 0, nullptr, "OBJTEST");
  const int32_t before = m.pp;
  ASSERT_EQ(create(t, 0x11, 5, 0, 0, ITOO(9)), 0);
  EXPECT_EQ(m.pp, before - 1);
  int32_t rec = OBJfindTH(&m, t, 0x11);
  ASSERT_GE(rec, 0);
  EXPECT_EQ(MMget(&m, 0), MMfetch(&m, rec, OBJ_VALUE));
  EXPECT_EQ(MMsize(&m, rec), 7 + 2 * 2);
  EXPECT_EQ(MMfetch(&m, rec, OBJ_CHANNEL), ITOO(9));
  EXPECT_EQ(MMfetch(&m, rec, OBJ_TYPE), ITOO(t));
  EXPECT_EQ(OBJreadHandle(&m, MMfetch(&m, rec, OBJ_HANDLE)), 0x11);
  EXPECT_EQ(MMsize(&m, OTOP(MMfetch(&m, rec, OBJ_HANDLE))), OBJ_HANDLE_WORDS);
  EXPECT_EQ(MMfetch(&m, rec, OBJ_CHILDREN), NIL);
  for (int w = OBJ_REFLEXES; w < OBJ_REFLEXES + 4; w++) EXPECT_EQ(MMfetch(&m, rec, w), NIL);
  EXPECT_EQ(OBJcountT(&m, t), 1);
}

TEST_F(ObjectTest, CreateRefusesATypeAbove119AndLeavesTheStack)
{
  for (int bad : {120, 1000, -1}) {
    MMpush(&m, ITOO(7));
    pushValue(1);
    const int32_t before = m.pp;
    EXPECT_EQ(OBJcreate(&m, bad, 1, 0, 0), -2) << bad;
    EXPECT_EQ(m.pp, before);
    m.pp += 2;
  }
}

// Handles are 64-bit whatever the target: two handles that differ only in
// their high word are two objects.
TEST_F(ObjectTest, RecordsAreFoundByHandleAndScriptValueBeforeAndAfterACollection)
{
  int t = OBJregister(1, 0, nullptr, "OBJA");
  int u = OBJregister(0, 0, nullptr, "OBJB");
  const int64_t handles[] = {1, 0x100000001LL, -2, 0x7fffffffffffffffLL};
  int32_t slots[4];
  for (int i = 0; i < 4; i++) {
    garbage(50);
    ASSERT_EQ(create(i % 2 ? u : t, handles[i], 100 + i), 0);
    slots[i] = m.pp;  // the script value stays on the stack
  }
  auto check = [&](const char* when) {
    for (int i = 0; i < 4; i++) {
      int type = i % 2 ? u : t;
      int32_t byHandle = OBJfindTH(&m, type, handles[i]);
      EXPECT_EQ(idOf(byHandle), 100 + i) << when << " " << i;
      EXPECT_EQ(OBJfindTM(&m, type, m.tapeEnd[slots[i]]), byHandle) << when << " " << i;
      EXPECT_EQ(OBJfindTH(&m, i % 2 ? t : u, handles[i]), -1) << when << " other type " << i;
    }
    EXPECT_EQ(OBJfindTH(&m, t, 0), -1);
    EXPECT_EQ(OBJfindTM(&m, t, NIL), -1);
  };
  check("before");
  const int32_t oldRec = OBJfindTH(&m, t, 1);
  MMgc(&m);
  EXPECT_LT(OBJfindTH(&m, t, 1), oldRec) << "the collection should have slid the record down";
  check("after");
  EXPECT_EQ(OBJcountT(&m, t), 2);
  EXPECT_EQ(OBJcountT(&m, u), 2);
}

TEST_F(ObjectTest, QueriesOverTheObjectList)
{
  int t = OBJregister(0, 0, nullptr, "OBJA");
  int u = OBJregister(0, 0, nullptr, "OBJB");
  ASSERT_EQ(create(u, 50, 1, 0, 0, ITOO(1)), 0);
  ASSERT_EQ(create(t, 50, 2, 0, 0, ITOO(2)), 0);
  ASSERT_EQ(create(t, 51, 3, u, 50, ITOO(2)), 0);
  MMgc(&m);
  EXPECT_EQ(OBJfindTypFromH(&m, 50), t);  // the lowest type number
  EXPECT_EQ(OBJfindTypFromH(&m, 99), nexttypobj);
  EXPECT_EQ(OBJfindTypFromM(&m, MMget(&m, 2)), u);
  EXPECT_GE(OBJfindTHu0(&m, 50), 0);
  EXPECT_EQ(OBJfindTHu0(&m, 99), -1);
  EXPECT_EQ(idOf(OBJfindTMu0(&m, MMget(&m, 0))), 3);
  EXPECT_EQ(idOf(OBJfindTP(&m, u, 50)), 3);
  EXPECT_EQ(OBJfindTP(&m, t, 50), -1);
  EXPECT_EQ(idOf(OBJfindChn(&m, ITOO(1))), 1);
  EXPECT_EQ(OBJfindChn(&m, ITOO(3)), -1);
  EXPECT_EQ(OBJchgchannel(&m, ITOO(2), ITOO(3)), 0);
  EXPECT_EQ(OBJfindChn(&m, ITOO(2)), -1);
  EXPECT_EQ(MMfetch(&m, OBJfindTH(&m, t, 50), OBJ_CHANNEL), ITOO(3));
  EXPECT_EQ(MMfetch(&m, OBJfindTH(&m, u, 50), OBJ_CHANNEL), ITOO(1));
}

// A record made over an existing (type, handle) pair is the one found, both
// when the older record goes and once a collection has rebuilt the indexes.
TEST_F(ObjectTest, NewerRecordOverTheSamePairStaysTheOneFound)
{
  int t = OBJregister(0, 0, nullptr, "OBJDUP");
  ASSERT_EQ(create(t, 42, 1), 0);
  const int32_t olderSlot = m.pp;
  ASSERT_EQ(create(t, 42, 2), 0);
  EXPECT_EQ(idByHandle(t, 42), 2);

  MMgc(&m);
  EXPECT_EQ(idByHandle(t, 42), 2) << "after the rebuild";
  EXPECT_EQ(idOf(OBJfindTM(&m, t, m.tapeEnd[olderSlot])), 1) << "the older is still found by its own value";

  OBJdel(&m, OBJfindTM(&m, t, m.tapeEnd[olderSlot]), 1);
  EXPECT_EQ(idByHandle(t, 42), 2) << "deleting the older must not erase the newer's entry";
  MMgc(&m);
  EXPECT_EQ(idByHandle(t, 42), 2);
  EXPECT_EQ(OBJcountT(&m, t), 1);
}

TEST_F(ObjectTest, DeletingTheNewerDuplicateBringsTheOlderBack)
{
  int t = OBJregister(0, 0, nullptr, "OBJDUP");
  for (int id = 1; id <= 3; id++) ASSERT_EQ(create(t, 42, id), 0);
  for (bool collect : {false, true}) {
    SCOPED_TRACE(collect ? "with a collection" : "without a collection");
    if (collect) MMgc(&m);
    int32_t newest = OBJfindTH(&m, t, 42);
    int expected = idOf(newest) - 1;
    OBJdel(&m, newest, 1);
    EXPECT_EQ(idByHandle(t, 42), expected);
  }
  OBJdelTH(&m, t, 42);
  EXPECT_EQ(OBJfindTH(&m, t, 42), -1);
  EXPECT_EQ(OBJcountT(&m, t), 0);
}

TEST_F(ObjectTest, DeletionForgetsTheObjectAndMakesItsChannelCurrent)
{
  int t = OBJregister(0, 0, nullptr, "OBJA");
  for (int i = 1; i <= 4; i++) {
    garbage(10);
    ASSERT_EQ(create(t, i, i, 0, 0, ITOO(10 + i)), 0);
  }
  const int32_t valueOf3 = m.pp + 1;  // stack slot of object 3's script value
  // From the middle, then the ends, with collections between: the type list
  // and its back links stay consistent.
  OBJdelTM(&m, t, m.tapeEnd[valueOf3]);
  EXPECT_EQ(OBJfindTH(&m, t, 3), -1);
  EXPECT_EQ(OBJfindTM(&m, t, m.tapeEnd[valueOf3]), -1);
  EXPECT_EQ(MMgetglobal(&m, MM_GLOBAL_CHANNEL), ITOO(13));
  MMgc(&m);
  OBJdelTH(&m, t, 4);
  OBJdelTH(&m, t, 1);
  EXPECT_EQ(MMgetglobal(&m, MM_GLOBAL_CHANNEL), ITOO(11));
  EXPECT_EQ(OBJcountT(&m, t), 1);
  MMgc(&m);
  EXPECT_EQ(idByHandle(t, 2), 2);
  OBJdelTH(&m, t, 2);
  EXPECT_EQ(OBJcountT(&m, t), 0);
  EXPECT_EQ(OBJdelTH(&m, t, 2), 0);  // nothing left: nothing happens
  EXPECT_EQ(OBJdelTH(&m, t, 0), 0);
}

TEST_F(ObjectTest, ChildrenAreDeletedBeforeTheirFatherUnderTheCollectionLock)
{
  int t = OBJregister(0, 1, recordDestroy, "OBJNODE");
  ASSERT_EQ(create(t, 1, 1), 0);        // father
  ASSERT_EQ(create(t, 2, 2, t, 1), 0);  // child
  ASSERT_EQ(create(t, 3, 3, t, 1), 0);  // child
  ASSERT_EQ(create(t, 4, 4, t, 2), 0);  // grandchild
  ASSERT_EQ(create(t, 5, 5, t, 99), 0);  // unknown father: kept without a link
  MMgc(&m);
  OBJdelTH(&m, t, 1);
  // Depth first, newest child first; every callback under the lock.
  EXPECT_EQ(destroyed(), (std::vector<Destroyed>{{3, 2}, {4, 3}, {2, 2}, {1, 1}}));
  EXPECT_EQ(m.gcLock, 0);
  for (int64_t h : {1, 2, 3, 4}) EXPECT_EQ(OBJfindTH(&m, t, h), -1) << h;
  EXPECT_EQ(idByHandle(t, 5), 5);
}

TEST_F(ObjectTest, AChildDeletedAloneLeavesItsFathersChildrenList)
{
  int t = OBJregister(0, 1, recordDestroy, "OBJNODE");
  ASSERT_EQ(create(t, 1, 1), 0);
  ASSERT_EQ(create(t, 2, 2, t, 1), 0);
  ASSERT_EQ(create(t, 3, 3, t, 1), 0);
  OBJdelTH(&m, t, 2);
  MMgc(&m);
  // A new object under the freed handle is no child of the father.
  ASSERT_EQ(create(t, 2, 20), 0);
  OBJdelTH(&m, t, 1);
  EXPECT_EQ(destroyedHandles(), (std::vector<int64_t>{2, 3, 1}));
  EXPECT_EQ(idByHandle(t, 2), 20);
}

// Children leave a father of many children from anywhere in its list, and
// across collections (which move every cell), leaving the rest in order.
TEST_F(ObjectTest, ChildrenLeaveTheirFatherInAnyOrderAcrossCollections)
{
  int t = OBJregister(0, 1, recordDestroy, "OBJNODE");
  ASSERT_EQ(create(t, 1, 1), 0);
  for (int64_t h = 2; h <= 21; h++) {
    ASSERT_EQ(create(t, h, static_cast<int32_t>(h), t, 1), 0);
    garbage(3);
  }
  // From the middle, the oldest end, the newest end; a collection after
  // every second one.
  const int64_t gone[] = {11, 2, 21, 12, 3, 20};
  for (size_t i = 0; i < 6; i++) {
    OBJdelTH(&m, t, gone[i]);
    if (i % 2) MMgc(&m);
  }
  ASSERT_EQ(create(t, 22, 22, t, 1), 0);  // the newest: first in the list
  OBJdelTH(&m, t, 14);
  destroyed().clear();
  OBJdelTH(&m, t, 1);
  std::vector<int64_t> rest = {22, 19, 18, 17, 16, 15, 13, 10, 9, 8, 7, 6, 5, 4, 1};
  EXPECT_EQ(destroyedHandles(), rest);
}

struct ModeCase {
  int mode;
  int flag;
  bool runs;
};

TEST_F(ObjectTest, DestroyCallbackModes)
{
  const ModeCase cases[] = {{-1, 0, false}, {-1, 1, false}, {0, 0, false}, {0, 1, true},
                            {1, 0, true},   {1, 1, true},   {2, 0, true}};
  for (const ModeCase& c : cases) {
    int t = OBJregister(0, c.flag, recordDestroy, "OBJMODE");
    destroyed().clear();
    ASSERT_EQ(create(t, 8, 8), 0);
    OBJdel(&m, OBJfindTH(&m, t, 8), c.mode);
    EXPECT_EQ(destroyed().size(), c.runs ? 1u : 0u) << "mode " << c.mode << " flag " << c.flag;
    EXPECT_EQ(OBJfindTH(&m, t, 8), -1);
  }
  // Types without a callback, or outside 4 to 119, run nothing.
  destroyed().clear();
  EXPECT_EQ(OBJdestroy(&m, 3, 1, NIL, 1), 0);
  EXPECT_EQ(OBJdestroy(&m, 120, 1, NIL, 1), 0);
  EXPECT_TRUE(destroyed().empty());
}

// A callback that allocates (the tape grows, nothing collects) and deletes
// its own object again: it runs once and the indices it holds stay valid.
int g_selfType = 0;
int g_selfCalls = 0;
int destroyAndAllocate(Mmachine* mm, int64_t handle, int32_t)
{
  g_selfCalls++;
  int32_t rec = OBJfindTH(mm, g_selfType, handle);
  EXPECT_GE(rec, 0);
  for (int i = 0; i < 40; i++) EXPECT_GE(MMmalloc(mm, 500, MM_RAW), 0);
  EXPECT_EQ(OBJreadHandle(mm, MMfetch(mm, rec, OBJ_HANDLE)), handle);
  OBJdelTH(mm, g_selfType, handle);
  return 0;
}

TEST_F(ObjectTest, ADestroyCallbackMayAllocateAndDeleteItsOwnObject)
{
  g_selfType = OBJregister(0, 0, destroyAndAllocate, "OBJSELF");
  g_selfCalls = 0;
  ASSERT_EQ(create(g_selfType, 77, 1), 0);
  const int32_t size = m.tapeSize;
  OBJdelTH(&m, g_selfType, 77);
  EXPECT_EQ(g_selfCalls, 1);
  EXPECT_GT(m.tapeSize, size);
  EXPECT_EQ(OBJfindTH(&m, g_selfType, 77), -1);
  EXPECT_EQ(OBJcountT(&m, g_selfType), 0);
}

TEST_F(ObjectTest, ClosingAChannelDeletesAllItsObjectsInMode1)
{
  int t = OBJregister(0, 0, recordDestroy, "OBJA");  // flag 0: mode 1 still runs it
  int u = OBJregister(0, 0, recordDestroy, "OBJB");
  ASSERT_EQ(create(t, 1, 1, 0, 0, ITOO(1)), 0);
  ASSERT_EQ(create(u, 2, 2, 0, 0, ITOO(2)), 0);
  ASSERT_EQ(create(u, 3, 3, t, 1, ITOO(1)), 0);  // child on the same channel
  ASSERT_EQ(create(t, 4, 4, t, 1, ITOO(2)), 0);  // child on the other channel
  ASSERT_EQ(create(u, 5, 5, 0, 0, ITOO(1)), 0);
  EXPECT_EQ(OBJdelChn(&m, ITOO(1)), 0);
  std::vector<int64_t> gone = destroyedHandles();
  std::sort(gone.begin(), gone.end());
  // The father takes both children with it; each object is destroyed once.
  EXPECT_EQ(gone, (std::vector<int64_t>{1, 3, 4, 5}));
  EXPECT_EQ(idByHandle(u, 2), 2);
  EXPECT_EQ(OBJfindChn(&m, ITOO(1)), -1);
  EXPECT_EQ(m.gcLock, 0);
}

TEST_F(ObjectTest, SetHandsysReindexesTheObject)
{
  int t = OBJregister(0, 0, recordDestroy, "OBJA");
  ASSERT_EQ(create(t, 1, 1), 0);
  ASSERT_EQ(create(t, 2, 2, t, 1), 0);
  EXPECT_EQ(OBJsetHandsys(&m, t, 2, 0x200000000LL), 0);
  EXPECT_EQ(OBJfindTH(&m, t, 2), -1);
  EXPECT_EQ(idByHandle(t, 0x200000000LL), 2);
  EXPECT_EQ(OBJsetHandsys(&m, t, 2, 3), -1);
  MMgc(&m);
  EXPECT_EQ(idByHandle(t, 0x200000000LL), 2);
  // The father's children list follows the new handle.
  OBJdelTH(&m, t, 1);
  EXPECT_EQ(destroyedHandles(), (std::vector<int64_t>{0x200000000LL, 1}));
  // A handle of 0 leaves the object unindexed by handle.
  ASSERT_EQ(create(t, 9, 9), 0);
  EXPECT_EQ(OBJsetHandsys(&m, t, 9, 0), 0);
  EXPECT_EQ(OBJfindTH(&m, t, 9), -1);
  EXPECT_EQ(idOf(OBJfindTM(&m, t, MMget(&m, 0))), 9);
}

// Whatever step runs out of memory, a failed creation links nothing and
// leaves the stack as it was; a successful one is complete.
TEST_F(ObjectTest, CreateFailsCleanlyAtEveryStep)
{
  int failures = 0, successes = 0;
  for (int32_t spare = 0; spare < 200; spare += 2) {
    SCOPED_TRACE(spare);
    MMfreetape(&m);
    OBJinit();
    ASSERT_EQ(MMinimachine(&m, 4096), 0);
    pushGlobals();
    int t = OBJregister(3, 0, nullptr, "OBJA");
    int u = OBJregister(0, 0, nullptr, "OBJFATHER");
    ASSERT_EQ(create(u, 1, 1), 0);
    m.pp++;
    MMpush(&m, ITOO(7));
    pushValue(5);
    const int32_t entry = m.pp;
    const int32_t value = MMget(&m, 0);
    exhaust(spare);
    int r = OBJcreate(&m, t, 2, u, 1);
    if (r == 0) {
      successes++;
      EXPECT_EQ(m.pp, entry + 1);
      EXPECT_EQ(idByHandle(t, 2), 5);
      EXPECT_EQ(OBJcountT(&m, t), 1);
      EXPECT_EQ(idOf(OBJfindTP(&m, u, 1)), 5);
    } else {
      failures++;
      EXPECT_EQ(r, -1);
      EXPECT_EQ(m.pp, entry);
      EXPECT_EQ(MMget(&m, 0), value);
      EXPECT_EQ(MMget(&m, 1), ITOO(7));
      EXPECT_EQ(OBJfindTH(&m, t, 2), -1);
      EXPECT_EQ(OBJcountT(&m, t), 0);
      EXPECT_EQ(OBJfindTP(&m, u, 1), -1);
    }
    m.gcLock = 0;
  }
  EXPECT_GT(failures, 5);
  EXPECT_GT(successes, 5);
}

TEST_F(ObjectTest, ObjectsSurviveCollectionsUntilDeleted)
{
  int t = OBJregister(0, 0, nullptr, "OBJA");
  ASSERT_EQ(create(t, 1, 1), 0);
  m.pp++;  // no stack word refers to the object any more
  for (int i = 0; i < 3; i++) {
    garbage(100);
    MMgc(&m);
  }
  EXPECT_EQ(idByHandle(t, 1), 1);
  const int32_t heap = m.heapTop;
  OBJdelTH(&m, t, 1);
  MMgc(&m);
  EXPECT_LT(m.heapTop, heap);
}

}  // namespace
