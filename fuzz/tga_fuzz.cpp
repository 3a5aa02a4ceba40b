// TGA files of any bytes through the 2-D plug-in's _LDtga, called as the
// interpreter calls it on a machine with the plug-in loaded through a real
// function table. Its answer must leave one word on the stack, nil or a
// 24-bit bitmap of the header's size whose row padding is zero.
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

// Pictures the reader would make beyond this many pixels are not fed:
// every pixel of a short file is still read (as white).
constexpr int64_t kMaxPixels = 1 << 20;

// A header byte as the reader takes it: 255 past the end of the file.
int64_t headerByte(const uint8_t* data, size_t size, size_t at) { return at < size ? data[at] : 255; }
int64_t widthOf(const uint8_t* data, size_t size) { return headerByte(data, size, 12) | headerByte(data, size, 13) << 8; }
int64_t heightOf(const uint8_t* data, size_t size) { return headerByte(data, size, 14) | headerByte(data, size, 15) << 8; }

void loadFile(const std::string& path, const uint8_t* data, size_t size)
{
  FZpluginMachine machine(kivoPlugin_libos2d24);
  Mmachine& m = machine.m;

  if (FZloadFile(machine, "_LDtga", path) == 0) {
    const int32_t v = MMget(&m, 0);
    if (v != NIL) FZcheckedBitmap(&m, v, 24, widthOf(data, size), heightOf(data, size));
  }
}

// Whether the reader would make a picture of more than kMaxPixels.
bool tooLarge(const uint8_t* data, size_t size)
{
  const int64_t width = widthOf(data, size), height = heightOf(data, size);
  return width * height > kMaxPixels && height * bitmapBytesPerLine(width, 3) <= D2_BITMAP_MAX_BYTES;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (tooLarge(data, size)) return 0;
  const std::string dir = FZtempDir("tga");
  const std::string path = dir + "/input.tga";
  FZwriteFile(path, data, size);
  FZonVmStack([&] { loadFile(path, data, size); });
  FZremoveTree(dir);
  return 0;
}
