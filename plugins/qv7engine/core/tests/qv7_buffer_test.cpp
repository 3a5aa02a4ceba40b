// Render buffers in process on Xvfb: creation and binding, callbacks, the
// frames of the main-loop hook with pause and resume, deletion while a
// frame draws, the window's size, full screen and picking switches, input,
// the slice plane, screenshots against ImageMagick and the statistics.
#include <OgreLogManager.h>
#include <OgreRenderTargetListener.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <stdexcept>

#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/core/tests/qv7_listener_changes.h"
#include "plugins/qv7engine/widgets/tests/qv7_widget_fixture.h"

namespace {

// The lines the renderer's default log gets while it lives.
class RendererLines : public Ogre::LogListener {
 public:
  RendererLines() { Ogre::LogManager::getSingleton().getDefaultLog()->addListener(this); }
  ~RendererLines() override { Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(this); }
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&, bool&) override
  {
    lines.push_back(message);
  }
  int count(const std::string& line) const { return static_cast<int>(std::count(lines.begin(), lines.end(), line)); }
  std::vector<std::string> lines;
};
const std::string kNoViewport = "StereoManager::SetStereoMode : At least one viewport must be registered\n";

using QV7::SWindow;
using QV7::SData;

std::vector<std::string> names()
{
  std::vector<std::string> n;
  for (const auto& [name, w] : kivoRoot->GetRenderWindowList()) n.push_back(name);
  std::sort(n.begin(), n.end());
  return n;
}

TEST_F(Qv7BufferTest, CreationLogsItsStepsNamesWindowsInTurnAndBindsThemAsPointerBlocks)
{
  const int32_t first = create();
  ASSERT_NE(first, NIL);
  const std::vector<LoggedLine> l = seen();
  const std::vector<std::string> traced = [&] {
    std::vector<std::string> t;
    for (const LoggedLine& line : l)
      if (line.text.rfind(" > ", 0) == 0 || line.text.rfind("SWindow", 0) == 0 || line.text.rfind(">> ", 0) == 0)
        t.push_back(line.text);
    return t;
  }();
  EXPECT_TRUE(saw(l, {16, " > Initializing QV7Engine Window\n"}));
  EXPECT_TRUE(saw(l, {2, "SWindow Creating X11 window\n"})) << ::testing::PrintToString(l);
  EXPECT_TRUE(saw(l, {16, ">> Add Ogre ressource locations\n"}));  // the renderer starts with the first window
  const auto at = [&](const std::string& s) { return std::find(traced.begin(), traced.end(), s) - traced.begin(); };
  EXPECT_LT(at(" > Initializing QV7Engine Window\n"), at(" > Create Render Window\n"));
  EXPECT_LT(at(" > Create Render Window\n"), at("SWindow Creating X11 window\n"));
  EXPECT_LT(at("SWindow Creating X11 window\n"), at(" > Window is created\n"));
  EXPECT_LT(at(" > Window is created\n"), static_cast<long>(traced.size()));

  // A two-word raw block whose pointer word holds the window, which is
  // also the object's handle; a child of the 2-D window's object.
  const int32_t p = OTOP(first);
  EXPECT_EQ(MMtype(&m, p), MM_RAW);
  EXPECT_EQ(MMsize(&m, p), 2);
  SWindow* w = windowOf(first);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w, kivoRoot->GetRenderWindow(std::string("KIVO_buffer_1")));
  // A named engine object: the root's key is its name, and the renderer's.
  const SData& named = *w;
  EXPECT_EQ(named.GetName(), "KIVO_buffer_1");
  EXPECT_EQ(w->GetOgreRenderWindowPointer()->getName(), "KIVO_buffer_1");
  EXPECT_EQ(w->GetWindowHandle(), D2.hLastWindow->getSdlWindow());
  EXPECT_EQ(kivoRoot->GetRenderWindow(static_cast<const void*>(D2.hLastWindow->getSdlWindow())), w);
  EXPECT_EQ(w->GetWidth(), 320u);
  EXPECT_EQ(w->GetHeight(), 240u);
  EXPECT_FALSE(w->GetOgreRenderWindowPointer()->isPrimary());

  // x and y play no part; a second buffer gets the next number.
  const int32_t second = call("QV7BufferCreate", {ITOO(7), window(), ITOO(55), ITOO(-9), ITOO(320), ITOO(240)});
  ASSERT_NE(second, NIL);
  EXPECT_EQ(names(), (std::vector<std::string>{"KIVO_buffer_1", "KIVO_buffer_2"}));
  EXPECT_EQ(call("QV7DestroyBuffer", {second}), ITOO(1));
  EXPECT_EQ(MMfetch(&m, OTOP(second), 0), 0);
  EXPECT_EQ(MMfetch(&m, OTOP(second), 1), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"KIVO_buffer_1"}));
  EXPECT_TRUE(saw(seen(), {0, "Destroy window name : KIVO_buffer_2\n"}));

  // Nil channel or window: nil, nothing made.
  EXPECT_EQ(call("QV7BufferCreate", {NIL, window(), ITOO(0), ITOO(0), ITOO(320), ITOO(240)}), NIL);
  EXPECT_EQ(call("QV7BufferCreate", {ITOO(7), NIL, ITOO(0), ITOO(0), ITOO(320), ITOO(240)}), NIL);
  EXPECT_EQ(call("QV7DestroyBuffer", {NIL}), NIL);
  EXPECT_EQ(names().size(), 1u);

  // Deleting the 2-D window's object deletes the buffer's first; its value
  // then answers nil everywhere, and the window's value makes none.
  const int32_t win = window();
  EXPECT_GE(MMpush(&m, win), 0);  // kept for after
  EXPECT_EQ(call("_DSwindow", {win}), ITOO(0));
  D2.hLastWindow = nullptr;
  const int32_t dead = MMpull(&m);
  EXPECT_TRUE(saw(seen(), {0, "Destroy window name : KIVO_buffer_1\n"}));
  EXPECT_TRUE(kivoRoot->GetRenderWindowList().empty());
  EXPECT_EQ(MMfetch(&m, OTOP(first), 0), 0);
  for (const char* n : {"QV7DestroyBuffer", "QV7BufferUpdate", "QV7BufferGetFSAA", "QV7BufferGetAverageFPS",
                        "QV7BufferGetTriangleCount", "QV7BufferGetLastMouseInfos"})
    EXPECT_EQ(call(n, {first}), NIL) << n;
  EXPECT_EQ(call("QV7BufferSetProperties", {first, ITOO(0), ITOO(10), ITOO(10)}), NIL);
  EXPECT_EQ(call("QV7BufferInjectMouseMove", {first, ITOO(3), ITOO(4), ITOO(0)}), NIL);
  EXPECT_EQ(call("QV7BufferWriteContent", {first, text("x.png")}), NIL);
  EXPECT_EQ(call("QV7BufferCreate", {ITOO(7), dead, ITOO(0), ITOO(0), ITOO(320), ITOO(240)}), NIL);
  EXPECT_TRUE(saw(seen(), {2, "QV7BufferCreate : Parent windows is NULL"}));
}

