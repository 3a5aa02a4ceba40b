// Screenshots of a 320 by 240 viewport on Xvfb: a scene of an orange
// sphere and a blue cube off the centre, captured at several sizes and
// compared by ImageMagick with references the tests render through the
// renderer alone (the camera into a texture of the requested size at
// anti-aliasing 4, written as PPM or PAM by hand); the tiles each capture
// renders, with their frustums; what the camera and the window have
// afterwards, and the refusals.
#include <OgreMaterialManager.h>
#include <OgreRenderTargetListener.h>
#include <OgreRenderTexture.h>
#include <OgreRoot.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/screenshot/qv7_screenshot.h"
#include "plugins/qv7engine/widgets/qv7_widget_manager.h"

// OGRE 1.12's STBI codec frees the images stb decoded with malloc with
// delete[]: the sanitizer would stop at each image file loaded (a bitmap
// widget's first texture). A mosaic too large for memory must come back as
// a null pointer, as it does without the sanitizer, not stop the run.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0:allocator_may_return_null=1"; }

using namespace QV7;

namespace {

constexpr const char* kTexture = "cam/ScreenShotTex";
constexpr const char* kGroup = "QV7/Internal";
// The viewport's background, rgb(0, 102, 51), as an engine colour.
constexpr int kBackground = (102 << 15) | (51 << 7) | 0x7F;

// The root's frame-event times, which the root keeps to itself: a pointer
// to the member, named through a derived class, reads them.
struct RootPeek : Ogre::Root {
  static bool eventTimesEmpty(const Ogre::Root& root)
  {
    const auto& times = root.*(&RootPeek::mEventTimes);
    for (const auto& queue : times)
      if (!queue.empty()) return false;
    return true;
  }
};

// Each render of the capture's target: the camera's frustum extents and
// the window's stereo mode at that moment.
struct TileRecorder : Ogre::RenderTargetListener {
  TileRecorder(Ogre::Camera* c, SWindow* w) : camera(c), window(w) {}
  void preRenderTargetUpdate(const Ogre::RenderTargetEvent&) override
  {
    extents.push_back(camera->getFrustumExtents());
    modes.push_back(window->GetStereoMode());
  }
  Ogre::Camera* camera;
  SWindow* window;
  std::vector<Ogre::RealRect> extents;
  std::vector<int> modes;
};

bool exists(const std::string& file) { return fs::exists(file); }

class Qv7ScreenshotTest : public Qv7BufferSceneTest {
 protected:
  Qv7ScreenshotTest() : Qv7BufferSceneTest("shots") {}
  void SetUp() override
  {
    Qv7BufferSceneTest::SetUp();
    if (HasFatalFailure()) return;
    v_ = wholeViewport();
    v_->SetBackgroundColour(kBackground);
    // Ambient light alone: each prefab shows its material's ambient colour.
    s_->SetAmbientLight(Ogre::ColourValue::White);
    prefab("orange", 2, Ogre::ColourValue(1, 0.5f, 0), Ogre::Vector3(1.1f, 0.5f, 0), 0.012f);
    prefab("blue", 1, Ogre::ColourValue(0, 0, 1), Ogre::Vector3(-1.2f, -0.6f, 0), 0.008f);
    camera_ = cam_->GetOgreCameraPointer();
    for (int i = 0; i < 2; i++) frame();
  }
  void prefab(const std::string& name, int kind, const Ogre::ColourValue& colour, const Ogre::Vector3& at,
              float scale)
  {
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, s_->GetGroupName());
    Ogre::Pass* pass = m->getTechnique(0)->getPass(0);
    pass->setAmbient(colour);
    pass->setDiffuse(Ogre::ColourValue::Black);
    pass->setSpecular(Ogre::ColourValue::Black);
    SEntity* e = s_->CreateEntity(name, kind);
    e->getOgreEntityPointer()->setMaterial(m);
    e->SetScale(Ogre::Vector3(scale));
    e->SetPosition(at);
  }
  // A capture by a manager of its own; the file's name.
  std::string capture(const std::string& file, uint32_t w, uint32_t h, bool overlays = false, bool alpha = false)
  {
    SScreenshotManager shot(v_, w, h, overlays, alpha);
    shot.MakeScreenshot(file);
    return file;
  }
  // The camera's view at that size through the renderer alone: a texture
  // of the size at anti-aliasing 4, the camera's aspect ratio the size's,
  // the viewport's background (or a transparent white) and scheme.
  std::string reference(const std::string& name, uint32_t w, uint32_t h, bool alpha = false)
  {
    Ogre::TexturePtr t = Ogre::TextureManager::getSingleton().createManual(
        "reference " + name, kGroup, Ogre::TEX_TYPE_2D, w, h, 1, 0, alpha ? Ogre::PF_B8G8R8A8 : Ogre::PF_B8G8R8,
        Ogre::TU_RENDERTARGET, nullptr, false, 4, "");
    Ogre::RenderTarget* rt = t->getBuffer()->getRenderTarget();
    rt->setAutoUpdated(false);
    Ogre::Viewport* vp = rt->addViewport(camera_);
    Ogre::Viewport* own = v_->GetOgreViewPortPointer();
    vp->setBackgroundColour(alpha ? Ogre::ColourValue(1, 1, 1, 0) : own->getBackgroundColour());
    vp->setOverlaysEnabled(false);
    vp->setMaterialScheme(own->getMaterialScheme());
    const bool autoAspect = camera_->getAutoAspectRatio();
    const Ogre::Real aspect = camera_->getAspectRatio();
    camera_->setAutoAspectRatio(false);
    camera_->setAspectRatio(static_cast<Ogre::Real>(w) / static_cast<Ogre::Real>(h));
    rt->update();
    std::vector<uint8_t> rgba(size_t{w} * h * 4);
    rt->copyContentsToMemory(Ogre::Box(0, 0, w, h), Ogre::PixelBox(w, h, 1, Ogre::PF_BYTE_RGBA, rgba.data()));
    camera_->setAutoAspectRatio(autoAspect);
    camera_->setAspectRatio(aspect);
    rt->removeAllViewports();
    camera_->_notifyViewport(own);
    Ogre::TextureManager::getSingleton().remove(t);
    const std::string file = name + (alpha ? ".pam" : ".ppm");
    FILE* f = fopen(file.c_str(), "wb");
    EXPECT_NE(f, nullptr) << file;
    if (!f) return file;
    if (alpha)
      fprintf(f, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", w, h);
    else
      fprintf(f, "P6\n%u %u\n255\n", w, h);
    for (size_t p = 0; p < size_t{w} * h; p++) fwrite(&rgba[p * 4], 1, alpha ? 4 : 3, f);
    fclose(f);
    return file;
  }
  // Pixels where two pictures differ by more than 2 %.
  static int ae(const std::string& a, const std::string& b)
  {
    return std::atoi(runTool("compare -metric AE -fuzz 2% '" + a + "' '" + b + "' null: 2>&1").c_str());
  }
  // Their root mean square difference, 0 to 1.
  static double rmse(const std::string& a, const std::string& b)
  {
    const std::string out = runTool("compare -metric RMSE '" + a + "' '" + b + "' null: 2>&1");
    const size_t open = out.find('(');
    return open == std::string::npos ? 1.0 : std::atof(out.c_str() + open + 1);
  }
  static std::string size(const std::string& file) { return runTool("identify -format '%w %h' '" + file + "'"); }
  static bool textureExists() { return Ogre::TextureManager::getSingleton().resourceExists(kTexture, kGroup); }

  SViewPort* v_ = nullptr;
  Ogre::Camera* camera_ = nullptr;
};

// The camera's extents for a picture of that proportion: a vertical field
// of 45 degrees from a near plane 0.1 away.
Ogre::RealRect automatic(double aspect)
{
  const double top = 0.1 * std::tan(M_PI / 8), right = top * aspect;
  return Ogre::RealRect(static_cast<float>(-right), static_cast<float>(top), static_cast<float>(right),
                        static_cast<float>(-top));
}

void expectExtents(const Ogre::RealRect& got, double left, double top, double right, double bottom)
{
  EXPECT_NEAR(got.left, left, 1e-6);
  EXPECT_NEAR(got.top, top, 1e-6);
  EXPECT_NEAR(got.right, right, 1e-6);
  EXPECT_NEAR(got.bottom, bottom, 1e-6);
}

}  // namespace

