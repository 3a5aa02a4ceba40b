// The bytecode interpreter.
//
// One function, one dispatch loop. With GCC the loop is threaded code: every
// handler ends by jumping through a table of label addresses indexed by the
// next byte. Elsewhere (or with KIVO_VM_SWITCH defined) the same handlers
// sit in a plain switch. The VMCASE/NEXT macros keep both forms in one text.
//
// Hot state lives in locals: ip (the next code byte; its offset from code
// is the pc), lfp/lbp (written back to the record by SYNC with the pc), sp
// (the stack index, written back to the machine by SYNC), and the derived
// addresses te/tape/code. Any allocation, any push past the room limit and
// any native may collect or grow the tape, which moves every block (the
// code block too) and may move the tape itself; so SYNC comes before such
// calls and RELOAD after them re-derives the addresses from the frame's
// reference to the code block, and ip from the pc. Stack indices survive
// both.
#include "kernel/vm/interpreter.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kernel/definitions.h"
#include "kernel/errors.h"
#include "kernel/machine.h"
#include "kernel/native.h"
#include "kernel/object.h"
#include "kernel/settings.h"
#include "kernel/vm/opcodes.h"
#include "kernel/vm/progblock.h"
#include "support/config.h"
#include "support/log.h"

#if defined(__GNUC__) && !defined(KIVO_VM_SWITCH)
#define KIVO_VM_THREADED 1
#else
#define KIVO_VM_THREADED 0
#endif

// x86-64 has too few registers for all of the loop's values, and GCC's own
// choice of the one to keep in memory is the frame's base, which every call
// and return loads through: each call then waits for its store to come back.
// The room limit is kept there instead: it changes only with the heap top,
// and it only feeds the push tests, whose branches are foreseen.
#if defined(__x86_64__)
#define KIVO_VM_IN_MEMORY volatile
#else
#define KIVO_VM_IN_MEMORY
#endif

namespace {

constexpr const char* kUnit = "interpreter";
constexpr int32_t kLifePeriod = 1000000;  // instructions between two life tests
constexpr int kLifeLine = 160;            // the line the broken-life report names
constexpr const char* kNotAFunction = "(!) Call of a value that is not a function\n";
constexpr int32_t kFrameWords = 6;        // frame without the developer words
constexpr int32_t kFastAllocMax = 1 << 20;  // words of a block the run makes in place
// An index the loop keeps pointer-sized, so that addressing with it needs no
// widening on 64-bit hosts; its value always fits 32 bits. The pc, the stack
// index and the call's record and counts are such; fp and bp stay 32-bit,
// the faster width for them (they live in memory either way).
using Slot = intptr_t;

int lifeAlwaysOk() { return 0; }

// Without message builders a communication is nil.
int comStandIn(Mmachine* m)
{
  m->pp += 1;
  MMset(m, 0, NIL);
  return 0;
}
int comVStandIn(Mmachine* m)
{
  m->pp += 2;
  MMset(m, 0, NIL);
  return 0;
}

// Every raise logs where it was detected, then throws; the catch at the top
// of the run logs the message and the code's text.
[[noreturn]] __attribute__((noinline, cold)) void raise(int line, int code)
{
  merrlog(line, kUnit, code);
  throw Exception(code);
}

[[noreturn]] __attribute__((noinline, cold, format(printf, 3, 4))) void raisef(int line, int code,
                                                                              const char* format, ...)
{
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  merrlog(line, kUnit, code);
  throw Exception(code, "%s", text);
}

// Word i of the value block `word` refers to, or nil when `word` is not a
// reference to a block inside the heap that holds a word i.
int32_t fieldOf(Mmachine* m, int32_t word, int32_t i)
{
  if (!ISREF(word)) return NIL;
  int32_t p = OTOP(word);
  if (p < 0 || p > m->heapTop - MM_HEADER || MMtype(m, p) != MM_VALUES) return NIL;
  if (i >= MMsize(m, p) || static_cast<int64_t>(p) + MM_HEADER + i >= m->heapTop) return NIL;
  return MMstart(m, p)[i];
}

// Copies the name string `word` refers to (never reading past its block);
// "?" when it is not one.
void nameOf(Mmachine* m, int32_t word, char* out, size_t size)
{
  snprintf(out, size, "?");
  if (!ISREF(word)) return;
  int32_t p = OTOP(word);
  if (p < 0 || p > m->heapTop - MM_HEADER || MMtype(m, p) != MM_RAW) return;
  int64_t bytes = 4 * static_cast<int64_t>(MMsize(m, p));
  if (static_cast<int64_t>(p) + MM_HEADER + MMsize(m, p) > m->heapTop) return;
  const char* s = reinterpret_cast<const char*>(MMstart(m, p));
  size_t n = 0;
  while (static_cast<int64_t>(n) < bytes && n + 1 < size && s[n]) n++;
  memcpy(out, s, n);
  out[n] = 0;
}

struct Names {
  char package[256];
  char function[256];
};

// The package and function names of a function value, from its developer
// words: record word 5 is its declaration, whose word 5 is its package.
void functionNames(Mmachine* m, int32_t f, Names* out)
{
  int32_t var = fieldOf(m, f, PROG_VAR);
  nameOf(m, fieldOf(m, var, VAR_NAME), out->function, sizeof out->function);
  nameOf(m, fieldOf(m, fieldOf(m, var, VAR_PACKAGE), PAK_NAME), out->package, sizeof out->package);
}

// Float to integer, truncated; values beyond the 31 bits of an integer word
// saturate and a NaN gives 0, so no conversion is ever undefined.
int32_t floatToInt(float x)
{
  constexpr float kMax = 1073741823.0f;  // 2^30 - 1 rounds to 2^30 as a float
  if (std::isnan(x)) return 0;
  if (x >= kMax) return 0x3fffffff;
  if (x <= -1073741824.0f) return -0x40000000;
  return static_cast<int32_t>(x);
}

// Whether kJumpIfFalse jumps after comparison `op` of the words a and b: an
// order with a nil operand is nil, which does not jump; equality compares
// the words themselves.
inline bool jumpsAfter(uint8_t op, int32_t a, int32_t b)
{
  // One case a comparison, so the compiler makes a table of it, not a chain.
  const bool ordered = a != NIL && b != NIL;
  switch (op) {
    case kEq: return a != b;
    case kNe: return a == b;
    case kLt: return ordered && !(a < b);
    case kGt: return ordered && !(a > b);
    case kLe: return ordered && !(a <= b);
    default: return ordered && !(a >= b);  // kGe: the marking pass puts nothing else here
  }
}

// a + b or a - b as `op` (kAdd or kSub) says, wrapping; a nil a gives nil.
inline int32_t addOrSub(uint8_t op, int32_t a, int32_t b)
{
  if (a == NIL) return NIL;
  const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  return static_cast<int32_t>(op == kAdd ? ua + ub : ua - ub);
}

#if KIVO_VM_THREADED
struct DispatchTable {
  const void* at[256];
};

// Unassigned bytes go to `skip`; `labels` lists the handlers in opcode order.
DispatchTable buildTable(const void* skip, const void* const* labels)
{
  DispatchTable t;
  for (const void*& entry : t.at) entry = skip;
  int k = 0;
#define KIVO_TABLE_ENTRY(n, name, cls) t.at[n] = labels[k++];
  KIVO_OPCODES(KIVO_TABLE_ENTRY)
#undef KIVO_TABLE_ENTRY
  return t;
}

#endif

}  // namespace

static constexpr MinterpreterSeams kSeamStandIns = {lifeAlwaysOk, lifeAlwaysOk, comStandIn, comVStandIn};
MinterpreterSeams MinterpreterHooks = kSeamStandIns;

// Reflexes enter the interpreter through the object layer's seam.
[[maybe_unused]] static const bool seamFilled = (OBJinterpreterSeam = Minterpreter, true);

Interpreter* Interpreter::current = nullptr;

Interpreter::Interpreter(Mmachine* machine) : m(machine), pc(0), fp(0), bp(0) {}

int Interpreter::nesting = 0;

