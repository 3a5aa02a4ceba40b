// Node animations: key frames of a channel, the `animations` of a
// conversion, the engine node animations of a load played back; and the
// bone-name semantics the merges match by.
#include <cmath>
#include <random>

#include "plugins/qv7engine/animation/qv7_node_animation.h"
#include "plugins/qv7engine/import/tests/qv7_import_fixture.h"

namespace {

using QV7::ALKeyFrame;
using QV7::ALScene;
using QV7::ALSceneLoader;
using QV7::ALStringCleaner;

// A channel owning its keys.
struct Channel {
  // The aiNodeAnim destructor deletes its three key arrays, which is why the constructor allocates
  // them with new[]. Calling release() on this pointer hands over the channel together with its
  // keys.
  std::unique_ptr<aiNodeAnim> anim{new aiNodeAnim()};
  // Keys are copied in the order given and nothing is sorted here, so callers pass them in time
  // order.
  Channel(const std::string& node, std::vector<aiVectorKey> positions, std::vector<aiQuatKey> rotations,
          std::vector<aiVectorKey> scales = {})
  {
    anim->mNodeName = node;
    anim->mNumPositionKeys = static_cast<unsigned int>(positions.size());
    // An empty list leaves a count of 0 and a null array; the copy of an empty range then writes
    // nothing.
    anim->mPositionKeys = positions.empty() ? nullptr : new aiVectorKey[positions.size()];
    std::copy(positions.begin(), positions.end(), anim->mPositionKeys);
    anim->mNumRotationKeys = static_cast<unsigned int>(rotations.size());
    anim->mRotationKeys = rotations.empty() ? nullptr : new aiQuatKey[rotations.size()];
    std::copy(rotations.begin(), rotations.end(), anim->mRotationKeys);
    anim->mNumScalingKeys = static_cast<unsigned int>(scales.size());
    anim->mScalingKeys = scales.empty() ? nullptr : new aiVectorKey[scales.size()];
    std::copy(scales.begin(), scales.end(), anim->mScalingKeys);
  }
};

aiVectorKey vk(double t, float x, float y, float z) { return aiVectorKey(t, aiVector3D(x, y, z)); }
// The real part w comes first, as in aiQuaternion's own constructor.
aiQuatKey qk(double t, float w, float x, float y, float z) { return aiQuatKey(t, aiQuaternion(w, x, y, z)); }

// The Part's form: each frame completed from a copy of the whole list.
std::vector<ALKeyFrame> quadratic(const aiNodeAnim* channel)
{
  std::vector<ALKeyFrame> frames = QV7::collectKeyFrames(channel);
  // Frames are completed in place, in index order. This is the slow reference that buildKeyFrames
  // is compared with below.
  for (size_t i = 0; i < frames.size(); i++) frames[i].createInterpolation(frames, nullptr);
  return frames;
}

void expectVec(const aiVector3D& v, double x, double y, double z, const std::string& what)
{
  EXPECT_NEAR(v.x, x, 1e-6) << what;
  EXPECT_NEAR(v.y, y, 1e-6) << what;
  EXPECT_NEAR(v.z, z, 1e-6) << what;
}
// Components are compared one by one, so q and -q count as different here although they turn a
// node alike. The tests that use this therefore fix the sign as well.
void expectQuat(const aiQuaternion& q, double w, double x, double y, double z, const std::string& what)
{
  EXPECT_NEAR(q.w, w, 1e-6) << what;
  EXPECT_NEAR(q.x, x, 1e-6) << what;
  EXPECT_NEAR(q.y, y, 1e-6) << what;
  EXPECT_NEAR(q.z, z, 1e-6) << what;
}

TEST(Qv7ImportKeyFramesTest, FramesMergeAndInterpolateTheThreeKinds)
{
  // The sine and cosine of 45 degrees, so (h, h, 0, 0) is a quarter turn about X.
  const double h = std::sqrt(0.5);
  // Positions at 0 and 10, a rotation at 5: three frames.
  {
    // The frames stand at the union of all key times, 0, 5 and 10. The frame at 5 has no position
    // key and gets the middle of its neighbours, (5, 10, 15). The only rotation key holds before
    // and after its time, and without scale keys the scale is 1.
    Channel c("n", {vk(0, 0, 0, 0), vk(10, 10, 20, 30)}, {qk(5, h, h, 0, 0)});
    const std::vector<ALKeyFrame> f = QV7::buildKeyFrames(c.anim.get());
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].getTime(), 0.0);
    EXPECT_EQ(f[1].getTime(), 5.0);
    EXPECT_EQ(f[2].getTime(), 10.0);
    expectVec(f[1].getPosition().mValue, 5, 10, 15, "halfway");
    for (const ALKeyFrame& k : f) {
      expectQuat(k.getRotation().mValue, h, h, 0, 0, "rotation of 5 at " + std::to_string(k.getTime()));
      expectVec(k.getScale().mValue, 1, 1, 1, "scale");
    }
  }
  // A lone position key at 3: one frame, at 3.
  {
    Channel c("n", {vk(3, 1, 2, 3)}, {});
    const std::vector<ALKeyFrame> f = QV7::buildKeyFrames(c.anim.get());
    ASSERT_EQ(f.size(), 1u);
    // The frame keeps its key's time and is not moved to 0.
    EXPECT_EQ(f[0].getTime(), 3.0);
    expectVec(f[0].getPosition().mValue, 1, 2, 3, "lone key");
    expectQuat(f[0].getRotation().mValue, 1, 0, 0, 0, "identity");
  }
  // 90 degrees about Z, given with w < 0 (135 degrees apart in quaternion
  // space): halfway is 45 degrees the short way.
  {
    // The position key is there only to create a frame at 5, between the two rotation keys. The
    // second rotation has a dot product of -h with the first, so its sign must be flipped before
    // interpolating. Halfway is then a turn of 45 degrees: w = cos(22.5 degrees), about 0.924, and
    // z about 0.383.
    Channel c("n", {vk(5, 0, 0, 0)}, {qk(0, 1, 0, 0, 0), qk(10, -h, 0, 0, -h)});
    const std::vector<ALKeyFrame> f = QV7::buildKeyFrames(c.anim.get());
    ASSERT_EQ(f.size(), 3u);
    expectQuat(f[1].getRotation().mValue, std::cos(M_PI / 8), 0, 0, std::sin(M_PI / 8), "shorter arc");
  }
  // 0.1 tick apart: two frames; equal times: one, the last key's.
  {
    // Three keys give two frames, because the two at 0.2 share one, and its x is 3 and not 2.
    Channel c("n", {vk(0.1, 1, 0, 0), vk(0.2, 2, 0, 0), vk(0.2, 3, 0, 0)}, {});
    const std::vector<ALKeyFrame> f = QV7::buildKeyFrames(c.anim.get());
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].getTime(), 0.1);
    EXPECT_EQ(f[1].getTime(), 0.2);
    expectVec(f[1].getPosition().mValue, 3, 0, 0, "last key wins");
  }
  // A rotation the frame had is kept as it is, unnormalised.
  {
    // Normalising would turn w = 2 into 1, so the value itself shows that the key was left alone.
    Channel c("n", {}, {qk(0, 2, 0, 0, 0)});
    const std::vector<ALKeyFrame> f = QV7::buildKeyFrames(c.anim.get());
    ASSERT_EQ(f.size(), 1u);
    expectQuat(f[0].getRotation().mValue, 2, 0, 0, 0, "unnormalised");
  }
}