TEST_F(Qv7BufferTest, PreAndPostRenderCallbacksFireOncePerFramePreFirstAndASecondSetterReplaces)
{
  ASSERT_NE(create(), NIL);
  EXPECT_EQ(run("fun pre(b, u) = _keepI u;;\n"
                "fun post(b, u) = _keepI if b == _buf then u + 100 else 0;;\n"
                "fun main() = QV7CbBufferPreRender _buf @pre 1; QV7CbBufferPostRender _buf @post 2; 0;;"),
            "0");
  keptI().clear();
  for (int i = 0; i < 3; i++) EXPECT_EQ(frame(), 1);
  EXPECT_EQ(keptI(), (std::vector<int32_t>{ITOO(1), ITOO(102), ITOO(1), ITOO(102), ITOO(1), ITOO(102)}));
  EXPECT_EQ(run("fun other(b, u) = _keepI u;;\n"
                "fun main() = QV7CbBufferPreRender _buf @other 7; 0;;"),
            "0");
  keptI().clear();
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(keptI(), (std::vector<int32_t>{ITOO(7), ITOO(102)}));
  // QV7BufferUpdate draws the window once more, with its callbacks.
  keptI().clear();
  EXPECT_EQ(call("QV7BufferUpdate", {bufferValueOf(&m, kivoRoot->GetRenderWindow(std::string("KIVO_buffer_1")))}), ITOO(1));
  EXPECT_EQ(keptI(), (std::vector<int32_t>{ITOO(7), ITOO(102)}));
}

