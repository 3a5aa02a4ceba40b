// The 2-D plug-in's bitmap, as every plug-in reads and writes it in place.
//
// A bitmap value (script types ObjBitmap and ObjBitmap8) is a value block of
// 4 words: word 0 the integer 11 (the bitmap marker), word 1 nil, word 2 a
// reference to the record below (a raw block of 18 words), word 3 nil for a
// created bitmap or the path string of a loaded one.
//
// The record's layout is fixed on every target: six 32-bit integers from
// byte 8 and two 64-bit pointer fields from byte 48, whatever the size of a
// native pointer. Tape blocks are only 4-byte aligned and the collector moves
// them, so a record is read and written by byte copies (bitmapRecordRead,
// bitmapRecordWrite) and fetched again after any allocation or push.
//
// The pixel buffer lies outside the heap: row r (0 the top row) starts at
// r * bytesPerLine; a 24-bit pixel is blue, green, red; an 8-bit pixel is a
// palette index. The palette (8 bits only) is 256 entries of red, green,
// blue, 0. A null pixel buffer means the bitmap was destroyed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr int32_t BITMAP_MARKER = 11;
constexpr int BITMAP_VALUE_WORDS = 4;
constexpr int BITMAP_RECORD_WORDS = 18;

struct ObjBitmapRecord {
  int32_t reserved0[2];  // cleared by the creators
  int32_t width;         // pixels per row, > 0
  int32_t height;        // rows, > 0
  int32_t bitsPerPixel;  // 24 or 8
  int32_t bytesPerPixel; // 3 or 1
  int32_t bytesPerLine;  // width * bytesPerPixel rounded up to a multiple of 4
  int32_t handle;        // the object's handle, never reused
  int32_t reserved1[4];
  uint64_t pixels;   // uint8_t*: bytesPerLine * height bytes, 0 once destroyed
  uint64_t palette;  // uint8_t*: 1024 bytes for 8 bits, 0 for 24
  int32_t reserved2[2];

  uint8_t* pixelBytes() const { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(pixels)); }
  uint8_t* paletteBytes() const { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(palette)); }
  void setPixels(uint8_t* p) { pixels = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }
  void setPalette(uint8_t* p) { palette = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }
  uint8_t* row(int32_t y) const { return pixelBytes() + static_cast<int64_t>(y) * bytesPerLine; }
};

static_assert(sizeof(ObjBitmapRecord) == BITMAP_RECORD_WORDS * 4, "the record fills its block");
static_assert(offsetof(ObjBitmapRecord, width) == 8);
static_assert(offsetof(ObjBitmapRecord, height) == 12);
static_assert(offsetof(ObjBitmapRecord, bitsPerPixel) == 16);
static_assert(offsetof(ObjBitmapRecord, bytesPerPixel) == 20);
static_assert(offsetof(ObjBitmapRecord, bytesPerLine) == 24);
static_assert(offsetof(ObjBitmapRecord, handle) == 28);
static_assert(offsetof(ObjBitmapRecord, pixels) == 48);
static_assert(offsetof(ObjBitmapRecord, palette) == 56);

// The record held by a block's data (which may be only 4-byte aligned).
inline ObjBitmapRecord bitmapRecordRead(const void* data)
{
  ObjBitmapRecord r;
  memcpy(&r, data, sizeof r);
  return r;
}
inline void bitmapRecordWrite(void* data, const ObjBitmapRecord& r) { memcpy(data, &r, sizeof r); }

// Bytes per line of a row of width pixels: rounded up to a multiple of 4.
inline int64_t bitmapBytesPerLine(int64_t width, int64_t bytesPerPixel)
{
  const int64_t n = width * bytesPerPixel;
  return n % 4 == 0 ? n : n - n % 4 + 4;
}
