// Picks through a real render window (320 by 240 on Xvfb): entities from
// the converted mesh fixtures in front of a camera, picked at the window's
// pixels by the mouse natives and the frame, with and without the picking
// buffer, read back through the window's last pick and as the nine values
// scripts get; and the pick emptied when what it names goes.
#include <OgreMaterialManager.h>
#include <OgreSubEntity.h>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_standins.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/widgets/tests/qv7_material_widget.h"

#ifndef QV7_TEST_SCENE_MEDIA
#error "QV7_TEST_SCENE_MEDIA must name the converted meshes and skeletons"
#endif

using namespace QV7;

namespace {

constexpr int32_t kChannel = ITOO(7);  // the harness's channel

}  // namespace

// A scene with a camera at (0, 0, 5) looking down -Z through one viewport
// over the whole window, and a 2 by 2 quad facing it at the origin.
class Qv7PickTest : public Qv7BufferSceneTest {
 protected:
  Qv7PickTest() : Qv7BufferSceneTest("picks") {}
  void SetUp() override
  {
    Qv7BufferSceneTest::SetUp();
    if (HasFatalFailure()) return;
    addSceneMedia();
    for (const char* name : {"Fixture/quad", "Fixture/mixedA", "Fixture/mixedB", "Fixture/mixedC"})
      Ogre::MaterialManager::getSingleton().create(name, s_->GetGroupName());
    v_ = wholeViewport();
    quad_ = entity("quad", "quad16.mesh");
  }
  void TearDown() override
  {
    if (sceneValue_ != NIL) ww.OBJdelTH(&m, QV7plugin.types[QV7T_SCENE], handleOf(s_));
    Qv7BufferSceneTest::TearDown();
  }
  SEntity* entity(const std::string& name, const std::string& mesh, const Ogre::Vector3& at = Ogre::Vector3::ZERO)
  {
    SEntity* e = s_->CreateEntity(s_->GetGroupName(), name, mesh, false);
    e->SetPosition(at);
    return e;
  }
  // Script objects for the scene, the viewport and the quad, as the scene
  // and viewport natives make them.
  void bindObjects()
  {
    ASSERT_EQ(createScene(&m, kChannel, s_), 0);
    sceneValue_ = MMpull(&m);
    ASSERT_EQ(createViewport(&m, kChannel, v_), 0);
    viewportValue_ = MMpull(&m);
    ASSERT_EQ(createObject(&m, kChannel, quad_, s_), 0);
    quadValue_ = MMpull(&m);
  }
  // The window pixel a world point is drawn at.
  std::pair<int, int> pixelOf(const Ogre::Vector3& world)
  {
    Ogre::Vector2 p;
    EXPECT_TRUE(v_->GetScreenPosFromWorldPos(world, p)) << world;
    return {static_cast<int>(p.x), static_cast<int>(p.y)};
  }
  void click(int x, int y)
  {
    EXPECT_EQ(call("QV7BufferInjectMouseClick", {buffer_, ITOO(x), ITOO(y), ITOO(1)}), buffer_);
  }
  int32_t field(int32_t tuple, int i) { return ISREF(tuple) ? MMfetch(&m, OTOP(tuple), i) : NIL; }
  Ogre::Vector3 vector3(int32_t tuple)
  {
    return Ogre::Vector3(OTOF(field(tuple, 0)), OTOF(field(tuple, 1)), OTOF(field(tuple, 2)));
  }
  Ogre::Vector2 vector2(int32_t tuple) { return Ogre::Vector2(OTOF(field(tuple, 0)), OTOF(field(tuple, 1))); }

  int32_t sceneValue_ = NIL, viewportValue_ = NIL, quadValue_ = NIL;
  SViewPort* v_ = nullptr;
  SEntity* quad_ = nullptr;
};

