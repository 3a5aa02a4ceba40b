// The texture-shadow receiver pass as the shader system draws it: where
// the shader system writes programs for a material (the viewports'
// scheme), the receiver pass is described with this stage instead of its
// own programs. It reads each shadow texture of the pass at the point's
// place in that texture's light space, and writes the shadow colour where
// one holds a nearer caster, faded out between the fade distances; with an
// alpha unit, nothing where the material's alpha texture is transparent.
// The pass's blending modulates what the lit passes drew.
#pragma once
#include <OgreShaderParameter.h>
#include <OgreShaderSubRenderState.h>

#include <vector>

namespace QV7 {

// The stage's type name.
extern const Ogre::String SRS_SHADOW_RECEIVER;

// Describes a receiver pass of a material the shader system has a
// technique for on the viewports' scheme: drawn by this stage alone, over
// the units it samples itself. Nothing without such a technique.
void QV7describeShadowReceiver(Ogre::Pass* pass);

class SShadowReceiverStage : public Ogre::RTShader::SubRenderState {
 public:
  const Ogre::String& getType() const override;
  int getExecutionOrder() const override;
  void copyFrom(const Ogre::RTShader::SubRenderState& rhs) override;
  // Takes the shadow units and the alpha unit from the source pass.
  bool preAddToRenderState(const Ogre::RTShader::RenderState* renderState, Ogre::Pass* srcPass,
                           Ogre::Pass* dstPass) override;
  // The fade distances from the scene manager's shadow far distance.
  void updateGpuProgramsParams(Ogre::Renderable* rend, const Ogre::Pass* pass,
                               const Ogre::AutoParamDataSource* source, const Ogre::LightList* lights) override;

 protected:
  bool resolveParameters(Ogre::RTShader::ProgramSet* programSet) override;
  bool resolveDependencies(Ogre::RTShader::ProgramSet* programSet) override;
  bool addFunctionInvocations(Ogre::RTShader::ProgramSet* programSet) override;

 private:
  std::vector<unsigned short> shadowUnits_;
  int alphaUnit_ = -1;

  Ogre::RTShader::UniformParameterPtr world_, worldViewProj_, shadowColour_, fogParams_, alphaSampler_;
  std::vector<Ogre::RTShader::UniformParameterPtr> texViewProj_, samplers_;
  Ogre::RTShader::ParameterPtr objectPosition_, uvIn_, uvOut_, uvPs_, depthOut_, depthPs_, colour_;
  std::vector<Ogre::RTShader::ParameterPtr> lightSpaceOut_, lightSpacePs_;
};

class SShadowReceiverStageFactory : public Ogre::RTShader::SubRenderStateFactory {
 public:
  const Ogre::String& getType() const override;

 protected:
  Ogre::RTShader::SubRenderState* createInstanceImpl() override;
};

}  // namespace QV7
