// QV7::SAnim, the engine's side of one renderer animation and of the
// playback state it is played through, with the engine's playback settings
// on top (speed, pause, skip frame, initial weight and loop) and its list of
// tracks; QV7::SAnimTrack, the engine's side of one renderer track.
//
// The renderer animation belongs to a scene manager, a mesh or a skeleton,
// never to the wrapper; the wrapper owns its tracks. Every playback
// operation asks the kind for the state first: a kind without one (an
// entity that does not know the animation) makes the setters no-ops and
// the getters give their defaults. An animation never takes itself out of
// the scene's maps: its owner removes it before deleting it.
#pragma once
#include <OgreFrameListener.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_data.h"

namespace Ogre {
class Animation;
class AnimationState;
class AnimationTrack;
}  // namespace Ogre

namespace QV7 {

class SScene;
class SNode;
class SAnim;
class SAnimTrack;

// Registered with the renderer root for its animation's lifetime; it plays
// no part in the step.
class SAnimationFrameListener : public Ogre::FrameListener {
 public:
  explicit SAnimationFrameListener(SAnim* animation) : animation_(animation) {}
  bool frameStarted(const Ogre::FrameEvent&) override { return true; }
  SAnim* GetAnimation() const { return animation_; }

 private:
  SAnim* animation_;
};

class SAnim : public SData {
 public:
  enum AnimType { SANIM_NODE = 1, SANIM_SKELETAL = 2, SANIM_VERTEX = 3, SANIM_POSE = 5, SANIM_SEQUENCE = 6 };
  // The renderer's own values, passed through unchanged.
  enum AnimInterpolationMode { SANIM_IM_LINEAR = 0, SANIM_IM_SPLINE = 1 };
  enum AnimRotationInterpolationMode { SANIM_RIM_LINEAR = 0, SANIM_RIM_SPHERICAL = 1 };
  using AnimTrackList = std::vector<SAnimTrack*>;

  SAnim(SScene* scene, const std::string& name, SNode* parent, uint16_t index, AnimType type);
  ~SAnim() override;

  // -1 while no script object stands for the animation.
  int32_t GetKivoIndex() const { return kivoIndex_; }
  void SetKivoIndex(int32_t index) { kivoIndex_ = index; }
  SScene* GetParentScene() const { return scene_; }
  SNode* GetParentNode() const { return parent_; }
  Ogre::Animation* GetOgreAnimationPointer() const { return animation_; }
  AnimType GetType() const { return type_; }
  uint16_t GetIndex() const { return index_; }
  SAnimationFrameListener* GetFrameListener() const { return listener_; }

  bool SkipFrame() const { return skipFrame_; }
  void SetSkipFrame(bool on) { skipFrame_ = on; }
  // Pausing only stops the stepping: the state stays enabled in its pose.
  bool GetPaused() const { return paused_; }
  void SetPaused(bool on) { paused_ = on; }
  float GetSpeed() const { return speed_; }
  void SetSpeed(float speed) { speed_ = speed; }

  // Tracks, in creation order; the count is cut to 16 bits.
  uint16_t GetNumAnimationsTracks() const { return static_cast<uint16_t>(tracks_.size()); }
  SAnimTrack* GetAnimationTrack(uint16_t index) const { return index < tracks_.size() ? tracks_[index] : nullptr; }
  AnimTrackList GetAnimationsTracks() const { return tracks_; }
  void AddAnimationTrack(SAnimTrack* track) { tracks_.push_back(track); }
  void RemoveAnimationTrack(SAnimTrack* track);
  void DeleteAnimationTrack(SAnimTrack* track);
  // Throws Ogre::UnimplementedException for kinds without user tracks.
  SAnimTrack* CreateAnimationTrack(const std::string& name);

  // The playback state: no-ops and defaults without one.
  virtual void SetTimePosition(float seconds);
  float GetTimePosition() const;
  void SetLength(float seconds);
  float GetLength() const;
  virtual void SetWeight(float weight);
  virtual float GetWeight() const;
  void SetLoop(bool on);
  bool GetLoop() const;
  void AddTime(float seconds);
  bool HasEnded() const;
  // Enabling lists the animation in its scene and unpauses it; both ways
  // write back the weight read first (a pose applies it again).
  virtual void SetEnable(bool on);
  virtual bool GetEnable() const;

