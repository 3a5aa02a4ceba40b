// Gradient, blur and colour conversion in process, against references
// computed here from the formulas the natives follow (no plug-in code is
// shared), and the rows of the packages they belong to.
//
// Built without fused multiply-adds, as the plug-in's pixel code is: the
// gradient's reference truncates the same sums of products.
#include <cmath>
#include <random>

#include "plugins/libos2d24/os2d_blur.h"
#include "plugins/libos2d24/tests/os2d_bitmap_fixture.h"

namespace {

// A 24-bit test bitmap of w by h pixels as rows of blue, green, red.
struct Pixels {
  // Rows are padded to a multiple of four bytes: a width of 41 gives 123 colour bytes and a bpl of
  // 124. The buffer starts as zeros, padding included, so whole-buffer comparisons also cover the
  // padding.
  int w, h, bpl;
  std::vector<uint8_t> b;
  Pixels(int w_, int h_) : w(w_), h(h_), bpl((w_ * 3 + 3) / 4 * 4), b(static_cast<size_t>(bpl * h_), 0) {}
  // c is 0 for blue, 1 for green and 2 for red. Coordinates are not checked, so callers clamp
  // first.
  uint8_t& at(int x, int y, int c) { return b[static_cast<size_t>(y * bpl + 3 * x + c)]; }
};

// ---- gradient reference -------------------------------------------------------------------

void gradientReference(Pixels& p, int64_t x, int64_t y, int64_t w, int64_t h, int32_t c1, int32_t c2, int64_t angle)
{
  // The origin is clamped to a pixel of the bitmap before the size is trimmed, and a negative
  // origin moves to 0 without shortening the size. On a 41 by 29 bitmap the rectangle 50,-3 10x4
  // becomes 40,0 1x4, and -5,20 60x40 becomes 0,20 41x9.
  x = std::max<int64_t>(x, 0);
  if (x >= p.w) x = p.w - 1;
  y = std::max<int64_t>(y, 0);
  if (y >= p.h) y = p.h - 1;
  w = std::max<int64_t>(w, 0);
  if (w >= p.w) w = p.w;
  h = std::max<int64_t>(h, 0);
  if (h >= p.h) h = p.h;
  if (x + w > p.w) w = p.w - x;
  if (y + h > p.h) h = p.h - y;
  // Leaves before the ramps below divide by w and h.
  if (w == 0 || h == 0) return;
  // The double remainder brings negative angles into 0 to 359: -90 becomes 270, so quadrant 3, a
  // reduced angle of 90, and painting from the bottom left corner upwards.
  const int64_t a = ((angle % 360) + 360) % 360;
  const int64_t quadrant = a / 90;
  // Folds the angle into 0 to 90 degrees, so that one formula serves all quadrants and the
  // direction is left to fromRight and fromBottom. 135 folds to 45 from the right, 200 to 20 from
  // the bottom right.
  const int64_t reduced = quadrant == 0 ? a : quadrant == 1 ? 180 - a : quadrant == 2 ? a - 180 : 360 - a;
  const bool fromRight = quadrant == 1 || quadrant == 2, fromBottom = quadrant >= 2;
  // The weight is computed in single precision and widened afterwards. Its float rounding carries
  // into the sums, so doing this in double could change truncated bytes.
  const float tf = static_cast<float>(reduced) * (1.0f / 90.0f);
  const double t = tf, k = 1.0 - t;
  for (int c = 0; c < 3; c++) {
    // The colour words hold red in the low byte and blue in bits 16 to 23, while channel 0 in
    // memory is blue, so channel 0 takes the highest shift. 0x30a0ff is red 255, green 160, blue
    // 48.
    const int shift = 16 - 8 * c;
    const int first = (c1 >> shift) & 255, delta = ((c2 >> shift) & 255) - first;
    // The ramp is accumulated by repeated addition, not computed as j * delta / h. The rounding of
    // the two differs, and the result is truncated. Dividing by h and not h - 1 means the end
    // colour is not reached: 0 to 255 over four rows gives 0, 63.75, 127.5 and 191.25.
    double rowValue = first;
    for (int64_t j = 0; j < h; j++, rowValue += delta / static_cast<double>(h)) {
      double colValue = first;
      for (int64_t i = 0; i < w; i++, colValue += delta / static_cast<double>(w)) {
        // The ramp always counts from its start corner; only the target pixel is mirrored. The
        // sums are therefore the same for every quadrant with the same reduced angle.
        const int64_t px = fromRight ? x + w - 1 - i : x + i, py = fromBottom ? y + h - 1 - j : y + j;
        p.at(static_cast<int>(px), static_cast<int>(py), c) =
            static_cast<uint8_t>(static_cast<int>(rowValue * t + colValue * k));
      }
    }
  }
}

// ---- blur reference -----------------------------------------------------------------------

// The recursion over a line extended by four copies of its end sample, whose
// filtered values are the steady response to that sample.
struct Filter {
  // np weighs the samples of the forward pass, nm those of the backward pass, and d the earlier
  // outputs of either. A and B are what the two passes settle at for a constant input of 1.
  double np[5], nm[5], d[5], A, B;
};
// Derives the coefficients from the radius. With r = |radius| + 1, sg is chosen so that a Gaussian
// of that width has fallen to 1/255 at distance r; radius 1 gives r = 2 and sg of about 0.60. The
// extra 1 keeps sg above zero for radius 0.
Filter filterFor(int64_t radius)
{
  const double r = static_cast<double>(std::llabs(radius) + 1);
  const double sg = std::sqrt(-(r * r) / (2 * std::log(1.0 / 255))), div = std::sqrt(2 * 3.1415) * sg;
  const double a0 = -1.783 / sg, a1 = -1.723 / sg, w0 = 0.6318 / sg, w1 = 1.997 / sg;
  const double b0 = 1.6803 / div, b1 = 3.735 / div, c0 = -0.6803 / div, c1 = -0.2598 / div;
  // Value initialisation matters: np[4] and d[0] are not assigned below and have to be zero in the
  // sums and in the recursion.
  Filter f{};
  f.np[0] = b0 + c0;
  f.np[1] = std::exp(a1) * (c1 * std::sin(w1) - (c0 + 2 * b0) * std::cos(w1)) +
            std::exp(a0) * (b1 * std::sin(w0) - (2 * c0 + b0) * std::cos(w0));
  f.np[2] = 2 * std::exp(a0 + a1) *
                ((b0 + c0) * std::cos(w1) * std::cos(w0) - b1 * std::cos(w1) * std::sin(w0) -
                 c1 * std::cos(w0) * std::sin(w1)) +
            c0 * std::exp(2 * a0) + b0 * std::exp(2 * a1);
  f.np[3] = std::exp(a1 + 2 * a0) * (c1 * std::sin(w1) - c0 * std::cos(w1)) +
            std::exp(a0 + 2 * a1) * (b1 * std::sin(w0) - b0 * std::cos(w0));
  f.d[1] = -2 * std::exp(a1) * std::cos(w1) - 2 * std::exp(a0) * std::cos(w0);
  f.d[2] = 4 * std::cos(w1) * std::cos(w0) * std::exp(a0 + a1) + std::exp(2 * a1) + std::exp(2 * a0);
  f.d[3] = -2 * std::cos(w0) * std::exp(a0 + 2 * a1) - 2 * std::cos(w1) * std::exp(a1 + 2 * a0);
  f.d[4] = std::exp(2 * a0 + 2 * a1);
  double sumN = 0, sumM = 0, sumD = 0;
  for (int i = 0; i < 5; i++) {
    // nm[0] is zero so that the sample under the filter is counted in the forward pass alone,
    // since the two passes are added together.
    f.nm[i] = i == 0 ? 0 : f.np[i] - f.d[i] * f.np[0];
    sumN += f.np[i];
    sumM += f.nm[i];
    sumD += f.d[i];
  }
  // For a constant input s the recursion settles where p = sumN * s - sumD * p, hence p = s * sumN
  // / (1 + sumD). B is the same for the backward pass.
  f.A = sumN / (1 + sumD);
  f.B = sumM / (1 + sumD);
  return f;
}
// Needs at least one sample, because the first and last are copied into the extensions.
std::vector<double> filterReference(const Filter& f, const std::vector<double>& s)
{
  const size_t n = s.size();
  // Index k of the line sits at k + 4 in all three arrays. Four places on either side are enough
  // because the recursion reaches back at most four taps.
  std::vector<double> x(n + 8), p(n + 8, 0), q(n + 8, 0);
  for (size_t i = 0; i < 4; i++) {
    x[i] = s[0];
    p[i] = f.A * s[0];
    x[n + 4 + i] = s[n - 1];
    q[n + 4 + i] = f.B * s[n - 1];
  }
  for (size_t i = 0; i < n; i++) x[i + 4] = s[i];
  // At i = 0 the loop reads p[k] while it is still being summed; this has no effect because d[0]
  // is zero.
  for (size_t k = 4; k < n + 4; k++)
    for (int i = 0; i < 5; i++) p[k] += f.np[i] * x[k - i] - f.d[i] * p[k - i];
  // Runs from n + 3 down to 4. The test happens before the decrement, so the unsigned index cannot
  // wrap below zero.
  for (size_t k = n + 4; k-- > 4;)
    for (int i = 0; i < 5; i++) q[k] += f.nm[i] * x[k + i] - f.d[i] * q[k + i];
  std::vector<double> out(n);
  // Clamped here so that the caller's cast to a byte stays in range.
  for (size_t i = 0; i < n; i++) out[i] = std::min(255.0, std::max(0.0, p[i + 4] + q[i + 4]));
  return out;
}
// The rectangle must already lie inside the bitmap and hold at least one pixel. Filters in place,
// one line and one channel at a time.
void blurReference(Pixels& p, int x, int y, int w, int h, int r1, int r2)
{
  auto pass = [&](int radius, bool columns) {
    const Filter f = filterFor(radius);
    const int lines = columns ? w : h, n = columns ? h : w;
    for (int l = 0; l < lines; l++)
      for (int c = 0; c < 3; c++) {
        std::vector<double> s(static_cast<size_t>(n));
        // The whole line is copied out first, because every output depends on samples on both
        // sides that the write-back would overwrite.
        for (int k = 0; k < n; k++) s[k] = columns ? p.at(x + l, y + k, c) : p.at(x + k, y + l, c);
        const std::vector<double> o = filterReference(f, s);
        // Truncates to bytes after each pass, so the second pass filters whole levels and not the
        // first pass's fractions.
        for (int k = 0; k < n; k++) (columns ? p.at(x + l, y + k, c) : p.at(x + k, y + l, c)) = static_cast<uint8_t>(o[k]);
      }
  };
  // Because of the truncation between the passes, swapping their order can change bytes. A radius
  // below 1 skips its pass altogether; it does not run a filter of radius 0.
  if (r2 >= 1) pass(r2, true);
  if (r1 >= 1) pass(r1, false);
}

// The blur's exact bytes: the causal and anti-causal sums of one line of one
// channel, term by term as the formula reads, in double precision.
struct ExactFilter {
  // bp and bm are the feedback weights times the steady responses, used for taps that fall outside
  // the line.
  double np[5], nm[5], d[5], bp[5], bm[5];
};
// The same coefficients as filterFor, with the logarithm already folded into the literal factor of
// sg. The order of the operations is part of the expected result here, since the test compares
// bytes exactly; regrouping a term can move a sum across a whole number.
ExactFilter exactFilterFor(int64_t radius)
{
  const double r = static_cast<double>(std::llabs(radius) + 1);
  const double sg = std::sqrt(r * r * 0.09023212773138457), div = std::sqrt(2 * 3.1415) * sg;
  const double x0 = -1.783 / sg, x1 = -1.723 / sg, x2 = 0.6318 / sg, x3 = 1.997 / sg;
  const double x4 = 1.6803 / div, x5 = 3.735 / div, x6 = -0.6803 / div, x7 = -0.2598 / div;
  ExactFilter f{};
  f.np[0] = x4 + x6;
  f.np[1] = std::exp(x1) * (x7 * std::sin(x3) - (x6 + 2 * x4) * std::cos(x3)) +
            std::exp(x0) * (x5 * std::sin(x2) - (2 * x6 + x4) * std::cos(x2));
  f.np[2] = 2 * std::exp(x0 + x1) *
                ((x4 + x6) * std::cos(x3) * std::cos(x2) - x5 * std::cos(x3) * std::sin(x2) -
                 x7 * std::cos(x2) * std::sin(x3)) +
            x6 * std::exp(2 * x0) + x4 * std::exp(2 * x1);
  f.np[3] = std::exp(x1 + 2 * x0) * (x7 * std::sin(x3) - x6 * std::cos(x3)) +
            std::exp(x0 + 2 * x1) * (x5 * std::sin(x2) - x4 * std::cos(x2));
  f.np[4] = 0;
  f.d[0] = 0;
  f.d[1] = -2 * std::exp(x1) * std::cos(x3) - 2 * std::exp(x0) * std::cos(x2);
  f.d[2] = 4 * std::cos(x3) * std::cos(x2) * std::exp(x0 + x1) + std::exp(2 * x1) + std::exp(2 * x0);
  f.d[3] = -2 * std::cos(x2) * std::exp(x0 + 2 * x1) - 2 * std::cos(x3) * std::exp(x1 + 2 * x0);
  f.d[4] = std::exp(2 * x0 + 2 * x1);
  f.nm[0] = 0;
  for (int i = 1; i <= 4; i++) f.nm[i] = f.np[i] - f.d[i] * f.np[0];
  double sumP = 0, sumM = 0, sumD = 0;
  for (int i = 0; i <= 4; i++) {
    sumP += f.np[i];
    sumM += f.nm[i];
    sumD += f.d[i];
  }
  const double A = sumP / (1 + sumD), B = sumM / (1 + sumD);
  for (int i = 0; i <= 4; i++) {
    // Past the end of a line the earlier output is taken to be A times the end sample, so tap i
    // contributes np[i] * s - d[i] * A * s. Storing d[i] * A lets exactLine write this as (np[i] -
    // bp[i]) * s.
    f.bp[i] = f.d[i] * A;
    f.bm[i] = f.d[i] * B;
  }
  return f;
}
// Computes what filterReference does without extending the line: taps beyond an end are folded
// into one factor on the end sample. The sums are grouped differently, so the last bits may differ
// between the two. The line must not be empty.
std::vector<uint8_t> exactLine(const ExactFilter& f, const std::vector<uint8_t>& bytes)
{
  const int64_t n = static_cast<int64_t>(bytes.size());
  const std::vector<double> s(bytes.begin(), bytes.end());
  std::vector<double> P(n, 0), M(n, 0);
  const double ip = s[0], im = s[n - 1];
  for (int64_t k = 0; k < n; k++) {
    // T is the last tap still inside the line. At k = 2 taps 0 to 2 read real samples and taps 3
    // and 4 use the first sample; from k = 4 on the second loop is empty. On lines shorter than
    // five samples every position has such outside taps.
    const int64_t T = std::min<int64_t>(k, 4);
    double v = 0;
    for (int64_t i = 0; i <= T; i++) v += f.np[i] * s[k - i] - f.d[i] * P[k - i];
    for (int64_t i = T + 1; i <= 4; i++) v += (f.np[i] - f.bp[i]) * ip;
    P[k] = v;
  }
  for (int64_t k = 0; k < n; k++) {
    // The backward pass mirrors the forward one: q walks from the last sample to the first, and T
    // counts the taps left before the line's end.
    const int64_t q = n - 1 - k, T = std::min<int64_t>(k, 4);
    double u = 0;
    for (int64_t i = 0; i <= T; i++) u += f.nm[i] * s[q + i] - f.d[i] * M[q + i];
    for (int64_t i = T + 1; i <= 4; i++) u += (f.nm[i] - f.bm[i]) * im;
    M[q] = u;
  }
  std::vector<uint8_t> out(n);
  // Clamping comes before the truncating cast, so overshoot of the filter ends at 0 or 255 and
  // does not wrap.
  for (int64_t k = 0; k < n; k++) out[k] = static_cast<uint8_t>(std::min(255.0, std::max(0.0, P[k] + M[k])));
  return out;
}
// Columns first with r2, then rows with r1, each line and channel alone;
// the rectangle is already inside the bitmap.
void exactBlur(Pixels& p, int x, int y, int w, int h, int r1, int r2)
{
  auto pass = [&](int radius, bool columns) {
    const ExactFilter f = exactFilterFor(radius);
    const int lines = columns ? w : h, n = columns ? h : w;
    for (int l = 0; l < lines; l++)
      for (int c = 0; c < 3; c++) {
        // Returns a reference so that the same lambda reads the line out and writes the result
        // back.
        auto at = [&](int k) -> uint8_t& { return columns ? p.at(x + l, y + k, c) : p.at(x + k, y + l, c); };
        std::vector<uint8_t> line(static_cast<size_t>(n));
        for (int k = 0; k < n; k++) line[k] = at(k);
        const std::vector<uint8_t> o = exactLine(f, line);
        for (int k = 0; k < n; k++) at(k) = o[k];
      }
  };
  // A radius of 0 or less leaves its direction untouched, as in blurReference.
  if (r2 >= 1) pass(r2, true);
  if (r1 >= 1) pass(r1, false);
}

// Fixture that drives the natives through the virtual machine's stack: apply() builds a bitmap
// from Pixels, keeps it on the stack, calls the native above it and reads the bytes back for
// comparison with a reference.
class Os2dEffects : public Os2dBitmap {
 protected:
  // Calls a registered native directly with the argument words; the word it
  // leaves, or kFailed when it fails.
  static constexpr int32_t kFailed = 0x7ffffff0;
  int32_t base_ = 0;  // the stack index calls push above (0: the test's frame)
  int32_t call(const std::string& name, const std::vector<int32_t>& args)
  {
    // Every call starts from the same stack position, which drops the arguments and result of the
    // call before. Without it the many thousands of calls in the conversion tests would pile up on
    // the stack.
    m.pp = base_ ? base_ : envSlot_;
    for (int32_t a : args) MMpush(&m, a);
    const NativeFunction f = pluginRecord().natives.at(name);
    // A negative return is the native's failure signal. Otherwise the result is the word on top of
    // the stack, still tagged, so callers compare with ITOO(...) or unpack with OTOI.
    if (f(&m) < 0) return kFailed;
    return MMget(&m, 0);
  }
  // A bitmap value holding the pixels, left on the stack (word 0).
  int32_t bitmapOf(const Pixels& p)
  {
    // The buffer is passed as raw bytes including row padding, and built from iterators so that
    // zero bytes do not end the string.
    setInputs({std::string(p.b.begin(), p.b.end())});
    return value("fun main() = let _CRbitmap _channel " + std::to_string(p.w) + " " + std::to_string(p.h) +
                 " -> b in (_SETbitmap b _input 0; b);;");
  }
  // Runs a native over a bitmap of the pixels and answers its pixels after.
  std::vector<uint8_t> apply(const Pixels& p, const std::string& native, const std::vector<int32_t>& rest)
  {
    const int32_t v = bitmapOf(p);
    std::vector<int32_t> args{v};
    // Only the integers are tagged here; the bitmap word is already a machine value.
    for (int32_t a : rest) args.push_back(ITOO(a));
    base_ = m.pp;  // the bitmap stays on the stack under the call
    const int32_t got = call(native, args);
    // Reset so that a later direct call starts from the test's frame again, not above this bitmap.
    base_ = 0;
    // Both natives used here must answer the bitmap they were given, so the pixels read below are
    // those painted in place.
    EXPECT_EQ(got, v) << native;
    return pixels(record(got));
  }
  // A palette array on the heap, entry i the triple f(i).
  template <class F>
  int32_t palette(F f, int size = 768)
  {
    // The array is not rooted by this helper. The caller has to push the returned word before
    // anything else allocates. f receives the entry number and the component, 0 to 2; the default
    // size is 256 entries of three values.
    const int32_t a = MMmalloc(&m, size, MM_VALUES);
    for (int i = 0; i < size; i++) MMstore(&m, a, i, ITOO(f(i / 3, i % 3)));
    return PTOO(a);
  }
};

// A fixed seed makes a failure repeatable. The padding bytes are random too, so a native that
// wrote into them would show in the comparison.
Pixels randomPixels(int w, int h, unsigned seed)
{
  Pixels p(w, h);
  std::mt19937 g(seed);
  for (uint8_t& b : p.b) b = static_cast<uint8_t>(g());
  return p;
}

// ---- packages ------------------------------------------------------------------------------

TEST_F(Os2dEffects, ThePackagesOfImagesEffectsAndColoursHoldTheirRowsInOrder)
{
  // Looks packages up by their first row's name, so adding a package elsewhere does not disturb
  // most checks. A missing name is reported and answered with rows.size(), which makes the bounds
  // assertion in check stop before indexing.
  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  auto from = [&](const std::string& first) {
    for (size_t i = 0; i < rows.size(); i++)
      if (rows[i].name == first) return i;
    ADD_FAILURE() << first;
    return rows.size();
  };
  struct Expected {
    std::string name;
    int argc;
    std::string signature;
  };
  // The rows of a package must follow one another directly and in this order. The assertion
  // returns from the lambda only, so the later packages are still checked.
  auto check = [&](const std::vector<Expected>& e) {
    const size_t at = from(e[0].name);
    ASSERT_LE(at + e.size(), rows.size());
    for (size_t i = 0; i < e.size(); i++) {
      EXPECT_EQ(rows[at + i].name, e[i].name);
      EXPECT_EQ(rows[at + i].argc, e[i].argc) << e[i].name;
      EXPECT_EQ(rows[at + i].signature, e[i].signature) << e[i].name;
    }
  };
  // In these tables functions carry their argument count, the constants -1 and the type row -3.
  check({{"_FRED", 0, "fun [] I"},
         {"make_rgb", 3, "fun [I I I] I"},
         {"make_rgba", 4, "fun [I I I I] I"},
         {"get_rgba", 1, "fun [I] [I I I I]"}});
  EXPECT_EQ(from("_FRED"), 329u + 24u) << "after the container packages and the 24 types";
  check({{"COLOR_8", -1, "I"},
         {"COLOR_RGB16", -1, "I"},
         {"COLOR_RGB24", -1, "I"},
         {"COLOR_BGR16", -1, "I"},
         {"COLOR_BGR24", -1, "I"},
         {"_color_convert", 4, "fun [I I I tab I] I"}});
  // The formats are numbered in the order of their rows: 0 is COLOR_8, 1 RGB16, 2 RGB24, 3 BGR16
  // and 4 BGR24. The conversion tests below use these numbers directly.
  for (int i = 0; i < 5; i++) EXPECT_EQ(rows[from("COLOR_8") + i].value, ITOO(i));
  check({{"_JComp", 3, "fun [S I I] S"}, {"_JCompInit", 1, "fun [I] I"}, {"_JDecomp", 4, "fun [S I I I] S"}});
  check({{"AlphaBitmap", -3, ""},
         {"_LDalphaBitmap", 2, "fun [Chn P] AlphaBitmap"},
         {"_CRalphaBitmap", 5, "fun [Chn ObjBitmap ObjBitmap8 I I] AlphaBitmap"},
         {"_DSalphaBitmap", 1, "fun [AlphaBitmap] I"},
         {"_CPalphaBitmap", 8, "fun [ObjBitmap I I AlphaBitmap I I I I] ObjBitmap"},
         {"_SCPalphaBitmap", 10, "fun [ObjBitmap I I I I AlphaBitmap I I I I] ObjBitmap"},
         {"_MGalphaBitmap", 8, "fun [AlphaBitmap I I AlphaBitmap I I I I] AlphaBitmap"},
         {"_SMGalphaBitmap", 10, "fun [AlphaBitmap I I I I AlphaBitmap I I I I] ObjBitmap"},
         {"_GETalphaBitmaps", 1, "fun [AlphaBitmap] [ObjBitmap ObjBitmap8]"},
         {"_GETalphaBitmapSize", 1, "fun [AlphaBitmap] [I I]"},
         {"_GETalphaBitmapBackground", 1, "fun [AlphaBitmap] I"},
         {"_GETalphaBitmapTransparency", 1, "fun [AlphaBitmap] I"},
         {"_SETalphaBitmapBackground", 2, "fun [AlphaBitmap I] I"},
         {"_SETalphaBitmapTransparency", 2, "fun [AlphaBitmap I] I"}});
  check({{"_LDjpeg", 2, "fun [Chn P] ObjBitmap"}, {"_SAVEjpeg", 3, "fun [ObjBitmap W I] I"}, {"_LDtga", 2, "fun [Chn P] ObjBitmap"}});
  check({{"_DRAWgradient", 8, "fun [ObjBitmap I I I I I I I] ObjBitmap"},
         {"_BLURbitmap", 7, "fun [ObjBitmap I I I I I I] ObjBitmap"}});
}

// ---- gradient ------------------------------------------------------------------------------

TEST_F(Os2dEffects, AGradientFromBlackToWhiteStepsAQuarterAPixelFromItsStartCorner)
{
  struct Case {
    int angle;
    const char* probe;  // pixels read in the order the ramp runs
    const char* expected;
  };
  // White over four pixels steps by 255 / 4 = 63.75, truncated to 63, 127 and 191. The probes for
  // 180 and -90 read right to left and bottom to top, which shows the corner the ramp starts from.
  const Case cases[] = {
      {0, "[(px24 b 0 1) (px24 b 1 1) (px24 b 2 1) (px24 b 3 1)]", "[[0 0 0] [63 63 63] [127 127 127] [191 191 191]]"},
      {90, "[(px24 b 2 0) (px24 b 2 1) (px24 b 2 2) (px24 b 2 3)]", "[[0 0 0] [63 63 63] [127 127 127] [191 191 191]]"},
      {-90, "[(px24 b 1 3) (px24 b 1 2) (px24 b 1 1) (px24 b 1 0)]", "[[0 0 0] [63 63 63] [127 127 127] [191 191 191]]"},
      {180, "[(px24 b 3 2) (px24 b 2 2) (px24 b 1 2) (px24 b 0 2)]", "[[0 0 0] [63 63 63] [127 127 127] [191 191 191]]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(show("let _CRbitmap _channel 4 4 -> b in (_DRAWgradient b 0 0 4 4 0 16777215 (" + std::to_string(c.angle) +
                   "); " + c.probe + ")"),
              c.expected)
        << c.angle;
}

TEST_F(Os2dEffects, EveryAngleEqualsTheReferenceAlsoPastTheEdgesAndWidthZeroPaintsNothing)
{
  // A width of 41 leaves one padding byte per row.
  const Pixels base = randomPixels(41, 29, 7);
  struct Rect {
    int x, y, w, h;
  };
  // One rectangle inside the bitmap, one that starts left of it and runs past the right and
  // bottom, and one whose origin lies right of it and above it.
  for (const Rect r : {Rect{2, 3, 37, 23}, Rect{-5, 20, 60, 40}, Rect{50, -3, 10, 4}}) {
    // Steps of 15 hit each quadrant boundary exactly, and the range covers negative angles and
    // angles past a full turn.
    for (int angle = -360; angle <= 720; angle += 15) {
      Pixels expected = base;
      gradientReference(expected, r.x, r.y, r.w, r.h, 0x30a0ff, 0xc01040, angle);
      const std::vector<uint8_t> got =
          apply(base, "_DRAWgradient", {r.x, r.y, r.w, r.h, 0x30a0ff, 0xc01040, angle});
      ASSERT_EQ(got, expected.b) << "angle " << angle << " at " << r.x << "," << r.y;
    }
  }
  EXPECT_EQ(apply(base, "_DRAWgradient", {2, 3, 0, 23, 0, 0xffffff, 30}), base.b);
  clearOutput();
  // A NIL bitmap is answered with NIL and one log line; it is not a failure of the native. The log
  // is cleared first so that the comparison sees this line alone.
  EXPECT_EQ(call("_DRAWgradient", {NIL, 0, 0, 0, 0, 0, 0, 0}), NIL);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{1, "_DRAWgradient : Bitmap object is NIL\n"}}));
}

