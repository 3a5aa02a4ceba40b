// ConversionTools without a machine: row lengths and views, copies back
// with their padding left alone, the colour-and-alpha merge and split, the
// three blends against the formulas computed here, and the rectangle clip
// through each of its steps.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "plugins/bitmaptoolkit/conversion_tools.h"

namespace {

// A bitmap record over memory of the test's own, every byte `fill`.
struct TestBitmap {
  std::vector<uint8_t> bytes;
  ObjBitmapRecord r{};
  TestBitmap(int width, int height, int bytesPerPixel, uint8_t fill = 0xA5)
  {
    r.width = width;
    r.height = height;
    r.bytesPerPixel = bytesPerPixel;
    r.bitsPerPixel = 8 * bytesPerPixel;
    // Rows are padded: width 5 at 1 byte per pixel takes 8 bytes. The fill value in the 3 spare
    // ones shows whether a copy wrote past the pixels.
    r.bytesPerLine = static_cast<int32_t>(bitmapBytesPerLine(width, bytesPerPixel));
    bytes.assign(static_cast<size_t>(r.bytesPerLine) * height, fill);
    // The record points into the vector's buffer, so bytes must not be resized after this, and a
    // copied TestBitmap would have its record pointing at the original's memory.
    r.setPixels(bytes.data());
  }
  uint8_t* at(int x, int y) { return bytes.data() + static_cast<size_t>(y) * r.bytesPerLine + x * r.bytesPerPixel; }
};

cv::Mat randomMat(int rows, int cols, int type, unsigned seed)
{
  cv::Mat m(rows, cols, type);
  std::mt19937 gen(seed);
  // Filling through data in one run relies on a newly allocated matrix having no gaps between
  // rows. The fixed seed gives the same pixels on each run, so a failure repeats.
  for (size_t i = 0; i < m.total() * m.elemSize(); i++) m.data[i] = static_cast<uint8_t>(gen());
  return m;
}

// OpenCV's thread count is a setting of the whole process, so it is saved and put back, even after
// a failed assertion, to leave other tests unaffected.
class BtBlendThreads : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = cv::getNumThreads(); }
  void TearDown() override { cv::setNumThreads(saved_); }
  int saved_ = 1;
};

}  // namespace

TEST(BtConversion, RowLengthsAndViews)
{
  // Row lengths go up to the next multiple of 4: 641 * 3 is 1923 and becomes 1924, while 640 * 3
  // is 1920 and stays.
  EXPECT_EQ(ConversionTools::GetKivoBitmapAlignment(1, 1), 4);
  EXPECT_EQ(ConversionTools::GetKivoBitmapAlignment(5, 1), 8);
  EXPECT_EQ(ConversionTools::GetKivoBitmapAlignment(641, 3), 1924);
  EXPECT_EQ(ConversionTools::GetKivoBitmapAlignment(640, 3), 1920);
  TestBitmap b(641, 2, 3);
  cv::Mat v = ConversionTools::KivoBitmapToMat(&b.r);
  EXPECT_EQ(v.step, 1924u);
  EXPECT_EQ(v.type(), CV_8UC3);
  EXPECT_EQ(v.data, b.bytes.data());
  TestBitmap none(4, 4, 3);
  none.r.setPixels(nullptr);
  EXPECT_TRUE(ConversionTools::KivoBitmapToMat(&none.r).empty());
  cv::Mat untouched(1, 1, CV_8UC1);
  ConversionTools::KivoBitmapToMatRGB(nullptr, untouched);
  EXPECT_FALSE(untouched.empty());

  uint8_t memory[64];
  struct Case {
    int width, height, bpp;
    bool padded;
    size_t step;  // 0: empty
  };
  // Pixels of 2 or 5 bytes give no view, nor does a zero or negative side. Padding changes the
  // step alone: 5 one-byte pixels step by 8 or 5, and 3 three-byte pixels by 12 or 9.
  for (const Case& c : {Case{5, 2, 1, true, 8}, Case{5, 2, 1, false, 5}, Case{3, 2, 3, true, 12},
                        Case{3, 2, 3, false, 9}, Case{3, 2, 4, false, 12}, Case{3, 2, 2, true, 0},
                        Case{3, 2, 5, false, 0}, Case{0, 2, 3, true, 0}, Case{3, 0, 3, true, 0},
                        Case{-1, 2, 1, true, 0}}) {
    const cv::Mat view = ConversionTools::KivoBitmapBufferToMat(memory, c.width, c.height, c.bpp, c.padded);
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " bpp " << c.bpp << " padded " << c.padded);
    if (c.step == 0) {
      EXPECT_TRUE(view.empty());
    } else {
      EXPECT_EQ(view.step, c.step);
      EXPECT_EQ(view.data, memory);
    }
  }
}

