// The stereo manager of a 320 by 240 render buffer on Xvfb: its modes and
// registry, what a set-up builds and a tear-down gives back, the camera per
// eye, compositors, the script's callbacks, the per-eye widget shift, the
// second window, and a set-up the renderer stops.
#include <OgreCompositorManager.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreRenderWindow.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/tests/qv7_listener_changes.h"
#include "plugins/qv7engine/stereo/qv7_stereo_manager.h"
#include "plugins/qv7engine/widgets/tests/qv7_widget_fixture.h"
#include "plugins/qv7engine/sky/qv7_sky.h"
#include "plugins/qv7engine/sky/tests/qv7_target_listeners.h"
#include "plugins/qv7engine/water/qv7_water.h"

using QV7::StereoManager;
using Data = QV7::StereoManager::StereoViewportData;

namespace {

// The tolerance is absolute and applies per element, so one entry off by more than it fails the
// whole comparison, and a difference equal to it still passes.
bool nearly(const Ogre::Matrix4& a, const Ogre::Matrix4& b, float tolerance)
{
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      if (std::fabs(a[r][c] - b[r][c]) > tolerance) return false;
  return true;
}

// The lines the renderer's default log gets while it lives.
class RendererLines : public Ogre::LogListener {
 public:
  // The log keeps a bare pointer to its listener, so the destructor has to take it off again. The
  // scope of the object therefore decides which messages are collected.
  RendererLines() { Ogre::LogManager::getSingleton().getDefaultLog()->addListener(this); }
  ~RendererLines() override { Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(this); }
  // Messages of all levels are kept, and the last parameter is left untouched, so the log goes on
  // writing them as it would without this listener.
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool, const Ogre::String&,
                     bool&) override
  {
    lines.emplace_back(message, level);
  }
  // A line counts only when its whole text is equal, not when it merely contains the text. A
  // trailing newline in the expected string matters.
  int count(const std::string& text) const
  {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == text; }));
  }
  // Kept in the order logged, with the level beside the text so that a test can also check how
  // severe a line was.
  std::vector<std::pair<std::string, Ogre::LogMessageLevel>> lines;
};

// The newline at the end belongs to the logged text, and count() compares whole strings, so it
// must stay.
const std::string kNoViewport = "StereoManager::SetStereoMode : At least one viewport must be registered\n";

// Counts the updates of a render target.
class Updates : public Ogre::RenderTargetListener {
 public:
  // Fires once per update of the whole target, however many viewports it has, so the count is the
  // number of times the texture was drawn.
  void preRenderTargetUpdate(const Ogre::RenderTargetEvent&) override { count++; }
  int count = 0;
};

class Qv7StereoManagerTest : public Qv7WidgetTest {
 protected:
  void SetUp() override
  {
    Qv7WidgetTest::SetUp();
    // A fatal assertion in the base SetUp leaves only that function. Without this check the code
    // below would go on with a window or viewport that may not exist.
    if (HasFatalFailure()) return;
    stereo_ = w_->GetStereoManager();
    vp_ = v_->GetOgreViewPortPointer();
  }
  // Looks the entry up anew at each call, so it gives null once the viewport is unregistered. A
  // pointer saved from it is good only while the registration lasts.
  const Data* data() const { return stereo_->GetViewportData(vp_); }
  Ogre::Camera* camera() const { return cam_->GetOgreCameraPointer(); }

  StereoManager* stereo_ = nullptr;
  Ogre::Viewport* vp_ = nullptr;
};

}  // namespace

TEST_F(Qv7StereoManagerTest, TheModeTableAndModesOutsideItActAsOff)
{
  // Indexed by mode number. Modes 0 and 8 have no material, 9 to 11 share one, and so do 12 to 15;
  // those are told apart by other settings, not by name.
  const char* const names[16] = {"",
                                 "Stereo/RedCyanAnaglyph",
                                 "Stereo/YellowBlueAnaglyph",
                                 "Stereo/VerticalInterlace",
                                 "Stereo/HorizontalInterlace",
                                 "Stereo/CheckboardInterlace",
                                 "Stereo/SideBySide",
                                 "Stereo/UpDown",
                                 "",
                                 "Stereo/Oculus",
                                 "Stereo/Oculus",
                                 "Stereo/Oculus",
                                 "Stereo/stMono",
                                 "Stereo/stMono",
                                 "Stereo/stMono",
                                 "Stereo/stMono"};
  for (int mode = 0; mode < 16; mode++) {
    EXPECT_EQ(stereo_->GetModeName(static_cast<StereoManager::StereoMode>(mode)), names[mode]) << mode;
    // Every named material is the engine's own, with its two units.
    if (*names[mode]) {
      const Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName(names[mode], "QV7/Internal");
      ASSERT_TRUE(m) << names[mode];
      EXPECT_GE(m->getTechnique(0)->getPass(0)->getNumTextureUnitStates(), 2u) << names[mode];
    }
  }
  // One below the range, the first past it and one far past it. Mode 1 is set before each so that
  // ending at 0 is a real change and not the state that was there already.
  for (int mode : {-1, 16, 1000}) {
    stereo_->SetStereoMode(1);
    stereo_->SetStereoMode(mode);
    EXPECT_EQ(stereo_->GetStereoMode(), 0) << mode;
    EXPECT_FALSE(data()->stereoScene) << mode;
  }
  // Quad-buffer output is never offered: off, the viewport showing its camera.
  stereo_->SetStereoMode(8);
  EXPECT_EQ(stereo_->GetStereoMode(), 0);
  EXPECT_EQ(vp_->getCamera(), camera());
  // Mode 14 and the compositor tests further down look this compositor up by name, so it has to be
  // registered in the engine's own group.
  EXPECT_TRUE(Ogre::CompositorManager::getSingleton().getByName("FlipVertically", "QV7/Internal"));
}

