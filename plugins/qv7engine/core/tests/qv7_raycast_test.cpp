// Exact ray casts on the engine root with OGRE's GLES2 render system under
// Xvfb, over meshes converted from the XML fixtures: quads of 16- and
// 32-bit indices with texture coordinates, two coincident triangles, a mesh
// of shared and own vertex data, and the skinned robot drawn mid-animation.
#include <OgreCamera.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreRenderTexture.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <typeinfo>

#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_raycast.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_standins.h"
#include "plugins/qv7engine/core/tests/qv7_fixture.h"
#include "plugins/qv7engine/widgets/tests/qv7_material_widget.h"

#ifndef QV7_TEST_SCENE_MEDIA
#error "QV7_TEST_SCENE_MEDIA must name the converted meshes and skeletons"
#endif

using namespace QV7;

// Casts rays at single sub-entities and at a whole scene, and checks the record that comes back:
// distance, position, triangle, texture coordinates, entity and material. The fixture builds a
// scene named "main" with a camera on its own node; tests load meshes with entity(), aim with
// look() and shoot with castAt(). look() also refreshes the node tree, so entities are moved
// before it, and a test that aims without it refreshes the tree itself. Camera casts measure from
// the near plane, which is why expected distances pass through fromEye().
class Qv7RaycastTest : public Qv7RendererTest {
 protected:
  void SetUp() override
  {
    Qv7RendererTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // lines below would go on to use a root that may not exist.
    if (HasFatalFailure()) return;
    scene_ = root().CreateScene("main");
    // The converted files join the scene's own resource group, where entity() then finds them by
    // bare name. The last two arguments mean not recursive and read-only.
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(QV7_TEST_SCENE_MEDIA, "KivoFileSystem",
                                                                   scene_->GetGroupName(), false, true);
    camera_ = scene_->GetOgreScenePointer()->createCamera("eye");
    camera_->setAspectRatio(1);
    // Rays begin this far in front of the eye, so a surface 7 units away is hit at 6.9.
    camera_->setNearClipDistance(0.1f);
    eye_ = scene_->GetOgreScenePointer()->getRootSceneNode()->createChildSceneNode("eyeNode");
    eye_->attachObject(camera_);
    for (const char* name : {"Fixture/quad", "Fixture/mixedA", "Fixture/mixedB", "Fixture/mixedC"})
      Ogre::MaterialManager::getSingleton().create(name, scene_->GetGroupName());
  }
  // The camera's rays start on its near plane.
  float fromEye(float distance) const { return distance - camera_->getNearClipDistance(); }
  SEntity* entity(const std::string& name, const std::string& mesh)
  {
    SEntity* e = scene_->CreateEntity(scene_->GetGroupName(), name, mesh, false);
    e->getOgreEntityPointer()->setQueryFlags(0x40000000);
    return e;
  }
  // The eye at a point, looking at another.
  void look(const Ogre::Vector3& from, const Ogre::Vector3& at)
  {
    eye_->setPosition(from);
    eye_->lookAt(at, Ogre::Node::TS_WORLD);
    // Refreshes the derived transforms and bounds of the whole tree without drawing a frame, so
    // nodes moved before the call are in place for the cast too.
    scene_->GetOgreScenePointer()->getRootSceneNode()->_update(true, false);
  }
  // x and y are fractions of the viewport counted from its top left corner, so 0.5, 0.5 is the
  // centre. Only the given sub-entity is tested; other entities in front of it do not matter.
  SRaycastResult castAt(SEntity* e, float x, float y, bool uv, unsigned sub = 0)
  {
    return SRaycast::Cast(camera_, x, y, e->getOgreEntityPointer()->getSubEntity(sub), uv);
  }
  // One frame of the scene into a small render texture seen by the eye.
  void renderFrame()
  {
    // The target is made on the first call and reused; it belongs to the texture, so it is not
    // released separately.
    if (!target_) {
      texture_ = Ogre::TextureManager::getSingleton().createManual(
          "QV7/Test/raycastFrame", Ogre::RGN_INTERNAL, Ogre::TEX_TYPE_2D, 64, 64, 0, Ogre::PF_A8B8G8R8,
          Ogre::TU_RENDERTARGET);
      target_ = texture_->getBuffer()->getRenderTarget();
      target_->addViewport(camera_);
    }
    target_->update();
  }
  void TearDown() override
  {
    // The texture manager keeps a reference of its own, so dropping the pointer alone would not
    // free the texture. Both steps come before the base class takes its part down.
    if (texture_) Ogre::TextureManager::getSingleton().remove(texture_);
    texture_.reset();
    Qv7RendererTest::TearDown();
  }
  SScene* scene_ = nullptr;
  Ogre::Camera* camera_ = nullptr;
  Ogre::SceneNode* eye_ = nullptr;
  Ogre::TexturePtr texture_;
  Ogre::RenderTarget* target_ = nullptr;
};

