// A node's animations: registered by name and by index, each also with the
// scene that plays it; the node creates node animations and owns them all.
#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"

namespace QV7 {

namespace {
std::string quoted(const std::string& name) { return "\"" + name + "\""; }
}  // namespace

void SNode::AddAnimation(SAnim* animation)
{
  const std::string& name = animation->GetName();
  if (animations_.count(name))
    OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM,
                "Can not add animation named " + quoted(name) + ", an element with the same name already exist!",
                "SNode::AddAnimation");
  animations_[name] = animation;
  const bool indexed = animationsByIndex_.emplace(animation->GetIndex(), animation).second;  // first one stays
  try {
    scene_->AddAnimation(animation);
  } catch (...) {
    // Not in the scene, so not the node's either.
    animations_.erase(name);
    if (indexed) animationsByIndex_.erase(animation->GetIndex());
    throw;
  }
}

SNodeAnimation* SNode::CreateNodeAnimation(const std::string& name, const float& length)
{
  const uint16_t index = _TakeAnimationIndex();
  SNodeAnimation* animation = new SNodeAnimation(scene_, name, this, index, length);
  try {
    AddAnimation(animation);
  } catch (...) {
    // A used name: the animation never joined the node.
    delete animation;
    throw;
  }
  return animation;
}

SAnim* SNode::GetAnimation(const std::string& name) const
{
  const auto it = animations_.find(name);
  return it == animations_.end() ? nullptr : it->second;
}

SAnim* SNode::GetAnimation(const unsigned short& index) const
{
  const auto it = animationsByIndex_.find(index);
  return it == animationsByIndex_.end() ? nullptr : it->second;
}

void SNode::RemoveAnimation(const std::string& name)
{
  const auto it = animations_.find(name);
  if (it == animations_.end())
    OGRE_EXCEPT(Ogre::Exception::ERR_DUPLICATE_ITEM,
                "Can not remove Animation named " + quoted(name) + ", element not found!", "SNode::RemoveAnimation");
  SAnim* animation = it->second;
  animations_.erase(it);
  const auto byIndex = animationsByIndex_.find(animation->GetIndex());
  if (byIndex != animationsByIndex_.end() && byIndex->second == animation) animationsByIndex_.erase(byIndex);
}

void SNode::RemoveAnimation(SAnim* animation) { RemoveAnimation(animation->GetName()); }

void SNode::DeleteAnimation(SAnim* animation)
{
  if (GetAnimation(animation->GetName()) != animation)
    OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "Cannot destroy an animation that is not handled by this node",
                "SNode::DeleteAnimation");
  try {
    scene_->RemoveAnimation(animation);
  } catch (const Ogre::Exception&) {
  }
  RemoveAnimation(animation);
  delete animation;
}

// A bone is animated by its skeleton's animations, whichever bones they move.
bool SNode::IsAnimated() const
{
  const SNode* holder = this;
  if (type_ == SO_BONE) holder = static_cast<const SBone*>(this)->GetSkeleton();
  if (!holder) return false;
  for (const auto& [name, animation] : holder->animations_)
    if (animation->GetEnable()) return true;
  return false;
}

}  // namespace QV7
