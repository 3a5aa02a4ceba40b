// Nodes, primitives and sequences made by scripts, and the lookups of
// nodes, materials, textures and animations by name.
#include <OgreMesh.h>
#include <OgreResourceGroupManager.h>
#include <OgreSubMesh.h>
#include <OgreTextureManager.h>

#include <algorithm>

#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"

using namespace QV7;

namespace {

// Each test runs a script through withScene, which makes the scene "main", and compares the
// printed result as text, where a true comparison prints as 1. It then fetches the same scene in
// C++ with scene("main") and checks nodes, meshes, materials or textures, and often the record of
// the matching script object. Log lines come from seen(), which hands over what was logged since
// its last call, so the place of that call matters. Mesh shapes are measured from the vertex
// buffers by two helpers outside the class.
class Qv7SceneLookupsTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    Qv7SceneNativesTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so the failure has to be
    // tested here before going on.
    if (HasFatalFailure()) return;
    ASSERT_NE(create(), NIL);
  }
  // Runs the script after a scene "main" of the global s is made.
  std::string withScene(const std::string& body)
  {
    // The body becomes the end of main, so its last expression is the value compared. It may open
    // with statements of its own, each closed by one semicolon; the closing pair is added here.
    return run("typeof s = QV7_SCENE;;\nfun main() = set s = QV7SceneCreate _channel \"main\";\n" + body + ";;");
  }
  static bool exception(const std::vector<LoggedLine>& l, const std::string& description)
  {
    // The line must carry level 16, the prefix and the newline, so callers pass the bare message.
    // A refusal logged at another level, as for the empty texture below, has to be looked for
    // directly.
    return saw(l, {16, "An exception has occurred: " + description + "\n"});
  }
};

Ogre::VertexData* verticesOf(const Ogre::MeshPtr& mesh)
{
  // OGRE keeps vertices either shared by the whole mesh or inside each submesh. Without shared
  // data the first submesh alone is read, which is enough for meshes of one part.
  return mesh->sharedVertexData ? mesh->sharedVertexData : mesh->getSubMesh(0)->vertexData;
}

// The extent of a mesh's vertex positions (the mesh's bounds are padded).
Ogre::Vector3 extentOf(const Ogre::MeshPtr& mesh)
{
  Ogre::VertexData* data = verticesOf(mesh);
  const Ogre::VertexElement* at = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
  Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(at->getSource());
  // The limits start the wrong way round, so the first vertex replaces both. Points at x = -2 and
  // x = 2 then give -2 and 2, an extent of 4.
  Ogre::Vector3 least(1e9f), most(-1e9f);
  auto* base = static_cast<unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
  for (size_t i = 0; i < data->vertexCount; i++) {
    float* f;
    // A vertex holds more than its position, so the step is the buffer's full vertex size, and the
    // element adds its own offset within the vertex.
    at->baseVertexPointerToElement(base + i * buffer->getVertexSize(), &f);
    least.makeFloor(Ogre::Vector3(f[0], f[1], f[2]));
    most.makeCeil(Ogre::Vector3(f[0], f[1], f[2]));
  }
  // The pointer is valid only while the buffer is locked, so all reading ends before this.
  buffer->unlock();
  return most - least;
}

// The smallest and the largest u and v of a mesh's first texture
// coordinates.
std::pair<Ogre::Vector2, Ogre::Vector2> uvRange(const Ogre::MeshPtr& mesh)
{
  Ogre::VertexData* data = verticesOf(mesh);
  // The search answers null for a mesh without texture coordinates, so this helper must be given a
  // mesh that has them.
  const Ogre::VertexElement* uv = data->vertexDeclaration->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES);
  Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(uv->getSource());
  Ogre::Vector2 least(1e9f, 1e9f), most(-1e9f, -1e9f);
  auto* base = static_cast<unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
  for (size_t i = 0; i < data->vertexCount; i++) {
    float* f;
    uv->baseVertexPointerToElement(base + i * buffer->getVertexSize(), &f);
    least.makeFloor(Ogre::Vector2(f[0], f[1]));
    most.makeCeil(Ogre::Vector2(f[0], f[1]));
  }
  buffer->unlock();
  return {least, most};
}

}  // namespace

