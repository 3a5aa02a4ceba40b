// Lines and a particle system in a real kivo on Xvfb: a master with a 320
// by 240 buffer draws a solid and a dashed blue line across its camera's
// view, loads a particle script and its material from the application's
// directory into its scene, makes a system from the script's template in
// front of its camera and prints what the natives answer; refused
// creations log their reasons. A few frames later it pauses the system and
// writes the buffer, whose content is the lines and the frozen square of
// the billboards, clears the particles and writes the lines alone, deletes
// the lines and the system with their objects, writes the background
// alone and closes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"

namespace {

const char* const kDot = "material QV7Dot\n{\n  technique\n  {\n    pass\n    {\n      lighting off\n    }\n  }\n}\n";
const char* const kSparks =
    "particle_system QV7Sparks\n{\n  material QV7Dot\n  quota 20\n  particle_width 1\n  particle_height 1\n"
    "  emitter Point\n  {\n    emission_rate 1000\n    velocity 0\n    time_to_live 100000\n    colour 1 1 1 1\n"
    "  }\n}\n";

// The viewport's background and the lines' blue, as engine colours.
constexpr int kBackground = (0xFF << 15) | 0x7E;
constexpr int kBlue = (0xFF << 7) | 0x7E;

// The camera 5 away with a vertical field of 45 degrees: the half height
// and half width of its view of the plane z = 0.
const double kHalfHeight = 5 * std::tan(M_PI / 8);
const double kHalfWidth = kHalfHeight * 320 / 240;

// A float as a script writes it: a negative one by the float minus.
std::string floatText(double v)
{
  char text[48];
  std::snprintf(text, sizeof text, v < 0 ? "(-.%.6f)" : "%.6f", std::fabs(v));
  return text;
}

// The point of the plane z = 0 seen at the centre of pixel (column, row).
std::string pointAt(int column, int row)
{
  const double x = ((column + 0.5) / 160 - 1) * kHalfWidth, y = (1 - (row + 0.5) / 120) * kHalfHeight;
  return "[" + floatText(x) + " " + floatText(y) + " 0.0]";
}

// A script list of the points at these columns of a row.
std::string pointsAt(std::initializer_list<int> columns, int row)
{
  std::string list;
  for (int c : columns) list += pointAt(c, row) + " :: ";
  return list + "nil";
}

// The solid line crosses row 40 through columns 40, 160 and 280; the dashed
// one row 200, drawn from 40 to 100 and from 160 to 220.
constexpr int kSolidRow = 40, kDashedRow = 200;

std::string master()
{
  return std::string(
             "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof p = QV7_OBJECT;;\n"
             "typeof solid = QV7_OBJECT;; typeof dashed = QV7_OBJECT;;\n"
             "var frames = 0;;\n" QV7_MASTER_HELPERS
             "fun f(label, x) = _fooS strcat label strcat \": \" if x == nil then \"nil\" else ftoa x;;\n"
             "fun answers(label) =\n"
             "  t strcat label \" template\" QV7ParticleSystemGetTemplate p;\n"
             "  i strcat label \" enable\" QV7ParticleSystemGetEnable p;\n"
             "  i strcat label \" pause\" QV7ParticleSystemGetPause p;\n"
             "  f strcat label \" speed\" QV7ParticleSystemGetSpeedFactor p;;\n"
             "fun onPost(buf, u) =\n"
             "  set frames = frames + 1;\n"
             "  if frames == 10 then (\n"
             "    i \"paused\" QV7ParticleSystemSetPause p 1;\n"
             "    i \"speed set\" QV7ParticleSystemSetSpeedFactor p 2.0;\n"
             "    answers \"paused\"; 0)\n"
             "  else if frames == 13 then (\n"
             "    shot \"frozen\";\n"
             "    i \"cleared\" QV7ParticleSystemClear p; 0)\n"
             "  else if frames == 16 then (\n"
             "    shot \"empty\";\n"
             "    i \"resumed\" QV7ParticleSystemSetPause p 0;\n"
             "    answers \"resumed\";\n"
             "    i \"destroyed\" QV7ObjectDestroy p;\n"
             "    answers \"destroyed\";\n"
             "    yes (QV7SceneGetObject s \"sparks\") == nil \"no node\";\n"
             "    i \"solid destroyed\" QV7ObjectDestroy solid;\n"
             "    i \"dashed destroyed\" QV7ObjectDestroy dashed;\n"
             "    i \"solid points\" QV7LineEntityGetNumberOfPoints solid;\n"
             "    yes (QV7SceneGetObject s \"solid\") == nil && (QV7SceneGetObject s \"dashed\") == nil \"no lines\";\n"
             "    0)\n"
             "  else if frames == 19 then (\n"
             "    shot \"bare\";\n"
             "    _fooS \"done\";\n"
             "    _closemachine; 0)\n"
             "  else if frames == 400 then (_fooS \"deadline\"; _closemachine; 0)\n"
             "  else 0;;\n"
             "fun main(port) =\n"
             "  let _CRwindow _channel nil 0 0 320 240 nil \"particles\" -> w in (\n"
             "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
             "    set s = QV7SceneCreate _channel \"main\";\n"
             "    i \"material\" QV7SceneLoadResource s nil _checkpack \"dot.material\" QV7_RESOURCE_MATERIAL;\n"
             "    i \"script\" QV7SceneLoadResource s nil _checkpack \"sparks.particle\" QV7_RESOURCE_PARTICLE_SYSTEM;\n"
             "    let QV7CameraCreate s \"cam\" -> cam in (\n"
             "      QV7ObjectSetPosition cam [0.0 0.0 5.0];\n"
             "      QV7CameraSetFOVy cam 0.7853982;\n"
             "      let QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5 -> v in\n"
             "      QV7ViewportSetBackgroundColor v ") +
         std::to_string(kBackground) +
         ");\n"
         "    set solid = QV7LineEntityCreate s \"solid\" " + pointsAt({40, 160, 280}, kSolidRow) + " " +
         std::to_string(kBlue) + ";\n"
         "    set dashed = QV7LineEntityCreateDashed s \"dashed\" " + pointsAt({40, 100, 160, 220}, kDashedRow) + " " +
         std::to_string(kBlue) + ";\n"
         "    i \"solid points\" QV7LineEntityGetNumberOfPoints solid;\n"
         "    i \"dashed points\" QV7LineEntityGetNumberOfPoints dashed;\n"
         "    i \"dashed flag\" QV7LineEntityGetDashed dashed;\n"
         "    i \"colour\" QV7LineEntityGetDiffuse solid;\n"
         "    set p = QV7ParticleSystemCreateFromTemplate s \"sparks\" \"QV7Sparks\";\n"
         "    yes p != nil \"made\";\n"
         "    answers \"new\";\n"
         "    yes (QV7ParticleSystemCreateFromTemplate s \"sparks\" \"QV7Sparks\") == nil \"taken refused\";\n"
         "    yes (QV7ParticleSystemCreateFromTemplate s \"other\" \"NoSuchTemplate\") == nil \"unknown refused\";\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

struct Rect {
  int x0, y0, x1, y1;
};

// Pixels of the picture that differ by more than 2 % from ImageMagick's
// green background with these white and blue rectangles.
int differingFrom(const std::string& file, const std::vector<Rect>& white, const std::vector<Rect>& blue)
{
  std::string draw = "convert -size 320x240 xc:'rgb(0,255,0)'";
  const auto fill = [&](const std::vector<Rect>& rects, const char* colour) {
    for (const Rect& r : rects)
      draw += std::string(" -fill '") + colour + "' -draw 'rectangle " + std::to_string(r.x0) + "," +
              std::to_string(r.y0) + " " + std::to_string(r.x1) + "," + std::to_string(r.y1) + "'";
  };
  fill(white, "rgb(255,255,255)");
  fill(blue, "rgb(0,0,255)");
  const std::string ref = file + ".ref.png";
  qv7Tool(draw + " '" + ref + "'");
  return std::atoi(qv7Tool("compare -metric AE -fuzz 2% '" + file + "' '" + ref + "' null:").c_str());
}

}  // namespace

TEST(Qv7LinesParticlesProcess, AScriptDrawsLinesAndAFrozenSystemAndDeletesThem)
{
  Qv7Process p;
  KivoFixture& fx = p.fx;
  fx.writeAppFile("dot.material", kDot);
  fx.writeAppFile("sparks.particle", kSparks);
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  EXPECT_TRUE(inOrder(log, {"material = 1\n", "script = 1\n", "solid points = 3\n", "dashed points = 4\n",
                            "dashed flag = 1\n", "colour = " + std::to_string(kBlue) + "\n", "made\n", "new template = QV7Sparks\n",
                            "new enable = 1\n", "new pause = 0\n", "new speed: 1.0", "An exception has occurred: ",
                            "\"sparks\"", "taken refused\n",
                            "An exception has occurred: Cannot find required template 'NoSuchTemplate'\n",
                            "unknown refused\n", "paused = 1\n", "speed set = 1\n", "paused enable = 1\n",
                            "paused pause = 1\n", "paused speed: 2.0", "frozen written\n", "cleared = 1\n",
                            "empty written\n", "resumed = 1\n", "resumed pause = 0\n", "resumed speed: 2.0",
                            "destroyed = 1\n", "destroyed template = nil\n", "destroyed enable = nil\n",
                            "destroyed pause = nil\n", "destroyed speed: nil\n", "no node\n",
                            "solid destroyed = 1\n", "dashed destroyed = 1\n", "solid points = nil\n",
                            "no lines\n", "bare written\n", "done\n",
                            "QV7Root cleanup : Done\n"}))
      << log;
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
  EXPECT_EQ(log.find("deadline"), std::string::npos) << log;

  // The 1 by 1 square's half side is 0.5 of the view's half height.
  const double half = 0.5 / kHalfHeight * 120;
  const int x0 = static_cast<int>(std::ceil(160 - half - 0.5)), x1 = static_cast<int>(std::floor(160 + half - 0.5));
  const int y0 = static_cast<int>(std::ceil(120 - half - 0.5)), y1 = static_cast<int>(std::floor(120 + half - 0.5));
  const std::vector<Rect> lines = {
      {40, kSolidRow, 279, kSolidRow}, {40, kDashedRow, 99, kDashedRow}, {160, kDashedRow, 219, kDashedRow}};
  // A line's end pixel may go either way: one at each end of the three
  // spans, and the square's edge rows and columns.
  const int lineEnds = 2 * 3;
  const int squareEdge = 2 * (x1 - x0 + 1) + 2 * (y1 - y0 + 1);
  std::string shots[3];
  const char* const names[3] = {"frozen.png", "empty.png", "bare.png"};
  for (int k = 0; k < 3; k++) {
    shots[k] = qv7FoundFile(fx.root(), names[k]);
    ASSERT_FALSE(shots[k].empty()) << names[k] << "\n" << log;
  }
  EXPECT_LE(differingFrom(shots[0], {{x0, y0, x1, y1}}, lines), squareEdge + lineEnds);
  EXPECT_LE(differingFrom(shots[1], {}, lines), lineEnds);
  EXPECT_EQ(differingFrom(shots[2], {}, {}), 0);
}
