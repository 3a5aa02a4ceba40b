// Window events: SDL events translated into records (handleEvent), and
// their delivery on the VM thread to the window's reflexes (D2events).
#include "plugins/libos2d24/os2d_events.h"

#include <mutex>

#include "plugins/libos2d24/os2d_natives.h"
#include "plugins/libos2d24/os2d_window.h"

namespace {

// The pause and resume hooks may post from any thread.
std::mutex pendingLock;

// Key codes by scancode for the scancodes that have one; every other gives 50.
struct KeyRow {
  int16_t scancode;
  int16_t code;
};
// Searched after the letter, digit and function-key ranges of D2keyCode, so it holds just the keys
// outside those runs. The row for scancode 0, SDL's unknown key, makes that one give 0 instead of
// 50.
constexpr KeyRow kKeyRows[] = {
    {0, 0},     {40, 28},   {41, 1},    {42, 14},   {43, 15},   {44, 57},   {45, 410},  {46, 411},  {47, 412},
    {48, 413},  {49, 414},  {51, 415},  {52, 416},  {54, 400},  {55, 401},  {56, 417},  {68, 87},   {69, 88},
    {73, 338},  {74, 327},  {75, 329},  {76, 14},   {77, 335},  {78, 337},  {79, 333},  {80, 331},  {81, 336},
    {82, 328},  {84, 309},  {85, 55},   {86, 74},   {87, 78},   {88, 284},  {89, 79},   {90, 80},   {91, 81},
    {92, 75},   {93, 76},   {94, 77},   {95, 71},   {96, 72},   {97, 73},   {98, 82},   {115, 58},  {143, 325},
    {222, 41},  {225, 404}, {226, 402}, {229, 405}, {230, 403},
};
// Set-1 codes of the letter keys, scancodes 4 (A) to 29 (Z).
constexpr int16_t kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 39,
                                  49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Pushes the arguments in order, so the last one ends on top, and calls the reflex with their
// count. A -1 from a failed push leaves what was already pushed on the VM stack; a caller that
// saved the stack position can put it back, as the call lambda in D2events does.
int fireReflex(Mmachine* m, KivoSDLWindow* w, int reflex, std::initializer_list<int32_t> args)
{
  // A reflex that cannot be begun counts as handled: 0 is returned and nothing has been pushed by
  // this function.
  if (ww.OBJbeginreflex(m, OBJTYPWINDOW(), handleOf(w), reflex) != 0) return 0;
  for (int32_t a : args)
    if (ww.MMpush(m, ITOO(a)) < 0) return -1;
  return ww.OBJcallreflex(m, static_cast<int>(args.size()));
}

// The window's object record, or -1.
int32_t windowObject(Mmachine* m, KivoSDLWindow* w) { return ww.OBJfindTH(m, OBJTYPWINDOW(), handleOf(w)); }

// The flags of the window record behind an object record.
int32_t recordFlags(Mmachine* m, int32_t object)
{
  // Word 0 of the object leads to its window record. Without a record the answer is 0, so no flag
  // seems set and mouse events still go through.
  const int32_t r = D2recordOf(m, ww.MMfetch(m, object, 0));
  return r < 0 ? 0 : winRecordRead(ww.MMstart(m, r)).flags;
}

}  // namespace

// The three runs are computed and the rest looked up: scancode 4 (A) gives 30, 30 (digit 1) gives
// 2, 58 (F1) gives 59. F11 and F12 (68, 69) are in the table because their codes, 87 and 88, do
// not continue the run.
int32_t D2keyCode(int32_t scancode)
{
  if (scancode >= 4 && scancode <= 29) return kLetters[scancode - 4];
  if (scancode >= 30 && scancode <= 39) return scancode - 28;  // digits 1 .. 0 give 2 .. 11
  if (scancode >= 58 && scancode <= 67) return scancode + 1;   // F1 .. F10 give 59 .. 68
  for (const KeyRow& k : kKeyRows)
    if (k.scancode == scancode) return k.code;
  return 50;
}

