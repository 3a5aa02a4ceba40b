// How the scene-object natives read nodes, vectors and quaternions and give
// their results. A native with argc arguments finds argument i at depth
// argc - 1 - i and leaves one result where the first lay. A script
// quaternion is [x y z w]; the renderer's keeps w first.
#pragma once
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <cstdint>

#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_node.h"
#include "plugins/qv7engine/core/qv7_state.h"

namespace QV7objArgs {

using QV7args::arg;

// The node a value holds; null for nil or a node that is gone.
inline QV7::SNode* nodeOf(Mmachine* m, int32_t value)
{
  return value == NIL ? nullptr : static_cast<QV7::SNode*>(QV7ww.MMreadPointer(m, value));
}
inline bool isBone(const QV7::SNode* n) { return n->GetNodeType() == QV7::SNode::SO_BONE; }

// The n floats of a tuple; false for a nil tuple or a nil component. A NaN
// reads 0.0.
inline bool floatsOf(Mmachine* m, int32_t w, int n, float* out)
{
  if (w == NIL) return false;
  for (int i = 0; i < n; i++) {
    const int32_t c = QV7args::field(m, w, i);
    if (c == NIL) return false;
    out[i] = QV7args::floatOf(c);
  }
  return true;
}
inline bool vectorOf(Mmachine* m, int32_t w, Ogre::Vector3& v) { return floatsOf(m, w, 3, v.ptr()); }
inline bool quaternionOf(Mmachine* m, int32_t w, Ogre::Quaternion& q)
{
  float f[4];
  if (!floatsOf(m, w, 4, f)) return false;
  q = Ogre::Quaternion(f[3], f[0], f[1], f[2]);
  return true;
}

// Sets the result in the first argument's place; 0.
inline int give(Mmachine* m, int argc, int32_t result) { return QV7args::answer(m, argc, result); }
inline int giveNil(Mmachine* m, int argc) { return give(m, argc, NIL); }

// (node): a node operation without arguments; 1.
template <void (QV7::SNode::*Do)()>
int plain(Mmachine* m)
{
  QV7::SNode* node = nodeOf(m, arg(m, 1, 0));
  if (!node) return giveNil(m, 1);
  (node->*Do)();
  return give(m, 1, ITOO(1));
}

// Gives a tuple of the floats: nil and -1 when it cannot be allocated.
inline int giveFloats(Mmachine* m, int argc, const float* f, int n)
{
  for (int i = 1; i < argc; i++) QV7ww.MMpull(m);
  const int32_t entry = QV7ww.MMgetPP(m);
  bool built = true;
  for (int i = 0; built && i < n; i++) built = QV7ww.MMpush(m, QV7args::floatWord(f[i])) >= 0;
  if (!built || !QV7args::makeTuple(m, n)) {
    QV7ww.MMsetPP(m, entry);
    if (argc > 0) QV7ww.MMset(m, 0, NIL);
    return -1;
  }
  const int32_t tuple = QV7ww.MMpull(m);
  if (argc == 0) return QV7ww.MMpush(m, tuple) < 0 ? -1 : 0;
  QV7ww.MMset(m, 0, tuple);
  return 0;
}
inline int giveVector(Mmachine* m, int argc, const Ogre::Vector3& v) { return giveFloats(m, argc, v.ptr(), 3); }
inline int giveQuaternion(Mmachine* m, int argc, const Ogre::Quaternion& q)
{
  const float f[4] = {q.x, q.y, q.z, q.w};
  return giveFloats(m, argc, f, 4);
}

}  // namespace QV7objArgs