// The gradient's rows are painted a band of columns at a time: single
// pixels, rows, columns and bitmaps wider than a band, from every corner.
TEST_F(Os2dEffects, GradientsOnPixelsRowsColumnsAndWideAndLargeBitmapsEqualTheReferenceFromEveryCorner)
{
  // Some rectangles reach outside on purpose: 3,-2 9x9 on the 17x1 bitmap becomes 3,0 9x1, and
  // -1,1 9999x9 on the 4097x2 one becomes its whole second row.
  struct Shape {
    int w, h;
    int x, y, rw, rh;
  } shapes[] = {{1, 1, 0, 0, 1, 1},    {17, 1, 0, 0, 17, 1},     {1, 17, 0, 0, 1, 17},
                {17, 1, 3, -2, 9, 9},  {1, 17, -4, 5, 3, 30},    {5000, 3, 0, 0, 5000, 3},
                {9000, 2, 7, 0, 8500, 2}, {4097, 2, -1, 1, 9999, 9}, {301, 211, 0, 0, 301, 211},
                {400, 300, 13, 7, 350, 260}, {4500, 40, 3, 1, 4490, 37}};
  for (const Shape& s : shapes) {
    const Pixels base = randomPixels(s.w, s.h, static_cast<unsigned>(s.w + s.h));
    // Two angles from each quadrant, with the exact multiples of 90 among them, where one of the
    // two weights vanishes or nearly does.
    for (const int angle : {0, 30, 90, 135, 180, 200, 270, 315}) {
      Pixels expected = base;
      gradientReference(expected, s.x, s.y, s.rw, s.rh, 0x30a0ff, 0xc01040, angle);
      ASSERT_EQ(apply(base, "_DRAWgradient", {s.x, s.y, s.rw, s.rh, 0x30a0ff, 0xc01040, angle}), expected.b)
          << s.w << "x" << s.h << " at " << s.x << "," << s.y << " angle " << angle;
    }
  }
}

