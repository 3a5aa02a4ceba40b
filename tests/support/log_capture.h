// Opens the real log in a fresh directory for one test and reads it back.
#pragma once
#include <cstdint>
#include <string>

class LogCapture {
 public:
  explicit LogCapture(uint32_t echo = 0xffffffffu);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const;  // everything written so far
  // How many times `needle` occurs in the log.
  int count(const std::string& needle) const;
  bool contains(const std::string& needle) const { return count(needle) > 0; }
  const std::string& directory() const { return dir_; }

 private:
  std::string dir_;
  uint32_t savedEcho_;
};

// A fresh empty directory under the system's temporary directory.
std::string makeTempDir(const char* tag);
void removeTree(const std::string& dir);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
