// How the camera natives read their camera and floats and give their
// results. A native with argc arguments finds argument i at depth
// argc - 1 - i and leaves one result where the first lay. A float word that
// reads as NaN (nil included) or -0.0 is 0.0; a float result of either zero
// is the word 0 and a NaN is nil, in tuples too.
#pragma once
#include <OgreVector.h>

#include <cstdint>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_state.h"

namespace QV7camArgs {

using QV7args::arg;

// The camera a value holds; null for nil, a node that is gone or a node of
// another kind.
inline QV7::SCamera* cameraOf(Mmachine* m, int32_t value)
{
  if (value == NIL) return nullptr;
  auto* node = static_cast<QV7::SNode*>(QV7ww.MMreadPointer(m, value));
  if (!node || node->GetNodeType() != QV7::SNode::SO_CAMERA) return nullptr;
  return static_cast<QV7::SCamera*>(node);
}

inline float floatOf(int32_t w)
{
  const float f = QV7args::floatOf(w);
  return f == 0.0f ? 0.0f : f;
}
using QV7args::floatWord;

inline int give(Mmachine* m, int argc, int32_t result) { return QV7args::answer(m, argc, result); }
inline int giveNil(Mmachine* m, int argc) { return give(m, argc, NIL); }
inline int giveFloat(Mmachine* m, int argc, float f) { return give(m, argc, floatWord(f)); }
inline int giveInt(Mmachine* m, int argc, int64_t n) { return give(m, argc, ITOO(static_cast<int32_t>(n))); }

using QV7args::giveBuilt;
// Pushes a tuple of the floats; false when the heap is full.
inline bool pushFloats(Mmachine* m, const float* f, int n)
{
  for (int i = 0; i < n; i++)
    if (QV7ww.MMpush(m, floatWord(f[i])) < 0) return false;
  return QV7args::makeTuple(m, n);
}
inline int giveFloats(Mmachine* m, int argc, const float* f, int n)
{
  return giveBuilt(m, argc, [&] { return pushFloats(m, f, n); });
}
inline int giveVector(Mmachine* m, int argc, const Ogre::Vector3& v) { return giveFloats(m, argc, v.ptr(), 3); }

}  // namespace QV7camArgs
