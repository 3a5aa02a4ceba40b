// The life cycle every animation kind shares, the frame step, playback
// without a state, node animations with their tracks and keys, track
// copies and teardown.
#include <OgreSceneManager.h>

#include <cmath>

#include "plugins/qv7engine/animation/tests/qv7_anim_fixture.h"

using namespace QV7;

namespace {

// Each test builds an animation, drives it and compares the wrapper's answers with the Ogre
// objects behind it. keyedAnimation gives a node animation whose expected position follows from
// linear interpolation, and fileEntity and robot bring in animations that meshes and skeletons
// already carry. Time moves through frame(), which advances the fixture's clock and runs the
// scene's pre-update; that steps the animations which are listed, enabled, not paused and not
// driven by a sequence. An animation has to be enabled before frame() can move it, and each test
// starts with a fresh scene and clock.
Ogre::SceneManager* managerOf(SScene* s) { return s->GetOgreScenePointer(); }

}  // namespace

using Qv7AnimTest = Qv7AnimFixture;

// Enabling does three things: it sets the Ogre state's flag, clears the pause and lists the
// animation in the scene. Pausing afterwards undoes none of the other two, while disabling undoes
// all three.
TEST_F(Qv7AnimTest, ANewAnimationWaitsAndEnablingListsAndUnpausesIt)
{
  SNodeAnimation* a = keyedAnimation("n", 2, {2, 0, 0}, 1);
  Ogre::AnimationState* state = a->_GetOgreAnimationState();
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(a->GetPaused());
  EXPECT_FALSE(a->GetEnable());
  EXPECT_EQ(a->GetSpeed(), 1.0f);
  EXPECT_EQ(a->GetInitialWeight(), 0.0f);
  EXPECT_TRUE(a->SkipFrame());
  EXPECT_TRUE(a->GetInitialLoop());
  EXPECT_EQ(a->GetKivoIndex(), -1);
  EXPECT_FALSE(a->IsSequenceUpdated());
  EXPECT_EQ(a->GetLength(), 2.0f);
  EXPECT_NE(a->GetFrameListener(), nullptr);
  EXPECT_EQ(a->GetFrameListener()->GetAnimation(), a);

  // The scene's list is looked up by this key, so the same key serves for every stage below.
  const std::string key = SScene::AnimationKey(a);
  // The weight is set on the Ogre state directly, while the initial weight is still 0. If enabling
  // applied the initial weight, the check below would read 0 instead of 0.25.
  state->setWeight(0.25f);
  a->SetEnable(true);
  EXPECT_TRUE(state->getEnabled());
  EXPECT_FALSE(a->GetPaused());
  EXPECT_EQ(scene()->GetEnabledAnimations().count(key), 1u);
  EXPECT_EQ(state->getWeight(), 0.25f) << "the weight read first is written back";

  // Paused, the pose stays and the time stands.
  frame(0.02);
  const float time = a->GetTimePosition();
  EXPECT_NEAR(time, 0.02f, 1e-6f);
  a->SetPaused(true);
  frame(0.02);
  // An exact comparison is right here: a paused animation has nothing added to its time, so no
  // rounding can creep in.
  EXPECT_EQ(a->GetTimePosition(), time);
  EXPECT_TRUE(a->GetEnable());
  EXPECT_EQ(scene()->GetEnabledAnimations().count(key), 1u);

  a->SetEnable(false);
  EXPECT_FALSE(state->getEnabled());
  EXPECT_TRUE(a->GetPaused());
  EXPECT_EQ(scene()->GetEnabledAnimations().count(key), 0u);
}

