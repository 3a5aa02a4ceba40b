// The water module's render textures and the depth scheme they draw the
// depth textures in.
#include <OgreCamera.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderTexture.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cstdio>

#include "plugins/qv7engine/water/qv7_hydrax.h"

namespace Hydrax {

namespace {

const char* const kDepthScheme = "HydraxDepth";
const char* const kDepthMaterial = "Hydrax_Depth";
// The order matches RttType: create() uses one index both to pick the name here and to place the
// target in targets_.
const char* const kKinds[] = {"Reflection", "Refraction", "Depth", "DepthReflection"};
const unsigned kTextureSize = 256;

}  // namespace

// Every object drawn in the depth scheme gets the depth material's pass.
class RttManager::DepthScheme : public Ogre::MaterialManager::Listener {
 public:
  // Ogre asks this for a material that has no technique in the active scheme. A null answer lets
  // Ogre fall back on the object's own material, which is what happens when the depth material is
  // missing or none of its techniques is supported.
  Ogre::Technique* handleSchemeNotFound(unsigned short, const Ogre::String& scheme, Ogre::Material*, unsigned short,
                                        const Ogre::Renderable*) override
  {
    if (scheme != kDepthScheme) return nullptr;
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName(kDepthMaterial, "Hydrax");
    if (!m) return nullptr;
    // Asking the material for its best technique would come back here.
    m->load();
    const Ogre::Material::Techniques& supported = m->getSupportedTechniques();
    return supported.empty() ? nullptr : supported[0];
  }
};

// The scene manager owns the camera and the texture manager holds the texture, so deleting a
// Target is not enough: remove() has to release both through their managers.
struct RttManager::Target {
  Ogre::TexturePtr texture;
  Ogre::Camera* camera = nullptr;
};

void RttManager::addRttListener(RttListener* listener)
{
  // A listener added twice is still told once per draw.
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

void RttManager::removeRttListener(RttListener* listener)
{
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

// Before create() the mask is only stored, and create() hands it to each new viewport. Afterwards
// the existing viewports take it at once.
void RttManager::setVisibilityMask(const std::uint32_t& mask)
{
  mask_ = mask;
  for (Target* t : targets_) t->texture->getBuffer()->getRenderTarget()->getViewport(0)->setVisibilityMask(mask);
}

std::string RttManager::getTextureName(const RttType& type) const
{
  return static_cast<size_t>(type) < targets_.size() ? targets_[type]->texture->getName() : std::string();
}

void RttManager::create()
{
  if (!targets_.empty()) return;
  Ogre::SceneManager* scene = hydrax_->getSceneManager();
  for (int k = 0; k < 4; k++) {
    char name[96];
    // The manager's address keeps the names of several live instances apart, since Ogre refuses a
    // second texture or camera under a name in use.
    std::snprintf(name, sizeof name, "Hydrax/%p/%s", static_cast<void*>(this), kKinds[k]);
    auto* t = new Target;
    t->texture = Ogre::TextureManager::getSingleton().createManual(
        name, "Hydrax", Ogre::TEX_TYPE_2D, kTextureSize, kTextureSize, 0, Ogre::PF_BYTE_RGBA, Ogre::TU_RENDERTARGET);
    t->camera = scene->createCamera(std::string(name) + "/Camera");
    // Placed through a node of its own, as the main camera's view each draw.
    scene->getRootSceneNode()->createChildSceneNode(std::string(name) + "/Node")->attachObject(t->camera);
    Ogre::RenderTarget* rt = t->texture->getBuffer()->getRenderTarget();
    // The texture is drawn only when draw() asks for it, after the camera is placed and between
    // the two listener calls.
    rt->setAutoUpdated(false);
    Ogre::Viewport* vp = rt->addViewport(t->camera);
    vp->setClearEveryFrame(true);
    vp->setBackgroundColour(Ogre::ColourValue::Black);
    vp->setOverlaysEnabled(false);
    vp->setShadowsEnabled(false);
    vp->setVisibilityMask(mask_);
    // Relies on the two depth kinds coming last in RttType.
    if (k >= RTT_DEPTH) {
      // Where nothing lies under the water it is as deep and far as the
      // limits reach.
      vp->setBackgroundColour(Ogre::ColourValue::White);
      vp->setMaterialScheme(kDepthScheme);
      vp->setSkiesEnabled(false);
    }
    targets_.push_back(t);
  }
  depthScheme_ = new DepthScheme;
  Ogre::MaterialManager::getSingleton().addListener(depthScheme_, kDepthScheme);
}

void RttManager::remove()
{
  // targets_ also tells whether the depth scheme listener exists, so a second call, such as the
  // destructor's after an explicit remove(), does nothing.
  if (targets_.empty()) return;
  Ogre::MaterialManager::getSingleton().removeListener(depthScheme_, kDepthScheme);
  delete depthScheme_;
  depthScheme_ = nullptr;
  for (Target* t : targets_) {
    // The viewports go first because they refer to the camera, and the node goes before the camera
    // because it is reached through it.
    t->texture->getBuffer()->getRenderTarget()->removeAllViewports();
    hydrax_->getSceneManager()->destroySceneNode(t->camera->getParentSceneNode());
    hydrax_->getSceneManager()->destroyCamera(t->camera);
    Ogre::TextureManager::getSingleton().remove(t->texture);
    delete t;
  }
  targets_.clear();
}

void RttManager::update()
{
  if (targets_.empty()) return;
  draw(RTT_REFLECTION);
  draw(RTT_REFRACTION);
  // Foam reads the depth too: it forms where the water is shallow.
  if (hydrax_->isComponent(HYDRAX_COMPONENT_DEPTH) || hydrax_->isComponent(HYDRAX_COMPONENT_FOAM)) {
    draw(RTT_DEPTH);
    if (hydrax_->isComponent(HYDRAX_COMPONENT_UNDERWATER_REFLECTIONS)) draw(RTT_DEPTH_REFLECTION);
  }
}

void RttManager::draw(const RttType& type)
{
  // The index is not checked here: update() returns early while targets_ is empty, and create()
  // fills all four entries.
  Target* t = targets_[type];
  Ogre::Camera* main = hydrax_->getCamera();
  Ogre::Camera* c = t->camera;
  // Position and orientation are copied for every draw because getCamera() may return a different
  // camera from one frame to the next.
  c->getParentSceneNode()->setPosition(main->getDerivedPosition());
  c->getParentSceneNode()->setOrientation(main->getDerivedOrientation());
  c->setProjectionType(main->getProjectionType());
  c->setFOVy(main->getFOVy());
  c->setAspectRatio(main->getAspectRatio());
  c->setNearClipDistance(main->getNearClipDistance());
  c->setFarClipDistance(main->getFarClipDistance());
  const float y = hydrax_->getPosition().y;
  const float error = hydrax_->getPlanesError();
  // Seen from under the water the sides swap: the mirrored scene is the
  // one below, the refracted one above.
  const float side = hydrax_->isCurrentFrameUnderwater() ? -1.0f : 1.0f;
  const Ogre::Vector3 up = Ogre::Vector3::UNIT_Y * side;
  if (type == RTT_REFLECTION || type == RTT_DEPTH_REFLECTION) {
    // The mirror lies at the resting water level; only the clip plane below is shifted by the
    // planes error.
    c->enableReflection(Ogre::Plane(Ogre::Vector3::UNIT_Y, y));
    // Waves dip by up to the planes error: what stands just under them
    // still shows in the mirror.
    c->enableCustomNearClipPlane(Ogre::Plane(up, Ogre::Vector3(0, y - side * error, 0)));
  } else {
    c->disableReflection();
    // With the water at 10 and an error of 0.195, a camera above the water gets a refraction of
    // what lies below 10.195 and a reflection of what lies above 9.805. The overlap of 0.39 leaves
    // no gap at the waterline. Under water, side is -1: the refraction keeps what is above 9.805
    // and the reflection what is below 10.195.
    c->enableCustomNearClipPlane(Ogre::Plane(-up, Ogre::Vector3(0, y + side * error, 0)));
  }
  if (type >= RTT_DEPTH) {
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName(kDepthMaterial, "Hydrax");
    Ogre::Technique* technique = m && m->getNumTechniques() ? m->getTechnique(0) : nullptr;
    if (technique && technique->getNumPasses() && technique->getPass(0)->hasFragmentProgram()) {
      Ogre::GpuProgramParametersSharedPtr p = technique->getPass(0)->getFragmentProgramParameters();
      const Ogre::Vector4 limits(y, hydrax_->getDepthLimit(), hydrax_->getDistLimit(), 0);
      // The constant is looked up first, so a depth program that does not declare it is left as it
      // is. The values are written before each depth draw, so changed limits show at the next one.
      if (p->_findNamedConstantDefinition("depthLimits")) p->setNamedConstant("depthLimits", limits);
    }
  }
  // Listeners must not be added or removed from inside these calls, since the loops walk
  // listeners_ itself.
  for (RttListener* l : listeners_) l->preRenderTargetUpdate(type);
  t->texture->getBuffer()->getRenderTarget()->update();
  for (RttListener* l : listeners_) l->postRenderTargetUpdate(type);
}

}  // namespace Hydrax
