// Resource groups and files through scripts, in process: a render buffer,
// the scene "main" made by a script (so that it has its object and
// channel), and helpers that run script bodies on it and read the
// renderer's resource groups back.
#pragma once
#include <OgreArchive.h>
#include <OgreResourceGroupManager.h>

#include <string>
#include <vector>

#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"

// One location of a group: its archive's name and type, and whether it is
// searched recursively.
struct Qv7Location {
  std::string name, type;
  bool recursive;
  bool operator==(const Qv7Location&) const = default;
};
inline void PrintTo(const Qv7Location& l, std::ostream* os)
{
  *os << l.name << " " << l.type << (l.recursive ? " recursive" : "");
}

class Qv7ResourcesTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    Qv7SceneNativesTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(create(), NIL);
    ASSERT_EQ(run("fun main() = QV7SceneCreate _channel \"main\"; 1;;"), "1");
    main_ = scene("main");
    ASSERT_NE(main_, nullptr);
    seen();
  }

  // Runs `fun t(s) = body;;` on a scene (the scene "main" by default); its
  // result as show() renders it. Globals the body sets are declared in
  // `globals` ("typeof g = T;;" lines), read back with valueOf.
  std::string on(const std::string& body, QV7::SScene* s = nullptr, const std::string& globals = "")
  {
    if (load(globals + "fun t(s) = " + body + ";;", "t") != 0) return "<load>";
    return onScene("t", s ? s : main_);
  }

  // The lines logged since the last look that the natives write; the
  // renderer's own lines, which its log hands on, are left out.
  std::vector<LoggedLine> ours()
  {
    std::vector<LoggedLine> out;
    for (const LoggedLine& l : seen())
      for (const char* start : {"QV7", "An exception has occurred: ", "Error when loading ", ":>>> Delete SMaterial",
                                "DEPRECATED FUNCTION"})
        if (l.text.rfind(start, 0) == 0) {
          out.push_back(l);
          break;
        }
    return out;
  }
  // A script file written into a directory of the test's own, a location of
  // the group: the group indexes a location's files when it is added, so
  // a new file name comes with a location of its own.
  void script(const std::string& group, const std::string& file, const std::string& text)
  {
    const std::string dir = dir_ + "/scripts/" + group + "/" + file;
    const bool fresh = !fs::exists(dir);
    fs::create_directories(dir);
    writeFile(dir + "/" + file, text);
    if (fresh) Ogre::ResourceGroupManager::getSingleton().addResourceLocation(dir, "KivoFileSystem", group);
  }

  using Location = Qv7Location;
  static std::vector<Location> locations(const std::string& group)
  {
    std::vector<Location> out;
    for (const auto& l : Ogre::ResourceGroupManager::getSingleton().getResourceLocationList(group))
      out.push_back({l.archive->getName(), l.archive->getType(), l.recursive});
    return out;
  }
  static bool groupExists(const std::string& group)
  {
    return Ogre::ResourceGroupManager::getSingleton().resourceGroupExists(group);
  }
  // The partitions' directories as the engine uses them.
  std::string one() const { return parts_ + "/one/"; }
  std::string two() const { return parts_ + "/two/"; }

  QV7::SScene* main_ = nullptr;
};
