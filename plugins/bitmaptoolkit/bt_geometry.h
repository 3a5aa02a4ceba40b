// Reading the shapes natives are given (points, rectangles, lists of
// points) and the images behind a bitmap word or a buffer description,
// shared by the transfer, drawing, codec and motion natives.
#pragma once
#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

#include "plugins/bitmap_record.h"
#include "plugins/bitmaptoolkit/bt_kernel.h"

// Element i of a tuple word (nil when the word is no tuple or too short).
int32_t BTfield(Mmachine* m, int32_t tuple, int i);
// [x y] and [x y w h]; false when the tuple or an element is nil.
bool BTpoint(Mmachine* m, int32_t tuple, cv::Point& p);
bool BTrect(Mmachine* m, int32_t tuple, cv::Rect& r);

// The view of a bitmap word: false for nil, no record, or (when `pixels`
// is asked) no pixel memory; an empty view otherwise means no pixels.
bool BTbitmapView(Mmachine* m, int32_t word, bool pixels, cv::Mat& view, ObjBitmapRecord* record = nullptr);

// `src` with dst's pixel size: itself, or a new matrix converted the way
// the buffer copies convert (4 to 3 drops the fourth byte, 3 to 4 sets it
// to 255, 3 or 4 to 1 weights the first byte 0.299, 1 to 3 or 4 repeats
// the grey, fourth byte 255).
cv::Mat BTsamePixelSize(const cv::Mat& src, int channels);