TEST_F(Qv7SceneLookupsTest, NodesAreFoundAsTheObjectsTheyWereMadeWith)
{
  // The root node answers nil to QV7SceneGetNode but has an object for QV7SceneGetObject, hence
  // the fourth and fifth values. The five nils after them are an unknown name, a name already
  // taken, two nil names and a nil scene.
  EXPECT_EQ(withScene("  let QV7SceneNodeCreate s \"a\" -> a in\n"
                      "  [(a != nil) ((QV7SceneGetNode s \"a\") == a) ((QV7SceneGetObject s \"a\") == a)\n"
                      "   (QV7SceneGetNode s \"Ogre/SceneRoot\") ((QV7SceneGetObject s \"Ogre/SceneRoot\") != nil)\n"
                      "   (QV7SceneGetObject s \"x\") (QV7SceneNodeCreate s \"a\") (QV7SceneNodeCreate s nil)\n"
                      "   (QV7SceneGetNode s nil) (QV7SceneGetObject nil \"a\")]"),
            "[1 1 1 nil 1 nil nil nil nil nil]");
  const std::vector<LoggedLine> l = seen();
  // The count is exactly one: of all the lookups above, the one for "x" alone may log this line.
  EXPECT_EQ(count(l, {16, "QV7SceneGetObject : Node is NULL : x \n"}), 1);
  EXPECT_TRUE(exception(l, "Can not add node named \"a\", an element with the same name already exist!"));
  SScene* s = scene("main");
  EXPECT_EQ(s->GetRootNode()->GetName(), "Ogre/SceneRoot");
  // The new node's object is the scene object's child, on its channel.
  const int32_t record = OBJfindTH(&m, QV7plugin.types[QV7T_OBJECT], handle(s->GetNode("a")));
  // OBJfindTH finds the object's record by type and handle and answers a negative number for none,
  // so the test must stop before MMfetch uses it.
  ASSERT_GE(record, 0);
  EXPECT_EQ(OBJreadHandle(&m, MMfetch(&m, record, OBJ_FATHER_HANDLE)), handle(s));

  // A node without an object is nil to both, and is no missing node.
  s->CreateNode("bare");
  ASSERT_EQ(load("fun bare(s) = [(QV7SceneGetNode s \"bare\") (QV7SceneGetObject s \"bare\")];;", "bare"), 0);
  EXPECT_EQ(onScene("bare", s), "[nil nil]");
  // The earlier seen() took the lines of the first script, so anything here would come from these
  // two lookups.
  EXPECT_TRUE(seen().empty());
}

