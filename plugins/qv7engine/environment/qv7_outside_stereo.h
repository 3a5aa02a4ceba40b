// Runs an operation on a viewport with its stereo manager's hold released
// around it, when one holds it: the manager keeps the viewport's render
// target listeners to itself while it holds it.
#pragma once
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/stereo/qv7_stereo_manager.h"

namespace QV7 {

template <class Operation>
void OutsideStereo(SViewPort* viewport, Operation operation)
{
  SWindow* window = viewport->GetParentWindow();
  StereoManager* stereo = window ? window->GetStereoManager() : nullptr;
  if (stereo && stereo->IsViewportRegistered(viewport->GetOgreViewPortPointer())) {
    stereo->UnregisterViewport(viewport);
    operation();
    stereo->RegisterViewport(viewport);
  } else {
    operation();
  }
}

}  // namespace QV7
