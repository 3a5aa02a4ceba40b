// Colours, numbers and bitmap uploads against references computed here from
// the conversions' formulas and OGRE's own pixel conversion.
#include <OgrePixelFormat.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <locale>
#include <system_error>

#include "plugins/qv7engine/core/tests/qv7_blocks_fixture.h"

using QV7::ConversionTools;

namespace {

// A 2-D plug-in bitmap over bytes of the test's own, sized exactly (so that
// a read past the end is a sanitizer report), filled with a pattern.
struct Bitmap {
  // The record keeps a raw pointer into this vector, so it must not be resized once the
  // constructor has run, and a copied Bitmap would still point at the source's bytes.
  std::vector<uint8_t> bytes;
  ObjBitmapRecord record{};
  Bitmap(int w, int h, int bpp, uint8_t seed = 7)
  {
    record.width = w;
    record.height = h;
    record.bytesPerPixel = bpp;
    record.bitsPerPixel = bpp * 8;
    record.bytesPerLine = static_cast<int32_t>(bitmapBytesPerLine(w, bpp));
    bytes.resize(size_t(record.bytesPerLine) * size_t(h));
    // The pattern runs through the padding too, so padding copied by mistake shows up as wrong
    // pixels. The i >> 5 term shifts it every 32 bytes, and the seed keeps a colour and an alpha
    // bitmap from matching by chance.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 37 + seed * 11 + (i >> 5));
    record.setPixels(bytes.data());
  }
  // Steps by the padded line length, so a row's padding is skipped; x and y are not checked.
  const uint8_t* at(int x, int y) const { return bytes.data() + size_t(y) * record.bytesPerLine + size_t(x) * record.bytesPerPixel; }
};

// The bitmap as OGRE's PF_A8R8G8B8 (blue, green, red, alpha in memory).
std::vector<uint8_t> argb(const Bitmap& b, const Bitmap* alpha)
{
  std::vector<uint8_t> out;
  for (int y = 0; y < b.record.height; y++)
    for (int x = 0; x < b.record.width; x++) {
      const uint8_t* p = b.at(x, y);
      // The alpha bitmap is read through its own line length, which differs from the colour's.
      // Without one the pixel is opaque. The result is packed, w × h × 4 bytes with no row
      // padding.
      out.insert(out.end(), {p[0], p[1], p[2], alpha ? *alpha->at(x, y) : uint8_t(255)});
    }
  return out;
}

// Bilinear sampling as the conversions define it, in double precision; the
// source as A8R8G8B8 bytes of w × h.
std::vector<int> bilinear(const std::vector<uint8_t>& src, int W, int H, int w, int h)
{
  std::vector<int> out;
  // The step is (source - 1) / target, not source / target: 5 columns onto 5 give 0.8, so even
  // equal sizes are blended and the last target column stops at 3.2, short of source column 4. The
  // division is done in float and then widened.
  const double sx = float(W - 1) / float(w), sy = float(H - 1) / float(h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const double fy0 = y * sy, fx0 = x * sx;
      const int r = int(fy0), c = int(fx0);
      const double fy = fy0 - r, fx = fx0 - c;
      // Clamping the neighbour keeps a source one pixel wide or high inside its data: there the
      // step is 0 and both samples are the same pixel.
      const int r1 = std::min(r + 1, H - 1), c1 = std::min(c + 1, W - 1);
      for (int k = 0; k < 4; k++) {
        const auto P = [&](int cc, int rr) { return double(src[(size_t(rr) * W + cc) * 4 + k]); };
        // The four weights sum to 1, so a flat area keeps its value. The conversion to int cuts
        // the fraction off instead of rounding.
        out.push_back(int((1 - fy) * ((1 - fx) * P(c, r) + fx * P(c1, r)) + (1 - fx) * fy * P(c, r1) +
                          fx * fy * P(c1, r1)));
      }
    }
  return out;
}

// The allowance of one covers results that fall on either side of a whole number in different
// arithmetic. The size is asserted first, because the loop indexes both vectors; a failed
// assertion leaves this helper, not the calling test.
void expectWithinOne(const std::vector<uint8_t>& got, const std::vector<int>& want)
{
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) ASSERT_LE(std::abs(int(got[i]) - want[i]), 1) << "byte " << i;
}

