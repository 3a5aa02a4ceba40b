// Colour-ID picking of a window: the reference scene of 100 entities of one
// mesh file (the ball of the entity benchmark) in a 320 by 240 render buffer
// on an SDL window whose selection buffer is on.
// Frames: the engine's frame (its main-loop hook), the window drawn and its
// viewports drawn a second time by the selection buffer, beside a plain
// OGRE program path that draws the same window and the same viewports a
// second time into a render texture of the selection texture's size and
// format, one viewport a window viewport with its camera, in a material
// scheme a listener answers with one technique of one flat-colour pass
// for every renderable (renderOneFrame). Each round renders only one of the
// two textures. The engine's frame should stay within 10 % of the plain one.
// Queries: a pick through the buffer (its 1 x 1 picker render and one pixel
// read) beside reading the whole selection texture back: at least 10 times
// as many picks a second.
// Needs an X display (Xvfb), e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/release/bench/kivo_qv7selector_bench 200 5
// (frames a round, rounds, and a third number, the most frames of each
// path to warm, 2000 by default: fewer under qemu, where a frame is slow).
#include <SDL2/SDL.h>
#include <sys/resource.h>

#include <OgreEntity.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderTexture.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench/qv7_bench_frames.h"
#include "launcher/plugin_registry.h"
#include "plugins/plugin.h"
#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/lighting/qv7_selector_buffer.h"
#include "plugins/qv7engine/lighting/qv7_selector_switcher.h"

extern const PluginEntry kivoPlugin_qv7engine;

namespace {

constexpr const char* kMesh = "ball.mesh";
constexpr const char* kMaterial = "Fixture/ball";  // the mesh file's material
constexpr const char* kFlat = "BenchFlat";         // the plain path's group and scheme
const Ogre::ColourValue kFlatColour(1.0f, 0.5f, 0.25f, 1.0f);

long minorFaults()
{
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return use.ru_minflt;
}

// The balls on a 10 by 10 grid, in front of a camera at z = 30.
Ogre::Vector3 ballAt(int i) { return Ogre::Vector3((i % 10 - 4.5f) * 2.4f, (i / 10 - 4.5f) * 1.8f, 0); }

// The window pixel of a ball's centre through a perspective camera at
// (0, 0, 30) looking down -Z with vertical field of view fovy.
std::pair<int, int> pixelOf(int ball, double fovy)
{
  const Ogre::Vector3 p = ballAt(ball);
  const double t = std::tan(fovy / 2), d = 30.0 - p.z;
  const double nx = p.x / (d * t * (320.0 / 240.0)), ny = p.y / (d * t);
  return {static_cast<int>((nx + 1) / 2 * 320), static_cast<int>((1 - ny) / 2 * 240)};
}

// One technique for every renderable drawn in its scheme.
class FlatListener : public Ogre::MaterialManager::Listener {
 public:
  explicit FlatListener(Ogre::Technique* t) : technique_(t) {}
  Ogre::Technique* handleSchemeNotFound(unsigned short, const Ogre::String&, Ogre::Material*, unsigned short,
                                        const Ogre::Renderable*) override
  {
    return technique_;
  }

