// The engine's keys in xkmuser.ini and xkm.ini, read again by a running
// root: what each file gives the root and what it holds afterwards.
#include "plugins/qv7engine/core/tests/qv7_fixture.h"

namespace {

struct ConfigCase {
  const char* what;
  std::optional<std::string> user;  // xkmuser.ini, none when absent
  std::optional<std::string> exec;  // xkm.ini
  std::optional<std::string> userAfter, execAfter;
  std::string multisampling = "0";
  float focal = 1, eye = 0.06f;
  bool vsync = false;
};

const std::string kComplete = "3DFSAA 0\nQuadBuffer no\nFocalLength 1\nEyeSeparation 0.06\n";

TEST_F(Qv7RootTest, TheEngineKeysAreReadAndMissingOnesWrittenBack)
{
  writeFile(userIni(), "");
  QV7::SRoot& r = root();
  EXPECT_EQ(readFile(userIni()), kEngineLines) << "an empty xkmuser.ini";

  const std::string vulkan = "QV7Renderer Vulkan\n" + kComplete;
  const ConfigCase cases[] = {
      {"empty user file", "", std::nullopt, kEngineLines, std::nullopt},
      {"complete, naming Vulkan", vulkan, std::nullopt, vulkan, std::nullopt},
      {"commented renderer", "#QV7Renderer Vulkan\n" + kComplete + "other 1\n", std::nullopt,
       "QuadBuffer no\nother 1\n" + std::string("QV7Renderer OpenGL\n3DFSAA 0\nFocalLength 1\nEyeSeparation 0.06\n"),
       std::nullopt},
      {"VSYNC with two blanks", "QV7Renderer OpenGL\nVSYNC  1\n" + kComplete, std::nullopt,
       "QV7Renderer OpenGL\nVSYNC  1\n" + kComplete, std::nullopt},
      {"VSYNC Yes", "QV7Renderer OpenGL\nVSYNC Yes\n" + kComplete, std::nullopt,
       "QV7Renderer OpenGL\nVSYNC Yes\n" + kComplete, std::nullopt, "0", 1, 0.06f, true},
      {"3DFSAA with its quality", "QV7Renderer OpenGL\n3DFSAA 4 [Quality]\nQuadBuffer no\nFocalLength 1\n"
                                  "EyeSeparation 0.06\n",
       std::nullopt,
       "QV7Renderer OpenGL\n3DFSAA 4 [Quality]\nQuadBuffer no\nFocalLength 1\nEyeSeparation 0.06\n", std::nullopt,
       "4 [Quality]", 1, 0.06f, true},
      {"a QuadBuffer line kept", "QuadBuffer yes\nQV7Renderer OpenGL\n3DFSAA 0\nEyeSeparation 0.06\n", std::nullopt,
       "QuadBuffer yes\nQV7Renderer OpenGL\n3DFSAA 0\nFocalLength 1\nEyeSeparation 0.06\n", std::nullopt, "0", 1,
       0.06f, true},
      {"only xkm.ini", std::nullopt, "cache ./\nplugin qv7engine\n", std::nullopt,
       "cache ./\nplugin qv7engine\n" + std::string(kEngineLines), "0", 1, 0.06f, true},
      {"neither file", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "0", 1, 0.06f, true},
      {"FocalLength abc", "QV7Renderer OpenGL\n3DFSAA 0\nQuadBuffer no\nFocalLength abc\nEyeSeparation 0.5\n",
       std::nullopt, "QV7Renderer OpenGL\n3DFSAA 0\nQuadBuffer no\nFocalLength abc\nEyeSeparation 0.5\n",
       std::nullopt, "0", 0, 0.5f, true},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(userIni());
    fs::remove(execIni());
    if (c.user) writeFile(userIni(), *c.user);
    if (c.exec) writeFile(execIni(), *c.exec);
    r.ParseConfigFile();  // the render system stays: choosing it again would throw
    EXPECT_EQ(r.GetRenderSystem(), QV7::SRoot::QV7_OPENGL);
    EXPECT_EQ(fs::exists(userIni()), c.userAfter.has_value());
    if (c.userAfter) { EXPECT_EQ(readFile(userIni()), *c.userAfter); }
    EXPECT_EQ(fs::exists(execIni()), c.execAfter.has_value());
    if (c.execAfter) { EXPECT_EQ(readFile(execIni()), *c.execAfter); }
    EXPECT_EQ(r.GetMultisamplingText(), c.multisampling);
    EXPECT_FLOAT_EQ(r.GetQuadBufferFocalLength(), c.focal);
    EXPECT_FLOAT_EQ(r.GetQuadBufferEyesSeparation(), c.eye);
    EXPECT_EQ(r.GetVSyncEnable(), c.vsync);
    // Nothing is left beside the files.
    for (const auto& e : fs::directory_iterator(qv7Dirs().user))
      EXPECT_EQ(e.path().filename(), "xkmuser.ini");
  }
}

// A rewrite that cannot write leaves the file as it was: it holds the
// kernel's keys too. (A directory in the temporary file's place makes the
// write fail, for root as for anyone.)
TEST_F(Qv7RootTest, ARewriteThatCannotWriteLeavesTheFileWhole)
{
  QV7::SRoot& r = root();
  const std::string kernelKeys = "language en\nPROXY none\n";
  writeFile(userIni(), kernelKeys);
  fs::create_directory(userIni() + ".qv7tmp");
  r.ParseConfigFile();
  EXPECT_EQ(readFile(userIni()), kernelKeys);
  fs::remove(userIni() + ".qv7tmp");
  r.ParseConfigFile();
  EXPECT_EQ(readFile(userIni()), kernelKeys + kEngineLines);
}

}  // namespace
