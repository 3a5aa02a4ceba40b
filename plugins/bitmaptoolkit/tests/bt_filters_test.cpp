// The filter natives on every form (24- and 8-bit bitmaps, buffers with
// pixel codes 1, 3, 4, 129, 131 and 132), widths odd so that 1- and 3-byte
// rows are padded: each result equals a reference computed on a packed copy
// (OpenCV's own call, or a formula written here), and the padding is never
// touched. Then the edge cases, as a table.
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>

#include "plugins/bitmaptoolkit/bt_filters.h"
#include "plugins/bitmaptoolkit/tests/bt_pixels_fixture.h"

namespace {

// At 7 pixels a row holds 21 bytes with 3 bytes per pixel and 7 with 1, neither a multiple of
// four, so a filter that treats rows as contiguous shifts its pixels. Changing the width to a
// multiple of four would remove the padding this relies on.
constexpr int kWidth = 7, kHeight = 5;

// The script names of one operation on each kind of image. nameOf() picks among them by form, and
// a null name makes expectLike() skip that form.
struct Natives {
  const char* bitmap;
  const char* bitmap8;  // null: no 8-bit row
  const char* buffer;
};
const Natives kBlur = {"_BTBLURbitmap", "_BTBLURbitmap8", "_BTBLURbitmapBuffer"};
const Natives kLaplace = {"_BTLAPLACEbitmap", "_BTLAPLACEbitmap8", "_BTLAPLACEbitmapBuffer"};
const Natives kFlip = {"_BTFLIPbitmap", "_BTFLIPbitmap8", "_BTFLIPbuffer"};
const Natives kInvert = {"_BTINVERTbitmap", "_BTINVERTbitmap8", "_BTINVERTbuffer"};
const Natives kBrightness = {"_BTBRIGHTNESSbitmap", "_BTBRIGHTNESSbitmap8", "_BTBRIGHTNESSbitmapBuffer"};
const Natives kGrey = {"_BTGRAYSCALEbitmap", nullptr, "_BTGRAYSCALEbitmapBuffer"};
const Natives kConvolve = {"_BTFILTERbitmap", "_BTFILTERbitmap8", "_BTFILTERbitmapBuffer"};
const Natives kNormal = {"_BTNORMALbitmap", nullptr, "_BTNORMALbitmapBuffer"};

// An argument: a word, or the word in a stack slot, read when the native
// is called (the collector may have moved the block it refers to).
struct Arg {
  // NIL here is passed on as the script's nil, which is how the cases ask for a native's default.
  int32_t word = NIL;
  // Zero means that no slot is used and `word` counts, so a value kept in slot 0 could not be
  // passed this way.
  int32_t slot = 0;
  // Left implicit so that argument lists can be written as plain words, such as {I(3), I(2)}.
  Arg(int32_t w) : word(w) {}
  static Arg inSlot(int32_t s)
  {
    Arg a(NIL);
    a.slot = s;
    return a;
  }
};
int32_t F(float f) { return FTOO(f); }
int32_t I(int i) { return ITOO(i); }

class BtFilters : public BtPixels {
 protected:
  // A form with 24 bits takes the first name, any other non-zero depth the 8-bit one, and 0 bits
  // means a buffer. The result is null for kGrey and kNormal on an 8-bit bitmap, so a caller that
  // goes over all forms has to test it before apply().
  const char* nameOf(const Natives& n, const PxForm& f) { return f.bits == 24 ? n.bitmap : f.bits ? n.bitmap8 : n.buffer; }
  // Runs the native on the image; its result word.
  int32_t apply(const Natives& n, const Image& im, const std::vector<Arg>& family)
  {
    // The image's own words come first and the operation's arguments after them. Slots are read
    // only here, once the image exists, because making it may have run the collector and moved a
    // kept kernel.
    std::vector<int32_t> args = words(im);
    for (const Arg& a : family) args.push_back(a.slot ? at(a.slot) : a.word);
    return call(nameOf(n, im.form), args);
  }
  // Runs the native and checks the image against `reference` applied to a
  // packed copy.
  template <typename R>
  void expectLike(const Natives& n, const std::vector<Arg>& family, R reference, unsigned seed = 1)
  {
    for (const PxForm& f : kPxForms) {
      if (!nameOf(n, f)) continue;
      SCOPED_TRACE(f.label);
      Image im = image(f, kWidth, kHeight, seed);
      // The clone has to be taken before apply(), which changes the image in place. It has no row
      // padding, so the reference works on pixels alone.
      cv::Mat want = im.view.clone();
      reference(want);
      EXPECT_EQ(apply(n, im, family), at(im.slot)) << "answers its image";
      // The infinity norm is the largest difference of any byte, so 0 demands exact equality in
      // every channel, the fourth included.
      EXPECT_EQ(cv::norm(im.view, want, cv::NORM_INF), 0) << "pixels";
      expectCanaries(im);
    }
  }
};

// ---- references written here ---------------------------------------------------------------------

void mirror(cv::Mat& p)
{
  const int bpp = static_cast<int>(p.elemSize());
  for (int y = 0; y < p.rows; y++) {
    // The row is copied because the writes go back into it. Without the copy, A B C would become C
    // B C, the last pixel reading an already replaced first one.
    std::vector<uint8_t> row(p.ptr(y), p.ptr(y) + p.cols * bpp);
    // Pixels change places but the bytes inside each keep their order, so blue stays blue.
    for (int x = 0; x < p.cols; x++)
      for (int c = 0; c < bpp; c++) p.ptr(y)[x * bpp + c] = row[(p.cols - 1 - x) * bpp + c];
  }
}
// Every byte is inverted, a fourth channel too: 0 becomes 255 and 200 becomes 55.
void negate(cv::Mat& p)
{
  for (int y = 0; y < p.rows; y++)
    for (size_t i = 0; i < p.cols * p.elemSize(); i++) p.ptr(y)[i] = static_cast<uint8_t>(255 - p.ptr(y)[i]);
}
// c x v + offset fused, half to even, saturated; offset = trunc(100 b) saturated.
void brighten(cv::Mat& p, float c, double b)
{
  // b = -0.5 gives an offset of -50. b = 3e7 gives 3e9, which is clamped to 2147483647 before the
  // integer conversion, so that the conversion stays in range.
  const double scaled = std::trunc(b * 100.0);
  const double offset = std::fmax(std::fmin(scaled, 2147483647.0), -2147483648.0);
  const float o = static_cast<float>(static_cast<int64_t>(offset));
  for (int y = 0; y < p.rows; y++)
    for (size_t i = 0; i < p.cols * p.elemSize(); i++) {
      // The fused form rounds once, after the addition; a separate product and sum could differ in
      // the last bit and so tip a value to the other side of a half.
      const float v = std::fmaf(c, p.ptr(y)[i], o);
      // The limits are tested before the cast, since converting an out-of-range float to a byte is
      // undefined. nearbyint() in the default rounding mode takes 2.5 to 2 and 3.5 to 4.
      p.ptr(y)[i] = v <= 0 ? 0 : v >= 255 ? 255 : static_cast<uint8_t>(std::nearbyint(v));
    }
}
void greyOf(cv::Mat& p)
{
  // A one-channel image is already grey, so the native is expected to leave it as it is.
  if (p.channels() == 1) return;
  cv::Mat g;
  cv::cvtColor(p, g, cv::COLOR_BGR2GRAY);
  for (int y = 0; y < p.rows; y++)
    for (int x = 0; x < p.cols; x++) {
      uint8_t* q = p.ptr(y) + x * p.elemSize();
      // An independent check on the OpenCV value, which uses rounded integer weights. It must read
      // q before the next assignment overwrites the three bytes. Byte 3 of a four-byte pixel is
      // never written.
      const double weighted = 0.299 * q[2] + 0.587 * q[1] + 0.114 * q[0];
      EXPECT_LE(std::fabs(g.at<uint8_t>(y, x) - weighted), 1.0) << "within 1 of the weights";
      q[0] = q[1] = q[2] = g.at<uint8_t>(y, x);
    }
}

// The normal map: OpenCV for the gradients, blur and weighting, the pixel
// formula written out here.
void normals(cv::Mat& p, float strength, float level, float smoothing)
{
  // The sign of the strength only turns the x and y components round, while its magnitude divides
  // z. The floor of 0.1 keeps that division finite when the strength is 0.
  const int sign = strength < 0 ? -1 : 1;
  const float magnitude = std::max(std::fabs(strength), 0.1f);
  cv::Mat g;
  if (p.channels() == 1)
    g = p.clone();
  else
    cv::cvtColor(p, g, cv::COLOR_BGR2GRAY);
  cv::Mat gx, gy;
  // The gradients are signed and can exceed a byte, hence 16 bits until they are shifted and
  // narrowed below.
  cv::Sobel(g, gx, CV_16S, 1, 0, 3, 2.0, 0.0, cv::BORDER_REPLICATE);
  cv::Sobel(g, gy, CV_16S, 0, 1, 3, 2.0, 0.0, cv::BORDER_REPLICATE);
  // Moves a zero gradient to the middle of the byte range: 127.5 is rounded to 128. Results beyond
  // 255 saturate.
  cv::convertScaleAbs(gx, gx, 1.0, 127.5);
  cv::convertScaleAbs(gy, gy, 1.0, 127.5);
  // volatile forces each intermediate to be stored as a single-precision float, so that extra
  // precision kept between statements cannot change a byte. With level 7 and strength 1, z is (128
  // + 1) / 1 = 129.
  volatile float power = std::pow(2.0f, level);
  volatile float z = (power + 1) / magnitude;
  cv::Mat n(p.rows, p.cols, CV_8UC3);
  // Maps -1..1 to 0..255 by truncation: 0 gives 128, and 1 gives 256, which the upper limit turns
  // into 255. Without that limit the cast would wrap 256 to 0.
  auto byteOf = [](double component) {
    volatile float f = static_cast<float>(component);
    volatile float v = (f + 1) * 128;
    return v <= 0 ? uint8_t{0} : v >= 255 ? uint8_t{255} : static_cast<uint8_t>(static_cast<unsigned>(v));
  };
  for (int y = 0; y < p.rows; y++)
    for (int x = 0; x < p.cols; x++) {
      volatile float ax = gx.at<uint8_t>(y, x) * 0.007843138f;
      volatile float ay = gy.at<uint8_t>(y, x) * 0.007843138f;
      // For a flat area ax is 128 x 0.007843138 = 1.0039, so fx comes to about 1 after the scaling
      // by 255, not 0. Against z = 129 that is still small enough to end as byte 128.
      volatile float fx = (ax - 1) * static_cast<float>(sign);
      volatile float fy = (ay - 1) * static_cast<float>(sign);
      fx = fx * 255;
      fy = fy * 255;
      const double X = fx, Y = fy, Z = z;
      const double len = std::sqrt(X * X + Y * Y + Z * Z);
      const double inv = len != 0 ? 1 / len : 0;
      // The channels are in blue, green, red order, so z lands in blue and x in red.
      n.at<cv::Vec3b>(y, x) = cv::Vec3b(byteOf(inv * Z), byteOf(inv * Y), byteOf(inv * X));
    }
  if (smoothing > 0) {
    const float s = std::min(smoothing, 1.0f);
    // Kept because the loop overwrites n, and the last mix needs the map as it was before
    // smoothing.
    const cv::Mat n0 = n.clone();
    // The kernel follows the longer side and must be odd for GaussianBlur. For 37 by 23, 37 x
    // 0.05078125 = 1.88 gives 1; a side of 40 would give 2 and be raised to 3.
    int k = static_cast<int>(std::max(p.rows, p.cols) * 0.05078125);
    if (k % 2 != 1) k++;
    cv::Mat t;
    for (int pass = 0; pass < 3; pass++) {
      cv::GaussianBlur(n, t, cv::Size(k, k), s * 10, s * 10, cv::BORDER_REFLECT_101);
      cv::addWeighted(n, 0.4, t, 0.6, 0.0, n);
    }
    // This mixes the starting map with t, the blur from the last pass, and not with the n
    // accumulated by the loop.
    cv::addWeighted(n0, 0.3, t, 0.7, 0.0, n);
  } else if (smoothing < 0) {
    // Negative smoothing sharpens. The kernel's weights add up to 1, so flat areas keep their
    // value, and a is the share of the sharpened map: -0.5 mixes both halves equally.
    const float a = std::min(-smoothing, 1.0f);
    const cv::Mat k = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
    cv::Mat t;
    cv::filter2D(n, t, -1, k, cv::Point(-1, -1), 0.0, cv::BORDER_REFLECT_101);
    cv::addWeighted(n, 1 - a, t, a, 0.0, n);
  }
  if (p.channels() == 3) {
    n.copyTo(p);
  } else {
    // Copies channels 0 to 2 only, so the fourth byte of p keeps its value. A one-channel p has no
    // place for them, which is why the caller skips such forms.
    const int pairs[] = {0, 0, 1, 1, 2, 2};
    cv::mixChannels(&n, 1, &p, 1, pairs, 3);
  }
}

}  // namespace

