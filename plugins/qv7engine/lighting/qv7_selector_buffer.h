// QV7::SSubEntitySelectorBuffer, a window's colour-ID selection buffer:
// while it has targets, every frame it renders the window's viewports a
// second time into a small texture in flat ID colours (the switcher answers
// every material in its scheme), and optionally the packed depth through a
// multiple render target. A query renders a 1 x 1 picker that samples the
// texture at one texel and hands the colour to the switcher.
//
// Also the picker both selection buffers share (SSelectorPicker) and the
// rules they share: texture size, depth support and depth decoding.
// Invariant: the switcher is a material-manager listener only while the
// buffer's own target renders. Renderer exceptions while building targets
// are logged and leave the buffer without them. VM thread only.
#pragma once
#include <OgreColourValue.h>
#include <OgreException.h>
#include <OgreCommon.h>
#include <OgreMaterial.h>
#include <OgreRenderTargetListener.h>
#include <OgreTexture.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Ogre {
class Camera;
class MultiRenderTarget;
class Overlay;
class OverlayContainer;
class PixelBox;
class Rectangle2D;
class RenderSystemCapabilities;
class RenderTarget;
class RenderTexture;
class RenderWindow;
class SceneManager;
class SubEntity;
class Viewport;
}  // namespace Ogre

namespace QV7 {

class SSubEntitySelectorMaterialSwitcher;
class SViewPort;
class SWindow;

// Visibility bits a selection viewport never draws.
constexpr Ogre::uint32 kSelectorVisibilityMask = 0xD7FFFFFE;

// Whether a buffer asking for depth gets a depth target.
bool QV7selectorDepthAllowed(bool asked, const std::string& renderSystem, const Ogre::RenderSystemCapabilities* caps);
// r + g / 256 + b / 65536 + a / 16777216.
float QV7selectorDecodeDepth(const Ogre::ColourValue& c);
// A window buffer's texture for a window of w x h: a quarter each way with
// non-power-of-two textures, else a square of the larger of
// (smallest power of two >= v / 3) / 2; never less than 1 a side.
std::pair<unsigned, unsigned> QV7selectorTextureSize(unsigned w, unsigned h, bool nonPowerOfTwo);
// A pixel of a picture `size` wide as a texel of a texture `texture`
// wide: truncated in single precision.
int QV7selectorScale(int x, unsigned texture, unsigned size);
// Whether the render system offers non-power-of-two textures (true
// without capabilities).
bool QV7selectorNonPowerOfTwo();
// A seam for tests: a step named here ("CreateTexture", "CreatePicker")
// raises the renderer's exception as if the device refused.
std::string& QV7selectorFailingStep();
// Raises the renderer's exception when the seam names that step.
void QV7selectorFailIf(const char* step);
// (smallest power of two >= v / 3) / 2, 0 when v / 3 is 0 or 1.
unsigned QV7selectorHalfPowerOfTwo(unsigned v);
// "An exception has occurred in " + where + " : " + the description, to
// the renderer's log at normal level.
void QV7selectorLog(const std::string& where, const Ogre::Exception& e);
// Releases a texture and removes it from the texture manager by name.
void QV7selectorForget(Ogre::TexturePtr& texture);
// The root's render-target format with or without alpha, PF_A8R8G8B8 when
// it finds none.
Ogre::PixelFormat QV7selectorFormat(bool alpha);

// The 1 x 1 picker target: a full-screen quad whose material samples one
// texel of a bound texture; the pixel is copied to memory.
class SSelectorPicker {
 public:
  SSelectorPicker() = default;
  ~SSelectorPicker() { Delete(); }
  SSelectorPicker(const SSelectorPicker&) = delete;
  SSelectorPicker& operator=(const SSelectorPicker&) = delete;
  // Logs "An exception has occurred in " + where + " : " and the
  // description on failure, and leaves the picker without target.
  void Create(const std::string& name, const Ogre::MaterialPtr& material, bool alpha, const std::string& where);
  void Delete();
  bool Exists() const { return target_ != nullptr; }
  // The colour of texel (x, y) of a texture of w x h; false on a
  // renderer exception. White (all ones) without the byte array.
  bool Sample(const Ogre::TexturePtr& texture, int x, int y, unsigned w, unsigned h, Ogre::ColourValue& out);

