// Pictures and files for the image tests: a test picture of RGB bytes, the
// same as a bitmap's buffer or as a PPM for Debian's decoders, and whole
// files read and written as bytes.
#pragma once
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

inline std::string fileBytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}
inline void writeBytes(const std::string& path, const std::string& bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}
// A test picture: w by h RGB bytes, top row first.
inline std::string picture(int w, int h)
{
  std::string rgb;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      rgb += static_cast<char>((x * 53 + y * 17 + 5) & 255);
      rgb += static_cast<char>((x * 29 + y * 71 + 90) & 255);
      rgb += static_cast<char>((x * 7 + y * 113 + 200) & 255);
    }
  return rgb;
}
// RGB bytes as a bitmap's pixel buffer: rows of blue, green, red, padded
// to 4 bytes.
inline std::string bitmapBytes(const std::string& rgb, int w, int h)
{
  const int bpl = (w * 3 + 3) / 4 * 4;
  std::string b(static_cast<size_t>(bpl * h), '\0');
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int k = 0; k < 3; k++)
        b[static_cast<size_t>(y * bpl + 3 * x + k)] = rgb[static_cast<size_t>((y * w + x) * 3 + 2 - k)];
  return b;
}
// A PPM of RGB bytes, for ImageMagick and PIL.
inline std::string ppm(const std::string& rgb, int w, int h)
{
  return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + rgb;
}

// Little-endian fields, as BMP and TGA files store them.
inline void put16(std::string& s, uint32_t v)
{
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}
inline void put32(std::string& s, uint32_t v)
{
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}
// A BMP file header and its 40-byte info header with the given fields.
inline std::string bmpFileHeader(uint32_t fileSize, uint32_t offset, int32_t width, int32_t height, uint16_t bits,
                                 uint32_t compression = 0, uint32_t imageSize = 0, uint32_t colours = 0,
                                 uint32_t pixelsPerMetre = 0)
{
  std::string s = "BM";
  put32(s, fileSize);
  put32(s, 0);
  put32(s, offset);
  put32(s, 40);
  put32(s, static_cast<uint32_t>(width));
  put32(s, static_cast<uint32_t>(height));
  put16(s, 1);
  put16(s, bits);
  put32(s, compression);
  put32(s, imageSize);
  put32(s, pixelsPerMetre);
  put32(s, pixelsPerMetre);
  put32(s, colours);
  put32(s, 0);
  return s;
}
// An 18-byte TGA header.
inline std::string tgaHeader(int type, int w, int h, int bits, int descriptor, int idLength = 0, int mapType = 0)
{
  std::string s(18, '\0');
  s[0] = static_cast<char>(idLength);
  s[1] = static_cast<char>(mapType);
  s[2] = static_cast<char>(type);
  s[12] = static_cast<char>(w & 255);
  s[13] = static_cast<char>(w >> 8);
  s[14] = static_cast<char>(h & 255);
  s[15] = static_cast<char>(h >> 8);
  s[16] = static_cast<char>(bits);
  s[17] = static_cast<char>(descriptor);
  return s;
}
