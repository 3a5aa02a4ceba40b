// A shadow technique for tests that stands for the texture techniques: it
// records every receiver-pass request the material layer makes, in order,
// and claims one pass a test names as its receiver pass. Installed with
// SShadowManager::_setShadow; the manager owns it.
#pragma once
#include <functional>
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

  void UpdateShadowTechnique() override {}
  void UpdateShadowMaterial(Ogre::Technique* technique) override { note({true, technique}); }
  void RemoveMaterialPass(Ogre::Technique* technique) override { note({false, technique}); }
  bool IsShadowMaterialPass(const Ogre::Pass* pass) const override { return pass && pass == claimed; }

  std::vector<MaterialCall> calls;
  // Told of each call as it comes, so a test can order it against others.
  std::function<void(const MaterialCall&)> onCall;
  const Ogre::Pass* claimed = nullptr;
  // Told when the manager deletes it.
  std::function<void()> onGone;

 private:
  void note(const MaterialCall& call)
  {
    calls.push_back(call);
    if (onCall) onCall(call);
  }
};
