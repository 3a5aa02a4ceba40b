// PNG files of any bytes through the 2-D plug-in's _LDalphaBitmap, called
// as the interpreter calls it on a machine with the plug-in loaded through
// a real function table. Its answer must leave one word on the stack: nil,
// or a pair of a 24-bit colour layer and an 8-bit opacity layer, both of
// the header's size with zero row padding, an integer background and no
// transparent colour.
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

// Pictures the reader would make beyond this many pixels are not fed: a
// few kilobytes of deflated one-bit rows hold tens of megapixels.
constexpr uint64_t kMaxPixels = 1 << 20;

uint32_t u32be(const uint8_t* d) { return static_cast<uint32_t>(d[0]) << 24 | d[1] << 16 | d[2] << 8 | d[3]; }

void loadPair(const std::string& path, const uint8_t* data, size_t size)
{
  FZpluginMachine machine(kivoPlugin_libos2d24);
  Mmachine& m = machine.m;

  if (FZloadFile(machine, "_LDalphaBitmap", path) == 0) {
    const int32_t v = MMget(&m, 0);
    if (v != NIL) {
      // A pair comes only of a whole header chunk.
      if (size < 24) abort();
      const int64_t width = u32be(data + 16), height = u32be(data + 20);
      if (!ISREF(v) || MMtype(&m, OTOP(v)) != MM_VALUES || MMsize(&m, OTOP(v)) != 4) abort();
      FZcheckedBitmap(&m, MMfetch(&m, OTOP(v), 0), 24, width, height);
      FZcheckedBitmap(&m, MMfetch(&m, OTOP(v), 1), 8, width, height);
      const int32_t background = MMfetch(&m, OTOP(v), 2);
      if (background == NIL || ISREF(background) || MMfetch(&m, OTOP(v), 3) != NIL) abort();
    }
  }
}

// Whether the reader would make a picture of more than kMaxPixels; libpng
// reads the size from the first chunk, the header, or fails.
bool tooLarge(const uint8_t* data, size_t size)
{
  if (size < 24) return false;
  const uint64_t width = u32be(data + 16), height = u32be(data + 20);
  if (width * height <= kMaxPixels) return false;
  return static_cast<int64_t>(height) <= D2_BITMAP_MAX_BYTES / bitmapBytesPerLine(static_cast<int64_t>(width), 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (tooLarge(data, size)) return 0;
  const std::string dir = FZtempDir("png");
  const std::string path = dir + "/input.png";
  FZwriteFile(path, data, size);
  FZonVmStack([&] { loadPair(path, data, size); });
  FZremoveTree(dir);
  return 0;
}
