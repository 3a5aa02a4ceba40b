// Normal maps in the shader system.
// - SNormalMapLighting: the shader system's normal-map lighting under its
//   own type name, which also takes "height_scale" (parallax maps: the
//   texture coordinates move by the height along the direction to the
//   eye) and "two_sided".
// - SNormalMap (QV7::SRS_NORMAL_MAP): the map's normal only, written to
//   the fragment program's local of view-space normal content, which a
//   lighting stage of the engine's reads instead of the surface normal.
// Both take "texture", "texcoord_index", "normalmap_space"
// (tangent_space, object_space, parallax; parallax_occlusion is drawn as
// parallax) and "height_scale".
#pragma once
#include <OgreRTShaderSystem.h>
#include <OgreShaderFFPRenderState.h>
#include <OgreShaderProgram.h>

#include "plugins/qv7engine/materials/qv7_two_sided_lighting.h"

namespace QV7 {

class SNormalMapLighting : public SPoweredLighting<Ogre::RTShader::NormalMapLighting> {
 public:
  bool setParameter(const Ogre::String& name, const Ogre::String& value) override;
  void copyFrom(const Ogre::RTShader::SubRenderState& rhs) override;
  float GetHeightScale() const { return heightScale_; }
  bool GetTwoSided() const { return twoSided_; }

 protected:
  bool resolveDependencies(Ogre::RTShader::ProgramSet* programSet) override;
  bool addFunctionInvocations(Ogre::RTShader::ProgramSet* programSet) override;

 private:
  bool hasHeightScale_ = false;  // without it the system's own parallax stays
  float heightScale_ = 0;
  bool twoSided_ = false;
};

// Stands for the shader system's own factory of the type, scripts
// included, while the shader system runs.
class SNormalMapLightingFactory : public Ogre::RTShader::NormalMapLightingFactory {
 protected:
  Ogre::RTShader::SubRenderState* createInstanceImpl() override;
};

class SNormalMap : public Ogre::RTShader::SubRenderState {
 public:
  enum Space { SPACE_TANGENT, SPACE_OBJECT, SPACE_PARALLAX };

  const Ogre::String& getType() const override;
  // Before the lighting stages, which look for the normal when they
  // resolve their parameters.
  int getExecutionOrder() const override { return Ogre::RTShader::FFP_LIGHTING - 10; }
  void copyFrom(const Ogre::RTShader::SubRenderState& rhs) override;
  bool preAddToRenderState(const Ogre::RTShader::RenderState* renderState, Ogre::Pass* srcPass,
                           Ogre::Pass* dstPass) override;
  bool setParameter(const Ogre::String& name, const Ogre::String& value) override;
  Space GetSpace() const { return space_; }

  // The fragment order of the normal's computation: before the lighting
  // stages' own fragment work.
  static const int NORMAL_ORDER = Ogre::RTShader::FFP_PS_COLOUR_END + 20;
  // The order of the coordinates' parallax move: before the texturing
  // samples.
  static const int PARALLAX_ORDER = Ogre::RTShader::FFP_PS_SAMPLING - 10;

 protected:
  bool resolveParameters(Ogre::RTShader::ProgramSet* programSet) override;
  bool resolveDependencies(Ogre::RTShader::ProgramSet* programSet) override;
  bool addFunctionInvocations(Ogre::RTShader::ProgramSet* programSet) override;

 private:
  Ogre::String texture_;
  unsigned short texcoordIndex_ = 0;
  Space space_ = SPACE_TANGENT;
  float heightScale_ = 0;
  unsigned short sampler_ = 0;  // the unit added to the generated pass
  Ogre::RTShader::UniformParameterPtr mapSampler_, worldView_, vsNormalMatrix_, psNormalMatrix_;
  Ogre::RTShader::ParameterPtr vsPosition_, vsNormal_, vsTangent_, vsTexcoord_;
  Ogre::RTShader::ParameterPtr vsOutTexcoord_, vsOutNormal_, vsOutTangent_, vsOutPosition_;
  Ogre::RTShader::ParameterPtr psTexcoord_, psNormal_, psTangent_, psPosition_, psEye_, psViewNormal_;
};

class SNormalMapFactory : public Ogre::RTShader::SubRenderStateFactory {
 public:
  const Ogre::String& getType() const override;

 protected:
  Ogre::RTShader::SubRenderState* createInstanceImpl() override;
};

}  // namespace QV7
