// Frames of the entity bench's reference scene (an engine scene, camera and
// light, 100 entities of one mesh file, a ball of 480 triangles with its
// material, in a 320 by 240 render buffer on an SDL window) with the
// scene's environment enabled (the sun and the moon lit and pointed every
// frame, the sky and the water on and the viewport registered) beside the
// same scene with it off. Rounds alternate, each after a few frames that
// let the switch settle; medians.
// A second series sets the environment on beside the scene lit by copies
// of the environment's shown lights, so that the lights' drawing and the
// environment's own work can be told apart; a third adds to those copies
// the sky module and the water module drawn on their own, the sun and moon
// where the environment put them and the water as the environment set it.
// The environment's own work (the third ratio) should cost at most 3 % of
// a frame.
// Needs an X display (Xvfb), e.g.
//   xvfb-run -s "-screen 0 1280x1024x24" build/release/bench/kivo_qv7environment_bench 200 5
#include <OgreLight.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/qv7_bench_frames.h"
#include "plugins/plugin.h"
#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/environment/qv7_environment.h"
#include "plugins/qv7engine/sky/qv7_sky.h"
#include "plugins/qv7engine/sky/qv7_skyx.h"
#include "plugins/qv7engine/water/qv7_hydrax.h"
#include "plugins/qv7engine/water/qv7_water.h"

extern const PluginEntry kivoPlugin_qv7engine;

namespace {

// The sun, the moon and its phase held where the environment last put them.
class HeldSky : public SkyX::Controller {
 public:
  explicit HeldSky(QV7::SEnvironment* environment)
      : Controller(false),
        sun_(environment->GetSun()->GetLightDirection()),
        moon_(environment->GetMoon()->GetLightDirection()),
        phase_(static_cast<QV7::SMoon*>(environment->GetMoon())->GetPhase())
  {
  }
  void update(const float&) override {}
  Ogre::Vector3 getSunDirection() override { return sun_; }
  Ogre::Vector3 getMoonDirection() override { return moon_; }
  float getMoonPhase() override { return phase_; }

 private:
  Ogre::Vector3 sun_, moon_;
  float phase_;
};

// A water module of its own with the settings of another (the
// environment's, or a copy of it), not yet created: the two instances'
// resources share names. What drawing the water costs, apart from the
// environment.
Hydrax::Hydrax* bareWaterLike(const Hydrax::Hydrax& w, const QV7::SWater& water)
{
  auto* h = new Hydrax::Hydrax(w.getSceneManager(), w.getCamera(), w.getViewport());
  h->getRttManager()->setVisibilityMask(2);
  h->setModule(new Hydrax::Module::ProjectedGrid(h, new Hydrax::Noise::Perlin(water.GetPerlinOptions()),
                                                 Ogre::Plane(Ogre::Vector3::UNIT_Y, Ogre::Vector3::ZERO),
                                                 Hydrax::MaterialManager::NM_VERTEX, water.GetInfinitePlaneOptions()));
  h->setPlanesError(w.getPlanesError());
  h->setUnderwaterCameraSwitchDelta(w.getUnderwaterCameraSwitchDelta());
  h->setGlobalTransparency(w.getGlobalTransparency());
  h->setFullReflectionDistance(w.getFullReflectionDistance());
  h->setPosition(w.getPosition());
  h->setTimeMultiplier(w.getTimeMultiplier());
  h->setWaterColor(w.getWaterColor());
  h->setSunPosition(w.getSunPosition());
  h->setSunColor(w.getSunColor());
  h->setComponents(w.getComponents());
  return h;
}

}  // namespace

