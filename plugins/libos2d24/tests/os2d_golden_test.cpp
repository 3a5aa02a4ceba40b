// Golden hashes of what the bitmap natives give a script: each row runs a
// script over fixed generated pictures and files and hashes everything it
// can see afterwards (the native's answer, the whole pixel buffer of every
// bitmap involved with its row padding and its palette, strings, and the
// bytes of every file it wrote). A hash that changes is a changed result.
// Logged lines are left out: they hold handles and temporary paths that
// change from run to run, and the other tests check them.
//
// The hash is FNV-1a over 64 bits, written in hexadecimal. A row with an
// empty hash fails and prints the hash of today's result, to be pasted in.
//
// Pictures (script `p24 n` and `p8 n`, each a fresh bitmap made from an
// input string): deterministic formulas, padding bytes not zero so that
// copying them or not shows, and a key colour (`kKey`, index 5 at 8 bits)
// at regular places for the transparent-colour cases. Input files are
// written by the test itself (BMP, TGA, PNG with stored deflate blocks, JPEG
// through libjpeg) before each table runs.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include <jpeglib.h>

#include "plugins/libos2d24/tests/os2d_bitmap_fixture.h"
#include "plugins/libos2d24/tests/os2d_image_files.h"
#include "plugins/libos2d24/tests/os2d_jpeg_files.h"

namespace {

// ---- hash ----------------------------------------------------------------------------------

uint64_t fnv1a64(const std::string& bytes)
{
  // The hash starts from the FNV offset basis, so an empty string gives cbf29ce484222325 and not
  // 0. The stored hashes in all the tables rest on this constant and on the multiplier below.
  // Changing either one would fail the rows without any change in the natives.
  uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    // The byte is mixed in before the multiplication, which is what separates FNV-1a from plain
    // FNV-1. The cast matters where char is signed: a byte 0xff would otherwise widen to
    // sixty-four one bits and flip the upper part of the hash too, so the same result would hash
    // differently on another platform.
    h ^= static_cast<uint8_t>(c);
    // The product is meant to overflow: unsigned arithmetic keeps the low 64 bits, as the
    // algorithm asks. A signed type here would make the overflow undefined.
    h *= 0x100000001b3ULL;
  }
  return h;
}
// Always gives sixteen lower-case digits with leading zeros, because check() compares the text
// with the row's hash character by character. The hash of "split 17x1" begins with 004d, and
// without the padding it would come out two characters short and never match.
std::string hex64(uint64_t v)
{
  // Sixteen digits and the closing zero byte. The cast in the next line fits the argument to the
  // %llx format, since uint64_t may be unsigned long on a 64-bit system.
  char text[17];
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// ---- pictures ------------------------------------------------------------------------------

// The key colour as the natives take it: red 0x30, green 0x20, blue 0x10.
constexpr int32_t kKey = 0x102030;

// Byte k (0 blue, 1 green, 2 red) of pixel (x, y) of the 24-bit picture of
// a seed; every seventh pixel along a diagonal pattern is the key colour.
uint8_t sample24(int seed, int x, int y, int k)
{
  // The shift picks the key's byte for channel k: k = 0 shifts by 16 and gives blue 0x10, k = 1
  // shifts by 8 and leaves green 0x20 after the cast, k = 2 gives red 0x30. With seed 0 the pixels
  // 0, 7, 14 and so on of row 0 are key pixels. The choice does not depend on k, so a key pixel
  // has all three bytes of the key.
  if ((x * 3 + y * 5 + seed) % 7 == 0) return static_cast<uint8_t>(kKey >> (16 - 8 * k));
  // Each channel has its own slope and offset, so swapped channels, shifted rows or a mirrored
  // picture change the bytes. Pixel (1, 0) of seed 0 has blue 29, green 29 + 71 = 100 and red 29 +
  // 142 = 171. A changed coefficient changes the bitmaps, the BMP, JPEG and TGA inputs made from
  // this function, and with them most of the stored hashes.
  const int v = x * (29 + 2 * seed) + y * (13 + seed) * (k + 1) + x * y * (k + 2) + 71 * k + 37 * seed;
  return static_cast<uint8_t>(v & 255);
}
// Index of pixel (x, y) of the 8-bit picture of a seed; index 5 is the key.
uint8_t sample8(int seed, int x, int y)
{
  // The key index sits at regular places: in row 0 of seed 0 at x = 0, 6, 12 and so on. The
  // pattern moves two columns to the left with each row, so key pixels lie on slanting lines and
  // not in plain columns.
  if ((x + 2 * y + seed) % 6 == 0) return 5;
  // The formula can also give 5 by itself away from the regular places. With seed 0, pixel (19, 2)
  // gives 209 + 14 + 38 = 261, which is 5 after the mask. Such a pixel is as transparent as the
  // planned ones, since a copy sees the index alone.
  return static_cast<uint8_t>((x * 11 + y * 7 + x * y + 29 * seed) & 255);
}
uint8_t paddingByte(int seed, int y, int i)
{
  // Setting the lowest bit makes the result odd, so a padding byte is never 0. Here i is the
  // byte's offset from the start of the row, not its place within the padding: the one padding
  // byte in row 0 of the first 24-bit picture has i = 111, which gives 165 + 1443 = 1608, masked
  // to 72 and raised to 73.
  return static_cast<uint8_t>(((0xa5 + 7 * y + 13 * i + 59 * seed) & 255) | 1);
}

// A bitmap's pixel buffer: rows padded to 4 bytes, padding not zero.
std::string buffer24(int w, int h, int seed)
{
  // Rounds the row up to a multiple of four bytes. A width of 37 needs 111 bytes and gets 112, so
  // one padding byte follows; 64 pixels need 192 bytes and get no padding. The script hands this
  // string whole to _SETbitmap, so its layout has to be that of the bitmap's own buffer.
  const int bpl = (w * 3 + 3) / 4 * 4;
  std::string b(static_cast<size_t>(bpl * h), '\0');
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++)
      for (int k = 0; k < 3; k++)
        b[static_cast<size_t>(y * bpl + 3 * x + k)] = static_cast<char>(sample24(seed, x, y, k));
    // Fills from the end of the pixels to the end of the row, and does nothing when the width is a
    // multiple of four. Seeds give different padding, so a whole-buffer copy between two pictures
    // of one size can be told from a copy that leaves the destination's padding alone.
    for (int i = w * 3; i < bpl; i++) b[static_cast<size_t>(y * bpl + i)] = static_cast<char>(paddingByte(seed, y, i));
  }
  return b;
}
std::string buffer8(int w, int h, int seed)
{
  // One byte for a pixel, rounded up to four: 37 pixels take 40 bytes, with three bytes of padding
  // at offsets 37 to 39, and the whole 37 by 23 picture takes 920 bytes.
  const int bpl = (w + 3) / 4 * 4;
  std::string b(static_cast<size_t>(bpl * h), '\0');
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) b[static_cast<size_t>(y * bpl + x)] = static_cast<char>(sample8(seed, x, y));
    for (int i = w; i < bpl; i++) b[static_cast<size_t>(y * bpl + i)] = static_cast<char>(paddingByte(seed, y, i));
  }
  return b;
}

// Width and height in pixels, and the seed that shifts the sample formulas. The place of a row in
// the tables below is also its number in the scripts and its input number, so new pictures belong
// at the end of a table. One put in the middle would silently give later numbers other pictures
// and break their hashes.
struct PictureSize {
  int w, h, seed;
};
// `p24 n`: input n. Odd widths pad their rows; 64 by 48 has no padding.
const PictureSize k24[] = {
    {37, 23, 0},  // p24 0
    {1, 1, 1},    // p24 1
    {1, 17, 2},   // p24 2
    {17, 1, 3},   // p24 3
    {64, 48, 4},  // p24 4
    {37, 23, 5},  // p24 5: a second 37 by 23, for destinations
    {64, 48, 6},  // p24 6: a second 64 by 48, for destinations
    {5, 3, 7},    // p24 7
};
// `p8 n`: input 8 + n, the grey palette.
const PictureSize k8[] = {
    {37, 23, 0}, {1, 1, 1}, {1, 17, 2}, {17, 1, 3}, {64, 48, 4}, {37, 23, 5}, {64, 48, 6},
};
// The number of rows in k24. SetUp() queues the 24-bit buffers first and the 8-bit ones after
// them, so p8 0 reads input 8 and p8 6 reads input 14. A row added to k24 has to raise this
// number, and it also moves the JPEG inputs that the scripts name directly as 15 to 18.
constexpr int kFirst8 = 8;
// Inputs 15 to 18: the bytes of rgb.jpg, grey.jpg, cmyk.jpg and prog.jpg,
// for _JDecomp.

// ---- files ---------------------------------------------------------------------------------

