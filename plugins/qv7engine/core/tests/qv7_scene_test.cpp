// Scenes on the engine root with OGRE's GLES2 render system under Xvfb:
// construction, the pre-update, clearing and teardown; the node registry,
// cloning, primitives and the pick; materials, textures and animations;
// skeletons from converted XML fixtures; the resource-script collector.
#include <OgreAnimationState.h>
#include <OgreBillboardSet.h>
#include <OgreManualObject.h>
#include <OgreMeshManager.h>
#include <OgreRTShaderSystem.h>
#include <OgreSkeletonManager.h>
#include <OgreStaticGeometry.h>
#include <OgreSubEntity.h>

#include <algorithm>

#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_resource_loader.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/core/tests/qv7_fixture.h"
#include "plugins/qv7engine/lighting/tests/qv7_recording_shadow.h"
#include "plugins/qv7engine/materials/qv7_technique.h"
#include "plugins/qv7engine/physics/qv7_newt_debugger.h"

#ifndef QV7_TEST_SCENE_MEDIA
#error "QV7_TEST_SCENE_MEDIA must name the converted meshes and skeletons"
#endif

using namespace QV7;

namespace {

// The fake time in microseconds. It moves only when a test adds to it, so each elapsed value below
// is exact. At 64 bits it also holds the jump past 2^31 that one case makes.
uint64_t gNow = 0;
// A plain function, because SScene::sClock holds a function that takes nothing. TearDown puts the
// real clock back.
uint64_t fakeClock() { return gNow; }

// Notes a line such as "reflex 0 500000", the reflex number followed by the elapsed microseconds.
// StepAnim writes to the same list, so the order of its entries gives the order of the frame.
void recordReflex(SScene*, int reflex, int32_t elapsed)
{
  QV7noteCall("reflex " + std::to_string(reflex) + " " + std::to_string(elapsed));
}

// A character walking by a velocity of 1 along x: where it is at each
// reflex shows when the crowd stepped, and by how long.
SNode* gGhost = nullptr;
// One x per reflex, in the order the reflexes run, which is 0, 3, 1. Entry 1 minus entry 0 is
// therefore the distance covered between reflexes 0 and 3, and entry 2 minus entry 1 what follows
// before reflex 1.
std::vector<float> gGhostAt;
// The null check lets the same hook stay installed after the test has dropped the ghost; the call
// is then still noted, but no position is added.
void recordReflexAndGhost(SScene* s, int reflex, int32_t elapsed)
{
  recordReflex(s, reflex, elapsed);
  if (gGhost) gGhostAt.push_back(gGhost->GetGlobalPosition().x);
}

// An animation kind of the test's own, with a playback state of its own:
// each step is recorded.
class StepAnim : public SAnim {
 public:
  // states_ must be declared before state_, because members are initialised in declaration order
  // and state_ is created out of the set. The state starts at time 0 with length 1, and the set
  // owns it, so it lives exactly as long as this animation.
  StepAnim(SScene* scene, const std::string& name, SNode* parent, AnimType type)
      : SAnim(scene, name, parent, 0, type), state_(states_.createAnimationState(name, 0, 1))
  {
  }
  Ogre::AnimationState* _GetOgreAnimationState() const override { return state_; }

 protected:
  // Only the name is noted and the state's time is left alone, so an entry "step walk" means the
  // scene chose to step this animation in that frame.
  void _UpdateImpl(const Ogre::FrameEvent&) override { QV7noteCall("step " + GetName()); }

 private:
  Ogre::AnimationStateSet states_;
  Ogre::AnimationState* state_;
};

// Runs f and folds the description and the source of an engine exception into one string, so one
// comparison checks both the message and the method that raised it. If f returns normally the
// result is "no exception", which matches none of the expected messages. An exception of an
// unrelated type passes through and fails the test.
template <class F>
std::string engineText(F f)
{
  try {
    f();
  } catch (const SException& e) {
    return e.GetDescription() + " | " + e.GetSource();
  }
  return "no exception";
}
// OGRE 1.12 keeps an exception's code only as its class.
int ogreCode(const Ogre::Exception& e)
{
  // The class is mapped back to the numeric code: invalid parameters give 2, item identity gives
  // 4. OGRE uses the same value for a duplicate and for an item not found, which is why the
  // "element not found" messages below also begin with 4.
  if (dynamic_cast<const Ogre::InvalidParametersException*>(&e)) return Ogre::Exception::ERR_INVALIDPARAMS;
  if (dynamic_cast<const Ogre::ItemIdentityException*>(&e)) return Ogre::Exception::ERR_DUPLICATE_ITEM;
  // Classes outside these two give -1, so an unexpected kind of exception shows in the compared
  // text instead of passing as a known code.
  return -1;
}
// The counterpart of engineText for OGRE's own exceptions, with the code in front, for example "4
// Can not remove Node ... | SScene::RemoveNode".
template <class F>
std::string ogreText(F f)
{
  try {
    f();
  } catch (const Ogre::Exception& e) {
    return std::to_string(ogreCode(e)) + " " + e.getDescription() + " | " + e.getSource();
  }
  return "no exception";
}

// Every technique of the material's current renderer material carries its
// wrapper, as binding makes it.
bool wrapsItsTechniques(SMaterial* material)
{
  // Wrappers and renderer techniques are matched by index. A wrapper that still points at a
  // technique of a replaced material fails the pointer comparison, which is how a missed
  // re-binding shows after a second parse.
  const Ogre::Material::Techniques& techniques = material->getOgreMaterialPointer()->getTechniques();
  for (unsigned i = 0; i < techniques.size(); i++) {
    STechnique* wrapper = material->GetTechnique(i);
    if (!wrapper || wrapper->GetOgreTechniquePointer() != techniques[i]) return false;
  }
  // A material with no techniques counts as a failure; otherwise the loop would pass without
  // having checked anything.
  return !techniques.empty();
}

}  // namespace

// Scenes are made through root() and go away with it in the base fixture. What is static, namely
// the hook, the clock and the call list, has to be reset here, because it outlives a single test.
class Qv7SceneTest : public Qv7RendererTest {
 protected:
  void SetUp() override
  {
    Qv7RendererTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function only, so the failure has to
    // be looked up here before going on.
    if (HasFatalFailure()) return;
    QV7sceneCalls().clear();
  }
  void TearDown() override
  {
    // The hook is taken out before the base tears the root down, so scenes destroyed there cannot
    // call into a function or objects of the finished test.
    SScene::sReflexHook = nullptr;
    SScene::sClock = &SScene::SteadyMicroseconds;
    Qv7RendererTest::TearDown();
  }
  // Returns the named scene, making it on first use. The media location is added at that moment to
  // the scene's own group, so robot.mesh and onebone.mesh resolve through GetGroupName(). The
  // flags make it non-recursive and read-only.
  SScene* scene(const std::string& name = "main")
  {
    SScene* s = root().GetScene(name);
    if (!s) {
      s = root().CreateScene(name);
      Ogre::ResourceGroupManager::getSingleton().addResourceLocation(QV7_TEST_SCENE_MEDIA, "KivoFileSystem",
                                                                     s->GetGroupName(), false, true);
    }
    return s;
  }
  // Makes an entity of the three-bone robot mesh in the given scene, or in "main" when none is
  // given. The mesh is loaded through that scene's group, so two scenes each load it under their
  // own group.
  SEntity* robot(const std::string& name, SScene* s = nullptr)
  {
    s = s ? s : scene();
    return s->CreateEntity(s->GetGroupName(), name, "robot.mesh", false);
  }
  // Returns a copy, so a result kept by a test stays valid after the shared list is cleared for
  // the next frame.
  std::vector<std::string> calls() { return QV7sceneCalls(); }
};

