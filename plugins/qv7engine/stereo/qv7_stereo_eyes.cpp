// The working half of the stereo manager: setting one viewport up for the
// current mode (stereo scene, eye textures, composition, listeners) and
// tearing it down again, what runs every frame around the eyes, the
// per-eye widget shift and the distortion meshes.
#include <Ogre.h>
#include <OgreRectangle2D.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "plugins/qv7engine/core/qv7_buffer.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/stereo/qv7_stereo_listeners.h"
#include "plugins/qv7engine/widgets/qv7_widget.h"
#include "plugins/qv7engine/widgets/qv7_widget_manager.h"
#include "plugins/qv7engine/sky/qv7_sky.h"
#include "plugins/qv7engine/water/qv7_water.h"

namespace QV7 {

namespace {

// Resource group of the eye textures, cloned materials and meshes made here, and also the prefix
// of their generated names and of the stereo scene's name.
const char* const kGroup = "QV7/Internal";

// Never returns, so a caller may use the pointer it has just tested. During a set-up the exception
// ends in the catch of InitializeViewport, which tears the viewport down again.
[[noreturn]] void missingResource(const std::string& name)
{
  OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, name + " not found, missing StereoManager resources",
              "StereoManager::InitializeStereo");
}

// Null for a material without a technique or whose first technique has no pass. The counts are
// asked first because index 0 of an empty list is not a valid request.
Ogre::Pass* firstPass(const Ogre::MaterialPtr& material)
{
  Ogre::Technique* technique = material->getNumTechniques() ? material->getTechnique(0) : nullptr;
  return technique && technique->getNumPasses() ? technique->getPass(0) : nullptr;
}

// Unit i of a material's first pass, made when the pass lacks it.
Ogre::TextureUnitState* unitOf(const Ogre::MaterialPtr& material, unsigned short i)
{
  // Missing units are added in order until i exists: for i = 1 on a pass without units two are
  // made and the second is returned. A material without a pass cannot hold a unit, so that case
  // throws.
  Ogre::Pass* pass = firstPass(material);
  if (!pass) missingResource(material->getName());
  while (pass->getNumTextureUnitStates() <= i) pass->createTextureUnitState();
  return pass->getTextureUnitState(i);
}

// A named constant of the first pass's vertex program; nothing where the
// material has no such program or constant.
template <class T>
void setVertexConstant(const Ogre::MaterialPtr& material, const char* name, const T& value)
{
  Ogre::Pass* pass = firstPass(material);
  if (!pass || !pass->hasVertexProgram()) return;
  const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
  // Setting a name the program does not declare raises an exception by default, so the definition
  // is looked up first and an unknown name is passed over.
  if (params->_findNamedConstantDefinition(name)) params->setNamedConstant(name, value);
}

// Visits the widgets drawn as an overlay or a 2D rectangle, the same choice shiftWidgets makes
// before it sets an offset. Visibility is not asked here, so a widget hidden after it was shifted
// is still reached when the offsets are reset. Without a widget manager nothing happens.
void forEachPlacedWidget(const std::function<void(SWidget*)>& f)
{
  SWidgetManager* widgets = SWidgetManager::getSingletonPtr();
  if (!widgets) return;
  for (const auto& [name, widget] : widgets->GetWidgetList())
    if (widget->GetIsOverlayed() || widget->GetIs2DRect()) f(widget);
}

}  // namespace

// Reports the finished frame to the window's stereo listeners. Returning true matters: Ogre leaves
// its render loop when a frame listener returns false.
bool StereoManager::StereoFrameListener::frameEnded(const Ogre::FrameEvent&)
{
  QV7fireStereoUpdated(manager_->window_);
  return true;
}

// ---- set-up --------------------------------------------------------------------------------

