// NFT markers from picture files or saved data sets, their saving, zones
// of coming frames as pictures (NFT and picture markers), their rectified
// pictures, and the training event. A training thread posts the serial of
// its run, never the marker's address, and the hook turns it back into the
// marker whose current run it is: a run cancelled or outlived by its
// marker fires nothing, and a marker made in the frame where another went
// cannot take over its result.
#include <boost/thread/locks.hpp>
#include <exception>
#include <opencv2/imgproc.hpp>
#include <string>

#include "plugins/bitmaptoolkit/ar/featured_marker.h"
#include "plugins/bitmaptoolkit/ar/manager.h"
#include "plugins/bitmaptoolkit/ar/nft_marker.h"
#include "plugins/bitmaptoolkit/ar_natives/ar_natives.h"
#include "plugins/bitmaptoolkit/bt_images.h"
#include "plugins/bitmaptoolkit/bt_kernel.h"
#include "plugins/bitmaptoolkit/conversion_tools.h"

namespace {

// The channel's new marker object over an NFT marker of the manager.
int nftMarkerObject(Mmachine* m, const char* native, const std::string& path, int32_t size, unsigned density)
{
  ArMarker* marker = nullptr;
  try {
    // The first NFT marker starts the NFT worker's thread, and a picture
    // its training thread; either may fail.
    marker = ArManager::GetInstance()->AddMarker(path, OTOF(size), density);
  } catch (const std::exception& e) {
    BTlogError(native, e.what());
  }
  return ARmarkerObject(m, marker);
}

}  // namespace

void ARinstallTrainingEvents()
{
  NFTevents().trained = [](uint64_t serial, int result) {
    ww.OBJpostEvent(ARtypes.AR_MARKER_TRAINNED_CB, static_cast<int64_t>(serial), result);
  };
}

int getArMarkerTrainnedCb(Mmachine* m, int64_t serial, int64_t result)
{
  if (serial == 0) return 0;
  ArManager* manager = ArManager::Existing();
  if (!manager) return 0;
  ArMarker* marker = nullptr;
  {
    boost::shared_lock<boost::upgrade_mutex> hold(manager->MarkerSetLock());
    for (ArMarker* candidate : manager->Markers())
      if (candidate->GetType() == ArMarker::MARKER_TYPE_NFT &&
          static_cast<ArTkMarker*>(candidate)->TrainingSerial() == static_cast<uint64_t>(serial))
        marker = candidate;
  }
  if (!marker) return 0;
  if (ww.OBJbeginreflex(m, ARtypes.OBJMARKERKIVO, reinterpret_cast<intptr_t>(marker), KIVO_AR_MARKER_TRAINNED_CB) != 0)
    return 0;
  if (ww.MMpush(m, ITOO(static_cast<int32_t>(result))) != 0) return -1;
  return ww.OBJcallreflex(m, 1);
}

int _CRarMarkerFromFile(Mmachine* m)
{
  const int32_t size = ww.MMpull(m);
  const int32_t path = ww.MMpull(m);
  if (path == NIL || size == NIL) return ARanswerNil(m, 0);
  if (ww.MMget(m, 0) == NIL) {
    ww.MMechostr(2, "_CRarMarkerFromFile : Channel NIL\n");
    return 0;
  }
  return nftMarkerObject(m, "_CRarMarkerFromFile", BTtextOf(m, path), size, 600);
}

int _CRarMarkerFromFileEx(Mmachine* m)
{
  const int32_t density = ww.MMpull(m);
  const int32_t size = ww.MMpull(m);
  const int32_t path = ww.MMpull(m);
  if (size == NIL) return ARanswerNil(m, 0);
  const unsigned n = density == NIL ? static_cast<unsigned>(-1) : static_cast<unsigned>(OTOI(density));
  return nftMarkerObject(m, "_CRarMarkerFromFileEx", BTtextOf(m, path), size, n);
}

