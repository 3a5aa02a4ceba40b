// The spatial queries of "QV7Object.pkg" in process: matrices, relative
// transforms, bounding boxes, screen coordinates, picks through the
// window's picking buffer and facing orientations, from scripts on the
// engine loaded on Xvfb, against values computed here from the transforms.
#include <OgreEntity.h>
#include <OgreMatrix3.h>
#include <OgreSubEntity.h>

#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_raycast.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_standins.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"
#include "plugins/qv7engine/widgets/tests/qv7_material_widget.h"

using namespace QV7;

namespace {

constexpr float kTolerance = 1e-5f;
const float kHalf = std::sqrt(0.5f);

// A script value read out of the heap at once: nil, a word, or a tuple.
struct Val {
  bool nil = true;
  int32_t word = NIL;
  std::vector<Val> items;

  bool isTuple() const { return !items.empty(); }
  size_t size() const { return items.size(); }
  const Val& operator[](size_t i) const { return items.at(i); }
  float f() const { return OTOF(word); }
  int32_t i() const { return OTOI(word); }
  std::vector<float> floats() const
  {
    std::vector<float> out;
    for (const Val& v : items) out.push_back(v.nil ? NAN : v.f());
    return out;
  }
  Ogre::Vector3 vector() const { return Ogre::Vector3(items.at(0).f(), items.at(1).f(), items.at(2).f()); }
  Ogre::Vector2 pair() const { return Ogre::Vector2(items.at(0).f(), items.at(1).f()); }
  // [x y z w] to the renderer's order.
  Ogre::Quaternion quaternion() const
  {
    return Ogre::Quaternion(items.at(3).f(), items.at(0).f(), items.at(1).f(), items.at(2).f());
  }
};

::testing::AssertionResult near(const Ogre::Vector3& got, const Ogre::Vector3& want)
{
  if (got.positionEquals(want, kTolerance)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " instead of " << want;
}
::testing::AssertionResult near(const Ogre::Vector2& got, const Ogre::Vector2& want)
{
  if (std::abs(got.x - want.x) <= kTolerance && std::abs(got.y - want.y) <= kTolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " instead of " << want;
}
// Component by component: the same quaternion, not only the same rotation.
::testing::AssertionResult near(const Ogre::Quaternion& got, const Ogre::Quaternion& want)
{
  for (int i = 0; i < 4; i++)
    if (!(std::abs(got[i] - want[i]) <= kTolerance)) return ::testing::AssertionFailure() << got << " instead of " << want;
  return ::testing::AssertionSuccess();
}
::testing::AssertionResult near(const std::vector<float>& got, const std::vector<float>& want)
{
  if (got.size() != want.size()) return ::testing::AssertionFailure() << got.size() << " values";
  for (size_t i = 0; i < want.size(); i++)
    if (!(std::abs(got[i] - want[i]) <= kTolerance))
      return ::testing::AssertionFailure() << "element " << i << ": " << got[i] << " instead of " << want[i];
  return ::testing::AssertionSuccess();
}

// The 16 elements of a matrix, row by row.
std::vector<float> rows(const Ogre::Matrix4& mx)
{
  std::vector<float> out;
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) out.push_back(mx[r][c]);
  return out;
}
// Translation, rotation and scale as one matrix: T R S.
Ogre::Matrix4 transform(const Ogre::Vector3& p, const Ogre::Quaternion& q, const Ogre::Vector3& s)
{
  Ogre::Matrix3 r;
  q.ToRotationMatrix(r);
  Ogre::Matrix4 out = Ogre::Matrix4::IDENTITY;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) out[i][j] = r[i][j] * s[j];
    out[i][3] = p[i];
  }
  return out;
}

