// The window in process, on SDL's dummy video driver (a 1024 by 768
// display): creation, the record, the natives, and the translation and
// delivery of SDL events built by the test.
#include <filesystem>
#include <fstream>

#include "plugins/libos2d24/tests/os2d_fixture.h"

// Last: it brings the window system's headers and their macros.
#include <SDL2/SDL_syswm.h>
#undef None
#undef Bool
#undef Status

namespace {

// Reflexes that print what they get.
const std::string kShow =
    "fun show0(w, u) = _fooS u;;\n"
    "fun show1(w, u, a) = _fooS strcat u strcat \" \" itoa a;;\n"
    "fun show2(w, u, a, b) = _fooS strcat u strcat \" \" strcat itoa a strcat \" \" itoa b;;\n"
    "fun show3(w, u, a, b, c) = _fooS strcat u strcat \" \" strcat itoa a strcat \" \" strcat itoa b strcat \" \" "
    "itoa c;;\n"
    "fun show4(w, u, a, b, c, d) = _fooS strcat u strcat \" \" strcat itoa a strcat \" \" strcat itoa b strcat \" \" "
    "strcat itoa c strcat \" \" itoa d;;\n"
    "fun show5(w, u, a, b, c, d, e) = _fooS strcat u strcat \" \" strcat itoa a strcat \" \" strcat itoa b strcat "
    "\" \" strcat itoa c strcat \" \" strcat itoa d strcat \" \" itoa e;;\n"
    "fun files(l) = if l == nil then \"\" else let l -> [p r] in strcat \" \" strcat _keep _cast p nil files r;;\n"
    "fun drop(w, u, x, y, l) = _fooS strcat u strcat \" \" strcat itoa x strcat \" \" strcat itoa y files l;;\n";

// Each test builds a small script program as text, runs it with run(), then inspects the window
// through D2 and the machine's heap, or feeds it events and reads what the reflexes printed.
// open() creates the window and with() reaches the same window from a later program, so state set
// up by one run is still there for the next.
class Os2dWindow : public Os2dTest {
 protected:
  // Opens the window (flags as given) and runs body after it in main.
  std::string open(const std::string& body, const std::string& flags = "nil")
  {
    // The arguments after the channel and one nil are x, y, width and height, then flags and
    // title. With all four nil the window takes the default placement, so tests that use open()
    // can count on 800 by 600 at 112, 84.
    return run(kShow + "fun main() = let _CRwindow _channel nil nil nil nil nil " + flags + " \"T\" -> win in (" +
               body + ");;");
  }
  // Runs body with win as the current window.
  std::string with(const std::string& body)
  {
    // Each run is a program of its own and shares no variables with the one that opened the
    // window, so win is fetched again through _win. kShow is prepended again for the same reason.
    return run(kShow + "fun main() = let _win -> win in (" + body + ");;");
  }
  // Takes the id from the live window, so a window must be open when this is called; a closed one
  // leaves D2.hLastWindow null and the call would dereference it.
  SDL_Event windowEvent(Uint8 which, int a = 0, int b = 0)
  {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = which;
    e.window.windowID = SDL_GetWindowID(D2.hLastWindow->getSdlWindow());
    e.window.data1 = a;
    e.window.data2 = b;
    return e;
  }
  // Leaves windowID at 0, unlike windowEvent; the tests rely on mouse events reaching the current
  // window without a matching id.
  SDL_Event button(Uint32 type, int b, int x, int y)
  {
    SDL_Event e{};
    e.type = type;
    e.button.button = static_cast<Uint8>(b);
    e.button.x = x;
    e.button.y = y;
    return e;
  }
  // The key symbol is derived from the scancode through SDL's current layout, because a key-down
  // hands both to the script: RETURN arrives as key code 28 and symbol 13.
  SDL_Event key(Uint32 type, int scancode)
  {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    e.key.keysym.sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
    return e;
  }
  SDL_Event text(const char* t)
  {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The copy stops one byte short of the array, and the event starts zeroed, so the text stays
    // terminated even when t fills the space.
    strncpy(e.text.text, t, sizeof e.text.text - 1);
    return e;
  }
  // currentWindow leaves its result on the machine's stack; pulling it returns the value and keeps
  // the stack balanced. A nonzero return is reported as NIL, with nothing pulled.
  int32_t window() { return currentWindow(&m) == 0 ? MMpull(&m) : NIL; }
  ObjWinRecord record(int32_t win)
  {
    // The record is a raw block of 38 words in the machine's heap. It comes back as a snapshot, so
    // a test has to call this again after an event to see the new values.
    const int32_t r = D2recordOf(&m, win);
    EXPECT_GE(r, 0);
    EXPECT_EQ(MMtype(&m, r), MM_RAW);
    EXPECT_EQ(MMsize(&m, r), 38);
    return winRecordRead(MMstart(&m, r));
  }
  void closeWindow()
  {
    // Deletes through the object table by type and handle, the path that also clears
    // D2.hLastWindow. With no window open it does nothing, so it can be called freely between
    // cases.
    if (D2.hLastWindow) ww.OBJdelTH(&m, OBJTYPWINDOW(), handleOf(D2.hLastWindow));
  }
};

// ---- creation ---------------------------------------------------------------------------

TEST_F(Os2dWindow, NilPlaceAndSizeOpen800By600CentredAndTheTitleGetsItsMarker)
{
  // On the 1024 by 768 display the centre gives x = (1024 - 800) / 2 = 112 and y = (768 - 600) / 2
  // = 84. The cases cross the marker flag with a missing title: a nil title counts as empty, so
  // only the marker is left, or nothing at all.
  struct Case {
    const char* flags;
    const char* title;
    const char* line;
    const char* sdlTitle;
  } cases[] = {
      {"nil", "\"T\"", "Create SDL Window (KIVO)T\n", "(KIVO)T"},
      {"WN_NOKIVO", "\"T\"", "Create SDL Window T\n", "T"},
      {"nil", "nil", "Create SDL Window (KIVO)\n", "(KIVO)"},
      {"WN_NOKIVO", "nil", "Create SDL Window \n", ""},
  };
  for (const Case& c : cases) {
    clearOutput();
    EXPECT_EQ(run(std::string("fun main() = _GETwindowPositionSize _CRwindow _channel nil nil nil nil nil ") +
                  c.flags + " " + c.title + ";;"),
              "[112 84 800 600]")
        << log();
    EXPECT_TRUE(hasLine(c.line, 2)) << c.line;
    ASSERT_NE(D2.hLastWindow, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(D2.hLastWindow->getSdlWindow()), c.sdlTitle);
    // The extra holds SDL's numeric window id cast to a pointer, not the address of a window, so
    // it is compared as an integer.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(SCgetExtra("nativeWindow")), SDL_GetWindowID(D2.hLastWindow->getSdlWindow()));
    closeWindow();
    // The next case depends on this: while a window is still set, _CRwindow hands back the
    // existing one and the new flags and title would not be tried.
    EXPECT_EQ(D2.hLastWindow, nullptr);
  }
}

TEST_F(Os2dWindow, ASecondWindowIsTheFirstAndANilChannelGivesNil)
{
  // The second request asks for 50 by 50 at 5, 5, yet w2 equals win and still measures 800 by 600
  // at 112, 84: its arguments are dropped. The nil channel gives nil even though a window exists
  // that could have been returned.
  EXPECT_EQ(open("let _CRwindow _channel nil 5 5 50 50 WN_NOKIVO \"other\" -> w2 in [(w2 == win) "
                 "(_CRwindow nil nil nil nil nil nil nil \"x\") (_GETwindowSizePosition w2)]"),
            "[1 nil [800 600 112 84]]")
      << log();
  EXPECT_TRUE(hasLine(
      "Window already set, on mobile/embedded only one window is allowed, the existing window is returned\n", 2));
  EXPECT_TRUE(hasLine("_CRwindow : channel is NIL\n", 2));
}

TEST_F(Os2dWindow, TheRecordHoldsPositionSizeFlagsAndTheFixedPairs)
{
  // Nil flags are stored as -1, not 0, so code that tests single bits of the record has to treat
  // -1 apart: every bit is set in it.
  for (const auto& [flags, expected] : std::vector<std::pair<std::string, int32_t>>{{"nil", -1}, {"WN_SIZEBOX", 128}}) {
    // Main ends in 0 rather than the window, so the value is read back through window().
    ASSERT_EQ(run("fun main() = _CRwindow _channel nil 10 20 300 200 " + flags + " \"T\"; 0;;"), "0") << log();
    const int32_t win = window();
    ASSERT_NE(win, NIL);
    EXPECT_EQ(MMsize(&m, OTOP(win)), 4);
    // The window value is a tuple of four fields whose first is the integer 1, stored in its
    // tagged form, hence ITOO.
    EXPECT_EQ(MMfetch(&m, OTOP(win), 0), ITOO(1));
    EXPECT_EQ(MMfetch(&m, OTOP(win), 1), NIL);
    EXPECT_EQ(MMfetch(&m, OTOP(win), 3), NIL);
    const ObjWinRecord r = record(win);
    // The window was requested at 10, 20 but the record starts at 0, 0. Width and height are
    // filled at creation, while the position is written when a moved event is delivered.
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 300);
    EXPECT_EQ(r.height, 200);
    EXPECT_EQ(r.flags, expected);
    EXPECT_EQ(r.sdlWindow, D2.hLastWindow->getSdlWindow());
    EXPECT_EQ(r.window, D2.hLastWindow);
    EXPECT_EQ(r.firstPair[0], 16);
    EXPECT_EQ(r.firstPair[1], 16);
    EXPECT_EQ(r.secondPair[0], 1920);
    EXPECT_EQ(r.secondPair[1], 1080);
    EXPECT_EQ(r.zero[0], 0);
    EXPECT_EQ(r.zero[1], 0);
    closeWindow();
    // Closing nulls both pointers inside the record while the script value and its block remain,
    // so a script that kept the window finds null instead of an address that no longer belongs to
    // it.
    const ObjWinRecord after = record(win);
    EXPECT_EQ(after.sdlWindow, nullptr);
    EXPECT_EQ(after.window, nullptr);
  }
}

