// Skinned models: shared skeletons, the skeleton build, skeletal
// animations, the bind-pose bake, bone assignments and skeleton files.
#include <OgreAnimation.h>
#include <OgreAnimationTrack.h>
#include <OgreBone.h>
#include <OgreKeyFrame.h>
#include <OgreMeshManager.h>
#include <OgreSkeletonManager.h>
#include <OgreSubMesh.h>

#include <cmath>

#include "plugins/qv7engine/import/tests/qv7_import_fixture.h"

namespace {

using QV7::ALMesh;
using QV7::ALScene;
using QV7::ALSceneLoader;
using QV7::ALSkeleton;

// RotationZ writes its result into the matrix it is handed, so the turn is returned through a
// local. The angle is in radians and counter-clockwise seen from +Z: a quarter turn takes (1, 0,
// 0) to (0, 1, 0).
aiMatrix4x4 turnZ(float radians)
{
  aiMatrix4x4 m;
  aiMatrix4x4::RotationZ(radians, m);
  return m;
}

// bindFull is the bone's whole transform in the binding pose, not the one relative to its parent;
// its inverse becomes the offset matrix. A {} for it is the identity, and {} for the weights makes
// a bone that only counts by its name.
aiBone* bone(const std::string& name, const aiMatrix4x4& bindFull, std::vector<std::pair<unsigned int, float>> weights)
{
  auto* b = new aiBone();
  b->mName = name;
  // Inverse() changes the matrix it is called on, hence the copy of the const argument.
  b->mOffsetMatrix = aiMatrix4x4(bindFull).Inverse();
  b->mNumWeights = static_cast<unsigned int>(weights.size());
  b->mWeights = weights.empty() ? nullptr : new aiVertexWeight[weights.size()];
  for (size_t i = 0; i < weights.size(); i++) b->mWeights[i] = aiVertexWeight(weights[i].first, weights[i].second);
  return b;
}

// The mesh takes the bones over and deletes them with itself. An array that was there before is
// not freed: a test that replaces the bones keeps the old pointer, carries its bones into the new
// list and then deletes the old array alone.
void setBones(aiMesh* m, std::vector<aiBone*> bones)
{
  m->mNumBones = static_cast<unsigned int>(bones.size());
  m->mBones = new aiBone*[bones.size()];
  std::copy(bones.begin(), bones.end(), m->mBones);
}

// Key times are in ticks, which the animation's rate turns into seconds. Each caller gives at
// least one position key; rotation keys may be left out, and the pointer is then null with a count
// of 0. Scaling keys are never set.
aiNodeAnim* channel(const std::string& node, std::vector<aiVectorKey> positions, std::vector<aiQuatKey> rotations)
{
  auto* c = new aiNodeAnim();
  c->mNodeName = node;
  c->mNumPositionKeys = static_cast<unsigned int>(positions.size());
  c->mPositionKeys = new aiVectorKey[positions.size()];
  std::copy(positions.begin(), positions.end(), c->mPositionKeys);
  c->mNumRotationKeys = static_cast<unsigned int>(rotations.size());
  c->mRotationKeys = rotations.empty() ? nullptr : new aiQuatKey[rotations.size()];
  std::copy(rotations.begin(), rotations.end(), c->mRotationKeys);
  return c;
}

// Grows the scene's array by one: the pointers are copied to a larger array and only the old array
// is deleted, so the animations already there live on. With the first animation the old array is
// null and empty, which both the copy and the delete accept. The scene then owns the new animation
// and its channels.
void addAnimation(aiScene* s, const std::string& name, double duration, double ticks, std::vector<aiNodeAnim*> channels)
{
  auto* a = new aiAnimation();
  a->mName = name;
  a->mDuration = duration;
  a->mTicksPerSecond = ticks;
  a->mNumChannels = static_cast<unsigned int>(channels.size());
  a->mChannels = new aiNodeAnim*[channels.size()];
  std::copy(channels.begin(), channels.end(), a->mChannels);
  auto** all = new aiAnimation*[s->mNumAnimations + 1];
  std::copy(s->mAnimations, s->mAnimations + s->mNumAnimations, all);
  // The old count is the index of the new last slot; the same statement raises the count.
  all[s->mNumAnimations++] = a;
  delete[] s->mAnimations;
  s->mAnimations = all;
}

// Root > Body (mesh "skin", vertex i at (i, 2i, 0)) and Root > Armature >
// Hips (0, 1, 0) > Spine (0, 1, 0). Hips weighs vertex 0, Spine vertex 1;
// vertex 2 has no weight. The offsets are the inverse binding poses.
struct Rig {
  ModelBuilder b;
  // These four point into the node tree below b.root(), which owns them. They are kept so that a
  // test can change a transform or hang a further mesh on a node after the rig is made.
  aiNode* body;
  aiNode* armature;
  aiNode* hips;
  aiNode* spine;
  Rig()
  {
    body = addChild(b.root(), "Body");
    armature = addChild(b.root(), "Armature");
    hips = addChild(armature, "Hips", translation(0, 1, 0));
    spine = addChild(hips, "Spine", translation(0, 1, 0));
    b.mesh(body, "skin", 3, 1);
    aiMesh* m = b.get()->mMeshes[0];
    // Each normal lies along x, so a quarter turn about Z shows plainly as (0, 1, 0), while a
    // translation must leave it as it is.
    m->mNormals = new aiVector3D[3];
    for (int i = 0; i < 3; i++) m->mNormals[i] = aiVector3D(1, 0, 0);
    // The binding poses are the nodes' rest transforms multiplied down the tree: Hips at 0 + 1 = 1
    // and Spine at 1 + 1 = 2 along y. Node transform times offset is therefore the identity until
    // a test changes a node.
    setBones(m, {bone("Hips", translation(0, 1, 0), {{0, 1.0f}}), bone("Spine", translation(0, 2, 0), {{1, 1.0f}})});
  }
  aiScene* scene() { return b.get(); }
};

// Holds one conversion at a time. The tests make a scene, hand it to walk() and then either call
// single steps of the walk or let convert() run them all. What happened is read from the OGRE
// objects, the written files and the logged lines.
class Qv7ImportSkeletonTest : public Qv7ImportTest {
 protected:
  void TearDown() override
  {
    // The walk was given a plain pointer to the loader, so it has to go first.
    walk_.reset();
    loader_.reset();
    Qv7ImportTest::TearDown();
  }
  // A conversion walk over the scene, its bone names set.
  ALScene& walk(aiScene* s, unsigned int options = 0)
  {
    // Assigning here destroys an earlier loader while walk_ may still point at it, so a test that
    // calls walk() more than once resets walk_ in between.
    loader_ = std::make_unique<ALSceneLoader>(dir() + "/model.gltf", kGroup, options, 1.0f);
    walk_ = std::make_unique<ALScene>(loader_.get(), nullptr, kGroup, s, nullptr, "model", false);
    // The walk is told the node of every bone of every mesh. A bone whose name no node bears
    // passes null, which the bake test does on purpose with "Nowhere".
    for (unsigned int i = 0; i < s->mNumMeshes; i++)
      for (unsigned int b = 0; b < s->mMeshes[i]->mNumBones; b++)
        walk_->setBones(s->mRootNode->FindNode(s->mMeshes[i]->mBones[b]->mName));
    return *walk_;
  }
  // Fetches the pending lines and keeps those whose mask is exactly the given one; the rest are
  // dropped, so a second call for another mask would not see them. In these tests 16 brings
  // progress and skip messages and 2 brings failures. A bare takeLines() before a step clears what
  // the setup logged.
  std::vector<std::string> texts(int mask)
  {
    std::vector<std::string> out;
    for (const LoggedLine& l : takeLines())
      if (l.mask == mask) out.push_back(l.text);
    return out;
  }
  // Declared before walk_, so that the implicit destruction, which runs in reverse order, also
  // ends the walk before its loader.
  std::unique_ptr<ALSceneLoader> loader_;
  std::unique_ptr<ALScene> walk_;
};

TEST_F(Qv7ImportSkeletonTest, BoneSetsThatFitShareASkeleton)
{
  // Root > Rig > A > B > C and A > D, E; meshes M1 (bones A, B, C), M2 (B,
  // C, D: two of three shared), M3 (E alone: no fit, but the same root).
  ModelBuilder b;
  aiNode* rigNode = addChild(b.root(), "Rig");
  aiNode* a = addChild(rigNode, "A");
  addChild(addChild(a, "B"), "C");
  addChild(a, "D");
  addChild(a, "E");
  aiNode* m1 = addChild(b.root(), "M1");
  aiNode* m2 = addChild(b.root(), "M2");
  aiNode* m3 = addChild(b.root(), "M3");
  for (aiNode* n : {m1, m2, m3}) b.mesh(n, "m", 3, 1);
  // Identity poses and no weights: the choice of a skeleton depends on the names and on the place
  // of the nodes in the tree.
  setBones(b.get()->mMeshes[0], {bone("A", {}, {}), bone("B", {}, {}), bone("C", {}, {})});
  setBones(b.get()->mMeshes[1], {bone("B", {}, {}), bone("C", {}, {}), bone("D", {}, {})});
  setBones(b.get()->mMeshes[2], {bone("E", {}, {})});
  ALScene& w = walk(b.get());
  // The root is the bone whose parent lies outside the set: C's parent B is inside, B's parent A
  // is not.
  EXPECT_EQ(w.findRootBone({"B", "C"}), "B");
  // Every parent inside the set, or no node at all: the smallest name.
  EXPECT_EQ(w.findRootBone({"Zed", "Why"}), "Why");
  EXPECT_TRUE(w.areBoneSetsCompatible({"A", "B", "C"}, {"B", "C", "X"}));   // 2 of 3
  EXPECT_FALSE(w.areBoneSetsCompatible({"B", "X"}, {"C", "Y"}));           // none, roots differ
  // The one common bone, A, is half of the smaller set of two but only a quarter of the larger set
  // of four.
  EXPECT_TRUE(w.areBoneSetsCompatible({"A", "D"}, {"A", "E", "X", "Y"}));  // half, same root A
  EXPECT_FALSE(w.areBoneSetsCompatible({}, {"A"}));

  // M1's root A is also M2's and M3's; M2 fits: a shared skeleton of 3.
  takeLines();
  // The mesh's own name is only used when the skeleton is not shared. Here three meshes lead to
  // root A, so the name comes from the node above it, Rig, in lower case with a running number.
  Ogre::SkeletonPtr first = w.getOrCreateSharedSkeleton(m1, "m1own");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->getName(), "rig_sharedskeleton0");
  EXPECT_EQ(texts(16), std::vector<std::string>{"Creating SHARED skeleton: rig_sharedskeleton0 for 3 meshes"});
  EXPECT_EQ(w.getOrCreateSharedSkeleton(m2, "m2own"), first);
  EXPECT_EQ(w.getOrCreateSharedSkeleton(m3, "m3own"), first);
  // The set is the union of the three meshes' bones plus Rig, which no mesh lists: the node above
  // the root bone belongs to the skeleton too.
  EXPECT_EQ(w.getSharedSkeletons().at("rig_sharedskeleton0").boneNames,
            (std::set<std::string>{"A", "B", "C", "D", "E", "Rig"}));
}

