// Node animations and their tracks: renderer objects of their own, made and
// destroyed with them.
#include "plugins/qv7engine/animation/qv7_node_animation.h"

#include <OgreAnimation.h>
#include <OgreAnimationState.h>
#include <OgreKeyFrame.h>
#include <OgreSceneManager.h>

#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_scene.h"

namespace QV7 {

// Registers an animation and its playback state with the scene manager under the node's name
// joined to the animation's, so "door" and "open" give "dooropen". The animation comes first,
// because the manager takes the state's length from it. Tracks create their renderer track when
// constructed and destroy it through the parent animation, so the destructor deletes them before
// the renderer animation goes. If the manager has already dropped that animation, the tracks are
// told to forget their pointers first.
SNodeAnimation::SNodeAnimation(SScene* scene, const std::string& name, SNode* node, uint16_t index, float length)
    : SAnim(scene, name, node, index, SANIM_NODE), ogreName_(node->GetName() + name)
{
  Ogre::SceneManager* manager = scene->GetOgreScenePointer();
  _SetOgreAnimation(manager->createAnimation(ogreName_, length));
  // A constructor that throws gets no destructor call, so the animation is destroyed here;
  // otherwise its name would stay taken in the manager.
  try {
    state_ = manager->createAnimationState(ogreName_);
  } catch (...) {
    manager->destroyAnimation(ogreName_);
    throw;
  }
}

SNodeAnimation::~SNodeAnimation()
{
  Ogre::SceneManager* manager = GetParentScene()->GetOgreScenePointer();
  // The scene may have destroyed every animation of its manager already;
  // then the tracks went with ours.
  const bool alive = manager->hasAnimation(ogreName_) && manager->getAnimation(ogreName_) == GetOgreAnimationPointer();
  // Without this the track destructors would call destroyNodeTrack on a renderer animation that no
  // longer exists.
  if (!alive)
    for (SAnimTrack* track : GetAnimationsTracks()) static_cast<SNodeAnimationTrack*>(track)->_ForgetOgreTrack();
  _DeleteAllTracks();
  if (alive && manager->hasAnimationState(ogreName_)) manager->destroyAnimationState(ogreName_);
  state_ = nullptr;
  // Destroying goes by name, so it depends on the pointer comparison above: the name may by now
  // belong to a different animation.
  if (alive) manager->destroyAnimation(ogreName_);
  _SetOgreAnimation(nullptr);
}

// The node-track count names a handle in use once an earlier track went:
// then the lowest free handle is taken.
SAnimTrack* SNodeAnimation::CreateAnimationTrackImpl(const std::string& name)
{
  const Ogre::Animation* animation = GetOgreAnimationPointer();
  // With handles 0, 1 and 2, removing 0 leaves a count of 2, which is still in use, so the search
  // below returns 0. Removing 2 instead leaves handle 2 free at once.
  uint16_t handle = animation->getNumNodeTracks();
  if (animation->hasNodeTrack(handle))
    for (handle = 0; animation->hasNodeTrack(handle);) handle++;
  return new SNodeAnimationTrack(name, this, handle);
}

SNodeAnimationTrack::SNodeAnimationTrack(const std::string& name, SNodeAnimation* animation, uint16_t handle)
    : SAnimTrack(name, animation, SANIMTRACK_NODE), handle_(handle)
{
  _SetOgreAnimationTrack(animation->GetOgreAnimationPointer()->createNodeTrack(
      handle, animation->GetParentNode()->GetOgreSceneNodePointer()));
}

SNodeAnimationTrack::~SNodeAnimationTrack()
{
  // The pointer is null after _ForgetOgreTrack; the parent's renderer animation is not touched
  // then.
  if (GetOgreAnimationTrackPointer()) GetParentAnimation()->GetOgreAnimationPointer()->destroyNodeTrack(handle_);
}

Ogre::NodeAnimationTrack* SNodeAnimationTrack::nodeTrack() const
{
  return static_cast<Ogre::NodeAnimationTrack*>(GetOgreAnimationTrackPointer());
}

void SNodeAnimationTrack::CreateKey(float time, const Ogre::Vector3& translation, const Ogre::Quaternion& rotation,
                                    const Ogre::Vector3& scale)
{
  Ogre::NodeAnimationTrack* track = nodeTrack();
  // The renderer inserts by time, not at the end: a key at 1 s between keys at 0 s and 2 s gets
  // index 1 and moves the later one to index 2.
  Ogre::TransformKeyFrame* key = track ? track->createNodeKeyFrame(time) : nullptr;
  if (!key) return;
  key->setTranslate(translation);
  key->setRotation(rotation);
  key->setScale(scale);
}

void SNodeAnimationTrack::SetKeyTransform(uint32_t key, const Ogre::Vector3& translation,
                                          const Ogre::Quaternion& rotation, const Ogre::Vector3& scale)
{
  // Also makes the narrowing cast below lossless: the count fits 16 bits, whereas an unchecked key
  // of 65536 would turn into 0.
  if (key >= GetNumKeyFrames()) return;
  Ogre::TransformKeyFrame* frame = nodeTrack()->getNodeKeyFrame(static_cast<unsigned short>(key));
  frame->setTranslate(translation);
  frame->setScale(scale);
  frame->setRotation(rotation);
}

void SNodeAnimationTrack::GetKeyTransform(uint32_t key, Ogre::Vector3& translation, Ogre::Quaternion& rotation,
                                          Ogre::Vector3& scale) const
{
  // The base call runs first, so for a key out of range the outputs keep whatever it left in them.
  SAnimTrack::GetKeyTransform(key, translation, rotation, scale);
  if (key >= GetNumKeyFrames()) return;
  if (const Ogre::TransformKeyFrame* frame = nodeTrack()->getNodeKeyFrame(static_cast<unsigned short>(key))) {
    translation = frame->getTranslate();
    rotation = frame->getRotation();
    scale = frame->getScale();
  }
}

void SNodeAnimationTrack::RemoveAllKeyFrames()
{
  if (Ogre::NodeAnimationTrack* track = nodeTrack()) track->removeAllKeyFrames();
}

}  // namespace QV7
