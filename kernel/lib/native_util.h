// Helpers shared by the natives of the base package.
//
// A native of n arguments finds them at stack words n - 1 (the first) to 0
// (the last) and leaves one result in place of them. Every allocation may
// collect and move every block, so arguments are re-read from their stack
// words after each one; byte addresses are taken only afterwards.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernel/errreturn.h"
#include "kernel/machine.h"

// Drops the arguments of a native of `argc` arguments (argc >= 1) and
// leaves `word` as its result.
inline int KLresult(Mmachine* m, int argc, int32_t word)
{
  m->pp += argc - 1;
  MMset(m, 0, word);
  return 0;
}

// The same with a nil result and a failure code reported through the
// error record.
#define KLfail(m, argc, code) KLfailAt((m), (argc), (code), __LINE__, __func__)
inline int KLfailAt(Mmachine* m, int argc, int code, int line, const char* function)
{
  m->pp += argc - 1;
  return _scErrSet(m, code, line, __FILE__, function, 0, SCERR_SETNIL, 0);
}

// Exhausted memory: drops the arguments, leaves nil and fails with -1,
// which the interpreter raises.
inline int KLoutOfMemory(Mmachine* m, int argc)
{
  m->pp += argc - 1;
  MMset(m, 0, NIL);
  return -1;
}

// Failure codes of the base package.
enum {
  KL_ERR_NOTTUPLE = 7,
  KL_ERR_NIL = 8,
  KL_ERR_NOTFOUND = 9,
  KL_ERR_NILSTRING = 18,
  KL_ERR_BADARG = 22,
  KL_ERR_RANGE = 34,
  KL_ERR_NILSTRINGS = 99
};

// ---- floats -----------------------------------------------------------------

// A float argument that is not a number reads as 0.0 (the word is not nil).
inline float KLreadFloat(int32_t w)
{
  const float x = OTOF(w);
  return std::isnan(x) ? 0.0f : x;
}
// The float rule of the natives: 0.0 and -0.0 are the word 0, a result that
// is not a number is nil.
inline int32_t KLfloatWord(float x)
{
  if (std::isnan(x)) return NIL;
  if (x == 0.0f) return 0;
  return FTOO(x);
}

// ---- strings ----------------------------------------------------------------

inline int32_t KLlen(Mmachine* m, int32_t w) { return MMsizestr(m, OTOP(w)); }
inline char* KLbytes(Mmachine* m, int32_t w) { return MMstartstr(m, OTOP(w)); }
// Length of a string's text up to its first NUL byte (within its length).
inline int32_t KLtextlen(Mmachine* m, int32_t w)
{
  return static_cast<int32_t>(strnlen(KLbytes(m, w), static_cast<size_t>(KLlen(m, w))));
}

// A new string of len bytes (not filled) and its NUL: its block index, or
// -1 when memory is exhausted. Arguments move: re-read them afterwards.
inline int32_t KLnewString(Mmachine* m, int64_t len)
{
  if (len < 0 || len > 0x7ffffff0) return -1;
  const int32_t p = MMmalloc(m, MMstrwords(len), MM_RAW);
  if (p < 0) return -1;
  MMsetsizestr(m, p, static_cast<int32_t>(len));
  MMstartstr(m, p)[len] = 0;
  return p;
}

// ---- lists ------------------------------------------------------------------

// The stack holds k elements and a nil above them: builds the list of the
// elements in order in their place. 0, or -1 when memory is exhausted.
inline int KLbuildList(Mmachine* m, int32_t k)
{
  for (int32_t i = 0; i < k; i++) {
    if (MMpush(m, ITOO(2)) < 0 || MBdeftab(m) < 0) return -1;
  }
  return 0;
}
// Head and tail of a list cell.
inline int32_t KLhead(Mmachine* m, int32_t cell) { return MMstart(m, OTOP(cell))[0]; }
inline int32_t KLtail(Mmachine* m, int32_t cell) { return MMstart(m, OTOP(cell))[1]; }
inline int32_t KLlistSize(Mmachine* m, int32_t l)
{
  int32_t n = 0;
  for (; l != NIL; l = KLtail(m, l)) n++;
  return n;
}