// A scene "main" (global s) with the sphere ball of radius 1 at the origin
// and the camera cam at (0, 0, 5) looking at it under a vertical field of
// 45 degrees, shown by the viewport v over the whole 320 by 240 buffer.
class Qv7ObjectSpatialTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    Qv7SceneNativesTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(create(), NIL);
    ASSERT_EQ(run("typeof s = QV7_SCENE;; typeof ball = QV7_OBJECT;; typeof cam = QV7_OBJECT;;\n"
                  "typeof v = QV7_VIEWPORT;;\n"
                  "fun main() = set s = QV7SceneCreate _channel \"main\";\n"
                  "  set ball = QV7SphereCreate s nil \"ball\" 1.0 32 32;\n"
                  "  set cam = QV7CameraCreate s \"cam\"; QV7ObjectSetPosition cam [0.0 0.0 5.0];\n"
                  "  QV7CameraLookAt cam [0.0 0.0 0.0]; QV7CameraSetFOVy cam 0.7853982;\n"
                  "  set v = QV7ViewportCreate _channel _buf cam 0.0 0.0 1.0 1.0 0; 1;;"),
              "1");
    s_ = scene("main");
    ASSERT_NE(s_, nullptr);
    ball_ = static_cast<SEntity*>(s_->GetNode("ball"));
    cam_ = static_cast<SCamera*>(s_->GetNode("cam"));
    w_ = kivoRoot->GetRenderWindowList().begin()->second;
    v_ = held<SViewPort>(valueOf("v"));
    ASSERT_NE(v_, nullptr);
    ASSERT_EQ(v_->GetWidthPixels(), 320);
    ASSERT_EQ(v_->GetHeightPixels(), 240);
    frame();
    seen();
  }

  // Runs the expression (globals s, ball, cam, v) and reads its value.
  Val eval(const std::string& source)
  {
    static int serial = 0;
    const std::string name = "ev" + std::to_string(serial++);
    EXPECT_EQ(load("fun " + name + "() = " + source + ";;", name.c_str()), 0) << source;
    m.pp = envSlot_;
    MMpush(&m, valueOf(name.c_str()));
    const int rc = Minterpreter(&m);
    EXPECT_EQ(rc, 1) << source;
    Val v = rc == 1 ? read(MMget(&m, 0)) : Val{};
    m.pp = envSlot_;
    return v;
  }
  Val read(int32_t w, int depth = 0)
  {
    Val v;
    v.nil = w == NIL;
    v.word = w;
    if (!ISREF(w) || depth > 4) return v;
    const int32_t p = OTOP(w);
    if (MMtype(&m, p) == MM_RAW) return v;
    for (int32_t i = 0; i < MMsize(&m, p); i++) v.items.push_back(read(MMfetch(&m, p, i), depth + 1));
    return v;
  }
  // A plain node of the scene at a place, turned and scaled, linked under
  // a parent (the root for an empty name).
  SNode* node(const std::string& name, const Ogre::Vector3& at, const Ogre::Quaternion& q = Ogre::Quaternion::IDENTITY,
              const Ogre::Vector3& scale = Ogre::Vector3::UNIT_SCALE, const std::string& parent = "")
  {
    EXPECT_FALSE(eval("QV7SceneNodeCreate s \"" + name + "\"").nil) << name;
    SNode* n = s_->GetNode(name);
    if (!parent.empty()) n->AttachToParent(s_->GetNode(parent));
    n->SetPosition(at);
    n->SetOrientation(q);
    n->SetScale(scale);
    return n;
  }
  static std::string get(const std::string& name) { return "(QV7SceneGetNode s \"" + name + "\")"; }
  Ogre::SubEntity* ballSub() { return ball_->getOgreEntityPointer()->getSubEntity(0); }
  // Renders a frame, after which the window's picking buffer names this
  // sub-entity (or nothing) at (170, 110).
  void bufferNames(Ogre::SubEntity* subEntity)
  {
    ASSERT_NE(w_->GetSelectorBuffer(), nullptr);
    frame();
    ASSERT_EQ(w_->GetSelectorBuffer()->GetSelectedSubEntity(170, 110), subEntity);
  }
  // The ball's material, its object made by the scene package. A value
  // word is compared right after the run that gave it: the next run may
  // collect, which moves blocks.
  SMaterial* ballMaterial()
  {
    const Val material =
        eval("QV7SceneGetMaterial s nil \"" + std::string(ballSub()->getMaterialName()) + "\"");
    EXPECT_FALSE(material.nil);
    SMaterial* engine = held<SMaterial>(material.word);
    EXPECT_EQ(engine, s_->GetMaterial(ball_->GetGroupName(), ballSub()->getMaterialName(), true));
    return engine;
  }
  int32_t materialObject(SMaterial* material) { return objectOf(QV7T_MATERIAL, material); }

  SScene* s_ = nullptr;
  SEntity* ball_ = nullptr;
  SCamera* cam_ = nullptr;
  SWindow* w_ = nullptr;
  SViewPort* v_ = nullptr;
};

}  // namespace

