// The window's selection buffer and its material switcher on rendered
// frames: which sub-entity a window pixel names, what a selection render
// changes and gives back, the buffer's objects and sizes, depth, and the
// buffer's ways of failing.
#include <OgreCamera.h>
#include <OgreRenderSystem.h>
#include <OgreRenderSystemCapabilities.h>
#include <OgreRenderTexture.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include "plugins/qv7engine/lighting/tests/qv7_selector_fixture.h"

using namespace QV7;

namespace {
const std::string kBase = "QV7/Internal/EntitySelector";

Ogre::ColourValue argb(Ogre::uint32 v)
{
  Ogre::ColourValue c;
  c.setAsARGB(v);
  return c;
}
bool textureExists(const std::string& name) { return Ogre::TextureManager::getSingleton().resourceExists(name, kBase); }

// A base material taken out of its group for a test and put back after.
class MaterialAway {
 public:
  explicit MaterialAway(const std::string& name) : name_(name)
  {
    Ogre::MaterialManager& mm = Ogre::MaterialManager::getSingleton();
    Ogre::MaterialPtr m = mm.getByName(name, kBase);
    if (!m) return;
    m->clone(name + "/away");
    mm.remove(m);
  }
  ~MaterialAway()
  {
    Ogre::MaterialManager& mm = Ogre::MaterialManager::getSingleton();
    Ogre::MaterialPtr kept = mm.getByName(name_ + "/away", kBase);
    if (!kept) return;
    kept->clone(name_);
    mm.remove(kept);
  }

 private:
  std::string name_;
};
}  // namespace

TEST(Qv7SelectorRules, TextureSizesAndTexelsFollowTheWindow)
{
  struct Case {
    unsigned w, h;
    bool npot;
    unsigned tw, th;
  } cases[] = {{1920, 1080, true, 480, 270}, {1920, 1080, false, 512, 512}, {320, 240, true, 80, 60},
               {320, 240, false, 64, 64},    {3, 2, true, 1, 1},           {2, 2, false, 1, 1}};
  for (const Case& c : cases) {
    const auto size = QV7selectorTextureSize(c.w, c.h, c.npot);
    EXPECT_EQ(size, std::make_pair(c.tw, c.th)) << c.w << "x" << c.h << " npot " << c.npot;
  }
  EXPECT_EQ(QV7selectorScale(960, 480, 1920), 240);
  EXPECT_EQ(QV7selectorScale(540, 270, 1080), 135);
  EXPECT_EQ(QV7selectorScale(319, 80, 320), 79);
}

