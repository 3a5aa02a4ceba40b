// Virtual pointers on the engine root with OGRE's GLES2 render system under
// Xvfb: the ray camera, the selection buffer's life, the pick by selector
// mode on what the pointer's buffer rendered, the input the
// widget under the pointer gets, as the widget manager's listeners hear it,
// and what a stale pick or a taken name leaves.
#include <OgreCamera.h>
#include <OgreMaterialManager.h>
#include <OgreRoot.h>
#include <OgreSubEntity.h>
#include <OgreTextureManager.h>

#include <algorithm>
#include <memory>

#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/core/qv7_standins.h"
#include "plugins/qv7engine/core/qv7_virtual_pointer.h"
#include "plugins/qv7engine/lighting/qv7_camera_selector_buffer.h"
#include "plugins/qv7engine/core/tests/qv7_fixture.h"
#include "plugins/qv7engine/widgets/tests/qv7_material_widget.h"
#include "plugins/qv7engine/widgets/tests/qv7_widget_fixture.h"

#ifndef QV7_TEST_SCENE_MEDIA
#error "QV7_TEST_SCENE_MEDIA must name the converted meshes and skeletons"
#endif

using namespace QV7;

namespace {
// The counter before any pointer of this process was made.
const int32_t kFirstPointerId = VIRTUAL_POINTER_ID;
}  // namespace

class Qv7VirtualPointerTest : public Qv7RendererTest {
 protected:
  void SetUp() override
  {
    Qv7RendererTest::SetUp();
    if (HasFatalFailure()) return;
    scene_ = root().CreateScene("main");
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(QV7_TEST_SCENE_MEDIA, "KivoFileSystem",
                                                                   scene_->GetGroupName(), false, true);
    for (const char* name : {"Fixture/quad", "Fixture/mixedA", "Fixture/mixedB", "Fixture/mixedC"})
      Ogre::MaterialManager::getSingleton().create(name, scene_->GetGroupName());
    QV7sceneCalls().clear();
    widgets().AddWidgetListener(&listener_);
  }
  void TearDown() override
  {
    if (SWidgetManager* m = SWidgetManager::getSingletonPtr()) m->RemoveWidgetListener(&listener_);
    Qv7RendererTest::TearDown();
  }
  SWidgetManager& widgets() { return SWidgetManager::getSingleton(); }
  SEntity* entity(const std::string& name, const std::string& mesh, const Ogre::Vector3& at)
  {
    SEntity* e = scene_->CreateEntity(scene_->GetGroupName(), name, mesh, false);
    e->getOgreEntityPointer()->setQueryFlags(0x40000000);
    e->SetPosition(at);
    scene_->GetOgreScenePointer()->getRootSceneNode()->_update(true, false);
    return e;
  }
  // A pointer at (0, 0, 5) looking down -z, enabled, after a frame that
  // its buffer rendered.
  SVirtualPointer* pointer(const std::string& name)
  {
    SVirtualPointer* p = scene_->CreateVirtualPointer(name);
    p->SetPosition({0, 0, 5});
    p->SetEnable(true);
    frame();
    return p;
  }
  void frame()
  {
    scene_->GetOgreScenePointer()->getRootSceneNode()->_update(true, false);
    EXPECT_TRUE(root().GetOgreRootPointer()->renderOneFrame());
  }
  // What the pointer's buffer names at its centre.
  static Ogre::SubEntity* named(SVirtualPointer* p) { return p->GetSelectorBuffer()->GetSelectedSubEntity(16, 16); }
  static bool bufferTexture(const std::string& name)
  {
    return Ogre::TextureManager::getSingleton().resourceExists("QV7/Internal/EntitySelector/" + name + "/Texture",
                                                               "QV7/Internal/EntitySelector");
  }
  SMaterial* quadMaterial() { return scene_->GetMaterial(scene_->GetGroupName(), "Fixture/quad", true); }
  std::vector<std::string> heard() { return listener_.take(); }
  static std::string line(const std::string& what, int32_t id) { return what + " " + std::to_string(id); }
  // Puts the pointer over a widget for its id, as a move onto it would.
  void over(SVirtualPointer* p, SWidget* widget)
  {
    SRaycastResult pick;
    pick.material = widget->GetEngineMaterial();
    widgets().InjectMouseMove(widget, pick, 0, p->GetID());
    heard();
  }
  SScene* scene_ = nullptr;
  Qv7RecordingWidgetListener listener_;
};

