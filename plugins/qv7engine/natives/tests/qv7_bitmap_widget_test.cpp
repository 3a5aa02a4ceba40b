// "QV7BmpWidget.pkg", "QV7FLH.pkg" and "QV7Wwidget.pkg" in process: the
// rows, the creating natives' checks and lines, the blits from bitmaps and
// pixel buffers, widgets going with their parents, and the two packages of
// control kinds this runtime lacks, through scripts on the engine loaded
// on Xvfb.
#include <OgreTechnique.h>

#include <string>
#include <vector>

#include "plugins/pixel_memory.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/tests/qv7_signature.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/natives/qv7_bitmap_widget_natives.h"
#include "plugins/qv7engine/natives/qv7_control_natives.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"
#include "plugins/qv7engine/widgets/qv7_bitmap_widget.h"
#include "plugins/qv7engine/widgets/qv7_widget_manager.h"
#include "plugins/qv7engine/widgets/tests/qv7_widget_fixture.h"

using namespace QV7;

namespace {

// The arrays of this type are compared with the registered rows by position, so the order of their
// entries counts as much as their text.
struct Row {
  const char* name;
  const char* signature;
};
// The first entry doubles as the search key for the whole package, so it has to be a name that no
// other package registers earlier.
const Row kBitmapRows[] = {
    {"QV7BitmapWidgetCreate", "fun [QV7_SCENE QV7_VIEWPORT S I I I I I] QV7_WIDGET"},
    {"QV7BitmapWidgetCreateBackground", "fun [QV7_SCENE QV7_VIEWPORT S I I I I] QV7_WIDGET"},
    {"QV7BitmapWidgetCreateOnMaterial", "fun [QV7_SCENE QV7_MATERIAL S I I I I I] QV7_WIDGET"},
    {"QV7BitmapWidgetBlit", "fun [QV7_WIDGET ObjBitmap] I"},
    {"QV7BitmapWidgetBlitAlpha", "fun [QV7_WIDGET AlphaBitmap] I"},
    {"QV7BitmapWidgetBlitBuffer", "fun [QV7_WIDGET ObjBuff I I I] I"},
};
// The control natives with arguments of their types.
struct ControlRow {
  const char* name;
  const char* signature;
  // Source text put straight after the native's name. The letters s and v and the word page are
  // the fixture's globals, so these strings compile only after the fixture's SetUp has run its
  // script.
  const char* args;
};
// The natives that take a widget are given nil, since the three creating rows answer nil and leave
// no widget to pass on. The expected line is the same either way: the missing kind is reported
// even for a nil widget.
const ControlRow kFlashRows[] = {
    {"QV7FlashControlCreate", "fun [QV7_SCENE QV7_VIEWPORT S I I I I I] QV7_WIDGET", "s v \"f\" 0 0 8 8 0"},
    {"QV7FlashControlCreateBackground", "fun [QV7_SCENE QV7_VIEWPORT S I I I I] QV7_WIDGET", "s v \"f\" 0 0 8 8"},
    {"QV7FlashControlCreateOnMaterial", "fun [QV7_SCENE QV7_MATERIAL S I I I I I] QV7_WIDGET",
     "s page \"f\" 8 8 0 0 0"},
    {"QV7FlashControlSetQuality", "fun [QV7_WIDGET I] I", "nil 2"},
    {"QV7FlashControlGetScaleMode", "fun [QV7_WIDGET] I", "nil"},
    {"QV7FlashControlGetQuality", "fun [QV7_WIDGET] I", "nil"},
    {"QV7FlashControlSetScaleMode", "fun [QV7_WIDGET I] I", "nil 1"},
    {"QV7FlashControlGoToFrame", "fun [QV7_WIDGET I] I", "nil 3"},
    {"QV7FlashControlPlay", "fun [QV7_WIDGET] I", "nil"},
    {"QV7FlashControlRewind", "fun [QV7_WIDGET] I", "nil"},
    {"QV7FlashControlStop", "fun [QV7_WIDGET] I", "nil"},
};
const ControlRow kWindowRows[] = {
    {"QV7ObjWindowWidgetCreate", "fun [QV7_SCENE QV7_VIEWPORT S I I I I I ObjWin] QV7_WIDGET",
     "s v \"w\" 0 0 8 8 0 nil"},
    {"QV7ObjWindowWidgetCreateBackground", "fun [QV7_SCENE QV7_VIEWPORT S I I I I ObjWin] QV7_WIDGET",
     "s v \"w\" 0 0 8 8 nil"},
    {"QV7ObjWindowWidgetCreateOnMaterial", "fun [QV7_SCENE QV7_MATERIAL S I I I I I ObjWin] QV7_WIDGET",
     "s page \"w\" 8 8 0 0 0 nil"},
    {"QV7ObjWindowWidgetBlit", "fun [QV7_WIDGET ObjWin] I", "nil nil"},
    {"QV7ObjWindowWidgetGetBorderVisible", "fun [QV7_WIDGET] I", "nil"},
    {"QV7ObjWindowWidgetSetBorderVisible", "fun [QV7_WIDGET I] I", "nil 1"},
};

// The rows of a package from its first name on.
template <class R, size_t N>
void expectRows(const R (&want)[N])
{
  // One table holds the rows of the whole plug-in, so a package is found by searching for its
  // first name, and the next N rows must be its own without a gap.
  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  size_t first = 0;
  while (first < rows.size() && rows[first].name != want[0].name) first++;
  // Also catches a package that is missing altogether: the search then stops at rows.size(), so
  // with 100 rows and N = 6 the check is 106 <= 100 and fails before the loop can read past the
  // end. The assertion returns from this helper alone, so the caller still goes on to the next
  // package.
  ASSERT_LE(first + N, rows.size()) << want[0].name;
  for (size_t i = 0; i < N; i++) {
    const RegisteredRow& r = rows[first + i];
    EXPECT_EQ(r.name, want[i].name) << i;
    EXPECT_EQ(r.signature, want[i].signature) << r.name;
    // The argument count is registered apart from the signature text, so the two can drift. For
    // "fun [QV7_WIDGET I I] I" the arity worked out from the text would be 3, and argc has to say
    // the same.
    EXPECT_EQ(r.argc, qv7sig::arity(r.signature)) << r.name;
  }
}

}  // namespace

