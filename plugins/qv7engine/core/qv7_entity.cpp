// Entities: making the renderer entity from a file, a prefab, a primitive
// or a loaded mesh, background loading, levels of detail, sub-entity
// materials, renderer properties, bounding boxes and the mesh release rule.
#include "plugins/qv7engine/core/qv7_entity.h"

#include <OgreAnimation.h>
#include <OgreAnimationTrack.h>
#include <OgreKeyFrame.h>
#include <OgreLodStrategyManager.h>
#include <OgreLogManager.h>
#include <OgreLodConfig.h>
#include <OgreMeshLodGenerator.h>
#include <OgreLodWorkQueueInjector.h>
#include <OgreLodWorkQueueInjectorListener.h>
#include <OgreLodWorkQueueRequest.h>
#include <OgreMeshManager.h>
#include <OgrePixelCountLodStrategy.h>
#include <OgrePose.h>
#include <OgreResourceBackgroundQueue.h>
#include <OgreShaderGenerator.h>
#include <OgreSkeletonManager.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>

#include <algorithm>
#include <limits>

#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_meshes.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/core/qv7_state.h"

namespace QV7 {

int SEntity::sObjectLoadedEvent = -1;

namespace {

// The root's log forwarding is off while a mesh is looked for and loaded
// (the renderer's lines of a failed load are not the listeners' business);
// the setting comes back on every path, before any error is logged.
class QuietLog {
 public:
  // A scene made without the engine's root (the benchmarks' bare renderer)
  // has no forwarding to quiet.
  explicit QuietLog(SRoot* root) : root_(root), was_(root && root->GetLogEnable())
  {
    if (root) root->SetLogEnable(false);
  }
  ~QuietLog() { restore(); }
  void restore()
  {
    if (root_) root_->SetLogEnable(was_);
    root_ = nullptr;
  }

