// Image files: what ImageMagick decodes from them equals the image written
// (hdr within its format's precision, jpg near ImageMagick's own quality-90
// file), and files refused are never made.
#include <OgreImage.h>

#include <cmath>
#include <cstring>

#include "plugins/qv7engine/core/tests/qv7_blocks_fixture.h"

using QV7::ConversionTools;

// OGRE 1.12's STBI codec frees stb's malloc'd PNG with delete[] (a report in
// OGRE, not here): this binary leaves that one check out.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }

namespace {

// A smooth picture (JPEG keeps it well) of w × h pixels in red, green, blue
// order, with an alpha ramp when asked.
std::vector<uint8_t> picture(int w, int h, int components)
{
  std::vector<uint8_t> p;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint8_t rgba[4] = {uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)), uint8_t((x + y) * 127 / (w + h)),
                               uint8_t(255 - x * 200 / (w - 1))};
      if (components == 1) p.push_back(rgba[0]);
      else p.insert(p.end(), rgba, rgba + components);
    }
  return p;
}

// What ImageMagick decodes: 8-bit components in the given map ("rgb",
// "rgba", "gray").
std::vector<uint8_t> decode(const std::string& file, const std::string& map)
{
  const std::string out = file + "." + map;
  std::string text;
  // TGA rows are stored bottom-up: ImageMagick only notes that unless asked.
  EXPECT_EQ(qv7Run("convert '" + file + "' -auto-orient -depth 8 " + map + ":'" + out + "'", &text), 0) << text;
  const std::string bytes = qv7Read(out);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

double meanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
  EXPECT_EQ(a.size(), b.size());
  double sum = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); i++) sum += std::abs(int(a[i]) - int(b[i]));
  return a.empty() ? 0 : sum / double(a.size());
}

}  // namespace

TEST(Qv7ImageExtension, FiveKeptOthersPng)
{
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"png", "png"}, {"bmp", "bmp"}, {"tga", "tga"}, {"jpg", "jpg"}, {"hdr", "hdr"},
      {"", "jpg"},    {"JPG", "png"}, {"jpeg", "png"}, {"dds", "png"}, {".png", "png"}};
  for (const auto& [in, out] : rows) EXPECT_EQ(ConversionTools::GetValidImageExtension(in), out) << in;
}

class Qv7ImageTest : public Qv7BlocksTest {
 protected:
  Ogre::Image image(int w, int h, int components)
  {
    static const Ogre::PixelFormat formats[] = {Ogre::PF_L8, Ogre::PF_BYTE_LA, Ogre::PF_BYTE_RGB, Ogre::PF_BYTE_RGBA};
    pixels_ = picture(w, h, components);
    Ogre::Image img;
    img.loadDynamicImage(pixels_.data(), uint32_t(w), uint32_t(h), formats[components - 1]);
    return img;
  }
  std::vector<uint8_t> pixels_;
};

class Qv7ImageCodecTest : public Qv7ImageTest {
 protected:
  bool withCodec() const override { return true; }
};

TEST_F(Qv7ImageTest, BmpAndTgaDecodeToTheSource)
{
  for (const char* ext : {"bmp", "tga"}) {
    for (int components : {3, 4}) {
      Ogre::Image img = image(16, 9, components);
      const std::string file = dir_ + "/pic" + std::to_string(components) + "." + ext;
      ASSERT_TRUE(ConversionTools::SaveOgreImage(img, file)) << file;
      EXPECT_EQ(decode(file, components == 4 ? "rgba" : "rgb"), pixels_) << file;
    }
  }
  // A run-length TGA: a flat image packs well below its raw size.
  std::vector<uint8_t> flat(64 * 64 * 3, 90);
  Ogre::Image img;
  img.loadDynamicImage(flat.data(), 64, 64, Ogre::PF_BYTE_RGB);
  ASSERT_TRUE(ConversionTools::SaveOgreImage(img, dir_ + "/flat.tga"));
  EXPECT_LT(fs::file_size(dir_ + "/flat.tga"), flat.size() / 10);
  std::string info;
  qv7Run("identify -verbose '" + dir_ + "/flat.tga' | grep -i compression", &info);
  EXPECT_NE(info.find("RLE"), std::string::npos) << info;
}

