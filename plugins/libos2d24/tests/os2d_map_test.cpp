// _MAPbitmap in process: which destination pixels a quadrilateral paints
// and which source pixel each takes, the walkers' order, horizontal and
// rising edges, the transparent colour, and clipping, also of vertices far
// outside the destination.
#include <cmath>
#include <cstdlib>
#include <random>

#include "plugins/libos2d24/tests/os2d_bitmap_fixture.h"

namespace {

constexpr int32_t kFill = 0x0a0b0c;  // the destination before the mapping

// The source: 12 by 12, pixel (u, v) of colour 0x050000 + 16 v + u + 1.
int32_t sourceColour(int u, int v) { return 0x050000 + 16 * v + u + 1; }

class Os2dMap : public Os2dBitmap {
 protected:
  // Maps source corners (sx1, sy1), (sx2, sy2) onto the vertices in a
  // width by height destination; the destination's value.
  int32_t map(int width, int height, const std::vector<int>& v, const std::vector<int>& corners,
              const std::string& transparent = "nil")
  {
    std::string buffer(12 * 36, '\0');
    for (int y = 0; y < 12; y++)
      for (int x = 0; x < 12; x++) {
        const int32_t c = sourceColour(x, y);
        buffer[static_cast<size_t>(y * 36 + 3 * x)] = static_cast<char>(c >> 16);
        buffer[static_cast<size_t>(y * 36 + 3 * x + 1)] = static_cast<char>(c >> 8);
        buffer[static_cast<size_t>(y * 36 + 3 * x + 2)] = static_cast<char>(c);
      }
    setInputs({buffer});
    auto n = [](int x) { return x < 0 ? "(" + std::to_string(x) + ")" : std::to_string(x); };
    std::string call = "_MAPbitmap d";
    for (int x : v) call += " " + n(x);
    call += " s";
    for (int x : corners) call += " " + n(x);
    call += " " + transparent;
    return value("fun main() = let _CRbitmap _channel 12 12 -> s in let _CRbitmap _channel " + std::to_string(width) +
                 " " + std::to_string(height) + " -> d in (_SETbitmap s _input 0; _FILLbitmap d " +
                 std::to_string(kFill) + "; " + call + ");;");
  }
  // The painted pixels of a destination: (x, y) to the source (u, v).
  std::map<std::pair<int, int>, std::pair<int, int>> painted(int32_t d)
  {
    std::map<std::pair<int, int>, std::pair<int, int>> out;
    const ObjBitmapRecord r = record(d);
    for (int y = 0; y < r.height; y++)
      for (int x = 0; x < r.width; x++) {
        const int32_t c = D2pixelColour(r, x, y);
        if (c == kFill) continue;
        const int k = (c & 0xffff) - 1;
        out[{x, y}] = {k % 16, k / 16};
      }
    return out;
  }
};

TEST_F(Os2dMap, ASquarePaintsRowsAndColumnsElevenToTwentyFromSourceRowAndColumnOneOn)
{
  // Vertices 0 and 3 share the top row: vertex 0 is the top, and walker A
  // skips the horizontal edge to 3.
  const auto p = painted(map(40, 40, {10, 10, 10, 20, 20, 20, 20, 10}, {0, 0, 10, 10}));
  EXPECT_EQ(p.size(), 100u);
  for (const auto& [at, from] : p) {
    EXPECT_TRUE(at.first >= 11 && at.first <= 20 && at.second >= 11 && at.second <= 20) << at.first << "," << at.second;
    EXPECT_NE(from.first, 0) << "source column 0 is never sampled";
    EXPECT_NE(from.second, 0) << "source row 0 is never sampled";
  }
  EXPECT_EQ(p.at({11, 11}), std::make_pair(2, 1));
  EXPECT_EQ(p.at({20, 11}), std::make_pair(10, 1));
  EXPECT_EQ(lines(), std::vector<LoggedLine>{});
}

TEST_F(Os2dMap, WhenVerticesOneAndTwoShareTheTopVertexOneIsTheTop)
{
  // The same square with its vertices renumbered: B skips the edge 1 to 2.
  // A stays on column 10, B reaches column 20 from the second row on.
  const auto p = painted(map(40, 40, {10, 20, 10, 10, 20, 10, 20, 20}, {1, 1, 11, 11}));
  EXPECT_EQ(p.size(), 100u);
  for (const auto& [at, from] : p)
    EXPECT_TRUE(at.first >= 10 && at.first <= 19 && at.second >= 11 && at.second <= 20) << at.first << "," << at.second;
}

TEST_F(Os2dMap, FromATopVertexTwoWalkerAGoesToOneAndBToThree)
{
  // A diamond: vertex 2 on top, 1 on the left, 3 on the right. Each span
  // runs from A's x up to B's, B's own pixel left out.
  const auto p = painted(map(40, 40, {15, 25, 5, 15, 15, 5, 25, 15}, {1, 1, 11, 11}));
  EXPECT_TRUE(p.count({10, 10})) << "A, on the left, paints its own pixel";
  EXPECT_FALSE(p.count({20, 10})) << "B, on the right, does not";
  EXPECT_TRUE(p.count({19, 10}));
  // Vertex 2 carries (sx2, sy2), vertex 1 (sx1, sy2), vertex 3 (sx2, sy1).
  EXPECT_EQ(p.at({10, 10}), std::make_pair(6, 11));
  EXPECT_EQ(p.at({19, 10}).second, 7);
}

TEST_F(Os2dMap, ARisingEdgeLogsItsWalkersLineAndKeepsTheRowsPainted)
{
  struct Case {
    std::vector<int> vertices;
    LoggedLine line;
    int lastRow;
  } cases[] = {
      {{20, 10, 10, 30, 20, 15, 30, 20}, {1, "Polygone concave  ys 20 ye 15 \n"}, 20},
      {{20, 10, 10, 20, 20, 15, 30, 30}, {1, "Polygone concave yds 15 yde 20\n"}, 20},
  };
  for (const Case& c : cases) {
    clearOutput();
    const auto p = painted(map(40, 40, c.vertices, {1, 1, 11, 11}));
    EXPECT_EQ(lines(), std::vector<LoggedLine>{c.line});
    int last = -1;
    for (const auto& [at, from] : p) last = std::max(last, at.second);
    EXPECT_EQ(last, c.lastRow) << c.line.text;
    for (int y = 11; y <= c.lastRow; y++) {
      bool any = false;
      for (int x = 0; x < 40; x++) any = any || p.count({x, y});
      EXPECT_TRUE(any) << y;
    }
  }
}

TEST_F(Os2dMap, PixelsOfTheTransparentColourAreSkipped)
{
  const std::vector<int> square = {10, 10, 10, 20, 20, 20, 20, 10};
  const auto all = painted(map(40, 40, square, {0, 0, 10, 10}, "nil"));
  const auto some = painted(map(40, 40, square, {0, 0, 10, 10}, std::to_string(sourceColour(5, 5))));
  EXPECT_EQ(all.size(), 100u);
  size_t skipped = 0;
  for (const auto& [at, from] : all) {
    if (from == std::make_pair(5, 5)) {
      skipped++;
      EXPECT_FALSE(some.count(at));
    } else {
      EXPECT_EQ(some.at(at), from);
    }
  }
  EXPECT_GT(skipped, 0u);
}

// Clipping: a mapping partly outside the destination paints what the same
// mapping moved inside a larger one paints, moved back; row 0 and column 0
// stay untouched. Vertices far outside end at once.
TEST_F(Os2dMap, OutsideTheDestinationThePixelsAreThoseOfTheMappingMovedInside)
{
  struct Case {
    std::vector<int> vertices;  // as mapped into the 30 by 30 destination
  } cases[] = {
      {{-8, 3, -8, 40, 12, 40, 12, 3}},      // left of column 1, below the last row
      {{-20, -15, -20, 18, 9, 18, 9, -15}},  // above row 1 and left
      {{5, -30, -10, 10, 8, 45, 40, 4}},     // a quadrilateral crossing every edge
  };
  const int shift = 60;
  for (const Case& c : cases) {
    const auto clipped = painted(map(30, 30, c.vertices, {0, 0, 11, 11}));
    std::vector<int> moved = c.vertices;
    for (int& x : moved) x += shift;
    const auto whole = painted(map(150, 150, moved, {0, 0, 11, 11}));
    std::map<std::pair<int, int>, std::pair<int, int>> expected;
    for (const auto& [at, from] : whole) {
      const int x = at.first - shift, y = at.second - shift;
      if (x >= 1 && x < 30 && y >= 1 && y < 30) expected[{x, y}] = from;
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(clipped, expected) << c.vertices[0] << " " << c.vertices[1];
  }
  // A square reaching two thousand million pixels each way: every pixel
  // from row and column 1 on is painted, from the source's middle.
  const int far = 1000000000;
  const auto p = painted(map(30, 30, {-far, -far, -far, far, far, far, far, -far}, {0, 0, 11, 11}));
  EXPECT_EQ(p.size(), 29u * 29u);
  EXPECT_EQ(p.count({0, 5}) + p.count({5, 0}), 0u);
  EXPECT_EQ(p.at({15, 15}), std::make_pair(6, 5));
}


// ---- the spans against the walk written out step by step -----------------------------------
//
// The reference walks the quadrilateral as the rules say, one scanline and
// one pixel at a time with its accumulators and while loops (no closed
// forms, no rows skipped), and is compared byte for byte, padding
// included, over random quadrilaterals: convex or not, partly or wholly
// outside, sampling a source much larger or smaller than the span, of odd
// and padded sizes, one pixel, row or column, and the destination itself.

constexpr int32_t kKey = 0x102030;

// A 24-bit buffer with padding bytes set; about one pixel in five is the key.
struct Picture {
  int w, h, bpl;
  std::vector<uint8_t> b;
  Picture(int w_, int h_, unsigned seed) : w(w_), h(h_), bpl((w_ * 3 + 3) / 4 * 4), b(static_cast<size_t>(bpl * h_))
  {
    std::mt19937 g(seed);
    for (uint8_t& x : b) x = static_cast<uint8_t>(g());
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (g() % 5 == 0) {
          uint8_t* p = at(x, y);
          p[0] = 0x10;
          p[1] = 0x20;
          p[2] = 0x30;
        }
  }
  uint8_t* at(int64_t x, int64_t y) { return &b[static_cast<size_t>(y * bpl + x * 3)]; }
};

struct Vx {
  int64_t x, y, u, v;
};
int signOf(int64_t d) { return d < 0 ? -1 : 1; }
struct Walk {
  int dir, at;
  int64_t y, x, u, v, dy, dx, du, dv, ax, au, av, left;
  int sx, su, sv;
  void start(const Vx* q, int from, int to)
  {
    at = to;
    x = q[from].x;
    u = q[from].u;
    v = q[from].v;
    dy = q[to].y - q[from].y;
    dx = std::llabs(q[to].x - x);
    sx = signOf(q[to].x - x);
    du = std::llabs(q[to].u - u);
    su = signOf(q[to].u - u);
    dv = std::llabs(q[to].v - v);
    sv = signOf(q[to].v - v);
  }
  // One scanline down; false when the mapping stops.
  bool advance(const Vx* q, int& budget)
  {
    if (left == 0) {
      if (--budget == 0) return false;
      int from = at;
      for (;;) {
        const int to = (from + dir + 4) % 4;
        start(q, from, to);
        if (dy < 0) return false;
        if (dy > 0) break;
        if (budget == 1) return false;
        budget = 1;
        from = to;
      }
      au = av = 0;
      ax = dx;
      left = dy;
    } else {
      ax += dx;
    }
    left--;
    while (ax >= dy) {
      ax -= dy;
      x += sx;
    }
    if (du != 0)
      for (au += du; au >= dy; au -= dy) u += su;
    if (dv != 0)
      for (av += dv; av >= dy; av -= dy) v += sv;
    return true;
  }
};

// d gets the mapping of the source (d itself when null) onto the vertices.
void mapReference(Picture& d, Picture* source, const Vx* q, int32_t transparent)
{
  Picture& s = source ? *source : d;
  int top = 0;
  for (int i = 1; i < 4; i++)
    if (q[i].y < q[top].y) top = i;
  Walk a{}, b{};
  a.dir = -1;
  b.dir = 1;
  a.start(q, top, (top + 3) % 4);
  b.start(q, top, (top + 1) % 4);
  a.y = b.y = q[top].y;
  a.left = a.dy;
  b.left = b.dy;
  int budget = 3;
  for (;;) {
    if (a.y >= d.h) return;
    if (a.y >= 1) {
      const int64_t n = std::llabs(b.x - a.x), step = signOf(b.x - a.x);
      const int64_t du = std::llabs(b.u - a.u), dv = std::llabs(b.v - a.v);
      const int su = signOf(b.u - a.u), sv = signOf(b.v - a.v);
      int64_t u = a.u, v = a.v, au = 0, av = 0;
      for (int64_t k = 0; k < n; k++) {
        const int64_t x = a.x + k * step;
        if (x >= 1 && x < d.w && u >= 1 && u < s.w && v >= 1 && v < s.h) {
          const uint8_t* p = s.at(u, v);
          if (transparent == NIL || p[2] + 256 * p[1] + 65536 * p[0] != OTOI(transparent))
            memmove(d.at(x, a.y), p, 3);
        }
        for (au += du; au > n; au -= n) u += su;
        for (av += dv; av > n; av -= n) v += sv;
      }
    }
    if (!a.advance(q, budget) || !b.advance(q, budget)) return;
    const bool apart = a.y != b.y;
    a.y++;
    b.y++;
    if (apart) return;
  }
}

class Os2dMapRows : public Os2dBitmap {
 protected:
  // Maps random quadrilaterals from a source of the size given (the
  // destination itself when `itself`) into a dw by dh destination, each
  // against the reference; a quadrilateral is convex every other time.
  // Its corners range over the destination and as far again around it.
  void compare(int sw, int sh, bool itself, unsigned seed, int cases = 150, int64_t dw = 61, int64_t dh = 47)
  {
    Picture source(sw, sh, seed), initial(static_cast<int>(dw), static_cast<int>(dh), seed + 1);
    setInputs({std::string(source.b.begin(), source.b.end())});
    const int32_t tuple = value("fun main() = let _CRbitmap _channel " + std::to_string(sw) + " " + std::to_string(sh) +
                                " -> s in let _CRbitmap _channel " + std::to_string(dw) + " " + std::to_string(dh) +
                                " -> d in (_SETbitmap s _input 0; [s d]);;");
    ASSERT_NE(tuple, NIL);
    std::mt19937 g(seed);
    auto in = [&g](int64_t lo, int64_t hi) {
      return lo + static_cast<int64_t>(g() % static_cast<unsigned>(hi - lo + 1));
    };
    for (int c = 0; c < cases; c++) {
      Vx q[4];
      if (c % 2 == 0) {
        for (Vx& p : q) p = {in(-30 * dw / 61, 90 * dw / 61), in(-30 * dh / 47, 77 * dh / 47), 0, 0};
      } else {
        // Around a centre, at increasing angles: convex.
        const int64_t cx = in(-10 * dw / 61, 70 * dw / 61), cy = in(-10 * dh / 47, 57 * dh / 47),
                      r = in(2, 60 * dw / 61);
        const double turn = c % 4 == 1 ? 1.0 : -1.0, start = static_cast<double>(in(0, 628)) / 100;
        for (int i = 0; i < 4; i++) {
          const double angle = start + turn * (i * 1.5708 + static_cast<double>(in(-30, 30)) / 100);
          q[i] = {cx + std::llround(r * std::cos(angle)), cy + std::llround(r * std::sin(angle)), 0, 0};
        }
      }
      const int64_t w = itself ? dw : sw, h = itself ? dh : sh;
      const int64_t corners[4] = {in(-3, w + 2), in(-3, h + 2), in(-3, w + 2), in(-3, h + 2)};
      q[0].u = q[1].u = corners[0];
      q[2].u = q[3].u = corners[2];
      q[0].v = q[3].v = corners[1];
      q[1].v = q[2].v = corners[3];
      const int32_t transparent = c % 3 == 0 ? NIL : ITOO(kKey);
      const int32_t s = MMfetch(&m, OTOP(MMget(&m, 0)), 0), d = MMfetch(&m, OTOP(MMget(&m, 0)), 1);
      const ObjBitmapRecord dr = record(d);
      memcpy(dr.pixelBytes(), initial.b.data(), initial.b.size());  // written in place
      MMpush(&m, d);
      for (const Vx& p : q) {
        MMpush(&m, ITOO(static_cast<int32_t>(p.x)));
        MMpush(&m, ITOO(static_cast<int32_t>(p.y)));
      }
      MMpush(&m, itself ? d : s);
      for (const int64_t x : corners) MMpush(&m, ITOO(static_cast<int32_t>(x)));
      MMpush(&m, transparent);
      ASSERT_EQ(native("_MAPbitmap")(&m), 0);
      EXPECT_EQ(MMpull(&m), d);
      Picture expected = initial;
      mapReference(expected, itself ? nullptr : &source, q, transparent);
      std::string where;
      for (const Vx& p : q) where += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
      ASSERT_EQ(pixels(dr), expected.b) << sw << "x" << sh << (itself ? " itself" : "") << " onto" << where
                                        << " from " << corners[0] << "," << corners[1] << " to " << corners[2] << ","
                                        << corners[3] << ", transparent " << (transparent == NIL ? "nil" : "key");
      clearOutput();
    }
  }
};

TEST_F(Os2dMapRows, ASourceOfOddPaddedSizeEqualsTheWalk) { compare(37, 23, false, 1); }
TEST_F(Os2dMapRows, ASourceManyTimesLargerThanItsSpansEqualsTheWalk) { compare(300, 200, false, 2); }
TEST_F(Os2dMapRows, ASourceManyTimesSmallerThanItsSpansEqualsTheWalk) { compare(5, 4, false, 3); }
TEST_F(Os2dMapRows, OnePixelOneRowAndOneColumnSourcesEqualTheWalk)
{
  compare(1, 1, false, 4, 40);
  compare(17, 1, false, 5, 40);
  compare(1, 17, false, 6, 40);
  compare(2, 2, false, 7, 40);
}
TEST_F(Os2dMapRows, TheDestinationMappedOntoItselfReadsWhatItsEarlierPixelsWrote) { compare(61, 47, true, 8); }
// Large mappings share their spans among the workers, large mappings onto
// the destination itself keep their order.
TEST_F(Os2dMapRows, LargeMappingsEqualTheWalkOnTheWorkersAndOntoThemselves)
{
  compare(300, 200, false, 9, 30, 640, 480);
  compare(1, 1, true, 10, 10, 640, 480);
}

}  // namespace
