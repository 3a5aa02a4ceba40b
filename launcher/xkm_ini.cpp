// The readers of xkm.ini: each goes over the file's lines and applies the
// keys it knows to the configuration record and to the layers that own them
// (partitions, plug-ins, proxies, the log).
#include "launcher/xkm_ini.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "kernel/net/socks.h"
#include "kernel/partition.h"
#include "launcher/host.h"
#include "launcher/plugin_registry.h"
#include "support/config.h"
#include "support/log.h"
#include "support/numconv.h"

// One megabyte of tape, in 32-bit words.
static constexpr int WORDS_PER_MB = 262144;
// The largest memorymax whose word count still fits a positive int.
static constexpr int MEMORYMAX_LIMIT = 8191;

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
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back(0);
    if (cut(buf.data(), words, 3) < 2) continue;
    if (!apply(words[0], words[1], words[2])) return;
  }
}

static bool keyIs(const char* word, const char* key) { return strcasecmp(word, key) == 0; }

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
  if (strncmp(value, "./", 2) == 0 || strncmp(value, ".\\", 2) == 0)
    dir = std::string(bStandAlone ? execpath : lappdatapath) + (value + 1);
  else
    dir = value;
  CFGstorePath(logfilespath, dir);
  CFGstorePath(logfilespath2, dir + "/");
  MMechostr(16, "Log dir : %s\n", logfilespath);
}

static std::string trimmed(const char* s)
{
  std::string t(s);
  size_t b = t.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return std::string();
  size_t e = t.find_last_not_of(" \t\r\n\v\f");
  return t.substr(b, e - b + 1);
}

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
  if (strlen(value) < size) snprintf(dst, size, "%s", value);
}

int LoadXkmUserIni()
{
  forEachLine(spaceCutting, [](const char* key, const char* value, const char*) {
    if (keyIs(key, "echo")) {
      int mask = 0;
      h2i(value, &mask);
      MaskEcho = static_cast<uint32_t>(mask);
    } else if (keyIs(key, "log")) {
      if (strcasecmp(value, "yes") == 0 && !flog) LOGopen();
      else if (strcasecmp(value, "no") == 0 && flog) LOGclose();
    } else if (keyIs(key, "runtime-checks")) {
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
  // Said once, by the last reader: the one that opens the log.
  if (CFGconfig.longLine > 0)
    MMechostr(0, "line %d of %s is longer than %d characters: the rest of the file is not read\n",
              CFGconfig.longLine, configPath().c_str(), CONFIG_LINE_MAX);
  return 0;
}
