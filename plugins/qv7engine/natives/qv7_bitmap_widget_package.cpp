// "QV7BmpWidget.pkg": bitmap widgets for scripts, as overlay panels, as
// rectangles behind the scene or on one texture unit of a material, and
// their pictures from 2-D bitmaps or raw pixel buffers. A widget is a
// QV7_WIDGET object under its viewport's or material's object, on the
// channel of its scene's; its destroy callback deletes it through the
// widget manager. Bitmaps are read in place and only when usable.
#include <OgreLogManager.h>
#include <OgreTechnique.h>

#include <array>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "kernel/package.h"
#include "plugins/bitmap_record.h"
#include "plugins/pixel_memory.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_pending.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/natives/qv7_bitmap_args.h"
#include "plugins/qv7engine/natives/qv7_bitmap_widget_natives.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"
#include "plugins/qv7engine/natives/qv7_widget_natives.h"
#include "plugins/qv7engine/widgets/qv7_bitmap_widget.h"
#include "plugins/qv7engine/widgets/qv7_widget_manager.h"

using QV7::SBitmapWidget;
using QV7::SWidget;
using QV7::SWidgetManager;
using QV7args::arg;

namespace {

constexpr std::array<QV7packageRow, QV7_BITMAP_WIDGET_ROWS> kRows = {{
    {"QV7BitmapWidgetCreate", 8, "fun [QV7_SCENE QV7_VIEWPORT S I I I I I] QV7_WIDGET", 0},
    {"QV7BitmapWidgetCreateBackground", 7, "fun [QV7_SCENE QV7_VIEWPORT S I I I I] QV7_WIDGET", 0},
    {"QV7BitmapWidgetCreateOnMaterial", 8, "fun [QV7_SCENE QV7_MATERIAL S I I I I I] QV7_WIDGET", 0},
    {"QV7BitmapWidgetBlit", 2, "fun [QV7_WIDGET ObjBitmap] I", 0},
    {"QV7BitmapWidgetBlitAlpha", 2, "fun [QV7_WIDGET AlphaBitmap] I", 0},
    {"QV7BitmapWidgetBlitBuffer", 5, "fun [QV7_WIDGET ObjBuff I I I] I", 0},
}};

const char* const kType = "BitmapWidget";

int give(Mmachine* m, int argc, int32_t result) { return QV7args::answer(m, argc, result); }
int giveNil(Mmachine* m, int argc) { return give(m, argc, NIL); }

// A size or index word: nil, -1 and every other negative are none.
bool unsignedOf(int32_t word, uint16_t& value)
{
  if (word == NIL || OTOI(word) < 0) return false;
  value = static_cast<uint16_t>(OTOI(word));
  return true;
}


// Makes the widget through the manager; a renderer exception is told in
// the log and null comes back.
template <class Make>
SWidget* madeWidget(Make make)
{
  try {
    return make(SWidgetManager::getSingleton());
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(16, "An exception has occurred while creating bitmap widget: %s\n", e.getDescription().c_str());
  }
  return nullptr;
}

// The arguments are gone but the scene's word: it becomes the widget's
// object, made on the scene's channel under the parent's object.
int bound(Mmachine* m, int32_t channel, SWidget* widget, int parentType, const void* parent)
{
  QV7ww.MMpull(m);
  const int rc = createWidget(m, channel, widget, parentType, parent);
  if (rc < 0) QV7ww.MMset(m, 0, NIL);
  return rc;
}

// (scene, viewport, name, x, y, width, height[, z-order]): the overlay form
// and the background form share their checks.
int createOnViewport(Mmachine* m, bool overlay)
{
  const int argc = overlay ? 8 : 7;
  const int32_t sceneWord = arg(m, argc, 0), viewportWord = arg(m, argc, 1), nameWord = arg(m, argc, 2);
  uint16_t width = 0, height = 0;
  if (sceneWord == NIL || viewportWord == NIL || nameWord == NIL || !unsignedOf(arg(m, argc, 5), width) ||
      !unsignedOf(arg(m, argc, 6), height))
    return giveNil(m, argc);
  const int32_t x = QV7args::intOf(arg(m, argc, 3), -1), y = QV7args::intOf(arg(m, argc, 4), -1);
  uint32_t zOrder = 0;
  if (overlay) {
    const int32_t z = QV7args::intOf(arg(m, argc, 7), -1);
    zOrder = z == -1 ? 0u : static_cast<uint32_t>(std::abs(z));
  }
  QV7::SScene* scene = QV7sceneArgs::sceneOf(m, sceneWord);
  int32_t channel = NIL;
  if (!scene || !QV7sceneArgs::channelOf(m, scene, channel)) return giveNil(m, argc);
  auto* viewport = static_cast<QV7::SViewPort*>(QV7ww.MMreadPointer(m, viewportWord));
  if (!viewport) {
    QV7ww.MMechostr(16, "vp is NULL \n");
    return giveNil(m, argc);
  }
  const std::string name = QV7args::textOf(m, nameWord);
  if (name.empty()) {
    QV7ww.MMechostr(16, "name is NULL \n");
    return giveNil(m, argc);
  }
  SWidget* widget = madeWidget([&](SWidgetManager& widgets) {
    return overlay ? widgets.CreateWidget(scene, name, x, y, width, height, viewport, zOrder, kType)
                   : widgets.CreateWidget(scene, name, x, y, width, height, viewport, kType);
  });
  if (!widget) return giveNil(m, argc);
  for (int i = 1; i < argc; i++) QV7ww.MMpull(m);
  return bound(m, channel, widget, QV7T_VIEWPORT, viewport);
}

int QV7BitmapWidgetCreate(Mmachine* m) { return createOnViewport(m, true); }
int QV7BitmapWidgetCreateBackground(Mmachine* m) { return createOnViewport(m, false); }

void criticalLine(const char* text) { Ogre::LogManager::getSingleton().logMessage(text, Ogre::LML_CRITICAL); }

// (scene, material, name, width, height, technique, pass, unit), checked in
// the order scripts have always seen.
int QV7BitmapWidgetCreateOnMaterial(Mmachine* m)
{
  constexpr int argc = 8;
  const int32_t sceneWord = arg(m, argc, 0), materialWord = arg(m, argc, 1), nameWord = arg(m, argc, 2);
  uint16_t width = 0, height = 0, technique = 0, pass = 0, unit = 0;
  if (sceneWord == NIL || materialWord == NIL) return giveNil(m, argc);
  if (!unsignedOf(arg(m, argc, 5), technique) || !unsignedOf(arg(m, argc, 6), pass) || !unsignedOf(arg(m, argc, 7), unit) ||
      !unsignedOf(arg(m, argc, 3), width) || !unsignedOf(arg(m, argc, 4), height) || nameWord == NIL)
    return giveNil(m, argc);
  QV7::SScene* scene = QV7sceneArgs::sceneOf(m, sceneWord);
  int32_t channel = NIL;
  if (!scene || !QV7sceneArgs::channelOf(m, scene, channel)) return giveNil(m, argc);
  auto* material = static_cast<QV7::SMaterial*>(QV7ww.MMreadPointer(m, materialWord));
  if (!material) {
    QV7ww.MMechostr(16, "material==NULL\n");
    return giveNil(m, argc);
  }
  if (material->GetAssociatedWidget()) {
    QV7ww.MMechostr(16, "QV7BitmapWidgetCreateOnMaterial : %s already have a widget on it!\n",
                    material->GetName().c_str());
    return giveNil(m, argc);
  }
  const std::string name = QV7args::textOf(m, nameWord);
  if (name.empty()) {
    QV7ww.MMechostr(16, "name is NULL \n");
    return giveNil(m, argc);
  }
  Ogre::MaterialPtr ogre = material->getOgreMaterialPointer();
  if (!ogre || ogre->getName() == "BaseWhite") {
    criticalLine("Can't load Bitmap Control : Material BaseWhite is Protected!");
    QV7ww.MMechostr(16, "Material BaseWhite is Protected \n");
    return giveNil(m, argc);
  }
  if (technique >= ogre->getNumTechniques()) {
    criticalLine("Can't load Bitmap widget : Material has not enough Technique! ");
    return giveNil(m, argc);
  }
  Ogre::Technique* t = ogre->getTechnique(technique);
  if (pass >= t->getNumPasses()) {
    criticalLine("Can't load Bitmap widget : Material has not enough Pass! ");
    return giveNil(m, argc);
  }
  if (unit >= t->getPass(pass)->getNumTextureUnitStates()) {
    criticalLine("Can't load Bitmap widget : Material has not enough Texture! ");
    return giveNil(m, argc);
  }
  SWidget* widget = madeWidget([&](SWidgetManager& widgets) {
    return widgets.CreateWidget(scene, name, width, height, material, technique, pass, unit, kType);
  });
  if (!widget) return giveNil(m, argc);
  for (int i = 1; i < argc; i++) QV7ww.MMpull(m);
  return bound(m, channel, widget, QV7T_MATERIAL, material);
}

// The widget as a bitmap widget; null, after the line, for another type.
SBitmapWidget* asBitmapWidget(SWidget* widget)
{
  if (widget->GetType() == kType) return static_cast<SBitmapWidget*>(widget);
  QV7ww.MMechostr(16, "bad widget type \n");
  return nullptr;
}

int QV7BitmapWidgetBlit(Mmachine* m)
{
  const int32_t widgetWord = arg(m, 2, 0), bitmapWord = arg(m, 2, 1);
  if (widgetWord == NIL || bitmapWord == NIL) return giveNil(m, 2);
  SWidget* widget = QV7widgetOf(m, widgetWord);
  ObjBitmapRecord bitmap;
  SBitmapWidget* target = widget && QV7bitmapOf(m, bitmapWord, bitmap) ? asBitmapWidget(widget) : nullptr;
  if (!target) return giveNil(m, 2);
  target->UpdateRawData(&bitmap);
  return give(m, 2, ITOO(1));
}

// (widget, [colour alpha]): a nil alpha layer uploads the colour alone.
int QV7BitmapWidgetBlitAlpha(Mmachine* m)
{
  const int32_t widgetWord = arg(m, 2, 0), pairWord = arg(m, 2, 1);
  if (widgetWord == NIL || pairWord == NIL) return giveNil(m, 2);
  SWidget* widget = QV7widgetOf(m, widgetWord);
  if (!widget) return giveNil(m, 2);
  ObjBitmapRecord colour, alpha;
  const int32_t alphaWord = QV7args::field(m, pairWord, 1);
  if (!QV7bitmapOf(m, QV7args::field(m, pairWord, 0), colour) || (alphaWord != NIL && !QV7bitmapOf(m, alphaWord, alpha)))
    return giveNil(m, 2);
  SBitmapWidget* target = asBitmapWidget(widget);
  if (!target) return giveNil(m, 2);
  target->UpdateRawData(&colour, alphaWord == NIL ? nullptr : &alpha);
  return give(m, 2, ITOO(1));
}

// (widget, buffer, width, height, bytes a pixel). The buffer is owned
// elsewhere: its description is checked against the live pixel memory
// before a byte is read.
int QV7BitmapWidgetBlitBuffer(Mmachine* m)
{
  constexpr int argc = 5;
  for (int i = 0; i < argc; i++)
    if (arg(m, argc, i) == NIL) return giveNil(m, argc);
  SWidget* widget = QV7widgetOf(m, arg(m, argc, 0));
  if (!widget) return giveNil(m, argc);
  const auto* pixels = static_cast<const uint8_t*>(QV7ww.MMreadPointer(m, arg(m, argc, 1)));
  SBitmapWidget* target = pixels ? asBitmapWidget(widget) : nullptr;
  if (!target) return giveNil(m, argc);
  const int32_t width = OTOI(arg(m, argc, 2)), height = OTOI(arg(m, argc, 3));
  int32_t bytes = OTOI(arg(m, argc, 4));
  if (width < 0 || height < 0) return giveNil(m, argc);
  if (bytes > 128) bytes -= 128;
  // Only 3 and 4 bytes a pixel with a size are uploaded; the rest changes
  // nothing and reads nothing.
  if ((bytes == 3 || bytes == 4) && width > 0 && height > 0) {
    switch (PXcheck(pixels, int64_t(width) * height * bytes)) {
      case PXspan::inside:
        break;
      case PXspan::unknown:
        QV7ww.MMechostr(2, "QV7BitmapWidgetBlitBuffer error: pixel buffer released or unknown\n");
        return giveNil(m, argc);
      case PXspan::beyond:
        QV7ww.MMechostr(2, "QV7BitmapWidgetBlitBuffer error: pixel buffer smaller than its description\n");
        return giveNil(m, argc);
    }
    target->UpdateRawData(pixels, width, height, bytes);
  }
  return give(m, argc, ITOO(1));
}

NativeFunction bitmapWidgetNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7BitmapWidgetCreate", QV7BitmapWidgetCreate},
      {"QV7BitmapWidgetCreateBackground", QV7BitmapWidgetCreateBackground},
      {"QV7BitmapWidgetCreateOnMaterial", QV7BitmapWidgetCreateOnMaterial},
      {"QV7BitmapWidgetBlit", QV7BitmapWidgetBlit},
      {"QV7BitmapWidgetBlitAlpha", QV7BitmapWidgetBlitAlpha},
      {"QV7BitmapWidgetBlitBuffer", QV7BitmapWidgetBlitBuffer},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}

}  // namespace

int KIVOloadBitmapWidget(Mmachine* m, CBmachine*)
{
  static const std::array<NativeDefinition, QV7_BITMAP_WIDGET_ROWS> rows =
      QV7packageTable<kRows>(bitmapWidgetNative);
  return QV7ww.PKhardpak2(m, "QV7BmpWidget.pkg", QV7_BITMAP_WIDGET_ROWS, rows.data());
}

int KIVOfreeBitmapWidget() { return 0; }
