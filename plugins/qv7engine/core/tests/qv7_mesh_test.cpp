// The primitive meshes: counts, layouts and bounds read from the renderer's
// buffers, and each mesh written by OGRE's serializer and read back by
// OgreXMLConverter against the shapes' formulas evaluated here.
#include <OgreHardwareBufferManager.h>
#include <OgreMeshManager.h>
#include <OgreMeshSerializer.h>
#include <OgreSubMesh.h>

#include <cmath>
#include <regex>

#include "plugins/qv7engine/core/qv7_meshes.h"
#include "plugins/qv7engine/core/tests/qv7_blocks_fixture.h"

using QV7::SBaseMeshsTools;

namespace {

// The zero defaults matter: a mesh file without normals or texture coordinates reads back with
// zeros in those fields.
struct Vertex {
  float p[3] = {}, n[3] = {}, uv[2] = {};
};
// Both sides of a comparison take this form, the formula's and the converter's, so vertex order
// and face order are part of what is compared.
struct Shape {
  std::vector<Vertex> vertices;
  std::vector<std::array<int, 3>> faces;
};

// The shapes as their formulas give them, in double precision.
Shape sphere(double r, int R, int S)
{
  // R rings and S segments give (R + 1) * (S + 1) vertices. Each ring repeats its first position
  // at j = S, because the seam needs u = 0 and u = 1 at the same place. With 5 and 7 that is 48
  // vertices.
  Shape s;
  for (int i = 0; i <= R; i++)
    for (int j = 0; j <= S; j++) {
      // t runs from 0 at the top pole to pi at the bottom one. f turns about Y, starting at +Z and
      // going toward +X.
      const double t = i * M_PI / R, f = j * 2 * M_PI / S;
      Vertex v;
      const double p[3] = {r * std::sin(t) * std::sin(f), r * std::cos(t), r * std::sin(t) * std::cos(f)};
      // The length is zero only for a zero radius; the position is then taken as the normal, which
      // avoids dividing by zero.
      const double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      for (int k = 0; k < 3; k++) v.p[k] = float(p[k]), v.n[k] = float(len > 0 ? p[k] / len : p[k]);
      v.uv[0] = float(double(j) / S), v.uv[1] = float(double(i) / R);
      s.vertices.push_back(v);
    }
  // The loop covers every vertex but the last ring's, the seam column included, so there are 2 * R
  // * (S + 1) faces and not 2 * R * S. The largest index, k + S + 1 at k = R * (S + 1) - 1, is
  // exactly the last vertex.
  for (int k = 0; k < R * (S + 1); k++) {
    s.faces.push_back({k + S + 1, k, k + S});
    s.faces.push_back({k + S + 1, k + 1, k});
  }
  return s;
}
Shape cone(double r, double h, int S)
{
  // Vertex 0 is the apex and 1 to S are the base ring. The ring has no doubled seam vertex, so the
  // last u is (S - 1) / S and never 1. Ring normals point straight out, without the slope of the
  // side.
  Shape s;
  s.vertices.push_back({{0, float(h), 0}, {0, 1, 0}, {0, 1}});
  for (int i = 0; i < S; i++) {
    const double a = i * 2 * M_PI / S;
    s.vertices.push_back({{float(r * std::cos(a)), 0, float(r * std::sin(a))},
                          {float(std::cos(a)), 0, float(std::sin(a))},
                          {float(double(i) / S), 0}});
  }
  // The modulo closes the ring: with S = 6 the last side face, i = 5, is {0, 6, 1}.
  for (int i = 0; i < S; i++) s.faces.push_back({0, i + 1, (i + 1) % S + 1});
  // The base is a fan around vertex 1 with S - 2 faces; it needs no centre vertex. For S = 4 it
  // gives {1, 3, 2} and {1, 4, 3}.
  for (int k = 2; k < S; k++) s.faces.push_back({1, k + 1, k});
  return s;
}
Shape octahedron(float w, float u, float d)
{
  // The four middle vertices lie on the corners of a square of side w at height 0. Their normals
  // point along the diagonals, so both components are the square root of one half.
  const float e = w / 2, n = std::sqrt(0.5f);
  Shape s;
  s.vertices = {{{0, u, 0}, {0, 1, 0}, {0, 0}},     {{e, 0, e}, {n, 0, n}, {0, 0}},
                {{e, 0, -e}, {n, 0, -n}, {0, 1}},   {{-e, 0, -e}, {-n, 0, -n}, {1, 1}},
                {{-e, 0, e}, {-n, 0, n}, {1, 0}},   {{0, -d, 0}, {0, -1, 0}, {0, 1}}};
  s.faces = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}, {2, 1, 5}, {3, 2, 5}, {4, 3, 5}, {1, 4, 5}};
  return s;
}

