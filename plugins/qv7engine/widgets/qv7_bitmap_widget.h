// QV7::SBitmapWidget, the widget type "BitmapWidget": its texture takes
// the pixels pushed to it (raw buffers of 3 or 4 bytes a pixel, blue,
// green, red and alpha; 2-D bitmaps; a bitmap with an 8-bit alpha layer).
// The texture is made with the first picture and made again only when the
// expected size or the alpha changes; a scratch buffer keeps the last
// picture for the renderer's reloads. It takes no input of its own and
// loads no files or URLs.
#pragma once
#include <OgrePixelFormat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/bitmap_record.h"
#include "plugins/qv7engine/widgets/qv7_widget.h"

namespace QV7 {

class SBitmapWidget : public SWidget {
 public:
  SBitmapWidget(SScene* scene, const std::string& name, int32_t x, int32_t y, uint16_t width, uint16_t height,
                SViewPort* viewport, uint32_t zOrder);
  SBitmapWidget(SScene* scene, const std::string& name, int32_t x, int32_t y, uint16_t width, uint16_t height,
                SViewPort* viewport);
  SBitmapWidget(SScene* scene, const std::string& name, uint16_t width, uint16_t height, SMaterial* material,
                uint16_t technique, uint16_t pass, uint16_t unit);
  ~SBitmapWidget() override;

  // Raw pixels, rows one after the other: only 3 or 4 bytes a pixel and
  // positive sizes are taken.
  void UpdateRawData(const uint8_t* bytes, int32_t width, int32_t height, int32_t bytesPerPixel);
  void UpdateRawData(const ObjBitmapRecord* bitmap);
  // A null alpha layer is the one-bitmap form.
  void UpdateRawData(const ObjBitmapRecord* bitmap, const ObjBitmapRecord* alpha);
  // The texture and scratch buffer made for a source of that size.
  void CheckSizeAndAlloc(uint32_t width, uint32_t height, bool alpha);

  bool CheckPixelAlpha(int32_t x, int32_t y) override;
  void loadResource(Ogre::Resource* resource) override;
  // Not possible here: OnLoadError, then the renderer's not-implemented
  // exception.
  void LoadURL(const std::string& url) override;
  void LoadFile(const std::string& path) override;

  void InjectMouseMove(int32_t, int32_t, MouseButtonId) override {}
  void InjectMouseWheel(int32_t, int32_t, int32_t) override {}
  void InjectMouseDown(int32_t, int32_t, MouseButtonId) override {}
  void InjectMouseUp(int32_t, int32_t, MouseButtonId) override {}
  void InjectTouchAdd(int32_t, int32_t, int32_t) override {}
  void InjectTouchRemove(int32_t) override {}
  void InjectTouchUpdate(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  void InjectKeyEvent(uint32_t, void*, intptr_t, intptr_t) override {}
  void InjectTextEvent(const std::string&) override {}
  void RunScriptFunction(const std::string&, const std::vector<std::string>&) override {}

  uint32_t GetBufferWidth() const { return bufferWidth_; }
  uint32_t GetBufferHeight() const { return bufferHeight_; }
  bool GetBufferAlpha() const { return bufferAlpha_; }

 protected:
  void SetFocusImpl(bool) override {}
  void SetTransparencyImpl(bool) override {}
  void SetKeyboardEnableImpl(bool) override {}
  void SetMouseEnableImpl(bool) override {}
  void SetSizeImpl(uint16_t width, uint16_t height) override;

 private:
  void CommonConstructorSequence();
  bool readyFor(uint32_t width, uint32_t height, bool alpha);
  void writeScratch(uint32_t width, uint32_t height, Ogre::PixelFormat format);

  uint32_t bufferWidth_ = 0;
  uint32_t bufferHeight_ = 0;
  bool bufferAlpha_ = false;
  // bufferWidth_ x bufferHeight_ x 8 bytes: the picture last written, of
  // scratchWidth_ x scratchHeight_ pixels in scratchFormat_.
  std::unique_ptr<uint8_t[]> scratch_;
  uint32_t scratchWidth_ = 0;
  uint32_t scratchHeight_ = 0;
  Ogre::PixelFormat scratchFormat_ = Ogre::PF_UNKNOWN;
};

}  // namespace QV7
