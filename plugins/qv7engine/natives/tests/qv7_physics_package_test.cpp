// "QV7Phys.pkg" in process: its 176 rows, the constants with their values
// and the natives with their signatures in order, the four events taken
// at load, a creation on a node whose body has no object, mesh bodies
// meeting a renderer exception and reports that cannot be delivered,
// through scripts on the engine loaded on Xvfb.
#include <OgreEntity.h>
#include <OgreSubMesh.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/natives/qv7_physics_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_native_rows.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_contraint.h"
#include "plugins/qv7engine/physics/qv7_newt_joint.h"
#include "plugins/qv7engine/physics/qv7_material_pair.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"
#include "plugins/qv7engine/physics/qv7_shape.h"

using namespace QV7;

namespace {

// These rows come ahead of kNatives in the package, and both tables are handed over in that order
// for the comparison, so a row added to the package has to take the same place here. The three
// settings groups start at 0 while the body types start at 1.
const Qv7ExpectedConstant kConstants[] = {
    {"QV7_TYPE_BODY_BOX", 1},
    {"QV7_TYPE_BODY_CONE", 2},
    {"QV7_TYPE_BODY_ELLIPSOID", 3},
    {"QV7_TYPE_BODY_CAPSULE", 4},
    {"QV7_TYPE_BODY_CYLINDER", 5},
    {"QV7_TYPE_BODY_COMPOUND", 6},
    {"QV7_TYPE_BODY_CHAMFERCYLINDRE", 7},
    {"QV7_TYPE_BODY_PYRAMID", 8},
    {"QV7_TYPE_BODY_SHAPE", 9},
    {"QV7_TYPE_BODY_CONCAVE", 10},
    {"QV7_TYPE_BODY_TREE", 11},
    {"QV7_PA_DEFAULT", 0},
    {"QV7_PA_MEDIUM", 1},
    {"QV7_PA_BEST", 2},
    {"QV7_SM_EXACT", 0},
    {"QV7_SM_ADAPTATIVE", 1},
    {"QV7_FM_EXACT", 0},
    {"QV7_FM_ADAPTATIVE", 1},
};
// Each row pairs a native with its signature, arguments in brackets and then the result:
// QV7BodySetMass takes a body and an F and answers an I. With the 18 constants above, these 158
// rows make the 176 of the package. A native added, removed or moved must change here too, along
// with QV7_PHYSICS_ROWS and the literal 176 in the first test.
const Qv7ExpectedNative kNatives[] = {
    {"QV7WorldSetFPS", "fun [QV7_SCENE I] I"},
    {"QV7WorldSetSize", "fun [QV7_SCENE [F F F] [F F F]] I"},
    {"QV7WorldGetFPS", "fun [QV7_SCENE] I"},
    {"QV7WorldSetFrictionModel", "fun [QV7_SCENE I] I"},
    {"QV7WorldGetFrictionModel", "fun [QV7_SCENE] I"},
    {"QV7WorldSetPlateformArchitecture", "fun [QV7_SCENE I] I"},
    {"QV7WorldGetPlateformArchitecture", "fun [QV7_SCENE] I"},
    {"QV7WorldSetSolverModel", "fun [QV7_SCENE I] I"},
    {"QV7WorldGetSolverModel", "fun [QV7_SCENE] I"},
    {"QV7WorldSetEnabled", "fun [QV7_SCENE I] I"},
    {"QV7WorldGetEnabled", "fun [QV7_SCENE] I"},
    {"QV7WorldShowLines", "fun [QV7_SCENE I] I"},
    {"QV7WorldSetGravity", "fun [QV7_SCENE [F F F]] I"},
    {"QV7WorldGetGravity", "fun [QV7_SCENE] [F F F]"},
    {"QV7WorldReset", "fun [QV7_SCENE] I"},
    {"QV7WorldSetBodiesInitialState", "fun [QV7_SCENE] I"},
    {"QV7BodyCreateBox", "fun [QV7_OBJECT [F F F]] QV7_PHYSICBODY"},
    {"QV7BodyCreateEllipsoid", "fun [QV7_OBJECT [F F F]] QV7_PHYSICBODY"},
    {"QV7BodyCreateCapsule", "fun [QV7_OBJECT F F] QV7_PHYSICBODY"},
    {"QV7BodyCreateChamferCylinder", "fun [QV7_OBJECT F F] QV7_PHYSICBODY"},
    {"QV7BodyCreateCone", "fun [QV7_OBJECT F F] QV7_PHYSICBODY"},
    {"QV7BodyCreateCylinder", "fun [QV7_OBJECT F F] QV7_PHYSICBODY"},
    {"QV7BodyCreatePyramid", "fun [QV7_OBJECT [F F F]] QV7_PHYSICBODY"},
    {"QV7BodyCreateBoxExt", "fun [QV7_OBJECT [F F F] [F F F] [F F F F]] QV7_PHYSICBODY"},
    {"QV7BodyCreateEllipsoidExt", "fun [QV7_OBJECT [F F F] [F F F] [F F F F]] QV7_PHYSICBODY"},
    {"QV7BodyCreateCapsuleExt", "fun [QV7_OBJECT F F [F F F] [F F F F]] QV7_PHYSICBODY"},
    {"QV7BodyCreateChamferCylinderExt", "fun [QV7_OBJECT F F [F F F] [F F F F]] QV7_PHYSICBODY"},
    {"QV7BodyCreateConeExt", "fun [QV7_OBJECT F F [F F F] [F F F F]] QV7_PHYSICBODY"},
    {"QV7BodyCreateCylinderExt", "fun [QV7_OBJECT F F [F F F] [F F F F]] QV7_PHYSICBODY"},
    {"QV7BodyCreatePyramidExt", "fun [QV7_OBJECT [F F F] [F F F] [F F F F]] QV7_PHYSICBODY"},
    {"QV7BodyCreateCollisionTree", "fun [QV7_OBJECT I] QV7_PHYSICBODY"},
    {"QV7BodyCreateShape", "fun [QV7_OBJECT F] QV7_PHYSICBODY"},
    {"QV7BodyCreateConcaveShape", "fun [QV7_OBJECT F] QV7_PHYSICBODY"},
    {"QV7BodyGetShapeDefinition", "fun [QV7_PHYSICBODY] [I F [F F] [F F F] [F F F] [F F F F]]"},
    {"QV7BodySetMass", "fun [QV7_PHYSICBODY F] I"},
    {"QV7BodyCreateBasicJointUpVector", "fun [QV7_PHYSICBODY [F F F]] I"},
    {"QV7BodyDestroyBasicJointUpVector", "fun [QV7_PHYSICBODY] I"},
    {"QV7BodyHasBasicJointUpVector", "fun [QV7_PHYSICBODY] I"},
    {"QV7BodySetForce", "fun [QV7_PHYSICBODY [F F F]] I"},
    {"QV7BodyAddForce", "fun [QV7_PHYSICBODY [F F F]] I"},
    {"QV7BodyGetForce", "fun [QV7_PHYSICBODY] [F F F]"},
    {"QV7BodyAddGlobalForce", "fun [QV7_PHYSICBODY [F F F]] I"},
    {"QV7BodyAddLocalForce", "fun [QV7_PHYSICBODY [F F F]] I"},
    {"QV7BodyAddTorque", "fun [QV7_PHYSICBODY [F F F]] I"},
    {"QV7BodySetTorque", "fun [QV7_PHYSICBODY [F F F]] I"},
    {"QV7BodySetOmega", "fun [QV7_PHYSICBODY [F F F]] I"},
    {"QV7BodySetVelocity", "fun [QV7_PHYSICBODY [F F F]] I"},
    {"QV7BodyAddImpulse", "fun [QV7_PHYSICBODY [F F F] [F F F]] I"},
    {"QV7BodyMoveTo", "fun [QV7_PHYSICBODY [F F F] F] I"},
    {"QV7BodyRotateTo", "fun [QV7_PHYSICBODY [F F F F] F] I"},
    {"QV7BodySetPositionOrientation", "fun [QV7_PHYSICBODY [F F F] [F F F F]] I"},
    {"QV7BodySetAngularDamping", "fun [QV7_PHYSICBODY [F F F]] I"},
    {"QV7BodySetCenterOfMass", "fun [QV7_PHYSICBODY [F F F]] I"},
    {"QV7BodySetMassMatrix", "fun [QV7_PHYSICBODY F [F F F]] I"},
    {"QV7BodyGetAngularDamping", "fun [QV7_PHYSICBODY] [F F F]"},
    {"QV7BodyGetOmega", "fun [QV7_PHYSICBODY] [F F F]"},
    {"QV7BodyGetTorque", "fun [QV7_PHYSICBODY] [F F F]"},
    {"QV7BodySetConstantForce", "fun [QV7_PHYSICBODY [F F F]] I"},
    {"QV7BodyAddConstantForce", "fun [QV7_PHYSICBODY [F F F]] I"},
    {"QV7BodyGetConstantForce", "fun [QV7_PHYSICBODY] [F F F]"},
    {"QV7BodySetConstantTorque", "fun [QV7_PHYSICBODY [F F F]] I"},
    {"QV7BodyAddConstantTorque", "fun [QV7_PHYSICBODY [F F F]] I"},
    {"QV7BodyGetConstantTorque", "fun [QV7_PHYSICBODY] [F F F]"},
    {"QV7BodySetLinearDamping", "fun [QV7_PHYSICBODY F] I"},
    {"QV7BodySetAutoSleep", "fun [QV7_PHYSICBODY I] I"},
    {"QV7BodySetType", "fun [QV7_PHYSICBODY I] I"},
    {"QV7BodySetInitialState", "fun [QV7_PHYSICBODY] I"},
    {"QV7BodySetContiniousCollisionMode", "fun [QV7_PHYSICBODY I] I"},
    {"QV7BodyCalculateOffset", "fun [QV7_PHYSICBODY] [F F F]"},
    {"QV7BodyGetLinearDamping", "fun [QV7_PHYSICBODY] F"},
    {"QV7BodyGetInvMass", "fun [QV7_PHYSICBODY] [F [F F F]]"},
    {"QV7BodyGetMassMatrix", "fun [QV7_PHYSICBODY] [F [F F F]]"},
    {"QV7BodyGetAutoSleep", "fun [QV7_PHYSICBODY] I"},
    {"QV7BodyGetSleepingState", "fun [QV7_PHYSICBODY] I"},
    {"QV7BodyGetType", "fun [QV7_PHYSICBODY] I"},
    {"QV7BodyGetContiniousCollisionMode", "fun [QV7_PHYSICBODY] I"},
    {"QV7BodyGetCenterOfMass", "fun [QV7_PHYSICBODY] [F F F]"},
    {"QV7BodyGetVelocity", "fun [QV7_PHYSICBODY] [F F F]"},
    {"QV7BodyGetPositionOrientation", "fun [QV7_PHYSICBODY] [[F F F] [F F F F]]"},
    {"QV7BodySetFreeze", "fun [QV7_PHYSICBODY I] I"},
    {"QV7BodyGetFreeze", "fun [QV7_PHYSICBODY] I"},
    {"QV7BodySetSimulation", "fun [QV7_PHYSICBODY I] I"},
    {"QV7BodyGetSimulation", "fun [QV7_PHYSICBODY] I"},
    {"QV7BodySetGravityEnable", "fun [QV7_PHYSICBODY I] I"},
    {"QV7BodyGetGravityEnable", "fun [QV7_PHYSICBODY] I"},
    {"QV7BodyGetSceneNode", "fun [QV7_PHYSICBODY] QV7_OBJECT"},
    {"QV7BodySetIgnoreCollision", "fun [QV7_PHYSICBODY I] I"},
    {"QV7BodyGetIgnoreCollision", "fun [QV7_PHYSICBODY] I"},
    {"QV7BodySetFluid", "fun [QV7_PHYSICBODY I] I"},
    {"QV7BodyGetFluid", "fun [QV7_PHYSICBODY] I"},
    {"QV7BodySetFluidVolumeRatio", "fun [QV7_PHYSICBODY F] I"},
    {"QV7BodyGetFluidVolumeRatio", "fun [QV7_PHYSICBODY] F"},
    {"QV7BodyDestroy", "fun [QV7_PHYSICBODY] I"},
    {"QV7BodyShowDebug", "fun [QV7_PHYSICBODY I] I"},
    {"QV7SceneNodeGetBody", "fun [QV7_OBJECT] QV7_PHYSICBODY"},
    {"QV7BodySetMaterial", "fun [QV7_PHYSICBODY QV7_PHYSICMATERIAL] I"},
    {"QV7BodyGetMaterial", "fun [QV7_PHYSICBODY] QV7_PHYSICMATERIAL"},
    {"QV7PhysicsMaterialCreate", "fun [QV7_SCENE S] QV7_PHYSICMATERIAL"},
    {"QV7PhysicsMaterialDestroy", "fun [QV7_PHYSICMATERIAL] I"},
    {"QV7PhysicsMaterialSetDefaultElasticity", "fun [QV7_PHYSICMATERIAL QV7_PHYSICMATERIAL F] I"},
    {"QV7PhysicsMaterialSetDefaultFriction", "fun [QV7_PHYSICMATERIAL QV7_PHYSICMATERIAL F F] I"},
    {"QV7PhysicsMaterialSetDefaultSoftness", "fun [QV7_PHYSICMATERIAL QV7_PHYSICMATERIAL F] I"},
    {"QV7PhysicsMaterialSetDefaultCollidable", "fun [QV7_PHYSICMATERIAL QV7_PHYSICMATERIAL I] I"},
    {"QV7PhysicsMaterialSetSurfaceThickness", "fun [QV7_PHYSICMATERIAL QV7_PHYSICMATERIAL F] I"},
    {"QV7PhysicsMaterialSetContiniousCollisionMode", "fun [QV7_PHYSICMATERIAL QV7_PHYSICMATERIAL I] I"},
    {"QV7CbMaterialCollision", "fun [QV7_PHYSICMATERIAL QV7_PHYSICMATERIAL fun [QV7_SCENE u0 QV7_PHYSICBODY QV7_PHYSICBODY [F F F] [F F F] [F F F] F] u1 u0 ] I"},
    {"QV7CbMaterialOverlapStarted", "fun [QV7_PHYSICMATERIAL QV7_PHYSICMATERIAL fun [QV7_SCENE u0 QV7_PHYSICBODY QV7_PHYSICBODY] u1 u0 ] I"},
    {"QV7CbMaterialOverlapEnded", "fun [QV7_PHYSICMATERIAL QV7_PHYSICMATERIAL fun [QV7_SCENE u0 QV7_PHYSICBODY QV7_PHYSICBODY] u1 u0 ] I"},
    {"QV7CbBodyLeaveWorld", "fun [QV7_PHYSICBODY fun [QV7_PHYSICBODY u0] u1 u0] QV7_PHYSICBODY"},
    {"QV7PhysicsGetMaterial", "fun [QV7_SCENE S] QV7_PHYSICMATERIAL"},
    {"QV7PhysicsGetMaterialName", "fun [QV7_PHYSICMATERIAL] S"},
    {"QV7PhysicsRayCast", "fun [QV7_SCENE [F F F] [F F F] F] [QV7_PHYSICBODY F [F F F]]"},
    {"QV7PhysicsRayCastExt", "fun [QV7_SCENE [F F F] [F F F] F] [[QV7_PHYSICBODY F [F F F]] r1]"},
    {"QV7PhysicsContraintDestroy", "fun [QV7_PHYSICCONTRAINT] I"},
    {"QV7PhysicsContraintSetCollisionState", "fun [QV7_PHYSICCONTRAINT I] I"},
    {"QV7PhysicsContraintGetCollisionState", "fun [QV7_PHYSICCONTRAINT] I"},
    {"QV7PhysicsContraintSetStiffness", "fun [QV7_PHYSICCONTRAINT F] I"},
    {"QV7PhysicsContraintGetStiffness", "fun [QV7_PHYSICCONTRAINT] F"},
    {"QV7PhysicsContraintCreateBallAndSocket", "fun [QV7_SCENE QV7_PHYSICBODY QV7_PHYSICBODY [F F F] I] QV7_PHYSICCONTRAINT]"},
    {"QV7PhysicsContraintSetBallAndSocketLimits", "fun [QV7_PHYSICCONTRAINT F F F] I"},
    {"QV7PhysicsContraintSetBallAndSocketControlled", "fun [QV7_PHYSICCONTRAINT I] I"},
    {"QV7PhysicsContraintSetBallAndSocketAngularVelocity", "fun [QV7_PHYSICCONTRAINT F] I"},
    {"QV7PhysicsContraintSetBallAndSocketYawAngle", "fun [QV7_PHYSICCONTRAINT F] I"},
    {"QV7PhysicsContraintSetBallAndSocketPitchAngle", "fun [QV7_PHYSICCONTRAINT F] I"},
    {"QV7PhysicsContraintSetBallAndSocketRollAngle", "fun [QV7_PHYSICCONTRAINT F] I"},
    {"QV7PhysicsContraintGetBallAndSocketAngle", "fun [QV7_PHYSICCONTRAINT] [F F F]"},
    {"QV7PhysicsContraintGetBallAndSocketOmega", "fun [QV7_PHYSICCONTRAINT] [F F F]"},
    {"QV7PhysicsContraintGetBallAndSocketForce", "fun [QV7_PHYSICCONTRAINT] [F F F]"},
    {"QV7PhysicsContraintCreateHinge", "fun [QV7_SCENE QV7_PHYSICBODY QV7_PHYSICBODY [F F F] [F F F] I] QV7_PHYSICCONTRAINT]"},
    {"QV7PhysicsContraintSetHingeLimits", "fun [QV7_PHYSICCONTRAINT F F] I"},
    {"QV7PhysicsContraintGetHingeAngle", "fun [QV7_PHYSICCONTRAINT] F"},
    {"QV7PhysicsContraintGetHingeOmega", "fun [QV7_PHYSICCONTRAINT] F"},
    {"QV7PhysicsContraintGetHingeForce", "fun [QV7_PHYSICCONTRAINT] [F F F]"},
    {"QV7PhysicsContraintSetHingeMotorAngle", "fun [QV7_PHYSICCONTRAINT F F F] I"},
    {"QV7PhysicsContraintSetHingeMotorOmega", "fun [QV7_PHYSICCONTRAINT F F] I"},
    {"QV7PhysicsContraintSetHingeTorque", "fun [QV7_PHYSICCONTRAINT F] I"},
    {"QV7PhysicsContraintSetHingeBrake", "fun [QV7_PHYSICCONTRAINT F] I"},
    {"QV7PhysicsContraintSetHingeMotorEnable", "fun [QV7_PHYSICCONTRAINT I] I"},
    {"QV7PhysicsContraintCreateSlider", "fun [QV7_SCENE QV7_PHYSICBODY QV7_PHYSICBODY [F F F] [F F F] I I] QV7_PHYSICCONTRAINT]"},
    {"QV7PhysicsContraintSetSliderLimits", "fun [QV7_PHYSICCONTRAINT F F] I"},
    {"QV7PhysicsContraintSetSliderSpring", "fun [QV7_PHYSICCONTRAINT F F] I"},
    {"QV7PhysicsContraintSetSliderFriction", "fun [QV7_PHYSICCONTRAINT F] I"},
    {"QV7PhysicsContraintGetSliderVelocity", "fun [QV7_PHYSICCONTRAINT] F"},
    {"QV7PhysicsContraintGetSliderForce", "fun [QV7_PHYSICCONTRAINT] [F F F]"},
    {"QV7PhysicsContraintGetSliderPosition", "fun [QV7_PHYSICCONTRAINT] F"},
    {"QV7PhysicsContraintSetSliderMotorEnable", "fun [QV7_PHYSICCONTRAINT I] I"},
    {"QV7PhysicsContraintSetSliderMotorVelocity", "fun [QV7_PHYSICCONTRAINT F F] I"},
    {"QV7PhysicsContraintCreateVehicle", "fun [QV7_SCENE QV7_PHYSICBODY] QV7_PHYSICCONTRAINT"},
    {"QV7PhysicsContraintAddVehicleTire", "fun [QV7_PHYSICCONTRAINT QV7_OBJECT F F F F F F F I I] I"},
    {"QV7PhysicsContraintGetVehicleSpeed", "fun [QV7_PHYSICCONTRAINT] F"},
    {"QV7PhysicsContraintSetVehicleSteerAngle", "fun [QV7_PHYSICCONTRAINT F] I"},
    {"QV7PhysicsContraintSetVehicleDrivingTorque", "fun [QV7_PHYSICCONTRAINT F] I"},
    {"QV7PhysicsContraintSetVehicleBrake", "fun [QV7_PHYSICCONTRAINT F] I"},
    {"QV7PhysicsContraintGetVehicleOnAir", "fun [QV7_PHYSICCONTRAINT] I"},
    {"QV7PhysicsContraintGetVehicleTireAngularVelocity", "fun [QV7_PHYSICCONTRAINT QV7_OBJECT] F"},
    {"QV7PhysicsContraintGetVehicleTireOnAir", "fun [QV7_PHYSICCONTRAINT QV7_OBJECT] I"},
    {"QV7WorldApplyImpulsePoint", "fun [QV7_SCENE [F F F] F F] I"},
    {"QV7CbBodyImpulseHit", "fun [QV7_PHYSICBODY fun [QV7_PHYSICBODY u0] u1 u0] QV7_PHYSICBODY"},
};

// Tests start from the main scene with node n as the subject, the value that the name o stands for
// in a script. A call can choose another one: "ball" binds o to that node, and "s" binds it to the
// scene, as the joint natives need.
class Qv7PhysicsPackageTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    // The tests use s_ without checking it. A plain return from SetUp does not stop gtest from
    // running the body; only a fatal failure or a skip recorded on the way does, so that has to
    // come from setUpWithMainScene.
    s_ = setUpWithMainScene();
    if (!s_) return;
    subject_ = "n";
  }
  // Borrowed from the fixture and never deleted here; it stays null until SetUp has a scene.
  SScene* s_ = nullptr;
};

}  // namespace

