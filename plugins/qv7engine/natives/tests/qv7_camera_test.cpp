// "QV7Camera.pkg" in process: its 35 rows, the setters' argument rules
// with their edge cases, the camera checks, the viewport that shows a
// camera and the projection read against closed forms computed here,
// through scripts on the engine loaded on Xvfb.
#include <OgreMesh.h>
#include <OgreSubMesh.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/tests/qv7_signature.h"
#include "plugins/qv7engine/natives/qv7_camera_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"
#include "plugins/qv7engine/natives/tests/qv7_script_value.h"

using namespace QV7;

namespace {

constexpr double kPi = 3.14159265358979323846;

#define MATRIX "[[F F F F] [F F F F] [F F F F] [F F F F]]"
// The rows in their order, with the arguments after the camera that a
// camera accepts (the viewport's row takes the camera second).
struct Row {
  const char* name;
  const char* signature;
  const char* args;
};
const Row kRows[] = {
    {"QV7CameraCreate", "fun [QV7_SCENE S] QV7_OBJECT", ""},
    {"QV7CameraLookAt", "fun [QV7_OBJECT [F F F]] I", " [0.0 0.0 0.0]"},
    {"QV7CameraGetDirection", "fun [QV7_OBJECT] [F F F]", ""},
    {"QV7CameraGetDerivedDirection", "fun [QV7_OBJECT] [F F F]", ""},
    {"QV7CameraGetDerivedUp", "fun [QV7_OBJECT] [F F F]", ""},
    {"QV7CameraSetViewport", "fun [QV7_VIEWPORT QV7_OBJECT] I", ""},
    {"QV7CameraSetFocalLenght", "fun [QV7_OBJECT F] I", " 1.5"},
    {"QV7CameraSetFocalLength", "fun [QV7_OBJECT F] I", " 1.5"},
    {"QV7CameraGetFocalLenght", "fun [QV7_OBJECT] F", ""},
    {"QV7CameraGetFocalLength", "fun [QV7_OBJECT] F", ""},
    {"QV7CameraSetFOVy", "fun [QV7_OBJECT F] I", " 0.7853982"},
    {"QV7CameraGetFOVy", "fun [QV7_OBJECT] F", ""},
    {"QV7CameraSetLODbias", "fun [QV7_OBJECT F] I", " 1.0"},
    {"QV7CameraGetLODbias", "fun [QV7_OBJECT] F", ""},
    {"QV7CameraSetAspectRatio", "fun [QV7_OBJECT F] I", " 1.3333334"},
    {"QV7CameraGetAspectRatio", "fun [QV7_OBJECT] F", ""},
    {"QV7CameraSetAutoAspectRatio", "fun [QV7_OBJECT I] I", " 1"},
    {"QV7CameraSetFrustumOffset", "fun [QV7_OBJECT F F] I", " 0.0 0.0"},
    {"QV7CameraGetFrustumOffset", "fun [QV7_OBJECT] [F F]", ""},
    {"QV7CameraSetPolygonMode", "fun [QV7_OBJECT I] I", " 4"},
    {"QV7CameraGetPolygonMode", "fun [QV7_OBJECT] I", ""},
    {"QV7CameraSetNearClipDistance", "fun [QV7_OBJECT F] I", " 0.1"},
    {"QV7CameraGetNearClipDistance", "fun [QV7_OBJECT] F", ""},
    {"QV7CameraSetFarClipDistance", "fun [QV7_OBJECT F] I", " 1000.0"},
    {"QV7CameraGetFarClipDistance", "fun [QV7_OBJECT] F", ""},
    {"QV7CameraGetViewport", "fun [QV7_OBJECT] QV7_VIEWPORT", ""},
    {"QV7CameraGetNumRenderedFaces", "fun [QV7_OBJECT] I", ""},
    {"QV7CameraSetProjectionType", "fun [QV7_OBJECT I] I", " 1"},
    {"QV7CameraGetProjectionType", "fun [QV7_OBJECT] I", ""},
    {"QV7CameraSetOrthoWindow", "fun [QV7_OBJECT F F] I", " 4.0 3.0"},
    {"QV7CameraGetOrthoWindow", "fun [QV7_OBJECT] [F F]", ""},
    {"QV7CameraSetProjectionMatrix", "fun [QV7_OBJECT " MATRIX "] I", " nil"},
    {"QV7CameraGetProjectionMatrix", "fun [QV7_OBJECT] " MATRIX, ""},
    {"QV7CameraGetTriangleCount", "fun [QV7_OBJECT] I", ""},
    {"QV7CameraGetBatchCount", "fun [QV7_OBJECT] I", ""},
};
#undef MATRIX

using Val = Qv7Value;
std::string describe(const Val& v) { return qv7Describe(v); }
// A float, or a flat tuple of floats, equal to these within tol.
::testing::AssertionResult near(const Val& v, const std::vector<double>& want, double tol = 1e-5)
{
  bool ok = want.size() == 1 ? !v.nil() && !v.isTuple && std::fabs(v.f() - want[0]) <= tol
                             : v.isTuple && v.items.size() == want.size();
  for (size_t i = 0; ok && want.size() > 1 && i < want.size(); i++)
    ok = !v.items[i].nil() && !v.items[i].isTuple && std::fabs(v.items[i].f() - want[i]) <= tol;
  if (ok) return ::testing::AssertionSuccess();
  std::string w;
  for (double d : want) w += " " + std::to_string(d);
  return ::testing::AssertionFailure() << describe(v) << " is not" << w;
}
// A 4 by 4 tuple of rows equal to the matrix within a relative tolerance.
::testing::AssertionResult rowsAre(const Val& v, const double (&want)[4][4])
{
  bool ok = v.isTuple && v.items.size() == 4;
  for (int i = 0; ok && i < 4; i++) {
    ok = v[i].isTuple && v[i].items.size() == 4;
    for (int j = 0; ok && j < 4; j++) {
      const Val& e = v[i][j];
      ok = !e.nil() && !e.isTuple && std::fabs(e.f() - want[i][j]) <= 1e-5 * std::max(1.0, std::fabs(want[i][j]));
    }
  }
  if (ok) return ::testing::AssertionSuccess();
  std::string w;
  for (int i = 0; i < 4; i++) {
    w += " [";
    for (int j = 0; j < 4; j++) w += (j ? " " : "") + std::to_string(want[i][j]);
    w += "]";
  }
  return ::testing::AssertionFailure() << describe(v) << " is not" << w;
}

// A float literal; a negative one in parentheses, so that it stays one
// element of a tuple.
std::string lit(double v)
{
  char text[48];
  std::snprintf(text, sizeof text, "%.7f", std::fabs(v));
  return v < 0 ? std::string("(-.") + text + ")" : std::string(text);
}
std::string rowsText(const double (&m)[4][4])
{
  std::string s = "[";
  for (int i = 0; i < 4; i++) {
    s += i ? " [" : "[";
    for (int j = 0; j < 4; j++) s += (j ? " " : "") + lit(m[i][j]);
    s += "]";
  }
  return s + "]";
}

// A scene "main" of the harness's global s with the camera cam made by
// QV7CameraCreate, a plain node n and a sphere ball of radius 1 at the
// origin. `_view c` shows a camera in a new viewport over the whole buffer
// and gives the viewport's object, bound as the core binds viewports.
class Qv7CameraTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    subject_ = "cam";
    Qv7SceneNativesTest::SetUp();
    if (HasFatalFailure()) return;
    static const NativeDefinition rows[] = {{"_view", 1, "fun [QV7_OBJECT] QV7_VIEWPORT", view}};
    m.pp = envSlot_;
    ASSERT_EQ(PKhardpak2(&m, "qv7cameratest", 1, rows), 0);
    m.tapeEnd[baseEnvSlot_] = env();
    ASSERT_NE(create(), NIL);
    ASSERT_EQ(run("typeof s = QV7_SCENE;; typeof cam = QV7_OBJECT;; typeof n = QV7_OBJECT;;\n"
                  "typeof ball = QV7_OBJECT;;\n"
                  "fun main() = set s = QV7SceneCreate _channel \"main\"; set cam = QV7CameraCreate s \"cam\";\n"
                  "  set n = QV7SceneNodeCreate s \"n\"; set ball = QV7SphereCreate s nil \"ball\" 1.0 16 16; 1;;"),
              "1");
    s_ = scene("main");
    ASSERT_NE(s_, nullptr);
    ASSERT_NE(s_->GetNode("cam"), nullptr);
    ASSERT_EQ(s_->GetNode("cam")->GetNodeType(), SNode::SO_CAMERA);
    cam_ = static_cast<SCamera*>(s_->GetNode("cam"));
    seen();
  }

  static int view(Mmachine* m)
  {
    auto* node = static_cast<SNode*>(ww.MMreadPointer(m, MMget(m, 0)));
    if (!node || node->GetNodeType() != SNode::SO_CAMERA || kivoRoot->GetRenderWindowList().empty()) {
      MMset(m, 0, NIL);
      return 0;
    }
    SWindow* window = kivoRoot->GetRenderWindowList().begin()->second;
    float left = 0, top = 0, width = 1, height = 1;
    SViewPort* viewport = window->CreateViewport(static_cast<SCamera*>(node), 0, left, top, width, height);
    MMpull(m);
    return createViewport(m, ITOO(7), viewport);
  }

  Val read(int32_t w) { return qv7ReadValue(&m, w); }
  // A camera of the scene made by script and destroyed again: its object
  // holds a cleared pointer (global gone).
  void deadCamera()
  {
    ASSERT_EQ(load("typeof gone = QV7_OBJECT;;\n"
                   "fun mkgone() = set gone = QV7CameraCreate s \"gone\"; QV7ObjectDestroy gone;;",
                   "gone"),
              0);
    ScriptTest::call("mkgone");
    ASSERT_EQ(result, "1");
    ASSERT_EQ(s_->GetNode("gone"), nullptr);
    ASSERT_NE(valueOf("gone"), NIL);
  }

  SScene* s_ = nullptr;
  SCamera* cam_ = nullptr;
};

