// The library crowd of one navigation mesh.
#include "plugins/qv7engine/navigation/qv7_detour_crowd.h"

#include <OgreLogManager.h>
#include <recastnavigation/DetourCommon.h>

#include <cmath>
#include <cstring>

#include "plugins/qv7engine/navigation/qv7_ogre_recast.h"

// Without a mesh the crowd is left with no slots, and addAgent then returns -1. An agent count of
// 0 tells that the library crowd has not been initialised. The crowd keeps the mesh pointer, so
// this object has to be made again when the mesh is replaced.
OgreDetourCrowd::OgreDetourCrowd(OgreRecast* recast) : m_crowd(dtAllocCrowd()), m_recast(recast)
{
  if (!m_crowd) Ogre::LogManager::getSingleton().logMessage("Error: Could not allocate crowd instance.");
  m_vod = dtAllocObstacleAvoidanceDebugData();
  if (m_vod) m_vod->init(2048);
  // No agent has index -1, so the library's update records debug samples for none.
  m_agentDebug.idx = -1;
  m_agentDebug.vod = m_vod;
  dtNavMesh* nav = m_recast->m_navMesh;
  if (!nav || !m_crowd || m_crowd->getAgentCount() != 0) return;
  m_crowd->init(MAX_AGENTS, m_recast->getAgentRadius(), nav);
  // Polygons flagged 16 are closed to every agent.
  m_crowd->getEditableFilter(0)->setExcludeFlags(16);
  // Starts from the library's values in slot 0 and changes four of them. The crowd copies the
  // struct, so one local serves the four slots; an m_obstacleAvoidanceType of 3 picks the last
  // preset, {7, 3, 3}.
  dtObstacleAvoidanceParams params;
  std::memcpy(&params, m_crowd->getObstacleAvoidanceParams(0), sizeof(params));
  params.velBias = 0.5f;
  const unsigned char presets[4][3] = {{5, 2, 1}, {5, 2, 2}, {7, 2, 3}, {7, 3, 3}};
  for (int i = 0; i < 4; i++) {
    params.adaptiveDivs = presets[i][0];
    params.adaptiveRings = presets[i][1];
    params.adaptiveDepth = presets[i][2];
    m_crowd->setObstacleAvoidanceParams(i, &params);
  }
}

OgreDetourCrowd::~OgreDetourCrowd()
{
  dtFreeCrowd(m_crowd);
  dtFreeObstacleAvoidanceDebugData(m_vod);
}

void OgreDetourCrowd::updateTick(const float dt)
{
  if (!m_recast->m_navMesh || !m_crowd) return;
  m_crowd->update(dt, &m_agentDebug);
  for (int i = 0; i < m_crowd->getAgentCount(); ++i) {
    const dtCrowdAgent* ag = m_crowd->getAgent(i);
    if (!ag->active) continue;
    // A ring of 64 positions per agent: after index 63 comes 0, which overwrites the oldest.
    m_trailIndex[i] = (m_trailIndex[i] + 1) % AGENT_MAX_TRAIL;
    dtVcopy(&m_trails[i][m_trailIndex[i] * 3], ag->npos);
  }
  if (m_vod) m_vod->normalizeSamples();
}

dtCrowdAgentParams OgreDetourCrowd::agentParams(float radius, float height, float maxAcceleration, float maxSpeed) const
{
  dtCrowdAgentParams ap{};
  ap.radius = radius;
  ap.height = height;
  ap.maxAcceleration = maxAcceleration;
  ap.maxSpeed = maxSpeed;
  // A radius of 0.5 and a speed of 3 give a collision range of 3 and, on the next line, a path
  // range of 2.5.
  ap.collisionQueryRange = 2 * maxSpeed * radius;
  ap.pathOptimizationRange = 5 * radius;
  // Has an effect only when DT_CROWD_SEPARATION is set below.
  ap.separationWeight = m_separationWeight;
  ap.updateFlags = 0;
  if (m_anticipateTurns) ap.updateFlags |= DT_CROWD_ANTICIPATE_TURNS;
  if (m_optimizeVis) ap.updateFlags |= DT_CROWD_OPTIMIZE_VIS;
  if (m_optimizeTopo) ap.updateFlags |= DT_CROWD_OPTIMIZE_TOPO;
  if (m_obstacleAvoidance) ap.updateFlags |= DT_CROWD_OBSTACLE_AVOIDANCE;
  if (m_separation) ap.updateFlags |= DT_CROWD_SEPARATION;
  ap.obstacleAvoidanceType = static_cast<unsigned char>(m_obstacleAvoidanceType);
  ap.queryFilterType = 0;
  ap.userData = nullptr;
  return ap;
}

int OgreDetourCrowd::addAgent(const Ogre::Vector3& position, float radius, float height, float maxAcceleration,
                              float maxSpeed)
{
  if (!m_crowd) return -1;
  const dtCrowdAgentParams ap = agentParams(radius, height, maxAcceleration, maxSpeed);
  float p[3];
  OgreRecast::OgreVect3ToFloatA(position, p);
  const int idx = m_crowd->addAgent(p, &ap);
  if (idx == -1) return -1;
  // A new agent joins the last target that setMoveTarget found, whichever agent it was meant for.
  if (m_targetRef) m_crowd->requestMoveTarget(idx, m_targetRef, m_targetPos);
  // Fills the whole ring with the start point, so the slot's former agent leaves no trace in it.
  for (int i = 0; i < AGENT_MAX_TRAIL; ++i) dtVcopy(&m_trails[idx][i * 3], p);
  m_trailIndex[idx] = 0;
  return idx;
}

void OgreDetourCrowd::removeAgent(const int idx)
{
  if (m_crowd && idx >= 0) m_crowd->removeAgent(idx);
}

