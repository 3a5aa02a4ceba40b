// The physics debug display in a real kivo on Xvfb: a master with a 320 by
// 240 buffer, a camera 5 away and a unit box body at the origin switches
// the world's display on and writes the buffer at each step. The pictures
// are read against the box's edges projected by the test itself: white
// lines on them, the label above the box, the background elsewhere; a ray
// cast after the physics step shows green in its frame and is gone from
// the next, one cast before the step never shows; switching the world or
// the display off hides everything, the body's own outline shows alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;
const Qv7Rgb kBackgroundRgb{0, 0, 96};
// The camera's vertical field of 45 degrees.
const double kTan = std::tan(M_PI / 8);

std::string master()
{
  return std::string(
             "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof body = QV7_PHYSICBODY;;\n"
             "var frames = 0;; var castLate = 0;; var castEarly = 0;;\n" QV7_MASTER_HELPERS
             "fun early(sc, u, v) =\n"
             "  if castEarly then (set castEarly = 0; QV7PhysicsRayCast s [(-.1.5) (-.1.5) 0.0] [1.0 0.0 0.0] 3.0; 0)\n"
             "  else 0;;\n"
             "fun late(sc, u, v) =\n"
             "  if castLate then (set castLate = 0; QV7PhysicsRayCast s [(-.1.5) (-.1.0) 0.0] [1.0 0.0 0.0] 3.0; 0)\n"
             "  else 0;;\n"
             "fun onPost(buf, u) =\n"
             "  set frames = frames + 1;\n"
             "  if frames == 10 then (shot \"lines\"; set castLate = 1; 0)\n"
             "  else if frames == 11 then (shot \"ray\"; 0)\n"
             "  else if frames == 12 then (shot \"raygone\"; set castEarly = 1; 0)\n"
             "  else if frames == 13 then (shot \"early\"; i \"world off\" QV7WorldSetEnabled s 0; 0)\n"
             "  else if frames == 15 then (shot \"disabled\"; i \"world on\" QV7WorldSetEnabled s 1; 0)\n"
             "  else if frames == 17 then (shot \"enabled\"; i \"lines 2\" QV7WorldShowLines s 2; 0)\n"
             "  else if frames == 19 then (shot \"off\"; i \"body debug\" QV7BodyShowDebug body 1; 0)\n"
             "  else if frames == 21 then (shot \"bodyonly\"; i \"lines again\" QV7WorldShowLines s 1; 0)\n"
             "  else if frames == 23 then (shot \"both\"; _fooS \"done\"; _closemachine; 0)\n"
             "  else if frames == 400 then (_fooS \"deadline\"; _closemachine; 0)\n"
             "  else 0;;\n"
             "fun main(port) =\n"
             "  let _CRwindow _channel nil 0 0 320 240 nil \"display\" -> w in (\n"
             "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
             "    set s = QV7SceneCreate _channel \"main\";\n"
             "    let QV7CameraCreate s \"cam\" -> cam in (\n"
             "      QV7ObjectSetPosition cam [0.0 0.0 5.0];\n"
             "      QV7CameraSetFOVy cam 0.7853982;\n"
             "      let QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5 -> v in\n"
             "      QV7ViewportSetBackgroundColor v ") +
         std::to_string(qv7EngineColour(kBackgroundRgb)) +
         ");\n"
         "    let QV7SceneNodeCreate s \"box\" -> n in set body = QV7BodyCreateBox n [1.0 1.0 1.0];\n"
         "    yes body != nil \"body made\";\n"
         "    i \"world on\" QV7WorldSetEnabled s 1;\n"
         "    i \"lines 1\" QV7WorldShowLines s 1;\n"
         "    QV7CbScenePreRender s @early 0;\n"
         "    QV7CbScenePreRender2 s @late 0;\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

// A picture as rows of RGB pixels, by ImageMagick.
struct Picture {
  std::vector<unsigned char> rgb;
  Qv7Rgb at(int x, int y) const
  {
    const size_t i = 3 * (static_cast<size_t>(y) * kWidth + x);
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};
Picture read(const std::string& png)
{
  const std::string raw = png + ".rgb";
  qv7Tool("convert '" + png + "' -depth 8 'rgb:" + raw + "'");
  std::ifstream in(raw, std::ios::binary);
  Picture p{std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {})};
  EXPECT_EQ(p.rgb.size(), 3u * kWidth * kHeight) << png;
  p.rgb.resize(3u * kWidth * kHeight);
  return p;
}

bool nearWhite(const Qv7Rgb& c) { return c[0] > 200 && c[1] > 200 && c[2] > 200; }
bool nearGreen(const Qv7Rgb& c) { return c[1] > 180 && c[0] < 80 && c[2] < 80; }
bool background(const Qv7Rgb& c)
{
  for (int k = 0; k < 3; k++)
    if (std::abs(c[k] - kBackgroundRgb[k]) > 8) return false;
  return true;
}

// A point of the world in pixels, through the camera at (0, 0, 5)
// looking down -z with the buffer's aspect.
std::array<double, 2> project(double x, double y, double z)
{
  const double d = 5 - z;
  const double aspect = static_cast<double>(kWidth) / kHeight;
  return {kWidth / 2.0 * (1 + x / (d * kTan * aspect)), kHeight / 2.0 * (1 - y / (d * kTan))};
}

using Pixel = std::pair<int, int>;

// The pixels a segment crosses.
void rasterise(std::set<Pixel>& out, const std::array<double, 2>& a, const std::array<double, 2>& b)
{
  const int steps = 4 * static_cast<int>(std::hypot(b[0] - a[0], b[1] - a[1]) + 1);
  for (int i = 0; i <= steps; i++) {
    const double t = static_cast<double>(i) / steps;
    out.insert({static_cast<int>(std::floor(a[0] + t * (b[0] - a[0]))),
                static_cast<int>(std::floor(a[1] + t * (b[1] - a[1])))});
  }
}

// The twelve edges of the unit box at the origin.
std::set<Pixel> boxEdges()
{
  std::set<Pixel> edges;
  for (int axis = 0; axis < 3; axis++)
    for (double u : {-0.5, 0.5})
      for (double v : {-0.5, 0.5}) {
        double a[3], c[3];
        a[axis] = -0.5, c[axis] = 0.5;
        a[(axis + 1) % 3] = c[(axis + 1) % 3] = u;
        a[(axis + 2) % 3] = c[(axis + 2) % 3] = v;
        rasterise(edges, project(a[0], a[1], a[2]), project(c[0], c[1], c[2]));
      }
  return edges;
}

bool within(const std::set<Pixel>& set, int x, int y, int reach)
{
  for (int dy = -reach; dy <= reach; dy++)
    for (int dx = -reach; dx <= reach; dx++)
      if (set.count({x + dx, y + dy})) return true;
  return false;
}

// The share of a set's pixels with a pixel of the wanted colour at most
// one pixel away.
template <class Wanted>
double shareNear(const Picture& p, const std::set<Pixel>& pixels, Wanted wanted)
{
  int found = 0;
  for (const auto& [x, y] : pixels) {
    bool hit = false;
    for (int dy = -1; dy <= 1 && !hit; dy++)
      for (int dx = -1; dx <= 1 && !hit; dx++) {
        const int px = x + dx, py = y + dy;
        hit = px >= 0 && py >= 0 && px < kWidth && py < kHeight && wanted(p.at(px, py));
      }
    found += hit;
  }
  return pixels.empty() ? 0 : static_cast<double>(found) / pixels.size();
}

// Pixels off the background, two or more away from every edge, in rows
// from `first` to `last`.
int strayPixels(const Picture& p, const std::set<Pixel>& edges, int first, int last)
{
  int stray = 0;
  for (int y = std::max(first, 0); y <= std::min(last, kHeight - 1); y++)
    for (int x = 0; x < kWidth; x++)
      if (!background(p.at(x, y)) && !within(edges, x, y, 1)) stray++;
  return stray;
}

int whitePixels(const Picture& p)
{
  int n = 0;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) n += nearWhite(p.at(x, y));
  return n;
}

}  // namespace