bool near(const Ogre::Vector3& a, const Ogre::Vector3& b) { return a.positionEquals(b, 1e-5f); }

}  // namespace

TEST_F(Qv7CameraTest, TheTableHasItsRowsInOrderWithTheirCountsAndSignatures)
{
  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  size_t first = 0;
  while (first < rows.size() && rows[first].name != "QV7CameraCreate") first++;
  static_assert(sizeof kRows / sizeof kRows[0] == QV7_CAMERA_ROWS && QV7_CAMERA_ROWS == 35);
  ASSERT_LE(first + QV7_CAMERA_ROWS, rows.size());
  for (size_t i = 0; i < QV7_CAMERA_ROWS; i++) {
    const RegisteredRow& r = rows[first + i];
    EXPECT_EQ(r.name, kRows[i].name) << i;
    EXPECT_EQ(r.signature, kRows[i].signature) << r.name;
    EXPECT_EQ(r.argc, qv7sig::arity(r.signature)) << r.name;
  }
  // The misspelt names are the same natives.
  EXPECT_EQ(native("QV7CameraSetFocalLenght"), native("QV7CameraSetFocalLength"));
  EXPECT_EQ(native("QV7CameraGetFocalLenght"), native("QV7CameraGetFocalLength"));
}

// Each setter's value rules, row by row: what it answers and what the
// camera then holds.
TEST_F(Qv7CameraTest, SettersFollowTheirArgumentRules)
{
  Ogre::Camera* drawn = cam_->GetOgreCameraPointer();
  const float focal = cam_->GetFocalLength();
  const float fovy = cam_->GetFOVy();
  struct Case {
    const char* source;
    const char* result;
    std::function<bool()> holds;
  } cases[] = {
      {"QV7CameraSetFocalLength o 2.5", "1", [&] { return cam_->GetFocalLength() == 2.5f; }},
      {"QV7CameraSetFocalLength o 0.0", "nil", [&] { return cam_->GetFocalLength() == 2.5f; }},
      {"QV7CameraSetFocalLength o nil", "nil", [&] { return cam_->GetFocalLength() == 2.5f; }},
      {"QV7CameraSetFocalLength o (-.2.0)", "1", [&] { return cam_->GetFocalLength() == 2.5f; }},
      {"QV7CameraSetFocalLenght o 3.0", "1", [&] { return cam_->GetFocalLength() == 3.0f; }},
      {"QV7CameraSetFOVy o nil", "nil", [&] { return cam_->GetFOVy() == fovy; }},
      {"QV7CameraSetFOVy o 4.0", "1", [&] { return cam_->GetFOVy() == 3.1241393f; }},
      {"QV7CameraSetFOVy o 0.5", "1", [&] { return std::fabs(cam_->GetFOVy() - 0.5f) < 1e-6f; }},
      {"QV7CameraSetFOVy o 0.0", "1", [&] { return cam_->GetFOVy() == 0.0f; }},
      {"QV7CameraSetFOVy o 0.7853982", "1", [&] { return std::fabs(cam_->GetFOVy() - 0.7853982f) < 1e-6f; }},
      {"QV7CameraSetLODbias o 2.0", "1", [&] { return cam_->GetLODbias() == 2.0f; }},
      {"QV7CameraSetLODbias o nil", "1", [&] { return cam_->GetLODbias() == 1.0f; }},
      {"QV7CameraSetLODbias o 3.0", "1", [&] { return cam_->GetLODbias() == 3.0f; }},
      {"QV7CameraSetLODbias o 0.0", "nil", [&] { return cam_->GetLODbias() == 3.0f; }},
      {"QV7CameraSetLODbias o (-.1.0)", "nil", [&] { return cam_->GetLODbias() == 3.0f; }},
      {"QV7CameraSetAspectRatio o nil", "nil", [&] { return drawn->getAutoAspectRatio(); }},
      {"QV7CameraSetAspectRatio o 2.0", "1",
       [&] { return cam_->GetAspectRatio() == 2.0f && !drawn->getAutoAspectRatio(); }},
      // On for 1 or more; off for 0, negative integers and nil.
      {"QV7CameraSetAutoAspectRatio o 1", "1", [&] { return drawn->getAutoAspectRatio(); }},
      {"QV7CameraSetAutoAspectRatio o 0", "1", [&] { return !drawn->getAutoAspectRatio(); }},
      {"QV7CameraSetAutoAspectRatio o 5", "1", [&] { return drawn->getAutoAspectRatio(); }},
      {"QV7CameraSetAutoAspectRatio o (-1)", "1", [&] { return !drawn->getAutoAspectRatio(); }},
      {"QV7CameraSetAutoAspectRatio o 2", "1", [&] { return drawn->getAutoAspectRatio(); }},
      {"QV7CameraSetAutoAspectRatio o nil", "1", [&] { return !drawn->getAutoAspectRatio(); }},
      {"QV7CameraSetAspectRatio o 0.0", "1", [&] { return cam_->GetAspectRatio() == 0.0f; }},
      {"QV7CameraSetAspectRatio o 1.3333334", "1",
       [&] { return std::fabs(cam_->GetAspectRatio() - 4.0f / 3) < 1e-6f; }},
      {"QV7CameraSetFrustumOffset o 0.25 (-.0.5)", "1",
       [&] { return cam_->GetFrustumOffset() == Ogre::Vector2(0.25f, -0.5f); }},
      {"QV7CameraSetFrustumOffset o nil 0.75", "1",
       [&] { return cam_->GetFrustumOffset() == Ogre::Vector2(0.0f, 0.75f); }},
      {"QV7CameraSetPolygonMode o 8", "1", [&] { return drawn->getPolygonMode() == Ogre::PM_WIREFRAME; }},
      {"QV7CameraSetPolygonMode o 2", "1", [&] { return drawn->getPolygonMode() == Ogre::PM_WIREFRAME; }},
      {"QV7CameraSetPolygonMode o (-1)", "nil", [&] { return drawn->getPolygonMode() == Ogre::PM_WIREFRAME; }},
      {"QV7CameraSetPolygonMode o nil", "nil", [&] { return drawn->getPolygonMode() == Ogre::PM_WIREFRAME; }},
      {"QV7CameraSetPolygonMode o 1", "1", [&] { return drawn->getPolygonMode() == Ogre::PM_POINTS; }},
      {"QV7CameraSetPolygonMode o 4", "1", [&] { return drawn->getPolygonMode() == Ogre::PM_SOLID; }},
      {"QV7CameraSetNearClipDistance o 0.0", "nil", [&] { return cam_->GetNearClipDistance() == 0.1f; }},
      {"QV7CameraSetNearClipDistance o nil", "nil", [&] { return cam_->GetNearClipDistance() == 0.1f; }},
      {"QV7CameraSetNearClipDistance o 0.0001", "1", [&] { return cam_->GetNearClipDistance() == 0.001f; }},
      {"QV7CameraSetNearClipDistance o 0.5", "1", [&] { return cam_->GetNearClipDistance() == 0.5f; }},
      {"QV7CameraSetFarClipDistance o nil", "nil", [&] { return cam_->GetFarClipDistance() == 1000.0f; }},
      {"QV7CameraSetFarClipDistance o 0.0", "1", [&] { return cam_->GetFarClipDistance() == 10000.0f; }},
      {"QV7CameraSetFarClipDistance o 1.0e9", "1", [&] { return cam_->GetFarClipDistance() == 10000000.0f; }},
      {"QV7CameraSetFarClipDistance o 0.001", "1", [&] { return cam_->GetFarClipDistance() == 0.002f; }},
      {"QV7CameraSetFarClipDistance o 500.0", "1", [&] { return cam_->GetFarClipDistance() == 500.0f; }},
      {"QV7CameraSetProjectionType o 4", "1", [&] { return cam_->GetProjectionType() == Ogre::PT_ORTHOGRAPHIC; }},
      {"QV7CameraSetProjectionType o 2", "1", [&] { return cam_->GetProjectionType() == Ogre::PT_ORTHOGRAPHIC; }},
      {"QV7CameraSetProjectionType o (-1)", "nil",
       [&] { return cam_->GetProjectionType() == Ogre::PT_ORTHOGRAPHIC; }},
      {"QV7CameraSetProjectionType o nil", "nil", [&] { return cam_->GetProjectionType() == Ogre::PT_ORTHOGRAPHIC; }},
      // The height is set last; the width follows from the aspect ratio.
      {"QV7CameraSetOrthoWindow o 4.0 3.0", "1",
       [&] { return std::fabs(cam_->GetOrthoWindow().first - 4.0f) < 1e-5f && cam_->GetOrthoWindow().second == 3.0f; }},
      {"QV7CameraSetOrthoWindow o nil 2.0", "nil", [&] { return cam_->GetOrthoWindow().second == 3.0f; }},
      {"QV7CameraSetOrthoWindow o 2.0 nil", "nil", [&] { return cam_->GetOrthoWindow().second == 3.0f; }},
      {"QV7CameraSetProjectionType o 1", "1", [&] { return cam_->GetProjectionType() == Ogre::PT_PERSPECTIVE; }},
  };
  EXPECT_EQ(focal, 1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(on(c.source), c.result);
    EXPECT_TRUE(c.holds());
  }
  EXPECT_TRUE(seen().empty());
}