// The shape OgreXMLConverter reads back from a mesh file.
Shape readBack(const std::string& xml, bool* normals, int* texSets)
{
  Shape s;
  std::smatch m;
  // An ASSERT can't be used in a function that returns a value. If the tag is missing, the failure
  // is recorded and the reading goes on with an empty tag, which means no normals and no texture
  // sets.
  EXPECT_TRUE(std::regex_search(xml, m, std::regex("<vertexbuffer[^>]*>"))) << xml.substr(0, 400);
  // The tag is copied out because the next search overwrites m.
  const std::string tag = m[0];
  *normals = tag.find("normals=\"true\"") != std::string::npos;
  *texSets = std::regex_search(tag, m, std::regex("texture_coords=\"(\\d+)\"")) ? std::stoi(m[1]) : 0;
  // The class [\s\S] also matches line breaks, which a dot would not, and the lazy repeat stops at
  // the first closing tag instead of running on to the last vertex.
  const std::regex vertex(R"re(<vertex>([\s\S]*?)</vertex>)re");
  const std::regex triple(R"re(<(position|normal) x="([^"]+)" y="([^"]+)" z="([^"]+)")re");
  const std::regex uv(R"re(<texcoord u="([^"]+)" v="([^"]+)")re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), vertex); it != std::sregex_iterator(); ++it) {
    // The iterator below keeps references into this string, so it has to be a named variable that
    // outlives the loop.
    const std::string body = (*it)[1];
    Vertex v;
    for (auto t = std::sregex_iterator(body.begin(), body.end(), triple); t != std::sregex_iterator(); ++t) {
      float* dst = (*t)[1] == "position" ? v.p : v.n;
      for (int k = 0; k < 3; k++) dst[k] = std::stof((*t)[2 + k]);
    }
    std::smatch c;
    // Only the first texture coordinate of a vertex is read; without one, uv keeps its zeros.
    if (std::regex_search(body, c, uv)) v.uv[0] = std::stof(c[1]), v.uv[1] = std::stof(c[2]);
    s.vertices.push_back(v);
  }
  const std::regex face(R"re(<face v1="(\d+)" v2="(\d+)" v3="(\d+)")re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), face); it != std::sregex_iterator(); ++it)
    s.faces.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3])});
  return s;
}

void expectNear(const float* a, const float* b, int n, const std::string& what)
{
  // The tolerance is absolute. It absorbs the rounding of float arithmetic and of the numbers' way
  // through text.
  for (int k = 0; k < n; k++) EXPECT_NEAR(a[k], b[k], 1e-5) << what << " [" << k << "]";
}

// The face normal's direction against the centre: > 0 outward.
double facing(const Shape& s, const std::array<int, 3>& f, const Ogre::Vector3& centre)
{
  const auto at = [&](int i) { return Ogre::Vector3(s.vertices[i].p[0], s.vertices[i].p[1], s.vertices[i].p[2]); };
  // The normal is left unscaled, since only the sign of the result is used. For the octahedron's
  // face {0, 1, 2} with sizes 0.2, 0.1 and 1 it is (0.02, 0.02, 0), and the result is about 0.002,
  // so outward.
  const Ogre::Vector3 n = (at(f[1]) - at(f[0])).crossProduct(at(f[2]) - at(f[0]));
  return n.dotProduct((at(f[0]) + at(f[1]) + at(f[2])) / 3 - centre);
}

}  // namespace

