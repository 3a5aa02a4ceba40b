// Material scripts in a real kivo on Xvfb. The machine has two partitions
// the test makes: a user disk of its own first, the application's
// directory second. A master loads a script of the first partition (two
// materials, each one technique of the default scheme with one
// fixed-function pass) and shows the first on a plane facing the camera
// with no light, so that its self-illumination is what the buffer shows.
// It changes a diffuse colour, exports, fails an export, and rewrites a
// script of the second partition; a second run loads the written file
// again. The test reads the files and compares the pictures with
// ImageMagick.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_capture.h"
#include "tests/support/log_order.h"
#include "tests/support/spawn.h"

namespace fs = std::filesystem;

namespace {

std::string ini(const std::string& disk)
{
  return "cache ./\ndisku " + disk + "/ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 16\nplugin libos2d24\n"
         "plugin qv7engine\nQV7Renderer OpenGL\n3DFSAA 0\nQuadBuffer no\nFocalLength 1\nEyeSeparation 0.06\n";
}

void writeAt(const std::string& path, const std::string& text)
{
  fs::create_directories(fs::path(path).parent_path());
  writeFile(path, text);
}

const Qv7Rgb kBlue = {0, 0, 255};

// "name = x" lines carry integers, texts or "nil".
const char* const kHelpers =
    "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof cam = QV7_OBJECT;; typeof plane = QV7_OBJECT;;\n"
    "typeof v = QV7_VIEWPORT;; typeof ma = QV7_MATERIAL;; typeof mb = QV7_MATERIAL;; typeof made = QV7_MATERIAL;;\n"
    "typeof other = QV7_MATERIAL;;\n"
    "var frames = 0;;\n"
    QV7_MASTER_HELPERS
    "fun show(x) =\n"
    "  let _CRwindow _channel nil 0 0 64 64 nil \"scripts\" -> w in (\n"
    "    set b = QV7BufferCreate _channel w 0 0 64 64;\n"
    "    QV7BufferEnableAdvancedRayCast b 0;\n"
    "    set s = QV7SceneCreate _channel \"s\";\n"
    "    set plane = QV7PlaneCreate s nil \"plane\" [20.0 20.0] nil nil;\n"
    "    QV7ObjectSetOrientation plane [0.70710677 0.0 0.0 0.70710677];\n"
    "    i \"loaded\" QV7SceneLoadResourceMaterial s nil _PtoS _checkpack \"mats/pair.material\";\n"
    "    set ma = QV7SceneGetMaterial s nil \"Pair/A\";\n"
    "    set mb = QV7SceneGetMaterial s nil \"Pair/B\";\n"
    "    yes ma != nil && mb != nil \"found\";\n"
    "    i \"shown\" QV7EntitySetMaterial plane ma nil;\n"
    "    set cam = QV7CameraCreate s \"cam\";\n"
    "    QV7ObjectSetPosition cam [0.0 0.0 5.0];\n"
    "    QV7CameraLookAt cam [0.0 0.0 0.0];\n"
    "    set v = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
    "    QV7ViewportSetBackgroundColor v 0);\n"
    "  0;;\n";

std::string firstMaster()
{
  return std::string(kHelpers) +
         "fun onPost(buf, u) =\n"
         "  set frames = frames + 1;\n"
         "  if frames == 2 then (\n"
         "    i \"diffuse set\" QV7MaterialSetDiffuse ma (" +
         std::to_string(qv7EngineColour(kBlue)) +
         ");\n"
         "    i \"diffuse\" QV7MaterialGetDiffuseByTechAndPass ma 0 0; 0)\n"
         "  else if frames == 4 then (\n"
         "    shot \"before\";\n"
         "    i \"exported\" QV7MaterialExport ma nil; 0)\n"
         "  else if frames == 6 then (\n"
         "    shot \"after\";\n"
         "    i \"unwritable\" QV7MaterialExport ma _WtoP _getmodifypack \"adir\";\n"
         "    t \"still\" _PtoS QV7MaterialGetScriptPath ma; 0)\n"
         "  else if frames == 8 then (\n"
         "    shot \"failed\";\n"
         "    i \"second loaded\" QV7SceneLoadResourceMaterial s nil _PtoS _checkpack \"lib/second.material\";\n"
         "    set other = QV7SceneGetMaterial s nil \"Second/C\";\n"
         "    t \"second path\" _PtoS QV7MaterialGetScriptPath other;\n"
         "    i \"rewritten\" QV7MaterialRewriteScript QV7MaterialGetScriptPath other;\n"
         "    i \"no material's\" QV7MaterialRewriteScript _checkpack \"locked/master.pkg\";\n"
         "    i \"nil rewritten\" QV7MaterialRewriteScript nil;\n"
         "    _closemachine; 0)\n"
         "  else 0;;\n"
         "fun main(port) =\n"
         "  show 0;\n"
         "  t \"path\" _PtoS QV7MaterialGetScriptPath ma;\n"
         "  set made = QV7MaterialCreate s \"made\" nil;\n"
         "  yes (QV7MaterialGetScriptPath made) == nil \"no path for a made material\";\n"
         "  i \"count\" QV7MaterialCountInScript QV7MaterialGetScriptPath ma;\n"
         "  i \"count of another file\" QV7MaterialCountInScript _checkpack \"locked/master.pkg\";\n"
         "  i \"count of nil\" QV7MaterialCountInScript nil;\n"
         "  QV7CbBufferPostRender b @onPost 0;\n"
         "  0;;\n";
}

std::string secondMaster()
{
  return std::string(kHelpers) +
         "fun onPost(buf, u) =\n"
         "  set frames = frames + 1;\n"
         "  if frames == 4 then (\n"
         "    shot \"again\";\n"
         "    i \"diffuse again\" QV7MaterialGetDiffuseByTechAndPass ma 0 0;\n"
         "    _closemachine; 0)\n"
         "  else 0;;\n"
         "fun main(port) =\n"
         "  show 0;\n"
         "  QV7CbBufferPostRender b @onPost 0;\n"
         "  0;;\n";
}

std::string material(const std::string& name, const char* diffuse, const char* emissive)
{
  return "material " + name + "\n{\n  technique\n  {\n    pass\n    {\n      diffuse " + diffuse +
         "\n      emissive " + emissive + "\n    }\n  }\n}\n";
}

// The text after "label = " up to the end of its line; "" when absent.
std::string valueOf(const std::string& log, const std::string& label)
{
  const size_t at = log.find("\n" + label + " = ");
  if (at == std::string::npos) return "";
  const size_t from = at + label.size() + 4;
  return log.substr(from, log.find('\n', from) - from);
}

// Pixels differing between two pictures, by ImageMagick; -1 when it reads
// nothing.
int differing(const std::string& a, const std::string& b)
{
  const std::string out = qv7Tool("compare -metric AE '" + a + "' '" + b + "' null:");
  return out.empty() || !std::isdigit(static_cast<unsigned char>(out[0])) ? -1 : std::atoi(out.c_str());
}

TEST(Qv7MaterialScriptsProcess, ScriptsAreExportedRewrittenAndReadBackByTheRenderer)
{
  Qv7Process p;
  KivoFixture& fx = p.fx;
  const std::string disk = fx.root() + "/disk1";
  const std::string script = disk + "/mats/pair.material";
  writeAt(script, material("Pair/A", "1 0 0 1", "0 1 0 1") + material("Pair/B", "0.5 0.5 0.5 1", "0 1 0 1"));
  writeAt(fx.appDir() + "/lib/second.material", material("Second/C", "1 1 1 1", "0 0 1 1"));
  fs::create_directories(disk + "/adir");

  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(firstMaster(), ini(disk)));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  const std::string second = fx.appDir() + "/lib/second.material";
  EXPECT_TRUE(inOrder(log, {"loaded = 1\n", "found\n", "shown = 1\n", "path = " + script + "\n",
                            "no path for a made material\n", "count = 2\n", "count of another file = 0\n",
                            "count of nil = nil\n", "diffuse set = 1\n", "before written\n", "exported = 1\n",
                            "after written\n", "An exception has occurred: ", "Cannot create material file.",
                            "unwritable = nil\n", "still = " + script + "\n", "failed written\n",
                            "second loaded = 1\n", "second path = " + second + "\n", "rewritten = 1\n",
                            "An exception has occurred: ", "no material's = nil\n", "nil rewritten = nil\n",
                            "QV7Root cleanup : Done\n"}))
      << log;
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
  EXPECT_EQ(log.find("not available in this build"), std::string::npos) << log;

