// QV7::ImageBasedLighting: split-sum image-based lighting for a pass the
// metal-roughness stage lights. After that stage's lighting call it adds
//   luminance * (pixelDiffuse * irradiance(n) + prefiltered(r, roughness) * (pixelF0 * A + B))
// to the output colour, with n the view normal turned into the world, r
// the view direction reflected about it, irradiance the last level of the
// prefiltered cube and (A, B) the BRDF table at (n.v, roughness): see
// qv7_image_lighting_maps.h. The code is "SGXLib_ImageBasedLighting".
//
// Parameters (texts): "texture", the source of the prefiltered cube (a
// cube map, or a 2-D panorama), found on the source pass's units or among
// the loaded textures; "luminance", a number.
#pragma once
#include <OgreShaderSubRenderState.h>

namespace QV7 {

class ImageBasedLighting : public Ogre::RTShader::SubRenderState {
 public:
  const Ogre::String& getType() const override;
  int getExecutionOrder() const override;
  void copyFrom(const Ogre::RTShader::SubRenderState& rhs) override;
  bool createCpuSubPrograms(Ogre::RTShader::ProgramSet* programSet) override;
  bool preAddToRenderState(const Ogre::RTShader::RenderState* renderState, Ogre::Pass* srcPass,
                           Ogre::Pass* dstPass) override;
  bool setParameter(const Ogre::String& name, const Ogre::String& value) override;

  const Ogre::String& GetTextureName() const { return textureName_; }
  float GetLuminance() const { return luminance_; }

 private:
  Ogre::String textureName_;
  float luminance_ = 1.0f;
  // Units on the target pass that preAddToRenderState last prepared.
  unsigned short prefilteredSampler_ = 0;
  unsigned short brdfSampler_ = 0;
};

class ImageBasedLightingFactory : public Ogre::RTShader::SubRenderStateFactory {
 public:
  const Ogre::String& getType() const override;

 protected:
  Ogre::RTShader::SubRenderState* createInstanceImpl() override;
};

}  // namespace QV7
