// Text in the 3-D scene: one textured quad per byte of the caption, from a
// TrueType font, turned to face the camera that renders it, scaled with
// its node and optionally drawn over everything. Setters only raise
// flags; the buffers are rebuilt when the renderer next asks for them.
#pragma once
#include <OgreMovableObject.h>
#include <OgreRenderOperation.h>
#include <OgreRenderable.h>

#include <string>
#include <vector>

#include <OgreFont.h>

namespace OgreNewt {
namespace OgreAddons {

class MovableText : public Ogre::MovableObject, public Ogre::Renderable {
 public:
  enum HorizontalAlignment { H_LEFT = 0, H_CENTER = 1 };
  enum VerticalAlignment { V_BELOW = 0, V_ABOVE = 1, V_CENTER = 2 };

  // The font of a name nobody made is made from the engine's fallback file.
  static constexpr const char* kFallbackFontFile = "bluehigh.ttf";
  static constexpr const char* kFallbackFontGroup = "QV7/Internal";

  MovableText(const std::string& name, const std::string& caption, const std::string& fontName, float charHeight,
              const Ogre::ColourValue& colour = Ogre::ColourValue::White);
  ~MovableText() override;

  void setFontName(const std::string& fontName);
  void setCaption(const std::string& caption);
  void setColor(const Ogre::ColourValue& colour);
  void setCharacterHeight(float height);
  void setSpaceWidth(float width);
  void setTextAlignment(const HorizontalAlignment& horizontal, const VerticalAlignment& vertical);
  void setGlobalTranslation(Ogre::Vector3 translation) { globalTranslation_ = translation; }
  void setLocalTranslation(Ogre::Vector3 translation) { localTranslation_ = translation; }
  void showOnTop(bool onTop);

  const std::string& getFontName() const { return fontName_; }
  const std::string& getCaption() const { return caption_; }
  const Ogre::ColourValue& getColor() const { return colour_; }
  float getCharacterHeight() const { return charHeight_; }
  float getSpaceWidth() const { return spaceWidth_; }
  HorizontalAlignment getHorizontalAlignment() const { return horizontal_; }
  VerticalAlignment getVerticalAlignment() const { return vertical_; }
  const Ogre::Vector3& getGlobalTranslation() const { return globalTranslation_; }
  const Ogre::Vector3& getLocalTranslation() const { return localTranslation_; }
  bool getShowOnTop() const { return onTop_; }
  bool needsUpdate() const { return needUpdate_; }
  bool needsColourUpdate() const { return updateColors_; }
  const Ogre::FontPtr& getFont() const { return font_; }
  const Ogre::Camera* getCamera() const { return camera_; }
  // The buffers as last built, and what was last written into them: five
  // floats a vertex (position, texture coordinates), a colour a vertex.
  const Ogre::RenderOperation& renderOperation() const { return renderOp_; }
  const std::vector<float>& writtenGeometry() const { return geometry_; }
  const std::vector<Ogre::RGBA>& writtenColours() const { return colours_; }

  // The camera's derived orientation, the identity before a camera was
  // notified; the parent node's derived position.
  Ogre::Quaternion getWorldOrientation() const;
  Ogre::Vector3 getWorldPosition() const;

  // Ogre::MovableObject
  const Ogre::String& getMovableType() const override { return type_; }
  void _notifyCurrentCamera(Ogre::Camera* camera) override { camera_ = camera; }
  const Ogre::AxisAlignedBox& getBoundingBox() const override { return box_; }
  Ogre::Real getBoundingRadius() const override { return radius_; }
  void _updateRenderQueue(Ogre::RenderQueue* queue) override;
  void visitRenderables(Ogre::Renderable::Visitor* visitor, bool debugRenderables = false) override;

  // Ogre::Renderable
  void getWorldTransforms(Ogre::Matrix4* xform) const override;
  Ogre::Real getSquaredViewDepth(const Ogre::Camera*) const override { return 0; }
  void getRenderOperation(Ogre::RenderOperation& op) override;
  const Ogre::MaterialPtr& getMaterial() const override { return material_; }
  const Ogre::LightList& getLights() const override { return lights_; }

 private:
  void _setupGeometry();
  void _updateColors();
  // Rebuilds what the flags ask for, before a render.
  void refresh();
  // The glyph of a byte taken as signed, or of "?" when the font has none.
  const Ogre::Font::GlyphInfo& glyph(int c) const;
  // Removes our material from the manager, only while the name is ours.
  void forgetMaterial();

  std::string fontName_;
  std::string type_ = "MovableText";
  std::string caption_;
  HorizontalAlignment horizontal_ = H_LEFT;
  VerticalAlignment vertical_ = V_BELOW;
  Ogre::ColourValue colour_;
  Ogre::RenderOperation renderOp_;
  Ogre::AxisAlignedBox box_;
  Ogre::LightList lights_;
  float charHeight_;
  float spaceWidth_ = 0;
  bool needUpdate_ = true;
  bool updateColors_ = true;
  bool onTop_ = false;
  float radius_ = 0;
  Ogre::Vector3 globalTranslation_ = Ogre::Vector3::ZERO;
  Ogre::Vector3 localTranslation_ = Ogre::Vector3::ZERO;
  Ogre::Camera* camera_ = nullptr;
  Ogre::FontPtr font_;
  Ogre::MaterialPtr material_;
  std::vector<float> geometry_;
  std::vector<Ogre::RGBA> colours_;
};

}  // namespace OgreAddons
}  // namespace OgreNewt
