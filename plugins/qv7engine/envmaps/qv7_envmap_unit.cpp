// The texture unit choice, shader refresh and stand-in material of the
// environment maps.
#include "plugins/qv7engine/envmaps/qv7_envmap_unit.h"

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderSystem.h>
#include <OgreRoot.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/materials/qv7_pass.h"

namespace QV7 {

// Locates the texture unit an environment map writes into and builds the invisible material that
// replaces its target. A map checks both generated names with QV7envmapRequireFree before it
// creates anything in the two groups. Each time it binds or restores a unit it looks it up through
// QV7envmapUnit, then calls QV7envmapRefresh so the shaders follow the change.
const char* const QV7_ENVMAP_TEXTURE_GROUP = "QV7/Internal/GlobalPool";
const char* const QV7_ENVMAP_MATERIAL_GROUP = "QV7/Internal/DynResource";

// A power of two has one bit set, so 256 & 255 is 0, while 100 & 99 is 96. Zero would pass the bit
// test and is excluded apart.
bool QV7isPowerOfTwo(uint32_t size) { return size != 0 && (size & (size - 1)) == 0; }

Ogre::TextureUnitState* QV7envmapUnit(const Ogre::MaterialPtr& material, uint32_t technique, uint32_t pass,
                                      uint32_t unit)
{
  if (!material) return nullptr;
  // Supported techniques are known only once the material is loaded.
  if (!material->isLoaded()) material->load();
  const Ogre::Material::Techniques& supported = material->getSupportedTechniques();
  // The index must be in range even where it is then ignored: with two techniques, 1 may yield the
  // first supported one, but 5 yields null.
  if (supported.empty() || technique >= material->getNumTechniques()) return nullptr;
  Ogre::RenderSystem* system = Ogre::Root::getSingleton().getRenderSystem();
  const Ogre::RenderSystemCapabilities* caps = system ? system->getCapabilities() : nullptr;
  Ogre::Technique* chosen =
      !caps || caps->hasCapability(Ogre::RSC_FIXED_FUNCTION) ? material->getTechnique(technique) : supported.front();
  if (pass >= chosen->getNumPasses()) return nullptr;
  Ogre::Pass* p = chosen->getPass(pass);
  if (unit >= p->getNumTextureUnitStates()) return nullptr;
  return p->getTextureUnitState(unit);
}

void QV7envmapRefresh(const Ogre::MaterialPtr& material, Ogre::TextureUnitState* unit)
{
  // A pass without a wrapper has no shaders to rebuild here, but generated techniques are dropped
  // either way.
  if (SPass* wrapper = QV7boundPass(unit->getParent())) wrapper->BuildShader(false);
  SRoot::getSingleton().RemoveGeneratedMaterial(material.get());
}

Ogre::MaterialPtr QV7envmapTransparent(const std::string& name, const std::string& passName)
{
  Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(name, QV7_ENVMAP_MATERIAL_GROUP);
  // A newly created material already has one technique with one pass, so index 0 is valid.
  Ogre::Technique* technique = material->getTechnique(0);
  technique->setColourWriteEnabled(false);
  technique->setDepthCheckEnabled(false);
  technique->setDepthWriteEnabled(false);
  Ogre::Pass* pass = technique->getPass(0);
  pass->setName(passName);
  pass->setVertexProgram("QV7/Internal/Default_nolight_vp", true);
  pass->setFragmentProgram("QV7/Internal/Default_fp", true);
  material->load();
  return material;
}

void QV7envmapRequireFree(const std::string& texture, const std::string& material, const char* source)
{
  if (Ogre::TextureManager::getSingleton().resourceExists(texture, QV7_ENVMAP_TEXTURE_GROUP))
    OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM, "Resource with the name " + texture + " already exists.",
                source);
  if (Ogre::MaterialManager::getSingleton().resourceExists(material, QV7_ENVMAP_MATERIAL_GROUP))
    OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM, "Resource with the name " + material + " already exists.",
                source);
}

}  // namespace QV7