TEST_F(Qv7SceneTest, ANewSceneIsCompleteWithItsGroupRootNodeRayQueryAndServices)
{
  // Drops the lines logged so far, so the check further down sees only what making this one scene
  // logs.
  takeLines();
  // The generator makes the first manager registered while it has no
  // active one its active one; the root registered its own before.
  Ogre::RTShader::ShaderGenerator& generator = Ogre::RTShader::ShaderGenerator::getSingleton();
  generator._setActiveSceneManager(nullptr);
  SScene* s = scene();
  Ogre::SceneManager* sm = s->GetOgreScenePointer();
  EXPECT_EQ(sm->getTypeName(), "OctreeSceneManager");
  EXPECT_EQ(sm->getName(), "main");
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  ASSERT_TRUE(groups.resourceGroupExists("mainGeneral"));
  // The group is named after the scene plus "General" and stays out of the global pool, so its
  // resources are found only by naming the group.
  EXPECT_FALSE(groups.isResourceGroupInGlobalPool("mainGeneral"));
  EXPECT_EQ(s->GetRootNode()->GetOgreSceneNodePointer(), sm->getRootSceneNode());
  // The root node has a name and an OGRE node but is not in the node registry. The registry
  // therefore starts empty, and counts of nodes below leave the root out.
  EXPECT_FALSE(s->NodeExist(s->GetRootNode()->GetName()));
  EXPECT_TRUE(s->GetNodes().empty());
  Ogre::RaySceneQuery* q = s->GetRayQuery();
  EXPECT_EQ(q->getRay().getOrigin(), Ogre::Vector3::ZERO);
  EXPECT_EQ(q->getRay().getDirection(), Ogre::Vector3::UNIT_Z);
  // An object is reported by this query only if its query flags share a bit with this mask; the
  // pick test sets the same value on its cubes.
  EXPECT_EQ(q->getQueryMask(), 0x40000000u);
  EXPECT_TRUE(q->getSortByDistance());
  // In OGRE zero means no limit on the number of results. The first pick sets its own limit of 20.
  EXPECT_EQ(q->getMaxResults(), 0);
  EXPECT_NE(s->GetPhysicsWorld(), nullptr);
  EXPECT_NE(s->GetEnvironment(), nullptr);
  EXPECT_NE(s->GetLightingManager(), nullptr);
  EXPECT_NE(s->GetRecastCrowdManager(), nullptr);
  EXPECT_EQ(s->GetAmbientLight(), sm->getAmbientLight());
  for (const LoggedLine& l : takeLines()) EXPECT_EQ(l.text.find("SScene:"), std::string::npos) << l.text;
  EXPECT_EQ(generator.getActiveSceneManager(), sm);

  // A group of that name made beforehand: logged, and the scene is whole.
  groups.createResourceGroup("otherGeneral", false);
  SScene* other = scene("other");
  bool logged = false;
  for (const LoggedLine& l : takeLines())
    if (l.mask == 16 && l.text.rfind("SScene: An exception has occurred: ", 0) == 0 &&
        l.text.find("otherGeneral") != std::string::npos && l.text.back() == '\n')
      logged = true;
  EXPECT_TRUE(logged);
  EXPECT_NE(other->GetRootNode(), nullptr);
  EXPECT_NE(other->GetEnvironment(), nullptr);
  EXPECT_NE(other->CreateNode("n"), nullptr);
  // The generator takes a newly registered manager only while it has none active, so the second
  // scene does not displace the first.
  EXPECT_EQ(generator.getActiveSceneManager(), sm);

  // Deleting a scene destroys its group with what was declared in it.
  const Ogre::ResourceHandle doomed = s->CreateMaterial("mainGeneral", "Doomed", false)->getOgreMaterialPointer()->getHandle();
  root().DeleteScene(s);
  EXPECT_FALSE(groups.resourceGroupExists("mainGeneral"));
  EXPECT_FALSE(Ogre::MaterialManager::getSingleton().getByHandle(doomed));
  EXPECT_EQ(root().GetScene("main"), nullptr);
  // Deleting unregisters it; a scene made while none is active becomes it.
  EXPECT_EQ(generator.getActiveSceneManager(), nullptr);
  root().DeleteScene(other);
  // The pointer to the deleted scene is dead from here on, so the new scene of the same name is
  // fetched from the root again.
  scene("other");
  EXPECT_EQ(generator.getActiveSceneManager(), root().GetScene("other")->GetOgreScenePointer());
}

// Deleting a scene goes by its own group and manager: another scene's sky
// and fog and the techniques the generator made for shared materials stay
// (clearing removes those techniques, deleting does not).
TEST_F(Qv7SceneTest, DeletingASceneLeavesOtherSkiesFogAndGeneratedTechniquesAlone)
{
  SScene* doomed = scene();
  SScene* kept = scene("kept");
  Ogre::SceneManager* keptManager = kept->GetOgreScenePointer();
  const Ogre::String& general = Ogre::RGN_DEFAULT;
  Ogre::MaterialPtr sky = Ogre::MaterialManager::getSingleton().create("SharedSky", general);
  sky->getTechnique(0)->getPass(0)->setDepthWriteEnabled(false);
  // Both scenes use the same sky material and the same fog. A deletion that worked by material or
  // on shared state, and not on the scene's own manager, would therefore show up in the kept
  // scene.
  for (SScene* s : {doomed, kept}) {
    s->GetOgreScenePointer()->setSkyBox(true, "SharedSky", 5000, true, Ogre::Quaternion::IDENTITY, general);
    s->SetSkyBoxRecord(true, sky);
    s->GetOgreScenePointer()->setFog(Ogre::FOG_LINEAR, Ogre::ColourValue::Red, 0.5f, 1, 2);
  }
  Ogre::RTShader::ShaderGenerator& generator = Ogre::RTShader::ShaderGenerator::getSingleton();
  const Ogre::String& rtss = Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME;
  const Ogre::String& scheme = Ogre::MaterialManager::DEFAULT_SCHEME_NAME;
  // Asserted, because the later check that the technique is still there means nothing unless it
  // was made in the first place.
  ASSERT_TRUE(generator.createShaderBasedTechnique(*sky, scheme, rtss));

  root().DeleteScene(doomed);
  EXPECT_EQ(root().GetScene("main"), nullptr);
  EXPECT_FALSE(Ogre::Root::getSingleton().hasSceneManager("main"));
  EXPECT_TRUE(Ogre::MaterialManager::getSingleton().resourceExists("SharedSky", general));
  EXPECT_TRUE(generator.hasShaderBasedTechnique("SharedSky", general, scheme, rtss));
  EXPECT_TRUE(keptManager->isSkyBoxEnabled());
  EXPECT_EQ(keptManager->getFogMode(), Ogre::FOG_LINEAR);
  EXPECT_EQ(keptManager->getFogColour(), Ogre::ColourValue::Red);
  EXPECT_EQ(keptManager->getFogDensity(), 0.5f);

  // The kept scene's own clear still does its part.
  kept->clearOgreScene();
  EXPECT_FALSE(keptManager->isSkyBoxEnabled());
  EXPECT_EQ(keptManager->getFogMode(), Ogre::FOG_NONE);
  EXPECT_FALSE(generator.hasShaderBasedTechnique("SharedSky", general, scheme, rtss));
}

TEST_F(Qv7SceneTest, ASceneBeforeTheFirstRenderWindowFailsWithTheRenderersExceptionAndLeavesNothing)
{
  // Drops the root that the fixture prepared; root() then makes a fresh one that has no render
  // window yet.
  root_.reset();
  SRoot& fresh = root();
  // The renderer's exception reaches the caller with its own text. The checks after it cover the
  // three places a half-made scene could linger: the engine's registry, the resource groups and
  // OGRE's list of managers.
  const std::string text = ogreText([&] { fresh.CreateScene("early"); });
  EXPECT_NE(text.find("No factory found for scene manager of type 'OctreeSceneManager'"), std::string::npos) << text;
  EXPECT_EQ(fresh.GetScene("early"), nullptr);
  EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("earlyGeneral"));
  EXPECT_FALSE(Ogre::Root::getSingleton().hasSceneManager("early"));
}

