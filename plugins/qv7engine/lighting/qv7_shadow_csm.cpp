// Cascaded shadow maps and their stable camera setup.
#include "plugins/qv7engine/lighting/qv7_shadow_csm.h"

#include <OgreCamera.h>
#include <OgreLight.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <cmath>
#include <memory>

#include "plugins/qv7engine/lighting/qv7_csm_constants.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"

namespace QV7 {

namespace {
const STextureShadow::Kind kCSM = {"SShadowCSM",
                                   "CSM/PASS",
                                   "QV7/CSM/ShadowCaster",
                                   "QV7/CSM/ShadowCaster/Alpha",
                                   nullptr,
                                   0.1f,
                                   true};
}  // namespace

StableCSMShadowCameraSetup::StableCSMShadowCameraSetup(const Ogre::SceneManager* sm, CSMGpuConstants* constants)
    : Ogre::LiSPSMShadowCameraSetup(0.1f, true, Ogre::Degree(25.840395f)), constants_(constants)
{
  // These three cascades are provisional: SShadowCSM calculates the points again with the count
  // its quality gives.
  calculateSplitPoints(3, 5.0f, sm->getShadowFarDistance(), 0.95f);
}

// Mixes a logarithmic curve with an even spacing, lambda weighing the curve. For 3 cascades, first
// distance 1.01, far distance 21 and lambda 0.9999 the points come out near 0, 3.19, 5.77 and
// 10.5.
void StableCSMShadowCameraSetup::calculateSplitPoints(size_t cascadeCount, float firstDistance, float farDistance,
                                                      float lambda)
{
  if (cascadeCount < 2)
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "Cannot specify less than 2 cascades",
                "StableCSMShadowCameraSetup::calculateSplitPoints");
  splitPoints_.resize(cascadeCount + 1);
  splitCount_ = cascadeCount;
  // The last point is only a share of the far distance: two thirds of it with 2 cascades, half
  // with 3, two fifths with 4.
  const float far = 2 * farDistance / (cascadeCount + 1);
  // The floor of 1 keeps the division in the power below away from zero.
  const float first = firstDistance > 1.0f ? firstDistance : 1.0f;
  splitPoints_[0] = 0;
  splitPoints_[cascadeCount] = far;
  bool increasing = true;
  for (size_t i = 1; i < cascadeCount; i++) {
    const float t = static_cast<float>(i) / cascadeCount;
    splitPoints_[i] = first + lambda * std::pow(far / first, t) + t * (1 - lambda) * (far - first);
    // With 2 cascades and far distance 3, far is 2 and the inner point about 2.41, past the end.
    // The even cut then replaces it with 1.5.
    increasing = increasing && splitPoints_[i] > splitPoints_[i - 1] && splitPoints_[i] < far;
  }
  // Near a short far distance the curve can overtake the last point: the
  // cascades then cut the range evenly, so that none is empty or reversed.
  if (!increasing)
    for (size_t i = 1; i < cascadeCount; i++)
      splitPoints_[i] = first + static_cast<float>(i) / cascadeCount * (far - first);
}

// N points bound N - 1 cascades. Only their number is checked here, so the caller must pass them
// in increasing order; equal neighbours would make the sphere computation divide by zero.
void StableCSMShadowCameraSetup::setSplitPoints(const SplitPointList& points)
{
  if (points.size() < 2)
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "Cannot specify less than 2 splits",
                "StableCSMShadowCameraSetup::setSplitPoints");
  splitCount_ = points.size() - 1;
  splitPoints_ = points;
}

void StableCSMShadowCameraSetup::getShadowCamera(const Ogre::SceneManager* sm, const Ogre::Camera* cam,
                                                 const Ogre::Viewport* vp, const Ogre::Light* light,
                                                 Ogre::Camera* texCam, size_t iteration) const
{
  // A bias below 1 makes objects drop to coarser detail sooner when drawn into the shadow texture.
  texCam->setLodBias(0.25f);
  // The iteration must be below the split count, since the point after it is read too. With
  // padding 0.5 and points 0, 3.19, 5.77, 10.5, cascade 1 covers 2.69 to 6.27, while cascade 0
  // still starts at 0 and cascade 2 still ends at 10.5.
  float nearSplit = splitPoints_[iteration], farSplit = splitPoints_[iteration + 1];
  if (iteration > 0) nearSplit -= splitPadding_;
  if (iteration < splitCount_ - 1) farSplit += splitPadding_;
  currentIteration_ = iteration;
  getShadowCameraForCascade(sm, cam, vp, light, texCam, iteration, nearSplit, farSplit);
}

