// A machine of its own for each test. The process-wide settings it reads
// are put back before every test by the test main's reset.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "kernel/machine.h"
#include "support/config.h"

// Takes the page after a tape's end for as long as it lives, so that the
// tape cannot grow in place and moves when it grows, as it does whenever
// the addresses after it are in use.
class PageAfterTheTape {
 public:
  explicit PageAfterTheTape(const Mmachine& m)
      : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))),
        taken_(mmap(m.tapeEnd, page_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0))
  {
  }
  // A kernel that knows no MAP_FIXED_NOREPLACE may have mapped it elsewhere.
  ~PageAfterTheTape()
  {
    if (taken_ != MAP_FAILED) munmap(taken_, page_);
  }
  PageAfterTheTape(const PageAfterTheTape&) = delete;
  PageAfterTheTape& operator=(const PageAfterTheTape&) = delete;

 private:
  size_t page_;
  void* taken_;
};

class MachineTest : public ::testing::Test {
 protected:
  explicit MachineTest(int32_t words = 4096) : words_(words) {}
  void SetUp() override
  {
    memset(&m, 0, sizeof m);
    ASSERT_EQ(MMinimachine(&m, words_), 0);
  }
  void TearDown() override
  {
    MMfreetape(&m);
  }

  // Ten global slots holding nil, as the machine start leaves them.
  void pushGlobals()
  {
    for (int i = 0; i < MM_GLOBAL_COUNT; i++) MMpushNoGC(&m, NIL);
    m.stackBottom = m.pp;
  }

  // A script string copied from text, pushed.
  int32_t pushString(const std::string& text)
  {
    int32_t p = MMmalloc(&m, MMstrwords(static_cast<int64_t>(text.size())), MM_RAW);
    if (p < 0) return p;
    MMsetsizestr(&m, p, static_cast<int32_t>(text.size()));
    memcpy(MMstartstr(&m, p), text.data(), text.size());
    MMstartstr(&m, p)[text.size()] = 0;
    MMpush(&m, PTOO(p));
    return p;
  }
  std::string stringAt(int32_t p) { return std::string(MMstartstr(&m, p), static_cast<size_t>(MMsizestr(&m, p))); }

  // Fills the heap with garbage up to `free` words of room, with no growth
  // allowed: every later request that does not fit fails.
  void exhaust(int32_t free = 0)
  {
    MAX_TAPE_SIZE = m.tapeSize;
    m.gcLock = 1;
    int32_t room = m.tapeSize + m.pp - m.heapTop - m.margin - free;
    if (room >= MM_HEADER) {
      ASSERT_GE(MMmalloc(&m, room - MM_HEADER, MM_RAW), 0);
    }
    m.errorFlag = 0;
  }

  Mmachine m;
  int32_t words_;
};
