/*
 * Gives up one reference; true means the object is gone.
 */
#include "plugins/audio/caudio/caudio_refcounted.h"

namespace cAudio {

bool IRefCounted::drop()
{
  --RefCount;
  if (RefCount <= 0) {
    delete this;
    return true;
  }
  return false;
}

}  // namespace cAudio
