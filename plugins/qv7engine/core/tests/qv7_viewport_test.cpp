// Viewports and cameras on a real render window (320 by 240 on Xvfb): the
// window's viewport map, clear flags, masks and schemes read back as images
// that ImageMagick compares, picks and projections, and the cameras'
// limits, aspect ratio and shader parameters.
#include <OgreMaterialManager.h>
#include <OgreRTShaderSystem.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <cmath>
#include <cstdio>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/environment/qv7_environment.h"
#include "plugins/qv7engine/water/qv7_water.h"

using namespace QV7;

namespace {

std::string ogreText(const std::function<void()>& f)
{
  try {
    f();
  } catch (const Ogre::Exception& e) {
    return e.getDescription() + " | " + e.getSource();
  }
  return "no exception";
}

// Engine colours: red in bits 23-30, green 15-22, blue 7-14, opacity 0-6.
constexpr int kRed = (0xFF << 23) | 0x7F;
constexpr int kGreen = (0xFF << 15) | 0x7F;
constexpr int kBlue = (0xFF << 7) | 0x7F;
constexpr int kBlack = 0x7F;

bool sawText(const std::vector<LoggedLine>& lines, int mask, const std::string& text)
{
  return std::any_of(lines.begin(), lines.end(), [&](const LoggedLine& l) { return l.mask == mask && l.text == text; });
}

}  // namespace

class Qv7ViewportTest : public Qv7BufferSceneTest {
 protected:
  Qv7ViewportTest() : Qv7BufferSceneTest("vp") {}
  void SetUp() override
  {
    Qv7BufferSceneTest::SetUp();
    if (HasFatalFailure()) return;
    s_->SetAmbientLight(Ogre::ColourValue::White);
    s_->GetOgreScenePointer()->setAmbientLight(Ogre::ColourValue::White);
    QV7sceneCalls().clear();
  }
  SViewPort* viewport(SCamera* camera, float left, float top, float width, float height, int priority = 7)
  {
    return w_->CreateViewport(camera, priority, left, top, width, height);
  }
  // A renderer cube on a node of its own, in front of the camera.
  SNode* cube(const Ogre::Vector3& at = Ogre::Vector3::ZERO)
  {
    SNode* n = s_->CreateNode("cube node");
    cubeEntity_ = s_->GetOgreScenePointer()->createEntity("cube", Ogre::SceneManager::PT_CUBE);
    cubeEntity_->setMaterialName("BaseWhiteNoLighting", Ogre::RGN_INTERNAL);
    n->GetOgreSceneNodePointer()->attachObject(cubeEntity_);
    n->SetScale(Ogre::Vector3(0.01f));  // the prefab is 100 units wide
    n->SetPosition(at);
    return n;
  }
  std::string shot(const std::string& name) { return Qv7BufferTest::shot(w_, name); }

  Ogre::Entity* cubeEntity_ = nullptr;
};

