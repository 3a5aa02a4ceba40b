// Two-sided per-pixel lighting: the shader system's per-pixel lighting
// under its own type name, which also takes "two_sided" = "1": on a
// surface seen from behind, the normal is turned toward the viewer before
// the lights are summed. With it, the helpers the normal-map stages share:
// the surface's facing inputs and the rewriting of a call the shader
// system wrote, in place, so that what follows it keeps its order.
#pragma once
#include <OgreAutoParamDataSource.h>
#include <OgreRTShaderSystem.h>
#include <OgreShaderFFPRenderState.h>
#include <OgreShaderProgram.h>

#include <vector>

namespace QV7 {

// The fragment program's library of the engine's normal and facing
// functions (media/rtshaderlib).
extern const char* const QV7_LIB_NORMAL_MAP;

// A shader-system lighting stage whose lights' colours are scaled by their
// power, as the engine's own programs scale them: the system gives each
// light the surface's colour times the light's alone. Those uniforms are
// replaced by ones set at each draw from the powered colours; a surface
// that follows the vertex colour keeps the system's.
template <class Base>
class SPoweredLighting : public Base {
 public:
  void updateGpuProgramsParams(Ogre::Renderable* renderable, const Ogre::Pass* pass,
                               const Ogre::AutoParamDataSource* source, const Ogre::LightList* lights) override
  {
    Base::updateGpuProgramsParams(renderable, pass, source, lights);
    const Ogre::ColourValue surfaceDiffuse = source->getSurfaceDiffuseColour();
    const Ogre::ColourValue surfaceSpecular = source->getSurfaceSpecularColour();
    for (size_t i = 0; i < diffuse_.size(); i++) {
      if (diffuse_[i]) {
        Ogre::ColourValue c = source->getLightDiffuseColourWithPower(i) * surfaceDiffuse;
        c.a = surfaceDiffuse.a;
        diffuse_[i]->setGpuParameter(c);
      }
      if (specular_[i]) {
        Ogre::ColourValue c = source->getLightSpecularColourWithPower(i) * surfaceSpecular;
        c.a = surfaceSpecular.a;
        specular_[i]->setGpuParameter(c);
      }
    }
  }

 protected:
  bool resolvePerLightParameters(Ogre::RTShader::ProgramSet* programSet) override
  {
    if (!Base::resolvePerLightParameters(programSet)) return false;
    Ogre::RTShader::Program* ps = programSet->getCpuProgram(Ogre::GPT_FRAGMENT_PROGRAM);
    const auto perObject = static_cast<Ogre::uint16>(Ogre::GPV_GLOBAL | Ogre::GPV_PER_OBJECT);
    diffuse_.assign(this->mLightParamsList.size(), nullptr);
    specular_.assign(this->mLightParamsList.size(), nullptr);
    for (size_t i = 0; i < this->mLightParamsList.size(); i++) {
      auto& light = this->mLightParamsList[i];
      if (light.mDiffuseColour && !(this->mTrackVertexColourType & Ogre::TVC_DIFFUSE)) {
        diffuse_[i] = ps->resolveParameter(Ogre::GCT_FLOAT4, -1, perObject, "qv7LightDiffusePowered");
        light.mDiffuseColour = diffuse_[i];
      }
      if (light.mSpecularColour && this->mSpecularEnable && !(this->mTrackVertexColourType & Ogre::TVC_SPECULAR)) {
        specular_[i] = ps->resolveParameter(Ogre::GCT_FLOAT4, -1, perObject, "qv7LightSpecularPowered");
        light.mSpecularColour = specular_[i];
      }
    }
    return true;
  }

 private:
  std::vector<Ogre::RTShader::UniformParameterPtr> diffuse_, specular_;
};

class SPerPixelLighting : public SPoweredLighting<Ogre::RTShader::PerPixelLighting> {
 public:
  bool setParameter(const Ogre::String& name, const Ogre::String& value) override;
  void copyFrom(const Ogre::RTShader::SubRenderState& rhs) override;
  bool GetTwoSided() const { return twoSided_; }

 protected:
  bool resolveDependencies(Ogre::RTShader::ProgramSet* programSet) override;
  bool addFunctionInvocations(Ogre::RTShader::ProgramSet* programSet) override;

 private:
  bool twoSided_ = false;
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