// The getters give what the camera holds; both zeros are the word 0.
TEST_F(Qv7CameraTest, GettersReadTheCamera)
{
  cam_->SetFocalLength(2.5f);
  cam_->SetFOVy(0.6f);
  cam_->SetLODbias(1.5f);
  cam_->SetAspectRatio(1.75f);
  cam_->SetFrustumOffset(-0.0f, 0.125f);
  cam_->SetNearClipDistance(0.25f);
  cam_->SetFarClipDistance(250.0f);
  cam_->SetOrthoWindow({7.0f, 4.0f});
  struct Case {
    const char* source;
    std::vector<double> want;
  } cases[] = {
      {"QV7CameraGetFocalLength o", {2.5}},
      {"QV7CameraGetFocalLenght o", {2.5}},
      {"QV7CameraGetFOVy o", {0.6}},
      {"QV7CameraGetLODbias o", {1.5}},
      {"QV7CameraGetAspectRatio o", {1.75}},
      {"QV7CameraGetFrustumOffset o", {0.0, 0.125}},
      {"QV7CameraGetNearClipDistance o", {0.25}},
      {"QV7CameraGetFarClipDistance o", {250.0}},
      {"QV7CameraGetOrthoWindow o", {4.0 * 1.75, 4.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_TRUE(near(eval(c.source), c.want));
  }
  EXPECT_EQ(eval("QV7CameraGetFrustumOffset o")[0].word, 0);
  struct Mapped {
    std::function<void()> set;
    const char* source;
    const char* result;
  } mapped[] = {
      {[&] { cam_->GetOgreCameraPointer()->setPolygonMode(Ogre::PM_POINTS); }, "QV7CameraGetPolygonMode o", "1"},
      {[&] { cam_->GetOgreCameraPointer()->setPolygonMode(Ogre::PM_SOLID); }, "QV7CameraGetPolygonMode o", "4"},
      {[&] { cam_->GetOgreCameraPointer()->setPolygonMode(Ogre::PM_WIREFRAME); }, "QV7CameraGetPolygonMode o", "8"},
      {[&] { cam_->SetProjectionType(Ogre::PT_ORTHOGRAPHIC); }, "QV7CameraGetProjectionType o", "4"},
      {[&] { cam_->SetProjectionType(Ogre::PT_PERSPECTIVE); }, "QV7CameraGetProjectionType o", "1"},
  };
  for (const Mapped& c : mapped) {
    SCOPED_TRACE(c.source);
    c.set();
    EXPECT_EQ(on(c.source), c.result);
  }
  EXPECT_TRUE(seen().empty());
}

// The camera's own and world directions, and its world up vector, against
// the rotations written out: the camera pitched by b under a node yawed by
// a looks along (-sin a cos b, sin b, -cos a cos b) in the world and along
// (0, sin b, -cos b) in its parent; rolled by r its up is (-sin r, cos r, 0).
TEST_F(Qv7CameraTest, DirectionsAndUpAreTheTurnedAxes)
{
  const double a = kPi / 2, b = kPi / 6;
  SNode* n = s_->GetNode("n");
  n->Yaw(static_cast<float>(a), SNode::QV7_LOCAL_TS);
  cam_->AttachToParent(n);
  cam_->Pitch(static_cast<float>(b), SNode::QV7_LOCAL_TS);
  EXPECT_TRUE(near(eval("QV7CameraGetDirection o"), {0.0, std::sin(b), -std::cos(b)}));
  EXPECT_TRUE(near(eval("QV7CameraGetDerivedDirection o"),
                   {-std::sin(a) * std::cos(b), std::sin(b), -std::cos(a) * std::cos(b)}));
  cam_->AttachToParent(s_->GetRootNode());
  for (double r : {kPi / 2, kPi / 6, -kPi / 3}) {
    SCOPED_TRACE(r);
    cam_->ResetOrientation();
    EXPECT_EQ(on("QV7ObjectRotateRoll o " + lit(r) + " 0"), "1");
    EXPECT_TRUE(near(eval("QV7CameraGetDerivedUp o"), {-std::sin(r), std::cos(r), 0.0}));
  }
}

// A node of another kind, or one that is gone, gives nil to every native
// without a line; the same arguments with the camera give a result.
TEST_F(Qv7CameraTest, EveryNativeRefusesWhatIsNotACamera)
{
  deadCamera();
  ASSERT_EQ(on("(_view o) != nil"), "1");
  seen();
  for (const Row& row : kRows) {
    const std::string name = row.name;
    if (name == "QV7CameraCreate" || name == "QV7CameraSetViewport") continue;
    const std::string source = name + " o" + row.args;
    SCOPED_TRACE(source);
    for (const char* other : {"n", "ball", "gone"}) {
      EXPECT_TRUE(gaveNil(source, other)) << other;
      EXPECT_TRUE(seen().empty()) << other;
    }
    // With the camera: a result, and no stand-in's line (the renderer may
    // write its own when the projection changes).
    EXPECT_FALSE(gaveNil(source));
    EXPECT_EQ(count(seen(), {2, name + " : not available in this build\n"}), 0);
  }
  // The viewport's row takes the camera second.
  for (const char* other : {"n", "ball", "gone"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(on("QV7CameraSetViewport (QV7CameraGetViewport cam) o", other), "nil");
    EXPECT_TRUE(seen().empty());
  }
  EXPECT_EQ(on("QV7CameraSetViewport (QV7CameraGetViewport o) o"), "1");
  // The window's picking buffer makes its textures again for the new
  // camera, and the renderer tells of them in its own lines.
  for (const LoggedLine& l : seen()) EXPECT_EQ(l.mask, 16) << l.text;
  EXPECT_EQ(on("QV7CameraSetViewport nil o"), "nil");
  EXPECT_EQ(on("QV7CameraSetViewport (QV7CameraGetViewport o) nil"), "nil");
  EXPECT_TRUE(seen().empty());
}

// A nil tuple or a nil component turns nothing; a point is looked at in
// world space.
TEST_F(Qv7CameraTest, LookAtTurnsTowardAWorldPoint)
{
  cam_->SetPosition(Ogre::Vector3(0, 0, 5));
  const Ogre::Quaternion before = cam_->GetOrientation();
  for (const char* source : {"QV7CameraLookAt o [1.0 nil 0.0]", "QV7CameraLookAt o nil",
                             "QV7CameraLookAt o [nil 0.0 0.0]", "QV7CameraLookAt o [1.0 0.0 nil]",
                             "QV7CameraLookAt nil [1.0 0.0 0.0]"}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(on(source), "nil");
    EXPECT_EQ(cam_->GetOrientation(), before);
  }
  // Under a node moved and turned, the target is still a world point.
  SNode* n = s_->GetNode("n");
  n->SetPosition(Ogre::Vector3(0, 3, 0));
  n->Yaw(0.7f, SNode::QV7_LOCAL_TS);
  cam_->AttachToParent(n);
  EXPECT_EQ(on("QV7CameraLookAt o [4.0 3.0 0.0]"), "1");
  const Ogre::Vector3 at = cam_->GetGlobalPosition();
  const Ogre::Vector3 want = (Ogre::Vector3(4, 3, 0) - at).normalisedCopy();
  EXPECT_TRUE(near(cam_->GetDirection(true, Ogre::Vector3::NEGATIVE_UNIT_Z), want))
      << cam_->GetDirection(true, Ogre::Vector3::NEGATIVE_UNIT_Z) << " " << want;
  EXPECT_TRUE(seen().empty());
}

// Creation: the camera's node and object, its clip distances and automatic
// aspect ratio; a taken name logs the engine's text; nil arguments give
// nil and make nothing.
TEST_F(Qv7CameraTest, CreationBindsTheCameraOrLogsWhy)
{
  EXPECT_EQ(cam_->GetNearClipDistance(), 0.1f);
  EXPECT_EQ(cam_->GetFarClipDistance(), 1000.0f);
  EXPECT_TRUE(cam_->GetOgreCameraPointer()->getAutoAspectRatio());
  EXPECT_EQ(cam_->GetOgreCameraPointer()->getParentSceneNode(), cam_->GetOgreSceneNodePointer());
  EXPECT_EQ(cam_->getCurrentViewPort(), nullptr);
  EXPECT_NE(objectOf(QV7T_OBJECT, cam_), NIL);
  EXPECT_EQ(on("[(QV7ObjectGetType o) (QV7ObjectGetName o) ((QV7ObjectGetScene o) == s)]"), "[2 \"cam\" 1]");
  const size_t nodes = s_->GetNodes().size();
  // The engine writes its own line for a taken name; the native's follows.
  struct Case {
    const char* source;
    const char* line;  // null for none of the native's
  } cases[] = {
      {"QV7CameraCreate s \"cam\"",
       "An exception has occurred : Can not add node named \"cam\", an element with the same name already exist!\n"},
      {"QV7CameraCreate s \"n\"",
       "An exception has occurred : Can not add node named \"n\", an element with the same name already exist!\n"},
      {"QV7CameraCreate s nil", nullptr},
      {"QV7CameraCreate nil \"other\"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_TRUE(gaveNil(c.source));
    const std::vector<LoggedLine> l = seen();
    if (c.line)
      EXPECT_EQ(count(l, {16, c.line}), 1) << ::testing::PrintToString(l);
    else
      EXPECT_TRUE(l.empty()) << ::testing::PrintToString(l);
    EXPECT_EQ(s_->GetNodes().size(), nodes);
  }
  EXPECT_EQ(s_->GetNode("cam"), cam_);
  EXPECT_EQ(s_->GetNode("n")->GetNodeType(), SNode::SO_NODE);
  // A second camera is made and answers as the first.
  EXPECT_EQ(on("(QV7CameraGetFarClipDistance QV7CameraCreate s \"second\") == (QV7CameraGetFarClipDistance o)"),
            "1");
  ASSERT_NE(s_->GetNode("second"), nullptr);
  EXPECT_EQ(s_->GetNode("second")->GetNodeType(), SNode::SO_CAMERA);
}

// The viewport that shows a camera: none until it is shown, then the
// viewport's object; none for a viewport without object; a viewport that
// is gone is told in the log.
TEST_F(Qv7CameraTest, TheViewportShowsTheCameraItWasGiven)
{
  SCamera* other = s_->CreateCamera("other");
  ASSERT_EQ(createObject(&m, ITOO(7), other, s_), 0);
  MMpull(&m);
  ASSERT_EQ(load("typeof vp = QV7_VIEWPORT;; typeof oc = QV7_OBJECT;;\n"
                 "fun mkvp() = set oc = QV7SceneGetObject s \"other\"; set vp = _view oc; 1;;",
                 "vp"),
            0);
  ScriptTest::call("mkvp");
  ASSERT_EQ(result, "1");
  SViewPort* viewport = held<SViewPort>(valueOf("vp"));
  ASSERT_NE(viewport, nullptr);
  EXPECT_TRUE(gaveNil("QV7CameraGetViewport o"));
  EXPECT_EQ(on("(QV7CameraGetViewport oc) == vp"), "1");
  EXPECT_EQ(on("QV7CameraSetViewport vp o"), "1");
  EXPECT_EQ(viewport->GetCamera(), cam_);
  EXPECT_EQ(cam_->getCurrentViewPort(), viewport);
  EXPECT_EQ(other->getCurrentViewPort(), nullptr);
  EXPECT_EQ(on("[((QV7CameraGetViewport o) == vp) ((QV7CameraGetViewport oc) == nil)]"), "[1 1]");
  // Shown, the automatic aspect ratio is the buffer's.
  EXPECT_TRUE(near(eval("QV7CameraGetAspectRatio o"), {320.0 / 240.0}));
  // A viewport the scripts do not hold has no object to give.
  float left = 0, top = 0, width = 0.5f, height = 0.5f;
  SWindow* window = kivoRoot->GetRenderWindowList().begin()->second;
  SViewPort* unbound = window->CreateViewport(other, 0, left, top, width, height);
  EXPECT_TRUE(gaveNil("QV7CameraGetViewport oc"));
  EXPECT_EQ(unbound->GetCamera(), other);
  // The viewport's object gone, its pointer is cleared.
  OBJdelTM(&m, QV7plugin.types[QV7T_VIEWPORT], valueOf("vp"));
  EXPECT_EQ(held<SViewPort>(valueOf("vp")), nullptr);
  EXPECT_EQ(cam_->getCurrentViewPort(), nullptr);
  seen();
  EXPECT_EQ(on("QV7CameraSetViewport vp o"), "nil");
  EXPECT_EQ(seen(), (std::vector<LoggedLine>{{16, "vp is NULL \n"}}));
  EXPECT_TRUE(gaveNil("QV7CameraGetViewport o"));
}

// The computed projection against its closed form; a matrix set reads
// back row by row, nil gives the computed one back, and a nil row is
// refused with the matrix kept.
TEST_F(Qv7CameraTest, TheProjectionMatrixIsReadAndSetRowByRow)
{
  cam_->SetPosition(Ogre::Vector3(0, 0, 5));
  EXPECT_EQ(on("(_view o) != nil"), "1");
  EXPECT_EQ(on("QV7CameraSetFOVy o 0.7853982"), "1");
  // Drawn in between, as a script's camera is.
  for (int i = 0; i < 2; i++) frame();
  seen();  // the renderer's lines about the new viewport
  const double f = 0.7853982, a = 320.0 / 240.0, N = 0.1, F = 1000.0, t = std::tan(f / 2);
  const double computed[4][4] = {{1 / (a * t), 0, 0, 0},
                                 {0, 1 / t, 0, 0},
                                 {0, 0, -(F + N) / (F - N), -2 * F * N / (F - N)},
                                 {0, 0, -1, 0}};
  EXPECT_TRUE(rowsAre(eval("QV7CameraGetProjectionMatrix o"), computed));
  // An off-centre perspective, then a matrix of no projection at all.
  const double offCentre[4][4] = {{2, 0, 0.5, 0}, {0, 3, 0.25, 0}, {0, 0, -1.5, -0.4}, {0, 0, -1, 0}};
  EXPECT_EQ(on("QV7CameraSetProjectionMatrix o " + rowsText(offCentre)), "1");
  EXPECT_TRUE(cam_->GetOgreCameraPointer()->isCustomProjectionMatrixEnabled());
  EXPECT_TRUE(rowsAre(eval("QV7CameraGetProjectionMatrix o"), offCentre));
  frame();
  const double custom[4][4] = {{1.5, 0.25, -0.5, 2}, {0, 3.25, 0.75, -1}, {0.125, 0, -1.5, -4}, {1, -2, 0.5, 0.0625}};
  EXPECT_EQ(on("QV7CameraSetProjectionMatrix o " + rowsText(custom)), "1");
  EXPECT_TRUE(rowsAre(eval("QV7CameraGetProjectionMatrix o"), custom));
  // A nil row: refused, the matrix kept.
  EXPECT_EQ(on("QV7CameraSetProjectionMatrix o [[1.0 0.0 0.0 0.0] nil [0.0 0.0 1.0 0.0] [0.0 0.0 0.0 1.0]]"), "nil");
  EXPECT_TRUE(rowsAre(eval("QV7CameraGetProjectionMatrix o"), custom));
  // A nil element reads 0.0.
  const double holed[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 0, -1}, {0, 0, -1, 0}};
  EXPECT_EQ(on("QV7CameraSetProjectionMatrix o [[2.0 nil 0.0 0.0] [0.0 2.0 0.0 0.0] [nil nil nil (-.1.0)] "
               "[0.0 0.0 (-.1.0) nil]]"),
            "1");
  EXPECT_TRUE(rowsAre(eval("QV7CameraGetProjectionMatrix o"), holed));
  // Matrices without an inverse bound no frustum: refused with the line,
  // the matrix kept, and the next frames drawn.
  const double counting[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
  const double zeroRow[4][4] = {{2, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, -1.5, -0.4}, {0, 0, -1, 0}};
  for (const auto* singular : {&counting, &zeroRow}) {
    seen();
    EXPECT_EQ(on("QV7CameraSetProjectionMatrix o " + rowsText(*singular)), "1");
    EXPECT_EQ(seen(), (std::vector<LoggedLine>{
                          {16, "QV7CameraSetProjectionMatrix matrix error : the matrix bounds no frustum\n"}}));
    EXPECT_TRUE(rowsAre(eval("QV7CameraGetProjectionMatrix o"), holed));
    for (int i = 0; i < 2; i++) frame();
  }
  EXPECT_EQ(on("QV7CameraSetProjectionMatrix o nil"), "1");
  EXPECT_FALSE(cam_->GetOgreCameraPointer()->isCustomProjectionMatrixEnabled());
  EXPECT_TRUE(rowsAre(eval("QV7CameraGetProjectionMatrix o"), computed));
  const std::vector<LoggedLine> l = seen();
  EXPECT_TRUE(l.empty()) << ::testing::PrintToString(l);
}

// The counts of the last frame: the sphere's triangles, drawn in one batch
// or more.
TEST_F(Qv7CameraTest, CountsAreThoseOfTheLastFrame)
{
  cam_->SetPosition(Ogre::Vector3(0, 0, 5));
  EXPECT_EQ(on("(_view o) != nil"), "1");
  EXPECT_EQ(on("[(QV7CameraGetTriangleCount o) (QV7CameraGetNumRenderedFaces o) (QV7CameraGetBatchCount o)]"),
            "[0 0 0]");
  for (int i = 0; i < 2; i++) frame();
  auto* ball = static_cast<SEntity*>(s_->GetNode("ball"));
  const size_t triangles = ball->GetMesh()->getSubMesh(0)->indexData->indexCount / 3;
  const std::string count = std::to_string(triangles);
  EXPECT_EQ(on("[(QV7CameraGetTriangleCount o) (QV7CameraGetNumRenderedFaces o)]"), "[" + count + " " + count + "]");
  EXPECT_EQ(on("(QV7CameraGetBatchCount o) >= 1"), "1");
}

// A result tuple the heap cannot hold: nil and the out-of-memory code.
TEST_F(Qv7CameraTest, AResultTupleTheHeapCannotHoldGivesNil)
{
  const int32_t savedMax = MAX_TAPE_SIZE;
  MAX_TAPE_SIZE = m.tapeSize;
  int32_t result = 0;
  for (const char* name : {"QV7CameraGetProjectionMatrix", "QV7CameraGetDerivedUp", "QV7CameraGetOrthoWindow"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(callTight(name, 1, [&] { MMpush(&m, objectOf(QV7T_OBJECT, cam_)); }, 0, &result), -1);
    EXPECT_EQ(result, NIL);
  }
  EXPECT_EQ(callTight("QV7CameraGetProjectionMatrix", 1, [&] { MMpush(&m, objectOf(QV7T_OBJECT, cam_)); }, 400,
                      &result),
            0);
  EXPECT_NE(result, NIL);
  MAX_TAPE_SIZE = savedMax;
}
