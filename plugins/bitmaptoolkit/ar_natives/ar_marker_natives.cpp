// Fiducial markers and camera frames. A frame is handed to the manager as
// a view of the script's pixels, so drawn outlines land in the script's
// bitmap or buffer; the manager copies what its workers read.
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <exception>

#include "plugins/bitmaptoolkit/ar/face_marker.h"
#include "plugins/bitmaptoolkit/ar/manager.h"
#include "plugins/bitmaptoolkit/ar_natives/ar_natives.h"
#include "plugins/bitmaptoolkit/bt_kernel.h"
#include "plugins/bitmaptoolkit/bt_images.h"
#include "plugins/bitmaptoolkit/conversion_tools.h"

namespace {

// Ids 0..1022 as tagged words, negative ones included as large unsigned.
constexpr uint32_t MAX_ID_WORD = 2045;

// The first-argument frame of _UPDATEarMarkers and its buffer form, after
// the frame's view is made: hands it over; false (logged) if it threw.
bool handOver(const char* native, const cv::Mat& view, ArCameraParam* camera, int32_t mirror, int32_t draw)
{
  try {
    ArManager::GetInstance()->UpdateMarkers(view, camera, mirror == ITOO(1), draw == ITOO(1));
  } catch (const std::exception& e) {
    BTlogError(native, e.what());
    return false;
  }
  return true;
}

}  // namespace

int ARmarkerObject(Mmachine* m, ArMarker* marker)
{
  if (!marker) {
    ww.MMechostr(16, "Failed to create marker\n");
    return ARanswerNil(m, 0);
  }
  // No object holds it: it goes now.
  return ARnewObject(m, ARtypes.OBJMARKERKIVO, marker, [marker] { ArManager::GetInstance()->RemoveMarker(marker); });
}

int _CRarMarker(Mmachine* m)
{
  const int32_t size = ww.MMpull(m);
  const int32_t id = ww.MMpull(m);
  if (size == NIL || id == NIL || static_cast<uint32_t>(id) > MAX_ID_WORD) return ARanswerNil(m, 0);
  if (ww.MMget(m, 0) == NIL) {
    ww.MMechostr(2, "_CRarMarker : Channel NIL\n");
    return 0;
  }
  ArManager* manager = ArManager::GetInstance();
  ArMarker* marker = nullptr;
  try {
    // The first marker starts the detector's thread, which may fail.
    marker = manager->AddMarker(OTOI(id), OTOF(size));
  } catch (const std::exception& e) {
    BTlogError("_CRarMarker", e.what());
  }
  return ARmarkerObject(m, marker);
}

int _CRarMarkerFromFace(Mmachine* m)
{
  const int32_t size = ww.MMpull(m);
  if (size == NIL) return ARanswerNil(m, 0);
  ArManager* manager = ArManager::GetInstance();
  ArMarker* marker = nullptr;
  try {
    // The first face marker starts the face worker's thread.
    marker = manager->AddFaceMarker(OTOF(size));
  } catch (const std::exception& e) {
    BTlogError("_CRarMarkerFromFace", e.what());
  }
  return ARmarkerObject(m, marker);
}

int _DSarMarker(Mmachine* m) { return ARdeleteObject(m, ARtypes.OBJMARKERKIVO); }

int _UPDATEarMarkers(Mmachine* m)
{
  const int32_t draw = ww.MMpull(m);
  const int32_t mirror = ww.MMpull(m);
  const int32_t cameraWord = ww.MMpull(m);
  const int32_t bitmap = ww.MMget(m, 0);
  ObjBitmapRecord r;
  if (bitmap == NIL || cameraWord == NIL || !BTbitmapRecord(m, bitmap, r) || !r.pixelBytes())
    return ARanswerNil(m, 0);
  cv::Mat view;
  ConversionTools::KivoBitmapToMatRGB(&r, view);
  ArCameraParam* camera = ARcameraOf(m, cameraWord);
  if (!camera || !handOver("_UPDATEarMarkers", view, camera, mirror, draw)) return ARanswerNil(m, 0);
  return 0;
}

int _UPDATEarMarkersBuff(Mmachine* m)
{
  const int32_t draw = ww.MMpull(m);
  const int32_t mirror = ww.MMpull(m);
  const int32_t cameraWord = ww.MMpull(m);
  const int32_t code = ww.MMpull(m);
  const int32_t height = ww.MMpull(m);
  const int32_t width = ww.MMpull(m);
  const int32_t buffer = ww.MMget(m, 0);
  if (buffer == NIL || cameraWord == NIL || width == NIL || height == NIL || code == NIL ||
      !ww.MMreadPointer(m, buffer))
    return ARanswerNil(m, 0);
  ArCameraParam* camera = ARcameraOf(m, cameraWord);
  if (!camera) return ARanswerNil(m, 0);
  // A description with no view (a pixel size other than 1, 3 or 4) is an
  // empty frame, which the manager ignores; one larger than the memory
  // behind it is refused before anything reads it.
  cv::Mat view;
  if (BTbufferView(m, "_UPDATEarMarkersBuff", buffer, OTOI(width), OTOI(height), OTOI(code), view) ==
      BTview::refused)
    return ARanswerNil(m, 0);
  if (!handOver("_UPDATEarMarkersBuff", view, camera, mirror, draw)) return ARanswerNil(m, 0);
  return 0;
}

