// Bitmap widgets on the engine root: the texture made with the first
// picture and again only when the expected size or the alpha changes,
// raw and bitmap uploads read back, picking by alpha, the file and URL
// refusals, size changes and the renderer's reloads.
#include <OgrePixelFormat.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"
#include "plugins/qv7engine/widgets/tests/qv7_widget_fixture.h"

using namespace QV7;

namespace {
// Pixels of 3 or 4 bytes (blue, green, red, alpha) that differ across the
// picture: channel values from the position.
std::vector<uint8_t> picture(int width, int height, int bytes)
{
  std::vector<uint8_t> p(size_t(width) * height * bytes);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint8_t* px = &p[(size_t(y) * width + x) * bytes];
      px[0] = uint8_t(x * 7 + y);        // blue
      px[1] = uint8_t(y * 5);            // green
      px[2] = uint8_t(x * 3 + y * 11);   // red
      if (bytes == 4) px[3] = uint8_t(x < width / 2 ? 0 : 255);
    }
  return p;
}

// A 24-bit bitmap record over rows padded to 4 bytes, and an 8-bit one.
struct Bitmap {
  std::vector<uint8_t> pixels;
  ObjBitmapRecord record{};
  Bitmap(int width, int height, int bytes)
  {
    record.width = width;
    record.height = height;
    record.bytesPerPixel = bytes;
    record.bitsPerPixel = bytes * 8;
    record.bytesPerLine = (width * bytes + 3) & ~3;
    pixels.assign(size_t(record.bytesPerLine) * height, 0);
    record.setPixels(pixels.data());
  }
  uint8_t* at(int x, int y) { return pixels.data() + size_t(y) * record.bytesPerLine + size_t(x) * record.bytesPerPixel; }
};

// Red, green, blue and alpha of a read-back pixel.
std::array<int, 4> rgbaAt(const std::vector<uint8_t>& rgba, int width, int x, int y)
{
  const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Makes a widget's texture again as if the renderer lacked non-power-of-
// two textures.
class CompensatingWidget : public SBitmapWidget {
 public:
  using SBitmapWidget::SBitmapWidget;
  void compensate() { compensateNPOT_ = true; }
};
}  // namespace

class Qv7BitmapWidgetTest : public Qv7WidgetTest {
 protected:
  SBitmapWidget* bitmapOverlay(const std::string& name, uint16_t w = 64, uint16_t h = 32)
  {
    return static_cast<SBitmapWidget*>(overlay(name, 10, 20, w, h, 0, "BitmapWidget"));
  }
  static bool formatHasAlpha(const SWidget* w) { return Ogre::PixelUtil::hasAlpha(w->GetTexture()->getFormat()); }
};