TEST(Qv7PhysicsDisplayProcess, TheDisplayDrawsOutlinesLabelsAndRaysAndHidesWithItsSwitches)
{
  Qv7Process p;
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const std::string& log = p.run.log;
  EXPECT_TRUE(
      inOrder(log, {"body made\n", "world on = 1\n", "lines 1 = 1\n", "lines written\n", "ray written\n",
                    "raygone written\n", "early written\n", "world off = 1\n", "disabled written\n", "world on = 1\n",
                    "enabled written\n", "lines 2 = 1\n", "off written\n", "body debug = 1\n", "bodyonly written\n",
                    "lines again = 1\n", "both written\n", "done\n", "QV7Root cleanup : Done\n"}))
      << log;
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
  EXPECT_EQ(log.find("deadline"), std::string::npos) << log;

  const std::set<Pixel> edges = boxEdges();
  int boxTop = kHeight;
  for (const auto& [x, y] : edges) boxTop = std::min(boxTop, y);
  std::set<Pixel> ray, early;
  rasterise(ray, project(-1.4, -1, 0), project(1.4, -1, 0));
  rasterise(early, project(-1.4, -1.5, 0), project(1.4, -1.5, 0));

  const auto shot = [&](const char* name) {
    const std::string file = qv7FoundFile(p.fx.root(), std::string(name) + ".png");
    EXPECT_FALSE(file.empty()) << name;
    return file.empty() ? Picture{std::vector<unsigned char>(3u * kWidth * kHeight)} : read(file);
  };
  // Outlines and label: white on the edges, the label's pixels all above
  // the box, the background everywhere else.
  for (const char* name : {"lines", "enabled", "both"}) {
    SCOPED_TRACE(name);
    const Picture pic = shot(name);
    EXPECT_GE(shareNear(pic, edges, nearWhite), 0.9);
    EXPECT_EQ(strayPixels(pic, edges, boxTop, kHeight - 1), 0) << "nothing but the outline from the box's top down";
    EXPECT_GT(strayPixels(pic, edges, 0, boxTop - 2), 20) << "the label above the box";
  }
  {
    const Picture pic = shot("ray");
    EXPECT_GE(shareNear(pic, ray, nearGreen), 0.9) << "a ray cast after the step shows in its frame";
  }
  for (const char* name : {"raygone", "early"}) {
    SCOPED_TRACE(name);
    const Picture pic = shot(name);
    EXPECT_LT(shareNear(pic, ray, nearGreen), 0.05);
    EXPECT_LT(shareNear(pic, early, nearGreen), 0.05) << "a ray cast before the step is cleared before the render";
    EXPECT_GE(shareNear(pic, edges, nearWhite), 0.9);
  }
  for (const char* name : {"disabled", "off"}) {
    SCOPED_TRACE(name);
    const Picture pic = shot(name);
    EXPECT_EQ(whitePixels(pic), 0) << "nothing drawn";
    EXPECT_EQ(strayPixels(pic, {}, 0, kHeight - 1), 0);
  }
  {
    const Picture pic = shot("bodyonly");
    EXPECT_GE(shareNear(pic, edges, nearWhite), 0.9) << "the body's own outline";
    EXPECT_EQ(strayPixels(pic, edges, 0, kHeight - 1), 0) << "and no label";
  }
}
