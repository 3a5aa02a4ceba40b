// Models for the importer tests: Assimp scenes built in process (what no
// file gives), model files written by the tests, and a scene with a
// conversion group on a renderer root under Xvfb.
#pragma once
#include <assimp/scene.h>
#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kernel/lib/base64.h"
#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"
#include "plugins/qv7engine/import/qv7_import_walk.h"
#include "plugins/qv7engine/import/qv7_scene_loader.h"
#include "plugins/qv7engine/import/qv7_string_cleaner.h"

// A child of that name, appended to the parent's children.
inline aiNode* addChild(aiNode* parent, const std::string& name, const aiMatrix4x4& local = aiMatrix4x4())
{
  // The new node is linked to its parent by hand because the name constructor sets neither the
  // parent nor the transform. A child with no parent pointer would break code that walks upwards
  // to accumulate transforms.
  auto* child = new aiNode(name);
  child->mTransformation = local;
  child->mParent = parent;
  // Assimp keeps children as a bare array with a count, so appending means allocating one slot
  // more, copying the pointers and freeing the old array. The first child finds a null array,
  // which delete[] accepts. The array must come from new[] because the parent's destructor frees
  // it that way, along with the children.
  auto** children = new aiNode*[parent->mNumChildren + 1];
  for (unsigned int i = 0; i < parent->mNumChildren; i++) children[i] = parent->mChildren[i];
  children[parent->mNumChildren++] = child;
  delete[] parent->mChildren;
  parent->mChildren = children;
  return child;
}

// Builds a scene in process; the scene owns what is added.
class ModelBuilder {
 public:
  // The root exists from the start, so tests can attach meshes and children before adding anything
  // else.
  ModelBuilder() : scene_(new aiScene()) { scene_->mRootNode = new aiNode("Root"); }
  // Passes ownership to the caller, who usually wraps the scene in a unique_ptr. The builder is
  // empty afterwards: get() gives null, and root() and the adding methods must not be called
  // again.
  aiScene* release() { return scene_.release(); }
  aiScene* get() const { return scene_.get(); }
  aiNode* root() const { return scene_->mRootNode; }

  // A mesh of n vertices on a line (vertex i at (i, 2i, 0)), triangles
  // (i, i+1, i+2) as faces, on the node; its index.
  unsigned int mesh(aiNode* node, const std::string& name, unsigned int vertices, unsigned int faces,
                    unsigned int material = 0)
  {
    auto* m = new aiMesh();
    m->mName = name;
    m->mMaterialIndex = material;
    m->mNumVertices = vertices;
    m->mVertices = new aiVector3D[vertices];
    for (unsigned int i = 0; i < vertices; i++) m->mVertices[i] = aiVector3D(float(i), float(2 * i), 0.0f);
    m->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    m->mNumFaces = faces;
    // Zero faces leave the array null, so a mesh with vertices but nothing to draw can be built.
    m->mFaces = faces ? new aiFace[faces] : nullptr;
    for (unsigned int f = 0; f < faces; f++) {
      m->mFaces[f].mNumIndices = 3;
      // Indices wrap around the vertex count: with 3 vertices, face 1 is (1, 2, 0). A mesh of no
      // vertices uses the divisor 1, which avoids a division by zero and makes all its indices 0.
      m->mFaces[f].mIndices = new unsigned int[3]{f % (vertices ? vertices : 1), (f + 1) % (vertices ? vertices : 1),
                                                  (f + 2) % (vertices ? vertices : 1)};
    }
    return addMesh(node, m);
  }
  unsigned int addMesh(aiNode* node, aiMesh* m)
  {
    // Grows the scene's mesh array first and the node's index list second. The scene then owns m,
    // while the node merely refers to it by number.
    auto** meshes = new aiMesh*[scene_->mNumMeshes + 1];
    for (unsigned int i = 0; i < scene_->mNumMeshes; i++) meshes[i] = scene_->mMeshes[i];
    meshes[scene_->mNumMeshes] = m;
    delete[] scene_->mMeshes;
    scene_->mMeshes = meshes;
    auto* list = new unsigned int[node->mNumMeshes + 1];
    for (unsigned int i = 0; i < node->mNumMeshes; i++) list[i] = node->mMeshes[i];
    // The scene's count has not been raised yet, so it is the index m was just stored under.
    // Raising it earlier would make the node point one past its mesh.
    list[node->mNumMeshes++] = scene_->mNumMeshes;
    delete[] node->mMeshes;
    node->mMeshes = list;
    return scene_->mNumMeshes++;
  }
  void material(const std::string& name)
  {
    // The material's index is its place in the order of calls, since the scene starts with none.
    // mesh() refers to index 0 unless told otherwise, which is the first material added.
    auto* mat = new aiMaterial();
    // An empty name adds no name property at all, which lets a test see how an unnamed material is
    // handled.
    if (!name.empty()) {
      aiString n(name);
      mat->AddProperty(&n, AI_MATKEY_NAME);
    }
    auto** materials = new aiMaterial*[scene_->mNumMaterials + 1];
    for (unsigned int i = 0; i < scene_->mNumMaterials; i++) materials[i] = scene_->mMaterials[i];
    materials[scene_->mNumMaterials++] = mat;
    delete[] scene_->mMaterials;
    scene_->mMaterials = materials;
  }
  aiLight* light(const std::string& name, aiLightSourceType type)
  {
    // The light points down -Z and does not fade with distance: the constant term is 1 and the
    // linear one is cleared. The returned pointer stays owned by the scene and lets the test
    // change any of this.
    auto* l = new aiLight();
    l->mName = name;
    l->mType = type;
    l->mDirection = aiVector3D(0, 0, -1);
    l->mAttenuationConstant = 1.0f;
    l->mAttenuationLinear = 0.0f;
    auto** lights = new aiLight*[scene_->mNumLights + 1];
    for (unsigned int i = 0; i < scene_->mNumLights; i++) lights[i] = scene_->mLights[i];
    lights[scene_->mNumLights++] = l;
    delete[] scene_->mLights;
    scene_->mLights = lights;
    return l;
  }
  aiCamera* camera(const std::string& name)
  {
    // Apart from the name the camera keeps Assimp's defaults. The caller adjusts it through the
    // returned pointer, which the scene owns.
    auto* c = new aiCamera();
    c->mName = name;
    auto** cameras = new aiCamera*[scene_->mNumCameras + 1];
    for (unsigned int i = 0; i < scene_->mNumCameras; i++) cameras[i] = scene_->mCameras[i];
    cameras[scene_->mNumCameras++] = c;
    delete[] scene_->mCameras;
    scene_->mCameras = cameras;
    return c;
  }