// The lead byte gives the number of following bytes and the top bits, then each following byte
// adds six bits. For C3 A9, more is 1 and c starts at 3; (3 << 6) | 0x29 gives 233. Empty text
// gives -1.
int32_t D2firstCharacter(const char* text)
{
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  if (s[0] == 0) return -1;
  if (s[0] < 0x80) return s[0];
  int more;
  int32_t c;
  if ((s[0] & 0xE0) == 0xC0) {
    more = 1;
    c = s[0] & 0x1F;
  } else if ((s[0] & 0xF0) == 0xE0) {
    more = 2;
    c = s[0] & 0x0F;
  } else if ((s[0] & 0xF8) == 0xF0) {
    more = 3;
    c = s[0] & 0x07;
  } else {
    // A byte that can't begin a character: a continuation byte (80 to BF) or one from F8 up.
    return -1;
  }
  for (int i = 1; i <= more; i++) {
    if ((s[i] & 0xC0) != 0x80) return -1;  // also stops at the text's end
    c = (c << 6) | (s[i] & 0x3F);
  }
  return c;
}

// The window's serial is copied now, so D2events can compare it later without touching a window
// that may be gone. Until D2post the record belongs to the caller, who must post it or free it
// with D2freeRecord.
WindowEventRecord* D2newRecord(KivoSDLWindow* w)
{
  auto* r = new WindowEventRecord();
  r->window = w;
  r->serial = w ? w->serial() : 0;
  return r;
}

void D2post(int event, WindowEventRecord* r, int reflex)
{
  {
    std::lock_guard<std::mutex> hold(pendingLock);
    // Must come before the post: the VM thread may take the event at once, and D2events drops a
    // record it doesn't find in the set.
    D2.pending.insert(r);
  }
  ww.OBJpostEvent(D2.events[event], handleOf(r), reflex);
}

// For a record not in the pending set. One deleted while still listed there would be deleted again
// by D2events or D2freePending.
void D2freeRecord(WindowEventRecord* r) { delete r; }

void D2freePending()
{
  // Events still queued keep the addresses of the deleted records; emptying the set under the same
  // lock is what makes D2events ignore them.
  std::lock_guard<std::mutex> hold(pendingLock);
  for (WindowEventRecord* r : D2.pending) delete r;
  D2.pending.clear();
}