TEST_F(Qv7SceneLookupsTest, PrimitivesTakeTheirDefaultsAndNameTheirMeshes)
{
  // Nil sizes give a sphere, cone or octahedron its defaults, while a plane with a nil size is
  // refused. "floor" leaves segments and tiling nil; "tiled" sets both.
  EXPECT_EQ(withScene("  [((QV7SphereCreate s nil \"ball\" nil nil nil) != nil)\n"
                      "   ((QV7ConeCreate s nil \"cone\" nil nil nil) != nil)\n"
                      "   ((QV7OctahedronCreate s nil \"gem\" nil nil nil) != nil)\n"
                      "   ((QV7PlaneCreate s nil \"floor\" [4.0 2.0] nil nil) != nil)\n"
                      "   ((QV7PlaneCreate s nil \"tiled\" [1.0 1.0] [2 3] [2.0 3.0]) != nil)\n"
                      "   (QV7PlaneCreate s nil \"none\" nil nil nil) (QV7SphereCreate nil nil \"x\" nil nil nil)\n"
                      "   (QV7SphereCreate s nil nil nil nil nil)]"),
            "[1 1 1 1 1 nil nil nil]");
  SScene* s = scene("main");
  // The cast is unchecked, so the loop below first rules out null and then confirms the node type
  // before any mesh is read.
  auto entity = [&](const char* name) { return static_cast<SEntity*>(s->GetNode(name)); };
  for (const char* n : {"ball", "cone", "gem", "floor", "tiled"}) {
    ASSERT_NE(entity(n), nullptr) << n;
    EXPECT_EQ(entity(n)->GetNodeType(), SNode::SO_ENTITY) << n;
    EXPECT_NE(objectOf(QV7T_OBJECT, entity(n)), NIL) << n;
  }
  EXPECT_EQ(s->GetNode("none"), nullptr);

  const Ogre::MeshPtr ball = entity("ball")->GetMesh();
  // The name joins the scene's name, the group, the node's name and a suffix: "main" + "General" +
  // "ball" + ".SphereRes". A nil group stands for "General".
  EXPECT_EQ(ball->getName(), "mainGeneralball.SphereRes");
  EXPECT_EQ(verticesOf(ball)->vertexCount, 81u);  // 9 rings of 9 points
  EXPECT_FLOAT_EQ(ball->getBoundingSphereRadius(), 1.0f);
  EXPECT_TRUE(extentOf(ball).positionEquals(Ogre::Vector3(2, 2, 2), 1e-4f)) << extentOf(ball);
  const Ogre::MeshPtr cone = entity("cone")->GetMesh();
  // Cones and octahedrons end in ".SphereRes" as spheres do; it is the node's name that keeps
  // their meshes apart.
  EXPECT_EQ(cone->getName(), "mainGeneralcone.SphereRes");
  EXPECT_EQ(verticesOf(cone)->vertexCount, 9u);  // the apex and 8 around
  // A base radius of 1 spans 2 in x and z, and the height is 1.
  EXPECT_TRUE(extentOf(cone).positionEquals(Ogre::Vector3(2, 1, 2), 1e-4f)) << extentOf(cone);
  const Ogre::MeshPtr gem = entity("gem")->GetMesh();
  EXPECT_EQ(gem->getName(), "mainGeneralgem.SphereRes");
  // A width of 1, and 1 above and 1 below the middle.
  EXPECT_TRUE(extentOf(gem).positionEquals(Ogre::Vector3(1, 2, 1), 1e-4f)) << extentOf(gem);

  const Ogre::MeshPtr floor = entity("floor")->GetMesh();
  EXPECT_EQ(floor->getName(), "mainGeneralfloor.PlaneRes");
  // The size [4.0 2.0] lands on x and z with no height, so the plane lies flat.
  EXPECT_TRUE(extentOf(floor).positionEquals(Ogre::Vector3(4, 0, 2), 1e-4f)) << extentOf(floor);
  EXPECT_EQ(verticesOf(floor)->vertexCount, 4u);  // 1 by 1 segments
  // One tile: coordinates 0 to 1; a tiling of u by v spans u and v.
  EXPECT_EQ(uvRange(floor), std::make_pair(Ogre::Vector2(0, 0), Ogre::Vector2(1, 1)));
  const auto [least, most] = uvRange(entity("tiled")->GetMesh());
  // The difference is compared, not the two ends, so the tiling may start at any offset.
  EXPECT_EQ(most - least, Ogre::Vector2(2, 3));
}

