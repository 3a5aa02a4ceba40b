// The widget base on the engine root: texture sizes and names, the own
// material, placement, size, opacity, stereo layout, URLs, and a material
// widget's borrowed unit.
#include <OgreGpuProgramManager.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreRenderTexture.h>
#include <OgreSceneNode.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"
#include "plugins/qv7engine/widgets/tests/qv7_widget_fixture.h"

// OGRE 1.12's STBI codec frees the images stb decoded with malloc with
// delete[]: the sanitizer would stop at each image file loaded, here the
// black pixel a bitmap widget shows before its first picture.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

using namespace QV7;

namespace {
const std::string kPrefix = "QV7/Internal/Widgets/TestWidget";

std::vector<float> uvOf(Ogre::PanelOverlayElement* panel)
{
  Ogre::Real u1, v1, u2, v2;
  panel->getUV(u1, v1, u2, v2);
  return {u1, v1, u2, v2};
}
}  // namespace

TEST(Qv7PrevPow2Test, TheLargestPowerOfTwoNotAbove)
{
  for (const auto& [v, want] : std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {1, 1}, {5, 4}, {256, 256},
                                                                            {257, 256}, {0xFFFFFFFFu, 0x80000000u}})
    EXPECT_EQ(prevPOW2(v), want) << v;
}

// Width and height times the ratio, halved powers of two when the renderer
// lacks non-power-of-two textures, at least 1; each made texture is logged
// and starts transparent black.
TEST_F(Qv7WidgetTest, TextureSizesFollowTheRatioAndTheCompensation)
{
  struct Case {
    uint16_t width, height;
    float ratio;
    bool compensate;
    uint16_t textureWidth, textureHeight;
  };
  const Case cases[] = {{300, 200, 0.5f, false, 150, 100}, {300, 200, 0.5f, true, 128, 64},
                        {300, 200, 1, true, 256, 128},     {256, 256, 1, true, 128, 128},
                        {300, 200, 0.001f, false, 1, 1},   {300, 200, 0.001f, true, 1, 1}};
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(k);
    auto* w = static_cast<Qv7TestWidget*>(overlay("sized" + std::to_string(k++), 0, 0, c.width, c.height));
    w->SetTextureRatio(c.ratio);
    seen();
    w->remakeTexture(c.compensate);
    EXPECT_EQ(w->GetTextureWidth(), c.textureWidth);
    EXPECT_EQ(w->GetTextureHeight(), c.textureHeight);
    ASSERT_TRUE(w->GetTexture());
    EXPECT_EQ(w->GetTexture()->getWidth(), c.textureWidth);
    EXPECT_EQ(w->GetTexture()->getHeight(), c.textureHeight);
    const std::string line = ">>>> Widget texture creation : " + std::to_string(c.textureWidth) + "x" +
                             std::to_string(c.textureHeight);
    EXPECT_TRUE(saw(seen(), {16, line})) << line;
    const std::vector<uint8_t> pixels = readBack(w->GetTexture());
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t b) { return b == 0; }));
  }
}

// Every renderer resource is named after the widget, in its group.
TEST_F(Qv7WidgetTest, ResourcesAreNamedAfterTheWidgetInTheirGroups)
{
  SWidget* o = overlay("o");
  SWidget* r = rectangle("r");
  SMaterial* page = texturedMaterial("page");
  SWidget* m = manager().CreateWidget(s_, "m", 32, 16, page, 0, 0, 0, "TestWidget");
  EXPECT_EQ(o->GetTexture()->getName(), kPrefix + "/Texture/o");
  EXPECT_EQ(o->GetTexture()->getGroup(), "QV7/Internal");
  EXPECT_EQ(o->GetOwnMaterial()->getName(), kPrefix + "/Overlays/Panels/Materials/o");
  EXPECT_EQ(o->GetOwnMaterial()->getGroup(), "QV7/Internal");
  EXPECT_EQ(o->GetPanel()->getName(), kPrefix + "/Overlays/Panels/o");
  EXPECT_EQ(o->GetPanel()->getTypeName(), "Panel");
  EXPECT_EQ(o->GetOverlay()->getName(), kPrefix + "/Overlays/o");
  EXPECT_EQ(r->GetRectangleNode()->getName(), kPrefix + "/Background/r");
  EXPECT_EQ(r->GetRectangleNode()->getParent(), s_->GetOgreScenePointer()->getRootSceneNode());
  EXPECT_EQ(r->GetOwnMaterial()->getName(), kPrefix + "/Overlays/Panels/Materials/r");
  EXPECT_EQ(m->GetTexture()->getName(), kPrefix + "/Texture/m");
  EXPECT_EQ(m->GetTexture()->getGroup(), s_->GetGroupName()) << "the target pass's group";
  EXPECT_FALSE(m->GetOwnMaterial());
  EXPECT_EQ(page->GetAssociatedWidget(), m);
}

