/*
 * Unpacks script tuples and bitmap words into OpenCV values; points and rectangles are read
 * through BTfield, which checks reference, type and length, and a failed read leaves the caller's
 * output as it was.
 */
#include "plugins/bitmaptoolkit/bt_geometry.h"

#include <opencv2/imgproc.hpp>

#include "plugins/bitmaptoolkit/bt_images.h"
#include "plugins/bitmaptoolkit/conversion_tools.h"

int32_t BTfield(Mmachine* m, int32_t tuple, int i)
{
  if (!ISREF(tuple)) return NIL;
  const int32_t block = OTOP(tuple);
  if (ww.MMtype(m, block) != MM_VALUES || ww.MMsize(m, block) <= i) return NIL;
  return ww.MMfetch(m, block, i);
}

bool BTpoint(Mmachine* m, int32_t tuple, cv::Point& p)
{
  const int32_t x = BTfield(m, tuple, 0), y = BTfield(m, tuple, 1);
  if (x == NIL || y == NIL) return false;
  p = cv::Point(OTOI(x), OTOI(y));
  return true;
}

bool BTrect(Mmachine* m, int32_t tuple, cv::Rect& r)
{
  int32_t v[4];
  for (int i = 0; i < 4; i++)
    if ((v[i] = BTfield(m, tuple, i)) == NIL) return false;
  r = cv::Rect(OTOI(v[0]), OTOI(v[1]), OTOI(v[2]), OTOI(v[3]));
  return true;
}

bool BTbitmapView(Mmachine* m, int32_t word, bool pixels, cv::Mat& view, ObjBitmapRecord* record)
{
  ObjBitmapRecord r;
  if (word == NIL || !BTbitmapRecord(m, word, r)) return false;
  if (pixels && !r.pixelBytes()) return false;
  // A record without pixel memory still succeeds here, and the view is reset so that one from an
  // earlier call does not linger.
  view = r.pixelBytes() ? ConversionTools::KivoBitmapToMat(&r) : cv::Mat();
  if (record) *record = r;
  return true;
}

cv::Mat BTsamePixelSize(const cv::Mat& src, int channels)
{
  // With equal counts the result shares src's pixels, so writing to it changes src; the other
  // paths return separate memory.
  if (src.channels() == channels) return src;
  // Codes as OpenCV numbers them: BGR2BGRA 0, BGRA2BGR 1, RGB2GRAY 7,
  // GRAY2BGR 8, GRAY2BGRA 9, RGBA2GRAY 11.
  int code = 0;
  if (src.channels() == 4) code = channels == 3 ? 1 : 11;
  else if (src.channels() == 3) code = channels == 4 ? 0 : 7;
  else code = channels == 3 ? 8 : 9;
  cv::Mat out;
  cv::cvtColor(src, out, code);
  return out;
}
