// A render buffer's scene with the navigation fixtures' meshes in its
// group (a 10 by 10 floor of two triangles, an L-shaped corridor, two
// separate squares, a single triangle, sub-meshes on shared and own
// vertices) and the renderer log's lines while a test runs.
#pragma once
#include <OgreLogManager.h>
#include <OgreMeshManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/navigation/qv7_ogre_recast.h"

#ifndef QV7_TEST_NAV_MEDIA
#error "QV7_TEST_NAV_MEDIA must name the converted navigation meshes"
#endif

// The scene navigation manager's starting record, derived fields included.
inline OgreRecastConfigParams startingParams()
{
  OgreRecastConfigParams p;
  p.cellSize = 0.1f;
  p.cellHeight = 0.15f;
  p.agentMaxSlope = 30;
  p.agentHeight = 1.7f;
  p.agentMaxClimb = 0.35f;
  p.agentRadius = 0.2f;
  p.edgeMaxLen = 12;
  p.edgeMaxError = 1.3f;
  p.regionMinSize = 20;
  p.regionMergeSize = 15;
  p.vertsPerPoly = 6;
  p.detailSampleDist = 60;
  p.detailSampleMaxError = 1;
  p.keepInterResults = false;
  p._walkableHeight = 12;
  p._walkableClimb = 2;
  p._walkableRadius = 2;
  p._maxEdgeLen = 120;
  p._minRegionArea = 400;
  p._mergeRegionArea = 225;
  p._detailSampleDist = 6.0f;
  p._detailSampleMaxError = 0.15f;
  return p;
}

// The normal-level lines of the renderer's default log while it lives.
class NavLogLines : public Ogre::LogListener {
 public:
  NavLogLines() { Ogre::LogManager::getSingleton().getDefaultLog()->addListener(this); }
  ~NavLogLines() override { Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(this); }
  NavLogLines(const NavLogLines&) = delete;
  NavLogLines& operator=(const NavLogLines&) = delete;
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool, const Ogre::String&,
                     bool&) override
  {
    if (level == Ogre::LML_NORMAL) lines.push_back(message);
  }
  bool has(const std::string& text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }
  std::vector<std::string> lines;
};

class Qv7NavTest : public Qv7BufferSceneTest {
 protected:
  Qv7NavTest() : Qv7BufferSceneTest("nav") {}
  void SetUp() override
  {
    Qv7BufferSceneTest::SetUp();
    if (HasFatalFailure()) return;
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(QV7_TEST_NAV_MEDIA, "KivoFileSystem",
                                                                   s_->GetGroupName(), false, true);
    sm_ = s_->GetOgreScenePointer();
  }
  // An entity of the mesh on a new child of parent (the root when null).
  Ogre::Entity* entity(const std::string& mesh, Ogre::SceneNode* parent = nullptr,
                       const Ogre::Vector3& at = Ogre::Vector3::ZERO)
  {
    Ogre::Entity* e = sm_->createEntity("navEntity" + std::to_string(made_++), mesh, s_->GetGroupName());
    Ogre::SceneNode* node = (parent ? parent : sm_->getRootSceneNode())->createChildSceneNode(at);
    node->attachObject(e);
    return e;
  }
  std::string pathIn(const std::string& name) const { return dir_ + "/run/" + name; }
  Ogre::SceneManager* sm_ = nullptr;
  int made_ = 0;
};