TEST(BtConversion, CopiesBackLeavePaddingAloneReadWindowsAndTheBgrFormSwaps)
{
  // Widths 5 and 641 leave 3 spare bytes per row in grey and 1 in colour; 4 and 640 fill the row
  // exactly, so the canary loops have nothing to check there.
  for (int width : {5, 4, 641, 640}) {
    for (int bpp : {1, 3}) {
      SCOPED_TRACE(testing::Message() << width << " pixels of " << bpp);
      const cv::Mat source = randomMat(3, width, bpp == 1 ? CV_8UC1 : CV_8UC3, static_cast<unsigned>(width));
      TestBitmap b(width, 3, bpp);
      ConversionTools::MatToKivoBitmapRGB(source, &b.r);
      for (int y = 0; y < 3; y++) {
        EXPECT_EQ(memcmp(b.at(0, y), source.ptr(y), static_cast<size_t>(width * bpp)), 0);
        for (int i = width * bpp; i < b.r.bytesPerLine; i++) EXPECT_EQ(b.at(0, y)[i], 0xA5) << "canary";
      }
      // A window of a wider matrix is read at its own row length.
      const cv::Mat wide = randomMat(3, width + 2, bpp == 1 ? CV_8UC1 : CV_8UC3, static_cast<unsigned>(width + 1));
      // The window's rows lie (width + 2) * bpp bytes apart. A copy that took them as packed would
      // get row 0 right and go wrong from row 1 on.
      const cv::Mat window = wide(cv::Rect(1, 0, width, 3));
      TestBitmap w(width, 3, bpp);
      ConversionTools::MatToKivoBitmapRGB(window, &w.r);
      for (int y = 0; y < 3; y++) EXPECT_EQ(memcmp(w.at(0, y), window.ptr(y), static_cast<size_t>(width * bpp)), 0);
      if (bpp != 3) continue;
      TestBitmap s(width, 3, 3);
      ConversionTools::MatToKivoBitmapBGR(source, &s.r);
      for (int y = 0; y < 3; y++) {
        for (int x = 0; x < width; x++) {
          const uint8_t* p = source.ptr(y) + 3 * x;
          EXPECT_EQ(s.at(x, y)[0], p[2]);
          EXPECT_EQ(s.at(x, y)[1], p[1]);
          EXPECT_EQ(s.at(x, y)[2], p[0]);
        }
        for (int i = width * 3; i < s.r.bytesPerLine; i++) EXPECT_EQ(s.at(0, y)[i], 0xA5);
      }
    }
  }
  ConversionTools::MatToKivoBitmapRGB(cv::Mat(), nullptr);  // a null record does nothing
}