// Fills one record per SDL event and posts it at most once. The cases choose the event and the
// reflex number together; a case that leaves event at -1 has nothing to deliver, and the record is
// freed at the end.
void KivoSDLWindow::handleEvent(const SDL_Event& e)
{
  WindowEventRecord* r = D2newRecord(this);
  const SDL_Keymod mod = SDL_GetModState();
  // Bits: 1 shift, 2 control, 4 alt. Refreshed for each SDL event handled here, even one that
  // posts nothing.
  D2.SysKeyState = ((mod & KMOD_SHIFT) ? 1 : 0) | ((mod & KMOD_CTRL) ? 2 : 0) | ((mod & KMOD_ALT) ? 4 : 0);
  double sx = 1, sy = 1;
  // In fullscreen, mouse positions are stretched from the window's size to the display mode's.
  // With a 960 by 540 window on a 1920 by 1080 mode both factors are 2, so (100, 50) becomes (200,
  // 100). If a size can't be had the factors stay 1, which also avoids dividing by zero.
  if (window_ && (D2sdl.getWindowFlags(window_) & SDL_WINDOW_FULLSCREEN)) {
    SDL_DisplayMode mode;
    int w = 0, h = 0;
    D2sdl.getWindowSize(window_, &w, &h);
    if (D2sdl.getCurrentDisplayMode(0, &mode) == 0 && w > 0 && h > 0) {
      sx = static_cast<double>(mode.w) / w;
      sy = static_cast<double>(mode.h) / h;
    }
  }
  auto scaled = [&](int32_t x, int32_t y) {
    r->x = static_cast<int32_t>(x * sx);
    r->y = static_cast<int32_t>(y * sy);
  };
  int event = -1, reflex = -1;
  switch (e.type) {
    case SDL_WINDOWEVENT:
      if (!window_ || e.window.windowID != SDL_GetWindowID(window_)) break;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_MOVED:
          r->x = e.window.data1;
          r->y = e.window.data2;
          event = WM_MOVE, reflex = 1;
          break;
        case SDL_WINDOWEVENT_RESIZED:
          // For a resize, x and y carry the new width and height; D2events hands them to
          // D2moveOrResize, which tells the two meanings apart by the reflex number.
          r->x = e.window.data1;
          r->y = e.window.data2;
          event = WM_SIZE, reflex = 2;
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: event = WM_SETFOCUS, reflex = 9; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: event = WM_KILLFOCUS, reflex = 10; break;
        case SDL_WINDOWEVENT_CLOSE: {
          const int32_t o = windowObject(machine_, this);
          // Word 33 (7 + 2 * 13) stands for reflex 13. If it is NIL, or the window has no object,
          // the close request goes out as a destroy, and D2events then deletes the object.
          const bool closeReflex = o >= 0 && ww.MMfetch(machine_, o, 7 + 2 * 13) != NIL;
          if (closeReflex)
            event = WM_CLOSE, reflex = 13;
          else
            event = WM_DESTROY, reflex = 7;
          break;
        }
        default: break;
      }
      break;
    case SDL_KEYDOWN: {
      const int32_t sc = e.key.keysym.scancode;
      // Kept for every key, because the text event that follows a printable key carries no
      // scancode of its own.
      lastScancode_ = sc;
      // F1 to F12, Return, Escape and Backspace are posted from here. Printable keys arrive
      // through SDL_TEXTINPUT instead; posting them here too would fire the key-down reflex twice.
      if ((sc >= 58 && sc <= 69) || (sc >= 40 && sc <= 42)) {
        r->character = e.key.keysym.sym;
        r->keyCode = D2keyCode(sc);
        event = WM_KEYDOWN, reflex = 5;
      }
      break;
    }
    case SDL_TEXTINPUT: {
      const int32_t c = D2firstCharacter(e.text.text);
      // One character per text event, and just those up to 255: é (233) passes, the euro sign
      // (8364) is dropped.
      if (c >= 0 && c <= 255) {
        r->character = c;
        r->keyCode = D2keyCode(lastScancode_);
        event = WM_KEYDOWN, reflex = 5;
      }
      break;
    }
    case SDL_KEYUP:
      r->character = e.key.keysym.sym;
      r->keyCode = D2keyCode(e.key.keysym.scancode);
      event = WM_KEYUP, reflex = 6;
      break;
    case SDL_MOUSEMOTION:
      scaled(e.motion.x, e.motion.y);
      // A mask of the buttons held during the move: 1 left, 2 right, 16 middle, so left and right
      // together give 3.
      r->buttons = ((e.motion.state & SDL_BUTTON_LMASK) ? 1 : 0) | ((e.motion.state & SDL_BUTTON_MMASK) ? 16 : 0) |
                   ((e.motion.state & SDL_BUTTON_RMASK) ? 2 : 0);
      D2.lastMousePos[0] = r->x;
      D2.lastMousePos[1] = r->y;
      event = WM_MOUSEMOVE, reflex = 8;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      scaled(e.button.x, e.button.y);
      // SDL numbers the buttons 1 left, 2 middle, 3 right; they are turned into the values used
      // for motion. Other buttons keep SDL's number. The event names below say left, but they
      // serve all buttons, and this field tells which one it was.
      r->buttons = e.button.button == SDL_BUTTON_RIGHT ? 2 : e.button.button == SDL_BUTTON_MIDDLE ? 16 : e.button.button;
      if (e.type == SDL_MOUSEBUTTONDOWN)
        event = WM_LBUTTONDOWN, reflex = 3;
      else
        event = WM_LBUTTONUP, reflex = 4;
      break;
    case SDL_MOUSEWHEEL:
      scaled(e.wheel.mouseX, e.wheel.mouseY);
      r->delta = e.wheel.y;
      event = WM_MOUSEWHEEL, reflex = 14;
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
      int w = 0, h = 0;
      if (window_) D2sdl.getWindowSize(window_, &w, &h);
      // SDL gives finger positions as fractions of the window, so 0.5 in a window 800 wide gives
      // 400. Without a window both sizes are 0 and so is the position. The buttons field carries
      // the finger's id.
      r->x = static_cast<int32_t>(w * e.tfinger.x);
      r->y = static_cast<int32_t>(h * e.tfinger.y);
      r->buttons = static_cast<int32_t>(e.tfinger.fingerId);
      if (e.type == SDL_FINGERMOTION) {
        r->dx = static_cast<int32_t>(w * e.tfinger.dx);
        r->dy = static_cast<int32_t>(h * e.tfinger.dy);
      }
      event = e.type == SDL_FINGERDOWN ? WM_TOUCH_ADD : e.type == SDL_FINGERUP ? WM_TOUCH_REMOVE : WM_TOUCH_UPDATE;
      reflex = e.type == SDL_FINGERDOWN ? 17 : e.type == SDL_FINGERUP ? 18 : 19;
      break;
    }
    case SDL_DROPFILE:
      // The path string is SDL's; the launcher frees it after every hook.
      if (e.drop.file) {
        // Copies the path into the record, which must outlive SDL's string.
        r->files.push_back(e.drop.file);
        event = WM_DROPFILES, reflex = 12;
      }
      break;
    default: break;
  }
  if (event < 0) {
    D2freeRecord(r);
    return;
  }
  D2post(event, r, reflex);
}

