// Morph targets and weight channels: converted meshes read back through
// OgreXMLConverter's XML, loaded ones through the entity and OGRE's
// software pose animation.
#include <OgreAnimation.h>
#include <OgreDataStream.h>
#include <OgreEntity.h>
#include <OgreKeyFrame.h>
#include <OgreMeshSerializer.h>
#include <OgrePose.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>

#include <functional>

#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/import/tests/qv7_import_fixture.h"

namespace {

using QV7::ALScene;
using QV7::ALSceneLoader;

// One morph target for morphMesh. An empty name stands for a target that the model left unnamed,
// for which the converter has to make up a name.
struct Target {
  std::string name;
  aiVector3D offset;          // added to every vertex
  unsigned int vertices = 0;  // 0: the mesh's count
};

// A mesh of the builder's line shape with morph targets.
aiMesh* morphMesh(ModelBuilder& b, aiNode* node, const std::string& name, unsigned int vertices,
                  const std::vector<Target>& targets)
{
  // The mesh gets two faces and belongs to the builder's scene, as do the targets hung on it
  // below. The pointer returned is for further changes, not for the caller to free.
  const unsigned int index = b.mesh(node, name, vertices, 2);
  aiMesh* m = b.get()->mMeshes[index];
  m->mNumAnimMeshes = static_cast<unsigned int>(targets.size());
  m->mAnimMeshes = new aiAnimMesh*[targets.size()];
  for (size_t k = 0; k < targets.size(); k++) {
    auto* t = new aiAnimMesh();
    t->mName = targets[k].name;
    // A count that differs from the mesh's makes a target that can't be matched vertex by vertex,
    // which the pose test uses on purpose.
    t->mNumVertices = targets[k].vertices ? targets[k].vertices : vertices;
    t->mVertices = new aiVector3D[t->mNumVertices];
    // Assimp keeps a target's positions as absolute ones, not as differences, so the offset is
    // added to the base vertex. A target with more vertices than the mesh takes the origin as the
    // base for the extra ones.
    for (unsigned int i = 0; i < t->mNumVertices; i++)
      t->mVertices[i] = (i < vertices ? m->mVertices[i] : aiVector3D()) + targets[k].offset;
    m->mAnimMeshes[k] = t;
  }
  return m;
}

// One key of a weight channel. The time is in ticks, turned into seconds by the animation's rate,
// and a weight pairs the target's index within its own mesh with its value.
struct Key {
  double time;
  std::vector<std::pair<unsigned int, double>> weights;
};

aiMeshMorphAnim* channel(const std::string& name, const std::vector<Key>& keys)
{
  // The converter finds the mesh by the channel's name. The caller gets ownership and passes it on
  // through addAnimation.
  auto* c = new aiMeshMorphAnim();
  c->mName = name;
  c->mNumKeys = static_cast<unsigned int>(keys.size());
  c->mKeys = new aiMeshMorphKey[keys.size()];
  for (size_t i = 0; i < keys.size(); i++) {
    aiMeshMorphKey& k = c->mKeys[i];
    k.mTime = keys[i].time;
    k.mNumValuesAndWeights = static_cast<unsigned int>(keys[i].weights.size());
    // Two parallel arrays: mValues[v] is the target that mWeights[v] applies to. A target may be
    // listed twice in one key, which one of the tests does.
    k.mValues = new unsigned int[k.mNumValuesAndWeights];
    k.mWeights = new double[k.mNumValuesAndWeights];
    for (unsigned int v = 0; v < k.mNumValuesAndWeights; v++) {
      k.mValues[v] = keys[i].weights[v].first;
      k.mWeights[v] = keys[i].weights[v].second;
    }
  }
  return c;
}

void addAnimation(aiScene* scene, const std::string& name, double rate, double duration,
                  const std::vector<aiMeshMorphAnim*>& channels)
{
  // The animation takes over the channels, and the scene takes over the animation, so after this
  // call nothing passed in needs freeing.
  auto* a = new aiAnimation();
  a->mName = name;
  a->mTicksPerSecond = rate;
  a->mDuration = duration;
  a->mNumMorphMeshChannels = static_cast<unsigned int>(channels.size());
  a->mMorphMeshChannels = new aiMeshMorphAnim*[channels.size()];
  for (size_t i = 0; i < channels.size(); i++) a->mMorphMeshChannels[i] = channels[i];
  // The scene has a plain array, so it is replaced by one that is a place longer. The delete[]
  // below frees the old pointer array and not the animations, which the new list now refers to.
  // With no animations yet the copy loop does nothing.
  auto** list = new aiAnimation*[scene->mNumAnimations + 1];
  for (unsigned int i = 0; i < scene->mNumAnimations; i++) list[i] = scene->mAnimations[i];
  list[scene->mNumAnimations++] = a;
  delete[] scene->mAnimations;
  scene->mAnimations = list;
}

const tinyxml2::XMLElement* child(const tinyxml2::XMLElement* e, const char* name)
{
  // Passes null through, so calls can be nested along a path and a missing element anywhere on it
  // comes out as null.
  return e ? e->FirstChildElement(name) : nullptr;
}

std::vector<const tinyxml2::XMLElement*> children(const tinyxml2::XMLElement* e, const char* name)
{
  // In document order. A null parent or a missing child gives an empty list, so a test that
  // asserts the size first fails there instead of following a null pointer.
  std::vector<const tinyxml2::XMLElement*> out;
  for (const tinyxml2::XMLElement* c = child(e, name); c; c = c->NextSiblingElement(name)) out.push_back(c);
  return out;
}

// Builds a scene with morph targets in memory, converts it and offers the mesh file as XML or by
// its bounds. The mesh is named after the node in lower case with its id: the root comes first, so
// Face is face2.
class Qv7ImportMorphTest : public Qv7ImportTest {
 protected:
  // Converts the model `shape` builds under node "Face"; the mesh file.
  std::string convertFace(const std::function<void(ModelBuilder&, aiNode*)>& shape)
  {
    ModelBuilder b;
    aiNode* face = addChild(b.root(), "Face");
    shape(b, face);
    // The callback runs before the release, so it may add meshes and animations through the
    // builder's scene. The unique_ptr outlives the walk, which has a bare pointer to that scene.
    std::unique_ptr<aiScene> model(b.release());
    ALSceneLoader loader(dir() + "/model.gltf", kGroup, 0, 1.0f);
    loader.createDirectory(dir() + "/out");
    ALScene walk(&loader, nullptr, kGroup, model.get(), nullptr, "model", false);
    walk.convert(dir() + "/out");
    return dir() + "/out/meshes/face2.mesh";
  }
  bool toXml(const std::string& mesh, tinyxml2::XMLDocument& document)
  {
    std::string out;
    const std::string xml = mesh + ".xml";
    if (runCommand("OgreXMLConverter -q '" + mesh + "' '" + xml + "'", &out) != 0) {
      ADD_FAILURE() << out;
      return false;
    }
    return document.LoadFile(xml.c_str()) == tinyxml2::XML_SUCCESS;
  }
  // Uses one fixed resource name, so the mesh must be unregistered before the function returns or
  // the next call would clash with it. The box is copied out before the mesh is taken apart.
  Ogre::AxisAlignedBox boundsOf(const std::string& mesh)
  {
    Ogre::MeshPtr m = Ogre::MeshManager::getSingleton().createManual("readback", kGroup);
    const std::string bytes = readText(mesh);
    auto* memory = OGRE_NEW Ogre::MemoryDataStream(bytes.size());
    std::memcpy(memory->getPtr(), bytes.data(), bytes.size());
    Ogre::DataStreamPtr stream(memory);
    Ogre::MeshSerializer().importMesh(stream, m.get());
    const Ogre::AxisAlignedBox box = m->getBounds();
    // Dependents go first: animations refer to poses by index, and poses refer to sub-meshes by
    // number.
    m->removeAllAnimations();
    m->removeAllPoses();
    while (m->getNumSubMeshes() > 0) m->destroySubMesh(static_cast<unsigned short>(m->getNumSubMeshes() - 1));
    Ogre::MeshManager::getSingleton().remove(m->getHandle());
    return box;
  }
};

TEST_F(Qv7ImportMorphTest, TargetsBecomePosesOfOffsetsFollowedByTheBasePose)
{
  struct Row {
    const char* what;
    std::string meshName;
    std::vector<Target> targets;
    std::vector<std::string> poses;
    float maxY;
  };
  const aiVector3D up(0, 1, 0);
  const aiVector3D far(0, 0, 10);
  // An unnamed target is numbered by its place in the mesh, so the one after smile is face_pose_1
  // and not face_pose_0. Without a mesh name the sub-mesh's number stands in, as in mesh_0_pose_1.
  // In the last row smile has 3 vertices for a mesh of 4 and is left out, so nothing raises the
  // top vertex and maxY stays at 6.
  const Row rows[] = {
      {"named", "Face", {{"smile", up}, {"blink", far}}, {"smile", "blink", "neutralpose0"}, 7},
      {"unnamed of Face", "Face", {{"smile", up}, {"", far}}, {"smile", "face_pose_1", "neutralpose0"}, 7},
      {"unnamed mesh", "", {{"", up}, {"", far}}, {"mesh_0_pose_0", "mesh_0_pose_1", "neutralpose0"}, 7},
      {"other vertex count", "Face", {{"smile", up, 3}, {"blink", far}}, {"blink", "neutralpose0"}, 6},
  };
  for (const Row& r : rows) {
    const std::string mesh = convertFace([&](ModelBuilder& b, aiNode* face) { morphMesh(b, face, r.meshName, 4, r.targets); });
    tinyxml2::XMLDocument document;
    ASSERT_TRUE(toXml(mesh, document)) << r.what;
    const auto poses = children(child(document.FirstChildElement("mesh"), "poses"), "pose");
    ASSERT_EQ(poses.size(), r.poses.size()) << r.what;
    for (size_t p = 0; p < poses.size(); p++) {
      // The order matters as well as the names, because animation keys refer to poses by their
      // position in this list.
      EXPECT_EQ(poses[p]->Attribute("name"), r.poses[p]) << r.what;
      EXPECT_STREQ(poses[p]->Attribute("target"), "submesh") << r.what;
      // The XML counts sub-meshes from 0. The default of -1 makes a missing attribute fail the
      // check instead of passing as 0.
      EXPECT_EQ(poses[p]->IntAttribute("index", -1), 0) << r.what;
      // OGRE's mesh reader drops zero offsets: the base pose reads back
      // empty (the loaded face shows them kept), a target whole.
      const auto offsets = children(poses[p], "poseoffset");
      const bool base = r.poses[p] == "neutralpose0";
      ASSERT_EQ(offsets.size(), base ? 0u : 4u) << r.what << " " << r.poses[p];
      // These three names are the ones that the rows give to the second target, whose offset is 10
      // along z. The other targets move by 1 along y.
      const bool high = r.poses[p] == "blink" || r.poses[p] == "face_pose_1" || r.poses[p] == "mesh_0_pose_1";
      for (size_t i = 0; i < offsets.size(); i++) {
        EXPECT_EQ(offsets[i]->IntAttribute("index", -1), static_cast<int>(i));
        EXPECT_DOUBLE_EQ(offsets[i]->DoubleAttribute("x", -1), 0.0);
        EXPECT_DOUBLE_EQ(offsets[i]->DoubleAttribute("y", -1), base || high ? 0.0 : 1.0) << r.what;
        EXPECT_DOUBLE_EQ(offsets[i]->DoubleAttribute("z", -1), base || !high ? 0.0 : 10.0) << r.what;
      }
    }
    // The far target (z = 10) grows the bounds; the base mesh lies in z = 0.
    const Ogre::AxisAlignedBox box = boundsOf(mesh);
    // A box taken from the base vertices alone would end at z = 0, and an animated face could then
    // leave its own bounds.
    EXPECT_FLOAT_EQ(box.getMaximum().z, 10.0f) << r.what;
    EXPECT_FLOAT_EQ(box.getMaximum().y, r.maxY) << r.what;  // vertex 3 at y 6, raised 1 by a smile
    fs::remove_all(dir() + "/out");
  }
}

TEST_F(Qv7ImportMorphTest, WeightChannelsBecomePoseTracksWithoutTheKeysTheLineGives)
{
  // A keyframe that should remain after the conversion, with its time in seconds.
  struct Kept {
    double time;
    std::vector<std::pair<int, double>> refs;  // pose index, influence
  };
  struct Row {
    const char* what;
    double rate, duration;
    std::vector<Key> keys;
    double length;
    std::vector<Kept> kept;
  };
  // With rate 10, tick 10 is 1 s. Its weight of 0.5 lies on the line from 0 to 1, so the key is
  // dropped, while 0.8 is kept. Weights are clamped to 0 and 1, and a key at 3 s moves to the
  // animation's end at 1 s. At rate 0 the length is 50 / 25 = 2 s. Keys that share one time span
  // no interval to interpolate over, so the middle one stays.
  const Row rows[] = {
      {"middle on the line", 10, 20, {{0, {{0, 0}}}, {10, {{0, 0.5}}}, {20, {{0, 1}}}}, 2, {{0, {{0, 0}}}, {2, {{0, 1}}}}},
      {"middle off the line", 10, 20, {{0, {{0, 0}}}, {10, {{0, 0.8}}}, {20, {{0, 1}}}}, 2,
       {{0, {{0, 0}}}, {1, {{0, 0.8}}}, {2, {{0, 1}}}}},
      {"clamped", 10, 20, {{0, {{0, 1.5}}}, {20, {{0, -0.2}}}}, 2, {{0, {{0, 1}}}, {2, {{0, 0}}}}},
      {"rate 0 uses 25", 0, 50, {{0, {{1, 1}}}, {50, {{1, 0}}}}, 2, {{0, {{1, 1}}}, {2, {{1, 0}}}}},
      {"past the duration", 10, 10, {{0, {{0, 1}}}, {30, {{0, 0}}}}, 1, {{0, {{0, 1}}}, {1, {{0, 0}}}}},
      {"neighbours at one time", 10, 10, {{5, {{0, 0}}}, {5, {{0, 0}}}, {5, {{0, 0}}}}, 1,
       {{0.5, {{0, 0}}}, {0.5, {{0, 0}}}, {0.5, {{0, 0}}}}},
      {"target twice keeps the later", 10, 10, {{0, {{0, 0.25}, {0, 0.75}, {1, 0.5}}}}, 1, {{0, {{0, 0.75}, {1, 0.5}}}}},
  };
  for (const Row& r : rows) {
    const std::string mesh = convertFace([&](ModelBuilder& b, aiNode* face) {
      // The poses are smile at 0, blink at 1 and the base pose at 2, so a target's index is also
      // its pose index in these rows.
      morphMesh(b, face, "Face", 4, {{"smile", aiVector3D(0, 1, 0)}, {"blink", aiVector3D(0, 0, 1)}});
      addAnimation(b.get(), "Talk", r.rate, r.duration, {channel("Face", r.keys)});
    });
    tinyxml2::XMLDocument document;
    ASSERT_TRUE(toXml(mesh, document)) << r.what;
    const auto animations = children(child(document.FirstChildElement("mesh"), "animations"), "animation");
    ASSERT_EQ(animations.size(), 1u) << r.what;
    // The animation's name is put in lower case behind a prefix: Talk becomes morph_talk.
    EXPECT_STREQ(animations[0]->Attribute("name"), "morph_talk");
    EXPECT_NEAR(animations[0]->DoubleAttribute("length"), r.length, 1e-6) << r.what;
    const auto tracks = children(child(animations[0], "tracks"), "track");
    ASSERT_EQ(tracks.size(), 1u) << r.what;
    EXPECT_STREQ(tracks[0]->Attribute("target"), "submesh");
    EXPECT_EQ(tracks[0]->IntAttribute("index", -1), 0);
    EXPECT_STREQ(tracks[0]->Attribute("type"), "pose");
    const auto keys = children(child(tracks[0], "keyframes"), "keyframe");
    ASSERT_EQ(keys.size(), r.kept.size()) << r.what;
    for (size_t i = 0; i < keys.size(); i++) {
      EXPECT_NEAR(keys[i]->DoubleAttribute("time"), r.kept[i].time, 1e-6) << r.what << " key " << i;
      const auto refs = children(keys[i], "poseref");
      // The size also shows that a pose with influence 0 keeps its reference, and that the base
      // pose isn't referenced by the keys.
      ASSERT_EQ(refs.size(), r.kept[i].refs.size()) << r.what << " key " << i;
      for (size_t p = 0; p < refs.size(); p++) {
        EXPECT_EQ(refs[p]->IntAttribute("poseindex", -1), r.kept[i].refs[p].first) << r.what;
        EXPECT_NEAR(refs[p]->DoubleAttribute("influence", -1), r.kept[i].refs[p].second, 1e-6) << r.what;
      }
    }
    fs::remove_all(dir() + "/out");
  }
}

TEST_F(Qv7ImportMorphTest, ChannelsNameTheirAnimationAndOneTargetGetsOneTrack)
{
  // Drops earlier lines, since the order of the log is compared further down.
  takeLines();
  const std::string mesh = convertFace([&](ModelBuilder& b, aiNode* face) {
    // These become sub-meshes 0, 1 and 2. The first two have one target each, and with a base pose
    // for both there are four poses. Plain has no targets and so no poses.
    morphMesh(b, face, "Upper", 4, {{"smile", aiVector3D(0, 1, 0)}});
    morphMesh(b, face, "Lower", 4, {{"jaw", aiVector3D(0, -1, 0)}});
    b.mesh(face, "Plain", 4, 2);
    // Target 0 counts within the channel's own mesh: the same ramp drives smile on Upper and jaw
    // on Lower.
    const std::vector<Key> ramp = {{0, {{0, 0}}}, {10, {{0, 1}}}};
    // Two sub-meshes in one named animation; the second channel of Upper
    // would be a second track for one target.
    addAnimation(b.get(), "Talk", 10, 10,
                 {channel("Upper", ramp), channel("Lower", ramp), channel("Upper", ramp), channel("", ramp),
                  channel("Nobody", ramp), channel("Plain", ramp)});
    addAnimation(b.get(), "", 10, 10, {channel("Lower", ramp)});
  });
  tinyxml2::XMLDocument document;
  ASSERT_TRUE(toXml(mesh, document));
  const auto animations = children(child(document.FirstChildElement("mesh"), "animations"), "animation");
  ASSERT_EQ(animations.size(), 2u);
  EXPECT_STREQ(animations[0]->Attribute("name"), "morph_talk");
  const auto tracks = children(child(animations[0], "tracks"), "track");
  // Six channels leave two tracks. The repeated Upper, the empty name, the unknown mesh and the
  // mesh without targets are passed over, and they don't stop the channels around them.
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0]->IntAttribute("index", -1), 0);
  EXPECT_EQ(tracks[1]->IntAttribute("index", -1), 1);
  // The second sub-mesh's jaw is pose 2, after smile and neutralpose0.
  EXPECT_EQ(child(child(child(tracks[1], "keyframes"), "keyframe"), "poseref")->IntAttribute("poseindex", -1), 2);
  // An unnamed animation is numbered by its index in the scene, so the second one gets 1 although
  // it is the first without a name.
  EXPECT_STREQ(animations[1]->Attribute("name"), "morphanim_1");

  // The log's target is the sub-mesh's number plus 1, and the pose index runs on across
  // sub-meshes: jaw has target 2 and index 2. Other lines may stand between these, but their order
  // must hold.
  const std::vector<std::string> expected = {
      "Created pose: smile for submesh 0, target=1, poseIndex=0, vertices=4",
      "Created pose: jaw for submesh 1, target=2, poseIndex=2, vertices=4",
      "Processed 4 morph targets across 3 submeshes for mesh: face2",
      "Mesh face2 has 4 poses total:",
      "  Pose 0: name='smile', target=1, vertexCount=4",
      "  Pose 1: name='neutralpose0', target=1, vertexCount=4",
      "  Pose 2: name='jaw', target=2, vertexCount=4",
      "  Pose 3: name='neutralpose1', target=2, vertexCount=4",
      "Processing morph animation for mesh: Upper (submesh 0) with 2 keys",
      "Processing morph animation for mesh: Lower (submesh 1) with 2 keys",
      "Failed to create vertex animation track for target 1",
      "Skipping morph animation with empty mesh name",
      "Could not find mesh: Nobody for morph animation",
      "Mesh 'Plain' has no morph targets",
      "Successfully processed morph animations for mesh: face2",
      "Saving mesh with 4 morph poses",
  };
  std::vector<std::string> got;
  for (const LoggedLine& l : takeLines())
    if (l.mask == 16) got.push_back(l.text);
  // Looks for each line from just behind the previous match, so one logged line can't serve for
  // two expected ones. On failure the whole log is printed.
  size_t at = 0;
  for (const std::string& line : expected) {
    const auto found = std::find(got.begin() + static_cast<long>(at), got.end(), line);
    ASSERT_NE(found, got.end()) << "missing or out of order: " << line << "\n" << ::testing::PrintToString(got);
    at = static_cast<size_t>(found - got.begin()) + 1;
  }
}

