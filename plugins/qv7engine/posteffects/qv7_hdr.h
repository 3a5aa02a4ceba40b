// The HDR post effect: one compositor built in code once per root, put
// switched off at the end of every viewport's chain that can run it.
// Eye adaptation, a bright-pass bloom blurred by a 15-tap Gaussian and a
// tone map whose blur amount, effect amount and gamma all viewports share.
// VM thread only; the renderer calls the logic and listeners in the frame.
#pragma once
#include <OgreCompositorInstance.h>
#include <OgreCompositorLogic.h>
#include <OgreCompositorManager.h>

#include <map>

namespace QV7 {

class SViewPort;

// Gives every instance of its compositor a listener of its own, and owns
// it until the instance goes.
class SCompositorListenerFactoryLogic : public Ogre::CompositorLogic {
 public:
  void compositorInstanceCreated(Ogre::CompositorInstance* instance) override;
  void compositorInstanceDestroyed(Ogre::CompositorInstance* instance) override;
  ~SCompositorListenerFactoryLogic() override = default;
  const std::map<Ogre::CompositorInstance*, Ogre::CompositorInstance::Listener*>& GetListeners() const
  {
    return listeners_;
  }

 protected:
  virtual Ogre::CompositorInstance::Listener* createListener(Ogre::CompositorInstance* instance) = 0;
  std::map<Ogre::CompositorInstance*, Ogre::CompositorInstance::Listener*> listeners_;
};

class SHdrLogic : public SCompositorListenerFactoryLogic {
 public:
  // Listeners still in the map stay attached and are not deleted.
  ~SHdrLogic() override { listeners_.clear(); }
  // Deletes and detaches every listener left: the root's end.
  void DeleteListeners();

 protected:
  Ogre::CompositorInstance::Listener* createListener(Ogre::CompositorInstance* instance) override;
};

class SHdrListener : public Ogre::CompositorInstance::Listener {
 public:
  enum { kTaps = 15 };
  // Fills the bloom kernel from the instance's "bloom0" texture; without
  // one the arrays stay at zero.
  void notifyCompositor(Ogre::CompositorInstance* instance);
  void notifyMaterialSetup(Ogre::uint32 passId, Ogre::MaterialPtr& material) override;
  void notifyMaterialRender(Ogre::uint32 passId, Ogre::MaterialPtr& material) override;

  int GetBloomSize() const { return bloomSize_; }
  const float* GetWeights() const { return weights_; }
  const float* GetHorizontalOffsets() const { return horizontal_; }
  const float* GetVerticalOffsets() const { return vertical_; }

 private:
  int bloomSize_ = 0;
  float weights_[kTaps * 4] = {};
  float horizontal_[kTaps * 4] = {};
  float vertical_[kTaps * 4] = {};
};

class SHdrHandler {
 public:
  // How construction goes; tests that expect a viewport without handler
  // make it throw, and the support check can be made to fail.
  enum class Seam { Normal, Unsupported, Throws };

  explicit SHdrHandler(SViewPort* viewport);
  SHdrHandler() = default;
  ~SHdrHandler();
  SHdrHandler(const SHdrHandler&) = delete;
  SHdrHandler& operator=(const SHdrHandler&) = delete;

  bool GetEnable() const { return enabled_; }
  void SetEnable(bool state);
  bool IsSupported() const { return supported_; }
  Ogre::CompositorInstance* GetInstance() const { return instance_; }

  static void SetBlurAmount(float v) { mBlurAmount = v; }
  static void SetEffectAmount(float v) { mEffectAmount = v; }
  static void SetGamma(float v) { mGamma = v; }
  static float GetBlurAmount() { return mBlurAmount; }
  static float GetEffectAmount() { return mEffectAmount; }
  static float GetGamma() { return mGamma; }

  // The root's end: a later root builds the compositor and logic again;
  // the logic goes with the listeners it still holds.
  static void Reset();
  static void CreateCompositors();
  static void GenerateHdrCompositor();
  static SHdrLogic* GetLogic() { return logic_; }
  static void SetSeam(Seam seam) { seam_ = seam; }

  static const char* const kCompositor;
  static const char* const kLogic;
  static const char* const kBloom0;

 private:
  static bool checkSupport();

  bool enabled_ = false;
  bool supported_ = false;
  SViewPort* viewport_ = nullptr;
  Ogre::CompositorManager* manager_ = nullptr;
  Ogre::CompositorInstance* instance_ = nullptr;

  static float mGamma;
  static float mEffectAmount;
  static float mBlurAmount;
  static bool compositorCreated;
  static SHdrLogic* logic_;
  static Seam seam_;
};

}  // namespace QV7