TEST(Qv7ImportKeyFramesTest, TheLinearCompletionEqualsTheCopyPerFrame)
{
  // The fixed seed makes the generator give the same sequence on each run.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-3.0f, 3.0f);
  // The steps of 0.25, 0.5 and 0.75 tick spread positions up to tick 100, scales up to 200 and
  // rotations up to 300. Some frames thus have keys of several kinds and others need values filled
  // in, also past the last position key. Multiples of 0.25 are exact in a double, so equal times
  // really compare equal.
  std::uniform_int_distribution<int> tick(0, 400);
  std::vector<aiVectorKey> positions, scales;
  std::vector<aiQuatKey> rotations;
  for (int i = 0; i < 150; i++) {
    positions.push_back(vk(tick(random) * 0.25, value(random), value(random), value(random)));
    scales.push_back(vk(tick(random) * 0.5, value(random), value(random), value(random)));
    aiQuaternion q(value(random), value(random), value(random), value(random));
    q.Normalize();
    rotations.push_back(aiQuatKey(tick(random) * 0.75, q));
  }
  // std::sort may reorder keys of equal time. That does no harm here, since both builds read the
  // same sorted channel and must pick the same key.
  for (auto* keys : {&positions, &scales})
    std::sort(keys->begin(), keys->end(), [](const aiVectorKey& a, const aiVectorKey& b) { return a.mTime < b.mTime; });
  std::sort(rotations.begin(), rotations.end(), [](const aiQuatKey& a, const aiQuatKey& b) { return a.mTime < b.mTime; });
  Channel c("n", positions, rotations, scales);
  const std::vector<ALKeyFrame> fast = QV7::buildKeyFrames(c.anim.get());
  // The two forms must agree bit for bit, so the loop below compares without a tolerance. A change
  // to the arithmetic of the fast form, even one that only rounds differently, fails here.
  const std::vector<ALKeyFrame> slow = quadratic(c.anim.get());
  ASSERT_EQ(fast.size(), slow.size());
  for (size_t i = 0; i < fast.size(); i++) {
    ASSERT_EQ(fast[i].getTime(), slow[i].getTime());
    ASSERT_EQ(fast[i].getPosition().mValue, slow[i].getPosition().mValue) << i;
    ASSERT_EQ(fast[i].getScale().mValue, slow[i].getScale().mValue) << i;
    ASSERT_EQ(fast[i].getRotation().mValue, slow[i].getRotation().mValue) << i;
  }
}