TEST_F(Qv7SceneTest, PreUpdateStepsInItsOrderThroughOneClock)
{
  // The fake clock has to be in place before the scene is made. The first frame's elapsed time of
  // 500000 is 501000 less the 1000 read beforehand; a starting time from the real clock would make
  // that difference meaningless.
  SScene::sClock = fakeClock;
  gNow = 1000;
  SScene* s = scene();
  SScene::sReflexHook = recordReflexAndGhost;
  // The crowd needs ground to stand on: the plane is marked as navigation mesh and the ghost as a
  // character, and the mesh is built after both are marked. Only then is the ghost's character
  // looked up.
  SEntity* ground =
      s->CreatePlane(s->GetGroupName(), "ground", Ogre::Vector2(10, 10), Ogre::Vector2i(1, 1), Ogre::Vector2(1, 1));
  ground->SetRecastCrowdType(SRecastCrowdManager::QV7_NAVIGATION_MESH);
  gGhost = s->CreateNode("ghost");
  gGhost->SetRecastCrowdType(SRecastCrowdManager::QV7_NAVIGATION_CHARACTER);
  ASSERT_TRUE(s->GetRecastCrowdManager()->UpdateNavigationMesh());
  SCharacter* ghost = s->GetRecastCrowdManager()->GetCrowd()->GetCharacterByNode(gGhost);
  ASSERT_NE(ghost, nullptr);
  // Agent control is switched off so that the velocity set by hand decides the movement, 1 unit
  // per second along x.
  ghost->setAgentControlled(false);
  ghost->setVelocity({1, 0, 0});
  gGhostAt.clear();
  SNode* walker = s->CreateNode("robot");
  const int bodyUpdates = walker->GetBodyUpdates();  // attaching moves the body too
  auto* walk = new StepAnim(s, "walk", walker, SAnim::SANIM_NODE);
  walker->AddAnimation(walk);
  walk->SetEnable(true);
  // Enabled after "walk" on purpose: the expected order below has the sequence first, so the order
  // comes from the kind of animation and not from when it was enabled.
  auto* sequence = new StepAnim(s, "seq", nullptr, SAnim::SANIM_SEQUENCE);
  s->AddAnimation(sequence);
  sequence->SetEnable(true);
  auto* paused = new StepAnim(s, "paused", nullptr, SAnim::SANIM_VERTEX);
  s->AddAnimation(paused);
  paused->SetEnable(true);
  // Enabled and paused at once. It appears nowhere in the expected calls, so pausing alone keeps
  // an enabled animation from being stepped.
  paused->SetPaused(true);
  // A scene's world starts disabled; bodies follow their animated nodes only
  // while it is enabled.
  SPhysicWorld* physics = s->GetPhysicsWorld();
  EXPECT_FALSE(physics->GetPhysicWorldEnable());
  physics->SetPhysicWorldEnable(true);
  // A ray recorded before the frame is gone after its physics update.
  OgreNewt::Debugger* debugger = physics->GetPhysicDebugger();
  physics->SetPhysicDebugEnable(true);
  debugger->addRay(Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_X);
  ASSERT_EQ(debugger->getRecordedLines().size(), 1u);
  QV7sceneCalls().clear();

  gNow += 500000;
  s->PreUpdate();
  // The frame runs reflex 0, then sequences, then node animations, then reflex 3 and last reflex
  // 1. All reflexes get the same elapsed value, since the clock is read once for the frame.
  EXPECT_EQ(calls(), (std::vector<std::string>{"reflex 0 500000", "step seq", "step walk", "reflex 3 500000",
                                                "reflex 1 500000"}));
  // The crowd stepped half a second between reflexes 0 and 3.
  ASSERT_EQ(gGhostAt.size(), 3u);
  // A velocity of 1 over 500000 microseconds, or 0.5 s, gives 0.5. The next check shows no crowd
  // movement between reflexes 3 and 1.
  EXPECT_FLOAT_EQ(gGhostAt[1] - gGhostAt[0], 0.5f);
  EXPECT_EQ(gGhostAt[2], gGhostAt[1]);
  EXPECT_EQ(physics->GetLastSteps(), 1) << "half a second, clamped to six steps, the first update takes one";
  EXPECT_TRUE(debugger->getRecordedLines().empty());
  physics->SetPhysicDebugEnable(false);
  // One update for the whole frame: the body follows its animated node once. The starting count
  // was taken after attaching, so the move made by attaching does not count.
  EXPECT_EQ(walker->GetBodyUpdates(), bodyUpdates + 1);

  // No body moves while physics is off; two calls in one microsecond step 10^-6 s.
  s->GetPhysicsWorld()->SetPhysicWorldEnable(false);
  QV7sceneCalls().clear();
  gGhostAt.clear();
  // The clock has not moved. Scripts see an elapsed time of 0, but the crowd still steps the
  // minimum of 10^-6 s.
  s->PreUpdate();
  EXPECT_EQ(walker->GetBodyUpdates(), bodyUpdates + 1);
  ASSERT_EQ(gGhostAt.size(), 3u);
  // The tolerance is needed because the ghost is near x = 0.5, where neighbouring floats lie about
  // 6e-8 apart, so a movement of 1e-6 cannot be represented exactly.
  EXPECT_NEAR(gGhostAt[1] - gGhostAt[0], 1e-6f, 2e-7f);
  EXPECT_EQ(calls()[0], "reflex 0 0");
  // One real microsecond gives the same step of 10^-6 s as the minimum, so the lower bound makes
  // no jump in the ghost's movement.
  gNow += 1;
  QV7sceneCalls().clear();
  gGhostAt.clear();
  s->PreUpdate();
  ASSERT_EQ(gGhostAt.size(), 3u);
  EXPECT_NEAR(gGhostAt[1] - gGhostAt[0], 1e-6f, 2e-7f);
  gGhost = nullptr;

  // More than 2^31-1 microseconds reach the scripts as 100.
  gNow += 2147483648ull;
  QV7sceneCalls().clear();
  s->PreUpdate();
  EXPECT_EQ(calls().front(), "reflex 0 100");
  EXPECT_EQ(calls().back(), "reflex 1 100");
  walk->SetEnable(false);
  sequence->SetEnable(false);

  // Enabled in reflex 0: this frame; in reflex 3 or 1: from the next on.
  static StepAnim* gLate[3];
  for (int r : {0, 1, 3}) {
    gLate[r == 0 ? 0 : r == 1 ? 1 : 2] = new StepAnim(s, "late" + std::to_string(r), nullptr, SAnim::SANIM_POSE);
    s->AddAnimation(gLate[r == 0 ? 0 : r == 1 ? 1 : 2]);
  }
  SScene::sReflexHook = [](SScene*, int reflex, int32_t) {
    QV7noteCall("reflex " + std::to_string(reflex));
    if (reflex == 0) gLate[0]->SetEnable(true);
    if (reflex == 1) gLate[1]->SetEnable(true);
    if (reflex == 3) gLate[2]->SetEnable(true);
  };
  QV7sceneCalls().clear();
  s->PreUpdate();
  std::vector<std::string> first = calls();
  // Reflex 0 runs before the animations are stepped, so late0 is stepped in the same frame.
  // Reflexes 3 and 1 run after the stepping, so late3 and late1 wait one frame.
  EXPECT_EQ(std::count(first.begin(), first.end(), "step late0"), 1);
  EXPECT_EQ(std::count(first.begin(), first.end(), "step late1"), 0);
  EXPECT_EQ(std::count(first.begin(), first.end(), "step late3"), 0);
  QV7sceneCalls().clear();
  s->PreUpdate();
  std::vector<std::string> second = calls();
  // The hook enables all three again in this second frame. A count of exactly one each shows that
  // enabling an enabled animation does not list it twice.
  for (const char* name : {"step late0", "step late1", "step late3"})
    EXPECT_EQ(std::count(second.begin(), second.end(), name), 1) << name;
}

