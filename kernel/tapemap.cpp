#include "kernel/tapemap.h"

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define KIVO_TAPE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIVO_TAPE_ASAN 1
#endif
#endif

#if defined(__linux__) && !defined(KIVO_TAPE_ASAN)
#define KIVO_TAPE_MAPPED 1
#include <sys/mman.h>
#include <unistd.h>
#else
#define KIVO_TAPE_MAPPED 0
#endif

const bool MTmapped = KIVO_TAPE_MAPPED;

#if KIVO_TAPE_MAPPED
namespace {

size_t wholePages(size_t bytes)
{
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

// A fresh readable and writable mapping of `bytes` (whole pages) starting
// at a multiple of MT_ALIGNMENT, or null: a larger one, trimmed at both ends.
void* mapAligned(size_t bytes)
{
  const size_t over = bytes + MT_ALIGNMENT;
  if (over < bytes) return nullptr;
  void* p = mmap(nullptr, over, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = (start + MT_ALIGNMENT - 1) & ~(MT_ALIGNMENT - 1);
  if (aligned > start) munmap(p, aligned - start);
  const uintptr_t end = aligned + bytes;
  if (start + over > end) munmap(reinterpret_cast<void*>(end), start + over - end);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

int32_t* MTmap(size_t bytes)
{
  if (bytes == 0) return nullptr;
  return static_cast<int32_t*>(mapAligned(wholePages(bytes)));
}

int32_t* MTgrow(int32_t* tape, size_t oldBytes, size_t newBytes)
{
  const size_t had = wholePages(oldBytes), wants = wholePages(newBytes);
  void* grown = mremap(tape, had, wants, 0);
  if (grown == MAP_FAILED) {
    void* place = mapAligned(wants);
    if (!place) return nullptr;
    // Replaces the fresh mapping at `place` with the tape's own pages.
    grown = mremap(tape, had, wants, MREMAP_MAYMOVE | MREMAP_FIXED, place);
    if (grown == MAP_FAILED) {
      munmap(place, wants);
      return nullptr;
    }
  }
  // Only advice: a kernel without huge pages, or an emulator, refuses it
  // and the tape works the same.
  madvise(grown, wants, MADV_HUGEPAGE);
  return static_cast<int32_t*>(grown);
}

void MTunmap(int32_t* tape, size_t bytes)
{
  if (tape) munmap(tape, wholePages(bytes));
}

#else

int32_t* MTmap(size_t bytes) { return bytes ? static_cast<int32_t*>(malloc(bytes)) : nullptr; }

int32_t* MTgrow(int32_t* tape, size_t, size_t newBytes)
{
  return static_cast<int32_t*>(realloc(tape, newBytes));
}

void MTunmap(int32_t* tape, size_t) { free(tape); }

#endif