// The first picture makes the texture, of the picture's size; one of the
// same size and kind reuses it, 4 bytes a pixel make it again with alpha,
// the ratio and the compensation shape the next texture made.
TEST_F(Qv7BitmapWidgetTest, UploadsMakeTheTextureOnlyWhenTheExpectedSizeOrAlphaChanges)
{
  SBitmapWidget* w = bitmapOverlay("pic");
  EXPECT_FALSE(w->GetTexture()) << "no texture before a picture";
  const std::vector<uint8_t> rgb = picture(640, 480, 3);
  w->UpdateRawData(rgb.data(), 640, 480, 3);
  ASSERT_TRUE(w->GetTexture());
  EXPECT_EQ(w->GetTexture()->getWidth(), 640u);
  EXPECT_EQ(w->GetTexture()->getHeight(), 480u);
  EXPECT_FALSE(formatHasAlpha(w));
  EXPECT_EQ(listener_.take(), (std::vector<std::string>{"OnLoadStart pic", "OnLoadEnd pic"}));
  // Copied unscaled: every pixel as given (blue, green, red in memory).
  std::vector<uint8_t> back = readBack(w->GetTexture());
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {639, 0}, {17, 300}, {639, 479}}) {
    const uint8_t* src = &rgb[(size_t(y) * 640 + x) * 3];
    EXPECT_EQ(rgbaAt(back, 640, x, y), (std::array<int, 4>{src[2], src[1], src[0], 255})) << x << "," << y;
  }
  const Ogre::Texture* first = w->GetTexture().get();
  const std::vector<uint8_t> other = picture(640, 480, 3);
  w->UpdateRawData(other.data(), 640, 480, 3);
  EXPECT_EQ(w->GetTexture().get(), first) << "the same size and kind: reused";
  EXPECT_EQ(listener_.take().size(), 2u);

  const std::vector<uint8_t> rgba = picture(640, 480, 4);
  w->UpdateRawData(rgba.data(), 640, 480, 4);
  EXPECT_TRUE(formatHasAlpha(w));
  EXPECT_TRUE(w->GetBufferAlpha());
  back = readBack(w->GetTexture());
  EXPECT_EQ(rgbaAt(back, 640, 10, 10)[3], 0);
  EXPECT_EQ(rgbaAt(back, 640, 600, 10)[3], 255);

  // Nothing for 2 or 5 bytes a pixel, or no size: no texture change, no event.
  listener_.take();
  for (int bytes : {2, 5, 8}) w->UpdateRawData(rgba.data(), 320, 240, bytes);
  w->UpdateRawData(rgba.data(), 0, 240, 4);
  w->UpdateRawData(rgba.data(), 320, -1, 4);
  EXPECT_EQ(w->GetTexture()->getWidth(), 640u);
  EXPECT_TRUE(listener_.take().empty());

  // Ratio 0.5: the next picture gives 320 by 240, scaled into it.
  w->SetTextureRatio(0.5f);
  EXPECT_EQ(w->GetTexture()->getWidth(), 640u) << "a ratio change waits for the next picture";
  w->UpdateRawData(rgb.data(), 640, 480, 3);
  EXPECT_EQ(w->GetTexture()->getWidth(), 320u);
  EXPECT_EQ(w->GetTexture()->getHeight(), 240u);

  // Without non-power-of-two textures: 1024 by 512, halved.
  CompensatingWidget npot(s_, "npot", 0, 0, 64, 32, v_, 0);
  npot.compensate();
  npot.UpdateRawData(rgb.data(), 640, 480, 3);
  ASSERT_TRUE(npot.GetTexture());
  EXPECT_EQ(npot.GetTexture()->getWidth(), 512u);
  EXPECT_EQ(npot.GetTexture()->getHeight(), 256u);
}

// Bitmaps: alone they are opaque (a null alpha layer too); with an alpha
// layer its values are the texture's alpha.
TEST_F(Qv7BitmapWidgetTest, BitmapsAndTheirAlphaLayersReadBack)
{
  Bitmap colour(20, 10, 3), alpha(20, 10, 1);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 20; x++) {
      uint8_t* c = colour.at(x, y);
      c[0] = 10;
      c[1] = uint8_t(20 + x);
      c[2] = uint8_t(200 - y);
      *alpha.at(x, y) = uint8_t(x * 12);
    }
  SBitmapWidget* w = bitmapOverlay("bmp", 20, 10);
  w->UpdateRawData(&colour.record, nullptr);
  ASSERT_TRUE(w->GetTexture());
  EXPECT_FALSE(w->GetBufferAlpha());
  std::vector<uint8_t> back = readBack(w->GetTexture());
  EXPECT_EQ(rgbaAt(back, 20, 5, 3), (std::array<int, 4>{197, 25, 10, 255}));
  w->UpdateRawData(&colour.record, &alpha.record);
  EXPECT_TRUE(w->GetBufferAlpha());
  back = readBack(w->GetTexture());
  for (int x : {0, 7, 19}) EXPECT_EQ(rgbaAt(back, 20, x, 4), (std::array<int, 4>{196, 20 + x, 10, x * 12})) << x;
  EXPECT_EQ(listener_.take().size(), 4u);
  Bitmap empty(0, 0, 3);
  w->UpdateRawData(&empty.record);
  EXPECT_TRUE(listener_.take().empty());
}

// Picking: nothing before a picture, the whole widget without alpha, and
// with alpha only where it is above the threshold.
TEST_F(Qv7BitmapWidgetTest, PixelsAreSolidByTheirAlpha)
{
  SBitmapWidget* w = bitmapOverlay("hit", 64, 32);
  EXPECT_FALSE(w->CheckPixelAlpha(0, 0)) << "no picture yet";
  const std::vector<uint8_t> rgb = picture(64, 32, 3);
  w->UpdateRawData(rgb.data(), 64, 32, 3);
  for (const auto& [x, y, hit] : std::vector<std::tuple<int, int, bool>>{
           {0, 0, true}, {63, 31, true}, {64, 0, false}, {0, 32, false}, {-1, 5, false}})
    EXPECT_EQ(w->CheckPixelAlpha(x, y), hit) << x << "," << y;
  const std::vector<uint8_t> rgba = picture(64, 32, 4);  // left half transparent
  w->UpdateRawData(rgba.data(), 64, 32, 4);
  EXPECT_FALSE(w->CheckPixelAlpha(5, 5));
  EXPECT_TRUE(w->CheckPixelAlpha(50, 5));
  // Widget pixels map onto the texture's: a widget twice as wide.
  w->SetSize(128, 32);
  w->UpdateRawData(rgba.data(), 64, 32, 4);
  EXPECT_FALSE(w->CheckPixelAlpha(60, 5));
  EXPECT_TRUE(w->CheckPixelAlpha(100, 5));
}