// A scene "main" (s) with its camera on the buffer's window in viewport v,
// a material "page" of one texture unit (page) and the plain "bare" (bare).
class Qv7BitmapWidgetNativesTest : public Qv7SceneNativesTest {
 protected:
  void SetUp() override
  {
    // A null scene means the base set-up failed. Returning here leaves ready_ false, and TearDown
    // then skips the script that names globals which were not declared.
    s_ = setUpWithMainScene();
    if (!s_) return;
    // The globals are declared before any test needs them because scripts can only assign to a
    // declared name. Those that mk does not set stay nil until a test fills them, which TearDown
    // relies on.
    ASSERT_EQ(load("typeof v = QV7_VIEWPORT;; typeof cam = QV7_OBJECT;; typeof page = QV7_MATERIAL;;\n"
                   "typeof bare = QV7_MATERIAL;; typeof w = QV7_WIDGET;; typeof bmp = ObjBitmap;;\n"
                   "typeof other = QV7_WIDGET;; typeof buf = ObjBuff;; typeof white = QV7_MATERIAL;;\n"
                   "typeof a8 = ObjBitmap8;; typeof pair = AlphaBitmap;; typeof plain = AlphaBitmap;;\n"
                   "fun mk() = set cam = QV7CameraCreate s \"cam\";\n"
                   "  set v = QV7ViewportCreate _channel _buf cam 0.0 0.0 1.0 1.0 0;\n"
                   "  set page = QV7MaterialCreate s \"page\" nil; set bare = QV7MaterialCreate s \"bare\" nil;\n"
                   "  set bmp = _FILLbitmap _CRbitmap _channel 16 8 0x336699; 1;;",
                   "widgets"),
              0);
    ScriptTest::call("mk");
    ASSERT_EQ(result, "1");
    // Set as soon as mk has made the bitmap and before the checks below, so that a failure in one
    // of them still gets the bitmap released in TearDown.
    ready_ = true;
    page_ = s_->GetMaterial(s_->GetGroupName(), "page", false);
    ASSERT_NE(page_, nullptr);
    // Gives page the texture unit that a widget on a material needs at technique 0, pass 0, unit
    // 0. The material bare is left without one, which is how the refusal test reaches the "not
    // enough Texture" line.
    page_->getOgreMaterialPointer()->getTechnique(0)->getPass(0)->createTextureUnitState();
    // Scripts passed to on() without a global's name see this one as o, so a test that sets w can
    // write "QV7BitmapWidgetBlit o bmp" and mean its widget.
    subject_ = "w";
    // Reading the log also empties it. Calling it here drops the lines of the set-up, so a test
    // compares just what its own calls logged.
    seen();
  }
  // bmp exists whenever ready_ is true, while a8, pair and plain are filled by some tests alone,
  // hence the nil checks on them. The base TearDown comes last because the releasing script still
  // needs a running engine.
  void TearDown() override
  {
    // The bitmaps are the 2-D plug-in's: given back before its end.
    if (ready_) on("_DSbitmap bmp; if a8 != nil then _DSbitmap8 a8 else nil; if pair != nil then _DSalphaBitmap pair "
               "else nil; if plain != nil then _DSalphaBitmap plain else nil; 0",
               "s");
    Qv7SceneNativesTest::TearDown();
  }
  static SWidgetManager& widgets() { return SWidgetManager::getSingleton(); }
  // For values made in C++ that no script expression yields, such as a pointer or a hand-bound
  // object. An undeclared name fails the assertion, which leaves this helper but not the test that
  // called it.
  void setGlobal(const char* name, int32_t value)
  {
    const int32_t v = declaration(name);
    ASSERT_GE(v, 0) << name;
    MMstore(&m, v, VAR_VALUE, value);
  }
  // Null when no widget has the name, so the same lookup serves to prove that one was made and
  // that one is gone. The pointer is the manager's and must not be used after the widget's object,
  // or its parent, has ended.
  SWidget* widget(const std::string& name)
  {
    const SWidgetManager::WidgetMap list = widgets().GetWidgetList();
    const auto it = list.find(name);
    return it == list.end() ? nullptr : it->second;
  }
  // Runs the source on nothing; nil or not.
  bool nilOf(const std::string& source) { return gaveNil(source, "s"); }