TEST_F(Qv7ImportSkeletonTest, AnUnsharedRootGivesAMeshSpecificSkeletonBuiltOnce)
{
  Rig rig;
  ALScene& w = walk(rig.scene());
  takeLines();
  // Only one mesh uses this root, so the given name is taken as it is, both for the skeleton and
  // as its key in the map of shared skeletons.
  Ogre::SkeletonPtr s = w.getOrCreateSharedSkeleton(rig.body, "body7");
  ASSERT_TRUE(s);
  EXPECT_EQ(texts(16), std::vector<std::string>{"Creating MESH-SPECIFIC skeleton: body7"});
  // The bones are made in this step even though the rig has no animation; before it the skeleton
  // exists but is empty.
  w.processAnimationsForSkeleton(s, rig.body);
  // The armature's top first, then Hips and Spine breadth first.
  ASSERT_EQ(s->getNumBones(), 3);
  EXPECT_EQ(s->getBone(0)->getName(), "armature");
  EXPECT_EQ(s->getBone(1)->getName(), "hips");
  EXPECT_EQ(s->getBone(2)->getName(), "spine");
  EXPECT_EQ(s->getBone(2)->getParent(), s->getBone(1));
  EXPECT_EQ(s->getBone(1)->getParent(), s->getBone(0));
  // Positions are relative to the parent bone: (0, 1, 0), not the (0, 2, 0) the spine has in the
  // whole model.
  EXPECT_EQ(s->getBone(2)->getPosition(), Ogre::Vector3(0, 1, 0));
  EXPECT_TRUE(w.getSharedSkeletons().at("body7").animationsProcessed);
  // A second time: nothing more.
  w.processAnimationsForSkeleton(s, rig.body);
  // A new ALSkeleton over a filled skeleton has to take up the bones it finds, since OGRE refuses
  // a second bone of the same name. Its list must still come out complete and in the order of the
  // handles, with Hips at index 1.
  ALSkeleton again(&w, s, rig.body);
  again.build();
  again.build();
  EXPECT_EQ(s->getNumBones(), 3);
  EXPECT_EQ(again.getBones().size(), 3u);
  EXPECT_EQ(again.getBones()[1].node, rig.hips);
}

