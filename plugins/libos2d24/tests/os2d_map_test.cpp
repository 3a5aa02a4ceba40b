// _MAPbitmap in process: which destination pixels a quadrilateral paints
// and which source pixel each takes, the walkers' order, horizontal and
// rising edges, the transparent colour, and clipping, also of vertices far
// outside the destination.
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

}  // namespace