TEST_F(Qv7SceneTest, ClearingKeepsTheSceneAndRemovesWhatItHeld)
{
  SScene* s = scene();
  Ogre::SceneManager* sm = s->GetOgreScenePointer();
  SNode* rootNode = s->GetRootNode();
  SPhysicWorld* physics = s->GetPhysicsWorld();
  SLightingManager* lighting = s->GetLightingManager();
  Ogre::RaySceneQuery* query = s->GetRayQuery();
  s->SetAmbientLight(Ogre::ColourValue(0.2f, 0.3f, 0.4f, 1));
  s->SetShadowType(1);
  ASSERT_EQ(s->GetShadowType(), 1);
  // The recording shadow notes its own destruction, so the call list can show that the clear
  // really destroyed the shadow and did not just reset the type to 0.
  Qv7RecordingShadow::install(s->GetShadowManager())->onGone = [] { QV7noteCall("Shadow::~SShadow"); };
  // Moves the sequence counter to 1. The clear deletes the sequence but leaves the counter, so
  // indices go on from there.
  s->CreateAnimationSequence("seq");
  ASSERT_EQ(s->GetSequenceCounter(), 1);
  s->CreateNode("node");
  robot("robot");
  s->CreateMaterial("mainGeneral", "Mat", false);
  s->CreateTexture("mainGeneral", "Tex", "tex.png", 4, 4);
  // Objects of the scene manager: which go and which stay.
  sm->createBillboardSet("bb");
  sm->createManualObject("SkyBox");
  sm->createManualObject("lines");
  sm->createStaticGeometry("static");
  Ogre::MaterialPtr sky = Ogre::MaterialManager::getSingleton().create("SkyMat", "mainGeneral");
  sky->getTechnique(0)->getPass(0)->setDepthWriteEnabled(false);
  sm->setSkyBox(true, "SkyMat", 5000, true, Ogre::Quaternion::IDENTITY, "mainGeneral");
  s->SetSkyBoxRecord(true, sky);
  sm->setFog(Ogre::FOG_LINEAR, Ogre::ColourValue::Red, 0.5f, 1, 2);
  Ogre::RTShader::ShaderGenerator& generator = Ogre::RTShader::ShaderGenerator::getSingleton();
  const Ogre::String& rtss = Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME;
  ASSERT_TRUE(generator.createShaderBasedTechnique(*sky, Ogre::MaterialManager::DEFAULT_SCHEME_NAME, rtss));
  ASSERT_TRUE(generator.hasShaderBasedTechnique("SkyMat", "mainGeneral", Ogre::MaterialManager::DEFAULT_SCHEME_NAME,
                                                rtss));
  physics->SetPhysicWorldEnable(true);
  // The step count is taken with the world enabled. The clear must add exactly one step, and that
  // is possible only while the world is still enabled, so the order of the reset shows in this
  // number.
  const long steps = physics->GetPhysicWorld()->getStepCount();
  QV7sceneCalls().clear();

  s->clearOgreScene();
  EXPECT_EQ(s->GetName(), "main");
  EXPECT_TRUE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("mainGeneral"));
  EXPECT_EQ(s->GetRootNode(), rootNode);
  EXPECT_EQ(s->GetPhysicsWorld(), physics);
  EXPECT_FALSE(physics->GetPhysicWorldEnable());
  EXPECT_EQ(s->GetLightingManager(), lighting);
  EXPECT_EQ(s->GetShadowType(), 0);
  EXPECT_EQ(sm->getShadowTechnique(), Ogre::SHADOWTYPE_NONE);
  EXPECT_EQ(s->GetRayQuery(), query);
  EXPECT_EQ(s->GetAmbientLight(), Ogre::ColourValue(0.2f, 0.3f, 0.4f, 1));
  EXPECT_EQ(s->GetSequenceCounter(), 1);
  EXPECT_NE(s->GetEnvironment(), nullptr);
  EXPECT_NE(s->GetRecastCrowdManager(), nullptr);
  const std::vector<std::string> c = calls();
  // Gives the position of a line in the call list, or the list's size when it is missing. Being
  // less than the size therefore means the line was recorded.
  const auto at = [&](const char* line) { return std::find(c.begin(), c.end(), line) - c.begin(); };
  EXPECT_LT(at("Shadow::~SShadow"), static_cast<long>(c.size()));
  EXPECT_EQ(physics->GetPhysicWorld()->getStepCount(), steps + 1)
      << "the reset's zero-time step ran before the world was disabled";
  EXPECT_TRUE(s->GetNodes().empty());
  EXPECT_EQ(s->GetNumAnimations(), 0);
  // Null and not an empty map: the group's entry itself goes with its last material, and the same
  // holds for the textures.
  EXPECT_EQ(s->GetMaterials("mainGeneral"), nullptr);
  EXPECT_EQ(s->GetTextures("mainGeneral"), nullptr);
  EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists("Tex", "mainGeneral"));
  EXPECT_TRUE(sm->getMovableObjects("BillboardSet").empty());
  EXPECT_FALSE(sm->hasManualObject("lines"));
  EXPECT_FALSE(sm->hasStaticGeometry("static"));
  EXPECT_FALSE(sm->isSkyBoxEnabled());
  EXPECT_FALSE(generator.hasShaderBasedTechnique("SkyMat", "mainGeneral", Ogre::MaterialManager::DEFAULT_SCHEME_NAME,
                                                 rtss));
  EXPECT_EQ(sm->getFogMode(), Ogre::FOG_NONE);
  EXPECT_EQ(sm->getFogColour(), Ogre::ColourValue::White);

  // A name used before the clear can be made again; a recorded sky is
  // switched off on every later clear too.
  EXPECT_NE(s->CreateNode("node"), nullptr);
  EXPECT_NE(robot("robot"), nullptr);
  // The sky can be switched on again with the same material because SkyMat was made directly in
  // OGRE's manager and survives the clear. SetSkyBoxRecord is not called again, so the second
  // clear works from the record made before the first.
  sm->setSkyBox(true, "SkyMat", 5000, true, Ogre::Quaternion::IDENTITY, "mainGeneral");
  s->clearOgreScene();
  EXPECT_FALSE(sm->isSkyBoxEnabled());
}

TEST_F(Qv7SceneTest, NodeNamesAreUniqueAcrossKindsWithTheirMessages)
{
  SScene* s = scene();
  // The name is taken by a camera, yet an entity and a plain node are both refused it: all kinds
  // of node share one registry.
  s->CreateCamera("x");
  EXPECT_EQ(engineText([&] { robot("x"); }),
            "Can not add node named \"x\", an element with the same name already exist! | SScene::CreateNode");
  EXPECT_EQ(engineText([&] { s->CreateNode("x"); }),
            "Can not add node named \"x\", an element with the same name already exist! | SScene::CreateNode");
  EXPECT_EQ(ogreText([&] { s->RemoveNode("nope"); }),
            "4 Can not remove Node named \"nope\", element not found! | SScene::RemoveNode");
  // Each maker gets a missing group and a name that is already taken. The message is about the
  // group, so the group is checked first and the name is not reached.
  const struct {
    std::function<void()> make;
    std::string text;
  } kPrimitives[] = {
      {[&] { s->CreatePlane("g", "x", {1, 1}, {1, 1}, {1, 1}); },
       "No ressource group named \"g\" found, plane creation aborted! | SScene::CreatePlane"},
      {[&] { s->CreateSphere("g", "x", 1, 4, 4); },
       "No ressource group named \"g\" found, sphere creation aborted! | SScene::CreateSphere"},
      {[&] { s->CreateCone("g", "x", 1, 1, 4); },
       "No ressource group named \"g\" found, cone creation aborted! | SScene::CreateCone"},
      {[&] { s->CreateOctahedron("g", "x", 1, 1, 1); },
       "No ressource group named \"g\" found, octahedron creation aborted! | SScene::CreateOctahedron"},
  };
  for (const auto& p : kPrimitives) EXPECT_EQ(engineText(p.make), p.text);
  // With the group there, the name is checked; then each builds its mesh.
  EXPECT_NE(engineText([&] { s->CreateSphere("mainGeneral", "x", 1, 4, 4); }).find("Can not add node"),
            std::string::npos);
  EXPECT_NE(s->CreatePlane("mainGeneral", "plane", {2, 3}, {1, 1}, {1, 1}), nullptr);
  EXPECT_NE(s->CreateSphere("mainGeneral", "sphere", 1, 4, 4), nullptr);
  EXPECT_NE(s->CreateCone("mainGeneral", "cone", 1, 2, 5), nullptr);
  EXPECT_NE(s->CreateOctahedron("mainGeneral", "octa", 1, 1, 1), nullptr);
  // The camera "x" and the four primitives. The root is not counted, and the refused creations
  // above left nothing behind.
  EXPECT_EQ(s->GetNodes().size(), 5u);

  SNode* first = s->GetNode("x");
  // The node belongs to another scene, so making it does not clash. AddNode reports the taken name
  // by returning false, without an exception, and keeps the node that was there.
  SNode other(scene("other"), "x", false);
  EXPECT_FALSE(s->AddNode(&other));
  EXPECT_EQ(s->GetNode("x"), first);
  // The root node cannot be deleted this way; the call leaves it with its OGRE node intact.
  s->DeleteNode(s->GetRootNode());
  EXPECT_NE(s->GetRootNode()->GetOgreSceneNodePointer(), nullptr);

  // Unique names count up from the node count to the first free number.
  s->DeleteAllNodes();
  SNode* box0 = s->CreateNodeWithUniqueName("box");
  SNode* box1 = s->CreateNodeWithUniqueName("box");
  EXPECT_EQ(box0->GetName(), "box0");
  EXPECT_EQ(box1->GetName(), "box1");
  s->DeleteNode(box0);
  // One node is left, so counting starts at 1. box1 is taken and box2 is the first free number;
  // box0 is free again but lies below the start and is not reused.
  EXPECT_EQ(s->CreateNodeWithUniqueName("box")->GetName(), "box2");
}

