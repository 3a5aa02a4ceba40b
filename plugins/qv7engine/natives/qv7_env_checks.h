// The checks and answers every environment native shares.
#pragma once
#include <OgreException.h>
#include <OgreVector.h>

#include "kernel/package.h"

#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/environment/qv7_environment.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

namespace QV7envChecks {

using QV7::SEnvironment;
using QV7args::arg;

inline int giveNil(Mmachine* m, int argc) { return QV7args::answer(m, argc, NIL); }
inline int giveInt(Mmachine* m, int argc, int value) { return QV7args::answer(m, argc, ITOO(value)); }
inline int giveFloat(Mmachine* m, int argc, float value) { return QV7args::answer(m, argc, QV7args::floatWord(value)); }

// The checks every native shares, in their order: nil scene (silent),
// nil value where the native needs one (silent), the render guard (mask
// 2), a scene that is gone (mask 16). Null when the native is to give nil.
inline SEnvironment* environmentOf(Mmachine* m, const char* name, int argc, bool guard, bool valuesPresent = true)
{
  const int32_t sceneWord = arg(m, argc, 0);
  if (sceneWord == NIL || !valuesPresent) return nullptr;
  if (guard && kivoRoot && kivoRoot->IsRendering()) {
    QV7ww.MMechostr(2, "%s: Can not be called in a render callback\n", name);
    return nullptr;
  }
  QV7::SScene* scene = QV7sceneArgs::sceneOf(m, sceneWord);
  if (!scene) {
    QV7ww.MMechostr(16, "%s: Scene instance is NULL\n", name);
    return nullptr;
  }
  return scene->GetEnvironment();
}

inline bool allPresent(Mmachine* m, int argc)
{
  for (int i = 1; i < argc; i++)
    if (arg(m, argc, i) == NIL) return false;
  return true;
}

// A vector of the [F F F] tuple t refers to; nil elements and a nil tuple
// read as 0.0.
inline Ogre::Vector3 vectorOf(Mmachine* m, int32_t t)
{
  return Ogre::Vector3(QV7args::floatOf(QV7args::field(m, t, 0)), QV7args::floatOf(QV7args::field(m, t, 1)),
                       QV7args::floatOf(QV7args::field(m, t, 2)));
}

// Runs f; an engine or renderer error is logged as "<native>: <error>".
template <class F>
bool engine(const char* name, F&& f)
{
  try {
    f();
    return true;
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(16, "%s: %s\n", name, e.getFullDescription().c_str());
  } catch (const QV7::SException& e) {
    QV7ww.MMechostr(16, "%s: %s\n", name, e.GetDescription().c_str());
  }
  return false;
}

}  // namespace QV7envChecks

// The water's natives by name, or null.
NativeFunction QV7envWaterNative(const char* name);
