// The slice-plane clip stage of the shader system.
#include "plugins/qv7engine/materials/qv7_clip_plane_stage.h"

#include <OgrePass.h>
#include <OgreShaderFunction.h>
#include <OgreShaderProgram.h>
#include <OgreShaderProgramSet.h>

#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_pass.h"
#include "plugins/qv7engine/materials/qv7_shader_stages.h"
#include "plugins/qv7engine/materials/qv7_technique.h"

namespace QV7 {

namespace {
using namespace Ogre::RTShader;
// Places the stage among the shader system's other stages; the position of its calls inside the
// entry functions is kCallOrder's matter.
constexpr int kClipOrder = 1000;
// Used in both entry functions. In the fragment program 100 comes before the built-in texturing at
// 200, so clipping precedes that work.
constexpr int kCallOrder = 100;
}  // namespace

const Ogre::String& FFPClipPLane::getType() const { return SRS_CLIP_PLANE; }

int FFPClipPLane::getExecutionOrder() const { return kClipOrder; }

// The members are parameters tied to one program set, and resolveParameters fills them anew, so
// there is nothing to carry over.
void FFPClipPLane::copyFrom(const SubRenderState&) {}

void FFPClipPLane::updateGpuProgramsParams(Ogre::Renderable*, const Ogre::Pass*, const Ogre::AutoParamDataSource*,
                                           const Ogre::LightList*)
{
  // The root may be gone while programs still exist; the uniform then keeps its last value.
  SRoot* root = SRoot::getSingletonPtr();
  // setGpuParameter writes nothing while the uniform has no storage.
  if (slicePlane_ && root) slicePlane_->setGpuParameter(root->GetSlicePlane());
}

bool FFPClipPLane::preAddToRenderState(const RenderState*, Ogre::Pass* srcPass, Ogre::Pass*)
{
  const SPass* wrapper = QV7boundPass(srcPass);
  if (!wrapper) return false;
  const STechnique* technique = wrapper->GetTechnique();
  // A wrapper without a technique yields a null material, which the return below turns into a
  // refusal, so the stage is left out.
  const SMaterial* material = technique ? technique->GetParentMaterial() : nullptr;
  SRoot* root = SRoot::getSingletonPtr();
  return material && !material->GetIgnoreSlicePlane() && root && root->GetSlicePlaneState();
}

bool FFPClipPLane::resolveParameters(ProgramSet* programSet)
{
  Program* vs = programSet->getCpuProgram(Ogre::GPT_VERTEX_PROGRAM);
  Program* fs = programSet->getCpuProgram(Ogre::GPT_FRAGMENT_PROGRAM);
  Function* vsMain = vs->getEntryPointFunction();
  Function* fsMain = fs->getEntryPointFunction();
  // World matrix alone, without view or projection: the position must be in the same space as the
  // root's plane.
  worldMatrix_ = vs->resolveParameter(Ogre::GpuProgramParameters::ACT_WORLD_MATRIX);
  objectPosition_ = vsMain->resolveInputParameter(Parameter::SPC_POSITION_OBJECT_SPACE);
  worldPositionOut_ = vsMain->resolveOutputParameter(Parameter::SPC_POSITION_WORLD_SPACE);
  // Resolved from the vertex output so that both programs share one interpolated value; the output
  // must therefore be resolved first.
  worldPositionIn_ = fsMain->resolveInputParameter(worldPositionOut_);
  // Index -1 lets the program pick a free one. This is a plain named uniform, not an automatic
  // constant, so its value comes from updateGpuProgramsParams.
  slicePlane_ = fs->resolveParameter(Ogre::GCT_FLOAT4, -1, Ogre::GPV_GLOBAL, "slicePlane");
  return true;
}

bool FFPClipPLane::resolveDependencies(ProgramSet* programSet)
{
  // These libraries define the two functions that addFunctionInvocations calls by name.
  programSet->getCpuProgram(Ogre::GPT_VERTEX_PROGRAM)->addDependency("FFPLib_Transform");
  programSet->getCpuProgram(Ogre::GPT_FRAGMENT_PROGRAM)->addDependency("FFPLib_ClipPlane");
  return true;
}

bool FFPClipPLane::addFunctionInvocations(ProgramSet* programSet)
{
  Function* vsMain = programSet->getCpuProgram(Ogre::GPT_VERTEX_PROGRAM)->getEntryPointFunction();
  Function* fsMain = programSet->getCpuProgram(Ogre::GPT_FRAGMENT_PROGRAM)->getEntryPointFunction();
  vsMain->getStage(kCallOrder).callFunction("FFP_Transform", In(worldMatrix_), In(objectPosition_),
                                            Out(worldPositionOut_));
  // No output operand: the call's whole effect is to discard the fragment or let it pass.
  fsMain->getStage(kCallOrder).callFunction("FFP_Clip_Plane", {In(slicePlane_), In(worldPositionIn_)});
  return true;
}

const Ogre::String& FFPClipPLaneFactory::getType() const { return SRS_CLIP_PLANE; }

SubRenderState* FFPClipPLaneFactory::createInstanceImpl() { return OGRE_NEW FFPClipPLane(); }

}  // namespace QV7