// Only a directional light places the camera. For other types the custom matrices are cleared and
// the constants updated, but the camera stays where it was.
void StableCSMShadowCameraSetup::getShadowCameraForCascade(const Ogre::SceneManager*, const Ogre::Camera* cam,
                                                           const Ogre::Viewport*, const Ogre::Light* light,
                                                           Ogre::Camera* texCam, size_t iteration, float nearSplit,
                                                           float farSplit) const
{
  const bool custom = cam->isCustomProjectionMatrixEnabled();
  // Element [1][1] of a perspective projection is 1 / tan(fov / 2), so a value of 1 gives back 90
  // degrees.
  const float fov = custom ? 2 * std::atan(1 / cam->getProjectionMatrix()[1][1]) : cam->getFOVy().valueRadians();
  // Custom matrices left on the shadow camera would override the placement and the orthographic
  // window set below.
  texCam->setCustomViewMatrix(false);
  texCam->setCustomProjectionMatrix(false);
  if (light->getType() == Ogre::Light::LT_DIRECTIONAL) {
    texCam->setProjectionType(Ogre::PT_ORTHOGRAPHIC);
    texCam->setFOVy(Ogre::Radian(Ogre::Math::HALF_PI));
    const float lightNear = light->getShadowNearClipDistance(), lightFar = light->getShadowFarClipDistance();
    // A light clip distance of zero or less counts as unset, and the viewer's own value is used.
    texCam->setNearClipDistance(lightNear > 0 ? lightNear : cam->getNearClipDistance());
    texCam->setFarClipDistance(lightFar > 0 ? lightFar : cam->getFarClipDistance());

    const Ogre::Node* lightNode = light->getParentNode();
    // A camera looks down its negative z axis, so this one will look along -d. A light without a
    // node gets the world z axis.
    Ogre::Vector3 d = lightNode ? lightNode->_getDerivedOrientation().zAxis() : Ogre::Vector3::UNIT_Z;
    if (d.length() > 0) d.normalise();
    Ogre::Vector3 up = Ogre::Vector3::UNIT_Y;
    // For a light pointing straight up or down, d is parallel to up and their cross product would
    // be zero, leaving no right axis.
    if (std::fabs(up.dotProduct(d)) >= 1) up = Ogre::Vector3::UNIT_Z;
    // right, up and d in this order make a rotation (not a mirror).
    const Ogre::Vector3 right = up.crossProduct(d).normalisedCopy();
    up = d.crossProduct(right);
    Ogre::Matrix3 rotation;
    // The axes become the columns, so the matrix takes light space to world space and its
    // transpose takes world space back.
    rotation.FromAxes(right, up, d);

    // The sphere through the slice's far corners, its centre on the view
    // axis no farther than the far split.
    const float n = nearSplit, f = farSplit;
    const float ty = std::tan(fov / 2), tx = custom ? ty : ty * cam->getAspectRatio();
    // Solves for the point on the view axis equally far from the near and far corners: (z - n)² +
    // near corner offset² = (f - z)² + far corner offset². With n = 1, f = 3 and both tangents 1,
    // z = (8 + 8 + 8) / 4 = 6.
    float z = ((f * f - n * n) + (f * ty) * (f * ty) - (n * ty) * (n * ty) + (f * tx) * (f * tx) -
               (n * tx) * (n * tx)) /
              (2 * (f - n));
    // In that example z drops from 6 to 3 and the radius is sqrt(0 + 9 + 9), about 4.24. The near
    // corners are then closer to the centre than the far ones, so the sphere still holds the whole
    // slice.
    if (z > f) z = f;
    const float radius = std::sqrt((f - z) * (f - z) + (f * tx) * (f * tx) + (f * ty) * (f * ty));
    const Ogre::Vector3 centre = cam->getDerivedPosition() + cam->getDerivedOrientation() * Ogre::Vector3(0, 0, -z);
    // The camera backs off towards the light, so the centre lies (far - near) / 2 in front of it
    // and casters between light and slice can fall within the clip range.
    Ogre::Vector3 position =
        centre + d * (texCam->getFarClipDistance() - texCam->getNearClipDistance()) / 2;

    // The diameter plus a margin of 0.01 radius on each side. Snapping shifts the camera by less
    // than a texel per axis, which the margin absorbs for textures at least 202 texels wide.
    texCam->setOrthoWindowWidth(2.02f * radius);
    const Ogre::Viewport* texViewport = texCam->getViewport();
    const float texel = texViewport ? texCam->getOrthoWindowWidth() / texViewport->getActualWidth() : 0;
    // Without a viewport the texel size is unknown and snapping is skipped; a remainder by zero
    // would make the position invalid.
    if (texel > 0) {
      Ogre::Vector3 q = rotation.Transpose() * position;
      // With texel 0.25, a coordinate of 3.6 becomes 3.5. Depth along d is left alone, as it does
      // not move the image across the texture.
      q.x -= std::fmod(q.x, texel);
      q.y -= std::fmod(q.y, texel);
      position = rotation * q;
    }
    Ogre::SceneNode* node = texCam->getParentSceneNode();
    if (node) {
      node->setPosition(position);
      node->setOrientation(Ogre::Quaternion(rotation));
    }
  }
  // Done after the placement, so that the constants are updated from the camera as it now stands.
  if (constants_) constants_->updateCascade(*texCam, iteration);
}