TEST_F(Qv7StereoManagerTest, RegistryTheSameModeAgainAndAViewportRegisteredLater)
{
  stereo_->SetStereoMode(1);
  const Data* d = data();
  ASSERT_NE(d, nullptr);
  // Holding the shared pointer keeps the old texture alive, so a rebuilt one could not land at the
  // same address and pass for it in the comparisons below.
  const Ogre::TexturePtr left = d->leftTexture;
  ASSERT_TRUE(left);
  stereo_->SetStereoMode(1);
  EXPECT_EQ(data()->leftTexture, left) << "the same mode rebuilt the viewport";
  // Registering a viewport that is already registered must change nothing: same entry, same
  // texture, no second set-up.
  stereo_->RegisterViewport(v_);
  EXPECT_EQ(data(), d);
  EXPECT_EQ(data()->leftTexture, left);

  // Unregistered: torn down, the camera shown again.
  stereo_->UnregisterViewport(v_);
  EXPECT_EQ(data(), nullptr);
  EXPECT_FALSE(stereo_->IsViewportRegistered(vp_));
  EXPECT_EQ(vp_->getCamera(), camera());
  // The texture object still lives through the handle held here, which is why its name can be
  // read. What is checked is that the manager has dropped it from the texture registry.
  EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists(left->getName(), "QV7/Internal"));

  // On without viewports: one line; the viewport registered later is set up.
  stereo_->SetStereoMode(0);
  {
    // Scoped to this block, so that only the lines logged by the one mode change are counted.
    RendererLines log;
    stereo_->SetStereoMode(2);
    EXPECT_EQ(log.count(kNoViewport), 1);
  }
  // The mode was kept although there was nothing to set up, so registering alone must build both
  // eyes and switch the viewport to the stereo camera.
  stereo_->RegisterViewport(v_);
  ASSERT_NE(data(), nullptr);
  EXPECT_TRUE(data()->leftTexture && data()->rightTexture);
  EXPECT_EQ(vp_->getCamera(), data()->stereoCamera);
  stereo_->SetStereoMode(0);
}

TEST_F(Qv7StereoManagerTest, EyeSizesFormatsAndNamesPerMode)
{
  const std::string win = "/" + w_->GetName();
  // The left and right sizes follow from the mesh sizes and the mode. In mode 11 the width is
  // halved rounding down: 65 by 40 gives 32 by 40, 33 by 20 gives 16 by 20, and with the sizes
  // unset the 320 by 240 buffer gives 160 by 240. Mode 7 takes the mesh sizes as they are. Mode 9
  // has no meshes here and so no eyes, and mode 15 has a left eye only.
  struct Case {
    int mode;
    StereoManager::Size mesh[2];  // mesh texture sizes set first, (1, 1) for unset
    StereoManager::Size left, right;
    Ogre::PixelFormat format;
  } cases[] = {
      {1, {{1, 1}, {1, 1}}, {320, 240}, {320, 240}, Ogre::PF_R8G8B8},
      {7, {{64, 48}, {32, 24}}, {64, 48}, {32, 24}, Ogre::PF_R8G8B8},
      {9, {{1, 1}, {1, 1}}, {0, 0}, {0, 0}, Ogre::PF_UNKNOWN},
      {11, {{1, 1}, {1, 1}}, {160, 240}, {160, 240}, Ogre::PF_R8G8B8},
      {11, {{65, 40}, {33, 20}}, {32, 40}, {16, 20}, Ogre::PF_R8G8B8},
      {12, {{1, 1}, {1, 1}}, {320, 240}, {320, 240}, Ogre::PF_R8G8B8A8},
      {14, {{1, 1}, {1, 1}}, {320, 240}, {320, 240}, Ogre::PF_SHORT_RGBA},
      {15, {{1, 1}, {1, 1}}, {320, 240}, {0, 0}, Ogre::PF_R8G8B8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // A fresh manager state: sizes are kept only when all four are at least 1.
    stereo_->SetStereoMode(0);
    // Set while stereo is off, so that the set-up on the next line is the one that picks the sizes
    // up.
    stereo_->SetStereoMeshRttSize(c.mesh[0], c.mesh[1]);
    stereo_->SetStereoMode(c.mode);
    EXPECT_EQ(stereo_->GetStereoViewportSize(), std::make_pair(c.left, c.right));
    const Data* d = data();
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->stereoScene, nullptr);
    // The 1 before the slash is the viewport's z-order plus one, and the window's name follows it,
    // which keeps names apart between viewports and between buffers.
    EXPECT_EQ(d->stereoScene->getName(), "QV7/Internal/STEREO/SCENE1" + win);
    EXPECT_EQ(d->stereoCamera->getName(), "QV7/Internal/STEREO/CAMERA1" + win);
    // In mode 9 there is no left texture to look into, so the checks on it would dereference null.
    if (c.left.first) {
      ASSERT_TRUE(d->leftTexture);
      EXPECT_EQ(d->leftTexture->getName(), "QV7/Internal/STEREO/LEFT/RTT1" + win);
      // Mesa stores the 8-bit formats as A8B8G8R8.
      EXPECT_TRUE(d->leftTexture->getFormat() == c.format || d->leftTexture->getFormat() == Ogre::PF_A8B8G8R8);
      EXPECT_EQ(d->leftTexture->isHardwareGammaEnabled(), c.mode == 14);
    }
    EXPECT_EQ(bool(d->rightTexture), c.right.first != 0);
    // An eye without a texture is reported with the identifier 0, so both halves must agree with
    // the sizes expected above.
    const auto ids = stereo_->GetStereoTextures();
    EXPECT_EQ(ids.first != 0, c.left.first != 0);
    EXPECT_EQ(ids.second != 0, c.right.first != 0);
    if (c.mode == 14) {
      // Asked first because getCompositorChain creates a chain when the viewport has none, which
      // would hide a missing one.
      ASSERT_TRUE(Ogre::CompositorManager::getSingleton().hasCompositorChain(d->leftViewport));
      const Ogre::CompositorInstance* flip =
          Ogre::CompositorManager::getSingleton().getCompositorChain(d->leftViewport)->getCompositor("FlipVertically");
      ASSERT_NE(flip, nullptr);
      EXPECT_TRUE(flip->getEnabled());
    }
    // Back to the unset value. It has to be 1 and not 0, since a size below 1 is not kept and the
    // sizes of this case would stay for the next one.
    stereo_->SetStereoMeshRttSize({1, 1}, {1, 1});
  }
  stereo_->SetStereoMode(0);
  // With stereo off the viewport is still registered but has no eyes, so both sizes are zero. The
  // same must hold below, when no viewport is left at all.
  EXPECT_EQ(stereo_->GetStereoViewportSize(), std::make_pair(StereoManager::Size{0, 0}, StereoManager::Size{0, 0}));
  stereo_->UnregisterViewport(v_);
  EXPECT_EQ(stereo_->GetStereoViewportSize(), std::make_pair(StereoManager::Size{0, 0}, StereoManager::Size{0, 0}));
}

