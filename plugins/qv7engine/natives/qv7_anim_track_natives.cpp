// The natives on an animation's tracks and on the key frames of node
// tracks: listing, finding and creating tracks, counting, timing, reading,
// setting and removing key frames, and ending a track's object.
//
// Each reads its first argument in place and leaves its result there. A
// nil first argument, a track or animation that is gone, a nil integer
// and a track of a kind the native does not take give nil. Node tracks
// and skeletal tracks are both of kind 0; only node tracks take new key
// frames, transforms and a full clear (the skeletal kind's are no-ops).
#include <OgreException.h>

#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "plugins/qv7engine/animation/qv7_anim.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/natives/qv7_anim_natives.h"
#include "plugins/qv7engine/natives/qv7_anim_track_args.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using QV7::SAnim;
using QV7::SAnimTrack;
using QV7args::arg;
using QV7args::floatOf;
using QV7args::floatWord;
using QV7trackArgs::give;
using QV7trackArgs::giveNil;
using QV7trackArgs::trackOf;

namespace {

SAnim* animOf(Mmachine* m, int32_t value)
{
  return value == NIL ? nullptr : static_cast<SAnim*>(QV7ww.MMreadPointer(m, value));
}

bool isNodeKind(const SAnimTrack* t) { return t->GetType() == SAnimTrack::SANIMTRACK_NODE; }
// The kinds whose keys can be removed and whose objects can be ended.
bool isNodeOrSequence(const SAnimTrack* t) { return isNodeKind(t) || t->GetType() == SAnimTrack::SANIMTRACK_SEQUENCE; }

// An index word as the tracks take it: a negative one lies past every
// count.
uint32_t keyIndex(int32_t w) { return static_cast<uint32_t>(OTOI(w)); }

// ---- tracks of an animation -------------------------------------------------------------

// (anim, index): the index modulo 65536.
int QV7AnimationGetAnimTrack(Mmachine* m)
{
  const int32_t index = arg(m, 2, 1);
  SAnim* a = animOf(m, arg(m, 2, 0));
  if (!a || index == NIL) return giveNil(m, 2);
  int32_t result = NIL;
  if (!QV7sceneArgs::guarded([&] {
        result = QV7sceneArgs::objectOf(m, QV7T_ANIMTRACK, a->GetAnimationTrack(static_cast<uint16_t>(OTOI(index))));
      }))
    return giveNil(m, 2);
  return give(m, 2, result);
}

// Node and sequence animations only; no track is nil, the empty list.
int QV7AnimationListAnimTrack(Mmachine* m)
{
  SAnim* a = animOf(m, arg(m, 1, 0));
  if (!a || (a->GetType() != SAnim::SANIM_NODE && a->GetType() != SAnim::SANIM_SEQUENCE)) return giveNil(m, 1);
  std::vector<int32_t> values;
  for (const SAnimTrack* track : a->GetAnimationsTracks())
    values.push_back(QV7sceneArgs::objectOf(m, QV7T_ANIMTRACK, track));
  if (values.empty()) return giveNil(m, 1);
  return QV7args::giveList(m, 1, values);
}

// (anim, object, index): only the animation counts. The track is named
// after the number of tracks before it and bound under the animation's
// object on the channel of the scene's object; a kind without user tracks
// throws, logged.
int QV7AnimationCreateAnimTrack(Mmachine* m)
{
  QV7ww.MMpull(m);
  QV7ww.MMpull(m);
  SAnim* a = animOf(m, QV7ww.MMpull(m));
  int32_t channel = NIL;
  if (!a || !a->GetParentScene() || !QV7sceneArgs::channelOf(m, a->GetParentScene(), channel))
    return QV7ww.MMpush(m, NIL) < 0 ? -1 : 0;
  const int32_t entry = QV7ww.MMgetPP(m);
  int rc = 0;
  if (!QV7sceneArgs::guarded([&] {
        SAnimTrack* track = a->CreateAnimationTrack(std::to_string(a->GetNumAnimationsTracks()));
        rc = createAnimTrack(m, channel, track, a);
      })) {
    QV7ww.MMsetPP(m, entry);
    return QV7ww.MMpush(m, NIL) < 0 ? -1 : 0;
  }
  return rc;
}

// ---- key frames -------------------------------------------------------------------------

int QV7AnimTrackGetNumKeys(Mmachine* m)
{
  SAnimTrack* t = trackOf(m, arg(m, 1, 0));
  return give(m, 1, t ? ITOO(t->GetNumKeyFrames()) : NIL);
}

// A sequence track's key time is the key's start.
int QV7AnimTrackGetKeyTime(Mmachine* m)
{
  const int32_t index = arg(m, 2, 1);
  SAnimTrack* t = trackOf(m, arg(m, 2, 0));
  if (!t || index == NIL) return giveNil(m, 2);
  return give(m, 2, floatWord(t->GetKeyPositionTime(keyIndex(index))));
}

// A transform as scripts give it: translation components nil as 0, scale
// components nil as 1 (a nil scale tuple as [1 1 1]), rotation [x y z w]
// with x, y, z nil as 0 and w nil as 1, normalised; a rotation of length 0
// (or one too large to measure) is the identity, since the renderer would
// otherwise get NaN.
struct Transform {
  Ogre::Vector3 translation, scale;
  Ogre::Quaternion rotation;
};
Ogre::Vector3 vectorOf(Mmachine* m, int32_t tuple, float ifNil)
{
  return {floatOf(QV7args::field(m, tuple, 0), ifNil), floatOf(QV7args::field(m, tuple, 1), ifNil),
          floatOf(QV7args::field(m, tuple, 2), ifNil)};
}
Transform transformOf(Mmachine* m, int32_t translation, int32_t rotation, int32_t scale)
{
  Transform t;
  t.translation = vectorOf(m, translation, 0.0f);
  t.scale = vectorOf(m, scale, 1.0f);
  const double x = floatOf(QV7args::field(m, rotation, 0)), y = floatOf(QV7args::field(m, rotation, 1)),
               z = floatOf(QV7args::field(m, rotation, 2)), w = floatOf(QV7args::field(m, rotation, 3), 1.0f);
  const double length = std::sqrt(x * x + y * y + z * z + w * w);
  if (!(length > 0) || !std::isfinite(length))
    t.rotation = Ogre::Quaternion::IDENTITY;
  else
    t.rotation = Ogre::Quaternion(static_cast<Ogre::Real>(w / length), static_cast<Ogre::Real>(x / length),
                                  static_cast<Ogre::Real>(y / length), static_cast<Ogre::Real>(z / length));
  return t;
}

// (track, time or index, translation, rotation, scale): apply(track,
// word, transform) on a track of kind 0, then 1.
template <class Apply>
int transformSetter(Mmachine* m, Apply apply)
{
  const int32_t scale = arg(m, 5, 4), rotation = arg(m, 5, 3), translation = arg(m, 5, 2), at = arg(m, 5, 1);
  if (at == NIL || translation == NIL || rotation == NIL) return giveNil(m, 5);
  SAnimTrack* t = trackOf(m, arg(m, 5, 0));
  if (!t || !isNodeKind(t)) return giveNil(m, 5);
  const Transform transform = transformOf(m, translation, rotation, scale);
  apply(t, at, transform);
  return give(m, 5, ITOO(1));
}

// The renderer keeps key frames in time order; a NaN time is 0.
int QV7AnimTrackCreateKey(Mmachine* m)
{
  return transformSetter(m, [](SAnimTrack* t, int32_t time, const Transform& k) {
    t->CreateKey(floatOf(time), k.translation, k.rotation, k.scale);
  });
}

int QV7AnimTrackSetKeyTransform(Mmachine* m)
{
  return transformSetter(m, [](SAnimTrack* t, int32_t index, const Transform& k) {
    t->SetKeyTransform(keyIndex(index), k.translation, k.rotation, k.scale);
  });
}

// [[x y z] [x y z w] [x y z]]: the neutral transform (a zero scale) past
// the keys and on every skeletal track. A full heap gives nil.
int QV7AnimTrackGetKeyTransform(Mmachine* m)
{
  const int32_t index = arg(m, 2, 1);
  SAnimTrack* t = trackOf(m, arg(m, 2, 0));
  if (!t || index == NIL || !isNodeKind(t)) return giveNil(m, 2);
  Ogre::Vector3 translation, scale;
  Ogre::Quaternion rotation;
  t->GetKeyTransform(keyIndex(index), translation, rotation, scale);
  const float words[] = {translation.x, translation.y, translation.z, rotation.x, rotation.y,
                         rotation.z,    rotation.w,    scale.x,       scale.y,    scale.z};
  const int sizes[] = {3, 4, 3};
  QV7ww.MMpull(m);
  const int32_t entry = QV7ww.MMgetPP(m);
  bool built = true;
  size_t next = 0;
  for (const int size : sizes) {
    for (int i = 0; built && i < size; i++) built = QV7ww.MMpush(m, floatWord(words[next++])) >= 0;
    built = built && QV7args::makeTuple(m, size);
  }
  built = built && QV7args::makeTuple(m, 3);
  return QV7trackArgs::giveBuiltOrNil(m, entry, built);
}

// Node and skeletal key frames, or sequence keys (whose animation the
// sequence gives back when it drives it).
int QV7AnimTrackRemoveKey(Mmachine* m)
{
  const int32_t index = arg(m, 2, 1);
  SAnimTrack* t = trackOf(m, arg(m, 2, 0));
  if (!t || index == NIL || !isNodeOrSequence(t)) return giveNil(m, 2);
  t->RemoveKey(keyIndex(index));
  return give(m, 2, ITOO(1));
}

int QV7AnimTrackRemoveAllKeys(Mmachine* m)
{
  SAnimTrack* t = trackOf(m, arg(m, 1, 0));
  if (!t || !isNodeOrSequence(t)) return giveNil(m, 1);
  t->RemoveAllKeyFrames();
  return give(m, 1, ITOO(1));
}

int QV7AnimTrackOptimise(Mmachine* m)
{
  SAnimTrack* t = trackOf(m, arg(m, 1, 0));
  if (!t) return giveNil(m, 1);
  t->SetOptimise();
  return give(m, 1, ITOO(1));
}

// The object's destroy callback takes the track out of its animation and
// deletes it; the tracks a mesh or skeleton animation wraps of vertices
// and poses stay.
int QV7AnimTrackDestroy(Mmachine* m)
{
  const int32_t value = arg(m, 1, 0);
  SAnimTrack* t = trackOf(m, value);
  if (!t || !isNodeOrSequence(t)) return giveNil(m, 1);
  QV7ww.OBJdelTM(m, QV7plugin.types[QV7T_ANIMTRACK], value);
  return give(m, 1, ITOO(1));
}

// The object of the node the track's animation plays; the two missing
// tracks are logged.
int QV7AnimTrackGetObject(Mmachine* m)
{
  const int32_t value = arg(m, 1, 0);
  if (value == NIL) {
    QV7ww.MMechostr(16, "AnimTrack IS NIL \n");
    return giveNil(m, 1);
  }
  SAnimTrack* t = trackOf(m, value);
  if (!t) {
    QV7ww.MMechostr(16, "AnimTrack IS NULL \n");
    return giveNil(m, 1);
  }
  if (!isNodeKind(t)) return giveNil(m, 1);
  int32_t result = NIL;
  if (!QV7sceneArgs::guarded([&] {
        QV7::SNode* node = t->GetParentAnimation() ? t->GetParentAnimation()->GetParentNode() : nullptr;
        if (!node) {
          QV7ww.MMechostr(16, "curNode==NULL \n");
          return;
        }
        result = QV7sceneArgs::objectOf(m, QV7T_OBJECT, node);
      }))
    return giveNil(m, 1);
  return give(m, 1, result);
}

}  // namespace

NativeFunction QV7animTrackNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7AnimTrackGetObject", QV7AnimTrackGetObject},
      {"QV7AnimTrackCreateKey", QV7AnimTrackCreateKey},
      {"QV7AnimTrackSetKeyTransform", QV7AnimTrackSetKeyTransform},
      {"QV7AnimTrackGetKeyTransform", QV7AnimTrackGetKeyTransform},
      {"QV7AnimTrackGetNumKeys", QV7AnimTrackGetNumKeys},
      {"QV7AnimTrackGetKeyTime", QV7AnimTrackGetKeyTime},
      {"QV7AnimTrackRemoveKey", QV7AnimTrackRemoveKey},
      {"QV7AnimTrackOptimise", QV7AnimTrackOptimise},
      {"QV7AnimTrackRemoveAllKeys", QV7AnimTrackRemoveAllKeys},
      {"QV7AnimTrackDestroy", QV7AnimTrackDestroy},
      {"QV7AnimationListAnimTrack", QV7AnimationListAnimTrack},
      {"QV7AnimationGetAnimTrack", QV7AnimationGetAnimTrack},
      {"QV7AnimationCreateAnimTrack", QV7AnimationCreateAnimTrack},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