// Brings the window record up to date before the extra hook and the reflex run, so both find the
// new geometry. Reflex 1 means a position; any other number is taken as a size. Without a record
// the update is skipped but the reflex still fires.
void D2moveOrResize(Mmachine* m, KivoSDLWindow* w, int reflex, int32_t a, int32_t b)
{
  const int32_t o = windowObject(m, w);
  if (o < 0) {
    ww.MMechostr(2, "\nKIVOEvent: Error: ObjWindow is NIL");
    return;
  }
  const int32_t rb = D2recordOf(m, ww.MMfetch(m, o, 0));
  if (rb >= 0) {
    ObjWinRecord rec = winRecordRead(ww.MMstart(m, rb));
    if (reflex == 1) {
      rec.x = a;
      rec.y = b;
    } else {
      rec.width = a;
      rec.height = b;
    }
    // The whole record is read, two fields changed and the rest written back as it was.
    winRecordWrite(ww.MMstart(m, rb), rec);
  }
  using SendWinEvent = int (*)(long);
  // The hook is optional: when nothing is registered under this name the step is skipped.
  if (auto send = reinterpret_cast<SendWinEvent>(ww.SCgetExtra("sendWinEvent")))
    send(static_cast<long>(reinterpret_cast<intptr_t>(w)));
  fireReflex(m, w, reflex, {a, b});
}

