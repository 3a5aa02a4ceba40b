// "Ar_toolkit.pkg": the script face of the AR toolkit (ar/). Markers and
// blob detectors are owned by the AR manager, camera parameters by their
// script objects;
// either reaches scripts as a pointer block holding the native pointer,
// cleared by the type's destroy callback, so natives on a kept value
// answer nil. All of it runs on the VM thread.
#pragma once
#include <cstdint>

#include "plugins/bitmaptoolkit/ar_answers.h"
#include "plugins/plugin_table.h"

class ArMarker;
class ArCameraParam;

// The package's object type and event numbers, taken at load.
struct ArTypes {
  int OBJMARKERKIVO = -1;
  int AR_MARKER_TRAINNED_CB = -1;
  int OBJARCAMERAPARAMKIVO = -1;
  int OBJBLOBDETECTORKIVO = -1;
  void reset() { *this = ArTypes(); }
};
extern ArTypes ARtypes;

// The training-finished reflex of a marker object.
constexpr int NBMARKERCB = 1;
constexpr int KIVO_AR_MARKER_TRAINNED_CB = 0;

constexpr int AR_TOOLKIT_ROWS = 39;
extern const NativeDefinition arToolkitRows[AR_TOOLKIT_ROWS];

// The native object behind a value word; null for nil or a cleared block.
ArMarker* ARmarkerOf(Mmachine* m, int32_t word);
ArCameraParam* ARcameraOf(Mmachine* m, int32_t word);

int destroyMarkerObj(Mmachine* m, int64_t handle, int32_t value);
int destroyArCameraParamObj(Mmachine* m, int64_t handle, int32_t value);
int destroyBlobObj(Mmachine* m, int64_t handle, int32_t value);
int getArMarkerTrainnedCb(Mmachine* m, int64_t marker, int64_t result);

// The channel's new marker object over a marker of the manager, left in
// the first argument's place; nil (logged) when there is no marker.
int ARmarkerObject(Mmachine* m, ArMarker* marker);

// Marker and frame natives (ar_marker_natives.cpp).
int _CRarMarker(Mmachine* m);
int _CRarMarkerFromFace(Mmachine* m);
int _DSarMarker(Mmachine* m);
int _UPDATEarMarkers(Mmachine* m);
int _UPDATEarMarkersBuff(Mmachine* m);
int _GETarMarkerBitmap(Mmachine* m);
int _GETarMarkerPosition(Mmachine* m);
int _GETarMarkerPixelPosition(Mmachine* m);
int _GETarMarkerOrientation(Mmachine* m);
int _ISarMarkerVisible(Mmachine* m);
int _GETarMarkerSize(Mmachine* m);
int _SETarMarkerSize(Mmachine* m);

// NFT-marker natives and the training event (ar_nft_natives.cpp).
// Points the NFT markers' training results at the training event.
void ARinstallTrainingEvents();
int _CRarMarkerFromFile(Mmachine* m);
int _CRarMarkerFromFileEx(Mmachine* m);
int _CRarMarkerFromFileEx2(Mmachine* m);
int _SAVEarMarkerTrainnedData(Mmachine* m);
int _SETarMarkerFromPictureZone(Mmachine* m);
int _GETarMarkerWarpedBitmap(Mmachine* m);

// Camera-parameter natives (ar_camera_natives.cpp).
int _CRarCameraParam(Mmachine* m);
int _CRarCameraParamIntrinsics(Mmachine* m);
int _DSarCameraParam(Mmachine* m);
int _SETcameraSensorsQuat(Mmachine* m);
int _AddcameraSensorsImu(Mmachine* m);
int _SETcameraOffset(Mmachine* m);
int _GETcameraOffset(Mmachine* m);
int _GETarProjectionMatrix(Mmachine* m);

// Blob-detector natives (ar_blob_natives.cpp).
int _CRblobDetector(Mmachine* m);
int _DSblobDetector(Mmachine* m);
int _GETdetectedBlobs(Mmachine* m);
int _GETblobDetectorSize(Mmachine* m);

// SLAM natives (ar_slam_natives.cpp).
int _SetSlamDetectorState(Mmachine* m);
int _GetSlamCameraPosition(Mmachine* m);
int _GetSlamCameraOrientation(Mmachine* m);
int _IsSlamFound(Mmachine* m);
int _ResetSlamDetector(Mmachine* m);
int _SetSlamDetectorParams(Mmachine* m);
