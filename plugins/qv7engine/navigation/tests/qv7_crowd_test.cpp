// The scene's crowd on real meshes: Detour's records of the crowd and its
// agents, the characters' notifications and turns, wandering, a walk past
// a box checked against Detour's own straight path, two characters passing,
// bodies, a character leaving, an off-mesh jump and the paged crowd.
#include <OgreCamera.h>
#include <OgreLogManager.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "plugins/qv7engine/navigation/tests/qv7_crowd_fixture.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"

using QV7::SRecastCrowdManager;

namespace {

// A character of the crowd's library crowd that moves a plain point, and
// counts the clips to a terrain it is asked for.
class PointCharacter : public Character {
 public:
  // The radius of 0.2 and height of 1.7 go to the base class, while at_ stands in for a scene
  // node: the position overrides below read and write nothing else.
  PointCharacter(OgreDetourCrowd* crowd, const Ogre::Vector3& at) : Character(crowd, 0.2f, 1.7f, at), at_(at) {}
  Ogre::Vector3 getNodePosition() const override { return at_; }
  Ogre::Vector3 getLookingDirection() override { return Ogre::Vector3::UNIT_X; }
  void setDebugVisibility(bool) override {}
  void showNode() override {}
  void hideNode() override {}
  void updateNodePosition(const Ogre::Vector3& p) override { at_ = p; }
  void setNodePosition(const Ogre::Vector3& p) override { at_ = p; }
  void rotateNode(const Ogre::Quaternion&) override {}
  // Only counts, so a test can tell whether an update asked for a clip without having a terrain.
  void clipToTerrainHeight() override { clips++; }
  Ogre::Vector3 at_;
  int clips = 0;
};

// A crowd manager whose area and paging the test reads.
class TestCrowd : public CrowdManager {
 public:
  using CrowdManager::CrowdManager;
  // Creates no characters, so the lists hold only what a test puts in through addUnloaded.
  void initAgents() override {}
  // Writes the current area directly, so the border tiles can be computed for a chosen area
  // without a camera having to move there.
  void setArea(const NavmeshTileSet& area) { mCurrentlyPagedArea = area; }
  void setDebug(bool on) { mDebugDraw = on; }
  void addUnloaded(Character* c) { mUnloadedCharacters.push_back(c); }
  const std::vector<Character*>& loaded() const { return mLoadedCharacters; }
};

}  // namespace

// Adds nothing to the fixture; it gives the tests below a suite name of their own.
class Qv7CrowdCharacterTest : public Qv7CrowdTest {};

TEST_F(Qv7CrowdCharacterTest, TheCrowdAndItsAgentsAsDetourRecordsThem)
{
  floor("ground", 10);
  QV7::SNode* a = character("a", {1, 0, 1}, 0.3f);
  step();
  ASSERT_NE(crowd()->GetCrowd(), nullptr);
  dtCrowd* dc = crowd()->GetCrowd()->getDetourCrowd()->getCrowd();
  // Detour returns the size of its agent pool here, not the number of active agents, so it is 128
  // with a single character in the scene.
  EXPECT_EQ(dc->getAgentCount(), 128);
  EXPECT_EQ(dc->getFilter(0)->getExcludeFlags(), 16);
  // Each row is divisions, rings and depth of one avoidance preset; the agent below uses the last
  // row, index 3.
  const unsigned char presets[4][3] = {{5, 2, 1}, {5, 2, 2}, {7, 2, 3}, {7, 3, 3}};
  for (int i = 0; i < 4; i++) {
    const dtObstacleAvoidanceParams* p = dc->getObstacleAvoidanceParams(i);
    EXPECT_EQ(p->adaptiveDivs, presets[i][0]) << i;
    EXPECT_EQ(p->adaptiveRings, presets[i][1]) << i;
    EXPECT_EQ(p->adaptiveDepth, presets[i][2]) << i;
    EXPECT_FLOAT_EQ(p->velBias, 0.5f) << i;
  }
  QV7::SCharacter* c = live(a);
  ASSERT_NE(c, nullptr);
  // Set while the agent is already live, so the parameters read next also prove that the speed
  // reached Detour and that the values derived from it were computed again.
  crowd()->SetCharacterSpeed(a, 2.5f);
  const dtCrowdAgentParams& ap = c->getAgent()->params;
  EXPECT_FLOAT_EQ(ap.radius, 0.3f);
  EXPECT_FLOAT_EQ(ap.height, 1.7f);
  EXPECT_FLOAT_EQ(ap.maxSpeed, 2.5f);
  // Depends on both speed and radius: 2 * 2.5 * 0.3 = 1.5. A change of either has to renew it,
  // whereas the optimization range below follows the radius alone.
  EXPECT_FLOAT_EQ(ap.collisionQueryRange, 2 * 2.5f * 0.3f);
  EXPECT_FLOAT_EQ(ap.pathOptimizationRange, 5 * 0.3f);
  EXPECT_FLOAT_EQ(ap.separationWeight, 1.5f);
  // 27 is 16 + 8 + 2 + 1: Detour's turn anticipation, obstacle avoidance and both path
  // optimizations. The separation bit, 4, is off, so the separation weight above has no effect on
  // steering.
  EXPECT_EQ(ap.updateFlags, 27);
  EXPECT_EQ(ap.obstacleAvoidanceType, 3);
  EXPECT_EQ(ap.queryFilterType, 0);
  // Equal points in x and z give no direction, not a division by zero.
  EXPECT_EQ(OgreDetourCrowd::calcVel({1, 0, 1}, {1, 5, 1}, 2), Ogre::Vector3::ZERO);
  // The height difference of 1 is dropped: (3, 0, 4) has length 5, and scaled to speed 2 it gives
  // (1.2, 0, 1.6).
  EXPECT_TRUE(OgreDetourCrowd::calcVel({0, 0, 0}, {3, 1, 4}, 2).positionEquals({1.2f, 0, 1.6f}, 1e-5f));
}

