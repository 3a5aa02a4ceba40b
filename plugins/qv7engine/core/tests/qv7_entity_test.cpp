// Entities on the engine root under Xvfb: prefabs and primitives with their
// meshes, file meshes shared and released, missing files and skeletons,
// background loading with its event, poses, tangents, sub-entity materials,
// properties with and without a renderer entity, levels of detail, counts
// and bounding boxes.
#include <OgrePixelCountLodStrategy.h>
#include <OgreSubMesh.h>

#include <vector>

#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"

using namespace QV7;

namespace {

struct Posted {
  int event;
  int64_t a, b;
};
std::vector<Posted>& posted()
{
  static std::vector<Posted> p;
  return p;
}
int recordPost(int event, int64_t a, int64_t b)
{
  posted().push_back({event, a, b});
  return 0;
}

constexpr int kLoadedEvent = 77;

}  // namespace

class Qv7EntityTest : public Qv7NodeFixture {};

TEST_F(Qv7EntityTest, PrefabsAndPrimitivesNameTheirMeshesAndPrimitivesGoWithTheirEntity)
{
  SScene* s = scene();
  const char* prefabs[] = {"Prefab_Plane", "Prefab_Cube", "Prefab_Sphere"};
  for (int kind = 0; kind < 3; kind++) {
    SEntity* e = s->CreateEntity("prefab" + std::to_string(kind), kind);
    EXPECT_EQ(e->getOgreEntityPointer()->getMesh()->getName(), prefabs[kind]);
    EXPECT_EQ(e->GetGroupName(), Ogre::RGN_DEFAULT);
    EXPECT_EQ(e->GetPolygonCount(), 0u);
    EXPECT_EQ(e->GetVerticesCount(), 0u);
    EXPECT_EQ(e->GetMovableObjectPointer(), e->getOgreEntityPointer());
    s->DeleteEntity(e);
  }
  // A prefab entity releases no mesh.
  EXPECT_TRUE(Ogre::MeshManager::getSingleton().resourceExists("Prefab_Cube", Ogre::RGN_INTERNAL));
  EXPECT_EQ(thrownText([&] { s->CreateEntity("prefab3", 3); }),
            "Unimplemented Unknow prefab type! | SEntity::SEntity");
  EXPECT_FALSE(s->NodeExist("prefab3"));

  const std::string g = s->GetGroupName();
  struct Case {
    SEntity* entity;
    std::string mesh;
  } cases[] = {
      {s->CreatePlane(g, "p", {2, 3}, {1, 1}, {1, 1}), g + "p.PlaneRes"},
      {s->CreateSphere(g, "sp", 1, 4, 4), g + "sp.SphereRes"},
      {s->CreateCone(g, "co", 1, 2, 5), g + "co.SphereRes"},
      {s->CreateOctahedron(g, "oc", 1, 1, 1), g + "oc.SphereRes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mesh);
    EXPECT_EQ(c.entity->getOgreEntityPointer()->getMesh()->getName(), c.mesh);
    EXPECT_TRUE(meshExists(c.mesh));
    EXPECT_GT(c.entity->GetPolygonCount(), 0u);
    s->DeleteEntity(c.entity);
    EXPECT_FALSE(meshExists(c.mesh));
  }
}

TEST_F(Qv7EntityTest, AFileMeshIsSharedAndGoesWithItsLastEntity)
{
  SScene* s = scene();
  SEntity* a = fileEntity("a");
  SEntity* b = fileEntity("b");
  EXPECT_EQ(a->GetMesh(), b->GetMesh());
  EXPECT_EQ(a->GetPolygonCount(), 2u);
  EXPECT_EQ(a->GetVerticesCount(), 4u);
  s->DeleteEntity(a);
  EXPECT_TRUE(meshExists("robot.mesh"));
  EXPECT_TRUE(b->GetMesh()->isLoaded());
  s->DeleteEntity(b);
  EXPECT_FALSE(meshExists("robot.mesh"));
  // Made again from the file after that.
  EXPECT_EQ(fileEntity("c")->GetPolygonCount(), 2u);
}

TEST_F(Qv7EntityTest, AMissingMeshIsLoggedAtCriticalLevelAndThrownWithTheLogForwardingRestored)
{
  SScene* s = scene();
  for (bool forwarding : {true, false}) {
    root().SetLogEnable(forwarding);
    takeLines();
    const std::string thrown = thrownText([&] { fileEntity("x", "absent.mesh"); });
    EXPECT_EQ(thrown.rfind("FileNotFound ", 0), 0u) << thrown;
    const auto lines = takeLines();
    EXPECT_TRUE(logged(lines, 2, "FileNotFoundException: Cannot locate resource absent.mesh"))
        << [&] { std::string t; for (auto& l : lines) t += std::to_string(l.mask) + " " + l.text; return t; }();
    EXPECT_EQ(root().GetLogEnable(), forwarding);
    EXPECT_FALSE(s->NodeExist("x"));
  }
  // A skeleton file that is missing: the renderer logs it and loads the
  // mesh; the entity has no skeleton.
  root().SetLogEnable(true);
  takeLines();
  SEntity* e = fileEntity("n", "noskeleton.mesh");
  ASSERT_NE(e->getOgreEntityPointer(), nullptr);
  EXPECT_FALSE(e->getOgreEntityPointer()->hasSkeleton());
  EXPECT_FALSE(e->GetMesh()->hasSkeleton());
  EXPECT_TRUE(logged(takeLines(), 2,
                     "Error: Unable to load skeleton 'missing.skeleton' for Mesh 'noskeleton.mesh'. This Mesh will "
                     "not be animated."));
  EXPECT_TRUE(root().GetLogEnable());
}

TEST_F(Qv7EntityTest, ABackgroundEntityIsFinishedByTheMeshAndPostsTheObjectLoadedEvent)
{
  SScene* s = scene();
  posted().clear();
  table_.slot[43] = reinterpret_cast<void*>(&recordPost);
  SEntity::sObjectLoadedEvent = kLoadedEvent;
  SNode* hidden = s->CreateNode("hidden");
  hidden->SetVisible(false, false);
  hidden->SetScale({2, 3, 4});
  SEntity* e = fileEntity("bg", "robot.mesh", true);
  e->AttachToParent(hidden);
  EXPECT_TRUE(e->IsLoadingInBackground());
  EXPECT_EQ(e->getOgreEntityPointer(), nullptr);
  EXPECT_TRUE(e->GetVisible());
  // Until the load ends: defaults, the size is the global scale, a level
  // count is only kept.
  EXPECT_TRUE(near3(e->GetBoundingBoxSize(false), {2, 3, 4}));
  EXPECT_EQ(e->GetBoundingBoxCenter(false), Ogre::Vector3::ZERO);
  EXPECT_EQ(e->GetVisibilityFlags(), 16777215u);
  EXPECT_TRUE(e->GetVisibilityFlagIndexEnable(30));
  EXPECT_FALSE(e->GetCastShadows());
  EXPECT_EQ(e->GetRenderingDistance(), 0);
  EXPECT_EQ(e->GetNumSubEntities(), 0u);
  EXPECT_EQ(e->GetPolygonCount(), 0u);
  EXPECT_EQ(e->Reload(), 0);
  EXPECT_TRUE(posted().empty());
  // On an entity still empty a level count is only kept (the levels would
  // come with its load, in the renderer's background queue).
  SEntity* empty = fileEntity("empty", "posed.mesh", true);
  empty->GenerateLOD(2);
  EXPECT_EQ(empty->getOgreEntityPointer(), nullptr);
  s->DeleteNode(empty);

  // The mesh loaded meanwhile (as the renderer's queue would): LoadAsync
  // finishes the entity at once.
  e->GetMesh()->load();
  e->LoadAsync();
  ASSERT_EQ(posted().size(), 1u);
  EXPECT_EQ(posted()[0].event, kLoadedEvent);
  EXPECT_EQ(posted()[0].a, static_cast<int64_t>(reinterpret_cast<intptr_t>(e)));
  EXPECT_EQ(posted()[0].b, 0);
  EXPECT_FALSE(e->IsLoadingInBackground());
  ASSERT_NE(e->getOgreEntityPointer(), nullptr);
  EXPECT_FALSE(e->GetVisible());
  EXPECT_FALSE(e->getOgreEntityPointer()->getVisible());
  EXPECT_EQ(Ogre::any_cast<SEntity*>(
                e->getOgreEntityPointer()->getSubEntity(0)->getUserObjectBindings().getUserAny("SEntity")),
            e);
  // The finished entity no longer gives the fallbacks.
  EXPECT_TRUE(near3(e->GetBoundingBoxSize(false), {4, 6, 0}));
  s->DeleteNode(e);
}

TEST_F(Qv7EntityTest, ABarePoseGetsAnAnimationOfLengthZeroWithOneLineAndAMeshWithoutTangentsGetsThem)
{
  takeLines();
  SEntity* e = fileEntity("posed", "posed.mesh");
  const std::vector<LoggedLine> lines = takeLines();
  const std::string text =
      "No animation was found for mesh pose \"P\", QV7Engine will generate automatically an animation for it, but "
      "it'll be cleaner to create this animation in your modeler!\n";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), LoggedLine{2, text}), 1);
  const Ogre::MeshPtr& mesh = e->GetMesh();
  ASSERT_TRUE(mesh->hasAnimation("P"));
  EXPECT_EQ(mesh->getAnimation("P")->getLength(), 0);
  ASSERT_TRUE(mesh->getAnimation("P")->hasVertexTrack(1));
  EXPECT_EQ(e->GetGeneratedPoseAnimations().at("P"), 0);
  auto* pose = dynamic_cast<SPoseAnimation*>(e->GetAnimation("P"));
  ASSERT_NE(pose, nullptr);
  EXPECT_EQ(pose->GetPoseIndex(), 0);
  EXPECT_EQ(pose->GetIndex(), 0);
  EXPECT_EQ(scene()->GetAnimation(SScene::AnimationKey(pose)), pose);
  EXPECT_NE(mesh->getSubMesh(0)->vertexData->vertexDeclaration->findElementBySemantic(Ogre::VES_TANGENT), nullptr);
  EXPECT_EQ(mesh->getLodStrategy(), Ogre::ScreenRatioPixelCountLodStrategy::getSingletonPtr());
  EXPECT_FALSE(mesh->getAutoBuildEdgeLists());
}

