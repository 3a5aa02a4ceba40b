// Bodies and navigation roles of nodes, on the real physics and the real
// navigation manager: which creations succeed, shape kinds and names, the
// stored initial state and its reset, the body following the node through
// the subtree, and the roles the navigation manager holds.
#include <functional>

#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_shape.h"
#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"

using namespace QV7;

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class Qv7NodeBodyTest : public Qv7NodeFixture {};

TEST_F(Qv7NodeBodyTest, BodyCreationsTheirShapesAndWhenTheyMakeNone)
{
  SScene* s = scene();
  SNode* n = s->CreateNode("N");
  SEntity* e = fileEntity("E");
  SCamera* c = s->CreateCamera("C");
  // The last argument asks for background loading; the final row of the table counts on the mesh
  // not being ready yet.
  SEntity* loading = fileEntity("L", "robot.mesh", true);
  // Only the y of zero is 0: one flat axis is enough for a box or a pyramid to be refused.
  const Ogre::Vector3 zero(1, 0, 1), one(1, 1, 1);
  // The creation is held as a function so that the loop can count the world's bodies before it
  // runs. Where shape is nullptr, type is not looked at.
  struct Case {
    const char* what;
    std::function<SBody*()> make;
    const char* shape;  // nullptr: none made
    SShape::ShapeType type;
  } cases[] = {
      {"box", [&] { return n->CreateBoxBody(one); }, "Nbody_box", SShape::SHAPE_BOX},
      {"box 0", [&] { return n->CreateBoxBody(zero); }, nullptr, SShape::SHAPE_BOX},
      {"cone", [&] { return n->CreateConeBody(1, 2); }, "Nbody_cone", SShape::SHAPE_CONE},
      {"cone 0", [&] { return n->CreateConeBody(0, 2); }, nullptr, SShape::SHAPE_CONE},
      {"ellipsoid", [&] { return n->CreateEllipsoidBody(one); }, "Nbody_ellipsoid", SShape::SHAPE_ELLIPSOID},
      {"capsule 0", [&] { return n->CreateCapsuleBody(1, 0); }, nullptr, SShape::SHAPE_CAPSULE},
      {"cylinder", [&] { return n->CreateCylinderBody(1, 1); }, "Nbody_cylinder", SShape::SHAPE_CYLINDER},
      {"chamfer", [&] { return n->CreateChamferCylinderBody(1, 1); }, "Nbody_chamfercylinder",
       SShape::SHAPE_CHAMFER_CYLINDER},
      {"pyramid 0", [&] { return n->CreatePyramidBody(zero); }, nullptr, SShape::SHAPE_PYRAMID},
      {"convex on a plain node", [&] { return n->CreateConvexHullBody(0.1f); }, nullptr, SShape::SHAPE_CONVEX_HULL},
      // the robot is flat: a zero axis
      {"convex", [&] { return e->CreateConvexHullBody(0.1f); }, nullptr, SShape::SHAPE_CONVEX_HULL},
      {"tree", [&] { return e->CreateTreeBody(true); }, "Ebody_tree", SShape::SHAPE_TREE},
      {"convex on a camera", [&] { return c->CreateConvexHullBody(0.1f); }, nullptr, SShape::SHAPE_CONVEX_HULL},
      {"concave while loading", [&] { return loading->CreateConcaveHullBody(0.1f); }, nullptr,
       SShape::SHAPE_CONCAVE_HULL},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SNode* owner = nullptr;
    for (SNode* candidate : std::initializer_list<SNode*>{n, e, c, loading})
      if (candidate->GetBody()) owner = candidate;
    SBody* before = owner ? owner->GetBody() : nullptr;
    OgreNewt::World* world = s->GetPhysicsWorld()->GetPhysicWorld();
    // Taken before the creation, so a refusal must leave this number unchanged and a success must
    // raise it by exactly one.
    const int bodies = world->getBodyCount();
    SBody* body = k.make();
    if (!k.shape) {
      EXPECT_EQ(body, nullptr);
      EXPECT_EQ(world->getBodyCount(), bodies) << "no binding body made";
      if (owner) {
        EXPECT_EQ(owner->GetBody(), before) << "the old body is kept";
      }
      continue;
    }
    ASSERT_NE(body, nullptr);
    // The name is the node's name, then "body_" and the kind: node N with a box gives Nbody_box.
    EXPECT_EQ(body->GetShape()->GetName(), k.shape);
    EXPECT_EQ(body->GetShape()->GetType(), k.type);
    EXPECT_EQ(world->getBodyCount(), bodies + 1);
    // The row doesn't say which node it used, so the body is asked for it. Deleting the body here
    // lets the next row start from the same count.
    body->GetParentNode()->DeleteBody();
    EXPECT_EQ(world->getBodyCount(), bodies);
  }
  // A hull on a box-shaped entity; the concave one's shape is named convex.
  SEntity* cube = s->CreateEntity("K", SEntity::PT_CUBE);
  // A cube has extent on all three axes, unlike the flat robot, so a hull can be made from it.
  SBody* concave = cube->CreateConcaveHullBody(0.1f);
  ASSERT_NE(concave, nullptr);
  EXPECT_EQ(concave->GetShape()->GetName(), "Kbody_convex");
  // With the name saying convex, the type is what tells the two hulls apart.
  EXPECT_EQ(concave->GetShape()->GetType(), SShape::SHAPE_CONCAVE_HULL);
  cube->DeleteBody();
  EXPECT_FALSE(cube->HasBody());
}