TEST_F(Qv7CrowdCharacterTest, AVelocityNotifiesMovingOnceAndTurnsTheNodeOnlyAboveATenth)
{
  floor("ground", 20);
  QV7::SNode* a = character("a", {0, 0, 0});
  // The first frame builds the mesh and the crowd; live() finds the character only after it.
  step();
  QV7::SCharacter* c = live(a);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(codesOf(a).empty());
  const Ogre::Quaternion start = a->GetGlobalOrientation();
  // Below the turning threshold of 0.1, yet enough to count as moving.
  crowd()->SetCharacterVelocity(a, {0, 0, 0.08f});
  for (int i = 0; i < 20; i++) step();
  // One post for twenty frames: the notification belongs to the change from standing to moving,
  // not to each moving frame.
  EXPECT_EQ(codesOf(a), std::vector<int>{1});
  EXPECT_TRUE(a->GetGlobalOrientation().equals(start, Ogre::Radian(1e-6f)));
  // Twenty frames are two thirds of a second, about 0.053 at full speed; the lower bound of 0.02
  // leaves room for the agent to accelerate.
  EXPECT_GT(a->GetGlobalPosition().z, 0.02f);
  // Faster, it turns its looking direction (x) toward the velocity, in the
  // ground plane.
  crowd()->SetCharacterVelocity(a, {0, 0, 0.2f});
  for (int i = 0; i < 40; i++) step();
  // codesOf covers everything since SetUp, so a single 1 also shows that going faster posts
  // nothing new.
  EXPECT_EQ(codesOf(a), std::vector<int>{1});
  const Ogre::Vector3 looking = c->getLookingDirection();
  EXPECT_TRUE(looking.positionEquals({0, 0, 1}, 1e-3f)) << looking;
}