  // Set back to null by the test that ends the scene itself, so that no stale pointer is left for
  // the tear-down.
  SScene* s_ = nullptr;
  SMaterial* page_ = nullptr;
  bool ready_ = false;  // the set-up's globals exist
};

TEST_F(Qv7BitmapWidgetNativesTest, ThePackagesHaveTheirRowsInOrder)
{
  // A row added to a package without its entry here, or the reverse, stops the build, so the
  // run-time comparison cannot pass over a tail of unchecked rows.
  static_assert(std::size(kBitmapRows) == QV7_BITMAP_WIDGET_ROWS && std::size(kFlashRows) == QV7_FLASH_CONTROL_ROWS &&
                std::size(kWindowRows) == QV7_WINDOW_WIDGET_ROWS);
  expectRows(kBitmapRows);
  expectRows(kFlashRows);
  expectRows(kWindowRows);
}

// The three forms make their widget of type "BitmapWidget", bound under
// its viewport's or material's object on the scene's channel.
TEST_F(Qv7BitmapWidgetNativesTest, TheThreeFormsMakeTheirWidgets)
{
  ASSERT_FALSE(nilOf("set w = QV7BitmapWidgetCreate s v \"over\" 40 30 64 32 (-5)"));
  SWidget* over = widget("over");
  ASSERT_NE(over, nullptr);
  EXPECT_TRUE(over->GetIsOverlayed());
  EXPECT_EQ(over->GetType(), "BitmapWidget");
  EXPECT_EQ(over->GetPosition(), std::make_pair(40, 30));
  EXPECT_EQ(over->GetSize(), std::make_pair(uint16_t(64), uint16_t(32)));
  EXPECT_EQ(over->_GetFullZOrder(), 5u) << "the z-order's absolute value";
  // Looks the object up from the widget's side, by type and handle, and the next check goes the
  // other way, from the script's value to the widget. Together they show that both ends of the
  // binding agree.
  const int32_t o = OBJfindTH(&m, QV7plugin.types[QV7T_WIDGET], handle(over));
  ASSERT_GE(o, 0);
  EXPECT_EQ(held<SWidget>(valueOf("w")), over);

  // A nil integer reads as -1, so nil and (-1) are the same to the native and both give 0. The
  // absolute value starts to matter below that: (-5) above gives 5, whereas (-1) does not give 1.
  for (const char* z : {"nil", "(-1)"}) {
    // Each round needs its own name, "znil" and then "zminus", because a second widget under a
    // name already in use is refused.
    const std::string name = std::string("z") + (z[0] == 'n' ? "nil" : "minus");
    ASSERT_FALSE(nilOf("QV7BitmapWidgetCreate s v \"" + name + "\" 0 0 8 8 " + z)) << z;
    EXPECT_EQ(widget(name)->_GetFullZOrder(), 0u) << z;
  }
  ASSERT_FALSE(nilOf("QV7BitmapWidgetCreate s v \"xy\" nil nil 8 8 1"));
  EXPECT_EQ(widget("xy")->GetPosition(), std::make_pair(-1, -1)) << "a nil x or y reads -1";

  ASSERT_FALSE(nilOf("QV7BitmapWidgetCreateBackground s v \"back\" 0 0 320 240"));
  EXPECT_TRUE(widget("back")->GetIs2DRect());
  ASSERT_FALSE(nilOf("QV7BitmapWidgetCreateOnMaterial s page \"onPage\" 32 16 0 0 0"));
  // The material keeps a link to its widget. That link is what makes a second creation on the same
  // material fail in the next test.
  EXPECT_EQ(page_->GetAssociatedWidget(), widget("onPage"));
}

