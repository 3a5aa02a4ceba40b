// Physics materials and pairs on a renderer root: the settings a pair
// writes, the reports it queues while the world steps and their delivery,
// the binding's contact callbacks, and friction, restitution and contact
// speeds against closed forms and Bullet driven directly.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_material_pair.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"

using namespace QV7;

namespace {

// What the handlers were given, copied before the world frees the record.
struct Delivered {
  SPhysicWorld::Report kind;
  SMaterialPair* pair;
  MCOLL record;
};
std::vector<Delivered> gDelivered;

// A handler is told the pair and the record but not which kind of report it serves, so the kind is
// a template argument and each slot gets its own instance. Both arguments arrive as 64-bit
// integers holding addresses.
template <SPhysicWorld::Report Kind>
int collect(Mmachine*, int64_t pair, int64_t record)
{
  gDelivered.push_back({Kind, reinterpret_cast<SMaterialPair*>(static_cast<intptr_t>(pair)),
                        *reinterpret_cast<MCOLL*>(static_cast<intptr_t>(record))});
  return 0;
}

int countOf(SPhysicWorld::Report kind, size_t from = 0)
{
  int n = 0;
  for (size_t i = from; i < gDelivered.size(); i++) n += gDelivered[i].kind == kind;
  return n;
}

Ogre::Vector3 vec(const float* v) { return Ogre::Vector3(v[0], v[1], v[2]); }

}  // namespace

// Works on the physics world of the fixture's scene. The report handlers are static members of
// SPhysicWorld and gDelivered is global, so both outlive a test: SetUp sets them afresh and
// TearDown clears them, or one test's reports could show up in the next.
class Qv7PhysicsMaterialsTest : public Qv7NodeFixture {
 protected:
  void SetUp() override
  {
    Qv7NodeFixture::SetUp();
    gDelivered.clear();
    SPhysicWorld::sReportHandlers[SPhysicWorld::REPORT_STARTED] = collect<SPhysicWorld::REPORT_STARTED>;
    SPhysicWorld::sReportHandlers[SPhysicWorld::REPORT_CONTACT] = collect<SPhysicWorld::REPORT_CONTACT>;
    SPhysicWorld::sReportHandlers[SPhysicWorld::REPORT_ENDED] = collect<SPhysicWorld::REPORT_ENDED>;
  }
  void TearDown() override
  {
    for (auto& handler : SPhysicWorld::sReportHandlers) handler = nullptr;
    gDelivered.clear();
    Qv7NodeFixture::TearDown();
  }
  SPhysicWorld* world() { return scene()->GetPhysicsWorld(); }
  // A material with its pair to itself.
  SMaterialID* material(const std::string& name, SMaterialPair** self = nullptr)
  {
    SMaterialID* m = world()->CreatePhysicMaterialID(name);
    SMaterialPair* pair = world()->CreatePhysicMaterialPair(m, m);
    if (self) *self = pair;
    return m;
  }
  SBody* floor(SMaterialID* m, const Ogre::Quaternion& q = Ogre::Quaternion::IDENTITY)
  {
    SNode* n = scene()->CreateNode("floor");
    n->SetOrientation(q);
    // The centre lies half the thickness below the origin along the floor's own up axis, so the
    // top face passes through the origin at any tilt. Unrotated, the top is at y = 0, and a unit
    // box rests with its centre at 0.5.
    n->SetPosition(q * Ogre::Vector3(0, -0.5f, 0));
    SBody* b = n->CreateBoxBody({40, 1, 40});
    b->SetMaterialID(m);
    return b;
  }
  SBody* box(const std::string& name, const Ogre::Vector3& at, SMaterialID* m, float mass = 1,
             const Ogre::Quaternion& q = Ogre::Quaternion::IDENTITY)
  {
    SNode* n = scene()->CreateNode(name);
    n->SetOrientation(q);
    n->SetPosition(at);
    SBody* b = n->CreateBoxBody({1, 1, 1});
    b->SetMass(mass);
    b->EnableSimulation(true);
    // A sleeping body would no longer be stepped, and the tests count on a resting box reporting
    // in each frame.
    b->SetAutoSleep(false);
    b->SetMaterialID(m);
    return b;
  }
  // At the default length 60 calls make one simulated second. Each such call runs two physics
  // steps, which matters when a report comes from one particular step.
  void frames(int n, float seconds = 1.0f / 60)
  {
    for (int i = 0; i < n; i++) world()->UpdatePhysic(seconds);
  }
  static Ogre::Vector3 pose(SBody* b)
  {
    Ogre::Vector3 p;
    Ogre::Quaternion q;
    b->GetPositionOrientation(p, q);
    return p;
  }
  // The touching points of the box's manifolds with anything, in order.
  std::vector<OgreNewt::Contact> touchingPoints(SBody* b, std::vector<OgreNewt::ContactJoint>& joints)
  {
    joints = world()->GetPhysicWorld()->getContactJoints(b->getOgreNewtBodyPointer());
    std::vector<OgreNewt::Contact> points;
    for (const OgreNewt::ContactJoint& joint : joints)
      for (OgreNewt::Contact c = joint.getFirstContact(); !c.isNull(); c = c.getNext()) points.push_back(c);
    return points;
  }
};

