// What the scene manager's shadow renderer holds that it has no getter for:
// the custom caster and receiver passes, the texture fades and the
// directional texture offset, read through a member pointer taken in a
// derived class.
#pragma once
#include <OgreSceneManager.h>

#include <utility>

struct Qv7ShadowPeek : Ogre::SceneManager {
  static std::pair<const Ogre::Pass*, const Ogre::Pass*> passes(const Ogre::SceneManager& sm)
  {
    const auto renderer = &Qv7ShadowPeek::mShadowRenderer;
    return {(sm.*renderer).mShadowTextureCustomCasterPass, (sm.*renderer).mShadowTextureCustomReceiverPass};
  }
  static std::pair<float, float> fades(const Ogre::SceneManager& sm)
  {
    const auto renderer = &Qv7ShadowPeek::mShadowRenderer;
    return {(sm.*renderer).mShadowTextureFadeStart, (sm.*renderer).mShadowTextureFadeEnd};
  }
  static float directionalOffset(const Ogre::SceneManager& sm)
  {
    const auto renderer = &Qv7ShadowPeek::mShadowRenderer;
    return (sm.*renderer).mShadowTextureOffset;
  }
};