TEST_F(Qv7SceneLookupsTest, RefusedPrimitivesLogTheirReasonAndLeaveNothing)
{
  // The first statement makes "floor" and drops the result, so that the next creation meets a name
  // already taken.
  EXPECT_EQ(withScene("  QV7PlaneCreate s nil \"floor\" [1.0 1.0] nil nil;\n"
                      "  [(QV7PlaneCreate s nil \"floor\" [1.0 1.0] nil nil) (QV7PlaneCreate s \"Props\" \"p\" [1.0 1.0] nil nil)\n"
                      "   (QV7SphereCreate s nil \"flat\" 1.0 0 8) (QV7ConeCreate s nil \"thin\" 1.0 1.0 1)]"),
            "[nil nil nil nil]");
  const std::vector<LoggedLine> l = seen();
  EXPECT_TRUE(exception(l, "Can not add node named \"floor\", an element with the same name already exist!"));
  // The script says "Props"; the scene's name is put in front before the group is looked up.
  EXPECT_TRUE(exception(l, "No ressource group named \"mainProps\" found, plane creation aborted!"));
  EXPECT_TRUE(exception(l, "A sphere needs at least one ring and one segment")) << ::testing::PrintToString(l);
  EXPECT_TRUE(exception(l, "A cone needs at least two segments"));
  SScene* s = scene("main");
  for (const char* n : {"p", "flat", "thin"}) EXPECT_EQ(s->GetNode(n), nullptr) << n;
  // "floor" is the one node left. The root is not in this list, just as QV7SceneGetNode does not
  // find it.
  EXPECT_EQ(s->GetNodes().size(), 1u);
  // A mesh left behind would hold its name in OGRE's mesh manager, and a later primitive of the
  // same name would clash with it.
  for (const char* mesh : {"mainGeneralflat.SphereRes", "mainGeneralthin.SphereRes"})
    EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists(mesh, "mainGeneral")) << mesh;
}

TEST_F(Qv7SceneLookupsTest, MaterialsAreFoundInEveryGroupAndKeepOneObject)
{
  // The script does nothing but make the scene; the materials are then added from C++.
  EXPECT_EQ(withScene("  1"), "1");
  SScene* s = scene("main");
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  // A script's "Props" means "mainProps", but "QV7/Extra" is taken as it stands. The group
  // "mainQV7/Extra" with its own "twice" is there to catch a lookup that adds the scene's name
  // regardless.
  for (const char* g : {"mainProps", "QV7/Extra", "mainQV7/Extra"}) groups.createResourceGroup(g);
  SMaterial* elsewhere = s->CreateMaterial("mainProps", "only", false);
  SMaterial* internal = s->CreateMaterial("QV7/Extra", "twice", false);
  s->CreateMaterial("mainQV7/Extra", "twice", false);
  // Both results go into globals so that valueOf can read them after the call. The second value
  // shows that a search through all groups and one in "Props" give the same object.
  ASSERT_EQ(load("typeof a = QV7_MATERIAL;; typeof c = QV7_MATERIAL;;\n"
                 "fun look(s) = set a = QV7SceneGetMaterial s nil \"only\";\n"
                 "  set c = QV7SceneGetMaterial s \"QV7/Extra\" \"twice\";\n"
                 "  [(a != nil) (a == QV7SceneGetMaterial s \"Props\" \"only\") (QV7SceneGetMaterial s nil \"missing\")\n"
                 "   (QV7SceneGetMaterial s nil nil)];;",
                 "look"),
            0);
  EXPECT_EQ(onScene("look", s), "[1 1 nil nil]");
  EXPECT_EQ(held<SMaterial>(valueOf("a")), elsewhere);
  EXPECT_EQ(held<SMaterial>(valueOf("c")), internal);
  // Its object is the scene object's child.
  const int32_t record = OBJfindTH(&m, QV7plugin.types[QV7T_MATERIAL], handle(elsewhere));
  ASSERT_GE(record, 0);
  EXPECT_EQ(OBJreadHandle(&m, MMfetch(&m, record, OBJ_FATHER_HANDLE)), handle(s));
}

