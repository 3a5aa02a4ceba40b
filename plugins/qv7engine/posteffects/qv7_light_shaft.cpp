// The light shaft: its camera, depth map, slices and materials.
#include "plugins/qv7engine/posteffects/qv7_light_shaft.h"

#include <OgreGpuProgramParams.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgrePass.h>
#include <OgreRenderSystem.h>
#include <OgreRenderTexture.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <algorithm>

#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/lighting/qv7_light.h"

namespace QV7 {

namespace {
// Draws a light's visible beam as a stack of billboard slices whose material samples a small depth
// map rendered from the light's own camera. The constructor builds camera, billboards, material
// clones and depth target, then registers for the depth scheme. Setters that change the beam's
// shape just mark the slices for rebuilding. Each update of the depth target rebuilds them if
// marked, uploads the light's position and texture matrix, and hides the slices while the map is
// drawn.
const char* const kGroup = "QV7/Internal";
// Returns null for a node that is no light as well as for a light of another type.
const SLight* rectangleLight(SNode* node)
{
  const auto* light = dynamic_cast<const SLight*>(node);
  return light && light->GetType() == SLight::SL_RECTANGLE ? light : nullptr;
}
// Null when the material, its technique or its pass is missing, which lets the setters skip a
// shaft that has no materials.
Ogre::Pass* firstPass(const Ogre::MaterialPtr& m)
{
  if (!m || m->getNumTechniques() == 0 || m->getTechnique(0)->getNumPasses() == 0) return nullptr;
  return m->getTechnique(0)->getPass(0);
}
}  // namespace

// Includes the node's name, so each shaft answers for its own depth map. The string is built anew
// at each call, so the name must not change between adding and removing the listener.
std::string SLightShaft::GetDepthScheme() const { return "QV7/" + node_->GetName() + "/LightShafts"; }

// The materials come before the clipping and the depth target, since the first writes into them
// and the second needs the shaft material. The last parameter is ignored.
SLightShaft::SLightShaft(SNode* node, float minimumStep, float nearDistance, float farDistance, float)
    : scene_(node->GetParentScene()), manager_(scene_->GetOgreScenePointer()), node_(node), minStep_(minimumStep)
{
  const std::string& name = node->GetName();
  camera_ = manager_->createCamera(name + "_LightCamera");
  camera_->setProjectionType(Ogre::PT_PERSPECTIVE);
  node->GetOgreSceneNodePointer()->attachObject(camera_);

  // The pool of 60 covers the 40 slices CreateLightShafts makes at most.
  billboards_ = manager_->createBillboardSet(name + "_LightBillboardSet", 60);
  billboards_->setBillboardRotationType(Ogre::BBR_VERTEX);
  billboards_->setDefaultDimensions(1, 1);
  billboards_->setSortingEnabled(false);
  billboards_->setBillboardType(Ogre::BBT_POINT);
  billboards_->setCastShadows(false);
  node->GetOgreSceneNodePointer()->attachObject(billboards_);

  try {
    Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
    const char* base = rectangleLight(node) ? "QV7/LightShaftsRect" : "QV7/LightShafts";
    if (Ogre::MaterialPtr shaft = materials.getByName(base, Ogre::RGN_AUTODETECT)) {
      // Each shaft gets its own clone, because position, colour and attenuation are stored in the
      // material and would otherwise be shared.
      shaftMaterial_ = shaft->clone(name + "/QV7/LightShafts", true, kGroup);
      shaftMaterial_->getTechnique(0)->setSchemeName("QV7/LIGHTSHAFT");
      shaftMaterial_->setReceiveShadows(false);
      shaftMaterial_->load();
      billboards_->setMaterial(shaftMaterial_);
    }
    if (Ogre::MaterialPtr depth = materials.getByName("QV7/LightShaftsDepth", Ogre::RGN_AUTODETECT)) {
      depthMaterial_ = depth->clone(name + "/QV7/LightShaftsDepth", true, kGroup);
      depthMaterial_->load();
    }
  } catch (const Ogre::Exception&) {
    // Without the shaft material there is no depth target and no slices are made; the material
    // setters then do nothing.
    shaftMaterial_.reset();
    depthMaterial_.reset();
  }
  SetLightClipping(nearDistance, farDistance);
  CreateLightCameraRTT();
  Ogre::MaterialManager::getSingleton().addListener(this, GetDepthScheme());
}

// The listeners go first, so Ogre no longer calls into this object while it is taken apart. The
// camera goes last, after the viewport that renders through it.
SLightShaft::~SLightShaft()
{
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  materials.removeListener(this, GetDepthScheme());
  billboards_->clear();
  manager_->destroyBillboardSet(billboards_);
  for (Ogre::MaterialPtr* m : {&shaftMaterial_, &depthMaterial_})
    if (*m) {
      (*m)->unload();
      // The manager holds a reference of its own, so dropping the pointer alone would leave the
      // clone registered and its name taken.
      materials.remove(*m);
      m->reset();
    }
  if (depthTexture_) {
    Ogre::RenderTarget* target = depthTexture_->getBuffer()->getRenderTarget();
    target->removeListener(this);
    target->removeAllViewports();
    // Detached from the root, the target would outlive its texture: the
    // texture's buffer destroys it through the root.
    Ogre::TextureManager::getSingleton().remove(depthTexture_);
    depthTexture_.reset();
  }
  manager_->destroyCamera(camera_);
}

// A new angle changes the widths of the frustum, from which both spacing and size of the slices
// follow.
void SLightShaft::SetLightFov(float radians)
{
  camera_->setFOVy(Ogre::Radian(radians));
  rebuild_ = true;
}

void SLightShaft::SetMinStep(float step)
{
  minStep_ = step;
  rebuild_ = true;
}

void SLightShaft::setFragment(const Ogre::MaterialPtr& material, const char* name, const Ogre::Vector3& v)
{
  if (Ogre::Pass* p = firstPass(material))
    if (p->hasFragmentProgram()) p->getFragmentProgramParameters()->setNamedConstant(name, v);
}
void SLightShaft::setFragment(const Ogre::MaterialPtr& material, const char* name, float v)
{
  if (Ogre::Pass* p = firstPass(material))
    if (p->hasFragmentProgram()) p->getFragmentProgramParameters()->setNamedConstant(name, v);
}

// Near at least 0.1, far within 0.2 .. 1000, and near below far.
void SLightShaft::SetLightClipping(float nearDistance, float farDistance)
{
  float n = std::max(nearDistance, 0.1f);
  const float f = std::clamp(farDistance, 0.2f, 1000.0f);
  // A crossed pair keeps far and moves near to an eighth of it: near 5 and far 3 become 0.375 and
  // 3. CreateLightShafts divides by far minus near and relies on this.
  if (f <= n) n = f * 0.125f;
  camera_->setProjectionType(Ogre::PT_PERSPECTIVE);
  camera_->setNearClipDistance(n);
  camera_->setFarClipDistance(f);
  camera_->setAspectRatio(1.0f);
  camera_->setVisible(true);
  // The constant receives near plus far, so 0.1 and 100 give 100.1, and both materials get the
  // same number.
  for (const Ogre::MaterialPtr* m : {&shaftMaterial_, &depthMaterial_}) setFragment(*m, "uLightFarClipDistance", n + f);
  rebuild_ = true;
}

// Packed as x range, y constant, z linear and w quadratic. The slices do not depend on it, so no
// rebuild is marked.
void SLightShaft::SetAttenuation(float range, float constant, float linear, float quadratic)
{
  if (Ogre::Pass* p = firstPass(shaftMaterial_))
    if (p->hasFragmentProgram())
      p->getFragmentProgramParameters()->setNamedConstant("uAttenuation", Ogre::Vector4(range, constant, linear, quadratic));
}

void SLightShaft::SetColor(const Ogre::ColourValue& colour)
{
  if (Ogre::Pass* p = firstPass(shaftMaterial_))
    if (p->hasFragmentProgram()) p->getFragmentProgramParameters()->setNamedConstant("uLightColor", colour);
}

// Several setter calls between two depth updates cost one rebuild. The constructor's
// SetLightClipping call sets the mark for the first one.
void SLightShaft::Update()
{
  if (!rebuild_) return;
  CreateLightShafts();
  rebuild_ = false;
}

void SLightShaft::CreateLightCameraRTT()
{
  if (!shaftMaterial_) return;
  Ogre::PixelFormat format = Ogre::PF_R8G8B8;
  SRoot& root = SRoot::getSingleton();
  // If both tries fail, the format is put back to its default, whatever they left in it.
  if (!root.GetRttPixelFormat(format, false, true) && !root.GetRttPixelFormat(format, true, true))
    format = Ogre::PF_R8G8B8;
  depthTexture_ = Ogre::TextureManager::getSingleton().createManual(
      node_->GetName() + "_LightDepthMap", kGroup, Ogre::TEX_TYPE_2D, 128, 128, 1, 0, format, Ogre::TU_RENDERTARGET,
      nullptr, false, 0);
  Ogre::RenderTarget* target = depthTexture_->getBuffer()->getRenderTarget();
  Ogre::Viewport* viewport = target->addViewport(camera_, 0);
  viewport->setClearEveryFrame(true, Ogre::FBT_COLOUR | Ogre::FBT_DEPTH);
  // Texels that no object covers keep the clear value of 1 in every channel.
  viewport->setBackgroundColour(Ogre::ColourValue::White);
  viewport->setOverlaysEnabled(false);
  viewport->setSkiesEnabled(false);
  viewport->setShadowsEnabled(false);
  // Materials without a technique for this scheme end up in handleSchemeNotFound, which supplies
  // the depth technique.
  viewport->setMaterialScheme(GetDepthScheme());
  target->addListener(this);
  if (Ogre::Pass* p = firstPass(shaftMaterial_)) {
    // The depth map takes texture unit 0, replacing the texture there or creating the unit if the
    // pass has none.
    Ogre::TextureUnitState* unit = p->getNumTextureUnitStates() ? p->getTextureUnitState(0) : p->createTextureUnitState();
    unit->setTexture(depthTexture_);
  }
}

// Slice i at minStep / 2 · i² · (wf − wn), sized by the frustum's growth.
void SLightShaft::CreateLightShafts()
{
  if (!shaftMaterial_) return;
  const Ogre::Vector3* corners = camera_->getWorldSpaceCorners();
  // Corners 0 and 1 span the near plane's top edge, 4 and 5 the far plane's. With an aspect ratio
  // of 1, the width serves as the height too.
  const float wn = corners[0].distance(corners[1]), wf = corners[4].distance(corners[5]);
  const float near = camera_->getNearClipDistance(), far = camera_->getFarClipDistance();
  const float growth = (wf - wn) / (far - near);
  billboards_->clear();
  const SLight* rectangle = rectangleLight(node_);
  const std::pair<float, float> source = rectangle ? rectangle->GetSourceSize() : std::pair<float, float>(0, 0);
  float previous = 0;
  for (int i = 0; i < 40 && previous < far; i++) {
    // With a 90 degree angle, near 0.1, far 10.1 and a step of 0.1, the widths differ by 20 and
    // slices lie at 0, 1, 4, 9 and 16. The loop tests the previous distance, so the last slice may
    // pass the far plane. Growth is 2 here, so the slice at 9 is 18 wide, plus the source size of
    // a rectangle light.
    const float d = minStep_ * 0.5f * static_cast<float>(i * i) * (wf - wn);
    const float s = growth * d;
    // Placed along negative z in the node's space, the way the camera looks, so the slices follow
    // the node without a rebuild.
    Ogre::Billboard* b = billboards_->createBillboard(Ogre::Vector3(0, 0, -d), Ogre::ColourValue::White);
    b->setDimensions(source.first + s, source.second + s);
    previous = d;
  }
}

void SLightShaft::UpdatePosition()
{
  const Ogre::Vector3 at = node_->GetGlobalPosition();
  for (const Ogre::MaterialPtr* m : {&shaftMaterial_, &depthMaterial_}) setFragment(*m, "uLightPosition", at);
  UpdateTextureProjectionMatrix();
}

void SLightShaft::UpdateTextureProjectionMatrix()
{
  // Maps clip x from -1..1 to 0..1 and flips y, so clip y 1 becomes 0 and -1 becomes 1. Depth
  // passes through unchanged.
  static const Ogre::Matrix4 clipToTexture(0.5, 0, 0, 0.5, 0, -0.5, 0, 0.5, 0, 0, 1, 0, 0, 0, 0, 1);
  const Ogre::Matrix4 t = clipToTexture * camera_->getProjectionMatrixWithRSDepth() * camera_->getViewMatrix();
  if (Ogre::Pass* p = firstPass(shaftMaterial_))
    if (p->hasVertexProgram()) p->getVertexProgramParameters()->setNamedConstant("uTexViewProj", t);
}

// Rebuilds and uploads before the map is drawn, and hides the slices so that they do not appear in
// their own depth map.
void SLightShaft::preRenderTargetUpdate(const Ogre::RenderTargetEvent&)
{
  Update();
  UpdatePosition();
  billboards_->setVisible(false);
}

void SLightShaft::postRenderTargetUpdate(const Ogre::RenderTargetEvent&) { billboards_->setVisible(true); }

// Lends the depth clone's technique to any material drawn into the map without one of its own. A
// null result leaves the choice to Ogre's default handling.
Ogre::Technique* SLightShaft::handleSchemeNotFound(unsigned short, const Ogre::String&, Ogre::Material*, unsigned short,
                                                   const Ogre::Renderable*)
{
  return depthMaterial_ && depthMaterial_->getNumTechniques() ? depthMaterial_->getTechnique(0) : nullptr;
}

}  // namespace QV7
