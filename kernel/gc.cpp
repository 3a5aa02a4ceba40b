// Mark-and-compact collector of the machine's heap.
//
// Stop-the-world, on the VM thread, inside an allocation or a push. It uses
// no memory beyond the tape: the marking list is threaded through the link
// word of each header, and the forwarding index of a live block is kept in
// its collector word. Four linear passes: mark the reachable graph, compute
// forwarding indices over the heap (joining each run of dead blocks into
// one), rewrite references over the graph, then slide the live blocks down
// in allocation order.
//
// Roots are the stack words from the top (pp) to the last word of the tape,
// global slots included. A reference word (odd, not nil) is followed only
// when its block lies wholly inside the heap; any other is logged during
// marking and left untouched, so nothing outside the heap is read or written.
#include <cstring>
#include <ctime>

#include "kernel/machine.h"
#include "kernel/varindex.h"
#include "support/config.h"
#include "support/log.h"

void (*MMgcClearHook)() = nullptr;
void (*MMgcRebuildHook)(Mmachine* m) = nullptr;

namespace {

constexpr int32_t LIST_END = -1;

// Block p starts a block that ends inside the heap.
inline bool inHeap(const Mmachine* m, int32_t p)
{
  if (p < 0 || p >= m->heapTop) return false;
  int32_t h = m->tape[p];
  return h >= 0 && static_cast<int64_t>(p) + MM_HEADER + (h >> 1) <= m->heapTop;
}

inline bool marked(const Mmachine* m, int32_t p) { return m->tape[p + 1] & 1; }

// Sets the mark and pushes the block on the marking list.
inline void mark(Mmachine* m, int32_t p, int32_t& head)
{
  m->tape[p + 1] |= 1;
  m->tape[p + 2] = head;
  head = p;
}

// Which failure texts a marking pass uses for bad data words.
enum MarkPass { PART_A, PART_B };

void badData(Mmachine* m, MarkPass pass, int32_t p, bool& dumped)
{
  if (pass == PART_B) {
    MMechostr(2, "bad pointer first2\n");
    return;
  }
  MMechostr(2, "bad pointer firstSpec2 : %i / tape size %i\n", p, m->tapeSize);
  if (KIVO_DEVELOPER && !dumped) {
    MMcore(m);
    dumped = true;
  }
}

// Empties the marking list, scanning each value block taken from it.
void drainMarks(Mmachine* m, int32_t& head, MarkPass pass, bool& dumped)
{
  int32_t* t = m->tape;
  while (head != LIST_END) {
    int32_t p = head;
    head = t[p + 2];
    int32_t h = t[p];
    if (!(h & 1)) continue;  // raw blocks are never followed
    int32_t* d = t + p + MM_HEADER;
    for (int32_t i = 0, n = h >> 1; i < n; i++) {
      int32_t w = d[i];
      if (!ISREF(w)) continue;
      int32_t q = OTOP(w);
      if (!inHeap(m, q)) {
        badData(m, pass, q, dumped);
        continue;
      }
      if (!marked(m, q)) mark(m, q, head);
    }
  }
}

// Stack index of global slot 3 when the globals are set up, else 1 (no
// stack word has that index).
inline int32_t objectSlot(const Mmachine* m)
{
  int32_t s = m->stackBottom + MM_GLOBAL_OBJECTS;
  return s <= -1 ? s : 1;
}

// The next block in a heap walk, or -1 at the end or at a corrupt header.
inline int32_t nextBlock(const Mmachine* m, int32_t p)
{
  int32_t h = m->tape[p];
  if (h < 0) {
    if (h < -4) MMechostr(16, "realsize=%x\n", static_cast<unsigned>((h >> 1) + MM_HEADER));
    return -1;
  }
  int64_t next = static_cast<int64_t>(p) + MM_HEADER + (h >> 1);
  return next <= m->heapTop ? static_cast<int32_t>(next) : -1;
}

// Calls visit(p, words) for each block in heap order, up to the heap's top
// or a corrupt header; answers where the walk stopped. The forwarding pass
// and the sliding pass both walk with it, so each block slides to the index
// it was forwarded to. A block's end is read before visit, which may move
// the block.
template <class Visit>
inline int32_t forEachBlock(const Mmachine* m, Visit visit)
{
  int32_t p = 0;
  while (p < m->heapTop) {
    const int32_t next = nextBlock(m, p);
    if (next < 0) break;
    visit(p, next - p);
    p = next;
  }
  return p;
}

}  // namespace

int MMgcfirstSpec(Mmachine* m)
{
  int32_t head = LIST_END;
  bool dumped = false;
  const int32_t slot3 = objectSlot(m);
  for (int32_t s = m->pp; s <= -1; s++) {
    int32_t w = m->tapeEnd[s];
    if (!ISREF(w)) continue;
    if (s == slot3) {
      // Object list: mark what each cell holds; the cells are left to part B.
      // A list holds at most heapTop / 5 cells, which also bounds a cycle.
      for (int32_t steps = m->heapTop / 5 + 1; ISREF(w) && steps > 0; steps--) {
        int32_t c = OTOP(w);
        if (!inHeap(m, c)) {
          // The first cell is the stack word itself; later ones are data words.
          if (s == slot3 && w == m->tapeEnd[s]) MMechostr(2, "bad pointer firstSpec1\n");
          else badData(m, PART_A, c, dumped);
          break;
        }
        if (MMtype(m, c) != MM_VALUES || MMsize(m, c) < 2) break;
        int32_t v = MMstart(m, c)[0];
        if (ISREF(v)) {
          int32_t q = OTOP(v);
          if (!inHeap(m, q)) badData(m, PART_A, q, dumped);
          else if (!marked(m, q)) mark(m, q, head);
        }
        w = MMstart(m, c)[1];
      }
      continue;
    }
    int32_t p = OTOP(w);
    if (!inHeap(m, p)) {
      MMechostr(2, "bad pointer firstSpec1\n");
      if (KIVO_DEVELOPER && !dumped) {
        MMcore(m);
        dumped = true;
      }
      continue;
    }
    if (!marked(m, p)) mark(m, p, head);
  }
  drainMarks(m, head, PART_A, dumped);
  return 0;
}

