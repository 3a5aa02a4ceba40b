// The camera's projection for scripts: field of view, focal length, aspect
// ratio, frustum offset, clip distances, projection type, orthographic
// window, custom matrix, polygon mode and level-of-detail bias. The engine
// keeps its own limits (SCamera); the natives refuse what the rules below
// refuse and answer 1 for everything they pass on.
#include <OgreException.h>
#include <OgreMatrix4.h>

#include <string>
#include <unordered_map>

#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/natives/qv7_camera_args.h"
#include "plugins/qv7engine/natives/qv7_camera_natives.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using namespace QV7camArgs;
using QV7::SCamera;

namespace {

// What a float setter does with its value: nil refused or read as ifNil;
// 0.0 (NaN included) refused; any value not above 0 refused.
struct FloatRule {
  bool nilRefused;
  float ifNil;
  bool zeroRefused;
  bool onlyPositive;
};
constexpr FloatRule kRefuseNilAndZero{true, 0.0f, true, false};
constexpr FloatRule kRefuseNil{true, 0.0f, false, false};
constexpr FloatRule kPositiveNilOne{false, 1.0f, true, true};

template <FloatRule Rule, void (SCamera::*Set)(float)>
int floatSetter(Mmachine* m)
{
  SCamera* camera = cameraOf(m, arg(m, 2, 0));
  const int32_t w = arg(m, 2, 1);
  if (!camera || (w == NIL && Rule.nilRefused)) return giveNil(m, 2);
  const float f = w == NIL ? Rule.ifNil : floatOf(w);
  if ((Rule.zeroRefused && f == 0.0f) || (Rule.onlyPositive && !(f > 0.0f))) return giveNil(m, 2);
  (camera->*Set)(f);
  return give(m, 2, ITOO(1));
}

template <float (SCamera::*Get)() const>
int floatGetter(Mmachine* m)
{
  SCamera* camera = cameraOf(m, arg(m, 1, 0));
  if (!camera) return giveNil(m, 1);
  return giveFloat(m, 1, (camera->*Get)());
}

// On for an integer of 1 or more; 0, negative integers and nil are off.
int QV7CameraSetAutoAspectRatio(Mmachine* m)
{
  SCamera* camera = cameraOf(m, arg(m, 2, 0));
  if (!camera) return giveNil(m, 2);
  camera->SetAutoAspectRatio(QV7args::flagOf(arg(m, 2, 1)));
  return give(m, 2, ITOO(1));
}

// (camera, horizontal, vertical); a nil offset is 0.0.
int QV7CameraSetFrustumOffset(Mmachine* m)
{
  SCamera* camera = cameraOf(m, arg(m, 3, 0));
  if (!camera) return giveNil(m, 3);
  camera->SetFrustumOffset(floatOf(arg(m, 3, 1)), floatOf(arg(m, 3, 2)));
  return give(m, 3, ITOO(1));
}

int QV7CameraGetFrustumOffset(Mmachine* m)
{
  SCamera* camera = cameraOf(m, arg(m, 1, 0));
  if (!camera) return giveNil(m, 1);
  const Ogre::Vector2 offset = camera->GetFrustumOffset();
  return giveFloats(m, 1, offset.ptr(), 2);
}

// (camera, width, height); either nil is refused.
int QV7CameraSetOrthoWindow(Mmachine* m)
{
  SCamera* camera = cameraOf(m, arg(m, 3, 0));
  const int32_t width = arg(m, 3, 1), height = arg(m, 3, 2);
  if (!camera || width == NIL || height == NIL) return giveNil(m, 3);
  camera->SetOrthoWindow({floatOf(width), floatOf(height)});
  return give(m, 3, ITOO(1));
}

int QV7CameraGetOrthoWindow(Mmachine* m)
{
  SCamera* camera = cameraOf(m, arg(m, 1, 0));
  if (!camera) return giveNil(m, 1);
  const std::pair<float, float> size = camera->GetOrthoWindow();
  const float f[2] = {size.first, size.second};
  return giveFloats(m, 1, f, 2);
}

// Script constants and the renderer's values they stand for.
struct Mapping {
  int script;
  int renderer;
};
constexpr Mapping kPolygonModes[] = {{1, Ogre::PM_POINTS}, {4, Ogre::PM_SOLID}, {8, Ogre::PM_WIREFRAME}};
constexpr Mapping kProjectionTypes[] = {{1, Ogre::PT_PERSPECTIVE}, {4, Ogre::PT_ORTHOGRAPHIC}};

template <size_t N>
const Mapping* byScript(const Mapping (&table)[N], int value)
{
  for (const Mapping& entry : table)
    if (entry.script == value) return &entry;
  return nullptr;
}
template <size_t N>
int32_t scriptWord(const Mapping (&table)[N], int value)
{
  for (const Mapping& entry : table)
    if (entry.renderer == value) return ITOO(entry.script);
  return NIL;
}

// (camera, constant): nil and -1 are refused; an integer that names no
// constant changes nothing and still answers 1.
template <class Apply>
int mappedSetter(Mmachine* m, const Mapping* (*find)(int), Apply apply)
{
  SCamera* camera = cameraOf(m, arg(m, 2, 0));
  const int32_t w = arg(m, 2, 1);
  if (!camera || w == NIL || OTOI(w) == -1) return giveNil(m, 2);
  if (const Mapping* entry = find(OTOI(w))) apply(camera, entry->renderer);
  return give(m, 2, ITOO(1));
}

int QV7CameraSetPolygonMode(Mmachine* m)
{
  return mappedSetter(m, [](int v) { return byScript(kPolygonModes, v); }, [](SCamera* camera, int mode) {
    camera->GetOgreCameraPointer()->setPolygonMode(static_cast<Ogre::PolygonMode>(mode));
  });
}
int QV7CameraGetPolygonMode(Mmachine* m)
{
  SCamera* camera = cameraOf(m, arg(m, 1, 0));
  if (!camera) return giveNil(m, 1);
  return give(m, 1, scriptWord(kPolygonModes, camera->GetOgreCameraPointer()->getPolygonMode()));
}

int QV7CameraSetProjectionType(Mmachine* m)
{
  return mappedSetter(m, [](int v) { return byScript(kProjectionTypes, v); }, [](SCamera* camera, int type) {
    camera->SetProjectionType(static_cast<Ogre::ProjectionType>(type));
  });
}
int QV7CameraGetProjectionType(Mmachine* m)
{
  SCamera* camera = cameraOf(m, arg(m, 1, 0));
  if (!camera) return giveNil(m, 1);
  return give(m, 1, scriptWord(kProjectionTypes, camera->GetProjectionType()));
}

// Runs f; an engine or renderer exception is logged (mask 16).
template <class F>
void matrixGuarded(F&& f)
{
  QV7guardedWith("QV7CameraSetProjectionMatrix matrix error : %s\n", std::forward<F>(f));
}

// (camera, rows): the matrix row by row, a nil element read as 0.0; nil
// gives the computed projection back. A nil row is refused and the camera
// keeps its matrix.
int QV7CameraSetProjectionMatrix(Mmachine* m)
{
  SCamera* camera = cameraOf(m, arg(m, 2, 0));
  if (!camera) return giveNil(m, 2);
  const int32_t rows = arg(m, 2, 1);
  if (rows == NIL) {
    matrixGuarded([&] { camera->SetCustomProjectionMatrix(false, Ogre::Matrix4::IDENTITY); });
    return give(m, 2, ITOO(1));
  }
  Ogre::Matrix4 matrix;
  for (int i = 0; i < 4; i++) {
    const int32_t row = QV7args::field(m, rows, i);
    if (row == NIL) return giveNil(m, 2);
    for (int j = 0; j < 4; j++) matrix[i][j] = floatOf(QV7args::field(m, row, j));
  }
  matrixGuarded([&] { camera->SetCustomProjectionMatrix(true, matrix); });
  return give(m, 2, ITOO(1));
}

// The render-system-independent projection: four rows of four floats.
int QV7CameraGetProjectionMatrix(Mmachine* m)
{
  SCamera* camera = cameraOf(m, arg(m, 1, 0));
  if (!camera) return giveNil(m, 1);
  const Ogre::Matrix4 matrix = camera->GetProjectionMatrix();
  return giveBuilt(m, 1, [&] {
    for (int i = 0; i < 4; i++)
      if (!pushFloats(m, matrix[i], 4)) return false;
    return QV7args::makeTuple(m, 4);
  });
}

}  // namespace

