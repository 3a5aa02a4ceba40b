// The root's work queue: OGRE's thread pool with a wait that cannot miss
// the shutdown. OGRE raises its shutdown flag and wakes the idle workers
// without the queue's lock, and a worker waits without looking at that
// flag: one that had just checked it slept through the wake-up, and the
// shutdown's join never returned.
#pragma once
#include <Threading/OgreDefaultWorkQueueStandard.h>

namespace QV7 {

class SWorkQueue : public Ogre::DefaultWorkQueue {
 public:
  // The pool as OGRE's root set up its own: the same worker count and
  // render-system access, the same name.
  explicit SWorkQueue(const Ogre::DefaultWorkQueueBase& like);
  // Joined here, while the workers still wait through this class.
  ~SWorkQueue() override;

 protected:
  void waitForNextRequest() override;
};

// Puts an SWorkQueue in place of the root's own; before anything starts it.
void installWorkQueue(Ogre::Root* root);

}  // namespace QV7