TEST_F(Qv7StereoManagerTest, SettingsOffWhileOnAndBackAfter)
{
  // Overlays and shadows are switched on first, so that finding them off afterwards can only come
  // from the stereo mode.
  vp_->setOverlaysEnabled(true);
  vp_->setShadowsEnabled(true);
  Ogre::CompositorInstance* flip = Ogre::CompositorManager::getSingleton().addCompositor(vp_, "FlipVertically");
  ASSERT_NE(flip, nullptr);
  // A compositor instance starts disabled in OGRE, so it is enabled here to give the manager a
  // state worth putting back.
  flip->setEnabled(true);
  stereo_->SetStereoMode(13);
  EXPECT_FALSE(vp_->getOverlaysEnabled());
  EXPECT_FALSE(vp_->getShadowsEnabled());
  EXPECT_FALSE(flip->getEnabled());
  // The window's viewport itself shrinks to two by two pixels in this mode, while the last checks
  // of the test expect the full 320 by 240 again.
  EXPECT_EQ(vp_->getActualWidth(), 2);
  EXPECT_EQ(vp_->getActualHeight(), 2);
  // The eye viewports carry the copied settings and follow later changes.
  const Data* d = data();
  ASSERT_NE(d->leftViewport, nullptr);
  // The eyes got the values from before the mode switched them off on the window's viewport, so
  // these are true while the same flags on vp_ are false.
  EXPECT_TRUE(d->leftViewport->getOverlaysEnabled());
  EXPECT_TRUE(d->rightViewport->getShadowsEnabled());
  v_->SetBackgroundColour(0x7F);  // blue
  // This change goes to the eyes and also replaces the value to be put back. That is why overlays
  // are expected off at the end, while shadows, not changed meanwhile, return as on.
  v_->SetOverlayEnable(false);
  EXPECT_EQ(d->leftViewport->getBackgroundColour(), vp_->getBackgroundColour());
  EXPECT_FALSE(d->rightViewport->getOverlaysEnabled());
  // The eye viewports carry the viewport's compositor, off as it was set;
  // switching it through the manager switches both eyes.
  EXPECT_FALSE(stereo_->UpdateStereoCompositorState(vp_, "NoSuchCompositor", true));
  // Off first and on again after, so that both directions are seen. The last one, on, is the state
  // that the reload and the return to mode 0 must carry over.
  EXPECT_TRUE(stereo_->UpdateStereoCompositorState(vp_, "FlipVertically", false));
  EXPECT_FALSE(Ogre::CompositorManager::getSingleton().getCompositorChain(d->leftViewport)
                   ->getCompositor("FlipVertically")->getEnabled());
  EXPECT_TRUE(stereo_->UpdateStereoCompositorState(vp_, "FlipVertically", true));
  for (Ogre::Viewport* eye : {d->leftViewport, d->rightViewport})
    EXPECT_TRUE(Ogre::CompositorManager::getSingleton().getCompositorChain(eye)->getCompositor("FlipVertically")
                    ->getEnabled());
  // Reloading an eye texture rebuilds its viewports with those states.
  const Ogre::TexturePtr left = d->leftTexture;
  // Reloading frees the texture's surface and makes a new one, so the old render target and the
  // viewport on it are gone. The eye viewport is read again from the entry for that reason.
  left->reload();
  ASSERT_NE(d->leftViewport, nullptr);
  EXPECT_EQ(d->leftViewport->getTarget(), left->getBuffer()->getRenderTarget());
  EXPECT_TRUE(Ogre::CompositorManager::getSingleton().getCompositorChain(d->leftViewport)
                  ->getCompositor("FlipVertically")->getEnabled());
  EXPECT_EQ(frame(), 1);

  stereo_->SetStereoMode(0);
  // Without eyes the call is refused, and it must leave the viewport's own compositor alone: a few
  // lines down that one is still expected to be enabled, though false was passed here.
  EXPECT_FALSE(stereo_->UpdateStereoCompositorState(vp_, "FlipVertically", false));
  EXPECT_FALSE(vp_->getOverlaysEnabled());
  EXPECT_TRUE(vp_->getShadowsEnabled());
  EXPECT_TRUE(flip->getEnabled()) << "the state the eyes were given last is the viewport's own";
  EXPECT_EQ(vp_->getActualWidth(), 320);
  EXPECT_EQ(vp_->getActualHeight(), 240);
}

