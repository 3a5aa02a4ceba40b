// The ambient occlusion's pictures on a render buffer: the debug views
// against values the test computes from the scene, the occlusion darker at
// a box's foot than on open floor for every technique, and the outputs as
// the plain frame times the occlusion view, pixel by pixel.
#include <OgreCamera.h>
#include <OgreCompositionPass.h>
#include <OgreCompositionTargetPass.h>
#include <OgreCompositionTechnique.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "plugins/qv7engine/posteffects/tests/qv7_ssao_fixture.h"
#include "plugins/qv7engine/widgets/tests/qv7_material_widget.h"

using QV7::SSsaoHandler;

namespace {

struct Rgba {
  int r, g, b, a;
};

}  // namespace

class Qv7SsaoImageTest : public Qv7SsaoTest {
 protected:
  void SetUp() override
  {
    Qv7SsaoTest::SetUp();
    if (HasFatalFailure()) return;
    v_ = viewport();
    h_ = v_->GetSSAOhandler();
    ASSERT_NE(h_, nullptr);
    cam_->SetNearClipDistance(0.5f);
    cam_->SetFarClipDistance(100.0f);
    s_->SetAmbientLight(Ogre::ColourValue(0.6f, 0.6f, 0.6f));
  }
  // A cube prefab (100 units wide) scaled and placed.
  QV7::SEntity* cube(const std::string& name, const Ogre::Vector3& scale, const Ogre::Vector3& at)
  {
    QV7::SEntity* e = s_->CreateEntity(name, 1);
    e->SetScale(scale);
    e->SetPosition(at);
    return e;
  }
  // A box of 2 units standing on a floor at y = -1, seen from high above
  // and a little in front.
  void boxOnFloor()
  {
    cube("floor", Ogre::Vector3(0.3f, 0.01f, 0.3f), Ogre::Vector3(0, -1.5f, 0));
    cube("box", Ogre::Vector3(0.02f), Ogre::Vector3(0, 0, 0));
    cam_->SetPosition(Ogre::Vector3(0, 8, 3));
    cam_->GetOgreCameraPointer()->getParentSceneNode()->lookAt(Ogre::Vector3(0, -0.5f, 0), Ogre::Node::TS_WORLD);
  }
  // Two frames, then the window's pixels.
  std::vector<uint8_t> picture()
  {
    frame();
    frame();
    Ogre::RenderWindow* rw = w_->GetOgreRenderWindowPointer();
    std::vector<uint8_t> rgba(size_t(rw->getWidth()) * rw->getHeight() * 4);
    Ogre::PixelBox box(rw->getWidth(), rw->getHeight(), 1, Ogre::PF_BYTE_RGBA, rgba.data());
    rw->copyContentsToMemory(box, box);
    return rgba;
  }
  static Rgba at(const std::vector<uint8_t>& p, int x, int y)
  {
    const size_t i = (size_t(y) * 320 + x) * 4;
    return {p[i], p[i + 1], p[i + 2], p[i + 3]};
  }
  Ogre::Vector2 pixelOf(const Ogre::Vector3& world)
  {
    Ogre::Vector2 pixel(-1, -1);
    EXPECT_TRUE(v_->GetScreenPosFromWorldPos(world, pixel)) << world;
    return pixel;
  }
  // Mean red of the 5 by 5 pixels around one.
  static double mean5(const std::vector<uint8_t>& p, int x, int y)
  {
    double sum = 0;
    for (int dx = -2; dx <= 2; dx++)
      for (int dy = -2; dy <= 2; dy++) sum += at(p, std::clamp(x + dx, 0, 319), std::clamp(y + dy, 0, 239)).r;
    return sum / 25;
  }
  void view(QV7::SsaoTechnique t, QV7::SsaoFilter f, QV7::SsaoDebugMode d)
  {
    h_->SetTechnique(t);
    h_->SetFilter(f);
    h_->SetDebugMode(d);
    v_->SetSSAOEnable(true);
  }

  QV7::SViewPort* v_ = nullptr;
  SSsaoHandler* h_ = nullptr;
};

