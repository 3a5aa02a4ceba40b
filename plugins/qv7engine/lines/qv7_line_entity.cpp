// Line entities: the node and the lines it owns.
#include "plugins/qv7engine/lines/qv7_line_entity.h"

namespace QV7 {

// Builds the SLines, registers it as the node's movable object and attaches it to the renderer
// node; the destructor detaches it before deleting it, so the renderer node is not left holding a
// freed object.
SLineEntity::SLineEntity(SScene* scene, const std::string& name, bool dashed, bool noDepth)
    : SNode(scene, name, SO_LINE_ENTITY)
{
  lines_ = new SLines(Ogre::ColourValue::White, dashed, noDepth);
  SetMovableObject(lines_);
  GetOgreSceneNodePointer()->attachObject(lines_);
}

SLineEntity::~SLineEntity()
{
  DetachFromParent();
  if (lines_->isAttached()) lines_->detachFromParent();
  delete lines_;
  lines_ = nullptr;
  // The base destructor runs after this body and must not find the deleted lines.
  SetMovableObject(nullptr);
}

Ogre::Vector3 SLineEntity::GetBoundingBoxSize(bool includeChildren)
{
  return includeChildren ? GetSonsBoundingBox() : Ogre::Vector3::ZERO;
}

Ogre::Vector3 SLineEntity::GetWorldBoundingBoxSize(bool includeChildren)
{
  return includeChildren ? GetSonsWorldBoundingBox() : Ogre::Vector3::ZERO;
}

}  // namespace QV7
