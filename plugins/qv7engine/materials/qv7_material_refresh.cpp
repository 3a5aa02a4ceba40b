// The material wrapper's whole-material setters and the refresh every one
// of them ends in: what the shader system and the engine generated goes,
// generated passes rebuild, and each technique's shadow passes follow.
#include <OgrePass.h>
#include <OgreTechnique.h>

#include <algorithm>

#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_pass.h"
#include "plugins/qv7engine/materials/qv7_technique.h"

namespace QV7 {

namespace {
bool engineGenerated(const Ogre::Technique* technique)
{
  return technique->getSchemeName().find("QV7/Internal") != std::string::npos;
}

// BuildShader on every pass of the technique that the engine serves, found
// through the bindings (a material this engine may not wrap). A build
// removes no pass, so the walk needs no copy of the list.
void buildBoundGeneratedPasses(Ogre::Technique* technique, bool force)
{
  for (unsigned short i = 0; i < technique->getNumPasses(); i++)
    if (SPass* wrapper = QV7boundPass(technique->getPass(i)); wrapper && wrapper->IsShaderGenerated())
      wrapper->BuildShader(force);
}

void dropShaderSystemTechniques(const Ogre::MaterialPtr& material)
{
  if (SRoot* root = SRoot::getSingletonPtr()) root->RemoveGeneratedMaterial(material.get());
}
}  // namespace

void SMaterial::_NoteGeneratedPass(SPass* pass, bool on)
{
  if (!pass->KeepsItsPrograms()) passesWithoutPrograms_ += on ? 1 : -1;
  if (!on) {
    generatedPasses_.erase(std::remove(generatedPasses_.begin(), generatedPasses_.end(), pass), generatedPasses_.end());
    return;
  }
  // Passes keep their index for their life (a wrapper removes none), so
  // the order set here holds.
  const unsigned short index = pass->GetOgrePassPointer()->getIndex();
  auto at = std::find_if(generatedPasses_.begin(), generatedPasses_.end(),
                         [&](const SPass* p) { return p->GetOgrePassPointer()->getIndex() > index; });
  generatedPasses_.insert(at, pass);
}

// A build removes no pass and adds none to the list (only served passes
// are in it), so the walk needs no copy: this runs at every colour change,
// where a pass that keeps its programs needs no build at all.
void SMaterial::buildGeneratedPasses(const Ogre::Technique* technique, bool force) const
{
  for (SPass* pass : generatedPasses_)
    if (pass->GetTechnique()->GetOgreTechniquePointer() == technique && (force || !pass->KeepsItsPrograms()))
      pass->BuildShader(force);
}

void SMaterial::refreshShadows(Ogre::Technique* technique) const
{
  if (SShadowManager* shadows = scene_ ? scene_->GetShadowManager() : nullptr) shadows->UpdateShadowMaterial(technique);
}

// Removing a technique leaves the index where the next one moves to, so
// neighbouring generated techniques all go.
void SMaterial::removeGeneratedTechniques(Ogre::Material* material)
{
  const Ogre::Material::Techniques techniques = material->getTechniques();
  unsigned short index = 0;
  for (Ogre::Technique* technique : techniques) {
    if (!engineGenerated(technique)) {
      index++;
      continue;
    }
    STechnique* wrapper = QV7boundTechnique(technique);
    if (wrapper && wrapper->GetOgreTechniquePointer() == technique) delete wrapper;
    material->removeTechnique(index);
  }
}

void SMaterial::CleanUpGeneratedTechniques()
{
  dropShaderSystemTechniques(ogreMaterial_);
  removeGeneratedTechniques(ogreMaterial_.get());
}

void SMaterial::CleanUpGeneratedTechniques(Ogre::Material* material)
{
  removeGeneratedTechniques(material);
  const Ogre::Material::Techniques techniques = material->getTechniques();
  for (Ogre::Technique* technique : techniques) buildBoundGeneratedPasses(technique, false);
}

void SMaterial::UpdateGeneratedMaterial(bool rebuild)
{
  if (rebuild)
    CleanUpGeneratedTechniques();
  else
    dropShaderSystemTechniques(ogreMaterial_);
  // Builds and shadow refreshes remove no technique: the list is walked
  // in place.
  SShadowManager* shadows = scene_ ? scene_->GetShadowManager() : nullptr;
  const Ogre::Material::Techniques& techniques = ogreMaterial_->getTechniques();
  for (size_t i = 0; i < techniques.size(); i++) {
    if (rebuild ? !generatedPasses_.empty() : passesWithoutPrograms_ > 0) buildGeneratedPasses(techniques[i], rebuild);
    if (shadows) shadows->UpdateShadowMaterial(techniques[i]);
  }
}

void SMaterial::SetIgnoreSlicePlane(bool on)
{
  ignoreSlicePlane_ = on;
  CleanUpGeneratedTechniques();
  const Ogre::Material::Techniques techniques = ogreMaterial_->getTechniques();
  for (Ogre::Technique* technique : techniques) {
    buildGeneratedPasses(technique, true);
    refreshShadows(technique);
  }
}

void SMaterial::SetLightingEnabled(const bool& on)
{
  ogreMaterial_->setLightingEnabled(on);
  UpdateGeneratedMaterial(true);
}

void SMaterial::SetAmbientColor(const int& colour)
{
  ogreMaterial_->setAmbient(ConversionTools::KivoToOgreColorRGBA(colour));
  UpdateGeneratedMaterial(false);
}
void SMaterial::SetAmbientColor(float r, float g, float b, float a)
{
  ogreMaterial_->setAmbient(Ogre::ColourValue(r, g, b, a));
  UpdateGeneratedMaterial(false);
}
void SMaterial::SetDiffuseColor(const int& colour)
{
  ogreMaterial_->setDiffuse(ConversionTools::KivoToOgreColorRGBA(colour));
  UpdateGeneratedMaterial(false);
}
void SMaterial::SetDiffuseColor(float r, float g, float b, float a)
{
  ogreMaterial_->setDiffuse(Ogre::ColourValue(r, g, b, a));
  UpdateGeneratedMaterial(false);
}
void SMaterial::SetSpecularColor(const int& colour)
{
  ogreMaterial_->setSpecular(ConversionTools::KivoToOgreColorRGBA(colour));
  UpdateGeneratedMaterial(false);
}
void SMaterial::SetSpecularColor(float r, float g, float b, float a)
{
  ogreMaterial_->setSpecular(Ogre::ColourValue(r, g, b, a));
  UpdateGeneratedMaterial(false);
}
void SMaterial::SetSelfIlluminationColor(const int& colour)
{
  ogreMaterial_->setSelfIllumination(ConversionTools::KivoToOgreColorRGBA(colour));
  UpdateGeneratedMaterial(false);
}
void SMaterial::SetSelfIlluminationColor(float r, float g, float b, float a)
{
  ogreMaterial_->setSelfIllumination(Ogre::ColourValue(r, g, b, a));
  UpdateGeneratedMaterial(false);
}

void SMaterial::SetShininess(const float& value)
{
  ogreMaterial_->setShininess(value);
  UpdateGeneratedMaterial(false);
}

void SMaterial::SetPointSize(float size)
{
  const Ogre::Material::Techniques techniques = ogreMaterial_->getTechniques();
  for (Ogre::Technique* technique : techniques)
    for (Ogre::Pass* pass : technique->getPasses())
      if (pass->getPolygonMode() == Ogre::PM_POINTS) pass->setPointSize(size);
  UpdateGeneratedMaterial(false);
}

}  // namespace QV7
