// QV7::CSMGpuConstants, the one set of GPU constants every cascaded
// shadow receiver shares: how to reach each cascade's shadow texture from
// the first cascade's. The cascade setup updates it as it places the
// cascades of a light, the first one before the others in each frame, so
// the first cascade's values are current when the others are computed.
//
// Invariant: one object per process, from the root's renderer start to its
// end; the shared parameter set "params_shadowMatrixScaleBias" holds one
// 4-float constant "texMatrixScaleBias" + i for each cascade i after the
// first.
#pragma once
#include <OgreGpuProgramParams.h>
#include <OgreMatrix4.h>
#include <OgreSingleton.h>

#include <cstddef>

namespace Ogre {
class Camera;
}

namespace QV7 {

class CSMGpuConstants : public Ogre::Singleton<CSMGpuConstants> {
 public:
  // A second object throws the renderer's singleton error.
  CSMGpuConstants();
  // Removes the set's definitions; the set's name stays with the renderer.
  ~CSMGpuConstants();

  // The one object, made on first use.
  static CSMGpuConstants& getSingleton();
  static CSMGpuConstants* getSingletonPtr();

  // Cascade 0 is remembered; a later cascade i gets its scale and bias
  // relative to it in "texMatrixScaleBias" + i.
  void updateCascade(const Ogre::Camera& texCam, size_t index);

 private:
  Ogre::GpuSharedParametersPtr sharedParams_;
  Ogre::Matrix4 firstCascadeViewMatrix_ = Ogre::Matrix4::IDENTITY;
  float firstCascadeCamWidth_ = 1;
  float viewRange_ = 1;
  size_t cascadeCount_ = 4;
};

}  // namespace QV7