TEST(Qv7SelectorRules, DepthDecodesFromFourChannels)
{
  struct Case {
    Ogre::ColourValue c;
    double expected;
  } cases[] = {{Ogre::ColourValue(1, 0, 0, 0), 1.0},
               {Ogre::ColourValue(0, 1, 0, 0), 1.0 / 256},
               {Ogre::ColourValue(0, 0, 1, 0), 1.0 / 65536},
               {Ogre::ColourValue(0, 0, 0, 1), 1.0 / 16777216},
               {Ogre::ColourValue(0.5f, 0.5f, 0, 0), 0.5 + 0.5 / 256}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(QV7selectorDecodeDepth(c.c), static_cast<float>(c.expected)) << c.c;
}

TEST(Qv7SelectorRules, DepthNeedsAskingAndDifferentBitDepthsAndNoVulkan)
{
  Ogre::RenderSystemCapabilities mixed, equal;
  mixed.setCapability(Ogre::RSC_MRT_DIFFERENT_BIT_DEPTHS);
  struct Case {
    bool asked;
    const char* system;
    const Ogre::RenderSystemCapabilities* caps;
    bool depth;
  } cases[] = {{true, "OpenGL ES 2.x Rendering Subsystem", &mixed, true},
               {false, "OpenGL ES 2.x Rendering Subsystem", &mixed, false},
               {true, "Vulkan Rendering Subsystem", &mixed, false},
               {true, "OpenGL ES 2.x Rendering Subsystem", &equal, false},
               {true, "OpenGL ES 2.x Rendering Subsystem", nullptr, false}};
  for (const Case& c : cases)
    EXPECT_EQ(QV7selectorDepthAllowed(c.asked, c.system, c.caps), c.depth) << c.system << " " << c.asked;
}

TEST_F(Qv7SelectorTest, TheBufferIsNamedAfterItsWindowAndShowsItsViewports)
{
  ASSERT_NE(buffer(), nullptr);
  EXPECT_EQ(buffer()->GetName(), "QV7/Internal/EntitySelector/" + w_->GetName());
  EXPECT_TRUE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists(name()));
  for (const char* suffix : {"/Texture", "/Picker"}) EXPECT_TRUE(textureExists(name() + suffix)) << suffix;
  EXPECT_FALSE(textureExists(name() + "/Texture/Depth"));  // the window never asks for depth
  EXPECT_FALSE(buffer()->UseDepthBuffer());
  ASSERT_TRUE(Ogre::Root::getSingleton().hasSceneManager(name() + "/Picker/Scene"));
  EXPECT_TRUE(Ogre::Root::getSingleton().getSceneManager(name() + "/Picker/Scene")->hasCamera(name() + "/Picker/Camera"));
  ASSERT_TRUE(buffer()->GetTexture());
  EXPECT_EQ(buffer()->GetTexture()->getWidth(), 80u);
  EXPECT_EQ(buffer()->GetTexture()->getHeight(), 60u);
  EXPECT_EQ(buffer()->GetTexture()->getFormat(), Ogre::PF_B8G8R8);

  Ogre::Viewport* selection = buffer()->GetSelectionViewport(v_);
  ASSERT_NE(selection, nullptr);
  EXPECT_EQ(selection->getMaterialScheme(), name());
  EXPECT_EQ(selection->getCamera(), cam_->GetOgreCameraPointer());
  EXPECT_EQ(selection->getVisibilityMask(), v_->GetOgreViewPortPointer()->getVisibilityMask() & 0xD7FFFFFEu);
  EXPECT_FALSE(selection->getOverlaysEnabled());
  EXPECT_FALSE(selection->getSkiesEnabled());
  EXPECT_FALSE(selection->getShadowsEnabled());
  EXPECT_EQ(selection->getBackgroundColour(), Ogre::ColourValue::Black);
  // Making the selection viewport leaves the camera with its window viewport.
  EXPECT_EQ(cam_->GetOgreCameraPointer()->getViewport(), v_->GetOgreViewPortPointer());
}

TEST_F(Qv7SelectorTest, EachPickedPixelNamesTheSubEntityDrawnThere)
{
  SEntity* left = quad("left", {-2, 1, 0});
  SEntity* right = quad("right", {2, 0.8f, 0});
  SEntity* row = strip("row", {0, -1, 0});
  frame();
  EXPECT_EQ(pick({-2, 1, 0}), sub(left));
  EXPECT_EQ(pick({2, 0.8f, 0}), sub(right));
  for (unsigned i = 0; i < 3; i++) EXPECT_EQ(pick({-1.5f + 1.5f * i, -1, 0}), sub(row, i)) << i;
  EXPECT_EQ(pick({0, 1, 0}), nullptr);  // the black background
  // Outside the window, on either side, nothing is picked.
  for (auto [x, y] : {std::pair{-1, 10}, {10, -1}, {320, 10}, {10, 240}, {5000, 5000}})
    EXPECT_EQ(buffer()->GetSelectedSubEntity(x, y), nullptr) << x << "," << y;
  EXPECT_EQ(buffer()->GetSelectedZdepth(160, 120), 0);  // no depth target
}

