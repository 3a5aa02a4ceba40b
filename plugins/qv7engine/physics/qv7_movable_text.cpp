// Movable text: the font and material set-up, the geometry of the quads,
// their colours and the camera-facing transform.
#include "plugins/qv7engine/physics/qv7_movable_text.h"

#include <OgreCamera.h>
#include <OgreFontManager.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreNode.h>
#include <OgreRenderQueue.h>
#include <OgreShaderGenerator.h>
#include <OgreStringConverter.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace OgreNewt {
namespace OgreAddons {

namespace {
// Positions and texture coordinates share one buffer and colours have their own, so a change of
// colour rewrites only the second.
constexpr unsigned short kPositionSource = 0, kColourSource = 1;
constexpr unsigned short kRenderPriority = 100;
constexpr int kFallbackCodePoint = 63;  // "?"
}  // namespace

MovableText::MovableText(const std::string& name, const std::string& caption, const std::string& fontName,
                         float charHeight, const Ogre::ColourValue& colour)
    : Ogre::MovableObject(name), fontName_(), caption_(caption), colour_(colour), charHeight_(charHeight)
{
  if (name.empty())
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "Trying to create MovableText without name",
                "MovableText::MovableText");
  if (caption.empty())
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "Trying to create MovableText without caption",
                "MovableText::MovableText");
  // _setupGeometry begins by deleting this pointer, so it must be null before the first build. The
  // font is set first because the build asks it for glyph sizes.
  renderOp_.vertexData = nullptr;
  setFontName(fontName);
  _setupGeometry();
}

MovableText::~MovableText()
{
  delete renderOp_.vertexData;
  renderOp_.vertexData = nullptr;
  // This needs the name and group of material_, so it runs before the pointer is reset.
  forgetMaterial();
  material_.reset();
  font_.reset();
}

// A second text of the same name replaced ours in the manager: its
// material is then left alone.
void MovableText::forgetMaterial()
{
  if (!material_) return;
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  Ogre::MaterialPtr registered = materials.getByName(material_->getName(), material_->getGroup());
  if (registered != material_) return;
  // The generator files its techniques by material name and group, so they are dropped before the
  // material goes. With no generator running the step is skipped.
  if (Ogre::RTShader::ShaderGenerator* generator = Ogre::RTShader::ShaderGenerator::getSingletonPtr())
    generator->removeAllShaderBasedTechniques(material_->getName(), material_->getGroup());
  materials.remove(material_);
}

void MovableText::setFontName(const std::string& fontName)
{
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  const std::string materialName = getName() + "Material";
  // The clone made further down takes this name, so whatever material holds it is removed first.
  if (Ogre::MaterialPtr existing = materials.getByName(materialName)) {
    if (Ogre::RTShader::ShaderGenerator* generator = Ogre::RTShader::ShaderGenerator::getSingletonPtr())
      generator->removeAllShaderBasedTechniques(existing->getName(), existing->getGroup());
    materials.remove(existing);
  }
  // On the first call font_ is still null, so the set-up runs even for a name equal to the initial
  // fontName_.
  if (fontName == fontName_ && font_ && material_) return;

  fontName_ = fontName;
  if (!Ogre::FontManager::getSingletonPtr())
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALID_STATE, "No font manager: the renderer has no overlay system",
                "MovableText::setFontName");
  Ogre::FontManager& fonts = Ogre::FontManager::getSingleton();
  font_ = fonts.getByName(fontName_, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
  // The made font keeps the requested name, so a later text asking for that name finds it in the
  // manager. Its parameters must be set before load(), which builds the glyphs from them.
  if (!font_) {
    font_ = fonts.create(fontName_, kFallbackFontGroup);
    font_->setParameter("type", "truetype");
    font_->setParameter("source", kFallbackFontFile);
    font_->setParameter("size", "10");
    font_->setParameter("resolution", "128");
  }
  font_->load();

  if (material_) {
    forgetMaterial();
    material_.reset();
  }
  // The font has a material to hand out only once it is loaded. Cloning it keeps the depth and
  // lighting changes below to this text, as other texts may share the font.
  const Ogre::MaterialPtr& fontMaterial = font_->getMaterial();
  material_ = fontMaterial->clone(materialName);
  material_->setDepthCheckEnabled(!onTop_);
  material_->setDepthBias(1, 1);
  material_->setDepthWriteEnabled(onTop_);
  material_->setLightingEnabled(false);
  material_->setReceiveShadows(false);
  // The technique keeps the font material's scheme: the shader generator
  // makes the viewports' shaded technique from it, as for any plain
  // material (a technique moved into the generator's scheme itself would
  // have no shaders to draw with).
  if (!material_->isLoaded()) material_->load();
  // Glyph widths and texture rectangles belong to the font, so the old quads no longer fit.
  needUpdate_ = true;
}

