// Parallel-split texture shadows and their stable camera setup.
#include "plugins/qv7engine/lighting/qv7_shadow_pssm.h"

#include <OgreCamera.h>
#include <OgreLight.h>
#include <OgreSceneManager.h>

#include <memory>

#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"
#include "plugins/qv7engine/lighting/qv7_shadow_viewer.h"

namespace QV7 {

namespace {
// Runs parallel-split shadows, from the textures and passes they need to the camera of each slice.
// The SShadowPSSM constructor takes the slice count from the quality, gives the scene manager that
// many textures, computes the split distances and ends by making the receiver passes, which get
// their template, alpha unit and constants from the overrides below. StablePSSMShadowCameraSetup
// places one camera per slice from the same split points that the receivers were given, so texture
// count, split points and receiver material must agree.
const STextureShadow::Kind kPSSM = {"SShadowPSSM",
                                    "PSSM/PASS",
                                    "QV7/PSSM/ShadowCaster",
                                    "QV7/PSSM/ShadowCaster/Alpha",
                                    ">>> SShadowPSSM error : %s\n",
                                    0.6f,
                                    true};
}  // namespace

StablePSSMShadowCameraSetup::StablePSSMShadowCameraSetup() { setCameraLightDirectionThreshold(Ogre::Degree(25)); }

void StablePSSMShadowCameraSetup::getShadowCamera(const Ogre::SceneManager* sm, const Ogre::Camera* cam,
                                                  const Ogre::Viewport* vp, const Ogre::Light* light,
                                                  Ogre::Camera* texCam, size_t iteration) const
{
  const SplitPointList points = mSplitPoints;
  Ogre::Real nearDist = points[iteration], farDist = points[iteration + 1];
  if (light->getType() != Ogre::Light::LT_DIRECTIONAL) {
    const Ogre::Real range = light->getAttenuationRange();
    if (range * range < farDist) farDist = range * range;
  }
  // Neighbouring slices overlap so that no crack shows between them.
  if (iteration > 0) nearDist -= mSplitPadding;
  // Outer edges stay unpadded. With points 0.01, 4.53 and 20 and padding 0.2, slice 0 covers 0.01
  // to 4.73 and slice 1 covers 4.33 to 20.
  if (iteration < mSplitCount - 1) farDist += mSplitPadding;

  // The renderer hands the viewer camera as const; its clip values are
  // changed for the computation and given back.
  Ogre::Camera* viewer = const_cast<Ogre::Camera*>(cam);
  // Must be made before the setters below: it reads the camera's values here and writes them back
  // when the function is left, by an exception too.
  const ShadowViewerState kept(viewer);
  viewer->setNearClipDistance(nearDist);
  viewer->setFarClipDistance(farDist);
  // A custom projection matrix would ignore the clip distances just set, so it is replaced by a
  // plain one of equal vertical field of view: an element [1][1] of 1 gives 2 * atan(1), 90
  // degrees.
  plainShadowViewerProjection(viewer);
  if (const auto* culling = dynamic_cast<const Ogre::Camera*>(texCam->getCullingFrustum()))
    FocusedShadowCameraSetup::getShadowCamera(sm, viewer, vp, light, const_cast<Ogre::Camera*>(culling), iteration);
  LiSPSMShadowCameraSetup::getShadowCamera(sm, viewer, vp, light, texCam, iteration);
}

bool SShadowPSSM::CheckSystemCompatibility() { return STextureShadow::CheckSystemCompatibility(kPSSM.className); }

SShadowPSSM::SShadowPSSM(SShadowManager* manager)
    : STextureShadow(manager, "PSSM", SShadowManager::QV7_SHADOW_PSSM, kPSSM)
{
  const unsigned short splits = manager->GetShadowQuality() < SShadowManager::QV7_SHADOW_HIGH ? 2 : 3;
  for (Ogre::Light::LightTypes type : {Ogre::Light::LT_POINT, Ogre::Light::LT_DIRECTIONAL, Ogre::Light::LT_SPOTLIGHT})
    sceneManager_->setShadowTextureCountPerLightType(type, splits);
  // The total equals one light's share, so a single light uses up all the textures. The entries
  // must exist before they are configured by index below.
  sceneManager_->setShadowTextureCount(splits);
  const Ogre::PixelFormat format = chooseRenderTargetFormat();
  const float quality = static_cast<float>(manager->GetShadowQuality());
  const float scales[] = {1.5f, 1.0f, 0.75f};
  for (unsigned short i = 0; i < splits; i++) {
    const auto edge = static_cast<Ogre::uint16>(scales[i] * quality);
    sceneManager_->setShadowTextureConfig(i, edge, edge, format, 0, 1);
  }
  // No multisampling: averaged depths at a caster's edges would compare
  // wrongly, and Mesa's software renderer for AArch64 fails on
  // multisampled floating-point targets.
  applySettings();

  auto setup = std::make_shared<StablePSSMShadowCameraSetup>();
  SetCameraSetup(setup);
  // Also sizes the per-split factors, so it precedes them. A near distance of 1, a far distance of
  // 20 and two splits put the inner point at 0.99 * 4.47 + 0.01 * 10.5, about 4.53.
  setup->calculateSplitPoints(splits, 1.0f, sceneManager_->getShadowFarDistance(), 0.99f);
  setup->setSplitPadding(0.2f);
  const Ogre::Real factors[] = {10, 1, 0};
  for (unsigned short i = 0; i < splits; i++) setup->setOptimalAdjustFactor(i, factors[i]);
  // The first slice starts at the viewer, not one unit from it.
  Ogre::PSSMShadowCameraSetup::SplitPointList points = setup->getSplitPoints();
  points[0] = 0.01f;
  setup->setSplitPoints(points);
  // Last, because it calls back into this class's overrides, which read the texture count and the
  // finished split points.
  CreateMaterialsPass();
}

std::string SShadowPSSM::receiverMaterialName(bool alpha) const
{
  if (splitCount() <= 2)
    return alpha ? "QV7/PSSM/ShadowReceiver2" : "QV7/PSSM/ShadowReceiver2/basic";
  return alpha ? "QV7/PSSM/ShadowReceiver" : "QV7/PSSM/ShadowReceiver/basic";
}

unsigned short SShadowPSSM::splitCount() const
{
  return static_cast<unsigned short>(sceneManager_->getShadowTextureConfigList().size());
}

unsigned short SShadowPSSM::alphaUnit() const { return splitCount(); }

void SShadowPSSM::setReceiverConstants(const Ogre::GpuProgramParametersSharedPtr& params)
{
  const auto* setup = dynamic_cast<const Ogre::PSSMShadowCameraSetup*>(cameraSetup_.get());
  if (!setup) return;
  // Unset components stay 0.
  Ogre::Vector4 points(0, 0, 0, 0);
  const Ogre::PSSMShadowCameraSetup::SplitPointList& list = setup->getSplitPoints();
  // Two splits give three points, such as (0.01, 4.53, 20, 0); three splits fill all four
  // components.
  for (size_t i = 0; i < list.size() && i < 4; i++) points[i] = list[i];
  params->setNamedConstant("pssmSplitPoints", points);
}

}  // namespace QV7
