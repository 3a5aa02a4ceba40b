// Image files in five formats, by extension: png, bmp, tga, jpg (quality
// 90 for engine images) and Radiance hdr, through stb_image_write; the
// engine's own images in png through OGRE's codec. Nothing is logged: a
// file not written is a false result.
#include <OgreException.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_conversion.h"

namespace QV7 {

namespace {

bool known(const std::string& e) { return e == "png" || e == "bmp" || e == "tga" || e == "jpg" || e == "hdr"; }

void toFile(void* context, void* data, int size) { fwrite(data, 1, static_cast<size_t>(size), static_cast<FILE*>(context)); }
void toText(void* context, void* data, int size) { static_cast<std::string*>(context)->append(static_cast<char*>(data), size); }

// Writes through a file opened here; false when it cannot be opened.
template <typename Write>
bool throughFile(const std::string& path, Write write)
{
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = write(f) != 0;
  return fclose(f) == 0 && ok;
}

bool write(const std::string& ext, const std::string& path, int w, int h, int comp, const void* pixels, int quality)
{
  if (ext == "bmp") return stbi_write_bmp(path.c_str(), w, h, comp, pixels) != 0;
  if (ext == "hdr") return stbi_write_hdr(path.c_str(), w, h, comp, static_cast<const float*>(pixels)) != 0;
  if (ext == "tga") {
    stbi_write_tga_with_rle = 1;
    return throughFile(path, [&](FILE* f) { return stbi_write_tga_to_func(toFile, f, w, h, comp, pixels); });
  }
  if (ext == "jpg")
    return throughFile(path, [&](FILE* f) { return stbi_write_jpg_to_func(toFile, f, w, h, comp, pixels, quality); });
  if (ext == "png") {
    // Encoded whole first, so that a failed encoding leaves no file.
    std::string png;
    if (!stbi_write_png_to_func(toText, &png, w, h, comp, pixels, w * comp)) return false;
    return throughFile(path, [&](FILE* f) { return fwrite(png.data(), 1, png.size(), f) == png.size(); });
  }
  return false;
}

// The 8-bit (or, for hdr, 32-bit float) layout of that many components in
// red, green, blue, alpha order that stb takes.
Ogre::PixelFormat stbFormat(size_t components, bool floats)
{
  static const Ogre::PixelFormat bytes[] = {Ogre::PF_L8, Ogre::PF_BYTE_LA, Ogre::PF_BYTE_RGB, Ogre::PF_BYTE_RGBA};
  static const Ogre::PixelFormat wide[] = {Ogre::PF_FLOAT32_R, Ogre::PF_FLOAT32_GR, Ogre::PF_FLOAT32_RGB,
                                           Ogre::PF_FLOAT32_RGBA};
  return floats ? wide[components - 1] : bytes[components - 1];
}

// A single 8-bit component is taken as it is, whatever its name.
bool sameLayout(Ogre::PixelFormat have, Ogre::PixelFormat want)
{
  if (have == want) return true;
  return want == Ogre::PF_L8 && (have == Ogre::PF_A8 || have == Ogre::PF_R8);
}

}  // namespace

std::string ConversionTools::GetValidImageExtension(std::string extension)
{
  if (extension.empty()) return "jpg";
  return known(extension) ? extension : "png";
}

bool ConversionTools::SaveOgreImage(Ogre::Image& image, const std::filesystem::path& path)
{
  std::string ext = path.extension().string();
  if (ext.empty()) return false;
  ext.erase(0, 1);
  if (!known(ext)) return false;
  const std::string file = path.generic_string();
  if (ext == "png") {
    image.save(file);
    return true;
  }
  const Ogre::PixelFormat format = image.getFormat();
  const size_t components = Ogre::PixelUtil::getComponentCount(format);
  if (components < 1 || components > 4 || Ogre::PixelUtil::isCompressed(format) || !image.getData()) return false;
  const int w = static_cast<int>(image.getWidth()), h = static_cast<int>(image.getHeight());
  const Ogre::PixelFormat want = stbFormat(components, ext == "hdr");
  const void* pixels = image.getData();
  std::vector<uint8_t> converted;
  if (!sameLayout(format, want)) {
    const size_t count = size_t(w) * size_t(h);
    converted.resize(count * Ogre::PixelUtil::getNumElemBytes(want));
    Ogre::PixelUtil::bulkPixelConversion(image.getData(), format, converted.data(), want,
                                         static_cast<unsigned>(count));
    pixels = converted.data();
  }
  return write(ext, file, w, h, static_cast<int>(components), pixels, 90);
}

bool ConversionTools::SaveImage(const std::string& path, int width, int height, int components,
                                const uint8_t* pixels, int quality)
{
  const size_t dot = path.rfind('.');
  const std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
  if (!known(ext) || !pixels || width < 1 || height < 1 || components < 1 || components > 4) return false;
  return write(ext, path, width, height, components, pixels, quality);
}

}  // namespace QV7