  // The file in the renderer's own format: both materials in their order,
  // the new colour, and nothing the engine generated.
  const std::string written = readFile(script);
  ASSERT_NE(written.find("Pair/A"), std::string::npos) << written;
  EXPECT_LT(written.find("Pair/A"), written.find("Pair/B")) << written;
  EXPECT_NE(written.find("diffuse 0 0 1 "), std::string::npos) << written;
  EXPECT_EQ(written.find("diffuse 1 0 0 1"), std::string::npos) << written;
  for (const char* generated : {"QV7", "scheme", "program_ref", "made"})
    EXPECT_EQ(written.find(generated), std::string::npos) << generated << "\n" << written;
  // The second partition's script is rewritten under the first, its
  // directory made; the original stays.
  const std::string rebased = readFile(disk + "/lib/second.material");
  EXPECT_NE(rebased.find("Second/C"), std::string::npos) << rebased;
  EXPECT_EQ(rebased.find("Pair/"), std::string::npos) << rebased;
  EXPECT_EQ(readFile(second), material("Second/C", "1 1 1 1", "0 0 1 1"));
  EXPECT_TRUE(fs::is_directory(disk + "/adir"));

  const std::string before = qv7FoundFile(disk, "before.png");
  const std::string after = qv7FoundFile(disk, "after.png");
  const std::string failed = qv7FoundFile(disk, "failed.png");
  ASSERT_TRUE(!before.empty() && !after.empty() && !failed.empty());
  const Qv7Rgb green = qv7MeanColour(before, 8, 8, 48);
  EXPECT_GT(green[1], 200) << "the plane shows its self-illumination";
  EXPECT_EQ(differing(before, after), 0) << "the export changed the frame";
  EXPECT_EQ(differing(after, failed), 0) << "the failed export changed the frame";

  // A second run reads the written file back and draws it alike.
  const std::string diffuse = valueOf(log, "diffuse");
  ASSERT_NE(diffuse, "");
  fs::remove(before);
  // The run's log is its one log file.
  fs::remove_all(fx.appDir() + "/logs");
  KivoRun again = qv7RunMaster(fx, p.x, p.bus, ini(disk), secondMaster());
  ASSERT_FALSE(again.timedOut) << again.log;
  EXPECT_EQ(again.exitCode, 0) << again.log << again.errors;
  EXPECT_TRUE(inOrder(again.log, {"loaded = 1\n", "found\n", "again written\n", "diffuse again = " + diffuse + "\n",
                                  "QV7Root cleanup : Done\n"}))
      << again.log;
  const std::string shownAgain = qv7FoundFile(disk, "again.png");
  ASSERT_NE(shownAgain, "");
  EXPECT_EQ(differing(after, shownAgain), 0);
}

}  // namespace
