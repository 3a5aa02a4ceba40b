// A scene's physics world for the body and joint tests: its fixed step,
// awake boxes and their poses.
#pragma once
#include <string>

#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"

class Qv7PhysicsFixture : public Qv7NodeFixture {
 protected:
  QV7::SPhysicWorld* world() { return scene()->GetPhysicsWorld(); }
  double dt() { return world()->GetPhysicWorld()->getTimeStep(); }
  // A box with simulation on; gravity as asked.
  QV7::SBody* box(const std::string& name, const Ogre::Vector3& at, float mass = 1, bool gravity = false,
                  const Ogre::Vector3& size = Ogre::Vector3(1, 1, 1))
  {
    QV7::SNode* n = scene()->CreateNode(name);
    n->SetPosition(at);
    QV7::SBody* b = n->CreateBoxBody(size);
    b->SetMass(mass);
    b->SetGravityEnable(gravity);
    b->EnableSimulation(true);
    return b;
  }
  static Ogre::Vector3 pose(const QV7::SBody* b)
  {
    Ogre::Vector3 p;
    Ogre::Quaternion q;
    b->GetPositionOrientation(p, q);
    return p;
  }
  static Ogre::Quaternion turn(const QV7::SBody* b)
  {
    Ogre::Vector3 p;
    Ogre::Quaternion q;
    b->GetPositionOrientation(p, q);
    return q;
  }
};
