// The exception guard of the engine natives (included by the scene
// natives' header).
#pragma once
#include <OgreException.h>

#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_state.h"

// Runs f; an engine or renderer exception is logged with mask 16 by
// format (one %s: the exception's description) and false comes back.
template <class F>
bool QV7guardedWith(const char* format, F&& f)
{
  try {
    f();
    return true;
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(16, format, e.getDescription().c_str());
  } catch (const QV7::SException& e) {
    QV7ww.MMechostr(16, format, e.GetDescription().c_str());
  }
  return false;
}

template <class F>
bool QV7sceneArgs::guarded(F&& f)
{
  return QV7guardedWith("An exception has occurred: %s\n", std::forward<F>(f));
}
