// Reading the images natives are given: 2-D bitmaps (plugins/bitmap_record.h)
// and pixel-buffer descriptions (ObjBuff, width, height, pixel code).
//
// A buffer's description is checked against the live pixel memory behind
// it (plugins/pixel_memory.h) before any view is made over it.
#pragma once
#include <opencv2/core.hpp>

#include <cstdint>

#include "plugins/bitmap_record.h"
#include "plugins/bitmaptoolkit/bt_kernel.h"

// The record of a bitmap value word; false for nil, a value without a
// record, or a record block too small to be one.
bool BTbitmapRecord(Mmachine* m, int32_t word, ObjBitmapRecord& r);

// A pixel code's bytes per pixel and row layout: 1..128 padded rows of that
// many bytes, 129 and up packed rows of code - 128 bytes.
struct BTpixelCode {
  int bytesPerPixel;
  bool padded;
};
BTpixelCode BTdecodePixelCode(int32_t code);

enum class BTview { made, nil, refused };
// The view of a buffer description (ObjBuff word, integers untagged):
// `made`; `nil` for a null pointer or a description with no view (no log);
// `refused` after logging why the live memory does not hold it.
BTview BTbufferView(Mmachine* m, const char* native, int32_t buffer, int32_t width, int32_t height, int32_t code,
                    cv::Mat& view);

// Logs an exception of a library call as "<native> error %s\n" (mask 16).
void BTlogError(const char* native, const char* what);
