// The machine's tape: stack and heap operations, room and growth.
#include "kernel/machine.h"
#include "kernel/tapemap.h"
#include "kernel/varindex.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "support/config.h"
#include "support/log.h"

Mmachine mkivo;
Mmachine* mm = nullptr;
int indexHard = 0;
int MMcollectAlways = 0;

// Bytes of a tape of `words` words, or 0 when they cannot be addressed here
// (a 32-bit size_t).
static size_t tapeBytes(int64_t words)
{
  uint64_t bytes = static_cast<uint64_t>(words) * sizeof(int32_t);
  if (words <= 0 || bytes > SIZE_MAX) return 0;
  return static_cast<size_t>(bytes);
}

// ---- tape filler ----------------------------------------------------------
// A growth step is 32 MiB of fresh pages, and the first write to each page
// is a fault; left alone, the VM thread pays them one by one as the heap
// fills the step. A helper thread faults them in ahead of it instead
// (MADV_POPULATE_WRITE maps a page writable and never changes a byte, so it
// may run while the VM writes the tape). It goes top down, towards the heap
// rather than behind it, in slices, and is stopped and joined before its
// tape is freed or reallocated. Only a tape that grew gets one: an idle
// machine never grows, so it runs no filler and faults in no page it
// does not touch.
namespace {
#if defined(__linux__) && !defined(MADV_POPULATE_WRITE)
constexpr int MADV_POPULATE_WRITE = 23;
#endif
constexpr size_t kFillSlice = 64 * 4096;

struct TapeFiller {
  std::thread worker;
  std::atomic<bool> stop{false};
  ~TapeFiller() { halt(); }
  void halt()
  {
    if (!worker.joinable()) return;
    stop.store(true, std::memory_order_relaxed);
    worker.join();
    stop.store(false, std::memory_order_relaxed);
  }
  void start(void* from, void* to)
  {
#if defined(__linux__)
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t lo = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
    const uintptr_t hi = reinterpret_cast<uintptr_t>(to) & ~(page - 1);
    if (hi <= lo + kFillSlice) return;
    halt();
    try {
      worker = std::thread([this, lo, hi] {
        for (uintptr_t top = hi; top > lo && !stop.load(std::memory_order_relaxed);) {
          const uintptr_t bottom = top - lo > kFillSlice ? top - kFillSlice : lo;
          // A kernel or emulator without it refuses at once: nothing lost.
          if (madvise(reinterpret_cast<void*>(bottom), top - bottom, MADV_POPULATE_WRITE) != 0) return;
          top = bottom;
        }
      });
    } catch (const std::system_error&) {
      // No thread: the VM thread takes the faults itself.
    }
#else
    (void)from;
    (void)to;
#endif
  }
};
TapeFiller tapeFiller;
}  // namespace

int MMinimachine(Mmachine* m, int32_t words)
{
  MVforget(m);  // a new heap: no block index of the old one means anything
  size_t bytes = words <= MM_TAPE_LIMIT ? tapeBytes(words) : 0;
  m->tape = bytes ? MTmap(bytes) : nullptr;
  if (!m->tape) return -1;
  m->tapeSize = words;
  m->pp = 0;
  m->stackBottom = 0;
  m->heapTop = 0;
  m->margin = MM_MARGIN;
  m->errorFlag = 0;
  m->tapeEnd = m->tape + words;
  indexHard = 0;
  return 0;
}

void MMfreetape(Mmachine* m)
{
  MVforget(m);
  tapeFiller.halt();
  MTunmap(m->tape, tapeBytes(m->tapeSize));
  m->tape = m->tapeEnd = nullptr;
  m->tapeSize = 0;
  m->pp = m->stackBottom = m->heapTop = 0;
}

int MBdup(Mmachine* m) { return MMpush(m, MMget(m, 0)); }

static int outOfMemory(Mmachine* m, int64_t reported)
{
  m->errorFlag = -1;
  MMechostr(2, "size of required block : %lld\n", static_cast<long long>(reported));
  return -1;
}

