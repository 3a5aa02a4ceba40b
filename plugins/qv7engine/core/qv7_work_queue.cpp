#include "plugins/qv7engine/core/qv7_work_queue.h"

#include <OgreRoot.h>

#include <chrono>

namespace QV7 {

namespace {
// A backstop only, should a wake-up come some other way than
// notifyWorkers: an idle worker looks at the flag again this often.
constexpr std::chrono::seconds kIdleLook(1);
}  // namespace

SWorkQueue::SWorkQueue(const Ogre::DefaultWorkQueueBase& like) : Ogre::DefaultWorkQueue(like.getName())
{
  setWorkerThreadCount(like.getWorkerThreadCount());
  setWorkersCanAccessRenderSystem(like.getWorkersCanAccessRenderSystem());
  setResponseProcessingTimeLimit(like.getResponseProcessingTimeLimit());
}

SWorkQueue::~SWorkQueue() { shutdown(); }

void SWorkQueue::waitForNextRequest()
{
  std::unique_lock<std::recursive_mutex> hold(mRequestMutex);
  mRequestCondition.wait_for(hold, kIdleLook, [this] { return !mRequestQueue.empty() || isShuttingDown(); });
}

void SWorkQueue::notifyWorkers()
{
  // Under the lock: a worker between its look at the flag and its wait
  // holds it, so the wake-up comes once it waits. The lock is recursive,
  // as OGRE may notify with it held.
  std::lock_guard<std::recursive_mutex> hold(mRequestMutex);
  mRequestCondition.notify_all();
}

void installWorkQueue(Ogre::Root* root)
{
  const auto* own = static_cast<const Ogre::DefaultWorkQueueBase*>(root->getWorkQueue());
  root->setWorkQueue(new SWorkQueue(*own));  // the root deletes the one it had
}

}  // namespace QV7
