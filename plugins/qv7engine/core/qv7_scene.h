// QV7::SScene, one scene of the engine: an octree scene manager with its
// own resource group (scene name + "General"), the node registry, the
// terrains, materials, textures and animations, and the per-scene services
// that live and die with it (root node, physics world, environment,
// lighting manager, crowd manager, ray query).
//
// Between construction and destruction a scene is always complete: every
// service exists (clearing makes a fresh environment and crowd manager).
// The scene owns every registered node, terrain, material and texture and
// the animations without a parent node. VM thread only; no lock.
#pragma once
#include <OgreColourValue.h>
#include <OgreDataStream.h>
#include <OgreFrameListener.h>
#include <OgrePlane.h>
#include <OgreRay.h>
#include <OgreSceneManager.h>
#include <OgreTexture.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "plugins/qv7engine/core/qv7_data.h"
#include "plugins/qv7engine/core/qv7_raycast.h"

namespace Ogre {
class Image;
class ParticleSystemManager;
class ResourceManager;
}

namespace QV7 {

class SRoot;
class SNode;
class SEntity;
class SCamera;
class SLight;
class SLineEntity;
class SParticleSystem;
class SSkeleton;
class SBone;
class SVirtualPointer;
class SRenderToTexture;
class SDynamicCubeMap;
class SDynamicReflectionMap;
class STerrain;
class SAnim;
class SSequenceAnimation;
class SMaterial;
class STexture;
class SPhysicWorld;
class SEnvironment;
class SLightingManager;
class SShadowManager;
class SRecastCrowdManager;
class SViewPort;

// The kinds of resource a scene re-parses into its group.
struct SResource {
  enum ResourceType {
    QV7_RESOURCE_MESH = 0,
    QV7_RESOURCE_MATERIAL = 1,
    QV7_RESOURCE_TEXTURE = 2,
    QV7_RESOURCE_SKELETON = 3,
    QV7_RESOURCE_GPUPROGRAM = 4,
    QV7_RESOURCE_HIGHLEVELGPUPROGRAM = 5,
    QV7_RESOURCE_COMPOSITOR = 6,
    QV7_RESOURCE_PARTICLE_SYSTEM = 7,
  };
};

class SScene : public SData {
 public:
  using NodeMap = std::unordered_map<std::string, SNode*>;
  using TerrainMap = std::unordered_map<std::string, STerrain*>;
  using AnimationMap = std::unordered_map<std::string, SAnim*>;
  using MaterialMap = std::unordered_map<std::string, SMaterial*>;
  using MaterialRegistry = std::unordered_map<std::string, MaterialMap*>;
  using TextureMap = std::unordered_map<std::string, STexture*>;
  using TextureRegistry = std::unordered_map<std::string, TextureMap*>;

  // The scene's reflexes (0 pre-render, 1 second pre-render, 2 post-render,
  // 3 pre-render physics) reach the script through one hook that the scene
  // natives install; none fires while it is null.
  using ReflexHook = void (*)(SScene* scene, int reflex, int32_t elapsed);
  static ReflexHook sReflexHook;
  // Microseconds of a steady clock; the pre- and post-update timers read it.
  using Clock = uint64_t (*)();
  static Clock sClock;
  static uint64_t SteadyMicroseconds();

  // Throws the renderer's exception when the scene manager cannot be made,
  // leaving nothing behind.
  SScene(SRoot* parent, const std::string& name);
  ~SScene() override;