TEST_F(Qv7ViewportTest, ViewportsTakeFreeZOrdersAndStartWithTheirDefaults)
{
  SViewPort* a = viewport(cam_, 0, 0, 1, 1, 5);
  SViewPort* b = viewport(nullptr, 0, 0, 0.5f, 0.5f, 5);
  SViewPort* c = viewport(nullptr, 0.5f, 0.5f, 0.5f, 0.5f, -3);
  EXPECT_EQ(a->GetPriority(), 0);
  EXPECT_EQ(b->GetPriority(), 1);
  EXPECT_EQ(c->GetPriority(), 2);
  EXPECT_EQ(w_->GetViewport(1), b);
  EXPECT_EQ(ogreText([&] { w_->GetViewport(9); }),
            "Can not find Viewport with this priority, windows do not have such element! | SWindow::GetViewport");
  EXPECT_TRUE(a->GetClearColor());
  EXPECT_TRUE(a->GetClearDepth());
  EXPECT_EQ(a->GetVisibilityMask(), 0xFFFFFFFFu);
  EXPECT_EQ(a->GetOgreViewPortPointer()->getMaterialScheme(), "ShaderGeneratorDefaultScheme");
  EXPECT_EQ(a->GetMaterialScheme(), "DefaultScheme");
  const struct {
    const char* given;
    const char* stored;
  } schemes[] = {{"", "ShaderGeneratorDefaultScheme"},        {"Default", "ShaderGeneratorDefaultScheme"},
                 {"default", "ShaderGeneratorDefaultScheme"}, {"DefaultScheme", "ShaderGeneratorDefaultScheme"},
                 {"Glow", "Glow"},                            {"DEFAULT", "DEFAULT"}};
  for (const auto& row : schemes) {
    a->SetMaterialScheme(row.given);
    EXPECT_EQ(a->GetOgreViewPortPointer()->getMaterialScheme(), row.stored) << row.given;
  }
  a->SetVisibilityMask(0);
  a->SetVisibilityMaskIndexEnable(33, true);
  EXPECT_EQ(a->GetVisibilityMask(), 2u);
  EXPECT_TRUE(a->GetVisibilityMaskIndexEnable(1));
  EXPECT_FALSE(a->GetVisibilityMaskIndexEnable(0));

  // No post-effect compositor here: no handler, and the setters do nothing.
  EXPECT_EQ(a->GetSSAOhandler(), nullptr);
  a->SetSSAOEnable(true);
  EXPECT_FALSE(a->GetSSAOEnable());
  a->SetHDREnable(true);
  EXPECT_FALSE(a->GetHDREnable());

  SCompositor* glow = a->CreateCompositor("glow", "Glow");
  EXPECT_EQ(a->CreateCompositor("glow", "Other"), glow);
  SCompositor* twin = new SCompositor(a, "glow", "x");
  EXPECT_EQ(ogreText([&] { a->AddCompositor(twin); }),
            "Can not add Compositor named \"glow\", an element with the same name already exist! | "
            "SViewPort::AddCompositor");
  delete twin;
  EXPECT_EQ(ogreText([&] { a->RemoveCompositor("blur"); }),
            "Can not remove Compositor named \"blur\", element not found! | SViewPort::RemoveCompositor");
  EXPECT_EQ(a->GetCompositorList().size(), 1u);

  // A deletion other than the last leaves a z-order the count would take.
  w_->DeleteViewport(a);
  SViewPort* d = viewport(nullptr, 0, 0, 1, 1, 0);
  EXPECT_EQ(d->GetPriority(), 3);
  EXPECT_EQ(w_->GetViewportList().size(), 3u);
  EXPECT_EQ(cam_->getCurrentViewPort(), nullptr);  // its viewport went
}

TEST_F(Qv7ViewportTest, ResizeSchemeMissAndTheCameraRayWithoutCamera)
{
  SViewPort* v = viewport(nullptr, 0, 0, 1, 1);
  seen();
  v->ResizeToWindow(160, 120);
  EXPECT_TRUE(sawText(seen(), 16, "QV7ViewportResize 320 240 0.500000 0.500000\n"));
  EXPECT_EQ(v->GetWidthPixels(), 160);
  EXPECT_FLOAT_EQ(v->GetWidth(), 0.5f);

  Ogre::Vector3 direction;
  EXPECT_EQ(ogreText([&] { v->RayCastCamera(10, 10, 1, direction); }),
            "There is now active camera on viewport | SViewPort::RayCastCamera");

  Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create("lonely", Ogre::RGN_DEFAULT);
  Ogre::Technique* t = v->handleSchemeNotFound(0, "Night", m.get(), 0, nullptr);
  EXPECT_TRUE(sawText(seen(), 16, ">>>>>>>>> Material scheme missed : Night for material : lonely\n"));
  Ogre::MaterialPtr fallback = Ogre::MaterialManager::getSingleton().getByName("QV7/Internal/Default", "QV7/Internal");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(t, fallback->getTechnique(0));
  Ogre::MaterialManager::getSingleton().remove(m);
}

