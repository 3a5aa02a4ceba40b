// Pointer, keyboard state, OS code and remote control in process, on SDL's
// dummy video driver: what answers nil, what stays silent, and the records
// the remote-control natives post to the window's reflexes.
#include "plugins/libos2d24/tests/os2d_fixture.h"

namespace {

// Calls the pointer natives from small scripts and checks their answers, the log and the plug-in's
// state in D2. Tests that need a window call open first, then reach the same window from later
// scripts through with. The remote-control natives only queue a record and answer 0; pump lets the
// reflexes run, and transcript shows what they logged. D2.lastMousePos links the calls, since a
// move sets the position that later clicks report.
const std::string kShow3 =
    "fun show3(w, u, a, b, c) = _fooS strcat u strcat \" \" strcat itoa a strcat \" \" strcat itoa b strcat \" \" "
    "itoa c;;\n";

class Os2dPointer : public Os2dTest {
 protected:
  // Position and size are left nil; the body runs in the script that creates the window, with win
  // bound to it, and its last value is the answer.
  std::string open(const std::string& body, const std::string& flags = "nil")
  {
    return run(kShow3 + "fun main() = let _CRwindow _channel nil nil nil nil nil " + flags + " \"T\" -> win in (" +
               body + ");;");
  }
  // Needs a window from an earlier open, since win is whatever _win answers.
  std::string with(const std::string& body) { return run(kShow3 + "fun main() = let _win -> win in (" + body + ");;"); }
  // Each reflex gets its own name as the text show3 logs, so one transcript shows both which
  // reflex ran and in what order. The closing 0 is what open answers.
  const std::string kReflexes = "_CBwinClick win @show3 \"click\"; _CBwinUnclick win @show3 \"unclick\"; "
                                "_CBcursorMove win @show3 \"move\"; _CBwinDClick win @show3 \"dclick\"; 0";
};

TEST_F(Os2dPointer, SilentStubsDropTheirArgumentsAndLogNothing)
{
  ASSERT_EQ(open("0"), "0");
  clearOutput();
  const std::vector<std::pair<std::string, std::string>> stubs = {
      {"_CRcursor", "_channel nil 1 2 3 4"}, {"_GETcursorSize", ""},      {"_SETwinCursor", "win nil"},
      {"_DScursor", "nil"},                  {"_SETbuttonCursor", "nil nil"}, {"_GETcursorWin", "win"},
      {"_GETcursorButton", "nil"},           {"_joystick", "1"},          {"_joystickExt", "2"},
      {"_RMTCTRL_KeybdKeyDown", "65"},
  };
  for (const auto& [name, args] : stubs) {
    // The list around the call shows the stack is as deep as before.
    EXPECT_EQ(with("[7 (" + name + " " + args + ") 8]"), "[7 nil 8]") << name;
    EXPECT_TRUE(lines().empty()) << name << ": " << log();
  }
  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  auto argc = [&](const std::string& name) {
    for (const RegisteredRow& r : rows)
      if (r.name == name) return r.argc;
    // Differs from each count expected below, so a name that is not registered fails the check.
    return -100;
  };
  // Matches the call above: _channel, nil and the numbers 1 to 4.
  EXPECT_EQ(argc("_CRcursor"), 6);
  EXPECT_EQ(argc("_GETcursorSize"), 0);
  EXPECT_EQ(argc("_RMTCTRL_KeybdKeyDown"), 1);
}

TEST_F(Os2dPointer, TheOsCodeIsUnknownWhateverTheConstantsName)
{
  EXPECT_EQ(run("fun main() = [(_GETosVersion) OS_UNKNOWN OS_WIN95 OS_WIN98 OS_WINMe OS_WINNT4 OS_WIN2000 OS_WINXp "
                "OS_WINUNKNOWN OS_MAC OS_UNIX];;"),
            "[0 0 1025 1026 1027 1028 1029 1030 1031 520 265]");
  EXPECT_EQ(D2.osCode, 0);
}

TEST_F(Os2dPointer, KeyboardStateIsTheModifiersOfTheLastHandledEvent)
{
  ASSERT_EQ(open("0"), "0");
  // Shift counts 1, ctrl 2 and alt 4, whether left or right: right shift with left alt gives 1 + 4
  // = 5.
  const struct {
    SDL_Keymod mod;
    int state;
  } cases[] = {{KMOD_NONE, 0}, {KMOD_LSHIFT, 1}, {KMOD_RCTRL, 2}, {KMOD_LALT, 4},
               {SDL_Keymod(KMOD_RSHIFT | KMOD_LALT), 5}, {SDL_Keymod(KMOD_SHIFT | KMOD_CTRL | KMOD_ALT), 7}};
  for (const auto& c : cases) {
    SDL_SetModState(c.mod);
    // The event carries no key itself; it is there so that the plug-in handles an event after the
    // modifiers change.
    SDL_Event e{};
    e.type = SDL_USEREVENT;
    deliver(e);
    EXPECT_EQ(run("fun main() = _keybdstate;;"), std::to_string(c.state)) << c.mod;
  }
  // SDL keeps the modifiers for the whole process, so they would otherwise stay held for later
  // tests.
  SDL_SetModState(KMOD_NONE);
}

TEST_F(Os2dPointer, NilAndGoneWindows)
{
  const int shown = SDL_ShowCursor(SDL_QUERY);
  EXPECT_EQ(run("fun main() = [(_SETcursorPos nil 1 2) (_GETcursorPos nil) (_SHOWcursor nil 0)];;"), "[nil nil nil]");
  EXPECT_EQ(logged(), std::vector<std::string>{"_GetShowCursor : window is NIL\n"});
  EXPECT_EQ(lines()[0].mask, 2);
  // With a nil window the position 1 2 is not recorded. With a window that is gone, further down,
  // 5 6 is.
  EXPECT_EQ(D2.lastMousePos[0], -1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), shown);
  ASSERT_EQ(open("0"), "0");
  // Fetched while the window still exists, because the expected message contains its handle.
  // MMpull takes the value off the stack again.
  const int32_t old = currentWindow(&m) == 0 ? MMpull(&m) : NIL;
  clearOutput();
  // The window stays reachable through the script's own value once gone.
  EXPECT_EQ(with("_DSwindow win; [(_SETcursorPos win 5 6) (_GETcursorPos win)]"), "[nil nil]");
  EXPECT_EQ(D2.lastMousePos[0], 5);
  EXPECT_EQ(D2.lastMousePos[1], 6);
  const std::string gone = "getWindowHandle : window doesn't exist: " + std::to_string(OTOP(old)) + "\n";
  // Both calls log two lines, first the failed handle lookup and then their own message.
  EXPECT_EQ(logged(2), (std::vector<std::string>{gone, "\nGRSetCursorPos window is null", gone,
                                                 "\nGRGetCursorPos window is null"}));
}

