// Skeleton, vertex and pose animations: wrappers of renderer animations
// that belong to a skeleton or mesh, played through the entity's states.
#include "plugins/qv7engine/animation/qv7_mesh_animations.h"

#include <OgreAnimation.h>
#include <OgreAnimationState.h>
#include <OgreEntity.h>
#include <OgreKeyFrame.h>
#include <OgreMesh.h>
#include <OgreSkeletonInstance.h>

#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"

namespace QV7 {

namespace {

// Wraps an animation that a skeleton or mesh already holds: a constructor looks it up by index,
// stores it in the base class, then builds one track wrapper per renderer track. That order
// matters, because a track's constructor finds its renderer track by handle through the stored
// animation. The playback state is not kept but looked up on the entity, by the animation's name,
// at each call. Pose weights take another path: they go into key frames of the mesh's animation,
// not into the state.
Ogre::AnimationState* stateOf(Ogre::Entity* entity, const std::string& name)
{
  return entity && entity->hasAnimationState(name) ? entity->getAnimationState(name) : nullptr;
}

// The node must really be an SEntity, as the cast is unchecked. The result is null without a
// renderer entity, without a mesh, or for an index past the end: a mesh with 2 animations gives
// null for index 2.
Ogre::Animation* meshAnimation(SNode* entity, uint16_t index)
{
  Ogre::Entity* renderer = static_cast<SEntity*>(entity)->getOgreEntityPointer();
  const Ogre::MeshPtr& mesh = renderer ? renderer->getMesh() : Ogre::MeshPtr();
  return mesh && index < mesh->getNumAnimations() ? mesh->getAnimation(index) : nullptr;
}

// One wrapper per vertex track of the animation, in ascending handles.
template <class Track>
void wrapVertexTracks(SAnim* animation, const char* infix)
{
  // An index that found no animation leaves the wrapper without tracks. Otherwise handle 0 of
  // "smile" with the infix ".poseTrack_" is named "smile.poseTrack_0".
  if (const Ogre::Animation* renderer = animation->GetOgreAnimationPointer())
    for (const auto& [handle, track] : renderer->_getVertexTrackList())
      animation->AddAnimationTrack(new Track(animation->GetName() + infix + std::to_string(handle), animation, handle));
}

}  // namespace

SSkeletonAnimation::SSkeletonAnimation(SScene* scene, const std::string& name, SSkeleton* skeleton, uint16_t index)
    : SAnim(scene, name, skeleton, index, SANIM_SKELETAL), skeleton_(skeleton)
{
  Ogre::SkeletonInstance* renderer = skeleton->GetOgreSkeletonPointer();
  // Tested before getAnimation, which throws for an index out of range; the wrapper then stays
  // without renderer animation and tracks.
  if (!renderer || index >= renderer->getNumAnimations()) return;
  _SetOgreAnimation(renderer->getAnimation(index));
  for (const auto& [handle, track] : GetOgreAnimationPointer()->_getNodeTrackList())
    AddAnimationTrack(new SSkeletonAnimationTrack(name + ".skeletonTrack_" + std::to_string(handle), this, handle));
}

Ogre::Entity* SSkeletonAnimation::GetOgreEntity() const { return skeleton_->GetOgreEntity(); }

Ogre::AnimationState* SSkeletonAnimation::_GetOgreAnimationState() const
{
  return stateOf(GetOgreEntity(), GetName());
}

SVertexAnimation::SVertexAnimation(SScene* scene, const std::string& name, SNode* entity, uint16_t index)
    : SAnim(scene, name, entity, index, SANIM_VERTEX), entity_(static_cast<SEntity*>(entity))
{
  // Must come before the tracks are wrapped: both wrapVertexTracks and the track constructors read
  // the pointer stored here.
  _SetOgreAnimation(meshAnimation(entity, index));
  wrapVertexTracks<SVertexAnimationTrack>(this, ".vertexTrack_");
}

Ogre::Entity* SVertexAnimation::GetOgreEntity() const { return entity_->getOgreEntityPointer(); }

Ogre::AnimationState* SVertexAnimation::_GetOgreAnimationState() const
{
  return stateOf(GetOgreEntity(), GetName());
}

SPoseAnimation::SPoseAnimation(SScene* scene, const std::string& name, SNode* entity, uint16_t index, uint16_t pose)
    : SAnim(scene, name, entity, index, SANIM_POSE), entity_(static_cast<SEntity*>(entity)), pose_(pose)
{
  _SetOgreAnimation(meshAnimation(entity, index));
  wrapVertexTracks<SPoseAnimationTrack>(this, ".poseTrack_");
}

Ogre::Entity* SPoseAnimation::GetOgreEntity() const { return entity_->getOgreEntityPointer(); }

Ogre::AnimationState* SPoseAnimation::_GetOgreAnimationState() const
{
  return stateOf(GetOgreEntity(), GetName());
}

// The n-th track's pose key frame refers to the pose at pose index + n;
// the state set is marked dirty so that the entity blends the new
// influences at its next update.
void SPoseAnimation::SetWeight(float weight)
{
  if (const Ogre::Animation* renderer = GetOgreAnimationPointer()) {
    // Counts places in the track list, not handles: with pose index 4 and tracks of handles 1 and
    // 3, the tracks refer to poses 4 and 5.
    uint16_t n = 0;
    for (const auto& [handle, track] : renderer->_getVertexTrackList()) {
      // Only key frame 0 is written, and asking for it on an empty track or one of another type
      // would fail. updatePoseReference adds the reference when the key frame has none for that
      // pose yet.
      if (track->getAnimationType() == Ogre::VAT_POSE && track->getNumKeyFrames() > 0)
        track->getVertexPoseKeyFrame(0)->updatePoseReference(static_cast<unsigned short>(pose_ + n), weight);
      // Also counts a track skipped above, so that the tracks after it keep their own poses.
      n++;
    }
  }
  // Kept even when there is no renderer animation, so GetWeight returns the last weight set.
  poseWeight_ = weight;
  if (Ogre::AnimationState* state = _GetOgreAnimationState()) state->getParent()->_notifyDirty();
}

SSkeletonAnimationTrack::SSkeletonAnimationTrack(const std::string& name, SAnim* animation, uint16_t handle)
    : SAnimTrack(name, animation, SANIMTRACK_NODE)
{
  // Needs an animation whose renderer animation is already set, and a handle that exists in it;
  // getNodeTrack throws for an unknown one.
  _SetOgreAnimationTrack(animation->GetOgreAnimationPointer()->getNodeTrack(handle));
}

SVertexAnimationTrack::SVertexAnimationTrack(const std::string& name, SAnim* animation, uint16_t handle)
    : SAnimTrack(name, animation, SANIMTRACK_VERTEX)
{
  _SetOgreAnimationTrack(animation->GetOgreAnimationPointer()->getVertexTrack(handle));
}

SPoseAnimationTrack::SPoseAnimationTrack(const std::string& name, SAnim* animation, uint16_t handle)
    : SAnimTrack(name, animation, SANIMTRACK_POSE)
{
  _SetOgreAnimationTrack(animation->GetOgreAnimationPointer()->getVertexTrack(handle));
}

}  // namespace QV7