  // Accessors.
  Ogre::SceneManager* GetOgreScenePointer() const { return sceneManager_; }
  SNode* GetRootNode() const { return rootNode_; }
  SRoot* GetParent() const { return parent_; }
  SPhysicWorld* GetPhysicsWorld() const { return physicWorld_; }
  SEnvironment* GetEnvironment() const { return environment_; }
  SLightingManager* GetLightingManager() const { return lightingManager_; }
  SShadowManager* GetShadowManager() const;
  SRecastCrowdManager* GetRecastCrowdManager() const { return crowdManager_; }
  Ogre::RaySceneQuery* GetRayQuery() const { return rayQuery_; }
  std::string GetGroupName() const { return GetName() + Ogre::RGN_DEFAULT; }
  Ogre::ColourValue GetAmbientLight() const { return ambientLight_; }
  void SetAmbientLight(const Ogre::ColourValue& colour);
  // The shadow manager's; 0 and 512 without lighting manager.
  int32_t GetShadowType() const;
  void SetShadowType(int32_t type);
  int32_t GetShadowQuality() const;
  void SetShadowQuality(int32_t quality);
  // The lights', sun's and moon's shadow distances from the scene manager's.
  void UpdateLightsShadowParameters();
  // The shadow-texture caster and receiver materials last given to the
  // scene manager, kept so that the passes it points into stay alive;
  // null when none was given.
  void SetShadowCasterMaterial(const Ogre::MaterialPtr& material) { shadowCaster_ = material; }
  const Ogre::MaterialPtr& GetShadowCasterMaterial() const { return shadowCaster_; }
  void SetShadowReceiverMaterial(const Ogre::MaterialPtr& material) { shadowReceiver_ = material; }
  const Ogre::MaterialPtr& GetShadowReceiverMaterial() const { return shadowReceiver_; }
  // A new plane "PlaneShadowCamera" of the normal and distance becomes the
  // scene manager's plane-optimal shadow camera setup; the old plane goes
  // only once that setup no longer points to it. The scene owns the plane.
  Ogre::MovablePlane* SetShadowCameraPlane(const Ogre::Vector3& normal, Ogre::Real d);
  Ogre::MovablePlane* GetShadowCameraPlane() const { return shadowCameraPlane_; }
  int32_t GetSequenceCounter() const { return sequenceCounter_; }
  const Ogre::TexturePtr& GetDefaultIBL() const { return defaultIBL_; }
  // Loads the texture into the scene's group (empty name: none); the root
  // then rebuilds the shaders, which pick it up.
  void SetDefaultIBL(const std::string& name);
  // A scene has no debug overlay: its panel and caption change nothing.
  // The switch draws the navigation mesh's tiles.
  void SetDebugEnable(bool on);
  void SetDebugDisplay(int, int, int, int, int, int) {}
  void SetDebugText(const std::string&) {}
  bool GetDebugEnable() const { return debug_; }

  // Skies the scene natives set: recorded so that clearing switches off
  // exactly those.
  // The orientation is the one last given, for a sky never shown.
  void SetSkyBoxRecord(bool drawFirst, const Ogre::MaterialPtr& material,
                       const Ogre::Quaternion& orientation = Ogre::Quaternion::IDENTITY);
  void SetSkyDomeRecord(bool drawFirst, const Ogre::MaterialPtr& material,
                        const Ogre::Quaternion& orientation = Ogre::Quaternion::IDENTITY);
  void SetSkyPlaneRecord(bool drawFirst, const Ogre::MaterialPtr& material, const Ogre::Plane& plane);
  struct Sky {
    bool set = false;
    bool drawFirst = false;
    Ogre::MaterialPtr material;
    Ogre::Plane plane{Ogre::Vector3::ZERO, 0};
    Ogre::Quaternion orientation = Ogre::Quaternion::IDENTITY;
  };
  const Sky& GetSkyBoxRecord() const { return skyBox_; }
  const Sky& GetSkyDomeRecord() const { return skyDome_; }
  const Sky& GetSkyPlaneRecord() const { return skyPlane_; }

  // Frame.
  void PreUpdate();
  void PostUpdate();
  void DestroyInternalRessources() {}
  void clearOgreScene();
  // Parses a material script into the group with the collector watching:
  // its materials become (or stay) this scene's, bound after the parse.
  void ParseResourceScript(const Ogre::DataStreamPtr& stream, const std::string& group);
  // Re-parses a resource file of the group after unloading what it defined;
  // false (with the error logged) when the renderer refused it.
  bool ParseResourceScript(const std::string& group, const std::string& file, int type);
  bool UnloadMaterials(const std::string& file, const std::string& group);
  bool UnloadCompositors(const std::string& file, const std::string& group);
  bool UnloadParticles(const std::string& file, const std::string& group);
  bool UnloadVertexPrograms(const std::string& file, const std::string& group);
  bool UnloadFragmentPrograms(const std::string& file, const std::string& group);
  static bool UnloadResource(Ogre::ResourceManager* manager, const std::string& name, const std::string& group);
  static bool UnloadResource(Ogre::ParticleSystemManager* manager, const std::string& name);
  void ReloadEntities();