const dtCrowdAgent* OgreDetourCrowd::getAgent(int id) const { return m_crowd ? m_crowd->getAgent(id) : nullptr; }

// The number of slots, not of agents in use, so loops over it have to test active.
int OgreDetourCrowd::getMaxNbAgents() const { return m_crowd ? m_crowd->getAgentCount() : 0; }

std::vector<dtCrowdAgent*> OgreDetourCrowd::getActiveAgents()
{
  std::vector<dtCrowdAgent*> out(getMaxNbAgents());
  const int n = m_crowd ? m_crowd->getActiveAgents(out.data(), static_cast<int>(out.size())) : 0;
  out.resize(n);
  return out;
}

std::vector<int> OgreDetourCrowd::getActiveAgentIds()
{
  std::vector<int> out;
  for (int i = 0; i < getMaxNbAgents(); i++)
    if (m_crowd->getAgent(i)->active) out.push_back(i);
  return out;
}

void OgreDetourCrowd::setMoveTarget(Ogre::Vector3 position, bool adjust)
{
  for (int id : getActiveAgentIds()) setMoveTarget(id, position, adjust);
}

// The nearest polygon goes into m_targetRef and m_targetPos, which the agents share: addAgent and
// getLastDestination read them later. With adjust the agent gets a straight velocity towards the
// raw position instead of a planned path.
bool OgreDetourCrowd::setMoveTarget(int agentId, Ogre::Vector3 position, bool adjust)
{
  if (!m_crowd || agentId < 0) return false;
  float p[3];
  OgreRecast::OgreVect3ToFloatA(position, p);
  const dtQueryFilter* filter = m_crowd->getFilter(0);
  // With no polygon within the query extents the reference is 0, and the move request below is
  // refused.
  m_crowd->getNavMeshQuery()->findNearestPoly(p, m_crowd->getQueryExtents(), filter, &m_targetRef, m_targetPos);
  if (!adjust) return m_crowd->requestMoveTarget(agentId, m_targetRef, m_targetPos);
  const dtCrowdAgent* ag = m_crowd->getAgent(agentId);
  if (!ag->active) return false;
  float vel[3];
  calcVel(vel, ag->npos, p, ag->params.maxSpeed);
  return m_crowd->requestMoveVelocity(agentId, vel);
}

Ogre::Vector3 OgreDetourCrowd::getLastDestination() const
{
  return Ogre::Vector3(m_targetPos[0], m_targetPos[1], m_targetPos[2]);
}

bool OgreDetourCrowd::requestVelocity(int agentId, Ogre::Vector3 velocity)
{
  if (!m_crowd || agentId < 0 || !m_crowd->getAgent(agentId)->active) return false;
  float v[3];
  OgreRecast::OgreVect3ToFloatA(velocity, v);
  return m_crowd->requestMoveVelocity(agentId, v);
}

// resetMoveTarget drops the path target; the zero velocity then becomes the agent's standing
// request.
bool OgreDetourCrowd::stopAgent(int agentId)
{
  if (!m_crowd || agentId < 0 || !m_crowd->resetMoveTarget(agentId)) return false;
  const float zero[3] = {0, 0, 0};
  return m_crowd->requestMoveVelocity(agentId, zero);
}

void OgreDetourCrowd::calcVel(float* velocity, const float* position, const float* target, const float speed)
{
  dtVsub(velocity, target, position);
  velocity[1] = 0;
  // From (0, 0, 0) to (3, 5, 4) at speed 2: y is dropped, the length is 5 and the result is (1.2,
  // 0, 1.6).
  const float len = std::sqrt(velocity[0] * velocity[0] + velocity[2] * velocity[2]);
  if (len == 0) {
    dtVset(velocity, 0, 0, 0);
    return;
  }
  dtVscale(velocity, velocity, speed / len);
}

Ogre::Vector3 OgreDetourCrowd::calcVel(Ogre::Vector3 position, Ogre::Vector3 target, float speed)
{
  float p[3], t[3], v[3];
  OgreRecast::OgreVect3ToFloatA(position, p);
  OgreRecast::OgreVect3ToFloatA(target, t);
  calcVel(v, p, t, speed);
  return Ogre::Vector3(v[0], v[1], v[2]);
}

float OgreDetourCrowd::getDistanceToGoal(const dtCrowdAgent* agent, const float maxRange)
{
  // Detour drops the last corner once the agent stands on it: the goal is
  // then the move target itself.
  if (!agent->ncorners) {
    if (agent->targetState != DT_CROWDAGENT_TARGET_VALID) return maxRange;
    return dtMin(dtVdist2D(agent->npos, agent->targetPos), maxRange);
  }
  // The corners are just the next few turns, so the last one is the goal only when it is flagged
  // as the path's end. Otherwise the goal is further off and maxRange is returned.
  const bool endOfPath = (agent->cornerFlags[agent->ncorners - 1] & DT_STRAIGHTPATH_END) != 0;
  if (endOfPath) return dtMin(dtVdist2D(agent->npos, &agent->cornerVerts[(agent->ncorners - 1) * 3]), maxRange);
  return maxRange;
}

// The distance is capped at the same limit, so the strict < makes a goal that is not yet in sight
// read as not reached; with <= each agent would count as arrived.
bool OgreDetourCrowd::destinationReached(const dtCrowdAgent* agent, const float maxDistanceFromTarget)
{
  return getDistanceToGoal(agent, maxDistanceFromTarget) < maxDistanceFromTarget;
}

float OgreDetourCrowd::getAgentRadius() const { return m_recast->getAgentRadius(); }
float OgreDetourCrowd::getAgentHeight() const { return m_recast->getAgentHeight(); }
