// QV7::SWidget, the base of every widget: a named rectangle of pixels the
// engine shows in one of three modes fixed when it is built.
// - overlay: an overlay of one panel over a viewport, in pixels, ordered
//   among the others by z-order;
// - rectangle: a screen-aligned rectangle on its own node, in the scene's
//   background queue behind the 3-D content;
// - material: the texture of one unit of an engine material, seen on every
//   surface that uses it; the unit's state at construction is kept and
//   given back when the widget hides or goes.
// The base owns the texture, its own material (overlay and rectangle), the
// overlay or the rectangle, placement, stereo layout and the input
// switches; a widget type fills the texture and answers input. Widgets are
// made and deleted only by their factory, through the widget manager, on
// the VM thread.
#pragma once
#include <OgreCommon.h>
#include <OgreMaterial.h>
#include <OgreResource.h>
#include <OgreTexture.h>
#include <OgreVector.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_data.h"
#include "plugins/qv7engine/widgets/qv7_widget_manager.h"

namespace Ogre {
class Overlay;
class PanelOverlayElement;
class Pass;
class Rectangle2D;
class SceneNode;
class TextureUnitState;
class Viewport;
}  // namespace Ogre

namespace QV7 {

class SMaterial;
class SScene;
class SViewPort;

// The largest power of two not above v; 0 for 0.
uint32_t prevPOW2(uint32_t v);

class SWidget : public SData, public Ogre::ManualResourceLoader {
 public:
  // The source image's layout for the two eyes.
  enum StereoMode : int32_t { STEREO_NONE = 0, STEREO_SIDE_BY_SIDE = 1, STEREO_TOP_BOTTOM = 2, STEREO_BOTTOM_TOP = 3 };

  // Overlay widget.
  SWidget(SScene* scene, const std::string& name, int32_t x, int32_t y, uint16_t width, uint16_t height,
          SViewPort* viewport, uint32_t zOrder, const std::string& type);
  // Rectangle widget.
  SWidget(SScene* scene, const std::string& name, int32_t x, int32_t y, uint16_t width, uint16_t height,
          SViewPort* viewport, const std::string& type);
  // Material widget: technique, pass and unit are checked before anything
  // is bound (the renderer's invalid-parameters exception).
  SWidget(SScene* scene, const std::string& name, uint16_t width, uint16_t height, SMaterial* material,
          uint16_t technique, uint16_t pass, uint16_t unit, const std::string& type);
  ~SWidget() override;

  virtual void InjectMouseMove(int32_t x, int32_t y, MouseButtonId button) = 0;
  virtual void InjectMouseWheel(int32_t x, int32_t y, int32_t delta) = 0;
  virtual void InjectMouseDown(int32_t x, int32_t y, MouseButtonId button) = 0;
  virtual void InjectMouseUp(int32_t x, int32_t y, MouseButtonId button) = 0;
  virtual void InjectTouchAdd(int32_t x, int32_t y, int32_t id) = 0;
  virtual void InjectTouchRemove(int32_t id) = 0;
  virtual void InjectTouchUpdate(int32_t x, int32_t y, int32_t first, int32_t second, int32_t id) = 0;
  virtual void InjectKeyEvent(uint32_t message, void* data, intptr_t first, intptr_t second) = 0;
  virtual void InjectTextEvent(const std::string& text) = 0;
  virtual void LoadURL(const std::string& url) = 0;
  virtual void LoadFile(const std::string& path) = 0;
  virtual void RunScriptFunction(const std::string& name, const std::vector<std::string>& arguments) = 0;
  // The renderer reloads the texture: its storage is made again (a reload
  // freed it), empty; the base writes nothing into it.
  void loadResource(Ogre::Resource* resource) override;
  // Whether the pixel is solid enough to be hit.
  virtual bool CheckPixelAlpha(int32_t x, int32_t y) = 0;
  virtual int32_t GetCurrentMouseCursor() { return 0; }