void StereoManager::InitializeViewport(Ogre::Viewport* viewport, StereoViewportData* data)
{
  // Recorded ahead of the early return below, so the data knows its viewport even when the mode is
  // SM_NONE or there is no camera.
  data->viewport = viewport;
  SynchViewportSetup(viewport, true, true);
  Ogre::Camera* camera = viewport->getCamera();
  if (!camera || mode_ == SM_NONE) return;
  try {
    data->camera = camera;
    // Saved before anything changes, so that a set-up stopped part-way is
    // put back as it was.
    saveCamera(data, camera);
    // The viewport shrinks to a corner of about two pixels each way, since dimensions are
    // fractions of the target: filling a 1280x720 window it gets 2/1280 by 2/720. The old
    // rectangle is kept first and ShutdownStereo puts it back when shrunk is set. The max keeps an
    // empty viewport from dividing by zero.
    if (mode_ == SM_OCULUSM) {
      data->rectangle = Ogre::Vector4(viewport->getLeft(), viewport->getTop(), viewport->getWidth(),
                                      viewport->getHeight());
      data->shrunk = true;
      viewport->setDimensions(0, 0, 2.0f / std::max(1, viewport->getActualWidth()),
                              2.0f / std::max(1, viewport->getActualHeight()));
    }
    // A mode without composition stops here: its camera state is saved, but there is no stereo
    // scene, eye texture or listener. Later code therefore tests each of these for null.
    if (!hasComposition(mode_)) return;
    // The Z order keeps the names of several viewports apart: Z order 0 gives the suffix "1", Z
    // order 1 gives "2".
    const std::string n = std::to_string(viewport->getZOrder() + 1);
    Ogre::Root* root = SRoot::getSingleton().GetOgreRootPointer();
    // A scene of its own holds just the composing camera and the quad or the distortion meshes, so
    // none of them shows up in the scene the eyes render.
    data->stereoScene = root->createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME,
                                                 ResourceName(std::string(kGroup) + "/STEREO/SCENE", n));
    const Ogre::AxisAlignedBox size(-1, -1, -1, 1, 1, 1);
    const int depth = 0;
    data->stereoScene->setOption("Size", &size);
    data->stereoScene->setOption("Depth", &depth);
    // getQueueGroup makes a group that does not exist yet, so shadows can be turned off before
    // anything has been queued.
    for (Ogre::uint8 group : {25, 50, 75}) data->stereoScene->getRenderQueue()->getQueueGroup(group)->setShadowsEnabled(false);
    data->stereoCamera = data->stereoScene->createCamera(ResourceName(std::string(kGroup) + "/STEREO/CAMERA", n));
    data->stereoCamera->setFarClipDistance(100);
    data->stereoCamera->setNearClipDistance(0.1f);
    // An orthographic window of 2 by 2 around the origin shows x and y from -1 to 1. The camera
    // looks down negative z, where InitializeStereo places the mesh node.
    data->stereoCamera->setProjectionType(Ogre::PT_ORTHOGRAPHIC);
    data->stereoCamera->setOrthoWindow(2, 2);
    data->stereoScene->getRootSceneNode()->attachObject(data->stereoCamera);
    // The second window has a single viewport, made by the first stereo viewport set up and reused
    // by later ones. ShutdownViewport must remove it before the scene of its camera is destroyed.
    if (stereoWindow_ && !stereoWindowViewport_) {
      stereoWindowViewport_ = stereoWindow_->addViewport(data->stereoCamera, 0);
      stereoWindowViewport_->setMaterialScheme(viewport->getMaterialScheme());
    }
    // The camera listeners have to exist before InitializeStereo, which ends in ConstructRttTarget
    // and hands them to the eye targets.
    InitializeListeners(viewport, data);
    data->viewportListener = std::make_unique<StereoViewportListener>(this, data);
    data->frameListener = std::make_unique<StereoFrameListener>(this, data);
    // Windows and root keep plain pointers while data owns the listeners, so ShutdownViewport
    // unregisters each one before freeing it.
    if (stereoWindow_) stereoWindow_->addListener(data->viewportListener.get());
    window_->GetOgreRenderWindowPointer()->addListener(data->viewportListener.get());
    root->addFrameListener(data->frameListener.get());
    InitializeStereo(viewport, data);
    // A quarter turn clockwise, -90 degrees. It comes after InitializeStereo because the node is
    // made there, and the node is still null when the Oculus modes found no meshes.
    if (rotateView_ && data->stereoNode) data->stereoNode->roll(Ogre::Radian(-1.5707964f));
    UpdateStereoCamera(viewport, camera);
  } catch (const Ogre::Exception& e) {
    // Back to the normal view, rather than a viewport left half built.
    Ogre::LogManager::getSingleton().logMessage(
        "An exception has occurred in StereoManager::InitializeViewport : " + e.getDescription(), Ogre::LML_CRITICAL);
    // The tear-down tests each part before releasing it, so it copes with a set-up stopped at any
    // step inside this block.
    ShutdownViewport(viewport, data);
  }
}

// Makes one listener per eye. Mono has just the left one; ConstructRttTarget uses the same mode
// test and so never reaches for the missing right listener.
void StereoManager::InitializeListeners(Ogre::Viewport* viewport, StereoViewportData* data)
{
  data->leftCameraListener = std::make_unique<StereoCameraListener>(this, data, viewport, true);
  if (mode_ != SM_MONO) data->rightCameraListener = std::make_unique<StereoCameraListener>(this, data, viewport, false);
}

// Must run after ReleaseRttTarget has taken the listeners off the eye targets, which hold plain
// pointers to them. ShutdownViewport keeps that order by calling ShutdownStereo first.
void StereoManager::ShutdownListeners(Ogre::Viewport*, StereoViewportData* data)
{
  data->leftCameraListener.reset();
  data->rightCameraListener.reset();
}

// Makes one eye's render texture, without mipmaps and at least 1x1 in size, so that a viewport of
// no width or height still yields a valid texture. data->rttListener must already exist, since it
// is attached here.
Ogre::TexturePtr StereoManager::makeEyeTexture(const std::string& name, Size size, Ogre::PixelFormat format, bool gamma,
                                               StereoViewportData* data)
{
  Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().createManual(
      name, kGroup, Ogre::TEX_TYPE_2D, static_cast<unsigned>(std::max(1, size.first)),
      static_cast<unsigned>(std::max(1, size.second)), 1, 0, format, Ogre::TU_RENDERTARGET, nullptr, gamma, 0);
  // With automatic updates off, Ogre's frame loop does not draw the eye by itself; updateEyes
  // renders it when asked.
  texture->getBuffer()->getRenderTarget()->setAutoUpdated(false);
  // Loaded before it listens: the first material that samples it would load
  // it, and the listener would rebuild the eyes the set-up is building.
  texture->load();
  // The texture does not own its listener. ShutdownStereo detaches it before rttListener is freed.
  texture->addListener(data->rttListener.get());
  return texture;
}