// A model whose plain node "Mover" has two channels: a move from (0, 0, 0)
// at tick 0 to (3, 6, 9) at tick 10, rotating a quarter turn about Y at 10
// ticks, at 3 ticks per second; and a second of one key.
aiScene* animatedModel(double ticks = 3.0)
{
  ModelBuilder b;
  addChild(b.root(), "Mover");
  // From here on the scene is a bare pointer until the caller takes it over; the tests wrap it in
  // a unique_ptr at once.
  aiScene* scene = b.release();
  const double h = std::sqrt(0.5);
  auto* first = new aiAnimation();
  first->mName = "move";
  first->mDuration = 10.0;
  // At 3 ticks per second the 10 ticks last 3.333333 seconds, and the 4 ticks of the second
  // animation last 1.333333. The tests below expect these lengths.
  first->mTicksPerSecond = ticks;
  first->mNumChannels = 1;
  // aiAnimation deletes both the array and the channels in it, so each must come from new.
  first->mChannels = new aiNodeAnim*[1];
  // The Channel is a temporary. Without release() its destructor would delete the aiNodeAnim at
  // the end of this statement and leave a dangling pointer in the animation.
  first->mChannels[0] = Channel("Mover", {vk(0, 0, 0, 0), vk(10, 3, 6, 9)}, {qk(0, 1, 0, 0, 0), qk(10, h, 0, h, 0)}).anim.release();
  auto* second = new aiAnimation();
  second->mName = "still";
  second->mDuration = 4.0;
  second->mTicksPerSecond = ticks;
  second->mNumChannels = 1;
  second->mChannels = new aiNodeAnim*[1];
  second->mChannels[0] = Channel("Mover", {vk(4, 1, 1, 1)}, {}).anim.release();
  scene->mNumAnimations = 2;
  // The scene's destructor deletes the animations and this array.
  scene->mAnimations = new aiAnimation*[2]{first, second};
  return scene;
}

class Qv7ImportNodeAnimTest : public Qv7ImportTest {};

