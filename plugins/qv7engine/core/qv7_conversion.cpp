/*
 * Turns bitmap records into pixels in the formats OGRE takes, and packs colours and rounds numbers
 * on the way between the two sides. A bitmap driver checks its input and returns without writing
 * when it is unfit; otherwise it copies the bytes directly or describes source and target in an
 * SConvertBuffer and splits the target rows among threads. Each thread runs a row worker on its
 * own range, so the workers need no lock, and the driver returns only after all have been joined.
 * The thread count and a hook before each start come from one settings object shared by all
 * conversions.
 */
#include "plugins/qv7engine/core/qv7_conversion.h"

#include <OgreException.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

namespace QV7 {

namespace {

// Read by shareRows without a lock, so change it only while no conversion runs.
SConversionWorkers workers;

// One pixel in the target format. The three 8-bit layouts textures take
// are written directly (the bytes packColour writes on these little-endian
// targets); the rest go through packColour. Workers pick the writer once a
// call, so that the pixel loops hold no switch.
struct ArgbWriter {
  static void put(uint8_t r, uint8_t g, uint8_t b, uint8_t a, Ogre::PixelFormat, uint8_t* dst)
  {
    dst[0] = b, dst[1] = g, dst[2] = r, dst[3] = a;
  }
};
struct RgbWriter {
  static void put(uint8_t r, uint8_t g, uint8_t b, uint8_t, Ogre::PixelFormat, uint8_t* dst)
  {
    dst[0] = b, dst[1] = g, dst[2] = r;
  }
};
struct AbgrWriter {
  static void put(uint8_t r, uint8_t g, uint8_t b, uint8_t a, Ogre::PixelFormat, uint8_t* dst)
  {
    dst[0] = r, dst[1] = g, dst[2] = b, dst[3] = a;
  }
};
// The one writer that reads the format argument. The others take it too, unnamed, so that a pixel
// loop can call any writer in the same way.
struct PackWriter {
  static void put(uint8_t r, uint8_t g, uint8_t b, uint8_t a, Ogre::PixelFormat format, uint8_t* dst)
  {
    Ogre::PixelUtil::packColour(r, g, b, a, format, dst);
  }
};
// Body is a generic lambda, compiled once for each writer. The switch therefore runs once a call,
// and put can be inlined in the loop.
template <typename Body>
void withWriter(Ogre::PixelFormat format, Body body)
{
  switch (format) {
    case Ogre::PF_A8R8G8B8:
      return body(ArgbWriter());
    case Ogre::PF_R8G8B8:
      return body(RgbWriter());
    case Ogre::PF_A8B8G8R8:
      return body(AbgrWriter());
    default:
      return body(PackWriter());
  }
}

// A format the drivers can write pixel by pixel.
bool writable(Ogre::PixelFormat format)
{
  return format != Ogre::PF_UNKNOWN && !Ogre::PixelUtil::isCompressed(format) &&
         Ogre::PixelUtil::getNumElemBytes(format) > 0;
}

// Tests for a null record first, so callers may pass one. Lines may be longer than their pixels:
// at width 5 the pixels take 15 bytes, and a line of 16 is accepted while 14 is refused.
bool colourLayer(const ObjBitmapRecord* b)
{
  return b && b->pixelBytes() && b->width > 0 && b->height > 0 && b->bytesPerPixel == 3 &&
         b->bytesPerLine >= 3 * b->width;
}

// A usable alpha layer of that colour layer: 8 bits, the same size.
bool alphaLayer(const ObjBitmapRecord* a, const ObjBitmapRecord* colour)
{
  return a->pixelBytes() && a->bytesPerPixel == 1 && a->width == colour->width && a->height == colour->height &&
         a->bytesPerLine >= a->width;
}

// Bitmap and alpha layer checked; false when nothing may be written.
bool layers(const ObjBitmapRecord* bitmap, const ObjBitmapRecord* alpha, const void* destination)
{
  return destination && colourLayer(bitmap) && (!alpha || alphaLayer(alpha, bitmap));
}

// Width and height are those of the target, while the source size comes from the bitmap; the two
// differ only when scaling. Strides are in bytes. Nothing is copied, so both bitmaps and the
// destination must outlive the workers.
ConversionTools::SConvertBuffer bufferOf(const ObjBitmapRecord* bitmap, const ObjBitmapRecord* alpha,
                                         uint8_t* destination, int width, int height, int destinationStride)
{
  ConversionTools::SConvertBuffer b;
  b.source = bitmap->pixelBytes();
  b.alpha = alpha ? alpha->pixelBytes() : nullptr;
  b.destination = destination;
  b.width = width;
  b.height = height;
  b.sourceStride = bitmap->bytesPerLine;
  b.alphaStride = alpha ? alpha->bytesPerLine : 0;
  b.destinationStride = destinationStride;
  b.sourcePixelSize = bitmap->bytesPerPixel;
  b.sourceWidth = bitmap->width;
  b.sourceHeight = bitmap->height;
  return b;
}

// Shares rows [0, rows) among the workers: one up to 8 rows, else one per
// processor (one when the count is 0), the last taking the rest. Each
// worker is a thread of its own; all are joined before this returns, also
// when one cannot start.
void shareRows(int rows, const char* source, const std::function<void(int, int)>& work)
{
  // With 100 rows and 8 processors the share is 12 and the rest 4: the first worker takes rows 0
  // to 11 and the last 84 to 99. With fewer rows than processors the share is 0, and the last
  // worker takes them all.
  unsigned n = 1;
  if (rows > 8) n = std::max(1u, workers.processorCount ? workers.processorCount() : 1u);
  const int share = rows / static_cast<int>(n), rest = rows % static_cast<int>(n);
  std::vector<std::thread> threads;
  // Reserving up front means that adding a thread never has to grow the vector, which could throw
  // with threads still unjoined.
  threads.reserve(n);
  try {
    for (unsigned k = 1; k <= n; k++) {
      const int first = static_cast<int>(k - 1) * share;
      const int end = static_cast<int>(k) * share + (k == n ? rest : 0);
      // Runs on the calling thread. A std::system_error thrown here is handled like a thread that
      // fails to start.
      if (workers.starting) workers.starting(first, end);
      // The work must not throw: an exception that leaves a thread's function ends the process.
      threads.emplace_back(work, first, end);
    }
  } catch (const std::system_error& e) {
    // Join before throwing: destroying a joinable std::thread ends the process, and the work
    // refers to locals of the calling driver. Rows already converted stay in the destination.
    for (std::thread& t : threads) t.join();
    OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, std::string("Cannot start a conversion worker: ") + e.what(),
                source);
  }
  for (std::thread& t : threads) t.join();
}

void scaled(const ConversionTools::SConvertBuffer& b, unsigned width, unsigned height, Ogre::PixelFormat format,
            const char* source)
{
  // The step spreads the gaps between source pixels over the target. From 5 columns to 8 it is 4 /
  // 8 = 0.5, so column 7 samples at 3.5, between source columns 3 and 4. A source one pixel wide
  // gives a step of 0, and every column reads that pixel.
  const float sx = float(b.sourceWidth - 1) / float(width);
  const float sy = float(b.sourceHeight - 1) / float(height);
  shareRows(static_cast<int>(height), source, [&](int first, int end) {
    ConversionTools::bitmapsToScaleBuffBilinear(first, end, b, format, sx, sy);
  });
}

}  // namespace