TEST_F(Qv7SceneTest, CloneSharesTheMeshSitsUnderTheSourcesParentAndCopiesTheListedProperties)
{
  SScene* s = scene();
  SNode* holder = s->CreateNode("holder");
  // Every property set below differs from what the others are set to or from a plain value, and
  // the parent is not the root, so a property the clone failed to copy is likely to show.
  SEntity* source = robot("source");
  source->AttachToParent(holder);
  source->SetScale({2, 2, 2});
  source->SetPosition({1, 2, 3});
  source->SetOrientation(Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_Y));
  source->SetCastShadows(false);
  source->SetFlags(0x55);
  source->SetRenderingDistance(40);
  source->SetSceneNodeIsMouseClick(false);
  source->SetSceneNodeIsMouseForeground(true);
  source->SetSceneNodeMouseFlags(7);
  source->SetVisibilityFlags(0x11);
  source->SetVisible(false, true);
  SEntity* clone = s->CloneEntity("clone", source);
  // The same mesh object and not a copy, so a change made to the mesh itself shows on both
  // entities.
  EXPECT_EQ(clone->getOgreEntityPointer()->getMesh(), source->getOgreEntityPointer()->getMesh());
  EXPECT_EQ(clone->GetParentSceneNode(), holder);
  EXPECT_EQ(clone->GetScale(), Ogre::Vector3(2, 2, 2));
  EXPECT_EQ(clone->GetPosition(), Ogre::Vector3(1, 2, 3));
  EXPECT_EQ(clone->GetOrientation(), source->GetOrientation());
  EXPECT_FALSE(clone->GetCastShadows());
  EXPECT_EQ(clone->GetFlags(), 0x55u);
  EXPECT_EQ(clone->GetRenderingDistance(), 40);
  EXPECT_FALSE(clone->GetSceneNodeIsMouseClick());
  EXPECT_TRUE(clone->GetSceneNodeIsMouseForeground());
  EXPECT_EQ(clone->GetSceneNodeMouseFlags(), 7u);
  EXPECT_EQ(clone->GetVisibilityFlags(), 0x11u);
  EXPECT_FALSE(clone->GetVisible());
  EXPECT_EQ(clone->GetSkeleton(), nullptr);  // animations and skeleton are not copied
  // The first 25 characters end at the opening letter of the name, enough to tell the
  // duplicate-name message from others.
  EXPECT_EQ(engineText([&] { s->CloneEntity("clone", source); }).substr(0, 25), "Can not add node named \"c");
}

TEST_F(Qv7SceneTest, TheScenePickTakesTheFirstClickableEntityAlongTheRay)
{
  SScene* s = scene();
  // Scaled by 0.02, the cube is 2 wide, so the one at z = 10 reaches from 9 to 11 and a ray from
  // the origin meets it at distance 9. The query flags must match the scene's query mask, or the
  // cube is not reported.
  auto cube = [&](const std::string& name, float z) {
    SEntity* e = s->CreateEntity(name, SEntity::PT_CUBE);
    e->SetScale({0.02f, 0.02f, 0.02f});  // the prefab cube is 100 wide
    e->SetPosition({0, 0, z});
    e->getOgreEntityPointer()->setQueryFlags(0x40000000);
    return e;
  };
  SEntity* near = cube("near", 10);
  SEntity* far = cube("far", 20);
  // No frame has been rendered, so the world positions and bounds are still out of date. Without
  // this update the query would test the cubes where they were before they were placed.
  s->GetOgreScenePointer()->getRootSceneNode()->_update(true, false);
  const Ogre::Ray ray(Ogre::Vector3(0, 0, 0), Ogre::Vector3::UNIT_Z);

  SRaycastResult pick;
  s->GetSimpleRayCast(ray, pick);
  EXPECT_EQ(s->GetRayQuery()->getMaxResults(), 20);
  ASSERT_EQ(pick.entity, near);
  EXPECT_EQ(pick.entityName, "near");
  EXPECT_EQ(pick.scene, s);
  EXPECT_EQ(pick.sceneName, "main");
  EXPECT_NEAR(pick.distance, 9, 0.05);  // the renderer pads bounds
  EXPECT_EQ(pick.position, ray.getOrigin() + ray.getDirection() * pick.distance);
  EXPECT_EQ(pick.subEntityIndex, 0);
  EXPECT_NE(pick.material, nullptr);
  const Ogre::MaterialPtr& m = near->getOgreEntityPointer()->getSubEntity(0)->getMaterial();
  // The material is looked up by name starting in the entity's group, with the last argument
  // allowing other groups, because the prefab's material need not belong to the scene's group.
  EXPECT_EQ(pick.material, s->GetMaterial(near->GetGroupName(), m->getName(), true));

  // Starting inside near: the entity beyond is picked; alone, near itself.
  const Ogre::Ray inside(Ogre::Vector3(0, 0, 10), Ogre::Vector3::UNIT_Z);
  SRaycastResult fromInside;
  s->GetSimpleRayCast(inside, fromInside);
  EXPECT_EQ(fromInside.entity, far);
  far->SetSceneNodeIsMouseClick(false);
  SRaycastResult alone;
  s->GetSimpleRayCast(inside, alone);
  EXPECT_EQ(alone.entity, near);

  // A later mouse-foreground entity replaces the first hit.
  far->SetSceneNodeIsMouseClick(true);
  far->SetSceneNodeIsMouseForeground(true);
  SRaycastResult foreground;
  // near is hit at about 9 and far at about 19, yet far wins: the foreground mark outweighs
  // distance.
  s->GetSimpleRayCast(ray, foreground);
  EXPECT_EQ(foreground.entity, far);

  // Nothing eligible: the result stays as it was.
  near->SetSceneNodeIsMouseClick(false);
  far->getOgreEntityPointer()->setVisible(false);
  SRaycastResult none;
  s->GetSimpleRayCast(ray, none);
  EXPECT_EQ(none.entity, nullptr);
  // -1 is the distance a fresh result starts with, so a caller can tell a miss from a hit at
  // distance 0.
  EXPECT_EQ(none.distance, -1);
}

