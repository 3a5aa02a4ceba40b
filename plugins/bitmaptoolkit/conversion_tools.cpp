/*
 * Wraps image records and raw buffers as OpenCV matrices that share their pixels, copies matrix
 * pixels back into records, and clips a pair of rectangles that lie on two images. The pixel size
 * selects the matrix type, and a size without one yields an empty matrix. Copying back goes
 * through one helper that picks a single block copy or a parallel loop over rows, while the forms
 * with a separate alpha image build views and let OpenCV move the channels between them. Nothing
 * is kept between calls.
 */
#include "plugins/bitmaptoolkit/conversion_tools.h"

#include <cstring>
#include <vector>

namespace {

int matTypeOf(int bytesPerPixel)
{
  switch (bytesPerPixel) {
    case 1: return CV_8UC1;
    case 3: return CV_8UC3;
    case 4: return CV_8UC4;
    default: return -1;
  }
}

// Copies rows of a packed source into a destination with its own row
// length, red and blue swapped when asked; each call takes a range of rows.
class rowCopy : public cv::ParallelLoopBody {
 public:
  rowCopy(const uint8_t* src, uint8_t* dst, int width, int height, int64_t srcLine, int64_t dstLine,
          int bytesPerPixel, bool swap)
      : src_(src), dst_(dst), width_(width), height_(height), srcLine_(srcLine), dstLine_(dstLine),
        bpp_(bytesPerPixel), swap_(swap)
  {
  }
  void operator()(const cv::Range& rows) const override
  {
    for (int y = rows.start; y < rows.end && y < height_; y++) {
      const uint8_t* s = src_ + y * srcLine_;
      uint8_t* d = dst_ + y * dstLine_;
      if (!swap_) {
        memcpy(d, s, static_cast<size_t>(width_) * bpp_);
        continue;
      }
      for (int x = 0; x < width_; x++, s += bpp_, d += bpp_) {
        // All three bytes are read before any is written, so source and destination may be the
        // same row. A fourth byte is not written here, unlike in the memcpy above.
        const uint8_t b = s[0], g = s[1], r = s[2];
        d[0] = r;
        d[1] = g;
        d[2] = b;
      }
    }
  }

 private:
  const uint8_t* src_;
  uint8_t* dst_;
  int width_, height_;
  int64_t srcLine_, dstLine_;
  int bpp_;
  bool swap_;
};

void copyBack(const cv::Mat& matrix, const ObjBitmapRecord* record, bool swap)
{
  if (!record || !record->pixelBytes()) return;
  const int w = record->width, h = record->height, bpp = record->bytesPerPixel;
  const int64_t packed = static_cast<int64_t>(w) * bpp;
  const int64_t matrixLine = static_cast<int64_t>(matrix.step[0]);
  // One block copy is right only when neither side has row padding: 4 pixels of 3 bytes fill a
  // 12-byte line, but 5 take 15 bytes of a line rounded up to 16.
  if (record->bytesPerLine == packed && matrixLine == packed && !swap) {
    memcpy(record->pixelBytes(), matrix.data, static_cast<size_t>(packed * h));
    return;
  }
  cv::parallel_for_(cv::Range(0, h),
                    rowCopy(matrix.data, record->pixelBytes(), w, h, matrixLine, record->bytesPerLine, bpp, swap));
}

}  // namespace

int ConversionTools::GetKivoBitmapAlignment(int width, int bytesPerPixel)
{
  const int n = width * bytesPerPixel;
  return n % 4 == 0 ? n : n - n % 4 + 4;
}

// The record must not be null, since its pixel size is read first; KivoBitmapToMatRGB tests for
// that and then leaves its output as it was.
cv::Mat ConversionTools::KivoBitmapToMat(const ObjBitmapRecord* record)
{
  const int type = matTypeOf(record->bytesPerPixel);
  if (!record->pixelBytes() || type < 0 || record->width < 1 || record->height < 1) return cv::Mat();
  return cv::Mat(record->height, record->width, type, record->pixelBytes(),
                 static_cast<size_t>(GetKivoBitmapAlignment(record->width, record->bytesPerPixel)));
}

void ConversionTools::KivoBitmapToMatRGB(const ObjBitmapRecord* record, cv::Mat& out)
{
  if (record) out = KivoBitmapToMat(record);
}

cv::Mat ConversionTools::KivoBitmapBufferToMat(void* pixels, int width, int height, int bytesPerPixel, bool padded)
{
  const int type = matTypeOf(bytesPerPixel);
  if (type < 0 || width < 1 || height < 1) return cv::Mat();
  const int64_t packed = static_cast<int64_t>(width) * bytesPerPixel;
  const int64_t step = padded ? bitmapBytesPerLine(width, bytesPerPixel) : packed;
  return cv::Mat(height, width, type, pixels, static_cast<size_t>(step));
}