// Records the rows each worker is started with.
struct Starts {
  std::vector<std::pair<int, int>> ranges;
  // Replaces both hooks on the shared worker settings. The starting hook captures this object, so
  // it has to outlive the conversions that run with it.
  void watch(unsigned processors)
  {
    QV7::QV7conversionWorkers().processorCount = [processors] { return processors; };
    QV7::QV7conversionWorkers().starting = [this](int first, int end) { ranges.push_back({first, end}); };
  }
};

}  // namespace

TEST(Qv7Colours, EngineAndRgbIntegers)
{
  const int c = ConversionTools::OgreToKivoColorRGBA(Ogre::ColourValue(1, 0.5f, 0, 1));
  // 0.5 × 255 = 127.5 is cut to 127. Full alpha packs to 126 rather than 127, which is why it
  // reads back as about 0.992 below and not as 1.
  EXPECT_EQ(c, (255 << 23) | (127 << 15) | (0 << 7) | 126);
  const Ogre::ColourValue back = ConversionTools::KivoToOgreColorRGBA(c);
  EXPECT_NEAR(back.r, 1, 1e-6);
  EXPECT_NEAR(back.g, 0.498, 1e-3);
  EXPECT_EQ(back.b, 0);
  EXPECT_NEAR(back.a, 0.992, 1e-3);
  // Components wrap: nothing is clamped.
  EXPECT_EQ(ConversionTools::OgreToKivoColorRGBA(Ogre::ColourValue(2.0f, 0, 0, 0)) >> 23, 254);
  // -0.1 × 255 = -25.5 is cut to -25, whose low byte is 231; in the same way 2.0 gives 510 and
  // leaves 254.
  EXPECT_EQ(ConversionTools::OgreToKivoColorRGBA(Ogre::ColourValue(-0.1f, 0, 0, 0)) >> 23, 231);
  // Bit 0 is ignored when read; the shifts are unsigned.
  EXPECT_EQ(ConversionTools::KivoToOgreColorRGBA(1), Ogre::ColourValue(0, 0, 0, 0));
  // All ones shifted right by 23 leave 511, so getting 255 also needs the mask to eight bits.
  EXPECT_EQ(ConversionTools::KivoToOgreColorRGBA(int(0xffffffffu)).r, 255 * 0.003921569f);
  // This form has red in the low byte and blue at bit 16, the reverse of the order above. It holds
  // no alpha: reading fills in 1, and writing drops the 0.5 given in the next check.
  EXPECT_EQ(ConversionTools::KivoToOgreColorRGB(255), Ogre::ColourValue(255 * 0.003921569f, 0, 0, 1));
  EXPECT_EQ(ConversionTools::OgreToKivoColorRGB(Ogre::ColourValue(0, 0, 1, 0.5f)), 255 << 16);
  EXPECT_EQ(ConversionTools::OgreToKivoColorRGB(Ogre::ColourValue(1, 0.5f, 0.25f, 1)), 255 + (127 << 8) + (63 << 16));
}

TEST(Qv7Numbers, RoundingPowersAndTexts)
{
  // Halves go away from zero on both sides, so -2.5 becomes -3 and not -2.
  EXPECT_EQ(ConversionTools::Roundn(2.5, 0), 3);
  EXPECT_EQ(ConversionTools::Roundn(-2.5, 0), -3);
  // A negative digit count returns the number as it came.
  EXPECT_EQ(ConversionTools::Roundn(1.23456789, -1), 1.23456789);
  EXPECT_EQ(ConversionTools::Roundn(0.0, 3), 0.0);
  EXPECT_EQ(ConversionTools::Roundn(1.23456, 2), 1.23);
  EXPECT_EQ(ConversionTools::Roundn(-1.235, 2), -1.24);
  EXPECT_EQ(ConversionTools::GetDecExp(0), 1);
  EXPECT_EQ(ConversionTools::GetDecExp(5), 100000);
  EXPECT_EQ(ConversionTools::GetDecExp(7), 10000000);
  // A negative exponent gives the same value as 5, not a fraction.
  EXPECT_EQ(ConversionTools::GetDecExp(-2), 100000);
  EXPECT_TRUE(ConversionTools::fequal(1.0f, 1.0f));
  // The next float above 1 already counts as different, so callers get no tolerance for rounding
  // errors.
  EXPECT_FALSE(ConversionTools::fequal(1.0f, std::nextafter(1.0f, 2.0f)));
  EXPECT_EQ(ConversionTools::formatFloat(0.1234567), 0.123457);
  EXPECT_EQ(ConversionTools::formatFloat(0.1234567f), 0.123457f);
  EXPECT_TRUE(std::isinf(ConversionTools::formatFloat(INFINITY)));
  // NaN differs from itself, so it needs isnan instead of a comparison. The cast picks the double
  // overload, NAN being a float.
  EXPECT_TRUE(std::isnan(ConversionTools::formatFloat(double(NAN))));
}