// Each kind starts the same way and enables through its own state (a
// sequence through its own flag); one without tracks has a clock of
// length 0.
TEST_F(Qv7AnimTest, EveryKindStartsWaitingAndEnablesThroughItsState)
{
  SSkeleton* k = robot();
  SEntity* m = fileEntity("m", "morph.mesh");
  SEntity* p = fileEntity("p", "posed.mesh");
  // The sequence gets no tracks, so its length is 0 and it shares the zero-length case below with
  // the pose animation.
  SSequenceAnimation* sequence = scene()->CreateAnimationSequence("seq");
  struct Kind {
    SAnim* animation;
    SAnim::AnimType type;
  };
  // Each row pairs an animation with the type it must report. The node animation is made here, the
  // next three come with their meshes, and the sequence belongs to the scene.
  const Kind kinds[] = {{keyedAnimation("n", 2, {2, 0, 0}, 1), SAnim::SANIM_NODE},
                        {k->GetAnimation("walk"), SAnim::SANIM_SKELETAL},
                        {m->GetAnimation("bend"), SAnim::SANIM_VERTEX},
                        {p->GetAnimation("P"), SAnim::SANIM_POSE},
                        {sequence, SAnim::SANIM_SEQUENCE}};
  for (const Kind& kind : kinds) {
    SAnim* a = kind.animation;
    SCOPED_TRACE(a->GetName());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetType(), kind.type);
    Ogre::AnimationState* state = a->_GetOgreAnimationState();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(a->GetPaused());
    EXPECT_FALSE(a->GetEnable());
    EXPECT_EQ(a->GetSpeed(), 1.0f);
    EXPECT_EQ(a->GetInitialWeight(), 0.0f);
    EXPECT_TRUE(a->SkipFrame());
    // The loop flag is compared with the state's own value rather than with true, so the row holds
    // whatever the state was created with.
    EXPECT_EQ(a->GetInitialLoop(), state->getLoop());
    EXPECT_EQ(a->GetKivoIndex(), -1);
    a->SetEnable(true);
    EXPECT_TRUE(a->GetEnable());
    // A sequence keeps its own flag; its clock's is not used.
    EXPECT_EQ(state->getEnabled(), kind.type != SAnim::SANIM_SEQUENCE);
    EXPECT_FALSE(a->GetPaused());
    EXPECT_EQ(scene()->GetEnabledAnimations().count(SScene::AnimationKey(a)), 1u);
  }
  EXPECT_EQ(sequence->GetLength(), 0.0f);
  // One frame steps all five at once. At speed 1, 0.02 s is below the step bound, so those with a
  // length arrive at 0.02.
  frame(0.02);
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.animation->GetName());
    if (kind.type == SAnim::SANIM_SEQUENCE || kind.type == SAnim::SANIM_POSE) {
      // Of length 0 and looping: the time stays 0, where wrapping it would
      // give NaN.
      kind.animation->AddTime(1);
      EXPECT_EQ(kind.animation->GetTimePosition(), 0.0f);
    } else
      EXPECT_NEAR(kind.animation->GetTimePosition(), 0.02f, 1e-6f);
    // Each animation is disabled in turn, and the scene's list has to be empty after the last; an
    // entry left behind by any kind would show there.
    kind.animation->SetEnable(false);
    EXPECT_TRUE(kind.animation->GetPaused());
    EXPECT_FALSE(kind.animation->GetEnable());
  }
  EXPECT_TRUE(scene()->GetEnabledAnimations().empty());
}

// One frame advances by the frame time times the speed, at most 0.05 s.
TEST_F(Qv7AnimTest, AFrameStepsAtMostAFiftiethOfASecond)
{
  // advance is the expected change of the time position, not the position itself.
  struct Case {
    double frame;
    float speed, advance;
  };
  // The bound applies to the product, not to the frame time: 0.02 s at speed 10 gives 0.2, which
  // is cut to 0.05. It works upwards only: at speed -10 the same frame goes back the full 0.2 s,
  // from 0.5 to 0.3.
  const Case cases[] = {{0.02, 1, 0.02f},  {0.2, 1, 0.05f},  {1, 1, 0.05f},      {0.02, 10, 0.05f},
                        {0.2, 10, 0.05f}, {1, 10, 0.05f}, {0.02, -10, -0.2f}};
  SNodeAnimation* a = keyedAnimation("n", 2, {2, 0, 0}, 1);
  a->SetEnable(true);
  for (const Case& c : cases) {
    a->SetSpeed(c.speed);
    // Starting each row from 0.5 keeps the rows independent and away from both ends of the 2 s
    // animation; the results lie between 0.3 and 0.55, so no wrapping mixes in.
    a->SetTimePosition(0.5f);
    frame(c.frame);
    EXPECT_NEAR(a->GetTimePosition(), 0.5f + c.advance, 1e-5f) << c.frame << " s at speed " << c.speed;
  }

  // Driven by a sequence, the scene leaves it alone.
  a->SetSpeed(1);
  a->SetTimePosition(0.5f);
  // The mark is a count, not a flag, since several keys may drive one animation. Two calls with
  // true and one with false leave 1, so the animation still belongs to a sequence and the frame
  // below leaves it at 0.5.
  a->SetSequenceUpdated(true);
  a->SetSequenceUpdated(true);
  a->SetSequenceUpdated(false);
  EXPECT_TRUE(a->IsSequenceUpdated());
  frame(0.02);
  EXPECT_EQ(a->GetTimePosition(), 0.5f);
  a->SetSequenceUpdated(false);
  a->SetSequenceUpdated(false);  // never below 0
  EXPECT_FALSE(a->IsSequenceUpdated());
  // With the count back at 0 the scene steps the animation again, from 0.5 to 0.52. A count that
  // had gone below 0 with the extra call could not be told apart from a driven one by a plain test
  // for zero.
  frame(0.02);
  EXPECT_NEAR(a->GetTimePosition(), 0.52f, 1e-5f);

  // Looping wraps; not looping stops at the end.
  a->SetTimePosition(1.98f);
  frame(0.05);
  EXPECT_NEAR(a->GetTimePosition(), 0.03f, 1e-5f);
  EXPECT_FALSE(a->HasEnded());
  // Changing the initial loop flag also changes the current one at once, as the next line checks.
  a->SetInitialLoop(false);
  EXPECT_FALSE(a->GetLoop());
  a->SetTimePosition(1.98f);
  frame(0.05);
  // The stop is at exactly the length, not at 2.03, and a time equal to the length counts as
  // ended.
  EXPECT_EQ(a->GetTimePosition(), 2.0f);
  EXPECT_TRUE(a->HasEnded());
}

