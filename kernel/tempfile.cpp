#include "kernel/tempfile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kernel/errreturn.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/partition.h"
#include "kernel/strings.h"
#include "kernel/sysargs.h"
#include "support/log.h"

namespace {

int fail(Mmachine* m, int code, int mask, const char* who, const char* what)
{
  MMechostr(mask, "%s error : %s\n", who, what);
  return _scErrSet(m, code, __LINE__, __FILE__, who, mask, SCERR_SETNIL, 0);
}

// The stream of a FileTemp word; null for nil or a closed file, told apart
// by *closed.
FILE* streamOf(Mmachine* m, int32_t w, bool* closed)
{
  *closed = false;
  if (!SCisBlock(m, w) || MMtype(m, OTOP(w)) != MM_RAW || MMsize(m, OTOP(w)) < 2) return nullptr;
  FILE* f = static_cast<FILE*>(MMreadPointer(m, OTOP(w)));
  *closed = f == nullptr;
  return f;
}

// Takes the FileTemp word `depth` words below the top, after logging the
// entry; null after the refusal was set up (result nil in the top word).
FILE* enter(Mmachine* m, int depth, const char* who, int mask = 16)
{
  MMechostr(16, "%s : entering\n", who);
  bool closed = false;
  FILE* f = streamOf(m, MMget(m, depth), &closed);
  if (!f) {
    m->pp += depth;
    fail(m, closed ? 9 : 8, mask, who, closed ? "file is NULL" : "kivo file object is nil");
  }
  return f;
}

int64_t lengthOf(FILE* f)
{
  const int64_t at = ftello(f);
  if (at < 0 || fseeko(f, 0, SEEK_END) != 0) return -1;
  const int64_t end = ftello(f);
  fseeko(f, at, SEEK_SET);
  return end;
}

int answer(Mmachine* m, int32_t word)
{
  MMset(m, 0, word);
  return 0;
}

}  // namespace

int KIVO_FILEOpenTemp(Mmachine* m)
{
  MMechostr(16, "KIVO_FILEOpenTemp : entering\n");
  if (MMget(m, 0) == NIL) return fail(m, 3, 16, "KIVO_FILEOpenTemp", "channel is nil");
  FILE* f = tmpfile();
  if (!f) {
    const int e = errno;
    MMechostr(16, "KIVO_FILEOpenTemp error : file cannot create : %d : %s\n", e, strerror(e));
    return _scErrSet(m, 26, __LINE__, __FILE__, __func__, 16, SCERR_SETNIL, 0);
  }
  const int32_t p = MMstorePointer(m, f);
  if (p < 0) {
    MMechostr(16, "KIVO_FILEOpenTemp : memory allocation failed !");
    fclose(f);
    return -1;
  }
  // Stack: channel, value: the object takes the value's place.
  if (MMpush(m, PTOO(p)) < 0 ||
      OBJcreate(m, OBJTYPFILETEMP, static_cast<int64_t>(reinterpret_cast<intptr_t>(f)), 0, 0) < 0) {
    fclose(f);
    return -1;
  }
  return 0;
}

int KIVO_FILECloseTemp(Mmachine* m)
{
  MMechostr(16, "KIVO_FILECloseTemp : entering\n");
  const int32_t w = MMget(m, 0);
  bool closed = false;
  FILE* f = streamOf(m, w, &closed);
  if (!f && !closed) {
    MMechostr(16, "KIVO_FILECloseTemp error : kivo file object is nil\n");
    return 0;  // the argument, nil, is the result
  }
  if (!f) return fail(m, 9, 16, "KIVO_FILECloseTemp", "file is NULL");
  OBJdelTH(m, OBJTYPFILETEMP, static_cast<int64_t>(reinterpret_cast<intptr_t>(f)));
  fclose(f);
  MMwritePointer(m, OTOP(MMget(m, 0)), nullptr);
  return answer(m, ITOO(0));
}