// The world matrix is the renderer's full transform; the local one is built
// from the local orientation, position and scale. A child's world matrix is
// its parent's times its own local one, also right after its parent moved.
TEST_F(Qv7ObjectSpatialTest, MatricesAreTheNodesTransformsRowByRow)
{
  node("at", Ogre::Vector3(1, 2, 3));
  EXPECT_TRUE(near(eval("QV7ObjectGetWorldMatrix " + get("at")).floats(),
                   {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}));

  // 90 degrees about Y with scale 2: x goes to -z, z to x.
  node("turned", Ogre::Vector3(4, 5, 6), Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_Y),
       Ogre::Vector3(2, 2, 2));
  const std::vector<float> turned = eval("QV7ObjectGetMatrix " + get("turned")).floats();
  EXPECT_TRUE(near(turned, {0, 0, 2, 4, 0, 2, 0, 5, -2, 0, 0, 6, 0, 0, 0, 1}));
  // Exact zeros are the word 0, whatever their sign.
  const Val words = eval("QV7ObjectGetMatrix " + get("turned"));
  for (int i : {1, 4, 6, 9, 12, 13, 14}) EXPECT_EQ(words[i].word, 0) << i;

  // Under a turned, scaled, moved parent: the local matrix against T R S,
  // the world one against the renderer's inheritance (the parent's scale
  // taken per axis, no shear: the position through the parent's transform,
  // orientations and scales composed).
  const Ogre::Quaternion pq(Ogre::Degree(40), Ogre::Vector3(1, 2, 3).normalisedCopy());
  const Ogre::Quaternion cq(Ogre::Degree(-25), Ogre::Vector3(0, 1, 1).normalisedCopy());
  node("top", Ogre::Vector3::ZERO);
  node("parent", Ogre::Vector3(1, -2, 0.5f), pq, Ogre::Vector3(2, 0.5f, 1.5f), "top");
  node("child", Ogre::Vector3(0.5f, 1, -1), cq, Ogre::Vector3(1, 3, 0.25f), "parent");
  const Ogre::Matrix4 local = transform(Ogre::Vector3(0.5f, 1, -1), cq, Ogre::Vector3(1, 3, 0.25f));
  EXPECT_TRUE(near(eval("QV7ObjectGetMatrix " + get("child")).floats(), rows(local)));
  const Ogre::Vector3 ps(2, 0.5f, 1.5f), cs(1, 3, 0.25f), cp(0.5f, 1, -1);
  const auto world = [&](const Ogre::Vector3& pp) { return transform(pp + pq * (ps * cp), pq * cq, ps * cs); };
  EXPECT_TRUE(near(eval("QV7ObjectGetWorldMatrix " + get("child")).floats(), rows(world(Ogre::Vector3(1, -2, 0.5f)))));
  // The parent moves, then the node above it; the child is asked at once.
  s_->GetNode("parent")->SetPosition(Ogre::Vector3(-3, 0, 2));
  EXPECT_TRUE(near(eval("QV7ObjectGetWorldMatrix " + get("child")).floats(), rows(world(Ogre::Vector3(-3, 0, 2)))));
  s_->GetNode("top")->SetPosition(Ogre::Vector3(0, 7, 0));
  EXPECT_TRUE(near(eval("QV7ObjectGetWorldMatrix " + get("child")).floats(), rows(world(Ogre::Vector3(-3, 7, 2)))));

  // Three nodes above a leaf, the top one moved: a world position set on
  // the leaf is where its world matrix puts it.
  node("g1", Ogre::Vector3(1, 0, 0), Ogre::Quaternion(Ogre::Degree(30), Ogre::Vector3::UNIT_Z));
  node("g2", Ogre::Vector3(0, 1, 0), Ogre::Quaternion::IDENTITY, Ogre::Vector3(2, 2, 2), "g1");
  node("g3", Ogre::Vector3(0, 0, 1), Ogre::Quaternion::IDENTITY, Ogre::Vector3::UNIT_SCALE, "g2");
  node("leaf", Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY, Ogre::Vector3::UNIT_SCALE, "g3");
  eval("QV7ObjectGetWorldMatrix " + get("leaf"));
  s_->GetNode("g1")->SetPosition(Ogre::Vector3(-4, 2, 0));
  ASSERT_EQ(eval("QV7ObjectSetGlobalPosition " + get("leaf") + " [3.0 (-.1.0) 2.0]").word, ITOO(1));
  const std::vector<float> leaf = eval("QV7ObjectGetWorldMatrix " + get("leaf")).floats();
  ASSERT_EQ(leaf.size(), 16u);
  EXPECT_TRUE(near(Ogre::Vector3(leaf[3], leaf[7], leaf[11]), Ogre::Vector3(3, -1, 2)));

  EXPECT_TRUE(eval("QV7ObjectGetMatrix nil").nil);
  EXPECT_TRUE(eval("QV7ObjectGetWorldMatrix nil").nil);
}

// Against a turned, moved and scaled reference: the node's world position
// in the reference's frame, its world orientation relative to the
// reference's (a unit quaternion, whatever the scales), and the ratio of
// the world scales.
TEST_F(Qv7ObjectSpatialTest, RelativeTransformsFollowTheReferenceFrame)
{
  const Ogre::Quaternion rq(Ogre::Degree(90), Ogre::Vector3::UNIT_Y);
  const Ogre::Quaternion kq(Ogre::Degree(30), Ogre::Vector3(1, 0, 1).normalisedCopy());
  const Ogre::Vector3 rp(2, 0, -1), kp(3, 1, 2), rs(2, 2, 2), ks(1, 2, 3);
  node("holder", Ogre::Vector3(0, 5, 0));
  node("ref", rp - Ogre::Vector3(0, 5, 0), rq, rs, "holder");
  node("k", kp, kq, ks);
  const std::string pair = get("k") + " " + get("ref");
  EXPECT_TRUE(near(eval("QV7ObjectGetPositionInObjectRef " + pair).vector(), (rq.Inverse() * (kp - rp)) / rs));
  const Val q = eval("QV7ObjectGetOrientationInObjectRef " + pair);
  const Ogre::Quaternion want = rq.Inverse() * kq;
  EXPECT_TRUE(near(q.quaternion(), want.w < 0 ? -want : want) || near(q.quaternion(), want.w < 0 ? want : -want));
  EXPECT_NEAR(q.quaternion().Norm(), 1, kTolerance);
  EXPECT_TRUE(near(eval("QV7ObjectGetScaleInObjectRef " + pair).vector(), ks / rs));
  // The node above the reference moves; the reference is asked at once.
  s_->GetNode("holder")->SetPosition(Ogre::Vector3(0, 5, 3));
  EXPECT_TRUE(near(eval("QV7ObjectGetPositionInObjectRef " + pair).vector(),
                   (rq.Inverse() * (kp - rp - Ogre::Vector3(0, 0, 3))) / rs));

  // A child of the reference: its local transform.
  node("inside", Ogre::Vector3(1, 2, 3), kq, Ogre::Vector3(0.5f, 0.5f, 0.5f), "ref");
  const std::string in = get("inside") + " " + get("ref");
  EXPECT_TRUE(near(eval("QV7ObjectGetPositionInObjectRef " + in).vector(), Ogre::Vector3(1, 2, 3)));
  const Ogre::Quaternion relative = eval("QV7ObjectGetOrientationInObjectRef " + in).quaternion();
  EXPECT_NEAR(std::abs(relative.Dot(kq)), 1, kTolerance) << relative;
  EXPECT_TRUE(near(eval("QV7ObjectGetScaleInObjectRef " + in).vector(), Ogre::Vector3(0.5f, 0.5f, 0.5f)));
  // A reference of zero scale on an axis gives (1, 1, 1).
  s_->GetNode("ref")->GetOgreSceneNodePointer()->setScale(2, 0, 2);
  s_->GetNode("ref")->SetDirty(true);
  EXPECT_TRUE(near(eval("QV7ObjectGetScaleInObjectRef " + pair).vector(), Ogre::Vector3::UNIT_SCALE));

  for (const char* native :
       {"QV7ObjectGetPositionInObjectRef", "QV7ObjectGetOrientationInObjectRef", "QV7ObjectGetScaleInObjectRef"}) {
    SCOPED_TRACE(native);
    EXPECT_TRUE(eval(std::string(native) + " nil " + get("ref")).nil);
    EXPECT_TRUE(eval(std::string(native) + " " + get("k") + " nil").nil);
  }
}