TEST_F(Qv7PickTest, AnEntityUnderTheMouseIsPickedAndReadBackAsTheNineValues)
{
  bindObjects();
  w_->SetSelectorEnable(false);
  EXPECT_EQ(call("QV7BufferGetLastMouseInfos", {buffer_}), NIL);  // before any pick
  EXPECT_EQ(frame(), 1);
  click(160, 120);

  const SRaycastResult& pick = w_->GetLastRayCast();
  ASSERT_EQ(pick.entity, quad_);
  EXPECT_EQ(pick.entityName, "quad");
  EXPECT_EQ(pick.scene, s_);
  EXPECT_EQ(pick.sceneName, "picks");
  EXPECT_EQ(pick.viewport, v_);
  EXPECT_EQ(pick.subEntityIndex, 0);
  EXPECT_NEAR(pick.distance, 5, 0.05);  // to the padded bounds, from the camera
  SMaterial* material = s_->GetMaterial(s_->GetGroupName(), "Fixture/quad", true);
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(pick.material, material);

  const int32_t infos = call("QV7BufferGetLastMouseInfos", {buffer_});
  ASSERT_NE(infos, NIL);
  EXPECT_EQ(field(infos, 0), sceneValue_);
  EXPECT_EQ(field(infos, 1), viewportValue_);
  EXPECT_EQ(field(infos, 2), quadValue_);
  const int32_t materialValue = field(infos, 3);
  ASSERT_NE(materialValue, NIL);
  EXPECT_EQ(ww.MMreadPointer(&m, materialValue), material);
  EXPECT_EQ(field(infos, 4), ITOO(0));
  const int32_t triangle = field(infos, 5);
  EXPECT_EQ(field(triangle, 0), ITOO(0));
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(vector3(field(field(triangle, 1), k)), Ogre::Vector3::ZERO);  // a box pick has no triangle
    EXPECT_EQ(vector2(field(field(triangle, 2), k)), Ogre::Vector2::ZERO);
  }
  EXPECT_TRUE(vector3(field(infos, 6)).positionEquals(pick.position, 1e-5f));
  EXPECT_NEAR(vector3(field(infos, 6)).z, 0, 0.05);
  EXPECT_EQ(vector2(field(infos, 7)), Ogre::Vector2::ZERO);
  EXPECT_FLOAT_EQ(OTOF(field(infos, 8)), pick.distance);

  // The material's object is made once, under the scene's object and owned
  // by its channel.
  const int32_t record = OBJfindTH(&m, QV7plugin.types[QV7T_MATERIAL], handleOf(material));
  ASSERT_GE(record, 0);
  EXPECT_EQ(MMfetch(&m, record, OBJ_CHANNEL), kChannel);
  EXPECT_EQ(MMfetch(&m, record, OBJ_FATHER_TYPE), ITOO(QV7plugin.types[QV7T_SCENE]));
  EXPECT_EQ(OBJreadHandle(&m, MMfetch(&m, record, OBJ_FATHER_HANDLE)), handleOf(s_));
  EXPECT_EQ(field(call("QV7BufferGetLastMouseInfos", {buffer_}), 3), materialValue);
  EXPECT_EQ(OBJcountT(&m, QV7plugin.types[QV7T_MATERIAL]), 1);

  // A script gets the same pick, typed by the native's signature.
  EXPECT_EQ(run("fun main() = let QV7BufferGetLastMouseInfos _buf -> [_ _ _ _ i _ _ _ d] in "
                "if i == 0 && d >. 4.9 && d <. 5.1 then 1 else 0;;"),
            "1");

  // A click in column 0 does not pick: the pick stays.
  click(0, 5);
  EXPECT_EQ(w_->GetLastRayCast().entity, quad_);
  // Empty space is a pick too: nothing there.
  click(5, 5);
  EXPECT_EQ(w_->GetLastRayCast().entity, nullptr);
  EXPECT_EQ(w_->GetLastRayCast().distance, -1);
  EXPECT_EQ(call("QV7BufferGetLastMouseInfos", {buffer_}), NIL);
  // Every frame picks again under the last mouse position.
  EXPECT_EQ(call("QV7BufferInjectMouseMove", {buffer_, ITOO(160), ITOO(120), ITOO(0)}), buffer_);
  EXPECT_EQ(w_->GetLastRayCast().entity, nullptr);
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(w_->GetLastRayCast().entity, quad_);

  // Nil and dead buffers.
  EXPECT_EQ(call("QV7BufferGetLastMouseInfos", {NIL}), NIL);
}