// A character whose path end is about 0.5 away when it comes to a halt:
// stopped, and target reached when that lies within four radii.
TEST_F(Qv7CrowdCharacterTest, AHaltNearThePathEndReachesTheTargetWithinFourRadii)
{
  struct Case {
    // Code 1 is posted on starting to move, 0 on halting and 2 on reaching the target. Four radii
    // are 0.8 for the first case and 0.4 for the second, so a halt between 0.4 and 0.55 from the
    // end is an arrival only for the first.
    float radius;
    std::vector<int> codes;
  } cases[] = {{0.2f, {1, 0, 2}}, {0.1f, {1, 0}}};
  floor("ground", 20);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.radius);
    // Posts are shared by all cases, so each one starts from an empty record; the radius in the
    // name keeps the node names distinct.
    characterPosts().clear();
    QV7::SNode* a = character("a" + std::to_string(k.radius), {-4, 0, 0}, k.radius);
    step();
    QV7::SCharacter* c = live(a);
    ASSERT_NE(c, nullptr);
    a->SetRecastCharacterDestination({3, 0, 0}, false);
    ASSERT_TRUE(stepUntil("the path end within 0.55", 600, [&] {
      return c->getAgent()->ncorners > 0 && OgreDetourCrowd::getDistanceToGoal(c->getAgent(), 10) < 0.55f;
    }));
    // Halts the character on its way, before it would have come to the end by itself.
    c->setVelocity(Ogre::Vector3::ZERO);
    ASSERT_TRUE(stepUntil("a halt", 60, [&] { return !c->isMovingFlag(); }));
    const float left = OgreDetourCrowd::getDistanceToGoal(c->getAgent(), 10);
    // These bounds keep the case meaningful: below 0.4 the small radius would count as arrived
    // too.
    EXPECT_GT(left, 0.4f);
    EXPECT_LT(left, 0.55f);
    EXPECT_EQ(codesOf(a), k.codes) << text(codesOf(a));
    // Role 0 takes the character out of the crowd, so it does not stand in the way of the next
    // case on the same floor.
    a->SetRecastCrowdType(0);
  }
}

TEST_F(Qv7CrowdCharacterTest, StoppingACharacterThatIsNotMovingNotifiesNothing)
{
  floor("ground", 10);
  QV7::SNode* a = character("a", {0, 0, 0});
  step();
  QV7::SCharacter* c = live(a);
  ASSERT_NE(c, nullptr);
  // Without a destination it was stopped at its creation, silently.
  EXPECT_TRUE(c->isStopped());
  // Without a destination, resuming starts no movement, so neither of the two stops is a change
  // from moving to halted and code 0 has no reason to be posted.
  crowd()->StopCharacter(a);
  crowd()->ResumeCharacter(a);
  crowd()->StopCharacter(a);
  for (int i = 0; i < 5; i++) step();
  EXPECT_TRUE(codesOf(a).empty()) << text(codesOf(a));
  EXPECT_TRUE(c->isStopped());
}

TEST_F(Qv7CrowdCharacterTest, AManualCharacterWithoutVelocityNeitherMovesNorClips)
{
  floor("ground", 10);
  // The floor alone is enough for the crowd to be created; no node has a character role here.
  step();
  OgreDetourCrowd* dc = crowd()->GetCrowd()->getDetourCrowd();
  PointCharacter p(dc, {1, 0, 1});
  p.setDetourTileCache(crowd()->GetTileCache());
  // Never reached: the override counts the clips instead.
  static char terrain;
  p.clipToTerrain(reinterpret_cast<Ogre::TerrainGroup*>(&terrain));
  // Giving up agent control replaces the Detour agent by a temporary obstacle in the tile cache.
  p.setAgentControlled(false);
  EXPECT_EQ(p.getAgent(), nullptr);
  EXPECT_NE(p.getTempObstacle(), 0u);
  // With zero velocity the updates must leave the position as it was and ask for no clip.
  for (int i = 0; i < 5; i++) p.update(kFrame);
  EXPECT_EQ(p.at_, Ogre::Vector3(1, 0, 1));
  EXPECT_EQ(p.clips, 0);
  p.setVelocity({3, 0, 0});
  // One update of half a second at speed 3 moves it by 1.5, from x = 1 to 2.5, and asks for
  // exactly one clip.
  p.update(0.5f);
  EXPECT_TRUE(p.at_.positionEquals({2.5f, 0, 1}, 1e-5f));
  EXPECT_EQ(p.clips, 1);
  // The obstacle has to exist after the move as well, or the character would no longer be
  // represented in the mesh.
  EXPECT_NE(p.getTempObstacle(), 0u);
  p.setAgentControlled(true);
  EXPECT_NE(p.getAgent(), nullptr);
}

