// Sequence animations: the key layout, playing and cross-fading through
// SetTimePosition and frames, taking and handing back the animations the
// keys drive, and teardown.
#include <OgreSceneManager.h>

#include <functional>
#include <string>
#include <vector>

#include "plugins/qv7engine/animation/tests/qv7_anim_fixture.h"

using namespace QV7;

namespace {

struct Pose {
  bool enabled;
  float time, weight;
  bool driven;
};

void expectPose(const char* what, const SAnim* a, const Pose& p)
{
  SCOPED_TRACE(what);
  EXPECT_EQ(a->GetEnable(), p.enabled);
  EXPECT_NEAR(a->GetTimePosition(), p.time, 1e-4f);
  EXPECT_NEAR(a->GetWeight(), p.weight, 1e-5f);
  EXPECT_EQ(a->IsSequenceUpdated(), p.driven);
}

SSequenceAnimationTrack* trackOf(SSequenceAnimation* s, uint16_t index = 0)
{
  return static_cast<SSequenceAnimationTrack*>(s->GetAnimationTrack(index));
}

SSequenceAnimationTrack* newTrack(SSequenceAnimation* s, const std::string& name = "0")
{
  return static_cast<SSequenceAnimationTrack*>(s->CreateAnimationTrack(name));
}

std::vector<float> positionsOf(const SSequenceAnimationTrack* t)
{
  std::vector<float> out;
  for (const SSequenceAnimationKey* k : t->GetKeys()) out.push_back(k->GetPosition());
  return out;
}

}  // namespace

class Qv7SequenceTest : public Qv7AnimFixture {
 protected:
  // A: 4 s moving x from 0 to 4, initial weight 0.8; B: 1 s moving y from 0
  // to 1, initial weight 0.6 (shorter than its key: it loops there). Keys
  // (A, 2, 0, 0) and (B, 3, 0.5, decal); sequence weight W = 0.5, enabled.
  struct Played {
    SNodeAnimation* a;
    SNodeAnimation* b;
    SSequenceAnimation* sequence;
    SSequenceAnimationTrack* track;
  };
  Played played(const std::string& tag, float decal = 0)
  {
    Played p;
    p.a = keyedAnimation("a" + tag, 4, {4, 0, 0}, 4);
    p.b = keyedAnimation("b" + tag, 1, {0, 1, 0}, 1);
    p.a->SetInitialWeight(0.8f);
    p.b->SetInitialWeight(0.6f);
    p.sequence = scene()->CreateAnimationSequence("seq" + tag);
    p.track = newTrack(p.sequence);
    p.track->AddKey(p.a, 2, 0, 0);
    p.track->AddKey(p.b, 3, 0.5f, decal);
    p.sequence->SetWeight(0.5f);
    p.sequence->SetEnable(true);
    return p;
  }
  void frames(int count, double seconds)
  {
    for (int i = 0; i < count; i++) frame(seconds);
  }
  Ogre::Vector3 positionOf(const SAnim* a) { return a->GetParentNode()->GetOgreSceneNodePointer()->getPosition(); }
};

