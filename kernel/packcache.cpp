#include "kernel/packcache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/errors.h"
#include "kernel/errreturn.h"
#include "kernel/machine.h"
#include "kernel/package.h"
#include "kernel/partition.h"
#include "kernel/rights.h"
#include "kernel/strings.h"
#include "support/files.h"
#include "support/log.h"

char cookies[SP_COOKIE_SIZE] = {0};
// Loading goes through the package loader, which reaches the compiler once
// it is installed; tests put stand-ins here.
SPpackSeams SPseams = {};

constexpr int SP_MESSAGES_MAX = 16384;  // compiler messages handed back by the testers
constexpr int64_t SP_STRING_MAX = 2147483647;

#define SP_ERR(m, code, action, result) _scErrSet(m, code, __LINE__, __FILE__, __func__, 0, action, result)

// ---- helpers ----------------------------------------------------------------

static const char* stringArg(Mmachine* m, int32_t w) { return ISREF(w) ? MMstartstr(m, OTOP(w)) : nullptr; }

// Pushes a new zero-filled script string of `len` bytes; its block index,
// or -1 with nothing pushed.
static int32_t pushZeroString(Mmachine* m, int64_t len)
{
  if (len < 0 || len > SP_STRING_MAX) return -1;
  const int32_t p = MMmalloc(m, MMstrwords(len), MM_RAW);
  if (p < 0) return -1;
  MMsetsizestr(m, p, static_cast<int32_t>(len));
  memset(MMstartstr(m, p), 0, static_cast<size_t>(len) + 1);
  if (MMpush(m, PTOO(p)) < 0) {
    MMpull(m);
    return -1;
  }
  return p;
}

// The top word becomes a new string holding text; 0, or -1 (top unchanged).
static int setTopText(Mmachine* m, const std::string& text)
{
  if (Mpushstrblocn(m, text.data(), static_cast<int32_t>(text.size())) < 0) return -1;
  const int32_t w = MMpull(m);
  MMset(m, 0, w);
  return 0;
}

static bool hasRight(int bit) { return (KivoRights & bit) != 0; }

static int32_t currentChannel(Mmachine* m) { return MMgetglobal(m, MM_GLOBAL_CHANNEL); }
static int32_t channelEnvironment(Mmachine* m, int32_t chn) { return MMfetch(m, OTOP(chn), 1); }

// ---- names and signatures ---------------------------------------------------

int SCsign(Mmachine*, const char* content, int64_t length, const char* name, int kind, char* out, size_t outSize)
{
  // The names with an environment, machine or cookie suffix ('$', '&', ';')
  // are never produced: those characters are name characters, so no pack
  // name is classified as such.
  std::string result;
  if (kind == 0) {
    result = name;
  } else if (kind == 1) {
    char sig[SP_SIGN_LEN + 1];
    SCincSignInit();
    SCincSign(reinterpret_cast<const unsigned char*>(content), length, sig);
    result = std::string(name) + "#" + sig;
  } else {
    return -1;
  }
  if (result.size() >= outSize) return -1;
  memcpy(out, result.c_str(), result.size() + 1);
  return 0;
}

const char* SCGetName(const char* path)
{
  const char* last = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') last = p + 1;
  return last;
}

// Feeds the file part of every package name of the chain, each with its
// NUL, as one piece; stops at the initial environment or nil.
static void signEnvironment(Mmachine* m, int32_t env)
{
  const int32_t initial = MMgetglobal(m, MM_GLOBAL_INITENV);
  while (ISREF(env) && env != initial) {
    const int32_t cell = OTOP(env);
    const int32_t pkg = MMfetch(m, cell, 0);
    if (ISREF(pkg)) {
      // A package's name is a name string: its text begins at data word 0.
      const int32_t name = MMfetch(m, OTOP(pkg), PAK_NAME);
      if (ISREF(name)) {
        const char* file = SCGetName(reinterpret_cast<const char*>(MMstart(m, OTOP(name))));
        SCincSign(reinterpret_cast<const unsigned char*>(file), static_cast<int64_t>(strlen(file)) + 1, nullptr);
      }
    }
    env = MMfetch(m, cell, 1);
  }
}

int SCsignenv(Mmachine* m)
{
  char sig[SP_SIGN_LEN + 1];
  SCincSignInit();
  signEnvironment(m, MMget(m, 0));
  SCincSign(nullptr, 0, sig);
  return setTopText(m, sig) < 0 ? -1 : 0;
}

