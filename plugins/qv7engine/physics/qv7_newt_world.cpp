// The binding world: one Bullet world without gravity, stepped in fixed
// steps taken from an accumulator of frame time, with its debugger and
// joints.
#include <btBulletDynamicsCommon.h>

#include <algorithm>

#include "plugins/qv7engine/physics/qv7_newt.h"
#include "plugins/qv7engine/physics/qv7_newt_debugger.h"
#include "plugins/qv7engine/physics/qv7_newt_joint.h"

namespace OgreNewt {

World::World(float desiredFps, int maxUpdatesPerFrame, const std::string&)
{
  setUpdateFPS(desiredFps, maxUpdatesPerFrame);
  config_ = new btDefaultCollisionConfiguration();
  dispatcher_ = new btCollisionDispatcher(config_);
  dispatcher_->setNearCallback(nearCallback);
  broadphase_ = new btDbvtBroadphase();
  solver_ = new btSequentialImpulseConstraintSolver();
  dynamics_ = new btDiscreteDynamicsWorld(dispatcher_, broadphase_, solver_, config_);
  dynamics_->setGravity(btVector3(0, 0, 0));
  defaultMaterial_ = new MaterialID(this, 0);
  debugger_ = new Debugger(this);
  setSolverModel(1);
}

World::~World()
{
  delete debugger_;
  debugger_ = nullptr;
  // Joints go before the bodies they hold; their owners keep the objects.
  while (!joints_.empty()) Joint::destructorCallback(joints_.back());
  delete defaultMaterial_;
  defaultMaterial_ = nullptr;
  // Bodies still alive lose their Bullet side and stay inert.
  while (first_) {
    Body* body = first_;
    body->reinsert(false);
    unlink(body);
    delete body->body_;
    body->body_ = nullptr;
    Collision::destroyBulletShape(body->shape_);
    body->shape_ = body->inner_ = nullptr;
  }
  delete dynamics_;
  delete solver_;
  delete broadphase_;
  delete dispatcher_;
  delete config_;
}

void World::setUpdateFPS(float desiredFps, int maxUpdatesPerFrame)
{
  maxTicksPerFrame_ = maxUpdatesPerFrame > 0 ? maxUpdatesPerFrame : 1;
  if (desiredFps < 120.0f) {
    updateFPS_ = 120.0f;
    timestep_ = 0.008333334f;
  } else if (desiredFps > 600.0f) {
    updateFPS_ = 600.0f;
    timestep_ = 0.0016666667f;
  } else {
    updateFPS_ = desiredFps;
    timestep_ = 1.0f / desiredFps;
  }
  timeAccumulator_ = 0;
}

// Steps while at least one clamped frame is left: the remainder always
// stays below the clamped frame time, so no update exceeds the maximum.
int World::update(float timestep)
{
  const float clamped = std::min(static_cast<float>(maxTicksPerFrame_) * timestep_, timestep);
  timeAccumulator_ += clamped;
  int steps = 0;
  while (timeAccumulator_ >= clamped) {
    step();
    steps++;
    timeAccumulator_ -= timestep_;
  }
  for (Body* body = first_; body; body = body->next_) body->updateNode(1.0f);
  return steps;
}

// One Newton step: every force callback (sleeping and frozen bodies too),
// one Bullet step of the fixed length, then the poses of the bodies that
// moved.
void World::step()
{
  for (Body* body = first_; body;) {
    Body* next = body->next_;  // a callback may not delete its own body, but keep the walk safe
    if (body->forceCallback_ && body->body_) body->forceCallback_(body, timestep_, 0);
    body = next;
  }
  runTriggers();
  for (Body* body = first_; body; body = body->next_)
    if (body->body_) body->lastForce_ = body->getForce();
  // A copy: a joint's step never adds or releases joints, but keep it safe.
  const std::vector<Joint*> joints = joints_;
  for (Joint* joint : joints) joint->preStep(timestep_);
  dynamics_->stepSimulation(timestep_, 0);
  for (Joint* joint : joints) joint->postStep(timestep_);
  for (Body* body = first_; body; body = body->next_) {
    if (!body->body_) continue;
    body->dampRotation(timestep_);
    body->newtonTransform();
    body->solvedVelocity_ = body->getVelocity();
    body->solvedOmega_ = body->getOmega();
  }
  stepCount_++;
}

// A trigger's visitors are the dynamic bodies whose boxes meet its box.
void World::runTriggers()
{
  for (Body* trigger = first_; trigger; trigger = trigger->next_) {
    if (!trigger->trigger_ || !trigger->insideNotify_ || !trigger->body_) continue;
    const Ogre::AxisAlignedBox box = trigger->getAABB();
    for (Body* visitor = first_; visitor; visitor = visitor->next_)
      if (visitor != trigger && visitor->body_ && !visitor->trigger_ && visitor->mass_ > 0 &&
          box.intersects(visitor->getAABB()))
        trigger->insideNotify_(visitor);
  }
}

void World::forEachBodyInAABB(const Ogre::AxisAlignedBox& box, const std::function<bool(Body*)>& callback) const
{
  for (Body* body = first_; body;) {
    Body* next = body->next_;
    if (body->body_ && box.intersects(body->getAABB()) && !callback(body)) return;
    body = next;
  }
}

void World::setSolverModel(int model)
{
  solverModel_ = std::max(model, 0) + 3;
  frictionModel_ = solverModel_;
  dynamics_->getSolverInfo().m_numIterations = 2 * solverModel_ + 2;
}

int World::getSolverIterations() const { return dynamics_->getSolverInfo().m_numIterations; }

// Every body leaves the broadphase and comes back: removing pairs alone
// would leave them gone until a body moved out of its fattened box.
void World::invalidateCache()
{
  for (Body* body = first_; body; body = body->next_) {
    if (!body->body_ || !body->inWorld_) continue;
    body->reinsert(false);
    body->reinsert(true);
  }
}

void World::link(Body* body)
{
  body->prev_ = last_;
  body->next_ = nullptr;
  if (last_)
    last_->next_ = body;
  else
    first_ = body;
  last_ = body;
  bodyCount_++;
}

void World::unlink(Body* body)
{
  if (body->prev_)
    body->prev_->next_ = body->next_;
  else
    first_ = body->next_;
  if (body->next_)
    body->next_->prev_ = body->prev_;
  else
    last_ = body->prev_;
  body->prev_ = body->next_ = nullptr;
  bodyCount_--;
}

}  // namespace OgreNewt