// ---- natives ----------------------------------------------------------------------------

TEST_F(Os2dWindow, MoveAndSizeNativesKeepOrZeroWhatIsNil)
{
  // The SIZE natives take width and height before x and y, the POSITION natives the other way
  // round. Without Ex a nil position becomes 0 but a nil size is kept; with Ex each nil keeps its
  // present value, so "nil 9 nil 100" changes 112 84 800 600 into 112 9 800 100.
  struct Case {
    const char* call;
    const char* expected;  // [x y w h] after
  } cases[] = {
      {"_SIZEwindow win 300 200 nil nil", "[0 0 300 200]"},
      {"_SIZEwindow win nil nil 5 6", "[5 6 800 600]"},
      {"_SIZEwindowEx win 300 200 nil nil", "[112 84 300 200]"},
      {"_SIZEwindowEx win nil nil 5 nil", "[5 84 800 600]"},
      {"_POSITIONwindow win nil nil 300 200", "[0 0 300 200]"},
      {"_POSITIONwindow win 7 8 nil nil", "[7 8 800 600]"},
      {"_POSITIONwindowEx win nil nil 300 200", "[112 84 300 200]"},
      {"_POSITIONwindowEx win nil 9 nil 100", "[112 9 800 100]"},
  };
  for (const Case& c : cases) {
    // The call's own result is compared with win first and the geometry is read after it, so one
    // list shows both that the window comes back and what changed.
    EXPECT_EQ(open(std::string("[(") + c.call + ") == win (_GETwindowPositionSize win)]"),
              std::string("[1 ") + c.expected + "]")
        << c.call << "\n"
        << log();
    closeWindow();
  }
}