// The own material draws the widget texture through the overlay programs,
// blended by its alpha; a rectangle's stays out of depth, light and
// shadows, in the background queue.
TEST_F(Qv7WidgetTest, TheOwnMaterialDrawsThroughTheOverlayPrograms)
{
  SWidget* o = overlay("o", 10, 20, 64, 32, 0, "BitmapWidget");
  Ogre::Pass* pass = o->GetOwnMaterial()->getTechnique(0)->getPass(0);
  ASSERT_TRUE(pass->hasVertexProgram());
  EXPECT_EQ(pass->getVertexProgramName(), "QV7/VS/OVERLAY");
  EXPECT_EQ(pass->getFragmentProgramName(), "QV7/FP/OVERLAY");
  const auto opacity = [pass] {
    const Ogre::GpuProgramParametersSharedPtr p = pass->getFragmentProgramParameters();
    return *p->getFloatPointer(p->getConstantDefinition("opacity").physicalIndex);
  };
  EXPECT_FLOAT_EQ(opacity(), 1);
  o->SetOpacity(0.25f);
  EXPECT_FLOAT_EQ(opacity(), 0.25f);
  Ogre::TextureUnitState* unit = pass->getTextureUnitState(0);
  EXPECT_EQ(unit->getTextureName(), "blackpix.jpg") << "a bitmap widget before its first picture";
  EXPECT_EQ(pass->getSourceBlendFactor(), Ogre::SBF_SOURCE_ALPHA);
  EXPECT_EQ(pass->getDestBlendFactor(), Ogre::SBF_ONE_MINUS_SOURCE_ALPHA);
  EXPECT_FALSE(pass->getDepthWriteEnabled());
  EXPECT_EQ(unit->getTextureFiltering(Ogre::FT_MIN), Ogre::FO_LINEAR);
  EXPECT_EQ(unit->getTextureFiltering(Ogre::FT_MIP), Ogre::FO_NONE);
  EXPECT_EQ(unit->getTextureAddressingMode().u, Ogre::TAM_WRAP);
  EXPECT_EQ(o->GetPanel()->getMaterial(), o->GetOwnMaterial());
  EXPECT_TRUE(o->GetOverlay()->isVisible());

  SWidget* r = rectangle("r");
  Ogre::Pass* flat = r->GetOwnMaterial()->getTechnique(0)->getPass(0);
  EXPECT_FALSE(flat->getDepthCheckEnabled());
  EXPECT_FALSE(flat->getDepthWriteEnabled());
  EXPECT_FALSE(flat->getLightingEnabled());
  EXPECT_FALSE(r->GetOwnMaterial()->getReceiveShadows());
  EXPECT_EQ(flat->getTextureUnitState(0)->_getTexturePtr(), r->GetTexture());
  Ogre::Rectangle2D* rect = r->GetRectangle();
  EXPECT_EQ(rect->getRenderQueueGroup(), Ogre::RENDER_QUEUE_BACKGROUND);
  EXPECT_EQ(rect->getVisibilityFlags(), 0x800u);
  EXPECT_FALSE(rect->getCastShadows());
  EXPECT_TRUE(rect->getBoundingBox().isInfinite());
  EXPECT_EQ(rect->getMaterial(), r->GetOwnMaterial());

  // Without the programs: the warning, and the material used without them.
  Ogre::HighLevelGpuProgramManager::getSingleton().remove("QV7/VS/OVERLAY", "QV7/Internal");
  ASSERT_FALSE(Ogre::GpuProgramManager::getSingleton().getByName("QV7/VS/OVERLAY", "QV7/Internal"));
  seen();
  SWidget* bare = overlay("bare");
  const std::vector<LoggedLine> lines = seen();
  ASSERT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LoggedLine& l) {
    return l.mask == 16 && l.text.rfind("Warning : Overlay programm not found : ", 0) == 0;
  })) << ::testing::PrintToString(lines);
  Ogre::Pass* plain = bare->GetOwnMaterial()->getTechnique(0)->getPass(0);
  EXPECT_FALSE(plain->hasVertexProgram());
  EXPECT_FALSE(plain->hasFragmentProgram());
  EXPECT_EQ(bare->GetPanel()->getMaterial(), bare->GetOwnMaterial());
  bare->SetOpacity(0.5f);  // no program to tell: nothing thrown
}

