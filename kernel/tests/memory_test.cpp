#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "kernel/machine.h"
#include "kernel/tapemap.h"
#include "kernel/tests/machine_fixture.h"
#include "support/config.h"
#include "tests/support/deadline.h"
#include "tests/support/log_capture.h"

namespace {

TEST(ValueWords, Encoding)
{
  EXPECT_EQ(ITOO(5), 10);
  EXPECT_EQ(ITOO(-1), -2);
  EXPECT_EQ(ITOO(0x40000000), INT32_MIN);  // 31 significant bits: wraps
  EXPECT_EQ(OTOI(ITOO(-123456)), -123456);
  EXPECT_EQ(PTOO(7), 15);
  EXPECT_EQ(OTOP(PTOO(0x3fffffff)), 0x3fffffff);
  EXPECT_TRUE(ISREF(PTOO(0)));
  EXPECT_FALSE(ISREF(NIL));
  EXPECT_FALSE(ISREF(ITOO(3)));
}

TEST(ValueWords, FloatsAreEvenAndNeverNil)
{
  EXPECT_EQ(FTOO(0.0f), 0);
  EXPECT_EQ(FTOO(1.5f) & 1, 0);
  EXPECT_EQ(OTOF(FTOO(1.5f)), 1.5f);
  int32_t nan = FTOO(std::nanf(""));
  EXPECT_NE(nan, NIL);
  EXPECT_FALSE(ISREF(nan));
  EXPECT_FALSE(ISREF(FTOO(-1.0e-30f)));
}

TEST(Machine, InitialState)
{
  Mmachine m{};
  m.gcLock = 3;
  indexHard = 42;
  ASSERT_EQ(MMinimachine(&m, MM_MAIN_TAPE), 0);
  EXPECT_EQ(m.tapeSize, 0x40000);
  EXPECT_EQ(m.tapeEnd, m.tape + 0x40000);
  EXPECT_EQ(m.pp, 0);
  EXPECT_EQ(m.stackBottom, 0);
  EXPECT_EQ(m.heapTop, 0);
  EXPECT_EQ(m.margin, 16);
  EXPECT_EQ(m.errorFlag, 0);
  EXPECT_EQ(m.gcLock, 3);  // left as it was
  EXPECT_EQ(indexHard, 0);
  MMfreetape(&m);
  EXPECT_EQ(MMinimachine(&m, -5), -1);
  EXPECT_EQ(m.tape, nullptr);
}

using Stack = MachineTest;

TEST_F(Stack, PushGetSetPull)
{
  MMpush(&m, ITOO(1));
  MMpush(&m, ITOO(2));
  MMpush(&m, ITOO(3));
  EXPECT_EQ(MMgetPP(&m), -3);
  EXPECT_EQ(m.tapeEnd[-3], ITOO(3));  // the top word is at tapeEnd + pp
  EXPECT_EQ(MMget(&m, 0), ITOO(3));
  EXPECT_EQ(MMget(&m, 2), ITOO(1));
  MMset(&m, 1, NIL);
  EXPECT_EQ(MMgetbase(&m, -3, 1), NIL);
  MMsetbase(&m, -1, 0, ITOO(9));
  EXPECT_EQ(MMpull(&m), ITOO(3));
  EXPECT_EQ(MMpull(&m), NIL);
  EXPECT_EQ(MMpull(&m), ITOO(9));
  EXPECT_EQ(MMpull(&m), 0);  // empty: 0 and nothing moves
  EXPECT_EQ(MMgetPP(&m), 0);
}

TEST_F(Stack, GlobalsStayBelowThePull)
{
  pushGlobals();
  MMsetglobal(&m, 0, ITOO(100));
  MMsetglobal(&m, 9, ITOO(109));
  EXPECT_EQ(m.tapeEnd[m.stackBottom], ITOO(100));
  EXPECT_EQ(m.tapeEnd[-1], ITOO(109));
  MMpush(&m, ITOO(5));
  EXPECT_EQ(MMpull(&m), ITOO(5));
  int32_t pp = MMgetPP(&m);
  EXPECT_EQ(MMpull(&m), 0);
  EXPECT_EQ(MMgetPP(&m), pp);
  EXPECT_EQ(MMgetglobal(&m, 0), ITOO(100));
}

TEST_F(Stack, DupAndNoGCPush)
{
  MMpushNoGC(&m, ITOO(4));
  EXPECT_EQ(MBdup(&m), 0);
  EXPECT_EQ(MMgetPP(&m), -2);
  EXPECT_EQ(MMget(&m, 0), ITOO(4));
  EXPECT_EQ(MMget(&m, 1), ITOO(4));
}

using Heap = MachineTest;

TEST_F(Heap, BlockLayout)
{
  int32_t a = MMmalloc(&m, 5, MM_VALUES);
  int32_t b = MMmalloc(&m, 0, MM_RAW);
  int32_t c = MMmalloc(&m, 2, MM_RAW);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 8);
  EXPECT_EQ(c, 11);
  EXPECT_EQ(m.heapTop, 16);
  EXPECT_EQ(m.tape[a], (5 << 1) | 1);
  EXPECT_EQ(m.tape[a + 1], 0);
  EXPECT_EQ(m.tape[b], 0);
  EXPECT_EQ(m.tape[c], 2 << 1);
  EXPECT_EQ(MMsize(&m, a), 5);
  EXPECT_EQ(MMtype(&m, a), 1);
  EXPECT_EQ(MMtype(&m, c), 0);
  EXPECT_EQ(MMstart(&m, c), m.tape + 14);
  MMstore(&m, a, 4, ITOO(77));
  EXPECT_EQ(m.tape[a + 7], ITOO(77));
  EXPECT_EQ(MMfetch(&m, a, 4), ITOO(77));
}

