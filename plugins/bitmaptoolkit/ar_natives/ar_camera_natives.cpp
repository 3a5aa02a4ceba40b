// Camera parameters: script-owned, deleted with their object; the manager
// and its workers keep copies only, so deleting one is safe at any time.
#include <algorithm>
#include <exception>
#include <string>

#include "plugins/bitmaptoolkit/ar/camera_param.h"
#include "plugins/bitmaptoolkit/ar_natives/ar_natives.h"
#include "plugins/bitmaptoolkit/bt_kernel.h"
#include "plugins/bitmaptoolkit/bt_images.h"

namespace {

// The floats of a tuple of n elements; false for nil or a nil element.
bool floatsOf(Mmachine* m, int32_t tuple, int n, float* out)
{
  if (!ISREF(tuple) || ww.MMsize(m, OTOP(tuple)) < n) return false;
  for (int i = 0; i < n; i++) {
    const int32_t w = ww.MMfetch(m, OTOP(tuple), i);
    if (w == NIL) return false;
    out[i] = OTOF(w);
  }
  return true;
}

// Stack: the channel (top). Wraps the parameters in an object that owns
// them, or deletes them.
int makeCameraObject(Mmachine* m, ArCameraParam* camera)
{
  return ARnewObject(m, ARtypes.OBJARCAMERAPARAMKIVO, camera, [camera] { delete camera; });
}

struct FrameArguments {
  int width, height;
  float nearClip, farClip;
};

// Width, height, near and far (popped in that order from the top), with
// their defaults; false for a nil width or height.
bool frameArguments(Mmachine* m, FrameArguments& a)
{
  const int32_t farWord = ww.MMpull(m);
  const int32_t nearWord = ww.MMpull(m);
  const int32_t h = ww.MMpull(m);
  const int32_t w = ww.MMpull(m);
  if (w == NIL || h == NIL) return false;
  a.width = std::max(1, OTOI(w));
  a.height = std::max(1, OTOI(h));
  a.nearClip = nearWord == NIL ? 0.01f : OTOF(nearWord);
  a.farClip = farWord == NIL ? 10000.f : OTOF(farWord);
  return true;
}

}  // namespace

int destroyArCameraParamObj(Mmachine* m, int64_t, int32_t value)
{
  delete ARcameraOf(m, value);
  ww.MMclearPointer(m, value);
  ww.MMechostr(16, "ArCameraParam destroyed.\n");
  return 0;
}

int _CRarCameraParam(Mmachine* m)
{
  const int32_t pathWord = ww.MMpull(m);
  FrameArguments a;
  if (!frameArguments(m, a)) return ARanswerNil(m, 0);
  const std::string path = BTtextOf(m, pathWord);
  ArCameraParam* camera = nullptr;
  try {
    camera = new ArCameraParam(a.width, a.height, a.nearClip, a.farClip, path);
  } catch (const std::exception& e) {
    BTlogError("_CRarCameraParam", e.what());
    return ARanswerNil(m, 0);
  }
  return makeCameraObject(m, camera);
}

int _CRarCameraParamIntrinsics(Mmachine* m)
{
  const int32_t centreWord = ww.MMpull(m);
  const int32_t focalWord = ww.MMpull(m);
  FrameArguments a;
  if (!frameArguments(m, a)) return ARanswerNil(m, 0);
  const float side = static_cast<float>(std::max(a.width, a.height));
  float focal[2] = {side, side};
  float centre[2] = {a.width * 0.5f, a.height * 0.5f};
  // A tuple with a nil element leaves the default whole.
  float given[2];
  if (floatsOf(m, focalWord, 2, given)) std::copy(given, given + 2, focal);
  if (floatsOf(m, centreWord, 2, given)) std::copy(given, given + 2, centre);
  ArCameraParam* camera = nullptr;
  try {
    camera = new ArCameraParam(a.width, a.height, a.nearClip, a.farClip, Vector2(focal[0], focal[1]),
                               Vector2(centre[0], centre[1]));
  } catch (const std::exception& e) {
    BTlogError("_CRarCameraParamIntrinsics", e.what());
    return ARanswerNil(m, 0);
  }
  return makeCameraObject(m, camera);
}

