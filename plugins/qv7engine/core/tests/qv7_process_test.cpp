// The engine in a real kivo after the 2-D plug-in: on Xvfb with a session
// bus of its own, and without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "plugins/libos2d24/tests/os2d_servers.h"
#include "plugins/qv7engine/core/tests/qv7_fixture.h"
#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"
#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

namespace {

// Starts a real kivo process on a master script and judges it from outside, by its exit code, the
// order of its log lines and the files it leaves behind. Two tests compare a start on an Xvfb
// screen with a start without a display, and write the ini, environment and script themselves. The
// other two go through runBufferMaster, which runs kBufferMaster with a chosen 3DFSAA value. The
// servers have to be started before the environment is filled, because the display and the bus
// address are read from them.
const std::string kIni =
    "cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 16\nplugin libos2d24\nplugin qv7engine\n";

// The script prints three engine constants and closes the machine, so one run covers loading, name
// lookup from a script and teardown.
TEST(Qv7Process, TheEngineStartsOnXvfbAppendsItsKeysAndEndsCleanly)
{
  // Locals are destroyed in reverse order, so the fixture goes before the bus and the screen that
  // its process was pointed at.
  XvfbServer x;
  PrivateBus bus;
  ASSERT_TRUE(x.start()) << "Xvfb";
  ASSERT_TRUE(bus.start()) << "dbus-daemon";
  KivoFixture fx;
  fx.writeIni(kIni);
  fx.setEnvironment("DISPLAY", x.display);
  fx.setEnvironment("SDL_VIDEODRIVER", "x11");
  fx.setEnvironment("DBUS_SESSION_BUS_ADDRESS", bus.address);
  fx.writeAppFile("locked/master.pkg",
                  "fun main(port) = _fooId QV7_OPENGL_RENDERER; _fooId QV7_SM_OPENXR;\n"
                  "  _fooId QV7_OBJECT_MOUSE_FOREGROUND; _closemachine;;\n");
  KivoRun run = fx.run(300s);
  // This one is an ASSERT because an exit code says nothing about a run that was cut off after 300
  // seconds.
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  // The numbers 2, 14 and 4 are what the script's three _fooId calls print. Their place after the
  // load message and before the first teardown line shows that the constants were registered by
  // the time main ran.
  EXPECT_TRUE(inOrder(run.log, {" > Loading Lib2DOS Support\n", " > Start loading Plugin QV7Engine dll\n",
                                " > Creating QV7Engine Root\n", " > Choosed Renderer\n",
                                " > OpenGL renderer selected\n", " > Plugin QV7Engine successfully loaded\n", "2\n",
                                "14\n", "4\n", " > Destroy QV7Engine Resources\n", " > Deleting Root QV7Engine\n",
                                "QV7Root cleanup : keyboardHook\n", "QV7Root cleanup : pluginManager\n",
                                "QV7Root cleanup : widgetManager\n", "QV7Root cleanup : bitmapWidgetFactory\n",
                                "QV7Root cleanup : LogListener\n", "QV7Root cleanup : dummyWindow\n",
                                "QV7Root cleanup : resourceLoader\n", "QV7Root cleanup : ogreRoot\n",
                                "QV7Root cleanup : UnloadOgrePlugins\n", "QV7Root cleanup : Done\n"}))
      << run.log;
  // No xkmuser.ini: the engine's lines join xkm.ini, every other line kept.
  EXPECT_EQ(readFile(fx.appDir() + "/xkm.ini"), kIni + kEngineLines);
}

// A failed engine start must not take the process down: the script still runs, meets an unknown
// name, and the program still ends with code 0 and no signal.
TEST(Qv7Process, WithoutADisplayTheEngineFailsToStartAndItsNamesDoNotExist)
{
  PrivateBus bus;
  ASSERT_TRUE(bus.start()) << "dbus-daemon";
  KivoFixture fx;
  fx.writeIni(kIni);
  // An empty DISPLAY leaves no X server to connect to, while SDL's dummy driver needs no screen.
  fx.setEnvironment("DISPLAY", "");
  fx.setEnvironment("SDL_VIDEODRIVER", "dummy");
  fx.setEnvironment("DBUS_SESSION_BUS_ADDRESS", bus.address);
  fx.writeAppFile("locked/master.pkg", "fun main(port) = _fooId QV7_OPENGL_RENDERER; _closemachine;;\n");
  KivoRun run = fx.run(300s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_EQ(run.signal, 0) << run.log;
  EXPECT_TRUE(inOrder(run.log, {"Error on OpenGLES2 plugin load: ", "An exception has occurred: ",
                                "[ERROR] >  Kivo window initialization fail!\n"}))
      << run.log;
  // inOrder is used to show that lines are present, so the absence of the success message needs a
  // search of its own.
  EXPECT_EQ(run.log.find(" > Plugin QV7Engine successfully loaded\n"), std::string::npos) << run.log;
  // The initialization failure is listed a second time as an anchor: the unknown constant has to
  // be reported after it, and the teardown lines after that.
  EXPECT_TRUE(inOrder(run.log, {"[ERROR] >  Kivo window initialization fail!\n", "'QV7_OPENGL_RENDERER' unknown\n",
                                " > Destroy QV7Engine Resources\n", " > Deleting Root QV7Engine\n",
                                "Kivo VM closed\n"}))
      << run.log;
  // No root: no cleanup trace.
  EXPECT_EQ(run.log.find("QV7Root cleanup"), std::string::npos) << run.log;
}

}  // namespace

namespace {

// A master that opens a 320 by 240 window and draws into it: what it logs,
// the files it writes (read back by ImageMagick's identify), and the
// multisampling it asked for through 3DFSAA.
const char* const kBufferMaster =
    "struct Counts = [cWin : ObjWin, cPre : I, cPost : I] mkCounts;;\n"
    "fun onPre(b, u) = set u.cPre = u.cPre + 1; 0;;\n"
    "fun onPost(b, u) =\n"
    "  set u.cPost = u.cPost + 1;\n"
    "  let u.cPost -> n in\n"
    "  if n == 3 then (\n"
    "    _fooS strcat \"counts \" strcat (itoa u.cPre) strcat \" \" itoa u.cPost;\n"
    "    _fooS strcat \"fsaa \" itoa QV7BufferGetFSAA b;\n"
    "    _fooS if (QV7BufferWriteContent b _getmodifypack \"first.png\") == nil then \"not written\" else \"written\";\n"
    "    _fooS if (QV7BufferWriteContent b _getmodifypack \"taken.png\") == nil then \"refused\" else \"?\";\n"
    "    let u.cWin -> win in _SIZEwindow win 400 300 nil nil; 0)\n"
    "  else if n == 30 then (\n"
    "    _fooS if (QV7BufferWriteContent b _getmodifypack \"second.png\") == nil then \"not written\" else \"written\";\n"
    "    _fooS \"closing\";\n"
    "    /* from its own callback: the buffer dies now, its window after the frame */\n"
    "    let u.cWin -> win in _DSwindow win;\n"
    "    _fooS if (QV7BufferGetFSAA b) == nil then \"dead\" else \"alive\";\n"
    "    _closemachine; 0)\n"
    "  else 0;;\n"
    "fun main(port) =\n"
    "  let _CRwindow _channel nil 0 0 50 50 nil \"gone\" -> gone in (\n"
    "    _DSwindow gone;\n"
    "    _fooS if (QV7BufferCreate _channel gone 0 0 50 50) == nil then \"gone window\" else \"?\");\n"
    "  let _CRwindow _channel nil 0 0 320 240 nil \"engine\" -> w in\n"
    "  let QV7BufferCreate _channel w 17 5 320 240 -> b in (\n"
    "    _fooS if b == nil then \"no buffer\" else \"buffer\";\n"
    "    _fooId QV7DestroyBuffer QV7BufferCreate _channel w 0 0 320 240;\n"
    "    _fooS if (QV7BufferCreate nil w 0 0 320 240) == nil then \"nil channel\" else \"?\";\n"
    "    _fooS if (QV7BufferCreate _channel nil 0 0 320 240) == nil then \"nil window\" else \"?\";\n"
    "    _fooS if (QV7DestroyBuffer nil) == nil then \"nil buffer\" else \"?\";\n"
    "    let mkCounts [w 0 0] -> counts in (\n"
    "      QV7CbBufferPreRender b @onPre counts;\n"
    "      QV7CbBufferPostRender b @onPost counts)\n"
    "  );\n"
    "  0;;\n";

// Gives width, height and format, as in "320 240 PNG". Errors are merged into the output, so a
// missing file or an empty path fails the comparison with the tool's own message in view.
std::string identify(const std::string& path)
{
  return runTool("identify -format '%w %h %m' '" + path + "' 2>&1");
}
// The caller must have started x and bus already, since their display and address are read on the
// way. The fsaa text is pasted into the ini unchanged.
KivoRun runBufferMaster(KivoFixture& fx, const std::string& fsaa, XvfbServer& x, PrivateBus& bus)
{
  // A directory where the refused file is to go, in the documents directory
  // that writable paths name.
  fs::create_directories(fx.root() + "/home/Documents/taken.png");
  // The keys are appended to kIni instead of using kQv7EngineIni, whose 3DFSAA is fixed at 0.
  return qv7RunMaster(fx, x, bus,
                      kIni + "QV7Renderer OpenGL\n3DFSAA " + fsaa + "\nQuadBuffer no\nFocalLength 1\nEyeSeparation 0.06\n",
                      kBufferMaster);
}

// The script counts its callbacks. On the third post-render call it writes first.png and asks for
// a 400 by 300 window; on the thirtieth it writes second.png and destroys the window. The 27 calls
// between them give the new size time to reach the buffer.
TEST(Qv7Process, ABufferDrawsInItsWindowFollowsItsSizeAndDiesWithIt)
{
  XvfbServer x;
  PrivateBus bus;
  ASSERT_TRUE(x.start("1280x1024x24")) << "Xvfb";
  ASSERT_TRUE(bus.start()) << "dbus-daemon";
  KivoFixture fx;
  KivoRun run = runBufferMaster(fx, "4", x, bus);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_EQ(run.signal, 0) << run.log;
  // KIVO_buffer_2 is the buffer the script creates and destroys at once, so its window goes first.
  // For KIVO_buffer_1 "dead" comes before the window's destruction: the script's handle is nil at
  // once, while the window outlives the running callback. The two "written" lines belong to
  // first.png and second.png, with the refused taken.png between them.
  EXPECT_TRUE(inOrder(run.log, {" > Plugin QV7Engine successfully loaded\n", "QV7BufferCreate : Parent windows is NULL",
                                "gone window\n", " > Initializing QV7Engine Window\n",
                                " > Create Render Window\n", ">> Add Ogre ressource locations\n",
                                "SWindow Creating X11 window\n", " > Window is created\n", "buffer\n",
                                " > Initializing QV7Engine Window\n", "Destroy window name : KIVO_buffer_2\n", "1\n",
                                "nil channel\n", "nil window\n", "nil buffer\n", "counts 3 3\n",
                                "fsaa 4\n", "written\n", "QV7BufferWriteContent failed :", "refused\n", "written\n",
                                "closing\n", "dead\n", "Destroy window name : KIVO_buffer_1\n",
                                " > Deleting Root QV7Engine\n", "QV7Root cleanup : Done\n"}))
      << run.log;
  // The buffer was created at offset 17 5, yet the first picture has the full 320 by 240. The
  // second has the window's later size.
  EXPECT_EQ(identify(qv7FoundFile(fx.root(), "first.png")), "320 240 PNG") << qv7FoundFile(fx.root(), "first.png");
  EXPECT_EQ(identify(qv7FoundFile(fx.root(), "second.png")), "400 300 PNG");
}

// 8 samples are not among the render system's offers: the window has none.
TEST(Qv7Process, AMultisamplingTheRenderSystemDoesNotOfferGivesNone)
{
  XvfbServer x;
  PrivateBus bus;
  ASSERT_TRUE(x.start("1280x1024x24")) << "Xvfb";
  ASSERT_TRUE(bus.start()) << "dbus-daemon";
  KivoFixture fx;
  KivoRun run = runBufferMaster(fx, "8", x, bus);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  // "fsaa 0" is what the buffer reports after the ini asked for 8. "closing" shows that drawing
  // still went on to the thirtieth post-render call.
  EXPECT_TRUE(inOrder(run.log, {"counts 3 3\n", "fsaa 0\n", "closing\n", "Kivo VM closed\n"})) << run.log;
}

}  // namespace
