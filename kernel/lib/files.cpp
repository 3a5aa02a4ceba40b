// Files of the base package: read-only streams found in the partitions,
// copies into writable places, and the parts of the paths handed out.
//
// An open file is a pointer block holding its stdio stream; the stream is
// also the object's handle. FILEdelete2 closes it and zeroes the block, so a
// zero pointer is a closed file and every native gives nil for it.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "kernel/lib/base.h"
#include "kernel/lib/native_util.h"
#include "kernel/lib/natives.h"
#include "kernel/object.h"
#include "kernel/partition.h"
#include "kernel/strings.h"
#include "kernel/sysargs.h"
#include "support/files.h"
#include "support/log.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t FILE_MAX_SIZE = 2147483647;  // 2^31 - 1
// Positions from 2^30 on have no script integer: such results are nil.
constexpr int64_t FILE_MAX_POSITION = (int64_t{1} << 30) - 1;

int64_t handleOf(FILE* f) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(f)); }

// The stream of a File word; null for nil, a word that is no pointer block,
// or a closed file.
FILE* streamOf(Mmachine* m, int32_t w)
{
  if (!SCisBlock(m, w) || MMtype(m, OTOP(w)) != MM_RAW || MMsize(m, OTOP(w)) < 2) return nullptr;
  return static_cast<FILE*>(MMreadPointer(m, OTOP(w)));
}

// A byte count or position as a script integer; nil when it has none.
int32_t positionWord(int64_t at)
{
  if (at < -1 || at > FILE_MAX_POSITION) return NIL;
  return ITOO(static_cast<int32_t>(at));
}

int64_t sizeOf(FILE* f)
{
  const int64_t at = ftello(f);
  if (at < 0 || fseeko(f, 0, SEEK_END) != 0) return -1;
  const int64_t end = ftello(f);
  fseeko(f, at, SEEK_SET);
  return end;
}

// The text of a string word as a host path; false for nil.
bool pathOf(Mmachine* m, int32_t w, std::string* out)
{
  bool ok = false;
  const std::string_view s = SCstringView(m, w, &ok);
  if (!ok) return false;
  out->assign(s.data(), strnlen(s.data(), s.size()));
  return true;
}

}  // namespace

int FILEdelete2(Mmachine* m, int64_t, int32_t scriptValue)
{
  FILE* f = streamOf(m, scriptValue);
  if (f) {
    fclose(f);
    MMwritePointer(m, OTOP(scriptValue), nullptr);
  }
  return 0;
}

int FILEOpen(Mmachine* m)
{
  std::string path;
  if (MMget(m, 1) == NIL || !pathOf(m, MMget(m, 0), &path)) return KLfail(m, 2, KL_ERR_NIL);
  FILE* f = kivo_fopen(path.c_str(), "rb");
  if (!f) return KLfail(m, 2, KL_ERR_NOTFOUND);
  const int64_t size = sizeOf(f);
  if (size < 0 || static_cast<uint64_t>(size) > static_cast<uint64_t>(FILE_MAX_SIZE)) {
    MMechostr(2, "Error opening the file %s : the file is too large\n\n", path.c_str());
    fclose(f);
    return KLfail(m, 2, KL_ERR_BADARG);
  }
  MMechostr(16, "\nOpening the file %s : %d\n\n", path.c_str(), static_cast<int>(handleOf(f)));
  m->pp += 1;  // the path; the channel stays below the block
  const int32_t p = MMstorePointer(m, f);
  if (p < 0 || MMpush(m, PTOO(p)) < 0) {
    fclose(f);
    MMset(m, 0, NIL);
    return -1;
  }
  // Stack: channel, value: the object takes the channel's place.
  const int r = OBJcreate(m, OBJ_TYPFILE_KIVO, handleOf(f), 0, 0);
  if (r < 0) {
    fclose(f);
    m->pp += 1;
    MMset(m, 0, NIL);
    return r;
  }
  return 0;
}

int FILEClose(Mmachine* m)
{
  FILE* f = streamOf(m, MMget(m, 0));
  if (!f) return KLfail(m, 1, KL_ERR_NIL);
  OBJdelTH(m, OBJ_TYPFILE_KIVO, handleOf(f));
  // A stream whose object record is gone is still closed once.
  if (streamOf(m, MMget(m, 0))) FILEdelete2(m, 0, MMget(m, 0));
  return KLresult(m, 1, ITOO(0));
}

// Origin 0 seeks from the start, 1 from the position, any other value from
// the end. Offset and origin are read without a nil test (nil is -1).
int FILESeek(Mmachine* m)
{
  FILE* f = streamOf(m, MMget(m, 2));
  if (!f) return KLfail(m, 3, KL_ERR_NIL);
  const int32_t origin = OTOI(MMget(m, 0));
  const int64_t offset = OTOI(MMget(m, 1));
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  return KLresult(m, 3, ITOO(fseeko(f, offset, whence) == 0 ? 0 : -1));
}

