// "QV7Anim.pkg" in process: its 72 rows and its end event, the checks of
// every native's first argument, the refused values, the three flag
// readings, the float words, a new node animation's defaults, the entity
// skeleton natives, the animation list, the end callback and the track
// rows' nil first arguments, through scripts on the engine loaded on Xvfb.
#include <OgreAnimation.h>
#include <OgreAnimationState.h>
#include <OgreBone.h>
#include <OgreEntity.h>
#include <OgreSkeletonInstance.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "plugins/qv7engine/natives/qv7_log_natives.h"
#include "plugins/qv7engine/natives/qv7_object_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_anim_fixture.h"

using namespace QV7;

namespace {

const Qv7ExpectedConstant kConstants[] = {
    {"QV7_IM_LINEAR", 0},         {"QV7_IM_SPLINE", 1},       {"QV7_ANIMBLEND_AVERAGE", 0},
    {"QV7_ANIMBLEND_CUMULATIVE", 1}, {"QV7_SKELETAL_ANIM", 2}, {"QV7_SCENENODE_ANIM", 1},
    {"QV7_VERTEX_ANIM", 3},       {"QV7_POSE_ANIM", 5},       {"QV7_SEQUENCE_ANIM", 6},
    {"QV7_RIM_LINEAR", 0},        {"QV7_RIM_SPHERICAL", 1},   {"QV7_NODE_TRACK", 0},
    {"QV7_VERTEX_TRACK", 1},      {"QV7_NUMERIC_TRACK", 2},   {"QV7_POSE_TRACK", 3},
};

const Qv7ExpectedNative kNatives[] = {
    {"QV7AnimTrackGetObject", "fun [QV7_ANIMTRACK] QV7_OBJECT"},
    {"QV7AnimTrackCreateKey", "fun [QV7_ANIMTRACK F [F F F] [F F F F] [F F F]] I"},
    {"QV7AnimTrackSetKeyTransform", "fun [QV7_ANIMTRACK I [F F F] [F F F F] [F F F]] I"},
    {"QV7AnimTrackGetKeyTransform", "fun [QV7_ANIMTRACK I] [[F F F] [F F F F] [F F F]]"},
    {"QV7AnimTrackGetNumKeys", "fun [QV7_ANIMTRACK] I"},
    {"QV7AnimTrackGetKeyTime", "fun [QV7_ANIMTRACK I] F"},
    {"QV7AnimTrackRemoveKey", "fun [QV7_ANIMTRACK I] I"},
    {"QV7AnimTrackOptimise", "fun [QV7_ANIMTRACK] I"},
    {"QV7AnimTrackRemoveAllKeys", "fun [QV7_ANIMTRACK] I"},
    {"QV7AnimationGetName", "fun [QV7_ANIM] S"},
    {"QV7AnimationSetLenght", "fun [QV7_ANIM F] I"},
    {"QV7AnimationSetLength", "fun [QV7_ANIM F] I"},
    {"QV7AnimationSetTimePosition", "fun [QV7_ANIM F] I"},
    {"QV7AnimationSetWeight", "fun [QV7_ANIM F] I"},
    {"QV7AnimationSetInterpMode", "fun [QV7_ANIM I] I"},
    {"QV7AnimationSetRotInterpMode", "fun [QV7_ANIM I] I"},
    {"QV7AnimationGetInterpMode", "fun [QV7_ANIM] I"},
    {"QV7AnimationGetType", "fun [QV7_ANIM] I"},
    {"QV7AnimTrackDestroy", "fun [QV7_ANIMTRACK] I"},
    {"QV7AnimationGetRotInterpMode", "fun [QV7_ANIM] I"},
    {"QV7AnimationSetEnable", "fun [QV7_ANIM I] I"},
    {"QV7AnimationSetPause", "fun [QV7_ANIM I] I"},
    {"QV7AnimationSetLoop", "fun [QV7_ANIM I] I"},
    {"QV7AnimationOptimise", "fun [QV7_ANIM I] I"},
    {"QV7AnimationGetEnable", "fun [QV7_ANIM] I"},
    {"QV7AnimationGetPause", "fun [QV7_ANIM] I"},
    {"QV7AnimationGetLoop", "fun [QV7_ANIM] I"},
    {"QV7AnimationGetLenght", "fun [QV7_ANIM] F"},
    {"QV7AnimationGetLength", "fun [QV7_ANIM] F"},
    {"QV7AnimationGetTimePosition", "fun [QV7_ANIM] F"},
    {"QV7AnimationGetWeight", "fun [QV7_ANIM] F"},
    {"QV7AnimationHasEnded", "fun [QV7_ANIM] I"},
    {"QV7AnimationNumOfAnimationTrack", "fun [QV7_ANIM] I"},
    {"QV7ObjectSkeletonNumOfAnimations", "fun [QV7_OBJECT] I"},
    {"QV7ObjectGetVertexAnimations", "fun [QV7_OBJECT] [QV7_ANIM r1]"},
    {"QV7ObjectGetAnimations", "fun [QV7_OBJECT] [QV7_ANIM r1]"},
    {"QV7AnimationListAnimTrack", "fun [QV7_ANIM] [QV7_ANIMTRACK r1]"},
    {"QV7ObjectGetDisplaySkeleton", "fun [QV7_OBJECT] I"},
    {"QV7ObjectHasSkeleton", "fun [QV7_OBJECT] I"},
    {"QV7ObjectIsHardwareSkinningEnabled", "fun [QV7_OBJECT] I"},
    {"QV7ObjectSkeletonSetBindPose", "fun [QV7_OBJECT] I"},
    {"QV7ObjectSkeletonSetBlendMode", "fun [QV7_OBJECT I] I"},
    {"QV7ObjectSkeletonGetBlendMode", "fun [QV7_OBJECT] I"},
    {"QV7ObjectSetDisplaySkeleton", "fun [QV7_OBJECT I] QV7_OBJECT"},
    {"QV7AnimationAddTime", "fun [QV7_ANIM F] I"},
    {"QV7AnimationDestroy", "fun [QV7_ANIM] I"},
    {"QV7AnimationGetAnimTrack", "fun [QV7_ANIM I] QV7_ANIMTRACK"},
    {"QV7AnimationSetSpeed", "fun [QV7_ANIM F] I"},
    {"QV7AnimationGetSpeed", "fun [QV7_ANIM] F"},
    {"QV7CbAnimationEnded", "fun [QV7_ANIM fun [QV7_ANIM u0] u1 u0] QV7_ANIM"},
    {"QV7AnimationCreateAnimTrack", "fun [QV7_ANIM QV7_OBJECT I] QV7_ANIMTRACK"},
    {"QV7AnimationSetSkipFrame", "fun [QV7_ANIM I] I"},
    {"QV7AnimationGetSkipFrame", "fun [QV7_ANIM] I"},
    {"QV7AnimTrackCreateSequenceKey", "fun [QV7_ANIMTRACK QV7_ANIM F F F] I"},
    {"QV7AnimTrackGetSequenceKey", "fun [QV7_ANIMTRACK I] [QV7_ANIM F F F F]"},
    {"QV7AnimTrackSetSequenceKey", "fun [QV7_ANIMTRACK I F F F] I"},
    {"QV7AnimTrackMoveSequenceKey", "fun [QV7_ANIMTRACK I I] I"},
};

// The natives on animations with arguments after the first that a live
// animation takes.
struct AnimCall {
  const char* name;
  const char* args;
};
const AnimCall kAnimCalls[] = {
    {"QV7AnimationGetName", ""},           {"QV7AnimationSetLenght", " 4.0"},
    {"QV7AnimationSetLength", " 4.0"},     {"QV7AnimationSetTimePosition", " 1.0"},
    {"QV7AnimationSetWeight", " 0.5"},     {"QV7AnimationSetInterpMode", " 1"},
    {"QV7AnimationSetRotInterpMode", " 1"}, {"QV7AnimationGetInterpMode", ""},
    {"QV7AnimationGetType", ""},           {"QV7AnimationGetRotInterpMode", ""},
    {"QV7AnimationSetEnable", " 1"},       {"QV7AnimationSetPause", " 1"},
    {"QV7AnimationSetLoop", " 1"},         {"QV7AnimationOptimise", " 1"},
    {"QV7AnimationGetEnable", ""},         {"QV7AnimationGetPause", ""},
    {"QV7AnimationGetLoop", ""},           {"QV7AnimationGetLenght", ""},
    {"QV7AnimationGetLength", ""},         {"QV7AnimationGetTimePosition", ""},
    {"QV7AnimationGetWeight", ""},         {"QV7AnimationHasEnded", ""},
    {"QV7AnimationNumOfAnimationTrack", ""}, {"QV7AnimationAddTime", " 0.5"},
    {"QV7AnimationSetSpeed", " 2.0"},      {"QV7AnimationGetSpeed", ""},
    {"QV7AnimationSetSkipFrame", " 1"},    {"QV7AnimationGetSkipFrame", ""},
    {"QV7AnimationDestroy", ""},
};

// The natives on an entity's skeleton and a node's animations.
const AnimCall kSkeletonCalls[] = {
    {"QV7ObjectHasSkeleton", ""},
    {"QV7ObjectSetDisplaySkeleton", " 1"},
    {"QV7ObjectGetDisplaySkeleton", ""},
    {"QV7ObjectIsHardwareSkinningEnabled", ""},
    {"QV7ObjectSkeletonSetBindPose", ""},
    {"QV7ObjectSkeletonGetBlendMode", ""},
    {"QV7ObjectSkeletonSetBlendMode", " 1"},
    {"QV7ObjectSkeletonNumOfAnimations", ""},
    {"QV7ObjectGetAnimations", ""},
    {"QV7ObjectGetVertexAnimations", ""},
};

std::string callOf(const AnimCall& c, const std::string& first) { return std::string(c.name) + " " + first + c.args; }

// What the natives can change of an animation, read from the engine.
struct AnimState {
  float length, time, initialWeight, weight, speed;
  bool initialLoop, loop, enable, paused, skip;
  bool operator==(const AnimState&) const = default;
};
AnimState stateOf(const SAnim* a)
{
  return {a->GetLength(), a->GetTimePosition(), a->GetInitialWeight(), a->GetWeight(), a->GetSpeed(),
          a->GetInitialLoop(), a->GetLoop(), a->GetEnable(), a->GetPaused(), a->SkipFrame()};
}

}  // namespace

