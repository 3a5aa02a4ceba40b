// "QV7Object.pkg" in process: its 117 rows, the argument conventions, the
// global setters' followers, bones, entity state, tracking and the node
// animations, through scripts on the engine loaded on Xvfb.
#include <OgreEntity.h>
#include <OgreTagPoint.h>
#include <OgreResourceGroupManager.h>
#include <OgreMesh.h>
#include <OgreStaticGeometry.h>
#include <OgreSubMesh.h>

#include <cmath>
#include <functional>

#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/core/tests/qv7_signature.h"
#include "plugins/qv7engine/natives/qv7_object_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_native_rows.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"

using namespace QV7;

namespace {

const Qv7ExpectedConstant kConstants[] = {
    {"QV7_TYPE_NODE", 0},
    {"QV7_TYPE_ENTITY", 1},
    {"QV7_TYPE_CAMERA", 2},
    {"QV7_TYPE_LIGHT", 3},
    {"QV7_TYPE_SKELETON", 4},
    {"QV7_TYPE_BONE", 5},
    {"QV7_TYPE_PARTICLE", 6},
    {"QV7_TYPE_CUBE_MAP", 7},
    {"QV7_TYPE_REFLECTION_MAP", 8},
    {"QV7_TYPE_RENDER_TO_TEXTURE", 9},
    {"QV7_TYPE_LINE_ENTITY", 10},
    {"QV7_TYPE_VIRTUAL_POINTER", 11},
    {"QV7_NAVIGATION_MESH", 1},
    {"QV7_NAVIGATION_CONVEX_OBSTACLE", 4},
    {"QV7_NAVIGATION_BOX_OBSTACLE", 2},
    {"QV7_NAVIGATION_CYLINDER_OBSTACLE", 3},
    {"QV7_NAVIGATION_STEER_CHARACTER", 5},
    {"QV7_NAVIGATION_CHARACTER", 6},
    {"QV7_CHARACTER_STOPPED", 0},
    {"QV7_CHARACTER_MOVING", 1},
    {"QV7_CHARACTER_TARGET_REACHED", 2},
    {"QV7_CHARACTER_JUMP", 3},
};
const Qv7ExpectedNative kNatives[] = {
    {"QV7ObjectRotate", "fun [QV7_OBJECT F [F F F] I] I"},
    {"QV7ObjectShowBoundingBox", "fun [QV7_OBJECT I] I"},
    {"QV7ObjectRotateYaw", "fun [QV7_OBJECT F I] I"},
    {"QV7ObjectSetDirection", "fun [QV7_OBJECT [F F F] I] I"},
    {"QV7ObjectGetDirection", "fun [QV7_OBJECT] [F F F]"},
    {"QV7ObjectGetDerivedDirection", "fun [QV7_OBJECT] [F F F]"},
    {"QV7ObjectGetDirectionAxis", "fun [QV7_OBJECT [F F F]] [F F F]"},
    {"QV7ObjectGetDerivedDirectionAxis", "fun [QV7_OBJECT [F F F]] [F F F]"},
    {"QV7ObjectLookAt", "fun [QV7_OBJECT [F F F] I] I"},
    {"QV7ObjectSetVisible", "fun [QV7_OBJECT I I] I"},
    {"QV7ObjectGetVisible", "fun [QV7_OBJECT] I"},
    {"QV7ObjectGetName", "fun [QV7_OBJECT] S"},
    {"QV7ObjectSetOrientation", "fun [QV7_OBJECT [F F F F]] I"},
    {"QV7ObjectAddOrientation", "fun [QV7_OBJECT [F F F F]] I"},
    {"QV7ObjectResetToInitialOrientation", "fun [QV7_OBJECT] I"},
    {"QV7ObjectSetPosition", "fun [QV7_OBJECT [F F F]] I"},
    {"QV7ObjectTranslate", "fun [QV7_OBJECT [F F F] I] I"},
    {"QV7ObjectSetScale", "fun [QV7_OBJECT [F F F]] I"},
    {"QV7ObjectGetOrientation", "fun [QV7_OBJECT] [F F F F]"},
    {"QV7ObjectGetInitialOrientation", "fun [QV7_OBJECT] [F F F F]"},
    {"QV7ObjectGetGlobalOrientation", "fun [QV7_OBJECT] [F F F F]"},
    {"QV7ObjectSetGlobalOrientation", "fun [QV7_OBJECT [F F F F]] I"},
    {"QV7ObjectGetPosition", "fun [QV7_OBJECT] [F F F]"},
    {"QV7ObjectGetInitialPosition", "fun [QV7_OBJECT] [F F F]"},
    {"QV7ObjectGetGlobalPosition", "fun [QV7_OBJECT] [F F F]"},
    {"QV7ObjectSetGlobalPosition", "fun [QV7_OBJECT [F F F]] I"},
    {"QV7ObjectGetScale", "fun [QV7_OBJECT] [F F F]"},
    {"QV7ObjectGetInitialScale", "fun [QV7_OBJECT] [F F F]"},
    {"QV7ObjectGetMatrix", "fun [QV7_OBJECT] [F F F F F F F F F F F F F F F F]"},
    {"QV7ObjectGetWorldMatrix", "fun [QV7_OBJECT] [F F F F F F F F F F F F F F F F]"},
    {"QV7ObjectGetGlobalScale", "fun [QV7_OBJECT] [F F F]"},
    {"QV7ObjectSetGlobalScale", "fun [QV7_OBJECT [F F F]] I"},
    {"QV7ObjectRotateRoll", "fun [QV7_OBJECT F I] I"},
    {"QV7ObjectRotatePitch", "fun [QV7_OBJECT F I] I"},
    {"QV7ObjectNbOfChild", "fun [QV7_OBJECT] I"},
    {"QV7ObjectRemoveAllChildren", "fun [QV7_OBJECT] I"},
    {"QV7ObjectGetChildren", "fun [QV7_OBJECT] [QV7_OBJECT r1]"},
    {"QV7ObjectDestroy", "fun [QV7_OBJECT] I"},
    {"QV7ObjectSetInitialState", "fun [QV7_OBJECT] I"},
    {"QV7ObjectResetToInitialState", "fun [QV7_OBJECT] I"},
    {"QV7ObjectGetSceneRoot", "fun [QV7_SCENE] QV7_OBJECT"},
    {"QV7ObjectGetParent", "fun [QV7_OBJECT] QV7_OBJECT"},
    {"QV7ObjectGetScene", "fun [QV7_OBJECT] QV7_SCENE"},
    {"QV7ObjectLink", "fun [QV7_OBJECT QV7_OBJECT] I"},
    {"QV7ObjectGetPositionInObjectRef", "fun [QV7_OBJECT QV7_OBJECT] [F F F]"},
    {"QV7ObjectGetOrientationInObjectRef", "fun [QV7_OBJECT QV7_OBJECT] [F F F F]"},
    {"QV7ObjectGetScaleInObjectRef", "fun [QV7_OBJECT QV7_OBJECT] [F F F]"},
    {"QV7ObjectUnlink", "fun [QV7_OBJECT] I"},
    {"QV7ObjectSetAutoTracking", "fun [QV7_OBJECT QV7_OBJECT I [F F F] [F F F]] I"},
    {"QV7ObjectSetCastShadows", "fun [QV7_OBJECT I] I"},
    {"QV7ObjectGetBoundingBoxInfo", "fun [QV7_OBJECT I] [[F F F] [F F F] [F F F F]]"},
    {"QV7ObjectGetWorldBoundingBoxInfo", "fun [QV7_OBJECT I] [[F F F] [F F F] [F F F F]]"},
    {"QV7ObjectGetCastShadows", "fun [QV7_OBJECT] I"},
    {"QV7ObjectSetMouseForeGround", "fun [QV7_OBJECT I] I"},
    {"QV7ObjectSetMouseClick", "fun [QV7_OBJECT I] I"},
    {"QV7ObjectGetMouseForeGround", "fun [QV7_OBJECT] I"},
    {"QV7ObjectGetMouseClick", "fun [QV7_OBJECT] I"},
    {"QV7ObjectSetFlags", "fun [QV7_OBJECT I] I"},
    {"QV7ObjectGetFlags", "fun [QV7_OBJECT] I"},
    {"QV7ObjectSetRenderOverlay", "fun [QV7_OBJECT I] I"},
    {"QV7ObjectSetRenderQueue", "fun [QV7_OBJECT I] I"},
    {"QV7ObjectGetPolygonCount", "fun [QV7_OBJECT] I"},
    {"QV7ObjectGetVerticesCount", "fun [QV7_OBJECT] I"},
    {"QV7ObjectGetInfo", "fun [QV7_VIEWPORT I I] [QV7_OBJECT QV7_MATERIAL I]"},
    {"QV7ObjectGetInfoEx", "fun [QV7_VIEWPORT I I] [QV7_OBJECT QV7_MATERIAL I F I [F F F] [F F F] [F F F] [F F] [F F] [F F] [F F F] [F F]]"},
    {"QV7ObjectGetScreenCoord", "fun [QV7_OBJECT QV7_VIEWPORT] [F F]"},
    {"QV7ObjectGetScreenPixelCoord", "fun [QV7_OBJECT QV7_VIEWPORT] [I I]"},
    {"QV7ObjectGetNodeFacingOrientation", "fun [QV7_OBJECT QV7_OBJECT [F F F] [I I I]] [F F F F]"},
    {"QV7ObjectSetRenderingDistance", "fun [QV7_OBJECT F] I"},
    {"QV7ObjectGetRenderingDistance", "fun [QV7_OBJECT] F"},
    {"QV7ObjectGetAnimation", "fun [QV7_OBJECT S] QV7_ANIM"},
    {"QV7ObjectCreateNodesAnimation", "fun [QV7_OBJECT S F] QV7_ANIM"},
    {"QV7ObjectSetInheritOrientation", "fun [QV7_OBJECT I] I"},
    {"QV7ObjectGetInheritOrientation", "fun [QV7_OBJECT] I"},
    {"QV7ObjectResetOrientation", "fun [QV7_OBJECT] I"},
    {"QV7ObjectSetAsStaticGeometry", "fun [QV7_OBJECT I] I"},
    {"QV7ObjectGetAsStaticGeometry", "fun [QV7_OBJECT] I"},
    {"QV7ObjectGetType", "fun [QV7_OBJECT] I"},
    {"QV7ObjectSetNavigationType", "fun [QV7_OBJECT I] I"},
    {"QV7ObjectGetNavigationType", "fun [QV7_OBJECT] I"},
    {"QV7ObjectSetNavigationSize", "fun [QV7_OBJECT F F] I"},
    {"QV7ObjectGetNavigationSize", "fun [QV7_OBJECT] [F F]"},
    {"QV7ObjectSetCharacterSize", "fun [QV7_OBJECT F F] I"},
    {"QV7ObjectGetCharacterSize", "fun [QV7_OBJECT] [F F]"},
    {"QV7ObjectSetCharacterPositionAuto", "fun [QV7_OBJECT I] I"},
    {"QV7ObjectSetCharacterLookingDirection", "fun [QV7_OBJECT [F F F]] I"},
    {"QV7ObjectSetCharacterVelocity", "fun [QV7_OBJECT [F F F]] I"},
    {"QV7ObjectGetCharacterVelocity", "fun [QV7_OBJECT] [F F F]"},
    {"QV7ObjectSetCharacterRandomSpeedRange", "fun [QV7_OBJECT F F] I"},
    {"QV7ObjectSetCharacterSpeed", "fun [QV7_OBJECT F] I"},
    {"QV7ObjectGetCharacterSpeed", "fun [QV7_OBJECT] F"},
    {"QV7ObjectSetCharacterDestination", "fun [QV7_OBJECT [F F F] I] I"},
    {"QV7CbObjectCharacterEvent", "fun [QV7_OBJECT fun [QV7_OBJECT u0 I] u1 u0] QV7_OBJECT"},
    {"QV7ObjectStopCharacter", "fun [QV7_OBJECT] I"},
    {"QV7ObjectResumeCharacter", "fun [QV7_OBJECT] I"},
};

// A scene "main" of the harness's global s, with a node n, a sphere ball
// and the robot entity with its skeleton; the media of the tests in the
// scene's group.
class Qv7ObjectTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    s_ = setUpWithMainScene();
    if (!s_) return;
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(QV7_TEST_SCENE_MEDIA, "KivoFileSystem",
                                                                   s_->GetGroupName(), false, true);
    QV7sceneCalls().clear();
  }
  // The robot entity, its skeleton and its arm bone, each with its object.
  void robot()
  {
    robot_ = s_->CreateEntity(s_->GetGroupName(), "robot", "robot.mesh", false);
    skeleton_ = s_->CreateSkeleton("robot.robot", robot_, false);
    arm_ = skeleton_->GetBone("robot.Arm");
    ASSERT_EQ(createObject(&m, ITOO(7), robot_, s_), 0);
    MMpull(&m);
    ASSERT_EQ(createBone(&m, ITOO(7), arm_, s_, robot_), 0);
    MMpull(&m);
  }
  // Loads the functions of the source and runs `fun name(o)` on the node's
  // object, for each node; the results as show() renders them.
  std::string on(const std::string& source, SNode* node)
  {
    static int serial = 0;
    const std::string pkg = "on" + std::to_string(serial++);
    EXPECT_EQ(load("fun " + pkg + "(o) = " + source + ";;", pkg.c_str()), 0) << source;
    m.pp = envSlot_;
    MMpush(&m, objectOf(QV7T_OBJECT, node));
    MMpush(&m, valueOf(pkg.c_str()));
    const int rc = Minterpreter(&m);
    const std::string r = rc == 1 ? show(MMget(&m, 0)) : "<run " + std::to_string(rc) + ">";
    m.pp = envSlot_;
    return r;
  }
  SNode* node(const char* name) { return s_->GetNode(name); }

  SScene* s_ = nullptr;
  SEntity* robot_ = nullptr;
  SSkeleton* skeleton_ = nullptr;
  SBone* arm_ = nullptr;
};