void put32be(std::string& s, uint32_t v)
{
  // Writes the highest byte first, the order PNG uses for lengths, sizes and CRCs and zlib for its
  // checksum: 37 becomes 00 00 00 25. The BMP headers do not go through here.
  for (int i = 3; i >= 0; i--) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

// The golden files' headers carry 2835 pixels a metre (72 dots an inch).
std::string bmpHeader(uint32_t fileSize, uint32_t offset, int32_t width, int32_t height, uint16_t bits,
                      uint32_t compression, uint32_t imageSize, uint32_t colours)
{
  return bmpFileHeader(fileSize, offset, width, height, bits, compression, imageSize, colours, 2835);
}
// A 24-bit BMP, rows of `stride` bytes (0: the usual padding to 4), bottom
// row first unless topDown; the image-size field written when given.
std::string bmp24(int w, int h, int seed, bool topDown, int stride, bool imageSizeField)
{
  // A given stride may be wider than the rounding asks for. The file stride24.bmp has 5 pixels, so
  // 15 bytes and normally a stride of 16, but is written with 20; a reader has to take that from
  // the image-size field, here 60 bytes for 3 rows. The stride must not be less than w * 3, as the
  // pixels are written in full whatever it says.
  if (stride == 0) stride = (w * 3 + 3) / 4 * 4;
  const uint32_t data = static_cast<uint32_t>(stride * h);
  // The pixels begin at 54, after a file header of 14 bytes and an information header of 40. A
  // negative height is how a BMP says that its first stored row is the top one, so the sign and
  // the row order in the loop below have to follow the same flag.
  std::string s = bmpHeader(54 + data, 54, w, topDown ? -h : h, 24, 0, imageSizeField ? data : 0, 0);
  for (int i = 0; i < h; i++) {
    // File row i holds picture row y. In the usual order a file of 23 rows begins with y = 22 and
    // ends with y = 0. Because the samples are taken at y, the stored order changes and the
    // picture does not.
    const int y = topDown ? i : h - 1 - i;
    for (int x = 0; x < w; x++)
      for (int k = 0; k < 3; k++) s += static_cast<char>(sample24(seed, x, y, k));
    // The filler is visible on purpose of the comparison: with 15 bytes of pixels in a stride of
    // 20 it is 45, 48, 51, 54 and 57. A loader that took the stride for 16 would read these bytes
    // as pixels, and the hash would change.
    for (int p = w * 3; p < stride; p++) s += static_cast<char>(p * 3);
  }
  return s;
}
// An 8-bit BMP with a palette of `colours` entries (0: 256 written).
std::string bmp8(int w, int h, int seed, int colours, uint32_t compression)
{
  // A count of 0 in the header stands for the full 256 entries of an 8-bit BMP, so 256 are written
  // while the field stays 0. With a count of 16 the pixels are not limited to match: the second
  // pixel of the top row of few8.bmp is 11 + 696 = 707, index 195 after the mask, far past the
  // palette. The loaders' treatment of such indices is part of what the hashes hold.
  const int entries = colours == 0 ? 256 : colours;
  const int stride = (w + 3) / 4 * 4;
  const uint32_t data = static_cast<uint32_t>(stride * h);
  // The palette of four bytes an entry pushes the pixels back: they begin at 54 + 64 = 118 with 16
  // entries and at 1078 with 256. The compression value goes into the header alone. The pixel
  // bytes below are written plainly even for rle8.bmp, which is there to show what a loader
  // answers to a compressed file, not to test the decoding.
  std::string s = bmpHeader(54 + 4 * entries + data, 54 + 4 * entries, w, h, 8, compression, 0, colours);
  // The factors 53, 101 and 31 are odd, so within 256 entries no channel repeats a value and no
  // two entries are alike. A wrong index or a swapped channel therefore shows in the loaded
  // colours. The fourth byte of an entry is the reserved one of the format.
  for (int i = 0; i < entries; i++) {
    s += static_cast<char>((i * 53 + 7) & 255);   // blue
    s += static_cast<char>((i * 101 + 3) & 255);  // green
    s += static_cast<char>((i * 31 + 200) & 255); // red
    s += '\0';
  }
  for (int i = 0; i < h; i++) {
    const int y = h - 1 - i;
    for (int x = 0; x < w; x++) s += static_cast<char>(sample8(seed, x, y));
    for (int p = w; p < stride; p++) s += '\0';
  }
  return s;
}
// A 16-bit (5-5-5) or 32-bit BMP.
std::string bmpWide(int w, int h, int seed, int bits)
{
  // At 16 bits 17 pixels need 34 bytes and get a stride of 36; at 32 bits a row is already a
  // multiple of four, so the padding loop at the end has nothing to do.
  const int bytes = bits / 8, stride = (w * bytes + 3) / 4 * 4;
  const uint32_t data = static_cast<uint32_t>(stride * h);
  std::string s = bmpHeader(54 + data, 54, w, h, static_cast<uint16_t>(bits), 0, 0, 0);
  for (int i = 0; i < h; i++) {
    const int y = h - 1 - i;
    for (int x = 0; x < w; x++) {
      const uint32_t b = sample24(seed, x, y, 0), g = sample24(seed, x, y, 1), r = sample24(seed, x, y, 2);
      if (bits == 16) {
        // Keeps the upper five bits of each channel, red highest. The key colour becomes 6 << 10 |
        // 4 << 5 | 2 = 0x1882. The top bit, which carries no colour in this layout, is set at odd
        // x, so a loader that lets it leak into red gives another hash.
        put16(s, (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3) | (x & 1) << 15);
      } else {
        // Blue lands in the lowest byte, so it comes first in the file. The fourth byte is 9 times
        // x, for the five pixels of in32.bmp 0, 9, 18, 27 and 36, and makes a loader that mixes it
        // into the colours visible.
        put32(s, b | g << 8 | r << 16 | static_cast<uint32_t>(x * 9) << 24);
      }
    }
    for (int p = w * bytes; p < stride; p++) s += '\0';
  }
  return s;
}

// A JPEG written by libjpeg from the picture of a seed.
std::string jpegFile(int w, int h, int seed, J_COLOR_SPACE space, int quality, bool progressive)
{
  // The number of samples for a pixel has to agree with the colour space passed to libjpeg: one
  // for grey, four for CMYK, three for RGB. The row buffer and the lambda below are both sized by
  // it.
  const int n = space == JCS_GRAYSCALE ? 1 : space == JCS_CMYK ? 4 : 3;
  std::vector<uint8_t> row(static_cast<size_t>(w * n));
  // The lambda refills one shared buffer and returns a pointer into it, so the row from one call
  // is overwritten by the next. The samples are turned round from blue-first to red-first by
  // reading byte 2 - k. A grey picture thus consists of the red samples alone, and a CMYK one
  // takes the three colours as its first three inks.
  return jpegOfRows(w, h, n, space, quality, progressive, [&](int y) {
    for (int x = 0; x < w; x++)
      for (int k = 0; k < n; k++)  // the first n of red, green, blue and a fourth sample
        row[static_cast<size_t>(x * n + k)] = k < 3 ? sample24(seed, x, y, 2 - k) : static_cast<uint8_t>(x * 19 + y * 5);
    return row.data();
  });
}

// PNG files written here: stored (uncompressed) deflate blocks, so that no
// compressor's version enters the bytes.
uint32_t crc32Of(const std::string& s)
{
  // This is the bitwise CRC-32 that PNG chunks carry: the register starts with all bits set and is
  // inverted at the end. Without these two steps leading zero bytes would leave no trace, and a
  // PNG reader would reject every chunk written here.
  uint32_t c = 0xffffffffu;
  for (const char ch : s) {
    c ^= static_cast<uint8_t>(ch);
    // The subtraction makes a mask without a branch: 0 - 1 is all ones when the lowest bit is set,
    // and 0 - 0 is zero otherwise, so the polynomial is applied exactly when a one bit is shifted
    // out. It has to be unsigned for the wrap to be defined.
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
  }
  return ~c;
}
std::string zlibStored(const std::string& raw)
{
  // The two header bytes of a zlib stream. Read as one number, 0x7801 is 30721 = 31 * 991, and a
  // reader checks that the pair divides by 31, so neither byte can be changed alone.
  std::string z = "\x78\x01";
  size_t at = 0;
  // The test stands at the end so that empty input still gives one block, of length 0 and marked
  // as the last. A stream without a final block would be incomplete.
  do {
    // A stored block keeps its length in 16 bits, so 65535 bytes is the most it can hold and
    // longer data is split. The rows of rgb8.png take 23 * 112 = 2576 bytes and fit into one
    // block.
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    // The lowest bit marks the last block and the next two bits, left at 0, say that it is stored.
    // The rest of the byte is filler, because the length that follows starts on a byte boundary.
    z += static_cast<char>(at + n == raw.size() ? 1 : 0);
    put16(z, static_cast<uint32_t>(n));
    // The length is repeated with its bits inverted, and an inflater refuses the block when the
    // two disagree. For 2576, which is 0x0a10, the second value is 0xf5ef. The mask is needed
    // since n is wider than 16 bits.
    put16(z, static_cast<uint32_t>(~n & 0xffff));
    z += raw.substr(at, n);
    at += n;
  } while (at < raw.size());
  // The Adler-32 checksum of the data before packing: a is 1 plus the sum of the bytes and b is
  // the sum of the successive values of a, both modulo 65521. Reducing after every byte keeps both
  // far from overflow. The b half goes into the upper 16 bits, and the result is stored highest
  // byte first.
  uint32_t a = 1, b = 0;
  for (const char ch : raw) {
    a = (a + static_cast<uint8_t>(ch)) % 65521;
    b = (b + a) % 65521;
  }
  put32be(z, b << 16 | a);
  return z;
}
// The length counts the data alone, while the CRC covers the type and the data. For the closing
// IEND chunk that means a length of 0 and still a CRC over its four letters, so a chunk is 12
// bytes longer than its data.
std::string pngChunk(const std::string& type, const std::string& data)
{
  std::string s;
  put32be(s, static_cast<uint32_t>(data.size()));
  s += type + data;
  put32be(s, crc32Of(type + data));
  return s;
}
// Describes a PNG to be written. The depth counts bits for a sample, not for a pixel. The chunks
// in before are already wrapped by pngChunk() and are copied as they are, so their order is the
// caller's duty: a palette picture needs its PLTE there, ahead of its tRNS or bKGD.
struct PngPicture {
  int w, h, depth, type;  // type: 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
  bool interlaced;
  std::string before;  // chunks before the image data (PLTE, tRNS, bKGD)
};
// Sample c of pixel (x, y) at the picture's bit depth; pixels on every fourth
// diagonal of an RGB picture are (10, 20, 30), the tRNS key below.
uint32_t pngSample(const PngPicture& p, int x, int y, int c)
{
  const uint32_t top = (1u << p.depth) - 1;
  // At 16 bits the values are multiplied by 257, which repeats the byte: 10 becomes 2570, or
  // 0x0a0a, so the colour stays the same when a reader keeps the upper byte. At 8 bits the samples
  // 10, 20, 30 are exactly the 000a 0014 001e that rgb-trns.png names as its transparent colour.
  if (p.type == 2 && (x + y) % 4 == 0) return (10u * (c + 1)) * (p.depth == 16 ? 257 : 1);
  // Indices stay below 16, the number of entries sixteenEntryPalette() writes. An index past the
  // palette would make the file faulty, and the row would then test error handling and not
  // colours.
  if (p.type == 3) return static_cast<uint32_t>(x * 5 + y * 3) % 16;
  const uint32_t v = static_cast<uint32_t>(x * 37 + y * 19 + c * 71 + x * y * 3);
  // At 16 bits the factor and the channel's offset make the two bytes of a sample differ in
  // general, so that keeping the upper byte and keeping the lower one give different pictures. At
  // smaller depths the mask cuts the value down to what fits: 0 or 1 at 1 bit, 0 to 15 at 4 bits.
  return p.depth == 16 ? (v * 211 + static_cast<uint32_t>(c) * 4099) & 0xffff : v & top;
}
std::string pngFile(const PngPicture& p)
{
  // A pixel has three samples in RGB, two in grey with alpha and four in RGBA. Plain grey and
  // palette pictures have one, the grey level or the index.
  const int channels = p.type == 2 ? 3 : p.type == 4 ? 2 : p.type == 6 ? 4 : 1;
  // One row of the columns x0, x0 + dx, ... packed at the depth.
  auto row = [&](int y, int x0, int dx) {
    // A PNG row starts with the number of its filter, and 0 means that the samples follow
    // unchanged. The byte belongs to the row, so interlaced passes carry one for each of their
    // shorter rows too.
    std::string r(1, '\0');
    uint32_t bits = 0;
    int count = 0;
    for (int x = x0; x < p.w; x += dx)
      for (int c = 0; c < channels; c++) {
        const uint32_t v = pngSample(p, x, y, c);
        if (p.depth == 16) {
          // Samples of 16 bits are stored with the upper byte first, unlike the fields of the BMP
          // files above.
          r += static_cast<char>(v >> 8);
          r += static_cast<char>(v & 255);
        } else if (p.depth == 8) {
          r += static_cast<char>(v);
        } else {
          // Small samples are packed from the top of the byte down: at 4 bits, samples 3 and 10
          // become 0x3a. The depths in use divide 8, so the count reaches exactly 8 and a sample
          // is never split between two bytes.
          bits = bits << p.depth | v;
          count += p.depth;
          if (count == 8) {
            r += static_cast<char>(bits);
            bits = 0;
            count = 0;
          }
        }
      }
    // The last byte of a row may be partly filled, and its samples have to stand at the top. The
    // 19 pixels of grey1.png fill two bytes and leave 3 bits, which are shifted left by 5. The
    // next row starts on a new byte in any case.
    if (count > 0) r += static_cast<char>(bits << (8 - count));
    return r;
  };
  std::string raw;
  if (!p.interlaced) {
    for (int y = 0; y < p.h; y++) raw += row(y, 0, 1);
  } else {
    // The seven Adam7 passes, each as first column, first row, column step and row step. Of a 37
    // by 23 picture the first pass takes columns 0, 8, 16, 24, 32 and rows 0, 8, 16. Together the
    // passes visit each pixel once, and a reader expects them in this order.
    static const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& q : passes) {
      // A picture one column wide has no pixels in the passes that start at column 4, 2 or 1.
      // Without this test their rows would still add a filter byte, and a reader would take it for
      // the start of the next pass. The other four passes give 3 + 2 + 4 + 8 rows, which are the
      // 17 rows of interlaced1x17.png.
      if (q[0] >= p.w || q[1] >= p.h) continue;  // an empty pass has no rows
      for (int y = q[1]; y < p.h; y += q[3]) raw += row(y, q[0], q[2]);
    }
  }
  std::string ihdr;
  put32be(ihdr, static_cast<uint32_t>(p.w));
  put32be(ihdr, static_cast<uint32_t>(p.h));
  ihdr += static_cast<char>(p.depth);
  ihdr += static_cast<char>(p.type);
  // The compression and the filter method, both 0. The length has to be given, since a string
  // built from the literal alone would end at the first zero byte and leave the header two bytes
  // short.
  ihdr += std::string("\0\0", 2);
  ihdr += static_cast<char>(p.interlaced ? 1 : 0);
  // PNG demands this order: IHDR first, palette and transparency before the image data, IEND last.
  // The caller's chunks therefore go between IHDR and IDAT.
  return "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", ihdr) + p.before + pngChunk("IDAT", zlibStored(raw)) +
         pngChunk("IEND", "");
}
// Turns pairs of hex digits into bytes, so that chunk data with zero bytes can be written
// readably: "0003" gives the two bytes 00 and 03, where a plain literal would stop at the first
// zero. A single digit left over at the end is ignored, and a pair that does not start with a hex
// digit makes std::stoi throw.
std::string hexBytes(const std::string& hex)
{
  std::string s;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) s += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return s;
}
// Three bytes an entry, red, green, blue, so 48 bytes in all. Entry 5 is 80, 210 and 385 & 255 =
// 129. The channels run in different directions and steps, which shows a mixed-up order.
std::string sixteenEntryPalette()
{
  std::string s;
  for (int i = 0; i < 16; i++) {
    s += static_cast<char>(i * 16);
    s += static_cast<char>(255 - i * 9);
    s += static_cast<char>((i * 77) & 255);
  }
  return s;
}

// A TGA picture's pixels as the file stores them.
std::string tgaPixels(int w, int h, int seed, int bytes)
{
  // Rows are written from y = 0 on, without padding. Whether the first of them is the top or the
  // bottom of the picture is decided by the header put in front, not here. The colours are blue
  // first, as in a bitmap's buffer, and with 4 bytes a pixel the last one is 50 times x.
  std::string s;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      for (int k = 0; k < 3; k++) s += static_cast<char>(sample24(seed, x, y, k));
      if (bytes == 4) s += static_cast<char>(x * 50);
    }
  return s;
}

// ---- the test ------------------------------------------------------------------------------

struct Golden {
  // Identifies the row in failure messages and must be unique within one table; check() reports a
  // second use. The same name may stand in the tables of two tests.
  const char* name;
  // Sixteen hex digits as hex64() writes them. Two rows may rightly share a hash when their
  // natives leave the same things behind, and many do.
  const char* hash;
  std::string script;  // the body of main; @name is the path of that file
};

// Runs the tables. SetUp() hands the pictures to the scripts and writes the input files. For a
// row, check() has substitute() turn the @names into paths, runs the script, has render() turn the
// answer into bytes and adds the output files before hashing. The summary built beside the bytes
// is for the failure message alone and does not enter the hash, so its wording may change freely;
// the wording of the bytes may not.
class Os2dGolden : public Os2dBitmap {
 protected:
  void SetUp() override
  {
    Os2dBitmap::SetUp();
    // The order of these pushes is the numbering that _input uses: eight 24-bit buffers as 0 to 7,
    // seven 8-bit ones as 8 to 14, then the four JPEG files as 15 to 18. goldenScript() builds its
    // numbers on the same order.
    std::vector<std::string> inputs;
    for (const PictureSize& p : k24) inputs.push_back(buffer24(p.w, p.h, p.seed));
    for (const PictureSize& p : k8) inputs.push_back(buffer8(p.w, p.h, p.seed));
    // The JPEGs are made once and used twice, as inputs for _JDecomp and as files for _LDjpeg, so
    // both natives are tested on the same bytes. They come from the libjpeg that is linked in; a
    // library that encodes or decodes with other rounding can change hashes while the plug-in
    // stays the same.
    const std::string rgbJpeg = jpegFile(37, 23, 10, JCS_RGB, 75, false);
    const std::string greyJpeg = jpegFile(17, 9, 11, JCS_GRAYSCALE, 75, false);
    const std::string cmykJpeg = jpegFile(13, 7, 12, JCS_CMYK, 90, false);
    const std::string progressiveJpeg = jpegFile(37, 23, 13, JCS_RGB, 80, true);
    inputs.push_back(rgbJpeg);
    inputs.push_back(greyJpeg);
    inputs.push_back(cmykJpeg);
    inputs.push_back(progressiveJpeg);
    setInputs(inputs);

    const std::string bmp = bmp24(37, 23, 20, false, 0, false);
    const std::string palette16 = sixteenEntryPalette();
    // One alpha value for each palette entry, in steps of 17: entry 0 gets 0 and is fully
    // transparent, entry 15 gets 255 and is opaque.
    std::string palette16Alpha;
    for (int i = 0; i < 16; i++) palette16Alpha += static_cast<char>(i * 17);
    const std::string plainPng = pngFile({37, 23, 8, 2, false, ""});
    std::string badCrc = plainPng;
    // Counted from the end, the IEND chunk takes 12 bytes and the CRC of the image data 4, so the
    // 20th byte from the end is the first of the four zlib checksum bytes inside the image data.
    // The pixels themselves stay as they were and the length is right.
    badCrc[badCrc.size() - 20] ^= 1;  // a byte of the image data: its CRC no longer holds
    // Some entries are cut or odd by design. short24.bmp keeps 54 + 1545 + 2 = 1601 bytes, which
    // is 13 whole rows and 91 bytes of the next. zero.bmp is a header of width 0. top32.tga has a
    // three-byte id, "abc", before its pixels. In rle.tga, 0x85 repeats one pixel 6 times and 0x02
    // announces 3 single pixels, so these first 9 already cross the end of a 7-pixel row.
    // short.tga promises 3 rows and holds 1.
    files_ = {
        {"in24.bmp", bmp},
        {"top24.bmp", bmp24(17, 5, 21, true, 0, false)},
        {"stride24.bmp", bmp24(5, 3, 22, false, 20, true)},
        {"short24.bmp", bmp.substr(0, 54 + 112 * 23 * 3 / 5 + 2)},
        {"in8.bmp", bmp8(37, 23, 23, 0, 0)},
        {"few8.bmp", bmp8(9, 4, 24, 16, 0)},
        {"rle8.bmp", bmp8(9, 4, 25, 0, 1)},
        {"in16.bmp", bmpWide(17, 3, 26, 16)},
        {"in32.bmp", bmpWide(5, 2, 27, 32)},
        {"zero.bmp", bmpHeader(54, 54, 0, 3, 24, 0, 0, 0)},
        {"notbmp.bmp", "PK\x03\x04 this is no picture at all, only text"},
        {"rgb.jpg", rgbJpeg},
        {"grey.jpg", greyJpeg},
        {"cmyk.jpg", cmykJpeg},
        {"prog.jpg", progressiveJpeg},
        {"one.jpg", jpegFile(1, 1, 14, JCS_RGB, 75, false)},
        {"cut.jpg", rgbJpeg.substr(0, rgbJpeg.size() - 300)},
        {"notjpeg.jpg", "hello, this is no picture"},
        {"raw.tga", tgaHeader(2, 13, 7, 24, 0, 0) + tgaPixels(13, 7, 30, 3)},
        {"top32.tga", tgaHeader(2, 5, 3, 32, 0x20, 3) + "abc" + tgaPixels(5, 3, 31, 4)},
        {"rle.tga", tgaHeader(10, 7, 3, 24, 0, 0) + "\x85\x01\x02\x03" + "\x02" + tgaPixels(3, 1, 32, 3) +
                        "\x8c\x40\x50\x60" + "\x01" + tgaPixels(2, 1, 33, 3) + "\x83\x70\x80\x90"},
        {"short.tga", tgaHeader(2, 4, 3, 24, 0x20, 0) + tgaPixels(4, 1, 34, 3)},
        {"bad.tga", tgaHeader(1, 2, 2, 8, 0, 0) + std::string(20, '\0')},
        {"rgb8.png", plainPng},
        {"rgba8.png", pngFile({37, 23, 8, 6, false, ""})},
        {"grey8.png", pngFile({17, 9, 8, 0, false, ""})},
        {"greya8.png", pngFile({17, 9, 8, 4, false, ""})},
        {"grey1.png", pngFile({19, 5, 1, 0, false, ""})},
        {"grey4.png", pngFile({11, 4, 4, 0, false, pngChunk("bKGD", hexBytes("0003"))})},
        {"palette.png", pngFile({13, 7, 8, 3, false, pngChunk("PLTE", palette16) + pngChunk("tRNS", palette16Alpha)})},
        {"palette-bkgd.png",
         pngFile({13, 7, 8, 3, false, pngChunk("PLTE", palette16) + pngChunk("bKGD", hexBytes("06"))})},
        {"rgb16.png", pngFile({9, 5, 16, 2, false, ""})},
        {"rgba16.png", pngFile({9, 5, 16, 6, false, ""})},
        {"interlaced.png", pngFile({37, 23, 8, 6, true, ""})},
        {"interlaced1x17.png", pngFile({1, 17, 8, 2, true, ""})},
        {"one.png", pngFile({1, 1, 8, 6, false, ""})},
        {"rgb-trns.png", pngFile({13, 7, 8, 2, false, pngChunk("tRNS", hexBytes("000a0014001e"))})},
        {"rgb-bkgd.png", pngFile({13, 7, 8, 2, false, pngChunk("bKGD", hexBytes("00c0004000ff"))})},
        {"badcrc.png", badCrc},
        {"notpng.png", "\x89PNX\r\n\x1a\n not a png"},
    };
    // Calling path() here also enters each input in paths_, which render() needs later to turn a
    // loaded bitmap's path back into a name.
    for (const auto& [name, bytes] : files_) writeBytes(path(name), bytes);
  }