int SCsignmachine(Mmachine* m)
{
  char sig[SP_SIGN_LEN + 1];
  SCincSignInit();
  for (int32_t l = MMgetglobal(m, MM_GLOBAL_CHANNELS); ISREF(l); l = MMfetch(m, OTOP(l), 1)) {
    const int32_t chn = MMfetch(m, OTOP(l), 0);
    if (ISREF(chn)) signEnvironment(m, channelEnvironment(m, chn));
  }
  SCincSign(nullptr, 0, sig);
  return Mpushstrbloc(m, sig) < 0 ? -1 : 0;
}

// ---- finding and storing ----------------------------------------------------

int SPcheckpack(Mmachine* m)
{
  const char* name = stringArg(m, MMget(m, 0));
  if (!name) return 0;
  // A signed partition name needs no right: it is found only when the
  // content still matches its signature.
  const bool signedInPartition = SPgettypsign(name) == 1 && !IsKivoSystemDir(name, nullptr);
  if (!signedInPartition && !hasRight(KIVO_RIGHT_R)) return SP_ERR(m, 13, SCERR_SETNIL, 0);
  char full[SP_PATH_MAX];
  if (SPfindfile(Firstpack, name, nullptr, full) != 0) return SP_ERR(m, 9, SCERR_SETNIL, 0);
  return setTopText(m, full) < 0 ? -1 : 0;
}

namespace {
// What was at a path before a writer opened it, so that a failed write can
// leave it as it was found: a new file is removed, an appended one cut back
// to its old length. A device or a file overwritten whole is left.
struct SPwriteTarget {
  bool existed = false;
  bool regular = false;
  off_t length = 0;
  explicit SPwriteTarget(const char* path)
  {
    struct stat st;
    existed = lstat(path, &st) == 0;
    regular = existed && S_ISREG(st.st_mode);
    length = regular ? st.st_size : 0;
  }
  void undo(const char* path, bool append) const
  {
    if (!existed) remove(path);
    else if (append && regular && truncate(path, length) != 0) MMechostr(2, "%s : not cut back\n", path);
  }
};
}  // namespace

// Writes n bytes into f, flushes and closes it; every step is checked and f
// is closed whatever happens. false with errno from the failing step.
static bool writeWhole(FILE* f, const char* data, size_t n)
{
  bool ok = fwrite(data, 1, n, f) == n;
  if (ok) ok = fflush(f) == 0;
  const int saved = errno;
  const bool closed = fclose(f) == 0;
  if (!ok) errno = saved;
  return ok && closed;
}

// Writes the string block content into f and answers 0 on top; a write that
// fails answers as a failed open with its log line (report) and leaves the
// target as it was found.
static int writeContent(Mmachine* m, int32_t content, FILE* f, const char* path, const SPwriteTarget& before,
                        bool append, void (*report)(const char* path))
{
  if (!writeWhole(f, MMstartstr(m, content), static_cast<size_t>(MMsizestr(m, content)))) {
    report(path);
    before.undo(path, append);
    return SP_ERR(m, 5, SCERR_SETNIL, 0);
  }
  MMset(m, 0, ITOO(0));
  return 0;
}

static void storeFailed(const char* full)
{
  MMechostr(2, "_storepack error (fopen) : %d  %s\nfor file : %s\n", errno, strerror(errno), full);
  if (SPisCacheMode()) MMechostr(2, "Cache file : %s\n", full);
}

