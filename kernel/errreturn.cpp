// The common return path of natives and the last-error record.
#include "kernel/errreturn.h"

#include <cstring>

#include "kernel/machine.h"

ScErrRecord scErrLast = {};

int _scErrSet(Mmachine* m, int, int, const char*, const char*, int, int action, int result)
{
  // The description is for the call site's reader: nothing is recorded or
  // logged here, so the record keeps what it had.
  if (action == SCERR_PUSHNIL) return MMpush(m, NIL) < 0 ? -1 : result;
  if (action == SCERR_SETNIL) MMset(m, 0, NIL);
  return result;
}

void _scErrReset()
{
  scErrLast.code = 0;
  scErrLast.line = 0;
  scErrLast.file[0] = 0;
  scErrLast.function[0] = 0;
}

int _scErrGetLast() { return scErrLast.code; }

int _errGetLast(Mmachine* m) { return MMpush(m, ITOO(scErrLast.code)); }

// Pushes a new script string holding a copy of a NUL-terminated text.
static int pushText(Mmachine* m, const char* text, size_t cap)
{
  size_t len = strnlen(text, cap);
  int32_t p = MMmalloc(m, MMstrwords(static_cast<int64_t>(len)), MM_RAW);
  if (p < 0) return -1;
  MMsetsizestr(m, p, static_cast<int32_t>(len));
  memcpy(MMstartstr(m, p), text, len);
  MMstartstr(m, p)[len] = 0;
  return MMpush(m, PTOO(p));
}

int _errGetLastEx(Mmachine* m)
{
  // On exhausted memory the stack is put back as it was and -1 is raised.
  const int32_t pp = MMgetPP(m);
  if (MMpush(m, ITOO(scErrLast.code)) < 0 || pushText(m, scErrLast.function, sizeof scErrLast.function) < 0 ||
      MMpush(m, ITOO(scErrLast.line)) < 0 || pushText(m, scErrLast.file, sizeof scErrLast.file) < 0 ||
      MMpush(m, ITOO(4)) < 0 || MBdeftab(m) < 0) {
    MMsetPP(m, pp);
    return -1;
  }
  return 0;
}

int _errReset(Mmachine* m)
{
  _scErrReset();
  return MMpush(m, ITOO(0));
}
