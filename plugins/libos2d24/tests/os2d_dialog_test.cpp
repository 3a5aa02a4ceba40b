// Dialogs in process: file and folder dialogs against a scripted portal on
// a private session bus, message boxes on Xvfb answered with xdotool.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kernel/partition.h"
#include "plugins/libos2d24/tests/os2d_fixture.h"
#include "plugins/libos2d24/tests/os2d_servers.h"
#include "tests/support/spawn.h"

namespace {

// Opens each dialog from a script, pumps the queue until the answer is back, and compares what the
// reflexes below stored with _keep and _keepI. File and folder dialogs go to a portal that takes
// its answers from a JSON script and records each request; message boxes get real key presses on a
// virtual display. A dialog stays in D2.dialogs until it is done, so most waits watch that list or
// the number of kept integers. A separate group calls the helpers for buttons, filters, text and
// paths without opening anything.
const std::string kReflexes =
    "fun got(box, u, p) = _keep _cast p nil; _keepI 1; 0;;\n"
    "fun gotAll(l) = if l == nil then 0 else let l -> [p r] in (_keep _cast p nil; gotAll r);;\n"
    "fun gotList(box, u, l) = gotAll l; _keepI 1; 0;;\n"
    "fun gotButton(box, u, i) = _keepI i; 0;;\n";

class Os2dDialog : public Os2dTest {
 protected:
  // The fixture's own partition takes the place of the head of the list, so relative folders
  // resolve to a path the tests know. The path ends in a slash because names are appended to it
  // directly.
  void SetUp() override
  {
    Os2dTest::SetUp();
    dir_ = makeTempDir("dlg");
    strcpy(part_.path, (dir_ + "/part/").c_str());
    savedFirst_ = Firstpack;
    Firstpack = &part_;
  }
  void TearDown() override
  {
    // The base class is torn down while the partition is still in place. Firstpack has to be
    // restored afterwards, since it points into this fixture, which is about to be destroyed. The
    // portal stops before the bus it is connected to.
    Os2dTest::TearDown();
    Firstpack = savedFirst_;
    portal_.child.stop();
    bus_.child.stop();
    removeTree(dir_);
  }
  // A private bus whose portal answers as the script says.
  void portal(const std::string& answers)
  {
    // The bus has to run first, as the portal needs its address. The variable is set last, and a
    // test calls this before it opens its first dialog.
    ASSERT_TRUE(bus_.start()) << "dbus-daemon";
    writeFile(dir_ + "/script.json", answers);
    ASSERT_TRUE(portal_.start(bus_.address, dir_ + "/script.json", dir_ + "/calls.json")) << "fake portal";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address.c_str(), 1);
  }
  // The calls the portal saw, one JSON text each.
  std::vector<std::string> calls()
  {
    // A file that isn't there yet gives an empty list, so callers can poll.
    std::ifstream in(dir_ + "/calls.json");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // Runs the script's main, then the queue until n reflex calls or the
  // dialogs are all done.
  void ask(const std::string& main, size_t reflexes)
  {
    ASSERT_NE(run(kReflexes + "fun main() = " + main + "; 0;;"), "") << log();
    // `reflexes` is a running total, because the kept integers aren't cleared between calls: a
    // test that asks four times passes 1, 2, 3 and 4. With 0 there is no reflex to wait for, and
    // the wait ends when no dialog is left.
    EXPECT_TRUE(pumpUntil([&] { return keptI().size() >= reflexes && (reflexes > 0 || D2.dialogs.empty()); }))
        << log();
  }
  // The plug-in's list has to empty first; only then are the machine's dialog objects counted, so
  // an object left behind by a finished dialog is noticed.
  bool dialogsGone()
  {
    return pumpUntil([&] { return D2.dialogs.empty(); }) && OBJcountT(&m, D2.OBJTYPDIAL) == 0;
  }
  static std::string q(const std::string& s) { return "\"" + s + "\""; }

  std::string dir_;
  Packdir part_{};
  Packdir* savedFirst_ = nullptr;
  PrivateBus bus_;
  FakePortal portal_;
};

TEST_F(Os2dDialog, ThreeFilesArriveInSelectionOrder)
{
  // The names are deliberately out of order, so sorting them anywhere on the way would show.
  portal(R"([{"response": 0, "uris": ["file:///c/3", "file:///a/1", "file:///b/2"]}])");
  ask("_DLGrflopenMulti _DLGOpenFileMulti _channel nil nil nil nil @gotList 0", 1);
  // gotAll keeps the three paths one by one from the head of the list, but gotList adds a single
  // integer at the end, which is why the wait above asks for 1.
  EXPECT_EQ(kept(), (std::vector<std::optional<std::string>>{"/c/3", "/a/1", "/b/2"}));
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_NE(calls()[0].find(R"("method": "OpenFile")"), std::string::npos) << calls()[0];
  EXPECT_NE(calls()[0].find(R"("multiple": true)"), std::string::npos) << calls()[0];
  EXPECT_TRUE(dialogsGone());
}

TEST_F(Os2dDialog, FiltersStartFoldersAndNames)
{
  // The two names lie on either side of the limit: 259 characters are still passed on, 260 are
  // not.
  const std::string name259(259, 'n'), name260(260, 'n');
  // The filter texts contain zero bytes, so their lengths are given: 7 + 12 + 4 + 4 = 27 for the
  // first and 4 + 4 = 8 for the second. The scripts fetch these entries by index with _input.
  setInputs({std::string("Images\0*.png;*.jpg\0All\0*.*\0", 27), std::string("All\0*.*\0", 8), "%documents%/sub",
             "rel/dir", "/", name259, name260, "C:\\x"});
  portal(R"([{"response": 1}, {"response": 1}, {"response": 1}, {"response": 1}, {"response": 1},
             {"response": 1}, {"response": 1}, {"response": 1}])");
  const std::vector<std::string> mains = {
      "_DLGOpenFile _channel nil nil nil _input 0",
      "_DLGOpenFile _channel nil nil nil _input 1",
      "_DLGOpenFile _channel nil _input 2 nil nil",
      "_DLGOpenFile _channel nil _input 3 nil nil",
      "_DLGSaveFile _channel nil _input 4 _input 5 nil",
      "_DLGSaveFileEx _channel nil nil _input 6 nil DLGSAVE_OVERWRITEPROMPT",
      "_DLGOpenDir _channel nil _input 7 \"unused\"",
      "_DLGOpenFile _channel nil \"\" nil nil",
  };
  // Each dialog is cancelled, as only the requests matter here. They are asked one after the
  // other, so request i belongs to entry i.
  for (const std::string& main : mains) ask(main, 0);
  const std::vector<std::string> c = calls();
  ASSERT_EQ(c.size(), mains.size()) << log();
  const std::string part = part_.path;
  // The list closes after "Images": the "*.*" entry is left out. In the next request it was the
  // only entry, and so no filters are sent at all.
  EXPECT_NE(c[0].find(R"("filters": [["Images", [[0, "*.png"], [0, "*.jpg"]]]])"), std::string::npos) << c[0];
  EXPECT_EQ(c[1].find("filters"), std::string::npos) << c[1];
  // %documents% turns into the Documents folder under HOME, and the rest of the path is kept.
  EXPECT_NE(c[2].find(R"("current_folder": ")" + std::string(getenv("HOME")) + "/Documents/sub\""), std::string::npos)
      << c[2];
  // A relative folder is placed under the partition's path, and a lone "/" further down stands for
  // the partition itself.
  EXPECT_NE(c[3].find(R"("current_folder": ")" + part + "rel/dir\""), std::string::npos) << c[3];
  EXPECT_NE(c[4].find(R"("method": "SaveFile")"), std::string::npos) << c[4];
  EXPECT_NE(c[4].find(R"("current_folder": ")" + part + "\""), std::string::npos) << c[4];
  EXPECT_NE(c[4].find(R"("current_name": ")" + name259 + "\""), std::string::npos) << c[4];
  // A name over the limit is left out of the request, not shortened.
  EXPECT_EQ(c[5].find("current_name"), std::string::npos) << c[5];
  EXPECT_NE(c[6].find(R"("directory": true)"), std::string::npos) << c[6];
  // The folder is sent unchanged; the second backslash is only JSON's way of writing one.
  EXPECT_NE(c[6].find(R"("current_folder": "C:\\x")"), std::string::npos) << c[6];
  EXPECT_NE(c[7].find(R"("current_folder": ")" + part + "\""), std::string::npos) << c[7];
}

