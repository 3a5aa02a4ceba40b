// The viewports the root announces to a scene: its environment follows the
// cameras they show.
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/envmaps/qv7_dynamic_reflection_map.h"

namespace QV7 {

void SScene::RegisterViewport(SViewPort*) {}

void SScene::UnregisterViewport(SViewPort* viewport)
{
  // A reflection map would read the freed viewport in the next frame.
  for (const auto& [name, node] : nodes_)
    if (node->GetNodeType() == SNode::SO_REFLECTION_MAP)
      static_cast<SDynamicReflectionMap*>(node)->ForgetViewport(viewport);
  if (environment_) environment_->UnregisterViewport(viewport);
}

void SScene::UpdateCamera(SViewPort* viewport)
{
  if (environment_) environment_->UpdateCamera(viewport);
}

void SScene::ReregisterViewport(SViewPort* viewport)
{
  if (!environment_ || !environment_->IsRegisteredViewport(viewport)) return;
  environment_->UnregisterViewport(viewport);
  environment_->RegisterViewport(viewport);
}

}  // namespace QV7