// Overlay widgets sit at their pixel position, offsets are fractions of
// the viewport; rectangles take device coordinates from the current
// viewport, kept while it is 5 by 5 pixels or less.
TEST_F(Qv7WidgetTest, PlacementFollowsThePositionOffsetsAndScale)
{
  SWidget* o = overlay("o", 10, 20, 64, 32);
  Ogre::PanelOverlayElement* panel = o->GetPanel();
  EXPECT_FLOAT_EQ(panel->getLeft(), 10);
  EXPECT_FLOAT_EQ(panel->getTop(), 20);
  EXPECT_EQ(std::vector<float>(o->GetPlacement(), o->GetPlacement() + 4), (std::vector<float>{10, 64, 20, 32}));
  // Offsets before the first frame, then after it (when the overlays know
  // the viewport's size): fractions of the viewport either way.
  o->SetLeftOffset(0.25f);
  EXPECT_FLOAT_EQ(panel->getLeft(), 10 + 0.25f * 320);
  EXPECT_FLOAT_EQ(o->GetPlacement()[0], 10 + 0.25f * 320);
  frame();
  o->SetTopOffset(0.5f);
  EXPECT_NEAR(panel->_getLeft(), 10.0f / 320 + 0.25f, 1e-6);
  EXPECT_NEAR(panel->_getTop(), 20.0f / 240 + 0.5f, 1e-6);
  EXPECT_FLOAT_EQ(panel->getTop(), 20 + 0.5f * 240);
  o->SetTopOffset(0);
  o->SetScale(2, 3);
  EXPECT_FLOAT_EQ(o->GetOverlay()->getScaleX(), 2);
  EXPECT_FLOAT_EQ(o->GetOverlay()->getScaleY(), 3);
  o->Move(5, -5);
  EXPECT_EQ(o->GetPosition(), std::make_pair(15, 15));

  // The real place on screen: scaled about the centre, offset in pixels.
  o->SetScale(0.5f, 0.5f);
  o->SetLeftOffset(0.1f);
  EXPECT_EQ(o->GetRealPixelPosition(), std::make_pair(15 + 16 + 16, 15 + 0 + 8));
  EXPECT_EQ(o->GetRealPixelSize(), std::make_pair(uint16_t(32), uint16_t(16)));

  SWidget* r = rectangle("r", 40, 30, 64, 32);
  const float* c = r->GetPlacement();
  const std::vector<float> corners = {2.0f * 40 / 320 - 1, 2.0f * 104 / 320 - 1, 1 - 2.0f * 30 / 240,
                                      1 - 2.0f * 62 / 240};
  EXPECT_EQ(std::vector<float>(c, c + 4), corners);
  // A viewport of 4 by 4 pixels: the corners stay.
  Ogre::TexturePtr tiny = Ogre::TextureManager::getSingleton().createManual(
      "tinyTarget", "QV7/Internal", Ogre::TEX_TYPE_2D, 4, 4, 0, Ogre::PF_A8B8G8R8, Ogre::TU_RENDERTARGET);
  Ogre::Viewport* small = tiny->getBuffer()->getRenderTarget()->addViewport(cam_->GetOgreCameraPointer());
  r->SetCurrentViewport(small);
  r->SetPosition(100, 100);
  EXPECT_EQ(std::vector<float>(c, c + 4), corners);
  EXPECT_EQ(r->GetPosition(), std::make_pair(100, 100));
  r->SetCurrentViewport(nullptr);  // the widget's own viewport again
  r->SetPosition(40, 30);
  EXPECT_EQ(std::vector<float>(c, c + 4), corners);
  tiny->getBuffer()->getRenderTarget()->removeAllViewports();
  Ogre::TextureManager::getSingleton().remove(tiny);

  // A material widget has no place of its own.
  SWidget* m = manager().CreateWidget(s_, "m", 32, 16, texturedMaterial("page"), 0, 0, 0, "TestWidget");
  m->SetPosition(50, 60);
  EXPECT_EQ(m->GetPosition(), std::make_pair(0, 0));
  EXPECT_EQ(m->GetRealPixelPosition(), std::make_pair(0, 0));
  EXPECT_EQ(m->GetRealPixelSize(), std::make_pair(uint16_t(32), uint16_t(16)));
}