// ---- every form against its reference ----------------------------------------------------------------

TEST_F(BtFilters, BlurEqualsOpenCvsBoxFilter)
{
  // Sizes are raised to odd ones: 2 becomes 3, and in the next call 4 becomes 5 and 0 becomes 1.
  // The last argument, 4, is OpenCV's BORDER_REFLECT_101.
  expectLike(kBlur, {I(3), I(2)}, [](cv::Mat& p) { cv::blur(p, p, cv::Size(3, 3), cv::Point(-1, -1), 4); });
  expectLike(kBlur, {I(4), I(0)}, [](cv::Mat& p) { cv::blur(p, p, cv::Size(5, 1), cv::Point(-1, -1), 4); });
}

TEST_F(BtFilters, LaplacianEqualsOpenCvs)
{
  // Depth 0 is CV_8U and -1 means the source's depth, so both calls give 8-bit results that fit
  // the image in place.
  expectLike(kLaplace, {I(0), I(3)}, [](cv::Mat& p) { cv::Laplacian(p, p, 0, 3, 1.0, 0.0, 4); });
  expectLike(kLaplace, {I(-1), I(1)}, [](cv::Mat& p) { cv::Laplacian(p, p, -1, 1, 1.0, 0.0, 4); });
}

TEST_F(BtFilters, MirrorAndInversionEqualTheirFormulas)
{
  expectLike(kFlip, {}, mirror);
  expectLike(kInvert, {}, negate);
}

