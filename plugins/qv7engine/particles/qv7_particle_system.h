// QV7::SParticleSystem, a node of type 6 that owns one renderer particle
// system made from a named template: emission on and off, a pause that
// freezes the particles by a speed factor of 0, and a kept speed factor
// that outlives pause and disable. VM thread only.
//
// Invariant: the renderer system's factor is the kept speed while enabled
// and not paused, 0 while paused; a disabled system keeps whatever factor
// it had and only emits no more.
#pragma once
#include <OgreParticleSystem.h>

#include <string>

#include "plugins/qv7engine/core/qv7_node.h"

namespace QV7 {

class SParticleSystem : public SNode {
 public:
  // The renderer system named after the node, from the template, attached
  // to the node; an unknown template throws the renderer's exception.
  SParticleSystem(SScene* scene, const std::string& name, const std::string& templateName);
  ~SParticleSystem() override;

  Ogre::ParticleSystem* GetOgreParticleSystem() const { return system_; }
  std::string GetParticleTemplateName() const { return templateName_; }

  // Applied at once only while enabled and not paused.
  void SetSpeed(float factor);
  float GetSpeed() const { return speed_; }
  // True ends a pause and emits at the kept speed; false lets the live
  // particles finish their lives.
  void SetEnable(bool enable);
  bool GetEnable() const { return enabled_; }
  // A pause of a running system keeps its current factor; pausing again
  // (the factor is 0 by then) or pausing a disabled system keeps the
  // speed already kept.
  void SetPaused(bool paused);
  bool GetPaused() const { return paused_; }
  void ClearParticles();
  // Deletes every template of the renderer's particle system manager.
  static void ClearParticleTemplates();

  // Scales only a system that keeps its particles in local space.
  void SetScale(const Ogre::Vector3& scale) override;
  void SetRenderingDistance(float distance) override { system_->setRenderingDistance(distance); }
  float GetRenderingDistance() const override { return system_->getRenderingDistance(); }

 private:
  Ogre::ParticleSystem* system_ = nullptr;
  std::string templateName_;
  float speed_ = 1;
  bool enabled_ = true;
  bool paused_ = false;
};

}  // namespace QV7