TEST_F(Qv7ImageTest, OtherLayoutsAreConvertedForTheEncoders)
{
  // A8R8G8B8 holds blue, green, red, alpha in memory; the file holds the colour.
  std::vector<uint8_t> argb;
  const std::vector<uint8_t> rgba = picture(8, 5, 4);
  for (size_t i = 0; i < rgba.size(); i += 4) argb.insert(argb.end(), {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]});
  Ogre::Image img;
  img.loadDynamicImage(argb.data(), 8, 5, Ogre::PF_A8R8G8B8);
  ASSERT_TRUE(ConversionTools::SaveOgreImage(img, dir_ + "/argb.tga"));
  EXPECT_EQ(decode(dir_ + "/argb.tga", "rgba"), rgba);
  Ogre::Image grey = image(8, 5, 1);
  ASSERT_TRUE(ConversionTools::SaveOgreImage(grey, dir_ + "/grey.bmp"));
  EXPECT_EQ(decode(dir_ + "/grey.bmp", "gray"), pixels_);
  // Compressed pixels are not written.
  std::vector<uint8_t> block(8, 0);
  Ogre::Image dxt;
  dxt.loadDynamicImage(block.data(), 4, 4, Ogre::PF_DXT1);
  EXPECT_FALSE(ConversionTools::SaveOgreImage(dxt, dir_ + "/dxt.bmp"));
  EXPECT_FALSE(fs::exists(dir_ + "/dxt.bmp"));
}

TEST_F(Qv7ImageTest, HdrWithinItsPrecision)
{
  // Floats as they are, and 8-bit pixels as floats of 0..1.
  std::vector<float> f;
  for (int i = 0; i < 12 * 7 * 3; i++) f.push_back(0.01f + float(i % 97) / 100.0f);
  Ogre::Image floats;
  floats.loadDynamicImage(reinterpret_cast<uint8_t*>(f.data()), 12, 7, Ogre::PF_FLOAT32_RGB);
  Ogre::Image bytes = image(12, 7, 3);
  struct Row {
    Ogre::Image* img;
    std::vector<float> want;
  };
  std::vector<float> fromBytes;
  for (uint8_t b : pixels_) fromBytes.push_back(float(b) / 255.0f);
  for (const Row& r : {Row{&floats, f}, Row{&bytes, fromBytes}}) {
    const std::string file = dir_ + "/light.hdr";
    fs::remove(file);
    ASSERT_TRUE(ConversionTools::SaveOgreImage(*r.img, file));
    std::string text;
    ASSERT_EQ(qv7Run("convert '" + file + "' -set colorspace sRGB -define quantum:format=floating-point -depth 32 rgb:'" + file + ".raw'",
                     &text),
              0)
        << text;
    const std::string raw = qv7Read(file + ".raw");
    ASSERT_EQ(raw.size(), r.want.size() * 4);
    std::vector<float> got(r.want.size());
    memcpy(got.data(), raw.data(), raw.size());
    // RGBE keeps 8 bits of mantissa under the pixel's largest component.
    for (size_t i = 0; i < got.size(); i += 3) {
      const float largest = std::max({r.want[i], r.want[i + 1], r.want[i + 2]});
      for (size_t k = i; k < i + 3; k++) ASSERT_NEAR(got[k], r.want[k], largest / 64) << k;
    }
  }
}

TEST_F(Qv7ImageTest, JpgNearImageMagicksQualityNinety)
{
  Ogre::Image img = image(48, 32, 3);
  ASSERT_TRUE(ConversionTools::SaveOgreImage(img, dir_ + "/photo.jpg"));
  qv7Write(dir_ + "/photo.ppm", "P6\n48 32\n255\n" + std::string(pixels_.begin(), pixels_.end()));
  ASSERT_EQ(qv7Run("convert '" + dir_ + "/photo.ppm' -quality 90 '" + dir_ + "/ref.jpg'"), 0);
  const std::vector<uint8_t> ours = decode(dir_ + "/photo.jpg", "rgb"), theirs = decode(dir_ + "/ref.jpg", "rgb");
  EXPECT_LT(meanDifference(ours, pixels_), 3.0);
  EXPECT_LT(meanDifference(ours, theirs), 3.0);
  std::string info;
  qv7Run("identify -format '%Q' '" + dir_ + "/photo.jpg'", &info);
  EXPECT_EQ(info, "90");
}