TEST_F(Qv7PhysicsMaterialsTest, ANewPairWritesItsDefaultsAndReportsNothing)
{
  SMaterialPair* pair = nullptr;
  SMaterialID* wood = material("wood", &pair);
  EXPECT_EQ(wood->getID(), 1) << "the world numbers its groups after the default one";
  EXPECT_EQ(world()->GetMaterial("wood"), wood);
  EXPECT_FALSE(pair->GetContactCallbackActivated());
  EXPECT_FALSE(pair->GetOverlapStartedCallbackActivated());
  EXPECT_FALSE(pair->GetOverlapEndedCallbackActivated());
  // s is a reference into the world's settings, not a copy, so the checks in the loop below see
  // what each SetDefaultFriction call wrote.
  const OgreNewt::MaterialSettings& s = world()->GetPhysicWorld()->getMaterialSettings(wood->getID(), wood->getID());
  EXPECT_FLOAT_EQ(s.thickness, 0.001f);
  EXPECT_FLOAT_EQ(s.elasticity, 0.4f);
  EXPECT_FLOAT_EQ(s.softness, 0.1f);
  EXPECT_FLOAT_EQ(s.staticFriction, 0.9f);
  EXPECT_FLOAT_EQ(s.kineticFriction, 0.5f);
  EXPECT_TRUE(s.collidable);
  // A given friction of exactly 0 is written as 0.01, each coefficient on its own: {0.2, 0}
  // becomes {0.2, 0.01}. This is no lower clamp, since -1 goes through unchanged.
  struct Friction {
    float givenStatic, givenKinetic, writtenStatic, writtenKinetic;
  } rows[] = {{0, 0, 0.01f, 0.01f}, {0.2f, 0, 0.2f, 0.01f}, {-1, 0.3f, -1, 0.3f}};
  for (const Friction& r : rows) {
    pair->SetDefaultFriction(r.givenStatic, r.givenKinetic);
    EXPECT_FLOAT_EQ(s.staticFriction, r.writtenStatic) << r.givenStatic;
    EXPECT_FLOAT_EQ(s.kineticFriction, r.writtenKinetic) << r.givenKinetic;
  }
  pair->SetDefaultFriction(0.9f, 0.5f);

  // Switches off: the box lands and rests, solved, and nothing is queued.
  floor(wood);
  SBody* b = box("box", {0, 2, 0}, wood);
  world()->SetPhysicWorldEnable(true);
  frames(120);
  EXPECT_NEAR(pose(b).y, 0.5f, 0.02f);
  EXPECT_TRUE(gDelivered.empty());
  EXPECT_EQ(world()->GetBodyPairSize(), 0);
  EXPECT_EQ(world()->GetQueuedStarts() + world()->GetQueuedContacts(), 0);
}

