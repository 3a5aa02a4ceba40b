// ConversionTools: the one bridge between the images scripts hold and
// OpenCV matrices. No state; static operations only.
//
// A view aliases the bitmap's or buffer's pixels: writing through it writes
// the image. An OpenCV call whose output has another size or type than the
// view allocates new memory for it and leaves the image alone, so every
// caller that means to write in place keeps the view's size and type.
//
// A "record" is a copy of a 2-D bitmap record (plugins/bitmap_record.h);
// the pixels it points to live outside the script heap, so a view stays
// valid while the bitmap lives, whatever the collector moves.
#pragma once
#include <opencv2/core.hpp>

#include "plugins/bitmap_record.h"

class ConversionTools {
 public:
  ConversionTools() {}

  // width x bytesPerPixel rounded up to a multiple of 4.
  static int GetKivoBitmapAlignment(int width, int bytesPerPixel);

  // A view of the bitmap's pixels; empty when it has none or its pixel
  // size is not 1, 3 or 4. The row step is computed, not read.
  static cv::Mat KivoBitmapToMat(const ObjBitmapRecord* record);
  static void KivoBitmapToMatRGB(const ObjBitmapRecord* record, cv::Mat& out);
  // A view of a raw buffer; empty unless bytesPerPixel is 1, 3 or 4 and
  // both sizes are at least 1. The pointer is not tested.
  static cv::Mat KivoBitmapBufferToMat(void* pixels, int width, int height, int bytesPerPixel, bool padded);

  // Copies a continuous matrix of the bitmap's size and pixel size into it
  // (one block when the rows have no padding, else row by row, padding
  // untouched). The BGR form exchanges bytes 0 and 2 of each pixel.
  static void MatToKivoBitmapRGB(const cv::Mat& matrix, const ObjBitmapRecord* record);
  static void MatToKivoBitmapBGR(const cv::Mat& matrix, const ObjBitmapRecord* record);

  // Colour and alpha bitmaps of one size into a CV_8UC4 matrix of that size
  // (blue, green, red, alpha), and back.
  static void KivoBitmapToMatRGBA(const ObjBitmapRecord* colour, const ObjBitmapRecord* alpha, cv::Mat& out);
  static void MatToKivoBitmapRGBA(const cv::Mat& matrix, const ObjBitmapRecord* colour,
                                  const ObjBitmapRecord* alpha);

  // Blends src into dst with an opacity clamped to [0, 1] (NaN gives 1), in
  // single precision, results truncated; matrices that do not fit leave dst
  // unchanged.
  static void Blend(cv::Mat& dst, const cv::Mat& src, float opacity);
  static void Blend(cv::Mat& dst, cv::Mat& dstAlpha, const cv::Mat& src, const cv::Mat& srcAlpha, float opacity);
  static void Blend(cv::Mat& dst, const cv::Mat& src, const cv::Mat& srcAlpha, float opacity);

  // Clips ra to a and rb to b, trimming both by the same amount; false when
  // nothing is left. Computed in 64 bits, so rectangles near the ends of
  // the script integers do not wrap.
  static bool ClipBitmapRect(const cv::Mat& a, cv::Rect_<int>& ra, const cv::Mat& b, cv::Rect_<int>& rb);
};

// The opacity as the blends use it.
float BTclampOpacity(float opacity);