TEST_F(Os2dWindow, ShowStatesAddToTheRecordAndNeverRemove)
{
  // The entries of D2sdl are replaced by recorders that do nothing to the real window, so the test
  // sees which SDL call each state leads to without depending on what the dummy driver does with
  // it.
  D2sdl.minimize = [](SDL_Window*) { os2dCalls().push_back("minimize"); };
  D2sdl.maximize = [](SDL_Window*) { os2dCalls().push_back("maximize"); };
  D2sdl.restore = [](SDL_Window*) { os2dCalls().push_back("restore"); };
  D2sdl.hide = [](SDL_Window*) { os2dCalls().push_back("hide"); };
  D2sdl.show = [](SDL_Window*) { os2dCalls().push_back("show"); };
  ASSERT_EQ(open("0", "WN_SIZEBOX"), "0") << log();
  const int32_t win = window();
  // The cases run in order on one window and build on each other: 128 from WN_SIZEBOX, then 129
  // once state 1 adds its bit, then 8321 once state 4 adds 8192. Restore and show leave those bits
  // set. State 6 matches nothing, so it makes no SDL call and changes no flag.
  struct Case {
    const char* state;
    int32_t flags;
    const char* sdl;
  } cases[] = {
      {"6", 128, ""},
      {"1", 128 | 1, "minimize"},
      {"3", 128 | 1, "restore"},
      {"2", 128 | 1, "maximize"},
      {"4", 128 | 1 | 8192, "hide"},
      {"5", 128 | 1 | 8192, "show"},
  };
  for (const Case& c : cases) {
    os2dCalls().clear();
    EXPECT_EQ(with(std::string("(_SHOWwindow win ") + c.state + ") == win"), "1") << log();
    EXPECT_EQ(record(win).flags, c.flags) << c.state;
    // The expected list is built with a count of 1 or 0, so an empty sdl string means no call at
    // all rather than one call with an empty name.
    EXPECT_EQ(os2dCalls(), (std::vector<std::string>(*c.sdl ? 1 : 0, c.sdl))) << c.state;
  }
  clearOutput();
  EXPECT_EQ(with("[((_SHOWwindow win nil) == win) (_SHOWwindow nil 1)]"), "[1 nil]");
  // A nil state still returns the window, a nil window returns nil, and each leaves one line under
  // mask 2.
  EXPECT_EQ(logged(2), (std::vector<std::string>{"_SHOWwindow : flag is NIL\n", "getWindowHandle : window is NIL\n"}));
}

TEST_F(Os2dWindow, StyleFlagsAndCreationStatesGoThroughTheWindowsSdlCalls)
{
  // The recorders go in before the first window is opened, since the calls made during creation
  // are what is checked.
  D2sdl.setResizable = [](SDL_Window*, SDL_bool on) { os2dCalls().push_back(on ? "resizable" : "fixed"); };
  D2sdl.setBordered = [](SDL_Window*, SDL_bool on) { os2dCalls().push_back(on ? "bordered" : "borderless"); };
  D2sdl.setAlwaysOnTop = [](SDL_Window*, SDL_bool on) { os2dCalls().push_back(on ? "top" : "not top"); };
  D2sdl.minimize = [](SDL_Window*) { os2dCalls().push_back("minimize"); };
  D2sdl.hide = [](SDL_Window*) { os2dCalls().push_back("hide"); };
  D2sdl.show = [](SDL_Window*) { os2dCalls().push_back("show"); };
  // The order is part of the expectation: resizable, border, then always-on-top, with a show or
  // hide last when flags were given. WN_MINIMIZE minimizes twice, once among the style calls and
  // once after them. Nil flags stop after the three style calls.
  struct Case {
    const char* flags;
    std::vector<std::string> calls;
  } cases[] = {
      {"nil", {"fixed", "bordered", "not top"}},
      {"WN_SIZEBOX|WN_TOPMOST", {"resizable", "bordered", "top", "show"}},
      {"WN_NOCAPTION", {"fixed", "borderless", "not top", "show"}},
      {"WN_MINIMIZE", {"fixed", "bordered", "minimize", "not top", "minimize", "show"}},
      {"WN_HIDDEN|WN_NOBORDER", {"fixed", "borderless", "not top", "hide"}},
  };
  for (const Case& c : cases) {
    os2dCalls().clear();
    ASSERT_EQ(open("0", c.flags), "0") << log();
    EXPECT_EQ(os2dCalls(), c.calls) << c.flags;
    // The hide entry only records here, so the hidden flag on the real window can only come from
    // the flags passed when SDL created it.
    if (std::string(c.flags).find("WN_HIDDEN") != std::string::npos) {
      EXPECT_TRUE(SDL_GetWindowFlags(D2.hLastWindow->getSdlWindow()) & SDL_WINDOW_HIDDEN) << "created hidden";
    }
    closeWindow();
  }
  os2dCalls().clear();
  ASSERT_EQ(open("(_SETwindowStyle win nil) == win"), "1");
  // Opening with nil flags makes the first three calls, and setting a nil style makes the same
  // three again, without a show or hide.
  EXPECT_EQ(os2dCalls(), (std::vector<std::string>{"fixed", "bordered", "not top", "fixed", "bordered", "not top"}));
}

