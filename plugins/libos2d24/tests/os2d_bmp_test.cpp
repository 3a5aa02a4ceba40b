// BMP and ICO files in process: exact bytes of what is written, the reader
// over crafted headers, and Debian's own decoders (ImageMagick through
// /usr/bin/convert, compare and identify; PIL through /usr/bin/python3) on
// every file written here and on files they write.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "plugins/libos2d24/tests/os2d_bitmap_fixture.h"
#include "plugins/libos2d24/tests/os2d_image_files.h"

namespace {

// Bytes go through uint8_t first because a plain char of 0x80 or more may be negative and would
// smear ones over the higher bits. The fourth byte is widened to uint32_t before its shift so that
// it can't run into the sign bit of an int. There is no range check: at + 3 has to lie inside the
// string.
uint32_t u32(const std::string& s, size_t at)
{
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 | static_cast<uint8_t>(s[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}
uint16_t u16(const std::string& s, size_t at)
{
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}


const char* const kMagick = "/usr/bin/convert";
const char* const kCompare = "/usr/bin/compare";
const char* const kIdentify = "/usr/bin/identify";
const char* const kPython = "/usr/bin/python3";

// A decoder's pixels of a file as RGB bytes, top row first.
std::string magickRgb(const std::string& path)
{
  // The path sits in single quotes for the shell, so it must not hold one itself. Error output is
  // dropped, so a decoder that fails shows up as missing pixel bytes in the caller's comparison.
  return runTool(std::string(kMagick) + " '" + path + "' -depth 8 rgb:- 2>/dev/null");
}
// The Python program takes the path and the mode as arguments instead of having them pasted into
// its text, so neither needs escaping for Python, just for the shell.
std::string pilRgb(const std::string& path, const char* mode = "RGB")
{
  return runTool(std::string(kPython) +
                 " -c 'import sys; from PIL import Image; "
                 "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(sys.argv[2]).tobytes())' '" +
                 path + "' " + mode + " 2>/dev/null");
}
// ImageMagick's count of differing pixels between a file and the expected
// pixels (the count is all it prints on its error stream, but for a
// warning on the mask appendix that the file-size field leaves out).
std::string differing(const std::string& path, const std::string& expectedPpm)
{
  // The count arrives on the error stream, hence 2>&1, while null: discards the difference
  // picture. Cutting at the first non-digit turns "0" followed by a warning into "0". Output that
  // starts with an error message gives an empty string, which also fails a comparison with "0".
  const std::string out = runTool(std::string(kCompare) + " -metric AE '" + path + "' '" + expectedPpm + "' null: 2>&1");
  return out.substr(0, out.find_first_not_of("0123456789"));
}

class Os2dBmp : public Os2dBitmap {
 protected:
  // A w by h bitmap holding the picture (input 0 is its buffer).
  std::string make(int w, int h)
  {
    // The input is set while the caller is still building the script text, so it is in place
    // before value() runs that text. The returned text leaves a parenthesis open after the
    // _SETbitmap call: the caller appends its own expression using b and then closes it with
    // ");;".
    setInputs({bitmapBytes(picture(w, h), w, h)});
    return "let _CRbitmap _channel " + std::to_string(w) + " " + std::to_string(h) + " -> b in (_SETbitmap b _input 0; ";
  }
  int32_t load(const std::string& path, const char* native = "_LDbitmap")
  {
    // The result is the script's own value, so a refused file comes back as NIL, and callers
    // compare with that before they read the record.
    return value(std::string("fun main() = ") + native + " _channel _P \"" + path + "\";;");
  }
};

// ---- writing ----------------------------------------------------------------------------

TEST_F(Os2dBmp, AThreeByTwoBitmapSavesAsItsSeventyEightBytesAndLoadsBackEqual)
{
  const std::string path = tempPath("three.bmp");
  ASSERT_NE(value("fun main() = " + make(3, 2) + "_SAVEbitmap b _cast \"" + path + "\" nil);;"), NIL) << log();
  const std::string rgb = picture(3, 2);
  // Three pixels take 9 bytes, padded to 12, so two rows are 24 bytes and the file is 54 + 24 =
  // 78.
  std::string expected = bmpFileHeader(78, 54, 3, 2, 24);
  // The expected rows run from y = 1 down to 0 and k from 2 down to 0, because the file stores the
  // bottom row first and blue before green before red.
  for (int y = 1; y >= 0; y--) {
    for (int x = 0; x < 3; x++)
      for (int k = 2; k >= 0; k--) expected += rgb[static_cast<size_t>((y * 3 + x) * 3 + k)];
    expected += std::string(3, '\0');
  }
  EXPECT_EQ(fileBytes(path), expected);
  const int32_t v = load(path);
  ASSERT_NE(v, NIL) << log();
  EXPECT_EQ(rgbOf(v), rgb);
  // Field 3 of the loaded object holds the path string it was loaded from.
  EXPECT_EQ(scriptStringAt(&m, MMfetch(&m, OTOP(v), 3)), path) << "a loaded bitmap keeps its path";
  // As 8 bits: the grey index nearest to each colour.
  const int32_t g = load(path, "_LDbitmap8");
  ASSERT_NE(g, NIL);
  const ObjBitmapRecord r = record(g);
  EXPECT_EQ(r.bitsPerPixel, 8);
  for (int i = 0; i < 6; i++) {
    // The squared distance summed over three channels is smallest at the grey nearest to their
    // mean: (10, 20, 40) has mean 23.33 and gives 23, with distance 467 against 468 for 24. A mean
    // of three integers can't fall halfway between two greys, so there are no ties to settle.
    int best = 0;
    int64_t bestDistance = INT64_MAX;
    for (int e = 0; e < 256; e++) {
      int64_t d = 0;
      for (int k = 0; k < 3; k++) {
        const int64_t c = static_cast<uint8_t>(rgb[static_cast<size_t>(3 * i + k)]) - e;
        d += c * c;
      }
      if (d < bestDistance) {
        bestDistance = d;
        best = e;
      }
    }
    EXPECT_EQ(r.row(i / 3)[i % 3], best) << i;
  }
  // The comma expression writes the PPM first and then yields its path, so the file exists by the
  // time differing() starts the tool.
  EXPECT_EQ(differing(path, (writeBytes(tempPath("three.ppm"), ppm(rgb, 3, 2)), tempPath("three.ppm"))), "0");
  EXPECT_EQ(pilRgb(path), rgb);
}

TEST_F(Os2dBmp, TheMaskAppendixFollowsTheRowsAndAMismatchedMaskLeavesAnEmptyFile)
{
  const std::string plain = tempPath("plain.bmp"), masked = tempPath("masked.bmp"), refused = tempPath("refused.bmp"),
                    nomask = tempPath("nomask.bmp");
  // Four saves share one script run, and their results come back as one table: plain, masked,
  // refused, then nil mask. The mask k is 255 except for zeros at (0,0), (9,0) and (8,2), chosen
  // to land in both bytes of a mask row. The mask called narrow is one pixel less wide than the
  // bitmap.
  const int32_t v = value("fun main() = " + make(10, 3) +
                          "let _CRbitmap8 _channel 10 3 -> k in let _CRbitmap8 _channel 9 3 -> narrow in ("
                          "_FILLbitmap8 k 255; _PUTpixel8 k 0 0 0; _PUTpixel8 k 9 0 0; _PUTpixel8 k 8 2 0; "
                          "[(_SAVEbitmap b _cast \"" + plain + "\" nil) (_SAVEbitmapWithMask b k _cast \"" + masked +
                          "\" nil) (_SAVEbitmapWithMask b narrow _cast \"" + refused +
                          "\" nil) (_SAVEbitmapWithMask b nil _cast \"" + nomask + "\" nil)]));;");
  ASSERT_NE(v, NIL) << log();
  EXPECT_NE(MMfetch(&m, OTOP(v), 1), NIL);
  EXPECT_EQ(MMfetch(&m, OTOP(v), 2), NIL);
  EXPECT_TRUE(hasLine("_SAVEbitmapWithMask : ObjBitmap and ObjBitmap8 must have the same size\n", 16));
  struct stat st;
  // The refused save still leaves its target behind as a file of no bytes, so a nil result doesn't
  // mean that the path is untouched.
  ASSERT_EQ(stat(refused.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  const std::string p = fileBytes(plain), m2 = fileBytes(masked);
  // A nil mask is accepted and means no appendix: the bytes equal those of a plain save.
  EXPECT_EQ(fileBytes(nomask), p);
  // Ten pixels take 30 bytes, padded to 32, for three rows.
  ASSERT_EQ(p.size(), 54u + 3 * 32);
  EXPECT_EQ(u32(m2, 2), p.size()) << "the size field leaves the appendix out";
  // Ten mask bits need 2 bytes, padded to 4, for three rows. Pixel 0 is bit 0x80 of the first
  // byte, pixel 9 is 0x80 >> 1 = 0x40 of the second, and pixel 8 in the last row is 0x80 of the
  // second.
  ASSERT_EQ(m2.size(), p.size() + 3 * 4);
  EXPECT_EQ(m2.substr(0, p.size()), p);
  // Top row first, bit 1 where the mask is 0, most significant bit first.
  EXPECT_EQ(m2.substr(p.size()), std::string("\x80\x40\0\0" "\0\0\0\0" "\0\x80\0\0", 12));
  const std::string expected = tempPath("ten.ppm");
  writeBytes(expected, ppm(picture(10, 3), 10, 3));
  // ImageMagick refuses a file longer than its size field says, which the
  // masked one is by design; PIL reads it, and its rows are the plain's.
  EXPECT_EQ(differing(plain, expected), "0");
  for (const std::string& f : {plain, masked}) EXPECT_EQ(pilRgb(f), picture(10, 3)) << f;
}

TEST_F(Os2dBmp, InMemoryImagesAreCompleteFilesWithATrailingZero)
{
  // 197121 is 0x030201. The low byte is red, so the pixel is red 1, green 2, blue 3, and the file
  // holds it reversed as 03 02 01. Three different values make a swapped channel visible.
  const int32_t v = value("fun main() = let _CRbitmap _channel 1 1 -> b in let _CRbitmap8 _channel 1 1 -> g in "
                          "(_PUTpixel24 b 0 0 197121; _PUTpixel8 g 0 0 7; [(_FILEbitmap b) (_FILEbitmap8 g)]);;");
  ASSERT_NE(v, NIL);
  const std::string one = scriptStringAt(&m, MMfetch(&m, OTOP(v), 0));
  const std::string eight = scriptStringAt(&m, MMfetch(&m, OTOP(v), 1));
  // 54 header bytes, one row of 3 bytes padded to 4, and the trailing zero make 59. The size field
  // counts that zero too, while the image size field covers just the 4 row bytes.
  ASSERT_EQ(one.size(), 59u);
  EXPECT_EQ(u32(one, 2), 59u);
  EXPECT_EQ(u32(one, 10), 54u);
  EXPECT_EQ(u32(one, 34), 4u) << "the image size";
  EXPECT_EQ(one.substr(54), std::string("\x03\x02\x01\0\0", 5));
  // 54 header bytes, 256 palette entries of 4 bytes, a row of 4 and the trailing zero make 1083.
  // The pixel data therefore starts at 54 + 1024 = 1078.
  ASSERT_EQ(eight.size(), 1083u);
  EXPECT_EQ(u32(eight, 2), 1083u);
  EXPECT_EQ(u32(eight, 10), 1078u);
  EXPECT_EQ(u16(eight, 28), 8);
  // Offsets 46 and 50 are the header's counts of colours used and of important colours.
  EXPECT_EQ(u32(eight, 46), 256u);
  EXPECT_EQ(u32(eight, 50), 256u);
  EXPECT_EQ(eight.substr(54 + 4 * 200, 4), std::string("\xc8\xc8\xc8\0", 4)) << "entry 200 of the grey ramp";
  EXPECT_EQ(eight.substr(1078), std::string("\x07\0\0\0\0", 5));
  // The second number in the line is the first divided by four and rounded up: 59 gives 15 and
  // 1083 gives 271.
  EXPECT_TRUE(hasLine("Taille de base l = 59, l2 = 15\n", 16));
  EXPECT_TRUE(hasLine("Taille de base l = 1083, l2 = 271\n", 16));
  // Both decoders read them.
  const std::string f1 = tempPath("mem24.bmp"), f8 = tempPath("mem8.bmp");
  writeBytes(f1, one);
  writeBytes(f8, eight);
  // A plain literal works here because none of the bytes is zero. Expected strings that contain
  // zeros are built with an explicit length, or they would end at the first one.
  EXPECT_EQ(pilRgb(f1), "\x01\x02\x03");
  EXPECT_EQ(magickRgb(f1), "\x01\x02\x03");
  EXPECT_EQ(pilRgb(f8), "\x07\x07\x07");
  EXPECT_EQ(magickRgb(f8), "\x07\x07\x07");
}

// Rows are written as the bitmap holds them, bottom row first, each padded
// with zeros whatever the bitmap's own padding bytes hold.
TEST_F(Os2dBmp, EveryWidthSavesItsRowsWithZeroPaddingWhateverTheBitmapsPaddingHolds)
{
  struct Case {
    int w, h;
    bool mask;
  };
  // Widths 1, 2, 3 and 4 need 1, 2, 3 and 0 padding bytes, so every possible remainder is covered,
  // with 5 and 7 repeating two of them over more rows.
  const Case cases[] = {{1, 1, false}, {1, 4, false}, {4, 1, false}, {2, 3, false}, {3, 2, false},
                        {5, 3, false}, {7, 5, false}, {4, 4, false}, {5, 3, true},  {1, 1, true}};
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + (c.mask ? " with a mask" : "");
    // Rounds the row up to a multiple of four: width 5 gives 15 bytes and (15 + 3) / 4 * 4 = 16.
    const int bpl = (c.w * 3 + 3) / 4 * 4;
    const std::string rgb = picture(c.w, c.h);
    std::string buffer = bitmapBytes(rgb, c.w, c.h);
    // Marks the source padding with 0xAB, so a save that copied whole rows from the bitmap would
    // put these bytes in the file and fail the comparison.
    for (int y = 0; y < c.h; y++)
      for (int at = c.w * 3; at < bpl; at++) buffer[static_cast<size_t>(y * bpl + at)] = '\xab';
    setInputs({buffer});
    const std::string path = tempPath("padded.bmp");
    const std::string size = std::to_string(c.w) + " " + std::to_string(c.h);
    const std::string save = c.mask ? "let _CRbitmap8 _channel " + size + " -> k in (_PUTpixel8 k 0 0 255; _SAVEbitmapWithMask b k _cast \"" +
                                          path + "\" nil)"
                                    : "_SAVEbitmap b _cast \"" + path + "\" nil";
    ASSERT_NE(value("fun main() = let _CRbitmap _channel " + size + " -> b in (_SETbitmap b _input 0; " + save + ");;"), NIL)
        << what << log();
    // The size field given here covers headers and rows, even for a masked case, whose appendix is
    // added to the expected bytes further down.
    std::string expected = bmpFileHeader(static_cast<uint32_t>(54 + bpl * c.h), 54, c.w, c.h, 24);
    for (int y = c.h - 1; y >= 0; y--) {
      expected += buffer.substr(static_cast<size_t>(y * bpl), static_cast<size_t>(c.w * 3));
      expected += std::string(static_cast<size_t>(bpl - c.w * 3), '\0');
    }
    if (c.mask) {
      // Every pixel of a new 8-bit bitmap is 0 but the first one: bit 1
      // everywhere else, top row first.
      const size_t maskRow = (static_cast<size_t>(c.w + 7) / 8 + 3) / 4 * 4;
      for (int y = 0; y < c.h; y++) {
        // Starts from zeros, so the unused bits after the last pixel and the row's padding are
        // expected to be zero. At width 5 the first row is 0x78, because pixel 0 is opaque, and
        // later rows are 0xF8.
        std::string line(maskRow, '\0');
        for (int x = 0; x < c.w; x++)
          if (x != 0 || y != 0) line[static_cast<size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
        expected += line;
      }
    }
    EXPECT_EQ(fileBytes(path), expected) << what;
    EXPECT_EQ(pilRgb(path), rgb) << what;
    // Masked files are left out because ImageMagick refuses a file longer than its size field
    // says.
    if (!c.mask) { EXPECT_EQ(magickRgb(path), rgb) << what; }
  }
}

// An 8-bit bitmap given to _SAVEbitmap is written as an 8-bit file with its
// palette, not as 24-bit rows.
TEST_F(Os2dBmp, AnEightBitBitmapSavesWithItsPalette)
{
  const std::string path = tempPath("eight.bmp");
  ASSERT_NE(value("fun main() = let _CRbitmap8 _channel 3 1 -> g in (_PUTpixel8 g 1 0 9; "
                  "_SAVEbitmap (_cast g nil) _cast \"" + path + "\" nil);;"),
            NIL)
      << log();
  const std::string f = fileBytes(path);
  // The 3 one-byte pixels are padded to 4, after 54 header bytes and a full palette of 1024, even
  // though the picture uses just two greys.
  ASSERT_EQ(f.size(), 1078u + 4);
  EXPECT_EQ(u32(f, 2), 1082u);
  EXPECT_EQ(u32(f, 10), 1078u);
  EXPECT_EQ(u16(f, 28), 8);
  EXPECT_EQ(pilRgb(path), std::string("\0\0\0\x09\x09\x09\0\0\0", 9));
  EXPECT_EQ(magickRgb(path), std::string("\0\0\0\x09\x09\x09\0\0\0", 9));
  EXPECT_EQ(rgbOf(load(path, "_LDbitmap8")), std::string("\0\0\0\x09\x09\x09\0\0\0", 9));
}

// The icon's sampling, computed here as written: single precision, each
// coordinate truncated toward zero.
struct Sample {
  // X and Y pick the base pixel; X1 and Y1 are its right and lower neighbours, or the base again
  // at the edge of the bitmap.
  int X, Y, X1, Y1;
};
// Storing each product in a volatile float rounds it to single precision and keeps it from being
// fused with the subtraction, which could change a truncated coordinate. With W = 40 and D = 16,
// column 1 gives 1.5 * 2.5 - 0.5 = 3.25, so X is 3 and X1 is 4. With D = 256, column 0 gives about
// -0.42, which truncates to 0 where rounding down would give -1. Column 255 gives 39.42, so X and
// X1 are both 39.
Sample sampleAt(int W, int H, int D, int c, int r)
{
  volatile float sx = static_cast<float>(W) * (1.0f / static_cast<float>(D));
  volatile float sy = static_cast<float>(H) * (1.0f / static_cast<float>(D));
  volatile float px = (static_cast<float>(c) + 0.5f) * sx;
  volatile float py = sy * (static_cast<float>(r) + 0.5f);
  const float fx = px - 0.5f, fy = py - 0.5f;
  const int X = static_cast<int>(fx), Y = static_cast<int>(fy);
  return {X, Y, X + 1 < W ? X + 1 : X, Y + 1 < H ? Y + 1 : Y};
}

TEST_F(Os2dBmp, TheIconHoldsSevenImagesSampledFromTheBitmap)
{
  const int W = 40, H = 30;
  const std::string path = tempPath("icon.ico");
  // The mask: opaque but for a band of rows, half transparent in a column.
  const int32_t v = value("fun clear(k, x, y) = if x >= 40 then k else (_PUTpixel8 k x y 0; clear k (x + 1) y);;\n"
                          "fun main() = " + make(W, H) +
                          "let _CRbitmap8 _channel 40 30 -> k in (_FILLbitmap8 k 255; clear k 0 10; clear k 0 11; "
                          "_PUTpixel8 k 5 20 128; _SAVEbitmapAsICO b k _cast \"" + path + "\" nil));;");
  ASSERT_NE(v, NIL) << log();
  const std::string f = fileBytes(path);
  // The directory takes 6 + 7 * 16 = 118 bytes, and the seven images take 270376, 67624, 16936,
  // 9640, 4264, 2440 and 1128.
  ASSERT_EQ(f.size(), 372526u);
  EXPECT_EQ(u16(f, 0), 0);
  EXPECT_EQ(u16(f, 2), 1);
  EXPECT_EQ(u16(f, 4), 7);
  const std::string rgb = picture(W, H);
  std::vector<uint8_t> mask(W * H, 255);
  for (int x = 0; x < W; x++) mask[10 * W + x] = mask[11 * W + x] = 0;
  mask[20 * W + 5] = 128;
  const int sizes[7] = {256, 128, 64, 48, 32, 24, 16};
  // The first image follows the directory directly. The loop then adds the size of each image,
  // which proves that they are packed without gaps and in directory order.
  uint32_t offset = 118;
  for (int i = 0; i < 7; i++) {
    const int D = sizes[i];
    const size_t e = 6 + 16 * static_cast<size_t>(i);
    // Width and height are single bytes in the directory, so 256 doesn't fit and is stored as 0.
    EXPECT_EQ(static_cast<uint8_t>(f[e]), D == 256 ? 0 : D);
    EXPECT_EQ(static_cast<uint8_t>(f[e + 1]), D == 256 ? 0 : D);
    EXPECT_EQ(u16(f, e + 4), 1);
    EXPECT_EQ(u16(f, e + 6), 32);
    // A 40-byte header, 4 bytes per pixel, and one mask bit per pixel in rows padded to four
    // bytes. For D = 48 a mask row is 6 bytes padded to 8, which gives 40 + 9216 + 384 = 9640.
    const uint32_t bytes = 40 + 4 * D * D + D * (((D + 7) / 8 + 3) / 4 * 4);
    EXPECT_EQ(u32(f, e + 8), bytes) << D;
    EXPECT_EQ(u32(f, e + 12), offset) << D;
    EXPECT_EQ(u32(f, offset), 40u);
    EXPECT_EQ(u32(f, offset + 4), static_cast<uint32_t>(D));
    // The image header's height counts the colour rows and the mask rows together, hence twice D.
    EXPECT_EQ(u32(f, offset + 8), static_cast<uint32_t>(2 * D));
    // Expected RGBA, top row first, and the AND mask.
    std::string rgba;
    // Colour and mask failures are counted together and reported once per size, since the largest
    // image alone has 65536 pixels.
    int mismatches = 0;
    const size_t maskRow = ((D + 7) / 8 + 3) / 4 * 4;
    for (int r = 0; r < D; r++)
      for (int c = 0; c < D; c++) {
        const Sample s = sampleAt(W, H, D, c, r);
        for (int k = 0; k < 3; k++) {
          auto at = [&](int x, int y) { return static_cast<uint8_t>(rgb[static_cast<size_t>((y * W + x) * 3 + k)]); };
          // The four samples are summed as int, so they can't overflow a byte, and the shift
          // divides by four rounding down: 1, 2, 2 and 2 give 1.
          rgba += static_cast<char>((at(s.X, s.Y) + at(s.X1, s.Y) + at(s.X, s.Y1) + at(s.X1, s.Y1)) >> 2);
        }
        // Opacity comes from the base pixel alone and isn't averaged, so the values stay 0, 128 or
        // 255 with no blending at the edge of the transparent band.
        const uint8_t opacity = mask[static_cast<size_t>(s.Y * W + s.X)];
        rgba += static_cast<char>(opacity);
        // In the file: rows bottom first, blue, green, red, opacity.
        const size_t px = offset + 40 + (static_cast<size_t>(D - 1 - r) * D + c) * 4;
        // Opacity has just been appended to rgba, so the pixel's red, green and blue sit 4, 3 and
        // 2 places from the end.
        const std::string want = {rgba[rgba.size() - 2], rgba[rgba.size() - 3], rgba[rgba.size() - 4],
                                  static_cast<char>(opacity)};
        if (f.substr(px, 4) != want) mismatches++;
        // The mask bit is set for opacity 0 and no other value, so the half transparent pixel has
        // bit 0 and its 128 is carried by the colour data. Mask rows are stored bottom first, like
        // the colour rows, unlike the appendix of a masked BMP.
        const size_t bit = offset + 40 + 4 * D * D + static_cast<size_t>(D - 1 - r) * maskRow + c / 8;
        if (((static_cast<uint8_t>(f[bit]) >> (7 - c % 8)) & 1) != (opacity == 0 ? 1 : 0)) mismatches++;
      }
    EXPECT_EQ(mismatches, 0) << D;
    // Both decoders find the image with these pixels.
    EXPECT_EQ(runTool(std::string(kMagick) + " '" + path + "[" + std::to_string(i) + "]' -depth 8 rgba:- 2>/dev/null"),
              rgba)
        << "ImageMagick, " << D;
    // ImageMagick is asked for the image by its index and PIL by its size, so the directory order
    // and the directory dimensions are both put to use.
    EXPECT_EQ(runTool(std::string(kPython) +
                      " -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                      "sys.stdout.buffer.write(im.ico.getimage((" + std::to_string(D) + ", " + std::to_string(D) +
                      ")).convert(\"RGBA\").tobytes())' '" + path + "'"),
              rgba)
        << "PIL, " << D;
    offset += bytes;
  }
  EXPECT_EQ(runTool(std::string(kIdentify) + " -format '%wx%h ' '" + path + "'"),
            "256x256 128x128 64x64 48x48 32x32 24x24 16x16 ");
}

// ---- reading ----------------------------------------------------------------------------

TEST_F(Os2dBmp, TheReaderTakesEveryLayoutItIsGiven)
{
  struct Case {
    const char* what;
    std::string file;
    const char* native;
    std::string rgb;  // expected, top row first
  };
  // Two rows of one pixel each, top row red, bottom row blue.
  const std::string upright = bmpFileHeader(62, 54, 1, -2, 24) + std::string("\0\0\xff\0\xff\0\0\0", 8);
  std::string sixteen = bmpFileHeader(58, 54, 1, 1, 16);
  // 0x7C00 has the five red bits of a 5-5-5 pixel set. They widen to eight bits by a shift of
  // three, 31 << 3 = 0xF8, which is why the expected red isn't 0xFF.
  put16(sixteen, 0x7C00);
  sixteen += std::string(2, '\0');
  const std::string narrow =
      bmpFileHeader(62, 54, 1, 2, 24) + std::string("\x11\x22\x33\xee\x44\x55\x66\xee", 8);  // padding not zero, skipped
  // The header claims two colours, so the palette is 8 bytes and the data starts at 62. The
  // indices 1 and 0 select the second entry, then the first, and the stored 40 50 60 comes out as
  // RGB 60 50 40.
  std::string palette8 = bmpFileHeader(54 + 8 + 4, 54 + 8, 2, 1, 8, 0, 0, 2);
  palette8 += std::string("\x10\x20\x30\0\x40\x50\x60\0", 8) + std::string("\x01\x00\0\0", 4);
  // More colours claimed than a palette holds: 256 entries are read.
  std::string manyColours = bmpFileHeader(54 + 1024 + 4, 54 + 1024, 2, 1, 8, 0, 4, 100000);
  // Sets the first and last of 256 entries and leaves 254 zero ones between them. Index 0xFF then
  // finds its colour only if the reader went through the full palette.
  manyColours += std::string("\x10\x20\x30\0", 4) + std::string(254 * 4, '\0') + std::string("\x40\x50\x60\0", 4);
  manyColours += std::string("\xff\x00\0\0", 4);
  // A truncated file: the last full pixel read repeats.
  const std::string truncated = bmpFileHeader(54 + 16, 54, 2, 2, 24) + std::string("\x01\x02\x03\x04\x05\x06\0\0\x07\x08", 10);
  // In the truncated case the bottom row holds 01 02 03 and 04 05 06, then 2 padding bytes. The
  // top row has just 07 08, which is no full pixel, so both of its pixels repeat 04 05 06.
  const std::vector<Case> cases = {
      {"negative height", upright, "_LDbitmap", std::string("\xff\0\0\0\0\xff", 6)},
      {"16 bits", sixteen, "_LDbitmap", std::string("\xf8\0\0", 3)},
      {"width 1, image size 0", narrow, "_LDbitmap", std::string("\x66\x55\x44\x33\x22\x11", 6)},
      {"8 bits, two colours", palette8, "_LDbitmap", std::string("\x60\x50\x40\x30\x20\x10", 6)},
      {"8 bits into 8 bits", palette8, "_LDbitmap8", std::string("\x60\x50\x40\x30\x20\x10", 6)},
      {"more than 256 colours", manyColours, "_LDbitmap", std::string("\x60\x50\x40\x30\x20\x10", 6)},
      {"truncated", truncated, "_LDbitmap", std::string("\x06\x05\x04\x06\x05\x04\x03\x02\x01\x06\x05\x04", 12)},
  };
  for (const Case& c : cases) {
    const std::string path = tempPath("case.bmp");
    writeBytes(path, c.file);
    // Drops the lines of the previous case, so that the check for an empty log below speaks for
    // this file alone.
    clearOutput();
    const int32_t v = load(path, c.native);
    ASSERT_NE(v, NIL) << c.what << log();
    EXPECT_EQ(rgbOf(v), c.rgb) << c.what;
    EXPECT_EQ(lines(), std::vector<LoggedLine>{}) << c.what;
  }
}

// The pixels of a 24-bit file as the format reads them: file rows S bytes
// apart from the data offset (bottom row first for a positive height), a
// pixel missing at the end of the file repeating the last one read.
std::string referenceRgb(const std::string& file, int w, int h, bool topDown, int64_t stride)
{
  std::vector<std::string> rows(static_cast<size_t>(h));
  // The stride covers pixels and everything after them, so what is left to skip is the stride less
  // 3 bytes per pixel, held at zero or more.
  const int64_t skip = std::max<int64_t>(stride - 3 * w, 0);
  size_t at = u32(file, 10);
  // Black stands in when not even the first pixel is complete.
  std::string last(3, '\0');
  for (int i = 0; i < h; i++) {
    std::string& row = rows[static_cast<size_t>(topDown ? i : h - 1 - i)];
    for (int x = 0; x < w; x++, at += 3) {
      // A pixel counts only if all three bytes are there. The position moves on regardless, so
      // after the first incomplete pixel the rest of the picture repeats the last full one.
      if (at + 3 <= file.size()) last = file.substr(at, 3);
      row += {last[2], last[1], last[0]};
    }
    at += static_cast<size_t>(skip);
  }
  std::string rgb;
  for (const std::string& row : rows) rgb += row;
  return rgb;
}

// A 24-bit file is read straight into the bitmap's rows when all of them
// lie in the file, the plain way otherwise (rows cut short, or more bytes
// after each row than the straight read drops). Both give the format's
// pixels and leave the padding zero. A pipe holding the same bytes is no
// regular file: nil, as for a missing one.
TEST_F(Os2dBmp, StraightAndPlainReadsOfTwentyFourBitFilesGiveTheSamePixels)
{
  struct Case {
    int w, h;
    bool topDown;
    int extra;        // bytes after each row's padding, told by the image size
    int cut;          // bytes missing at the end
    std::string tail; // bytes after the rows
  };
  // For 5x3 with 1 padding byte, a cut of 2 breaks the last pixel and a cut of 4 removes it whole.
  // With 9 extra bytes, a cut of 10 takes just what follows the last row's pixels, so no pixel is
  // lost. The 1x1 file cut by 3 keeps a single data byte and reads as black.
  const Case cases[] = {
      {1, 1, false, 0, 0, ""},  {1, 5, false, 0, 0, ""},  {5, 1, false, 0, 0, ""},    {2, 3, false, 0, 0, ""},
      {3, 3, true, 0, 0, ""},   {5, 4, false, 0, 0, ""},  {7, 2, true, 0, 0, "junk"}, {4, 3, false, 0, 0, ""},
      {5, 3, false, 9, 0, ""},  {3, 2, true, 61, 0, ""},  {3, 2, false, 70, 0, ""},  {5, 3, false, 0, 2, ""},
      {5, 3, false, 0, 4, ""},  {5, 3, false, 9, 10, ""}, {1, 1, false, 0, 3, ""},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + (c.topDown ? " top-down" : "") +
                             " extra " + std::to_string(c.extra) + " cut " + std::to_string(c.cut) +
                             (c.tail.empty() ? "" : " with a tail");
    const int bpl = (c.w * 3 + 3) / 4 * 4, stride = bpl + c.extra;
    const std::string rgb = picture(c.w, c.h);
    // The image size is filled in only when rows carry extra bytes, because it is what tells the
    // reader the longer stride. Otherwise it stays 0 and the stride follows from the width.
    std::string file = bmpFileHeader(static_cast<uint32_t>(54 + stride * c.h), 54, c.w, c.topDown ? -c.h : c.h, 24, 0,
                              c.extra ? static_cast<uint32_t>(stride * c.h) : 0);
    for (int i = 0; i < c.h; i++) {
      const int y = c.topDown ? i : c.h - 1 - i;
      for (int x = 0; x < c.w; x++)
        for (int k = 2; k >= 0; k--) file += rgb[static_cast<size_t>((y * c.w + x) * 3 + k)];
      file += std::string(static_cast<size_t>(stride - 3 * c.w), '\xee');  // not zero: skipped
    }
    // The header was built before the cut and still claims the full size, so the reader must find
    // the missing bytes from the file itself.
    file.resize(file.size() - static_cast<size_t>(c.cut));
    file += c.tail;
    const std::string expected = referenceRgb(file, c.w, c.h, c.topDown, stride);
    // Checks the reference reader against the source picture wherever nothing is missing, before
    // it is used to judge the loader.
    if (c.cut == 0) { EXPECT_EQ(expected, rgb) << what; }
    const std::string path = tempPath("straight.bmp");
    writeBytes(path, file);
    clearOutput();
    const int32_t straight = load(path);
    ASSERT_NE(straight, NIL) << what << log();
    EXPECT_EQ(rgbOf(straight), expected) << what;
    const std::vector<uint8_t> bytes = pixels(record(straight));
    for (int y = 0; y < c.h; y++)
      for (int at = c.w * 3; at < bpl; at++) EXPECT_EQ(bytes[static_cast<size_t>(y * bpl + at)], 0) << what;
    EXPECT_EQ(lines(), std::vector<LoggedLine>{}) << what;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The whole file is written before anyone reads, which works because these files are a few
    // hundred bytes at most and fit in the pipe's buffer.
    ASSERT_EQ(write(ends[1], file.data(), file.size()), static_cast<ssize_t>(file.size()));
    // Closing the write end lets a reader see the end of the data instead of waiting for more.
    close(ends[1]);
    EXPECT_EQ(load("/proc/self/fd/" + std::to_string(ends[0])), NIL) << what;
    close(ends[0]);
    EXPECT_EQ(lines(), (std::vector<LoggedLine>{{8, "_load_bitmap failed\n"}})) << what;
    clearOutput();
    // ImageMagick refuses a file longer than its size field; PIL reads it.
    if (c.cut == 0 && c.extra == 0) { EXPECT_EQ(pilRgb(path), rgb) << what; }
    if (c.cut == 0 && c.extra == 0 && c.tail.empty()) { EXPECT_EQ(magickRgb(path), rgb) << what; }
  }
}

TEST_F(Os2dBmp, FilesThatAreNoBitmapsOrClaimTooMuchGiveNilAfterTheirLines)
{
  struct Case {
    const char* what;
    std::string file;
    std::vector<LoggedLine> lines;
  };
  const std::string failed = "_load_bitmap failed\n";
  // The file type is the first two bytes read low byte first: "P" is 0x50 and "K" is 0x4B, giving
  // 0x4B50 = 19280. Sizes of zero or below log just the general failure, while a million by a
  // million, whose byte count is far beyond 32 bits, logs a line of its own first.
  const std::vector<Case> cases = {
      {"zip", std::string("PK\x03\x04", 4) + std::string(60, '\0'),
       {{1, "File \"%p\" isn't a BMP file : 19280 is found as file type.\n"}, {8, failed}}},
      {"short", bmpFileHeader(78, 54, 3, 2, 24).substr(0, 30), {{8, failed}}},
      {"empty", "", {{8, failed}}},
      {"width 0", bmpFileHeader(78, 54, 0, 2, 24), {{8, failed}}},
      {"negative width", bmpFileHeader(78, 54, -3, 2, 24), {{8, failed}}},
      {"height 0", bmpFileHeader(78, 54, 3, 0, 24), {{8, failed}}},
      {"a million by a million", bmpFileHeader(78, 54, 1000000, 1000000, 24), {{1, "Loading Bitmap failed.\n"}, {8, failed}}},
      {"a million by minus a million", bmpFileHeader(78, 54, 1000000, -1000000, 8, 0, 0, 0),
       {{1, "Loading Bitmap failed.\n"}, {8, failed}}},
  };
  const std::string path = tempPath("bad.bmp");
  for (const Case& c : cases) {
    writeBytes(path, c.file);
    clearOutput();
    EXPECT_EQ(show("_LDbitmap _channel _P \"" + path + "\""), "nil") << c.what;
    std::vector<LoggedLine> expected = c.lines;
    // The table is built before the path is known to it, so %p is replaced here, in a copy of the
    // expected lines.
    for (LoggedLine& l : expected)
      if (const size_t at = l.text.find("%p"); at != std::string::npos) l.text.replace(at, 2, path);
    EXPECT_EQ(lines(), expected) << c.what;
  }
  clearOutput();
  EXPECT_EQ(show("[(_LDbitmap _channel _P \"" + tempPath("missing.bmp") + "\") (_LDbitmap _channel nil) "
                 "(_LDbitmap nil _P \"" + path + "\")]"),
            "[nil nil nil]");
  // All three calls give nil, yet just two lines are logged.
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{8, failed}, {16, "_LDbitmap generic : Channel NIL\n"}}));
  // Paths are opened as given, as long as the system takes them (4096
  // bytes on Linux).
  const std::string dir = tempPath(std::string(200, 'd'));
  mkdir(dir.c_str(), 0700);
  std::string deep = dir;
  // Eighteen levels of a slash and 200 letters add 3618 characters to a directory that already has
  // more than 200. Each name stays below the usual limit of 255 for a single one, so only the
  // length of the whole path is put to the test.
  for (int i = 0; i < 18; i++) {
    deep += "/" + std::string(200, 'a' + i % 26);
    mkdir(deep.c_str(), 0700);
  }
  ASSERT_GT(deep.size(), 3700u);
  const std::string longPath = deep + "/red.bmp";
  // The results of mkdir aren't looked at: if a level couldn't be made, this open fails and the
  // test is skipped, not failed.
  if (FILE* out = fopen(longPath.c_str(), "wb")) {
    const std::string red = fileBytes(redBmp());
    fwrite(red.data(), 1, red.size(), out);
    fclose(out);
    EXPECT_EQ(show("px24 (_LDbitmap _channel _P \"" + longPath + "\") 2 1"), "[255 0 0]") << log();
  } else {
    GTEST_SKIP() << "no such deep path here";
  }
}

TEST_F(Os2dBmp, FilesOfImageMagickAndPilLoadAsTheyDecodeThem)
{
  const int W = 13, H = 7;
  const std::string source = tempPath("source.ppm");
  writeBytes(source, ppm(picture(W, H), W, H));
  struct Case {
    const char* what;
    std::string make;  // command line writing %o
    const char* decoder;
    bool palette;
  };
  const std::string py = std::string(kPython) + " -c 'import sys; from PIL import Image; ";
  // The palette commands ask for no compression because the reader doesn't decode RLE data. Width
  // 13 gives 39-byte colour rows and 13-byte index rows, so both kinds of file need padding.
  const std::vector<Case> cases = {
      {"ImageMagick, 124-byte header", std::string(kMagick) + " '" + source + "' %o", "magick", false},
      {"ImageMagick, BMP3", std::string(kMagick) + " '" + source + "' BMP3:%o", "magick", false},
      {"ImageMagick, 8-bit palette", std::string(kMagick) + " '" + source + "' -colors 40 -type Palette -compress none %o", "magick", true},
      {"ImageMagick, 8-bit BMP3", std::string(kMagick) + " '" + source + "' -colors 40 -type Palette -compress none BMP3:%o",
       "magick", true},
      {"PIL, 24 bits", py + "Image.open(sys.argv[1]).save(sys.argv[2])' '" + source + "' %o", "pil", false},
      {"PIL, 8-bit palette",
       py + "Image.open(sys.argv[1]).quantize(20).save(sys.argv[2])' '" + source + "' %o", "pil", true},
  };
  for (const Case& c : cases) {
    const std::string out = tempPath("peer.bmp");
    std::string command = c.make;
    // The quoted path replaces %o even after a prefix: BMP3:'path' reaches the tool as one
    // argument, since the shell joins the two parts.
    command.replace(command.find("%o"), 2, "'" + out + "'");
    int status = -1;
    runTool(command, &status);
    ASSERT_EQ(status, 0) << command;
    // The expected pixels are read back from the written file, not taken from the source picture,
    // because reducing to a palette changes colours.
    const std::string decoded = std::string(c.decoder) == "magick" ? magickRgb(out) : pilRgb(out);
    // Without this size check a failed decoding would look like a fault of the loader in the
    // comparison below.
    ASSERT_EQ(decoded.size(), static_cast<size_t>(W * H * 3)) << c.what;
    const int32_t v = load(out);
    ASSERT_NE(v, NIL) << c.what << log();
    EXPECT_EQ(rgbOf(v), decoded) << c.what;
    // Loading as 8 bits must work for the 24-bit files too, but their pixels aren't compared,
    // since one index per pixel can't in general keep their colours.
    const int32_t g = load(out, "_LDbitmap8");
    ASSERT_NE(g, NIL) << c.what;
    if (c.palette) {
      // Confirms that the tool really wrote 8 bits per pixel; a file of another depth wouldn't
      // exercise the palette path.
      ASSERT_EQ(u16(fileBytes(out), 28), 8) << c.what;
      EXPECT_EQ(rgbOf(g), decoded) << c.what << ": the file's own palette";
    }
  }
}

TEST_F(Os2dBmp, AnRleFileLogsItsCompressionAndStillGivesABitmap)
{
  const std::string source = tempPath("rle.ppm"), out = tempPath("rle.bmp");
  writeBytes(source, ppm(picture(8, 4), 8, 4));
  int status = -1;
  runTool(std::string(kMagick) + " '" + source + "' -colors 8 -type Palette -compress RLE BMP3:'" + out + "'", &status);
  ASSERT_EQ(status, 0);
  // Makes sure the tool did compress: with an uncompressed file the log line expected below would
  // have no cause.
  ASSERT_EQ(u32(fileBytes(out), 30), 1u) << "RLE8";
  clearOutput();
  const int32_t v = load(out);
  ASSERT_NE(v, NIL);
  // The logged text ends in the compression number, with no newline, unlike the other lines
  // checked in these tests.
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{1, "Unsupported type of BMP compression :1"}}));
  // The load isn't refused: the caller gets a bitmap of the right size, 8 by 4, with all 96 colour
  // bytes zero. A non-nil result alone therefore doesn't prove that pixels were decoded.
  EXPECT_EQ(rgbOf(v), std::string(8 * 4 * 3, '\0')) << "its pixels unread";
}

}  // namespace