int Interpreter::exec(int op)
{
  // Each nested run holds a few native frames; a script that reenters
  // itself through a native (a command text that calls its caller, a
  // reflex that fires its own event) would otherwise end the native stack.
  if (nesting >= KIVO_RUN_NESTING_MAX) {
    MMechostr(2, "runs nested more than %d deep\n", KIVO_RUN_NESTING_MAX);
    m->errorFlag = MERRMEM;
    return MERRMEM;
  }
  struct Restore {
    Interpreter* saved;
    ~Restore()
    {
      Interpreter::current = saved;
      nesting--;
    }
  } restore{current};
  nesting++;
  current = this;
  return _exec(op);
}

// ---- the run ----------------------------------------------------------

#define S(i) te[sp + (i)]
// The interpreter whose run this is (see loop) and its machine, read
// through `current` in the loop so that neither holds a register there:
// the hot paths never use them, and a load where one is used costs less
// than the stack pointer or frame living in memory.
#define RUNNING Interpreter::current
#define M (RUNNING->m)
#define U32(x) static_cast<uint32_t>(x)
#define I32(x) static_cast<int32_t>(x)
// The block a reference word names, as an address, and the integer a word
// holds, as a stack distance. The word is widened first and kept wide: GCC
// would otherwise add the header's offset (or the index) in 32 bits and
// widen the sum, two more instructions on the way of every call, return,
// global and field.
#if defined(__GNUC__)
inline Slot widened(int32_t w)
{
  Slot x = w;
  asm("" : "+r"(x));
  return x;
}
#else
inline Slot widened(int32_t w) { return w; }
#endif
#define BLOCK(w) (tape + (widened(w) >> 1))
#define WIDEOTOI(w) (widened(w) >> 1)
#define CODEAT(b) reinterpret_cast<const uint8_t*>(BLOCK(te[widened(b) + 4]) + MM_HEADER)

#define SYNC() (RUNNING->pc = I32(ip - code), RUNNING->fp = I32(lfp), RUNNING->bp = I32(lbp), M->pp = I32(sp))
#define RELOAD()                                                  \
  do {                                                            \
    te = M->tapeEnd;                                              \
    tape = M->tape;                                               \
    spLimit = M->heapTop + M->margin - M->tapeSize;               \
    if (lbp) {                                                    \
      code = CODEAT(lbp);                                         \
      ip = code + RUNNING->pc;                                    \
    }                                                             \
  } while (0)
#define RAISE(c)             \
  do {                       \
    SYNC();                  \
    raise(__LINE__, (c));    \
  } while (0)
#define RAISEF(c, ...)                    \
  do {                                    \
    SYNC();                               \
    raisef(__LINE__, (c), __VA_ARGS__);   \
  } while (0)
// Makes room for k more stack words; may collect.
#define ROOM(k)                                              \
  do {                                                       \
    if (sp - (k) < spLimit) {                                \
      SYNC();                                                \
      if (MMneedMemory(M, 0, (k)) < 0) RAISE(MERRMEM);       \
      RELOAD();                                              \
    }                                                        \
  } while (0)
// Pushes, then restores the margin: the margin always holds the one word.
#define PUSH(v)                                              \
  do {                                                       \
    const int32_t pushed_ = (v);                             \
    te[--sp] = pushed_;                                      \
    if (sp < spLimit) {                                      \
      SYNC();                                                \
      if (MMneedMemory(M, 0, 0) < 0) RAISE(MERRMEM);         \
      RELOAD();                                              \
    }                                                        \
  } while (0)
// A push the handler ends with (only a fusion or NEXT after it): when it
// reaches the room limit the run goes to the one shared block that makes
// room and dispatches, so handlers hold no call on their way and their
// values stay in registers.
#define PUSHTAIL(v)                                          \
  do {                                                       \
    const int32_t pushed_ = (v);                             \
    te[--sp] = pushed_;                                      \
    if (sp < spLimit) goto growThenNext;                     \
  } while (0)
// Allocates into `var`; the block's words are not set. While the room
// between heap and stack holds the block (and no test setting asks for a
// collection at every allocation) it is made in place as MMmalloc makes
// it, and the room limit of the pushes follows the heap top.
#define ALLOC(var, size, kind)                                                        \
  do {                                                                                \
    const int32_t size_ = (size);                                                     \
    if (U32(size_) <= U32(kFastAllocMax) && !MMcollectAlways &&                       \
        sp - (size_ + MM_HEADER) >= spLimit) {                                        \
      var = M->heapTop;                                                               \
      tape[var] = I32((U32(size_) << 1) | U32((kind) & 1));                          \
      tape[var + 1] = 0;                                                              \
      M->heapTop += size_ + MM_HEADER;                                                \
      spLimit = spLimit + size_ + MM_HEADER; /* it may be volatile */                 \
    } else {                                                                          \
      SYNC();                                                                         \
      var = MMmalloc(M, size_, (kind));                                               \
      if (var < 0) RAISE(MERRMEM);                                                    \
      RELOAD();                                                                       \
    }                                                                                 \
  } while (0)
#define BOUNDS(index, size) \
  RAISEF(MERRSYN, "(!) Array index (%d) is out of bounds. (Array size is %d.)\n", (index), (size))

#if KIVO_VM_THREADED
#define VMCASE(name) L_##name:
#define NEXT                                 \
  do {                                       \
    if (--budget < 0) goto lifeTest;         \
    goto* jumps.at[*ip++];                   \
  } while (0)
#define TAKENNEXT goto* jumps.at[*ip++]
#else
#define VMCASE(name) case name:
#define NEXT goto dispatch
#define TAKENNEXT goto dispatchNow
#endif

// A superinstruction counts the n instructions that follow its first (the
// next dispatch among them) in one subtraction when the count stays at zero
// or above, so the life test does not fall due among them; TAKENNEXT then
// dispatches without counting. Otherwise the count is left as it was and
// the handler leaves the sequence to its own steps, which meet the test
// where it falls.
#define TAKE(n) (__builtin_expect((budget -= (n)) >= 0, 1) || ((budget += (n)), false))
#define PUSHTAILTAKEN(v)                                     \
  do {                                                       \
    const int32_t pushed_ = (v);                             \
    te[--sp] = pushed_;                                      \
    if (sp < spLimit) goto growThenTakenNext;                \
    TAKENNEXT;                                               \
  } while (0)

// Nil-safe binary and unary operations on the two or one top words.
#define BINARY(name, expr)                                   \
  VMCASE(name)                                               \
  {                                                          \
    const int32_t b = S(0), a = S(1);                        \
    sp++;                                                    \
    S(0) = (a == NIL || b == NIL) ? NIL : (expr);            \
    NEXT;                                                    \
  }
#define UNARY(name, expr)                                    \
  VMCASE(name)                                               \
  {                                                          \
    const int32_t a = S(0);                                  \
    if (a != NIL) S(0) = (expr);                             \
    NEXT;                                                    \
  }
// Superinstructions, taken at run time from the code as the generator
// emits it: when the next opcode is the one that usually follows, its work
// is done here without a dispatch of its own. It still counts as one
// instruction, and is left to its own dispatch when the life test falls
// due right after this one, so the test keeps its rhythm.
#define FUSABLE(next) (*ip == (next) && budget > 0)
// A truth on top, then kJumpIfFalse: the truth is consumed by the jump.
#define FUSEDJUMP()                                          \
  do {                                                       \
    if (*ip == kJumpIfFalse && TAKE(2)) {                    \
      ip = S(0) == 0 ? code + opReadI32(ip + 1) : ip + 5;    \
      sp++;                                                  \
      TAKENNEXT;                                             \
    }                                                        \
  } while (0)
// Nil-safe integer comparisons (a nil operand gives nil), fused with a
// following kJumpIfFalse.
#define COMPARE(name, expr)                                  \
  VMCASE(name)                                               \
  {                                                          \
    const int32_t b = S(0), a = S(1);                        \
    sp++;                                                    \
    S(0) = (a == NIL || b == NIL) ? NIL : TRUTH(expr);       \
    FUSEDJUMP();                                             \
    NEXT;                                                    \
  }
