// Two-sided per-pixel lighting: the shader system's per-pixel lighting
// under its own type name, which also takes "two_sided" = "1": on a
// surface seen from behind, the normal is turned toward the viewer before
// the lights are summed. Its lights' colours are scaled by their power, as
// the engine's own programs scale them (the shader system's are not). With it, the helpers the normal-map stages share:
// the surface's facing inputs and the rewriting of a call the shader
// system wrote, in place, so that what follows it keeps its order.
#pragma once
#include <OgreRTShaderSystem.h>
#include <OgreShaderFFPRenderState.h>
#include <OgreShaderProgram.h>

#include <vector>

namespace QV7 {

// The fragment program's library of the engine's normal and facing
// functions (media/rtshaderlib).
extern const char* const QV7_LIB_NORMAL_MAP;

class SPerPixelLighting : public Ogre::RTShader::PerPixelLighting {
 public:
  bool setParameter(const Ogre::String& name, const Ogre::String& value) override;
  void copyFrom(const Ogre::RTShader::SubRenderState& rhs) override;
  bool GetTwoSided() const { return twoSided_; }
  void updateGpuProgramsParams(Ogre::Renderable* renderable, const Ogre::Pass* pass,
                               const Ogre::AutoParamDataSource* source, const Ogre::LightList* lights) override;

 protected:
  bool resolvePerLightParameters(Ogre::RTShader::ProgramSet* programSet) override;
  bool resolveDependencies(Ogre::RTShader::ProgramSet* programSet) override;
  bool addFunctionInvocations(Ogre::RTShader::ProgramSet* programSet) override;

 private:
  bool twoSided_ = false;
  // Per light, the surface's colour times the light's times its power;
  // null where the surface follows the vertex colour.
  std::vector<Ogre::RTShader::UniformParameterPtr> diffuse_, specular_;
};

// Stands for the shader system's own factory of the type, scripts
// included, while the shader system runs.
class SPerPixelLightingFactory : public Ogre::RTShader::PerPixelLightingFactory {
 protected:
  Ogre::RTShader::SubRenderState* createInstanceImpl() override;
};

// "1", "true", "yes" and "on" are set; anything else is not.
bool QV7parseSwitch(const Ogre::String& value);

// The fragment program's view-space position and surface normal, which
// the vertex program writes (at its lighting order) when not yet there.
struct SFacingInputs {
  Ogre::RTShader::ParameterPtr viewPosition;
  Ogre::RTShader::ParameterPtr surfaceNormal;
};
SFacingInputs QV7resolveFacing(Ogre::RTShader::ProgramSet* programSet);

// The first call of `function` in the program's entry, or null.
Ogre::RTShader::FunctionInvocation* QV7findCall(Ogre::RTShader::Function* entry, const Ogre::String& function);
// The call becomes one of `function` with `operands`, where it stands.
void QV7rewriteCall(Ogre::RTShader::FunctionInvocation* call, const Ogre::String& function,
                    const Ogre::RTShader::FunctionAtom::OperandVector& operands);

}  // namespace QV7
