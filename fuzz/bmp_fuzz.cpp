// BMP files of any bytes through the 2-D plug-in's _LDbitmap and
// _LDbitmap8, called as the interpreter calls them on a machine with the
// plug-in loaded through a real function table: the same file read into a
// 24-bit and into an 8-bit bitmap. Each answer must leave one word on the
// stack, nil or a bitmap of the header's size whose row padding is zero;
// an uncompressed 8-bit file gives the same colours both ways (its
// palette's colours in the 24-bit bitmap, its indices and palette in the
// 8-bit one).
//
// Input: the file, whole.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/bitmap_fuzz.h"
#include "fuzz/plugin_fuzz.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/strings.h"
#include "plugins/bitmap_record.h"
#include "plugins/libos2d24/os2d_bitmap.h"

extern const PluginEntry kivoPlugin_libos2d24;

namespace {

// Pictures the readers would make beyond this many pixels are not fed:
// every pixel of a short file is still read (the last value repeats), and
// an 8-bit bitmap of a 24-bit file searches its palette for each one.
constexpr int64_t kMaxPixels = 1 << 16;

uint32_t u32at(const uint8_t* d, size_t at)
{
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

// Calls a loader over the channel and the path; its answer stays pushed
// (nothing when it failed as a failed allocation does).
int32_t load(FZpluginMachine& machine, const char* native, const std::string& path, bool* answered)
{
  *answered = FZloadFile(machine, native, path) == 0;
  return *answered ? MMget(&machine.m, 0) : NIL;
}

void readBoth(const std::string& path, const uint8_t* data, size_t size)
{
  FZpluginMachine machine(kivoPlugin_libos2d24);
  Mmachine& m = machine.m;

  bool full = false, eight = false;
  const int32_t v24 = load(machine, "_LDbitmap", path, &full);
  const int32_t v8 = load(machine, "_LDbitmap8", path, &eight);
  if (size >= 54 && (v24 != NIL || v8 != NIL)) {
    const int32_t width = static_cast<int32_t>(u32at(data, 18));
    const int32_t height = static_cast<int32_t>(u32at(data, 22));
    const int32_t rows = static_cast<int32_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    // Both are fetched again after the last allocation.
    const bool bothRead = full && eight && v24 != NIL && v8 != NIL;
    if (full && v24 != NIL) FZcheckedBitmap(&m, MMget(&m, eight ? 1 : 0), 24, width, rows);
    if (eight && v8 != NIL) FZcheckedBitmap(&m, MMget(&m, 0), 8, width, rows);
    const uint16_t bits = static_cast<uint16_t>(data[28] | data[29] << 8);
    if (bothRead && bits == 8 && u32at(data, 30) == 0) {
      const ObjBitmapRecord a = FZcheckedBitmap(&m, MMget(&m, 1), 24, width, rows);
      const ObjBitmapRecord b = FZcheckedBitmap(&m, MMget(&m, 0), 8, width, rows);
      for (int32_t y = 0; y < rows; y++)
        for (int32_t x = 0; x < width; x++) {
          const uint8_t* p = a.row(y) + 3 * x;
          const uint8_t* e = b.paletteBytes() + 4 * b.row(y)[x];
          if (p[2] != e[0] || p[1] != e[1] || p[0] != e[2]) abort();
        }
    }
  }
}

// Whether the readers would make a picture of more than kMaxPixels: the
// 8-bit one, the smaller, is made unless its buffer is refused.
bool tooLarge(const uint8_t* data, size_t size)
{
  if (size < 26) return false;
  const int64_t width = static_cast<int32_t>(u32at(data, 18));
  int64_t rows = static_cast<int32_t>(u32at(data, 22));
  if (rows < 0) rows = -rows;
  if (width <= 0 || width * rows <= kMaxPixels) return false;
  return rows * bitmapBytesPerLine(width, 1) <= D2_BITMAP_MAX_BYTES;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (tooLarge(data, size)) return 0;
  const std::string dir = FZtempDir("bmp");
  const std::string path = dir + "/input.bmp";
  FZwriteFile(path, data, size);
  FZonVmStack([&] { readBoth(path, data, size); });
  FZremoveTree(dir);
  return 0;
}