NativeFunction QV7cameraProjectionNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7CameraSetFocalLength", floatSetter<kRefuseNilAndZero, &SCamera::SetFocalLength>},
      {"QV7CameraGetFocalLength", floatGetter<&SCamera::GetFocalLength>},
      {"QV7CameraSetFOVy", floatSetter<kRefuseNil, &SCamera::SetFOVy>},
      {"QV7CameraGetFOVy", floatGetter<&SCamera::GetFOVy>},
      {"QV7CameraSetLODbias", floatSetter<kPositiveNilOne, &SCamera::SetLODbias>},
      {"QV7CameraGetLODbias", floatGetter<&SCamera::GetLODbias>},
      {"QV7CameraSetAspectRatio", floatSetter<kRefuseNil, &SCamera::SetAspectRatio>},
      {"QV7CameraGetAspectRatio", floatGetter<&SCamera::GetAspectRatio>},
      {"QV7CameraSetAutoAspectRatio", QV7CameraSetAutoAspectRatio},
      {"QV7CameraSetFrustumOffset", QV7CameraSetFrustumOffset},
      {"QV7CameraGetFrustumOffset", QV7CameraGetFrustumOffset},
      {"QV7CameraSetPolygonMode", QV7CameraSetPolygonMode},
      {"QV7CameraGetPolygonMode", QV7CameraGetPolygonMode},
      {"QV7CameraSetNearClipDistance", floatSetter<kRefuseNilAndZero, &SCamera::SetNearClipDistance>},
      {"QV7CameraGetNearClipDistance", floatGetter<&SCamera::GetNearClipDistance>},
      {"QV7CameraSetFarClipDistance", floatSetter<kRefuseNil, &SCamera::SetFarClipDistance>},
      {"QV7CameraGetFarClipDistance", floatGetter<&SCamera::GetFarClipDistance>},
      {"QV7CameraSetProjectionType", QV7CameraSetProjectionType},
      {"QV7CameraGetProjectionType", QV7CameraGetProjectionType},
      {"QV7CameraSetOrthoWindow", QV7CameraSetOrthoWindow},
      {"QV7CameraGetOrthoWindow", QV7CameraGetOrthoWindow},
      {"QV7CameraSetProjectionMatrix", QV7CameraSetProjectionMatrix},
      {"QV7CameraGetProjectionMatrix", QV7CameraGetProjectionMatrix},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