TEST_F(Qv7SelectorTest, EveryPickableSubEntityGetsTheNextColourAndItsMaterialStaysUntouched)
{
  SEntity* row = strip("row", {0, 0, 0});
  frame();
  const SSubEntitySelectorMaterialSwitcher::ColourMap& map = buffer()->GetSwitcher()->GetColourMap();
  ASSERT_EQ(map.size(), 3u);
  Ogre::uint32 expected = 0xFF000001;
  for (const auto& [colour, info] : map) {
    EXPECT_EQ(colour.getAsARGB(), expected++);
    EXPECT_EQ(info.entityName, "row");
    EXPECT_EQ(info.entity, row->getOgreEntityPointer());
    EXPECT_EQ(info.sceneManagerName, s_->GetOgreScenePointer()->getName());
    const Ogre::Vector4 given = info.subEntity->getCustomParameter(1);
    EXPECT_EQ(given, Ogre::Vector4(colour.r, colour.g, colour.b, 1.0f));
  }
  // No technique of the buffer's scheme was added to the ordinary material:
  // the switcher answered before the engine's scheme resolver.
  for (unsigned i = 0; i < 3; i++)
    for (Ogre::Technique* t : sub(row, i)->getMaterial()->getTechniques()) EXPECT_NE(t->getSchemeName(), name());
}

TEST_F(Qv7SelectorTest, TheSwitcherHandsOutColoursFromOpaqueBlack)
{
  SSubEntitySelectorMaterialSwitcher* switcher = buffer()->GetSwitcher();
  switcher->ResetSwitcher();
  EXPECT_EQ(switcher->GetCurrentColour(), Ogre::ColourValue(0, 0, 0, 1));
  for (int i = 1; i <= 256; i++) {
    switcher->GetNextColour();
    if (i == 1) { EXPECT_EQ(switcher->GetCurrentColour(), Ogre::ColourValue(0, 0, 1 / 255.0f, 1)); }
    if (i == 2) { EXPECT_EQ(switcher->GetCurrentColour(), Ogre::ColourValue(0, 0, 2 / 255.0f, 1)); }
  }
  EXPECT_EQ(switcher->GetCurrentColour(), Ogre::ColourValue(0, 1 / 255.0f, 0, 1));
  switcher->ResetSwitcher();
}

TEST_F(Qv7SelectorTest, UnpickableRenderablesDrawTransparentAndStayOutOfTheMap)
{
  SEntity* behind = quad("behind", {0, 0, -1}, 1.0f);
  SEntity* hidden = quad("hidden", {1.5f, 1.2f, 0});
  hidden->SetSceneNodeIsMouseClick(false);
  Ogre::SceneManager* sm = s_->GetOgreScenePointer();
  Ogre::ManualObject* lines = sm->createManualObject("lines");
  lines->begin("Fixture/quad", Ogre::RenderOperation::OT_TRIANGLE_LIST, s_->GetGroupName());
  for (auto [x, y] : {std::pair{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}) lines->position(x, y, 1);
  lines->quad(0, 1, 2, 3);
  lines->end();
  sm->getRootSceneNode()->attachObject(lines);
  frame();

  const SSubEntitySelectorMaterialSwitcher::ColourMap& map = buffer()->GetSwitcher()->GetColourMap();
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->second.subEntity, sub(behind));
  // The manual object in front of "behind" leaves no colour over it.
  EXPECT_EQ(pick({0, 0, 1}), sub(behind));
  EXPECT_EQ(pick({1.5f, 1.2f, 0}), nullptr);

  // Answered directly: both get the transparent clone's technique.
  SSubEntitySelectorMaterialSwitcher* switcher = buffer()->GetSwitcher();
  switcher->ResetSwitcher();
  Ogre::Technique* transparent = switcher->GetClone(4)->getTechnique(0);
  Ogre::SubEntity* h = sub(hidden);
  EXPECT_EQ(switcher->handleSchemeNotFound(0, name(), h->getMaterial().get(), 0, h), transparent);
  Ogre::ManualObject::ManualObjectSection* section = lines->getSections()[0];
  EXPECT_EQ(switcher->handleSchemeNotFound(0, name(), section->getMaterial().get(), 0, section), transparent);
  EXPECT_EQ(switcher->handleSchemeNotFound(0, name(), section->getMaterial().get(), 0, nullptr), nullptr);
  EXPECT_TRUE(switcher->GetColourMap().empty());
  EXPECT_EQ(switcher->GetCurrentColour(), Ogre::ColourValue(0, 0, 0, 1));  // no colour spent
  switcher->ResetSwitcher();
  sm->destroyManualObject(lines);
}

