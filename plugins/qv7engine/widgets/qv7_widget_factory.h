// Widget factories: one per widget type, registered with the widget
// manager under the type's name. A factory owns the renderer resource
// group of its type, "QV7/Internal/Widgets/" + type, in the global pool,
// from its construction to its end. The one type is the bitmap widget.
#pragma once
#include <cstdint>
#include <string>

namespace QV7 {

// Forward declarations are enough because only pointers to these types appear here. Deleting a
// widget needs the full type, so that code belongs in a source file.
class SMaterial;
class SScene;
class SViewPort;
class SWidget;

// Callers use the public non-virtual methods, which pass their arguments unchanged to the
// protected virtual ones that a widget type implements.
class SWidgetFactory {
 public:
  explicit SWidgetFactory(const std::string& type);
  virtual ~SWidgetFactory();

  std::string GetType() const { return type_; }
  // The overlay and material forms both take eight arguments; the compiler tells them apart by
  // position, as the fifth is a width here and an SMaterial pointer there. The rectangle form
  // takes seven.
  SWidget* CreateWidget(SScene* scene, const std::string& name, int32_t x, int32_t y, uint16_t width,
                        uint16_t height, SViewPort* viewport, uint32_t zOrder)
  {
    return CreateWidgetImpl(scene, name, x, y, width, height, viewport, zOrder);
  }
  SWidget* CreateWidget(SScene* scene, const std::string& name, int32_t x, int32_t y, uint16_t width,
                        uint16_t height, SViewPort* viewport)
  {
    return CreateWidgetImpl(scene, name, x, y, width, height, viewport);
  }
  SWidget* CreateWidget(SScene* scene, const std::string& name, uint16_t width, uint16_t height,
                        SMaterial* material, uint16_t technique, uint16_t pass, uint16_t unit)
  {
    return CreateWidgetImpl(scene, name, width, height, material, technique, pass, unit);
  }
  // Takes back a widget this factory made, since the Impl pair decides how its memory is obtained
  // and released.
  void DeleteWidget(SWidget* widget) { DeleteWidgetImpl(widget); }

 protected:
  // A new widget type must implement all three creators and the deleter, or its factory stays
  // abstract.
  virtual SWidget* CreateWidgetImpl(SScene* scene, const std::string& name, int32_t x, int32_t y, uint16_t width,
                                    uint16_t height, SViewPort* viewport, uint32_t zOrder) = 0;
  virtual SWidget* CreateWidgetImpl(SScene* scene, const std::string& name, int32_t x, int32_t y, uint16_t width,
                                    uint16_t height, SViewPort* viewport) = 0;
  virtual SWidget* CreateWidgetImpl(SScene* scene, const std::string& name, uint16_t width, uint16_t height,
                                    SMaterial* material, uint16_t technique, uint16_t pass, uint16_t unit) = 0;
  virtual void DeleteWidgetImpl(SWidget* widget) = 0;

 private:
  // Set once at construction with no setter, because the destructor rebuilds the group name from
  // it.
  std::string type_;
};

class SBitmapWidgetFactory : public SWidgetFactory {
 public:
  SBitmapWidgetFactory();

 protected:
  SWidget* CreateWidgetImpl(SScene* scene, const std::string& name, int32_t x, int32_t y, uint16_t width,
                            uint16_t height, SViewPort* viewport, uint32_t zOrder) override;
  SWidget* CreateWidgetImpl(SScene* scene, const std::string& name, int32_t x, int32_t y, uint16_t width,
                            uint16_t height, SViewPort* viewport) override;
  SWidget* CreateWidgetImpl(SScene* scene, const std::string& name, uint16_t width, uint16_t height,
                            SMaterial* material, uint16_t technique, uint16_t pass, uint16_t unit) override;
  // Overrides the deleter to match the creators above.
  void DeleteWidgetImpl(SWidget* widget) override;
};

}  // namespace QV7
