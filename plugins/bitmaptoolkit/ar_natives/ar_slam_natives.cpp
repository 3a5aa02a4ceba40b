// SLAM: no script object, the AR manager's one worker. Its settings are
// process-wide and outlive the worker.
#include <algorithm>
#include <exception>

#include "plugins/bitmaptoolkit/ar/manager.h"
#include "plugins/bitmaptoolkit/ar_natives/ar_natives.h"
#include "plugins/bitmaptoolkit/bt_images.h"
#include "plugins/bitmaptoolkit/bt_kernel.h"

namespace {

// The value, or its default for nil and -1.
int settingOr(int32_t w, int fallback) { return w == NIL || w == ITOO(-1) ? fallback : OTOI(w); }

// Pushes a new tuple of floats; nil when it cannot be allocated, which
// scripts see as no pose rather than as an error.
int pushFloats(Mmachine* m, const float* values, int n)
{
  if (ww.MMpush(m, NIL) != 0) return -1;
  const int32_t p = ww.MMmalloc(m, n, MM_VALUES);
  if (p < 0) return 0;
  for (int i = 0; i < n; i++) ww.MMstore(m, p, i, FTOO(values[i]));
  ww.MMset(m, 0, PTOO(p));
  return 0;
}

}  // namespace

int _SetSlamDetectorState(Mmachine* m)
{
  const bool on = ww.MMget(m, 0) != ITOO(0);
  try {
    // Starting the worker starts its thread, which may fail.
    ArManager::GetInstance()->EnableSlamDetector(on);
  } catch (const std::exception& e) {
    BTlogError("_SetSlamDetectorState", e.what());
  }
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

int _SetSlamDetectorParams(Mmachine* m)
{
  const int32_t maxWord = ww.MMpull(m);
  const int32_t minWord = ww.MMpull(m);
  const int32_t immatureWord = ww.MMpull(m);
  const int32_t pointWord = ww.MMget(m, 0);
  // The tracker divides by the densities and sizes its window and its
  // landmark list from the counts: none may fall below 1, nor the maximum
  // below the minimum.
  const int points = std::max(1, settingOr(pointWord, 650));
  const int immature = std::max(1, settingOr(immatureWord, 500));
  const int minFrames = std::max(1, settingOr(minWord, 2));
  const int maxFrames = std::max(minFrames, settingOr(maxWord, 4));
  ArManager::GetInstance()->SetSlamDetectorParams(points, immature, minFrames, maxFrames);
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

int _GetSlamCameraPosition(Mmachine* m)
{
  const Vector3 p = ArManager::GetInstance()->GetSlamCameraPostition();
  const float v[3] = {p.x, p.y, p.z};
  return pushFloats(m, v, 3);
}

int _GetSlamCameraOrientation(Mmachine* m)
{
  const BtQuaternion q = ArManager::GetInstance()->GetSlamCameraOrientation();
  const float v[4] = {q.x, q.y, q.z, q.w};
  return pushFloats(m, v, 4);
}

int _IsSlamFound(Mmachine* m) { return ww.MMpush(m, ITOO(ArManager::GetInstance()->IsSlamFound() ? 1 : 0)); }

int _ResetSlamDetector(Mmachine* m)
{
  ArManager::GetInstance()->ResetSlamDetector();
  return ww.MMpush(m, ITOO(1));
}