int main(int argc, char** argv)
{
  const int frames = argc > 1 ? atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  static Mmachine m;
  CBmachine table;
  qv7bench::EnvironmentStage stage;
  if (!stage.open("kivo_qv7environment_bench", &m, &table, QV7_BENCH_SCENE_MEDIA)) return 1;
  QV7::SScene* scene = stage.scene;
  QV7::SViewPort* viewport = stage.viewport;
  QV7::SEnvironment* environment = stage.environment;
  environment->SetSkyEnable(true);
  environment->SetWaterEnable(true);
  // Minutes a frame: the lights recompute every frame.
  environment->SetTimeSpeedFactor(600);

  const auto frame = [&] { kivoPlugin_qv7engine.mainLoop(&m); };
  const auto enable = [&](bool on) {
    environment->SetEnable(on);
    qv7bench::perFrame(10, frame);
  };
  enable(false);
  qv7bench::perFrame(50, frame);  // shaders made, caches warm
  enable(true);
  qv7bench::perFrame(50, frame);
  const Hydrax::Hydrax* water = environment->GetWater()->GetHydrax();
  if (!environment->GetSun()->GetEnable() || !environment->GetSky()->GetEnable() || !water ||
      !water->isCreated()) {
    fprintf(stderr, "kivo_qv7environment_bench: the environment did not come on\n");
    return 1;
  }

  // The scene without the environment but lit by copies of the lights it
  // shows: what drawing those lights costs, apart from the environment's
  // own work.
  Ogre::SceneManager* manager = scene->GetOgreScenePointer();
  std::vector<std::pair<Ogre::Light*, bool>> copies;
  for (QV7::SSkyLight* sky : {environment->GetSun(), environment->GetMoon()}) {
    const Ogre::Light* source = sky->GetOgreLight();
    Ogre::Light* copy = manager->createLight("bench copy of " + source->getName());
    copy->setType(Ogre::Light::LT_DIRECTIONAL);
    copy->setDiffuseColour(source->getDiffuseColour());
    copy->setSpecularColour(source->getSpecularColour());
    Ogre::SceneNode* node = manager->getRootSceneNode()->createChildSceneNode();
    node->setDirection(source->getDerivedDirection(), Ogre::Node::TS_WORLD);
    node->attachObject(copy);
    copy->setVisible(false);
    copies.emplace_back(copy, source->isVisible());
  }
  const auto copiesShown = [&](bool on) {
    for (const auto& [copy, shown] : copies) copy->setVisible(on && shown);
  };

  // The sky and water modules alone, drawn for the viewport as the
  // environment's are.
  HeldSky held(environment);
  SkyX::SkyX bareSky(manager, &held);
  Ogre::RenderTarget* target = viewport->GetOgreViewPortPointer()->getTarget();
  enable(true);
  const std::unique_ptr<Hydrax::Hydrax> waterSettings(
      bareWaterLike(*environment->GetWater()->GetHydrax(), *environment->GetWater()));
  Hydrax::Hydrax* bareWater = nullptr;
  bool bareOn = false;
  const auto bareShown = [&](bool on) {
    if (on == bareOn) return;
    bareOn = on;
    if (on) {
      bareSky.create();
      target->addListener(&bareSky);
      bareWater = bareWaterLike(*waterSettings, *environment->GetWater());
      bareWater->create();
      bareWater->getEntity()->setVisibilityFlags(1);
    } else {
      delete bareWater;
      bareWater = nullptr;
      target->removeListener(&bareSky);
      bareSky.remove();
    }
  };
  const auto bareFrame = [&] {
    bareSky.update(1 / 60.0f);
    bareWater->update(1 / 60.0f);
    frame();
  };

  const auto [off, on] = qv7bench::alternatingFrames(
      rounds, frames, [&] { enable(false); }, frame, [&] { enable(true); }, frame);
  const auto [lit, onAgain] = qv7bench::alternatingFrames(
      rounds, frames,
      [&] {
        copiesShown(true);
        enable(false);
      },
      frame,
      [&] {
        copiesShown(false);
        enable(true);
      },
      frame);
  const auto [drawn, onOnceMore] = qv7bench::alternatingFrames(
      rounds, frames,
      [&] {
        copiesShown(true);
        enable(false);
        bareShown(true);
      },
      bareFrame,
      [&] {
        bareShown(false);
        copiesShown(false);
        enable(true);
      },
      frame);
  bareShown(false);
  copiesShown(false);
  printf("environment off  %8.3f ms a frame\nenvironment on   %8.3f ms a frame\nratio            %8.3f\n", off, on,
         on / off);
  printf("off, lit by copies of its %d shown lights %8.3f ms a frame; on %8.3f; ratio %.3f\n",
         static_cast<int>(std::count_if(copies.begin(), copies.end(), [](const auto& c) { return c.second; })), lit,
         onAgain, onAgain / lit);
  printf("off, lit by the copies, the sky and water modules drawn alone %8.3f ms a frame; on %8.3f; ratio %.3f (goal "
         "1.03)\n",
         drawn, onOnceMore, onOnceMore / drawn);
  printf("(%d rounds of %d frames, medians)\n", rounds, frames);

  stage.close();
  return onOnceMore <= drawn * 1.03 ? 0 : 2;
}