TEST_F(Heap, ClearedBlocksHoldIntegerZero)
{
  memset(m.tape, 0x55, 64 * sizeof(int32_t));
  int32_t p = MMmallocCLR(&m, 6, MM_VALUES);
  for (int i = 0; i < 6; i++) EXPECT_EQ(MMfetch(&m, p, i), ITOO(0));
  EXPECT_EQ(m.tape[p + 1], 0);
  EXPECT_EQ(MMmallocCLR(&m, 0, MM_VALUES), p + 9);
}

TEST_F(Heap, StringLayout)
{
  struct Case {
    std::string text;
    int32_t dataWords;
  } cases[] = {{"", 2}, {"abc", 2}, {"abcd", 3}, {"abcdefg", 3}, {"abcdefgh", 4}};
  for (const Case& c : cases) {
    int32_t p = pushString(c.text);
    ASSERT_GE(p, 0);
    EXPECT_EQ(MMsize(&m, p), c.dataWords) << c.text;
    EXPECT_EQ(MMtype(&m, p), MM_RAW);
    EXPECT_EQ(MMsizestr(&m, p), static_cast<int32_t>(c.text.size()));
    EXPECT_EQ(MMstartstr(&m, p), reinterpret_cast<char*>(MMstart(&m, p) + 1));
    EXPECT_EQ(MMstartstr(&m, p)[c.text.size()], 0);
    EXPECT_EQ(stringAt(p), c.text);
  }
}

TEST_F(Heap, FetchOutsideTheHeapIsLoggedAndReadsNothing)
{
  LogCapture log;
  int32_t p = MMmalloc(&m, 1, MM_VALUES);
  MMstore(&m, p, 0, ITOO(1));
  EXPECT_EQ(MMfetch(&m, m.heapTop, 0), NIL);
  EXPECT_EQ(MMfetch(&m, -1, 0), NIL);
  EXPECT_EQ(MMfetch(&m, p, 1 << 30), NIL);  // beyond the tape: nothing read
  EXPECT_TRUE(log.contains("bad pointer MMfetch: 4 on tape top heap 4\n"));
  EXPECT_TRUE(log.contains("bad pointer MMfetch: -1 on tape top heap 4\n"));
  EXPECT_EQ(log.count("bad pointer MMfetch"), 2);
}

