// Converted meshes read back: through OgreXMLConverter's XML (which Assimp
// reads again), and through OGRE's mesh reader for bounds and elements.
#include <OgreDataStream.h>
#include <OgreMeshSerializer.h>
#include <OgreSubMesh.h>

#include <functional>

#include "plugins/qv7engine/import/tests/qv7_import_fixture.h"

namespace {

using QV7::ALScene;
using QV7::ALSceneLoader;

// Tests that build an Assimp scene in memory, hand it to the converter without reading a model
// file, and check what was written. convertPart makes the mesh file, toXml and readBack are two
// ways to look into it, and meshes from readBack stay registered until TearDown.
class Qv7ImportMeshTest : public Qv7ImportTest {
 protected:
  // Converts a model whose node "Part" holds one mesh that `shape` fills
  // in; the mesh file's path.
  std::string convertPart(const std::function<void(ModelBuilder&, aiNode*)>& shape, unsigned int options = 0)
  {
    // The builder gives up the scene at release(), and the unique_ptr owns it from there. It is
    // declared before the loader and the walk, which gets a bare pointer, so it is destroyed after
    // both of them.
    ModelBuilder b;
    aiNode* part = addChild(b.root(), "Part");
    shape(b, part);
    std::unique_ptr<aiScene> model(b.release());
    ALSceneLoader loader(dir() + "/model.gltf", kGroup, options, 1.0f);
    // Tests that convert in a loop delete this directory after a pass, so it has to be made again
    // on each call.
    loader.createDirectory(dir() + "/out");
    ALScene walk(&loader, nullptr, kGroup, model.get(), nullptr, "model", false);
    walk.convert(dir() + "/out");
    // Root, then Part: the mesh takes id 2.
    return dir() + "/out/meshes/part2.mesh";
  }
  // The mesh file as OgreXMLConverter writes it.
  bool toXml(const std::string& mesh, tinyxml2::XMLDocument& document)
  {
    std::string out;
    const std::string xml = mesh + ".xml";
    // The XML is left beside the mesh, because a test may read it again with another tool. A
    // failed command is reported with ADD_FAILURE, since the ASSERT macros can't be used in a
    // function that returns a value.
    if (runCommand("OgreXMLConverter -q '" + mesh + "' '" + xml + "'", &out) != 0) {
      ADD_FAILURE() << out;
      return false;
    }
    return document.LoadFile(xml.c_str()) == tinyxml2::XML_SUCCESS;
  }
  // The mesh file read back in process.
  Ogre::MeshPtr readBack(const std::string& mesh)
  {
    // Resource names must be unique within a group, and a test may read several meshes back while
    // the earlier ones are still registered. The counter gives readback0, readback1 and so on.
    Ogre::MeshPtr m = Ogre::MeshManager::getSingleton().createManual("readback" + std::to_string(count_++), kGroup);
    const std::string bytes = readText(mesh);
    // The stream allocates a buffer of its own, so the file's bytes are copied in and the string
    // may go out of scope. The shared pointer then owns the stream.
    auto* memory = OGRE_NEW Ogre::MemoryDataStream(bytes.size());
    std::memcpy(memory->getPtr(), bytes.data(), bytes.size());
    Ogre::DataStreamPtr stream(memory);
    Ogre::MeshSerializer().importMesh(stream, m.get());
    kept_.push_back(m);
    return m;
  }
  // Takes the mesh and submeshes elements as present, so call it after toXml has succeeded. The
  // element belongs to the document and is valid as long as that lives.
  static const tinyxml2::XMLElement* submesh(const tinyxml2::XMLDocument& d)
  {
    return d.FirstChildElement("mesh")->FirstChildElement("submeshes")->FirstChildElement("submesh");
  }
  void TearDown() override
  {
    // Sub-meshes go from the last index down, so no remaining one is renumbered. remove() drops
    // the manager's reference, and kept_ still holds the mesh until the clear() below. The base
    // class cleans up last, after the mesh manager has been used here.
    for (const Ogre::MeshPtr& m : kept_) {
      while (m->getNumSubMeshes() > 0) m->destroySubMesh(static_cast<unsigned short>(m->getNumSubMeshes() - 1));
      Ogre::MeshManager::getSingleton().remove(m->getHandle());
    }
    kept_.clear();
    Qv7ImportTest::TearDown();
  }