static int storePack(Mmachine* m, bool keepCase)
{
  const int32_t nameWord = MMpull(m);
  const char* name = stringArg(m, nameWord);
  if (!name) return SP_ERR(m, 8, SCERR_SETNIL, 0);
  char plain[SP_PATH_MAX];
  SPgetname(name, plain);
  const int kind = SPgettypsign(name);
  const int32_t contentWord = MMget(m, 0);
  if (kind < 0) return SP_ERR(m, ISREF(contentWord) ? 4 : 8, SCERR_SETNIL, 0);
  if (!hasRight(kind == 0 ? KIVO_RIGHT_W : KIVO_RIGHT_K)) return SP_ERR(m, 13, SCERR_SETNIL, 0);
  if (!ISREF(contentWord)) return SP_ERR(m, 8, SCERR_SETNIL, 0);
  const int32_t content = OTOP(contentWord);

  // A signed name must carry exactly this content's signature, in lower case.
  char expected[SP_PATH_MAX + SP_SIGN_LEN + 2];
  if (SCsign(m, MMstartstr(m, content), MMsizestr(m, content), plain, kind, expected, sizeof expected) != 0 ||
      strcmp(expected, name) != 0)
    return SP_ERR(m, 18, SCERR_SETNIL, 0);

  char full[SP_PATH_MAX];
  const int placed = keepCase ? SPaddfile2(Firstpack, expected, nullptr, full)
                              : SPaddfile(Firstpack, expected, nullptr, full);
  if (placed != 0) {
    if (placed == -1) full[0] = 0;
    MMechostr(2, "_storepack error (fopen) : %d  %s\nfor file : %s\n", errno, strerror(errno), full);
    if (placed == -2 && SPisCacheMode()) MMechostr(2, "Cache file : %s\n", full);
    return SP_ERR(m, 5, SCERR_SETNIL, 0);
  }
  const SPwriteTarget before(full);
  FILE* f = kivo_fopen_write(full, "wb");
  if (!f) {
    storeFailed(full);
    return SP_ERR(m, 5, SCERR_SETNIL, 0);
  }
  return writeContent(m, content, f, full, before, false, storeFailed);
}

int SPstorepack(Mmachine* m) { return storePack(m, false); }
int SPstorepack2(Mmachine* m) { return storePack(m, true); }

int SPgetpack(Mmachine* m)
{
  const char* arg = stringArg(m, MMget(m, 0));
  if (!arg) return SP_ERR(m, 5, SCERR_SETNIL, 0);
  // The path's block may move with the allocation below.
  const std::string path = arg;
  FILE* f = kivo_fopen_regular(path.c_str());
  if (!f) return SP_ERR(m, 5, SCERR_SETNIL, 0);
  struct stat st;
  if (fstat(fileno(f), &st) != 0) {
    fclose(f);
    return SP_ERR(m, 5, SCERR_SETNIL, 0);
  }
  const int64_t len = static_cast<int64_t>(st.st_size);
  if (len > SP_STRING_MAX) {
    fclose(f);
    MMechostr(2, "Error opening the file %s : the file is too large\n\n", path.c_str());
    return SP_ERR(m, 5, SCERR_SETNIL, 0);
  }
  const int32_t p = pushZeroString(m, len);
  if (p < 0) {
    fclose(f);
    return -1;
  }
  // A file that shrank since it was measured gives what could be read.
  const size_t got = fread(MMstartstr(m, p), 1, static_cast<size_t>(len), f);
  fclose(f);
  MMsetsizestr(m, p, static_cast<int32_t>(got));
  MMstartstr(m, p)[got] = 0;
  const int32_t w = MMpull(m);
  MMset(m, 0, w);
  return 0;
}

