// A scene "main" on the engine root under Xvfb for the lighting tests,
// with its scene manager and shadow manager at hand; the device check's
// seam is reset after each test.
#pragma once
#include <OgreSceneManager.h>

#include <string>

#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"
#include "plugins/qv7engine/lighting/qv7_texture_shadow.h"

class Qv7LightingSceneTest : public Qv7NodeFixture {
 protected:
  void SetUp() override
  {
    Qv7NodeFixture::SetUp();
    if (HasFatalFailure()) return;
    s_ = scene();
    sm_ = s_->GetOgreScenePointer();
    shadows_ = s_->GetShadowManager();
    group_ = s_->GetGroupName();
  }
  void TearDown() override
  {
    QV7::STextureShadow::ForcedSupport() = -1;
    Qv7NodeFixture::TearDown();
  }

  QV7::SScene* s_ = nullptr;
  Ogre::SceneManager* sm_ = nullptr;
  QV7::SShadowManager* shadows_ = nullptr;
  std::string group_;
};