// Sizes that cannot be a block must fail as exhausted memory, leaving the
// heap where it was (wrapped, they would move the heap top into the stack).
TEST_F(Heap, ImpossibleSizesAreOutOfMemory)
{
  LogCapture log;
  MMpush(&m, ITOO(8));
  const int32_t sizes[] = {-1, -3, -4, INT32_MIN, INT32_MAX, INT32_MAX - 2, 0x40000000, 0x3fffffff};
  for (int32_t size : sizes) {
    m.errorFlag = 0;
    int32_t top = m.heapTop;
    EXPECT_EQ(MMmalloc(&m, size, MM_RAW), -1) << size;
    EXPECT_EQ(m.heapTop, top) << size;
    EXPECT_EQ(m.errorFlag, -1) << size;
    EXPECT_TRUE(log.contains("size of required block : " + std::to_string(size) + "\n")) << size;
  }
  EXPECT_EQ(m.tapeSize, 4096);
  EXPECT_EQ(MMget(&m, 0), ITOO(8));
  EXPECT_EQ(MMneedMemory(&m, 0, -1), -1);
  EXPECT_EQ(MMmalloc(&m, 1, MM_RAW), 0);  // the heap still works
}

TEST_F(Heap, DeftabGathersInPushOrder)
{
  MMpush(&m, ITOO(99));
  MMpush(&m, ITOO(1));
  MMpush(&m, NIL);
  MMpush(&m, ITOO(3));
  MMpush(&m, ITOO(3));
  ASSERT_EQ(MBdeftab(&m), 0);
  EXPECT_EQ(MMgetPP(&m), -2);
  EXPECT_EQ(MMget(&m, 1), ITOO(99));
  int32_t p = OTOP(MMget(&m, 0));
  EXPECT_EQ(MMsize(&m, p), 3);
  EXPECT_EQ(MMtype(&m, p), MM_VALUES);
  EXPECT_EQ(MMfetch(&m, p, 0), ITOO(1));
  EXPECT_EQ(MMfetch(&m, p, 1), NIL);
  EXPECT_EQ(MMfetch(&m, p, 2), ITOO(3));
}

TEST_F(Heap, DeftabEdgeCounts)
{
  MMpush(&m, ITOO(7));
  MMpush(&m, ITOO(0));
  ASSERT_EQ(MBdeftab(&m), 0);
  EXPECT_EQ(MMgetPP(&m), -2);
  EXPECT_EQ(MMsize(&m, OTOP(MMget(&m, 0))), 0);
  MMpush(&m, NIL);
  ASSERT_EQ(MBdeftab(&m), 0);  // nil count: nothing changes
  EXPECT_EQ(MMgetPP(&m), -3);
  EXPECT_EQ(MMget(&m, 0), NIL);
  int32_t top = m.heapTop;
  MMpush(&m, ITOO(50));  // more values than the stack holds
  EXPECT_EQ(MBdeftab(&m), -1);
  EXPECT_EQ(m.heapTop, top);
  EXPECT_EQ(MMgetPP(&m), -4);
}

TEST_F(Heap, DeftabFailureLeavesTheStack)
{
  MMpush(&m, ITOO(1));
  MMpush(&m, ITOO(2));
  MMpush(&m, ITOO(2));
  exhaust();
  EXPECT_EQ(MBdeftab(&m), -1);
  EXPECT_EQ(MMgetPP(&m), -3);
  EXPECT_EQ(MMget(&m, 0), ITOO(2));
  EXPECT_EQ(m.errorFlag, -1);
}

// Values gathered while the allocation collects are roots, so the tuple
// holds the moved blocks.
TEST_F(Heap, DeftabSurvivesACollection)
{
  MMmalloc(&m, 3000, MM_RAW);  // garbage below everything
  pushString("first");
  pushString("second");
  MMpush(&m, ITOO(2));
  MMmalloc(&m, m.tapeSize + m.pp - m.heapTop - m.margin - 3, MM_RAW);  // more garbage
  ASSERT_EQ(MBdeftab(&m), 0);
  int32_t t = OTOP(MMget(&m, 0));
  EXPECT_EQ(stringAt(OTOP(MMfetch(&m, t, 0))), "first");
  EXPECT_EQ(stringAt(OTOP(MMfetch(&m, t, 1))), "second");
  EXPECT_EQ(OTOP(MMfetch(&m, t, 0)), 0);  // slid to the bottom of the heap
}

using Pointers = MachineTest;