TEST_F(Qv7NodeBodyTest, ACreationStoresTheLocalTransformWhichAResetRestores)
{
  SScene* s = scene();
  SNode* top = s->CreateNode("top");
  SNode* n = s->CreateNode("n");
  n->AttachToParent(top);
  top->SetScale({2, 2, 2});
  n->SetPosition({1, 2, 3});
  n->SetScale({1, 3, 1});
  // The creation stores the local position (1, 2, 3), which the reset further down must bring
  // back.
  SBody* body = n->CreateBoxBody({1, 1, 1});
  ASSERT_NE(body, nullptr);
  // The parent's 2 times the node's own (1, 3, 1).
  EXPECT_TRUE(near3(body->GetScale(), {2, 6, 2})) << "the global scale";
  // The body follows the node and its parent.
  const auto position = [&] {
    // Asks the body anew at each call, so every check sees where it is after the latest change.
    Ogre::Vector3 p;
    Ogre::Quaternion q;
    body->GetPositionOrientation(p, q);
    return p;
  };
  top->SetPosition({10, 0, 0});
  // The parent's position plus its scale times the local one: 10 + 2 * 1, 2 * 2 and 2 * 3.
  EXPECT_TRUE(near3(position(), {12, 4, 6})) << text3(position());
  SNode* other = s->CreateNode("other");
  other->SetPosition({0, 100, 0});
  n->AttachToParent(other);
  // The local position (1, 2, 3) survives the change of parent. The new parent has no scale, so
  // only its 100 in y is added.
  EXPECT_TRUE(near3(position(), {1, 102, 3})) << text3(position());
  n->SetPosition({5, 5, 5});
  body->SetVelocity({1, 0, 0});
  n->ResetNode();
  // The local position from the creation returns, although the node now hangs on another parent;
  // the (5, 5, 5) set later is dropped.
  EXPECT_EQ(n->GetPosition(), Ogre::Vector3(1, 2, 3));
  EXPECT_EQ(body->GetVelocity(), Ogre::Vector3::ZERO);

  // Without a body the reset goes to the children.
  SNode* child = s->CreateNode("child");
  // The child is still at its local origin when its body is made, so zero is what gets stored for
  // it.
  child->AttachToParent(top);
  SBody* childBody = child->CreateBoxBody({1, 1, 1});
  child->SetPosition({9, 9, 9});
  childBody->SetConstantForce({1, 2, 3});
  // top has no body of its own, and n has moved to other, so of these nodes the reset reaches
  // child.
  top->ResetNode();
  EXPECT_EQ(child->GetPosition(), Ogre::Vector3::ZERO);
  EXPECT_EQ(childBody->GetConstantForce(), Ogre::Vector3::ZERO) << "the child's body was reset";
  child->DeleteBody();
  n->DeleteBody();
}

