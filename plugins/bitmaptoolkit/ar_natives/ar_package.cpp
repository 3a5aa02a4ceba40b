// The package's registration, its load and unload, and the AR pause step.
#include <cmath>
#include <string>

#include "plugins/bitmaptoolkit/ar/ar_log.h"
#include "plugins/bitmaptoolkit/ar/manager.h"
#include "plugins/bitmaptoolkit/ar/nft_marker.h"
#include "plugins/bitmaptoolkit/ar_natives/ar_natives.h"
#include "plugins/bitmaptoolkit/bt_kernel.h"

// Connects the AR classes to the script kernel. LoadArToolkit routes their log into the kernel,
// creates the manager, fills ARtypes with the object types and event id the kernel hands out, then
// registers the native table. UnloadArToolkit kills the manager before it clears the training
// events, and clears the log last. The marker destructor and the pause step ask for the existing
// manager, so both can run when there is none.
ArTypes ARtypes;

const NativeDefinition arToolkitRows[AR_TOOLKIT_ROWS] = {
    {"ObjArMarker", -3, nullptr, nullptr},  // 0
    {"ObjArCameraParam", -3, nullptr, nullptr},  // 1
    {"ObjBlobDetector", -3, nullptr, nullptr},  // 2
    {"_CRarMarker", 3, "fun [Chn I F] ObjArMarker", _CRarMarker},  // 3
    {"_CRarMarkerFromFile", 3, "fun [Chn P F] ObjArMarker", _CRarMarkerFromFile},  // 4
    {"_CRarMarkerFromFileEx", 4, "fun [Chn P F I] ObjArMarker", _CRarMarkerFromFileEx},  // 5
    {"_CRarMarkerFromFileEx2", 6, "fun [Chn P F I fun[ObjArMarker u0 I] u1 u0] ObjArMarker", _CRarMarkerFromFileEx2},  // 6
    {"_CRarMarkerFromFace", 2, "fun [Chn F] ObjArMarker", _CRarMarkerFromFace},  // 7
    {"_DSarMarker", 1, "fun [ObjArMarker] I", _DSarMarker},  // 8
    {"_SAVEarMarkerTrainnedData", 2, "fun [ObjArMarker W] I", _SAVEarMarkerTrainnedData},  // 9
    {"_UPDATEarMarkers", 4, "fun [ObjBitmap ObjArCameraParam I I] ObjBitmap", _UPDATEarMarkers},  // 10
    {"_UPDATEarMarkersBuff", 7, "fun [ObjBuff I I I ObjArCameraParam I I] ObjBuff", _UPDATEarMarkersBuff},  // 11
    {"_GETarMarkerBitmap", 3, "fun [Chn ObjArMarker I] ObjBitmap", _GETarMarkerBitmap},  // 12
    {"_GETarMarkerPosition", 1, "fun [ObjArMarker] [F F F]", _GETarMarkerPosition},  // 13
    {"_GETarMarkerPixelPosition", 1, "fun [ObjArMarker] [I I I]", _GETarMarkerPixelPosition},  // 14
    {"_GETarMarkerOrientation", 1, "fun [ObjArMarker] [F F F F]", _GETarMarkerOrientation},  // 15
    {"_ISarMarkerVisible", 1, "fun [ObjArMarker] I", _ISarMarkerVisible},  // 16
    {"_CRarCameraParam", 6, "fun [Chn I I F F P] ObjArCameraParam", _CRarCameraParam},  // 17
    {"_CRarCameraParamIntrinsics", 7, "fun [Chn I I F F [F F] [F F]] ObjArCameraParam",
     _CRarCameraParamIntrinsics},  // 18
    {"_DSarCameraParam", 1, "fun [ObjArCameraParam] I", _DSarCameraParam},  // 19
    {"_SETcameraSensorsQuat", 2, "fun [ObjArCameraParam [F F F F]] ObjArCameraParam", _SETcameraSensorsQuat},  // 20
    {"_AddcameraSensorsImu", 4, "fun [ObjArCameraParam [F F F] [F F F] F] ObjArCameraParam",
     _AddcameraSensorsImu},  // 21
    {"_SETcameraOffset", 2, "fun [ObjArCameraParam [F F F]] ObjArCameraParam", _SETcameraOffset},  // 22
    {"_GETcameraOffset", 1, "fun [ObjArCameraParam] [F F F]", _GETcameraOffset},  // 23
    {"_GETarProjectionMatrix", 3, "fun [ObjArCameraParam I I] [[F F F F] [F F F F] [F F F F] [F F F F]]",
     _GETarProjectionMatrix},  // 24
    {"_GETarMarkerSize", 1, "fun [ObjArMarker] F", _GETarMarkerSize},  // 25
    {"_SETarMarkerSize", 2, "fun [ObjArMarker F] I", _SETarMarkerSize},  // 26
    {"_SETarMarkerFromPictureZone", 5, "fun [ObjArMarker I I I I] I", _SETarMarkerFromPictureZone},  // 27
    {"_GETarMarkerWarpedBitmap", 2, "fun [ObjArMarker ObjBitmap] I", _GETarMarkerWarpedBitmap},  // 28
    {"_CRblobDetector", 9, "fun [Chn I I [I I I] [I I I] [I F F] [I I] [I F F] [I F F]] ObjBlobDetector",
     _CRblobDetector},  // 29
    {"_DSblobDetector", 1, "fun [ObjBlobDetector] I", _DSblobDetector},  // 30
    {"_GETdetectedBlobs", 1, "fun [ObjBlobDetector] [[I I F] r1]", _GETdetectedBlobs},  // 31
    {"_GETblobDetectorSize", 1, "fun [ObjBlobDetector] [I I]", _GETblobDetectorSize},  // 32
    {"_SetSlamDetectorState", 1, "fun [I] I", _SetSlamDetectorState},  // 33
    {"_GetSlamCameraPosition", 0, "fun [] [F F F]", _GetSlamCameraPosition},  // 34
    {"_GetSlamCameraOrientation", 0, "fun [] [F F F F]", _GetSlamCameraOrientation},  // 35
    {"_IsSlamFound", 0, "fun [] I", _IsSlamFound},  // 36
    {"_ResetSlamDetector", 0, "fun [] I", _ResetSlamDetector},  // 37
    {"_SetSlamDetectorParams", 4, "fun [I I I I] I", _SetSlamDetectorParams},  // 38
};

