// The texture shadows' shared frame: device check, making and ending, and
// the receiver passes.
#include "plugins/qv7engine/lighting/qv7_texture_shadow.h"

#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderSystem.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include <utility>

#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"
#include "plugins/qv7engine/materials/qv7_material.h"

namespace QV7 {

namespace {
// What a technique's own caster and receiver were before its first
// receiver pass, given back when the pass goes.
const char* const kKeptShadowMaterials = "QV7/ShadowMaterials";
using KeptMaterials = std::pair<Ogre::MaterialPtr, Ogre::MaterialPtr>;

// The manager's lighting values are used directly as Ogre's detail bits, 1 for additive and 2 for
// modulative, so they must keep these numbers: modulative gives 0x20 | 0x04 | 0x02 = 0x26. The
// integrated bit leaves receiving to the materials' own passes, which is why UpdateShadowMaterial
// has to add one.
Ogre::ShadowTechnique integratedCode(const SShadowManager* manager)
{
  return static_cast<Ogre::ShadowTechnique>(Ogre::SHADOWDETAILTYPE_TEXTURE | Ogre::SHADOWDETAILTYPE_INTEGRATED |
                                            manager->GetLightingTechnique());
}

// Searches all resource groups; the result is null when no material has the name, and callers test
// for that.
Ogre::MaterialPtr anyGroup(const std::string& name)
{
  return Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
}

Ogre::Pass* firstPass(const Ogre::MaterialPtr& m)
{
  if (!m || m->getNumTechniques() == 0) return nullptr;
  Ogre::Technique* t = m->getTechnique(0);
  return t->getNumPasses() ? t->getPass(0) : nullptr;
}

// The first unit of a 2-D texture with an alpha channel, as its image had
// it (asked for, or read from its file): GLES2 keeps colour textures
// without alpha in a format with one.
Ogre::TextureUnitState* alphaUnitOf(Ogre::Pass* pass)
{
  for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates()) {
    if (unit->getTextureType() != Ogre::TEX_TYPE_2D || unit->getTextureName().empty()) continue;
    const Ogre::TexturePtr texture = unit->_getTexturePtr();
    if (!texture) continue;
    Ogre::PixelFormat format = texture->getDesiredFormat();
    if (format == Ogre::PF_UNKNOWN) format = texture->getSrcFormat();
    // The format the device really holds is the last resort, used when neither the request nor the
    // file tells.
    if (format == Ogre::PF_UNKNOWN) format = texture->getFormat();
    if (Ogre::PixelUtil::hasAlpha(format)) return unit;
  }
  return nullptr;
}
}  // namespace

// One setting shared by the texture techniques, writable through the reference: -1 leaves the
// decision to the device check, 1 forces support, and another value from 0 up denies it.
int& STextureShadow::ForcedSupport()
{
  static int forced = -1;
  return forced;
}

bool STextureShadow::CheckSystemCompatibility(const char* className)
{
  bool supported = false;
  Ogre::RenderSystem* system = Ogre::Root::getSingleton().getRenderSystem();
  const Ogre::RenderSystemCapabilities* caps = system ? system->getCapabilities() : nullptr;
  Ogre::PixelFormat format = Ogre::PF_UNKNOWN;
  SRoot* root = SRoot::getSingletonPtr();
  if (caps && root && root->GetRttPixelFormat(format, false, true) && caps->hasCapability(Ogre::RSC_VERTEX_PROGRAM) &&
      caps->hasCapability(Ogre::RSC_NON_POWER_OF_2_TEXTURES)) {
    // One of these fragment profiles is enough, as they stand for different render systems.
    for (const char* profile : {"ps_3_0", "ps_4_0", "arbfp1", "glsles", "glsl300es", "glsl150"})
      if (caps->isShaderProfileSupported(profile)) {
        supported = true;
        break;
      }
  }
  // Comes after the device check, so a forced answer holds even when no render system or
  // capabilities were found.
  if (ForcedSupport() >= 0) supported = ForcedSupport() == 1;
  Ogre::LogManager::getSingleton().logMessage(std::string("[") + className + "] is " +
                                              (supported ? "supported!" : "not supported!"));
  return supported;
}