TEST_F(Qv7SequenceTest, KeysAreLaidOutByTheRunningSumOfTheirTimes)
{
  SNodeAnimation* a = keyedAnimation("a", 4, {4, 0, 0}, 4);
  SNodeAnimation* b = keyedAnimation("b", 1, {0, 1, 0}, 1);
  SSequenceAnimation* s = scene()->CreateAnimationSequence("seq");
  SSequenceAnimationTrack* t = newTrack(s);
  EXPECT_EQ(t->GetType(), SAnimTrack::SANIMTRACK_SEQUENCE);
  EXPECT_EQ(t->GetOgreAnimationTrackPointer(), nullptr);
  EXPECT_FALSE(t->MoveKeyFromIndex(0, 0)) << "an empty track refuses every index";
  EXPECT_FALSE(t->MoveKeyFromIndex(0, 1));

  SSequenceAnimationKey* ka = t->AddKey(a, 2, 0, 0);
  SSequenceAnimationKey* kb = t->AddKey(b, 3, 0.5f, 0);
  ASSERT_NE(ka, nullptr);
  ASSERT_NE(kb, nullptr);
  EXPECT_EQ(ka->GetAnim(), a);
  EXPECT_FALSE(kb->IsUsed());
  EXPECT_EQ(kb->GetLength(), 3.0f);
  EXPECT_EQ(kb->GetTransitionTime(), 0.5f);
  EXPECT_EQ(kb->GetDecalTime(), 0.0f);

  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<float> positions;
    float length;
  };
  const Case cases[] = {
      {"as added", [] {}, {0, 1.5f}, 4.5f},
      {"decal 1 on B", [&] { t->SetKey(1, 3, 0.5f, 1); }, {0, 2.5f}, 5.5f},
      {"back to decal 0", [&] { t->SetKey(1, 3, 0.5f, 0); }, {0, 1.5f}, 4.5f},
      {"A and B swapped", [&] { EXPECT_TRUE(t->MoveKeyFromIndex(0, 1)); }, {-0.5f, 2.5f}, 4.5f},
      {"moves refused",
       [&] {
         EXPECT_FALSE(t->MoveKeyFromIndex(1, 1));
         EXPECT_FALSE(t->MoveKeyFromIndex(0, 2));
         EXPECT_FALSE(t->MoveKeyFromIndex(2, 0));
       },
       {-0.5f, 2.5f}, 4.5f},
      {"index at the count",
       [&] {
         t->SetKey(2, 9, 9, 9);
         t->RemoveKey(2u);
         EXPECT_EQ(t->GetKeyFromIndex(2), nullptr);
         EXPECT_EQ(t->GetKeyPositionTime(2), 0.0f);
       },
       {-0.5f, 2.5f}, 4.5f},
      {"swapped back", [&] { EXPECT_TRUE(t->MoveKeyFromIndex(1, 0)); }, {0, 1.5f}, 4.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    EXPECT_EQ(positionsOf(t), c.positions);
    for (uint32_t i = 0; i < c.positions.size(); i++) EXPECT_EQ(t->GetKeyPositionTime(i), c.positions[i]);
    EXPECT_EQ(t->GetNumKeyFrames(), c.positions.size());
    EXPECT_EQ(t->GetLength(), c.length);
    EXPECT_EQ(s->GetLength(), c.length);
  }
  EXPECT_EQ(t->GetKeyFromIndex(0), ka);

  // Of two tracks the longer sets the length; removing the only key of the
  // longest track leaves the other's.
  SSequenceAnimationTrack* other = newTrack(s, "1");
  SSequenceAnimationKey* only = other->AddKey(a, 6, 0, 1);
  EXPECT_EQ(only->GetPosition(), 1.0f);
  EXPECT_EQ(s->GetLength(), 7.0f);
  other->RemoveKey(0u);
  EXPECT_EQ(other->GetLength(), 0.0f);
  EXPECT_EQ(s->GetLength(), 4.5f);
  t->RemoveKey(1u);
  EXPECT_EQ(s->GetLength(), 2.0f);
  t->RemoveKey(0u);
  EXPECT_EQ(s->GetLength(), 0.0f);
  EXPECT_EQ(t->GetNumKeyFrames(), 0);
}

// Refused keys change nothing: another scene's animation, the sequence
// itself and any sequence that plays it, directly or through its keys.
TEST_F(Qv7SequenceTest, AddKeyRefusesAnotherScenesAnimationAndEveryCycle)
{
  SNodeAnimation* a = keyedAnimation("a", 4, {4, 0, 0}, 4);
  SSequenceAnimation* s1 = scene()->CreateAnimationSequence("s1");
  SSequenceAnimation* s2 = scene()->CreateAnimationSequence("s2");
  SSequenceAnimation* s3 = scene()->CreateAnimationSequence("s3");
  SSequenceAnimationTrack* t1 = newTrack(s1);
  ASSERT_NE(t1->AddKey(a, 2, 0, 0), nullptr);
  ASSERT_NE(newTrack(s2)->AddKey(s1, 2, 0, 0), nullptr);
  ASSERT_NE(newTrack(s3)->AddKey(a, 1, 0, 0), nullptr);
  ASSERT_NE(trackOf(s3)->AddKey(s2, 2, 0, 0), nullptr);
  SNode* elsewhere = scene("other")->CreateNode("n");
  SNodeAnimation* foreign = elsewhere->CreateNodeAnimation("walk", 1);

  const struct {
    const char* what;
    SAnim* animation;
  } refused[] = {{"another scene's", foreign}, {"itself", s1}, {"a sequence playing it", s2},
                 {"one playing it through another", s3}, {"none", nullptr}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(t1->AddKey(r.animation, 1, 0, 0), nullptr);
    EXPECT_EQ(t1->GetNumKeyFrames(), 1);
    EXPECT_EQ(t1->GetLength(), 2.0f);
    EXPECT_EQ(s1->GetLength(), 2.0f);
  }
  EXPECT_TRUE(s3->Plays(s1));
  EXPECT_FALSE(s1->Plays(s3));
  // No cycle the other way round.
  EXPECT_NE(trackOf(s3)->AddKey(s1, 1, 0, 0), nullptr);
  EXPECT_EQ(s3->GetLength(), 4.0f);
}

