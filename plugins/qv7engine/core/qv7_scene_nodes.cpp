// The scene's node registry: one name per node across all kinds, the
// creators, cloning, primitives, and the scene-wide pick along a ray.
#include <OgreSubEntity.h>

#include <string>
#include <vector>

#include "plugins/qv7engine/compositor/qv7_render_to_texture.h"
#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/core/qv7_virtual_pointer.h"
#include "plugins/qv7engine/envmaps/qv7_dynamic_cube_map.h"
#include "plugins/qv7engine/envmaps/qv7_dynamic_reflection_map.h"
#include "plugins/qv7engine/lighting/qv7_light.h"
#include "plugins/qv7engine/lines/qv7_line_entity.h"
#include "plugins/qv7engine/particles/qv7_particle_system.h"

namespace QV7 {

namespace {
// Keeps a scene's nodes in one map from name to pointer, and creates, clones, deletes and picks
// them. Most creators hand a constructor call to registerNew, which refuses a taken name before
// anything is built. Deletion goes through DeleteNode, which unregisters the node and then frees
// it, sparing the root. Both ray casts share rayQuery_ and get from a renderer hit to the engine
// entity through a pointer bound to its first sub-entity.
std::string quoted(const std::string& name) { return "\"" + name + "\""; }

[[noreturn]] void nameTaken(const std::string& name, const char* source)
{
  QV7_THROW(SExceptionItemIdentity,
            "Can not add node named " + quoted(name) + ", an element with the same name already exist!", source);
}

bool groupExists(const std::string& group)
{
  return Ogre::ResourceGroupManager::getSingleton().resourceGroupExists(group);
}

void requireGroup(const std::string& group, const char* shape, const char* source)
{
  if (!groupExists(group))
    QV7_THROW(SExceptionItemIdentity,
              "No ressource group named " + quoted(group) + " found, " + shape + " creation aborted!", source);
}
}  // namespace

SNode* SScene::GetNode(const std::string& name) const
{
  const auto it = nodes_.find(name);
  return it == nodes_.end() ? nullptr : it->second;
}

bool SScene::AddNode(SNode* node)
{
  // On a taken name emplace keeps the old entry and reports false. Removal looks the node up by
  // its current name, so a node must keep its name while it is registered.
  return nodes_.emplace(node->GetName(), node).second;
}

void SScene::RemoveNode(const std::string& name)
{
  const auto it = nodes_.find(name);
  if (it == nodes_.end())
    OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM, "Can not remove Node named " + quoted(name) + ", element not found!",
                "SScene::RemoveNode");
  nodes_.erase(it);
}

void SScene::RemoveNode(SNode* node) { RemoveNode(node->GetName()); }

void SScene::DeleteNode(SNode* node)
{
  if (node == rootNode_) return;
  // Comes before the delete because the name is read from the node. An unregistered name throws
  // here, and then nothing is freed.
  RemoveNode(node);
  delete node;
}

void SScene::DeleteEntity(SEntity* node) { DeleteNode(node); }
void SScene::DeleteSkeleton(SSkeleton* node) { DeleteNode(node); }
void SScene::DeleteBone(SBone* node) { DeleteNode(node); }

// The loop can end only if the root node is not in the map, because DeleteNode returns without
// removing it.
void SScene::DeleteAllNodes()
{
  // Deleting one node may delete others (an entity its skeleton): the next
  // node always comes from the live map, whose first entry costs nothing.
  while (!nodes_.empty()) DeleteNode(nodes_.begin()->second);
  nodes_.clear();
  for (const char* type : {"Entity", "ParticleSystem"}) sceneManager_->destroyAllMovableObjectsByType(type);
  // The environment's sun and moon live as long as the environment.
  std::vector<std::string> lights;
  // Names are collected first, since destroying a light changes the collection being walked. rfind
  // at position 0 can match only at the start, which makes it a prefix test.
  for (const auto& [name, light] : sceneManager_->getMovableObjects("Light"))
    if (name.rfind("QV7/Internal/Environment/", 0) != 0) lights.push_back(name);
  for (const std::string& name : lights) sceneManager_->destroyLight(name);
}

// make runs only once the name is known to be free, so a duplicate throws without building
// anything, and a constructor that throws leaves no entry made here. source only tells the
// exception which place to name.
template <class T, class Make>
T* SScene::registerNew(const std::string& name, const char* source, Make make)
{
  if (NodeExist(name)) nameTaken(name, source);
  T* node = make();
  AddNode(node);
  return node;
}