TEST_F(Qv7WidgetTest, SizeOpacityStereoAndUrls)
{
  auto* o = static_cast<Qv7TestWidget*>(overlay("o", 10, 20, 64, 32));
  o->SetSize(64, 32);
  EXPECT_EQ(o->sizeChanges, 0) << "the same size changes nothing";
  o->SetSize(80, 40);
  EXPECT_EQ(o->sizeChanges, 1);
  EXPECT_FLOAT_EQ(o->GetPanel()->getWidth(), 80);
  EXPECT_EQ(o->GetPlacement()[1], 80);
  EXPECT_EQ(o->GetPlacement()[3], 40);

  for (const auto& [given, kept] : std::vector<std::pair<float, float>>{{1.5f, 1}, {-0.2f, 0}, {0.3f, 0.3f}}) {
    o->SetOpacity(given);
    EXPECT_FLOAT_EQ(o->GetOpacity(), kept) << given;
  }

  // The eyes' halves of the picture, and the whole one back in mode 0.
  using UV = std::vector<float>;
  EXPECT_EQ(uvOf(o->GetPanel()), (UV{0, 0, 1, 1}));
  o->SetStereoEye(false);
  EXPECT_EQ(uvOf(o->GetPanel()), (UV{0, 0, 1, 1})) << "mode 0: nothing";
  struct Case {
    SWidget::StereoMode mode;
    UV left, right;
  };
  for (const Case& c : {Case{SWidget::STEREO_SIDE_BY_SIDE, {0, 0, 0.5f, 1}, {0.5f, 0, 1, 1}},
                        Case{SWidget::STEREO_TOP_BOTTOM, {0, 0, 1, 0.5f}, {0, 0.5f, 1, 1}},
                        Case{SWidget::STEREO_BOTTOM_TOP, {0, 0.5f, 1, 1}, {0, 0, 1, 0.5f}}}) {
    SCOPED_TRACE(c.mode);
    o->SetStereo(c.mode);
    EXPECT_TRUE(o->GetIsStereo());
    EXPECT_EQ(uvOf(o->GetPanel()), c.left) << "a new mode shows the left eye";
    o->SetStereoEye(false);
    EXPECT_EQ(uvOf(o->GetPanel()), c.right);
    o->SetStereoEye(true);
    EXPECT_EQ(uvOf(o->GetPanel()), c.left);
  }
  o->SetStereo(SWidget::STEREO_NONE);
  EXPECT_EQ(uvOf(o->GetPanel()), (UV{0, 0, 1, 1}));
  // A material widget's unit keeps its coordinates: nothing to lay out.
  SWidget* m = manager().CreateWidget(s_, "m", 32, 16, texturedMaterial("page"), 0, 0, 0, "TestWidget");
  Ogre::TextureUnitState* unit = m->GetTargetUnit();
  const Ogre::Matrix4 before = unit->getTextureTransform();
  m->SetStereo(SWidget::STEREO_SIDE_BY_SIDE);
  m->SetStereoEye(false);
  EXPECT_EQ(unit->getTextureTransform(), before);
  EXPECT_TRUE(m->GetIsStereo());

  for (const auto& [url, want] : std::vector<std::pair<std::string, std::string>>{
           {"FILE:///tmp/a.html", "FILE:///tmp/a.html"},
           {"https://example.org", "https://example.org"},
           {"Ftp://host/x", "Ftp://host/x"},
           {"example.org/page", "http://example.org/page"},
           {"", "http://"}})
    EXPECT_EQ(SWidget::CheckUrl(url), want) << url;
}