TEST_F(Qv7SelectorTest, ASubEntityInTwoViewportsKeepsOneColour)
{
  SCamera* second = s_->CreateCamera("second");
  second->SetPosition(Ogre::Vector3(0, 0, 5));
  float left = 0.5f, top = 0, width = 0.5f, height = 0.5f;
  SViewPort* corner = w_->CreateViewport(second, 1, left, top, width, height);
  ASSERT_NE(buffer()->GetSelectionViewport(corner), nullptr);
  SEntity* q = quad("q", {0, 0, 0});
  frame();
  const SSubEntitySelectorMaterialSwitcher::ColourMap& map = buffer()->GetSwitcher()->GetColourMap();
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->second.subEntity, sub(q));
  EXPECT_EQ(map.begin()->first.getAsARGB(), 0xFF000001u);
  w_->DeleteViewport(corner);
}

TEST_F(Qv7SelectorTest, ForegroundEntitiesAreLiftedOnlyDuringTheSelectionRender)
{
  SEntity* front = quad("front", {0, 0, 1}, 1.0f);
  SEntity* row = strip("row", {0, 0, -1});
  row->SetSceneNodeIsMouseForeground(true);
  Ogre::Entity* lifted = row->getOgreEntityPointer();
  const Ogre::uint8 own = lifted->getRenderQueueGroup();
  ASSERT_NE(own, Ogre::RENDER_QUEUE_OVERLAY);
  std::vector<int> during;
  SelectorSpy spy(buffer()->GetRenderTarget(), [&] { during.push_back(lifted->getRenderQueueGroup()); });
  frame();
  ASSERT_EQ(spy.calls, 1);
  EXPECT_EQ(during, std::vector<int>{Ogre::RENDER_QUEUE_OVERLAY});
  EXPECT_EQ(lifted->getRenderQueueGroup(), own);
  // Drawn over the nearer quad: its middle sub-entity is picked there.
  EXPECT_EQ(pick({0, 0, 1}), sub(row, 1));
  (void)front;
}

TEST_F(Qv7SelectorTest, FogIsOffDuringTheSelectionRenderAndBackAfter)
{
  quad("q", {0, 0, 0});
  Ogre::SceneManager* sm = s_->GetOgreScenePointer();
  const Ogre::ColourValue grey(0.3f, 0.4f, 0.5f, 1);
  sm->setFog(Ogre::FOG_LINEAR, grey, 0.25f, 2.0f, 30.0f);
  std::vector<Ogre::FogMode> during;
  SelectorSpy spy(buffer()->GetRenderTarget(), [&] { during.push_back(sm->getFogMode()); });
  frame();
  EXPECT_EQ(during, std::vector<Ogre::FogMode>{Ogre::FOG_NONE});
  EXPECT_EQ(sm->getFogMode(), Ogre::FOG_LINEAR);
  EXPECT_EQ(sm->getFogColour(), grey);
  EXPECT_FLOAT_EQ(sm->getFogDensity(), 0.25f);
  EXPECT_FLOAT_EQ(sm->getFogStart(), 2.0f);
  EXPECT_FLOAT_EQ(sm->getFogEnd(), 30.0f);
}