TEST_F(Pointers, RoundTripAndMove)
{
  int object = 0;
  MMmalloc(&m, 10, MM_RAW);  // garbage, so the block moves
  ASSERT_EQ(MMpushPointer(&m, &object), 0);
  int32_t p = OTOP(MMget(&m, 0));
  EXPECT_EQ(MMsize(&m, p), 2);
  EXPECT_EQ(MMtype(&m, p), MM_RAW);
  EXPECT_EQ(MMreadPointer(&m, p), &object);
  MMgc(&m);
  EXPECT_EQ(OTOP(MMget(&m, 0)), 0);
  EXPECT_EQ(MMpullPointer<int>(&m), &object);
  EXPECT_EQ(MMgetPP(&m), 0);
}

TEST_F(Pointers, StoreGivesTheBlockWithoutPushing)
{
  int object = 0;
  int32_t p = MMstorePointer(&m, &object);
  ASSERT_GE(p, 0);
  EXPECT_EQ(MMgetPP(&m), 0);
  EXPECT_EQ(MMreadPointer(&m, p), &object);
  MMwritePointer(&m, p, nullptr);  // a destroyed object reads as null
  MMpush(&m, PTOO(p));
  EXPECT_EQ(MMpullPointer(&m), nullptr);
}

TEST_F(Pointers, NilAndNonPointers)
{
  LogCapture log;
  MMpush(&m, NIL);
  EXPECT_EQ(MMpullPointer(&m), nullptr);
  EXPECT_EQ(log.count("MMpullPointer: Kivo pointer is NIL\n"), 1);
  MMpush(&m, ITOO(12));
  EXPECT_EQ(MMpullPointer(&m), nullptr);
  MMpush(&m, PTOO(MMmalloc(&m, 4, MM_VALUES)));
  EXPECT_EQ(MMpullPointer(&m), nullptr);
  MMpush(&m, PTOO(m.heapTop));
  EXPECT_EQ(MMpullPointer(&m), nullptr);
  EXPECT_EQ(MMgetPP(&m), 0);
  EXPECT_EQ(log.count("MMpullPointer"), 1);
}

TEST_F(Pointers, AllocationFailure)
{
  LogCapture log;
  int object = 0;
  exhaust();
  int32_t pp = MMgetPP(&m);
  EXPECT_LT(MMpushPointer(&m, &object), 0);
  EXPECT_EQ(MMgetPP(&m), pp);
  EXPECT_LT(MMstorePointer(&m, &object), 0);
  EXPECT_EQ(log.count("MMstorePointer: MMmalloc failed with size 2\n"), 2);
}

// ---- room and growth ------------------------------------------------------

class Growth : public MachineTest {
 protected:
  Growth() : MachineTest(MM_MAIN_TAPE) {}
  // Leaves exactly `free` words between heap top + margin and the stack.
  void fillTo(int32_t free)
  {
    int32_t room = m.tapeSize + m.pp - m.heapTop - m.margin - free;
    ASSERT_GE(room, MM_HEADER);
    ASSERT_GE(MMmalloc(&m, room - MM_HEADER, MM_RAW), 0);
    ASSERT_EQ(m.tapeSize, MM_MAIN_TAPE);
  }
};

TEST_F(Growth, PushIntoTheMarginCollectsThenGrows)
{
  pushString("kept");
  fillTo(0);  // garbage
  int32_t kept = OTOP(MMget(&m, 0));
  ASSERT_EQ(kept, 0);
  int32_t garbageTop = m.heapTop;
  EXPECT_EQ(MMpush(&m, ITOO(31)), 0);
  EXPECT_EQ(m.tapeSize, 0x840000);  // collected, too little left: grown
  EXPECT_LT(m.heapTop, garbageTop);
  EXPECT_EQ(MMget(&m, 0), ITOO(31));
  EXPECT_EQ(stringAt(OTOP(MMget(&m, 1))), "kept");
}

TEST_F(Growth, LockedHeapGrowsWithoutCollecting)
{
  fillTo(0);
  int32_t top = m.heapTop;
  m.gcLock = 1;
  EXPECT_EQ(MMpush(&m, ITOO(1)), 0);
  // Nothing was freed, so the grown tape keeps a whole step beyond the need.
  EXPECT_EQ(m.tapeSize, 0x1040000);
  EXPECT_EQ(m.heapTop, top);  // the garbage is still there
  EXPECT_EQ(MMsize(&m, 0), top - MM_HEADER);
  EXPECT_EQ(MMget(&m, 0), ITOO(1));
}