 private:
  Ogre::Technique* technique_;
};

const char* const kVertex =
    "#version 300 es\n"
    "precision highp float;\n"
    "in vec4 vertex;\n"
    "uniform mat4 worldViewProj;\n"
    "void main() { gl_Position = worldViewProj * vertex; }\n";
const char* const kFragment =
    "#version 300 es\n"
    "precision highp float;\n"
    "uniform vec4 colour;\n"
    "layout(location = 0) out vec4 fragColour;\n"
    "void main() { fragColour = colour; }\n";

// The flat-colour material: unlit, unfogged, one pass of two programs.
Ogre::MaterialPtr flatMaterial()
{
  Ogre::HighLevelGpuProgramManager& programs = Ogre::HighLevelGpuProgramManager::getSingleton();
  Ogre::HighLevelGpuProgramPtr vp = programs.createProgram("BenchFlat/vp", kFlat, "glsles", Ogre::GPT_VERTEX_PROGRAM);
  vp->setSource(kVertex);
  Ogre::HighLevelGpuProgramPtr fp =
      programs.createProgram("BenchFlat/fp", kFlat, "glsles", Ogre::GPT_FRAGMENT_PROGRAM);
  fp->setSource(kFragment);
  Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create("BenchFlat/Material", kFlat);
  Ogre::Pass* pass = m->getTechnique(0)->getPass(0);
  pass->setLightingEnabled(false);
  pass->setFog(true, Ogre::FOG_NONE);
  pass->setVertexProgram(vp->getName());
  pass->setFragmentProgram(fp->getName());
  pass->getVertexProgramParameters()->setNamedAutoConstant("worldViewProj",
                                                           Ogre::GpuProgramParameters::ACT_WORLDVIEWPROJ_MATRIX);
  pass->getFragmentProgramParameters()->setNamedConstant("colour", kFlatColour);
  m->load();
  return m;
}

// The whole of a texture read back into bytes.
struct Readback {
  std::vector<unsigned char> bytes;
  Ogre::PixelBox box;
  explicit Readback(const Ogre::TexturePtr& t)
      : bytes(Ogre::PixelUtil::getMemorySize(t->getWidth(), t->getHeight(), 1, t->getFormat())),
        box(t->getWidth(), t->getHeight(), 1, t->getFormat(), bytes.data())
  {
  }
  void read(const Ogre::TexturePtr& t) { t->getBuffer()->blitToMemory(box); }
};

}  // namespace

