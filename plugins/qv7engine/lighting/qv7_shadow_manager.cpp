// The lighting manager and the scene's shadow settings.
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"

#include <OgreSceneManager.h>

#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/lighting/qv7_shadow.h"
#include "plugins/qv7engine/lighting/qv7_shadow_csm.h"
#include "plugins/qv7engine/lighting/qv7_shadow_lispsm.h"
#include "plugins/qv7engine/lighting/qv7_shadow_pssm.h"

namespace QV7 {

SShadowManager::SShadowManager(SScene* scene) : scene_(scene), sceneManager_(scene->GetOgreScenePointer())
{
  // Set directly, as the setter would also remake a technique, and none exists yet.
  sceneManager_->setShadowFarDistance(20);
  sceneManager_->setShadowTextureSize(static_cast<uint16_t>(textureSize_));
  sceneManager_->setShadowDirectionalLightExtrusionDistance(50);
}

// With no technique held, SetShadowType changes nothing on the scene manager, so the code is
// cleared explicitly as well. The scene must still be alive, because that call also updates its
// lights.
SShadowManager::~SShadowManager()
{
  SetShadowType(QV7_SHADOW_NONE);
  sceneManager_->setShadowTechnique(Ogre::SHADOWTYPE_NONE);
}

int32_t SShadowManager::GetShadowType() const { return shadow_ ? shadow_->GetShadowType() : QV7_SHADOW_NONE; }

void SShadowManager::SetShadowType(int32_t type)
{
  if (type != GetShadowType()) {
    // The old technique goes first: its destructor resets the scene manager and would otherwise
    // wipe out what the new constructor has set.
    delete shadow_;
    // Cleared before the choice, so a refused technique, a throwing constructor or an unknown
    // number leaves the type reading none and no dangling pointer.
    shadow_ = nullptr;
    switch (type) {
      case QV7_SHADOW_NONE:
        sceneManager_->setShadowTechnique(Ogre::SHADOWTYPE_NONE);
        break;
      case QV7_SHADOW_STENCIL:
        shadow_ = new SShadowStencil(this);
        break;
      case QV7_SHADOW_LISPSM:
        if (SShadowLiSPSM::CheckSystemCompatibility()) shadow_ = new SShadowLiSPSM(this);
        break;
      case QV7_SHADOW_PSSM:
        if (SShadowPSSM::CheckSystemCompatibility()) shadow_ = new SShadowPSSM(this);
        break;
      case QV7_SHADOW_CSM:
        if (SShadowCSM::CheckSystemCompatibility()) shadow_ = new SShadowCSM(this);
        break;
      default:
        // No technique answers to any other number.
        break;
    }
  }
  // Runs even when the type did not change, so setting the same type again refreshes the lights.
  scene_->UpdateLightsShadowParameters();
}

// Takes ownership of the given technique. Passing the one already held must do nothing, or it
// would be deleted and then kept.
void SShadowManager::_setShadow(SShadow* shadow)
{
  if (shadow == shadow_) return;
  delete shadow_;
  shadow_ = shadow;
}

// The technique is deleted and made again with the settings now held.
void SShadowManager::remake()
{
  // Read before the removal, after which the type reads none. With no technique held, both calls
  // only update the lights.
  const int32_t type = GetShadowType();
  SetShadowType(QV7_SHADOW_NONE);
  SetShadowType(type);
}

void SShadowManager::SetLightingTechnique(int32_t technique)
{
  if (technique == lightingTechnique_) return;
  // Kept even without a technique, for a stencil one made later to read.
  lightingTechnique_ = technique;
  if (shadow_) shadow_->UpdateShadowTechnique();
}

void SShadowManager::SetShadowQuality(int32_t quality)
{
  if (quality == quality_) return;
  // Stored before the remake, since the texture techniques read the quality in their constructors.
  quality_ = quality;
  remake();
}

void SShadowManager::SetTextureSize(int32_t size)
{
  // No remake here, and a LiSPSM technique made later sets its size from the quality instead.
  sceneManager_->setShadowTextureSize(static_cast<uint16_t>(size));
  textureSize_ = size;
}

float SShadowManager::GetShadowFarDistance() const { return sceneManager_->getShadowFarDistance(); }

void SShadowManager::SetShadowFarDistance(float distance)
{
  // Written as a negation so that a NaN is refused along with zero and negative distances.
  if (!(distance > 0)) return;
  sceneManager_->setShadowFarDistance(distance);
  remake();
}

float SShadowManager::GetShadowDirectionalLightExtrusionDistance() const
{
  return sceneManager_->getShadowDirectionalLightExtrusionDistance();
}

void SShadowManager::SetShadowDirectionalLightExtrusionDistance(float distance)
{
  // Zero asks for a derived value: far distance 20 gives 70. It is worked out once and does not
  // follow later changes of the far distance.
  if (distance == 0) distance = sceneManager_->getShadowFarDistance() + 50;
  sceneManager_->setShadowDirectionalLightExtrusionDistance(distance);
  remake();
}

void SShadowManager::SetShadowFadeStart(float ratio)
{
  // Applied at once without a remake; a texture technique made later pushes its own fades to the
  // scene manager, while this field keeps the ratio given.
  fadeStart_ = ratio;
  sceneManager_->setShadowTextureFadeStart(ratio);
}

void SShadowManager::SetShadowFadeEnd(float ratio)
{
  fadeEnd_ = ratio;
  sceneManager_->setShadowTextureFadeEnd(ratio);
}

bool SShadowManager::GetSelfShadow() const { return sceneManager_->getShadowTextureSelfShadow(); }
void SShadowManager::SetSelfShadow(bool on) { sceneManager_->setShadowTextureSelfShadow(on); }

int SShadowManager::GetColour() const { return ConversionTools::OgreToKivoColorRGBA(sceneManager_->getShadowColour()); }
void SShadowManager::SetColour(int colour)
{
  sceneManager_->setShadowColour(ConversionTools::KivoToOgreColorRGBA(colour));
}

void SShadowManager::UpdateShadowMaterial(Ogre::Technique* technique)
{
  // Without a technique the material is left untouched.
  if (shadow_) shadow_->UpdateShadowMaterial(technique);
}

void SShadowManager::CleanShadowMaterial(Ogre::Technique* technique)
{
  if (shadow_) shadow_->RemoveMaterialPass(technique);
}

bool SShadowManager::IsShadowMaterialPass(const Ogre::Pass* pass) const
{
  return shadow_ && shadow_->IsShadowMaterialPass(pass);
}

SLightingManager::SLightingManager(SScene* scene)
    : scene_(scene), sceneManager_(scene->GetOgreScenePointer()), shadows_(new SShadowManager(scene))
{
}

SLightingManager::~SLightingManager()
{
  // The technique is removed while the shadow manager still exists to do it.
  Reset();
  delete shadows_;
}

// Only the technique goes. The shadow manager keeps its quality and lighting technique for the
// next type that is set.
void SLightingManager::Reset() { shadows_->SetShadowType(SShadowManager::QV7_SHADOW_NONE); }

}  // namespace QV7
