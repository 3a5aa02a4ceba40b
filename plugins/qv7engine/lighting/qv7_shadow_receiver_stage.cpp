// The shader system's texture-shadow receiver stage.
#include "plugins/qv7engine/lighting/qv7_shadow_receiver_stage.h"

#include <OgreAutoParamDataSource.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreShaderFFPRenderState.h>
#include <OgreShaderFunction.h>
#include <OgreShaderGenerator.h>
#include <OgreShaderProgram.h>
#include <OgreShaderProgramSet.h>
#include <OgreTechnique.h>
#include <OgreTexture.h>
#include <OgreTextureUnitState.h>

#include "plugins/qv7engine/lighting/qv7_texture_shadow.h"
#include "plugins/qv7engine/materials/qv7_shader_stages.h"

namespace QV7 {

// Replaces a receiver pass's own programs with generated ones that darken by shadow textures.
// QV7describeShadowReceiver empties the pass's render state and adds this stage as its template.
// When programs are generated, preAddToRenderState collects the units to sample, resolveParameters
// makes the parameters for them, and addFunctionInvocations writes the library calls that use
// those parameters. The vectors filled along the way run parallel, one entry per shadow unit.
// Later updateGpuProgramsParams fills in the fade distances, the one constant the shader system
// does not supply by itself.
const Ogre::String SRS_SHADOW_RECEIVER = "QV7_ShadowReceiver";

void QV7describeShadowReceiver(Ogre::Pass* pass)
{
  using Generator = Ogre::RTShader::ShaderGenerator;
  Generator* generator = Generator::getSingletonPtr();
  if (!generator || !pass) return;
  Ogre::Material* material = pass->getParent()->getParent();
  Ogre::RTShader::RenderState* state = nullptr;
  try {
    state = generator->getRenderState(Generator::DEFAULT_SCHEME_NAME, material->getName(), material->getGroup(),
                                      pass->getIndex());
  } catch (const Ogre::ItemIdentityException&) {
    // Ogre throws this when the material has no entry on the scheme; the pass then keeps its own
    // programs.
    return;
  }
  if (!state) return;
  // Drops the stages of an earlier description, so describing a pass twice does not leave it with
  // two receiver stages.
  state->reset();
  QV7clearNonFFP(pass);
  for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates()) QV7markNonFFP(pass, unit);
  state->addTemplateSubRenderState(generator->createSubRenderState(SRS_SHADOW_RECEIVER));
}

namespace {
using namespace Ogre::RTShader;
// After the colour and texturing stages: the receiver's colour is all the
// pass writes.
constexpr int kReceiverOrder = 1500;
// Places the calls inside the fragment function, whereas kReceiverOrder places this stage among
// the other stages. Past the end of the colour stages, the colour written here is the one that
// stays.
constexpr int kCallOrder = FFP_PS_COLOUR_END + 100;
}  // namespace

const Ogre::String& SShadowReceiverStage::getType() const { return SRS_SHADOW_RECEIVER; }

int SShadowReceiverStage::getExecutionOrder() const { return kReceiverOrder; }

void SShadowReceiverStage::copyFrom(const SubRenderState& rhs)
{
  // The resolved parameters are not copied: they belong to one program set, and resolveParameters
  // makes them anew for the copy.
  const auto& other = static_cast<const SShadowReceiverStage&>(rhs);
  shadowUnits_ = other.shadowUnits_;
  alphaUnit_ = other.alphaUnit_;
}

