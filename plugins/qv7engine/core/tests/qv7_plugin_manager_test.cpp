// The engine plug-in manager with small libraries of the test's own whose
// entry points record their calls in a file.
#include "plugins/qv7engine/core/qv7_plugin_manager.h"
#include "plugins/qv7engine/core/tests/qv7_blocks_fixture.h"

using QV7::SPlugin;
using QV7::SPluginManager;

// Runs the manager against real libraries loaded into the test process. Their entry points append
// a line to a log file named by an environment variable, so the tests check order and count of
// calls from that file and the rest from the captured OGRE log.
class Qv7PluginManagerTest : public Qv7BlocksTest {
 protected:
  void SetUp() override
  {
    Qv7BlocksTest::SetUp();
    calls_ = dir_ + "/calls.txt";
    // The libraries read the variable from this same process, so it has to be set before a test
    // loads one.
    setenv("QV7_TEST_PLUGIN_LOG", calls_.c_str(), 1);
  }
  void TearDown() override
  {
    unsetenv("QV7_TEST_PLUGIN_LOG");
    Qv7BlocksTest::TearDown();
  }
  // Reads the whole file each time, so the result is cumulative: a load followed by an unload
  // gives "start\nstop\n", not just the last call.
  std::string calls() { return qv7Read(calls_); }
  // OGRE's lines at critical level.
  std::vector<std::string> critical()
  {
    // Keeps the logged order, so back() is the latest critical line.
    std::vector<std::string> out;
    for (const auto& [level, text] : ogreLines())
      if (level == Ogre::LML_CRITICAL) out.push_back(text);
    return out;
  }
  std::string calls_;
};

TEST_F(Qv7PluginManagerTest, FileNames)
{
  // The suffix is added unless the name already ends in ".so": "so" has no dot and becomes
  // "so.so", while ".so" stays as it is.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"physics", "physics.so"}, {"physics.so", "physics.so"}, {"so", "so.so"}, {"", ".so"}, {".so", ".so"}};
  for (const auto& [name, file] : rows) {
    const SPlugin p(name);
    EXPECT_EQ(p.GetInfo().fileName, file) << name;
    // The test libraries leave this default name in place after loading, so they all share the key
    // "Unknow" in the tests below.
    EXPECT_EQ(p.GetInfo().name, "Unknow");
    EXPECT_EQ(p.GetInfo().license, "Unknow");
    EXPECT_FALSE(p.IsLoaded());
    EXPECT_EQ(p.GetSymbol("QV7_Start"), nullptr);
  }
}

TEST_F(Qv7PluginManagerTest, AMissingLibraryRaisesTheLoadersText)
{
  SPlugin p(dir_ + "/absent");
  try {
    p.Load();
    FAIL() << "loaded";
  } catch (const Ogre::InternalErrorException& e) {
    // The loader's own message begins with the path again. Only that much is compared exactly; its
    // remaining wording is searched for one phrase.
    const std::string prefix = "Cannot load plugin \"" + dir_ + "/absent.so\".  System error: " + dir_ + "/absent.so";
    EXPECT_EQ(e.getDescription().substr(0, prefix.size()), prefix) << e.getDescription();
    EXPECT_NE(e.getDescription().find("No such file"), std::string::npos);
    EXPECT_EQ(std::string(e.getSource()), "SPlugin::Load");
  }
  EXPECT_FALSE(p.IsLoaded());
  // The loading line is logged even when the load then fails.
  EXPECT_EQ(critical(), std::vector<std::string>{"Loading QV7 plugin \"" + dir_ + "/absent.so\""});
}

TEST_F(Qv7PluginManagerTest, LoadStartsOnceAndTheEndStops)
{
  {
    SPluginManager manager;
    EXPECT_EQ(&SPluginManager::getSingleton(), &manager);
    EXPECT_TRUE(manager.GetPluginList().empty());
    manager.Load(QV7_TEST_PLUGIN_WHOLE);
    EXPECT_EQ(calls(), "start\n");
    EXPECT_EQ(manager.GetPluginList(), std::vector<std::string>{"Unknow"});
    EXPECT_EQ(critical(), std::vector<std::string>{std::string("Loading QV7 plugin \"") + QV7_TEST_PLUGIN_WHOLE + "\""});
  }
  // The manager's destructor stops what is still registered, then closes it, hence the inner
  // scope.
  EXPECT_EQ(calls(), "start\nstop\n");
  EXPECT_EQ(critical().back(), std::string("Unloading plugin \"") + QV7_TEST_PLUGIN_WHOLE + "\"");
  EXPECT_EQ(SPluginManager::getSingletonPtr(), nullptr);
}

TEST_F(Qv7PluginManagerTest, UnloadByKeyAndByPlugin)
{
  SPluginManager manager;
  manager.Load(QV7_TEST_PLUGIN_WHOLE);
  manager.Unload("Absent");  // no such key: nothing
  EXPECT_EQ(manager.GetPluginList().size(), 1u);
  manager.Unload("Unknow");
  EXPECT_EQ(calls(), "start\nstop\n");
  EXPECT_TRUE(manager.GetPluginList().empty());
  // Not registered: deleted (its library closed) without a stop.
  SPlugin* loose = new SPlugin(QV7_TEST_PLUGIN_WHOLE);
  // Loading through the plugin itself does not call its start entry point; only the manager does,
  // so the log below is unchanged.
  loose->Load();
  EXPECT_TRUE(loose->IsLoaded());
  EXPECT_NE(loose->GetSymbol("QV7_Stop"), nullptr);
  manager.Unload(loose);
  EXPECT_EQ(calls(), "start\nstop\n");
  EXPECT_EQ(critical().back(), std::string("Unloading plugin \"") + QV7_TEST_PLUGIN_WHOLE + "\"");
}

