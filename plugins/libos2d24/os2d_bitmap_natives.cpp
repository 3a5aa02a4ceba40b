// "bitmap.pkg": creation and destruction, size, fill, raw bytes, pixels,
// palettes, copies with a transparent colour, nearest-neighbour stretches,
// byte-wise operations, channel split and merge, masks, the stereo merge,
// and the natives that would draw into a window, which has no surface here.
//
// Every native reads its arguments from the stack, checks them in the order
// of its failure lines, and answers with D2answer; the record is read again
// after anything that allocates.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "plugins/libos2d24/os2d_bitmap.h"
#include "plugins/libos2d24/os2d_natives.h"
#include "plugins/libos2d24/os2d_workers.h"

namespace {

// Depth 0 is the top of the stack. The result is widened to 64 bits so that the clip helpers can
// add and subtract positions and sizes taken from scripts without wrapping.
int64_t intArg(Mmachine* m, int depth) { return OTOI(ww.MMget(m, depth)); }

// A transparent colour: nil matches nothing.
struct Transparent {
  bool set;
  int32_t colour;
  bool matches(int32_t c) const { return set && c == colour; }
};
Transparent transparentArg(Mmachine* m, int depth)
{
  const int32_t w = ww.MMget(m, depth);
  // The colour of a nil word means nothing; users have to look at `set` before `colour`, as
  // matches() does.
  return {w != NIL, OTOI(w)};
}

// ---- creation and destruction -----------------------------------------------------------

// Stack: channel, width, height (top).
int GenericCreateBitmap(Mmachine* m, int bits)
{
  const int32_t heightW = ww.MMget(m, 0), widthW = ww.MMget(m, 1);
  const int32_t width = OTOI(widthW), height = OTOI(heightW);
  // Nil is tested on the raw words, since after unpacking it could no longer be told from a
  // number. The sizes must be above 0, as D2makeBitmap requires.
  if (widthW == NIL || heightW == NIL || width <= 0 || height <= 0) {
    ww.MMechostr(1, "Creation of graphical Buffer impossible.\n");
    ww.MMechostr(1, "W=%d H=%d\n", width, height);
    return D2answer(m, 3, NIL);
  }
  // Taking off height and width leaves the channel on top, which is where D2makeBitmap expects it
  // and where it puts the new value.
  ww.MMpull(m);
  ww.MMpull(m);
  const int rc = D2makeBitmap(m, bits, width, height, nullptr);
  if (rc < 0) return -1;
  // The channel is still on the stack after this kind of failure, so it is overwritten with nil to
  // leave one result. On success the bitmap already stands there.
  if (rc == 1) {
    ww.MMechostr(1, "Creation of graphical Buffer failed.\n");
    ww.MMechostr(1, "W=%d H=%d\n", width, height);
    ww.MMset(m, 0, NIL);
  }
  return 0;
}
int _CRbitmap(Mmachine* m) { return GenericCreateBitmap(m, 24); }
int _CRbitmap8(Mmachine* m) { return GenericCreateBitmap(m, 8); }

int _DSbitmap(Mmachine* m)
{
  // A nil or already destroyed bitmap is passed over, so destroying twice is harmless, and the
  // answer is 0 in each case. The buffers are not freed here: that is the work of the destroy
  // callback D2BITMAP, which also clears the pointers in the record.
  const D2bitmap b = D2bitmapArg(m, 0);
  if (b.live()) ww.OBJdelTH(m, D2.types[T_BITMAP], b.r.handle);
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

// ---- size, fill, raw bytes --------------------------------------------------------------

int _GETbitmapSize(Mmachine* m)
{
  const D2bitmap b = D2bitmapArg(m, 0);
  if (!b.present) ww.MMechostr(8, "GetBitmapWSize : Bitmap object is NIL\n");
  // Only presence is asked for. Width and height stay in the record after destruction, so a
  // destroyed bitmap still gives its size, while a missing one gives a tuple of two nils rather
  // than nil.
  const int32_t w = b.present ? ITOO(b.r.width) : NIL, h = b.present ? ITOO(b.r.height) : NIL;
  // The two elements are pushed first and their count last; MBdeftab makes the tuple from them,
  // which is pulled again so that D2answer finds just the argument on the stack.
  if (ww.MMpush(m, w) < 0 || ww.MMpush(m, h) < 0 || ww.MMpush(m, ITOO(2)) < 0 || ww.MBdeftab(m) < 0) return -1;
  const int32_t t = ww.MMpull(m);
  return D2answer(m, 1, t);
}

int _FILLbitmap(Mmachine* m)
{
  const D2bitmap b = D2bitmapArg(m, 1);
  if (!b.present) {
    ww.MMechostr(8, "_FILLbitmap : Buffer object is NIL\n");
    return D2answer(m, 2, NIL);
  }
  if (b.destroyed()) {
    ww.MMechostr(8, "FILLbitmap : Bitmap already destroyed %x\n", b.r.handle);
    return D2answer(m, 2, NIL);
  }
  const int32_t c = static_cast<int32_t>(intArg(m, 0));
  const ObjBitmapRecord& r = b.r;
  // The total covers whole lines, padding included. It is computed in size_t and stays within the
  // limit that ObjBitmap_New puts on a pixel buffer.
  const size_t total = static_cast<size_t>(r.height) * static_cast<size_t>(r.bytesPerLine);
  // The colour integer has red in its low byte: 0x0000ff is pure red and 0xff0000 pure blue.
  const uint8_t blue = static_cast<uint8_t>(c >> 16), green = static_cast<uint8_t>(c >> 8),
                red = static_cast<uint8_t>(c);
  // In an 8-bit bitmap the low byte of the colour is taken as the palette index, so colour 300
  // fills with index 44.
  if (r.bytesPerPixel != 3) {
    memset(r.pixelBytes(), red, total);
  } else if (blue == green && green == red) {
    // A grey such as 0x808080 has three equal bytes, so one memset does for the whole buffer. This
    // also writes the padding, which the pixel loop below leaves as it was.
    memset(r.pixelBytes(), red, total);
  } else {
    for (int32_t y = 0; y < r.height; y++) {
      uint8_t* p = r.row(y);
      for (int32_t x = 0; x < r.width; x++, p += 3) {
        p[0] = blue;
        p[1] = green;
        p[2] = red;
      }
    }
  }
  return D2answer(m, 2, b.value);
}

int _GETbitmap(Mmachine* m)
{
  const D2bitmap b = D2bitmapArg(m, 0);
  if (!b.present) return D2answer(m, 1, NIL);
  if (b.destroyed()) {
    ww.MMechostr(8, "GETnitmap : Bitmap already destroyed %x\n", b.r.handle);
    return D2answer(m, 1, NIL);
  }
  // The string holds the buffer as it lies in memory: rows in buffer order, 24-bit pixels blue
  // first, row padding included. The product fits the 32-bit length passed on, because larger
  // buffers are refused at creation.
  const int64_t size = static_cast<int64_t>(b.r.height) * b.r.bytesPerLine;
  // The pixels lie outside the heap: the push may collect freely.
  if (ww.Mpushstrblocn(m, reinterpret_cast<const char*>(b.r.pixelBytes()), static_cast<int32_t>(size)) < 0) {
    ww.MMechostr(1, "Not enough memory to store the bitmap of size %d", static_cast<int32_t>(size));
    return -1;
  }
  const int32_t s = ww.MMpull(m);
  return D2answer(m, 1, s);
}

int _SETbitmap(Mmachine* m)
{
  // The stack holds the bitmap and, on top, the string. The string must have the layout that
  // _GETbitmap gives, padding included.
  const int32_t s = ww.MMget(m, 0);
  const D2bitmap b = D2bitmapArg(m, 1);
  if (!b.present || s == NIL) {
    ww.MMechostr(1, "Bitmap or Buffer is NIL\n");
    // The word given is answered as it came: nil for a nil bitmap, or the unchanged bitmap when
    // just the string is nil.
    return D2answer(m, 2, b.value);
  }
  if (b.destroyed()) {
    ww.MMechostr(8, "SETbitmap : Bitmap already destroyed %x\n", b.r.handle);
    return D2answer(m, 2, NIL);
  }
  const int64_t size = static_cast<int64_t>(b.r.height) * b.r.bytesPerLine;
  const int32_t length = ww.MMsizestr(m, OTOP(s));
  // The length must match exactly. A shorter string would make the copy read past its end, and a
  // longer one was made for another size or depth.
  if (length != size) {
    ww.MMechostr(1, "Wrong size for the string. (bmp %d!= str %d)\n", static_cast<int32_t>(size), length);
    return D2answer(m, 2, b.value);
  }
  memcpy(b.r.pixelBytes(), ww.MMstartstr(m, OTOP(s)), static_cast<size_t>(size));
  return D2answer(m, 2, b.value);
}

// ---- pixels -----------------------------------------------------------------------------

bool inside(const ObjBitmapRecord& r, int32_t xw, int32_t yw)
{
  // Nil is turned away on the raw words. The limits are half open: in a bitmap 10 wide, x may be 0
  // to 9.
  if (xw == NIL || yw == NIL) return false;
  const int32_t x = OTOI(xw), y = OTOI(yw);
  return x >= 0 && x < r.width && y >= 0 && y < r.height;
}

int _GETpixel(Mmachine* m)
{
  const D2bitmap b = D2bitmapArg(m, 2);
  if (!b.present) {
    ww.MMechostr(1, "Bitmap is NIL in _GETPixel\n");
    return D2answer(m, 3, NIL);
  }
  if (b.destroyed()) {
    ww.MMechostr(8, "GETpixel : Bitmap already destroyed %x\n", b.r.handle);
    return D2answer(m, 3, NIL);
  }
  // D2pixelColour does no range check of its own, so this test has to come first. It also makes
  // the narrowing to 32 bits below lossless.
  if (!inside(b.r, ww.MMget(m, 1), ww.MMget(m, 0))) {
    ww.MMechostr(1, "Coordonates outside bitmap in _GETpixel\n");
    return D2answer(m, 3, NIL);
  }
  // For an 8-bit bitmap the answer is the colour of the palette entry, not the index, whereas
  // _PUTpixel takes an index there. A value read from such a bitmap can't in general be written
  // back.
  return D2answer(m, 3, ITOO(D2pixelColour(b.r, static_cast<int32_t>(intArg(m, 1)), static_cast<int32_t>(intArg(m, 0)))));
}

int _PUTpixel(Mmachine* m)
{
  const D2bitmap b = D2bitmapArg(m, 3);
  if (!b.present) return D2answer(m, 4, NIL);
  if (b.destroyed()) {
    ww.MMechostr(8, "PUTpixel : Bitmap already destroyed %x\n", b.r.handle);
    return D2answer(m, 4, NIL);
  }
  // A point outside leaves the bitmap as it is and answers the bitmap, so calls can be chained;
  // _GETpixel answers nil in the same case.
  if (!inside(b.r, ww.MMget(m, 2), ww.MMget(m, 1))) {
    ww.MMechostr(1, "Coordonates outside bitmap in _PUTpixel\n");
    return D2answer(m, 4, b.value);
  }
  const int32_t c = static_cast<int32_t>(intArg(m, 0));
  uint8_t* p = b.r.row(static_cast<int32_t>(intArg(m, 1))) + intArg(m, 2) * b.r.bytesPerPixel;
  if (b.r.bytesPerPixel == 3) {
    // The red-low integer is taken apart into blue, green, red order: colour 0x010203 is stored as
    // bytes 1, 2, 3.
    p[0] = static_cast<uint8_t>(c >> 16);
    p[1] = static_cast<uint8_t>(c >> 8);
    p[2] = static_cast<uint8_t>(c);
  } else {
    p[0] = static_cast<uint8_t>(c);
  }
  return D2answer(m, 4, b.value);
}

// ---- palettes ---------------------------------------------------------------------------

int _GETbitmapPalette(Mmachine* m)
{
  const D2bitmap b = D2bitmapArg(m, 0);
  // A 24-bit bitmap is made without a palette, so the answer for it is nil.
  if (!b.live() || !b.r.palette) return D2answer(m, 1, NIL);
  Palette p;
  D2readPalette(b.r, p);
  // The 768 words are 256 triples: entry i lies at 3i, 3i + 1 and 3i + 2 as red, green, blue. No
  // allocation follows until the array is answered, so it needs no place on the stack while it is
  // filled.
  const int32_t a = ww.MMmalloc(m, 768, MM_VALUES);
  if (a < 0) return -1;
  for (int i = 0; i < 256; i++) {
    ww.MMstore(m, a, 3 * i, ITOO(p.red[i]));
    ww.MMstore(m, a, 3 * i + 1, ITOO(p.green[i]));
    ww.MMstore(m, a, 3 * i + 2, ITOO(p.blue[i]));
  }
  return D2answer(m, 1, PTOO(a));
}

// The palette of a 768-integer array (low 8 bits of each).
Palette paletteOf(Mmachine* m, int32_t array)
{
  Palette p;
  const int32_t a = OTOP(array);
  for (int i = 0; i < 256; i++) {
    // Values outside 0 to 255 wrap instead of being clamped: 256 becomes 0 and 300 becomes 44. The
    // caller must have checked that the array has 768 words.
    p.red[i] = static_cast<uint8_t>(OTOI(ww.MMfetch(m, a, 3 * i)));
    p.green[i] = static_cast<uint8_t>(OTOI(ww.MMfetch(m, a, 3 * i + 1)));
    p.blue[i] = static_cast<uint8_t>(OTOI(ww.MMfetch(m, a, 3 * i + 2)));
  }
  return p;
}

int _SETbitmapPalette(Mmachine* m)
{
  const int32_t array = ww.MMget(m, 0);
  const D2bitmap b = D2bitmapArg(m, 1);
  if (!b.present) return D2answer(m, 2, NIL);
  // A nil array asks for no change and answers the bitmap.
  if (array == NIL) return D2answer(m, 2, b.value);
  if (ww.MMsize(m, OTOP(array)) != 768) {
    ww.MMechostr(1, "The Palette Array haven't the good size\n");
    return D2answer(m, 2, b.value);
  }
  if (b.destroyed()) return D2answer(m, 2, NIL);
  // The entries change and the pixel bytes do not, so the picture takes on new colours.
  // _AFFbitmapPalette is the variant that renumbers the pixels to keep the look.
  D2writePalette(b.r, paletteOf(m, array));
  return D2answer(m, 2, b.value);
}

// Installs a new palette while keeping the picture close to what it was: each old entry is matched
// to its nearest new one, and the pixel bytes are renumbered through that table. The old palette
// has to be read before the new one is written over it.
int _AFFbitmapPalette(Mmachine* m)
{
  const int32_t array = ww.MMget(m, 0);
  const D2bitmap b = D2bitmapArg(m, 1);
  if (!b.present) return D2answer(m, 2, NIL);
  if (array == NIL) return D2answer(m, 2, b.value);
  const int32_t size = ww.MMsize(m, OTOP(array));
  if (size != 768) {
    ww.MMechostr(1, "The Palette Array haven't the good size == %d\n", size);
    return D2answer(m, 2, b.value);
  }
  if (b.destroyed()) {
    ww.MMechostr(8, "AffBitmapPalette : Bitmap already destroyed %x\n", b.r.handle);
    return D2answer(m, 2, NIL);
  }
  const Palette fresh = paletteOf(m, array);
  // D2readPalette leaves its target alone when the record has no palette, so the grey ramp stands
  // in and `old` is filled either way.
  Palette old = Palette::grey();
  D2readPalette(b.r, old);
  D2writePalette(b.r, fresh);
  uint8_t map[256];
  // The search runs once per palette entry rather than once per pixel. If old entry 10 is (200, 0,
  // 0) and the nearest new colour is entry 3 with (210, 0, 0), then map[10] is 3 and pixels of
  // value 10 become 3.
  for (int i = 0; i < 256; i++) map[i] = static_cast<uint8_t>(D2nearestEntry(fresh, old.red[i], old.green[i], old.blue[i]));
  if (b.r.bytesPerPixel == 1)
    for (int32_t y = 0; y < b.r.height; y++) {
      uint8_t* p = b.r.row(y);
      for (int32_t x = 0; x < b.r.width; x++) p[x] = map[p[x]];
    }
  return D2answer(m, 2, b.value);
}

// ---- copies -----------------------------------------------------------------------------

// A row of w 24-bit pixels copied except those whose colour integer is the
// colour. Each byte is selected, not branched on: a pixel matches when its
// three bytes equal the colour's blue, green and red (a colour outside 24
// bits matches nothing), and a matching pixel's destination bytes are
// stored back unchanged. The buffers are distinct.
D2_VECTOR_LOOP void copyRowExcept24(uint8_t* __restrict dp, const uint8_t* __restrict sp, int64_t w, int32_t colour)
{
  // Without this test the casts below would cut the colour to its low 24 bits, and 0x1000000 would
  // wrongly match black.
  if (colour < 0 || colour > 0xffffff) {
    memcpy(dp, sp, static_cast<size_t>(w) * 3);
    return;
  }
  const uint8_t tb = static_cast<uint8_t>(colour >> 16), tg = static_cast<uint8_t>(colour >> 8),
                tr = static_cast<uint8_t>(colour);
  for (int64_t i = 0; i < w; i++) {
    const uint8_t b = sp[3 * i], g = sp[3 * i + 1], r = sp[3 * i + 2];
    // The mask is 255 when some byte differs from the colour and 0 when all three match. The step
    // old ^ ((old ^ new) & mask) then gives the new byte or the old one: with old 12 and new 200,
    // mask 255 gives 200 and mask 0 gives 12.
    const auto copied = static_cast<uint8_t>(-static_cast<int>(((b ^ tb) | (g ^ tg) | (r ^ tr)) != 0));
    dp[3 * i] = static_cast<uint8_t>(dp[3 * i] ^ ((dp[3 * i] ^ b) & copied));
    dp[3 * i + 1] = static_cast<uint8_t>(dp[3 * i + 1] ^ ((dp[3 * i + 1] ^ g) & copied));
    dp[3 * i + 2] = static_cast<uint8_t>(dp[3 * i + 2] ^ ((dp[3 * i + 2] ^ r) & copied));
  }
}

// The same for w 8-bit pixels: a byte equal to the colour is kept.
D2_VECTOR_LOOP void copyRowExcept8(uint8_t* __restrict dp, const uint8_t* __restrict sp, int64_t w, int32_t colour)
{
  // The same guard for one byte: colour 256 would otherwise be cut to 0 and hold back index 0.
  if (colour < 0 || colour > 255) {
    memcpy(dp, sp, static_cast<size_t>(w));
    return;
  }
  const auto t = static_cast<uint8_t>(colour);
  // Each destination byte is written in either case, with its own value when the source matches.
  // That keeps the loop free of a branch around the store.
  for (int64_t i = 0; i < w; i++) dp[i] = sp[i] == t ? dp[i] : sp[i];
}

// Stack: destination, x, y, source, source x, source y, width, height,
// transparent colour (top).
int _CPbitmap(Mmachine* m)
{
  // Depths count down from the top of nine arguments, so the destination, pushed first, is at 8
  // and the source at 5.
  const D2bitmap src = D2bitmapArg(m, 5), dst = D2bitmapArg(m, 8);
  if (!src.present) {
    ww.MMechostr(1, "PaintBuffer : Buffer object is NIL\n");
    return D2answer(m, 9, NIL);
  }
  if (!dst.present) {
    ww.MMechostr(1, "PaintBuffer : Window object is NIL\n");
    return D2answer(m, 9, NIL);
  }
  if (src.destroyed()) {
    // Slot 3 of the value tuple starts as nil in D2makeBitmap; a word there is shown as the path
    // the bitmap was loaded from. It is read only to make the log line more useful.
    const int32_t path = ww.MMfetch(m, OTOP(src.value), 3);
    if (path == NIL)
      ww.MMechostr(16, "bitmap is _CRbitmap\n");
    else
      ww.MMechostr(16, "bitmap is _LDbitmap : %s\n", D2text(m, path).c_str());
    ww.MMechostr(8, "COPYbitmap : Source Bitmap already destroyed %x\n", src.r.handle);
    return D2answer(m, 9, NIL);
  }
  if (dst.destroyed()) {
    ww.MMechostr(8, "COPYbitmap : Dest Bitmap already destroyed %x\n", dst.r.handle);
    return D2answer(m, 9, NIL);
  }
  const ObjBitmapRecord &s = src.r, &d = dst.r;
  const Transparent t = transparentArg(m, 0);
  int64_t dx = intArg(m, 7), dy = intArg(m, 6), sx = intArg(m, 4), sy = intArg(m, 3), w = intArg(m, 2),
          h = intArg(m, 1);
  // A whole bitmap copied onto one of the same size and depth needs no clipping and goes over in
  // one block, padding included. A transparent colour rules this out, as the pixels must then be
  // looked at one by one.
  if (s.width == d.width && s.height == d.height && dx == 0 && dy == 0 && sx == 0 && sy == 0 && w == s.width &&
      h == s.height && s.bitsPerPixel == d.bitsPerPixel && !t.set) {
    memcpy(d.pixelBytes(), s.pixelBytes(), static_cast<size_t>(s.height) * static_cast<size_t>(s.bytesPerLine));
    return D2answer(m, 9, dst.value);
  }
  // After clipping, each row and column reached by the loops lies inside both bitmaps, which is
  // what makes the plain pointer steps below valid. With nothing left to copy, the untouched
  // destination is the answer.
  if (!ClipBlit(d.width, d.height, s.width, s.height, dx, dy, sx, sy, w, h)) return D2answer(m, 9, dst.value);
  // A bitmap copied onto itself walks its pixels in order (a later pixel
  // may read what an earlier one wrote).
  const bool overlap = D2pixelsOverlap(s, d);
  for (int64_t j = 0; j < h; j++) {
    const uint8_t* sp = s.row(static_cast<int32_t>(sy + j)) + sx * s.bytesPerPixel;
    uint8_t* dp = d.row(static_cast<int32_t>(dy + j)) + dx * d.bytesPerPixel;
    if (s.bytesPerPixel == 1 && d.bytesPerPixel == 1) {
      if (!t.set) {
        memcpy(dp, sp, static_cast<size_t>(w));
      } else if (!overlap) {
        // t.colour may be used directly here because t.set was tested in the branch above.
        copyRowExcept8(dp, sp, w, t.colour);
      } else {
        for (int64_t i = 0; i < w; i++)
          if (!t.matches(sp[i])) dp[i] = sp[i];
      }
    } else if (s.bytesPerPixel == 3 && d.bytesPerPixel == 3) {
      if (!t.set) {
        memcpy(dp, sp, static_cast<size_t>(w) * 3);
      } else if (!overlap) {
        copyRowExcept24(dp, sp, w, t.colour);
      } else {
        // The colour as bytes: a pixel matches when its three bytes do.
        const uint8_t tb = static_cast<uint8_t>(t.colour >> 16), tg = static_cast<uint8_t>(t.colour >> 8),
                      tr = static_cast<uint8_t>(t.colour);
        // A colour outside 24 bits can match no pixel, yet its low bytes could. This flag keeps
        // the overlapping walk in agreement with copyRowExcept24.
        const bool reachable = t.colour >= 0 && t.colour <= 0xffffff;
        for (int64_t i = 0; i < w; i++, sp += 3, dp += 3)
          if (!reachable || sp[0] != tb || sp[1] != tg || sp[2] != tr) {
            dp[0] = sp[0];
            dp[1] = sp[1];
            dp[2] = sp[2];
          }
      }
    } else if (s.bytesPerPixel == 1 && d.bytesPerPixel == 3) {
      // Going from 8 to 24 bits, each index is looked up in the source palette. The transparent
      // value is compared with the index itself, not with the colour it stands for.
      const uint8_t* e = s.paletteBytes();
      for (int64_t i = 0; i < w; i++, dp += 3) {
        const uint8_t index = sp[i];
        if (t.matches(index)) continue;
        if (e) {
          // Palette entries are stored red first and pixels blue first, hence the reversed
          // offsets. Entry (30, 20, 10) is written as bytes 10, 20, 30.
          dp[0] = e[4 * index + 2];
          dp[1] = e[4 * index + 1];
          dp[2] = e[4 * index];
        } else {
          // With no palette the index serves as a grey level, the same reading that D2pixelColour
          // gives it.
          dp[0] = dp[1] = dp[2] = index;
        }
      }
    } else {
      break;  // 24 bits onto 8: nothing is copied
    }
  }
  return D2answer(m, 9, dst.value);
}

// A clipped stretch: destination rectangle (dx1, dy1) DW by DH, source
// rectangle (sx1, sy1) SW by SH, bytes per pixel of both. Destination
// pixel k of a row samples source column sx1 + floor(k SW / DW), row j
// source row sy1 + floor(j SH / DH); the accumulators below gain SW (SH) a
// step as whole source steps and a remainder, so that no step divides.
struct Stretch {
  // With SW = 5 and DW = 3 the step is 1 and the rest 2. The columns are 0, then 1 with
  // accumulator 2, then 1 + 1 = 2 with accumulator 4, which passes 3 and carries to column 3. That
  // equals floor(2 * 5 / 3). DW and DH must be above 0, which ClipStretch sees to.
  int64_t dx1, dy1, DW, DH, sx1, sy1, SW, SH;
  int bpp;
  int64_t colStep() const { return SW / DW; }
  int64_t colRest() const { return SW % DW; }
};

// The source rows of the destination rows, in order from row j of the
// rectangle: after j steps the row is sy1 + floor(j SH / DH) and the
// accumulator (j SH) mod DH.
struct RowWalk {
  // The walk can start at any j, so a unit of rows can be worked on without those before it. For
  // SH = 3, DH = 7 and j = 2 it starts at row sy1 + 0 with accumulator 6; one step gives 9, which
  // carries to row sy1 + 1 and leaves 2.
  int64_t row, acc, step, rest, DH;
  RowWalk(const Stretch& g, int64_t j)
      : row(g.sy1 + j * g.SH / g.DH), acc(j * g.SH % g.DH), step(g.SH / g.DH), rest(g.SH % g.DH), DH(g.DH)
  {
  }
  void next()
  {
    row += step;
    acc += rest;
    // Both the accumulator and the remainder are below DH, so their sum is below 2 DH and a single
    // subtraction brings it back into range.
    if (acc >= DH) {
      acc -= DH;
      row++;
    }
  }
};

// Whether a source pixel is left out: the transparent colour matches it
// (8 bits: the byte compared with the integer; 24 bits: its colour integer).
bool skipped24(const Transparent& t, const uint8_t* p) { return t.matches(p[2] + 256 * p[1] + 65536 * p[0]); }
bool skipped8(const Transparent& t, const uint8_t* p) { return t.matches(p[0]); }

// The stretch pixel by pixel, reading each source pixel just before its
// destination pixel is written: the walk for a bitmap stretched onto itself.
void stretchPixelByPixel(const ObjBitmapRecord& s, const ObjBitmapRecord& d, const Stretch& g, const Transparent& t)
{
  const int bpp = g.bpp;
  const int64_t colStep = g.colStep(), colRest = g.colRest();
  // Rows go from top to bottom and pixels from left to right. When source and destination share a
  // buffer, a changed order would give a different picture.
  RowWalk rows(g, 0);
  for (int64_t y = g.dy1; y < g.dy1 + g.DH; y++, rows.next()) {
    const uint8_t* sp = s.row(static_cast<int32_t>(rows.row)) + g.sx1 * bpp;
    uint8_t* dp = d.row(static_cast<int32_t>(y)) + g.dx1 * bpp;
    // `at` is the byte offset into the source row. It goes up by whole pixels of bpp bytes, while
    // the accumulator counts in columns.
    int64_t colAcc = 0, at = 0;
    for (int64_t k = 0; k < g.DW; k++, dp += bpp) {
      const uint8_t* p = sp + at;
      if (bpp == 3) {
        if (!skipped24(t, p)) {
          dp[0] = p[0];
          dp[1] = p[1];
          dp[2] = p[2];
        }
      } else if (!skipped8(t, p)) {
        dp[0] = p[0];
      }
      at += colStep * bpp;
      colAcc += colRest;
      if (colAcc >= g.DW) {
        colAcc -= g.DW;
        at += bpp;
      }
    }
  }
}

// n destination pixels from the source pixels at the byte offsets. Every
// pixel but the last is moved as four bytes, or two pixels as eight: the
// bytes past a pixel belong to the pixels after it, written again by them.
// `wide` says the four bytes read at any offset lie in the buffer (not so
// at the end of the last row of a bitmap without row padding). The pairs
// are assembled by shifts, in little-endian byte order.
void gatherRow24(uint8_t* __restrict dp, const uint8_t* __restrict sp, const uint32_t* __restrict offsets, int64_t n,
                 bool wide)
{
  // The pair loop relies on the low byte of an integer coming first in memory. On other machines
  // it is skipped, and the single-pixel loops do the whole row with the same result.
  constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  int64_t k = 0;
  if (wide && kLittleEndian)
    for (; k + 3 < n; k += 2, dp += 6) {
      uint32_t first, second;
      memcpy(&first, sp + offsets[k], 4);
      memcpy(&second, sp + offsets[k + 1], 4);
      // The fourth byte of `first` is masked off because the second pixel starts at bit 24. The
      // fourth byte of `second` may stay, as it falls beyond the six bytes that count.
      const uint64_t pair = (first & 0xffffffu) | static_cast<uint64_t>(second) << 24;
      memcpy(dp, &pair, 8);
    }
  if (wide)
    for (; k + 1 < n; k++, dp += 3) {
      uint32_t v;
      memcpy(&v, sp + offsets[k], 4);
      memcpy(dp, &v, 4);
    }
  // The last pixel is moved as exactly three bytes: a fourth would change the pixel to the right
  // of the rectangle, or run past the buffer. A row that is not `wide` is done here from start to
  // end.
  for (; k < n; k++, dp += 3) memcpy(dp, sp + offsets[k], 3);
}
void gatherRowExcept24(uint8_t* __restrict dp, const uint8_t* __restrict sp, const uint32_t* __restrict offsets,
                       int64_t n, const Transparent& t)
{
  // Exactly three bytes are moved per pixel. A wider store would spill into the next pixel, and if
  // that one is left out nothing would put its old bytes back.
  for (int64_t k = 0; k < n; k++, dp += 3)
    if (!skipped24(t, sp + offsets[k])) memcpy(dp, sp + offsets[k], 3);
}
void gatherRow8(uint8_t* __restrict dp, const uint8_t* __restrict sp, const uint32_t* __restrict offsets, int64_t n,
                const Transparent& t)
{
  // A row with no transparent colour also comes through here; an unset colour matches nothing, so
  // every pixel is copied.
  for (int64_t k = 0; k < n; k++)
    if (!skipped8(t, sp + offsets[k])) dp[k] = sp[offsets[k]];
}

// The stretch between distinct buffers, a band of columns at a time: the
// source offsets of the band's columns are stepped once, then each row
// gathers them. When no pixel can be left out, a row whose source row is
// the previous row's is a copy of that destination row, and a source as
// wide as the destination is a copy of the source row. Rows only read the
// source and their own destination rows (and the row above in the same
// unit), so bands of rows go to the workers.
void stretchRows(const ObjBitmapRecord& s, const ObjBitmapRecord& d, const Stretch& g, const Transparent& t)
{
  const int bpp = g.bpp;
  // The largest value a pixel can be compared with: a colour integer for 24 bits, an index for 8.
  // A transparent colour beyond it can hold nothing back, so the faster paths stay open.
  const int32_t limit = bpp == 3 ? 0xffffff : 255;
  const bool plain = !t.set || t.colour < 0 || t.colour > limit;
  // Asked only for 24-bit rows. One byte of padding is enough for a four-byte read at the last
  // pixel of a row to stay inside the buffer.
  const bool padded = s.bytesPerLine > static_cast<int64_t>(s.width) * 3;
  constexpr int64_t kBand = 8192;  // columns whose offsets are held at once
  constexpr int64_t kRowsPerUnit = 16;
  std::vector<uint32_t> offsets(static_cast<size_t>(std::min(g.DW, kBand)));
  const int64_t colStep = g.colStep() * bpp, colRest = g.colRest();
  // Carrying both values on makes the bands join without a seam: the second band starts with the
  // offset of column 8192, just as one long walk would.
  int64_t at = 0, colAcc = 0;  // the column walk, carried from band to band
  for (int64_t first = 0; first < g.DW; first += kBand) {
    const int64_t n = std::min(kBand, g.DW - first);
    for (int64_t k = 0; k < n; k++) {
      offsets[static_cast<size_t>(k)] = static_cast<uint32_t>(at);  // below bytesPerLine
      at += colStep;
      colAcc += colRest;
      if (colAcc >= g.DW) {
        colAcc -= g.DW;
        at += bpp;
      }
    }
    const size_t bytes = static_cast<size_t>(n * bpp);
    const auto rowsOfUnit = [&](int64_t unit, int) {
      // A unit is 16 rows, the last one shorter: DH = 40 gives rows 0 to 15, 16 to 31 and 32 to
      // 39.
      const int64_t j0 = unit * kRowsPerUnit, j1 = std::min(g.DH, j0 + kRowsPerUnit);
      RowWalk rows(g, j0);
      // No source row is -1, so the first row of a unit is built from the source. Copying the row
      // above it would read a row that belongs to another unit and may not be finished yet.
      int64_t previous = -1;
      for (int64_t y = g.dy1 + j0; y < g.dy1 + j1; y++, rows.next()) {
        const uint8_t* sp = s.row(static_cast<int32_t>(rows.row)) + g.sx1 * bpp;
        uint8_t* dp = d.row(static_cast<int32_t>(y)) + (g.dx1 + first) * bpp;
        // Only valid when no pixel is left out. With a transparent colour the row above holds kept
        // pixels of its own, which must not be carried into this row.
        if (plain && rows.row == previous)
          memcpy(dp, dp - d.bytesPerLine, bytes);
        else if (plain && g.SW == g.DW)
          memcpy(dp, sp + offsets[0], bytes);
        else if (bpp == 1)
          gatherRow8(dp, sp, offsets.data(), n, t);
        else if (plain)
          gatherRow24(dp, sp, offsets.data(), n, padded || rows.row + 1 < s.height);
        else
          gatherRowExcept24(dp, sp, offsets.data(), n, t);
        previous = rows.row;
      }
    };
    // The row count is rounded up to whole units: 40 rows give (40 + 15) / 16 = 3. Small bands do
    // not ask for threads. The units share `offsets` by reference, so they must all be done before
    // the next band refills it.
    D2runUnits((g.DH + kRowsPerUnit - 1) / kRowsPerUnit, n * g.DH >= kD2threadedPixels, rowsOfUnit);
  }
}

// Stack: destination, x1, y1, x2, y2, source, x1, y1, x2, y2, transparent
// colour (top).
int _SCPbitmap(Mmachine* m)
{
  const D2bitmap src = D2bitmapArg(m, 5), dst = D2bitmapArg(m, 10);
  if (!src.present || !dst.present) {
    ww.MMechostr(1, "stretch _bitmap source or destination bitrmap is NIL\n");
    // The destination word is answered as given, so it is nil only if the destination itself was
    // nil.
    return D2answer(m, 11, dst.value);
  }
  if (src.destroyed()) {
    ww.MMechostr(8, "STRETCHbitmap : Source Bitmap already destroyed %x\n", src.r.handle);
    return D2answer(m, 11, NIL);
  }
  if (dst.destroyed()) {
    ww.MMechostr(8, "STRETCHbitmap : Dest Bitmap already destroyed %x\n", dst.r.handle);
    return D2answer(m, 11, NIL);
  }
  const ObjBitmapRecord &s = src.r, &d = dst.r;
  const Transparent t = transparentArg(m, 0);
  int64_t dx1 = intArg(m, 9), dy1 = intArg(m, 8), dx2 = intArg(m, 7), dy2 = intArg(m, 6);
  int64_t sx1 = intArg(m, 4), sy1 = intArg(m, 3), sx2 = intArg(m, 2), sy2 = intArg(m, 1);
  // ClipStretch changes all eight corners in place, so the sizes must be taken from them
  // afterwards. Unlike _CPbitmap, a stretch does not convert between depths: the destination is
  // answered unchanged.
  if (!ClipStretch(d.width, d.height, s.width, s.height, dx1, dy1, dx2, dy2, sx1, sy1, sx2, sy2) ||
      s.bitsPerPixel != d.bitsPerPixel)
    return D2answer(m, 11, dst.value);
  // The corners are inclusive, so each size is the difference plus one: columns 10 to 19 make a
  // width of 10.
  const Stretch g{dx1, dy1, dx2 - dx1 + 1, dy2 - dy1 + 1, sx1, sy1, sx2 - sx1 + 1, sy2 - sy1 + 1, d.bytesPerPixel};
  if (D2pixelsOverlap(s, d))
    stretchPixelByPixel(s, d, g, t);
  else
    stretchRows(s, d, g, t);
  return D2answer(m, 11, dst.value);
}

// ---- byte-wise operations ---------------------------------------------------------------

enum class ByteOp { And, Or, Xor, Plus, Minus };

// Stack: destination, x, y, width, height, source, source x, source y (top).
template <ByteOp OP>
int byteOperation(Mmachine* m)
{
  const D2bitmap src = D2bitmapArg(m, 2), dst = D2bitmapArg(m, 7);
  if (!src.present || !dst.present) {
    ww.MMechostr(1, "Source or Destination is NIL in _ANDbitmap\n");
    return D2answer(m, 8, dst.value);
  }
  if (src.destroyed()) {
    ww.MMechostr(8, "OPcopy : Source Bitmap already destroyed %x\n", src.r.handle);
    return D2answer(m, 8, NIL);
  }
  if (dst.destroyed()) {
    ww.MMechostr(8, "OPcopy : Dest Bitmap already destroyed %x\n", dst.r.handle);
    return D2answer(m, 8, NIL);
  }
  const ObjBitmapRecord &s = src.r, &d = dst.r;
  int64_t dx = intArg(m, 6), dy = intArg(m, 5), w = intArg(m, 4), h = intArg(m, 3), sx = intArg(m, 1),
          sy = intArg(m, 0);
  // The depths have to agree because the operation pairs bytes without knowing what they mean.
  // Otherwise, or when clipping leaves nothing, the destination is answered unchanged.
  if (s.bytesPerPixel != d.bytesPerPixel || !ClipBlit(d.width, d.height, s.width, s.height, dx, dy, sx, sy, w, h))
    return D2answer(m, 8, dst.value);
  // The row is counted in bytes, so each channel of a 24-bit pixel is worked on by itself with no
  // carry into its neighbour. In an 8-bit bitmap it is the palette indices that are combined, not
  // their colours.
  const int64_t n = w * d.bytesPerPixel;
  for (int64_t j = 0; j < h; j++) {
    const uint8_t* sp = s.row(static_cast<int32_t>(sy + j)) + sx * s.bytesPerPixel;
    uint8_t* dp = d.row(static_cast<int32_t>(dy + j)) + dx * d.bytesPerPixel;
    for (int64_t i = 0; i < n; i++) {
      // OP is a template argument, so the choice is fixed for each instance of the function and
      // need not be made per byte.
      switch (OP) {
        case ByteOp::And: dp[i] &= sp[i]; break;
        case ByteOp::Or: dp[i] |= sp[i]; break;
        case ByteOp::Xor: dp[i] ^= sp[i]; break;
        // Sums wrap instead of stopping at white: 200 + 100 = 300 is stored as 44.
        case ByteOp::Plus: dp[i] = static_cast<uint8_t>(dp[i] + sp[i]); break;
        // Differences wrap too: 10 - 20 is stored as 246. Subtracting the same source again after
        // a Plus therefore restores the destination, provided that the two buffers are distinct.
        case ByteOp::Minus: dp[i] = static_cast<uint8_t>(dp[i] - sp[i]); break;
      }
    }
  }
  return D2answer(m, 8, dst.value);
}

// The arguments are bitmap, x, y, width and height, the last on top. A rectangle with nothing
// inside the bitmap changes nothing and still answers the bitmap.
int _NOTbitmap(Mmachine* m)
{
  const D2bitmap b = D2bitmapArg(m, 4);
  if (!b.present) return D2answer(m, 5, NIL);
  if (b.destroyed()) {
    ww.MMechostr(8, "NOTbitmap : Bitmap already destroyed %x\n", b.r.handle);
    return D2answer(m, 5, NIL);
  }
  int64_t x = intArg(m, 3), y = intArg(m, 2), w = intArg(m, 1), h = intArg(m, 0);
  if (ClipSimple(b.r.width, b.r.height, x, y, w, h))
    for (int64_t j = 0; j < h; j++) {
      uint8_t* p = b.r.row(static_cast<int32_t>(y + j)) + x * b.r.bytesPerPixel;
      // 255 - p turns all eight bits over, so a second call on the same rectangle restores it. For
      // 8 bits this changes the index, and the visible colour depends on the palette.
      for (int64_t i = 0; i < w * b.r.bytesPerPixel; i++) p[i] = static_cast<uint8_t>(255 - p[i]);
    }
  return D2answer(m, 5, b.value);
}

float factorOf(int32_t w)
{
  // A nil factor is 1 and leaves its channel as it is. NaN and both zeros become plain 0, which
  // clears the channel.
  if (w == NIL) return 1.0f;
  const float f = OTOF(w);
  return (std::isnan(f) || f == 0) ? 0.0f : f;
}
uint8_t scaled(uint8_t byte, float factor)
{
  const float p = static_cast<float>(byte) * factor;
  // Written as a negated test so that NaN is caught along with zero and negative products; a byte
  // of 0 times an infinite factor is such a NaN.
  if (!(p > 0)) return 0;
  if (p >= 18446744073709551616.0f) return 0;  // no integer to truncate to: its low bits are 0
  // The product is truncated and its low eight bits kept, with no clamping: 200 * 1.5 = 300 gives
  // 44, and 5 * 0.5 = 2.5 gives 2.
  return static_cast<uint8_t>(static_cast<uint64_t>(p));
}

// Stack: bitmap, x, y, width, height, red, green, blue factors, transparent
// colour (top).
int _MULbitmap(Mmachine* m)
{
  const D2bitmap b = D2bitmapArg(m, 8);
  if (!b.present) return D2answer(m, 9, NIL);
  if (b.destroyed()) {
    ww.MMechostr(8, "MULbitmap : Bitmap already destroyed %x\n", b.r.handle);
    return D2answer(m, 9, NIL);
  }
  const float red = factorOf(ww.MMget(m, 3)), green = factorOf(ww.MMget(m, 2)), blue = factorOf(ww.MMget(m, 1));
  const Transparent t = transparentArg(m, 0);
  int64_t x = intArg(m, 7), y = intArg(m, 6), w = intArg(m, 5), h = intArg(m, 4);
  // Only 24-bit pixels are scaled; an 8-bit bitmap is answered unchanged, since its bytes are
  // indices.
  if (b.r.bytesPerPixel == 3 && ClipSimple(b.r.width, b.r.height, x, y, w, h))
    for (int64_t j = 0; j < h; j++) {
      uint8_t* p = b.r.row(static_cast<int32_t>(y + j)) + x * 3;
      for (int64_t i = 0; i < w; i++, p += 3) {
        // The whole pixel is compared before any of its bytes is changed, since the match needs
        // all three original values.
        if (t.matches(p[2] + 256 * p[1] + 65536 * p[0])) continue;
        // The factors arrive in red, green, blue order, but byte 0 of a pixel is blue, so they are
        // applied the other way round.
        p[0] = scaled(p[0], blue);
        p[1] = scaled(p[1], green);
        p[2] = scaled(p[2], red);
      }
    }
  return D2answer(m, 9, b.value);
}

// ---- masks, planes, stereo --------------------------------------------------------------

// Stack: channel, bitmap, colour, reference (top).
int _CRmaskFromBitmap(Mmachine* m)
{
  const D2bitmap b = D2bitmapArg(m, 2);
  if (!b.present) {
    ww.MMechostr(8, "_CRmaskFromBitmap : Bitmap object is NIL\n");
    return D2answer(m, 4, NIL);
  }
  if (b.destroyed()) return D2answer(m, 4, NIL);
  const int32_t colour = OTOI(ww.MMget(m, 1));
  int32_t reference = OTOI(ww.MMget(m, 0));
  // D2makeBitmap replaces the word on top of the stack, so it gets a second copy of the channel
  // and the four arguments stay below. This shifts the bitmap argument from depth 2 to depth 3.
  if (ww.MMpush(m, ww.MMget(m, 3)) < 0) return -1;
  if (D2makeBitmap(m, 8, b.r.width, b.r.height, nullptr) != 0) {
    ww.MMechostr(1, "_CRmaskFromBitmap creation of Bitmap8 failed!\n");
    return -1;
  }
  const D2bitmap mask = D2bitmapArg(m, 0);
  const D2bitmap s = D2bitmapArg(m, 3);  // read again: the creation allocated
  // When both numbers are negative, the top left pixel is taken as the background colour.
  if (colour < 0 && reference < 0) reference = D2pixelColour(s.r, 0, 0);
  for (int32_t y = 0; y < s.r.height; y++) {
    uint8_t* out = mask.r.row(y);
    for (int32_t x = 0; x < s.r.width; x++) {
      const int32_t v = D2pixelColour(s.r, x, y);
      // There are two modes. A colour of 0 or more marks the pixels equal to it with 255; a
      // negative colour marks those that differ from the reference. With colour -1 and reference
      // 0, black pixels give 0 and the others 255.
      out[x] = ((colour >= 0 && colour == v) || (colour < 0 && v != reference)) ? 255 : 0;
    }
  }
  // Pulling the mask leaves the four arguments, which D2answer replaces with it.
  const int32_t result = ww.MMpull(m);
  return D2answer(m, 4, result);
}

// A row of w 24-bit pixels split into three planes, byte 0 of each pixel
// into the first, and the reverse; the buffers are distinct.
D2_VECTOR_LOOP void splitRow(const uint8_t* __restrict p, uint8_t* __restrict b0, uint8_t* __restrict b1,
                             uint8_t* __restrict b2, int64_t w)
{
  for (int64_t x = 0; x < w; x++) {
    b0[x] = p[3 * x];
    b1[x] = p[3 * x + 1];
    b2[x] = p[3 * x + 2];
  }
}
D2_VECTOR_LOOP void mergeRow(uint8_t* __restrict p, const uint8_t* __restrict b0, const uint8_t* __restrict b1,
                             const uint8_t* __restrict b2, int64_t w)
{
  for (int64_t x = 0; x < w; x++) {
    p[3 * x] = b0[x];
    p[3 * x + 1] = b1[x];
    p[3 * x + 2] = b2[x];
  }
}

// Stack: channel, bitmap (top).
int _GETbitmapBGR(Mmachine* m)
{
  const D2bitmap b = D2bitmapArg(m, 0);
  if (!b.present) {
    ww.MMechostr(8, "\n_GETbitmapBGR : bitmap is NIL!\n");
    return D2answer(m, 2, NIL);
  }
  if (b.destroyed()) return D2answer(m, 2, NIL);
  // The planes of a 24-bit bitmap get every byte below; those of an 8-bit
  // one stay zero.
  const bool written = b.r.bytesPerPixel == 3;
  for (int i = 0; i < 3; i++) {
    // Each plane already made lies above the arguments, so the channel sinks by one each round:
    // depth 1, then 2, then 3.
    if (ww.MMpush(m, ww.MMget(m, 1 + i)) < 0) return -1;  // the channel, below the planes made so far
    const int rc = D2makeBitmap(m, 8, b.r.width, b.r.height, nullptr, !written);
    if (rc < 0) return -1;
    if (rc == 1) {
      // A failed round leaves its copy of the channel on top of the i planes made before, so i + 1
      // words come off before answering.
      for (int k = 0; k <= i; k++) ww.MMpull(m);
      ww.MMechostr(1, "Creation of graphical Buffer failed.\n");
      return D2answer(m, 2, NIL);
    }
  }
  // The first plane made lies deepest, at depth 2, and takes byte 0 of each pixel, which is blue.
  // All records are read here, after the last bitmap has been created.
  const D2bitmap planes[3] = {D2bitmapArg(m, 2), D2bitmapArg(m, 1), D2bitmapArg(m, 0)};
  const D2bitmap s = D2bitmapArg(m, 3);
  if (written) {
    // The planes of a 24-bit source were made without zeroing, so the padding at the end of each
    // row has to be cleared by hand; otherwise _GETbitmap would hand out unset bytes.
    const int64_t w = s.r.width, padding = planes[0].r.bytesPerLine - w;
    for (int32_t y = 0; y < s.r.height; y++) {
      uint8_t *b0 = planes[0].r.row(y), *b1 = planes[1].r.row(y), *b2 = planes[2].r.row(y);
      splitRow(s.r.row(y), b0, b1, b2, w);
      for (uint8_t* plane : {b0, b1, b2}) memset(plane + w, 0, static_cast<size_t>(padding));
    }
  }
  // The three planes already lie in order on the stack, so adding the count is enough to build the
  // tuple [blue green red].
  if (ww.MMpush(m, ITOO(3)) < 0 || ww.MBdeftab(m) < 0) return -1;
  const int32_t tuple = ww.MMpull(m);
  return D2answer(m, 2, tuple);
}

// Stack: bitmap, [blue green red] (top).
int _SETbitmapBGR(Mmachine* m)
{
  const int32_t tuple = ww.MMget(m, 0);
  if (tuple == NIL) {
    ww.MMechostr(8, "\n_SETbitmapBGR : ObjBitmap8 tuple is NIL!\n");
    return D2answer(m, 2, NIL);
  }
  D2bitmap planes[3];
  // The planes are read from the tuple's slots, not from the stack. A slot that holds no bitmap
  // comes back with `present` unset and is refused next.
  for (int i = 0; i < 3; i++) planes[i] = D2bitmapOf(m, ww.MMfetch(m, OTOP(tuple), i));
  if (!planes[0].present || !planes[1].present || !planes[2].present) {
    ww.MMechostr(8, "\n_SETbitmapBGR : at least one of the ObjBitmap8 objects is NIL!\n");
    return D2answer(m, 2, NIL);
  }
  const D2bitmap b = D2bitmapArg(m, 1);
  if (!b.present) {
    ww.MMechostr(0, "\n_SETbitmapBGR : ObjBitmap object is NIL!\n");
    return D2answer(m, 2, NIL);
  }
  bool same = true;
  // The merge loops take their limits from the target bitmap alone, so a smaller plane would be
  // read past its end if the sizes were not equal.
  for (const D2bitmap& p : planes) same = same && p.r.width == b.r.width && p.r.height == b.r.height;
  if (!same) {
    ww.MMechostr(8,
                 "\n_SETbitmapBGR error : all bitmap objects must have the same size!! \n sizes : (%d x %d) [(%d x "
                 "%d) (%d x %d) (%d x %d)]\n",
                 b.r.width, b.r.height, planes[0].r.width, planes[0].r.height, planes[1].r.width,
                 planes[1].r.height, planes[2].r.width, planes[2].r.height);
    return D2answer(m, 2, NIL);
  }
  // This must come before the overlap test and the loops, which work on the pixel pointers; those
  // are null once a bitmap is destroyed.
  if (b.destroyed() || planes[0].destroyed() || planes[1].destroyed() || planes[2].destroyed())
    return D2answer(m, 2, NIL);
  // Planes of 8 bits in buffers of their own merge a row at a time; a
  // 24-bit plane gives byte 0 of its pixels, and a plane that is the
  // bitmap itself is read as it is being written, pixel by pixel.
  bool rows = b.r.bytesPerPixel == 3;
  for (const D2bitmap& p : planes) rows = rows && p.r.bytesPerPixel == 1 && !D2pixelsOverlap(p.r, b.r);
  if (rows)
    for (int32_t y = 0; y < b.r.height; y++)
      mergeRow(b.r.row(y), planes[0].r.row(y), planes[1].r.row(y), planes[2].r.row(y), b.r.width);
  else if (b.r.bytesPerPixel == 3)
    for (int32_t y = 0; y < b.r.height; y++) {
      uint8_t* p = b.r.row(y);
      const uint8_t *b0 = planes[0].r.row(y), *b1 = planes[1].r.row(y), *b2 = planes[2].r.row(y);
      // The step in bytes from one pixel to the next: 1 for an 8-bit plane, 3 for a 24-bit one, of
      // which only byte 0 is used.
      const int s0 = planes[0].r.bytesPerPixel, s1 = planes[1].r.bytesPerPixel, s2 = planes[2].r.bytesPerPixel;
      for (int32_t x = 0; x < b.r.width; x++, p += 3) {
        p[0] = b0[x * s0];
        p[1] = b1[x * s1];
        p[2] = b2[x * s2];
      }
    }
  return D2answer(m, 2, b.value);
}

// Stack: destination, first source, second source (top).
int _STEREObitmap(Mmachine* m)
{
  const D2bitmap second = D2bitmapArg(m, 0), first = D2bitmapArg(m, 1), dst = D2bitmapArg(m, 2);
  if (!second.present) {
    ww.MMechostr(8, "\n_STEREObitmap  : second source bitmap is NIL!\n");
    return D2answer(m, 3, NIL);
  }
  if (!first.present) {
    ww.MMechostr(8, "\n_STEREObitmap  : first source bitmap is NIL!\n");
    return D2answer(m, 3, NIL);
  }
  if (!dst.present) {
    ww.MMechostr(8, "\n_STEREObitmap  : destination bitmap is NIL!\n");
    return D2answer(m, 3, NIL);
  }
  // Sizes outlive destruction in the record, so a mismatch is logged even for a destroyed bitmap;
  // the silent nil for destroyed ones comes after.
  if (dst.r.width != first.r.width || dst.r.width != second.r.width || dst.r.height != first.r.height ||
      dst.r.height != second.r.height) {
    ww.MMechostr(8,
                 "\n_STEREObitmap  error : all bitmap objects must have the same size!!\nsizes : (%d x %d) (%d x "
                 "%d) (%d x %d)\n",
                 dst.r.width, dst.r.height, first.r.width, first.r.height, second.r.width, second.r.height);
    return D2answer(m, 3, NIL);
  }
  if (dst.destroyed() || first.destroyed() || second.destroyed()) return D2answer(m, 3, NIL);
  // All three must be 24 bits deep for the fixed step of 3 to hold. With other depths nothing is
  // written, yet the destination is still answered.
  if (dst.r.bytesPerPixel == 3 && first.r.bytesPerPixel == 3 && second.r.bytesPerPixel == 3)
    for (int32_t y = 0; y < dst.r.height; y++) {
      uint8_t* p = dst.r.row(y);
      const uint8_t *a = first.r.row(y), *c = second.r.row(y);
      for (int32_t x = 0; x < dst.r.width; x++, p += 3, a += 3, c += 3) {
        // Blue and green come from the first source and red from the second: pixels (10, 20, 30)
        // and (40, 50, 60) in byte order give (10, 20, 60).
        p[0] = a[0];
        p[1] = a[1];
        p[2] = c[2];
      }
    }
  return D2answer(m, 3, dst.value);
}

// ---- natives without a drawing surface --------------------------------------------------

int _DIBbitmap(Mmachine*) { return 0; }

int _BLTbitmap(Mmachine* m)
{
  // A nil window or bitmap is only logged. The window word goes back to the script in either case,
  // and nothing is drawn.
  if (ww.MMget(m, 3) == NIL || ww.MMget(m, 2) == NIL) ww.MMechostr(16, "error: parameters missing !");
  const int32_t win = ww.MMget(m, 3);
  return D2answer(m, 4, win);
}

// Takes its seven arguments and answers nil without logging, unlike the stubs below, which go
// through D2warningStub.
int _DRAWtext(Mmachine* m) { return D2answer(m, 7, NIL); }

// Defines one native per use. `argc` has to equal the argument count in that native's row of the
// table below, because the stub is told from here how many words the call has on the stack.
// `logged` is the name handed to the stub, and it differs from the native's own name in most uses.
#define D2_WARNING_STUB(native, argc, logged) \
  int native(Mmachine* m) { return D2warningStub(m, argc, __FILE__, __LINE__, logged); }
// One stub may serve several rows: this one stands behind both _DRAWrectangle and _DRAWrectangle8,
// so the argument counts of such rows must stay the same.
D2_WARNING_STUB(_DRAWrectangle, 10, "GRDrawRectangle")
D2_WARNING_STUB(_DRAWline, 8, "GRDrawLine")
D2_WARNING_STUB(_DRAWcircle, 9, "GRDrawCircle")
D2_WARNING_STUB(_CPWbitmap, 8, "GRCopyWinBitmap")
D2_WARNING_STUB(_DRAWpoly, 8, "GRDrawPoly")
D2_WARNING_STUB(_DRAWrectangleText, 9, "GRDrawRectangleText")
D2_WARNING_STUB(_STBLTbitmap, 10, "GRStretchBlit")
D2_WARNING_STUB(_drawIconExe, 6, "GRdrawIcon")
D2_WARNING_STUB(_infoIconExe, 3, "GRinfoIcon")
D2_WARNING_STUB(_BLTwindow, 8, "GRCopyWindow")
D2_WARNING_STUB(_CAPTUREscreen, 6, "_CAPTUREscreen")
D2_WARNING_STUB(_GETbitmapFromObjWin, 2, "_GETbitmapFromObjWin")
D2_WARNING_STUB(_GETwindowMap, 3, "_GETwindowMap")
#undef D2_WARNING_STUB

const NativeDefinition kBitmapRows[] = {
    {"_FILLbitmap", 2, "fun [ObjBitmap I] ObjBitmap", _FILLbitmap},
    {"_LDbitmap", 2, "fun [Chn P] ObjBitmap", _LDbitmap},
    {"_GETbitmapSize", 1, "fun [ObjBitmap] [I I]", _GETbitmapSize},
    {"_CRbitmap", 3, "fun [Chn I I] ObjBitmap", _CRbitmap},
    {"_BLTbitmap", 4, "fun [ObjWin ObjBitmap I I] ObjWin", _BLTbitmap},
    {"_DRAWrectangle", 10, "fun [ObjBitmap I I I I I I I I I] ObjBitmap", _DRAWrectangle},
    {"_DRAWline", 8, "fun [ObjBitmap I I I I I I I] ObjBitmap", _DRAWline},
    {"_DRAWcircle", 9, "fun [ObjBitmap I I I I I I I I] ObjBitmap", _DRAWcircle},
    {"_DRAWtext", 7, "fun [ObjBitmap ObjFont I I I I S] ObjBitmap", _DRAWtext},
    {"_LDbitmap8", 2, "fun [Chn P] ObjBitmap8", _LDbitmap8},
    {"_BLTbitmap8", 4, "fun [ObjWin ObjBitmap8 I I] ObjWin", _BLTbitmap},
    {"_FILLbitmap8", 2, "fun [ObjBitmap8 I] ObjBitmap8", _FILLbitmap},
    {"_GETbitmap8Size", 1, "fun [ObjBitmap8] [I I]", _GETbitmapSize},
    {"_DRAWrectangle8", 10, "fun [ObjBitmap8 I I I I I I I I I] ObjBitmap8", _DRAWrectangle},
    {"_DRAWline8", 8, "fun [ObjBitmap8 I I I I I I I ] ObjBitmap8", _DRAWline},
    {"_DRAWcircle8", 9, "fun [ObjBitmap8 I I I I I I I I] ObjBitmap8", _DRAWcircle},
    {"_DRAWtext8", 7, "fun [ObjBitmap8 ObjFont I I I I S] ObjBitmap8", _DRAWtext},
    {"_CRbitmap8", 3, "fun [Chn I I] ObjBitmap8", _CRbitmap8},
    {"_DSbitmap8", 1, "fun [ObjBitmap8] I", _DSbitmap},
    {"_DSbitmap", 1, "fun [ObjBitmap] I", _DSbitmap},
    {"_GETbitmapPalette", 1, "fun [ObjBitmap8] tab I", _GETbitmapPalette},
    {"_SETbitmapPalette", 2, "fun [ObjBitmap8 tab I] ObjBitmap8", _SETbitmapPalette},
    {"_CPbitmap8", 9, "fun [ObjBitmap8 I I ObjBitmap8 I I I I I] ObjBitmap8", _CPbitmap},
    {"_CPbitmap", 9, "fun [ObjBitmap I I ObjBitmap8 I I I I I] ObjBitmap", _CPbitmap},
    {"_AFFbitmapPalette", 2, "fun [ObjBitmap8 tab I] ObjBitmap8", _AFFbitmapPalette},
    {"_GETbitmap", 1, "fun [ObjBitmap] S", _GETbitmap},
    {"_GETbitmap8", 1, "fun [ObjBitmap8] S", _GETbitmap},
    {"_SETbitmap", 2, "fun [ObjBitmap S] ObjBitmap", _SETbitmap},
    {"_SETbitmap8", 2, "fun [ObjBitmap8 S] ObjBitmap8", _SETbitmap},
    {"_SCPbitmap8", 11, "fun [ObjBitmap8 I I I I ObjBitmap8 I I I I I] ObjBitmap8", _SCPbitmap},
    {"_SCPbitmap", 11, "fun [ObjBitmap I I I I ObjBitmap I I I I I] ObjBitmap", _SCPbitmap},
    {"_MAPbitmap", 15, "fun [ObjBitmap I I I I I I I I ObjBitmap I I I I I] ObjBitmap", _MAPbitmap},
    {"_FILEbitmap", 1, "fun [ObjBitmap] S", _FILEbitmap},
    {"_FILEbitmap8", 1, "fun [ObjBitmap8] S", _FILEbitmap},
    {"_CPWbitmap", 8, "fun [ObjWin I I ObjBitmap I I I I] ObjWin", _CPWbitmap},
    {"_CPWbitmap8", 8, "fun [ObjWin I I ObjBitmap8 I I I I] ObjWin", _CPWbitmap},
    {"_CPbitmap16", 9, "fun [ObjBitmap I I ObjBitmap I I I I I] ObjBitmap", _CPbitmap},
    {"_GETpixel8", 3, "fun [ObjBitmap8 I I] I", _GETpixel},
    {"_GETpixel16", 3, "fun [ObjBitmap I I] I", _GETpixel},
    {"_DRAWpoly16", 8, "fun [ObjBitmap I tab [I I] I I I I I] ObjBitmap", _DRAWpoly},
    {"_PUTpixel16", 4, "fun [ObjBitmap I I I] ObjBitmap", _PUTpixel},
    {"_PUTpixel8", 4, "fun [ObjBitmap8 I I I] ObjBitmap8", _PUTpixel},
    {"_ANDbitmap", 8, "fun [ObjBitmap I I I I ObjBitmap I I] ObjBitmap", byteOperation<ByteOp::And>},
    {"_ORbitmap", 8, "fun [ObjBitmap I I I I ObjBitmap I I] ObjBitmap", byteOperation<ByteOp::Or>},
    {"_XORbitmap", 8, "fun [ObjBitmap I I I I ObjBitmap I I] ObjBitmap", byteOperation<ByteOp::Xor>},
    {"_PLUSbitmap", 8, "fun [ObjBitmap I I I I ObjBitmap I I] ObjBitmap", byteOperation<ByteOp::Plus>},
    {"_MINUSbitmap", 8, "fun [ObjBitmap I I I I ObjBitmap I I] ObjBitmap", byteOperation<ByteOp::Minus>},
    {"_SPLUSbitmap", 8, "fun [ObjBitmap I I I I ObjBitmap I I] ObjBitmap", byteOperation<ByteOp::Plus>},
    {"_SMINUSbitmap", 8, "fun [ObjBitmap I I I I ObjBitmap I I] ObjBitmap", byteOperation<ByteOp::Minus>},
    {"_ANDbitmap8", 8, "fun [ObjBitmap8 I I I I ObjBitmap8 I I] ObjBitmap8", byteOperation<ByteOp::And>},
    {"_ORbitmap8", 8, "fun [ObjBitmap8 I I I I ObjBitmap8 I I] ObjBitmap8", byteOperation<ByteOp::Or>},
    {"_XORbitmap8", 8, "fun [ObjBitmap8 I I I I ObjBitmap8 I I] ObjBitmap8", byteOperation<ByteOp::Xor>},
    {"_PLUSbitmap8", 8, "fun [ObjBitmap8 I I I I ObjBitmap8 I I] ObjBitmap8", byteOperation<ByteOp::Plus>},
    {"_MINUSbitmap8", 8, "fun [ObjBitmap8 I I I I ObjBitmap8 I I] ObjBitmap8", byteOperation<ByteOp::Minus>},
    {"_SPLUSbitmap8", 8, "fun [ObjBitmap8 I I I I ObjBitmap8 I I] ObjBitmap8", byteOperation<ByteOp::Plus>},
    {"_SMINUSbitmap8", 8, "fun [ObjBitmap8 I I I I ObjBitmap8 I I] ObjBitmap8", byteOperation<ByteOp::Minus>},
    {"_NOTbitmap", 5, "fun [ObjBitmap I I I I] ObjBitmap", _NOTbitmap},
    {"_MULbitmap", 9, "fun [ObjBitmap I I I I F F F I] ObjBitmap", _MULbitmap},
    {"_DRAWrectangleText", 9, "fun [ObjBitmap ObjFont I I I I I I S] ObjBitmap", _DRAWrectangleText},
    {"_DRAWrectangleText8", 9, "fun [ObjBitmap8 ObjFont I I I I I I S] ObjBitmap8", _DRAWrectangleText},
    {"_STBLTbitmap", 10, "fun [ObjWin I I I I ObjBitmap I I I I] ObjWin", _STBLTbitmap},
    {"_STBLTbitmap8", 10, "fun [ObjWin I I I I ObjBitmap8 I I I I] ObjWin", _STBLTbitmap},
    {"_drawIconExe", 6, "fun [S S ObjBitmap I I I] I", _drawIconExe},
    {"_infoIconExe", 3, "fun [S S I] [I I]", _infoIconExe},
    {"_BLTwindow", 8, "fun [ObjBitmap I I ObjWin I I I I ] ObjBitmap", _BLTwindow},
    {"_SAVEbitmap", 2, "fun [ObjBitmap W] ObjBitmap", _SAVEbitmap},
    {"_SAVEbitmapWithMask", 3, "fun [ObjBitmap ObjBitmap8 W] ObjBitmap", _SAVEbitmapWithMask},
    {"_SAVEbitmapAsICO", 3, "fun [ObjBitmap ObjBitmap8 W] ObjBitmap", _SAVEbitmapAsICO},
    {"_DIBbitmap", 1, "fun [ObjBitmap] ObjBitmap", _DIBbitmap},
    {"_DRAWgradient", 8, "fun [ObjBitmap I I I I I I I] ObjBitmap", D2drawGradient},
    {"_BLURbitmap", 7, "fun [ObjBitmap I I I I I I] ObjBitmap", D2blurBitmap},
    {"_CAPTUREscreen", 6, "fun [ObjBitmap I I I I I] ObjBitmap", _CAPTUREscreen},
    {"_CRmaskFromBitmap", 4, "fun [Chn ObjBitmap I I] ObjBitmap8", _CRmaskFromBitmap},
    {"_CPbitmap24", 9, "fun [ObjBitmap I I ObjBitmap I I I I I] ObjBitmap", _CPbitmap},
    {"_DRAWpoly24", 8, "fun [ObjBitmap I tab [I I] I I I I I] ObjBitmap", _DRAWpoly},
    {"_GETpixel24", 3, "fun [ObjBitmap I I] I", _GETpixel},
    {"_PUTpixel24", 4, "fun [ObjBitmap I I I] ObjBitmap", _PUTpixel},
    {"_GETbitmapBGR", 2, "fun [Chn ObjBitmap] [ObjBitmap8 ObjBitmap8 ObjBitmap8]", _GETbitmapBGR},
    {"_SETbitmapBGR", 2, "fun [ObjBitmap [ObjBitmap8 ObjBitmap8 ObjBitmap8]] ObjBitmap", _SETbitmapBGR},
    {"_STEREObitmap", 3, "fun [ObjBitmap ObjBitmap ObjBitmap] ObjBitmap", _STEREObitmap},
    {"_GETbitmapFromObjWin", 2, "fun [ObjBitmap ObjWin] ObjBitmap", _GETbitmapFromObjWin},
    {"_GETwindowMap", 3, "fun [ObjBitmap ObjWin ObjWin] ObjBitmap", _GETwindowMap},
};
// Stops the build when a row is added or dropped without changing this number as well, so that a
// lost native is noticed before any script asks for it.
static_assert(sizeof kBitmapRows / sizeof kBitmapRows[0] == 82);

}  // namespace

// Copies the constant rows into a vector and registers them under the package name; the result of
// D2register goes straight back to the caller. A native not listed in the table can't be reached
// through this package.
int D2registerBitmapPackage(Mmachine* m)
{
  return D2register(m, "bitmap.pkg", std::vector<NativeDefinition>(std::begin(kBitmapRows), std::end(kBitmapRows)));
}