bool SShadowCSM::CheckSystemCompatibility() { return STextureShadow::CheckSystemCompatibility(kCSM.className); }

// The constructor and the texture unit lookups both rely on this count, so they must see the same
// quality. The manager keeps that true by remaking the technique when the quality changes.
size_t SShadowCSM::CascadeCount(int32_t quality) { return quality <= 768 ? 2 : quality == 1024 ? 3 : 4; }

SShadowCSM::SShadowCSM(SShadowManager* manager) : STextureShadow(manager, "CSM", SShadowManager::QV7_SHADOW_CSM, kCSM)
{
  const int32_t quality = manager->GetShadowQuality();
  const size_t count = CascadeCount(quality);
  sceneManager_->setShadowTextureCount(count);
  sceneManager_->setShadowTextureCountPerLightType(Ogre::Light::LT_POINT, 0);
  sceneManager_->setShadowTextureCountPerLightType(Ogre::Light::LT_DIRECTIONAL, count);
  sceneManager_->setShadowTextureCountPerLightType(Ogre::Light::LT_SPOTLIGHT, 0);
  const Ogre::PixelFormat format = chooseRenderTargetFormat();
  const auto edge = static_cast<Ogre::uint16>(quality);
  // Later cascades get smaller textures: at quality 2048 the edges are 2048, 2048, 1536 and 1024.
  // Only the first count entries are used, so the cascade count may not pass 4.
  const Ogre::uint16 edges[] = {edge, edge, static_cast<Ogre::uint16>(0.75f * quality),
                                static_cast<Ogre::uint16>(quality / 2)};
  for (size_t i = 0; i < count; i++) sceneManager_->setShadowTextureConfig(i, edges[i], edges[i], format, 0, 1);
  applySettings();
  auto setup = std::make_shared<StableCSMShadowCameraSetup>(sceneManager_, CSMGpuConstants::getSingletonPtr());
  // The far distance is read once, here, which is why the manager remakes the technique when it
  // changes.
  setup->calculateSplitPoints(count, 1.01f, sceneManager_->getShadowFarDistance() + 1, 0.9999f);
  const StableCSMShadowCameraSetup::SplitPointList points = setup->getSplitPoints();
  setup->setSplitPoints(points);
  setup->setSplitPadding(0.5f);
  SetCameraSetup(setup);
  CreateMaterialsPass();
}

std::string SShadowCSM::receiverMaterialName(bool alpha) const
{
  // The count comes from the scene manager's list, not from the quality, so the texture count must
  // be set before a name is asked for.
  const size_t textures = sceneManager_->getShadowTextureConfigList().size();
  const std::string name = textures <= 2   ? "QV7/CSM/ShadowReceiver2"
                           : textures == 3 ? "QV7/CSM/ShadowReceiver3"
                                           : "QV7/CSM/ShadowReceiver";
  return alpha ? name : name + "/basic";
}

unsigned short SShadowCSM::alphaUnit() const
{
  // One past the unit that prepareReceiverSource loads: at quality 1024 that is unit 3 and this is
  // 4.
  return static_cast<unsigned short>(CascadeCount(manager_->GetShadowQuality()) + 1);
}

void SShadowCSM::prepareReceiverSource(Ogre::Pass* pass)
{
  const auto index = static_cast<unsigned short>(CascadeCount(manager_->GetShadowQuality()));
  // A pass with too few units is left as it is.
  if (pass->getNumTextureUnitStates() <= index) return;
  Ogre::TextureUnitState* unit = pass->getTextureUnitState(index);
  if (!unit->isLoaded()) unit->_load();
}

}  // namespace QV7