// Render callbacks may add and remove their window's target listeners, as a
// viewport's compositor chain does: the renderer's loop over those
// listeners never runs around them. Inside that loop a removal made it call
// the last listener twice, and additions that grew the vector had it walk
// freed memory. Both callbacks also run around QV7BufferUpdate's draw.
TEST_F(Qv7BufferTest, RenderCallbacksMayAddAndRemoveTheirWindowsListeners)
{
  const int32_t buffer = create();
  ASSERT_NE(buffer, NIL);
  ListenerChanges changes(windowOf(buffer)->GetOgreRenderWindowPointer());
  QV7listenerChanges() = &changes;
  static const NativeDefinition rows[] = {{"_listen", 1, "fun [I] I", QV7changeListeners}};
  m.pp = envSlot_;
  ASSERT_EQ(PKhardpak2(&m, "qv7listen", 1, rows), 0);
  m.tapeEnd[baseEnvSlot_] = env();
  // Each callback runs once: the pre-render one takes the first extra
  // listener off, the post-render one the second, and each adds `grow`.
  const auto hook = [&](int grow) {
    const std::string n = std::to_string(grow);
    return "fun grow(n) = if n == 0 then 0 else (_listen 0; grow (n - 1));;\n"
           "fun pre(b, u) = _listen 1; grow " + n + "; QV7CbBufferPreRender b nil 0; 0;;\n"
           "fun post(b, u) = _listen 2; grow " + n + "; QV7CbBufferPostRender b nil 0; 0;;\n"
           "fun main() = QV7CbBufferPreRender _buf @pre 0; QV7CbBufferPostRender _buf @post 0; 0;;";
  };
  const struct {
    const char* name;
    int grow;
    bool byUpdate;
  } cases[] = {{"removals", 0, false}, {"additions too", 8, false}, {"QV7BufferUpdate", 8, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    changes.place();
    EXPECT_EQ(run(hook(c.grow)), "0");
    if (c.byUpdate)
      EXPECT_EQ(call("QV7BufferUpdate", {buffer}), ITOO(1));
    else
      EXPECT_EQ(frame(), 1);
    EXPECT_EQ(changes.last.pre, 1);
    EXPECT_EQ(changes.last.post, 1);
    EXPECT_EQ(changes.added.size(), 2u * c.grow);
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(changes.last.pre, 2);
    EXPECT_EQ(changes.last.post, 2);
    for (const auto& added : changes.added) EXPECT_GE(added->post, 1);
  }
  QV7listenerChanges() = nullptr;
}

// From a render callback QV7BufferUpdate would draw the window inside its
// own drawing without end.
TEST_F(Qv7BufferTest, QV7BufferUpdateIsRefusedInARenderCallback)
{
  ASSERT_NE(create(), NIL);
  EXPECT_EQ(run("fun pre(b, u) = _keepI QV7BufferUpdate b;;\n"
                "fun main() = QV7CbBufferPreRender _buf @pre 0; 0;;"),
            "0");
  keptI().clear();
  seen();
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(call("QV7BufferUpdate", {bufferValueOf(&m, kivoRoot->GetRenderWindow(std::string("KIVO_buffer_1")))}), ITOO(1));
  EXPECT_EQ(keptI(), (std::vector<int32_t>{NIL, NIL}));
  EXPECT_EQ(count(seen(), {2, "QV7BufferUpdate: Can not be called in a render callback\n"}), 2);
}

// A buffer deleted while its window draws loses its object and pointer
// word at once; the window goes after the frame.
struct DeletionCase {
  const char* name;
  const char* callback;  // body of pre(b, u)
  bool byUpdate;         // drawn by QV7BufferUpdate, not the root's frame
};
class Qv7BufferDeletion : public Qv7BufferTest, public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(Qv7BufferDeletion, TheWindowGoesAfterTheFrame)
{
  const DeletionCase& c = GetParam();
  ASSERT_NE(create(), NIL);
  EXPECT_EQ(run(std::string("fun pre(b, u) = _keepI (") + c.callback + ");;\n" +
                "fun post(b, u) = _keepI 99;;\n"
                "fun main() = QV7CbBufferPreRender _buf @pre 0; QV7CbBufferPostRender _buf @post 0; 0;;"),
            "0");
  // Held on the stack, where a collection finds it, until the end.
  const int32_t buffer = bufferValueOf(&m, kivoRoot->GetRenderWindow(std::string("KIVO_buffer_1")));
  EXPECT_GE(MMpush(&m, buffer), 0);
  keptI().clear();
  seen();
  // Seen from the callback's own frame: the window is still there, cut off.
  struct Watch : Ogre::FrameListener {
    bool ended = false;
    size_t windows = 0;
    bool frameEnded(const Ogre::FrameEvent&) override
    {
      ended = true;
      windows = kivoRoot->GetRenderWindowList().size();
      return true;
    }
  } watch;
  kivoRoot->GetOgreRootPointer()->addFrameListener(&watch);
  if (c.byUpdate)
    EXPECT_EQ(call("QV7BufferUpdate", {MMget(&m, 0)}), ITOO(1));
  else
    frame();
  kivoRoot->GetOgreRootPointer()->removeFrameListener(&watch);
  const int32_t kept = MMpull(&m);
  EXPECT_EQ(keptI().size(), 1u) << "no post-render callback for a dead buffer";
  EXPECT_EQ(MMfetch(&m, OTOP(kept), 0), 0);
  if (!c.byUpdate) {
    EXPECT_TRUE(watch.ended);
    EXPECT_EQ(watch.windows, 1u);
  }
  EXPECT_TRUE(kivoRoot->GetRenderWindowList().empty());
  EXPECT_TRUE(saw(seen(), {0, "Destroy window name : KIVO_buffer_1\n"}));
  EXPECT_EQ(frame(), 0);  // no window left
  D2.hLastWindow = D2.hLastWindow && OBJfindTH(&m, OBJTYPWINDOW(), handleOf(D2.hLastWindow)) >= 0 ? D2.hLastWindow
                                                                                               : nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Qv7BufferDeletion,
    ::testing::Values(DeletionCase{"Destroy", "QV7DestroyBuffer b", false},
                      DeletionCase{"DestroyInUpdate", "QV7DestroyBuffer b", true},
                      DeletionCase{"Window", "_DSwindow _win", false},
                      DeletionCase{"WindowInUpdate", "_DSwindow _win", true},
                      DeletionCase{"Channel", "_endChannel", false}),
    [](const ::testing::TestParamInfo<DeletionCase>& i) { return std::string(i.param.name); });

TEST_F(Qv7BufferTest, FramesPauseResumeAndTheInternalResources)
{
  // No window: nothing drawn, and a resume keeps the root paused.
  EXPECT_FALSE(kivoRoot->Update());
  kivoRoot->Pause();
  kivoRoot->Resume();
  ASSERT_NE(create(), NIL);
  EXPECT_EQ(run("fun pre(b, u) = _keepI 1;;\nfun main() = QV7CbBufferPreRender _buf @pre 0; 0;;"), "0");
  keptI().clear();
  EXPECT_EQ(frame(), 0);
  EXPECT_TRUE(keptI().empty());
  SWindow* w = kivoRoot->GetRenderWindow(std::string("KIVO_buffer_1"));
  ASSERT_EQ(frame(), 0);
  EXPECT_TRUE(w->GetSizeDirty());  // never drawn since its making
  kivoRoot->Resume();
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(keptI().size(), 1u);
  EXPECT_FALSE(w->GetSizeDirty());

  kivoRoot->Pause();
  EXPECT_EQ(frame(), 0);
  EXPECT_EQ(keptI().size(), 1u);
  kivoRoot->Resume();
  EXPECT_TRUE(w->GetSizeDirty());  // every window is looked at again
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(keptI().size(), 2u);

  seen();
  kivoPlugin_qv7engine.pause();
  kivoRoot->DestroyInternalRessources();
  kivoRoot->DestroyInternalRessources();
  EXPECT_EQ(count(seen(), {16, ">>> DestroyInternalRessources\n"}), 1);
  EXPECT_EQ(frame(), 0);
  kivoPlugin_qv7engine.initWindow(&m);  // reloads, does not unpause
  EXPECT_EQ(frame(), 0);
  kivoPlugin_qv7engine.resume();
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(keptI().size(), 3u);
  kivoRoot->DestroyInternalRessources();  // reloaded: destroys again
  EXPECT_EQ(count(seen(), {16, ">>> DestroyInternalRessources\n"}), 1);
  kivoRoot->Resume();
}

// A frame listener's exception ends its frame only; the next one runs.
TEST_F(Qv7BufferTest, TheHookSurvivesAnExceptionThatTheFrameLetsThrough)
{
  ASSERT_NE(create(), NIL);
  struct Thrower : Ogre::FrameListener {
    bool frameStarted(const Ogre::FrameEvent&) override { throw std::runtime_error("listener gave up"); }
  } thrower;
  kivoRoot->GetOgreRootPointer()->addFrameListener(&thrower);
  seen();
  EXPECT_EQ(frame(), 0);
  kivoRoot->GetOgreRootPointer()->removeFrameListener(&thrower);
  EXPECT_TRUE(saw(seen(), {2, "An exception has occurred: listener gave up\n"}));
  EXPECT_FALSE(kivoRoot->IsUpdating());
  EXPECT_FALSE(kivoRoot->IsRendering());
  EXPECT_EQ(frame(), 1);
}

TEST_F(Qv7BufferTest, TheWindowFollowsTheSdlWindowAndTheConfigurationHook)
{
  ASSERT_NE(create(), NIL);
  SWindow* w = kivoRoot->GetRenderWindow(std::string("KIVO_buffer_1"));
  EXPECT_EQ(frame(), 1);
  EXPECT_FALSE(w->GetSizeDirty());

  // The size poll: a dirty window is resized before the frame draws it.
  struct Seen : Ogre::RenderTargetListener {
    unsigned width = 0, height = 0;
    void preRenderTargetUpdate(const Ogre::RenderTargetEvent& e) override
    {
      width = e.source->getWidth();
      height = e.source->getHeight();
    }
  } seenSize;
  w->GetOgreRenderWindowPointer()->addListener(&seenSize);
  SDL_SetWindowSize(w->GetWindowHandle(), 200, 150);
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(std::make_pair(seenSize.width, seenSize.height), std::make_pair(200u, 150u));
  w->GetOgreRenderWindowPointer()->removeListener(&seenSize);
  EXPECT_FALSE(w->GetSizeDirty());

  // The hook reads the 2-D window's record: 4 by 300 gives 10 by 300.
  const int32_t rb = OTOP(MMfetch(&m, OTOP(window()), 2));
  ObjWinRecord rec = winRecordRead(MMstart(&m, rb));
  rec.width = 4;
  rec.height = 300;
  winRecordWrite(MMstart(&m, rb), rec);
  // OGRE's child window takes its parent's size whenever it is told that
  // it moved or resized, so the render window is the SDL window's size
  // even where the hook asks for at least 10.
  SDL_SetWindowSize(w->GetWindowHandle(), 4, 300);
  EXPECT_EQ(kivoPlugin_qv7engine.windowConfiguration(&m, handleOf(D2.hLastWindow)), 0);
  EXPECT_EQ(w->GetWidth(), 4u);
  EXPECT_EQ(w->GetHeight(), 300u);
  EXPECT_FALSE(w->GetSizeDirty());
  // A handle without a window object: 0, nothing done.
  EXPECT_EQ(kivoPlugin_qv7engine.windowConfiguration(&m, 12345), 0);

  // Size with the current size and position changes nothing.
  int left = w->GetLeft(), top = w->GetTop(), width = 4, height = 300, extra = 1;
  EXPECT_FALSE(w->Size(left, top, width, height, extra));
  EXPECT_FALSE(w->GetSizeDirty());
  width = 2;
  EXPECT_FALSE(w->Size(left, top, width, height, extra));
  EXPECT_TRUE(w->GetSizeDirty());
  EXPECT_EQ(frame(), 1);
  EXPECT_FALSE(w->GetSizeDirty());
}

std::vector<std::string>& sdlCalls()
{
  static std::vector<std::string> calls;
  return calls;
}
int recordDisplayMode(SDL_Window*, const SDL_DisplayMode* mode)
{
  sdlCalls().push_back("mode " + std::to_string(mode->w) + " " + std::to_string(mode->h) + " " +
                       std::to_string(mode->format) + " " + std::to_string(mode->refresh_rate));
  return 0;
}
int recordFullscreen(SDL_Window*, Uint32 flags)
{
  sdlCalls().push_back("fullscreen " + std::to_string(flags));
  return 0;
}

TEST_F(Qv7BufferTest, FullScreenVideoModesStereoPauseAndPickingSwitches)
{
  const int32_t buffer = create();
  ASSERT_NE(buffer, NIL);
  SWindow* w = windowOf(buffer);
  sdlCalls().clear();
  QV7sdl.setWindowDisplayMode = recordDisplayMode;
  QV7sdl.setWindowFullscreen = recordFullscreen;
  EXPECT_TRUE(w->SetFullScreen(true, 640, 480));
  EXPECT_TRUE(w->SetFullScreen(false, 0, 0));
  EXPECT_EQ(sdlCalls(), (std::vector<std::string>{"mode 640 480 0 0", "fullscreen 4097", "fullscreen 0"}));
  sdlCalls().clear();
  EXPECT_EQ(call("QV7BufferSetProperties", {buffer, ITOO(2), ITOO(300), ITOO(200)}), ITOO(1));
  EXPECT_EQ(call("QV7BufferSetProperties", {buffer, ITOO(1), ITOO(0), ITOO(-5)}), ITOO(1));
  EXPECT_EQ(call("QV7BufferSetProperties", {buffer, NIL, ITOO(3), ITOO(3)}), ITOO(1));
  EXPECT_EQ(call("QV7BufferSetProperties", {buffer, ITOO(1), NIL, ITOO(3)}), NIL);
  EXPECT_EQ(call("QV7BufferSetProperties", {buffer, ITOO(1), ITOO(3), NIL}), NIL);
  EXPECT_EQ(sdlCalls(), (std::vector<std::string>{"fullscreen 0", "mode 1 1 0 0", "fullscreen 4097", "fullscreen 0"}));
  EXPECT_TRUE(w->GetFullScreen());
  EXPECT_TRUE(w->CheckVideoMode(1280, 1024));
  EXPECT_FALSE(w->CheckVideoMode(1024, 768));

  // Stereo mode 3: paused, the manager goes to 0 and the window keeps 3;
  // the next dirty frame puts 3 back (once: the buffer has no viewport).
  w->SetStereoMode(3);
  QV7::StereoManager* stereo = w->GetStereoManager();
  w->PauseWindow();
  EXPECT_EQ(stereo->GetStereoMode(), 0);
  EXPECT_EQ(w->GetStereoMode(), 3);
  w->SetSizeDirty();
  {
    RendererLines log;
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(log.count(kNoViewport), 1);
  }
  EXPECT_EQ(stereo->GetStereoMode(), 3);

  // Every stereo operation reaches the manager with its values.
  Ogre::Matrix4 left = Ogre::Matrix4::IDENTITY, right = Ogre::Matrix4::IDENTITY;
  left[0][3] = 2;
  right[1][2] = -1;
  w->SetStereoEyesSpacing(0.5f);
  w->SetStereoRotateView(true);
  w->SetStereoProjectionOffset(0.25f);
  w->SetStereoAspectRatio(1.5f);
  w->SetStereoFOVy(0.75f);
  w->SetStereoDistortion(true, {1, 2, 3, 4});
  w->SetStereoChromaticAbCorrection(false, {5, 6, 7, 8});
  w->SetStereoCustomProjectonMatrix(true, left, right);
  w->SetStereoTimeWarpMatrix(left, right, left, right);
  w->SetStereoMeshUVConfig({1, 2}, {3, 4}, {5, 6}, {7, 8});
  w->SetStereoMeshRttSize({640, 480}, {320, 240});
  EXPECT_TRUE(w->SetStereoWindow({10, 20}, {1280, 1024}, 1, true));
  w->SetStereoMeshLeft({{0, 0, 0}, {1, 1, 1}}, {{{0, 0}}}, {1}, {2}, {0, 1, 0});
  w->SetStereoMeshRight({{0, 0, 0}}, {}, {}, {}, {0});
  EXPECT_EQ(stereo->GetStereoMode(), 3);
  EXPECT_FLOAT_EQ(stereo->GetStereoProjectionOffset(), 0.25f);
  EXPECT_FLOAT_EQ(stereo->GetStereoAspectRatio(), 1.5f);
  EXPECT_FLOAT_EQ(stereo->GetStereoFOVy().valueRadians(), 0.75f);
  Ogre::Vector4 p;
  EXPECT_TRUE(stereo->GetStereoDistortion(p));
  EXPECT_EQ(p, Ogre::Vector4(1, 2, 3, 4));
  EXPECT_FALSE(stereo->GetStereoChromaticAbCorrection(p));
  EXPECT_EQ(p, Ogre::Vector4(5, 6, 7, 8));
  EXPECT_EQ(stereo->GetTimeWarpMatrix(), (std::vector<Ogre::Matrix4>{left, right, left, right}));
  EXPECT_EQ(stereo->GetStereoMeshUVConfig(), (std::vector<Ogre::Vector2>{{1, 2}, {3, 4}, {5, 6}, {7, 8}}));
  EXPECT_EQ(stereo->GetStereoMeshRttSize(), std::make_pair(std::make_pair(640, 480), std::make_pair(320, 240)));
  std::pair<int, int> position, size;
  int monitor = 0;
  EXPECT_TRUE(stereo->GetStereoWindow(position, size, monitor));
  EXPECT_EQ(position, std::make_pair(10, 20));
  EXPECT_EQ(size, std::make_pair(1280, 1024));
  EXPECT_EQ(monitor, 1);
  ASSERT_TRUE(stereo->GetStereoMeshLeft());
  EXPECT_EQ(stereo->GetStereoMeshLeft()->sharedVertexData->vertexCount, 2u);
  EXPECT_EQ(stereo->GetStereoMeshLeft()->getSubMesh(0)->indexData->indexCount, 3u);
  ASSERT_TRUE(stereo->GetStereoMeshRight());
  EXPECT_EQ(stereo->GetStereoMeshRight()->sharedVertexData->vertexCount, 1u);
  EXPECT_EQ(w->GetStereoEyesSpacing(), 0.5f);
  EXPECT_TRUE(w->GetStereoRotateView());
  bool custom = false;
  Ogre::Matrix4 gotLeft, gotRight;
  w->GetStereoCustomProjectonMatrix(custom, gotLeft, gotRight);
  EXPECT_TRUE(custom);
  EXPECT_EQ(gotLeft, left);
  EXPECT_EQ(gotRight, right);
  EXPECT_EQ(w->GetStereoTextures(), std::make_pair(uint64_t{0}, uint64_t{0}));
  EXPECT_TRUE(w->SetStereoWindow({10, 20}, {1280, 1024}, 1, false));
  EXPECT_FALSE(stereo->GetStereoWindow(position, size, monitor));

  // Picking: mode 0 is stored as 1; the same mode again keeps the buffer.
  // Resource handles are never reused: a remade buffer has a new texture.
  ASSERT_NE(w->GetSelectorBuffer(), nullptr);
  auto textureHandle = [w] { return w->GetSelectorBuffer()->GetTexture()->getHandle(); };
  const Ogre::ResourceHandle made = textureHandle();
  w->SetSelectorMode(0);
  EXPECT_EQ(w->GetSelectorMode(), 1);
  EXPECT_EQ(textureHandle(), made);
  w->SetSelectorMode(2);
  EXPECT_NE(textureHandle(), made);
  for (int32_t mode : {ITOO(3), ITOO(-1), NIL}) {
    w->SetSelectorMode(2);
    EXPECT_EQ(call("QV7BufferSetAdvancedRayCastMode", {buffer, mode}), buffer);
    EXPECT_EQ(w->GetSelectorMode(), 1) << mode;
  }
  EXPECT_EQ(call("QV7BufferEnableAdvancedRayCast", {buffer, ITOO(0)}), buffer);
  EXPECT_EQ(w->GetSelectorBuffer(), nullptr);
  EXPECT_EQ(call("QV7BufferEnableAdvancedRayCast", {buffer, ITOO(1)}), buffer);
  ASSERT_NE(w->GetSelectorBuffer(), nullptr);
  ASSERT_TRUE(w->GetSelectorBuffer()->GetTexture());
  EXPECT_EQ(w->GetSelectorBuffer()->GetTexture()->getWidth(), w->GetOgreRenderWindowPointer()->getWidth() / 4);
}

TEST_F(Qv7BufferTest, InputReachesTheWidgetsAndOnlyTheMouseIsRemembered)
{
  const int32_t buffer = create();
  ASSERT_NE(buffer, NIL);
  EXPECT_EQ(QV7plugin.lastMousePos[0], -1);
  // A panel over the whole window hears every input.
  QV7::SWindow* w = windowOf(buffer);
  QV7::SScene* scene = kivoRoot->CreateScene("input");
  float left = 0, top = 0, width = 1, height = 1;
  QV7::SViewPort* viewport = w->CreateViewport(scene->CreateCamera("cam"), 0, left, top, width, height);
  QV7::SWidgetManager& widgets = QV7::SWidgetManager::getSingleton();
  QV7::SWidget* pad = widgets.CreateWidget(scene, "pad", 0, 0, 320, 240, viewport, 0, "BitmapWidget");
  Qv7RecordingWidgetListener listener;
  widgets.AddWidgetListener(&listener);
  struct Case {
    const char* native;
    std::vector<int32_t> args;
    std::vector<std::string> heard;
    int x, y;  // iLastMousePos after it
  };
  const Case cases[] = {
      {"QV7BufferInjectMouseMove", {ITOO(12), ITOO(34), ITOO(1)},
       {"OnEnter pad", "OnEnterId pad 0", "OnMouseMove pad 12 34 1 0"}, 12, 34},
      {"QV7BufferInjectMouseClick", {ITOO(0), ITOO(5), ITOO(2)},
       {"OnInside pad", "OnFocus pad 1", "OnMouseDown pad 0 5 2 0"}, 0, 5},
      {"QV7BufferInjectMouseUnClick", {ITOO(7), ITOO(8), NIL}, {"OnMouseUp pad 7 8 0 0"}, 7, 8},
      {"QV7BufferInjectMouseWheel", {ITOO(9), ITOO(10), ITOO(-120)}, {"OnMouseWheel pad 9 10 -120 0"}, 9, 10},
      {"QV7BufferInjectMouseWheel", {ITOO(9), ITOO(11), NIL}, {"OnMouseWheel pad 9 11 0 0"}, 9, 11},
      {"QV7BufferInjectTouchAdd", {ITOO(3), ITOO(40), ITOO(50)}, {"OnEnterId pad 3", "OnTouchAdd pad 40 50 3"}, 9,
       11},
      {"QV7BufferInjectTouchAdd", {NIL, ITOO(40), ITOO(50)}, {"OnInside pad", "OnTouchAdd pad 40 50 0"}, 9, 11},
      {"QV7BufferInjectTouchUpdate", {ITOO(3), ITOO(41), ITOO(51), ITOO(6), ITOO(-7)},
       {"OnTouchUpdate pad 41 51 6 -7 3"}, 9, 11},
      {"QV7BufferInjectTouchRemove", {ITOO(3)}, {"OnTouchRemove pad 41 51 3"}, 9, 11},
      {"QV7BufferInjectTouchRemove", {NIL}, {"OnTouchRemove pad 40 50 0"}, 9, 11},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> args = {buffer};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(call(c.native, args), buffer) << c.native;
    EXPECT_EQ(listener.take(), c.heard) << c.native;
    EXPECT_EQ(std::make_pair(QV7plugin.lastMousePos[0], QV7plugin.lastMousePos[1]), std::make_pair(c.x, c.y))
        << c.native;
  }
  EXPECT_TRUE(widgets.GetInputTable().empty());
  widgets.RemoveWidgetListener(&listener);
  widgets.DeleteWidget(pad);
  kivoRoot->DeleteScene(scene);
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(call("QV7BufferGetLastMouseInfos", {buffer}), NIL);

  // The slice plane.
  kivoRoot->SetSlicePlaneState(true);
  EXPECT_EQ(call("QV7EnableSlicePlane", {NIL}), ITOO(1));
  EXPECT_FALSE(kivoRoot->GetSlicePlaneState());
  EXPECT_EQ(call("QV7EnableSlicePlane", {ITOO(1)}), ITOO(1));
  EXPECT_TRUE(kivoRoot->GetSlicePlaneState());
  EXPECT_EQ(call("QV7SetSlicePlane", {NIL, FTOO(2)}), NIL);
  EXPECT_EQ(run("fun main() = QV7SetSlicePlane [0.0 nil 1.0] 2.5;;"), "1");
  EXPECT_EQ(kivoRoot->GetSlicePlane(), Ogre::Vector4(0, 0, 1, 2.5f));
}

TEST_F(Qv7BufferTest, GroupChecks)
{
  ASSERT_NE(create(), NIL);
  Ogre::ResourceGroupManager::getSingleton().createResourceGroup("made here");
  EXPECT_EQ(checkGroupExists("made here"), 1);
  EXPECT_EQ(checkGroupExists("never made"), 0);
  Ogre::ResourceGroupManager::getSingleton().destroyResourceGroup("made here");
  for (const char* g : {"General", "OgreInternal", "OgreAutodetect", "Bootstrap", "Hydrax", "SkyX", "QV7/Internal",
                        "QV7/Internal/GlobalPool"})
    EXPECT_EQ(checkGroupProtected(g), 1) << g;
  for (const char* g : {"qv7/internal", "QV7", "hydrax", "General2"}) EXPECT_EQ(checkGroupProtected(g), 0) << g;
}

// A window cleared to a known colour by a viewport the test adds, written
// out in each format and compared with ImageMagick's own image of it.
TEST_F(Qv7BufferTest, TheContentWrittenOutEqualsItsReferenceAndTheStatisticsAreOgres)
{
  const int32_t buffer = create();
  ASSERT_NE(buffer, NIL);
  SWindow* w = windowOf(buffer);
  Ogre::SceneManager* scene = kivoRoot->GetOgreRootPointer()->createSceneManager();
  Ogre::Camera* camera = scene->createCamera("test camera");
  scene->getRootSceneNode()->createChildSceneNode()->attachObject(camera);
  Ogre::Viewport* vp = w->GetOgreRenderWindowPointer()->addViewport(camera);
  vp->setBackgroundColour(Ogre::ColourValue(0.2f, 0.4f, 0.6f));
  vp->setOverlaysEnabled(false);
  for (int i = 0; i < 3; i++) EXPECT_EQ(frame(), 1);
  runTool("convert -size 320x240 xc:'rgb(51,102,153)' reference.png");
  for (const char* file : {"out.png", "out.bmp", "out.tga", "out.jpg"}) {
    EXPECT_EQ(call("QV7BufferWriteContent", {buffer, text(file)}), ITOO(1)) << file;
    EXPECT_EQ(runTool(std::string("identify -format '%w %h' ") + file), "320 240") << file;
    EXPECT_EQ(runTool(std::string("compare -metric AE -fuzz 2% ") + file + " reference.png null: 2>&1"), "0")
        << file;
  }
  seen();
  EXPECT_EQ(call("QV7BufferWriteContent", {buffer, text("/nonexistent/dir/out.png")}), NIL);
  const std::vector<LoggedLine> l = seen();
  EXPECT_TRUE(std::any_of(l.begin(), l.end(), [](const LoggedLine& x) {
    return x.mask == 2 && x.text.rfind("QV7BufferWriteContent failed :", 0) == 0;
  })) << ::testing::PrintToString(l);
  EXPECT_EQ(call("QV7BufferWriteContent", {buffer, NIL}), NIL);

  const Ogre::RenderTarget::FrameStats& s = w->GetOgreRenderWindowPointer()->getStatistics();
  EXPECT_EQ(call("QV7BufferGetAverageFPS", {buffer}), FTOO(s.avgFPS));
  EXPECT_EQ(call("QV7BufferGetBestFPS", {buffer}), FTOO(s.bestFPS));
  EXPECT_EQ(call("QV7BufferGetWorstFPS", {buffer}), FTOO(s.worstFPS));
  EXPECT_EQ(call("QV7BufferGetBestFrametime", {buffer}), FTOO(s.bestFrameTime));
  EXPECT_EQ(call("QV7BufferGetWorstFrametime", {buffer}), FTOO(s.worstFrameTime));
  EXPECT_EQ(call("QV7BufferGetTriangleCount", {buffer}), ITOO(0));
  EXPECT_EQ(call("QV7BufferGetBatchCount", {buffer}), ITOO(0));
  EXPECT_EQ(call("QV7BufferGetFSAA", {buffer}), ITOO(static_cast<int32_t>(w->GetFSAA())));

  w->GetOgreRenderWindowPointer()->removeAllViewports();
  kivoRoot->GetOgreRootPointer()->destroySceneManager(scene);
}

}  // namespace