TEST_F(Qv7RaycastTest, ThePickRecordStartsEmptyAndCopiesEveryField)
{
  const SRaycastResult empty;
  EXPECT_EQ(empty.scene, nullptr);
  EXPECT_EQ(empty.viewport, nullptr);
  EXPECT_EQ(empty.entity, nullptr);
  EXPECT_EQ(empty.material, nullptr);
  EXPECT_TRUE(empty.sceneName.empty());
  EXPECT_TRUE(empty.entityName.empty());
  // A distance of -1 is the sign of a miss. The face index cannot serve as one, because its
  // default 0 is also a valid triangle.
  EXPECT_EQ(empty.distance, -1);
  EXPECT_EQ(empty.position, Ogre::Vector3::ZERO);
  EXPECT_EQ(empty.faceIndex, 0u);
  EXPECT_EQ(empty.subEntityIndex, -1);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(empty.vertices[k], Ogre::Vector3::ZERO);
    EXPECT_EQ(empty.uvs[k], Ogre::Vector2::ZERO);
  }
  EXPECT_EQ(empty.uv, Ogre::Vector2::ZERO);

  SEntity* quad = entity("quad", "quad16.mesh");
  look({0, 0, 5}, {0, 0, 0});
  // A real hit with coordinates asked for gives the copy a distance and a uv that differ from the
  // defaults.
  const SRaycastResult hit = castAt(quad, 0.5f, 0.5f, true);
  SRaycastResult copy(hit);
  EXPECT_EQ(copy.scene, hit.scene);
  EXPECT_EQ(copy.sceneName, "main");
  EXPECT_EQ(copy.entity, quad);
  EXPECT_EQ(copy.entityName, "quad");
  EXPECT_EQ(copy.material, hit.material);
  EXPECT_EQ(copy.distance, hit.distance);
  EXPECT_EQ(copy.position, hit.position);
  EXPECT_EQ(copy.faceIndex, hit.faceIndex);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(copy.vertices[k], hit.vertices[k]);
    EXPECT_EQ(copy.uvs[k], hit.uvs[k]);
  }
  EXPECT_EQ(copy.uv, hit.uv);
}