TEST_F(Qv7ImportSkeletonTest, BuildNeedsAMeshNodeAndSkipsBonesOnMeshes)
{
  Rig rig;
  ALScene& w = walk(rig.scene());
  // Created as a manual resource, so that OGRE does not look for a file of that name. The walk
  // knows nothing of this skeleton, which is why the test removes it itself at the end.
  Ogre::SkeletonPtr s = Ogre::SkeletonManager::getSingleton().create("lone", kGroup, true);
  s->load();
  takeLines();
  ALSkeleton none(&w, s, nullptr);
  none.build();
  // The armature is a real node but carries no mesh, so there are no bones to read from it.
  ALSkeleton meshless(&w, s, rig.armature);
  meshless.build();
  EXPECT_EQ(texts(2), (std::vector<std::string>{
                          "ALSkeleton::build() - Cannot build skeleton from mesh: mNode is null",
                          "ALSkeleton::build() - Cannot build skeleton from mesh: node has no meshes"}));
  EXPECT_FALSE(none.isBuilt());
  EXPECT_EQ(s->getNumBones(), 0);
  // A bone whose node carries meshes brings nothing.
  rig.b.mesh(rig.spine, "on bone", 3, 1);
  setBones(rig.scene()->mMeshes[1], {bone("Spine", {}, {})});
  ALSkeleton onMesh(&w, s, rig.spine);
  onMesh.build();
  // Leaving out the only bone is no failure: the build counts as done with an empty skeleton,
  // unlike the two refusals above.
  EXPECT_TRUE(onMesh.isBuilt());
  EXPECT_EQ(s->getNumBones(), 0);
  // A node listed as its own child is logged and skipped.
  Ogre::SkeletonPtr t = Ogre::SkeletonManager::getSingleton().create("selfish", kGroup, true);
  t->load();
  ALSkeleton selfish(&w, t, rig.body);
  // Built while the tree is still sound, so that makeHierarchy() below finds its bones and only
  // the links between them are made anew.
  selfish.build();
  // The child list is swapped for one that holds Hips itself beside the real child. It must be put
  // back before the scene goes: a node deletes its children, and Hips would otherwise delete
  // itself again.
  aiNode** kept = rig.hips->mChildren;
  aiNode** children = new aiNode*[2]{rig.spine, rig.hips};
  rig.hips->mChildren = children;
  rig.hips->mNumChildren = 2;
  takeLines();
  selfish.makeHierarchy();
  rig.hips->mChildren = kept;
  rig.hips->mNumChildren = 1;
  delete[] children;
  // The message gives the node's name as in the source, not the lower-case name of the bone.
  EXPECT_EQ(texts(16), std::vector<std::string>{"Warning: Bone Hips references itself as child, skipping."});
  Ogre::SkeletonManager::getSingleton().remove(t->getHandle());
  Ogre::SkeletonManager::getSingleton().remove(s->getHandle());
}

// The keys of the spine's track, by time.
std::vector<Ogre::TransformKeyFrame*> keys(const Ogre::SkeletonPtr& s, const std::string& animation, const std::string& b)
{
  std::vector<Ogre::TransformKeyFrame*> out;
  Ogre::Animation* a = s->getAnimation(animation);
  const unsigned short handle = s->getBone(b)->getHandle();
  if (!a->hasNodeTrack(handle)) return out;
  Ogre::NodeAnimationTrack* t = a->getNodeTrack(handle);
  for (unsigned short k = 0; k < t->getNumKeyFrames(); k++) out.push_back(t->getNodeKeyFrame(k));
  return out;
}

TEST_F(Qv7ImportSkeletonTest, SkeletalAnimationsAreKeyedOnTheBindingPose)
{
  Rig rig;
  // The cosine and the sine of 45 degrees. A quaternion holds half the angle, so (h, 0, 0, h),
  // written w first, is a turn of 90 degrees about Z.
  const double h = std::sqrt(0.5);
  // A quarter turn of the spine about Z over 10 ticks at 10 per second,
  // its position key the rest position (a rotation-only channel).
  addAnimation(rig.scene(), ALSkeleton::kServiceMarker, 10, 10,
               {channel("Spine", {aiVectorKey(0, aiVector3D(0, 1, 0))},
                        {aiQuatKey(0, aiQuaternion(1, 0, 0, 0)), aiQuatKey(10, aiQuaternion(h, 0, 0, h))})});
  // Body is no bone of the skeleton, so this animation brings no track and is left out. It uses up
  // no number either: the next one is still called prefixed1.
  addAnimation(rig.scene(), "Unrelated", 5, 10, {channel("Body", {aiVectorKey(0, aiVector3D(1, 0, 0))}, {})});
  // Named like the spine after normalisation only; its keys are read from
  // the node of its exact name. No rate: 25 per second.
  addChild(rig.scene()->mRootNode, "rig:Spine", translation(0, 1, 0));
  // 50 ticks at the assumed 25 per second last 2 s. The keys go from y = 1 to y = 3 over a rest
  // position of y = 1, so the translations to expect are 0 and 2.
  addAnimation(rig.scene(), "Prefixed", 50, 0,
               {channel("rig:Spine", {aiVectorKey(0, aiVector3D(0, 1, 0)), aiVectorKey(50, aiVector3D(0, 3, 0))}, {})});
  ALScene& w = walk(rig.scene());
  // The names of the animations end in a number from this counter; starting it at 0 makes base0
  // and prefixed1 predictable.
  QV7::ALStringCleaner::resetUID();
  Ogre::SkeletonPtr s = w.getOrCreateSharedSkeleton(rig.body, "body");
  w.processAnimationsForSkeleton(s, rig.body);
  // Three animations went in and two come out, the one on Body being dropped.
  ASSERT_EQ(s->getNumAnimations(), 2);
  ASSERT_TRUE(s->hasAnimation("base0"));
  EXPECT_FLOAT_EQ(s->getAnimation("base0")->getLength(), 1.0f);
  // Only a turn: no key translation, the rotation the key's own.
  std::vector<Ogre::TransformKeyFrame*> turn = keys(s, "base0", "spine");
  ASSERT_EQ(turn.size(), 2u);
  // An OGRE key is an offset from the binding pose, not a position: the key (0, 1, 0) less the
  // rest (0, 1, 0) leaves nothing. A key that kept the full position would move the spine to y = 3
  // in playback.
  for (Ogre::TransformKeyFrame* k : turn) EXPECT_LT(k->getTranslate().length(), 1e-6);
  EXPECT_NEAR(turn[1]->getRotation().w, h, 1e-6);
  EXPECT_NEAR(turn[1]->getRotation().z, h, 1e-6);
  EXPECT_FLOAT_EQ(turn[1]->getTime(), 1.0f);
  // OGRE's playback puts the spine where the source's transforms do: at
  // (0, 2, 0), turned by a * 90 degrees.
  for (const float t : {0.0f, 0.5f, 1.0f}) {
    // apply() adds to the present pose of the bones, so without going back to the binding pose
    // each pass would pile up on the one before.
    s->reset();
    s->getAnimation("base0")->apply(s.get(), t);
    Ogre::Bone* spine = s->getBone("spine");
    spine->_update(true, false);
    s->getBone("armature")->_update(true, false);
    const Ogre::Vector3 p = spine->_getDerivedPosition();
    EXPECT_NEAR(p.x, 0, 1e-5) << t;
    EXPECT_NEAR(p.y, 2, 1e-5) << t;
    const Ogre::Quaternion q = spine->_getDerivedOrientation();
    // The turn at time t is t * 90 degrees and the quaternion holds half of it, t * 45 degrees: at
    // 0.5 s w is cos 22.5 = 0.924 and z is sin 22.5 = 0.383. Halfway between two keys linear and
    // spherical interpolation agree, so the check holds for either.
    EXPECT_NEAR(q.w, std::cos(t * M_PI / 4), 1e-5) << t;
    EXPECT_NEAR(q.z, std::sin(t * M_PI / 4), 1e-5) << t;
  }
  ASSERT_TRUE(s->hasAnimation("prefixed1"));
  EXPECT_FLOAT_EQ(s->getAnimation("prefixed1")->getLength(), 2.0f);
  std::vector<Ogre::TransformKeyFrame*> prefixed = keys(s, "prefixed1", "spine");
  ASSERT_EQ(prefixed.size(), 2u);
  EXPECT_FLOAT_EQ(prefixed[1]->getTime(), 2.0f);
  EXPECT_NEAR(prefixed[1]->getTranslate().y, 2.0, 1e-6);
}