// ---- blur ----------------------------------------------------------------------------------

TEST_F(Os2dEffects, ZeroRadiiAndUniformRectanglesAreLeftAsTheyAre)
{
  const Pixels noisy = randomPixels(23, 17, 3);
  // With no radius of at least 1 neither pass runs, so even noise must come back unchanged. A
  // negative radius counts as none.
  EXPECT_EQ(apply(noisy, "_BLURbitmap", {0, 0, 23, 17, 0, 0}), noisy.b);
  EXPECT_EQ(apply(noisy, "_BLURbitmap", {0, 0, 23, 17, -4, 0}), noisy.b);
  Pixels uniform(30, 20);
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 30; x++) {
      uniform.at(x, y, 0) = 200;
      uniform.at(x, y, 1) = 13;
      uniform.at(x, y, 2) = 255;
    }
  // Results are truncated, so 200 stays 200 only if the filter's total gain does not drop below 1,
  // and 255 relies on the upper clamp as well. Radii up to 50 exceed the 30 by 20 picture, which
  // puts the weight on how the ends are extended.
  for (int r = 1; r <= 50; r++) ASSERT_EQ(apply(uniform, "_BLURbitmap", {0, 0, 30, 20, r, r}), uniform.b) << r;
}

TEST_F(Os2dEffects, RandomImagesLieWithinOneOfTheReferenceColumnsFirstThenRows)
{
  struct Case {
    int x, y, w, h, r1, r2;
  };
  // The radii differ in most cases, so exchanging r1 and r2 would show. Of the clamped ones, 39,29
  // 10x10 shrinks to a single pixel and the width of -5 becomes 0, which must leave the bitmap as
  // it was.
  const Case cases[] = {{0, 0, 40, 30, 1, 1}, {3, 2, 30, 20, 3, 0}, {0, 5, 40, 25, 0, 7}, {5, 4, 33, 22, 20, 5},
                        // clamped: x past the right edge, width past it, negative y and height
                        {-3, -2, 100, 100, 2, 2}, {39, 29, 10, 10, 4, 4}, {10, 10, -5, 5, 3, 3}};
  unsigned seed = 11;
  for (const Case& c : cases) {
    const Pixels base = randomPixels(40, 30, seed++);
    Pixels expected = base;
    // The same clamping as in gradientReference, written out for the fixed 40 by 30 bitmap: the
    // origin first, then the size against what is left.
    int x = std::max(c.x, 0), y = std::max(c.y, 0), w = std::max(c.w, 0), h = std::max(c.h, 0);
    x = std::min(x, 39);
    y = std::min(y, 29);
    w = std::min(w, 40 - x);
    h = std::min(h, 30 - y);
    // blurReference cannot take an empty rectangle, since the filter reads the first and last
    // sample of each line.
    if (w > 0 && h > 0) blurReference(expected, x, y, w, h, c.r1, c.r2);
    const std::vector<uint8_t> got = apply(base, "_BLURbitmap", {c.x, c.y, c.w, c.h, c.r1, c.r2});
    // One level of difference is allowed because blurReference groups its sums in another way, and
    // a value next to a whole number may truncate to either side.
    int worst = 0;
    for (size_t i = 0; i < got.size(); i++) worst = std::max(worst, std::abs(got[i] - expected.b[i]));
    EXPECT_LE(worst, 1) << c.x << "," << c.y << " " << c.w << "x" << c.h << " radii " << c.r1 << "," << c.r2;
    // Makes sure a wide blur really changed the picture.
    if (c.r1 == 20) {
      EXPECT_NE(got, base.b);
    }
  }
  clearOutput();
  EXPECT_EQ(call("_BLURbitmap", {NIL, 0, 0, 0, 0, 1, 1}), NIL);
  // The logged text says _BLURimage although the native is registered as _BLURbitmap; callers that
  // match the log depend on this string.
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{1, "_BLURimage : Bitmap object is NIL\n"}}));
}