TEST_F(Qv7PhysicsPackageTest, ThePackageHasItsRowsInOrderAndTakesFourEvents)
{
  // Checked at compile time, so a row missing from either table stops the build before the
  // comparison of rows can report a confusing shift.
  static_assert(std::size(kConstants) + std::size(kNatives) == QV7_PHYSICS_ROWS);
  const auto& packages = os2dRecord().packages;
  // Searches the recorded package loads by name, count and result together, so the order in which
  // packages were loaded does not matter. A load that answered anything but 0 does not match, even
  // with the right count.
  EXPECT_NE(std::find_if(packages.begin(), packages.end(),
                         [](const PackageCall& p) { return p.name == "QV7Phys.pkg" && p.count == 176 && p.rc == 0; }),
            packages.end());
  // Constants first, then natives: the expected rows are the two tables laid end to end.
  qv7ExpectPackageRows(pluginRecord().rows, kConstants, kNatives);
  // Four numbers of their own, taken one after the other.
  for (int i = 1; i < QV7_PHYSICS_EVENTS; i++)
    EXPECT_EQ(QV7physicsPkg.events[i], QV7physicsPkg.events[i - 1] + 1) << i;
  // The loop has shown each number to be one above the number before it, so a first one of at
  // least 0 puts all four out of the negative range.
  EXPECT_GE(QV7physicsPkg.events[0], 0);
}