TEST_F(Qv7RaycastTest, AFrontFacingQuadIsHitAtItsCentreOnlyFromTheFront)
{
  for (const char* mesh : {"quad16.mesh", "quad32.mesh"}) {
    SCOPED_TRACE(mesh);
    SEntity* quad = entity(mesh, mesh);
    // Checks the fixture itself: if both files held indices of the same width, the two passes
    // would test the same case.
    EXPECT_EQ(quad->getOgreEntityPointer()->getSubEntity(0)->getSubMesh()->indexData->indexBuffer->getType(),
              std::string(mesh) == "quad32.mesh" ? Ogre::HardwareIndexBuffer::IT_32BIT
                                                  : Ogre::HardwareIndexBuffer::IT_16BIT);
    look({0, 0, 7}, {0, 0, 0});
    const SRaycastResult front = castAt(quad, 0.5f, 0.5f, true);
    EXPECT_NEAR(front.distance, fromEye(7), 1e-4);
    EXPECT_TRUE(front.position.positionEquals({0, 0, 0}, 1e-4));
    EXPECT_TRUE(front.uv.positionEquals({0.5f, 0.5f}, 1e-4)) << front.uv;
    EXPECT_EQ(front.entity, quad);
    EXPECT_EQ(front.entityName, mesh);
    EXPECT_EQ(front.scene, scene_);
    EXPECT_EQ(front.sceneName, "main");
    ASSERT_NE(front.material, nullptr);
    EXPECT_EQ(front.material, scene_->GetMaterial(quad->GetGroupName(), "Fixture/quad", true));
    // A cast through the camera leaves viewport and subEntityIndex at their defaults even on a
    // hit.
    EXPECT_EQ(front.viewport, nullptr);
    EXPECT_EQ(front.subEntityIndex, -1);

    // Negative positions count by their absolute value.
    float x = -0.5f, y = -0.5f;
    EXPECT_NEAR(SRaycast::Cast(camera_, x, y, quad->getOgreEntityPointer()->getSubEntity(0), false).distance,
                fromEye(7), 1e-4);

    // Not asked for, and no widget: no coordinates.
    const SRaycastResult plain = castAt(quad, 0.5f, 0.5f, false);
    EXPECT_NEAR(plain.distance, fromEye(7), 1e-4);
    EXPECT_EQ(plain.uv, Ogre::Vector2::ZERO);
    EXPECT_EQ(plain.uvs[0], Ogre::Vector2::ZERO);

    look({0, 0, -7}, {0, 0, 0});
    // The ray still runs through the quad's centre, so the miss comes from the triangles facing
    // away and not from their position.
    const SRaycastResult behind = castAt(quad, 0.5f, 0.5f, true);
    EXPECT_EQ(behind.distance, -1);

    // A miss: entity, names and material set, the rest at its defaults.
    look({5, 5, 7}, {5, 5, 0});
    // Eye and target are shifted together, so the ray stays parallel to the z axis and passes the
    // quad at 5, 5.
    const SRaycastResult miss = castAt(quad, 0.5f, 0.5f, true);
    EXPECT_EQ(miss.distance, -1);
    EXPECT_EQ(miss.position, Ogre::Vector3::ZERO);
    EXPECT_EQ(miss.uv, Ogre::Vector2::ZERO);
    EXPECT_EQ(miss.faceIndex, 0u);
    EXPECT_EQ(miss.entity, quad);
    EXPECT_EQ(miss.material, front.material);
    scene_->DeleteEntity(quad);
  }
  // No sub-entity: the empty record.
  float x = 0.5f, y = 0.5f;
  const SRaycastResult none = SRaycast::Cast(camera_, x, y, nullptr, true);
  EXPECT_EQ(none.entity, nullptr);
  EXPECT_EQ(none.distance, -1);
}

// Both quads stand in the same place, which is harmless because each cast looks at one sub-entity.
// The values are compared exactly, since only the width of the indices may differ.
TEST_F(Qv7RaycastTest, SixteenAndThirtyTwoBitIndicesGiveTheSameHits)
{
  SEntity* q16 = entity("q16", "quad16.mesh");
  SEntity* q32 = entity("q32", "quad32.mesh");
  look({0, 0, 4}, {0, 0, 0});
  // The points fall on both sides of the quad's diagonal: 0.62, 0.7 is right of and below the
  // centre, in triangle 0, and 0.3, 0.35 is left of and above it, in triangle 1.
  for (float x : {0.3f, 0.45f, 0.5f, 0.62f})
    for (float y : {0.35f, 0.5f, 0.7f}) {
      const SRaycastResult a = castAt(q16, x, y, true), b = castAt(q32, x, y, true);
      EXPECT_EQ(a.distance, b.distance) << x << " " << y;
      EXPECT_EQ(a.position, b.position);
      EXPECT_EQ(a.faceIndex, b.faceIndex);
      EXPECT_EQ(a.uv, b.uv);
      for (int k = 0; k < 3; k++) EXPECT_EQ(a.vertices[k], b.vertices[k]);
    }
}