// Takes the record out of the pending set, which passes its ownership here, checks that its window
// is still the current one, then calls the reflex with the arguments that reflex's type expects.
int D2events(Mmachine* m, int64_t word, int64_t reflexWord)
{
  auto* r = reinterpret_cast<WindowEventRecord*>(static_cast<intptr_t>(word));
  if (!r) return 0;
  {
    std::lock_guard<std::mutex> hold(pendingLock);
    if (!D2.pending.erase(r)) return 0;  // freed at unload, or never ours
  }
  // From here on every return frees the record.
  std::unique_ptr<WindowEventRecord> own(r);
  const int reflex = static_cast<int>(reflexWord);
  // A record for a destroyed window (even if a new one took its address) has no window.
  KivoSDLWindow* w = r->window && r->window == D2.hLastWindow && r->serial == D2.hLastWindow->serial()
                         ? r->window
                         : nullptr;
  if (!w || reflex < 0 || reflex > 20) return 0;
  // The stack position to go back to when pushing arguments fails halfway.
  const int32_t pp = ww.MMgetPP(m);
  auto call = [&](std::initializer_list<int32_t> args) {
    if (fireReflex(m, w, reflex, args) < 0) ww.MMsetPP(m, pp);
  };
  switch (reflex) {
    case 1:
    case 2: D2moveOrResize(m, w, reflex, r->x, r->y); break;
    case 3:
    case 4:
    case 8: {
      const int32_t o = windowObject(m, w);
      if (o < 0) {
        if (reflex != 8)
          ww.MMechostr(16, "couldn't find objwindow (p = OBJfindTH(m, OBJTYPWINDOW, KIVO_PTR(h)))");
        break;
      }
      // -1 is "no flags given", not every flag.
      const int32_t flags = recordFlags(m, o);
      if (flags != -1 && (flags & WN_NOMOUSE)) break;
      // Coordinates are cut to signed 16 bits: -5 stays -5, while 40000 would become -25536.
      call({static_cast<int16_t>(r->x), static_cast<int16_t>(r->y), r->buttons});
      break;
    }
    case 5: call({r->keyCode, r->character}); break;
    case 6: call({r->keyCode}); break;
    case 7: {
      call({});
      // Looked up again after the reflex, which may itself have deleted the object.
      const int32_t o = windowObject(m, w);
      if (o >= 0) ww.OBJdel(m, o, 1);
      break;
    }
    case 11: call({static_cast<int16_t>(r->x), static_cast<int16_t>(r->y), r->buttons}); break;
    case 12: {
      // Built by hand because the third argument is a list. It starts as NIL, and files a then b
      // give [b, [a, NIL]], so the last path comes first.
      if (ww.OBJbeginreflex(m, OBJTYPWINDOW(), handleOf(w), 12) != 0) break;
      bool ok = ww.MMpush(m, ITOO(r->x)) == 0 && ww.MMpush(m, ITOO(r->y)) == 0 && ww.MMpush(m, NIL) == 0;
      for (const std::string& f : r->files) {
        if (!ok) break;
        // [path, rest]: each path goes in front of the list so far.
        ok = ww.Mpushstrblocn(m, f.data(), static_cast<int32_t>(f.size())) == 0;
        if (ok) {
          // The new path lies on top of the list so far. Both are pulled and pushed back in the
          // other order, since the pair needs the path first and the rest second.
          const int32_t path = ww.MMpull(m);
          const int32_t rest = ww.MMpull(m);
          ok = ww.MMpush(m, path) == 0 && ww.MMpush(m, rest) == 0 && ww.MMpush(m, ITOO(2)) == 0 &&
               ww.MBdeftab(m) == 0;
        }
      }
      // After a failed push or pair, the half-built arguments are dropped and the reflex is not
      // called.
      if (ok)
        ww.OBJcallreflex(m, 3);
      else
        ww.MMsetPP(m, pp);
      break;
    }
    // The trailing 0 fills the fourth integer in the type of _CBwinWheel.
    case 14: call({r->x, r->y, r->delta, 0}); break;
    case 17: call({r->buttons, r->x, r->y}); break;
    case 18: call({r->buttons}); break;
    case 19: call({r->buttons, r->x, r->y, r->dx, r->dy}); break;
    case 20: call({r->orientation}); break;
    default: call({}); break;  // 0, 9, 10, 13, 15, 16
  }
  return 0;
}

// ---- reflex setters ----------------------------------------------------------------------

