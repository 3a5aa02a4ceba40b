// Plain program: the importer on a glTF of 100 meshes (200,000 triangles),
// 2,000 nodes and a skin of 200 bones, which it writes first. It prints
// Assimp's read with the importer's flags, then a load into a scene and a
// conversion into a directory, each as a whole and as the importer's own
// work after the read (the whole less the read). The importer's work is
// meant to take at most the read's time.
#include <OgreResourceGroupManager.h>
#include <assimp/scene.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/qv7_bench_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/import/qv7_scene_loader.h"

namespace {

// The node numbers follow from these: one top node, 200 bones, 100 mesh nodes, and plain nodes
// from 301 to 1999.
constexpr int kMeshes = 100, kTriangles = 2000, kNodes = 2000, kBones = 200;
constexpr int kGrid = 33;  // 33 x 33 vertices: 2,048 triangles, of which 2,000 are used

// Appends the bytes as they lie in memory, so the model comes out right only on a little-endian
// machine, the order glTF prescribes.
void put(std::string& bytes, const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); }

// Writes dir/model.gltf and dir/model.bin.
void writeModel(const std::string& dir)
{
  // The sections lie back to back, each offset being the size so far: with 1,089 vertices,
  // positions take 13,068 bytes and joints start there. The section sizes are multiples of four,
  // which keeps the accessors aligned without padding.
  std::string bin;
  const size_t positionsAt = bin.size();
  for (int y = 0; y < kGrid; y++)
    for (int x = 0; x < kGrid; x++) {
      const float p[3] = {float(x) / kGrid, float(y) / kGrid, float((x * 7 + y * 3) % 5) * 0.01f};
      put(bin, p, sizeof p);
    }
  const size_t jointsAt = bin.size();
  for (int v = 0; v < kGrid * kGrid; v++) {
    // A joint number is a position in the skin's joints list, not a node number. With 1,089
    // vertices, bones 0 to 88 move six vertices each and the others five.
    const uint16_t j[4] = {static_cast<uint16_t>(v % kBones), 0, 0, 0};
    put(bin, j, sizeof j);
  }
  const size_t weightsAt = bin.size();
  for (int v = 0; v < kGrid * kGrid; v++) {
    const float w[4] = {1, 0, 0, 0};
    put(bin, w, sizeof w);
  }
  const size_t indicesAt = bin.size();
  int written = 0;
  // Stops at 2,000 triangles: 31 full rows give 1,984, and the last row adds its first eight
  // cells.
  for (int y = 0; y + 1 < kGrid && written < kTriangles; y++)
    for (int x = 0; x + 1 < kGrid && written < kTriangles; x++) {
      const uint32_t i = y * kGrid + x;
      const uint32_t t[6] = {i, i + 1, i + kGrid + 1, i, i + kGrid + 1, i + kGrid};
      put(bin, t, sizeof t);
      written += 2;
    }
  const size_t bindAt = bin.size();
  for (int b = 0; b < kBones; b++) {
    // glTF stores matrices column by column, so the translation sits in elements 12 to 14; bone 50
    // gets -0.5 in y.
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, float(-b) * 0.01f, 0, 1};
    put(bin, m, sizeof m);
  }
  std::ofstream(dir + "/model.bin", std::ios::binary) << bin;

  const int vertices = kGrid * kGrid;
  std::string json = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[";
  // Node 0 the top; 1..200 a chain of bones; then 100 skinned mesh nodes;
  // the rest plain nodes in groups of ten.
  const int firstMesh = 1 + kBones, firstPlain = firstMesh + kMeshes;
  json += "{\"name\":\"Top\",\"children\":[1";
  for (int m = 0; m < kMeshes; m++) json += "," + std::to_string(firstMesh + m);
  for (int p = firstPlain; p < kNodes; p += 10) json += "," + std::to_string(p);
  json += "]}";
  for (int b = 0; b < kBones; b++) {
    json += ",{\"name\":\"Bone" + std::to_string(b) + "\",\"translation\":[0,0.01,0]";
    // Bone b is node b + 1, so its child is node b + 2; the last bone, node 200, gets no children.
    if (b + 1 < kBones) json += ",\"children\":[" + std::to_string(b + 2) + "]";
    json += "}";
  }
  // Parts stand in a 10 by 10 layout, part 37 at x 7 and z 3, and all share skin 0.
  for (int m = 0; m < kMeshes; m++)
    json += ",{\"name\":\"Part" + std::to_string(m) + "\",\"mesh\":" + std::to_string(m) + ",\"skin\":0,\"translation\":[" +
            std::to_string(m % 10) + ",0," + std::to_string(m / 10) + "]}";
  for (int p = firstPlain; p < kNodes; p++) {
    json += ",{\"name\":\"Plain" + std::to_string(p) + "\"";
    if ((p - firstPlain) % 10 == 0) {
      json += ",\"children\":[";
      // The first node of a group owns the next nine: 301 has 302 to 310. The last group, from
      // 1991, is cut at 1999 by the minimum.
      for (int c = p + 1; c < std::min(p + 10, kNodes); c++) json += (c > p + 1 ? "," : "") + std::to_string(c);
      json += "]";
    }
    json += "}";
  }
  json += "],\"skins\":[{\"inverseBindMatrices\":4,\"joints\":[";
  for (int b = 0; b < kBones; b++) json += (b ? "," : "") + std::to_string(1 + b);
  json += "]}],\"meshes\":[";
  // Each mesh names the same accessors, so the binary holds the geometry once while the file still
  // describes 100 meshes.
  for (int m = 0; m < kMeshes; m++)
    json += std::string(m ? "," : "") + "{\"name\":\"mesh" + std::to_string(m) +
            "\",\"primitives\":[{\"attributes\":{\"POSITION\":0,\"JOINTS_0\":1,\"WEIGHTS_0\":2},\"indices\":3}]}";
  json += "],\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) + ",\"uri\":\"model.bin\"}],";
  json += "\"bufferViews\":[";
  // The views are in the order of the sections, and accessor i below uses view i; moving a section
  // means renumbering here and in the skin and meshes.
  json += "{\"buffer\":0,\"byteOffset\":" + std::to_string(positionsAt) + ",\"byteLength\":" +
          std::to_string(jointsAt - positionsAt) + "},";
  json += "{\"buffer\":0,\"byteOffset\":" + std::to_string(jointsAt) + ",\"byteLength\":" +
          std::to_string(weightsAt - jointsAt) + "},";
  json += "{\"buffer\":0,\"byteOffset\":" + std::to_string(weightsAt) + ",\"byteLength\":" +
          std::to_string(indicesAt - weightsAt) + "},";
  json += "{\"buffer\":0,\"byteOffset\":" + std::to_string(indicesAt) + ",\"byteLength\":" +
          std::to_string(bindAt - indicesAt) + "},";
  json += "{\"buffer\":0,\"byteOffset\":" + std::to_string(bindAt) + ",\"byteLength\":" +
          std::to_string(bin.size() - bindAt) + "}],";
  json += "\"accessors\":[";
  json += "{\"bufferView\":0,\"componentType\":5126,\"count\":" + std::to_string(vertices) +
          ",\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[1,1,0.05]},";
  json += "{\"bufferView\":1,\"componentType\":5123,\"count\":" + std::to_string(vertices) + ",\"type\":\"VEC4\"},";
  json += "{\"bufferView\":2,\"componentType\":5126,\"count\":" + std::to_string(vertices) + ",\"type\":\"VEC4\"},";
  json += "{\"bufferView\":3,\"componentType\":5125,\"count\":" + std::to_string(3 * kTriangles) +
          ",\"type\":\"SCALAR\"},";
  json += "{\"bufferView\":4,\"componentType\":5126,\"count\":" + std::to_string(kBones) + ",\"type\":\"MAT4\"}]}";
  std::ofstream(dir + "/model.gltf", std::ios::binary) << json;
}