namespace {
// Swaps just the decimal point; the other number punctuation stays that of the classic locale.
struct DecimalComma : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};
}  // namespace

TEST(Qv7Numbers, FixedTextsWithADecimalPointUnderAnyLocale)
{
  // The locale takes ownership of the facet, so nothing deletes it here. A locale combined this
  // way has no name, so setting it globally changes newly made C++ streams but leaves the C locale
  // alone.
  const std::locale before = std::locale::global(std::locale(std::locale::classic(), new DecimalComma));
  EXPECT_EQ(ConversionTools::formatFloatToString(0.1f), "0.100000");
  EXPECT_EQ(ConversionTools::formatFloatToString(1234.5678901), "1234.567890");
  // A value that rounds to zero keeps its minus sign.
  EXPECT_EQ(ConversionTools::formatFloatToString(-0.0000004), "-0.000000");
  EXPECT_EQ(ConversionTools::formatFloatToString(1.5), "1.500000");
  // The locale is global to the process and would reach later tests. The checks above are EXPECTs,
  // which do not return early, so a failed one still gets here.
  std::locale::global(before);
}

class Qv7Conversion : public Qv7BlocksTest {};

TEST_F(Qv7Conversion, SameSizeFormatsEqualOgresOwnConversion)
{
  // At 3 bytes a pixel, width 4 is the one without row padding; 1, 3, 5 and 17 need 1, 3, 1 and 1
  // bytes of it.
  for (int w : {1, 3, 4, 5, 17}) {
    const Bitmap colour(w, 11, 3), alpha(w, 11, 1, 3);
    for (const Bitmap* a : {static_cast<const Bitmap*>(nullptr), &alpha}) {
      std::vector<uint8_t> ref = argb(colour, a);
      for (Ogre::PixelFormat f : {Ogre::PF_A8R8G8B8, Ogre::PF_R8G8B8, Ogre::PF_A8B8G8R8, Ogre::PF_B8G8R8A8,
                                  Ogre::PF_R5G6B5, Ogre::PF_FLOAT32_RGBA}) {
        const size_t size = Ogre::PixelUtil::getNumElemBytes(f);
        // Both buffers are packed and sized to the byte for the format, so a padded or overlong
        // write would run past the end.
        std::vector<uint8_t> want(size * w * 11), got(want.size());
        // With no gaps between rows, the reference image can be converted as a single run of w ×
        // 11 pixels.
        Ogre::PixelUtil::bulkPixelConversion(ref.data(), Ogre::PF_A8R8G8B8, want.data(), f, unsigned(w * 11));
        ConversionTools::KivoBitmapGetRGBA(&colour.record, a ? &a->record : nullptr, f, got.data());
        EXPECT_EQ(got, want) << "width " << w << " format " << Ogre::PixelUtil::getFormatName(f) << " alpha " << !!a;
        if (f == Ogre::PF_A8R8G8B8) {
          std::vector<uint8_t> plain(got.size());
          // The form without a format argument has to write A8R8G8B8.
          ConversionTools::KivoBitmapGetRGBA(&colour.record, a ? &a->record : nullptr, plain.data());
          EXPECT_EQ(plain, want);
        }
        // The sized form at the bitmap's own size is this copy.
        std::vector<uint8_t> sized(want.size());
        ConversionTools::KivoBitmapGetRGBA(&colour.record, a ? &a->record : nullptr, unsigned(w), 11u, f,
                                           sized.data());
        EXPECT_EQ(sized, want);
      }
    }
  }
}