TEST_F(Qv7AnimNativesTest, ThePackageHasItsRowsAndItsEndEvent)
{
  static_assert(std::size(kConstants) == 15 && std::size(kNatives) == 57 && 15 + 57 == QV7_ANIM_ROWS);
  qv7ExpectPackageRows(pluginRecord().rows, kConstants, kNatives);
  const auto& packages = os2dRecord().packages;
  EXPECT_NE(std::find_if(packages.begin(), packages.end(),
                         [](const PackageCall& p) { return p.name == "QV7Anim.pkg" && p.count == 72 && p.rc == 0; }),
            packages.end());
  // A number of its own, bound to the hook once.
  const std::vector<EventBinding>& b = os2dRecord().bindings;
  const int event = QV7animPkg.ANIMATION_END_EVENT;
  EXPECT_GE(event, 0);
  EXPECT_EQ(std::count_if(b.begin(), b.end(), [&](const EventBinding& e) { return e.number == event; }), 1);
  const auto bound = std::find_if(b.begin(), b.end(), [&](const EventBinding& e) { return e.number == event; });
  ASSERT_NE(bound, b.end());
  EXPECT_EQ(bound->hook, getAnimationCallbackEndEvent);
  for (int other : {QV7objectPkg.characterEvent, QV7logPkg.event}) EXPECT_NE(event, other);
}