TEST_F(Qv7ViewportTest, ImagesOfBackgroundsClearFlagsAndMasks)
{
  SCamera* away = s_->CreateCamera("away");
  away->SetPosition(Ogre::Vector3(0, 0, 5));
  away->Yaw(3.14159265f, SNode::QV7_LOCAL_TS);
  SNode* box = cube(Ogre::Vector3(-1.5f, 0, 0));
  SViewPort* below = viewport(cam_, 0, 0, 1, 1);
  SViewPort* above = viewport(away, 0.5f, 0, 0.5f, 1);
  below->SetBackgroundColour(kGreen);
  above->SetBackgroundColour(kBlue);
  below->SetOverlayEnable(false);
  above->SetOverlayEnable(false);
  EXPECT_EQ(below->GetBackgroundColor() & ~1, kGreen & ~1);

  Ogre::Vector2 at;
  ASSERT_TRUE(below->GetScreenPosFromWorldPos(box->GetGlobalPosition(), at));
  ASSERT_LT(at.x, 150);
  const std::string cubeAt = "4x4+" + std::to_string(static_cast<int>(at.x) - 2) + "+" +
                             std::to_string(static_cast<int>(at.y) - 2);
  std::string f = shot("two.png");
  EXPECT_EQ(differing(f, "160x240+160+0", "rgb(0,0,255)"), 0);    // the upper viewport
  EXPECT_EQ(differing(f, "40x240+110+0", "rgb(0,255,0)"), 0);     // the lower one beside the cube
  EXPECT_EQ(differing(f, cubeAt, "rgb(255,255,255)"), 0);         // the cube, unlit white

  // Colour clearing off over depth clearing: the lower viewport shows.
  above->SetClearColor(false);
  EXPECT_TRUE(above->GetClearDepth());
  f = shot("depth.png");
  EXPECT_EQ(differing(f, "160x240+160+0", "rgb(0,255,0)"), 0);

  // Both off: nothing is cleared, a new background never shows.
  below->SetBackgroundColour(kRed);
  below->SetClearColor(false);
  below->SetClearDepth(false);
  f = shot("none.png");
  EXPECT_EQ(differing(f, "40x240+110+0", "rgb(0,255,0)"), 0);
  below->SetClearColor(true);
  below->SetClearDepth(true);
  f = shot("red.png");
  EXPECT_EQ(differing(f, "40x240+110+0", "rgb(255,0,0)"), 0);

  // A mask without the cube's flag hides it.
  cubeEntity_->setVisibilityFlags(1u << 4);
  below->SetVisibilityMaskIndexEnable(4, false);
  f = shot("masked.png");
  EXPECT_EQ(differing(f, cubeAt, "rgb(255,0,0)"), 0);
  below->SetVisibilityMaskIndexEnable(4, true);
  f = shot("unmasked.png");
  EXPECT_EQ(differing(f, cubeAt, "rgb(255,255,255)"), 0);

  // The window's counts are its viewports' sums: the cube's 12 triangles.
  frame();
  EXPECT_EQ(w_->GetTriangleCount(), below->GetNumRenderedFaces() + above->GetNumRenderedFaces());
  EXPECT_EQ(w_->GetBatchCount(), below->GetNumRenderedBatches() + above->GetNumRenderedBatches());
  EXPECT_EQ(below->GetNumRenderedFaces(), 12u);
  EXPECT_EQ(call("QV7BufferGetTriangleCount", {buffer_}), ITOO(12));
}

