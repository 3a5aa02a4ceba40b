// The exception guard of the scene natives (included by their header).
#pragma once
#include <OgreException.h>

#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_state.h"

template <class F>
bool QV7sceneArgs::guarded(F&& f)
{
  try {
    f();
    return true;
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(16, "An exception has occurred: %s\n", e.getDescription().c_str());
  } catch (const QV7::SException& e) {
    QV7ww.MMechostr(16, "An exception has occurred: %s\n", e.GetDescription().c_str());
  }
  return false;
}