 private:
  // Deletes the scene with its nodes, meshes, materials, lights and cameras when the test ends
  // without calling release().
  std::unique_ptr<aiScene> scene_;
};

inline aiMatrix4x4 translation(float x, float y, float z)
{
  aiMatrix4x4 m;
  aiMatrix4x4::Translation(aiVector3D(x, y, z), m);
  return m;
}
inline aiMatrix4x4 scaling(float s)
{
  aiMatrix4x4 m;
  aiMatrix4x4::Scaling(aiVector3D(s, s, s), m);
  return m;
}

inline std::string readText(const std::string& path)
{
  // Binary mode keeps the bytes as they are, so images can be compared through this too. A file
  // that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void writeText(const std::string& path, const std::string& text)
{
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete when the function returns. Earlier content is replaced.
  std::ofstream(path, std::ios::binary) << text;
}

// A command's standard output and its exit status.
inline int runCommand(const std::string& command, std::string* out = nullptr)
{
  // Standard error is folded into the same text, so a failing tool's message shows up in the
  // test's output.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
  // Called after the pipe has been read to its end. Waiting first could block for good on a
  // command whose output fills the pipe.
  const int status = pclose(p);
  if (out) *out = text;
  // A command that was ended by a signal has no exit code and gives -1, like one that could not be
  // started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The base64 text of bytes, as glTF's data URIs carry it.
inline std::string base64(const std::string& bytes)
{
  // The string is sized first and the encoder then writes into it directly. Empty input skips the
  // encoder.
  std::string text(base64_encoded_size(static_cast<int>(bytes.size())), '\0');
  if (!bytes.empty())
    base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), text.data());
  return text;
}

// A quad of two triangles in the XY plane, corners (-1,-1) to (1,1), as
// glTF with its buffer inline.
inline std::string quadGltf(const std::string& nodeName, const std::string& extraNodes = "",
                            const std::string& extraTop = "")
{
  // 4 positions (48 bytes) then 6 unsigned short indices (12 bytes).
  const float positions[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
  // Both triangles share the diagonal from corner 0 to corner 2. The arrays are copied as they lie
  // in memory, which matches glTF on a little-endian host.
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  std::string bytes(reinterpret_cast<const char*>(positions), sizeof positions);
  bytes.append(reinterpret_cast<const char*>(indices), sizeof indices);
  const std::string b64 = base64(bytes);
  // extraNodes lands inside the node array and extraTop after the accessor array, so each must
  // begin with a comma when it is not empty. The scene lists node 0 as its single root. The byte
  // length 60 is the 48 of the positions plus the 12 of the indices.
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
         R"("nodes":[{"name":")" + nodeName + R"(","mesh":0})" + extraNodes + "],"
         R"("meshes":[{"name":"quad","primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
         R"("buffers":[{"byteLength":60,"uri":"data:application/octet-stream;base64,)" + b64 + R"("}],)"
         R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":48},{"buffer":0,"byteOffset":48,"byteLength":12}],)"
         R"("accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[-1,-1,0],"max":[1,1,0]},)"
         R"({"bufferView":1,"componentType":5123,"count":6,"type":"SCALAR"}])" + extraTop + "}";
}