// Both options act on x and z of the bone without a parent and leave its height alone. With 0x2000
// the two are zero in every key; with 0x4000 the last key ends with the same x and z as the first.
// The armature rests at the origin, so its key values are its translations.
TEST_F(Qv7ImportSkeletonTest, RootMotionOptions)
{
  for (const unsigned int options : {0x2000u, 0x4000u}) {
    Rig rig;
    addAnimation(rig.scene(), "Walk", 10, 10,
                 {channel("Armature", {aiVectorKey(0, aiVector3D(1, 0.5f, 1)), aiVectorKey(10, aiVector3D(3, 0.5f, 5))}, {}),
                  channel("Hips", {aiVectorKey(0, aiVector3D(2, 1, 0)), aiVectorKey(10, aiVector3D(2, 1, 0))}, {})});
    ALScene& w = walk(rig.scene(), options);
    // Each pass names its skeleton after its option, so the two never compete for one resource
    // name.
    Ogre::SkeletonPtr s = w.getOrCreateSharedSkeleton(rig.body, "body" + std::to_string(options));
    w.processAnimationsForSkeleton(s, rig.body);
    ASSERT_EQ(s->getNumAnimations(), 1) << options;
    // The counter is not reset here, so the name with its number is read back from the skeleton.
    const std::string name = s->getAnimation(0)->getName();
    std::vector<Ogre::TransformKeyFrame*> root = keys(s, name, "armature");
    ASSERT_EQ(root.size(), 2u);
    if (options == 0x2000) {
      for (Ogre::TransformKeyFrame* k : root) {
        EXPECT_FLOAT_EQ(k->getTranslate().x, 0.0f);
        EXPECT_FLOAT_EQ(k->getTranslate().z, 0.0f);
        EXPECT_FLOAT_EQ(k->getTranslate().y, 0.5f);
      }
    } else {
      // The source moves the armature from (1, 0.5, 1) to (3, 0.5, 5); the travel of 2 along x and
      // 4 along z has to be gone.
      EXPECT_FLOAT_EQ(root[1]->getTranslate().x, root[0]->getTranslate().x);
      EXPECT_FLOAT_EQ(root[1]->getTranslate().z, root[0]->getTranslate().z);
      EXPECT_FLOAT_EQ(root[1]->getTranslate().y, 0.5f);
    }
    // A bone with a parent keeps its own: (2, 1, 0) over its rest (0, 1, 0).
    for (Ogre::TransformKeyFrame* k : keys(s, name, "hips")) EXPECT_NEAR(k->getTranslate().x, 2.0, 1e-6) << options;
    // Ends the walk while the rig of this pass still exists, and before the next pass replaces the
    // loader.
    walk_.reset();
  }
}

// generateMesh() writes the baked vertices and normals back into the source mesh, so each case
// reads them from there. A vertex goes through the bone's offset, the bone node's present
// transform and the inverse of the mesh node's transform, weighted by the bone's share.
TEST_F(Qv7ImportSkeletonTest, TheBindPoseBake)
{
  // At the binding pose nothing moves; vertex 2, unweighted, stays.
  {
    Rig rig;
    ALScene& w = walk(rig.scene());
    ALMesh mesh(rig.body, &w);
    ASSERT_TRUE(mesh.generateMesh());
    const aiMesh* m = rig.scene()->mMeshes[0];
    for (unsigned int i = 0; i < 3; i++) {
      EXPECT_NEAR((m->mVertices[i] - aiVector3D(float(i), float(2 * i), 0)).Length(), 0, 1e-6) << i;
      EXPECT_NEAR((m->mNormals[i] - aiVector3D(1, 0, 0)).Length(), 0, 1e-6) << i;
    }
    walk_.reset();
  }
  // The spine's rest pose turned a quarter about Z: vertex 1 = (1, 2, 0)
  // turns about (0, 2, 0) to (0, 3, 0), its normal to (0, 1, 0).
  {
    Rig rig;
    // The matrix on the right acts first: the spine is turned about its own origin and then moved,
    // so it stays at (0, 2, 0) in the model and only its direction changes.
    rig.spine->mTransformation = translation(0, 1, 0) * turnZ(float(M_PI / 2));
    ALScene& w = walk(rig.scene());
    ALMesh mesh(rig.body, &w);
    ASSERT_TRUE(mesh.generateMesh());
    const aiMesh* m = rig.scene()->mMeshes[0];
    // Step by step: the offset takes (1, 2, 0) to (1, 0, 0), the turn makes that (0, 1, 0), and
    // the spine's place at y = 2 gives (0, 3, 0).
    EXPECT_NEAR((m->mVertices[1] - aiVector3D(0, 3, 0)).Length(), 0, 1e-6);
    EXPECT_NEAR((m->mNormals[1] - aiVector3D(0, 1, 0)).Length(), 0, 1e-6);
    // Vertex 0 hangs on Hips, the spine's parent, which a turn of the spine does not reach.
    EXPECT_NEAR((m->mVertices[0] - aiVector3D(0, 0, 0)).Length(), 0, 1e-6);
    EXPECT_NEAR((m->mVertices[2] - aiVector3D(2, 4, 0)).Length(), 0, 1e-6);
    walk_.reset();
  }
  // A bone without node and one without weights add nothing: as above.
  {
    Rig rig;
    rig.spine->mTransformation = translation(0, 1, 0) * turnZ(float(M_PI / 2));
    aiMesh* m = rig.scene()->mMeshes[0];
    aiBone** kept = m->mBones;
    // "Nowhere" weighs vertex 1 in full, so it would pull the vertex away from (0, 3, 0) if it
    // were counted. The second "Hips" has a scaling in its offset, which would show on vertex 0 if
    // it replaced the first one.
    setBones(m, {kept[0], kept[1], bone("Nowhere", translation(5, 0, 0), {{1, 1.0f}}), bone("Hips", scaling(3.0f), {})});
    delete[] kept;
    ALScene& w = walk(rig.scene());
    ALMesh mesh(rig.body, &w);
    ASSERT_TRUE(mesh.generateMesh());
    EXPECT_NEAR((m->mVertices[1] - aiVector3D(0, 3, 0)).Length(), 0, 1e-6);
    EXPECT_NEAR((m->mNormals[1] - aiVector3D(0, 1, 0)).Length(), 0, 1e-6);
    EXPECT_NEAR((m->mVertices[0] - aiVector3D(0, 0, 0)).Length(), 0, 1e-6);
    walk_.reset();
  }
  // A mesh node that cannot be inverted: no bake, one line.
  {
    Rig rig;
    // A scaling by zero makes the matrix singular, and the bake needs its inverse. The spine is
    // turned as well, so that a bake that ran all the same would be seen.
    rig.body->mTransformation = scaling(0.0f);
    rig.spine->mTransformation = translation(0, 1, 0) * turnZ(float(M_PI / 2));
    ALScene& w = walk(rig.scene());
    takeLines();
    ALMesh mesh(rig.body, &w);
    ASSERT_TRUE(mesh.generateMesh());
    const aiMesh* m = rig.scene()->mMeshes[0];
    // Still the source position, where the same turn gave (0, 3, 0) above. The mesh is made
    // nevertheless, and the one logged line names it.
    EXPECT_EQ(m->mVertices[1], aiVector3D(1, 2, 0));
    const std::vector<std::string> lines = texts(2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("skin"), std::string::npos) << lines[0];
    walk_.reset();
  }
}

