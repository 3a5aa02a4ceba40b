// Pixel effects of "bitmap.pkg" that paint into a 24-bit bitmap: the
// two-colour linear gradient and the recursive Gaussian blur.
//
// Built without fused multiply-adds: the gradient truncates sums of
// products, and a fused step on ARM would move results across a whole
// value.
#include <cmath>
#include <vector>

#include "plugins/libos2d24/os2d_bitmap.h"
#include "plugins/libos2d24/os2d_natives.h"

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
  double rowValue[3] = {first[0], first[1], first[2]};
  for (int64_t j = 0; j < h; j++) {
    uint8_t* line = r.row(static_cast<int32_t>(y0 + j * dy));
    double colValue[3] = {first[0], first[1], first[2]};
    for (int64_t i = 0; i < w; i++) {
      uint8_t* p = line + (x0 + i * dx) * 3;
      for (int c = 0; c < 3; c++) {
        const double v = rowValue[c] * t + colValue[c] * k;
        p[c] = static_cast<uint8_t>(static_cast<int32_t>(v));
        colValue[c] += stepW[c];
      }
    }
    for (int c = 0; c < 3; c++) rowValue[c] += stepH[c];
  }
  return D2answer(m, 8, b.value);
}

// ---- blur ---------------------------------------------------------------------------------

// Coefficients of the fourth-order recursive Gaussian for one deviation:
// causal (np), anti-causal (nm), the shared feedback (d) and the boundary
// terms that extend each line with its end sample.
struct Deriche {
  double np[5], nm[5], d[5], bp[5], bm[5];
  explicit Deriche(double sigma)
  {
    const double div = std::sqrt(2 * 3.1415) * sigma;
    const double x0 = -1.783 / sigma, x1 = -1.723 / sigma, x2 = 0.6318 / sigma, x3 = 1.997 / sigma;
    const double x4 = 1.6803 / div, x5 = 3.735 / div, x6 = -0.6803 / div, x7 = -0.2598 / div;
    np[0] = x4 + x6;
    np[1] = std::exp(x1) * (x7 * std::sin(x3) - (x6 + 2 * x4) * std::cos(x3)) +
            std::exp(x0) * (x5 * std::sin(x2) - (2 * x6 + x4) * std::cos(x2));
    np[2] = 2 * std::exp(x0 + x1) *
                ((x4 + x6) * std::cos(x3) * std::cos(x2) - x5 * std::cos(x3) * std::sin(x2) -
                 x7 * std::cos(x2) * std::sin(x3)) +
            x6 * std::exp(2 * x0) + x4 * std::exp(2 * x1);
    np[3] = std::exp(x1 + 2 * x0) * (x7 * std::sin(x3) - x6 * std::cos(x3)) +
            std::exp(x0 + 2 * x1) * (x5 * std::sin(x2) - x4 * std::cos(x2));
    np[4] = 0;
    d[0] = 0;
    d[1] = -2 * std::exp(x1) * std::cos(x3) - 2 * std::exp(x0) * std::cos(x2);
    d[2] = 4 * std::cos(x3) * std::cos(x2) * std::exp(x0 + x1) + std::exp(2 * x1) + std::exp(2 * x0);
    d[3] = -2 * std::cos(x2) * std::exp(x0 + 2 * x1) - 2 * std::cos(x3) * std::exp(x1 + 2 * x0);
    d[4] = std::exp(2 * x0 + 2 * x1);
    nm[0] = 0;
    for (int i = 1; i <= 4; i++) nm[i] = np[i] - d[i] * np[0];
    double sp = 0, sm = 0, sd = 0;
    for (int i = 0; i <= 4; i++) {
      sp += np[i];
      sm += nm[i];
      sd += d[i];
    }
    const double A = sp / (1 + sd), B = sm / (1 + sd);
    for (int i = 0; i <= 4; i++) {
      bp[i] = d[i] * A;
      bm[i] = d[i] * B;
    }
  }
};

double sigmaOf(int64_t radius)
{
  const double r = static_cast<double>((radius < 0 ? -radius : radius) + 1);
  return std::sqrt(r * r * 0.09023212773138457);
}

// Filters n samples in place (one channel of one line).
void filterLine(const Deriche& f, std::vector<double>& s, std::vector<double>& P, std::vector<double>& M)
{
  const int64_t n = static_cast<int64_t>(s.size());
  const double ip = s[0], im = s[n - 1];
  for (int64_t k = 0; k < n; k++) {
    const int64_t T = k < 4 ? k : 4;
    double v = 0;
    for (int64_t i = 0; i <= T; i++) v += f.np[i] * s[k - i] - f.d[i] * P[k - i];
    for (int64_t i = T + 1; i <= 4; i++) v += (f.np[i] - f.bp[i]) * ip;
    P[k] = v;
    const int64_t q = n - 1 - k;
    double u = 0;
    for (int64_t i = 0; i <= T; i++) u += f.nm[i] * s[q + i] - f.d[i] * M[q + i];
    for (int64_t i = T + 1; i <= 4; i++) u += (f.nm[i] - f.bm[i]) * im;
    M[q] = u;
  }
  for (int64_t k = 0; k < n; k++) {
    double v = P[k] + M[k];
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    s[k] = v;
  }
}

// Blurs n pixels starting at `first`, `stride` bytes apart.
void blurLine(const Deriche& f, uint8_t* first, int64_t stride, int64_t n, std::vector<double> (&work)[3])
{
  for (int c = 0; c < 3; c++) {
    work[0].resize(static_cast<size_t>(n));
    work[1].resize(static_cast<size_t>(n));
    work[2].resize(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; k++) work[0][k] = first[k * stride + c];
    filterLine(f, work[0], work[1], work[2]);
    for (int64_t k = 0; k < n; k++) first[k * stride + c] = static_cast<uint8_t>(work[0][k]);
  }
}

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
  std::vector<double> work[3];
  uint8_t* origin = r.row(static_cast<int32_t>(y)) + x * 3;
  if (r2 >= 1) {
    const Deriche f(sigmaOf(r2));
    for (int64_t i = 0; i < w; i++) blurLine(f, origin + i * 3, r.bytesPerLine, h, work);
  }
  if (r1 >= 1) {
    const Deriche f(sigmaOf(r1));
    for (int64_t j = 0; j < h; j++) blurLine(f, origin + j * r.bytesPerLine, 3, w, work);
  }
  return D2answer(m, 7, b.value);
}

}  // namespace

int D2drawGradient(Mmachine* m) { return _DRAWgradient(m); }
int D2blurBitmap(Mmachine* m) { return _BLURbitmap(m); }