// Sets what the texture techniques have in common. Texture counts, formats, applySettings and
// CreateMaterialsPass are left to the derived constructor, since virtual calls made from here
// would not reach its overrides.
STextureShadow::STextureShadow(SShadowManager* manager, const std::string& name, int32_t type, const Kind& kind)
    : SShadow(manager, name, type), kind_(kind)
{
  sceneManager_->setShadowTechnique(integratedCode(manager_));
  sceneManager_->setShadowTextureSelfShadow(false);
  sceneManager_->setShadowCasterRenderBackFaces(true);
}

// Without a root the member keeps the format it had, and that is returned.
Ogre::PixelFormat STextureShadow::chooseRenderTargetFormat()
{
  if (SRoot* root = SRoot::getSingletonPtr()) root->GetRttPixelFormat(renderTargetFormat_, false, true);
  return renderTargetFormat_;
}

void STextureShadow::applySettings()
{
  sceneManager_->setShadowDirLightTextureOffset(kind_.directionalOffset);
  sceneManager_->setShadowTextureFadeStart(fadeStart_);
  sceneManager_->setShadowTextureFadeEnd(fadeEnd_);
  // No scene-wide receiver: receiving is done by the pass that UpdateShadowMaterial adds to each
  // technique.
  sceneManager_->setShadowTextureReceiverMaterial(Ogre::MaterialPtr());
  try {
    sceneManager_->setShadowTextureCasterMaterial(anyGroup(kind_.caster));
  } catch (const Ogre::Exception& e) {
    // A caster that fails is reported and the technique goes on without it. The format must take
    // exactly one string; a null format keeps the failure silent.
    if (kind_.errorFormat) QV7ww.MMechostr(16, kind_.errorFormat, e.getDescription().c_str());
  }
}

// Undoes the constructor and the derived class's settings. The scene, its material registry and
// the scene manager must still exist, because CleanMaterials walks the registry and reloads the
// materials.
STextureShadow::~STextureShadow()
{
  sceneManager_->setShadowTextureCasterMaterial(Ogre::MaterialPtr());
  sceneManager_->setShadowTextureReceiverMaterial(Ogre::MaterialPtr());
  CleanMaterials();
  sceneManager_->setShadowTextureCount(1);
  for (Ogre::Light::LightTypes type : {Ogre::Light::LT_POINT, Ogre::Light::LT_DIRECTIONAL, Ogre::Light::LT_SPOTLIGHT})
    sceneManager_->setShadowTextureCountPerLightType(type, 1);
  sceneManager_->setShadowTexturePixelFormat(Ogre::PF_X8R8G8B8);
  sceneManager_->setShadowCasterRenderBackFaces(false);
  sceneManager_->setShadowTextureSelfShadow(true);
  sceneManager_->setShadowTechnique(Ogre::SHADOWTYPE_NONE);
}

// The lighting technique is read from the manager, which must hold the new value before this is
// called.
void STextureShadow::UpdateShadowTechnique() { sceneManager_->setShadowTechnique(integratedCode(manager_)); }

bool STextureShadow::IsShadowMaterialPass(const Ogre::Pass* pass) const
{
  // The name is the one mark of a receiver pass, and RemoveMaterialPass goes by it too, so no
  // other pass may carry it.
  return pass && pass->getName() == kind_.passName;
}

void STextureShadow::RemoveMaterialPass(Ogre::Technique* technique)
{
  if (!technique) return;
  // A copy, because removePass changes the technique's own list.
  const Ogre::Technique::Passes passes = technique->getPasses();
  for (Ogre::Pass* pass : passes)
    if (pass->getName() == kind_.passName) {
      technique->removePass(pass->getIndex());
      break;
    }
  // The technique's own caster and receiver come back; one that never had
  // a receiver pass keeps what it has.
  Ogre::UserObjectBindings& bindings = technique->getUserObjectBindings();
  const Ogre::Any& kept = bindings.getUserAny(kKeptShadowMaterials);
  if (!kept.has_value()) return;
  // Copied out before the erase, since kept refers to the entry that the erase destroys.
  const KeptMaterials materials = Ogre::any_cast<KeptMaterials>(kept);
  bindings.eraseUserAny(kKeptShadowMaterials);
  technique->setShadowCasterMaterial(materials.first);
  technique->setShadowReceiverMaterial(materials.second);
}