// hardware_concurrency may answer 0 when the count is unknown; shareRows then uses one worker.
void SConversionWorkers::reset()
{
  processorCount = [] { return std::thread::hardware_concurrency(); };
  starting = nullptr;
}

SConversionWorkers& QV7conversionWorkers() { return workers; }

// Colours.

int ConversionTools::OgreToKivoColorRGBA(const Ogre::ColourValue& c)
{
  const int r = static_cast<int>(c.r * 255) & 0xff, g = static_cast<int>(c.g * 255) & 0xff;
  const int b = static_cast<int>(c.b * 255) & 0xff, a = static_cast<int>(c.a * 127) & 0x7e;
  return r << 23 | g << 15 | b << 7 | a;
}

// The inverse of the packing above, with alpha scaled by 1/127. As bit 0 is masked off, the
// highest alpha is 126, which comes back as about 0.992.
Ogre::ColourValue ConversionTools::KivoToOgreColorRGBA(const int& colour)
{
  const uint32_t c = static_cast<uint32_t>(colour);
  const float f8 = 0.003921569f, f7 = 0.007874016f;
  return Ogre::ColourValue(float((c >> 23) & 0xff) * f8, float((c >> 15) & 0xff) * f8, float((c >> 7) & 0xff) * f8,
                           float(c & 0x7e) * f7);
}

