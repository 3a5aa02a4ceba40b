// QV7::STextureShadow, what the three texture shadow techniques share: the
// device check, the frame of their making and ending, and the receiver pass
// each gives every material technique of the scene. Shadow textures are
// the renderer's integrated ones; the receiver pass, appended last at the
// decal stage, darkens what the lit passes drew where a shadow texture
// holds a nearer caster, fading out between two distances of the viewer.
//
// Invariant: while a technique exists, every material technique of its
// scene that receives shadows carries exactly one receiver pass, named
// after the technique. VM thread only.
#pragma once
#include <OgreGpuProgramParams.h>

#include <string>

#include "plugins/qv7engine/lighting/qv7_shadow.h"

namespace Ogre {
class Material;
}

namespace QV7 {

class STextureShadow : public SShadow {
 public:
  // The technique's own names and values.
  struct Kind {
    const char* className;     // in the device check's lines
    const char* passName;      // the receiver pass's
    const char* caster;        // the shared caster material
    const char* alphaCaster;   // the caster template of alpha-tested materials
    const char* errorFormat;   // of a failed caster set-up; null: not logged
    float directionalOffset;   // the directional lights' texture offset
    bool copiesAlphaToCoverage;
  };

  // Whether the device can draw texture shadows; writes the technique's
  // "is supported!" or "is not supported!" line to the renderer's log.
  static bool CheckSystemCompatibility(const char* className);
  // A seam for tests: the check's answer whatever the device.
  static int& ForcedSupport();  // -1 none, 0 unsupported, 1 supported

  ~STextureShadow() override;

  void UpdateShadowTechnique() override;
  void UpdateShadowMaterial(Ogre::Technique* technique) override;
  void RemoveMaterialPass(Ogre::Technique* technique) override;
  bool IsShadowMaterialPass(const Ogre::Pass* pass) const override;
  // Receiver passes on every material technique of the scene, and off.
  void CreateMaterialsPass();
  void CleanMaterials();

 protected:
  // The frame's first steps: the technique code, no self-shadowing, back
  // faces cast.
  STextureShadow(SShadowManager* manager, const std::string& name, int32_t type, const Kind& kind);
  // The render-target format of every shadow texture, kept in the base.
  Ogre::PixelFormat chooseRenderTargetFormat();
  // After the technique's texture layout: offset, fades and casters.
  void applySettings();

  // The receiver material for a pass with or without an alpha texture.
  virtual std::string receiverMaterialName(bool alpha) const = 0;
  // The receiver pass's unit that takes the material's alpha texture.
  virtual unsigned short alphaUnit() const = 0;
  // Called on the receiver material's pass before it is copied.
  virtual void prepareReceiverSource(Ogre::Pass*) {}
  // Constants the technique's receivers take before "fogParams".
  virtual void setReceiverConstants(const Ogre::GpuProgramParametersSharedPtr&) {}

 private:
  Ogre::MaterialPtr casterClone(const Ogre::MaterialPtr& source, const Ogre::Material* material) const;

  Kind kind_;
};

}  // namespace QV7