  SScene* GetParentScene() const { return scene_; }
  // The viewport it was made for; null for a material widget.
  SViewPort* GetParentViewport() const { return viewport_; }
  std::string GetType() const { return type_; }
  bool IsCompensateNPOT() const { return compensateNPOT_; }
  uint16_t GetWidth() const { return width_; }
  uint16_t GetHeight() const { return height_; }
  std::pair<uint16_t, uint16_t> GetSize() const { return {width_, height_}; }
  std::pair<int32_t, int32_t> GetPosition() const;
  float GetTextureRatio() const { return textureRatio_; }
  Ogre::Vector2 GetScale() const { return scale_; }
  float GetLeftOffset() const { return leftOffset_; }
  float GetTopOffset() const { return topOffset_; }
  uint16_t GetZOrder() const { return static_cast<uint16_t>(zOrder_); }
  uint32_t _GetFullZOrder() const { return zOrder_; }
  bool GetTopOnFocus() const { return topOnFocus_; }
  bool GetForeground() const { return foreground_; }
  bool GetMouseOver() const { return mouseOver_; }
  bool GetInputOver(int32_t id) const;
  float GetOpacity() const { return opacity_; }
  bool GetVisible() const { return visible_; }
  bool GetTransparency() const { return transparency_; }
  bool GetKeyboardEnable() const { return keyboardEnable_; }
  bool GetMouseEnable() const { return mouseEnable_; }
  bool GetIgnoreTransparentPixels() const { return ignoreTransparentPixels_; }
  float GetIgnoreTransparentPixelsTreshold() const { return alphaThreshold_; }
  bool GetUpdateOnFocusOnly() const { return updateOnFocusOnly_; }
  bool GetIsOverlayed() const { return isOverlay_; }
  bool GetIs2DRect() const { return isRectangle_; }
  bool GetIsStereo() const { return stereoMode_ != STEREO_NONE; }
  StereoMode GetStereo() const { return stereoMode_; }
  bool HasFocus() const;
  std::pair<int32_t, int32_t> GetRealPixelPosition() const;
  std::pair<uint16_t, uint16_t> GetRealPixelSize() const;

  void SetSize(uint16_t width, uint16_t height);
  void SetPosition(int32_t x, int32_t y);
  void Move(int32_t dx, int32_t dy) { SetPosition(x_ + dx, y_ + dy); }
  void SetLeftOffset(float offset);
  void SetTopOffset(float offset);
  void SetScale(float x, float y);
  void SetZOrder(uint16_t z);
  void SetForeground(bool on);
  void SetTopOnFocus(bool on) { topOnFocus_ = on; }
  void TakeFocus();
  void ReleaseFocus();
  void SetKeyboardEnable(bool on);
  void SetMouseEnable(bool on);
  void SetIgnoreTransparentPixels(bool on, float threshold);
  void SetUpdateOnFocusOnly(bool on) { updateOnFocusOnly_ = on; }
  void SetOpacity(float value);
  void SetTransparency(bool on);
  void SetTextureRatio(float ratio);
  void SetStereo(StereoMode mode);
  void SetStereoEye(bool left);
  // The flag and the duration are accepted and ignored.
  void Show(bool = false, uint16_t = 0);
  void Hide(bool = false, uint16_t = 0);
  void SetCurrentViewport(Ogre::Viewport* viewport);
  bool SetInputOver(int32_t id, bool over);
  // A URL with a scheme: the HTTP one before a text that has none.
  static std::string CheckUrl(const std::string& url);
  void _SetOgreOverlayZOrder(uint16_t z);

  // The renderer objects, for the tests and the stereo manager.
  const Ogre::TexturePtr& GetTexture() const { return texture_; }
  const Ogre::MaterialPtr& GetOwnMaterial() const { return ownMaterial_; }
  Ogre::Overlay* GetOverlay() const { return overlay_; }
  Ogre::PanelOverlayElement* GetPanel() const { return panel_; }
  Ogre::Rectangle2D* GetRectangle() const { return rectangle_; }
  Ogre::SceneNode* GetRectangleNode() const { return rectangleNode_; }
  Ogre::TextureUnitState* GetTargetUnit() const { return targetUnit_; }
  Ogre::Pass* GetTargetPass() const { return targetPass_; }
  SMaterial* GetEngineMaterial() const { return engineMaterial_; }
  uint16_t GetTextureWidth() const { return textureWidth_; }
  uint16_t GetTextureHeight() const { return textureHeight_; }
  // Panel left, width, top, height in pixels (overlay), or the rectangle's
  // left, right, top, bottom before scale and offsets.
  const float* GetPlacement() const { return placement_; }

 protected:
  friend class SWidgetManager;  // tells a widget of its focus
  virtual void SetFocusImpl(bool focused) = 0;
  virtual void SetTransparencyImpl(bool on) = 0;
  virtual void SetKeyboardEnableImpl(bool on) = 0;
  virtual void SetMouseEnableImpl(bool on) = 0;
  // Told after the new size is stored.
  virtual void SetSizeImpl(uint16_t width, uint16_t height) = 0;

