// The lighting natives that reach the scene manager of the scene past its
// shadow manager: technique codes, texture count and offset, camera
// setups and the shadow-texture caster and receiver materials.
#include <OgreMaterialManager.h>
#include <OgreSceneManager.h>
#include <OgreShadowCameraSetupFocused.h>
#include <OgreShadowCameraSetupLiSPSM.h>
#include <OgreTechnique.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/natives/qv7_lighting_natives.h"

using namespace QV7lightArgs;
using QV7::SScene;

namespace {

// ---- technique codes ---------------------------------------------------------------------

// Set as given, the stencil techniques as none.
int QV7SceneSetShadowTechnique(Mmachine* m)
{
  SScene* scene = sceneAt(m, 2);
  int32_t code;
  if (!scene || !intValue(QV7args::arg(m, 2, 1), code)) return giveNil(m, 2);
  if (code == Ogre::SHADOWTYPE_STENCIL_ADDITIVE || code == Ogre::SHADOWTYPE_STENCIL_MODULATIVE)
    code = Ogre::SHADOWTYPE_NONE;
  Ogre::SceneManager* manager = scene->GetOgreScenePointer();
  if (!guarded([&] { manager->setShadowTechnique(static_cast<Ogre::ShadowTechnique>(code)); }))
    return giveNil(m, 2);
  return giveOne(m, 2);
}

// Only the codes scripts have names for, and the two detail bits alone.
int QV7SceneGetShadowTechnique(Mmachine* m)
{
  const SScene* scene = sceneAt(m, 1);
  if (!scene) return giveNil(m, 1);
  const int32_t code = scene->GetOgreScenePointer()->getShadowTechnique();
  switch (code) {
    case 0: case 1: case 2: case 16: case 17: case 18: case 32: case 33: case 34: case 37: case 38:
      return give(m, 1, ITOO(code));
    default:
      return giveNil(m, 1);
  }
}

// ---- shadow textures ---------------------------------------------------------------------

// One texture at least, and no more than lights drawn at once.
int QV7SceneSetShadowTextureCount(Mmachine* m)
{
  SScene* scene = sceneAt(m, 2);
  int32_t count;
  if (!scene || !intValue(QV7args::arg(m, 2, 1), count) || count < 1 || count > OGRE_MAX_SIMULTANEOUS_LIGHTS)
    return giveNil(m, 2);
  Ogre::SceneManager* manager = scene->GetOgreScenePointer();
  if (!guarded([&] { manager->setShadowTextureCount(static_cast<size_t>(count)); }))
    return giveNil(m, 2);
  return giveOne(m, 2);
}

int QV7SceneGetShadowTextureCount(Mmachine* m)
{
  const SScene* scene = sceneAt(m, 1);
  if (!scene) return giveNil(m, 1);
  return give(m, 1, ITOO(static_cast<int32_t>(scene->GetOgreScenePointer()->getShadowTextureConfigList().size())));
}

int QV7SceneSetShadowDirLightTextureOffset(Mmachine* m)
{
  SScene* scene = sceneAt(m, 2);
  const int32_t word = QV7args::arg(m, 2, 1);
  if (!scene || word == NIL) return giveNil(m, 2);
  scene->GetOgreScenePointer()->setShadowDirLightTextureOffset(QV7args::floatOf(word));
  return giveOne(m, 2);
}

int QV7SceneGetShadowDirLightTextureOffset(Mmachine* m)
{
  const SScene* scene = sceneAt(m, 1);
  if (!scene) return giveNil(m, 1);
  return giveFloat(m, 1, scene->GetOgreScenePointer()->getShadowDirLightTextureOffset());
}

// ---- camera setups -----------------------------------------------------------------------

// The scene manager shares the setup and keeps it alive.
template <Ogre::ShadowCameraSetupPtr (*Make)()>
int cameraSetup(Mmachine* m)
{
  SScene* scene = sceneAt(m, 1);
  if (!scene) return giveNil(m, 1);
  Ogre::SceneManager* manager = scene->GetOgreScenePointer();
  if (!guarded([&] { manager->setShadowCameraSetup(Make()); })) return giveNil(m, 1);
  return giveOne(m, 1);
}
Ogre::ShadowCameraSetupPtr focused()
{
  auto setup = std::make_shared<Ogre::FocusedShadowCameraSetup>();
  setup->setUseAggressiveFocusRegion(true);
  return setup;
}
Ogre::ShadowCameraSetupPtr lightSpace()
{
  auto setup = std::make_shared<Ogre::LiSPSMShadowCameraSetup>();
  setup->setOptimalAdjustFactor(0.1f);
  setup->setUseSimpleOptimalAdjust(true);
  setup->setCameraLightDirectionThreshold(Ogre::Degree(25.840395f));
  return setup;
}

// (scene, normal, d): a nil normal is the zero vector, a nil component 0.
int QV7SceneSetPlaneShadowCamera(Mmachine* m)
{
  SScene* scene = sceneAt(m, 3);
  const int32_t normalWord = QV7args::arg(m, 3, 1);
  const int32_t distanceWord = QV7args::arg(m, 3, 2);
  if (!scene || distanceWord == NIL) return giveNil(m, 3);
  Ogre::Vector3 normal = Ogre::Vector3::ZERO;
  for (int i = 0; i < 3; i++) normal[i] = QV7args::floatOf(QV7args::field(m, normalWord, i));
  const float d = QV7args::floatOf(distanceWord);
  if (!guarded([&] { scene->SetShadowCameraPlane(normal, d); })) return giveNil(m, 3);
  return giveOne(m, 3);
}

// ---- caster and receiver -----------------------------------------------------------------

// (scene, name): the material of the name in any group; none found, or one
// whose best technique has no pass, gives nil and changes nothing.
template <bool Caster>
int setMaterial(Mmachine* m)
{
  SScene* scene = sceneAt(m, 2);
  const int32_t nameWord = QV7args::arg(m, 2, 1);
  if (!scene || nameWord == NIL) return giveNil(m, 2);
  const std::string name = QV7args::textOf(m, nameWord);
  Ogre::SceneManager* manager = scene->GetOgreScenePointer();
  bool found = false;
  const bool done = guarded([&] {
    const Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
    if (!material) return;
    // The scene manager takes pass 0 of the best technique unchecked: a
    // technique without a pass is refused here.
    material->load();
    const Ogre::Technique* best = material->getBestTechnique();
    if (best && best->getNumPasses() == 0) return;
    if (Caster) {
      manager->setShadowTextureCasterMaterial(material);
      scene->SetShadowCasterMaterial(material);
    } else {
      manager->setShadowTextureReceiverMaterial(material);
      scene->SetShadowReceiverMaterial(material);
    }
    found = true;
  });
  if (!done || !found) return giveNil(m, 2);
  return giveOne(m, 2);
}

template <bool Caster>
int getMaterial(Mmachine* m)
{
  const SScene* scene = sceneAt(m, 1);
  if (!scene) return giveNil(m, 1);
  const Ogre::MaterialPtr& kept = Caster ? scene->GetShadowCasterMaterial() : scene->GetShadowReceiverMaterial();
  if (!kept) return giveNil(m, 1);
  if (QV7ww.Mpushstrbloc(m, kept->getName().c_str()) < 0) {
    giveNil(m, 1);
    return -1;
  }
  const int32_t text = QV7ww.MMpull(m);
  return give(m, 1, text);
}

}  // namespace

NativeFunction QV7lightingRendererNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7SceneSetShadowTextureCount", QV7SceneSetShadowTextureCount},
      {"QV7SceneSetFocusedShadowCamera", cameraSetup<focused>},
      {"QV7SceneSetLISPSMShadowCamera", cameraSetup<lightSpace>},
      {"QV7SceneSetPlaneShadowCamera", QV7SceneSetPlaneShadowCamera},
      {"QV7SceneGetShadowTechnique", QV7SceneGetShadowTechnique},
      {"QV7SceneSetShadowDirLightTextureOffset", QV7SceneSetShadowDirLightTextureOffset},
      {"QV7SceneGetShadowDirLightTextureOffset", QV7SceneGetShadowDirLightTextureOffset},
      {"QV7SceneGetShadowTextureCount", QV7SceneGetShadowTextureCount},
      {"QV7SceneSetShadowTechnique", QV7SceneSetShadowTechnique},
      {"QV7SceneSetShadowCaster", setMaterial<true>},
      {"QV7SceneSetShadowReceiver", setMaterial<false>},
      {"QV7SceneGetShadowCaster", getMaterial<true>},
      {"QV7SceneGetShadowReceiver", getMaterial<false>},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