int MMneedMemory(Mmachine* m, int32_t reported, int64_t words)
{
  // All sums in 64 bits: a huge request must fail, never wrap into a small one.
  if (words < 0) return outOfMemory(m, reported);
  if (MMcollectAlways && words > 0 && !m->gcLock) MMgc(m);
  int64_t need = words + m->heapTop + m->margin;
  int64_t room = static_cast<int64_t>(m->tapeSize) + m->pp;
  if (room >= need) return 0;
  if (!m->gcLock) {
    MMgc(m);
    need = words + m->heapTop + m->margin;
    room = static_cast<int64_t>(m->tapeSize) + m->pp;
    // Small tapes grow early rather than collect again and again.
    if (need + (MM_GROW_STEP - 1) < room) return 0;
  }
  if (MMnewSizeTape(m, words) == 0) return 0;
  // At the tape's maximum a collection that freed enough room still serves
  // the request; only growth ahead of need was refused.
  if (room >= need) return 0;
  return outOfMemory(m, reported);
}

int MMnewSizeTape(Mmachine* m, int64_t words)
{
  // Heap, request, margin and the whole stack.
  int64_t need = m->heapTop + words + m->margin - static_cast<int64_t>(m->pp);
  if (m->tapeSize > need + MM_GROW_STEP) return -1;
  // The first tapeSize + k steps (k >= 1) that is at least need + one step.
  int64_t k = (need + MM_GROW_STEP - m->tapeSize + MM_GROW_STEP - 1) / MM_GROW_STEP;
  if (k < 1) k = 1;
  int64_t size = m->tapeSize + k * MM_GROW_STEP;
  int64_t limit = MAX_TAPE_SIZE < MM_TAPE_LIMIT ? MAX_TAPE_SIZE : MM_TAPE_LIMIT;
  size_t bytes = size <= limit ? tapeBytes(size) : 0;
  // The filler may be faulting in the old tape, which the growth may move.
  tapeFiller.halt();
  // The growth moves pages, not words: the heap costs no copy and no new
  // faults; the words past the old end are the new room. On failure the
  // old tape stays.
  int32_t* tape = bytes ? MTgrow(m->tape, tapeBytes(m->tapeSize), bytes) : nullptr;
  if (!tape) {
    MMechostr(8, "\nTry malloc a tape with %lld blocks (maximum number of blocks: %lld): %lldMo\n",
              static_cast<long long>(size), static_cast<long long>(limit),
              static_cast<long long>(size / 262144));
    return -1;
  }
  // Block indices count from the tape start and stack indices from its end,
  // so both stay valid once the stack moves to the new end (a stack longer
  // than the growth overlaps its old place).
  int32_t stackWords = -m->pp;
  memmove(tape + size - stackWords, tape + m->tapeSize - stackWords,
          static_cast<size_t>(stackWords) * sizeof(int32_t));
  m->tape = tape;
  m->tapeSize = static_cast<int32_t>(size);
  m->tapeEnd = tape + size;
  tapeFiller.start(tape + m->heapTop, m->tapeEnd - stackWords);
  return 0;
}

int32_t MMmallocRoom(Mmachine* m, int32_t size, int32_t kind)
{
  // A negative size or one the header cannot hold is out of memory, never a
  // heap top moved backwards or into the stack.
  if (size < 0 || size > MM_BLOCK_MAX) return outOfMemory(m, size);
  if (MMneedMemory(m, size, static_cast<int64_t>(size) + MM_HEADER) < 0) return -1;
  int32_t p = m->heapTop;
  m->tape[p] = static_cast<int32_t>((static_cast<uint32_t>(size) << 1) | (kind & 1));
  m->tape[p + 1] = 0;
  m->heapTop += size + MM_HEADER;
  return p;
}

int32_t MMmallocCLR(Mmachine* m, int32_t size, int32_t kind)
{
  int32_t p = MMmalloc(m, size, kind);
  if (p >= 0 && size > 0) memset(MMstart(m, p), 0, static_cast<size_t>(size) * sizeof(int32_t));
  return p;
}

