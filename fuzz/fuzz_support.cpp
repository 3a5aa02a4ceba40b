/*
 * Gives fuzz targets a thread of fixed stack size, a muted log and scratch files. A target that
 * needs a file makes a directory, writes into it, and removes the tree by the returned path.
 */
#include "fuzz/fuzz_support.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/log.h"

namespace {

void* runWork(void* arg)
{
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

void FZonVmStack(const std::function<void()>& work)
{
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, FZ_VM_STACK);
  pthread_t thread;
  // Passing the caller's work by address is sound only because the join below outlasts its use.
  if (pthread_create(&thread, &attr, runWork, const_cast<std::function<void()>*>(&work)) != 0) {
    fprintf(stderr, "fuzz: no thread for the input\n");
    abort();
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

void FZquiet()
{
  flog = nullptr;
  MaskEcho = 0;
}

std::string FZtext(const uint8_t* data, size_t size)
{
  const void* nul = memchr(data, 0, size);
  // The bytes "ab\0c" give n = 2; without a NUL all size bytes are kept.
  const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
  return std::string(reinterpret_cast<const char*>(data), n);
}

std::string FZtempDir(const char* tag)
{
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string("kivo-fuzz-") + tag + "-XXXXXX")).string();
  // mkdtemp overwrites the six X's in place, so pattern then holds the real path.
  if (!mkdtemp(pattern.data())) {
    perror("fuzz: mkdtemp");
    abort();
  }
  return pattern;
}

void FZremoveTree(const std::string& dir)
{
  // Errors land in ec instead of being thrown, and are dropped.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void FZwriteFile(const std::string& path, const uint8_t* data, size_t size)
{
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    perror(path.c_str());
    abort();
  }
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
}

int FZdropLine(int, const char* format, ...)
{
  // Longer lines are cut to 1023 characters, but vsnprintf still formats the rest to count it.
  char line[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  return 0;
}
