/*
 * Sends the library's allocations to one replaceable provider, the process heap until another is
 * set. Both allocating and freeing look up the current provider on the spot, so a block goes to
 * whichever is in place at that moment.
 */
#include "plugins/audio/caudio/caudio_memory.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace cAudio {

void* cStandardMemoryProvider::Allocate(size_t size, const char*, int, const char*) { return malloc(size); }
void cStandardMemoryProvider::Free(void* pointer)
{
  if (pointer) free(pointer);
}
size_t cStandardMemoryProvider::getMaxAllocationSize() { return std::numeric_limits<size_t>::max(); }

namespace {
// Trivially destructible, so it outlives every static object that frees
// through it at exit.
cStandardMemoryProvider standardProvider;
std::atomic<IMemoryProvider*> currentProvider{&standardProvider};
}  // namespace

IMemoryProvider* getMemoryProvider() { return currentProvider.load(std::memory_order_acquire); }

IMemoryProvider* setMemoryProvider(IMemoryProvider* provider)
{
  // Null becomes the standard provider, so the stored pointer is never null and the operators use
  // it unchecked.
  return currentProvider.exchange(provider ? provider : &standardProvider);
}

void* cMemoryOverride::operator new(size_t size)
{
  void* p = getMemoryProvider()->Allocate(size, __FILE__, __LINE__, __func__);
  if (!p) throw std::bad_alloc();
  return p;
}
void* cMemoryOverride::operator new(size_t size, const char* file, int line, const char* function)
{
  void* p = getMemoryProvider()->Allocate(size, file, line, function);
  if (!p) throw std::bad_alloc();
  return p;
}
void cMemoryOverride::operator delete(void* pointer) { getMemoryProvider()->Free(pointer); }
// The language calls this form when a constructor throws after the matching placement new, so its
// parameters must mirror that operator's.
void cMemoryOverride::operator delete(void* pointer, const char*, int, const char*)
{
  getMemoryProvider()->Free(pointer);
}

}  // namespace cAudio
