// The technique wrapper: pass wrappers, schemes and the technique's refresh.
#include "plugins/qv7engine/materials/qv7_technique.h"

#include <OgreMaterial.h>
#include <OgreRenderSystem.h>
#include <OgreRoot.h>

#include <typeinfo>
#include <vector>

#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_pass.h"

namespace QV7 {

const char* const QV7_LEGACY_SCHEME = "QV7_LEGACY";
const std::string QV7_TECHNIQUE_BINDING = "STechnique";

// The comparison is case-sensitive, so "DEFAULT" is a scheme of its own unless the render system
// uses it. Without a root or an active render system the fixed names alone decide.
bool QV7isDefaultScheme(const std::string& scheme)
{
  if (scheme.empty() || scheme == "Default" || scheme == "default") return true;
  Ogre::Root* root = Ogre::Root::getSingletonPtr();
  Ogre::RenderSystem* system = root ? root->getRenderSystem() : nullptr;
  return system && scheme == system->_getDefaultViewportMaterialScheme();
}

// A binding of another type under the key is no engine technique: the
// renderer's listeners ask inside the frame, where a throw fails it.
STechnique* QV7boundTechnique(const Ogre::Technique* technique)
{
  // The stored type must be exactly STechnique*. Testing it first keeps any_cast from throwing,
  // and an absent binding gives null.
  const Ogre::Any& bound = technique->getUserObjectBindings().getUserAny(QV7_TECHNIQUE_BINDING);
  return bound.has_value() && bound.type() == typeid(STechnique*) ? Ogre::any_cast<STechnique*>(bound) : nullptr;
}

namespace {
// The renderer name, or the index in the material for an unnamed one.
std::string wrapperName(Ogre::Technique* technique)
{
  // An unnamed technique in third place is called "2". The index is read once, at wrapping, so the
  // name does not follow if techniques are later added or removed before it.
  if (!technique->getName().empty()) return technique->getName();
  const Ogre::Material::Techniques list = technique->getParent()->getTechniques();
  for (size_t i = 0; i < list.size(); i++)
    if (list[i] == technique) return std::to_string(i);
  return "";
}

// Null at any step, whether material, scene or shadow manager, gives null, which callers take as
// no shadows to handle.
SShadowManager* shadowsOf(const SMaterial* material)
{
  SScene* scene = material ? material->GetScene() : nullptr;
  return scene ? scene->GetShadowManager() : nullptr;
}

void refreshShadows(const SMaterial* material, Ogre::Technique* technique)
{
  if (SShadowManager* shadows = shadowsOf(material)) shadows->UpdateShadowMaterial(technique);
}
}  // namespace

STechnique::STechnique() = default;

// Wraps the technique's passes but does not bind itself under QV7_TECHNIQUE_BINDING; that is left
// to the code that creates it.
STechnique::STechnique(SMaterial* material, Ogre::Technique* technique)
    : SData(wrapperName(technique)), ogreTechnique_(technique), parentMaterial_(material)
{
  // The scheme is moved before it is recorded, so "Default" is remembered as "QV7_LEGACY", while a
  // scheme such as "Glow" is kept and remembered as it is.
  if (QV7isDefaultScheme(technique->getSchemeName())) technique->setSchemeName(QV7_LEGACY_SCHEME);
  originalScheme_ = technique->getSchemeName();
  // A copy of the list, so that the loops do not depend on the technique's own container staying
  // unchanged.
  const Ogre::Technique::Passes passes = technique->getPasses();
  const SShadowManager* shadows = shadowsOf(material);
  try {
    for (Ogre::Pass* pass : passes) {
      // A shadow receiver pass is the shadow technique's, which removes it
      // again without a wrapper's knowledge: it gets none.
      if (shadows && shadows->IsShadowMaterialPass(pass)) continue;
      SPass* wrapper = new SPass(this, pass);
      pass->getUserObjectBindings().setUserAny(QV7_PASS_BINDING, Ogre::Any(wrapper));
    }
    refreshShadows(material, technique);
  } catch (...) {
    // A destructor does not run for an object whose constructor threw, so the wrappers made so far
    // are deleted here. The owner test spares wrappers that belong to another STechnique.
    for (Ogre::Pass* pass : passes) {
      SPass* wrapper = QV7boundPass(pass);
      if (wrapper && wrapper->GetTechnique() == this) delete wrapper;
    }
    throw;
  }
}

STechnique::~STechnique()
{
  // A default-constructed wrapper has no renderer technique and nothing to give back.
  if (!ogreTechnique_) return;
  const Ogre::Technique::Passes passes = ogreTechnique_->getPasses();
  for (Ogre::Pass* pass : passes) {
    SPass* wrapper = QV7boundPass(pass);
    if (wrapper && wrapper->GetTechnique() == this) delete wrapper;
  }
  // The binding is erased only while it still names this object, so a newer wrapper bound in its
  // place survives.
  if (QV7boundTechnique(ogreTechnique_) == this) ogreTechnique_->getUserObjectBindings().eraseUserAny(QV7_TECHNIQUE_BINDING);
}

// Counts renderer passes, with or without a wrapper, so GetPass may return null for an index below
// this number.
unsigned int STechnique::GetNumPasses() const { return ogreTechnique_->getNumPasses(); }

// The index is that of the renderer's list, as GetPass expects. The first pass of that name wins;
// -1 means none.
int STechnique::GetPassIndexByName(const std::string& name) const
{
  const Ogre::Technique::Passes& passes = ogreTechnique_->getPasses();
  for (size_t i = 0; i < passes.size(); i++)
    if (passes[i]->getName() == name) return static_cast<int>(i);
  return -1;
}

SPass* STechnique::GetPass(const unsigned int& index) const
{
  // The range is tested before the cast to unsigned short, which would otherwise turn 65536 into 0
  // and return the first pass.
  if (index >= ogreTechnique_->getNumPasses()) return nullptr;
  return QV7boundPass(ogreTechnique_->getPass(static_cast<unsigned short>(index)));
}

// Appends an empty renderer pass and binds its wrapper as the constructor does. Shadow passes are
// not refreshed here; UpdateGeneratedTech does that.
void STechnique::AddPass()
{
  Ogre::Pass* pass = ogreTechnique_->createPass();
  SPass* wrapper = new SPass(this, pass);
  pass->getUserObjectBindings().setUserAny(QV7_PASS_BINDING, Ogre::Any(wrapper));
}

// An index out of range or a pass without a wrapper yields null, and deleting null does nothing.
void STechnique::RemovePass(const unsigned int& index) { delete GetPass(index); }

// originalScheme_ is left alone, so GetOriginalScheme still reports the scheme from wrapping.
void STechnique::SetSchemeName(std::string scheme)
{
  ogreTechnique_->setSchemeName(QV7isDefaultScheme(scheme) ? std::string(QV7_LEGACY_SCHEME) : scheme);
}

// Generated results are dropped first, then passes with generated shaders are built again, and
// shadows are refreshed last, once those shaders are in place. A full rebuild clears through the
// parent material, a light one through the root. Both need a parent material, so it must not be
// null.
void STechnique::UpdateGeneratedTech(bool rebuild)
{
  if (rebuild)
    parentMaterial_->CleanUpGeneratedTechniques();
  else if (SRoot* root = SRoot::getSingletonPtr())
    root->RemoveGeneratedMaterial(parentMaterial_->getOgreMaterialPointer().get());
  const Ogre::Technique::Passes passes = ogreTechnique_->getPasses();
  for (Ogre::Pass* pass : passes)
    if (SPass* wrapper = QV7boundPass(pass); wrapper && wrapper->IsShaderGenerated()) wrapper->BuildShader(rebuild);
  refreshShadows(parentMaterial_, ogreTechnique_);
}

// Passes that do not draw points keep their size. The light update runs even when no pass matched.
void STechnique::SetPointSize(float size)
{
  const Ogre::Technique::Passes passes = ogreTechnique_->getPasses();
  for (Ogre::Pass* pass : passes)
    if (pass->getPolygonMode() == Ogre::PM_POINTS) pass->setPointSize(size);
  UpdateGeneratedTech(false);
}

}  // namespace QV7