// The cast is unchecked, so the word must belong to a marker object. Callers test the result for
// null, as a destroyed object has had its pointer cleared.
ArMarker* ARmarkerOf(Mmachine* m, int32_t word) { return static_cast<ArMarker*>(ww.MMreadPointer(m, word)); }
ArCameraParam* ARcameraOf(Mmachine* m, int32_t word)
{
  return static_cast<ArCameraParam*>(ww.MMreadPointer(m, word));
}

int destroyMarkerObj(Mmachine* m, int64_t, int32_t value)
{
  // After unload the manager has deleted every marker already.
  ArMarker* marker = ARmarkerOf(m, value);
  // Existing is used instead of GetInstance so that a destructor running late does not bring a
  // manager into being.
  if (ArManager* manager = ArManager::Existing(); manager && marker) manager->RemoveMarker(marker);
  // Cleared even without a manager, so the script's object cannot lead a later native to a marker
  // that is gone.
  ww.MMclearPointer(m, value);
  ww.MMechostr(16, "ArMarker destroyed.\n");
  return 0;
}

int LoadArToolkit(Mmachine* m)
{
  // The AR classes log through the kernel from load to unload.
  ARlog().write = [](int mask, const std::string& line) { ww.MMechostr(mask, "%s", line.c_str()); };
  ww.MMechostr(16, " > Loading ArToolkit\n");
  ArManager::GetInstance();
  // Drops the ids of an earlier load before the kernel hands out new ones.
  ARtypes.reset();
  // Ties destroyMarkerObj to the marker type, so the kernel's destruction of an object also
  // removes its marker from the manager.
  ARtypes.OBJMARKERKIVO = ww.OBJregister(NBMARKERCB, 0, destroyMarkerObj, "OBJMARKERKIVO");
  ARtypes.AR_MARKER_TRAINNED_CB = ww.OBJgetUserEvent();
  ww.OBJdefEvent(ARtypes.AR_MARKER_TRAINNED_CB, getArMarkerTrainnedCb);
  ARinstallTrainingEvents();
  ARtypes.OBJARCAMERAPARAMKIVO = ww.OBJregister(0, 0, destroyArCameraParamObj, "OBJARCAMERAPARAMKIVO");
  ARtypes.OBJBLOBDETECTORKIVO = ww.OBJregister(0, 0, destroyBlobObj, "OBJBLOBDETECTORKIVO");
  // The status of this registration is the result of the whole load.
  const int rc = ww.PKhardpak2(m, "Ar_toolkit.pkg", AR_TOOLKIT_ROWS, arToolkitRows);
  ww.MMechostr(16, " > Successfully Loaded\n");
  return rc;
}

int UnloadArToolkit()
{
  ww.MMechostr(16, "\n");
  ww.MMechostr(16, " > Unloading ArToolkit\n");
  // The detector is joined before any marker goes.
  ArManager::Kill();
  // Comes after Kill, once the manager and its markers can no longer use the events.
  NFTevents().reset();
  ww.MMechostr(16, " > Successfully Unloaded\n\n");
  // Last, so that whatever the AR classes log while the manager goes down still reaches the
  // kernel.
  ARlog().reset();
  return 0;
}

void BTpauseArManager(bool paused)
{
  // Pausing without a manager does nothing, and must not create one.
  ArManager* manager = ArManager::Existing();
  if (!manager) return;
  if (paused)
    manager->Pause();
  else
    manager->Resume();
}