TEST(BtConversion, MergeThenSplitGivesTheLayersBack)
{
  TestBitmap colour(7, 3, 3), alpha(7, 3, 1);
  const cv::Mat c = randomMat(3, 7, CV_8UC3, 1), a = randomMat(3, 7, CV_8UC1, 2);
  ConversionTools::MatToKivoBitmapRGB(c, &colour.r);
  ConversionTools::MatToKivoBitmapRGB(a, &alpha.r);
  cv::Mat merged(3, 7, CV_8UC4);
  ConversionTools::KivoBitmapToMatRGBA(&colour.r, &alpha.r, merged);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 7; x++) {
      const cv::Vec4b p = merged.at<cv::Vec4b>(y, x);
      EXPECT_EQ(p[0], colour.at(x, y)[0]);
      EXPECT_EQ(p[1], colour.at(x, y)[1]);
      EXPECT_EQ(p[2], colour.at(x, y)[2]);
      EXPECT_EQ(p[3], alpha.at(x, y)[0]);
    }
  TestBitmap colour2(7, 3, 3), alpha2(7, 3, 1);
  ConversionTools::MatToKivoBitmapRGBA(merged, &colour2.r, &alpha2.r);
  // Whole buffers are compared, padding included: both start with the same fill, so equality also
  // shows that the split left the spare bytes alone.
  EXPECT_EQ(colour2.bytes, colour.bytes);
  EXPECT_EQ(alpha2.bytes, alpha.bytes);
  cv::Mat same = merged.clone();
  ConversionTools::KivoBitmapToMatRGBA(nullptr, &alpha.r, same);
  EXPECT_EQ(cv::norm(same, merged, cv::NORM_INF), 0);
}

// ---- blends ------------------------------------------------------------------------------------

namespace {

// Scales a byte to about 0 to 1. Results are truncated, so a last-bit difference in this factor
// could move an output byte by one; the reference therefore multiplies by this rounded value and
// does not divide by 255.
constexpr float kInv = 0.003921569f;

// NaN counts as full opacity; 1.7 becomes 1 and -0.3 becomes 0.
float clamp01(float f) { return std::isnan(f) ? 1 : f < 1 ? (f > 0 ? f : 0) : 1; }

// Mixes one colour byte by source and destination opacity, then scales by the inverse of the
// resulting opacity ao. With as 0.5, ad 1, ao 1, d 200 and s 100 the sum is 100 + 50, giving 150.
// With ao 0 nothing is visible and the answer is 0, which avoids dividing by zero.
uint8_t over(float as, float ad, float ao, uint8_t d, uint8_t s)
{
  if (ao == 0) return 0;
  // volatile makes every intermediate a stored float, so no multiply and add are fused and no
  // extra precision is carried along; either could change the truncated byte.
  volatile float a = (1 - as) * (d * ad);
  volatile float b = s * as;
  volatile float sum = a + b;
  volatile float inv = 1 / ao;
  return static_cast<uint8_t>(static_cast<int>(sum * inv));
}

// The plain blend, pixel by pixel.
cv::Mat referencePlain(const cv::Mat& dst, const cv::Mat& src, float opacity)
{
  const float f = clamp01(opacity);
  cv::Mat out = dst.clone();
  // Source and destination step by their own pixel sizes, so a four-byte source can be laid over
  // one-byte or three-byte pixels.
  const int ch = dst.channels(), sb = static_cast<int>(src.elemSize());
  for (int y = 0; y < dst.rows; y++)
    for (int x = 0; x < dst.cols; x++) {
      uint8_t* d = out.ptr(y) + x * ch;
      const uint8_t* s = src.ptr(y) + x * sb;
      if (ch == 4) {
        // as, ad and ao are fixed before any byte of the pixel is written, because the result goes
        // back into the bytes being read.
        volatile float as = s[3] * kInv * f;
        volatile float ad = d[3] * kInv;
        volatile float keep = (1 - as) * ad;
        volatile float ao = keep + as;
        for (int c = 0; c < 3; c++) d[c] = over(as, ad, ao, d[c], s[c]);
        volatile float a255 = ao * 255;
        d[3] = static_cast<uint8_t>(static_cast<int>(a255));
      } else {
        // Without opacity in the destination this is a plain mix that ignores the source's fourth
        // byte: 200 and 100 at 0.25 give 150 + 25 = 175.
        for (int c = 0; c < (ch == 3 ? 3 : 1); c++) {
          volatile float k = (1 - f) * d[c];
          volatile float t = s[c] * f;
          volatile float sum = k + t;
          d[c] = static_cast<uint8_t>(static_cast<int>(sum));
        }
      }
    }
  return out;
}

// The formula of the four-byte case, with both opacities in planes of their own. It changes dst
// and dstAlpha in place and leaves a fourth byte in dst alone, so the comparison also shows
// whether the tested blend touched that byte.
void referenceAlpha(cv::Mat& dst, cv::Mat& dstAlpha, const cv::Mat& src, const cv::Mat& srcAlpha, float opacity)
{
  const float f = clamp01(opacity);
  for (int y = 0; y < dst.rows; y++)
    for (int x = 0; x < dst.cols; x++) {
      uint8_t* d = dst.ptr(y) + x * dst.elemSize();
      uint8_t* da = dstAlpha.ptr(y) + x * dstAlpha.elemSize();
      const uint8_t* s = src.ptr(y) + x * src.elemSize();
      const uint8_t* sa = srcAlpha.ptr(y) + x * srcAlpha.elemSize();
      volatile float as = sa[0] * kInv * f;
      volatile float ad = da[0] * kInv;
      volatile float keep = (1 - as) * ad;
      volatile float ao = keep + as;
      for (int c = 0; c < 3; c++) d[c] = over(as, ad, ao, d[c], s[c]);
      volatile float a255 = ao * 255;
      da[0] = static_cast<uint8_t>(static_cast<int>(a255));
    }
}

const float kOpacities[] = {0.5f, 0.25f, 0.8f, std::numeric_limits<float>::quiet_NaN(), 1.7f, -0.3f, 0.0f, 1.0f};

}  // namespace

