// Frames of a scene with stencil shadows: a ground plane, 100 spheres above
// it on a 10 by 10 grid, a directional light casting and modulative stencil
// shadows, in a 320 by 240 render buffer on an SDL window from a fixed
// camera. Once as the 3-D engine's own scene (engine scene, camera, light,
// plane and spheres, shadow type 1, drawn by the engine's main-loop hook),
// once as a plain OGRE program (a scene manager of the engine's kind, the
// same geometry built here, SHADOWTYPE_STENCIL_MODULATIVE, drawn by
// renderOneFrame). Both scenes live side by side, each with its viewport,
// and the rounds alternate. The engine's frame should stay within 10 % of
// the plain program's.
//
// Before timing, one frame of each is read back: both scene managers must
// be at technique code 18 and the ground where a sphere's shadow falls must
// be darker than the ground between the shadows, in both.
//
// What differs: the engine's entities carry a material made by the engine,
// which its resolver has the shader system convert for the scheme with each
// pass described by the engine's stages (per-pixel lighting), and the
// tangents the engine builds for every mesh; the plain program has the
// shader system convert a material of the same settings on the same scheme
// with per-pixel lighting added to its render state (the two programs come
// out the same), and its meshes have no tangents. The shadow settings are
// the engine's: its directional extrusion distance (50) and OGRE's shadow
// colour in both, the far distance set to 100 in both so that every sphere
// casts (at the engine's 20 none of these spheres, all farther from the
// camera, would cast).
//
// Needs an X display (Xvfb), e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/release/bench/kivo_qv7stencil_shadow_bench 200 5
// (frames a round, rounds, and the frames of each scene to warm, 200 by
// default: fewer under qemu, where a frame is slow).
#include <SDL2/SDL.h>

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreRenderWindow.h>
#include <OgreShaderExPerPixelLighting.h>
#include <OgreShaderGenerator.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/qv7_bench_frames.h"
#include "bench/qv7_shadow_bench_scene.h"
#include "launcher/plugin_registry.h"
#include "plugins/plugin.h"
#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/lighting/qv7_light.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"
#include "plugins/qv7engine/materials/qv7_material.h"

extern const PluginEntry kivoPlugin_qv7engine;

namespace {

constexpr const char* kPlainGroup = "BenchPlain";
using namespace qv7shadowbench;

}  // namespace

