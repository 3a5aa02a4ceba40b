// The recursive Gaussian blur: a fourth-order causal and anti-causal
// recursion along each line of each channel, in double precision.
//
// Many lines are filtered at once, one per vector lane. The lanes of one
// step are independent, and each lane goes through the operations a lone
// line would, in the same order, so every lane gives the bytes of its line
// filtered alone. The column pass takes its lanes straight from the bitmap:
// one row of bytes holds one position of many (column, channel) lines. The
// row pass copies a few rows into a tile in which each position of those
// rows is one short row of lanes. On large rectangles the column strips and
// row tiles are shared among the plug-in's workers; each writes only its own
// bytes, and a pass ends when every strip or tile is done.
//
// Built without fused multiply-adds: each product is rounded before the
// sum it enters, on every target.
#include "plugins/libos2d24/os2d_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "plugins/libos2d24/os2d_workers.h"

#define BLUR_INLINE inline __attribute__((always_inline))

namespace {

// Vectors of two lanes (SSE2, NEON) and four (AVX2), moved from and to
// arrays of doubles with memcpy (no alignment assumed). The helpers that
// take and return them are always inlined, so no call passes one and the
// warning about the ABI of passing them without AVX does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
typedef double V2 __attribute__((vector_size(16)));
typedef double V4 __attribute__((vector_size(32)));

// Strip widths, chosen by measurement with every core busy: 48 lanes in the
// column pass (16, 24 and 32 were slower), 24 (8 rows of 3 channels) in the
// row pass (16 rows gained nothing).
constexpr int kMaxLanes = 48;
constexpr int kColumnLanes = 48;   // bytes of a row in one column strip
constexpr int kRowsPerTile = 8;    // rows of one row-pass tile
constexpr int64_t kAhead = 8;      // positions a sweep asks the cache for in advance

// Coefficients of the fourth-order recursive Gaussian for one deviation:
// causal (np), anti-causal (nm), the shared feedback (d) and the boundary
// terms that extend each line with its end sample; headP and headM are the
// factors of that end sample where the line has no sample yet.
struct Deriche {
  double np[5], nm[5], d[5], bp[5], bm[5], headP[5], headM[5];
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
      headP[i] = np[i] - bp[i];
      headM[i] = nm[i] - bm[i];
    }
  }
};

double sigmaOf(int64_t radius)
{
  const double r = static_cast<double>((radius < 0 ? -radius : radius) + 1);
  return std::sqrt(r * r * 0.09023212773138457);
}

// What one thread needs to filter strips: the causal values of every
// position of a strip (the anti-causal sweep adds them from the far end),
// rings of the last samples and anti-causal values by position modulo 8,
// the end sample, one row of outputs and the row pass's tile.
struct Scratch {
  std::vector<double> causal;
  std::vector<uint8_t> tile;
  alignas(64) double samples[8][kMaxLanes];
  alignas(64) double anti[8][kMaxLanes];
  alignas(64) double edge[kMaxLanes];
  alignas(64) double out[kMaxLanes];
  void reserve(int64_t causalValues, int64_t tileBytes)
  {
    if (causal.size() < static_cast<size_t>(causalValues)) causal.resize(causalValues);
    if (tile.size() < static_cast<size_t>(tileBytes)) tile.resize(tileBytes);
  }
};

// n positions of `lanes` lines side by side: position k's samples are the
// bytes base + k * stride ... + lanes - 1.
struct Strip {
  uint8_t* base;
  int64_t stride, n;
  int lanes;
};

template <class V>
BLUR_INLINE V get(const double* p)
{
  V x;
  memcpy(&x, p, sizeof x);
  return x;
}
template <class V>
BLUR_INLINE void put(double* p, V x)
{
  memcpy(p, &x, sizeof x);
}

// A row of L lanes, of which the first `lanes` are the strip's (the others
// zero); the loops of fixed length are the ones the compiler vectorises.
template <int L>
BLUR_INLINE void loadSamples(const uint8_t* __restrict p, int lanes, double* __restrict out)
{
  if (lanes == L) {
    for (int l = 0; l < L; l++) out[l] = p[l];
  } else {
    for (int l = 0; l < L; l++) out[l] = l < lanes ? p[l] : 0;
  }
}
// Values already clamped to 0 ... 255, truncated.
template <int L>
BLUR_INLINE void storeBytes(uint8_t* __restrict p, int lanes, const double* __restrict values)
{
  if (lanes == L) {
    for (int l = 0; l < L; l++) p[l] = static_cast<uint8_t>(static_cast<int32_t>(values[l]));
  } else {
    for (int l = 0; l < lanes; l++) p[l] = static_cast<uint8_t>(static_cast<int32_t>(values[l]));
  }
}

