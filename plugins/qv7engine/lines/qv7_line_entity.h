// QV7::SLineEntity, a node of type 10 that owns one QV7::SLines, attached
// to its renderer node. It casts no shadow and has no box of its own: its
// size is that of its children, its centre the origin. VM thread only.
#pragma once
#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/lines/qv7_lines.h"

namespace QV7 {

class SLineEntity : public SNode {
 public:
  // A white line of no points.
  SLineEntity(SScene* scene, const std::string& name, bool dashed, bool noDepth);
  ~SLineEntity() override;

  SLines* GetSLines() const { return lines_; }

  void SetCastShadows(bool) override {}
  bool GetCastShadows() const override { return false; }
  void SetRenderingDistance(float distance) override { lines_->setRenderingDistance(distance); }
  float GetRenderingDistance() const override { return lines_->getRenderingDistance(); }
  Ogre::Vector3 GetBoundingBoxSize(bool includeChildren) override;
  Ogre::Vector3 GetBoundingBoxCenter(bool) override { return Ogre::Vector3::ZERO; }
  Ogre::Vector3 GetWorldBoundingBoxSize(bool includeChildren) override;
  Ogre::Vector3 GetWorldBoundingBoxCenter(bool) override { return Ogre::Vector3::ZERO; }

 private:
  SLines* lines_ = nullptr;
};

}  // namespace QV7