int FILETell(Mmachine* m)
{
  FILE* f = streamOf(m, MMget(m, 0));
  if (!f) return KLfail(m, 1, KL_ERR_NIL);
  return KLresult(m, 1, positionWord(ftello(f)));
}

int FILESize(Mmachine* m)
{
  FILE* f = streamOf(m, MMget(m, 0));
  if (!f) return KLfail(m, 1, KL_ERR_NIL);
  return KLresult(m, 1, positionWord(sizeOf(f)));
}

// The string is sized by the bytes left in the file, never by the count
// alone; a negative count (nil reads as -1) gives nil.
int FILERead(Mmachine* m)
{
  FILE* f = streamOf(m, MMget(m, 1));
  if (!f) return KLfail(m, 2, KL_ERR_NIL);
  const int64_t want = OTOI(MMget(m, 0));
  if (want < 0) return KLfail(m, 2, KL_ERR_BADARG);
  const int64_t at = ftello(f), size = sizeOf(f);
  const int64_t left = at >= 0 && size > at ? size - at : 0;
  const int64_t room = want < left ? want : left;
  const int32_t p = KLnewString(m, room);
  if (p < 0) return KLoutOfMemory(m, 2);
  f = streamOf(m, MMget(m, 1));
  const size_t got = room ? fread(MMstartstr(m, p), 1, static_cast<size_t>(room), f) : 0;
  MMsetsizestr(m, p, static_cast<int32_t>(got));
  MMstartstr(m, p)[got] = 0;
  return KLresult(m, 2, PTOO(p));
}

int KIVOCopyFile(Mmachine* m)
{
  std::string from, to;
  const bool hasFrom = pathOf(m, MMget(m, 1), &from), hasTo = pathOf(m, MMget(m, 0), &to);
  if (!hasFrom) MMechostr(2, "_CopyFile : source is NIL\n");
  if (!hasTo) MMechostr(2, "_CopyFile : destination is NIL\n");
  if (!hasFrom || !hasTo) return KLfail(m, 2, KL_ERR_NIL);
  if (from.empty() || from == ".") {
    MMechostr(2, "_CopyFile : source is empty\n");
    return KLfail(m, 2, KL_ERR_BADARG);
  }
  if (to.empty() || to == ".") {
    MMechostr(2, "_CopyFile : destination is empty\n");
    return KLfail(m, 2, KL_ERR_BADARG);
  }
  const fs::path target(to);
  std::error_code ec;
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) MMechostr(2, "_CopyFile : directory creation error %s\n", target.generic_string().c_str());
  }
  try {
    fs::copy_file(fs::path(from), target, fs::copy_options::overwrite_existing);
  } catch (const fs::filesystem_error& e) {
    MMechostr(2, "_CopyFile : error %s\n", e.what());
    return KLfail(m, 2, KL_ERR_BADARG);
  }
  return KLresult(m, 2, ITOO(1));
}

// The text after the last slash or backslash; registered for P and for W.
int GetFileNameFromP(Mmachine* m)
{
  const int32_t s = MMget(m, 0);
  if (!SCisString(m, s)) return KLfail(m, 1, KL_ERR_NIL);
  const char* text = KLbytes(m, s);
  const int32_t n = KLtextlen(m, s);
  int32_t from = 0;
  for (int32_t i = 0; i < n; i++)
    if (text[i] == '/' || text[i] == '\\') from = i + 1;
  const std::string name(text + from, static_cast<size_t>(n - from));  // the push may move the block
  if (Mpushstrblocn(m, name.data(), static_cast<int32_t>(name.size())) < 0) return KLoutOfMemory(m, 1);
  const int32_t r = MMpull(m);
  return KLresult(m, 1, r);
}

// The path relative to the first partition (in list order) that holds it;
// partition and path compare without regard to case or separator kind.
int PtoKivo(Mmachine* m)
{
  std::string path;
  if (!pathOf(m, MMget(m, 0), &path) || path.size() > 1022) return KLfail(m, 1, KL_ERR_NIL);
  auto normal = [](std::string s) {
    for (char& c : s) {
      if (c == '\\') c = '/';
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
  };
  const std::string key = normal(path);
  for (Packdir* p = Firstpack; p; p = p->next) {
    const std::string dir = normal(std::string(p->path, strnlen(p->path, sizeof p->path)));
    if (key.compare(0, dir.size(), dir) != 0) continue;
    std::string rest = path.substr(dir.size());
    for (char& c : rest)
      if (c == '\\') c = '/';
    if (Mpushstrblocn(m, rest.data(), static_cast<int32_t>(rest.size())) < 0) return KLoutOfMemory(m, 1);
    const int32_t r = MMpull(m);
    return KLresult(m, 1, r);
  }
  return KLfail(m, 1, KL_ERR_NOTFOUND);
}
