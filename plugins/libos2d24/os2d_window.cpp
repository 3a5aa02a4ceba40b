// The window: KivoSDLWindow, the ObjWin value with its record, and the
// natives of "window.pkg" other than the reflex setters.
#include "plugins/libos2d24/os2d_window.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <sys/stat.h>

#include <initializer_list>

#include "plugins/libos2d24/os2d_natives.h"
#include "support/files.h"

// Binds the process's SDL window to a value that scripts hold, and gives scripts the natives that
// create, change, measure and destroy it. A native reads its arguments from the machine's stack,
// last argument on top, goes through D2recordOf to the raw record in the value, and takes the
// KivoSDLWindow pointer from there. The object's methods then hand their SDL changes to
// D2onMainThread, which waits for them, so jobs can capture locals by reference. createWindow
// fills the record and D2.hLastWindow; D2WINDOW deletes the object and clears both, after which
// lookups on the old value find no window. D2registerWindowPackage publishes the table of names.
D2sdlCalls D2sdl;

SDL_bool D2getWindowWMInfo(SDL_Window* w, SDL_SysWMinfo* info) { return SDL_GetWindowWMInfo(w, info); }

namespace {

// A job handed to the main thread; the launcher's service passes its one
// argument through untouched, so it carries the job in place of a machine.
struct MainJob {
  // Borrowed, not owned: the function and this struct both live in the frames of D2onMainThread
  // and its caller, which stay in place while the call waits.
  const std::function<void()>* job;
  bool ran;
};
int runMainJob(Mmachine* carrier)
{
  MainJob* j = reinterpret_cast<MainJob*>(carrier);
  (*j->job)();
  // Set after the job returns, so D2onMainThread can tell a job that was carried out from one the
  // service did not take.
  j->ran = true;
  return 0;
}

// SDL wakes an event loop that waits on a window by sending that window an
// event from the waking thread's own connection. A wake sent just as the
// main thread destroys the window fails with BadWindow, and Xlib's default
// handler ends the process: that one error is harmless and ignored.
XErrorHandler previousXHandler = nullptr;
int ignoreLateWakeups(Display* d, XErrorEvent* e)
{
  if (e->error_code == BadWindow && e->request_code == 25 /* X_SendEvent */) return 0;
  // Other errors go on to the handler that was in place before, so real X faults keep their usual
  // effect.
  return previousXHandler ? previousXHandler(d, e) : 0;
}

// Before SDL's X11 video starts: SDL chains its own handler to this one.
void guardWakeups()
{
  // One installation per process. A second one would get back a handler that leads to
  // ignoreLateWakeups itself, and the next unrelated X error would then call round in a circle.
  static bool installed = false;
  if (installed) return;
  installed = true;
  previousXHandler = XSetErrorHandler(ignoreLateWakeups);
}

}  // namespace

// Wraps the job in a MainJob on this stack, offers it to the launcher's service, and falls back to
// the calling thread when the ran flag is still false afterwards.
void D2onMainThread(const std::function<void()>& job)
{
  using Call = int (*)(int (*)(Mmachine*), Mmachine*);
  // Looked up on each call rather than cached, so a service that is registered or removed later is
  // noticed.
  Call call = reinterpret_cast<Call>(ww.SCgetExtra("callMainThread"));
  MainJob j{&job, false};
  if (call) call(runMainJob, reinterpret_cast<Mmachine*>(&j));
  // No service, or its main loop has ended: nobody pumps events any more.
  if (!j.ran) job();
}

// ---- KivoSDLWindow ----------------------------------------------------------------------

KivoSDLWindow::KivoSDLWindow(Mmachine* m, const std::string& title, int x, int y, int width, int height,
                             Uint32 sdlFlags)
    : machine_(m), serial_(++D2.nextSerial)
{
  (void)machine_;
  // Each return inside this job leaves the job, not the constructor. A failed creation therefore
  // still yields an object, with window_ null, and the methods that use window_ have to test it.
  D2onMainThread([&] {
    // A close request must reach the script as a window event, never end
    // the run as SDL's quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    guardWakeups();
    // A failed start is logged and the job goes on; the test of window_ below is what stops it.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
      ww.MMechostr(2, "KivoSDLWindow Error initializing SDL Video subsystem: %s\n", SDL_GetError());
    SDL_SetRelativeMouseMode(SDL_FALSE);
    SDL_StartTextInput();
    window_ = SDL_CreateWindow(title.c_str(), x, y, width, height, sdlFlags);
    if (!window_) {
      ww.MMechostr(2, "KivoSDLWindow [%s @ %x] error: Window creation error %s\n", title.c_str(),
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), SDL_GetError());
      return;
    }
    SDL_ShowCursor(SDL_ENABLE);
    // Coordinates are relative to the window: for 800 by 600 the pointer lands at (400, 300).
    SDL_WarpMouseInWindow(window_, width / 2, height / 2);
    SDL_SysWMinfo info;
    // SDL reads the version from the caller's struct to learn its layout, so it must be filled in
    // before getWMInfo or the query is refused.
    SDL_VERSION(&info.version);
    // The window stays usable when this query fails; just the full-screen step for KMS/DRM below
    // is skipped.
    if (!D2sdl.getWMInfo(window_, &info)) {
      ww.MMechostr(2, "KivoSDLWindow could not get device infos : %s\n", SDL_GetError());
      return;
    }
    // A KMS/DRM display has no desktop to float a window on.
    if (info.subsystem == SDL_SYSWM_KMSDRM && !(sdlFlags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)))
      D2sdl.setFullscreen(window_, SDL_WINDOW_FULLSCREEN);
  });
}