// A material widget borrows one unit: hidden or gone, the unit and its
// pass are as they were at construction; shown, the widget texture with
// the current opacity.
TEST_F(Qv7WidgetTest, AMaterialWidgetGivesItsUnitBack)
{
  Ogre::TexturePtr own = Ogre::TextureManager::getSingleton().createManual(
      "ownPicture", s_->GetGroupName(), Ogre::TEX_TYPE_2D, 8, 8, 0, Ogre::PF_A8B8G8R8);
  SMaterial* page = texturedMaterial("page", "ownPicture");
  Ogre::MaterialPtr ogre = page->getOgreMaterialPointer();
  Ogre::Pass* pass = ogre->getTechnique(0)->getPass(0);
  Ogre::TextureUnitState* unit = pass->getTextureUnitState(0);
  unit->setAlphaOperation(Ogre::LBX_ADD, Ogre::LBS_TEXTURE, Ogre::LBS_DIFFUSE);
  unit->setTextureFiltering(Ogre::FO_POINT, Ogre::FO_POINT, Ogre::FO_LINEAR);
  unit->setScrollAnimation(0.5f, 0);
  pass->setSceneBlending(Ogre::SBF_ONE, Ogre::SBF_ONE);
  pass->setDepthWriteEnabled(true);
  for (const char* scheme : {"QV7/Ssao/Depth", "QV7/Ssao/Normals"}) ogre->createTechnique()->setSchemeName(scheme);
  const auto snapshot = [&] {
    const Ogre::LayerBlendModeEx& a = unit->getAlphaBlendMode();
    std::ostringstream text;
    text << a.operation << " " << a.source1 << " " << a.source2 << " " << a.factor << " | "
         << unit->getTextureFiltering(Ogre::FT_MIN) << unit->getTextureFiltering(Ogre::FT_MAG)
         << unit->getTextureFiltering(Ogre::FT_MIP) << " | effects " << unit->getEffects().size() << " | "
         << pass->getSourceBlendFactor() << " " << pass->getDestBlendFactor() << " " << pass->getDepthWriteEnabled()
         << " | " << (unit->_getTexturePtr() ? unit->_getTexturePtr()->getName() : "none");
    return text.str();
  };
  const std::string before = snapshot();

  SWidget* w = manager().CreateWidget(s_, "w", 32, 16, page, 0, 0, 0, "TestWidget");
  EXPECT_EQ(ogre->getNumTechniques(), 1u) << "the ambient-occlusion techniques went";
  EXPECT_EQ(unit->_getTexturePtr(), w->GetTexture());
  EXPECT_TRUE(unit->getEffects().empty());
  EXPECT_EQ(pass->getDestBlendFactor(), Ogre::SBF_ONE) << "the blending is the pass's until a refresh";
  w->SetOpacity(1);
  EXPECT_EQ(pass->getSourceBlendFactor(), Ogre::SBF_ONE);
  EXPECT_EQ(pass->getDestBlendFactor(), Ogre::SBF_ZERO) << "opaque at opacity 1: replaced";
  EXPECT_TRUE(pass->getDepthWriteEnabled());
  w->SetOpacity(0.5f);
  EXPECT_EQ(pass->getSourceBlendFactor(), Ogre::SBF_SOURCE_ALPHA);
  EXPECT_FALSE(pass->getDepthWriteEnabled()) << "the first unit of its pass";
  EXPECT_EQ(unit->getAlphaBlendMode().source2, Ogre::LBS_MANUAL);
  EXPECT_FLOAT_EQ(unit->getAlphaBlendMode().alphaArg2, 0.5f);

  w->Hide();
  EXPECT_FALSE(w->GetVisible());
  EXPECT_EQ(snapshot(), before);
  w->SetOpacity(0.75f);  // hidden: the material is not touched
  EXPECT_EQ(snapshot(), before);
  w->Show();
  EXPECT_EQ(unit->_getTexturePtr(), w->GetTexture());
  EXPECT_FLOAT_EQ(unit->getAlphaBlendMode().alphaArg2, 0.75f);
  EXPECT_EQ(pass->getSourceBlendFactor(), Ogre::SBF_SOURCE_ALPHA);
  // Transparency set while hidden blends the shown widget even at opacity 1.
  w->Hide();
  w->SetOpacity(1);
  w->SetTransparency(true);
  EXPECT_EQ(snapshot(), before);
  w->Show();
  EXPECT_EQ(pass->getSourceBlendFactor(), Ogre::SBF_SOURCE_ALPHA);
  EXPECT_FALSE(pass->getDepthWriteEnabled());
  EXPECT_EQ(unit->getAlphaBlendMode().source2, Ogre::LBS_CURRENT) << "opacity 1: the texture's own alpha";

  // Showing the focused widget leaves none focused.
  w->TakeFocus();
  w->Hide();
  w->Show();
  EXPECT_EQ(manager().GetFocusedWidget(), nullptr);

  manager().DeleteWidget(w);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(page->GetAssociatedWidget(), nullptr);
}