// Reports the KMS/DRM subsystem whatever the window, standing in for a display without a desktop,
// which the dummy driver cannot provide.
SDL_bool kmsInfo(SDL_Window*, SDL_SysWMinfo* info)
{
  info->subsystem = SDL_SYSWM_KMSDRM;
  return SDL_TRUE;
}

TEST_F(Os2dWindow, OnKmsDrmTheWindowIsFullscreenAndAFailedQueryIsLogged)
{
  D2sdl.getWMInfo = kmsInfo;
  // The comparison is for equality, because SDL_WINDOW_FULLSCREEN_DESKTOP contains the
  // SDL_WINDOW_FULLSCREEN bit and a bit test would accept it too. Returning 0 is SDL's success.
  D2sdl.setFullscreen = [](SDL_Window*, Uint32 flags) {
    os2dCalls().push_back(flags == SDL_WINDOW_FULLSCREEN ? "fullscreen" : "other");
    return 0;
  };
  os2dCalls().clear();
  ASSERT_EQ(open("0"), "0");
  EXPECT_EQ(os2dCalls(), std::vector<std::string>{"fullscreen"});
  closeWindow();
  // Sets the SDL error itself, since the logged line ends with that text. The window must open all
  // the same, only without the fullscreen call.
  D2sdl.getWMInfo = [](SDL_Window*, SDL_SysWMinfo*) {
    SDL_SetError("no info");
    return SDL_FALSE;
  };
  os2dCalls().clear();
  ASSERT_EQ(open("0"), "0");
  EXPECT_TRUE(os2dCalls().empty());
  EXPECT_TRUE(hasLine("KivoSDLWindow could not get device infos : no info\n", 2));
}

