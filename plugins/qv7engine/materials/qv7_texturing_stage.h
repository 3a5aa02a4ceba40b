// The engine's texturing (QV7::SRS_TEXTURING): it stands for the shader
// system's built-in texturing in a pass's render state (the same
// execution order replaces it), passes over the units the engine took out
// of texturing (QV7isNonFFP on the source pass) and over units other
// stages added, and blends a unit by adding when asked:
// - "blend_add" = "<unit index>": that unit's colour is added to the
//   colour so far (its alpha leaves the alpha as it is);
// - "late_add_blend" = "true": such units add their colour after the
//   lighting stages have written theirs (an engine lighting stage writes
//   the colour at fragment order 360) instead of where they stand.
#pragma once
#include <OgreRTShaderSystem.h>
#include <OgreShaderFFPRenderState.h>
#include <OgreShaderProgram.h>

namespace QV7 {

class STexturing : public Ogre::RTShader::LayeredBlending {
 public:
  const Ogre::String& getType() const override;
  int getExecutionOrder() const override { return Ogre::RTShader::FFP_TEXTURING; }
  bool setParameter(const Ogre::String& name, const Ogre::String& value) override;
  void copyFrom(const Ogre::RTShader::SubRenderState& rhs) override;
  bool preAddToRenderState(const Ogre::RTShader::RenderState* renderState, Ogre::Pass* srcPass,
                           Ogre::Pass* dstPass) override;
  bool GetLateAddBlend() const { return lateAdd_; }
  bool IsAdded(unsigned short unit) const;

  // The fragment order of the late additions: after the lighting's 360.
  static const int LATE_ADD_ORDER = Ogre::RTShader::FFP_PS_COLOUR_END + 65;

 protected:
  void addPSBlendInvocations(Ogre::RTShader::Function* psMain, Ogre::RTShader::ParameterPtr arg1,
                             Ogre::RTShader::ParameterPtr arg2, Ogre::RTShader::ParameterPtr texel, int samplerIndex,
                             const Ogre::LayerBlendModeEx& blendMode, const int groupOrder,
                             Ogre::RTShader::Operand::OpMask targetChannels) override;

 private:
  static bool passedOver(const Ogre::Pass* source, const Ogre::TextureUnitState* unit);
  bool lateAdd_ = false;
};

class STexturingFactory : public Ogre::RTShader::SubRenderStateFactory {
 public:
  const Ogre::String& getType() const override;

 protected:
  Ogre::RTShader::SubRenderState* createInstanceImpl() override;
};

}  // namespace QV7