// Each refusal: nil, its line when it has one, and no widget made.
TEST_F(Qv7BitmapWidgetNativesTest, CreationRefusalsAndTheirLines)
{
  // These two stay alive for the whole table. "taken" is an overlay and "shown" sits on a
  // material, yet both names are refused to the viewport forms: one set of names serves every
  // form. "shown" also makes page occupied.
  ASSERT_FALSE(nilOf("QV7BitmapWidgetCreate s v \"taken\" 0 0 8 8 0"));
  ASSERT_FALSE(nilOf("QV7BitmapWidgetCreateOnMaterial s page \"shown\" 8 8 0 0 0"));
  // After mkdead the globals still hold values, but their objects have ended. That differs from a
  // nil argument: nil is refused silently, while a dead viewport or material has a line of its
  // own.
  ASSERT_EQ(load("typeof deadV = QV7_VIEWPORT;; typeof deadM = QV7_MATERIAL;; typeof white = QV7_MATERIAL;;\n"
                 "fun mkdead() = set deadV = QV7ViewportCreate _channel _buf cam 0.0 0.0 0.5 0.5 1;\n"
                 "  QV7ViewportDestroy deadV; set deadM = QV7MaterialCreate s \"doomed\" nil;\n"
                 "  QV7MaterialDestroy deadM; 1;;",
                 "dead"),
            0);
  ScriptTest::call("mkdead");
  ASSERT_EQ(result, "1");
  // The renderer's own BaseWhite, as a script gets it.
  SMaterial* white = s_->CreateMaterial(Ogre::RGN_INTERNAL, "BaseWhite", false);
  ASSERT_NE(white, nullptr);
  int32_t channel = NIL;
  ASSERT_TRUE(QV7sceneArgs::channelOf(&m, s_, channel));
  m.pp = envSlot_;
  // Leaves the material's object on top of the machine's stack. It has to be stored in the global
  // before pp is put back, since that drops it from the stack.
  ASSERT_EQ(createOrRetrieveKivoMaterialAndSendToVM(&m, channel, s_, white), 0);
  setGlobal("white", MMget(&m, 0));
  m.pp = envSlot_;
  seen();
  const std::vector<LoggedLine> none;
  // An empty list of lines is an expectation too: the call must then give nil without logging.
  struct Case {
    std::string source;
    std::vector<LoggedLine> lines;
  };
  const std::string exception = "An exception has occurred while creating bitmap widget: ";
  // Nearly every case has one bad argument, so its line tells which check refused it. The last has
  // two: page has a single texture unit, so index 1 is out of range as well, and the expected line
  // shows that an occupied material is refused before its indices are looked at. The case with
  // index 1 for the technique, then the pass, then unit 0 on bare, walk through the three index
  // checks in turn.
  const std::vector<Case> cases = {
      {"QV7BitmapWidgetCreate nil v \"a\" 0 0 8 8 0", none},
      {"QV7BitmapWidgetCreate s nil \"a\" 0 0 8 8 0", none},
      {"QV7BitmapWidgetCreate s v nil 0 0 8 8 0", none},
      {"QV7BitmapWidgetCreate s v \"a\" 0 0 nil 8 0", none},
      {"QV7BitmapWidgetCreate s v \"a\" 0 0 8 (-1) 0", none},
      {"QV7BitmapWidgetCreate s v \"a\" 0 0 (-8) 8 0", none},
      {"QV7BitmapWidgetCreate s deadV \"a\" 0 0 8 8 0", {{16, "vp is NULL \n"}}},
      {"QV7BitmapWidgetCreate s v \"\" 0 0 8 8 0", {{16, "name is NULL \n"}}},
      {"QV7BitmapWidgetCreateBackground s deadV \"a\" 0 0 8 8", {{16, "vp is NULL \n"}}},
      {"QV7BitmapWidgetCreate s v \"taken\" 0 0 8 8 0",
       {{16, exception + "Cannot create a widget named \"taken\", a widget with the same name already exists!\n"}}},
      {"QV7BitmapWidgetCreateBackground s v \"shown\" 0 0 8 8",
       {{16, exception + "Cannot create a widget named \"shown\", a widget with the same name already exists!\n"}}},
      {"QV7BitmapWidgetCreateOnMaterial nil page \"a\" 8 8 0 0 0", none},
      {"QV7BitmapWidgetCreateOnMaterial s nil \"a\" 8 8 0 0 0", none},
      {"QV7BitmapWidgetCreateOnMaterial s bare \"a\" 8 8 (-1) 0 0", none},
      {"QV7BitmapWidgetCreateOnMaterial s bare \"a\" 8 8 0 nil 0", none},
      {"QV7BitmapWidgetCreateOnMaterial s bare \"a\" 8 8 0 0 (-2)", none},
      {"QV7BitmapWidgetCreateOnMaterial s bare \"a\" nil 8 0 0 0", none},
      {"QV7BitmapWidgetCreateOnMaterial s deadM \"a\" 8 8 0 0 0", {{16, "material==NULL\n"}}},
      {"QV7BitmapWidgetCreateOnMaterial s page \"a\" 8 8 0 0 0",
       {{16, "QV7BitmapWidgetCreateOnMaterial : page already have a widget on it!\n"}}},
      {"QV7BitmapWidgetCreateOnMaterial s bare \"\" 8 8 0 0 0", {{16, "name is NULL \n"}}},
      {"QV7BitmapWidgetCreateOnMaterial s white \"a\" 8 8 0 0 0",
       {{2, "Can't load Bitmap Control : Material BaseWhite is Protected!\n"},
        {16, "Material BaseWhite is Protected \n"}}},
      {"QV7BitmapWidgetCreateOnMaterial s bare \"a\" 8 8 1 0 0",
       {{2, "Can't load Bitmap widget : Material has not enough Technique! \n"}}},
      {"QV7BitmapWidgetCreateOnMaterial s bare \"a\" 8 8 0 1 0",
       {{2, "Can't load Bitmap widget : Material has not enough Pass! \n"}}},
      {"QV7BitmapWidgetCreateOnMaterial s bare \"a\" 8 8 0 0 0",
       {{2, "Can't load Bitmap widget : Material has not enough Texture! \n"}}},
      {"QV7BitmapWidgetCreateOnMaterial s page \"a\" 8 8 0 0 1",
       {{16, "QV7BitmapWidgetCreateOnMaterial : page already have a widget on it!\n"}}},
  };
  // Taken once before the loop, so a widget left behind by any case, under whatever name, fails
  // that case and those after it.
  const size_t made = widgets().GetWidgetList().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_TRUE(nilOf(c.source));
    EXPECT_EQ(seen(), c.lines);
    EXPECT_EQ(widgets().GetWidgetList().size(), made);
  }
  EXPECT_EQ(widget("a"), nullptr);
}

