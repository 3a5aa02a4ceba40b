// Bones of a skinned mesh moved by hand, their world transform under a
// turned and scaled entity node, objects hung on them; the node animation
// registry and whether a node is animated.
#include <OgreBone.h>
#include <OgreSkeletonInstance.h>
#include <OgreTagPoint.h>

#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"

using namespace QV7;

// Checks the engine's bone and node-animation wrappers against the OGRE objects behind them. The
// tests build a skeleton with robot(), fetch wrappers with bone(), change them, and then read both
// the wrapper and the renderer's bone, tag point or animation state. No frame is rendered, so
// animation states are applied to the skeleton by hand where a pose is needed.
class Qv7BoneTest : public Qv7NodeFixture {
 protected:
  // A robot entity with its skeleton of bones Spine, Arm (under Spine), Head.
  SSkeleton* robot(const std::string& name = "robot")
  {
    SEntity* e = fileEntity(name);
    return scene()->CreateSkeleton(name + ".robot", e, false);
  }
  // Wrapper bones are keyed by entity name, a dot and the bone's name, so Arm of an entity named
  // "robot" is found as "robot.Arm". The OGRE bone itself is called just "Arm".
  SBone* bone(SSkeleton* k, const std::string& name) { return k->GetBone(k->GetParentEntity()->GetName() + "." + name); }
};

TEST_F(Qv7BoneTest, AnUnboundBoneChangesNothingAndAnswersItsDefaults)
{
  SSkeleton* k = robot();
  SBone* arm = bone(k, "Arm");
  // Taken before RemoveBone, which clears the wrapper's pointer. The OGRE bone lives on in its
  // skeleton and shows whether later setters still reach it.
  Ogre::Bone* renderer = arm->GetOgreBonePointer();
  ASSERT_NE(renderer, nullptr);
  const Ogre::Vector3 before = renderer->getPosition();
  k->RemoveBone(arm);
  EXPECT_EQ(arm->GetOgreBonePointer(), nullptr);
  arm->SetPosition({5, 5, 5});
  arm->SetScale({2, 2, 2});
  arm->Yaw(1, SNode::QV7_LOCAL_TS);
  arm->SetGlobalPosition({1, 2, 3});
  EXPECT_EQ(renderer->getPosition(), before);
  EXPECT_EQ(renderer->getScale(), Ogre::Vector3::UNIT_SCALE);
  EXPECT_EQ(arm->GetScale(), Ogre::Vector3::UNIT_SCALE);
  // The defaults are not uniform: an unbound bone answers a scale of one but an initial scale of
  // zero, and says it does not inherit orientation.
  EXPECT_EQ(arm->GetInitialScale(), Ogre::Vector3::ZERO);
  EXPECT_EQ(arm->GetPosition(), Ogre::Vector3::ZERO);
  EXPECT_EQ(arm->GetOrientation(), Ogre::Quaternion::IDENTITY);
  EXPECT_EQ(arm->GetGlobalPosition(), Ogre::Vector3::ZERO);
  EXPECT_EQ(arm->GetNumChildren(), 0);
  EXPECT_FALSE(arm->GetInheritOrientation());
  EXPECT_EQ(arm->GetTransformationMatrix(), Ogre::Matrix4::IDENTITY);
  // RemoveBone only unbinds the wrapper, which was still usable above, so it is handed to the
  // scene for deletion here.
  scene()->DeleteBone(arm);
}