// Runs a whole conversion and reads back what it wrote: the skeleton and the mesh through
// OgreXMLConverter, then the scene file, and last the mesh loaded by OGRE itself. The converter
// has to be on the path.
TEST_F(Qv7ImportSkeletonTest, AConversionWritesTheSkeletonAndItsAssignments)
{
  Rig rig;
  // An unboned sub-mesh under the same node.
  rig.b.mesh(rig.body, "plain", 3, 1);
  const double h = std::sqrt(0.5);
  addAnimation(rig.scene(), "Bend", 10, 10,
               {channel("Spine", {aiVectorKey(0, aiVector3D(0, 1, 0))},
                        {aiQuatKey(0, aiQuaternion(1, 0, 0, 0)), aiQuatKey(10, aiQuaternion(h, 0, 0, h))})});
  ALScene& w = walk(rig.scene());
  loader_->createDirectory(dir() + "/out");
  takeLines();
  w.convert(dir() + "/out");
  // Root 0, Body 1, the mesh 2.
  const std::string skeleton = dir() + "/out/meshes/body2.skeleton";
  const std::string bytes = readText(skeleton);
  // Two bytes of header id and the 18 characters of the version string make 20; a shorter file
  // would make the substr() below meaningless.
  ASSERT_GT(bytes.size(), 20u);
  EXPECT_EQ(bytes.substr(2, 18), "[Serializer_v1.80]");
  std::string out;
  ASSERT_EQ(runCommand("OgreXMLConverter -q '" + skeleton + "' '" + skeleton + ".xml'", &out), 0) << out;
  tinyxml2::XMLDocument sx;
  ASSERT_EQ(sx.LoadFile((skeleton + ".xml").c_str()), tinyxml2::XML_SUCCESS);
  const tinyxml2::XMLElement* root = sx.FirstChildElement("skeleton");
  int bones = 0;
  for (auto* b = root->FirstChildElement("bones")->FirstChildElement("bone"); b; b = b->NextSiblingElement("bone")) bones++;
  EXPECT_EQ(bones, 3);
  int links = 0;
  for (auto* l = root->FirstChildElement("bonehierarchy")->FirstChildElement("boneparent"); l;
       l = l->NextSiblingElement("boneparent"))
    links++;
  // Three bones but two links, since the armature at the top has no parent.
  EXPECT_EQ(links, 2);
  const tinyxml2::XMLElement* animation = root->FirstChildElement("animations")->FirstChildElement("animation");
  ASSERT_NE(animation, nullptr);
  EXPECT_STREQ(animation->Attribute("name"), "bend3");
  const tinyxml2::XMLElement* track = animation->FirstChildElement("tracks")->FirstChildElement("track");
  EXPECT_STREQ(track->Attribute("bone"), "spine");
  const tinyxml2::XMLElement* last = track->FirstChildElement("keyframes")->LastChildElement("keyframe");
  EXPECT_FLOAT_EQ(last->FloatAttribute("time"), 1.0f);
  // The spine only turns in the source: no key moves it.
  int keyCount = 0;
  // The loop's own step counts the keys, so keyCount also tells in a failure message which key was
  // wrong.
  for (const tinyxml2::XMLElement* k = track->FirstChildElement("keyframes")->FirstChildElement("keyframe"); k;
       k = k->NextSiblingElement("keyframe"), keyCount++)
    for (const char* axis : {"x", "y", "z"})
      EXPECT_NEAR(k->FirstChildElement("translate")->FloatAttribute(axis), 0.0, 1e-6) << axis << " " << keyCount;
  EXPECT_EQ(keyCount, 2);

  // The mesh links the skeleton; one assignment per weight, none for the
  // unboned sub-mesh (every bone was the build's).
  const std::string mesh = dir() + "/out/meshes/body2.mesh";
  ASSERT_EQ(runCommand("OgreXMLConverter -q '" + mesh + "' '" + mesh + ".xml'", &out), 0) << out;
  tinyxml2::XMLDocument mx;
  ASSERT_EQ(mx.LoadFile((mesh + ".xml").c_str()), tinyxml2::XML_SUCCESS);
  EXPECT_STREQ(mx.FirstChildElement("mesh")->FirstChildElement("skeletonlink")->Attribute("name"), "body2.skeleton");
  const tinyxml2::XMLElement* sub = mx.FirstChildElement("mesh")->FirstChildElement("submeshes")->FirstChildElement("submesh");
  const tinyxml2::XMLElement* a = sub->FirstChildElement("boneassignments")->FirstChildElement("vertexboneassignment");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->IntAttribute("vertexindex"), 0);
  // The index is the bone's handle in the skeleton, where the armature took 0, and not its place
  // in the mesh's bone list, where Hips is 0.
  EXPECT_EQ(a->IntAttribute("boneindex"), 1);  // hips
  a = a->NextSiblingElement("vertexboneassignment");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->IntAttribute("vertexindex"), 1);
  EXPECT_EQ(a->IntAttribute("boneindex"), 2);  // spine
  // The list ends after two entries: vertex 2 has no weight and gets no assignment.
  EXPECT_EQ(a->NextSiblingElement("vertexboneassignment"), nullptr);
  const tinyxml2::XMLElement* plain = sub->NextSiblingElement("submesh");
  ASSERT_NE(plain, nullptr);
  const tinyxml2::XMLElement* none = plain->FirstChildElement("boneassignments");
  // Both forms mean the same, an empty element or none at all, so either one passes.
  EXPECT_TRUE(!none || !none->FirstChildElement("vertexboneassignment"));

  tinyxml2::XMLDocument scene;
  ASSERT_EQ(scene.LoadFile((dir() + "/out/model.scene").c_str()), tinyxml2::XML_SUCCESS);
  // The first node is the root and the one inside it is Body, which carries the entity.
  const tinyxml2::XMLElement* entity = scene.FirstChildElement("scene")->FirstChildElement("nodes")
                                           ->FirstChildElement("node")->FirstChildElement("node")->FirstChildElement("entity");
  ASSERT_NE(entity, nullptr);
  // The scene file names the skeleton without the extension that the mesh's link has.
  EXPECT_STREQ(entity->Attribute("skeletonName"), "body2");
  EXPECT_STREQ(entity->Attribute("sharedSkeleton"), "false");

  // OGRE reading the written mesh from its directory finds its skeleton,
  // once the walk's own is gone.
  walk_.reset();
  EXPECT_FALSE(Ogre::SkeletonManager::getSingleton().resourceExists("body2.skeleton", kGroup));
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  const std::string reader = "QV7CONVERTER/reader";
  // The group is kept out of the global pool, so its resources are only found through the group's
  // own name.
  groups.createResourceGroup(reader, false);
  // The engine's own archive: under qemu-arm OGRE's "FileSystem" lists
  // nothing (its readdir without 64-bit offsets fails with EOVERFLOW).
  groups.addResourceLocation(dir() + "/out/meshes", "KivoFileSystem", reader);
  groups.initialiseResourceGroup(reader);
  {
    // The inner block lets go of the mesh and the skeleton before their group is destroyed.
    Ogre::MeshPtr read = Ogre::MeshManager::getSingleton().load("body2.mesh", reader);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->hasSkeleton());
    Ogre::SkeletonPtr linked = read->getSkeleton();
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->getName(), "body2.skeleton");
    ASSERT_EQ(linked->getNumBones(), 3);
    EXPECT_EQ(linked->getBone(2)->getName(), "spine");
    EXPECT_EQ(linked->getBone(2)->getParent(), linked->getBone(1));
    EXPECT_TRUE(linked->hasAnimation("bend3"));
  }
  groups.destroyResourceGroup(reader);
}

