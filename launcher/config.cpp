/*
 * Works out the launcher's directories and loads its settings from xkm.ini into process-wide
 * variables. FindPaths has to run first, because the ini file is looked up through execpath2 and
 * the log directory it sets may be replaced by the file. GetStandAlone belongs before LoadXkmIni,
 * which consults bStandAlone when it resolves a relative log directory. The three loaders each
 * read the whole file again through forEachLine and act only on the keys they know.
 */
#include "launcher/config.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <strings.h>
#include <unistd.h>

#include "kernel/compiler/numconv.h"
#include "kernel/net/socks.h"
#include "kernel/partition.h"
#include "launcher/host.h"
#include "launcher/log.h"
#include "launcher/plugin_registry.h"

char execpath[KIVO_PATH_MAX];
char execpath2[KIVO_PATH_MAX];
char lappdatapath[KIVO_PATH_MAX];
char mydcmtspath[KIVO_PATH_MAX];
char mydcmtspathsub2[KIVO_PATH_MAX];
char cachepath[KIVO_PATH_MAX];
char logfilespath[KIVO_PATH_MAX];
char logfilespath2[KIVO_PATH_MAX];

int bStandAlone = 0;
int STDPORT = 1200;
// Counted in 32-bit words: 0x10000000 is 1024 * 262144, the same as a memorymax of 1024.
int MAX_TAPE_SIZE = 0x10000000;
int optionRuntimeChecks = 0;
char forcedIP[64];
char HTTPproxy[256];
char hardware3d[128];
int KIVO_DEVELOPER = 0;

// One megabyte of tape, in 32-bit words.
static constexpr int WORDS_PER_MB = 262144;
// The largest memorymax whose word count still fits a positive int.
static constexpr int MEMORYMAX_LIMIT = 8191;

// dst must be a buffer of KIVO_PATH_MAX bytes; a longer path is cut, but still terminated.
static void storePath(char* dst, const std::string& src)
{
  snprintf(dst, KIVO_PATH_MAX, "%s", src.c_str());
}

// Follows the /proc link to the running binary and swaps the file name for sub: /opt/app/run with
// "/data" gives /opt/app/data. When the link can't be read the result is sub alone, so calling
// with "" yields the empty string that FindPaths tests for.
std::string GetApplicationResourcesDir(const std::string& sub)
{
  char link[64];
  snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(getpid()));
  char target[KIVO_PATH_MAX];
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) {
    perror("readlink");
    return sub;
  }
  // readlink writes no terminator; the byte held back in its size argument leaves room for this
  // one.
  target[n] = 0;
  std::string dir(target);
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
  return dir + sub;
}

std::string GetApplicationSupportDir(const std::string& sub) { return GetApplicationResourcesDir(sub); }
std::string GetLibraryDir(const std::string& sub) { return GetApplicationResourcesDir(sub); }

std::string GetDocumentsDir(const std::string& sub)
{
  const char* home = getenv("HOME");
  if (!home) {
    const struct passwd* pw = getpwuid(getuid());
    home = pw && pw->pw_dir ? pw->pw_dir : "";
  }
  return std::string(home) + "/Documents" + sub;
}

std::string GetTempDir(const std::string& sub)
{
  const char* tmp = getenv("TMPDIR");
  return std::string(tmp ? tmp : "/tmp") + sub;
}

// Returns -1 before touching any of the path buffers when the program's directory is unknown.
int FindPaths()
{
  std::string exe = GetApplicationResourcesDir("");
  if (exe.empty()) {
    MMechostr(2, "Error : Could not get the path to the application bundle. Please make sure you are "
                 "running the application from the bundle it was exported into.");
    return -1;
  }
  std::string support = GetApplicationSupportDir("");
  // The last part of the program's directory names its temporary folder: /opt/app gives
  // /tmp/app/cache and /tmp/app/logs when TMPDIR is unset.
  std::string last = exe.substr(exe.rfind('/') + 1);
  std::string temp = GetTempDir("/" + last);
  std::string documents = GetDocumentsDir("");
  storePath(execpath, exe);
  storePath(execpath2, exe + "/");
  storePath(cachepath, temp + "/cache");
  storePath(lappdatapath, support);
  storePath(mydcmtspath, documents);
  storePath(mydcmtspathsub2, documents + "/");
  storePath(logfilespath, temp + "/logs");
  storePath(logfilespath2, temp + "/logs/");
  return 0;
}

