// The material wrapper's life: the renderer material it takes, makes or
// clones, the technique wrappers it binds, and what its destruction hands
// back to the renderer.
#include "plugins/qv7engine/materials/qv7_material.h"

#include <OgreEntity.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include "plugins/qv7engine/core/qv7_resource_loader.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/materials/qv7_technique.h"

namespace QV7 {

namespace {
const char* const kBaseWhite = "BaseWhite";

void dropShaderSystemTechniques(const Ogre::MaterialPtr& material)
{
  if (SRoot* root = SRoot::getSingletonPtr()) root->RemoveGeneratedMaterial(material.get());
}

// Every sub-entity of the scene's entities that shows `from`.
template <class Apply>
void forSubEntitiesShowing(SScene* scene, const Ogre::Material* from, Apply apply)
{
  Ogre::SceneManager* manager = scene ? scene->GetOgreScenePointer() : nullptr;
  if (!manager) return;
  const Ogre::SceneManager::MovableObjectMap entities = manager->getMovableObjects("Entity");
  for (const auto& [name, object] : entities) {
    auto* entity = static_cast<Ogre::Entity*>(object);
    for (unsigned i = 0; i < entity->getNumSubEntities(); i++) {
      Ogre::SubEntity* sub = entity->getSubEntity(i);
      if (sub->getMaterial().get() == from) apply(sub);
    }
  }
}

// "BaseWhite" for a group: the group's own when it has one, else a clone
// of the renderer's built-in one. A group that shares the global pool with
// the material found can hold no second resource of that name, so there
// the material found is taken as it is.
Ogre::MaterialPtr ownBaseWhite(Ogre::MaterialPtr found, const std::string& group)
{
  if (!found) found = Ogre::MaterialManager::getSingleton().getByName(kBaseWhite, Ogre::RGN_INTERNAL);
  if (!found || found->getGroup() == group) return found;
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  if (groups.isResourceGroupInGlobalPool(group) && groups.isResourceGroupInGlobalPool(found->getGroup()))
    return found;
  return found->clone(kBaseWhite, true, group);
}
}  // namespace

SMaterial::SMaterial() = default;

SMaterial::SMaterial(SScene* scene, const std::string& group, const std::string& name, const bool& deferBinding)
    : SData(name), scene_(scene), groupName_(group)
{
  Ogre::MaterialManager& manager = Ogre::MaterialManager::getSingleton();
  try {
    ogreMaterial_ = manager.getByName(name, group);
    if (name == kBaseWhite) ogreMaterial_ = ownBaseWhite(ogreMaterial_, group);
    // A material the script compiler is about to fill, found or made,
    // is bound after the compiler is done: it replaces every technique.
    if (!ogreMaterial_) ogreMaterial_ = manager.create(name, group);
    if (!deferBinding) _BindTechniquesToOgre();
  } catch (...) {
    _UnbindTechniquesToOgre();
    throw;
  }
}

SMaterial::~SMaterial()
{
  if (SResourceLoader* loader = SResourceLoader::getSingletonPtr()) loader->_ForgetMaterial(this);
  try {
    _UnbindTechniquesToOgre();
    if (ogreMaterial_) {
      forSubEntitiesShowing(scene_, ogreMaterial_.get(), [](Ogre::SubEntity* sub) {
        sub->setMaterialName(kBaseWhite, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
      });
      if (ogreMaterial_->getGroup() != Ogre::RGN_INTERNAL && ogreMaterial_->getGroup() == groupName_) {
        Ogre::MaterialManager& manager = Ogre::MaterialManager::getSingleton();
        const Ogre::ResourceHandle handle = ogreMaterial_->getHandle();
        ogreMaterial_->unload();
        // A destroyed group already took its materials out of the manager.
        if (manager.getByHandle(handle)) manager.remove(handle);
      }
    }
  } catch (const Ogre::Exception& e) {
    Ogre::LogManager::getSingleton().logMessage("An exception has occurred: " + e.getDescription());
  }
}

unsigned int SMaterial::GetNumTechniques() const { return ogreMaterial_ ? ogreMaterial_->getNumTechniques() : 0; }

int SMaterial::GetTechniqueIndexByName(const std::string& name) const
{
  if (!ogreMaterial_) return -1;
  const Ogre::Material::Techniques& techniques = ogreMaterial_->getTechniques();
  for (size_t i = 0; i < techniques.size(); i++)
    if (techniques[i]->getName() == name) return static_cast<int>(i);
  return -1;
}

STechnique* SMaterial::GetTechnique(const unsigned int& index) const
{
  if (index >= GetNumTechniques()) return nullptr;
  return QV7boundTechnique(ogreMaterial_->getTechnique(static_cast<unsigned short>(index)));
}

void SMaterial::SetAssociatedWidget(SWidget* widget)
{
  if (widget && associatedWidget_)
    OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR,
                "Cannot set widget on material: This material is already associated to a widget instance!",
                "SMaterial::SetAssociatedWidget");
  associatedWidget_ = widget;
}

bool SMaterial::GetReceiveShadows() const { return ogreMaterial_->getReceiveShadows(); }
void SMaterial::SetReceiveShadows(const bool& on) { ogreMaterial_->setReceiveShadows(on); }

void SMaterial::AddTechnique()
{
  Ogre::Technique* technique = ogreMaterial_->createTechnique();
  technique->getUserObjectBindings().setUserAny(QV7_TECHNIQUE_BINDING, Ogre::Any(new STechnique(this, technique)));
}

void SMaterial::RemoveTechnique(const unsigned int& index)
{
  dropShaderSystemTechniques(ogreMaterial_);
  delete GetTechnique(index);
}

void SMaterial::_BindTechniquesToOgre()
{
  dropShaderSystemTechniques(ogreMaterial_);
  _UnbindTechniquesToOgre();
  const Ogre::Material::Techniques techniques = ogreMaterial_->getTechniques();
  for (Ogre::Technique* technique : techniques)
    technique->getUserObjectBindings().setUserAny(QV7_TECHNIQUE_BINDING, Ogre::Any(new STechnique(this, technique)));
}

void SMaterial::_UnbindTechniquesToOgre()
{
  if (!ogreMaterial_) return;
  const Ogre::Material::Techniques techniques = ogreMaterial_->getTechniques();
  for (Ogre::Technique* technique : techniques) {
    // A clone carries the bindings of the material it came from.
    STechnique* wrapper = QV7boundTechnique(technique);
    if (wrapper && wrapper->GetParentMaterial() == this) delete wrapper;
  }
}

void SMaterial::_UpdateOgreMaterialPointer()
{
  Ogre::MaterialPtr found = Ogre::MaterialManager::getSingleton().getByName(GetName(), groupName_);
  if (!found) return;
  dropShaderSystemTechniques(found);
  if (found != ogreMaterial_ && ogreMaterial_) {
    forSubEntitiesShowing(scene_, ogreMaterial_.get(), [&](Ogre::SubEntity* sub) { sub->setMaterial(found); });
    // The old material's wrappers go with it; the collector binds the
    // new one's next.
    _UnbindTechniquesToOgre();
  }
  ogreMaterial_ = found;
  if (GetName() == kBaseWhite) ogreMaterial_ = ownBaseWhite(ogreMaterial_, groupName_);
}

}  // namespace QV7