void MovableText::setCaption(const std::string& caption)
{
  // An empty caption, which the constructor refuses, is accepted here: it builds zero vertices and
  // is never queued.
  if (caption == caption_) return;
  caption_ = caption;
  needUpdate_ = true;
}

void MovableText::setColor(const Ogre::ColourValue& colour)
{
  if (colour == colour_) return;
  colour_ = colour;
  // Only the colour flag is raised, so the quads stay as they are.
  updateColors_ = true;
}

void MovableText::setCharacterHeight(float height)
{
  if (height == charHeight_) return;
  charHeight_ = height;
  needUpdate_ = true;
}

void MovableText::setSpaceWidth(float width)
{
  if (width == spaceWidth_) return;
  spaceWidth_ = width;
  needUpdate_ = true;
}

void MovableText::setTextAlignment(const HorizontalAlignment& horizontal, const VerticalAlignment& vertical)
{
  if (horizontal != horizontal_) {
    horizontal_ = horizontal;
    needUpdate_ = true;
  }
  if (vertical != vertical_) {
    vertical_ = vertical;
    needUpdate_ = true;
  }
}

void MovableText::showOnTop(bool onTop)
{
  // Only material state changes here, so no rebuild is flagged. setFontName reads onTop_ again to
  // give a new clone the same state.
  if (onTop == onTop_ || !material_) return;
  onTop_ = onTop;
  material_->setDepthBias(1, 1);
  material_->setDepthCheckEnabled(!onTop_);
  material_->setDepthWriteEnabled(onTop_);
}

// The font's lookup throws for a missing code point: "?" stands in.
const Ogre::Font::GlyphInfo& MovableText::glyph(int c) const
{
  // Where char is signed, byte 0xE9 arrives as -23 and becomes 4294967273, which a font is not
  // expected to have. The two bytes of a UTF-8 accented letter therefore show as two "?" quads.
  try {
    return font_->getGlyphInfo(static_cast<Ogre::Font::CodePoint>(c));
  } catch (const Ogre::Exception&) {
  }
  try {
    return font_->getGlyphInfo(kFallbackCodePoint);
  } catch (const Ogre::Exception&) {
  }
  char text[512];
  std::snprintf(text, sizeof text, "Code point %d and fallback 63 not found in font %s", c, fontName_.c_str());
  OGRE_EXCEPT(Ogre::Exception::ERR_ITEM_NOT_FOUND, text, "MovableText::_setupGeometry");
}

