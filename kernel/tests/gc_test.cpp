#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>
#include <unistd.h>

#include "kernel/machine.h"
#include "kernel/tests/machine_fixture.h"
#include "support/config.h"
#include "tests/support/log_capture.h"

namespace {

class Collector : public MachineTest {
 protected:
  Collector() : MachineTest(1 << 16) {}

  int32_t tuple(std::initializer_list<int32_t> words)
  {
    int32_t p = MMmalloc(&m, static_cast<int32_t>(words.size()), MM_VALUES);
    int32_t i = 0;
    for (int32_t w : words) MMstore(&m, p, i++, w);
    return p;
  }
  int32_t raw(std::initializer_list<int32_t> words)
  {
    int32_t p = MMmalloc(&m, static_cast<int32_t>(words.size()), MM_RAW);
    int32_t i = 0;
    for (int32_t w : words) MMstore(&m, p, i++, w);
    return p;
  }

  // Walks the heap: the block indices, checking every collector word is 0.
  std::vector<int32_t> blocks()
  {
    std::vector<int32_t> out;
    for (int32_t p = 0; p < m.heapTop; p += MMsize(&m, p) + MM_HEADER) {
      EXPECT_EQ(m.tape[p + 1], 0) << "collector word of block " << p;
      out.push_back(p);
    }
    return out;
  }
};

TEST_F(Collector, KeepsWhatTheStackReachesAndSlidesItDown)
{
  int32_t lost = tuple({ITOO(1), ITOO(2)});
  int32_t leaf = raw({0x12345678, ITOO(9)});
  int32_t mid = tuple({PTOO(leaf), NIL});
  (void)lost;
  MMpush(&m, ITOO(5));
  MMpush(&m, PTOO(mid));
  MMpush(&m, PTOO(leaf));
  MMgc(&m);
  // Allocation order is kept: leaf, then mid.
  EXPECT_EQ(m.heapTop, 2 * (2 + MM_HEADER));
  EXPECT_EQ(MMget(&m, 0), PTOO(0));
  EXPECT_EQ(MMget(&m, 1), PTOO(5));
  EXPECT_EQ(MMget(&m, 2), ITOO(5));
  EXPECT_EQ(MMfetch(&m, 5, 0), PTOO(0));
  EXPECT_EQ(MMfetch(&m, 5, 1), NIL);
  EXPECT_EQ(MMfetch(&m, 0, 0), 0x12345678);
  EXPECT_EQ(blocks().size(), 2u);
}

// The record mark lives in the collector word and moves with its block;
// references to a marked block are rewritten like any other.
TEST_F(Collector, KeepsTheRecordMarkThroughTheSlide)
{
  int32_t lost = tuple({ITOO(1), ITOO(2)});
  (void)lost;
  int32_t plain = tuple({ITOO(3)});
  int32_t record = tuple({ITOO(1), PTOO(plain)});
  MMmarkRecord(&m, record);
  MMpush(&m, PTOO(plain));
  MMpush(&m, PTOO(record));
  MMgc(&m);
  MMgc(&m);
  const int32_t moved = OTOP(MMget(&m, 0));
  EXPECT_EQ(moved, 1 + MM_HEADER);
  EXPECT_TRUE(MMisRecord(&m, moved));
  EXPECT_FALSE(MMisRecord(&m, OTOP(MMget(&m, 1))));
  EXPECT_EQ(m.tape[moved + 1], MM_RECORD_MARK);  // nothing else stays in the word
  EXPECT_EQ(MMfetch(&m, moved, 1), MMget(&m, 1));
}

TEST_F(Collector, CyclesLiveOrDieAsAWhole)
{
  int32_t a = tuple({NIL, NIL});
  int32_t b = tuple({PTOO(a), ITOO(1)});
  MMstore(&m, a, 0, PTOO(b));  // a <-> b, unreachable
  int32_t c = tuple({NIL});
  MMstore(&m, c, 0, PTOO(c));  // c -> c, reachable
  int32_t d = tuple({PTOO(c), ITOO(2)});
  int32_t e = tuple({PTOO(d)});
  MMstore(&m, c, 0, PTOO(e));  // c -> e -> d -> c
  MMpush(&m, PTOO(d));
  MMgc(&m);
  ASSERT_EQ(blocks().size(), 3u);
  int32_t nc = 0, nd = 4, ne = 9;
  EXPECT_EQ(MMget(&m, 0), PTOO(nd));
  EXPECT_EQ(MMfetch(&m, nc, 0), PTOO(ne));
  EXPECT_EQ(MMfetch(&m, nd, 0), PTOO(nc));
  EXPECT_EQ(MMfetch(&m, ne, 0), PTOO(nd));
  EXPECT_EQ(m.heapTop, 13);
}

TEST_F(Collector, RawWordsNeverKeepAnythingAlive)
{
  int32_t victim = tuple({ITOO(1)});
  int32_t s = raw({PTOO(victim), PTOO(0), PTOO(1000000), NIL});
  MMpush(&m, PTOO(s));
  MMgc(&m);
  ASSERT_EQ(blocks().size(), 1u);
  EXPECT_EQ(MMget(&m, 0), PTOO(0));
  // The bytes are left as they were.
  EXPECT_EQ(MMfetch(&m, 0, 0), PTOO(victim));
  EXPECT_EQ(MMfetch(&m, 0, 2), PTOO(1000000));
}

TEST_F(Collector, EmptyValueBlockIsKept)
{
  tuple({ITOO(1)});
  int32_t e = MMmalloc(&m, 0, MM_VALUES);
  MMpush(&m, PTOO(e));
  MMgc(&m);
  EXPECT_EQ(m.heapTop, MM_HEADER);
  EXPECT_EQ(m.tape[0], 1);
  EXPECT_EQ(MMget(&m, 0), PTOO(0));
}

TEST_F(Collector, GlobalsAndDeepListsAreRoots)
{
  pushGlobals();
  // A long list in a global: marking must not recurse. Built locked, as the
  // cells are linked through indices held here.
  m.gcLock = 1;
  MMpush(&m, NIL);
  for (int i = 0; i < 20000; i++) {
    tuple({ITOO(99)});  // garbage between the cells
    int32_t cell = tuple({ITOO(i), MMget(&m, 0)});
    MMset(&m, 0, PTOO(cell));
  }
  MMsetglobal(&m, 7, MMpull(&m));
  m.gcLock = 0;
  MMgc(&m);
  int32_t w = MMgetglobal(&m, 7);
  for (int i = 19999; i >= 0; i--) {
    ASSERT_TRUE(ISREF(w));
    ASSERT_EQ(MMfetch(&m, OTOP(w), 0), ITOO(i));
    w = MMfetch(&m, OTOP(w), 1);
  }
  EXPECT_EQ(w, NIL);
  EXPECT_EQ(m.heapTop, 20000 * 5);
}

// Global slot 3 (the object list) keeps its type roots and records alive.
TEST_F(Collector, ObjectListSurvives)
{
  pushGlobals();
  tuple({ITOO(0)});
  int32_t record = tuple({ITOO(1), NIL, ITOO(4)});
  int32_t objCell = tuple({PTOO(record), NIL});
  int32_t root = tuple({ITOO(4), PTOO(objCell)});
  int32_t listCell = tuple({PTOO(root), NIL});
  MMsetglobal(&m, MM_GLOBAL_OBJECTS, PTOO(listCell));
  MMgc(&m);
  ASSERT_EQ(blocks().size(), 4u);
  int32_t l = OTOP(MMgetglobal(&m, MM_GLOBAL_OBJECTS));
  int32_t r = OTOP(MMfetch(&m, l, 0));
  EXPECT_EQ(MMfetch(&m, r, 0), ITOO(4));
  int32_t c = OTOP(MMfetch(&m, r, 1));
  EXPECT_EQ(MMfetch(&m, OTOP(MMfetch(&m, c, 0)), 2), ITOO(4));
}

TEST_F(Collector, HooksRunAroundTheCollection)
{
  static std::vector<std::string> calls;
  static int32_t topSeen;
  calls.clear();
  MMgcClearHook = [] { calls.push_back("clear"); };
  MMgcRebuildHook = [](Mmachine* mm) {
    calls.push_back("rebuild");
    topSeen = mm->heapTop;
  };
  tuple({ITOO(1)});
  MMpush(&m, PTOO(tuple({ITOO(2)})));
  MMgc(&m);
  EXPECT_EQ(calls, (std::vector<std::string>{"clear", "rebuild"}));
  EXPECT_EQ(topSeen, 4);  // the indexes are rebuilt from the moved heap
}

TEST_F(Collector, LockedMachineIsNeverCollected)
{
  tuple({ITOO(1)});
  m.gcLock = 1;
  MMgc(&m);
  EXPECT_EQ(m.heapTop, 4);
}

TEST_F(Collector, LogsItsRun)
{
  LogCapture log;
  KIVO_DEVELOPER = 1;
  tuple({ITOO(1)});
  MMpush(&m, NIL);
  MMgc(&m);
  EXPECT_TRUE(log.contains("\npp : -1\n"));
  EXPECT_TRUE(log.contains("debut GC : 4/10000\n"));
  EXPECT_TRUE(log.contains("GC end : 0\n"));
  EXPECT_TRUE(log.contains("@ "));
  EXPECT_TRUE(log.contains("***********\n"));
}

// References outside the heap are reported and left alone: nothing outside
// the tape is marked, read or written.
TEST_F(Collector, BadReferencesAreSkipped)
{
  struct Case {
    const char* name;
    int32_t bad;
  } cases[] = {{"negative", PTOO(-5)}, {"beyond tape", PTOO(1 << 20)}, {"last tape word", PTOO((1 << 16) - 1)},
               {"free area", PTOO(4000)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MMfreetape(&m);
    ASSERT_EQ(MMinimachine(&m, 1 << 16), 0);
    LogCapture log;
    int32_t keep = tuple({c.bad, ITOO(3)});
    MMpush(&m, c.bad);
    MMpush(&m, PTOO(keep));
    MMgc(&m);
    EXPECT_EQ(MMget(&m, 1), c.bad);
    EXPECT_EQ(MMfetch(&m, OTOP(MMget(&m, 0)), 0), c.bad);
    EXPECT_EQ(m.heapTop, 5);
    EXPECT_EQ(log.count("bad pointer firstSpec1\n"), 1);
    char line[128];
    snprintf(line, sizeof line, "bad pointer firstSpec2 : %d / tape size %d\n", OTOP(c.bad), 1 << 16);
    EXPECT_EQ(log.count(line), 1);
  }
}

TEST_F(Collector, BadReferencesInTheObjectList)
{
  LogCapture log;
  pushGlobals();
  MMsetglobal(&m, MM_GLOBAL_OBJECTS, PTOO(-2));
  MMgc(&m);
  EXPECT_EQ(log.count("bad pointer firstSpec1\n"), 1);
  EXPECT_EQ(log.count("bad pointer first1\n"), 1);
  int32_t cell = tuple({NIL, PTOO(1 << 24)});
  MMsetglobal(&m, MM_GLOBAL_OBJECTS, PTOO(cell));
  MMgc(&m);
  EXPECT_EQ(log.count("bad pointer first2\n"), 1);
  EXPECT_EQ(MMfetch(&m, 0, 1), PTOO(1 << 24));
}

TEST_F(Collector, DeveloperModeDumpsOnABadStackWord)
{
  std::string dir = makeTempDir("gccore");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  KIVO_DEVELOPER = 1;
  MMpush(&m, PTOO(-9));
  MMgc(&m);
  std::string core = readFile(dir + "/core.mgm");
  ASSERT_EQ(chdir(cwd), 0);
  removeTree(dir);
  EXPECT_EQ(core.size(), 56u + 4u * (1u << 16));
}

// ---- randomised graphs ----------------------------------------------------

// A model of every block built, by allocation number, to compare the heap
// against after the collection moved everything.
struct ModelBlock {
  int32_t kind;
  std::vector<int32_t> words;    // the word as written, for non-references
  std::vector<int32_t> targets;  // value blocks: the model block referred to, or -1
};

class RandomGraph : public MachineTest {
 protected:
  RandomGraph() : MachineTest(1 << 20) {}

  void build(uint32_t seed, int count)
  {
    std::mt19937 rng(seed);
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    m.gcLock = 1;  // indices are held here while building
    pushGlobals();
    model.clear();
    index.clear();
    for (int b = 0; b < count; b++) {
      ModelBlock mb;
      mb.kind = below(3) ? MM_VALUES : MM_RAW;
      int size = below(10) == 0 ? 0 : 1 + below(below(8) == 0 ? 60 : 6);
      for (int i = 0; i < size; i++) {
        int32_t w = NIL, target = -1;
        if (mb.kind == MM_RAW) {
          // Raw words that look like references to real blocks.
          w = (b > 0 && below(2)) ? PTOO(index[below(b)]) : static_cast<int32_t>(rng());
        } else {
          int r = below(10);
          if (b > 0 && r < 6) target = below(b);
          else if (r < 7) w = NIL;
          else w = ITOO(static_cast<int32_t>(rng()));
        }
        mb.words.push_back(w);
        mb.targets.push_back(target);
      }
      int32_t p = MMmalloc(&m, size, mb.kind);
      ASSERT_GE(p, 0);
      index.push_back(p);
      model.push_back(mb);
    }
    // Forward edges make cycles, patched in once every block exists.
    for (int b = 0; b < count; b++) {
      ModelBlock& mb = model[b];
      for (size_t i = 0; i < mb.words.size(); i++) {
        if (mb.kind == MM_VALUES && mb.targets[i] < 0 && mb.words[i] == NIL && below(3) == 0)
          mb.targets[i] = below(count);
        int32_t w = mb.targets[i] >= 0 ? PTOO(index[mb.targets[i]]) : mb.words[i];
        MMstore(&m, index[b], static_cast<int32_t>(i), w);
      }
    }
    // Roots: a few globals, the object list in slot 3, and stack words.
    roots.clear();
    for (int g : {0, 4, 9}) roots[g] = below(count);
    for (auto [g, b] : roots) MMsetglobal(&m, g, PTOO(index[b]));
    int32_t list = NIL;
    for (int i = 0; i < 5; i++) {
      int32_t head = below(count);
      int32_t next = list == NIL ? -1 : static_cast<int32_t>(model.size()) - 1;
      int32_t cell = MMmalloc(&m, 2, MM_VALUES);
      MMstore(&m, cell, 0, PTOO(index[head]));
      MMstore(&m, cell, 1, list);
      model.push_back({MM_VALUES, {0, NIL}, {head, next}});
      index.push_back(cell);
      list = PTOO(cell);
    }
    MMsetglobal(&m, MM_GLOBAL_OBJECTS, list);
    objectList = static_cast<int32_t>(model.size()) - 1;
    stackRoots.clear();
    for (int i = 0; i < 30; i++) {
      int b = below(count);
      stackRoots.push_back(b);
      MMpush(&m, PTOO(index[b]));
      MMpush(&m, ITOO(i));  // non-references among the roots
    }
    m.gcLock = 0;
  }

  // The blocks reached from the roots, in the model.
  std::set<int32_t> reachable()
  {
    std::set<int32_t> seen;
    std::vector<int32_t> todo(stackRoots.begin(), stackRoots.end());
    for (auto [g, b] : roots) todo.push_back(b);
    todo.push_back(objectList);
    while (!todo.empty()) {
      int32_t b = todo.back();
      todo.pop_back();
      if (!seen.insert(b).second) continue;
      if (model[b].kind != MM_VALUES) continue;
      for (int32_t t : model[b].targets)
        if (t >= 0) todo.push_back(t);
    }
    return seen;
  }

  // Walks model and heap together from every root; the heap must hold the
  // same graph, one block per model block, in allocation order.
  void expectSameGraph(const std::set<int32_t>& live)
  {
    std::map<int32_t, int32_t> placed;  // model block -> heap index
    std::vector<std::pair<int32_t, int32_t>> todo;
    auto follow = [&](int32_t b, int32_t word) {
      ASSERT_TRUE(ISREF(word));
      todo.push_back({b, OTOP(word)});
    };
    for (size_t i = 0; i < stackRoots.size(); i++) {
      follow(stackRoots[i], MMget(&m, static_cast<int32_t>(2 * (stackRoots.size() - 1 - i) + 1)));
      ASSERT_EQ(MMget(&m, static_cast<int32_t>(2 * (stackRoots.size() - 1 - i))), ITOO(static_cast<int32_t>(i)));
    }
    for (auto [g, b] : roots) follow(b, MMgetglobal(&m, g));
    follow(objectList, MMgetglobal(&m, MM_GLOBAL_OBJECTS));
    while (!todo.empty()) {
      auto [b, p] = todo.back();
      todo.pop_back();
      auto [it, fresh] = placed.insert({b, p});
      ASSERT_EQ(it->second, p) << "block " << b << " reached at two places";
      if (!fresh) continue;
      const ModelBlock& mb = model[b];
      ASSERT_GE(p, 0);
      ASSERT_LT(p, m.heapTop);
      ASSERT_EQ(m.tape[p], static_cast<int32_t>(mb.words.size() << 1) | mb.kind) << "block " << b;
      ASSERT_EQ(m.tape[p + 1], 0);
      for (size_t i = 0; i < mb.words.size(); i++) {
        int32_t w = MMstart(&m, p)[i];
        if (mb.kind == MM_VALUES && mb.targets[i] >= 0) follow(mb.targets[i], w);
        else ASSERT_EQ(w, mb.words[i]);  // integers, nil and raw words are untouched
      }
    }
    // Exactly the live blocks, packed from 0 in allocation order.
    ASSERT_EQ(placed.size(), live.size());
    int32_t expect = 0;
    for (auto [b, p] : placed) {
      ASSERT_TRUE(live.count(b));
      ASSERT_EQ(p, expect) << "block " << b;
      expect += static_cast<int32_t>(model[b].words.size()) + MM_HEADER;
    }
    ASSERT_EQ(m.heapTop, expect);
  }

  std::vector<ModelBlock> model;
  std::vector<int32_t> index;  // heap index of each model block before the collection
  std::map<int, int32_t> roots;
  std::vector<int32_t> stackRoots;
  int32_t objectList = 0;
};

TEST_F(RandomGraph, CollectionKeepsTheReachableGraphExactly)
{
  for (uint32_t seed : {1u, 2u, 3u, 17u, 2024u}) {
    SCOPED_TRACE(seed);
    MMfreetape(&m);
    ASSERT_EQ(MMinimachine(&m, 1 << 20), 0);
    LogCapture log;
    build(seed, 6000);
    std::set<int32_t> live = reachable();
    ASSERT_LT(live.size(), model.size());  // something to free
    int32_t tape = m.tapeSize;
    MMgc(&m);
    EXPECT_EQ(m.tapeSize, tape);
    expectSameGraph(live);
    // A second collection moves nothing (the collector links aside, which
    // mean nothing outside a collection).
    auto heapWords = [&] {
      std::vector<int32_t> words(m.tape, m.tape + m.heapTop);
      for (int32_t p = 0; p < m.heapTop; p += MMsize(&m, p) + MM_HEADER) words[p + 2] = 0;
      return words;
    };
    std::vector<int32_t> before = heapWords();
    MMgc(&m);
    EXPECT_EQ(heapWords(), before);
    EXPECT_FALSE(log.contains("bad pointer"));
  }
}

}  // namespace
