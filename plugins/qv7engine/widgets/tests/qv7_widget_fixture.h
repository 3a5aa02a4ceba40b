// Widgets on a render buffer's window under Xvfb: the fixture's scene,
// camera and a viewport over the whole window, a listener that records the
// widget events it hears as lines, a widget type of the tests' own (its
// texture made at construction, as for every type but bitmap widgets) and
// helpers that read a texture back.
#pragma once
#include <OgreHardwarePixelBuffer.h>
#include <OgreOverlay.h>
#include <OgrePanelOverlayElement.h>
#include <OgreRectangle2D.h>
#include <OgreMaterialManager.h>
#include <OgreRenderWindow.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/widgets/qv7_bitmap_widget.h"
#include "plugins/qv7engine/widgets/qv7_widget.h"
#include "plugins/qv7engine/widgets/qv7_widget_factory.h"
#include "plugins/qv7engine/widgets/qv7_widget_manager.h"

// The texture's pixels as RGBA bytes, row by row.
inline std::vector<uint8_t> qv7ReadBack(const Ogre::TexturePtr& texture)
{
  // getBuffer is called with its defaults, face 0 and mipmap 0, so the full-size level is the one
  // read.
  Ogre::HardwarePixelBufferSharedPtr surface = texture->getBuffer();
  // The size comes from the surface and not from a widget, so a texture larger than its widget is
  // returned whole. With four bytes a pixel, a 64 by 32 surface gives 64 * 32 * 4 = 8192 bytes.
  std::vector<uint8_t> bytes(surface->getWidth() * surface->getHeight() * 4);
  // The box is a view onto the vector and owns nothing, so the vector must keep its size until the
  // blit is done. Ogre converts to this byte order whatever the texture's own format; pixel (x, y)
  // then starts at byte (y * width + x) * 4.
  Ogre::PixelBox box(surface->getWidth(), surface->getHeight(), 1, Ogre::PF_BYTE_RGBA, bytes.data());
  surface->blitToMemory(box);
  return bytes;
}

// Every report as a line of the operation, the widget's name and the
// values: "OnEnterId name 5", "OnMouseDown name 3 4 1 0", "OnFocus name 1".
class Qv7RecordingWidgetListener : public QV7::SWidgetListener {
 public:
  // Events without values pass an empty list, so their line ends at the widget's name.
  void OnEnter(QV7::SWidget* w) override { add("OnEnter", w, {}); }
  void OnExit(QV7::SWidget* w) override { add("OnExit", w, {}); }
  void OnInside(QV7::SWidget* w) override { add("OnInside", w, {}); }
  void OnEnterId(QV7::SWidget* w, const int32_t& id) override { add("OnEnterId", w, {id}); }
  void OnExitId(QV7::SWidget* w, const int32_t& id) override { add("OnExitId", w, {id}); }
  void OnMouseMove(QV7::SWidget* w, const int32_t& x, const int32_t& y, const QV7::MouseButtonId& b,
                   const int32_t& id) override
  {
    // Values are listed in the order of the parameters. The expected lines in the tests are
    // compared as whole strings, so changing the order here breaks them.
    add("OnMouseMove", w, {x, y, b, id});
  }
  void OnMouseDown(QV7::SWidget* w, const int32_t& x, const int32_t& y, const QV7::MouseButtonId& b,
                   const int32_t& id) override
  {
    add("OnMouseDown", w, {x, y, b, id});
  }
  void OnMouseUp(QV7::SWidget* w, const int32_t& x, const int32_t& y, const QV7::MouseButtonId& b,
                 const int32_t& id) override
  {
    add("OnMouseUp", w, {x, y, b, id});
  }
  void OnMouseWheel(QV7::SWidget* w, const int32_t& x, const int32_t& y, const int32_t& delta,
                    const int32_t& id) override
  {
    // The delta keeps its sign, so a step of -120 is written as "-120".
    add("OnMouseWheel", w, {x, y, delta, id});
  }
  void OnTouchAdd(QV7::SWidget* w, const int32_t& x, const int32_t& y, const int32_t& id) override
  {
    add("OnTouchAdd", w, {x, y, id});
  }
  void OnTouchRemove(QV7::SWidget* w, const int32_t& x, const int32_t& y, const int32_t& id) override
  {
    add("OnTouchRemove", w, {x, y, id});
  }
  void OnTouchUpdate(QV7::SWidget* w, const int32_t& x, const int32_t& y, const int32_t& a, const int32_t& b,
                     const int32_t& id) override
  {
    add("OnTouchUpdate", w, {x, y, a, b, id});
  }
  void OnKey(QV7::SWidget* w, const uint32_t& message, void* const& data, const uint32_t& code,
             const intptr_t& keyData) override
  {
    // The pointer is written as a decimal number, since the list holds integers: 0x1234 becomes
    // 4660. It is not dereferenced, so a test may pass any made-up address.
    add("OnKey", w, {message, reinterpret_cast<intptr_t>(data), code, keyData});
  }
  void OnScriptCall(QV7::SWidget* w, const QV7::SScriptFunction& f) override
  {
    // Built by hand because add takes integers and the arguments here are strings.
    std::string line = "OnScriptCall " + w->GetName() + " " + f.GetName();
    for (const std::string& a : f.GetArguments()) line += " " + a;
    lines_.push_back(line);
  }
  void OnFocus(QV7::SWidget* w, const bool& on) override { add("OnFocus", w, {on ? 1 : 0}); }
  void OnLoadStart(QV7::SWidget* w) override { add("OnLoadStart", w, {}); }
  void OnLoadEnd(QV7::SWidget* w) override { add("OnLoadEnd", w, {}); }
  void OnLoadError(QV7::SWidget* w, const int32_t& code, const std::string& text) override
  {
    // The text goes last because it may contain spaces itself.
    lines_.push_back("OnLoadError " + w->GetName() + " " + std::to_string(code) + " " + text);
  }
  std::vector<std::string> take()
  {
    // Swapping with an empty vector hands the lines over and clears the record in one step. Each
    // call thus returns what was heard since the one before, and a second call straight after
    // gives an empty vector.
    std::vector<std::string> taken;
    taken.swap(lines_);
    return taken;
  }

