/*
 * Works out the directories the process uses and turns configuration text into lines and words.
 * FindPaths derives the directories from the executable's place, TMPDIR and HOME and stores them
 * in the shared record. It has to run before LOGopen, which creates logfilespath and appends the
 * log's file name to logfilespath2. CFGreadLines and strCutting need none of those paths: one
 * reads a file into lines, the other splits a line in the caller's buffer.
 */
#include "support/config.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <cstring>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include "support/log.h"

CFGrecord CFGconfig;

// Assigns into the existing object, so the header's references stay bound to it.
void CFGreset() { CFGconfig = CFGrecord(); }

void CFGstorePath(char* dst, const std::string& src)
{
  snprintf(dst, KIVO_PATH_MAX, "%s", src.c_str());
}

std::string GetApplicationResourcesDir(const std::string& sub)
{
  char link[64];
  snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(getpid()));
  char target[KIVO_PATH_MAX];
  // readlink writes no terminator, so one byte is kept for it.
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) {
    perror("readlink");
    return sub;
  }
  target[n] = 0;
  std::string dir(target);
  size_t slash = dir.rfind('/');
  // /opt/app/kivo gives /opt/app; a binary directly under / gives an empty string, which FindPaths
  // refuses.
  dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
  return dir + sub;
}

std::string GetApplicationSupportDir(const std::string& sub) { return GetApplicationResourcesDir(sub); }
std::string GetLibraryDir(const std::string& sub) { return GetApplicationResourcesDir(sub); }

std::string GetDocumentsDir(const std::string& sub)
{
  const char* home = getenv("HOME");
  // Only an unset HOME falls back to the passwd entry; an empty one is used as it stands.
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

int FindPaths()
{
  std::string exe = GetApplicationResourcesDir("");
  if (exe.empty()) {
    MMechostr(2, "Error : Could not get the path to the application bundle. Please make sure you are "
                 "running the application from the bundle it was exported into.");
    return -1;
  }
  std::string support = GetApplicationSupportDir("");
  std::string last = exe.substr(exe.rfind('/') + 1);
  std::string temp = GetTempDir("/" + last);
  std::string documents = GetDocumentsDir("");
  CFGstorePath(execpath, exe);
  CFGstorePath(execpath2, exe + "/");
  CFGstorePath(cachepath, temp + "/cache");
  CFGstorePath(lappdatapath, support);
  CFGstorePath(mydcmtspath, documents);
  CFGstorePath(mydcmtspathsub2, documents + "/");
  CFGstorePath(logfilespath, temp + "/logs");
  CFGstorePath(logfilespath2, temp + "/logs/");
  return 0;
}

std::vector<std::string> CFGreadLines(const char* path)
{
  std::vector<std::string> lines;
  // Cleared first, so a failed open also leaves 0.
  CFGconfig.longLine = 0;
  // Only a regular file is read: a FIFO would block the start, a device
  // such as /dev/zero would never end. O_NONBLOCK keeps the open itself
  // from waiting on a FIFO's writer.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return lines;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return lines;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end - start > static_cast<size_t>(CONFIG_LINE_MAX)) {
      CFGconfig.longLine = static_cast<int>(lines.size()) + 1;
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// r reads and w writes in the same buffer; an escape takes more characters than it yields, so w
// never passes r. The words point into line and live only as long as it does.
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
        // At most three decimal digits: \0651 gives 'A' and then '1'.
        for (int i = 0; i < 3 && isdigit(static_cast<unsigned char>(*r)); i++) v = v * 10 + (*r++ - '0');
        *w++ = static_cast<char>(v);
      } else {
        *w++ = *r++;
      }
    }
    // Read before the terminator is stored, since w may equal r.
    bool more = *r != 0;
    if (more) r++;  // w <= r - 1 here, so the terminator never overwrites unread text
    *w++ = 0;
    // Words past maxWords are still unescaped in the buffer, but neither stored nor counted.
    if (count < maxWords) words[count++] = word;
    if (!more) break;
  }
  return count;
}

void KIVOresetSupport()
{
  CFGreset();
  MaskEcho = 0xffffffffu;
}