KivoSDLWindow::~KivoSDLWindow()
{
  // Destroying the window and clearing window_ happen in one job, and the destructor does not
  // return before that job is done.
  D2onMainThread([&] {
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  });
}

// The result code and error text are filled in by the job through references and read after
// D2onMainThread returns. An existing path that is no regular file is refused before SDL sees it.
int KivoSDLWindow::setWindowIcon(const std::string& path, std::string* error)
{
  // SDL opens the path itself, on the main thread: a FIFO there would hold
  // it, and the VM thread waiting on it, for ever. A missing file is left
  // to SDL, for its own error.
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !kivo_regular_file(path.c_str())) {
    *error = "not a regular file";
    return -1;
  }
  int rc = 0;
  D2onMainThread([&] {
    SDL_Surface* icon = SDL_LoadBMP(path.c_str());
    // SDL keeps its error text per thread, so it has to be fetched here, inside the job, and not
    // after the return to the calling thread.
    if (!icon) {
      *error = SDL_GetError();
      rc = -1;
      return;
    }
    // The file is loaded even without an SDL window, so a bad file is still reported then; a good
    // one has no effect and gives 0.
    if (window_) SDL_SetWindowIcon(window_, icon);
    // SDL keeps its own copy of the icon, so the surface can go right after the call.
    SDL_FreeSurface(icon);
  });
  return rc;
}

// Applies the whole set of style bits, not a difference: flags 0 makes the window fixed in size,
// bordered and not on top, while 130 (128 + 2) makes it resizable and borderless.
void KivoSDLWindow::setKivoWindowFlags(int32_t flags)
{
  // Remembered before the test of window_, so the flags are kept even when there is no SDL window
  // to apply them to.
  flags_ = flags;
  if (!window_) return;
  D2onMainThread([&] {
    D2sdl.setResizable(window_, (flags & WN_SIZEBOX) ? SDL_TRUE : SDL_FALSE);
    // Either bit removes the border, since SDL has one switch for frame and caption together.
    D2sdl.setBordered(window_, (flags & (WN_NOBORDER | WN_NOCAPTION)) ? SDL_FALSE : SDL_TRUE);
    // Acts on the set bit alone; clearing WN_MINIMIZE does not restore a minimized window.
    if (flags & WN_MINIMIZE) D2sdl.minimize(window_);
    D2sdl.setAlwaysOnTop(window_, (flags & WN_TOPMOST) ? SDL_TRUE : SDL_FALSE);
  });
}

void KivoSDLWindow::setKivoWindowState(int state)
{
  // States outside 1 to 5 are ignored here, before a job is sent, which is why the switch needs no
  // default.
  if (!window_ || state < 1 || state > 5) return;
  D2onMainThread([&] {
    switch (state) {
      case 1: D2sdl.minimize(window_); break;
      case 2: D2sdl.maximize(window_); break;
      case 3: D2sdl.restore(window_); break;
      case 4: D2sdl.hide(window_); break;
      case 5: D2sdl.show(window_); break;
    }
  });
}

// The handle is SDL's numeric window id, not a pointer; 0 stands for no window, as SDL itself uses
// 0 for failure.
Uint32 KivoSDLWindow::getNativeHandle() const { return window_ ? SDL_GetWindowID(window_) : 0; }

void KivoSDLWindow::showVirtualKeyboard(bool show)
{
  D2onMainThread([&] {
    if (show)
      SDL_StartTextInput();
    else
      SDL_StopTextInput();
  });
}

// Leaves x and y at 0 and reports the size alone; without a window the whole rectangle is zero. It
// reads on the calling thread, without a main-thread job.
SDL_Rect KivoSDLWindow::getPixelSizeNoFrame() const
{
  SDL_Rect r{0, 0, 0, 0};
  if (window_) SDL_GetWindowSize(window_, &r.w, &r.h);
  return r;
}

// Reports position and size just as SDL gives them, with no border thickness added.
// setPixelSizeWithFrame takes the same four numbers, so a rectangle read here can be passed back
// there.
SDL_Rect KivoSDLWindow::getPixelSizeWithFrame() const
{
  SDL_Rect r{0, 0, 0, 0};
  if (!window_) return r;
  SDL_GetWindowPosition(window_, &r.x, &r.y);
  SDL_GetWindowSize(window_, &r.w, &r.h);
  return r;
}