// Red is in the lowest byte and alpha is dropped: (1, 0.5, 0) gives 255 + 127 * 256 = 32767. The
// way back sets alpha to 1.
int ConversionTools::OgreToKivoColorRGB(const Ogre::ColourValue& c)
{
  return (static_cast<int>(c.r * 255) & 0xff) + ((static_cast<int>(c.g * 255) & 0xff) << 8) +
         ((static_cast<int>(c.b * 255) & 0xff) << 16);
}

Ogre::ColourValue ConversionTools::KivoToOgreColorRGB(const int& colour)
{
  const uint32_t c = static_cast<uint32_t>(colour);
  const float f8 = 0.003921569f;
  return Ogre::ColourValue(float(c & 0xff) * f8, float((c >> 8) & 0xff) * f8, float((c >> 16) & 0xff) * f8, 1.0f);
}

// Numbers.

bool ConversionTools::fequal(float a, float b) { return std::fabs(a - b) < 2.220446e-16f; }

// Powers up to 5 come from the table, and larger ones are multiplied up from its last entry: n = 6
// takes one turn and gives 1000000.
double ConversionTools::GetDecExp(int n)
{
  static const double table[] = {1, 10, 100, 1000, 10000, 100000};
  if (static_cast<unsigned>(n) <= 5) return table[n];
  double v = 100000;
  for (int i = 5; i < n; i++) v *= 10;
  return std::floor(v);
}

// Rounds halves away from zero: 1.25 to one place is floor(12.5 + 0.5) / 10 = 1.3, and -1.25 gives
// -1.3. The fma rounds once for product and sum together, so no error of the product alone can tip
// a value over the half. A negative n returns x unchanged.
double ConversionTools::Roundn(double x, int n)
{
  if (x == 0 || n < 0) return x;
  const double p = GetDecExp(n);
  return x > 0 ? std::floor(std::fma(x, p, 0.5)) / p : std::ceil(std::fma(x, p, -0.5)) / p;
}

float ConversionTools::formatFloat(float value) { return static_cast<float>(Roundn(value, 6)); }
double ConversionTools::formatFloat(double value) { return Roundn(value, 6); }

namespace {
template <typename T>
std::string fixedSix(T value)
{
  // The classic locale: a decimal point whatever the process's locale.
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.setf(std::ios::fixed, std::ios::floatfield);
  out.precision(6);
  out << value;
  return out.str();
}
}  // namespace

// Rounding comes first so that halves follow Roundn's rule; the stream then pads to six places, as
// in "1.500000".
std::string ConversionTools::formatFloatToString(float value) { return fixedSix(formatFloat(value)); }
std::string ConversionTools::formatFloatToString(double value) { return fixedSix(formatFloat(value)); }

// Row workers.

void ConversionTools::bitmapToBuff(int first, int end, SConvertBuffer b)
{
  for (int y = first; y < end; y++) {
    const uint8_t* src = b.source + int64_t(y) * b.sourceStride;
    uint8_t* dst = b.destination + int64_t(y) * b.destinationStride;
    for (int x = 0; x < b.width; x++)
      memcpy(dst + int64_t(x) * b.sourcePixelSize, src + int64_t(x) * b.sourcePixelSize, 3);
  }
}

