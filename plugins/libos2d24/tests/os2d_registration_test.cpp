// The 2-D plug-in's load: its log lines, object types, event numbers and
// their hooks, and the 34 packages in order with the rows of those built
// here, in the script harness's machine.
#include "plugins/libos2d24/tests/os2d_fixture.h"

#include "plugins/libos2d24/os2d_classic.h"

#include <cstring>

namespace {

// Loads the plug-in inside the test process and compares what it registers with fixed tables:
// types, event numbers and hooks, packages and their rows. The fixture's records, os2dRecord and
// pluginRecord, hold the calls in the order they were made, and the tests index into them, so
// inserting a type, package or row shifts the numbers used further on. Loading at SetUp is
// switched off because some tests must act first, by taking event numbers or naming a package that
// shall fail. The tests at the end start from a loaded plug-in and cover event delivery, pause and
// resume, and the fixture's own TearDown.
class Os2dLoad : public Os2dTest {
 protected:
  Os2dLoad() { loadAtSetUp_ = false; }
};

// The position in this table is also the index into D2.types, and kReflexes and kFlags run
// parallel to it: entry 0, OBJTYPWINDOW, goes with 21 reflexes and flag 1. The three must be
// changed together.
const char* const kTypeNames[] = {"OBJTYPWINDOW",   "OBJTYPTEXT",     "OBJTYPFONT",     "OBJTYPBUTTON",
                                  "OBJTYPCHECK",    "OBJTYPMENU",     "OBJTYPMENUITEM", "OBJTYPCOMBOBOX",
                                  "OBJTYPBITMAP",   "OBJTYPCURSOR",   "OBJTYPLISTBOX",  "OBJTYPRICHTEXT",
                                  "OBJTYPTREE",     "OBJTYPTREEITEM", "OBJTYPLISTBITMAP", "OBJTYPLISTTAB",
                                  "OBJTYPHEADER",   "OBJTYPETAB",     "OBJTYPETIP"};
const int kReflexes[] = {21, 5, 0, 2, 1, 0, 2, 1, 0, 0, 5, 2, 8, 0, 0, 5, 0, 4, 0};
const int kFlags[] = {1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};

// The order is part of what is tested. The row counts further down are parallel to it, and the
// failure test relies on bitmap.pkg being the eighth entry.
const char* const kPackages[] = {
    "types.pkg",   "const.pkg",    "window.pkg",   "text.pkg",     "button.pkg",   "menu.pkg",
    "box.pkg",     "bitmap.pkg",   "font.pkg",     "cursor.pkg",   "listbox.pkg",  "richtext.pkg",
    "wtree.pkg",   "listbitmap.pkg", "listtab.pkg", "help.pkg",    "iwnhead.pkg",  "rmtctrl.pkg",
    "tab2d.pkg",   "tip2d.pkg",    "wave.pkg",     "COLORS.pkg",   "sound.pkg",    "AudioCmp.pkg",
    "PRINTER.pkg", "VIDEO.pkg",    "VDOCODEC.pkg", "TASKICON.pkg", "AlphaBitmap.pkg-1.1", "JPEG.pkg",
    "DLG.pkg",     "DIVERS.pkg",   "ACTIVEX.pkg",  "osversion.pkg"};

TEST_F(Os2dLoad, LogsItsLinesSetsTheMouseUnloadsAndLoadsAgain)
{
  // The second round shows that unload leaves a state from which the plug-in can be loaded again
  // with the same result.
  for (int round = 0; round < 2; round++) {
    OBJinit();
    pluginRecord().rows.clear();
    // Any value other than -1 will do: it proves that the load itself sets the position, instead
    // of finding -1 left there.
    D2.lastMousePos[0] = D2.lastMousePos[1] = 7;
    ASSERT_EQ(loadPlugin(kivoPlugin_libos2d24.load), 0);
    // Guards the two index accesses that follow.
    ASSERT_GE(lines().size(), 2u);
    EXPECT_EQ(lines()[0], (LoggedLine{2, "\n"}));
    EXPECT_EQ(lines()[1], (LoggedLine{2, " > Loading Lib2DOS Support\n"}));
    // Nothing failed: no package line.
    for (const LoggedLine& l : lines()) EXPECT_EQ(l.text.find("could not be registered"), std::string::npos) << l.text;
    EXPECT_EQ(D2.lastMousePos[0], -1);
    EXPECT_EQ(D2.lastMousePos[1], -1);
    EXPECT_EQ(kivoPlugin_libos2d24.unload(), 0);
    // Without this the second round would find the first round's lines at positions 0 and 1.
    clearOutput();
  }
}

// These twelve are registered ahead of kPackages and bring 329 rows, which is why the row tests
// begin at offset 329.
const char* const kContainerPackages[] = {
    "lib2dContainer.pkg-1.7", "lib2dNode.pkg-1.7",  "lib2dCBitmap.pkg-1.7", "lib2dCRollOver.pkg-1.7",
    "lib2dCCheck.pkg-1.7",    "lib2dCText.pkg-1.7", "lib2dCSlideBar.pkg-1.7", "lib2dCList.pkg-1.7",
    "lib2dCCombo.pkg-1.7",    "lib2dCTree.pkg-1.7", "lib2dCSizeBar.pkg-1.7", "lib2dCLink.pkg-1.7"};

TEST_F(Os2dLoad, TypesInTableOrderThenTheContainerMediaAndDialogTypes)
{
  load2D();
  const std::vector<TypeCall>& t = os2dRecord().types;
  // 19 types from the table plus the 15 listed below. It is an ASSERT because the loops index up
  // to 33.
  ASSERT_EQ(t.size(), 34u);
  for (int i = 0; i < 19; i++) {
    EXPECT_EQ(t[i].name, kTypeNames[i]);
    EXPECT_EQ(t[i].reflexes, kReflexes[i]) << kTypeNames[i];
    EXPECT_EQ(t[i].flag, kFlags[i]) << kTypeNames[i];
    EXPECT_EQ(D2.types[i], t[i].number);
  }
  // The final 0 of an entry is only a filler: the loop compares name, reflexes and flag, while
  // type numbers are checked afterwards relative to the first one.
  const TypeCall later[] = {
      {"ObjContainer", 14, 0, 0}, {"ObjNode", 0, 0, 0},   {"CompBitmap", 0, 0, 0},  {"CompRollOver", 6, 0, 0},
      {"CompCheck", 0, 0, 0},     {"CompText", 0, 0, 0},  {"CompSlideBar", 0, 0, 0}, {"CompList", 0, 0, 0},
      {"CompCombo", 0, 0, 0},     {"CompTree", 0, 0, 0},  {"CompSizeBar", 0, 0, 0}, {"OBJTYPSOUND", 6, 0, 0},
      {"OBJTYPMMEDIA", 1, 1, 0},  {"OBJTYPDIAL", 1, 1, 0}, {"OBJTYPVIDEO", 1, 0, 0}};
  for (int i = 19; i < 34; i++) {
    EXPECT_EQ(t[i].name, later[i - 19].name);
    EXPECT_EQ(t[i].reflexes, later[i - 19].reflexes) << t[i].name;
    EXPECT_EQ(t[i].flag, later[i - 19].flag) << t[i].name;
  }
  for (int i = 0; i < 34; i++) {
    // The first number may be anything; what is required is that the 34 follow one another without
    // a gap.
    EXPECT_EQ(t[i].number, t[0].number + i) << "consecutive";
    EXPECT_EQ(OBJtypebyname(t[i].name.c_str()), t[i].number) << t[i].name;
  }
  // The last four types, at 19 + 11 = 30 up to 33, have D2 fields of their own instead of a place
  // in D2.types.
  EXPECT_EQ(D2.OBJTYPSOUND, t[30].number);
  EXPECT_EQ(D2.OBJTYPMMEDIA, t[31].number);
  EXPECT_EQ(D2.OBJTYPDIAL, t[32].number);
  EXPECT_EQ(D2.OBJTYPVIDEO, t[33].number);
}

int anotherHook(Mmachine*, int64_t, int64_t) { return 0; }

TEST_F(Os2dLoad, EventOffsetsHoldAfterNumbersTakenBeforeAndTheWindowEventsRunD2events)
{
  // Three numbers are taken before the load, first to first + 2, and the last one is also given a
  // hook. The plug-in's block must then begin at first + 3, which shows that its numbers are
  // offsets and not fixed values.
  const int first = OBJgetUserEvent();
  OBJgetUserEvent();
  OBJdefEvent(OBJgetUserEvent(), anotherHook);
  load2D();
  const int keydown = D2.events[WM_KEYDOWN];
  EXPECT_EQ(keydown, first + 3);
  EXPECT_EQ(D2.events[WM_MOVE], keydown + 26);
  EXPECT_EQ(D2.events[WM_KIVODRAWMENU], keydown + 35);
  EXPECT_EQ(D2.events[WM_OPENFILENAME], keydown + 36);
  EXPECT_EQ(D2.events[WM_MBOX], keydown + 39);
  for (int i = 0; i < D2_EVENTS; i++) EXPECT_EQ(D2.events[i], keydown + i) << i;
  // 27 window events to D2events, 8 control events to another hook, none
  // for 35, then the four dialog answers.
  const std::vector<EventBinding>& b = os2dRecord().bindings;
  // 27 window events, 8 control events and 4 dialog answers make 39.
  ASSERT_EQ(b.size(), 39u);
  for (int i = 0; i < 27; i++) {
    EXPECT_EQ(b[i].number, keydown + i);
    EXPECT_EQ(b[i].hook, &D2events);
  }
  const OBJeventHook controlHooks[] = {BTNevent, BTNdropFile, CHECKBOXevent, TXTevent,
                                       TXTmove,  TXTdrop,     TXTsize,       TXTlineOk};
  for (int i = 27; i < 35; i++) {
    EXPECT_EQ(b[i].number, keydown + i);
    EXPECT_EQ(b[i].hook, controlHooks[i - 27]) << i;
  }
  // From here the position in the list and the event offset differ by one, because offset 35 was
  // skipped: binding 35 belongs to offset 36, and binding 38 to offset 39.
  for (int i = 35; i < 39; i++) EXPECT_EQ(b[i].number, keydown + i + 1) << "35 has no hook";
  // Video's frame event and the printer's come last, with no hook.
  EXPECT_EQ(D2.events[WM_VIDEO_FRAME], keydown + 40);
  EXPECT_EQ(D2.events[WM_PRINTER], keydown + 41);
  // Asking for a number also takes it. Getting offset 42 shows that the load used up exactly the
  // offsets 0 to 41.
  EXPECT_EQ(OBJgetUserEvent(), keydown + 42);
}

TEST_F(Os2dLoad, TheContainerPackagesThenThirtyFourPackagesInOrder)
{
  load2D();
  const std::vector<PackageCall>& all = os2dRecord().packages;
  ASSERT_EQ(all.size(), 46u);
  for (int i = 0; i < 12; i++) EXPECT_EQ(all[i].name, kContainerPackages[i]);
  // Skips the twelve container packages, so that p[i] lines up with kPackages[i] and counts[i].
  const PackageCall* p = all.data() + 12;
  for (int i = 0; i < 34; i++) {
    EXPECT_EQ(p[i].name, kPackages[i]);
    EXPECT_EQ(p[i].rc, 0) << kPackages[i];
  }
  // The first two counts, 28 and 145, are also the limits that the tests of the type rows and
  // constant rows use.
  const int counts[34] = {28, 145, 73, 27, 29, 19, 19, 82, 14, 10, 25, 30, 28, 5, 22, 1, 2,
                          5,  30,  13, 58, 6,  16, 20, 4,  15, 3,  13, 14, 3, 18, 5, 1, 11};
  for (int i = 0; i < 34; i++) EXPECT_EQ(p[i].count, counts[i]) << kPackages[i];
}

TEST_F(Os2dLoad, TypesPackageDeclaresItsTypesThenTheColourHelpers)
{
  load2D();
  const char* const types[] = {"Obj",        "ObjWin",      "ObjText",       "ObjButton",   "ObjFont",
                               "ObjMenu",    "ObjBox",      "ObjCheck",      "ObjMenuItem", "ObjBitmap",
                               "ObjBitmap8", "ObjCursor",   "ObjList",       "ObjRichText", "ObjTree",
                               "ObjTreeItem", "ObjBitmapList", "BitmapIndex", "ObjListTab",  "ObjHelp",
                               "ObjHead",    "ObjTab",      "ObjTip",        "ObjPtr"};
  // After the 329 rows of the container packages.
  const std::vector<RegisteredRow> rows(pluginRecord().rows.begin() + 329, pluginRecord().rows.end());
  ASSERT_GE(rows.size(), 28u);
  // A type row is marked by argc -3 and has an empty signature. Constants carry -1, and functions
  // their number of arguments, 0 or more.
  for (int i = 0; i < 24; i++) EXPECT_EQ(rows[i], (RegisteredRow{types[i], -3, "", 0}));
  EXPECT_EQ(rows[24], (RegisteredRow{"_FRED", 0, "fun [] I", 0}));
  EXPECT_EQ(rows[25], (RegisteredRow{"make_rgb", 3, "fun [I I I] I", 0}));
  EXPECT_EQ(rows[26], (RegisteredRow{"make_rgba", 4, "fun [I I I I] I", 0}));
  EXPECT_EQ(rows[27], (RegisteredRow{"get_rgba", 1, "fun [I] [I I I I]", 0}));
  // make_rgb puts its first argument in the lowest byte: 1 + 2*256 + 3*65536 = 197121. make_rgba
  // puts it highest, above a 7-bit last field: 1*2^23 + 2*2^15 + 3*2^7 + 4 = 8454532.
  EXPECT_EQ(run("fun main() = [(make_rgb 1 2 3) (make_rgba 1 2 3 4) (get_rgba 5)];;"), "[197121 8454532 [0 0 0 4]]");
}

TEST_F(Os2dLoad, ConstantsInOrderWithTheirValues)
{
  load2D();
  // Row 0 of this copy is the first row of types.pkg, so the constants of const.pkg occupy rows 28
  // to 172.
  const std::vector<RegisteredRow> rows(pluginRecord().rows.begin() + 329, pluginRecord().rows.end());
  ASSERT_GE(rows.size(), 28u + 145u);
  // Spot the groups' edges and the composite values; every row is an integer constant.
  const std::vector<std::pair<std::string, int>> expected = {
      {"WINDOW_MINIMIZED", 1},    {"WINDOW_UNHIDDEN", 5},    {"WN_MINIMIZE", 1},        {"WN_CHILDINSIDE", 16},
      {"WN_CHILD", 16},           {"WN_NORMAL", 131520},     {"WN_HIDDEN", 8192},       {"WN_NOKIVO", 16777216},
      {"WN_TOPMOST", 67108864},   {"WN_ORIENTATION_ANY", 0}, {"ET_HSCROLL", 1},         {"ET_NOEDIT", 262144},
      {"ME_SEPARATOR", 1},        {"PB_DEFAULT", 1},         {"CB_AHSCROLL", 1},        {"FF_ITALIC", 1},
      {"DRAW_SOLID", 1},          {"TD_BASELINE", 1},        {"LB_VSCROLL", 1},         {"CH_TABFOCUS", 1},
      {"PM_SCREEN", 1},           {"TREE_INSERT_FIRST", 1},  {"TV_BUTTON", 16},         {"LV_BORDER", 1},
      {"RTF_FLAG_UNDERLINE", 1},  {"MB_LBUTTON", 1},         {"MB_MBUTTON", 16},        {"RMTCTRL_RELATIVEMOVE", 0},
      {"TAB_BOTTOM", 1},          {"TIP_NOICON", 1},         {"TIP_CENTERBELOW", 512}};
  std::vector<std::pair<std::string, int>> all;
  for (size_t i = 28; i < 28 + 145; i++) {
    EXPECT_EQ(rows[i].argc, -1) << rows[i].name;
    EXPECT_EQ(rows[i].signature, "I") << rows[i].name;
    // Row values are stored in the machine's tagged form and have to go through OTOI before they
    // can be compared with plain integers.
    all.push_back({rows[i].name, OTOI(rows[i].value)});
  }
  EXPECT_EQ(all.front(), expected.front());
  EXPECT_EQ(all.back(), expected.back());
  size_t at = 0;
  // Looks for expected as a subsequence: constants in between are passed over unchecked, but the
  // listed ones must come in this order. Once one is not found, at has reached the end and all
  // later ones fail as well, so the first failure is the one to read.
  for (const auto& e : expected) {
    while (at < all.size() && all[at] != e) at++;
    EXPECT_LT(at, all.size()) << e.first << " in order with value " << e.second;
  }
  // WN_NORMAL must equal the four flags joined with |, so changing one of those flags means
  // changing the composite too.
  EXPECT_EQ(run("fun main() = [WN_NORMAL WN_MAXBOX|WN_MENU|WN_SIZEBOX|WN_MINBOX TIP_RELAY];;"), "[131520 131520 256]");
}

// The number of arguments of a function type text: the types inside its
// first brackets (a type is a word, [types] or fun [types] type).
size_t skipType(const std::string& s, size_t i);
size_t skipSpaces(const std::string& s, size_t i)
{
  while (i < s.size() && s[i] == ' ') i++;
  return i;
}
// Expects i on the opening bracket and returns the position after the closing one. Only the types
// directly inside are counted, since nested lists are skipped with a null count. The spaces after
// a type are skipped before the next test, so "I ]" does not count an extra argument.
size_t skipList(const std::string& s, size_t i, int* count)
{
  i = skipSpaces(s, i + 1);  // after '['
  while (i < s.size() && s[i] != ']') {
    i = skipSpaces(s, skipType(s, i));
    if (count) ++*count;
  }
  return i + 1;
}
// Returns the position after one complete type. A function type takes in both its argument list
// and its result, so "fun [ObjWin u0 I I [P r1]]u1" is a single type even without a space before
// u1. It and skipList call each other to follow the nesting.
size_t skipType(const std::string& s, size_t i)
{
  if (s[i] == '[') return skipList(s, i, nullptr);
  if (s.compare(i, 4, "tab ") == 0) return skipType(s, skipSpaces(s, i + 4));
  if (s.compare(i, 3, "fun") == 0 && (s[i + 3] == ' ' || s[i + 3] == '['))  // "fun[" too
    return skipType(s, skipSpaces(s, skipList(s, skipSpaces(s, i + 3), nullptr)));
  while (i < s.size() && s[i] != ' ' && s[i] != ']' && s[i] != '[') i++;
  return i;
}
// The signature must begin with "fun ", whose 4 characters are skipped. "fun [] I" gives 0, and
// "fun [ObjWin fun [SaveBox u0 W] u1 u0] ObjWin" gives 3, because the inner function is one
// argument.
int arity(const std::string& signature)
{
  int count = 0;
  skipList(signature, skipSpaces(signature, 4), &count);
  return count;
}

TEST_F(Os2dLoad, EveryRowCountsItsArgumentsAndWindowAndDialogRowsKeepTheirSignatures)
{
  load2D();
  std::map<std::string, RegisteredRow> byName;
  for (const RegisteredRow& r : pluginRecord().rows) byName[r.name] = r;
  for (const RegisteredRow& r : pluginRecord().rows)
    if (r.argc >= 0) {
      // Catches a row whose declared argument count and signature text have drifted apart. Type
      // and constant rows have a negative argc and are left out.
      EXPECT_EQ(arity(r.signature), r.argc) << r.name << " " << r.signature;
    }
  EXPECT_EQ(byName["_PAINTline"].signature, "fun [ObjWin I I I I I I I ] ObjWin");
  EXPECT_EQ(byName["_CBwinDropFile"].signature, "fun [ObjWin fun [ObjWin u0 I I [P r1]]u1 u0] ObjWin");
  EXPECT_EQ(byName["_CRwindow"].signature, "fun [Chn ObjWin I I I I I S] ObjWin");
  EXPECT_EQ(byName["_DLGOpenDir"].signature, "fun [Chn ObjWin S S] OpenDirBox");
  EXPECT_EQ(byName["_DLGrflsave"].signature, "fun [SaveBox fun [SaveBox u0 W] u1 u0] SaveBox");
  // The value column holds tagged integers, hence ITOO around the plain number.
  EXPECT_EQ(byName["DLGSAVE_OVERWRITEPROMPT"].value, ITOO(2));
  EXPECT_EQ(byName["DLGSAVE_HIDEREADONLY"].value, ITOO(4));
}

TEST_F(Os2dLoad, AScriptUsesTheUndeclaredFolderBoxType)
{
  load2D();
  // The script is only loaded, not run: the point is that it type-checks although OpenDirBox, the
  // result type of _DLGOpenDir, is not among the declared types.
  EXPECT_EQ(load("fun got(box, u, folder) = _fooS folder;;\n"
                 "fun ask() = _DLGrflopenDir _DLGOpenDir _channel nil nil nil @got 0;;\n"),
            0)
      << log();
}

TEST_F(Os2dLoad, AFailedPackageStopsTheSequenceAndIsLogged)
{
  // Has to be set before the load, since it names the package whose registration shall fail.
  os2dRecord().failPackage = "bitmap.pkg";
  // A failed package does not make the load itself fail; the log line checked below is what tells
  // of it.
  ASSERT_EQ(loadPlugin(kivoPlugin_libos2d24.load), 0);
  const std::vector<PackageCall>& p = os2dRecord().packages;
  // The failing package is recorded as well: bitmap.pkg is the eighth, so eight calls follow the
  // twelve container packages and none comes after it.
  ASSERT_EQ(p.size(), 12u + 8u);
  for (int i = 0; i < 8; i++) EXPECT_EQ(p[12 + i].name, kPackages[i]);
  EXPECT_TRUE(hasLine("Lib2DOS : package bitmap.pkg could not be registered (1)\n", 2));
  // The types and events came first and are all there.
  EXPECT_EQ(os2dRecord().types.size(), 34u);
  EXPECT_EQ(os2dRecord().bindings.size(), 39u);
  // Loading a script that names a function is enough to tell whether its package is there; neither
  // script is run.
  EXPECT_EQ(load("fun main() = _CRwindow nil nil nil nil nil nil nil nil;;"), 0) << "window.pkg is present";
  EXPECT_NE(load("fun main() = _DLGClose nil;;"), 0) << "DLG.pkg, after bitmap.pkg, is missing";
}

// ---- hooks ---------------------------------------------------------------------------

TEST_F(Os2dTest, AnEventBeforeAnyWindowIsFreedWithNoEffect)
{
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = 1;
  deliver(e);  // LeakSanitizer checks the copy was freed
  // The event does carry a button press, so an unchanged -1 shows that it was dropped before it
  // could touch the mouse state.
  EXPECT_EQ(D2.lastMousePos[0], -1);
  EXPECT_TRUE(D2.pending.empty());
  EXPECT_EQ(transcript(), "");
}

TEST_F(Os2dTest, PauseWithoutAWindowIsDiscardedWithAWindowPauseAndResumeFire)
{
  EXPECT_EQ(kivoPlugin_libos2d24.pause(), 0);
  // pause only queues an entry; nothing is handled until pump runs.
  EXPECT_EQ(D2.pending.size(), 1u);
  pump();
  EXPECT_TRUE(D2.pending.empty());
  EXPECT_EQ(run("typeof win = ObjWin;;\n"
                "fun said(w, u) = _fooS u;;\n"
                "fun main() = set win = _CRwindow _channel nil nil nil nil nil nil \"T\";\n"
                "  _CBwinSuspend win @said \"suspend\"; _CBwinResume win @said \"resume\"; 0;;"),
            "0")
      << log();
  // Both are queued before a single pump, so the transcript also shows that the queue is worked
  // through in order.
  kivoPlugin_libos2d24.pause();
  kivoPlugin_libos2d24.resume();
  pump();
  EXPECT_EQ(transcript(), "suspend\nresume\n");
}

}  // namespace