// One render up to the viewport's size, and otherwise tiles across and
// down, each of the viewport's pixels and seeing its part of the frustum
// the request's proportions give, left to right from the top row; the
// texture is the camera's, of the viewport's size at anti-aliasing 4, gone
// with the manager.
TEST_F(Qv7ScreenshotTest, ARequestIsRenderedInTilesOfTheViewportsSize)
{
  const struct {
    uint32_t w, h, across, down;
  } cases[] = {{320, 240, 1, 1}, {640, 240, 2, 1}, {641, 240, 3, 1}, {100, 100, 1, 1}, {1280, 960, 4, 4}};
  for (const auto& c : cases) {
    const std::string file = "tiles" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".png";
    SCOPED_TRACE(file);
    TileRecorder tiles(camera_, w_);
    {
      SScreenshotManager shot(v_, c.w, c.h, false, false);
      Ogre::TexturePtr t = Ogre::TextureManager::getSingleton().getByName(kTexture, kGroup);
      ASSERT_TRUE(t);
      EXPECT_EQ(t->getWidth(), 320u);
      EXPECT_EQ(t->getHeight(), 240u);
      EXPECT_EQ(t->getFSAA(), 4u);
      EXPECT_EQ(t->getUsage() & Ogre::TU_RENDERTARGET, Ogre::TU_RENDERTARGET);
      t->getBuffer()->getRenderTarget()->addListener(&tiles);
      shot.MakeScreenshot(file);
      t->getBuffer()->getRenderTarget()->removeListener(&tiles);
    }
    EXPECT_FALSE(textureExists());
    EXPECT_EQ(size(file), std::to_string(c.w) + " " + std::to_string(c.h));
    ASSERT_EQ(tiles.extents.size(), size_t{c.across} * c.down);
    const Ogre::RealRect e = automatic(double(c.w) / c.h);
    const double tw = (e.right - e.left) / c.across, th = (e.top - e.bottom) / c.down;
    for (uint32_t r = 0; r < c.down; r++)
      for (uint32_t k = 0; k < c.across; k++) {
        SCOPED_TRACE("tile " + std::to_string(k) + ", " + std::to_string(r));
        const double left = e.left + k * tw, top = e.top - r * th;
        expectExtents(tiles.extents[r * c.across + k], left, top, left + tw, top - th);
      }
  }
  // The counts, and the last column's remainder.
  EXPECT_EQ(SScreenshotManager::TileCount(640, 320), 2u);
  EXPECT_EQ(SScreenshotManager::TileCount(641, 320), 3u);
  EXPECT_EQ(SScreenshotManager::TileCount(1, 320), 1u);
  EXPECT_EQ(SScreenshotManager::TileCount(32000001, 320), 100001u);
}

