// QV7::SLightShaft, the visible beam of a volumetric light: a camera at
// the light renders the scene's depth into a 128 by 128 texture every
// frame, and up to 40 camera-facing slices along the light's axis glow
// where that depth map says they are lit. Made, set and deleted by its
// light; VM thread only, the renderer calling the listeners in the frame.
#pragma once
#include <OgreBillboardSet.h>
#include <OgreCamera.h>
#include <OgreMaterialManager.h>
#include <OgreRenderTargetListener.h>
#include <OgreTexture.h>

#include <string>

namespace QV7 {

class SNode;
class SScene;

class SLightShaft : public Ogre::RenderTargetListener, public Ogre::MaterialManager::Listener {
 public:
  // The field of view is the light's to apply, right after.
  SLightShaft(SNode* node, float minimumStep, float nearDistance, float farDistance, float fieldOfView);
  ~SLightShaft() override;
  SLightShaft(const SLightShaft&) = delete;
  SLightShaft& operator=(const SLightShaft&) = delete;

  void SetLightFov(float radians);
  void SetMinStep(float step);
  void SetLightClipping(float nearDistance, float farDistance);
  void SetAttenuation(float range, float constant, float linear, float quadratic);
  void SetColor(const Ogre::ColourValue& colour);
  void SetCookieTexture(const std::string&) {}
  void Update();
  void CreateLightShafts();
  void CreateLightCameraRTT();
  void UpdatePosition();
  void UpdateTextureProjectionMatrix();

  Ogre::Camera* GetLightCamera() const { return camera_; }
  Ogre::BillboardSet* GetBillboardSet() const { return billboards_; }
  const Ogre::MaterialPtr& GetShaftMaterial() const { return shaftMaterial_; }
  const Ogre::MaterialPtr& GetDepthMaterial() const { return depthMaterial_; }
  const Ogre::TexturePtr& GetDepthTexture() const { return depthTexture_; }
  float GetMinStep() const { return minStep_; }
  bool GetRebuild() const { return rebuild_; }
  std::string GetDepthScheme() const;

  void preRenderTargetUpdate(const Ogre::RenderTargetEvent& event) override;
  void postRenderTargetUpdate(const Ogre::RenderTargetEvent& event) override;
  Ogre::Technique* handleSchemeNotFound(unsigned short schemeIndex, const Ogre::String& schemeName,
                                        Ogre::Material* material, unsigned short lodIndex,
                                        const Ogre::Renderable* renderable) override;

 private:
  void setFragment(const Ogre::MaterialPtr& material, const char* name, const Ogre::Vector3& v);
  void setFragment(const Ogre::MaterialPtr& material, const char* name, float v);

  SScene* scene_;
  Ogre::SceneManager* manager_;
  Ogre::Camera* camera_ = nullptr;
  SNode* node_;
  float minStep_;
  Ogre::BillboardSet* billboards_ = nullptr;
  Ogre::MaterialPtr shaftMaterial_;
  Ogre::MaterialPtr depthMaterial_;
  Ogre::TexturePtr depthTexture_;
  bool rebuild_ = true;
};

}  // namespace QV7