// The blur filters many lines at once, over several threads on large
// rectangles, and must give each line's bytes exactly: single pixels, one
// row, one column, rows with padding, rectangles inside larger bitmaps (with
// lines left over past the last full group), radii from 0 to past the size.
TEST_F(Os2dEffects, BlursEqualTheFormulaByteForByteOnEveryShapeAndRadius)
{
  struct Case {
    int bw, bh;      // the bitmap
    int x, y, w, h;  // the rectangle, inside it
    int r1, r2;
  };
  // exactBlur does not clamp, so a new case must keep x + w within bw and y + h within bh. The
  // rectangle 100,50 201x149 ends exactly at the corner of its 301 by 199 bitmap.
  const Case cases[] = {
      {1, 1, 0, 0, 1, 1, 1, 1},           {1, 1, 0, 0, 1, 1, 10, 10},
      {17, 1, 0, 0, 17, 1, 2, 2},         {17, 1, 0, 0, 17, 1, 10, 0},
      {1, 17, 0, 0, 1, 17, 2, 2},         {1, 17, 0, 0, 1, 17, 0, 10},
      {2, 2, 0, 0, 2, 2, 1, 1},           {2, 2, 0, 0, 2, 2, 2, 10},
      {5, 3, 0, 0, 5, 3, 1, 1},           {5, 3, 0, 0, 5, 3, 50, 50},
      {37, 23, 0, 0, 37, 23, 2, 2},       {37, 23, 0, 0, 37, 23, 10, 1},
      {37, 23, 3, 2, 31, 19, 0, 2},       {37, 23, 3, 2, 31, 19, 2, 0},
      {37, 23, 0, 0, 37, 23, 100, 100},   {43, 9, 1, 1, 41, 7, 1, 2},
      {300, 200, 13, 7, 250, 170, 2, 2},  {300, 200, 13, 7, 250, 170, 10, 3},
      {301, 199, 0, 0, 301, 199, 1, 10},  {301, 199, 100, 50, 201, 149, 400, 0},
      {600, 90, 5, 3, 590, 85, 0, 1},
  };
  unsigned seed = 90;
  for (const Case& c : cases) {
    const Pixels base = randomPixels(c.bw, c.bh, seed++);
    Pixels expected = base;
    exactBlur(expected, c.x, c.y, c.w, c.h, c.r1, c.r2);
    ASSERT_EQ(apply(base, "_BLURbitmap", {c.x, c.y, c.w, c.h, c.r1, c.r2}), expected.b)
        << c.bw << "x" << c.bh << " rectangle " << c.x << "," << c.y << " " << c.w << "x" << c.h << " radii " << c.r1
        << "," << c.r2;
  }
  // The worker threads stop at the plug-in's unload; a later large blur
  // starts them again.
  D2unloadBlur();
  // seed has moved past the last case, so this is a fresh picture, and its bytes must match just
  // as they did before the unload.
  const Pixels again = randomPixels(300, 200, seed);
  Pixels expectedAgain = again;
  exactBlur(expectedAgain, 0, 0, 300, 200, 3, 3);
  ASSERT_EQ(apply(again, "_BLURbitmap", {0, 0, 300, 200, 3, 3}), expectedAgain.b);
  // A uniform picture, small and large, stays as it is for any radius.
  for (const int size : {7, 260}) {
    // Gives 7 by 6 and 260 by 196 pixels.
    Pixels uniform(size, size * 3 / 4 + 1);
    for (int y = 0; y < uniform.h; y++)
      for (int x = 0; x < uniform.w; x++) {
        uniform.at(x, y, 0) = 91;
        uniform.at(x, y, 1) = 0;
        uniform.at(x, y, 2) = 254;
      }
    for (const int r : {1, 2, 10, 300}) {
      Pixels expected = uniform;
      exactBlur(expected, 0, 0, uniform.w, uniform.h, r, r + 1);
      // Checks the reference before the native, so that a failure tells which of the two changes a
      // uniform picture.
      ASSERT_EQ(expected.b, uniform.b) << size << " radius " << r;
      ASSERT_EQ(apply(uniform, "_BLURbitmap", {0, 0, uniform.w, uniform.h, r, r + 1}), uniform.b)
          << size << " radius " << r;
    }
  }
}