// Nil-safe division: a nil operand gives nil, a zero divisor raises.
#define DIVIDE(name, zero, expr)                             \
  VMCASE(name)                                               \
  {                                                          \
    const int32_t b = S(0), a = S(1);                        \
    sp++;                                                    \
    if (a == NIL || b == NIL) {                              \
      S(0) = NIL;                                            \
      NEXT;                                                  \
    }                                                        \
    if (zero) RAISE(MERRDIV);                                \
    S(0) = (expr);                                           \
    NEXT;                                                    \
  }
// Calls out to code that may collect or move the tape; the stack index goes
// out and comes back through M->pp. A nonzero answer raises.
#define CALLOUT(call)                                        \
  do {                                                       \
    SYNC();                                                  \
    const int rc_ = (call);                                  \
    sp = M->pp;                                              \
    RELOAD();                                                \
    if (rc_ != 0) RAISE(rc_);                                \
  } while (0)
// Float operands are words read as floats; results have bit 0 cleared.
#define FA OTOF(a)
#define FB OTOF(b)
#define TRUTH(c) ((c) ? ITOO(1) : ITOO(0))

#define GLOBAL(k) BLOCK(BLOCK(te[lbp + 3])[MM_HEADER + (k)])[MM_HEADER + VAR_VALUE]