TEST_F(Qv7RaycastTest, OfTwoTrianglesAtOneDistanceTheEarlierWins)
{
  SEntity* twin = entity("twin", "twin.mesh");
  look({0, 0, 3}, {0, 0, 0});
  const SRaycastResult hit = castAt(twin, 0.5f, 0.5f, true);
  EXPECT_NEAR(hit.distance, fromEye(3), 1e-4);
  // Both triangles are 2.9 from the near plane, so only their order in the index buffer separates
  // them. A later triangle must be strictly nearer to replace an earlier one.
  EXPECT_EQ(hit.faceIndex, 0u);
  EXPECT_EQ(hit.vertices[0], Ogre::Vector3(-2, -1, 0));
  EXPECT_EQ(hit.vertices[2], Ogre::Vector3(0, 1, 0));
  // Coordinates were asked for and the ray hit, yet uv stays zero for this mesh; a zero uv
  // therefore does not mean a miss.
  EXPECT_EQ(hit.uv, Ogre::Vector2::ZERO);
}

TEST_F(Qv7RaycastTest, TheHitTriangleAndCoordinateOnATurnedScaledMovedNode)
{
  SEntity* quad = entity("quad", "quad32.mesh");
  const Ogre::Vector3 where(1, 2, -3), scale(2, 3, 1);
  const Ogre::Quaternion turn(Ogre::Degree(30), Ogre::Vector3::UNIT_Z);
  quad->SetPosition(where);
  quad->SetScale(scale);
  quad->SetOrientation(turn);
  // The eye stands 6 units out along the quad's normal. The turn is about z and leaves that
  // direction alone, so the eye is at 1, 2, 3.
  look(where + turn * Ogre::Vector3(0, 0, 6), where);
  // Scale first, then turn, then move, as a scene node does it. The corner 1, 1 becomes 2, 3 by
  // the scale, about 0.232, 3.598 by the turn, and finally about 1.232, 5.598, -3.
  auto world = [&](float x, float y) { return turn * (Ogre::Vector3(x, y, 0) * scale) + where; };
  // The quad's coordinates run u = (x + 1) / 2, v = (1 - y) / 2 over its
  // local plane; the hit's local point gives the expected coordinate.
  for (const auto& [x, y] : std::vector<std::pair<float, float>>{{0.4f, 0.6f}, {0.58f, 0.43f}, {0.45f, 0.4f}}) {
    const SRaycastResult hit = castAt(quad, x, y, true);
    // Stops here on a miss, whose zero position would make every later comparison meaningless.
    ASSERT_GT(hit.distance, 0) << x << " " << y;
    // Undoes the node's transform in the opposite order: move, turn, scale.
    const Ogre::Vector3 local = (turn.Inverse() * (hit.position - where)) / scale;
    EXPECT_NEAR(local.z, 0, 1e-4);
    EXPECT_TRUE(hit.uv.positionEquals({(local.x + 1) / 2, (1 - local.y) / 2}, 1e-4)) << hit.uv;
    // Triangle 0 is (0, 1, 2), triangle 1 is (0, 2, 3): which one holds the
    // hit follows from the local point (the diagonal is y = x).
    const bool first = local.y < local.x;
    EXPECT_EQ(hit.faceIndex, first ? 0u : 1u);
    const Ogre::Vector3 v0 = world(-1, -1), v1 = first ? world(1, -1) : world(1, 1),
                        v2 = first ? world(1, 1) : world(-1, 1);
    EXPECT_TRUE(hit.vertices[0].positionEquals(v0, 1e-4));
    EXPECT_TRUE(hit.vertices[1].positionEquals(v1, 1e-4));
    EXPECT_TRUE(hit.vertices[2].positionEquals(v2, 1e-4));
    const Ogre::Vector2 t0(0, 1), t1 = first ? Ogre::Vector2(1, 1) : Ogre::Vector2(1, 0),
                        t2 = first ? Ogre::Vector2(1, 0) : Ogre::Vector2(0, 0);
    // The corners' coordinates are compared exactly because no transform touches them, while the
    // positions above are transformed and need a tolerance.
    EXPECT_EQ(hit.uvs[0], t0);
    EXPECT_EQ(hit.uvs[1], t1);
    EXPECT_EQ(hit.uvs[2], t2);
    // Ties distance to position: going that far along the camera's ray must reach the hit point,
    // so the distance is in world units even on a scaled node.
    EXPECT_TRUE(hit.position.positionEquals(camera_->getCameraToViewportRay(x, y).getPoint(hit.distance), 1e-4));
  }
}