// Blits into an overlay widget: a bitmap, a bitmap with its alpha layer
// (a nil layer uploads the colour alone), raw pixels of 3 or 4 bytes (132
// is 4), and the checks of the widget, its type and the buffer.
TEST_F(Qv7BitmapWidgetNativesTest, BlitsFillTheWidgetsTexture)
{
  // The widget is 16 by 8, the size of the bitmap made in mk, so the blits need no scaling and
  // byte 0 of the texture is the first pixel's.
  ASSERT_FALSE(nilOf("set w = QV7BitmapWidgetCreate s v \"pic\" 0 0 16 8 0"));
  auto* pic = static_cast<SBitmapWidget*>(widget("pic"));
  EXPECT_EQ(on("QV7BitmapWidgetBlit o bmp"), "1");
  ASSERT_TRUE(pic->GetTexture());
  EXPECT_EQ(pic->GetTexture()->getWidth(), 16u);
  EXPECT_FALSE(pic->GetBufferAlpha());
  // The 2-D plug-in's colour 0x336699 is red 0x99, green 0x66, blue 0x33.
  std::vector<uint8_t> back = qv7ReadBack(pic->GetTexture());
  EXPECT_EQ((std::vector<int>{back[0], back[1], back[2]}), (std::vector<int>{0x99, 0x66, 0x33}));

  EXPECT_EQ(on("set plain = _CRalphaBitmap _channel bmp nil nil nil; QV7BitmapWidgetBlitAlpha o plain"), "1");
  EXPECT_FALSE(pic->GetBufferAlpha()) << "a nil layer: the colour alone";
  // The layer and the pair are kept in globals so that TearDown can release them. The layer's
  // value, 128, must come back unchanged as the fourth byte of the first pixel.
  EXPECT_EQ(on("set a8 = _FILLbitmap8 _CRbitmap8 _channel 16 8 128; set pair = _CRalphaBitmap _channel bmp a8 nil nil;"
               " QV7BitmapWidgetBlitAlpha o pair"),
            "1");
  EXPECT_TRUE(pic->GetBufferAlpha());
  back = qv7ReadBack(pic->GetTexture());
  EXPECT_EQ(back[3], 128);

  // Raw pixels: 4 bytes (132 counted as 4), then 3; 2 changes nothing.
  std::vector<uint8_t> pixels(16 * 8 * 4, 0);
  // The bytes go in as 200, 100, 50, 255 and are read back as 50, 100, 200, 255: raw pixels have
  // blue first, the read-back has red first. Three different values make a missed or doubled swap
  // show.
  for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = 200, pixels[i + 1] = 100, pixels[i + 2] = 50, pixels[i + 3] = 255;
  // Records the address with its length, 16 * 8 * 4 = 512 bytes. The native can then measure a
  // script's width, height and pixel size against it, which a bare pointer would not allow.
  PXregister(pixels.data(), int64_t(pixels.size()));
  // The push turns the pointer into a value of the machine and the pull takes it off again, so the
  // stack is level and the value can go into a global.
  MMpushPointer(&m, pixels.data());
  const int32_t buffer = MMpull(&m);
  setGlobal("buf", buffer);
  EXPECT_EQ(on("QV7BitmapWidgetBlitBuffer o buf 16 8 132"), "1");
  back = qv7ReadBack(pic->GetTexture());
  EXPECT_EQ((std::vector<int>{back[0], back[1], back[2], back[3]}), (std::vector<int>{50, 100, 200, 255}));
  const Ogre::Texture* before = pic->GetTexture().get();
  EXPECT_EQ(on("QV7BitmapWidgetBlitBuffer o buf 16 8 2"), "1");
  // A pixel size of 2 still answers 1, so the result alone does not show whether anything was
  // uploaded. The unchanged texture pointer is the sign that the call did not replace it.
  EXPECT_EQ(pic->GetTexture().get(), before);
  EXPECT_EQ(on("QV7BitmapWidgetBlitBuffer o buf 16 8 3"), "1");
  // At 3 bytes a pixel the picture takes 384 of the 512 bytes, which is allowed: the buffer may be
  // larger than its description. The widget then has no alpha any more.
  EXPECT_FALSE(pic->GetBufferAlpha());
  seen();
  // A description beyond the buffer, or a buffer released: refused.
  EXPECT_EQ(on("QV7BitmapWidgetBlitBuffer o buf 16 9 4"), "nil");
  // 16 * 9 * 4 is 576 bytes against the 512 recorded.
  EXPECT_EQ(seen(), (std::vector<LoggedLine>{
                        {2, "QV7BitmapWidgetBlitBuffer error: pixel buffer smaller than its description\n"}}));
  // A negative height is refused without a line. The next look at the log proves it, since it
  // expects the released buffer's line alone.
  EXPECT_EQ(on("QV7BitmapWidgetBlitBuffer o buf 16 (-8) 4"), "nil");
  // The vector is still alive, so the refusal that follows rests on the record and not on the
  // memory. Withdrawing it also keeps the record from outlasting the vector.
  PXwithdraw(pixels.data());
  EXPECT_EQ(on("QV7BitmapWidgetBlitBuffer o buf 16 8 4"), "nil");
  EXPECT_EQ(seen(), (std::vector<LoggedLine>{
                        {2, "QV7BitmapWidgetBlitBuffer error: pixel buffer released or unknown\n"}}));
  for (const char* nil : {"QV7BitmapWidgetBlit nil bmp", "QV7BitmapWidgetBlit o nil",
                          "QV7BitmapWidgetBlitAlpha o nil", "QV7BitmapWidgetBlitBuffer o nil 16 8 4",
                          "QV7BitmapWidgetBlitBuffer o buf nil 8 4"})
    EXPECT_EQ(on(nil), "nil") << nil;
  EXPECT_TRUE(seen().empty());
}