// The sequences that start with a local are superinstructions the code
// generator marks (below); kGetLocalK itself only pushes.
#define GETLOCAL(k)                                          \
  VMCASE(kGetLocal##k)                                       \
  getLocal##k: __attribute__((unused));                      \
  {                                                          \
    PUSHTAIL(te[lfp - k]);                                   \
    NEXT;                                                    \
  }
// Superinstructions the code generator marked: the first byte names the
// whole sequence, known to follow, so nothing of it is tested at run time.
// When the life test falls due inside it, the run goes the way of the plain
// kGetLocalK, which reads the sequence's own bytes one step at a time.
#define LOCALSUPER_VALUE(k, name, expr)                      \
  VMCASE(kLocal##k##name)                                    \
  {                                                          \
    if (!TAKE(3)) goto getLocal##k;                          \
    const int32_t a = te[lfp - k], b = ITOO(*ip - kPushInt0); \
    ip += 2;                                                 \
    PUSHTAILTAKEN(expr);                                     \
  }
#define LOCALSUPER_JUMP(k, name, expr)                       \
  VMCASE(kLocal##k##name##Jump)                              \
  {                                                          \
    if (!TAKE(4)) goto getLocal##k;                          \
    const int32_t a = te[lfp - k], b = ITOO(*ip - kPushInt0); \
    ip = (expr) == 0 ? code + opReadI32(ip + 3) : ip + 7;    \
    TAKENNEXT;                                               \
  }
// A local against nil, or against another local, then the jump.
#define NILSUPER_JUMP(k, name, isNil)                        \
  VMCASE(kLocal##k##name##NilJump)                           \
  {                                                          \
    if (!TAKE(4)) goto getLocal##k;                          \
    const int32_t a = te[lfp - k];                           \
    ip = (a == NIL) == (isNil) ? ip + 7 : code + opReadI32(ip + 3); \
    TAKENNEXT;                                               \
  }
#define LOCALPAIR_JUMP(k, name, expr)                        \
  VMCASE(kLocal##k##name##LocalJump)                         \
  {                                                          \
    if (!TAKE(4)) goto getLocal##k;                          \
    const int32_t a = te[lfp - k], b = te[lfp - (*ip - kGetLocal0)]; \
    ip = (expr) == 0 ? code + opReadI32(ip + 3) : ip + 7;    \
    TAKENNEXT;                                               \
  }
// Locals 4 to 7 (and the four-byte integer for every local): one
// superinstruction a local, the operation read from its byte.
#define LOCALSUPER_OP(k)                                     \
  VMCASE(kLocal##k##ConstOp)                                 \
  {                                                          \
    if (!TAKE(3)) goto getLocal##k;                          \
    const int32_t a = te[lfp - k], b = ITOO(*ip - kPushInt0); \
    const int32_t r = addOrSub(ip[1], a, b);                 \
    ip += 2;                                                 \
    PUSHTAILTAKEN(r);                                        \
  }
#define LOCALSUPER_ANYJUMP(k, name, second, cmpAt, next)     \
  VMCASE(kLocal##k##name##Jump)                              \
  {                                                          \
    if (!TAKE(4)) goto getLocal##k;                          \
    const int32_t a = te[lfp - k], b = (second);             \
    ip = jumpsAfter(ip[cmpAt], a, b) ? code + opReadI32(ip + (cmpAt) + 2) : ip + (next); \
    TAKENNEXT;                                               \
  }
#define LOCALSUPERS_WIDE(k)                                          \
  LOCALSUPER_OP(k)                                                   \
  LOCALSUPER_ANYJUMP(k, Const, ITOO(*ip - kPushInt0), 1, 7)          \
  LOCALSUPER_ANYJUMP(k, Local, te[lfp - (*ip - kGetLocal0)], 1, 7)
#define LOCALSUPER_INTJUMP(k) LOCALSUPER_ANYJUMP(k, Int, ITOO(opReadI32(ip + 1)), 5, 11)
#define NILABLE(expr) (a == NIL || b == NIL ? NIL : TRUTH(expr))
#define LOCALSUPERS(k)                                               \
  NILSUPER_JUMP(k, Eq, true)                                         \
  NILSUPER_JUMP(k, Ne, false)                                        \
  LOCALPAIR_JUMP(k, Lt, NILABLE(a < b))                              \
  LOCALPAIR_JUMP(k, Gt, NILABLE(a > b))                              \
  LOCALPAIR_JUMP(k, Le, NILABLE(a <= b))                             \
  LOCALPAIR_JUMP(k, Ge, NILABLE(a >= b))                             \
  LOCALPAIR_JUMP(k, Eq, TRUTH(a == b))                               \
  LOCALPAIR_JUMP(k, Ne, TRUTH(a != b))                               \
  LOCALSUPER_VALUE(k, Add, a == NIL ? NIL : I32(U32(a) + U32(b)))    \
  LOCALSUPER_VALUE(k, Sub, a == NIL ? NIL : I32(U32(a) - U32(b)))    \
  LOCALSUPER_JUMP(k, Lt, a == NIL ? NIL : TRUTH(a < b))              \
  LOCALSUPER_JUMP(k, Gt, a == NIL ? NIL : TRUTH(a > b))              \
  LOCALSUPER_JUMP(k, Le, a == NIL ? NIL : TRUTH(a <= b))             \
  LOCALSUPER_JUMP(k, Ge, a == NIL ? NIL : TRUTH(a >= b))             \
  LOCALSUPER_JUMP(k, Eq, TRUTH(a == b))                              \
  LOCALSUPER_JUMP(k, Ne, TRUTH(a != b))
// The result takes the deepest argument's place (f's without one) and the
// caller's registers come back from the frame; `next` dispatches: NEXT, or
// TAKENNEXT for a superinstruction that took its count.
#define RETURNTHEN(value, next)                              \
  do {                                                       \
    te[lfp] = (value);                                       \
    const Slot returnPc = WIDEOTOI(te[lbp]);                 \
    const Slot callerBp = WIDEOTOI(te[lbp + 1]);             \
    const int32_t callerFp = OTOI(te[lbp + 2]);              \
    const int32_t ownCode = te[lbp + 4];                     \
    sp = lfp;                                                \
    lfp = callerFp;                                          \
    lbp = I32(callerBp);                                     \
    if (lfp == 0) {                                          \
      ip = code + returnPc; /* the pc the run leaves is the outer one */ \
      goto finished;                                         \
    }                                                        \
    /* Into the same code (a recursion's) the code address stays: the   \
       next instruction's address then waits on no load of the caller's \
       frame, only on the test, which is foreseen. */                   \
    const int32_t callerCode = te[callerBp + 4];             \
    if (callerCode != ownCode) code = reinterpret_cast<const uint8_t*>(BLOCK(callerCode) + MM_HEADER); \
    ip = code + returnPc;                                    \
    next;                                                    \
  } while (0)
// kGetLocalK, kReturn: the local is the result. Developer mode checks the
// stack at the return, so it runs the two alone, as it does when the life
// test falls due between them.
#define RETURNLOCAL(k)                                       \
  VMCASE(kReturnLocal##k)                                    \
  {                                                          \
    if (dev || !TAKE(2)) goto getLocal##k;                   \
    RETURNTHEN(te[lfp - k], TAKENNEXT);                      \
  }
// kGetLocalK, kGetGlobalJ, kCall: the function called on the local. The
// argument and the global's word may take two words of the margin: every
// way on from `call` makes room before it pushes (the frame's and a bound
// call's own tests, every push of a native), and each of those measures the
// room from the stack's top, wherever it lies.
#define LOCALCALL(k)                                         \
  VMCASE(kLocal##k##CallGlobal)                              \
  {                                                          \
    if (!TAKE(2)) goto getLocal##k;                          \
    te[sp - 1] = te[lfp - k];                                \
    sp -= 2;                                                 \
    f = GLOBAL(Slot{*ip} - kGetGlobal0);                     \
    ip += 2;                                                 \
    CALLFROMCODE();                                          \
  }
// kGetLocal0, kPushIntC, kAdd or kSub, kGetGlobalJ, kCall: the global
// called on the sum or difference, as LOCALCALL calls it on the local.
#define LOCALOPCALL(name, expr)                              \
  VMCASE(kLocal0##name##CallGlobal)                          \
  {                                                          \
    if (!TAKE(4)) goto getLocal0;                            \
    const int32_t a = te[lfp], b = ITOO(*ip - kPushInt0);   \
    te[sp - 1] = a == NIL ? NIL : I32(expr);                 \
    sp -= 2;                                                 \
    f = GLOBAL(Slot{ip[2]} - kGetGlobal0);                   \
    ip += 4;                                                 \
    CALLFROMCODE();                                          \
  }
// A constant returned: kPushNil or kPushIntC, then kReturn.
#define RETURNCONSTANT(name, value)                          \
  VMCASE(kReturn##name)                                      \
  {                                                          \
    if (dev || !TAKE(2)) {                                   \
      PUSHTAIL(value);                                       \
      NEXT;                                                  \
    }                                                        \
    RETURNTHEN(value, TAKENNEXT);                            \
  }
#define SETLOCAL(k) VMCASE(kSetLocal##k) { te[lfp - k] = S(0); NEXT; }
// kSetLocalK then its kDrop, which runs alone when the life test falls due
// between them.
#define SETLOCALDROP(k)                                      \
  VMCASE(kSetLocal##k##Drop)                                 \
  {                                                          \
    te[lfp - k] = S(0);                                      \
    if (TAKE(2)) {                                           \
      sp++;                                                  \
      ip++;                                                  \
      TAKENNEXT;                                             \
    }                                                        \
    NEXT;                                                    \
  }
// A global then kCall: the function is called without a dispatch between,
// given in its register. Its word may take the margin: every way on from
// `call` pops it or makes room before it pushes.
#define GETGLOBAL(k)                                         \
  VMCASE(kGetGlobal##k)                                      \
  {                                                          \
    const int32_t global_ = GLOBAL(k);                       \
    if (*ip == kCall && TAKE(1)) {                           \
      f = global_;  /* the call makes its own room */        \
      sp--;                                                  \
      ip++;                                                  \
      CALLFROMCODE();                                        \
    }                                                        \
    PUSHTAIL(global_);                                       \
    NEXT;                                                    \
  }
#define SETGLOBAL(k) VMCASE(kSetGlobal##k) { GLOBAL(k) = S(0); NEXT; }
// The frame of a call of f (n arguments, `locals` locals) with the code
// and link words given. The locals (and the developer words) start
// at f's place; the frame's top word, f, lies below them (in f's place
// without any), and the frame is written from there toward the heap.
#define FRAME(codeWord, link)                                            \
  do {                                                                   \
    const Slot newFp = sp + n; /* the deepest argument (f's place without one) */ \
    const Slot top = sp - locals - (dev ? 2 : 0);                        \
    /* tested apart, GCC sets nothing up for a call without locals */  \
    if (top < sp) for (Slot i = sp; i > top; i--) te[i] = NIL;           \
    te[top] = f;                                                         \
    te[top - 1] = (codeWord);                                            \
    te[top - 2] = (link);                                                \
    te[top - 3] = ITOO(lfp);                                             \
    te[top - 4] = ITOO(lbp);                                             \
    te[top - 5] = ITOO(I32(ip - code));                                  \
    sp = top - (kFrameWords - 1);                                        \
    lfp = I32(newFp);                                                    \
    lbp = I32(sp);                                                       \
  } while (0)
// A call of the running frame's own function: n and locals read from the
// record of the frame's function word `self`, before f is known to be it,
// so that those loads wait on the frame alone and not on the loads that
// found f (a global's link table, then its variable): both chains run at
// once. Another f, or a record with bound arguments, goes the plain way at
// `plain`, which reads them again.
#define RUNNINGCOUNTS(self, plain)                                       \
  do {                                                                   \
    const int32_t self_ = (self);                                        \
    rec = widened(self_) >> 1;                                           \
    const int32_t* r_ = tape + rec + MM_HEADER;                          \
    const int32_t bound_ = r_[PROG_BOUND];                               \
    n = WIDEOTOI(r_[PROG_ARGC]);                                         \
    locals = WIDEOTOI(r_[PROG_LOCALS]);                                  \
    if (f != self_ || bound_ != NIL) goto plain;                         \
  } while (0)
// A call of f made by the running function's code, lbp its frame: a call
// of that function itself needs none of the checks its frame passed, and
// its code is the running code. Any other f, and a record with bound
// arguments (a frame holds the record it was called through), go the plain
// way. Written out in each calling handler: behind one shared label GCC
// gives the calls' registers worse places.
#define CALLFROMCODE()                                                   \
  do {                                                                   \
    const int32_t* running_ = te + lbp; /* one address for its words */ \
    RUNNINGCOUNTS(running_[5], callGiven);                               \
    if (sp - locals < spLimit + frameWords) goto callRoom;               \
    const int32_t codeWord_ = running_[4], link_ = running_[3];          \
    FRAME(codeWord_, link_);                                             \
    ip = code;                                                           \
    NEXT;                                                                \
  } while (0)
// A tail call's n arguments (f's word above them) replace the running
// call's, deepest first, toward the top: a target is never an argument not
// yet copied, since every target lies at or below its source. The locals
// follow, nil; sp is then the last local's.
#define TAILARGUMENTS()                                                  \
  do {                                                                   \
    sp++;                                                                \
    for (int32_t j = 0; j < n; j++) te[lfp - j] = te[sp + n - 1 - j];    \
    sp = lfp + 1 - n;                                                    \
    for (int32_t i = 0; i < locals; i++) te[--sp] = NIL;                 \
  } while (0)
// The callee of a call: f, checked to be a function record; n its
// argument count. A function with bound arguments goes to callBound, which
// comes back to the plain or the tail call's way as `isTail` says.
#define CALLEE(isTail)                                                   \
  do {                                                                   \
    /* A reference is odd and, the tape being under 2^30 words,          \
       positive: an even word (an integer) and a negative one (nil) are  \
       set aside. Only a record the machine made is run: a tuple of the  \
       same shape (a value of a free type) would name any code or native \
       address. */                                                       \
    if (__builtin_expect(!(f & 1), 0)) goto notAFunction;               \
    rec = widened(f) >> 1;                                               \
    if (__builtin_expect(rec < 0, 0)) goto notAFunction;                 \
    const int32_t* b_ = tape + rec; /* one index for the mark and fields */ \
    if (__builtin_expect(b_[1] >= 0, 0)) goto notAFunction;              \
    n = WIDEOTOI(b_[MM_HEADER + PROG_ARGC]);                             \
    if (b_[MM_HEADER + PROG_BOUND] != NIL) {                             \
      tail = (isTail);                                                   \
      goto callBound;                                                    \
    }                                                                    \
  } while (0)
#define GETFIELD(k) VMCASE(kGetField##k) { kField = k; goto getField; }
#define SETFIELD(k) VMCASE(kSetField##k) { kField = k; goto setField; }

int Interpreter::_exec(int op)
{
  // The handler sits outside the loop's function, so no value of the loop
  // has to live where an exception lands: the loop keeps them in registers.
  try {
    return loop(op);
  } catch (const Exception& e) {
    if (e.length() > 0) MMechostr(2, "%s", e.what());
    Mprinterror(e.code());
    if (KIVO_DEVELOPER) printCallStack();
    m->errorFlag = e.code();
    return e.code();
  }
}

int Interpreter::loop(int op)
{
  // The loop reaches this interpreter's pc, fp and bp through `current`
  // (RUNNING), so that `this` holds no register in it; a nested run puts
  // `current` back before it returns.
  struct Keep {
    Interpreter* saved;
    ~Keep() { Interpreter::current = saved; }
  } keep{current};
  current = this;
  return KIVO_DEVELOPER ? loopIn<true>(op) : loopIn<false>(op);
}

template <bool Dev>
int Interpreter::loopIn(int op)
{
  constexpr bool dev = Dev;
  constexpr int32_t frameWords = dev ? kFrameWords + 2 : kFrameWords;
  int32_t lfp = 0, lbp = 0;
  Slot sp = M->pp;
  int32_t* te = nullptr;
  int32_t* tape = nullptr;
  // The running block's code and the next byte to run in it.
  const uint8_t* code = nullptr;
  const uint8_t* ip = nullptr;
  KIVO_VM_IN_MEMORY Slot spLimit = 0;
  // One less than the instructions that run before the life test: it falls
  // due when the count goes below zero, which one sign test tells.
  int32_t budget = kLifePeriod - 1;
  // Registers of the call being made and of the field opcodes.
  bool tail = false;
  int32_t f = NIL, kField = 0;
  Slot rec = 0, n = 0, locals = 0;
  Names names;
  pc = fp = bp = 0;

#if KIVO_VM_THREADED
  static const void* const labels[] = {
#define KIVO_LABEL_ENTRY(n, name, cls) &&L_##name,
      KIVO_OPCODES(KIVO_LABEL_ENTRY)
#undef KIVO_LABEL_ENTRY
  };
  static const DispatchTable table = buildTable(&&L_skip, labels);
  // The loop dispatches through a copy on its own stack: its address is
  // then the stack pointer's, and the register that would hold the
  // table's (position-independent) address goes to the loop's values.
  DispatchTable jumps = table;
#endif

  {
    RELOAD();
    if (op == kCallTuple) goto callTuple;
    goto call;

#if !KIVO_VM_THREADED
  dispatch:
    if (--budget < 0) goto lifeTest;
  dispatchNow:
    switch (*ip++) {
#endif

    VMCASE(kDrop) { sp++; NEXT; }
    VMCASE(kDropGetLocal)
    {
      // kDrop, kGetLocalK: the local takes the top's place. When the life
      // test falls due between them the drop runs alone.
      if (!TAKE(2)) {
        sp++;
        NEXT;
      }
      S(0) = te[lfp - (*ip - kGetLocal0)];
      ip++;
      TAKENNEXT;
    }
    VMCASE(kDup) { PUSHTAIL(S(0)); NEXT; }
    VMCASE(kStepLocal)
    {
      // kGetLocalK, kPushIntC, kAdd or kSub, kSetLocalK: local K (named by
      // the set's byte) takes its sum, which is left on top as the set
      // leaves it. When the life test falls due inside, kGetLocalK runs alone.
      const int32_t k = ip[2] - kSetLocal0, a = te[lfp - k];
      if (!TAKE(4)) {
        PUSHTAIL(a);
        NEXT;
      }
      const int32_t r = addOrSub(ip[1], a, ITOO(ip[0] - kPushInt0));
      te[lfp - k] = r;
      ip += 3;
      // A loop's counter stepped last, then the jump back to its test: the
      // jump (counted above) is taken here, and the instruction it lands
      // on is counted with it unless the life test falls due there.
      if (*ip == kJump && TAKE(1)) ip = code + opReadI32(ip + 1);
      PUSHTAILTAKEN(r);
    }
    VMCASE(kDupFieldLocal)
    {
      // kDup, kGetFieldJ, kSetLocalK, kDrop: word J of the top goes to local
      // K, the stack as it was. A nil, a word past the tuple or the life
      // test falling due inside leave the sequence to its own steps.
      const int32_t t = S(0);
      if (__builtin_expect(t != NIL, 1)) {
        const int32_t* b = BLOCK(t);
        const int32_t size = b[0] >> 1, j = ip[0] - kGetField0;
        if (__builtin_expect(j < size, 1) && TAKE(4)) {
          te[lfp - (ip[1] - kSetLocal0)] = b[MM_HEADER + j];
          ip += 3;
          // A pair taken apart: the second field's sequence, then the drop of
          // the tuple, go on here when the life test is not due inside them.
          if (*ip == kDupFieldLocal && ip[1] - kGetField0 < size && TAKE(4)) {
            te[lfp - (ip[2] - kSetLocal0)] = b[MM_HEADER + (ip[1] - kGetField0)];
            ip += 4;
            if (*ip == kDrop && TAKE(1)) {
              sp++;
              ip++;
            }
          }
          TAKENNEXT;
        }
      }
      PUSHTAIL(t);
      NEXT;
    }
    VMCASE(kPushNil) { PUSHTAIL(NIL); NEXT; }
    VMCASE(kJump) { ip = code + opReadI32(ip); NEXT; }
    VMCASE(kJumpIfTrue)
    {
      // Nil is not the integer 0: it jumps.
      ip = S(0) != 0 ? code + opReadI32(ip) : ip + 4;
      sp++;
      NEXT;
    }
    VMCASE(kJumpIfFalse)
    {
      ip = S(0) == 0 ? code + opReadI32(ip) : ip + 4;
      sp++;
      NEXT;
    }
    VMCASE(kCallTuple) { goto callTuple; }
    VMCASE(kCall) { goto call; }
    // Developer mode keeps every frame, for its reports.
    VMCASE(kTailCall) { if (dev) goto call; goto tailCallEntry; }
    VMCASE(kNop) { NEXT; }
    VMCASE(kReturn)
    {
      if (dev && sp != lbp - 1) {
        MMechostr(2, "(!) Interpreter::exec(): Misbehaved function call\n");
        MMechostr(2, "  sp = %x (expected at %x)\n", I32(sp), I32(lbp - 1));
        RAISE(MERRRET);
      }
      RETURNTHEN(S(0), NEXT);
    }
    VMCASE(kMkFun)
    {
      // g is f with a bound as its last unbound argument: a new record whose
      // chain is [a, f's chain]. The cell stays on the stack (in a's place)
      // while the record is allocated.
      if (S(1) == NIL) {
        sp++;
        S(0) = NIL;
        NEXT;
      }
      if (!ISREF(S(1)) || !MMisRecord(M, OTOP(S(1)))) RAISEF(MERREMPTY, "%s", kNotAFunction);
      int32_t cell, g;
      ALLOC(cell, 2, MM_VALUES);
      tape[cell + MM_HEADER] = S(0);
      tape[cell + MM_HEADER + 1] = tape[OTOP(S(1)) + MM_HEADER + PROG_BOUND];
      S(0) = PTOO(cell);
      ALLOC(g, SIZEPROG, MM_VALUES);
      const int32_t* from = tape + OTOP(S(1)) + MM_HEADER;
      int32_t* to = tape + g + MM_HEADER;
      for (int32_t i = 0; i < SIZEPROG; i++) to[i] = from[i];
      to[PROG_ARGC] = ITOO(OTOI(from[PROG_ARGC]) - 1);
      to[PROG_BOUND] = S(0);
      MMmarkRecord(M, g);
      sp++;
      S(0) = PTOO(g);
      NEXT;
    }
    VMCASE(kPushString)
    {
      const int32_t len = opReadI32(ip);
      if (len < 0) RAISE(MERRMEM);
      int32_t p;
      ALLOC(p, MMstrwords(len), MM_RAW);
      MMsetsizestr(M, p, len);
      memcpy(MMstartstr(M, p), ip + 4, static_cast<size_t>(len));
      MMstartstr(M, p)[len] = 0;
      ip += 4 + len;
      PUSHTAIL(PTOO(p));
      NEXT;
    }
    VMCASE(kGetLocal)
    {
      const int32_t i = *ip++;
      PUSHTAIL(te[lfp - i]);
      NEXT;
    }
    GETLOCAL(0) GETLOCAL(1) GETLOCAL(2) GETLOCAL(3) GETLOCAL(4) GETLOCAL(5) GETLOCAL(6) GETLOCAL(7)
    LOCALSUPERS(0) LOCALSUPERS(1) LOCALSUPERS(2) LOCALSUPERS(3)
    RETURNLOCAL(0) RETURNLOCAL(1) RETURNLOCAL(2) RETURNLOCAL(3)
    LOCALCALL(0) LOCALCALL(1) LOCALCALL(2) LOCALCALL(3)
    LOCALOPCALL(Add, U32(a) + U32(b)) LOCALOPCALL(Sub, U32(a) - U32(b))
    RETURNCONSTANT(Nil, NIL)
    RETURNCONSTANT(Int0, ITOO(0))
    RETURNCONSTANT(Int1, ITOO(1))
    RETURNCONSTANT(Int2, ITOO(2))
    VMCASE(kAddReturn)
    {
      // kAdd, kReturn: the sum is the result.
      const int32_t b = S(0), a = S(1);
      const int32_t r = (a == NIL || b == NIL) ? NIL : I32(U32(a) + U32(b));
      if (dev || !TAKE(2)) {
        S(1) = r;
        sp++;
        NEXT;
      }
      RETURNTHEN(r, TAKENNEXT);  // sets the stack's top itself
    }
    LOCALSUPERS_WIDE(4) LOCALSUPERS_WIDE(5) LOCALSUPERS_WIDE(6) LOCALSUPERS_WIDE(7)
    LOCALSUPER_INTJUMP(0) LOCALSUPER_INTJUMP(1) LOCALSUPER_INTJUMP(2) LOCALSUPER_INTJUMP(3)
    LOCALSUPER_INTJUMP(4) LOCALSUPER_INTJUMP(5) LOCALSUPER_INTJUMP(6) LOCALSUPER_INTJUMP(7)
    VMCASE(kSetLocal)
    {
      te[lfp - *ip++] = S(0);
      NEXT;
    }
    SETLOCAL(0) SETLOCAL(1) SETLOCAL(2) SETLOCAL(3) SETLOCAL(4) SETLOCAL(5) SETLOCAL(6) SETLOCAL(7)
    SETLOCALDROP(0) SETLOCALDROP(1) SETLOCALDROP(2) SETLOCALDROP(3)
    SETLOCALDROP(4) SETLOCALDROP(5) SETLOCALDROP(6) SETLOCALDROP(7)
    VMCASE(kGetGlobal)
    {
      const int32_t k = opReadU16(ip);
      ip += 2;
      PUSHTAIL(GLOBAL(k));
      NEXT;
    }
    GETGLOBAL(0) GETGLOBAL(1) GETGLOBAL(2) GETGLOBAL(3)
    GETGLOBAL(4) GETGLOBAL(5) GETGLOBAL(6) GETGLOBAL(7)
    VMCASE(kSetGlobal)
    {
      const int32_t k = opReadU16(ip);
      ip += 2;
      GLOBAL(k) = S(0);
      NEXT;
    }
    SETGLOBAL(0) SETGLOBAL(1) SETGLOBAL(2) SETGLOBAL(3)
    SETGLOBAL(4) SETGLOBAL(5) SETGLOBAL(6) SETGLOBAL(7)
    VMCASE(kMkTab)
    {
      if (S(1) == NIL) {
        sp++;
        S(0) = NIL;
        NEXT;
      }
      const int32_t size = OTOI(S(1));
      if (size < 0) RAISEF(MERRSYN, "(!) Size of new array is illegal (%d)\n", size);
      int32_t p;
      ALLOC(p, size, MM_VALUES);
      const int32_t v = S(0);
      int32_t* d = tape + p + MM_HEADER;
      for (int32_t i = 0; i < size; i++) d[i] = v;
      sp++;
      S(0) = PTOO(p);
      NEXT;
    }
    VMCASE(kSizeTab)
    {
      if (S(0) != NIL) S(0) = ITOO(tape[OTOP(S(0))] >> 1);
      NEXT;
    }
    // Element and field accesses check their position whether or not a
    // kCheckTab came first: nothing outside a block is ever read or written.
    VMCASE(kGetTab)
    getTab:
    {
      const int32_t i = S(0), t = S(1);
      sp++;
      if (t == NIL || i == NIL) {
        S(0) = NIL;
        NEXT;
      }
      const int32_t* b = BLOCK(t);
      const int32_t size = b[0] >> 1;
      if (U32(OTOI(i)) >= U32(size)) BOUNDS(OTOI(i), size);
      S(0) = b[MM_HEADER + OTOI(i)];
      NEXT;
    }
    VMCASE(kSetTab)
    setTab:
    {
      const int32_t v = S(0), i = S(1), t = S(2);
      sp += 2;
      if (t == NIL || i == NIL) {
        S(0) = NIL;
        NEXT;
      }
      int32_t* b = BLOCK(t);
      const int32_t size = b[0] >> 1;
      if (U32(OTOI(i)) >= U32(size)) BOUNDS(OTOI(i), size);
      b[MM_HEADER + OTOI(i)] = v;
      S(0) = v;
      NEXT;
    }
    VMCASE(kSetTabDrop)
    {
      // kSetTab then its kDrop. A nil, a position past the table or the life
      // test falling due between them leave the two to their own steps.
      const int32_t i = S(1), t = S(2);
      if (__builtin_expect(t != NIL && i != NIL, 1)) {
        int32_t* b = BLOCK(t);
        if (__builtin_expect(U32(OTOI(i)) < U32(b[0] >> 1), 1) && TAKE(2)) {
          b[MM_HEADER + OTOI(i)] = S(0);
          sp += 3;
          ip++;
          TAKENNEXT;
        }
      }
      goto setTab;
    }
    VMCASE(kCheckTab)
    {
      if (FUSABLE(kGetTab)) {  // the element read checks the same position, with the same report
        budget--;
        ip++;
        goto getTab;
      }
      const int32_t i = S(0), t = S(1);
      if (t != NIL && i != NIL) {
        const int32_t size = tape[OTOP(t)] >> 1;
        if (U32(OTOI(i)) >= U32(size)) BOUNDS(OTOI(i), size);
      }
      NEXT;
    }
    VMCASE(kMkTuple)
    {
      const int32_t count = *ip++;
      int32_t p;
      ALLOC(p, count, MM_VALUES);
      int32_t* d = tape + p + MM_HEADER;
      for (int32_t i = 0; i < count; i++) d[i] = S(count - 1 - i);
      if (count == 0) {
        PUSH(PTOO(p));
      } else {
        sp += count - 1;
        S(0) = PTOO(p);
      }
      NEXT;
    }
    VMCASE(kMkTuple1)
    {
      int32_t p;
      ALLOC(p, 1, MM_VALUES);
      tape[p + MM_HEADER] = S(0);
      S(0) = PTOO(p);
      NEXT;
    }
    VMCASE(kMkTuple2)
    {
      int32_t p;
      ALLOC(p, 2, MM_VALUES);
      tape[p + MM_HEADER] = S(1);
      tape[p + MM_HEADER + 1] = S(0);
      // A pair returned: kReturn follows without a dispatch of its own, as
      // the returning superinstructions do (the return sets the top).
      if (!dev && *ip == kReturn && TAKE(2)) RETURNTHEN(PTOO(p), TAKENNEXT);
      sp++;
      S(0) = PTOO(p);
      NEXT;
    }
    VMCASE(kGetField)
    {
      kField = *ip++;
      goto getField;
    }
    GETFIELD(0) GETFIELD(1) GETFIELD(2) GETFIELD(3) GETFIELD(4) GETFIELD(5) GETFIELD(6) GETFIELD(7)
    VMCASE(kSetField)
    {
      kField = *ip++;
      goto setField;
    }
    SETFIELD(0) SETFIELD(1) SETFIELD(2) SETFIELD(3) SETFIELD(4) SETFIELD(5) SETFIELD(6) SETFIELD(7)
    VMCASE(kPushInt)
    {
      const int32_t v = ITOO(opReadI32(ip));
      ip += 4;
      PUSHTAIL(v);
      NEXT;
    }
    VMCASE(kPushInt0) { PUSHTAIL(ITOO(0)); NEXT; }
    VMCASE(kPushInt1) { PUSHTAIL(ITOO(1)); NEXT; }
    VMCASE(kPushInt2) { PUSHTAIL(ITOO(2)); NEXT; }
    VMCASE(kPushByte)
    {
      const int32_t v = ITOO(*ip++);
      PUSHTAIL(v);
      NEXT;
    }
    // Integer words are 2n: sums and differences of words are the words of
    // the sums; arithmetic is unsigned so it wraps without undefined behaviour.
    BINARY(kAdd, I32(U32(a) + U32(b)))
    UNARY(kInc, I32(U32(a) + 2u))
    BINARY(kSub, I32(U32(a) - U32(b)))
    UNARY(kDec, I32(U32(a) - 2u))
    BINARY(kMul, I32(U32(OTOI(a)) * U32(b)))
    // Integers have 31 bits, so the quotient always fits.
    DIVIDE(kDiv, b == 0, ITOO(OTOI(a) / OTOI(b)))
    DIVIDE(kMod, b == 0, ITOO(OTOI(a) % OTOI(b)))
    UNARY(kNeg, I32(0u - U32(a)))
    BINARY(kAnd, a & b)
    BINARY(kOr, a | b)
    BINARY(kEor, a ^ b)
    UNARY(kNot, ITOO(~OTOI(a)))
    // Counts beyond 31 (or negative) shift every bit out.
    BINARY(kShl, U32(OTOI(b)) > 31 ? 0 : ITOO(I32(U32(OTOI(a)) << OTOI(b))))
    BINARY(kShr, ITOO(OTOI(a) >> (U32(OTOI(b)) > 31 ? 31 : OTOI(b))))
    VMCASE(kEq)
    {
      const int32_t b = S(0), a = S(1);
      sp++;
      S(0) = TRUTH(a == b);
      FUSEDJUMP();
      NEXT;
    }
    VMCASE(kNe)
    {
      const int32_t b = S(0), a = S(1);
      sp++;
      S(0) = TRUTH(a != b);
      FUSEDJUMP();
      NEXT;
    }
    COMPARE(kLt, a < b)
    COMPARE(kGt, a > b)
    COMPARE(kLe, a <= b)
    COMPARE(kGe, a >= b)
    BINARY(kAndB, TRUTH(a != 0 && b != 0))
    BINARY(kOrB, TRUTH(a != 0 || b != 0))
    UNARY(kNon, TRUTH(a == 0))
    VMCASE(kPushFloat)
    {
      const int32_t v = opReadI32(ip) & ~1;
      ip += 4;
      PUSHTAIL(v);
      NEXT;
    }
    VMCASE(kPushFloat0) { PUSHTAIL(FTOO(0.0f)); NEXT; }
    VMCASE(kPushFloat1) { PUSHTAIL(FTOO(1.0f)); NEXT; }
    UNARY(kItoF, FTOO(static_cast<float>(OTOI(a))))
    UNARY(kFtoI, ITOO(floatToInt(FA)))
    BINARY(kAddF, FTOO(FA + FB))
    BINARY(kSubF, FTOO(FA - FB))
    BINARY(kMulF, FTOO(FA * FB))
    DIVIDE(kDivF, FB == 0.0f, FTOO(FA / FB))  // a zero of either sign raises
    UNARY(kNegF, FTOO(-FA))
    BINARY(kEqF, TRUTH(FA == FB))
    BINARY(kNeF, TRUTH(FA != FB))
    BINARY(kLtF, TRUTH(FA < FB))
    BINARY(kGtF, TRUTH(FA > FB))
    BINARY(kLeF, TRUTH(FA <= FB))
    BINARY(kGeF, TRUTH(FA >= FB))
    VMCASE(kCom) { CALLOUT(MinterpreterCom(M)); NEXT; }
    VMCASE(kComV) { CALLOUT(MinterpreterComV(M)); NEXT; }
    VMCASE(kBreak) { PUSHTAIL(NIL); NEXT; }
    VMCASE(kAssert)
    {
      const int32_t line = opReadI32(ip);
      ip += 4;
      const int32_t a = S(0);
      S(0) = NIL;
      if (a == NIL || a == 0) {
        const char* text = a == NIL ? "Null assertion" : "Assertion violated";
        const int32_t running = OTOP(te[lbp + 5]);
        if (dev) {
          functionNames(M, te[lbp + 5], &names);
          MMechostr(2, "(!) Package '%s', line #%d, function '%s' (0x%x): %s\n", names.package, line,
                    names.function, running, text);
        } else {
          MMechostr(2, "(!) Function 0x%x, line #%d: %s\n", running, line, text);
        }
        RAISE(MERRSYN);
      }
      NEXT;
    }
    VMCASE(kAddLoc) { RAISEF(MERRSYN, "Interpreter::exec(): internal error: 'addloc'\n"); }
    VMCASE(kRemLoc) { RAISEF(MERRSYN, "Interpreter::exec(): internal error: 'remloc'\n"); }
    UNARY(kIncF, FTOO(FA + 1.0f))
    UNARY(kDecF, FTOO(FA - 1.0f))
    UNARY(kSqrF, FTOO(FA * FA))
    VMCASE(kIsZero) { S(0) = TRUTH(S(0) == ITOO(0)); NEXT; }
    VMCASE(kIsOne) { S(0) = TRUTH(S(0) == ITOO(1)); NEXT; }
    VMCASE(kIsTwo) { S(0) = TRUTH(S(0) == ITOO(2)); NEXT; }
    VMCASE(kNotOne) { S(0) = TRUTH(S(0) != ITOO(1)); NEXT; }
    VMCASE(kNotTwo) { S(0) = TRUTH(S(0) != ITOO(2)); NEXT; }
    UNARY(kSqr, I32(U32(OTOI(a)) * U32(a)))
    VMCASE(kSwap)
    {
      const int32_t t = S(0);
      S(0) = S(1);
      S(1) = t;
      NEXT;
    }
    VMCASE(kSwap2)
    {
      const int32_t t = S(0);
      S(0) = S(2);
      S(2) = t;
      NEXT;
    }
    VMCASE(kEcho)
    {
      MMechostr(0, "kEcho : %d %d %d !!!\n", OTOI(S(0)), OTOI(S(1)), OTOI(S(2)));
      NEXT;
    }

#if KIVO_VM_THREADED
  L_skip:
    NEXT;
#else
    default:
      NEXT;
    }
#endif

  getField:
    // t -> word k of t; nil-safe.
    if (S(0) != NIL) {
      const int32_t* b = BLOCK(S(0));
      const int32_t size = b[0] >> 1;
      if (kField >= size) BOUNDS(kField, size);
      S(0) = b[MM_HEADER + kField];
    }
    NEXT;

  setField:
    // t v -> v, word k of t := v; a nil t gives nil.
    {
      const int32_t v = S(0), t = S(1);
      sp++;
      if (t == NIL) {
        S(0) = NIL;
        NEXT;
      }
      int32_t* b = BLOCK(t);
      const int32_t size = b[0] >> 1;
      if (kField >= size) BOUNDS(kField, size);
      b[MM_HEADER + kField] = v;
      S(0) = v;
    }
    NEXT;

  callTuple:
    // f t -> the call of f with t's elements as arguments (element 0 first,
    // so deepest); a nil f or t gives nil and calls nothing.
    {
      if (S(0) == NIL || S(1) == NIL) {
        sp++;
        S(0) = NIL;
        if (lfp == 0) goto finished;
        NEXT;
      }
      const int32_t count = tape[OTOP(S(0))] >> 1;
      ROOM(count);
      const int32_t t = S(0);
      f = S(1);
      sp += 2;
      const int32_t* d = tape + OTOP(t) + MM_HEADER;
      for (int32_t i = 0; i < count; i++) te[--sp] = d[i];
      te[--sp] = f;
    }
    goto call;

  call:
    // args f -> r. f's bound arguments are unfolded first, the first cell's
    // value directly above the given arguments, the later ones above it.
    f = S(0);
  callGiven:
    // f is in its register and its word on top may not hold it yet: the
    // frame writes f where it belongs, and every other way on that looks at
    // the stack writes the word first.
    CALLEE(false);
  callUnfolded:
    // A native's record holds nil for its locals, the only word that reads
    // as a negative count.
    locals = WIDEOTOI(tape[rec + MM_HEADER + PROG_LOCALS]);
    if (locals < 0) goto callNative;
    if (sp - locals < spLimit + frameWords) goto callRoom;
  callFrame:
    // The code address comes from the record, the word the frame keeps for it.
    {
      const int32_t* r = tape + rec + MM_HEADER;
      const int32_t codeWord = r[PROG_CODE];
      FRAME(codeWord, r[PROG_LINK]);
      code = reinterpret_cast<const uint8_t*>(BLOCK(codeWord) + MM_HEADER);
      ip = code;
    }
    NEXT;

  tailCallEntry:
    f = S(0);
    // The running function calling itself: its frame was made or reused for
    // it (every way that puts f in a frame's top word leaves room below it
    // for f's arguments and locals), so the frame stays, its code, link and
    // f words already the callee's, and the code runs again from its start.
    {
      RUNNINGCOUNTS(te[lbp + 5], tailCallee);
      TAILARGUMENTS();
      sp = lbp;
      ip = code;
      NEXT;
    }
  tailCallee:
    CALLEE(true);
  tailUnfolded:
    locals = WIDEOTOI(tape[rec + MM_HEADER + PROG_LOCALS]);
    if (locals < 0) goto callNative;  // nil, as at a plain call
    // The new arguments replace the current call's; the frame is reused when
    // the new arguments and locals fit below it, else rebuilt past them.
    {
      const int32_t spare = lfp - lbp - (kFrameWords - 1) - n - locals;
      if (spare < 0) {
        ROOM(-spare);
        f = S(0);
        rec = OTOP(f);
      }
      const int32_t savedPc = te[lbp], savedBp = te[lbp + 1], savedFp = te[lbp + 2];
      TAILARGUMENTS();
      const int32_t* r = tape + rec + MM_HEADER;
      if (spare >= 0) {
        te[lbp + 5] = f;
        te[lbp + 4] = r[PROG_CODE];
        te[lbp + 3] = r[PROG_LINK];
        sp = lbp;
      } else {
        te[--sp] = f;
        te[--sp] = r[PROG_CODE];
        te[--sp] = r[PROG_LINK];
        te[--sp] = savedFp;
        te[--sp] = savedBp;
        te[--sp] = savedPc;
        lbp = sp;
      }
      code = CODEAT(lbp);
      ip = code;
    }
    NEXT;

  callNative:
    // The native pops its n arguments and pushes one result.
    {
      sp++;
      const Slot from = sp - 1;  // where f lay
      const NativeFunction fn = MMprognative(M, rec);
      if (!fn) {
        if (dev) {
          functionNames(M, f, &names);
          MMechostr(2, "(!) Warning: Package '%s', function '%s': Native function is null\n",
                    names.package, names.function);
        }
        sp += n;
        PUSH(NIL);
      } else {
        // The record may move during the call: the names are kept now.
        if (dev) functionNames(M, f, &names);
        CALLOUT(fn(M));
        if (lfp == 0) goto finished;
        if (dev && sp != from + n) {
          MMechostr(2, "(!) Package '%s', function '%s': Native function unbehaved!\n", names.package,
                    names.function);
          MMechostr(2, "  sp = %x (expected at %x)\n", I32(sp), I32(from + n));
          MMechostr(2, "  fp = %x\n", I32(lfp));
          MMechostr(2, "  bp = %x\n", I32(lbp));
          MMechostr(2, "  pc = %x\n", I32(ip - code));
          RAISE(MERRRET);
        }
      }
      if (lfp == 0) goto finished;
    }
    NEXT;

  notAFunction:
    S(0) = f;
    if (f == NIL) RAISE(MERREMPTY);
    RAISEF(MERREMPTY, "%s", kNotAFunction);

  callBound:
    // The bound arguments of a function made by kMkFun are unfolded here,
    // out of the way of plain calls.
    {
      S(0) = f;
      int32_t cells = 0;
      for (int32_t c = tape[rec + MM_HEADER + PROG_BOUND]; c != NIL; c = tape[OTOP(c) + MM_HEADER + 1]) cells++;
      ROOM(cells);
      f = S(0);
      rec = OTOP(f);
      sp++;
      for (int32_t c = tape[rec + MM_HEADER + PROG_BOUND]; c != NIL; c = tape[OTOP(c) + MM_HEADER + 1])
        te[--sp] = tape[OTOP(c) + MM_HEADER];
      te[--sp] = f;
      n += cells;
    }
    if (tail) goto tailUnfolded;
    goto callUnfolded;

  callRoom:
    // The frame of a call comes down to the room limit: room is made out
    // of the handlers' way, then the frame is built.
    S(0) = f;
    SYNC();
    if (MMneedMemory(M, 0, locals + frameWords) < 0) RAISE(MERRMEM);
    RELOAD();
    f = S(0);  // the collection may have moved the record
    rec = OTOP(f);
    goto callFrame;

  growThenNext:
    SYNC();
    if (MMneedMemory(M, 0, 0) < 0) RAISE(MERRMEM);
    RELOAD();
    NEXT;

  growThenTakenNext:
    SYNC();
    if (MMneedMemory(M, 0, 0) < 0) RAISE(MERRMEM);
    RELOAD();
    TAKENNEXT;

  lifeTest:
    SYNC();
    if (MinterpreterTestLife() != 0 || MinterpreterQuit() != 0) {
      merrlog(kLifeLine, kUnit, MERRSYN);
      return MERRSYN;
    }
    budget = kLifePeriod - 1;
    RELOAD();
    TAKENNEXT;  // this dispatch was counted before the test

  finished:
    SYNC();
    return 1;
  }
}

// ---- call stack -------------------------------------------------------

void Interpreter::printCallStack() const
{
  const int32_t* te = m->tapeEnd;
  int depth = 0;
  // Each saved bp lies deeper than the frame holding it; anything else is
  // not a frame and ends the listing.
  for (int32_t b = bp; b != 0 && b >= m->pp && b + kFrameWords <= 0; depth++) {
    Names names;
    functionNames(m, te[b + 5], &names);
    MMechostr(8, "[%d] %s#%s\n", depth, names.package, names.function);
    const int32_t outer = OTOI(te[b + 1]);
    if (outer != 0 && outer <= b) break;
    b = outer;
  }
}

void printCallStack()
{
  if (Interpreter::current)
    Interpreter::current->printCallStack();
  else
    MMechostr(8, "[]\n");
}

// Depth 0 gives the interpreter's own registers and whether it is inside a
// call. Each further step reads the caller's registers from the frame; a
// step that reads a saved bp of 0 (no caller) gives those values and false.
bool Interpreter::getCallStackRegisters(const Interpreter* interpreter, int depth, int32_t* bpOut,
                                        int32_t* fpOut)
{
  if (!interpreter) return false;
  int32_t b = interpreter->bp, f = interpreter->fp;
  bool ok = b != 0;
  for (int d = 0; d < depth; d++) {
    if (b == 0) {  // no frame to step out of
      ok = false;
      break;
    }
    const int32_t* te = interpreter->m->tapeEnd;
    f = OTOI(te[b + 2]);
    b = OTOI(te[b + 1]);
    ok = b != 0;
    if (!ok) break;
  }
  *bpOut = b;
  *fpOut = f;
  return ok;
}

int Minterpreter2(Mmachine* m, int op)
{
  Interpreter interpreter(m);
  return interpreter.exec(op);
}

int Minterpreter(Mmachine* m) { return Minterpreter2(m, kCall); }

void KIVOresetVm()
{
  KIVOresetMachine();
  OBJinterpreterSeam = Minterpreter;
  MinterpreterHooks = kSeamStandIns;
}