// Times and weights, closed form from the keys (A, 2, 0, 0) and
// (B, 3, 0.5, decal): B starts at 1.5 (2.5 with decal 1); in its transition
// at time t, w = (t - 1.5) / 0.5, B weighs w x 0.6 x W and A, still running,
// (1 - w) x W x 0.8 at the time it had when B took over.
TEST_F(Qv7SequenceTest, KeysPlayTheirAnimationsOnTheKeysTimeAndCrossFade)
{
  struct Step {
    int frames;  // 0: SetTimePosition
    double seconds;
  };
  struct Case {
    const char* what;
    float decal;
    std::vector<Step> steps;
    float time;
    Pose a, b;
  };
  const Pose bAside{false, 0, 0.6f, false};
  const Case cases[] = {
      {"set 1", 0, {{0, 1}}, 1, {true, 1, 0.4f, true}, bAside},
      {"set 1 then 1.75", 0, {{0, 1}, {0, 1.75}}, 1.75f, {true, 1, 0.2f, true}, {true, 0.25f, 0.15f, true}},
      {"frames to 1.5", 0, {{6, 0.25}}, 1.5f, {true, 1.25f, 0.4f, true}, {true, 0, 0, true}},
      {"frames to 1.625", 0, {{13, 0.125}}, 1.625f, {true, 1.375f, 0.3f, true}, {true, 0.125f, 0.075f, true}},
      {"frames to 1.75", 0, {{7, 0.25}}, 1.75f, {true, 1.25f, 0.2f, true}, {true, 0.25f, 0.15f, true}},
      // A handed back at 2.25 (at its key's end, 2, no rewind); B loops.
      {"frames to 3.75", 0, {{15, 0.25}}, 3.75f, {false, 2, 0.8f, false}, {true, 0.25f, 0.3f, true}},
      {"decal 1, in the gap", 1, {{0, 1}, {0, 2.25}}, 2.25f, {false, 2, 0.8f, false}, bAside},
      {"decal 1, frames into the gap", 1, {{9, 0.25}}, 2.25f, {false, 2, 0.8f, false}, bAside},
      // Wrapped from 4.25 to 0.25: B rewound and handed back, A taken.
      {"wrap", 0, {{17, 0.25}, {1, 0.5}}, 0.25f, {true, 0.25f, 0.4f, true}, bAside},
      {"set back from 3.75 to 0.5", 0, {{15, 0.25}, {0, 0.5}}, 0.5f, {true, 0.5f, 0.4f, true}, bAside},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Played p = played(std::to_string(row++), c.decal);
    for (const Step& step : c.steps)
      if (step.frames == 0)
        p.sequence->SetTimePosition(static_cast<float>(step.seconds));
      else
        frames(step.frames, step.seconds);
    EXPECT_NEAR(p.sequence->GetTimePosition(), c.time, 1e-4f);
    EXPECT_NEAR(p.sequence->GetLastPos(), c.time, 1e-4f);
    expectPose("A", p.a, c.a);
    expectPose("B", p.b, c.b);
    p.sequence->SetEnable(false);
  }
}