 private:
  // Starts at 0 again for each test, as googletest makes a new fixture object per test. The names
  // therefore repeat between tests, and TearDown must have removed the earlier meshes.
  int count_ = 0;
  std::vector<Ogre::MeshPtr> kept_;
};

// The number after a label of `assimp info`'s report; 0 without it.
unsigned long countAfter(const std::string& info, const std::string& label)
{
  // strtoul skips the blanks between the label and the number. A missing label looks the same as a
  // reported 0, so compare against a count other than 0.
  const size_t at = info.find(label);
  return at == std::string::npos ? 0 : std::strtoul(info.c_str() + at + label.size(), nullptr, 10);
}

// A grid of w x h vertices with normals and UVs, two triangles per cell.
void grid(ModelBuilder& b, aiNode* node, unsigned int w, unsigned int h)
{
  // Both w and h must be at least 1, as w - 1 is unsigned. The mesh is allocated piece by piece
  // the way Assimp's destructors free it, and handed to the builder at the end.
  auto* m = new aiMesh();
  m->mName = "grid";
  m->mNumVertices = w * h;
  m->mVertices = new aiVector3D[w * h];
  m->mNormals = new aiVector3D[w * h];
  m->mTextureCoords[0] = new aiVector3D[w * h];
  m->mNumUVComponents[0] = 2;
  for (unsigned int y = 0; y < h; y++)
    for (unsigned int x = 0; x < w; x++) {
      const unsigned int i = y * w + x;
      // The height varies between 0 and 0.4 so that the grid isn't flat: vertex (1, 0) gets 7 % 5
      // = 2, so 0.2, and vertex (1, 1) gets 10 % 5 = 0. The normals ignore this and stay at +z.
      m->mVertices[i] = aiVector3D(float(x), float(y), float((x * 7 + y * 3) % 5) * 0.1f);
      m->mNormals[i] = aiVector3D(0, 0, 1);
      // Dividing by w and not w - 1 keeps the coordinates below 1: the last column of a grid 4
      // wide has u = 0.75.
      m->mTextureCoords[0][i] = aiVector3D(float(x) / float(w), float(y) / float(h), 0);
    }
  m->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
  // Two triangles for each of the (w - 1) * (h - 1) cells: 18 for 4 x 4. The loops below must fill
  // exactly this many.
  m->mNumFaces = 2 * (w - 1) * (h - 1);
  m->mFaces = new aiFace[m->mNumFaces];
  unsigned int f = 0;
  for (unsigned int y = 0; y + 1 < h; y++)
    for (unsigned int x = 0; x + 1 < w; x++) {
      const unsigned int i = y * w + x;
      // With w = 4, the cell at x = 1, y = 0 has i = 1 and gives the triangles 1, 2, 6 and 1, 6,
      // 5, both wound the same way.
      for (auto tri : {std::array<unsigned int, 3>{i, i + 1, i + w + 1}, std::array<unsigned int, 3>{i, i + w + 1, i + w}}) {
        m->mFaces[f].mNumIndices = 3;
        m->mFaces[f].mIndices = new unsigned int[3]{tri[0], tri[1], tri[2]};
        f++;
      }
    }
  b.addMesh(node, m);
}

// Pins the border of the index width. 65535 vertices still use 16-bit indices and 65536 use 32-bit
// ones, although the highest index of the latter, 65535, would fit in 16 bits: the count decides,
// not the largest index.
TEST_F(Qv7ImportMeshTest, IndexWidthFollowsTheVertexCount)
{
  for (const unsigned int vertices : {65535u, 65536u}) {
    const std::string mesh = convertPart([&](ModelBuilder& b, aiNode* part) { b.mesh(part, "long", vertices, 4); });
    tinyxml2::XMLDocument document;
    ASSERT_TRUE(toXml(mesh, document));
    const tinyxml2::XMLElement* sub = submesh(document);
    EXPECT_STREQ(sub->Attribute("use32bitindexes"), vertices > 65535 ? "true" : "false");
    EXPECT_STREQ(sub->Attribute("operationtype"), "triangle_list");
    EXPECT_EQ(sub->FirstChildElement("geometry")->UnsignedAttribute("vertexcount"), vertices);
    EXPECT_EQ(sub->FirstChildElement("faces")->UnsignedAttribute("count"), 4u);
    std::string info;
    // Assimp picks its OGRE reader by the file's ending, and -r imports without post-processing,
    // so the face count is that of the file.
    ASSERT_EQ(runCommand("assimp info '" + mesh + ".xml' -r", &info), 0) << info;
    EXPECT_EQ(countAfter(info, "\nFaces:"), 4u);
    // Both passes write the same file name. Without this a conversion that wrote nothing could be
    // checked against the previous pass's file.
    fs::remove_all(dir() + "/out");
  }
}

TEST_F(Qv7ImportMeshTest, FacesTextureCoordinatesAndColours)
{
  // A face index equal to the vertex count is written as 0.
  std::string mesh = convertPart([](ModelBuilder& b, aiNode* part) {
    b.mesh(part, "tri", 3, 1);
    // Three vertices have the indices 0 to 2, so 3 is the first one out of range. The other two
    // indices stay as built, which shows that the rest of the face is kept.
    b.get()->mMeshes[0]->mFaces[0].mIndices[2] = 3;
  });
  tinyxml2::XMLDocument plain;
  ASSERT_TRUE(toXml(mesh, plain));
  const tinyxml2::XMLElement* face = submesh(plain)->FirstChildElement("faces")->FirstChildElement("face");
  EXPECT_EQ(face->IntAttribute("v1"), 0);
  EXPECT_EQ(face->IntAttribute("v2"), 1);
  EXPECT_EQ(face->IntAttribute("v3"), 0);
  // Without UVs: one element of zeros.
  const tinyxml2::XMLElement* uvs =
      submesh(plain)->FirstChildElement("geometry")->LastChildElement("vertexbuffer");
  EXPECT_EQ(uvs->IntAttribute("texture_coords"), 1);
  const tinyxml2::XMLElement* t = uvs->FirstChildElement("vertex")->FirstChildElement("texcoord");
  EXPECT_FLOAT_EQ(t->FloatAttribute("u"), 0.0f);
  EXPECT_FLOAT_EQ(t->FloatAttribute("v"), 0.0f);
  fs::remove_all(dir() + "/out");

  // (0.25, 0.25) is stored as (0.25, 0.75); colours are ABGR, red low.
  mesh = convertPart([](ModelBuilder& b, aiNode* part) {
    b.mesh(part, "tri", 3, 1);
    aiMesh* m = b.get()->mMeshes[0];
    m->mTextureCoords[0] = new aiVector3D[3];
    m->mNumUVComponents[0] = 2;
    m->mColors[0] = new aiColor4D[3];
    // The vertices share one value, so looking at the first vertex below is enough. Pure red
    // reveals swapped channels: with red and blue exchanged it would read 0 0 1 1.
    for (int i = 0; i < 3; i++) {
      m->mTextureCoords[0][i] = aiVector3D(0.25f, 0.25f, 0);
      m->mColors[0][i] = aiColor4D(1, 0, 0, 1);
    }
  });
  tinyxml2::XMLDocument coloured;
  ASSERT_TRUE(toXml(mesh, coloured));
  const tinyxml2::XMLElement* geometry = submesh(coloured)->FirstChildElement("geometry");
  const tinyxml2::XMLElement* first = geometry->FirstChildElement("vertexbuffer");
  EXPECT_STREQ(first->Attribute("colours_diffuse"), "true");
  EXPECT_STREQ(first->FirstChildElement("vertex")->FirstChildElement("colour_diffuse")->Attribute("value"), "1 0 0 1");
  const tinyxml2::XMLElement* uv = geometry->LastChildElement("vertexbuffer")->FirstChildElement("vertex")->FirstChildElement("texcoord");
  EXPECT_FLOAT_EQ(uv->FloatAttribute("u"), 0.25f);
  EXPECT_FLOAT_EQ(uv->FloatAttribute("v"), 0.75f);

  // Organised as OGRE lays out a static mesh: one buffer, by semantic.
  Ogre::MeshPtr read = readBack(mesh);
  const Ogre::VertexDeclaration::VertexElementList& elements =
      read->getSubMesh(0)->vertexData->vertexDeclaration->getElements();
  std::vector<std::pair<int, int>> order;
  // Source 0 in each pair shows a single vertex buffer, and the list's order shows how the
  // elements follow one another in it.
  for (const Ogre::VertexElement& e : elements) order.emplace_back(e.getSource(), e.getSemantic());
  EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{0, Ogre::VES_POSITION}, {0, Ogre::VES_DIFFUSE},
                                                     {0, Ogre::VES_TEXTURE_COORDINATES}}));
  EXPECT_EQ(elements.front().getType(), Ogre::VET_FLOAT3);
  EXPECT_EQ(std::next(elements.begin())->getType(), Ogre::VET_COLOUR_ABGR);
}

