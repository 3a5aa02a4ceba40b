#include "plugins/qv7engine/qv7_work_queue.h"

#include <OgreRoot.h>

#include <chrono>

namespace QV7 {

namespace {
// How long a missed shutdown can keep a worker idle.
constexpr std::chrono::milliseconds kIdleLook(50);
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
  // The flag is not written under this lock, so a wake-up can still come
  // between the look and the wait: the wait is bounded, and the worker's
  // loop looks at the flag again.
  std::unique_lock<std::recursive_mutex> hold(mRequestMutex);
  mRequestCondition.wait_for(hold, kIdleLook, [this] { return !mRequestQueue.empty() || isShuttingDown(); });
}

void installWorkQueue(Ogre::Root* root)
{
  const auto* own = static_cast<const Ogre::DefaultWorkQueueBase*>(root->getWorkQueue());
  root->setWorkQueue(new SWorkQueue(*own));  // the root deletes the one it had
}

}  // namespace QV7