TEST_F(Qv7NodeBodyTest, ABonesBodyHasNoVelocityWhileItsSkeletonAnimates)
{
  SScene* s = scene();
  SEntity* e = fileEntity("robot");
  SSkeleton* k = s->CreateSkeleton("robot.robot", e, false);
  SBone* arm = k->GetBone("robot.Arm");
  SBody* body = arm->CreateBoxBody({1, 1, 1});
  ASSERT_NE(body, nullptr);
  // Set before the bone moves, so the checks below show whether a move keeps or clears it.
  body->SetVelocity({1, 2, 3});
  arm->SetPosition({0, 2, 0});
  EXPECT_EQ(body->GetVelocity(), Ogre::Vector3(1, 2, 3)) << "not animated";
  Ogre::Vector3 p;
  Ogre::Quaternion q;
  body->GetPositionOrientation(p, q);
  // The body takes the bone's global position, not the local (0, 2, 0) just given.
  EXPECT_TRUE(near3(p, arm->GetGlobalPosition()));
  // From here an animation of the skeleton is enabled. The move that follows is of the same kind
  // as the one before, so the different result comes with the animation.
  k->GetAnimation("walk")->SetEnable(true);
  arm->SetPosition({0, 3, 0});
  EXPECT_EQ(body->GetVelocity(), Ogre::Vector3::ZERO);
  EXPECT_EQ(body->GetOmega(), Ogre::Vector3::ZERO);
  arm->DeleteBody();
}

// Each role shows in what the scene's navigation manager holds: a plain
// node is never a box obstacle, a cylinder takes the node's size when the
// node tells of a change, and every role leaves with its node.
TEST_F(Qv7NodeBodyTest, NavigationRolesRegisterWithTheCrowdManager)
{
  SScene* s = scene();
  SRecastCrowdManager* crowd = s->GetRecastCrowdManager();
  SNode* n = s->CreateNode("n");
  n->SetRecastRadius(0.05f);
  // The 0.05 asked for is raised to 0.1; the height keeps its default.
  EXPECT_FLOAT_EQ(n->GetRecastRadius(), 0.1f);
  EXPECT_FLOAT_EQ(n->GetRecastHeight(), 2.0f);
  n->SetRecastCrowdType(2);
  // The node keeps the type it was given even though nothing is registered for it.
  EXPECT_EQ(n->GetRecastCrowdType(), 2);
  EXPECT_EQ(crowd->GetCollision(n), nullptr) << "a box obstacle is an entity's";
  n->SetRecastCrowdType(3);
  SCollision* post = crowd->GetCollision(n);
  ASSERT_NE(post, nullptr);
  EXPECT_EQ(post->GetShapeType(), SCollision::CYLINDER);
  EXPECT_FLOAT_EQ(post->GetRadius(), 0.1f);
  n->SetRecastRadius(0.6f);
  // A new radius stays with the node until it is passed on. With a false first argument, neither
  // value of the second passes it on, so the cylinder keeps 0.1.
  n->UpdateRecastObject(false, true);
  n->UpdateRecastObject(false, false);
  EXPECT_FLOAT_EQ(post->GetRadius(), 0.1f);
  // A true first argument brings the 0.6 into the cylinder that post already points to; no new one
  // has to be fetched.
  n->UpdateRecastObject(true, false);
  EXPECT_FLOAT_EQ(post->GetRadius(), 0.6f);

  SEntity* e = fileEntity("e");
  e->SetRecastCrowdType(1);
  // The list holds the renderer's entities, not the scene's nodes.
  EXPECT_EQ(crowd->GetNavigationEntities(), std::vector<Ogre::Entity*>{e->getOgreEntityPointer()});
  SNode* walker = s->CreateNode("w");
  walker->SetRecastCrowdType(6);
  // Set after the role, yet the character's parameters show it without a call to
  // UpdateRecastObject, unlike the cylinder.
  walker->SetRecastRadius(0.5f);
  ASSERT_NE(crowd->GetCharacterParams(walker), nullptr);
  EXPECT_FLOAT_EQ(crowd->GetCharacterParams(walker)->radius, 0.5f);
  // The nodes are deleted with their roles still set, so the deletion itself has to remove them
  // from the manager.
  s->DeleteNode(n);
  s->DeleteNode(e);
  s->DeleteNode(walker);
  // The pointers to the deleted nodes serve here as keys for the lookup; the test reads nothing
  // through them.
  EXPECT_EQ(crowd->GetCollision(n), nullptr);
  EXPECT_TRUE(crowd->GetNavigationEntities().empty());
  EXPECT_EQ(crowd->GetCharacterParams(walker), nullptr);
}