template <class V>
BLUR_INLINE V clampToBytes(V o)
{
  const V zero = {}, top = zero + 255.0;
  o = o < zero ? zero : o;
  return o > top ? top : o;
}

// Filters the lines of a strip of at most L lanes in place. Per lane,
// position k of a line of n samples s with causal values P and anti-causal
// values M (T = min(k, 4)):
//   P[k] = 0 + sum over i = 0 .. T of (np[i] s[k-i] - d[i] P[k-i])
//            + sum over i = T+1 .. 4 of (np[i] - bp[i]) s[0]
// and M[n-1-k] likewise from the other end with nm, bm and s[n-1], each sum
// added term by term from the left. Each output is P + M clamped to
// 0 ... 255 and truncated.
//
// The terms left out below are zeros. With d[0] = 0, np[0] > 0 and s >= 0,
// 0 + (np[0] s[k] - d[0] P[k]) is exactly np[0] s[k]. M's sum is exactly +0
// after its term i = 0 (nm[0] = 0) and np[4] s[k-4] is +0; past the first
// four positions these two are dropped, which can change only the sign of
// a zero result (+0 + -0 is +0). That sign never reaches a byte: a zero of
// either sign added to a non-zero value leaves it as it is, sums and
// products of zeros are zeros, and -0 compares, clamps and truncates as +0.
// The first four positions keep every term.
template <class V, int L>
BLUR_INLINE void filterStripBody(const Deriche& f, const Strip& s, Scratch& sc)
{
  constexpr int step = sizeof(V) / sizeof(double);
  static_assert(L % step == 0 && L <= kMaxLanes);
  const V zero = {};
  double* const P = sc.causal.data();
  const double np0 = f.np[0], np1 = f.np[1], np2 = f.np[2], np3 = f.np[3];
  const double nm1 = f.nm[1], nm2 = f.nm[2], nm3 = f.nm[3], nm4 = f.nm[4];
  const double d1 = f.d[1], d2 = f.d[2], d3 = f.d[3], d4 = f.d[4];

  // Samples are converted one position ahead of their use, so the sweep
  // never waits for the stores of the conversion.
  loadSamples<L>(s.base, s.lanes, sc.samples[0]);
  for (int64_t k = 0; k < s.n; k++) {
    if (k + kAhead < s.n) __builtin_prefetch(s.base + (k + kAhead) * s.stride);
    if (k + 1 < s.n) loadSamples<L>(s.base + (k + 1) * s.stride, s.lanes, sc.samples[(k + 1) & 7]);
    const double* s0 = sc.samples[k & 7];
    double* p0 = P + k * L;
    if (k >= 4) {
      const double *s1 = sc.samples[(k - 1) & 7], *s2 = sc.samples[(k - 2) & 7], *s3 = sc.samples[(k - 3) & 7];
      const double *p1 = p0 - L, *p2 = p1 - L, *p3 = p2 - L, *p4 = p3 - L;
      for (int l = 0; l < L; l += step) {
        V x = np0 * get<V>(s0 + l);
        x += np1 * get<V>(s1 + l) - d1 * get<V>(p1 + l);
        x += np2 * get<V>(s2 + l) - d2 * get<V>(p2 + l);
        x += np3 * get<V>(s3 + l) - d3 * get<V>(p3 + l);
        x -= d4 * get<V>(p4 + l);
        put(p0 + l, x);
      }
    } else {
      if (k == 0) std::copy(s0, s0 + L, sc.edge);
      for (int l = 0; l < L; l += step) {
        V x = np0 * get<V>(s0 + l);
        for (int64_t i = 1; i <= k; i++)
          x += f.np[i] * get<V>(sc.samples[(k - i) & 7] + l) - f.d[i] * get<V>(P + (k - i) * L + l);
        for (int64_t i = k + 1; i <= 4; i++) x += f.headP[i] * get<V>(sc.edge + l);
        put(p0 + l, x);
      }
    }
  }

  loadSamples<L>(s.base + (s.n - 1) * s.stride, s.lanes, sc.samples[(s.n - 1) & 7]);
  for (int64_t q = s.n - 1; q >= 0; q--) {
    const int64_t k = s.n - 1 - q;
    uint8_t* bytes = s.base + q * s.stride;
    if (q >= kAhead) __builtin_prefetch(bytes - kAhead * s.stride, 1);
    if (q >= 1) loadSamples<L>(bytes - s.stride, s.lanes, sc.samples[(q - 1) & 7]);
    const double* s0 = sc.samples[q & 7];
    double* m0 = sc.anti[q & 7];
    const double* p = P + q * L;
    if (k >= 4) {
      const double *s1 = sc.samples[(q + 1) & 7], *s2 = sc.samples[(q + 2) & 7], *s3 = sc.samples[(q + 3) & 7],
                   *s4 = sc.samples[(q + 4) & 7];
      const double *m1 = sc.anti[(q + 1) & 7], *m2 = sc.anti[(q + 2) & 7], *m3 = sc.anti[(q + 3) & 7],
                   *m4 = sc.anti[(q + 4) & 7];
      for (int l = 0; l < L; l += step) {
        V u = nm1 * get<V>(s1 + l) - d1 * get<V>(m1 + l);
        u += nm2 * get<V>(s2 + l) - d2 * get<V>(m2 + l);
        u += nm3 * get<V>(s3 + l) - d3 * get<V>(m3 + l);
        u += nm4 * get<V>(s4 + l) - d4 * get<V>(m4 + l);
        put(m0 + l, u);
        put(sc.out + l, clampToBytes(get<V>(p + l) + u));
      }
    } else {
      if (k == 0) std::copy(s0, s0 + L, sc.edge);
      for (int l = 0; l < L; l += step) {
        V u = zero;
        for (int64_t i = 1; i <= k; i++)
          u += f.nm[i] * get<V>(sc.samples[(q + i) & 7] + l) - f.d[i] * get<V>(sc.anti[(q + i) & 7] + l);
        for (int64_t i = k + 1; i <= 4; i++) u += f.headM[i] * get<V>(sc.edge + l);
        put(m0 + l, u);
        put(sc.out + l, clampToBytes(get<V>(p + l) + u));
      }
    }
    storeBytes<L>(bytes, s.lanes, sc.out);
  }
}

