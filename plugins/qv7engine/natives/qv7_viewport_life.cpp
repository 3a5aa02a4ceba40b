// A viewport's life as a script object: made in a buffer for a camera,
// destroyed through the kernel, resized and placed, the camera it shows,
// and the deferred-shading natives this engine answers without the mode.
#include <string>
#include <unordered_map>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/natives/qv7_viewport_args.h"
#include "plugins/qv7engine/natives/qv7_viewport_natives.h"

using namespace QV7vpArgs;
using QV7::SViewPort;

namespace {

int64_t handleOf(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

constexpr int kCreateArgs = 8;

// Stack: channel, buffer, camera, left, top, width, height, priority (top).
// The viewport is taken out of its buffer again when its object cannot be
// made: no viewport is drawn that no script can reach.
int QV7ViewportCreate(Mmachine* m)
{
  const int32_t channel = arg(m, kCreateArgs, 0), buffer = arg(m, kCreateArgs, 1);
  const int32_t camera = arg(m, kCreateArgs, 2), priority = arg(m, kCreateArgs, 7);
  int32_t dims[4];
  bool missing = camera == NIL;
  for (int i = 0; i < 4; i++) {
    dims[i] = arg(m, kCreateArgs, 3 + i);
    missing = missing || dims[i] == NIL;
  }
  if (channel == NIL || buffer == NIL || missing) {
    logLine(16, channel == NIL  ? "QV7ViewportCreate : Channel is NIL\n "
                : buffer == NIL ? "QV7ViewportCreate : Buffer is NIL\n "
                                : "QV7ViewportCreate : Invalid parameters \n ");
    return giveNil(m, kCreateArgs);
  }
  auto* window = static_cast<QV7::SWindow*>(QV7ww.MMreadPointer(m, buffer));
  auto* node = static_cast<QV7::SNode*>(QV7ww.MMreadPointer(m, camera));
  if (!window || !node) return giveNil(m, kCreateArgs);
  if (node->GetNodeType() != QV7::SNode::SO_CAMERA) {
    logLine(16, "QV7ViewportCreate : Invalid parameters \n ");
    return giveNil(m, kCreateArgs);
  }
  float left = QV7args::floatOf(dims[0]), top = QV7args::floatOf(dims[1]);
  float width = QV7args::floatOf(dims[2]), height = QV7args::floatOf(dims[3]);
  const int order = QV7args::intOf(priority, 0);
  SViewPort* viewport = nullptr;
  try {
    viewport = window->CreateViewport(static_cast<QV7::SCamera*>(node), order, left, top, width, height);
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(16, "Cannot create viewport : %s\n", e.getDescription().c_str());
  } catch (const QV7::SException& e) {
    QV7ww.MMechostr(16, "Cannot create viewport : %s\n", e.GetDescription().c_str());
  }
  if (!viewport) return giveNil(m, kCreateArgs);

  // The channel's word is the result's place.
  for (int i = 1; i < kCreateArgs; i++) QV7ww.MMpull(m);
  const int32_t depth = QV7ww.MMgetPP(m);
  const int rc = createViewport(m, channel, viewport);
  if (rc < 0) {
    QV7ww.MMsetPP(m, depth);
    QV7ww.MMset(m, 0, NIL);
    window->DeleteViewport(viewport);
    return -1;
  }
  const int32_t value = QV7ww.MMpull(m);
  QV7ww.MMset(m, 0, value);
  return rc;
}

// Its object's destroy callback takes the viewport out of its buffer.
int QV7ViewportDestroy(Mmachine* m)
{
  return reading(m, true, kVpNull, [m](SViewPort*) {
    QV7ww.OBJdelTM(m, QV7plugin.types[QV7T_VIEWPORT], QV7ww.MMget(m, 0));
    return ITOO(1);
  });
}

// (viewport, width, height) in pixels; a size below 1 is refused.
int QV7ViewportResize(Mmachine* m)
{
  const int32_t value = arg(m, 3, 0), w = arg(m, 3, 1), h = arg(m, 3, 2);
  if (value == NIL || w == NIL || h == NIL || OTOI(w) < 1 || OTOI(h) < 1) {
    logLine(16, "viewport is NULL \n");
    return giveNil(m, 3);
  }
  SViewPort* v = live(m, value);
  if (!v || !guarded([&] { v->ResizeToWindow(OTOI(w), OTOI(h)); })) return giveNil(m, 3);
  return give(m, 3, ITOO(1));
}

// (viewport, left, top, width, height) in fractions of the buffer, taken
// as they are; every value is needed.
int QV7ViewportSetPositionSize(Mmachine* m)
{
  const int32_t value = arg(m, 5, 0);
  if (value == NIL) return giveNil(m, 5);
  float f[4];
  for (int i = 0; i < 4; i++) {
    const int32_t w = arg(m, 5, 1 + i);
    if (w == NIL) {
      logLine(16, kVpNull);
      return giveNil(m, 5);
    }
    f[i] = QV7args::floatOf(w);
  }
  SViewPort* v = live(m, value);
  if (!v || !guarded([&] { v->SetPositionAndSize(f[0], f[1], f[2], f[3]); })) return giveNil(m, 5);
  return give(m, 5, ITOO(1));
}

int QV7ViewportGetPositionSize(Mmachine* m)
{
  const int32_t value = arg(m, 1, 0);
  SViewPort* v = value == NIL ? nullptr : live(m, value);
  if (!v) return giveNil(m, 1);
  const int32_t words[4] = {floatWord(v->GetLeft()), floatWord(v->GetTop()), floatWord(v->GetWidth()),
                            floatWord(v->GetHeight())};
  return giveWords(m, 1, words, 4);
}

int QV7ViewportGetPixelPositionSize(Mmachine* m)
{
  const int32_t value = arg(m, 1, 0);
  SViewPort* v = value == NIL ? nullptr : live(m, value);
  if (!v) return giveNil(m, 1);
  const int32_t words[4] = {ITOO(v->GetLeftPixels()), ITOO(v->GetTopPixels()), ITOO(v->GetWidthPixels()),
                            ITOO(v->GetHeightPixels())};
  return giveWords(m, 1, words, 4);
}

// The camera's object, found by the camera's address; nil without one.
int QV7ViewportGetCamera(Mmachine* m)
{
  return reading(m, false, kVpNull, [m](SViewPort* v) -> int32_t {
    if (!v->GetCamera()) return NIL;
    const int32_t record = QV7ww.OBJfindTH(m, QV7plugin.types[QV7T_OBJECT], handleOf(v->GetCamera()));
    return record < 0 ? NIL : QV7ww.MMfetch(m, record, 0);
  });
}

int QV7ViewportGetPriority(Mmachine* m)
{
  return reading(m, true, kVpNull, [](SViewPort* v) { return ITOO(v->GetPriority()); });
}

// The deferred mode is not part of this engine: a live viewport's caller
// is told so, and gets 0 from the getters, 1 from the setters.
constexpr const char* kNoDeferred = "Deferred mode is not available.\n";
int deferredGetter(Mmachine* m)
{
  return reading(m, true, kVpNull, [](SViewPort*) {
    logLine(16, kNoDeferred);
    return ITOO(0);
  });
}
int deferredSetter(Mmachine* m)
{
  return setting(m, false, kVpNull, [](SViewPort*, int32_t) { logLine(16, kNoDeferred); });
}

}  // namespace

NativeFunction QV7viewportLifeNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7ViewportCreate", QV7ViewportCreate},
      {"QV7ViewportDestroy", QV7ViewportDestroy},
      {"QV7ViewportResize", QV7ViewportResize},
      {"QV7ViewportGetPriority", QV7ViewportGetPriority},
      {"QV7ViewportSetPositionSize", QV7ViewportSetPositionSize},
      {"QV7ViewportSetDeferredEnabled", deferredSetter},
      {"QV7ViewportGetDeferredEnabled", deferredGetter},
      {"QV7ViewportGetDeferredAntiAliasingMode", deferredGetter},
      {"QV7ViewportSetDeferredAntiAliasingMode", deferredSetter},
      {"QV7ViewportGetDeferredDebugMode", deferredGetter},
      {"QV7ViewportSetDeferredDebugMode", deferredSetter},
      {"QV7ViewportGetPositionSize", QV7ViewportGetPositionSize},
      {"QV7ViewportGetPixelPositionSize", QV7ViewportGetPixelPositionSize},
      {"QV7ViewportGetCamera", QV7ViewportGetCamera},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