TEST_F(Qv7VirtualPointerTest, APointerIsANodeWithANarrowRayCameraAndItsOwnIdentifier)
{
  EXPECT_EQ(kFirstPointerId, 128);
  SVirtualPointer* first = scene_->CreateVirtualPointer("hand");
  SVirtualPointer* second = scene_->CreateVirtualPointer("other");
  EXPECT_GE(first->GetID(), 128);
  EXPECT_EQ(second->GetID(), first->GetID() + 1);
  EXPECT_EQ(VIRTUAL_POINTER_ID, second->GetID() + 1);
  EXPECT_EQ(first->GetNodeType(), SNode::SO_VIRTUAL_POINTER);
  EXPECT_EQ(scene_->GetNode("hand"), first);
  EXPECT_EQ(first->GetParentSceneNode(), scene_->GetRootNode());

  Ogre::Camera* c = first->GetOgreCamera();
  EXPECT_EQ(c->getName(), "camera_hand");
  EXPECT_EQ(scene_->GetOgreScenePointer()->getCamera("camera_hand"), c);
  EXPECT_FLOAT_EQ(c->getFOVy().valueRadians(), 0.0872665f);
  EXPECT_EQ(c->getAspectRatio(), 1);
  EXPECT_FLOAT_EQ(c->getNearClipDistance(), 0.01f);
  EXPECT_EQ(c->getFarClipDistance(), 100);
  EXPECT_EQ(first->GetMaxLength(), 100);
  EXPECT_FALSE(c->getCastShadows());
  EXPECT_EQ(c->getParentSceneNode(), first->GetOgreSceneNodePointer());
  EXPECT_FALSE(first->GetEnable());
  EXPECT_EQ(first->GetSelectorMode(), SWindow::SELECTOR_BOUNDING);
  EXPECT_EQ(first->GetSelectorBuffer(), nullptr);
  EXPECT_EQ(first->GetRaycastResult().distance, -1);

  float length = 5;
  first->SetMaxLength(length);
  EXPECT_EQ(c->getFarClipDistance(), 5);
  EXPECT_EQ(first->GetMaxLength(), 5);

  scene_->DeleteNode(first);
  EXPECT_FALSE(scene_->GetOgreScenePointer()->hasCamera("camera_hand"));
  EXPECT_FALSE(scene_->GetOgreScenePointer()->hasSceneNode("hand"));
}

