// Shared by the fuzz targets: every input runs on a thread with the VM
// thread's stack, so depth bounds are met as they are in the process, and
// with the log silenced (a fuzzer's speed is its worth).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The VM thread's stack: the 8 MB Linux gives a thread by default.
constexpr size_t FZ_VM_STACK = 8u << 20;

// Runs work to its end on a new thread of FZ_VM_STACK bytes of stack.
void FZonVmStack(const std::function<void()>& work);
// No log file and no optional masks: only errors reach stdout.
void FZquiet();
// The input as text: bytes up to the first NUL, as a C string reader sees it.
std::string FZtext(const uint8_t* data, size_t size);
// A new empty directory under the temporary directory, named after tag.
std::string FZtempDir(const char* tag);
// Removes a tree made by FZtempDir.
void FZremoveTree(const std::string& dir);
void FZwriteFile(const std::string& path, const uint8_t* data, size_t size);
// A log entry of the function table: the line is formatted, so that its
// arguments are read, and dropped.
int FZdropLine(int mask, const char* format, ...);

// A stream cut into pieces whose lengths are taken in turn from three (0:
// the rest at once), as reads may hand it over.
struct FZpieces {
  const std::string& stream;
  uint8_t lengths[3];
  size_t at = 0;
  int turn = 0;
  bool next(std::string* piece)
  {
    if (at >= stream.size()) return false;
    const uint8_t length = lengths[turn++ % 3];
    const size_t n = length ? length : stream.size() - at;
    *piece = stream.substr(at, n);
    at += piece->size();
    return true;
  }
};