// A wall 60 units wide whose front faces the camera 50 units away.
TEST_F(Qv7SsaoImageTest, TheGeometryBufferViewsShowNormalsPositionsAndDepth)
{
  cube("wall", Ogre::Vector3(0.6f), Ogre::Vector3(0, 0, -75));
  view(QV7::SSAO_TECHNIQUE_HEMISPHERIC, QV7::SSAO_FILTER_BOX, QV7::SSAO_DEBUG_NORMAL);
  Rgba n = at(picture(), 160, 120);
  EXPECT_NEAR(n.r, 128, 1);
  EXPECT_NEAR(n.g, 128, 1);
  EXPECT_EQ(n.b, 255);

  h_->SetDebugMode(QV7::SSAO_DEBUG_POSITION);
  const std::vector<uint8_t> p = picture();
  const struct {
    float x;
    double red;
  } columns[] = {{0, 0}, {5, 127.5}, {12, 255}, {-5, 0}};
  for (const auto& c : columns) {
    const Ogre::Vector2 px = pixelOf(Ogre::Vector3(c.x, 0, -45));
    const Rgba got = at(p, int(px.x), 120);
    EXPECT_NEAR(got.r, c.red, 4) << c.x;
    EXPECT_NEAR(got.b, 127.5, 1) << c.x;
  }

  // The view depth in the positions' fourth channel, over the far plane.
  h_->SetDebugMode(QV7::SSAO_DEBUG_DEPTH);
  EXPECT_EQ(enabledOf(v_).back(), "/Ssao/Output/Debug/Depth2");
  const int expected = int(std::lround(std::pow(0.5, 0.3) * 255));
  EXPECT_NEAR(at(picture(), 160, 120).r, expected, 1);
  cam_->GetOgreCameraPointer()->setFarClipDistance(0);  // infinite: the view takes 100
  EXPECT_NEAR(at(picture(), 160, 120).r, expected, 1);
}

// The depth attachment's value of a face 2 units away, against the
// projection's; the cleared far plane white.
TEST_F(Qv7SsaoImageTest, TheFirstDepthViewShowsTheRawDepthNearDarkFarWhite)
{
  cube("near", Ogre::Vector3(0.02f), Ogre::Vector3(0, 0, 2));
  view(QV7::SSAO_TECHNIQUE_CRYTEK, QV7::SSAO_FILTER_BOX, QV7::SSAO_DEBUG_DEPTH);
  EXPECT_EQ(enabledOf(v_).back(), "/Ssao/Output/Debug/Depth");
  const std::vector<uint8_t> p = picture();
  const double n = 0.5, f = 100, d = 2;
  const double window = 0.5 * ((f + n) / (f - n) - 2 * f * n / ((f - n) * d) + 1);
  EXPECT_NEAR(at(p, 160, 120).r, window * 255, 2);
  EXPECT_EQ(at(p, 5, 5).r, 255);
}

// The open floor reads nearly unoccluded, for the sampling methods in both
// radius modes: a method whose sample depths disagree in scale with the
// positions leaves the floor grey or hides the foot.
TEST_F(Qv7SsaoImageTest, EveryTechniquesOcclusionIsDarkerAtTheBoxsFootThanOnOpenFloor)
{
  boxOnFloor();
  // The crease is a band a few pixels high just in front of the foot, so
  // the darkest of the rows there is read; the open floor beside the box,
  // over the same depths, is read as its mean (its rows differ by a few
  // levels with the sampling pattern, most with the depth-only method).
  const auto along = [&](const std::vector<uint8_t>& p, float x, bool darkest) {
    double least = 255, sum = 0;
    int n = 0;
    for (float z = 1.0f; z <= 1.41f; z += 0.05f, n++) {
      const Ogre::Vector2 px = pixelOf(Ogre::Vector3(x, -1, z));
      const double m = mean5(p, int(px.x), int(px.y));
      least = std::min(least, m);
      sum += m;
    }
    return darkest ? least : sum / n;
  };
  const struct {
    QV7::SsaoTechnique technique;
    float screenSpace;  // cSampleInScreenspace, for the methods that have it
    double openAtLeast;  // of full white
  } cases[] = {
      {QV7::SSAO_TECHNIQUE_CRYTEK, 1, 0.9},      {QV7::SSAO_TECHNIQUE_CRYTEK, 0, 0.9},
      {QV7::SSAO_TECHNIQUE_HEMISPHERIC, 1, 0.95}, {QV7::SSAO_TECHNIQUE_HEMISPHERIC, 0, 0.95},
      {QV7::SSAO_TECHNIQUE_CREASE_SHADING, 1, 0.95},
  };
  for (const auto& c : cases) {
    if (c.technique != QV7::SSAO_TECHNIQUE_CREASE_SHADING)
      h_->SetTechniqueParameterValue(c.technique, "cSampleInScreenspace", c.screenSpace);
    view(c.technique, QV7::SSAO_FILTER_BOX, QV7::SSAO_DEBUG_SSAO_ONLY);
    const std::vector<uint8_t> p = picture();
    const double atFoot = along(p, 0, true), onOpen = along(p, 2.5f, false);
    EXPECT_LT(atFoot + 10, onOpen) << c.technique << " screen space " << c.screenSpace;
    EXPECT_GT(onOpen, c.openAtLeast * 255) << c.technique << " screen space " << c.screenSpace;
  }
}

