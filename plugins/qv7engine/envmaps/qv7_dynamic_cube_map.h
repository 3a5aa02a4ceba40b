// QV7::SDynamicCubeMap, node kind 7: the six directions around the node
// rendered into a cube texture ("texture_" + scheme) that one texture unit
// of one material shows while the map is enabled, every frame (auto
// update) or in the one frame after a request.
//
// The faces render in the map's own scheme, where the map answers the
// target material with a technique that draws nothing: the object that
// carries the material is absent from its own map.
//
// Invariants: the frame listener is registered with the root exactly while
// auto update is off; rendering on implies a texture; the listeners (face
// targets, material manager for the map's scheme) are registered exactly
// while rendering is on. VM thread only; the renderer's callbacks come
// inside its frame on the same thread.
#pragma once
#include <OgreCamera.h>
#include <OgreFrameListener.h>
#include <OgreMaterial.h>
#include <OgreMaterialManager.h>
#include <OgreRenderTargetListener.h>
#include <OgreTexture.h>

#include <array>
#include <cstdint>
#include <string>

#include "plugins/qv7engine/core/qv7_node.h"

namespace QV7 {

class SMaterial;

class SDynamicCubeMap : public SNode,
                        public Ogre::RenderTargetListener,
                        public Ogre::MaterialManager::Listener,
                        public Ogre::FrameListener {
 public:
  // A texture or material name taken (a map of that name in another
  // scene) throws the renderer's item-identity exception and leaves
  // nothing behind.
  SDynamicCubeMap(SScene* scene, const std::string& name);
  ~SDynamicCubeMap() override;

  virtual void preRenderTargetUpdate(const Ogre::RenderTargetEvent& event) override;
  virtual void postRenderTargetUpdate(const Ogre::RenderTargetEvent&) override {}
  virtual Ogre::Technique* handleSchemeNotFound(unsigned short schemeIndex, const Ogre::String& schemeName,
                                                Ogre::Material* material, unsigned short lodIndex,
                                                const Ogre::Renderable* renderable) override;
  virtual bool frameStarted(const Ogre::FrameEvent& event) override;
  virtual bool frameEnded(const Ogre::FrameEvent& event) override;
  virtual void windowResized(Ogre::RenderWindow*) { Update(); }

  uint32_t GetSize() const { return size_; }
  void SetSize(const uint32_t& size);
  bool GetEnable() const { return enabled_; }
  void SetEnable(const bool& state);
  bool GetAutoUpdate() const { return autoUpdate_; }
  void SetAutoUpdate(const bool& state);
  void Update() { updateRequested_ = true; }
  void SetMaterial(SMaterial* material, const int& technique, const int& pass, const int& unit);

  void EnableRendering();
  void DisableRendering();
  void SetTextureUnit();
  void ResetTextureUnit();
  void _CreateCubeMapTexture(const uint32_t& size);
  void _DeleteCubeMapTexture();

  const std::string& GetScheme() const { return scheme_; }
  Ogre::Camera* GetCamera() const { return camera_; }
  Ogre::TexturePtr GetTexture() const { return texture_; }
  Ogre::RenderTarget* GetFaceTarget(int face) const { return faces_[face]; }
  Ogre::MaterialPtr GetTargetMaterial() const { return material_; }
  Ogre::MaterialPtr GetTransparentMaterial() const { return transparent_; }
  bool GetRendering() const { return rendering_; }

 private:
  Ogre::Camera* camera_ = nullptr;
  Ogre::SceneNode* cameraNode_ = nullptr;
  Ogre::TexturePtr texture_;
  std::array<Ogre::RenderTarget*, 6> faces_{};
  Ogre::MaterialPtr material_;
  Ogre::MaterialPtr transparent_;
  std::string scheme_;
  Ogre::TexturePtr savedTexture_;
  uint32_t technique_ = 0;
  uint32_t pass_ = 0;
  uint32_t unit_ = 0;
  uint32_t size_ = 256;
  bool enabled_ = false;
  bool autoUpdate_ = false;
  bool updateRequested_ = false;
  bool rendering_ = false;
};

}  // namespace QV7