int32_t MMfetchOutside(Mmachine* m, int32_t p, int32_t i)
{
  if (p < 0 || p >= m->heapTop) {
    MMechostr(2, "bad pointer MMfetch: %i on tape top heap %i\n", p, m->heapTop);
    return NIL;
  }
  int64_t at = static_cast<int64_t>(p) + MM_HEADER + i;
  if (at < 0 || at >= m->tapeSize) return NIL;
  return m->tape[at];
}

int MBdeftab(Mmachine* m)
{
  int32_t count = MMget(m, 0);
  if (count == NIL) return 0;
  int32_t n = OTOI(count);
  // A count the stack cannot hold would read past the tape end.
  if (n < 0 || n > -m->pp - 1) return -1;
  // The values stay on the stack (roots) while the block is allocated.
  int32_t p = MMmalloc(m, n, MM_VALUES);
  if (p < 0) return -1;
  int32_t* d = MMstart(m, p);
  for (int32_t i = 0; i < n; i++) d[i] = MMget(m, n - i);
  m->pp += n;
  MMset(m, 0, PTOO(p));
  return 0;
}

int32_t MMstorePointer(Mmachine* m, const void* ptr)
{
  int32_t p = MMmalloc(m, 2, MM_RAW);
  if (p < 0) {
    MMechostr(2, "MMstorePointer: MMmalloc failed with size %d\n", 2);
    return p;
  }
  MMwritePointer(m, p, ptr);
  return p;
}

int MMpushPointer(Mmachine* m, const void* ptr)
{
  int32_t p = MMstorePointer(m, ptr);
  if (p < 0) return p;
  return MMpush(m, PTOO(p));
}

void* MMpullPointerVoid(Mmachine* m)
{
  int32_t w = MMpull(m);
  if (w == NIL) {
    MMechostr(2, "MMpullPointer: Kivo pointer is NIL\n");
    return nullptr;
  }
  // Only a whole raw block of two words inside the heap is read.
  int32_t p = OTOP(w);
  if (!ISREF(w) || p < 0 || p > m->heapTop - (MM_HEADER + 2) || MMtype(m, p) != MM_RAW || MMsize(m, p) < 2)
    return nullptr;
  return MMreadPointer(m, p);
}

// Little-endian bytes, whatever the host.
static void putLE(unsigned char* out, uint64_t v, int bytes)
{
  for (int i = 0; i < bytes; i++) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

int MMcoreTo(Mmachine* m, const char* path)
{
  FILE* f = fopen(path, "wb");
  if (!f) return -1;
  // The record as a 64-bit build lays it out, so dumps of every build read alike.
  unsigned char head[56] = {};
  putLE(head + 0, reinterpret_cast<uintptr_t>(m->tape), 8);
  putLE(head + 8, static_cast<uint32_t>(m->tapeSize), 4);
  putLE(head + 12, static_cast<uint32_t>(m->pp), 4);
  putLE(head + 16, static_cast<uint32_t>(m->stackBottom), 4);
  putLE(head + 20, static_cast<uint32_t>(m->heapTop), 4);
  putLE(head + 24, static_cast<uint32_t>(m->margin), 4);
  putLE(head + 28, static_cast<uint32_t>(m->reserved), 4);
  putLE(head + 32, static_cast<uint32_t>(m->errorFlag), 4);
  putLE(head + 40, reinterpret_cast<uintptr_t>(m->tapeEnd), 8);
  putLE(head + 48, static_cast<uint32_t>(m->gcLock), 4);
  bool ok = fwrite(head, 1, sizeof head, f) == sizeof head;
  unsigned char buf[4096];
  for (int32_t i = 0; ok && i < m->tapeSize;) {
    int n = 0;
    for (; n < static_cast<int>(sizeof buf) / 4 && i < m->tapeSize; n++, i++)
      putLE(buf + 4 * n, static_cast<uint32_t>(m->tape[i]), 4);
    ok = fwrite(buf, 4, static_cast<size_t>(n), f) == static_cast<size_t>(n);
  }
  if (fclose(f) != 0) ok = false;
  return ok ? 0 : -1;
}

int MMcore(Mmachine* m) { return MMcoreTo(m, "core.mgm"); }