namespace {

// One function per reflex number, so each can stand in the native table as a plain pointer. K must
// be the number that handleEvent posts and D2events switches on.
template <int K>
int setReflex(Mmachine* m)
{
  ww.OBJaddreflex(m, OBJTYPWINDOW(), K);
  return 0;
}

int setSizeReflex(Mmachine* m)
{
  // The window lies at depth 2, under the function and its extra value. For NIL the three
  // arguments are replaced by a NIL answer.
  if (ww.MMget(m, 2) == NIL) {
    ww.MMechostr(16, "_CBwinSize : Window is NIL\n");
    return D2answer(m, 3, NIL);
  }
  return setReflex<2>(m);
}

}  // namespace

// The integers in each callback type must match, in count and order, what D2events pushes for that
// number: touch update has five, for finger, x, y, dx and dy. Changing one side means changing the
// other.
void D2appendReflexSetters(std::vector<NativeDefinition>& rows)
{
  const NativeDefinition setters[] = {
      {"_CBwinPaint", 3, "fun [ObjWin fun [ObjWin u0] u1 u0] ObjWin", setReflex<0>},
      {"_CBwinMove", 3, "fun [ObjWin fun [ObjWin u0 I I] u1 u0] ObjWin", setReflex<1>},
      {"_CBwinSize", 3, "fun [ObjWin fun [ObjWin u0 I I] u1 u0] ObjWin", setSizeReflex},
      {"_CBwinClick", 3, "fun [ObjWin fun [ObjWin u0 I I I] u1 u0] ObjWin", setReflex<3>},
      {"_CBwinUnclick", 3, "fun [ObjWin fun [ObjWin u0 I I I] u1 u0] ObjWin", setReflex<4>},
      {"_CBwinKeydown", 3, "fun [ObjWin fun [ObjWin u0 I I] u1 u0] ObjWin", setReflex<5>},
      {"_CBwinKeyup", 3, "fun [ObjWin fun [ObjWin u0 I] u1 u0] ObjWin", setReflex<6>},
      {"_CBwinDestroy", 3, "fun [ObjWin fun [ObjWin u0] u1 u0] ObjWin", setReflex<7>},
      {"_CBcursorMove", 3, "fun [ObjWin fun [ObjWin u0 I I I] u1 u0] ObjWin", setReflex<8>},
      {"_CBwinFocus", 3, "fun [ObjWin fun [ObjWin u0] u1 u0] ObjWin", setReflex<9>},
      {"_CBwinKillFocus", 3, "fun [ObjWin fun [ObjWin u0] u1 u0] ObjWin", setReflex<10>},
      {"_CBwinDClick", 3, "fun [ObjWin fun [ObjWin u0 I I I] u1 u0] ObjWin", setReflex<11>},
      {"_CBwinDropFile", 3, "fun [ObjWin fun [ObjWin u0 I I [P r1]]u1 u0] ObjWin", setReflex<12>},
      {"_CBwinClose", 3, "fun [ObjWin fun [ObjWin u0] u1 u0] ObjWin", setReflex<13>},
      {"_CBwinWheel", 3, "fun [ObjWin fun [ObjWin u0 I I I I] u1 u0] ObjWin", setReflex<14>},
      {"_CBwinSuspend", 3, "fun [ObjWin fun [ObjWin u0] u1 u0] ObjWin", setReflex<15>},
      {"_CBwinResume", 3, "fun [ObjWin fun [ObjWin u0] u1 u0] ObjWin", setReflex<16>},
      {"_CBwinTouchPointAdd", 3, "fun [ObjWin fun [ObjWin u0 I I I] u1 u0] ObjWin", setReflex<17>},
      {"_CBwinTouchPointRemove", 3, "fun [ObjWin fun [ObjWin u0 I] u1 u0] ObjWin", setReflex<18>},
      {"_CBwinTouchPointUpdate", 3, "fun [ObjWin fun [ObjWin u0 I I I I I] u1 u0] ObjWin", setReflex<19>},
      {"_CBwinOrientationChanged", 3, "fun [ObjWin fun [ObjWin u0 I] u1 u0] ObjWin", setReflex<20>},
  };
  rows.insert(rows.end(), std::begin(setters), std::end(setters));
}
