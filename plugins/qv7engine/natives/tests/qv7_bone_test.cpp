// "QV7Bone.pkg" in process: its 4 rows, the objects of an entity's bones
// and root bones, and world orientations seen from a bone, through scripts
// on the engine loaded on Xvfb.
#include <OgreEntity.h>

#include <set>

#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/tests/qv7_signature.h"
#include "plugins/qv7engine/natives/qv7_bone_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_entity_fixture.h"

using namespace QV7;

namespace {

const Qv7ExpectedNative kNatives[] = {
    {"QV7BoneListFromMesh", "fun [QV7_OBJECT] [QV7_OBJECT r1]"},
    {"QV7GetRootBoneFromMesh", "fun [QV7_OBJECT] QV7_OBJECT"},
    {"QV7GetRootBonesFromMesh", "fun [QV7_OBJECT] [QV7_OBJECT r1]"},
    {"QV7GetBoneLocalOrientation", "fun [QV7_OBJECT [F F F F]] [F F F F]"},
};

// An entity of noskeleton.mesh named e with robot.skeleton bound by the
// entity package: bones Spine (the root), Arm and Head.
class Qv7BoneTest : public Qv7EntityNativesTest {
 protected:
  void SetUp() override
  {
    Qv7EntityNativesTest::SetUp();
    if (HasFatalFailure()) return;
    e_ = fileEntity("e");
    ASSERT_EQ(on("(QV7EntityAttachSkeleton o (_P \"robot.skeleton\")) == o", e_), "1");
    ASSERT_NE(e_->GetSkeleton(), nullptr);
  }
  // Script values are looked up at each use: the heap moves.
  int32_t boneValue(const char* name) { return objectOf(QV7T_OBJECT, node(name)); }
  // The values of a script list, in its order.
  std::vector<int32_t> items(int32_t list)
  {
    std::vector<int32_t> out;
    for (; list != NIL; list = MMfetch(&m, OTOP(list), 1)) out.push_back(MMfetch(&m, OTOP(list), 0));
    return out;
  }
  // The native's result for the bone and a quaternion tuple made here (a
  // component may be nil); empty for nil.
  std::vector<float> local(SNode* bone, std::vector<int32_t> q)
  {
    m.gcLock++;
    for (int32_t c : q) MMpush(&m, c);
    EXPECT_TRUE(QV7args::makeTuple(&m, static_cast<int>(q.size())));
    const int32_t tuple = MMpull(&m);
    const int32_t r = call("QV7GetBoneLocalOrientation", {objectOf(QV7T_OBJECT, bone), tuple});
    m.gcLock--;
    std::vector<float> out;
    if (r != NIL)
      for (int i = 0; i < 4; i++) out.push_back(OTOF(MMfetch(&m, OTOP(r), i)));
    return out;
  }

  SEntity* e_ = nullptr;
};

bool near(const std::vector<float>& got, const Ogre::Quaternion& q)
{
  return got.size() == 4 && std::abs(got[0] - q.x) < 1e-5f && std::abs(got[1] - q.y) < 1e-5f &&
         std::abs(got[2] - q.z) < 1e-5f && std::abs(got[3] - q.w) < 1e-5f;
}

}  // namespace

TEST_F(Qv7BoneTest, TheTableHasItsRowsInOrderWithTheirCountsAndSignatures)
{
  static_assert(std::size(kNatives) == QV7_BONE_ROWS);
  qv7ExpectNativeRows(pluginRecord().rows, kNatives);
  EXPECT_EQ(KIVOfreeBone(), 0);
}

// Every bone's object, in the map's order (compared as a set), the root
// bones and the one root; nil for what has no skeleton.
TEST_F(Qv7BoneTest, TheBonesAndRootBonesOfAnEntity)
{
  const auto e = [&] { return objectOf(QV7T_OBJECT, e_); };
  const std::vector<int32_t> all = items(call("QV7BoneListFromMesh", {e()}));
  EXPECT_EQ(std::multiset<int32_t>(all.begin(), all.end()),
            (std::multiset<int32_t>{boneValue("e.Spine"), boneValue("e.Arm"), boneValue("e.Head")}));
  EXPECT_EQ(items(call("QV7GetRootBonesFromMesh", {e()})), std::vector<int32_t>{boneValue("e.Spine")});
  EXPECT_EQ(call("QV7GetRootBoneFromMesh", {e()}), boneValue("e.Spine"));
  EXPECT_NE(boneValue("e.Spine"), NIL);
  // The map's order, whatever it is.
  std::vector<int32_t> mapped;
  for (const auto& [name, bone] : e_->GetSkeleton()->GetBones()) mapped.push_back(objectOf(QV7T_OBJECT, bone));
  EXPECT_EQ(all, mapped);

  for (const Qv7ExpectedNative& native : {kNatives[0], kNatives[1], kNatives[2]}) {
    SCOPED_TRACE(native.name);
    for (SNode* other : {node("ball"), static_cast<SNode*>(cam_), node("n"), node("e.Arm")})
      EXPECT_EQ(call(native.name, {objectOf(QV7T_OBJECT, other)}), NIL) << other->GetName();
    EXPECT_EQ(call(native.name, {NIL}), NIL);
  }
  // Shared, the list is the shared node's.
  SEntity* twin = fileEntity("twin");
  twin->AttachToParent(e_->GetParentSceneNode());
  SNode* holder = s_->CreateNode("holder");
  ASSERT_EQ(bind(holder), 0);
  e_->AttachToParent(holder);
  twin->AttachToParent(holder);
  ASSERT_EQ(on("(QV7EntityAttachSharedSkeleton o (_P \"robot.skeleton\")) == o", e_), "1");
  ASSERT_EQ(on("(QV7EntityAttachSharedSkeleton o (_P \"robot.skeleton\")) == o", twin), "1");
  m.gcLock++;
  const std::vector<int32_t> shared = items(call("QV7BoneListFromMesh", {objectOf(QV7T_OBJECT, twin)}));
  EXPECT_EQ(shared.size(), 3u);
  EXPECT_EQ(shared, items(call("QV7BoneListFromMesh", {e()})));
  EXPECT_EQ(std::count(shared.begin(), shared.end(), NIL), 0);
  m.gcLock--;
}