TEST_F(BtFilters, BrightnessEqualsTheFusedFormula)
{
  struct Case {
    // The words go to the native and the floats to the reference; the floats beside a NIL word
    // spell out its default, 1 for the factor and 0 for the offset.
    int32_t c, b;
    float cf;
    double bf;
  };
  for (const Case& k : {Case{F(2.0f), F(-0.5f), 2.0f, -0.5}, Case{NIL, F(0.25f), 1.0f, 0.25},
                        Case{F(0.0f), NIL, 0.0f, 0.0}, Case{F(1.3f), F(0.1f), 1.3f, 0.1},
                        Case{F(1.0f), F(3e7f), 1.0f, 3e7}, Case{F(0.5f), F(-3e7f), 0.5f, -3e7}}) {
    SCOPED_TRACE(testing::Message() << k.cf << " " << k.bf);
    // The values as the script hands them over: float words lose their low bit.
    const float c = k.c == NIL ? k.cf : OTOF(k.c);
    // This matters for 0.1: once the word has lost its low bit the value is just under 0.1, and
    // 100 b truncates to 9 instead of 10.
    const double b = k.b == NIL ? k.bf : static_cast<double>(OTOF(k.b));
    expectLike(kBrightness, {k.c, k.b}, [&](cv::Mat& p) { brighten(p, c, b); });
  }
  // Nothing to do: the image is answered unchanged.
  expectLike(kBrightness, {F(1.0f), F(0.0f)}, [](cv::Mat&) {});
  expectLike(kBrightness, {NIL, NIL}, [](cv::Mat&) {});
}