 private:
  SRoot* root_;
  bool was_;
};

void logCritical(const std::string& text) { Ogre::LogManager::getSingleton().logMessage(text, Ogre::LML_CRITICAL, true); }

// A mesh error that names the skeleton is not the mesh's failure.
bool namesSkeleton(const Ogre::Exception& e) { return e.getDescription().find(".skeleton") != std::string::npos; }

Ogre::Vector3 boxSize(const Ogre::AxisAlignedBox& box)
{
  if (box.isInfinite()) return Ogre::Vector3(std::numeric_limits<float>::infinity());
  if (box.isNull()) return Ogre::Vector3::ZERO;
  return box.getMaximum() - box.getMinimum();
}

Ogre::Vector3 boxCenter(const Ogre::AxisAlignedBox& box)
{
  if (!box.isFinite()) return Ogre::Vector3::ZERO;
  return (box.getMinimum() + box.getMaximum()) / 2;
}

std::string primitiveMeshName(const std::string& group, const std::string& name, SEntity::Primitive kind)
{
  return group + name + (kind == SEntity::PR_PLANE ? ".PlaneRes" : ".SphereRes");
}

// The largest proportional reduction a generated level gets: above it the
// generator makes no level at all, and says nothing.
constexpr float kMaxReduction = 0.95f;

// OGRE 1.12's background level generator allocates one request per mesh
// and never frees it once its levels are injected; the injector's listener
// is the one place that sees the request after its last use.
class LodRequestRelease : public Ogre::LodWorkQueueInjectorListener {
 public:
  bool shouldInject(Ogre::LodWorkQueueRequest*) override { return true; }
  void injectionCompleted(Ogre::LodWorkQueueRequest* request) override { delete request; }
};
LodRequestRelease lodRequestRelease;

// Pointers OGRE 1.12 itself keeps to a loaded mesh (its manager's maps and
// the resource group), measured.
constexpr long kRendererMeshOwners = 4;

}  // namespace

// ---- construction ---------------------------------------------------------------------

SEntity::SEntity(SScene* scene, const std::string& group, const std::string& name, const std::string& meshFile,
                 bool background)
    : SNode(scene, name, SO_ENTITY), group_(group), meshName_(meshFile), loading_(background)
{
  Ogre::MeshManager& meshes = Ogre::MeshManager::getSingleton();
  {
    QuietLog quiet(scene->GetParent());
    bool loadedHere = false;
    try {
      mesh_ = meshes.getByName(meshFile, group);
      if (!mesh_) {
        if (background) {
          mesh_ = meshes.create(meshFile, group);
        } else {
          loadedHere = true;
          // With shadow copies: OpenGL ES 2 cannot read a buffer back from
          // the GPU, and the exact ray casts read the triangles.
          mesh_ = meshes.load(meshFile, group, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY,
                              Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true, true);
        }
      }
      if (loadedHere && !mesh_->isLoaded())
        OGRE_EXCEPT(Ogre::Exception::ERR_FILE_NOT_FOUND,
                    "Cannot load mesh " + meshFile + " in resource group " + group, "SEntity::SEntity");
    } catch (const Ogre::Exception& e) {
      quiet.restore();
      mesh_.reset();
      if (namesSkeleton(e)) return;
      // A failed load leaves its unloaded mesh declared, and every later
      // entity of that file would find it and stay empty.
      if (loadedHere) {
        Ogre::MeshPtr left = meshes.getByName(meshFile, group);
        if (left && !left->isLoaded() && !left->isLoading()) meshes.remove(left);
      }
      logCritical(e.getFullDescription());
      throw;
    }
  }
  if (!background && mesh_ && mesh_->isLoaded()) {
    prepareMesh(false, true);
    createRendererEntity();
  }
}

SEntity::SEntity(SScene* scene, const std::string& name, EntityPrefabType prefab)
    : SNode(scene, name, SO_ENTITY), group_(Ogre::RGN_DEFAULT)
{
  static const Ogre::SceneManager::PrefabType kinds[] = {Ogre::SceneManager::PT_PLANE, Ogre::SceneManager::PT_CUBE,
                                                         Ogre::SceneManager::PT_SPHERE};
  if (prefab < PT_PLANE || prefab > PT_SPHERE)
    OGRE_EXCEPT(Ogre::Exception::ERR_NOT_IMPLEMENTED, "Unknow prefab type!", "SEntity::SEntity");
  entity_ = scene->GetOgreScenePointer()->createEntity(name, kinds[prefab]);
  CommonConstructorsSequence();
}

SEntity::SEntity(SScene* scene, const std::string& name, const std::string& group, const Ogre::MeshPtr& mesh)
    : SNode(scene, name, SO_ENTITY), group_(group), meshName_(name), mesh_(mesh)
{
  {
    QuietLog quiet(scene->GetParent());
    prepareMesh(true, false);
  }
  entity_ = scene->GetOgreScenePointer()->createEntity(name, mesh);
  CommonConstructorsSequence();
}

SEntity::SEntity(SScene* scene, const std::string& group, const std::string& name, const Shape& shape)
    : SNode(scene, name, SO_ENTITY), group_(group), freeResource_(true)
{
  meshName_ = primitiveMeshName(group, name, shape.kind);
  switch (shape.kind) {
    case PR_PLANE:
      mesh_ = Ogre::MeshManager::getSingleton().createPlane(
          meshName_, group, Ogre::Plane(Ogre::Vector3::UNIT_Y, 0), shape.a, shape.b, shape.x, shape.y, true, 1,
          shape.u, shape.v, Ogre::Vector3::UNIT_Z, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY,
          Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true, true);  // readable, as a loaded mesh
      break;
    case PR_SPHERE:
      mesh_ = SBaseMeshsTools::CreateSphere(meshName_, shape.a, shape.x, shape.y, true, true, group);
      break;
    case PR_CONE:
      mesh_ = SBaseMeshsTools::CreateCone(meshName_, shape.a, shape.b, shape.x, group);
      break;
    case PR_OCTAHEDRON:
      mesh_ = SBaseMeshsTools::CreateOctahedron(meshName_, shape.a, shape.b, shape.c, group);
      break;
  }
  createRendererEntity();
}

void SEntity::createRendererEntity()
{
  entity_ = GetParentScene()->GetOgreScenePointer()->createEntity(GetName(), meshName_, group_);
  CommonConstructorsSequence();
}

// ---- mesh preparation and the common sequence ------------------------------------------

void SEntity::prepareMesh(bool poseOnly, bool setStrategy)
{
  Ogre::Mesh* mesh = mesh_.get();
  if (!mesh) return;
  if (!poseOnly) {
    mesh->setAutoBuildEdgeLists(false);
    // A skeleton the renderer could not load leaves a name behind; the
    // entity is made without it.
    if (mesh->hasSkeleton() &&
        (!Ogre::SkeletonManager::getSingleton().resourceExists(mesh->getSkeletonName(), mesh->getGroup()) ||
         !mesh->getSkeleton()))
      mesh->setSkeletonName("");
  }
  const Ogre::PoseList& poses = mesh->getPoseList();
  for (size_t j = 0; j < poses.size(); j++) {
    const Ogre::Pose* pose = poses[j];
    Ogre::Animation* animation = mesh->hasAnimation(pose->getName()) ? mesh->getAnimation(pose->getName()) : nullptr;
    if (!animation) {
      Ogre::LogManager::getSingleton().logMessage(
          "No animation was found for mesh pose \"" + pose->getName() +
              "\", QV7Engine will generate automatically an animation for it, but it'll be cleaner to create this "
              "animation in your modeler!",
          Ogre::LML_NORMAL);
      animation = mesh->createAnimation(pose->getName(), 0);
      poseAnimations_[pose->getName()] = static_cast<uint16_t>(j);
    }
    const unsigned short target = pose->getTarget();  // 0 shared geometry, sub-mesh index + 1 otherwise
    if (!animation->hasVertexTrack(target)) {
      Ogre::VertexAnimationTrack* track = animation->createVertexTrack(target, Ogre::VAT_POSE);
      track->createVertexPoseKeyFrame(0)->addPoseReference(static_cast<ushort>(j), 0);
    }
  }
  if (!poseOnly && setStrategy) {
    Ogre::LodStrategy* ratio = Ogre::ScreenRatioPixelCountLodStrategy::getSingletonPtr();
    if (mesh->getLodStrategy() != ratio) mesh->setLodStrategy(ratio);
  }
}

void SEntity::CommonConstructorsSequence()
{
  SetMovableObject(entity_);
  BuildMissingComponents();
  GetOgreSceneNodePointer()->attachObject(entity_);
  if (!IsVisibleInTree()) SetVisible(false, false);
  if (entity_->hasVertexAnimation() && mesh_) {
    for (unsigned short i = 0; i < mesh_->getNumAnimations(); i++) {
      const std::string animation = mesh_->getAnimation(i)->getName();
      const uint16_t index = _TakeAnimationIndex();
      const auto pose = poseAnimations_.find(animation);
      if (pose != poseAnimations_.end())
        AddAnimation(new SPoseAnimation(GetParentScene(), animation, this, index, pose->second));
      else
        AddAnimation(new SVertexAnimation(GetParentScene(), animation, this, index));
    }
  }
  for (unsigned i = 0; i < entity_->getNumSubEntities(); i++) bindSubEntity(i, true);
}

void SEntity::bindSubEntity(unsigned index, bool logErrors)
{
  Ogre::SubEntity* sub = entity_->getSubEntity(index);
  sub->getUserObjectBindings().setUserAny("SEntity", Ogre::Any(this));
  const std::string name = sub->getMaterialName();
  SScene* scene = GetParentScene();
  if (scene->GetMaterial(group_, name, true)) return;
  try {
    SMaterial* material = scene->CreateMaterial(group_, name, false);
    if (material && material->getOgreMaterialPointer()) sub->setMaterial(material->getOgreMaterialPointer());
  } catch (const SException&) {
    if (logErrors) QV7ww.MMechostr(16, ">>>> Error on Material entity : %s\n", name.c_str());
  }
}

namespace {
// OGRE 1.12's tangent builder leaves a vertex buffer it read locked, and
// every later read of it (the exact ray casts) would fail.
void unlockLeftovers(Ogre::Mesh* mesh)
{
  auto release = [](Ogre::VertexData* data) {
    if (!data) return;
    for (const auto& [index, buffer] : data->vertexBufferBinding->getBindings())
      if (buffer->isLocked()) buffer->unlock();
  };
  release(mesh->sharedVertexData);
  for (Ogre::SubMesh* sub : mesh->getSubMeshes())
    if (!sub->useSharedVertices) release(sub->vertexData);
}
}  // namespace

void SEntity::BuildMissingComponents()
{
  if (!mesh_ || mesh_->getNumSubMeshes() == 0 || !mesh_->getSubMesh(0)->vertexData) return;
  // Direct3D 11 alone needs texture coordinates on every mesh; this system
  // renders with OpenGL ES 2 only.
  const Ogre::VertexDeclaration* declaration = mesh_->getSubMesh(0)->vertexData->vertexDeclaration;
  if (declaration->findElementBySemantic(Ogre::VES_TANGENT)) return;
  unsigned short source = 0, destination = 0;
  try {
    // True means the mesh has 3-D coordinates already.
    if (!mesh_->suggestTangentVectorBuildParams(Ogre::VES_TANGENT, source, destination)) {
      mesh_->buildTangentVectors(Ogre::VES_TANGENT, source, destination, false, false, false);
      // An animated entity blends into copies of the vertex layout it was
      // made with: they must take the new one, or the blend reads the
      // mesh's vertices with the old stride.
      if (entity_ && entity_->isInitialised() && (entity_->hasVertexAnimation() || entity_->hasSkeleton()))
        entity_->_initialise(true);
    }
  } catch (const Ogre::Exception& e) {
    logCritical(e.getFullDescription());
  }
  unlockLeftovers(mesh_.get());
}

// ---- background loading --------------------------------------------------------------

// OGRE 1.12 as Debian builds it loads a queued resource entirely on a
// worker thread, where OpenGL ES 2 has no context: the mesh's buffers cannot
// be made there, the request fails ("Out of memory in
// GLES2HardwareBuffer::lock") and the mesh stays unloaded with nobody told.
// The worker only prepares the mesh (reads its file into memory); the VM
// thread loads the prepared mesh when the queue's answer comes back in a
// frame, and the load fires loadingComplete.
void SEntity::LoadAsync()
{
  if (!mesh_) return;
  if (mesh_->isLoading()) {
    mesh_->addListener(this);
  } else if (!mesh_->isLoaded() && !ticket_) {
    QuietLog quiet(GetParentScene()->GetParent());
    mesh_->addListener(this);
    try {
      ticket_ = Ogre::ResourceBackgroundQueue::getSingleton().prepare(
          Ogre::MeshManager::getSingleton().getResourceType(), mesh_->getName(), mesh_->getGroup(), false, nullptr,
          nullptr, this);
    } catch (const Ogre::Exception& e) {
      quiet.restore();
      if (!namesSkeleton(e)) {
        logCritical(e.getFullDescription());
        throw;
      }
    }
  }
  if (mesh_->isLoaded()) FinishAsync();
}

void SEntity::operationCompleted(Ogre::BackgroundProcessTicket ticket,
                                 const Ogre::BackgroundProcessResult& result)
{
  if (ticket != ticket_) return;
  ticket_ = 0;
  if (result.error) {
    logCritical("Background loading of mesh " + mesh_->getName() + " failed: " + result.message);
    return;
  }
  if (mesh_->isLoaded() || mesh_->isLoading()) {
    FinishAsync();
    return;
  }
  try {
    QuietLog quiet(GetParentScene()->GetParent());
    mesh_->load();  // fires loadingComplete
  } catch (const Ogre::Exception& e) {
    if (!namesSkeleton(e)) logCritical(e.getFullDescription());
  }
  if (mesh_->isLoaded()) FinishAsync();
}

void SEntity::loadingComplete(Ogre::Resource*) { FinishAsync(); }

void SEntity::FinishAsync()
{
  if (!loading_ || entity_) return;
  prepareMesh(false, false);
  createRendererEntity();
  if (pendingLevels_ > 0) {
    try {
      GenerateLOD(pendingLevels_);
    } catch (const SException&) {
      // logged where it was thrown; the entity is complete without levels
    }
  }
  loading_ = false;
  // The mesh or obstacle role waited for the renderer entity.
  if (SRecastCrowdManager* crowd = GetParentScene()->GetRecastCrowdManager()) crowd->EntityLoaded(this);
  loadedEventPending_ = true;
  if (sObjectLoadedEvent != -1)
    QV7ww.OBJpostEvent(sObjectLoadedEvent, static_cast<int64_t>(reinterpret_cast<intptr_t>(this)), 0);
}

// ---- levels of detail and statistics -------------------------------------------------------

void SEntity::GenerateLOD(int levels)
{
  pendingLevels_ = levels;
  if (!entity_) return;
  Ogre::MeshPtr mesh = entity_->getMesh();
  const int present = mesh->getNumLodLevels();
  if (present == levels + 1 || (levels == 0 && present == 1)) return;
  mesh->removeLodLevels();
  if (levels <= 0) return;
  // OGRE 1.12's generator reduces triangle lists only: on strips and fans
  // it asks for a negative size and the process dies.
  for (const Ogre::SubMesh* sub : mesh->getSubMeshes())
    if (sub->operationType != Ogre::RenderOperation::OT_TRIANGLE_LIST)
      QV7_THROW(SExceptionInvalidParameters,
                "Can not generate levels of detail for mesh \"" + mesh->getName() +
                    "\", a sub-mesh is not a triangle list!",
                "SEntity::GenerateLOD");
  Ogre::LodConfig config(mesh, Ogre::ScreenRatioPixelCountLodStrategy::getSingletonPtr());
  config.advanced.useBackgroundQueue = loading_;
  config.advanced.useCompression = true;
  config.advanced.useVertexNormals = true;
  for (int j = 2; j <= levels + 1; j++) {
    const float value = 2.0f / static_cast<float>(j * j * j * j);
    const float reduction = std::min(0.7f * static_cast<float>(j) / static_cast<float>(levels), kMaxReduction);
    config.createGeneratedLodLevel(value, reduction, Ogre::LodLevel::VRM_PROPORTIONAL);
  }
  Ogre::MeshLodGenerator::getSingleton().generateLodLevels(config);
  if (config.advanced.useBackgroundQueue)
    if (Ogre::LodWorkQueueInjector* injector = Ogre::LodWorkQueueInjector::getSingletonPtr())
      injector->setInjectorListener(&lodRequestRelease);
}

uint32_t SEntity::GetPolygonCount() const
{
  if (!mesh_ || !mesh_->isLoaded()) return 0;
  size_t indices = 0;
  for (unsigned short i = 0; i < mesh_->getNumSubMeshes(); i++)
    if (const Ogre::IndexData* data = mesh_->getSubMesh(i)->indexData) indices += data->indexCount;
  return static_cast<uint32_t>(indices / 3);
}

uint32_t SEntity::GetVerticesCount() const
{
  if (!mesh_ || !mesh_->isLoaded()) return 0;
  size_t vertices = 0;
  for (unsigned short i = 0; i < mesh_->getNumSubMeshes(); i++) {
    const Ogre::SubMesh* sub = mesh_->getSubMesh(i);
    if (sub->useSharedVertices) {
      if (mesh_->sharedVertexData) vertices += mesh_->sharedVertexData->vertexCount;
      break;
    }
    if (sub->vertexData) vertices += sub->vertexData->vertexCount;
  }
  return static_cast<uint32_t>(vertices);
}

// ---- renderer properties ------------------------------------------------------------------

bool SEntity::GetCastShadows() const { return entity_ ? entity_->getCastShadows() : false; }
void SEntity::SetCastShadows(bool on)
{
  if (entity_) entity_->setCastShadows(on);
}
float SEntity::GetRenderingDistance() const { return entity_ ? entity_->getRenderingDistance() : 0; }
void SEntity::SetRenderingDistance(float distance)
{
  if (entity_) entity_->setRenderingDistance(distance);
}
float SEntity::GetMinPixelSize() const { return entity_ ? entity_->getRenderingMinPixelSize() : 0; }
void SEntity::SetMinPixelSize(float size)
{
  if (entity_) entity_->setRenderingMinPixelSize(size);
}
void SEntity::SetRenderQueue(uint8_t group)
{
  if (entity_) entity_->setRenderQueueGroup(group);
}
uint32_t SEntity::GetVisibilityFlags() const { return entity_ ? entity_->getVisibilityFlags() : 0xFFFFFFu; }
void SEntity::SetVisibilityFlags(uint32_t flags)
{
  if (entity_) entity_->setVisibilityFlags(flags);
}
bool SEntity::GetVisibilityFlagIndexEnable(int index) const
{
  if (!entity_) return true;
  return (entity_->getVisibilityFlags() >> (static_cast<unsigned>(index) % 32)) & 1u;
}
void SEntity::SetVisibilityFlagIndexEnable(int index, bool on)
{
  if (!entity_) return;
  const uint32_t bit = 1u << (static_cast<unsigned>(index) % 32);
  const uint32_t flags = entity_->getVisibilityFlags();
  entity_->setVisibilityFlags(on ? flags | bit : flags & ~bit);
}
unsigned SEntity::GetNumSubEntities() const { return entity_ ? entity_->getNumSubEntities() : 0; }

bool SEntity::SetMaterial(SMaterial* material, int index)
{
  if (!entity_ || !material) return false;
  try {
    if (index < 0) {
      entity_->setMaterialName(material->GetName(), material->GetGroupName());
      return true;
    }
    if (static_cast<unsigned>(index) >= entity_->getNumSubEntities()) return false;
    entity_->getSubEntity(static_cast<unsigned>(index))->setMaterialName(material->GetName(), material->GetGroupName());
    return true;
  } catch (const Ogre::Exception&) {
    return false;
  }
}

int SEntity::Reload()
{
  if (!entity_) return 0;
  for (unsigned i = 0; i < entity_->getNumSubEntities(); i++) bindSubEntity(i, false);
  return static_cast<int>(entity_->getNumSubEntities());
}

// ---- bounding boxes ---------------------------------------------------------------------

Ogre::Vector3 SEntity::GetBoundingBoxSize(bool includeChildren)
{
  if (includeChildren) return GetSonsBoundingBox();
  const Ogre::Vector3 scale = GetGlobalScale();
  if (!entity_) return scale;
  return boxSize(entity_->getBoundingBox()) * scale;
}

Ogre::Vector3 SEntity::GetWorldBoundingBoxSize(bool includeChildren)
{
  if (includeChildren) return GetSonsWorldBoundingBox();
  const Ogre::Vector3 scale = GetGlobalScale();
  if (!entity_) return scale;
  return boxSize(entity_->getWorldBoundingBox(true));
}

Ogre::Vector3 SEntity::GetBoundingBoxCenter(bool)
{
  if (!entity_) return Ogre::Vector3::ZERO;
  return boxCenter(entity_->getBoundingBox()) * GetGlobalScale();
}

Ogre::Vector3 SEntity::GetWorldBoundingBoxCenter(bool)
{
  if (!entity_) return Ogre::Vector3::ZERO;
  return boxCenter(entity_->getWorldBoundingBox(true));
}

// ---- destruction --------------------------------------------------------------------------

SEntity::~SEntity()
{
  // The mesh and box or convex obstacle roles are the entity's.
  const int role = GetRecastCrowdType();
  if (role == SRecastCrowdManager::QV7_NAVIGATION_MESH || role == SRecastCrowdManager::QV7_NAVIGATION_BOX_OBSTACLE ||
      role == SRecastCrowdManager::QV7_NAVIGATION_CONVEX_OBSTACLE)
    leaveRecastRole();
  DetachFromParent();
  // An answer still queued would reach a listener that is gone.
  if (ticket_) Ogre::ResourceBackgroundQueue::getSingleton().abortRequest(ticket_);
  if (mesh_) mesh_->removeListener(this);
  if (skeleton_) {
    if (skeleton_->GetParentEntity() == this)
      GetParentScene()->DeleteSkeleton(skeleton_);
    else
      skeleton_->_ForgetSharer(this);
    skeleton_ = nullptr;
  }
  for (SSkeleton* node : skeletonNodes_) node->_OnParentEntityDeletion();
  skeletonNodes_.clear();
  if (entity_) {
    if (entity_->isAttached()) entity_->detachFromParent();
    GetParentScene()->GetOgreScenePointer()->destroyEntity(entity_);
  }
  SetMovableObject(nullptr);
  entity_ = nullptr;
  releaseMesh();
}

// The mesh goes with its last entity: once the renderer entity is gone the
// renderer holds kRendererMeshOwners pointers and this entity one; anything
// beyond (another entity, a caller's copy) keeps it. An entity that frees its resources always removes it.
void SEntity::releaseMesh()
{
  if (!mesh_) return;
  Ogre::MeshPtr mesh = std::move(mesh_);
  // The prefabs' meshes belong to the renderer.
  if (mesh->getGroup() == Ogre::RGN_INTERNAL) return;
  if (!freeResource_ && mesh.use_count() > kRendererMeshOwners + 1) return;
  if (Ogre::RTShader::ShaderGenerator* generator = Ogre::RTShader::ShaderGenerator::getSingletonPtr())
    for (unsigned short i = 0; i < mesh->getNumSubMeshes(); i++)
      generator->removeAllShaderBasedTechniques(mesh->getSubMesh(i)->getMaterialName(), group_);
  if (mesh->isLoaded()) mesh->unload();
  Ogre::MeshManager& meshes = Ogre::MeshManager::getSingleton();
  if (meshes.resourceExists(mesh->getName(), mesh->getGroup())) meshes.remove(mesh->getName(), mesh->getGroup());
}

}  // namespace QV7