void MovableText::_setupGeometry()
{
  delete renderOp_.vertexData;
  updateColors_ = true;
  // Room for the worst case, two triangles a byte; each space or line break later takes 6 off. "A
  // B" allocates 18 vertices and draws 12.
  size_t vertexCount = 6 * caption_.size();
  renderOp_.vertexData = new Ogre::VertexData();
  renderOp_.vertexData->vertexStart = 0;
  renderOp_.vertexData->vertexCount = vertexCount;
  renderOp_.indexData = nullptr;
  renderOp_.operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
  renderOp_.useIndexes = false;

  Ogre::VertexDeclaration* declaration = renderOp_.vertexData->vertexDeclaration;
  if (!declaration->findElementBySemantic(Ogre::VES_POSITION))
    declaration->addElement(kPositionSource, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  // Offset 12 skips three 4-byte position floats. A vertex is then five floats, in the order the
  // vertex lambda below writes them.
  if (!declaration->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES))
    declaration->addElement(kPositionSource, 12, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0);
  if (!declaration->findElementBySemantic(Ogre::VES_DIFFUSE))
    declaration->addElement(kColourSource, 0, Ogre::VET_COLOUR, Ogre::VES_DIFFUSE);

  Ogre::Vector3 minimum, maximum;
  float largest = 0;
  bool any = false;
  // A caption of spaces and line breaks only has no quads: no buffers, the
  // null box and radius 0.
  const size_t glyphs = std::count_if(caption_.begin(), caption_.end(), [](char c) { return c != ' ' && c != '\n'; });
  if (glyphs > 0) {
    Ogre::HardwareBufferManager& buffers = Ogre::HardwareBufferManager::getSingleton();
    Ogre::VertexBufferBinding* binding = renderOp_.vertexData->vertexBufferBinding;
    binding->setBinding(kPositionSource,
                        buffers.createVertexBuffer(declaration->getVertexSize(kPositionSource), vertexCount,
                                                   Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY, false));
    binding->setBinding(kColourSource,
                        buffers.createVertexBuffer(declaration->getVertexSize(kColourSource), vertexCount,
                                                   Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY, false));
    Ogre::HardwareVertexBufferSharedPtr positions = binding->getBuffer(kPositionSource);
    // Written here first, then in one go: the buffer is write-only.
    geometry_.assign(5 * vertexCount, 0.0f);
    // This raw pointer walks through geometry_, so the vector must not be resized until the loop
    // has finished.
    float* out = geometry_.data();
    const float h = charHeight_;
    // "A" is looked up only for a caption with a space in it.
    float space = spaceWidth_;
    const auto spaceAdvance = [&]() {
      // A width of 0 means that of "A". It is worked out once per build and kept out of
      // spaceWidth_, so a new font or height gives a new width.
      if (space == 0) space = 2 * h * glyph('A').aspectRatio;
      return space;
    };
    const float raise = vertical_ == V_ABOVE ? h : vertical_ == V_CENTER ? h / 2 : 0;
    // Rows are 2 * h high, and each line break lifts the start by 2 * raise. V_BELOW thus keeps
    // the first row in place, V_ABOVE the last, and V_CENTER the middle of the block. With h 1 and
    // one break, V_ABOVE starts at 1.1 + 2 = 3.1 and its last row at 1.1.
    float top = raise + 0.1f;
    for (char c : caption_)
      if (c == '\n') top += 2 * raise;
    float left = -0.1f;
    float width = 0;
    bool newLine = true;
    auto vertex = [&](float x, float y, float u, float v) {
      const Ogre::Vector3 p(x, y, -0.1f);
      *out++ = p.x;
      *out++ = p.y;
      *out++ = p.z;
      *out++ = u;
      *out++ = v;
      // The first corner seeds both bounds; otherwise the box would always take in the origin.
      if (!any) minimum = maximum = p;
      minimum.makeFloor(p);
      maximum.makeCeil(p);
      largest = std::max(largest, p.squaredLength());
      any = true;
    };
    try {
      for (size_t i = 0; i < caption_.size(); i++) {
        const char c = caption_[i];
        // Centring needs the whole row's width before its first quad, so the row is measured
        // ahead, up to the next line break.
        if (newLine) {
          width = 0;
          for (size_t j = i; j < caption_.size() && caption_[j] != '\n'; j++)
            width += caption_[j] == ' ' ? spaceAdvance() : 2 * h * glyph(caption_[j]).aspectRatio;
        }
        if (c == '\n') {
          left = -0.1f;
          top -= 2 * h;
          newLine = true;
          vertexCount -= 6;
          continue;
        }
        if (c == ' ') {
          left += spaceAdvance();
          newLine = false;
          vertexCount -= 6;
          continue;
        }
        const Ogre::Font::GlyphInfo& info = glyph(c);
        const Ogre::Font::UVRect& uv = info.uvRect;
        float x1 = left, x2 = left + 2 * h * info.aspectRatio;
        // With h 1 and two glyphs of aspect ratio 0.5, the row is 2 wide and runs from -1.1 to 0.9
        // instead of -0.1 to 1.9.
        if (horizontal_ == H_CENTER) {
          x1 -= width / 2;
          x2 -= width / 2;
        }
        const float y1 = top, y2 = top - 2 * h;
        // Without an index buffer the two shared corners are written twice. Both triangles run
        // anticlockwise seen from the front, so the default culling keeps them.
        vertex(x1, y1, uv.left, uv.top);
        vertex(x1, y2, uv.left, uv.bottom);
        vertex(x2, y1, uv.right, uv.top);
        vertex(x2, y1, uv.right, uv.top);
        vertex(x1, y2, uv.left, uv.bottom);
        vertex(x2, y2, uv.right, uv.bottom);
        left += 2 * h * info.aspectRatio;
        newLine = false;
      }
    } catch (...) {
      // A glyph lookup may throw midway. With a count of 0 no half-built quads can be drawn, and
      // needUpdate_, cleared only at the end, still asks for a rebuild if it was raised.
      geometry_.clear();
      renderOp_.vertexData->vertexCount = 0;
      throw;
    }
    // Cuts the unused tail left by spaces and line breaks, so only written vertices are uploaded.
    geometry_.resize(5 * vertexCount);
    positions->writeData(0, geometry_.size() * sizeof(float), geometry_.data(), true);
  } else {
    vertexCount = 0;
    geometry_.clear();
  }
  renderOp_.vertexData->vertexCount = vertexCount;
  if (any)
    box_.setExtents(minimum, maximum);
  else
    box_.setNull();
  // largest holds a squared length, so one root here replaces one per corner.
  radius_ = std::sqrt(largest);
  // The colour array is sized from vertexCount, so the final count must be stored before this
  // call.
  if (updateColors_) _updateColors();
  needUpdate_ = false;
}

