// What a viewport owns besides its renderer viewport: its compositors (the
// compositor folder's wrappers) and its ambient-occlusion and HDR handlers.
// Until the post-effect parts are built, a handler is made only when the
// renderer holds its compositor; without it the making throws, as a
// handler whose compositor fails to prepare does.
#pragma once
#include <OgreCompositorManager.h>
#include <OgreException.h>

#include <string>

#include "plugins/qv7engine/compositor/qv7_compositor.h"

namespace QV7 {

class SViewPort;

// A post effect over one compositor resource of the renderer.
class SPostEffectHandler {
 public:
  SPostEffectHandler(SViewPort* viewport, const char* compositor) : viewport_(viewport)
  {
    if (!Ogre::CompositorManager::getSingleton().resourceExists(compositor, Ogre::RGN_INTERNAL) &&
        !Ogre::CompositorManager::getSingleton().resourceExists(compositor, "QV7/Internal"))
      OGRE_EXCEPT(Ogre::Exception::ERR_ITEM_NOT_FOUND, std::string("Compositor ") + compositor + " not found",
                  "SPostEffectHandler::SPostEffectHandler");
  }
  virtual ~SPostEffectHandler() = default;
  void SetEnable(bool on) { enabled_ = on; }
  bool GetEnable() const { return enabled_; }
  SViewPort* GetViewport() const { return viewport_; }

 private:
  SViewPort* viewport_;
  bool enabled_ = false;
};

class SSsaoHandler : public SPostEffectHandler {
 public:
  explicit SSsaoHandler(SViewPort* viewport) : SPostEffectHandler(viewport, "QV7/SSAO") {}
};

class SHdrHandler : public SPostEffectHandler {
 public:
  explicit SHdrHandler(SViewPort* viewport) : SPostEffectHandler(viewport, "QV7/HDR") {}
  static void SetBlurAmount(float v) { values()[0] = v; }
  static void SetEffectAmount(float v) { values()[1] = v; }
  static void SetGamma(float v) { values()[2] = v; }
  // Shared by every HDR viewport: blur, effect, gamma.
  static float* values()
  {
    static float v[3] = {0.2f, 0.3f, 1.0f};
    return v;
  }
};

}  // namespace QV7
