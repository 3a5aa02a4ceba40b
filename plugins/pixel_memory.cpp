/*
 * Keeps live blocks in a map ordered by start address, so that a check needs one lookup to find
 * the only block that could hold an address; registering, withdrawing and checking each hold the
 * registry's lock throughout.
 */
#include "plugins/pixel_memory.h"

PixelMemoryRegistry& PXregistry()
{
  static PixelMemoryRegistry r;
  return r;
}

void PXregister(const void* start, int64_t bytes)
{
  PixelMemoryRegistry& r = PXregistry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.live[reinterpret_cast<uintptr_t>(start)] = bytes;
}

void PXwithdraw(const void* start)
{
  PixelMemoryRegistry& r = PXregistry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.live.erase(reinterpret_cast<uintptr_t>(start));
}

PXspan PXcheck(const void* at, int64_t bytes)
{
  PixelMemoryRegistry& r = PXregistry();
  std::lock_guard<std::mutex> hold(r.lock);
  const uintptr_t a = reinterpret_cast<uintptr_t>(at);
  // Finds the first block starting above the address; the one before it is the candidate.
  auto it = r.live.upper_bound(a);
  if (it == r.live.begin()) return PXspan::unknown;
  --it;
  const uint64_t offset = a - it->first;
  if (offset >= static_cast<uint64_t>(it->second)) return PXspan::unknown;
  // Compares with the room left, as offset plus bytes could overflow: at offset 60 of 100, 40
  // bytes fit and 41 do not.
  if (bytes < 0 || static_cast<uint64_t>(bytes) > static_cast<uint64_t>(it->second) - offset) return PXspan::beyond;
  return PXspan::inside;
}
