// Motion between two frames of one size: grey, blur, absolute difference,
// threshold, opening and closing, then the share of changed pixels against
// a limit that falls as the sensitivity rises; frames without a changed
// pixel are no motion at any sensitivity. The frames are read in place and
// never changed.
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <exception>

#include "plugins/bitmaptoolkit/bt_motion.h"
#include "plugins/bitmaptoolkit/bt_geometry.h"
#include "plugins/bitmaptoolkit/bt_images.h"
#include "plugins/bitmaptoolkit/bt_natives.h"

namespace {

constexpr int RGB_TO_GREY = 7;  // weights the first (blue) byte 0.299, kept as scripts rely on it

// 1 for motion, 0 for none; throws what OpenCV throws.
int changed(const cv::Mat& first, const cv::Mat& second, int32_t threshold, float sensitivity)
{
  cv::Mat a, b, difference;
  cv::cvtColor(first, a, RGB_TO_GREY);
  cv::cvtColor(second, b, RGB_TO_GREY);
  cv::GaussianBlur(a, a, cv::Size(7, 7), 2.0, 0.0, cv::BORDER_REFLECT_101);
  cv::GaussianBlur(b, b, cv::Size(7, 7), 2.0, 0.0, cv::BORDER_REFLECT_101);
  cv::absdiff(a, b, difference);
  cv::threshold(difference, difference, threshold < 25 ? 25 : threshold, 255.0, cv::THRESH_BINARY);
  const cv::Mat element = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7), cv::Point(-1, -1));
  cv::morphologyEx(difference, difference, cv::MORPH_OPEN, element, cv::Point(-1, -1), 3, cv::BORDER_CONSTANT,
                   cv::morphologyDefaultBorderValue());
  cv::morphologyEx(difference, difference, cv::MORPH_CLOSE, element, cv::Point(-1, -1), 2, cv::BORDER_CONSTANT,
                   cv::morphologyDefaultBorderValue());
  const float p = static_cast<float>(cv::countNonZero(difference)) * 100.0f / static_cast<float>(difference.total());
  // The limit underflows to 0 at large sensitivities, where p >= 0 alone
  // would call frames without a single changed pixel motion.
  return p > 0.0f && p >= BTmotionLimit(sensitivity) ? 1 : 0;
}

int run(Mmachine* m, const char* name, const cv::Mat& first, const cv::Mat& second, int32_t threshold,
        int32_t sensitivity)
{
  try {
    ww.MMset(m, 0, ITOO(changed(first, second, OTOI(threshold), static_cast<float>(OTOI(sensitivity)))));
  } catch (const std::exception& e) {
    BTlogError(name, e.what());
    ww.MMset(m, 0, NIL);
  }
  return 0;
}

}  // namespace

float BTmotionLimit(float s)
{
  if (s <= 20) return 8.0f + 0.35f * (20.0f - s);
  const float l = 15.0f * powf(0.965f, s);
  return s < 80 ? l : l * 0.55f;
}

int _BTMOTIONdetect(Mmachine* m)
{
  const int32_t sensitivity = ww.MMpull(m), threshold = ww.MMpull(m), second = ww.MMpull(m);
  const int32_t first = ww.MMget(m, 0);
  ObjBitmapRecord ra, rb;
  cv::Mat a, b;
  if (first == NIL || second == NIL || threshold == NIL || sensitivity == NIL ||
      !BTbitmapView(m, first, false, a, &ra) || !BTbitmapView(m, second, false, b, &rb) ||
      ra.width != rb.width || ra.height != rb.height) {
    ww.MMset(m, 0, NIL);
    return 0;
  }
  return run(m, "_BTMOTIONdetect", a, b, threshold, sensitivity);
}

int _BTMOTIONdetectBuffer(Mmachine* m)
{
  const char* name = "_BTMOTIONdetectBuffer";
  int32_t w[10];
  for (int i = 9; i >= 1; i--) w[i] = ww.MMpull(m);
  w[0] = ww.MMget(m, 0);
  for (int32_t each : w)
    if (each == NIL) {
      ww.MMechostr(2, "%s error: some arguments are NIL\n", name);
      ww.MMset(m, 0, NIL);
      return 0;
    }
  cv::Mat a, b;
  if (BTbufferView(m, name, w[4], OTOI(w[5]), OTOI(w[6]), OTOI(w[7]), b) != BTview::made ||
      BTbufferView(m, name, w[0], OTOI(w[1]), OTOI(w[2]), OTOI(w[3]), a) != BTview::made || w[1] != w[5] ||
      w[2] != w[6]) {
    ww.MMset(m, 0, NIL);
    return 0;
  }
  return run(m, name, a, b, w[8], w[9]);
}
