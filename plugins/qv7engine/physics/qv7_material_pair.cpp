// Materials and pairs: the settings a pair writes for its groups, its
// collision filter, and the reports it queues from the contacts of a step.
#include "plugins/qv7engine/physics/qv7_material_pair.h"

#include <memory>

#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"

namespace QV7 {

namespace {
// The pointer form of any_cast returns null on a type mismatch instead of throwing, so a body
// whose user data is empty or holds anything but exactly an SNode* counts as having no node.
SNode* nodeOf(OgreNewt::Body* body)
{
  if (!body) return nullptr;
  SNode* const* node = std::any_cast<SNode*>(&body->getUserData());
  return node ? *node : nullptr;
}
void copy(float* out, const Ogre::Vector3& v)
{
  for (int i = 0; i < 3; i++) out[i] = v[i];
}
}  // namespace

SMaterialID::SMaterialID(SScene* scene, const std::string& name)
    : SData(name),
      material_(new OgreNewt::MaterialID(scene->GetPhysicsWorld()->GetPhysicWorld())),
      scene_(scene),
      world_(scene->GetPhysicsWorld())
{
}

SMaterialID::~SMaterialID() { delete material_; }

SMaterialPair::SMaterialPair(SScene* scene, SMaterialID* first, SMaterialID* second)
    : pair_(new OgreNewt::MaterialPair(scene->GetPhysicsWorld()->GetPhysicWorld(), first->getOgreNewtMaterialID(),
                                       second->getOgreNewtMaterialID())),
      first_(first),
      second_(second),
      scene_(scene),
      id1_(first->getID()),
      id2_(second->getID())
{
  // Settings live in the world under the two group ids, not in this object. Without the reset,
  // values an earlier pair wrote for the same groups would carry over.
  settings() = OgreNewt::MaterialSettings();
  pair_->setContactCallback(this);
}

SMaterialPair::~SMaterialPair()
{
  OgreNewt::World* world = scene_->GetPhysicsWorld()->GetPhysicWorld();
  // The callback is cleared only while the world still names pair_ for these groups; otherwise
  // another registration has taken over and must stay. This has to come before the delete, since
  // the call goes through pair_.
  if (world->getMaterialUserData(id1_, id2_) == pair_) pair_->setContactCallback(nullptr);
  delete pair_;
}

OgreNewt::MaterialSettings& SMaterialPair::settings()
{
  return scene_->GetPhysicsWorld()->GetPhysicWorld()->materialSettings(id1_, id2_);
}

void SMaterialPair::SetDefaultSurfaceThickness(const float& thickness) { settings().thickness = thickness; }
void SMaterialPair::SetDefaultElasticity(const float& elasticity) { settings().elasticity = elasticity; }
void SMaterialPair::SetDefaultSoftness(const float& softness) { settings().softness = softness; }
void SMaterialPair::SetDefaultFriction(const float& staticFriction, const float& kineticFriction)
{
  // Each value is tested on its own and only for exact zero: (0, 0.5) is written as 0.01 and 0.5,
  // while 0.001 passes unchanged.
  settings().staticFriction = staticFriction == 0 ? 0.01f : staticFriction;
  settings().kineticFriction = kineticFriction == 0 ? 0.01f : kineticFriction;
}
void SMaterialPair::SetDefaultCollidable(const bool& on) { settings().collidable = on; }

// A body ignoring collisions meets nothing of the groups, on either side.
int SMaterialPair::onAABBOverlap(OgreNewt::Body* a, OgreNewt::Body* b, int)
{
  SNode* nodeA = nodeOf(a);
  SNode* nodeB = nodeOf(b);
  // A result of 1 lets the contact go ahead and 0 drops it, so bodies without a node collide as
  // usual.
  if (!nodeA || !nodeB) return 1;
  SBody* first = nodeA->GetBody();
  SBody* second = nodeB->GetBody();
  if (first && first->GetIgnoreCollision()) return 0;
  if (second) return second->GetIgnoreCollision() ? 0 : 1;
  return 1;
}

void SMaterialPair::contactsProcess(OgreNewt::ContactJoint& joint, float, int)
{
  SNode* nodeA = nodeOf(joint.getBody0());
  SNode* nodeB = nodeOf(joint.getBody1());
  if (!nodeA || !nodeB) return;
  SBody* first = nodeA->GetBody();
  SBody* second = nodeB->GetBody();
  if (!first || !second) return;
  SPhysicWorld* world = nodeA->GetParentScene()->GetPhysicsWorld();
  // At the limit neither report below is made, even for two bodies already recorded. The limit is
  // not tested again between the two reports.
  if (world->GetBodyPairSize() >= world->GetMaxBodyPair()) return;
  auto fill = [&](MCOLL& record) {
    record.scene = nodeA->GetParentScene();
    record.pair = this;
    record.firstNode = nodeA->GetName();
    record.secondNode = nodeB->GetName();
  };
  // Contacts come in again while the bodies touch, so a start is queued only when the world has no
  // record of the two. Its vectors and speed keep the zero defaults of MCOLL.
  if (overlapStarted_ && !world->GetBodyPairExist(first, second)) {
    auto record = std::make_unique<MCOLL>();
    fill(*record);
    world->StartBodyPair(first, second, std::move(record));
  }
  if (!contact_) return;
  // Of the first three points only the last would stay queued.
  OgreNewt::Contact contact = joint.getFirstContact(), last;
  // Five contacts leave the third in last, two leave the second, and a joint without contacts
  // leaves it unset, which the next test catches.
  for (int n = 0; n < 3 && !contact.isNull(); n++, contact = contact.getNext()) last = contact;
  if (last.isNull()) return;
  MCOLL record;
  fill(record);
  Ogre::Vector3 position, normal;
  last.getPositionAndNormal(position, normal);
  copy(record.position, position);
  copy(record.normal, normal);
  copy(record.force, last.getForce());
  record.normalSpeed = last.getNormalSpeed();
  world->SetContactActivated(first, second, record);
}

SMaterialPair* getMaterialPairByWorld(SPhysicWorld* world, int group1, int group2)
{
  // A null world gives the same answer as no match, so callers need only one check.
  if (!world) return nullptr;
  for (SMaterialPair* pair : world->GetMaterialPairs())
    if ((pair->getID1() == group1 && pair->getID2() == group2) ||
        (pair->getID1() == group2 && pair->getID2() == group1))
      return pair;
  return nullptr;
}

}  // namespace QV7