TEST_F(Qv7EntityTest, SubEntityMaterialsAreMadeAndSetAndTheVisibilityFlagsWrap)
{
  SScene* s = scene();
  // A creation that fails (the entity's group does not exist) is logged
  // and the entity still made.
  const Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().load("robot.mesh", s->GetGroupName());
  takeLines();
  SEntity* g = s->CreateEntity("nogroup", "NoSuchGroup", mesh);
  ASSERT_NE(g->getOgreEntityPointer(), nullptr);
  const std::string name = g->getOgreEntityPointer()->getSubEntity(0)->getMaterialName();
  EXPECT_TRUE(logged(takeLines(), 16, ">>>> Error on Material entity : " + name + "\n")) << name;
  s->DeleteEntity(g);

  // The renderer gives a sub-entity whose material it lacks its default
  // one; the scene makes a material of that name in the entity's group.
  SEntity* e = fileEntity("r");
  SMaterial* own = s->GetMaterial(s->GetGroupName(), name, false);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(e->getOgreEntityPointer()->getSubEntity(0)->getMaterial(), own->getOgreMaterialPointer());

  SMaterial* other = s->CreateMaterial(s->GetGroupName(), "Fixture/other", false);
  EXPECT_TRUE(e->SetMaterial(other, -1));
  EXPECT_EQ(e->getOgreEntityPointer()->getSubEntity(0)->getMaterialName(), "Fixture/other");
  EXPECT_FALSE(e->SetMaterial(other, static_cast<int>(e->GetNumSubEntities())));
  EXPECT_TRUE(e->SetMaterial(own, 0));
  EXPECT_EQ(e->getOgreEntityPointer()->getSubEntity(0)->getMaterialName(), name);

  e->SetVisibilityFlags(0);
  e->SetVisibilityFlagIndexEnable(33, true);
  EXPECT_EQ(e->GetVisibilityFlags(), 2u);
  EXPECT_TRUE(e->GetVisibilityFlagIndexEnable(1));
  EXPECT_TRUE(e->GetVisibilityFlagIndexEnable(33));
  EXPECT_FALSE(e->GetVisibilityFlagIndexEnable(2));
  e->SetVisibilityFlagIndexEnable(1, false);
  EXPECT_FALSE(e->GetVisibilityFlagIndexEnable(33));
  e->SetMinPixelSize(3);
  EXPECT_EQ(e->GetMinPixelSize(), 3);
  e->SetRenderingDistance(50);
  EXPECT_EQ(e->GetRenderingDistance(), 50);
  e->SetRenderQueue(80);
  EXPECT_EQ(e->getOgreEntityPointer()->getRenderQueueGroup(), 80);
  EXPECT_EQ(e->Reload(), 1);
}