TEST_F(Qv7SsaoImageTest, MergingAndTheBoxFilterDarkenThePlainFrameByTheOcclusion)
{
  boxOnFloor();
  const std::vector<uint8_t> plain = picture();
  view(QV7::SSAO_TECHNIQUE_HEMISPHERIC, QV7::SSAO_FILTER_NONE, QV7::SSAO_DEBUG_SSAO_ONLY);
  const std::vector<uint8_t> occlusion = picture();
  h_->SetDebugMode(QV7::SSAO_DEBUG_NONE);
  const std::vector<uint8_t> merged = picture();
  h_->SetFilter(QV7::SSAO_FILTER_BOX);
  const std::vector<uint8_t> boxed = picture();
  int darker = 0, wrongMerge = 0, wrongBox = 0;
  for (int y = 2; y < 238; y++)
    for (int x = 2; x < 318; x++) {
      const double scene = at(plain, x, y).g, occ = at(occlusion, x, y).r / 255.0;
      if (std::abs(at(merged, x, y).g - scene * occ) > 2) wrongMerge++;
      if (std::abs(at(boxed, x, y).g - scene * mean5(occlusion, x, y) / 255.0) > 2) wrongBox++;
      if (occ < 0.9) darker++;
    }
  EXPECT_GT(darker, 100);  // the views compared hold occlusion
  EXPECT_EQ(wrongMerge, 0);
  EXPECT_EQ(wrongBox, 0);

  // Without a technique the occlusion texture keeps its cleared 0.
  h_->SetTechnique(QV7::SSAO_TECHNIQUE_NONE);
  for (QV7::SsaoFilter f : {QV7::SSAO_FILTER_NONE, QV7::SSAO_FILTER_BOX}) {
    h_->SetFilter(f);
    const std::vector<uint8_t> black = picture();
    const Rgba c = at(black, 160, 120);
    EXPECT_EQ(c.r + c.g + c.b, 0) << f;
    EXPECT_EQ(c.a, at(plain, 160, 120).a) << f;
  }
}

TEST_F(Qv7SsaoImageTest, AHemisphericRadiusBelowOnePixelLeavesEverythingUnoccluded)
{
  boxOnFloor();
  h_->SetTechniqueParameterValue(QV7::SSAO_TECHNIQUE_HEMISPHERIC, "cSampleLengthScreenSpace", 0.00001f);
  view(QV7::SSAO_TECHNIQUE_HEMISPHERIC, QV7::SSAO_FILTER_BOX, QV7::SSAO_DEBUG_SSAO_ONLY);
  const std::vector<uint8_t> p = picture();
  int grey = 0;
  for (size_t i = 0; i < p.size(); i += 4) grey += p[i] != 255;
  EXPECT_EQ(grey, 0);
}