// LeakSanitizer: what SDL keeps for the process inside its own library
// (display and keyboard tables it never gives back on a video restart) is
// not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2-2.0.so\n"; }

// A fixture built on this one may stop before calling its SetUp (its X
// server or bus did not start); the TearDown that gtest still runs must
// then leave the machine pointer and the SDL calls as they are, or every
// later test of the binary would run on unset records.
TEST(Os2dFixture, ATearDownWithoutItsSetUpRestoresNothing)
{
  // TestBody is pure virtual in gtest and needs a body before the class can be instantiated.
  // tearDown makes the protected TearDown callable from outside.
  struct NeverSetUp : Os2dTest {
    void TestBody() override {}
    void tearDown() { TearDown(); }
  };
  Mmachine* const savedMachine = mm;
  const D2sdlCalls savedCalls = D2sdl;
  // Records that differ from what the fixture would put back.
  static Mmachine other;
  // Together with the replaced hide call below, this gives the globals values that a wrongly
  // restoring TearDown would overwrite, so the change could be seen.
  mm = &other;
  D2sdl.hide = [](SDL_Window*) {};
  // Taken after hide is replaced, since this altered table is what must survive.
  const D2sdlCalls calls = D2sdl;
  {
    // The inner block also ends the fixture's life before the checks, so its destructor is covered
    // as well.
    NeverSetUp fixture;
    fixture.tearDown();
  }
  // EXPECT and not ASSERT: the test has to go on to the two restoring lines even on failure, or
  // later tests would run on these false records.
  EXPECT_EQ(mm, &other);
  EXPECT_EQ(std::memcmp(&D2sdl, &calls, sizeof calls), 0);
  mm = savedMachine;
  D2sdl = savedCalls;
}