  // Viewports the root announces: the environment follows them; a
  // reflection map of a withdrawn viewport forgets it.
  void RegisterViewport(SViewPort* viewport);
  void UnregisterViewport(SViewPort* viewport);
  void UpdateCamera(SViewPort* viewport);
  // After a resize: a viewport the environment holds is registered again.
  void ReregisterViewport(SViewPort* viewport);

  // Nodes.
  bool NodeExist(const std::string& name) const { return nodes_.count(name) != 0; }
  SNode* GetNode(const std::string& name) const;
  const NodeMap& GetNodes() const { return nodes_; }
  bool AddNode(SNode* node);
  void RemoveNode(const std::string& name);
  void RemoveNode(SNode* node);
  void DeleteNode(SNode* node);
  void DeleteAllNodes();
  SNode* CreateNode(const std::string& name);
  SNode* CreateNodeWithUniqueName(const std::string& prefix);
  SCamera* CreateCamera(const std::string& name);
  SParticleSystem* CreateParticleSystem(const std::string& name, const std::string& templateName);
  SLight* CreateLight(const std::string& name);
  // A white line entity of no points.
  SLineEntity* CreateLineEntity(const std::string& name, bool dashed, bool noDepth);
  SEntity* CreateEntity(const std::string& group, const std::string& name, const std::string& meshFile,
                        bool background);
  SEntity* CreateEntity(const std::string& name, int prefab);
  SEntity* CreateEntity(const std::string& name, const std::string& group, const Ogre::MeshPtr& mesh);
  SEntity* CloneEntity(const std::string& name, SEntity* source);
  SEntity* CreatePlane(const std::string& group, const std::string& name, const Ogre::Vector2& size,
                       const Ogre::Vector2i& segments, const Ogre::Vector2& tiling);
  SEntity* CreateSphere(const std::string& group, const std::string& name, float radius, int rings, int segments);
  SEntity* CreateCone(const std::string& group, const std::string& name, float radius, float height, int segments);
  SEntity* CreateOctahedron(const std::string& group, const std::string& name, float width, float upper,
                            float lower);
  SSkeleton* CreateSkeleton(const std::string& name, SEntity* parent, bool shared);
  SBone* CreateBone(const std::string& name, SSkeleton* skeleton, uint16_t index);
  void DeleteEntity(SEntity* node);
  void DeleteSkeleton(SSkeleton* node);
  void DeleteBone(SBone* node);
  // Renders the camera into "<name>_texture"; a texture name taken in
  // another scene throws the renderer's item-identity exception.
  SRenderToTexture* CreateRenderToTexture(const std::string& name, SCamera* camera);
  void DeleteRenderToTexture(SRenderToTexture* node);
  // The six directions around the node into "texture_" + name +
  // "_QV7_DynamicCubeMap_Scheme"; the reflection map mirrors the
  // viewport's camera in its node's XZ plane. A generated name taken in
  // another scene throws the renderer's item-identity exception.
  SDynamicCubeMap* CreateDynamicCubeMap(const std::string& name);
  void DeleteDynamicCubeMap(SDynamicCubeMap* node);
  SDynamicReflectionMap* CreateDynamicReflectionMap(SViewPort* viewport, const std::string& name);
  void DeleteDynamicReflectionMap(SDynamicReflectionMap* node);
  void GetSimpleRayCast(const Ogre::Ray& ray, SRaycastResult& result);
  // The bounding-box hit of that entity alone along the ray, among the 20
  // nearest visible entities; the result is left as it was otherwise.
  void GetSimpleRayCast(const Ogre::Ray& ray, SEntity* entity, SRaycastResult& result);
  // Built before its name is checked: a taken name destroys it again and
  // throws (the renderer refuses a taken scene node name first).
  SVirtualPointer* CreateVirtualPointer(const std::string& name);

  // Terrains. Only one exists in the engine at a time: a second creation,
  // in any scene, raises the renderer's exception and registers nothing.
  const TerrainMap& GetTerrains() const { return terrains_; }
  STerrain* CreateTerrain(const std::string& name);
  // The ambient light and the sun's colour and direction into every
  // terrain's composite map (white from straight above without a sun).
  void UpdateAllTerrains();
  void DeleteTerrain(STerrain* terrain);
  void DeleteAllTerrains();

