// The selection buffer of one camera on rendered frames: its size, its
// switching on and off, depth through the multiple render target, its
// re-creation and failures, and the virtual pointer picking through it.
#include <OgreCamera.h>
#include <OgreRenderTexture.h>
#include <OgreTextureManager.h>

#include "plugins/qv7engine/core/qv7_virtual_pointer.h"
#include "plugins/qv7engine/lighting/qv7_camera_selector_buffer.h"
#include "plugins/qv7engine/lighting/tests/qv7_selector_fixture.h"

using namespace QV7;

namespace {
// Serves both as the prefix of the selector's resource names and as the resource group they are
// looked up in.
const std::string kBase = "QV7/Internal/EntitySelector";

// The picker's "inMouse" after the last query.
Ogre::Vector2 inMouse()
{
  // The material's name carries no camera name, so the value read is the one left by the latest
  // query, and a test must query before calling this.
  Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName(kBase + "/Material/MouseColor", kBase);
  Ogre::GpuProgramParametersSharedPtr p = m->getTechnique(0)->getPass(0)->getFragmentProgramParameters();
  const float* f = p->getFloatPointer(p->getConstantDefinition("inMouse").physicalIndex);
  return {f[0], f[1]};
}
}  // namespace

// The window's own selector is switched off first, so that the tests work with the buffer they
// make themselves.
class Qv7CameraSelectorTest : public Qv7SelectorTest {
 protected:
  void SetUp() override
  {
    Qv7SelectorTest::SetUp();
    // A fatal failure in the base set-up only returns from that function; going on could use a
    // window that was not made.
    if (HasFatalFailure()) return;
    w_->SetSelectorEnable(false);
  }
  // The name "eye" is fixed because the expected resource names below contain it. The caller owns
  // the buffer, which ends with the test body, before the fixture is torn down.
  std::unique_ptr<SSubEntityCameraSelectorBuffer> make(bool depth = false, unsigned side = 64)
  {
    return std::make_unique<SSubEntityCameraSelectorBuffer>(cam_->GetOgreCameraPointer(), "eye", side, side, depth);
  }
};

TEST(Qv7CameraSelectorRules, WithoutNonPowerOfTwoTexturesASideOf64Becomes16)
{
  EXPECT_EQ(QV7selectorHalfPowerOfTwo(64), 16u);
  // Pixel 32 of 64 lands on 32 * 16 / 64 = 8 in the reduced texture.
  EXPECT_EQ(QV7selectorScale(32, 16, 64), 8);
  EXPECT_EQ(QV7selectorHalfPowerOfTwo(3), 0u);
}

TEST_F(Qv7CameraSelectorTest, ItsTextureHasTheAskedSizeAndItsCentreIsSampledAtTheMiddle)
{
  SEntity* q = quad("q", {0, 0, 0}, 1.0f);
  auto b = make();
  EXPECT_EQ(b->GetName(), kBase + "/eye");
  ASSERT_TRUE(b->GetTexture());
  EXPECT_EQ(b->GetTexture()->getWidth(), 64u);
  EXPECT_EQ(b->GetTexture()->getHeight(), 64u);
  EXPECT_EQ(b->GetTexture()->getName(), kBase + "/eye/Texture");
  Ogre::Viewport* v = b->GetRenderTarget()->getViewport(0);
  EXPECT_EQ(v->getMaterialScheme(), kBase + "/eye");
  // Bits 0, 27 and 29 are clear, the others set.
  EXPECT_EQ(v->getVisibilityMask(), 0xD7FFFFFEu);
  // Adding a viewport to a render target makes it the camera's current one, so the window's
  // viewport has to be put back once the buffer is made.
  EXPECT_EQ(cam_->GetOgreCameraPointer()->getViewport(), v_->GetOgreViewPortPointer());
  b->SetEnable(true);
  frame();
  EXPECT_EQ(b->GetSelectedSubEntity(32, 32), sub(q));
  // 32 / 64 = 0.5 on both axes.
  EXPECT_EQ(inMouse(), Ogre::Vector2(0.5f, 0.5f));
  EXPECT_EQ(b->GetSelectedSubEntity(1, 1), nullptr);
  // Valid pixels run from 0 to 63; each pair breaks one bound on one axis.
  for (auto [x, y] : {std::pair{-1, 3}, {3, -1}, {64, 3}, {3, 64}}) EXPECT_EQ(b->GetSelectedSubEntity(x, y), nullptr);
  EXPECT_EQ(b->GetSelectedZdepth(32, 32), 0);  // no depth asked
}

TEST_F(Qv7CameraSelectorTest, ADisabledBufferRendersNothingAndKeepsItsColours)
{
  SEntity* q = quad("q", {0, 0, 0}, 1.0f);
  auto b = make();
  SelectorSpy spy(b->GetRenderTarget(), [] {});
  EXPECT_FALSE(b->GetRenderTarget()->isAutoUpdated());
  frame();
  EXPECT_EQ(spy.calls, 0);
  EXPECT_TRUE(b->GetSwitcher()->GetColourMap().empty());
  b->SetEnable(true);
  for (int i = 1; i <= 2; i++) {
    frame();
    EXPECT_EQ(spy.calls, i);
  }
  // Two frames leave one entry for the one quad: drawing again does not pile up colours.
  ASSERT_EQ(b->GetSwitcher()->GetColourMap().size(), 1u);
  b->SetEnable(false);
  frame();
  EXPECT_EQ(spy.calls, 2);
  EXPECT_EQ(b->GetSwitcher()->GetColourMap().size(), 1u);
  EXPECT_EQ(b->GetSelectedSubEntity(32, 32), sub(q));  // the last render's texture
}

