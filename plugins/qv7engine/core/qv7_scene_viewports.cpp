// The viewports the root announces to a scene: its environment follows the
// cameras they show.
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"

namespace QV7 {

void SScene::RegisterViewport(SViewPort*) {}

void SScene::UnregisterViewport(SViewPort* viewport)
{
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
