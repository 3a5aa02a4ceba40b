// A script's changes to a render target's listeners, as a viewport's
// compositor chain makes them, for the tests of callbacks that run around
// a window's drawing. The native `_listen` (fun [I] I) takes the first (1)
// or the second (2) extra listener off, or adds a new one (0).
#pragma once
#include <OgreRenderTarget.h>
#include <OgreRenderTargetListener.h>

#include <memory>
#include <vector>

#include "kernel/machine.h"

struct CountingListener : Ogre::RenderTargetListener {
  void preRenderTargetUpdate(const Ogre::RenderTargetEvent&) override { pre++; }
  void postRenderTargetUpdate(const Ogre::RenderTargetEvent&) override { post++; }
  int pre = 0, post = 0;
};

// The target's listeners: its own, then the two extra ones, then `last`,
// which a renderer loop disturbed by a change calls twice or not at all.
struct ListenerChanges {
  explicit ListenerChanges(Ogre::RenderTarget* t) : target(t) { place(); }
  ~ListenerChanges() { take(); }
  // Back to the extra listeners and a fresh `last`, the added ones gone.
  void place()
  {
    take();
    for (CountingListener& e : extra) target->addListener(&e);
    target->addListener(&last);
  }
  void take()
  {
    for (const auto& a : added) target->removeListener(a.get());
    for (CountingListener& e : extra) target->removeListener(&e);
    target->removeListener(&last);
    added.clear();
    last = CountingListener();
  }

  Ogre::RenderTarget* target;
  CountingListener extra[2];
  CountingListener last;
  std::vector<std::unique_ptr<CountingListener>> added;
};

// The changes `_listen` makes; set by the test for its life.
inline ListenerChanges*& QV7listenerChanges()
{
  static ListenerChanges* changes = nullptr;
  return changes;
}

inline int QV7changeListeners(Mmachine* m)
{
  const int which = OTOI(MMpull(m));
  ListenerChanges& c = *QV7listenerChanges();
  if (which == 0) {
    c.added.push_back(std::make_unique<CountingListener>());
    c.target->addListener(c.added.back().get());
  } else {
    c.target->removeListener(&c.extra[which - 1]);
  }
  return MMpush(m, ITOO(1));
}