TEST_F(Qv7ImportMorphTest, ATargetNamedLikeTheBasePoseLeavesItOutAndAnUnnamedAnimationIsNumbered)
{
  takeLines();
  const std::string mesh = convertFace([&](ModelBuilder& b, aiNode* face) {
    // The name differs from the converter's neutralpose0 in case alone and still counts as the
    // same. That leaves one pose, the target itself, and no base pose beside it.
    morphMesh(b, face, "Face", 4, {{"NeutralPose0", aiVector3D(0, 1, 0)}});
    addAnimation(b.get(), "", 10, 10, {channel("Face", {{0, {{0, 0}}}, {10, {{0, 1}}}})});
  });
  tinyxml2::XMLDocument document;
  ASSERT_TRUE(toXml(mesh, document));
  EXPECT_EQ(children(child(document.FirstChildElement("mesh"), "poses"), "pose").size(), 1u);
  const auto animations = children(child(document.FirstChildElement("mesh"), "animations"), "animation");
  ASSERT_EQ(animations.size(), 1u);
  EXPECT_STREQ(animations[0]->Attribute("name"), "morphanim_0");
  EXPECT_TRUE(logged(takeLines(), 16, "Base pose already exists for submesh 0"));
}

// A quad (quadGltf's corners) as the only node "FaceNode" with the mesh
// "FaceMesh" of `primitives` primitives; the first one's target lifts
// corner (1, 1, 0) by (0, 1, 0), the second's (so that the reader keeps
// two meshes, with its faces in another order) lowers (-1, -1, 0) by 1. The animation "Smile" ramps the
// weight from 0 at 0 s to 1 at 1 s.
std::string morphQuadGltf(int primitives)
{
  // The lift array is non-zero at its eighth number, the y of vertex 2 at (1, 1, 0), and the lower
  // array at its second, the y of vertex 0. Unlike the in-memory meshes above, glTF stores a
  // target as offsets from the base.
  const float positions[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  const uint16_t turned[6] = {0, 2, 3, 0, 1, 2};
  const float lift[12] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  const float lower[12] = {0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const float times[2] = {0, 1};
  const float weights[2] = {0, 1};
  std::string bytes;
  // Takes the array by reference, so sizeof gives the size of the whole array. Passing a pointer
  // would append just the pointer's size.
  auto put = [&bytes](const auto& values) { bytes.append(reinterpret_cast<const char*>(values), sizeof values); };
  // The numbers are byte offsets, and the buffer views below repeat them: 4 * 3 floats take 48
  // bytes, six 16-bit indices take 12. Offsets stay multiples of 4, as float accessors need. A
  // change to an array's size shifts the ones after it.
  put(positions);  // 0
  put(indices);    // 48
  put(lift);       // 60
  put(times);      // 108
  put(weights);    // 116
  put(lower);      // 124
  put(turned);     // 172, 184 in all
  std::string list;
  // Primitive 0 uses accessor 1 for its indices and 2 for its target, later ones use 6 and 5. The
  // base positions are shared, so the data tells two primitives apart and no more.
  for (int p = 0; p < primitives; p++)
    list += std::string(p ? "," : "") + R"({"attributes":{"POSITION":0},"indices":)" + (p ? "6" : "1") +
            R"(,"targets":[{"POSITION":)" + (p ? "5" : "2") + "}]}";
  auto view = [](int offset, int length) {
    return R"({"buffer":0,"byteOffset":)" + std::to_string(offset) + R"(,"byteLength":)" + std::to_string(length) + "}";
  };
  // Accessor n reads buffer view n, which keeps the numbers above easy to follow. The buffer holds
  // both primitives' data even if one is asked for. The min and max of the position accessors must
  // match the arrays. With one target there is one weight per key, so two times go with two
  // weights.
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
         R"("nodes":[{"name":"FaceNode","mesh":0}],)"
         R"("meshes":[{"name":"FaceMesh","weights":[0],"primitives":[)" + list + "]}],"
         R"("animations":[{"name":"Smile","channels":[{"sampler":0,"target":{"node":0,"path":"weights"}}],)"
         R"("samplers":[{"input":3,"output":4,"interpolation":"LINEAR"}]}],)"
         R"("buffers":[{"byteLength":184,"uri":"data:application/octet-stream;base64,)" + base64(bytes) + R"("}],)"
         R"("bufferViews":[)" + view(0, 48) + "," + view(48, 12) + "," + view(60, 48) + "," + view(108, 8) + "," +
         view(116, 8) + "," + view(124, 48) + "," + view(172, 12) + "],"
         R"("accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[-1,-1,0],"max":[1,1,0]},)"
         R"({"bufferView":1,"componentType":5123,"count":6,"type":"SCALAR"},)"
         R"({"bufferView":2,"componentType":5126,"count":4,"type":"VEC3","min":[0,0,0],"max":[0,1,0]},)"
         R"({"bufferView":3,"componentType":5126,"count":2,"type":"SCALAR","min":[0],"max":[1]},)"
         R"({"bufferView":4,"componentType":5126,"count":2,"type":"SCALAR"},)"
         R"({"bufferView":5,"componentType":5126,"count":4,"type":"VEC3","min":[0,-1,0],"max":[0,0,0]},)"
         R"({"bufferView":6,"componentType":5123,"count":6,"type":"SCALAR"}]})";
}