TEST_F(Qv7PhysicsMaterialsTest, ABodyIgnoringCollisionMeetsNothingOnEitherSide)
{
  for (const bool floorIgnores : {false, true}) {
    SCOPED_TRACE(floorIgnores ? "the floor ignores" : "the box ignores");
    SMaterialID* wood = material("wood");
    SBody* f = floor(wood);
    SBody* b = box("box", {0, 1, 0}, wood);
    (floorIgnores ? f : b)->SetIgnoreCollision(true);
    world()->SetPhysicWorldEnable(true);
    frames(60);
    EXPECT_LT(pose(b).y, -2.0f) << "fell through";
    // Each round creates nodes and a material of the same names, so this round's have to go first.
    // The bodies go before the material they use.
    scene()->DeleteNode(b->GetParentNode());
    scene()->DeleteNode(f->GetParentNode());
    world()->DeletePhysicMaterialID(wood);
  }
}

// Checks the delivered record against the manifold read back after the frame. A frame runs two
// steps but yields one report, and since the manifold shows the state after the last step, a
// record kept from the first step could differ from it.
TEST_F(Qv7PhysicsMaterialsTest, ARestingBoxReportsOnceAFrameFromTheThirdPointOfTheLastStep)
{
  SMaterialPair* pair = nullptr;
  SMaterialID* wood = material("wood", &pair);
  pair->SetContactCallbackActivated(true);
  floor(wood);
  SBody* b = box("box", {0, 0.5f, 0}, wood, 2);
  world()->SetPhysicWorldEnable(true);
  frames(60);
  for (int frame = 0; frame < 10; frame++) {
    const size_t before = gDelivered.size();
    frames(1);
    ASSERT_EQ(gDelivered.size(), before + 1) << "frame " << frame << " of two steps";
    const Delivered& d = gDelivered.back();
    EXPECT_EQ(d.kind, SPhysicWorld::REPORT_CONTACT);
    EXPECT_EQ(d.pair, pair);
    std::vector<OgreNewt::ContactJoint> joints;
    const std::vector<OgreNewt::Contact> points = touchingPoints(b, joints);
    ASSERT_EQ(points.size(), 4u) << "a face on the floor";
    Ogre::Vector3 position, normal;
    points[2].getPositionAndNormal(position, normal);
    EXPECT_TRUE(near3(vec(d.record.position), position, 1e-5f)) << text3(vec(d.record.position));
    EXPECT_TRUE(near3(vec(d.record.normal), normal, 1e-5f));
    // Body 0 of the joint is the record's first node.
    EXPECT_EQ(d.record.firstNode, joints.front().getBody0() == b->getOgreNewtBodyPointer() ? "box" : "floor");
    EXPECT_NEAR(std::fabs(d.record.normal[1]), 1.0f, 1e-4f) << "along Y";
    const Ogre::Vector3 force = vec(d.record.force);
    // Only the sign and an upper bound are checked, because the solver may split the weight of
    // 19.62 unevenly between the points. An even split would give about 4.9 to each.
    const float alongNormal = force.dotProduct(vec(d.record.normal));
    EXPECT_GT(alongNormal, 0.0f);
    EXPECT_LT(alongNormal, 2 * 9.81f) << "the four points share m g";
    EXPECT_NEAR(force.crossProduct(vec(d.record.normal)).length(), 0, 0.05f * alongNormal) << "along the normal";
  }
  EXPECT_EQ(countOf(SPhysicWorld::REPORT_STARTED), 0);
}

