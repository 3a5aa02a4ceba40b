// Uploads of 640 by 480 pictures (3 bytes a pixel, then 4) into one overlay
// bitmap widget with UpdateRawData, beside blitFromMemory of the same bytes
// into a texture of the widget texture's size, format and usage. Every
// upload after the first is of the same size, so the widget keeps its
// texture and scratch buffer: the copy into the scratch buffer is all it
// adds. Each same-size upload should keep within 20 % of the plain blit.
// Needs an X display (Xvfb), e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/release/bench/kivo_qv7bitmap_widget_bench 200 5
// (uploads a round, rounds).
#include <SDL2/SDL.h>

#include <OgreHardwarePixelBuffer.h>
#include <OgreTextureManager.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/qv7_bench_frames.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/widgets/qv7_bitmap_widget.h"
#include "plugins/qv7engine/widgets/qv7_widget_manager.h"

namespace {

constexpr int32_t kChannel = ITOO(7);
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;

// Two pictures, so that no upload repeats the one before it.
std::vector<std::vector<uint8_t>> pictures(int bytesPerPixel)
{
  std::vector<std::vector<uint8_t>> p(2, std::vector<uint8_t>(size_t(kWidth) * kHeight * bytesPerPixel));
  for (size_t k = 0; k < p.size(); k++)
    for (size_t i = 0; i < p[k].size(); i++) p[k][i] = static_cast<uint8_t>(i * 7 + i / 1920 + k * 91);
  return p;
}

// The texel (x, y) of a texture against the picture's blue, green, red
// (and alpha) bytes there; a line and false when they differ.
bool holds(const char* what, const Ogre::TexturePtr& texture, const std::vector<uint8_t>& picture, int bytesPerPixel,
           uint32_t x, uint32_t y)
{
  uint8_t rgba[4] = {};
  texture->getBuffer()->blitToMemory(Ogre::Box(x, y, x + 1, y + 1),
                                     Ogre::PixelBox(1, 1, 1, Ogre::PF_BYTE_RGBA, rgba));
  const uint8_t* s = &picture[(size_t(y) * kWidth + x) * bytesPerPixel];
  const bool alpha = bytesPerPixel == 4 && Ogre::PixelUtil::hasAlpha(texture->getFormat());
  if (rgba[0] == s[2] && rgba[1] == s[1] && rgba[2] == s[0] && (!alpha || rgba[3] == s[3])) return true;
  fprintf(stderr,
          "kivo_qv7bitmap_widget_bench: %s, %d bytes a pixel: texel (%u, %u) is RGBA %u %u %u %u, the picture "
          "has BGRA %u %u %u %u\n",
          what, bytesPerPixel, x, y, rgba[0], rgba[1], rgba[2], rgba[3], s[0], s[1], s[2],
          bytesPerPixel == 4 ? s[3] : 255);
  return false;
}

struct Figures {
  double widget = 0, plain = 0;
  bool ok = false;
};

// Both uploads of one pixel size: 1 when a check fails.
Figures measure(QV7::SScene* scene, QV7::SViewPort* viewport, int bytesPerPixel, int uploads, int rounds)
{
  Figures f;
  const std::string name = "bench" + std::to_string(bytesPerPixel);
  auto* widget = static_cast<QV7::SBitmapWidget*>(QV7::SWidgetManager::getSingleton().CreateWidget(
      scene, name, 0, 0, kWidth / 2, kHeight / 2, viewport, 0, "BitmapWidget"));
  const std::vector<std::vector<uint8_t>> p = pictures(bytesPerPixel);
  widget->UpdateRawData(p[0].data(), kWidth, kHeight, bytesPerPixel);
  const Ogre::TexturePtr texture = widget->GetTexture();
  if (!texture || texture->getWidth() != kWidth || texture->getHeight() != kHeight) {
    fprintf(stderr, "kivo_qv7bitmap_widget_bench: the widget's texture is not %u by %u\n", kWidth, kHeight);
    QV7::SWidgetManager::getSingleton().DeleteWidget(widget);
    return f;
  }
  widget->UpdateRawData(p[1].data(), kWidth, kHeight, bytesPerPixel);

  const Ogre::PixelFormat source = bytesPerPixel == 4 ? Ogre::PF_A8R8G8B8 : Ogre::PF_R8G8B8;
  const std::string plainName = "plain" + std::to_string(bytesPerPixel);
  Ogre::TexturePtr plain = Ogre::TextureManager::getSingleton().createManual(
      plainName, scene->GetGroupName(), Ogre::TEX_TYPE_2D, texture->getWidth(), texture->getHeight(), 1,
      texture->getNumMipmaps(), texture->getFormat(), texture->getUsage());
  const Ogre::HardwarePixelBufferSharedPtr surface = plain->getBuffer();
  surface->blitFromMemory(Ogre::PixelBox(kWidth, kHeight, 1, source, const_cast<uint8_t*>(p[1].data())));

  const auto upload = [&](int i) {
    widget->UpdateRawData(p[i & 1].data(), kWidth, kHeight, bytesPerPixel);
  };
  const auto blit = [&](int i) {
    surface->blitFromMemory(Ogre::PixelBox(kWidth, kHeight, 1, source, const_cast<uint8_t*>(p[i & 1].data())));
  };
  f.ok = true;
  for (const auto& [x, y] : {std::pair<uint32_t, uint32_t>{0, 0}, {kWidth - 1, kHeight - 1}, {317, 211}})
    f.ok = holds("the widget's texture", texture, p[1], bytesPerPixel, x, y) &&
           holds("the plain texture", plain, p[1], bytesPerPixel, x, y) && f.ok;
  if (f.ok) {
    std::tie(f.widget, f.plain) = qv7bench::alternatingRates(rounds, uploads, upload, blit);
    if (widget->GetTexture() != texture) {
      fprintf(stderr, "kivo_qv7bitmap_widget_bench: the widget made its texture again\n");
      f.ok = false;
    }
  }
  printf("%d bytes a pixel: texture %u by %u, %s, usage %d, %u levels below the top\n", bytesPerPixel,
         uint32_t(texture->getWidth()), uint32_t(texture->getHeight()),
         Ogre::PixelUtil::getFormatName(texture->getFormat()).c_str(), int(texture->getUsage()),
         uint32_t(texture->getNumMipmaps()));

  plain.reset();
  Ogre::TextureManager::getSingleton().remove(plainName, scene->GetGroupName());
  QV7::SWidgetManager::getSingleton().DeleteWidget(widget);
  return f;
}

}  // namespace