  // The path of a file named in a script.
  std::string path(const std::string& name)
  {
    // A name gets its temporary path once and keeps it for the life of the fixture. The script,
    // the removal before a row, the reading afterwards and the search in render() therefore all
    // mean the same file, even if tempPath() would give a new path at each call.
    auto it = paths_.find(name);
    if (it == paths_.end()) it = paths_.emplace(name, tempPath("golden-" + name)).first;
    return it->second;
  }

  // The script with its @names replaced by paths; the names that are no
  // input file are the row's outputs.
  std::string substitute(const std::string& script, std::vector<std::string>& outputs)
  {
    std::string out;
    for (size_t i = 0; i < script.size(); i++) {
      if (script[i] != '@') {
        out += script[i];
        continue;
      }
      size_t end = i + 1;
      // A name runs over letters, digits and the four signs, so the quote that closes a script
      // string ends it, while "nodir/out.bmp" stays one name. The cast is needed because isalnum()
      // is undefined for negative values other than EOF.
      while (end < script.size() && (isalnum(static_cast<unsigned char>(script[end])) || strchr("._-/", script[end])))
        end++;
      const std::string name = script.substr(i + 1, end - i - 1);
      out += path(name);
      // A name that is not in files_ counts as an output, whether the script writes it or just
      // tries to read it. So "@missing.bmp" is listed too, and its absence enters the hash. A file
      // named twice, as in the rows that save and then load, is listed once and hashed once.
      if (!files_.count(name) && std::find(outputs.begin(), outputs.end(), name) == outputs.end())
        outputs.push_back(name);
      // Steps to the last character of the name, as the loop's own increment then moves past it.
      i = end - 1;
    }
    return out;
  }

  // What a script sees of a value, as bytes to hash and as a short summary.
  // A bitmap met a second time is named by its first place.
  void render(int32_t w, std::string& bytes, std::string& summary, std::vector<int32_t>& seen, int depth)
  {
    // Nil is tested first because the code further down treats the value as a reference or a
    // number. Each kind of value gets its own mark in the bytes, so that nil, the number 0 and an
    // empty string cannot hash alike.
    if (w == NIL) {
      bytes += "nil;";
      summary += "nil";
      return;
    }
    if (!ISREF(w)) {
      // The closing semicolon keeps neighbours apart: 12 and 3 give "i12;i3;", which cannot be
      // confused with the single number 123.
      bytes += "i" + std::to_string(OTOI(w)) + ";";
      summary += std::to_string(OTOI(w));
      return;
    }
    // A bitmap has to be recognised before the tuple branch below. Otherwise its words would be
    // walked as plain elements, and whatever run-dependent values they hold would enter the hash.
    const D2bitmap b = D2bitmapOf(&m, w);
    if (b.present) {
      // Bitmaps are compared as script values, not by their pixels, so two separate bitmaps of
      // equal content are both written out. Suppose a native answers its destination in a row that
      // ends in "d s": the answer is written in full as bitmap 0, d becomes "same0" and s is
      // bitmap 1. This also records that the native answered the same object and not a copy.
      for (size_t k = 0; k < seen.size(); k++)
        if (seen[k] == w) {
          bytes += "same" + std::to_string(k) + ";";
          summary += "=#" + std::to_string(k);
          return;
        }
      // Entered before the destroyed test, so a destroyed bitmap that appears twice is also named
      // by its first place. The numbers count bitmaps alone, not the other elements of the tuple.
      seen.push_back(w);
      const ObjBitmapRecord& r = b.r;
      // The geometry goes in ahead of the pixels. Without it, two bitmaps of different shape with
      // the same bytes in their buffers would hash alike.
      const std::string head = std::to_string(r.width) + "x" + std::to_string(r.height) + "/" +
                               std::to_string(r.bitsPerPixel) + "/" + std::to_string(r.bytesPerPixel) + "/" +
                               std::to_string(r.bytesPerLine);
      bytes += "bitmap" + head + ";";
      summary += "bitmap " + head;
      // Word 3: nil for a created bitmap, else the path of the file loaded.
      const int32_t from = MMfetch(&m, OTOP(w), 3);
      std::string origin = "nil";
      if (from != NIL) {
        // The temporary path changes between runs, so the bytes carry the file's short name
        // instead, found by searching paths_ backwards. A path that belongs to no known name is
        // written as "?", which keeps the hash stable but still different from nil.
        origin = "?";
        const std::string p = scriptStringAt(&m, from);
        for (const auto& [name, full] : paths_)
          if (full == p) origin = "@" + name;
      }
      bytes += "from" + origin + ";";
      if (origin != "nil") summary += " from " + origin;
      // A destroyed bitmap ends here. Its recorded size and origin still count, but its pixels are
      // not read.
      if (b.destroyed()) {
        bytes += "destroyed;";
        summary += " destroyed";
        return;
      }
      // The length is height times bytes a row, padding included: 23 * 112 = 2576 for a 37 by 23
      // picture at 24 bits. A native that starts or stops copying padding bytes therefore changes
      // the hash even though no visible pixel differs. Both factors are widened before they are
      // multiplied.
      bytes.append(reinterpret_cast<const char*>(r.pixelBytes()),
                   static_cast<size_t>(r.height) * static_cast<size_t>(r.bytesPerLine));
      // The palette is taken as 1024 bytes, 256 entries of four, and follows the pixels when there
      // is one. A changed palette shows even where no pixel uses the entry.
      if (r.paletteBytes()) {
        bytes += "palette";
        bytes.append(reinterpret_cast<const char*>(r.paletteBytes()), 1024);
      }
      bytes += ";";
      return;
    }
    const int32_t p = OTOP(w);
    // A raw block is a string. Its length is written before its contents, so a string that happens
    // to contain marks such as ";" or "[" cannot imitate other values.
    if (MMtype(&m, p) == MM_RAW) {
      const std::string s = scriptStringAt(&m, w);
      bytes += "s" + std::to_string(s.size()) + ":" + s + ";";
      summary += "string(" + std::to_string(s.size()) + ")";
      return;
    }
    // What is left is a tuple or table, rendered element by element between brackets. The list of
    // seen bitmaps is shared through the recursion, so a bitmap met inside an inner tuple and
    // again outside it gets one number.
    bytes += "[";
    summary += "[";
    for (int32_t i = 0; i < MMsize(&m, p); i++) {
      if (i) summary += " ";
      // Bounds the recursion, which would not end on a value that contains itself. At depth 9 the
      // elements are no longer followed, but each still adds a mark, so the number of elements
      // keeps counting.
      if (depth > 8) {
        summary += "...";
        bytes += "deep;";
        continue;
      }
      render(MMfetch(&m, p, i), bytes, summary, seen, depth + 1);
    }
    bytes += "]";
    summary += "]";
  }

  // Runs every row: the hash of its result and of its output files, against
  // the row's.
  void check(const std::vector<Golden>& rows)
  {
    std::set<std::string> names;
    for (const Golden& g : rows) {
      // A repeated name is reported and the row is run all the same, since the check does not stop
      // the test.
      EXPECT_TRUE(names.insert(g.name).second) << "two rows named " << g.name;
      clearOutput();
      std::vector<std::string> outputs;
      const std::string body = substitute(g.script, outputs);
      // Many rows write to one name such as @out.bmp. Removing the file first means that a row
      // whose native writes nothing is seen as missing and cannot pass with the file of the row
      // before it.
      for (const std::string& o : outputs) std::filesystem::remove(path(o));
      // The helpers are put in front of every row, with the row's expression as the body of main.
      // Pictures are built when the expression calls p24 or p8, so a row that changes a bitmap in
      // place cannot affect the next one.
      const int32_t v = value(kGoldenScript + "fun main() = " + body + ";;");
      if (v == NIL) {  // every row's script answers a tuple
        ADD_FAILURE() << "row \"" << g.name << "\" gave no result";
        continue;
      }
      // The bytes and the list of seen bitmaps start afresh for each row, so the numbering of
      // bitmaps does not depend on the rows before.
      std::string bytes, summary;
      std::vector<int32_t> seen;
      render(v, bytes, summary, seen, 0);
      for (const std::string& o : outputs) {
        const std::string p = path(o);
        bytes += "file @" + o + ":";
        summary += " @" + o;
        // A file that was not written and an empty one are different results: the first adds
        // "missing;", the second "0:;". The rows that save a destroyed bitmap depend on this
        // difference.
        if (!std::filesystem::exists(p)) {
          bytes += "missing;";
          summary += " missing";
          continue;
        }
        const std::string f = fileBytes(p);
        bytes += std::to_string(f.size()) + ":" + f + ";";
        summary += " (" + std::to_string(f.size()) + " bytes)";
      }
      const std::string got = hex64(fnv1a64(bytes));
      // The failure does not end the loop, so one run reports all the rows that changed, each with
      // a line ready to paste. Before pasting, compare the printed result with what the row's name
      // promises, because the hash alone cannot tell a wanted change from an unwanted one.
      if (got != g.hash)
        ADD_FAILURE() << "row \"" << g.name << "\": hash " << got << ", expected "
                      << (*g.hash ? g.hash : "(none)") << "\n  script: " << g.script << "\n  result: " << summary
                      << "\n  paste: {\"" << g.name << "\", \"" << got << "\",";
    }
  }

  // Shared by all tests of the class and built once, before main() starts. It is constant, so a
  // row cannot alter the helpers for later rows.
  static const std::string kGoldenScript;
  std::map<std::string, std::string> files_;  // the input files, by name
  // Filled by path() on first use of a name, inputs and outputs alike. Since the tests are
  // separate fixture objects, it starts empty in each.
  std::map<std::string, std::string> paths_;  // every file named, by name
};

// Script helpers: the pictures, a fixed non-grey palette, a bitmap
// destroyed before use, and a colour-and-alpha pair of background 0.
std::string goldenScript()
{
  // mk24 and mk8 create a bitmap, fill it from an input string and answer it. pal sets 768
  // numbers, three for each of 256 colours: the first are 3, 40 and 77, and the fourth is 111 + 11
  // + 3 = 125. gone and gone8 destroy a bitmap and still answer it, which is how rows get a dead
  // reference to pass on. The last argument of pair is the transparent colour, or nil for none.
  std::string s =
      "fun mk24(w, h, i) = let _CRbitmap _channel w h -> b in (_SETbitmap b _input i; b);;\n"
      "fun mk8(w, h, i) = let _CRbitmap8 _channel w h -> b in (_SETbitmap8 b _input i; b);;\n"
      "fun pal(t, i) = if i >= 768 then t else (set t.i = ((i * 37 + (i / 3) * 11 + 3) & 255); pal t (i + 1));;\n"
      "fun coloured(b) = (_SETbitmapPalette b (pal (mktab 768 0) 0); b);;\n"
      "fun gone(b) = (_DSbitmap b; b);;\n"
      "fun gone8(b) = (_DSbitmap8 b; b);;\n"
      "fun pair(c, o, t) = _CRalphaBitmap _channel c o 0 t;;\n";
  s += "fun p24(n) = ";
  // Writes a chain of tests, beginning "if n == 0 then mk24 37 23 0 else if n == 1 then mk24 1 1 1
  // else". The sizes come from the table that also sized the buffers, so bitmap and string fit
  // each other. A number past the table reaches the closing nil.
  for (size_t i = 0; i < std::size(k24); i++)
    s += "if n == " + std::to_string(i) + " then mk24 " + std::to_string(k24[i].w) + " " + std::to_string(k24[i].h) +
         " " + std::to_string(i) + " else ";
  s += "nil;;\nfun p8(n) = ";
  for (size_t i = 0; i < std::size(k8); i++)
    s += "if n == " + std::to_string(i) + " then mk8 " + std::to_string(k8[i].w) + " " + std::to_string(k8[i].h) + " " +
         std::to_string(kFirst8 + i) + " else ";
  return s + "nil;;\n";
}
// Built during static initialisation. This is in order because the tables it reads stand above in
// the same source and hold constants; a table whose values had to be computed at run time would
// have to stay above this line.
const std::string Os2dGolden::kGoldenScript = goldenScript();

// ---- copies ----------------------------------------------------------------------------------

