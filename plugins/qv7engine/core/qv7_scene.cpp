// Scene core: construction, the pre-update before each rendered frame,
// clearing (the scene stays usable) and teardown.
#include "plugins/qv7engine/core/qv7_scene.h"

#include <OgreMeshManager.h>
#include <OgreRTShaderSystem.h>
#include <OgreSkeletonManager.h>
#include <OgreTextureManager.h>

#include <chrono>
#include <set>

#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_resource_loader.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"
#include "plugins/qv7engine/physics/qv7_newt_debugger.h"

namespace QV7 {

// Builds a scene's renderer objects and services, steps them around each rendered frame, and takes
// them down again, either for reuse in clearOgreScene or for good in the destructor. Both of these
// share sweepSceneObjects, which needs the physics world alive, and both delete the environment
// before calling it. PreUpdate and PostUpdate each measure time from their own mark with sClock
// and report to scripts through sReflexHook: 0, 3 and 1 before the frame, 2 after it. The sky
// setters only store records, which clearOgreScene later uses to switch those skies off.
SScene::ReflexHook SScene::sReflexHook = nullptr;
SScene::Clock SScene::sClock = &SScene::SteadyMicroseconds;

uint64_t SScene::SteadyMicroseconds()
{
  using namespace std::chrono;
  // The epoch is arbitrary, so only differences between two readings mean anything. A steady clock
  // never runs backwards, which keeps the unsigned subtractions in the updates from wrapping.
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

SScene::SScene(SRoot* parent, const std::string& name) : SData(name), parent_(parent)
{
  Ogre::Root& ogre = Ogre::Root::getSingleton();
  // The renderer refuses before anything of the scene exists: nothing to undo.
  sceneManager_ = ogre.createSceneManager("OctreeSceneManager", name);
  // Receives the scene while only its scene manager exists: physics world, root node, environment
  // and lighting manager are still null.
  crowdManager_ = new SRecastCrowdManager(this);
  sceneManager_->getRenderQueue();
  ambientLight_ = sceneManager_->getAmbientLight();
  // Both timers start from one reading, so the first update of each kind measures from
  // construction.
  preUpdateMark_ = postUpdateMark_ = sClock();
  meshManager_ = Ogre::MeshManager::getSingletonPtr();
  materialManager_ = Ogre::MaterialManager::getSingletonPtr();
  textureManager_ = Ogre::TextureManager::getSingletonPtr();
  skeletonManager_ = Ogre::SkeletonManager::getSingletonPtr();
  rayQuery_ = sceneManager_->createRayQuery(Ogre::Ray(Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_Z), 0x40000000);
  // Nearest hits come first; 0 sets no limit on their number.
  rayQuery_->setSortByDistance(true, 0);
  try {
    // A scene named Main gets the group MainGeneral. The false keeps the group out of the global
    // pool, so its resources are found only by naming the group.
    Ogre::ResourceGroupManager::getSingleton().createResourceGroup(GetGroupName(), false);
  } catch (const Ogre::Exception& e) {
    // A group of that name made elsewhere is used as it is.
    QV7ww.MMechostr(16, "SScene: An exception has occurred: %s\n", e.getDescription().c_str());
  }
  physicWorld_ = new SPhysicWorld(this);
  rootNode_ = new SNode(this, sceneManager_->getRootSceneNode()->getName(), true);
  environment_ = new SEnvironment(this, name);
  lightingManager_ = new SLightingManager(this);
  // The shader generator is optional: without one the scene is complete all the same.
  if (Ogre::RTShader::ShaderGenerator* generator = Ogre::RTShader::ShaderGenerator::getSingletonPtr())
    generator->addSceneManager(sceneManager_);
}

SShadowManager* SScene::GetShadowManager() const
{
  // Null once the destructor has deleted the lighting manager, so callers check the result.
  return lightingManager_ ? lightingManager_->GetShadowManager() : nullptr;
}

void SScene::SetAmbientLight(const Ogre::ColourValue& colour)
{
  ambientLight_ = colour;
  sceneManager_->setAmbientLight(colour);
}

void SScene::SetShadowType(int32_t type)
{
  if (SShadowManager* shadows = GetShadowManager()) shadows->SetShadowType(type);
}

// Only records; showing the sky is up to the caller. The record's shared pointer keeps the
// material alive until it is replaced or the scene goes.
void SScene::SetSkyBoxRecord(bool drawFirst, const Ogre::MaterialPtr& material, const Ogre::Quaternion& orientation)
{
  skyBox_.orientation = orientation;
  skyBox_.set = true;
  skyBox_.drawFirst = drawFirst;
  skyBox_.material = material;
}

void SScene::SetSkyDomeRecord(bool drawFirst, const Ogre::MaterialPtr& material, const Ogre::Quaternion& orientation)
{
  skyDome_.orientation = orientation;
  skyDome_.set = true;
  skyDome_.drawFirst = drawFirst;
  skyDome_.material = material;
}

void SScene::SetSkyPlaneRecord(bool drawFirst, const Ogre::MaterialPtr& material, const Ogre::Plane& plane)
{
  skyPlane_.set = true;
  skyPlane_.drawFirst = drawFirst;
  skyPlane_.material = material;
  skyPlane_.plane = plane;
}

void SScene::SetDebugEnable(bool on)
{
  debug_ = on;
  if (crowdManager_) crowdManager_->ShowDebug(on);
}

void SScene::fireReflex(int reflex, int32_t elapsed)
{
  if (sReflexHook) sReflexHook(this, reflex, elapsed);
}

void SScene::PreUpdate()
{
  // The mark is left alone while the device is lost, so the first step afterwards covers the whole
  // gap.
  if (parent_ && parent_->isDeviceLost()) return;
  const uint64_t now = sClock();
  const uint64_t elapsed = now - preUpdateMark_;
  preUpdateMark_ = now;
  // Never a zero step: two frames in one microsecond still move time on.
  const float seconds = static_cast<float>(elapsed) > 1.0f ? static_cast<float>(elapsed) * 1e-6f : 1e-6f;
  Ogre::FrameEvent event;
  event.timeSinceLastEvent = seconds;
  event.timeSinceLastFrame = seconds;
  // Scripts get whole microseconds in a signed 32-bit value. A gap above 2147483647, about 35.8
  // minutes, would not fit and is reported as 100. Unlike the seconds above, 0 stays 0 here.
  const int32_t forScripts = elapsed > 2147483647ull ? 100 : static_cast<int32_t>(elapsed);

  fireReflex(0, forScripts);
  // Callbacks and steps below may enable or disable animations: this frame
  // walks what reflex 0 left, a copy of the pointers kept from frame to
  // frame so that no frame allocates.
  frameAnimations_.clear();
  for (const auto& [key, anim] : enabledAnimations_) frameAnimations_.push_back(anim);
  // Sequences first, so that what they drive has its time and weight before
  // the renderer applies the scene's animations; Update passes over a
  // disabled or paused animation itself.
  for (SAnim* anim : frameAnimations_)
    if (anim->GetType() == SAnim::SANIM_SEQUENCE) anim->Update(event);
  for (SAnim* anim : frameAnimations_)
    if (anim->GetType() != SAnim::SANIM_SEQUENCE) anim->Update(event);
  sceneManager_->_applySceneAnimations();
  // Comes after the animations are applied and before UpdatePhysic, so that the bodies start the
  // physics step where the animated nodes now are. Animations without a parent node are passed
  // over.
  if (physicWorld_ && physicWorld_->GetPhysicWorldEnable())
    for (SAnim* anim : frameAnimations_)
      if (SNode* node = anim->GetParentNode()) node->UpdateNodeBody(true);
  if (crowdManager_) crowdManager_->Update(event);
  // Last call to scripts before the physics step; reflex 1 follows the step and sees its result.
  fireReflex(3, forScripts);
  if (physicWorld_) {
    physicWorld_->UpdatePhysic(seconds);
    if (OgreNewt::Debugger* debugger = physicWorld_->GetPhysicDebugger()) debugger->clearRaycastsRecorded();
  }
  fireReflex(1, forScripts);
}

void SScene::PostUpdate()
{
  if (parent_ && parent_->isDeviceLost()) return;
  const uint64_t now = sClock();
  uint64_t elapsed = now - postUpdateMark_;
  postUpdateMark_ = now;
  // Scripts never see a zero here, whereas PreUpdate can report one.
  if (elapsed == 0) elapsed = 1;
  fireReflex(2, elapsed > 2147483647ull ? 100 : static_cast<int32_t>(elapsed));
}

// Both callers run this before sweepSceneObjects deletes the nodes a window's pick could refer to.
// A scene without a parent has no windows to tell.
void SScene::invalidateWindowPicks()
{
  if (!parent_) return;
  const auto windows = parent_->GetRenderWindowList();
  for (const auto& [name, window] : windows) window->InvalidateRayCast();
}

namespace {

// Skeleton resources that a mesh of the mesh manager or an entity of any
// scene manager still uses. Sweeping those would strip another scene's
// entities of their animations, and new entities of their bones.
std::set<std::string> skeletonsInUse()
{
  std::set<std::string> used;
  for (auto meshes = Ogre::MeshManager::getSingleton().getResourceIterator(); meshes.hasMoreElements();) {
    const Ogre::Mesh* mesh = static_cast<const Ogre::Mesh*>(meshes.getNext().get());
    if (!mesh->getSkeletonName().empty()) used.insert(mesh->getSkeletonName());
  }
  // Entities are checked as well as the mesh manager, because an entity keeps its mesh alive after
  // the manager has dropped it. Such a mesh shows up only here.
  for (const auto& [name, manager] : Ogre::Root::getSingleton().getSceneManagers()) {
    for (const auto& [entityName, object] : manager->getMovableObjects("Entity")) {
      const Ogre::Entity* entity = static_cast<const Ogre::Entity*>(object);
      if (entity->getMesh() && !entity->getMesh()->getSkeletonName().empty())
        used.insert(entity->getMesh()->getSkeletonName());
    }
  }
  return used;
}

void sweepUnusedSkeletons()
{
  Ogre::SkeletonManager& skeletons = Ogre::SkeletonManager::getSingleton();
  const std::set<std::string> used = skeletonsInUse();
  // Handles are collected first, since removing a skeleton changes the very map the iterator
  // walks.
  std::vector<Ogre::ResourceHandle> unused;
  for (auto all = skeletons.getResourceIterator(); all.hasMoreElements();) {
    const Ogre::ResourcePtr resource = all.getNext();
    // Compared by name without the group, so a skeleton sharing its name with a used one is kept
    // too.
    if (!used.count(resource->getName())) unused.push_back(resource->getHandle());
  }
  for (Ogre::ResourceHandle handle : unused) {
    // Unloaded explicitly because remove only drops the manager's reference; anyone still holding
    // the skeleton would otherwise keep its data loaded.
    skeletons.unload(handle);
    skeletons.remove(handle);
  }
}

}  // namespace

// Steps shared by clearing and teardown: nodes, terrains, physics reset,
// animations, physics off, the scene manager's loose objects, skeletons.
void SScene::sweepSceneObjects()
{
  DeleteAllNodes();
  DeleteAllTerrains();
  physicWorld_->ResetPhysicWorld();
  DeleteAllAnimations();
  physicWorld_->SetPhysicWorldEnable(false);
  for (const char* type : {"BillboardChain", "BillboardSet", "RibbonTrail"})
    sceneManager_->destroyAllMovableObjectsByType(type);
  // Runs after the nodes are deleted, so that skeletons used only by this scene's entities no
  // longer count as used.
  sweepUnusedSkeletons();
  // Names are copied out first because each destroy changes the map being walked. The object named
  // SkyBox is left for the sky and scene clearing that follow.
  std::vector<std::string> manual;
  for (const auto& [name, object] : sceneManager_->getMovableObjects("ManualObject"))
    if (name != "SkyBox") manual.push_back(name);
  for (const std::string& name : manual) sceneManager_->destroyManualObject(name);
  sceneManager_->destroyAllStaticGeometry();
}

void SScene::clearOgreScene()
{
  delete crowdManager_;
  // Replaced at once, while the environment stays null until the end: code reached from the sweep
  // must expect GetEnvironment to return null.
  crowdManager_ = new SRecastCrowdManager(this);
  lightingManager_->Reset();
  invalidateWindowPicks();
  delete environment_;
  environment_ = nullptr;
  sweepSceneObjects();
  // Only the skies the natives set are switched off, on every later clear too.
  const Ogre::String& autodetect = Ogre::RGN_AUTODETECT;
  // A record may hold a null material, which yields an empty name instead of a null dereference.
  auto materialName = [](const Sky& sky) { return sky.material ? sky.material->getName() : Ogre::String(); };
  if (skyBox_.set)
    sceneManager_->setSkyBox(false, materialName(skyBox_), 5000, true, Ogre::Quaternion::IDENTITY, autodetect);
  if (skyDome_.set)
    sceneManager_->setSkyDome(false, materialName(skyDome_), 10, 8, 4000, true, Ogre::Quaternion::IDENTITY, 16, 16,
                              -1, autodetect);
  if (skyPlane_.set)
    sceneManager_->setSkyPlane(false, skyPlane_.plane, materialName(skyPlane_), 1000, 10, true, 0, 1, 1, autodetect);
  // Only after the skies are off, since these may still be drawn with the scene's materials and
  // textures.
  DeleteAllMaterials();
  DeleteAllTextures();
  sceneManager_->clearScene();
  // The generator is shared, so this reaches the generated techniques of other scenes as well.
  if (Ogre::RTShader::ShaderGenerator* generator = Ogre::RTShader::ShaderGenerator::getSingletonPtr())
    generator->removeAllShaderBasedTechniques();
  sceneManager_->setFog(Ogre::FOG_NONE, Ogre::ColourValue::White, 0, 0, 0);
  // Made last, so that neither clearScene nor the fog reset undoes what its constructor sets up.
  environment_ = new SEnvironment(this, GetName());
}

void SScene::ParseResourceScript(const Ogre::DataStreamPtr& stream, const std::string& group)
{
  SResourceLoader* loader = SResourceLoader::getSingletonPtr();
  // Names this scene as the owner of what the parse creates. It is reset on success and on failure
  // alike, or materials from a later parse would be credited to this scene.
  if (loader) loader->SetResourceScene(this);
  try {
    // parseScript takes a non-const reference, so it needs a local copy of the shared pointer.
    Ogre::DataStreamPtr source = stream;
    Ogre::MaterialManager::getSingleton().parseScript(source, group);
    // Skipped when the parse throws: nothing is bound from a script that failed.
    if (loader) loader->SyncParsedMaterials();
  } catch (...) {
    if (loader) loader->SetResourceScene(nullptr);
    throw;
  }
  if (loader) loader->SetResourceScene(nullptr);
}

SScene::~SScene()
{
  delete crowdManager_;
  crowdManager_ = nullptr;
  // The query belongs to the scene manager and must go back to it while that still exists.
  sceneManager_->destroyQuery(rayQuery_);
  rayQuery_ = nullptr;
  lightingManager_->Reset();
  invalidateWindowPicks();
  delete environment_;
  environment_ = nullptr;
  sweepSceneObjects();
  DeleteAllMaterials();
  DeleteAllTextures();
  // Kept through the sweep and the material deletion, during which GetShadowManager still works;
  // afterwards it returns null.
  delete lightingManager_;
  lightingManager_ = nullptr;
  delete rootNode_;
  rootNode_ = nullptr;
  // The deletions above have freed the contents; this drops what entries remain, without freeing
  // anything.
  nodes_.clear();
  materials_.clear();
  textures_.clear();
  sceneManager_->clearScene();
  // The generator must forget the scene manager before it is destroyed, or it would keep a
  // dangling pointer.
  if (Ogre::RTShader::ShaderGenerator* generator = Ogre::RTShader::ShaderGenerator::getSingletonPtr())
    generator->removeSceneManager(sceneManager_);
  Ogre::Root::getSingleton().destroySceneManager(sceneManager_);
  sceneManager_ = nullptr;
  // The scene manager's setup pointed to the plane and its shadow passes
  // into these materials: both go after it.
  delete shadowCameraPlane_;
  shadowCameraPlane_ = nullptr;
  shadowCaster_.reset();
  shadowReceiver_.reset();
  // Outlives the nodes and the root node, and sweepSceneObjects calls it without a null check, so
  // it cannot be deleted earlier than that.
  delete physicWorld_;
  physicWorld_ = nullptr;
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  // Destroying an unknown group throws, and an exception leaving a destructor ends the program,
  // hence the check.
  if (groups.resourceGroupExists(GetGroupName())) groups.destroyResourceGroup(GetGroupName());
}

}  // namespace QV7