int _CRarMarkerFromFileEx2(Mmachine* m)
{
  // Stack (top last): channel path size n callback user. All stay on the
  // stack, where the collector sees them, until the reflex holds them.
  const int32_t size = ww.MMget(m, 3);
  const int32_t path = ww.MMget(m, 4);
  if (path == NIL || size == NIL) return ARanswerNil(m, 5);
  if (ww.MMget(m, 5) == NIL) {
    ww.MMechostr(2, "_CRarMarkerFromFileEx2 : Channel NIL\n");
    return ARanswerNil(m, 5);
  }
  const int32_t density = ww.MMget(m, 2);
  const unsigned n = density == NIL ? static_cast<unsigned>(-1) : static_cast<unsigned>(OTOI(density));
  const std::string file = BTtextOf(m, path);
  // The object is made over a copy of the channel on top.
  if (ww.MMpush(m, ww.MMget(m, 5)) != 0) return ARanswerNil(m, 5);
  const int status = nftMarkerObject(m, "_CRarMarkerFromFileEx2", file, size, n);
  auto finish = [&](int32_t result, int rc) {
    ww.MMpull(m);
    for (int i = 0; i < 5; i++) ww.MMpull(m);
    ww.MMset(m, 0, result);
    return rc;
  };
  if (status != 0 || ww.MMget(m, 0) == NIL) return finish(NIL, status);
  // object callback user on top; the reflex keeps the two and leaves the
  // object. A failure takes the stack back to the object alone.
  const int32_t pp = m->pp;
  if (ww.MMpush(m, ww.MMget(m, 2)) != 0 || ww.MMpush(m, ww.MMget(m, 2)) != 0) {
    m->pp = pp;
    return finish(NIL, -1);
  }
  if (int rc = ww.OBJaddreflex(m, ARtypes.OBJMARKERKIVO, KIVO_AR_MARKER_TRAINNED_CB)) {
    m->pp = pp;
    return finish(NIL, rc);
  }
  return finish(ww.MMget(m, 0), 0);
}

int _SAVEarMarkerTrainnedData(Mmachine* m)
{
  const int32_t path = ww.MMpull(m);
  ArMarker* marker = ARmarkerOf(m, ww.MMget(m, 0));
  if (path == NIL || !marker || marker->GetType() != ArMarker::MARKER_TYPE_NFT) return ARanswerNil(m, 0);
  if (!static_cast<ArTkMarker*>(marker)->SaveData(BTtextOf(m, path))) return ARanswerNil(m, 0);
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

int _SETarMarkerFromPictureZone(Mmachine* m)
{
  const int32_t height = ww.MMpull(m);
  const int32_t width = ww.MMpull(m);
  const int32_t y = ww.MMpull(m);
  const int32_t x = ww.MMpull(m);
  ArMarker* marker = ARmarkerOf(m, ww.MMget(m, 0));
  if (x == NIL || y == NIL || width == NIL || height == NIL || !marker) return ARanswerNil(m, 0);
  const cv::Point topLeft(OTOI(x), OTOI(y));
  const cv::Size size(OTOI(width), OTOI(height));
  if (marker->GetType() == ArMarker::MARKER_TYPE_PICTURE)
    static_cast<ArFeaturedMarker*>(marker)->RegisterNextFrame(topLeft, size);
  else if (marker->GetType() == ArMarker::MARKER_TYPE_NFT)
    static_cast<ArTkMarker*>(marker)->RegisterNextFrame(topLeft, size);
  else
    return ARanswerNil(m, 0);
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

int _GETarMarkerWarpedBitmap(Mmachine* m)
{
  const int32_t bitmap = ww.MMpull(m);
  ArMarker* marker = ARmarkerOf(m, ww.MMget(m, 0));
  ObjBitmapRecord r;
  if (bitmap == NIL || !marker || !BTbitmapRecord(m, bitmap, r) || !r.pixelBytes()) return ARanswerNil(m, 0);
  cv::Mat warped;
  bool got = false;
  if (marker->GetType() == ArMarker::MARKER_TYPE_PICTURE)
    got = static_cast<ArFeaturedMarker*>(marker)->GetWarpedMarker(warped);
  else if (marker->GetType() == ArMarker::MARKER_TYPE_NFT)
    got = static_cast<ArTkMarker*>(marker)->GetWarpedMarker(warped);
  if (!got) return ARanswerNil(m, 0);
  try {
    if (warped.cols != r.width || warped.rows != r.height)
      cv::resize(warped, warped, cv::Size(r.width, r.height), 0, 0, cv::INTER_LINEAR);
    // The frame the picture came from may have had 1, 3 or 4 bytes a
    // pixel; the copy reads three.
    cv::Mat colour;
    if (warped.channels() == 1)
      cv::cvtColor(warped, colour, cv::COLOR_GRAY2BGR);
    else if (warped.channels() == 4)
      cv::cvtColor(warped, colour, cv::COLOR_BGRA2BGR);
    else
      colour = warped;
    ConversionTools::MatToKivoBitmapRGB(colour, &r);
  } catch (const std::exception& e) {
    BTlogError("_GETarMarkerWarpedBitmap", e.what());
    return ARanswerNil(m, 0);
  }
  ww.MMset(m, 0, ITOO(0));
  return 0;
}