TEST_F(Qv7SceneTest, MaterialAndTextureRegistriesWithTheirMessages)
{
  SScene* s = scene();
  Ogre::ResourceGroupManager::getSingleton().createResourceGroup("Other", false);
  EXPECT_EQ(engineText([&] { s->CreateMaterial("g", "m", false); }),
            "No ressource group named \"g\" found, material creation aborted! | SScene::CreateMaterial");
  SMaterial* m = s->CreateMaterial("Other", "m", false);
  EXPECT_TRUE(wrapsItsTechniques(m));
  EXPECT_EQ(engineText([&] { s->CreateMaterial("Other", "m", false); }),
            "A material named \"m\" already exist in resource group \"Other\", material creation aborted! | "
            "SScene::CreateMaterial");
  // The third argument decides whether other groups are searched: with true the material is found
  // in "Other", with false the lookup ends at the named group.
  EXPECT_EQ(s->GetMaterial("mainGeneral", "m", true), m);
  EXPECT_EQ(s->GetMaterial("mainGeneral", "m", false), nullptr);
  EXPECT_EQ(engineText([&] { s->CreateTexture("g", "t", "t.png", 2, 2); }),
            "No ressource group named \"g\" found, texture creation aborted! | SScene::CreateTexture");

  // The last material of a group frees its entry.
  s->CleanGroupMaterials("Other");
  EXPECT_EQ(s->GetMaterials("Other"), nullptr);
  // A material without a group entry is not destroyed.
  SMaterial stray(s, "Other", "stray", true);
  s->DeleteMaterial(&stray);
  EXPECT_EQ(stray.GetName(), "stray");

  // A taken texture name gives null, even once the group is gone.
  STexture* t = s->CreateTexture("Other", "t", "t.png", 2, 2);
  ASSERT_NE(t, nullptr);
  Ogre::ResourceGroupManager::getSingleton().destroyResourceGroup("Other");
  // The name is checked before the group. In the other order this call would raise the "No
  // ressource group" message, since the group is already gone. The engine's own entry outlives the
  // group.
  EXPECT_EQ(s->CreateTexture("Other", "t", "t.png", 2, 2), nullptr);
  EXPECT_EQ(s->GetTexture("Other", "t"), t);
  // A texture's renderer texture goes even without a group entry.
  auto* loose = new STexture(s, "mainGeneral", "loose", "", 2, 2);
  ASSERT_TRUE(Ogre::TextureManager::getSingleton().resourceExists("loose", "mainGeneral"));
  s->DeleteTexture(loose);
  EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists("loose", "mainGeneral"));
}

TEST_F(Qv7SceneTest, AnimationRegistryWithKeysEnablingSequencesAndItsMessages)
{
  SScene* s = scene();
  SNode* node = s->CreateNode("robot");
  auto* walk = new StepAnim(s, "walk", node, SAnim::SANIM_NODE);
  node->AddAnimation(walk);
  // The key is the parent's name followed directly by the animation's, here "robot" and "walk".
  // Two nodes can therefore each have a "walk", and the bare name finds nothing.
  EXPECT_EQ(s->GetAnimation("robotwalk"), walk);
  EXPECT_EQ(s->GetAnimation("walk"), nullptr);
  // An animation that belongs to a node has to be deleted through that node; the scene refuses it
  // with an invalid-parameters error.
  EXPECT_EQ(ogreText([&] { s->DeleteAnimation(walk); }),
            "2 Cannot destroy an animation that is not handled by this scene | SScene::DeleteAnimation");
  EXPECT_EQ(engineText([&] { s->AddAnimation(walk); }),
            "Can not add animation named \"robotwalk\", an element with the same name already exist! | "
            "SScene::AddAnimation");
  EXPECT_EQ(ogreText([&] { s->RemoveAnimation("k"); }),
            "4 Can not remove Animation named \"k\", element not found! | SScene::RemoveAnimation");
  // Enabling twice lists the animation once, and disabling twice does no harm, so callers need not
  // check the state first.
  walk->SetEnable(true);
  walk->SetEnable(true);
  EXPECT_EQ(s->GetEnabledAnimations().size(), 1u);
  walk->SetEnable(false);
  walk->SetEnable(false);
  EXPECT_TRUE(s->GetEnabledAnimations().empty());

  // A failed sequence uses up its index.
  SSequenceAnimation* first = s->CreateAnimationSequence("seq");
  EXPECT_EQ(first->GetIndex(), 0);
  EXPECT_EQ(engineText([&] { s->CreateAnimationSequence("seq"); }),
            "Can not add animation named \"seq\", an element with the same name already exist! | "
            "SScene::AddAnimation");
  // The first sequence took index 0 and the refused one used up 1, so this one gets 2. Indices are
  // unique but can have gaps.
  EXPECT_EQ(s->CreateAnimationSequence("next")->GetIndex(), 2);

  // Deleting all passes over the node's own.
  s->DeleteAllAnimations();
  // The scene's count drops to zero while the node's own list still holds "walk". The animation
  // object must survive this call, because deleting the node is what deletes it.
  EXPECT_EQ(s->GetNumAnimations(), 0);
  EXPECT_EQ(node->GetAnimations().size(), 1u);
  s->DeleteNode(node);  // the node still deletes its animation
}

TEST_F(Qv7SceneTest, TheCollectorMakesParsedMaterialsSceneMaterialsBoundAtTheSync)
{
  SScene* s = scene();
  SResourceLoader& loader = SResourceLoader::getSingleton();
  // The stream reads the string's memory directly and does not free it, so the string has to live
  // until the parse has finished. The last flag makes the stream read-only, so the cast does not
  // lead to a write.
  auto parse = [&](const std::string& text, const std::string& group) {
    s->ParseResourceScript(Ogre::DataStreamPtr(new Ogre::MemoryDataStream(
                               const_cast<char*>(text.data()), text.size(), false, true)),
                           group);
  };
  const std::string script = "material Parsed/One\n{\n technique\n {\n  pass\n  {\n   diffuse 1 0 0\n  }\n }\n}\n";
  parse(script, "mainGeneral");
  SMaterial* one = s->GetMaterial("mainGeneral", "Parsed/One", false);
  ASSERT_NE(one, nullptr);
  EXPECT_TRUE(wrapsItsTechniques(one));
  EXPECT_EQ(one->getOgreMaterialPointer()->getTechnique(0)->getPass(0)->getDiffuse(), Ogre::ColourValue(1, 0, 0));
  // The loader's scene is set only for the duration of the parse and the list is emptied by the
  // sync. Both are back to empty here, so a later direct parse collects nothing.
  EXPECT_EQ(loader.GetResourceScene(), nullptr);
  EXPECT_TRUE(loader.GetParsedMaterials().empty());

  // A second parse keeps it and re-points it.
  Ogre::MaterialManager::getSingleton().remove("Parsed/One", "mainGeneral");
  parse(script, "mainGeneral");
  EXPECT_EQ(s->GetMaterial("mainGeneral", "Parsed/One", false), one);
  EXPECT_EQ(s->GetMaterials("mainGeneral")->size(), 1u);
  EXPECT_TRUE(wrapsItsTechniques(one));
  EXPECT_EQ(one->getOgreMaterialPointer(), Ogre::MaterialManager::getSingleton().getByName("Parsed/One", "mainGeneral"));

  // A group the renderer lacks: left to the compiler.
  const std::string lost = "material Parsed/Lost\n{\n technique\n {\n  pass\n  {\n  }\n }\n}\n";
  // Either outcome of the compiler is accepted, an exception or none. What counts is that no scene
  // material results.
  try {
    parse(lost, "NoSuchGroup");
  } catch (const Ogre::Exception&) {
  }
  EXPECT_EQ(s->GetMaterial("NoSuchGroup", "Parsed/Lost", true), nullptr);

  // No scene set: nothing is collected.
  const std::string plain = "material Parsed/Plain\n{\n technique\n {\n  pass\n  {\n  }\n }\n}\n";
  Ogre::DataStreamPtr stream(new Ogre::MemoryDataStream(const_cast<char*>(plain.data()), plain.size(), false, true));
  // This goes straight to the material manager, past ParseResourceScript, so no scene is set while
  // the script is compiled.
  Ogre::MaterialManager::getSingleton().parseScript(stream, "mainGeneral");
  EXPECT_EQ(s->GetMaterial("mainGeneral", "Parsed/Plain", true), nullptr);

  // A material deleted while listed leaves the list.
  loader.SetResourceScene(s);
  const std::string two = "material Parsed/Two\n{\n technique\n {\n  pass\n  {\n  }\n }\n}\n";
  Ogre::DataStreamPtr twoStream(new Ogre::MemoryDataStream(const_cast<char*>(two.data()), two.size(), false, true));
  Ogre::MaterialManager::getSingleton().parseScript(twoStream, "mainGeneral");
  ASSERT_EQ(loader.GetParsedMaterials().size(), 1u);
  s->DeleteMaterial(s->GetMaterial("mainGeneral", "Parsed/Two", false));
  EXPECT_TRUE(loader.GetParsedMaterials().empty());
  loader.SetResourceScene(nullptr);
  Ogre::MaterialManager::getSingleton().remove("Parsed/One", "mainGeneral");
  parse(script, "mainGeneral");  // the sync touches nothing freed (AddressSanitizer)
  EXPECT_TRUE(wrapsItsTechniques(one));

  // One collector per process.
  EXPECT_THROW(SResourceLoader second, Ogre::Exception);
}

