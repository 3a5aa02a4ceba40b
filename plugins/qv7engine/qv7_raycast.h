// QV7::SRaycastResult, one pick: what a ray or a pointer met, passed
// between scenes, viewports, windows and the widget manager. Empty
// (distance -1, sub-entity -1) until something fills it.
#pragma once
#include <OgreVector.h>

#include <cstdint>
#include <string>

namespace QV7 {

class SScene;
class SViewPort;
class SEntity;
class SMaterial;

struct SRaycastResult {
  SScene* scene = nullptr;
  std::string sceneName;
  SViewPort* viewport = nullptr;
  SEntity* entity = nullptr;
  std::string entityName;
  SMaterial* material = nullptr;
  float distance = -1;
  Ogre::Vector3 position = Ogre::Vector3::ZERO;
  int32_t faceIndex = 0;
  int32_t subEntityIndex = -1;
  Ogre::Vector3 vertices[3] = {Ogre::Vector3::ZERO, Ogre::Vector3::ZERO, Ogre::Vector3::ZERO};
  Ogre::Vector2 uvs[3] = {Ogre::Vector2::ZERO, Ogre::Vector2::ZERO, Ogre::Vector2::ZERO};
  Ogre::Vector2 uv = Ogre::Vector2::ZERO;
};

}  // namespace QV7
