// The debug-overlay natives and the engine's restart in process on Xvfb:
// viewports only have to be live objects, the overlay's state is the
// root's, and a restart leaves no script object pointing into the old root.
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/natives/qv7_anim_natives.h"
#include "plugins/qv7engine/natives/qv7_bitmap_widget_natives.h"
#include "plugins/qv7engine/natives/qv7_bone_natives.h"
#include "plugins/qv7engine/natives/qv7_camera_natives.h"
#include "plugins/qv7engine/natives/qv7_control_natives.h"
#include "plugins/qv7engine/natives/qv7_cubemap_natives.h"
#include "plugins/qv7engine/natives/qv7_entity_natives.h"
#include "plugins/qv7engine/natives/qv7_env_natives.h"
#include "plugins/qv7engine/natives/qv7_light_natives.h"
#include "plugins/qv7engine/natives/qv7_line_natives.h"
#include "plugins/qv7engine/natives/qv7_lighting_natives.h"
#include "plugins/qv7engine/natives/qv7_material_natives.h"
#include "plugins/qv7engine/natives/qv7_log_natives.h"
#include "plugins/qv7engine/natives/qv7_maths_natives.h"
#include "plugins/qv7engine/natives/qv7_object_natives.h"
#include "plugins/qv7engine/natives/qv7_particle_natives.h"
#include "plugins/qv7engine/natives/qv7_physics_natives.h"
#include "plugins/qv7engine/natives/qv7_refmap_natives.h"
#include "plugins/qv7engine/natives/qv7_resources_natives.h"
#include "plugins/qv7engine/natives/qv7_rtt_natives.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"
#include "plugins/qv7engine/natives/qv7_terrain_natives.h"
#include "plugins/qv7engine/natives/qv7_viewport_natives.h"
#include "plugins/qv7engine/natives/qv7_virtual_pointer_natives.h"
#include "plugins/qv7engine/natives/qv7_widget_natives.h"

