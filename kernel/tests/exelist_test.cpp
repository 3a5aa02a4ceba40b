// The external-program list and its natives.
#include <gtest/gtest.h>

#include <string>

#include "kernel/exelist.h"
#include "kernel/partition.h"
#include "kernel/tests/sysnative_fixture.h"

namespace {

TEST(ExeList, AddDeleteAndSearch)
{
  SCexeInit();
  // The name limit is inclusive: a name of exactly SC_EXE_NAME_MAX characters is accepted, one
  // more is refused, and the key has the same upper bound.
  const std::string longest(SC_EXE_NAME_MAX, 'n');
  const std::string tooLong(SC_EXE_NAME_MAX + 1, 'n');
  const std::string longPath(SC_EXE_PATH_MAX + 1, 'p');
  struct Add {
    std::string name, key, path;
    bool atHead;
    int result;
  } adds[] = {
      {"viewer", "png", "/usr/bin/a", false, 0},  {"viewer", "jpg", "/usr/bin/b", false, 0},
      {"editor", "png", "/usr/bin/c", true, 0},   {"viewer", "png", "/usr/bin/d", false, -1},
      {longest, "k", "/p", false, 0},             {tooLong, "k", "/p", false, -1},
      {"x", tooLong, "/p", false, -1},            {"x", "k", longPath, false, -1},
  };
  for (const Add& a : adds)
    EXPECT_EQ(SCexeAdd(a.name.c_str(), a.key.c_str(), a.path.c_str(), a.atHead), a.result) << a.name;
  // Four of the eight adds succeed. The others fail on a repeated name and key pair, a long name,
  // a long key and a long path. "viewer" may appear twice because its keys differ.
  ASSERT_EQ(SCexeEntries().size(), 4u);
  EXPECT_EQ(SCexeEntries().front().name, "editor");

  // The search takes the key first and the name second, and a null name matches any program. The
  // list now starts with editor/png, ahead of viewer/png, so the path is /usr/bin/c.
  const SCexeEntry* e = SCexeSearch("png", nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->path, "/usr/bin/c");  // the head entry
  e = SCexeSearch("png", "viewer");
  ASSERT_NE(e, nullptr);
  // Still the first path: the refused duplicate with /usr/bin/d did not replace it.
  EXPECT_EQ(e->path, "/usr/bin/a");
  EXPECT_EQ(SCexeSearch("gif", nullptr), nullptr);
  EXPECT_EQ(SCexeSearch(nullptr, "viewer"), nullptr);

  EXPECT_EQ(SCexeDel("viewer", "png"), 0);
  EXPECT_EQ(SCexeDel("viewer", "png"), -1);
  EXPECT_EQ(SCexeSearch("png", "viewer"), nullptr);
  SCexeEnd();
  EXPECT_TRUE(SCexeEntries().empty());
}

// Runs the list's natives from script text against a recording host. Each test starts with an
// initialised list and picks disk or cache mode through cacheMode before it evaluates a script.
class ExeNativeTest : public SysNativeTest {
 protected:
  ExeNativeTest() : SysNativeTest({"_startExe", "_refreshExe", "_getExe", "_addExe", "_delExe", "_fileSign"}) {}
  void SetUp() override
  {
    SysNativeTest::SetUp();
    savedCache_ = Cachepack;
    savedFirst_ = Firstpack;
    SCexeInit();
  }
  void TearDown() override
  {
    // The globals may point at cache_ and disk_, which die with the fixture, so they must be put
    // back before it is destroyed.
    Cachepack = savedCache_;
    Firstpack = savedFirst_;
    SCexeEnd();
    SysNativeTest::TearDown();
  }
  // Cache mode means that Firstpack and Cachepack are the same directory. Pointing Firstpack at
  // disk_ makes them differ, which opens the list to the natives.
  void cacheMode(bool on)
  {
    Cachepack = &cache_;
    Firstpack = on ? &cache_ : &disk_;
  }
  Packdir cache_{}, disk_{};
  Packdir* savedCache_ = nullptr;
  Packdir* savedFirst_ = nullptr;
};

TEST_F(ExeNativeTest, TheEmptyListAndTheHostThatAddsNothing)
{
  cacheMode(false);
  EXPECT_EQ(eval(R"(_getExe "viewer")"), "nil");
  EXPECT_EQ(eval(R"(_getExe nil)"), "nil");
  // Discards the log so far, so that the later search sees just the lines written from here on.
  logSince();
  EXPECT_EQ(eval(R"(_addExe "viewer" nil)"), "nil");
  // The host answers 0 and, like the launcher's, adds nothing to the list.
  auto addExe = [this] {
    // Calls the native directly: the stack is rewound to envSlot_, the name is pushed before the
    // path, and the single result is pulled.
    m.pp = envSlot_;
    pushString("viewer");
    pushString("/usr/bin/viewer");
    EXPECT_EQ(SCaddExe(&m), 0);
    return MMpull(&m);
  };
  EXPECT_EQ(addExe(), ITOO(0));
  EXPECT_EQ(eval(R"(_refreshExe)"), "0");
  EXPECT_EQ(eval(R"(_getExe "viewer")"), "nil");
  // The 0 is the host's answer, given although the list holds no such entry.
  EXPECT_EQ(eval(R"(_delExe "viewer" "png")"), "0");
  EXPECT_EQ(eval(R"(_delExe nil "png")"), "nil");
  EXPECT_EQ(eval(R"(_startExe "viewer" "png" "a.png")"), R"("viewer")");
  EXPECT_NE(logSince().find("_startExe : no program viewer listed for png\n"), std::string::npos);
  EXPECT_EQ(eval(R"(_startExe "viewer" nil "a.png")"), R"("viewer")");
  // The calls with a nil path, a nil name or a nil key, and the start of an unlisted program,
  // never reached the host.
  EXPECT_EQ(RecordingHost::calls(),
            (std::vector<std::string>{"addExe viewer /usr/bin/viewer", "refreshExe", "delExe viewer png"}));
  SChost = {};  // no host: nothing can be added or removed
  EXPECT_EQ(addExe(), NIL);
  EXPECT_EQ(eval(R"(_delExe "viewer" "png")"), "nil");
}

TEST_F(ExeNativeTest, KeysOfAListedNameInListOrder)
{
  cacheMode(false);
  const std::string longest(SC_EXE_NAME_MAX, 'n');
  ASSERT_EQ(SCexeAdd("viewer", "png", "/usr/bin/a", false), 0);
  ASSERT_EQ(SCexeAdd("editor", "txt", "/usr/bin/b", false), 0);
  ASSERT_EQ(SCexeAdd("viewer", "jpg", "/usr/bin/c", false), 0);
  ASSERT_EQ(SCexeAdd(longest.c_str(), "k", "/usr/bin/d", false), 0);
  ASSERT_EQ(SCexeAdd("", "any", "/usr/bin/e", false), 0);
  // The result is a chain of pairs, each holding a key and the rest, closed by nil. The editor
  // entry between the two viewer entries is skipped.
  EXPECT_EQ(eval(R"(_getExe "viewer")"), R"(["png" ["jpg" nil]])");
  EXPECT_EQ(eval(R"(_getExe "editor")"), R"(["txt" nil])");
  EXPECT_EQ(eval(R"(_getExe nil)"), R"(["any" nil])");  // nil is the empty name
  EXPECT_EQ(eval("_getExe \"" + longest + "\""), R"(["k" nil])");
  // If the name were cut to the limit instead of refused, it would match the longest entry and
  // give its key "k".
  EXPECT_EQ(eval("_getExe \"" + longest + "n\""), "nil");  // 128 bytes
  EXPECT_EQ(eval(R"(_getExe "none")"), "nil");
  // A listed program starts through the host with its path and the arguments.
  EXPECT_EQ(eval(R"(_startExe "viewer" "jpg" "b.jpg")"), R"("viewer")");
  // The native answers with the name it was given, here nil, although the program does start, as
  // the second recorded call shows.
  EXPECT_EQ(eval(R"(_startExe nil "png" "c.png")"), "nil");  // any name: the first png entry
  EXPECT_EQ(RecordingHost::calls(), (std::vector<std::string>{"startExe /usr/bin/c b.jpg", "startExe /usr/bin/a c.png"}));
  // Refreshing empties the list before the host fills it again.
  EXPECT_EQ(eval(R"(_refreshExe)"), "0");
  EXPECT_EQ(eval(R"(_getExe "viewer")"), "nil");
}

TEST_F(ExeNativeTest, CacheModeClosesTheList)
{
  ASSERT_EQ(SCexeAdd("viewer", "png", "/usr/bin/a", false), 0);
  cacheMode(true);
  logSince();
  EXPECT_EQ(eval(R"(_getExe "viewer")"), "nil");
  EXPECT_EQ(eval(R"(_refreshExe)"), "0");
  EXPECT_EQ(eval(R"(_delExe "viewer" "png")"), "nil");
  EXPECT_EQ(eval(R"(_startExe "viewer" "png" "")"), R"("viewer")");
  EXPECT_TRUE(RecordingHost::calls().empty());  // the host was never asked
  // Back in disk mode the entry is visible again, so the refresh and the delete left the list
  // alone even though the refresh answered 0.
  cacheMode(false);
  EXPECT_EQ(eval(R"(_getExe "viewer")"), R"(["png" nil])");  // the refresh changed nothing
}

}  // namespace