TEST_F(Qv7EntityTest, GeneratedLevelsOfDetailFollowTheAskedCount)
{
  SScene* s = scene();
  SEntity* e = s->CreateSphere(s->GetGroupName(), "ball", 1, 16, 16);
  const Ogre::MeshPtr mesh = e->getOgreEntityPointer()->getMesh();
  auto values = [&] {
    std::vector<float> v;
    for (unsigned short i = 1; i < mesh->getNumLodLevels(); i++) v.push_back(mesh->getLodLevel(i).userValue);
    return v;
  };
  auto expectValues = [&](std::vector<float> want) {
    const std::vector<float> got = values();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(got[i], want[i], 1e-4) << i;
  };
  e->GenerateLOD(2);
  expectValues({0.125f, 0.0247f});
  const Ogre::IndexData* last = mesh->getSubMesh(0)->mLodFaceList.back();
  e->GenerateLOD(2);
  EXPECT_EQ(mesh->getSubMesh(0)->mLodFaceList.back(), last) << "asked again, the levels stay";
  e->GenerateLOD(0);
  expectValues({});
  // The last level's reduction (1.4 as written) is held at 0.95: the level
  // is made and has fewer faces than the mesh.
  e->GenerateLOD(1);
  expectValues({0.125f});
  ASSERT_EQ(mesh->getSubMesh(0)->mLodFaceList.size(), 1u);
  EXPECT_LT(mesh->getSubMesh(0)->mLodFaceList[0]->indexCount, mesh->getSubMesh(0)->indexData->indexCount);
  e->GenerateLOD(3);
  expectValues({0.125f, 0.0247f, 0.0078f});
  e->GenerateLOD(0);
  expectValues({});
}