TEST_F(Qv7BoneTest, APositionSetByHandIsTheInitialStateAnimationsPlayFrom)
{
  SSkeleton* k = robot();
  SBone* arm = bone(k, "Arm");
  const int updates = arm->GetBodyUpdates();
  arm->SetPosition({0, 3, 0});
  EXPECT_EQ(arm->GetInitialPosition(), Ogre::Vector3(0, 3, 0));
  EXPECT_EQ(arm->GetBodyUpdates(), updates + 1);
  // OGRE leaves manually controlled bones out when it resets a skeleton to its initial pose. Arm
  // must stay under animation control, or "wave" would not start from the position set here.
  EXPECT_FALSE(arm->GetOgreBonePointer()->isManuallyControlled());
  // "wave" moves Arm by (0, 1, 0) at its start: from the new pose.
  Ogre::Entity* e = k->GetOgreEntity();
  Ogre::AnimationState* wave = e->getAnimationState("wave");
  wave->setEnabled(true);
  wave->setTimePosition(0);
  // Resets the bones to their initial state and then adds the enabled animations: 3 from the new
  // initial position plus 1 from "wave" gives y = 4. With "wave" disabled the same call leaves y =
  // 3.
  e->getSkeleton()->setAnimationState(*e->getAllAnimationStates());
  EXPECT_TRUE(near3(arm->GetPosition(), {0, 4, 0})) << text3(arm->GetPosition());
  wave->setEnabled(false);
  e->getSkeleton()->setAnimationState(*e->getAllAnimationStates());
  EXPECT_TRUE(near3(arm->GetPosition(), {0, 3, 0}));

  // A quaternion of length 2 with no turn in it; scaled to length 1 it is the identity.
  arm->SetOrientation(Ogre::Quaternion(2, 0, 0, 0));
  EXPECT_EQ(arm->GetOrientation(), Ogre::Quaternion::IDENTITY) << "normalised";
  arm->AddOrientation(Ogre::Quaternion(Ogre::Radian(Ogre::Math::HALF_PI), Ogre::Vector3::UNIT_Y));
  EXPECT_TRUE(arm->GetOrientation().equals(Ogre::Quaternion(Ogre::Radian(Ogre::Math::HALF_PI), Ogre::Vector3::UNIT_Y),
                                           Ogre::Radian(1e-4f)));
  EXPECT_EQ(arm->GetInitialOrientation(), arm->GetOrientation());
  // GetInitialOrientation has followed the quarter turn, yet the reset goes back to the identity.
  // The two do not share one value.
  arm->ResetToInitialOrientation();
  EXPECT_EQ(arm->GetOrientation(), Ogre::Quaternion::IDENTITY);
}

TEST_F(Qv7BoneTest, WorldPositionsAgreeUnderATurnedAndScaledEntityNode)
{
  SSkeleton* k = robot();
  SEntity* e = k->GetParentEntity();
  e->SetPosition({5, 1, -2});
  // A turn about a skew axis with a different scale on each axis makes a wrong order of turning,
  // scaling and moving show up in the result.
  e->SetOrientation(Ogre::Quaternion(Ogre::Radian(0.7f), Ogre::Vector3(0.3f, 1, 0.2f).normalisedCopy()));
  e->SetScale({2, 3, 0.5f});
  SBone* arm = bone(k, "Arm");
  SBone* spine = bone(k, "Spine");
  // What the renderer itself makes of the bone's place.
  Ogre::SceneNode* n = e->GetOgreSceneNodePointer();
  // The bone's derived position is relative to the entity, so the node's full transform has to
  // carry it into the world.
  EXPECT_TRUE(near3(arm->GetGlobalPosition(), n->_getFullTransform() * arm->GetOgreBonePointer()->_getDerivedPosition()));
  // Arm hangs under Spine, so its world setters must also undo a parent bone's transform. Each
  // bone is checked right after it is set, before moving Spine can carry Arm along.
  for (SBone* b : {arm, spine}) {
    SCOPED_TRACE(b->GetName());
    const Ogre::Vector3 target(4, 2, 1);
    b->SetGlobalPosition(target);
    EXPECT_TRUE(near3(b->GetGlobalPosition(), target, 1e-3f)) << text3(b->GetGlobalPosition());
    const Ogre::Quaternion turn(Ogre::Radian(0.4f), Ogre::Vector3::UNIT_X);
    b->SetGlobalOrientation(turn);
    const Ogre::Quaternion got = b->GetGlobalOrientation();
    EXPECT_TRUE(got.equals(turn, Ogre::Radian(1e-3f))) << got.w << " " << got.x << " " << got.y << " " << got.z;
  }
  // Without the body update, the body is left alone.
  const int updates = arm->GetBodyUpdates();
  // The flags are reversed between the two calls: false, true, true leaves the count alone and
  // true, false, false raises it by one. The first flag alone decides the body update.
  arm->SetGlobalPosition({1, 1, 1}, false, true, true);
  EXPECT_EQ(arm->GetBodyUpdates(), updates);
  arm->SetGlobalPosition({1, 1, 1}, true, false, false);
  EXPECT_EQ(arm->GetBodyUpdates(), updates + 1);
  // One zero axis of the node's scale gives finite values, not infinities.
  e->SetScale({0, 1, 1});
  arm->SetGlobalPosition({1, 1, 1});
  // A world scale of 1 over a node axis of 0 comes out near 1e6, as if the zero were replaced by
  // 1e-6 before dividing.
  arm->SetGlobalScale({1, 1, 1}, false);
  const Ogre::Vector3 p = arm->GetOgreBonePointer()->getPosition();
  const Ogre::Vector3 s = arm->GetOgreBonePointer()->getScale();
  EXPECT_FALSE(p.isNaN() || std::isinf(p.x) || std::isinf(p.y) || std::isinf(p.z)) << text3(p);
  EXPECT_FALSE(s.isNaN() || std::isinf(s.x) || std::isinf(s.y) || std::isinf(s.z)) << text3(s);
  EXPECT_NEAR(s.x, 1e6f, 1);
}