TEST_F(Qv7RaycastTest, AWidgetsMaterialGetsCoordinatesUnasked)
{
  SEntity* quad = entity("quad", "quad16.mesh");
  SMaterial* material = scene_->GetMaterial(quad->GetGroupName(), "Fixture/quad", true);
  ASSERT_NE(material, nullptr);
  // The widget has to exist during the cast, since its presence on the material is what turns the
  // coordinates on. As a local it is gone before TearDown runs.
  const Qv7MaterialWidget widget(scene_, material);
  look({0, 0, 2}, {0, 0, 0});
  // The last argument is false, and the same cast without a widget leaves uv at zero.
  const SRaycastResult hit = castAt(quad, 0.5f, 0.5f, false);
  EXPECT_TRUE(hit.uv.positionEquals({0.5f, 0.5f}, 1e-4)) << hit.uv;
}

TEST_F(Qv7RaycastTest, ALockedBufferALineListAndAnUnboundSubEntity)
{
  SEntity* quad = entity("quad", "quad16.mesh");
  look({0, 0, 2}, {0, 0, 0});
  Ogre::SubEntity* sub = quad->getOgreEntityPointer()->getSubEntity(0);
  Ogre::VertexData* data = sub->getSubMesh()->vertexData;
  const Ogre::VertexElement* position = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
  // The declaration tells which buffer source holds the positions; that is the buffer to lock.
  Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(position->getSource());
  buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY);
  // With the vertices unreadable the cast answers like a miss: distance -1, but entity, names and
  // material filled in.
  const SRaycastResult locked = castAt(quad, 0.5f, 0.5f, true);
  EXPECT_EQ(locked.distance, -1);
  EXPECT_EQ(locked.entity, quad);
  EXPECT_EQ(locked.entityName, "quad");
  EXPECT_EQ(locked.sceneName, "main");
  EXPECT_NE(locked.material, nullptr);
  // Starting both counts at 7 shows that the call sets them to zero and does not merely leave them
  // alone.
  size_t vertexCount = 7, indexCount = 7;
  Ogre::Vector3* vertices = nullptr;
  uint32_t* indices = nullptr;
  SRaycast::GetSubEntityInformation(sub, vertexCount, vertices, indexCount, indices);
  EXPECT_EQ(vertexCount, 0u);
  EXPECT_EQ(indexCount, 0u);
  EXPECT_EQ(vertices, nullptr);
  EXPECT_EQ(indices, nullptr);
  buffer->unlock();
  // Once the buffer is unlocked the same call succeeds and hands over two arrays, which the caller
  // must release with delete[].
  SRaycast::GetSubEntityInformation(sub, vertexCount, vertices, indexCount, indices);
  EXPECT_EQ(vertexCount, 4u);
  ASSERT_EQ(indexCount, 6u);
  EXPECT_EQ(vertices[2], Ogre::Vector3(1, 1, 0));
  EXPECT_EQ(indices[5], 3u);
  delete[] vertices;
  delete[] indices;

  // A line list is never hit.
  Ogre::ManualObject lines("lines");
  // The two lines cross at the origin, exactly where the eye is looking, so only the kind of
  // primitive can explain the miss.
  lines.begin("BaseWhite", Ogre::RenderOperation::OT_LINE_LIST, scene_->GetGroupName());
  lines.position(-1, 0, 0);
  lines.position(1, 0, 0);
  lines.position(0, -1, 0);
  lines.position(0, 1, 0);
  lines.end();
  Ogre::MeshPtr mesh = lines.convertToMesh("QV7/Test/lines", scene_->GetGroupName());
  // This overload takes the entity's name before the group; the one used in entity() takes the
  // group first.
  SEntity* cross = scene_->CreateEntity("cross", scene_->GetGroupName(), mesh);
  const SRaycastResult line = castAt(cross, 0.5f, 0.5f, true);
  EXPECT_EQ(line.distance, -1);
  EXPECT_EQ(line.entity, cross);
  EXPECT_NE(line.material, nullptr);

  // A renderer entity the engine did not make has no "SEntity".
  Ogre::Entity* bare = scene_->GetOgreScenePointer()->createEntity("bare", "quad16.mesh", scene_->GetGroupName());
  float x = 0.5f, y = 0.5f;
  // The exception reaches the caller, so a camera cast may only be given sub-entities of entities
  // made through the engine.
  EXPECT_THROW(SRaycast::Cast(camera_, x, y, bare->getSubEntity(0), true), std::bad_cast);
  scene_->GetOgreScenePointer()->destroyEntity(bare);
}

