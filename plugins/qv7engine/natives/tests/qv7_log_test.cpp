// "QV7Log.pkg" through scripts: its object type, event and rows, the one
// object and its callback, the renderer's level, lines from another
// thread, the end of the object's channel and the package's free. Lines
// reach the callback through the fixture's event queue, which the tests
// run until a last line of their own (a critical one, which every level
// lets through) has arrived: events run in the order they were posted.
#include <OgreLogManager.h>

#include <thread>

#include "plugins/qv7engine/core/qv7_standins.h"
#include "plugins/qv7engine/core/tests/qv7_signature.h"
#include "plugins/qv7engine/natives/qv7_log_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"

namespace {

const char* const kScript =
    "fun cb(line, u) = _keep line; _keepI u; 0;;\n"
    "fun cb2(line, u) = _keep strcat \"2: \" line; _keepI u; 0;;\n"
    "fun main() = 0;;\n"
    "fun at(level) = QV7CbLogs _channel @cb 42 level;;\n"
    "fun on() = at 1;;\n"
    "fun levelnil() = at nil;; fun level0() = at 0;; fun level1() = at 1;; fun level2() = at 2;;\n"
    "fun level3() = at 3;;\n"
    "fun off() = QV7CbLogs _channel nil 0 1;;\n"
    "fun other() = QV7CbLogs _otherChannel @cb2 5 1;;\n"
    "fun nochannel() = QV7CbLogs nil @cb 1 1;;\n";

class Qv7LogNativesTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    Qv7SceneNativesTest::SetUp();
    if (HasFatalFailure()) return;
    static const NativeDefinition rows[] = {{"_otherChannel", 0, "fun [] Chn", otherChannel}};
    m.pp = envSlot_;
    ASSERT_EQ(PKhardpak2(&m, "qv7logtest", 1, rows), 0);
    m.tapeEnd[baseEnvSlot_] = env();
    ASSERT_EQ(run(kScript), "0");
  }
  static int otherChannel(Mmachine* m) { return MMpush(m, ITOO(9)); }

  // Runs a function of the script; its result as show() renders it.
  std::string script(const char* name)
  {
    return ScriptTest::call(name) == 1 ? result : "<failed>";
  }
  static void log(const std::string& line, Ogre::LogMessageLevel level = Ogre::LML_NORMAL)
  {
    Ogre::LogManager::getSingleton().logMessage(line, level);
  }
  bool kept(const std::string& line)
  {
    for (const auto& k : pluginRecord().kept)
      if (k && *k == line) return true;
    return false;
  }
  // Logs a critical line and runs the events until the callback has kept
  // it (behind the prefix that callback puts before its lines).
  bool fence(const std::string& name, const std::string& prefix = "")
  {
    log(name, Ogre::LML_CRITICAL);
    return pumpUntil([&] { return kept(prefix + name); });
  }
  int objects() { return OBJcountT(&m, QV7logPkg.type); }
};

}  // namespace

TEST_F(Qv7LogNativesTest, TheTypeEventAndRowsAreRegisteredAfterTheEnginesOwn)
{
  const std::vector<TypeCall>& types = os2dRecord().types;
  const auto logs = std::find_if(types.begin(), types.end(), [](const TypeCall& t) { return t.name == "QV7_LOGS"; });
  ASSERT_NE(logs, types.end());
  EXPECT_EQ(logs->reflexes, 1);
  EXPECT_EQ(logs->flag, 1);
  EXPECT_EQ(logs->number, QV7logPkg.type);
  for (int t : QV7plugin.types) EXPECT_GT(logs->number, t);

  const std::vector<EventBinding>& b = os2dRecord().bindings;
  const auto event =
      std::find_if(b.begin(), b.end(), [](const EventBinding& e) { return e.number == QV7logPkg.event; });
  ASSERT_NE(event, b.end());
  EXPECT_EQ(event->hook, getLogCallback);

  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  const auto first = std::find_if(rows.begin(), rows.end(), [](const RegisteredRow& r) { return r.name == "QV7Logs"; });
  ASSERT_NE(first, rows.end());
  ASSERT_GE(rows.end() - first, QV7_LOG_ROWS);
  EXPECT_EQ(first[0], (RegisteredRow{"QV7Logs", -3, "", 0}));
  EXPECT_EQ(first[1], (RegisteredRow{"QV7CbLogs", 4, "fun [Chn fun [S u0] u1 u0 I] I", 0}));
  EXPECT_EQ(qv7sig::arity(first[1].signature), 4);
  const auto& packages = os2dRecord().packages;
  EXPECT_NE(std::find_if(packages.begin(), packages.end(),
                         [](const PackageCall& p) { return p.name == "QV7Log.pkg" && p.count == 2 && p.rc == 0; }),
            packages.end());
  // Scripts name the type.
  EXPECT_EQ(run("typeof l = QV7Logs;; fun main() = l == nil;;"), "1");
  EXPECT_NE(QV7logPkg.listener, nullptr);
  EXPECT_FALSE(kivoRoot->GetLogEnable());
}