TEST_F(Os2dGolden, CopiesWithAndWithoutATransparentColour)
{
  // The arguments are destination, its x and y, source, its x and y, width, height and transparent
  // colour. Equal hashes state equal results: a colour that is absent, -1 and the key with an
  // extra bit 24 all give the hash of a plain whole copy, so the comparison must use the full
  // number. Likewise 261 is 256 + 5 and must not act as index 5. Placed at (30, 20), a 20 by 10
  // rectangle overlaps the 37 by 23 destination in 7 by 3 pixels. The self-copies depend on the
  // order in which rows and pixels are moved.
  check({
      // 24 bits onto 24 bits; d is 37 by 23 unless said.
      {"24 whole, same size", "55bde3aba7649a34",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap24 d 0 0 s 0 0 37 23 nil) d s]"},
      {"24 whole, key transparent", "a681960a34e63d93",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap24 d 0 0 s 0 0 37 23 0x102030) d s]"},
      {"24 whole, black transparent (absent)", "3a63f9f1c76cf3e1",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap24 d 0 0 s 0 0 37 23 0) d]"},
      {"24 transparent -1 matches nothing", "3a63f9f1c76cf3e1",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap24 d 0 0 s 0 0 37 23 (-1)) d]"},
      {"24 transparent past 24 bits", "3a63f9f1c76cf3e1",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap24 d 0 0 s 0 0 37 23 0x1102030) d]"},
      {"24 larger source onto smaller", "c1ffefa229b4fca5",
       "let p24 5 -> d in let p24 4 -> s in [(_CPbitmap24 d 0 0 s 0 0 64 48 nil) d]"},
      {"24 smaller source into larger", "97593abd37797816",
       "let p24 6 -> d in let p24 0 -> s in [(_CPbitmap24 d 10 7 s 0 0 37 23 nil) d]"},
      {"24 smaller into larger, key", "b30273c3e26b13ab",
       "let p24 6 -> d in let p24 0 -> s in [(_CPbitmap24 d 10 7 s 0 0 37 23 0x102030) d]"},
      {"24 part rectangle", "a95ae18e4ec9f7bc",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap24 d 5 3 s 2 4 20 10 nil) d]"},
      {"24 part rectangle, key", "5e643f5053531aa5",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap24 d 5 3 s 2 4 20 10 0x102030) d]"},
      {"24 negative destination", "bc4abd5363438048",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap24 d (-3) (-2) s 0 0 37 23 nil) d]"},
      {"24 negative source", "0e514af5dc4a0b36",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap24 d 0 0 s (-4) (-1) 20 10 nil) d]"},
      {"24 negative both", "e6712b10778e8a6a",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap24 d (-2) 3 s 4 (-5) 30 30 0x102030) d]"},
      {"24 partly outside the destination", "882de66f7a5741cb",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap24 d 30 20 s 0 0 20 10 nil) d]"},
      {"24 partly outside the source", "851def34945a5af0",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap24 d 0 0 s 30 20 20 10 nil) d]"},
      {"24 width larger than both", "3a63f9f1c76cf3e1",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap24 d 0 0 s 0 0 1000 1000 nil) d]"},
      {"24 whole size moved by one", "c22a2f6d2bb9554d",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap24 d 1 0 s 0 0 37 23 nil) d]"},
      {"24 width 0", "3f5f8d61c1384726",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap24 d 0 0 s 0 0 0 10 nil) d]"},
      {"24 height 0", "3f5f8d61c1384726",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap24 d 0 0 s 0 0 10 0 nil) d]"},
      {"24 negative width", "3f5f8d61c1384726",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap24 d 0 0 s 0 0 (-5) 10 nil) d]"},
      {"24 destination x at its width", "3f5f8d61c1384726",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap24 d 37 0 s 0 0 5 5 nil) d]"},
      {"24 destination y at its height", "3f5f8d61c1384726",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap24 d 0 23 s 0 0 5 5 nil) d]"},
      {"24 entirely left of the destination", "3f5f8d61c1384726",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap24 d (-40) 0 s 0 0 37 23 nil) d]"},
      {"24 source x at its width", "3f5f8d61c1384726",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap24 d 0 0 s 37 0 5 5 nil) d]"},
      {"24 nil positions read as -1", "7cb03060126ad266",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap24 d nil nil s nil nil 20 20 nil) d]"},
      {"24 1x1 into the last pixel", "a0f4bbb0ded07096",
       "let p24 5 -> d in let p24 1 -> s in [(_CPbitmap24 d 36 22 s 0 0 1 1 nil) d]"},
      {"24 17x1 onto 1x17", "7173ed2e59fc4442",
       "let p24 2 -> d in let p24 3 -> s in [(_CPbitmap24 d 0 5 s 0 0 17 1 nil) d]"},
      {"24 1x17 onto 17x1", "9d670f39339e6cde",
       "let p24 3 -> d in let p24 2 -> s in [(_CPbitmap24 d 4 0 s 0 3 1 17 nil) d]"},
      {"24 1x1 onto 1x1", "fdf632833a51d7c5",
       "let p24 1 -> d in let _CRbitmap _channel 1 1 -> s in [(_CPbitmap24 d 0 0 s 0 0 1 1 nil) d]"},
      {"24 64x48 whole", "0fea1af60e64f4ac",
       "let p24 6 -> d in let p24 4 -> s in [(_CPbitmap24 d 0 0 s 0 0 64 48 nil) d]"},
      {"24 64x48 whole, key", "41f3a6af358473bd",
       "let p24 6 -> d in let p24 4 -> s in [(_CPbitmap24 d 0 0 s 0 0 64 48 0x102030) d]"},
      {"24 onto itself, rows overlapping downwards", "719bd5bb8d66c1cb",
       "let p24 0 -> s in [(_CPbitmap24 s 0 2 s 0 0 37 21 nil) s]"},
      {"24 onto itself, rows overlapping upwards", "99aab6207982036b",
       "let p24 0 -> s in [(_CPbitmap24 s 0 0 s 0 2 37 21 nil) s]"},
      {"24 onto itself in a row, key", "dd3a2741a0da81de",
       "let p24 0 -> s in [(_CPbitmap24 s 3 0 s 0 0 30 23 0x102030) s]"},
      {"_CPbitmap16 copies as _CPbitmap24", "5e643f5053531aa5",
       "let p24 5 -> d in let p24 0 -> s in [(_CPbitmap16 d 5 3 s 2 4 20 10 0x102030) d]"},
      {"24 nil source", "31fa0cc92317ce77",
       "let p24 5 -> d in [(_CPbitmap24 d 0 0 nil 0 0 5 5 nil) d]"},
      {"24 nil destination", "1a7af635a5539d50",
       "let p24 0 -> s in [(_CPbitmap24 nil 0 0 s 0 0 5 5 nil) s]"},
      {"24 destroyed source", "47509f7258bda1a2",
       "let p24 5 -> d in let gone (p24 0) -> s in [(_CPbitmap24 d 0 0 s 0 0 5 5 nil) d s]"},
      {"24 destroyed destination", "8aebd9d2781c68ed",
       "let gone (p24 5) -> d in let p24 0 -> s in [(_CPbitmap24 d 0 0 s 0 0 5 5 nil) d s]"},
      // 8 bits onto 8 bits.
      {"8 whole, same size", "76dd5ed004fec214",
       "let p8 5 -> d in let p8 0 -> s in [(_CPbitmap8 d 0 0 s 0 0 37 23 nil) d s]"},
      {"8 whole, index 5 transparent", "3490a6b376f43b06",
       "let p8 5 -> d in let p8 0 -> s in [(_CPbitmap8 d 0 0 s 0 0 37 23 5) d]"},
      {"8 transparent 261 matches nothing", "41f25a12ca038467",
       "let p8 5 -> d in let p8 0 -> s in [(_CPbitmap8 d 0 0 s 0 0 37 23 261) d]"},
      {"8 part rectangle", "5b74bece1be00380",
       "let p8 5 -> d in let p8 0 -> s in [(_CPbitmap8 d 6 3 s 2 4 20 10 nil) d]"},
      {"8 part rectangle, index 5", "370764c6722a2e06",
       "let p8 5 -> d in let p8 0 -> s in [(_CPbitmap8 d 6 3 s 2 4 20 10 5) d]"},
      {"8 negative destination", "3b35d1eb9a4d7d33",
       "let p8 5 -> d in let p8 0 -> s in [(_CPbitmap8 d (-3) (-2) s 0 0 37 23 nil) d]"},
      {"8 partly outside both", "6a26bc08e16e3718",
       "let p8 5 -> d in let p8 0 -> s in [(_CPbitmap8 d 30 (-4) s (-2) 15 20 20 nil) d]"},
      {"8 larger source onto smaller", "b98c2fbd27bcf97b",
       "let p8 5 -> d in let p8 4 -> s in [(_CPbitmap8 d 0 0 s 0 0 64 48 nil) d]"},
      {"8 1x1 onto 17x1", "5bf4a2328e6993d8",
       "let p8 3 -> d in let p8 1 -> s in [(_CPbitmap8 d 16 0 s 0 0 1 1 nil) d]"},
      {"8 1x17 onto 17x1", "ddd016f6a36958a1",
       "let p8 3 -> d in let p8 2 -> s in [(_CPbitmap8 d 0 0 s 0 0 17 17 nil) d]"},
      {"8 width 0", "95033cfa1d8acd3e",
       "let p8 5 -> d in let p8 0 -> s in [(_CPbitmap8 d 0 0 s 0 0 0 5 nil) d]"},
      {"8 nil source", "ba4aa9fe59418497",
       "let p8 5 -> d in [(_CPbitmap8 d 0 0 nil 0 0 5 5 nil) d]"},
      {"8 destroyed destination", "8d0f670c14b882a5",
       "let gone8 (p8 5) -> d in let p8 0 -> s in [(_CPbitmap8 d 0 0 s 0 0 5 5 nil) d s]"},
      // Mixed depths.
      {"8 onto 24 through a palette", "962fe3534cf46083",
       "let p24 5 -> d in let coloured (p8 0) -> s in [(_CPbitmap d 2 1 s 0 0 37 23 nil) d]"},
      {"8 onto 24 same size", "e1416ee74c68c5b0",
       "let p24 5 -> d in let p8 0 -> s in [(_CPbitmap d 0 0 s 0 0 37 23 nil) d]"},
      {"8 onto 24, index 5 transparent", "f893efcbd88749db",
       "let p24 5 -> d in let coloured (p8 0) -> s in [(_CPbitmap d 0 0 s 0 0 37 23 5) d]"},
      {"8 onto 24 partly outside", "d2ada2fc1dede483",
       "let p24 5 -> d in let coloured (p8 4) -> s in [(_CPbitmap d (-5) 10 s 3 (-2) 60 60 nil) d]"},
      {"24 onto 8 copies nothing", "95033cfa1d8acd3e",
       "let p8 5 -> d in let p24 0 -> s in [(_CPbitmap8 d 0 0 (_cast s nil) 0 0 37 23 nil) d]"},
  });
}

// ---- stretches -----------------------------------------------------------------------------

TEST_F(Os2dGolden, NearestNeighbourStretches)
{
  // Both rectangles are given by two corners, and the second corner is included: 0 0 63 47 is the
  // whole of a 64 by 48 picture and 0 0 0 0 is one pixel. The row of equal sizes has the hash of
  // the plain whole copy in the test above. The rows with reversed corners, a start outside the
  // picture, a nil source or a wrong depth share one hash, that of an untouched destination.
  // Ratios such as 7 to 3 are sensitive to how a native rounds.
  check({
      {"24 up, whole", "69eee070a403f942",
       "let p24 6 -> d in let p24 0 -> s in [(_SCPbitmap d 0 0 63 47 s 0 0 36 22 nil) d s]"},
      {"24 down, whole", "a470e9bbd8811476",
       "let p24 5 -> d in let p24 4 -> s in [(_SCPbitmap d 0 0 36 22 s 0 0 63 47 nil) d]"},
      {"24 same size", "3a63f9f1c76cf3e1",
       "let p24 5 -> d in let p24 0 -> s in [(_SCPbitmap d 0 0 36 22 s 0 0 36 22 nil) d]"},
      {"24 odd ratio up", "6c0ba4a539e7de2f",
       "let p24 6 -> d in let p24 0 -> s in [(_SCPbitmap d 3 2 40 30 s 1 1 9 5 nil) d]"},
      {"24 odd ratio down", "a4777b0b2b973b2c",
       "let p24 5 -> d in let p24 4 -> s in [(_SCPbitmap d 2 3 12 20 s 5 1 60 40 nil) d]"},
      {"24 up across, down along", "d819912675d51f25",
       "let p24 6 -> d in let p24 0 -> s in [(_SCPbitmap d 0 0 63 10 s 0 0 20 22 nil) d]"},
      {"24 ratio 7 to 3", "739fcf319e6ad706",
       "let p24 6 -> d in let p24 0 -> s in [(_SCPbitmap d 1 1 7 7 s 4 4 6 6 nil) d]"},
      {"24 1x1 onto 64x48", "3d612c20d005001f",
       "let p24 6 -> d in let p24 1 -> s in [(_SCPbitmap d 0 0 63 47 s 0 0 0 0 nil) d]"},
      {"24 64x48 onto 1x1", "87d12d91f2fbe88f",
       "let p24 1 -> d in let p24 4 -> s in [(_SCPbitmap d 0 0 0 0 s 0 0 63 47 nil) d]"},
      {"24 17x1 onto 1x17", "3bc3692d40cb6b93",
       "let p24 2 -> d in let p24 3 -> s in [(_SCPbitmap d 0 0 0 16 s 0 0 16 0 nil) d]"},
      {"24 1x17 onto 17x1", "5e8f165a69ac55bb",
       "let p24 3 -> d in let p24 2 -> s in [(_SCPbitmap d 0 0 16 0 s 0 0 0 16 nil) d]"},
      {"24 up, key transparent", "1e74e03f2b23976a",
       "let p24 6 -> d in let p24 0 -> s in [(_SCPbitmap d 0 0 63 47 s 0 0 36 22 0x102030) d]"},
      {"24 down, key transparent", "5eff35b467dcbc13",
       "let p24 5 -> d in let p24 4 -> s in [(_SCPbitmap d 0 0 36 22 s 0 0 63 47 0x102030) d]"},
      {"24 black transparent (absent)", "7f11c909a82331f3",
       "let p24 6 -> d in let p24 0 -> s in [(_SCPbitmap d 0 0 63 47 s 0 0 36 22 0) d]"},
      {"24 destination out left and top", "a458b106856fe005",
       "let p24 6 -> d in let p24 0 -> s in [(_SCPbitmap d (-10) (-5) 50 40 s 0 0 36 22 nil) d]"},
      {"24 destination out right and bottom", "246fdce179a7eefb",
       "let p24 6 -> d in let p24 0 -> s in [(_SCPbitmap d 20 30 80 60 s 0 0 36 22 nil) d]"},
      {"24 source out left and top", "b4c726d1b41a6b76",
       "let p24 6 -> d in let p24 0 -> s in [(_SCPbitmap d 0 0 63 47 s (-5) (-3) 40 25 nil) d]"},
      {"24 source out right and bottom", "710846afbb3cc734",
       "let p24 6 -> d in let p24 0 -> s in [(_SCPbitmap d 0 0 63 47 s 20 10 50 30 nil) d]"},
      {"24 destination far outside both ways", "e50e2cb5ed48cc9f",
       "let p24 6 -> d in let p24 0 -> s in [(_SCPbitmap d (-100000) (-3) 100000 50 s 0 0 36 22 nil) d]"},
      {"24 one column", "1f9e8e1738d0f65a",
       "let p24 6 -> d in let p24 0 -> s in [(_SCPbitmap d 5 0 5 47 s 0 0 36 22 nil) d]"},
      {"24 one pixel", "a9d22aeadbce07c3",
       "let p24 6 -> d in let p24 0 -> s in [(_SCPbitmap d 5 7 5 7 s 3 3 3 3 nil) d]"},
      {"24 reversed destination", "7e23d2747505eaae",
       "let p24 6 -> d in let p24 0 -> s in [(_SCPbitmap d 10 0 5 47 s 0 0 36 22 nil) d]"},
      {"24 reversed source", "7e23d2747505eaae",
       "let p24 6 -> d in let p24 0 -> s in [(_SCPbitmap d 0 0 63 47 s 20 0 10 22 nil) d]"},
      {"24 destination at its width", "7e23d2747505eaae",
       "let p24 6 -> d in let p24 0 -> s in [(_SCPbitmap d 64 0 70 10 s 0 0 36 22 nil) d]"},
      {"24 source at its height", "7e23d2747505eaae",
       "let p24 6 -> d in let p24 0 -> s in [(_SCPbitmap d 0 0 63 47 s 0 23 36 30 nil) d]"},
      {"24 onto itself", "6557d0f42206ecda",
       "let p24 4 -> s in [(_SCPbitmap s 0 0 63 47 s 10 10 40 30 nil) s]"},
      {"8 source onto 24 copies nothing", "7e23d2747505eaae",
       "let p24 6 -> d in let p8 0 -> s in [(_SCPbitmap d 0 0 63 47 (_cast s nil) 0 0 36 22 nil) d]"},
      {"24 nil source", "7e23d2747505eaae",
       "let p24 6 -> d in [(_SCPbitmap d 0 0 63 47 nil 0 0 36 22 nil) d]"},
      {"24 nil destination", "1a7af635a5539d50",
       "let p24 0 -> s in [(_SCPbitmap nil 0 0 63 47 s 0 0 36 22 nil) s]"},
      {"24 destroyed source", "a9df33f04db4fdea",
       "let p24 6 -> d in let gone (p24 0) -> s in [(_SCPbitmap d 0 0 63 47 s 0 0 36 22 nil) d s]"},
      {"24 destroyed destination", "de1e7f41d87da8dc",
       "let gone (p24 6) -> d in let p24 0 -> s in [(_SCPbitmap d 0 0 63 47 s 0 0 36 22 nil) d s]"},
      {"8 up, whole", "c354f481b9afc7a1",
       "let p8 6 -> d in let p8 0 -> s in [(_SCPbitmap8 d 0 0 63 47 s 0 0 36 22 nil) d s]"},
      {"8 down, whole", "368d27a2ee97fcbb",
       "let p8 5 -> d in let p8 4 -> s in [(_SCPbitmap8 d 0 0 36 22 s 0 0 63 47 nil) d]"},
      {"8 odd ratio, index 5 transparent", "99e3465729e471ac",
       "let p8 6 -> d in let p8 0 -> s in [(_SCPbitmap8 d 3 2 40 30 s 1 1 9 5 5) d]"},
      {"8 partly outside both", "56a3f67b79a3ffb7",
       "let p8 6 -> d in let p8 0 -> s in [(_SCPbitmap8 d (-7) 20 70 60 s (-3) 2 40 30 nil) d]"},
      {"8 1x1 onto 17x1", "404448ba10fd7557",
       "let p8 3 -> d in let p8 1 -> s in [(_SCPbitmap8 d 0 0 16 0 s 0 0 0 0 nil) d]"},
      {"8 1x17 onto 17x1", "b4f5bcf6392881c2",
       "let p8 3 -> d in let p8 2 -> s in [(_SCPbitmap8 d 0 0 16 0 s 0 0 0 16 nil) d]"},
      {"24 source onto 8 copies nothing", "db9c751fb0ce2a08",
       "let p8 6 -> d in let p24 0 -> s in [(_SCPbitmap8 d 0 0 63 47 (_cast s nil) 0 0 36 22 nil) d]"},
      {"8 destroyed source", "5c2084c5f4a98ece",
       "let p8 6 -> d in let gone8 (p8 0) -> s in [(_SCPbitmap8 d 0 0 63 47 s 0 0 36 22 nil) d s]"},
  });
}

