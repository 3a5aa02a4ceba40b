// Pictures and files for the image tests: a test picture of RGB bytes, the
// same as a bitmap's buffer or as a PPM for Debian's decoders, and whole
// files read and written as bytes.
#pragma once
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
