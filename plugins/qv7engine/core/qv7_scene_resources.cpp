// The scene's material, texture, terrain and animation registries.
// Materials and textures are keyed by resource group, then name; a group's
// inner map lives while it holds at least one entry.
#include <OgreLight.h>
#include <OgreSceneNode.h>
#include <OgreTextureManager.h>

#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"

namespace QV7 {

namespace {
// Keeps a scene's materials, textures, terrains and animations and finds them by name. Materials
// and textures need an existing resource group, and their inner maps come with a group's first
// entry and go with its last. Bulk deletions walk copies, because each single deletion changes the
// live maps. An animation can stand in up to three containers, the main map, the sequences and the
// enabled ones, and RemoveAnimation takes it out of them together.
std::string quoted(const std::string& name) { return "\"" + name + "\""; }

bool groupExists(const std::string& group)
{
  return Ogre::ResourceGroupManager::getSingleton().resourceGroupExists(group);
}

[[noreturn]] void animationTaken(const std::string& key)
{
  QV7_THROW(SExceptionItemIdentity,
            "Can not add animation named " + quoted(key) + ", an element with the same name already exist!",
            "SScene::AddAnimation");
}
}  // namespace

SScene::MaterialMap* SScene::GetMaterials(const std::string& group) const
{
  const auto it = materials_.find(group);
  return it == materials_.end() ? nullptr : it->second;
}

// Compares addresses only and never looks into the argument, so a null or unknown pointer simply
// gives false.
bool SScene::HasMaterial(const SMaterial* material) const
{
  for (const auto& [group, inner] : materials_)
    for (const auto& [name, registered] : *inner)
      if (registered == material) return true;
  return false;
}

// The named group always wins. If x exists only in group B, asking for it in group A gives B's
// material with searchAll and null without it.
SMaterial* SScene::GetMaterial(const std::string& group, const std::string& name, bool searchAll) const
{
  if (MaterialMap* inner = GetMaterials(group)) {
    const auto it = inner->find(name);
    if (it != inner->end()) return it->second;
  }
  if (!searchAll) return nullptr;
  for (const auto& [g, inner] : materials_) {
    const auto it = inner->find(name);
    if (it != inner->end()) return it->second;
  }
  return nullptr;
}

SMaterial* SScene::CreateMaterial(const std::string& group, const std::string& name, const bool& deferBinding)
{
  if (!groupExists(group))
    QV7_THROW(SExceptionItemIdentity,
              "No ressource group named " + quoted(group) + " found, material creation aborted!",
              "SScene::CreateMaterial");
  if (GetMaterial(group, name, false))
    QV7_THROW(SExceptionItemIdentity,
              "A material named " + quoted(name) + " already exist in resource group " + quoted(group) +
                  ", material creation aborted!",
              "SScene::CreateMaterial");
  MaterialMap*& inner = materials_[group];
  if (!inner) inner = new MaterialMap();
  SMaterial* material;
  try {
    material = new SMaterial(this, group, name, deferBinding);
  } catch (...) {
    // When the constructor throws, an inner map made just for this material is removed again, so
    // no empty group stays behind. A group that already held materials keeps its map.
    if (inner->empty()) {
      delete inner;
      materials_.erase(group);
    }
    throw;
  }
  (*inner)[name] = material;
  return material;
}

void SScene::DeleteMaterial(SMaterial* material)
{
  const auto it = materials_.find(material->GetGroupName());
  if (it == materials_.end()) return;  // not this scene's to destroy
  // Group and name are both read from the material, so the registry has to be cleared before the
  // material is freed.
  it->second->erase(material->GetName());
  if (it->second->empty()) {
    delete it->second;
    materials_.erase(it);
  }
  delete material;
}

void SScene::CleanGroupMaterials(const std::string& group)
{
  // Runs before any material is freed, and also when the group turns out to have none.
  invalidateWindowPicks();
  MaterialMap* inner = GetMaterials(group);
  if (!inner) return;
  // Deleting the last material frees the inner map itself, so a loop over the original would go on
  // in freed memory.
  const MaterialMap copy = *inner;
  for (const auto& [name, material] : copy) DeleteMaterial(material);
}

void SScene::DeleteAllMaterials()
{
  // The copy holds the same inner map pointers as the registry. Each inner map is copied before
  // its first deletion, because DeleteMaterial frees it with its last entry.
  const MaterialRegistry groups = materials_;
  for (const auto& [group, inner] : groups) {
    const MaterialMap copy = *inner;
    for (const auto& [name, material] : copy) DeleteMaterial(material);
  }
  for (auto& [group, inner] : materials_) delete inner;
  materials_.clear();
}

void SScene::SetMaterialsPointSize(float size)
{
  for (const auto& [group, inner] : materials_)
    for (const auto& [name, material] : *inner) material->SetPointSize(size);
}

SScene::TextureMap* SScene::GetTextures(const std::string& group) const
{
  const auto it = textures_.find(group);
  return it == textures_.end() ? nullptr : it->second;
}

// Looks in the named group only; there is no search through the other groups as there is for
// materials.
STexture* SScene::GetTexture(const std::string& group, const std::string& name) const
{
  TextureMap* inner = GetTextures(group);
  if (!inner) return nullptr;
  const auto it = inner->find(name);
  return it == inner->end() ? nullptr : it->second;
}

namespace {
template <class Make>
STexture* createTexture(SScene::TextureRegistry& textures, const std::string& group, const std::string& name,
                        Make make)
{
  if (!groupExists(group))
    QV7_THROW(SExceptionItemIdentity,
              "No ressource group named " + quoted(group) + " found, texture creation aborted!",
              "SScene::CreateTexture");
  SScene::TextureMap*& inner = textures[group];
  if (!inner) inner = new SScene::TextureMap();
  STexture* texture;
  try {
    texture = make();
  } catch (...) {
    // Same cleanup as for materials: a group entry made for this texture alone must not outlive a
    // failed constructor.
    if (inner->empty()) {
      delete inner;
      textures.erase(group);
    }
    throw;
  }
  (*inner)[name] = texture;
  return texture;
}
}  // namespace

STexture* SScene::CreateTexture(const std::string& group, const std::string& name, const Ogre::Image& image)
{
  // A taken name gives null here, whereas CreateMaterial throws. A missing resource group still
  // throws, from createTexture.
  if (GetTexture(group, name)) return nullptr;
  return createTexture(textures_, group, name, [&] { return new STexture(this, group, name, image); });
}

STexture* SScene::CreateTexture(const std::string& group, const std::string& name, const std::string& file,
                                int width, int height)
{
  if (GetTexture(group, name)) return nullptr;
  return createTexture(textures_, group, name,
                       [&] { return new STexture(this, group, name, file, width, height); });
}

void SScene::DeleteTexture(STexture* texture)
{
  if (!texture) return;
  const auto it = textures_.find(texture->GetGroupName());
  if (it != textures_.end()) {
    it->second->erase(texture->GetName());
    if (it->second->empty()) {
      delete it->second;
      textures_.erase(it);
    }
  }
  // The renderer texture goes even when no group entry held the wrapper.
  if (const Ogre::TexturePtr ogre = texture->getOgreTexturePointer()) {
    // A destroyed group already took its textures out of the manager.
    const Ogre::ResourceHandle handle = ogre->getHandle();
    // BlankUnitsShowing receives the texture while it is still loaded and managed, so it has to
    // precede unload and remove. The local shared pointer keeps the renderer texture alive through
    // all three calls.
    if (textureManager_->getByHandle(handle)) {
      STexture::BlankUnitsShowing(*ogre);
      textureManager_->unload(handle);
      textureManager_->remove(handle);
    }
  }
  delete texture;
}

void SScene::CleanGroupTextures(const std::string& group)
{
  TextureMap* inner = GetTextures(group);
  if (!inner) return;
  const TextureMap copy = *inner;
  for (const auto& [name, texture] : copy) DeleteTexture(texture);
}

void SScene::DeleteAllTextures()
{
  const TextureRegistry groups = textures_;
  for (const auto& [group, inner] : groups) {
    const TextureMap copy = *inner;
    for (const auto& [name, texture] : copy) DeleteTexture(texture);
  }
  for (auto& [group, inner] : textures_) delete inner;
  textures_.clear();
}

STerrain* SScene::CreateTerrain(const std::string& name)
{
  STerrain* terrain = new STerrain(this, name);
  terrains_[name] = terrain;
  return terrain;
}

void SScene::DeleteTerrain(STerrain* terrain)
{
  const auto it = terrains_.find(terrain->GetName());
  // The pointer is compared too, because a later terrain of the same name takes over the entry,
  // and deleting the older one must not unregister the newer.
  if (it != terrains_.end() && it->second == terrain) terrains_.erase(it);
  delete terrain;
}

void SScene::UpdateAllTerrains()
{
  // The sun's colour and the direction its light travels; without a sun,
  // white light falling along (0.5, 0.5, 1).
  Ogre::ColourValue colour = Ogre::ColourValue::White;
  Ogre::Vector3 direction(0.5f, 0.5f, 1.0f);
  if (SSkyLight* sun = environment_ ? environment_->GetSun() : nullptr) {
    if (Ogre::Light* light = sun->GetOgreLight()) {
      colour = light->getDiffuseColour();
      // This is the node's local negative Z axis in world space; an unrotated node gives (0, 0,
      // -1).
      direction = -(light->getParentSceneNode()->_getDerivedOrientation() * Ogre::Vector3::UNIT_Z);
    }
  }
  for (const auto& [name, terrain] : terrains_) terrain->UpdateLight(sceneManager_->getAmbientLight(), colour, direction);
}

void SScene::DeleteAllTerrains()
{
  const TerrainMap copy = terrains_;
  for (const auto& [name, terrain] : copy) DeleteTerrain(terrain);
  terrains_.clear();
}

// Animation Open on node Door gets the key DoorOpen, the same as a parentless animation called
// DoorOpen, so the two cannot both be registered. Parent and names must not change while the
// animation is registered, since later calls compute the key afresh.
std::string SScene::AnimationKey(const SAnim* animation)
{
  const SNode* parent = animation->GetParentNode();
  return parent ? parent->GetName() + animation->GetName() : animation->GetName();
}

SAnim* SScene::GetAnimation(const std::string& key) const
{
  const auto it = animations_.find(key);
  return it == animations_.end() ? nullptr : it->second;
}

void SScene::AddAnimation(SAnim* animation)
{
  const std::string key = AnimationKey(animation);
  // Checked before anything is stored, so a refused animation leaves both containers unchanged.
  if (animations_.count(key)) animationTaken(key);
  animations_[key] = animation;
  if (animation->GetType() == SAnim::SANIM_SEQUENCE) sequences_.insert(animation);
}

void SScene::EnableAnimation(SAnim* animation, const bool& enable)
{
  // Enabling twice keeps the one entry, and disabling an animation that is not enabled does
  // nothing. Registration is not checked here.
  const std::string key = AnimationKey(animation);
  if (enable)
    enabledAnimations_.emplace(key, animation);
  else
    enabledAnimations_.erase(key);
}

void SScene::RemoveAnimation(const std::string& key)
{
  const auto it = animations_.find(key);
  if (it == animations_.end())
    OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM,
                "Can not remove Animation named " + quoted(key) + ", element not found!", "SScene::RemoveAnimation");
  // The main entry is erased last, because both steps before it still read the animation through
  // the iterator.
  EnableAnimation(it->second, false);
  sequences_.erase(it->second);
  animations_.erase(it);
}