TEST_F(Qv7ImportMeshTest, BoundsRadiusTangentsAndTheLogSwitch)
{
  struct Row {
    std::vector<aiVector3D> vertices;
    Ogre::Vector3 minimum, maximum;
    float radius;
  };
  // No vertices: the default box, finite, radius 0 (OGRE reads no file of
  // an empty buffer back, so the mesh is looked at before it is written).
  {
    // Calls generateMesh directly instead of convertPart, so nothing is written or read back.
    ModelBuilder b;
    aiNode* part = addChild(b.root(), "Part");
    b.mesh(part, "none", 0, 0);
    addChild(b.root(), "Other");
    std::unique_ptr<aiScene> model(b.release());
    ALSceneLoader loader(dir() + "/model.gltf", kGroup, 0, 1.0f);
    ALScene walk(&loader, nullptr, kGroup, model.get(), nullptr, "model", false);
    QV7::ALMesh empty(part, &walk);
    const Ogre::MeshPtr m = empty.generateMesh();
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->getBounds().isFinite());
    EXPECT_TRUE(near3(m->getBounds().getMinimum(), Ogre::Vector3(-0.5f)));
    EXPECT_TRUE(near3(m->getBounds().getMaximum(), Ogre::Vector3(0.5f)));
    EXPECT_FLOAT_EQ(m->getBoundingSphereRadius(), 0.0f);
  }
  // The radius is the largest distance from the origin, not from the box's centre: (3, 4, 0) gives
  // 5 and (-2, 2, 1) gives sqrt(4 + 4 + 1) = 3. The first row's minimum of x = 1 fails if the box
  // starts from the origin instead of the first vertex.
  const Row rows[] = {
      {{{3, 4, 0}, {1, 0, 0}}, Ogre::Vector3(1, 0, 0), Ogre::Vector3(3, 4, 0), 5.0f},  // the first vertex
      {{{1, 0, 0}, {-2, 2, 1}}, Ogre::Vector3(-2, 0, 0), Ogre::Vector3(1, 2, 1), 3.0f},
  };
  for (const Row& r : rows) {
    const std::string mesh = convertPart([&](ModelBuilder& b, aiNode* part) {
      b.mesh(part, "pts", static_cast<unsigned int>(r.vertices.size()), 0);
      for (size_t i = 0; i < r.vertices.size(); i++) b.get()->mMeshes[0]->mVertices[i] = r.vertices[i];
    });
    Ogre::MeshPtr read = readBack(mesh);
    EXPECT_TRUE(read->getBounds().isFinite());
    EXPECT_TRUE(near3(read->getBounds().getMinimum(), r.minimum)) << text3(read->getBounds().getMinimum());
    EXPECT_TRUE(near3(read->getBounds().getMaximum(), r.maximum)) << text3(read->getBounds().getMaximum());
    EXPECT_FLOAT_EQ(read->getBoundingSphereRadius(), r.radius);
    fs::remove_all(dir() + "/out");
  }

  // Indexed triangles with normals and UVs get tangents; the root's log
  // switch comes back as it was, either way.
  for (const bool forwarding : {true, false}) {
    root().SetLogEnable(forwarding);
    const std::string mesh = convertPart([](ModelBuilder& b, aiNode* part) { grid(b, part, 4, 4); });
    EXPECT_EQ(root().GetLogEnable(), forwarding);
    Ogre::MeshPtr read = readBack(mesh);
    EXPECT_NE(read->getSubMesh(0)->vertexData->vertexDeclaration->findElementBySemantic(Ogre::VES_TANGENT), nullptr);
    fs::remove_all(dir() + "/out");
  }
  // The last pass leaves the switch off, so it is put back on for what runs afterwards.
  root().SetLogEnable(true);
}