TEST_F(Qv7PickTest, ThePickingBufferNamesTheSubEntityAndEachModeCastsOnIt)
{
  // The mesh's first triangle, nearest the camera, hidden: the buffer
  // shows its second, and its third faces away.
  SEntity* mixed = entity("mixed", "mixed.mesh", Ogre::Vector3(-1.5f, 0, 0));
  mixed->getOgreEntityPointer()->getSubEntity(0)->setVisible(false);
  EXPECT_EQ(frame(), 1);
  ASSERT_EQ(w_->GetSelectorMode(), SWindow::SELECTOR_BOUNDING);
  Ogre::SubEntity* quadSub = quad_->getOgreEntityPointer()->getSubEntity(0);

  // Mode 1: the scene's cast along the camera ray, restricted to the entity
  // the buffer names.
  const auto [cx, cy] = pixelOf(Ogre::Vector3(0.5f, 0.25f, 0));
  SRaycastResult r = w_->RayCast(cx, cy);
  EXPECT_EQ(w_->GetSelectorBuffer()->GetSelectedSubEntity(cx, cy), quadSub);
  EXPECT_EQ(r.entity, quad_);
  EXPECT_EQ(r.scene, s_);
  EXPECT_EQ(r.viewport, v_);
  EXPECT_EQ(r.material, s_->GetMaterial(s_->GetGroupName(), "Fixture/quad", true));
  EXPECT_EQ(r.subEntityIndex, 0);
  // On the quad's padded box, along the ray from the camera itself.
  EXPECT_TRUE(r.position.positionEquals(Ogre::Vector3(0.5f, 0.25f, 0), 0.05f)) << r.position;
  EXPECT_NEAR(r.distance, r.position.distance(Ogre::Vector3(0, 0, 5)), 1e-3);
  EXPECT_EQ(w_->GetLastRayCast().entity, quad_);
  // Mode 1 on a material a widget draws into: the mesh cast with the texture
  // coordinate under the pointer (the quad's u runs with x, v against y).
  SMaterial* quadMaterial = s_->GetMaterial(s_->GetGroupName(), "Fixture/quad", true);
  {
    const Qv7MaterialWidget widget(s_, quadMaterial);
    r = w_->RayCast(cx, cy);
  }
  ASSERT_EQ(r.entity, quad_);
  EXPECT_EQ(r.viewport, v_);
  EXPECT_NEAR(r.position.x, 0.5f, 0.02);
  EXPECT_NEAR(r.position.y, 0.25f, 0.02);
  EXPECT_NEAR(r.uv.x, (r.position.x + 1) / 2, 1e-3);
  EXPECT_NEAR(r.uv.y, (1 - r.position.y) / 2, 1e-3);
  EXPECT_EQ(r.faceIndex, 0u);  // below the diagonal: the first triangle
  EXPECT_EQ(r.vertices[1], Ogre::Vector3(1, -1, 0));
  EXPECT_EQ(r.subEntityIndex, 0);

  // Mode 2: the mesh cast on the named sub-entity, here the second of three
  // (its triangle (0, 0) (1, 0) (0, 1) at z 1, moved with its entity).
  call("QV7BufferSetAdvancedRayCastMode", {buffer_, ITOO(2)});
  ASSERT_EQ(w_->GetSelectorMode(), SWindow::SELECTOR_MESH);
  EXPECT_EQ(frame(), 1);  // the buffer was made again for the mode
  const auto [mx, my] = pixelOf(Ogre::Vector3(-1.25f, 0.25f, 1));
  ASSERT_EQ(w_->GetSelectorBuffer()->GetSelectedSubEntity(mx, my), mixed->getOgreEntityPointer()->getSubEntity(1));
  click(mx, my);
  r = w_->GetLastRayCast();
  ASSERT_EQ(r.entity, mixed);
  EXPECT_EQ(r.subEntityIndex, 1);
  EXPECT_EQ(r.material, s_->GetMaterial(s_->GetGroupName(), "Fixture/mixedB", true));
  EXPECT_EQ(r.viewport, v_);
  EXPECT_TRUE(r.position.positionEquals(Ogre::Vector3(-1.25f, 0.25f, 1), 0.03f)) << r.position;
  // From the near plane, not from the camera.
  const float fromCamera = r.position.distance(Ogre::Vector3(0, 0, 5));
  EXPECT_LT(r.distance, fromCamera);
  EXPECT_GT(r.distance, fromCamera - 0.5f);
  EXPECT_EQ(r.vertices[0], Ogre::Vector3(-1.5f, 0, 1));
  EXPECT_EQ(r.vertices[1], Ogre::Vector3(-0.5f, 0, 1));
  EXPECT_EQ(r.vertices[2], Ogre::Vector3(-1.5f, 1, 1));
  EXPECT_EQ(r.uv, Ogre::Vector2::ZERO);  // the plain cast
  // The same through the native: the sub-entity index and the triangle.
  ASSERT_EQ(createScene(&m, kChannel, s_), 0);
  sceneValue_ = MMpull(&m);
  const int32_t infos = call("QV7BufferGetLastMouseInfos", {buffer_});
  ASSERT_NE(infos, NIL);
  EXPECT_EQ(field(infos, 0), sceneValue_);
  EXPECT_EQ(field(infos, 2), NIL);  // the entity has no script object
  EXPECT_EQ(field(infos, 4), ITOO(1));
  EXPECT_EQ(field(field(infos, 5), 0), ITOO(static_cast<int32_t>(r.faceIndex)));
  for (int k = 0; k < 3; k++) EXPECT_EQ(vector3(field(field(field(infos, 5), 1), k)), r.vertices[k]);
  EXPECT_NEAR(OTOF(field(infos, 8)), r.distance, 1e-5);

  // A renderer entity the engine did not make is drawn without a colour:
  // in front of the quad, the quad behind it is picked; a pixel where the
  // buffer names nothing gives an empty pick.
  Ogre::Entity* bare = s_->GetOgreScenePointer()->createEntity("bare", "quad16.mesh", s_->GetGroupName());
  Ogre::SceneNode* bareNode = s_->GetOgreScenePointer()->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(0, 0, 1));
  bareNode->attachObject(bare);
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(w_->GetSelectorBuffer()->GetSelectedSubEntity(cx, cy), quadSub);
  r = w_->RayCast(cx, cy);
  EXPECT_EQ(r.entity, quad_);
  EXPECT_EQ(r.subEntityIndex, 0);
  const auto [nx, ny] = pixelOf(Ogre::Vector3(1.5f, -1.5f, 0));
  r = w_->RayCast(nx, ny);
  EXPECT_EQ(r.entity, nullptr);
  EXPECT_EQ(r.subEntityIndex, -1);
  bareNode->detachAllObjects();
  s_->GetOgreScenePointer()->destroySceneNode(bareNode);
  s_->GetOgreScenePointer()->destroyEntity(bare);
}

