// The slice-plane clip of the shader system's programs: the vertex
// program hands the world-space position on, the fragment program drops
// the fragment on the plane's positive side. The plane is a uniform that
// is refreshed before every draw, so moving it never regenerates a
// program; whether a program has the clip at all is decided when the
// shader system generates it.
#pragma once
#include <OgreShaderParameter.h>
#include <OgreShaderSubRenderState.h>

namespace QV7 {

class FFPClipPLane : public Ogre::RTShader::SubRenderState {
 public:
  const Ogre::String& getType() const override;
  int getExecutionOrder() const override;
  // The stage has no settings.
  void copyFrom(const Ogre::RTShader::SubRenderState& rhs) override;
  // Writes the root's plane into `slicePlane` while it is bound.
  void updateGpuProgramsParams(Ogre::Renderable* rend, const Ogre::Pass* pass,
                               const Ogre::AutoParamDataSource* source, const Ogre::LightList* lights) override;
  // Only passes the engine wraps, of a material that follows the plane,
  // while the plane is on. A "SPass" binding of another type throws.
  bool preAddToRenderState(const Ogre::RTShader::RenderState* renderState, Ogre::Pass* srcPass,
                           Ogre::Pass* dstPass) override;

 protected:
  bool resolveParameters(Ogre::RTShader::ProgramSet* programSet) override;
  bool resolveDependencies(Ogre::RTShader::ProgramSet* programSet) override;
  bool addFunctionInvocations(Ogre::RTShader::ProgramSet* programSet) override;

 private:
  Ogre::RTShader::UniformParameterPtr worldMatrix_;
  Ogre::RTShader::UniformParameterPtr slicePlane_;
  Ogre::RTShader::ParameterPtr objectPosition_;
  Ogre::RTShader::ParameterPtr worldPositionOut_;
  Ogre::RTShader::ParameterPtr worldPositionIn_;
};

// Made by type name only: material scripts neither create nor write it.
class FFPClipPLaneFactory : public Ogre::RTShader::SubRenderStateFactory {
 public:
  const Ogre::String& getType() const override;

 protected:
  Ogre::RTShader::SubRenderState* createInstanceImpl() override;
};

}  // namespace QV7
