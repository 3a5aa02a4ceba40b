// Bitmap records: initialisation, creation with their objects, the destroy
// callback, palettes and the clip helpers.
#include "plugins/libos2d24/os2d_bitmap.h"

#include <cstdlib>

#include "plugins/pixel_memory.h"

Palette Palette::grey()
{
  // Entry i holds the level i in all three planes, so under this palette an 8-bit pixel byte is
  // its own grey level: byte 128 shows as (128, 128, 128).
  Palette p;
  for (int i = 0; i < 256; i++) p.red[i] = p.green[i] = p.blue[i] = static_cast<uint8_t>(i);
  return p;
}

D2bitmap D2bitmapOf(Mmachine* m, int32_t word)
{
  D2bitmap b;
  // The word is kept even when it names no bitmap, so a native can hand back what it was given.
  b.value = word;
  if (!ISREF(word)) return b;
  const int32_t v = OTOP(word);
  // Type and size are tested before any fetch, and the marker before the record, so a block of
  // another kind is turned down without reading past its end.
  if (ww.MMtype(m, v) != MM_VALUES || ww.MMsize(m, v) < BITMAP_VALUE_WORDS) return b;
  if (ww.MMfetch(m, v, 0) != ITOO(BITMAP_MARKER)) return b;
  const int32_t rec = ww.MMfetch(m, v, 2);
  if (!ISREF(rec) || ww.MMtype(m, OTOP(rec)) != MM_RAW || ww.MMsize(m, OTOP(rec)) < BITMAP_RECORD_WORDS) return b;
  b.block = OTOP(rec);
  b.r = bitmapRecordRead(ww.MMstart(m, b.block));
  b.present = true;
  return b;
}

int32_t ObjBitmap_New(ObjBitmapRecord& r, const Palette* palette, bool zeroed)
{
  const int64_t bpl = bitmapBytesPerLine(r.width, r.bytesPerPixel);
  const int64_t rows = r.height < 0 ? -static_cast<int64_t>(r.height) : r.height;
  r.bytesPerLine = bpl <= INT32_MAX ? static_cast<int32_t>(bpl) : 0;
  r.setPixels(nullptr);
  r.setPalette(nullptr);
  memset(r.reserved1, 0, sizeof r.reserved1);
  memset(r.reserved2, 0, sizeof r.reserved2);
  r.handle = 0;
  // The line length is tested first, which bounds the product to 64 bits. A 24-bit bitmap of
  // 100000 by 10000 needs about 3,000,000,000 bytes, above 2147483647, and is refused with both
  // buffers still null.
  if (bpl > D2_BITMAP_MAX_BYTES || rows * bpl > D2_BITMAP_MAX_BYTES) return 0;
  if (r.bitsPerPixel == 8) {
    auto* entries = static_cast<uint8_t*>(malloc(1024));
    if (!entries) return 0;
    r.setPalette(entries);
    D2writePalette(r, palette ? *palette : Palette::grey());
  }
  const size_t size = static_cast<size_t>(rows * bpl);
  auto* pixels = static_cast<uint8_t*>(zeroed ? calloc(size, 1) : malloc(size));
  if (!pixels) {
    free(r.paletteBytes());
    r.setPalette(nullptr);
    return 0;
  }
  r.setPixels(pixels);
  // The handle is taken last, so a failed allocation uses none up.
  r.handle = ww.OBJgetNewHandler();
  return r.handle;
}

void D2readPalette(const ObjBitmapRecord& r, Palette& p)
{
  const uint8_t* e = r.paletteBytes();
  if (!e) return;
  for (int i = 0; i < 256; i++) {
    p.red[i] = e[4 * i];
    p.green[i] = e[4 * i + 1];
    p.blue[i] = e[4 * i + 2];
  }
}

void D2writePalette(const ObjBitmapRecord& r, const Palette& p)
{
  uint8_t* e = r.paletteBytes();
  if (!e) return;
  for (int i = 0; i < 256; i++) {
    e[4 * i] = p.red[i];
    e[4 * i + 1] = p.green[i];
    e[4 * i + 2] = p.blue[i];
    e[4 * i + 3] = 0;
  }
}