void MovableText::_updateColors()
{
  if (!renderOp_.vertexData) return;
  Ogre::VertexBufferBinding* binding = renderOp_.vertexData->vertexBufferBinding;
  // A caption without glyphs binds no colour buffer. The flag then stays raised, and the colour is
  // written once a later caption brings a buffer.
  if (!binding->isBufferBound(kColourSource)) return;
  colours_.assign(renderOp_.vertexData->vertexCount, colour_.getAsABGR());
  if (!colours_.empty())
    binding->getBuffer(kColourSource)->writeData(0, colours_.size() * sizeof(Ogre::RGBA), colours_.data(), true);
  updateColors_ = false;
}

void MovableText::refresh()
{
  // A rebuild writes the colours too and normally clears their flag, so the second test mostly
  // serves a change of colour alone.
  if (needUpdate_) _setupGeometry();
  if (updateColors_) _updateColors();
}

Ogre::Quaternion MovableText::getWorldOrientation() const
{
  return camera_ ? camera_->getDerivedOrientation() : Ogre::Quaternion::IDENTITY;
}

Ogre::Vector3 MovableText::getWorldPosition() const
{
  return mParentNode ? mParentNode->_getDerivedPosition() : Ogre::Vector3::ZERO;
}

void MovableText::_updateRenderQueue(Ogre::RenderQueue* queue)
{
  if (!isVisible()) return;
  // Setters only raise flags, so vertexCount may be out of date until this has run.
  refresh();
  if (renderOp_.vertexData->vertexCount == 0) return;
  queue->addRenderable(this, mRenderQueueID, kRenderPriority);
}

void MovableText::visitRenderables(Ogre::Renderable::Visitor* visitor, bool debugRenderables)
{
  visitor->visit(this, 0, debugRenderables);
}

void MovableText::getRenderOperation(Ogre::RenderOperation& op)
{
  if (!isVisible()) return;
  refresh();
  // The copy shares the vertex data, which this object still owns and deletes at the next rebuild,
  // so op must not be kept beyond that.
  op = renderOp_;
}

// Faces the camera: its rotation, the node's half scale, the node's place
// raised in world space and moved in camera space.
void MovableText::getWorldTransforms(Ogre::Matrix4* xform) const
{
  // xform is left unwritten in these cases, so the caller's matrix keeps what it held.
  if (!isVisible() || !camera_ || !mParentNode) return;
  Ogre::Matrix3 rotation;
  getWorldOrientation().ToRotationMatrix(rotation);
  // Only y of the global translation counts. The local one is turned with the camera, so its x
  // moves the text sideways on screen; neither is scaled by the node.
  const Ogre::Vector3 position =
      mParentNode->_getDerivedPosition() + Ogre::Vector3(0, globalTranslation_.y, 0) + rotation * localTranslation_;
  // Quads are built 2 * charHeight_ high, so halving brings a height of 1 back to 1 unit at node
  // scale 1. Spaces shrink alike: a set width of 1 covers 0.5.
  const Ogre::Vector3 half = mParentNode->_getDerivedScale() / 2;
  Ogre::Matrix3 scale = Ogre::Matrix3::ZERO;
  scale[0][0] = half.x;
  scale[1][1] = half.y;
  scale[2][2] = half.z;
  // Scaling comes before turning, so it acts along the text's own axes. The node's own rotation
  // plays no part.
  const Ogre::Matrix3 upper = rotation * scale;
  for (int r = 0; r < 3; r++) {
    for (int c = 0; c < 3; c++) (*xform)[r][c] = upper[r][c];
    (*xform)[r][3] = position[r];
  }
  // The renderer's scratch matrix may hold anything below: an affine row.
  (*xform)[3][0] = (*xform)[3][1] = (*xform)[3][2] = 0;
  (*xform)[3][3] = 1;
}

}  // namespace OgreAddons
}  // namespace OgreNewt