TEST_F(Qv7Conversion, TheShortcutTakesUnpaddedRowsOnly)
{
  for (int w : {4, 5}) {
    // Fresh for each width, so the count below covers just the two calls that follow.
    Starts starts;
    starts.watch(4);
    const Bitmap b(w, 3, 3);
    std::vector<uint8_t> tight;
    // Takes 3 × w bytes from each row and leaves out the padding, which is what both calls must
    // produce.
    for (int y = 0; y < 3; y++) tight.insert(tight.end(), b.at(0, y), b.at(0, y) + 3 * w);
    std::vector<uint8_t> rgb(tight.size()), fmt(tight.size());
    ConversionTools::KivoBitmapGetRGB(&b.record, rgb.data());
    ConversionTools::KivoBitmapGetRGBA(&b.record, nullptr, Ogre::PF_R8G8B8, fmt.data());
    EXPECT_EQ(rgb, tight) << w;
    EXPECT_EQ(fmt, tight) << w;
    // 12 bytes a row: one copy, no worker; 16 for 15: a worker each call.
    EXPECT_EQ(starts.ranges.size(), w == 4 ? 0u : 2u) << w;
  }
}

TEST_F(Qv7Conversion, ThePixelBoxCopiesAtItsPitch)
{
  // 3 wide: 12 bytes a bitmap row, a box of pitch 4 (12 bytes a row).
  const Bitmap b(3, 5, 3);
  // The fill marks bytes that must stay untouched: of each 12-byte row the image owns 9.
  std::vector<uint8_t> data(4 * 5 * 3, 0xAB);
  const Ogre::PixelBox box(Ogre::Box(0, 0, 3, 5), Ogre::PF_R8G8B8, data.data());
  Ogre::PixelBox pitched = box;
  // OGRE counts pitches in pixels, not bytes: 4 pixels of 3 bytes make the 12-byte row, and 4 × 5
  // = 20 the slice.
  pitched.rowPitch = 4;
  pitched.slicePitch = 20;
  ConversionTools::KivoBitmapGetRGBA(&b.record, nullptr, pitched);
  for (int y = 0; y < 5; y++) {
    EXPECT_TRUE(std::equal(b.at(0, y), b.at(0, y) + 9, data.begin() + y * 12)) << "row " << y;
    // Bitmap line and box row are both 12 bytes long, so copying the whole block would get the
    // pixels right and still overwrite these three bytes with the bitmap's padding.
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + y * 12 + 9, data.begin() + y * 12 + 12),
              std::vector<uint8_t>(3, 0xAB)) << "row " << y;
  }
  // With an alpha layer, into A8R8G8B8 at a pitch of 5 pixels.
  const Bitmap a(3, 5, 1);
  std::vector<uint8_t> wide(5 * 5 * 4, 0xAB);
  Ogre::PixelBox argbBox(Ogre::Box(0, 0, 3, 5), Ogre::PF_A8R8G8B8, wide.data());
  argbBox.rowPitch = 5;
  argbBox.slicePitch = 25;
  ConversionTools::KivoBitmapGetRGBA(&b.record, &a.record, argbBox);
  const std::vector<uint8_t> ref = argb(b, &a);
  for (int y = 0; y < 5; y++) {
    // A box row is 5 × 4 = 20 bytes, of which 3 × 4 = 12 carry pixels; byte 12 is the first of the
    // gap.
    EXPECT_TRUE(std::equal(ref.begin() + y * 12, ref.begin() + y * 12 + 12, wide.begin() + y * 20)) << y;
    EXPECT_EQ(wide[y * 20 + 12], 0xAB);
  }
}

TEST_F(Qv7Conversion, ScaledCopiesSampleBilinearly)
{
  const Bitmap colour(13, 9, 3), alpha(13, 9, 1, 5);
  const std::vector<uint8_t> src = argb(colour, &alpha);
  // Covers shrinking, doubling, a change of height alone, and a single pixel, which samples source
  // pixel (0, 0) and not an average.
  for (auto [w, h] : {std::pair{7, 5}, std::pair{26, 18}, std::pair{13, 4}, std::pair{1, 1}}) {
    std::vector<uint8_t> got(size_t(w) * h * 4);
    ConversionTools::KivoBitmapGetRGBA(&colour.record, &alpha.record, unsigned(w), unsigned(h), Ogre::PF_A8R8G8B8,
                                       got.data());
    // Bilinear references are in blue, green, red, alpha order too.
    expectWithinOne(got, bilinear(src, 13, 9, w, h));
    std::vector<uint8_t> boxed(got.size());
    ConversionTools::KivoBitmapGetRGBA(&colour.record, &alpha.record,
                                       Ogre::PixelBox(unsigned(w), unsigned(h), 1, Ogre::PF_A8R8G8B8, boxed.data()));
    // The box form must match the sized form exactly, without the allowance of one.
    EXPECT_EQ(boxed, got);
  }
}