TEST_F(Qv7SelectorTest, PointsPassesDrawAsPointsOfTwiceTheirSize)
{
  SEntity* q = quad("q", {0, 0, 0});
  Ogre::SubEntity* s = sub(q);
  Ogre::Pass* pass = s->getMaterial()->getTechnique(0)->getPass(0);
  SSubEntitySelectorMaterialSwitcher* switcher = buffer()->GetSwitcher();
  struct Case {
    bool overrideable;
    int clone;
  } cases[] = {{false, 6}, {true, 2}};  // engine materials apply the slice plane
  for (const Case& c : cases) {
    pass->setPolygonMode(Ogre::PM_POINTS);
    pass->setPolygonModeOverrideable(c.overrideable);
    pass->setPointSize(3);
    switcher->ResetSwitcher();
    Ogre::Technique* t = switcher->handleSchemeNotFound(0, name(), s->getMaterial().get(), 0, s);
    EXPECT_EQ(t, switcher->GetClone(c.clone)->getTechnique(0)) << c.overrideable;
    if (!c.overrideable) {
      EXPECT_EQ(t->getPass(0)->getPolygonMode(), Ogre::PM_POINTS);
      EXPECT_FLOAT_EQ(t->getPass(0)->getPointSize(), 6.0f);
    }
    // Asked again in the same render: the cached answer, no new colour.
    EXPECT_EQ(switcher->handleSchemeNotFound(0, name(), s->getMaterial().get(), 0, s), t);
    EXPECT_EQ(switcher->GetColourMap().size(), 1u);
  }
  switcher->ResetSwitcher();
  pass->setPolygonModeOverrideable(false);
  frame();
  EXPECT_EQ(pick({0, 0, 0}), nullptr);  // a point in the middle of nowhere
  EXPECT_EQ(buffer()->GetSwitcher()->GetColourMap().size(), 1u);
}

TEST_F(Qv7SelectorTest, AColourNamesNothingOnceItsSubEntityIsGone)
{
  SEntity* a = quad("a", {-1, 0, 0});
  SEntity* b = quad("b", {1, 0, 0});
  frame();
  SSubEntitySelectorMaterialSwitcher* switcher = buffer()->GetSwitcher();
  Ogre::ColourValue ofA, ofB;
  for (const auto& [colour, info] : switcher->GetColourMap()) (info.entityName == "a" ? ofA : ofB) = colour;
  EXPECT_EQ(switcher->GetSubEntity(ofA), sub(a));
  EXPECT_EQ(switcher->GetSubEntity(ofB), sub(b));
  EXPECT_EQ(switcher->GetSubEntity(Ogre::ColourValue(0, 0, 0, 1)), nullptr);
  EXPECT_EQ(switcher->GetSubEntity(argb(0xFF00AB00)), nullptr);

  // "a" made again under its name: the stored sub-entity is not its own.
  s_->DeleteEntity(a);
  SEntity* again = quad("a", {-1, 0, 0});
  EXPECT_NE(again, nullptr);
  const bool sameAddress = sub(again) == switcher->GetColourMap().at(ofA).subEntity;
  EXPECT_EQ(switcher->GetSubEntity(ofA), sameAddress ? sub(again) : nullptr);
  // "b" gone, and another entity under another name.
  s_->DeleteEntity(b);
  quad("c", {1, 0, 0});
  EXPECT_EQ(switcher->GetSubEntity(ofB), nullptr);
  frame();
  EXPECT_EQ(pick({-1, 0, 0}), sub(again));
}