TEST_F(Qv7VirtualPointerTest, EnablingBuildsTheBufferOnceAndDisablingSaysThePointerLeft)
{
  SVirtualPointer* p = scene_->CreateVirtualPointer("hand");
  // Without a buffer a mode change only stores the mode (0 as 1).
  p->SetSelectorMode(SWindow::SELECTOR_MESH);
  p->SetSelectorMode(static_cast<SWindow::SelectorMode>(0));
  EXPECT_EQ(p->GetSelectorMode(), SWindow::SELECTOR_BOUNDING);
  EXPECT_EQ(p->GetSelectorBuffer(), nullptr);
  EXPECT_FALSE(bufferTexture("hand"));

  p->SetEnable(true);
  EXPECT_TRUE(p->GetEnable());
  SSubEntityCameraSelectorBuffer* buffer = p->GetSelectorBuffer();
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->GetCamera(), p->GetOgreCamera());
  EXPECT_FALSE(buffer->UseDepthBuffer());
  EXPECT_EQ(buffer->GetName(), "QV7/Internal/EntitySelector/hand");
  ASSERT_TRUE(buffer->GetTexture());
  EXPECT_EQ(buffer->GetTexture()->getWidth(), 32u);
  EXPECT_EQ(buffer->GetTexture()->getHeight(), 32u);
  EXPECT_TRUE(buffer->GetEnable());
  const Ogre::ResourceHandle texture = buffer->GetTexture()->getHandle();
  p->SetEnable(true);
  EXPECT_EQ(p->GetSelectorBuffer()->GetTexture()->getHandle(), texture);

  // Disabling moves the pointer off the widget it was over.
  entity("quad", "quad16.mesh", {0, 0, 0});
  auto widget = std::make_unique<Qv7MaterialWidget>(scene_, quadMaterial());
  over(p, widget->get());
  p->SetEnable(false);
  EXPECT_FALSE(p->GetEnable());
  EXPECT_EQ(p->GetSelectorBuffer(), buffer);
  EXPECT_FALSE(buffer->GetEnable());
  EXPECT_EQ(heard(), (std::vector<std::string>{"OnExit page", line("OnExitId page", p->GetID())}));
  over(p, widget->get());
  p->SetEnable(false);
  EXPECT_TRUE(heard().empty()) << "a disabled pointer is not disabled again";
  widgets().InjectMouseMove(nullptr, SRaycastResult(), 0, p->GetID());
  heard();
  p->SetEnable(true);
  EXPECT_EQ(p->GetSelectorBuffer(), buffer);
  EXPECT_TRUE(buffer->GetEnable());

  // 0 against the stored 1: stored as 1, the buffer rebuilt, and enabled
  // again since the pointer is.
  p->SetSelectorMode(static_cast<SWindow::SelectorMode>(0));
  EXPECT_EQ(p->GetSelectorMode(), SWindow::SELECTOR_BOUNDING);
  ASSERT_NE(p->GetSelectorBuffer(), nullptr);
  const Ogre::ResourceHandle remade = p->GetSelectorBuffer()->GetTexture()->getHandle();
  EXPECT_NE(remade, texture);
  EXPECT_TRUE(p->GetSelectorBuffer()->GetEnable());
  p->SetSelectorMode(SWindow::SELECTOR_BOUNDING);
  EXPECT_EQ(p->GetSelectorBuffer()->GetTexture()->getHandle(), remade);
  p->SetSelectorMode(SWindow::SELECTOR_MESH);
  EXPECT_EQ(p->GetSelectorMode(), SWindow::SELECTOR_MESH);
  EXPECT_NE(p->GetSelectorBuffer()->GetTexture()->getHandle(), remade);
  EXPECT_TRUE(p->GetSelectorBuffer()->GetEnable());

  // Deletion: the leave move, then the buffer goes.
  over(p, widget->get());
  const int32_t id = p->GetID();
  scene_->DeleteNode(p);
  EXPECT_FALSE(bufferTexture("hand"));
  EXPECT_EQ(heard(), (std::vector<std::string>{"OnExit page", line("OnExitId page", id)}));
}