// A widget of another type is refused with its line; a destroyed one
// answers nil after "widget instance is NULL" and is gone from the
// manager.
TEST_F(Qv7BitmapWidgetNativesTest, OtherTypesAndDestroyedWidgets)
{
  // The manager is given the address of a local, so the factory has to be taken out again before
  // the test returns, and after the widget it made is gone.
  Qv7TestWidgetFactory factory;
  widgets().AddWidgetFactory(&factory);
  SWidget* other = widgets().CreateWidget(s_, "other", 0, 0, 8, 8, nullptr, "TestWidget");
  int32_t channel = NIL;
  ASSERT_TRUE(QV7sceneArgs::channelOf(&m, s_, channel));
  m.pp = envSlot_;
  // Binds by hand what a creating native would bind, with the page material's object as parent,
  // because no script native here makes a "TestWidget".
  ASSERT_EQ(createWidget(&m, channel, other, QV7T_MATERIAL, page_), 0);
  setGlobal("other", MMget(&m, 0));
  m.pp = envSlot_;
  seen();
  EXPECT_EQ(on("QV7BitmapWidgetBlit o bmp", "other"), "nil");
  EXPECT_EQ(seen(), (std::vector<LoggedLine>{{16, "bad widget type \n"}}));
  // Ends the object but leaves the global's value in place.
  OBJdelTM(&m, QV7plugin.types[QV7T_WIDGET], valueOf("other"));
  EXPECT_EQ(widget("other"), nullptr) << "its object's end deletes it through the manager";
  widgets().RemoveWidgetFactory(&factory);

  ASSERT_FALSE(nilOf("set w = QV7BitmapWidgetCreate s v \"pic\" 0 0 16 8 0"));
  // From here w holds a value whose widget is gone, which the natives must tell apart from nil:
  // nil is refused silently, this one with a line.
  OBJdelTM(&m, QV7plugin.types[QV7T_WIDGET], valueOf("w"));
  EXPECT_EQ(widget("pic"), nullptr);
  // These pixels are not recorded with PXregister, so the buffer check would log "released or
  // unknown". Expecting the widget's line alone shows that the widget is checked before the
  // buffer.
  std::vector<uint8_t> pixels(16 * 8 * 3);
  MMpushPointer(&m, pixels.data());
  setGlobal("buf", MMpull(&m));
  // The alpha blit needs a real pair here, because a nil one would be refused silently before the
  // dead widget could be reported.
  EXPECT_EQ(on("set plain = _CRalphaBitmap _channel bmp nil nil nil; 1", "s"), "1");
  seen();
  for (const char* call : {"QV7BitmapWidgetBlit o bmp", "QV7BitmapWidgetBlitAlpha o plain",
                           "QV7BitmapWidgetBlitBuffer o buf 16 8 3"}) {
    SCOPED_TRACE(call);
    EXPECT_EQ(on(call), "nil");
    EXPECT_EQ(seen(), (std::vector<LoggedLine>{{16, "widget instance is NULL \n"}}));
  }
}