TEST_F(Qv7LogNativesTest, ANilChannelMakesNothing)
{
  EXPECT_EQ(script("nochannel"), "nil");
  EXPECT_EQ(objects(), 0);
  EXPECT_FALSE(kivoRoot->GetLogEnable());
}

// The line the renderer wrote reaches the callback byte for byte as the VM
// log has it, with the user value, on the VM thread in a later frame.
TEST_F(Qv7LogNativesTest, ALineReachesTheCallbackAsTheLogHasItWithTheUserValue)
{
  EXPECT_EQ(script("on"), "1");
  EXPECT_EQ(objects(), 1);
  EXPECT_TRUE(kivoRoot->GetLogEnable());
  const int32_t record = OBJfindTH(&m, QV7logPkg.type, handle(kivoRoot));
  ASSERT_GE(record, 0);
  EXPECT_EQ(MMfetch(&m, record, OBJ_CHANNEL), ITOO(7));
  EXPECT_EQ(MMfetch(&m, record, OBJ_FATHER_TYPE), ITOO(-1));
  EXPECT_EQ(held(MMfetch(&m, record, OBJ_VALUE)), kivoRoot);

  const std::string line = "A \"quoted\" line, tab\tand 8-bit \xc3\xa9 bytes";
  seen();
  log(line);
  EXPECT_TRUE(saw(seen(), {2, line + "\n"}));
  EXPECT_FALSE(kept(line)) << "not before the events run";
  ASSERT_TRUE(pumpUntil([&] { return kept(line); }));
  const auto& k = pluginRecord().kept;
  for (size_t i = 0; i < k.size(); i++) {
    if (k[i] && *k[i] == line) {
      EXPECT_EQ(keptI().at(i), ITOO(42));
    }
  }
}