TEST_F(Growth, RoomLeftAfterACollectionAvoidsGrowth)
{
  MMfreetape(&m);
  ASSERT_EQ(MMinimachine(&m, MM_GROW_STEP + 0x40000), 0);
  MMpush(&m, NIL);
  ASSERT_GE(MMmalloc(&m, MM_GROW_STEP + 0x20000, MM_RAW), 0);  // garbage
  int32_t p = MMmalloc(&m, 0x20000, MM_VALUES);
  EXPECT_EQ(p, 0);
  EXPECT_EQ(m.tapeSize, MM_GROW_STEP + 0x40000);
}

TEST_F(Growth, HeapAndStackSurviveGrowth)
{
  m.gcLock = 1;
  pushGlobals();
  MMsetglobal(&m, 4, ITOO(44));
  int32_t s = pushString("hello");
  int32_t t = MMmalloc(&m, 2, MM_VALUES);
  MMstore(&m, t, 0, PTOO(s));
  MMstore(&m, t, 1, ITOO(-7));
  MMpush(&m, PTOO(t));
  ASSERT_EQ(MMnewSizeTape(&m, 100), 0);
  EXPECT_EQ(m.tapeSize, MM_MAIN_TAPE + MM_GROW_STEP);
  EXPECT_EQ(m.tapeEnd, m.tape + m.tapeSize);
  EXPECT_EQ(MMgetglobal(&m, 4), ITOO(44));
  EXPECT_EQ(OTOP(MMget(&m, 0)), t);
  EXPECT_EQ(stringAt(OTOP(MMfetch(&m, t, 0))), "hello");
  EXPECT_EQ(MMfetch(&m, t, 1), ITOO(-7));
}

TEST_F(Growth, AStackLongerThanTheGrowthMovesWhole)
{
  // Growing moves the stack to the new end of the tape; a stack longer than
  // the growth overlaps its old place on the way, and a copy in the wrong
  // order would overwrite its deepest words before moving them.
  m.gcLock = 1;
  pushGlobals();
  MMsetglobal(&m, 4, ITOO(44));  // the globals are the stack's deepest words
  const int32_t count = MM_GROW_STEP + MM_GROW_STEP / 2;
  const int32_t pp = MMgetPP(&m);
  for (int32_t i = 0; i < count; i++) ASSERT_EQ(MMpush(&m, ITOO(i ^ 0x2a2a2a)), 0);
  const int32_t top = m.heapTop;
  const int32_t size = m.tapeSize;
  ASSERT_EQ(MMnewSizeTape(&m, 100), 0);
  EXPECT_EQ(m.tapeSize, size + MM_GROW_STEP);
  EXPECT_EQ(m.heapTop, top);
  int32_t wrong = 0;
  for (int32_t i = 0; i < count; i++) wrong += MMget(&m, count - 1 - i) != ITOO(i ^ 0x2a2a2a);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(MMgetPP(&m), pp - count);
  EXPECT_EQ(MMgetglobal(&m, 4), ITOO(44));
}

TEST_F(Growth, ATapeWhoseNextAddressesAreTakenMovesWholeAndStaysAligned)
{
  // The pages after the tape belong to someone else, so it cannot grow in
  // place: its pages move, its words with them, to a place whose start keeps
  // the alignment a huge page needs, and the old place is given back.
  if (!MTmapped) GTEST_SKIP() << "tapes are malloc'd blocks in this build";
  m.gcLock = 1;
  pushGlobals();
  MMsetglobal(&m, 4, ITOO(44));
  int32_t s = pushString("moved");
  MMpush(&m, PTOO(s));
  int32_t* const old = m.tape;
  {
    PageAfterTheTape taken(m);
    ASSERT_EQ(MMnewSizeTape(&m, 100), 0);
  }
  EXPECT_NE(m.tape, old);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m.tape) % MT_ALIGNMENT, 0u);
  EXPECT_EQ(MMgetglobal(&m, 4), ITOO(44));
  EXPECT_EQ(stringAt(OTOP(MMget(&m, 0))), "moved");
  unsigned char in = 0;
  EXPECT_NE(mincore(old, static_cast<size_t>(sysconf(_SC_PAGESIZE)), &in), 0) << "the old place is still mapped";
}

