// The install tree runs as it stands: the build installed into a fresh
// prefix, nothing else copied, DIR/bin/kivo started from another working
// directory. Its modules come from DIR/lib/kivo/plugins and the engine's
// resource archives from DIR/lib/kivo/ogre_redist.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plugins/libos2d24/tests/os2d_servers.h"
#include "tests/support/log_capture.h"
#include "tests/support/log_order.h"
#include "tests/support/process_fixture.h"
#include "tests/support/spawn.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kIni = "cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\n";

std::string found(const std::string& root, const std::string& name)
{
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.path().filename() == name) return e.path().string();
  return "";
}

std::string identify(const std::string& path, const std::string& format)
{
  return TSrunCommand("identify -format '" + format + "' '" + path + "' 2>&1");
}

}  // namespace

TEST(InstallTreeProcess, TheTreeHoldsTheRuntimeAndLinksItsExecutable)
{
  InstalledKivo tree;
  KivoFixture fx(&tree);
  EXPECT_EQ(fs::read_symlink(tree.prefix + "/bin/kivo"), fs::path("../lib/kivo/kivo"));
  for (const char* file : {"kivo", "xkm.ini", "locked/master.pkg", "plugins/libkivo_libos2d24.so",
                           "plugins/libkivo_qv7engine.so", "plugins/libkivo_cvio.so", "ogre_redist/qv7core.zip"})
    EXPECT_TRUE(fs::is_regular_file(tree.prefix + "/lib/kivo/" + file)) << file;
}

TEST(InstallTreeProcess, TheTwoDimensionalPluginDrawsABitmap)
{
  InstalledKivo tree;
  KivoFixture fx(&tree);
  fx.writeIni(kIni + "plugin libos2d24\n");
  fx.writeAppFile("locked/master.pkg",
                  "fun main(port) = let _CRbitmap _channel 4 3 -> b in (\n"
                  "    _FILLbitmap b 0xffffff;\n"
                  "    _fooS if (_SAVEbitmap b _getmodifypack \"drawn.bmp\") == nil then \"not saved\" else \"saved\";\n"
                  "    _closemachine);;\n");
  const KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_TRUE(inOrder(run.log, {" > Loading Lib2DOS Support\n", "saved\n", "Kivo VM closed\n"})) << run.log;
  const std::string saved = fx.homeDir() + "/Documents/drawn.bmp";
  EXPECT_EQ(identify(saved, "%m %wx%h %k %[pixel:p{0,0}]"), "BMP3 4x3 1 srgb(255,255,255)");
}

TEST(InstallTreeProcess, TheEngineRendersAFrameFromTheInstalledArchives)
{
  XvfbServer x;
  PrivateBus bus;
  ASSERT_TRUE(x.start()) << "Xvfb";
  ASSERT_TRUE(bus.start()) << "dbus-daemon";
  InstalledKivo tree;
  KivoFixture fx(&tree);
  fx.writeIni(kIni + "plugin libos2d24\nplugin qv7engine\nQV7Renderer OpenGL\n");
  fx.setEnvironment("DISPLAY", x.display);
  fx.setEnvironment("SDL_VIDEODRIVER", "x11");
  fx.setEnvironment("DBUS_SESSION_BUS_ADDRESS", bus.address);
  // Mesa's software driver keeps each GLX window's drawable until the
  // process ends; a sanitizer build would report it as kivo's leak.
  fx.writeAppFile("engine.supp", "leak:swrast_dri.so\nleak:XQueryTree\n");
  fx.setEnvironment("LSAN_OPTIONS", "suppressions=" + fx.appDir() + "/engine.supp");
  fx.writeAppFile("locked/master.pkg",
                  "fun onPost(b, u) =\n"
                  "  _fooS if (QV7BufferWriteContent b _getmodifypack \"frame.png\") == nil then \"not written\"\n"
                  "    else \"written\";\n"
                  "  _closemachine; 0;;\n"
                  "fun main(port) =\n"
                  "  let _CRwindow _channel nil 0 0 320 240 nil \"engine\" -> w in\n"
                  "  let QV7BufferCreate _channel w 0 0 320 240 -> b in QV7CbBufferPostRender b @onPost 0;\n"
                  "  0;;\n");
  const KivoRun run = fx.run(300s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_TRUE(inOrder(run.log, {" > Plugin QV7Engine successfully loaded\n", ">> Add Ogre ressource locations\n",
                                " > Window is created\n", "written\n", "QV7Root cleanup : Done\n"}))
      << run.log;
  EXPECT_EQ(run.log.find("Unable to open zip file"), std::string::npos) << run.log;
  EXPECT_EQ(identify(found(fx.homeDir(), "frame.png"), "%w %h %m"), "320 240 PNG");
}
