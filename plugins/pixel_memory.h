// Live pixel memory: what a pixel buffer (ObjBuff) may point into.
//
// An ObjBuff holds only an address. Every owner of pixel memory that hands
// out buffers over it (the 2-D plug-in's bitmaps, the imaging toolkit's
// matrices, later the media player's and camera's pictures) registers the
// memory here when it hands out the first buffer, and withdraws it before
// freeing or replacing it. A native given a buffer asks PXcheck whether the
// bytes its description spans lie inside one live block; so no native reads
// or writes through a buffer whose owner is gone, or past the owner's end.
//
// An address that a new owner reuses passes again: the check is that every
// access stays inside live memory, not that the buffer is the one first
// handed out. One record for the process, guarded by its own lock (owners on
// worker threads may withdraw).
#pragma once
#include <cstdint>
#include <map>
#include <mutex>

struct PixelMemoryRegistry {
  std::mutex lock;
  std::map<uintptr_t, int64_t> live;  // start -> bytes
  void reset()
  {
    std::lock_guard<std::mutex> hold(lock);
    live.clear();
  }
};
PixelMemoryRegistry& PXregistry();

// Records (start, bytes) as live; a second registration of the same start
// takes the new size.
void PXregister(const void* start, int64_t bytes);
// Forgets the block that starts at `start` (nothing when it is not known).
void PXwithdraw(const void* start);

enum class PXspan {
  inside,   // every byte lies inside one live block
  unknown,  // the address is in no live block
  beyond,   // the address is live, but the span runs past its block
};
// Whether `bytes` bytes from `at` lie inside live memory.
PXspan PXcheck(const void* at, int64_t bytes);