namespace {

class Qv7InfoTest : public Qv7BufferTest {
 protected:
  void TearDown() override
  {
    // A restart that failed left no root: the next test makes its own.
    setenv("DISPLAY", x_.display.c_str(), 1);
    Qv7BufferTest::TearDown();
  }
  // A script object of an engine type over this address, a child of the
  // object (parentType, parent) when one is named; its value.
  int32_t bind(int type, const void* address, int parentType = 0, const void* parent = nullptr)
  {
    EXPECT_GE(MMpush(&m, ITOO(7)), 0);
    EXPECT_GE(ww.MMpushPointer(&m, address), 0);
    EXPECT_EQ(OBJcreate(&m, QV7plugin.types[type], handle(address), parentType ? QV7plugin.types[parentType] : 0,
                        handle(parent)),
              0);
    return MMpull(&m);
  }
  static int64_t handle(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }
  bool alive(int32_t value) { return ww.MMreadPointer(&m, value) != nullptr; }
};

// Stands for a viewport until viewports have their own objects: the
// natives read only the pointer word.
int viewportToken = 0;

TEST_F(Qv7InfoTest, TheDebugOverlayNeedsALiveViewportAndOnlyTheIntegerOneSwitchesItOn)
{
  ASSERT_NE(create(), NIL);
  QV7::SScene* scene = kivoRoot->CreateScene("debug");
  const int32_t viewport = bind(QV7T_VIEWPORT, &viewportToken);
  EXPECT_GE(MMpush(&m, viewport), 0);  // held where a collection finds it

  // Whatever scene, viewport and material: 1.
  EXPECT_EQ(call("QV7DebugDisplayProperties", {NIL, NIL, NIL, ITOO(0xFF0000), NIL, NIL, ITOO(12)}), ITOO(1));
  EXPECT_EQ(run("fun main() = QV7DebugDisplayProperties nil nil nil 255 [10 10] [20 20] 8;;"), "1");

  EXPECT_EQ(call("QV7DebugSetText", {NIL, text("shown")}), NIL);
  EXPECT_EQ(call("QV7DebugSetText", {viewport, NIL}), NIL);
  EXPECT_EQ(call("QV7DebugSetText", {viewport, text("shown")}), ITOO(1));
  EXPECT_EQ(call("QV7DebugSetEnable", {NIL, ITOO(1)}), NIL);
  EXPECT_EQ(call("QV7DebugGetEnable", {NIL}), NIL);
  EXPECT_EQ(call("QV7DebugSetEnable", {viewport, ITOO(1)}), ITOO(1));
  EXPECT_EQ(call("QV7DebugGetEnable", {viewport}), ITOO(1));
  EXPECT_TRUE(scene->GetDebugEnable());  // every scene is told
  EXPECT_EQ(call("QV7DebugSetEnable", {viewport, ITOO(2)}), ITOO(1));
  EXPECT_EQ(call("QV7DebugGetEnable", {viewport}), ITOO(0));
  EXPECT_FALSE(scene->GetDebugEnable());
  EXPECT_EQ(call("QV7DebugSetEnable", {viewport, ITOO(1)}), ITOO(1));
  EXPECT_EQ(call("QV7DebugSetEnable", {viewport, NIL}), ITOO(1));
  EXPECT_EQ(call("QV7DebugGetEnable", {viewport}), ITOO(0));

  // A destroyed viewport (its pointer word cleared) is nil.
  ww.MMclearPointer(&m, viewport);
  EXPECT_EQ(call("QV7DebugSetText", {viewport, text("gone")}), NIL);
  EXPECT_EQ(call("QV7DebugSetEnable", {viewport, ITOO(1)}), NIL);
  EXPECT_EQ(call("QV7DebugGetEnable", {viewport}), NIL);
  MMpull(&m);
}

// Scene, node and buffer objects held across a restart are dead after it;
// the restarted engine makes buffers again.
TEST_F(Qv7InfoTest, ARestartDeletesEveryEngineObjectFirst)
{
  const int32_t buffer = create();
  ASSERT_NE(buffer, NIL);
  QV7::SScene* scene = kivoRoot->CreateScene("held");
  const int32_t sceneValue = bind(QV7T_SCENE, scene);
  EXPECT_GE(MMpush(&m, sceneValue), 0);
  const int32_t nodeValue = bind(QV7T_OBJECT, scene->CreateNode("child"), QV7T_SCENE, scene);
  EXPECT_GE(MMpush(&m, nodeValue), 0);
  // A node without a parent object is found through its scene.
  const int32_t loneValue = bind(QV7T_OBJECT, scene->CreateNode("lone"));
  EXPECT_GE(MMpush(&m, loneValue), 0);
  EXPECT_GE(MMpush(&m, buffer), 0);
  const QV7::SRoot* before = kivoRoot;
  seen();
  EXPECT_EQ(call("QV7ResetEngine", {}), ITOO(1));
  EXPECT_NE(kivoRoot, nullptr);
  (void)before;
  const std::vector<LoggedLine> l = seen();
  EXPECT_TRUE(saw(l, {0, "Destroy window name : KIVO_buffer_1\n"}));
  EXPECT_TRUE(saw(l, {16, " > Creating QV7Engine Root\n"}));
  for (int i = 0; i < 4; i++) EXPECT_FALSE(alive(MMget(&m, i))) << i;
  EXPECT_EQ(call("QV7BufferGetStereoMode", {MMget(&m, 0)}), NIL);
  EXPECT_EQ(call("QV7BufferGetFSAA", {MMget(&m, 0)}), NIL);
  EXPECT_TRUE(kivoRoot->GetSceneList().empty());
  for (int i = 0; i < 4; i++) MMpull(&m);

  // The same 2-D window takes a new buffer, which draws.
  ASSERT_NE(create(), NIL);
  EXPECT_EQ(run("fun post(b, u) = _keepI 5;;\nfun main() = QV7CbBufferPostRender _buf @post 0; 0;;"), "0");
  keptI().clear();
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(keptI(), std::vector<int32_t>{ITOO(5)});
}

TEST_F(Qv7InfoTest, ARestartFromARenderCallbackIsRefused)
{
  ASSERT_NE(create(), NIL);
  EXPECT_EQ(run("fun post(b, u) = _keepI QV7ResetEngine;;\nfun main() = QV7CbBufferPostRender _buf @post 0; 0;;"),
            "0");
  keptI().clear();
  seen();
  const QV7::SRoot* root = kivoRoot;
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(keptI(), std::vector<int32_t>{NIL});
  EXPECT_EQ(kivoRoot, root);
  EXPECT_EQ(count(seen(), {2, "QV7ResetEngine: Can not be called in a render callback\n"}), 1);
}

// Without a display the new root cannot start: the error line, nil, and
// every engine native finds no root; a later restart with the display back
// works again.
TEST_F(Qv7InfoTest, ARestartThatCannotStartLeavesNoRootAndEveryNativeGivesNil)
{
  const int32_t buffer = create();
  ASSERT_NE(buffer, NIL);
  EXPECT_GE(MMpush(&m, buffer), 0);
  setenv("DISPLAY", "", 1);
  seen();
  EXPECT_EQ(call("QV7ResetEngine", {}), NIL);
  EXPECT_EQ(kivoRoot, nullptr);
  EXPECT_TRUE(saw(seen(), {16, "[ERROR] >  Kivo window initialization fail!\n"}));
  int natives = 0;
  for (const RegisteredRow& row : pluginRecord().rows) {
    if (row.signature.rfind("fun ", 0) != 0 || row.name == "QV7ResetEngine" || row.name.rfind("QV7", 0) != 0)
      continue;
    std::vector<int32_t> args(row.argc, NIL);
    if (row.argc > 0 && row.signature.rfind("fun [QV7_BUFFER", 0) == 0) args[0] = MMget(&m, 0);
    // The light's two switches answer 0 for a nil light, and so does the
    // destruction of a nil physics material.
    const bool zero = row.name == "QV7LightSetVisible" || row.name == "QV7LightSetVolumetric" ||
                      row.name == "QV7PhysicsMaterialDestroy";
    EXPECT_EQ(call(row.name, args), zero ? ITOO(0) : NIL) << row.name;
    natives++;
  }
  // The natives of the core and of every package registered (the log
  // package's first row is its type).
  EXPECT_EQ(natives, 68 + QV7_MATHS_ROWS + (QV7_OBJECT_ROWS - 22) + (QV7_SCENE_ROWS - 15) + QV7_CAMERA_ROWS +
                         (QV7_VIEWPORT_ROWS - 17) + (QV7_RESOURCES_ROWS - 8) + QV7_TERRAIN_ROWS + (QV7_LOG_ROWS - 1) + QV7_ENTITY_ROWS +
                         QV7_BONE_ROWS + (QV7_MATERIAL_ROWS - 35) + (QV7_LIGHT_ROWS - 4) +
                         (QV7_LIGHTING_ROWS - 29) + QV7_FLASH_CONTROL_ROWS + QV7_BITMAP_WIDGET_ROWS +
                         QV7_WINDOW_WIDGET_ROWS + QV7_VIRTUAL_POINTER_ROWS + QV7_WIDGET_ROWS +
                         (QV7_ANIM_ROWS - 15) + QV7_LINE_ROWS + QV7_PARTICLE_ROWS + QV7_RTT_ROWS +
                         (QV7_PHYSICS_ROWS - 18) + QV7_CUBEMAP_ROWS + QV7_REFMAP_ROWS +
                         (QV7_ENV_ROWS - 10));
  EXPECT_EQ(frame(), 0);
  MMpull(&m);

  setenv("DISPLAY", x_.display.c_str(), 1);
  EXPECT_EQ(call("QV7ResetEngine", {}), ITOO(1));
  ASSERT_NE(kivoRoot, nullptr);
  ASSERT_NE(create(), NIL);
  EXPECT_EQ(frame(), 1);
}

}  // namespace