TEST_F(Os2dDialog, AFolderUnderThePartitionComesWithoutItAndUrisAreDecoded)
{
  const std::string part = part_.path;
  // The partition is removed only at the start of a path. In the second answer it stands in the
  // middle, so the whole path is kept; in the first, "data" is all that remains.
  portal(R"([{"response": 0, "uris": ["file://)" + part + R"(data"]},
             {"response": 0, "uris": ["file:///elsewhere)" + part + R"(data"]},
             {"response": 0, "uris": ["file:///x/a%20b/%C3%A9.txt"]},
             {"response": 0, "uris": ["file:///saved/one"]}])");
  ask("_DLGrflopenDir _DLGOpenDir _channel nil nil nil @got 0", 1);
  ask("_DLGrflopenDir _DLGOpenDir _channel nil nil nil @got 0", 2);
  // %20 becomes a blank, and %C3%A9 becomes two bytes that together form one UTF-8 character.
  ask("_DLGrflopen _DLGOpenFile _channel nil nil nil nil @got 0", 3);
  ask("_DLGrflsave _DLGSaveFile _channel nil nil nil nil @got 0", 4);
  EXPECT_EQ(kept(), (std::vector<std::optional<std::string>>{"data", "/elsewhere" + part + "data", "/x/a b/\xC3\xA9.txt",
                                                             "/saved/one"}));
  EXPECT_TRUE(dialogsGone());
}