// [size centre orientation]: the children's boxes only for the flag 1; a
// plain node has no box of its own (the line and nil for its size, the
// origin for its centre); the orientation is the local one in both spaces.
TEST_F(Qv7ObjectSpatialTest, BoundingBoxesGiveSizeCentreAndLocalOrientation)
{
  const Val box = eval("QV7ObjectGetBoundingBoxInfo ball 0");
  ASSERT_EQ(box.size(), 3u);
  EXPECT_TRUE(near(box[0].vector(), Ogre::Vector3(2, 2, 2)));
  EXPECT_TRUE(near(box[1].vector(), Ogre::Vector3::ZERO));
  EXPECT_TRUE(near(box[2].quaternion(), Ogre::Quaternion::IDENTITY));
  // A larger sphere under the ball counts for the flag 1 only.
  ASSERT_FALSE(eval("QV7SphereCreate s nil \"outer\" 3.0 16 16").nil);
  s_->GetNode("outer")->AttachToParent(ball_);
  for (const char* native : {"QV7ObjectGetBoundingBoxInfo", "QV7ObjectGetWorldBoundingBoxInfo"}) {
    SCOPED_TRACE(native);
    EXPECT_TRUE(near(eval(std::string(native) + " ball 1")[0].vector(), Ogre::Vector3(6, 6, 6)));
    EXPECT_TRUE(near(eval(std::string(native) + " ball 2")[0].vector(), Ogre::Vector3(2, 2, 2)));
  }
  eval("QV7ObjectDestroy " + get("outer"));

  // Scaled 2, moved and turned under a turned parent: the local box scales
  // with the world scale and keeps its centre; the world box grows round
  // the world position.
  node("holder", Ogre::Vector3(0, 0, 20), Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_Z));
  const Ogre::Quaternion q(Ogre::Degree(90), Ogre::Vector3::UNIT_X);
  ASSERT_FALSE(eval("QV7SphereCreate s nil \"big\" 1.0 16 16").nil);
  SNode* big = s_->GetNode("big");
  big->AttachToParent(s_->GetNode("holder"));
  big->SetPosition(Ogre::Vector3(1, 0, 0));
  big->SetOrientation(q);
  big->SetScale(Ogre::Vector3(2, 2, 2));
  frame();
  const Val local = eval("QV7ObjectGetBoundingBoxInfo " + get("big") + " nil");
  EXPECT_TRUE(near(local[0].vector(), Ogre::Vector3(4, 4, 4)));
  EXPECT_TRUE(near(local[1].vector(), Ogre::Vector3::ZERO));
  EXPECT_TRUE(near(local[2].quaternion(), q));
  const Val world = eval("QV7ObjectGetWorldBoundingBoxInfo " + get("big") + " 0");
  EXPECT_TRUE(near(world[0].vector(), Ogre::Vector3(4, 4, 4)));
  EXPECT_TRUE(near(world[1].vector(), Ogre::Vector3(0, 1, 20)));  // (1, 0, 0) turned about Z
  EXPECT_TRUE(near(world[2].quaternion(), q));

  // A plain node over spheres of radius 1 and 0.5.
  node("group", Ogre::Vector3(0, 0, 30));
  for (const char* sphere : {"one", "half"}) {
    const std::string radius = std::string(sphere) == "one" ? "1.0" : "0.5";
    ASSERT_FALSE(eval("QV7SphereCreate s nil \"" + std::string(sphere) + "\" " + radius + " 16 16").nil);
    s_->GetNode(sphere)->AttachToParent(s_->GetNode("group"));
  }
  frame();
  seen();
  for (const char* native : {"QV7ObjectGetBoundingBoxInfo", "QV7ObjectGetWorldBoundingBoxInfo"}) {
    SCOPED_TRACE(native);
    const Val all = eval(std::string(native) + " " + get("group") + " 1");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(near(all[0].vector(), Ogre::Vector3(2, 2, 2)));
    EXPECT_TRUE(near(all[1].vector(), Ogre::Vector3::ZERO));  // its own centre throws; dropped
    EXPECT_TRUE(seen().empty());
    const std::string line = std::string("An exception has occurred: SNode::") +
                             (std::string(native) == "QV7ObjectGetBoundingBoxInfo" ? "GetBoundingBoxSize"
                                                                                   : "GetWorldBoundingBoxSize") +
                             " : This SNode object do not manage any bounding box!\n";
    for (const char* flag : {"0", "2", "nil", "(-1)"}) {
      SCOPED_TRACE(flag);
      EXPECT_TRUE(eval(std::string(native) + " " + get("group") + " " + flag).nil);
      const std::vector<LoggedLine> l = seen();
      EXPECT_EQ(l, (std::vector<LoggedLine>{{16, line}}));
    }
    EXPECT_TRUE(eval(std::string(native) + " nil 1").nil);
  }
  // A camera has a box of its own.
  EXPECT_EQ(eval("QV7ObjectGetBoundingBoxInfo cam 0").size(), 3u);
  EXPECT_TRUE(seen().empty());
}