// Gives a material its own caster, so that its colours and alpha texture do not alter the shared
// template. Source "A" and material "Rock" give "ARock", in the material's group. A clone of that
// name is reused, as a second one would clash; techniques of one material therefore share it.
Ogre::MaterialPtr STextureShadow::casterClone(const Ogre::MaterialPtr& source, const Ogre::Material* material) const
{
  const std::string name = source->getName() + material->getName();
  Ogre::MaterialPtr clone = Ogre::MaterialManager::getSingleton().getByName(name, material->getGroup());
  if (!clone) clone = source->clone(name, true, material->getGroup());
  return clone;
}

// Rebuilds the receiver pass from nothing, so it may be called again after a change of settings or
// material. Techniques that do not qualify lose an old receiver pass and get no new one.
void STextureShadow::UpdateShadowMaterial(Ogre::Technique* technique)
{
  if (!technique) return;
  Ogre::Material* material = technique->getParent();
  if (material->getName() == "Ogre/Debug/LinesMat") return;
  // Must come first: it restores the technique's own caster and receiver. Otherwise the clone from
  // the last call would be recorded below as the original.
  RemoveMaterialPass(technique);
  const Ogre::Technique::Passes passes = technique->getPasses();
  // A technique writes colour as its passes do: the first tells.
  const bool writesColour = !passes.empty() && passes.front()->getColourWriteEnabled();
  if (!writesColour || !material->getReceiveShadows() || technique->getSchemeName() == "QV7/LIGHTSHAFT") return;
  Ogre::Pass* first = passes.front();

  // Weak alpha tests count as opaque: a reject value of 128 looks for an alpha texture, one of 100
  // does not.
  Ogre::TextureUnitState* alpha =
      first->getAlphaRejectValue() > 120 && first->getNumTextureUnitStates() ? alphaUnitOf(first) : nullptr;
  Ogre::Pass* source = firstPass(anyGroup(receiverMaterialName(alpha != nullptr)));
  // Without the template the technique stays as RemoveMaterialPass left it, with nothing recorded
  // to restore.
  if (!source) return;
  prepareReceiverSource(source);

  // Recorded before the caster is replaced further down; RemoveMaterialPass gives the pair back.
  technique->getUserObjectBindings().setUserAny(
      kKeptShadowMaterials, Ogre::Any(KeptMaterials(technique->getShadowCasterMaterial(),
                                                    technique->getShadowReceiverMaterial())));
  // Appended as the last pass, so it is drawn over what the technique's other passes left.
  Ogre::Pass* receiver = technique->createPass();
  *receiver = *source;
  // The assignment above copied the template's name and state, so the pass's own values have to be
  // set after it.
  receiver->setName(kind_.passName);
  receiver->setIlluminationStage(Ogre::IS_DECAL);
  receiver->setLightingEnabled(false);
  if (!first->getPolygonModeOverrideable() && first->getPolygonMode() == Ogre::PM_POINTS) {
    receiver->setPolygonMode(Ogre::PM_POINTS);
    receiver->setPointSize(first->getPointSize());
  }
  receiver->setDiffuse(first->getDiffuse());
  receiver->setAmbient(first->getAmbient());
  // The pass draws the same geometry again, whose depth the earlier passes have dealt with.
  receiver->setDepthWriteEnabled(false);
  // The same test as the first pass, so that shadow does not appear in the cut-out parts.
  receiver->setAlphaRejectSettings(first->getAlphaRejectFunction(), first->getAlphaRejectValue());
  receiver->setAlphaToCoverageEnabled(kind_.copiesAlphaToCoverage && first->isAlphaToCoverageEnabled());

  Ogre::MaterialPtr clone;
  if (alpha) {
    // The template must have a unit at this index to receive the texture; with two PSSM splits
    // that is index 2, after shadow units 0 and 1.
    if (receiver->getNumTextureUnitStates() > alphaUnit()) *receiver->getTextureUnitState(alphaUnit()) = *alpha;
    if (Ogre::MaterialPtr alphaTemplate = anyGroup(kind_.alphaCaster)) clone = casterClone(alphaTemplate, material);
  } else if (first->getDepthWriteEnabled()) {
    // An opaque caster needs nothing of its own: with none set, Ogre falls back to the scene
    // manager's caster from applySettings.
    technique->setShadowCasterMaterial(Ogre::MaterialPtr());
  } else if (Ogre::MaterialPtr shared = anyGroup(kind_.caster)) {
    clone = casterClone(shared, material);
  }
  if (clone) {
    if (Ogre::Pass* casterPass = firstPass(clone)) {
      casterPass->setDiffuse(first->getDiffuse());
      casterPass->setAmbient(first->getAmbient());
      if (alpha) {
        // The template may come without a unit, and index 0 must exist before it is assigned.
        if (!casterPass->getNumTextureUnitStates()) casterPass->createTextureUnitState();
        *casterPass->getTextureUnitState(0) = *alpha;
      } else {
        casterPass->removeAllTextureUnitStates();
      }
    }
    technique->setShadowCasterMaterial(clone);
  }
  material->reload();

  if (receiver->hasFragmentProgram()) {
    const Ogre::GpuProgramParametersSharedPtr params = receiver->getFragmentProgramParameters();
    setReceiverConstants(params);
    const float far = sceneManager_->getShadowFarDistance();
    const float start = fadeStart_ * far, end = fadeEnd_ * far;
    // Computed once here from the present far distance. Fades of 0.7 and 0.9 with a far distance
    // of 20 give 14, 18 and 1 / 4 = 0.25.
    params->setNamedConstant("fogParams", Ogre::Vector4(0, start, end, 1 / (end - start)));
  }
}

