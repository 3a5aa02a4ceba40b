// The track natives of "QV7Anim.pkg" in process: tracks made on node
// animations and refused by the other kinds, key frames of node tracks
// with the values scripts leave out, skeletal, vertex and pose tracks,
// the track's object and the tracks' lifetime, through scripts on the
// engine loaded on Xvfb.
#include <OgreAnimation.h>
#include <OgreKeyFrame.h>
#include <OgreSkeletonInstance.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/qv7engine/natives/tests/qv7_anim_fixture.h"

using namespace QV7;

namespace {

// A key transform as the natives give it, flat: translation, rotation
// [x y z w], scale.
using Flat = std::vector<float>;
const Flat kNeutral = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0};

Flat flat(const Qv7Value& v)
{
  Flat out;
  if (!v.isTuple || v.items.size() != 3) return out;
  for (const Qv7Value& part : v.items)
    for (const Qv7Value& x : part.items) out.push_back(x.word == 0 ? 0.0f : x.f());
  return out;
}
Flat flat(const Ogre::TransformKeyFrame* k)
{
  const Ogre::Vector3 t = k->getTranslate(), s = k->getScale();
  const Ogre::Quaternion q = k->getRotation();
  return {t.x, t.y, t.z, q.x, q.y, q.z, q.w, s.x, s.y, s.z};
}
void expectNear(const Flat& got, const Flat& want, const std::string& what)
{
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(got[i], want[i], 1e-6) << what << " [" << i << "]";
}

// The natives on a track, each with arguments a live node track takes.
const char* const kTrackCalls[] = {
    "QV7AnimTrackGetObject t",
    "QV7AnimTrackCreateKey t 1.0 [1.0 2.0 3.0] [0.0 0.0 0.0 1.0] [1.0 1.0 1.0]",
    "QV7AnimTrackSetKeyTransform t 0 [1.0 2.0 3.0] [0.0 0.0 0.0 1.0] [1.0 1.0 1.0]",
    "QV7AnimTrackGetKeyTransform t 0",
    "QV7AnimTrackGetNumKeys t",
    "QV7AnimTrackGetKeyTime t 0",
    "QV7AnimTrackRemoveKey t 0",
    "QV7AnimTrackOptimise t",
    "QV7AnimTrackRemoveAllKeys t",
    "QV7AnimTrackCreateSequenceKey t o 1.0 0.0 0.0",
    "QV7AnimTrackGetSequenceKey t 0",
    "QV7AnimTrackSetSequenceKey t 0 1.0 0.0 0.0",
    "QV7AnimTrackMoveSequenceKey t 0 1",
    "QV7AnimTrackDestroy t",
};

}  // namespace

class Qv7AnimTrackTest : public Qv7AnimNativesTest {
 protected:
  void SetUp() override
  {
    Qv7AnimNativesTest::SetUp();
    if (HasFatalFailure()) return;
    morph_ = s_->CreateEntity(s_->GetGroupName(), "morph", "morph.mesh", false);
    ASSERT_EQ(bind(morph_), 0);
    for (const auto& [name, animation] : morph_->GetAnimations()) ASSERT_GE(bindAnim(animation, morph_), 0);
    ASSERT_EQ(load("typeof t = QV7_ANIMTRACK;; typeof t0 = QV7_ANIMTRACK;; typeof t1 = QV7_ANIMTRACK;;\n"
                   "typeof bend = QV7_ANIM;; typeof a2 = QV7_ANIM;;\n"
                   "fun mkbend(z) = set bend = QV7ObjectGetAnimation (QV7SceneGetObject s \"morph\") \"bend\"; 0;;",
                   "tracks"),
              0);
    ASSERT_EQ(on("mkbend 0"), "0");
    ASSERT_NE(held(valueOf("bend")), nullptr);
    seen();
  }

  // A wrapped track of an animation that has an object, bound as
  // createAnimTrack binds it, into the global t.
  void bindTrack(SAnimTrack* track)
  {
    const int32_t entry = MMgetPP(&m);
    ASSERT_EQ(createAnimTrack(&m, channel_, track, track->GetParentAnimation()), 0);
    const int32_t value = MMget(&m, 0);
    m.pp = entry;
    ASSERT_EQ(load("fun bound(v) = set t = v; 0;;", "bound"), 0);
    m.pp = envSlot_;
    MMpush(&m, value);
    MMpush(&m, valueOf("bound"));
    ASSERT_EQ(Minterpreter(&m), 1);
    m.pp = envSlot_;
    ASSERT_EQ(held<SAnimTrack>(valueOf("t")), track);
  }
  // A node track of o in t.
  SAnimTrack* nodeTrack()
  {
    EXPECT_FALSE(gaveNil("set t = QV7AnimationCreateAnimTrack o n 0"));
    return held<SAnimTrack>(valueOf("t"));
  }
  Flat keyOf(const std::string& index) { return flat(eval("QV7AnimTrackGetKeyTransform t " + index)); }