TEST_F(Qv7ImportNodeAnimTest, AConversionWritesOneAnimationsPerChannel)
{
  // The walk is given a bare pointer to the model, so the model is declared first and outlives it.
  std::unique_ptr<aiScene> model(animatedModel());
  ALSceneLoader loader(dir() + "/model.gltf", kGroup, 0, 1.0f);
  // The walk is driven directly here and not through convertFile, so the test makes the output
  // directory itself.
  loader.createDirectory(dir() + "/out");
  // A conversion passes null for the scene and the parent node, and false at the end; the load
  // test below passes a real scene, its root node and true.
  ALScene walk(&loader, nullptr, kGroup, model.get(), nullptr, "model", false);
  walk.convert(dir() + "/out");
  tinyxml2::XMLDocument document;
  ASSERT_EQ(document.LoadFile((dir() + "/out/model.scene").c_str()), tinyxml2::XML_SUCCESS);
  // The first node under `nodes` is the model's root, and Mover is its only child.
  const tinyxml2::XMLElement* mover =
      document.FirstChildElement("scene")->FirstChildElement("nodes")->FirstChildElement("node")->FirstChildElement("node");
  ASSERT_NE(mover, nullptr);
  EXPECT_STREQ(mover->Attribute("name"), "mover1");
  const tinyxml2::XMLElement* animations = mover->FirstChildElement("animations");
  ASSERT_NE(animations, nullptr);
  // Root 0, Mover 1, then the animations' names.
  const char* names[] = {"moveranim2", "moveranim3"};
  const char* lengths[] = {"3.333333", "1.333333"};
  // The step moves to the next sibling, and the assertion at the top of the body catches a missing
  // second element before it is used.
  for (int j = 0; j < 2; j++, animations = animations->NextSiblingElement("animations")) {
    ASSERT_NE(animations, nullptr) << j;
    const tinyxml2::XMLElement* a = animations->FirstChildElement("animation");
    EXPECT_STREQ(a->Attribute("name"), names[j]);
    // Of the animations of one node only the first is enabled and looped, so they do not all drive
    // the node at once.
    EXPECT_STREQ(a->Attribute("enable"), j == 0 ? "true" : "false");
    EXPECT_STREQ(a->Attribute("loop"), j == 0 ? "true" : "false");
    EXPECT_STREQ(a->Attribute("interpolationMode"), "linear");
    EXPECT_STREQ(a->Attribute("rotationInterpolationMode"), "linear");
    EXPECT_STREQ(a->Attribute("length"), lengths[j]);
  }
  const tinyxml2::XMLElement* key =
      mover->FirstChildElement("animations")->FirstChildElement("animation")->LastChildElement("keyframe");
  // Key times are written in seconds, not ticks: 10 / 3.
  EXPECT_STREQ(key->Attribute("time"), "3.333333");
  const tinyxml2::XMLElement* t = key->FirstChildElement("translation");
  EXPECT_STREQ(t->Attribute("x"), "3.000000");
  EXPECT_STREQ(t->Attribute("y"), "6.000000");
  EXPECT_STREQ(t->Attribute("z"), "9.000000");
  // The channel has no scale keys, so the frame's default of 1 is written.
  EXPECT_STREQ(key->FirstChildElement("scale")->Attribute("y"), "1.000000");
  const tinyxml2::XMLElement* r = key->FirstChildElement("rotation");
  EXPECT_STREQ(r->Attribute("qx"), "0.000000");
  // A quarter turn about Y has both qy and qw at sqrt(0.5).
  EXPECT_STREQ(r->Attribute("qy"), "0.707107");
  EXPECT_STREQ(r->Attribute("qz"), "0.000000");
  EXPECT_STREQ(r->Attribute("qw"), "0.707107");
  // translation, scale, rotation in that order.
  EXPECT_STREQ(key->FirstChildElement()->Name(), "translation");
  EXPECT_STREQ(key->LastChildElement()->Name(), "rotation");
}