// The animation is left at the key's length: at the pose of that time for
// a key shorter than the animation, at its last pose, looping off first,
// for a key at least as long; then handed back with its initial loop flag.
TEST_F(Qv7SequenceTest, AKeyThatEndsLeavesItsAnimationAtTheKeysEndPose)
{
  const struct {
    float key;
    bool initialLoop;
    float time;
  } cases[] = {{1, true, 1}, {3, false, 3}, {4, true, 4}, {4, false, 4}, {6, true, 4}};
  int row = 0;
  for (const auto& c : cases) {
    const std::string tag = std::to_string(row++);
    SCOPED_TRACE("key " + std::to_string(c.key) + (c.initialLoop ? ", looping" : ", not looping"));
    SNodeAnimation* a = keyedAnimation("a" + tag, 4, {4, 0, 0}, 4);
    SNodeAnimation* next = keyedAnimation("c" + tag, 1, {0, 0, 1}, 1);
    a->SetInitialWeight(1);
    a->SetInitialLoop(c.initialLoop);
    next->SetInitialWeight(1);
    SSequenceAnimation* s = scene()->CreateAnimationSequence("seq" + tag);
    newTrack(s)->AddKey(a, c.key, 0, 0);
    trackOf(s)->AddKey(next, 1, 0, 0);
    s->SetEnable(true);
    frames(static_cast<int>(c.key / 0.5f) + 1, 0.5);
    expectPose("A", a, {false, c.time, 1, false});
    EXPECT_EQ(a->GetLoop(), c.initialLoop);
    EXPECT_TRUE(near3(positionOf(a), {c.time, 0, 0})) << text3(positionOf(a));
    EXPECT_TRUE(next->IsSequenceUpdated());
    s->SetEnable(false);
  }
}

// A sequence that does not loop stops at its length, which is the very end
// of its last key: that key shows the last pose, not the first.
TEST_F(Qv7SequenceTest, ANonLoopingSequenceEndsOnItsLastAnimationsLastPose)
{
  const struct {
    float key;
    float time;
    bool loop;
  } cases[] = {{2, 2, true}, {4, 4, false}, {6, 4, false}};
  int row = 0;
  for (const auto& c : cases) {
    const std::string tag = std::to_string(row++);
    SCOPED_TRACE("key " + std::to_string(c.key));
    SNodeAnimation* a = keyedAnimation("a" + tag, 4, {4, 0, 0}, 4);
    a->SetInitialWeight(1);
    SSequenceAnimation* s = scene()->CreateAnimationSequence("seq" + tag);
    newTrack(s)->AddKey(a, c.key, 0, 0);
    s->SetLoop(false);
    s->SetEnable(true);
    frames(static_cast<int>(c.key / 0.5f) + 2, 0.5);
    EXPECT_EQ(s->GetTimePosition(), c.key);
    expectPose("A", a, {true, c.time, 1, true});
    EXPECT_EQ(a->GetLoop(), c.loop);
    EXPECT_TRUE(near3(positionOf(a), {c.time, 0, 0})) << text3(positionOf(a));
  }
}

// Skip frame set (the default): the whole frame, with no 0.05 s bound;
// cleared: at most 0.016 s; both times the speed.
TEST_F(Qv7SequenceTest, AFrameAdvancesTheSequenceByItsSkipFrameRule)
{
  const struct {
    bool skip;
    float speed;
    double frame;
    float advance;
  } cases[] = {{true, 1, 0.1, 0.1f},    {true, 2, 0.1, 0.2f},   {false, 1, 0.1, 0.016f},
               {false, 2, 0.1, 0.032f}, {false, 1, 0.01, 0.01f}, {true, -1, 0.1, -0.1f}};
  const Played p = played("");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.frame) + (c.skip ? " skipping" : " capped") + " x" + std::to_string(c.speed));
    p.sequence->SetTimePosition(2);
    p.sequence->SetSkipFrame(c.skip);
    p.sequence->SetSpeed(c.speed);
    frame(c.frame);
    EXPECT_NEAR(p.sequence->GetTimePosition(), 2 + c.advance, 1e-5f);
    EXPECT_NEAR(p.sequence->GetLastPos(), 2 + c.advance, 1e-5f);
  }
}