// Reads at most the bytes left in the file; the string ends at the first
// zero byte read.
int KIVO_FILEReadTemp(Mmachine* m)
{
  FILE* f = enter(m, 1, "KIVO_FILEReadTemp");
  if (!f) return 0;
  const int32_t n = MMget(m, 0);
  m->pp += 1;
  if (n == NIL || OTOI(n) < 0) return fail(m, 22, 16, "KIVO_FILEReadTemp", "size number is incorrect");
  const int64_t at = ftello(f);
  const int64_t length = lengthOf(f);
  const int64_t left = at >= 0 && length > at ? length - at : 0;
  const size_t want = static_cast<size_t>(OTOI(n) < left ? OTOI(n) : left);
  std::vector<char> buffer;
  try {
    buffer.resize(want + 1);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  fseeko(f, 0, SEEK_CUR);  // a read may follow a write
  const size_t got = want ? fread(buffer.data(), 1, want, f) : 0;
  const size_t len = strnlen(buffer.data(), got);
  if (Mpushstrblocn(m, buffer.data(), static_cast<int32_t>(len)) < 0) return -1;
  const int32_t s = MMpull(m);
  return answer(m, s);
}

int KIVO_FILESizeTemp(Mmachine* m)
{
  FILE* f = enter(m, 0, "KIVO_FILESizeTemp");
  if (!f) return 0;
  return answer(m, ITOO(static_cast<int32_t>(lengthOf(f))));
}

int KIVO_FILETellTemp(Mmachine* m)
{
  FILE* f = enter(m, 0, "KIVO_FILETellTemp");
  if (!f) return 0;
  return answer(m, ITOO(static_cast<int32_t>(ftello(f))));
}

// Origins 1 and 2 seek from the position and from the end, any other from
// the start.
int KIVO_FILESeekTemp(Mmachine* m)
{
  FILE* f = enter(m, 2, "KIVO_FILESeekTemp");
  if (!f) return 0;
  const int32_t origin = MMget(m, 0);
  const int32_t offset = MMget(m, 1);
  m->pp += 2;
  if (offset == NIL) return fail(m, 22, 16, "KIVO_FILESeekTemp", "offset is nil");
  const int whence = origin == ITOO(1) ? SEEK_CUR : origin == ITOO(2) ? SEEK_END : SEEK_SET;
  return answer(m, ITOO(fseeko(f, OTOI(offset), whence) == 0 ? 0 : -1));
}

// Each write is flushed, so a full disk is reported by the call that met it.
int KIVO_FILEWriteTmp(Mmachine* m)
{
  FILE* f = enter(m, 1, "KIVO_FILEWriteTmp");
  if (!f) return 0;
  bool ok = false;
  const std::string_view s = SCstringView(m, MMget(m, 0), &ok);
  m->pp += 1;
  if (!ok) return fail(m, 18, 16, "KIVO_FILEWriteTmp", "string is nil");
  fseeko(f, 0, SEEK_CUR);  // a write may follow a read
  if (fwrite(s.data(), 1, s.size(), f) != s.size() || fflush(f) != 0) {
    clearerr(f);
    return fail(m, 11, 16, "KIVO_FILEWriteTmp", "write failed");
  }
  return answer(m, ITOO(0));
}

int KIVO_FILESignTemp(Mmachine* m)
{
  FILE* f = enter(m, 0, "KIVO_FILESignTemp", 1);
  if (!f) return 0;
  const int64_t at = ftello(f);
  char sign[SP_SIGN_LEN + 2] = "#";
  fseeko(f, 0, SEEK_SET);
  const int read = SCsignFile(f, sign + 1);
  clearerr(f);
  fseeko(f, at < 0 ? 0 : at, SEEK_SET);
  if (read != 0) return fail(m, 5, 1, "KIVO_FILESignTemp", "file cannot be read");
  if (Mpushstrbloc(m, sign) < 0) return -1;
  const int32_t s = MMpull(m);
  return answer(m, s);
}