TEST_F(Qv7SceneLookupsTest, SequencesAreTheScenesChildrenAndCountWithNodeAnimations)
{
  // The refused duplicate is not counted, so the number of animations is 1.
  EXPECT_EQ(withScene("  let QV7SceneCreateAnimationSequence s \"seq\" -> q in\n"
                      "  [(q != nil) ((QV7SceneGetAnimation s \"seq\") == q) (QV7SceneCreateAnimationSequence s \"seq\")\n"
                      "   (QV7SceneGetAnimation s \"nope\") (QV7SceneGetNumAnimations s)\n"
                      "   (QV7SceneCreateAnimationSequence s nil) (QV7SceneGetNumAnimations nil)]"),
            "[1 1 nil nil 1 nil nil]");
  const std::vector<LoggedLine> l = seen();
  EXPECT_TRUE(exception(l, "Can not add animation named \"seq\", an element with the same name already exist!"));
  // The unknown name "nope" accounts for the one line; finding "seq" must not log it.
  EXPECT_EQ(count(l, {16, "Animation not found!\n"}), 1);
  SScene* s = scene("main");
  SAnim* sequence = s->GetAnimation("seq");
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(sequence->GetType(), SAnim::SANIM_SEQUENCE);
  const int32_t record = OBJfindTH(&m, QV7plugin.types[QV7T_ANIM], handle(sequence));
  ASSERT_GE(record, 0);
  // The father's type is checked next to its handle. It is stored tagged, hence the ITOO around
  // the expected type.
  EXPECT_EQ(MMfetch(&m, record, OBJ_FATHER_TYPE), ITOO(QV7plugin.types[QV7T_SCENE]));
  EXPECT_EQ(OBJreadHandle(&m, MMfetch(&m, record, OBJ_FATHER_HANDLE)), handle(s));
  // A node's animations count with the sequences.
  s->CreateNode("walker")->CreateNodeAnimation("walk", 1);
  ASSERT_EQ(load("fun count(s) = QV7SceneGetNumAnimations s;;", "count"), 0);
  // One sequence and one animation on the node "walker" make 2.
  EXPECT_EQ(onScene("count", s), "2");
}

TEST_F(Qv7SceneLookupsTest, TexturesAreFoundOrMadeInTheirGroup)
{
  EXPECT_EQ(withScene("  1"), "1");
  SScene* s = scene("main");
  const std::string group = s->GetGroupName();
  Ogre::Image image(Ogre::PF_BYTE_RGBA, 2, 2);
  // This texture is made in C++ and gets no script object, so the lookup below answers nil for it
  // although the scene has it.
  s->CreateTexture(group, "unbound", image);
  const Ogre::TexturePtr painted = Ogre::TextureManager::getSingleton().createManual(
      "painted", group, Ogre::TEX_TYPE_2D, 8, 4, 0, Ogre::PF_BYTE_RGBA);
  // Lines logged while preparing are dropped here, so that the count below covers the script
  // alone.
  seen();
  ASSERT_EQ(load("typeof a = QV7_TEXTURE;; typeof b = QV7_TEXTURE;;\n"
                 "fun tex(s) = set a = QV7SceneGetTexture s nil \"fresh\"; set b = QV7SceneGetTexture s nil \"painted\";\n"
                 "  [(a != nil) (a == QV7SceneGetTexture s nil \"fresh\") (b != nil) (b == QV7SceneGetTexture s nil \"painted\")\n"
                 "   (QV7SceneGetTexture s nil \"unbound\") (QV7SceneGetTexture s nil nil)];;",
                 "tex"),
            0);
  // OGRE refuses an empty texture of no size: the wrapper logs the refusal
  // at the renderer's normal level, once, and is bound without renderer
  // texture. A renderer texture of the name is taken over.
  EXPECT_EQ(onScene("tex", s), "[1 1 1 1 nil nil]");
  // "fresh" is asked for twice but refused once: the second lookup finds the wrapper already made.
  EXPECT_EQ(count(seen(), {2, "An exception has occurred: total size of texture must not be zero\n"}), 1);
  ASSERT_NE(s->GetTexture(group, "fresh"), nullptr);
  EXPECT_FALSE(s->GetTexture(group, "fresh")->getOgreTexturePointer());
  EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists("fresh", group));
  STexture* wrapped = s->GetTexture(group, "painted");
  ASSERT_NE(wrapped, nullptr);
  // The wrapper holds the very texture made above, not a copy or a second one of the same name.
  EXPECT_EQ(wrapped->getOgreTexturePointer(), painted);
  EXPECT_EQ(held<STexture>(valueOf("b")), wrapped);
  const int32_t record = OBJfindTH(&m, QV7plugin.types[QV7T_TEXTURE], handle(wrapped));
  ASSERT_GE(record, 0);
  EXPECT_EQ(OBJreadHandle(&m, MMfetch(&m, record, OBJ_FATHER_HANDLE)), handle(s));
}