// ---- planes ----------------------------------------------------------------------------------

TEST_F(Os2dGolden, ChannelPlanesReadAndWritten)
{
  // The first rows split a picture into planes, the others build one from a tuple of three, in the
  // order blue, green, red. Splitting one picture and merging the planes into another of the same
  // size gives the hash of a plain whole copy, so the pair of natives loses nothing. A tuple that
  // is nil, has a nil or destroyed plane or a plane of another size gives one common hash: the
  // destination must be left whole, not partly merged.
  check({
      {"split 37x23", "77d4d9ac3d999e77",
       "let p24 0 -> b in [(_GETbitmapBGR _channel b) b]"},
      {"split 1x1", "84b38d90b3e09c07",
       "let p24 1 -> b in [(_GETbitmapBGR _channel b) b]"},
      {"split 1x17", "64ebc006dfecf48f",
       "let p24 2 -> b in [(_GETbitmapBGR _channel b) b]"},
      {"split 17x1", "004d8ca28abfb8a6",
       "let p24 3 -> b in [(_GETbitmapBGR _channel b) b]"},
      {"split 64x48", "742f2750d21927f8",
       "let p24 4 -> b in [(_GETbitmapBGR _channel b) b]"},
      {"split 5x3", "48f782e15f53ea38",
       "let p24 7 -> b in [(_GETbitmapBGR _channel b) b]"},
      {"split of an 8-bit bitmap gives zero planes", "0ab9f4b6c3656c8f",
       "let p8 0 -> b in [(_GETbitmapBGR _channel (_cast b nil)) b]"},
      {"split nil", "1df3c58410c74d81",
       "[(_GETbitmapBGR _channel nil)]"},
      {"split destroyed", "9a2b9ca44ca128d4",
       "let gone (p24 0) -> b in [(_GETbitmapBGR _channel b) b]"},
      {"merge the planes of another picture", "3a63f9f1c76cf3e1",
       "let p24 5 -> d in [(_SETbitmapBGR d (_GETbitmapBGR _channel (p24 0))) d]"},
      {"merge into a new bitmap", "69ccc2223bfea3ce",
       "let _CRbitmap _channel 37 23 -> d in [(_SETbitmapBGR d (_GETbitmapBGR _channel (p24 0))) d]"},
      {"merge 8-bit pictures, palettes unused", "86dbbad6a6eaa655",
       "let p24 5 -> d in [(_SETbitmapBGR d [(p8 0) (p8 5) (coloured (p8 0))]) d]"},
      {"merge 1x1", "f19cfb88fbae2b40",
       "let p24 1 -> d in [(_SETbitmapBGR d [(p8 1) (_CRbitmap8 _channel 1 1) (p8 1)]) d]"},
      {"merge 1x17", "7b5e67d5af81d111",
       "let p24 2 -> d in [(_SETbitmapBGR d [(p8 2) (p8 2) (_CRbitmap8 _channel 1 17)]) d]"},
      {"merge 17x1", "fbb2b3ad7a874982",
       "let p24 3 -> d in [(_SETbitmapBGR d [(_CRbitmap8 _channel 17 1) (p8 3) (p8 3)]) d]"},
      {"merge 64x48", "2af36ae7af79a49f",
       "let p24 6 -> d in [(_SETbitmapBGR d [(p8 4) (p8 6) (p8 4)]) d]"},
      {"merge 24-bit planes read their first bytes", "806f43d0f1012275",
       "let p24 5 -> d in [(_SETbitmapBGR d [(_cast (p24 0) nil) (p8 0) (_cast (p24 5) nil)]) d]"},
      {"merge into an 8-bit bitmap changes nothing", "95033cfa1d8acd3e",
       "let p8 5 -> d in [(_SETbitmapBGR (_cast d nil) [(p8 0) (p8 0) (p8 0)]) d]"},
      {"merge sizes differ", "31fa0cc92317ce77",
       "let p24 5 -> d in [(_SETbitmapBGR d [(p8 0) (p8 4) (p8 0)]) d]"},
      {"merge nil tuple", "31fa0cc92317ce77",
       "let p24 5 -> d in [(_SETbitmapBGR d nil) d]"},
      {"merge a nil plane", "31fa0cc92317ce77",
       "let p24 5 -> d in [(_SETbitmapBGR d [(p8 0) nil (p8 0)]) d]"},
      {"merge into nil", "1df3c58410c74d81",
       "[(_SETbitmapBGR nil [(p8 0) (p8 0) (p8 0)])]"},
      {"merge into a destroyed bitmap", "9a2b9ca44ca128d4",
       "let gone (p24 5) -> d in [(_SETbitmapBGR d [(p8 0) (p8 0) (p8 0)]) d]"},
      {"merge a destroyed plane", "31fa0cc92317ce77",
       "let p24 5 -> d in [(_SETbitmapBGR d [(p8 0) (gone8 (p8 0)) (p8 0)]) d]"},
  });
}

// ---- mapping -------------------------------------------------------------------------------

TEST_F(Os2dGolden, MappingsOntoQuadrilaterals)
{
  // Four vertices follow the destination as x, y pairs. In the rectangle row they run from (1, 1)
  // to (1, 40), (50, 40) and (50, 1), so along the left side first. Then come the source and two
  // included corners. Unlike in the stretches, reversed source corners are accepted and give a
  // flipped picture with a hash of its own. A point, a flat line and a source of one pixel leave
  // the destination alone. Vertices at 100000 and -5000 try the stepping along edges that start
  // far outside.
  check({
      {"diamond", "26b1b0c3caa08ad1",
       "let p24 6 -> d in let p24 0 -> s in [(_MAPbitmap d 32 1 3 24 32 46 60 24 s 0 0 36 22 nil) d s]"},
      {"rectangle", "fb3db96f728ad7cc",
       "let p24 6 -> d in let p24 0 -> s in [(_MAPbitmap d 1 1 1 40 50 40 50 1 s 0 0 36 22 nil) d]"},
      {"rectangle, key transparent", "c64ff566df80be56",
       "let p24 6 -> d in let p24 0 -> s in [(_MAPbitmap d 1 1 1 40 50 40 50 1 s 0 0 36 22 0x102030) d]"},
      {"tilted quadrilateral", "6897f6988b8fa16a",
       "let p24 6 -> d in let p24 0 -> s in [(_MAPbitmap d 10 2 2 30 40 45 60 10 s 0 0 36 22 nil) d]"},
      {"source part", "efd6a8f9b5e9b8dd",
       "let p24 6 -> d in let p24 0 -> s in [(_MAPbitmap d 10 2 2 30 40 45 60 10 s 5 3 20 15 nil) d]"},
      {"source flipped", "760f2c3a5a8194f3",
       "let p24 6 -> d in let p24 0 -> s in [(_MAPbitmap d 10 2 2 30 40 45 60 10 s 36 22 0 0 nil) d]"},
      {"64x48 onto 37x23", "e12843e144f96f88",
       "let p24 5 -> d in let p24 4 -> s in [(_MAPbitmap d 18 0 0 11 18 22 36 11 s 0 0 63 47 nil) d]"},
      {"partly outside every side", "c48830c9157be103",
       "let p24 6 -> d in let p24 0 -> s in [(_MAPbitmap d (-20) 10 30 70 90 30 30 (-15) s 0 0 36 22 nil) d]"},
      {"row 0 and column 0", "591acd84e3678f05",
       "let p24 6 -> d in let p24 0 -> s in [(_MAPbitmap d 0 0 0 47 63 47 63 0 s 0 0 36 22 nil) d]"},
      {"far-off vertices", "c3c6d0db466566e3",
       "let p24 6 -> d in let p24 0 -> s in "
       "[(_MAPbitmap d (-100000) (-100000) (-100000) 100000 100000 100000 100000 (-100000) s 0 0 36 22 nil) d]"},
      {"far above, few rows shown", "793b72ec29da116c",
       "let p24 6 -> d in let p24 0 -> s in [(_MAPbitmap d 30 (-5000) 0 20 30 40 60 20 s 0 0 36 22 nil) d]"},
      {"triangle", "fdf2cbdbc6da7cb5",
       "let p24 6 -> d in let p24 0 -> s in [(_MAPbitmap d 30 2 5 40 55 40 55 40 s 0 0 36 22 nil) d]"},
      {"concave stops", "c85d2c4fbf0ef15e",
       "let p24 6 -> d in let p24 0 -> s in [(_MAPbitmap d 10 5 30 40 12 20 50 30 s 0 0 36 22 nil) d]"},
      {"a point", "7e23d2747505eaae",
       "let p24 6 -> d in let p24 0 -> s in [(_MAPbitmap d 20 20 20 20 20 20 20 20 s 0 0 36 22 nil) d]"},
      {"a flat line", "7e23d2747505eaae",
       "let p24 6 -> d in let p24 0 -> s in [(_MAPbitmap d 5 20 20 20 40 20 60 20 s 0 0 36 22 nil) d]"},
      {"1x1 source", "7e23d2747505eaae",
       "let p24 6 -> d in let p24 1 -> s in [(_MAPbitmap d 10 2 2 30 40 45 60 10 s 0 0 0 0 nil) d]"},
      {"onto 1x1", "13f213f21550064a",
       "let p24 1 -> d in let p24 0 -> s in [(_MAPbitmap d 0 0 0 5 5 5 5 0 s 0 0 36 22 nil) d]"},
      {"source rectangle outside the source", "7e23d2747505eaae",
       "let p24 6 -> d in let p24 0 -> s in [(_MAPbitmap d 1 1 1 40 50 40 50 1 s 50 50 80 80 nil) d]"},
      {"8-bit source changes nothing", "7e23d2747505eaae",
       "let p24 6 -> d in let p8 0 -> s in [(_MAPbitmap d 1 1 1 40 50 40 50 1 (_cast s nil) 0 0 36 22 nil) d]"},
      {"8-bit destination changes nothing", "db9c751fb0ce2a08",
       "let p8 6 -> d in let p24 0 -> s in [(_MAPbitmap (_cast d nil) 1 1 1 40 50 40 50 1 s 0 0 36 22 nil) d]"},
      {"nil source", "7e23d2747505eaae",
       "let p24 6 -> d in [(_MAPbitmap d 1 1 1 40 50 40 50 1 nil 0 0 36 22 nil) d]"},
      {"nil destination", "1a7af635a5539d50",
       "let p24 0 -> s in [(_MAPbitmap nil 1 1 1 40 50 40 50 1 s 0 0 36 22 nil) s]"},
      {"destroyed source", "a9df33f04db4fdea",
       "let p24 6 -> d in let gone (p24 0) -> s in [(_MAPbitmap d 1 1 1 40 50 40 50 1 s 0 0 36 22 nil) d s]"},
      {"destroyed destination", "de1e7f41d87da8dc",
       "let gone (p24 6) -> d in let p24 0 -> s in [(_MAPbitmap d 1 1 1 40 50 40 50 1 s 0 0 36 22 nil) d s]"},
  });
}

// ---- blur ----------------------------------------------------------------------------------

