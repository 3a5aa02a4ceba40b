// The machine: one tape of 32-bit words holding the heap (growing up from
// word 0) and the value stack (growing down from the tape end), the value
// words stored in it, and the stack and heap operations everyone uses.
//
// Heap discipline: any allocation or push may collect, and the collector
// moves every block. Keep references on the stack across such calls; a
// block index or an MMstart address held in a local is valid only until the
// next allocation or push.
#pragma once
#include <cstdint>
#include <cstring>

// Field order is part of the machine's dump format (MMcore).
struct Mmachine {
  int32_t* tape;        // tapeSize words
  int32_t tapeSize;     // words in the tape
  int32_t pp;           // stack index of the top word (<= 0; 0: nothing pushed)
  int32_t stackBottom;  // stack index of global slot 0
  int32_t heapTop;      // first free heap word; the heap is words [0, heapTop)
  int32_t margin;       // words kept free between heap and stack
  int32_t reserved;     // not used by the machine operations
  int32_t errorFlag;    // 0, or the code of the last failure
  int32_t* tapeEnd;     // tape + tapeSize; stack indices count back from here
  int32_t gcLock;       // non-zero: never collect, grow the tape instead
};

extern Mmachine mkivo;  // the main machine; `mm` points at it once started
extern Mmachine* mm;   // the main machine, as plug-ins and natives reach it (null before the start)
// Serial number of the next native registered; reset by MMinimachine.
extern int indexHard;

// ---- sizes of the tape -------------------------------------------------

constexpr int32_t MM_MAIN_TAPE = 0x40000;    // words of the main machine at start
constexpr int32_t MM_MARGIN = 16;            // words kept free between heap and stack
constexpr int32_t MM_GROW_STEP = 0x800000;   // growth step and free room wanted after a collection
constexpr int32_t MM_HEADER = 3;             // header words of every block
// A block index p must stay encodable as the reference 2p + 1 in 32 bits,
// so no tape grows beyond 2^30 words whatever `memorymax` says.
constexpr int64_t MM_TAPE_LIMIT = 0x40000000;
// Largest data size a header word can hold ((size << 1) | kind in 32 bits).
constexpr int64_t MM_BLOCK_MAX = 0x3fffffff - MM_HEADER;

// ---- value words ----------------------------------------------------------

constexpr int32_t NIL = -1;

// Integers wrap: the shift is done unsigned so 2n never overflows signed.
inline constexpr int32_t ITOO(int32_t n) { return static_cast<int32_t>(static_cast<uint32_t>(n) << 1); }
inline constexpr int32_t PTOO(int32_t p) { return static_cast<int32_t>((static_cast<uint32_t>(p) << 1) | 1u); }
inline constexpr int32_t OTOI(int32_t w) { return w >> 1; }  // arithmetic shift
inline constexpr int32_t OTOP(int32_t w) { return w >> 1; }
// A word is a reference exactly when it is odd and not nil.
inline constexpr bool ISREF(int32_t w) { return (w & 1) && w != NIL; }

// Floats are their single-precision bits with bit 0 cleared, so no float
// word reads as a reference or as nil.
inline int32_t FTOO(float x)
{
  int32_t w;
  memcpy(&w, &x, sizeof w);
  return w & ~1;
}
inline float OTOF(int32_t w)
{
  float x;
  memcpy(&x, &w, sizeof x);
  return x;
}

// ---- machine life ---------------------------------------------------------

// Allocates a tape of `words` words and resets the record; 0, or -1 with a
// null tape.
int MMinimachine(Mmachine* m, int32_t words);
// Frees the tape (the record is left with a null tape and no words).
void MMfreetape(Mmachine* m);

// ---- stack ----------------------------------------------------------------

// Makes room for `words` more heap words: collects, then grows; 0 or -1.
int MMneedMemory(Mmachine* m, int32_t reported, int64_t words);
// Whether `words` more heap words and the margin fit between heap and stack.
inline bool MMroomFor(const Mmachine* m, int64_t words)
{
  return static_cast<int64_t>(m->tapeSize) + m->pp >= words + m->heapTop + m->margin;
}

// Pushes v, then makes sure the margin is free again; v is on the stack even
// when that fails (-1).
inline int MMpush(Mmachine* m, int32_t v)
{
  m->pp--;
  m->tapeEnd[m->pp] = v;  // the margin always holds this word
  return MMroomFor(m, 0) ? 0 : MMneedMemory(m, 0, 0);
}
inline int MMpushNoGC(Mmachine* m, int32_t v)
{
  m->pp--;
  m->tapeEnd[m->pp] = v;
  return 0;
}
// The top word, popped; 0 and nothing popped when only globals are left.
inline int32_t MMpull(Mmachine* m)
{
  if (m->pp >= m->stackBottom) return 0;
  return m->tapeEnd[m->pp++];
}
int MBdup(Mmachine* m);

