// JPEG bytes of any content through the 2-D plug-in's _LDjpeg (as a file)
// and _JDecomp (as a script string), called as the interpreter calls them
// on a machine with the plug-in loaded through a real function table.
// Each answer must leave one word on the stack: nil, a 24-bit bitmap of the
// header's size, or a string of its rows. Both decode the same bytes, so
// both give a picture or neither does, and the bitmap's rows are the
// string's bytes, zero padding included.
//
// Input: three bytes for _JDecomp's integer arguments (each a signed byte,
// -128 for nil), then the JPEG bytes.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jpeglib.h>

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
// libjpeg decodes every row of a short stream (the rest as grey).
constexpr int64_t kMaxPixels = 1 << 20;

struct HeaderError {
  jpeg_error_mgr pub;
  jmp_buf back;
};
void headerFailed(j_common_ptr c) { longjmp(reinterpret_cast<HeaderError*>(c->err)->back, 1); }
void headerQuiet(j_common_ptr, int) {}

// The picture's size as libjpeg reads the header; false when it cannot.
bool jpegSize(const uint8_t* data, size_t size, int64_t* width, int64_t* height)
{
  jpeg_decompress_struct c;
  HeaderError e;
  c.err = jpeg_std_error(&e.pub);
  e.pub.error_exit = headerFailed;
  e.pub.emit_message = headerQuiet;
  jpeg_create_decompress(&c);
  if (setjmp(e.back)) {
    jpeg_destroy_decompress(&c);
    return false;
  }
  jpeg_mem_src(&c, data, size);
  jpeg_read_header(&c, TRUE);
  *width = c.image_width;
  *height = c.image_height;
  jpeg_destroy_decompress(&c);
  return true;
}

int32_t argument(uint8_t b) { return b == 0x80 ? NIL : ITOO(static_cast<int8_t>(b)); }

void decode(const std::string& path, const uint8_t* args, const uint8_t* jpeg, size_t size)
{
  FZpluginMachine machine(kivoPlugin_libos2d24);
  Mmachine& m = machine.m;

  const bool fromFile = FZloadFile(machine, "_LDjpeg", path) == 0;
  const int32_t top = m.pp;
  Mpushstrblocn(&m, reinterpret_cast<const char*>(jpeg), static_cast<int32_t>(size));
  for (int i = 0; i < 3; i++) MMpush(&m, argument(args[i]));
  const int rc = machine.native("_JDecomp")(&m);
  const bool fromString = rc == 0;
  if (rc == 0 && m.pp != top - 1) abort();
  if (rc != 0) {
    if (rc != -1) abort();
    m.pp = top;
  }
  // Words fetched after the last allocation.
  const int32_t bitmap = fromFile ? MMget(&m, fromString ? 1 : 0) : NIL;
  const int32_t rows = fromString ? MMget(&m, 0) : NIL;
  if (bitmap != NIL || rows != NIL) {
    int64_t width = 0, height = 0;
    if (!jpegSize(jpeg, size, &width, &height)) abort();
    const int64_t bytesPerLine = bitmapBytesPerLine(width, 3);
    if (rows != NIL && (!ISREF(rows) || MMsizestr(&m, OTOP(rows)) != height * bytesPerLine)) abort();
    if (bitmap != NIL) {
      const ObjBitmapRecord r = FZcheckedBitmap(&m, bitmap, 24, width, height, false);
      if (fromString && rows == NIL) abort();
      if (rows != NIL && memcmp(r.pixelBytes(), MMstartstr(&m, OTOP(rows)), static_cast<size_t>(height * bytesPerLine)) != 0)
        abort();
    } else if (fromFile) {
      abort();  // a picture from the string only
    }
  }
}

// Whether the readers would make a picture of more than kMaxPixels.
bool tooLarge(const uint8_t* data, size_t size)
{
  int64_t width = 0, height = 0;
  if (!jpegSize(data, size, &width, &height)) return false;
  return width * height > kMaxPixels && height * bitmapBytesPerLine(width, 3) <= D2_BITMAP_MAX_BYTES;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 3 || size - 3 > INT32_MAX || tooLarge(data + 3, size - 3)) return 0;
  const std::string dir = FZtempDir("jpeg");
  const std::string path = dir + "/input.jpg";
  FZwriteFile(path, data + 3, size - 3);
  FZonVmStack([&] { decode(path, data, data + 3, size - 3); });
  FZremoveTree(dir);
  return 0;
}
