// "QV7Widget.pkg" in process: the scene fixture's scene "main" (s) with a
// camera on the buffer's window in viewport v, an overlay bitmap widget w
// of 64 by 32 at (40, 30), a 16 by 8 bitmap bmp, and widget types of the
// tests' own: one that keeps the calls it is asked to run, and one whose
// widgets all live in one block, so that a widget made after another's
// end has that one's address.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/natives/qv7_widget_events.h"
#include "plugins/qv7engine/natives/qv7_widget_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"
#include "plugins/qv7engine/widgets/tests/qv7_widget_fixture.h"

// Keeps each script call it is asked to run.
class Qv7CallRecordingWidget : public Qv7TestWidget {
 public:
  using Qv7TestWidget::Qv7TestWidget;
  void RunScriptFunction(const std::string& name, const std::vector<std::string>& arguments) override
  {
    calls.emplace_back(name, arguments);
  }
  std::vector<QV7::SScriptFunction> calls;
};

class Qv7CallRecordingFactory : public QV7::SWidgetFactory {
 public:
  static constexpr const char* kType = "CallRecording";
  Qv7CallRecordingFactory() : SWidgetFactory(kType) {}

 protected:
  QV7::SWidget* CreateWidgetImpl(QV7::SScene* s, const std::string& n, int32_t x, int32_t y, uint16_t w, uint16_t h,
                                 QV7::SViewPort* v, uint32_t z) override
  {
    return new Qv7CallRecordingWidget(s, n, x, y, w, h, v, z, kType);
  }
  QV7::SWidget* CreateWidgetImpl(QV7::SScene* s, const std::string& n, int32_t x, int32_t y, uint16_t w, uint16_t h,
                                 QV7::SViewPort* v) override
  {
    return new Qv7CallRecordingWidget(s, n, x, y, w, h, v, kType);
  }
  QV7::SWidget* CreateWidgetImpl(QV7::SScene* s, const std::string& n, uint16_t w, uint16_t h, QV7::SMaterial* m,
                                 uint16_t t, uint16_t p, uint16_t u) override
  {
    return new Qv7CallRecordingWidget(s, n, w, h, m, t, p, u, kType);
  }
  void DeleteWidgetImpl(QV7::SWidget* widget) override { delete widget; }
};

class Qv7WidgetNativesTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    s_ = setUpWithMainScene();
    if (!s_) return;
    ASSERT_EQ(load("typeof v = QV7_VIEWPORT;; typeof cam = QV7_OBJECT;; typeof w = QV7_WIDGET;;\n"
                   "typeof bmp = ObjBitmap;; typeof other = QV7_WIDGET;; typeof dead = QV7_WIDGET;;\n"
                   "fun mk() = set cam = QV7CameraCreate s \"cam\";\n"
                   "  set v = QV7ViewportCreate _channel _buf cam 0.0 0.0 1.0 1.0 0;\n"
                   "  set w = QV7BitmapWidgetCreate s v \"w\" 40 30 64 32 0;\n"
                   "  set bmp = _FILLbitmap _CRbitmap _channel 16 8 0x336699; 1;;",
                   "widgetfixture"),
              0);
    ScriptTest::call("mk");
    ASSERT_EQ(result, "1");
    ready_ = true;
    w_ = widget("w");
    ASSERT_NE(w_, nullptr);
    // A factory owns a resource group from its making to its end: both
    // live within the root's life.
    recording_ = std::make_unique<Qv7CallRecordingFactory>();
    sameBlock_ = std::make_unique<Qv7OneBlockWidgetFactory>();
    manager().AddWidgetFactory(recording_.get());
    manager().AddWidgetFactory(sameBlock_.get());
    subject_ = "w";
    seen();
  }
  void TearDown() override
  {
    if (ready_) on("_DSbitmap bmp; 0", "s");
    // The widgets of the tests' types go before their factories.
    if (QV7::SWidgetManager* widgets = QV7::SWidgetManager::getSingletonPtr()) {
      for (const auto& [name, widget] : widgets->GetWidgetList()) {
        const std::string type = widget->GetType();
        if (type == Qv7CallRecordingFactory::kType || type == Qv7OneBlockWidgetFactory::kType) {
          if (OBJfindTH(&m, QV7plugin.types[QV7T_WIDGET], handle(widget)) >= 0)
            OBJdelTH(&m, QV7plugin.types[QV7T_WIDGET], handle(widget));
          else
            widgets->DeleteWidget(widget);
        }
      }
      for (QV7::SWidgetFactory* f : {static_cast<QV7::SWidgetFactory*>(recording_.get()),
                                     static_cast<QV7::SWidgetFactory*>(sameBlock_.get())}) {
        try {
          if (f) widgets->RemoveWidgetFactory(f);
        } catch (const Ogre::Exception&) {
          // A restart's new manager never had it.
        }
      }
    }
    recording_.reset();
    sameBlock_.reset();
    Qv7SceneNativesTest::TearDown();
  }

  static QV7::SWidgetManager& manager() { return QV7::SWidgetManager::getSingleton(); }
  QV7::SWidget* widget(const std::string& name)
  {
    const QV7::SWidgetManager::WidgetMap list = manager().GetWidgetList();
    const auto it = list.find(name);
    return it == list.end() ? nullptr : it->second;
  }
  QV7::SWindow* window() { return kivoRoot->GetRenderWindowList().begin()->second; }
  void setGlobal(const char* name, int32_t value)
  {
    const int32_t d = declaration(name);
    ASSERT_GE(d, 0) << name;
    MMstore(&m, d, VAR_VALUE, value);
  }
  // An overlay widget of a type on v, bound to a script object in the
  // global, as the bitmap natives bind theirs.
  QV7::SWidget* bound(const char* global, const std::string& name, const std::string& type, int32_t x = 40,
                      int32_t y = 30, uint16_t width = 64, uint16_t height = 32)
  {
    auto* viewport = held<QV7::SViewPort>(valueOf("v"));
    QV7::SWidget* made = manager().CreateWidget(s_, name, x, y, width, height, viewport, 0, type);
    int32_t channel = NIL;
    EXPECT_TRUE(QV7sceneArgs::channelOf(&m, s_, channel));
    m.pp = envSlot_;
    EXPECT_EQ(createWidget(&m, channel, made, QV7T_VIEWPORT, viewport), 0);
    setGlobal(global, MMget(&m, 0));
    m.pp = envSlot_;
    return made;
  }
  // The lines since the last call but the widgets' texture-making ones.
  std::vector<LoggedLine> said()
  {
    std::vector<LoggedLine> kept;
    for (LoggedLine& l : seen())
      if (l.text.rfind(">>>> Widget texture creation : ", 0) != 0) kept.push_back(std::move(l));
    return kept;
  }
  // The result word of the source run on the subject; for results that are
  // objects.
  int32_t word(const std::string& source, const char* global = nullptr)
  {
    const int32_t r = runOn(source, global);
    m.pp = envSlot_;
    return r;
  }

  QV7::SScene* s_ = nullptr;
  QV7::SWidget* w_ = nullptr;
  std::unique_ptr<Qv7CallRecordingFactory> recording_;
  std::unique_ptr<Qv7OneBlockWidgetFactory> sameBlock_;
  bool ready_ = false;
};
