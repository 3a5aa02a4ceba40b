// The classic vocabulary in a real kivo with no display: a script that
// calls one native of each group, a few constants, a bitmap list and the
// line printer, and a function that hands one value to the window and to a
// container, loads, runs and ends by itself.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "tests/support/log_order.h"
#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

namespace {

// Each test starts a separate kivo process on this ini text and a package written as
// locked/master.pkg, then judges the run by its log and, where it matters, by its exit code and
// the files it left. The first script has to load, run to its last line and close the machine,
// while the second holds a function that the type checker has to refuse. Both point the session
// bus at a socket path under the fixture's root and choose SDL's dummy video driver, so neither a
// desktop bus nor a display takes part.
const char* const kIni = "cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 0\nplugin libos2d24\n";

// Matches don't overlap, because the search resumes behind the last one: "aa" is found twice in
// "aaaa", at 0 and at 2. The part must not be empty, or the position would never move on and the
// loop would not end.
size_t count(const std::string& text, const std::string& part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
  return n;
}

TEST(Os2dClassicProcess, OneNativeOfEachGroupAnswersAndTheRunEndsByItself)
{
  KivoFixture fx;
  fx.writeIni(kIni);
  fx.setEnvironment("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + fx.root() + "/no-bus");
  fx.setEnvironment("SDL_VIDEODRIVER", "dummy");
  // `said` reduces an answer to "nil" or "value", so the expected lines hold no handle numbers.
  // _closemachine stands last, behind the lines that the log check looks for.
  fx.writeAppFile(
      "locked/master.pkg",
      "fun said(x) = if x == nil then \"nil\" else \"value\";;\n"
      "fun both(c, w) = _SIZEwindow w 1 2 3 4; _CRcontainerFromObjWin c w 0 0 1 1 0 0 \"x\";;\n"
      "fun main(port) = let _channel -> c in (\n"
      "  _fooS strcat \"button \" said _CRbutton c nil 0 0 10 10 0 \"b\";\n"
      "  _fooS strcat \"menu \" said _CRmenu c nil;\n"
      "  _fooS strcat \"container \" said _CRcontainer c 0 0 0;\n"
      "  _fooS strcat \"tree \" said _CRcompTree c nil nil nil 0 0 0 0 0 0 nil 0 0 nil nil nil nil nil;\n"
      "  _fooS strcat \"link \" said _CRnodeLink nil nil LINK_MOVE;\n"
      "  _fooS strcat \"multi \" said _CRmulti c nil 0 0 1 1 nil _CDAUDIO;\n"
      "  _fooS strcat \"sound \" said _sndPlayStart c 1 2 3 4;\n"
      "  _fooS strcat \"video \" said _CRcapWindow c nil 0 0 1 1 0 0 0;\n"
      "  _fooS strcat \"icon \" said _CRtaskIcon c \"a\" \"b\";\n"
      "  _fooS strcat \"activex \" said _GETactiveXWindow c 0 \"x\";\n"
      "  _fooS strcat \"help \" said _OPENhelp nil nil;\n"
      "  _fooS strcat \"print \" said _printBitmap nil \"x\" 0 0 0 0;\n"
      "  _fooS strcat \"lines \" itoa _GETlineCount nil;\n"
      "  _fooS strcat \"constants \" strcat itoa CO_3DBORDER strcat \" \" strcat itoa OBJ_RW_FLEX strcat \" \" "
      "strcat itoa MEDIA_MODE_SEEK strcat \" \" itoa TRE_HIDDEN_ROOT;\n"
      "  _fooS strcat \"list \" said _CRbitmapList c 1 1;\n"
      "  _fooS strcat \"printed \" _lineprint \"to the printer\";\n"
      "  _fooS strcat \"both \" said both c nil;\n"
      "  _closemachine);;\n");
  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  // The native runs before _fooS prints its answer, so the GRCreateListBitmap warning has to
  // precede "list nil". The four constants come out in the script's order: CO_3DBORDER,
  // OBJ_RW_FLEX, MEDIA_MODE_SEEK, TRE_HIDDEN_ROOT.
  EXPECT_TRUE(inOrder(run.log, {" > Loading Lib2DOS Support\n", "button nil\n", "menu nil\n", "container nil\n",
                                "tree nil\n", "link nil\n", "multi nil\n", "sound nil\n", "video nil\n",
                                "icon nil\n", "activex nil\n", "help nil\n", "print nil\n", "lines 0\n",
                                "constants 4096 64 528 524288\n",
                                "warning: GRCreateListBitmap is not defined for current platform yet.\n",
                                "list nil\n", "printed to the printer\n", "both nil\n", "Kivo VM closed\n"}))
      << run.log;
  // The warning is the only line these natives write; `both` hands nil to
  // the window natives, which say so.
  EXPECT_EQ(count(run.log, "warning:"), 1u) << run.log;
  EXPECT_EQ(count(run.log, "is not defined for current platform yet."), 1u) << run.log;
  // Two natives receive the nil window in `both`, yet a single line is expected.
  EXPECT_EQ(count(run.log, "getWindowHandle : window is NIL\n"), 1u) << run.log;
  EXPECT_EQ(count(run.log, "Could not open the printer"), 0u) << run.log;
  // The port is a plain file in the application's directory. It is read whole, so even one added
  // byte, such as a form feed, would fail the comparison.
  std::ifstream port(fx.appDir() + "/LPT1:", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(port), {}), "to the printer");
}

TEST(Os2dClassicProcess, ABitmapHandedToAContainerAsItsWindowIsATypeError)
{
  KivoFixture fx;
  fx.writeIni(kIni);
  fx.setEnvironment("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + fx.root() + "/no-bus");
  fx.setEnvironment("SDL_VIDEODRIVER", "dummy");
  fx.writeAppFile("locked/master.pkg",
                  "fun wrong(c) = let _CRbitmap c 2 2 -> b in _CRcontainerFromObjWin c b 0 0 1 1 0 0 \"x\";;\n"
                  "fun main(port) = _closemachine;;\n");
  KivoRun run = fx.run(120s);
  ASSERT_FALSE(run.timedOut) << run.log;
  // `wrong` is never called: the mismatch is found while the package loads. The two lists differ
  // in their second place, ObjWin against ObjBitmap.
  EXPECT_TRUE(inOrder(run.log, {">>> ERROR - Type mismatch (detail):\nFound:    [ObjBitmap ObjWin ObjContainer]\n"
                                "Expected: [ObjBitmap ObjBitmap u0]\n<<<"}))
      << run.log;
}

}  // namespace