// Goes through a real glTF file and the loader into the live scene, where the tests above convert
// a scene made in memory. This covers what Assimp's reader does to names and meshes on the way.
class Qv7ImportMorphFileTest : public Qv7ImportMorphTest {
 protected:
  // The entity of the file's only node, loaded into the main scene.
  QV7::SEntity* loadFace(int primitives, ALSceneLoader& loader)
  {
    // The tests construct the loader with this same path before calling here, so the file has to
    // be in place by loadFile and no sooner.
    writeText(dir() + "/face.gltf", morphQuadGltf(primitives));
    std::vector<QV7::SNode*> nodes;
    std::vector<QV7::SMaterial*> materials;
    // Null means either that loading failed or that no entity was among the nodes, and the tests
    // assert on it before going on.
    if (!loader.loadFile("face", scene()->GetRootNode(), nodes, materials)) return nullptr;
    for (QV7::SNode* n : nodes)
      if (auto* e = dynamic_cast<QV7::SEntity*>(n)) return e;
    return nullptr;
  }
};

TEST_F(Qv7ImportMorphFileTest, ASingleNodeFaceKeepsItsPosesAndItsAnimationMovesTheVertexHalfway)
{
  takeLines();
  ALSceneLoader loader(scene(), dir() + "/face.gltf", scene()->GetGroupName(), 0, 1.0f);
  QV7::SEntity* e = loadFace(1, loader);
  ASSERT_NE(e, nullptr);
  const Ogre::MeshPtr& mesh = e->GetMesh();
  // One pose for the file's single target and one base pose. The target has no name in the file,
  // so the pose is named after the mesh and not after the node.
  ASSERT_EQ(mesh->getPoseList().size(), 2u);
  EXPECT_EQ(mesh->getPoseList()[0]->getName(), "facemesh_pose_0");
  EXPECT_EQ(mesh->getPoseList()[1]->getName(), "neutralpose0");
  // Every vertex has its offset, target - base, zeros included.
  std::map<size_t, Ogre::Vector3> zero;
  for (size_t i = 0; i < 4; i++) zero[i] = Ogre::Vector3::ZERO;
  const Ogre::Pose::VertexOffsetMap& offsets = mesh->getPoseList()[0]->getVertexOffsets();
  ASSERT_EQ(offsets.size(), 4u);
  // Counts the raised vertices instead of asking for a certain index, as the reader may number the
  // corners differently from the file.
  size_t raised = 0;
  for (const auto& [i, offset] : offsets)
    if (offset == Ogre::Vector3(0, 1, 0)) raised++;
    else EXPECT_EQ(offset, Ogre::Vector3::ZERO) << i;
  EXPECT_EQ(raised, 1u);
  // The base pose has a zero offset for each of the four vertices. This mesh was never written to
  // a file, so the zeros are still there.
  EXPECT_EQ(mesh->getPoseList()[1]->getVertexOffsets(), (Ogre::Pose::VertexOffsetMap(zero.begin(), zero.end())));
  // The channel is named after the node, not the mesh.
  ASSERT_TRUE(mesh->hasAnimation("morph_smile"));
  EXPECT_EQ(mesh->getAnimation("morph_smile")->getNumVertexTracks(), 1u);
  const std::vector<LoggedLine> lines = takeLines();
  // Both poses get this message exactly once, including the one that morph_smile already animates.
  for (const char* pose : {"facemesh_pose_0", "neutralpose0"}) {
    const std::string text = std::string("No animation was found for mesh pose \"") + pose +
                             "\", QV7Engine will generate automatically an animation for it, but it'll be cleaner "
                             "to create this animation in your modeler!\n";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), LoggedLine{2, text}), 1) << pose;
  }
  // The mesh has to be found through its node, as the channel carries the name FaceNode and the
  // mesh is called FaceMesh.
  EXPECT_FALSE(logged(lines, 16, "Could not find mesh"));

  // Played in software at the key of weight 1 with a state weight of 0.5.
  Ogre::Entity* entity = e->getOgreEntityPointer();
  ASSERT_NE(entity, nullptr);
  // Makes OGRE blend the vertices on the CPU, whose result can be read back below. The argument
  // says that normals aren't needed.
  entity->addSoftwareAnimationRequest(false);
  Ogre::AnimationState* state = entity->getAnimationState("morph_smile");
  state->setEnabled(true);
  // Must come before the time is set. The animation is 1 s long, and a looping state would wrap
  // 1.0 round to 0, where the weight is 0 and nothing moves.
  state->setLoop(false);
  state->setTimePosition(1.0f);
  state->setWeight(0.5f);
  entity->_updateAnimation();
  const Ogre::VertexData* data = entity->getSubEntity(0)->_getSoftwareVertexAnimVertexData();
  ASSERT_NE(data, nullptr);
  // The buffer is looked up through the position's own source, as the blended positions need not
  // share a buffer with the other elements.
  const Ogre::VertexElement* position = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
  Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(position->getSource());
  Ogre::HardwareBufferLockGuard lock(buffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
  std::vector<Ogre::Vector3> got;
  for (size_t v = 0; v < data->vertexCount; v++) {
    float* p = nullptr;
    // Steps by the buffer's vertex size, and the call adds the element's offset within a vertex,
    // so this holds for interleaved data too.
    position->baseVertexPointerToElement(static_cast<unsigned char*>(lock.pData) + v * buffer->getVertexSize(), &p);
    got.emplace_back(p[0], p[1], p[2]);
  }
  // The third corner moves by offset 1 * key weight 1 * state weight 0.5, from y = 1 to 1.5. The
  // others have zero offsets and stay.
  const Ogre::Vector3 expected[] = {{-1, -1, 0}, {1, -1, 0}, {1, 1.5, 0}, {-1, 1, 0}};
  ASSERT_EQ(got.size(), 4u);
  // Corners are matched by position and in no fixed order. The four expected points lie far apart,
  // so with four vertices each must be found by a different one.
  for (const Ogre::Vector3& x : expected)
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const Ogre::Vector3& g) { return g.distance(x) < 1e-5; }))
        << x << " in " << ::testing::PrintToString(got);
}