TEST_F(Qv7PickTest, APickIsEmptiedWhenItsEntityOrItsSceneGoes)
{
  w_->SetSelectorEnable(false);
  EXPECT_EQ(frame(), 1);
  auto pickQuad = [&] {
    click(160, 120);
    ASSERT_NE(w_->GetLastRayCast().entity, nullptr);
  };
  auto emptied = [&](const char* after) {
    const SRaycastResult& pick = w_->GetLastRayCast();
    EXPECT_EQ(pick.entity, nullptr) << after;
    EXPECT_EQ(pick.scene, nullptr) << after;
    EXPECT_TRUE(pick.sceneName.empty()) << after;
    EXPECT_EQ(pick.distance, -1) << after;
    EXPECT_EQ(pick.subEntityIndex, -1) << after;
    EXPECT_EQ(call("QV7BufferGetLastMouseInfos", {buffer_}), NIL) << after;
  };

  pickQuad();
  s_->DeleteNode(quad_);
  emptied("the entity deleted");

  // Another entity under the deleted one's name is not the one picked.
  quad_ = entity("quad", "quad16.mesh");
  EXPECT_EQ(frame(), 1);
  pickQuad();
  SEntity* first = quad_;
  s_->DeleteNode(quad_);
  quad_ = entity("quad", "quad16.mesh", Ogre::Vector3(0, 0, -1));
  // (Under the sanitizer a freed address is not handed out again at once.)
  if (quad_ != first) emptied("an entity of the same name made again");
  EXPECT_EQ(frame(), 1);

  pickQuad();
  s_->CleanGroupMaterials(s_->GetGroupName());
  emptied("the group's materials cleaned");

  pickQuad();
  s_->clearOgreScene();
  emptied("the scene cleared");

  // A pick held across the scene's deletion.
  cam_ = s_->CreateCamera("cam2");
  cam_->SetPosition(Ogre::Vector3(0, 0, 5));
  v_->SetCamera(cam_);
  quad_ = entity("quad", "quad16.mesh");
  EXPECT_EQ(frame(), 1);
  pickQuad();
  kivoRoot->DeleteScene(s_);
  s_ = nullptr;
  emptied("the scene deleted");
}