// Widgets go before what they were made in: with their viewport's or
// material's object, and before a scene is emptied.
TEST_F(Qv7BitmapWidgetNativesTest, WidgetsGoBeforeTheirViewportMaterialOrScene)
{
  ASSERT_FALSE(nilOf("QV7BitmapWidgetCreate s v \"over\" 0 0 8 8 0"));
  ASSERT_FALSE(nilOf("QV7BitmapWidgetCreateBackground s v \"back\" 0 0 8 8"));
  ASSERT_FALSE(nilOf("QV7BitmapWidgetCreateOnMaterial s page \"onPage\" 8 8 0 0 0"));
  // Takes the widget on page and no other: the overlay belongs to the viewport's object and must
  // survive.
  EXPECT_EQ(on("QV7MaterialDestroy page", "s"), "1");
  EXPECT_EQ(widget("onPage"), nullptr);
  EXPECT_NE(widget("over"), nullptr);
  // A second viewport lets one be destroyed while v and its widgets stay, so the checks can tell a
  // viewport's own widgets from its neighbours'.
  ASSERT_EQ(load("typeof v2 = QV7_VIEWPORT;;\n"
                 "fun mk2() = set v2 = QV7ViewportCreate _channel _buf cam 0.0 0.0 0.5 0.5 1;\n"
                 "  QV7BitmapWidgetCreate s v2 \"second\" 0 0 8 8 0; 1;;",
                 "second"),
            0);
  ScriptTest::call("mk2");
  ASSERT_NE(widget("second"), nullptr);
  EXPECT_EQ(on("QV7ViewportDestroy v2", "s"), "1");
  EXPECT_EQ(widget("second"), nullptr);
  EXPECT_NE(widget("back"), nullptr);
  // The rectangle's node is the scene's: the clear takes the widget first.
  EXPECT_EQ(on("QV7SceneClear o", "s"), "1");
  EXPECT_TRUE(widgets().GetWidgetList().empty());
  // "idget" matches both "Widget" and "widget". Such a line would mean that a widget was reported
  // on while the scene was being emptied.
  for (const LoggedLine& l : seen()) EXPECT_EQ(l.text.find("idget"), std::string::npos) << l.text;
  // And so does the scene's end.
  ASSERT_FALSE(nilOf("QV7BitmapWidgetCreateBackground s v \"again\" 0 0 8 8"));
  OBJdelTM(&m, QV7plugin.types[QV7T_SCENE], valueOf("s"));
  EXPECT_TRUE(widgets().GetWidgetList().empty());
  // The scene went with its object, so the pointer is cleared.
  s_ = nullptr;
}

