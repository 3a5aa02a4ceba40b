// Particle-system nodes: the renderer system, its emission, pause and
// speed; and the keyboard hook's one static.
#include "plugins/qv7engine/particles/qv7_particle_system.h"

#include <OgreParticleEmitter.h>
#include <OgreParticleSystemManager.h>
#include <OgreSceneManager.h>

#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/particles/qv7_keyboard_hook.h"

namespace QV7 {

SKeyboardHook* SKeyboardHook::instance = nullptr;

SParticleSystem::SParticleSystem(SScene* scene, const std::string& name, const std::string& templateName)
    : SNode(scene, name, SO_PARTICLE), templateName_(templateName)
{
  system_ = scene->GetOgreScenePointer()->createParticleSystem(name, templateName);
  SetMovableObject(system_);
  GetOgreSceneNodePointer()->attachObject(system_);
  if (Ogre::ParticleSystem* t = Ogre::ParticleSystemManager::getSingleton().getTemplate(templateName))
    system_->setMaterialName(t->getMaterialName(), t->getResourceGroupName());
  speed_ = system_->getSpeedFactor();
}

SParticleSystem::~SParticleSystem()
{
  if (system_->isAttached()) system_->detachFromParent();
  GetParentScene()->GetOgreScenePointer()->destroyParticleSystem(system_);
  system_ = nullptr;
  SetMovableObject(nullptr);
}

void SParticleSystem::SetSpeed(float factor)
{
  speed_ = factor;
  if (enabled_ && !paused_) system_->setSpeedFactor(factor);
}

void SParticleSystem::SetEnable(bool enable)
{
  if (enable) {
    paused_ = false;
    system_->setSpeedFactor(speed_);
    system_->setEmitting(true);
    for (unsigned short i = 0; i < system_->getNumEmitters(); i++) system_->getEmitter(i)->setEnabled(true);
  } else {
    system_->setEmitting(false);
  }
  enabled_ = enable;
}

void SParticleSystem::SetPaused(bool paused)
{
  if (paused) {
    // Only a running system's factor is the one to keep: a second pause
    // would keep 0 and freeze the system for good, and a disabled one may
    // hold a speed not applied yet.
    if (!paused_ && enabled_) speed_ = system_->getSpeedFactor();
    system_->setSpeedFactor(0);
  } else if (enabled_) {
    system_->setSpeedFactor(speed_);
  }
  paused_ = paused;
}

void SParticleSystem::ClearParticles() { system_->clear(); }

void SParticleSystem::ClearParticleTemplates() { Ogre::ParticleSystemManager::getSingleton().removeAllTemplates(true); }

void SParticleSystem::SetScale(const Ogre::Vector3& scale)
{
  if (system_->getKeepParticlesInLocalSpace()) SNode::SetScale(scale);
}

}  // namespace QV7