TEST_F(Os2dDialog, CancelGivesTheOpenReflexNilAndTheOthersNothing)
{
  // 1 is the portal's answer for a cancel and 2 for a dialog that ended in some other way; the
  // last one is what leads to the "NFD error!" line.
  portal(R"([{"response": 1}, {"response": 1}, {"response": 1}, {"response": 2}])");
  ask("_DLGrflopen _DLGOpenFile _channel nil nil nil nil @got 0", 1);
  // The open dialog's reflex does run on a cancel, with nil as its path.
  EXPECT_EQ(kept(), (std::vector<std::optional<std::string>>{std::nullopt}));
  ask("_DLGrflsave _DLGSaveFile _channel nil nil nil nil @got 0", 0);
  ask("_DLGrflopenDir _DLGOpenDir _channel nil nil nil @got 0", 0);
  EXPECT_TRUE(dialogsGone());
  // Still the one call from the open dialog, so the save and folder dialogs ended without running
  // theirs.
  EXPECT_EQ(keptI().size(), 1u);
  clearOutput();
  ask("_DLGrflsave _DLGSaveFile _channel nil nil nil nil @got 0", 0);
  EXPECT_TRUE(dialogsGone());
  EXPECT_TRUE(hasLine("\nNFD error!\n", 16)) << [&] { std::string s; for (auto& l : lines()) s += std::to_string(l.mask) + ":" + l.text + "|"; return s; }();
  EXPECT_TRUE(keptI().empty());
}

TEST_F(Os2dDialog, WithoutABusOrAPortalTheDialogIsCancelled)
{
  // The fixture's address has no bus behind it.
  ask("_DLGrflopen _DLGOpenFile _channel nil nil nil nil @got 0", 1);
  EXPECT_EQ(kept(), (std::vector<std::optional<std::string>>{std::nullopt}));
  bool said = false;
  // Only the start of the line is compared, as the reason in the parentheses can differ.
  for (const LoggedLine& l : lines()) said |= l.text.rfind("Dialog : no file-chooser portal answered (", 0) == 0;
  EXPECT_TRUE(said) << log();
  // A bus with no portal on it.
  ASSERT_TRUE(bus_.start());
  setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address.c_str(), 1);
  // Without this, the line logged in the first half would satisfy the second check.
  clearOutput();
  ask("_DLGrflsave _DLGSaveFile _channel nil nil nil nil @got 0", 0);
  EXPECT_TRUE(dialogsGone());
  said = false;
  for (const LoggedLine& l : lines()) said |= l.text.rfind("Dialog : no file-chooser portal answered (", 0) == 0;
  EXPECT_TRUE(said) << log();
  EXPECT_TRUE(keptI().empty());
}

TEST_F(Os2dDialog, ClosingAnOpenDialogAnswersAtOnceAndClosesTheRequest)
{
  // The portal holds its answer back, so the dialog can end only by being closed.
  portal(R"([{"hold": true}])");
  const auto t0 = Clock::now();
  EXPECT_EQ(run(kReflexes + "fun main() = let _DLGrflopen _DLGOpenFile _channel nil nil nil nil @got 0 -> d in "
                            "(_DLGClose d);;"),
            "1")
      << log();
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5)) << "never waits for the user";
  EXPECT_TRUE(dialogsGone());
  EXPECT_TRUE(keptI().empty()) << "no reflex";
  std::vector<std::string> c;
  // The close request reaches the portal some time after _DLGClose has answered, so the record is
  // polled until it holds both calls.
  EXPECT_TRUE(pumpUntil([&] {
    c = calls();
    return c.size() >= 2;
  }));
  ASSERT_EQ(c.size(), 2u);
  EXPECT_NE(c[1].find(R"("method": "Close")"), std::string::npos) << c[1];
  EXPECT_EQ(run("fun main() = _DLGClose nil;;"), "nil");
}

