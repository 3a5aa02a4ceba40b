// What the cube-map and reflection-map natives share: their node check,
// the flags they read and the guard that logs an engine refusal.
#pragma once
#include <OgreException.h>

#include <stdexcept>

#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_state.h"

namespace QV7envmapArgs {

inline int give(Mmachine* m, int argc, int32_t result) { return QV7args::answer(m, argc, result); }
inline int giveNil(Mmachine* m, int argc) { return give(m, argc, NIL); }
inline int giveInt(Mmachine* m, int argc, int value) { return give(m, argc, ITOO(value)); }

// The node of that kind a value holds; null for nil, a node that is gone
// or a node of another kind.
template <class T>
T* nodeOf(Mmachine* m, int32_t value, QV7::SNode::NodeType type)
{
  if (value == NIL) return nullptr;
  auto* node = static_cast<QV7::SNode*>(QV7ww.MMreadPointer(m, value));
  if (!node || node->GetNodeType() != type) return nullptr;
  return static_cast<T*>(node);
}

// An enable or update flag: nil and -1 are none; 1 and more on, 0 and
// other negatives off.
inline bool flagGiven(int32_t w) { return w != NIL && w != ITOO(-1); }

// Runs f; an engine, renderer or range error is logged with the mask as
// "An exception has occurred: %s\n" and false comes back.
template <class F>
bool guarded(int mask, F&& f)
{
  const char* format = "An exception has occurred: %s\n";
  try {
    f();
    return true;
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(mask, format, e.getDescription().c_str());
  } catch (const QV7::SException& e) {
    QV7ww.MMechostr(mask, format, e.GetDescription().c_str());
  } catch (const std::out_of_range& e) {
    QV7ww.MMechostr(mask, format, e.what());
  }
  return false;
}

}  // namespace QV7envmapArgs