TEST_F(Qv7PhysicsMaterialsTest, OverlapsStartOnceAndEndInTheFirstFrameWithoutATouchingPoint)
{
  SMaterialPair* pair = nullptr;
  SMaterialID* wood = material("wood", &pair);
  pair->SetOverlapStartedCallbackActivated(true);
  pair->SetOverlapEndedCallbackActivated(true);
  pair->SetDefaultElasticity(0);  // a bounce would be a second touch
  floor(wood);
  SBody* b = box("box", {0, 1.5f, 0}, wood);
  world()->SetPhysicWorldEnable(true);
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE("touch " + std::to_string(round + 1));
    const size_t from = gDelivered.size();
    int frame = 0;
    for (; frame < 120 && countOf(SPhysicWorld::REPORT_STARTED, from) == 0; frame++) frames(1);
    ASSERT_EQ(countOf(SPhysicWorld::REPORT_STARTED, from), 1) << "a start when they first touch";
    EXPECT_EQ(world()->GetBodyPairSize(), 1);
    frames(60);
    EXPECT_EQ(countOf(SPhysicWorld::REPORT_STARTED, from), 1) << "none while they touch";
    EXPECT_EQ(countOf(SPhysicWorld::REPORT_ENDED, from), 0);
    EXPECT_EQ(countOf(SPhysicWorld::REPORT_CONTACT, from), 0) << "the contact switch is off";
    // Lifted: the first update leaves them no touching point.
    b->SetPositionOrientation({0, 1.5f, 0}, Ogre::Quaternion::IDENTITY);
    b->SetVelocity(Ogre::Vector3::ZERO);
    frames(1);
    EXPECT_EQ(countOf(SPhysicWorld::REPORT_ENDED, from), 1);
    EXPECT_EQ(world()->GetBodyPairSize(), 0);
  }
  // Without the start switch no pair is recorded, so no end ever comes.
  pair->SetOverlapStartedCallbackActivated(false);
  const size_t from = gDelivered.size();
  // Long enough for the box to land again, so the lift that follows would end a touch. The end
  // switch is still on: an end depends on the pair recorded at the start, not on its own switch
  // alone.
  frames(90);
  b->SetPositionOrientation({0, 1.5f, 0}, Ogre::Quaternion::IDENTITY);
  frames(10);
  EXPECT_EQ(gDelivered.size(), from);
  EXPECT_EQ(world()->GetBodyPairSize(), 0);
}

TEST_F(Qv7PhysicsMaterialsTest, AtTheBodyPairLimitNothingStartsUntilPairsEnd)
{
  SMaterialPair* pair = nullptr;
  SMaterialID* wood = material("wood", &pair);
  pair->SetOverlapStartedCallbackActivated(true);
  pair->SetContactCallbackActivated(true);
  floor(wood);
  box("box", {0, 0.5f, 0}, wood);
  SBody* farA = box("farA", {100, 100, 0}, nullptr);
  SBody* farB = box("farB", {-100, 100, 0}, nullptr);
  // The same two bodies are entered under a hundred different names, and each name counts as a
  // pair. The bodies are 200 apart and don't touch, so the next update finds these pairs over.
  for (int i = 0; i < 100; i++) world()->AddBodyPair("far" + std::to_string(i), farA, farB);
  ASSERT_EQ(world()->GetBodyPairSize(), world()->GetMaxBodyPair());
  world()->SetPhysicWorldEnable(true);
  // The order within a frame shows here: the touching box meets a full list during the steps, and
  // the far pairs are dropped only afterwards. The room they leave serves the following frame,
  // when start and contact come together.
  frames(1);
  EXPECT_TRUE(gDelivered.empty()) << "no start and no contact at the limit";
  EXPECT_EQ(world()->GetBodyPairSize(), 0) << "the far pairs ended";
  frames(1);
  EXPECT_EQ(countOf(SPhysicWorld::REPORT_STARTED), 1);
  EXPECT_EQ(countOf(SPhysicWorld::REPORT_CONTACT), 1);
}

TEST_F(Qv7PhysicsMaterialsTest, ADisabledWorldKeepsItsQueue)
{
  SMaterialPair* pair = nullptr;
  material("wood", &pair);
  pair->SetOverlapStartedCallbackActivated(true);
  auto record = std::make_unique<MCOLL>();
  record->scene = scene();
  record->pair = pair;
  // The queue takes ownership of the record. Queuing works while the world is still disabled; it
  // is UpdatePhysic that holds the delivery back.
  world()->AddContactOverlapStart("a|b", std::move(record));
  frames(3);
  EXPECT_EQ(world()->GetQueuedStarts(), 1);
  EXPECT_TRUE(gDelivered.empty());
  world()->SetPhysicWorldEnable(true);
  frames(1);
  EXPECT_EQ(world()->GetQueuedStarts(), 0);
  EXPECT_EQ(countOf(SPhysicWorld::REPORT_STARTED), 1);
}