// The node's origin through the camera: fractions of the viewport from its
// top left corner, or pixels truncated toward zero; nil behind the camera
// and in its plane.
TEST_F(Qv7ObjectSpatialTest, ScreenCoordinatesFollowTheCamerasProjection)
{
  const float t = std::tan(static_cast<float>(M_PI) / 8), a = 320.0f / 240.0f;
  struct Case {
    Ogre::Vector3 at;
    Ogre::Vector2 fraction;
  } cases[] = {
      {Ogre::Vector3(0, 0, 0), Ogre::Vector2(0.5f, 0.5f)},
      {Ogre::Vector3(1, 0, 0), Ogre::Vector2((1 + 0.2f / (a * t)) / 2, 0.5f)},
      {Ogre::Vector3(0, 1, 0), Ogre::Vector2(0.5f, (1 - 0.2f / t) / 2)},
      {Ogre::Vector3(-1, -0.5f, 3), Ogre::Vector2((1 - 0.5f / (a * t)) / 2, (1 + 0.25f / t) / 2)},
  };
  EXPECT_NEAR(cases[1].fraction.x, 0.68107f, 1e-5);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.at));
    node("p", c.at);
    EXPECT_TRUE(near(eval("QV7ObjectGetScreenCoord " + get("p") + " v").pair(), c.fraction));
    const Val pixel = eval("QV7ObjectGetScreenPixelCoord " + get("p") + " v");
    ASSERT_EQ(pixel.size(), 2u);
    EXPECT_EQ(pixel[0].i(), static_cast<int32_t>(320 * c.fraction.x));
    EXPECT_EQ(pixel[1].i(), static_cast<int32_t>(240 * c.fraction.y));
    eval("QV7ObjectDestroy " + get("p"));
  }
  EXPECT_EQ(eval("QV7ObjectGetScreenPixelCoord ball v").items.size(), 2u);
  EXPECT_EQ(eval("QV7ObjectGetScreenPixelCoord ball v")[0].i(), 160);
  EXPECT_EQ(eval("QV7ObjectGetScreenPixelCoord ball v")[1].i(), 120);

  // In the camera's plane, behind it: nil. Off the view but in front of it:
  // a place outside [0 1].
  for (const Ogre::Vector3& at : {Ogre::Vector3(0, 0, 5), Ogre::Vector3(3, 1, 5), Ogre::Vector3(0, 0, 9)}) {
    SCOPED_TRACE(::testing::PrintToString(at));
    node("p", at);
    EXPECT_TRUE(eval("QV7ObjectGetScreenCoord " + get("p") + " v").nil);
    EXPECT_TRUE(eval("QV7ObjectGetScreenPixelCoord " + get("p") + " v").nil);
    eval("QV7ObjectDestroy " + get("p"));
  }
  node("p", Ogre::Vector3(10, 0, 0));
  EXPECT_GT(eval("QV7ObjectGetScreenCoord " + get("p") + " v")[0].f(), 1);
  EXPECT_GT(eval("QV7ObjectGetScreenPixelCoord " + get("p") + " v")[0].i(), 320);
  EXPECT_TRUE(seen().empty());

  // Nil arguments; a viewport without camera; a dead viewport, logged by
  // the pixel native only.
  for (const char* native : {"QV7ObjectGetScreenCoord", "QV7ObjectGetScreenPixelCoord"}) {
    EXPECT_TRUE(eval(std::string(native) + " nil v").nil);
    EXPECT_TRUE(eval(std::string(native) + " ball nil").nil);
  }
  v_->SetCamera(nullptr);
  EXPECT_TRUE(eval("QV7ObjectGetScreenCoord ball v").nil);
  EXPECT_TRUE(eval("QV7ObjectGetScreenPixelCoord ball v").nil);
  EXPECT_TRUE(seen().empty());
  v_->SetCamera(cam_);
  EXPECT_FALSE(eval("QV7ObjectGetScreenCoord ball v").nil);
  ASSERT_FALSE(eval("QV7ViewportDestroy v").nil);
  seen();
  EXPECT_TRUE(eval("QV7ObjectGetScreenCoord ball v").nil);
  EXPECT_TRUE(seen().empty());
  EXPECT_TRUE(eval("QV7ObjectGetScreenPixelCoord ball v").nil);
  EXPECT_EQ(seen(), (std::vector<LoggedLine>{{16, "vp is NULL \n"}}));
}

