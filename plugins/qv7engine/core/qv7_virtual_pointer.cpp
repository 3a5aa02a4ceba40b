/*
 * Turns a scene node with a narrow camera into a pointer that can pick objects and drive widgets.
 * Update stores what lies at the camera's centre in pick_, and the getters and input methods work
 * from that stored result until the next Update. SetEnable must have switched the pointer on
 * before Update does anything. Since scene objects may vanish between updates,
 * CheckRayCastValidity compares the stored pointers with the live scene and clears the pick when
 * they no longer match.
 */
#include "plugins/qv7engine/core/qv7_virtual_pointer.h"

#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>

#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/lighting/qv7_camera_selector_buffer.h"
#include "plugins/qv7engine/widgets/qv7_widget.h"
#include "plugins/qv7engine/widgets/qv7_widget_manager.h"

namespace QV7 {

// The constructor takes the value and then increments it: the first pointer gets 128, the second
// 129.
int32_t VIRTUAL_POINTER_ID = 128;

namespace {
SWidget* widgetOf(const SMaterial* material) { return material ? material->GetAssociatedWidget() : nullptr; }
}  // namespace

SVirtualPointer::SVirtualPointer(SScene* scene, const std::string& name, float maxLength)
    : SNode(scene, name, SO_VIRTUAL_POINTER), maxLength_(maxLength), id_(VIRTUAL_POINTER_ID++)
{
  camera_ = scene->GetOgreScenePointer()->createCamera("camera_" + name);
  // The angle is in radians, about 5 degrees; with the aspect ratio of 1 the view is a thin square
  // cone around the axis.
  camera_->setFOVy(Ogre::Radian(0.0872665f));
  camera_->setAspectRatio(1);
  camera_->setNearClipDistance(0.01f);
  camera_->setFarClipDistance(maxLength);
  camera_->setCastShadows(false);
  GetOgreSceneNodePointer()->attachObject(camera_);
}

SVirtualPointer::~SVirtualPointer()
{
  // Disabling comes first because it still needs buffer_ and sends the leave event; the buffer
  // then goes before the camera it was built on.
  SetEnable(false);
  delete buffer_;
  buffer_ = nullptr;
  if (camera_->isAttached()) camera_->detachFromParent();
  GetParentScene()->GetOgreScenePointer()->destroyCamera(camera_);
}

void SVirtualPointer::SetEnable(const bool& enable)
{
  if (enable == enabled_) return;
  if (enable) {
    if (!buffer_) buffer_ = new SSubEntityCameraSelectorBuffer(camera_, GetName(), bufferSize_, bufferSize_, false);
    buffer_->SetEnable(true);
    enabled_ = true;
    return;
  }
  // The pick is handed to the widget manager below, so stale pointers must be cleared first. The
  // buffer is only switched off, and the next enabling uses it again.
  CheckRayCastValidity();
  buffer_->SetEnable(false);
  // A widget under the pointer sees it leave.
  SWidgetManager::getSingleton().InjectMouseMove(nullptr, pick_, 0, id_);
  enabled_ = false;
}

void SVirtualPointer::SetSelectorMode(SWindow::SelectorMode mode)
{
  if (mode == mode_) return;
  mode_ = mode == 0 ? SWindow::SELECTOR_BOUNDING : mode;
  if (!buffer_) return;
  delete buffer_;
  buffer_ = new SSubEntityCameraSelectorBuffer(camera_, GetName(), bufferSize_, bufferSize_, false);
  // An enabled pointer keeps picking through its new buffer.
  if (enabled_) buffer_->SetEnable(true);
}

void SVirtualPointer::SetMaxLength(const float& length)
{
  maxLength_ = length;
  // The far plane follows the length, so the selection buffer's camera sees no further than the
  // pointer reaches.
  camera_->setFarClipDistance(length);
}

Ogre::Ray SVirtualPointer::centreRay() const
{
  Ogre::Ray ray = camera_->getCameraToViewportRay(0.5f, 0.5f);
  // The ray keeps the camera's direction but starts at the node itself, so it is not offset by the
  // near plane.
  ray.setOrigin(const_cast<SVirtualPointer*>(this)->GetGlobalPosition());
  return ray;
}

void SVirtualPointer::Update()
{
  if (!enabled_) return;
  // Starts blank, so when the buffer finds nothing under the centre the previous pick is replaced
  // by an empty one.
  SRaycastResult pick;
  // The middle of the view in relative coordinates, matching the buffer's centre pixel: 32 / 2
  // gives (16, 16).
  float x = 0.5f, y = 0.5f;
  SScene* scene = GetParentScene();
  Ogre::SubEntity* sub = nullptr;
  if (!buffer_) {
    scene->GetSimpleRayCast(centreRay(), pick);
  } else if ((sub = buffer_->GetSelectedSubEntity(bufferSize_ / 2, bufferSize_ / 2))) {
    Ogre::Entity* owner = sub->getParent();
    // Position of the picked sub-entity within its owner, e.g. 2 for the third one.
    int32_t index = -1;
    for (size_t i = 0; i < owner->getNumSubEntities(); i++)
      if (owner->getSubEntity(i) == sub) index = static_cast<int32_t>(i);
    if (mode_ == SWindow::SELECTOR_MESH) {
      pick = SRaycast::Cast(camera_, x, y, sub, false);
    } else {
      SEntity* entity = Ogre::any_cast<SEntity*>(sub->getUserObjectBindings().getUserAny("SEntity"));
      const Ogre::MaterialPtr& m = sub->getMaterial();
      SMaterial* material =
          m ? entity->GetParentScene()->GetMaterial(entity->GetGroupName(), m->getName(), true) : nullptr;
      // A material with a widget gets the sub-entity cast even in bounding-box mode; other
      // materials make do with the entity's box.
      if (widgetOf(material)) {
        pick = SRaycast::Cast(camera_, x, y, sub, true);
      } else {
        scene->GetSimpleRayCast(centreRay(), entity, pick);
        // The box cast is given only the entity, so the material comes from the sub-entity the
        // buffer named.
        pick.material = material;
      }
    }
    pick.subEntityIndex = index;
  }
  pick_ = pick;
}

float SVirtualPointer::GetLength() const { return enabled_ ? pick_.distance : 0; }
Ogre::Vector3 SVirtualPointer::GetTargetPosition() const { return enabled_ ? pick_.position : Ogre::Vector3::ZERO; }
int32_t SVirtualPointer::GetSelectedSubEntity() const { return enabled_ ? pick_.subEntityIndex : 0; }

SEntity* SVirtualPointer::GetSelectedObject()
{
  if (!enabled_) return nullptr;
  // May reset pick_, in which case the entity returned is null.
  CheckRayCastValidity();
  return pick_.entity;
}

SMaterial* SVirtualPointer::GetSelectedMaterial()
{
  if (!enabled_) return nullptr;
  CheckRayCastValidity();
  return pick_.material;
}

bool SVirtualPointer::HasWidgetUnder() const
{
  SWidget* widget = enabled_ ? widgetOf(pick_.material) : nullptr;
  return widget && widget->GetMouseEnable();
}

bool SVirtualPointer::Click(MouseButtonId button)
{
  CheckRayCastValidity();
  SWidget* widget = widgetOf(pick_.material);
  return widget ? SWidgetManager::getSingleton().InjectMouseDown(widget, pick_, button, id_) : false;
}

// The widget manager finds the widget that took this identifier's press.
void SVirtualPointer::UnClick(MouseButtonId button) { SWidgetManager::getSingleton().InjectMouseUp(pick_, button, id_); }

bool SVirtualPointer::MoveCursor(MouseButtonId button)
{
  CheckRayCastValidity();
  // Unlike Click, this calls the manager even with no widget under the pointer, passing null as
  // SetEnable does when the pointer leaves.
  return SWidgetManager::getSingleton().InjectMouseMove(widgetOf(pick_.material), pick_, button, id_);
}

bool SVirtualPointer::Wheel(int32_t delta)
{
  CheckRayCastValidity();
  return SWidgetManager::getSingleton().InjectMouseWheel(widgetOf(pick_.material), pick_, delta, id_);
}

// Names alone do not prove the pick: an entity deleted and made again under
// its name, or a material deleted, would leave freed pointers behind. The
// scene, the entity's binding and the material's registration are checked
// by identity, without touching what they point at.
void SVirtualPointer::CheckRayCastValidity()
{
  if (pick_.sceneName.empty()) {
    pick_ = SRaycastResult();
    return;
  }
  bool valid = false;
  // OGRE throws when no scene manager or entity has the stored name; the catch turns that into an
  // invalid pick.
  try {
    Ogre::SceneManager* manager = Ogre::Root::getSingleton().getSceneManager(pick_.sceneName);
    Ogre::Entity* entity = manager->getEntity(pick_.entityName);
    SRoot* root = SRoot::getSingletonPtr();
    SScene* scene = root ? root->GetScene(pick_.sceneName) : nullptr;
    // At least one sub-entity is required because the owner binding is read from sub-entity 0.
    valid = scene == pick_.scene && entity->getNumSubEntities() > 0;
    if (valid) {
      const Ogre::Any& bound = entity->getSubEntity(0)->getUserObjectBindings().getUserAny("SEntity");
      // Given a pointer, any_cast returns null on a type mismatch instead of throwing, hence the
      // null test that follows.
      SEntity* const* engine = Ogre::any_cast<SEntity*>(&bound);
      valid = engine && *engine == pick_.entity;
    }
    // A pick without a material stays valid; only a material that is set has to be registered
    // still.
    if (valid && pick_.material) valid = scene->HasMaterial(pick_.material);
  } catch (const Ogre::Exception&) {
    valid = false;
  }
  if (!valid) pick_ = SRaycastResult();
}

}  // namespace QV7
