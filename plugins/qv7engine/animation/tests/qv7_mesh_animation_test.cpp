// Animations of skeletons and meshes: their tracks made from the renderer's,
// the kinds that take no user tracks, pose weights as influences, shared
// interpolation modes and a teardown that leaves the resources' own.
#include <OgreSkeletonInstance.h>

#include "plugins/qv7engine/animation/tests/qv7_anim_fixture.h"

using namespace QV7;

using Qv7MeshAnimationTest = Qv7AnimFixture;

// These tests set each wrapper beside the Ogre animation it stands for. That animation and its
// tracks belong to the skeleton or mesh, so interpolation modes, keys and pose influences changed
// through one wrapper reach the shared object, while time and the enabled flag sit in the entity's
// own state. Wrapper tracks follow the Ogre handles, and deleting a wrapper must leave the
// resource's animation and tracks in place.
TEST_F(Qv7MeshAnimationTest, WrappedAnimationsHaveOneTrackPerRendererTrackInHandleOrder)
{
  SSkeleton* k = robot();
  auto* walk = dynamic_cast<SSkeletonAnimation*>(k->GetAnimation("walk"));
  ASSERT_NE(walk, nullptr);
  EXPECT_EQ(walk->GetType(), SAnim::SANIM_SKELETAL);
  EXPECT_EQ(walk->GetParentNode(), k);
  EXPECT_EQ(walk->GetOgreEntity(), k->GetOgreEntity());
  ASSERT_EQ(walk->GetNumAnimationsTracks(), 1);
  SAnimTrack* spine = walk->GetAnimationTrack(0);
  // The name is made of the animation's name, the kind of track and the Ogre handle.
  EXPECT_EQ(spine->GetName(), "walk.skeletonTrack_0");
  EXPECT_EQ(spine->GetType(), SAnimTrack::SANIMTRACK_NODE);
  EXPECT_EQ(spine->GetOgreAnimationTrackPointer(), walk->GetOgreAnimationPointer()->getNodeTrack(0));
  EXPECT_EQ(walk->GetAnimationTrack(1), nullptr);

  // A skeleton animation whose bone tracks were made out of order.
  Ogre::SkeletonInstance* instance = k->GetOgreSkeletonPointer();
  Ogre::Animation* march = instance->createAnimation("march", 1);
  // Created as 2, 0, 1, the tracks still have to come out as 0, 1, 2, since Ogre keeps them
  // ordered by handle.
  for (unsigned short handle : {2, 0, 1}) march->createNodeTrack(handle, instance->getBone(handle));
  // The skeleton lists its animations by name.
  unsigned short index = 0;
  while (instance->getAnimation(index)->getName() != "march") index++;
  // The index is searched for rather than assumed to be the last: "march" sorts before "walk", so
  // adding it also moves "walk" up. The wrapper is a local and goes before the scene is torn down.
  SSkeletonAnimation marching(scene(), "march", k, index);
  ASSERT_EQ(marching.GetNumAnimationsTracks(), 3);
  for (unsigned short i = 0; i < 3; i++)
    EXPECT_EQ(marching.GetAnimationTrack(i)->GetName(), "march.skeletonTrack_" + std::to_string(i));

  SEntity* m = fileEntity("m", "morph.mesh");
  SAnim* bend = m->GetAnimation("bend");
  ASSERT_EQ(bend->GetType(), SAnim::SANIM_VERTEX);
  ASSERT_EQ(bend->GetNumAnimationsTracks(), 1);
  // The number is the Ogre handle, not the place in the list: the first track here has index 0 but
  // handle 1, which Ogre uses for the first submesh, 0 being the shared geometry.
  EXPECT_EQ(bend->GetAnimationTrack(0)->GetName(), "bend.vertexTrack_1");
  SEntity* p = fileEntity("p", "posed.mesh");
  SAnim* pose = p->GetAnimation("P");
  ASSERT_EQ(pose->GetType(), SAnim::SANIM_POSE);
  ASSERT_EQ(pose->GetNumAnimationsTracks(), 1);
  EXPECT_EQ(pose->GetAnimationTrack(0)->GetName(), "P.poseTrack_1");
  EXPECT_EQ(pose->GetAnimationTrack(0)->GetType(), SAnimTrack::SANIMTRACK_POSE);

  // None of the three takes tracks of a script's.
  for (SAnim* a : {static_cast<SAnim*>(walk), bend, pose}) {
    // The refusal is an exception that names the track, and the count afterwards shows that
    // nothing was added before it was thrown.
    EXPECT_EQ(thrownText([&] { a->CreateAnimationTrack("t"); }),
              "Unimplemented Can not create animation track named \"t\", this animation type may not handle user "
              "creation! | SAnim::CreateAnimationTrack")
        << a->GetName();
    EXPECT_EQ(a->GetNumAnimationsTracks(), 1);
  }
}