// Pixels count from the viewport's own top left corner: a viewport over the
// window's right half shows the ball's centre at its (80, 120), the
// window's (240, 120).
TEST_F(Qv7ObjectSpatialTest, PixelsCountFromTheViewportsCorner)
{
  w_->SetSelectorEnable(false);
  v_->SetPositionAndSize(0.5f, 0, 0.5f, 1);
  frame();
  ASSERT_EQ(v_->GetLeftPixels(), 160);
  const Val pixel = eval("QV7ObjectGetScreenPixelCoord ball v");
  ASSERT_EQ(pixel.size(), 2u);
  EXPECT_EQ(pixel[0].i(), 80);
  EXPECT_EQ(pixel[1].i(), 120);
  EXPECT_TRUE(near(eval("QV7ObjectGetScreenCoord ball v").pair(), Ogre::Vector2(0.5f, 0.5f)));
  const Val info = eval("QV7ObjectGetInfo v 80 120");
  ASSERT_EQ(info.size(), 3u);
  EXPECT_EQ(info[0].word, valueOf("ball"));
  // The ball's window pixel, taken as the viewport's, lies beyond the window.
  EXPECT_TRUE(eval("QV7ObjectGetInfo v 240 120").nil);
  EXPECT_TRUE(eval("QV7ObjectGetInfoEx v 240 120").nil);
}

// With the picking buffer off the window casts along the camera ray through
// the scene's boxes: the ball's box face at z 1.
TEST_F(Qv7ObjectSpatialTest, PicksWithoutThePickingBufferHitTheBoxes)
{
  w_->SetSelectorEnable(false);
  SMaterial* material = ballMaterial();
  const Val info = eval("QV7ObjectGetInfo v 160 120");
  ASSERT_EQ(info.size(), 3u);
  EXPECT_EQ(info[0].word, valueOf("ball"));
  EXPECT_EQ(info[1].word, materialObject(material));
  EXPECT_EQ(info[2].word, ITOO(0));
  const Val ex = eval("QV7ObjectGetInfoEx v 160 120");
  ASSERT_EQ(ex.size(), 13u);
  EXPECT_EQ(ex[0].word, valueOf("ball"));
  EXPECT_EQ(ex[1].word, materialObject(material));
  EXPECT_EQ(ex[2].word, ITOO(0));
  EXPECT_NEAR(ex[3].f(), 4, 0.02);
  EXPECT_EQ(ex[4].word, ITOO(0));
  for (int k = 0; k < 3; k++) {
    EXPECT_TRUE(near(ex[5 + k].vector(), Ogre::Vector3::ZERO));  // a box has no triangle
    EXPECT_TRUE(near(ex[8 + k].pair(), Ogre::Vector2::ZERO));
  }
  EXPECT_TRUE(near(ex[11].vector(), Ogre::Vector3(0, 0, 5 - ex[3].f())));
  EXPECT_NEAR(ex[11].vector().z, 1, 0.02);
  EXPECT_TRUE(near(ex[12].pair(), Ogre::Vector2::ZERO));
  // The pick is the window's last one.
  EXPECT_EQ(w_->GetLastRayCast().entity, ball_);

  EXPECT_TRUE(eval("QV7ObjectGetInfo v 2 2").nil);
  EXPECT_TRUE(eval("QV7ObjectGetInfoEx v 2 2").nil);
  // Beyond the viewport's edges nothing is picked, right after a pick of
  // the ball (the window keeps that one for pixels outside its viewports).
  for (const char* at : {"330 120", "160 250", "(-1) 120", "160 (-1)"}) {
    SCOPED_TRACE(at);
    ASSERT_FALSE(eval("QV7ObjectGetInfo v 160 120").nil);
    EXPECT_TRUE(eval(std::string("QV7ObjectGetInfo v ") + at).nil);
    ASSERT_FALSE(eval("QV7ObjectGetInfo v 160 120").nil);
    EXPECT_TRUE(eval(std::string("QV7ObjectGetInfoEx v ") + at).nil);
  }
  for (const char* args : {"nil 160 120", "v nil 120", "v 160 nil"}) {
    SCOPED_TRACE(args);
    EXPECT_TRUE(eval(std::string("QV7ObjectGetInfo ") + args).nil);
    EXPECT_TRUE(eval(std::string("QV7ObjectGetInfoEx ") + args).nil);
  }
  // A viewport without camera picks nothing; a dead one gives nil.
  v_->SetCamera(nullptr);
  EXPECT_TRUE(eval("QV7ObjectGetInfo v 160 120").nil);
  v_->SetCamera(cam_);
  ASSERT_FALSE(eval("QV7ViewportDestroy v").nil);
  EXPECT_TRUE(eval("QV7ObjectGetInfo v 160 120").nil);
  EXPECT_TRUE(eval("QV7ObjectGetInfoEx v 160 120").nil);
}