TEST_F(Qv7ImportMeshTest, LevelsOfDetailFromSixtyFiveVerticesTheEntityAndItsLine)
{
  struct Row {
    unsigned int w, h;
    unsigned int options;
    size_t levels;
  };
  // 8 x 8 is 64 vertices and 13 x 5 is 65, one on each side of the limit. The level count includes
  // the full mesh, so 1 means that no reduced level was made and 5 means four of them. The last
  // row shows that 65 vertices alone don't suffice without the option.
  const Row rows[] = {{8, 8, 0x20, 1}, {13, 5, 0x20, 5}, {13, 5, 0, 1}};
  for (const Row& r : rows) {
    // Drops what was logged before, so that the search below sees this pass's lines.
    takeLines();
    const std::string mesh = convertPart([&](ModelBuilder& b, aiNode* part) { grid(b, part, r.w, r.h); }, r.options);
    EXPECT_EQ(readBack(mesh)->getNumLodLevels(), r.levels) << r.w * r.h;
    bool saved = false;
    for (const LoggedLine& l : takeLines())
      if (l.mask == 16 && l.text == "Successfully saved mesh: " + mesh) saved = true;
    EXPECT_TRUE(saved) << mesh;
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.LoadFile((dir() + "/out/model.scene").c_str()), tinyxml2::XML_SUCCESS);
    // The outer node is the model's root and the inner one is Part, which carries the entity.
    const tinyxml2::XMLElement* entity = document.FirstChildElement("scene")
                                             ->FirstChildElement("nodes")
                                             ->FirstChildElement("node")
                                             ->FirstChildElement("node")
                                             ->FirstChildElement("entity");
    ASSERT_NE(entity, nullptr);
    EXPECT_STREQ(entity->Attribute("meshFile"), "meshes/part2.mesh");
    // The attribute must be there and be empty: a missing one would be a null pointer, which
    // doesn't equal an empty string here.
    EXPECT_STREQ(entity->FirstChildElement("subentities")->FirstChildElement("subentity")->Attribute("materialName"), "");
    fs::remove_all(dir() + "/out");
  }
}

TEST_F(Qv7ImportMeshTest, PointsBecomeAPointListWithoutIndices)
{
  const std::string mesh = convertPart([](ModelBuilder& b, aiNode* part) {
    b.mesh(part, "pts", 3, 0);
    aiMesh* m = b.get()->mMeshes[0];
    // As Assimp keeps them: one-index faces.
    m->mPrimitiveTypes = aiPrimitiveType_POINT;
    // The builder was asked for no faces, so the face list is made here. Three one-index faces
    // must not turn into an index list: the result has its three vertices and no faces element.
    m->mNumFaces = 3;
    m->mFaces = new aiFace[3];
    for (unsigned int f = 0; f < 3; f++) {
      m->mFaces[f].mNumIndices = 1;
      m->mFaces[f].mIndices = new unsigned int[1]{f};
    }
  });
  tinyxml2::XMLDocument document;
  ASSERT_TRUE(toXml(mesh, document));
  EXPECT_STREQ(submesh(document)->Attribute("operationtype"), "point_list");
  EXPECT_EQ(submesh(document)->FirstChildElement("faces"), nullptr);
  EXPECT_EQ(submesh(document)->FirstChildElement("geometry")->IntAttribute("vertexcount"), 3);
}

}  // namespace