TEST_F(Qv7CrowdCharacterTest, AWanderingCharacterTakesANewGoalAndSpeedAtEachArrival)
{
  // A fixed seed makes rand() give the same sequence on every run with the same C library.
  srand(117);
  floor("ground", 8);
  QV7::SNode* a = character("a", {0, 0, 0});
  // Both settings are made before the crowd exists, so they must be kept and handed to the
  // character when the first step creates it.
  crowd()->SetCharacterRandomSpeedRange(a, 1.5f, 2.5f);
  crowd()->SetCharacterPositionAuto(a, true);
  step();
  QV7::SCharacter* c = live(a);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->GetPositionAuto());
  // The first goal counts as the start of the list, so four entries mean three arrivals.
  std::vector<Ogre::Vector3> goals{c->getDestination()};
  std::set<float> speeds;
  int arrivals = 0;
  ASSERT_TRUE(stepUntil(
      "three new goals", 3000, [&] { return goals.size() >= 4; },
      [&] {
        // Runs after every frame; a changed destination is the sign of an arrival. The old goal
        // must then be within four radii, 4 * 0.2 = 0.8, with 0.05 added for the movement of a
        // frame.
        if (c->getDestination() == goals.back()) return;
        // A new goal only once the last one was reached.
        EXPECT_LT(flatDistance(a->GetGlobalPosition(), goals.back()), 4 * 0.2f + 0.05f);
        goals.push_back(c->getDestination());
        const float s = c->getMaxSpeed();
        // The range is half open: 1.5 may be drawn, 2.5 may not.
        EXPECT_GE(s, 1.5f);
        EXPECT_LT(s, 2.5f);
        speeds.insert(s);
        arrivals++;
      }));
  EXPECT_GT(speeds.size(), 1u);
  int reached = 0;
  for (int code : codesOf(a)) reached += code == 2;
  // One post fewer than the goals seen is accepted, as the loop ends on the frame in which the
  // last new goal appears.
  EXPECT_GE(reached, arrivals - 1);
}

// Detour's own straight path, from the snapped start to the snapped end, is
// the oracle of a walk past a box.
TEST_F(Qv7CrowdCharacterTest, AWalkPastABoxFollowsDetoursStraightPathAndArrivesInTime)
{
  floor("ground", 20);
  // The direct line from start to target passes x = 0 at z of about -0.73, close to the crate at
  // the origin, so the path has to go round it.
  QV7::SEntity* crate = s_->CreateSphere(s_->GetGroupName(), "crate", 1.5f, 8, 8);
  crate->SetRecastCrowdType(SRecastCrowdManager::QV7_NAVIGATION_BOX_OBSTACLE);
  const Ogre::Vector3 from(-6, 0, -6.5f), to(7, 0, 6);
  QV7::SNode* a = character("a", from);
  step();
  for (int i = 0; i < 5; i++) step();  // the box's tiles rebuilt
  OgreRecast* recast = crowd()->GetRecast();
  // The crowd's own filter, so that the reference path sees the same polygons and costs as the
  // agent.
  const dtQueryFilter* filter = crowd()->GetCrowd()->getDetourCrowd()->getCrowd()->getFilter(0);
  // Half extents of the search for the nearest polygon: 2 along x and z, 4 up and down.
  const float ext[3] = {2, 4, 2};
  float s[3], e[3], ns[3], ne[3];
  OgreRecast::OgreVect3ToFloatA(from, s);
  OgreRecast::OgreVect3ToFloatA(to, e);
  dtPolyRef sr = 0, er = 0;
  recast->m_navQuery->findNearestPoly(s, ext, filter, &sr, ns);
  recast->m_navQuery->findNearestPoly(e, ext, filter, &er, ne);
  ASSERT_NE(sr, 0u);
  ASSERT_NE(er, 0u);
  dtPolyRef polys[256];
  int npolys = 0;
  recast->m_navQuery->findPath(sr, er, ns, ne, filter, polys, &npolys, 256);
  float straight[256 * 3];
  int ncorners = 0;
  recast->m_navQuery->findStraightPath(ns, ne, polys, npolys, straight, nullptr, nullptr, &ncorners, 256);
  // Detour's corners include start and end, so three of them mean at least one real bend.
  ASSERT_GE(ncorners, 3) << "the box bends the path";
  std::vector<Ogre::Vector3> corners;
  float length = 0;
  for (int i = 0; i < ncorners; i++) {
    corners.emplace_back(straight[i * 3], straight[i * 3 + 1], straight[i * 3 + 2]);
    if (i) length += corners[i].distance(corners[i - 1]);
  }
  // Holds, for each corner, the smallest distance the node has had to it so far.
  std::vector<float> nearest(corners.size(), 1e9f);
  a->SetRecastCharacterDestination(to, false);
  // Walking time at speed 1 with half as much again and one second on top: a path of length 18
  // gives 28 seconds, or about 840 frames.
  const int limit = static_cast<int>((1.5f * length / 1.0f + 1) / kFrame);
  ASSERT_TRUE(stepUntil(
      "the target reached", limit,
      [&] {
        const std::vector<int> codes = codesOf(a);
        return !codes.empty() && codes.back() == 2;
      },
      [&] {
        for (size_t i = 0; i < corners.size(); i++)
          nearest[i] = std::min(nearest[i], flatDistance(a->GetGlobalPosition(), corners[i]));
      }))
      << text(codesOf(a));
  // Checked for each corner separately, so a shortcut that still ends at the target would fail.
  for (size_t i = 0; i < corners.size(); i++) EXPECT_LT(nearest[i], 0.3f) << "corner " << i << " " << corners[i];
  EXPECT_EQ(codesOf(a).front(), 1);
  // 0.8 is four radii of 0.2, the distance at which a target counts as reached.
  EXPECT_LT(flatDistance(a->GetGlobalPosition(), to), 0.8f);
}