// A body made without an object (as the engine may) is deleted by the
// next creation on its node, not left in the world out of reach; the
// joint destroyer answers a nil joint with nil and no line.
TEST_F(Qv7PhysicsPackageTest, ACreationDeletesABodyWithoutObjectAndANilJointGivesNil)
{
  // The same node that o names in the script below, reached directly so that the first body can be
  // made without passing through a native.
  SNode* node = s_->GetNode("n");
  ASSERT_NE(node, nullptr);
  OgreNewt::World* world = s_->GetPhysicsWorld()->GetPhysicWorld();
  // The counts below are relative to this one, so bodies that the scene already holds do not
  // disturb the test.
  const int bodies = world->getBodyCount();
  // Calling the node itself goes round the native, which is what would make the object in the VM.
  // The node now owns a body that no script can reach.
  ASSERT_NE(node->CreateCylinderBody(1, 1), nullptr);
  EXPECT_EQ(world->getBodyCount(), bodies + 1);
  EXPECT_FALSE(gaveNil("QV7BodyCreateBox o [1.0 1.0 1.0]"));
  // One body deleted and one made leaves the total at bodies + 1. Had the cylinder stayed behind
  // in the world, the count would be bodies + 2.
  EXPECT_EQ(world->getBodyCount(), bodies + 1);
  ASSERT_NE(node->GetBody(), nullptr);
  // The count alone would also fit a creation that did nothing and kept the cylinder; the box
  // shape shows that the body was really replaced.
  EXPECT_EQ(node->GetBody()->GetShape()->GetType(), SShape::SHAPE_BOX);
  // Unlike the cylinder, the body made by the native is known to the VM through an object.
  EXPECT_NE(objectOf(QV7T_PHYSICBODY, node->GetBody()), NIL);

  // Takes away the lines logged so far, so that the next seen() returns only what the nil call
  // adds.
  seen();
  EXPECT_TRUE(gaveNil("QV7PhysicsContraintDestroy nil"));
  const std::vector<LoggedLine> l = seen();
  EXPECT_TRUE(l.empty()) << ::testing::PrintToString(l);
}