TEST_F(Qv7SceneTest, SkeletonBonesAndAnimationsBecomeEngineObjects)
{
  SScene* s = scene();
  SEntity* e = robot("robot");
  // A small radius of 0.05 is set first so that the raise to 0.1 is visible after the skeleton is
  // made. The one-bone mesh further down shows that a larger value, 2.0, stays as it is.
  e->getOgreEntityPointer()->getMesh()->_setBoneBoundingRadius(0.05f);
  SSkeleton* k = s->CreateSkeleton("robot.robot", e, false);
  EXPECT_EQ(e->GetSkeleton(), k);
  EXPECT_EQ(k->GetNodeType(), SNode::SO_SKELETON);
  // A skeleton is a node in the engine's registry without an OGRE scene node of its own, which is
  // why its global position and orientation are asked for below and must give zero and identity.
  EXPECT_EQ(k->GetOgreSceneNodePointer(), nullptr);
  EXPECT_EQ(k->GetNumBones(), 3);
  // Bones are named by a prefix, a dot and the renderer's bone name. For a skeleton that is not
  // shared the prefix is the entity's name, and each bone is registered both in the skeleton and
  // as a node of the scene.
  SBone* spine = k->GetBone("robot.Spine");
  ASSERT_NE(spine, nullptr);
  EXPECT_EQ(s->GetNode("robot.Spine"), spine);
  // Bones can also be found by handle. An unknown handle or name gives null, not an exception.
  EXPECT_EQ(k->GetBone(uint16_t(0)), spine);
  EXPECT_EQ(k->GetBone(uint16_t(9)), nullptr);
  EXPECT_EQ(k->GetBone("nope"), nullptr);
  EXPECT_EQ(k->GetRootBones().size(), 1u);
  EXPECT_EQ(k->GetRootBones().count("robot.Spine"), 1u);
  // The engine's tree follows the renderer's: the root bone hangs under the skeleton, and Arm and
  // Head hang under Spine.
  EXPECT_EQ(spine->GetParentSceneNode(), k);
  EXPECT_EQ(k->GetBone("robot.Arm")->GetParentSceneNode(), spine);
  EXPECT_EQ(k->GetBone("robot.Head")->GetParentSceneNode(), spine);
  // The animation key again joins parent and animation name, so "robot.robot" and "walk" give
  // "robot.robotwalk".
  EXPECT_NE(s->GetAnimation("robot.robotwalk"), nullptr);
  EXPECT_NE(s->GetAnimation("robot.robotwave"), nullptr);
  EXPECT_TRUE(e->getOgreEntityPointer()->getUpdateBoundingBoxFromSkeleton());
  EXPECT_FLOAT_EQ(e->getOgreEntityPointer()->getMesh()->getBoneBoundingRadius(), 0.1f);
  EXPECT_EQ(k->GetGlobalPosition(), Ogre::Vector3::ZERO);
  EXPECT_EQ(k->GetGlobalOrientation(), Ogre::Quaternion::IDENTITY);
  for (auto mode : {SSkeleton::QV7_ANIMBLEND_CUMULATIVE, SSkeleton::QV7_ANIMBLEND_AVERAGE}) {
    k->SetBlendMode(mode);
    EXPECT_EQ(k->GetBlendMode(), mode);
  }

  // Bone registration errors leave the maps as they were; another bone of
  // a registered name going away changes nothing.
  {
    // The bone is made in another scene, so this scene's node registry does not refuse it first.
    // Its handle 7 is free, so only the name clashes, and handle 7 must stay unknown afterwards.
    // At the end of the block its destructor runs, which must not remove the real Spine.
    SBone other(scene("other"), "robot.Spine", k, 7);
    EXPECT_EQ(ogreText([&] { k->AddBone(&other); }),
              "4 Can not add bone named \"robot.Spine\", an element with the same name already exist! | "
              "SSkeleton::AddBone");
    EXPECT_EQ(ogreText([&] { k->RemoveBone("n"); }),
              "4 Can not remove Bone named \"n\", element not found! | SSkeleton::RemoveBone");
    EXPECT_EQ(k->GetNumBones(), 3);
    EXPECT_EQ(k->GetBone(uint16_t(7)), nullptr);
  }
  EXPECT_EQ(k->GetBone("robot.Spine"), spine);
  EXPECT_EQ(k->GetNumBones(), 3);

  // One bone: no boxes from the skeleton, radius 2.0 kept, animation made.
  SEntity* one = s->CreateEntity("mainGeneral", "one", "onebone.mesh", false);
  one->getOgreEntityPointer()->getMesh()->_setBoneBoundingRadius(2.0f);
  SSkeleton* k1 = s->CreateSkeleton("one.onebone", one, false);
  EXPECT_EQ(k1->GetNumBones(), 1);
  EXPECT_FALSE(one->getOgreEntityPointer()->getUpdateBoundingBoxFromSkeleton());
  EXPECT_FLOAT_EQ(one->getOgreEntityPointer()->getMesh()->getBoneBoundingRadius(), 2.0f);
  EXPECT_NE(s->GetAnimation("one.onebonespin"), nullptr);

  // No renderer skeleton: a node without bones, the entity not told.
  SEntity* plain = s->CreateEntity("plain", SEntity::PT_CUBE);
  SSkeleton* none = s->CreateSkeleton("plain.none", plain, false);
  EXPECT_EQ(none->GetNumBones(), 0);
  EXPECT_EQ(plain->GetSkeleton(), nullptr);
  EXPECT_TRUE(none->GetAnimations().empty());

  // A taken name with the shared flag gives that node back.
  EXPECT_EQ(s->CreateSkeleton("robot.robot", e, true), k);
  EXPECT_NE(engineText([&] { s->CreateSkeleton("robot.robot", e, false); }).find("Can not add node"),
            std::string::npos);

  // A deleted skeleton's bones stay registered, each without skeleton.
  s->DeleteEntity(e);
  EXPECT_EQ(s->GetNode("robot.robot"), nullptr);
  auto* left = static_cast<SBone*>(s->GetNode("robot.Spine"));
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->GetSkeleton(), nullptr);
  EXPECT_EQ(left->GetOgreEntity(), nullptr);
}

