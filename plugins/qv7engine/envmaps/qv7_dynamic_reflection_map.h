// QV7::SDynamicReflectionMap, node kind 8: the node's XZ plane as a
// mirror. While enabled, a camera follows one viewport's camera every
// frame, mirrored in that plane and clipped at it, renders into a texture
// ("texture_" + scheme) and one texture unit of a material projects it
// through that camera.
//
// The reflection renders in the map's own scheme, where the map answers
// the target material with a technique that draws nothing: the surface is
// absent from its own reflection.
//
// Invariants: rendering on implies a texture and enabled; the listeners
// are registered exactly while rendering is on; the viewport is the one of
// creation until the root withdraws it, then null and nothing renders.
// VM thread only; the renderer's callbacks come inside its frame on the
// same thread.
#pragma once
#include <OgreCamera.h>
#include <OgreMaterial.h>
#include <OgreMaterialManager.h>
#include <OgreMovablePlane.h>
#include <OgreRenderTargetListener.h>
#include <OgreTexture.h>
#include <OgreTextureUnitState.h>

#include <cstdint>
#include <string>

#include "plugins/qv7engine/core/qv7_node.h"

namespace QV7 {

class SMaterial;
class SViewPort;

class SDynamicReflectionMap : public SNode, public Ogre::RenderTargetListener, public Ogre::MaterialManager::Listener {
 public:
  // A texture or material name taken (a map of that name in another
  // scene) throws the renderer's item-identity exception and leaves
  // nothing behind.
  SDynamicReflectionMap(SScene* scene, SViewPort* viewport, const std::string& name);
  ~SDynamicReflectionMap() override;

  virtual void preRenderTargetUpdate(const Ogre::RenderTargetEvent& event) override;
  virtual void postRenderTargetUpdate(const Ogre::RenderTargetEvent&) override {}
  virtual Ogre::Technique* handleSchemeNotFound(unsigned short schemeIndex, const Ogre::String& schemeName,
                                                Ogre::Material* material, unsigned short lodIndex,
                                                const Ogre::Renderable* renderable) override;

  uint32_t GetSize() const { return size_; }
  void SetSize(const uint32_t& size);
  bool GetEnable() const { return enabled_; }
  void SetEnable(const bool& state);
  bool GetRevertClipPlane() const { return revert_; }
  void SetRevertClipPlane(const bool& state);
  void SetMaterial(SMaterial* material, const int& technique, const int& pass, const int& unit);
  void FlipPlane(const bool& state);
  // The root withdrew the viewport: the map follows nothing from now on.
  void ForgetViewport(SViewPort* viewport);

  void EnableRendering();
  void DisableRendering();
  void SetTextureUnit();
  void ResetTextureUnit();
  void _CreateReflectionMapTexture(const uint32_t& size);
  void _DeleteReflectionMapTexture();

  const std::string& GetScheme() const { return scheme_; }
  SViewPort* GetViewport() const { return viewport_; }
  Ogre::Camera* GetCamera() const { return camera_; }
  Ogre::TexturePtr GetTexture() const { return texture_; }
  Ogre::RenderTarget* GetRenderTarget() const { return target_; }
  Ogre::MovablePlane* GetReflectionPlane() const { return reflectionPlane_; }
  Ogre::MovablePlane* GetClipPlane() const { return clipPlane_; }
  Ogre::MaterialPtr GetTransparentMaterial() const { return transparent_; }
  bool GetFlipped() const { return flipped_; }

 private:
  Ogre::MovablePlane* makePlane(const std::string& prefix, bool down);
  void dropPlane(Ogre::MovablePlane*& plane);

  SViewPort* viewport_ = nullptr;
  Ogre::Camera* camera_ = nullptr;
  Ogre::SceneNode* cameraNode_ = nullptr;
  Ogre::MovablePlane* reflectionPlane_ = nullptr;
  Ogre::MovablePlane* clipPlane_ = nullptr;
  Ogre::TexturePtr texture_;
  Ogre::RenderTarget* target_ = nullptr;
  Ogre::MaterialPtr material_;
  Ogre::MaterialPtr transparent_;
  std::string scheme_;
  uint32_t technique_ = 0;
  uint32_t pass_ = 0;
  uint32_t unit_ = 0;
  Ogre::TextureAddressingMode savedU_ = Ogre::TAM_WRAP;
  Ogre::TextureAddressingMode savedV_ = Ogre::TAM_WRAP;
  Ogre::TextureAddressingMode savedW_ = Ogre::TAM_WRAP;
  int savedEnvType_ = 0;
  bool hadEnvMap_ = false;
  Ogre::TexturePtr savedTexture_;
  uint32_t size_ = 256;
  bool enabled_ = false;
  bool revert_ = false;
  bool flipped_ = false;
  bool rendering_ = false;
};

}  // namespace QV7