TEST_F(Qv7AnimTest, WithoutAStateThePlaybackOperationsChangeNothing)
{
  SEntity* e = fileEntity("m", "morph.mesh");
  // The entity knows no state of this name.
  auto* a = new SVertexAnimation(scene(), "nostate", e, 0);
  ASSERT_EQ(a->_GetOgreAnimationState(), nullptr);
  // The Ogre animation is found although the state is not, so the calls below meet a missing state
  // and nothing else.
  ASSERT_NE(a->GetOgreAnimationPointer(), nullptr);
  a->SetTimePosition(1);
  a->SetLength(3);
  a->SetWeight(0.5f);
  a->SetLoop(true);
  a->AddTime(1);
  a->SetEnable(true);
  EXPECT_EQ(a->GetTimePosition(), 0.0f);
  EXPECT_EQ(a->GetLength(), 0.0f);
  EXPECT_EQ(a->GetWeight(), 0.0f);
  EXPECT_FALSE(a->GetEnable());
  EXPECT_FALSE(a->GetLoop());
  // Without a state the animation counts as ended, so code that waits for its end does not wait
  // for ever.
  EXPECT_TRUE(a->HasEnded());
  a->SetInitialWeight(0.5f);
  // The initial weight is kept by the animation itself and survives without a state; the current
  // weight lives in the state and so stays 0.
  EXPECT_EQ(a->GetInitialWeight(), 0.5f);
  EXPECT_EQ(a->GetWeight(), 0.0f);
  frame(0.02);  // listed, but not enabled: not stepped
  a->SetEnable(false);
  // The test made this animation with new and no entity lists it, so the test has to delete it.
  delete a;
}

TEST_F(Qv7AnimTest, ApplyShowsThePoseAtATimeBeforeAnyFrame)
{
  // Length and last key are both 1 s, so the time given to Apply is also the fraction of the way
  // to (2, 0, 0).
  SNodeAnimation* a = keyedAnimation("n", 1, {2, 0, 0}, 1);
  a->SetEnable(true);
  a->Apply(0.5f);
  // Linear interpolation between the two keys: (0, 0, 0) + 0.5 (2, 0, 0).
  EXPECT_TRUE(near3(a->GetParentNode()->GetPosition(), {1, 0, 0})) << text3(a->GetParentNode()->GetPosition());
  // The second pose replaces the first instead of adding to it: 0.25 of the way is 0.5, where
  // adding would give 1.5.
  a->Apply(0.25f);
  EXPECT_TRUE(near3(a->GetParentNode()->GetPosition(), {0.5f, 0, 0}));

  // The modes are the renderer animation's.
  a->SetInterpolationMode(SAnim::SANIM_IM_SPLINE);
  a->SetRotationInterpolationMode(SAnim::SANIM_RIM_SPHERICAL);
  EXPECT_EQ(a->GetOgreAnimationPointer()->getInterpolationMode(), Ogre::Animation::IM_SPLINE);
  EXPECT_EQ(a->GetOgreAnimationPointer()->getRotationInterpolationMode(), Ogre::Animation::RIM_SPHERICAL);
  EXPECT_EQ(a->GetInterpolationMode(), SAnim::SANIM_IM_SPLINE);
  EXPECT_EQ(a->GetRotationInterpolationMode(), SAnim::SANIM_RIM_SPHERICAL);
  a->SetInterpolationMode(SAnim::SANIM_IM_LINEAR);
  EXPECT_EQ(a->GetOgreAnimationPointer()->getInterpolationMode(), Ogre::Animation::IM_LINEAR);
}