  // What scripts set and read: the weight and loop flag a sequence gives
  // back to the animation when it lets go of it.
  void SetInitialWeight(float weight);
  float GetInitialWeight() const { return initialWeight_; }
  void SetInitialLoop(bool on);
  bool GetInitialLoop() const { return initialLoop_; }

  // Shows the pose at that time at once, without waiting for a frame.
  void Apply(float seconds);
  // The renderer animation's; a mesh's or skeleton's is shared by every
  // entity of that resource.
  void SetInterpolationMode(AnimInterpolationMode mode);
  AnimInterpolationMode GetInterpolationMode() const;
  void SetRotationInterpolationMode(AnimRotationInterpolationMode mode);
  AnimRotationInterpolationMode GetRotationInterpolationMode() const;
  void SetOptimise(bool discardIdentityNodeTracks);

  // While sequence keys drive the animation, its scene does not step it.
  bool IsSequenceUpdated() const { return sequenceUses_ != 0; }
  void SetSequenceUpdated(bool on);

  // The frame step, from the scene's pre-update.
  void Update(const Ogre::FrameEvent& event);
  virtual Ogre::AnimationState* _GetOgreAnimationState() const = 0;

 protected:
  // At most 0.05 s of animation time per frame, whatever the frame time and
  // the speed; a negative speed steps back without a bound.
  virtual void _UpdateImpl(const Ogre::FrameEvent& event);
  virtual SAnimTrack* CreateAnimationTrackImpl(const std::string& name);
  void _SetOgreAnimation(Ogre::Animation* animation) { animation_ = animation; }
  // Deletes every track wrapper (the kinds whose wrappers hold renderer
  // objects of their own do so while those objects still exist).
  void _DeleteAllTracks();

 private:
  Ogre::Animation* animation_ = nullptr;
  AnimTrackList tracks_;
  SScene* scene_;
  SAnimationFrameListener* listener_;
  AnimType type_;
  float speed_ = 1.0f;
  float initialWeight_ = 0.0f;
  // The renderer's own start for a new state.
  bool initialLoop_ = true;
  bool paused_ = true;
  bool skipFrame_ = true;
  SNode* parent_;
  uint16_t index_;
  uint16_t sequenceUses_ = 0;
  int32_t kivoIndex_ = -1;
};

class SAnimTrack : public SData {
 public:
  enum AnimTrackType { SANIMTRACK_NODE = 0, SANIMTRACK_VERTEX = 1, SANIMTRACK_NUMERIC = 2, SANIMTRACK_POSE = 3,
                       SANIMTRACK_SEQUENCE = 4 };

  SAnimTrack(const std::string& name, SAnim* parent, AnimTrackType type);
  ~SAnimTrack() override = default;

  int32_t GetKivoIndex() const { return kivoIndex_; }
  void SetKivoIndex(int32_t index) { kivoIndex_ = index; }
  Ogre::AnimationTrack* GetOgreAnimationTrackPointer() const { return track_; }
  AnimTrackType GetType() const { return type_; }
  SAnim* GetParentAnimation() const { return parent_; }

  // Key frames of the renderer track; an index at or past the count gives
  // the defaults and changes nothing.
  virtual uint16_t GetNumKeyFrames() const;
  virtual void CreateKey(float time, const Ogre::Vector3& translation, const Ogre::Quaternion& rotation,
                         const Ogre::Vector3& scale);
  virtual void SetKeyTransform(uint32_t key, const Ogre::Vector3& translation, const Ogre::Quaternion& rotation,
                               const Ogre::Vector3& scale);
  // The neutral transform: (0, 0, 0), identity, (0, 0, 0).
  virtual void GetKeyTransform(uint32_t key, Ogre::Vector3& translation, Ogre::Quaternion& rotation,
                               Ogre::Vector3& scale) const;
  virtual float GetKeyPositionTime(uint32_t key) const;
  virtual void RemoveKey(uint32_t key);
  virtual void RemoveAllKeyFrames() {}
  virtual void Update(float) {}
  void SetOptimise();
  // A copy of a node or vertex track into the target animation under the
  // handle, key by key; other kinds give null. A renderer exception ends
  // the copy with what was made so far.
  Ogre::AnimationTrack* _Clone(Ogre::Animation* target, uint16_t handle) const;

 protected:
  void _SetOgreAnimationTrack(Ogre::AnimationTrack* track) { track_ = track; }

 private:
  Ogre::AnimationTrack* track_ = nullptr;
  SAnim* parent_;
  AnimTrackType type_;
  int32_t kivoIndex_ = -1;
};

}  // namespace QV7