TEST_F(Os2dGolden, Blurs)
{
  // After the rectangle as x, y, width and height come the radius across and the radius down.
  // Radii 0 0 and -3 -3, a width of 0 and a negative height share the hash of the untouched
  // picture. The two rows that start past the right or bottom edge have hashes of their own, so
  // they must not be folded into those empty cases. In the row "twice" the inner call's answer is
  // the outer call's bitmap, so it also relies on what the native answers.
  check({
      {"radii 0 0", "3d6202d366f0471d",
       "let p24 0 -> b in [(_BLURbitmap b 0 0 37 23 0 0) b]"},
      {"radii 1 1", "0919078ed0d6021b",
       "let p24 0 -> b in [(_BLURbitmap b 0 0 37 23 1 1) b]"},
      {"radii 2 2", "cfb75b911c341280",
       "let p24 0 -> b in [(_BLURbitmap b 0 0 37 23 2 2) b]"},
      {"radii 10 10", "807c8ddd63e1135f",
       "let p24 0 -> b in [(_BLURbitmap b 0 0 37 23 10 10) b]"},
      {"radii 50 50, past the size", "15f025b7e742c86f",
       "let p24 0 -> b in [(_BLURbitmap b 0 0 37 23 50 50) b]"},
      {"radii 1 10", "0e54ca6dd1755cbf",
       "let p24 0 -> b in [(_BLURbitmap b 0 0 37 23 1 10) b]"},
      {"radii 10 1", "555aaf4e40627ebd",
       "let p24 0 -> b in [(_BLURbitmap b 0 0 37 23 10 1) b]"},
      {"radii 0 5, columns only", "991b12255ad7243c",
       "let p24 0 -> b in [(_BLURbitmap b 0 0 37 23 0 5) b]"},
      {"radii 5 0, rows only", "4bacc47a5fd340bb",
       "let p24 0 -> b in [(_BLURbitmap b 0 0 37 23 5 0) b]"},
      {"radii -3 -3", "3d6202d366f0471d",
       "let p24 0 -> b in [(_BLURbitmap b 0 0 37 23 (-3) (-3)) b]"},
      {"radii -3 2", "4372dcd04cea62e2",
       "let p24 0 -> b in [(_BLURbitmap b 0 0 37 23 (-3) 2) b]"},
      {"part rectangle", "e4113778a97ad16d",
       "let p24 0 -> b in [(_BLURbitmap b 5 3 20 10 2 2) b]"},
      {"part rectangle, radii 10 3", "2b070246585fad4e",
       "let p24 0 -> b in [(_BLURbitmap b 5 3 20 10 10 3) b]"},
      {"rectangle past every edge", "17bf0ea22d907fd7",
       "let p24 0 -> b in [(_BLURbitmap b (-5) (-5) 100 100 3 3) b]"},
      {"x past the right edge", "3ce0d715d37d2ba4",
       "let p24 0 -> b in [(_BLURbitmap b 40 0 10 23 2 2) b]"},
      {"y past the bottom edge", "564f66ec05b17450",
       "let p24 0 -> b in [(_BLURbitmap b 0 30 37 5 2 2) b]"},
      {"width 0", "3d6202d366f0471d",
       "let p24 0 -> b in [(_BLURbitmap b 0 0 0 23 2 2) b]"},
      {"negative height", "3d6202d366f0471d",
       "let p24 0 -> b in [(_BLURbitmap b 0 0 37 (-3) 2 2) b]"},
      {"1x1 radius 2", "13f213f21550064a",
       "let p24 1 -> b in [(_BLURbitmap b 0 0 1 1 2 2) b]"},
      {"1x17 radius 2", "c3d7cb1dbca19dd4",
       "let p24 2 -> b in [(_BLURbitmap b 0 0 1 17 2 2) b]"},
      {"17x1 radius 2", "f350e2165557ec12",
       "let p24 3 -> b in [(_BLURbitmap b 0 0 17 1 2 2) b]"},
      {"1x17 radius 10", "412a827a129eac33",
       "let p24 2 -> b in [(_BLURbitmap b 0 0 1 17 10 10) b]"},
      {"17x1 radius 10", "9708dfa0155ffee2",
       "let p24 3 -> b in [(_BLURbitmap b 0 0 17 1 10 10) b]"},
      {"5x3 radius 1", "0ed4416c8b5d58e2",
       "let p24 7 -> b in [(_BLURbitmap b 0 0 5 3 1 1) b]"},
      {"64x48 radius 2", "26c7756aa9c68fd7",
       "let p24 4 -> b in [(_BLURbitmap b 0 0 64 48 2 2) b]"},
      {"64x48 radius 10", "73d8bbf75a39ba7a",
       "let p24 4 -> b in [(_BLURbitmap b 0 0 64 48 10 10) b]"},
      {"64x48 radii 30 7", "33e81b87f0e7327a",
       "let p24 4 -> b in [(_BLURbitmap b 0 0 64 48 30 7) b]"},
      {"64x48 radii 100 100", "d1cc67dc518f0eaf",
       "let p24 4 -> b in [(_BLURbitmap b 0 0 64 48 100 100) b]"},
      {"twice", "f77422060438312b",
       "let p24 0 -> b in [(_BLURbitmap (_BLURbitmap b 0 0 37 23 2 2) 3 3 30 15 3 1) b]"},
      {"8-bit changes nothing", "a4fdb228bdf2b355",
       "let p8 0 -> b in [(_BLURbitmap (_cast b nil) 0 0 37 23 2 2) b]"},
      {"nil", "1df3c58410c74d81",
       "[(_BLURbitmap nil 0 0 37 23 2 2)]"},
      {"destroyed", "9a2b9ca44ca128d4",
       "let gone (p24 0) -> b in [(_BLURbitmap b 0 0 37 23 2 2) b]"},
  });
}

// ---- gradient ------------------------------------------------------------------------------

TEST_F(Os2dGolden, Gradients)
{
  // After the rectangle come two colours and an angle in degrees. 0 and 360 share a hash, so the
  // angle goes round; 725 stands for 5 and -45 for 315. The values next to 90, 180, 270 and 360
  // try the places where a slope changes sign or grows without limit. With two equal colours the
  // result is that of _FILLbitmap with this colour in the last test. A width or height of 0 and a
  // negative width leave the picture as it was.
  check({
      {"angle 0", "e373cbc2b54396b8",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 37 23 0x30a0ff 0xc01040 0) b]"},
      {"angle 1", "347777b171f48cb1",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 37 23 0x30a0ff 0xc01040 1) b]"},
      {"angle 30", "49d8c6bc4521e28b",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 37 23 0x30a0ff 0xc01040 30) b]"},
      {"angle 45", "fb77fc19a0a52c23",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 37 23 0x30a0ff 0xc01040 45) b]"},
      {"angle 89", "8a534351085fbcd0",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 37 23 0x30a0ff 0xc01040 89) b]"},
      {"angle 90", "d24304a706c1fb56",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 37 23 0x30a0ff 0xc01040 90) b]"},
      {"angle 91", "82cd270f0d1c3798",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 37 23 0x30a0ff 0xc01040 91) b]"},
      {"angle 135", "b7f0a28db58e4ecf",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 37 23 0x30a0ff 0xc01040 135) b]"},
      {"angle 179", "c5eccc373918da2d",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 37 23 0x30a0ff 0xc01040 179) b]"},
      {"angle 180", "c2b125d47fcc30bc",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 37 23 0x30a0ff 0xc01040 180) b]"},
      {"angle 200", "35aaf457ded4aeef",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 37 23 0x30a0ff 0xc01040 200) b]"},
      {"angle 269", "2de80afe5ef00018",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 37 23 0x30a0ff 0xc01040 269) b]"},
      {"angle 270", "95e9c4dc804b209e",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 37 23 0x30a0ff 0xc01040 270) b]"},
      {"angle 300", "85b69f79b11cfde8",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 37 23 0x30a0ff 0xc01040 300) b]"},
      {"angle 359", "53d439cff291fb55",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 37 23 0x30a0ff 0xc01040 359) b]"},
      {"angle 360", "e373cbc2b54396b8",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 37 23 0x30a0ff 0xc01040 360) b]"},
      {"angle -45", "4cef7d4ee198d507",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 37 23 0x30a0ff 0xc01040 (-45)) b]"},
      {"angle 725", "b2a8d2e2d1c49777",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 37 23 0x30a0ff 0xc01040 725) b]"},
      {"part rectangle", "f7f8b0094d919c35",
       "let p24 0 -> b in [(_DRAWgradient b 5 3 20 10 0x30a0ff 0xc01040 30) b]"},
      {"rectangle past every edge", "c512ae5976f876d8",
       "let p24 0 -> b in [(_DRAWgradient b (-5) (-5) 100 100 0x30a0ff 0xc01040 60) b]"},
      {"x past the right edge", "dc47ae5e8b6114c6",
       "let p24 0 -> b in [(_DRAWgradient b 40 2 10 10 0x30a0ff 0xc01040 0) b]"},
      {"width 0", "3d6202d366f0471d",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 0 23 0x30a0ff 0xc01040 30) b]"},
      {"height 0", "3d6202d366f0471d",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 37 0 0x30a0ff 0xc01040 30) b]"},
      {"negative width", "3d6202d366f0471d",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 (-4) 23 0x30a0ff 0xc01040 30) b]"},
      {"one colour", "861acdff06eae3a3",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 37 23 0x123456 0x123456 30) b]"},
      {"colours past 24 bits", "3e30b7e794c11992",
       "let p24 0 -> b in [(_DRAWgradient b 0 0 37 23 (-1) 0x7fffffff 30) b]"},
      {"1x1", "15c50ef57f709048",
       "let p24 1 -> b in [(_DRAWgradient b 0 0 1 1 0 0xffffff 30) b]"},
      {"1x17", "00ea47713050312b",
       "let p24 2 -> b in [(_DRAWgradient b 0 0 1 17 0 0xffffff 30) b]"},
      {"17x1", "fdb8f781929c67aa",
       "let p24 3 -> b in [(_DRAWgradient b 0 0 17 1 0 0xffffff 30) b]"},
      {"64x48 black to white at 0", "d9121ec4260ab81f",
       "let p24 4 -> b in [(_DRAWgradient b 0 0 64 48 0 0xffffff 0) b]"},
      {"64x48 at 30", "d45b470bc13cdb4a",
       "let p24 4 -> b in [(_DRAWgradient b 0 0 64 48 0x102030 0xf0e0d0 30) b]"},
      {"64x48 at 135", "bcf3183ea14fc60c",
       "let p24 4 -> b in [(_DRAWgradient b 0 0 64 48 0x102030 0xf0e0d0 135) b]"},
      {"64x48 at 333", "a787d42da4eb9b05",
       "let p24 4 -> b in [(_DRAWgradient b 7 5 50 37 0xffffff 0 333) b]"},
      {"8-bit changes nothing", "a4fdb228bdf2b355",
       "let p8 0 -> b in [(_DRAWgradient (_cast b nil) 0 0 37 23 0 0xffffff 30) b]"},
      {"nil", "1df3c58410c74d81",
       "[(_DRAWgradient nil 0 0 37 23 0 0xffffff 30)]"},
      {"destroyed", "9a2b9ca44ca128d4",
       "let gone (p24 0) -> b in [(_DRAWgradient b 0 0 37 23 0 0xffffff 30) b]"},
  });
}

// ---- BMP and ICO files ---------------------------------------------------------------------

TEST_F(Os2dGolden, BmpFilesLoadedAndSavedAndIconsSaved)
{
  // The loading rows hash the bitmap, the saving rows the answer and the file. A lone nil has one
  // hash everywhere, but "load missing" differs from it because the name of the absent file is
  // hashed too. Some equalities are rules: a nil or destroyed mask gives the same file as a plain
  // save, and an icon with a mask of another size is the icon without one. A mask of the wrong
  // size in _SAVEbitmapWithMask, in contrast, gives nil and an empty file. The rows that save and
  // load also tie the writers to the readers.
  check({
      {"load 24-bit", "6287d62e0d46bcb6",
       "[(_LDbitmap _channel _P \"@in24.bmp\")]"},
      {"load 24-bit top-down", "e2c4b03ba5f78c26",
       "[(_LDbitmap _channel _P \"@top24.bmp\")]"},
      {"load 24-bit, stride from the image size", "54a53425e5de1e92",
       "[(_LDbitmap _channel _P \"@stride24.bmp\")]"},
      {"load 24-bit truncated", "ef7f86a4c064046f",
       "[(_LDbitmap _channel _P \"@short24.bmp\")]"},
      {"load 8-bit file as 24", "20493862c6309618",
       "[(_LDbitmap _channel _P \"@in8.bmp\")]"},
      {"load 8-bit file of 16 colours as 24", "fdc19bcf7874a152",
       "[(_LDbitmap _channel _P \"@few8.bmp\")]"},
      {"load compressed: zero pixels", "adee024e16001e32",
       "[(_LDbitmap _channel _P \"@rle8.bmp\")]"},
      {"load 16-bit", "68bae66c993f7dfc",
       "[(_LDbitmap _channel _P \"@in16.bmp\")]"},
      {"load 32-bit: zero pixels", "29e8f5b828b081f0",
       "[(_LDbitmap _channel _P \"@in32.bmp\")]"},
      {"load width 0", "1df3c58410c74d81",
       "[(_LDbitmap _channel _P \"@zero.bmp\")]"},
      {"load no BMP", "1df3c58410c74d81",
       "[(_LDbitmap _channel _P \"@notbmp.bmp\")]"},
      {"load missing", "49093d8e2ce24247",
       "[(_LDbitmap _channel _P \"@missing.bmp\")]"},
      {"load nil path", "1df3c58410c74d81",
       "[(_LDbitmap _channel nil)]"},
      {"load nil channel", "1df3c58410c74d81",
       "[(_LDbitmap nil _P \"@in24.bmp\")]"},
      {"load8 24-bit file: nearest grey", "6e11e2338b6cd60a",
       "[(_LDbitmap8 _channel _P \"@in24.bmp\")]"},
      {"load8 top-down", "6ec808bb468412b1",
       "[(_LDbitmap8 _channel _P \"@top24.bmp\")]"},
      {"load8 8-bit file keeps its palette", "7d12d846d45640fb",
       "[(_LDbitmap8 _channel _P \"@in8.bmp\")]"},
      {"load8 16 colours", "61f06ecac2e7f1f5",
       "[(_LDbitmap8 _channel _P \"@few8.bmp\")]"},
      {"load8 16-bit", "bc7d3896514105e6",
       "[(_LDbitmap8 _channel _P \"@in16.bmp\")]"},
      {"load8 truncated", "b2d2b558fbec3bc8",
       "[(_LDbitmap8 _channel _P \"@short24.bmp\")]"},
      {"load8 32-bit", "e170eff8d590da06",
       "[(_LDbitmap8 _channel _P \"@in32.bmp\")]"},
      {"load8 missing", "49093d8e2ce24247",
       "[(_LDbitmap8 _channel _P \"@missing.bmp\")]"},
      {"save 37x23", "cbb8b92674b6a5ad",
       "[(_SAVEbitmap (p24 0) _cast \"@out.bmp\" nil)]"},
      {"save 1x1", "d5608792a45e6d44",
       "[(_SAVEbitmap (p24 1) _cast \"@out.bmp\" nil)]"},
      {"save 1x17", "659b62df67eb6f9f",
       "[(_SAVEbitmap (p24 2) _cast \"@out.bmp\" nil)]"},
      {"save 17x1", "d53de9697e464ff2",
       "[(_SAVEbitmap (p24 3) _cast \"@out.bmp\" nil)]"},
      {"save 64x48", "7d042dd3340d7464",
       "[(_SAVEbitmap (p24 4) _cast \"@out.bmp\" nil)]"},
      {"save 8-bit with its palette", "edef74bf60d505c9",
       "[(_SAVEbitmap (_cast (coloured (p8 0)) nil) _cast \"@out.bmp\" nil)]"},
      {"save 8-bit 17x1", "661ed7c894ea74f1",
       "[(_SAVEbitmap (_cast (p8 3) nil) _cast \"@out.bmp\" nil)]"},
      {"save destroyed: an empty file", "4a641396c23394a1",
       "[(_SAVEbitmap (gone (p24 0)) _cast \"@out.bmp\" nil)]"},
      {"save nil", "63f2c3200294234b",
       "[(_SAVEbitmap nil _cast \"@out.bmp\" nil)]"},
      {"save to a missing directory", "20952326af1bba64",
       "[(_SAVEbitmap (p24 0) _cast \"@nodir/out.bmp\" nil)]"},
      {"save then load", "338121d3f04bb41e",
       "let p24 0 -> b in (_SAVEbitmap b _cast \"@out.bmp\" nil; "
       "[(_LDbitmap _channel _P \"@out.bmp\") (_LDbitmap8 _channel _P \"@out.bmp\")])"},
      {"save 8-bit then load", "c3ed1a39a3e27838",
       "let coloured (p8 0) -> b in (_SAVEbitmap (_cast b nil) _cast \"@out.bmp\" nil; "
       "[(_LDbitmap8 _channel _P \"@out.bmp\") (_LDbitmap _channel _P \"@out.bmp\")])"},
      {"mask 37x23", "45489d576f4dbe15",
       "let p24 0 -> b in "
       "[(_SAVEbitmapWithMask b (_CRmaskFromBitmap _channel b 0x102030 nil) _cast \"@out.bmp\" nil)]"},
      {"mask 8-bit picture", "1e3397aed02d15e5",
       "[(_SAVEbitmapWithMask (p24 0) (p8 0) _cast \"@out.bmp\" nil)]"},
      {"mask 1x17", "72d03d55fb97ecba",
       "let p24 2 -> b in [(_SAVEbitmapWithMask b (_CRmaskFromBitmap _channel b nil nil) _cast \"@out.bmp\" nil)]"},
      {"mask 17x1", "f8a457678a0abd79",
       "let p24 3 -> b in [(_SAVEbitmapWithMask b (_CRmaskFromBitmap _channel b nil nil) _cast \"@out.bmp\" nil)]"},
      {"mask 64x48", "960f8c9b71262685",
       "let p24 4 -> b in "
       "[(_SAVEbitmapWithMask b (_CRmaskFromBitmap _channel b 0x102030 nil) _cast \"@out.bmp\" nil)]"},
      {"mask 24-bit reads every third byte", "36f898747a22b6e9",
       "[(_SAVEbitmapWithMask (p24 0) (_cast (p24 5) nil) _cast \"@out.bmp\" nil)]"},
      {"mask of another size: nil", "4a641396c23394a1",
       "[(_SAVEbitmapWithMask (p24 0) (p8 1) _cast \"@out.bmp\" nil)]"},
      {"mask nil: no appendix", "cbb8b92674b6a5ad",
       "[(_SAVEbitmapWithMask (p24 0) nil _cast \"@out.bmp\" nil)]"},
      {"mask destroyed: no appendix", "cbb8b92674b6a5ad",
       "[(_SAVEbitmapWithMask (p24 0) (gone8 (p8 1)) _cast \"@out.bmp\" nil)]"},
      {"mask on an 8-bit bitmap", "47bc4eb382b98e43",
       "[(_SAVEbitmapWithMask (_cast (p8 0) nil) (p8 5) _cast \"@out.bmp\" nil)]"},
      {"icon 37x23", "05d20082b2c00b25",
       "[(_SAVEbitmapAsICO (p24 0) nil _cast \"@out.ico\" nil)]"},
      {"icon 37x23 with a mask", "d13f196f1d309d59",
       "let p24 0 -> b in [(_SAVEbitmapAsICO b (_CRmaskFromBitmap _channel b 0x102030 nil) _cast \"@out.ico\" nil)]"},
      {"icon 1x1", "2e8c9a80958ae587",
       "[(_SAVEbitmapAsICO (p24 1) nil _cast \"@out.ico\" nil)]"},
      {"icon 1x17 with a mask", "b5b2c4496e9ea8ba",
       "[(_SAVEbitmapAsICO (p24 2) (p8 2) _cast \"@out.ico\" nil)]"},
      {"icon 64x48 with a mask", "c0e42207f66a1687",
       "[(_SAVEbitmapAsICO (p24 4) (p8 4) _cast \"@out.ico\" nil)]"},
      {"icon of an 8-bit bitmap", "82b1903a53ccd38b",
       "[(_SAVEbitmapAsICO (_cast (p8 0) nil) nil _cast \"@out.ico\" nil)]"},
      {"icon, mask of another size unused", "05d20082b2c00b25",
       "[(_SAVEbitmapAsICO (p24 0) (p8 4) _cast \"@out.ico\" nil)]"},
      {"icon nil", "3028985e27d718ad",
       "[(_SAVEbitmapAsICO nil nil _cast \"@out.ico\" nil)]"},
      {"icon destroyed", "2973ba81d0af240b",
       "[(_SAVEbitmapAsICO (gone (p24 0)) nil _cast \"@out.ico\" nil)]"},
      {"in memory 37x23", "150bf84abebf0507",
       "[(_FILEbitmap (p24 0))]"},
      {"in memory 1x1", "a7382192abf6f0cd",
       "[(_FILEbitmap (p24 1))]"},
      {"in memory 64x48", "ebed93d2d77ab10c",
       "[(_FILEbitmap (p24 4))]"},
      {"in memory 8-bit", "d5552f98fb98720a",
       "[(_FILEbitmap8 (coloured (p8 0)))]"},
      {"in memory 8-bit 17x1", "308b84725c788ea6",
       "[(_FILEbitmap8 (p8 3))]"},
      {"in memory destroyed", "1df3c58410c74d81",
       "[(_FILEbitmap (gone (p24 0)))]"},
  });
}