// The filter with vectors of two lanes; on x86-64 also built for AVX2 with
// four lanes and picked when the processor has it. Every variant rounds
// every operation alike (no fused multiply-add is enabled in any).
template <int L>
void filterStripPlain(const Deriche& f, const Strip& s, Scratch& sc)
{
  filterStripBody<V2, L>(f, s, sc);
}
#if defined(__x86_64__) && defined(__GNUC__)
template <int L>
__attribute__((target("avx2"))) void filterStripAvx2(const Deriche& f, const Strip& s, Scratch& sc)
{
  filterStripBody<V4, L>(f, s, sc);
}
bool hasAvx2()
{
  static const bool yes = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return yes;
}
template <int L>
void filterStrip(const Deriche& f, const Strip& s, Scratch& sc)
{
  if (hasAvx2())
    filterStripAvx2<L>(f, s, sc);
  else
    filterStripPlain<L>(f, s, sc);
}
#else
template <int L>
void filterStrip(const Deriche& f, const Strip& s, Scratch& sc)
{
  filterStripPlain<L>(f, s, sc);
}
#endif

// ---- the passes --------------------------------------------------------------------------

// Column pass: strips of kColumnLanes bytes of every row, the last one what
// is left of the row. Unit u is strip (u mod G) per + u / G, G = 16 runs of
// `per` neighbouring strips: the strips that threads take at one time are
// far apart, and a strip's neighbour is taken about when the strip is done,
// so two threads seldom write the same cache line at once. Units past the
// last strip do nothing.
constexpr int64_t kColumnRuns = 16;
static_assert(kColumnRuns >= kD2maxParticipants);
int64_t columnStrips(int64_t w) { return (3 * w + kColumnLanes - 1) / kColumnLanes; }
int64_t columnUnits(int64_t w) { return (columnStrips(w) + kColumnRuns - 1) / kColumnRuns * kColumnRuns; }
void blurColumns(const Deriche& f, uint8_t* origin, int64_t bytesPerLine, int64_t w, int64_t h, int64_t unit,
                 Scratch& sc)
{
  const int64_t per = columnUnits(w) / kColumnRuns, strip = unit % kColumnRuns * per + unit / kColumnRuns;
  if (strip >= columnStrips(w)) return;
  const int64_t first = strip * kColumnLanes;
  const int lanes = static_cast<int>(std::min<int64_t>(kColumnLanes, 3 * w - first));
  filterStrip<kColumnLanes>(f, Strip{origin + first, bytesPerLine, h, lanes}, sc);
}