// ---- colours -------------------------------------------------------------------------------

uint32_t lo(int32_t v) { return static_cast<uint32_t>(v) & 65535; }
// Moves three 5-bit fields to the top of three bytes. The low three bits of each byte stay zero,
// so a full field of 31 becomes 248, not 255: 0x7C00 gives 0xF80000.
int32_t ref16to24(int32_t v) { return static_cast<int32_t>(((lo(v) << 6) & 0xF800) | ((lo(v) << 9) & 0xF80000) | ((static_cast<uint32_t>(v) & 31) << 3)); }
// Keeps the top five bits of each byte and drops the rest: 0xC8C8C8 has 25 in every field and
// gives 26425.
int32_t ref24to16(int32_t v) { return ((v >> 6) & 0x3E0) | ((v >> 9) & 0x7C00) | ((v >> 3) & 31); }
// Exchanges the outer 5-bit fields and keeps the middle one: 0x7C00 gives 31. The left shift is
// done unsigned so that it cannot overflow a signed value.
int32_t refSwap16(int32_t v) { return static_cast<int32_t>((static_cast<uint32_t>(v) << 10) & 0x7FFF) | ((v >> 10) & 31) | (v & 0x3E0); }
// Exchanges the outer bytes and keeps the middle one: 0x123456 gives 0x563412.
int32_t refSwap24(int32_t v) { return static_cast<int32_t>((static_cast<uint32_t>(v) << 16) & 0xFFFFFF) | ((v >> 16) & 255) | (v & 0xFF00); }
// Reduces and exchanges the outer fields in one step: 0xF80000 gives 31, where ref24to16 gives
// 0x7C00.
int32_t ref24to16x(int32_t v) { return ((v >> 6) & 0x3E0) | ((v >> 19) & 31) | static_cast<int32_t>((static_cast<uint32_t>(v) << 7) & 0x7C00); }
// Widens and exchanges the outer fields in one step: 0x7C00 gives 0xF8, where ref16to24 gives
// 0xF80000.
int32_t ref16to24x(int32_t v) { return static_cast<int32_t>(((lo(v) << 6) & 0xF800) | ((lo(v) >> 7) & 0xF8) | ((static_cast<uint32_t>(v) & 31) << 19)); }

