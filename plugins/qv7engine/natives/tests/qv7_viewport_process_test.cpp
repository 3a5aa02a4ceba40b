// The viewport package in a real kivo on Xvfb: a master with a 320 by 240
// buffer, a sphere of radius 1 at the origin and the camera "cam" at
// (0, 0, 5) looking at it with a vertical field of view of 45 degrees, shown
// by one viewport over the whole buffer. After frames of its own it writes
// the buffer (perspective, orthographic, wireframe, masked, three viewports)
// and captures of the viewport, and prints what it reads back; the test
// measures the images with ImageMagick against discs ImageMagick draws and
// the numbers against values it computes itself.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "plugins/qv7engine/natives/tests/qv7_logged_numbers.h"
#include "tests/support/log_order.h"
#include "tests/support/spawn.h"

namespace fs = std::filesystem;

namespace {

// Backgrounds as engine colours and as ImageMagick's: the viewport's, the
// quarter's, and the one of a viewport that does not clear its colour.
constexpr int kBackground = (51 << 23) | (102 << 15) | (153 << 7) | 0x7E;
constexpr int kQuarter = (0 << 23) | (102 << 15) | (51 << 7) | 0x7E;
constexpr int kNeverShown = (102 << 23) | 0x7E;
const char* const kBackgroundRgb = "rgb(51,102,153)";
const char* const kQuarterRgb = "rgb(0,102,51)";
const char* const kNeverShownRgb = "rgb(102,0,0)";

// Each "name: a b ..." line carries numbers (ftoa or itoa) or "nil"; "name
// = x" lines carry integers or texts.
std::string master()
{
  return std::string(
             "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof cam = QV7_OBJECT;; typeof ball = QV7_OBJECT;;\n"
             "typeof v = QV7_VIEWPORT;; typeof vq = QV7_VIEWPORT;; typeof vo = QV7_VIEWPORT;;\n"
             "var frames = 0;;\n"
             "fun f(x) = if x == nil then \"nil\" else ftoa x;;\n"
             "fun i(label, n) = _fooS strcat label strcat \" = \" if n == nil then \"nil\" else itoa n;;\n"
             "fun row(label, r) = if r == nil then _fooS strcat label \": nil\" else\n"
             "  let r -> [a c d e] in\n"
             "  _fooS strcat label strcat \": \" strcat (f a) strcat \" \" strcat (f c) strcat \" \" strcat (f d)\n"
             "    strcat \" \" f e;;\n"
             "fun irow(label, r) = if r == nil then _fooS strcat label \": nil\" else\n"
             "  let r -> [a c d e] in\n"
             "  _fooS strcat label strcat \": \" strcat (itoa a) strcat \" \" strcat (itoa c) strcat \" \"\n"
             "    strcat (itoa d) strcat \" \" itoa e;;\n"
             "fun matrix(label, mx) = if mx == nil then _fooS strcat label \": nil\" else\n"
             "  let mx -> [r0 r1 r2 r3] in (row strcat label \"0\" r0; row strcat label \"1\" r1;\n"
             "    row strcat label \"2\" r2; row strcat label \"3\" r3);;\n"
             "fun v3(label, p) = if p == nil then _fooS strcat label \": nil\" else\n"
             "  let p -> [x y z] in _fooS strcat label strcat \": \" strcat (f x) strcat \" \" strcat (f y) strcat \" \" f z;;\n"
             "fun pix(label, p) = if p == nil then _fooS strcat label \": nil\" else\n"
             "  let p -> [x y] in _fooS strcat label strcat \": \" strcat (itoa x) strcat \" \" itoa y;;\n"
             "fun written(label, r) = _fooS strcat label if r == nil then \" not written\" else \" written\";;\n"
             "fun save(name, w, h, alpha) = QV7ViewportWriteContent v _getmodifypack name w h 0 alpha;;\n"
             "fun persp(z) =\n"
             "  written \"persp\" QV7BufferWriteContent b _getmodifypack \"persp.png\";\n"
             "  matrix \"proj\" QV7CameraGetProjectionMatrix cam;\n"
             "  i \"setmatrix\" QV7CameraSetProjectionMatrix cam\n"
             "    [[2.0 0.0 0.5 0.0] [0.0 3.0 0.25 0.0] [0.0 0.0 (-.1.5) (-.0.4)] [0.0 0.0 (-.1.0) 0.0]];\n"
             "  matrix \"custom\" QV7CameraGetProjectionMatrix cam;\n"
             "  i \"nilmatrix\" QV7CameraSetProjectionMatrix cam nil;\n"
             "  matrix \"computed\" QV7CameraGetProjectionMatrix cam;\n"
             "  pix \"origin\" QV7ViewportGetPixelPositionFromWorldPos v [0.0 0.0 0.0];\n"
             "  pix \"unitx\" QV7ViewportGetPixelPositionFromWorldPos v [1.0 0.0 0.0];\n"
             "  pix \"behind\" QV7ViewportGetPixelPositionFromWorldPos v [0.0 0.0 10.0];\n"
             "  let QV7ViewportGetWorldPosFromPixelPosition v 160 120 5.0 -> [p d] in (v3 \"rayat\" p; v3 \"raydir\" d);\n"
             "  i \"vptris\" QV7ViewportGetTriangleCount v;\n"
             "  i \"camtris\" QV7CameraGetTriangleCount cam;\n"
             "  i \"balltris\" QV7ObjectGetPolygonCount ball;\n"
             "  i \"vpbatches\" QV7ViewportGetBatchCount v;\n"
             "  i \"cambatches\" QV7CameraGetBatchCount cam;\n"
             "  written \"vp320\" save \"vp320.png\" 320 240 0;\n"
             "  written \"vp160\" save \"vp160.png\" 160 120 0;\n"
             "  written \"vp640\" save \"vp640.png\" 640 480 0;\n"
             "  written \"alpha\" save \"alpha.png\" 320 240 1;\n"
             "  written \"jpg\" save \"vp.jpg\" 320 240 0;\n"
             "  written \"bmp\" save \"vp.bmp\" 320 240 0;\n"
             "  written \"taken\" save \"taken.png\" 320 240 0;\n"
             "  i \"setdeferred\" QV7ViewportSetDeferredEnabled v 1;\n"
             "  i \"getdeferred\" QV7ViewportGetDeferredEnabled v;\n"
             "  i \"getaa\" QV7ViewportGetDeferredAntiAliasingMode v;\n"
             "  i \"setaa\" QV7ViewportSetDeferredAntiAliasingMode v 2;\n"
             "  i \"getdebug\" QV7ViewportGetDeferredDebugMode v;\n"
             "  i \"setdebug\" QV7ViewportSetDeferredDebugMode v 3;\n"
             "  i \"scheme\" QV7ViewportSetMaterialScheme v \"\";\n"
             "  _fooS strcat \"scheme = \" QV7ViewportGetMaterialScheme v;\n"
             "  i \"ortho\" QV7CameraSetProjectionType cam QV7_PROJECTION_ORTHOGRAPHIC;\n"
             "  i \"window\" QV7CameraSetOrthoWindow cam 4.0 3.0;\n"
             "  i \"type\" QV7CameraGetProjectionType cam;;\n"
             "fun ortho(z) =\n"
             "  written \"ortho\" QV7BufferWriteContent b _getmodifypack \"ortho.png\";\n"
             "  i \"perspective\" QV7CameraSetProjectionType cam QV7_PROJECTION_PERSPECTIVE;\n"
             "  i \"wire\" QV7CameraSetPolygonMode cam QV7_POLY_WIREFRAME;\n"
             "  i \"mode\" QV7CameraGetPolygonMode cam;;\n"
             "fun wire(z) =\n"
             "  written \"wire\" QV7BufferWriteContent b _getmodifypack \"wire.png\";\n"
             "  i \"solid\" QV7CameraSetPolygonMode cam QV7_POLY_SOLID;\n"
             "  i \"mask\" QV7ViewportSetVisibilityMask v 0;;\n"
             "fun masked(z) =\n"
             "  written \"masked\" QV7BufferWriteContent b _getmodifypack \"masked.png\";\n"
             "  i \"unmask\" QV7ViewportSetVisibilityMask v nil;\n"
             "  i \"first\" QV7ViewportGetPriority v;\n"
             "  set vq = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 9;\n"
             "  set vo = QV7ViewportCreate _channel b cam 0.0 0.0 0.5 0.5 (-4);\n"
             "  i \"second\" QV7ViewportGetPriority vq;\n"
             "  i \"third\" QV7ViewportGetPriority vo;\n"
             "  i \"quarter\" QV7ViewportSetPositionSize vq 0.5 0.5 0.5 0.5;\n"
             "  row \"relative\" QV7ViewportGetPositionSize vq;\n"
             "  irow \"pixels\" QV7ViewportGetPixelPositionSize vq;\n"
             "  QV7ViewportSetBackgroundColor vq ") +
         std::to_string(kQuarter) + ";\n  QV7ViewportSetBackgroundColor vo " + std::to_string(kNeverShown) +
         ";\n"
         "  i \"noclear\" QV7ViewportSetClearColor vo 0;;\n"
         "fun layout(z) =\n"
         "  written \"layout\" QV7BufferWriteContent b _getmodifypack \"layout.png\";\n"
         "  i \"destroy\" QV7ViewportDestroy v;\n"
         "  i \"last\" QV7ViewportGetPriority QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 0;\n"
         "  _closemachine;;\n"
         "fun onPost(buf, u) =\n"
         "  set frames = frames + 1;\n"
         "  if frames == 3 then (persp 0; 0)\n"
         "  else if frames == 5 then (ortho 0; 0)\n"
         "  else if frames == 7 then (wire 0; 0)\n"
         "  else if frames == 9 then (masked 0; 0)\n"
         "  else if frames == 11 then (layout 0; 0)\n"
         "  else 0;;\n"
         "fun main(port) =\n"
         "  let _CRwindow _channel nil 0 0 320 240 nil \"viewports\" -> w in (\n"
         "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
         "    set s = QV7SceneCreate _channel \"main\";\n"
         "    set ball = QV7SphereCreate s nil \"ball\" 1.0 64 64;\n"
         "    set cam = QV7CameraCreate s \"cam\";\n"
         "    i \"place\" QV7ObjectSetPosition cam [0.0 0.0 5.0];\n"
         "    i \"aim\" QV7CameraLookAt cam [0.0 0.0 0.0];\n"
         "    i \"fov\" QV7CameraSetFOVy cam 0.7853982;\n"
         "    set v = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
         "    i \"background\" QV7ViewportSetBackgroundColor v " +
         std::to_string(kBackground) +
         ";\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

int number(const std::string& text) { return static_cast<int>(std::lround(std::atof(text.c_str()))); }

// ImageMagick's measures of one image, made in the directory of the test's
// own files.
class Images {
 public:
  explicit Images(std::string dir) : dir_(std::move(dir)) { fs::create_directories(dir_); }
  // A mask of an image (or its region "WxH+X+Y"): white where it differs
  // from the colour by more than 2 %.
  std::string mask(const std::string& image, const std::string& colour, const std::string& region = "")
  {
    const std::string out = next("mask");
    qv7Tool("convert '" + image + "'" + (region.empty() ? "" : " -crop " + region + " +repage") + " -fuzz 2% -transparent '" +
         colour + "' -alpha extract '" + out + "'");
    return out;
  }
  static int white(const std::string& mask)
  {
    return number(qv7Tool("convert '" + mask + "' -format '%[fx:mean*w*h]' info:"));
  }
  // The mask's white pixels outside, and inside, a circle of the radius.
  int outside(const std::string& mask, double cx, double cy, double r)
  {
    const std::string outer = next("outer");
    qv7Tool("convert '" + mask + "' -fill white -colorize 100 +antialias -fill black -draw 'circle " + at(cx, cy, r) + "' '" +
         outer + "'");
    return product(mask, outer);
  }
  int inside(const std::string& mask, double cx, double cy, double r)
  {
    const std::string inner = next("inner");
    qv7Tool("convert '" + mask + "' -fill black -colorize 100 +antialias -fill white -draw 'circle " + at(cx, cy, r) + "' '" +
         inner + "'");
    return product(mask, inner);
  }
  // The pixels where the mask and a disc of that centre and radius that
  // ImageMagick draws differ, and those of them farther than `edge` from
  // the disc's edge.
  std::pair<int, int> againstDisc(const std::string& mask, double cx, double cy, double r, double edge)
  {
    const std::string disc = next("disc"), diff = next("diff"), ring = next("ring");
    qv7Tool("convert '" + mask + "' -fill black -colorize 100 +antialias -fill white -draw 'circle " + at(cx, cy, r) + "' '" +
         disc + "'");
    const int differ = number(qv7Tool("compare -metric AE '" + mask + "' '" + disc + "' null:"));
    qv7Tool("compare '" + mask + "' '" + disc + "' -compose src -highlight-color white -lowlight-color black '" + diff +
         "'");
    qv7Tool("convert '" + mask + "' -fill white -colorize 100 +antialias -fill black -draw 'circle " + at(cx, cy, r + edge) +
         "' -fill white -draw 'circle " + at(cx, cy, r - edge) + "' '" + ring + "'");
    return {differ, product(diff, ring)};
  }

 private:
  std::string next(const std::string& kind) { return dir_ + "/" + kind + std::to_string(serial_++) + ".png"; }
  static std::string at(double cx, double cy, double r)
  {
    std::ostringstream o;
    o << cx << "," << cy << " " << cx + r << "," << cy;
    return o.str();
  }
  // White pixels of both masks.
  static int product(const std::string& a, const std::string& b)
  {
    return number(qv7Tool("convert '" + a + "' '" + b + "' -compose multiply -composite -format '%[fx:mean*w*h]' info:"));
  }
  std::string dir_;
  int serial_ = 0;
};

// ImageMagick's pixel centres sit on integers: the renderer's centre of a
// W by H picture is at (W / 2 - 0.5, H / 2 - 0.5).
constexpr double kCx = 159.5, kCy = 119.5;
// A sphere of radius 1 seen from 5 away under half an angle of pi / 8,
// over half a height of 120 pixels.
const double kRadius = 120 * std::tan(std::asin(0.2)) / std::tan(M_PI / 8);

TEST(Qv7ViewportProcess, AScriptShowsProjectsAndWritesWhatItsViewportsSee)
{
  Qv7Process p;
  KivoFixture& fx = p.fx;
  // A directory where a capture is to go, in the documents directory that
  // writable paths name.
  fs::create_directories(fx.root() + "/home/Documents/taken.png");
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;

  // The script's steps in order, and the run's clean end.
  EXPECT_TRUE(inOrder(log, {"place = 1\n", "aim = 1\n", "fov = 1\n", "background = 1\n", "persp written\n",
                            "setmatrix = 1\n", "nilmatrix = 1\n", "behind: nil\n", "vp320 written\n",
                            "vp160 written\n", "vp640 written\n", "alpha written\n", "jpg written\n",
                            "bmp written\n", "QV7ViewportWriteContent failed :", "taken not written\n",
                            "Deferred mode is not available.\n", "setdeferred = 1\n",
                            "Deferred mode is not available.\n", "getdeferred = 0\n",
                            "Deferred mode is not available.\n", "getaa = 0\n",
                            "Deferred mode is not available.\n", "setaa = 1\n",
                            "Deferred mode is not available.\n", "getdebug = 0\n",
                            "Deferred mode is not available.\n", "setdebug = 1\n", "scheme = 1\n",
                            "scheme = DefaultScheme\n", "ortho = 1\n", "window = 1\n", "type = 4\n",
                            "ortho written\n", "perspective = 1\n", "wire = 1\n", "mode = 8\n", "wire written\n",
                            "solid = 1\n", "mask = 1\n", "masked written\n", "unmask = 1\n", "first = 0\n",
                            "second = 1\n", "third = 2\n", "quarter = 1\n", "pixels: 160 120 160 120\n",
                            "noclear = 1\n", "layout written\n", "destroy = 1\n", "last = 3\n",
                            " > Deleting Root QV7Engine\n", "QV7Root cleanup : Done\n"}))
      << log;
  EXPECT_EQ(log.find(" not written\n"), log.find("taken not written\n") + 5) << log;

  // The projection: the computed one, a custom one (a perspective of its
  // own, off the axis) read back row by row, and the computed one again
  // after nil.
  const double t = std::tan(0.7853982 / 2), a = 4.0 / 3.0, n = 0.1, f = 1000;
  const std::vector<std::vector<double>> projection = {
      {1 / (a * t), 0, 0, 0}, {0, 1 / t, 0, 0}, {0, 0, -(f + n) / (f - n), -2 * f * n / (f - n)}, {0, 0, -1, 0}};
  const std::vector<std::vector<double>> custom = {
      {2, 0, 0.5, 0}, {0, 3, 0.25, 0}, {0, 0, -1.5, -0.4}, {0, 0, -1, 0}};
  for (int r = 0; r < 4; r++) {
    qv7ExpectLoggedNear(log, "proj" + std::to_string(r), projection[r], 1e-4);
    qv7ExpectLoggedNear(log, "computed" + std::to_string(r), projection[r], 1e-4);
    qv7ExpectLoggedNear(log, "custom" + std::to_string(r), custom[r]);
  }

  // World and pixels. The ray starts on the near plane, 0.1 before the
  // camera: 5 along it is 0.1 behind the origin.
  qv7ExpectLoggedNear(log, "origin", {160, 120});
  qv7ExpectLoggedNear(log, "unitx", {std::floor(160 * (1 + 0.2 / (a * t))), 120});
  qv7ExpectLoggedNear(log, "rayat", {0, 0, -0.1}, 1e-4);
  qv7ExpectLoggedNear(log, "raydir", {0, 0, -1}, 1e-5);
  // The sphere's triangles: 64 rings of 65 quads, two triangles each.
  EXPECT_TRUE(log.find("\nvptris = 8320\n") != std::string::npos) << log;
  EXPECT_TRUE(log.find("\ncamtris = 8320\n") != std::string::npos) << log;
  EXPECT_TRUE(log.find("\nballtris = 8320\n") != std::string::npos) << log;
  const size_t vb = log.find("\nvpbatches = "), cb = log.find("\ncambatches = ");
  ASSERT_NE(vb, std::string::npos) << log;
  ASSERT_NE(cb, std::string::npos) << log;
  EXPECT_EQ(log.substr(vb + 13, log.find('\n', vb + 1) - vb - 13), log.substr(cb + 14, log.find('\n', cb + 1) - cb - 14));
  qv7ExpectLoggedNear(log, "relative", {0.5, 0.5, 0.5, 0.5});

  const std::string documents = fx.root() + "/home/Documents";
  for (const char* file : {"persp.png", "ortho.png", "wire.png", "masked.png", "layout.png", "vp320.png", "vp160.png",
                           "vp640.png", "alpha.png", "vp.jpg", "vp.bmp"})
    ASSERT_NE(qv7FoundFile(documents, file), "") << file;
  const auto file = [&](const char* name) { return qv7FoundFile(documents, name); };
  EXPECT_EQ(qv7Tool("identify -format '%w %h %m' '" + file("vp.jpg") + "'"), "320 240 JPEG");
  EXPECT_EQ(qv7Tool("identify -format '%w %h %m' '" + file("vp.bmp") + "'").rfind("320 240 BMP", 0), 0u);
  EXPECT_EQ(qv7Tool("identify -format '%w %h %m' '" + file("vp160.png") + "'"), "160 120 PNG");
  EXPECT_EQ(qv7Tool("identify -format '%w %h %m' '" + file("vp640.png") + "'"), "640 480 PNG");
  // An alpha channel: the background transparent, the sphere opaque.
  const std::string channel = qv7Tool("identify -format '%A' '" + file("alpha.png") + "'");
  EXPECT_TRUE(channel == "True" || channel == "Blend") << channel;
  EXPECT_EQ(qv7Tool("identify -format '%A' '" + file("vp320.png") + "'"), "False");
  EXPECT_EQ(qv7Tool("convert '" + file("alpha.png") + "' -format '%[fx:p{5,5}.a] %[fx:p{160,120}.a]' info:"), "0 1");
  EXPECT_EQ(fs::is_directory(fx.root() + "/home/Documents/taken.png"), true);

#if !defined(__arm__)
  Images im(fx.root() + "/measures");
  // Perspective: a disc on the centre, wrong only along its edge.
  const std::string persp = im.mask(file("persp.png"), kBackgroundRgb);
  const auto [perspDiffer, perspOff] = im.againstDisc(persp, kCx, kCy, kRadius, 1.5);
  EXPECT_EQ(perspOff, 0) << perspDiffer;
  EXPECT_LT(perspDiffer, 2 * M_PI * kRadius);
  // Orthographic over a window 3 high: 80 pixels a unit.
  const auto [orthoDiffer, orthoOff] = im.againstDisc(im.mask(file("ortho.png"), kBackgroundRgb), kCx, kCy, 80, 1.5);
  EXPECT_EQ(orthoOff, 0) << orthoDiffer;
  // Wireframe: all inside the disc, and fewer than the solid disc's inside
  // its edge (the silhouette's own lines lie on the edge, and at this size
  // the lines of 64 rings and segments leave only a few pixels between
  // them).
  const std::string wire = im.mask(file("wire.png"), kBackgroundRgb);
  EXPECT_EQ(im.outside(wire, kCx, kCy, kRadius + 1.5), 0);
  const int wireInside = im.inside(wire, kCx, kCy, kRadius - 1.5);
  EXPECT_GT(wireInside, 0);
  EXPECT_LT(wireInside, im.inside(persp, kCx, kCy, kRadius - 1.5));
  // A mask of 0 shows the background alone.
  EXPECT_EQ(Images::white(im.mask(file("masked.png"), kBackgroundRgb)), 0);

  // The capture at the buffer's size is the buffer's picture but for the
  // disc's edge, which the capture's anti-aliasing smooths; smaller and
  // larger ones are the same disc, scaled.
  EXPECT_LT(number(qv7Tool("compare -metric AE -fuzz 2% '" + file("vp320.png") + "' '" + file("persp.png") + "' null:")),
            2 * M_PI * kRadius);
  const auto [ownDiffer, ownOff] = im.againstDisc(im.mask(file("vp320.png"), kBackgroundRgb), kCx, kCy, kRadius, 1.5);
  EXPECT_EQ(ownOff, 0) << ownDiffer;
  const auto [smallDiffer, smallOff] =
      im.againstDisc(im.mask(file("vp160.png"), kBackgroundRgb), 79.5, 59.5, kRadius / 2, 1.5);
  EXPECT_EQ(smallOff, 0) << smallDiffer;
  const auto [largeDiffer, largeOff] =
      im.againstDisc(im.mask(file("vp640.png"), kBackgroundRgb), 319.5, 239.5, kRadius * 2, 2.5);
  EXPECT_EQ(largeOff, 0) << largeDiffer;
  const auto [alphaDiffer, alphaOff] =
      im.againstDisc(im.mask(file("alpha.png"), "rgb(255,255,255)"), kCx, kCy, kRadius, 1.5);
  EXPECT_EQ(alphaOff, 0) << alphaDiffer;

  // Three viewports: the quarter draws its own background and a disc of
  // half the size in the lower right.
  const std::string layout = file("layout.png");
  const auto [quarterDiffer, quarterOff] =
      im.againstDisc(im.mask(layout, kQuarterRgb, "160x120+160+120"), 79.5, 59.5, kRadius / 2, 1.5);
  EXPECT_EQ(quarterOff, 0) << quarterDiffer;
  // The upper left, not cleared, shows the whole viewport's picture beneath
  // its own disc: the background there, never its own.
  EXPECT_EQ(Images::white(im.mask(layout, kNeverShownRgb)), 320 * 240);
  EXPECT_EQ(Images::white(im.mask(layout, kBackgroundRgb, "10x10+5+5")), 0);
  EXPECT_EQ(Images::white(im.mask(layout, kBackgroundRgb, "6x6+77+57")), 36);    // its own disc
  EXPECT_EQ(Images::white(im.mask(layout, kBackgroundRgb, "6x6+145+105")), 36);  // the disc beneath
  EXPECT_EQ(Images::white(im.mask(layout, kBackgroundRgb, "10x10+30+95")), 0);
  // Beside both, the whole viewport.
  EXPECT_EQ(Images::white(im.mask(layout, kBackgroundRgb, "10x10+300+10")), 0);
  EXPECT_EQ(Images::white(im.mask(layout, kBackgroundRgb, "6x6+167+97")), 36);
#endif
}

}  // namespace