// What the geometry buffer's technique makes of a wall's material: the
// positions view shows a drawn wall in blue and the clear value black. The
// engine's wrapper alone changes nothing; a widget's material takes the
// alpha texture even of a pass that rejects nothing (the widget's own
// unit, a bitmap widget's without bitmap, has none), though the viewport
// draws it after a shader-generated technique without the wrapper.
TEST_F(Qv7SsaoImageTest, TheGeometryBufferTechniqueFollowsTheMaterial)
{
  Ogre::Image image(Ogre::PF_BYTE_RGBA, 8, 8);
  for (uint32_t y = 0; y < 8; y++)
    for (uint32_t x = 0; x < 8; x++) image.setColourAt(Ogre::ColourValue(1, 1, 1, x < 4 ? 0.2f : 1.0f), x, y, 0);
  Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().loadImage("halfAlpha", s_->GetGroupName(), image);
  const auto rejectFrom = [](Ogre::uchar value) {
    return [value](Ogre::Material* m) {
      m->getTechnique(0)->getPass(0)->setAlphaRejectSettings(Ogre::CMPF_GREATER_EQUAL, value);
    };
  };
  const struct {
    const char* name;
    std::function<void(Ogre::Material*)> setUp;
    bool wrapped;  // made through the engine's material wrapper
    bool widget;   // with a bitmap widget shown on it
    bool holes;    // one half of the wall left as cleared
    bool drawn;    // the wall drawn at all
  } cases[] = {
      {"alpha rejected from 128", rejectFrom(128), false, false, true, true},
      {"alpha rejected from 120", rejectFrom(120), false, false, false, true},
      {"an engine material's, rejecting nothing", [](Ogre::Material*) {}, true, false, false, true},
      {"a widget's, rejecting nothing", [](Ogre::Material*) {}, true, true, true, true},
      {"receiving no shadows", [](Ogre::Material* m) { m->setReceiveShadows(false); }, false, false, false, false},
  };
  QV7::SEntity* wall = cube("wall", Ogre::Vector3(0.6f), Ogre::Vector3(0, 0, -75));
  view(QV7::SSAO_TECHNIQUE_HEMISPHERIC, QV7::SSAO_FILTER_BOX, QV7::SSAO_DEBUG_POSITION);
  const Ogre::Vector2 left = pixelOf(Ogre::Vector3(-15, 0, -45)), right = pixelOf(Ogre::Vector3(15, 0, -45));
  const std::string scheme = SSsaoHandler::Name("/Ssao/GBuffer/NormalPosition");
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "wall " + std::to_string(n++);
    QV7::SMaterial* engine = c.wrapped ? s_->CreateMaterial(s_->GetGroupName(), name, false) : nullptr;
    Ogre::MaterialPtr m = engine ? engine->getOgreMaterialPointer()
                                 : Ogre::MaterialManager::getSingleton().create(name, s_->GetGroupName());
    Ogre::Pass* pass = m->getTechnique(0)->getPass(0);
    if (c.widget) pass->createTextureUnitState();  // the widget's unit
    pass->createTextureUnitState()->setTexture(texture);
    c.setUp(m.get());
    m->load();
    std::unique_ptr<Qv7MaterialWidget> widget;
    if (c.widget) widget = std::make_unique<Qv7MaterialWidget>(s_, engine);
    wall->getOgreEntityPointer()->setMaterial(m);
    const std::vector<uint8_t> p = picture();
    const bool leftDrawn = at(p, int(left.x), int(left.y)).b > 100,
               rightDrawn = at(p, int(right.x), int(right.y)).b > 100;
    EXPECT_EQ(leftDrawn != rightDrawn, c.holes) << c.name;
    EXPECT_EQ(leftDrawn || rightDrawn, c.drawn) << c.name;
    int techniques = 0;
    for (Ogre::Technique* t : m->getTechniques()) techniques += t->getSchemeName() == scheme;
    EXPECT_EQ(techniques, 1) << c.name;  // made once, found again next frame
    if (c.holes) {
      EXPECT_EQ(m->getTechniques().back()->getName(),
                SSsaoHandler::Name("/Ssao/GBuffer/NormalPosition/AlphaRejection"));
    }
  }
}