// At the viewport's size the capture is the reference; twice as wide it is
// two tiles that together are the wide reference; smaller, the capture at
// the viewport's size scaled down (ImageMagick's bilinear filter and the
// renderer's differ on edges only).
TEST_F(Qv7ScreenshotTest, CapturesEqualTheCamerasViewAtTheirSize)
{
  const std::string own = capture("own.png", 320, 240);
  EXPECT_EQ(size(own), "320 240");
  EXPECT_EQ(ae(own, reference("own", 320, 240)), 0);

  const std::string wide = capture("wide.png", 640, 240);
  EXPECT_EQ(size(wide), "640 240");
  EXPECT_EQ(ae(wide, reference("wide", 640, 240)), 0);

  const std::string small = capture("small.png", 160, 120);
  EXPECT_EQ(size(small), "160 120");
  runTool("convert '" + own + "' -filter Triangle -resize 160x120! resized.png");
  EXPECT_LT(rmse(small, "resized.png"), 0.03);
  EXPECT_GT(ae(small, "resized.png"), 0) << "the capture is of its own making";
}

// An overlay widget shows on a one-tile capture that asks for overlays,
// never on one that does not, nor on a capture of more tiles.
TEST_F(Qv7ScreenshotTest, OverlaysShowOnlyOnASingleTileThatAsksForThem)
{
  // A bitmap widget is black until its first picture.
  SWidget* widget = SWidgetManager::getSingleton().CreateWidget(s_, "panel", 10, 20, 64, 32, v_, 0, "BitmapWidget");
  ASSERT_NE(widget, nullptr);
  for (int i = 0; i < 2; i++) frame();
  const std::string plain = reference("plain", 320, 240);
  const std::string with = capture("with.png", 320, 240, true);
  EXPECT_EQ(ae(with, plain), 64 * 32);
  EXPECT_EQ(differing(with, "64x32+10+20", "black"), 0);
  EXPECT_EQ(ae(capture("without.png", 320, 240, false), plain), 0);
  EXPECT_EQ(ae(capture("tiled.png", 640, 240, true), reference("wide", 640, 240)), 0);
  SWidgetManager::getSingleton().DeleteWidget(widget);
}