TEST_F(Qv7Conversion, OnePixelSourcesReadNothingOutside)
{
  for (auto [W, H] : {std::pair{1, 1}, std::pair{1, 6}, std::pair{6, 1}}) {
    const Bitmap colour(W, H, 3), alpha(W, H, 1);
    std::vector<uint8_t> got(9 * 10 * 4);
    ConversionTools::KivoBitmapGetRGBA(&colour.record, &alpha.record, 9u, 10u, Ogre::PF_A8R8G8B8, got.data());
    expectWithinOne(got, bilinear(argb(colour, &alpha), W, H, 9, 10));
    // Raw, exactly sized: 4-byte pixels of one row.
    std::vector<uint8_t> raw(size_t(W) * H * 4, 200);
    // In a flat source any blend gives 200, so another value would mean that a byte from elsewhere
    // got in.
    ConversionTools::KivoBitmapGetRGBA(raw.data(), W, H, 4, W * 4, 9u, 10u, Ogre::PF_A8R8G8B8, got.data());
    EXPECT_EQ(got, std::vector<uint8_t>(got.size(), 200));
  }
}

TEST_F(Qv7Conversion, TheRawFormResamplesEqualSizes)
{
  // 5 × 2 pixels of blue, green, red, alpha.
  std::vector<uint8_t> raw;
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 5; x++) raw.insert(raw.end(), {uint8_t(x * 50), uint8_t(y * 100), 9, uint8_t(255 - x)});
  std::vector<uint8_t> got(5 * 2 * 4);
  // Unlike the bitmap form, this one does not turn into a plain copy at equal sizes: it samples
  // with steps of 4 / 5 = 0.8 across and 1 / 2 = 0.5 down.
  ConversionTools::KivoBitmapGetRGBA(raw.data(), 5, 2, 4, 20, 5u, 2u, Ogre::PF_A8R8G8B8, got.data());
  EXPECT_NE(got, raw);
  expectWithinOne(got, bilinear(raw, 5, 2, 5, 2));
  // Target column 1 samples source column 0.8: 0.2 × 0 + 0.8 × 50 = 40.
  EXPECT_NEAR(got[4], 40, 1);
  // 3-byte pixels: alpha 255.
  std::vector<uint8_t> rgb = {10, 20, 30, 40, 50, 60};
  std::vector<uint8_t> one(2 * 4);
  ConversionTools::KivoBitmapGetRGBA(rgb.data(), 2, 1, 3, 6, 2u, 1u, Ogre::PF_A8R8G8B8, one.data());
  EXPECT_EQ(one[3], 255);
  EXPECT_EQ(one[7], 255);
}

TEST_F(Qv7Conversion, RefusedInputsWriteNothing)
{
  // Each bitmap breaks one rule: small is a column too narrow for an alpha layer, eight has one
  // byte a pixel where colour is wanted, and colourAlpha has three where alpha is.
  const Bitmap colour(6, 4, 3), alpha(6, 4, 1), small(5, 4, 1), eight(6, 4, 1), colourAlpha(6, 4, 3);
  Bitmap destroyed(6, 4, 3);
  destroyed.record.setPixels(nullptr);
  // The full output would be 6 × 4 × 4 = 96 bytes. With 16 to spare, a write that should have been
  // refused lands inside the buffer and shows in the single comparison after the calls.
  std::vector<uint8_t> guard(6 * 4 * 4 + 16, 0xAB);
  const std::vector<uint8_t> untouched = guard;
  ConversionTools::KivoBitmapGetRGB(nullptr, guard.data());
  ConversionTools::KivoBitmapGetRGB(&eight.record, guard.data());
  ConversionTools::KivoBitmapGetRGB(&destroyed.record, guard.data());
  ConversionTools::KivoBitmapGetRGBA(nullptr, nullptr, guard.data());
  ConversionTools::KivoBitmapGetRGBA(&eight.record, nullptr, guard.data());
  ConversionTools::KivoBitmapGetRGBA(&colour.record, &small.record, guard.data());
  ConversionTools::KivoBitmapGetRGBA(&colour.record, &colourAlpha.record, guard.data());
  ConversionTools::KivoBitmapGetRGBA(&colour.record, &small.record, Ogre::PF_A8R8G8B8, guard.data());
  ConversionTools::KivoBitmapGetRGBA(&colour.record, nullptr, Ogre::PF_DXT1, guard.data());
  ConversionTools::KivoBitmapGetRGBA(&colour.record, &alpha.record, 3u, 0u, Ogre::PF_A8R8G8B8, guard.data());
  ConversionTools::KivoBitmapGetRGBA(&eight.record, nullptr, 3u, 3u, Ogre::PF_A8R8G8B8, guard.data());
  ConversionTools::KivoBitmapGetRGBA(&colour.record, nullptr, Ogre::PixelBox(6, 4, 1, Ogre::PF_A8R8G8B8, nullptr));
  ConversionTools::KivoBitmapGetRGBA(&eight.record, nullptr, Ogre::PixelBox(6, 4, 1, Ogre::PF_A8R8G8B8, guard.data()));
  ConversionTools::KivoBitmapGetRGBA(nullptr, 6, 4, 3, 18, 6u, 4u, Ogre::PF_A8R8G8B8, guard.data());
  ConversionTools::KivoBitmapGetRGBA(colour.bytes.data(), 6, 4, 2, 12, 6u, 4u, Ogre::PF_A8R8G8B8, guard.data());
  EXPECT_EQ(guard, untouched);
  // With no target there is nothing to compare: these two calls pass by returning.
  ConversionTools::KivoBitmapGetRGB(&colour.record, nullptr);
  ConversionTools::KivoBitmapGetRGBA(&colour.record, &alpha.record, nullptr);
}

