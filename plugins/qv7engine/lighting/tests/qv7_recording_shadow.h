// A shadow technique for tests that stands for the texture techniques: it
// records every receiver-pass request the material layer makes, in order,
// and claims one pass a test names as its receiver pass. Installed with
// SShadowManager::_setShadow; the manager owns it.
//
// A real texture technique may be put under it: the requests then go on
// to that one too, and each technique updated is checked to carry exactly
// one receiver pass, last, when it draws shadows, and none otherwise.
#pragma once
#include <gtest/gtest.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

#include <functional>
#include <memory>
#include <vector>

#include "plugins/qv7engine/lighting/qv7_shadow.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"

class Qv7RecordingShadow : public QV7::SShadow {
 public:
  struct MaterialCall {
    bool update;  // UpdateShadowMaterial, else RemoveMaterialPass
    const Ogre::Technique* technique;
  };

  // Of a texture technique's type unless told another.
  explicit Qv7RecordingShadow(QV7::SShadowManager* manager, int32_t type = QV7::SShadowManager::QV7_SHADOW_LISPSM)
      : SShadow(manager, "Recording", type)
  {
  }
  ~Qv7RecordingShadow() override
  {
    if (onGone) onGone();
  }
  // Made current in the manager, which deletes it with the scene.
  static Qv7RecordingShadow* install(QV7::SShadowManager* manager,
                                     int32_t type = QV7::SShadowManager::QV7_SHADOW_LISPSM)
  {
    auto* shadow = new Qv7RecordingShadow(manager, type);
    manager->_setShadow(shadow);
    return shadow;
  }

  void UpdateShadowTechnique() override
  {
    if (real) real->UpdateShadowTechnique();
  }
  void UpdateShadowMaterial(Ogre::Technique* technique) override
  {
    note({true, technique});
    if (!real) return;
    real->UpdateShadowMaterial(technique);
    checkReceiver(technique);
  }
  void RemoveMaterialPass(Ogre::Technique* technique) override
  {
    note({false, technique});
    if (real) real->RemoveMaterialPass(technique);
  }
  bool IsShadowMaterialPass(const Ogre::Pass* pass) const override
  {
    return pass && (pass == claimed || (real && real->IsShadowMaterialPass(pass)));
  }

  std::vector<MaterialCall> calls;
  // Told of each call as it comes, so a test can order it against others.
  std::function<void(const MaterialCall&)> onCall;
  const Ogre::Pass* claimed = nullptr;
  // Told when the manager deletes it.
  std::function<void()> onGone;
  // The texture technique the requests also go to, deleted with this one.
  std::unique_ptr<QV7::SShadow> real;

 private:
  // Drawn shadows take a technique whose first pass writes colour, of a
  // receiving material, off the light shafts' scheme.
  void checkReceiver(const Ogre::Technique* technique) const
  {
    if (!technique) return;
    const Ogre::Material* material = technique->getParent();
    const Ogre::Technique::Passes& passes = technique->getPasses();
    size_t found = 0;
    for (const Ogre::Pass* p : passes) found += real->IsShadowMaterialPass(p);
    const bool draws = material->getName() != "Ogre/Debug/LinesMat" && passes.size() > found &&
                       passes.front()->getColourWriteEnabled() && material->getReceiveShadows() &&
                       technique->getSchemeName() != "QV7/LIGHTSHAFT";
    EXPECT_EQ(found, draws ? 1u : 0u) << material->getName() << " " << technique->getSchemeName();
    if (found) {
      EXPECT_TRUE(real->IsShadowMaterialPass(passes.back())) << material->getName() << ": not last";
    }
  }

  void note(const MaterialCall& call)
  {
    calls.push_back(call);
    if (onCall) onCall(call);
  }
};
