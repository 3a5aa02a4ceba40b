// Render buffers in process: the 2-D plug-in and the engine loaded into the
// harness's machine, on Xvfb (1280 by 1024) through SDL's X11 driver, in a
// working directory that holds the engine's resource archives. Natives are
// called straight from C++ with their arguments on the stack; `_buf` gives
// scripts the buffer of the test's 2-D window and `_endChannel` ends the
// harness's channel.
#pragma once
#include <OgreRenderWindow.h>

#include <vector>

#include "plugins/libos2d24/tests/os2d_fixture.h"
#include "plugins/qv7engine/core/qv7_buffer.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_sdl.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/qv7_window.h"
#include "plugins/qv7engine/core/tests/qv7_fixture.h"

extern const PluginEntry kivoPlugin_qv7engine;

class Qv7BufferTest : public Os2dTest {
 protected:
  void SetUp() override
  {
    oldCwd_ = fs::current_path();
    char pattern[] = "/tmp/kivo-qv7-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    qv7Dirs().user = dir_ + "/Documents";
    qv7Dirs().exec = dir_ + "/app";
    fs::create_directories(qv7Dirs().user);
    fs::create_directories(qv7Dirs().exec);
    fs::create_directories(dir_ + "/run");
    fs::copy(QV7_TEST_REDIST, dir_ + "/run/ogre_redist", fs::copy_options::recursive);
    writeFile(qv7Dirs().user + "/xkmuser.ini", iniText());
    fs::current_path(dir_ + "/run");
    ASSERT_TRUE(bus_.start()) << "dbus-daemon";
    ASSERT_TRUE(x_.start("1280x1024x24")) << "Xvfb";
    setenv("DISPLAY", x_.display.c_str(), 1);
    serversUp_ = true;
    Os2dTest::SetUp();
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address.c_str(), 1);
    table_.slot[45] = reinterpret_cast<void*>(&qv7Extra);
    table_.slot[31] = reinterpret_cast<void*>(&qv7LockedLogRecorder);
    savedQv7Sdl_ = QV7sdl;
    // Viewports here have no HDR or ambient-occlusion handler unless a
    // test asks for one.
    QV7::SHdrHandler::SetSeam(hdrSeam_);
    QV7::SSsaoHandler::SetSeam(ssaoSeam_);
    ASSERT_EQ(loadPlugin(kivoPlugin_qv7engine.load), 0);
    ASSERT_NE(kivoRoot, nullptr);
    static const NativeDefinition rows[] = {{"_buf", 0, "fun [] QV7_BUFFER", currentBuffer},
                                            {"_endChannel", 0, "fun [] I", endChannel}};
    m.pp = envSlot_;
    ASSERT_EQ(PKhardpak2(&m, "qv7test", 2, rows), 0);
    m.tapeEnd[baseEnvSlot_] = env();
    clearOutput();
    qv7TakeLines();
  }
  void TearDown() override
  {
    // Without the servers nothing past them was set up or saved.
    if (serversUp_) {
      // The 2-D window's object takes its buffers with it.
      if (D2.hLastWindow) ww.OBJdelTH(&m, OBJTYPWINDOW(), handleOf(D2.hLastWindow));
      D2.hLastWindow = nullptr;
      if (kivoRoot) { EXPECT_TRUE(kivoRoot->GetRenderWindowList().empty()); }
      if (kivoRoot) kivoPlugin_qv7engine.unload();
      QV7sdl = savedQv7Sdl_;
      QV7::SHdrHandler::SetSeam(QV7::SHdrHandler::Seam::Normal);
      QV7::SSsaoHandler::SetSeam(QV7::SSsaoHandler::Seam::Normal);
      Os2dTest::TearDown();
    }
    fs::current_path(oldCwd_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  virtual std::string iniText() const { return kEngineLines; }

  static int currentBuffer(Mmachine* m)
  {
    if (!kivoRoot || kivoRoot->GetRenderWindowList().empty()) return MMpush(m, NIL);
    return MMpush(m, bufferValueOf(m, kivoRoot->GetRenderWindowList().begin()->second));
  }
  static int endChannel(Mmachine* m)
  {
    OBJdelChn(m, ITOO(7));
    return MMpush(m, ITOO(0));
  }
  static int32_t bufferValueOf(Mmachine* m, QV7::SWindow* w)
  {
    const int32_t o = OBJfindTH(m, QV7plugin.types[QV7T_BUFFER], static_cast<int64_t>(reinterpret_cast<intptr_t>(w)));
    return o < 0 ? NIL : MMfetch(m, o, 0);
  }

  // Calls a native with these arguments (the first pushed first); its result.
  int32_t call(const std::string& name, std::vector<int32_t> args)
  {
    const int32_t before = m.pp;
    for (int32_t a : args) EXPECT_GE(MMpush(&m, a), 0);
    lastRc_ = native(name)(&m);
    const int32_t r = MMpull(&m);
    EXPECT_EQ(m.pp, before) << name;
    m.pp = before;
    return r;
  }
  int32_t text(const std::string& s)
  {
    EXPECT_GE(Mpushstrbloc(&m, s.c_str()), 0);
    return MMpull(&m);
  }
  // The 2-D window's value, made at first use (320 by 240).
  int32_t window(int width = 320, int height = 240)
  {
    if (!D2.hLastWindow) {
      EXPECT_EQ(run("fun main() = _CRwindow _channel nil 0 0 " + std::to_string(width) + " " +
                    std::to_string(height) + " nil \"QV7 buffer test\"; 1;;"),
                "1");
    }
    const int32_t o = OBJfindTH(&m, OBJTYPWINDOW(), handleOf(D2.hLastWindow));
    return o < 0 ? NIL : MMfetch(&m, o, 0);
  }
  int32_t create(int width = 320, int height = 240)
  {
    const int32_t win = window(width, height);
    return call("QV7BufferCreate", {ITOO(7), win, ITOO(0), ITOO(0), ITOO(width), ITOO(height)});
  }
  QV7::SWindow* windowOf(int32_t buffer) { return static_cast<QV7::SWindow*>(ww.MMreadPointer(&m, buffer)); }
  int frame() { return kivoPlugin_qv7engine.mainLoop(&m); }
  std::vector<LoggedLine> seen() { return qv7TakeLines(); }
  // Renders two frames and writes the window's contents; the file's name.
  std::string shot(QV7::SWindow* w, const std::string& name)
  {
    for (int i = 0; i < 2; i++) frame();
    w->WriteContentsToFile(name);
    return name;
  }
  // Pixels of a region ("WxH+X+Y") of an image that differ from one colour
  // by more than 2 %.
  static int differing(const std::string& file, const std::string& geometry, const std::string& colour)
  {
    const std::string size = geometry.substr(0, geometry.find('+'));
    runTool("convert -size " + size + " xc:'" + colour + "' ref_" + size + ".png");
    const std::string out = runTool("convert " + file + " -crop " + geometry + " +repage crop.png && compare -metric AE "
                                    "-fuzz 2% crop.png ref_" + size + ".png null: 2>&1");
    return std::atoi(out.c_str());
  }
  // Mean grey (0 to 1) of a 6 by 6 square of an image around a pixel.
  static double brightness(const std::string& file, const Ogre::Vector2& at)
  {
    return std::atof(runTool("convert " + file + " -crop " + square(at) +
                             " +repage -colorspace Gray -format '%[fx:mean]' info:")
                         .c_str());
  }
  // The 6 by 6 square around a pixel, as ImageMagick's geometry.
  static std::string square(const Ogre::Vector2& at)
  {
    return "6x6+" + std::to_string(static_cast<int>(at.x) - 3) + "+" + std::to_string(static_cast<int>(at.y) - 3);
  }
  static bool saw(const std::vector<LoggedLine>& l, const LoggedLine& line)
  {
    return std::find(l.begin(), l.end(), line) != l.end();
  }
  static int count(const std::vector<LoggedLine>& l, const LoggedLine& line)
  {
    return static_cast<int>(std::count(l.begin(), l.end(), line));
  }

  QV7::SHdrHandler::Seam hdrSeam_ = QV7::SHdrHandler::Seam::Throws;
  QV7::SSsaoHandler::Seam ssaoSeam_ = QV7::SSsaoHandler::Seam::Throws;
  std::string dir_;
  fs::path oldCwd_;
  PrivateBus bus_;
  XvfbServer x_;
  bool serversUp_ = false;
  QV7sdlCalls savedQv7Sdl_;
  int lastRc_ = 0;
};

// A render buffer's window and one scene of the fixture's name with a camera
// at (0, 0, 5) looking down -Z; the scene is deleted at the end unless the
// test deleted it.
class Qv7BufferSceneTest : public Qv7BufferTest {
 protected:
  explicit Qv7BufferSceneTest(std::string sceneName) : sceneName_(std::move(sceneName)) {}
  // A square buffer of side pixels, small enough to read back whole.
  Qv7BufferSceneTest(std::string sceneName, int side) : sceneName_(std::move(sceneName)), side_(side) {}
  void SetUp() override
  {
    Qv7BufferTest::SetUp();
    if (HasFatalFailure()) return;
    buffer_ = side_ ? create(side_, side_) : create();
    ASSERT_NE(buffer_, NIL);
    w_ = windowOf(buffer_);
    s_ = kivoRoot->CreateScene(sceneName_);
    cam_ = s_->CreateCamera("cam");
    cam_->SetPosition(Ogre::Vector3(0, 0, 5));
  }
  void TearDown() override
  {
    if (kivoRoot && s_ && kivoRoot->GetScene(sceneName_) == s_) kivoRoot->DeleteScene(s_);
    Qv7BufferTest::TearDown();
  }
  // The converted mesh and skeleton fixtures, in the scene's group.
  void addSceneMedia()
  {
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(QV7_TEST_SCENE_MEDIA, "KivoFileSystem",
                                                                   s_->GetGroupName(), false, true);
  }
  // The square window's RGBA bytes, top row first.
  std::vector<unsigned char> readSquare() const
  {
    std::vector<unsigned char> pixels(static_cast<size_t>(side_) * side_ * 4);
    Ogre::PixelBox box(side_, side_, 1, Ogre::PF_A8B8G8R8, pixels.data());
    w_->GetOgreRenderWindowPointer()->copyContentsToMemory(Ogre::Box(0, 0, side_, side_), box);
    return pixels;
  }
  // A viewport of the camera over the whole window.
  QV7::SViewPort* wholeViewport()
  {
    float left = 0, top = 0, width = 1, height = 1;
    return w_->CreateViewport(cam_, 0, left, top, width, height);
  }

  const std::string sceneName_;
  const int side_ = 0;
  int32_t buffer_ = NIL;
  QV7::SWindow* w_ = nullptr;
  QV7::SScene* s_ = nullptr;
  QV7::SCamera* cam_ = nullptr;
};