// A nil first argument and a destroyed animation give nil, silently; a
// live animation answers every native.
TEST_F(Qv7AnimNativesTest, NilAndDestroyedAnimationsGiveNil)
{
  EXPECT_EQ(s_->GetNode("n")->GetAnimation("gone"), nullptr) << "the destroy took the engine animation";
  for (const AnimCall& c : kAnimCalls) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(gaveNil(callOf(c, "nil")));
    EXPECT_TRUE(gaveNil(callOf(c, "o"), "gone"));
    EXPECT_TRUE(seen().empty());
    if (std::string(c.name) != "QV7AnimationDestroy") {
      EXPECT_FALSE(gaveNil(callOf(c, "o")));
    }
  }
  EXPECT_EQ(on("QV7AnimationDestroy o"), "1");
  EXPECT_EQ(held(valueOf("o")), nullptr);
  EXPECT_EQ(s_->GetNode("n")->GetAnimation("spin"), nullptr);
  EXPECT_TRUE(gaveNil("QV7AnimationGetName o"));
  EXPECT_TRUE(seen().empty());
}

// A refused value gives nil, silently, and changes nothing.
TEST_F(Qv7AnimNativesTest, RefusedValuesChangeNothing)
{
  anim_->SetLength(8);
  anim_->SetTimePosition(2);
  anim_->SetInitialWeight(0.5f);
  anim_->SetSpeed(1.5f);
  anim_->SetInitialLoop(false);
  const AnimState before = stateOf(anim_);
  for (const char* source : {"QV7AnimationSetLength o nil", "QV7AnimationSetLenght o nil",
                             "QV7AnimationSetTimePosition o nil", "QV7AnimationSetWeight o nil",
                             "QV7AnimationSetSpeed o nil", "QV7AnimationAddTime o nil", "QV7AnimationSetLoop o nil"}) {
    SCOPED_TRACE(source);
    EXPECT_TRUE(gaveNil(source));
    EXPECT_EQ(stateOf(anim_), before);
    EXPECT_TRUE(seen().empty());
  }
  skeleton_->SetBlendMode(SSkeleton::QV7_ANIMBLEND_CUMULATIVE);
  EXPECT_TRUE(gaveNil("QV7ObjectSkeletonSetBlendMode o nil", "robot"));
  EXPECT_EQ(skeleton_->GetOgreSkeletonPointer()->getBlendMode(), Ogre::ANIMBLEND_CUMULATIVE);
  EXPECT_TRUE(seen().empty());
}