// The bone handles of a sub-mesh's assignments, by vertex, and their weights.
std::vector<std::pair<unsigned short, float>> assigned(const Ogre::SubMesh* sub)
{
  std::vector<std::pair<unsigned short, float>> out;
  for (const auto& [vertex, a] : sub->getBoneAssignments()) out.emplace_back(a.boneIndex, a.weight);
  return out;
}

TEST_F(Qv7ImportSkeletonTest, UnbonedSubMeshesAndASecondMeshOnTheBuiltSkeleton)
{
  using Assigned = std::vector<std::pair<unsigned short, float>>;
  // A bone on the mesh node itself: the build leaves it out, the mesh's
  // builder makes it, and the unboned sub-mesh binds to it with weight 1.
  {
    Rig rig;
    aiMesh* m = rig.scene()->mMeshes[0];
    aiBone** kept = m->mBones;
    // The two old bones move into the new array, with a third that weighs vertex 2, the one the
    // rig leaves free. After this each vertex of the mesh has exactly one bone.
    setBones(m, {kept[0], kept[1], bone("Body", {}, {{2, 1.0f}})});
    delete[] kept;
    rig.b.mesh(rig.body, "plain", 3, 1);
    ALScene& w = walk(rig.scene());
    ALMesh mesh(rig.body, &w);
    Ogre::MeshPtr made = mesh.generateMesh();
    ASSERT_TRUE(made);
    Ogre::SkeletonPtr s = made->getSkeleton();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->hasBone("body"));
    const unsigned short body = s->getBone("body")->getHandle();
    // The build took 0 to 2 for armature, hips and spine, so the bone made afterwards gets the
    // next handle.
    EXPECT_EQ(body, 3);
    EXPECT_EQ(assigned(made->getSubMesh(0)), (Assigned{{1, 1.0f}, {2, 1.0f}, {body, 1.0f}}));
    EXPECT_EQ(assigned(made->getSubMesh(1)), (Assigned{{body, 1.0f}, {body, 1.0f}, {body, 1.0f}}));
    walk_.reset();
  }
  // A second mesh of the same bones shares the skeleton built for the
  // first: nothing is built again, its weights go to the bones there, and
  // its unboned sub-mesh gets none.
  {
    Rig rig;
    const double h = std::sqrt(0.5);
    addAnimation(rig.scene(), "Bend", 10, 10,
                 {channel("Spine", {aiVectorKey(0, aiVector3D(0, 1, 0))},
                          {aiQuatKey(0, aiQuaternion(1, 0, 0, 0)), aiQuatKey(10, aiQuaternion(h, 0, 0, h))})});
    aiNode* second = addChild(rig.scene()->mRootNode, "Second");
    rig.b.mesh(second, "skin2", 3, 1);
    // The bones are listed the other way round than in the first mesh, and both weigh vertex 0 by
    // half. The weights must follow the bone names: the expected pairs are handle 2 (spine) and
    // then 1 (hips), where list positions would give 0 and 1.
    setBones(rig.scene()->mMeshes[1], {bone("Spine", translation(0, 2, 0), {{0, 0.5f}}), bone("Hips", translation(0, 1, 0), {{0, 0.5f}})});
    rig.b.mesh(second, "plain", 3, 1);
    ALScene& w = walk(rig.scene());
    takeLines();
    // The first mesh creates and fills the skeleton; the second one, which must come after it,
    // finds it ready.
    ALMesh first(rig.body, &w);
    Ogre::MeshPtr one = first.generateMesh();
    ALMesh other(second, &w);
    Ogre::MeshPtr two = other.generateMesh();
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->getSkeleton(), two->getSkeleton());
    const Ogre::SkeletonPtr s = one->getSkeleton();
    EXPECT_EQ(s->getNumBones(), 3);
    EXPECT_EQ(s->getNumAnimations(), 1);
    int created = 0;
    // rfind() with position 0 only matches at the start of the line, and each match adds 1. One
    // such line for two meshes shows that the skeleton was made a single time.
    for (const std::string& line : texts(16)) created += line.rfind("Creating ", 0) == 0;
    EXPECT_EQ(created, 1);
    EXPECT_EQ(assigned(two->getSubMesh(0)), (Assigned{{2, 0.5f}, {1, 0.5f}}));
    EXPECT_TRUE(assigned(two->getSubMesh(1)).empty());
    walk_.reset();
  }
}

TEST_F(Qv7ImportSkeletonTest, AnUnwritableMeshesDirectoryIsLoggedPerSkeleton)
{
  Rig rig;
  ALScene& w = walk(rig.scene());
  Ogre::SkeletonPtr s = w.getOrCreateSharedSkeleton(rig.body, "first");
  // Put straight into the map, so that the export has a second skeleton to go on with after the
  // first one fails.
  w.getSharedSkeletons()["second"] = ALScene::SharedSkeletonInfo{
      Ogre::SkeletonManager::getSingleton().create("second", kGroup, true), "second", {"Hips"}, true, rig.body};
  // Read-only for a user; as root, which writes anywhere, a file in its
  // place.
  fs::create_directories(dir() + "/ro");
  if (geteuid() == 0) {
    writeText(dir() + "/ro/meshes", "");
  } else {
    fs::create_directories(dir() + "/ro/meshes");
    fs::permissions(dir() + "/ro/meshes", fs::perms::owner_read | fs::perms::owner_exec);
  }
  takeLines();
  w.exportAllSkeletons(dir() + "/ro");
  const std::vector<std::string> lines = texts(2);
  // Given back before the first ASSERT, which leaves the test at once when it fails and would
  // leave the directory read-only.
  if (geteuid() != 0) fs::permissions(dir() + "/ro/meshes", fs::perms::owner_all);
  // One line for each skeleton: the first failure is logged and does not end the export.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("Failed to export skeleton first: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("Failed to export skeleton second: ", 0), 0u) << lines[1];
  // The walk's end unregisters its skeletons.
  walk_.reset();
  EXPECT_FALSE(Ogre::SkeletonManager::getSingleton().resourceExists("first", kGroup));
  EXPECT_FALSE(Ogre::SkeletonManager::getSingleton().resourceExists("second", kGroup));
}

// Two frames at 0.5 s: the hips move 2 along x, the spine turns.
const char* kBvh =
    "HIERARCHY\nROOT Hips\n{\n  OFFSET 0 1 0\n  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
    "  JOINT Spine\n  {\n    OFFSET 0 1 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
    "    End Site\n    {\n      OFFSET 0 1 0\n    }\n  }\n}\n"
    "MOTION\nFrames: 2\nFrame Time: 0.5\n0 1 0 0 0 0 0 0 0\n2 1 0 0 0 0 90 0 0\n";