int32_t D2pixelColour(const ObjBitmapRecord& r, int32_t x, int32_t y)
{
  const uint8_t* p = r.row(y) + static_cast<int64_t>(x) * r.bytesPerPixel;
  if (r.bytesPerPixel == 1) {
    const uint8_t* e = r.paletteBytes();
    // Without a palette the byte counts as a grey level copied into all three channels: 5 gives
    // 0x050505.
    if (!e) return p[0] * 0x010101;
    e += 4 * p[0];
    return e[0] + 256 * e[1] + 65536 * e[2];
  }
  // Pixels are stored blue first while the integer has red in its low byte. Bytes 10, 20, 30 give
  // 30 + 256 * 20 + 65536 * 10 = 660510.
  return p[2] + 256 * p[1] + 65536 * p[0];
}

int D2nearestEntry(const Palette& p, int red, int green, int blue)
{
  int best = 0;
  int64_t bestDistance = INT64_MAX;
  for (int i = 0; i < 256; i++) {
    const int64_t dr = red - p.red[i], dg = green - p.green[i], db = blue - p.blue[i];
    const int64_t d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

int D2makeBitmap(Mmachine* m, int bits, int32_t width, int32_t height, const Palette* palette, bool zeroed)
{
  const int32_t value = ww.MMmallocCLR(m, BITMAP_VALUE_WORDS, MM_VALUES);
  // The tuple goes on the stack before the record is allocated, so a collection during that
  // allocation finds it in use and updates the stack word if it moves.
  if (value < 0 || ww.MMpush(m, PTOO(value)) < 0) return -1;
  const int32_t record = ww.MMmalloc(m, BITMAP_RECORD_WORDS, MM_RAW);
  if (record < 0) {
    ww.MMpull(m);
    return -1;
  }
  const int32_t v = OTOP(ww.MMget(m, 0));  // the collector may have moved it
  ww.MMstore(m, v, 0, ITOO(BITMAP_MARKER));
  ww.MMstore(m, v, 1, NIL);
  ww.MMstore(m, v, 2, PTOO(record));
  ww.MMstore(m, v, 3, NIL);
  ObjBitmapRecord r{};
  r.width = width;
  r.height = height;
  r.bitsPerPixel = bits;
  r.bytesPerPixel = bits / 8;
  // The returned handle is not looked at: null pixels in the record tell the failure below.
  ObjBitmap_New(r, palette, zeroed);
  bitmapRecordWrite(ww.MMstart(m, record), r);
  if (!r.pixels) {
    ww.MMpull(m);
    return 1;
  }
  const int rc = ww.OBJcreate(m, D2.types[T_BITMAP], r.handle, -1, 0);
  if (rc != 0) {
    // No object owns the buffers: the record forgets them.
    free(r.pixelBytes());
    free(r.paletteBytes());
    r.setPixels(nullptr);
    r.setPalette(nullptr);
    // The record's block is looked up afresh through the stack, since creating the object may have
    // moved it.
    const D2bitmap b = D2bitmapOf(m, ww.MMget(m, 0));
    if (b.present) bitmapRecordWrite(ww.MMstart(m, b.block), r);
    ww.MMpull(m);
    return -1;
  }
  return 0;
}

int D2BITMAP(Mmachine* m, int64_t, int32_t value)
{
  D2bitmap b = D2bitmapOf(m, value);
  if (!b.present) return 0;
  // Buffers handed out over these pixels must find them gone.
  PXwithdraw(b.r.pixelBytes());
  free(b.r.pixelBytes());
  free(b.r.paletteBytes());
  // The nulls written back are what destroyed() tests; with them a second run frees null pointers,
  // which does nothing.
  b.r.setPixels(nullptr);
  b.r.setPalette(nullptr);
  bitmapRecordWrite(ww.MMstart(m, b.block), b.r);
  return 0;
}

// ---- clipping ---------------------------------------------------------------------------

bool ClipBlit(int64_t dw, int64_t dh, int64_t sw, int64_t sh, int64_t& dx, int64_t& dy, int64_t& sx, int64_t& sy,
              int64_t& w, int64_t& h)
{
  // A start left of the destination moves the source start by the same amount and narrows the
  // copy: dx = -3, sx = 0, w = 10 become dx = 0, sx = 3, w = 7.
  if (dx < 0) {
    sx -= dx;
    w += dx;
    dx = 0;
  } else if (dx >= dw) {
    return false;
  }
  if (dy < 0) {
    sy -= dy;
    h += dy;
    dy = 0;
  } else if (dy >= dh) {
    return false;
  }
  // The mirror case: columns missing at the left of the source push the destination start right,
  // so dx may now pass dw. The width then turns negative below and the call answers false.
  if (sx < 0) {
    w += sx;
    dx -= sx;
    sx = 0;
  } else if (sx >= sw) {
    return false;
  }
  if (sy < 0) {
    h += sy;
    dy -= sy;
    sy = 0;
  } else if (sy >= sh) {
    return false;
  }
  if (w < 0) return false;
  if (w + sx >= sw) {
    w = sw - sx;
    if (w < 0) return false;
  }
  if (w + dx >= dw) {
    w = dw - dx;
    if (w < 0) return false;
  }
  if (h < 0) return false;
  if (h + sy >= sh) {
    h = sh - sy;
    if (h < 0) return false;
  }
  if (h + dy >= dh) {
    h = dh - dy;
    if (h < 0) return false;
  }
  // A width or height of exactly 0 also arrives here; the callers' loops then do nothing.
  return true;
}

bool ClipSimple(int64_t bw, int64_t bh, int64_t& x, int64_t& y, int64_t& w, int64_t& h)
{
  if (x >= bw) return false;
  if (x < 0) {
    w += x;
    x = 0;
  }
  if (w < 0) return false;
  if (x + w > bw) w = bw - x;
  if (y >= bh) return false;
  if (y < 0) {
    h += y;
    y = 0;
  }
  if (h < 0) return false;
  if (y + h > bh) h = bh - y;
  return true;
}

bool ClipStretch(int64_t dw, int64_t dh, int64_t sw, int64_t sh, int64_t& dx1, int64_t& dy1, int64_t& dx2,
                 int64_t& dy2, int64_t& sx1, int64_t& sy1, int64_t& sx2, int64_t& sy2)
{
  // The ratios of the rectangles as given; an empty or reversed rectangle
  // would fail below in any case.
  const int64_t rdw = dx2 - dx1 + 1, rdh = dy2 - dy1 + 1, rsw = sx2 - sx1 + 1, rsh = sy2 - sy1 + 1;
  // The four sizes are divisors further down, so this test also rules out a division by zero.
  if (rdw <= 0 || rdh <= 0 || rsw <= 0 || rsh <= 0) return false;
  if (dx1 >= dw) return false;
  if (dx1 < 0) {
    // Destination columns -4 to 5 fed by source columns 0 to 19 have the ratio 20 / 10, so
    // dropping 4 destination columns moves sx1 on by 4 * 20 / 10 = 8.
    sx1 += (-dx1 * rsw) / rdw;
    dx1 = 0;
    if (dx2 < 0) return false;
  } else if (dx2 < dx1) {
    return false;
  }
  if (dy1 >= dh) return false;
  if (dy1 < 0) {
    sy1 += (-dy1 * rsh) / rdh;
    dy1 = 0;
  } else if (dy1 > dy2) {
    return false;
  }
  if (dx2 >= dw) {
    sx2 += ((dw - 1 - dx2) * rsw) / rdw;
    dx2 = dw - 1;
  }
  if (dx1 > dx2) return false;
  if (dy2 < 0) return false;
  if (dy2 >= dh) {
    sy2 += ((dh - 1 - dy2) * rsh) / rdh;
    dy2 = dh - 1;
  }
  if (dy1 > dy2) return false;
  if (sx1 >= sw) return false;
  if (sx1 < 0) {
    // Here the ratio is turned round: source columns -5 to 4 onto destination columns 0 to 19 lose
    // 5 source columns, and dx1 moves right by 5 * 20 / 10 = 10.
    dx1 += (-sx1 * rdw) / rsw;
    sx1 = 0;
  }
  if (sx2 < sx1) return false;
  if (sy1 >= sh) return false;
  if (sy1 < 0) {
    dy1 += (-sy1 * rdh) / rsh;
    sy1 = 0;
  }
  if (sy2 < sy1) return false;
  if (sx2 < 0) return false;
  if (sx2 >= sw) {
    dx2 += ((sw - 1 - sx2) * rdw) / rsw;
    sx2 = sw - 1;
  }
  if (sx1 > sx2) return false;
  if (sy2 < 0) return false;
  if (sy2 >= sh) {
    dy2 += ((sh - 1 - sy2) * rdh) / rsh;
    sy2 = sh - 1;
  }
  // The destination corrections of the source steps may leave an empty or
  // outside destination rectangle: nothing to draw then.
  if (dx1 > dx2 || dy1 > dy2 || dx1 < 0 || dy1 < 0 || dx2 >= dw || dy2 >= dh) return false;
  return sy1 <= sy2;
}