// Whether every page of [from, to) is resident.
bool resident(const void* from, const void* to)
{
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t lo = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
  const uintptr_t hi = reinterpret_cast<uintptr_t>(to) & ~(page - 1);
  if (hi <= lo) return true;
  std::vector<unsigned char> in((hi - lo) / page);
  if (mincore(reinterpret_cast<void*>(lo), hi - lo, in.data()) != 0) return false;
  for (unsigned char c : in)
    if (!(c & 1)) return false;
  return true;
}

// Whether this kernel (or emulator) faults pages in on MADV_POPULATE_WRITE.
bool populates()
{
  const size_t bytes = 4 * static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  const bool ok = madvise(p, bytes, 23 /* MADV_POPULATE_WRITE */) == 0 && resident(p, static_cast<char*>(p) + bytes);
  munmap(p, bytes);
  return ok;
}

TEST_F(Growth, WordsWrittenWhileTheNewTapeIsFaultedInStay)
{
  // The heap fills the grown tape at once, as a burst of messages does,
  // while its pages are still being faulted in behind the machine's back.
  m.gcLock = 1;
  pushGlobals();
  ASSERT_EQ(MMnewSizeTape(&m, 100), 0);
  const int32_t size = m.tapeSize + m.pp - m.heapTop - m.margin - MM_HEADER - 64;
  const int32_t p = MMmalloc(&m, size, MM_RAW);
  ASSERT_GE(p, 0);
  MMpush(&m, PTOO(p));
  int32_t* d = MMstart(&m, p);
  for (int32_t i = 0; i < size; i++) d[i] = i ^ 0x5a5a5a5a;
  // The next growth stops the filler before the old tape goes.
  ASSERT_EQ(MMnewSizeTape(&m, 100), 0);
  d = MMstart(&m, OTOP(MMget(&m, 0)));
  int32_t wrong = 0;
  for (int32_t i = 0; i < size; i++) wrong += d[i] != (i ^ 0x5a5a5a5a);
  EXPECT_EQ(wrong, 0);
}

TEST_F(Growth, TheFreeWordsOfAGrownTapeAreFaultedInAhead)
{
  if (!populates()) GTEST_SKIP() << "MADV_POPULATE_WRITE does not fault pages in here";
  m.gcLock = 1;
  pushGlobals();
  ASSERT_EQ(MMnewSizeTape(&m, 100), 0);
  const int32_t* from = m.tape + m.heapTop;
  const int32_t* to = m.tapeEnd + m.pp;
  EXPECT_TRUE(waitUntil([&] { return resident(from, to); }, std::chrono::seconds(60)))
      << "the grown tape's free words never became resident";
}

TEST_F(Growth, FreeingOrGrowingAgainRightAfterAGrowthStopsItsFiller)
{
  // Each growth starts a filler on the new tape and each free or growth
  // must stop it first; a filler left on a freed tape, or one never
  // joined, hangs or aborts here.
  Deadline limit(std::chrono::seconds(120), "growths and frees of a tape in a row");
  for (int round = 0; round < 20; round++) {
    m.gcLock = 1;
    ASSERT_EQ(MMpush(&m, ITOO(round)), 0);
    ASSERT_EQ(MMnewSizeTape(&m, 100), 0);
    if (round % 2) { ASSERT_EQ(MMnewSizeTape(&m, MM_GROW_STEP), 0); }
    EXPECT_EQ(MMget(&m, 0), ITOO(round));
    MMfreetape(&m);
    ASSERT_EQ(MMinimachine(&m, MM_MAIN_TAPE), 0);
  }
}

TEST(GrowthSize, StepsOfThirtyTwoMegabytes)
{
  struct Case {
    int64_t request;  // words asked of an empty 0x40000-word tape
    int32_t expected;
  } cases[] = {
      // The tape ran out, so the need exceeds it: at least two steps.
      {0x40000, 0x1040000},
      {0x83fff0, 0x1040000},  // the grown tape is exactly need + one step
      {0x83fff1, 0x1840000},
  };
  int saved = MAX_TAPE_SIZE;
  MAX_TAPE_SIZE = 0x10000000;
  for (const Case& c : cases) {
    Mmachine m{};
    ASSERT_EQ(MMinimachine(&m, MM_MAIN_TAPE), 0);
    m.gcLock = 1;
    EXPECT_EQ(MMneedMemory(&m, 0, c.request), 0) << c.request;
    EXPECT_EQ(m.tapeSize, c.expected) << c.request;
    EXPECT_GE(static_cast<int64_t>(m.tapeSize) + m.pp, c.request + m.heapTop + m.margin);
    MMfreetape(&m);
  }
  MAX_TAPE_SIZE = saved;
}

