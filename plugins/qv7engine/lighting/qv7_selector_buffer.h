// QV7::SSubEntitySelectorBuffer, a window's colour-ID selection buffer:
// while it has targets, every frame it renders the window's viewports a
// second time into a small texture in flat ID colours (the switcher answers
// every material in its scheme), and optionally the packed depth through a
// multiple render target. A query renders a 1 x 1 picker that samples the
// texture at one texel and hands the colour to the switcher.
//
// Also what both selection buffers share: their render targets and picker
// (SSelectorTargets, SSelectorPicker) and the rules for texture size,
// depth support and depth decoding.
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
// "QV7/Internal/EntitySelector/" + owner: a buffer's name.
std::string QV7selectorName(const std::string& owner);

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

// What a selection buffer renders into and reads from, named from the
// buffer's name: the colour texture, the depth texture and the multiple
// render target binding both when depth is on, the picker material and the
// picker. Source pixels (the window's, or the asked size) map to texels.
// The multiple render target, when there, is the one that renders and is
// listened to; the colour target otherwise.
class SSelectorTargets {
 public:
  explicit SSelectorTargets(const std::string& name) : name_(name) {}
  SSelectorTargets(const SSelectorTargets&) = delete;
  SSelectorTargets& operator=(const SSelectorTargets&) = delete;

  // Creates the resource group of the name, settles the depth flag and
  // looks the picker material up; false when the material is missing.
  bool Open(bool withDepth);
  // Unloads the group's reloadable resources, clears and destroys it.
  void Close();
  // The switcher of the buffer's scheme. When the renderer refuses it:
  // logged, null, and the targets, picker and picker material are let go
  // (`listener` stops listening).
  std::unique_ptr<SSubEntitySelectorMaterialSwitcher> MakeSwitcher(Ogre::RenderTargetListener* listener);
  // Without picker material the buffer is inert: no targets, no picker.
  bool HasPickerMaterial() const { return pickerMaterial_ != nullptr; }

  // Textures of `texture` size for a source of w x h; the rendering target
  // updates automatically when `autoUpdated`. A renderer exception is
  // logged under `where` and leaves no texture: false.
  bool Create(unsigned w, unsigned h, std::pair<unsigned, unsigned> texture, bool autoUpdated,
              const std::string& where);
  // One selection viewport of `camera` on each target, the colour
  // target's first: placed and masked like `like`, or covering the
  // target with its own mask when `like` is null.
  std::vector<Ogre::Viewport*> AddViewports(Ogre::Camera* camera, const Ogre::Viewport* like) const;
  void Listen(Ogre::RenderTargetListener* listener);
  void Delete(Ogre::RenderTargetListener* listener);
  // Whether a source of w x h needs new textures: another size than the
  // last, forced, or no colour target.
  bool Stale(unsigned w, unsigned h, bool force) const;
  bool Listened(Ogre::RenderTarget* target) const;

  // Logs a refusal under `where`.
  void CreatePicker(const std::string& where);
  void DeletePicker() { picker_.Delete(); }
  bool HasPicker() const { return picker_.Exists(); }

  // The colour texel at source pixel (x, y), alpha forced to 1; false
  // outside the source, without picker or texture, or on an exception.
  bool Colour(int x, int y, Ogre::ColourValue& out);
  // The decoded depth at source pixel (x, y), 0 when unavailable.
  float Depth(int x, int y);

  bool UseDepthBuffer() const { return depth_ && depthTarget_; }
  unsigned GetSourceWidth() const { return sourceWidth_; }
  unsigned GetSourceHeight() const { return sourceHeight_; }
  const Ogre::TexturePtr& GetTexture() const { return texture_; }
  const Ogre::TexturePtr& GetDepthTexture() const { return depthTexture_; }
  Ogre::RenderTexture* GetRenderTarget() const { return target_; }
  Ogre::RenderTexture* GetDepthRenderTarget() const { return depthTarget_; }
  Ogre::MultiRenderTarget* GetMultiRenderTarget() const { return mrt_; }

 private:
  // Source pixel to texel; false outside the source or without picker
  // or texture.
  bool texel(int& x, int& y, const Ogre::TexturePtr& texture) const;

  const std::string name_;
  Ogre::TexturePtr texture_, depthTexture_;
  Ogre::RenderTexture* target_ = nullptr;
  Ogre::RenderTexture* depthTarget_ = nullptr;
  Ogre::MultiRenderTarget* mrt_ = nullptr;
  unsigned textureWidth_ = 0, textureHeight_ = 0;
  unsigned sourceWidth_ = 0, sourceHeight_ = 0;
  Ogre::MaterialPtr pickerMaterial_;
  SSelectorPicker picker_;
  bool scaled_ = false;
  bool depth_ = false;
};

class SSubEntitySelectorBuffer : public Ogre::RenderTargetListener {
 public:
  SSubEntitySelectorBuffer(SWindow* window, bool withDepth);
  ~SSubEntitySelectorBuffer() override;
  SSubEntitySelectorBuffer(const SSubEntitySelectorBuffer&) = delete;
  SSubEntitySelectorBuffer& operator=(const SSubEntitySelectorBuffer&) = delete;

  void AddViewport(SViewPort* viewport);
  void RemoveViewport(SViewPort* viewport);
  bool UseDepthBuffer() const { return targets_.UseDepthBuffer(); }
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
  const Ogre::TexturePtr& GetTexture() const { return targets_.GetTexture(); }
  const Ogre::TexturePtr& GetDepthTexture() const { return targets_.GetDepthTexture(); }
  Ogre::RenderTexture* GetRenderTarget() const { return targets_.GetRenderTarget(); }
  Ogre::RenderTexture* GetDepthRenderTarget() const { return targets_.GetDepthRenderTarget(); }
  Ogre::MultiRenderTarget* GetMultiRenderTarget() const { return targets_.GetMultiRenderTarget(); }
  // The selection viewport of a window viewport, null when none.
  Ogre::Viewport* GetSelectionViewport(SViewPort* viewport) const;
  bool HasPicker() const { return targets_.HasPicker(); }

 private:
  void CreateTexture(const unsigned& width, const unsigned& height);
  void DeleteTexture();
  void CreatePicker();
  void DeletePicker();

  std::unique_ptr<SSubEntitySelectorMaterialSwitcher> switcher_;
  std::string name_;
  SWindow* window_;
  SSelectorTargets targets_;
  Ogre::RenderWindow* windowTarget_ = nullptr;
  Ogre::Overlay* debugOverlay_ = nullptr;
  Ogre::OverlayContainer* debugPanel_ = nullptr;
  Ogre::MaterialPtr debugMaterial_;
  std::map<SViewPort*, Ogre::Viewport*> viewports_;
  std::map<Ogre::Camera*, Ogre::PolygonMode> polygonModes_;
};

}  // namespace QV7