// A sky box 50 units around the camera, seen at the view's centre: drawn in
// the early sky queue it leaves the positions' clear value (0, 0, 0, 1), in
// the main queue its front face is drawn there.
TEST_F(Qv7SsaoImageTest, ASkyInTheEarlyQueueLeavesTheGeometryBufferAsCleared)
{
  Ogre::MaterialPtr sky = Ogre::MaterialManager::getSingleton().create("sky", s_->GetGroupName());
  sky->setDepthWriteEnabled(false);
  sky->load();
  const struct {
    Ogre::uint8 queue;
    double positionBlue;  // 50 units away: 127.5
    double depth;         // the fourth channel over the far plane, to the power 0.3
  } cases[] = {{Ogre::RENDER_QUEUE_SKIES_EARLY, 0, 255 * std::pow(0.01, 0.3)},
               {Ogre::RENDER_QUEUE_MAIN, 127.5, 255 * std::pow(0.5, 0.3)}};
  for (const auto& c : cases) {
    s_->GetOgreScenePointer()->_setSkyBox(true, sky->getName(), 50, c.queue, Ogre::Quaternion::IDENTITY,
                                          s_->GetGroupName());
    view(QV7::SSAO_TECHNIQUE_HEMISPHERIC, QV7::SSAO_FILTER_BOX, QV7::SSAO_DEBUG_POSITION);
    const Rgba position = at(picture(), 160, 120);
    EXPECT_NEAR(position.r, 0, 4) << int(c.queue);
    EXPECT_NEAR(position.g, 0, 4) << int(c.queue);
    EXPECT_NEAR(position.b, c.positionBlue, 1) << int(c.queue);
    h_->SetDebugMode(QV7::SSAO_DEBUG_DEPTH);
    EXPECT_NEAR(at(picture(), 160, 120).r, c.depth, 1) << int(c.queue);
  }
}

// The listener takes a binding of another type under "STechnique" as no
// widget's: the material gets the solid technique, nothing is thrown.
TEST_F(Qv7SsaoImageTest, ABindingOfAnotherTypeIsNoWidget)
{
  Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create("bound elsewhere", s_->GetGroupName());
  m->getTechnique(0)->getUserObjectBindings().setUserAny("STechnique", Ogre::Any(7));
  m->load();
  const std::string scheme = SSsaoHandler::Name("/Ssao/GBuffer/NormalPosition");
  Ogre::Technique* made = nullptr;
  EXPECT_NO_THROW(made = h_->handleSchemeNotFound(0, scheme, m.get(), 0, nullptr));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->getSchemeName(), scheme);
  ASSERT_EQ(made->getNumPasses(), 1u);
  EXPECT_EQ(made->getPass(0)->getName(), "QV7/SSAO/NORMAPPASS");
  // Asked again, the material answers with the same technique.
  EXPECT_EQ(h_->handleSchemeNotFound(0, scheme, m.get(), 0, nullptr), made);
}

// The technique made for a material, by its first pass and techniques.
TEST_F(Qv7SsaoImageTest, TheListenersTechniqueKeepsPointsAndPrefersTheSsaoScheme)
{
  Ogre::Image image(Ogre::PF_BYTE_RGBA, 2, 2);
  for (uint32_t y = 0; y < 2; y++)
    for (uint32_t x = 0; x < 2; x++) image.setColourAt(Ogre::ColourValue(1, 1, 1, 0.5f), x, y, 0);
  Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().loadImage("alpha", s_->GetGroupName(), image);
  const std::string scheme = SSsaoHandler::Name("/Ssao/GBuffer/NormalPosition");
  const struct {
    const char* name;
    std::function<void(Ogre::Material*)> setUp;
    Ogre::PolygonMode mode;
    float pointSize;
    const char* technique;  // name of the made technique
  } cases[] = {
      {"fixed points of 4",
       [](Ogre::Material* m) {
         Ogre::Pass* p = m->getTechnique(0)->getPass(0);
         p->setPolygonMode(Ogre::PM_POINTS);
         p->setPolygonModeOverrideable(false);
         p->setPointSize(4);
       },
       Ogre::PM_POINTS, 4, ""},
      {"overridable points",
       [](Ogre::Material* m) {
         Ogre::Pass* p = m->getTechnique(0)->getPass(0);
         p->setPolygonMode(Ogre::PM_POINTS);
         p->setPointSize(4);
       },
       Ogre::PM_SOLID, 1, ""},
      {"an alpha-tested technique of scheme SSAO",
       [&](Ogre::Material* m) {
         Ogre::Technique* t = m->createTechnique();
         t->setSchemeName("SSAO");
         Ogre::Pass* p = t->createPass();
         p->setAlphaRejectSettings(Ogre::CMPF_GREATER_EQUAL, 128);
         p->createTextureUnitState()->setTexture(texture);
         // Programmable, so supported here.
         p->setVertexProgram("QV7/Internal/Default_nolight_vp");
         p->setFragmentProgram("QV7/Internal/Default_fp");
       },
       Ogre::PM_SOLID, 1, "QV7/Internal/Ssao/GBuffer/NormalPosition/AlphaRejection"},
  };
  int n = 0;
  for (const auto& c : cases) {
    Ogre::MaterialPtr m =
        Ogre::MaterialManager::getSingleton().create("points " + std::to_string(n++), s_->GetGroupName());
    c.setUp(m.get());
    m->load();
    Ogre::Technique* made = h_->handleSchemeNotFound(0, scheme, m.get(), 0, nullptr);
    ASSERT_NE(made, nullptr) << c.name;
    ASSERT_EQ(made->getNumPasses(), 1u) << c.name;
    EXPECT_EQ(made->getPass(0)->getPolygonMode(), c.mode) << c.name;
    EXPECT_EQ(made->getPass(0)->getPointSize(), c.pointSize) << c.name;
    EXPECT_EQ(made->getName(), c.technique) << c.name;
  }
}

