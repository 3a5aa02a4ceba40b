// Sequence animations: the clock, the key layout and the track update that
// takes, blends and hands back the animations the keys play.
#include "plugins/qv7engine/animation/qv7_sequence_animation.h"

#include <OgreAnimationState.h>
#include <OgreSceneManager.h>

#include <algorithm>
#include <unordered_set>

#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_scene.h"

namespace QV7 {

// Drives other animations from one clock: a frame update or a new time position moves the clock
// and passes the time to the tracks. A track first catches up from the sequence's last position,
// finishing keys that ended or resetting later ones after a step back, then plays the key at the
// new time. The last position is therefore stored only after the tracks have run. Taking and
// releasing keys changes a use count on the animation, which several keys may share. Edits to the
// keys lay the track out again and pass the new length up to the sequence.
SSequenceAnimationKey::SSequenceAnimationKey(SAnim* animation, float position, float length, float transitionTime,
                                             float decalTime)
    : position_(position), length_(length), decalTime_(decalTime), transitionTime_(transitionTime),
      animation_(animation)
{
}

SSequenceAnimation::SSequenceAnimation(SScene* scene, const std::string& name, uint16_t index)
    : SAnim(scene, name, nullptr, index, SANIM_SEQUENCE)
{
  Ogre::SceneManager* manager = scene->GetOgreScenePointer();
  try {
    // Starts with length 0; UpdateAnimationLength sets the real one as keys come in.
    _SetOgreAnimation(manager->createAnimation(name, 0));
    clock_ = manager->createAnimationState(name);
  } catch (const Ogre::Exception& e) {
    // The pointer is set only if createAnimation succeeded, so an animation that already held the
    // name is left alone, while ours goes if just the state was refused.
    if (GetOgreAnimationPointer()) manager->destroyAnimation(name);
    QV7_THROW(SExceptionItemIdentity, e.getDescription(), "SSequenceAnimation::SSequenceAnimation");
  }
}

SSequenceAnimation::~SSequenceAnimation()
{
  // Set first, because deleting the tracks ends in UpdateTrackTime, which would otherwise set a
  // length on a clock already gone. The tracks are deleted here and not left to the base class,
  // since they still call into this class.
  destroying_ = true;
  Ogre::SceneManager* manager = GetParentScene()->GetOgreScenePointer();
  // The scene may have destroyed every renderer animation before.
  const bool alive = manager->hasAnimation(GetName()) && manager->getAnimation(GetName()) == GetOgreAnimationPointer();
  if (alive && manager->hasAnimationState(GetName())) manager->destroyAnimationState(GetName());
  clock_ = nullptr;
  if (alive) manager->destroyAnimation(GetName());
  _SetOgreAnimation(nullptr);
  // The tracks hand back, rewound, what their keys drive.
  _DeleteAllTracks();
}

SAnimTrack* SSequenceAnimation::CreateAnimationTrackImpl(const std::string& name)
{
  return new SSequenceAnimationTrack(name, this, GetNumAnimationsTracks());
}

// Tracks by index: a frame allocates nothing.
void SSequenceAnimation::updateTracks(float seconds)
{
  for (uint16_t i = 0; i < GetNumAnimationsTracks(); i++) GetAnimationTrack(i)->Update(seconds);
}

void SSequenceAnimation::SetTimePosition(float seconds)
{
  if (clock_) clock_->setTimePosition(seconds);
  // A disabled sequence moves only its clock and last position, so time skipped while disabled is
  // not caught up on later. When enabled, a jump from 2 to 5 reaches the tracks as time 5 with
  // last position 2.
  if (enabled_) updateTracks(seconds);
  lastPosition_ = seconds;
}

void SSequenceAnimation::SetEnable(bool on)
{
  enabled_ = on;
  SetPaused(!on);
  GetParentScene()->EnableAnimation(this, on);
  // Enabling takes no key here; the next track update takes the one at the current time.
  for (SAnimTrack* track : GetAnimationsTracks()) static_cast<SSequenceAnimationTrack*>(track)->EnableTrackKeys(on);
}

void SSequenceAnimation::_UpdateImpl(const Ogre::FrameEvent& event)
{
  float dt = event.timeSinceLastFrame;
  // A 0.1 s frame counts as 0.016 s, which at speed 2 advances the sequence by 0.032 s.
  if (!SkipFrame() && dt > 0.016f) dt = 0.016f;
  AddTime(dt * GetSpeed());
  // Read back after AddTime, not summed here, so a time that came out lower than the last one
  // reaches catchUp as a step back.
  const float t = GetTimePosition();
  updateTracks(t);
  lastPosition_ = t;
}

void SSequenceAnimation::UpdateAnimationLength()
{
  float length = 0.0f;
  for (uint16_t i = 0; i < GetNumAnimationsTracks(); i++) {
    const float own = static_cast<SSequenceAnimationTrack*>(GetAnimationTrack(i))->GetLength();
    length = i == 0 ? own : std::max(length, own);
  }
  SetLength(length);
}

void SSequenceAnimation::RemoveKeysWithAnim(SAnim* animation, bool release)
{
  for (SAnimTrack* track : GetAnimationsTracks())
    static_cast<SSequenceAnimationTrack*>(track)->RemoveKeysWithAnim(animation, release);
}

// Keys form no cycle, so the walk ends; each sequence is visited once.
bool SSequenceAnimation::Plays(const SAnim* animation) const
{
  std::vector<const SSequenceAnimation*> pending{this};
  std::unordered_set<const SSequenceAnimation*> seen{this};
  while (!pending.empty()) {
    const SSequenceAnimation* sequence = pending.back();
    pending.pop_back();
    if (sequence == animation) return true;
    for (uint16_t i = 0; i < sequence->GetNumAnimationsTracks(); i++)
      for (const SSequenceAnimationKey* key :
           static_cast<const SSequenceAnimationTrack*>(sequence->GetAnimationTrack(i))->GetKeys()) {
        if (key->GetAnim() == animation) return true;
        const auto* inner = dynamic_cast<const SSequenceAnimation*>(key->GetAnim());
        // A sequence reached by two routes is queued once: if two inner sequences both play a
        // third, its keys are walked a single time.
        if (inner && seen.insert(inner).second) pending.push_back(inner);
      }
  }
  return false;
}

SSequenceAnimationTrack::SSequenceAnimationTrack(const std::string& name, SSequenceAnimation* sequence, uint16_t)
    : SAnimTrack(name, sequence, SANIMTRACK_SEQUENCE)
{
}

SSequenceAnimationTrack::~SSequenceAnimationTrack()
{
  // Releases with rewind first, which is why the batch removal below can pass false for release.
  EnableTrackKeys(false);
  RemoveKeysBatch(keys_, false);
}

SSequenceAnimation* SSequenceAnimationTrack::GetSequence() const
{
  return static_cast<SSequenceAnimation*>(GetParentAnimation());
}

SSequenceAnimationKey* SSequenceAnimationTrack::GetKeyFromIndex(uint32_t index) const
{
  return index < keys_.size() ? keys_[index] : nullptr;
}

float SSequenceAnimationTrack::GetKeyPositionTime(uint32_t index) const
{
  return index < keys_.size() ? keys_[index]->GetPosition() : 0.0f;
}

SSequenceAnimationKey* SSequenceAnimationTrack::AddKey(SAnim* animation, float length, float transitionTime,
                                                       float decalTime)
{
  SSequenceAnimation* sequence = GetSequence();
  if (!animation || animation->GetParentScene() != sequence->GetParentScene()) return nullptr;
  // A key on the sequence itself, or on one that plays it, would set the
  // sequence's clock from inside its own update.
  const auto* inner = dynamic_cast<const SSequenceAnimation*>(animation);
  // Plays is also true for the sequence itself, so this one test covers both the direct and the
  // indirect cycle.
  if (inner && inner->Plays(sequence)) return nullptr;
  // Gives the same layout as UpdateTrackTime would: on a track of length 4, a 3 s key with
  // transition 1 and decal 0 starts at 3, and the track becomes 6 long.
  auto* key = new SSequenceAnimationKey(animation, length_ + decalTime - transitionTime, length, transitionTime,
                                        decalTime);
  keys_.push_back(key);
  length_ += length + decalTime - transitionTime;
  sequence->UpdateAnimationLength();
  return key;
}

void SSequenceAnimationTrack::SetKey(uint32_t index, float length, float transitionTime, float decalTime)
{
  if (index >= keys_.size()) return;
  SSequenceAnimationKey* key = keys_[index];
  key->SetLength(length);
  key->SetTransitionTime(transitionTime);
  key->SetDecalTime(decalTime);
  UpdateTrackTime();
}

bool SSequenceAnimationTrack::MoveKeyFromIndex(uint32_t a, uint32_t b)
{
  if (a >= keys_.size() || b >= keys_.size() || a == b) return false;
  // Only the order changes here; the positions follow from the new order in UpdateTrackTime.
  std::swap(keys_[a], keys_[b]);
  UpdateTrackTime();
  return true;
}

void SSequenceAnimationTrack::RemoveKey(uint32_t index)
{
  if (index < keys_.size()) RemoveKey(keys_[index], true);
}

void SSequenceAnimationTrack::RemoveKey(SSequenceAnimationKey* key, bool release)
{
  // Compares pointers only, so a key of another track is left untouched and not read.
  const auto it = std::find(keys_.begin(), keys_.end(), key);
  if (it == keys_.end()) return;
  // With release false, a used key goes without lowering its animation's use count or restoring
  // its loop flag and weight.
  if (release && key->IsUsed()) releaseKey(key, true);
  keys_.erase(it);
  delete key;
  UpdateTrackTime();
}

void SSequenceAnimationTrack::RemoveKeysBatch(const KeyList& keys, bool release)
{
  if (keys.empty()) return;
  // Copied before anything changes, because the list passed in may be keys_ itself, as in the
  // destructor.
  const std::unordered_set<SSequenceAnimationKey*> listed(keys.begin(), keys.end());
  if (release)
    for (SSequenceAnimationKey* key : keys_)
      if (listed.count(key) && key->IsUsed()) releaseKey(key, true);
  KeyList kept;
  kept.reserve(keys_.size());
  for (SSequenceAnimationKey* key : keys_)
    if (listed.count(key))
      delete key;
    else
      kept.push_back(key);
  keys_.swap(kept);
  // One layout for the whole batch instead of one per key.
  UpdateTrackTime();
}

void SSequenceAnimationTrack::RemoveAllKeyFrames()
{
  EnableTrackKeys(false);
  for (SSequenceAnimationKey* key : keys_) delete key;
  keys_.clear();
  UpdateTrackTime();
}

SSequenceAnimationTrack::KeyList SSequenceAnimationTrack::GetKeysFromAnim(const SAnim* animation) const
{
  KeyList found;
  for (SSequenceAnimationKey* key : keys_)
    if (key->GetAnim() == animation) found.push_back(key);
  return found;
}

void SSequenceAnimationTrack::RemoveKeysWithAnim(SAnim* animation, bool release)
{
  const KeyList found = GetKeysFromAnim(animation);
  if (!found.empty()) RemoveKeysBatch(found, release);
}

void SSequenceAnimationTrack::EnableTrackKeys(bool on)
{
  if (on) return;
  for (SSequenceAnimationKey* key : keys_)
    if (key->IsUsed()) releaseKey(key, true);
}

// Two keys of 4 s and 3 s, the second with transition 1 and decal 0.5, get positions 0 and 3.5 and
// a track length of 6.5. A change to one key thus shifts those after it.
void SSequenceAnimationTrack::UpdateTrackTime()
{
  float s = 0.0f;
  for (SSequenceAnimationKey* key : keys_) {
    key->SetPosition(s + key->GetDecalTime() - key->GetTransitionTime());
    s += key->GetLength() + key->GetDecalTime() - key->GetTransitionTime();
  }
  length_ = s;
  SSequenceAnimation* sequence = GetSequence();
  if (!sequence->IsBeingDestroyed()) sequence->UpdateAnimationLength();
}

void SSequenceAnimationTrack::takeKey(SSequenceAnimationKey* key)
{
  // A key counts once however many updates it stays current; otherwise one release could not bring
  // the use count back down.
  if (key->IsUsed()) return;
  key->GetAnim()->SetSequenceUpdated(true);
  key->SetUsed(true);
}

// The last key to let go hands the animation back.
void SSequenceAnimationTrack::releaseKey(SSequenceAnimationKey* key, bool rewind)
{
  SAnim* animation = key->GetAnim();
  if (!key->IsUsed() || !animation->IsSequenceUpdated()) return;
  animation->SetSequenceUpdated(false);
  key->SetUsed(false);
  // If two keys hold the same animation, the first release lowers the count from 2 to 1 and stops
  // here, so the animation keeps running for the other.
  if (animation->IsSequenceUpdated()) return;
  // For an inner sequence this releases its own keys in turn. The rewind below then moves only its
  // clock, as a disabled sequence does not update its tracks.
  animation->SetEnable(false);
  animation->SetLoop(animation->GetInitialLoop());
  if (rewind) animation->SetTimePosition(0.0f);
  animation->SetWeight(animation->GetInitialWeight());
}

namespace {

using KeyIter = SSequenceAnimationTrack::KeyList::const_iterator;

float endOf(const SSequenceAnimationKey* key) { return key->GetPosition() + key->GetLength(); }

// The first key whose position is greater than t; the one before it, when
// there is one, is the last key starting at or before t.
KeyIter firstAfter(const SSequenceAnimationTrack::KeyList& keys, float t)
{
  // The binary search needs ascending positions, which hold while no transition exceeds the
  // previous key's length plus its own decal. For positions 0, 3 and 6 and t = 3 it returns the
  // key at 6.
  return std::partition_point(keys.begin(), keys.end(),
                              [t](const SSequenceAnimationKey* key) { return key->GetPosition() <= t; });
}

}  // namespace

void SSequenceAnimationTrack::Update(float seconds)
{
  const SSequenceAnimation* sequence = GetSequence();
  const float last = sequence->GetLastPos();
  const float weight = sequence->GetWeight();
  // Must precede playAt: if the ended key and the new one play the same animation, catching up
  // afterwards would overwrite the new key's weight and time with the old key's end.
  catchUp(seconds, last);
  playAt(seconds, weight);
}

void SSequenceAnimationTrack::catchUp(float t, float last)
{
  if (t < last) {
    // Back in time: the keys from the one at t on start again.
    KeyIter from = firstAfter(keys_, t);
    // Steps back to the key that contains t or started last before it. Its time is not reset
    // below, since playAt sets it right after.
    if (from != keys_.begin()) --from;
    for (size_t i = from - keys_.begin(); i < keys_.size(); i++) {
      SSequenceAnimationKey* key = keys_[i];
      SAnim* animation = key->GetAnim();
      if (t < key->GetPosition()) {
        animation->SetEnable(true);
        animation->Apply(0.0f);
      }
      releaseKey(key, false);
    }
  } else if (t > last) {
    // Keys that had ended at the last position were handed back then. A key
    // ends once the time passes its end, so one ending exactly at the last
    // position is still to hand back.
    const KeyIter from = std::partition_point(
        keys_.begin(), keys_.end(), [last](const SSequenceAnimationKey* key) { return endOf(key) < last; });
    for (size_t i = from - keys_.begin(); i < keys_.size(); i++) {
      SSequenceAnimationKey* key = keys_[i];
      // A key still running keeps its animation: as the outgoing key of a
      // transition it blends out below.
      if (!(t > endOf(key))) break;
      SAnim* animation = key->GetAnim();
      animation->SetEnable(true);
      // By its end the key has faded out in favour of the next one. Without a transition it keeps
      // its weight for the final pose.
      if (i + 1 < keys_.size() && keys_[i + 1]->GetTransitionTime() != 0.0f) animation->SetWeight(0.0f);
      // For a 2 s key on a 2 s animation, a looping state set to 2 would wrap to 0 and show the
      // first pose instead of the last.
      if (key->GetLength() >= animation->GetLength()) animation->SetLoop(false);
      animation->Apply(key->GetLength());
      // No rewind, so the time just applied is not replaced by 0.
      releaseKey(key, false);
    }
  }
}

void SSequenceAnimationTrack::playAt(float t, float weight)
{
  const KeyIter after = firstAfter(keys_, t);
  // The time lies before the first key, as when that key has a decal of 0.5 and t is 0.2.
  if (after == keys_.begin()) return;
  const size_t index = (after - keys_.begin()) - 1;
  SSequenceAnimationKey* key = keys_[index];
  // A key still plays at exactly its end, which matches catchUp: it finishes a key only once t is
  // greater than the end.
  if (t > endOf(key)) return;  // in a gap or past the last key
  const float u = t - key->GetPosition();
  takeKey(key);
  SAnim* animation = key->GetAnim();
  animation->SetEnable(true);
  // Within its key an animation repeats; at the very end of a key at least
  // as long as it, a looping state would wrap to its first pose.
  animation->SetLoop(!(u >= key->GetLength() && key->GetLength() >= animation->GetLength()));
  float w = 1.0f;
  const float transition = key->GetTransitionTime();
  if (transition != 0.0f && u < transition) {
    // With a transition of 2 s and u = 0.5, w is 0.25, and the outgoing animation gets the other
    // 0.75. A first key has nothing to fade from and simply fades in.
    w = u / transition;
    if (index > 0) {
      const SSequenceAnimationKey* before = keys_[index - 1];
      // The key before may already have ended, for instance when a decal delays this key's start;
      // its animation must not be given a weight again then.
      if (before->GetPosition() <= t && t < endOf(before)) {
        SAnim* outgoing = before->GetAnim();
        outgoing->SetWeight((1.0f - w) * weight * outgoing->GetInitialWeight());
        // The time stays the same, but for an inner sequence this call updates its tracks, which
        // is how the weight just set reaches the animations it plays.
        outgoing->SetTimePosition(outgoing->GetTimePosition());
      }
    }
  }
  // With w = 0.25, initial weight 0.8 and sequence weight 0.5 the result is 0.1. It is set before
  // the time because an inner sequence reads its weight while its tracks update in
  // SetTimePosition.
  animation->SetWeight(w * animation->GetInitialWeight() * weight);
  animation->SetTimePosition(u);
}

}  // namespace QV7