// A lit material that has only a technique of the default scheme and no
// programs: the viewport's scheme is the shader generator's, so the
// resolver has the generator make its shaders. Drawn under one light with no
// ambient light, the ball has a bright side, a dark side and a gradient
// between them; a flat draw would give one grey all over.
TEST_F(Qv7ViewportTest, ALitDefaultSchemeMaterialIsShadedThroughTheShaderGenerator)
{
  Ogre::SceneManager* sm = s_->GetOgreScenePointer();
  s_->SetAmbientLight(Ogre::ColourValue::Black);
  sm->setAmbientLight(Ogre::ColourValue::Black);
  Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create("QV7Test/LitBall", Ogre::RGN_DEFAULT);
  Ogre::Pass* pass = m->getTechnique(0)->getPass(0);
  pass->setLightingEnabled(true);
  pass->setDiffuse(Ogre::ColourValue::White);
  pass->setAmbient(Ogre::ColourValue::White);
  ASSERT_EQ(m->getNumTechniques(), 1);
  ASSERT_EQ(m->getTechnique(0)->getSchemeName(), Ogre::MaterialManager::DEFAULT_SCHEME_NAME);

  SNode* n = s_->CreateNode("ball node");
  Ogre::Entity* ball = sm->createEntity("ball", Ogre::SceneManager::PT_SPHERE);
  ball->setMaterial(m);
  n->GetOgreSceneNodePointer()->attachObject(ball);
  n->SetScale(Ogre::Vector3(0.02f));  // the prefab's radius is 50 units: 1 here
  // The light travels to -X and -Z: full on the ball's right, grazing at its
  // front, none on its left.
  Ogre::Light* light = sm->createLight("sun");
  light->setType(Ogre::Light::LT_DIRECTIONAL);
  light->setDiffuseColour(Ogre::ColourValue::White);
  Ogre::SceneNode* holder = sm->getRootSceneNode()->createChildSceneNode();
  holder->attachObject(light);
  holder->setDirection(Ogre::Vector3(-1, 0, -1).normalisedCopy(), Ogre::Node::TS_WORLD);

  SViewPort* v = viewport(cam_, 0, 0, 1, 1);
  v->SetBackgroundColour(kGreen);
  v->SetOverlayEnable(false);
  ASSERT_EQ(v->GetOgreViewPortPointer()->getMaterialScheme(), Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME);
  // Points on the ball's surface: right, front and left, seen from the camera.
  Ogre::Vector2 right, front, left;
  ASSERT_TRUE(v->GetScreenPosFromWorldPos(Ogre::Vector3(0.7f, 0, 0.714f), right));
  ASSERT_TRUE(v->GetScreenPosFromWorldPos(Ogre::Vector3(0, 0, 1), front));
  ASSERT_TRUE(v->GetScreenPosFromWorldPos(Ogre::Vector3(-0.7f, 0, 0.714f), left));
  ASSERT_GT(right.x - left.x, 40);

  seen();
  const std::string f = shot("lit.png");
  const std::vector<LoggedLine> lines = seen();
  const std::string scheme = Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME;
  EXPECT_TRUE(sawText(lines, 16, ">>>> Material QV7Test/LitBall technique scheme name : " + scheme + " > " + scheme + "\n"))
      << ::testing::PrintToString(lines);
  const double lit = brightness(f, right), middle = brightness(f, front), dark = brightness(f, left);
  EXPECT_GT(lit, 0.6) << f;
  EXPECT_LT(dark, 0.15) << f;
  EXPECT_GT(middle, dark + 0.15) << f;
  EXPECT_LT(middle, lit - 0.1) << f;
  EXPECT_GT(differing(f, square(left), "rgb(0,255,0)"), 30)
      << "the dark side is the ball, not the background";

  Ogre::RTShader::ShaderGenerator::getSingleton().removeAllShaderBasedTechniques(m->getName(), m->getGroup());
  sm->destroyEntity(ball);
  sm->destroyLight(light);
  sm->destroySceneNode(holder);
  Ogre::MaterialManager::getSingleton().remove(m);
}