TEST_F(Qv7BitmapWidgetTest, FilesAndUrlsAreRefusedAfterTheirLoadError)
{
  SBitmapWidget* w = bitmapOverlay("files");
  EXPECT_EQ(thrownText([&] { w->LoadFile("/tmp/picture.png"); }),
            "Unimplemented Cannot load a file directly in a Bitmap widget, use \"UpdateRawData\" function! | "
            "SBitmapWidget::LoadFile");
  EXPECT_EQ(listener_.take(), (std::vector<std::string>{"OnLoadError files 0 /tmp/picture.png"}));
  EXPECT_EQ(thrownText([&] { w->LoadURL("http://example.org"); }),
            "Unimplemented Cannot directly load an URL in a Bitmap widget, use \"UpdateRawData\" function! | "
            "SBitmapWidget::LoadURL");
  EXPECT_EQ(listener_.take(), (std::vector<std::string>{"OnLoadError files 0 http://example.org"}));
}

// A new size makes an empty texture of that size; the renderer's reload
// writes the last picture back, whether it was copied as given or scaled.
TEST_F(Qv7BitmapWidgetTest, SizeChangesAndReloads)
{
  SBitmapWidget* w = bitmapOverlay("sz", 64, 32);
  const std::vector<uint8_t> rgb = picture(64, 32, 3);
  w->UpdateRawData(rgb.data(), 64, 32, 3);
  const std::vector<uint8_t> copied = readBack(w->GetTexture());
  w->GetTexture()->reload();
  EXPECT_EQ(readBack(w->GetTexture()), copied) << "the same-size picture, in the format it was given";

  const std::vector<uint8_t> big = picture(200, 100, 3);
  w->UpdateRawData(big.data(), 200, 100, 3);
  const std::vector<uint8_t> scaled = readBack(w->GetTexture());
  w->GetTexture()->reload();
  EXPECT_EQ(readBack(w->GetTexture()), scaled) << "the scaled picture";

  w->SetSize(20, 10);
  ASSERT_TRUE(w->GetTexture());
  EXPECT_EQ(w->GetTexture()->getWidth(), 20u);
  EXPECT_EQ(w->GetTexture()->getHeight(), 10u);
  const std::vector<uint8_t> cleared = readBack(w->GetTexture());
  for (size_t i = 0; i < cleared.size(); i += 4)  // black; opaque, as the format has no alpha
    ASSERT_EQ(rgbaAt(cleared, 1, int(i / 4), 0), (std::array<int, 4>{0, 0, 0, 255})) << i / 4;
  w->SetSize(20, 10);  // unchanged: nothing made
  w->UpdateRawData(rgb.data(), 64, 32, 3);
  EXPECT_EQ(w->GetTexture()->getWidth(), 64u) << "the next picture of another size makes it again";
}

// A material bitmap widget keeps the material's own texture until its
// first picture, then shows it.
TEST_F(Qv7BitmapWidgetTest, AMaterialWidgetShowsItsPictureOnceItHasOne)
{
  Ogre::TexturePtr own = Ogre::TextureManager::getSingleton().createManual(
      "ownPicture", s_->GetGroupName(), Ogre::TEX_TYPE_2D, 8, 8, 0, Ogre::PF_A8B8G8R8);
  SMaterial* page = texturedMaterial("page", "ownPicture");
  Ogre::TextureUnitState* unit = page->getOgreMaterialPointer()->getTechnique(0)->getPass(0)->getTextureUnitState(0);
  auto* w = static_cast<SBitmapWidget*>(manager().CreateWidget(s_, "onPage", 32, 16, page, 0, 0, 0, "BitmapWidget"));
  EXPECT_EQ(unit->getTextureName(), "ownPicture");
  const std::vector<uint8_t> rgb = picture(32, 16, 3);
  w->UpdateRawData(rgb.data(), 32, 16, 3);
  EXPECT_EQ(unit->_getTexturePtr(), w->GetTexture());
  manager().DeleteWidget(w);
  EXPECT_EQ(unit->getTextureName(), "ownPicture");
}
