// Bitmap objects: the records of plugins/bitmap_record.h made, read and
// destroyed, the palette planes, the clip helpers every pixel operation
// shares, and "bitmap.pkg".
//
// A pixel buffer is refused (as a failed allocation is) when it would pass
// 2^31 - 1 bytes, so no size computed later, in 64 bits or not, wraps.
#pragma once
#include <cstdint>
#include <vector>

#include "plugins/bitmap_record.h"
#include "plugins/libos2d24/os2d_state.h"

constexpr int64_t D2_BITMAP_MAX_BYTES = INT32_MAX;

// A palette as the plug-in passes it: red, green and blue planes.
struct Palette {
  uint8_t red[256];
  uint8_t green[256];
  uint8_t blue[256];
  static Palette grey();
};

// A bitmap argument: what its value word names.
struct D2bitmap {
  bool present = false;  // the word is a bitmap value with a record
  int32_t value = NIL;   // the value word
  int32_t block = -1;    // the record's block (valid until the next allocation)
  ObjBitmapRecord r{};
  bool destroyed() const { return r.pixels == 0; }
  bool live() const { return present && !destroyed(); }
};
D2bitmap D2bitmapOf(Mmachine* m, int32_t word);
inline D2bitmap D2bitmapArg(Mmachine* m, int depth) { return D2bitmapOf(m, ww.MMget(m, depth)); }

// Record initialisation: bytes per line, the palette (the given one or the
// grey ramp, 8 bits only) and a zero-filled pixel buffer (left unset when
// not `zeroed`, for a caller that writes every byte). The handle, or 0
// with both buffers null when an allocation fails or is refused.
int32_t ObjBitmap_New(ObjBitmapRecord& r, const Palette* palette, bool zeroed = true);
// The palette planes of a record (nothing for a bitmap without one).
void D2readPalette(const ObjBitmapRecord& r, Palette& p);
void D2writePalette(const ObjBitmapRecord& r, const Palette& p);
// The colour integer (red + 256 green + 65536 blue) of pixel (x, y); an
// 8-bit pixel gives its palette entry's colour.
int32_t D2pixelColour(const ObjBitmapRecord& r, int32_t x, int32_t y);
// The palette entry nearest to a colour; ties go to the lowest index.
int D2nearestEntry(const Palette& p, int red, int green, int blue);

// Stack: channel (top). Makes a width by height bitmap of that depth and
// its object; 0 with the value in the channel's place, 1 with the stack
// untouched when the pixel buffer could not be made, -1 when the heap is
// exhausted. Width and height must be above 0. A bitmap not `zeroed` has
// its pixel bytes unset: the caller writes all of them, padding included.
int D2makeBitmap(Mmachine* m, int bits, int32_t width, int32_t height, const Palette* palette, bool zeroed = true);

// Whether the pixel buffers of two records overlap (a bitmap drawn onto
// itself). The row-at-a-time paths read and write in an order of their own
// and serve distinct buffers only; overlapping ones take the pixel-by-pixel
// walk, whose order is part of the result.
inline bool D2pixelsOverlap(const ObjBitmapRecord& a, const ObjBitmapRecord& b)
{
  const uint64_t aEnd = a.pixels + static_cast<uint64_t>(a.height) * static_cast<uint64_t>(a.bytesPerLine);
  const uint64_t bEnd = b.pixels + static_cast<uint64_t>(b.height) * static_cast<uint64_t>(b.bytesPerLine);
  return a.pixels < bEnd && b.pixels < aEnd;
}

// Pixel loops the compiler vectorises. The x86-64 baseline (SSE2) has no
// byte shuffle, which three-byte pixels need, so there such a function is
// also built for SSE4.1 and the loader picks the clone the processor runs
// (wider vectors cost more in shuffles across halves than they save).
// Every clone gives the same bytes: the loops move, compare and select
// bytes, or add doubles without fused multiply-adds.
// Loops of arithmetic without shuffles, which wider vectors do speed up,
// are D2_WIDE_VECTOR_LOOP: also built for AVX2 (AVX2 brings no fused
// multiply-add of its own).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define D2_VECTOR_LOOP __attribute__((target_clones("sse4.1", "default")))
#define D2_WIDE_VECTOR_LOOP __attribute__((target_clones("avx2", "sse4.1", "default")))
#else
#define D2_VECTOR_LOOP
#define D2_WIDE_VECTOR_LOOP
#endif

int D2BITMAP(Mmachine* m, int64_t handle, int32_t value);

// Clipping, results written back in place; false when nothing is left.
bool ClipBlit(int64_t dw, int64_t dh, int64_t sw, int64_t sh, int64_t& dx, int64_t& dy, int64_t& sx, int64_t& sy,
              int64_t& w, int64_t& h);
bool ClipSimple(int64_t bw, int64_t bh, int64_t& x, int64_t& y, int64_t& w, int64_t& h);
// Inclusive corners; corrections are scaled by the ratio of the two
// rectangles as given, so a stretch partly outside either bitmap keeps the
// scale of the part that is shown.
bool ClipStretch(int64_t dw, int64_t dh, int64_t sw, int64_t sh, int64_t& dx1, int64_t& dy1, int64_t& dx2,
                 int64_t& dy2, int64_t& sx1, int64_t& sy1, int64_t& sx2, int64_t& sy2);

// The rows of "bitmap.pkg" (os2d_bitmap_natives.cpp) and those of its file
// and mapping natives (os2d_bmp.cpp, os2d_map.cpp).
int D2registerBitmapPackage(Mmachine* m);
int _LDbitmap(Mmachine* m);
int _LDbitmap8(Mmachine* m);
int _SAVEbitmap(Mmachine* m);
int _SAVEbitmapWithMask(Mmachine* m);
int _SAVEbitmapAsICO(Mmachine* m);
int _FILEbitmap(Mmachine* m);
int _MAPbitmap(Mmachine* m);
// The gradient and the blur (os2d_effects.cpp).
int D2drawGradient(Mmachine* m);
int D2blurBitmap(Mmachine* m);
