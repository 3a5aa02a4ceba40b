// One library crowd over the builder's navigation mesh: agents added and
// removed, sent to targets or given velocities, a trail of positions per
// agent, and whether an agent is at its path's end.
#pragma once
#include <OgreVector.h>
#include <recastnavigation/DetourCrowd.h>
#include <recastnavigation/DetourObstacleAvoidance.h>

#include <vector>

class OgreRecast;

class OgreDetourCrowd {
 public:
  static constexpr int MAX_AGENTS = 128;
  static constexpr int AGENT_MAX_TRAIL = 64;

  explicit OgreDetourCrowd(OgreRecast* recast);
  ~OgreDetourCrowd();
  OgreDetourCrowd(const OgreDetourCrowd&) = delete;
  OgreDetourCrowd& operator=(const OgreDetourCrowd&) = delete;

  void updateTick(const float dt);
  int addAgent(const Ogre::Vector3& position, float radius, float height, float maxAcceleration, float maxSpeed);
  void removeAgent(const int idx);
  const dtCrowdAgent* getAgent(int id) const;
  int getMaxNbAgents() const;
  std::vector<dtCrowdAgent*> getActiveAgents();
  std::vector<int> getActiveAgentIds();
  void setMoveTarget(Ogre::Vector3 position, bool adjust);
  bool setMoveTarget(int agentId, Ogre::Vector3 position, bool adjust);
  Ogre::Vector3 getLastDestination() const;
  bool requestVelocity(int agentId, Ogre::Vector3 velocity);
  bool stopAgent(int agentId);

  // (to - from) in the ground plane, scaled to speed; zero when the two
  // points share x and z, where no direction exists.
  static void calcVel(float* velocity, const float* position, const float* target, const float speed);
  static Ogre::Vector3 calcVel(Ogre::Vector3 position, Ogre::Vector3 target, float speed);
  // The x-z distance to the path's end (its last corner, or the move target
  // once the agent stands on it), at most maxRange.
  static float getDistanceToGoal(const dtCrowdAgent* agent, const float maxRange);
  static bool destinationReached(const dtCrowdAgent* agent, const float maxDistanceFromTarget);

  float getAgentRadius() const;
  float getAgentHeight() const;
  dtCrowd* getCrowd() { return m_crowd; }
  OgreRecast* getRecast() { return m_recast; }
  // The library's parameters of an agent made by addAgent: what it sends.
  dtCrowdAgentParams agentParams(float radius, float height, float maxAcceleration, float maxSpeed) const;

  dtCrowd* m_crowd;
  OgreRecast* m_recast;
  dtPolyRef m_targetRef = 0;
  float m_targetPos[3] = {0, 0, 0};

 protected:
  float m_trails[MAX_AGENTS][AGENT_MAX_TRAIL * 3] = {};
  int m_trailIndex[MAX_AGENTS] = {};
  dtCrowdAgentDebugInfo m_agentDebug{};
  dtObstacleAvoidanceDebugData* m_vod = nullptr;
  bool m_anticipateTurns = true;
  bool m_optimizeVis = true;
  bool m_optimizeTopo = true;
  bool m_obstacleAvoidance = true;
  bool m_separation = false;
  float m_obstacleAvoidanceType = 3.0f;
  float m_separationWeight = 1.5f;
};