// Every control native says it is not implemented (the scale-mode getter
// quietly), drops exactly its arguments and answers nil.
TEST_F(Qv7BitmapWidgetNativesTest, ControlPackagesAnswerNilAndSaySo)
{
  // The 7 after the call guards the stack. A native that dropped one argument too few or too many
  // would shift what the tuple picks up, and the result would no longer read [nil 7].
  const auto check = [&](const ControlRow& row) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(on(std::string("[(") + row.name + " " + row.args + ") 7]", "s"), "[nil 7]");
    const std::vector<LoggedLine> want =
        std::string(row.name) == "QV7FlashControlGetScaleMode"
            ? std::vector<LoggedLine>{}
            : std::vector<LoggedLine>{{2, std::string(row.name) + " NOT implemented\n"}};
    EXPECT_EQ(seen(), want);
  };
  for (const ControlRow& row : kFlashRows) check(row);
  for (const ControlRow& row : kWindowRows) check(row);
  // The inner call runs first and its nil becomes the argument of the outer one, so the two lines
  // come in that order.
  EXPECT_EQ(on("QV7FlashControlPlay QV7FlashControlCreate s v \"f\" 0 0 8 8 0", "s"), "nil");
  EXPECT_EQ(seen(), (std::vector<LoggedLine>{{2, "QV7FlashControlCreate NOT implemented\n"},
                                             {2, "QV7FlashControlPlay NOT implemented\n"}}));
  EXPECT_TRUE(widgets().GetWidgetList().empty());
}
