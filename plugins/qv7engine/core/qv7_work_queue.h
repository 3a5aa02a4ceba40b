// The root's work queue: OGRE's thread pool with a wait that cannot miss
// the shutdown. OGRE's worker looks at the shutdown flag outside the
// queue's lock and then waits without looking again, so one that has just
// seen the flag down can sleep through the shutdown's wake-up, and the join
// never returns. Here a worker looks at the flag under the lock, and the
// wake-up is sent under it.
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
  void notifyWorkers() override;
};

// Puts an SWorkQueue in place of the root's own; before anything starts it.
void installWorkQueue(Ogre::Root* root);

}  // namespace QV7
