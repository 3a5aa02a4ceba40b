// Node animations: made by a scene node for itself, with a renderer
// animation, a playback state and node tracks of their own, all destroyed
// with them.
//
// The renderer animation and its state are named after the scene's key of
// the animation (the node's name, then the animation's), so that two nodes
// can each play an animation of one name; the engine animation keeps its
// own name.
#pragma once
#include "plugins/qv7engine/animation/qv7_anim.h"

namespace Ogre {
class NodeAnimationTrack;
}

namespace QV7 {

class SNodeAnimation : public SAnim {
 public:
  // The scene manager's refusal of a taken name propagates.
  SNodeAnimation(SScene* scene, const std::string& name, SNode* node, uint16_t index, float length);
  ~SNodeAnimation() override;
  Ogre::AnimationState* _GetOgreAnimationState() const override { return state_; }
  // The name the scene manager knows the animation and its state by.
  const std::string& GetOgreName() const { return ogreName_; }

 protected:
  SAnimTrack* CreateAnimationTrackImpl(const std::string& name) override;

 private:
  std::string ogreName_;
  Ogre::AnimationState* state_ = nullptr;
};

class SNodeAnimationTrack : public SAnimTrack {
 public:
  // A renderer node track with that handle on the animation's node.
  SNodeAnimationTrack(const std::string& name, SNodeAnimation* animation, uint16_t handle);
  ~SNodeAnimationTrack() override;
  void CreateKey(float time, const Ogre::Vector3& translation, const Ogre::Quaternion& rotation,
                 const Ogre::Vector3& scale) override;
  void SetKeyTransform(uint32_t key, const Ogre::Vector3& translation, const Ogre::Quaternion& rotation,
                       const Ogre::Vector3& scale) override;
  void GetKeyTransform(uint32_t key, Ogre::Vector3& translation, Ogre::Quaternion& rotation,
                       Ogre::Vector3& scale) const override;
  void RemoveAllKeyFrames() override;
  // The renderer animation went before its wrapper (the scene destroyed
  // every animation of its manager): nothing is left to destroy.
  void _ForgetOgreTrack() { _SetOgreAnimationTrack(nullptr); }

 private:
  Ogre::NodeAnimationTrack* nodeTrack() const;
  uint16_t handle_;
};

}  // namespace QV7