inline int32_t MMgetPP(Mmachine* m) { return m->pp; }
inline void MMsetPP(Mmachine* m, int32_t p) { m->pp = p; }
// i words below the top (0 is the top).
inline int32_t MMget(Mmachine* m, int32_t i) { return m->tapeEnd[m->pp + i]; }
inline void MMset(Mmachine* m, int32_t i, int32_t v) { m->tapeEnd[m->pp + i] = v; }
inline int32_t MMgetglobal(Mmachine* m, int32_t i) { return m->tapeEnd[m->stackBottom + i]; }
inline void MMsetglobal(Mmachine* m, int32_t i, int32_t v) { m->tapeEnd[m->stackBottom + i] = v; }
inline int32_t MMgetbase(Mmachine* m, int32_t base, int32_t i) { return m->tapeEnd[base + i]; }
inline void MMsetbase(Mmachine* m, int32_t base, int32_t i, int32_t v) { m->tapeEnd[base + i] = v; }

// Global slots (stack words from stackBottom).
enum {
  MM_GLOBAL_CHANNEL = 0,   // the current channel
  MM_GLOBAL_CHANNELS = 1,  // the list of channels
  MM_GLOBAL_RESOURCES = 2,
  MM_GLOBAL_OBJECTS = 3,   // the object list; the collector treats it specially
  MM_GLOBAL_SERVERS = 4,
  MM_GLOBAL_SYSPACKS = 5,  // the chain of system packages
  MM_GLOBAL_INITENV = 6,   // the initial environment (names table)
  MM_GLOBAL_SOCKETS = 9,   // the channel index by socket
  MM_GLOBAL_COUNT = 10
};

// ---- heap blocks ----------------------------------------------------------
// Block p: word p = (size << 1) | kind, p + 1 the collector word (0 outside a
// collection), p + 2 the collector link, then `size` data words.

enum { MM_RAW = 0, MM_VALUES = 1 };

// Bit 31 of the collector word marks a function record the machine made (a
// compiled function's, a native's, or one made from them by binding an
// argument). Scripts can build a tuple of any shape but never set this bit,
// so a call checks it. The collector keeps the bit: forwarding indices and
// the live mark never reach it, since block indices stay below 2^30.
constexpr int32_t MM_RECORD_MARK = INT32_MIN;
inline void MMmarkRecord(Mmachine* m, int32_t p) { m->tape[p + 1] |= MM_RECORD_MARK; }
inline bool MMisRecord(const Mmachine* m, int32_t p) { return (m->tape[p + 1] & MM_RECORD_MARK) != 0; }

// Test setting: when non-zero every allocation of an unlocked machine runs a
// full collection first, so code that keeps an address across one breaks.
extern int MMcollectAlways;
// MMmalloc when the block does not simply fit: checks the size, collects
// and grows.
int32_t MMmallocRoom(Mmachine* m, int32_t size, int32_t kind);
// Allocates a block of `size` data words; its index, or -1 when memory is
// exhausted (also for a negative or unencodable size). Data not initialised.
inline int32_t MMmalloc(Mmachine* m, int32_t size, int32_t kind)
{
  if (size < 0 || size > MM_BLOCK_MAX || MMcollectAlways || !MMroomFor(m, static_cast<int64_t>(size) + MM_HEADER))
    return MMmallocRoom(m, size, kind);
  const int32_t p = m->heapTop;
  m->tape[p] = static_cast<int32_t>((static_cast<uint32_t>(size) << 1) | (kind & 1));
  m->tape[p + 1] = 0;
  m->heapTop += size + MM_HEADER;
  return p;
}
// MMmalloc of a block the caller has made room for (MMroomFor answered for
// it and every block made since, and MMcollectAlways is off): no test.
inline int32_t MMplace(Mmachine* m, int32_t size, int32_t kind)
{
  const int32_t p = m->heapTop;
  m->tape[p] = static_cast<int32_t>((static_cast<uint32_t>(size) << 1) | (kind & 1));
  m->tape[p + 1] = 0;
  m->heapTop += size + MM_HEADER;
  return p;
}
// Cuts the heap's last block p to `size` data words (at most its own); any
// other block is left as it is.
inline void MMshrinklast(Mmachine* m, int32_t p, int32_t size)
{
  const int32_t had = m->tape[p] >> 1;
  if (p + MM_HEADER + had != m->heapTop || size < 0 || size > had) return;
  m->tape[p] = static_cast<int32_t>((static_cast<uint32_t>(size) << 1) | (m->tape[p] & 1));
  m->heapTop = p + MM_HEADER + size;
}
// As MMmalloc, with every data word set to the integer 0.
int32_t MMmallocCLR(Mmachine* m, int32_t size, int32_t kind);
// Grows the tape so that `words` more heap words fit; 0 or -1 (old tape kept).
int MMnewSizeTape(Mmachine* m, int64_t words);