TEST_F(Qv7MeshAnimationTest, WrappedTracksCountTimeAndRemoveKeysButTakeNoNewOnes)
{
  SSkeleton* k = robot();
  SAnimTrack* spine = k->GetAnimation("walk")->GetAnimationTrack(0);
  ASSERT_EQ(spine->GetNumKeyFrames(), 2);
  EXPECT_EQ(spine->GetKeyPositionTime(1), 1.0f);
  // Unlike making a track, making a key here is ignored without an exception, so a caller has to
  // look at the count to notice.
  spine->CreateKey(0.5f, {5, 5, 5}, Ogre::Quaternion::IDENTITY, Ogre::Vector3::UNIT_SCALE);
  EXPECT_EQ(spine->GetNumKeyFrames(), 2);
  const auto* renderer = static_cast<Ogre::NodeAnimationTrack*>(spine->GetOgreAnimationTrackPointer());
  spine->SetKeyTransform(1, {5, 5, 5}, Ogre::Quaternion::IDENTITY, Ogre::Vector3::UNIT_SCALE);
  // The key keeps the (0, 1, 0) it was loaded with, read from the Ogre track because the wrapper
  // does not report it.
  EXPECT_EQ(renderer->getNodeKeyFrame(1)->getTranslate(), Ogre::Vector3(0, 1, 0));
  Ogre::Vector3 translation, scale;
  Ogre::Quaternion rotation;
  spine->GetKeyTransform(1, translation, rotation, scale);
  EXPECT_EQ(translation, Ogre::Vector3::ZERO) << "the neutral transform for every key";
  EXPECT_EQ(scale, Ogre::Vector3::ZERO);
  spine->RemoveAllKeyFrames();
  // Removing all keys at once does nothing on a wrapped track, although removing a single one
  // below works.
  EXPECT_EQ(spine->GetNumKeyFrames(), 2);
  spine->SetOptimise();
  // This takes the key out of the animation that the skeleton's entities share, not out of a
  // private copy. The key at 1 s then becomes index 0.
  spine->RemoveKey(0);
  EXPECT_EQ(spine->GetNumKeyFrames(), 1);
  EXPECT_EQ(spine->GetKeyPositionTime(0), 1.0f);
}

TEST_F(Qv7MeshAnimationTest, APoseWeightIsThePosesInfluenceInTheBlendedVertices)
{
  SEntity* p = fileEntity("p", "posed.mesh");
  auto* pose = dynamic_cast<SPoseAnimation*>(p->GetAnimation("P"));
  ASSERT_NE(pose, nullptr);
  EXPECT_EQ(pose->GetPoseIndex(), 0);
  Ogre::AnimationState* state = pose->_GetOgreAnimationState();
  ASSERT_NE(state, nullptr);
  const Ogre::VertexPoseKeyFrame* key =
      pose->GetOgreAnimationPointer()->getVertexTrack(1)->getVertexPoseKeyFrame(0);
  // Read before the change so that the new number can be compared with it.
  const unsigned long dirty = state->getParent()->getDirtyFrameNumber();
  pose->SetWeight(0.7f);
  ASSERT_EQ(key->getPoseReferences().size(), 1u);
  EXPECT_EQ(key->getPoseReferences()[0].poseIndex, 0);
  EXPECT_FLOAT_EQ(key->getPoseReferences()[0].influence, 0.7f);
  // The weight is read back from the pose's influence; the state would give 1.
  EXPECT_FLOAT_EQ(pose->GetWeight(), 0.7f);
  EXPECT_EQ(state->getWeight(), 1.0f) << "the state's own weight is left";
  // The influence lies outside the state, so Ogre would not see it change by itself. The new dirty
  // number is what makes the entity blend its vertices again.
  EXPECT_NE(state->getParent()->getDirtyFrameNumber(), dirty);

  // Enabling writes the weight again; the entity blends base + 0.7 offset
  // into copies of the mesh's vertices, which took the tangents the entity
  // added to the mesh.
  pose->SetEnable(true);
  EXPECT_FLOAT_EQ(key->getPoseReferences()[0].influence, 0.7f);
  Ogre::Entity* entity = p->getOgreEntityPointer();
  // Asking for software animation makes the entity blend in main memory, where the result can be
  // read back; false leaves normals out.
  entity->addSoftwareAnimationRequest(false);
  entity->_updateAnimation();
  const Ogre::VertexData* blended = entity->getSubEntity(0)->_getSoftwareVertexAnimVertexData();
  ASSERT_NE(blended, nullptr);
  const std::vector<Ogre::Vector3> base = {{-1, 0, 0}, {1, 0, 0}, {1, 2, 0}, {-1, 2, 0}};
  // Only the third vertex is moved by the pose: (1, 2, 0) + 0.7 x (0, 1, 0) = (1, 2.7, 0). The
  // other three must stay at their base positions.
  const std::vector<Ogre::Vector3> offset = {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}};
  const std::vector<Ogre::Vector3> got = positions(blended);
  ASSERT_EQ(got.size(), base.size());
  for (size_t v = 0; v < base.size(); v++)
    EXPECT_TRUE(near3(got[v], base[v] + 0.7f * offset[v])) << v << ": " << text3(got[v]);
  pose->SetEnable(false);
  // Disabling clears the state's flag but leaves the influence as it was.
  EXPECT_FLOAT_EQ(key->getPoseReferences()[0].influence, 0.7f);
  EXPECT_FALSE(state->getEnabled());
}