TEST_F(BtFilters, GreyEqualsCvtColorInBytesZeroToTwo)
{
  expectLike(kGrey, {}, greyOf);
}

TEST_F(BtFilters, ConvolutionEqualsFilter2D)
{
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> weight(-0.4f, 0.6f);
  std::vector<std::vector<float>> rows(5, std::vector<float>(5));
  cv::Mat k(5, 5, CV_32F);
  // The same weights go to the script's rows and to OpenCV's matrix, so the comparison does not
  // depend on which numbers the generator yields.
  for (int j = 0; j < 5; j++)
    for (int i = 0; i < 5; i++) k.at<float>(j, i) = rows[j][i] = weight(gen);
  // The kernel stays in a slot because expectLike() allocates a new image for each form while it
  // is still needed.
  const int32_t kernel = keepKernel(rows);
  expectLike(kConvolve, {Arg::inSlot(kernel)}, [&](cv::Mat& p) { cv::filter2D(p, p, -1, k, cv::Point(-1, -1), 0.0, 4); });
  const int32_t identity = keepKernel({{0, 0, 0}, {0, 1, 0}, {0, 0, 0}});
  expectLike(kConvolve, {Arg::inSlot(identity)}, [](cv::Mat&) {});
  const int32_t one = keepKernel({{1}});
  expectLike(kConvolve, {Arg::inSlot(one)}, [](cv::Mat&) {});
  // A nil row keeps the fill 1/9; a short row's missing cells too; cells
  // past n are ignored; nil cells store 0.
  const float nan = std::nanf("");
  const int32_t partial = keepKernel({{0.5f, nan, 0.25f, 9.0f}, {}, {0.2f}});
  // The kernel has three rows, so n is 3 and the 9.0 in the fourth cell is dropped, while the NaN
  // reaches the script as nil and counts as 0.
  cv::Mat want = (cv::Mat_<float>(3, 3) << 0.5f, 0, 0.25f, 1 / 9.0f, 1 / 9.0f, 1 / 9.0f, 0.2f, 1 / 9.0f, 1 / 9.0f);
  expectLike(kConvolve, {Arg::inSlot(partial)}, [&](cv::Mat& p) { cv::filter2D(p, p, -1, want, cv::Point(-1, -1), 0.0, 4); });
}