TEST_F(Qv7AnimTest, TwoNodesEachPlayAnAnimationOfOneName)
{
  SNodeAnimation* first = keyedAnimation("one", 1, {2, 0, 0}, 1);
  SNodeAnimation* second = keyedAnimation("two", 1, {0, 4, 0}, 1);
  EXPECT_EQ(first->GetName(), "walk");
  EXPECT_EQ(second->GetName(), "walk");
  // The Ogre name is the node's name followed by the animation's. The scene manager keeps all its
  // animations under unique names, so two plain "walk" animations would clash there.
  EXPECT_EQ(first->GetOgreName(), "onewalk");
  EXPECT_TRUE(managerOf(scene())->hasAnimation("twowalk"));
  EXPECT_TRUE(managerOf(scene())->hasAnimationState("twowalk"));
  first->SetEnable(true);
  second->SetEnable(true);
  frame(0.05);
  EXPECT_NEAR(first->GetTimePosition(), 0.05f, 1e-6f);
  EXPECT_NEAR(second->GetTimePosition(), 0.05f, 1e-6f);
  // 0.05 of the way along each animation: 0.05 x 2 = 0.1 in x for the first and 0.05 x 4 = 0.2 in
  // y for the second.
  EXPECT_TRUE(near3(first->GetParentNode()->GetPosition(), {0.1f, 0, 0}));
  EXPECT_TRUE(near3(second->GetParentNode()->GetPosition(), {0, 0.2f, 0}));
}

TEST_F(Qv7AnimTest, NodeTracksTakeAFreeHandleAndAreListedInOrder)
{
  SNode* n = scene()->CreateNode("n");
  SNodeAnimation* a = n->CreateNodeAnimation("walk", 1);
  Ogre::Animation* renderer = a->GetOgreAnimationPointer();
  SAnimTrack* t0 = a->CreateAnimationTrack("0");
  SAnimTrack* t1 = a->CreateAnimationTrack("1");
  EXPECT_EQ(t0->GetType(), SAnimTrack::SANIMTRACK_NODE);
  EXPECT_EQ(t0->GetParentAnimation(), a);
  EXPECT_EQ(t0->GetOgreAnimationTrackPointer(), renderer->getNodeTrack(0));
  EXPECT_EQ(renderer->getNodeTrack(1)->getAssociatedNode(), n->GetOgreSceneNodePointer());
  EXPECT_EQ(a->GetAnimationsTracks(), (SAnim::AnimTrackList{t0, t1}));
  EXPECT_EQ(a->GetAnimationTrack(1), t1);
  // An index equal to the count gives null, so callers can walk the tracks until they meet it.
  EXPECT_EQ(a->GetAnimationTrack(2), nullptr);

  // After the first goes, the count (1) names a handle in use.
  a->DeleteAnimationTrack(t0);
  EXPECT_FALSE(renderer->hasNodeTrack(0));
  // The freed handle 0 is taken again. The name "2" plays no part in choosing it.
  SAnimTrack* again = a->CreateAnimationTrack("2");
  EXPECT_EQ(again->GetOgreAnimationTrackPointer(), renderer->getNodeTrack(0));
  // Handles 0 and 1 are both in use now, so this track gets 2.
  SAnimTrack* next = a->CreateAnimationTrack("3");
  EXPECT_EQ(next->GetOgreAnimationTrackPointer(), renderer->getNodeTrack(2));
  EXPECT_EQ(a->GetNumAnimationsTracks(), 3);

  // An unlisted track is not removed; a removed one is not deleted.
  a->RemoveAnimationTrack(t1);
  // The second call finds nothing to remove, so the count goes from 3 to 2 and no further.
  a->RemoveAnimationTrack(t1);
  EXPECT_EQ(a->GetNumAnimationsTracks(), 2);
  EXPECT_TRUE(renderer->hasNodeTrack(1));
  // Removing handed the track to the caller. Its Ogre track lives on until the wrapper is deleted,
  // and goes with it.
  delete t1;
  EXPECT_FALSE(renderer->hasNodeTrack(1));
}