// A driven animation is not stepped by its scene; disabling the sequence
// hands it back rewound, with its initial loop flag and weight, and
// enabling again changes nothing before the next step.
TEST_F(Qv7SequenceTest, DisablingTheSequenceHandsBackWhatItDrives)
{
  const Played p = played("");
  p.a->SetInitialLoop(false);
  p.sequence->SetTimePosition(1);
  p.sequence->SetTimePosition(1.75f);
  ASSERT_TRUE(p.a->IsSequenceUpdated());
  ASSERT_TRUE(p.b->IsSequenceUpdated());
  EXPECT_TRUE(p.a->GetLoop()) << "looping within its key";

  p.sequence->SetPaused(true);
  frame(0.25);
  expectPose("A, paused sequence", p.a, {true, 1, 0.2f, true});
  expectPose("B, paused sequence", p.b, {true, 0.25f, 0.15f, true});

  p.sequence->SetEnable(false);
  EXPECT_FALSE(p.sequence->GetEnable());
  EXPECT_TRUE(p.sequence->GetPaused());
  expectPose("A handed back", p.a, {false, 0, 0.8f, false});
  expectPose("B handed back", p.b, {false, 0, 0.6f, false});
  EXPECT_FALSE(p.a->GetLoop());
  EXPECT_TRUE(p.b->GetLoop());
  EXPECT_EQ(scene()->GetEnabledAnimations().count(SScene::AnimationKey(p.a)), 0u);

  p.sequence->SetEnable(true);
  EXPECT_TRUE(p.sequence->GetEnable());
  EXPECT_FALSE(p.sequence->GetPaused());
  expectPose("A, enabled again", p.a, {false, 0, 0.8f, false});
  expectPose("B, enabled again", p.b, {false, 0, 0.6f, false});
  frame(0.25);  // 1.75 to 2: B alone
  expectPose("A after a step", p.a, {false, 0, 0.8f, false});
  expectPose("B after a step", p.b, {true, 0.5f, 0.3f, true});
}

// Every way of removing a used key hands its animation back rewound; one
// driven by two keys goes back when the second lets go.
TEST_F(Qv7SequenceTest, RemovingAUsedKeyHandsItsAnimationBack)
{
  const struct {
    const char* what;
    std::function<void(const Played&)> remove;
  } cases[] = {
      {"by index", [](const Played& p) { p.track->RemoveKey(0u); }},
      {"by key", [](const Played& p) { p.track->RemoveKey(p.track->GetKeyFromIndex(0), true); }},
      {"in a batch", [](const Played& p) { p.track->RemoveKeysBatch({p.track->GetKeyFromIndex(0)}, true); }},
      {"all keys", [](const Played& p) { p.track->RemoveAllKeyFrames(); }},
      {"by animation", [](const Played& p) { p.sequence->RemoveKeysWithAnim(p.a, true); }},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Played p = played(std::to_string(row++));
    p.sequence->SetTimePosition(1);
    ASSERT_TRUE(p.a->IsSequenceUpdated());
    c.remove(p);
    expectPose("A", p.a, {false, 0, 0.8f, false});
    EXPECT_LT(p.track->GetNumKeyFrames(), 2);
    EXPECT_EQ(p.sequence->GetLength(), p.track->GetLength());
  }

  const Played p = played("twice");
  SSequenceAnimationTrack* second = newTrack(p.sequence, "1");
  second->AddKey(p.a, 3, 0, 0);
  p.sequence->SetTimePosition(1);
  ASSERT_TRUE(p.track->GetKeyFromIndex(0)->IsUsed());
  ASSERT_TRUE(second->GetKeyFromIndex(0)->IsUsed());
  p.track->RemoveKey(0u);
  expectPose("A, one key left", p.a, {true, 1, 0.4f, true});
  second->RemoveKey(0u);
  expectPose("A, no key left", p.a, {false, 0, 0.8f, false});
}

// Destroying an animation that keys play takes those keys out of every
// sequence, unreleased, and the sequences shorten.
TEST_F(Qv7SequenceTest, DestroyingAPlayedAnimationRemovesItsKeysEverywhere)
{
  const Played p = played("");
  SSequenceAnimation* other = scene()->CreateAnimationSequence("other");
  SSequenceAnimationTrack* t = newTrack(other);
  t->AddKey(p.b, 1, 0, 0);
  t->AddKey(p.a, 1, 0, 0);
  other->SetEnable(true);
  p.sequence->SetTimePosition(1);
  p.sequence->SetTimePosition(1.75f);
  ASSERT_TRUE(p.b->IsSequenceUpdated());

  scene()->DeleteNode(p.b->GetParentNode());
  EXPECT_EQ(positionsOf(p.track), std::vector<float>{0});
  EXPECT_EQ(p.sequence->GetLength(), 2.0f);
  EXPECT_EQ(positionsOf(t), std::vector<float>{0});
  EXPECT_EQ(other->GetLength(), 1.0f);
  expectPose("A, still driven", p.a, {true, 1, 0.2f, true});

  scene()->DeleteNode(p.a->GetParentNode());
  EXPECT_EQ(p.track->GetNumKeyFrames(), 0);
  EXPECT_EQ(t->GetNumKeyFrames(), 0);
  EXPECT_EQ(p.sequence->GetLength(), 0.0f);
  EXPECT_EQ(other->GetLength(), 0.0f);
}