// A renderer exception while the mesh is read (its vertex buffer locked
// already) ends a tree or hull creation with nil and no line; once the
// buffer is free the same call makes the body.
TEST_F(Qv7PhysicsPackageTest, ARendererExceptionInAMeshBodyGivesNilSilently)
{
  // static_cast keeps a null pointer null, so the assertion on the next line still catches a
  // missing node. It does not check the type: ball has to be an entity in the fixture's scene.
  auto* ball = static_cast<SEntity*>(s_->GetNode("ball"));
  ASSERT_NE(ball, nullptr);
  const Ogre::MeshPtr& mesh = ball->getOgreEntityPointer()->getMesh();
  Ogre::SubMesh* sub = mesh->getSubMesh(0);
  // In Ogre a submesh either has vertex data of its own or uses the data shared by the mesh, and
  // the flag says which pointer to follow. Following the other one could give null.
  Ogre::VertexData* data = sub->useSharedVertices ? mesh->sharedVertexData : sub->vertexData;
  // Positions may sit in any of the bound vertex buffers. The element's source is the index of its
  // buffer, so the lock below falls on the one that a mesh body has to read.
  const Ogre::VertexElement* position = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
  Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(position->getSource());
  // All three natives that read a mesh go through the same cycle: locked buffer, nil, free buffer,
  // body. From the second pass on, the ball still carries the body made by the pass before.
  for (const char* source : {"QV7BodyCreateCollisionTree o 0", "QV7BodyCreateShape o 0.1",
                             "QV7BodyCreateConcaveShape o 0.1"}) {
    SCOPED_TRACE(source);
    // Drops the lines of the creation that ended the previous pass, so the lines gathered below
    // belong to this source alone.
    seen();
    // Ogre refuses to lock a buffer that is locked already, so holding this lock makes the
    // native's own attempt throw. Read-only access leaves the vertices as they are for the
    // creation that must succeed later.
    buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY);
    // A non-fatal check on purpose of order: a fatal one would return from the test here and leave
    // the buffer locked.
    EXPECT_TRUE(gaveNil(source, "ball"));
    // Has to come before the second creation, which would otherwise meet the same exception.
    buffer->unlock();
    std::vector<LoggedLine> lines;
    // Only lines with mask 2 or 16 count against the native. Lines with other masks may appear
    // while the exception is handled and are let through.
    for (LoggedLine& l : seen())
      if (l.mask == 2 || l.mask == 16) lines.push_back(l);
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
    // On the second and third pass this also shows that the body of the pass before is gone even
    // though the new creation failed.
    EXPECT_EQ(ball->GetBody(), nullptr);
    // The very same script now succeeds, which ties the nil above to the lock and not to a mistake
    // in the source or an unsuitable mesh.
    EXPECT_FALSE(gaveNil(source, "ball"));
    EXPECT_NE(ball->GetBody(), nullptr);
  }
}