void KivoSDLWindow::setPixelSizeWithFrame(int x, int y, int width, int height)
{
  if (!window_) return;
  D2onMainThread([&] {
    // A full-screen window is not moved, but the size below is still passed on.
    // SDL_WINDOW_FULLSCREEN_DESKTOP contains this bit, so both kinds of full screen are covered.
    if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN)) SDL_SetWindowPosition(window_, x, y);
    SDL_SetWindowSize(window_, width, height);
  });
}

// ---- the ObjWin value -------------------------------------------------------------------

int32_t D2recordOf(Mmachine* m, int32_t objWin)
{
  if (!ISREF(objWin)) return -1;
  const int32_t v = OTOP(objWin);
  // The record's reference sits in slot 2, so a block of fewer than three slots cannot be a window
  // value and must not be read that far.
  if (ww.MMsize(m, v) < 3) return -1;
  // The answer is a heap index, not an address. Callers turn it into one with MMstart at the
  // moment of use, because an allocation may move blocks.
  const int32_t r = ww.MMfetch(m, v, 2);
  return ISREF(r) ? OTOP(r) : -1;
}

KivoSDLWindow* getWindowHandle(Mmachine* m, int32_t objWin)
{
  // Nil is caught first for its own log line; the line further down prints the value's index,
  // which nil does not have.
  if (objWin == NIL) {
    ww.MMechostr(2, "getWindowHandle : window is NIL\n");
    return nullptr;
  }
  const int32_t r = D2recordOf(m, objWin);
  KivoSDLWindow* w = r < 0 ? nullptr : winRecordRead(ww.MMstart(m, r)).window;
  if (!w) ww.MMechostr(2, "getWindowHandle : window doesn't exist: %d\n", OTOP(objWin));
  return w;
}

// Frees the window given by handle, then wipes the pointers to it from the record of value, so
// that getWindowHandle answers null instead of a freed object.
int D2WINDOW(Mmachine* m, int64_t handle, int32_t value)
{
  delete reinterpret_cast<KivoSDLWindow*>(static_cast<intptr_t>(handle));
  const int32_t r = D2recordOf(m, value);
  // A value without a record has nothing to clear; the window is deleted all the same.
  if (r >= 0) {
    ObjWinRecord rec = winRecordRead(ww.MMstart(m, r));
    rec.sdlWindow = nullptr;
    rec.window = nullptr;
    winRecordWrite(ww.MMstart(m, r), rec);
  }
  // Lets the next createWindow build a new window instead of looking for this one.
  D2.hLastWindow = nullptr;
  return 0;
}

// ---- natives ----------------------------------------------------------------------------