// A destroyed sequence hands back, rewound, what it drives, leaves no
// renderer animation or clock of its name and leaves the keys of other
// sequences that played it.
TEST_F(Qv7SequenceTest, DestroyingASequenceHandsBackWhatItDrivesAndLeavesNothing)
{
  const Played p = played("");
  p.a->SetInitialLoop(false);
  p.sequence->SetInitialWeight(0.5f);  // its W within the outer sequence
  SSequenceAnimation* outer = scene()->CreateAnimationSequence("outer");
  SSequenceAnimationTrack* t = newTrack(outer);
  t->AddKey(p.sequence, 4.5f, 0, 0);
  t->AddKey(p.a, 1, 0, 0);
  outer->SetEnable(true);
  outer->SetTimePosition(1);
  outer->SetTimePosition(1.75f);
  ASSERT_TRUE(p.sequence->IsSequenceUpdated());
  expectPose("A, played through the inner sequence", p.a, {true, 1, 0.2f, true});
  expectPose("B, played through the inner sequence", p.b, {true, 0.25f, 0.15f, true});

  Ogre::SceneManager* manager = scene()->GetOgreScenePointer();
  scene()->DeleteAnimation(p.sequence);
  EXPECT_FALSE(manager->hasAnimation("seq"));
  EXPECT_FALSE(manager->hasAnimationState("seq"));
  EXPECT_EQ(scene()->GetAnimation("seq"), nullptr);
  expectPose("A handed back", p.a, {false, 0, 0.8f, false});
  expectPose("B handed back", p.b, {false, 0, 0.6f, false});
  EXPECT_FALSE(p.a->GetLoop());
  EXPECT_EQ(positionsOf(t), std::vector<float>{0});
  EXPECT_EQ(outer->GetLength(), 1.0f);

  // A track deleted by itself shortens its sequence.
  SSequenceAnimationTrack* longer = newTrack(outer, "1");
  longer->AddKey(p.b, 3, 0, 0);
  EXPECT_EQ(outer->GetLength(), 3.0f);
  outer->DeleteAnimationTrack(longer);
  EXPECT_EQ(outer->GetLength(), 1.0f);
}

// Sequences playing each other's animations, enabled and mid-play, go with
// their scene whatever order its maps hold them in.
TEST_F(Qv7SequenceTest, ClearingOrDeletingASceneOfSequencesPlayingEachOtherIsQuiet)
{
  const struct {
    bool clear;
    const char* inner;
    const char* outer;
  } cases[] = {{true, "a", "z"}, {true, "z", "a"}, {false, "a", "z"}, {false, "z", "a"}};
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.clear ? "clear, " : "delete, ") + c.inner + " inside " + c.outer);
    SScene* s = scene("teardown" + std::to_string(row++));
    SNodeAnimation* walk = s->CreateNode(std::string(c.outer) + "n")->CreateNodeAnimation("walk", 2);
    SNodeAnimation* run = s->CreateNode(std::string(c.inner) + "n")->CreateNodeAnimation("run", 2);
    SSequenceAnimation* inner = s->CreateAnimationSequence(c.inner);
    SSequenceAnimation* outer = s->CreateAnimationSequence(c.outer);
    newTrack(inner)->AddKey(run, 2, 0, 0);
    trackOf(inner)->AddKey(walk, 2, 0.5f, 0);
    newTrack(outer)->AddKey(inner, 3, 0, 0);
    trackOf(outer)->AddKey(walk, 2, 1, 0);
    newTrack(outer, "1")->AddKey(run, 4, 0, 0);
    inner->SetEnable(true);
    outer->SetEnable(true);
    outer->SetTimePosition(1);
    outer->SetTimePosition(2.5f);
    ASSERT_TRUE(inner->IsSequenceUpdated());
    ASSERT_TRUE(walk->IsSequenceUpdated());
    Ogre::SceneManager* manager = s->GetOgreScenePointer();
    if (c.clear) {
      s->clearOgreScene();
      EXPECT_TRUE(s->GetAnimations().empty());
      EXPECT_TRUE(s->GetEnabledAnimations().empty());
      EXPECT_FALSE(manager->hasAnimation(c.inner));
      EXPECT_FALSE(manager->hasAnimationState(c.outer));
      s->PreUpdate();
    } else {
      root().DeleteScene(s);
    }
  }
}
