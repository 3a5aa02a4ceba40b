// The exception guard of the engine natives and the node creation they
// share (included by the scene natives' header).
#pragma once
#include <OgreException.h>

#include <string>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_state.h"

// Runs f; an engine or renderer exception is logged with mask 16 by
// format (one %s: the exception's description) and false comes back.
template <class F>
bool QV7guardedWith(const char* format, F&& f)
{
  try {
    f();
    return true;
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(16, format, e.getDescription().c_str());
  } catch (const QV7::SException& e) {
    QV7ww.MMechostr(16, format, e.GetDescription().c_str());
  }
  return false;
}

template <class F>
bool QV7sceneArgs::guarded(F&& f)
{
  return QV7guardedWith("An exception has occurred: %s\n", std::forward<F>(f));
}

template <class Make>
int QV7sceneArgs::createNode(Mmachine* m, Make make)
{
  const int32_t nameWord = QV7ww.MMpull(m);
  QV7::SScene* scene = sceneOf(m, QV7ww.MMget(m, 0));
  int32_t channel;
  if (!scene || nameWord == NIL || !channelOf(m, scene, channel)) return QV7args::answer(m, 1, NIL);
  const std::string name = QV7args::textOf(m, nameWord);
  QV7::SNode* node = nullptr;
  if (!QV7guardedWith("An exception has occurred : %s\n", [&] { node = make(scene, name); }))
    return QV7args::answer(m, 1, NIL);
  QV7ww.MMpull(m);
  const int rc = createObject(m, channel, node, scene);
  // A failed first push leaves the channel: the result is nil then.
  if (rc < 0) QV7ww.MMset(m, 0, NIL);
  return rc;
}