TEST_F(Qv7ImportNodeAnimTest, ALoadMakesNodeAnimationsThatMoveTheNodeAsTheKeysDo)
{
  std::unique_ptr<aiScene> model(animatedModel());
  QV7::SScene* s = scene();
  ALSceneLoader loader(dir() + "/model.gltf", s->GetGroupName(), 0, 1.0f);
  ALScene walk(&loader, s, s->GetGroupName(), model.get(), s->GetRootNode(), "model", true);
  std::vector<QV7::SNode*> nodes;
  std::vector<QV7::SMaterial*> materials;
  ASSERT_TRUE(walk.load(nodes, materials));
  QV7::SNode* mover = nullptr;
  // The node is found by the animation it carries. That name ends in the same number as in the
  // conversion, so both ways of walking the model must draw numbers from the counter in the same
  // order.
  for (QV7::SNode* n : nodes)
    if (n->GetAnimation("moveranim2")) mover = n;
  ASSERT_NE(mover, nullptr);
  QV7::SAnim* move = mover->GetAnimation("moveranim2");
  ASSERT_NE(move, nullptr);
  EXPECT_FLOAT_EQ(move->GetLength(), 3.333333f);
  // The animation has one channel and so gets one track, which is named "0".
  ASSERT_EQ(move->GetNumAnimationsTracks(), 1);
  QV7::SAnimTrack* track = move->GetAnimationTrack(0);
  EXPECT_EQ(track->GetName(), "0");
  ASSERT_EQ(track->GetNumKeyFrames(), 2);
  EXPECT_FLOAT_EQ(track->GetKeyPositionTime(1), 3.333333f);
  ASSERT_NE(mover->GetAnimation("moveranim3"), nullptr);
  // Played back: at each key time the node stands where the keys put it.
  // Not looping, so that the end is not taken back to the start.
  move->SetEnable(true);
  move->SetLoop(false);
  // `fraction` is the part of the animation that has passed. At half time the node is expected at
  // (1.5, 3, 4.5), turned by 45 degrees, which needs the engine to interpolate between the two key
  // frames.
  for (const auto& [seconds, fraction] :
       {std::pair<float, double>{0.0f, 0.0}, {3.333333f, 1.0}, {1.6666665f, 0.5}}) {
    move->Apply(seconds);
    const Ogre::Vector3 p = mover->GetPosition();
    EXPECT_NEAR(p.x, 3.0 * fraction, 1e-5) << seconds;
    EXPECT_NEAR(p.y, 6.0 * fraction, 1e-5);
    EXPECT_NEAR(p.z, 9.0 * fraction, 1e-5);
    const Ogre::Quaternion q = mover->GetOrientation();
    const double angle = fraction * M_PI / 2;
    // The absolute values allow either sign, since q and -q are the same orientation.
    EXPECT_NEAR(std::abs(q.w), std::cos(angle / 2), 1e-5);
    EXPECT_NEAR(std::abs(q.y), std::sin(angle / 2), 1e-5);
  }
}

TEST(Qv7ImportBoneNamesTest, NormalisedNamesAndSemantics)
{
  const std::pair<const char*, const char*> normal[] = {
      {"mixamorig:LeftForeArm", "leftforearm"}, {"Bip01 L Thigh", "l thigh"}, {"Armature|Spine_end", "spine"}};
  for (const auto& [in, out] : normal) EXPECT_EQ(ALStringCleaner::normalizeBoneName(in), out) << in;
  // The side comes first in a label whatever the convention of the name. Different words share a
  // label, as Pelvis gives hips and Chest gives spine, and a digit stays, so Spine2 does not fall
  // together with Spine.
  const std::pair<const char*, const char*> semantic[] = {
      {"mixamorig:LeftArm", "left_upper_arm"}, {"RightHand", "right_hand"}, {"Spine2", "spine2"},
      {"Head", "head"}, {"Pelvis", "hips"}, {"Chest", "spine"}, {"Leg", "left_eg"}, {"Hand", "_hand"},
      {"Right Foot", "right_foot"}, {"Arm Left", "left_left"}};
  for (const auto& [in, out] : semantic) EXPECT_EQ(ALStringCleaner::getBoneSemantic(in), out) << in;
}

TEST(Qv7ImportBoneNamesTest, BoneMapsUseEachTargetOnce)
{
  using Map = std::map<std::string, std::string>;
  // Names of the first list become the keys and those of the second the values. Matching ignores
  // the mixamorig prefix, but the map keeps both names as they were given.
  EXPECT_EQ(ALStringCleaner::createBoneMap({"Hips", "LeftArm"}, {"mixamorig:Hips", "mixamorig:LeftArm"}),
            (Map{{"Hips", "mixamorig:Hips"}, {"LeftArm", "mixamorig:LeftArm"}}));
  // Two names of one label, one target of it: the later one falls through
  // to containment ("hand" in "lefthand2"), then to nothing.
  EXPECT_EQ(ALStringCleaner::createBoneMap({"L_Hand", "LeftHand2", "Tail"}, {"left hand", "hand"}),
            (Map{{"L_Hand", "left hand"}, {"LeftHand2", "hand"}}));
  // Lower case first: an exact match is kept from a later label match.
  EXPECT_EQ(ALStringCleaner::createBoneMap({"Spine", "SPINE"}, {"spine"}), (Map{{"Spine", "spine"}}));
}

}  // namespace
