// The shader scheme resolver.
#include "plugins/qv7engine/core/qv7_scheme_resolver.h"

#include <OgreGpuProgram.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreRTShaderSystem.h>
#include <OgreTechnique.h>

#include <vector>

#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"
#include "plugins/qv7engine/lighting/qv7_shadow_receiver_stage.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_pass.h"
#include "plugins/qv7engine/materials/qv7_shader_generator.h"
#include "plugins/qv7engine/materials/qv7_shader_stages.h"
#include "plugins/qv7engine/materials/qv7_technique.h"

namespace QV7 {

namespace {
// Schemes accepted as a source when a material has no supported technique; the first also serves
// as the second attempt when generating from the chosen source fails.
const char* const kBasicScheme = "basic_mat";
const char* const kLegacyScheme = "QV7_LEGACY";

// A wrapped technique answers with the scheme it was wrapped on; an
// unwrapped one with its own.
std::string originalScheme(Ogre::Technique* t)
{
  const STechnique* wrapper = QV7boundTechnique(t);
  return wrapper ? wrapper->GetOriginalScheme() : t->getSchemeName();
}
// Programs the engine wrote are not the pass's own.
bool engineGenerated(Ogre::Pass* pass)
{
  const SPass* wrapper = QV7boundPass(pass);
  return wrapper && wrapper->IsShaderGenerated();
}

// A null pointer counts as unusable, as does a program the hardware or driver cannot run.
bool usable(const Ogre::GpuProgramPtr& program) { return program && program->isSupported(); }

// Every pass carries a vertex and a fragment program of its own that work.
bool fullyProgrammed(Ogre::Technique* t)
{
  // One pass that fails is enough for false. Programs the engine generated count as missing, so
  // such a technique goes through the generator again.
  for (Ogre::Pass* pass : t->getPasses()) {
    if (!pass->hasVertexProgram() || !pass->hasFragmentProgram() || engineGenerated(pass)) return false;
    if (!usable(pass->getVertexProgram()) || !usable(pass->getFragmentProgram())) return false;
  }
  return true;
}

// Asks the shadow manager of each scene, since a pass does not tell which scene it serves. Without
// a root there are no scenes to ask and the answer is false.
bool isShadowPass(Ogre::Pass* pass)
{
  SRoot* root = SRoot::getSingletonPtr();
  if (!root) return false;
  for (const auto& [name, scene] : root->GetSceneList())
    if (SShadowManager* shadows = scene->GetShadowManager())
      if (shadows->IsShadowMaterialPass(pass)) return true;
  return false;
}

// Each pass of the source technique tells the shader system what draws
// it; a technique the engine does not wrap has no scene and no plane.
void describePasses(Ogre::Technique& source, const std::vector<Ogre::Pass*>& passes)
{
  const STechnique* wrapper = QV7boundTechnique(&source);
  SScene* scene = nullptr;
  bool noSlicePlane = true;
  if (wrapper && wrapper->GetParentMaterial()) {
    SMaterial* material = wrapper->GetParentMaterial();
    scene = material->GetScene();
    SRoot* root = SRoot::getSingletonPtr();
    // The slice plane counts only when the material does not ignore it, a root exists and its
    // slice plane is switched on.
    noSlicePlane = material->GetIgnoreSlicePlane() || !root || !root->GetSlicePlaneState();
  }
  for (Ogre::Pass* pass : passes) {
    // Shadow passes get the receiver's description instead of the general one, and skip the
    // generator below.
    if (isShadowPass(pass)) {
      QV7describeShadowReceiver(pass);
      continue;
    }
    // A pass the shader system cannot describe is drawn as it stands.
    try {
      SShaderGenerator description(scene, &source, pass, SShaderGenerator::SHADER_RTSS, noSlicePlane);
      description.ApplyShader();
    } catch (const Ogre::Exception& e) {
      Ogre::LogManager::getSingleton().logMessage("An exception has occurred: " + e.getDescription());
    }
  }
}


// A pass lit once per light becomes one pass for up to three lights: the
// shader generator writes programs for single passes only.
void prepare(Ogre::Pass* pass)
{
  // Changes the source pass itself, not a copy. A second request finds the stage unknown and the
  // iteration off, so it leaves at the third test and changes nothing more.
  if (isShadowPass(pass)) return;
  if (pass->getIlluminationStage() == Ogre::IS_AMBIENT) return;
  if (pass->getIlluminationStage() != Ogre::IS_PER_LIGHT && !pass->getIteratePerLight()) return;
  pass->setIlluminationStage(Ogre::IS_UNKNOWN);
  pass->setDepthCheckEnabled(true);
  // Per-light passes usually add onto depth already written by an ambient pass; the single pass
  // has to test and write depth itself.
  pass->setDepthWriteEnabled(true);
  // The empty names take away programs written for one light per run, leaving the pass to the
  // shader generator.
  pass->setVertexProgram("");
  pass->setFragmentProgram("");
  pass->setMaxSimultaneousLights(3);
  pass->setIteratePerLight(false, true, Ogre::Light::LT_POINT);
}
}  // namespace

// Looks for a technique in three steps: one wrapped on this very scheme, else the first supported
// one, else an unsupported one of a known scheme. Only a technique without complete programs of
// its own goes on to the generator. Null means that this listener has nothing to offer.
Ogre::Technique* ShaderGeneratorTechniqueResolverListener::handleSchemeNotFound(unsigned short,
                                                                                const Ogre::String& scheme,
                                                                                Ogre::Material* material,
                                                                                unsigned short,
                                                                                const Ogre::Renderable*)
{
  auto* generator = Ogre::RTShader::ShaderGenerator::getSingletonPtr();
  const std::vector<Ogre::Technique*> techniques = material->getTechniques();
  Ogre::Technique* taken = nullptr;
  for (Ogre::Technique* t : techniques)
    if (originalScheme(t) == scheme) {
      // The technique may have been renamed since it was wrapped, so it gets the requested name
      // back.
      t->setSchemeName(scheme);
      taken = t;
      break;
    }
  if (!taken && !material->getSupportedTechniques().empty()) taken = material->getSupportedTechniques()[0];

  Ogre::Technique* source = nullptr;
  if (taken) {
    if (fullyProgrammed(taken)) {
      taken->setSchemeName(scheme);
      // The rename alone is not enough: compiling again sorts the supported techniques by scheme,
      // so the next lookup finds this one without asking here.
      material->compile(true);
      return taken;
    }
    source = taken;
  } else {
    for (Ogre::Technique* t : techniques) {
      const std::string& s = t->getSchemeName();
      // The material's own order decides, not the order of the three names.
      if (s == Ogre::MaterialManager::DEFAULT_SCHEME_NAME || s == kBasicScheme || s == kLegacyScheme) {
        source = t;
        break;
      }
    }
    if (!source) return nullptr;
  }
  // Tested only now, because a technique with working programs can be returned without any
  // generator.
  if (!generator) return nullptr;

  const std::vector<Ogre::Pass*> passes = source->getPasses();
  // Has to come before the technique is created, since the generator works from these passes as
  // they then stand.
  for (Ogre::Pass* pass : passes) prepare(pass);

  const std::string from = source->getSchemeName();
  // The last argument lets the generator replace programs a pass already has. The second attempt
  // starts from the basic scheme and passes false, so it takes only passes without programs.
  bool made = generator->createShaderBasedTechnique(*material, from, scheme, true);
  if (!made) made = generator->createShaderBasedTechnique(*material, kBasicScheme, scheme, false);
  if (!made) {
    Ogre::LogManager::getSingleton().logMessage("Material scheme conversion failed from " + from + " to " + scheme +
                                                " on material : " + material->getName());
    return nullptr;
  }
  // Comes after the technique is registered and before validateMaterial, which builds the programs
  // from the descriptions. Described later, the passes would miss their stages in this build.
  describePasses(*source, passes);

  try {
    generator->validateMaterial(scheme, material->getName(), material->getGroup());
  } catch (const Ogre::Exception&) {
    // If the programs cannot be built, the object is drawn with the plain white material instead
    // of failing the frame.
    Ogre::MaterialPtr white = Ogre::MaterialManager::getSingleton().getByName("BaseWhite", Ogre::RGN_INTERNAL);
    return white ? white->getBestTechnique(0) : nullptr;
  }
  if (material->getLoadingState() == Ogre::Resource::LOADSTATE_UNLOADED) material->compile(true);

  Ogre::Technique* found = nullptr;
  const std::vector<Ogre::Technique*> after = material->getTechniques();
  for (Ogre::Technique* t : after) {
    QV7ww.MMechostr(16, ">>>> Material %s technique scheme name : %s > %s\n", material->getName().c_str(),
                    scheme.c_str(), t->getSchemeName().c_str());
    // The first technique of the scheme is kept, but the loop runs on so that each technique is
    // logged. If none carries the name, the result is null.
    if (!found && t->getSchemeName() == scheme) found = t;
  }
  return found;
}

bool ShaderGeneratorTechniqueResolverListener::afterIlluminationPassesCreated(Ogre::Technique* technique)
{
  auto* generator = Ogre::RTShader::ShaderGenerator::getSingletonPtr();
  // A scheme the generator has no render state for is not its concern; false leaves the event to
  // other listeners.
  if (!generator || !generator->hasRenderState(technique->getSchemeName())) return false;
  Ogre::Material* m = technique->getParent();
  generator->validateMaterialIlluminationPasses(technique->getSchemeName(), m->getName(), m->getGroup());
  return true;
}

// The counterpart of the method above: what was built for the illumination passes is dropped
// before the passes themselves go, so the generator keeps nothing for passes that no longer exist.
bool ShaderGeneratorTechniqueResolverListener::beforeIlluminationPassesCleared(Ogre::Technique* technique)
{
  auto* generator = Ogre::RTShader::ShaderGenerator::getSingletonPtr();
  if (!generator || !generator->hasRenderState(technique->getSchemeName())) return false;
  Ogre::Material* m = technique->getParent();
  generator->invalidateMaterialIlluminationPasses(technique->getSchemeName(), m->getName(), m->getGroup());
  return true;
}

}  // namespace QV7