TEST_F(Qv7PluginManagerTest, AnotherObjectOfARegisteredKeyLeavesTheRegisteredOne)
{
  SPluginManager manager;
  manager.Load(QV7_TEST_PLUGIN_WHOLE);
  // Both plugins have the key "Unknow", but the object decides: matching by key alone would have
  // stopped the registered one and logged "stop".
  manager.Unload(new SPlugin(QV7_TEST_PLUGIN_NOSTOP));
  EXPECT_EQ(calls(), "start\n");
  EXPECT_EQ(manager.GetPluginList(), std::vector<std::string>{"Unknow"});
}

TEST_F(Qv7PluginManagerTest, WithoutStartTheLoadRaisesAndTheEntryStays)
{
  SPluginManager manager;
  try {
    manager.Load(QV7_TEST_PLUGIN_NOSTART);
    FAIL() << "started";
  } catch (const Ogre::InternalErrorException& e) {
    EXPECT_EQ(e.getDescription(), "Cannot find the \"Start\" symbol in QV7 plugin Unknow");
    EXPECT_EQ(std::string(e.getSource()), "SPluginManager::Load");
  }
  // Registration comes before the start symbol is looked up, so the entry survives the exception
  // and can still be unloaded, which calls stop without any start.
  EXPECT_EQ(manager.GetPluginList(), std::vector<std::string>{"Unknow"});
  manager.Unload("Unknow");
  EXPECT_EQ(calls(), "stop\n");
}

TEST_F(Qv7PluginManagerTest, WithoutStopTheUnloadRaisesAndTheEndClosesIt)
{
  {
    SPluginManager manager;
    manager.Load(QV7_TEST_PLUGIN_NOSTOP);
    try {
      manager.Unload("Unknow");
      FAIL() << "unloaded";
    } catch (const Ogre::InternalErrorException& e) {
      EXPECT_EQ(e.getDescription(), "Cannot find the \"Stop\" symbol in QV7 plugin Unknow");
      EXPECT_EQ(std::string(e.getSource()), "SPluginManager::Unload");
    }
    // The missing symbol raises before the entry is removed, so the plugin is still there for the
    // destructor, which logs the problem instead of raising.
    EXPECT_EQ(manager.GetPluginList(), std::vector<std::string>{"Unknow"});
  }
  const std::vector<std::string> lines = critical();
  // Guards the size() - 2 index below, which would wrap around on a shorter list.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Cannot find the \"Stop\" symbol in QV7 plugin Unknow: closed without stopping");
  EXPECT_EQ(lines.back(), std::string("Unloading plugin \"") + QV7_TEST_PLUGIN_NOSTOP + "\"");
  EXPECT_EQ(calls(), "start\n");
}

TEST_F(Qv7PluginManagerTest, ATakenKeyClosesTheNewPluginUnstarted)
{
  SPluginManager manager;
  manager.Load(QV7_TEST_PLUGIN_WHOLE);
  try {
    // A different file but the same key: the new library is opened, refused and closed before its
    // start runs, so the log keeps a single "start".
    manager.Load(QV7_TEST_PLUGIN_NOSTOP);
    FAIL() << "registered twice";
  } catch (const Ogre::InternalErrorException& e) {
    EXPECT_EQ(e.getDescription(), std::string("Cannot register QV7 plugin \"") + QV7_TEST_PLUGIN_NOSTOP +
                                      "\": a plugin named Unknow is already registered");
    EXPECT_EQ(std::string(e.getSource()), "SPluginManager::Load");
  }
  EXPECT_EQ(calls(), "start\n");
  EXPECT_EQ(critical().back(), std::string("Unloading plugin \"") + QV7_TEST_PLUGIN_NOSTOP + "\"");
  manager.Unload("Unknow");
  EXPECT_EQ(calls(), "start\nstop\n");
}

TEST_F(Qv7PluginManagerTest, AFailedLoadRegistersNothing)
{
  SPluginManager manager;
  // Opening fails before registration, unlike a missing start symbol, which leaves an entry
  // behind.
  EXPECT_THROW(manager.Load(dir_ + "/absent"), Ogre::InternalErrorException);
  EXPECT_TRUE(manager.GetPluginList().empty());
}

TEST_F(Qv7PluginManagerTest, ASecondManagerIsRefusedWithTheFullText)
{
  SPluginManager first;
  try {
    SPluginManager second;
    FAIL() << "two managers";
  } catch (const Ogre::RuntimeAssertionException& e) {
    EXPECT_EQ(e.getDescription(), "!msSingleton failed. There can be only one singleton");
    EXPECT_EQ(std::string(e.getSource()), "Singleton");
  }
  // The refused constructor never completed, so no destructor ran to clear the singleton pointer.
  EXPECT_EQ(SPluginManager::getSingletonPtr(), &first);
}