int _GETarMarkerBitmap(Mmachine* m)
{
  const char* name = "_GETarMarkerBitmap";
  const int32_t sizeWord = ww.MMpull(m);
  ArMarker* marker = ARmarkerOf(m, ww.MMpull(m));
  if (!marker) return ARanswerNil(m, 0);
  const int s = (sizeWord != NIL && OTOI(sizeWord) >= 8) ? OTOI(sizeWord) : 16;
  cv::Mat scaled;
  try {
    // Empty for a marker that is not fiducial, which has no printable code.
    const cv::Mat code = marker->GetMarkerBitmap(s);
    if (code.empty()) return ARanswerNil(m, 0);
    cv::resize(code, scaled, cv::Size(s, s), 0, 0, cv::INTER_LINEAR);
  } catch (const std::exception& e) {
    BTlogError(name, e.what());
    return ARanswerNil(m, 0);
  }
  // The channel, s and s for the 2-D plug-in's _CRbitmap.
  if (ww.MMpush(m, ITOO(s)) != 0) return ARanswerNil(m, 0);
  if (ww.MMpush(m, ITOO(s)) != 0) return ARanswerNil(m, 1);
  const int32_t create = ww.Msearchinsyspak(m, "_CRbitmap");
  if (create == NIL || ww.MMpush(m, create) != 0) {
    ww.MMechostr(0, "\n_GETarMarkerBitmap : error interpreting _CRbitmap");
    return ARanswerNil(m, 2);
  }
  // 1 is a completed call; anything else is the interpreter's failure.
  const int status = ww.Minterpreter(m);
  if (status != 1) return status < 0 ? status : -1;
  ObjBitmapRecord r;
  if (!BTbitmapRecord(m, ww.MMget(m, 0), r) || !r.pixelBytes() || r.width != s || r.height != s ||
      r.bytesPerPixel < 3)
    return ARanswerNil(m, 0);
  for (int y = 0; y < s; y++) {
    const uint8_t* grey = scaled.ptr<uint8_t>(y);
    uint8_t* row = r.row(y);
    for (int x = 0; x < s; x++) {
      uint8_t* px = row + static_cast<int64_t>(x) * r.bytesPerPixel;
      px[0] = px[1] = px[2] = grey[x];
    }
  }
  return 0;
}

int _GETarMarkerPosition(Mmachine* m)
{
  ArMarker* marker = ARmarkerOf(m, ww.MMget(m, 0));
  if (!marker) return ARanswerNil(m, 0);
  const Vector3 p = marker->GetPosition();
  const float v[3] = {p.x, p.y, p.z};
  return ARanswerFloats(m, v, 3);
}

int _GETarMarkerPixelPosition(Mmachine* m)
{
  ArMarker* marker = ARmarkerOf(m, ww.MMget(m, 0));
  if (!marker) return ARanswerNil(m, 0);
  const Vector3 p = marker->GetPixelPosition();
  const int32_t t = ww.MMmalloc(m, 3, MM_VALUES);
  if (t < 0) {
    ww.MMset(m, 0, NIL);
    return -1;
  }
  ww.MMstore(m, t, 0, ITOO(ARtruncated(p.x)));
  ww.MMstore(m, t, 1, ITOO(ARtruncated(p.y)));
  ww.MMstore(m, t, 2, ITOO(ARtruncated(p.z)));
  ww.MMset(m, 0, PTOO(t));
  return 0;
}

int _GETarMarkerOrientation(Mmachine* m)
{
  ArMarker* marker = ARmarkerOf(m, ww.MMget(m, 0));
  if (!marker) return ARanswerNil(m, 0);
  const BtQuaternion q = marker->GetOrientation();
  const float v[4] = {q.x, q.y, q.z, q.w};
  return ARanswerFloats(m, v, 4);
}

int _ISarMarkerVisible(Mmachine* m)
{
  ArMarker* marker = ARmarkerOf(m, ww.MMget(m, 0));
  if (!marker) return ARanswerNil(m, 0);
  ww.MMset(m, 0, ITOO(marker->IsVisible() ? 1 : 0));
  return 0;
}

int _GETarMarkerSize(Mmachine* m)
{
  ArMarker* marker = ARmarkerOf(m, ww.MMget(m, 0));
  if (!marker) return ARanswerNil(m, 0);
  ww.MMset(m, 0, FTOO(marker->GetSize()));
  return 0;
}

int _SETarMarkerSize(Mmachine* m)
{
  const int32_t sizeWord = ww.MMpull(m);
  ArMarker* marker = ARmarkerOf(m, ww.MMget(m, 0));
  if (!marker || sizeWord == NIL) return ARanswerNil(m, 0);
  const float size = OTOF(sizeWord);
  if (!(size > 0)) {
    ww.MMechostr(2, "_SETarMarkerSize : The marker size can not be inferior or equal to 0.\n");
    return ARanswerNil(m, 0);
  }
  marker->SetSize(size);
  ww.MMset(m, 0, ITOO(0));
  return 0;
}