int MMgcfirst(Mmachine* m)
{
  const int32_t slot3 = objectSlot(m);
  if (slot3 > -1 || slot3 < m->pp) return 0;
  int32_t w = m->tapeEnd[slot3];
  if (!ISREF(w)) return 0;
  int32_t p = OTOP(w);
  if (!inHeap(m, p)) {
    MMechostr(2, "bad pointer first1\n");
    return 0;
  }
  int32_t head = LIST_END;
  bool dumped = true;  // part B never dumps
  if (!marked(m, p)) mark(m, p, head);
  drainMarks(m, head, PART_B, dumped);
  return 0;
}

// Makes the dead blocks from first up to end one raw block, so that the
// slide steps over them at once instead of reading every header (a cache
// miss each when the blocks are large). Only the first header changes:
// nothing reaches a dead block, and its collector word still says dead.
static void joinDeadRun(int32_t* t, int32_t first, int32_t end)
{
  if (first >= 0) t[first] = ITOO(end - first - MM_HEADER);
}

int MMgcsecond(Mmachine* m)
{
  int32_t* t = m->tape;
  int32_t d = 0;
  int32_t deadRun = -1;  // first block of the run of dead blocks walked through
  const int32_t end = forEachBlock(m, [&](int32_t p, int32_t words) {
    if (!(t[p + 1] & 1)) {
      if (deadRun < 0) deadRun = p;
      return;
    }
    joinDeadRun(t, deadRun, p);
    deadRun = -1;
    t[p + 1] = ITOO(d) | (t[p + 1] & MM_RECORD_MARK);  // clears the live bit
    d += words;
  });
  joinDeadRun(t, deadRun, end);  // up to the top, or to a corrupt header the slide stops at too
  return 0;
}

int MMgcthird(Mmachine* m)
{
  int32_t* t = m->tape;
  int32_t head = LIST_END;
  // Rewrites one reference word in place; bit 0 of the collector word now
  // means "reached in this pass". Bad words were logged while marking.
  auto rewrite = [&](int32_t& w) {
    if (!ISREF(w)) return;
    int32_t q = OTOP(w);
    if (!inHeap(m, q)) return;
    w = (t[q + 1] & ~MM_RECORD_MARK) | 1;
    if (!(t[q + 1] & 1)) mark(m, q, head);
  };
  for (int32_t s = m->pp; s <= -1; s++) rewrite(m->tapeEnd[s]);
  while (head != LIST_END) {
    int32_t p = head;
    head = t[p + 2];
    int32_t h = t[p];
    if (!(h & 1)) continue;
    int32_t* d = t + p + MM_HEADER;
    for (int32_t i = 0, n = h >> 1; i < n; i++) rewrite(d[i]);
  }
  return 0;
}

int MMgcfourth(Mmachine* m)
{
  int32_t* t = m->tape;
  int32_t d = 0;
  forEachBlock(m, [&](int32_t p, int32_t words) {
    if (!(t[p + 1] & 1)) return;
    t[p + 1] &= MM_RECORD_MARK;
    if (d != p) memmove(t + d, t + p, static_cast<size_t>(words) * sizeof(int32_t));
    d += words;
  });
  m->heapTop = d;
  return 0;
}

// Where the slide will put block p, or -1 when it dies; valid between the
// rewriting and the sliding passes, when bit 0 of the collector word marks
// exactly the blocks that slide.
static int32_t forwarded(const Mmachine* m, int32_t p)
{
  const int32_t w = m->tape[p + 1] & ~MM_RECORD_MARK;
  return (w & 1) ? w >> 1 : -1;
}

int MMgc(Mmachine* m)
{
  // Whoever holds the lock holds block indices in locals.
  if (m->gcLock) return 0;
  time_t start = time(nullptr);
  MMechostr(8, "\npp : %d\n", m->pp);
  MMechostr(8, "debut GC : %x/%x\n", static_cast<unsigned>(m->heapTop), static_cast<unsigned>(m->tapeSize));
  if (MMgcClearHook) MMgcClearHook();
  MMgcfirstSpec(m);
  MMgcfirst(m);
  MMgcsecond(m);
  MMgcthird(m);
  MVrelocate(m, forwarded);
  MMgcfourth(m);
  if (MMgcRebuildHook) MMgcRebuildHook(m);
  MMechostr(8, "GC end : %x\n", static_cast<unsigned>(m->heapTop));
  if (KIVO_DEVELOPER) {
    struct tm local;
    char text[64];
    if (start != static_cast<time_t>(-1) && localtime_r(&start, &local) && asctime_r(&local, text))
      MMechostr(8, "@ %s", text);
    MMechostr(8, "***********\n");
  }
  return 0;
}