TEST_F(Qv7RaycastTest, MeshInformationOffsetsTheIndicesOfSharedAndOwnVertexData)
{
  Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().load("mixed.mesh", scene_->GetGroupName());
  const Ogre::Vector3 where(10, 0, 0), scale(2, 2, 2);
  const Ogre::Quaternion turn(Ogre::Degree(90), Ogre::Vector3::UNIT_Y);
  size_t vertexCount = 0, indexCount = 0;
  Ogre::Vector3* vertices = nullptr;
  uint32_t* indices = nullptr;
  // The transform is passed in, because a mesh by itself has no node. The two arrays come back for
  // the caller to delete.
  SRaycast::GetMeshInformation(mesh.get(), where, turn, scale, vertexCount, vertices, indexCount, indices);
  // Three own vertices and three shared ones make 6, with the shared block counted once although
  // two sub-meshes use it. Three triangles make 9 indices.
  ASSERT_EQ(vertexCount, 6u);
  ASSERT_EQ(indexCount, 9u);
  // Own block first, then the shared block once; both shared sub-meshes
  // index into it.
  const std::vector<uint32_t> expected = {0, 1, 2, 3, 4, 5, 5, 4, 3};
  EXPECT_EQ(std::vector<uint32_t>(indices, indices + 9), expected);
  // The own vertices lie at z 2 and the shared ones at z 1, so a wrong order of blocks would show.
  // The first, 0, 0, 2, is scaled to 0, 0, 4, turned to 4, 0, 0 and moved to 14, 0, 0.
  const Ogre::Vector3 local[6] = {{0, 0, 2}, {2, 0, 2}, {0, 2, 2}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
  for (int i = 0; i < 6; i++)
    EXPECT_TRUE(vertices[i].positionEquals(turn * (local[i] * scale) + where, 1e-4)) << i << " " << vertices[i];
  delete[] vertices;
  delete[] indices;
}

TEST_F(Qv7RaycastTest, ASkinnedEntityMidAnimationIsHitWhereItIsDrawn)
{
  // The robot's quad spans y 0 to 2 at rest; "walk" lifts it by 0.5 at
  // half its length.
  SEntity* robot = entity("robot", "robot.mesh");
  Ogre::AnimationState* walk = robot->getOgreEntityPointer()->getAnimationState("walk");
  walk->setEnabled(true);
  walk->setTimePosition(0.5f);
  // Lifted by 0.5 the quad spans 0.5 to 2.5. Height 0.25 would be hit only at rest and 2.25 only
  // when lifted, so the two casts tell the poses apart.
  look({0, 1.25f, 5}, {0, 1.25f, 0});
  camera_->setFOVy(Ogre::Degree(60));
  // Drawing a frame makes OGRE apply the animation state to the skeleton, so the casts are made
  // against a pose that has been drawn.
  renderFrame();
  // Through the picture's rows at heights 0.25 and 2.25 of the quad.
  const Ogre::Ray low(Ogre::Vector3(0, 0.25f, 5), Ogre::Vector3::NEGATIVE_UNIT_Z);
  const Ogre::Ray high(Ogre::Vector3(0, 2.25f, 5), Ogre::Vector3::NEGATIVE_UNIT_Z);
  auto viewportY = [&](const Ogre::Ray& r) {
    // Five units along either ray is the quad's plane at z 0. The product includes the perspective
    // division, giving y from -1 to 1 upwards, while viewport fractions run downwards. Height 2.25
    // is 1 above the eye, about 0.346, and becomes about 0.327.
    const Ogre::Vector3 p = camera_->getProjectionMatrix() * (camera_->getViewMatrix() * r.getPoint(5));
    return (1 - p.y) / 2;
  };
  const SRaycastResult atLow = castAt(robot, 0.5f, viewportY(low), false);
  const SRaycastResult atHigh = castAt(robot, 0.5f, viewportY(high), false);
  EXPECT_EQ(atLow.distance, -1);
  // The ray to that height is slanted, so its length from its own origin on the near plane is
  // about 5.0 and not the 4.9 that fromEye(5) would give.
  EXPECT_NEAR(atHigh.distance, camera_->getCameraToViewportRay(0.5f, viewportY(high)).getOrigin().distance(
                                   Ogre::Vector3(0, 2.25f, 0)),
              1e-3);
  EXPECT_NEAR(atHigh.position.y, 2.25f, 1e-3);
}

TEST_F(Qv7RaycastTest, TheSceneCastTakesTheNearestTriangleWithinTheMaximum)
{
  SEntity* near = entity("near", "quad16.mesh");
  SEntity* far = entity("far", "quad16.mesh");
  // Nearest of all: a box the ray enters without touching its triangles.
  SEntity* beside = entity("beside", "twin.mesh");
  near->SetPosition({0, 0, -5});
  far->SetPosition({0, 0, -8});
  // The triangle's corner at x -2 moves to 0.1, so the ray at 0.2, 0.1 enters the box but stays
  // left of the edge that climbs to 2.1, 1. Picking by boxes alone would stop here at distance 2.
  beside->SetPosition({2.1f, 0, -2});
  // No look() is called in this test, so the moved nodes are brought up to date by hand before the
  // scene is searched.
  scene_->GetOgreScenePointer()->getRootSceneNode()->_update(true, false);
  const Ogre::Vector3 origin(0.2f, 0.1f, 0), down = Ogre::Vector3::NEGATIVE_UNIT_Z;

  const SRaycastResult hit = SRaycast::Cast(scene_, origin, down, 100, false);
  // This ray starts at the given origin and not on a near plane, so the distance is the full 5.
  EXPECT_NEAR(hit.distance, 5, 1e-4);
  EXPECT_TRUE(hit.position.positionEquals({0.2f, 0.1f, -5}, 1e-4));
  // A scene cast reports geometry only: even on a hit, entity and material stay null.
  EXPECT_EQ(hit.entity, nullptr);
  EXPECT_EQ(hit.material, nullptr);
  EXPECT_EQ(hit.uv, Ogre::Vector2::ZERO);
  EXPECT_EQ(hit.faceIndex, 0u);
  // The nearest triangle is at 5, beyond the maximum of 4, and the box entered at distance 2 does
  // not count as a hit.
  EXPECT_EQ(SRaycast::Cast(scene_, origin, down, 4, false).distance, -1);
  // Seen from the far side, the farther quad's back faces the ray too.
  EXPECT_EQ(SRaycast::Cast(scene_, {0.2f, 0.1f, -20}, Ogre::Vector3::UNIT_Z, 100, false).distance, -1);
  // Nothing along the ray at all.
  EXPECT_EQ(SRaycast::Cast(scene_, {50, 50, 0}, down, 100, false).distance, -1);
  // The nearer quad moved aside: the farther one.
  near->SetPosition({0, 10, -5});
  scene_->GetOgreScenePointer()->getRootSceneNode()->_update(true, false);
  EXPECT_NEAR(SRaycast::Cast(scene_, origin, down, 100, false).distance, 8, 1e-4);
}