SNode* SScene::CreateNode(const std::string& name)
{
  return registerNew<SNode>(name, "SScene::CreateNode", [&] { return new SNode(this, name, false); });
}

// If n0, n1 and n2 are the only nodes and n0 is deleted, the count is 2; n2 is taken, so prefix n
// gives n3.
SNode* SScene::CreateNodeWithUniqueName(const std::string& prefix)
{
  // From the node count up to the first free number: after a deletion the
  // count alone names a node that still exists.
  size_t number = nodes_.size();
  while (NodeExist(prefix + std::to_string(number))) number++;
  return CreateNode(prefix + std::to_string(number));
}

SCamera* SScene::CreateCamera(const std::string& name)
{
  return registerNew<SCamera>(name, "SScene::CreateNode", [&] { return new SCamera(this, name); });
}

SRenderToTexture* SScene::CreateRenderToTexture(const std::string& name, SCamera* camera)
{
  return registerNew<SRenderToTexture>(name, "SScene::CreateNode",
                                       [&] { return new SRenderToTexture(this, name, camera); });
}

void SScene::DeleteRenderToTexture(SRenderToTexture* node) { DeleteNode(node); }

SDynamicCubeMap* SScene::CreateDynamicCubeMap(const std::string& name)
{
  return registerNew<SDynamicCubeMap>(name, "SScene::CreateNode", [&] { return new SDynamicCubeMap(this, name); });
}

void SScene::DeleteDynamicCubeMap(SDynamicCubeMap* node) { DeleteNode(node); }

SDynamicReflectionMap* SScene::CreateDynamicReflectionMap(SViewPort* viewport, const std::string& name)
{
  return registerNew<SDynamicReflectionMap>(name, "SScene::CreateNode",
                                            [&] { return new SDynamicReflectionMap(this, viewport, name); });
}

void SScene::DeleteDynamicReflectionMap(SDynamicReflectionMap* node) { DeleteNode(node); }

SParticleSystem* SScene::CreateParticleSystem(const std::string& name, const std::string& templateName)
{
  return registerNew<SParticleSystem>(name, "SScene::CreateNode",
                                      [&] { return new SParticleSystem(this, name, templateName); });
}

SLight* SScene::CreateLight(const std::string& name)
{
  return registerNew<SLight>(name, "SScene::CreateNode", [&] { return new SLight(this, name); });
}

SLineEntity* SScene::CreateLineEntity(const std::string& name, bool dashed, bool noDepth)
{
  return registerNew<SLineEntity>(name, "SScene::CreateNode",
                                  [&] { return new SLineEntity(this, name, dashed, noDepth); });
}

SEntity* SScene::CreateEntity(const std::string& group, const std::string& name, const std::string& meshFile,
                              bool background)
{
  return registerNew<SEntity>(name, "SScene::CreateNode",
                              [&] { return new SEntity(this, group, name, meshFile, background); });
}

SEntity* SScene::CreateEntity(const std::string& name, int prefab)
{
  return registerNew<SEntity>(name, "SScene::CreateNode", [&] {
    return new SEntity(this, name, static_cast<SEntity::EntityPrefabType>(prefab));
  });
}

SEntity* SScene::CreateEntity(const std::string& name, const std::string& group, const Ogre::MeshPtr& mesh)
{
  return registerNew<SEntity>(name, "SScene::CreateNode", [&] { return new SEntity(this, name, group, mesh); });
}

// The new entity gets the mesh of the source's renderer entity, not a file name or a shape. Only
// the settings listed below are carried over, so a further property that clones should share has
// to be added here.
SEntity* SScene::CloneEntity(const std::string& name, SEntity* source)
{
  SEntity* clone = registerNew<SEntity>(name, "SScene::CreateNode", [&] {
    return new SEntity(this, name, source->GetGroupName(), source->getOgreEntityPointer()->getMesh());
  });
  if (SNode* parent = source->GetParentSceneNode()) clone->AttachToParent(parent);
  clone->SetScale(source->GetScale());
  clone->SetPosition(source->GetPosition());
  clone->SetOrientation(source->GetOrientation());
  clone->SetCastShadows(source->GetCastShadows());
  clone->SetFlags(source->GetFlags());
  clone->SetRenderingDistance(source->GetRenderingDistance());
  clone->SetSceneNodeIsMouseClick(source->GetSceneNodeIsMouseClick());
  clone->SetSceneNodeIsMouseForeground(source->GetSceneNodeIsMouseForeground());
  clone->SetSceneNodeMouseFlags(source->GetSceneNodeMouseFlags());
  clone->SetVisibilityFlags(source->GetVisibilityFlags());
  clone->SetVisible(source->GetVisible(), true);
  return clone;
}

