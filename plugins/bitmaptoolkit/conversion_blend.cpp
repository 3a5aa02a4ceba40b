// The blends of ConversionTools. Single precision throughout, 1/255 as the
// float 0.003921569, results truncated toward zero; built without fused
// multiply-adds so that every target computes the same bytes.
#include <cmath>

#include "plugins/bitmaptoolkit/conversion_tools.h"

namespace {

constexpr float kInv255 = 0.003921569f;

// The inner cast drops the fraction, so 150.9 gives 150. The outer one keeps the low 8 bits and
// does not saturate, so callers must stay within 0 to 255.
inline uint8_t toByte(float v) { return static_cast<uint8_t>(static_cast<int>(v)); }

// Plain blend, by dst's channel count: 4 source over destination with both
// alpha bytes, 3 a cross-fade, else the first byte cross-faded.
class blenderRGBA : public cv::ParallelLoopBody {
 public:
  blenderRGBA(cv::Mat& dst, const cv::Mat& src, int width, int height, float opacity, int channels)
      : dst_(dst), src_(src), width_(width), height_(height), opacity_(opacity), channels_(channels)
  {
  }
  void operator()(const cv::Range& rows) const override
  {
    const float f = opacity_;
    // src may have wider pixels than dst, so each pointer moves by its own pixel size: a 4-byte
    // source over a 3-byte destination skips its fourth byte.
    const int sb = static_cast<int>(src_.elemSize()), db = static_cast<int>(dst_.elemSize());
    for (int y = rows.start; y < rows.end && y < height_; y++) {
      const uint8_t* s = src_.ptr<uint8_t>(y);
      uint8_t* d = dst_.ptr<uint8_t>(y);
      for (int x = 0; x < width_; x++, s += sb, d += db) {
        if (channels_ == 4) {
          // Byte 255 times kInv255 rounds to exactly 1. With both alphas 255 and opacity 0.5, as
          // is 0.5 and ao is 1, so colour 200 over 100 gives 150.
          const float as = s[3] * kInv255 * f;
          const float ad = d[3] * kInv255;
          const float ao = (1 - as) * ad + as;
          // Reached even at opacity 0 when the destination alpha is 0, so the colour of such a
          // pixel is cleared, not kept.
          if (ao == 0) {
            d[0] = d[1] = d[2] = 0;
          } else {
            const float inv = 1 / ao;
            for (int c = 0; c < 3; c++) d[c] = toByte(((1 - as) * (d[c] * ad) + s[c] * as) * inv);
          }
          d[3] = toByte(ao * 255);
        } else if (channels_ == 3) {
          // Opacity 1 gives the source byte exactly and 0 the destination byte; 201 over 100 at
          // 0.5 is 150.5, stored as 150.
          for (int c = 0; c < 3; c++) d[c] = toByte((1 - f) * d[c] + s[c] * f);
        } else {
          d[0] = toByte((1 - f) * d[0] + s[0] * f);
        }
      }
    }
  }

 private:
  cv::Mat& dst_;
  const cv::Mat src_;
  int width_, height_;
  float opacity_;
  int channels_;
};

// Source over destination with separate alpha planes; a fourth destination
// byte is left alone.
class blenderRGBASep : public cv::ParallelLoopBody {
 public:
  blenderRGBASep(cv::Mat& dst, cv::Mat& dstAlpha, const cv::Mat& src, const cv::Mat& srcAlpha, int width,
                 int height, float opacity)
      : dst_(dst), dstAlpha_(dstAlpha), src_(src), srcAlpha_(srcAlpha), width_(width), height_(height),
        opacity_(opacity)
  {
  }
  void operator()(const cv::Range& rows) const override
  {
    const float f = opacity_;
    const int sb = static_cast<int>(src_.elemSize()), db = static_cast<int>(dst_.elemSize());
    // Alpha planes step by their own pixel size and only the first byte of each pixel is used.
    const int sab = static_cast<int>(srcAlpha_.elemSize()), dab = static_cast<int>(dstAlpha_.elemSize());
    for (int y = rows.start; y < rows.end && y < height_; y++) {
      const uint8_t* s = src_.ptr<uint8_t>(y);
      const uint8_t* sa = srcAlpha_.ptr<uint8_t>(y);
      uint8_t* d = dst_.ptr<uint8_t>(y);
      uint8_t* da = dstAlpha_.ptr<uint8_t>(y);
      for (int x = 0; x < width_; x++, s += sb, d += db, sa += sab, da += dab) {
        // Source alpha 255 at opacity 0.5 over destination alpha 0: as and ao are 0.5 and inv is
        // 2, so the source colour arrives undimmed and the alpha byte becomes 127.
        const float as = sa[0] * kInv255 * f;
        const float ad = da[0] * kInv255;
        const float ao = (1 - as) * ad + as;
        // Both alphas 0: nothing is visible, and 1 / 0 would make the colour NaN.
        if (ao == 0) {
          d[0] = d[1] = d[2] = 0;
        } else {
          const float inv = 1 / ao;
          for (int c = 0; c < 3; c++) d[c] = toByte(((1 - as) * (d[c] * ad) + s[c] * as) * inv);
        }
        da[0] = toByte(ao * 255);
      }
    }
  }

 private:
  cv::Mat& dst_;
  cv::Mat& dstAlpha_;
  const cv::Mat src_, srcAlpha_;
  int width_, height_;
  float opacity_;
};

bool sameSize(const cv::Mat& a, const cv::Mat& b) { return a.rows == b.rows && a.cols == b.cols; }

}  // namespace

float BTclampOpacity(float f)
{
  if (std::isnan(f)) return 1;
  if (f < 1) return f > 0 ? f : 0;
  return 1;
}

void ConversionTools::Blend(cv::Mat& dst, const cv::Mat& src, float opacity)
{
  const float f = BTclampOpacity(opacity);
  // The pixels of src must be at least as wide as those of dst, because the loop reads s[3] when
  // dst has four channels.
  if (!sameSize(dst, src) || src.elemSize() < dst.elemSize() || dst.empty()) return;
  cv::parallel_for_(cv::Range(0, dst.rows), blenderRGBA(dst, src, dst.cols, dst.rows, f, dst.channels()));
}

void ConversionTools::Blend(cv::Mat& dst, cv::Mat& dstAlpha, const cv::Mat& src, const cv::Mat& srcAlpha,
                            float opacity)
{
  const float f = BTclampOpacity(opacity);
  if (!sameSize(dst, src) || !sameSize(dst, dstAlpha) || !sameSize(dst, srcAlpha) || dst.empty()) return;
  // The loop touches colour bytes 0 to 2 and alpha byte 0 whatever the channel count, hence these
  // minimum sizes.
  if (dst.elemSize() < 3 || src.elemSize() < 3 || dstAlpha.elemSize() < 1 || srcAlpha.elemSize() < 1) return;
  cv::parallel_for_(cv::Range(0, dst.rows),
                    blenderRGBASep(dst, dstAlpha, src, srcAlpha, dst.cols, dst.rows, f));
}

void ConversionTools::Blend(cv::Mat& dst, const cv::Mat& src, const cv::Mat& srcAlpha, float opacity)
{
  if (!sameSize(dst, src) || !sameSize(dst, srcAlpha) || dst.empty()) return;
  // A destination alpha of 255 makes ad 1, so dst counts as fully opaque. The alpha results go
  // into this temporary and are dropped; the call below clamps the opacity and checks the pixel
  // sizes.
  cv::Mat opaque(dst.rows, dst.cols, CV_8UC1, cv::Scalar(255));
  Blend(dst, opaque, src, srcAlpha, opacity);
}
