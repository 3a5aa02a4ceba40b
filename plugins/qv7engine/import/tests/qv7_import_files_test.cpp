// Model files of the formats the tests write, read by Assimp and loaded
// or converted whole.
#include <OgreEntity.h>
#include <OgreSubMesh.h>

#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/import/tests/qv7_import_fixture.h"
#include "plugins/qv7engine/materials/qv7_material.h"

namespace {

using QV7::ALSceneLoader;

// One triangle in the XY plane, moved 2 along Z by its own node. Because of Z_UP, Assimp puts the
// turn to Y up on the root and leaves the node's translation as written, which lets a test tell
// the two apart.
const char* const kZUpCollada = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Z_UP</up_axis></asset>
  <library_geometries>
    <geometry id="tri-mesh" name="tri">
      <mesh>
        <source id="tri-pos">
          <float_array id="tri-pos-array" count="9">0 0 0 1 0 0 0 1 0</float_array>
          <technique_common><accessor source="#tri-pos-array" count="3" stride="3">
            <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
          </accessor></technique_common>
        </source>
        <vertices id="tri-vtx"><input semantic="POSITION" source="#tri-pos"/></vertices>
        <triangles count="1"><input semantic="VERTEX" source="#tri-vtx" offset="0"/><p>0 1 2</p></triangles>
      </mesh>
    </geometry>
  </library_geometries>
  <library_visual_scenes>
    <visual_scene id="Scene" name="Scene">
      <node id="Tri" name="Tri" type="NODE"><translate>0 0 2</translate><instance_geometry url="#tri-mesh"/></node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#Scene"/></scene>
</COLLADA>
)";

// Tests read a file into the main scene with load() and pick the meshes out of the result with
// entities(). Conversions do not go through load(); they build a loader without a scene.
class Qv7ImportFilesTest : public Qv7ImportTest {
 protected:
  // Loads the file under a new parent of the main scene.
  bool load(const std::string& file, std::vector<QV7::SNode*>& nodes, std::vector<QV7::SMaterial*>& materials,
            float scale = 1.0f)
  {
    QV7::SScene* s = scene();
    // A fresh parent for each call lets one test load several files into the same scene without
    // their top nodes meeting under one name.
    parent_ = s->CreateNodeWithUniqueName("parent");
    ALSceneLoader loader(s, file, s->GetGroupName(), 0, scale);
    // The file's stem becomes the model's name, which is why part.obj yields materials that begin
    // with "part_".
    return loader.loadFile(fs::path(file).stem().string(), parent_, nodes, materials);
  }
  static std::vector<QV7::SEntity*> entities(const std::vector<QV7::SNode*>& nodes)
  {
    std::vector<QV7::SEntity*> out;
    // The node type is checked before the static_cast, which itself checks nothing.
    for (QV7::SNode* n : nodes)
      if (n->GetNodeType() == QV7::SNode::SO_ENTITY) out.push_back(static_cast<QV7::SEntity*>(n));
    return out;
  }
  // Holds the parent of the latest load() only; each call replaces it.
  QV7::SNode* parent_ = nullptr;
};