// A report whose node went before delivery, or whose pair has no object
// or no callback, calls nothing and leaves the VM stack as it was; a
// deleted material takes every pair of it, through its object if any.
TEST_F(Qv7PhysicsPackageTest, AReportThatCannotBeDeliveredLeavesTheStackAsItWas)
{
  SPhysicWorld* world = s_->GetPhysicsWorld();
  SMaterialID* wood = world->CreatePhysicMaterialID("wood");
  // Asking twice for the same two materials gives two separate pairs. Only this first one receives
  // an object, so one material covers both the bound and the loose case.
  SMaterialPair* bound = world->CreatePhysicMaterialPair(wood, wood);
  SMaterialPair* loose = world->CreatePhysicMaterialPair(wood, wood);
  // Registers an object for bound in the VM; loose is left without one.
  ASSERT_EQ(createMaterialPair(&m, ITOO(7), bound, s_), 0);
  // Drops the value that createMaterialPair left on the VM stack, since no script is there to
  // consume it.
  MMpull(&m);
  // Gives node n a body, so the rows naming it fail for want of a callback or an object and not
  // for want of a body.
  ASSERT_NE(s_->GetNode("n")->CreateBoxBody({1, 1, 1}), nullptr);
  using Handler = int (*)(Mmachine*, int64_t, int64_t);
  // The answers tell the cases apart: 0 when the second node is not in the scene, -1 when both
  // nodes exist but the pair has no callback (bound) or no object (loose).
  struct Row {
    const char* second;
    SMaterialPair* pair;
    int answer;
  } rows[] = {{"gone", bound, 0}, {"n", bound, -1}, {"n", loose, -1}};
  // Three rows by three handlers give nine calls, and contact, overlap start and overlap end must
  // agree on each row.
  for (const Row& r : rows)
    for (Handler handler :
         {getMaterialContactCallback, getMaterialOverlapStartedCallback, getMaterialOverlapEndedCallback}) {
      SCOPED_TRACE(std::string(r.second) + (r.pair == bound ? " bound" : " loose"));
      // The record lives on the test's own stack, so a handler may read it during the call but
      // must not delete it or keep its address.
      MCOLL record;
      record.scene = s_;
      record.pair = r.pair;
      // Nodes are named by string and not by pointer, which is what lets a report outlive its
      // node: a name that no longer resolves, such as "gone", can be noticed at delivery.
      record.firstNode = "n";
      record.secondNode = r.second;
      // Read again for each call, so a handler that leaves one value too many or too few is caught
      // on its own row and cannot be hidden by a later one.
      const int32_t pp = MMgetPP(&m);
      // The handlers take plain 64-bit integers, so both pointers travel as numbers. The pair is
      // given twice, as the first parameter and inside the record, and the two must agree.
      EXPECT_EQ(handler(&m, reinterpret_cast<intptr_t>(r.pair), reinterpret_cast<intptr_t>(&record)), r.answer);
      EXPECT_EQ(MMgetPP(&m), pp);
    }
  // Two pairs of the same materials: the one with an object goes through
  // it, so no object is left holding a deleted pair.
  world->DeletePhysicMaterialID(wood);
  // Both pairs have wood on both sides, so each one matches the deleted material twice and still
  // has to be removed once.
  EXPECT_TRUE(world->GetMaterialPairs().empty());
  // A negative result means that no object is registered under this address. The pair is already
  // deleted, so bound serves only as a search key and must not be dereferenced.
  EXPECT_LT(OBJfindTH(&m, QV7plugin.types[QV7T_PHYSICMATERIALPAIR], reinterpret_cast<intptr_t>(bound)), 0);
}

