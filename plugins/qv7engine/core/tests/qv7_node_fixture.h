// Scenes with the converted mesh fixtures in their group, for the entity,
// bone and node tests: the root started without a window of its own, the
// calls of the recording stand-ins cleared.
#pragma once
#include <OgreMeshManager.h>
#include <OgreSubEntity.h>

#include <cmath>
#include <string>

#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/core/tests/qv7_fixture.h"

#ifndef QV7_TEST_SCENE_MEDIA
#error "QV7_TEST_SCENE_MEDIA must name the converted meshes and skeletons"
#endif

// OGRE 1.12 keeps an exception's code only as its class.
inline const char* ogreKind(const Ogre::Exception& e)
{
  if (dynamic_cast<const Ogre::InvalidParametersException*>(&e)) return "InvalidParameters";
  if (dynamic_cast<const Ogre::ItemIdentityException*>(&e)) return "ItemIdentity";
  if (dynamic_cast<const Ogre::UnimplementedException*>(&e)) return "Unimplemented";
  if (dynamic_cast<const Ogre::FileNotFoundException*>(&e)) return "FileNotFound";
  return "other";
}
// "Kind description | source" of the renderer exception f throws.
template <class F>
std::string thrownText(F f)
{
  try {
    f();
  } catch (const Ogre::Exception& e) {
    return std::string(ogreKind(e)) + " " + e.getDescription() + " | " + e.getSource();
  }
  return "no exception";
}

inline bool near3(const Ogre::Vector3& a, const Ogre::Vector3& b, float tolerance = 1e-4f)
{
  return a.positionEquals(b, tolerance);
}
inline std::string text3(const Ogre::Vector3& v)
{
  return std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z);
}

class Qv7NodeFixture : public Qv7RendererTest {
 protected:
  void SetUp() override
  {
    Qv7RendererTest::SetUp();
    if (HasFatalFailure()) return;
    QV7::QV7sceneCalls().clear();
  }
  void TearDown() override
  {
    QV7::SEntity::sObjectLoadedEvent = -1;
    Qv7RendererTest::TearDown();
  }
  QV7::SScene* scene(const std::string& name = "main")
  {
    QV7::SScene* s = root().GetScene(name);
    if (!s) {
      s = root().CreateScene(name);
      Ogre::ResourceGroupManager::getSingleton().addResourceLocation(QV7_TEST_SCENE_MEDIA, "KivoFileSystem",
                                                                     s->GetGroupName(), false, true);
    }
    return s;
  }
  QV7::SEntity* fileEntity(const std::string& name, const std::string& mesh = "robot.mesh", bool background = false)
  {
    QV7::SScene* s = scene();
    return s->CreateEntity(s->GetGroupName(), name, mesh, background);
  }
  bool meshExists(const std::string& name)
  {
    return Ogre::MeshManager::getSingleton().resourceExists(name, scene()->GetGroupName());
  }
  // Whether a line with this mask holds the text, among the lines logged
  // since the last take.
  bool logged(const std::vector<LoggedLine>& lines, int mask, const std::string& text)
  {
    for (const LoggedLine& l : lines)
      if (l.mask == mask && l.text.find(text) != std::string::npos) return true;
    return false;
  }
};
