// QV7::SShadow, one shadow technique of a scene: while it exists it has set
// the scene manager up for its kind of shadows, and its destructor gives
// the scene manager back without any (code 0). The shadow manager makes
// and deletes techniques; there is at most one per scene. VM thread only.
#pragma once
#include <OgrePixelFormat.h>
#include <OgreSharedPtr.h>
#include <OgreShadowCameraSetup.h>

#include <cstdint>
#include <string>

#include "plugins/qv7engine/core/qv7_data.h"

namespace Ogre {
class Pass;
class SceneManager;
class Technique;
}

namespace QV7 {

class SScene;
class SShadowManager;

class SShadow : public SData {
 public:
  // The technique fades: of the shadow far distance, where texture
  // shadows start and finish fading out.
  static constexpr float kFadeStart = 0.6f;
  static constexpr float kFadeEnd = 0.95f;

  SShadow(SShadowManager* manager, const std::string& name, int32_t type);
  ~SShadow() override;

  // The scene manager's technique code again, from the manager's lighting
  // technique.
  virtual void UpdateShadowTechnique() = 0;
  // The receiver pass of texture techniques, added to and removed from one
  // renderer technique; stencil shadows have none.
  virtual void UpdateShadowMaterial(Ogre::Technique*) {}
  virtual void RemoveMaterialPass(Ogre::Technique*) {}
  virtual bool IsShadowMaterialPass(const Ogre::Pass*) const { return false; }

  // The setup is shared with the scene manager, which draws with it.
  void SetCameraSetup(const Ogre::ShadowCameraSetupPtr& setup);
  Ogre::ShadowCameraSetupPtr GetCameraSetup() const { return cameraSetup_; }
  int32_t GetShadowType() const { return type_; }
  SShadowManager* GetShadowManager() const { return manager_; }

 protected:
  SShadowManager* manager_;
  SScene* scene_;
  Ogre::SceneManager* sceneManager_;
  Ogre::ShadowCameraSetupPtr cameraSetup_;
  Ogre::PixelFormat renderTargetFormat_ = Ogre::PF_UNKNOWN;
  // Pushed by the texture techniques when made; the manager keeps its own.
  float fadeStart_ = kFadeStart;
  float fadeEnd_ = kFadeEnd;

 private:
  int32_t type_;
};

// Shadow volumes in the stencil buffer. Without a hardware stencil buffer
// it exists and sets nothing: the scene draws no shadows though its type
// reads 1.
class SShadowStencil : public SShadow {
 public:
  explicit SShadowStencil(SShadowManager* manager);
  ~SShadowStencil() override;
  void UpdateShadowTechnique() override;

  static bool HasHardwareStencil();
};

}  // namespace QV7