// The world orientation, made of unit length, in the bone's space: the
// identity from [0 0 0 2], the engine's answer for a turned bone; nil for
// a node that is no bone, a nil component and a zero quaternion.
TEST_F(Qv7BoneTest, AWorldOrientationSeenFromABone)
{
  auto* arm = static_cast<SBone*>(node("e.Arm"));
  const float one = 1.0f, two = 2.0f, zero = 0.0f;
  EXPECT_TRUE(near(local(arm, {FTOO(zero), FTOO(zero), FTOO(zero), FTOO(two)}),
                   arm->ConvertWorldToLocalOrientation(Ogre::Quaternion::IDENTITY)));
  e_->SetOrientation(Ogre::Quaternion(Ogre::Radian(0.7f), Ogre::Vector3::UNIT_Z));
  arm->SetOrientation(Ogre::Quaternion(Ogre::Radian(0.4f), Ogre::Vector3::UNIT_X));
  frames(1);
  // [0 1 0 1], of length sqrt 2.
  const Ogre::Quaternion unit(std::sqrt(0.5f), 0, std::sqrt(0.5f), 0);
  const Ogre::Quaternion expected = arm->ConvertWorldToLocalOrientation(unit);
  EXPECT_FALSE(expected.equals(unit, Ogre::Radian(1e-3f))) << "a turned bone answers another orientation";
  EXPECT_TRUE(near(local(arm, {FTOO(zero), FTOO(one), FTOO(zero), FTOO(one)}), expected));

  EXPECT_TRUE(local(arm, {FTOO(zero), FTOO(zero), FTOO(zero), FTOO(zero)}).empty());
  EXPECT_TRUE(local(arm, {FTOO(zero), NIL, FTOO(zero), FTOO(one)}).empty());
  for (SNode* other : {node("ball"), node("n"), static_cast<SNode*>(e_), static_cast<SNode*>(e_->GetSkeleton())})
    EXPECT_TRUE(local(other, {FTOO(zero), FTOO(zero), FTOO(zero), FTOO(one)}).empty())
        << other->GetName();
  EXPECT_EQ(call("QV7GetBoneLocalOrientation", {boneValue("e.Arm"), NIL}), NIL);
  EXPECT_EQ(call("QV7GetBoneLocalOrientation", {NIL, NIL}), NIL);
}

// A list or tuple the heap cannot hold: nil and the out-of-memory code.
TEST_F(Qv7BoneTest, AResultTheHeapCannotHoldGivesNil)
{
  const int32_t savedMax = MAX_TAPE_SIZE;
  MAX_TAPE_SIZE = m.tapeSize;
  int32_t result = 0;
  const auto entity = [&] { MMpush(&m, objectOf(QV7T_OBJECT, e_)); };
  for (const char* name : {"QV7BoneListFromMesh", "QV7GetRootBonesFromMesh"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(callTight(name, 1, entity, 0, &result), -1);
    EXPECT_EQ(result, NIL);
    EXPECT_EQ(callTight(name, 1, entity, 200, &result), 0);
    EXPECT_NE(result, NIL);
  }
  const auto push = [&] {
    MMpush(&m, boneValue("e.Arm"));
    for (int i = 0; i < 4; i++) MMpush(&m, FTOO(i == 3 ? 1.0f : 0.0f));
    ASSERT_TRUE(QV7args::makeTuple(&m, 4));
  };
  EXPECT_EQ(callTight("QV7GetBoneLocalOrientation", 2, push, 0, &result), -1);
  EXPECT_EQ(result, NIL);
  EXPECT_EQ(callTight("QV7GetBoneLocalOrientation", 2, push, 200, &result), 0);
  EXPECT_NE(result, NIL);
  MAX_TAPE_SIZE = savedMax;
}
