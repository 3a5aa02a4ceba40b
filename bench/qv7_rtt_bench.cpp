// Frames of the frame bench's engine scene (an engine scene, camera and
// light, 100 of OGRE's prefab cubes on engine nodes, a 320 by 240 render
// buffer on an SDL window) with, in turn:
//   - a 256 render-to-texture node of a second camera on auto update beside
//     a plain OGRE render texture of the same size and camera (goal: within
//     10 %);
//   - an on-request node that has rendered its one frame beside no node at
//     all (goal: within 5 %, the noise of a frame);
//   - the "Invert" compositor on the viewport through the engine's wrapper
//     beside the same compositor added with OGRE alone (goal: within 10 %).
// Rounds alternate, each after a few frames that let the switch settle;
// medians. Exits 2 when a goal is missed.
// Needs an X display (Xvfb), e.g.
//   xvfb-run -s "-screen 0 1280x1024x24" build/rel/bench/kivo_qv7rtt_bench 200 5
#include <OgreCompositorChain.h>
#include <OgreCompositorInstance.h>
#include <OgreCompositorManager.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgreRenderTexture.h>
#include <OgreTextureManager.h>
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/qv7_bench_frames.h"
#include "plugins/plugin.h"
#include "plugins/qv7engine/compositor/qv7_compositor.h"
#include "plugins/qv7engine/compositor/qv7_render_to_texture.h"
#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"

extern const PluginEntry kivoPlugin_qv7engine;

namespace {

const char* const kQuadVp =
    "#version 100\nprecision mediump float;\nattribute vec4 vertex;\nattribute vec2 uv0;\n"
    "uniform mat4 worldViewProj;\nvarying vec2 uv;\nvoid main()\n{\n  gl_Position = worldViewProj * vertex;\n"
    "  uv = uv0;\n}\n";
const char* const kInvertFp =
    "#version 100\nprecision mediump float;\nuniform sampler2D rt;\nvarying vec2 uv;\nvoid main()\n{\n"
    "  gl_FragColor = vec4(vec3(1.0) - texture2D(rt, uv).rgb, 1.0);\n}\n";
const char* const kScripts =
    "material bench/Invert\n{\n technique\n {\n  pass\n  {\n   depth_check off\n   depth_write off\n"
    "   vertex_program_ref bench/quad_vp\n   {\n    param_named_auto worldViewProj worldviewproj_matrix\n   }\n"
    "   fragment_program_ref bench/invert_fp\n   {\n    param_named rt int 0\n   }\n"
    "   texture_unit\n   {\n    tex_address_mode clamp\n    filtering none\n   }\n  }\n }\n}\n";
const char* const kCompositor =
    "compositor Invert\n{\n technique\n {\n  texture rt0 target_width target_height PF_R8G8B8\n"
    "  target rt0\n  {\n   input previous\n  }\n  target_output\n  {\n   input none\n   pass render_quad\n"
    "   {\n    material bench/Invert\n    input 0 rt0\n   }\n  }\n }\n}\n";

Ogre::DataStreamPtr stream(const char* text)
{
  return Ogre::DataStreamPtr(
      OGRE_NEW Ogre::MemoryDataStream(const_cast<char*>(text), std::strlen(text), false, true));
}

}  // namespace