bool near(const Ogre::Vector3& a, const Ogre::Vector3& b) { return a.positionEquals(b, 1e-5f); }

}  // namespace

TEST_F(Qv7ObjectTest, TheTableHasItsRowsInOrderWithTheirCountsAndSignatures)
{
  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  static_assert(std::size(kConstants) == 22 && std::size(kNatives) == 95 && 22 + 95 == QV7_OBJECT_ROWS);
  qv7ExpectPackageRows(rows, kConstants, kNatives);
  // The character event is taken and bound, after the scene package's.
  const std::vector<EventBinding>& b = os2dRecord().bindings;
  const auto bound = std::find_if(b.begin(), b.end(), [](const EventBinding& e) {
    return e.number == QV7objectPkg.characterEvent;
  });
  ASSERT_NE(bound, b.end());
  EXPECT_EQ(bound->hook, getObjectCharacterEvent);
  EXPECT_EQ(getObjectCharacterEvent(&m, 0, 1), 0);
  // The crowds post it under that number.
  EXPECT_EQ(SCrowdManagerInst::sCharacterEvent, QV7objectPkg.characterEvent);
  // Every row is built.
  seen();
  EXPECT_EQ(on("QV7ObjectGetNavigationType o", node("n")), "0");
  for (const LoggedLine& l : seen()) EXPECT_EQ(l.text.find("not available"), std::string::npos) << l.text;
}