// The same choices seen in the geometry buffer: a plane of 5 by 5 vertices
// 5 units apart facing the camera, in the positions view. Fixed points of 4
// leave dots of 4 buffer pixels (the buffer is three quarters of the view:
// 5 or 6 view pixels) at the vertices and the cleared value between them;
// overridable ones draw the plane solid; an alpha-tested technique of scheme
// "SSAO" cuts the plane's transparent half although the material's first
// technique tests nothing, and the other way round nothing is cut. The
// plane's texture u runs along -x: the image's transparent left half lies
// on the right.
TEST_F(Qv7SsaoImageTest, TheGeometryBufferDrawsFixedPointsAndTheSsaoSchemesAlphaTest)
{
  Ogre::Image image(Ogre::PF_BYTE_RGBA, 8, 8);
  for (uint32_t y = 0; y < 8; y++)
    for (uint32_t x = 0; x < 8; x++) image.setColourAt(Ogre::ColourValue(1, 1, 1, x < 4 ? 0.2f : 1.0f), x, y, 0);
  Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().loadImage("halfAlpha", s_->GetGroupName(), image);
  const auto points = [](bool overridable) {
    return [overridable](Ogre::Material* m) {
      Ogre::Pass* p = m->getTechnique(0)->getPass(0);
      p->setPolygonMode(Ogre::PM_POINTS);
      p->setPolygonModeOverrideable(overridable);
      p->setPointSize(4);
    };
  };
  // A first technique and one of scheme "SSAO", each of one textured
  // pass, the alpha test on the one named.
  const auto alphaTestOn = [&](bool ssaoScheme) {
    return [&texture, ssaoScheme](Ogre::Material* m) {
      Ogre::Technique* t = m->createTechnique();
      t->setSchemeName("SSAO");
      t->createPass();
      for (Ogre::Technique* each : {m->getTechnique(0), t}) {
        Ogre::Pass* p = each->getPass(0);
        p->createTextureUnitState()->setTexture(texture);
        p->setVertexProgram("QV7/Internal/Default_nolight_vp");
        p->setFragmentProgram("QV7/Internal/Default_fp");
        if ((each == t) == ssaoScheme) p->setAlphaRejectSettings(Ogre::CMPF_GREATER_EQUAL, 128);
      }
    };
  };
  enum Look { Dots, Solid, RightCut };
  const struct {
    const char* name;
    std::function<void(Ogre::Material*)> setUp;
    Look look;
  } cases[] = {
      {"fixed points of 4", points(false), Dots},
      {"overridable points", points(true), Solid},
      {"alpha test in the SSAO scheme's technique", alphaTestOn(true), RightCut},
      {"alpha test in the first technique only", alphaTestOn(false), Solid},
  };
  QV7::SEntity* plane = s_->CreatePlane(s_->GetGroupName(), "grid", Ogre::Vector2(20, 20), Ogre::Vector2i(4, 4),
                                        Ogre::Vector2(1, 1));
  plane->SetOrientation(Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_X));  // +Y to +Z
  plane->SetPosition(Ogre::Vector3(0, 0, -45));
  view(QV7::SSAO_TECHNIQUE_HEMISPHERIC, QV7::SSAO_FILTER_BOX, QV7::SSAO_DEBUG_POSITION);
  const Ogre::Vector2 vertex = pixelOf(Ogre::Vector3(5, 5, -45)), between = pixelOf(Ogre::Vector3(7.5f, 7.5f, -45)),
                      left = pixelOf(Ogre::Vector3(-5, 2.5f, -45)), right = pixelOf(Ogre::Vector3(5, 2.5f, -45));
  ASSERT_GT(between.x - vertex.x, 8) << "the vertices must lie apart on the screen";
  int n = 0;
  for (const auto& c : cases) {
    Ogre::MaterialPtr m =
        Ogre::MaterialManager::getSingleton().create("grid " + std::to_string(n++), s_->GetGroupName());
    c.setUp(m.get());
    m->load();
    plane->getOgreEntityPointer()->setMaterial(m);
    const std::vector<uint8_t> p = picture();
    const auto drawn = [&p](const Ogre::Vector2& at_) { return at(p, int(at_.x), int(at_.y)).b > 100; };
    EXPECT_EQ(drawn(vertex), c.look != RightCut) << c.name;
    EXPECT_EQ(drawn(between), c.look == Solid) << c.name;
    EXPECT_EQ(drawn(right), c.look == Solid) << c.name;
    EXPECT_EQ(drawn(left), c.look != Dots) << c.name;
    if (c.look != Dots) continue;
    // The dot's width along the vertex's row.
    int width = 0;
    for (int x = int(vertex.x) - 8; x <= int(vertex.x) + 8; x++) width += at(p, x, int(vertex.y)).b > 100;
    EXPECT_GE(width, 5) << c.name;
    EXPECT_LE(width, 6) << c.name;
  }
}

