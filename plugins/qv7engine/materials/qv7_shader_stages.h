// The engine's sub-render states of the renderer's shader system: their
// type names, the record of units they take out of the shader system's
// texturing, and their factories, which live as long as the shader
// system does.
#pragma once
#include <OgrePrerequisites.h>

namespace Ogre {
namespace RTShader {
class ShaderGenerator;
}
}  // namespace Ogre

namespace QV7 {

// Clips at the root's slice plane.
extern const Ogre::String SRS_CLIP_PLANE;
// Metal-roughness lighting.
extern const Ogre::String SRS_ADV_COOK_TORRANCE_LIGHTING;
// Split-sum image-based lighting after the metal-roughness stage.
extern const Ogre::String SRS_IMAGE_BASED_LIGHTING;
// The engine's texturing: stands for the built-in texturing (same stage
// order), passes over the units other stages sample, blends per unit.
extern const Ogre::String SRS_TEXTURING;
// A normal map read into the pixel's view-space normal, for a lighting
// stage that is not the shader system's own.
extern const Ogre::String SRS_NORMAL_MAP;

// Units taken out of texturing are kept on the pass under the user key
// "_RTSS_nonFFP_TUS"; the texturing stage skips them.
void QV7markNonFFP(Ogre::Pass* pass, const Ogre::TextureUnitState* unit);
bool QV7isNonFFP(const Ogre::Pass* pass, const Ogre::TextureUnitState* unit);
void QV7clearNonFFP(Ogre::Pass* pass);

// Creates the engine's factories and adds them to the generator; the
// second removes and deletes them (nothing when none were added).
void QV7addShaderStageFactories(Ogre::RTShader::ShaderGenerator& generator);
void QV7removeShaderStageFactories(Ogre::RTShader::ShaderGenerator& generator);

}  // namespace QV7