TEST_F(Qv7BoneTest, ObjectsHangOnBonesAndMoveBetweenThem)
{
  SScene* sc = scene();
  SSkeleton* k = robot();
  SBone* arm = bone(k, "Arm");
  SBone* head = bone(k, "Head");
  SEntity* cube = sc->CreateEntity("cube", SEntity::PT_CUBE);
  Ogre::MovableObject* object = cube->getOgreEntityPointer();
  // Names what holds the object. On a bone its parent is a tag point, whose own parent is the
  // bone; otherwise it is the scene node, or "none" when detached.
  auto carrier = [&]() -> std::string {
    if (!object->isParentTagPoint()) return object->getParentNode() ? object->getParentNode()->getName() : "none";
    return static_cast<Ogre::TagPoint*>(object->getParentNode())->getParent()->getName();
  };
  arm->AttachToBone(object);
  EXPECT_EQ(carrier(), "Arm");
  // The object is still on Arm. OGRE refuses to attach an object that is already attached, so
  // AttachToBone has to release it from its old holder first.
  head->AttachToBone(object);
  EXPECT_EQ(carrier(), "Head");
  head->DetachFromBone(object);
  EXPECT_FALSE(object->isAttached());
  // DetachFromBone leaves the object without any parent, so the test puts it back on its node.
  // DetachFromParent, further down, does that by itself.
  cube->GetOgreSceneNodePointer()->attachObject(object);

  // A node not on a bone: nothing happens.
  arm->DetachFromBone(cube);
  EXPECT_EQ(object->getParentNode(), cube->GetOgreSceneNodePointer());

  // A child node of a bone is carried at the offset it is given.
  cube->AttachToParent(arm);
  EXPECT_EQ(carrier(), "Arm");
  cube->SetPosition({0, 0.5f, 0});
  EXPECT_EQ(carrier(), "Arm");
  EXPECT_TRUE(near3(static_cast<Ogre::TagPoint*>(object->getParentNode())->getPosition(), {0, 0.5f, 0}));
  const Ogre::Vector3 world(1, 2, 3);
  cube->SetGlobalPosition(world);
  EXPECT_EQ(carrier(), "Arm");
  // A tag point's derived position already includes the entity's node, so it can be compared
  // directly with the world target.
  EXPECT_TRUE(near3(object->getParentNode()->_getDerivedPosition(), world, 1e-3f))
      << text3(object->getParentNode()->_getDerivedPosition());
  // A plain node under a bone has nothing to hang and keeps its place.
  SNode* plain = sc->CreateNode("plain");
  // Set before attaching, so that (7, 7, 7) shows the later (1, 1, 1) never reached the OGRE node.
  plain->SetPosition({7, 7, 7});
  plain->AttachToParent(arm);
  plain->SetPosition({1, 1, 1});
  EXPECT_EQ(plain->GetOgreSceneNodePointer()->getPosition(), Ogre::Vector3(7, 7, 7));
  // Leaving the bone gives the object back to the node.
  cube->DetachFromParent();
  EXPECT_EQ(object->getParentNode(), cube->GetOgreSceneNodePointer());
  sc->DeleteNode(cube);
  sc->DeleteNode(plain);
}