// A transparent capture: a 32-bit texture with alpha, the background
// (1, 1, 1, 0) and the prefabs opaque.
TEST_F(Qv7ScreenshotTest, ATransparentCaptureKeepsItsAlpha)
{
  Ogre::PixelFormat format = Ogre::PF_UNKNOWN;
  {
    SScreenshotManager shot(v_, 320, 240, false, true);
    Ogre::TexturePtr t = Ogre::TextureManager::getSingleton().getByName(kTexture, kGroup);
    ASSERT_TRUE(t);
    format = t->getFormat();
    shot.MakeScreenshot("alpha.png");
  }
  EXPECT_EQ(Ogre::PixelUtil::getNumElemBits(format), 32u) << Ogre::PixelUtil::getFormatName(format);
  EXPECT_TRUE(Ogre::PixelUtil::hasAlpha(format)) << Ogre::PixelUtil::getFormatName(format);
  const std::string channel = runTool("identify -format '%A' alpha.png");
  EXPECT_TRUE(channel == "True" || channel == "Blend") << channel;
  EXPECT_EQ(ae("alpha.png", reference("alpha", 320, 240, true)), 0);
  // A background corner, then the centres of the sphere and the cube.
  Ogre::Vector2 sphere, cube;
  ASSERT_TRUE(v_->GetScreenPosFromWorldPos(Ogre::Vector3(1.1f, 0.5f, 0), sphere));
  ASSERT_TRUE(v_->GetScreenPosFromWorldPos(Ogre::Vector3(-1.2f, -0.6f, 0), cube));
  // Red, green, blue and alpha of a pixel, 0 to 1.
  const auto pixel = [](const Ogre::Vector2& at) {
    const std::string p = "p{" + std::to_string(int(at.x)) + "," + std::to_string(int(at.y)) + "}";
    // ImageMagick names the colour of a transparent pixel black: the
    // colour is read with the alpha channel set aside.
    const std::string out =
        runTool("convert alpha.png -alpha off -format '%[fx:" + p + ".r] %[fx:" + p + ".g] %[fx:" + p + ".b] ' info:") +
        runTool("convert alpha.png -format '%[fx:" + p + ".a]' info:");
    std::vector<double> v(4, -1);
    std::sscanf(out.c_str(), "%lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3]);
    return v;
  };
  const struct {
    Ogre::Vector2 at;
    double r, g, b, a;
  } pixels[] = {{Ogre::Vector2(3, 3), 1, 1, 1, 0}, {sphere, 1, 0.5, 0, 1}, {cube, 0, 0, 1, 1}};
  for (const auto& p : pixels) {
    SCOPED_TRACE(p.at);
    const std::vector<double> got = pixel(p.at);
    EXPECT_NEAR(got[0], p.r, 0.01);
    EXPECT_NEAR(got[1], p.g, 0.01);
    EXPECT_NEAR(got[2], p.b, 0.01);
    EXPECT_EQ(got[3], p.a);
  }
  // The opaque capture has no alpha channel.
  EXPECT_EQ(runTool("identify -format '%A' " + capture("opaque.png", 320, 240)), "False");
}

// With stereo output on, the capture renders the plain view with stereo
// off, and the mode is on again afterwards with its eye textures; the
// camera stereo gives back is the one before stereo.
TEST_F(Qv7ScreenshotTest, AStereoWindowIsCapturedPlain)
{
  const std::string plain = reference("plain", 320, 240);
  const std::string wide = reference("wide", 640, 240);
  const Ogre::Vector2 offset = camera_->getFrustumOffset();
  w_->SetStereoMode(1);
  for (int i = 0; i < 2; i++) frame();
  const auto eyesOf = [&] { return w_->GetStereoTextures(); };
  ASSERT_NE(eyesOf().first, 0u);
  ASSERT_NE(eyesOf().second, 0u);
  for (uint32_t width : {320u, 640u}) {
    SCOPED_TRACE(width);
    TileRecorder tiles(camera_, w_);
    const std::string file = "stereo" + std::to_string(width) + ".png";
    {
      SScreenshotManager shot(v_, width, 240, false, false);
      Ogre::RenderTarget* rt =
          Ogre::TextureManager::getSingleton().getByName(kTexture, kGroup)->getBuffer()->getRenderTarget();
      rt->addListener(&tiles);
      shot.MakeScreenshot(file);
      rt->removeListener(&tiles);
    }
    EXPECT_EQ(tiles.modes, std::vector<int>(width / 320, 0));
    EXPECT_EQ(ae(file, width == 320 ? plain : wide), 0);
    EXPECT_EQ(w_->GetStereoMode(), 1);
    EXPECT_NE(eyesOf().first, 0u);
    EXPECT_NE(eyesOf().second, 0u);
    EXPECT_EQ(w_->GetStereoViewportSize().first, std::make_pair(320, 240));
  }
  w_->SetStereoMode(0);
  EXPECT_EQ(camera_->getFrustumOffset(), offset);
}

// The camera's settings and the root's event times after a capture that
// worked and after one that failed once it had rendered, for cameras of
// automatic and fixed proportions, extents set by hand and a custom
// projection.
TEST_F(Qv7ScreenshotTest, TheCameraIsAsBeforeAfterEveryCapture)
{
  const Ogre::Matrix4 custom(1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, -0.2f, 0, 0, -1, 0);
  const struct {
    const char* name;
    bool autoAspect, manualExtents, customProjection;
  } cameras[] = {{"automatic", true, false, false},
                 {"fixed", false, false, false},
                 {"extents", false, true, false},
                 {"custom", true, false, true}};
  for (const auto& c : cameras) {
    for (const char* file : {"after.png", "after.xyz"}) {
      SCOPED_TRACE(std::string(c.name) + " " + file);
      camera_->setAutoAspectRatio(c.autoAspect);
      if (!c.autoAspect) camera_->setAspectRatio(2.0f);
      camera_->setFrustumOffset(Ogre::Vector2(0.1f, -0.2f));
      camera_->setLodBias(2.5f);
      if (c.manualExtents) camera_->setFrustumExtents(-0.03f, 0.05f, 0.04f, -0.02f);
      camera_->setCustomProjectionMatrix(c.customProjection, custom);
      for (int i = 0; i < 2; i++) frame();
      const bool aspectBefore = camera_->getAutoAspectRatio();
      const Ogre::Real aspect = camera_->getAspectRatio();
      const Ogre::RealRect extents = camera_->getFrustumExtents();
      const Ogre::Matrix4 projection = camera_->getProjectionMatrix();
      ASSERT_FALSE(RootPeek::eventTimesEmpty(Ogre::Root::getSingleton())) << "frames were timed";
      const bool written = std::string(file) == "after.png";
      if (written)
        EXPECT_NO_THROW(capture(file, 640, 480));
      else
        EXPECT_THROW(capture(file, 640, 480), Ogre::Exception);
      EXPECT_EQ(camera_->getAutoAspectRatio(), aspectBefore);
      EXPECT_FLOAT_EQ(camera_->getAspectRatio(), aspect);
      EXPECT_EQ(camera_->getFrustumOffset(), Ogre::Vector2(0.1f, -0.2f));
      EXPECT_FLOAT_EQ(camera_->getLodBias(), 2.5f);
      EXPECT_EQ(camera_->isCustomProjectionMatrixEnabled(), c.customProjection);
      EXPECT_EQ(camera_->getProjectionMatrix(), projection);
      const Ogre::RealRect now = camera_->getFrustumExtents();
      expectExtents(now, extents.left, extents.top, extents.right, extents.bottom);
      EXPECT_EQ(camera_->getViewport(), v_->GetOgreViewPortPointer());
      EXPECT_TRUE(RootPeek::eventTimesEmpty(Ogre::Root::getSingleton()));
      EXPECT_EQ(exists(file), written);
      if (c.manualExtents) {
        // Still set by hand: a new field of view leaves them.
        camera_->setFOVy(Ogre::Degree(60));
        expectExtents(camera_->getFrustumExtents(), -0.03, 0.04, 0.05, -0.02);
        camera_->setFOVy(Ogre::Degree(45));
        camera_->resetFrustumExtents();
      }
    }
  }
  camera_->setCustomProjectionMatrix(false);
  camera_->setFrustumOffset(Ogre::Vector2::ZERO);
}

// Every format by its extension, each the png's picture (the jpg within
// its tolerance); an extension no writer handles and a path that cannot be
// written fail with the renderer's exception and write nothing.
TEST_F(Qv7ScreenshotTest, TheExtensionChoosesTheFormat)
{
  const std::string png = capture("shot.png", 640, 240);
  const struct {
    const char* file;
    const char* format;
  } kinds[] = {{"shot.bmp", "BMP"}, {"shot.tga", "TGA"}, {"shot.jpg", "JPEG"}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.file);
    capture(k.file, 640, 240);
    // A TGA's rows go up from the bottom: ImageMagick turns them only when
    // asked.
    const std::string decoded = std::string(k.file) + ".png";
    runTool(std::string("convert ") + k.file + " -auto-orient " + decoded);
    EXPECT_EQ(runTool(std::string("identify -format '%w %h %m' ") + k.file).rfind(std::string("640 240 ") + k.format, 0),
              0u);
    if (std::string(k.format) == "JPEG")
      EXPECT_LT(rmse(decoded, png), 0.02);
    else
      EXPECT_EQ(ae(decoded, png), 0);
  }
  fs::create_directories("taken.png");
  for (const char* file : {"shot.xyz", "taken.png", "missing/shot.png"}) {
    SCOPED_TRACE(file);
    EXPECT_THROW(capture(file, 320, 240), Ogre::Exception);
    EXPECT_FALSE(fs::is_regular_file(file));
    EXPECT_FALSE(textureExists());
  }
}