 private:
  // The widget's name is copied into the line during the event, so the lines can still be read
  // after the widget is deleted. The 64-bit list takes signed and unsigned 32-bit values alike
  // without changing them.
  void add(const char* what, QV7::SWidget* w, std::initializer_list<int64_t> values)
  {
    std::string line = std::string(what) + " " + w->GetName();
    for (int64_t v : values) line += " " + std::to_string(v);
    lines_.push_back(line);
  }
  std::vector<std::string> lines_;
};

// A widget type that draws nothing, keeps the input given to it as lines
// ("MouseDown 3 4 1") and counts its size changes; its pixels are opaque
// unless the test says otherwise, and its texture can be made again as if
// the renderer lacked non-power-of-two textures.
class Qv7TestWidget : public QV7::SWidget {
 public:
  using SWidget::SWidget;
  // The mouse methods are given no input id, so these lines end at the button or the delta, while
  // the listener's lines for the same event carry the id as well.
  void InjectMouseMove(int32_t x, int32_t y, QV7::MouseButtonId b) override { got("MouseMove", {x, y, b}); }
  void InjectMouseWheel(int32_t x, int32_t y, int32_t delta) override { got("MouseWheel", {x, y, delta}); }
  void InjectMouseDown(int32_t x, int32_t y, QV7::MouseButtonId b) override { got("MouseDown", {x, y, b}); }
  void InjectMouseUp(int32_t x, int32_t y, QV7::MouseButtonId b) override { got("MouseUp", {x, y, b}); }
  void InjectTouchAdd(int32_t x, int32_t y, int32_t id) override { got("TouchAdd", {x, y, id}); }
  // A touch's end brings the widget its id alone; the position can be seen in the listener's line.
  void InjectTouchRemove(int32_t id) override { got("TouchRemove", {id}); }
  void InjectTouchUpdate(int32_t x, int32_t y, int32_t a, int32_t b, int32_t id) override
  {
    got("TouchUpdate", {x, y, a, b, id});
  }
  void InjectKeyEvent(uint32_t message, void* data, intptr_t first, intptr_t second) override
  {
    got("Key", {message, reinterpret_cast<intptr_t>(data), first, second});
  }
  void InjectTextEvent(const std::string& text) override { input.push_back("Text " + text); }
  void LoadURL(const std::string&) override {}
  void LoadFile(const std::string&) override {}
  void RunScriptFunction(const std::string&, const std::vector<std::string>&) override {}
  // The predicate names transparent pixels and the method answers for opaque ones, hence the
  // negation. The empty case is tested first, because calling an empty std::function throws.
  bool CheckPixelAlpha(int32_t x, int32_t y) override { return !transparentAt || !transparentAt(x, y); }
  void remakeTexture(bool compensate)
  {
    // Set before CreateTexture runs, so that the new texture is made under the chosen setting.
    compensateNPOT_ = compensate;
    CreateTexture(true);
  }
  // Grows by one with each SetSizeImpl call and is not reset by the class, so a test that wants a
  // difference must note the value first.
  int sizeChanges = 0;
  // One entry per change in the order they came: true for a gain, false for a loss.
  std::vector<bool> focusChanges;
  // Grows until the test empties it; a test that checks step by step has to clear it between
  // steps.
  std::vector<std::string> input;
  // Gets widget pixels, not window pixels, and returns true where the widget is see-through. Left
  // empty, the whole widget counts as opaque.
  std::function<bool(int32_t, int32_t)> transparentAt;

