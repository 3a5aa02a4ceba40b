// Sequence animations: the clock over an empty renderer animation.
#include "plugins/qv7engine/animation/qv7_sequence_animation.h"

#include <OgreAnimationState.h>
#include <OgreSceneManager.h>

#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_scene.h"

namespace QV7 {

SSequenceAnimation::SSequenceAnimation(SScene* scene, const std::string& name, int32_t index)
    : SAnim(scene, name, nullptr, 0, SANIM_SEQUENCE), sequenceIndex_(index)
{
  Ogre::SceneManager* manager = scene->GetOgreScenePointer();
  try {
    _SetOgreAnimation(manager->createAnimation(name, 0));
    clock_ = manager->createAnimationState(name);
  } catch (const Ogre::Exception& e) {
    if (GetOgreAnimationPointer()) manager->destroyAnimation(name);
    QV7_THROW(SExceptionItemIdentity, e.getDescription(), "SSequenceAnimation::SSequenceAnimation");
  }
}

SSequenceAnimation::~SSequenceAnimation()
{
  Ogre::SceneManager* manager = GetParentScene()->GetOgreScenePointer();
  const bool alive = manager->hasAnimation(GetName()) && manager->getAnimation(GetName()) == GetOgreAnimationPointer();
  if (alive && manager->hasAnimationState(GetName())) manager->destroyAnimationState(GetName());
  clock_ = nullptr;
  if (alive) manager->destroyAnimation(GetName());
}

}  // namespace QV7