// The pointer's own motion may move lastMousePos; the screen warp does not.
TEST_F(Os2dPointer, TheScreenWarpAnswersNilAndKeepsTheLastPosition)
{
  // Values unlike the warp's 200 150, so that a change would show.
  D2.lastMousePos[0] = 5;
  D2.lastMousePos[1] = 6;
  EXPECT_EQ(run("fun main() = [(_SETscreenPos 200 150) (_SETscreenPos nil nil) 0];;"), "[nil nil 0]");
  EXPECT_EQ(D2.lastMousePos[0], 5);
  EXPECT_EQ(D2.lastMousePos[1], 6);
  EXPECT_TRUE(lines().empty()) << log();
}

TEST_F(Os2dPointer, ShowingAndHidingThePointer)
{
  ASSERT_EQ(open("0"), "0");
  clearOutput();
  // Hiding comes before each showing case, so 1, nil and -3 must each turn the pointer back on.
  const struct {
    std::string flag;
    int shown;
  } cases[] = {{"0", SDL_DISABLE}, {"1", SDL_ENABLE}, {"0", SDL_DISABLE}, {"nil", SDL_ENABLE},
               {"0", SDL_DISABLE}, {"(-3)", SDL_ENABLE}};
  for (const auto& c : cases) {
    EXPECT_EQ(with("(_SHOWcursor win " + c.flag + ") == win"), "1") << c.flag;
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), c.shown) << c.flag;
  }
  EXPECT_TRUE(lines().empty()) << log();
}

