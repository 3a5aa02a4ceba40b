// A scene's physics world: settings, the frame step and the reset.
#include "plugins/qv7engine/physics/qv7_physic_world.h"

#include <exception>

#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/physics/qv7_body.h"

namespace QV7 {

SPhysicWorld::SPhysicWorld(SScene* scene) : scene_(scene) { initNewtonWorld(); }

void SPhysicWorld::initNewtonWorld()
{
  debugEnabled_ = enabled_ = debuggerShown_ = false;
  gravity_ = Ogre::Vector3(0, -9.81f, 0);
  solverModel_ = 0;
  resetPending_ = false;
  world_ = new OgreNewt::World(100.0f, 5, "main");
  world_->setThreadCount(2);
  SetPhysicFPS(120);
  debugger_ = world_->getDebugger();
}

SPhysicWorld::~SPhysicWorld()
{
  if (debuggerShown_) takeDebuggerDown();
  debugger_ = nullptr;
  delete world_;
}

void SPhysicWorld::takeDebuggerDown()
{
  debugger_->hideDebugInformation();
  debugger_->stopRaycastRecording();
  debugger_->deInit();
  debuggerShown_ = false;
}

void SPhysicWorld::SetPhysicWorldEnable(const bool& on)
{
  enabled_ = on;
  if (!world_ || !debugger_) return;
  if (on && debugEnabled_) SetPhysicDebugEnable(true);
  if (!on && debugEnabled_ && debuggerShown_) takeDebuggerDown();
}

void SPhysicWorld::SetPhysicDebugEnable(const bool& on)
{
  if (!debugger_) return;
  if (debuggerShown_) takeDebuggerDown();
  debugEnabled_ = on;
  if (on) {
    debugger_->init(scene_->GetOgreScenePointer());
    debugger_->startRaycastRecording(false);
    debuggerShown_ = true;
  }
}

void SPhysicWorld::SetPhysicFPS(const int& rate)
{
  fps_ = rate < 120 ? 120 : rate;
  if (world_) world_->setUpdateFPS(static_cast<float>(fps_), 6);
}

void SPhysicWorld::SetPhysicSolverModel(const int& model)
{
  if (world_) world_->setSolverModel(model);
  solverModel_ = model;
}

void SPhysicWorld::SetPhysicBodiesInitialState()
{
  for (const auto& [name, node] : scene_->GetNodes())
    if (node->GetBody()) node->StoreInitialPRS();
}

void SPhysicWorld::UpdatePhysic(const float& dt)
{
  lastSteps_ = 0;
  if (!world_) return;
  if (resetPending_) {
    world_->invalidateCache();
    resetPending_ = false;
  }
  if (!enabled_) return;
  try {
    lastSteps_ = world_->update(dt);
  } catch (const std::exception&) {
    // The frame is lost; the next one steps again.
    return;
  }
  if (debugEnabled_ && debugger_) debugger_->showDebugInformation();
}

void SPhysicWorld::ResetPhysicWorld()
{
  if (enabled_) {
    SetPhysicWorldEnable(false);
    resetPending_ = true;
    SetPhysicWorldEnable(true);
    UpdatePhysic(0);
  } else {
    resetPending_ = true;
  }
  // A body's reset may reach other nodes: walk a copy.
  const SScene::NodeMap nodes = scene_->GetNodes();
  for (const auto& [name, node] : nodes)
    if (SBody* body = node->GetBody()) body->Reset();
}

}  // namespace QV7