TEST_F(Qv7EntityTest, BoundingBoxesOfEntitiesAndOfAPlainNodeOverItsChildren)
{
  SScene* s = scene();
  SNode* holder = s->CreateNode("holder");
  SEntity* tall = s->CreateEntity("tall", SEntity::PT_CUBE);
  SEntity* wide = s->CreateEntity("wide", SEntity::PT_CUBE);
  // The prefab cube's box is 100 wide plus the renderer's 1 % padding.
  const float k = 1 / 102.0f;
  tall->SetScale(Ogre::Vector3(1, 5, 1) * k);
  wide->SetScale(Ogre::Vector3(3, 1, 1) * k);
  tall->AttachToParent(holder);
  wide->AttachToParent(holder);
  EXPECT_TRUE(near3(tall->GetBoundingBoxSize(false), {1, 5, 1})) << text3(tall->GetBoundingBoxSize(false));
  const Ogre::Vector3 sons = holder->GetBoundingBoxSize(true);
  EXPECT_TRUE(near3(sons, {3, 5, 1})) << text3(sons);
  const Ogre::Vector3 worldSons = holder->GetWorldBoundingBoxSize(true);
  EXPECT_TRUE(near3(worldSons, {3, 5, 1})) << text3(worldSons);
  EXPECT_THROW(holder->GetBoundingBoxSize(false), std::logic_error);
  EXPECT_THROW(holder->GetBoundingBoxCenter(true), std::logic_error);
  EXPECT_THROW(holder->GetWorldBoundingBoxCenter(false), std::logic_error);
  // Local size times the global scale; the world box is the renderer's.
  holder->SetScale({2, 2, 2});
  holder->SetPosition({10, 0, 0});
  EXPECT_TRUE(near3(tall->GetBoundingBoxSize(false), {2, 10, 2}));
  EXPECT_TRUE(near3(tall->GetWorldBoundingBoxSize(false), {2, 10, 2}));
  EXPECT_TRUE(near3(tall->GetWorldBoundingBoxCenter(false), {10, 0, 0}));
  EXPECT_TRUE(near3(tall->GetBoundingBoxCenter(false), {0, 0, 0}));
}