TEST_F(Qv7ImportFilesTest, EveryFormatLoadsAndBinaryFbxExportsDoNot)
{
  writeText(dir() + "/quad.gltf", quadGltf("Quad"));
  // The face uses three vertices and the point statement adds one of its own, hence the 4 vertices
  // expected below. The blank in the material name is there to be cleaned.
  writeText(dir() + "/part.obj", "mtllib part.mtl\nusemtl Red Paint\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\np 1\n");
  writeText(dir() + "/part.mtl", "newmtl Red Paint\nKd 1 0 0\n");
  writeText(dir() + "/up.dae", kZUpCollada);
  writeText(dir() + "/tri.ply",
            "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
            "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  std::string out;
  // The FBX files are made from part.obj, so it and its material file must be written first. The
  // format ids choose the kind: fbxa writes text, fbx binary.
  ASSERT_EQ(runCommand("cd '" + dir() + "' && assimp export part.obj ascii.fbx -ffbxa && assimp export part.obj binary.fbx -ffbx", &out), 0) << out;

  struct Row {
    const char* file;
    // A lower bound: the check is ASSERT_GE, so a file may give more entities than this.
    size_t entities;
    size_t vertices;  // of the first entity's sub-meshes (a point of OBJ's own)
  };
  const Row rows[] = {{"quad.gltf", 1, 4}, {"part.obj", 1, 4}, {"up.dae", 1, 3}, {"tri.ply", 1, 3}, {"ascii.fbx", 1, 4}};
  for (const Row& r : rows) {
    std::vector<QV7::SNode*> nodes;
    std::vector<QV7::SMaterial*> materials;
    ASSERT_TRUE(load(dir() + "/" + r.file, nodes, materials)) << r.file;
    const std::vector<QV7::SEntity*> found = entities(nodes);
    ASSERT_GE(found.size(), r.entities) << r.file;
    // Only the first entity is measured, so a file whose meshes were split over several entities
    // would show fewer vertices here.
    const Ogre::MeshPtr mesh = found[0]->getOgreEntityPointer()->getMesh();
    size_t vertices = 0;
    // This relies on each sub-mesh having its own vertices; vertexData is not set on one that uses
    // the mesh's shared data.
    for (const Ogre::SubMesh* sub : mesh->getSubMeshes()) vertices += sub->vertexData->vertexCount;
    EXPECT_EQ(vertices, r.vertices) << r.file;
    // After a load the name counter stands at 0 again, so the names of one file do not depend on
    // the files loaded before it.
    EXPECT_EQ(QV7::ALStringCleaner::curentUID(), "0");
  }
  std::vector<QV7::SNode*> nodes;
  std::vector<QV7::SMaterial*> materials;
  // A binary FBX is refused with false, and the node list stays as empty as it was passed in.
  EXPECT_FALSE(load(dir() + "/binary.fbx", nodes, materials));
  EXPECT_TRUE(nodes.empty());
}

TEST_F(Qv7ImportFilesTest, ObjMaterialsAndPointsAndTheQuadsBox)
{
  writeText(dir() + "/part.obj", "mtllib part.mtl\nusemtl Red Paint\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\np 1\n");
  writeText(dir() + "/part.mtl", "newmtl Red Paint\nKd 1 0 0\n");
  std::vector<QV7::SNode*> nodes;
  std::vector<QV7::SMaterial*> materials;
  ASSERT_TRUE(load(dir() + "/part.obj", nodes, materials));
  bool named = false;
  // rfind with position 0 can only match at the start, so this tests for a prefix. The name has
  // been lowered, its blank replaced and the model's name put in front; anything that follows,
  // such as a number, is left open.
  for (QV7::SMaterial* m : materials) named = named || m->GetName().rfind("part_red_paint", 0) == 0;
  EXPECT_TRUE(named);
  // The statement `p` comes back a one-index face: a point list.
  bool points = false, triangles = false;
  for (QV7::SEntity* e : entities(nodes))
    for (const Ogre::SubMesh* sub : e->getOgreEntityPointer()->getMesh()->getSubMeshes()) {
      // Points count as found only if the sub-mesh has no index buffer, that is, if its vertices
      // are drawn straight through.
      if (sub->operationType == Ogre::RenderOperation::OT_POINT_LIST) points = !sub->indexData->indexBuffer;
      if (sub->operationType == Ogre::RenderOperation::OT_TRIANGLE_LIST) {
        triangles = true;
        // The sub-mesh must refer to its material by the cleaned name; the name in the file, "Red
        // Paint", would not be found.
        EXPECT_EQ(sub->getMaterialName().rfind("part_red_paint", 0), 0u) << sub->getMaterialName();
      }
    }
  EXPECT_TRUE(points);
  EXPECT_TRUE(triangles);

  writeText(dir() + "/quad.gltf", quadGltf("Quad"));
  // The count of one entity below must not include the nodes of part.obj. The materials are not
  // checked again and may stay.
  nodes.clear();
  ASSERT_TRUE(load(dir() + "/quad.gltf", nodes, materials, 2.0f));
  const std::vector<QV7::SEntity*> quads = entities(nodes);
  ASSERT_EQ(quads.size(), 1u);
  const Ogre::AxisAlignedBox box = quads[0]->getOgreEntityPointer()->getMesh()->getBounds();
  // The scale reaches the importer, which doubles the quad.
  EXPECT_TRUE(near3(box.getMinimum(), Ogre::Vector3(-2, -2, 0))) << text3(box.getMinimum());
  EXPECT_TRUE(near3(box.getMaximum(), Ogre::Vector3(2, 2, 0))) << text3(box.getMaximum());
  // The node's transform must be up to date before the world box is derived from it.
  quads[0]->GetOgreSceneNodePointer()->_update(true, true);
  const Ogre::AxisAlignedBox world = quads[0]->getOgreEntityPointer()->getWorldBoundingBox(true);
  // The quad runs from -2 to 2, so it is 4 wide. If the node carried the scale of 2 as well, the
  // width would be 8.
  EXPECT_NEAR(world.getSize().x, 4.0f, 1e-4f) << text3(world.getSize());
}

TEST_F(Qv7ImportFilesTest, AZUpRootTurnIsKeptByAConversionAndLeftOutOfALoad)
{
  writeText(dir() + "/up.dae", kZUpCollada);
  std::vector<QV7::SNode*> nodes;
  std::vector<QV7::SMaterial*> materials;
  ASSERT_TRUE(load(dir() + "/up.dae", nodes, materials));
  const std::vector<QV7::SEntity*> found = entities(nodes);
  ASSERT_EQ(found.size(), 1u);
  // The entity hangs directly under the given parent. There is no node for the model's root in
  // between, so the root's turn has nowhere to act.
  EXPECT_EQ(found[0]->GetParentSceneNode(), parent_);
  // Beside the root, the triangle keeps its own place: Z up as written.
  EXPECT_TRUE(near3(found[0]->GetPosition(), Ogre::Vector3(0, 0, 2))) << text3(found[0]->GetPosition());
  EXPECT_TRUE(found[0]->GetOrientation().equals(Ogre::Quaternion::IDENTITY, Ogre::Radian(1e-4f)));

  // The same file again, this time converted. Here the root is written as a node of its own and
  // its rotation can be read back.
  ALSceneLoader converter(dir() + "/up.dae", kGroup, 0, 1.0f);
  ASSERT_TRUE(converter.convertFile(dir() + "/out", "up"));
  tinyxml2::XMLDocument document;
  ASSERT_EQ(document.LoadFile((dir() + "/out/up.scene").c_str()), tinyxml2::XML_SUCCESS);
  const tinyxml2::XMLElement* root =
      document.FirstChildElement("scene")->FirstChildElement("nodes")->FirstChildElement("node");
  const tinyxml2::XMLElement* r = root->FirstChildElement("rotation");
  // Ogre's constructor takes w first. A turn of -90 degrees about X satisfies the check below, as
  // it takes (0, 0, 1) to (0, 1, 0).
  const Ogre::Quaternion q(r->FloatAttribute("qw"), r->FloatAttribute("qx"), r->FloatAttribute("qy"),
                           r->FloatAttribute("qz"));
  // The root's turn takes Z up to Y up.
  EXPECT_TRUE((q * Ogre::Vector3::UNIT_Z).positionEquals(Ogre::Vector3::UNIT_Y, 1e-5f)) << r->Attribute("qx");
}

TEST_F(Qv7ImportFilesTest, ConversionsMakeTheirDirectoriesAndPathsReadAsGiven)
{
  // A model in a UTF-8 directory, given as it stands and as Latin-1.
  const std::string utf8 = dir() + "/caf\xc3\xa9";
  fs::create_directories(utf8);
  writeText(utf8 + "/quad.gltf", quadGltf("Quad"));
  // \xe9 is the Latin-1 byte for the letter that UTF-8 writes as \xc3\xa9. On disk only the UTF-8
  // directory exists, so the second path opens only if it is translated first.
  for (const std::string& path : {utf8 + "/quad.gltf", dir() + "/caf\xe9/quad.gltf"}) {
    std::vector<QV7::SNode*> nodes;
    std::vector<QV7::SMaterial*> materials;
    EXPECT_TRUE(load(path, nodes, materials)) << path;
    EXPECT_EQ(entities(nodes).size(), 1u);
  }

  // A missing directory is made with its parents and three subdirectories,
  // which a second conversion keeps.
  const std::string out = dir() + "/a/b/c";
  ALSceneLoader first(utf8 + "/quad.gltf", kGroup, 0, 1.0f);
  ASSERT_TRUE(first.convertFile(out, "quad"));
  for (const char* sub : {"textures", "meshes", "materials"}) EXPECT_TRUE(fs::is_directory(out + "/" + sub)) << sub;
  // A marker: it would be gone if the second conversion emptied or remade the directory.
  writeText(out + "/textures/kept.txt", "kept");
  // The first document is removed so that finding one afterwards proves the second conversion
  // wrote it.
  fs::remove(out + "/quad.scene");
  ALSceneLoader second(utf8 + "/quad.gltf", kGroup, 0, 1.0f);
  ASSERT_TRUE(second.convertFile(out, "quad"));
  EXPECT_TRUE(fs::exists(out + "/textures/kept.txt"));
  EXPECT_TRUE(fs::exists(out + "/quad.scene"));
  std::string lint;
  // Without a schema, xmllint only checks that the document is well formed. Its output is shown if
  // the exit code is not 0.
  EXPECT_EQ(runCommand("xmllint --noout '" + out + "/quad.scene'", &lint), 0) << lint;
}

TEST_F(Qv7ImportFilesTest, AFileWithoutMeshesGetsASkeletonMeshAndGltfLightsFallOffSquared)
{
  // Assimp gives a file without a mesh a mesh whose bones are all its
  // nodes: its camera and light become bones (all three nodes), so every fixture has a mesh.
  writeText(dir() + "/cam.dae", R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Y_UP</up_axis></asset>
  <library_cameras><camera id="cam" name="cam"><optics><technique_common><perspective><xfov>45</xfov><aspect_ratio>1.5</aspect_ratio><znear>0.1</znear><zfar>100</zfar></perspective></technique_common></optics></camera></library_cameras>
  <library_lights><light id="sun" name="sun"><technique_common><spot><color>1 1 1</color><constant_attenuation>0</constant_attenuation><linear_attenuation>0</linear_attenuation><quadratic_attenuation>1</quadratic_attenuation><falloff_angle>45</falloff_angle></spot></technique_common></light></library_lights>
  <library_visual_scenes><visual_scene id="S" name="S">
    <node id="Eye" name="Eye"><translate>0 0 5</translate><instance_camera url="#cam"/></node>
    <node id="Lamp" name="Lamp"><translate>0 4 0</translate><instance_light url="#sun"/></node>
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#S"/></scene>
</COLLADA>
)");
  // Nothing is loaded or converted with this loader. Only its importer and settings are used, to
  // look at what Assimp hands over.
  ALSceneLoader bare(dir() + "/cam.dae", kGroup, 0, 1.0f);
  Assimp::Importer& importer = bare.getImporter();
  // applyImporterSettings returns the flags for ReadFile, so it runs before the read starts. The
  // importer owns the scene it returns, and `read` is valid only as long as `bare` lives.
  const aiScene* read = importer.ReadFile(dir() + "/cam.dae", bare.applyImporterSettings(importer, true));
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->mNumMeshes, 1u);
  // The three nodes are the scene's root, Eye and Lamp.
  EXPECT_EQ(read->mMeshes[0]->mNumBones, 3u);

  // A glTF point light: Assimp reads c 0, l 0, q 1; the range is sqrt(8) / 2.
  const std::string light =
      quadGltf("Quad", R"(,{"name":"Lamp","translation":[0,3,0],"extensions":{"KHR_lights_punctual":{"light":0}}})",
               R"(,"extensionsUsed":["KHR_lights_punctual"],"extensions":{"KHR_lights_punctual":{"lights":[{"type":"point","color":[1,0.5,0.25]}]}})");
  std::string gltf = light;
  // The lamp is node 1 and must be listed in the scene, or it would not be reached from the root.
  // 24 is the length of the text searched for and must change with it; if the text were not found,
  // replace would throw std::out_of_range.
  gltf.replace(gltf.find(R"("scenes":[{"nodes":[0]}])"), 24, R"("scenes":[{"nodes":[0,1]}])");
  writeText(dir() + "/lamp.gltf", gltf);
  ALSceneLoader converter(dir() + "/lamp.gltf", kGroup, 0, 1.0f);
  ASSERT_TRUE(converter.convertFile(dir() + "/out", "lamp"));
  const std::string document = readText(dir() + "/out/lamp.scene");
  // sqrt(8) / 2 is 1.414214. The constant is written as 1 although Assimp read 0.
  EXPECT_NE(document.find(R"(<lightAttenuation range="1.414214" constant="1.000000" linear="0.000000" quadratic="1.000000"/>)"),
            std::string::npos)
      << document;
  // The closing quote is left out because a number from the counter follows the name.
  EXPECT_NE(document.find(R"(<light name="lamp)"), std::string::npos) << document;
  EXPECT_NE(document.find(R"(type="point" castShadows="0")"), std::string::npos) << document;
}

// The number after a label of `assimp info`'s report; 0 without it.
unsigned long countAfter(const std::string& info, const std::string& label)
{
  const size_t at = info.find(label);
  // strtoul skips the blanks between the label and its number and stops at the first character
  // that is not a digit.
  return at == std::string::npos ? 0 : std::strtoul(info.c_str() + at + label.size(), nullptr, 10);
}

TEST_F(Qv7ImportFilesTest, AConvertedMeshReadsBackWithTheSourcesCounts)
{
  // Six points in two rows of three form two squares, each cut into two triangles: 4 faces that
  // share corners. Corners lost or doubled on the way to the mesh file would show in the counts.
  writeText(dir() + "/grid.obj",
            "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nf 1 2 5\nf 1 5 4\nf 2 3 6\nf 2 6 5\n");
  ALSceneLoader converter(dir() + "/grid.obj", kGroup, 0, 1.0f);
  ASSERT_TRUE(converter.convertFile(dir() + "/out", "grid"));
  std::string source, converted, out;
  ASSERT_EQ(runCommand("assimp info '" + dir() + "/grid.obj'", &source), 0) << source;
  std::vector<std::string> meshes;
  // The mesh's file name carries a counter number, so the directory is listed instead of guessing
  // it; exactly one file is allowed.
  for (const auto& e : fs::directory_iterator(dir() + "/out/meshes")) meshes.push_back(e.path().string());
  ASSERT_EQ(meshes.size(), 1u);
  // The binary mesh goes through OGRE's own converter to XML, which Assimp then reads, so the
  // written file is checked by tools other than the engine.
  ASSERT_EQ(runCommand("OgreXMLConverter -q '" + meshes[0] + "' '" + meshes[0] + ".xml'", &out), 0) << out;
  ASSERT_EQ(runCommand("assimp info '" + meshes[0] + ".xml'", &converted), 0) << converted;
  // The newline in front ties each label to the start of a line, so the same word further along a
  // line of the report does not match.
  for (const char* label : {"\nVertices:", "\nFaces:", "\nMeshes:"}) {
    EXPECT_EQ(countAfter(converted, label), countAfter(source, label)) << label << converted;
    // countAfter gives 0 for a missing label, so two reports without it would agree. This check
    // rules that out.
    EXPECT_GT(countAfter(source, label), 0u) << label;
  }
}

}  // namespace