// MMfetch of a block outside the heap or a word outside the tape: logs a
// bad block, gives nil.
int32_t MMfetchOutside(Mmachine* m, int32_t p, int32_t i);
// Data word i of block p; logs and gives nil for an index outside the heap.
// Inline: the loader's list walks fetch a few words for every name they pass.
inline int32_t MMfetch(Mmachine* m, int32_t p, int32_t i)
{
  const int64_t at = static_cast<int64_t>(p) + MM_HEADER + i;
  if (p >= 0 && p < m->heapTop && at >= 0 && at < m->tapeSize) return m->tape[at];
  return MMfetchOutside(m, p, i);
}
inline void MMstore(Mmachine* m, int32_t p, int32_t i, int32_t v) { m->tape[p + MM_HEADER + i] = v; }
inline int32_t* MMstart(Mmachine* m, int32_t p) { return m->tape + p + MM_HEADER; }
inline int32_t MMsize(Mmachine* m, int32_t p) { return m->tape[p] >> 1; }
inline int32_t MMtype(Mmachine* m, int32_t p) { return m->tape[p] & 1; }

// Script strings: raw block, data word 0 the byte length L, the bytes from
// data word 1 followed by a NUL; ((L + 4) >> 2) + 1 data words.
inline int32_t MMstrwords(int64_t len) { return static_cast<int32_t>(((len + 4) >> 2) + 1); }
inline char* MMstartstr(Mmachine* m, int32_t p) { return reinterpret_cast<char*>(m->tape + p + MM_HEADER + 1); }
inline int32_t MMsizestr(Mmachine* m, int32_t p) { return m->tape[p + MM_HEADER]; }
inline void MMsetsizestr(Mmachine* m, int32_t p, int32_t len) { m->tape[p + MM_HEADER] = len; }

// Pops a count n and the n words below it, pushes a value block holding them
// (deepest first). A nil count leaves the stack alone; 0 or -1.
int MBdeftab(Mmachine* m);

// ---- pointer blocks -------------------------------------------------------
// A raw block of 2 data words holding one native pointer. The data is only
// 4-byte aligned, so the pointer is always copied, never dereferenced in place.

inline void* MMreadPointer(Mmachine* m, int32_t p)
{
  void* ptr;
  memcpy(&ptr, MMstart(m, p), sizeof ptr);
  return ptr;
}
inline void MMwritePointer(Mmachine* m, int32_t p, const void* ptr)
{
  static_assert(sizeof(void*) <= 2 * sizeof(int32_t), "a pointer must fit a pointer block");
  int32_t* d = MMstart(m, p);
  d[0] = d[1] = 0;
  memcpy(d, &ptr, sizeof ptr);
}
// Allocates a pointer block holding ptr; its index, or a negative code.
int32_t MMstorePointer(Mmachine* m, const void* ptr);
// MMstorePointer, then pushes its reference; 0, or negative (nothing pushed
// when the allocation failed).
int MMpushPointer(Mmachine* m, const void* ptr);
// Pops a pointer block's reference and gives its pointer; null for nil
// (logged) or for a word that is not a pointer block.
void* MMpullPointerVoid(Mmachine* m);
template <class T = void>
inline T* MMpullPointer(Mmachine* m)
{
  return static_cast<T*>(MMpullPointerVoid(m));
}

// ---- collector ------------------------------------------------------------

// One full mark-and-compact collection; returns 0.
int MMgc(Mmachine* m);
int MMgcfirstSpec(Mmachine* m);
int MMgcfirst(Mmachine* m);
int MMgcsecond(Mmachine* m);
int MMgcthird(Mmachine* m);
int MMgcfourth(Mmachine* m);
// The object layer's indexes hold block indices: it empties them before a
// collection and rebuilds them after. Null when no object layer is set up.
extern void (*MMgcClearHook)();
extern void (*MMgcRebuildHook)(Mmachine* m);

// ---- dump -----------------------------------------------------------------

// Writes "core.mgm" in the working directory: the record as laid out by a
// 64-bit build (56 bytes, little-endian), then the tape. 0, or -1.
int MMcore(Mmachine* m);
// The same dump into a named file (tests and tools).
int MMcoreTo(Mmachine* m, const char* path);

// The machine layer's state as at process start (object registry and its
// collector hooks, event hooks, the service's queues, record sizes, serial
// numbers, the main machine pointer), then KIVOresetSupport.
void KIVOresetMachine();
