// Sequence animations: play other animations of their scene one after
// another, with cross-fades, as if they were one animation.
//
// A sequence has no node and no renderer tracks: its renderer animation is
// an empty clock of the sequence's length. Its tracks hold keys; each key
// plays an animation of the same scene for its length, overlapping the key
// before it by its transition time (plus an extra decal offset). Keys are
// laid out by a running sum s: position = s + decal - transition, then
// s += length + decal - transition; the track length is the final s and
// the sequence length the greatest track length.
//
// While a key drives an animation (the key is "used"), the animation's
// sequence use count is above 0 and the scene does not step it; when its
// last key lets go, it is disabled and takes back its initial loop flag
// and weight (and time 0 on the rewinding paths). Keys never form a cycle:
// a sequence never plays itself, directly or through other sequences.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/qv7engine/animation/qv7_anim.h"

namespace QV7 {

class SSequenceAnimationTrack;

class SSequenceAnimationKey {
 public:
  SSequenceAnimationKey(SAnim* animation, float position, float length, float transitionTime, float decalTime);

  SAnim* GetAnim() const { return animation_; }
  float GetPosition() const { return position_; }
  void SetPosition(float seconds) { position_ = seconds; }
  float GetLength() const { return length_; }
  void SetLength(float seconds) { length_ = seconds; }
  float GetTransitionTime() const { return transitionTime_; }
  void SetTransitionTime(float seconds) { transitionTime_ = seconds; }
  float GetDecalTime() const { return decalTime_; }
  void SetDecalTime(float seconds) { decalTime_ = seconds; }
  bool IsUsed() const { return used_; }
  void SetUsed(bool on) { used_ = on; }

 private:
  float position_;
  float length_;
  float decalTime_;
  float transitionTime_;
  bool used_ = false;
  SAnim* animation_;
};

class SSequenceAnimation : public SAnim {
 public:
  // A name the scene manager already knows throws the engine's
  // item-identity exception.
  SSequenceAnimation(SScene* scene, const std::string& name, uint16_t index);
  ~SSequenceAnimation() override;

  Ogre::AnimationState* _GetOgreAnimationState() const override { return clock_; }
  // Sets the clock; an enabled sequence updates its tracks at once.
  void SetTimePosition(float seconds) override;
  // Disabling hands back, rewound, every animation a key drives.
  void SetEnable(bool on) override;
  bool GetEnable() const override { return enabled_; }
  // The sequence time at the end of the previous update of the tracks.
  float GetLastPos() const { return lastPosition_; }
  // The clock's length becomes the greatest track length (0 without tracks).
  void UpdateAnimationLength();
  // Removes from every track the keys that play that animation.
  void RemoveKeysWithAnim(SAnim* animation, bool release);
  // True for the sequence itself and for every animation its keys play,
  // directly or through sequences they play.
  bool Plays(const SAnim* animation) const;
  // True while the destructor runs: its tracks go without laying it out.
  bool IsBeingDestroyed() const { return destroying_; }

 protected:
  // Skip frame set: the whole frame time; clear: at most 0.016 s; times the
  // speed, with no further bound.
  void _UpdateImpl(const Ogre::FrameEvent& event) override;
  SAnimTrack* CreateAnimationTrackImpl(const std::string& name) override;

 private:
  void updateTracks(float seconds);

  Ogre::AnimationState* clock_ = nullptr;
  float lastPosition_ = 0.0f;
  bool enabled_ = false;
  bool destroying_ = false;
};

class SSequenceAnimationTrack : public SAnimTrack {
 public:
  using KeyList = std::vector<SSequenceAnimationKey*>;

  // The index is not used.
  SSequenceAnimationTrack(const std::string& name, SSequenceAnimation* sequence, uint16_t index);
  ~SSequenceAnimationTrack() override;

  SSequenceAnimation* GetSequence() const;
  uint16_t GetNumKeyFrames() const override { return static_cast<uint16_t>(keys_.size()); }
  SSequenceAnimationKey* GetKeyFromIndex(uint32_t index) const;
  // The key's start, 0 without such a key.
  float GetKeyPositionTime(uint32_t index) const override;
  const KeyList& GetKeys() const { return keys_; }
  float GetLength() const { return length_; }
  void SetLength(float seconds) { length_ = seconds; }

  // Null, changing nothing, for an animation of another scene, the sequence
  // itself or a sequence that plays it.
  SSequenceAnimationKey* AddKey(SAnim* animation, float length, float transitionTime, float decalTime);
  void SetKey(uint32_t index, float length, float transitionTime, float decalTime);
  // False for an index not below the count or for a = b.
  bool MoveKeyFromIndex(uint32_t a, uint32_t b);
  // Releases the key with rewind when it is used.
  void RemoveKey(uint32_t index) override;
  // The key must be one of this track's.
  void RemoveKey(SSequenceAnimationKey* key, bool release);
  // The listed keys of this track go, the others keep their order.
  void RemoveKeysBatch(const KeyList& keys, bool release);
  void RemoveAllKeyFrames() override;
  KeyList GetKeysFromAnim(const SAnim* animation) const;
  void RemoveKeysWithAnim(SAnim* animation, bool release);
  // False releases with rewind every used key; true changes nothing.
  void EnableTrackKeys(bool on);
  // Lays the keys out again and updates the sequence's length.
  void UpdateTrackTime();
  // Catches up from the sequence's last position to the time, then plays
  // the key at that time.
  void Update(float seconds) override;

 private:
  static void takeKey(SSequenceAnimationKey* key);
  static void releaseKey(SSequenceAnimationKey* key, bool rewind);
  void catchUp(float seconds, float last);
  void playAt(float seconds, float weight);

  KeyList keys_;
  float length_ = 0.0f;
};

}  // namespace QV7