TEST_F(BtBlendThreads, BlendsEqualTheFormulasOnOneAndEightThreads)
{
  // 37 rows do not divide evenly among 8 threads; however they are split, the bytes must come out
  // the same.
  for (int threads : {1, 8}) {
    cv::setNumThreads(threads);
    for (float f : kOpacities) {
      SCOPED_TRACE(testing::Message() << threads << " threads, opacity " << f);
      for (int type : {CV_8UC4, CV_8UC3, CV_8UC1}) {
        const cv::Mat dst = randomMat(37, 29, type, 3), src = randomMat(37, 29, CV_8UC4, 4);
        cv::Mat got = dst.clone();
        ConversionTools::Blend(got, src, f);
        EXPECT_EQ(cv::norm(got, referencePlain(dst, src, f), cv::NORM_INF), 0) << "plain, type " << type;
      }
      for (int type : {CV_8UC3, CV_8UC4}) {
        const cv::Mat dst = randomMat(37, 29, type, 5), src = randomMat(37, 29, CV_8UC3, 6);
        const cv::Mat dstA = randomMat(37, 29, CV_8UC1, 7), srcA = randomMat(37, 29, CV_8UC1, 8);
        cv::Mat got = dst.clone(), gotA = dstA.clone(), want = dst.clone(), wantA = dstA.clone();
        ConversionTools::Blend(got, gotA, src, srcA, f);
        referenceAlpha(want, wantA, src, srcA, f);
        EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0) << "alpha planes";
        EXPECT_EQ(cv::norm(gotA, wantA, cv::NORM_INF), 0);
        // This form has no destination opacity and takes the destination as opaque. The reference
        // gets a plane of 255 for that, whose new contents are not compared.
        cv::Mat opaque = dst.clone(), opaqueWant = dst.clone(), full(37, 29, CV_8UC1, cv::Scalar(255));
        ConversionTools::Blend(opaque, src, srcA, f);
        referenceAlpha(opaqueWant, full, src, srcA, f);
        EXPECT_EQ(cv::norm(opaque, opaqueWant, cv::NORM_INF), 0) << "source alpha";
      }
    }
  }
}

