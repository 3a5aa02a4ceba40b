#include "kernel/settingsfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kernel/channel.h"
#include "kernel/hostservices.h"
#include "kernel/machine.h"
#include "kernel/partition.h"
#include "kernel/strings.h"
#include "kernel/sysargs.h"
#include "support/config.h"
#include "support/files.h"
#include "support/log.h"

const char SCuserSettingsText[] =
    "# Kivo Configuration: User settings\n\n# DO NOT MODIFY !!!!!!!!!\n\nport 1200\n#porthttp 80\n#memorymax 512\n\n"
    "log no\necho 0\n#logwin yes\n#supervisor debug\n#runtime-checks on\n\n#forcedIP 1.2.3.4\n#refreshIP no\n\n"
    "3dhardware OpenGL OpenGL\n";
const char SCresourceSettingsText[] =
    "Origin Kivo_\nDefaultLanguage english\nlocalIPindex 0\nAutodetectProxy Yes\nSocksVer 5\n"
    "Socks5Authentication no\nvideocapture 0";

namespace {

constexpr const char* kUserFile = "xkmuser.ini";
constexpr const char* kResourceFile = "xkmress.ini";
constexpr const char* kStandAloneFile = "xkm.ini";
constexpr size_t kPiece = 1024;

std::string documentsDir() { return mydcmtspathsub2; }

// Creates a missing settings file with its default text. Only a file that
// does not exist is created: one that exists but cannot be read is never
// overwritten, and an exclusive create follows no link planted in its place.
void createWhenMissing(const std::string& path, const char* text, const char* label)
{
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 || errno != ENOENT) return;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  if (ok) {
    const size_t n = strlen(text);
    ok = write(fd, text, n) == static_cast<ssize_t>(n);
    ok = close(fd) == 0 && ok;
    if (!ok) unlink(path.c_str());
  }
  if (!ok) MMechostr(0, "Error: %s file not found and not initialiazed\n", label);
}

// The whole text of a regular file, read in pieces of 1024 bytes, each cut
// at its first NUL; false when the file cannot be read.
bool readSettings(const std::string& path, std::string* text)
{
  FILE* f = kivo_fopen_regular(path.c_str());
  if (!f) return false;
  char piece[kPiece];
  for (;;) {
    const size_t n = fread(piece, 1, kPiece, f);
    text->append(piece, strnlen(piece, n));
    if (n < kPiece) break;
  }
  const bool failed = ferror(f) != 0;
  fclose(f);
  return !failed;
}

// Pushes the text of a settings file, nil when unreadable; 0 or -1.
int pushSettings(Mmachine* m, const std::string& path)
{
  std::string text;
  if (!readSettings(path, &text)) return MMpush(m, NIL);
  return Mpushstrblocn(m, text.data(), static_cast<int32_t>(text.size()));
}

bool sameString(Mmachine* m, int32_t w, const std::string_view& text)
{
  bool ok = false;
  const std::string_view s = SCstringView(m, w, &ok);
  return ok && s == text;
}

// The resource pair called name in global 2, or nil.
int32_t findResource(Mmachine* m, const std::string_view& name)
{
  const int32_t limit = SClistLimit(m);
  int32_t steps = 0;
  for (int32_t c = MMgetglobal(m, MM_GLOBAL_RESOURCES); SCisTuple(m, c) && steps < limit;
       c = SCfield(m, c, 1), steps++) {
    const int32_t pair = SCfield(m, c, 0);
    if (sameString(m, SCfield(m, pair, 0), name)) return pair;
  }
  return NIL;
}

}  // namespace

std::string SCsettingsDir() { return bStandAlone ? std::string(execpath2) : documentsDir(); }

int SCgetress(Mmachine* m)
{
  bool ok = false;
  const std::string name(SCstringView(m, MMget(m, 0), &ok));
  const int32_t pair = ok ? findResource(m, name) : NIL;
  MMset(m, 0, pair == NIL ? NIL : SCfield(m, pair, 1));
  return 0;
}