TEST_F(Qv7ImportSkeletonTest, AConversionMergesTheAnimationsOfTheModelsDirectory)
{
  Rig rig;
  // The extension is in upper case on purpose: the file still has to be taken for a model.
  writeText(dir() + "/walk.BVH", kBvh);
  // Shares its base name with the model, so it counts as a related file and is not merged,
  // although its content is the same as that of walk.BVH.
  writeText(dir() + "/model.bvh", kBvh);
  writeText(dir() + "/model.gltf", "{}");
  writeText(dir() + "/notes.txt", "no model");
  writeText(dir() + "/still.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  // A directory with a model's extension. Like notes.txt it has to be passed over without a line.
  fs::create_directories(dir() + "/sub.fbx");
  ALScene& w = walk(rig.scene(), 0x1000);
  loader_->createDirectory(dir() + "/out");
  takeLines();
  w.convert(dir() + "/out");
  std::vector<std::string> lines = texts(16);
  // Looks for a whole line anywhere, since the order in which a directory lists its files is not
  // fixed.
  auto has = [&lines](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("Current imported file: model.gltf, base name: model"));
  EXPECT_TRUE(has("Skipping current imported file: model.gltf"));
  EXPECT_TRUE(has("Skipping related file with same base name: model.bvh"));
  EXPECT_TRUE(has("Processing external animation file: walk.BVH"));
  EXPECT_TRUE(has("Processing external animation file: still.obj"));
  EXPECT_TRUE(has("No animations found in file: " + dir() + "/still.obj"));
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find("notes.txt"), std::string::npos) << l;
    EXPECT_EQ(l.find("sub.fbx"), std::string::npos) << l;
  }
  // The written skeleton holds the merged animation, named after its file.
  const std::string skeleton = dir() + "/out/meshes/body2.skeleton";
  std::string out;
  ASSERT_EQ(runCommand("OgreXMLConverter -q '" + skeleton + "' '" + skeleton + ".xml'", &out), 0) << out;
  tinyxml2::XMLDocument sx;
  ASSERT_EQ(sx.LoadFile((skeleton + ".xml").c_str()), tinyxml2::XML_SUCCESS);
  const tinyxml2::XMLElement* animation =
      sx.FirstChildElement("skeleton")->FirstChildElement("animations")->FirstChildElement("animation");
  ASSERT_NE(animation, nullptr);
  // The name begins with the file's name without extension and a dash; what follows comes from the
  // importer and is left open.
  EXPECT_EQ(std::string(animation->Attribute("name")).rfind("walk-", 0), 0u) << animation->Attribute("name");
  // Two frames 0.5 s apart: the last key is at (2 - 1) * 0.5 s.
  EXPECT_FLOAT_EQ(animation->FloatAttribute("length"), 0.5f);

  // A directory that is not there.
  takeLines();
  EXPECT_FALSE(w.mergeAnimationFromDirectory(dir() + "/none", true));
  EXPECT_EQ(texts(16), std::vector<std::string>{"Animation directory not found: " + dir() + "/none"});
}


// A binary glTF: the document's chunk and its buffer's.
std::string glb(const std::string& json, std::string bin)
{
  std::string chunk = json;
  while (chunk.size() % 4) chunk += ' ';
  while (bin.size() % 4) bin += '\0';
  // Copies the number as it lies in memory, which is the byte order of the format on a
  // little-endian machine.
  auto word = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  return "glTF" + word(2) + word(static_cast<uint32_t>(12 + 8 + chunk.size() + 8 + bin.size())) +
         word(static_cast<uint32_t>(chunk.size())) + "JSON" + chunk + word(static_cast<uint32_t>(bin.size())) +
         std::string("BIN\0", 4) + bin;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // cannot make the loop endless.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST_F(Qv7ImportSkeletonTest, MergedFilesNamedByTheMarkerUnmatchedOrBreakingTheWalk)
{
  Rig rig;
  ALScene& w = walk(rig.scene());
  Ogre::SkeletonPtr s = w.getOrCreateSharedSkeleton(rig.body, "body");
  w.processAnimationsForSkeleton(s, rig.body);
  ASSERT_EQ(s->getNumAnimations(), 0);
  // A reference to the walk's own entry, which holds the same skeleton as s; what the merges below
  // add is therefore seen through s.
  ALScene::SharedSkeletonInfo& info = w.getSharedSkeletons().at("body");
  // The skinned quad's joints renamed after the rig's, its animation
  // named by the marker alone: the skeleton's animation count names it.
  std::string bin;
  const std::string json = skinnedQuadGltf(&bin);
  // The names are replaced with their quotes, so that only whole names match and not parts of
  // longer ones.
  const std::string rigged = replaced(replaced(json, "\"Base\"", "\"Hips\""), "\"Tip\"", "\"Spine\"");
  writeText(dir() + "/dance.glb",
            glb(replaced(rigged, "\"Bend\"", std::string("\"") + ALSkeleton::kServiceMarker + "\""), bin));
  writeText(dir() + "/strange.glb", glb(json, bin));
  takeLines();
  EXPECT_TRUE(w.mergeAnimationIntoSkeleton(info, dir() + "/dance.glb"));
  ASSERT_EQ(s->getNumAnimations(), 1);
  // The file's name and the number of animations the skeleton had before, which was 0.
  EXPECT_EQ(s->getAnimation(0)->getName(), "dance-0");
  EXPECT_FLOAT_EQ(s->getAnimation(0)->getLength(), 2.0f);
  // Again: the count has grown, and so the name.
  EXPECT_TRUE(w.mergeAnimationIntoSkeleton(info, dir() + "/dance.glb"));
  ASSERT_EQ(s->getNumAnimations(), 2);
  EXPECT_TRUE(s->hasAnimation("dance-1"));
  // A named animation merged twice: the second is skipped without a line.
  writeText(dir() + "/spin.glb", glb(rigged, bin));
  EXPECT_TRUE(w.mergeAnimationIntoSkeleton(info, dir() + "/spin.glb"));
  EXPECT_TRUE(s->hasAnimation("spin-bend"));
  takeLines();
  // The name spin-bend is already there. The marker's names grow with the count and never clash,
  // which is why dance.glb could be merged twice and this file cannot.
  EXPECT_FALSE(w.mergeAnimationIntoSkeleton(info, dir() + "/spin.glb"));
  EXPECT_EQ(s->getNumAnimations(), 3);
  EXPECT_TRUE(texts(16).empty());
  // Joints that are no bone of the skeleton.
  EXPECT_FALSE(w.mergeAnimationIntoSkeleton(info, dir() + "/strange.glb"));
  EXPECT_EQ(texts(16), std::vector<std::string>{"No bone matches for animation 'Bend', skipping"});
  // An animation of the morph weights alone: no node channel.
  {
    std::string bytes;
    // Takes the array by reference, so that sizeof gives the size of the whole array and not of a
    // pointer.
    auto put = [&bytes](const auto& values) { bytes.append(reinterpret_cast<const char*>(values), sizeof values); };
    const float positions[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    const float times[3] = {0, 1, 2};
    const float weights[3] = {0, 1, 0};
    const float target[12] = {0, 0, 0.5f, 0, 0, 0.5f, 0, 0, 0.5f, 0, 0, 0.5f};
    // The order has to be that of the buffer views in the JSON: positions at 0 (48 bytes), indices
    // at 48 (12), times at 60 (12), weights at 72 (12) and the morph target at 84 (48), 132 bytes
    // in all.
    put(positions);
    put(indices);
    put(times);
    put(weights);
    put(target);
    const std::string morph =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":"Hips","mesh":0}],)"
        R"("animations":[{"name":"Faces","channels":[{"sampler":0,"target":{"node":0,"path":"weights"}}],)"
        R"("samplers":[{"input":2,"output":3,"interpolation":"LINEAR"}]}],)"
        R"("meshes":[{"name":"quad","weights":[0],"primitives":[{"attributes":{"POSITION":0},"indices":1,)"
        R"("targets":[{"POSITION":4}]}]}],"buffers":[{"byteLength":132}],)"
        R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":48},{"buffer":0,"byteOffset":48,"byteLength":12},)"
        R"({"buffer":0,"byteOffset":60,"byteLength":12},{"buffer":0,"byteOffset":72,"byteLength":12},)"
        R"({"buffer":0,"byteOffset":84,"byteLength":48}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[-1,-1,0],"max":[1,1,0]},)"
        R"({"bufferView":1,"componentType":5123,"count":6,"type":"SCALAR"},)"
        R"({"bufferView":2,"componentType":5126,"count":3,"type":"SCALAR","min":[0],"max":[2]},)"
        R"({"bufferView":3,"componentType":5126,"count":3,"type":"SCALAR"},)"
        R"({"bufferView":4,"componentType":5126,"count":4,"type":"VEC3","min":[0,0,0.5],"max":[0,0,0.5]}]})";
    writeText(dir() + "/faces.glb", glb(morph, bytes));
    takeLines();
    EXPECT_FALSE(w.mergeAnimationIntoSkeleton(info, dir() + "/faces.glb"));
    EXPECT_EQ(texts(16), std::vector<std::string>{"Animation 'Faces' contains only FBX bones, skipping"});
  }
  // An empty skeleton built from a file of more joints than the renderer
  // allows a skeleton: the build fails, and nothing is merged.
  {
    std::string joints;
    // With the root Hub this makes 258 joints, against OGRE's limit of 256 bones.
    for (int j = 0; j < 257; j++)
      joints += "  JOINT J" + std::to_string(j) + "\n  {\n    OFFSET 0 1 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
                "    End Site\n    {\n      OFFSET 0 1 0\n    }\n  }\n";
    // One frame needs a value for each channel: six for the root and three for each joint, 6 + 257
    // * 3 = 777.
    std::string frame = "0 0 0 0 0 0";
    for (int j = 0; j < 257; j++) frame += " 0 0 0";
    writeText(dir() + "/crowd.bvh", "HIERARCHY\nROOT Hub\n{\n  OFFSET 0 0 0\n"
                                    "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n" +
                                        joints + "}\nMOTION\nFrames: 1\nFrame Time: 0.5\n" + frame + "\n");
    Ogre::SkeletonPtr empty = Ogre::SkeletonManager::getSingleton().create("empty", kGroup, true);
    empty->load();
    // Neither bone names nor a mesh node: the only source for the bones is the file that is
    // merged.
    ALScene::SharedSkeletonInfo blank{empty, "empty", {}, true, nullptr};
    takeLines();
    EXPECT_FALSE(w.mergeAnimationIntoSkeleton(blank, dir() + "/crowd.bvh"));
    const std::vector<std::string> failures = texts(2);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].rfind("Failed to make anim skeleton: ", 0), 0u) << failures[0];
    EXPECT_EQ(empty->getNumAnimations(), 0);
    Ogre::SkeletonManager::getSingleton().remove(empty->getHandle());
  }
  // Two channels on one bone: the renderer refuses the second track, and
  // the walk through the directory ends there.
  fs::create_directories(dir() + "/bad");
  // Spine and rig:Spine both come down to the bone "spine", so the second channel asks for a track
  // under a handle that already has one. The error is caught around the whole directory, logged
  // once, and the call returns false.
  writeText(dir() + "/bad/twice.bvh",
            "HIERARCHY\nROOT Spine\n{\n  OFFSET 0 0 0\n  CHANNELS 3 Zrotation Xrotation Yrotation\n"
            "  JOINT rig:Spine\n  {\n    OFFSET 0 1 0\n    CHANNELS 3 Zrotation Xrotation Yrotation\n"
            "    End Site\n    {\n      OFFSET 0 1 0\n    }\n  }\n}\n"
            "MOTION\nFrames: 2\nFrame Time: 0.5\n0 0 0 0 0 0\n90 0 0 0 0 0\n");
  takeLines();
  EXPECT_FALSE(w.mergeAnimationFromDirectory(dir() + "/bad", false));
  const std::vector<std::string> failures = texts(2);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].rfind("Error merging animations from directory: ", 0), 0u) << failures[0];
}


