// Animations in process: a scene "main" of the harness's global s with a
// node n, a sphere ball and a camera cam shown by a viewport over the
// buffer; the robot entity (robot.mesh, skeleton "walk" and "wave") with
// its skeleton node and the posed entity (posed.mesh, pose "P"), each with
// the objects of its animations, made through the engine and bound as the
// scene natives bind them. Scripts hold them in globals: robot, posed,
// cam, walk and pose, and o, a node animation "spin" of n of length 10
// made by QV7ObjectCreateNodesAnimation; gone is a node animation of n
// made and destroyed again.
#pragma once
#include <OgreSkeletonInstance.h>

#include <string>
#include <vector>

#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/natives/qv7_anim_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_native_rows.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"

class Qv7AnimNativesTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    s_ = setUpWithMainScene();
    if (!s_) return;
    ASSERT_TRUE(QV7sceneArgs::channelOf(&m, s_, channel_));
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(QV7_TEST_SCENE_MEDIA, "KivoFileSystem",
                                                                   s_->GetGroupName(), false, true);
    cam_ = s_->CreateCamera("cam");
    ASSERT_EQ(bind(cam_), 0);
    cam_->SetPosition(Ogre::Vector3(0, 1, 8));
    window_ = kivoRoot->GetRenderWindowList().begin()->second;
    float l = 0, t = 0, w = 1, h = 1;
    view_ = window_->CreateViewport(cam_, 0, l, t, w, h);

    robot_ = s_->CreateEntity(s_->GetGroupName(), "robot", "robot.mesh", false);
    ASSERT_EQ(bind(robot_), 0);
    skeleton_ = s_->CreateSkeleton("robot.robot", robot_, false);
    ASSERT_NE(skeleton_, nullptr);
    for (const auto& [name, animation] : skeleton_->GetAnimations()) ASSERT_GE(bindAnim(animation, robot_), 0);
    posed_ = s_->CreateEntity(s_->GetGroupName(), "posed", "posed.mesh", false);
    ASSERT_EQ(bind(posed_), 0);
    for (const auto& [name, animation] : posed_->GetAnimations()) ASSERT_GE(bindAnim(animation, posed_), 0);

    ASSERT_EQ(load("typeof o = QV7_ANIM;; typeof gone = QV7_ANIM;; typeof walk = QV7_ANIM;; typeof pose = QV7_ANIM;;\n"
                   "typeof robot = QV7_OBJECT;; typeof posed = QV7_OBJECT;; typeof cam = QV7_OBJECT;;\n"
                   "fun mkanims() =\n"
                   "  set o = QV7ObjectCreateNodesAnimation n \"spin\" 10.0;\n"
                   "  set gone = QV7ObjectCreateNodesAnimation n \"gone\" 1.0;\n"
                   "  set robot = QV7SceneGetObject s \"robot\"; set posed = QV7SceneGetObject s \"posed\";\n"
                   "  set cam = QV7SceneGetObject s \"cam\";\n"
                   "  set walk = QV7ObjectGetAnimation robot \"walk\"; set pose = QV7ObjectGetAnimation posed \"P\";\n"
                   "  QV7AnimationDestroy gone;;",
                   "anims"),
              0);
    ScriptTest::call("mkanims");
    ASSERT_EQ(result, "1");
    anim_ = held<QV7::SAnim>(valueOf("o"));
    ASSERT_NE(anim_, nullptr);
    for (const char* g : {"robot", "posed", "cam", "walk", "pose"}) ASSERT_NE(held(valueOf(g)), nullptr) << g;
    ASSERT_EQ(held(valueOf("gone")), nullptr);
    seen();
  }
  void TearDown() override
  {
    if (view_) window_->DeleteViewport(view_);
    Qv7SceneNativesTest::TearDown();
  }

  // Binds a node made through the engine to a new object of the scene's
  // channel; createObject's code.
  int bind(QV7::SNode* node)
  {
    const int32_t entry = MMgetPP(&m);
    const int rc = createObject(&m, channel_, node, s_);
    m.pp = entry;
    return rc;
  }
  // An animation's object under its node's, as the skeleton binding makes
  // it; createAnim's code.
  int bindAnim(QV7::SAnim* animation, QV7::SNode* node)
  {
    const int32_t entry = MMgetPP(&m);
    const int rc = createAnim(&m, channel_, animation, node);
    m.pp = entry;
    return rc;
  }
  // The raw word the source gives, for float results.
  int32_t word(const std::string& source, const char* global = nullptr)
  {
    const int32_t w = runOn(source, global);
    m.pp = envSlot_;
    return w;
  }

  QV7::SScene* s_ = nullptr;
  QV7::SCamera* cam_ = nullptr;
  QV7::SWindow* window_ = nullptr;
  QV7::SViewPort* view_ = nullptr;
  QV7::SEntity* robot_ = nullptr;
  QV7::SSkeleton* skeleton_ = nullptr;
  QV7::SEntity* posed_ = nullptr;
  QV7::SAnim* anim_ = nullptr;
  int32_t channel_ = NIL;
};