TEST_F(Qv7CameraSelectorTest, WithDepthOnlyTheMultipleRenderTargetRenders)
{
  SEntity* q = quad("q", {0, 0, 0}, 1.0f);
  auto b = make(true);
  ASSERT_TRUE(b->UseDepthBuffer());
  ASSERT_NE(b->GetMultiRenderTarget(), nullptr);
  SelectorSpy colour(b->GetRenderTarget(), [] {});
  SelectorSpy both(b->GetMultiRenderTarget(), [] {});
  b->SetEnable(true);
  EXPECT_TRUE(b->GetMultiRenderTarget()->isAutoUpdated());
  EXPECT_FALSE(b->GetRenderTarget()->isAutoUpdated());
  frame();
  EXPECT_EQ(colour.calls, 0);
  EXPECT_EQ(both.calls, 1);
  EXPECT_EQ(b->GetSelectedSubEntity(32, 32), sub(q));
  const Ogre::Camera* c = cam_->GetOgreCameraPointer();
  const double n = c->getNearClipDistance(), f = c->getFarClipDistance();
  // Perspective depth at view distance 5, moved from -1..1 to 0..1: the near plane gives 0 and the
  // far plane 1. With n = 1 and f = 100 it would be about 0.81.
  const double expected = ((f + n) / (f - n) - 2 * f * n / ((f - n) * 5.0)) * 0.5 + 0.5;
  EXPECT_NEAR(b->GetSelectedZdepth(32, 32), expected, 1.0 / 256);
}

TEST_F(Qv7CameraSelectorTest, UpdateBufferSizeRemakesTexturesOnlyWhenAskedOrResized)
{
  auto b = make();
  // The texture keeps its name when remade, so only the handle, new for each created resource,
  // tells the two apart.
  const Ogre::ResourceHandle first = b->GetTexture()->getHandle();
  b->UpdateBufferSize(64, 64, false);
  EXPECT_EQ(b->GetTexture()->getHandle(), first);
  b->UpdateBufferSize(64, 64, true);
  ASSERT_TRUE(b->GetTexture());
  EXPECT_NE(b->GetTexture()->getHandle(), first);
  b->UpdateBufferSize(32, 16, false);
  EXPECT_EQ(b->GetTexture()->getWidth(), 32u);
  EXPECT_EQ(b->GetTexture()->getHeight(), 16u);
}

TEST_F(Qv7CameraSelectorTest, FailuresAreLoggedUnderItsOwnName)
{
  SEntity* q = quad("q", {0, 0, 0}, 1.0f);
  auto b = make();
  b->SetEnable(true);
  struct Case {
    const char* step;
    const char* line;
  } cases[] = {{"CreateTexture", "An exception has occurred in SSubEntityCameraSelectorBuffer::CreateTexture : "},
               {"CreatePicker", "An exception has occurred in SSubEntityCameraSelectorBuffer::CreatePicker : "}};
  for (const Case& c : cases) {
    SelectorLogLines log;
    // The step's name also starts the expected exception text, as in "CreateTexture refused". The
    // setting outlives the buffer, so it must be cleared before the retry; the checks between are
    // non-fatal, so that a mismatch cannot skip the clearing.
    QV7selectorFailingStep() = c.step;
    b->CreateBuffers();
    EXPECT_EQ(log.levelOf(std::string(c.line) + c.step + " refused"), Ogre::LML_NORMAL) << c.step;
    frame();
    EXPECT_EQ(b->GetSelectedSubEntity(32, 32), nullptr) << c.step;
    QV7selectorFailingStep().clear();
    b->CreateBuffers();
    frame();
    EXPECT_EQ(b->GetSelectedSubEntity(32, 32), sub(q)) << c.step;
  }
  EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists(kBase + "/eye/Texture/Depth", kBase));
}

TEST_F(Qv7CameraSelectorTest, AVirtualPointerNamesTheQuadItIsAimedAt)
{
  SEntity* q = quad("q", {0, 0, 0}, 1.0f);
  SVirtualPointer* p = s_->CreateVirtualPointer("hand");
  p->SetPosition({0, 0, 5});
  p->SetEnable(true);
  SSubEntityCameraSelectorBuffer* b = p->GetSelectorBuffer();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetName(), kBase + "/hand");
  EXPECT_EQ(b->GetTexture()->getWidth(), 32u);
  // The frame must come before Update(), which picks from what the buffer last rendered. The
  // centre of this 32-pixel buffer is (16, 16).
  frame();
  EXPECT_EQ(b->GetSelectedSubEntity(16, 16), sub(q));
  p->Update();
  EXPECT_EQ(p->GetSelectedObject(), q);
  EXPECT_EQ(p->GetSelectedSubEntity(), 0);
  s_->DeleteNode(p);
}