void STextureShadow::CreateMaterialsPass()
{
  // The registry, each group's map and the technique lists are walked as copies, so a change made
  // to them while materials reload cannot invalidate the loops.
  const SScene::MaterialRegistry registry = scene_->GetMaterialRegistry();
  for (const auto& [group, materials] : registry) {
    const SScene::MaterialMap byName = *materials;
    for (const auto& [name, material] : byName) {
      const Ogre::MaterialPtr& ogre = material->getOgreMaterialPointer();
      if (!ogre) continue;
      const Ogre::Material::Techniques techniques = ogre->getTechniques();
      for (Ogre::Technique* technique : techniques) UpdateShadowMaterial(technique);
    }
  }
}

void STextureShadow::CleanMaterials()
{
  if (Ogre::Pass* caster = firstPass(anyGroup(kind_.caster)))
    if (caster->getNumTextureUnitStates()) {
      // Leaves the shared caster with one blank unit, whatever textures it had gathered.
      caster->removeAllTextureUnitStates();
      caster->createTextureUnitState();
    }
  SRoot* root = SRoot::getSingletonPtr();
  const SScene::MaterialRegistry registry = scene_->GetMaterialRegistry();
  for (const auto& [group, materials] : registry) {
    const SScene::MaterialMap byName = *materials;
    for (const auto& [name, material] : byName) {
      // Held by value, so the material stays alive through the removals and the reload.
      const Ogre::MaterialPtr ogre = material->getOgreMaterialPointer();
      if (!ogre) continue;
      if (root) root->RemoveGeneratedMaterial(ogre.get());
      const Ogre::Material::Techniques techniques = ogre->getTechniques();
      for (Ogre::Technique* technique : techniques) RemoveMaterialPass(technique);
      // Reloaded once, after all its techniques have lost the receiver pass and got their own
      // materials back.
      ogre->reload();
    }
  }
}

}  // namespace QV7
