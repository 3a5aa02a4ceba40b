/*
 * Points the logger's global path buffers and echo mask at a fresh temporary directory, opens the
 * log there, and undoes the mask and directory at the end. The file helpers below serve other
 * fixtures too.
 */
#include "tests/support/log_capture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/config.h"
#include "support/log.h"

namespace fs = std::filesystem;

std::string makeTempDir(const char* tag)
{
  std::string pattern = (fs::temp_directory_path() / (std::string("kivo-") + tag + "-XXXXXX")).string();
  std::string buf = pattern;
  if (!mkdtemp(buf.data())) abort();
  return buf;
}

void removeTree(const std::string& dir)
{
  std::error_code ec;
  fs::remove_all(dir, ec);
}

std::string readFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& content)
{
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

LogCapture::LogCapture(uint32_t echo) : dir_(makeTempDir("log")), savedEcho_(MaskEcho)
{
  std::string logs = dir_ + "/logs";
  snprintf(logfilespath, KIVO_PATH_MAX, "%s", logs.c_str());
  // text() later opens this same buffer as a file, so it relies on LOGopen having completed the
  // name.
  snprintf(logfilespath2, KIVO_PATH_MAX, "%s/", logs.c_str());
  MaskEcho = echo;
  LOGopen();
}

LogCapture::~LogCapture()
{
  LOGclose();
  MaskEcho = savedEcho_;
  removeTree(dir_);
}

std::string LogCapture::text() const
{
  // Lines still in the stream's buffer would be missing from the separate read below.
  if (flog) fflush(flog);
  return readFile(logfilespath2);
}

int LogCapture::count(const std::string& needle) const
{
  std::string t = text();
  int n = 0;
  // Matches don't overlap: "aa" counts twice in "aaaa". The needle must not be empty, since the
  // search advances by its length.
  for (size_t p = t.find(needle); p != std::string::npos; p = t.find(needle, p + needle.size())) n++;
  return n;
}