TEST_F(Qv7StereoManagerTest, TheCameraPerEyeAndAsItWasAfter)
{
  Ogre::Camera* c = camera();
  Ogre::SceneNode* node = c->getParentSceneNode();
  ASSERT_NE(node, nullptr);
  // Turned by 30 degrees, the camera's own x axis is about (0.866, 0, -0.5). An eye moved along
  // the world's x axis instead would miss the expected position.
  node->yaw(Ogre::Degree(30));
  // Not zero, so that the test can tell an eye offset added to the camera's own from one that
  // replaces it.
  c->setFrustumOffset(0.01f, 0.02f);
  const Ogre::Vector3 position = node->getPosition();
  const Ogre::Vector3 x = node->getOrientation() * Ogre::Vector3::UNIT_X;
  const float aspect = c->getAspectRatio();
  const Ogre::Radian fov = c->getFOVy();
  // Position, aspect ratio, field of view and projection are all read before stereo starts,
  // because they are what the end of the test compares with.
  const Ogre::Matrix4 projection = c->getProjectionMatrix();

  // What each eye renders from, seen from its texture's listener.
  struct Eye : Ogre::RenderTargetListener {
    Ogre::Camera* c;
    std::vector<std::pair<Ogre::Vector3, Ogre::Vector2>> seen;
    // Runs as the eye's viewport is about to draw, the moment at which the camera should stand at
    // that eye. Between frames the shift could not be seen, as the node is moved back.
    void preViewportUpdate(const Ogre::RenderTargetViewportEvent&) override
    {
      seen.emplace_back(c->getParentSceneNode()->getPosition(), c->getFrustumOffset());
    }
  } left, right;
  left.c = right.c = c;
  stereo_->SetEyesSpacing(0.5f);
  stereo_->SetStereoMode(1);
  const Data* d = data();
  // The eye textures exist only once the mode is on, so the listeners cannot be attached any
  // earlier.
  d->leftTexture->getBuffer()->getRenderTarget()->addListener(&left);
  d->rightTexture->getBuffer()->getRenderTarget()->addListener(&right);
  EXPECT_EQ(frame(), 1);
  // One entry per eye means that each texture is drawn exactly once in a frame.
  ASSERT_EQ(left.seen.size(), 1u);
  ASSERT_EQ(right.seen.size(), 1u);
  // Half of the spacing 0.5 goes to either side: the left eye moves by -0.25 along the camera's x
  // axis and has a frustum offset of 0.01 - 0.25 = -0.24, the right one has 0.01 + 0.25 = 0.26.
  // The vertical offset stays 0.02.
  for (auto [eye, sign] : {std::make_pair(&left, -1.0f), std::make_pair(&right, 1.0f)}) {
    EXPECT_TRUE(eye->seen[0].first.positionEquals(position + sign * 0.25f * x, 1e-5f)) << sign;
    EXPECT_NEAR(eye->seen[0].second.x, 0.01f + sign * 0.25f, 1e-6) << sign;
    EXPECT_NEAR(eye->seen[0].second.y, 0.02f, 1e-6) << sign;
  }
  // Between frames the node is back; a new spacing is used at once.
  EXPECT_TRUE(node->getPosition().positionEquals(position, 1e-5f));
  // Half of it is now 0.05, so the right eye's frustum offset becomes 0.01 + 0.05 = 0.06. The
  // entry stays the same one, so nothing was built anew for it.
  stereo_->SetEyesSpacing(0.1f);
  EXPECT_EQ(data(), d);
  EXPECT_EQ(frame(), 1);
  ASSERT_EQ(left.seen.size(), 2u);
  EXPECT_TRUE(left.seen[1].first.positionEquals(position - 0.05f * x, 1e-5f));
  EXPECT_NEAR(right.seen[1].second.x, 0.06f, 1e-6);
  // Taken off while the textures still exist, since turning the mode off destroys them along with
  // their render targets.
  d->leftTexture->getBuffer()->getRenderTarget()->removeListener(&left);
  d->rightTexture->getBuffer()->getRenderTarget()->removeListener(&right);

  // Forced aspect ratio and field of view while on; 0 turns them off.
  stereo_->SetStereoAspectRatio(2.5f);
  stereo_->SetStereoFOVy(0.5f);
  EXPECT_FLOAT_EQ(c->getAspectRatio(), 2.5f);
  EXPECT_FLOAT_EQ(c->getFOVy().valueRadians(), 0.5f);
  // Zero means not forced, not a ratio of zero: the flags go off and the camera shows its own
  // field of view again.
  stereo_->SetStereoAspectRatio(0);
  stereo_->SetStereoFOVy(0);
  EXPECT_FALSE(stereo_->GetStereoAspectRatioOn());
  EXPECT_FALSE(stereo_->GetStereoFOVyOn());
  EXPECT_FLOAT_EQ(c->getFOVy().valueRadians(), fov.valueRadians());

  // The projection offset: T x the projection, T's (0, 3) the offset.
  stereo_->SetStereoProjectionOffset(0.2f);
  EXPECT_TRUE(c->isCustomProjectionMatrixEnabled());
  Ogre::Matrix4 t = Ogre::Matrix4::IDENTITY;
  // T stands on the left of the product, so clip x becomes x - 0.2w. After the division by w that
  // is a shift of 0.2 to the left, the same at every depth.
  t[0][3] = -0.2f;
  EXPECT_TRUE(nearly(t * projection, c->getProjectionMatrix(), 1e-6f)) << c->getProjectionMatrix();
  // Switched off before the custom matrices come in, so that the matrix read back below is exactly
  // the one handed over.
  stereo_->SetStereoProjectionOffset(0);
  // Per-eye custom matrices: the left one between frames.
  Ogre::Matrix4 l = projection, r = projection;
  // The two matrices differ in this element only, 0.3 against -0.3, which is enough to tell which
  // eye's matrix the camera was left with.
  l[0][2] = 0.3f;
  r[0][2] = -0.3f;
  stereo_->SetCustomProjectonMatrices(true, l, r);
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(c->getProjectionMatrix(), l);
  // The mode goes off while the custom matrices are still set, so the camera's own projection has
  // to come back from that state too.
  stereo_->SetStereoMode(0);
  stereo_->SetCustomProjectonMatrices(false, Ogre::Matrix4::IDENTITY, Ogre::Matrix4::IDENTITY);

  EXPECT_TRUE(node->getPosition().positionEquals(position, 1e-6f));
  EXPECT_EQ(c->getFrustumOffset(), Ogre::Vector2(0.01f, 0.02f));
  EXPECT_FLOAT_EQ(c->getAspectRatio(), aspect);
  EXPECT_FLOAT_EQ(c->getFOVy().valueRadians(), fov.valueRadians());
  EXPECT_FALSE(c->isCustomProjectionMatrixEnabled());
  EXPECT_TRUE(nearly(c->getProjectionMatrix(), projection, 1e-6f));
  EXPECT_EQ(vp_->getCamera(), c);

  // Mode 15: one eye, the camera neither moved nor offset.
  left.seen.clear();
  stereo_->SetStereoMode(15);
  // Read again, because stereo went off and on since and the eyes were torn down and rebuilt in
  // between.
  d = data();
  EXPECT_FALSE(d->rightTexture);
  EXPECT_EQ(d->rightCameraListener, nullptr);
  d->leftTexture->getBuffer()->getRenderTarget()->addListener(&left);
  EXPECT_EQ(frame(), 1);
  ASSERT_EQ(left.seen.size(), 1u);
  EXPECT_TRUE(left.seen[0].first.positionEquals(position, 1e-6f));
  // Compared exactly, not within a tolerance: with no eye shift there is no arithmetic that could
  // round the value.
  EXPECT_EQ(left.seen[0].second, Ogre::Vector2(0.01f, 0.02f));
  d->leftTexture->getBuffer()->getRenderTarget()->removeListener(&left);
  stereo_->SetStereoMode(0);
}

