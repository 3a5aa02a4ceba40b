// QV7::ConversionTools: what every colour, number and texture upload goes
// through between script values and OGRE's. All static, no state but the
// worker seam below.
//
// Engine colour integer: red bits 23-30, green 15-22, blue 7-14, alpha on
// 0..127 with its low bit dropped in bits 1-6; bits 0 and 31 clear. RGB
// integer (the 2-D plug-in's): red 0-7, green 8-15, blue 16-23. Float to
// integer steps truncate and keep only their bits: nothing is clamped.
//
// Bitmap copies read the 2-D plug-in's records in place (24-bit colour
// rows, blue green red, padded to 4 bytes; 8-bit alpha layers of the same
// size) and write into a buffer the caller sized for the target. Above 8
// rows the rows are shared among as many workers as the processor count;
// every worker is joined before a driver returns. A bitmap that is not a
// 24-bit colour layer, or an alpha layer that is not 8-bit of its size, is
// refused like a null one: nothing is written.
#pragma once
#include <OgreColourValue.h>
#include <OgreImage.h>
#include <OgrePixelFormat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "plugins/bitmap_record.h"

namespace QV7 {

// How the drivers start their workers: the processor count, and a call
// before each worker starts with its rows [first, end). Tests replace both;
// a call that throws std::system_error stands for a thread that could not
// start. One record, VM thread only.
struct SConversionWorkers {
  std::function<unsigned()> processorCount;
  std::function<void(int first, int end)> starting;
  SConversionWorkers() { reset(); }
  void reset();
};
SConversionWorkers& QV7conversionWorkers();

class ConversionTools {
 public:
  // What one row worker reads and writes (a copy each).
  struct SConvertBuffer {
    const uint8_t* source = nullptr;
    const uint8_t* alpha = nullptr;  // null: every alpha is 255
    uint8_t* destination = nullptr;
    int width = 0;   // destination pixels per row
    int height = 0;  // destination rows
    int sourceStride = 0;
    int alphaStride = 0;
    int destinationStride = 0;
    int sourcePixelSize = 0;
    // The source's size, so that scaling clamps to its last column and row.
    int sourceWidth = 0;
    int sourceHeight = 0;
  };

  ConversionTools() = default;

  static int OgreToKivoColorRGBA(const Ogre::ColourValue& colour);
  static Ogre::ColourValue KivoToOgreColorRGBA(const int& colour);
  static int OgreToKivoColorRGB(const Ogre::ColourValue& colour);
  static Ogre::ColourValue KivoToOgreColorRGB(const int& colour);

  static bool fequal(float a, float b);
  static double GetDecExp(int n);
  static double Roundn(double x, int n);
  static float formatFloat(float value);
  static double formatFloat(double value);
  static std::string formatFloatToString(float value);
  static std::string formatFloatToString(double value);

  // Tightly packed 3-byte pixels, blue green red.
  static void KivoBitmapGetRGB(const ObjBitmapRecord* bitmap, uint8_t* destination);
  static void KivoBitmapGetRGBA(const ObjBitmapRecord* bitmap, const ObjBitmapRecord* alpha, uint8_t* destination);
  static void KivoBitmapGetRGBA(const ObjBitmapRecord* bitmap, const ObjBitmapRecord* alpha,
                                Ogre::PixelFormat format, uint8_t* destination);
  static void KivoBitmapGetRGBA(const ObjBitmapRecord* bitmap, const ObjBitmapRecord* alpha, unsigned width,
                                unsigned height, Ogre::PixelFormat format, uint8_t* destination);
  static void KivoBitmapGetRGBA(const ObjBitmapRecord* bitmap, const ObjBitmapRecord* alpha,
                                const Ogre::PixelBox& box);
  // Always resampled, even to the same size; a 4-byte source pixel's fourth
  // byte is its alpha.
  static void KivoBitmapGetRGBA(const uint8_t* source, int sourceWidth, int sourceHeight, int sourcePixelSize,
                                int sourceStride, unsigned width, unsigned height, Ogre::PixelFormat format,
                                uint8_t* destination);

  static void bitmapToBuff(int first, int end, SConvertBuffer buffer);
  static void bitmapsToBuffPf(int first, int end, SConvertBuffer buffer, Ogre::PixelFormat format);
  static void bitmapsToScaleBuffBilinear(int first, int end, SConvertBuffer buffer, Ogre::PixelFormat format,
                                         float stepX, float stepY);
  static void bitmapsToScaleBuffNearest(int first, int end, SConvertBuffer buffer, Ogre::PixelFormat format,
                                        int stepX, int stepY);

  // Image files: png, bmp, tga, jpg and hdr, by extension (lower case).
  static std::string GetValidImageExtension(std::string extension);
  static bool SaveOgreImage(Ogre::Image& image, const std::filesystem::path& path);
  static bool SaveImage(const std::string& path, int width, int height, int components, const uint8_t* pixels,
                        int quality);
};

}  // namespace QV7
