// Selection buffers on a render buffer's 320 x 240 window under Xvfb: a
// scene "selection" seen by the fixture's camera at (0, 0, 5) looking down
// -Z through one viewport over the window, meshes made in the test, window
// pixels of world points computed from the camera's field of view, a spy on
// what a selection render sees, and the renderer log's lines.
#pragma once
#include <OgreEntity.h>
#include <OgreLogManager.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreRenderTargetListener.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/lighting/qv7_selector_buffer.h"
#include "plugins/qv7engine/lighting/qv7_selector_switcher.h"

// The lines the renderer's default log gets while it lives.
class SelectorLogLines : public Ogre::LogListener {
 public:
  SelectorLogLines() { Ogre::LogManager::getSingleton().getDefaultLog()->addListener(this); }
  ~SelectorLogLines() override { Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(this); }
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool, const Ogre::String&,
                     bool&) override
  {
    lines.emplace_back(message, level);
  }
  // The level of the first line that starts with prefix; -1 when none.
  int levelOf(const std::string& prefix) const
  {
    for (const auto& [text, level] : lines)
      if (text.rfind(prefix, 0) == 0) return level;
    return -1;
  }
  std::vector<std::pair<std::string, Ogre::LogMessageLevel>> lines;
};

// Calls `seen` after each viewport of a target rendered (before the
// buffer's own post-render notification).
class SelectorSpy : public Ogre::RenderTargetListener {
 public:
  SelectorSpy(Ogre::RenderTarget* target, std::function<void()> seen) : target_(target), seen_(std::move(seen))
  {
    target_->addListener(this);
  }
  ~SelectorSpy() override { target_->removeListener(this); }
  void postViewportUpdate(const Ogre::RenderTargetViewportEvent&) override
  {
    calls++;
    seen_();
  }
  int calls = 0;

 private:
  Ogre::RenderTarget* target_;
  std::function<void()> seen_;
};

class Qv7SelectorTest : public Qv7BufferSceneTest {
 protected:
  Qv7SelectorTest() : Qv7BufferSceneTest("selection") {}
  void SetUp() override
  {
    Qv7BufferSceneTest::SetUp();
    if (HasFatalFailure()) return;
    addSceneMedia();
    for (const char* name : {"Fixture/quad", "Fixture/strip0", "Fixture/strip1", "Fixture/strip2"})
      Ogre::MaterialManager::getSingleton().create(name, s_->GetGroupName());
    v_ = wholeViewport();
  }
  void TearDown() override
  {
    QV7::QV7selectorFailingStep().clear();
    QV7::SSubEntitySelectorMaterialSwitcher::ForcedDepthSupport() = -1;
    Qv7BufferSceneTest::TearDown();
  }
  QV7::SSubEntitySelectorBuffer* buffer() const { return w_->GetSelectorBuffer(); }
  // The window buffer's name, group and scheme.
  std::string name() const { return "QV7/Internal/EntitySelector/" + w_->GetName(); }
  QV7::SEntity* quad(const std::string& name, const Ogre::Vector3& at, float scale = 0.5f)
  {
    QV7::SEntity* e = s_->CreateEntity(s_->GetGroupName(), name, "quad16.mesh", false);
    e->SetPosition(at);
    e->SetScale(Ogre::Vector3(scale));
    return e;
  }
  // Three unit quads in a row along X, centred at x = -1.5, 0 and 1.5,
  // one sub-entity each.
  QV7::SEntity* strip(const std::string& name, const Ogre::Vector3& at)
  {
    Ogre::SceneManager* sm = s_->GetOgreScenePointer();
    Ogre::ManualObject* m = sm->createManualObject(name + "/maker");
    for (int i = 0; i < 3; i++) {
      const float cx = -1.5f + 1.5f * i;
      m->begin("Fixture/strip" + std::to_string(i), Ogre::RenderOperation::OT_TRIANGLE_LIST, s_->GetGroupName());
      m->position(cx - 0.5f, -0.5f, 0);
      m->position(cx + 0.5f, -0.5f, 0);
      m->position(cx + 0.5f, 0.5f, 0);
      m->position(cx - 0.5f, 0.5f, 0);
      m->quad(0, 1, 2, 3);
      m->end();
    }
    Ogre::MeshPtr mesh = m->convertToMesh(name + ".mesh", s_->GetGroupName());
    sm->destroyManualObject(m);
    QV7::SEntity* e = s_->CreateEntity(name, s_->GetGroupName(), mesh);
    e->SetPosition(at);
    return e;
  }
  Ogre::SubEntity* sub(QV7::SEntity* e, unsigned i = 0) { return e->getOgreEntityPointer()->getSubEntity(i); }
  // The window pixel of a world point, through a perspective camera at
  // (0, 0, 5) looking down -Z with the camera's vertical field of view.
  std::pair<int, int> pixelOf(const Ogre::Vector3& p, int width = 320, int height = 240) const
  {
    const double t = std::tan(cam_->GetOgreCameraPointer()->getFOVy().valueRadians() / 2);
    const double d = 5.0 - p.z;
    const double ax = static_cast<double>(width) / height;
    const double nx = p.x / (d * t * ax), ny = p.y / (d * t);
    return {static_cast<int>((nx + 1) / 2 * width), static_cast<int>((1 - ny) / 2 * height)};
  }
  Ogre::SubEntity* pick(const Ogre::Vector3& p)
  {
    const auto [x, y] = pixelOf(p);
    return buffer()->GetSelectedSubEntity(x, y);
  }

  QV7::SViewPort* v_ = nullptr;
};
