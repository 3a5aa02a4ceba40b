// Sequence animations: a clock of the sequence's length over an empty
// renderer animation of the scene manager. Their tracks and keys, and so
// their stepping, come with the sequence player; until then a sequence
// holds no keys and is not stepped.
#pragma once
#include "plugins/qv7engine/animation/qv7_anim.h"

namespace QV7 {

class SSequenceAnimation : public SAnim {
 public:
  // A taken name throws the engine's item-identity exception.
  SSequenceAnimation(SScene* scene, const std::string& name, int32_t index);
  ~SSequenceAnimation() override;
  int32_t GetIndex() const { return sequenceIndex_; }
  Ogre::AnimationState* _GetOgreAnimationState() const override { return clock_; }
  // Forgets the keys that play that animation (none yet).
  void RemoveKeysWithAnim(SAnim*, bool) {}

 protected:
  void _UpdateImpl(const Ogre::FrameEvent&) override {}

 private:
  int32_t sequenceIndex_;
  Ogre::AnimationState* clock_ = nullptr;
};

}  // namespace QV7