int main(int argc, char** argv)
{
  const int uploads = argc > 1 ? atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  static Mmachine m;
  CBmachine table;
  SDL_Window* sdl = qv7bench::start("kivo_qv7bitmap_widget_bench", &m, &table);
  if (!sdl) return 1;
  const qv7bench::Stage st = qv7bench::stage(sdl, &m, &table, kChannel);
  QV7::SScene* scene = st.scene;
  QV7::SViewPort* viewport = st.viewport;

  bool ok = true, met = true;
  for (const int bytesPerPixel : {3, 4}) {
    const Figures f = measure(scene, viewport, bytesPerPixel, uploads, rounds);
    if (!f.ok) {
      ok = false;
      continue;
    }
    const double ratio = f.plain / f.widget;  // time of a widget upload over a plain one
    met = met && ratio <= 1.20;
    printf("UpdateRawData                      %10.1f uploads a second\n"
           "blitFromMemory                     %10.1f uploads a second (the same bytes)\n"
           "ratio widget / plain               %10.3f (goal at most 1.20)\n",
           f.widget, f.plain, ratio);
  }
  printf("(%d rounds of %d uploads, medians; %u by %u)\n", rounds, uploads, kWidth, kHeight);

  qv7bench::endStage(&m, st);
  qv7bench::stop(sdl);
  return !ok ? 1 : met ? 0 : 2;
}
