// Two-sided per-pixel lighting and the helpers of the normal-map stages.
#include "plugins/qv7engine/materials/qv7_two_sided_lighting.h"

#include <OgreShaderProgramSet.h>
#include <OgreStringConverter.h>

namespace QV7 {

const char* const QV7_LIB_NORMAL_MAP = "QV7Lib_NormalMap";

namespace {
using namespace Ogre::RTShader;

// A call's function name is the shader system's protected field; a
// pointer to it is taken through a derived class.
struct CallName : FunctionAtom {
  static Ogre::String FunctionAtom::*field() { return &CallName::mFunctionName; }
};
}  // namespace

// Case is folded on a copy, so "Yes" and "ON" count as set. Blanks are not trimmed: " on" is not
// set.
bool QV7parseSwitch(const Ogre::String& value)
{
  Ogre::String v = value;
  Ogre::StringUtil::toLowerCase(v);
  return v == "1" || v == "true" || v == "yes" || v == "on";
}

// Atoms of other kinds fail the cast and are passed over. The result still belongs to the
// function.
FunctionInvocation* QV7findCall(Function* entry, const Ogre::String& function)
{
  for (FunctionAtom* atom : entry->getAtomInstances()) {
    auto* call = dynamic_cast<FunctionInvocation*>(atom);
    if (call && call->getFunctionName() == function) return call;
  }
  return nullptr;
}

// Name and operands are replaced together, since the new function need not take the old one's
// arguments. The atom itself stays in its list, which is what keeps its place among the others.
void QV7rewriteCall(FunctionInvocation* call, const Ogre::String& function, const FunctionAtom::OperandVector& operands)
{
  call->*CallName::field() = function;
  call->setOperands(operands);
}

// Asks for each vertex output first and computes only what is lacking, so a value that another
// stage already passes on is not written twice. The fragment inputs are resolved from those same
// outputs, which keeps both programs' declarations matched.
SFacingInputs QV7resolveFacing(ProgramSet* programSet)
{
  Program* vs = programSet->getCpuProgram(Ogre::GPT_VERTEX_PROGRAM);
  Function* vsMain = vs->getMain();
  Function* psMain = programSet->getCpuProgram(Ogre::GPT_FRAGMENT_PROGRAM)->getMain();
  const FunctionStageRef stage = vsMain->getStage(FFP_VS_LIGHTING);
  ParameterPtr viewPosition = vsMain->getOutputParameter(Parameter::SPC_POSITION_VIEW_SPACE, Ogre::GCT_FLOAT3);
  if (!viewPosition) {
    viewPosition = vsMain->resolveOutputParameter(Parameter::SPC_POSITION_VIEW_SPACE, Ogre::GCT_FLOAT3);
    stage.callFunction(FFP_FUNC_TRANSFORM, In(vs->resolveParameter(Ogre::GpuProgramParameters::ACT_WORLDVIEW_MATRIX)),
                       In(vsMain->resolveInputParameter(Parameter::SPC_POSITION_OBJECT_SPACE, Ogre::GCT_FLOAT4)),
                       Out(viewPosition));
  }
  ParameterPtr normal = vsMain->getOutputParameter(Parameter::SPC_NORMAL_VIEW_SPACE, Ogre::GCT_FLOAT3);
  if (!normal) {
    normal = vsMain->resolveOutputParameter(Parameter::SPC_NORMAL_VIEW_SPACE, Ogre::GCT_FLOAT3);
    // Normals go through the normal matrix, not the world-view matrix used for the position, so
    // they stay perpendicular under uneven scaling.
    stage.callFunction(FFP_FUNC_TRANSFORM, In(vs->resolveParameter(Ogre::GpuProgramParameters::ACT_NORMAL_MATRIX)),
                       In(vsMain->resolveInputParameter(Parameter::SPC_NORMAL_OBJECT_SPACE, Ogre::GCT_FLOAT3)),
                       Out(normal));
  }
  return {psMain->resolveInputParameter(viewPosition), psMain->resolveInputParameter(normal)};
}

// Names other than "two_sided" go on to the base, whose answer is returned.
bool SPerPixelLighting::setParameter(const Ogre::String& name, const Ogre::String& value)
{
  if (name == "two_sided") {
    twoSided_ = QV7parseSwitch(value);
    return true;
  }
  return PerPixelLighting::setParameter(name, value);
}

// A source of another type still gives its base settings and leaves the switch here unchanged.
void SPerPixelLighting::copyFrom(const SubRenderState& rhs)
{
  PerPixelLighting::copyFrom(rhs);
  if (auto* other = dynamic_cast<const SPerPixelLighting*>(&rhs)) twoSided_ = other->twoSided_;
}

// The library is needed only for the facing call, so one-sided programs do without it.
bool SPerPixelLighting::resolveDependencies(ProgramSet* programSet)
{
  if (!PerPixelLighting::resolveDependencies(programSet)) return false;
  if (twoSided_) programSet->getCpuProgram(Ogre::GPT_FRAGMENT_PROGRAM)->addDependency(QV7_LIB_NORMAL_MAP);
  return true;
}

bool SPerPixelLighting::addFunctionInvocations(ProgramSet* programSet)
{
  // The base goes first, so that the facing inputs below find the outputs it has already made.
  if (!PerPixelLighting::addFunctionInvocations(programSet)) return false;
  if (!twoSided_) return true;
  Function* psMain = programSet->getCpuProgram(Ogre::GPT_FRAGMENT_PROGRAM)->getMain();
  const SFacingInputs facing = QV7resolveFacing(programSet);
  // The lights are summed from the colour stage's start on.
  psMain->getStage(FFP_PS_PRE_PROCESS + 50)
      .callFunction("QV7_FaceViewer", {In(facing.surfaceNormal), In(facing.viewPosition), InOut(facing.surfaceNormal)});
  return true;
}

SubRenderState* SPerPixelLightingFactory::createInstanceImpl() { return OGRE_NEW SPerPixelLighting(); }

}  // namespace QV7