double since(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The best of three: the read alone, on an importer of its own.
double readTime(const std::string& file)
{
  double best = 1e300;
  for (int k = 0; k < 3; k++) {
    // This loader only supplies the importer's settings and flags, so that the read is timed with
    // the same ones.
    QV7::ALSceneLoader loader(file, "g", 0, 1.0f);
    // A new importer each round: it owns the scene it read and frees it on destruction, after the
    // time has been taken.
    Assimp::Importer importer;
    const unsigned int flags = loader.applyImporterSettings(importer, true);
    const auto start = std::chrono::steady_clock::now();
    const aiScene* scene = importer.ReadFile(file, flags);
    best = std::min(best, since(start));
    if (!scene) {
      std::fprintf(stderr, "Assimp read nothing: %s\n", importer.GetErrorString());
      std::exit(1);
    }
    if (k == 0)
      std::printf("model: %u meshes, %u lights, %u materials\n", scene->mNumMeshes, scene->mNumLights,
                  scene->mNumMaterials);
  }
  return best;
}

}  // namespace

int main()
{
  // mkdtemp fills in the X's in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/qv7importbenchXXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string dir = pattern;
  writeModel(dir);
  const std::string file = dir + "/model.gltf";
  // The root has to come before the resource group manager is asked for, since that singleton
  // exists only with a root.
  QV7BenchRoot renderer("QV7ImportBench");
  Ogre::ResourceGroupManager::getSingleton().createResourceGroup("QV7CONVERTER/model", false);

  const double read = readTime(file);
  double load = 1e300, convert = 1e300;
  size_t nodes = 0;
  for (int k = 0; k < 3; k++) {
    auto* scene = new QV7::SScene(nullptr, "bench" + std::to_string(k));
    std::vector<QV7::SNode*> made;
    std::vector<QV7::SMaterial*> materials;
    auto start = std::chrono::steady_clock::now();
    {
      // The block ends the loader's life before the clock is read, so its destruction counts,
      // while deleting the scene falls between the two measurements.
      QV7::ALSceneLoader loader(scene, file, scene->GetGroupName(), 0, 1.0f);
      if (!loader.loadFile("model", scene->GetRootNode(), made, materials)) return 1;
    }
    load = std::min(load, since(start));
    nodes = made.size();
    delete scene;
    start = std::chrono::steady_clock::now();
    {
      QV7::ALSceneLoader loader(file, "QV7CONVERTER/model", 0, 1.0f);
      if (!loader.convertFile(dir + "/out", "model")) return 1;
    }
    convert = std::min(convert, since(start));
  }
  std::printf("nodes loaded: %zu\n", nodes);
  std::printf("Assimp read:            %9.1f ms\n", read);
  // Both figures are the best of their rounds; a read of 200 ms and a load of 350 ms print 150 ms
  // and 0.75, and a ratio up to 1.00 meets the aim. The exit code does not depend on it.
  std::printf("load, whole:            %9.1f ms; importer's work %9.1f ms (%.2f of the read)\n", load, load - read,
              (load - read) / read);
  std::printf("conversion, whole:      %9.1f ms; importer's work %9.1f ms (%.2f of the read)\n", convert,
              convert - read, (convert - read) / read);
  std::string rm = "rm -rf '" + dir + "'";
  return std::system(rm.c_str()) == 0 ? 0 : 1;
}