// What each level lets through to the VM log and to the callback: the
// renderer drops lines below it, and the VM log never has warnings.
TEST_F(Qv7LogNativesTest, TheLevelIsTheRenderersMinimumAndNilIsNormal)
{
  struct Case {
    const char* level;
    bool trivial, normal, warning;  // reach the callback
  };
  const Case cases[] = {
      {"nil", false, true, true}, {"1", true, true, true}, {"2", false, true, true},
      {"3", false, false, true},  {"0", true, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    ASSERT_EQ(script(("level" + std::string(c.level)).c_str()), "1");
    const std::string tag = " " + std::to_string(n++);
    clearOutput();
    log("trivial" + tag, Ogre::LML_TRIVIAL);
    log("normal" + tag, Ogre::LML_NORMAL);
    log("warning" + tag, Ogre::LML_WARNING);
    ASSERT_TRUE(fence("critical" + tag));
    EXPECT_EQ(kept("trivial" + tag), c.trivial);
    EXPECT_EQ(kept("normal" + tag), c.normal);
    EXPECT_EQ(kept("warning" + tag), c.warning);
    const std::vector<LoggedLine> l = seen();
    EXPECT_EQ(saw(l, {16, "trivial" + tag + "\n"}), c.trivial);
    EXPECT_EQ(saw(l, {2, "normal" + tag + "\n"}), c.normal);
    for (const LoggedLine& w : l) EXPECT_NE(w.text, "warning" + tag + "\n");
    EXPECT_TRUE(saw(l, {2, "critical" + tag + "\n"}));
  }
}

// The renderer may log on any thread: the line waits for the VM thread.
TEST_F(Qv7LogNativesTest, ALineFromAnotherThreadArrivesOnTheVmThread)
{
  ASSERT_EQ(script("on"), "1");
  std::thread worker([] { log("from a worker"); });
  worker.join();
  EXPECT_FALSE(kept("from a worker"));
  ASSERT_TRUE(pumpUntil([&] { return kept("from a worker"); }));
}

// A nil callback switches forwarding off: the VM log still has the lines,
// the callback no more; a line that follows a new callback arrives alone.
TEST_F(Qv7LogNativesTest, ANilCallbackStopsForwarding)
{
  ASSERT_EQ(script("on"), "1");
  ASSERT_TRUE(fence("before"));
  EXPECT_EQ(script("off"), "1");
  EXPECT_FALSE(kivoRoot->GetLogEnable());
  EXPECT_EQ(objects(), 1);
  seen();
  log("while off");
  EXPECT_TRUE(saw(seen(), {2, "while off\n"}));
  ASSERT_EQ(script("on"), "1");
  ASSERT_TRUE(fence("after"));
  EXPECT_FALSE(kept("while off"));
}

// A call from another channel keeps the first object, on its channel, and
// replaces the callback and its user value.
TEST_F(Qv7LogNativesTest, ASecondChannelReplacesTheCallbackOfTheOneObject)
{
  ASSERT_EQ(script("on"), "1");
  const int32_t value = MMfetch(&m, OBJfindTH(&m, QV7logPkg.type, handle(kivoRoot)), OBJ_VALUE);
  EXPECT_EQ(script("other"), "1");
  EXPECT_EQ(objects(), 1);
  const int32_t record = OBJfindTH(&m, QV7logPkg.type, handle(kivoRoot));
  ASSERT_GE(record, 0);
  EXPECT_EQ(MMfetch(&m, record, OBJ_VALUE), value);
  EXPECT_EQ(MMfetch(&m, record, OBJ_CHANNEL), ITOO(7));
  clearOutput();
  ASSERT_TRUE(fence("replaced", "2: "));
  EXPECT_FALSE(kept("replaced"));
  for (int32_t u : keptI()) EXPECT_EQ(u, ITOO(5));
}

// The end of the object's channel switches forwarding off; a line posted
// before is dropped, its copy freed, and a later object works again.
TEST_F(Qv7LogNativesTest, EndingTheChannelStopsForwardingAndDropsWhatWasQueued)
{
  ASSERT_EQ(script("on"), "1");
  log("queued");
  EXPECT_EQ(run("fun main() = _endChannel;;"), "0");
  EXPECT_EQ(objects(), 0);
  EXPECT_FALSE(kivoRoot->GetLogEnable());
  pump();
  EXPECT_FALSE(kept("queued"));
  ASSERT_EQ(run(kScript), "0");
  ASSERT_EQ(script("on"), "1");
  EXPECT_EQ(objects(), 1);
  ASSERT_TRUE(fence("new object"));
}

// The free takes the lines no handler took: they never reach the
// callback, though its object lives on.
TEST_F(Qv7LogNativesTest, FreeingDropsTheLinesStillQueued)
{
  ASSERT_EQ(script("on"), "1");
  log("left behind");
  EXPECT_EQ(KIVOfreeLogs(), 0);
  EXPECT_EQ(QV7logPkg.listener, nullptr);
  pump();
  EXPECT_FALSE(kept("left behind"));
  EXPECT_EQ(objects(), 1);
  // Nothing is told any more.
  log("after the free");
  pump();
  EXPECT_FALSE(kept("after the free"));
}

// A listener the root no longer holds is the renderer's refusal, which the
// free lets pass: the listener is deleted all the same.
TEST_F(Qv7LogNativesTest, FreeingAListenerTheRootNoLongerHolds)
{
  ASSERT_NE(QV7logPkg.listener, nullptr);
  kivoRoot->RemoveLogListener(QV7logPkg.listener);
  EXPECT_THROW(kivoRoot->RemoveLogListener(QV7logPkg.listener), Ogre::Exception);
  seen();
  EXPECT_EQ(KIVOfreeLogs(), 0);
  EXPECT_EQ(QV7logPkg.listener, nullptr);
  for (const LoggedLine& l : seen()) EXPECT_EQ(l.text.find("xception"), std::string::npos) << l.text;
}

// A restart deletes the engine's objects with the root, the log object
// among them; the new root has a listener of its own, and the callback a
// script sets again gets the new root's lines.
TEST_F(Qv7LogNativesTest, ARestartTakesTheObjectAndTheNextCallbackHearsTheNewRoot)
{
  EXPECT_EQ(script("on"), "1");
  ASSERT_TRUE(fence("before the restart"));
  EXPECT_EQ(call("QV7ResetEngine", {}), ITOO(1));
  ASSERT_NE(kivoRoot, nullptr);
  EXPECT_EQ(objects(), 0);
  EXPECT_NE(QV7logPkg.listener, nullptr);
  EXPECT_FALSE(kivoRoot->GetLogEnable());
  EXPECT_EQ(script("on"), "1");
  EXPECT_EQ(objects(), 1);
  EXPECT_TRUE(fence("after the restart"));
}
