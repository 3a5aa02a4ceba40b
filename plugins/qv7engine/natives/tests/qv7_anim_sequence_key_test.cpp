// The sequence-key natives of "QV7Anim.pkg" in process: a sequence's
// tracks and the layout of their keys (times are closed-form sums of the
// keys' lengths, transitions and offsets), the refused animations, the
// kinds that take no keys and the exception of a key operation.
#include <cmath>
#include <string>
#include <vector>

#include "plugins/qv7engine/natives/tests/qv7_anim_fixture.h"

using namespace QV7;

namespace {

struct Key {
  const char* anim;  // the global holding the key's animation
  float start, length, transition, offset;
};

// A track of the sequence kind that is not a sequence player's track.
class StrayTrack : public SAnimTrack {
 public:
  explicit StrayTrack(SAnim* a) : SAnimTrack("stray", a, SANIMTRACK_SEQUENCE) {}
};

}  // namespace

class Qv7AnimSequenceKeyTest : public Qv7AnimNativesTest {
 protected:
  void SetUp() override
  {
    Qv7AnimNativesTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(load("typeof q = QV7_ANIM;; typeof ka = QV7_ANIM;; typeof kb = QV7_ANIM;; typeof kc = QV7_ANIM;;\n"
                   "typeof ts = QV7_ANIMTRACK;; typeof ts2 = QV7_ANIMTRACK;; typeof t = QV7_ANIMTRACK;;\n"
                   "typeof other = QV7_SCENE;;\n"
                   "fun mkseq(z) =\n"
                   "  set q = QV7SceneCreateAnimationSequence s \"seq\";\n"
                   "  set ka = QV7ObjectCreateNodesAnimation n \"A\" 2.0;\n"
                   "  set kb = QV7ObjectCreateNodesAnimation n \"B\" 3.0;\n"
                   "  set other = QV7SceneCreate _channel \"other\";\n"
                   "  set kc = QV7ObjectCreateNodesAnimation (QV7SceneNodeCreate other \"m\") \"C\" 1.0;\n"
                   "  set ts = QV7AnimationCreateAnimTrack q nil 0;\n"
                   "  set t = QV7AnimationCreateAnimTrack o n 0; 0;;",
                   "seq"),
              0);
    ASSERT_EQ(on("mkseq 0"), "0");
    for (const char* g : {"q", "ka", "kb", "kc", "ts", "t"}) ASSERT_NE(held(valueOf(g)), nullptr) << g;
    sequence_ = held<SAnim>(valueOf("q"));
    track_ = held<SSequenceAnimationTrack>(valueOf("ts"));
    seen();
  }

  void expectKeys(const std::vector<Key>& keys, float length, const char* track = "ts")
  {
    EXPECT_EQ(on("QV7AnimTrackGetNumKeys o", track), std::to_string(keys.size()));
    for (size_t i = 0; i < keys.size(); i++) {
      SCOPED_TRACE(i);
      const Qv7Value v = eval("QV7AnimTrackGetSequenceKey o " + std::to_string(i), track);
      ASSERT_TRUE(v.isTuple);
      ASSERT_EQ(v.items.size(), 5u);
      EXPECT_EQ(v[0].word, valueOf(keys[i].anim)) << keys[i].anim;
      const float want[] = {keys[i].start, keys[i].length, keys[i].transition, keys[i].offset};
      for (int j = 0; j < 4; j++) EXPECT_EQ(v[j + 1].word, QV7args::floatWord(want[j])) << j;
      EXPECT_EQ(word("QV7AnimTrackGetKeyTime o " + std::to_string(i), track), QV7args::floatWord(keys[i].start));
    }
    EXPECT_TRUE(gaveNil("QV7AnimTrackGetSequenceKey o " + std::to_string(keys.size()), track)) << "past the keys";
    EXPECT_TRUE(gaveNil("QV7AnimTrackGetSequenceKey o (-1)", track));
    EXPECT_EQ(word("QV7AnimationGetLength o", "q"), QV7args::floatWord(length));
  }

  SAnim* sequence_ = nullptr;
  SSequenceAnimationTrack* track_ = nullptr;
};

// A sequence makes empty sequence tracks, listed in order, that have no
// node object.
TEST_F(Qv7AnimSequenceKeyTest, SequencesMakeEmptySequenceTracks)
{
  EXPECT_EQ(track_->GetType(), SAnimTrack::SANIMTRACK_SEQUENCE);
  EXPECT_EQ(track_->GetName(), "0");
  EXPECT_EQ(track_->GetKivoIndex(), 0);
  EXPECT_FALSE(gaveNil("set ts2 = QV7AnimationCreateAnimTrack q nil 0"));
  EXPECT_EQ(held<SAnimTrack>(valueOf("ts2"))->GetName(), "1");
  EXPECT_EQ(on("[(QV7AnimTrackGetNumKeys ts) (QV7AnimationNumOfAnimationTrack q) (QV7AnimationGetType q)]"),
            "[0 2 6]");
  EXPECT_EQ(on("let QV7AnimationListAnimTrack q -> [a [b r]] in [(a == ts) (b == ts2) (r == nil)]"), "[1 1 1]");
  EXPECT_TRUE(gaveNil("QV7AnimTrackGetObject ts"));
  EXPECT_TRUE(seen().empty());
}

