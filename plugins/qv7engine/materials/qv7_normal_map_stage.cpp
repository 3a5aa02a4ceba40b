// The normal-map lighting with height scale and two sides, and the
// engine's normal read.
#include "plugins/qv7engine/materials/qv7_normal_map_stage.h"

#include <OgrePass.h>
#include <OgreShaderProgramSet.h>
#include <OgreStringConverter.h>
#include <OgreTextureUnitState.h>

#include "plugins/qv7engine/materials/qv7_shader_stages.h"
#include "plugins/qv7engine/materials/qv7_two_sided_lighting.h"

namespace QV7 {

namespace {
using namespace Ogre::RTShader;

// The system's names of the space, and the occlusion form drawn as plain
// parallax; empty when unknown.
Ogre::String spaceName(const Ogre::String& value)
{
  // The occlusion form folds into "parallax" here, so both setParameter methods deal with three
  // names only. An empty result makes either of them refuse the value.
  if (value == "parallax_occlusion") return "parallax";
  if (value == "tangent_space" || value == "object_space" || value == "parallax") return value;
  return "";
}

bool parseScale(const Ogre::String& value, float* scale)
{
  // The check comes before the write, so text that is no number leaves the scale the caller
  // already held.
  if (!Ogre::StringConverter::isNumber(value)) return false;
  *scale = Ogre::StringConverter::parseReal(value);
  return true;
}

// A texture-coordinate set, 0 to 7.
bool parseCoordinateSet(const Ogre::String& value, unsigned short* set)
{
  unsigned int index = 0;
  // The range is tested on the wide integer, before the cast: 65536 cast first would turn into set
  // 0 and pass. A refused value leaves the caller's set as it was.
  if (!Ogre::StringConverter::parse(value, index) || index > 7) return false;
  *set = static_cast<unsigned short>(index);
  return true;
}

Parameter::Content texcoordContent(unsigned short index)
{
  // Relies on the eight coordinate contents having consecutive values: index 2 gives
  // SPC_TEXTURE_COORDINATE2.
  return Parameter::Content(Parameter::SPC_TEXTURE_COORDINATE0 + index);
}
}  // namespace

// Names the engine extends are handled here, and the rest fall through to the system's class.
// False means the value was refused.
bool SNormalMapLighting::setParameter(const Ogre::String& name, const Ogre::String& value)
{
  if (name == "height_scale") {
    if (!parseScale(value, &heightScale_)) return false;
    // Set only once a scale has parsed. Without it addFunctionInvocations leaves the system's own
    // parallax call in place.
    hasHeightScale_ = true;
    return true;
  }
  if (name == "two_sided") {
    // Returns true whatever the text, so a value of this parameter is never refused.
    twoSided_ = QV7parseSwitch(value);
    return true;
  }
  if (name == "normalmap_space") {
    const Ogre::String space = spaceName(value);
    // The system's class gets the mapped name, so "parallax_occlusion" reaches it as "parallax";
    // an unknown space stops before that call.
    return !space.empty() && NormalMapLighting::setParameter(name, space);
  }
  // The system's own form accepts the set and keeps none.
  if (name == "texcoord_index") {
    unsigned short set = 0;
    if (!parseCoordinateSet(value, &set)) return false;
    setTexCoordIndex(set);
    return true;
  }
  return NormalMapLighting::setParameter(name, value);
}

void SNormalMapLighting::copyFrom(const SubRenderState& rhs)
{
  NormalMapLighting::copyFrom(rhs);
  // A source of another type hands over only what the system's copy takes; the three fields here
  // then keep their values.
  if (auto* other = dynamic_cast<const SNormalMapLighting*>(&rhs)) {
    hasHeightScale_ = other->hasHeightScale_;
    heightScale_ = other->heightScale_;
    twoSided_ = other->twoSided_;
  }
}

bool SNormalMapLighting::resolveDependencies(ProgramSet* programSet)
{
  if (!NormalMapLighting::resolveDependencies(programSet)) return false;
  // Added whether or not a call is rewritten later, since the rewriting happens only in
  // addFunctionInvocations.
  programSet->getCpuProgram(Ogre::GPT_FRAGMENT_PROGRAM)->addDependency(QV7_LIB_NORMAL_MAP);
  return true;
}

bool SNormalMapLighting::addFunctionInvocations(ProgramSet* programSet)
{
  // The system's calls have to be in the pixel main first: the code below adds none of its own, it
  // finds two of them by name and rewrites them.
  if (!NormalMapLighting::addFunctionInvocations(programSet)) return false;
  Function* psMain = programSet->getCpuProgram(Ogre::GPT_FRAGMENT_PROGRAM)->getMain();
  // The system's parallax moves by a fixed scale and bias; the engine's by
  // the given scale, from zero at height zero.
  FunctionInvocation* parallax = hasHeightScale_ && getNormalMapSpace() == NMS_PARALLAX
                                     ? QV7findCall(psMain, "SGX_Generate_Parallax_Texcoord")
                                     : nullptr;
  if (parallax) {
    FunctionAtom::OperandVector ops = parallax->getOperandList();
    // The rewrite goes by operand position, so a call of another shape fails the stage instead of
    // having the wrong operand replaced.
    if (ops.size() != 5) return false;
    // Only operand 3 changes, from the system's scale and bias to the scale alone; the other four
    // keep their places, which is the operand order SNormalMap also uses for this function.
    ops[3] = In(heightScale_);
    QV7rewriteCall(parallax, "QV7_ParallaxTexcoord", ops);
  }
  FunctionInvocation* fetch = twoSided_ ? QV7findCall(psMain, "SGX_FetchNormal") : nullptr;
  if (fetch) {
    // Resolved only when there is a fetch to rewrite, so one-sided materials take on no facing
    // inputs.
    const SFacingInputs facing = QV7resolveFacing(programSet);
    FunctionAtom::OperandVector ops = fetch->getOperandList();
    if (ops.size() != 3) return false;
    // The two facing inputs go in before the last operand, which turns three operands into five.
    QV7rewriteCall(fetch, "QV7_FetchNormalFacing",
                   {ops[0], ops[1], In(facing.surfaceNormal), In(facing.viewPosition), ops[2]});
  }
  return true;
}

SubRenderState* SNormalMapLightingFactory::createInstanceImpl() { return OGRE_NEW SNormalMapLighting(); }

const Ogre::String& SNormalMap::getType() const { return SRS_NORMAL_MAP; }

void SNormalMap::copyFrom(const SubRenderState& rhs)
{
  // The cast is unchecked, so rhs must be an SNormalMap. Only the settings are copied: the sampler
  // index and the resolved parameters belong to one target pass and its programs, and each
  // instance obtains its own.
  const auto& other = static_cast<const SNormalMap&>(rhs);
  texture_ = other.texture_;
  texcoordIndex_ = other.texcoordIndex_;
  space_ = other.space_;
  heightScale_ = other.heightScale_;
}

bool SNormalMap::setParameter(const Ogre::String& name, const Ogre::String& value)
{
  if (name == "texture") {
    texture_ = value;
    return true;
  }
  if (name == "texcoord_index") return parseCoordinateSet(value, &texcoordIndex_);
  if (name == "normalmap_space") {
    const Ogre::String space = spaceName(value);
    if (space.empty()) return false;
    // "parallax_occlusion" ends up as SPACE_PARALLAX too, since spaceName has already mapped it.
    space_ = space == "object_space" ? SPACE_OBJECT : space == "parallax" ? SPACE_PARALLAX : SPACE_TANGENT;
    return true;
  }
  if (name == "height_scale") return parseScale(value, &heightScale_);
  return false;
}

bool SNormalMap::preAddToRenderState(const RenderState*, Ogre::Pass*, Ogre::Pass* dstPass)
{
  // Without a texture the stage declines to be added, and the target pass gets no unit.
  if (texture_.empty()) return false;
  Ogre::TextureUnitState* unit = dstPass->createTextureUnitState(texture_, texcoordIndex_);
  unit->setName("QV7/NormalMap");
  // The unit just created is the last one, so its index is the count less one: a pass that had two
  // units now has three, and the sampler is 2. Another unit created in between would make this
  // wrong.
  sampler_ = static_cast<unsigned short>(dstPass->getNumTextureUnitStates() - 1);
  return true;
}

bool SNormalMap::resolveParameters(ProgramSet* programSet)
{
  Program* vs = programSet->getCpuProgram(Ogre::GPT_VERTEX_PROGRAM);
  Program* ps = programSet->getCpuProgram(Ogre::GPT_FRAGMENT_PROGRAM);
  Function* vsMain = vs->getMain();
  Function* psMain = ps->getMain();
  mapSampler_ = ps->resolveParameter(Ogre::GCT_SAMPLER2D, sampler_, Ogre::GPV_GLOBAL, "gQV7NormalMapSampler");
  vsTexcoord_ = vsMain->resolveInputParameter(texcoordContent(texcoordIndex_), Ogre::GCT_FLOAT2);
  vsOutTexcoord_ = vsMain->resolveOutputParameter(texcoordContent(texcoordIndex_), Ogre::GCT_FLOAT2);
  // Resolved from the vertex output so that both programs agree on the semantic; the output must
  // therefore exist first.
  psTexcoord_ = psMain->resolveInputParameter(vsOutTexcoord_);
  psViewNormal_ = psMain->resolveLocalParameter(Parameter::SPC_NORMAL_VIEW_SPACE, Ogre::GCT_FLOAT3);
  // Object space needs no tangent frame and leaves here with the members below unresolved.
  // addFunctionInvocations has to branch on the same condition before it uses them.
  if (space_ == SPACE_OBJECT) {
    psNormalMatrix_ = ps->resolveParameter(Ogre::GpuProgramParameters::ACT_NORMAL_MATRIX);
    return mapSampler_ && vsTexcoord_ && psTexcoord_ && psNormalMatrix_ && psViewNormal_;
  }
  worldView_ = vs->resolveParameter(Ogre::GpuProgramParameters::ACT_WORLDVIEW_MATRIX);
  vsNormalMatrix_ = vs->resolveParameter(Ogre::GpuProgramParameters::ACT_NORMAL_MATRIX);
  vsNormal_ = vsMain->resolveInputParameter(Parameter::SPC_NORMAL_OBJECT_SPACE, Ogre::GCT_FLOAT3);
  vsTangent_ = vsMain->resolveInputParameter(Parameter::SPC_TANGENT_OBJECT_SPACE, Ogre::GCT_FLOAT3);
  vsOutNormal_ = vsMain->resolveOutputParameter(Parameter::SPC_NORMAL_VIEW_SPACE, Ogre::GCT_FLOAT3);
  vsOutTangent_ = vsMain->resolveOutputParameter(Parameter::SPC_TANGENT_VIEW_SPACE, Ogre::GCT_FLOAT3);
  psNormal_ = psMain->resolveInputParameter(vsOutNormal_);
  psTangent_ = psMain->resolveInputParameter(vsOutTangent_);
  if (space_ == SPACE_PARALLAX) {
    vsPosition_ = vsMain->resolveInputParameter(Parameter::SPC_POSITION_OBJECT_SPACE, Ogre::GCT_FLOAT4);
    vsOutPosition_ = vsMain->resolveOutputParameter(Parameter::SPC_POSITION_VIEW_SPACE, Ogre::GCT_FLOAT3);
    psPosition_ = psMain->resolveInputParameter(vsOutPosition_);
    psEye_ = psMain->resolveLocalParameter(Ogre::GCT_FLOAT3, "lQV7EyeTangent");
    // Checked inside the branch because these stay unresolved in tangent space, where the final
    // check must not ask for them.
    if (!vsPosition_ || !psPosition_ || !psEye_) return false;
  }
  return mapSampler_ && vsTexcoord_ && psTexcoord_ && psViewNormal_ && worldView_ && vsNormalMatrix_ && vsNormal_ &&
         vsTangent_ && psNormal_ && psTangent_;
}

bool SNormalMap::resolveDependencies(ProgramSet* programSet)
{
  programSet->getCpuProgram(Ogre::GPT_VERTEX_PROGRAM)->addDependency(FFP_LIB_TRANSFORM);
  programSet->getCpuProgram(Ogre::GPT_FRAGMENT_PROGRAM)->addDependency(QV7_LIB_NORMAL_MAP);
  return true;
}

bool SNormalMap::addFunctionInvocations(ProgramSet* programSet)
{
  Function* vsMain = programSet->getCpuProgram(Ogre::GPT_VERTEX_PROGRAM)->getMain();
  Function* psMain = programSet->getCpuProgram(Ogre::GPT_FRAGMENT_PROGRAM)->getMain();
  const FunctionStageRef vsStage = vsMain->getStage(FFP_VS_TEXTURING);
  vsStage.assign(In(vsTexcoord_).xy(), Out(vsOutTexcoord_));
  const FunctionStageRef psStage = psMain->getStage(NORMAL_ORDER);
  if (space_ == SPACE_OBJECT) {
    psStage.callFunction("QV7_NormalObjectToView", {In(mapSampler_), In(psTexcoord_), In(psNormalMatrix_),
                                                     Out(psViewNormal_)});
    return true;
  }
  // The tangent lies in the surface and takes the world-view matrix, while the normal needs the
  // normal matrix to stay perpendicular under uneven scale. With x doubled, tangent (1,-1,0)
  // becomes (2,-1,0) and normal (1,1,0) becomes (0.5,1,0), dot product 0; the same matrix for both
  // would give (2,1,0) and 3.
  vsStage.callFunction(FFP_FUNC_TRANSFORM, In(worldView_), In(vsTangent_), Out(vsOutTangent_));
  vsStage.callFunction(FFP_FUNC_TRANSFORM, In(vsNormalMatrix_), In(vsNormal_), Out(vsOutNormal_));
  if (space_ == SPACE_PARALLAX) {
    vsStage.callFunction(FFP_FUNC_TRANSFORM, In(worldView_), In(vsPosition_), Out(vsOutPosition_));
    // Every map on the coordinate set samples at the moved coordinates.
    const FunctionStageRef move = psMain->getStage(PARALLAX_ORDER);
    move.callFunction("QV7_EyeTangent", {In(psTangent_), In(psNormal_), In(psPosition_), Out(psEye_)});
    // Reads and overwrites the same coordinates, and needs the eye vector from the call before it.
    // The normal read below uses them as well, so PARALLAX_ORDER has to come before NORMAL_ORDER.
    move.callFunction("QV7_ParallaxTexcoord",
                      {In(mapSampler_), In(psTexcoord_), In(psEye_), In(heightScale_), Out(psTexcoord_)});
  }
  psStage.callFunction("QV7_NormalTangentToView", {In(mapSampler_), In(psTexcoord_), In(psTangent_), In(psNormal_),
                                                    Out(psViewNormal_)});
  return true;
}

const Ogre::String& SNormalMapFactory::getType() const { return SRS_NORMAL_MAP; }

SubRenderState* SNormalMapFactory::createInstanceImpl() { return OGRE_NEW SNormalMap(); }

}  // namespace QV7