TEST_F(Os2dWindow, QueriesIconsStubsAndTheWindowGone)
{
  const std::string dir = makeTempDir("os2d");
  const std::string icon = dir + "/icon.txt";
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete before the script tries to load it.
  std::ofstream(icon) << "not a bitmap";
  setInputs({icon});
  ASSERT_EQ(open("0"), "0");
  clearOutput();
  // Screen point 200, 100 becomes 88, 16 by subtracting the window's origin 112, 84. Monitor 5
  // does not exist, which gives nil without a log line.
  EXPECT_EQ(with("[(_GETscreenSize) (_GETdesktopSize) (_GETWorkingAreaSize) (_GETmonitorInfos 0) (_GETmonitorInfos 5) "
                 "(_GETwindowScreenSize win) (_ConvertScreenToWindowCoords win 200 100) (_IsSoftKeyboardVisible) "
                 "(_GetSoftKeyboardHeight) (_ShowSoftKeyboard 0) (_ShowSoftKeyboard nil)]"),
            "[[1024 768] [1024 768] [1024 768] [0 0 1024 768] nil [0 0 1024 768] [88 16] 0 0 0 0]")
      << log();
  EXPECT_TRUE(lines().empty());
  // A failed icon load is logged but still returns the window, and a nil icon logs nothing. Only
  // the nil window as first argument of _SETwindowParent gives nil.
  EXPECT_EQ(with("[((_SETwindowIcon win _P _input 0) == win) ((_SETwindowIcon win nil) == win) "
                 "((_SETwindowName win nil) == win) ((_SETwindowParent win nil) == win) (_SETwindowParent nil win) "
                 "((_SETwindowMinSize win 100 nil) == win) ((_SETwindowMaxSize win nil nil) == win)]"),
            "[1 1 1 1 nil 1 1]")
      << log();
  ASSERT_GE(lines().size(), 2u);
  EXPECT_EQ(lines()[0].mask, 2);
  // Only the start is compared, because the reason after the colon is worded by SDL.
  EXPECT_EQ(lines()[0].text.rfind("Unable to load " + icon + " : ", 0), 0u) << lines()[0].text;
  EXPECT_EQ(lines()[1], (LoggedLine{1, "SetWindowParent : Window object is NIL\n"}));
  // A nil name clears the whole title, the marker included.
  EXPECT_STREQ(SDL_GetWindowTitle(D2.hLastWindow->getSdlWindow()), "");
  clearOutput();
  // No effect: the window back; transparency silently nil.
  EXPECT_EQ(with("[((_MVwindow win 1 2) == win) ((_TOPMOSTwindow win 1 1) == win) ((_SETfocus win) == win) "
                 "((_PAINTwindow win) == win) ((_TOPwindow win) == win) ((_CLRwindow win) == win) "
                 "((_ENwindow win 1) == win) (_ENwindow win nil) ((_MOUSEMOVEwindow win nil 1 2 3) == win) "
                 "(_TXTout win nil 1 2 3 4 \"t\") (_SETwindowTransparency win 1 2 3) "
                 "(_SIMULATEwindowTransparency win 1)]"),
            "[1 1 1 1 1 1 1 nil 1 nil nil nil]");
  EXPECT_TRUE(lines().empty());
  // The fourteen warning stubs: nil each, one line naming each.
  const std::vector<std::pair<std::string, std::string>> stubs = {
      {"_PAINTcircle", "win 1 2 3 4 5 6 7 8"},      {"_PAINTline", "win 1 2 3 4 5 6 7"},
      {"_PAINTrectangle", "win 1 2 3 4 5 6 7 8 9"}, {"_CLICKwindow", "win win 1 2 3"},
      {"_UNCLICKwindow", "win win 1 2 3"},          {"_DBLCLICKwindow", "win win 1 2 3"},
      {"_KEYDOWNwindow", "win win 1 2"},            {"_KEYUPwindow", "win win 1"},
      {"_GETsysColor", "1"},                        {"_FULLSCREENwindow", "win 1 2"},
      {"_DESKTOPwindow", "win"},                    {"_GETclipBoardData", ""},
      {"_SETclipBoardData", "\"x\""},               {"_CRwindowInTab", "_channel nil 1 2"},
  };
  // The output is cleared before each stub so that the count of one line belongs to that stub
  // alone. The line number after the source path is left unchecked, so edits to that source do not
  // break the test.
  for (const auto& [name, args] : stubs) {
    clearOutput();
    EXPECT_EQ(with("(" + name + " " + args + ") == nil"), "1") << name;
    ASSERT_EQ(lines().size(), 1u) << name;
    const std::string& l = lines()[0].text;
    EXPECT_EQ(lines()[0].mask, 2);
    // The source file is named from the source root, as on any build machine.
    EXPECT_EQ(l.rfind("[plugins/libos2d24/os2d_window.cpp:", 0), 0u) << l;
    EXPECT_NE(l.find("] warning: " + name + " is not defined for current platform yet.\n"), std::string::npos) << l;
  }
  // Gone: nil after the line, then a new window opens. The line names the
  // value's block as it was then; compiling the script may have moved it.
  const int32_t old = window();
  clearOutput();
  // Destroying twice gives 0 both times, and the second is silent: the one logged line comes from
  // the size query between them.
  EXPECT_EQ(with("[(_DSwindow win) (_GETwindowSizePosition win) (_DSwindow win)]"), "[0 nil 0]");
  const std::vector<std::string> gone = logged(2);
  ASSERT_EQ(gone.size(), 1u);
  int block = -1;
  char end = 0;
  // sscanf returns 2 only when both the number and the character after it were read, so together
  // with the newline check below this fixes the line's whole form except the block number.
  EXPECT_EQ(sscanf(gone[0].c_str(), "getWindowHandle : window doesn't exist: %d%c", &block, &end), 2) << gone[0];
  EXPECT_GE(block, 0);
  EXPECT_EQ(end, '\n');
  EXPECT_EQ(D2.hLastWindow, nullptr);
  EXPECT_EQ(open("_GETwindowSizePosition win"), "[800 600 112 84]");
  EXPECT_NE(window(), old);
  removeTree(dir);
}

TEST_F(Os2dWindow, WithAnUnknownVideoDriverBothLinesAppearAndTheNativesStillAnswer)
{
  // SDL reads this variable when it initializes its video subsystem, so it has to be set before
  // the window is opened.
  setenv("SDL_VIDEODRIVER", "nosuchdriver", 1);
  // A script window exists even though SDL has none: its size and position read as zeros, the
  // screen size is nil, and the natives that change it still return it.
  EXPECT_EQ(open("[(_GETwindowSizePosition win) (_GETscreenSize) ((_SHOWwindow win 3) == win) "
                 "((_SIZEwindow win 1 2 3 4) == win) ((_SETwindowName win \"n\") == win)]"),
            "[[0 0 0 0] nil 1 1 1]")
      << log();
  // The flags gather over all lines, so neither the order of the two messages nor other lines
  // between them matter.
  bool init = false, create = false;
  for (const LoggedLine& l : lines()) {
    init |= l.text.rfind("KivoSDLWindow Error initializing SDL Video subsystem: ", 0) == 0;
    create |= l.text.find("error: Window creation error ") != std::string::npos;
  }
  EXPECT_TRUE(init) << log();
  EXPECT_TRUE(create) << log();
  closeWindow();
}

// ---- events -----------------------------------------------------------------------------

