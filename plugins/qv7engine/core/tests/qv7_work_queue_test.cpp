// The root's work queue: it keeps the pool OGRE's root set up, runs
// requests on its workers, and a shutdown always ends, however soon after
// the start it comes.
#include <OgreWorkQueue.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "plugins/qv7engine/core/qv7_work_queue.h"
#include "plugins/qv7engine/core/tests/qv7_blocks_fixture.h"

namespace {
// Answers every request with its own data, noting the thread it ran on.
struct EchoHandler : Ogre::WorkQueue::RequestHandler, Ogre::WorkQueue::ResponseHandler {
  std::thread::id ranOn;
  int answered = 0;
  Ogre::WorkQueue::Response* handleRequest(const Ogre::WorkQueue::Request* r, const Ogre::WorkQueue*) override
  {
    ranOn = std::this_thread::get_id();
    return OGRE_NEW Ogre::WorkQueue::Response(r, true, r->getData());
  }
  void handleResponse(const Ogre::WorkQueue::Response* r, const Ogre::WorkQueue*) override
  {
    if (r->succeeded() && Ogre::any_cast<int>(r->getData()) == 7) ++answered;
  }
};
}  // namespace

class Qv7WorkQueueTest : public Qv7BlocksTest {};

TEST_F(Qv7WorkQueueTest, TheRootsQueueKeepsItsPoolAndRunsRequestsOnItsWorkers)
{
  const auto* own = static_cast<const Ogre::DefaultWorkQueueBase*>(root_->getWorkQueue());
  const size_t workers = own->getWorkerThreadCount();
  const bool renderSystem = own->getWorkersCanAccessRenderSystem();
  const std::string name = own->getName();
  QV7::installWorkQueue(root_);
  auto* queue = dynamic_cast<QV7::SWorkQueue*>(root_->getWorkQueue());
  ASSERT_NE(queue, nullptr);
  EXPECT_EQ(queue->getWorkerThreadCount(), workers);
  EXPECT_EQ(queue->getWorkersCanAccessRenderSystem(), renderSystem);
  EXPECT_EQ(queue->getName(), name);

  EchoHandler echo;
  const Ogre::uint16 channel = queue->getChannel("Kivo/Echo");
  queue->addRequestHandler(channel, &echo);
  queue->addResponseHandler(channel, &echo);
  queue->startup();
  queue->addRequest(channel, 1, Ogre::Any(7));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (echo.answered == 0 && std::chrono::steady_clock::now() < deadline) {
    queue->processResponses();
    std::this_thread::yield();
  }
  EXPECT_EQ(echo.answered, 1) << "no answer within 60 s";
  EXPECT_NE(echo.ranOn, std::this_thread::get_id());
  queue->shutdown();
  queue->removeRequestHandler(channel, &echo);
  queue->removeResponseHandler(channel, &echo);
}

TEST_F(Qv7WorkQueueTest, AShutdownRightAfterTheStartEnds)
{
  // A worker that looks at the shutdown flag just before it is raised
  // must not sleep through the wake-up, or the join waits for ever. OGRE's
  // own wait meets that moment in about one start in two thousand with four
  // workers, hence the many starts below.
  QV7::installWorkQueue(root_);
  Ogre::DefaultWorkQueueBase* queue = static_cast<Ogre::DefaultWorkQueueBase*>(root_->getWorkQueue());
  queue->setWorkerThreadCount(4);
  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;
  std::atomic<int> cycles{0};
  // Up to 3000 starts, or 30 s of them: slow under qemu.
  const auto enough = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::thread cycling([&] {
    for (; cycles < 3000 && std::chrono::steady_clock::now() < enough; ++cycles) {
      queue->startup();
      queue->shutdown();
    }
    std::lock_guard<std::mutex> hold(lock);
    finished = true;
    changed.notify_all();
  });
  std::unique_lock<std::mutex> hold(lock);
  if (!changed.wait_for(hold, std::chrono::seconds(400), [&] { return finished; })) {
    // The stuck join cannot be undone: the failure is told, then the binary ends.
    ADD_FAILURE() << "shutdown still joining after " << cycles << " starts";
    fflush(stdout);
    std::_Exit(1);
  }
  hold.unlock();
  cycling.join();
  EXPECT_GT(cycles, 0);
}