TEST_F(Qv7VirtualPointerTest, UpdatePicksByModeAndFindsTheSubEntity)
{
  SEntity* quad = entity("quad", "quad16.mesh", {0, 0, 0});
  // Nearer along the axis, its triangles off to the side of the quad's
  // centre: its box is met first, yet only the named entity counts.
  SEntity* blocker = entity("blocker", "mixed.mesh", {-1.8f, -1.8f, 0});
  Ogre::SubEntity* sub = quad->getOgreEntityPointer()->getSubEntity(0);
  SVirtualPointer* p = pointer("hand");
  ASSERT_EQ(named(p), sub);

  // Mode 1 on a plain material: the box of the named entity from the node.
  p->Update();
  SRaycastResult pick = p->GetRaycastResult();
  EXPECT_EQ(pick.entity, quad);
  EXPECT_EQ(pick.entityName, "quad");
  EXPECT_EQ(pick.scene, scene_);
  EXPECT_NEAR(pick.distance, 5, 0.05);  // the renderer pads bounds
  EXPECT_TRUE(pick.position.positionEquals(Ogre::Vector3(0, 0, 5 - pick.distance), 1e-4));
  EXPECT_EQ(pick.material, quadMaterial());
  EXPECT_EQ(pick.uv, Ogre::Vector2::ZERO);
  EXPECT_EQ(pick.subEntityIndex, 0);
  EXPECT_EQ(p->GetLength(), pick.distance);
  EXPECT_EQ(p->GetTargetPosition(), pick.position);
  EXPECT_EQ(p->GetSelectedSubEntity(), 0);
  EXPECT_EQ(p->GetSelectedObject(), quad);
  EXPECT_EQ(p->GetSelectedMaterial(), quadMaterial());
  EXPECT_FALSE(p->HasWidgetUnder());

  // Mode 1 over a widget's material: the exact cast with coordinates.
  auto widget = std::make_unique<Qv7MaterialWidget>(scene_, quadMaterial());
  p->Update();
  pick = p->GetRaycastResult();
  EXPECT_NEAR(pick.distance, 5 - 0.01f, 1e-4);
  EXPECT_TRUE(pick.uv.positionEquals({0.5f, 0.5f}, 1e-4)) << pick.uv;
  EXPECT_EQ(pick.material, quadMaterial());
  EXPECT_EQ(pick.subEntityIndex, 0);
  EXPECT_TRUE(p->HasWidgetUnder());
  widget->get()->SetMouseEnable(false);
  EXPECT_FALSE(p->HasWidgetUnder());
  widget->get()->SetMouseEnable(true);

  // Mode 2: the exact cast (coordinates still come with the widget).
  p->SetSelectorMode(SWindow::SELECTOR_MESH);
  frame();  // the buffer made again for the mode
  widget.reset();
  p->Update();
  pick = p->GetRaycastResult();
  EXPECT_NEAR(pick.distance, 5 - 0.01f, 1e-4);
  EXPECT_EQ(pick.uv, Ogre::Vector2::ZERO);
  EXPECT_EQ(pick.entity, quad);

  // The third sub-entity of a mesh of three: the only one facing a pointer
  // behind it (the quad faces away too).
  SEntity* mixed = entity("mixed", "mixed.mesh", {-0.4f, -0.4f, -1});
  p->SetSelectorMode(SWindow::SELECTOR_BOUNDING);
  p->SetPosition({0, 0, -5});
  p->SetOrientation(Ogre::Quaternion(Ogre::Degree(180), Ogre::Vector3::UNIT_Y));
  frame();
  ASSERT_EQ(named(p), mixed->getOgreEntityPointer()->getSubEntity(2));
  p->Update();
  EXPECT_EQ(p->GetRaycastResult().entity, mixed);
  EXPECT_EQ(p->GetRaycastResult().subEntityIndex, 2);
  EXPECT_EQ(p->GetSelectedSubEntity(), 2);
  (void)blocker;

  // Disabled: the neutral answers, whatever the pick holds.
  p->SetEnable(false);
  EXPECT_EQ(p->GetLength(), 0);
  EXPECT_EQ(p->GetTargetPosition(), Ogre::Vector3::ZERO);
  EXPECT_EQ(p->GetSelectedSubEntity(), 0);
  EXPECT_EQ(p->GetSelectedObject(), nullptr);
  EXPECT_EQ(p->GetSelectedMaterial(), nullptr);
  EXPECT_FALSE(p->HasWidgetUnder());
  // And Update does nothing.
  const SRaycastResult kept = p->GetRaycastResult();
  mixed->SetVisible(false, false);
  frame();
  p->Update();
  EXPECT_EQ(p->GetRaycastResult().entity, kept.entity);
}

TEST_F(Qv7VirtualPointerTest, InputGoesToThePickedWidgetUnderThePointersIdentifier)
{
  SVirtualPointer* p = pointer("hand");

  // Nothing in front.
  p->Update();
  EXPECT_EQ(p->GetRaycastResult().distance, -1);
  EXPECT_EQ(p->GetRaycastResult().entity, nullptr);
  EXPECT_FALSE(p->HasWidgetUnder());
  EXPECT_FALSE(p->Click(1));
  EXPECT_TRUE(heard().empty());

  // 15 pixels wide and high: the quad's centre lies well inside pixel 7.
  SEntity* quad = entity("quad", "quad16.mesh", {0, 0, 0});
  auto widget = std::make_unique<Qv7MaterialWidget>(scene_, quadMaterial(), "page", 15);
  frame();
  ASSERT_EQ(named(p), quad->getOgreEntityPointer()->getSubEntity(0));
  p->Update();
  ASSERT_TRUE(p->GetRaycastResult().uv.positionEquals({0.5f, 0.5f}, 1e-3)) << p->GetRaycastResult().uv;
  const int32_t id = p->GetID();
  EXPECT_TRUE(p->Click(1));
  p->UnClick(1);
  EXPECT_TRUE(p->MoveCursor(2));
  EXPECT_TRUE(p->Wheel(-3));
  EXPECT_EQ(heard(), (std::vector<std::string>{"OnFocus page 1", line("OnMouseDown page 7 7 1", id),
                                               line("OnMouseUp page 7 7 1", id), "OnEnter page",
                                               line("OnEnterId page", id), line("OnMouseMove page 7 7 2", id),
                                               line("OnMouseWheel page 7 7 -3", id)}));
  // Without a widget, clicks, moves and wheel turns reach no one.
  widget.reset();
  EXPECT_EQ(heard(), (std::vector<std::string>{"OnFocus page 0"}));
  EXPECT_FALSE(p->Click(1));
  EXPECT_FALSE(p->MoveCursor(0));
  EXPECT_FALSE(p->Wheel(1));
  EXPECT_TRUE(heard().empty());
}

