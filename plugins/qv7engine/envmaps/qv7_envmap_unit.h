// What the two environment maps share: the texture unit they write into,
// the invisible stand-in for their target material, and the checks made
// before either builds anything.
#pragma once
#include <OgreMaterial.h>
#include <OgreTextureUnitState.h>

#include <cstdint>
#include <string>

namespace QV7 {

// The unit at (technique, pass, unit) of the material, null when any is
// missing. Without fixed function (GLES2) the technique is the material's
// first supported one whatever the index: that is the one drawn.
Ogre::TextureUnitState* QV7envmapUnit(const Ogre::MaterialPtr& material, uint32_t technique, uint32_t pass,
                                      uint32_t unit);
// Rebuilds the pass wrapper's shaders unforced and drops the generator's
// techniques of the material, so they are made again with the new unit.
void QV7envmapRefresh(const Ogre::MaterialPtr& material, Ogre::TextureUnitState* unit);
// The loaded material drawing nothing: no colour, no depth.
Ogre::MaterialPtr QV7envmapTransparent(const std::string& name, const std::string& passName);
// Throws the renderer's item-identity exception when the texture or the
// material name is taken: every scene shares these groups.
void QV7envmapRequireFree(const std::string& texture, const std::string& material, const char* source);
bool QV7isPowerOfTwo(uint32_t size);

extern const char* const QV7_ENVMAP_TEXTURE_GROUP;
extern const char* const QV7_ENVMAP_MATERIAL_GROUP;

}  // namespace QV7
