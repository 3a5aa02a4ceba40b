// The scene's shadow settings (QV7::SShadowManager) and their owner, the
// lighting manager. The manager keeps what the scene manager does not
// (technique type, lighting technique, quality, texture size, fades) and
// at most one technique; settings a technique takes only when made apply
// by making it again. Each scene has exactly one lighting manager from its
// construction to its deletion. VM thread only; no lock.
#pragma once
#include <cstdint>

namespace Ogre {
class Pass;
class SceneManager;
class Technique;
}

namespace QV7 {

class SScene;
class SShadow;

class SShadowManager {
 public:
  enum ShadowType { QV7_SHADOW_NONE = 0, QV7_SHADOW_STENCIL = 1, QV7_SHADOW_LISPSM = 2, QV7_SHADOW_CSM = 3,
                    QV7_SHADOW_PSSM = 4 };
  enum ShadowLightingType { QV7_SHADOW_ADDITIVE = 1, QV7_SHADOW_MODULATIVE = 2 };
  enum ShadowQuality { QV7_SHADOW_VERYLOW = 256, QV7_SHADOW_LOW = 512, QV7_SHADOW_MEDIUM = 768,
                       QV7_SHADOW_HIGH = 1024, QV7_SHADOW_VERYHIGH = 2048 };

  // Sets the scene manager's far distance 20, texture size 768 and
  // directional extrusion 50.
  explicit SShadowManager(SScene* scene);
  // No technique, then code 0.
  ~SShadowManager();
  SShadowManager(const SShadowManager&) = delete;
  SShadowManager& operator=(const SShadowManager&) = delete;

  SScene* GetParentScene() const { return scene_; }
  // The current technique's type; 0 without one, whatever was asked.
  int32_t GetShadowType() const;
  // A new type deletes the current technique and makes the new one (a
  // texture technique only where the device can draw it); the same type
  // makes nothing. Either way the scene's lights take the distances again.
  void SetShadowType(int32_t type);
  SShadow* GetShadow() const { return shadow_; }

  int32_t GetLightingTechnique() const { return lightingTechnique_; }
  void SetLightingTechnique(int32_t technique);
  int32_t GetShadowQuality() const { return quality_; }
  void SetShadowQuality(int32_t quality);
  // The scene manager takes the low 16 bits; the whole value is kept.
  int32_t GetTextureSize() const { return textureSize_; }
  void SetTextureSize(int32_t size);
  float GetShadowFarDistance() const;
  // Not positive: nothing happens.
  void SetShadowFarDistance(float distance);
  float GetShadowDirectionalLightExtrusionDistance() const;
  // 0: the far distance + 50.
  void SetShadowDirectionalLightExtrusionDistance(float distance);
  float GetShadowFadeStart() const { return fadeStart_; }
  void SetShadowFadeStart(float ratio);
  float GetShadowFadeEnd() const { return fadeEnd_; }
  void SetShadowFadeEnd(float ratio);
  bool GetSelfShadow() const;
  void SetSelfShadow(bool on);
  // The engine colour integer.
  int GetColour() const;
  void SetColour(int colour);

  // The current technique's receiver pass on one renderer technique;
  // nothing (false) without a technique.
  void UpdateShadowMaterial(Ogre::Technique* technique);
  void CleanShadowMaterial(Ogre::Technique* technique);
  bool IsShadowMaterialPass(const Ogre::Pass* pass) const;

  // Makes a technique made elsewhere current, the old one deleted; the
  // manager owns it. For techniques that SetShadowType does not make.
  void _setShadow(SShadow* shadow);

 private:
  void remake();

  SScene* scene_;
  Ogre::SceneManager* sceneManager_;
  int32_t textureSize_ = 768;
  float fadeStart_ = 0.7f;
  float fadeEnd_ = 0.9f;
  int32_t lightingTechnique_ = QV7_SHADOW_MODULATIVE;
  SShadow* shadow_ = nullptr;
  int32_t quality_ = QV7_SHADOW_MEDIUM;
};

class SLightingManager {
 public:
  explicit SLightingManager(SScene* scene);
  ~SLightingManager();
  SLightingManager(const SLightingManager&) = delete;
  SLightingManager& operator=(const SLightingManager&) = delete;

  SScene* GetParentScene() const { return scene_; }
  SShadowManager* GetShadowManager() const { return shadows_; }
  // No shadows (type 0): the scene clears or goes.
  void Reset();

 private:
  SScene* scene_;
  Ogre::SceneManager* sceneManager_;
  SShadowManager* shadows_;
};

}  // namespace QV7