// The window's picking buffer, naming the ball's sub-entity: mode 1
// casts on its box, mode 2 on its triangles; the extended pick is the exact
// cast's record.
TEST_F(Qv7ObjectSpatialTest, PicksThroughThePickingBufferGiveTheNamedSubEntity)
{
  SMaterial* material = ballMaterial();
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    w_->SetSelectorMode(mode);
    bufferNames(ballSub());
    const Val info = eval("QV7ObjectGetInfo v 170 110");
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[0].word, valueOf("ball"));
    EXPECT_EQ(info[1].word, materialObject(material));
    EXPECT_EQ(info[2].word, ITOO(0));
  }

  // Mode 2 over a material a widget draws into: the texture coordinates
  // too. The record of the same cast, made here.
  auto widget = std::make_unique<Qv7MaterialWidget>(s_, material);
  float nx = 170.0f / 320, ny = 110.0f / 240;
  const SRaycastResult want = SRaycast::Cast(cam_, nx, ny, ballSub(), false);
  ASSERT_GT(want.distance, 0);
  const Val ex = eval("QV7ObjectGetInfoEx v 170 110");
  widget.reset();
  ASSERT_EQ(ex.size(), 13u);
  EXPECT_EQ(ex[0].word, valueOf("ball"));
  EXPECT_EQ(ex[1].word, materialObject(material));
  EXPECT_EQ(ex[2].word, ITOO(0));
  EXPECT_NEAR(ex[3].f(), want.distance, kTolerance);
  EXPECT_EQ(ex[4].word, ITOO(static_cast<int32_t>(want.faceIndex)));
  for (int k = 0; k < 3; k++) {
    EXPECT_TRUE(near(ex[5 + k].vector(), want.vertices[k])) << k;
    EXPECT_TRUE(near(ex[8 + k].pair(), want.uvs[k])) << k;
  }
  EXPECT_TRUE(near(ex[11].vector(), want.position));
  EXPECT_TRUE(near(ex[12].pair(), want.uv));
  EXPECT_NE(want.uv, Ogre::Vector2::ZERO);
  // The hit lies on the unit sphere's faceted surface, in front.
  EXPECT_NEAR(want.position.length(), 1, 0.01);
  EXPECT_GT(want.position.z, 0);

  // An entity without object: nil in the object slot, and no extended pick.
  // It stands in front of the ball.
  SEntity* bare = s_->CreateSphere(ball_->GetGroupName(), "bare", 1.0f, 8, 8);
  bare->SetPosition(Ogre::Vector3(0, 0, 2));
  bufferNames(bare->getOgreEntityPointer()->getSubEntity(0));
  const Val orphan = eval("QV7ObjectGetInfo v 170 110");
  ASSERT_EQ(orphan.size(), 3u);
  EXPECT_TRUE(orphan[0].nil);
  EXPECT_EQ(orphan[1].word, materialObject(material));  // the same material: the same object
  EXPECT_EQ(orphan[2].word, ITOO(0));
  EXPECT_TRUE(eval("QV7ObjectGetInfoEx v 170 110").nil);
  // A buffer that names nothing (both spheres hidden): nil.
  bare->SetVisible(false, false);
  ball_->SetVisible(false, false);
  bufferNames(nullptr);
  EXPECT_TRUE(eval("QV7ObjectGetInfo v 170 110").nil);
  EXPECT_TRUE(eval("QV7ObjectGetInfoEx v 170 110").nil);
}

// A picked material without an object gets one, under the scene's object
// on its channel; later picks find it again.
TEST_F(Qv7ObjectSpatialTest, APickedMaterialGetsItsObjectOnce)
{
  SMaterial* material = s_->GetMaterial(ball_->GetGroupName(), ballSub()->getMaterialName(), true);
  ASSERT_NE(material, nullptr);
  ASSERT_EQ(objectOf(QV7T_MATERIAL, material), NIL);
  w_->SetSelectorEnable(false);
  const Val info = eval("QV7ObjectGetInfo v 160 120");
  ASSERT_EQ(info.size(), 3u);
  ASSERT_NE(materialObject(material), NIL);
  EXPECT_EQ(info[1].word, materialObject(material));
  const int32_t record = OBJfindTH(&m, QV7plugin.types[QV7T_MATERIAL], handle(material));
  EXPECT_EQ(MMfetch(&m, record, OBJ_CHANNEL), MMfetch(&m, OBJfindTH(&m, QV7plugin.types[QV7T_SCENE], handle(s_)), 1));
  EXPECT_EQ(MMfetch(&m, record, OBJ_FATHER_TYPE), ITOO(QV7plugin.types[QV7T_SCENE]));
  // The evaluation may collect and move the object: read it after.
  const Val again = eval("QV7ObjectGetInfoEx v 160 120");
  ASSERT_GE(again.size(), 2u);
  EXPECT_EQ(again[1].word, materialObject(material));
  EXPECT_EQ(OBJcountT(&m, QV7plugin.types[QV7T_MATERIAL]), 1);
}