TEST_F(Os2dEffects, EveryConversionFollowsItsFormulaOverEverySixteenBitValueAndRandomTwentyFourBitOnes)
{
  struct Route {
    int from, to;
    int32_t (*f)(int32_t);
    bool sixteen;  // source values: every 15-bit value, else random 24-bit ones
  };
  // All twelve ordered pairs of the four formats without a palette. A change of depth within RGB
  // or within BGR shares one formula, as does a change of order in either direction.
  const Route routes[] = {{1, 2, ref16to24, true},  {3, 4, ref16to24, true},  {2, 1, ref24to16, false},
                          {4, 3, ref24to16, false}, {1, 3, refSwap16, true},  {3, 1, refSwap16, true},
                          {2, 4, refSwap24, false}, {4, 2, refSwap24, false}, {2, 3, ref24to16x, false},
                          {4, 1, ref24to16x, false}, {1, 4, ref16to24x, true}, {3, 2, ref16to24x, true}};
  std::mt19937 g(5);
  std::vector<int32_t> random24(100000);
  for (int32_t& v : random24) v = static_cast<int32_t>(g() & 0xFFFFFF);
  for (const Route& r : routes) {
    int wrong = 0;
    const int n = r.sixteen ? 32768 : 100000;
    // Stops a route after five mismatches, so that a broken formula does not flood the output.
    for (int i = 0; i < n && wrong < 5; i++) {
      const int32_t v = r.sixteen ? i : random24[i];
      const int32_t got = call("_color_convert", {ITOO(v), ITOO(r.from), ITOO(r.to), NIL});
      if (got != ITOO(r.f(v))) {
        ADD_FAILURE() << r.from << "->" << r.to << " of " << v << ": " << OTOI(got) << " not " << r.f(v);
        wrong++;
      }
    }
  }
  // Converting a format to itself gives the value back without a palette, except for format 0,
  // which fails when the palette is NIL.
  for (int f = 0; f < 5; f++)
    EXPECT_EQ(call("_color_convert", {ITOO(1234), ITOO(f), ITOO(f), NIL}), f == 0 ? kFailed : ITOO(1234)) << f;
  // Round trips give the value back.
  for (int32_t v = 0; v < 32768; v++) {
    // Widening and narrowing again loses nothing, because narrowing drops just the three zero bits
    // that widening added. The opposite trip is not tested for identity, since it loses the low
    // bits.
    const int32_t up = OTOI(call("_color_convert", {ITOO(v), ITOO(1), ITOO(2), NIL}));
    ASSERT_EQ(call("_color_convert", {ITOO(up), ITOO(2), ITOO(1), NIL}), ITOO(v)) << v;
  }
  for (int32_t v : random24) {
    const int32_t swapped = OTOI(call("_color_convert", {ITOO(v), ITOO(2), ITOO(4), NIL}));
    ASSERT_EQ(call("_color_convert", {ITOO(swapped), ITOO(4), ITOO(2), NIL}), ITOO(v)) << v;
  }
}

