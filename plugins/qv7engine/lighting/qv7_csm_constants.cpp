// The cascaded shadows' shared GPU constants.
#include "plugins/qv7engine/lighting/qv7_csm_constants.h"

#include <OgreCamera.h>
#include <OgreGpuProgramManager.h>
#include <OgreRenderSystem.h>
#include <OgreRoot.h>

#include <cmath>
#include <string>

// Keeps a scale and bias for each cascade after the first in one shared GPU parameter set.
// Updating cascade 0 writes no constant: it stores that cascade's view matrix, window width and
// depth range in the object. Updates of later cascades are computed against those stored values
// and written by name, so cascade 0 has to come first whenever the cascades move. The object makes
// itself on first access and finds or creates the set as it is built.
template <>
QV7::CSMGpuConstants* Ogre::Singleton<QV7::CSMGpuConstants>::msSingleton = nullptr;

namespace QV7 {

namespace {
const char* const kSetName = "params_shadowMatrixScaleBias";
const char* const kConstantName = "texMatrixScaleBias";
}  // namespace

CSMGpuConstants::CSMGpuConstants()
{
  Ogre::GpuProgramManager& programs = Ogre::GpuProgramManager::getSingleton();
  // A renderer keeps a set's name after its definitions went: a later
  // object of the same renderer takes that set again.
  const auto& sets = programs.getAvailableSharedParameters();
  const auto kept = sets.find(kSetName);
  sharedParams_ = kept != sets.end() ? kept->second : programs.createSharedParameters(kSetName);
  // The count of 4 includes the first cascade, so the definitions end in 1, 2 and 3.
  for (size_t i = 1; i < cascadeCount_; i++)
    sharedParams_->addConstantDefinition(kConstantName + std::to_string(i), Ogre::GCT_FLOAT4, 1);
}

CSMGpuConstants::~CSMGpuConstants()
{
  // The manager may already be gone at shutdown; then there is nothing to clear and just the
  // reference is dropped.
  if (Ogre::GpuProgramManager* programs = Ogre::GpuProgramManager::getSingletonPtr()) {
    const auto& sets = programs->getAvailableSharedParameters();
    const auto set = sets.find(kSetName);
    if (set != sets.end()) set->second->removeAllConstantDefinitions();
  }
  sharedParams_.reset();
}

CSMGpuConstants& CSMGpuConstants::getSingleton() { return *getSingletonPtr(); }

CSMGpuConstants* CSMGpuConstants::getSingletonPtr()
{
  // The Singleton base constructor stores the new object in msSingleton, so the result of new
  // needs no assignment.
  if (!msSingleton) new CSMGpuConstants();
  return msSingleton;
}

void CSMGpuConstants::updateCascade(const Ogre::Camera& texCam, size_t index)
{
  if (index == 0) {
    firstCascadeViewMatrix_ = Ogre::Matrix4(texCam.getViewMatrix()[0]);
    firstCascadeCamWidth_ = texCam.getOrthoWindowWidth();
    viewRange_ = texCam.getFarClipDistance() - texCam.getNearClipDistance();
    return;
  }
  const Ogre::Affine3& view = texCam.getViewMatrix();
  const Ogre::Matrix4& first = firstCascadeViewMatrix_;
  const float width = texCam.getOrthoWindowWidth();
  Ogre::RenderSystem* system = Ogre::Root::getSingleton().getRenderSystem();
  // A depth range of 0 to 1 gives 1, one of -1 to 1 gives 2; without a render system 2 is assumed.
  const float depthSpan =
      system ? std::fabs(system->getMinimumDepthInputValue() - system->getMaximumDepthInputValue()) : 2.0f;
  // With a first width of 10 and a width of 40, a is 2 - 0.5 = 1.5 and the scale 10 / 40 = 0.25.
  // For aligned views, bias before scale keeps the centre: (0.5 + 1.5) * 0.25 = 0.5.
  const float a = 0.5f * width / firstCascadeCamWidth_ - 0.5f;
  const Ogre::Vector4 scaleBias(a + (view[0][3] - first[0][3]) / firstCascadeCamWidth_,
                                a + (first[1][3] - view[1][3]) / firstCascadeCamWidth_,
                                depthSpan * (first[2][3] - view[2][3]) / viewRange_, firstCascadeCamWidth_ / width);
  sharedParams_->setNamedConstant(kConstantName + std::to_string(index), scaleBias);
}

}  // namespace QV7