SEntity* SScene::CreatePlane(const std::string& group, const std::string& name, const Ogre::Vector2& size,
                             const Ogre::Vector2i& segments, const Ogre::Vector2& tiling)
{
  requireGroup(group, "plane", "SScene::CreatePlane");
  // One Shape record serves all primitives, and its fields change meaning with the kind: a and b
  // are the size of a plane, while a sphere keeps its radius in a and its rings and segments in x
  // and y.
  SEntity::Shape shape{SEntity::PR_PLANE};
  shape.a = size.x;
  shape.b = size.y;
  shape.x = segments[0];
  shape.y = segments[1];
  shape.u = tiling.x;
  shape.v = tiling.y;
  return registerNew<SEntity>(name, "SScene::CreateNode", [&] { return new SEntity(this, group, name, shape); });
}

SEntity* SScene::CreateSphere(const std::string& group, const std::string& name, float radius, int rings,
                              int segments)
{
  requireGroup(group, "sphere", "SScene::CreateSphere");
  SEntity::Shape shape{SEntity::PR_SPHERE};
  shape.a = radius;
  shape.x = rings;
  shape.y = segments;
  return registerNew<SEntity>(name, "SScene::CreateNode", [&] { return new SEntity(this, group, name, shape); });
}

SEntity* SScene::CreateCone(const std::string& group, const std::string& name, float radius, float height,
                            int segments)
{
  requireGroup(group, "cone", "SScene::CreateCone");
  SEntity::Shape shape{SEntity::PR_CONE};
  shape.a = radius;
  shape.b = height;
  shape.x = segments;
  return registerNew<SEntity>(name, "SScene::CreateNode", [&] { return new SEntity(this, group, name, shape); });
}

SEntity* SScene::CreateOctahedron(const std::string& group, const std::string& name, float width, float upper,
                                  float lower)
{
  requireGroup(group, "octahedron", "SScene::CreateOctahedron");
  SEntity::Shape shape{SEntity::PR_OCTAHEDRON};
  shape.a = width;
  shape.b = upper;
  shape.c = lower;
  return registerNew<SEntity>(name, "SScene::CreateNode", [&] { return new SEntity(this, group, name, shape); });
}

// Only a shared request may meet an existing name; an unshared one goes on to registerNew and
// throws. The cast checks no type, so a shared name must belong to a skeleton.
SSkeleton* SScene::CreateSkeleton(const std::string& name, SEntity* parent, bool shared)
{
  // A shared skeleton of that name is the one the entity joins; whatever
  // node holds the name is handed back as it is.
  if (shared && NodeExist(name)) return static_cast<SSkeleton*>(GetNode(name));
  SSkeleton* skeleton =
      registerNew<SSkeleton>(name, "SScene::CreateNode", [&] { return new SSkeleton(this, name, parent, shared); });
  // Runs after registration, so code called from it can already find the skeleton by name. A
  // shared skeleton that already existed returned earlier and is not initialised again.
  skeleton->Initialise();
  return skeleton;
}

SBone* SScene::CreateBone(const std::string& name, SSkeleton* skeleton, uint16_t index)
{
  return registerNew<SBone>(name, "SScene::CreateNode", [&] { return new SBone(this, name, skeleton, index); });
}