TEST(BtConversion, BlendEdgeCases)
{
  cv::Mat d(1, 2, CV_8UC3, cv::Scalar(200, 200, 200));
  // 201 at half opacity gives 100.5 + 50 = 150.5, which must be truncated to 150; 200 gives 150
  // exactly.
  d.at<cv::Vec3b>(0, 1) = cv::Vec3b(201, 201, 201);
  ConversionTools::Blend(d, cv::Mat(1, 2, CV_8UC3, cv::Scalar(100, 100, 100)), 0.5f);
  EXPECT_EQ(d.at<cv::Vec3b>(0, 0), cv::Vec3b(150, 150, 150));
  EXPECT_EQ(d.at<cv::Vec3b>(0, 1), cv::Vec3b(150, 150, 150));
  const cv::Mat before = randomMat(4, 4, CV_8UC3, 9);
  cv::Mat unchanged = before.clone();
  ConversionTools::Blend(unchanged, randomMat(4, 4, CV_8UC3, 10), -0.3f);
  EXPECT_EQ(cv::norm(unchanged, before, cv::NORM_INF), 0);
  ConversionTools::Blend(unchanged, randomMat(4, 5, CV_8UC3, 10), 0.5f);
  EXPECT_EQ(cv::norm(unchanged, before, cv::NORM_INF), 0) << "sizes differ";
  ConversionTools::Blend(unchanged, randomMat(4, 4, CV_8UC1, 10), 0.5f);
  EXPECT_EQ(cv::norm(unchanged, before, cv::NORM_INF), 0) << "fewer source bytes";
  // Both opacities are 0, so ao is 0 and the colour bytes must become 0 too, not keep 9, 80 and
  // 200.
  cv::Mat clear(2, 2, CV_8UC4, cv::Scalar(9, 80, 200, 0));
  ConversionTools::Blend(clear, cv::Mat(2, 2, CV_8UC4, cv::Scalar(50, 60, 70, 0)), 0.7f);
  EXPECT_EQ(cv::norm(clear, cv::NORM_INF), 0);
  // The same case with separate planes: 1 / 0 times 0 would be NaN, whose conversion to int is
  // undefined.
  cv::Mat colour(2, 2, CV_8UC3, cv::Scalar(9, 80, 200)), alpha(2, 2, CV_8UC1, cv::Scalar(0));
  ConversionTools::Blend(colour, alpha, cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 2, 3)), cv::Mat(2, 2, CV_8UC1, cv::Scalar(0)),
                         1.0f);
  EXPECT_EQ(cv::norm(colour, cv::NORM_INF), 0) << "nothing visible: no NaN converted";
}

// ---- rectangle clip ------------------------------------------------------------------------------