// Scancode to key code, as the keyboard's set-1 codes give them.
int32_t expectedKeyCode(int sc)
{
  static const std::map<int, int> rows = {
      {0, 0},     {4, 30},    {5, 48},    {6, 46},    {7, 32},    {8, 18},    {9, 33},    {10, 34},   {11, 35},
      {12, 23},   {13, 36},   {14, 37},   {15, 38},   {16, 39},   {17, 49},   {18, 24},   {19, 25},   {20, 16},
      {21, 19},   {22, 31},   {23, 20},   {24, 22},   {25, 47},   {26, 17},   {27, 45},   {28, 21},   {29, 44},
      {30, 2},    {31, 3},    {32, 4},    {33, 5},    {34, 6},    {35, 7},    {36, 8},    {37, 9},    {38, 10},
      {39, 11},   {40, 28},   {41, 1},    {42, 14},   {43, 15},   {44, 57},   {45, 410},  {46, 411},  {47, 412},
      {48, 413},  {49, 414},  {51, 415},  {52, 416},  {54, 400},  {55, 401},  {56, 417},  {58, 59},   {59, 60},
      {60, 61},   {61, 62},   {62, 63},   {63, 64},   {64, 65},   {65, 66},   {66, 67},   {67, 68},   {68, 87},
      {69, 88},   {73, 338},  {74, 327},  {75, 329},  {76, 14},   {77, 335},  {78, 337},  {79, 333},  {80, 331},
      {81, 336},  {82, 328},  {84, 309},  {85, 55},   {86, 74},   {87, 78},   {88, 284},  {89, 79},   {90, 80},
      {91, 81},   {92, 75},   {93, 76},   {94, 77},   {95, 71},   {96, 72},   {97, 73},   {98, 82},   {115, 58},
      {143, 325}, {222, 41},  {225, 404}, {226, 402}, {229, 405}, {230, 403}};
  auto it = rows.find(sc);
  return it == rows.end() ? 50 : it->second;
}

TEST_F(Os2dWindow, EveryScancodeGivesItsKeyCode)
{
  // Only the scancode is filled in, which is enough because the key-up reflex receives the key
  // code alone. Expected text grows in step with the deliveries and is compared once, so a
  // missing, extra or misplaced event fails as well as a wrong code.
  ASSERT_EQ(open("_CBwinKeyup win @show1 \"up\"; 0"), "0");
  std::string expected;
  for (int sc = 0; sc < 512; sc++) {
    SDL_Event e{};
    e.type = SDL_KEYUP;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(sc);
    deliver(e);
    expected += "up " + std::to_string(expectedKeyCode(sc)) + "\n";
  }
  EXPECT_EQ(transcript(), expected);
  // Direct calls to the translation, one for a scancode with a row and one for a scancode without.
  EXPECT_EQ(D2keyCode(16), 39);
  EXPECT_EQ(D2keyCode(231), 50);
}

TEST_F(Os2dWindow, KeysAndTextInput)
{
  // Keys that produce text wait for it: A prints its down line with code 30 from the key and 97
  // from the text. F1 and RETURN have no text event here and arrive at once with their symbol.
  ASSERT_EQ(open("_CBwinKeydown win @show2 \"down\"; _CBwinKeyup win @show1 \"up\"; 0"), "0");
  deliver(key(SDL_KEYDOWN, SDL_SCANCODE_A));  // reaches scripts through its text
  deliver(text("a"));
  deliver(key(SDL_KEYUP, SDL_SCANCODE_A));
  deliver(key(SDL_KEYDOWN, SDL_SCANCODE_F1));
  deliver(key(SDL_KEYDOWN, SDL_SCANCODE_RETURN));
  deliver(key(SDL_KEYDOWN, SDL_SCANCODE_E));
  // The two bytes decode to (3 << 6) | 0x29 = 233, paired with 18, the code of the E pressed just
  // before.
  deliver(text("\xC3\xA9"));  // é
  // The euro sign, a stray byte, two cut-off sequences and an empty text: none adds a line to the
  // transcript.
  for (const char* none : {"\xE2\x82\xAC", "\xFF", "\xC3", "\xE2\x82", ""}) deliver(text(none));
  // F1's SDL key code (1 << 30 | 58) is beyond a 31-bit script integer: it arrives wrapped.
  EXPECT_EQ(transcript(), "down 30 97\nup 30\ndown 59 " + std::to_string(OTOI(ITOO(SDLK_F1))) +
                              "\ndown 28 13\ndown 18 233\n");
  // The decoder itself handles four-byte sequences: 0x1F << 12 plus 0x18 << 6 gives 0x1F600.
  EXPECT_EQ(D2firstCharacter("\xF0\x9F\x98\x80"), 0x1F600);
}

TEST_F(Os2dWindow, MouseButtonsMotionAndWheel)
{
  // Buttons reach scripts as bits: left 1, right 2, X1 4 and middle 16. The double-click reflex is
  // registered to show that these single presses do not run it.
  ASSERT_EQ(open("_CBwinClick win @show3 \"click\"; _CBwinUnclick win @show3 \"unclick\"; "
                 "_CBcursorMove win @show3 \"move\"; _CBwinWheel win @show4 \"wheel\"; "
                 "_CBwinDClick win @show3 \"dclick\"; 0"),
            "0");
  deliver(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 20));
  deliver(button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 10, 20));
  // Coordinates pass through signed 16 bits, so 40000 arrives as 40000 - 65536 = -25536.
  deliver(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 40000, 5));
  deliver(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 1, 1));
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 30;
  motion.motion.y = 40;
  motion.motion.state = SDL_BUTTON_RMASK;
  deliver(motion);
  EXPECT_EQ(D2.lastMousePos[0], 30);
  EXPECT_EQ(D2.lastMousePos[1], 40);
  // Motion carries the held buttons added together, here left 1 and middle 16, which gives 17.
  motion.motion.state = SDL_BUTTON_LMASK | SDL_BUTTON_MMASK;
  deliver(motion);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = -2;
  wheel.wheel.mouseX = 7;
  wheel.wheel.mouseY = 8;
  deliver(wheel);
  EXPECT_EQ(transcript(), "click 10 20 2\nunclick 10 20 16\nclick -25536 5 1\nclick 1 1 4\nmove 30 40 2\n"
                          "move 30 40 17\nwheel 7 8 -2 0\n");
}