 protected:
  void SetFocusImpl(bool on) override { focusChanges.push_back(on); }
  void SetTransparencyImpl(bool) override {}
  void SetKeyboardEnableImpl(bool) override {}
  void SetMouseEnableImpl(bool) override {}
  void SetSizeImpl(uint16_t, uint16_t) override { sizeChanges++; }

 private:
  void got(const char* what, std::initializer_list<int64_t> values)
  {
    std::string line = what;
    for (int64_t v : values) line += " " + std::to_string(v);
    input.push_back(line);
  }
};

// Makes test widgets on the heap for the three ways the manager can place one: over a viewport
// with a z-order, over a viewport without one, and on a material. The manager picks this factory
// by the type name it was registered under, so it must be registered before the first CreateWidget
// call for that type.
class Qv7TestWidgetFactory : public QV7::SWidgetFactory {
 public:
  explicit Qv7TestWidgetFactory(const std::string& type = "TestWidget") : SWidgetFactory(type) {}

 protected:
  QV7::SWidget* CreateWidgetImpl(QV7::SScene* s, const std::string& n, int32_t x, int32_t y, uint16_t w,
                                 uint16_t h, QV7::SViewPort* v, uint32_t z) override
  {
    return new Qv7TestWidget(s, n, x, y, w, h, v, z, "TestWidget");
  }
  QV7::SWidget* CreateWidgetImpl(QV7::SScene* s, const std::string& n, int32_t x, int32_t y, uint16_t w,
                                 uint16_t h, QV7::SViewPort* v) override
  {
    return new Qv7TestWidget(s, n, x, y, w, h, v, "TestWidget");
  }
  QV7::SWidget* CreateWidgetImpl(QV7::SScene* s, const std::string& n, uint16_t w, uint16_t h, QV7::SMaterial* m,
                                 uint16_t t, uint16_t p, uint16_t u) override
  {
    return new Qv7TestWidget(s, n, w, h, m, t, p, u, "TestWidget");
  }
  // Pairs with the plain new in the three methods above; a factory that obtains its memory
  // otherwise needs its own version, as the one below has.
  void DeleteWidgetImpl(QV7::SWidget* widget) override { delete widget; }
};

// Makes every widget of its type in one block, so that a widget made after
// a deletion has the deleted one's address: one widget at a time.
class Qv7OneBlockWidgetFactory : public QV7::SWidgetFactory {
 public:
  // One constant serves both the registration and the widgets' own type, so the two cannot drift
  // apart.
  static constexpr const char* kType = "OneBlockWidget";
  Qv7OneBlockWidgetFactory() : SWidgetFactory(kType) {}
  // Lets a test compare a widget's address with the block's.
  void* block() { return block_; }

 protected:
  QV7::SWidget* CreateWidgetImpl(QV7::SScene* s, const std::string& n, int32_t x, int32_t y, uint16_t w,
                                 uint16_t h, QV7::SViewPort* v, uint32_t z) override
  {
    // Placement new allocates nothing and does not check that the block is free, so the former
    // widget must have been deleted before the next is made.
    return new (block_) Qv7TestWidget(s, n, x, y, w, h, v, z, kType);
  }
  QV7::SWidget* CreateWidgetImpl(QV7::SScene* s, const std::string& n, int32_t x, int32_t y, uint16_t w,
                                 uint16_t h, QV7::SViewPort* v) override
  {
    return new (block_) Qv7TestWidget(s, n, x, y, w, h, v, kType);
  }
  QV7::SWidget* CreateWidgetImpl(QV7::SScene* s, const std::string& n, uint16_t w, uint16_t h, QV7::SMaterial* m,
                                 uint16_t t, uint16_t p, uint16_t u) override
  {
    return new (block_) Qv7TestWidget(s, n, w, h, m, t, p, u, kType);
  }
  // Runs the destructor alone, since the memory belongs to the factory and was not allocated with
  // new; delete here would be undefined behaviour. The block can then be used again.
  void DeleteWidgetImpl(QV7::SWidget* widget) override { widget->~SWidget(); }