TEST_F(Qv7PhysicsMaterialsTest, DeletedBodiesAndResetsForgetTheirPairs)
{
  SMaterialPair* pair = nullptr;
  SMaterialID* wood = material("wood", &pair);
  pair->SetOverlapStartedCallbackActivated(true);
  pair->SetOverlapEndedCallbackActivated(true);
  floor(wood);
  SBody* b = box("box", {0, 0.5f, 0}, wood);
  box("other", {5, 0.5f, 0}, wood);
  world()->SetPhysicWorldEnable(true);
  frames(30);
  ASSERT_EQ(countOf(SPhysicWorld::REPORT_STARTED), 2);
  ASSERT_EQ(world()->GetBodyPairSize(), 2);

  // A reset forgets pairs and queue; the bodies still touching start again.
  world()->SetPhysicBodiesInitialState();
  world()->ResetPhysicWorld();
  EXPECT_EQ(world()->GetQueuedStarts(), 0);
  // Both boxes are on the floor and count as new touches, so the starts go from 2 to 4. No end is
  // reported for the pairs the reset dropped.
  frames(2);
  EXPECT_EQ(countOf(SPhysicWorld::REPORT_STARTED), 4);
  EXPECT_EQ(countOf(SPhysicWorld::REPORT_ENDED), 0);

  // A body deleted while touching leaves no pair and no end.
  b->GetParentNode()->DeleteBody();
  EXPECT_EQ(world()->GetBodyPairSize(), 1);
  frames(10);
  EXPECT_EQ(countOf(SPhysicWorld::REPORT_ENDED), 0);
}

TEST_F(Qv7PhysicsMaterialsTest, DeletingAMaterialLeavesItsBodiesInTheDefaultGroupAndDeletesItsPairs)
{
  SMaterialID* wood = material("wood");
  SMaterialID* metal = material("metal");
  // Wood stands second here, so deleting it has to find pairs holding it in either place. Of the
  // three pairs, wood with itself and this one go, and metal with itself stays; across must not be
  // used after the deletion.
  SMaterialPair* across = world()->CreatePhysicMaterialPair(metal, wood);
  across->SetDefaultCollidable(false);
  SBody* f = floor(wood);
  SBody* b = box("box", {0, 0.5f, 0}, wood);
  ASSERT_EQ(world()->GetMaterialPairs().size(), 3u);
  world()->DeletePhysicMaterialID(wood);
  for (SBody* body : {f, b}) {
    EXPECT_EQ(body->GetMaterial(), nullptr);
    EXPECT_EQ(body->GetMaterialName(), "default");
    EXPECT_EQ(body->getOgreNewtBodyPointer()->getMaterialGroupID()->getID(), 0);
  }
  const std::vector<SMaterialPair*> left = world()->GetMaterialPairs();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]->GetFirstMaterial(), metal);
  EXPECT_EQ(world()->GetMaterial("wood"), nullptr);
  // The bodies keep colliding in the default group.
  world()->SetPhysicWorldEnable(true);
  frames(60);
  EXPECT_NEAR(pose(b).y, 0.5f, 0.02f);
}

// ---- the binding's callbacks
// --------------------------------------------------------------

