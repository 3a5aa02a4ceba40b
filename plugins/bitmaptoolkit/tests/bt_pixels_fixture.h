// Images of every form for the filter, transfer, drawing, codec and motion
// tests: 24- and 8-bit bitmaps and buffers of pixel codes 1, 3, 4, 129, 131
// and 132, filled with chosen bytes, canaries in every byte past a row's
// pixels and past a buffer's end; tuples and lists of integers kept on the
// stack.
#pragma once
#include <opencv2/core.hpp>

#include <deque>
#include <random>
#include <vector>

#include "plugins/bitmaptoolkit/conversion_tools.h"
#include "plugins/bitmaptoolkit/tests/bt_fixture.h"

struct PxForm {
  const char* label;
  int bits;  // 24 or 8 for a bitmap, 0 for a buffer
  int code;  // the buffer's pixel code (a bitmap's bytes per pixel)
  int bytesPerPixel() const { return code > 128 ? code - 128 : code; }
  bool padded() const { return code <= 128; }
};
inline const PxForm kPxForms[] = {{"24-bit bitmap", 24, 3}, {"8-bit bitmap", 8, 1}, {"buffer 1", 0, 1},
                                  {"buffer 3", 0, 3},       {"buffer 4", 0, 4},     {"buffer 129", 0, 129},
                                  {"buffer 131", 0, 131},   {"buffer 132", 0, 132}};

class BtPixels : public BtTest {
 protected:
  static constexpr uint8_t kCanary = 0xA5;
  struct Image {
    PxForm form{};
    int32_t slot = 0;
    std::vector<uint8_t>* memory = nullptr;  // a buffer's, canaries behind; kept by the test
    uint8_t* base = nullptr;
    int64_t step = 0, bytes = 0;
    cv::Mat view;  // over the image's own memory
  };
  // A new image of the form, random bytes from `seed` (0: all zero).
  Image image(const PxForm& f, int width, int height, unsigned seed)
  {
    Image im;
    im.form = f;
    const int bpp = f.bytesPerPixel();
    im.step = f.padded() ? bitmapBytesPerLine(width, bpp) : static_cast<int64_t>(width) * bpp;
    if (f.bits) {
      im.slot = makeBitmap(f.bits, width, height);
      const ObjBitmapRecord r = recordAt(im.slot);
      im.base = r.pixelBytes();
      im.bytes = static_cast<int64_t>(r.bytesPerLine) * height;
    } else {
      im.bytes = (height - 1) * im.step + static_cast<int64_t>(width) * bpp;
      // Buffers live until the test ends, so that no address is reused
      // while the registry still holds it.
      buffers_.emplace_back(static_cast<size_t>(im.bytes) + 16, kCanary);
      im.memory = &buffers_.back();
      im.base = im.memory->data();
      PXregister(im.base, im.bytes);
      im.slot = keepPointer(im.base);
    }
    std::mt19937 gen(seed);
    for (int y = 0; y < height; y++)
      for (int64_t i = 0; i < im.step && y * im.step + i < im.bytes; i++)
        im.base[y * im.step + i] = i < width * bpp ? (seed ? static_cast<uint8_t>(gen()) : 0) : kCanary;
    im.view = cv::Mat(height, width, CV_8UC(bpp), im.base, static_cast<size_t>(im.step));
    return im;
  }
  // The image's words as a native takes them: the bitmap, or the buffer
  // with its width, height and code.
  std::vector<int32_t> words(const Image& im)
  {
    if (im.form.bits) return {at(im.slot)};
    return {at(im.slot), ITOO(im.view.cols), ITOO(im.view.rows), ITOO(im.form.code)};
  }
  void expectCanaries(const Image& im)
  {
    const int packed = im.view.cols * im.form.bytesPerPixel();
    for (int y = 0; y < im.view.rows; y++)
      for (int64_t i = packed; i < im.step && y * im.step + i < im.bytes; i++)
        ASSERT_EQ(im.base[y * im.step + i], kCanary) << "padding of row " << y;
    if (!im.memory) return;
    for (size_t i = static_cast<size_t>(im.bytes); i < im.memory->size(); i++) ASSERT_EQ((*im.memory)[i], kCanary);
  }
  // A tuple of integers (nil for kNil), kept; its slot (read it with at()
  // when calling: a later allocation may move the block).
  static constexpr int kNil = -12345678;
  int32_t tuple(const std::vector<int>& values)
  {
    const int32_t p = MMmalloc(&m, static_cast<int32_t>(values.size()), MM_VALUES);
    EXPECT_GE(p, 0);
    for (size_t i = 0; i < values.size(); i++)
      MMstore(&m, p, static_cast<int32_t>(i), values[i] == kNil ? NIL : ITOO(values[i]));
    return keep(PTOO(p));
  }
  // A tuple of the words in those slots (0: nil), kept; its slot.
  int32_t tupleOf(const std::vector<int32_t>& slots)
  {
    const int32_t p = MMmalloc(&m, static_cast<int32_t>(slots.size()), MM_VALUES);
    EXPECT_GE(p, 0);
    for (size_t i = 0; i < slots.size(); i++) MMstore(&m, p, static_cast<int32_t>(i), slots[i] ? at(slots[i]) : NIL);
    return keep(PTOO(p));
  }
  std::vector<int32_t> join(std::vector<int32_t> a, const std::vector<int32_t>& b)
  {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  std::deque<std::vector<uint8_t>> buffers_;
  static double differs(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }
};
