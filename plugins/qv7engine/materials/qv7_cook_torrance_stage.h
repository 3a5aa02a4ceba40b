// QV7::AdvancedCookTorranceLighting, a sub-render state of the renderer's
// shader system that lights pixels in the metal/roughness model: a base
// colour, a metalness and a roughness per pixel (from the pass's specular
// colour or from a metal-roughness map, whose red may hold ambient
// occlusion), point, directional and spot lights. It stands in the
// built-in lighting's place (same execution order) and leaves the locals
// "pixelDiffuse", "pixelF0" and "pixelRoughness" (the perceptual
// roughness r; the distribution's alpha is r * r) in the fragment entry
// function for the stages after it, beside the view-space position (an
// input) and normal (an input, or the local a normal-map stage left).
//
// The shader code is the library "SGXLib_CookTorrance" (media/rtshaderlib).
// The sampler index holds only for the target pass last prepared.
#pragma once
#include <OgreShaderSubRenderState.h>

namespace QV7 {

class AdvancedCookTorranceLighting : public Ogre::RTShader::SubRenderState {
 public:
  const Ogre::String& getType() const override;
  int getExecutionOrder() const override;
  // Copies the map name, the occlusion flag and the light count.
  void copyFrom(const Ogre::RTShader::SubRenderState& rhs) override;
  bool createCpuSubPrograms(Ogre::RTShader::ProgramSet* programSet) override;
  bool preAddToRenderState(const Ogre::RTShader::RenderState* renderState, Ogre::Pass* srcPass,
                           Ogre::Pass* dstPass) override;
  // "texture" (the map's name) and "occlusion" ("ON" or "YES" sets it,
  // any other word clears it); anything else, or an empty value, is
  // refused.
  bool setParameter(const Ogre::String& name, const Ogre::String& value) override;

  const Ogre::String& GetMetalRoughnessMap() const { return metalRoughnessMap_; }
  bool GetOcclusion() const { return occlusion_; }
  int GetLightCount() const { return lightCount_; }

 private:
  Ogre::String metalRoughnessMap_;
  bool occlusion_ = false;
  int lightCount_ = 0;
  Ogre::uint8 metalRoughnessSampler_ = 0;
  // The renderer has no area lights: no lookup textures, always -1.
  Ogre::int8 ltcLUTSampler_ = -1;
};

// Makes the stage for passes and for "lighting_stage metal_roughness
// [texture NAME]" in a pass's "rtshader_system" section, and writes it
// back there (the occlusion flag is never written).
class AdvancedCookTorranceLightingFactory : public Ogre::RTShader::SubRenderStateFactory {
 public:
  const Ogre::String& getType() const override;
  Ogre::RTShader::SubRenderState* createInstance(Ogre::ScriptCompiler* compiler, Ogre::PropertyAbstractNode* prop,
                                                 Ogre::Pass* pass,
                                                 Ogre::RTShader::SGScriptTranslator* translator) override;
  void writeInstance(Ogre::MaterialSerializer* ser, Ogre::RTShader::SubRenderState* subRenderState,
                     Ogre::Pass* srcPass, Ogre::Pass* dstPass) override;

 protected:
  Ogre::RTShader::SubRenderState* createInstanceImpl() override;
};

}  // namespace QV7