// With the engine's slice plane x > 0 (normal +X through the origin), the
// wall's right half leaves the geometry buffer as cleared; the sky's early
// queue lies outside the buffer's render queues.
TEST_F(Qv7SsaoImageTest, TheSlicePlanesPositiveSideLeavesNoTrace)
{
  cube("wall", Ogre::Vector3(0.6f), Ogre::Vector3(0, 0, -75));
  view(QV7::SSAO_TECHNIQUE_HEMISPHERIC, QV7::SSAO_FILTER_BOX, QV7::SSAO_DEBUG_POSITION);
  const Ogre::Vector2 left = pixelOf(Ogre::Vector3(-15, 0, -45)), right = pixelOf(Ogre::Vector3(15, 0, -45));
  std::vector<uint8_t> p = picture();
  EXPECT_GT(at(p, int(right.x), int(right.y)).b, 100);
  kivoRoot->SetSlicePlane(Ogre::Vector4(1, 0, 0, 0));
  kivoRoot->SetSlicePlaneState(true);
  p = picture();
  EXPECT_GT(at(p, int(left.x), int(left.y)).b, 100);
  EXPECT_EQ(at(p, int(right.x), int(right.y)).b, 0);
  kivoRoot->SetSlicePlaneState(false);

  Ogre::CompositorPtr gbuffer = Ogre::CompositorManager::getSingleton().getByName(
      SSsaoHandler::Name("/Ssao/GBuffer/NormalPosition"), "QV7/Internal");
  Ogre::CompositionPass* scene = gbuffer->getTechnique(0)->getTargetPasses()[0]->getPasses()[1];
  EXPECT_EQ(scene->getType(), Ogre::CompositionPass::PT_RENDERSCENE);
  EXPECT_EQ(scene->getFirstRenderQueue(), 25);
  EXPECT_EQ(scene->getLastRenderQueue(), 80);
  EXPECT_LT(Ogre::RENDER_QUEUE_SKIES_EARLY, 25);
}