TEST_F(Qv7BoneTest, NodeAnimationsAreNumberedFoundRemovedAndDeleted)
{
  SScene* s = scene();
  SNode* n = s->CreateNode("n");
  SNodeAnimation* a0 = n->CreateNodeAnimation("a", 1);
  SNodeAnimation* a1 = n->CreateNodeAnimation("b", 2);
  EXPECT_EQ(a0->GetIndex(), 0);
  EXPECT_EQ(a1->GetIndex(), 1);
  // The cast selects the lookup by index; the next line looks up by name.
  EXPECT_EQ(n->GetAnimation(static_cast<unsigned short>(1)), a1);
  EXPECT_EQ(n->GetAnimation("a"), a0);
  EXPECT_EQ(a1->GetKivoIndex(), -1);
  // The renderer refuses it first, under the scene's key of the animation.
  EXPECT_EQ(thrownText([&] { n->CreateNodeAnimation("a", 1); }),
            "ItemIdentity An animation with the name na already exists | SceneManager::createAnimation");
  EXPECT_EQ(n->GetNumAnimations(), 2u);
  EXPECT_EQ(thrownText([&] { n->RemoveAnimation("zz"); }),
            "ItemIdentity Can not remove Animation named \"zz\", element not found! | SNode::RemoveAnimation");
  n->DeleteAnimation(a0);
  EXPECT_EQ(n->GetAnimation("a"), nullptr);
  // Indices are not reused: "a" gave up 0 when it was deleted, yet "c" does not get it.
  EXPECT_EQ(n->CreateNodeAnimation("c", 1)->GetIndex(), 3) << "index 2 went to the refused \"a\"";

  n->RemoveAnimation(a1);
  EXPECT_EQ(n->GetAnimation("b"), nullptr);
  EXPECT_EQ(s->GetAnimation(SScene::AnimationKey(a1)), a1) << "still the scene's";
  EXPECT_EQ(thrownText([&] { n->DeleteAnimation(a1); }),
            "InvalidParameters Cannot destroy an animation that is not handled by this node | SNode::DeleteAnimation");
  // The scene's entry goes before the object is deleted, or the scene would keep a dangling
  // pointer. Once neither node nor scene holds the animation, the test has to free it.
  s->RemoveAnimation(a1);
  delete a1;

  // A bone is animated while any animation of its skeleton is enabled.
  SSkeleton* k = robot();
  SBone* head = bone(k, "Head");
  EXPECT_FALSE(head->IsAnimated());
  SAnim* walk = k->GetAnimation("walk");
  ASSERT_NE(walk, nullptr);
  walk->SetEnable(true);
  EXPECT_TRUE(head->IsAnimated()) << "walk moves only Spine";
  walk->SetEnable(false);
  EXPECT_FALSE(head->IsAnimated());
  // Owning an animation is not enough: "c" exists on the node but is not enabled yet.
  EXPECT_FALSE(n->IsAnimated());
  n->GetAnimation("c")->SetEnable(true);
  EXPECT_TRUE(n->IsAnimated());
}