void ConversionTools::bitmapsToBuffPf(int first, int end, SConvertBuffer b, Ogre::PixelFormat format)
{
  const int size = static_cast<int>(Ogre::PixelUtil::getNumElemBytes(format));
  withWriter(format, [&](auto writer) {
    for (int y = first; y < end; y++) {
      const uint8_t* src = b.source + int64_t(y) * b.sourceStride;
      const uint8_t* alpha = b.alpha ? b.alpha + int64_t(y) * b.alphaStride : nullptr;
      uint8_t* dst = b.destination + int64_t(y) * b.destinationStride;
      for (int x = 0; x < b.width; x++) {
        const uint8_t* p = src + int64_t(x) * b.sourcePixelSize;
        // Source bytes lie as blue, green, red, hence the reversed indices. Without an alpha layer
        // each pixel is opaque.
        writer.put(p[2], p[1], p[0], alpha ? alpha[x] : 255, format, dst + int64_t(x) * size);
      }
    }
  });
}

void ConversionTools::bitmapsToScaleBuffBilinear(int first, int end, SConvertBuffer b, Ogre::PixelFormat format,
                                                 float sx, float sy)
{
  const int size = static_cast<int>(Ogre::PixelUtil::getNumElemBytes(format));
  const int lastColumn = std::max(0, b.sourceWidth - 1), lastRow = std::max(0, b.sourceHeight - 1);
  withWriter(format, [&](auto writer) {
    for (int y = first; y < end; y++) {
      const float fy0 = float(y) * sy;
      // Clamping keeps both samples inside the bitmap. Where r is already the last row, r1 equals
      // it and the row is blended with itself.
      const int r = std::min(static_cast<int>(fy0), lastRow);
      const float fy = fy0 - float(r);
      const int r1 = std::min(r + 1, lastRow);
      uint8_t* dst = b.destination + int64_t(y) * b.destinationStride;
      for (int x = 0; x < b.width; x++) {
        const float fx0 = float(x) * sx;
        const int c = std::min(static_cast<int>(fx0), lastColumn);
        const float fx = fx0 - float(c);
        const int c1 = std::min(c + 1, lastColumn);
        const uint8_t* p[4] = {b.source + int64_t(r) * b.sourceStride + int64_t(c) * b.sourcePixelSize,
                               b.source + int64_t(r) * b.sourceStride + int64_t(c1) * b.sourcePixelSize,
                               b.source + int64_t(r1) * b.sourceStride + int64_t(c) * b.sourcePixelSize,
                               b.source + int64_t(r1) * b.sourceStride + int64_t(c1) * b.sourcePixelSize};
        float a[4] = {255, 255, 255, 255};
        // A fourth source byte takes precedence over a separate alpha layer; with neither, the
        // four 255s stay.
        if (b.sourcePixelSize == 4) {
          for (int i = 0; i < 4; i++) a[i] = p[i][3];
        } else if (b.alpha) {
          a[0] = b.alpha[int64_t(r) * b.alphaStride + c];
          a[1] = b.alpha[int64_t(r) * b.alphaStride + c1];
          a[2] = b.alpha[int64_t(r1) * b.alphaStride + c];
          a[3] = b.alpha[int64_t(r1) * b.alphaStride + c1];
        }
        // The four weights add up to 1, and the result is cut, not rounded: with fx = 0.5 and fy =
        // 0, the values 10 and 21 give 15.5, stored as 15.
        const float w00 = (1 - fy) * (1 - fx), w01 = (1 - fy) * fx, w10 = (1 - fx) * fy, w11 = fx * fy;
        const auto mix = [&](float v00, float v01, float v10, float v11) {
          return static_cast<uint8_t>(static_cast<unsigned>(w00 * v00 + w01 * v01 + w10 * v10 + w11 * v11));
        };
        writer.put(mix(p[0][2], p[1][2], p[2][2], p[3][2]), mix(p[0][1], p[1][1], p[2][1], p[3][1]),
                   mix(p[0][0], p[1][0], p[2][0], p[3][0]), mix(a[0], a[1], a[2], a[3]), format,
                   dst + int64_t(x) * size);
      }
    }
  });
}