// ---- JPEG and TGA files, JPEG in memory --------------------------------------------------

TEST_F(Os2dGolden, JpegFilesAndBytesAndTgaFiles)
{
  // The quality set by _JCompInit outlasts a row, so rows that compress later set it themselves
  // and the first row must stay first. The two limits differ: _SAVEjpeg treats 150 as 100, _JComp
  // treats it as 99. _JComp takes a raw buffer with padded rows: 64 by 20 uses 3840 of the 9216
  // bytes of input 4, while the 4 bytes of input 1 cannot fill 37 by 23, which needs 2576, and
  // give nil.
  check({
      // First, before any _JCompInit: the default quality.
      {"compress at the default quality", "fd753770f9b69876",
       "[(_JComp (_input 0) 37 23)]"},
      {"load rgb", "68a30b38d7e08bef",
       "[(_LDjpeg _channel _P \"@rgb.jpg\")]"},
      {"load grey", "7f4945e986378c69",
       "[(_LDjpeg _channel _P \"@grey.jpg\")]"},
      {"load cmyk", "be62644e6abb0652",
       "[(_LDjpeg _channel _P \"@cmyk.jpg\")]"},
      {"load progressive", "4c0961b6ef6d5e3d",
       "[(_LDjpeg _channel _P \"@prog.jpg\")]"},
      {"load 1x1", "7cb64a7fa9a8980a",
       "[(_LDjpeg _channel _P \"@one.jpg\")]"},
      {"load truncated", "dc3a38002bdb5012",
       "[(_LDjpeg _channel _P \"@cut.jpg\")]"},
      {"load no JPEG", "1df3c58410c74d81",
       "[(_LDjpeg _channel _P \"@notjpeg.jpg\")]"},
      {"load missing", "7057e5202277ecaf",
       "[(_LDjpeg _channel _P \"@missing.jpg\")]"},
      {"load nil path", "1df3c58410c74d81",
       "[(_LDjpeg _channel nil)]"},
      {"load nil channel", "1df3c58410c74d81",
       "[(_LDjpeg nil _P \"@rgb.jpg\")]"},
      {"save quality 75", "7efd22f3ebf4f77e",
       "[(_SAVEjpeg (p24 0) _cast \"@out.jpg\" nil 75)]"},
      {"save quality 0", "18b584d5807882c9",
       "[(_SAVEjpeg (p24 0) _cast \"@out.jpg\" nil 0)]"},
      {"save quality 1", "18b584d5807882c9",
       "[(_SAVEjpeg (p24 0) _cast \"@out.jpg\" nil 1)]"},
      {"save quality 50", "cd67a5a68f2b2de4",
       "[(_SAVEjpeg (p24 0) _cast \"@out.jpg\" nil 50)]"},
      {"save quality 100", "99d550ef918bf7b5",
       "[(_SAVEjpeg (p24 0) _cast \"@out.jpg\" nil 100)]"},
      {"save quality 150", "99d550ef918bf7b5",
       "[(_SAVEjpeg (p24 0) _cast \"@out.jpg\" nil 150)]"},
      {"save quality -5", "18b584d5807882c9",
       "[(_SAVEjpeg (p24 0) _cast \"@out.jpg\" nil (-5))]"},
      {"save 1x1", "d8bbefc74540850a",
       "[(_SAVEjpeg (p24 1) _cast \"@out.jpg\" nil 90)]"},
      {"save 1x17", "6a92d2b5d587c682",
       "[(_SAVEjpeg (p24 2) _cast \"@out.jpg\" nil 90)]"},
      {"save 17x1", "85e1595998646882",
       "[(_SAVEjpeg (p24 3) _cast \"@out.jpg\" nil 90)]"},
      {"save 64x48", "a1892137fcce090c",
       "[(_SAVEjpeg (p24 4) _cast \"@out.jpg\" nil 90)]"},
      {"save 8-bit: nil and an empty file", "90a25bf7663a5109",
       "[(_SAVEjpeg (_cast (p8 0) nil) _cast \"@out.jpg\" nil 90)]"},
      {"save destroyed", "90a25bf7663a5109",
       "[(_SAVEjpeg (gone (p24 0)) _cast \"@out.jpg\" nil 90)]"},
      {"save nil", "d9cf6df1e7c78533",
       "[(_SAVEjpeg nil _cast \"@out.jpg\" nil 90)]"},
      {"save nil path", "1df3c58410c74d81",
       "[(_SAVEjpeg (p24 0) nil 90)]"},
      {"save then load", "9b8067a5663f341b",
       "(_SAVEjpeg (p24 4) _cast \"@out.jpg\" nil 85; [(_LDjpeg _channel _P \"@out.jpg\")])"},
      {"compress at 20", "d911c4540c402017",
       "(_JCompInit 20; [(_JComp (_input 0) 37 23)])"},
      {"compress at 99", "03d5fdaa0eb13526",
       "(_JCompInit 99; [(_JComp (_input 0) 37 23)])"},
      {"compress at 150 keeps 99", "03d5fdaa0eb13526",
       "(_JCompInit 150; [(_JComp (_input 0) 37 23)])"},
      {"compress at -5 keeps 1", "67e2a595c30063bd",
       "(_JCompInit (-5); [(_JComp (_input 0) 37 23)])"},
      {"compress 1x1", "fb49db06159d70d0",
       "(_JCompInit 75; [(_JComp (_input 1) 1 1)])"},
      {"compress 1x17", "d76ceaf0d23e6b15",
       "(_JCompInit 75; [(_JComp (_input 2) 1 17)])"},
      {"compress 17x1", "41f48479c5ba6d2d",
       "(_JCompInit 75; [(_JComp (_input 3) 17 1)])"},
      {"compress 64x48", "4003c65889ed9e6c",
       "(_JCompInit 75; [(_JComp (_input 4) 64 48)])"},
      {"compress fewer rows than the string", "702b34e913eb526e",
       "(_JCompInit 75; [(_JComp (_input 4) 64 20)])"},
      {"compress a string too short", "1df3c58410c74d81",
       "(_JCompInit 75; [(_JComp (_input 1) 37 23)])"},
      {"compress width 0", "1df3c58410c74d81",
       "(_JCompInit 75; [(_JComp (_input 0) 0 23)])"},
      {"compress nil", "1df3c58410c74d81",
       "(_JCompInit 75; [(_JComp nil 37 23)])"},
      {"decompress what was compressed", "a038ab949c848beb",
       "(_JCompInit 75; [(_JDecomp (_JComp (_input 0) 37 23) 0 0 0)])"},
      {"decompress 64x48 at 30", "9c59167f7967ed58",
       "(_JCompInit 30; [(_JDecomp (_JComp (_input 4) 64 48) 1 2 3)])"},
      {"decompress the rgb file", "2a73b678b61afdf4",
       "[(_JDecomp (_input 15) 0 0 0)]"},
      {"decompress the grey file", "fbf1f7c004310fdd",
       "[(_JDecomp (_input 16) 0 0 0)]"},
      {"decompress the cmyk file", "8142a9253a22920c",
       "[(_JDecomp (_input 17) 0 0 0)]"},
      {"decompress the progressive file", "10653867f8579451",
       "[(_JDecomp (_input 18) 0 0 0)]"},
      {"decompress no JPEG", "1df3c58410c74d81",
       "[(_JDecomp \"no jpeg here\" 0 0 0)]"},
      {"decompress nil", "1df3c58410c74d81",
       "[(_JDecomp nil 0 0 0)]"},
      {"tga raw, bottom row first", "ed95a3644f12e664",
       "[(_LDtga _channel _P \"@raw.tga\")]"},
      {"tga 32-bit, top row first, with an id", "19e1d29db857aa8e",
       "[(_LDtga _channel _P \"@top32.tga\")]"},
      {"tga run lengths across rows", "5a5f789aff9b5700",
       "[(_LDtga _channel _P \"@rle.tga\")]"},
      {"tga truncated reads white", "603946084a81d32d",
       "[(_LDtga _channel _P \"@short.tga\")]"},
      {"tga colour-mapped: nil", "1df3c58410c74d81",
       "[(_LDtga _channel _P \"@bad.tga\")]"},
      {"tga missing", "716d509418d1af36",
       "[(_LDtga _channel _P \"@missing.tga\")]"},
  });
}

// ---- PNG files and colour-and-alpha pairs --------------------------------------------------

