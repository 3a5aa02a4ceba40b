// Frames of a scene with texture shadows: a ground plane, 100 spheres above
// it on a 10 by 10 grid, a directional light casting modulative integrated
// texture shadows, in a 320 by 240 render buffer on an SDL window from a
// fixed camera, for each of the engine's texture presets (2 LiSPSM, 3
// cascaded, 4 parallel-split) one after another. Once as the 3-D engine's
// own scene (shadow type set on the scene, drawn by the engine's main-loop
// hook), once as a plain OGRE program drawn by renderOneFrame, which copies
// what the engine's technique set on its scene manager: the technique code
// SHADOWTYPE_TEXTURE_MODULATIVE_INTEGRATED, the shadow texture count, the
// counts a light type and each texture's size, format and FSAA, the
// offset, fades, self-shadowing, back faces and caster material; a camera
// setup of the engine's stable class for the preset configured with the
// engine's values; and the receiver pass the technique added to the
// engine's ground material, copied onto the plain material. Both scenes live
// side by side, each with its viewport, and the rounds alternate. The
// engine's frame should stay within 10 % of the plain program's.
//
// Before timing, one frame of each is read back: both scene managers must
// be at the technique code and the ground where a sphere's shadow falls
// must be darker than the lit ground beside it, in both.
//
// The shadow far distance is 100 in both: at the engine's 20 no sphere of
// this view, all farther from the camera, would cast.
//
// Needs an X display (Xvfb), e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/release/bench/kivo_qv7texture_shadow_bench 200 5
// (frames a round, rounds, frames of each scene to warm, 200 by default,
// and the preset, all three by default: fewer frames under qemu).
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
#include <memory>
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
#include "plugins/qv7engine/lighting/qv7_csm_constants.h"
#include "plugins/qv7engine/lighting/qv7_light.h"
#include "plugins/qv7engine/lighting/qv7_shadow.h"
#include "plugins/qv7engine/lighting/qv7_shadow_csm.h"
#include "plugins/qv7engine/lighting/qv7_shadow_lispsm.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"
#include "plugins/qv7engine/lighting/qv7_shadow_pssm.h"
#include "plugins/qv7engine/materials/qv7_material.h"

extern const PluginEntry kivoPlugin_qv7engine;