// Steps are source pixels per target pixel in 16.16 fixed point: halving a size takes a step of 2
// << 16 = 131072, so x = 3 reads column 6. Nothing is clamped here, so the steps must keep r and c
// inside the source, and the products must fit in an int. Target rows are laid out b.width pixels
// apart.
void ConversionTools::bitmapsToScaleBuffNearest(int first, int end, SConvertBuffer b, Ogre::PixelFormat format,
                                                int stepX, int stepY)
{
  const int size = static_cast<int>(Ogre::PixelUtil::getNumElemBytes(format));
  for (int y = first; y < end; y++) {
    const int r = (y * stepY) >> 16;
    for (int x = 0; x < b.width; x++) {
      const int c = (x * stepX) >> 16;
      const uint8_t* p = b.source + int64_t(r) * b.sourceStride + int64_t(c) * b.sourcePixelSize;
      const uint8_t a = b.sourcePixelSize == 4 ? p[3]
                        : b.alpha              ? b.alpha[int64_t(r) * b.alphaStride + c]
                                               : uint8_t(255);
      PackWriter::put(p[2], p[1], p[0], a, format, b.destination + (int64_t(y) * b.width + x) * size);
    }
  }
}

// Drivers.

void ConversionTools::KivoBitmapGetRGB(const ObjBitmapRecord* bitmap, uint8_t* destination)
{
  if (!layers(bitmap, nullptr, destination)) return;
  // Lines without padding form one block and need no threads. The size_t casts keep the byte count
  // from overflowing int. The destination must hold 3 * width * height bytes.
  if (bitmap->bytesPerLine == 3 * bitmap->width) {
    memcpy(destination, bitmap->pixelBytes(), size_t(bitmap->width) * size_t(bitmap->height) * 3);
    return;
  }
  const SConvertBuffer b = bufferOf(bitmap, nullptr, destination, bitmap->width, bitmap->height, 3 * bitmap->width);
  shareRows(bitmap->height, "ConversionTools::KivoBitmapGetRGB",
            [&](int first, int end) { bitmapToBuff(first, end, b); });
}

void ConversionTools::KivoBitmapGetRGBA(const ObjBitmapRecord* bitmap, const ObjBitmapRecord* alpha,
                                        uint8_t* destination)
{
  if (!layers(bitmap, alpha, destination)) return;
  const SConvertBuffer b = bufferOf(bitmap, alpha, destination, bitmap->width, bitmap->height, 4 * bitmap->width);
  shareRows(bitmap->height, "ConversionTools::KivoBitmapGetRGBA",
            [&](int first, int end) { bitmapsToBuffPf(first, end, b, Ogre::PF_A8R8G8B8); });
}

void ConversionTools::KivoBitmapGetRGBA(const ObjBitmapRecord* bitmap, const ObjBitmapRecord* alpha,
                                        Ogre::PixelFormat format, uint8_t* destination)
{
  if (!layers(bitmap, alpha, destination) || !writable(format)) return;
  // R8G8B8 is stored as blue, green, red, the same order as the bitmap, so unpadded lines can be
  // copied as they are.
  if (!alpha && format == Ogre::PF_R8G8B8 && bitmap->bytesPerLine == 3 * bitmap->width) {
    memcpy(destination, bitmap->pixelBytes(), size_t(bitmap->width) * size_t(bitmap->height) * 3);
    return;
  }
  const int size = static_cast<int>(Ogre::PixelUtil::getNumElemBytes(format));
  const SConvertBuffer b = bufferOf(bitmap, alpha, destination, bitmap->width, bitmap->height, size * bitmap->width);
  shareRows(bitmap->height, "ConversionTools::KivoBitmapGetRGBA",
            [&](int first, int end) { bitmapsToBuffPf(first, end, b, format); });
}