int main(int argc, char** argv)
{
  const int frames = argc > 1 ? atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  const int warmMost = argc > 3 ? atoi(argv[3]) : 2000;  // frames of each path at most
  static Mmachine m;
  CBmachine table;
  SDL_Window* sdl = qv7bench::start("kivo_qv7selector_bench", &m, &table);
  if (!sdl) return 1;

  const void* handle = sdl;
  QV7::SWindow* window = kivoRoot->CreateRenderWindow(handle, "KIVO_buffer", 320, 240, "default");
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  Ogre::Root* ogre = kivoRoot->GetOgreRootPointer();
  window->SetSelectorEnable(true);

  // The entity benchmark's scene, as scripts make it.
  QV7::SScene* scene = kivoRoot->CreateScene("bench");
  groups.addResourceLocation(QV7_BENCH_SCENE_MEDIA, "KivoFileSystem", scene->GetGroupName(), false, true);
  Ogre::SceneManager* manager = scene->GetOgreScenePointer();
  scene->SetAmbientLight(Ogre::ColourValue(0.3f, 0.3f, 0.3f));
  manager->getRootSceneNode()
      ->createChildSceneNode(Ogre::Vector3(20, 20, 40))
      ->attachObject(manager->createLight("light"));
  scene->CreateMaterial(scene->GetGroupName(), kMaterial, false);
  QV7::SCamera* camera = scene->CreateCamera("camera");
  camera->SetNearClipDistance(1);
  camera->SetPosition(Ogre::Vector3(0, 0, 30));  // looking down -Z at the balls
  std::vector<QV7::SEntity*> balls;
  for (int i = 0; i < 100; i++) {
    balls.push_back(scene->CreateEntity(scene->GetGroupName(), "ball " + std::to_string(i), kMesh, false));
    balls.back()->SetPosition(ballAt(i));
  }
  float left = 0, top = 0, width = 1, height = 1;
  QV7::SViewPort* viewport = window->CreateViewport(camera, 0, left, top, width, height);
  viewport->SetBackgroundColour((25 << 23) | (51 << 15) | (76 << 7) | 0x7F);
  Ogre::Viewport* shown = viewport->GetOgreViewPortPointer();

  QV7::SSubEntitySelectorBuffer* buffer = window->GetSelectorBuffer();
  if (!buffer || !buffer->GetRenderTarget() || !buffer->HasPicker() || !buffer->GetSelectionViewport(viewport)) {
    fprintf(stderr, "kivo_qv7selector_bench: the window has no selection buffer drawing its viewport\n");
    return 1;
  }
  const Ogre::TexturePtr& selection = buffer->GetTexture();
  Ogre::RenderTexture* engineTarget = buffer->GetRenderTarget();

  // The plain path: a render texture like the selection texture, the
  // window viewport again with its camera, in a scheme of one technique.
  groups.createResourceGroup(kFlat);
  Ogre::MaterialPtr flat = flatMaterial();
  FlatListener listener(flat->getTechnique(0));
  Ogre::MaterialManager::getSingleton().addListener(&listener, kFlat);
  Ogre::TexturePtr plainTexture = Ogre::TextureManager::getSingleton().createManual(
      "BenchFlat/Texture", kFlat, Ogre::TEX_TYPE_2D, selection->getWidth(), selection->getHeight(), 0,
      selection->getFormat(), Ogre::TU_RENDERTARGET);
  Ogre::RenderTexture* plainTarget = plainTexture->getBuffer()->getRenderTarget();
  plainTarget->setPriority(engineTarget->getPriority());
  {
    Ogre::Camera* ogreCamera = camera->GetOgreCameraPointer();
    const Ogre::Real aspect = ogreCamera->getAspectRatio();
    Ogre::Viewport* v = plainTarget->addViewport(ogreCamera, shown->getZOrder(), shown->getLeft(), shown->getTop(),
                                                 shown->getWidth(), shown->getHeight());
    v->setClearEveryFrame(true, Ogre::FBT_COLOUR | Ogre::FBT_DEPTH);
    v->setBackgroundColour(Ogre::ColourValue::Black);
    v->setOverlaysEnabled(false);
    v->setSkiesEnabled(false);
    v->setShadowsEnabled(false);
    v->setMaterialScheme(kFlat);
    v->setVisibilityMask(shown->getVisibilityMask() & QV7::kSelectorVisibilityMask);
    ogreCamera->setAspectRatio(aspect);
    ogreCamera->_notifyViewport(shown);
  }

  const auto draw = [&](Ogre::RenderTexture* second) {
    engineTarget->setAutoUpdated(second == engineTarget);
    plainTarget->setAutoUpdated(second == plainTarget);
  };
  const auto hook = [&] { kivoPlugin_qv7engine.mainLoop(&m); };
  const auto plainFrame = [&] { ogre->renderOneFrame(); };

  // Checks: a pick at a ball's projected centre names its sub-entity, the
  // selection texture read back whole has that sub-entity's ID there, and the plain
  // texture has the flat colour there.
  const double fovy = camera->GetOgreCameraPointer()->getFOVy().valueRadians();
  const std::vector<int> checked = {0, 9, 44, 55, 90, 99};
  draw(engineTarget);
  hook();
  bool ok = true;
  for (int i : checked) {
    const auto [x, y] = pixelOf(i, fovy);
    Ogre::SubEntity* picked = buffer->GetSelectedSubEntity(x, y);
    if (picked != balls[i]->getOgreEntityPointer()->getSubEntity(0)) {
      fprintf(stderr, "kivo_qv7selector_bench: the pick at (%d, %d) does not name ball %d\n", x, y, i);
      ok = false;
    }
  }
  // The texel of a texture read back under a ball's projected centre.
  const auto atBall = [&](const Readback& r, int i) {
    const auto [x, y] = pixelOf(i, fovy);
    return r.box.getColourAt(QV7::QV7selectorScale(x, r.box.getWidth(), 320),
                             QV7::QV7selectorScale(y, r.box.getHeight(), 240), 0);
  };
  Readback picked(selection);
  picked.read(selection);
  for (int i : checked) {
    const Ogre::ColourValue c = atBall(picked, i);
    bool same = false;
    for (const auto& [colour, info] : buffer->GetSwitcher()->GetColourMap())
      if (info.subEntity == balls[i]->getOgreEntityPointer()->getSubEntity(0))
        same = std::abs(c.r - colour.r) < 0.5f / 255 && std::abs(c.g - colour.g) < 0.5f / 255 &&
               std::abs(c.b - colour.b) < 0.5f / 255;
    if (!same) {
      fprintf(stderr, "kivo_qv7selector_bench: the selection texture at ball %d is (%g, %g, %g), not its ID\n", i,
              c.r, c.g, c.b);
      ok = false;
    }
  }
  draw(plainTarget);
  plainFrame();
  Readback plainPixels(plainTexture);
  plainPixels.read(plainTexture);
  for (int i : checked) {
    const Ogre::ColourValue c = atBall(plainPixels, i);
    if (std::abs(c.r - kFlatColour.r) > 0.02f || std::abs(c.g - kFlatColour.g) > 0.02f ||
        std::abs(c.b - kFlatColour.b) > 0.02f) {
      fprintf(stderr, "kivo_qv7selector_bench: the plain texture at ball %d is (%g, %g, %g), not the flat colour\n", i,
              c.r, c.g, c.b);
      ok = false;
    }
  }

  // Warm until the memory settles, as in the entity benchmark.
  int warming = 0;
  unsigned engineFaces = 0, plainFaces = 0;
  Ogre::Viewport* engineSelection = buffer->GetSelectionViewport(viewport);
  Ogre::Viewport* plainSelection = plainTarget->getViewport(0);
  for (long before = minorFaults(); ok && warming < 2 * warmMost; before = minorFaults()) {
    draw(engineTarget);
    qv7bench::perFrame(50, hook);
    engineFaces = static_cast<unsigned>(engineSelection->_getNumRenderedFaces());
    draw(plainTarget);
    qv7bench::perFrame(50, plainFrame);
    plainFaces = static_cast<unsigned>(plainSelection->_getNumRenderedFaces());
    warming += 100;
    if (minorFaults() - before < 100) break;  // under a page a frame
  }
  if (ok && (engineFaces == 0 || engineFaces != plainFaces)) {
    fprintf(stderr, "kivo_qv7selector_bench: the second renders drew %u and %u triangles\n", engineFaces,
            plainFaces);
    ok = false;
  }

  double e = 0, p = 0, picks = 0, reads = 0;
  if (ok) {
    std::tie(e, p) = qv7bench::alternatingFrames(
        rounds, frames, [&] { draw(engineTarget); }, hook, [&] { draw(plainTarget); }, plainFrame);
    // The queries read the latest engine render.
    draw(engineTarget);
    hook();
    Readback whole(selection);
    size_t missed = 0;  // every pick is at a ball's centre
    const int n = 20 * frames;
    std::tie(picks, reads) = qv7bench::alternatingRates(
        rounds, n,
        [&](int i) {
          const auto [x, y] = pixelOf(i % 100, fovy);
          missed += buffer->GetSelectedSubEntity(x, y) == nullptr;
        },
        [&](int) { whole.read(selection); });
    if (missed > 0) {
      fprintf(stderr, "kivo_qv7selector_bench: %zu timed picks named nothing\n", missed);
      ok = false;
    }
    printf("engine frame, selector on, main-loop hook  %9.3f ms a frame\n"
           "plain OGRE, flat scheme, renderOneFrame    %9.3f ms a frame\n"
           "ratio                                      %9.3f (goal at most 1.10)\n",
           e, p, e / p);
    printf("(%d rounds of %d frames after %d to warm, medians; %u triangles a second render, %ux%u texture)\n",
           rounds, frames, warming, engineFaces, selection->getWidth(), selection->getHeight());
    printf("GetSelectedSubEntity                       %9.0f a second\n"
           "blitToMemory of the selection texture      %9.0f a second\n"
           "ratio                                      %9.2f (goal at least 10)\n",
           picks, reads, picks / reads);
    printf("(%d rounds of %d calls, medians)\n", rounds, n);
  }

  Ogre::MaterialManager::getSingleton().removeListener(&listener, kFlat);
  plainTarget->removeAllViewports();
  const std::string plainName = plainTexture->getName();
  plainTexture.reset();
  Ogre::TextureManager::getSingleton().remove(plainName, kFlat);
  flat.reset();
  groups.destroyResourceGroup(kFlat);
  kivoRoot->DeleteScene(scene);
  kivoRoot->DeleteRenderWindow(window);
  qv7bench::stop(sdl);
  if (!ok) return 1;
  return e <= p * 1.10 && picks >= 10 * reads ? 0 : 2;
}