int _DSarCameraParam(Mmachine* m) { return ARdeleteObject(m, ARtypes.OBJARCAMERAPARAMKIVO); }

int _SETcameraSensorsQuat(Mmachine* m)
{
  const int32_t tuple = ww.MMpull(m);
  ArCameraParam* camera = ARcameraOf(m, ww.MMget(m, 0));
  float q[4];
  if (!camera || !floatsOf(m, tuple, 4, q)) return ARanswerNil(m, 0);
  camera->SetCameraQuat(BtQuaternion(q[0], q[1], q[2], q[3]));
  return 0;
}

int _AddcameraSensorsImu(Mmachine* m)
{
  const int32_t time = ww.MMpull(m);
  const int32_t second = ww.MMpull(m);
  const int32_t first = ww.MMpull(m);
  ArCameraParam* camera = ARcameraOf(m, ww.MMget(m, 0));
  float a[3], b[3];
  if (!camera || !floatsOf(m, first, 3, a) || !floatsOf(m, second, 3, b)) return ARanswerNil(m, 0);
  camera->AddCameraImu(Vector3(a[0], a[1], a[2]), Vector3(b[0], b[1], b[2]), time == NIL ? 0.0 : OTOF(time));
  return 0;
}

int _SETcameraOffset(Mmachine* m)
{
  const int32_t tuple = ww.MMpull(m);
  ArCameraParam* camera = ARcameraOf(m, ww.MMget(m, 0));
  float v[3];
  if (!camera || !floatsOf(m, tuple, 3, v)) return ARanswerNil(m, 0);
  camera->SetCameraOffset(Vector3(v[0], v[1], v[2]));
  return 0;
}

int _GETcameraOffset(Mmachine* m)
{
  ArCameraParam* camera = ARcameraOf(m, ww.MMget(m, 0));
  if (!camera) return ARanswerNil(m, 0);
  const Vector3 o = camera->GetCameraOffset();
  const float v[3] = {o.x, o.y, o.z};
  return ARanswerFloats(m, v, 3);
}

int _GETarProjectionMatrix(Mmachine* m)
{
  const int32_t h = ww.MMpull(m);
  const int32_t w = ww.MMpull(m);
  ArCameraParam* camera = ARcameraOf(m, ww.MMget(m, 0));
  if (!camera || w == NIL || h == NIL) return ARanswerNil(m, 0);
  // A projection that cannot be computed (logged) has no values to give.
  double p[16];
  try {
    if (!camera->GetProjectionMatrix(p, OTOI(w), OTOI(h))) return ARanswerNil(m, 0);
  } catch (const std::exception& e) {
    BTlogError("_GETarProjectionMatrix", e.what());
    return ARanswerNil(m, 0);
  }
  // The outer tuple first, all nil, in the result's place: the collector
  // sees it through the stack while the rows are made.
  const int32_t outer = ww.MMmalloc(m, 4, MM_VALUES);
  if (outer < 0) {
    ww.MMset(m, 0, NIL);
    return -1;
  }
  for (int i = 0; i < 4; i++) ww.MMstore(m, outer, i, NIL);
  ww.MMset(m, 0, PTOO(outer));
  for (int i = 0; i < 4; i++) {
    const int32_t row = ww.MMmalloc(m, 4, MM_VALUES);
    if (row < 0) {
      ww.MMset(m, 0, NIL);
      return -1;
    }
    for (int j = 0; j < 4; j++) ww.MMstore(m, row, j, FTOO(static_cast<float>(p[i + 4 * j])));
    ww.MMstore(m, OTOP(ww.MMget(m, 0)), i, PTOO(row));
  }
  return 0;
}