TEST_F(Qv7SelectorTest, TheSevenClonesLiveInTheSchemeGroup)
{
  struct Case {
    bool depth;
    int support;
    const char* plain;
    const char* fore;
  } cases[] = {{false, -1, "/Material/PlainColor", "/Material/PlainColorForeground"},
               {true, 1, "/Material/PlainColorWithDepth", "/Material/PlainColorForegroundWithDepth"},
               {true, 0, "/Material/PlainColor", "/Material/PlainColorForeground"}};
  const std::string scheme = kBase + "/clones";
  for (const Case& c : cases) {
    Ogre::ResourceGroupManager::getSingleton().createResourceGroup(scheme, false);
    SSubEntitySelectorMaterialSwitcher::ForcedDepthSupport() = c.support;
    {
      SSubEntitySelectorMaterialSwitcher switcher(scheme, c.depth);
      const std::string p = scheme + c.plain, f = scheme + c.fore;
      const std::string names[] = {p, f, p + "SP", f + "SP", scheme + "/Material/Transparent", p + "_DOT",
                                   p + "SP_DOT"};
      for (int i = 0; i < 7; i++) {
        const Ogre::MaterialPtr& m = switcher.GetClone(i);
        ASSERT_TRUE(m) << i;
        EXPECT_EQ(m->getName(), names[i]) << c.depth << c.support;
        EXPECT_EQ(m->getGroup(), scheme);
        EXPECT_EQ(m->getTechnique(0)->getSchemeName(), scheme);
      }
    }
    Ogre::ResourceGroupManager::getSingleton().destroyResourceGroup(scheme);
  }
}

TEST_F(Qv7SelectorTest, AWireframeCameraFillsTheSelection)
{
  SEntity* q = quad("q", {0, 0, 0}, 1.0f);
  Ogre::Camera* camera = cam_->GetOgreCameraPointer();
  camera->setPolygonMode(Ogre::PM_WIREFRAME);
  std::vector<Ogre::PolygonMode> during;
  SelectorSpy spy(buffer()->GetRenderTarget(), [&] { during.push_back(camera->getPolygonMode()); });
  frame();
  EXPECT_EQ(during, std::vector<Ogre::PolygonMode>{Ogre::PM_SOLID});
  EXPECT_EQ(camera->getPolygonMode(), Ogre::PM_WIREFRAME);
  EXPECT_EQ(pick({0.3f, -0.2f, 0}), sub(q));  // inside, away from the edges
  EXPECT_EQ(camera->getViewport(), v_->GetOgreViewPortPointer());
}

TEST_F(Qv7SelectorTest, AViewportGetsItsSelectionViewportOnceItHasACamera)
{
  float left = 0, top = 0.5f, width = 0.5f, height = 0.5f;
  SViewPort* blind = w_->CreateViewport(nullptr, 1, left, top, width, height);
  EXPECT_EQ(buffer()->GetSelectionViewport(blind), nullptr);
  SCamera* second = s_->CreateCamera("second");
  blind->SetCamera(second);
  buffer()->UpdateBufferSize(true);
  ASSERT_NE(buffer()->GetSelectionViewport(blind), nullptr);
  EXPECT_EQ(buffer()->GetSelectionViewport(blind)->getCamera(), second->GetOgreCameraPointer());
  w_->DeleteViewport(blind);
}

TEST_F(Qv7SelectorTest, SelectionViewportsClearWhatTheirViewportClearsOrBoth)
{
  struct Case {
    bool colour, depth;
    unsigned buffers;
  } cases[] = {{true, true, Ogre::FBT_COLOUR | Ogre::FBT_DEPTH},
               {true, false, Ogre::FBT_COLOUR},
               {false, true, Ogre::FBT_DEPTH},
               {false, false, Ogre::FBT_COLOUR | Ogre::FBT_DEPTH}};
  for (const Case& c : cases) {
    v_->SetClearColor(c.colour);
    v_->SetClearDepth(c.depth);
    buffer()->UpdateBufferSize(true);
    Ogre::Viewport* selection = buffer()->GetSelectionViewport(v_);
    ASSERT_NE(selection, nullptr);
    EXPECT_TRUE(selection->getClearEveryFrame());
    EXPECT_EQ(selection->getClearBuffers(), c.buffers) << c.colour << c.depth;
  }
  // Nothing cleared in the window: the selection still starts black.
  SEntity* q = quad("q", {0, 0, 0});
  frame();
  EXPECT_EQ(pick({0, 0, 0}), sub(q));
  s_->DeleteEntity(q);
  frame();
  EXPECT_EQ(pick({0, 0, 0}), nullptr);
}

