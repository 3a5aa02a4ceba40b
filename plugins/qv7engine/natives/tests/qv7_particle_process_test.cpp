// A particle system in a real kivo on Xvfb: a master with a 320 by 240
// buffer loads a particle script and its material from the application's
// directory into its scene, makes a system from the script's template in
// front of its camera and prints what the natives answer; refused
// creations log their reasons. A few frames later it pauses the system and
// writes the buffer, whose content is the frozen square of the
// billboards, clears the particles and writes the background alone,
// destroys the system with its object and closes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"

namespace {

const char* const kDot = "material QV7Dot\n{\n  technique\n  {\n    pass\n    {\n      lighting off\n    }\n  }\n}\n";
const char* const kSparks =
    "particle_system QV7Sparks\n{\n  material QV7Dot\n  quota 20\n  particle_width 1\n  particle_height 1\n"
    "  emitter Point\n  {\n    emission_rate 1000\n    velocity 0\n    time_to_live 100000\n    colour 1 1 1 1\n"
    "  }\n}\n";

// The viewport's background, as an engine colour.
constexpr int kBackground = (0xFF << 15) | 0x7E;

std::string master()
{
  return std::string(
             "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof p = QV7_OBJECT;;\n"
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
         "    set p = QV7ParticleSystemCreateFromTemplate s \"sparks\" \"QV7Sparks\";\n"
         "    yes p != nil \"made\";\n"
         "    answers \"new\";\n"
         "    yes (QV7ParticleSystemCreateFromTemplate s \"sparks\" \"QV7Sparks\") == nil \"taken refused\";\n"
         "    yes (QV7ParticleSystemCreateFromTemplate s \"other\" \"NoSuchTemplate\") == nil \"unknown refused\";\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

// Pixels of the picture that differ by more than 2 % from ImageMagick's
// green background with, unless the rectangle is empty, a white rectangle.
int differingFrom(const std::string& file, int x0, int y0, int x1, int y1)
{
  std::string draw = "convert -size 320x240 xc:'rgb(0,255,0)'";
  if (x1 >= x0)
    draw += " -fill 'rgb(255,255,255)' -draw 'rectangle " + std::to_string(x0) + "," + std::to_string(y0) + " " +
            std::to_string(x1) + "," + std::to_string(y1) + "'";
  const std::string ref = file + ".ref.png";
  qv7Tool(draw + " '" + ref + "'");
  return std::atoi(qv7Tool("compare -metric AE -fuzz 2% '" + file + "' '" + ref + "' null:").c_str());
}

}  // namespace

TEST(Qv7ParticleProcess, AScriptPlacesAFrozenSystemFromItsOwnScriptAndDestroysIt)
{
  XvfbServer x;
  PrivateBus bus;
  ASSERT_TRUE(x.start("1280x1024x24")) << "Xvfb";
  ASSERT_TRUE(bus.start()) << "dbus-daemon";
  KivoFixture fx;
  fx.writeAppFile("dot.material", kDot);
  fx.writeAppFile("sparks.particle", kSparks);
  KivoRun run = qv7RunMaster(fx, x, bus, kQv7EngineIni, master());
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
  EXPECT_EQ(run.signal, 0) << run.log;
  const std::string& log = run.log;
  EXPECT_TRUE(inOrder(log, {"material = 1\n", "script = 1\n", "made\n", "new template = QV7Sparks\n",
                            "new enable = 1\n", "new pause = 0\n", "new speed: 1.0", "An exception has occurred: ",
                            "\"sparks\"", "taken refused\n",
                            "An exception has occurred: Cannot find required template 'NoSuchTemplate'\n",
                            "unknown refused\n", "paused = 1\n", "speed set = 1\n", "paused enable = 1\n",
                            "paused pause = 1\n", "paused speed: 2.0", "frozen written\n", "cleared = 1\n",
                            "empty written\n", "resumed = 1\n", "resumed pause = 0\n", "resumed speed: 2.0",
                            "destroyed = 1\n", "destroyed template = nil\n", "destroyed enable = nil\n",
                            "destroyed pause = nil\n", "destroyed speed: nil\n", "no node\n", "done\n",
                            "QV7Root cleanup : Done\n"}))
      << log;
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
  EXPECT_EQ(log.find("deadline"), std::string::npos) << log;

  // The camera 5 away with a vertical field of 45 degrees: the 1 by 1
  // square's half side is 0.5 / (5 tan 22.5°) of the half height.
  const double half = 0.5 / (5 * std::tan(M_PI / 8)) * 120;
  const int x0 = static_cast<int>(std::ceil(160 - half - 0.5)), x1 = static_cast<int>(std::floor(160 + half - 0.5));
  const int y0 = static_cast<int>(std::ceil(120 - half - 0.5)), y1 = static_cast<int>(std::floor(120 + half - 0.5));
  const std::string frozen = qv7FoundFile(fx.root(), "frozen.png");
  const std::string empty = qv7FoundFile(fx.root(), "empty.png");
  ASSERT_FALSE(frozen.empty()) << log;
  ASSERT_FALSE(empty.empty()) << log;
  EXPECT_LE(differingFrom(frozen, x0, y0, x1, y1), 2 * (x1 - x0 + 1) + 2 * (y1 - y0 + 1));
  EXPECT_EQ(differingFrom(empty, 0, 0, -1, -1), 0);
}