// Refused: a side of 0 before anything is made, a viewport without
// pixels, a second manager for the camera while one lives (whose texture
// stays its own), mosaics beyond what the process can address and one that
// no memory holds; none of them touches the camera or the stereo mode.
TEST_F(Qv7ScreenshotTest, RefusalsReachTheCallerAndChangeNothing)
{
  w_->SetStereoMode(1);
  const Ogre::Real lodBias = camera_->getLodBias();
  const auto unchanged = [&] {
    EXPECT_EQ(w_->GetStereoMode(), 1);
    EXPECT_FLOAT_EQ(camera_->getLodBias(), lodBias);
    EXPECT_TRUE(camera_->getAutoAspectRatio());
  };
  using Size = std::pair<uint32_t, uint32_t>;
  const Size empty[] = {{0, 240}, {320, 0}, {0, 0}};
  for (const auto& [w, h] : empty) {
    SCOPED_TRACE(std::to_string(w) + " by " + std::to_string(h));
    EXPECT_THROW(SScreenshotManager(v_, w, h, false, false), Ogre::InvalidParametersException);
    EXPECT_FALSE(textureExists());
    unchanged();
  }

  // Beyond 2^32 pixels a side on every target.
  const uint32_t most = std::numeric_limits<uint32_t>::max();
  EXPECT_EQ(SScreenshotManager::MosaicBytes(320, 240, most, most, 3), std::numeric_limits<uint64_t>::max());
  const Size unaddressable[] = {{most, 240}, {320, most}, {most, most}};
  for (const auto& [w, h] : unaddressable) {
    EXPECT_THROW(SScreenshotManager(v_, w, h, false, true), Ogre::InvalidParametersException);
    EXPECT_FALSE(textureExists());
  }
  // 40,000 by 40,000 over 320 by 240 tiles: 125 by 167 tiles, a mosaic of
  // 40,000 by 40,080 pixels, beyond 32 bits of bytes.
  EXPECT_EQ(SScreenshotManager::MosaicBytes(320, 240, 40000, 40000, 3), 4809600000ull);
  EXPECT_EQ(SScreenshotManager::MosaicBytes(320, 240, 40000, 40000, 4), 6412800000ull);
  if (sizeof(void*) < 8) {
    EXPECT_THROW(capture("huge.png", 40000, 40000), Ogre::InvalidParametersException);
    EXPECT_FALSE(exists("huge.png"));
    EXPECT_FALSE(textureExists());
  }

  // 2^25 by 2^23 with alpha: a mosaic of 33,554,560 by 8,388,720 pixels,
  // about a petabyte, which the process can address but no 64-bit address
  // space of 48 bits or less holds: the allocation fails.
  if (sizeof(void*) == 8) {
    const uint64_t bytes = SScreenshotManager::MosaicBytes(320, 240, 1u << 25, 1u << 23, 4);
    EXPECT_EQ(bytes, 1125919234252800ull);
    try {
      SScreenshotManager none(v_, 1u << 25, 1u << 23, false, true);
      ADD_FAILURE() << "a mosaic of " << bytes << " bytes";
    } catch (const Ogre::InternalErrorException& e) {
      EXPECT_NE(e.getDescription().find("Can not allocate the " + std::to_string(bytes) +
                                        " bytes of a screenshot's mosaic"),
                std::string::npos)
          << e.getDescription();
    }
    EXPECT_FALSE(textureExists());
    unchanged();
  }

  {
    SScreenshotManager first(v_, 320, 240, false, false);
    try {
      SScreenshotManager second(v_, 320, 240, false, false);
      ADD_FAILURE() << "a second manager for the camera";
    } catch (const Ogre::Exception& e) {
      EXPECT_NE(e.getDescription().find(std::string("Texture with the name ") + kTexture + " already exists."),
                std::string::npos)
          << e.getDescription();
    }
    EXPECT_TRUE(textureExists());
    unchanged();
    first.MakeScreenshot("first.png");
    EXPECT_EQ(size("first.png"), "320 240");
  }
  EXPECT_FALSE(textureExists());

  v_->SetPositionAndSize(0, 0, 0, 0);
  try {
    SScreenshotManager none(v_, 320, 240, false, false);
    ADD_FAILURE() << "a viewport without pixels";
  } catch (const Ogre::Exception& e) {
    EXPECT_NE(e.getDescription().find("total size of texture must not be zero"), std::string::npos)
        << e.getDescription();
  }
  EXPECT_FALSE(textureExists());
  unchanged();
  w_->SetStereoMode(0);
}