int main(int argc, char** argv)
{
  const int frames = argc > 1 ? atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  const int warming = argc > 3 ? atoi(argv[3]) : 200;
  static Mmachine m;
  CBmachine table;
  SDL_Window* sdl = qv7bench::start("kivo_qv7stencil_shadow_bench", &m, &table);
  if (!sdl) return 1;

  const void* handle = sdl;
  QV7::SWindow* window = kivoRoot->CreateRenderWindow(handle, "KIVO_buffer", kWidth, kHeight, "default");
  Ogre::RenderWindow* ogreWindow = window->GetOgreRenderWindowPointer();
  Ogre::Root* ogre = kivoRoot->GetOgreRootPointer();
  const Ogre::ColourValue ambient(0.3f, 0.3f, 0.3f);

  // The engine's scene, as scripts make it, with a material of its own
  // (drawn through the engine's resolver and stages).
  QV7::SScene* engineScene = kivoRoot->CreateScene("bench");
  const std::string group = engineScene->GetGroupName();
  Ogre::SceneManager* engineManager = engineScene->GetOgreScenePointer();
  engineScene->SetShadowType(QV7::SShadowManager::QV7_SHADOW_STENCIL);
  engineScene->GetShadowManager()->SetShadowFarDistance(kShadowFar);
  QV7::SCamera* camera = populateEngineScene(engineScene, ambient);
  float left = 0, top = 0, width = 1, height = 1;
  QV7::SViewPort* engineViewport = window->CreateViewport(camera, 0, left, top, width, height);
  engineViewport->SetBackgroundColour((25 << 23) | (51 << 15) | (76 << 7) | 0x7F);
  Ogre::Viewport* engineVp = engineViewport->GetOgreViewPortPointer();

  // The same scene as a plain OGRE program makes it, in a group of its own,
  // with the engine's shadow settings and its material converted by the
  // shader system before the first frame.
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  groups.createResourceGroup(kPlainGroup);
  groups.initialiseResourceGroup(kPlainGroup);
  Ogre::SceneManager* plain = ogre->createSceneManager(engineManager->getTypeName());
  Ogre::RTShader::ShaderGenerator& generator = Ogre::RTShader::ShaderGenerator::getSingleton();
  const Ogre::String& scheme = Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME;
  generator.addSceneManager(plain);
  plain->setShadowTechnique(Ogre::SHADOWTYPE_STENCIL_MODULATIVE);
  plain->setShadowFarDistance(kShadowFar);
  plain->setShadowDirectionalLightExtrusionDistance(engineManager->getShadowDirectionalLightExtrusionDistance());
  plain->setAmbientLight(ambient);
  Ogre::Light* plainSun = plain->createLight("sun");
  plainSun->setType(Ogre::Light::LT_DIRECTIONAL);
  Ogre::SceneNode* sunNode = plain->getRootSceneNode()->createChildSceneNode();
  sunNode->setDirection(kLightDirection, Ogre::Node::TS_WORLD);
  sunNode->attachObject(plainSun);
  Ogre::MaterialPtr plainWhite = Ogre::MaterialManager::getSingleton().create("BenchWhite", kPlainGroup);
  generator.createShaderBasedTechnique(*plainWhite, Ogre::MaterialManager::DEFAULT_SCHEME_NAME, scheme);
  generator.getRenderState(scheme, plainWhite->getName(), kPlainGroup, 0)
      ->addTemplateSubRenderState(generator.createSubRenderState(Ogre::RTShader::PerPixelLighting::Type));
  generator.validateMaterial(scheme, plainWhite->getName(), kPlainGroup);
  Ogre::MeshManager::getSingleton().createPlane(
      "ground", kPlainGroup, Ogre::Plane(Ogre::Vector3::UNIT_Y, 0), kGround, kGround, kGroundSegments,
      kGroundSegments, true, 1, 1, 1, Ogre::Vector3::UNIT_Z, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY,
      Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true, true);
  plainSphere("sphere", kPlainGroup);
  Ogre::Entity* ground = plain->createEntity("ground", "ground", kPlainGroup);
  ground->setMaterial(plainWhite);
  plain->getRootSceneNode()->createChildSceneNode()->attachObject(ground);
  for (int i = 0; i < 100; i++) {
    Ogre::Entity* sphere = plain->createEntity("sphere " + std::to_string(i), "sphere", kPlainGroup);
    sphere->setMaterial(plainWhite);
    plain->getRootSceneNode()->createChildSceneNode(sphereAt(i))->attachObject(sphere);
  }
  Ogre::Camera* plainCamera = plain->createCamera("camera");
  plainCamera->setNearClipDistance(1);
  plainCamera->setAspectRatio(float(kWidth) / kHeight);
  Ogre::SceneNode* eye = plain->getRootSceneNode()->createChildSceneNode(kEye);
  eye->attachObject(plainCamera);
  eye->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
  Ogre::Viewport* plainVp = ogreWindow->addViewport(plainCamera, 1);
  plainVp->setBackgroundColour(Ogre::ColourValue(0.1f, 0.2f, 0.3f));
  plainVp->setMaterialScheme(scheme);

  const auto draw = [&](Ogre::Viewport* shown) {
    engineVp->setAutoUpdated(shown == engineVp);
    plainVp->setAutoUpdated(shown == plainVp);
  };
  const auto hook = [&] { kivoPlugin_qv7engine.mainLoop(&m); };
  const auto plainFrame = [&] { ogre->renderOneFrame(); };

  // Shaders made and caches warm, then one frame of each read back.
  draw(engineVp);
  qv7bench::perFrame(warming, hook);
  const unsigned engineFaces = static_cast<unsigned>(engineVp->_getNumRenderedFaces());
  const bool engineShadows =
      shadowsDrawn("engine", engineManager, camera->GetOgreCameraPointer(), readBack(ogreWindow), Ogre::SHADOWTYPE_STENCIL_MODULATIVE, 0.6);
  draw(plainVp);
  qv7bench::perFrame(warming, plainFrame);
  const unsigned plainFaces = static_cast<unsigned>(plainVp->_getNumRenderedFaces());
  const bool plainShadows = shadowsDrawn("plain", plain, plainCamera, readBack(ogreWindow), Ogre::SHADOWTYPE_STENCIL_MODULATIVE, 0.6);

  const auto [e, p] = qv7bench::alternatingFrames(
      rounds, frames, [&] { draw(engineVp); }, hook, [&] { draw(plainVp); }, plainFrame);
  printf("engine scene, main-loop hook   %8.3f ms a frame\nplain OGRE, renderOneFrame     %8.3f ms a frame\n"
         "ratio                          %8.3f (goal: at most 1.10)\n",
         e, p, e / p);
  printf("(%d rounds of %d frames after %d to warm, medians; %u and %u triangles a frame)\n", rounds, frames, warming,
         engineFaces, plainFaces);

  ogreWindow->removeViewport(1);
  generator.removeSceneManager(plain);
  ogre->destroySceneManager(plain);
  groups.destroyResourceGroup(kPlainGroup);
  kivoRoot->DeleteScene(engineScene);
  kivoRoot->DeleteRenderWindow(window);
  qv7bench::stop(sdl);
  if (!engineShadows || !plainShadows) return 1;
  return e <= p * 1.10 ? 0 : 2;
}
