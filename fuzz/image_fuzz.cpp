// Image files and encoded bytes of any content read as the imaging
// toolkit reads them: the file loader, then the copy into a 24-bit bitmap
// of the image's size with padded rows (canaries behind each row); and the
// in-memory decoder into a 13 by 9 bitmap view with padded rows, which it
// may only fill when the bytes hold an image of exactly that size.
#include <opencv2/core.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "plugins/bitmap_record.h"
#include "plugins/bitmaptoolkit/bt_codecs.h"
#include "plugins/bitmaptoolkit/conversion_tools.h"

namespace {

constexpr uint8_t kCanary = 0xA5;

void checkCanaries(const std::vector<uint8_t>& memory, int width, int height, int step)
{
  for (int y = 0; y < height; y++)
    for (int i = width * 3; i < step; i++)
      if (memory[static_cast<size_t>(y) * step + i] != kCanary) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  // Images beyond 4 megapixels are refused by the decoders, so that a
  // header claiming a huge image cannot take the fuzzer's memory.
  setenv("OPENCV_IO_MAX_IMAGE_PIXELS", "4194304", 1);
  FZquiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string dir = FZtempDir("image_fuzz");
  const std::string path = dir + "/input";
  FZwriteFile(path, data, size);
  try {
    const cv::Mat image = BTreadImageFile(path);
    if (!image.empty()) {
      if (image.type() != CV_8UC3) abort();
      ObjBitmapRecord r{};
      r.width = image.cols;
      r.height = image.rows;
      r.bitsPerPixel = 24;
      r.bytesPerPixel = 3;
      r.bytesPerLine = static_cast<int32_t>(bitmapBytesPerLine(image.cols, 3));
      std::vector<uint8_t> memory(static_cast<size_t>(r.bytesPerLine) * r.height, kCanary);
      r.setPixels(memory.data());
      ConversionTools::MatToKivoBitmapRGB(image, &r);
      checkCanaries(memory, r.width, r.height, r.bytesPerLine);
    }
  } catch (const cv::Exception&) {
  }
  try {
    const int step = static_cast<int>(bitmapBytesPerLine(13, 3));
    std::vector<uint8_t> memory(static_cast<size_t>(step) * 9, kCanary);
    cv::Mat view(9, 13, CV_8UC3, memory.data(), static_cast<size_t>(step));
    const std::vector<uchar> bytes(data, data + size);
    if (!BTdecodeInto(bytes, view)) {
      for (int y = 0; y < 9; y++)
        for (int i = 0; i < 13 * 3; i++)
          if (memory[static_cast<size_t>(y) * step + i] != kCanary) abort();  // untouched when refused
    }
    checkCanaries(memory, 13, 9, step);
  } catch (const cv::Exception&) {
  }
  FZremoveTree(dir);
  return 0;
}