TEST_F(Qv7ViewportTest, ADetachedNodeIsNotDrawnUntilAttachedToTheSceneRoot)
{
  SNode* box = cube(Ogre::Vector3(0, 0, 0));
  SViewPort* v = viewport(cam_, 0, 0, 1, 1);
  v->SetBackgroundColour(kBlack);
  v->SetOverlayEnable(false);
  EXPECT_EQ(differing(shot("on.png"), "4x4+158+118", "rgb(255,255,255)"), 0);
  box->DetachFromParent();
  EXPECT_EQ(differing(shot("off.png"), "4x4+158+118", "rgb(0,0,0)"), 0);
  box->AttachToParent(s_->GetRootNode());
  EXPECT_EQ(differing(shot("back.png"), "4x4+158+118", "rgb(255,255,255)"), 0);
  // Tracking turns local -Z to the target whatever direction and offset.
  SNode* watcher = s_->CreateNode("watcher");
  watcher->SetPosition(Ogre::Vector3(4, 0, 0));
  watcher->SetAutoTracking(true, box, Ogre::Vector3::UNIT_X, Ogre::Vector3(3, 3, 3));
  frame();
  const Ogre::Vector3 looking = watcher->GetGlobalOrientation() * Ogre::Vector3::NEGATIVE_UNIT_Z;
  EXPECT_NEAR(looking.x, -1, 1e-4);
  EXPECT_NEAR(looking.y, 0, 1e-4);
  EXPECT_EQ(watcher->GetAutoTrackingTarget(), box);
  // A deleted target is no longer remembered.
  s_->DeleteNode(box);
  EXPECT_EQ(watcher->GetAutoTrackingTarget(), nullptr);
  frame();
}

namespace {
// Deletes a viewport twice from inside the window's own render event.
class DeleteInFrame : public Ogre::RenderTargetListener {
 public:
  DeleteInFrame(SWindow* w, SViewPort* v) : w_(w), v_(v) {}
  void preRenderTargetUpdate(const Ogre::RenderTargetEvent&) override
  {
    if (!v_) return;
    w_->DeleteViewport(v_);
    w_->DeleteViewport(v_);
    pending = w_->GetPendingViewports().size();
    stillThere = w_->GetViewportList().count(1) == 1;
    v_ = nullptr;
  }
  size_t pending = 0;
  bool stillThere = false;

 private:
  SWindow* w_;
  SViewPort* v_;
};
}  // namespace

TEST_F(Qv7ViewportTest, PixelsFindTheHigherPriorityEdgesIncludedAndADeletionInAFrameWaits)
{
  SViewPort* full = viewport(cam_, 0, 0, 1, 1);
  SViewPort* corner = viewport(nullptr, 0, 0, 0.5f, 0.5f);
  EXPECT_EQ(w_->GetViewport(10, 10), corner);
  EXPECT_EQ(w_->GetViewport(160, 120), corner);  // right and bottom edges are the corner's
  EXPECT_EQ(w_->GetViewport(161, 120), full);
  EXPECT_EQ(w_->GetViewport(320, 240), full);
  EXPECT_EQ(w_->GetViewport(321, 10), nullptr);

  DeleteInFrame listener(w_, corner);
  w_->GetOgreRenderWindowPointer()->addListener(&listener);
  frame();
  w_->GetOgreRenderWindowPointer()->removeListener(&listener);
  EXPECT_EQ(listener.pending, 1u);
  EXPECT_TRUE(listener.stillThere);
  EXPECT_TRUE(w_->GetPendingViewports().empty());
  EXPECT_EQ(w_->GetViewportList().size(), 1u);
  EXPECT_EQ(w_->GetViewport(10, 10), full);
}

