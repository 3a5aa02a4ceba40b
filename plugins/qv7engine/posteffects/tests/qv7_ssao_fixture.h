// Viewports with an ambient-occlusion handler over a render buffer: a box
// on a floor seen by the fixture's camera, and the state of a chain.
#pragma once
#include <OgreCompositor.h>
#include <OgreCompositorChain.h>
#include <OgreCompositorInstance.h>

#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/posteffects/qv7_ssao.h"

class Qv7SsaoTest : public Qv7BufferSceneTest {
 protected:
  Qv7SsaoTest() : Qv7BufferSceneTest("ssao") { ssaoSeam_ = QV7::SSsaoHandler::Seam::Normal; }

  QV7::SViewPort* viewport(float left = 0, float top = 0, float width = 1, float height = 1)
  {
    return w_->CreateViewport(cam_, 0, left, top, width, height);
  }
  // The chain's compositors by suffix, with ":on" after the enabled ones.
  static std::vector<std::string> chainOf(QV7::SViewPort* v)
  {
    std::vector<std::string> names;
    Ogre::CompositorManager& manager = Ogre::CompositorManager::getSingleton();
    if (!manager.hasCompositorChain(v->GetOgreViewPortPointer())) return names;
    for (Ogre::CompositorInstance* i :
         manager.getCompositorChain(v->GetOgreViewPortPointer())->getCompositorInstances())
      names.push_back(suffix(i->getCompositor()->getName()) + (i->getEnabled() ? ":on" : ""));
    return names;
  }
  // Only the enabled ones, by suffix.
  static std::vector<std::string> enabledOf(QV7::SViewPort* v)
  {
    std::vector<std::string> on;
    for (const std::string& n : chainOf(v))
      if (n.size() > 3 && n.compare(n.size() - 3, 3, ":on") == 0) on.push_back(n.substr(0, n.size() - 3));
    return on;
  }
  static std::string suffix(const std::string& name)
  {
    const std::string group = "QV7/Internal";
    return name.compare(0, group.size(), group) == 0 ? name.substr(group.size()) : name;
  }
};