TEST_F(Qv7SelectorTest, EntitiesVisibleOnlyInBit29AreNotPicked)
{
  SEntity* q = quad("q", {0, 0, 0});
  q->SetVisibilityFlags(1u << 29);
  frame();
  EXPECT_EQ(pick({0, 0, 0}), nullptr);
  q->SetVisibilityFlags((1u << 29) | (1u << 3));
  frame();
  EXPECT_EQ(pick({0, 0, 0}), sub(q));
}

TEST_F(Qv7SelectorTest, PausedBuffersAnswerNothingAndResumedOnesPickAgain)
{
  SEntity* q = quad("q", {0, 0, 0});
  frame();
  ASSERT_EQ(pick({0, 0, 0}), sub(q));
  w_->PauseWindow();
  EXPECT_FALSE(buffer()->GetTexture());
  EXPECT_FALSE(buffer()->HasPicker());
  EXPECT_EQ(pick({0, 0, 0}), nullptr);
  frame();
  EXPECT_EQ(pick({0, 0, 0}), nullptr);
  w_->ResumeWindow();
  frame();
  EXPECT_EQ(pick({0, 0, 0}), sub(q));
}

TEST_F(Qv7SelectorTest, AResizedWindowGetsNewTextures)
{
  SEntity* q = quad("q", {0, 0, 0});
  Ogre::Texture* before = buffer()->GetTexture().get();
  buffer()->UpdateBufferSize(false);
  EXPECT_EQ(buffer()->GetTexture().get(), before);  // same size, not forced
  w_->GetOgreRenderWindowPointer()->resize(400, 300);
  buffer()->UpdateBufferSize(false);
  ASSERT_TRUE(buffer()->GetTexture());
  EXPECT_EQ(buffer()->GetTexture()->getWidth(), w_->GetOgreRenderWindowPointer()->getWidth() / 4);
  EXPECT_EQ(buffer()->GetTexture()->getHeight(), w_->GetOgreRenderWindowPointer()->getHeight() / 4);
  EXPECT_NE(w_->GetOgreRenderWindowPointer()->getWidth(), 320u);
  (void)q;
}

TEST_F(Qv7SelectorTest, ADepthBufferPacksTheSurfaceDepth)
{
  w_->SetSelectorEnable(false);
  SSubEntitySelectorBuffer depth(w_, true);
  EXPECT_EQ(depth.GetSwitcher()->GetClone(0)->getName(), name() + "/Material/PlainColorWithDepth");
  depth.AddViewport(v_);
  depth.UpdateBufferSize(true);
  ASSERT_TRUE(depth.UseDepthBuffer());
  ASSERT_NE(depth.GetMultiRenderTarget(), nullptr);
  EXPECT_TRUE(depth.GetMultiRenderTarget()->isAutoUpdated());
  EXPECT_FALSE(depth.GetRenderTarget()->isAutoUpdated());
  EXPECT_EQ(depth.GetTexture()->getFormat(), Ogre::PF_A8B8G8R8);
  EXPECT_TRUE(textureExists(name() + "/Texture/Depth"));
  int seen = 0;
  SelectorSpy spy(depth.GetMultiRenderTarget(), [&] { seen++; });
  SEntity* q = quad("q", {0, 0, 0}, 1.0f);
  frame();
  EXPECT_EQ(seen, 1);
  const auto [x, y] = pixelOf({0.2f, 0.1f, 0});
  EXPECT_EQ(depth.GetSelectedSubEntity(x, y), sub(q));
  // Window depth of a surface 5 in front of a GL perspective camera.
  const Ogre::Camera* c = cam_->GetOgreCameraPointer();
  const double n = c->getNearClipDistance(), f = c->getFarClipDistance(), ze = -5.0;
  const double zc = -(f + n) / (f - n) * ze - 2 * f * n / (f - n);
  const double expected = (zc / -ze) * 0.5 + 0.5;
  EXPECT_NEAR(depth.GetSelectedZdepth(x, y), expected, 1.0 / 256);
  EXPECT_NEAR(depth.GetSelectedZdepth(2, 2), 1.0 / 16777216, 1e-9);  // cleared to opaque black
  EXPECT_EQ(depth.GetSelectedZdepth(-1, 2), 0);
  EXPECT_EQ(depth.GetSelectedZdepth(320, 2), 0);
}