// Row pass, unit `unit`: kRowsPerTile rows (the last tile what is left),
// copied so that position k of row j is lane 3 j + c of tile row k,
// filtered there and copied back. Pixels move as 4-byte words, rows in
// order and each row from the left: the byte past a pixel that a word
// writes is written again with its own value just after (the next slot of
// the tile row or the next pixel of the row), or is tile padding; the last
// pixel of a row moves as 3 bytes, so nothing outside the rectangle is
// read or written.
constexpr int kTileStride = 32;  // bytes of a tile row: 3 kRowsPerTile lanes and padding
static_assert(3 * kRowsPerTile < kTileStride);
void blurRows(const Deriche& f, uint8_t* origin, int64_t bytesPerLine, int64_t w, int64_t h, int64_t unit,
              Scratch& sc)
{
  const int64_t firstRow = unit * kRowsPerTile;
  const int rows = static_cast<int>(std::min<int64_t>(kRowsPerTile, h - firstRow));
  uint8_t* tile = sc.tile.data();
  for (int j = 0; j < rows; j++) {
    const uint8_t* row = origin + (firstRow + j) * bytesPerLine;
    uint8_t* slot = tile + 3 * j;
    for (int64_t k = 0; k + 1 < w; k++) memcpy(slot + k * kTileStride, row + 3 * k, 4);
    memcpy(slot + (w - 1) * kTileStride, row + 3 * (w - 1), 3);
  }
  filterStrip<3 * kRowsPerTile>(f, Strip{tile, kTileStride, w, 3 * rows}, sc);
  for (int j = 0; j < rows; j++) {
    uint8_t* row = origin + (firstRow + j) * bytesPerLine;
    const uint8_t* slot = tile + 3 * j;
    for (int64_t k = 0; k + 1 < w; k++) memcpy(row + 3 * k, slot + k * kTileStride, 4);
    memcpy(row + 3 * (w - 1), slot + (w - 1) * kTileStride, 3);
  }
}
int64_t rowUnits(int64_t h) { return (h + kRowsPerTile - 1) / kRowsPerTile; }

// ---- scratch -----------------------------------------------------------------------------

// One scratch per participant of the shared workers, each made large
// enough before a pass, so the workers never allocate; guarded by
// blurMutex (one blur at a time).
std::mutex blurMutex;
std::vector<Scratch> scratches;

void runPass(bool threaded, int64_t units, int64_t causalValues, int64_t tileBytes,
             const std::function<void(int64_t unit, Scratch&)>& pass)
{
  const size_t n = threaded ? static_cast<size_t>(D2participants()) : 1;
  if (scratches.size() < n) scratches.resize(n);
  for (size_t i = 0; i < n; i++) scratches[i].reserve(causalValues, tileBytes);
  D2runUnits(units, threaded, [&](int64_t unit, int participant) { pass(unit, scratches[participant]); });
}

}  // namespace

void D2blurPixels(uint8_t* origin, int64_t bytesPerLine, int64_t w, int64_t h, int64_t r1, int64_t r2)
{
  std::lock_guard<std::mutex> lock(blurMutex);
  const bool threaded = w * h >= kD2threadedPixels;
  if (r2 >= 1) {
    const Deriche f(sigmaOf(r2));
    runPass(threaded, columnUnits(w), h * kColumnLanes, 0,
            [&](int64_t unit, Scratch& sc) { blurColumns(f, origin, bytesPerLine, w, h, unit, sc); });
  }
  if (r1 >= 1) {
    const Deriche f(sigmaOf(r1));
    runPass(threaded, rowUnits(h), w * 3 * kRowsPerTile, w * kTileStride,
            [&](int64_t unit, Scratch& sc) { blurRows(f, origin, bytesPerLine, w, h, unit, sc); });
  }
}

void D2unloadBlur()
{
  std::lock_guard<std::mutex> lock(blurMutex);
  scratches = std::vector<Scratch>();
}