TEST_F(Qv7CrowdCharacterTest, TwoCharactersWalkingAtEachOtherKeepTheirRadiiApart)
{
  floor("ground", 20);
  QV7::SNode* a = character("a", {-5, 0, 0}, 0.3f);
  // The shift of 0.05 in z keeps the two from meeting exactly head on.
  QV7::SNode* b = character("b", {5, 0, 0.05f}, 0.25f);
  step();
  a->SetRecastCharacterDestination({5, 0, 0}, false);
  b->SetRecastCharacterDestination({-5, 0, 0}, false);
  float closest = 1e9f;
  ASSERT_TRUE(stepUntil(
      "both across", 900, [&] { return a->GetGlobalPosition().x > 4 && b->GetGlobalPosition().x < -4; },
      [&] { closest = std::min(closest, flatDistance(a->GetGlobalPosition(), b->GetGlobalPosition())); }));
  // Flat distance between the centres, sampled after every frame. The radii add up to 0.55, and
  // 0.05 of overlap is tolerated, so 0.5 is the limit.
  EXPECT_GE(closest, 0.3f + 0.25f - 0.05f);
}

// With an enabled physics world a moving body carries its node: the crowd
// only asks it to go; without one the node is placed at once and its body
// follows, and the crowd is not told of the move it made itself.
TEST_F(Qv7CrowdCharacterTest, ABodyOfMassCarriesItsNodeWhenThePhysicsWorldRuns)
{
  floor("ground", 20);
  QV7::SNode* a = character("a", {-3, 0.5f, 0});
  QV7::SBody* body = a->CreateBoxBody({0.4f, 1, 0.4f});
  ASSERT_NE(body, nullptr);
  body->SetMass(1);
  step();
  QV7::SCharacter* c = live(a);
  ASSERT_NE(c, nullptr);
  a->SetRecastCharacterDestination({5, 0, 0}, false);
  // Physics is not running yet: node and body must both sit on the agent after every frame.
  for (int i = 0; i < 10; i++) {
    step();
    const Ogre::Vector3 agent(c->getAgent()->npos);
    EXPECT_TRUE(a->GetGlobalPosition().positionEquals(agent, 1e-4f)) << i;
    Ogre::Vector3 bp;
    Ogre::Quaternion bq;
    body->GetPositionOrientation(bp, bq);
    EXPECT_TRUE(bp.positionEquals(agent, 1e-3f)) << i;
    EXPECT_GT(Ogre::Vector3(c->getAgent()->vel).length(), 0) << "a new agent would stand";
  }
  QV7::SPhysicWorld* world = s_->GetPhysicsWorld();
  world->SetPhysicWorldEnable(true);
  const Ogre::Vector3 held = a->GetGlobalPosition();
  const Ogre::Quaternion turned = a->GetGlobalOrientation();
  // A crowd frame without a physics step: the agent walks ahead while node and body wait, which
  // shows that the crowd no longer places the node itself.
  step();
  EXPECT_EQ(a->GetGlobalPosition(), held);
  EXPECT_TRUE(a->GetGlobalOrientation().equals(turned, Ogre::Radian(1e-6f)));
  EXPECT_GT(c->getAgent()->npos[0], held.x);
  // The crowd sets the body going first and the physics step then moves it, taking the node along.
  for (int i = 0; i < 10; i++) {
    step();
    world->UpdatePhysic(kFrame);
  }
  EXPECT_GT(a->GetGlobalPosition().x, held.x + 0.01f);
  world->SetPhysicWorldEnable(false);
  a->DeleteBody();
}