TEST_F(Qv7StereoManagerTest, RotateViewRollsTheStereoNode)
{
  // Set before the mode, so that the set-up finds it when it builds the stereo node.
  stereo_->SetRotateView(true);
  stereo_->SetStereoMode(6);
  ASSERT_NE(data()->stereoNode, nullptr);
  // Minus half pi about z, a quarter turn clockwise as seen against the z axis.
  const Ogre::Quaternion expected(Ogre::Radian(-1.5707964f), Ogre::Vector3::UNIT_Z);
  EXPECT_TRUE(data()->stereoNode->getOrientation().equals(expected, Ogre::Radian(1e-6f)));
  stereo_->SetStereoMode(0);
}

TEST_F(Qv7StereoManagerTest, TheThreeCallbacksOncePerFrameInOrderForEachViewport)
{
  float left = 0, top = 0, width = 0.5f, height = 0.5f;
  QV7::SCamera* second = s_->CreateCamera("second");
  w_->CreateViewport(second, 1, left, top, width, height);
  // The same function serves all three callbacks and keeps its user value, so the numbers 1, 2 and
  // 3 in the kept list show which callback ran and in what order.
  ASSERT_EQ(run("fun cb(b, u) = _keepI u;;\n"
                "fun main() = QV7CbStereoBeforeUpdate _buf @cb 1; QV7CbStereoUpdateParameters _buf @cb 2;\n"
                "  QV7CbStereoUpdated _buf @cb 3; 0;;"),
            "0");
  stereo_->SetStereoMode(1);
  ASSERT_EQ(stereo_->GetStereoTextures().first != 0, true);
  // Each viewport has its own scene and eyes, named after its z-order.
  std::set<std::string> scenes;
  for (const auto& [priority, viewport] : w_->GetViewportList()) {
    const Data* d = stereo_->GetViewportData(viewport->GetOgreViewPortPointer());
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->stereoScene, nullptr);
    scenes.insert(d->stereoScene->getName());
    // The viewport with z-order 0 gets RTT1 and the one with z-order 1 gets RTT2, both followed by
    // the window's name.
    EXPECT_EQ(d->leftTexture->getName(),
              "QV7/Internal/STEREO/LEFT/RTT" + std::to_string(viewport->GetOgreViewPortPointer()->getZOrder() + 1) +
                  "/" + w_->GetName());
  }
  EXPECT_EQ(scenes.size(), 2u);
  // Both viewports' before-update at frame start, each one's parameters
  // before the window draws, both updated at the end.
  const std::vector<int32_t> once{ITOO(1), ITOO(1), ITOO(2), ITOO(2), ITOO(3), ITOO(3)};
  for (int i = 0; i < 3; i++) {
    // Emptied before each frame, so a callback that ran twice or was skipped in a later frame
    // shows up in that frame.
    keptI().clear();
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(keptI(), once) << i;
  }
  // The script's callbacks stay set; it is the mode being off that has to keep them from running.
  stereo_->SetStereoMode(0);
  keptI().clear();
  EXPECT_EQ(frame(), 1);
  EXPECT_TRUE(keptI().empty());
}