// Loads the files into a live scene instead of converting them, so the checks read the skeleton
// from the entity that was made. The FBX file is exported from the glTF by the assimp command,
// which has to be on the path.
TEST_F(Qv7ImportSkeletonTest, SkinsOfGltfAndAsciiFbxFilesLoadWithTheirSkeletons)
{
  writeText(dir() + "/skinned.gltf", skinnedQuadGltf());
  std::string out;
  ASSERT_EQ(runCommand("cd '" + dir() + "' && assimp export skinned.gltf skinned.fbx -ffbxa", &out), 0) << out;
  using Assigned = std::vector<std::pair<unsigned short, float>>;
  // Assimp reads the FBX export with its vertices per face corner and the
  // tip's rest at a hundredth of the glTF's.
  struct Row {
    const char* file;
    float tip;
    Assigned assignments;
  };
  // The glTF keeps four shared vertices, two for each bone. The six FBX entries are the corners of
  // the triangles 0 1 2 and 0 2 3: 0, 0, 1 and then 0, 1, 1.
  const Row rows[] = {{"skinned.gltf", 1.0f, {{0, 1.0f}, {0, 1.0f}, {1, 1.0f}, {1, 1.0f}}},
                      {"skinned.fbx", 0.01f, {{0, 1.0f}, {0, 1.0f}, {1, 1.0f}, {0, 1.0f}, {1, 1.0f}, {1, 1.0f}}}};
  for (const Row& row : rows) {
    const char* file = row.file;
    QV7::SScene* s = scene();
    QV7::SNode* parent = s->CreateNodeWithUniqueName("parent");
    ALSceneLoader loader(s, dir() + "/" + file, s->GetGroupName(), 0, 1.0f);
    std::vector<QV7::SNode*> nodes;
    std::vector<QV7::SMaterial*> materials;
    ASSERT_TRUE(loader.loadFile(fs::path(file).stem().string(), parent, nodes, materials)) << file;
    // The loader returns nodes of several kinds; the entity among them holds the mesh.
    QV7::SEntity* entity = nullptr;
    for (QV7::SNode* n : nodes)
      if (n->GetNodeType() == QV7::SNode::SO_ENTITY) entity = static_cast<QV7::SEntity*>(n);
    ASSERT_NE(entity, nullptr) << file;
    const Ogre::MeshPtr mesh = entity->getOgreEntityPointer()->getMesh();
    const Ogre::SkeletonPtr skeleton = mesh->getSkeleton();
    ASSERT_TRUE(skeleton) << file;
    ASSERT_EQ(skeleton->getNumBones(), 2) << file;
    EXPECT_EQ(skeleton->getBone(0)->getName(), "base") << file;
    EXPECT_EQ(skeleton->getBone(1)->getName(), "tip") << file;
    EXPECT_EQ(skeleton->getBone(1)->getParent(), skeleton->getBone(0)) << file;
    EXPECT_NEAR((skeleton->getBone(1)->getPosition() - Ogre::Vector3(0, row.tip, 0)).length(), 0, 1e-5)
        << file << " " << skeleton->getBone(1)->getPosition();
    // One assignment per vertex: the lower corners to the base, the upper
    // ones to the tip.
    EXPECT_EQ(assigned(mesh->getSubMesh(0)), row.assignments) << file;
    EXPECT_TRUE(entity->getOgreEntityPointer()->hasSkeleton()) << file;
    ASSERT_EQ(skeleton->getNumAnimations(), 1) << file;
  }
}

}  // namespace