// A path for prefix comparison: '/' made '\', letters A to Z lower-cased.
static std::string comparable(std::string s)
{
  for (char& c : s) {
    if (c == '/') c = '\\';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// True when `path` lies inside the directory `dir` (both comparable forms).
static bool inside(const std::string& path, std::string dir)
{
  if (dir.empty()) return false;
  if (dir.back() != '\\') dir += '\\';
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0;
}

int SPdeletepack(Mmachine* m)
{
  const char* arg = stringArg(m, MMget(m, 0));
  if (!arg) return SP_ERR(m, 8, SCERR_NONE, 0);
  if (SPisCacheMode()) return SP_ERR(m, 15, SCERR_NONE, 0);
  if (strlen(arg) >= SP_PATH_MAX) return SP_ERR(m, 7, SCERR_NONE, 0);
  // A ".." part would reach outside the directory it seems to be in.
  if (SPescapes(arg)) return SP_ERR(m, 9, SCERR_NONE, 0);
  const std::string path = comparable(arg);
  bool allowed = false;
  const std::string home = SPhomeDir();
  if (!home.empty())
    allowed = inside(path, comparable(home + "/Pictures")) || inside(path, comparable(home + "/Documents"));
  for (Packdir* r = Firstpack; r && !allowed; r = r->next)
    if (r->capacity != -1) allowed = inside(path, comparable(r->path));
  struct stat st;
  if (!allowed || lstat(arg, &st) != 0 || remove(arg) != 0) return SP_ERR(m, 9, SCERR_NONE, 0);
  MMset(m, 0, NIL);
  return 0;
}

int SPuncypherpack(Mmachine* m)
{
  const char* dst = stringArg(m, MMget(m, 0));
  const char* src = stringArg(m, MMget(m, 1));
  if (!dst || !src) {
    MMpull(m);
    return SP_ERR(m, 8, SCERR_SETNIL, 0);
  }
  const std::string base = Firstpack ? Firstpack->path : "";
  const std::string srcPath = base + src;
  const std::string dstPath = base + dst;
  MMpull(m);
  if (!Firstpack || SPescapes(src) || SPescapes(dst) || !SPseams.descramble) return SP_ERR(m, 5, SCERR_SETNIL, 0);
  FILE* f = kivo_fopen_regular(srcPath.c_str());
  if (!f) {
    MMechostr(0, "_uncypherpack - cannot open src file: %s\n", srcPath.c_str());
    return SP_ERR(m, 5, SCERR_SETNIL, 0);
  }
  std::vector<unsigned char> buf;
  struct stat st;
  bool ok = fstat(fileno(f), &st) == 0 && !S_ISDIR(st.st_mode);
  const int64_t len = ok ? static_cast<int64_t>(st.st_size) : 0;
  try {
    buf.resize(static_cast<size_t>(len) + 1);
  } catch (const std::exception&) {
    fclose(f);
    MMechostr(0, "_uncypherpack - cannot allocate buffer\n");
    return SP_ERR(m, 12, SCERR_SETNIL, 0);
  }
  const int64_t got = ok ? static_cast<int64_t>(fread(buf.data(), 1, static_cast<size_t>(len), f)) : 0;
  fclose(f);
  buf[static_cast<size_t>(got)] = 0;
  // Shorter than its 4-byte header: nothing to unscramble.
  if (!ok || got < 4) return SP_ERR(m, 5, SCERR_SETNIL, 0);
  SPseams.descramble(buf.data() + 4, got - 4);
  const SPwriteTarget before(dstPath.c_str());
  FILE* out = kivo_fopen_write(dstPath.c_str(), "wb");
  if (!out || !writeWhole(out, reinterpret_cast<const char*>(buf.data()) + 4, static_cast<size_t>(got - 4))) {
    MMechostr(0, "_uncypherpack - cannot open dst file: %s\n", dstPath.c_str());
    if (out) before.undo(dstPath.c_str(), false);
    return SP_ERR(m, 5, SCERR_SETNIL, 0);
  }
  MMset(m, 0, ITOO(0));
  return 0;
}

int SPgetmodifypack(Mmachine* m)
{
  const char* name = stringArg(m, MMget(m, 0));
  if (!name) return SP_ERR(m, 8, SCERR_SETNIL, 0);
  const int kind = SPgettypsign(name);
  if (kind < 0) return SP_ERR(m, 18, SCERR_SETNIL, 0);
  if (!hasRight(kind == 0 ? KIVO_RIGHT_W : KIVO_RIGHT_K)) return SP_ERR(m, 13, SCERR_SETNIL, 0);
  char full[SP_PATH_MAX];
  const int placed = SPaddfile(Firstpack, name, nullptr, full);
  if (placed == -2) {
    MMpull(m);
    MMechostr(2, "file : %s\n", full);
    return MERRWRITE;
  }
  if (placed != 0) return SP_ERR(m, 18, SCERR_SETNIL, 0);
  return setTopText(m, full) < 0 ? -1 : 0;
}

static void openFailed(const char* who, const char* path)
{
  MMechostr(2, "%s : Could not open file : %s\n", who, path);
  if (SPisCacheMode()) MMechostr(2, "Cache file : %s\n", path);
}
static void createFailed(const char* path) { openFailed("_createpack", path); }
static void appendFailed(const char* path) { openFailed("_appendpack", path); }

static int writePack(Mmachine* m, bool append)
{
  const char* who = append ? "_appendpack" : "_createpack";
  const int32_t pathWord = MMpull(m);
  const char* path = stringArg(m, pathWord);
  const int32_t contentWord = MMget(m, 0);
  if (!path || !ISREF(contentWord)) return SP_ERR(m, 8, SCERR_SETNIL, 0);
  const char* file = SCGetName(path);
  if (!file[0] || strcmp(file, ".") == 0) return SP_ERR(m, append ? 5 : 8, SCERR_SETNIL, 0);

  SPcheckdirandcreate(path);
  const std::string dir(path, static_cast<size_t>(file - path));
  struct stat st;
  if (!dir.empty() && (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
    MMechostr(2, "%s : directory creation error %s\n", who, path);

  const SPwriteTarget before(path);
  FILE* f = kivo_fopen_write(path, append ? "a+b" : "wb");
  // Another writer may hold the file for a moment: appending retries.
  for (int tries = 0; !f && append && tries < 32; tries++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    f = kivo_fopen_write(path, "a+b");
  }
  if (!f) {
    (append ? appendFailed : createFailed)(path);
    return SP_ERR(m, 5, SCERR_SETNIL, 0);
  }
  const int32_t content = OTOP(contentWord);
  return writeContent(m, content, f, path, before, append, append ? appendFailed : createFailed);
}

int SPcreatepack(Mmachine* m) { return writePack(m, false); }
int SPappendpack(Mmachine* m) { return writePack(m, true); }

int SPWtoP(Mmachine*) { return 0; }
int SPPtoS(Mmachine*) { return 0; }

int SPgetlongname(Mmachine* m)
{
  const char* mark = stringArg(m, MMget(m, 0));
  const char* name = stringArg(m, MMget(m, 1));
  const int32_t contentWord = MMget(m, 2);
  MMpull(m);
  MMpull(m);
  if (!mark || !name || !ISREF(contentWord)) return SP_ERR(m, 8, SCERR_SETNIL, 0);
  const int kind = SPgettypsign(mark);
  if (kind < 0) return SP_ERR(m, 18, SCERR_SETNIL, 0);
  const int32_t content = OTOP(contentWord);
  std::vector<char> out(strlen(name) + SP_SIGN_LEN + 2);
  SCsign(m, MMstartstr(m, content), MMsizestr(m, content), name, kind, out.data(), out.size());
  return setTopText(m, out.data()) < 0 ? -1 : 0;
}

int SPfileSign(Mmachine* m)
{
  const char* path = stringArg(m, MMget(m, 0));
  if (!path) return 0;
  FILE* f = kivo_fopen_regular(path);
  if (!f) return SP_ERR(m, 5, SCERR_SETNIL, 0);
  char sig[SP_SIGN_LEN + 1];
  SCsignFile(f, sig);
  fclose(f);
  return setTopText(m, std::string("#") + sig) < 0 ? -1 : 0;
}

int SPsetCookies(Mmachine* m)
{
  const char* text = stringArg(m, MMget(m, 0));
  if (!cookies[0] && text) {
    const int32_t len = MMsizestr(m, OTOP(MMget(m, 0)));
    if (len > 0 && len <= SP_COOKIE_SIZE - 2 && strlen(text) == static_cast<size_t>(len)) memcpy(cookies, text, static_cast<size_t>(len) + 1);
  }
  return 0;
}

// ---- loading ----------------------------------------------------------------

namespace {
// The package files being loaded now, outermost first: a load started while
// another compiles (an include) nests in it. Empty between loads.
struct SPloadChain {
  struct Link {
    std::string path;  // the file found, which tells two names of one file alike
    std::string name;  // as the script gave it, for the messages
  };
  std::vector<Link> links;
};
SPloadChain SPloading;

// Holds one link of the chain for the length of a load.
class SPloadLink {
 public:
  SPloadLink(const std::string& path, const std::string& name) { SPloading.links.push_back({path, name}); }
  ~SPloadLink() { SPloading.links.pop_back(); }
  SPloadLink(const SPloadLink&) = delete;
  SPloadLink& operator=(const SPloadLink&) = delete;
};

// "a.pkg -> b.pkg -> next": the chain from the outermost load.
std::string chainText(const std::string& next)
{
  std::string text;
  for (const SPloadChain::Link& l : SPloading.links) text += l.name + " -> ";
  return text + next;
}
}  // namespace

int SPloadpak(Mmachine* m)
{
  const char* arg = stringArg(m, MMget(m, 0));
  if (!arg) return SP_ERR(m, 8, SCERR_SETNIL, 0);
  const int32_t chn = currentChannel(m);
  if (!ISREF(chn)) {
    MMset(m, 0, NIL);
    return merrlog(__LINE__, "packcache", MERRSYN);
  }
  const std::string name = arg;
  char full[SP_PATH_MAX];
  if (SPfindfile(Firstpack, name.c_str(), nullptr, full) != 0) {
    MMechostr(0, "%s : not found\n", name.c_str());
    return SP_ERR(m, 9, SCERR_SETNIL, 0);
  }
  if (!PKcompiler.loader) return SP_ERR(m, 5, SCERR_SETNIL, 0);
  // A package that includes itself, directly or through others, would load
  // for ever; an endless chain of distinct ones is stopped by the depth.
  for (const SPloadChain::Link& l : SPloading.links)
    if (l.path == full) {
      MMechostr(0, "%s : include cycle %s\n", name.c_str(), chainText(name).c_str());
      return SP_ERR(m, 9, SCERR_SETNIL, 0);
    }
  if (SPloading.links.size() >= static_cast<size_t>(SP_LOAD_DEPTH_MAX)) {
    MMechostr(0, "%s : packages nested more than %d deep: %s\n", name.c_str(), SP_LOAD_DEPTH_MAX,
              chainText(name).c_str());
    return SP_ERR(m, 9, SCERR_SETNIL, 0);
  }
  SPloadLink link(full, name);
  const int32_t pp = MMgetPP(m);
  if (MMpush(m, channelEnvironment(m, chn)) < 0) {
    MMsetPP(m, pp);
    return -1;
  }
  const int code = PKcompiler.loader(m, full, name.c_str());
  if (code != 0) {
    MMsetPP(m, pp);
    MMset(m, 0, NIL);
    return code;
  }
  const int32_t env = MMpull(m);
  // The channel's block may have moved during the compilation.
  const int32_t chnNow = currentChannel(m);
  if (ISREF(chnNow)) MMstore(m, OTOP(chnNow), 1, env);
  MMsetPP(m, pp);
  MMset(m, 0, ITOO(0));
  return 0;
}

// "tmp/tmp<ticks>.pkg", the name given to a package compiled from text.
static std::string textPackageName(Mmachine* m)
{
  const int ticks = SPseams.tickcount ? SPseams.tickcount(m) : 0;
  return "tmp/tmp" + std::to_string(ticks) + ".pkg";
}

int SPloadpakS(Mmachine* m)
{
  if (!ISREF(MMget(m, 0))) return SP_ERR(m, 8, SCERR_SETNIL, 0);
  const int32_t chn = currentChannel(m);
  if (!ISREF(chn)) {
    MMset(m, 0, NIL);
    return merrlog(__LINE__, "packcache", MERRSYN);
  }
  if (!PKcompiler.loaderS) return SP_ERR(m, 5, SCERR_SETNIL, 0);
  const std::string name = textPackageName(m);
  const std::string text = stringArg(m, MMget(m, 0));
  const int32_t pp = MMgetPP(m);
  if (MMpush(m, channelEnvironment(m, currentChannel(m))) < 0) {
    MMsetPP(m, pp);
    return -1;
  }
  if (PKcompiler.loaderS(m, text.c_str(), name.c_str()) != 0) {
    MMsetPP(m, pp);
    return SP_ERR(m, 2, SCERR_SETNIL, 0);
  }
  const int32_t env = MMpull(m);
  const int32_t chnNow = currentChannel(m);
  if (ISREF(chnNow)) MMstore(m, OTOP(chnNow), 1, env);
  MMsetPP(m, pp);
  MMset(m, 0, ITOO(0));
  return 0;
}

// Shared end of the testers: nil when it compiles, else the messages.
static int testResult(Mmachine* m, int code, const std::vector<char>& messages)
{
  if (code == 0) {
    MMset(m, 0, NIL);
    return 0;
  }
  return setTopText(m, std::string(messages.data(), strnlen(messages.data(), messages.size()))) < 0 ? -1 : 0;
}

int SPtestpak(Mmachine* m)
{
  const char* arg = stringArg(m, MMget(m, 0));
  if (!arg) return 0;
  if (!ISREF(currentChannel(m))) return SP_ERR(m, 8, SCERR_SETNIL, 0);
  const std::string name = arg;
  char full[SP_PATH_MAX];
  if (SPfindfile(Firstpack, name.c_str(), nullptr, full) != 0) {
    MMechostr(0, "%s : not found\n", name.c_str());
    return SP_ERR(m, 9, SCERR_SETNIL, 0);
  }
  if (!PKcompiler.test) return SP_ERR(m, 5, SCERR_SETNIL, 0);
  std::vector<char> messages(SP_MESSAGES_MAX, 0);
  const int32_t pp = MMgetPP(m);
  // Checked against the channel's packages, as _load compiles in them.
  if (MMpush(m, channelEnvironment(m, currentChannel(m))) < 0) return -1;
  const int code = PKcompiler.test(m, full, name.c_str(), messages.data(), SP_MESSAGES_MAX);
  MMsetPP(m, pp);
  return testResult(m, code, messages);
}

int SPtestpakS(Mmachine* m)
{
  if (!ISREF(MMget(m, 0))) return 0;
  if (!ISREF(currentChannel(m))) {
    MMset(m, 0, NIL);
    return merrlog(__LINE__, "packcache", MERRSYN);
  }
  if (!PKcompiler.testS) return SP_ERR(m, 5, SCERR_SETNIL, 0);
  const std::string name = textPackageName(m);
  const std::string text = stringArg(m, MMget(m, 0));
  std::vector<char> messages(SP_MESSAGES_MAX, 0);
  const int32_t pp = MMgetPP(m);
  if (MMpush(m, channelEnvironment(m, currentChannel(m))) < 0) return -1;
  const int code = PKcompiler.testS(m, text.c_str(), name.c_str(), messages.data(), SP_MESSAGES_MAX);
  MMsetPP(m, pp);
  return testResult(m, code, messages);
}

int SCloadhardbis(Mmachine* m)
{
  const char* arg = stringArg(m, MMget(m, 0));
  const int32_t chn = currentChannel(m);
  if (!arg || !ISREF(chn)) return 0;
  const int32_t pak = Msearchpak(m, MMgetglobal(m, MM_GLOBAL_SYSPACKS), arg);
  if (pak < 0) return MERRFILE;
  const int32_t pp = MMgetPP(m);
  if (MMpush(m, channelEnvironment(m, chn)) < 0 || MMpush(m, PTOO(pak)) < 0 || PKaddpak(m) != 0) {
    MMsetPP(m, pp);
    return MERRMEM;
  }
  const int32_t env = MMpull(m);
  // The channel's block may have moved with the new cell.
  MMstore(m, OTOP(currentChannel(m)), 1, env);
  MMsetPP(m, pp);
  return 0;
}

int SCloadhard(Mmachine* m)
{
  const int code = SCloadhardbis(m);
  MMset(m, 0, ITOO(code));
  return code;
}

int SPloadInclude(Mmachine* m)
{
  const int code = SPloadpak(m);
  const int32_t result = MMpull(m);
  if (code != 0 || result != ITOO(0)) return merrlog(__LINE__, "packcache", MERRSYN);
  const int32_t chn = currentChannel(m);
  if (!ISREF(chn)) return merrlog(__LINE__, "packcache", MERRSYN);
  const int32_t env = channelEnvironment(m, chn);
  if (env == NIL || !PKcompiler.setIncludeEnvironment) return merrlog(__LINE__, "packcache", MERRSYN);
  PKcompiler.setIncludeEnvironment(m, env);
  return 0;
}

const NativeDefinition SPpackNatives[] = {
    {"_checkpack", 1, "fun [S] P", SPcheckpack},
    {"_storepack", 2, "fun [S S] I", SPstorepack},
    {"_storepack2", 2, "fun [S S] I", SPstorepack2},
    {"_getpack", 1, "fun [P] S", SPgetpack},
    {"_deletepack", 1, "fun [P] P", SPdeletepack},
    {"_uncypherpack", 2, "fun [S S] I", SPuncypherpack},
    {"_getmodifypack", 1, "fun [S] W", SPgetmodifypack},
    {"_createpack", 2, "fun [S W] I", SPcreatepack},
    {"_appendpack", 2, "fun [S W] I", SPappendpack},
    {"_WtoP", 1, "fun [W] P", SPWtoP},
    {"_PtoS", 1, "fun [P] S", SPPtoS},
    {"_getlongname", 3, "fun [S S S] S", SPgetlongname},
    {"_fileSign", 1, "fun [P] S", SPfileSign},
    {"_signenv", 1, "fun [Env] S", SCsignenv},
    {"_signmachine", 0, "fun [] S", SCsignmachine},
    {"_setCookies", 1, "fun [S] S", SPsetCookies},
    {"_load", 1, "fun [S] I", SPloadpak},
    {"_loadS", 1, "fun [S] I", SPloadpakS},
    {"_testpak", 1, "fun [S] S", SPtestpak},
    {"_testpakS", 1, "fun [S] S", SPtestpakS},
    {"_loadhard", 1, "fun [S] I", SCloadhard},
};
const int SPpackNativesCount = sizeof SPpackNatives / sizeof SPpackNatives[0];