TEST_F(Os2dDialog, AQuestionStillOpenAtUnloadIsClosed)
{
  portal(R"([{"hold": true}])");
  ASSERT_EQ(run(kReflexes + "fun main() = _DLGrflopen _DLGOpenFile _channel nil nil nil nil @got 0; 0;;"), "0");
  // Waits until the portal has seen the request, so that unloading meets a question that is really
  // open.
  ASSERT_TRUE(pumpUntil([&] { return calls().size() == 1; }));
  const auto t0 = Clock::now();
  EXPECT_EQ(kivoPlugin_libos2d24.unload(), 0);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
  EXPECT_TRUE(D2.dialogs.empty());
}

TEST(Os2dDialogParts, ButtonsFiltersTextAndPaths)
{
  // Each button is given as flags, id and text. In SDL, flag 1 makes it the Return button and 2
  // the Escape button. In type 3, Yes and No both carry 1, and Cancel answers 2.
  struct Case {
    int type;
    std::vector<std::tuple<Uint32, int, std::string>> buttons;
  } cases[] = {
      {0, {{1, 1, "OK"}}},
      {1, {{1, 1, "OK"}, {2, 0, "Cancel"}}},
      {2, {{1, 1, "Yes"}, {2, 0, "No"}}},
      {3, {{1, 1, "Yes"}, {1, 0, "No"}, {2, 2, "Cancel"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::tuple<Uint32, int, std::string>> got;
    for (const SDL_MessageBoxButtonData& b : D2boxButtons(c.type)) got.push_back({b.flags, b.buttonid, b.text});
    EXPECT_EQ(got, c.buttons) << c.type;
  }
  // Bytes from 0x80 upwards become two: E9 turns into C3 A9 and FF into C3 BF, while ASCII stays
  // as it is.
  EXPECT_EQ(D2latin1ToUtf8("caf\xE9 \xFF!"), "caf\xC3\xA9 \xC3\xBF!");
  // The walk ends with the string, even without a closing empty description.
  const std::vector<PortalFilter> f = D2filterList(std::string("Pics (*.png)\0*.png;*.gif;\0Text\0*.txt", 36));
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].name, "Pics (*.png)");
  // The semicolon at the end of the patterns adds no empty third one.
  EXPECT_EQ(f[0].patterns, (std::vector<std::string>{"*.png", "*.gif"}));
  EXPECT_EQ(f[1].patterns, (std::vector<std::string>{"*.txt"}));
  // A description with no patterns after it yields no filter.
  EXPECT_TRUE(D2filterList(std::string("Lone\0", 5)).empty());
  // An escape with only one digit is kept as text, and a path without the file scheme comes back
  // unchanged.
  EXPECT_EQ(D2pathFromUri("file:///a%2"), "/a%2");
  EXPECT_EQ(D2pathFromUri("/plain"), "/plain");
}

// ---- message boxes --------------------------------------------------------------------

class Os2dMessageBox : public Os2dTest {
 protected:
  void TearDown() override
  {
    Os2dTest::TearDown();
    // An empty optional means that DISPLAY wasn't set before the test, so it is removed again and
    // not set to an empty text.
    if (savedDisplay_) setenv("DISPLAY", savedDisplay_->c_str(), 1);
    else unsetenv("DISPLAY");
  }
  void SetUp() override
  {
    Os2dTest::SetUp();
    if (const char* d = getenv("DISPLAY")) savedDisplay_ = d;
  }
  // Answers the box titled title with key on display, retrying until the box
  // is up; true once the dialog is done. SDL shows a box from a child it
  // forks, and under qemu-user a child forked while other threads run can
  // stall before it does anything: a box that never comes up has its child
  // (one of ours not in `before`) killed, and false is returned.
  bool press(const std::string& display, const std::string& title, const std::string& key,
             const std::vector<pid_t>& before)
  {
    const auto start = Clock::now();
    // Stays true once the window has been found. Children are killed only if it never appeared in
    // 30 seconds; a box that did appear gets keys until the 60 seconds are over.
    bool seen = false;
    // A key that comes before the box reads its input is lost: pressed again
    // until the answer arrives.
    while (Clock::now() < start + std::chrono::seconds(60) && !D2.dialogs.empty()) {
      const std::string id = viewableWindow(display, title);
      seen |= !id.empty();
      // --sync waits until the window has the focus, so that the key goes to the box.
      if (!id.empty()) commandOutput("DISPLAY=" + display + " xdotool windowfocus --sync " + id + " key " + key);
      if (!seen && Clock::now() > start + std::chrono::seconds(30)) {
        // `before` has to be taken before the box is opened: children that were already running,
        // such as a server the test needs, are spared by it.
        for (pid_t child : TSchildrenOf(getpid()))
          if (std::find(before.begin(), before.end(), child) == before.end()) kill(child, SIGKILL);
        return false;
      }
      // A short turn of the queue between two presses lets an answer come in before the key is
      // sent again.
      pumpUntil([&] { return D2.dialogs.empty(); }, 1);
    }
    return D2.dialogs.empty();
  }
  std::optional<std::string> savedDisplay_;
};

TEST_F(Os2dMessageBox, ReturnAndEscapePickTheirButtons)
{
  XvfbServer x;
  ASSERT_TRUE(x.start()) << "Xvfb";
  setenv("DISPLAY", x.display.c_str(), 1);
  struct Case {
    int type;
    const char* key;
    // The id of the button the key picks: in type 3 Return gives 1 and Escape gives 2. Type 9 is
    // outside 0 to 3 and still answers 1 to Return.
    int answer;
  } cases[] = {{3, "Return", 1}, {3, "Escape", 2}, {1, "Escape", 0}, {9, "Return", 1}, {2, "Escape", 0}};
  // n counts answered boxes and boxes counts attempts. Each attempt gets a new title, so the
  // window search can't find a box from an earlier one.
  int n = 0, boxes = 0;
  for (const Case& c : cases) {
    bool answered = false;
    std::string title;
    // A box whose child stalled fails without a reflex and is asked again.
    for (int attempt = 0; attempt < 3 && !answered; attempt++) {
      title = "box" + std::to_string(boxes++);
      const std::vector<pid_t> before = TSchildrenOf(getpid());
      ASSERT_EQ(run(kReflexes + "fun main() = _DLGrflmessage _DLGMessageBox _channel nil \"" + title +
                    "\" \"Question \xE9?\" " + std::to_string(c.type) + " @gotButton 0; 0;;"),
                "0")
          << log();
      answered = press(x.display, title, c.key, before);
      if (!answered) {
        // The failed box has to leave the list before the next attempt, because press() takes an
        // empty list as its sign of success.
        ASSERT_TRUE(pumpUntil([&] { return D2.dialogs.empty(); })) << title << "\n" << log();
      }
    }
    ASSERT_TRUE(answered) << title << "\n" << log();
    n++;
    // The dialog can be gone before its reflex has run, so the answer is waited for separately.
    ASSERT_TRUE(pumpUntil([&] { return keptI().size() == static_cast<size_t>(n); })) << title << "\n" << log();
    EXPECT_EQ(OTOI(keptI().back()), c.answer) << c.type << " " << c.key;
  }
  EXPECT_TRUE(pumpUntil([&] { return D2.dialogs.empty(); }));
}

TEST_F(Os2dMessageBox, WithNoDisplayTheBoxFailsWithoutAReflex)
{
  unsetenv("DISPLAY");
  // Asks SDL for X11 explicitly, so that the missing display makes the box fail.
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ASSERT_EQ(run(kReflexes + "fun main() = _DLGrflmessage _DLGMessageBox _channel nil nil nil 0 @gotButton 0; 0;;"),
            "0");
  // The script has already answered 0 by now; the failure shows up only while the queue is pumped.
  EXPECT_TRUE(pumpUntil([&] { return D2.dialogs.empty(); }));
  EXPECT_EQ(OBJcountT(&m, D2.OBJTYPDIAL), 0);
  EXPECT_TRUE(keptI().empty());
  bool said = false;
  for (const LoggedLine& l : lines()) said |= l.mask == 2 && l.text.rfind("\nError showing message box ", 0) == 0;
  EXPECT_TRUE(said) << log();
  // With a nil channel the native answers nil.
  EXPECT_EQ(run("fun main() = _DLGMessageBox nil nil nil nil 0;;"), "nil");
}

}  // namespace