TEST_F(BtFilters, NormalMapEqualsTheReference)
{
  struct Case {
    int32_t s, l, m;
    float sf, lf, mf;
  };
  // The rows cover the defaults, smoothing, sharpening and the limits. Strength 0.05 is expected
  // to act as 0.1, so with level 0 z is (1 + 1) / 0.1 = 20, and smoothing 3 is cut to 1.
  for (const Case& c : {Case{NIL, NIL, NIL, 1.0f, 7.0f, 0.0f}, Case{F(-2.0f), F(3.0f), F(0.5f), -2.0f, 3.0f, 0.5f},
                        Case{F(-2.0f), F(3.0f), F(-0.5f), -2.0f, 3.0f, -0.5f},
                        Case{F(0.05f), F(0.0f), F(3.0f), 0.1f, 0.0f, 3.0f}}) {
    SCOPED_TRACE(testing::Message() << c.sf << " " << c.lf << " " << c.mf);
    for (const PxForm& f : kPxForms) {
      if (f.bytesPerPixel() == 1) continue;
      SCOPED_TRACE(f.label);
      Image im = image(f, 37, 23, 5);
      cv::Mat want = im.view.clone();
      normals(want, c.sf, c.lf, c.mf);
      EXPECT_EQ(apply(kNormal, im, {c.s, c.l, c.m}), at(im.slot));
      EXPECT_EQ(cv::norm(im.view, want, cv::NORM_INF), 0);
      expectCanaries(im);
    }
  }
}

// ---- edge cases ------------------------------------------------------------------------------------

TEST_F(BtFilters, EdgeCases)
{
  // These indices rely on the order of kPxForms; reordering that table changes which form each
  // case runs on.
  const PxForm bitmap24 = kPxForms[0], bitmap8 = kPxForms[1], buffer1 = kPxForms[2], buffer4 = kPxForms[4];
  struct Case {
    const char* what;
    PxForm form;
    const Natives* natives;
    std::vector<Arg> family;
    bool nil;
    // The log lines expected, in order. A text that begins with '<' is a placeholder: only the
    // native's error prefix is compared, since the rest is OpenCV's or the exception's wording.
    std::vector<LoggedLine> lines;
  };
  const Case cases[] = {
      {"blur of nil sizes", bitmap24, &kBlur, {NIL, NIL}, true, {}},
      {"blur with one nil size", bitmap24, &kBlur, {NIL, I(3)}, false, {{16, "<opencv>"}}},
      {"blur wider than any image", bitmap24, &kBlur, {I(1073741823), I(1)}, false, {{16, "<thrown>"}}},
      {"Laplacian of depth 3", bitmap24, &kLaplace, {I(3), I(3)}, false, {}},
      {"Laplacian of depth 3 on an 8-bit bitmap", bitmap8, &kLaplace, {I(3), I(1)}, false, {}},
      {"Laplacian of depth 5 on a buffer", buffer4, &kLaplace, {I(5), I(3)}, false, {}},
      {"Laplacian of depth 6 on a 1-byte buffer", buffer1, &kLaplace, {I(6), I(5)}, false, {}},
      {"Laplacian of aperture 4", bitmap24, &kLaplace, {I(0), I(4)}, false, {{16, "<opencv>"}}},
      {"Laplacian of depth 3 and aperture 4", bitmap24, &kLaplace, {I(3), I(4)}, false, {{16, "<opencv>"}}},
      {"Laplacian with a nil aperture", bitmap8, &kLaplace, {I(0), NIL}, true, {}},
      {"normal map of a 1-byte buffer", buffer1, &kNormal, {NIL, NIL, NIL}, true,
       {{2, "_BTNORMALbitmapBuffer error: a normal map needs 3 or 4 bytes per pixel\n"}}},
      {"grey of a 1-byte buffer", buffer1, &kGrey, {}, false, {}},
      {"convolution with a nil kernel", buffer4, &kConvolve, {NIL}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearOutput();
    Image im = image(c.form, kWidth, kHeight, 3);
    const cv::Mat before = im.view.clone();
    const int32_t result = apply(*c.natives, im, c.family);
    EXPECT_EQ(result, c.nil ? NIL : at(im.slot));
    // Even a case that logs an error returns status 0, so a failed filter does not stop the
    // script.
    EXPECT_EQ(lastStatus_, 0);
    const std::vector<LoggedLine> got = lines();
    // Has to be an ASSERT, since the loop below indexes c.lines by the number of lines received.
    ASSERT_EQ(got.size(), c.lines.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].mask, c.lines[i].mask);
      if (c.lines[i].text[0] == '<') {
        const std::string prefix = std::string(nameOf(*c.natives, c.form)) + " error ";
        EXPECT_EQ(got[i].text.rfind(prefix, 0), 0u) << got[i].text;
        EXPECT_GT(got[i].text.size(), prefix.size() + 1);
      } else {
        EXPECT_EQ(got[i].text, c.lines[i].text);
      }
    }
    // Pixels are compared only for a nil result or a silent case; where an error is logged and the
    // image is still answered, its content is left open.
    if (c.nil || c.lines.empty()) { EXPECT_EQ(cv::norm(im.view, before, cv::NORM_INF), 0) << "unchanged"; }
    expectCanaries(im);
  }
  clearOutput();
  Image im = image(kPxForms[3], kWidth, kHeight, 3);
  // The buffer is a valid one with 3 bytes per pixel; only the code passed is changed to 2, so the
  // nil comes from the code, and no line is logged.
  EXPECT_EQ(call("_BTBLURbitmapBuffer", {at(im.slot), I(kWidth), I(kHeight), I(2), I(3), I(3)}), NIL)
      << "pixel code 2";
  EXPECT_TRUE(lines().empty());
}

