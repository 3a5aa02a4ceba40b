// What a viewport shows: world points as its pixels, rays from its camera
// through buffer pixels, the last frame's counts, and its picture written
// to an image file.
#include <exception>
#include <string>
#include <unordered_map>

#include "plugins/qv7engine/screenshot/qv7_screenshot.h"
#include "plugins/qv7engine/natives/qv7_viewport_args.h"
#include "plugins/qv7engine/natives/qv7_viewport_natives.h"

using namespace QV7vpArgs;
using QV7::SViewPort;

namespace {

// The largest side a written image may have: larger ones ask for more
// memory than a capture should take.
constexpr int kLargestSide = 16384;

// (viewport, [x y z]): the point's pixel in the viewport, each coordinate
// truncated; nil behind the camera, outside the view or without a camera.
int QV7ViewportGetPixelPositionFromWorldPos(Mmachine* m)
{
  const int32_t value = arg(m, 2, 0), point = arg(m, 2, 1);
  if (value == NIL || point == NIL) return giveNil(m, 2);
  SViewPort* v = live(m, value);
  if (!v) return giveNil(m, 2);
  Ogre::Vector3 p;
  for (int i = 0; i < 3; i++) {
    const int32_t c = QV7args::field(m, point, i);
    if (c == NIL) return giveNil(m, 2);
    p[i] = QV7args::floatOf(c);
  }
  Ogre::Vector2 pixel;
  if (!v->GetScreenPosFromWorldPos(p, pixel)) return giveNil(m, 2);
  const int32_t words[2] = {ITOO(static_cast<int32_t>(pixel.x)), ITOO(static_cast<int32_t>(pixel.y))};
  return giveWords(m, 2, words, 2);
}

// (viewport, x, y, distance), x and y pixels of the buffer: [point
// direction] of the camera's ray through the pixel, the point at the
// distance (nil reads 0.0) along it.
int QV7ViewportGetWorldPosFromPixelPosition(Mmachine* m)
{
  const int32_t value = arg(m, 4, 0), x = arg(m, 4, 1), y = arg(m, 4, 2);
  const float distance = QV7args::floatOf(arg(m, 4, 3));
  if (value == NIL || x == NIL || y == NIL) return giveNil(m, 4);
  SViewPort* v = live(m, value);
  if (!v) return giveNil(m, 4);
  Ogre::Vector3 point, direction;
  try {
    point = v->RayCastCamera(OTOI(x), OTOI(y), distance, direction);
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(2, "QV7ViewportGetWorldPosFromPixelPosition : %s\n", e.getDescription().c_str());
    return giveNil(m, 4);
  }
  for (int i = 1; i < 4; i++) QV7ww.MMpull(m);
  const int32_t entry = QV7ww.MMgetPP(m);
  const int32_t p[3] = {floatWord(point.x), floatWord(point.y), floatWord(point.z)};
  const int32_t d[3] = {floatWord(direction.x), floatWord(direction.y), floatWord(direction.z)};
  const bool built = pushWords(m, entry, p, 3) && QV7args::makeTuple(m, 3) && pushWords(m, entry, d, 3) &&
                     QV7args::makeTuple(m, 3);
  return QV7args::giveBuiltAt(m, entry, built && QV7args::makeTuple(m, 2));
}

int QV7ViewportGetTriangleCount(Mmachine* m)
{
  return reading(m, true, kVpNull, [](SViewPort* v) { return ITOO(static_cast<int32_t>(v->GetNumRenderedFaces())); });
}
int QV7ViewportGetBatchCount(Mmachine* m)
{
  return reading(m, true, kVpNull,
                 [](SViewPort* v) { return ITOO(static_cast<int32_t>(v->GetNumRenderedBatches())); });
}

// (viewport, path, width, height, overlays, alpha): the camera's picture at
// that size in the file; the flags are on for integers of 1 or more. A size
// that is nil, below 1 or above the largest side writes nothing.
int QV7ViewportWriteContent(Mmachine* m)
{
  constexpr int argc = 6;
  const int32_t value = arg(m, argc, 0), path = arg(m, argc, 1), width = arg(m, argc, 2),
                height = arg(m, argc, 3);
  const bool overlays = QV7args::flagOf(arg(m, argc, 4)), alpha = QV7args::flagOf(arg(m, argc, 5));
  if (value == NIL) {
    logLine(2, "QV7ViewportWriteContent : viewport is NIL \n");
    return giveNil(m, argc);
  }
  if (path == NIL) {
    logLine(2, "QV7ViewportWriteContent : file path is NIL \n");
    return giveNil(m, argc);
  }
  SViewPort* v = live(m, value);
  if (!v) return giveNil(m, argc);
  const auto sized = [](int32_t w) { return w != NIL && OTOI(w) >= 1 && OTOI(w) <= kLargestSide; };
  if (!sized(width) || !sized(height)) {
    QV7ww.MMechostr(2, "QV7ViewportWriteContent failed :%s", "invalid size");
    return giveNil(m, argc);
  }
  const std::string file = QV7args::textOf(m, path);
  try {
    QV7::SScreenshotManager shot(v, static_cast<uint32_t>(OTOI(width)), static_cast<uint32_t>(OTOI(height)),
                                 overlays, alpha);
    shot.MakeScreenshot(file);
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(2, "QV7ViewportWriteContent failed :%s", e.getDescription().c_str());
    return giveNil(m, argc);
  } catch (const std::exception& e) {
    QV7ww.MMechostr(2, "QV7ViewportWriteContent failed :%s", e.what());
    return giveNil(m, argc);
  }
  return give(m, argc, ITOO(1));
}

}  // namespace

NativeFunction QV7viewportViewNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7ViewportGetPixelPositionFromWorldPos", QV7ViewportGetPixelPositionFromWorldPos},
      {"QV7ViewportGetWorldPosFromPixelPosition", QV7ViewportGetWorldPosFromPixelPosition},
      {"QV7ViewportGetTriangleCount", QV7ViewportGetTriangleCount},
      {"QV7ViewportGetBatchCount", QV7ViewportGetBatchCount},
      {"QV7ViewportWriteContent", QV7ViewportWriteContent},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