TEST_F(Qv7VirtualPointerTest, AStalePickIsResetBeforeItIsUsed)
{
  SEntity* quad = entity("quad", "quad16.mesh", {0, 0, 0});
  SVirtualPointer* p = pointer("hand");
  p->Update();
  ASSERT_EQ(p->GetSelectedObject(), quad);
  scene_->DeleteEntity(quad);
  EXPECT_EQ(p->GetSelectedObject(), nullptr);
  const SRaycastResult& pick = p->GetRaycastResult();
  EXPECT_EQ(pick.distance, -1);
  EXPECT_TRUE(pick.sceneName.empty());
  EXPECT_TRUE(pick.entityName.empty());
  EXPECT_EQ(pick.scene, nullptr);
  EXPECT_EQ(pick.material, nullptr);
  EXPECT_EQ(pick.subEntityIndex, -1);

  // A deleted material: the entity is still there, the pick is not valid.
  SEntity* again = entity("again", "quad16.mesh", {0, 0, 0});
  frame();
  ASSERT_EQ(named(p), again->getOgreEntityPointer()->getSubEntity(0));
  p->Update();
  ASSERT_EQ(p->GetSelectedMaterial(), quadMaterial());
  scene_->DeleteMaterial(quadMaterial());
  EXPECT_EQ(p->GetSelectedMaterial(), nullptr);
  EXPECT_EQ(p->GetRaycastResult().entity, nullptr);
  // A click on it reaches no one.
  EXPECT_FALSE(p->Click(1));
  EXPECT_TRUE(heard().empty());
}

TEST_F(Qv7VirtualPointerTest, ATakenNameLeavesTheFirstNodeAndNothingElse)
{
  SEntity* robot = scene_->CreateEntity(scene_->GetGroupName(), "robot", "robot.mesh", false);
  SSkeleton* skeleton = scene_->CreateSkeleton("robot.robot", robot, false);
  const int32_t next = VIRTUAL_POINTER_ID;
  try {
    scene_->CreateVirtualPointer("robot.robot");
    ADD_FAILURE() << "no exception";
  } catch (const SException& e) {
    EXPECT_EQ(e.GetDescription(), "Can not add node named \"robot.robot\", an element with the same name already exist!");
    EXPECT_EQ(e.GetSource(), "SScene::CreateVirtualPointer");
  }
  EXPECT_EQ(scene_->GetNode("robot.robot"), skeleton);
  EXPECT_FALSE(scene_->GetOgreScenePointer()->hasCamera("camera_robot.robot"));
  EXPECT_FALSE(scene_->GetOgreScenePointer()->hasSceneNode("robot.robot"));
  EXPECT_EQ(VIRTUAL_POINTER_ID, next + 1);  // it was built before the check

  SNode* node = scene_->CreateNode("spot");
  try {
    scene_->CreateVirtualPointer("spot");
    ADD_FAILURE() << "no exception";
  } catch (const Ogre::ItemIdentityException& e) {
    EXPECT_EQ(e.getDescription(), "A scene node with the name spot already exists");
  }
  EXPECT_EQ(scene_->GetNode("spot"), node);
  EXPECT_EQ(scene_->GetOgreScenePointer()->getSceneNode("spot"), node->GetOgreSceneNodePointer());
  EXPECT_FALSE(scene_->GetOgreScenePointer()->hasCamera("camera_spot"));
}