void ConversionTools::KivoBitmapGetRGBA(const ObjBitmapRecord* bitmap, const ObjBitmapRecord* alpha, unsigned width,
                                        unsigned height, Ogre::PixelFormat format, uint8_t* destination)
{
  if (!layers(bitmap, alpha, destination) || !writable(format) || width == 0 || height == 0) return;
  // Equal sizes must not reach the scaler: from 4 columns to 4 its step would be 3 / 4, which
  // blends neighbouring pixels instead of copying them.
  if (width == unsigned(bitmap->width) && height == unsigned(bitmap->height)) {
    KivoBitmapGetRGBA(bitmap, alpha, format, destination);
    return;
  }
  const int size = static_cast<int>(Ogre::PixelUtil::getNumElemBytes(format));
  const SConvertBuffer b = bufferOf(bitmap, alpha, destination, static_cast<int>(width), static_cast<int>(height),
                                    size * static_cast<int>(width));
  scaled(b, width, height, format, "ConversionTools::KivoBitmapGetRGBA");
}

void ConversionTools::KivoBitmapGetRGBA(const ObjBitmapRecord* bitmap, const ObjBitmapRecord* alpha,
                                        const Ogre::PixelBox& box)
{
  // Starts at the box's own corner, so a box that covers part of a larger surface is filled in
  // place. A box without data becomes null and is turned away by layers.
  uint8_t* data = box.data ? static_cast<uint8_t*>(box.getTopLeftFrontPixelPtr()) : nullptr;
  if (!layers(bitmap, alpha, data) || !writable(box.format)) return;
  const unsigned width = static_cast<unsigned>(box.getWidth()), height = static_cast<unsigned>(box.getHeight());
  if (width == 0 || height == 0) return;
  // OGRE counts rowPitch in pixels, not bytes, so it is multiplied by the pixel size for the
  // stride below.
  const int pitch = static_cast<int>(box.rowPitch);
  const bool sameSize = width == unsigned(bitmap->width) && height == unsigned(bitmap->height);
  if (sameSize && !alpha && box.format == Ogre::PF_R8G8B8 && bitmap->bytesPerLine == 3 * pitch) {
    // Row by row at the box's pitch: rows wider than the bitmap's pixels.
    for (int y = 0; y < bitmap->height; y++)
      memcpy(data + int64_t(y) * 3 * pitch, bitmap->row(y), size_t(bitmap->width) * 3);
    return;
  }
  const int size = static_cast<int>(Ogre::PixelUtil::getNumElemBytes(box.format));
  const SConvertBuffer b =
      bufferOf(bitmap, alpha, data, static_cast<int>(width), static_cast<int>(height), size * pitch);
  if (sameSize) {
    shareRows(bitmap->height, "ConversionTools::KivoBitmapGetRGBA",
              [&](int first, int end) { bitmapsToBuffPf(first, end, b, box.format); });
    return;
  }
  scaled(b, width, height, box.format, "ConversionTools::KivoBitmapGetRGBA");
}

// Takes raw pixels in blue, green, red order, 3 or 4 bytes each; a fourth byte serves as alpha.
// The stride is in bytes and may include padding. Unfit arguments leave the destination untouched,
// and no error is reported.
void ConversionTools::KivoBitmapGetRGBA(const uint8_t* source, int sourceWidth, int sourceHeight,
                                        int sourcePixelSize, int sourceStride, unsigned width, unsigned height,
                                        Ogre::PixelFormat format, uint8_t* destination)
{
  if (!source || !destination || !writable(format) || sourceWidth < 1 || sourceHeight < 1 || width == 0 ||
      height == 0 || (sourcePixelSize != 3 && sourcePixelSize != 4) || sourceStride < sourceWidth * sourcePixelSize)
    return;
  const int size = static_cast<int>(Ogre::PixelUtil::getNumElemBytes(format));
  SConvertBuffer b;
  b.source = source;
  b.destination = destination;
  b.width = static_cast<int>(width);
  b.height = static_cast<int>(height);
  b.sourceStride = sourceStride;
  b.destinationStride = size * static_cast<int>(width);
  b.sourcePixelSize = sourcePixelSize;
  b.sourceWidth = sourceWidth;
  b.sourceHeight = sourceHeight;
  scaled(b, width, height, format, "ConversionTools::KivoBitmapGetRGBA");
}

}  // namespace QV7