TEST(BtConversion, ClipBitmapRectThroughEachStep)
{
  // The pixels are left unset because the cases depend on the matrix sizes alone. The constructor
  // takes rows first, so small is 50 high and 60 wide.
  const cv::Mat a(100, 100, CV_8UC1), b(100, 100, CV_8UC1), empty, small(50, 60, CV_8UC1);
  struct Case {
    const char* step;
    const cv::Mat* a;
    cv::Rect_<int> ra;
    const cv::Mat* b;
    cv::Rect_<int> rb;
    bool result;
    cv::Rect_<int> wantA, wantB;
  };
  using R = cv::Rect_<int>;
  // Trimming one rectangle trims the other by as much: in "2 rb.x < 0" b starts 10 columns too far
  // left, so both lose 10 columns and ra.x moves from 10 to 20. A false answer can come with
  // rectangles already changed: in "7 nothing left" a hangs 10 over, and b's width goes from 5 to
  // -5.
  const Case cases[] = {
      {"1 a empty", &empty, R(0, 0, 5, 5), &b, R(0, 0, 5, 5), false, R(0, 0, 5, 5), R(0, 0, 5, 5)},
      {"1 b empty", &a, R(0, 0, 5, 5), &empty, R(0, 0, 5, 5), false, R(0, 0, 5, 5), R(0, 0, 5, 5)},
      {"2 rb.x < 0", &a, R(10, 0, 50, 20), &b, R(-10, 0, 50, 20), true, R(20, 0, 40, 20), R(0, 0, 40, 20)},
      {"2 rb.x = W_b", &a, R(0, 0, 5, 5), &b, R(100, 0, 5, 5), false, R(0, 0, 5, 5), R(100, 0, 5, 5)},
      {"3 rb.y < 0", &a, R(0, 10, 5, 20), &b, R(0, -5, 5, 20), true, R(0, 15, 5, 15), R(0, 0, 5, 15)},
      {"3 rb.y = H_b", &a, R(0, 0, 5, 5), &b, R(0, 100, 5, 5), false, R(0, 0, 5, 5), R(0, 100, 5, 5)},
      {"4 ra.x < 0", &a, R(-10, 0, 50, 20), &b, R(0, 0, 50, 20), true, R(0, 0, 40, 20), R(10, 0, 40, 20)},
      {"4 ra.x = W_a", &a, R(100, 0, 5, 5), &b, R(0, 0, 5, 5), false, R(100, 0, 5, 5), R(0, 0, 5, 5)},
      {"5 ra.y < 0", &a, R(0, -3, 5, 10), &b, R(0, 0, 5, 10), true, R(0, 0, 5, 7), R(0, 3, 5, 7)},
      {"5 ra.y = H_a", &a, R(0, 100, 5, 5), &b, R(0, 0, 5, 5), false, R(0, 100, 5, 5), R(0, 0, 5, 5)},
      {"6 width 0", &a, R(0, 0, 0, 5), &b, R(0, 0, 5, 5), false, R(0, 0, 0, 5), R(0, 0, 5, 5)},
      {"7 past a's right", &a, R(90, 0, 20, 10), &b, R(0, 0, 20, 10), true, R(90, 0, 10, 10), R(0, 0, 10, 10)},
      {"7 nothing left", &a, R(90, 0, 20, 10), &b, R(0, 0, 5, 10), false, R(90, 0, 10, 10), R(0, 0, -5, 10)},
      {"8 past b's right", &a, R(0, 0, 20, 10), &b, R(95, 0, 20, 10), true, R(0, 0, 5, 10), R(95, 0, 5, 10)},
      {"8 nothing left", &a, R(0, 0, 3, 10), &b, R(95, 0, 20, 10), false, R(0, 0, -12, 10), R(95, 0, 5, 10)},
      {"9 height 0", &a, R(0, 0, 5, 0), &b, R(0, 0, 5, 5), false, R(0, 0, 5, 0), R(0, 0, 5, 5)},
      {"10 past a's bottom", &a, R(0, 95, 5, 10), &b, R(0, 0, 5, 10), true, R(0, 95, 5, 5), R(0, 0, 5, 5)},
      {"10 nothing left", &a, R(0, 95, 5, 10), &b, R(0, 0, 5, 4), false, R(0, 95, 5, 5), R(0, 0, 5, -1)},
      {"11 past b's bottom", &a, R(0, 0, 5, 10), &small, R(0, 45, 5, 10), true, R(0, 0, 5, 5), R(0, 45, 5, 5)},
      {"11 nothing left", &a, R(0, 0, 5, 2), &small, R(0, 45, 5, 10), false, R(0, 0, 5, -3), R(0, 45, 5, 5)},
      {"12 inside", &a, R(1, 2, 3, 4), &b, R(5, 6, 3, 4), true, R(1, 2, 3, 4), R(5, 6, 3, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    // The clip changes its rectangles in place, so copies are passed. They are compared on a false
    // answer too, which fixes what a caller finds in them then.
    cv::Rect_<int> ra = c.ra, rb = c.rb;
    EXPECT_EQ(ConversionTools::ClipBitmapRect(*c.a, ra, *c.b, rb), c.result);
    EXPECT_EQ(ra, c.wantA);
    EXPECT_EQ(rb, c.wantB);
  }
  cv::Rect_<int> ra(2000000000, 0, 2000000000, 10), rb(0, 0, 20, 10);
  const cv::Mat wide(10, 100, CV_8UC1);
  EXPECT_FALSE(ConversionTools::ClipBitmapRect(wide, ra, wide, rb)) << "ra.x past the right edge";
  // Sums beyond 2^31 are computed, not wrapped.
  cv::Rect_<int> ra2(50, 0, 2000000000, 10), rb2(50, 0, 2000000000, 10);
  // Both right edges are at 2000000050, which is 1999999950 past column 100; taking that off the
  // width leaves 50.
  EXPECT_TRUE(ConversionTools::ClipBitmapRect(wide, ra2, wide, rb2)) << "x + width beyond 2^31 clips";
  EXPECT_EQ(ra2, R(50, 0, 50, 10));
  EXPECT_EQ(rb2, R(50, 0, 50, 10));
}