TEST_F(Os2dEffects, ConversionEdgeCasesPalettesAndFailures)
{
  EXPECT_EQ(show("[(_color_convert 0x7C00 COLOR_RGB16 COLOR_RGB24 nil) (_color_convert 0xF80000 COLOR_RGB24 COLOR_RGB16 nil) "
                 "(_color_convert 0x123456 COLOR_RGB24 COLOR_BGR24 nil) (_color_convert 0xF80000 COLOR_RGB24 COLOR_BGR16 nil)]"),
            "[" + std::to_string(0xF80000) + " " + std::to_string(0x7C00) + " " + std::to_string(0x563412) + " 31]");
  m.pp = envSlot_;
  // Entry e is the grey (e, e, e), so an index and its colour are easy to tell: entry 200 is
  // 0xC8C8C8.
  const int32_t grey = palette([](int e, int) { return e; });
  MMpush(&m, grey);
  auto convert = [&](int32_t v, int from, int to, int32_t pal) {
    return call("_color_convert", {ITOO(v), ITOO(from), ITOO(to), pal});
  };
  // The palette is rooted under the calls' frame; no conversion allocates,
  // so its word stays valid across the calls.
  base_ = m.pp;
  int32_t pal = MMget(&m, 0);
  EXPECT_EQ(convert(200, 0, 2, pal), ITOO(0xC8C8C8));
  EXPECT_EQ(convert(0xC8C8C8, 2, 0, pal), ITOO(200));
  // The components are 201, 200 and 202, which no grey entry equals, yet 200 is still found: the
  // search accepts a close entry when there is no exact one.
  EXPECT_EQ(convert(0xC9C8CA, 2, 0, pal), ITOO(200)) << "near pass";
  // An indexed colour is looked up as 24-bit first and then narrowed to 16 bits.
  EXPECT_EQ(convert(200, 0, 1, pal), ITOO(ref24to16(0xC8C8C8)));
  EXPECT_EQ(convert(refSwap24(0xC8C8C8), 4, 0, pal), ITOO(200));
  clearOutput();
  EXPECT_EQ(convert(256, 0, 2, pal), kFailed) << "an index past the palette";
  EXPECT_EQ(convert(-1, 0, 2, pal), kFailed);
  EXPECT_EQ(convert(5, 7, 2, pal), kFailed) << "a format outside the table";
  EXPECT_EQ(convert(5, 2, -1, pal), kFailed);
  EXPECT_EQ(call("_color_convert", {NIL, ITOO(2), ITOO(2), NIL}), kFailed);
  EXPECT_EQ(call("_color_convert", {ITOO(1), NIL, ITOO(2), NIL}), kFailed);
  // All the failures above are silent; only the palette problems further down write to the log.
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{}));
  const int32_t red = palette([](int e, int c) { return e == 1 && c == 0 ? 255 : 0; });
  // Drops the last call's result before the new palette is pushed. base_ then moves up, so that
  // the following calls leave this palette in place too.
  m.pp = base_;
  MMpush(&m, red);
  base_ = m.pp;
  pal = MMget(&m, 0);
  EXPECT_EQ(convert(0x0000FF, 2, 0, pal), ITOO(1)) << "the search reads the first value as bits 0-7";
  // The opposite direction reads the entry's first value as bits 16 to 23. Entry 1 therefore
  // becomes 0xFF0000, while the search found it under 0x0000FF; a grey palette cannot show this
  // difference.
  EXPECT_EQ(convert(1, 0, 2, pal), ITOO(0xFF0000));
  // When nothing is close the answer is entry 0 with a log line, not a failure.
  EXPECT_EQ(convert(0x00FF00, 2, 0, pal), ITOO(0));
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{1, "\n!! _color_convert : couldn't find ant correspondance between the color value "
                                                  "and the palette given as parameter!!\n"}}));
  clearOutput();
  // One value short of 768, to reach the size check.
  const int32_t small = palette([](int, int) { return 0; }, 767);
  m.pp = base_;
  MMpush(&m, small);
  base_ = m.pp;
  pal = MMget(&m, 0);
  EXPECT_EQ(convert(1, 0, 2, NIL), kFailed);
  EXPECT_EQ(convert(0x10, 4, 0, pal), kFailed);
  // The swap needs no palette, so NIL is accepted here and adds no log line; the two lines
  // expected below come from the two calls before it.
  EXPECT_EQ(convert(0x10, 2, 4, NIL), ITOO(0x100000)) << "no palette between 24-bit formats";
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{
                         {1, "\n!! _color_convert : 8 bits conversions need a 256 RGB palette !!\n"},
                         {1, "\n!! _color_convert : The Palette Array haven't the good size (need a 256 RGB palette <=> "
                             "768 values)!!\n"}}));
  base_ = 0;
  m.pp = envSlot_;
}