void StereoManager::InitializeStereo(Ogre::Viewport* viewport, StereoViewportData* data)
{
  // The window viewport will show just the composed image, so water and sky leave it here.
  // ConstructRttTarget adds them to the eyes, and ShutdownStereo gives them back to the viewport.
  SEnvironment* environment = environmentOf(data);
  if (environment && environment->IsRegisteredViewport(viewport)) {
    if (SWater* water = environment->GetWater()) water->RemoveViewport(viewport);
    if (SSky* sky = environment->GetSky()) sky->RemoveViewport(viewport);
  }
  Ogre::CompositorManager& compositors = Ogre::CompositorManager::getSingleton();
  if (compositors.hasCompositorChain(viewport)) {
    Ogre::CompositorChain* chain = compositors.getCompositorChain(viewport);
    // The vector keeps the chain's order and the map the on/off state, both needed to rebuild the
    // chain on each eye. The state is read before the instance is disabled; of two instances with
    // one name, emplace keeps the state of the first.
    for (Ogre::CompositorInstance* instance : chain->getCompositorInstances()) {
      const std::string& name = instance->getCompositor()->getName();
      data->compositorStates.emplace(name, instance->getEnabled());
      data->compositorNames.push_back(name);
      instance->setEnabled(false);
    }
    // Makes the chain recompile before its next use, now without the disabled instances.
    chain->_markDirty();
  }
  // Off on the window viewport alone: the eyes get the saved settings in configureEyeViewport, and
  // ShutdownStereo restores them here.
  viewport->setOverlaysEnabled(false);
  viewport->setShadowsEnabled(false);

  const std::string n = std::to_string(viewport->getZOrder() + 1);
  const std::string& modeName = GetModeName(mode_);
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  Ogre::SceneNode* root = data->stereoScene->getRootSceneNode();
  // A width of 1 stands for "not set". Both widths must differ from 1, otherwise both eyes fall
  // back to the viewport's size: 1512 on the left and 1 on the right still counts as unset.
  const bool sizesSet = leftMeshSize_.first != 1 && rightMeshSize_.first != 1;
  if (mode_ == SM_OCULUS || mode_ == SM_OCULUS2) {
    // Both meshes must have been supplied through SetStereoMeshLeft and SetStereoMeshRight
    // beforehand. Otherwise no texture, node or eye viewport is made.
    if (!leftMesh_ || !rightMesh_) return;
    const Ogre::MaterialPtr left = materials.getByName("Stereo/Oculus/Distortion/Left", kGroup);
    const Ogre::MaterialPtr right = materials.getByName("Stereo/Oculus/Distortion/Right", kGroup);
    if (!left || !right) missingResource(modeName);
    setVertexConstant(left, "eyeToSourceUVScale", leftUVScale_);
    setVertexConstant(left, "eyeToSourceUVOffset", leftUVOffset_);
    setVertexConstant(right, "eyeToSourceUVScale", rightUVScale_);
    setVertexConstant(right, "eyeToSourceUVOffset", rightUVOffset_);
    // Created ahead of the textures, because makeEyeTexture registers it on each of them.
    data->rttListener = std::make_unique<StereoRTTListener>(this, data);
    data->leftSize = leftMeshSize_;
    data->rightSize = rightMeshSize_;
    data->leftTexture = makeEyeTexture(ResourceName(std::string(kGroup) + "/STEREO/LEFT/RTT", n), data->leftSize,
                                       Ogre::PF_R8G8B8, false, data);
    data->rightTexture = makeEyeTexture(ResourceName(std::string(kGroup) + "/STEREO/RIGHT/RTT", n), data->rightSize,
                                        Ogre::PF_R8G8B8, false, data);
    unitOf(left, 0)->setTexture(data->leftTexture);
    unitOf(right, 0)->setTexture(data->rightTexture);
    // The meshes draw through their own materials: those sample the eyes
    // too.
    for (const auto& [side, texture] : {std::make_pair("/Left", &data->leftTexture), {"/Right", &data->rightTexture}})
      if (Ogre::MaterialPtr mesh = materials.getByName(modeName + side, kGroup)) unitOf(mesh, 0)->setTexture(*texture);
    data->stereoNode = root->createChildSceneNode();
    // The stereo scene owns the entities, so ShutdownStereo destroys them through it while it
    // still exists.
    data->leftMeshEntity = data->stereoScene->createEntity(leftMesh_);
    data->rightMeshEntity = data->stereoScene->createEntity(rightMesh_);
    data->stereoNode->attachObject(data->leftMeshEntity);
    data->stereoNode->attachObject(data->rightMeshEntity);
    // The node sits one unit in front of the camera and flips depth: a vertex at z = 0.5 lands at
    // -1 - 0.5 = -1.5. Clip distances of 0.1 and 100 thus leave room for mesh depths from -0.9 to
    // 99.
    data->stereoNode->setPosition(0, 0, -1);
    data->stereoNode->setScale(1, 1, -1);
  } else {
    const Ogre::MaterialPtr shared = materials.getByName(modeName, kGroup);
    if (!shared) missingResource(modeName);
    // Each viewport gets its own copy, so binding its eye textures does not touch the shared
    // material or another viewport's quad. ShutdownStereo removes the copy.
    data->composition = shared->clone(ResourceName(modeName + "/", n), true, kGroup);
    data->rttListener = std::make_unique<StereoRTTListener>(this, data);
    const Size v{viewport->getActualWidth(), viewport->getActualHeight()};
    Size left = sizesSet ? leftMeshSize_ : v, right = sizesSet ? rightMeshSize_ : v;
    // The two eyes share the width: a 1920x1080 viewport without set sizes gives 960x1080 per eye.
    // The division drops the remainder, so 1081 becomes 540, and it applies to set mesh sizes as
    // well.
    if (mode_ == SM_CARDBOARD) {
      left.first /= 2;
      right.first /= 2;
    }
    // Three 8-bit channels are the default. SM_OPENVR and SM_OCULUSM add an alpha channel, while
    // SM_OPENXR takes 16 bits per channel and is the one mode that asks for gamma conversion.
    Ogre::PixelFormat format = Ogre::PF_R8G8B8;
    if (mode_ == SM_OPENVR || mode_ == SM_OCULUSM) format = Ogre::PF_R8G8B8A8;
    if (mode_ == SM_OPENXR) format = Ogre::PF_SHORT_RGBA;
    const bool gamma = mode_ == SM_OPENXR;
    data->leftSize = left;
    data->leftTexture = makeEyeTexture(ResourceName(std::string(kGroup) + "/STEREO/LEFT/RTT", n), left, format,
                                       gamma, data);
    // In mono rightTexture stays null, which the loops over both textures allow for.
    if (mode_ != SM_MONO) {
      data->rightSize = right;
      data->rightTexture = makeEyeTexture(ResourceName(std::string(kGroup) + "/STEREO/RIGHT/RTT", n), right, format,
                                          gamma, data);
    }
    // Unit 0 of the composition is the left eye and unit 1 the right. unitOf adds whichever unit
    // the material lacks.
    unitOf(data->composition, 0)->setTexture(data->leftTexture);
    if (mode_ != SM_MONO) unitOf(data->composition, 1)->setTexture(data->rightTexture);
    data->stereoNode = root->createChildSceneNode();
    // Allocated with new, not by the scene manager, so the scene will not free it; ShutdownStereo
    // deletes it.
    data->quad = new Ogre::Rectangle2D(true, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    data->quad->setCastShadows(false);
    data->quad->setMaterial(data->composition);
    data->quad->setRenderQueueGroup(Ogre::RENDER_QUEUE_BACKGROUND);
    root->attachObject(data->quad);
    // The corners are left, top, right and bottom in screen space, so the quad fills the viewport.
    // The infinite box keeps it from being culled.
    data->quad->setCorners(-1, 1, 1, -1);
    data->quad->setBoundingBox(Ogre::AxisAlignedBox::BOX_INFINITE);
    // The corners come in the order top left, bottom left, top right, bottom right. The top edge
    // therefore reads v = 1 and the bottom edge v = 0, upside down compared with the default;
    // ConstructRttTarget also adds a "FlipVertically" compositor to the eyes in this mode.
    if (mode_ == SM_OPENXR)
      data->quad->setUVs(Ogre::Vector2(0, 1), Ogre::Vector2(0, 0), Ogre::Vector2(1, 1), Ogre::Vector2(1, 0));
  }
  // Releasing first clears the targets, because Ogre refuses a second viewport with the same Z
  // order and ConstructRttTarget adds each one at 0.
  ReleaseRttTarget(data);
  ConstructRttTarget(data);
}

// The settings come from data rather than from the window viewport, whose overlays and shadows are
// already off by the time the eyes are made.
void StereoManager::configureEyeViewport(Ogre::Viewport* eye, const StereoViewportData* data) const
{
  eye->setShadowsEnabled(data->showShadows);
  eye->setOverlaysEnabled(data->showOverlays);
  eye->setVisibilityMask(data->visibilityMask);
  eye->setBackgroundColour(data->background);
  eye->setSkiesEnabled(data->showSkies);
  eye->setMaterialScheme(data->materialScheme);
}

void StereoManager::ConstructRttTarget(StereoViewportData* data)
{
  // Both eyes render through the same camera, which prepareEye moves and reshapes for one eye at a
  // time. An eye whose texture is absent or not loaded stays null and is skipped below.
  const bool both = mode_ != SM_MONO;
  Ogre::Viewport* eyes[2] = {nullptr, nullptr};
  // A reloaded texture has a new target: it too waits for the viewport
  // listener.
  for (const Ogre::TexturePtr* texture : {&data->leftTexture, &data->rightTexture})
    if (*texture && (*texture)->isLoaded()) (*texture)->getBuffer()->getRenderTarget()->setAutoUpdated(false);
  if (data->leftTexture && data->leftTexture->isLoaded())
    eyes[0] = data->leftTexture->getBuffer()->getRenderTarget()->addViewport(data->camera, 0);
  if (both && data->rightTexture && data->rightTexture->isLoaded())
    eyes[1] = data->rightTexture->getBuffer()->getRenderTarget()->addViewport(data->camera, 0);
  Ogre::CompositorManager& compositors = Ogre::CompositorManager::getSingleton();
  for (Ogre::Viewport* eye : eyes) {
    if (!eye) continue;
    configureEyeViewport(eye, data);
    // Added in the recorded order, since each compositor works on the output of the one before.
    // addCompositor returns null for a name it cannot find.
    for (const std::string& name : data->compositorNames) {
      if (Ogre::CompositorInstance* instance = compositors.addCompositor(eye, name))
        instance->setEnabled(data->compositorStates[name]);
    }
    // Added last, so the image is flipped after the copied compositors have run.
    if (mode_ == SM_OPENXR)
      if (Ogre::CompositorInstance* flip = compositors.addCompositor(eye, "FlipVertically")) flip->setEnabled(true);
  }
  SEnvironment* environment = environmentOf(data);
  // The eyes follow the window viewport: if the environment does not know it, they get no water or
  // sky either, and a disabled water or sky is left out.
  if (environment && environment->IsRegisteredViewport(data->viewport))
    for (Ogre::Viewport* eye : eyes) {
      if (!eye) continue;
      if (SWater* water = environment->GetWater(); water && water->GetEnable()) water->AddViewport(eye);
      if (SSky* sky = environment->GetSky(); sky && sky->GetEnable()) sky->AddViewport(eye);
    }
  if (eyes[0]) {
    // Position 0 puts the camera listener ahead of those already on the target, including any that
    // water or sky added just above, so it is called before them.
    eyes[0]->getTarget()->insertListener(data->leftCameraListener.get(), 0);
    data->leftViewport = eyes[0];
  }
  if (eyes[1]) {
    eyes[1]->getTarget()->insertListener(data->rightCameraListener.get(), 0);
    data->rightViewport = eyes[1];
  }
}

void StereoManager::ReleaseRttTarget(StereoViewportData* data)
{
  // ShutdownViewport clears sceneManager at its end, so data that has already been torn down has
  // nothing left to release here.
  if (!data->sceneManager) return;
  SEnvironment* environment = environmentOf(data);
  Ogre::CompositorManager& compositors = Ogre::CompositorManager::getSingleton();
  for (auto [eye, listener] : {std::make_pair(&data->leftViewport, data->leftCameraListener.get()),
                               {&data->rightViewport, data->rightCameraListener.get()}}) {
    if (!*eye) continue;
    // Taken off while the viewport still exists, as the target is reached through it.
    if (listener) (*eye)->getTarget()->removeListener(listener);
    // Unlike the adding, the removal does not ask GetEnable: water or sky switched off in the
    // meantime must still let go of the viewport.
    if (environment) {
      if (SWater* water = environment->GetWater()) water->RemoveViewport(*eye);
      if (SSky* sky = environment->GetSky()) sky->RemoveViewport(*eye);
    }
    if (compositors.hasCompositorChain(*eye)) {
      Ogre::CompositorChain* chain = compositors.getCompositorChain(*eye);
      // Each instance is made inactive before it is removed. The manager's entry goes as well,
      // since it is keyed by a viewport that is destroyed below.
      for (Ogre::CompositorInstance* instance : chain->getCompositorInstances()) instance->setAlive(false);
      chain->removeAllCompositors();
      compositors.removeCompositorChain(*eye);
    }
    *eye = nullptr;
  }
  // An unloaded texture has no target any more.
  for (const Ogre::TexturePtr* texture : {&data->leftTexture, &data->rightTexture}) {
    if (!*texture || !(*texture)->isLoaded()) continue;
    // Caught per texture, so a failure on the left eye does not keep the right eye's viewports
    // alive.
    try {
      if (Ogre::RenderTarget* target = (*texture)->getBuffer()->getRenderTarget()) target->removeAllViewports();
    } catch (const Ogre::Exception&) {
    }
  }
}

// ---- tear-down -----------------------------------------------------------------------------

void StereoManager::ShutdownStereo(Ogre::Viewport* viewport, StereoViewportData* data)
{
  // mode_ must still be the mode the set-up ran with: set to SM_NONE beforehand, this returns and
  // releases nothing.
  if (mode_ == SM_NONE) return;
  if (data->shrunk) {
    // The vector holds left, top, width and height in x, y, z and w, as InitializeViewport stored
    // them.
    viewport->setDimensions(data->rectangle.x, data->rectangle.y, data->rectangle.z, data->rectangle.w);
    data->shrunk = false;
  }
  // The eye viewports go first, while their textures, listeners and camera are all still there.
  ReleaseRttTarget(data);
  Ogre::CompositorManager& compositors = Ogre::CompositorManager::getSingleton();
  if (compositors.hasCompositorChain(viewport)) {
    Ogre::CompositorChain* chain = compositors.getCompositorChain(viewport);
    for (Ogre::CompositorInstance* instance : chain->getCompositorInstances()) {
      // A compositor added to the chain since the set-up has no recorded state and stays as it is.
      const auto state = data->compositorStates.find(instance->getCompositor()->getName());
      if (state != data->compositorStates.end()) instance->setEnabled(state->second);
    }
    chain->_markDirty();
  }
  viewport->setShadowsEnabled(data->showShadows);
  viewport->setOverlaysEnabled(data->showOverlays);
  viewport->setBackgroundColour(data->background);
  if (SEnvironment* environment = environmentOf(data)) {
    if (environment->IsRegisteredViewport(viewport)) {
      if (SWater* water = environment->GetWater(); water && water->GetEnable()) water->AddViewport(viewport);
      if (SSky* sky = environment->GetSky(); sky && sky->GetEnable()) sky->AddViewport(viewport);
    }
    if (data->camera) environment->UnregisterCamera(data->camera);
    if (data->stereoCamera) environment->UnregisterCamera(data->stereoCamera);
  }
  // The entities go while their scene still exists, before ShutdownViewport destroys it.
  if (data->stereoScene) {
    for (Ogre::Entity** entity : {&data->leftMeshEntity, &data->rightMeshEntity})
      if (*entity) {
        data->stereoScene->destroyEntity(*entity);
        *entity = nullptr;
      }
  }
  for (Ogre::TexturePtr* texture : {&data->leftTexture, &data->rightTexture}) {
    // The listener is detached before unload, which would otherwise notify it in the middle of the
    // tear-down. It also has to be gone before rttListener is freed further down.
    if (!*texture) continue;
    (*texture)->removeListener(data->rttListener.get());
    (*texture)->unload();
    // The manager gives up its reference, which frees the name for the next set-up; the reset then
    // drops the one held in data.
    Ogre::TextureManager::getSingleton().remove(*texture);
    texture->reset();
  }
  // Only emptied and forgotten here; the node belongs to the stereo scene and is destroyed with
  // it.
  if (data->stereoNode) {
    data->stereoNode->detachAllObjects();
    data->stereoNode = nullptr;
  }
  if (data->quad) {
    // Detached before the delete, or the scene's root node would keep a pointer to freed memory.
    data->quad->detachFromParent();
    delete data->quad;
    data->quad = nullptr;
  }
  if (data->composition) {
    Ogre::MaterialManager::getSingleton().remove(data->composition);
    data->composition.reset();
  }
  data->rttListener.reset();
  // The next set-up records through emplace, which never overwrites, so states left behind would
  // win over the new ones.
  data->compositorStates.clear();
  data->compositorNames.clear();
}

void StereoManager::ShutdownViewport(Ogre::Viewport* viewport, StereoViewportData* data)
{
  // Eye targets and textures go first, then the listeners they pointed to, and after that the
  // scene, windows and camera.
  ShutdownStereo(viewport, data);
  ShutdownListeners(viewport, data);
  // The viewport never keeps a camera of the scene about to go.
  if (data->stereoCamera && viewport->getCamera() == data->stereoCamera) viewport->setCamera(data->camera);
  try {
    // The second window's viewport looks through a camera of the stereo scene, so it is removed
    // before that scene is destroyed.
    if (stereoWindow_ && stereoWindowViewport_) {
      stereoWindow_->removeViewport(stereoWindowViewport_->getZOrder());
      stereoWindowViewport_ = nullptr;
    }
    if (data->stereoScene) SRoot::getSingleton().GetOgreRootPointer()->destroySceneManager(data->stereoScene);
  } catch (const Ogre::Exception&) {
  }
  // Cleared outside the try block, so neither pointer is kept when the removal above throws.
  data->stereoScene = nullptr;
  data->stereoCamera = nullptr;
  if (data->viewportListener) {
    if (stereoWindow_) stereoWindow_->removeListener(data->viewportListener.get());
    window_->GetOgreRenderWindowPointer()->removeListener(data->viewportListener.get());
    data->viewportListener.reset();
  }
  if (data->frameListener) {
    SRoot::getSingleton().GetOgreRootPointer()->removeFrameListener(data->frameListener.get());
    data->frameListener.reset();
  }
  // Needs data->camera, which is why that is cleared only at the end. Placed widgets go back to
  // scale 1 and no offset, undoing what shiftWidgets set for the last eye drawn.
  if (data->camera && mode_ != SM_NONE) {
    RestoreStereoCamera(viewport);
    if (aspectRatioOn_ || hasComposition(mode_))
      forEachPlacedWidget([](SWidget* widget) {
        widget->SetScale(1, 1);
        widget->SetLeftOffset(0);
        widget->SetTopOffset(0);
      });
  }
  data->camera = nullptr;
  data->sceneManager = nullptr;
}

// ---- every frame ---------------------------------------------------------------------------

// A callback may tear the set-up down or make it again: the counts are
// read anew after each call.
void StereoManager::FireBeforeDrawing(bool rootFrame, bool windowDrawn)
{
  // Counts the viewports with a full stereo set-up; those in a mode without composition have no
  // viewport listener.
  const auto setUp = [this] {
    size_t n = 0;
    for (const auto& [viewport, data] : viewports_)
      if (data->viewportListener) n++;
    return n;
  };
  // The number of windows drawn this time, 0 to 2. The second one counts only in a frame driven by
  // the root, and only while it is active and updates automatically.
  const auto targets = [this, rootFrame, windowDrawn] {
    const bool second = rootFrame && stereoWindow_ && stereoWindow_->isActive() && stereoWindow_->isAutoUpdated();
    return (windowDrawn ? 1u : 0u) + (second ? 1u : 0u);
  };
  // With two viewports set up and both windows drawn in a root frame, the first event fires 2
  // times and the second 2 * 2 = 4 times. If a callback tears everything down, the count becomes 0
  // and the loop ends.
  if (rootFrame)
    for (size_t i = 0; i < setUp(); i++) QV7fireStereoBeforeUpdate(window_);
  for (size_t i = 0; i < setUp() * targets(); i++) QV7fireStereoUpdateParameters(window_);
}

void StereoManager::updateEyes(StereoViewportData* data)
{
  // Renders the eyes by hand, as their automatic updates are off. An exception ends the eye
  // updates for this call but does not reach the caller.
  try {
    for (const Ogre::TexturePtr* texture : {&data->leftTexture, &data->rightTexture})
      if (*texture && (*texture)->isLoaded()) (*texture)->getBuffer()->getRenderTarget()->update();
  } catch (const Ogre::Exception&) {
  }
  if (mode_ != SM_OCULUS && mode_ != SM_OCULUS2) return;
  // Scale, offset and the start and end rotations are copied on each call, so values changed since
  // the last one reach the vertex programs. A constant a program lacks is passed over.
  try {
    Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
    const std::string& modeName = GetModeName(mode_);
    if (Ogre::MaterialPtr left = materials.getByName(modeName + "/Left", kGroup)) {
      setVertexConstant(left, "eyeToSourceUVScale", leftUVScale_);
      setVertexConstant(left, "eyeToSourceUVOffset", leftUVOffset_);
      setVertexConstant(left, "eyeRotationStart", leftRotationStart_);
      setVertexConstant(left, "eyeRotationEnd", leftRotationEnd_);
    }
    if (Ogre::MaterialPtr right = materials.getByName(modeName + "/Right", kGroup)) {
      setVertexConstant(right, "eyeToSourceUVScale", rightUVScale_);
      setVertexConstant(right, "eyeToSourceUVOffset", rightUVOffset_);
      setVertexConstant(right, "eyeRotationStart", rightRotationStart_);
      setVertexConstant(right, "eyeRotationEnd", rightRotationEnd_);
    }
  } catch (const Ogre::Exception&) {
  }
}

// Readies the shared camera for one eye: aspect ratio, widget offsets, projection, then position.
// Each shift starts from a saved or stored value, not from the camera's present one, so repeated
// calls do not add up. finishEye follows the eye.
void StereoManager::prepareEye(StereoViewportData* data, bool left)
{
  Ogre::Camera* camera = data->camera;
  if (!camera) return;
  const Size size = left ? data->leftSize : data->rightSize;
  const float w = static_cast<float>(size.first), h = static_cast<float>(size.second);
  // The ratio is that of the eye texture, not of the window: 960x1080 gives about 0.889.
  if (camera->getAutoAspectRatio()) {
    camera->setAspectRatio(w / h);
    if (mode_ == SM_MONO) aspectRatioOn_ = false;
  } else if (aspectRatioOn_) {
    camera->setAspectRatio(aspectRatio_);
  }
  // Half the spacing to each side: a spacing of 0.06 gives -0.03 for the left eye and 0.03 for the
  // right. Mono has no offset.
  const float eyeOffset = mode_ == SM_MONO ? 0.0f : (left ? -0.5f : 0.5f) * eyesSpacing_;
  float focal = camera->getFocalLength();
  Ogre::Radian fov = camera->getFOVy();
  const Ogre::Matrix4& own = left ? leftProjection_ : rightProjection_;
  // Element [1][1] of a perspective matrix is 1 / tan(fov / 2), which the arctangent turns back
  // into the angle: 1 gives 90 degrees. The tests run in the same order as those choosing the
  // projection below, so widgets and scene use the same matrix.
  if (eyeOffset != 0.0f && data->savedCustomProjection) {
    focal = data->savedProjection[1][1];
    fov = Ogre::Radian(2 * std::atan(1 / focal));
  } else if (customProjection_) {
    focal = own[1][1];
    fov = Ogre::Radian(2 * std::atan(1 / focal));
  }
  shiftWidgets(data, left, camera->getNearClipDistance(), camera->getFarClipDistance(), focal, fov, eyeOffset, size);
  if (eyeOffset != 0.0f && data->savedCustomProjection) {
    Ogre::Matrix4 t = Ogre::Matrix4::IDENTITY;
    // Multiplied from the left, the translation adds -eyeOffset times w to x. After the
    // perspective divide the whole image moves by -eyeOffset whatever the depth: 0.03 to the right
    // for a left eye at -0.03.
    t[0][3] = -eyeOffset;
    camera->setCustomProjectionMatrix(true, t * data->savedProjection);
  } else if (customProjection_) {
    camera->setCustomProjectionMatrix(true, own);
  } else if (projectionOffsetOn_) {
    Ogre::Matrix4 t = Ogre::Matrix4::IDENTITY;
    // The eyes shift in opposite directions, left by +projectionOffset_ and right by the negative.
    // The base is the stored currentProjection, which finishEye puts back.
    t[0][3] = left ? projectionOffset_ : -projectionOffset_;
    camera->setCustomProjectionMatrix(true, t * data->currentProjection);
  } else if (eyeOffset != 0.0f) {
    camera->setFrustumOffset(data->savedFrustumOffset.x + eyeOffset, data->savedFrustumOffset.y);
  }
  // The node moves along its own x axis from the saved position, so the eyes stay side by side
  // however the camera is turned. A camera without a parent node is not moved.
  if (mode_ != SM_MONO)
    if (Ogre::SceneNode* node = camera->getParentSceneNode())
      node->setPosition(data->savedPosition + eyeOffset * (node->getOrientation() * Ogre::Vector3::UNIT_X));
  // Drops extents set by hand, so the frustum is derived anew from the values just given.
  camera->resetFrustumExtents();
}

// Undoes prepareEye after an eye. With custom projections the camera is left holding the left
// eye's matrix; with a projection offset it gets the unshifted one back. The position is restored
// for two-eyed composition modes.
void StereoManager::finishEye(StereoViewportData* data)
{
  Ogre::Camera* camera = data->camera;
  if (!camera) return;
  if (customProjection_)
    camera->setCustomProjectionMatrix(true, leftProjection_);
  else if (projectionOffsetOn_)
    camera->setCustomProjectionMatrix(true, data->currentProjection);
  if (hasComposition(mode_) && mode_ != SM_MONO)
    if (Ogre::SceneNode* node = camera->getParentSceneNode()) node->setPosition(data->savedPosition);
}

// Moves overlay and 2D widgets sideways for one eye and tells each visible widget which eye is
// being drawn.
void StereoManager::shiftWidgets(StereoViewportData* data, bool left, float near, float far, float focal,
                                 Ogre::Radian fov, float eyeOffset, Size size)
{
  SWidgetManager* widgets = SWidgetManager::getSingletonPtr();
  if (!widgets) return;
  Ogre::Viewport* eye = left ? data->leftViewport : data->rightViewport;
  const float ratio = static_cast<float>(size.first) / static_cast<float>(size.second);
  const float halfTan = std::tan(fov.valueRadians() / 2);
  for (const auto& [name, widget] : widgets->GetWidgetList()) {
    if (!widget->GetVisible()) continue;
    if (widget->GetIsOverlayed() || widget->GetIs2DRect()) {
      // The offset is set while the widget points at the eye's viewport; afterwards the widget
      // returns to the window viewport.
      widget->SetCurrentViewport(eye);
      const uint16_t z = widget->GetZOrder();
      // Z order 0 means the far distance, anything else lies near the camera: 100 gives near + 10
      // - 1. Ogre uses a far distance of 0 for an infinite view, which makes this depth 0.
      const float depth = z != 0 ? near + 10.0f - static_cast<float>(z) * 0.0100000007f : far;
      // Apart from rounding the depth cancels out, and it matters only as the guard against 0 / 0.
      // With a square eye, a 90 degree field of view, focal 1 and an eye offset of -0.03, the
      // shift is 2 * -0.03 = -0.06, so the left offset becomes 0.06.
      const float shift = depth == 0.0f ? 0.0f : ((halfTan * depth) * (2.0f * ratio * eyeOffset * focal)) / depth;
      widget->SetLeftOffset(-shift);
      widget->SetCurrentViewport(data->viewport);
    }
    widget->SetStereoEye(left);
  }
}

// ---- distortion meshes ---------------------------------------------------------------------

Ogre::MeshPtr StereoManager::buildMesh(const std::string& side, const std::vector<Ogre::Vector3>& positions,
                                       const std::vector<std::vector<Ogre::Vector2>>& uvs,
                                       const std::vector<float>& vignette, const std::vector<float>& timeWarp,
                                       const std::vector<unsigned>& indices)
{
  // Static buffers filled once; their shadow copies let the layout be read
  // back.
  if (positions.empty()) return Ogre::MeshPtr();
  const size_t count = positions.size();
  // Checked before the mesh is created, so a bad index leaves nothing to remove. With 4 vertices,
  // 3 is the last index allowed.
  for (unsigned index : indices)
    if (index >= count)
      OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS,
                  "index " + std::to_string(index) + " outside the " + std::to_string(count) + " vertices",
                  "StereoManager::SetStereoMesh" + side);
  // The first vertex decides how many coordinate sets the layout has. A vertex with fewer is
  // filled up with zeros, and extra sets are ignored.
  const size_t k = uvs.empty() ? 0 : uvs[0].size();
  std::string upper = side;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  // The name depends on the side alone, so the previous mesh of that side has to be removed first:
  // createManual rejects a name in use.
  Ogre::MeshPtr mesh =
      Ogre::MeshManager::getSingleton().createManual(ResourceName(std::string(kGroup) + "/STEREO/" + upper + "/MESH"),
                                                     kGroup);
  try {
    mesh->sharedVertexData = new Ogre::VertexData();
    Ogre::VertexData* vertices = mesh->sharedVertexData;
    vertices->vertexCount = count;
    Ogre::VertexDeclaration* declaration = vertices->vertexDeclaration;
    // Buffer 0 takes 16 bytes per vertex, 12 for the position and 4 for the colour. Buffer 1 takes
    // 8 bytes per coordinate set: three sets lie at 0, 8 and 16 with a stride of 24.
    declaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    declaration->addElement(0, 12, Ogre::VET_COLOUR_ABGR, Ogre::VES_DIFFUSE);
    for (size_t j = 0; j < k; j++)
      declaration->addElement(1, 8 * j, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, static_cast<unsigned short>(j));
    Ogre::HardwareBufferManager& buffers = Ogre::HardwareBufferManager::getSingleton();
    const Ogre::HardwareVertexBufferSharedPtr first =
        buffers.createVertexBuffer(16, count, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
    std::vector<unsigned char> bytes(16 * count);
    for (size_t i = 0; i < count; i++) {
      std::memcpy(&bytes[16 * i], positions[i].ptr(), 12);
      // Vignette travels in the red channel and time warp in the green. Lists that are too short
      // fall back to 1 and 0. Values are clamped to 0..1 and rounded, so 0.5 becomes 127.5 + 0.5 =
      // 128.
      const float red = i < vignette.size() ? vignette[i] : 1.0f, green = i < timeWarp.size() ? timeWarp[i] : 0.0f;
      const unsigned char colour[4] = {static_cast<unsigned char>(Ogre::Math::saturate(red) * 255.0f + 0.5f),
                                       static_cast<unsigned char>(Ogre::Math::saturate(green) * 255.0f + 0.5f), 255,
                                       255};
      std::memcpy(&bytes[16 * i + 12], colour, 4);
    }
    first->writeData(0, bytes.size(), bytes.data(), true);
    vertices->vertexBufferBinding->setBinding(0, first);
    if (k > 0) {
      const Ogre::HardwareVertexBufferSharedPtr second =
          buffers.createVertexBuffer(8 * k, count, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
      // Zero-filled, so missing coordinates read as (0, 0). The sets of one vertex lie together:
      // with k = 3, set 1 of vertex 2 starts at float 2 * (3 * 2 + 1) = 14.
      std::vector<float> pairs(2 * k * count, 0.0f);
      for (size_t i = 0; i < count && i < uvs.size(); i++)
        for (size_t j = 0; j < k && j < uvs[i].size(); j++) {
          pairs[2 * (k * i + j)] = uvs[i][j].x;
          pairs[2 * (k * i + j) + 1] = uvs[i][j].y;
        }
      second->writeData(0, pairs.size() * sizeof(float), pairs.data(), true);
      vertices->vertexBufferBinding->setBinding(1, second);
    }
    Ogre::SubMesh* sub = mesh->createSubMesh();
    sub->useSharedVertices = true;
    sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    // Without indices no buffer is requested and the count below is 0, so the submesh draws
    // nothing.
    if (!indices.empty()) {
      sub->indexData->indexBuffer = buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_32BIT, indices.size(),
                                                              Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
      sub->indexData->indexBuffer->writeData(0, indices.size() * 4, indices.data(), true);
    }
    sub->indexData->indexCount = indices.size();
    sub->setMaterialName("Stereo/Oculus/" + side, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
    // Infinite bounds keep the mesh from being culled, whatever the positions are.
    mesh->_setBounds(Ogre::AxisAlignedBox::BOX_INFINITE, false);
    mesh->_setBoundingSphereRadius(100000);
    mesh->load();
  } catch (...) {
    // The half-built mesh is taken out of the manager, so its name is free for another attempt,
    // and the caller still gets the exception.
    Ogre::MeshManager::getSingleton().remove(mesh);
    throw;
  }
  return mesh;
}

void StereoManager::SetStereoMeshLeft(std::vector<Ogre::Vector3> positions, std::vector<std::vector<Ogre::Vector2>> uvs,
                                      std::vector<float> vignette, std::vector<float> timeWarp,
                                      std::vector<unsigned> indices)
{
  // The old mesh goes first because the new one takes the same name. If buildMesh throws or gets
  // no positions, leftMesh_ stays null and InitializeStereo builds nothing in the Oculus modes.
  // Entities already made keep their old mesh until the next set-up.
  if (leftMesh_) {
    Ogre::MeshManager::getSingleton().remove(leftMesh_);
    leftMesh_.reset();
  }
  leftMesh_ = buildMesh("Left", positions, uvs, vignette, timeWarp, indices);
}

void StereoManager::SetStereoMeshRight(std::vector<Ogre::Vector3> positions,
                                       std::vector<std::vector<Ogre::Vector2>> uvs, std::vector<float> vignette,
                                       std::vector<float> timeWarp, std::vector<unsigned> indices)
{
  // Works like the left side under its own name, so either mesh can be replaced alone, though
  // InitializeStereo needs both.
  if (rightMesh_) {
    Ogre::MeshManager::getSingleton().remove(rightMesh_);
    rightMesh_.reset();
  }
  rightMesh_ = buildMesh("Right", positions, uvs, vignette, timeWarp, indices);
}

}  // namespace QV7
