// The engine in a real kivo after the 2-D plug-in: on Xvfb with a session
// bus of its own, and without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "plugins/libos2d24/tests/os2d_servers.h"
#include "plugins/qv7engine/tests/qv7_fixture.h"
#include "tests/support/log_order.h"
#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

namespace {

// The order of the plugin lines matters: the first test expects the 2-D plug-in's load line before
// the engine's. It also compares xkm.ini with this text followed by the engine's lines, so the
// final newline has to stay.
const std::string kIni =
    "cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 16\nplugin libos2d24\nplugin qv7engine\n";

// One run covers the whole life of the engine: loading, a script that uses its names, and the
// teardown, whose order is checked step by step.
TEST(Qv7Process, TheEngineStartsOnXvfbAppendsItsKeysAndEndsCleanly)
{
  // Declared before the fixture, the display and the bus are destroyed after it.
  XvfbServer x;
  PrivateBus bus;
  ASSERT_TRUE(x.start()) << "Xvfb";
  ASSERT_TRUE(bus.start()) << "dbus-daemon";
  KivoFixture fx;
  fx.writeIni(kIni);
  fx.setEnvironment("DISPLAY", x.display);
  fx.setEnvironment("SDL_VIDEODRIVER", "x11");
  fx.setEnvironment("DBUS_SESSION_BUS_ADDRESS", bus.address);
  // The master prints three engine constants and closes the machine. They appear in the log as 2,
  // 14 and 4, in that order, between the load and the teardown, which shows that scripts see the
  // names.
  fx.writeAppFile("locked/master.pkg",
                  "fun main(port) = _fooId QV7_OPENGL_RENDERER; _fooId QV7_SM_OPENXR;\n"
                  "  _fooId QV7_OBJECT_MOUSE_FOREGROUND; _closemachine;;\n");
  KivoRun run = fx.run(300s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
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

// A failed start of the engine must not bring kivo down: the run still ends with exit code 0 and
// no signal. The master names an engine constant on purpose, so that the log reports it as
// unknown.
TEST(Qv7Process, WithoutADisplayTheEngineFailsToStartAndItsNamesDoNotExist)
{
  PrivateBus bus;
  ASSERT_TRUE(bus.start()) << "dbus-daemon";
  KivoFixture fx;
  fx.writeIni(kIni);
  // Set to empty rather than left alone, so that a display of the machine running the test is not
  // picked up.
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
  EXPECT_EQ(run.log.find(" > Plugin QV7Engine successfully loaded\n"), std::string::npos) << run.log;
  // Starts with the line that ended the list above, which ties both lists into one sequence:
  // failure, unknown name, teardown.
  EXPECT_TRUE(inOrder(run.log, {"[ERROR] >  Kivo window initialization fail!\n", "'QV7_OPENGL_RENDERER' unknown\n",
                                " > Destroy QV7Engine Resources\n", " > Deleting Root QV7Engine\n",
                                "Kivo VM closed\n"}))
      << run.log;
  // No root: no cleanup trace.
  EXPECT_EQ(run.log.find("QV7Root cleanup"), std::string::npos) << run.log;
}

}  // namespace
