// How often a render target holds a listener: the renderer keeps its
// listener list to itself, a member pointer reads it.
#pragma once
#include <OgreRenderTarget.h>

#include <algorithm>
#include <cstddef>

struct Qv7TargetListeners : Ogre::RenderTarget {
  static size_t count(Ogre::RenderTarget* target, const Ogre::RenderTargetListener* listener)
  {
    const auto& listeners = target->*(&Qv7TargetListeners::mListeners);
    return static_cast<size_t>(std::count(listeners.begin(), listeners.end(), listener));
  }
};