// What the joint natives pass for nil and out-of-range values reaches the
// binding joints: a tire's seven defaults, the motor factors, the brake
// and the stiffness.
TEST_F(Qv7PhysicsPackageTest, JointNativesPassTheirDefaultsOn)
{
  ASSERT_EQ(on("let QV7BodyCreateBox QV7SceneNodeCreate o \"chassis\" [2.0 0.5 4.0] -> c in\n"
               "let QV7PhysicsContraintCreateVehicle o c -> car in\n"
               "QV7PhysicsContraintAddVehicleTire car QV7SceneNodeCreate o \"tire\" nil nil nil nil nil nil nil nil nil",
               "s"),
            "1");
  // A copy of the list as it stands now; the joints made further down do not show up in it.
  const auto joints = s_->GetPhysicsWorld()->GetPhysicContraintList();
  ASSERT_EQ(joints.size(), 1u);
  auto* vehicle = static_cast<SVehicleContraint*>(*joints.begin());
  // The cast above verifies nothing, so the type is settled here, before GetVehicle is called on
  // the joint.
  ASSERT_EQ(vehicle->GetType(), SPhysicContraint::SVEHICLE);
  const OgreNewt::RaycastVehicle* rv = vehicle->GetVehicle()->getRaycastVehicle();
  ASSERT_EQ(rv->getTireCount(), 1);
  // A tire's settings are spread over two places: mass, width and the two flags are read from the
  // OgreNewt tire, the rest from Bullet's wheel. Index 0 means the same tire in both.
  const btWheelInfo& wheel = rv->getBulletVehicle()->getWheelInfo(0);
  EXPECT_EQ(rv->getTire(0)->mass, 1.0f);
  EXPECT_EQ(wheel.m_wheelsRadius, 0.0f);
  // 0.1 has no exact binary form, hence the tolerant comparison. The other defaults are 0 or 1,
  // which are exact, so EXPECT_EQ will do for them.
  EXPECT_FLOAT_EQ(rv->getTire(0)->width, 0.1f);
  EXPECT_EQ(wheel.m_frictionSlip, 1.0f);
  EXPECT_EQ(wheel.m_suspensionRestLength1, 0.0f);
  EXPECT_EQ(wheel.m_suspensionStiffness, 0.0f);
  EXPECT_EQ(wheel.m_wheelsDampingCompression, 0.0f);
  // A nil flag counts as off, so a tire neither steers nor drives unless the script asks for it.
  EXPECT_FALSE(rv->getTire(0)->steer);
  EXPECT_FALSE(rv->getTire(0)->drive);

  // given is pasted into the script as source text and gain is what must reach the joint. Nil
  // becomes 0.5, 3.0 is cut to 1.0 and 0.25 passes unchanged. So does -2.0, which shows a ceiling
  // at 1 but no matching floor at -1.
  struct Factor {
    const char* given;
    float gain;
  } factors[] = {{"nil", 0.5f}, {"3.0", 1.0f}, {"(-. 2.0)", -2.0f}, {"0.25", 0.25f}};
  for (const Factor& f : factors) {
    SCOPED_TRACE(f.given);
    // Each factor makes one hinge and one slider on new nodes whose names end in the factor's
    // text, such as "h3.0" and "s3.0", so the checks below can find them again. The nil after the
    // box leaves the joint without a second body.
    ASSERT_EQ(on(std::string("let QV7PhysicsContraintCreateHinge o QV7BodyCreateBox QV7SceneNodeCreate o \"h") + f.given +
                     "\" [1.0 1.0 1.0] nil nil nil 0 -> j in (\n"
                     "QV7PhysicsContraintSetHingeMotorOmega j 2.0 " +
                     f.given + "; QV7PhysicsContraintSetStiffness j nil;\n"
                     "let QV7PhysicsContraintCreateSlider o QV7BodyCreateBox QV7SceneNodeCreate o \"s" +
                     f.given + "\" [1.0 1.0 1.0] nil nil nil 0 0 -> k in QV7PhysicsContraintSetSliderMotorVelocity k 1.0 " +
                     f.given + ")",
                 "s"),
              "1");
  }
  // Each joint found by its child's node.
  auto jointOf = [&](const std::string& node) -> SPhysicContraint* {
    // The node must exist, as the result of GetNode is used unchecked; every name passed in was
    // created by a script that has already answered 1.
    SBody* child = s_->GetNode(node)->GetBody();
    // Searching by body avoids relying on the order of the list, which also holds the vehicle made
    // at the start.
    for (SPhysicContraint* joint : s_->GetPhysicsWorld()->GetPhysicContraintList())
      if (joint->GetSonBody() == child) return joint;
    // Callers cast this result and then assert it, so a joint that was not found ends the test
    // before anything is read through it.
    return nullptr;
  };
  // A second loop, run once all the joints exist, so it would also notice a later joint changing
  // the settings of an earlier one.
  for (const Factor& f : factors) {
    SCOPED_TRACE(f.given);
    auto* hinge = static_cast<SHingeContraint*>(jointOf(std::string("h") + f.given));
    auto* slider = static_cast<SSliderContraint*>(jointOf(std::string("s") + f.given));
    ASSERT_NE(hinge, nullptr);
    ASSERT_NE(slider, nullptr);
    // Exact comparison is fine here: 0.5, 1, -2 and 0.25 are all represented exactly as floats.
    EXPECT_EQ(hinge->GetHinge()->getOmegaGain(), f.gain);
    // The speed stays 2 for every factor, -2.0 included, so the factor is stored beside the speed
    // and not multiplied into it.
    EXPECT_EQ(hinge->GetHinge()->getDesiredOmega(), 2);
    EXPECT_EQ(hinge->GetStiffness(), 1.0f) << "nil stiffness";
    // The slider's motor has to follow the same rule as the hinge's, including the 0.5 for nil and
    // the cut at 1.
    EXPECT_EQ(slider->GetSlider()->getMotorFactor(), f.gain);
    EXPECT_EQ(slider->GetSlider()->getMotorVelocity(), 1);
  }

  // A brake of nil releases (-1), the hinge returning to its mode.
  ASSERT_EQ(on("let QV7PhysicsContraintCreateHinge o QV7BodyCreateBox QV7SceneNodeCreate o \"braked\" [1.0 1.0 1.0]\n"
               "  nil nil nil 0 -> j in (QV7PhysicsContraintSetHingeBrake j nil)",
               "s"),
            "1");
  // jointOf reads the world's list afresh on each call, so it finds this hinge although it was
  // made after the lambda.
  auto* braked = static_cast<SHingeContraint*>(jointOf("braked"));
  ASSERT_NE(braked, nullptr);
  // The brake value changes at once while the mode does not, so both have to be read before the
  // world takes a step.
  EXPECT_EQ(braked->GetHinge()->getBrake(), -1.0f);
  EXPECT_EQ(braked->GetHinge()->getMode(), 3) << "until the next step releases it";
}