void ConversionTools::MatToKivoBitmapRGB(const cv::Mat& matrix, const ObjBitmapRecord* record)
{
  copyBack(matrix, record, false);
}

void ConversionTools::MatToKivoBitmapBGR(const cv::Mat& matrix, const ObjBitmapRecord* record)
{
  copyBack(matrix, record, true);
}

void ConversionTools::KivoBitmapToMatRGBA(const ObjBitmapRecord* colour, const ObjBitmapRecord* alpha, cv::Mat& out)
{
  if (!colour || !alpha) return;
  const cv::Mat layers[2] = {KivoBitmapToMat(colour), KivoBitmapToMat(alpha)};
  // Channels are numbered on through both layers, so 3 is the first alpha channel only when colour
  // has three. mixChannels does not allocate out, which must already have its size and type.
  const int pairs[] = {0, 0, 1, 1, 2, 2, 3, 3};
  cv::mixChannels(layers, 2, &out, 1, pairs, 4);
}

void ConversionTools::MatToKivoBitmapRGBA(const cv::Mat& matrix, const ObjBitmapRecord* colour,
                                          const ObjBitmapRecord* alpha)
{
  if (!colour || !alpha) return;
  // These are views, so mixChannels writes straight into the two bitmaps.
  cv::Mat layers[2] = {KivoBitmapToMat(colour), KivoBitmapToMat(alpha)};
  const int pairs[] = {0, 0, 1, 1, 2, 2, 3, 3};
  cv::mixChannels(&matrix, 1, layers, 2, pairs, 4);
}

bool ConversionTools::ClipBitmapRect(const cv::Mat& a, cv::Rect_<int>& ra, const cv::Mat& b, cv::Rect_<int>& rb)
{
  const int64_t Wa = a.cols, Ha = a.rows, Wb = b.cols, Hb = b.rows;
  int64_t ax = ra.x, ay = ra.y, aw = ra.width, ah = ra.height;
  int64_t bx = rb.x, by = rb.y, bw = rb.width, bh = rb.height;
  // Whatever step ends the clip, the rectangles keep what it changed.
  auto done = [&](bool result) {
    ra = cv::Rect_<int>(static_cast<int>(ax), static_cast<int>(ay), static_cast<int>(aw), static_cast<int>(ah));
    rb = cv::Rect_<int>(static_cast<int>(bx), static_cast<int>(by), static_cast<int>(bw), static_cast<int>(bh));
    return result;
  };
  if (Wa == 0 || Ha == 0 || Wb == 0 || Hb == 0) return done(false);
  // Moving bx from -3 to 0 moves ax 3 to the right and takes 3 from both widths, which keeps the
  // paired pixels aligned.
  if (bx < 0) {
    ax -= bx;
    aw += bx;
    bw += bx;
    bx = 0;
  } else if (bx >= Wb) {
    return done(false);
  }
  if (by < 0) {
    ay -= by;
    ah += by;
    bh += by;
    by = 0;
  } else if (by >= Hb) {
    return done(false);
  }
  // This can push bx past Wb, which the right-edge step below catches: ax -5 with bx 8 and Wb 10
  // gives bx 13, and bw becomes -3.
  if (ax < 0) {
    bx -= ax;
    aw += ax;
    bw += ax;
    ax = 0;
  } else if (ax >= Wa) {
    return done(false);
  }
  if (ay < 0) {
    by -= ay;
    ah += ay;
    bh += ay;
    ay = 0;
  } else if (ay >= Ha) {
    return done(false);
  }
  if (aw <= 0 || bw <= 0) return done(false);
  // ax is below Wa here, so aw stays at least 1, but the widths may differ and bw can run out.
  // With Wa 100, ax 95 and aw 20, both lose 15.
  if (ax + aw > Wa) {
    const int64_t e = ax + aw - Wa;
    aw = Wa - ax;
    bw -= e;
    if (aw < 1 || bw < 1) return done(false);
  }
  if (bx + bw > Wb) {
    const int64_t e = bx + bw - Wb;
    bw = Wb - bx;
    aw -= e;
    if (aw < 1 || bw < 1) return done(false);
  }
  if (ah <= 0 || bh <= 0) return done(false);
  if (ay + ah > Ha) {
    const int64_t e = ay + ah - Ha;
    ah = Ha - ay;
    bh -= e;
    if (ah < 1 || bh < 1) return done(false);
  }
  // by may have been pushed past Hb above; bh then comes out below 1 and the result is false.
  if (by + bh > Hb) {
    const int64_t e = by + bh - Hb;
    bh = Hb - by;
    ah -= e;
    return done(ah >= 1 && bh >= 1);
  }
  return done(true);
}