// The quad of quadGltf skinned to two joints: "Base" at the origin holds
// its lower corners, "Tip" (0, 1, 0) below it its upper ones. Its
// animation "Bend" moves the tip to (1, 1, 0) at 1 s and back at 2 s,
// shearing the quad's top edge 1 along x at 1 s. Given bin, the buffer
// is left to a binary file's chunk, its bytes put there.
inline std::string skinnedQuadGltf(std::string* bin = nullptr)
{
  std::string bytes;
  // Taking the array by reference keeps its full type, so sizeof gives the bytes of the whole
  // array and not those of a pointer.
  auto put = [&bytes](const auto& values) { bytes.append(reinterpret_cast<const char*>(values), sizeof values); };
  const float positions[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  // Four joint slots per vertex, of which the first is used. The numbers index the skin's joint
  // list and not the nodes: slot 0 is node 1 ("Base") and slot 1 is node 2 ("Tip").
  const uint8_t joints[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  const float weights[16] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  // Column major: the identity, then the inverse of the tip's (0, 1, 0).
  const float inverseBinds[32] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                                  1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1};
  const float times[3] = {0, 1, 2};
  const float moves[9] = {0, 1, 0, 1, 1, 0, 0, 1, 0};
  // The order of these calls fixes the offsets given to the views further down. Each offset is the
  // sum of the sizes before it, for example 48 + 12 + 16 = 76 for the weights.
  put(positions);  // 0
  put(indices);    // 48
  put(joints);     // 60
  put(weights);    // 76
  put(inverseBinds);  // 140
  put(times);      // 268
  put(moves);      // 280, 316 in all
  auto view = [](int offset, int length) {
    return R"({"buffer":0,"byteOffset":)" + std::to_string(offset) + R"(,"byteLength":)" + std::to_string(length) + "}";
  };
  // Accessor n reads view n, and the views follow the order of the put calls. With bin given, the
  // comma expression stores the bytes there and adds no "uri", which is how glTF marks a buffer
  // held in the binary chunk.
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1]}],)"
         R"("nodes":[{"name":"Quad","mesh":0,"skin":0},{"name":"Base","children":[2]},)"
         R"({"name":"Tip","translation":[0,1,0]}],)"
         R"("skins":[{"joints":[1,2],"inverseBindMatrices":4}],)"
         R"("animations":[{"name":"Bend","channels":[{"sampler":0,"target":{"node":2,"path":"translation"}}],)"
         R"("samplers":[{"input":5,"output":6,"interpolation":"LINEAR"}]}],)"
         R"("meshes":[{"name":"quad","primitives":[{"attributes":{"POSITION":0,"JOINTS_0":2,"WEIGHTS_0":3},"indices":1}]}],)"
         R"("buffers":[{"byteLength":316)" +
         (bin ? (*bin = bytes, std::string()) : R"(,"uri":"data:application/octet-stream;base64,)" + base64(bytes) + "\"") +
         "}],"
         R"("bufferViews":[)" + view(0, 48) + "," + view(48, 12) + "," + view(60, 16) + "," + view(76, 64) + "," +
         view(140, 128) + "," + view(268, 12) + "," + view(280, 36) + "],"
         R"("accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[-1,-1,0],"max":[1,1,0]},)"
         R"({"bufferView":1,"componentType":5123,"count":6,"type":"SCALAR"},)"
         R"({"bufferView":2,"componentType":5121,"count":4,"type":"VEC4"},)"
         R"({"bufferView":3,"componentType":5126,"count":4,"type":"VEC4"},)"
         R"({"bufferView":4,"componentType":5126,"count":2,"type":"MAT4"},)"
         R"({"bufferView":5,"componentType":5126,"count":3,"type":"SCALAR","min":[0],"max":[2]},)"
         R"({"bufferView":6,"componentType":5126,"count":3,"type":"VEC3"}]})";
}

// Gives each test a directory of its own and a resource group for conversions, on top of the
// renderer that the base fixture sets up.
class Qv7ImportTest : public Qv7NodeFixture {
 protected:
  void SetUp() override
  {
    Qv7NodeFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
    // before going on.
    if (HasFatalFailure()) return;
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/qv7importXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    Ogre::ResourceGroupManager::getSingleton().createResourceGroup(kGroup, false);
    // Generated names end in a number from a counter shared by all conversions and loads.
    // Restarting it lets a test expect exact names whatever ran before.
    QV7::ALStringCleaner::resetUID();
  }
  void TearDown() override
  {
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    // TearDown also runs after a SetUp that stopped halfway, so the group and the directory may
    // not exist. They are removed in the reverse of the order they were made in.
    if (groups.resourceGroupExists(kGroup)) groups.destroyResourceGroup(kGroup);
    if (!dir_.empty()) fs::remove_all(dir_);
    Qv7NodeFixture::TearDown();
  }
  std::string dir() const { return dir_; }

  // The group that conversions work in; loads use the scene's own group instead.
  static constexpr const char* kGroup = "QV7CONVERTER/test";

 private:
  std::string dir_;
};