TEST_F(Qv7Conversion, RowsAreSharedByTheProcessorCount)
{
  struct Row {
    unsigned processors;
    int rows;
    std::vector<std::pair<int, int>> ranges;
  };
  // 9 / 16 is 0 whole rows a worker, so fifteen start with nothing and the last takes all nine.
  std::vector<std::pair<int, int>> sixteen(15, {0, 0});
  sixteen.push_back({0, 9});
  const Row rows[] = {
      {16, 9, sixteen},
      {16, 8, {{0, 8}}},
      {4, 10, {{0, 2}, {2, 4}, {4, 6}, {6, 10}}},
      {0, 12, {{0, 12}}},  // no count: one worker still copies
  };
  for (const Row& r : rows) {
    Starts starts;
    starts.watch(r.processors);
    const Bitmap b(5, r.rows, 3);
    std::vector<uint8_t> got(size_t(5) * r.rows * 4), want = argb(b, nullptr);
    ConversionTools::KivoBitmapGetRGBA(&b.record, nullptr, got.data());
    // Compares the order of the starts as well as the ranges.
    EXPECT_EQ(starts.ranges, r.ranges) << r.processors << " " << r.rows;
    EXPECT_EQ(got, want) << r.processors << " " << r.rows;
  }
}

TEST_F(Qv7Conversion, AWorkerThatCannotStartJoinsTheOthersAndRaises)
{
  std::atomic<int> started{0};
  QV7::QV7conversionWorkers().processorCount = [] { return 4u; };
  QV7::QV7conversionWorkers().starting = [&](int, int) {
    // Refuses the third start. At 20 rows for 4 processors each worker has 5 rows, so the two
    // before it hold rows 0 to 9.
    if (started++ == 2) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  const Bitmap b(5, 20, 3);
  std::vector<uint8_t> got(5 * 20 * 4, 0);
  try {
    ConversionTools::KivoBitmapGetRGBA(&b.record, nullptr, got.data());
    FAIL() << "no failure";
  } catch (const Ogre::InternalErrorException& e) {
    // The system_error must arrive as OGRE's exception with the conversion as its source; any
    // other type would pass this handler and fail the test.
    EXPECT_EQ(std::string(e.getSource()), "ConversionTools::KivoBitmapGetRGBA");
    EXPECT_NE(e.getDescription().find("Cannot start a conversion worker"), std::string::npos);
  }
  // The two started workers finished their rows before the failure came out.
  const std::vector<uint8_t> want = argb(b, nullptr);
  EXPECT_TRUE(std::equal(want.begin(), want.begin() + 10 * 20, got.begin()));
  // Byte 200 opens row 10, the first row of the refused worker, and still has its initial zero:
  // the caller does not fill in the missing rows itself.
  EXPECT_EQ(got[10 * 20], 0);
}