TEST_F(Os2dEffects, ColourHelpersPackAndUnpackAndFredCountsTheFreeWords)
{
  // make_rgb puts red in the low byte: 255 + 128 * 256 = 33023. It does not limit a component, so
  // 300 passes through as 300, and a nil component gives -1.
  EXPECT_EQ(show("[(make_rgb 255 128 0) (make_rgb nil 0 0) (make_rgb 300 0 0)]"), "[33023 -1 300]");
  // The last component keeps seven bits of its eight: 127 is stored without its lowest bit and
  // comes back as 126. Blue starts at bit 7, green at bit 15 and red at bit 23. A nil argument
  // makes the result nil.
  EXPECT_EQ(show("[(make_rgba 1 2 3 127) (get_rgba make_rgba 1 2 3 127) (make_rgba 1 nil 3 4) (get_rgba nil)]"),
            "[" + std::to_string(126 + 3 * 128 + 2 * 32768 + 8388608) + " [1 2 3 126] nil nil]");
  // A red of 255 reaches bit 30, the sign bit of the script's integers, so the packed value reads
  // as 2139095166 - 2147483648 = -8388482. get_rgba must still give 255 back.
  const int64_t negative = 255LL * 8388608 + 126 - (1LL << 31);
  // Unlike make_rgb, make_rgba cuts each component to eight bits: 511 becomes 255, 256 becomes 0
  // and -1 becomes 255, while the last component 1 loses its only bit.
  EXPECT_EQ(show("[(make_rgba 255 0 0 127) (get_rgba make_rgba 255 0 0 127) (make_rgba 511 256 (-1) 1)]"),
            "[" + std::to_string(negative) + " [255 0 0 126] " + std::to_string(255 * 128 + 255 * 8388608LL - (1LL << 31)) + "]");
  // call() starts from this same stack position and _FRED takes no arguments, so the free space
  // computed here is the one the native sees.
  m.pp = envSlot_;
  const int32_t expected = m.tapeSize + m.pp - m.heapTop;
  EXPECT_EQ(call("_FRED", {}), ITOO(expected));
}

}  // namespace