// Keys laid end to end: (A, 2, 0, 0) and (B, 3, 0.5, 0) start at 0 and
// 1.5, 4.5 long; an offset of 1 on B starts it at 2.5; nil times are 0;
// an exchange puts B at -0.5 and A at 2.5; indexes past the keys and a
// move onto itself change nothing; without keys the sequence is 0 long.
TEST_F(Qv7AnimSequenceKeyTest, KeysAreLaidOutEndToEnd)
{
  EXPECT_EQ(on("[(QV7AnimTrackCreateSequenceKey ts ka 2.0 0.0 0.0) (QV7AnimTrackCreateSequenceKey ts kb 3.0 0.5 nil)]"),
            "[1 1]");
  expectKeys({{"ka", 0, 2, 0, 0}, {"kb", 1.5f, 3, 0.5f, 0}}, 4.5f);
  struct Case {
    const char* source;
    const char* result;
    std::vector<Key> keys;
    float length;
  } cases[] = {
      {"QV7AnimTrackSetSequenceKey ts 1 3.0 0.5 1.0", "1", {{"ka", 0, 2, 0, 0}, {"kb", 2.5f, 3, 0.5f, 1}}, 5.5f},
      {"QV7AnimTrackSetSequenceKey ts 1 3.0 0.5 nil", "1", {{"ka", 0, 2, 0, 0}, {"kb", 1.5f, 3, 0.5f, 0}}, 4.5f},
      {"QV7AnimTrackSetSequenceKey ts 0 nil nil nil", "1", {{"ka", 0, 0, 0, 0}, {"kb", -0.5f, 3, 0.5f, 0}}, 2.5f},
      {"QV7AnimTrackSetSequenceKey ts 0 2.0 0.0 0.0", "1", {{"ka", 0, 2, 0, 0}, {"kb", 1.5f, 3, 0.5f, 0}}, 4.5f},
      {"QV7AnimTrackSetSequenceKey ts 2 9.0 9.0 9.0", "1", {{"ka", 0, 2, 0, 0}, {"kb", 1.5f, 3, 0.5f, 0}}, 4.5f},
      {"QV7AnimTrackSetSequenceKey ts (-1) 9.0 9.0 9.0", "1", {{"ka", 0, 2, 0, 0}, {"kb", 1.5f, 3, 0.5f, 0}}, 4.5f},
      {"QV7AnimTrackMoveSequenceKey ts 0 1", "1", {{"kb", -0.5f, 3, 0.5f, 0}, {"ka", 2.5f, 2, 0, 0}}, 4.5f},
      {"QV7AnimTrackMoveSequenceKey ts 1 1", "1", {{"kb", -0.5f, 3, 0.5f, 0}, {"ka", 2.5f, 2, 0, 0}}, 4.5f},
      {"QV7AnimTrackMoveSequenceKey ts 0 2", "1", {{"kb", -0.5f, 3, 0.5f, 0}, {"ka", 2.5f, 2, 0, 0}}, 4.5f},
      {"QV7AnimTrackMoveSequenceKey ts 1 0", "1", {{"ka", 0, 2, 0, 0}, {"kb", 1.5f, 3, 0.5f, 0}}, 4.5f},
      {"QV7AnimTrackRemoveKey ts 2", "1", {{"ka", 0, 2, 0, 0}, {"kb", 1.5f, 3, 0.5f, 0}}, 4.5f},
      {"QV7AnimTrackRemoveKey ts 0", "1", {{"kb", -0.5f, 3, 0.5f, 0}}, 2.5f},
      {"QV7AnimTrackRemoveKey ts 0", "1", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(on(c.source), c.result);
    expectKeys(c.keys, c.length);
  }
  EXPECT_TRUE(seen().empty());
}

// Of two tracks the longer sets the sequence's length; an empty track
// moves nothing; removing the only key of the longest track, or all, and
// destroying a track shorten the sequence.
TEST_F(Qv7AnimSequenceKeyTest, TheLongestTrackSetsTheLength)
{
  EXPECT_FALSE(gaveNil("set ts2 = QV7AnimationCreateAnimTrack q nil 0"));
  EXPECT_EQ(on("[(QV7AnimTrackMoveSequenceKey ts2 0 1) (QV7AnimTrackRemoveKey ts2 0) (QV7AnimTrackRemoveAllKeys ts2)]"),
            "[1 1 1]");
  expectKeys({}, 0, "ts2");
  EXPECT_EQ(on("[(QV7AnimTrackCreateSequenceKey ts ka 2.0 0.0 0.0) (QV7AnimTrackCreateSequenceKey ts2 kb 3.0 0.0 1.0)]"),
            "[1 1]");
  expectKeys({{"kb", 1, 3, 0, 1}}, 4, "ts2");
  expectKeys({{"ka", 0, 2, 0, 0}}, 4, "ts");
  EXPECT_EQ(on("QV7AnimTrackRemoveKey ts2 0"), "1");
  expectKeys({{"ka", 0, 2, 0, 0}}, 2, "ts");
  EXPECT_EQ(on("[(QV7AnimTrackCreateSequenceKey ts2 kb 3.0 0.0 0.0) (QV7AnimTrackRemoveAllKeys ts)]"), "[1 1]");
  expectKeys({}, 3, "ts");
  EXPECT_EQ(on("QV7AnimTrackDestroy ts2"), "1");
  EXPECT_EQ(held(valueOf("ts2")), nullptr);
  EXPECT_EQ(sequence_->GetNumAnimationsTracks(), 1);
  EXPECT_EQ(word("QV7AnimationGetLength o", "q"), 0) << "the remaining track is empty";
  EXPECT_TRUE(seen().empty());
}

// Another scene's animation, the sequence itself and a nil or gone
// animation add nothing: 0 for a refused animation, nil for a missing
// one. Tracks of other kinds and nil indexes give nil.
TEST_F(Qv7AnimSequenceKeyTest, RefusedKeysAddNothing)
{
  ASSERT_EQ(on("QV7AnimTrackCreateSequenceKey ts ka 2.0 0.0 0.0"), "1");
  struct Case {
    const char* source;
    const char* result;
  } cases[] = {
      {"QV7AnimTrackCreateSequenceKey ts kc 1.0 0.0 0.0", "0"},
      {"QV7AnimTrackCreateSequenceKey ts q 1.0 0.0 0.0", "0"},
      {"QV7AnimTrackCreateSequenceKey ts nil 1.0 0.0 0.0", "nil"},
      {"QV7AnimTrackCreateSequenceKey ts gone 1.0 0.0 0.0", "nil"},
      {"QV7AnimTrackGetSequenceKey ts nil", "nil"},
      {"QV7AnimTrackSetSequenceKey ts nil 1.0 0.0 0.0", "nil"},
      {"QV7AnimTrackMoveSequenceKey ts nil 0", "nil"},
      {"QV7AnimTrackMoveSequenceKey ts 0 nil", "nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(on(c.source), c.result);
    expectKeys({{"ka", 0, 2, 0, 0}}, 2);
  }
  for (const char* source : {"QV7AnimTrackCreateSequenceKey t ka 1.0 0.0 0.0", "QV7AnimTrackGetSequenceKey t 0",
                             "QV7AnimTrackSetSequenceKey t 0 1.0 0.0 0.0", "QV7AnimTrackMoveSequenceKey t 0 0"}) {
    SCOPED_TRACE(source);
    EXPECT_TRUE(gaveNil(source)) << "a node track";
  }
  EXPECT_EQ(held<SAnimTrack>(valueOf("t"))->GetNumKeyFrames(), 0);
  EXPECT_TRUE(seen().empty());
}

// A key whose animation has no object reads nil in its place.
TEST_F(Qv7AnimSequenceKeyTest, AKeyOfAnUnboundAnimationReadsNil)
{
  SAnim* bare = robot_->CreateNodeAnimation("bare", 1.0f);
  ASSERT_NE(bare, nullptr);
  ASSERT_NE(track_->AddKey(bare, 1.0f, 0.0f, 0.0f), nullptr);
  const Qv7Value v = eval("QV7AnimTrackGetSequenceKey o 0", "ts");
  ASSERT_TRUE(v.isTuple);
  ASSERT_EQ(v.items.size(), 5u);
  EXPECT_TRUE(v[0].nil());
  EXPECT_EQ(v[2].word, FTOO(1.0f));
}

// A key operation that throws is logged, always, with one line: 0, or nil
// for the key read.
TEST_F(Qv7AnimSequenceKeyTest, AKeyOperationsExceptionIsLogged)
{
  auto* stray = new StrayTrack(anim_);
  anim_->AddAnimationTrack(stray);
  const int32_t entry = MMgetPP(&m);
  ASSERT_EQ(createAnimTrack(&m, channel_, stray, anim_), 0);
  m.pp = entry;
  // o's second track: t was made first.
  ASSERT_EQ(on("let QV7AnimationGetAnimTrack o 1 -> x in [(x != nil) (x != t) (QV7AnimTrackGetNumKeys x)]"), "[1 1 0]");
  struct Case {
    const char* source;
    const char* result;
  } cases[] = {
      {"QV7AnimTrackCreateSequenceKey x ka 1.0 0.0 0.0", "0"},
      {"QV7AnimTrackGetSequenceKey x 0", "nil"},
      {"QV7AnimTrackSetSequenceKey x 0 1.0 0.0 0.0", "0"},
      {"QV7AnimTrackMoveSequenceKey x 0 1", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(on(std::string("let QV7AnimationGetAnimTrack o 1 -> x in ") + c.source), c.result);
    EXPECT_EQ(seen(), (std::vector<LoggedLine>{{2, "QV7AnimationSequenceAddAnim : Bad animation track type"}}));
  }
}
