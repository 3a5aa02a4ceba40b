// CAM: "CaptureToolkitEngine.pkg-1.0", the script face of the cameras.
//
// An ObjCapture is a pointer block holding its CameraInputOpenCV; the
// destroy callback deletes the camera (joining its grab thread, releasing
// the device) and clears the block, so natives on a kept value answer nil.
#include <opencv2/imgproc.hpp>

#include <exception>
#include <string>
#include <vector>

#include "plugins/bitmaptoolkit/bt_images.h"
#include "plugins/bitmaptoolkit/bt_kernel.h"
#include "plugins/bitmaptoolkit/capture/camera_input.h"
#include "plugins/bitmaptoolkit/conversion_tools.h"
#include "plugins/pixel_memory.h"

// Natives here run on the VM's stack: they pull their arguments, turn the capture word left on top
// into a camera, and overwrite that word with the answer. A camera is born in _CRcapture, which
// opens it, wraps its address in a pointer block and hands that block to an object; from then on
// the object's destroy callback owns it. Pictures come through newestPicture, which shares the
// camera's delivered buffer, so a picture is converted, or registered as live memory, before the
// next one is asked for. The loader sets the type number below before it registers the natives
// that use it.
int OBJCAPTUREKIVO = -1;

namespace {

constexpr int NBCAPTURECB = 0;

// The cast is right because _CRcapture stores a CameraInputOpenCV pointer, not one to its base.
// Null comes back for nil and for a block the destroy callback has cleared, so callers test the
// result before using it.
CameraInputOpenCV* cameraOf(Mmachine* m, int32_t word)
{
  return static_cast<CameraInputOpenCV*>(ww.MMreadPointer(m, word));
}

// Drops the arguments above the object and answers nil in its place.
int answerNil(Mmachine* m, int popped)
{
  // Callers here have already pulled their arguments and pass 0, which leaves just the overwrite
  // of the capture word.
  for (int i = 0; i < popped; i++) ww.MMpull(m);
  ww.MMset(m, 0, NIL);
  return 0;
}

// Same stack effect as answerNil with a word of the caller's choice. The value must already be
// tagged (ITOO, PTOO) or be a script word such as a bitmap.
int answer(Mmachine* m, int popped, int32_t value)
{
  for (int i = 0; i < popped; i++) ww.MMpull(m);
  ww.MMset(m, 0, value);
  return 0;
}

// The newest picture, or an empty matrix (none, or the camera refused).
cv::Mat newestPicture(CameraInputOpenCV* camera)
{
  // UpdateImage throws when the device is not open. Turning that into an empty matrix gives
  // callers one test for both "no picture yet" and "camera failed", and keeps the exception out of
  // the VM.
  try {
    return camera->UpdateImage();
  } catch (const std::exception& e) {
    BTlogError("UpdateImage", e.what());
    return cv::Mat();
  }
}

// Runs from _DScapture and also when the object's channel ends. Deleting first waits for the grab
// thread's current read; clearing the block afterwards is what makes later cameraOf calls on a
// kept value give null.
int destroyCaptureObj(Mmachine* m, int64_t, int32_t value)
{
  if (CameraInputOpenCV* camera = cameraOf(m, value)) delete camera;
  ww.MMclearPointer(m, value);
  ww.MMechostr(16, "ObjCapture destroyed.\n");
  return 0;
}

// Stack: channel, index (top). Once the index is pulled, the channel's slot is where the object or
// nil ends up. A device that does not open is an ordinary nil with status 0; running out of memory
// returns a non-zero status.
int _CRcapture(Mmachine* m)
{
  const int32_t index = ww.MMpull(m);
  // Nil and negative indices fall back to the first device: -3 gives 0, while 3 stays 3.
  const int device = (index == NIL || OTOI(index) < 0) ? 0 : OTOI(index);
  CameraInputOpenCV* camera = new CameraInputOpenCV(device);
  bool opened = false;
  // Starting the grab thread or talking to the device may throw; opened then stays false and the
  // cleanup below serves both kinds of failure.
  try {
    opened = camera->Initialize();
  } catch (const std::exception& e) {
    BTlogError("_CRcapture", e.what());
  }
  if (!opened) {
    ww.MMechostr(16, "Failed to open device\n");
    delete camera;
    ww.MMset(m, 0, NIL);
    return 0;
  }
  // Noted before the push, because a failed push can leave the stack in two states and comparing
  // with this tells them apart.
  const int32_t entry = m->pp;
  if (ww.MMpushPointer(m, camera) != 0) {
    // A block made but the stack short of room is on the stack all the same.
    if (m->pp != entry) ww.MMpull(m);
    delete camera;
    ww.MMset(m, 0, NIL);
    return -1;
  }
  const int status = ww.OBJcreate(m, OBJCAPTUREKIVO, reinterpret_cast<intptr_t>(camera), -1, 0);
  if (status != 0) {
    // No object holds it: it goes now, its grab thread and device with it.
    delete camera;
    // The channel and the block are still on the stack here: the block is dropped and the channel
    // becomes the nil answer.
    ww.MMpull(m);
    ww.MMset(m, 0, NIL);
  }
  return status;
}

// The camera is not deleted here: OBJdelTM leads to destroyCaptureObj, so explicit and channel-end
// destruction share one path. A nil capture is left as it is, as the answer.
int _DScapture(Mmachine* m)
{
  const int32_t object = ww.MMget(m, 0);
  if (object == NIL) return 0;
  ww.OBJdelTM(m, OBJCAPTUREKIVO, object);
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

int _BLTcapture(Mmachine* m)
{
  const int32_t bitmap = ww.MMpull(m);
  CameraInputOpenCV* camera = cameraOf(m, ww.MMget(m, 0));
  ObjBitmapRecord r;
  // The bitmap is checked before a picture is asked for, since a picture is handed out once and a
  // bad bitmap would use it up.
  if (!camera || bitmap == NIL || !BTbitmapRecord(m, bitmap, r) || !r.pixelBytes()) return answerNil(m, 0);
  cv::Mat picture = newestPicture(camera);
  if (picture.empty()) return answerNil(m, 0);
  try {
    // A bitmap of another size gets the whole picture stretched to fit, without keeping
    // proportions. The matrix takes rows first, hence height before width.
    if (r.width == picture.cols && r.height == picture.rows) {
      ConversionTools::MatToKivoBitmapRGB(picture, &r);
    } else {
      cv::Mat scaled(r.height, r.width, picture.type());
      cv::resize(picture, scaled, scaled.size(), 0, 0, cv::INTER_LINEAR);
      ConversionTools::MatToKivoBitmapRGB(scaled, &r);
    }
  } catch (const std::exception& e) {
    BTlogError("_BLTcapture", e.what());
    return answerNil(m, 0);
  }
  return answer(m, 0, bitmap);
}

// Stack: the capture (top). Replaces it by a buffer over the delivered
// picture (registered as live), or by nil; false when there was none.
bool pushPictureBuffer(Mmachine* m, int& status, cv::Mat& picture)
{
  // With a false result, status tells the caller which case it is: 0 for a plain nil answer, -1
  // for a VM error to pass on.
  status = 0;
  CameraInputOpenCV* camera = cameraOf(m, ww.MMget(m, 0));
  if (camera) picture = newestPicture(camera);
  if (!camera || picture.empty()) {
    ww.MMset(m, 0, NIL);
    return false;
  }
  // Registered before a script can hold the address. A 640 x 480 picture is 640 * 480 * 3 = 921600
  // bytes; the camera withdraws them on a size change or its destruction.
  PXregister(picture.data, static_cast<int64_t>(picture.total() * picture.elemSize()));
  ww.MMpull(m);
  const int32_t entry = m->pp;
  if (ww.MMpushPointer(m, picture.data) == 0) return true;
  // A block made but the stack short of room is on the stack all the same.
  if (m->pp != entry) {
    ww.MMset(m, 0, NIL);
    status = -1;
  } else if (ww.MMpush(m, NIL) < 0) {
    status = -1;
  }
  return false;
}

// The helper's result can be ignored, as the buffer or nil is already in place. The next picture
// of the same size overwrites the bytes behind the buffer.
int _GETcaptureBuffer(Mmachine* m)
{
  int status;
  cv::Mat picture;
  pushPictureBuffer(m, status, picture);
  return status;
}

int _GETcaptureBufferExt(Mmachine* m)
{
  int status;
  cv::Mat picture;
  if (!pushPictureBuffer(m, status, picture)) return status;
  // The final 4 is the field count MBdeftab uses to gather buffer, width, height and type into one
  // tuple. With three channels the type is 128 + 3 = 131.
  if (ww.MMpush(m, ITOO(picture.cols)) < 0 || ww.MMpush(m, ITOO(picture.rows)) < 0 ||
      ww.MMpush(m, ITOO(128 + picture.channels())) < 0 || ww.MMpush(m, ITOO(4)) < 0)
    return -1;
  return ww.MBdeftab(m);
}

// If probing throws, names is still empty and the answer is nil, as with no device.
int _GETcaptureDeviceList(Mmachine* m)
{
  std::vector<std::string> names;
  try {
    names = ICameraInput::GetDevicesList();
  } catch (const std::exception& e) {
    BTlogError("_GETcaptureDeviceList", e.what());
  }
  for (const std::string& name : names)
    if (ww.Mpushstrbloc(m, name.c_str()) < 0) return -1;
  if (ww.MMpush(m, NIL) < 0) return -1;
  // Folds the list from its end: cam0, cam1, nil becomes cam0, [cam1 nil], then [cam0 [cam1 nil]],
  // so device order is kept. With no names the nil pushed above is the answer.
  for (size_t i = 0; i < names.size(); i++) {
    if (ww.MMpush(m, ITOO(2)) < 0) return -1;
    const int rc = ww.MBdeftab(m);
    if (rc < 0) return rc;
  }
  return 0;
}

// Just the value 1 switches mirroring on; other integers switch it off.
int _SETcaptureMirror(Mmachine* m)
{
  const int32_t flag = ww.MMpull(m);
  CameraInputOpenCV* camera = cameraOf(m, ww.MMget(m, 0));
  if (!camera || flag == NIL) return answerNil(m, 0);
  camera->SetMirrorMode(OTOI(flag) == 1);
  return answer(m, 0, ITOO(1));
}

int _GETcaptureSize(Mmachine* m)
{
  CameraInputOpenCV* camera = cameraOf(m, ww.MMget(m, 0));
  if (!camera) return answerNil(m, 0);
  const int32_t w = camera->GetWidth(), h = camera->GetHeight();
  // The capture stays on the stack during the allocation, and the sizes are plain integers, so a
  // collection here cannot spoil them. A closed device gives 0 and 0.
  const int32_t p = ww.MMmalloc(m, 2, MM_VALUES);
  if (p < 0) return answerNil(m, 0);
  ww.MMstore(m, p, 0, ITOO(w));
  ww.MMstore(m, p, 1, ITOO(h));
  return answer(m, 0, PTOO(p));
}

// Height is on top, so it is pulled first. An answer of 1 does not promise the size asked for: 700
// x 500 is requested as 640 x 480 and the device has the last word, which _GETcaptureSize reports.
int _SETcaptureSize(Mmachine* m)
{
  const int32_t h = ww.MMpull(m);
  const int32_t w = ww.MMpull(m);
  CameraInputOpenCV* camera = cameraOf(m, ww.MMget(m, 0));
  if (!camera || w == NIL || h == NIL) return answerNil(m, 0);
  try {
    camera->SetSize(OTOI(w), OTOI(h));
  } catch (const std::exception&) {
    ww.MMechostr(2, "_SETcaptureSize failed!\n");
    return answerNil(m, 0);
  }
  return answer(m, 0, ITOO(1));
}

// The answer 1 means the call went through; the boolean from SetFocusPoint is not passed on.
int _SETcaptureFocusPoint(Mmachine* m)
{
  const int32_t y = ww.MMpull(m);
  const int32_t x = ww.MMpull(m);
  CameraInputOpenCV* camera = cameraOf(m, ww.MMget(m, 0));
  if (!camera || x == NIL || y == NIL) return answerNil(m, 0);
  try {
    camera->SetFocusPoint(OTOI(x), OTOI(y));
  } catch (const std::exception&) {
    ww.MMechostr(2, "_SETcaptureFocusPoint failed!\n");
    return answerNil(m, 0);
  }
  return answer(m, 0, ITOO(1));
}

int _SETcaptureTorchState(Mmachine* m)
{
  const int32_t flag = ww.MMpull(m);
  CameraInputOpenCV* camera = cameraOf(m, ww.MMget(m, 0));
  if (!camera || flag == NIL) return answerNil(m, 0);
  camera->SetTorchState(OTOI(flag) == 1);
  return answer(m, 0, ITOO(1));
}

int _SAVEcaptureToFile(Mmachine* m)
{
  const int32_t path = ww.MMpull(m);
  CameraInputOpenCV* camera = cameraOf(m, ww.MMget(m, 0));
  if (!camera || path == NIL) return answerNil(m, 0);
  // Copied with its explicit length straight away, so the camera works on its own string and not
  // on VM memory.
  const std::string file(ww.MMstartstr(m, OTOP(path)), ww.MMsizestr(m, OTOP(path)));
  bool written = false;
  try {
    written = camera->TakeSnapshot(file);
  } catch (const std::exception& e) {
    // An extension the image library cannot write: answered 0.
    BTlogError("_SAVEcaptureToFile", e.what());
  }
  // 0 covers a refused path, a failed write and no new picture, so a script may simply try again.
  return answer(m, 0, ITOO(written ? 1 : 0));
}

int _AUTORENDERcapture(Mmachine* m)
{
  if (!cameraOf(m, ww.MMget(m, 0))) return answerNil(m, 0);
  ww.MMechostr(16, "_AUTORENDERcapture is not implemented on this platform\n");
  return answer(m, 0, ITOO(0));
}

// Change it together with the table: too many rows do not compile, while too few leave zeroed rows
// at the end that would still be registered.
constexpr int CAPTURE_ROWS = 15;
const NativeDefinition captureToolkitEngine[CAPTURE_ROWS] = {
    {"ObjCapture", -3, nullptr, nullptr},
    {"_CRcapture", 2, "fun [Chn I] ObjCapture", _CRcapture},
    {"_DScapture", 1, "fun [ObjCapture] I", _DScapture},
    {"_BLTcapture", 2, "fun [ObjCapture ObjBitmap] ObjBitmap", _BLTcapture},
    {"_GETcaptureBuffer", 1, "fun [ObjCapture] ObjBuff", _GETcaptureBuffer},
    {"_GetcaptureBuffer", 1, "fun [ObjCapture] ObjBuff", _GETcaptureBuffer},
    {"_GETcaptureBufferExt", 1, "fun [ObjCapture] [ObjBuff I I I]", _GETcaptureBufferExt},
    {"_GETcaptureDeviceList", 0, "fun [] [S r1]", _GETcaptureDeviceList},
    {"_SETcaptureMirror", 2, "fun [ObjCapture I] I", _SETcaptureMirror},
    {"_GETcaptureSize", 1, "fun [ObjCapture][I I]", _GETcaptureSize},
    {"_SETcaptureSize", 3, "fun [ObjCapture I I] I", _SETcaptureSize},
    {"_SETcaptureFocusPoint", 3, "fun [ObjCapture I I] I", _SETcaptureFocusPoint},
    {"_SETcaptureTorchState", 2, "fun [ObjCapture I] I", _SETcaptureTorchState},
    {"_SAVEcaptureToFile", 2, "fun [ObjCapture W] I", _SAVEcaptureToFile},
    {"_AUTORENDERcapture", 1, "fun [ObjCapture] I", _AUTORENDERcapture},
};

}  // namespace

int LoadCaptureToolkit(Mmachine* m)
{
  ww.MMechostr(16, " > Loading CaptureToolkit\n");
  OBJCAPTUREKIVO = ww.OBJregister(NBCAPTURECB, 0, destroyCaptureObj, "OBJCAPTUREKIVO");
  const int rc = ww.PKhardpak2(m, "CaptureToolkitEngine.pkg-1.0", CAPTURE_ROWS, captureToolkitEngine);
  ww.MMechostr(16, " > Successfully Loaded\n\n");
  return rc;
}

// The flag is turned round, because SetCameraInputsState takes true for resume.
void BTpauseCameras(bool paused) { ICameraInput::SetCameraInputsState(!paused); }