 private:
  Ogre::MaterialPtr material_;
  Ogre::TexturePtr texture_;
  Ogre::RenderTexture* target_ = nullptr;
  Ogre::SceneManager* scene_ = nullptr;
  Ogre::Camera* camera_ = nullptr;
  Ogre::Rectangle2D* quad_ = nullptr;
  std::unique_ptr<Ogre::PixelBox> box_;
  std::vector<unsigned char> bytes_;
};

class SSubEntitySelectorBuffer : public Ogre::RenderTargetListener {
 public:
  SSubEntitySelectorBuffer(SWindow* window, bool withDepth);
  ~SSubEntitySelectorBuffer() override;
  SSubEntitySelectorBuffer(const SSubEntitySelectorBuffer&) = delete;
  SSubEntitySelectorBuffer& operator=(const SSubEntitySelectorBuffer&) = delete;

  void AddViewport(SViewPort* viewport);
  void RemoveViewport(SViewPort* viewport);
  bool UseDepthBuffer() const { return depth_ && depthTarget_; }
  void UpdateBufferSize(const bool& force);
  void DestroyBuffers();
  void CreateBuffers();
  Ogre::SubEntity* GetSelectedSubEntity(int x, int y);
  float GetSelectedZdepth(int x, int y);
  void CreateDebugOverlay();
  void DeleteDebugOverlay();
  void Update() {}

  void preRenderTargetUpdate(const Ogre::RenderTargetEvent& event) override;
  void postRenderTargetUpdate(const Ogre::RenderTargetEvent& event) override;

  const std::string& GetName() const { return name_; }
  SWindow* GetWindow() const { return window_; }
  SSubEntitySelectorMaterialSwitcher* GetSwitcher() const { return switcher_.get(); }
  const Ogre::TexturePtr& GetTexture() const { return texture_; }
  const Ogre::TexturePtr& GetDepthTexture() const { return depthTexture_; }
  Ogre::RenderTexture* GetRenderTarget() const { return target_; }
  Ogre::RenderTexture* GetDepthRenderTarget() const { return depthTarget_; }
  Ogre::MultiRenderTarget* GetMultiRenderTarget() const { return mrt_; }
  // The selection viewport of a window viewport, null when none.
  Ogre::Viewport* GetSelectionViewport(SViewPort* viewport) const;
  bool HasPicker() const { return picker_.Exists(); }

 private:
  void CreateTexture(const unsigned& width, const unsigned& height);
  void DeleteTexture();
  void CreatePicker();
  void DeletePicker();
  // Window pixel to texel; false when outside the window or without
  // picker or texture.
  bool texel(int& x, int& y, const Ogre::TexturePtr& texture) const;
  bool listened(Ogre::RenderTarget* target) const;

  std::unique_ptr<SSubEntitySelectorMaterialSwitcher> switcher_;
  std::string name_;
  SWindow* window_;
  Ogre::TexturePtr texture_, depthTexture_;
  Ogre::RenderTexture* target_ = nullptr;
  Ogre::RenderTexture* depthTarget_ = nullptr;
  Ogre::RenderWindow* windowTarget_ = nullptr;
  Ogre::MultiRenderTarget* mrt_ = nullptr;
  Ogre::Overlay* debugOverlay_ = nullptr;
  Ogre::OverlayContainer* debugPanel_ = nullptr;
  Ogre::MaterialPtr debugMaterial_;
  std::map<SViewPort*, Ogre::Viewport*> viewports_;
  std::map<Ogre::Camera*, Ogre::PolygonMode> polygonModes_;
  unsigned textureWidth_ = 0, textureHeight_ = 0;
  unsigned windowWidth_ = 0, windowHeight_ = 0;
  Ogre::MaterialPtr pickerMaterial_;
  SSelectorPicker picker_;
  bool scaled_ = false;
  bool depth_ = false;
};

}  // namespace QV7