namespace {
// The count goes up once for each joint processed, not for each contact point. With removeAll set,
// the joint is left without contacts.
struct Counting : OgreNewt::ContactCallback {
  int contacts = 0;
  std::vector<OgreNewt::Body*> met;
  bool removeAll = false;
  void contactsProcess(OgreNewt::ContactJoint& joint, float, int) override
  {
    contacts++;
    met.push_back(joint.getBody0());
    met.push_back(joint.getBody1());
    OgreNewt::Contact last;
    for (OgreNewt::Contact c = joint.getFirstContact(); !c.isNull(); c = c.getNext()) last = c;
    EXPECT_TRUE(last.getNext().isNull());
    EXPECT_EQ(last.getNext().getHandle(), nullptr) << "past the last contact";
    if (!removeAll) return;
    // remove() turns c itself into a null contact, so c.getNext() can't lead on from it. The loop
    // takes the joint's first contact again until none is left.
    for (OgreNewt::Contact c = joint.getFirstContact(); !c.isNull(); c = joint.getFirstContact()) {
      c.remove();
      EXPECT_TRUE(c.isNull());
      EXPECT_EQ(c.getHandle(), nullptr);
      EXPECT_EQ(c.getJoint(), nullptr);
    }
  }
};

using OgreNewt::Body;
using OgreNewt::CollisionPrimitives::Box;

// A floor of one group and a box of another dropped on it, for 2 s.
float dropBox(OgreNewt::World& world, const OgreNewt::MaterialID& floorGroup, const OgreNewt::MaterialID& boxGroup,
              std::vector<Body*>* bodies = nullptr)
{
  Body floor(&world, std::make_shared<Box>(&world, Ogre::Vector3(20, 1, 20), 0));
  floor.setPositionOrientation(Ogre::Vector3(0, -0.5f, 0), Ogre::Quaternion::IDENTITY);
  floor.setMaterialGroupID(&floorGroup);
  Body box(&world, std::make_shared<Box>(&world, Ogre::Vector3(1), 0));
  box.setPositionOrientation(Ogre::Vector3(0, 1, 0), Ogre::Quaternion::IDENTITY);
  box.setMass(1);
  box.setMaterialGroupID(&boxGroup);
  // The weight comes from this callback, set on the box alone. The force scales with the mass, so
  // the box accelerates at 9.81 whatever its mass.
  box.setCustomForceAndTorqueCallback(
      [](Body* b, float, int) { b->addForce(Ogre::Vector3(0, -9.81f * b->getMass(), 0)); });
  if (bodies) *bodies = {&floor, &box};
  for (int i = 0; i < 120; i++) world.update(1.0f / 60);
  return box.getPosition().y;
}
}  // namespace

TEST(Qv7NewtMaterial, PairsCallbacksAndContacts)
{
  OgreNewt::World world(120, 6);
  OgreNewt::MaterialID floorGroup(&world), boxGroup(&world), loneGroup(&world);
  EXPECT_EQ(floorGroup.getID(), 1);
  EXPECT_EQ(loneGroup.getID(), 3);
  OgreNewt::MaterialPair pair(&world, &floorGroup, &boxGroup);
  Counting counting;

  // Without callback the pair collides with its settings only.
  world.materialSettings(1, 2).collidable = false;
  EXPECT_LT(dropBox(world, floorGroup, boxGroup), -2.0f) << "collidable 0: falls through";
  world.materialSettings(1, 2).collidable = true;
  EXPECT_NEAR(dropBox(world, floorGroup, boxGroup), 0.5f, 0.02f);

  // A callback not overriding the overlap test lets every overlap through.
  pair.setContactCallback(&counting);
  // Asked in the order 2, 1 although the pair was made as 1, 2: the lookup doesn't depend on the
  // order of the groups.
  EXPECT_EQ(world.getMaterialUserData(2, 1), &pair);
  EXPECT_NEAR(dropBox(world, floorGroup, boxGroup), 0.5f, 0.02f);
  EXPECT_GT(counting.contacts, 0);

  // Groups without a pair call nothing.
  counting.contacts = 0;
  // Group 3 was given no pair with group 1. The box still lands, which shows that the zero count
  // below isn't for lack of a contact.
  EXPECT_NEAR(dropBox(world, floorGroup, loneGroup), 0.5f, 0.02f);
  EXPECT_EQ(counting.contacts, 0);

  // Removed contacts are out of the step: the box sinks through.
  counting.removeAll = true;
  EXPECT_LT(dropBox(world, floorGroup, boxGroup), -2.0f);
  // Taking the callback off also clears the user data. counting is declared after pair and world
  // and so is destroyed before them; by then the pair no longer refers to it.
  pair.setContactCallback(nullptr);
  EXPECT_EQ(world.getMaterialUserData(1, 2), nullptr);
}

// ---- against closed forms and Bullet alone
// ------------------------------------------------

