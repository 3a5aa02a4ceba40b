// What a viewport owns besides its renderer viewport: its compositors (the
// compositor folder's wrappers) and its ambient-occlusion and HDR handlers.
// Until the ambient-occlusion effect is built, its handler is made only
// when the renderer holds its compositor; without it the making throws, as
// a handler whose compositor fails to prepare does.
#pragma once
#include <OgreCompositorManager.h>
#include <OgreException.h>

#include <string>

#include "plugins/qv7engine/compositor/qv7_compositor.h"
#include "plugins/qv7engine/posteffects/qv7_hdr.h"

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

}  // namespace QV7