TEST_F(Qv7ViewportTest, ProjectionsAndPicks)
{
  SViewPort* v = viewport(cam_, 0, 0, 1, 1);
  Ogre::Vector2 p;
  EXPECT_FALSE(v->GetScreenPosFromWorldPos(Ogre::Vector3(0, 0, 9), p));  // behind
  EXPECT_FALSE(v->GetScreenPosFromWorldPos(Ogre::Vector3(1, 0, 5), p));  // in its plane
  EXPECT_TRUE(v->GetScreenPosFromWorldPos(Ogre::Vector3(0, 0, 0), p));
  EXPECT_NEAR(p.x, 160, 1e-3);
  EXPECT_NEAR(p.y, 120, 1e-3);
  // A point on the right edge of the view: sx = 1, x = the pixel width.
  Ogre::Camera* c = cam_->GetOgreCameraPointer();
  const float half = std::tan(c->getFOVy().valueRadians() / 2) * c->getAspectRatio() * 5;
  EXPECT_TRUE(v->GetScreenPosFromWorldPos(Ogre::Vector3(half * 0.99999f, 0, 0), p));
  EXPECT_NEAR(p.x, 320, 0.01);
  EXPECT_FALSE(v->GetScreenPosFromWorldPos(Ogre::Vector3(half * 1.01f, 0, 0), p));
  EXPECT_FALSE(cam_->IsFacingPoint(Ogre::Vector3(0, 0, 0)));
  EXPECT_TRUE(cam_->IsFacingPoint(Ogre::Vector3(0, 0, 10)));

  Ogre::Vector3 direction;
  const Ogre::Vector3 hit = v->RayCastCamera(160, 120, 2, direction);
  EXPECT_NEAR(direction.z, -1, 1e-4);
  EXPECT_NEAR(hit.z, 5 - 0.1 - 2, 1e-3);  // from the near plane

  // A picking buffer that names nothing (the background, and the cube,
  // which no engine entity owns), then a sub-entity with no camera.
  cube();
  addSceneMedia();
  Ogre::MaterialManager::getSingleton().create("Fixture/quad", s_->GetGroupName());
  SEntity* quad = s_->CreateEntity(s_->GetGroupName(), "quad", "quad16.mesh", false);
  quad->SetPosition(Ogre::Vector3(1, 0, 1));  // in front of the cube, its left edge at the centre
  w_->SetSelectorEnable(true);
  ASSERT_NE(w_->GetSelectorBuffer(), nullptr);
  frame();
  for (auto [x, y] : {std::pair{10, 10}, {150, 120}}) {
    SRaycastResult r = v->RayCast(x, y, w_->GetSelectorBuffer());
    EXPECT_EQ(r.distance, -1) << x;
    EXPECT_EQ(r.subEntityIndex, -1) << x;
  }
  ASSERT_EQ(w_->GetSelectorBuffer()->GetSelectedSubEntity(200, 120), quad->getOgreEntityPointer()->getSubEntity(0));
  v->SetCamera(nullptr);
  SRaycastResult r = v->RayCast(200, 120, w_->GetSelectorBuffer());
  EXPECT_EQ(r.subEntityIndex, 0);
  EXPECT_EQ(r.entity, nullptr);
  EXPECT_EQ(r.scene, nullptr);
}

TEST_F(Qv7ViewportTest, SetCameraTakesTheAspectMovesTheBackReferenceAndTellsEveryScene)
{
  SScene* other = kivoRoot->CreateScene("other");
  SViewPort* a = viewport(nullptr, 0, 0, 0.5f, 1);
  SViewPort* b = viewport(nullptr, 0.5f, 0, 0.5f, 0.5f);
  // The water of each scene whose environment follows the viewport hears
  // of camera changes while it is on.
  for (SScene* scene : {s_, other}) {
    scene->GetEnvironment()->RegisterViewport(a);
    scene->GetEnvironment()->GetWater()->SetEnable(true);
  }
  a->SetCamera(cam_);
  EXPECT_EQ(cam_->getCurrentViewPort(), a);
  EXPECT_EQ(a->GetCamera(), cam_);
  EXPECT_FLOAT_EQ(cam_->GetAspectRatio(), 160.0f / 240.0f);
  // Each scene's environment hands the change to its water, which is now
  // built for the viewport's camera.
  for (SScene* scene : {s_, other}) {
    const Hydrax::Hydrax* h = scene->GetEnvironment()->GetWater()->GetHydrax();
    ASSERT_NE(h, nullptr) << scene->GetName();
    EXPECT_EQ(h->getCamera(), cam_->GetOgreCameraPointer()) << scene->GetName();
  }
  b->SetCamera(cam_);
  EXPECT_EQ(cam_->getCurrentViewPort(), b);
  EXPECT_FLOAT_EQ(cam_->GetAspectRatio(), 160.0f / 120.0f);
  b->SetCamera(nullptr);
  EXPECT_EQ(cam_->getCurrentViewPort(), nullptr);
  EXPECT_EQ(b->GetCamera(), nullptr);
  kivoRoot->DeleteScene(other);
}