namespace {

using namespace qv7shadowbench;

constexpr Ogre::ShadowTechnique kCode = Ogre::SHADOWTYPE_TEXTURE_MODULATIVE_INTEGRATED;

struct Preset {
  int type;
  const char* name;
  const char* caster;  // the shared caster material the technique sets
};
const Preset kPresets[] = {{QV7::SShadowManager::QV7_SHADOW_LISPSM, "LiSPSM", "QV7/LISPSM/ShadowCaster"},
                           {QV7::SShadowManager::QV7_SHADOW_CSM, "CSM", "QV7/CSM/ShadowCaster"},
                           {QV7::SShadowManager::QV7_SHADOW_PSSM, "PSSM", "QV7/PSSM/ShadowCaster"}};

// The engine's camera setup for the preset, made again of its stable class
// with the engine's values, for the plain scene manager.
Ogre::ShadowCameraSetupPtr sameSetup(int type, const Ogre::ShadowCameraSetupPtr& engine, Ogre::SceneManager* plain)
{
  if (type == QV7::SShadowManager::QV7_SHADOW_LISPSM) {
    const auto* from = dynamic_cast<const QV7::StableLISPSMShadowCameraSetup*>(engine.get());
    if (!from) return nullptr;
    auto setup = std::make_shared<QV7::StableLISPSMShadowCameraSetup>();
    setup->setOptimalAdjustFactor(from->getOptimalAdjustFactor());
    setup->setUseSimpleOptimalAdjust(from->getUseSimpleOptimalAdjust());
    setup->setCameraLightDirectionThreshold(from->getCameraLightDirectionThreshold());
    return setup;
  }
  if (type == QV7::SShadowManager::QV7_SHADOW_PSSM) {
    const auto* from = dynamic_cast<const QV7::StablePSSMShadowCameraSetup*>(engine.get());
    if (!from) return nullptr;
    auto setup = std::make_shared<QV7::StablePSSMShadowCameraSetup>();
    setup->setSplitPoints(from->getSplitPoints());
    setup->setSplitPadding(from->getSplitPadding());
    for (size_t i = 0; i + 1 < from->getSplitPoints().size(); i++)
      setup->setOptimalAdjustFactor(i, from->getOptimalAdjustFactor(i));
    setup->setCameraLightDirectionThreshold(from->getCameraLightDirectionThreshold());
    return setup;
  }
  const auto* from = dynamic_cast<const QV7::StableCSMShadowCameraSetup*>(engine.get());
  if (!from) return nullptr;
  auto setup = std::make_shared<QV7::StableCSMShadowCameraSetup>(plain, QV7::CSMGpuConstants::getSingletonPtr());
  setup->setSplitPoints(from->getSplitPoints());
  setup->setSplitPadding(from->getSplitPadding());
  return setup;
}

// The receiver pass the engine's technique added to a material of the
// engine (its one technique, of the engine's own scheme); null without one.
const Ogre::Pass* receiverPass(const Ogre::MaterialPtr& material, const QV7::SShadowManager* shadows)
{
  for (const Ogre::Technique* t : material->getTechniques())
    for (const Ogre::Pass* p : t->getPasses())
      if (shadows->IsShadowMaterialPass(p)) return p;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
  const int frames = argc > 1 ? atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  const int warming = argc > 3 ? atoi(argv[3]) : 200;
  const int only = argc > 4 ? atoi(argv[4]) : 0;
  setvbuf(stdout, nullptr, _IOLBF, 0);  // each line out before a crash, too
  static Mmachine m;
  CBmachine table;
  SDL_Window* sdl = qv7bench::start("kivo_qv7texture_shadow_bench", &m, &table);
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
  QV7::SShadowManager* shadows = engineScene->GetShadowManager();
  shadows->SetShadowFarDistance(kShadowFar);
  QV7::SCamera* camera = populateEngineScene(engineScene, ambient);
  QV7::SMaterial* white = engineScene->GetMaterial(group, "BenchWhite", false);
  const Ogre::Camera* engineCamera = camera->GetOgreCameraPointer();
  float left = 0, top = 0, width = 1, height = 1;
  QV7::SViewPort* engineViewport = window->CreateViewport(camera, 0, left, top, width, height);
  engineViewport->SetBackgroundColour((25 << 23) | (51 << 15) | (76 << 7) | 0x7F);
  Ogre::Viewport* engineVp = engineViewport->GetOgreViewPortPointer();

  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  Ogre::RTShader::ShaderGenerator& generator = Ogre::RTShader::ShaderGenerator::getSingleton();
  const Ogre::String& scheme = Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME;
  const auto hook = [&] { kivoPlugin_qv7engine.mainLoop(&m); };
  const auto plainFrame = [&] { ogre->renderOneFrame(); };
  bool allDrawn = true, allMet = true;

  for (const Preset& preset : kPresets) {
    if (only && only != preset.type) continue;
    engineScene->SetShadowType(preset.type);
    if (shadows->GetShadowType() != preset.type) {
      printf("%s: the engine made no technique (type %d)\n", preset.name, shadows->GetShadowType());
      allDrawn = false;
      continue;
    }

    // The same scene as a plain OGRE program makes it, in a group of its
    // own, with what the engine's technique set on its scene manager.
    const std::string plainGroup = std::string("BenchPlain") + preset.name;
    groups.createResourceGroup(plainGroup);
    groups.initialiseResourceGroup(plainGroup);
    Ogre::SceneManager* plain = ogre->createSceneManager(engineManager->getTypeName());
    generator.addSceneManager(plain);
    plain->setShadowTechnique(kCode);
    plain->setShadowFarDistance(engineManager->getShadowFarDistance());
    plain->setShadowColour(engineManager->getShadowColour());
    plain->setShadowTextureCount(engineManager->getShadowTextureConfigList().size());
    for (Ogre::Light::LightTypes type : {Ogre::Light::LT_POINT, Ogre::Light::LT_DIRECTIONAL, Ogre::Light::LT_SPOTLIGHT})
      plain->setShadowTextureCountPerLightType(type, engineManager->getShadowTextureCountPerLightType(type));
    const Ogre::ShadowTextureConfigList configs = engineManager->getShadowTextureConfigList();
    for (size_t i = 0; i < configs.size(); i++) plain->setShadowTextureConfig(i, configs[i]);
    plain->setShadowTextureSelfShadow(engineManager->getShadowTextureSelfShadow());
    plain->setShadowCasterRenderBackFaces(engineManager->getShadowCasterRenderBackFaces());
    plain->setShadowDirLightTextureOffset(engineManager->getShadowDirLightTextureOffset());
    plain->setShadowTextureFadeStart(shadows->GetShadowFadeStart());
    plain->setShadowTextureFadeEnd(shadows->GetShadowFadeEnd());
    plain->setShadowTextureCasterMaterial(
        Ogre::MaterialManager::getSingleton().getByName(preset.caster, Ogre::RGN_AUTODETECT));
    plain->setShadowTextureReceiverMaterial(Ogre::MaterialPtr());
    const Ogre::ShadowCameraSetupPtr setup = sameSetup(preset.type, shadows->GetShadow()->GetCameraSetup(), plain);
    if (setup)
      plain->setShadowCameraSetup(setup);
    else
      printf("%s: the engine's camera setup is not of its stable class\n", preset.name);
    plain->setAmbientLight(ambient);
    Ogre::Light* plainSun = plain->createLight("sun");
    plainSun->setType(Ogre::Light::LT_DIRECTIONAL);
    Ogre::SceneNode* sunNode = plain->getRootSceneNode()->createChildSceneNode();
    sunNode->setDirection(kLightDirection, Ogre::Node::TS_WORLD);
    sunNode->attachObject(plainSun);

    // A material of the engine's settings converted by the shader system
    // with per-pixel lighting, then given a copy of the receiver pass the
    // engine's technique added to the engine's material on each technique,
    // as the engine gives one to every technique of its materials.
    Ogre::MaterialPtr plainWhite = Ogre::MaterialManager::getSingleton().create("BenchWhite", plainGroup);
    generator.createShaderBasedTechnique(*plainWhite, Ogre::MaterialManager::DEFAULT_SCHEME_NAME, scheme);
    generator.getRenderState(scheme, plainWhite->getName(), plainGroup, 0)
        ->addTemplateSubRenderState(generator.createSubRenderState(Ogre::RTShader::PerPixelLighting::Type));
    generator.validateMaterial(scheme, plainWhite->getName(), plainGroup);
    int receivers = 0;
    if (const Ogre::Pass* source = receiverPass(white->getOgreMaterialPointer(), shadows))
      for (Ogre::Technique* t : plainWhite->getTechniques()) {
        Ogre::Pass* receiver = t->createPass();
        *receiver = *source;
        receivers++;
      }
    plainWhite->reload();

    Ogre::MeshManager::getSingleton().createPlane(
        "ground", plainGroup, Ogre::Plane(Ogre::Vector3::UNIT_Y, 0), kGround, kGround, kGroundSegments,
        kGroundSegments, true, 1, 1, 1, Ogre::Vector3::UNIT_Z, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY,
        Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true, true);
    plainSphere("sphere", plainGroup);
    Ogre::Entity* ground = plain->createEntity("ground", "ground", plainGroup);
    ground->setMaterial(plainWhite);
    plain->getRootSceneNode()->createChildSceneNode()->attachObject(ground);
    for (int i = 0; i < 100; i++) {
      Ogre::Entity* sphere = plain->createEntity("sphere " + std::to_string(i), "sphere", plainGroup);
      sphere->setMaterial(plainWhite);
      plain->getRootSceneNode()->createChildSceneNode(sphereAt(i))->attachObject(sphere);
    }
    Ogre::Camera* plainCamera = plain->createCamera("camera");
    plainCamera->setNearClipDistance(engineCamera->getNearClipDistance());
    plainCamera->setFarClipDistance(engineCamera->getFarClipDistance());
    plainCamera->setFOVy(engineCamera->getFOVy());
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

    printf("%s: %zu shadow textures of", preset.name, configs.size());
    for (const Ogre::ShadowTextureConfig& c : configs) printf(" %ux%u (FSAA %u)", c.width, c.height, c.fsaa);
    printf(", %d receiver passes copied\n", receivers);
    // Shaders made and caches warm, then one frame of each read back.
    draw(engineVp);
    qv7bench::perFrame(warming, hook);
    const unsigned engineFaces = static_cast<unsigned>(engineVp->_getNumRenderedFaces());
    const bool engineShadows =
        shadowsDrawn("engine", engineManager, engineCamera, readBack(ogreWindow), kCode, 0.8);
    draw(plainVp);
    qv7bench::perFrame(warming, plainFrame);
    const unsigned plainFaces = static_cast<unsigned>(plainVp->_getNumRenderedFaces());
    const bool plainShadows = shadowsDrawn("plain", plain, plainCamera, readBack(ogreWindow), kCode, 0.8);

    const auto [e, p] = qv7bench::alternatingFrames(
        rounds, frames, [&] { draw(engineVp); }, hook, [&] { draw(plainVp); }, plainFrame);
    printf("%s engine scene, main-loop hook   %8.3f ms a frame\n%s plain OGRE, renderOneFrame     %8.3f ms a frame\n"
           "%s ratio                          %8.3f (goal: at most 1.10)\n",
           preset.name, e, preset.name, p, preset.name, e / p);
    printf("(%d rounds of %d frames after %d to warm, medians; %u and %u triangles a frame)\n", rounds, frames,
           warming, engineFaces, plainFaces);
    allDrawn = allDrawn && engineShadows && plainShadows && receivers > 0 && setup;
    allMet = allMet && e <= p * 1.10;

    engineVp->setAutoUpdated(true);
    ogreWindow->removeViewport(1);
    generator.removeAllShaderBasedTechniques(plainWhite->getName(), plainGroup);
    generator.removeSceneManager(plain);
    ogre->destroySceneManager(plain);
    groups.destroyResourceGroup(plainGroup);
  }

  kivoRoot->DeleteScene(engineScene);
  kivoRoot->DeleteRenderWindow(window);
  qv7bench::stop(sdl);
  if (!allDrawn) return 1;
  return allMet ? 0 : 2;
}