TEST_F(Qv7PhysicsMaterialsTest, SlopesHoldOrSlideByStaticAndKineticFriction)
{
  // One slope and the expected acceleration along it. A box holds while the tangent of the angle
  // is below static friction, else it slides at g (sin - kinetic cos): 35 degrees with 0.5 slides,
  // as 0.70 exceeds 0.5, at about 1.61. In the last row the given 0 acts as 0.01, hence the 0.01
  // in its formula, which also gives about 1.61.
  struct Slope {
    float degrees, staticFriction, kineticFriction, acceleration, tolerance;
  } rows[] = {
      // g (sin 45 - 0.5 cos 45); Bullet with one coefficient of 0.5: 3.461.
      {45, 0.9f, 0.5f, 3.468f, 0.03f * 3.468f},
      {35, 0.9f, 0.5f, 0, 0.05f},  // tan 35 = 0.70 holds
      {35, 0.5f, 0.5f, 9.81f * (std::sin(35 * 0.0174533f) - 0.5f * std::cos(35 * 0.0174533f)), 0.1f},
      {10, 0, 0, 9.81f * (std::sin(10 * 0.0174533f) - 0.01f * std::cos(10 * 0.0174533f)), 0.1f},
  };
  for (const Slope& r : rows) {
    SCOPED_TRACE(std::to_string(r.degrees) + " degrees, " + std::to_string(r.staticFriction));
    SMaterialPair* pair = nullptr;
    SMaterialID* rough = material("rough", &pair);
    pair->SetDefaultFriction(r.staticFriction, r.kineticFriction);
    // Box and floor get the same rotation, and the box centre sits 0.5 above the surface along its
    // normal, so it starts face to face with the floor, without a fall.
    const Ogre::Quaternion q(Ogre::Degree(r.degrees), Ogre::Vector3::UNIT_Z);
    SBody* f = floor(rough, q);
    SBody* b = box("box", q * Ogre::Vector3(0, 0.5f, 0), rough, 1, q);
    world()->SetPhysicWorldEnable(true);
    // The first 0.2 s let the contact settle and are left out. The acceleration is the gain in
    // speed over the next 30 frames, which last 0.5 s, hence the divisor.
    frames(12);
    const float v0 = b->GetVelocity().length();
    frames(30);
    const float a = (b->GetVelocity().length() - v0) / 0.5f;
    EXPECT_NEAR(a, r.acceleration, r.tolerance);
    scene()->DeleteNode(b->GetParentNode());
    scene()->DeleteNode(f->GetParentNode());
    world()->DeletePhysicMaterialID(rough);
  }
}

TEST_F(Qv7PhysicsMaterialsTest, TheFirstContactOfADroppedBoxHasTheSpeedOfItsFall)
{
  SMaterialPair* pair = nullptr;
  SMaterialID* wood = material("wood", &pair);
  pair->SetContactCallbackActivated(true);
  floor(wood);
  box("box", {0, 2.5f, 0}, wood, 2);
  world()->SetPhysicWorldEnable(true);
  // Frames of 1/120 s hold a single step, so the first report belongs to the step of the impact.
  // In a frame of two steps the last one counts, and by then the floor may have taken the speed
  // away. The fall of 2 takes about 0.64 s, well within the 240 frames.
  for (int i = 0; i < 240 && gDelivered.empty(); i++) frames(1, 1.0f / 120);
  ASSERT_FALSE(gDelivered.empty());
  // Falling by h gives sqrt(2 g h), 6.264 for h = 2. The allowance of 2 percent, about 0.125, is
  // wider than one step's gain in speed of 9.81 / 120, about 0.082.
  EXPECT_NEAR(gDelivered.front().record.normalSpeed, std::sqrt(2 * 9.81f * 2), 0.02f * 6.264f);
}

TEST_F(Qv7PhysicsMaterialsTest, CollidableZeroLetsTheBoxFallThroughTheFloor)
{
  SMaterialPair* pair = nullptr;
  SMaterialID* wood = material("wood", &pair);
  pair->SetDefaultCollidable(false);
  floor(wood);
  SBody* b = box("box", {0, 0.5f, 0}, wood);
  world()->SetPhysicWorldEnable(true);
  frames(60);
  EXPECT_LT(pose(b).y, -2.0f);
}

