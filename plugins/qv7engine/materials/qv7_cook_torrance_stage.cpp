// The metal/roughness lighting stage: its programs' parameters and calls,
// its parameters by name, and its form in material scripts.
#include "plugins/qv7engine/materials/qv7_cook_torrance_stage.h"

#include <OgreMaterialSerializer.h>
#include <OgrePass.h>
#include <OgreScriptCompiler.h>
#include <OgreShaderFFPRenderState.h>
#include <OgreShaderProgram.h>
#include <OgreShaderProgramSet.h>
#include <OgreShaderRenderState.h>
#include <OgreTextureUnitState.h>

#include <vector>

#include "plugins/qv7engine/materials/qv7_shader_stages.h"

namespace QV7 {

namespace {
using namespace Ogre::RTShader;
using Auto = Ogre::GpuProgramParameters;

// Stage orders inside the programs' entry functions.
constexpr int kVertexOrder = FFP_VS_LIGHTING + 1;
constexpr int kMaterialOrder = 350;  // after the built-in texturing's 200
// Must stay above kMaterialOrder, because PBR_Lights reads the locals that the material step
// writes.
constexpr int kLightingOrder = 360;
}  // namespace

const Ogre::String& AdvancedCookTorranceLighting::getType() const { return SRS_ADV_COOK_TORRANCE_LIGHTING; }

// Stages with a lower order have added their parameters by the time createCpuSubPrograms runs,
// which is why it can look for a skinned position or a mapped normal.
int AdvancedCookTorranceLighting::getExecutionOrder() const { return FFP_LIGHTING; }

void AdvancedCookTorranceLighting::copyFrom(const SubRenderState& rhs)
{
  // Unchecked cast: rhs has to be a stage of this type. The sampler index is not copied, since
  // preAddToRenderState sets it for the destination pass whenever there is a map.
  const auto& other = static_cast<const AdvancedCookTorranceLighting&>(rhs);
  metalRoughnessMap_ = other.metalRoughnessMap_;
  occlusion_ = other.occlusion_;
  lightCount_ = other.lightCount_;
}

bool AdvancedCookTorranceLighting::setParameter(const Ogre::String& name, const Ogre::String& value)
{
  // Comes before the name check, so an empty texture name is refused and cannot clear a map that
  // is already set.
  if (value.empty()) return false;
  if (name == "texture") {
    metalRoughnessMap_ = value;
    return true;
  }
  if (name == "occlusion") {
    // The match is exact and in capitals; any other non-empty value switches occlusion off and
    // still counts as accepted.
    occlusion_ = value == "ON" || value == "YES";
    return true;
  }
  return false;
}

bool AdvancedCookTorranceLighting::preAddToRenderState(const RenderState* renderState, Ogre::Pass* srcPass,
                                                       Ogre::Pass* dstPass)
{
  // Returning false keeps the stage out of passes that have lighting disabled.
  if (!srcPass->getLightingEnabled()) return false;
  const Ogre::Vector3i& count = renderState->getLightCount();
  // All kinds of light share the same arrays, so only the sum matters: counts of 2, 1 and 1 give
  // 4.
  lightCount_ = count[0] + count[1] + count[2];
  if (!metalRoughnessMap_.empty()) {
    dstPass->createTextureUnitState(metalRoughnessMap_, 0);
    // The new unit is the last one, so its index is the count less one: a pass with two units
    // grows to three and the sampler gets 2. Read it before anything else adds a unit.
    metalRoughnessSampler_ = static_cast<Ogre::uint8>(dstPass->getNumTextureUnitStates() - 1);
  }
  return true;
}

bool AdvancedCookTorranceLighting::createCpuSubPrograms(ProgramSet* programSet)
{
  Program* vsProgram = programSet->getCpuProgram(Ogre::GPT_VERTEX_PROGRAM);
  Program* psProgram = programSet->getCpuProgram(Ogre::GPT_FRAGMENT_PROGRAM);
  Function* vsMain = vsProgram->getMain();
  Function* psMain = psProgram->getMain();

  vsProgram->addDependency(FFP_LIB_TRANSFORM);
  psProgram->addDependency(FFP_LIB_TRANSFORM);
  psProgram->addDependency(FFP_LIB_TEXTURING);
  psProgram->addDependency("SGXLib_CookTorrance");
  // Must equal the size of the light arrays resolved further down; both come from lightCount_.
  psProgram->addPreprocessorDefines(Ogre::StringUtil::format("LIGHT_COUNT=%d", lightCount_));

  FunctionStageRef vsStage = vsMain->getStage(kVertexOrder);

  // Texture coordinates of set 0, passed through unless a stage already does.
  ParameterPtr vsOutTexcoord = vsMain->getOutputParameter(Parameter::SPC_TEXTURE_COORDINATE0, Ogre::GCT_FLOAT2);
  // The get call only looks and returns null when no stage made the output, while the resolve
  // calls create what is missing. Resolving first would hide whether the copy is still needed.
  if (!vsOutTexcoord) {
    ParameterPtr vsInTexcoord = vsMain->resolveInputParameter(Parameter::SPC_TEXTURE_COORDINATE0, Ogre::GCT_FLOAT2);
    vsOutTexcoord = vsMain->resolveOutputParameter(Parameter::SPC_TEXTURE_COORDINATE0, Ogre::GCT_FLOAT2);
    vsStage.assign(vsInTexcoord, vsOutTexcoord);
  }
  ParameterPtr psInTexcoord = psMain->resolveInputParameter(vsOutTexcoord);

  // A skinning stage leaves the deformed position in a local.
  ParameterPtr vsPosition = vsMain->getLocalParameter(Parameter::SPC_POSITION_OBJECT_SPACE);
  if (!vsPosition) vsPosition = vsMain->resolveInputParameter(Parameter::SPC_POSITION_OBJECT_SPACE, Ogre::GCT_FLOAT4);
  // Lighting happens in view space, matching the view-space light positions and directions passed
  // to PBR_Lights.
  ParameterPtr vsOutViewPos = vsMain->resolveOutputParameter(Parameter::SPC_POSITION_VIEW_SPACE, Ogre::GCT_FLOAT3);
  ParameterPtr psViewPos = psMain->resolveInputParameter(vsOutViewPos);
  UniformParameterPtr worldView = vsProgram->resolveParameter(Auto::ACT_WORLDVIEW_MATRIX);

  // A normal-map stage before this one leaves the pixel's normal in a local.
  ParameterPtr psViewNormal = psMain->getLocalParameter(Parameter::SPC_NORMAL_VIEW_SPACE);
  ParameterPtr vsInNormal, vsOutNormal;
  // With a normal already in a local, vsOutNormal stays null, and that null later skips the normal
  // transform in the vertex program.
  if (!psViewNormal) {
    vsInNormal = vsMain->resolveInputParameter(Parameter::SPC_NORMAL_OBJECT_SPACE, Ogre::GCT_FLOAT3);
    vsOutNormal = vsMain->resolveOutputParameter(Parameter::SPC_NORMAL_VIEW_SPACE, Ogre::GCT_FLOAT3);
    psViewNormal = psMain->resolveInputParameter(vsOutNormal);
  }
  // Read as well as written: it holds the colour left by earlier stages until the material step
  // has taken it into baseColor.
  ParameterPtr psOutColour = psMain->resolveOutputParameter(Parameter::SPC_COLOR_DIFFUSE);

  vsStage.callFunction(FFP_FUNC_TRANSFORM, In(worldView), In(vsPosition), Out(vsOutViewPos));
  if (vsOutNormal) {
    UniformParameterPtr normalMatrix = vsProgram->resolveParameter(Auto::ACT_NORMAL_MATRIX);
    vsStage.mul(In(normalMatrix), In(vsInNormal), Out(vsOutNormal));
  }

  UniformParameterPtr sceneColour = psProgram->resolveParameter(Auto::ACT_DERIVED_SCENE_COLOUR);
  UniformParameterPtr surfaceDiffuse = psProgram->resolveParameter(Auto::ACT_SURFACE_DIFFUSE_COLOUR);
  ParameterPtr baseColor = psMain->resolveLocalParameter(Ogre::GCT_FLOAT4, "baseColor");
  ParameterPtr ambientColor = psMain->resolveLocalParameter(Ogre::GCT_FLOAT4, "ambientColor");
  ParameterPtr metalRoughness = psMain->resolveLocalParameter(Ogre::GCT_FLOAT2, "metalRoughness");

  FunctionStageRef psStage = psMain->getStage(kMaterialOrder);
  psStage.assign(sceneColour, ambientColor);

  // metalRoughness is (roughness, metalness): a map's green and blue, as
  // glTF files hold them, else the specular colour's red and green.
  if (!metalRoughnessMap_.empty()) {
    // The index ties this sampler to the texture unit that preAddToRenderState appended for the
    // map.
    UniformParameterPtr sampler =
        psProgram->resolveParameter(Ogre::GCT_SAMPLER2D, "metalRoughnessSampler", metalRoughnessSampler_);
    ParameterPtr mrSample = psMain->resolveLocalParameter(Ogre::GCT_FLOAT4, "mrSample");
    psStage.sampleTexture(sampler, psInTexcoord, mrSample);
    // A sample of (1, 0.4, 0.9) gives roughness 0.4 and metalness 0.9.
    psStage.assign(In(mrSample).mask(Operand::OPM_YZ), Out(metalRoughness));
    // Red scales the ambient term alone: red 0.5 turns an ambient of 0.2 into 0.1. Without a map
    // the occlusion setting has no effect.
    if (occlusion_) psStage.mul(In(ambientColor).xyz(), In(mrSample).x(), Out(ambientColor).xyz());
  } else {
    UniformParameterPtr specular = psProgram->resolveParameter(Auto::ACT_SURFACE_SPECULAR_COLOUR);
    psStage.assign(In(specular).xy(), Out(metalRoughness));
  }

  // The pixel's parameters stay locals of the entry function: later
  // stages (image-based lighting) read them by name.
  ParameterPtr pixelDiffuse = psMain->resolveLocalParameter(Ogre::GCT_FLOAT3, "pixelDiffuse");
  ParameterPtr pixelF0 = psMain->resolveLocalParameter(Ogre::GCT_FLOAT3, "pixelF0");
  ParameterPtr pixelRoughness = psMain->resolveLocalParameter(Ogre::GCT_FLOAT1, "pixelRoughness");

  // Has to precede the reset of psOutColour below, or the base colour would be black. A surface
  // diffuse of 0.5 and an incoming 0.8 give 0.4.
  psStage.mul(In(surfaceDiffuse).xyz(), In(psOutColour).xyz(), Out(baseColor).xyz());
  // PBR_Lights takes this colour as an in-out operand, so it must start from zero rather than from
  // the texture's colour.
  psStage.assign(In(Ogre::Vector3::ZERO), Out(psOutColour).xyz());
  // Alpha is not reset but multiplied: 0.5 from the surface and 0.5 from earlier stages leave
  // 0.25.
  psStage.mul(In(surfaceDiffuse).w(), In(psOutColour).w(), Out(psOutColour).w());
  psStage.callFunction("PBR_MakeParams", {In(baseColor).xyz(), In(metalRoughness), Out(pixelDiffuse), Out(pixelF0),
                                          Out(pixelRoughness)});

  // Without lights the colour stays black; only its alpha is set.
  if (lightCount_ <= 0) return true;
  const size_t lights = static_cast<size_t>(lightCount_);
  const auto lightArray = [&](Auto::AutoConstantType type) {
    // The count is passed twice, once as the number of lights the automatic constant covers and
    // once as the array's size; three lights make arrays of three four-component vectors.
    return psProgram->resolveAutoParameterInt(type, Ogre::GCT_FLOAT4, lights, lights);
  };
  UniformParameterPtr positions = lightArray(Auto::ACT_LIGHT_POSITION_VIEW_SPACE_ARRAY);
  UniformParameterPtr colours = lightArray(Auto::ACT_LIGHT_DIFFUSE_COLOUR_POWER_SCALED_ARRAY);
  UniformParameterPtr attenuations = lightArray(Auto::ACT_LIGHT_ATTENUATION_ARRAY);
  UniformParameterPtr spots = lightArray(Auto::ACT_SPOTLIGHT_PARAMS_ARRAY);
  UniformParameterPtr directions = lightArray(Auto::ACT_LIGHT_DIRECTION_VIEW_SPACE_ARRAY);

  std::vector<Operand> operands;
  // The shadow factor exists only if an earlier stage made that local. It goes first, so
  // PBR_Lights is called with 13 operands instead of 12.
  if (ParameterPtr shadow = psMain->getLocalParameter("lShadowFactor")) operands.push_back(In(shadow));
  // Operands are matched by position. Directions go before spots although they were resolved after
  // them, and as both have the same type, a swap would raise no type error.
  for (const Operand& o :
       {In(psViewNormal), In(psViewPos), In(ambientColor), In(positions), In(colours), In(attenuations),
        In(directions), In(spots), In(pixelDiffuse), In(pixelF0), In(pixelRoughness)})
    operands.push_back(o);
  operands.push_back(InOut(psOutColour).xyz());
  psMain->getStage(kLightingOrder).callFunction("PBR_Lights", operands);
  return true;
}

const Ogre::String& AdvancedCookTorranceLightingFactory::getType() const { return SRS_ADV_COOK_TORRANCE_LIGHTING; }

SubRenderState* AdvancedCookTorranceLightingFactory::createInstance(Ogre::ScriptCompiler* compiler,
                                                                    Ogre::PropertyAbstractNode* prop, Ogre::Pass*,
                                                                    SGScriptTranslator* translator)
{
  // Null means the property is not this factory's, which leaves it to others; no error is
  // reported.
  if (prop->name != "lighting_stage" || prop->values.empty()) return nullptr;
  Ogre::AbstractNodeList::const_iterator it = prop->values.begin();
  Ogre::String value;
  if (!SGScriptTranslator::getString(*it, &value) || value != "metal_roughness") return nullptr;
  // Reuses the stage this translator already holds, if there is one, so repeated properties in one
  // pass change a single instance.
  SubRenderState* stage = createOrRetrieveInstance(translator);
  // Two values ("metal_roughness texture") name no map and are no error.
  if (prop->values.size() > 2) {
    ++it;
    bool valid = SGScriptTranslator::getString(*it, &value) && value == "texture";
    if (valid) {
      // For "lighting_stage metal_roughness texture rough.png" the iterator now stands on
      // "rough.png". An empty name fails in setParameter, and values after the third are ignored.
      ++it;
      valid = SGScriptTranslator::getString(*it, &value) && stage->setParameter("texture", value);
    }
    // The error is recorded, but the stage is still returned and goes on without a map from this
    // property.
    if (!valid) compiler->addError(Ogre::ScriptCompiler::CE_INVALIDPARAMETERS, prop->file, prop->line);
  }
  return stage;
}

void AdvancedCookTorranceLightingFactory::writeInstance(Ogre::MaterialSerializer* ser,
                                                        SubRenderState* subRenderState, Ogre::Pass*, Ogre::Pass*)
{
  const auto* stage = static_cast<const AdvancedCookTorranceLighting*>(subRenderState);
  // Writes the form createInstance reads: "lighting_stage metal_roughness", followed by "texture"
  // and the name when a map is set.
  ser->writeAttribute(4, "lighting_stage");
  ser->writeValue("metal_roughness");
  if (stage->GetMetalRoughnessMap().empty()) return;
  ser->writeValue("texture");
  ser->writeValue(stage->GetMetalRoughnessMap());
}

SubRenderState* AdvancedCookTorranceLightingFactory::createInstanceImpl()
{
  return OGRE_NEW AdvancedCookTorranceLighting;
}

}  // namespace QV7