// The flag stops clicks, releases and motion, while wheel and key events still arrive. Nil flags
// are recorded as -1, which contains the 512 bit as well, yet the windows opened with nil
// elsewhere do get their clicks; the two must stay distinct.
TEST_F(Os2dWindow, FlagValue512SilencesClicksAndMotionOnlyNilFlagsSilenceNothing)
{
  ASSERT_EQ(open("_CBwinClick win @show3 \"click\"; _CBwinUnclick win @show3 \"unclick\"; "
                 "_CBcursorMove win @show3 \"move\"; _CBwinWheel win @show4 \"wheel\"; "
                 "_CBwinKeyup win @show1 \"up\"; 0",
                 "512"),
            "0");
  deliver(button(SDL_MOUSEBUTTONDOWN, 1, 1, 1));
  deliver(button(SDL_MOUSEBUTTONUP, 1, 1, 1));
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  deliver(motion);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 1;
  deliver(wheel);
  deliver(key(SDL_KEYUP, SDL_SCANCODE_B));
  EXPECT_EQ(transcript(), "wheel 0 0 1 0\nup 48\n");
}

TEST_F(Os2dWindow, AFullscreenWindowScalesTheMouseToTheDisplayMode)
{
  // The window claims to be 960 by 540 on a 1920 by 1080 mode, a factor of 2 both ways, so the
  // click at 100, 100 arrives at 200, 200. The touch is a fraction of the window size only: 0.5 *
  // 960 = 480 and 0.25 * 540 = 135.
  D2sdl.getWindowFlags = [](SDL_Window*) -> Uint32 { return SDL_WINDOW_FULLSCREEN_DESKTOP; };
  D2sdl.getWindowSize = [](SDL_Window*, int* w, int* h) {
    *w = 960;
    *h = 540;
  };
  D2sdl.getCurrentDisplayMode = [](int, SDL_DisplayMode* mode) {
    mode->w = 1920;
    mode->h = 1080;
    return 0;
  };
  ASSERT_EQ(open("_CBwinClick win @show3 \"click\"; _CBwinTouchPointAdd win @show3 \"touch\"; 0"), "0");
  deliver(button(SDL_MOUSEBUTTONDOWN, 1, 100, 100));
  SDL_Event finger{};
  finger.type = SDL_FINGERDOWN;
  finger.tfinger.x = 0.5f;
  finger.tfinger.y = 0.25f;
  finger.tfinger.fingerId = 3;
  deliver(finger);  // touches are not scaled
  EXPECT_EQ(transcript(), "click 200 200 1\ntouch 3 480 135\n");
}