// Enable, pause and optimise read any non-zero integer and nil as true;
// the loop reads non-zero and refuses nil; skip frame is on for 1 alone
// and answers 0.
TEST_F(Qv7AnimNativesTest, FlagsFollowTheirReadings)
{
  struct Case {
    const char* source;
    const char* result;
    const char* flags;  // [enable pause loop skip]
  } cases[] = {
      {"QV7AnimationSetEnable o nil", "1", "[1 0 1 1]"},  {"QV7AnimationSetEnable o 0", "1", "[0 1 1 1]"},
      {"QV7AnimationSetEnable o (-1)", "1", "[1 0 1 1]"}, {"QV7AnimationSetPause o nil", "1", "[1 1 1 1]"},
      {"QV7AnimationSetPause o 0", "1", "[1 0 1 1]"},     {"QV7AnimationSetPause o 3", "1", "[1 1 1 1]"},
      {"QV7AnimationSetLoop o 0", "1", "[1 1 0 1]"},      {"QV7AnimationSetLoop o nil", "nil", "[1 1 0 1]"},
      {"QV7AnimationSetLoop o 2", "1", "[1 1 1 1]"},      {"QV7AnimationSetSkipFrame o 2", "0", "[1 1 1 0]"},
      {"QV7AnimationSetSkipFrame o 1", "0", "[1 1 1 1]"}, {"QV7AnimationSetSkipFrame o nil", "0", "[1 1 1 0]"},
      {"QV7AnimationSetSkipFrame o 1", "0", "[1 1 1 1]"}, {"QV7AnimationSetSkipFrame o 0", "0", "[1 1 1 0]"},
      {"QV7AnimationOptimise o nil", "1", "[1 1 1 0]"},   {"QV7AnimationSetEnable o 0", "1", "[0 1 1 0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(on(c.source), c.result);
    EXPECT_EQ(on("[(QV7AnimationGetEnable o) (QV7AnimationGetPause o) (QV7AnimationGetLoop o) "
                 "(QV7AnimationGetSkipFrame o)]"),
              c.flags);
    const std::string engine = std::string("[") + (anim_->GetEnable() ? "1" : "0") + " " +
                               (anim_->GetPaused() ? "1" : "0") + " " + (anim_->GetInitialLoop() ? "1" : "0") + " " +
                               (anim_->SkipFrame() ? "1" : "0") + "]";
    EXPECT_EQ(engine, c.flags);
    EXPECT_EQ(anim_->GetLoop(), anim_->GetInitialLoop()) << "the playback state follows the loop flag";
  }
  EXPECT_TRUE(seen().empty());
}

// A new node animation: paused, skip frame on, speed 1, weight 0, looping
// as a new renderer state does, disabled, at time 0 of its length, linear;
// enabling unpauses it.
TEST_F(Qv7AnimNativesTest, ANewNodeAnimationHasItsDefaults)
{
  EXPECT_EQ(on("[(QV7AnimationGetPause o) (QV7AnimationGetSkipFrame o) (QV7AnimationGetLoop o) "
               "(QV7AnimationGetEnable o) (QV7AnimationGetType o) (QV7AnimationHasEnded o) "
               "(QV7AnimationNumOfAnimationTrack o) (QV7AnimationGetInterpMode o) (QV7AnimationGetRotInterpMode o)]"),
            "[1 1 1 0 1 0 0 0 0]");
  EXPECT_EQ(word("QV7AnimationGetSpeed o"), FTOO(1.0f));
  EXPECT_EQ(word("QV7AnimationGetWeight o"), 0);
  EXPECT_EQ(word("QV7AnimationGetTimePosition o"), 0);
  EXPECT_EQ(word("QV7AnimationGetLength o"), FTOO(10.0f));
  EXPECT_EQ(on("QV7AnimationGetName o"), "\"spin\"");
  EXPECT_EQ(on("[(QV7AnimationSetEnable o 1) (QV7AnimationGetEnable o) (QV7AnimationGetPause o)]"), "[1 1 0]");
  EXPECT_TRUE(anim_->GetEnable());
  EXPECT_FALSE(anim_->GetPaused());
}

// The kinds and names of a skeleton's and a mesh pose's animations, and
// the track count of the renderer's skeletal animation.
TEST_F(Qv7AnimNativesTest, KindsAndNamesOfOtherAnimations)
{
  EXPECT_EQ(on("[(QV7AnimationGetType o) (QV7AnimationGetName o)]", "walk"), "[2 \"walk\"]");
  EXPECT_EQ(on("[(QV7AnimationGetType o) (QV7AnimationGetName o)]", "pose"), "[5 \"P\"]");
  const Ogre::Animation* walk = robot_->getOgreEntityPointer()->getSkeleton()->getAnimation("walk");
  EXPECT_EQ(on("QV7AnimationNumOfAnimationTrack o", "walk"), std::to_string(walk->getNumNodeTracks()));
}

// The modes are the renderer animation's, each way; nil reads as 0.
TEST_F(Qv7AnimNativesTest, InterpolationModesAreTheRenderersOwn)
{
  const Ogre::Animation* ogre = anim_->GetOgreAnimationPointer();
  ASSERT_NE(ogre, nullptr);
  struct Case {
    const char* source;
    Ogre::Animation::InterpolationMode mode;
    Ogre::Animation::RotationInterpolationMode rotation;
  } cases[] = {
      {"QV7AnimationSetInterpMode o QV7_IM_SPLINE", Ogre::Animation::IM_SPLINE, Ogre::Animation::RIM_LINEAR},
      {"QV7AnimationSetRotInterpMode o QV7_RIM_SPHERICAL", Ogre::Animation::IM_SPLINE, Ogre::Animation::RIM_SPHERICAL},
      {"QV7AnimationSetInterpMode o nil", Ogre::Animation::IM_LINEAR, Ogre::Animation::RIM_SPHERICAL},
      {"QV7AnimationSetRotInterpMode o 0", Ogre::Animation::IM_LINEAR, Ogre::Animation::RIM_LINEAR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(on(c.source), "1");
    EXPECT_EQ(ogre->getInterpolationMode(), c.mode);
    EXPECT_EQ(ogre->getRotationInterpolationMode(), c.rotation);
    EXPECT_EQ(on("[(QV7AnimationGetInterpMode o) (QV7AnimationGetRotInterpMode o)]"),
              "[" + std::to_string(c.mode) + " " + std::to_string(c.rotation) + "]");
  }
}

// The weight read back is the initial one, not the playback state's; the
// time added ignores the speed; the two spellings of the length natives
// are one pair; lengths and times reach the playback state.
TEST_F(Qv7AnimNativesTest, TimesWeightsAndLengths)
{
  EXPECT_EQ(on("QV7AnimationSetWeight o 0.5"), "1");
  EXPECT_FLOAT_EQ(anim_->GetWeight(), 0.5f);
  anim_->SetWeight(0.25f);
  EXPECT_EQ(word("QV7AnimationGetWeight o"), FTOO(0.5f));

  EXPECT_EQ(on("[(QV7AnimationSetSpeed o 4.0) (QV7AnimationSetTimePosition o 1.0) (QV7AnimationAddTime o 0.5)]"),
            "[1 1 1]");
  EXPECT_FLOAT_EQ(anim_->GetTimePosition(), 1.5f) << "paused, and without the speed";
  EXPECT_EQ(word("QV7AnimationGetTimePosition o"), FTOO(1.5f));
  EXPECT_EQ(word("QV7AnimationGetSpeed o"), FTOO(4.0f));

  struct Case {
    const char* set;
    float length;
  } cases[] = {
      {"QV7AnimationSetLength o 4.0", 4}, {"QV7AnimationSetLenght o 7.0", 7}, {"QV7AnimationSetLength o 3.0", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(on(c.set), "1");
    EXPECT_FLOAT_EQ(anim_->GetLength(), c.length);
    EXPECT_EQ(anim_->_GetOgreAnimationState()->getLength(), c.length);
    EXPECT_EQ(word("QV7AnimationGetLength o"), FTOO(c.length));
    EXPECT_EQ(word("QV7AnimationGetLenght o"), FTOO(c.length));
  }

  // Not looping, the state ends at its length.
  EXPECT_EQ(on("[(QV7AnimationSetLoop o 0) (QV7AnimationSetTimePosition o 3.0) (QV7AnimationHasEnded o)]"),
            "[1 1 1]");
  EXPECT_EQ(on("[(QV7AnimationSetTimePosition o 1.0) (QV7AnimationHasEnded o)]"), "[1 0]");
  EXPECT_TRUE(seen().empty());
}

// Float results follow the value word: either zero is 0, a NaN is nil; a
// NaN argument reads 0.0.
TEST_F(Qv7AnimNativesTest, FloatsFollowTheValueWord)
{
  anim_->SetSpeed(-0.0f);
  EXPECT_EQ(word("QV7AnimationGetSpeed o"), 0);
  anim_->SetSpeed(NAN);
  EXPECT_EQ(word("QV7AnimationGetSpeed o"), NIL);
  EXPECT_EQ(call("QV7AnimationSetSpeed", {valueOf("o"), FTOO(NAN)}), ITOO(1));
  EXPECT_EQ(anim_->GetSpeed(), 0.0f);
  EXPECT_FALSE(std::signbit(anim_->GetSpeed()));
  EXPECT_EQ(call("QV7AnimationSetTimePosition", {valueOf("o"), FTOO(NAN)}), ITOO(1));
  EXPECT_EQ(anim_->GetTimePosition(), 0.0f);
  EXPECT_EQ(word("QV7AnimationGetTimePosition o"), 0);
}

// Every skeleton native wants an entity with a skeleton (whether it has
// one, any entity; the list, any node): other nodes, a destroyed node and
// nil give nil, silently.
TEST_F(Qv7AnimNativesTest, SkeletonNativesCheckTheirNode)
{
  ASSERT_EQ(load("typeof dead = QV7_OBJECT;;", "dead"), 0);
  ASSERT_FALSE(gaveNil("set dead = QV7SceneNodeCreate o \"dead\"; QV7ObjectDestroy dead", "s"));
  EXPECT_EQ(held(valueOf("dead")), nullptr);
  for (const AnimCall& c : kSkeletonCalls) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    const bool list = name == "QV7ObjectGetAnimations" || name == "QV7ObjectGetVertexAnimations";
    EXPECT_TRUE(gaveNil(callOf(c, "nil")));
    EXPECT_TRUE(gaveNil(callOf(c, "o"), "dead")) << "destroyed";
    EXPECT_TRUE(gaveNil(callOf(c, "o"), "cam")) << "camera";
    if (name == "QV7ObjectHasSkeleton")
      EXPECT_EQ(on(callOf(c, "o"), "ball"), "0");
    else
      EXPECT_TRUE(gaveNil(callOf(c, "o"), "ball")) << (list ? "no animations" : "no skeleton");
    EXPECT_TRUE(seen().empty());
    EXPECT_FALSE(gaveNil(callOf(c, "o"), "robot"));
  }
  EXPECT_EQ(on("QV7ObjectHasSkeleton o", "robot"), "1");
  EXPECT_EQ(on("QV7ObjectHasSkeleton o", "posed"), "0");
  EXPECT_TRUE(gaveNil("QV7ObjectGetDisplaySkeleton o", "posed"));
  EXPECT_EQ(on("QV7ObjectSkeletonNumOfAnimations o", "robot"), "2");
}

// The skeleton's blend mode and bones are the renderer's; the entity's
// flags are the renderer entity's, and setting the display flag leaves it.
TEST_F(Qv7AnimNativesTest, SkeletonNativesReachTheRendererSkeleton)
{
  Ogre::SkeletonInstance* ogre = skeleton_->GetOgreSkeletonPointer();
  ASSERT_NE(ogre, nullptr);
  for (const int mode : {1, 0, 1}) {
    EXPECT_EQ(on("QV7ObjectSkeletonSetBlendMode o " + std::to_string(mode), "robot"), "1");
    EXPECT_EQ(ogre->getBlendMode(), static_cast<Ogre::SkeletonAnimationBlendMode>(mode));
    EXPECT_EQ(on("QV7ObjectSkeletonGetBlendMode o", "robot"), std::to_string(mode));
  }
  ogre->setBlendMode(Ogre::ANIMBLEND_AVERAGE);
  EXPECT_EQ(on("QV7ObjectSkeletonGetBlendMode o", "robot"), "0");

  // Every bone back where it was bound, moved or not; the binding stays.
  std::vector<Ogre::Vector3> bound;
  for (unsigned short i = 0; i < ogre->getNumBones(); i++) {
    Ogre::Bone* bone = ogre->getBone(i);
    bound.push_back(bone->getInitialPosition());
    bone->setPosition(bone->getInitialPosition() + Ogre::Vector3(1, 2, 3));
    bone->roll(Ogre::Radian(0.5f));
  }
  ASSERT_FALSE(bound.empty());
  EXPECT_EQ(on("QV7ObjectSkeletonSetBindPose o", "robot"), "1");
  for (unsigned short i = 0; i < ogre->getNumBones(); i++) {
    const Ogre::Bone* bone = ogre->getBone(i);
    EXPECT_TRUE(bone->getPosition().positionEquals(bound[i], 1e-5f)) << bone->getName();
    EXPECT_TRUE(bone->getInitialPosition().positionEquals(bound[i], 1e-5f)) << bone->getName();
    EXPECT_TRUE(bone->getOrientation().equals(bone->getInitialOrientation(), Ogre::Radian(1e-4f))) << bone->getName();
  }

  Ogre::Entity* entity = robot_->getOgreEntityPointer();
  for (const bool shown : {true, false}) {
    entity->setDisplaySkeleton(shown);
    EXPECT_EQ(on("QV7ObjectGetDisplaySkeleton o", "robot"), shown ? "1" : "0");
    EXPECT_EQ(on("(QV7ObjectSetDisplaySkeleton o " + std::string(shown ? "0" : "1") + ") == o", "robot"), "1");
    EXPECT_EQ(entity->getDisplaySkeleton(), shown) << "the flag is not applied";
  }
  EXPECT_EQ(on("QV7ObjectIsHardwareSkinningEnabled o", "robot"), entity->isHardwareAnimationEnabled() ? "1" : "0");
  EXPECT_TRUE(seen().empty());
}

// A node's animations, then its skeleton's, each as its object (nil for
// one without); both list natives give the same list; none is nil.
TEST_F(Qv7AnimNativesTest, TheAnimationListHoldsTheNodesThenItsSkeletons)
{
  ASSERT_EQ(load("fun nm(a) = if a == nil then \"nil\" else QV7AnimationGetName a;;\n"
                 "fun names(l) = if l == nil then \"\" else let l -> [h r] in strcat strcat nm h \" \" names r;;",
                 "names"),
            0);
  EXPECT_FALSE(gaveNil("QV7ObjectCreateNodesAnimation o \"turn\" 2.0", "robot"));
  robot_->CreateNodeAnimation("bare", 1.0f);  // no object
  struct Case {
    const char* global;
    const char* names;  // nullptr: the list is nil
  } cases[] = {
      {"robot", "nil turn walk wave "}, {"posed", "P "}, {"ball", nullptr}, {"n", "spin "},
  };
  for (const char* native : {"QV7ObjectGetAnimations", "QV7ObjectGetVertexAnimations"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(native) + " " + c.global);
      const std::string call = std::string(native) + " o";
      if (!c.names) {
        EXPECT_TRUE(gaveNil(call, c.global));
        continue;
      }
      EXPECT_EQ(on("names " + call, c.global), std::string("\"") + c.names + "\"");
    }
    EXPECT_EQ(on("let " + std::string(native) + " o -> [a [b [c r]]] in [(a == nil) (c == walk) (r != nil)]", "robot"),
              "[1 1 1]");
  }
  EXPECT_TRUE(seen().empty());
}

// The callback and its user value go to reflex 0 of a live animation's
// object; the animation is the result, nil for nil. Nothing posts the end
// event, so an ended animation calls nothing; a posted one would.
TEST_F(Qv7AnimNativesTest, TheEndCallbackIsKeptAndNotCalled)
{
  ASSERT_EQ(load("var called = 0;; var got = 0;;\n"
                 "fun ended(a, u) = set called = called + 1; set got = u; 0;;",
                 "ended"),
            0);
  EXPECT_EQ(on("(QV7CbAnimationEnded o @ended 7) == o"), "1");
  const int type = QV7plugin.types[QV7T_ANIM];
  const int32_t record = OBJfindTH(&m, type, handle(anim_));
  ASSERT_GE(record, 0);
  EXPECT_EQ(MMfetch(&m, record, OBJ_REFLEXES), valueOf("ended"));
  EXPECT_EQ(MMfetch(&m, record, OBJ_REFLEXES + 1), ITOO(7));
  EXPECT_TRUE(gaveNil("QV7CbAnimationEnded nil @ended 8"));
  EXPECT_EQ(on("(QV7CbAnimationEnded o @ended 9) == o", "gone"), "1");
  SAnim* walk = held<SAnim>(valueOf("walk"));
  const int32_t walkRecord = OBJfindTH(&m, type, handle(walk));
  ASSERT_GE(walkRecord, 0);
  EXPECT_EQ(MMfetch(&m, walkRecord, OBJ_REFLEXES), NIL) << "nothing stored elsewhere";

  // Played to its end: nothing is called.
  EXPECT_EQ(on("[(QV7AnimationSetLoop o 0) (QV7AnimationSetEnable o 1) (QV7AnimationAddTime o 20.0) "
               "(QV7AnimationHasEnded o)]"),
            "[1 1 1 1]");
  for (int i = 0; i < 3; i++) frame();
  pump();
  EXPECT_EQ(valueOf("called"), ITOO(0));

  // The hook: nothing for an animation without callback or without
  // object; the stored callback, with the object and its user value, for
  // a posted event.
  EXPECT_EQ(getAnimationCallbackEndEvent(&m, handle(walk), 0), 0);
  EXPECT_EQ(getAnimationCallbackEndEvent(&m, handle(walk) + 8, 0), 0);
  EXPECT_EQ(valueOf("called"), ITOO(0));
  ASSERT_EQ(OBJpostEvent(QV7animPkg.ANIMATION_END_EVENT, handle(anim_), 0), 0);
  EXPECT_TRUE(pumpUntil([&] { return valueOf("called") == ITOO(1); })) << "the posted event's callback";
  EXPECT_EQ(valueOf("got"), ITOO(7));
  // The collector may have moved the object's record: look it up again.
  const int32_t after = OBJfindTH(&m, type, handle(anim_));
  ASSERT_GE(after, 0) << "the object outlives its callback";
  EXPECT_EQ(MMfetch(&m, after, OBJ_REFLEXES), valueOf("ended")) << "the callback stays";
}

// The track and sequence-key rows leave one result in place of their
// arguments: nil for a nil first argument, and for an animation without
// tracks; only the track's object logs the nil.
TEST_F(Qv7AnimNativesTest, TrackRowsGiveNilForNil)
{
  const char* const sources[] = {
      "QV7AnimTrackGetObject nil",
      "QV7AnimTrackCreateKey nil 1.0 [1.0 2.0 3.0] [0.0 0.0 0.0 1.0] [1.0 1.0 1.0]",
      "QV7AnimTrackSetKeyTransform nil 0 [1.0 2.0 3.0] [0.0 0.0 0.0 1.0] [1.0 1.0 1.0]",
      "QV7AnimTrackGetKeyTransform nil 0",
      "QV7AnimTrackGetNumKeys nil",
      "QV7AnimTrackGetKeyTime nil 0",
      "QV7AnimTrackRemoveKey nil 0",
      "QV7AnimTrackOptimise nil",
      "QV7AnimTrackRemoveAllKeys nil",
      "QV7AnimTrackDestroy nil",
      "QV7AnimationListAnimTrack o",
      "QV7AnimationGetAnimTrack o 0",
      "QV7AnimationCreateAnimTrack nil n 0",
      "QV7AnimTrackCreateSequenceKey nil o 1.0 0.0 0.0",
      "QV7AnimTrackGetSequenceKey nil 0",
      "QV7AnimTrackSetSequenceKey nil 0 1.0 0.0 0.0",
      "QV7AnimTrackMoveSequenceKey nil 0 1",
  };
  for (const std::string source : sources) {
    SCOPED_TRACE(source);
    EXPECT_EQ(on("[(" + source + ") 5]"), "[nil 5]") << "one result in the first argument's place";
    const std::vector<LoggedLine> logged = seen();
    if (source == "QV7AnimTrackGetObject nil")
      EXPECT_EQ(logged, (std::vector<LoggedLine>{{16, "AnimTrack IS NIL \n"}}));
    else
      EXPECT_TRUE(logged.empty());
  }
  EXPECT_EQ(anim_->GetNumAnimationsTracks(), 0);
}
