// QV7::SVirtualPointer, a pointing device inside the scene: a node (type 11)
// carrying a narrow ray camera that looks along the node's axis and follows
// it. Update picks what lies in front of it (a small camera selection
// buffer names the sub-entity, then the exact or the bounding-box cast
// refines it); clicks, releases, moves and wheel turns go to the widget on
// the picked material under the pointer's own input identifier, so that
// several pointers' presses stay apart.
//
// The pick may outlive what it names: every use but UnClick validates it
// first, and a pick whose scene, entity or material is gone is reset.
// VM thread only; scripts drive it through the engine natives.
#pragma once
#include <OgreCamera.h>

#include <cstdint>
#include <string>

#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_raycast.h"
#include "plugins/qv7engine/core/qv7_window.h"

namespace QV7 {

class SSubEntityCameraSelectorBuffer;
class SMaterial;

// A mouse button as scripts number it.
using MouseButtonId = int;

// The identifier the next pointer takes; never reused.
extern int32_t VIRTUAL_POINTER_ID;

class SVirtualPointer : public SNode {
 public:
  SVirtualPointer(SScene* scene, const std::string& name, float maxLength);
  ~SVirtualPointer() override;

  void SetEnable(const bool& enable);
  bool GetEnable() const { return enabled_; }
  // 0 counts as the bounding-box mode; a change rebuilds an existing buffer.
  void SetSelectorMode(SWindow::SelectorMode mode);
  SWindow::SelectorMode GetSelectorMode() const { return mode_; }
  void SetMaxLength(const float& length);
  float GetMaxLength() const { return maxLength_; }
  int32_t GetID() const { return id_; }
  Ogre::Camera* GetOgreCamera() const { return camera_; }
  SSubEntityCameraSelectorBuffer* GetSelectorBuffer() const { return buffer_; }

  // A new pick along the node's axis (nothing while disabled).
  void Update();
  const SRaycastResult& GetRaycastResult() const { return pick_; }
  // While disabled: 0, zero, 0, null and null.
  float GetLength() const;
  Ogre::Vector3 GetTargetPosition() const;
  int32_t GetSelectedSubEntity() const;
  SEntity* GetSelectedObject();
  SMaterial* GetSelectedMaterial();
  bool HasWidgetUnder() const;

  bool Click(MouseButtonId button);
  void UnClick(MouseButtonId button);
  bool MoveCursor(MouseButtonId button);
  bool Wheel(int32_t delta);
  void CheckRayCastValidity();

 private:
  Ogre::Ray centreRay() const;

  Ogre::Camera* camera_ = nullptr;
  bool enabled_ = false;
  uint32_t bufferSize_ = 32;
  float maxLength_;
  SWindow::SelectorMode mode_ = SWindow::SELECTOR_BOUNDING;
  SSubEntityCameraSelectorBuffer* buffer_ = nullptr;
  SRaycastResult pick_;
  int32_t id_;
};

}  // namespace QV7
