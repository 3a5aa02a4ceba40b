// The pass wrapper's life, its binding, its shader decision and its
// refresh. Construction blanks units whose texture no archive lists and
// the renderer does not hold, then puts the units in order. A pass with
// no working programs of its own gets the two the engine writes from its
// description; once it has, every structural refresh writes them again.
#include "plugins/qv7engine/materials/qv7_pass.h"

#include <OgreLogManager.h>
#include <OgreMaterial.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <sstream>

#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_shader_unified.h"
#include "plugins/qv7engine/materials/qv7_technique.h"

namespace QV7 {

const std::string QV7_PASS_BINDING = "SPass";

std::vector<std::pair<const SPass*, bool>>& QV7shaderBuilds()
{
  static std::vector<std::pair<const SPass*, bool>> builds;
  return builds;
}
bool& QV7recordShaderBuilds()
{
  static bool on = false;
  return on;
}

SPass* QV7boundPass(const Ogre::Pass* pass)
{
  const Ogre::Any& bound = pass->getUserObjectBindings().getUserAny(QV7_PASS_BINDING);
  return bound.has_value() ? Ogre::any_cast<SPass*>(bound) : nullptr;
}

namespace {
// A texture made in code (empty, a render target, a page) or already
// loaded is the renderer's own, whatever the archives list.
bool heldByRenderer(const Ogre::TextureUnitState* unit)
{
  Ogre::TexturePtr texture = unit->getNumFrames() > 0 ? unit->_getTexturePtr() : Ogre::TexturePtr();
  if (!texture)
    texture = Ogre::TextureManager::getSingleton().getByName(unit->getTextureName(),
                                                             unit->getParent()->getResourceGroup());
  return texture && (texture->isManuallyLoaded() || texture->isLoaded());
}

bool listedInAGroup(const std::string& name)
{
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  try {
    return !groups.findResourceFileInfo(groups.findGroupContainingResource(name), name)->empty();
  } catch (const Ogre::Exception&) {
    return false;
  }
}

// A unit naming a texture nobody provides is blanked, so the renderer
// does not try the load at every draw.
void blankMissingTextures(Ogre::Pass* pass)
{
  for (unsigned short i = 0; i < pass->getNumTextureUnitStates(); i++) {
    Ogre::TextureUnitState* unit = pass->getTextureUnitState(i);
    const std::string name = unit->getTextureName();
    if (name.empty() || heldByRenderer(unit) || listedInAGroup(name)) continue;
    Ogre::LogManager::getSingleton().logMessage("[WARNING] Could not find the texture file : " + name);
    unit->setBlank();
  }
}
}  // namespace

SPass::SPass() = default;

SPass::SPass(STechnique* technique, Ogre::Pass* pass) : SData(pass->getName()), ogrePass_(pass), technique_(technique)
{
  blankMissingTextures(pass);
  if (pass->getShininess() == 0) pass->setShininess(0.01f);
  OrderTexturesUnitsByType();
  BuildShader(false);
}

SPass::~SPass()
{
  if (!ogrePass_) return;
  if (QV7boundPass(ogrePass_) == this) ogrePass_->getUserObjectBindings().eraseUserAny(QV7_PASS_BINDING);
  // The programs go first, so the material counts the pass as one without
  // them when it leaves the material's list.
  CleanGeneratedShader();
  if (shaderGenerated_) technique_->GetParentMaterial()->_NoteGeneratedPass(this, false);
}

unsigned int SPass::GetNumTextureUnitStates() const { return ogrePass_->getNumTextureUnitStates(); }

namespace {
// The renderer takes the technique: supported, or passing its GPU rules
// and hardware checks (their error texts are dropped).
bool accepted(Ogre::Technique* technique)
{
  if (technique->isSupported()) return true;
  Ogre::StringStream errors;
  return technique->checkGPURules(errors) && technique->checkHardwareSupport(true, errors);
}

void removePrograms(Ogre::Pass* pass)
{
  pass->setVertexProgram("");
  pass->setFragmentProgram("");
}
}  // namespace

void SPass::BuildShader(bool force)
{
  if (QV7recordShaderBuilds()) QV7shaderBuilds().emplace_back(this, force);
  if (!force && keepsPrograms_) return;
  // A forced build of a pass written before writes it again whether or
  // not it is served; the checks would change nothing but the cost.
  if (!(force && shaderGenerated_)) {
    Ogre::Technique* technique = technique_->GetOgreTechniquePointer();
    const bool served = ogrePass_->hasVertexProgram() && ogrePass_->hasFragmentProgram() && accepted(technique);
    if (served) return;
    const std::string& scheme = technique->getSchemeName();
    const bool ordinary = ogrePass_->getIlluminationStage() == Ogre::IS_UNKNOWN;
    if (!(ordinary && scheme != "basic" && scheme != "basic_mat") && !force && !shaderGenerated_) return;
  }
  writePrograms();
}

void SPass::writePrograms()
{
  // Without a render system (a root that only holds scenes) no program can
  // be checked or compiled: the pass keeps what it has.
  if (!Ogre::Root::getSingletonPtr() || !Ogre::Root::getSingleton().getRenderSystem()) return;
  SMaterial* material = technique_->GetParentMaterial();
  Ogre::Technique* technique = technique_->GetOgreTechniquePointer();
  SRoot* root = SRoot::getSingletonPtr();
  const bool noSlicePlane = material->GetIgnoreSlicePlane() || !root || !root->GetSlicePlaneState();
  const std::string materialName = material->GetName();
  const char* name = materialName.c_str();
  setKeepsPrograms(false);
  try {
    removePrograms(ogrePass_);
    {
      SShaderGeneratorUnified vertex(material->GetScene(), technique, ogrePass_, SShaderGenerator::SHADER_VERTEX,
                                     noSlicePlane);
      QV7ww.MMechostr(16, ">> Vertex Shader for material %s : %s\n", name, vertex.GetShaderName().c_str());
      vertex.ApplyShader();
    }
    {
      SShaderGeneratorUnified fragment(material->GetScene(), technique, ogrePass_, SShaderGenerator::SHADER_FRAGMENT,
                                       noSlicePlane);
      QV7ww.MMechostr(16, ">> Fragment Shader for material %s : %s\n", name, fragment.GetShaderName().c_str());
      fragment.ApplyShader();
    }
    _MarkShaderGenerated();
  } catch (const Ogre::Exception& e) {
    removePrograms(ogrePass_);
    Ogre::LogManager::getSingleton().logMessage("[ERROR] Could not compute shader : " + e.getFullDescription());
  }
  if (!accepted(technique))
    removePrograms(ogrePass_);
  else
    setKeepsPrograms(shaderGenerated_ && ogrePass_->hasVertexProgram() && ogrePass_->hasFragmentProgram());
  material->getOgreMaterialPointer()->_notifyNeedsRecompile();
}

void SPass::UpdateGeneratedPass(bool structural)
{
  SMaterial* material = technique_->GetParentMaterial();
  Ogre::Technique* technique = technique_->GetOgreTechniquePointer();
  if (structural) {
    // The clean-up deletes the wrappers of the engine's own techniques,
    // this one among them when the pass is theirs.
    const bool doomed = technique->getSchemeName().find("QV7/Internal") != std::string::npos;
    material->CleanUpGeneratedTechniques();
    if (doomed) return;
    if (shaderGenerated_) BuildShader(true);
  } else {
    if (SRoot* root = SRoot::getSingletonPtr()) root->InvalidateGeneratedMaterial(material->getOgreMaterialPointer().get());
    if (shaderGenerated_ && !keepsPrograms_) BuildShader(false);
  }
  SScene* scene = material->GetScene();
  if (SShadowManager* shadows = scene ? scene->GetShadowManager() : nullptr) shadows->UpdateShadowMaterial(technique);
}

void SPass::_MarkShaderGenerated()
{
  if (shaderGenerated_) return;
  shaderGenerated_ = true;
  technique_->GetParentMaterial()->_NoteGeneratedPass(this, true);
}

void SPass::setKeepsPrograms(bool on)
{
  if (on == keepsPrograms_) return;
  keepsPrograms_ = on;
  if (shaderGenerated_) technique_->GetParentMaterial()->_NoteKeptPrograms(on);
}

void SPass::CleanGeneratedShader()
{
  if (!shaderGenerated_) return;
  setKeepsPrograms(false);
  ogrePass_->setVertexProgram("");
  ogrePass_->setFragmentProgram("");
}

}  // namespace QV7
