// QV7::SCompositor, one named renderer compositor on one renderer viewport:
// it sits in the viewport's chain, switches on and off (through the stereo
// manager when the viewport's eyes carry it), maps a material scheme onto
// the compositor's intermediate target passes and, for a scheme of its own,
// answers the material manager with black for materials that lack it.
// SCompositorTechnique, SCompositorTarget and SCompositorPass mirror the
// compositor's definition, read-only.
//
// Invariants: an instance is in a chain only while the compositor exists
// and a renderer viewport is set; the material-manager registration lives
// exactly while enabled with a non-empty scheme, and never outlives the
// object; the black pair of a compositor and scheme is shared by all its
// wrappers and goes with the last. VM thread only.
#pragma once
#include <OgreCompositionPass.h>
#include <OgreCompositionTargetPass.h>
#include <OgreCompositionTechnique.h>
#include <OgreCompositor.h>
#include <OgreMaterialManager.h>
#include <OgreViewport.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_data.h"

namespace QV7 {

class SViewPort;
class SMaterial;
class SCompositor;
class SCompositorTarget;

class SCompositorPass : public SData {
 public:
  SCompositorPass() = default;
  SCompositorPass(SCompositorTarget* parent, Ogre::CompositionPass* pass, int index);
  ~SCompositorPass() override = default;

  int GetType() const { return pass_ ? static_cast<int>(pass_->getType()) : -1; }
  SMaterial* GetMaterial() const;
  SCompositorTarget* GetParentTarget() const { return parent_; }

 private:
  SCompositorTarget* parent_ = nullptr;
  Ogre::CompositionPass* pass_ = nullptr;
};

class SCompositorTechnique;

class SCompositorTarget : public SData {
 public:
  SCompositorTarget() = default;
  SCompositorTarget(SCompositorTechnique* parent, Ogre::CompositionTargetPass* target, int index);
  ~SCompositorTarget() override;

  uint32_t GetNumCompositorPasses() const { return target_ ? static_cast<uint32_t>(target_->getPasses().size()) : 0; }
  SCompositorPass* GetCompositorPass(const uint32_t& index) const;
  uint32_t GetCompositorPassIndexByName(const std::string& name) const;
  SCompositorTechnique* GetParentTechnique() const { return parent_; }

 private:
  SCompositorTechnique* parent_ = nullptr;
  Ogre::CompositionTargetPass* target_ = nullptr;
  std::vector<SCompositorPass*> passes_;
  std::map<std::string, uint32_t> passIndex_;
};

class SCompositorTechnique : public SData {
 public:
  SCompositorTechnique() = default;
  SCompositorTechnique(SCompositor* parent, Ogre::CompositionTechnique* technique, int index);
  ~SCompositorTechnique() override;

  Ogre::CompositionTechnique* GetOgreCompositionTechniquePointer() const { return technique_; }
  SCompositor* GetParentCompositor() const { return parent_; }
  uint32_t GetNumCompositorTargets() const
  {
    return technique_ ? static_cast<uint32_t>(technique_->getTargetPasses().size()) : 0;
  }
  SCompositorTarget* GetCompositorTarget(const uint32_t& index) const;
  uint32_t GetCompositorTargetIndexByName(const std::string& name) const;

 private:
  SCompositor* parent_ = nullptr;
  Ogre::CompositionTechnique* technique_ = nullptr;
  std::vector<SCompositorTarget*> targets_;
  std::map<std::string, uint32_t> targetIndex_;
};

class SCompositor : public SData, public Ogre::MaterialManager::Listener {
 public:
  SCompositor();
  SCompositor(SViewPort* viewport, const std::string& name, const std::string& scheme);
  SCompositor(const std::string& name, const std::string& scheme);
  SCompositor(SViewPort* viewport, const std::string& name, const bool& enabled);
  ~SCompositor() override;
  SCompositor(const SCompositor&) = delete;
  SCompositor& operator=(const SCompositor&) = delete;

  Ogre::Technique* handleSchemeNotFound(unsigned short schemeIndex, const Ogre::String& schemeName,
                                        Ogre::Material* material, unsigned short lodIndex,
                                        const Ogre::Renderable* renderable) override;

  SViewPort* GetParentViewPort() const { return parentViewport_; }
  Ogre::Viewport* GetOgreViewport() const { return viewport_; }
  const std::string& GetScheme() const { return scheme_; }
  bool GetEnable() const { return enabled_; }
  void SetEnable(const bool& state);
  uint32_t GetNumCompositorTechniques() const;
  SCompositorTechnique* GetCompositorTechnique(const uint32_t& index) const;
  uint32_t GetCompositorTechniqueIndexByName(const std::string& name) const;
  void SetViewport(Ogre::Viewport* viewport);
  void _AttachToParent();
  void _DetachFromParent();
  // The renderer side of destruction (detach, registration, black
  // materials, unload), run by an owner before deleting so that a renderer
  // exception reaches it instead of leaving a destructor. Each step drops
  // its state before its renderer calls: after a throw, the destructor
  // runs only what is left, logging what it catches.
  void _Release();

  // The scheme a compositor's name maps to: the generator's default for the
  // renderer's default names, anything else unchanged.
  static std::string MapScheme(const std::string& scheme);
  // Neither empty, the generator's default nor the engine's legacy scheme.
  static bool IsCustomScheme(const std::string& scheme);

 private:
  void construct(SViewPort* viewport, const std::string& scheme, bool external, bool enabled);
  void takeBlackMaterials();
  void dropBlackMaterials();
  void logWarning(const Ogre::Exception& e) const;

  bool enabled_ = false;
  bool external_ = false;
  SViewPort* parentViewport_ = nullptr;
  Ogre::Viewport* viewport_ = nullptr;
  Ogre::MaterialPtr black_;
  Ogre::MaterialPtr blackTrans_;
  std::string scheme_;
  Ogre::CompositorPtr compositor_;
  std::vector<SCompositorTechnique*> techniques_;
  std::map<std::string, uint32_t> techniqueIndex_;
  // Whether the material manager holds this listener for scheme_.
  bool registered_ = false;
  // Whether this wrapper's add to the chain succeeded and no detach began.
  bool attached_ = false;
};

}  // namespace QV7