 private:
  // A plain byte array may start at any address, so the alignment has to be asked for. The block
  // dies with the factory, which must therefore outlive its widget.
  alignas(Qv7TestWidget) unsigned char block_[sizeof(Qv7TestWidget)];
};

// Registers a listener and the test widget type with the manager for each test and takes them out
// again afterwards. The manager holds plain pointers to both while the fixture owns them, which is
// why TearDown must undo the registrations before the members go.
class Qv7WidgetTest : public Qv7BufferSceneTest {
 protected:
  Qv7WidgetTest() : Qv7BufferSceneTest("widgets") {}
  void SetUp() override
  {
    Qv7BufferSceneTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so without this check
    // the set-up would go on with a fixture that is half made.
    if (HasFatalFailure()) return;
    v_ = wholeViewport();
    manager().AddWidgetListener(&listener_);
    testFactory_ = std::make_unique<Qv7TestWidgetFactory>();
    manager().AddWidgetFactory(testFactory_.get());
    qv7TakeLines();
  }
  void TearDown() override
  {
    // TearDown also runs after a failed set-up, and a test may have ended the manager itself, so
    // the pointer is asked for and checked.
    if (QV7::SWidgetManager* m = QV7::SWidgetManager::getSingletonPtr()) {
      // Widgets go first, while the factory that has to delete them is still registered.
      for (const auto& [name, widget] : m->GetWidgetList()) m->DeleteWidget(widget);
      m->RemoveWidgetListener(&listener_);
      try {
        // The factory is null when SetUp returned early.
        if (testFactory_) m->RemoveWidgetFactory(testFactory_.get());
      } catch (const Ogre::ItemIdentityException&) {
        // The test removed it itself.
      }
    }
    // Destroyed after its removal from the manager, which would otherwise be left with a dangling
    // pointer.
    testFactory_.reset();
    Qv7BufferSceneTest::TearDown();
  }
  static QV7::SWidgetManager& manager() { return QV7::SWidgetManager::getSingleton(); }

  QV7::SWidget* overlay(const std::string& name, int32_t x = 10, int32_t y = 20, uint16_t w = 64, uint16_t h = 32,
                        uint32_t z = 0, const std::string& type = "TestWidget")
  {
    // Passing a z-order selects the overload that makes an overlay. The default place covers (10,
    // 20) to (74, 52) in the window.
    return manager().CreateWidget(s_, name, x, y, w, h, v_, z, type);
  }
  QV7::SWidget* rectangle(const std::string& name, int32_t x = 10, int32_t y = 20, uint16_t w = 64,
                          uint16_t h = 32, const std::string& type = "TestWidget")
  {
    // The same call without a z-order selects the overload for a rectangle.
    return manager().CreateWidget(s_, name, x, y, w, h, v_, type);
  }
  // A scene material of one pass with one texture unit showing `texture`.
  QV7::SMaterial* texturedMaterial(const std::string& name, const std::string& texture = "")
  {
    // Creating a second material of the same name in this group throws, so each call in a test
    // needs a name of its own.
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, s_->GetGroupName());
    // A newly created Ogre material already has one technique with one pass, so the unit is all
    // that has to be added.
    Ogre::TextureUnitState* unit = m->getTechnique(0)->getPass(0)->createTextureUnitState();
    if (!texture.empty()) unit->setTextureName(texture);
    return s_->CreateMaterial(s_->GetGroupName(), name, false);
  }
  static std::vector<uint8_t> readBack(const Ogre::TexturePtr& texture) { return qv7ReadBack(texture); }

  // Null until SetUp has passed the base fixture's part.
  QV7::SViewPort* v_ = nullptr;
  Qv7RecordingWidgetListener listener_;
  std::unique_ptr<Qv7TestWidgetFactory> testFactory_;
};
