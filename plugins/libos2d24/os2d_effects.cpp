// Pixel effects of "bitmap.pkg" that paint into a 24-bit bitmap: the
// two-colour linear gradient and the recursive Gaussian blur (its filter in
// os2d_blur.cpp).
//
// Built without fused multiply-adds: the gradient truncates sums of
// products, and a fused step on ARM would move results across a whole
// value.
#include <algorithm>
#include <cmath>
#include <vector>

#include "plugins/libos2d24/os2d_bitmap.h"
#include "plugins/libos2d24/os2d_blur.h"
#include "plugins/libos2d24/os2d_natives.h"
#include "plugins/libos2d24/os2d_workers.h"

namespace {

int64_t intArg(Mmachine* m, int depth) { return OTOI(ww.MMget(m, depth)); }

// The rectangle of both effects: x and y kept inside the bitmap, width and
// height made non-negative and cut at its edges.
void clampRectangle(const ObjBitmapRecord& r, int64_t& x, int64_t& y, int64_t& w, int64_t& h)
{
  const int64_t W = r.width, H = r.height;
  if (x < 0) x = 0;
  if (x >= W) x = W - 1;
  if (y < 0) y = 0;
  if (y >= H) y = H - 1;
  if (w < 0) w = 0;
  if (w >= W) w = W;
  if (h < 0) h = 0;
  if (h >= H) h = H;
  if (x + w > W) w = W - x;
  if (y + h > H) h = H - y;
}

// ---- gradient ---------------------------------------------------------------------------

// A row of n gradient pixels, left to right: each byte is the row's term of
// its channel plus the column's term, truncated. The terms are the two
// products of the gradient's sum, each rounded as it is when computed in
// place, so the sum is the same double.
D2_WIDE_VECTOR_LOOP void gradientRow(uint8_t* __restrict p, const double* __restrict column, int64_t n, double blue,
                                double green, double red)
{
  for (int64_t i = 0; i < n; i++) {
    p[3 * i] = static_cast<uint8_t>(static_cast<int32_t>(blue + column[3 * i]));
    p[3 * i + 1] = static_cast<uint8_t>(static_cast<int32_t>(green + column[3 * i + 1]));
    p[3 * i + 2] = static_cast<uint8_t>(static_cast<int32_t>(red + column[3 * i + 2]));
  }
}

// Stack: bitmap, x, y, width, height, first colour, second colour, angle (top).
int _DRAWgradient(Mmachine* m)
{
  const D2bitmap b = D2bitmapArg(m, 7);
  if (!b.present) {
    ww.MMechostr(1, "_DRAWgradient : Bitmap object is NIL\n");
    return D2answer(m, 8, NIL);
  }
  if (b.destroyed()) return D2answer(m, 8, NIL);
  const ObjBitmapRecord& r = b.r;
  if (r.bytesPerPixel != 3) return D2answer(m, 8, b.value);
  int64_t x = intArg(m, 6), y = intArg(m, 5), w = intArg(m, 4), h = intArg(m, 3);
  const int32_t c1 = static_cast<int32_t>(intArg(m, 2)), c2 = static_cast<int32_t>(intArg(m, 1));
  int64_t a = intArg(m, 0) % 360;
  if (a < 0) a += 360;
  clampRectangle(r, x, y, w, h);
  if (w <= 0 || h <= 0) return D2answer(m, 8, b.value);

  // Start corner and directions by quadrant; the reduced angle weighs the
  // row ramp against the column ramp.
  int64_t reduced, x0 = x, y0 = y, dx = 1, dy = 1;
  if (a <= 89) {
    reduced = a;
  } else if (a <= 179) {
    reduced = 180 - a;
    x0 = x + w - 1;
    dx = -1;
  } else if (a <= 269) {
    reduced = a - 180;
    x0 = x + w - 1;
    dx = -1;
    y0 = y + h - 1;
    dy = -1;
  } else {
    reduced = 360 - a;
    y0 = y + h - 1;
    dy = -1;
  }
  const float tSingle = static_cast<float>(reduced) * (1.0f / 90.0f);
  const double t = tSingle, k = 1.0 - t;
  // Channels as stored: blue (bits 16-23), green, red (bits 0-7).
  double first[3], stepW[3], stepH[3];
  for (int c = 0; c < 3; c++) {
    const int shift = 16 - 8 * c;
    first[c] = (c1 >> shift) & 255;
    const double delta = ((c2 >> shift) & 255) - ((c1 >> shift) & 255);
    stepW[c] = delta / static_cast<double>(w);
    stepH[c] = delta / static_cast<double>(h);
  }
  // Pixel i columns and j rows from the start corner is, per channel,
  // rowValue(j) * t + colValue(i) * k, each value the sum of its steps.
  // Both products are made once: the row terms for every row, the column
  // terms for a band of columns (in the destination's order), and each row
  // of the band adds its own term to them. The column values run on from
  // band to band. Rows are independent, so bands of rows go to the
  // workers.
  std::vector<double> rowTerm(static_cast<size_t>(3 * h));
  double rowValue[3] = {first[0], first[1], first[2]};
  for (int64_t j = 0; j < h; j++)
    for (int c = 0; c < 3; c++) {
      rowTerm[static_cast<size_t>(3 * j + c)] = rowValue[c] * t;
      rowValue[c] += stepH[c];
    }
  constexpr int64_t kBand = 4096, kRowsPerUnit = 16;
  std::vector<double> column(static_cast<size_t>(3 * std::min(w, kBand)));
  double colValue[3] = {first[0], first[1], first[2]};
  for (int64_t i0 = 0; i0 < w; i0 += kBand) {
    const int64_t n = std::min(kBand, w - i0);
    for (int64_t i = 0; i < n; i++) {
      const int64_t at = dx > 0 ? i : n - 1 - i;
      for (int c = 0; c < 3; c++) {
        column[static_cast<size_t>(3 * at + c)] = colValue[c] * k;
        colValue[c] += stepW[c];
      }
    }
    const int64_t left = dx > 0 ? x0 + i0 : x0 - i0 - (n - 1);
    D2runUnits((h + kRowsPerUnit - 1) / kRowsPerUnit, n * h >= kD2threadedPixels, [&](int64_t unit, int) {
      for (int64_t j = unit * kRowsPerUnit; j < std::min(h, (unit + 1) * kRowsPerUnit); j++) {
        const double* term = &rowTerm[static_cast<size_t>(3 * j)];
        gradientRow(r.row(static_cast<int32_t>(y0 + j * dy)) + left * 3, column.data(), n, term[0], term[1], term[2]);
      }
    });
  }
  return D2answer(m, 8, b.value);
}

// ---- blur ---------------------------------------------------------------------------------

// Stack: bitmap, x, y, width, height, horizontal radius, vertical radius (top).
int _BLURbitmap(Mmachine* m)
{
  const D2bitmap b = D2bitmapArg(m, 6);
  if (!b.present) {
    ww.MMechostr(1, "_BLURimage : Bitmap object is NIL\n");
    return D2answer(m, 7, NIL);
  }
  if (b.destroyed()) return D2answer(m, 7, NIL);
  const ObjBitmapRecord& r = b.r;
  if (r.bytesPerPixel != 3) return D2answer(m, 7, b.value);
  int64_t x = intArg(m, 5), y = intArg(m, 4), w = intArg(m, 3), h = intArg(m, 2);
  const int64_t r1 = intArg(m, 1), r2 = intArg(m, 0);
  clampRectangle(r, x, y, w, h);
  if (w <= 0 || h <= 0 || (r1 < 1 && r2 < 1)) return D2answer(m, 7, b.value);
  D2blurPixels(r.row(static_cast<int32_t>(y)) + x * 3, r.bytesPerLine, w, h, r1, r2);
  return D2answer(m, 7, b.value);
}

}  // namespace

int D2drawGradient(Mmachine* m) { return _DRAWgradient(m); }
int D2blurBitmap(Mmachine* m) { return _BLURbitmap(m); }