  // Materials.
  MaterialMap* GetMaterials(const std::string& group) const;
  const MaterialRegistry& GetMaterialRegistry() const { return materials_; }
  SMaterial* GetMaterial(const std::string& group, const std::string& name, bool searchAll) const;
  // Whether the material is registered, by identity alone (it may be freed).
  bool HasMaterial(const SMaterial* material) const;
  SMaterial* CreateMaterial(const std::string& group, const std::string& name, const bool& deferBinding);
  void DeleteMaterial(SMaterial* material);
  void CleanGroupMaterials(const std::string& group);
  void DeleteAllMaterials();
  void SetMaterialsPointSize(float size);

  // Textures.
  TextureMap* GetTextures(const std::string& group) const;
  const TextureRegistry& GetTextureRegistry() const { return textures_; }
  STexture* GetTexture(const std::string& group, const std::string& name) const;
  STexture* CreateTexture(const std::string& group, const std::string& name, const Ogre::Image& image);
  STexture* CreateTexture(const std::string& group, const std::string& name, const std::string& file, int width,
                          int height);
  void DeleteTexture(STexture* texture);
  void CleanGroupTextures(const std::string& group);
  void DeleteAllTextures();

  // Animations, keyed by parent node name + animation name.
  static std::string AnimationKey(const SAnim* animation);
  SAnim* GetAnimation(const std::string& key) const;
  AnimationMap GetAnimations() const { return animations_; }
  // The sequences among them: what a deleted animation's keys are looked
  // for in, without walking the whole map.
  std::vector<SAnim*> GetSequences() const { return {sequences_.begin(), sequences_.end()}; }
  const AnimationMap& GetEnabledAnimations() const { return enabledAnimations_; }
  uint16_t GetNumAnimations() const { return static_cast<uint16_t>(animations_.size()); }
  void AddAnimation(SAnim* animation);
  void EnableAnimation(SAnim* animation, const bool& enable);
  void RemoveAnimation(const std::string& key);
  void RemoveAnimation(SAnim* animation);
  void DeleteAnimation(SAnim* animation);
  void DeleteAllAnimations();
  SSequenceAnimation* CreateAnimationSequence(const std::string& name);

 private:
  enum ScriptKind { SK_MATERIAL, SK_COMPOSITOR, SK_PARTICLE, SK_PROGRAM };
  bool unloadDefinitions(const std::string& file, const std::string& group, const char* keyword,
                         const char* reference, ScriptKind kind);
  void invalidateWindowPicks();
  void sweepSceneObjects();
  void fireReflex(int reflex, int32_t elapsed);
  template <class T, class Make>
  T* registerNew(const std::string& name, const char* source, Make make);

  Ogre::SceneManager* sceneManager_ = nullptr;
  Ogre::MeshManager* meshManager_ = nullptr;
  Ogre::MaterialManager* materialManager_ = nullptr;
  Ogre::SkeletonManager* skeletonManager_ = nullptr;
  Ogre::TextureManager* textureManager_ = nullptr;
  Sky skyBox_, skyDome_, skyPlane_;
  SEnvironment* environment_ = nullptr;
  SRoot* parent_;
  NodeMap nodes_;
  TerrainMap terrains_;
  SNode* rootNode_ = nullptr;
  SPhysicWorld* physicWorld_ = nullptr;
  AnimationMap animations_;
  std::unordered_set<SAnim*> sequences_;  // the kind-6 members of animations_
  AnimationMap enabledAnimations_;
  std::vector<SAnim*> frameAnimations_;  // the pre-update's walk
  int32_t sequenceCounter_ = 0;
  SLightingManager* lightingManager_ = nullptr;
  Ogre::ColourValue ambientLight_{1, 1, 1, 1};
  MaterialRegistry materials_;
  TextureRegistry textures_;
  uint64_t preUpdateMark_ = 0, postUpdateMark_ = 0;
  Ogre::RaySceneQuery* rayQuery_ = nullptr;
  SRecastCrowdManager* crowdManager_ = nullptr;
  Ogre::TexturePtr defaultIBL_;
  bool debug_ = false;
  Ogre::MaterialPtr shadowCaster_, shadowReceiver_;
  Ogre::MovablePlane* shadowCameraPlane_ = nullptr;
};

}  // namespace QV7