bool SShadowReceiverStage::preAddToRenderState(const RenderState*, Ogre::Pass* srcPass, Ogre::Pass*)
{
  shadowUnits_.clear();
  // An instance may be asked again for another pass, so nothing of the previous pass may remain.
  alphaUnit_ = -1;
  const unsigned short count = srcPass->getNumTextureUnitStates();
  for (unsigned short i = 0; i < count; i++) {
    Ogre::TextureUnitState* unit = srcPass->getTextureUnitState(i);
    if (unit->getContentType() == Ogre::TextureUnitState::CONTENT_SHADOW) {
      // The unit's index in the pass is kept, as it becomes the sampler's index in
      // resolveParameters.
      shadowUnits_.push_back(i);
      continue;
    }
    // Receivers may carry textures of their own besides the material's
    // alpha texture: only a 2-D texture whose image has alpha is that (a
    // device may keep an opaque image in a format with alpha).
    const Ogre::TexturePtr texture = unit->getTextureType() == Ogre::TEX_TYPE_2D ? unit->_getTexturePtr() : nullptr;
    const Ogre::PixelFormat source = texture ? texture->getSrcFormat() : Ogre::PF_UNKNOWN;
    // The first match wins. Where the source format is unknown, the texture's own answer about
    // alpha decides alone.
    if (alphaUnit_ < 0 && texture && texture->hasAlpha() &&
        (source == Ogre::PF_UNKNOWN || Ogre::PixelUtil::hasAlpha(source)))
      alphaUnit_ = i;
  }
  // False keeps the stage out of the render state: without a shadow unit there is nothing to
  // compare against.
  return !shadowUnits_.empty();
}

void SShadowReceiverStage::updateGpuProgramsParams(Ogre::Renderable*, const Ogre::Pass*,
                                                   const Ogre::AutoParamDataSource*, const Ogre::LightList*)
{
  // Null until resolveParameters has run.
  if (!fogParams_) return;
  const Ogre::SceneManager* sm = Ogre::Root::getSingleton()._getCurrentSceneManager();
  const float far = sm ? sm->getShadowFarDistance() : 0;
  const float start = SShadow::kFadeStart * far, end = SShadow::kFadeEnd * far;
  // y and z hold the fade's start and end and w the reciprocal of its length. Fractions of 0.7 and
  // 0.9 at a far distance of 100 would give 70, 90 and 0.05. Without a scene manager both
  // distances are 0, and the test avoids dividing by zero.
  fogParams_->setGpuParameter(Ogre::Vector4(0, start, end, end > start ? 1 / (end - start) : 0));
}

bool SShadowReceiverStage::resolveParameters(ProgramSet* programSet)
{
  Program* vs = programSet->getCpuProgram(Ogre::GPT_VERTEX_PROGRAM);
  Program* ps = programSet->getCpuProgram(Ogre::GPT_FRAGMENT_PROGRAM);
  Function* vsMain = vs->getEntryPointFunction();
  Function* psMain = ps->getEntryPointFunction();
  world_ = vs->resolveParameter(Ogre::GpuProgramParameters::ACT_WORLD_MATRIX);
  worldViewProj_ = vs->resolveParameter(Ogre::GpuProgramParameters::ACT_WORLDVIEWPROJ_MATRIX);
  objectPosition_ = vsMain->resolveInputParameter(Parameter::SPC_POSITION_OBJECT_SPACE);
  // Resolving again would otherwise append behind stale entries, and index i would no longer match
  // shadowUnits_[i].
  texViewProj_.clear();
  samplers_.clear();
  lightSpaceOut_.clear();
  lightSpacePs_.clear();
  for (size_t i = 0; i < shadowUnits_.size(); i++) {
    // i counts shadow textures, not units. With shadow units 0 and 2, the matrices are numbers 0
    // and 1 while the samplers below take indices 0 and 2.
    texViewProj_.push_back(vs->resolveParameter(Ogre::GpuProgramParameters::ACT_TEXTURE_VIEWPROJ_MATRIX, i));
    const auto content = static_cast<Parameter::Content>(Parameter::SPC_POSITION_LIGHT_SPACE0 + i);
    lightSpaceOut_.push_back(vsMain->resolveOutputParameter(content, Ogre::GCT_FLOAT4));
    // Resolved from the vertex output itself, so both programs agree on the semantic and type that
    // carry the value.
    lightSpacePs_.push_back(psMain->resolveInputParameter(lightSpaceOut_.back()));
    samplers_.push_back(ps->resolveParameter(Ogre::GCT_SAMPLER2D, shadowUnits_[i], Ogre::GPV_GLOBAL, "shadowMap"));
  }
  depthOut_ = vsMain->resolveOutputParameter(Parameter::SPC_DEPTH_VIEW_SPACE, Ogre::GCT_FLOAT1);
  depthPs_ = psMain->resolveInputParameter(depthOut_);
  shadowColour_ = ps->resolveParameter(Ogre::GpuProgramParameters::ACT_SHADOW_COLOUR);
  fogParams_ = ps->resolveParameter(Ogre::GCT_FLOAT4, -1, Ogre::GPV_GLOBAL, "fogParams");
  // Without an alpha unit these stay unresolved, so addFunctionInvocations must test the same
  // condition before using them.
  if (alphaUnit_ >= 0) {
    uvIn_ = vsMain->resolveInputParameter(Parameter::SPC_TEXTURE_COORDINATE0, Ogre::GCT_FLOAT2);
    uvOut_ = vsMain->resolveOutputParameter(Parameter::SPC_TEXTURE_COORDINATE0, Ogre::GCT_FLOAT2);
    uvPs_ = psMain->resolveInputParameter(uvOut_);
    alphaSampler_ = ps->resolveParameter(Ogre::GCT_SAMPLER2D, alphaUnit_, Ogre::GPV_GLOBAL, "alphaMap");
  }
  colour_ = psMain->resolveOutputParameter(Parameter::SPC_COLOR_DIFFUSE);
  return true;
}