class Qv7MeshTest : public Qv7BlocksTest {
 protected:
  // The mesh as the serializer wrote it and the converter read it.
  Shape roundTrip(const Ogre::MeshPtr& mesh, bool* normals, int* texSets)
  {
    // The mesh name becomes a file name and part of a quoted command, so it must hold no slash or
    // single quote.
    const std::string file = dir_ + "/" + mesh->getName() + ".mesh";
    Ogre::MeshSerializer().exportMesh(mesh.get(), file);
    std::string out;
    EXPECT_EQ(qv7Run("OgreXMLConverter -q '" + file + "' '" + file + ".xml'", &out), 0) << out;
    return readBack(qv7Read(file + ".xml"), normals, texSets);
  }
  void expectShape(const Ogre::MeshPtr& mesh, const Shape& want, bool wantNormals, int wantTex)
  {
    bool normals = false;
    int tex = -1;
    const Shape got = roundTrip(mesh, &normals, &tex);
    EXPECT_EQ(normals, wantNormals);
    EXPECT_EQ(tex, wantTex);
    // A different count ends this helper before the loop could index past the end; the calling
    // test still goes on to its next shape.
    ASSERT_EQ(got.vertices.size(), want.vertices.size());
    for (size_t i = 0; i < want.vertices.size(); i++) {
      const std::string at = mesh->getName() + " vertex " + std::to_string(i);
      expectNear(got.vertices[i].p, want.vertices[i].p, 3, at + " position");
      // The formulas always fill in normals and texture coordinates, so these are compared only
      // where the mesh is meant to have them.
      if (wantNormals) expectNear(got.vertices[i].n, want.vertices[i].n, 3, at + " normal");
      if (wantTex) expectNear(got.vertices[i].uv, want.vertices[i].uv, 2, at + " uv");
    }
    // Faces must match exactly, down to their order and the corner each one starts with.
    EXPECT_EQ(got.faces, want.faces);
  }
};

TEST_F(Qv7MeshTest, SphereCountsLayoutsAndPoles)
{
  struct Row {
    bool normals, tex;
    size_t size;
    int uvOffset;
  };
  // A position and a normal take 12 bytes each and a texture coordinate 8, which gives 12, 20, 24
  // and 32. The texture coordinate comes last, and an offset of -1 stands for no such element.
  for (const Row& row : {Row{false, false, 12, -1}, Row{false, true, 20, 12}, Row{true, false, 24, -1},
                         Row{true, true, 32, 24}}) {
    Ogre::VertexData vd;
    Ogre::IndexData id;
    SBaseMeshsTools::CreateSphere(vd, id, 2.0f, 16, 16, row.normals, row.tex);
    // 17 * 17 vertices, and 16 * 17 * 2 faces of three indices.
    EXPECT_EQ(vd.vertexCount, 289u);
    EXPECT_EQ(id.indexCount, 1632u);
    EXPECT_EQ(id.indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_16BIT);
    EXPECT_EQ(vd.vertexDeclaration->getVertexSize(0), row.size);
    const Ogre::VertexElement* uv = vd.vertexDeclaration->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES);
    EXPECT_EQ(uv ? int(uv->getOffset()) : -1, row.uvOffset);
    const Ogre::HardwareVertexBufferSharedPtr b = vd.vertexBufferBinding->getBuffer(0);
    std::vector<float> f(b->getSizeInBytes() / 4);
    b->readData(0, b->getSizeInBytes(), f.data());
    const size_t stride = row.size / 4;
    // The first vertex is the top pole and vertex 288 the bottom one. There the sine of pi is not
    // exactly zero in floating point, so x and z get a wider tolerance.
    EXPECT_NEAR(f[0], 0, 1e-6);
    EXPECT_NEAR(f[1], 2, 1e-6);
    EXPECT_NEAR(f[2], 0, 1e-6);
    EXPECT_NEAR(f[288 * stride + 0], 0, 1e-5);
    EXPECT_NEAR(f[288 * stride + 1], -2, 1e-6);
    EXPECT_NEAR(f[288 * stride + 2], 0, 1e-5);
  }
}

