// QV7::SSubEntityCameraSelectorBuffer, the colour-ID selection buffer a
// camera renders to tell which sub-entity lies under a pixel, as far as the
// virtual pointer calls it. Until the lighting subsystem draws one, it is a
// recording stand-in: construction, enabling and destruction are appended to
// the scene's call list ("SelectorBuffer::..."), and the sub-entity it
// answers is the one last given to SetSelection (null at first).
#pragma once
#include <string>

#include "plugins/qv7engine/core/qv7_scene_parts.h"

namespace Ogre {
class Camera;
class SubEntity;
}  // namespace Ogre

namespace QV7 {

class SSubEntityCameraSelectorBuffer {
 public:
  // Depth is recorded only where the renderer supports it; never here.
  SSubEntityCameraSelectorBuffer(Ogre::Camera* camera, const std::string& name, unsigned width, unsigned height,
                                 bool depth)
      : camera_(camera), name_(name), width_(width), height_(height)
  {
    QV7noteCall("SelectorBuffer::new " + name + " " + std::to_string(width) + " " + std::to_string(height) + " " +
                std::to_string(depth));
  }
  ~SSubEntityCameraSelectorBuffer() { QV7noteCall("SelectorBuffer::delete " + name_); }
  SSubEntityCameraSelectorBuffer(const SSubEntityCameraSelectorBuffer&) = delete;
  SSubEntityCameraSelectorBuffer& operator=(const SSubEntityCameraSelectorBuffer&) = delete;

  void SetEnable(bool on)
  {
    enabled_ = on;
    QV7noteCall("SelectorBuffer::SetEnable " + name_ + " " + std::to_string(on));
  }
  bool GetEnable() const { return enabled_; }
  bool UseDepthBuffer() const { return false; }
  Ogre::Camera* GetCamera() const { return camera_; }
  unsigned GetWidth() const { return width_; }
  unsigned GetHeight() const { return height_; }
  // The sub-entity drawn at that pixel of the last rendering.
  Ogre::SubEntity* GetSelectedSubEntity(int x, int y)
  {
    QV7noteCall("SelectorBuffer::GetSelectedSubEntity " + std::to_string(x) + " " + std::to_string(y));
    return selection_;
  }
  void SetSelection(Ogre::SubEntity* subEntity) { selection_ = subEntity; }

 private:
  Ogre::Camera* camera_;
  std::string name_;
  unsigned width_, height_;
  bool enabled_ = false;
  Ogre::SubEntity* selection_ = nullptr;
};

}  // namespace QV7