TEST_F(Os2dPointer, RemoteControlReachesTheReflexesInOrder)
{
  ASSERT_EQ(open(kReflexes), "0");
  EXPECT_EQ(with("_RMTCTRL_MouseClick 1"), "0");
  pump();
  EXPECT_EQ(transcript(), "click -1 -1 1\n");
  clearOutput();
  EXPECT_EQ(with("[(_RMTCTRL_MouseMove 30 40 RMTCTRL_ABSOLUTEMOVE) (_RMTCTRL_MouseClick MB_RBUTTON) "
                 "(_RMTCTRL_MouseUnClick 1) (_RMTCTRL_MouseDClick 1)]"),
            "[0 0 0 0]");
  // The move sets the position when called, before any reflex runs; that is why the clicks queued
  // after it carry 30 40.
  EXPECT_EQ(D2.lastMousePos[0], 30);
  EXPECT_EQ(D2.lastMousePos[1], 40);
  EXPECT_EQ(transcript(), "") << "the reflexes run in a later frame";
  pump();
  EXPECT_EQ(transcript(), "move 30 40 0\nclick 30 40 2\nunclick 30 40 1\ndclick 30 40 1\n");
  clearOutput();
  // Relative moves add to the last position; nil moves to (0, 0) as absolute.
  EXPECT_EQ(with("[(_RMTCTRL_MouseMove (-5) 2 RMTCTRL_RELATIVEMOVE) (_RMTCTRL_MouseMove nil nil nil)]"), "[0 0]");
  pump();
  // 30 - 5 = 25 and 40 + 2 = 42.
  EXPECT_EQ(transcript(), "move 25 42 0\nmove 0 0 0\n");
}

TEST_F(Os2dPointer, ARelativeMoveBeforeAnyPositionStartsAtTheOrigin)
{
  ASSERT_EQ(open(kReflexes), "0");
  EXPECT_EQ(with("_RMTCTRL_MouseMove 3 4 RMTCTRL_RELATIVEMOVE"), "0");
  pump();
  // The unset position is -1 -1 but counts as 0 0 here; adding to it directly would give 2 3.
  EXPECT_EQ(transcript(), "move 3 4 0\n");
}

TEST_F(Os2dPointer, Flag512KeepsOnlyTheRemoteDoubleClick)
{
  ASSERT_EQ(open(kReflexes, "512"), "0");
  EXPECT_EQ(with("[(_RMTCTRL_MouseMove 30 40 1) (_RMTCTRL_MouseClick 1) (_RMTCTRL_MouseUnClick 1) "
                 "(_RMTCTRL_MouseDClick 1)]"),
            "[0 0 0 0]");
  pump();
  // The move's reflex stays silent, yet the double click carries 30 40, so the move still set the
  // last position.
  EXPECT_EQ(transcript(), "dclick 30 40 1\n");
}

TEST_F(Os2dPointer, WithNoWindowTheRecordsAreFreedUnread)
{
  EXPECT_EQ(run("fun main() = [(_RMTCTRL_MouseMove 1 2 1) (_RMTCTRL_MouseClick 1) (_RMTCTRL_MouseUnClick 2) "
                "(_RMTCTRL_MouseDClick 16)];;"),
            "[0 0 0 0]");
  // Records are queued even without a window, one for each call, and stay until the pump.
  EXPECT_EQ(D2.pending.size(), 4u);
  pump();
  EXPECT_TRUE(D2.pending.empty());
  EXPECT_EQ(transcript(), "");
  // And those still queued at unload go with the plug-in (TearDown).
  EXPECT_EQ(run("fun main() = _RMTCTRL_MouseClick 1;;"), "0");
}

}  // namespace