TEST_F(Qv7SelectorTest, WithoutThePickerMaterialTheBufferIsInert)
{
  w_->SetSelectorEnable(false);
  quad("q", {0, 0, 0});
  for (const char* missing : {"/Material/MouseColor", "/Material/PlainColorForeground"}) {
    SelectorLogLines log;
    MaterialAway away(kBase + missing);
    SSubEntitySelectorBuffer inert(w_, false);
    inert.AddViewport(v_);
    inert.UpdateBufferSize(true);
    inert.CreateBuffers();
    EXPECT_EQ(inert.GetSwitcher(), nullptr) << missing;
    EXPECT_FALSE(inert.GetTexture());
    EXPECT_FALSE(inert.HasPicker());
    EXPECT_FALSE(textureExists(name() + "/Texture"));
    frame();
    EXPECT_EQ(inert.GetSelectedSubEntity(160, 120), nullptr);
    EXPECT_EQ(inert.GetSelectedZdepth(160, 120), 0);
    const int level = log.levelOf(
        "An exception has occurred in SSubEntitySelectorMaterialSwitcher::SSubEntitySelectorMaterialSwitcher : ");
    EXPECT_EQ(level, std::string(missing) == "/Material/MouseColor" ? -1 : Ogre::LML_NORMAL) << missing;
  }
}

TEST_F(Qv7SelectorTest, AFailedTextureOrPickerIsLoggedReleasedAndMadeAgainLater)
{
  SEntity* q = quad("q", {0, 0, 0});
  {
    SelectorLogLines log;
    QV7selectorFailingStep() = "CreateTexture";
    buffer()->UpdateBufferSize(true);
    EXPECT_EQ(log.levelOf("An exception has occurred in SSubEntitySelectorBuffer::CreateTexture : CreateTexture "
                          "refused"),
              Ogre::LML_NORMAL);
    EXPECT_FALSE(buffer()->GetTexture());
    EXPECT_FALSE(textureExists(name() + "/Texture"));
    EXPECT_EQ(buffer()->GetSelectionViewport(v_), nullptr);
    frame();
    EXPECT_EQ(pick({0, 0, 0}), nullptr);
    QV7selectorFailingStep().clear();
    buffer()->UpdateBufferSize(true);
    frame();
    EXPECT_EQ(pick({0, 0, 0}), sub(q));
  }
  {
    SelectorLogLines log;
    QV7selectorFailingStep() = "CreatePicker";
    buffer()->CreateBuffers();
    EXPECT_EQ(log.levelOf("An exception has occurred in SSubEntitySelectorBuffer::CreatePicker : CreatePicker refused"),
              Ogre::LML_NORMAL);
    EXPECT_FALSE(buffer()->HasPicker());
    EXPECT_FALSE(textureExists(name() + "/Picker"));
    frame();
    EXPECT_EQ(pick({0, 0, 0}), nullptr);
    QV7selectorFailingStep().clear();
    buffer()->CreateBuffers();
    frame();
    EXPECT_EQ(pick({0, 0, 0}), sub(q));
  }
}