TEST_F(Qv7AnimTest, NodeKeysAreMadeSetReadAndRemovedWithinTheirCount)
{
  SNodeAnimation* a = keyedAnimation("n", 2, {2, 0, 0}, 1);
  SAnimTrack* t = a->GetAnimationTrack(0);
  const Ogre::Quaternion turn(Ogre::Degree(90), Ogre::Vector3::UNIT_Y);
  t->CreateKey(2, {3, 4, 5}, turn, {1, 2, 3});
  ASSERT_EQ(t->GetNumKeyFrames(), 3);
  EXPECT_EQ(t->GetKeyPositionTime(2), 2.0f);
  Ogre::Vector3 translation, scale;
  Ogre::Quaternion rotation;
  t->GetKeyTransform(2, translation, rotation, scale);
  EXPECT_EQ(translation, Ogre::Vector3(3, 4, 5));
  // The dot product of two unit quaternions is 1 when they are the same rotation, which leaves
  // room for rounding.
  EXPECT_NEAR(rotation.Dot(turn), 1.0f, 1e-6f);
  EXPECT_EQ(scale, Ogre::Vector3(1, 2, 3));
  t->SetKeyTransform(1, {7, 0, 0}, Ogre::Quaternion::IDENTITY, {2, 2, 2});
  t->GetKeyTransform(1, translation, rotation, scale);
  EXPECT_EQ(translation, Ogre::Vector3(7, 0, 0));
  EXPECT_EQ(scale, Ogre::Vector3(2, 2, 2));

  // At the count: the neutral transform, time 0 and no change.
  t->GetKeyTransform(3, translation, rotation, scale);
  EXPECT_EQ(translation, Ogre::Vector3::ZERO);
  EXPECT_EQ(rotation, Ogre::Quaternion::IDENTITY);
  EXPECT_EQ(scale, Ogre::Vector3::ZERO);
  EXPECT_EQ(t->GetKeyPositionTime(3), 0.0f);
  t->SetKeyTransform(3, {9, 9, 9}, Ogre::Quaternion::IDENTITY, {9, 9, 9});
  t->RemoveKey(3);
  EXPECT_EQ(t->GetNumKeyFrames(), 3);

  // The keys behind a removed one move down: the key at 1 s was index 1 and is now index 0.
  t->RemoveKey(0);
  EXPECT_EQ(t->GetNumKeyFrames(), 2);
  EXPECT_EQ(t->GetKeyPositionTime(0), 1.0f);
  t->SetOptimise();
  t->RemoveAllKeyFrames();
  EXPECT_EQ(t->GetNumKeyFrames(), 0);
}