TEST_F(Qv7ViewportTest, CameraLimitsAspectAndShaderParameters)
{
  const struct {
    void (SCamera::*set)(float);
    float (SCamera::*get)() const;
    float given, expected;
  } rows[] = {
      {&SCamera::SetNearClipDistance, &SCamera::GetNearClipDistance, 0, 0.001f},
      {&SCamera::SetNearClipDistance, &SCamera::GetNearClipDistance, 0.5f, 0.5f},
      {&SCamera::SetFarClipDistance, &SCamera::GetFarClipDistance, 0, 10000},
      {&SCamera::SetFarClipDistance, &SCamera::GetFarClipDistance, -5, 10000},
      {&SCamera::SetFarClipDistance, &SCamera::GetFarClipDistance, 0.001f, 0.002f},
      {&SCamera::SetFarClipDistance, &SCamera::GetFarClipDistance, 2e7f, 10000000},
      {&SCamera::SetFOVy, &SCamera::GetFOVy, 4, 3.1241393f},
      {&SCamera::SetFOVy, &SCamera::GetFOVy, -1, -1},
  };
  SCamera* c = s_->CreateCamera("limits");
  EXPECT_FLOAT_EQ(c->GetNearClipDistance(), 0.1f);
  EXPECT_FLOAT_EQ(c->GetFarClipDistance(), 1000);
  EXPECT_TRUE(c->GetAutoAspectRatio());
  for (const auto& row : rows) {
    (c->*row.set)(row.given);
    EXPECT_FLOAT_EQ((c->*row.get)(), row.expected) << row.given;
  }
  const float focal = c->GetFocalLength(), bias = c->GetLODbias();
  c->SetFocalLength(0);
  c->SetLODbias(-1);
  EXPECT_EQ(c->GetFocalLength(), focal);
  EXPECT_EQ(c->GetLODbias(), bias);

  // Not shown: the root's parameters stay; shown: they follow.
  const auto params = kivoRoot->GetCameraParameters();
  const std::vector<float> before = sharedValue(params, "cameraParams");
  c->SetNearClipDistance(0.25f);
  EXPECT_EQ(sharedValue(params, "cameraParams"), before);
  SViewPort* v = viewport(c, 0, 0, 1, 1);
  c->SetFarClipDistance(500);
  EXPECT_FLOAT_EQ(sharedValue(params, "cameraParams")[0], 0.25f);
  EXPECT_FLOAT_EQ(sharedValue(params, "cameraParams")[1], 500);

  // A fixed ratio survives a resize; an automatic one follows the viewport.
  c->SetAspectRatio(2);
  EXPECT_FALSE(c->GetAutoAspectRatio());
  v->SetPositionAndSize(0, 0, 1, 0.5f);
  w_->SetSizeDirty();
  w_->WindowMovedOrResized();
  EXPECT_FLOAT_EQ(c->GetAspectRatio(), 2);
  c->SetAutoAspectRatio(true);
  v->SetPositionAndSize(0, 0, 0.5f, 1);
  w_->WindowMovedOrResized();
  EXPECT_FLOAT_EQ(c->GetAspectRatio(), 160.0f / 240.0f);

  // Deleting a shown camera leaves its viewport without one.
  s_->DeleteNode(c);
  EXPECT_EQ(v->GetCamera(), nullptr);
  frame();
}