// A file that can't be opened reads as no lines. A carriage return before the newline stays in the
// line, and the cutters treat it as a separator.
std::vector<std::string> CFGreadLines(const char* path)
{
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  if (!in) return lines;
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // An overlong line ends the reading: the lines before it are kept, those after it are dropped
    // too.
    if (end - start > static_cast<size_t>(CONFIG_LINE_MAX)) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Cuts the line in place: r reads, w writes the unescaped text behind it, and the words point into
// line itself. Words past maxWords are parsed but not stored, so the count returned never exceeds
// maxWords.
int strCutting(char* line, char** words, int maxWords)
{
  int count = 0;
  char* r = line;
  char* w = line;
  auto separator = [](char c) { return c == ' ' || c == '\r' || c == '\n'; };
  while (*r) {
    while (*r && separator(*r)) r++;
    if (!*r) break;
    char* word = w;
    while (*r && !separator(*r)) {
      if (*r != '\\') {
        *w++ = *r++;
        continue;
      }
      r++;
      if (!*r) break;  // a backslash at the end of the line gives nothing
      if (*r == 'n') {
        *w++ = '\n';
        r++;
      } else if (*r == 'z') {
        *w++ = 0;  // ends the word's text
        r++;
      } else if (isdigit(static_cast<unsigned char>(*r))) {
        int v = 0;
        // Takes up to three decimal digits as a character code: \065 gives 'A', while \0101 gives
        // code 10 followed by a plain '1'.
        for (int i = 0; i < 3 && isdigit(static_cast<unsigned char>(*r)); i++) v = v * 10 + (*r++ - '0');
        *w++ = static_cast<char>(v);
      } else {
        *w++ = *r++;
      }
    }
    // Must be noted before the terminator is written: without escapes w has caught up with r, and
    // the 0 would land on the separator and look like the end of the line.
    bool more = *r != 0;
    if (more) r++;  // w <= r - 1 here, so the terminator never overwrites unread text
    *w++ = 0;
    if (count < maxWords) words[count++] = word;
    if (!more) break;
  }
  return count;
}

// Splits at any white space, without escapes (the user-key reader).
static int spaceCutting(char* line, char** words, int maxWords)
{
  int count = 0;
  char* p = line;
  while (*p) {
    while (*p && isspace(static_cast<unsigned char>(*p))) p++;
    if (!*p) break;
    char* word = p;
    while (*p && !isspace(static_cast<unsigned char>(*p))) p++;
    if (*p) *p++ = 0;
    if (count < maxWords) words[count++] = word;
  }
  return count;
}

static std::string configPath() { return std::string(execpath2) + "xkm.ini"; }

typedef int (*Cutter)(char*, char**, int);

// Calls apply(key, value, third) for every line of two words or more.
template <typename F>
static void forEachLine(Cutter cut, F apply)
{
  for (std::string& line : CFGreadLines(configPath().c_str())) {
    char* words[3] = {nullptr, nullptr, nullptr};
    // The cutters write into their input, so they get a terminated copy. The words point into it
    // and die with this iteration; apply has to copy what it wants to keep.
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back(0);
    if (cut(buf.data(), words, 3) < 2) continue;
    if (!apply(words[0], words[1], words[2])) return;
  }
}

static bool keyIs(const char* word, const char* key) { return strcasecmp(word, key) == 0; }

// The first standalone line decides and ends the scan; without one, bStandAlone keeps the value it
// had.
int GetStandAlone()
{
  forEachLine(strCutting, [](const char* key, const char* value, const char*) {
    if (!keyIs(key, "standalone")) return true;
    bStandAlone = strcasecmp(value, "yes") == 0 ? 1 : 0;
    return false;
  });
  return bStandAlone;
}

static void setLogDirectory(const char* value)
{
  std::string dir;
  // value + 1 skips only the dot and keeps the slash as the joint: ./logs under /opt/app becomes
  // /opt/app/logs.
  if (strncmp(value, "./", 2) == 0 || strncmp(value, ".\\", 2) == 0)
    dir = std::string(bStandAlone ? execpath : lappdatapath) + (value + 1);
  else
    dir = value;
  storePath(logfilespath, dir);
  storePath(logfilespath2, dir + "/");
  MMechostr(16, "Log dir : %s\n", logfilespath);
}

// Needed because strCutting doesn't split at tabs, which can therefore still cling to a word.
static std::string trimmed(const char* s)
{
  std::string t(s);
  size_t b = t.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return std::string();
  size_t e = t.find_last_not_of(" \t\r\n\v\f");
  return t.substr(b, e - b + 1);
}

// Goes through the whole file, so a repeated port or memorymax takes its last value, while each
// cache, disku, diska or plugin line makes a registration of its own.
int LoadXkmIni()
{
  forEachLine(strCutting, [](const char* key, const char* value, const char* third) {
    int n = 0;
    if (keyIs(key, "port")) {
      a2i10(value, &n);
      STDPORT = n;
    } else if (keyIs(key, "memorymax")) {
      a2i10(value, &n);
      // Out-of-range sizes are clamped so the tape limit stays a positive word count.
      if (n < 1) n = 1;
      // 8191 * 262144 is 2147221504 and still fits an int; 8192 would make exactly 2^31 and
      // overflow.
      if (n > MEMORYMAX_LIMIT) n = MEMORYMAX_LIMIT;
      MAX_TAPE_SIZE = n * WORDS_PER_MB;
    } else if (keyIs(key, "cache")) {
      SPregistPart(value, third ? third : "", 0);
    } else if (keyIs(key, "disku")) {
      SPregistPart(value, third ? third : "", 1);
    } else if (keyIs(key, "diska")) {
      SPregistPart(value, third ? third : "", 2);
    } else if (keyIs(key, "logsp")) {
      setLogDirectory(value);
    } else if (keyIs(key, "plugin")) {
      SCregistStaticPlugin(trimmed(value).c_str());
    }
    return true;
  });
  return 0;
}

// Copies value into dst when it fits (at most size - 1 characters).
static void copyIfFits(char* dst, size_t size, const char* value)
{
  // An overlong value leaves dst as it was, since a shortened address or name would be a different
  // one.
  if (strlen(value) < size) snprintf(dst, size, "%s", value);
}

// Reads the same xkm.ini with spaceCutting, so here a backslash is an ordinary character and a tab
// separates words.
int LoadXkmUserIni()
{
  forEachLine(spaceCutting, [](const char* key, const char* value, const char*) {
    if (keyIs(key, "echo")) {
      int mask = 0;
      h2i(value, &mask);
      MaskEcho = static_cast<uint32_t>(mask);
    } else if (keyIs(key, "log")) {
      // Checking flog keeps a repeated setting from opening a log that is already open or closing
      // one that isn't.
      if (strcasecmp(value, "yes") == 0 && !flog) LOGopen();
      else if (strcasecmp(value, "no") == 0 && flog) LOGclose();
    } else if (keyIs(key, "runtime-checks")) {
      // Words other than on and off change nothing, unlike developer_mode, where whatever isn't
      // yes switches it off.
      if (strcasecmp(value, "on") == 0) optionRuntimeChecks = 1;
      else if (strcasecmp(value, "off") == 0) optionRuntimeChecks = 0;
    } else if (keyIs(key, "backgroundTask")) {
      if (strcasecmp(value, "yes") == 0) {
        MMechostr(2, "Use Background task mode.\n");
        KivoBackgroundTask = 1;
      }
    } else if (keyIs(key, "forcedIP")) {
      copyIfFits(forcedIP, sizeof forcedIP, value);
    } else if (keyIs(key, "HTTPproxy")) {
      copyIfFits(HTTPproxy, 64, value);
    } else if (keyIs(key, "Socks5Uname")) {
      if (strlen(value) <= 254) SOCKSsetUsername(value);
    } else if (keyIs(key, "Socks5Pword")) {
      if (strlen(value) <= 254) SOCKSsetPassword(value);
    } else if (keyIs(key, "3dhardware")) {
      copyIfFits(hardware3d, sizeof hardware3d, value);
    } else if (keyIs(key, "developer_mode")) {
      KIVO_DEVELOPER = strcasecmp(value, "yes") == 0 ? 1 : 0;
    }
    return true;
  });
  return 0;
}
