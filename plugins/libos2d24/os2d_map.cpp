// _MAPbitmap: a rectangle of a source bitmap painted into a convex
// quadrilateral of a destination by affine interpolation along scanlines.
//
// Two walkers leave the top vertex, A through decreasing vertex indices and
// B through increasing ones, one scanline at a time, with Bresenham-style
// accumulators for x, u and v; each scanline between them is a span. Runs of
// scanlines above row 1, and span pixels outside the destination's columns,
// are stepped over arithmetically with the same result as walking them, so
// far-off vertices cost nothing. The walk only computes the spans; they are
// painted after it, in order, or by the workers when the source is another
// bitmap (each span writes its own row and reads only the source). Script
// integers have 31 bits: every product below fits 64 bits.
#include <algorithm>
#include <vector>

#include "plugins/libos2d24/os2d_bitmap.h"
#include "plugins/libos2d24/os2d_natives.h"
#include "plugins/libos2d24/os2d_workers.h"

namespace {

struct Vertex {
  int64_t x, y, u, v;
};

struct Walker {
  int dir;  // -1 for A, +1 for B
  int at;   // the vertex the current edge ends at
  int64_t y, x, u, v;
  int64_t dy, dx, du, dv;  // height, and absolute extents
  int sx, su, sv;          // their steps
  int64_t ax, au, av;      // accumulators
  int64_t left;            // scanlines left on the edge
};

// A scanline between the walkers: destination row y, and at each end the
// destination column x and source point (u, v).
struct End {
  int64_t x, u, v;
};
struct Span {
  int64_t y;
  End a, b;
};

int64_t magnitude(int64_t d) { return d < 0 ? -d : d; }
int sign(int64_t d) { return d < 0 ? -1 : 1; }
int wrap(int i) { return ((i % 4) + 4) % 4; }

void setEdge(Walker& w, const Vertex* q, int from, int to)
{
  const Vertex &a = q[from], &b = q[to];
  w.at = to;
  w.x = a.x;
  w.u = a.u;
  w.v = a.v;
  w.dy = b.y - a.y;
  w.dx = magnitude(b.x - a.x);
  w.sx = sign(b.x - a.x);
  w.du = magnitude(b.u - a.u);
  w.su = sign(b.u - a.u);
  w.dv = magnitude(b.v - a.v);
  w.sv = sign(b.v - a.v);
}

// j scanlines along the current edge (j <= left), as j single steps would.
void slide(Walker& w, int64_t j)
{
  w.left -= j;
  w.ax += j * w.dx;
  if (w.ax >= w.dy) {
    w.x += w.sx * (w.ax / w.dy);
    w.ax %= w.dy;
  }
  if (w.du != 0) {
    w.au += j * w.du;
    w.u += w.su * (w.au / w.dy);
    w.au %= w.dy;
  }
  if (w.dv != 0) {
    w.av += j * w.dv;
    w.v += w.sv * (w.av / w.dy);
    w.av %= w.dy;
  }
}

// One scanline; false when the mapping stops.
bool advance(Walker& w, const Vertex* q, int& budget)
{
  if (w.left > 0) {
    slide(w, 1);
    return true;
  }
  if (--budget == 0) return false;
  int from = w.at;
  for (;;) {
    const int to = wrap(from + w.dir);
    setEdge(w, q, from, to);
    if (w.dy < 0) {
      if (w.dir < 0)
        ww.MMechostr(1, "Polygone concave  ys %d ye %d \n", static_cast<int32_t>(q[from].y),
                     static_cast<int32_t>(q[to].y));
      else
        ww.MMechostr(1, "Polygone concave yds %d yde %d\n", static_cast<int32_t>(q[to].y),
                     static_cast<int32_t>(q[from].y));
      return false;
    }
    if (w.dy > 0) break;
    if (budget == 1) return false;
    budget = 1;
    from = to;
  }
  // The first scanline of the edge already moves x by dx / dy.
  w.ax = 0;
  w.au = w.av = 0;
  w.left = w.dy;
  slide(w, 1);
  return true;
}

// Source coordinate after k pixels of a span of n: (k * d - 1) / n steps,
// that is ceil(k * d / n) - 1, for k >= 1.
int64_t spanStep(int64_t k, int64_t d, int64_t n) { return k * d >= 1 ? (k * d - 1) / n : 0; }

// A source coordinate walked across a span of n pixels, from pixel k >= 1
// on: `at` has moved spanStep(k) steps of its sign and `rest` is
// (k d - 1) mod n. A pixel more adds d / n whole steps and d mod n to the
// rest, and one step more when the rest reaches n: the same coordinates as
// the accumulator that gains d a pixel and gives a step for each n above
// n, without its division.
struct SpanCoordinate {
  int64_t at, rest, whole, part, n, sign;
  SpanCoordinate(int64_t start, int64_t d, int sign_, int64_t n_, int64_t k)
      : at(start + sign_ * spanStep(k, d, n_)), rest(d == 0 ? 0 : (k * d - 1) % n_), whole(d / n_ * sign_),
        part(d % n_), n(n_), sign(sign_)
  {
  }
  void next()
  {
    rest += part;
    const bool carry = rest >= n;
    rest -= carry ? n : 0;
    at += whole + (carry ? sign : 0);
  }
};

// One destination pixel from source pixel (u, v) when that lies from row
// and column 1 on inside the source and is not of the transparent colour.
template <bool kTransparent>
inline void mapPixel(uint8_t* o, const ObjBitmapRecord& s, int64_t u, int64_t v, int32_t t)
{
  if (static_cast<uint64_t>(u - 1) >= static_cast<uint64_t>(s.width - 1) ||
      static_cast<uint64_t>(v - 1) >= static_cast<uint64_t>(s.height - 1))
    return;
  const uint8_t* p = s.pixelBytes() + v * s.bytesPerLine + u * 3;
  if (kTransparent && p[2] + 256 * p[1] + 65536 * p[0] == t) return;
  o[0] = p[0];
  o[1] = p[1];
  o[2] = p[2];
}

// Pixels k0 to k1 (inclusive, inside the destination's columns) of the span
// from A to B, in order, each source pixel read just before its
// destination pixel is written (the source may be the destination).
// Pixel 0 takes A's own source point.
template <bool kTransparent>
void spanPixels(const End& a, const End& b, uint8_t* row, const ObjBitmapRecord& s, int64_t k0, int64_t k1,
                int32_t t)
{
  const int64_t n = magnitude(b.x - a.x);
  const int step = sign(b.x - a.x);
  uint8_t* o = row + (a.x + k0 * step) * 3;
  int64_t k = k0;
  if (k == 0) {
    mapPixel<kTransparent>(o, s, a.u, a.v, t);
    o += 3 * step;
    k = 1;
  }
  if (k > k1) return;
  SpanCoordinate u(a.u, magnitude(b.u - a.u), sign(b.u - a.u), n, k);
  SpanCoordinate v(a.v, magnitude(b.v - a.v), sign(b.v - a.v), n, k);
  for (; k <= k1; k++, o += 3 * step) {
    mapPixel<kTransparent>(o, s, u.at, v.at, t);
    u.next();
    v.next();
  }
}

void paint(const Span& sp, const ObjBitmapRecord& d, const ObjBitmapRecord& s, bool hasT, int32_t t)
{
  const End &a = sp.a, &b = sp.b;
  const int64_t n = magnitude(b.x - a.x);
  if (n == 0) return;
  const int step = sign(b.x - a.x);
  // The k for which 1 <= a.x + k * step < width.
  int64_t k0, k1;  // inclusive
  if (step > 0) {
    k0 = 1 - a.x;
    k1 = d.width - 1 - a.x;
  } else {
    k0 = a.x - (d.width - 1);
    k1 = a.x - 1;
  }
  if (k0 < 0) k0 = 0;
  if (k1 > n - 1) k1 = n - 1;
  if (k0 > k1) return;
  uint8_t* row = d.row(static_cast<int32_t>(sp.y));
  if (hasT)
    spanPixels<true>(a, b, row, s, k0, k1, t);
  else
    spanPixels<false>(a, b, row, s, k0, k1, t);
}

}  // namespace