TEST_F(Os2dGolden, PngFilesAndAlphaPairs)
{
  // interlaced.png and rgba8.png hold the same pixels in different order and must give one hash. A
  // pair without opacity has to behave like its colour layer alone: blending it gives the hash of
  // the plain whole copy, and stretching it gives the hashes of the matching rows of the stretch
  // test, with and without the key. An opacity layer of 24 bits is dropped, so that pair equals
  // one made with nil. Some rows pair layers of different sizes, 64 by 48 with 37 by 23, where the
  // smaller opacity must not be read past its end.
  check({
      {"png rgb", "c40247d8c6040ebb",
       "[(_LDalphaBitmap _channel _P \"@rgb8.png\")]"},
      {"png rgba", "db5c54d792841c8c",
       "[(_LDalphaBitmap _channel _P \"@rgba8.png\")]"},
      {"png grey", "2d1343a1c064b540",
       "[(_LDalphaBitmap _channel _P \"@grey8.png\")]"},
      {"png grey and alpha", "9b9fed9cc2072260",
       "[(_LDalphaBitmap _channel _P \"@greya8.png\")]"},
      {"png grey 1-bit", "c5c1b0ba098139a2",
       "[(_LDalphaBitmap _channel _P \"@grey1.png\")]"},
      {"png grey 4-bit with a background", "723c43dc73ffc519",
       "[(_LDalphaBitmap _channel _P \"@grey4.png\")]"},
      {"png palette with tRNS", "e30b89236d1da33d",
       "[(_LDalphaBitmap _channel _P \"@palette.png\")]"},
      {"png palette with a background", "54915c7bf4a5b201",
       "[(_LDalphaBitmap _channel _P \"@palette-bkgd.png\")]"},
      {"png rgb 16-bit", "bb2fac160889a4b1",
       "[(_LDalphaBitmap _channel _P \"@rgb16.png\")]"},
      {"png rgba 16-bit", "9434ed99ea868dd3",
       "[(_LDalphaBitmap _channel _P \"@rgba16.png\")]"},
      {"png interlaced", "db5c54d792841c8c",
       "[(_LDalphaBitmap _channel _P \"@interlaced.png\")]"},
      {"png interlaced 1x17", "827f9d1be28c5d3b",
       "[(_LDalphaBitmap _channel _P \"@interlaced1x17.png\")]"},
      {"png 1x1", "b1dd63ec19b57342",
       "[(_LDalphaBitmap _channel _P \"@one.png\")]"},
      {"png rgb with a tRNS key", "7c767d360f537bb5",
       "[(_LDalphaBitmap _channel _P \"@rgb-trns.png\")]"},
      {"png rgb with a background", "72e926652a403a89",
       "[(_LDalphaBitmap _channel _P \"@rgb-bkgd.png\")]"},
      {"png bad CRC", "1df3c58410c74d81",
       "[(_LDalphaBitmap _channel _P \"@badcrc.png\")]"},
      {"png no PNG", "1df3c58410c74d81",
       "[(_LDalphaBitmap _channel _P \"@notpng.png\")]"},
      {"png missing", "3652db36ec212563",
       "[(_LDalphaBitmap _channel _P \"@missing.png\")]"},
      {"png nil path", "1df3c58410c74d81",
       "[(_LDalphaBitmap _channel nil)]"},
      {"png nil channel", "1df3c58410c74d81",
       "[(_LDalphaBitmap nil _P \"@rgb8.png\")]"},
      {"pair made of copies", "d4d794515e4a0591",
       "let p24 0 -> c in let p8 0 -> o in [(_CRalphaBitmap _channel c o 7 0x102030) c o]"},
      {"pair without opacity", "0cdd2c0db23ae71b",
       "[(_CRalphaBitmap _channel (p24 0) nil 0 nil)]"},
      {"pair, opacity of another size", "c0a8dd3081e891f1",
       "[(_CRalphaBitmap _channel (p24 0) (p8 4) 0 nil)]"},
      {"pair, 24-bit opacity dropped", "0cdd2c0db23ae71b",
       "[(_CRalphaBitmap _channel (p24 0) (_cast (p24 5) nil) 0 nil)]"},
      {"pair of nil", "1df3c58410c74d81",
       "[(_CRalphaBitmap _channel nil (p8 0) 0 nil)]"},
      {"pair of an 8-bit colour layer", "1df3c58410c74d81",
       "[(_CRalphaBitmap _channel (_cast (p8 0) nil) (p8 0) 0 nil)]"},
      {"blend with opacity", "99610cd14a97a700",
       "let p24 5 -> d in [(_CPalphaBitmap d 0 0 (pair (p24 0) (p8 0) nil) 0 0 37 23) d]"},
      {"blend without opacity", "3a63f9f1c76cf3e1",
       "let p24 5 -> d in [(_CPalphaBitmap d 0 0 (pair (p24 0) nil nil) 0 0 37 23) d]"},
      {"blend without opacity, key", "e4cd1229a08d3e6a",
       "let p24 5 -> d in [(_CPalphaBitmap d 0 0 (pair (p24 0) nil 0x102030) 0 0 37 23) d]"},
      {"blend with opacity and key", "d789320dd552989b",
       "let p24 5 -> d in [(_CPalphaBitmap d 0 0 (pair (p24 0) (p8 0) 0x102030) 0 0 37 23) d]"},
      {"blend part rectangle", "415b8fa6f27cf32a",
       "let p24 5 -> d in [(_CPalphaBitmap d 5 3 (pair (p24 0) (p8 0) nil) 2 4 20 10) d]"},
      {"blend negative and partly outside", "1d1e19f549f5eff8",
       "let p24 5 -> d in [(_CPalphaBitmap d (-3) 10 (pair (p24 0) (p8 0) nil) 2 (-4) 50 50) d]"},
      {"blend, opacity smaller than colour", "9d2704d5a1e436bb",
       "let p24 6 -> d in [(_CPalphaBitmap d 0 0 (pair (p24 4) (p8 0) nil) 0 0 64 48) d]"},
      {"blend 1x1", "31a75a2fbaabb0e7",
       "let p24 5 -> d in [(_CPalphaBitmap d 36 22 (pair (p24 1) (p8 1) nil) 0 0 1 1) d]"},
      {"blend a loaded png", "b47ad3c3467ff7c2",
       "let p24 5 -> d in [(_CPalphaBitmap d 0 0 (_LDalphaBitmap _channel _P \"@rgba8.png\") 0 0 37 23) d]"},
      {"blend onto 8-bit changes nothing", "95033cfa1d8acd3e",
       "let p8 5 -> d in [(_CPalphaBitmap (_cast d nil) 0 0 (pair (p24 0) (p8 0) nil) 0 0 37 23) d]"},
      {"blend nil pair", "3f5f8d61c1384726",
       "let p24 5 -> d in [(_CPalphaBitmap d 0 0 nil 0 0 37 23) d]"},
      {"blend onto destroyed", "9a2b9ca44ca128d4",
       "let gone (p24 5) -> d in [(_CPalphaBitmap d 0 0 (pair (p24 0) (p8 0) nil) 0 0 37 23) d]"},
      {"stretched blend up", "b574fee0b008892d",
       "let p24 6 -> d in [(_SCPalphaBitmap d 0 0 63 47 (pair (p24 0) (p8 0) nil) 0 0 36 22) d]"},
      {"stretched blend down", "6811a7ec13c509eb",
       "let p24 5 -> d in [(_SCPalphaBitmap d 0 0 36 22 (pair (p24 4) (p8 4) nil) 0 0 63 47) d]"},
      {"stretched copy without opacity", "6c0ba4a539e7de2f",
       "let p24 6 -> d in [(_SCPalphaBitmap d 3 2 40 30 (pair (p24 0) nil nil) 1 1 9 5) d]"},
      {"stretched copy, key", "1e74e03f2b23976a",
       "let p24 6 -> d in [(_SCPalphaBitmap d 0 0 63 47 (pair (p24 0) nil 0x102030) 0 0 36 22) d]"},
      {"stretched blend partly outside", "28a4b016451dbd27",
       "let p24 6 -> d in [(_SCPalphaBitmap d (-10) (-5) 50 40 (pair (p24 0) (p8 0) nil) (-3) 2 40 30) d]"},
      {"stretched blend reversed", "7e23d2747505eaae",
       "let p24 6 -> d in [(_SCPalphaBitmap d 10 0 5 47 (pair (p24 0) (p8 0) nil) 0 0 36 22) d]"},
      {"merge into a pair with opacity", "c1004d2dd7b239f6",
       "let pair (p24 5) (p8 5) nil -> d in [(_MGalphaBitmap d 0 0 (pair (p24 0) (p8 0) nil) 0 0 37 23) d]"},
      {"merge into a pair without opacity", "4a96275b6c07d8fd",
       "let pair (p24 5) nil nil -> d in [(_MGalphaBitmap d 0 0 (pair (p24 0) (p8 0) nil) 0 0 37 23) d]"},
      {"merge a pair without opacity", "08c7e89332c2a129",
       "let pair (p24 5) (p8 5) nil -> d in [(_MGalphaBitmap d 0 0 (pair (p24 0) nil nil) 0 0 37 23) d]"},
      {"merge without opacity, key", "fada5a4e9bd61722",
       "let pair (p24 5) (p8 5) nil -> d in [(_MGalphaBitmap d 0 0 (pair (p24 0) nil 0x102030) 0 0 37 23) d]"},
      {"merge with opacity, key", "c71e979fcf8b32c9",
       "let pair (p24 5) (p8 5) nil -> d in [(_MGalphaBitmap d 0 0 (pair (p24 0) (p8 0) 0x102030) 0 0 37 23) d]"},
      {"merge part, partly outside", "b4d06b82cd7f6695",
       "let pair (p24 5) (p8 5) nil -> d in [(_MGalphaBitmap d 20 (-3) (pair (p24 4) (p8 4) nil) 5 5 30 30) d]"},
      {"merge into nil", "1df3c58410c74d81",
       "[(_MGalphaBitmap nil 0 0 (pair (p24 0) (p8 0) nil) 0 0 37 23)]"},
      {"stretched merge, both opacities", "df7543461b491edd",
       "let pair (p24 6) (p8 6) nil -> d in [(_SMGalphaBitmap d 0 0 63 47 (pair (p24 0) (p8 0) nil) 0 0 36 22) d]"},
      {"stretched merge, destination without", "73f640bcc1da4483",
       "let pair (p24 6) nil nil -> d in [(_SMGalphaBitmap d 0 0 63 47 (pair (p24 0) (p8 0) nil) 0 0 36 22) d]"},
      {"stretched merge, source without", "09be084917c99dba",
       "let pair (p24 6) (p8 6) nil -> d in [(_SMGalphaBitmap d 0 0 63 47 (pair (p24 0) nil 0x102030) 0 0 36 22) d]"},
      {"stretched merge, smaller destination opacity", "030caab2962ff5e6",
       "let pair (p24 6) (p8 0) nil -> d in [(_SMGalphaBitmap d 0 0 63 47 (pair (p24 0) (p8 5) nil) 0 0 36 22) d]"},
      {"stretched merge partly outside", "204f3d20cb3e6dc5",
       "let pair (p24 6) (p8 6) nil -> d in "
       "[(_SMGalphaBitmap d (-10) 20 50 70 (pair (p24 0) (p8 0) nil) 2 (-2) 30 40) d]"},
  });
}

// ---- masks, byte-wise operations, fills and palettes ---------------------------------------

TEST_F(Os2dGolden, MasksByteOperationsFillsAndPalettes)
{
  // The reference 1926315 is 0x1d64ab, which is pixel (1, 0) of p24 0 with blue 29, green 100 and
  // red 171, blue in the highest byte as in kKey. The byte-wise natives take the destination's
  // rectangle in full before the source, unlike the copies, where the size comes last. A nil in
  // place of a factor of _MULbitmap is a case of its own. The row "palette set" reads the palette
  // back through the native as well as from the bitmap, so setter, getter and stored bytes are all
  // held by one hash.
  check({
      {"mask of the key colour", "7227e323a2262b97",
       "let p24 0 -> b in [(_CRmaskFromBitmap _channel b 0x102030 nil) b]"},
      {"mask unlike a reference", "3d634279efc88a64",
       "[(_CRmaskFromBitmap _channel (p24 0) (-1) 1926315)]"},
      {"mask unlike the top-left pixel", "75a5fa9ba455d393",
       "[(_CRmaskFromBitmap _channel (p24 0) nil nil)]"},
      {"mask of an 8-bit bitmap through its palette", "5671c55582e58aa5",
       "[(_CRmaskFromBitmap _channel (_cast (coloured (p8 0)) nil) nil nil)]"},
      {"mask 1x17", "c9d3fa3fadffb58c",
       "[(_CRmaskFromBitmap _channel (p24 2) nil nil)]"},
      {"mask 64x48", "17eefec8d095dd12",
       "[(_CRmaskFromBitmap _channel (p24 4) 0x102030 nil)]"},
      {"mask nil", "1df3c58410c74d81",
       "[(_CRmaskFromBitmap _channel nil 0 0)]"},
      {"mask destroyed", "1df3c58410c74d81",
       "[(_CRmaskFromBitmap _channel (gone (p24 0)) 0 0)]"},
      {"and", "5687f352c912da23",
       "let p24 5 -> d in [(_ANDbitmap d 2 3 30 15 (p24 0) 1 1) d]"},
      {"or", "dc9cd8a7c5978269",
       "let p24 5 -> d in [(_ORbitmap d 2 3 30 15 (p24 0) 1 1) d]"},
      {"xor", "1d1f6df7f4193a1e",
       "let p24 5 -> d in [(_XORbitmap d 2 3 30 15 (p24 0) 1 1) d]"},
      {"plus", "28c85c590865e724",
       "let p24 5 -> d in [(_PLUSbitmap d 2 3 30 15 (p24 0) 1 1) d]"},
      {"minus", "16cf06fa73f17c30",
       "let p24 5 -> d in [(_MINUSbitmap d 2 3 30 15 (p24 0) 1 1) d]"},
      {"splus", "a3759c4f7e044540",
       "let p24 5 -> d in [(_SPLUSbitmap d 0 0 37 23 (p24 0) 0 0) d]"},
      {"sminus", "a51be55b0beb764c",
       "let p24 5 -> d in [(_SMINUSbitmap d 0 0 37 23 (p24 0) 0 0) d]"},
      {"xor negative and partly outside", "a065fe116430d1f4",
       "let p24 5 -> d in [(_XORbitmap d (-3) (-2) 60 60 (p24 4) 5 (-1)) d]"},
      {"and 8-bit", "b721c6c6eae74349",
       "let p8 5 -> d in [(_ANDbitmap8 d 1 2 30 30 (p8 0) 0 0) d]"},
      {"plus 8-bit", "2986d4f58c2a2fa9",
       "let p8 5 -> d in [(_PLUSbitmap8 d 0 0 37 23 (p8 0) 0 0) d]"},
      {"minus 8-bit partly outside", "1900b3a5eb20d8b5",
       "let p8 5 -> d in [(_SMINUSbitmap8 d 20 10 37 23 (p8 4) 3 3) d]"},
      {"depths differ: nothing", "3f5f8d61c1384726",
       "let p24 5 -> d in [(_ORbitmap d 0 0 37 23 (_cast (p8 0) nil) 0 0) d]"},
      {"not part", "14c6ea0ea46b1e9d",
       "let p24 0 -> b in [(_NOTbitmap b 3 2 20 10) b]"},
      {"not past the edges", "ce8a1c502c91b8d5",
       "let p24 0 -> b in [(_NOTbitmap b (-3) 5 100 100) b]"},
      {"not 8-bit", "230f0a90cd485cf8",
       "let p8 0 -> b in [(_NOTbitmap (_cast b nil) 0 0 37 23) b]"},
      {"multiply", "86375aa2805f672a",
       "let p24 0 -> b in [(_MULbitmap b 0 0 37 23 1.5 0.5 2.0 nil) b]"},
      {"multiply, key kept", "4c02a761c84984c0",
       "let p24 0 -> b in [(_MULbitmap b 2 2 30 30 0.75 nil 3.0 0x102030) b]"},
      {"multiply negative and zero factors", "be771dd193051a2f",
       "let p24 4 -> b in [(_MULbitmap b 0 0 64 48 (-.1.0) 0.0 1.25 nil) b]"},
      {"multiply 8-bit changes nothing", "a4fdb228bdf2b355",
       "let p8 0 -> b in [(_MULbitmap (_cast b nil) 0 0 37 23 2.0 2.0 2.0 nil) b]"},
      {"fill grey", "308b5d856b661d30",
       "let p24 0 -> b in [(_FILLbitmap b 0x404040) b]"},
      {"fill a colour", "861acdff06eae3a3",
       "let p24 0 -> b in [(_FILLbitmap b 0x123456) b]"},
      {"fill 8-bit", "eea06d7bfd9a1d13",
       "let p8 0 -> b in [(_FILLbitmap8 b 0x1234) b]"},
      {"stereo", "0ca4c242d2849120",
       "let p24 5 -> d in [(_STEREObitmap d (p24 0) (p24 5)) d]"},
      {"palette remapped to the nearest entries", "0f55ed62232aa8e6",
       "let p8 0 -> b in [(_AFFbitmapPalette b (pal (mktab 768 0) 0)) b]"},
      {"palette set", "2205607d4e68e6ef",
       "let p8 0 -> b in [(_SETbitmapPalette b (pal (mktab 768 0) 0)) (_GETbitmapPalette b) b]"},
  });
}

}  // namespace