// The handler calls the node's character callback with its user value and
// the code, only for the node that posted the event: another node made
// later at the same address has another serial.
TEST_F(Qv7ObjectTest, TheCharacterEventReachesOnlyTheNodeThatPostedIt)
{
  ASSERT_EQ(load("var heardUser = -1;; var heardCode = -1;;\n"
                 "fun onEvent(o, u, code) = set heardUser = u; set heardCode = code; 0;;",
                 "onEvent"),
            0);
  SNode* n = node("n");
  EXPECT_EQ(on("(QV7CbObjectCharacterEvent o @onEvent 5) == o", n), "1");
  const int64_t h = handle(n);
  struct Case {
    uint64_t serial;
    int code;
    int user, heard;
  } cases[] = {{n->GetSerial() + 1, 2, -1, -1}, {n->GetSerial(), 2, 5, 2}, {n->GetSerial(), 3, 5, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    getObjectCharacterEvent(&m, h, SCrowdManagerInst::EventWord(c.serial, c.code));
    EXPECT_EQ(valueOf("heardUser"), ITOO(c.user));
    EXPECT_EQ(valueOf("heardCode"), ITOO(c.heard));
  }
  // A node without object, or without callback, hears nothing.
  SNode* bare = s_->CreateNode("bare");
  EXPECT_EQ(getObjectCharacterEvent(&m, handle(bare), SCrowdManagerInst::EventWord(bare->GetSerial(), 1)), 0);
  EXPECT_EQ(on("(QV7CbObjectCharacterEvent o nil 0) == o", n), "1");
  getObjectCharacterEvent(&m, h, SCrowdManagerInst::EventWord(n->GetSerial(), 1));
  EXPECT_EQ(valueOf("heardCode"), ITOO(3));
  EXPECT_EQ(on("QV7CbObjectCharacterEvent nil @onEvent 0", n), "nil");
}

// A nil or gone node, a nil tuple or a nil component: nil, and the node
// keeps its transform. A NaN component reads 0.0; float results give 0 for
// 0.0 and nil for a NaN.
TEST_F(Qv7ObjectTest, ArgumentsFollowTheConventions)
{
  SNode* n = node("n");
  n->SetPosition(Ogre::Vector3(1, 2, 3));
  struct Case {
    const char* source;
    const char* result;
  } cases[] = {
      {"QV7ObjectSetPosition nil [1.0 1.0 1.0]", "nil"},
      {"QV7ObjectSetPosition o nil", "nil"},
      {"QV7ObjectSetPosition o [1.0 nil 1.0]", "nil"},
      {"QV7ObjectSetScale o [nil 1.0 1.0]", "nil"},
      {"QV7ObjectSetOrientation o [0.0 0.0 nil 1.0]", "nil"},
      {"QV7ObjectSetGlobalPosition o [1.0 1.0 nil]", "nil"},
      {"QV7ObjectRotate o 1.0 [0.0 nil 1.0] 0", "nil"},
      {"QV7ObjectRotate o 1.0 [0.0 1.0 0.0] nil", "nil"},
      {"QV7ObjectRotateYaw o 1.0 nil", "nil"},
      {"QV7ObjectTranslate o [1.0 0.0 0.0] nil", "nil"},
      {"QV7ObjectSetDirection o nil 0", "nil"},
      {"QV7ObjectLookAt nil [1.0 0.0 0.0] 0", "nil"},
      {"QV7ObjectGetPosition nil", "nil"},
      {"QV7ObjectGetDirectionAxis o nil", "nil"},
      {"QV7ObjectSetVisible o nil 1", "nil"},
      {"QV7ObjectSetFlags o nil", "nil"},
      {"QV7ObjectShowBoundingBox o nil", "nil"},
      {"QV7ObjectGetAnimation o nil", "nil"},
      {"QV7ObjectCreateNodesAnimation o \"a\" nil", "nil"},
      {"QV7ObjectCreateNodesAnimation o nil 1.0", "nil"},
      {"QV7ObjectGetSceneRoot nil", "nil"},
      {"QV7ObjectDestroy nil", "nil"},
      // A quaternion of length 0 and a zero axis turn nothing.
      {"QV7ObjectSetOrientation o [0.0 0.0 0.0 0.0]", "nil"},
      {"QV7ObjectSetGlobalOrientation o [0.0 0.0 0.0 0.0]", "nil"},
      {"QV7ObjectAddOrientation o [0.0 0.0 0.0 0.0]", "nil"},
      {"QV7ObjectRotate o 3.1415927 [0.0 0.0 0.0] 0", "nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(on(c.source, n), c.result);
    EXPECT_EQ(n->GetPosition(), Ogre::Vector3(1, 2, 3));
    EXPECT_EQ(n->GetOrientation(), Ogre::Quaternion::IDENTITY);
    EXPECT_EQ(n->GetScale(), Ogre::Vector3::UNIT_SCALE);
    EXPECT_EQ(n->GetNumAnimations(), 0u);
  }
  EXPECT_EQ(s_->GetNode("n"), n);
  // NaN reads 0.0 (scripts cannot write one: the tuple is made here), nil
  // the same for a plain float.
  m.gcLock++;
  for (float f : {std::nanf(""), 5.0f, 6.0f}) MMpush(&m, FTOO(f));
  ASSERT_TRUE(QV7args::makeTuple(&m, 3));
  const int32_t tuple = MMpull(&m);
  EXPECT_EQ(call("QV7ObjectSetPosition", {valueOf("n"), tuple}), ITOO(1));
  m.gcLock--;
  EXPECT_EQ(n->GetPosition(), Ogre::Vector3(0, 5, 6));
  EXPECT_EQ(on("QV7ObjectRotateYaw o nil 0", n), "1");
  EXPECT_EQ(n->GetOrientation(), Ogre::Quaternion::IDENTITY);
  // Float results: 0.0 is the word 0, a NaN nil.
  auto* ball = static_cast<SEntity*>(node("ball"));
  ball->SetRenderingDistance(0.0f);
  EXPECT_EQ(call("QV7ObjectGetRenderingDistance", {valueOf("ball")}), ITOO(0));
  ball->SetRenderingDistance(std::nanf(""));
  EXPECT_EQ(call("QV7ObjectGetRenderingDistance", {valueOf("ball")}), NIL);
  // -0.0 is the word 0 too, alone and in a tuple.
  ball->SetRenderingDistance(-0.0f);
  EXPECT_EQ(call("QV7ObjectGetRenderingDistance", {valueOf("ball")}), ITOO(0));
  n->SetPosition(Ogre::Vector3(-0.0f, 5, -0.0f));
  m.gcLock++;
  const int32_t position = call("QV7ObjectGetPosition", {valueOf("n")});
  ASSERT_TRUE(ISREF(position));
  EXPECT_EQ(MMfetch(&m, OTOP(position), 0), ITOO(0));
  EXPECT_EQ(MMfetch(&m, OTOP(position), 2), ITOO(0));
  m.gcLock--;
}

// The lines of the failure table, each with nil.
TEST_F(Qv7ObjectTest, FailuresLogTheirLines)
{
  SNode* n = node("n");
  EXPECT_EQ(on("QV7ObjectDestroy o", n), "1");
  EXPECT_EQ(s_->GetNode("n"), nullptr);
  n = node("ball");  // "o" below; n is the dead node's global
  seen();
  struct Case {
    const char* source;
    LoggedLine line;
  } cases[] = {
      {"QV7ObjectTranslate n [1.0 0.0 0.0] 0", {16, "QV7ObjectTranslate Node is NULL\n"}},
      {"QV7ObjectSetInitialState nil", {16, "QV7ObjectSetInitialState : Node is NIL\n"}},
      {"QV7ObjectSetInitialState n", {16, "QV7ObjectSetInitialState : Node is NULL \n"}},
      {"QV7ObjectResetToInitialState nil", {16, "Node is NIL\n"}},
      {"QV7ObjectLink ball ball", {2, "QV7ObjectLink can't link an object to himslef!\n"}},
      {"QV7ObjectGetAnimation ball \"none\"", {16, "Animation not found!\n"}},
      {"QV7ObjectSetCastShadows (QV7SceneGetObject s \"Ogre/SceneRoot\") 1",
       {16, "An exception has occurred: This SNode object do not manage Shadow Casting!\n"}},
      {"QV7ObjectGetCastShadows (QV7SceneGetObject s \"Ogre/SceneRoot\")",
       {16, "An exception has occurred: This SNode object do not manage Shadow Casting!\n"}},
      {"QV7ObjectSetRenderingDistance (QV7SceneGetObject s \"Ogre/SceneRoot\") 1.0",
       {16, "An exception has occurred: This SNode object do not manage Rendering distance!\n"}},
      {"QV7ObjectGetRenderingDistance (QV7SceneGetObject s \"Ogre/SceneRoot\")",
       {16, "An exception has occurred: This SNode object do not manage Rendering distance!\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(on(c.source, n), "nil");
    const std::vector<LoggedLine> l = seen();
    EXPECT_EQ(count(l, c.line), 1) << ::testing::PrintToString(l);
  }
  // Every native of the package built here gives nil on the dead node (its
  // deletion gives 1 again).
  for (const Qv7ExpectedNative& native : kNatives) {
    const std::string name = native.name;
    const std::string signature = native.signature;
    if (signature.rfind("fun [QV7_OBJECT", 0) != 0 || name == "QV7ObjectDestroy") continue;
    const int argc = qv7sig::arity(signature);
    std::vector<int32_t> args(static_cast<size_t>(argc), NIL);
    args[0] = valueOf("n");
    SCOPED_TRACE(name);
    EXPECT_EQ(call(name, args), NIL);
  }
}

// A result tuple the heap cannot hold: nil and the out-of-memory code.
TEST_F(Qv7ObjectTest, AResultTupleTheHeapCannotHoldGivesNil)
{
  const int32_t savedMax = MAX_TAPE_SIZE;
  MAX_TAPE_SIZE = m.tapeSize;
  SNode* n = node("n");
  int32_t result = 0;
  EXPECT_EQ(callTight("QV7ObjectGetGlobalPosition", 1, [&] { MMpush(&m, objectOf(QV7T_OBJECT, n)); }, 0, &result), -1);
  EXPECT_EQ(result, NIL);
  EXPECT_EQ(callTight("QV7ObjectGetOrientation", 1, [&] { MMpush(&m, objectOf(QV7T_OBJECT, n)); }, 200, &result), 0);
  EXPECT_NE(result, NIL);
  MAX_TAPE_SIZE = savedMax;
}

// World position: body, obstacle and character follow; world orientation:
// body and obstacle only.
// The navigation hears of a move by what it does: a cylinder obstacle takes
// the node's size again, a character's agent goes to the node's new place.
TEST_F(Qv7ObjectTest, GlobalSettersTellTheBodyObstacleAndCharacter)
{
  struct Case {
    int role;
    const char* source;
    bool obstacle, character;
  } cases[] = {
      {3, "QV7ObjectSetGlobalPosition o [1.0 2.0 3.0]", true, false},
      {3, "QV7ObjectSetGlobalOrientation o [0.0 1.0 0.0 1.0]", true, false},
      {5, "QV7ObjectSetGlobalPosition o [1.0 2.0 3.0]", false, true},
      {5, "QV7ObjectSetGlobalOrientation o [0.0 1.0 0.0 1.0]", false, false},
  };
  SEntity* ground =
      s_->CreatePlane(s_->GetGroupName(), "ground", Ogre::Vector2(10, 10), Ogre::Vector2i(1, 1), Ogre::Vector2(1, 1));
  ground->SetRecastCrowdType(SRecastCrowdManager::QV7_NAVIGATION_MESH);
  SRecastCrowdManager* crowd = s_->GetRecastCrowdManager();
  SNode* n = node("n");
  ASSERT_NE(n->CreateBoxBody(Ogre::Vector3(1, 1, 1)), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    n->SetGlobalPosition({-2, 0, -2}, false, false, false);
    n->SetRecastCrowdType(c.role);
    ASSERT_TRUE(crowd->UpdateNavigationMesh() || crowd->GetCrowd());
    const float radius = n->GetRecastRadius() + 0.5f;
    n->SetRecastRadius(radius);
    const SCharacter* walker = crowd->GetCrowd()->GetCharacterByNode(n);
    const int updates = n->GetBodyUpdates();
    EXPECT_EQ(on(c.source, n), "1");
    EXPECT_GT(n->GetBodyUpdates(), updates);
    if (SCollision* obstacle = crowd->GetCollision(n)) {
      EXPECT_EQ(obstacle->GetRadius() == radius, c.obstacle);
    }
    if (walker) {
      const Ogre::Vector3 agent(walker->getAgent()->npos);
      EXPECT_EQ(std::fabs(agent.x - 1) < 1e-4f && std::fabs(agent.z - 3) < 1e-4f, c.character) << agent;
    }
    EXPECT_EQ(crowd->GetCollision(n) != nullptr, c.role == 3);
    EXPECT_EQ(walker != nullptr, c.role == 5);
    if (std::string(c.source).find("Position") != std::string::npos) {
      EXPECT_TRUE(near(n->GetGlobalPosition(), Ogre::Vector3(1, 2, 3)));
    }
    n->SetRecastCrowdType(0);
  }
  const float h = std::sqrt(0.5f);
  EXPECT_TRUE(n->GetGlobalOrientation().equals(Ogre::Quaternion(h, 0, h, 0), Ogre::Radian(1e-5f)));
  n->DeleteBody();
}

// A bone is turned by its skeleton: the aiming, box, tracking and linking
// natives refuse it; a node hung under it is carried.
TEST_F(Qv7ObjectTest, BonesAreRefusedWhereTheSkeletonRules)
{
  robot();
  const std::string bone = "(QV7SceneGetObject s \"robot.Arm\")";
  ASSERT_EQ(on(bone + " != nil", node("n")), "1");
  for (const std::string& source :
       {"QV7ObjectSetDirection " + bone + " [1.0 0.0 0.0] 0", "QV7ObjectLookAt " + bone + " [1.0 0.0 0.0] 0",
        "QV7ObjectShowBoundingBox " + bone + " 1", "QV7ObjectSetAutoTracking " + bone + " n 1 nil nil",
        "QV7ObjectSetAutoTracking n " + bone + " 1 nil nil", "QV7ObjectLink " + bone + " n",
        "QV7ObjectLink " + bone + " nil"}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(on(source, node("n")), "nil");
  }
  EXPECT_EQ(node("n")->GetAutoTrackingTarget(), nullptr);
  // An entity linked under the bone hangs on a tag point of the robot's.
  EXPECT_EQ(on("QV7ObjectLink o " + bone, node("ball")), "1");
  EXPECT_EQ(node("ball")->GetParentSceneNode(), arm_);
  Ogre::Entity* drawn = static_cast<SEntity*>(node("ball"))->getOgreEntityPointer();
  ASSERT_TRUE(drawn->isParentTagPoint());
  EXPECT_EQ(static_cast<Ogre::TagPoint*>(drawn->getParentNode())->getParentEntity(), robot_->getOgreEntityPointer());
}

// Entity state, read back from the engine and the renderer.
TEST_F(Qv7ObjectTest, EntitiesTakeTheirFlagsQueuesAndCounts)
{
  auto* ball = static_cast<SEntity*>(node("ball"));
  Ogre::Entity* drawn = ball->getOgreEntityPointer();
  ASSERT_NE(drawn, nullptr);
  struct Case {
    const char* source;
    const char* result;
    std::function<bool()> holds;
  } cases[] = {
      {"QV7ObjectShowBoundingBox o 2", "1", [&] { return ball->GetShowBoundingBox(); }},
      {"QV7ObjectSetCastShadows o nil", "1", [&] { return ball->GetCastShadows(); }},
      {"QV7ObjectSetCastShadows o 0", "1", [&] { return !ball->GetCastShadows(); }},
      {"QV7ObjectGetCastShadows o", "0", [] { return true; }},
      {"QV7ObjectSetAsStaticGeometry o 2", "1", [&] { return !ball->GetAsStaticGeometry(); }},
      {"QV7ObjectSetAsStaticGeometry o nil", "1", [&] { return !ball->GetAsStaticGeometry(); }},
      {"QV7ObjectSetAsStaticGeometry o 1", "1", [&] { return ball->GetAsStaticGeometry(); }},
      {"QV7ObjectGetAsStaticGeometry o", "1", [] { return true; }},
      {"QV7ObjectSetAsStaticGeometry o 0", "1", [&] { return !ball->GetAsStaticGeometry(); }},
      {"QV7ObjectSetMouseForeGround o 1", "1", [&] { return ball->GetSceneNodeIsMouseForeground(); }},
      {"QV7ObjectGetMouseForeGround o", "1", [] { return true; }},
      {"QV7ObjectSetMouseForeGround n 1", "nil", [&] { return !node("n")->GetSceneNodeIsMouseForeground(); }},
      {"QV7ObjectSetMouseForeGround o (-1)", "nil", [&] { return ball->GetSceneNodeIsMouseForeground(); }},
      {"QV7ObjectSetMouseForeGround o 0", "0", [&] { return !ball->GetSceneNodeIsMouseForeground(); }},
      {"QV7ObjectSetRenderQueue o 3", "1", [&] { return drawn->getRenderQueueGroup() == 10; }},
      {"QV7ObjectSetRenderQueue o 200", "1", [&] { return drawn->getRenderQueueGroup() == 104; }},
      {"QV7ObjectSetRenderQueue o nil", "1", [&] { return drawn->getRenderQueueGroup() == 50; }},
      {"QV7ObjectSetRenderOverlay o nil", "1", [&] { return drawn->getRenderQueueGroup() == 100; }},
      {"QV7ObjectSetRenderOverlay o 0", "1", [&] { return drawn->getRenderQueueGroup() == 50; }},
      {"QV7ObjectSetRenderQueue n 3", "nil", [] { return true; }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(on(c.source, ball), c.result);
    EXPECT_TRUE(c.holds());
  }
  // The counts of the sphere's mesh: 81 vertices, its triangles.
  const Ogre::MeshPtr mesh = ball->GetMesh();
  const size_t triangles = mesh->getSubMesh(0)->indexData->indexCount / 3;
  EXPECT_EQ(on("[(QV7ObjectGetPolygonCount o) (QV7ObjectGetVerticesCount o) (QV7ObjectGetPolygonCount n)]", ball),
            "[" + std::to_string(triangles) + " 81 nil]");
  // A static geometry of the node's name already there: the renderer
  // refuses the bake, which gives nil with no line.
  s_->GetOgreScenePointer()->createStaticGeometry("ball");
  seen();
  EXPECT_EQ(on("QV7ObjectSetAsStaticGeometry o 1", ball), "nil");
  EXPECT_TRUE(seen().empty());
  EXPECT_FALSE(ball->GetAsStaticGeometry());
}

// Tracking turns the node's -Z to the target after a frame; a nil flag
// switches it on, and a given tuple is read component by component.
TEST_F(Qv7ObjectTest, TrackingAndSkeletonAnimations)
{
  SNode* n = node("n");
  SNode* target = s_->CreateNode("target");
  ASSERT_EQ(createObject(&m, ITOO(7), target, s_), 0);
  MMpull(&m);
  target->SetPosition(Ogre::Vector3(10, 0, 0));
  // The renderer tracks when it draws the scene: a camera on the buffer.
  SCamera* camera = s_->CreateCamera("cam");
  camera->SetPosition(Ogre::Vector3(0, 0, 20));
  SWindow* window = kivoRoot->GetRenderWindowList().begin()->second;
  float l = 0, t = 0, w = 1, h = 1;
  SViewPort* view = window->CreateViewport(camera, 0, l, t, w, h);
  EXPECT_EQ(on("QV7ObjectSetAutoTracking o (QV7SceneGetNode s \"target\") nil [nil nil (-.1.0)] [0.0 nil nil]", n),
            "1");
  EXPECT_EQ(n->GetAutoTrackingTarget(), target);
  frame();
  EXPECT_TRUE(near(n->GetDirection(true, Ogre::Vector3::NEGATIVE_UNIT_Z), Ogre::Vector3::UNIT_X))
      << n->GetDirection(true, Ogre::Vector3::NEGATIVE_UNIT_Z);
  EXPECT_EQ(on("QV7ObjectSetAutoTracking o (QV7SceneGetNode s \"target\") 0 nil nil", n), "1");
  EXPECT_EQ(n->GetOgreSceneNodePointer()->getAutoTrackTarget(), nullptr);
  window->DeleteViewport(view);

  // The entity has no animation of the name; its skeleton's answers.
  robot();
  SAnim* walk = skeleton_->GetAnimation("walk");
  ASSERT_NE(walk, nullptr) << "robot.skeleton's animation";
  ASSERT_EQ(createAnim(&m, ITOO(7), walk, skeleton_), 0);
  MMpull(&m);
  const int anims = OBJcountT(&m, QV7plugin.types[QV7T_ANIM]);
  EXPECT_EQ(on("(QV7ObjectGetAnimation o \"walk\") != nil", robot_), "1");
  // The animation's own object answers, no second one (the collector may
  // have moved it, so it is counted, not compared by address).
  EXPECT_EQ(OBJcountT(&m, QV7plugin.types[QV7T_ANIM]), anims);
  EXPECT_NE(objectOf(QV7T_ANIM, walk), NIL);
}

// A renderer node lives in one scene manager's tree: a parent of another
// scene is refused and the tree stays as it was.
TEST_F(Qv7ObjectTest, LinkingRefusesAParentOfAnotherScene)
{
  EXPECT_EQ(on("let QV7SceneCreate _channel \"other\" -> t in\n"
               "  let QV7SceneNodeCreate t \"there\" -> there in [(QV7ObjectLink o there) (QV7ObjectLink there o)]",
               node("n")),
            "[nil nil]");
  EXPECT_EQ(node("n")->GetParentSceneNode(), s_->GetRootNode());
  SScene* other = scene("other");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->GetNode("there")->GetParentSceneNode(), other->GetRootNode());
}