TEST_F(Qv7MeshTest, QuadInStripOrderWithoutIndices)
{
  Ogre::VertexData vd;
  SBaseMeshsTools::CreateQuad(vd);
  EXPECT_EQ(vd.vertexStart, 0u);
  EXPECT_EQ(vd.vertexCount, 4u);
  EXPECT_EQ(vd.vertexDeclaration->getElementCount(), 1u);
  EXPECT_EQ(vd.vertexDeclaration->getVertexSize(0), 12u);
  float f[12];
  vd.vertexBufferBinding->getBuffer(0)->readData(0, sizeof f, f);
  // As a strip these four corners make the triangles 0, 1, 2 and 2, 1, 3, which cover the square
  // from -1 to 1.
  EXPECT_EQ(std::vector<float>(f, f + 12), (std::vector<float>{-1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0}));
}

TEST_F(Qv7MeshTest, ConeOfFour)
{
  Ogre::VertexData vd;
  Ogre::IndexData id;
  SBaseMeshsTools::CreateCone(vd, id, 1, 3, 4);
  EXPECT_EQ(vd.vertexCount, 5u);
  // Four side faces and two base faces. The read below fills a fixed array of 18, so another count
  // must stop the test here.
  ASSERT_EQ(id.indexCount, 18u);
  uint16_t idx[18];
  id.indexBuffer->readData(0, sizeof idx, idx);
  // The sides take the first 12 indices; the base fan follows.
  EXPECT_EQ(std::vector<uint16_t>(idx + 12, idx + 18), (std::vector<uint16_t>{1, 3, 2, 1, 4, 3}));
}

TEST_F(Qv7MeshTest, MeshesBoundsAndRadii)
{
  const std::string g = Ogre::RGN_DEFAULT;
  struct Row {
    Ogre::MeshPtr mesh;
    Ogre::Vector3 min, max;
    float radius;
  };
  // The cone's box comes from its radius and not its vertices: with six segments these reach only
  // 0.5 * sin 60° = 0.433 in z. Its sphere radius is the root of 0.5² + 2², and the bone's
  // combines the whole height of 1.1 with the half width of 0.1.
  const Row rows[] = {
      {SBaseMeshsTools::CreateSphere("s", 1, 8, 8, true, true, g), {-1, -1, -1}, {1, 1, 1}, 1},
      {SBaseMeshsTools::CreateCone("c", 0.5f, 2, 6, g), {-0.5f, 0, -0.5f}, {0.5f, 2, 0.5f}, std::sqrt(4.25f)},
      {SBaseMeshsTools::CreateOctahedron("bone", 0.2f, 0.1f, 1.0f, g),
       {-0.1f, -1.0f, -0.1f},
       {0.1f, 0.1f, 0.1f},
       std::sqrt(1.1f * 1.1f + 0.01f)},
  };
  for (const Row& r : rows) {
    EXPECT_TRUE(r.mesh->isLoaded()) << r.mesh->getName();
    EXPECT_EQ(r.mesh->getBounds().getMinimum(), r.min) << r.mesh->getName();
    EXPECT_EQ(r.mesh->getBounds().getMaximum(), r.max) << r.mesh->getName();
    EXPECT_FLOAT_EQ(r.mesh->getBoundingSphereRadius(), r.radius) << r.mesh->getName();
    ASSERT_EQ(r.mesh->getNumSubMeshes(), 1u);
    EXPECT_TRUE(r.mesh->getSubMesh(0)->useSharedVertices);
    EXPECT_EQ(r.mesh->getGroup(), g);
  }
}

