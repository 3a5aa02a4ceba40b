// The base of every animation and track kind: playback through the kind's
// state, the frame step and the teardown they share.
#include "plugins/qv7engine/animation/qv7_anim.h"

#include <OgreAnimation.h>
#include <OgreAnimationState.h>
#include <OgreKeyFrame.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>

#include <algorithm>

#include "plugins/qv7engine/animation/qv7_sequence_animation.h"
#include "plugins/qv7engine/core/qv7_scene.h"

namespace QV7 {

// Starts without a renderer animation, which a kind supplies through _SetOgreAnimation. Without a
// renderer root the listener is still made, but registered nowhere.
SAnim::SAnim(SScene* scene, const std::string& name, SNode* parent, uint16_t index, AnimType type)
    : SData(name), scene_(scene), listener_(new SAnimationFrameListener(this)), type_(type), parent_(parent),
      index_(index)
{
  if (Ogre::Root* root = Ogre::Root::getSingletonPtr()) root->addFrameListener(listener_);
}

SAnim::~SAnim()
{
  // The root may already be gone at shutdown. While it lives it must drop the listener before the
  // delete, or the next frame would call a freed object.
  if (Ogre::Root* root = Ogre::Root::getSingletonPtr()) root->removeFrameListener(listener_);
  delete listener_;
  listener_ = nullptr;
  // Sequences that play this animation forget it without giving it back.
  if (scene_)
    for (SAnim* other : scene_->GetSequences())
      if (auto* sequence = other != this ? dynamic_cast<SSequenceAnimation*>(other) : nullptr)
        sequence->RemoveKeysWithAnim(this, false);
  // The derived part is already destroyed here, so a track's destructor can count only on the
  // SAnim base. Tracks that a kind deleted earlier have left the list and are not met again.
  _DeleteAllTracks();
  animation_ = nullptr;
  parent_ = nullptr;
}

void SAnim::RemoveAnimationTrack(SAnimTrack* track)
{
  // A track that is not listed changes nothing. The wrapper itself is not freed, so it is the
  // caller's to delete afterwards.
  const auto it = std::find(tracks_.begin(), tracks_.end(), track);
  if (it != tracks_.end()) tracks_.erase(it);
}

void SAnim::DeleteAnimationTrack(SAnimTrack* track)
{
  RemoveAnimationTrack(track);
  delete track;
}

void SAnim::_DeleteAllTracks()
{
  // Each delete erases from tracks_, which would invalidate a loop running over it, hence the
  // copy. The search skips a track that an earlier delete already took out.
  const AnimTrackList copy = tracks_;
  for (SAnimTrack* track : copy)
    if (std::find(tracks_.begin(), tracks_.end(), track) != tracks_.end()) DeleteAnimationTrack(track);
}

SAnimTrack* SAnim::CreateAnimationTrackImpl(const std::string&) { return nullptr; }

SAnimTrack* SAnim::CreateAnimationTrack(const std::string& name)
{
  // The track is listed below, so an override that also added it would list it twice. The base
  // version returns null, which ends in the exception.
  SAnimTrack* track = CreateAnimationTrackImpl(name);
  if (!track)
    OGRE_EXCEPT(Ogre::Exception::ERR_NOT_IMPLEMENTED,
                "Can not create animation track named \"" + name +
                    "\", this animation type may not handle user creation!",
                "SAnim::CreateAnimationTrack");
  AddAnimationTrack(track);
  return track;
}

void SAnim::SetTimePosition(float seconds)
{
  if (Ogre::AnimationState* state = _GetOgreAnimationState()) state->setTimePosition(seconds);
}

float SAnim::GetTimePosition() const
{
  const Ogre::AnimationState* state = _GetOgreAnimationState();
  return state ? state->getTimePosition() : 0.0f;
}

void SAnim::SetLength(float seconds)
{
  if (Ogre::AnimationState* state = _GetOgreAnimationState()) state->setLength(seconds);
}

float SAnim::GetLength() const
{
  const Ogre::AnimationState* state = _GetOgreAnimationState();
  return state ? state->getLength() : 0.0f;
}

void SAnim::SetWeight(float weight)
{
  if (Ogre::AnimationState* state = _GetOgreAnimationState()) state->setWeight(weight);
}

float SAnim::GetWeight() const
{
  const Ogre::AnimationState* state = _GetOgreAnimationState();
  return state ? state->getWeight() : 0.0f;
}

void SAnim::SetLoop(bool on)
{
  if (Ogre::AnimationState* state = _GetOgreAnimationState()) state->setLoop(on);
}

bool SAnim::GetLoop() const
{
  const Ogre::AnimationState* state = _GetOgreAnimationState();
  return state && state->getLoop();
}

// A looping state of length 0 (a generated pose animation) would wrap its
// time to NaN: it has no time to move.
void SAnim::AddTime(float seconds)
{
  Ogre::AnimationState* state = _GetOgreAnimationState();
  // The renderer wraps a looping time and clamps any other: with length 2, stepping 0.05 from 1.97
  // gives 0.02 when looping and 2 when not.
  if (state && !(state->getLoop() && state->getLength() == 0.0f)) state->addTime(seconds);
}

bool SAnim::HasEnded() const
{
  const Ogre::AnimationState* state = _GetOgreAnimationState();
  // An animation without a state counts as ended, so waiting for the end cannot hang on it. A
  // looping state never ends.
  return !state || state->hasEnded();
}

void SAnim::SetEnable(bool on)
{
  const float weight = GetWeight();
  if (Ogre::AnimationState* state = _GetOgreAnimationState()) state->setEnabled(on);
  scene_->EnableAnimation(this, on);
  // Disabling also pauses. Clearing the pause alone does not restart the animation, since Update
  // asks for the enabled state too.
  paused_ = !on;
  SetWeight(weight);
}

bool SAnim::GetEnable() const
{
  const Ogre::AnimationState* state = _GetOgreAnimationState();
  return state && state->getEnabled();
}

void SAnim::SetInitialWeight(float weight)
{
  SetWeight(weight);
  // Kept even when there is no state to take it, so GetInitialWeight can differ from GetWeight,
  // which then gives 0.
  initialWeight_ = weight;
}

void SAnim::SetInitialLoop(bool on)
{
  SetLoop(on);
  initialLoop_ = on;
}

void SAnim::Apply(float seconds)
{
  SetTimePosition(seconds);
  // This applies all enabled states of the scene manager's own animations, not just this one. A
  // disabled animation has its time moved but shows nothing.
  scene_->GetOgreScenePointer()->_applySceneAnimations();
}

void SAnim::SetInterpolationMode(AnimInterpolationMode mode)
{
  // Without a renderer animation the mode is dropped, not kept for later, and the getter goes on
  // giving linear.
  if (animation_) animation_->setInterpolationMode(static_cast<Ogre::Animation::InterpolationMode>(mode));
}

SAnim::AnimInterpolationMode SAnim::GetInterpolationMode() const
{
  return animation_ ? static_cast<AnimInterpolationMode>(animation_->getInterpolationMode()) : SANIM_IM_LINEAR;
}

void SAnim::SetRotationInterpolationMode(AnimRotationInterpolationMode mode)
{
  if (animation_)
    animation_->setRotationInterpolationMode(static_cast<Ogre::Animation::RotationInterpolationMode>(mode));
}

SAnim::AnimRotationInterpolationMode SAnim::GetRotationInterpolationMode() const
{
  return animation_ ? static_cast<AnimRotationInterpolationMode>(animation_->getRotationInterpolationMode())
                    : SANIM_RIM_LINEAR;
}

void SAnim::SetOptimise(bool discardIdentityNodeTracks)
{
  // Optimising removes redundant key frames, so key indices read before it may no longer fit.
  if (animation_) animation_->optimise(discardIdentityNodeTracks);
}

void SAnim::SetSequenceUpdated(bool on)
{
  // A count, not a flag, because several users can drive one animation: after two calls with true
  // and one with false it is 1 and the scene still leaves it alone. A surplus false stays at 0
  // instead of wrapping to 65535.
  if (on)
    sequenceUses_++;
  else if (sequenceUses_ != 0)
    sequenceUses_--;
}

void SAnim::Update(const Ogre::FrameEvent& event)
{
  if (sequenceUses_ != 0) return;  // its sequences step it
  if (!GetEnable() || paused_) return;
  _UpdateImpl(event);
}

void SAnim::_UpdateImpl(const Ogre::FrameEvent& event)
{
  // At speed 2 a 0.016 s frame adds 0.032 s, while a 0.033 s frame would add 0.066 s and is cut to
  // 0.05 s. At speed -1 a 0.1 s frame steps back the full 0.1 s.
  AddTime(std::min(event.timeSinceLastFrame * speed_, 0.05f));
}

// Only records the parent; the track joins the parent's list through AddAnimationTrack.
SAnimTrack::SAnimTrack(const std::string& name, SAnim* parent, AnimTrackType type)
    : SData(name), parent_(parent), type_(type)
{
}

uint16_t SAnimTrack::GetNumKeyFrames() const
{
  return track_ ? static_cast<uint16_t>(track_->getNumKeyFrames()) : 0;
}

// Kinds with editable keys override this and SetKeyTransform; for the others both calls are
// silently ignored.
void SAnimTrack::CreateKey(float, const Ogre::Vector3&, const Ogre::Quaternion&, const Ogre::Vector3&) {}

void SAnimTrack::SetKeyTransform(uint32_t, const Ogre::Vector3&, const Ogre::Quaternion&, const Ogre::Vector3&) {}

void SAnimTrack::GetKeyTransform(uint32_t, Ogre::Vector3& translation, Ogre::Quaternion& rotation,
                                 Ogre::Vector3& scale) const
{
  // Written whatever the key, so the caller's variables are always set.
  translation = Ogre::Vector3::ZERO;
  rotation = Ogre::Quaternion::IDENTITY;
  scale = Ogre::Vector3::ZERO;
}

float SAnimTrack::GetKeyPositionTime(uint32_t key) const
{
  // GetNumKeyFrames is virtual and an override may count keys of its own, so the renderer track is
  // checked separately. The count has 16 bits, so a key below it survives the cast.
  if (key >= GetNumKeyFrames() || !track_) return 0.0f;
  const Ogre::KeyFrame* frame = track_->getKeyFrame(static_cast<unsigned short>(key));
  return frame ? frame->getTime() : 0.0f;
}

void SAnimTrack::RemoveKey(uint32_t key)
{
  // Later keys move down by one: after removing key 1, the old key 2 is key 1. Remove several from
  // the highest index down.
  if (key < GetNumKeyFrames() && track_) track_->removeKeyFrame(static_cast<unsigned short>(key));
}

void SAnimTrack::SetOptimise()
{
  if (track_) track_->optimise();
}

Ogre::AnimationTrack* SAnimTrack::_Clone(Ogre::Animation* target, uint16_t handle) const
{
  // The parent animation is not consulted; the copy belongs to the target, and no SAnimTrack is
  // made for it. A handle already used in the target makes the renderer throw, which gives null.
  if (!track_ || !target || (type_ != SANIMTRACK_NODE && type_ != SANIMTRACK_VERTEX)) return nullptr;
  Ogre::AnimationTrack* copy = nullptr;
  try {
    if (type_ == SANIMTRACK_NODE) {
      const auto* from = static_cast<const Ogre::NodeAnimationTrack*>(track_);
      Ogre::NodeAnimationTrack* to = target->createNodeTrack(handle, from->getAssociatedNode());
      // Set before the keys are copied, so an exception among them still returns the track made so
      // far.
      copy = to;
      for (unsigned short i = 0; i < from->getNumKeyFrames(); i++) {
        const Ogre::TransformKeyFrame* key = from->getNodeKeyFrame(i);
        Ogre::TransformKeyFrame* made = to->createNodeKeyFrame(key->getTime());
        made->setRotation(key->getRotation());
        made->setScale(key->getScale());
        made->setTranslate(key->getTranslate());
      }
    } else {
      const auto* from = static_cast<const Ogre::VertexAnimationTrack*>(track_);
      Ogre::VertexAnimationTrack* to =
          target->createVertexTrack(handle, from->getAssociatedVertexData(), from->getAnimationType());
      copy = to;
      // A pose track's keys are pose references, not vertex buffers.
      for (unsigned short i = 0; i < from->getNumKeyFrames(); i++) {
        if (from->getAnimationType() == Ogre::VAT_MORPH) {
          const Ogre::VertexMorphKeyFrame* key = from->getVertexMorphKeyFrame(i);
          // Both keys share one vertex buffer, so writing to it changes the source track and the
          // copy alike.
          to->createVertexMorphKeyFrame(key->getTime())->setVertexBuffer(key->getVertexBuffer());
        } else {
          const Ogre::VertexPoseKeyFrame* key = from->getVertexPoseKeyFrame(i);
          Ogre::VertexPoseKeyFrame* made = to->createVertexPoseKeyFrame(key->getTime());
          // References are copied by index and influence; the poses themselves are not, so the
          // copy needs the same pose list to look the same.
          for (const Ogre::VertexPoseKeyFrame::PoseRef& ref : key->getPoseReferences())
            made->addPoseReference(ref.poseIndex, ref.influence);
        }
      }
    }
  } catch (const Ogre::Exception&) {
    // What was made so far is the copy.
  }
  return copy;
}

}  // namespace QV7
