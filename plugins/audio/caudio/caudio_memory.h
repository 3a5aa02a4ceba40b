// The audio library's memory: every library object and buffer comes from
// one provider, so an embedding program can account for or redirect it.
#pragma once
#include <cstddef>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace cAudio {

class IMemoryProvider {
 public:
  virtual void* Allocate(size_t size, const char* filename, int line, const char* function) = 0;
  virtual void Free(void* pointer) = 0;
  virtual size_t getMaxAllocationSize() = 0;
};

// The process heap; the position arguments are ignored.
class cStandardMemoryProvider : public IMemoryProvider {
 public:
  void* Allocate(size_t size, const char* filename, int line, const char* function) override;
  void Free(void* pointer) override;
  size_t getMaxAllocationSize() override;
};

IMemoryProvider* getMemoryProvider();
// Test seam: puts another provider in place (null: the standard one) and
// answers the one it replaces. Objects must be freed by the provider that
// made them, so swap only while no library object is alive.
IMemoryProvider* setMemoryProvider(IMemoryProvider* provider);

#define CAUDIO_NEW new (__FILE__, __LINE__, __func__)

// Base of the library's classes: their storage comes from the provider.
class cMemoryOverride {
 public:
  static void* operator new(size_t size);
  static void* operator new(size_t size, const char* file, int line, const char* function);
  static void operator delete(void* pointer);
  static void operator delete(void* pointer, const char* file, int line, const char* function);
};

// Containers and strings inside library objects allocate through the
// provider too.
template <typename T>
struct cSTLAllocator {
  using value_type = T;
  cSTLAllocator() = default;
  template <typename U>
  cSTLAllocator(const cSTLAllocator<U>&) {}
  T* allocate(size_t n)
  {
    return static_cast<T*>(getMemoryProvider()->Allocate(n * sizeof(T), __FILE__, __LINE__, __func__));
  }
  void deallocate(T* p, size_t) { getMemoryProvider()->Free(p); }
  template <typename U>
  bool operator==(const cSTLAllocator<U>&) const { return true; }
};

using cAudioString = std::basic_string<char, std::char_traits<char>, cSTLAllocator<char>>;
template <typename T>
using cAudioVector = std::vector<T, cSTLAllocator<T>>;
template <typename K, typename V>
using cAudioMap = std::map<K, V, std::less<K>, cSTLAllocator<std::pair<const K, V>>>;

}  // namespace cAudio