// Goes over the hits twice, first to count the eligible entities and then to pick one. Without a
// pick, result stays as the caller passed it, so it has to be reset beforehand.
void SScene::GetSimpleRayCast(const Ogre::Ray& ray, SRaycastResult& result)
{
  rayQuery_->setRay(ray);
  // The limit of 20 applies to the sorted renderer hits before the filter below, so hidden or
  // unclickable objects use up places too.
  rayQuery_->setSortByDistance(true, 20);
  Ogre::RaySceneQueryResult& hits = rayQuery_->execute();
  // Turns a renderer hit into the engine entity stored under the key SEntity on the first
  // sub-entity. Null means not eligible: hidden, another type of object, no sub-entity, no
  // binding, or not clickable.
  auto engineEntity = [](const Ogre::RaySceneQueryResultEntry& hit) -> SEntity* {
    Ogre::MovableObject* object = hit.movable;
    if (!object || !object->getVisible() || object->getMovableType() != "Entity") return nullptr;
    Ogre::Entity* entity = static_cast<Ogre::Entity*>(object);
    if (entity->getNumSubEntities() == 0) return nullptr;
    const Ogre::Any& bound = entity->getSubEntity(0)->getUserObjectBindings().getUserAny("SEntity");
    if (!bound.has_value()) return nullptr;
    SEntity* engine = Ogre::any_cast<SEntity*>(bound);
    return engine && engine->GetSceneNodeIsMouseClick() ? engine : nullptr;
  };
  size_t eligible = 0;
  for (const Ogre::RaySceneQueryResultEntry& hit : hits)
    if (engineEntity(hit)) eligible++;
  size_t index = 0;
  bool found = false;
  for (const Ogre::RaySceneQueryResultEntry& hit : hits) {
    SEntity* entity = engineEntity(hit);
    if (!entity) continue;
    // Once a hit is recorded, only a foreground entity may replace it. With ordinary A at distance
    // 5, ordinary B at 7 and foreground C at 9, A is recorded, B is skipped, and C overwrites A
    // and ends the loop.
    if (found && !entity->GetSceneNodeIsMouseForeground()) continue;
    index++;
    // A ray from inside an entity's box names it only when nothing else is
    // there to pick.
    const Ogre::AxisAlignedBox& box = hit.movable->getWorldBoundingBox(false);
    // With two eligible hits and the origin inside the first box, index is 1 of 2 and that entity
    // is passed over for the second. If it is the only one, index is 1 of 1 and it is recorded. An
    // infinite box counts as inside.
    const bool inside = box.isInfinite() || (box.isFinite() && box.intersects(ray.getOrigin()));
    if (inside && index < eligible) continue;
    result.entity = entity;
    result.entityName = entity->GetName();
    result.scene = this;
    result.sceneName = GetName();
    const Ogre::MaterialPtr& material = entity->getOgreEntityPointer()->getSubEntity(0)->getMaterial();
    // The entity's own group is searched first, then the others; the result is null when the scene
    // has no material of that name.
    result.material = material ? GetMaterial(entity->GetGroupName(), material->getName(), true) : nullptr;
    result.distance = hit.distance;
    result.position = ray.getOrigin() + ray.getDirection() * hit.distance;
    result.subEntityIndex = 0;
    if (entity->GetSceneNodeIsMouseForeground()) break;
    found = true;
  }
  // hits refers to the query's own list, so nothing may read it after this.
  rayQuery_->clearResults();
}

// Among the 20 nearest renderer entities along the ray, visible ones only;
// the query's type mask is given back afterwards.
void SScene::GetSimpleRayCast(const Ogre::Ray& ray, SEntity* wanted, SRaycastResult& result)
{
  // The other overload runs the same query with whatever mask is set, so a mask left narrowed
  // would change what that one finds.
  const uint32_t types = rayQuery_->getQueryTypeMask();
  rayQuery_->setRay(ray);
  rayQuery_->setSortByDistance(true, 20);
  rayQuery_->setQueryTypeMask(Ogre::SceneManager::ENTITY_TYPE_MASK);
  Ogre::RaySceneQueryResult& hits = rayQuery_->execute();
  for (const Ogre::RaySceneQueryResultEntry& hit : hits) {
    Ogre::MovableObject* object = hit.movable;
    if (!object || !object->getVisible() || object->getMovableType() != "Entity") continue;
    Ogre::Entity* candidate = static_cast<Ogre::Entity*>(object);
    if (candidate->getNumSubEntities() == 0) continue;
    const Ogre::Any& bound = candidate->getSubEntity(0)->getUserObjectBindings().getUserAny("SEntity");
    // The pointer form of any_cast returns null for an empty or differently typed value instead of
    // throwing, so one test covers both.
    SEntity* const* engine = Ogre::any_cast<SEntity*>(&bound);
    if (!engine || *engine != wanted) continue;
    // The hits are sorted, so this is the nearest one on wanted, and it need not be clickable. The
    // material and subEntityIndex fields are not written here.
    result.entity = wanted;
    result.entityName = wanted->GetName();
    result.scene = this;
    result.sceneName = GetName();
    result.distance = hit.distance;
    result.position = ray.getOrigin() + ray.getDirection() * hit.distance;
    break;
  }
  rayQuery_->clearResults();
  rayQuery_->setQueryTypeMask(types);
}

SVirtualPointer* SScene::CreateVirtualPointer(const std::string& name)
{
  SVirtualPointer* pointer = new SVirtualPointer(this, name, 100.0f);
  // The pointer is built before the name is checked, so a refusal has to free it. nameTaken does
  // not return, hence the delete comes first.
  if (!AddNode(pointer)) {
    delete pointer;
    nameTaken(name, "SScene::CreateVirtualPointer");
  }
  return pointer;
}

}  // namespace QV7