// The other node's axis (local -Z unless given) turned by the shortest arc
// toward the node; a lock component of 0 keeps the node's own world axis.
TEST_F(Qv7ObjectSpatialTest, FacingOrientationsTurnTheOtherNodesAxisTowardTheNode)
{
  const Ogre::Quaternion own(Ogre::Degree(30), Ogre::Vector3::UNIT_X);
  node("a", Ogre::Vector3(5, 0, 0), own);
  node("o", Ogre::Vector3::ZERO);
  const std::string pair = get("a") + " " + get("o");
  // -Z to +X: a quarter turn about -Y.
  EXPECT_TRUE(near(eval("QV7ObjectGetNodeFacingOrientation " + pair + " nil nil").quaternion(),
                   Ogre::Quaternion(kHalf, 0, -kHalf, 0)));
  // Every axis locked: the node's own world orientation.
  EXPECT_TRUE(near(eval("QV7ObjectGetNodeFacingOrientation " + pair + " nil [0 0 0]").quaternion(), own));
  // Nil lock components and a lock other than 0 change nothing.
  EXPECT_TRUE(near(eval("QV7ObjectGetNodeFacingOrientation " + pair + " [nil nil nil] [nil 3 nil]").quaternion(),
                   Ogre::Quaternion(kHalf, 0, -kHalf, 0)));
  // The other's +X already points at the node: no turn.
  EXPECT_TRUE(near(eval("QV7ObjectGetNodeFacingOrientation " + pair + " [2.0 0.0 0.0] nil").quaternion(),
                   Ogre::Quaternion::IDENTITY));
  // Only the x component given: (1, 0, -1) turned to +X, an eighth turn
  // about -Y.
  const Ogre::Quaternion eighth(Ogre::Degree(-45), Ogre::Vector3::UNIT_Y);
  EXPECT_TRUE(near(eval("QV7ObjectGetNodeFacingOrientation " + pair + " [1.0 nil nil] nil").quaternion(), eighth));

  // The other turned a quarter about Y looks along -X, away from the node:
  // the half turn about the generated axis -Y, composed.
  s_->GetNode("o")->SetOrientation(Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_Y));
  const Ogre::Quaternion away = eval("QV7ObjectGetNodeFacingOrientation " + pair + " nil nil").quaternion();
  EXPECT_TRUE(near(away, Ogre::Quaternion(-kHalf, 0, kHalf, 0)) || near(away, Ogre::Quaternion(kHalf, 0, -kHalf, 0)))
      << away;
  EXPECT_TRUE(near(away * Ogre::Vector3::NEGATIVE_UNIT_Z, Ogre::Vector3::UNIT_X));

  // A y axis of the node's own among the turned x and z.
  s_->GetNode("o")->SetOrientation(Ogre::Quaternion::IDENTITY);
  const Ogre::Quaternion turned(kHalf, 0, -kHalf, 0);
  Ogre::Quaternion mixed;
  mixed.FromAxes(turned.xAxis(), own.yAxis(), turned.zAxis());
  EXPECT_TRUE(near(eval("QV7ObjectGetNodeFacingOrientation " + pair + " nil [1 0 1]").quaternion(), mixed));

  // A node at the other's place: no direction, no turn.
  node("same", Ogre::Vector3::ZERO);
  EXPECT_TRUE(near(eval("QV7ObjectGetNodeFacingOrientation " + get("same") + " " + get("o") + " nil nil").quaternion(),
                   Ogre::Quaternion::IDENTITY));

  EXPECT_TRUE(eval("QV7ObjectGetNodeFacingOrientation nil " + get("o") + " nil nil").nil);
  EXPECT_TRUE(eval("QV7ObjectGetNodeFacingOrientation " + get("a") + " nil nil nil").nil);
}

// An axis component that reads as NaN is 0 (scripts cannot write one: the
// tuple is made here).
TEST_F(Qv7ObjectSpatialTest, ANaNAxisComponentReadsZero)
{
  node("a", Ogre::Vector3(5, 0, 0));
  node("o", Ogre::Vector3::ZERO);
  m.gcLock++;
  for (float f : {1.0f, std::nanf(""), std::nanf("")}) MMpush(&m, FTOO(f));
  ASSERT_TRUE(QV7args::makeTuple(&m, 3));
  const int32_t axis = MMpull(&m);
  const int32_t q = call("QV7ObjectGetNodeFacingOrientation",
                         {objectOf(QV7T_OBJECT, s_->GetNode("a")), objectOf(QV7T_OBJECT, s_->GetNode("o")), axis, NIL});
  const Val facing = read(q);
  m.gcLock--;
  EXPECT_TRUE(near(facing.quaternion(), Ogre::Quaternion::IDENTITY));
}

// A result tuple the heap cannot hold: nil and the out-of-memory code.
TEST_F(Qv7ObjectSpatialTest, ResultTuplesTheHeapCannotHoldGiveNil)
{
  w_->SetSelectorEnable(false);
  ballMaterial();  // the pick's material object exists before
  const int32_t savedMax = MAX_TAPE_SIZE;
  MAX_TAPE_SIZE = m.tapeSize;
  // Arguments by name, read when pushed (a collection moves blocks).
  struct Case {
    const char* native;
    std::vector<const char*> args;
  } cases[] = {
      {"QV7ObjectGetMatrix", {"ball"}},
      {"QV7ObjectGetWorldMatrix", {"ball"}},
      {"QV7ObjectGetPositionInObjectRef", {"ball", "cam"}},
      {"QV7ObjectGetOrientationInObjectRef", {"ball", "cam"}},
      {"QV7ObjectGetScaleInObjectRef", {"ball", "cam"}},
      {"QV7ObjectGetBoundingBoxInfo", {"ball", "0"}},
      {"QV7ObjectGetWorldBoundingBoxInfo", {"ball", "0"}},
      {"QV7ObjectGetScreenCoord", {"ball", "v"}},
      {"QV7ObjectGetScreenPixelCoord", {"ball", "v"}},
      {"QV7ObjectGetInfo", {"v", "160", "120"}},
      {"QV7ObjectGetInfoEx", {"v", "160", "120"}},
      {"QV7ObjectGetNodeFacingOrientation", {"ball", "cam", "nil", "nil"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.native);
    const auto push = [&] {
      for (const char* a : c.args) {
        const std::string name = a;
        if (name == "nil") MMpush(&m, NIL);
        else if (std::isdigit(static_cast<unsigned char>(name[0]))) MMpush(&m, ITOO(std::stoi(name)));
        else MMpush(&m, valueOf(a));
      }
    };
    int32_t result = 0;
    EXPECT_EQ(callTight(c.native, static_cast<int>(c.args.size()), push, 0, &result), -1);
    EXPECT_EQ(result, NIL);
    EXPECT_EQ(callTight(c.native, static_cast<int>(c.args.size()), push, 400, &result), 0);
    EXPECT_NE(result, NIL);
  }
  MAX_TAPE_SIZE = savedMax;
}