namespace {
// The highest point after the first bounce of a ball of radius 0.5 whose
// bottom starts 2 above the floor.
template <class Step, class Height, class Speed>
float rebound(Step step, Height height, Speed speed)
{
  // The ball starts out falling, so the first positive speed marks the bounce and the next
  // negative one the top of the rebound. Heights are taken after each step, minus the radius to
  // give the bottom of the ball. Without a bounce in 600 steps the result is 0.
  bool bounced = false;
  float top = 0;
  for (int i = 0; i < 600; i++) {
    step();
    if (!bounced && speed() > 0) bounced = true;
    if (bounced) top = std::max(top, height() - 0.5f);
    if (bounced && speed() < 0) break;
  }
  return top;
}
}  // namespace

TEST(Qv7NewtMaterial, BallsReboundAsUnderBulletAlone)
{
  float heights[2] = {0, 0};
  const float elasticities[2] = {0.4f, 0.9f};
  for (int k = 0; k < 2; k++) {
    const float e = elasticities[k];
    SCOPED_TRACE(e);
    OgreNewt::World world(120, 6);
    OgreNewt::MaterialID group(&world);
    world.materialSettings(group.getID(), group.getID()).elasticity = e;
    Body floor(&world, std::make_shared<Box>(&world, Ogre::Vector3(20, 1, 20), 0));
    floor.setPositionOrientation(Ogre::Vector3(0, -0.5f, 0), Ogre::Quaternion::IDENTITY);
    floor.setMaterialGroupID(&group);
    Body ball(&world, std::make_shared<OgreNewt::CollisionPrimitives::Ellipsoid>(&world, Ogre::Vector3(0.5f), 0));
    ball.setPositionOrientation(Ogre::Vector3(0, 2.5f, 0), Ogre::Quaternion::IDENTITY);
    ball.setMass(1);
    ball.setMaterialGroupID(&group);
    ball.setCustomForceAndTorqueCallback([](Body* b, float, int) { b->addForce(Ogre::Vector3(0, -9.81f, 0)); });
    const float ours = rebound([&] { world.update(1.0f / 120); }, [&] { return ball.getPosition().y; },
                               [&] { return ball.getVelocity().y; });

    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld direct(&dispatcher, &broadphase, &solver, &config);
    // World gravity is off and the weight is applied as a force, as the callback does in the other
    // world, so both balls are driven the same way.
    direct.setGravity(btVector3(0, 0, 0));
    btBoxShape floorShape(btVector3(10, 0.5f, 10));
    btSphereShape ballShape(0.5f);
    btRigidBody directFloor(0, nullptr, &floorShape);
    directFloor.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
    // Bullet multiplies the restitutions of the two bodies by default, so 1 on the floor leaves
    // the ball's e as the combined value.
    directFloor.setRestitution(1);
    btVector3 inertia;
    ballShape.calculateLocalInertia(1, inertia);
    btRigidBody directBall(1, nullptr, &ballShape, inertia);
    directBall.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, 2.5f, 0)));
    directBall.setRestitution(e);
    direct.addRigidBody(&directFloor);
    direct.addRigidBody(&directBall);
    directBall.setGravity(btVector3(0, 0, 0));
    const float alone = rebound(
        [&] {
          // stepSimulation clears the forces when it finishes, so the weight is applied anew each
          // time. With 0 substeps allowed, Bullet takes the given 1/120 s as one step instead of
          // dividing time at its fixed rate.
          directBall.applyCentralForce(btVector3(0, -9.81f, 0));
          direct.stepSimulation(1.0f / 120, 0);
        },
        [&] { return directBall.getWorldTransform().getOrigin().y(); },
        [&] { return directBall.getLinearVelocity().y(); });
    // The bodies are declared after the world and so are destroyed before it; they have to leave
    // it first.
    direct.removeRigidBody(&directBall);
    direct.removeRigidBody(&directFloor);
    EXPECT_NEAR(ours, alone, 0.05f * alone);
    // Without losses a ball falling 2 comes back to e * e * 2: 0.32 for 0.4 and 1.62 for 0.9. The
    // stepped result has to stay below that.
    EXPECT_LT(ours, e * e * 2);
    heights[k] = ours;
  }
  EXPECT_GT(heights[1], heights[0]);
}