TEST_F(Qv7AnimTest, TracksAreCopiedKeyByKeyIntoAnotherAnimation)
{
  SNodeAnimation* a = keyedAnimation("n", 2, {2, 0, 0}, 1);
  SAnimTrack* t = a->GetAnimationTrack(0);
  const Ogre::Quaternion turn(Ogre::Degree(30), Ogre::Vector3::UNIT_X);
  // Rotation and scale are made different from their defaults, so that a copy which dropped either
  // of them would fail the comparison.
  t->SetKeyTransform(1, {2, 0, 0}, turn, {1, 3, 1});
  Ogre::Animation* target = managerOf(scene())->createAnimation("copy", 2);
  // The source track has handle 0 and the copy asks for 5, which shows that the given handle is
  // used and not the source's.
  auto* copy = static_cast<Ogre::NodeAnimationTrack*>(t->_Clone(target, 5));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(target->getNodeTrack(5), copy);
  EXPECT_EQ(copy->getAssociatedNode(), a->GetParentNode()->GetOgreSceneNodePointer());
  ASSERT_EQ(copy->getNumKeyFrames(), 2);
  for (unsigned short k = 0; k < 2; k++) {
    const Ogre::TransformKeyFrame* from = static_cast<Ogre::NodeAnimationTrack*>(t->GetOgreAnimationTrackPointer())
                                              ->getNodeKeyFrame(k);
    const Ogre::TransformKeyFrame* to = copy->getNodeKeyFrame(k);
    EXPECT_EQ(to->getTime(), from->getTime());
    EXPECT_EQ(to->getTranslate(), from->getTranslate());
    EXPECT_EQ(to->getRotation(), from->getRotation());
    EXPECT_EQ(to->getScale(), from->getScale());
  }
  // A taken handle ends the copy: nothing was made.
  EXPECT_EQ(t->_Clone(target, 5), nullptr);

  // A morph track keeps its vertex data, type and key buffers.
  SEntity* e = fileEntity("m", "morph.mesh");
  SAnim* bend = e->GetAnimation("bend");
  ASSERT_NE(bend, nullptr);
  SAnimTrack* morph = bend->GetAnimationTrack(0);
  ASSERT_EQ(morph->GetType(), SAnimTrack::SANIMTRACK_VERTEX);
  const auto* source = static_cast<Ogre::VertexAnimationTrack*>(morph->GetOgreAnimationTrackPointer());
  Ogre::Animation* meshTarget = e->getOgreEntityPointer()->getMesh()->createAnimation("bendCopy", 2);
  auto* morphCopy = static_cast<Ogre::VertexAnimationTrack*>(morph->_Clone(meshTarget, 1));
  ASSERT_NE(morphCopy, nullptr);
  EXPECT_EQ(morphCopy->getAssociatedVertexData(), source->getAssociatedVertexData());
  EXPECT_EQ(morphCopy->getAnimationType(), Ogre::VAT_MORPH);
  ASSERT_EQ(morphCopy->getNumKeyFrames(), 2);
  for (unsigned short k = 0; k < 2; k++) {
    EXPECT_EQ(morphCopy->getVertexMorphKeyFrame(k)->getTime(), source->getVertexMorphKeyFrame(k)->getTime());
    // Comparing the buffer pointers shows that the copy shares the source's vertex buffers.
    // Writing into one would change both tracks.
    EXPECT_EQ(morphCopy->getVertexMorphKeyFrame(k)->getVertexBuffer(),
              source->getVertexMorphKeyFrame(k)->getVertexBuffer());
  }

  // Pose tracks are not copied.
  SEntity* p = fileEntity("p", "posed.mesh");
  SAnimTrack* pose = p->GetAnimation("P")->GetAnimationTrack(0);
  ASSERT_EQ(pose->GetType(), SAnimTrack::SANIMTRACK_POSE);
  // Handle 2 is still free in the target, so the null comes from the kind of track and not from a
  // clash.
  EXPECT_EQ(pose->_Clone(meshTarget, 2), nullptr);
}

TEST_F(Qv7AnimTest, ANodeAnimationLeavesNoRendererObjectBehind)
{
  SNodeAnimation* a = keyedAnimation("n", 2, {2, 0, 0}, 1);
  SAnimTrack* second = a->CreateAnimationTrack("1");
  second->CreateKey(1, {0, 1, 0}, Ogre::Quaternion::IDENTITY, Ogre::Vector3::UNIT_SCALE);
  // Enabled on purpose: deletion then has to take the animation out of the scene's list as well,
  // or the next frame would step a deleted object.
  a->SetEnable(true);
  a->GetParentNode()->DeleteAnimation(a);
  EXPECT_FALSE(managerOf(scene())->hasAnimation("nwalk"));
  EXPECT_FALSE(managerOf(scene())->hasAnimationState("nwalk"));
  EXPECT_TRUE(scene()->GetEnabledAnimations().empty());
  frame(0.02);  // nothing left to step

  // The scene may destroy its manager's animations first: the node's
  // animation and its tracks go afterwards without touching them.
  SNodeAnimation* b = keyedAnimation("m", 2, {2, 0, 0}, 1);
  b->CreateAnimationTrack("1");
  // This destroys the Ogre animation together with its tracks, while the node's wrapper and its
  // tracks still exist and must not use their old pointers when they are deleted below.
  scene()->DeleteAllAnimations();
  EXPECT_FALSE(managerOf(scene())->hasAnimation("mwalk"));
  b->GetParentNode()->DeleteAnimation(b);
}
