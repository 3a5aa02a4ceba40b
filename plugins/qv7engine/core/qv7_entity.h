// QV7::SEntity, the node kind that shows a mesh through one renderer
// entity: a mesh file (loaded at once or in the renderer's background
// queue), a prefab, a generated primitive or a mesh already loaded.
//
// An entity is complete once it has its renderer entity; until then (a
// background load pending, a mesh that failed on its skeleton) every
// property answers its default and statistics are 0. Sub-entities carry
// the entity under "SEntity". The mesh is released when the entity dies by
// the release rule: its own primitives always, a shared file mesh only when
// no other entity or cache still holds it.
#pragma once
#include <OgreEntity.h>
#include <OgreMesh.h>
#include <OgreResource.h>
#include <OgreResourceBackgroundQueue.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "plugins/qv7engine/core/qv7_node.h"

namespace QV7 {

class SSkeleton;
class SMaterial;

class SEntity : public SNode, public Ogre::Resource::Listener, public Ogre::ResourceBackgroundQueue::Listener {
 public:
  enum EntityPrefabType { PT_PLANE = 0, PT_CUBE = 1, PT_SPHERE = 2 };
  enum Primitive { PR_PLANE, PR_SPHERE, PR_CONE, PR_OCTAHEDRON };
  struct Shape {
    Primitive kind;
    float a = 0, b = 0, c = 0;  // plane width, height; sphere/cone radius, height; octahedron sizes
    int x = 0, y = 0;           // plane segments; sphere rings, segments; cone segments
    float u = 1, v = 1;         // plane tiling
  };

  // The posted object-loaded event's number, bound by the scene natives;
  // nothing is posted while it is -1.
  static int sObjectLoadedEvent;

  SEntity(SScene* scene, const std::string& group, const std::string& name, const std::string& meshFile,
          bool background);
  SEntity(SScene* scene, const std::string& name, EntityPrefabType prefab);
  SEntity(SScene* scene, const std::string& name, const std::string& group, const Ogre::MeshPtr& mesh);
  SEntity(SScene* scene, const std::string& group, const std::string& name, const Shape& shape);
  ~SEntity() override;

  Ogre::Entity* getOgreEntityPointer() const { return entity_; }
  const Ogre::MeshPtr& GetMesh() const { return mesh_; }
  std::string GetGroupName() const { return group_; }
  void SetFreeResource(bool on) { freeResource_ = on; }
  bool IsLoadingInBackground() const { return loading_; }
  SSkeleton* GetSkeleton() const { return skeleton_; }
  void _SetSkeleton(SSkeleton* skeleton) { skeleton_ = skeleton; }
  // Skeleton nodes made for this entity, told when it goes: one made for a
  // mesh without bones is not the entity's skeleton, yet names it.
  void _AddSkeletonNode(SSkeleton* skeleton) { skeletonNodes_.insert(skeleton); }
  void _RemoveSkeletonNode(SSkeleton* skeleton) { skeletonNodes_.erase(skeleton); }
  // Animation name -> pose index of the animations made for bare poses.
  const std::map<std::string, uint16_t>& GetGeneratedPoseAnimations() const { return poseAnimations_; }

  // Renderer properties; defaults while there is no renderer entity.
  bool GetCastShadows() const override;
  void SetCastShadows(bool on) override;
  float GetRenderingDistance() const override;
  void SetRenderingDistance(float distance) override;
  float GetMinPixelSize() const;
  void SetMinPixelSize(float size);
  void SetRenderQueue(uint8_t group);
  uint32_t GetVisibilityFlags() const;
  void SetVisibilityFlags(uint32_t flags);
  bool GetVisibilityFlagIndexEnable(int index) const;
  void SetVisibilityFlagIndexEnable(int index, bool on);
  unsigned GetNumSubEntities() const;
  bool SetMaterial(SMaterial* material, int index);
  int Reload();

  // Levels of detail: n generated levels below the base one.
  void GenerateLOD(int levels);
  uint32_t GetPolygonCount() const;
  uint32_t GetVerticesCount() const;

  bool HasOwnBoundingBox() const override { return true; }
  Ogre::Vector3 GetBoundingBoxSize(bool includeChildren) override;
  Ogre::Vector3 GetBoundingBoxCenter(bool includeChildren) override;
  Ogre::Vector3 GetWorldBoundingBoxSize(bool includeChildren) override;
  Ogre::Vector3 GetWorldBoundingBoxCenter(bool includeChildren) override;

  // Background loading: queues the mesh (or finishes at once when it is
  // loaded); the mesh's completion, on the VM thread inside a frame, builds
  // the renderer entity and posts the object-loaded event.
  void LoadAsync();
  void loadingComplete(Ogre::Resource* resource) override;
  // The queue's answer, on the VM thread inside a frame: the mesh read by
  // a worker is loaded here.
  void operationCompleted(Ogre::BackgroundProcessTicket ticket,
                          const Ogre::BackgroundProcessResult& result) override;
  void BuildMissingComponents();
  // True once after the background load that posted the loaded event has
  // completed the entity.
  bool TakeLoadedEvent()
  {
    const bool waiting = loadedEventPending_;
    loadedEventPending_ = false;
    return waiting;
  }

 private:
  void prepareMesh(bool poseOnly, bool setStrategy);
  void createRendererEntity();
  void CommonConstructorsSequence();
  void FinishAsync();
  void bindSubEntity(unsigned index, bool logErrors);
  void releaseMesh();

  Ogre::Entity* entity_ = nullptr;
  SSkeleton* skeleton_ = nullptr;
  std::string group_;
  std::map<std::string, uint16_t> poseAnimations_;
  bool freeResource_ = false;
  std::string meshName_;
  Ogre::MeshPtr mesh_;
  bool loading_ = false;
  Ogre::BackgroundProcessTicket ticket_ = 0;  // the queued request, until its answer
  int32_t pendingLevels_ = 0;
  std::set<SSkeleton*> skeletonNodes_;
  bool loadedEventPending_ = false;
};

}  // namespace QV7
