// QV7::SRenderToTexture, node kind 9: one camera rendered into a square
// texture ("<node>_texture" in "QV7/Internal/GlobalPool") that a texture
// unit of a material shows while the node is enabled, every frame (auto
// update) or in the one frame after a request, with compositors of its own
// on the texture's viewport.
//
// Invariants: the texture's viewport exists only while the camera does;
// the target unit is found from the material and indices at each use, so
// a unit removed meanwhile is never touched; compositors are handed null
// before a viewport they sit on goes. VM thread only; the renderer's
// callbacks come inside its frame on the same thread.
#pragma once
#include <OgreCamera.h>
#include <OgreFrameListener.h>
#include <OgreMaterial.h>
#include <OgreRenderTargetListener.h>
#include <OgreResource.h>
#include <OgreTexture.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "plugins/qv7engine/core/qv7_node.h"

namespace QV7 {

class SCamera;
class SCompositor;
class SMaterial;

class SRenderToTexture : public SNode,
                         public Ogre::FrameListener,
                         public Ogre::ManualResourceLoader,
                         public Ogre::RenderTargetListener {
 public:
  using CompositorMap = std::unordered_map<std::string, SCompositor*>;

  // A texture name already in the pool throws the renderer's item-identity
  // exception and leaves nothing.
  SRenderToTexture(SScene* scene, const std::string& name, SCamera* camera);
  ~SRenderToTexture() override;

  virtual bool frameStarted(const Ogre::FrameEvent& event) override;
  virtual bool frameEnded(const Ogre::FrameEvent& event) override;
  virtual void loadResource(Ogre::Resource*) override {}
  virtual void windowResized(Ogre::RenderWindow*) { Update(); }
  virtual void preViewportUpdate(const Ogre::RenderTargetViewportEvent& event) override;
  virtual void postViewportUpdate(const Ogre::RenderTargetViewportEvent& event) override;

  uint32_t GetSize() const { return size_; }
  void SetSize(const uint32_t& size);
  bool GetEnable() const { return enabled_; }
  void SetEnable(const bool& state);
  bool GetAutoUpdate() const { return autoUpdate_; }
  void SetAutoUpdate(const bool& state);
  void Update() { updateRequested_ = true; }
  void SetMaterial(SMaterial* material, const int& technique, const int& pass, const int& unit);
  void SetMaterialScheme(std::string scheme);
  const std::string& GetMaterialScheme() const { return scheme_; }

  SCompositor* GetCompositor(const std::string& name) const;
  SCompositor* CreateCompositor(const std::string& name, const std::string& scheme);
  void AddCompositor(SCompositor* compositor);
  void RemoveCompositor(const std::string& name);
  void RemoveCompositor(SCompositor* compositor);
  void DeleteCompositor(SCompositor* compositor);
  void DeleteCompositor(const std::string& name);
  void ClearCompositors();
  const CompositorMap& GetCompositorList() const { return compositors_; }
  void UpdateCompositorViewport(Ogre::Viewport* viewport);

  void EnableRendering();
  void DisableRendering();
  void SetTextureUnit();
  void ResetTextureUnit();
  void _CreateRenderTexture(const uint32_t& size);
  void _DeleteRenderTexture();

  Ogre::TexturePtr GetTexture() const { return texture_; }
  Ogre::RenderTarget* GetRenderTarget() const { return target_; }
  Ogre::Camera* GetCamera() const { return camera_; }
  std::string GetTextureName() const { return GetName() + "_texture"; }
  // The unit the node shows its texture in, found now; null without one.
  Ogre::TextureUnitState* GetTargetUnit() const;

 private:
  // Hears the camera go: its viewport goes with it, before the renderer's
  // camera is freed.
  class CameraWatch : public Ogre::Camera::Listener {
   public:
    explicit CameraWatch(SRenderToTexture* owner) : owner_(owner) {}
    void cameraDestroyed(Ogre::Camera* camera) override;

   private:
    SRenderToTexture* owner_;
  };
  void createTexture(uint32_t size, bool rethrowTaken);
  void loseCamera();

  Ogre::Camera* camera_ = nullptr;
  Ogre::TexturePtr texture_;
  Ogre::RenderTarget* target_ = nullptr;
  Ogre::MaterialPtr material_;
  // The target unit's place in the target material; unit -1: none.
  int technique_ = 0;
  int pass_ = 0;
  int unit_ = -1;
  Ogre::TexturePtr savedTexture_;
  uint32_t size_ = 256;
  bool enabled_ = false;
  bool autoUpdate_ = false;
  bool updateRequested_ = false;
  bool rendering_ = false;
  float savedAspect_ = 1.0f;
  std::string scheme_;
  CompositorMap compositors_;
  CameraWatch watch_{this};
};

}  // namespace QV7
