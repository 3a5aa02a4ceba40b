// Colour-and-alpha pairs ("AlphaBitmap.pkg-1.1"): the PNG loader, creation
// and destruction, blends onto plain bitmaps, composites of one pair into
// another, and the parts of a pair.
//
// A pair is a tuple [colour layer (24 bits), opacity layer (8 bits) or nil,
// background colour, transparent colour]. A layer is usable when it is a
// live bitmap of its depth. Blends read the opacity at the source pixel's
// position; nothing outside either layer is read or written.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <png.h>

#include "plugins/libos2d24/os2d_bitmap.h"
#include "plugins/libos2d24/os2d_images.h"
#include "plugins/libos2d24/os2d_natives.h"
#include "support/files.h"

namespace {

int64_t intArg(Mmachine* m, int depth) { return OTOI(ww.MMget(m, depth)); }

// ---- pairs ---------------------------------------------------------------------------------

struct Pair {
  bool present = false;
  int32_t value = NIL;
  D2bitmap colour, opacity;
  int32_t background = NIL, transparent = NIL;
  bool colourUsable() const { return colour.live() && colour.r.bytesPerPixel == 3; }
  bool opacityUsable() const { return opacity.live() && opacity.r.bytesPerPixel == 1; }
  // The area both usable layers cover.
  int64_t width() const
  {
    return opacityUsable() && opacity.r.width < colour.r.width ? opacity.r.width : colour.r.width;
  }
  int64_t height() const
  {
    return opacityUsable() && opacity.r.height < colour.r.height ? opacity.r.height : colour.r.height;
  }
  // Nil never matches.
  bool skips(const uint8_t* p) const
  {
    return transparent != NIL && OTOI(transparent) == p[2] + 256 * p[1] + 65536 * p[0];
  }
};

Pair pairOf(Mmachine* m, int32_t word)
{
  Pair p;
  p.value = word;
  if (!ISREF(word) || ww.MMtype(m, OTOP(word)) != MM_VALUES || ww.MMsize(m, OTOP(word)) < 4) return p;
  const int32_t v = OTOP(word);
  p.present = true;
  p.colour = D2bitmapOf(m, ww.MMfetch(m, v, 0));
  p.opacity = D2bitmapOf(m, ww.MMfetch(m, v, 1));
  p.background = ww.MMfetch(m, v, 2);
  p.transparent = ww.MMfetch(m, v, 3);
  return p;
}
Pair pairArg(Mmachine* m, int depth) { return pairOf(m, ww.MMget(m, depth)); }

// One byte of the unstretched blend: the product taken unsigned, so a
// darker source wraps as it always has.
uint8_t blendUnsigned(uint8_t d, uint8_t s, uint32_t a)
{
  const uint32_t q = static_cast<uint32_t>(static_cast<int32_t>(a) * (static_cast<int32_t>(s) - d)) / 255u;
  return static_cast<uint8_t>(d + q);
}
uint8_t blendSigned(uint8_t d, uint8_t s, int32_t a) { return static_cast<uint8_t>(d + (a * (s - d)) / 255); }

// Composite of one source pixel of opacity a over a destination pixel whose
// opacity byte is *da (null: an opaque destination, nothing written).
void composite(uint8_t* dp, const uint8_t* sp, uint32_t a, uint8_t* da)
{
  if (a == 0) return;
  if (a == 255) {
    memcpy(dp, sp, 3);
    if (da) *da = 255;
    return;
  }
  for (int c = 0; c < 3; c++)
    dp[c] = da && *da == 0 ? static_cast<uint8_t>(sp[c] * a / 255) : blendUnsigned(dp[c], sp[c], a);
  if (da) *da = static_cast<uint8_t>(*da + (255 - *da) * a / 255);
}

// Makes a bitmap of the given depth and size on the channel at `depth` and
// pushes it (nil when its buffer could not be made, after _CRbitmap's
// lines); -1 when the heap is exhausted.
int pushNewBitmap(Mmachine* m, int depth, int bits, int32_t width, int32_t height)
{
  if (ww.MMpush(m, ww.MMget(m, depth)) < 0) return -1;
  const int rc = D2makeBitmap(m, bits, width, height, nullptr);
  if (rc < 0) return -1;
  if (rc == 1) {
    ww.MMechostr(1, "Creation of graphical Buffer failed.\n");
    ww.MMechostr(1, "W=%d H=%d\n", width, height);
    ww.MMset(m, 0, NIL);
  }
  return 0;
}

void deleteBitmap(Mmachine* m, int32_t word)
{
  const D2bitmap b = D2bitmapOf(m, word);
  if (b.live()) ww.OBJdelTH(m, D2.types[T_BITMAP], b.r.handle);
}

// Pushes the tuple of the top n words in their place.
int makeTuple(Mmachine* m, int n)
{
  if (ww.MMpush(m, ITOO(n)) < 0 || ww.MBdeftab(m) < 0) return -1;
  return 0;
}

// ---- PNG ------------------------------------------------------------------------------------

struct PngFile {
  FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  uint8_t* image = nullptr;
  uint8_t** rows = nullptr;  // ours, so an error inside the decoder loses none
  void release()
  {
    free(rows);
    rows = nullptr;
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    png = nullptr;
    info = nullptr;
    free(image);
    image = nullptr;
    if (file) fclose(file);
    file = nullptr;
  }
};

// libpng's messages are not the loader's: errors answer nil quietly.
void pngQuiet(png_structp, png_const_charp) {}
void pngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// The background chunk's colour (red + 256 green + 65536 blue), 0 without.
int32_t backgroundOf(png_structp png, png_infop info, int depth, int type)
{
  png_color_16p b = nullptr;
  if (!png_get_bKGD(png, info, &b) || !b) return 0;
  int red, green, blue;
  if (depth == 16) {
    red = b->red >> 8;
    green = b->green >> 8;
    blue = b->blue >> 8;
  } else if ((type & PNG_COLOR_MASK_COLOR) == 0 && depth < 8) {
    const int g = b->gray;
    const int v = depth == 1 ? (g ? 255 : 0) : depth == 2 ? g * 85 : g * 17;
    red = green = blue = v & 255;
  } else if ((type & PNG_COLOR_MASK_COLOR) == 0) {
    red = green = blue = b->gray & 255;
  } else {
    red = b->red & 255;
    green = b->green & 255;
    blue = b->blue & 255;
  }
  return red + 256 * green + 65536 * blue;
}

// Decodes the file into 8-bit rows of blue, green, red (and alpha) bytes:
// libpng's own transforms expand, reduce and reorder every sample. False
// when it is no PNG or cannot be decoded (everything released then), or no
// regular file (a FIFO would hold the open for ever).
bool decodePng(PngFile& p, const std::string& path, uint32_t& width, uint32_t& height, int& channels,
               int32_t& background)
{
  p.file = kivo_fopen_regular(path.c_str());
  if (!p.file) return false;
  uint8_t signature[8];
  if (fread(signature, 1, 8, p.file) != 8 || png_sig_cmp(signature, 0, 8) != 0) return false;
  p.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngQuiet);
  if (!p.png) return false;
  p.info = png_create_info_struct(p.png);
  if (!p.info) return false;
  if (setjmp(png_jmpbuf(p.png))) return false;
  png_init_io(p.png, p.file);
  png_set_sig_bytes(p.png, 8);
  png_read_info(p.png, p.info);
  width = png_get_image_width(p.png, p.info);
  height = png_get_image_height(p.png, p.info);
  const int depth = png_get_bit_depth(p.png, p.info), type = png_get_color_type(p.png, p.info);
  background = backgroundOf(p.png, p.info, depth, type);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(p.png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(p.png);
  if (png_get_valid(p.png, p.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(p.png);
  if (depth == 16) png_set_strip_16(p.png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(p.png);
  png_set_bgr(p.png);
  png_set_interlace_handling(p.png);
  png_read_update_info(p.png, p.info);
  channels = png_get_channels(p.png, p.info);
  const int64_t rowBytes = static_cast<int64_t>(png_get_rowbytes(p.png, p.info));
  if ((channels != 3 && channels != 4) || rowBytes < static_cast<int64_t>(width) * channels) return false;
  // A buffer past 2^31 - 1 bytes is refused as a failed allocation.
  if (static_cast<int64_t>(height) * rowBytes > D2_BITMAP_MAX_BYTES) return false;
  p.image = static_cast<uint8_t*>(malloc(static_cast<size_t>(height * rowBytes)));
  if (!p.image) return false;
  p.rows = static_cast<uint8_t**>(malloc(sizeof(uint8_t*) * height));
  if (!p.rows) return false;
  for (uint32_t y = 0; y < height; y++) p.rows[y] = p.image + y * rowBytes;
  png_read_image(p.png, p.rows);
  png_read_end(p.png, nullptr);
  return true;
}

// Decoded rows of blue, green, red and alpha bytes (channels 4) or blue,
// green, red (channels 3, all opaque) into the colour and alpha layers.
void splitRows(const uint8_t* image, uint32_t width, uint32_t height, int channels, const ObjBitmapRecord& colour,
               const ObjBitmapRecord& alpha)
{
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
  for (uint32_t y = 0; y < height; y++) {
    const uint8_t* __restrict in = image + y * rowBytes;
    uint8_t* __restrict c = colour.row(static_cast<int32_t>(y));
    uint8_t* __restrict a = alpha.row(static_cast<int32_t>(y));
    if (channels == 3) {
      memcpy(c, in, rowBytes);
      memset(a, 255, width);
      continue;
    }
    for (uint32_t x = 0; x < width; x++) {
      c[3 * x] = in[4 * x];
      c[3 * x + 1] = in[4 * x + 1];
      c[3 * x + 2] = in[4 * x + 2];
      a[x] = in[4 * x + 3];
    }
  }
}

// Stack: channel, path (top).
int _LDalphaBitmap(Mmachine* m)
{
  if (ww.MMget(m, 0) == NIL || ww.MMget(m, 1) == NIL) return D2answer(m, 2, NIL);
  const std::string path = D2text(m, ww.MMget(m, 0));
  PngFile p;
  uint32_t width = 0, height = 0;
  int channels = 0;
  int32_t background = 0;
  if (!decodePng(p, path, width, height, channels, background) || width > INT32_MAX || height > INT32_MAX) {
    p.release();
    return D2answer(m, 2, NIL);
  }
  // Stack: channel, path, then the colour layer and the alpha layer.
  if (pushNewBitmap(m, 1, 24, static_cast<int32_t>(width), static_cast<int32_t>(height)) < 0) {
    p.release();
    return -1;
  }
  if (ww.MMget(m, 0) == NIL) {
    p.release();
    ww.MMpull(m);
    return D2answer(m, 2, NIL);
  }
  if (pushNewBitmap(m, 2, 8, static_cast<int32_t>(width), static_cast<int32_t>(height)) < 0) {
    p.release();
    return -1;
  }
  if (ww.MMget(m, 0) == NIL) {
    // No pair without its alpha layer: the colour layer goes.
    p.release();
    ww.MMpull(m);
    deleteBitmap(m, ww.MMget(m, 0));
    ww.MMpull(m);
    return D2answer(m, 2, NIL);
  }
  splitRows(p.image, width, height, channels, D2bitmapArg(m, 1).r, D2bitmapArg(m, 0).r);
  p.release();
  if (ww.MMpush(m, ITOO(background)) < 0 || ww.MMpush(m, NIL) < 0 || makeTuple(m, 4) < 0) return -1;
  const int32_t t = ww.MMpull(m);
  return D2answer(m, 2, t);
}

// ---- creation and destruction --------------------------------------------------------------

// Copies a whole bitmap into a new one of its size and depth.
void copyAll(const ObjBitmapRecord& from, const ObjBitmapRecord& to)
{
  const size_t n = static_cast<size_t>(from.width) * static_cast<size_t>(from.bytesPerPixel);
  for (int32_t y = 0; y < from.height; y++) memcpy(to.row(y), from.row(y), n);
}

// Stack: channel, colour, opacity, background, transparent colour (top).
int _CRalphaBitmap(Mmachine* m)
{
  const D2bitmap colour = D2bitmapArg(m, 3);
  if (ww.MMget(m, 4) == NIL || !colour.live() || colour.r.bytesPerPixel != 3) return D2answer(m, 5, NIL);
  if (pushNewBitmap(m, 4, 24, colour.r.width, colour.r.height) < 0) return -1;
  if (ww.MMget(m, 0) != NIL) copyAll(D2bitmapArg(m, 4).r, D2bitmapArg(m, 0).r);
  // Stack: channel, colour, opacity, background, transparent, layer.
  const D2bitmap opacity = D2bitmapArg(m, 3);
  if (opacity.live() && opacity.r.bytesPerPixel == 1) {
    if (pushNewBitmap(m, 5, 8, opacity.r.width, opacity.r.height) < 0) return -1;
    if (ww.MMget(m, 0) != NIL) copyAll(D2bitmapArg(m, 4).r, D2bitmapArg(m, 0).r);
  } else if (ww.MMpush(m, NIL) < 0) {
    return -1;
  }
  if (ww.MMpush(m, ww.MMget(m, 3)) < 0 || ww.MMpush(m, ww.MMget(m, 3)) < 0 || makeTuple(m, 4) < 0) return -1;
  const int32_t t = ww.MMpull(m);
  return D2answer(m, 5, t);
}

int _DSalphaBitmap(Mmachine* m)
{
  const Pair p = pairArg(m, 0);
  if (!p.present) return D2answer(m, 1, NIL);
  deleteBitmap(m, p.colour.value);
  deleteBitmap(m, p.opacity.value);
  for (int i = 0; i < 4; i++) ww.MMstore(m, OTOP(ww.MMget(m, 0)), i, NIL);
  return D2answer(m, 1, ITOO(0));
}

// ---- blends --------------------------------------------------------------------------------

// Stack: destination, x, y, pair, source x, source y, width, height (top).
int _CPalphaBitmap(Mmachine* m)
{
  const D2bitmap dst = D2bitmapArg(m, 7);
  const Pair src = pairArg(m, 4);
  if (!dst.present || !src.present) return D2answer(m, 8, dst.value);
  if (dst.destroyed()) return D2answer(m, 8, NIL);
  if (!src.colourUsable() || dst.r.bytesPerPixel != 3) return D2answer(m, 8, dst.value);
  int64_t dx = intArg(m, 6), dy = intArg(m, 5), sx = intArg(m, 3), sy = intArg(m, 2), w = intArg(m, 1),
          h = intArg(m, 0);
  if (!ClipBlit(dst.r.width, dst.r.height, src.width(), src.height(), dx, dy, sx, sy, w, h))
    return D2answer(m, 8, dst.value);
  const ObjBitmapRecord &d = dst.r, &s = src.colour.r;
  const bool withOpacity = src.opacityUsable();
  for (int64_t j = 0; j < h; j++) {
    const uint8_t* sp = s.row(static_cast<int32_t>(sy + j)) + sx * 3;
    uint8_t* dp = d.row(static_cast<int32_t>(dy + j)) + dx * 3;
    if (!withOpacity && src.transparent == NIL) {
      memcpy(dp, sp, static_cast<size_t>(w * 3));
      continue;
    }
    const uint8_t* ap = withOpacity ? src.opacity.r.row(static_cast<int32_t>(sy + j)) + sx : nullptr;
    for (int64_t i = 0; i < w; i++, sp += 3, dp += 3) {
      if (src.skips(sp)) continue;
      const uint32_t a = ap ? ap[i] : 255;
      if (a == 255) {
        memcpy(dp, sp, 3);
      } else if (a != 0) {
        for (int c = 0; c < 3; c++) dp[c] = blendUnsigned(dp[c], sp[c], a);
      }
    }
  }
  return D2answer(m, 8, dst.value);
}

// The stretch's walk: destination rectangle (inclusive) and the source
// pixel each of its pixels samples.
struct Stretch {
  int64_t dx1, dy1, dx2, dy2, sx1, sy1, sx2, sy2;
  int64_t sourceX(int64_t x) const { return sx1 + ((x - dx1) * (sx2 - sx1 + 1)) / (dx2 - dx1 + 1); }
  int64_t sourceY(int64_t y) const { return sy1 + ((y - dy1) * (sy2 - sy1 + 1)) / (dy2 - dy1 + 1); }
};
bool stretchArgs(Mmachine* m, int64_t dw, int64_t dh, int64_t sw, int64_t sh, Stretch& st)
{
  st = {intArg(m, 8), intArg(m, 7), intArg(m, 6), intArg(m, 5), intArg(m, 3), intArg(m, 2), intArg(m, 1), intArg(m, 0)};
  return ClipStretch(dw, dh, sw, sh, st.dx1, st.dy1, st.dx2, st.dy2, st.sx1, st.sy1, st.sx2, st.sy2);
}

// How a stretched pixel lands: blended by the source opacity (signed
// division), composited with a destination opacity, or copied unless it is
// the transparent colour.
enum class StretchMode { Blend, Composite, Copy };
void stretchPixels(const Stretch& st, const ObjBitmapRecord& d, const ObjBitmapRecord* dAlpha, const Pair& src,
                   StretchMode mode)
{
  const ObjBitmapRecord& s = src.colour.r;
  for (int64_t y = st.dy1; y <= st.dy2; y++) {
    const int64_t sy = st.sourceY(y);
    const uint8_t* srow = s.row(static_cast<int32_t>(sy));
    const uint8_t* arow = mode == StretchMode::Copy ? nullptr : src.opacity.r.row(static_cast<int32_t>(sy));
    uint8_t* drow = d.row(static_cast<int32_t>(y));
    uint8_t* darow = dAlpha && y < dAlpha->height ? dAlpha->row(static_cast<int32_t>(y)) : nullptr;
    for (int64_t x = st.dx1; x <= st.dx2; x++) {
      const int64_t sx = st.sourceX(x);
      const uint8_t* sp = srow + sx * 3;
      uint8_t* dp = drow + x * 3;
      if (src.skips(sp)) continue;
      if (mode == StretchMode::Copy) {
        memcpy(dp, sp, 3);
        continue;
      }
      const uint32_t a = arow[sx];
      if (mode == StretchMode::Composite) {
        // Outside a smaller destination opacity layer the destination is opaque.
        composite(dp, sp, a, darow && x < dAlpha->width ? darow + x : nullptr);
      } else if (a == 255) {
        memcpy(dp, sp, 3);
      } else if (a != 0) {
        for (int c = 0; c < 3; c++) dp[c] = blendSigned(dp[c], sp[c], static_cast<int32_t>(a));
      }
    }
  }
}

// Stack: destination, x1, y1, x2, y2, pair, x1, y1, x2, y2 (top).
int _SCPalphaBitmap(Mmachine* m)
{
  const D2bitmap dst = D2bitmapArg(m, 9);
  const Pair src = pairArg(m, 4);
  if (!dst.present || !src.present) return D2answer(m, 10, dst.value);
  if (dst.destroyed()) return D2answer(m, 10, NIL);
  if (!src.colourUsable() || dst.r.bytesPerPixel != 3) return D2answer(m, 10, dst.value);
  Stretch st;
  if (!stretchArgs(m, dst.r.width, dst.r.height, src.width(), src.height(), st)) return D2answer(m, 10, dst.value);
  stretchPixels(st, dst.r, nullptr, src, src.opacityUsable() ? StretchMode::Blend : StretchMode::Copy);
  return D2answer(m, 10, dst.value);
}

// Stack: destination pair, x, y, source pair, source x, source y, width,
// height (top).
int _MGalphaBitmap(Mmachine* m)
{
  const Pair dst = pairArg(m, 7), src = pairArg(m, 4);
  if (!dst.present || !src.present) return D2answer(m, 8, dst.value);
  if (!dst.colourUsable()) return D2answer(m, 8, NIL);
  if (!src.colourUsable()) return D2answer(m, 8, dst.value);
  int64_t dx = intArg(m, 6), dy = intArg(m, 5), sx = intArg(m, 3), sy = intArg(m, 2), w = intArg(m, 1),
          h = intArg(m, 0);
  if (!ClipBlit(dst.width(), dst.height(), src.width(), src.height(), dx, dy, sx, sy, w, h))
    return D2answer(m, 8, dst.value);
  const ObjBitmapRecord &d = dst.colour.r, &s = src.colour.r;
  const bool withOpacity = src.opacityUsable(), destinationOpacity = dst.opacityUsable();
  for (int64_t j = 0; j < h; j++) {
    const uint8_t* sp = s.row(static_cast<int32_t>(sy + j)) + sx * 3;
    uint8_t* dp = d.row(static_cast<int32_t>(dy + j)) + dx * 3;
    if (!withOpacity) {
      if (src.transparent == NIL) {
        memcpy(dp, sp, static_cast<size_t>(w * 3));
      } else {
        for (int64_t i = 0; i < w; i++, sp += 3, dp += 3)
          if (!src.skips(sp)) memcpy(dp, sp, 3);
      }
      continue;
    }
    const uint8_t* ap = src.opacity.r.row(static_cast<int32_t>(sy + j)) + sx;
    uint8_t* dap = destinationOpacity ? dst.opacity.r.row(static_cast<int32_t>(dy + j)) + dx : nullptr;
    for (int64_t i = 0; i < w; i++, sp += 3, dp += 3)
      if (!src.skips(sp)) composite(dp, sp, ap[i], dap ? dap + i : nullptr);
  }
  return D2answer(m, 8, dst.value);
}

// Stack: destination pair, x1, y1, x2, y2, source pair, x1, y1, x2, y2
// (top). Answers the destination's colour layer, the ObjBitmap the type
// promises.
int _SMGalphaBitmap(Mmachine* m)
{
  const Pair dst = pairArg(m, 9), src = pairArg(m, 4);
  const int32_t answer = dst.present ? dst.colour.value : NIL;
  if (!dst.present || !src.present) return D2answer(m, 10, answer);
  if (!dst.colourUsable()) return D2answer(m, 10, NIL);
  if (!src.colourUsable()) return D2answer(m, 10, answer);
  Stretch st;
  if (!stretchArgs(m, dst.colour.r.width, dst.colour.r.height, src.width(), src.height(), st))
    return D2answer(m, 10, answer);
  StretchMode mode = StretchMode::Copy;
  if (src.opacityUsable()) mode = dst.opacityUsable() ? StretchMode::Composite : StretchMode::Blend;
  stretchPixels(st, dst.colour.r, dst.opacityUsable() ? &dst.opacity.r : nullptr, src, mode);
  return D2answer(m, 10, answer);
}

// ---- parts ---------------------------------------------------------------------------------

int _GETalphaBitmaps(Mmachine* m)
{
  const Pair p = pairArg(m, 0);
  if (!p.present) return D2answer(m, 1, NIL);
  if (ww.MMpush(m, p.colour.value) < 0 || ww.MMpush(m, p.opacity.value) < 0 || makeTuple(m, 2) < 0) return -1;
  const int32_t t = ww.MMpull(m);
  return D2answer(m, 1, t);
}

int _GETalphaBitmapSize(Mmachine* m)
{
  const Pair p = pairArg(m, 0);
  if (!p.present || !p.colourUsable()) return D2answer(m, 1, NIL);
  if (ww.MMpush(m, ITOO(static_cast<int32_t>(p.width()))) < 0 ||
      ww.MMpush(m, ITOO(static_cast<int32_t>(p.height()))) < 0 || makeTuple(m, 2) < 0)
    return -1;
  const int32_t t = ww.MMpull(m);
  return D2answer(m, 1, t);
}

template <int Word>
int getWord(Mmachine* m)
{
  const Pair p = pairArg(m, 0);
  return D2answer(m, 1, p.present ? (Word == 2 ? p.background : p.transparent) : NIL);
}

template <int Word>
int setWord(Mmachine* m)
{
  const Pair p = pairArg(m, 1);
  if (!p.present) return D2answer(m, 2, ITOO(0));
  ww.MMstore(m, OTOP(p.value), Word, ww.MMget(m, 0));
  return D2answer(m, 2, ITOO(1));
}

}  // namespace

int D2registerAlphaPackage(Mmachine* m)
{
  return D2register(
      m, "AlphaBitmap.pkg-1.1",
      {{"AlphaBitmap", -3, nullptr, nullptr},
       {"_LDalphaBitmap", 2, "fun [Chn P] AlphaBitmap", _LDalphaBitmap},
       {"_CRalphaBitmap", 5, "fun [Chn ObjBitmap ObjBitmap8 I I] AlphaBitmap", _CRalphaBitmap},
       {"_DSalphaBitmap", 1, "fun [AlphaBitmap] I", _DSalphaBitmap},
       {"_CPalphaBitmap", 8, "fun [ObjBitmap I I AlphaBitmap I I I I] ObjBitmap", _CPalphaBitmap},
       {"_SCPalphaBitmap", 10, "fun [ObjBitmap I I I I AlphaBitmap I I I I] ObjBitmap", _SCPalphaBitmap},
       {"_MGalphaBitmap", 8, "fun [AlphaBitmap I I AlphaBitmap I I I I] AlphaBitmap", _MGalphaBitmap},
       {"_SMGalphaBitmap", 10, "fun [AlphaBitmap I I I I AlphaBitmap I I I I] ObjBitmap", _SMGalphaBitmap},
       {"_GETalphaBitmaps", 1, "fun [AlphaBitmap] [ObjBitmap ObjBitmap8]", _GETalphaBitmaps},
       {"_GETalphaBitmapSize", 1, "fun [AlphaBitmap] [I I]", _GETalphaBitmapSize},
       {"_GETalphaBitmapBackground", 1, "fun [AlphaBitmap] I", getWord<2>},
       {"_GETalphaBitmapTransparency", 1, "fun [AlphaBitmap] I", getWord<3>},
       {"_SETalphaBitmapBackground", 2, "fun [AlphaBitmap I] I", setWord<2>},
       {"_SETalphaBitmapTransparency", 2, "fun [AlphaBitmap I] I", setWord<3>}});
}
