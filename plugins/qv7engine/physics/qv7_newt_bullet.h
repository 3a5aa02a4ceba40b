// What the binding's joint files share to speak to Bullet: conversions of
// vectors and rotations, a body's Bullet body (the world's fixed body for
// none) and the pin frames.
#pragma once
#include <OgreQuaternion.h>
#include <OgreVector.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>

#include "plugins/qv7engine/physics/qv7_newt.h"

namespace OgreNewt::BulletLink {

inline btVector3 bt(const Ogre::Vector3& v) { return btVector3(v.x, v.y, v.z); }
inline Ogre::Vector3 og(const btVector3& v) { return Ogre::Vector3(v.x(), v.y(), v.z()); }
inline btQuaternion bt(const Ogre::Quaternion& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Ogre::Quaternion og(const btQuaternion& q) { return Ogre::Quaternion(q.w(), q.x(), q.y(), q.z()); }
inline btTransform frame(const Ogre::Quaternion& q, const Ogre::Vector3& p) { return btTransform(bt(q), bt(p)); }
inline btRigidBody& rigid(const Body* body)
{
  return body ? *body->getBulletBody() : btTypedConstraint::getFixedBody();
}
// A frame whose X axis is the pin; the identity for a zero pin.
inline Ogre::Quaternion pinFrame(const Ogre::Vector3& pin)
{
  return pin.squaredLength() > 0 ? Converters::grammSchmidt(pin) : Ogre::Quaternion::IDENTITY;
}
inline Ogre::Vector3 finite(Ogre::Vector3 v)
{
  for (int i = 0; i < 3; i++)
    if (std::isnan(v[i])) v[i] = 0;
  return v;
}

}  // namespace OgreNewt::BulletLink
