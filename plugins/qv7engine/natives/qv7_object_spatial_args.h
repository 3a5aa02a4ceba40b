// How the spatial queries of the scene-object package build their result
// tuples. A float of either zero is the word 0 and a NaN is nil, in every
// tuple. Each push may collect: what a builder reads from the heap is read
// right before its own push.
#pragma once
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <cstdint>

#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_state.h"

namespace QV7spatialArgs {

using QV7args::floatWord;

// Pushes a tuple of the n floats; false when the heap is full.
inline bool pushFloats(Mmachine* m, const float* f, int n)
{
  for (int i = 0; i < n; i++)
    if (QV7ww.MMpush(m, floatWord(f[i])) < 0) return false;
  return QV7args::makeTuple(m, n);
}
inline bool pushVector(Mmachine* m, const Ogre::Vector3& v) { return pushFloats(m, v.ptr(), 3); }
inline bool pushPair(Mmachine* m, const Ogre::Vector2& v) { return pushFloats(m, v.ptr(), 2); }
// [x y z w]: the scalar last.
inline bool pushQuaternion(Mmachine* m, const Ogre::Quaternion& q)
{
  const float f[4] = {q.x, q.y, q.z, q.w};
  return pushFloats(m, f, 4);
}

}  // namespace QV7spatialArgs
