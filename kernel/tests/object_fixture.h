// A machine with its ten global slots and a fresh object registry.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "kernel/object.h"
#include "kernel/tests/machine_fixture.h"

class ObjectTest : public MachineTest {
 protected:
  explicit ObjectTest(int32_t words = 8192) : MachineTest(words) {}
  void SetUp() override
  {
    MachineTest::SetUp();
    pushGlobals();
    OBJinit();
    destroyed().clear();
  }
  void TearDown() override
  {
    OBJinit();  // no record of this machine outlives it in the indexes
    MachineTest::TearDown();
  }

  // A script value of its own: a one-word value block [id], which moves
  // when the heap is compacted.
  int pushValue(int32_t id)
  {
    int32_t p = MMmalloc(&m, 1, MM_VALUES);
    if (p < 0) return -1;
    MMstore(&m, p, 0, ITOO(id));
    return MMpush(&m, PTOO(p));
  }
  // Creates an object whose script value holds id; the script value is
  // left on the stack (a root) on success.
  int create(int type, int64_t handle, int32_t id, int fatherType = 0, int64_t fatherHandle = 0,
             int32_t channel = ITOO(7))
  {
    MMpush(&m, channel);
    if (pushValue(id) < 0) return -1;
    return OBJcreate(&m, type, handle, fatherType, fatherHandle);
  }
  // The id held by a record's script value, or -1.
  int32_t idOf(int32_t rec)
  {
    if (rec < 0) return -1;
    int32_t v = MMfetch(&m, rec, OBJ_VALUE);
    return ISREF(v) ? OTOI(MMfetch(&m, OTOP(v), 0)) : -1;
  }
  int32_t idByHandle(int type, int64_t handle) { return idOf(OBJfindTH(&m, type, handle)); }
  // Garbage between objects, so a collection slides the records down.
  void garbage(int32_t words) { ASSERT_GE(MMmalloc(&m, words, MM_RAW), 0); }

  // The destroy callback records each handle in call order with the
  // machine's gcLock at the time.
  struct Destroyed {
    int64_t handle;
    int32_t gcLock;
    bool operator==(const Destroyed&) const = default;
  };
  static std::vector<Destroyed>& destroyed()
  {
    static std::vector<Destroyed> calls;
    return calls;
  }
  static int recordDestroy(Mmachine* mm, int64_t handle, int32_t)
  {
    destroyed().push_back({handle, mm->gcLock});
    return 0;
  }
  static std::vector<int64_t> destroyedHandles()
  {
    std::vector<int64_t> out;
    for (const Destroyed& d : destroyed()) out.push_back(d.handle);
    return out;
  }
};
