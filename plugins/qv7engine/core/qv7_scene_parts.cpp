// Recording stand-ins of the scene's services, and the animations as far
// as the scene's registries use them.
#include "plugins/qv7engine/core/qv7_scene_parts.h"

#include <OgreAnimationState.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreTechnique.h>

#include <algorithm>

#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_resource_loader.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"

namespace QV7 {

std::vector<std::string>& QV7sceneCalls()
{
  static std::vector<std::string> calls;
  return calls;
}

void QV7noteCall(const std::string& line) { QV7sceneCalls().push_back(line); }

void SPhysicWorld::SetPhysicWorldEnable(bool on)
{
  enabled_ = on;
  QV7noteCall(std::string("PhysicWorld::SetPhysicWorldEnable ") + (on ? "1" : "0"));
}

void SPhysicWorld::UpdatePhysic(float seconds) { QV7noteCall("PhysicWorld::UpdatePhysic " + std::to_string(seconds)); }

void SEnvironment::SetShadowDistances(float far, float farClip)
{
  QV7noteCall("Environment::SetShadowDistances " + std::to_string(far) + " " + std::to_string(farClip));
}

void SRecastCrowdManager::note(const char* operation, SNode* node)
{
  QV7noteCall(std::string("RecastCrowdManager::") + operation + " " + node->GetName());
}

void SRecastCrowdManager::Update(const Ogre::FrameEvent& event)
{
  QV7noteCall("RecastCrowdManager::Update " + std::to_string(event.timeSinceLastFrame));
}

void SAnim::SetEnable(bool on)
{
  enabled_ = on;
  scene_->EnableAnimation(this, on);
}

float SAnim::step(const Ogre::FrameEvent& event) const
{
  return std::min(event.timeSinceLastFrame * speed_, 0.05f);
}

void SAnim::Update(const Ogre::FrameEvent&) {}

SSequenceAnimation::SSequenceAnimation(SScene* scene, const std::string& name, int32_t index)
    : SAnim(scene, name, nullptr, SANIM_SEQUENCE), index_(index)
{
  try {
    scene->GetOgreScenePointer()->createAnimation(name, 0);
  } catch (const Ogre::Exception& e) {
    QV7_THROW(SExceptionItemIdentity, e.getDescription(), "SSequenceAnimation::SSequenceAnimation");
  }
}

SSequenceAnimation::~SSequenceAnimation()
{
  Ogre::SceneManager* manager = GetParentScene()->GetOgreScenePointer();
  if (manager->hasAnimation(GetName())) manager->destroyAnimation(GetName());
}

SSkeletonAnimation::SSkeletonAnimation(SScene* scene, const std::string& name, SSkeleton* skeleton, uint16_t index)
    : SAnim(scene, name, skeleton, SANIM_SKELETAL, index), skeleton_(skeleton)
{
}

Ogre::AnimationState* SSkeletonAnimation::GetOgreAnimationState() const
{
  Ogre::Entity* entity = skeleton_->GetOgreEntity();
  return entity && entity->hasAnimationState(GetName()) ? entity->getAnimationState(GetName()) : nullptr;
}

void SSkeletonAnimation::Update(const Ogre::FrameEvent& event)
{
  if (!GetEnable() || GetPaused()) return;
  if (Ogre::AnimationState* state = GetOgreAnimationState()) {
    state->setEnabled(true);
    state->addTime(step(event));
  }
}

}  // namespace QV7