int SCsetress(Mmachine* m)
{
  bool ok = false;
  const std::string name(SCstringView(m, MMget(m, 1), &ok));
  const int32_t value = MMget(m, 0);
  if (!ok) {
    m->pp++;
    MMset(m, 0, NIL);
    return 0;
  }
  if (value == NIL) {
    // Unlinks the first pair of that name.
    int32_t prev = NIL;
    const int32_t limit = SClistLimit(m);
    int32_t steps = 0;
    for (int32_t c = MMgetglobal(m, MM_GLOBAL_RESOURCES); SCisTuple(m, c) && steps < limit;
         prev = c, c = SCfield(m, c, 1), steps++) {
      if (!sameString(m, SCfield(m, SCfield(m, c, 0), 0), name)) continue;
      if (prev == NIL)
        MMsetglobal(m, MM_GLOBAL_RESOURCES, SCfield(m, c, 1));
      else
        MMstore(m, OTOP(prev), 1, SCfield(m, c, 1));
      break;
    }
    m->pp++;
    MMset(m, 0, NIL);
    return 0;
  }
  if (const int32_t pair = findResource(m, name); pair != NIL && MMsize(m, OTOP(pair)) >= 2) {
    MMstore(m, OTOP(pair), 1, value);
  } else {
    // [[name value] resources] becomes the list: the new pair goes first.
    const int32_t pp = MMgetPP(m);
    if (MMpush(m, MMget(m, 1)) < 0 || MMpush(m, MMget(m, 1)) < 0 || MMpush(m, ITOO(2)) < 0 || MBdeftab(m) < 0 ||
        MMpush(m, MMgetglobal(m, MM_GLOBAL_RESOURCES)) < 0 || MMpush(m, ITOO(2)) < 0 || MBdeftab(m) < 0) {
      MMsetPP(m, pp);
      return -1;
    }
    MMsetglobal(m, MM_GLOBAL_RESOURCES, MMpull(m));
  }
  const int32_t v = MMget(m, 0);
  m->pp++;
  MMset(m, 0, v);
  return 0;
}

int SCsizeress(Mmachine* m)
{
  int n = 0;
  const int32_t limit = SClistLimit(m);
  for (int32_t c = MMgetglobal(m, MM_GLOBAL_RESOURCES); SCisTuple(m, c) && n < limit; c = SCfield(m, c, 1)) n++;
  return n;
}

int SCloadressini(Mmachine* m)
{
  const std::string path = SCsettingsDir() + kResourceFile;
  createWhenMissing(path, SCresourceSettingsText, "XkmRess.ini");
  return pushSettings(m, path);
}

int SCsaveressini(Mmachine* m)
{
  if (KivoSuper) NSCsavefile(m, kResourceFile);
  return 0;  // the string stays as the result
}

int SCloadxkmini(Mmachine* m)
{
  std::string path;
  if (bStandAlone) {
    path = std::string(execpath2) + kStandAloneFile;
  } else {
    path = documentsDir() + kUserFile;
    createWhenMissing(path, SCuserSettingsText, "XkmUser.ini");
  }
  std::string text;
  if (!readSettings(path, &text)) {
    MMset(m, 0, NIL);
    return 0;
  }
  // Another machine gets the text only by naming its signature.
  if (!KivoSuper) {
    char sign[SP_SIGN_LEN + 1];
    SCincSignInit();
    SCincSign(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int64_t>(text.size()), sign);
    if (!sameString(m, MMget(m, 0), std::string("#") + sign)) {
      MMset(m, 0, NIL);
      return 0;
    }
  }
  if (Mpushstrblocn(m, text.data(), static_cast<int32_t>(text.size())) < 0) return -1;
  const int32_t s = MMpull(m);
  MMset(m, 0, s);
  return 0;
}

int SCsavexkmini(Mmachine* m)
{
  if (KivoSuper) NSCsavefile(m, bStandAlone ? kStandAloneFile : kUserFile);
  // Every machine reads the configuration again and rebuilds its
  // partitions. The old records stay owned (plug-ins may still hold them).
  SPreleasepackdir();
  if (SChost.reloadConfig) SChost.reloadConfig();
  SPinitpack();
  return 0;  // the string stays as the result
}