namespace {

int failingMalloc(Mmachine*, int32_t, int32_t) { return -1; }

// The pointer block cannot be had: the window made for it goes again.
TEST_F(Qv7BufferTest, AFailedBlockAllocationDeletesTheWindowAgain)
{
  const int32_t win = window();
  table_.slot[19] = reinterpret_cast<void*>(&failingMalloc);
  EXPECT_EQ(call("QV7BufferCreate", {ITOO(7), win, ITOO(0), ITOO(0), ITOO(320), ITOO(240)}), NIL);
  SCinitCBm(&table_);  // the kernel's own entries back, with the test's recorders
  table_.slot[45] = reinterpret_cast<void*>(&qv7Extra);
  table_.slot[31] = reinterpret_cast<void*>(&qv7LockedLogRecorder);
  EXPECT_EQ(lastRc_, -1);
  const std::vector<LoggedLine> l = seen();
  EXPECT_TRUE(saw(l, {2, "MMstorePointer: MMmalloc failed with size 2\n"}));
  EXPECT_TRUE(saw(l, {0, "Destroy window name : KIVO_buffer_1\n"}));
  EXPECT_TRUE(kivoRoot->GetRenderWindowList().empty());
}

// A size the window system gives the SDL window (xdotool) reaches the
// render window through the frame's size poll, and the next file has it.
TEST_F(Qv7BufferTest, ASizeTheWindowSystemGivesReachesTheNextFile)
{
  const int32_t buffer = create();
  ASSERT_NE(buffer, NIL);
  EXPECT_GE(MMpush(&m, buffer), 0);
  SWindow* w = windowOf(buffer);
  int status = -1;
  runTool("DISPLAY=" + x_.display + " xdotool search --name 'QV7 buffer test' windowsize 300 200", &status);
  ASSERT_EQ(status, 0);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  while (w->GetWidth() != 300u && Clock::now() < deadline) {
    SDL_PumpEvents();
    frame();
  }
  EXPECT_EQ(w->GetWidth(), 300u);
  EXPECT_EQ(w->GetHeight(), 200u);
  EXPECT_EQ(call("QV7BufferWriteContent", {MMget(&m, 0), text("after.png")}), ITOO(1));
  EXPECT_EQ(w->GetOgreRenderWindowPointer()->getNumViewports(), 0);  // the read's own is gone
  EXPECT_EQ(runTool("identify -format '%w %h' after.png"), "300 200");
  MMpull(&m);
}

}  // namespace