TEST_F(Qv7ImageTest, OnlyLowerCaseExtensionsAndPngThroughTheRenderer)
{
  Ogre::Image img = image(8, 8, 3);
  EXPECT_FALSE(ConversionTools::SaveOgreImage(img, dir_ + "/Picture.PNG"));
  EXPECT_FALSE(fs::exists(dir_ + "/Picture.PNG"));
  EXPECT_FALSE(ConversionTools::SaveOgreImage(img, dir_ + "/noextension"));
  EXPECT_FALSE(ConversionTools::SaveOgreImage(img, dir_ + "/picture.gif"));
  // No codec registered: the renderer's own exception.
  EXPECT_THROW(ConversionTools::SaveOgreImage(img, dir_ + "/picture.png"), Ogre::Exception);
  EXPECT_FALSE(ConversionTools::SaveOgreImage(img, dir_ + "/missing/dir/picture.tga"));
  EXPECT_FALSE(ConversionTools::SaveOgreImage(img, dir_ + "/missing/dir/picture.jpg"));
  EXPECT_FALSE(ConversionTools::SaveOgreImage(img, dir_ + "/missing/dir/picture.bmp"));
  EXPECT_FALSE(ConversionTools::SaveOgreImage(img, dir_ + "/missing/dir/picture.hdr"));
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(Qv7ImageCodecTest, PngThroughTheRenderersCodec)
{
  Ogre::Image img = image(8, 6, 4);
  ASSERT_TRUE(ConversionTools::SaveOgreImage(img, fs::path(dir_) / "picture.png"));
  EXPECT_EQ(decode(dir_ + "/picture.png", "rgba"), pixels_);
}

TEST_F(Qv7ImageTest, SaveImageByExtension)
{
  const std::vector<uint8_t> rgb = picture(10, 6, 3);
  for (const char* ext : {"png", "bmp", "tga"}) {
    const std::string file = dir_ + "/raw." + ext;
    ASSERT_TRUE(ConversionTools::SaveImage(file, 10, 6, 3, rgb.data(), 0)) << ext;
    EXPECT_EQ(decode(file, "rgb"), rgb) << ext;
  }
  // jpg: quality 0 is 90, 150 is 100.
  const std::string base = dir_ + "/q";
  for (int q : {0, 90, 150, 100})
    ASSERT_TRUE(ConversionTools::SaveImage(base + std::to_string(q) + ".jpg", 10, 6, 3, rgb.data(), q));
  EXPECT_EQ(qv7Read(base + "0.jpg"), qv7Read(base + "90.jpg"));
  EXPECT_EQ(qv7Read(base + "150.jpg"), qv7Read(base + "100.jpg"));
  EXPECT_NE(qv7Read(base + "90.jpg"), qv7Read(base + "100.jpg"));
}

TEST_F(Qv7ImageTest, SaveImageRefusesWithoutAFileOrALine)
{
  const std::vector<uint8_t> rgb = picture(4, 4, 3);
  fs::create_directories(dir_ + "/archive.old");
  clearLines();
  EXPECT_FALSE(ConversionTools::SaveImage(dir_ + "/archive.old/image", 4, 4, 3, rgb.data(), 90));
  EXPECT_FALSE(ConversionTools::SaveImage(dir_ + "/image.gif", 4, 4, 3, rgb.data(), 90));
  EXPECT_FALSE(ConversionTools::SaveImage(dir_ + "/image.PNG", 4, 4, 3, rgb.data(), 90));
  for (const char* ext : {"png", "bmp", "tga", "jpg", "hdr"})
    EXPECT_FALSE(ConversionTools::SaveImage(dir_ + "/none/image." + std::string(ext), 4, 4, 3, rgb.data(), 90)) << ext;
  EXPECT_FALSE(ConversionTools::SaveImage(dir_ + "/image.png", 4, 4, 3, nullptr, 90));
  EXPECT_FALSE(ConversionTools::SaveImage(dir_ + "/image.png", 0, 4, 3, rgb.data(), 90));
  EXPECT_FALSE(ConversionTools::SaveImage(dir_ + "/image.png", 4, 4, 5, rgb.data(), 90));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(dir_ + "/archive.old"));
  EXPECT_TRUE(kernelLines().empty());
  EXPECT_TRUE(ogreLines().empty());
}
