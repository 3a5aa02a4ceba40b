// Shared by the fuzz targets of the 2-D plug-in's image readers: a loader
// native called over a channel and a path, and the checks of the bitmap
// values the readers answer.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/plugin_fuzz.h"
#include "kernel/machine.h"
#include "kernel/strings.h"
#include "plugins/bitmap_record.h"

// Calls a loader ("fun [Chn P] ...") over the channel and the path. It
// answers 0 with one word in place of its two arguments, or -1 (a failed
// allocation) leaving the stack as it was before them; anything else
// aborts. Its answer.
inline int FZloadFile(FZpluginMachine& machine, const char* native, const std::string& path)
{
  Mmachine* m = &machine.m;
  const int32_t base = m->pp;
  MMpush(m, kFZchannel);
  Mpushstrblocn(m, path.data(), static_cast<int32_t>(path.size()));
  const int rc = machine.native(native)(m);
  if (rc == -1) {
    m->pp = base;
    return rc;
  }
  if (rc != 0 || m->pp != base - 1) abort();
  return rc;
}

// The pixel record of a bitmap value, after checking that it is one of
// that depth and size (and, with zeroPadding, that its row padding is 0).
inline ObjBitmapRecord FZcheckedBitmap(Mmachine* m, int32_t v, int bits, int64_t width, int64_t height,
                                       bool zeroPadding = true)
{
  if (!ISREF(v) || MMtype(m, OTOP(v)) != MM_VALUES || MMsize(m, OTOP(v)) < BITMAP_VALUE_WORDS ||
      MMfetch(m, OTOP(v), 0) != ITOO(BITMAP_MARKER))
    abort();
  const int32_t rec = MMfetch(m, OTOP(v), 2);
  if (!ISREF(rec)) abort();
  const ObjBitmapRecord r = bitmapRecordRead(MMstart(m, OTOP(rec)));
  if (r.bitsPerPixel != bits || r.width != width || r.height != height || !r.pixelBytes()) abort();
  if (r.bytesPerLine != bitmapBytesPerLine(width, bits / 8)) abort();
  if (zeroPadding)
    for (int32_t y = 0; y < r.height; y++)
      for (int32_t i = r.width * r.bytesPerPixel; i < r.bytesPerLine; i++)
        if (r.row(y)[i] != 0) abort();
  return r;
}