TEST_F(Qv7MeshTest, SerializedShapesEqualTheirFormulas)
{
  const std::string g = Ogre::RGN_DEFAULT;
  // Rings and segments differ, so a mix-up of the two would change the vertices.
  expectShape(SBaseMeshsTools::CreateSphere("sphere", 1.5f, 5, 7, true, true, g), sphere(1.5, 5, 7), true, 1);
  expectShape(SBaseMeshsTools::CreateSphere("bare", 1.0f, 3, 4, false, false, g), sphere(1.0, 3, 4), false, 0);
  const Shape c = cone(1.0, 2.0, 6);
  expectShape(SBaseMeshsTools::CreateCone("cone", 1.0f, 2.0f, 6, g), c, true, 1);
  const Shape o = octahedron(0.2f, 0.1f, 1.0f);
  expectShape(SBaseMeshsTools::CreateOctahedron("octa", 0.2f, 0.1f, 1.0f, g), o, true, 1);
  // Cone faces wind toward the inside, octahedron faces outward.
  for (const auto& f : c.faces) EXPECT_LT(facing(c, f, {0, 0.5f, 0}), 0);
  // The origin lies inside the octahedron. The cone needed a centre at half a unit up, because its
  // base lies in the plane of the origin and would give 0 there.
  for (const auto& f : o.faces) EXPECT_GT(facing(o, f, {0, 0, 0}), 0);
}

TEST_F(Qv7MeshTest, DegenerateShapesKeepTheirZeroNormals)
{
  Ogre::VertexData vd;
  Ogre::IndexData id;
  SBaseMeshsTools::CreateCone(vd, id, 0, 1, 3);
  // Four vertices of eight floats: position, normal, texture coordinate. The normal starts at
  // float 3, and vertex 0, the apex, is left out of the check.
  std::vector<float> f(4 * 8);
  vd.vertexBufferBinding->getBuffer(0)->readData(0, f.size() * 4, f.data());
  for (int v = 1; v < 4; v++) EXPECT_EQ(std::vector<float>(f.begin() + v * 8 + 3, f.begin() + v * 8 + 6),
                                        (std::vector<float>{0, 0, 0}));
}

TEST_F(Qv7MeshTest, ATakenNamePassesTheRenderersException)
{
  SBaseMeshsTools::CreateSphere("taken", 1, 4, 4, true, true, Ogre::RGN_DEFAULT);
  EXPECT_THROW(SBaseMeshsTools::CreateCone("taken", 1, 1, 4, Ogre::RGN_DEFAULT), Ogre::ItemIdentityException);
}

TEST_F(Qv7MeshTest, CountsThatMakeNoShapeAreRefusedBeforeAnyBuffer)
{
  struct Row {
    int rings, segments;
  };
  // Indices have 16 bits, so (rings + 1) * (segments + 1) may be at most 65536. 255 and 256 give
  // 65792; 65535 twice gives 2^32, which is 0 in 32 bits; and adding 1 to 2147483647 overflows an
  // int.
  for (const Row& r : {Row{0, 4}, Row{4, 0}, Row{-1, 4}, Row{255, 256}, Row{65535, 65535}, Row{2147483647, 2}}) {
    Ogre::VertexData vd;
    Ogre::IndexData id;
    EXPECT_THROW(SBaseMeshsTools::CreateSphere(vd, id, 1, r.rings, r.segments, true, true),
                 Ogre::InvalidParametersException)
        << r.rings << " " << r.segments;
    EXPECT_EQ(vd.vertexBufferBinding->getBufferCount(), 0u);
    EXPECT_FALSE(id.indexBuffer);
  }
  // 255 × 255 rings and segments: 65536 vertices, the most that fit.
  Ogre::VertexData vd;
  Ogre::IndexData id;
  SBaseMeshsTools::CreateSphere(vd, id, 1, 255, 255, false, false);
  EXPECT_EQ(vd.vertexCount, 65536u);
  // A cone has segments + 1 vertices, so 65536 segments need one more than the indices can reach.
  for (int segments : {1, 0, -5, 65536}) {
    Ogre::VertexData cv;
    Ogre::IndexData ci;
    EXPECT_THROW(SBaseMeshsTools::CreateCone(cv, ci, 1, 1, segments), Ogre::InvalidParametersException) << segments;
    EXPECT_FALSE(ci.indexBuffer);
  }
  // A refused mesh leaves its name free.
  EXPECT_THROW(SBaseMeshsTools::CreateCone("free", 1, 1, 1, Ogre::RGN_DEFAULT), Ogre::InvalidParametersException);
  EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists("free", Ogre::RGN_DEFAULT));
  EXPECT_NO_THROW(SBaseMeshsTools::CreateCone("free", 1, 1, 3, Ogre::RGN_DEFAULT));
}