TEST_F(Growth, MemoryMaxBoundsTheTape)
{
  LogCapture log;
  MAX_TAPE_SIZE = 512 * 262144;
  m.gcLock = 1;
  MMpush(&m, ITOO(5));
  int32_t tape = m.tapeSize;
  EXPECT_EQ(MMmalloc(&m, 134217728, MM_RAW), -1);
  EXPECT_EQ(m.tapeSize, tape);
  EXPECT_EQ(m.errorFlag, -1);
  EXPECT_EQ(MMget(&m, 0), ITOO(5));
  EXPECT_TRUE(log.contains(
      "\nTry malloc a tape with 142868480 blocks (maximum number of blocks: 134217728): 545Mo\n"));
  EXPECT_TRUE(log.contains("size of required block : 134217728\n"));
}

TEST_F(Growth, AtTheMaximumACollectionThatFreesEnoughServesTheRequest)
{
  MAX_TAPE_SIZE = m.tapeSize;  // no growth possible
  int32_t kept = pushString("kept");
  (void)kept;
  // Garbage up to a few words of room, then a request only a collection satisfies.
  int32_t room = m.tapeSize + m.pp - m.heapTop - m.margin;
  ASSERT_GE(MMmalloc(&m, room - 2 * MM_HEADER - 8, MM_RAW), 0);
  int32_t p = MMmalloc(&m, 64, MM_VALUES);
  EXPECT_GE(p, 0);
  EXPECT_EQ(m.errorFlag, 0);
  EXPECT_EQ(stringAt(OTOP(MMget(&m, 0))), "kept");
}

TEST_F(Growth, ExhaustedPushStillStoresItsWord)
{
  LogCapture log;
  exhaust();
  EXPECT_EQ(MMpush(&m, ITOO(6)), -1);
  EXPECT_EQ(MMget(&m, 0), ITOO(6));
  EXPECT_EQ(m.errorFlag, -1);
  EXPECT_TRUE(log.contains("size of required block : 0\n"));
}

// ---- dump -----------------------------------------------------------------

uint32_t le32(const std::string& s, size_t at)
{
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}
uint64_t le64(const std::string& s, size_t at) { return le32(s, at) | (static_cast<uint64_t>(le32(s, at + 4)) << 32); }

using Dump = MachineTest;

TEST_F(Dump, CoreFileHoldsRecordAndTape)
{
  std::string dir = makeTempDir("core");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  MMpush(&m, ITOO(3));
  int32_t p = MMmalloc(&m, 1, MM_VALUES);
  MMstore(&m, p, 0, NIL);
  m.errorFlag = -13;
  m.gcLock = 2;
  int rc = MMcore(&m);
  std::string core = readFile(dir + "/core.mgm");
  ASSERT_EQ(chdir(cwd), 0);
  removeTree(dir);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(core.size(), 56u + 4u * 4096u);
  EXPECT_EQ(le64(core, 0), reinterpret_cast<uintptr_t>(m.tape));
  EXPECT_EQ(le32(core, 8), 4096u);
  EXPECT_EQ(static_cast<int32_t>(le32(core, 12)), -1);
  EXPECT_EQ(le32(core, 16), 0u);
  EXPECT_EQ(le32(core, 20), 4u);
  EXPECT_EQ(le32(core, 24), 16u);
  EXPECT_EQ(static_cast<int32_t>(le32(core, 32)), -13);
  EXPECT_EQ(le64(core, 40), reinterpret_cast<uintptr_t>(m.tapeEnd));
  EXPECT_EQ(le32(core, 48), 2u);
  EXPECT_EQ(le32(core, 56), 3u);                                     // header (1 << 1) | 1
  EXPECT_EQ(le32(core, 56 + 4 * 3), 0xffffffffu);                    // the nil data word
  EXPECT_EQ(le32(core, 56 + 4 * 4095), static_cast<uint32_t>(ITOO(3)));  // the stack's last word
}

TEST_F(Dump, UnwritableFileFails) { EXPECT_EQ(MMcoreTo(&m, "/nonexistent-dir/core.mgm"), -1); }

}  // namespace