TEST_F(Qv7ImportMorphFileTest, ANodeOfTwoPrimitivesGetsOneTrackEach)
{
  takeLines();
  ALSceneLoader loader(scene(), dir() + "/face.gltf", scene()->GetGroupName(), 0, 1.0f);
  QV7::SEntity* e = loadFace(2, loader);
  ASSERT_NE(e, nullptr);
  const Ogre::MeshPtr& mesh = e->GetMesh();
  // Each primitive becomes a sub-mesh with its own target pose and base pose, so the second
  // target's pose is at index 2. The reader tells the two meshes apart by adding -0 and -1 to the
  // name.
  ASSERT_EQ(mesh->getPoseList().size(), 4u);
  EXPECT_EQ(mesh->getPoseList()[0]->getName(), "facemesh-0_pose_0");
  EXPECT_EQ(mesh->getPoseList()[2]->getName(), "facemesh-1_pose_0");
  ASSERT_TRUE(mesh->hasAnimation("morph_smile"));
  Ogre::Animation* smile = mesh->getAnimation("morph_smile");
  // The file has a single weight channel, aimed at the node, and it must drive both sub-meshes.
  // Track handles are the sub-mesh's number plus 1, as OGRE keeps 0 for shared geometry.
  ASSERT_EQ(smile->getNumVertexTracks(), 2u);
  EXPECT_TRUE(smile->hasVertexTrack(1));
  EXPECT_TRUE(smile->hasVertexTrack(2));
  const std::vector<LoggedLine> lines = takeLines();
  EXPECT_TRUE(logged(lines, 16, "Processing morph animation for mesh: FaceMesh-0 (submesh 0) with 2 keys"));
  EXPECT_TRUE(logged(lines, 16, "Processing morph animation for mesh: FaceMesh-1 (submesh 1) with 2 keys"));
}

}  // namespace
