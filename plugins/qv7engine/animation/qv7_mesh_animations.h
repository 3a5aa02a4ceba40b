// The animations of resources an entity plays: a skeleton's (kind 2), a
// mesh's morph or pose animations (kind 3) and the pose animations an
// entity generated for single mesh poses (kind 5). They wrap renderer
// animations and tracks that belong to the skeleton or mesh and never
// destroy them; their playback state is the entity's, which may not know
// the animation (then every state operation is a no-op).
//
// Their tracks are made with them, one per renderer track in ascending
// handle order, named after the animation, the kind and the handle
// ("walk.skeletonTrack_12"); scripts can count, time, remove and optimise
// their key frames but not create or set them.
#pragma once
#include "plugins/qv7engine/animation/qv7_anim.h"

namespace Ogre {
class Entity;
}

namespace QV7 {

class SEntity;
class SSkeleton;

class SSkeletonAnimation : public SAnim {
 public:
  // The skeleton's renderer animation at that index, played on the
  // skeleton's entity.
  SSkeletonAnimation(SScene* scene, const std::string& name, SSkeleton* skeleton, uint16_t index);
  Ogre::AnimationState* _GetOgreAnimationState() const override;
  // Read through the skeleton, which forgets an entity that went first.
  Ogre::Entity* GetOgreEntity() const;

 private:
  SSkeleton* skeleton_;
};

class SVertexAnimation : public SAnim {
 public:
  // The entity mesh's animation at that index.
  SVertexAnimation(SScene* scene, const std::string& name, SNode* entity, uint16_t index);
  Ogre::AnimationState* _GetOgreAnimationState() const override;
  Ogre::Entity* GetOgreEntity() const;

 private:
  SEntity* entity_;
};

// The weight is the pose's influence, written into each track's pose key
// frame; the playback state's own weight is left alone.
class SPoseAnimation : public SAnim {
 public:
  // The pose index is the place, in the mesh's pose list, of the pose the
  // animation was generated for.
  SPoseAnimation(SScene* scene, const std::string& name, SNode* entity, uint16_t index, uint16_t pose);
  Ogre::AnimationState* _GetOgreAnimationState() const override;
  Ogre::Entity* GetOgreEntity() const;
  void SetWeight(float weight) override;
  float GetWeight() const override { return poseWeight_; }
  uint16_t GetPoseIndex() const { return pose_; }

 private:
  SEntity* entity_;
  uint16_t pose_;
  float poseWeight_ = 0.0f;
};

class SSkeletonAnimationTrack : public SAnimTrack {
 public:
  SSkeletonAnimationTrack(const std::string& name, SAnim* animation, uint16_t handle);
};

class SVertexAnimationTrack : public SAnimTrack {
 public:
  SVertexAnimationTrack(const std::string& name, SAnim* animation, uint16_t handle);
};

class SPoseAnimationTrack : public SAnimTrack {
 public:
  SPoseAnimationTrack(const std::string& name, SAnim* animation, uint16_t handle);
};

}  // namespace QV7
