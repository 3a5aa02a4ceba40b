// The terrain and log packages in a real kivo on Xvfb. One master hangs a
// callback on the renderer's log lines, has the renderer write the lines it
// makes resource groups with, and stops the machine with lines still
// queued for the callback; another makes, defines and deletes a terrain
// from a 513 by 513 height map ImageMagick writes into the first
// partition. Both exit cleanly under the sanitizers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"
#include "tests/support/spawn.h"

namespace {

// The renderer writes a line as it makes each resource group
// `QV7GroupCreate` asks for: "mainProps" while the first callback listens,
// "mainQuiet" while none does, "mainThird" for the second callback. The
// second then hangs a render-phase callback on the scene, which makes one
// more group and ends the machine: that group's lines, written in the
// engine's frame after the events ran, are still queued when it stops.
const char* const kLogsMaster =
    "typeof s = QV7_SCENE;;\n"
    "var closed = 0;;\n"
    "fun says(line, name) = (strcmp line strcat \"Creating resource group main\" name) == 0;;\n"
    "fun show(who, line, u) = _fooS strcat who strcat \" \" strcat (itoa u) strcat \" [\" strcat line \"]\";;\n"
    "fun group(name) = _fooS strcat name strcat \" = \" itoa QV7GroupCreate s name;;\n"
    "fun closing(scene, u, t) =\n"
    "  if closed then 0 else (\n"
    "    set closed = 1;\n"
    "    group \"Final\";\n"
    "    _closemachine;\n"
    "    0);;\n"
    "fun second(line, u) =\n"
    "  if says line \"Quiet\" then (show \"heard quiet\" line u; 0)\n"
    "  else if says line \"Third\" then (\n"
    "    show \"second\" line u;\n"
    "    QV7CbScenePreRender s @closing 0;\n"
    "    0)\n"
    "  else 0;;\n"
    "fun first(line, u) =\n"
    "  if says line \"Quiet\" then (show \"heard quiet\" line u; 0)\n"
    "  else if says line \"Props\" then (\n"
    "    show \"first\" line u;\n"
    "    _fooS strcat \"off = \" itoa QV7CbLogs _channel nil 0 1;\n"
    "    group \"Quiet\";\n"
    "    _fooS strcat \"on = \" itoa QV7CbLogs _channel @second 7 1;\n"
    "    group \"Third\";\n"
    "    0)\n"
    "  else 0;;\n"
    "fun main(port) =\n"
    "  let _CRwindow _channel nil 0 0 320 240 nil \"logs\" -> w in\n"
    "  let QV7BufferCreate _channel w 0 0 320 240 -> b in (\n"
    "    set s = QV7SceneCreate _channel \"main\";\n"
    "    _fooS strcat \"callback = \" itoa QV7CbLogs _channel @first 0 1;\n"
    "    group \"Props\"\n"
    "  );\n"
    "  0;;\n";

const char* const kTerrainMaster =
    "fun i(label, n) = _fooS strcat label strcat \" = \" if n == nil then \"nil\" else itoa n;;\n"
    "fun main(port) =\n"
    "  let _CRwindow _channel nil 0 0 320 240 nil \"terrain\" -> w in\n"
    "  let QV7BufferCreate _channel w 0 0 320 240 -> b in\n"
    "  let QV7SceneCreate _channel \"main\" -> s in\n"
    "  let QV7TerrainCreate s \"land\" -> t in (\n"
    "    _fooS if t == nil then \"no terrain\" else \"made a terrain\";\n"
    "    i \"define\" QV7TerrainSetHeightMap t _checkpack \"height.png\" 0.0 0.0 nil nil;\n"
    "    i \"delete\" QV7TerrainDelete t;\n"
    "    i \"again\" QV7TerrainDelete t;\n"
    "    i \"dead\" QV7TerrainSetHeightMap t _checkpack \"height.png\" 0.0 0.0 nil nil\n"
    "  );\n"
    "  _closemachine;\n"
    "  0;;\n";

int occurrences(const std::string& log, const std::string& line)
{
  int n = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) n++;
  return n;
}

// The sanitizers write their reports on standard error.
void expectCleanExit(const KivoRun& run)
{
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
  EXPECT_EQ(run.signal, 0) << run.log;
  EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << run.errors;
  EXPECT_EQ(run.errors.find("runtime error"), std::string::npos) << run.errors;
}

class Qv7TerrainLogProcess : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(x_.start("1280x1024x24")) << "Xvfb";
    ASSERT_TRUE(bus_.start()) << "dbus-daemon";
    // OGRE 1.12's STBI codec frees the images stb decoded with malloc with
    // delete[]: the sanitizer would stop at each image loaded.
    fx_.setEnvironment("ASAN_OPTIONS", "alloc_dealloc_mismatch=0");
  }
  XvfbServer x_;
  PrivateBus bus_;
  KivoFixture fx_;
};

}  // namespace

// The machine stops with lines queued: the run's clean end shows that
// they were freed.
TEST_F(Qv7TerrainLogProcess, Logs)
{
  KivoRun run = qv7RunMaster(fx_, x_, bus_, kQv7EngineIni, kLogsMaster);
  expectCleanExit(run);
  const std::string& log = run.log;
  // The callback has the renderer's line as the VM log writes it, and its
  // user value.
  const std::string line = "Creating resource group mainProps";
  EXPECT_TRUE(inOrder(log, {"callback = 1\n", line + "\n", "Props = 1\n", "first 0 [" + line + "]\n", "off = 1\n",
                            "Creating resource group mainQuiet\n", "Quiet = 1\n", "on = 1\n",
                            "Creating resource group mainThird\n", "Third = 1\n",
                            "second 7 [Creating resource group mainThird]\n",
                            "Creating resource group mainFinal\n", "Final = 1\n", "QV7Root cleanup : Done\n"}))
      << log;
  EXPECT_EQ(occurrences(log, "heard quiet"), 0) << log;
  EXPECT_EQ(occurrences(log, "first 0 ["), 1) << log;
}

TEST_F(Qv7TerrainLogProcess, Terrain)
{
  ASSERT_EQ(TSrunCommand("convert -size 513x513 gradient: -depth 8 '" + fx_.appDir() + "/height.png' 2>&1"), "");
  KivoRun run = qv7RunMaster(fx_, x_, bus_, kQv7EngineIni, kTerrainMaster);
  expectCleanExit(run);
  // The renderer's own line names the sizes it was given.
  EXPECT_TRUE(inOrder(run.log, {"made a terrain\n", "Terrain created; size=513 minBatch=33 maxBatch=65 ",
                                "define = 1\n", "delete = 1\n", "again = 1\n", "dead = nil\n",
                                "QV7Root cleanup : Done\n"}))
      << run.log;
}