void SScene::RemoveAnimation(SAnim* animation) { RemoveAnimation(AnimationKey(animation)); }

void SScene::DeleteAnimation(SAnim* animation)
{
  // Looked up by its own name: one registered under a node's key belongs to
  // that node.
  if (GetAnimation(animation->GetName()) != animation)
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "Cannot destroy an animation that is not handled by this scene",
                "SScene::DeleteAnimation");
  // The key is computed from the animation, so this has to come before the delete.
  RemoveAnimation(animation);
  delete animation;
}

void SScene::DeleteAllAnimations()
{
  // DeleteAnimation erases from the live map, which would invalidate the iterator of a direct
  // loop.
  const AnimationMap copy = animations_;
  for (const auto& [key, animation] : copy) {
    try {
      DeleteAnimation(animation);
    } catch (const Ogre::Exception&) {
      // owned by a node, which deletes it
    }
  }
  // Animations owned by nodes were refused above and are still registered; here they are only
  // forgotten, not freed.
  animations_.clear();
  sequences_.clear();
  sceneManager_->destroyAllAnimations();
  sceneManager_->destroyAllAnimationStates();
}

SSequenceAnimation* SScene::CreateAnimationSequence(const std::string& name)
{
  const int32_t index = sequenceCounter_++;  // used up even when the creation fails
  SSequenceAnimation* sequence;
  try {
    sequence = new SSequenceAnimation(this, name, index);
  } catch (const SException&) {
    // animationTaken never returns, so sequence is set whenever the code below is reached.
    animationTaken(name);
  }
  try {
    AddAnimation(sequence);
  } catch (const SException&) {
    // Freed before the throw, since a refused sequence is registered nowhere and nobody else holds
    // it.
    delete sequence;
    animationTaken(name);
  }
  return sequence;
}

}  // namespace QV7