TEST_F(Qv7MeshAnimationTest, ASkeletonsModesAreSeenByEveryEntityOfIt)
{
  SAnim* first = robot("a")->GetAnimation("walk");
  SAnim* second = robot("b")->GetAnimation("walk");
  // Both entities point to the same Ogre animation, which is why a mode set through one is read
  // through the other.
  ASSERT_EQ(first->GetOgreAnimationPointer(), second->GetOgreAnimationPointer());
  first->SetInterpolationMode(SAnim::SANIM_IM_SPLINE);
  first->SetRotationInterpolationMode(SAnim::SANIM_RIM_SPHERICAL);
  EXPECT_EQ(second->GetInterpolationMode(), SAnim::SANIM_IM_SPLINE);
  EXPECT_EQ(second->GetRotationInterpolationMode(), SAnim::SANIM_RIM_SPHERICAL);
  // A mode stays on the shared animation until it is set again, so spline would otherwise remain
  // for later users of the loaded skeleton.
  first->SetInterpolationMode(SAnim::SANIM_IM_LINEAR);
  first->SetRotationInterpolationMode(SAnim::SANIM_RIM_LINEAR);
  EXPECT_EQ(second->GetInterpolationMode(), SAnim::SANIM_IM_LINEAR);

  // Each entity plays it through its own state.
  first->SetEnable(true);
  frame(0.04);
  EXPECT_NEAR(first->GetTimePosition(), 0.04f, 1e-6f);
  // The second was not enabled and has its own state, so the shared animation does not carry the
  // first one's time over.
  EXPECT_EQ(second->GetTimePosition(), 0.0f);
}

TEST_F(Qv7MeshAnimationTest, WrappedAnimationsLeaveTheirResourcesAnimations)
{
  SSkeleton* k = robot();
  SEntity* m = fileEntity("m", "morph.mesh");
  SEntity* p = fileEntity("p", "posed.mesh");
  SAnim* walk = k->GetAnimation("walk");
  // Enabled before its deletion, so that the empty list checked below also covers an animation
  // that was playing.
  walk->SetEnable(true);
  k->DeleteAnimation(walk);
  m->DeleteAnimation(m->GetAnimation("bend"));
  p->DeleteAnimation(p->GetAnimation("P"));
  EXPECT_TRUE(k->GetOgreSkeletonPointer()->hasAnimation("walk"));
  // The track count matters as well: deleting a wrapper track of a node animation destroys its
  // Ogre track, but here the track belongs to the skeleton and has to stay.
  EXPECT_EQ(k->GetOgreSkeletonPointer()->getAnimation("walk")->getNumNodeTracks(), 1u);
  const Ogre::MeshPtr& morph = m->getOgreEntityPointer()->getMesh();
  ASSERT_TRUE(morph->hasAnimation("bend"));
  EXPECT_EQ(morph->getAnimation("bend")->getNumVertexTracks(), 1u);
  EXPECT_TRUE(p->getOgreEntityPointer()->getMesh()->hasAnimation("P"));
  EXPECT_TRUE(scene()->GetEnabledAnimations().empty());
  frame(0.02);
}