bool SShadowReceiverStage::resolveDependencies(ProgramSet* programSet)
{
  programSet->getCpuProgram(Ogre::GPT_VERTEX_PROGRAM)->addDependency("QV7Lib_ShadowLightSpace");
  programSet->getCpuProgram(Ogre::GPT_FRAGMENT_PROGRAM)->addDependency("QV7Lib_ShadowReceiver");
  return true;
}

bool SShadowReceiverStage::addFunctionInvocations(ProgramSet* programSet)
{
  Function* vsMain = programSet->getCpuProgram(Ogre::GPT_VERTEX_PROGRAM)->getEntryPointFunction();
  Function* psMain = programSet->getCpuProgram(Ogre::GPT_FRAGMENT_PROGRAM)->getEntryPointFunction();
  const FunctionStageRef vsStage = vsMain->getStage(FFP_VS_TEXTURING + 100);
  for (size_t i = 0; i < shadowUnits_.size(); i++)
    vsStage.callFunction("QV7_ShadowLightSpace", {In(world_), In(texViewProj_[i]), In(objectPosition_),
                                                  Out(lightSpaceOut_[i])});
  vsStage.callFunction("QV7_ShadowViewDepth", {In(worldViewProj_), In(objectPosition_), Out(depthOut_)});
  if (alphaUnit_ >= 0) vsStage.assign(uvIn_, uvOut_);

  const FunctionStageRef psStage = psMain->getStage(kCallOrder);
  // Has no output parameter, so it can act on the fragment alone; it comes before the shadow
  // textures are read.
  if (alphaUnit_ >= 0) psStage.callFunction("QV7_ShadowAlpha", {In(alphaSampler_), In(uvPs_)});
  ParameterPtr lit = psMain->resolveLocalParameter(Ogre::GCT_FLOAT1, "shadowLit");
  // The calls below read this value as well as write it, so it has to start as fully lit. Each
  // shadow texture then works on what the previous one left.
  psStage.assign(In(1.0f), Out(lit));
  for (size_t i = 0; i < shadowUnits_.size(); i++)
    psStage.callFunction("QV7_ShadowLitBy", {In(samplers_[i]), In(lightSpacePs_[i]), InOut(lit)});
  psStage.callFunction("QV7_ShadowApply", {In(lit), In(depthPs_), In(fogParams_), In(shadowColour_), Out(colour_)});
  return true;
}

const Ogre::String& SShadowReceiverStageFactory::getType() const { return SRS_SHADOW_RECEIVER; }

SubRenderState* SShadowReceiverStageFactory::createInstanceImpl() { return OGRE_NEW SShadowReceiverStage(); }

}  // namespace QV7