namespace {

// Nil means "not given" throughout the natives, so it is replaced by the default before the
// integer is unpacked.
int32_t intOr(int32_t w, int32_t dflt) { return w == NIL ? dflt : OTOI(w); }

// Pushes the integers as a tuple; 0, or -1 when a push fails.
int pushInts(Mmachine* m, std::initializer_list<int32_t> values)
{
  for (int32_t v : values)
    if (ww.MMpush(m, ITOO(v)) < 0) return -1;
  // The tuple's length goes on top of its elements, where MBdeftab expects it: {800, 600} pushes
  // 800, 600 and then 2.
  if (ww.MMpush(m, ITOO(static_cast<int32_t>(values.size()))) < 0) return -1;
  return ww.MBdeftab(m);
}

// Drops n arguments and answers the tuple of the integers.
int answerInts(Mmachine* m, int n, std::initializer_list<int32_t> values)
{
  if (pushInts(m, values) != 0) return -1;
  // The tuple comes off the stack first, so the n arguments are on top again when D2answer drops
  // them.
  const int32_t t = ww.MMpull(m);
  return D2answer(m, n, t);
}

// Creates the window from the eight arguments on the stack (channel at
// depth 7); leaves the result in the channel's place.
int createWindow(Mmachine* m)
{
  // Depth counts from the last argument: title 0, flags 1, height 2, width 3, y 4, x 5, parent 6,
  // channel 7. The parent is fetched later, when it is stored.
  const int32_t titleW = ww.MMget(m, 0);
  const int32_t flagsW = ww.MMget(m, 1);
  const int32_t heightW = ww.MMget(m, 2), widthW = ww.MMget(m, 3);
  const int32_t yW = ww.MMget(m, 4), xW = ww.MMget(m, 5);
  const int32_t channel = ww.MMget(m, 7);
  if (channel == NIL) {
    ww.MMechostr(2, "_CRwindow : channel is NIL\n");
    return D2answer(m, 8, NIL);
  }
  // Looks up the existing window's object by its handle and answers the value in that object's
  // slot 0. If no such object is found, creation goes on as for a first window.
  if (D2.hLastWindow) {
    const int32_t o = ww.OBJfindTH(m, OBJTYPWINDOW(), handleOf(D2.hLastWindow));
    if (o >= 0) {
      ww.MMechostr(2,
                   "Window already set, on mobile/embedded only one window is allowed, the existing window is "
                   "returned\n");
      return D2answer(m, 8, ww.MMfetch(m, o, 0));
    }
  }
  // The title "Demo" becomes "(KIVO)Demo", or plain "Demo" when WN_NOKIVO is set. Nil flags keep
  // the prefix, and a nil title leaves the prefix alone.
  const bool noKivo = flagsW != NIL && (OTOI(flagsW) & WN_NOKIVO);
  std::string title = noKivo ? "" : "(KIVO)";
  if (titleW != NIL) title += D2text(m, titleW);
  ww.MMechostr(2, "Create SDL Window %s\n", title.c_str());
  // These three styles are needed when SDL creates the window; the rest follow through
  // setKivoWindowFlags. Flags 8320 (8192 + 128) give a hidden, resizable window.
  Uint32 sdlFlags = 0;
  if (flagsW != NIL) {
    const int32_t f = OTOI(flagsW);
    if (f & WN_HIDDEN) sdlFlags |= SDL_WINDOW_HIDDEN;
    if (f & WN_SIZEBOX) sdlFlags |= SDL_WINDOW_RESIZABLE;
    if (f & WN_NOBORDER) sdlFlags |= SDL_WINDOW_BORDERLESS;
  }
  // A nil x or y centres the window on that axis, and nil sizes become 800 by 600. The object
  // lives outside the machine's heap, so the two failed allocations below have to delete it by
  // hand.
  auto* w = new KivoSDLWindow(m, title, xW == NIL ? SDL_WINDOWPOS_CENTERED : OTOI(xW),
                              yW == NIL ? SDL_WINDOWPOS_CENTERED : OTOI(yW), intOr(widthW, 800),
                              intOr(heightW, 600), sdlFlags);
  // The value goes on the stack before the record is allocated, because that allocation may move
  // it and the stack is where its new index is read back.
  int32_t value = ww.MMmallocCLR(m, 4, MM_VALUES);
  if (value < 0 || ww.MMpush(m, PTOO(value)) < 0) {
    ww.MMechostr(16, "_CRwindow : Error in Alloc Kivo memory\n");
    delete w;
    return -1;
  }
  const int32_t record = ww.MMmalloc(m, WIN_RECORD_WORDS, MM_RAW);
  if (record < 0) {
    ww.MMechostr(16, "_CRwindow: Error in Alloc Kivo MEmory\n");
    delete w;
    return -1;
  }
  value = OTOP(ww.MMget(m, 0));  // the record's allocation may have moved it
  // Marks the block as a window; _SETwindowParent compares slot 0 with this 1.
  ww.MMstore(m, value, 0, ITOO(1));
  ObjWinRecord rec{};
  // The record tells nil flags apart as -1, but the window gets 0 for them: as bits, -1 would
  // switch on every style.
  rec.flags = flagsW == NIL ? -1 : OTOI(flagsW);
  w->setKivoWindowFlags(intOr(flagsW, 0));
  rec.sdlWindow = w->getSdlWindow();
  rec.window = w;
  // Read back from SDL instead of copied from the arguments, as the size obtained may differ from
  // the one asked for. It is 0 by 0 when SDL made no window.
  const SDL_Rect size = w->getPixelSizeNoFrame();
  rec.x = rec.y = 0;
  rec.width = size.w;
  rec.height = size.h;
  rec.firstPair[0] = rec.firstPair[1] = 16;
  rec.secondPair[0] = 1920;
  rec.secondPair[1] = 1080;
  winRecordWrite(ww.MMstart(m, record), rec);
  ww.MMstore(m, value, 1, ww.MMget(m, 7));  // the parent, under the pushed value
  ww.MMstore(m, value, 2, PTOO(record));
  ww.MMstore(m, value, 3, NIL);
  // [channel, 7 arguments, value] to [channel, value]
  ww.MMpull(m);
  // The value was pulled just above and seven arguments go here, so of nine entries the channel
  // alone remains; pushing the value gives OBJcreate its pair.
  for (int i = 0; i < 7; i++) ww.MMpull(m);
  if (ww.MMpush(m, PTOO(value)) < 0) return -1;
  const int rc = ww.OBJcreate(m, OBJTYPWINDOW(), handleOf(w), OBJTYPWINDOW(), 0);
  // With nil flags the window stays as SDL created it. Otherwise it ends hidden or shown, after a
  // minimize if asked: 8193 (8192 + 1) minimizes and then hides.
  if (rc == 0 && flagsW != NIL) {
    const int32_t f = OTOI(flagsW);
    if (f & WN_MINIMIZE) w->setKivoWindowState(1);
    w->setKivoWindowState((f & WN_HIDDEN) ? 4 : 5);
  }
  // The window id travels in a pointer-sized slot; it is a number and must not be dereferenced.
  ww.SCsetExtra("nativeWindow", reinterpret_cast<void*>(static_cast<uintptr_t>(w->getNativeHandle())));
  D2.hLastWindow = w;
  return rc;
}

int _CRwindow(Mmachine* m) { return createWindow(m); }

int _DSwindow(Mmachine* m)
{
  const int32_t win = ww.MMget(m, 0);
  // Guards against destroying twice: once D2WINDOW has cleared the record, another call on the
  // same value deletes nothing and still answers 0.
  if (win != NIL && D2recordOf(m, win) >= 0 && winRecordRead(ww.MMstart(m, D2recordOf(m, win))).window)
    ww.OBJdelTM(m, OBJTYPWINDOW(), win);
  // Overwrites the argument in place, so the result needs no push that could fail.
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

int _SETwindowParent(Mmachine* m)
{
  const int32_t parent = ww.MMget(m, 0), win = ww.MMget(m, 1);
  if (win == NIL) {
    ww.MMechostr(1, "SetWindowParent : Window object is NIL\n");
    return D2answer(m, 2, NIL);
  }
  // A nil parent passes, since a window may have none. A value whose slot 0 is not the 1 stored by
  // createWindow makes the answer nil.
  for (int32_t v : {win, parent})
    if (v != NIL && ww.MMfetch(m, OTOP(v), 0) != ITOO(1)) {
      ww.MMechostr(1, "MoveWindow : the object isn't a window\n");
      return D2answer(m, 2, NIL);
    }
  return D2answer(m, 2, win);
}

}  // namespace

// The window natives that the control packages also register under the
// controls' names.
int _SHOWwindow(Mmachine* m)
{
  const int32_t state = ww.MMget(m, 0), win = ww.MMget(m, 1);
  // Without a state there is nothing to do, and the window argument comes back as it was, even if
  // it is nil.
  if (state == NIL) {
    ww.MMechostr(2, "_SHOWwindow : flag is NIL\n");
    return D2answer(m, 2, win);
  }
  if (win == NIL) {
    ww.MMechostr(2, "getWindowHandle : window is NIL\n");
    return D2answer(m, 2, NIL);
  }
  const int32_t r = D2recordOf(m, win);
  // Starts zeroed, so a value without a record falls into the "doesn't exist" branch below; past
  // that branch r is a valid index.
  ObjWinRecord rec{};
  if (r >= 0) rec = winRecordRead(ww.MMstart(m, r));
  if (!rec.window) {
    ww.MMechostr(2, "_SHOWwindow : window doesn't exist: %d\n", OTOP(win));
    return D2answer(m, 2, NIL);
  }
  const int32_t s = OTOI(state);
  // Bits are added to the stored flags and not removed: flags 128 with state 4 become 8320, and a
  // later state 5 leaves them so.
  if (s == 1) rec.flags |= WN_MINIMIZE;
  if (s == 4) rec.flags |= WN_HIDDEN;
  // rec is a copy of the heap record, so a change to it is lost unless it is written back.
  winRecordWrite(ww.MMstart(m, r), rec);
  rec.window->setKivoWindowState(s);
  return D2answer(m, 2, win);
}

int _SETwindowName(Mmachine* m)
{
  const int32_t name = ww.MMget(m, 0), win = ww.MMget(m, 1);
  KivoSDLWindow* w = getWindowHandle(m, win);
  if (!w) return D2answer(m, 2, NIL);
  const std::string title = name == NIL ? std::string() : D2text(m, name);  // nil: an empty title
  // A window object without an SDL window is skipped quietly, and the value is still answered.
  if (SDL_Window* s = w->getSdlWindow()) D2onMainThread([&] { SDL_SetWindowTitle(s, title.c_str()); });
  return D2answer(m, 2, win);
}

// The four move-and-size natives: arguments a, b, c, d after the window;
// sizeFirst tells (width, height, x, y) from (x, y, width, height); keep
// makes a nil position keep the current one instead of becoming 0.
static int placeWindow(Mmachine* m, bool sizeFirst, bool keep)
{
  const int32_t win = ww.MMget(m, 4);
  KivoSDLWindow* w = getWindowHandle(m, win);
  if (!w) return D2answer(m, 5, NIL);
  const int32_t a = ww.MMget(m, 3), b = ww.MMget(m, 2), c = ww.MMget(m, 1), d = ww.MMget(m, 0);
  // Sorts the four arguments into one meaning: (640, 480, 10, 20) with sizeFirst and (10, 20, 640,
  // 480) without it both give width 640, height 480, x 10, y 20.
  const int32_t wW = sizeFirst ? a : c, hW = sizeFirst ? b : d, xW = sizeFirst ? c : a, yW = sizeFirst ? d : b;
  const SDL_Rect now = w->getPixelSizeWithFrame();
  // A nil size keeps the current one in all four natives. For a window at (50, 60), a nil x and y
  // give (50, 60) with keep and (0, 0) without it.
  w->setPixelSizeWithFrame(intOr(xW, keep ? now.x : 0), intOr(yW, keep ? now.y : 0), intOr(wW, now.w),
                           intOr(hW, now.h));
  return D2answer(m, 5, win);
}
int _SIZEwindow(Mmachine* m) { return placeWindow(m, true, false); }
int _SIZEwindowEx(Mmachine* m) { return placeWindow(m, true, true); }
int _POSITIONwindow(Mmachine* m) { return placeWindow(m, false, false); }
int _POSITIONwindowEx(Mmachine* m) { return placeWindow(m, false, true); }

static int sizeAndPosition(Mmachine* m, bool sizeFirst)
{
  KivoSDLWindow* w = getWindowHandle(m, ww.MMget(m, 0));
  if (!w) return D2answer(m, 1, NIL);
  const SDL_Rect r = w->getPixelSizeWithFrame();
  return sizeFirst ? answerInts(m, 1, {r.w, r.h, r.x, r.y}) : answerInts(m, 1, {r.x, r.y, r.w, r.h});
}
int _GETwindowSizePosition(Mmachine* m) { return sizeAndPosition(m, true); }
int _GETwindowPositionSize(Mmachine* m) { return sizeAndPosition(m, false); }

namespace {

int limitSize(Mmachine* m, bool minimum)
{
  const int32_t win = ww.MMget(m, 2);
  KivoSDLWindow* w = getWindowHandle(m, win);
  if (!w) return D2answer(m, 3, NIL);
  // A nil limit counts as 0 and is handed to SDL like that.
  const int width = intOr(ww.MMget(m, 1), 0), height = intOr(ww.MMget(m, 0), 0);
  if (SDL_Window* s = w->getSdlWindow())
    D2onMainThread([&] {
      if (minimum)
        SDL_SetWindowMinimumSize(s, width, height);
      else
        SDL_SetWindowMaximumSize(s, width, height);
    });
  return D2answer(m, 3, win);
}
int _SETwindowMinSize(Mmachine* m) { return limitSize(m, true); }
int _SETwindowMaxSize(Mmachine* m) { return limitSize(m, false); }

int _SETwindowStyle(Mmachine* m)
{
  const int32_t win = ww.MMget(m, 1);
  KivoSDLWindow* w = getWindowHandle(m, win);
  if (!w) return D2answer(m, 2, NIL);
  // The given style replaces the old one, so nil, taken as 0, clears the size box and topmost
  // state and brings the border back.
  w->setKivoWindowFlags(intOr(ww.MMget(m, 0), 0));
  return D2answer(m, 2, win);
}

int _SETwindowIcon(Mmachine* m)
{
  const int32_t path = ww.MMget(m, 0), win = ww.MMget(m, 1);
  KivoSDLWindow* w = getWindowHandle(m, win);
  if (!w) return D2answer(m, 2, NIL);
  if (path != NIL) {  // nil: no icon to load, the window as it is
    const std::string file = D2text(m, path);
    std::string error;
    // A failed load is logged and no more: the script gets its window back either way.
    if (w->setWindowIcon(file, &error) != 0) ww.MMechostr(2, "Unable to load %s : %s", file.c_str(), error.c_str());
  }
  return D2answer(m, 2, win);
}

int _ConvertScreenToWindowCoords(Mmachine* m)
{
  KivoSDLWindow* w = getWindowHandle(m, ww.MMget(m, 2));
  if (!w) return D2answer(m, 3, NIL);
  const SDL_Rect r = w->getPixelSizeWithFrame();
  // With the window at (120, 80), screen point (500, 400) becomes (380, 320). Points left of or
  // above the window come out negative.
  return answerInts(m, 3, {intOr(ww.MMget(m, 1), 0) - r.x, intOr(ww.MMget(m, 0), 0) - r.y});
}

int _CRscrollWindow(Mmachine* m)
{
  // [chn parent x y w h iw ih flags title]: the outer window from
  // (chn parent x y w h flags title), then the inner one from
  // (chn R x y iw ih 18 title).
  const int32_t chn = ww.MMget(m, 9), parent = ww.MMget(m, 8), x = ww.MMget(m, 7), y = ww.MMget(m, 6);
  const int32_t wd = ww.MMget(m, 5), ht = ww.MMget(m, 4), iw = ww.MMget(m, 3), ih = ww.MMget(m, 2);
  const int32_t flags = ww.MMget(m, 1), title = ww.MMget(m, 0);
  // All ten arguments are read before the first push, since each push shifts their depths. Pushing
  // the channel first and the title last gives createWindow the layout it reads.
  for (int32_t v : {chn, parent, x, y, wd, ht, flags, title})
    if (ww.MMpush(m, v) < 0) return -1;
  if (int rc = createWindow(m); rc != 0) return rc;
  const int32_t outer = ww.MMget(m, 0);
  // The outer window takes the parent's place. While D2.hLastWindow still names it and its object
  // is found, createWindow answers that same window, so both halves of the pair are then equal.
  for (int32_t v : {chn, outer, x, y, iw, ih, ITOO(18), title})
    if (ww.MMpush(m, v) < 0) return -1;
  if (int rc = createWindow(m); rc != 0) return rc;
  // [args..., outer, inner]
  if (ww.MMpush(m, ITOO(2)) < 0 || ww.MBdeftab(m) != 0) return -1;
  const int32_t pair = ww.MMpull(m);
  return D2answer(m, 10, pair);
}

// Bounds of SDL display i, or false.
bool displayBounds(int i, SDL_Rect* r)
{
  // Stays false when SDL rejects the index, and the rectangle must not be used in that case.
  bool ok = false;
  D2onMainThread([&] { ok = SDL_GetDisplayBounds(i, r) == 0; });
  return ok;
}

int screenSize(Mmachine* m)
{
  SDL_Rect r;
  if (!displayBounds(0, &r)) {
    // This native has no arguments to replace, so its answer is pushed, here and below, instead of
    // going through D2answer.
    if (ww.MMpush(m, NIL) < 0) return -1;
    return 0;
  }
  if (pushInts(m, {r.w, r.h}) != 0) return -1;
  return 0;
}
int _GETscreenSize(Mmachine* m) { return screenSize(m); }

int _GETmonitorInfos(Mmachine* m)
{
  SDL_Rect r;
  const int32_t i = ww.MMget(m, 0);
  // A nil index or one without a display gives nil rather than a tuple of zeros.
  if (i == NIL || !displayBounds(OTOI(i), &r)) return D2answer(m, 1, NIL);
  return answerInts(m, 1, {r.x, r.y, r.w, r.h});
}

int _GETwindowScreenSize(Mmachine* m)
{
  SDL_Rect r;
  // Measures display 0 whatever window is passed; the argument is dropped without being looked at.
  if (!displayBounds(0, &r)) return D2answer(m, 1, NIL);
  return answerInts(m, 1, {r.x, r.y, r.w, r.h});
}

int _ShowSoftKeyboard(Mmachine* m)
{
  const int32_t show = ww.MMget(m, 0);
  // Nil and non-zero values show the keyboard, 0 hides it. Without a window the call does nothing
  // and still answers 0.
  if (D2.hLastWindow) D2.hLastWindow->showVirtualKeyboard(show == NIL || OTOI(show) != 0);
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

int zero(Mmachine* m) { return ww.MMpush(m, ITOO(0)) < 0 ? -1 : 0; }

// Natives with no effect here: the window, or nil when it does not exist.
template <int N>
int windowOrNil(Mmachine* m)
{
  // The window is the first of N arguments and so the deepest: for N = 3 it sits at depth 2.
  const int32_t win = ww.MMget(m, N - 1);
  return D2answer(m, N, getWindowHandle(m, win) ? win : NIL);
}

}  // namespace

int _ENwindow(Mmachine* m)
{
  const int32_t flag = ww.MMget(m, 0), win = ww.MMget(m, 1);
  // Looked up before the flag is tested, so a missing window is logged even when the flag is nil.
  const bool exists = getWindowHandle(m, win) != nullptr;
  return D2answer(m, 2, exists && flag != NIL ? win : NIL);
}

namespace {

int _MOUSEMOVEwindow(Mmachine* m)
{
  const int32_t win = ww.MMget(m, 4);
  if (win == NIL) ww.MMechostr(2, "_MouseMoveWindow : window is NIL\n");
  return D2answer(m, 5, win);
}

// Defines one stub per native. __FILE__ and __LINE__ expand where the macro is used, so each
// warning points at its own row below.
#define D2_WARNING(fn, argc, name) \
  int fn(Mmachine* m) { return D2warningStub(m, argc, __FILE__, __LINE__, name); }
D2_WARNING(paintCircle, 9, "_PAINTcircle")
D2_WARNING(paintLine, 8, "_PAINTline")
D2_WARNING(paintRectangle, 10, "_PAINTrectangle")
D2_WARNING(clickWindow, 5, "_CLICKwindow")
D2_WARNING(unclickWindow, 5, "_UNCLICKwindow")
D2_WARNING(dblclickWindow, 5, "_DBLCLICKwindow")
D2_WARNING(keydownWindow, 4, "_KEYDOWNwindow")
D2_WARNING(keyupWindow, 3, "_KEYUPwindow")
D2_WARNING(getSysColor, 1, "_GETsysColor")
D2_WARNING(fullscreenWindow, 3, "_FULLSCREENwindow")
D2_WARNING(desktopWindow, 1, "_DESKTOPwindow")
D2_WARNING(getClipBoardData, 0, "_GETclipBoardData")
D2_WARNING(setClipBoardData, 1, "_SETclipBoardData")
D2_WARNING(crWindowInTab, 4, "_CRwindowInTab")
#undef D2_WARNING

}  // namespace

int D2registerWindowPackage(Mmachine* m)
{
  static const char* const W4 = "fun [ObjWin] [I I I I]";
  static const char* const MOVE = "fun [ObjWin I I I I] ObjWin";
  static const char* const SCREEN = "fun [] [I I]";
  // Each row gives name, argument count, type and function. The count has to agree with the type
  // and with the number of arguments the function takes off the stack, or the stack is left
  // unbalanced. Several names may share one function.
  std::vector<NativeDefinition> rows = {
      {"_CRwindow", 8, "fun [Chn ObjWin I I I I I S] ObjWin", _CRwindow},
      {"_DSwindow", 1, "fun [ObjWin] I", _DSwindow},
      {"_SETwindowParent", 2, "fun [ObjWin ObjWin] ObjWin", _SETwindowParent},
      {"_SHOWwindow", 2, "fun [ObjWin I] ObjWin", _SHOWwindow},
      {"_SETwindowName", 2, "fun [ObjWin S] ObjWin", _SETwindowName},
      {"_SIZEwindow", 5, MOVE, _SIZEwindow},
      {"_SIZEwindowEx", 5, MOVE, _SIZEwindowEx},
      {"_POSITIONwindow", 5, MOVE, _POSITIONwindow},
      {"_POSITIONwindowEx", 5, MOVE, _POSITIONwindowEx},
      {"_GETwindowSizePosition", 1, W4, _GETwindowSizePosition},
      {"_GETwindowExSizePosition", 1, W4, _GETwindowSizePosition},
      {"_GETwindowPositionSize", 1, W4, _GETwindowPositionSize},
      {"_GETwindowExPositionSize", 1, W4, _GETwindowPositionSize},
      {"_SETwindowMinSize", 3, "fun [ObjWin I I] ObjWin", _SETwindowMinSize},
      {"_SETwindowMaxSize", 3, "fun [ObjWin I I] ObjWin", _SETwindowMaxSize},
      {"_SETwindowStyle", 2, "fun [ObjWin I] ObjWin", _SETwindowStyle},
      {"_SETwindowIcon", 2, "fun [ObjWin P] ObjWin", _SETwindowIcon},
      {"_ConvertScreenToWindowCoords", 3, "fun [ObjWin I I] [I I]", _ConvertScreenToWindowCoords},
      {"_CRscrollWindow", 10, "fun [Chn ObjWin I I I I I I I S] [ObjWin ObjWin]", _CRscrollWindow},
      {"_GETscreenSize", 0, SCREEN, _GETscreenSize},
      {"_GETdesktopSize", 0, SCREEN, _GETscreenSize},
      {"_GETWorkingAreaSize", 0, SCREEN, _GETscreenSize},
      {"_GETmonitorInfos", 1, "fun [I] [I I I I]", _GETmonitorInfos},
      {"_GETwindowScreenSize", 1, W4, _GETwindowScreenSize},
      {"_ShowSoftKeyboard", 1, "fun [I] I", _ShowSoftKeyboard},
      {"_IsSoftKeyboardVisible", 0, "fun [] I", zero},
      {"_GetSoftKeyboardHeight", 0, "fun [] I", zero},
      {"_MVwindow", 3, "fun [ObjWin I I] ObjWin", windowOrNil<3>},
      {"_TOPMOSTwindow", 3, "fun [ObjWin I I] ObjWin", windowOrNil<3>},
      {"_SETfocus", 1, "fun [ObjWin] ObjWin", windowOrNil<1>},
      {"_PAINTwindow", 1, "fun [ObjWin] ObjWin", windowOrNil<1>},
      {"_TOPwindow", 1, "fun [ObjWin] ObjWin", windowOrNil<1>},
      {"_CLRwindow", 1, "fun [ObjWin] ObjWin", windowOrNil<1>},
      {"_ENwindow", 2, "fun [ObjWin I] ObjWin", _ENwindow},
      {"_MOUSEMOVEwindow", 5, "fun [ObjWin ObjWin I I I] ObjWin", _MOUSEMOVEwindow},
      {"_TXTout", 7, "fun [ObjWin ObjFont I I I I S] ObjWin", D2silentStub<7>},
      {"_SETwindowTransparency", 4, "fun [ObjWin I I I] ObjWin", D2silentStub<4>},
      {"_SIMULATEwindowTransparency", 2, "fun [ObjWin I] ObjWin", D2silentStub<2>},
      {"_PAINTcircle", 9, "fun [ObjWin I I I I I I I I] ObjWin", paintCircle},
      {"_PAINTline", 8, "fun [ObjWin I I I I I I I ] ObjWin", paintLine},
      {"_PAINTrectangle", 10, "fun [ObjWin I I I I I I I I I] ObjWin", paintRectangle},
      {"_CLICKwindow", 5, "fun [ObjWin ObjWin I I I] ObjWin", clickWindow},
      {"_UNCLICKwindow", 5, "fun [ObjWin ObjWin I I I] ObjWin", unclickWindow},
      {"_DBLCLICKwindow", 5, "fun [ObjWin ObjWin I I I] ObjWin", dblclickWindow},
      {"_KEYDOWNwindow", 4, "fun [ObjWin ObjWin I I] ObjWin", keydownWindow},
      {"_KEYUPwindow", 3, "fun [ObjWin ObjWin I] ObjWin", keyupWindow},
      {"_GETsysColor", 1, "fun [I] I", getSysColor},
      {"_FULLSCREENwindow", 3, "fun [ObjWin I I] I", fullscreenWindow},
      {"_DESKTOPwindow", 1, "fun [ObjWin] I", desktopWindow},
      {"_GETclipBoardData", 0, "fun [] S", getClipBoardData},
      {"_SETclipBoardData", 1, "fun [S] S", setClipBoardData},
      {"_CRwindowInTab", 4, "fun [Chn ObjTab I I] ObjWin", crWindowInTab},
  };
  // Added to the same table before registration, so the reflex setters belong to the one package.
  D2appendReflexSetters(rows);
  return D2register(m, "window.pkg", rows);
}