// Indices beyond the material are refused before anything is bound.
TEST_F(Qv7WidgetTest, AMaterialWidgetChecksItsIndicesFirst)
{
  SMaterial* page = texturedMaterial("page");
  struct Case {
    uint16_t technique, pass, unit;
  };
  for (const Case& c : {Case{1, 0, 0}, Case{0, 1, 0}, Case{0, 0, 1}}) {
    SCOPED_TRACE(std::to_string(c.technique) + " " + std::to_string(c.pass) + " " + std::to_string(c.unit));
    const std::string thrown = thrownText(
        [&] { manager().CreateWidget(s_, "w", 32, 16, page, c.technique, c.pass, c.unit, "TestWidget"); });
    EXPECT_EQ(thrown.rfind("InvalidParameters ", 0), 0u) << thrown;
    EXPECT_NE(thrown.find("| SWidget::SWidget"), std::string::npos) << thrown;
    EXPECT_EQ(page->GetAssociatedWidget(), nullptr);
    EXPECT_TRUE(manager().GetWidgetList().empty());
  }
  EXPECT_NE(manager().CreateWidget(s_, "w", 32, 16, page, 0, 0, 0, "TestWidget"), nullptr);
}

// The unit's own texture deleted while the widget showed: the widget's end
// gives the unit the black pixel, not the texture the renderer dropped.
TEST_F(Qv7WidgetTest, AMaterialWidgetOutlivingItsUnitsTextureGivesTheBlackPixel)
{
  Ogre::TexturePtr own = Ogre::TextureManager::getSingleton().createManual(
      "shortLived", s_->GetGroupName(), Ogre::TEX_TYPE_2D, 8, 8, 0, Ogre::PF_A8B8G8R8);
  SMaterial* page = texturedMaterial("page", "shortLived");
  Ogre::TextureUnitState* unit = page->getOgreMaterialPointer()->getTechnique(0)->getPass(0)->getTextureUnitState(0);
  SWidget* w = manager().CreateWidget(s_, "w", 32, 16, page, 0, 0, 0, "TestWidget");
  Ogre::TextureManager::getSingleton().remove(own);
  own.reset();
  manager().DeleteWidget(w);
  EXPECT_EQ(unit->getTextureName(), "blackpix.jpg");
}
