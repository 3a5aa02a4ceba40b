// QV7TextureBlit of a 512 by 512 bitmap into an empty 512 by 512 texture
// with its levels, called as the interpreter calls it, beside the same
// pixels uploaded per level with the renderer's own tools: level 0
// converted once into the texture's format and kept (Ogre::Image), each
// smaller level scaled bilinearly from it, every level given to
// blitFromMemory. The native should keep within 30 % of the renderer's
// rate.
// Needs an X display (Xvfb), e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/release/bench/kivo_qv7texture_bench 200 5
// (blits a round, rounds).
#include <SDL2/SDL.h>

#include <OgreHardwarePixelBuffer.h>
#include <OgreImage.h>
#include <OgreTextureManager.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/qv7_bench_frames.h"
#include "kernel/native.h"
#include "plugins/bitmap_record.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/materials/qv7_texture.h"
#include "plugins/qv7engine/natives/qv7_material_natives.h"

namespace {

constexpr int32_t kChannel = ITOO(7);
constexpr uint32_t kSize = 512;

// A bitmap value as the 2-D plug-in makes one, over pixels the caller
// keeps: the 4-word tuple and its record block.
int32_t bitmapValue(Mmachine* m, std::vector<uint8_t>& pixels)
{
  ObjBitmapRecord r{};
  r.width = r.height = static_cast<int32_t>(kSize);
  r.bitsPerPixel = 24;
  r.bytesPerPixel = 3;
  r.bytesPerLine = static_cast<int32_t>(bitmapBytesPerLine(kSize, 3));
  r.setPixels(pixels.data());
  const int32_t block = MMmalloc(m, BITMAP_RECORD_WORDS, MM_RAW);
  bitmapRecordWrite(MMstart(m, block), r);
  const int32_t tuple = MMmalloc(m, BITMAP_VALUE_WORDS, MM_VALUES);
  MMstore(m, tuple, 0, ITOO(BITMAP_MARKER));
  MMstore(m, tuple, 1, NIL);
  MMstore(m, tuple, 2, PTOO(block));
  MMstore(m, tuple, 3, NIL);
  return PTOO(tuple);
}

}  // namespace

int main(int argc, char** argv)
{
  const int blits = argc > 1 ? atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  static Mmachine m;
  CBmachine table;
  SDL_Window* sdl = qv7bench::start("kivo_qv7texture_bench", &m, &table);
  if (!sdl) return 1;
  const void* handle = sdl;
  QV7::SWindow* window = kivoRoot->CreateRenderWindow(handle, "KIVO_buffer", 320, 240, "default");
  QV7::SScene* scene = qv7bench::packageScene(&m, &table, kChannel);
  NativeFunction blit = qv7bench::natives().at("QV7TextureBlit");
  QV7::STexture* texture = scene->CreateTexture(scene->GetGroupName(), "t", "", kSize, kSize);
  if (!texture || !texture->getOgreTexturePointer()) {
    fprintf(stderr, "kivo_qv7texture_bench: no texture\n");
    return 1;
  }
  createTexture(&m, kChannel, texture, scene);
  const int32_t object = MMpull(&m);
  std::vector<uint8_t> pixels(size_t(kSize) * kSize * 3);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<uint8_t>(i * 7 + i / 1536);
  const int32_t bitmap = bitmapValue(&m, pixels);

  // The renderer's own upload, into a texture made the same way.
  const Ogre::PixelFormat format = texture->getOgreTexturePointer()->getFormat();
  Ogre::TexturePtr plain = Ogre::TextureManager::getSingleton().createManual(
      "plain", scene->GetGroupName(), Ogre::TEX_TYPE_2D, kSize, kSize, 1, Ogre::MIP_DEFAULT, format,
      Ogre::TU_STATIC_WRITE_ONLY);
  const uint32_t levels = plain->getNumMipmaps();
  const Ogre::PixelBox source(kSize, kSize, 1, Ogre::PF_BYTE_BGR, pixels.data());

  const auto native = [&](int) {
    MMpush(&m, object);
    MMpush(&m, bitmap);
    blit(&m);
    MMpull(&m);
  };
  const auto renderer = [&](int) {
    Ogre::Image top(format, kSize, kSize);
    Ogre::PixelUtil::bulkPixelConversion(source, top.getPixelBox());
    plain->getBuffer(0, 0)->blitFromMemory(top.getPixelBox());
    for (uint32_t level = 1; level <= levels; level++) {
      const Ogre::HardwarePixelBufferSharedPtr buffer = plain->getBuffer(0, level);
      Ogre::Image scaled(format, buffer->getWidth(), buffer->getHeight());
      Ogre::Image::scale(top.getPixelBox(), scaled.getPixelBox(), Ogre::Image::FILTER_BILINEAR);
      buffer->blitFromMemory(scaled.getPixelBox());
    }
  };
  const auto [e, p] = qv7bench::alternatingRates(rounds, blits, native, renderer);
  printf("QV7TextureBlit                     %10.1f blits a second\n"
         "Image, scale, blitFromMemory       %10.1f blits a second (the same pixels and levels)\n"
         "ratio                              %10.3f\n",
         e, p, e / p);
  printf("(%d rounds of %d blits, medians; %u by %u, %u levels below the top)\n", rounds, blits, kSize, kSize,
         levels);

  m.gcLock--;
  // Renderer pointers go before the root does.
  plain.reset();
  Ogre::TextureManager::getSingleton().remove("plain", scene->GetGroupName());
  kivoRoot->DeleteScene(scene);
  kivoRoot->DeleteRenderWindow(window);
  qv7bench::stop(sdl);
  return e >= 0.7 * p ? 0 : 2;
}