// Joints the world deletes on its own leave their objects empty: the
// object's later destruction touches nothing.
TEST_F(Qv7PhysicsPackageTest, JointsTheWorldDeletesLeaveTheirObjectsEmpty)
{
  ASSERT_FALSE(
      gaveNil("QV7PhysicsContraintCreateBallAndSocket o QV7BodyCreateBox QV7SceneNodeCreate o \"held\" "
              "[1.0 1.0 1.0] nil nil 0",
              "s"));
  const auto joints = s_->GetPhysicsWorld()->GetPhysicContraintList();
  ASSERT_EQ(joints.size(), 1u);
  SPhysicContraint* joint = *joints.begin();
  // Looked up while the joint is alive. Without this proof that an object exists and holds the
  // joint, the null expected after the clearing would show nothing.
  const int32_t object = objectOf(QV7T_PHYSICCONTRAINT, joint);
  ASSERT_NE(object, NIL);
  ASSERT_EQ(held<SPhysicContraint>(object), joint);
  // The world deletes the joint by itself here, without the script's destroyer, so emptying the
  // object depends on the joint's own deletion reaching the VM side.
  s_->GetPhysicsWorld()->ClearPhysicContraint();
  EXPECT_TRUE(s_->GetPhysicsWorld()->GetPhysicContraintList().empty());
  // joint now points to freed memory and its address is only a key for the lookup; the same goes
  // for the pointer in the copied list. Neither may be dereferenced from here on.
  EXPECT_EQ(held<SPhysicContraint>(objectOf(QV7T_PHYSICCONTRAINT, joint)), nullptr);
  seen();
  // The ordinary way, for contrast: the hinge is made and destroyed within one expression, and the
  // 1 says that the destroyer found a joint in the object it was given.
  EXPECT_EQ(on("QV7PhysicsContraintDestroy QV7PhysicsContraintCreateHinge o QV7BodyCreateBox QV7SceneNodeCreate o "
               "\"other\" [1.0 1.0 1.0] nil nil nil 0",
               "s"),
            "1");
  // The list was empty before this script, so an empty list now means that the hinge has left the
  // world and not just its object.
  EXPECT_TRUE(s_->GetPhysicsWorld()->GetPhysicContraintList().empty()) << "destroyed through its object";
}
