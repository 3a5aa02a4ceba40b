// The engine's shader-system stages: type names, the record of units
// taken out of texturing, and the factories' registration.
#include "plugins/qv7engine/materials/qv7_shader_stages.h"

#include <OgreAny.h>
#include <OgrePass.h>
#include <OgreRTShaderSystem.h>
#include <OgreUserObjectBindings.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "plugins/qv7engine/lighting/qv7_shadow_receiver_stage.h"
#include "plugins/qv7engine/materials/qv7_clip_plane_stage.h"
#include "plugins/qv7engine/materials/qv7_cook_torrance_stage.h"
#include "plugins/qv7engine/materials/qv7_image_lighting_maps.h"
#include "plugins/qv7engine/materials/qv7_image_lighting_stage.h"
#include "plugins/qv7engine/materials/qv7_normal_map_stage.h"
#include "plugins/qv7engine/materials/qv7_texturing_stage.h"
#include "plugins/qv7engine/materials/qv7_two_sided_lighting.h"

namespace QV7 {

const Ogre::String SRS_CLIP_PLANE = "FFP_Clip_Plane";
const Ogre::String SRS_ADV_COOK_TORRANCE_LIGHTING = "AdvancedCookTorranceLighting";
const Ogre::String SRS_IMAGE_BASED_LIGHTING = "ImageBasedLighting";
const Ogre::String SRS_TEXTURING = "QV7_Texturing";
const Ogre::String SRS_NORMAL_MAP = "QV7_NormalMap";

namespace {
const char* const kNonFFPKey = "_RTSS_nonFFP_TUS";
using UnitList = std::vector<const Ogre::TextureUnitState*>;

// The factories added to the shader system, in the order added; removed in
// reverse. An engine stage of one of the system's own types stands for it
// while the engine runs: the system's factory is put back afterwards.
struct ShaderStageFactories {
  std::vector<std::unique_ptr<Ogre::RTShader::SubRenderStateFactory>> added;
  std::vector<Ogre::RTShader::SubRenderStateFactory*> replaced;
};
ShaderStageFactories& stageFactories()
{
  static ShaderStageFactories factories;
  return factories;
}
}  // namespace

void QV7markNonFFP(Ogre::Pass* pass, const Ogre::TextureUnitState* unit)
{
  Ogre::UserObjectBindings& bindings = pass->getUserObjectBindings();
  const Ogre::Any& held = bindings.getUserAny(kNonFFPKey);
  UnitList units = held.has_value() ? Ogre::any_cast<UnitList>(held) : UnitList();
  if (std::find(units.begin(), units.end(), unit) == units.end()) units.push_back(unit);
  bindings.setUserAny(kNonFFPKey, Ogre::Any(units));
}

bool QV7isNonFFP(const Ogre::Pass* pass, const Ogre::TextureUnitState* unit)
{
  const Ogre::Any& held = pass->getUserObjectBindings().getUserAny(kNonFFPKey);
  if (!held.has_value()) return false;
  const UnitList units = Ogre::any_cast<UnitList>(held);
  return std::find(units.begin(), units.end(), unit) != units.end();
}

void QV7clearNonFFP(Ogre::Pass* pass) { pass->getUserObjectBindings().eraseUserAny(kNonFFPKey); }

void QV7addShaderStageFactories(Ogre::RTShader::ShaderGenerator& generator)
{
  ShaderStageFactories& f = stageFactories();
  if (!f.added.empty()) return;
  f.added.push_back(std::make_unique<FFPClipPLaneFactory>());
  f.added.push_back(std::make_unique<AdvancedCookTorranceLightingFactory>());
  f.added.push_back(std::make_unique<ImageBasedLightingFactory>());
  f.added.push_back(std::make_unique<STexturingFactory>());
  f.added.push_back(std::make_unique<SNormalMapFactory>());
  f.added.push_back(std::make_unique<SNormalMapLightingFactory>());
  f.added.push_back(std::make_unique<SPerPixelLightingFactory>());
  f.added.push_back(std::make_unique<SShadowReceiverStageFactory>());
  for (auto& factory : f.added) {
    if (Ogre::RTShader::SubRenderStateFactory* own = generator.getSubRenderStateFactory(factory->getType())) {
      generator.removeSubRenderStateFactory(own);
      f.replaced.push_back(own);
    }
    generator.addSubRenderStateFactory(factory.get());
  }
  QV7makeImageLightingMaps();
}

void QV7removeShaderStageFactories(Ogre::RTShader::ShaderGenerator& generator)
{
  ShaderStageFactories& f = stageFactories();
  if (f.added.empty()) return;
  // The generated techniques hold instances, which go back to their
  // factory: they go first, and a factory goes with none left.
  generator.removeAllShaderBasedTechniques();
  for (auto it = f.added.rbegin(); it != f.added.rend(); ++it) {
    generator.removeSubRenderStateFactory(it->get());
    (*it)->destroyAllInstances();
  }
  f.added.clear();
  for (Ogre::RTShader::SubRenderStateFactory* own : f.replaced) generator.addSubRenderStateFactory(own);
  f.replaced.clear();
  QV7releaseImageLightingMaps();
}

}  // namespace QV7