TEST_F(Os2dWindow, TouchesDropsFocusAndOtherWindows)
{
  ASSERT_EQ(open("_CBwinTouchPointAdd win @show3 \"add\"; _CBwinTouchPointRemove win @show1 \"remove\"; "
                 "_CBwinTouchPointUpdate win @show5 \"update\"; _CBwinDropFile win @drop \"drop\"; "
                 "_CBwinFocus win @show0 \"focus\"; _CBwinKillFocus win @show0 \"blur\"; "
                 "_CBwinMove win @show2 \"move\"; 0"),
            "0");
  SDL_Event finger{};
  finger.type = SDL_FINGERDOWN;
  // Finger positions and movements are fractions of the window. At 800 by 600 the point 0.5, 0.5
  // is 400, 300, and the movement 0.25, -0.5 set below is 200, -300.
  finger.tfinger.x = 0.5f;
  finger.tfinger.y = 0.5f;
  finger.tfinger.fingerId = (static_cast<SDL_FingerID>(1) << 32) | 9;  // the low 32 bits
  deliver(finger);
  finger.type = SDL_FINGERMOTION;
  finger.tfinger.dx = 0.25f;
  finger.tfinger.dy = -0.5f;
  deliver(finger);
  finger.type = SDL_FINGERUP;
  deliver(finger);
  SDL_Event drop{};
  drop.type = SDL_DROPFILE;
  char path[] = "/tmp/dropped file.txt";
  drop.drop.file = path;  // the launcher's to free; the plug-in only reads it
  deliver(drop);
  // A drop without a file name must not reach the reflex; the transcript has one drop line, from
  // the first event.
  drop.drop.file = nullptr;
  deliver(drop);
  deliver(windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
  deliver(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
  SDL_Event other = windowEvent(SDL_WINDOWEVENT_MOVED, 5, 5);
  // An id that belongs to no window of the plug-in: the move must neither print nor touch the
  // record, which is why x and y are checked to be still 0.
  other.window.windowID += 100;
  deliver(other);
  deliver(windowEvent(SDL_WINDOWEVENT_EXPOSED));
  EXPECT_EQ(transcript(), "add 9 400 300\nupdate 9 400 300 200 -300\nremove 9\ndrop 0 0 /tmp/dropped file.txt\n"
                          "focus\nblur\n");
  const ObjWinRecord r = record(window());
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
  EXPECT_TRUE(D2.pending.empty());
}

int configurations = 0;
int64_t configured = 0;
// A hook is a plain function pointer with no place for context, so it leaves its count and the
// last handle in the globals above.
int configurationHook(Mmachine*, long h)
{
  configurations++;
  configured = h;
  return 0;
}

TEST_F(Os2dWindow, MoveAndResizeWriteTheRecordCallTheConfigurationHooksThenTheReflex)
{
  // The registry's slot holds the hook that "sendWinEvent" runs.
  const int savedSlots = idll;
  WindowConfigurationHook savedHook = windowConfigurationDll[0];
  idll = 1;
  windowConfigurationDll[0] = configurationHook;
  // Reset before the window opens, so the count of exactly 1 after the move also shows that
  // creation ran no hook.
  configurations = 0;
  ASSERT_EQ(open("_CBwinMove win @show2 \"move\"; _CBwinSize win @show2 \"size\"; 0", "WN_SIZEBOX"), "0");
  const int32_t win = window();
  deliver(windowEvent(SDL_WINDOWEVENT_MOVED, 33, 44));
  ObjWinRecord r = record(win);
  EXPECT_EQ(r.x, 33);
  EXPECT_EQ(r.y, 44);
  EXPECT_EQ(configurations, 1);
  EXPECT_EQ(configured, handleOf(D2.hLastWindow));
  deliver(windowEvent(SDL_WINDOWEVENT_RESIZED, 640, 480));
  // Read again because r is a copy taken before the resize.
  r = record(win);
  EXPECT_EQ(r.width, 640);
  EXPECT_EQ(r.height, 480);
  EXPECT_EQ(configurations, 2);
  EXPECT_EQ(transcript(), "move 33 44\nsize 640 480\n");
  idll = savedSlots;
  windowConfigurationDll[0] = savedHook;
}

// Without a close reflex the request destroys the window, and the destroy reflex runs. With one,
// only "close" is printed and the window stays, leaving it to the script to destroy it.
TEST_F(Os2dWindow, ACloseRequestDestroysUnlessAScriptTakesIt)
{
  ASSERT_EQ(open("_CBwinDestroy win @show0 \"destroy\"; 0"), "0");
  deliver(windowEvent(SDL_WINDOWEVENT_CLOSE));
  EXPECT_EQ(transcript(), "destroy\n");
  EXPECT_EQ(D2.hLastWindow, nullptr);
  clearOutput();
  ASSERT_EQ(open("_CBwinDestroy win @show0 \"destroy\"; _CBwinClose win @show0 \"close\"; 0"), "0");
  deliver(windowEvent(SDL_WINDOWEVENT_CLOSE));
  EXPECT_EQ(transcript(), "close\n");
  EXPECT_NE(D2.hLastWindow, nullptr);
}

TEST_F(Os2dWindow, EventsForADestroyedWindowNeverReachANewOne)
{
  ASSERT_EQ(open("_CBwinFocus win @show0 \"old\"; 0"), "0");
  // Posted, not yet run: the window goes and a new one comes.
  auto* copy = static_cast<SDL_Event*>(malloc(sizeof(SDL_Event)));
  *copy = windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  // The event is queued and looked at only in pump(), so it has to live on the heap beyond this
  // call. It is built while the old window exists, as it carries that window's id.
  kivoPlugin_libos2d24.windowEvent(&m, copy, 0, 0);
  closeWindow();
  ASSERT_EQ(open("_CBwinFocus win @show0 \"new\"; 0"), "0");
  pump();
  // Neither name may appear: the old reflex went with its window, and the new window has a focus
  // reflex that would print if the event were matched to it.
  EXPECT_EQ(transcript(), "");
}

TEST_F(Os2dWindow, MissingObjectsAndNilWindowsAreLogged)
{
  clearOutput();
  // Both natives return nil for a nil window, but only _CBwinSize logs it; the exact comparison
  // below also covers the silence of _CBwinMove.
  EXPECT_EQ(run("fun f(w, u, a, b) = 0;;\nfun main() = [(_CBwinSize nil @f 0) (_CBwinMove nil @f 0)];;"), "[nil nil]");
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "_CBwinSize : Window is NIL\n"}}));
  // The object goes without its destroy callback: the window is still current.
  ASSERT_EQ(open("_CBwinClick win @show3 \"click\"; 0"), "0");
  clearOutput();
  KivoSDLWindow* w = D2.hLastWindow;
  ww.OBJdel(&m, OBJfindTH(&m, OBJTYPWINDOW(), handleOf(w)), -1);
  deliver(windowEvent(SDL_WINDOWEVENT_MOVED, 1, 2));
  deliver(button(SDL_MOUSEBUTTONDOWN, 1, 1, 1));
  // The same missing object is reported differently by kind of event: the move logs under mask 2,
  // the click under mask 16.
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{
                         {2, "\nKIVOEvent: Error: ObjWindow is NIL"},
                         {16, "couldn't find objwindow (p = OBJfindTH(m, OBJTYPWINDOW, KIVO_PTR(h)))"}}));
  // closeWindow looks the window up in the object table, where it no longer has an entry, so
  // D2WINDOW is called directly with the handle.
  D2WINDOW(&m, handleOf(w), NIL);
}

}  // namespace