TEST_F(Qv7CrowdCharacterTest, OfTwoCharactersTheOneWithoutRoleLeavesAndTheOtherWalksOn)
{
  floor("ground", 20);
  QV7::SNode* a = character("a", {-5, 0, -2});
  QV7::SNode* b = character("b", {-5, 0, 2});
  step();
  a->SetRecastCharacterDestination({5, 0, -2}, false);
  b->SetRecastCharacterDestination({5, 0, 2}, false);
  for (int i = 0; i < 30; i++) step();
  // Read while the character is live; after the role is removed live(a) returns null and the id
  // could no longer be asked for.
  const int agentOfA = live(a)->getAgentID();
  a->SetRecastCrowdType(0);
  EXPECT_EQ(live(a), nullptr);
  EXPECT_EQ(crowd()->GetCharacterParams(a), nullptr);
  // Detour keeps its agent slots and returns the pointer for an idle one too, so the active flag
  // tells that the agent was removed.
  EXPECT_FALSE(crowd()->GetCrowd()->getDetourCrowd()->getAgent(agentOfA)->active);
  const Ogre::Vector3 left = a->GetGlobalPosition();
  // From here on only posts made after a's departure are recorded.
  characterPosts().clear();
  ASSERT_TRUE(stepUntil("b arrives", 900, [&] {
    const std::vector<int> codes = codesOf(b);
    return !codes.empty() && codes.back() == 2;
  }));
  EXPECT_EQ(a->GetGlobalPosition(), left);
  EXPECT_TRUE(codesOf(a).empty());
  EXPECT_LT(flatDistance(b->GetGlobalPosition(), {5, 0, 2}), 0.8f);
}

TEST_F(Qv7CrowdCharacterTest, ACharacterCrossingAnOffMeshLinkPostsTheJump)
{
  // The floors reach from x = -6 to -1 and from 1 to 6. The gap of 2 between them can be crossed
  // only over the link, whose ends lie 0.4 inside the floors.
  floor("west", 5, {-3.5f, 0, 0});
  floor("east", 5, {3.5f, 0, 0});
  QV7::OffConnectionParams link;
  link.radius = 0.5f;
  link.bidirectional = 1;
  link.start = {-1.4f, 0, 0};
  link.end = {1.4f, 0, 0};
  // Given before the first step, so the first build of the mesh already contains the link.
  crowd()->SetOffConnectionList({link});
  QV7::SNode* a = character("a", {-4, 0, 0});
  step();
  ASSERT_NE(live(a), nullptr);
  a->SetRecastCharacterDestination({4, 0, 0}, false);
  ASSERT_TRUE(stepUntil("the other floor", 900, [&] { return a->GetGlobalPosition().x > 2; }));
  const std::vector<int> codes = codesOf(a);
  // Code 3 may stand anywhere in the sequence; only its presence is required.
  EXPECT_NE(std::find(codes.begin(), codes.end(), 3), codes.end()) << text(codes);
}

// The origin is a destination like any other: it survives a rebuild and a
// move of the node.
TEST_F(Qv7CrowdCharacterTest, TheOriginIsADestinationThroughRebuildsAndMoves)
{
  floor("ground", 10);
  QV7::SNode* a = character("a", {3, 0, 3});
  // The zero vector must not be taken for "no destination", even though it is set before the crowd
  // exists.
  a->SetRecastCharacterDestination(Ogre::Vector3::ZERO, false);
  step();
  // The new tile size makes the next step rebuild the mesh, and the destination has to be carried
  // over.
  crowd()->SetTileSize(16);
  step();
  // Moves the node from outside the crowd; the character continues from the new place to the old
  // destination.
  a->SetPosition({3, 0, -3});
  ASSERT_TRUE(stepUntil("the origin", 600, [&] { return flatDistance(a->GetGlobalPosition(), {0, 0, 0}) < 0.3f; }));
  EXPECT_FALSE(live(a)->isStopped());
}