  SEntity* morph_ = nullptr;
};

// Node animations make node tracks on their node named by the count
// before them, listed and found in creation order, the index modulo
// 65536; each track's object is the animation's child, marked bound.
TEST_F(Qv7AnimTrackTest, NodeAnimationsMakeTracksInOrder)
{
  EXPECT_FALSE(gaveNil("set t0 = QV7AnimationCreateAnimTrack o n 5"));
  EXPECT_FALSE(gaveNil("set t1 = QV7AnimationCreateAnimTrack o nil nil"));
  ASSERT_EQ(anim_->GetNumAnimationsTracks(), 2);
  const Ogre::Animation* ogre = anim_->GetOgreAnimationPointer();
  for (uint16_t i = 0; i < 2; i++) {
    SAnimTrack* track = anim_->GetAnimationTrack(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(held<SAnimTrack>(valueOf(i == 0 ? "t0" : "t1")), track);
    EXPECT_EQ(track->GetName(), std::to_string(i));
    EXPECT_EQ(track->GetType(), SAnimTrack::SANIMTRACK_NODE);
    EXPECT_EQ(track->GetKivoIndex(), 0);
    ASSERT_TRUE(ogre->hasNodeTrack(i));
    EXPECT_EQ(ogre->getNodeTrack(i)->getAssociatedNode(), s_->GetNode("n")->GetOgreSceneNodePointer());
  }
  EXPECT_EQ(on("QV7AnimationNumOfAnimationTrack o"), "2");
  EXPECT_EQ(on("let QV7AnimationListAnimTrack o -> [a [b r]] in [(a == t0) (b == t1) (r == nil)]"), "[1 1 1]");
  struct Case {
    const char* index;
    const char* found;  // the global it gives, or nullptr for nil
  } cases[] = {{"0", "t0"}, {"1", "t1"}, {"65536", "t0"}, {"65537", "t1"}, {"2", nullptr},
               {"(-1)", nullptr}, {"(-65536)", "t0"}, {"nil", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const std::string get = std::string("QV7AnimationGetAnimTrack o ") + c.index;
    if (c.found)
      EXPECT_EQ(on("(" + get + ") == " + c.found), "1");
    else
      EXPECT_TRUE(gaveNil(get));
  }
  EXPECT_TRUE(seen().empty());
}

// Skeletal, vertex and pose animations refuse a user track, logged with
// the name it would have had; their wrapped tracks are not listed. A nil
// or gone animation gives nil silently.
TEST_F(Qv7AnimTrackTest, OtherKindsMakeNoTracks)
{
  for (const char* global : {"walk", "bend", "pose"}) {
    SCOPED_TRACE(global);
    SAnim* a = held<SAnim>(valueOf(global));
    ASSERT_NE(a, nullptr);
    const uint16_t before = a->GetNumAnimationsTracks();
    EXPECT_TRUE(gaveNil("QV7AnimationCreateAnimTrack o n 0", global));
    EXPECT_EQ(seen(), (std::vector<LoggedLine>{{16, "An exception has occurred: Can not create animation track named \"" +
                                                        std::to_string(before) +
                                                        "\", this animation type may not handle user creation!\n"}}));
    EXPECT_EQ(a->GetNumAnimationsTracks(), before);
    EXPECT_TRUE(gaveNil("QV7AnimationListAnimTrack o", global));
    EXPECT_EQ(on("QV7AnimationNumOfAnimationTrack o", global), std::to_string(before));
  }
  EXPECT_GT(held<SAnim>(valueOf("walk"))->GetNumAnimationsTracks(), 0) << "a skeleton's tracks are wrapped";
  EXPECT_TRUE(gaveNil("QV7AnimationListAnimTrack o")) << "no track yet";
  for (const char* source : {"QV7AnimationCreateAnimTrack nil n 0", "QV7AnimationListAnimTrack nil",
                             "QV7AnimationGetAnimTrack nil 0"})
    EXPECT_TRUE(gaveNil(source)) << source;
  for (const char* source : {"QV7AnimationCreateAnimTrack o n 0", "QV7AnimationListAnimTrack o",
                             "QV7AnimationGetAnimTrack o 0"})
    EXPECT_TRUE(gaveNil(source, "gone")) << source;
  EXPECT_TRUE(seen().empty());
}

// A key's transform as given, the rotation normalised; neutral past the
// keys; keys in time order; set, removed one by one and all at once.
TEST_F(Qv7AnimTrackTest, NodeTracksKeepKeyFrames)
{
  SAnimTrack* track = nodeTrack();
  ASSERT_NE(track, nullptr);
  auto* ogre = static_cast<Ogre::NodeAnimationTrack*>(track->GetOgreAnimationTrackPointer());
  EXPECT_EQ(on("QV7AnimTrackCreateKey t 1.0 [1.0 2.0 3.0] [0.0 0.0 0.0 2.0] [nil nil nil]", "t"), "1");
  expectNear(keyOf("0"), {1, 2, 3, 0, 0, 0, 1, 1, 1, 1}, "the key");
  ASSERT_EQ(ogre->getNumKeyFrames(), 1);
  expectNear(flat(ogre->getNodeKeyFrame(0)), {1, 2, 3, 0, 0, 0, 1, 1, 1, 1}, "the renderer's key");
  for (const char* index : {"1", "(-1)"}) {
    SCOPED_TRACE(index);
    expectNear(keyOf(index), kNeutral, "past the keys");
    EXPECT_EQ(word(std::string("QV7AnimTrackGetKeyTime o ") + index, "t"), 0);
  }

  EXPECT_EQ(on("[(QV7AnimTrackCreateKey t 3.0 [0.0 0.0 0.0] [0.0 0.0 0.0 1.0] [1.0 1.0 1.0]) "
               "(QV7AnimTrackCreateKey t 0.5 [0.0 0.0 0.0] [0.0 0.0 0.0 1.0] [1.0 1.0 1.0])]"),
            "[1 1]");
  EXPECT_EQ(on("QV7AnimTrackGetNumKeys t"), "3");
  const float times[] = {0.5f, 1.0f, 3.0f};
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(word("QV7AnimTrackGetKeyTime o " + std::to_string(i), "t"), FTOO(times[i])) << i;
  expectNear(keyOf("1"), {1, 2, 3, 0, 0, 0, 1, 1, 1, 1}, "the first key, now second");

  // [0 1 0 1] is a quarter turn about y once normalised.
  const float h = static_cast<float>(1 / std::sqrt(2.0));
  EXPECT_EQ(on("QV7AnimTrackSetKeyTransform t 2 [4.0 5.0 6.0] [0.0 1.0 0.0 1.0] [2.0 2.0 2.0]"), "1");
  expectNear(keyOf("2"), {4, 5, 6, 0, h, 0, h, 2, 2, 2}, "set");
  std::vector<Flat> before;
  for (unsigned short i = 0; i < ogre->getNumKeyFrames(); i++) before.push_back(flat(ogre->getNodeKeyFrame(i)));
  for (const char* index : {"3", "(-1)"}) {
    EXPECT_EQ(on(std::string("QV7AnimTrackSetKeyTransform t ") + index + " [9.0 9.0 9.0] nil [9.0 9.0 9.0]"), "nil")
        << "a nil rotation tuple";
    EXPECT_EQ(on(std::string("QV7AnimTrackSetKeyTransform t ") + index + " [9.0 9.0 9.0] [1.0 0.0 0.0 0.0] nil"),
              "1");
    EXPECT_EQ(on(std::string("QV7AnimTrackRemoveKey t ") + index), "1");
  }
  for (unsigned short i = 0; i < ogre->getNumKeyFrames(); i++) EXPECT_EQ(flat(ogre->getNodeKeyFrame(i)), before[i]);
  ASSERT_EQ(ogre->getNumKeyFrames(), 3) << "past the keys, nothing changes";

  EXPECT_EQ(on("[(QV7AnimTrackRemoveKey t 0) (QV7AnimTrackGetNumKeys t) (QV7AnimTrackOptimise t)]"), "[1 2 1]");
  EXPECT_EQ(word("QV7AnimTrackGetKeyTime o 0", "t"), FTOO(1.0f));
  EXPECT_EQ(on("[(QV7AnimTrackRemoveAllKeys t) (QV7AnimTrackGetNumKeys t)]"), "[1 0]");
  EXPECT_EQ(ogre->getNumKeyFrames(), 0);
  EXPECT_TRUE(seen().empty());
}

// What scripts leave out: nil components and a nil scale tuple read as
// the neutral values of each part, a rotation of length 0 as the
// identity (the renderer gets no NaN), a NaN time as 0.
TEST_F(Qv7AnimTrackTest, KeyTransformsFillWhatIsLeftOut)
{
  ASSERT_NE(nodeTrack(), nullptr);
  struct Case {
    const char* args;  // translation rotation scale
    Flat want;
  } cases[] = {
      {"[nil 2.0 nil] [0.0 0.0 0.0 0.0] nil", {0, 2, 0, 0, 0, 0, 1, 1, 1, 1}},
      {"[1.0 1.0 1.0] [nil nil nil nil] [nil 3.0 nil]", {1, 1, 1, 0, 0, 0, 1, 1, 3, 1}},
      {"[0.0 0.0 0.0] [0.0 0.0 3.0 nil] [1.0 1.0 1.0]", {0, 0, 0, 0, 0, 0.9486833f, 0.3162278f, 1, 1, 1}},
      {"[0.0 0.0 0.0] [2.0 0.0 0.0 0.0] [0.5 0.5 0.5]", {0, 0, 0, 1, 0, 0, 0, 0.5f, 0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(on(std::string("QV7AnimTrackSetKeyTransform t 0 ") + c.args), "1") << "no key yet";
    EXPECT_EQ(on(std::string("QV7AnimTrackCreateKey t 1.0 ") + c.args), "1");
    expectNear(keyOf("0"), c.want, "created");
    EXPECT_EQ(on("QV7AnimTrackSetKeyTransform t 0 [7.0 7.0 7.0] [0.0 0.0 0.0 1.0] [7.0 7.0 7.0]"), "1");
    EXPECT_EQ(on(std::string("QV7AnimTrackSetKeyTransform t 0 ") + c.args), "1");
    expectNear(keyOf("0"), c.want, "set");
    for (const float x : flat(eval("QV7AnimTrackGetKeyTransform t 0"))) EXPECT_FALSE(std::isnan(x));
    EXPECT_EQ(on("QV7AnimTrackRemoveAllKeys t"), "1");
  }
  EXPECT_EQ(call("QV7AnimTrackCreateKey", {valueOf("t"), FTOO(NAN), NIL, NIL, NIL}), NIL) << "nil tuples";
  ASSERT_EQ(load("var v3 = [1.0 2.0 3.0];; var q4 = [0.0 0.0 0.0 1.0];;", "keyAt"), 0);
  EXPECT_EQ(call("QV7AnimTrackCreateKey", {valueOf("t"), FTOO(NAN), valueOf("v3"), valueOf("q4"), NIL}), ITOO(1));
  EXPECT_EQ(word("QV7AnimTrackGetKeyTime o 0", "t"), 0) << "a NaN time is 0";
  EXPECT_TRUE(seen().empty());
}

// Nil arguments the key natives need give nil and add nothing.
TEST_F(Qv7AnimTrackTest, NilArgumentsGiveNil)
{
  SAnimTrack* track = nodeTrack();
  ASSERT_NE(track, nullptr);
  ASSERT_EQ(on("QV7AnimTrackCreateKey t 1.0 [0.0 0.0 0.0] [0.0 0.0 0.0 1.0] [1.0 1.0 1.0]"), "1");
  const char* const sources[] = {
      "QV7AnimTrackCreateKey nil 2.0 [0.0 0.0 0.0] [0.0 0.0 0.0 1.0] [1.0 1.0 1.0]",
      "QV7AnimTrackCreateKey t nil [0.0 0.0 0.0] [0.0 0.0 0.0 1.0] [1.0 1.0 1.0]",
      "QV7AnimTrackCreateKey t 2.0 nil [0.0 0.0 0.0 1.0] [1.0 1.0 1.0]",
      "QV7AnimTrackCreateKey t 2.0 [0.0 0.0 0.0] nil [1.0 1.0 1.0]",
      "QV7AnimTrackSetKeyTransform t nil [5.0 0.0 0.0] [0.0 0.0 0.0 1.0] [1.0 1.0 1.0]",
      "QV7AnimTrackSetKeyTransform t 0 nil [0.0 0.0 0.0 1.0] [1.0 1.0 1.0]",
      "QV7AnimTrackGetKeyTransform t nil",
      "QV7AnimTrackGetKeyTime t nil",
      "QV7AnimTrackRemoveKey t nil",
      "QV7AnimTrackGetNumKeys nil",
      "QV7AnimTrackOptimise nil",
      "QV7AnimTrackRemoveAllKeys nil",
      "QV7AnimTrackDestroy nil",
  };
  for (const std::string source : sources) {
    SCOPED_TRACE(source);
    EXPECT_EQ(on("[(" + source + ") 5]"), "[nil 5]") << "one result in the first argument's place";
    EXPECT_EQ(track->GetNumKeyFrames(), 1);
    expectNear(keyOf("0"), {0, 0, 0, 0, 0, 0, 1, 1, 1, 1}, "unchanged");
  }
  EXPECT_TRUE(seen().empty());
}

// A skeleton's track counts, times and removes its key frames one by one
// but takes no new key, transform or full clear, and reads neutral.
TEST_F(Qv7AnimTrackTest, SkeletalTracksAreReadAndThinnedOnly)
{
  SAnim* walk = held<SAnim>(valueOf("walk"));
  SAnimTrack* track = walk->GetAnimationTrack(0);
  ASSERT_NE(track, nullptr);
  ASSERT_EQ(track->GetType(), SAnimTrack::SANIMTRACK_NODE);
  bindTrack(track);
  auto* ogre = static_cast<Ogre::NodeAnimationTrack*>(track->GetOgreAnimationTrackPointer());
  const unsigned short count = ogre->getNumKeyFrames();
  ASSERT_GE(count, 2);
  const Flat first = flat(ogre->getNodeKeyFrame(0));
  EXPECT_EQ(on("[(QV7AnimTrackCreateKey t 0.25 [1.0 2.0 3.0] [0.0 0.0 0.0 1.0] [1.0 1.0 1.0]) "
               "(QV7AnimTrackSetKeyTransform t 0 [1.0 2.0 3.0] [0.0 0.0 0.0 1.0] [1.0 1.0 1.0]) "
               "(QV7AnimTrackRemoveAllKeys t) (QV7AnimTrackGetNumKeys t)]"),
            "[1 1 1 " + std::to_string(count) + "]");
  EXPECT_EQ(ogre->getNumKeyFrames(), count);
  EXPECT_EQ(flat(ogre->getNodeKeyFrame(0)), first);
  expectNear(keyOf("0"), kNeutral, "a skeletal key reads neutral");
  EXPECT_EQ(word("QV7AnimTrackGetKeyTime o 1", "t"), QV7args::floatWord(ogre->getKeyFrame(1)->getTime()));
  const float second = ogre->getKeyFrame(1)->getTime();
  EXPECT_EQ(on("[(QV7AnimTrackRemoveKey t 0) (QV7AnimTrackGetNumKeys t)]"), "[1 " + std::to_string(count - 1) + "]");
  EXPECT_EQ(ogre->getKeyFrame(0)->getTime(), second);
  EXPECT_TRUE(seen().empty());
}

// Vertex and pose tracks are counted and optimised, not edited, removed
// or destroyed; they have no node object.
TEST_F(Qv7AnimTrackTest, VertexAndPoseTracksStay)
{
  for (const char* global : {"bend", "pose"}) {
    SCOPED_TRACE(global);
    SAnim* a = held<SAnim>(valueOf(global));
    ASSERT_GE(a->GetNumAnimationsTracks(), 1);
    SAnimTrack* track = a->GetAnimationTrack(0);
    bindTrack(track);
    const uint16_t keys = track->GetNumKeyFrames();
    ASSERT_GE(keys, 1);
    EXPECT_EQ(on("[(QV7AnimTrackGetNumKeys t) (QV7AnimTrackOptimise t)]"), "[" + std::to_string(keys) + " 1]");
    for (const char* source : {"QV7AnimTrackRemoveKey t 0", "QV7AnimTrackRemoveAllKeys t", "QV7AnimTrackDestroy t",
                               "QV7AnimTrackGetKeyTransform t 0", "QV7AnimTrackGetObject t",
                               "QV7AnimTrackCreateKey t 1.0 [0.0 0.0 0.0] [0.0 0.0 0.0 1.0] [1.0 1.0 1.0]",
                               "QV7AnimTrackSetKeyTransform t 0 [0.0 0.0 0.0] [0.0 0.0 0.0 1.0] [1.0 1.0 1.0]"})
      EXPECT_TRUE(gaveNil(source)) << source;
    EXPECT_EQ(a->GetAnimationTrack(0), track);
    EXPECT_EQ(held<SAnimTrack>(valueOf("t")), track) << "its object lives";
    EXPECT_EQ(track->GetNumKeyFrames(), keys);
  }
  EXPECT_TRUE(seen().empty());
}

// The object of the node a track's animation plays; a nil and a
// destroyed track are logged.
TEST_F(Qv7AnimTrackTest, TheTrackObjectIsItsNodes)
{
  ASSERT_NE(nodeTrack(), nullptr);
  EXPECT_EQ(on("(QV7AnimTrackGetObject t) == n"), "1");
  EXPECT_TRUE(seen().empty());
  EXPECT_TRUE(gaveNil("QV7AnimTrackGetObject nil"));
  EXPECT_EQ(seen(), (std::vector<LoggedLine>{{16, "AnimTrack IS NIL \n"}}));
  EXPECT_EQ(on("QV7AnimTrackDestroy t"), "1");
  EXPECT_TRUE(gaveNil("QV7AnimTrackGetObject t"));
  EXPECT_EQ(seen(), (std::vector<LoggedLine>{{16, "AnimTrack IS NULL \n"}}));
}

// A destroyed track leaves its animation and every track native gives nil
// on its object; the others stay.
TEST_F(Qv7AnimTrackTest, DestroyedTracksGiveNil)
{
  EXPECT_FALSE(gaveNil("set t0 = QV7AnimationCreateAnimTrack o n 0"));
  SAnimTrack* kept = nodeTrack();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(on("QV7AnimTrackCreateKey t 1.0 [0.0 0.0 0.0] [0.0 0.0 0.0 1.0] [1.0 1.0 1.0]"), "1");
  EXPECT_EQ(on("QV7AnimTrackDestroy o", "t0"), "1");
  EXPECT_EQ(held(valueOf("t0")), nullptr);
  ASSERT_EQ(anim_->GetNumAnimationsTracks(), 1);
  EXPECT_EQ(anim_->GetAnimationTrack(0), kept);
  EXPECT_EQ(anim_->GetOgreAnimationPointer()->getNumNodeTracks(), 1) << "the renderer track went too";
  EXPECT_EQ(on("(QV7AnimationGetAnimTrack o 0) == t"), "1");
  EXPECT_FALSE(gaveNil("QV7AnimationCreateAnimTrack o n 0")) << "a third track";
  seen();
  ASSERT_EQ(load("fun onDead(t) =\n  [" +
                     [] {
                       std::string list;
                       for (const std::string call : kTrackCalls) list += "(" + call + ") ";
                       return list;
                     }() +
                     "];;",
                 "onDead"),
            0);
  const Qv7Value v = eval("onDead o", "t0");
  ASSERT_TRUE(v.isTuple);
  ASSERT_EQ(v.items.size(), std::size(kTrackCalls));
  for (size_t i = 0; i < std::size(kTrackCalls); i++) EXPECT_TRUE(v[i].nil()) << kTrackCalls[i];
  EXPECT_EQ(seen(), (std::vector<LoggedLine>{{16, "AnimTrack IS NULL \n"}}));
  EXPECT_EQ(kept->GetNumKeyFrames(), 1);
}

// Ending an animation's object, or its node's, ends its tracks' objects
// first; each then gives nil.
TEST_F(Qv7AnimTrackTest, TracksDieWithTheirAnimation)
{
  for (const char* end : {"QV7AnimationDestroy o", "QV7ObjectDestroy n"}) {
    SCOPED_TRACE(end);
    ASSERT_FALSE(gaveNil("set a2 = QV7ObjectCreateNodesAnimation o \"walkabout\" 2.0", "n"));
    EXPECT_FALSE(gaveNil("set t0 = QV7AnimationCreateAnimTrack o n 0", "a2"));
    EXPECT_FALSE(gaveNil("set t1 = QV7AnimationCreateAnimTrack o n 0", "a2"));
    EXPECT_EQ(on("QV7AnimTrackCreateKey o 1.0 [1.0 0.0 0.0] [0.0 0.0 0.0 1.0] [1.0 1.0 1.0]", "t1"), "1");
    const bool node = std::string(end).find("Object") != std::string::npos;
    EXPECT_EQ(on(end, node ? "n" : "a2"), "1");
    for (const char* track : {"t0", "t1"}) {
      EXPECT_EQ(held(valueOf(track)), nullptr) << track;
      EXPECT_TRUE(gaveNil("QV7AnimTrackGetNumKeys o", track));
      EXPECT_TRUE(gaveNil("QV7AnimTrackGetKeyTransform o 0", track));
    }
    EXPECT_EQ(held(valueOf("a2")), nullptr);
  }
  EXPECT_TRUE(seen().empty());
}