// OGRE 1.12 makes no entity from a skeleton without bones ("Cannot derive
// root bone as this skeleton has no bones!"): an entity whose skeleton
// instance was unloaded is the only one with zero bones.
TEST_F(Qv7SceneTest, ASkeletonWithoutBonesMakesNoBoneNodesButItsAnimations)
{
  SScene* s = scene();
  SEntity* zero = s->CreateEntity("mainGeneral", "zero", "onebone.mesh", false);
  Ogre::Entity* entity = zero->getOgreEntityPointer();
  // Unloading the instance drops its bones while the entity keeps its pointer to it, so the entity
  // still has a skeleton, now with zero bones.
  entity->getSkeleton()->unload();
  ASSERT_EQ(entity->getSkeleton()->getNumBones(), 0);
  entity->getMesh()->_setBoneBoundingRadius(0.05f);
  SSkeleton* k = s->CreateSkeleton("zero.onebone", zero, false);
  EXPECT_EQ(k->GetNumBones(), 0);
  EXPECT_EQ(zero->GetSkeleton(), k);
  EXPECT_FALSE(entity->getUpdateBoundingBoxFromSkeleton());
  // The radius is raised even with no bones, while boxes from the skeleton stay off as in the
  // one-bone case.
  EXPECT_FLOAT_EQ(entity->getMesh()->getBoneBoundingRadius(), 0.1f);
  EXPECT_NE(s->GetAnimation("zero.onebonespin"), nullptr);
  EXPECT_EQ(s->GetNode("zero.Root"), nullptr);
  s->DeleteEntity(zero);
  EXPECT_EQ(s->GetNode("zero.onebone"), nullptr);
}

TEST_F(Qv7SceneTest, SharedSkeletonsNameTheirBonesAfterTheHolderAndCopyAnimationStates)
{
  SScene* s = scene();
  SNode* holder = s->CreateNode("my node");
  SEntity* a = robot("a");
  a->AttachToParent(holder);
  // curentUID gives, as text, the number the next cleaned name will use. Each bone takes one: if
  // it is 5, Spine becomes "my_node5.Spine" and Head, two bones later, "my_node7.Head". The blank
  // in the holder's name becomes an underscore.
  const uint32_t number = static_cast<uint32_t>(std::stoul(ALStringCleaner::curentUID()));
  SSkeleton* k = s->CreateSkeleton("my node.robot", a, true);
  EXPECT_TRUE(k->IsShared());
  EXPECT_NE(k->GetBone("my_node" + std::to_string(number) + ".Spine"), nullptr);
  EXPECT_NE(k->GetBone("my_node" + std::to_string(number + 2) + ".Head"), nullptr);

  // An entity left without a parent node takes "scene".
  SNode* gone = s->CreateNode("gone");
  SEntity* orphan = robot("orphan");
  orphan->AttachToParent(gone);
  // Deleting the parent leaves the entity alive but without a parent, so there is no holder to
  // name its bones after.
  s->DeleteNode(gone);
  ASSERT_EQ(orphan->GetParentSceneNode(), nullptr);
  const uint32_t n1 = static_cast<uint32_t>(std::stoul(ALStringCleaner::curentUID()));
  SSkeleton* ko = s->CreateSkeleton("scene.robot", orphan, true);
  EXPECT_NE(ko->GetBone("scene" + std::to_string(n1) + ".Spine"), nullptr);
  const uint32_t n2 = static_cast<uint32_t>(std::stoul(ALStringCleaner::curentUID()));

  SEntity* b = robot("b");
  // Time and enabled flag are set on b before it joins. Sharing makes both entities use one set of
  // states, so without copying, b's values would be lost; a now sees them too.
  b->getOgreEntityPointer()->getAnimationState("wave")->setTimePosition(0.5f);
  b->getOgreEntityPointer()->getAnimationState("wave")->setEnabled(true);
  k->ShareSkeleton(b);
  EXPECT_EQ(b->GetSkeleton(), k);
  Ogre::AnimationState* wave = b->getOgreEntityPointer()->getAnimationState("wave");
  EXPECT_FLOAT_EQ(wave->getTimePosition(), 0.5f);
  EXPECT_TRUE(wave->getEnabled());
  EXPECT_EQ(a->getOgreEntityPointer()->getAnimationState("wave"), wave);  // one shared set

  // Deleting the owner leaves the sharer without a skeleton, never a dangling one.
  s->DeleteEntity(a);
  EXPECT_EQ(b->GetSkeleton(), nullptr);
  // Neither sharing a skeleton nor deleting its owner takes a number, so the counter stands where
  // it stood before b was made.
  EXPECT_EQ(static_cast<uint32_t>(std::stoul(ALStringCleaner::curentUID())), n2);

  // The cleaner: lower case, blanks, Latin-1 letters, others dropped, number.
  ALStringCleaner::resetUID();
  // After the reset the number starts at 0. The tab and the blank become underscores, the four
  // accented letters become a, a, e and e, the punctuation is dropped and 0 is appended.
  EXPECT_EQ(ALStringCleaner::cleanString("My\tNode \xe0\xe6\xe8\xeb!?", true, true, true, true), "my_node_aaee0");
  EXPECT_EQ(ALStringCleaner::cleanString("A B", false, false, false, false), "A B");
  // Only the first and the last flag are set: the blank is replaced and a number added, while the
  // case stays. The number is 1, so the call in between, with all flags off, used none.
  EXPECT_EQ(ALStringCleaner::cleanString("A B", true, false, false, true), "A_B1");
}

TEST_F(Qv7SceneTest, AFailingBoneLeavesTheBonesBeforeItAndReachesTheCaller)
{
  SScene* s = scene();
  SEntity* e = robot("robot");
  // A plain node takes the name the second bone needs. Spine is made first and stays, Arm fails,
  // and the count of 1 shows that Head was not made. The skeleton itself also stays registered.
  s->CreateNode("robot.Arm");  // bone 1's name
  EXPECT_NE(engineText([&] { s->CreateSkeleton("robot.robot", e, false); }).find("\"robot.Arm\""),
            std::string::npos);
  auto* k = static_cast<SSkeleton*>(s->GetNode("robot.robot"));
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->GetNumBones(), 1);
  EXPECT_NE(s->GetNode("robot.Spine"), nullptr);
}

TEST_F(Qv7SceneTest, DeletingAllNodesDeletesEachOnceInAnyMapOrder)
{
  // Deleting an entity also deletes its skeleton, so nodes vanish from the registry while it is
  // being emptied. The rounds vary what comes first: odd ones create in reverse name order, and
  // from round 2 on the first entity owns a skeleton shared by the other five. In name order that
  // owner comes first in round 2 and last in round 3.
  SScene* s = scene();
  for (int round = 0; round < 4; round++) {
    std::vector<std::string> names;
    for (int i = 0; i < 6; i++) names.push_back("e" + std::to_string(round) + "_" + std::to_string(i));
    if (round % 2) std::reverse(names.begin(), names.end());
    SEntity* owner = nullptr;
    for (const std::string& n : names) {
      SEntity* e = robot(n);
      if (!owner) {
        owner = e;
        s->CreateSkeleton(n + ".robot", e, round >= 2);
      } else if (round >= 2) {
        static_cast<SSkeleton*>(s->GetNode(owner->GetName() + ".robot"))->ShareSkeleton(e);
      } else {
        s->CreateSkeleton(n + ".robot", e, false);
      }
    }
    s->DeleteAllNodes();
    EXPECT_TRUE(s->GetNodes().empty());
  }
}

TEST_F(Qv7SceneTest, ClearingOneSceneKeepsTheSkeletonsAnotherSceneUses)
{
  SScene* a = scene("a");
  SScene* b = scene("b");
  // Both entities use the same mesh and skeleton files, each through its own scene's group.
  // Resources of the same name thus exist side by side, and clearing one scene must not unload the
  // other's.
  SEntity* inA = robot("x", a);
  a->CreateSkeleton("x.robot", inA, false);
  SEntity* inB = robot("y", b);
  b->CreateSkeleton("y.robot", inB, false);
  a->clearOgreScene();
  EXPECT_TRUE(inB->getOgreEntityPointer()->hasAnimationState("walk"));
  EXPECT_EQ(inB->getOgreEntityPointer()->getSkeleton()->getNumBones(), 3);
  // A new entity takes its bones from the loaded skeleton resource and not from an existing
  // instance, so this shows that the resource itself survived the clear, not just the instance
  // that inB holds.
  SEntity* again = robot("z", b);
  EXPECT_EQ(again->getOgreEntityPointer()->getSkeleton()->getNumBones(), 3);
  root().DeleteScene(a);
  EXPECT_TRUE(inB->getOgreEntityPointer()->hasAnimationState("walk"));
}