TEST_F(Qv7CrowdCharacterTest, ThePagedCrowdsAreaBorderAndItsDebugLines)
{
  floor("ground", 20);
  crowd()->SetTileSize(24);
  step();
  OgreDetourTileCache* tc = crowd()->GetTileCache();
  ASSERT_GE(tc->getTilesWide(), 8);
  TestCrowd paged(tc, sm_, nullptr);
  // The camera's tile is the origin's: the area is that tile plus and
  // minus two.
  const Ogre::Vector2 origin = tc->getTileAtPos(Ogre::Vector3::ZERO);
  const CrowdManager::NavmeshTileSet around = paged.calculatePopulatedArea();
  EXPECT_EQ(around.xMin, origin.x - 2);
  EXPECT_EQ(around.xMax, origin.x + 2);
  EXPECT_EQ(around.yMin, origin.y - 2);
  EXPECT_EQ(around.yMax, origin.y + 2);
  // Both limits belong to the area: five columns by five rows make 25 tiles.
  EXPECT_EQ(around.getNbTiles(), 25);
  // With a camera on tile (3, 4): tiles 1 to 5 by 2 to 6.
  Ogre::Camera* eye = sm_->createCamera("pagingEye");
  Ogre::SceneNode* eyeNode = sm_->getRootSceneNode()->createChildSceneNode();
  eyeNode->attachObject(eye);
  eyeNode->setPosition(tc->getTileBounds(3, 4).getCenter());
  TestCrowd watched(tc, sm_, eye);
  const CrowdManager::NavmeshTileSet at34 = watched.calculatePopulatedArea();
  EXPECT_EQ(at34.xMin, 1);
  EXPECT_EQ(at34.xMax, 5);
  EXPECT_EQ(at34.yMin, 2);
  EXPECT_EQ(at34.yMax, 6);

  paged.setArea(at34);
  paged.updateBorderTiles();
  const CrowdManager::NavmeshTileSet existing = paged.getExistingArea(at34);
  std::vector<Ogre::Vector2> expected;
  // Only the left and right columns are border tiles, listed row by row with the left one first.
  // The lists are compared as vectors, so this order matters.
  for (int y = existing.yMin; y <= existing.yMax; y++) {
    if (tc->tileExists(existing.xMin, y)) expected.emplace_back(existing.xMin, y);
    if (tc->tileExists(existing.xMax, y)) expected.emplace_back(existing.xMax, y);
  }
  EXPECT_EQ(paged.getBorderTiles(), expected);
  EXPECT_FALSE(expected.empty());
  for (const Ogre::Vector2& t : paged.getBorderTiles()) EXPECT_TRUE(t.x == 1 || t.x == 5) << t;

  std::vector<PointCharacter*> crowdOf;
  for (int i = 0; i < 4; i++) {
    crowdOf.push_back(new PointCharacter(paged.getDetourCrowd(), {0, 0, 0}));
    // A new character has an agent at once; it is given up before the character goes into the
    // unloaded list, from which loadAgents takes it.
    crowdOf.back()->unLoad();
    paged.addUnloaded(crowdOf.back());
  }
  NavLogLines log;
  paged.setDebug(true);
  paged.loadAgents(1, 2, 4);
  // A tile that does not exist gets a log line and no agents, so the count below remains four.
  paged.loadAgents(9, 9, 4);
  EXPECT_TRUE(log.has("Loaded 4 agents on tile (1, 2).")) << log.lines.size();
  EXPECT_TRUE(log.has("Will not load agents on tile (9, 9): does not exist."));
  ASSERT_EQ(paged.loaded().size(), 4u);
  for (PointCharacter* c : crowdOf) {
    ASSERT_NE(c->getAgent(), nullptr);
    const Ogre::Vector3 agent(c->getAgent()->npos);
    EXPECT_EQ(tc->getTileAtPos(agent), Ogre::Vector2(1, 2)) << agent;
    // The character follows its agent at its next update.
    c->update(kFrame);
    EXPECT_EQ(tc->getTileAtPos(c->at_), Ogre::Vector2(1, 2)) << c->at_;
  }
  paged.unloadAgents(1, 2);
  EXPECT_TRUE(log.has("Unloaded 4 agents from tile (1, 2)."));
  EXPECT_TRUE(paged.loaded().empty());
  // Nothing is loaded any more, and the call still reports its count of zero.
  paged.unloadAgentsOutsideArea(at34);
  EXPECT_TRUE(log.has("Unloaded 0 agents."));
  paged.setDebug(false);
  log.lines.clear();
  paged.loadAgents(9, 9, 1);
  EXPECT_TRUE(log.lines.empty());
  // The manager's lists hold plain pointers; the test created these characters and deletes them
  // while the crowd still exists.
  for (PointCharacter* c : crowdOf) delete c;
  sm_->destroyCamera(eye);
}