// The stereo callbacks may add and remove their window's target listeners,
// as a compositor chain does: none runs inside the renderer's loop over
// those listeners, where a removal made it call the last listener twice and
// additions had it walk a freed vector. Each callback runs once.
TEST_F(Qv7StereoManagerTest, StereoCallbacksMayAddAndRemoveTheirWindowsListeners)
{
  stereo_->SetStereoMode(1);
  ListenerChanges changes(w_->GetOgreRenderWindowPointer());
  // The native function finds the listeners through this global pointer. They live on this test's
  // stack, so it is set back to null before the test ends.
  QV7listenerChanges() = &changes;
  static const NativeDefinition rows[] = {{"_listen", 1, "fun [I] I", QV7changeListeners}};
  m.pp = envSlot_;
  // The scripts that hook() writes call _listen, so the name has to be known before the first of
  // them is compiled.
  ASSERT_EQ(PKhardpak2(&m, "qv7listen", 1, rows), 0);
  m.tapeEnd[baseEnvSlot_] = env();
  // Before-update takes the first extra listener off, update-parameters
  // the second; each adds `grow`. Through QV7BufferUpdate only the second
  // callback runs, taking both off.
  const auto hook = [](int grow, bool byUpdate) {
    const std::string n = std::to_string(grow);
    std::string s = "fun grow(n) = if n == 0 then 0 else (_listen 0; grow (n - 1));;\n";
    if (byUpdate)
      return s + "fun params(b, u) = _listen 1; _listen 2; grow " + n +
             "; QV7CbStereoUpdateParameters b nil 0; 0;;\n"
             "fun main() = QV7CbStereoUpdateParameters _buf @params 0; 0;;";
    return s + "fun before(b, u) = _listen 1; grow " + n + "; QV7CbStereoBeforeUpdate b nil 0; 0;;\n" +
           "fun params(b, u) = _listen 2; grow " + n + "; QV7CbStereoUpdateParameters b nil 0; 0;;\n" +
           "fun main() = QV7CbStereoBeforeUpdate _buf @before 0; QV7CbStereoUpdateParameters _buf @params 0; 0;;";
  };
  // With grow at 8 both callbacks add eight listeners in a frame, 16 in all. Through
  // QV7BufferUpdate only the one callback runs, so 8 are added.
  const struct {
    const char* name;
    int grow;
    bool byUpdate;
    size_t added;
  } cases[] = {{"removals", 0, false, 0}, {"additions too", 8, false, 16}, {"QV7BufferUpdate", 8, true, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    changes.place();
    EXPECT_EQ(run(hook(c.grow, c.byUpdate)), "0");
    if (c.byUpdate)
      EXPECT_EQ(call("QV7BufferUpdate", {bufferValueOf(&m, w_)}), ITOO(1));
    else
      EXPECT_EQ(frame(), 1);
    // Exactly one: a 2 would mean that the last listener was called twice after a removal, a 0
    // that it was skipped. The next frame then brings it to 2.
    EXPECT_EQ(changes.last.pre, 1);
    EXPECT_EQ(changes.added.size(), c.added);
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(changes.last.pre, 2);
    // A listener added during the first update may start with that update or with the next one, so
    // after two of them at least one call is certain.
    for (const auto& added : changes.added) EXPECT_GE(added->pre, 1);
  }
  QV7listenerChanges() = nullptr;
  stereo_->SetStereoMode(0);
}

TEST_F(Qv7StereoManagerTest, OverlayWidgetsAreShiftedPerEyeAsTheClosedFormSays)
{
  QV7::SWidget* far = overlay("far", 10, 20, 64, 32, 0);
  QV7::SWidget* near = overlay("near", 10, 80, 64, 32, 100);
  ASSERT_TRUE(far && near);
  stereo_->SetEyesSpacing(0.2f);
  stereo_->SetStereoMode(1);
  EXPECT_EQ(frame(), 1);
  // The right eye drew last: its shift is what stays.
  const Ogre::Camera* c = camera();
  // The depth is multiplied in and divided out again, so the result does not hang on it: both
  // widgets are expected to move equally far. With a spacing of 0.2 and a ratio of 4/3 the factor
  // in brackets is 2 x 4/3 x 0.1, about 0.267 times the focal length.
  auto shift = [&](double depth) {
    const double eye = 0.5 * 0.2, ratio = 320.0 / 240.0;
    return std::tan(c->getFOVy().valueRadians() / 2) * depth * (2 * ratio * eye * c->getFocalLength()) / depth;
  };
  // Negative because the right eye was the last to draw, and its shift goes to the left.
  EXPECT_NEAR(far->GetLeftOffset(), -shift(c->getFarClipDistance()), 1e-5);
  EXPECT_NEAR(near->GetLeftOffset(), -shift(c->getNearClipDistance() + 10 - 1.0000001), 1e-5);
  stereo_->SetStereoMode(0);
  // Turning stereo off must undo the last eye's shift, or the widgets would stay displaced in the
  // normal view.
  for (QV7::SWidget* w : {far, near}) {
    EXPECT_EQ(w->GetScale(), Ogre::Vector2(1, 1));
    EXPECT_EQ(w->GetLeftOffset(), 0.0f);
    EXPECT_EQ(w->GetTopOffset(), 0.0f);
  }
}

TEST_F(Qv7StereoManagerTest, UvParametersOfTheUpdateCallbackReachTheMeshMaterialInThatFrame)
{
  stereo_->SetStereoMeshLeft({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {{{0, 0}}, {{1, 0}}, {{0.5f, 1}}}, {}, {},
                             {0, 1, 2});
  // Without both meshes: the empty stereo scene, no eyes.
  stereo_->SetStereoMode(9);
  // Only the left mesh is there at this point. The viewport already shows the stereo camera, but
  // no eye texture is made until both meshes are given.
  EXPECT_FALSE(data()->leftTexture);
  EXPECT_EQ(vp_->getCamera(), data()->stereoCamera);
  stereo_->SetStereoMode(0);
  stereo_->SetStereoMeshRight({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {{{0, 0}}, {{1, 0}}, {{0.5f, 1}}}, {}, {},
                              {0, 1, 2});
  stereo_->SetStereoMode(9);
  ASSERT_NE(data()->leftMeshEntity, nullptr);
  // The mesh texture sizes were never set here, so their unset value of 1 by 1 is used as it is.
  EXPECT_EQ(stereo_->GetStereoViewportSize(), std::make_pair(StereoManager::Size{1, 1}, StereoManager::Size{1, 1}));
  ASSERT_EQ(run("fun cb(b, u) = QV7BufferSetStereoMeshUvParams b [0.25 0.5] [0.125 0.0] [1.0 1.0] [0.0 0.0]; 0;;\n"
                "fun main() = QV7CbStereoUpdateParameters _buf @cb 0; 0;;"),
            "0");
  // A single frame is drawn, so values that reached the material one frame late would not be there
  // for the checks below.
  EXPECT_EQ(frame(), 1);
  const Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName("Stereo/Oculus/Left", "QV7/Internal");
  ASSERT_TRUE(m);
  const Ogre::GpuProgramParametersSharedPtr params = m->getTechnique(0)->getPass(0)->getVertexProgramParameters();
  const Ogre::GpuConstantDefinition* scale = params->_findNamedConstantDefinition("eyeToSourceUVScale");
  const Ogre::GpuConstantDefinition* offset = params->_findNamedConstantDefinition("eyeToSourceUVOffset");
  // OGRE's lookup gives null for a parameter the program does not have, and both results are
  // dereferenced next.
  ASSERT_TRUE(scale && offset);
  // The first list passed by the script is the left eye's scale and the second its offset. These
  // values are exact in binary, so plain equality is enough.
  EXPECT_EQ(params->getFloatPointer(scale->physicalIndex)[0], 0.25f);
  EXPECT_EQ(params->getFloatPointer(scale->physicalIndex)[1], 0.5f);
  EXPECT_EQ(params->getFloatPointer(offset->physicalIndex)[0], 0.125f);
  stereo_->SetStereoMode(0);
}

TEST_F(Qv7StereoManagerTest, TheSecondWindowDrawsTheEyesAgainAndGoesWithItsManager)
{
  ASSERT_TRUE(stereo_->SetStereoWindow({0, 0}, {1280, 1024}, 0, true));
  Ogre::RenderWindow* second = stereo_->GetStereoRenderWindow();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->getName(), "STEREO/" + w_->GetName());
  stereo_->SetStereoMode(1);
  EXPECT_EQ(second->getNumViewports(), 1u);
  Updates eyes;
  data()->leftTexture->getBuffer()->getRenderTarget()->addListener(&eyes);
  EXPECT_EQ(frame(), 1);
  // Twice in one frame: the eyes are drawn once for the buffer's own window and once more for the
  // second window.
  EXPECT_EQ(eyes.count, 2);
  data()->leftTexture->getBuffer()->getRenderTarget()->removeListener(&eyes);
  // Closed while the mode is still on, so the frame drawn next must manage without the second
  // window.
  EXPECT_TRUE(stereo_->SetStereoWindow({0, 0}, {1280, 1024}, 0, false));
  EXPECT_EQ(stereo_->GetStereoRenderWindow(), nullptr);
  EXPECT_EQ(frame(), 1);
  // Opened again and left open: the buffer's end closes it.
  ASSERT_TRUE(stereo_->SetStereoWindow({0, 0}, {1280, 1024}, 0, true));
  // Copied as a string, because the window it comes from is gone after the next call. The
  // fixture's buffer goes as well, so nothing after it may use the window or viewport pointers.
  const std::string name = stereo_->GetStereoRenderWindow()->getName();
  EXPECT_EQ(call("QV7DestroyBuffer", {buffer_}), ITOO(1));
  EXPECT_EQ(Ogre::Root::getSingleton().getRenderTarget(name), nullptr);
}

TEST_F(Qv7StereoManagerTest, TwoBuffersInStereoAndASetUpTheRendererStops)
{
  // A second buffer's stereo output takes names of its own.
  const int32_t other = call("QV7BufferCreate", {ITOO(7), window(), ITOO(0), ITOO(0), ITOO(160), ITOO(120)});
  ASSERT_NE(other, NIL);
  QV7::SWindow* w2 = windowOf(other);
  float left = 0, top = 0, width = 1, height = 1;
  QV7::SViewPort* v2 = w2->CreateViewport(s_->CreateCamera("other"), 0, left, top, width, height);
  stereo_->SetStereoMode(1);
  w2->SetStereoMode(1);
  const Data* d2 = w2->GetStereoManager()->GetViewportData(v2->GetOgreViewPortPointer());
  ASSERT_TRUE(data()->leftTexture);
  ASSERT_TRUE(d2->leftTexture);
  // Both buffers have a viewport at z-order 0, so only the window part of the names keeps their
  // eye textures apart.
  EXPECT_NE(data()->leftTexture, d2->leftTexture);
  // Each composes its own eyes.
  EXPECT_NE(data()->composition, d2->composition);
  // Unit 0 of the composition reads the left eye. With one material shared by both buffers, the
  // buffer set up last would have put its own texture there for both.
  EXPECT_EQ(data()->composition->getTechnique(0)->getPass(0)->getTextureUnitState(0)->_getTexturePtr(),
            data()->leftTexture);
  EXPECT_EQ(frame(), 1);
  w2->SetStereoMode(0);
  EXPECT_EQ(call("QV7DestroyBuffer", {other}), ITOO(1));
  stereo_->SetStereoMode(0);

  // A missing composition: its line at critical level, the normal view.
  vp_->setOverlaysEnabled(true);
  // Mode 7 composes with this material, so removing it makes the next set-up stop with an
  // exception.
  Ogre::MaterialManager::getSingleton().remove("Stereo/UpDown", "QV7/Internal");
  RendererLines log;
  stereo_->SetStereoMode(7);
  EXPECT_EQ(log.count("An exception has occurred in StereoManager::InitializeViewport : "
                      "Stereo/UpDown not found, missing StereoManager resources"),
            1);
  // Searched by a part of the text, since only the level is wanted here. The assertion below keeps
  // the end iterator from being dereferenced.
  const auto line = std::find_if(log.lines.begin(), log.lines.end(),
                                 [](const auto& l) { return l.first.find("Stereo/UpDown not found") != std::string::npos; });
  ASSERT_NE(line, log.lines.end());
  EXPECT_EQ(line->second, Ogre::LML_CRITICAL);
  // The entry itself stays, as the viewport is still registered; only what the set-up had built is
  // gone.
  EXPECT_EQ(data()->stereoScene, nullptr);
  EXPECT_EQ(vp_->getCamera(), camera());
  EXPECT_TRUE(vp_->getOverlaysEnabled());
  EXPECT_EQ(frame(), 1);
  stereo_->SetStereoMode(0);
}

// The scene's water and sky leave a viewport the environment follows while
// its eyes draw, follow the eyes (when enabled) and come back after; a
// viewport the environment does not follow has no water to give eyes to.
TEST_F(Qv7StereoManagerTest, WaterAndSkyFollowTheEyesWhileOn)
{
  QV7::SEnvironment* environment = s_->GetEnvironment();
  ASSERT_NE(environment, nullptr);
  // Enabled before any viewport is followed, so that the cases below differ only in whether the
  // environment follows the viewport and whether the sky is on.
  environment->GetWater()->SetEnable(true);
  const struct {
    bool followed, skyOn;
  } cases[] = {{true, true}, {true, false}, {false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.followed) + " " + std::to_string(c.skyOn));
    if (c.followed) {
      // The second case finds the viewport still registered from the first one, hence the
      // question.
      if (!environment->IsRegisteredViewport(v_)) environment->RegisterViewport(v_);
    } else {
      environment->UnregisterViewport(v_);
    }
    environment->GetSky()->SetEnable(c.skyOn);
    stereo_->SetStereoMode(1);
    ASSERT_NE(data()->leftViewport, nullptr);
    // The water's module draws for the eyes while they draw.
    const auto eyes = [&] {
      const Hydrax::Hydrax* h = environment->GetWater()->GetHydrax();
      return h ? h->getViewports() : std::vector<Ogre::Viewport*>{};
    };
    EXPECT_EQ(environment->GetWater()->GetHydrax() != nullptr, c.followed);
    std::vector<Ogre::Viewport*> on;
    if (c.followed) on = {data()->leftViewport, data()->rightViewport};
    EXPECT_EQ(eyes(), on);
    // The sky's listener sits once on each eye's target while it is on and
    // follows the viewport.
    const SkyX::SkyX* sky = environment->GetSky()->GetSkyX();
    // The sky's object depends on the sky being enabled and not on the viewport being followed. In
    // the third case it exists but has no listener on the eyes.
    EXPECT_EQ(sky != nullptr, c.skyOn);
    if (sky) {
      for (Ogre::Viewport* eye : {data()->leftViewport, data()->rightViewport})
        EXPECT_EQ(Qv7TargetListeners::count(eye->getTarget(), sky), c.followed ? 1u : 0u);
    }
    EXPECT_EQ(frame(), 1);
    // Read again after the frame, so that the comparison is with the eye viewports as they are
    // now.
    if (c.followed) on = {data()->leftViewport, data()->rightViewport};
    EXPECT_EQ(eyes(), on) << "a frame keeps the water on the eyes";
    stereo_->SetStereoMode(0);
    std::vector<Ogre::Viewport*> off;
    // With stereo off the water goes back to the window's own viewport, and a viewport that is not
    // followed still has none.
    if (c.followed) off = {vp_};
    EXPECT_EQ(eyes(), off);
    if (sky) { EXPECT_EQ(Qv7TargetListeners::count(vp_->getTarget(), sky), c.followed ? 1u : 0u); }
  }
  environment->UnregisterViewport(v_);
}

// Enabling the sky while a followed viewport draws in stereo releases it
// from the stereo manager and takes it back: the eyes end with the sky's
// listener once each, the viewport still in stereo.
TEST_F(Qv7StereoManagerTest, EnablingTheSkyInStereoBracketsTheViewport)
{
  QV7::SEnvironment* environment = s_->GetEnvironment();
  environment->RegisterViewport(v_);
  stereo_->SetStereoMode(1);
  ASSERT_NE(data()->leftViewport, nullptr);
  environment->GetSky()->SetEnable(true);
  const SkyX::SkyX* sky = environment->GetSky()->GetSkyX();
  ASSERT_NE(sky, nullptr);
  EXPECT_TRUE(stereo_->IsViewportRegistered(vp_));
  // The eyes are looked up again after the sky was enabled, since releasing the viewport and
  // taking it back may have rebuilt them. A count of 2 would mean that the listener was added
  // without the old one being removed.
  for (Ogre::Viewport* eye : {data()->leftViewport, data()->rightViewport})
    EXPECT_EQ(Qv7TargetListeners::count(eye->getTarget(), sky), 1u);
  EXPECT_EQ(frame(), 1);
  environment->GetSky()->SetEnable(false);
  EXPECT_TRUE(stereo_->IsViewportRegistered(vp_));
  // Stereo goes off first, so that the environment lets go of the viewport itself and not of its
  // eyes.
  stereo_->SetStereoMode(0);
  environment->UnregisterViewport(v_);
}