  void CreateTexture(bool alpha);
  void DestroyTexture();
  // A bitmap widget's texture size for a source: each side times the
  // ratio, kept to 16 bits; without non-power-of-two textures the next
  // power of two, both halved when either passes 512.
  std::pair<uint32_t, uint32_t> bitmapTextureSize(uint32_t width, uint32_t height) const;

  std::string resourcePrefix_;
  uint16_t textureWidth_ = 0;
  uint16_t textureHeight_ = 0;
  float textureRatio_ = 1.0f;
  Ogre::TexturePtr texture_;
  bool compensateNPOT_ = false;
  float alphaThreshold_ = 0.0f;
  uint16_t width_ = 0;
  uint16_t height_ = 0;

 private:
  bool isBitmapType() const { return type_ == "BitmapWidget"; }
  void standardConstructor(SScene* scene, int32_t x, int32_t y, uint16_t width, uint16_t height,
                           SViewPort* viewport, const std::string& type);
  std::string resourceName(const char* part) const { return resourcePrefix_ + part + GetName(); }
  void bindTexture();
  void removeSsaoTechniques();
  void removeGeneratedTarget();
  void CreateMaterial();
  void DestroyMaterial();
  void CreateOverlay();
  void DestroyOverlay();
  void Create2D();
  void Destroy2D();
  void ApplyMaterialParameters(Ogre::Pass* pass, Ogre::TextureUnitState* unit);
  void refreshMaterial();
  void restoreTargetUnit();
  void showTargetUnit();
  // The target unit takes the alpha operation, filtering and effects of
  // another unit.
  void takeUnitLook(const Ogre::TextureUnitState& from);
  void applyStereoCoordinates(float left, float top, float right, float bottom);
  int32_t viewportWidth() const;
  int32_t viewportHeight() const;

  int32_t x_ = 0;
  int32_t y_ = 0;
  float leftOffset_ = 0.0f;
  float topOffset_ = 0.0f;
  SScene* scene_ = nullptr;
  SViewPort* viewport_ = nullptr;
  Ogre::Viewport* currentViewport_ = nullptr;
  float placement_[4] = {0, 0, 0, 0};
  bool isOverlay_ = false;
  bool isRectangle_ = false;
  StereoMode stereoMode_ = STEREO_NONE;
  Ogre::Vector2 scale_{1.0f, 1.0f};
  std::string type_;
  Ogre::TextureUnitState* targetUnit_ = nullptr;
  Ogre::Pass* targetPass_ = nullptr;
  Ogre::Overlay* overlay_ = nullptr;
  Ogre::PanelOverlayElement* panel_ = nullptr;
  Ogre::Rectangle2D* rectangle_ = nullptr;
  Ogre::SceneNode* rectangleNode_ = nullptr;
  Ogre::MaterialPtr ownMaterial_;
  SMaterial* engineMaterial_ = nullptr;
  Ogre::SceneBlendFactor savedSourceBlend_ = Ogre::SBF_ONE;
  Ogre::SceneBlendFactor savedDestBlend_ = Ogre::SBF_ZERO;
  bool savedDepthWrite_ = true;
  Ogre::MaterialPtr targetMaterial_;
  std::unique_ptr<Ogre::TextureUnitState> savedUnit_;
  // The target unit's texture at construction: given back only while the
  // renderer still holds it (the scene may have deleted it since).
  Ogre::TexturePtr savedTexture_;
  std::string savedTextureName_;
  uint32_t zOrder_ = 0;
  bool topOnFocus_ = false;
  bool foreground_ = false;
  bool mouseOver_ = false;
  std::vector<int32_t> inputOver_;
  // Overlay and rectangle widgets: the unit of the own material; a
  // material widget: an owned copy of the target unit holding the texture.
  Ogre::TextureUnitState* widgetUnit_ = nullptr;
  std::unique_ptr<Ogre::TextureUnitState> ownedWidgetUnit_;
  float opacity_ = 1.0f;
  bool transparency_ = false;
  bool mouseEnable_ = true;
  bool keyboardEnable_ = true;
  bool ignoreTransparentPixels_ = false;
  bool updateOnFocusOnly_ = false;
  bool visible_ = true;
};

}  // namespace QV7