int main(int argc, char** argv)
{
  const int frames = argc > 1 ? atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  static Mmachine m;
  CBmachine table;
  SDL_Window* sdl = qv7bench::start("kivo_qv7rtt_bench", &m, &table);
  if (!sdl) return 1;

  const void* handle = sdl;
  QV7::SWindow* window = kivoRoot->CreateRenderWindow(handle, "KIVO_buffer", 320, 240, "default");
  const qv7bench::CubeScene cubes = qv7bench::cubeScene(window);
  QV7::SScene* scene = cubes.scene;
  QV7::SCamera* eye = qv7bench::cubeCamera(scene, "eye", 1800);
  QV7::SViewPort* viewport = cubes.viewport;
  Ogre::Viewport* vp = viewport->GetOgreViewPortPointer();

  auto& programs = Ogre::HighLevelGpuProgramManager::getSingleton();
  programs.createProgram("bench/quad_vp", "General", "glsles", Ogre::GPT_VERTEX_PROGRAM)->setSource(kQuadVp);
  programs.createProgram("bench/invert_fp", "General", "glsles", Ogre::GPT_FRAGMENT_PROGRAM)->setSource(kInvertFp);
  Ogre::DataStreamPtr materials = stream(kScripts), compositor = stream(kCompositor);
  Ogre::MaterialManager::getSingleton().parseScript(materials, "General");
  Ogre::CompositorManager::getSingleton().parseScript(compositor, "General");

  const auto frame = [&] { kivoPlugin_qv7engine.mainLoop(&m); };
  const auto settle = [&] { qv7bench::perFrame(10, frame); };
  qv7bench::perFrame(50, frame);  // shaders made, caches warm

  // 1. The node on auto update beside a plain render texture.
  QV7::SRenderToTexture* node = scene->CreateRenderToTexture("rtt", eye);
  node->SetEnable(true);
  Ogre::PixelFormat format = Ogre::PF_R8G8B8;
  kivoRoot->GetRttPixelFormat(format, false, false);
  Ogre::TexturePtr plain = Ogre::TextureManager::getSingleton().createManual(
      "bench/plain", "General", Ogre::TEX_TYPE_2D, 256, 256, 0, format, Ogre::TU_RENDERTARGET);
  Ogre::RenderTarget* plainTarget = plain->getBuffer()->getRenderTarget();
  plainTarget->addViewport(eye->GetOgreCameraPointer())->setOverlaysEnabled(false);
  plainTarget->setAutoUpdated(false);
  const auto [engine, ogre] = qv7bench::alternatingFrames(
      rounds, frames,
      [&] {
        plainTarget->setAutoUpdated(false);
        node->SetAutoUpdate(true);
        settle();
      },
      frame,
      [&] {
        node->SetAutoUpdate(false);
        plainTarget->setAutoUpdated(true);
        settle();
      },
      frame);
  plainTarget->setAutoUpdated(false);
  const unsigned nodeFaces = static_cast<unsigned>(node->GetRenderTarget()->getStatistics().triangleCount);
  const unsigned plainFaces = static_cast<unsigned>(plainTarget->getStatistics().triangleCount);
  if (nodeFaces == 0 || nodeFaces != plainFaces) {
    fprintf(stderr, "kivo_qv7rtt_bench: the node drew %u triangles, the plain texture %u\n", nodeFaces, plainFaces);
    return 1;
  }
  Ogre::TextureManager::getSingleton().remove(plain);
  plain.reset();

  // 2. An on-request node without request beside no node.
  scene->DeleteRenderToTexture(node);
  node = nullptr;
  const auto [idle, none] = qv7bench::alternatingFrames(
      rounds, frames,
      [&] {
        if (!node) node = scene->CreateRenderToTexture("rtt", eye);
        node->SetEnable(true);
        settle();  // its one rendering
      },
      frame,
      [&] {
        if (node) scene->DeleteRenderToTexture(node);
        node = nullptr;
        settle();
      },
      frame);
  if (node) scene->DeleteRenderToTexture(node);

  // 3. Invert through the wrapper beside OGRE alone; both draw it.
  bool inverted = true;
  const auto drawn = [&] {
    Ogre::CompositorManager& manager = Ogre::CompositorManager::getSingleton();
    Ogre::CompositorInstance* i = manager.hasCompositorChain(vp) ? manager.getCompositorChain(vp)->getCompositor("Invert") : nullptr;
    inverted = inverted && i && i->getEnabled() && i->getAlive();
  };
  const auto [wrapped, alone] = qv7bench::alternatingFrames(
      rounds, frames,
      [&] {
        // Each turn may come twice in a row: it keeps what it has.
        if (!viewport->GetCompositor("Invert")) {
          Ogre::CompositorManager::getSingleton().removeCompositorChain(vp);
          viewport->CreateCompositor("Invert", "");
        }
        settle();
        drawn();
      },
      frame,
      [&] {
        if (viewport->GetCompositor("Invert")) viewport->DeleteCompositor("Invert");
        Ogre::CompositorManager& manager = Ogre::CompositorManager::getSingleton();
        if (!manager.hasCompositorChain(vp)) manager.addCompositor(vp, "Invert")->setEnabled(true);
        settle();
        drawn();
      },
      frame);
  viewport->ClearCompositors();
  Ogre::CompositorManager::getSingleton().removeCompositorChain(vp);
  if (!inverted) {
    fprintf(stderr, "kivo_qv7rtt_bench: a round drew no Invert\n");
    return 1;
  }

  printf("render to texture, auto update   %8.3f ms a frame\nplain OGRE render texture        %8.3f ms a frame\n"
         "ratio                            %8.3f\n",
         engine, ogre, engine / ogre);
  printf("on-request node, no request      %8.3f ms a frame\nno node                          %8.3f ms a frame\n"
         "ratio                            %8.3f\n",
         idle, none, idle / none);
  printf("Invert through the wrapper       %8.3f ms a frame\nInvert with OGRE alone           %8.3f ms a frame\n"
         "ratio                            %8.3f\n",
         wrapped, alone, wrapped / alone);
  printf("(%d rounds of %d frames, medians; %u triangles in the texture)\n", rounds, frames, nodeFaces);

  window->DeleteViewport(viewport);
  kivoRoot->DeleteScene(scene);
  kivoRoot->DeleteRenderWindow(window);
  qv7bench::stop(sdl);
  return engine <= ogre * 1.10 && idle <= none * 1.05 && wrapped <= alone * 1.10 ? 0 : 2;
}
