// ObjBTMat, a four-channel copy of a colour-and-alpha pair owned by its
// script object, and the natives that hand out pixel buffers over a
// bitmap's or a matrix's pixels.
//
// A buffer is registered as live pixel memory when it is handed out; the
// matrix withdraws its memory in its destroy callback, the 2-D plug-in a
// bitmap's in its own, so a buffer that outlives its owner is refused.
#include <opencv2/core.hpp>

#include <exception>

#include "plugins/bitmaptoolkit/bt_images.h"
#include "plugins/bitmaptoolkit/bt_natives.h"
#include "plugins/bitmaptoolkit/conversion_tools.h"
#include "plugins/pixel_memory.h"

namespace {

cv::Mat* matrixOf(Mmachine* m, int32_t word) { return static_cast<cv::Mat*>(ww.MMreadPointer(m, word)); }

// Stack: the owner (top). Replaces it by a buffer over `pixels`, or by nil
// when the block cannot be made. 0, or -1 when not even nil could be
// pushed.
int pushBuffer(Mmachine* m, uint8_t* pixels, int64_t bytes)
{
  PXregister(pixels, bytes);
  ww.MMpull(m);
  if (ww.MMpushPointer(m, pixels) == 0) return 0;
  return ww.MMpush(m, NIL) < 0 ? -1 : 0;
}

// Stack: buffer or nil (top). With a buffer, makes [buffer a b c]; nil
// stays nil.
int pushDescribed(Mmachine* m, int32_t a, int32_t b, int32_t c)
{
  if (ww.MMget(m, 0) == NIL) return 0;
  if (ww.MMpush(m, ITOO(a)) < 0 || ww.MMpush(m, ITOO(b)) < 0 || ww.MMpush(m, ITOO(c)) < 0 ||
      ww.MMpush(m, ITOO(4)) < 0)
    return -1;
  return ww.MBdeftab(m);
}

// A bitmap's record when it has pixel memory.
bool liveBitmap(Mmachine* m, ObjBitmapRecord& r)
{
  return BTbitmapRecord(m, ww.MMget(m, 0), r) && r.pixelBytes();
}

}  // namespace

int _BTGETbitmapBuffer(Mmachine* m)
{
  ObjBitmapRecord r;
  if (!liveBitmap(m, r)) {
    ww.MMset(m, 0, NIL);
    return 0;
  }
  return pushBuffer(m, r.pixelBytes(), static_cast<int64_t>(r.bytesPerLine) * r.height);
}

int _BTGETbitmapBufferExt(Mmachine* m)
{
  ObjBitmapRecord r;
  if (!liveBitmap(m, r)) {
    ww.MMset(m, 0, NIL);
    return 0;
  }
  if (pushBuffer(m, r.pixelBytes(), static_cast<int64_t>(r.bytesPerLine) * r.height) < 0) return -1;
  return pushDescribed(m, r.width, r.height, r.bytesPerPixel);
}

int _CRBTmat(Mmachine* m)
{
  const int32_t pair = ww.MMpull(m);
  const int32_t channel = ww.MMget(m, 0);
  if (pair == NIL || channel == NIL || !ISREF(pair) || ww.MMsize(m, OTOP(pair)) < 2) {
    ww.MMset(m, 0, NIL);
    return 0;
  }
  ObjBitmapRecord colour, alpha;
  if (!BTbitmapRecord(m, ww.MMfetch(m, OTOP(pair), 0), colour) ||
      !BTbitmapRecord(m, ww.MMfetch(m, OTOP(pair), 1), alpha) || !colour.pixelBytes() || !alpha.pixelBytes() ||
      colour.width != alpha.width || colour.height != alpha.height) {
    ww.MMset(m, 0, NIL);
    return 0;
  }
  cv::Mat* matrix = nullptr;
  try {
    matrix = new cv::Mat(colour.height, colour.width, CV_8UC4);
    ConversionTools::KivoBitmapToMatRGBA(&colour, &alpha, *matrix);
  } catch (const std::exception& e) {
    BTlogError("_CRBTmat", e.what());
    delete matrix;
    ww.MMset(m, 0, NIL);
    return 0;
  }
  if (ww.MMpushPointer(m, matrix) != 0) {
    delete matrix;
    ww.MMset(m, 0, NIL);
    return -1;
  }
  return ww.OBJcreate(m, BT.SObjBTMat, reinterpret_cast<intptr_t>(matrix), -1, 0);
}

int _DSBTmat(Mmachine* m)
{
  const int32_t object = ww.MMget(m, 0);
  if (object == NIL) return 0;
  ww.OBJdelTM(m, BT.SObjBTMat, object);
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

int _BTGETmatBuffer(Mmachine* m)
{
  cv::Mat* matrix = matrixOf(m, ww.MMget(m, 0));
  if (!matrix) {
    ww.MMset(m, 0, NIL);
    return 0;
  }
  return pushBuffer(m, matrix->data, static_cast<int64_t>(matrix->total() * matrix->elemSize()));
}

int _BTGETmatBufferEx(Mmachine* m)
{
  cv::Mat* matrix = matrixOf(m, ww.MMget(m, 0));
  if (!matrix) {
    ww.MMset(m, 0, NIL);
    return 0;
  }
  const int32_t cols = matrix->cols, rows = matrix->rows, code = 128 + matrix->channels();
  if (pushBuffer(m, matrix->data, static_cast<int64_t>(matrix->total() * matrix->elemSize())) < 0) return -1;
  return pushDescribed(m, cols, rows, code);
}

int destroyCVMat(Mmachine* m, int64_t, int32_t value)
{
  if (cv::Mat* matrix = matrixOf(m, value)) {
    PXwithdraw(matrix->data);
    delete matrix;
  }
  ww.MMclearPointer(m, value);
  ww.MMechostr(16, "ObjBTMat destroyed.\n");
  return 0;
}