// Stack: destination, X0, Y0, X1, Y1, X2, Y2, X3, Y3, source, sx1, sy1,
// sx2, sy2, transparent colour (top).
int _MAPbitmap(Mmachine* m)
{
  const D2bitmap src = D2bitmapArg(m, 5), dst = D2bitmapArg(m, 14);
  if (!src.present || !dst.present) {
    ww.MMechostr(1, "Source or Destination bitmap is NIL\n");
    return D2answer(m, 15, dst.value);
  }
  if (src.destroyed()) {
    ww.MMechostr(8, "STRETCHbitmap : Source Bitmap already destroyed %x\n", src.r.handle);
    return D2answer(m, 15, NIL);
  }
  if (dst.destroyed()) {
    ww.MMechostr(8, "STRETCHbitmap : Dest Bitmap already destroyed %x\n", dst.r.handle);
    return D2answer(m, 15, NIL);
  }
  const ObjBitmapRecord &s = src.r, &d = dst.r;
  if (s.bytesPerPixel != 3 || d.bytesPerPixel != 3) return D2answer(m, 15, dst.value);
  auto arg = [m](int depth) { return static_cast<int64_t>(OTOI(ww.MMget(m, depth))); };
  const int64_t sx1 = arg(4), sy1 = arg(3), sx2 = arg(2), sy2 = arg(1);
  const int32_t tw = ww.MMget(m, 0);
  const Vertex q[4] = {{arg(13), arg(12), sx1, sy1},
                       {arg(11), arg(10), sx1, sy2},
                       {arg(9), arg(8), sx2, sy2},
                       {arg(7), arg(6), sx2, sy1}};
  int top = 0;
  for (int i = 1; i < 4; i++)
    if (q[i].y < q[top].y) top = i;
  Walker a{}, b{};
  a.dir = -1;
  b.dir = 1;
  setEdge(a, q, top, wrap(top - 1));
  setEdge(b, q, top, wrap(top + 1));
  a.y = b.y = q[top].y;
  a.left = a.dy;
  b.left = b.dy;
  std::vector<Span> spans;
  int64_t pixels = 0;
  int budget = 3;
  for (;;) {
    if (a.y >= d.height) break;
    if (a.y < 1) {
      // Rows above row 1 are never drawn: slide both walkers to row 1 or to
      // the end of an edge, whichever comes first.
      const int64_t j = std::min({1 - a.y, a.left, b.left});
      if (j > 0) {
        slide(a, j);
        slide(b, j);
        a.y += j;
        b.y += j;
        continue;
      }
    } else {
      spans.push_back(Span{a.y, End{a.x, a.u, a.v}, End{b.x, b.u, b.v}});
      pixels += magnitude(b.x - a.x);
    }
    if (!advance(a, q, budget) || !advance(b, q, budget)) break;
    const bool apart = a.y != b.y;
    a.y++;
    b.y++;
    if (apart) {
      ww.MMechostr(1, "Y not synchro LEFT %d RIGHT %d\n", static_cast<int32_t>(a.y), static_cast<int32_t>(b.y));
      break;
    }
  }
  constexpr int64_t kSpansPerUnit = 16;
  const int64_t units = (static_cast<int64_t>(spans.size()) + kSpansPerUnit - 1) / kSpansPerUnit;
  const bool hasT = tw != NIL;
  const int32_t t = OTOI(tw);
  D2runUnits(units, pixels >= kD2threadedPixels && !D2pixelsOverlap(s, d), [&](int64_t unit, int) {
    const size_t end = std::min(spans.size(), static_cast<size_t>((unit + 1) * kSpansPerUnit));
    for (size_t i = static_cast<size_t>(unit * kSpansPerUnit); i < end; i++) paint(spans[i], d, s, hasT, t);
  });
  return D2answer(m, 15, dst.value);
}