TEST_F(BtFilters, PixelValuesOfTheSpecifiedCases)
{
  const int32_t b = makeBitmap(24, 3, 1);
  // p is used after each native below, so the filters must work in place on the same pixel memory.
  uint8_t* p = recordAt(b).pixelBytes();
  const uint8_t red[] = {0, 0, 255, 10, 20, 30, 40, 50, 60};
  memcpy(p, red, 9);
  // Three 3-byte pixels fill 9 bytes of a 12-byte row; the remaining 3 are marked to show that the
  // mirror works on pixels and not on the whole row.
  p[9] = p[10] = p[11] = kCanary;
  call("_BTFLIPbitmap", {at(b)});
  EXPECT_EQ(std::vector<uint8_t>(p, p + 12),
            (std::vector<uint8_t>{40, 50, 60, 10, 20, 30, 0, 0, 255, kCanary, kCanary, kCanary}));
  memcpy(p, red, 9);
  call("_BTGRAYSCALEbitmap", {at(b)});
  // Pure red gives 0.299 x 255 = 76.2, hence 76 in all three bytes.
  EXPECT_EQ(std::vector<uint8_t>(p, p + 3), (std::vector<uint8_t>{76, 76, 76}));
  memset(p, 100, 9);
  p[3] = 200;
  call("_BTBRIGHTNESSbitmap", {at(b), F(2.0f), F(-0.5f)});
  // 2 x 100 - 50 = 150, while the byte set to 200 gives 350 and saturates to 255.
  EXPECT_EQ(p[0], 150);
  EXPECT_EQ(p[3], 255);
  const int32_t g = makeBitmap(8, 2, 1);
  uint8_t* q = recordAt(g).pixelBytes();
  q[0] = 0;
  q[1] = 200;
  call("_BTINVERTbitmap8", {at(g)});
  EXPECT_EQ(q[0], 255);
  EXPECT_EQ(q[1], 55);
  // A uniform bitmap is flat: straight up, and still so when the level
  // makes a component exactly 1.0 (255, not 0) or 2^level overflows.
  for (int32_t level : {NIL, F(100.0f), F(200.0f)}) {
    memset(p, 77, 9);
    call("_BTNORMALbitmap", {at(b), NIL, level, NIL});
    for (int x = 0; x < 3; x++) {
      EXPECT_EQ(p[3 * x], 255) << "blue";
      EXPECT_EQ(p[3 * x + 1], 128) << "green";
      EXPECT_EQ(p[3 * x + 2], 128) << "red";
    }
  }
}
