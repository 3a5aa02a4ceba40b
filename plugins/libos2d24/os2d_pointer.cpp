// Pointer position and visibility, modifier state, the OS code and remote
// control. The pointer belongs to the process, not to the window: every SDL
// call that moves, shows or reads it runs on the main thread, as the
// window's own calls do.
#include "plugins/libos2d24/os2d_pointer.h"

#include <SDL2/SDL.h>

#include "plugins/libos2d24/os2d_events.h"
#include "plugins/libos2d24/os2d_natives.h"
#include "plugins/libos2d24/os2d_window.h"

namespace {

int32_t intOr0(int32_t word) { return word == NIL ? 0 : OTOI(word); }

// Pushes x and y and makes them a pair; -1 when a push fails.
int pushPair(Mmachine* m, int32_t x, int32_t y)
{
  if (ww.MMpush(m, ITOO(x)) < 0 || ww.MMpush(m, ITOO(y)) < 0 || ww.MMpush(m, ITOO(2)) < 0) return -1;
  return ww.MBdeftab(m) != 0 ? -1 : 0;
}

// ---- "cursor.pkg" ------------------------------------------------------------------------

// lastMousePos takes the position even when the window is gone: the next
// remote click reports it.
int _SETcursorPos(Mmachine* m)
{
  const int32_t y = ww.MMpull(m), x = ww.MMpull(m);
  const int32_t win = ww.MMget(m, 0);
  if (win == NIL) return 0;
  D2.lastMousePos[0] = intOr0(x);
  D2.lastMousePos[1] = intOr0(y);
  KivoSDLWindow* w = getWindowHandle(m, win);
  if (!w) {
    ww.MMechostr(2, "\nGRSetCursorPos window is null");
    ww.MMset(m, 0, NIL);
    return 0;
  }
  if (SDL_Window* s = w->getSdlWindow())
    D2onMainThread([&] { SDL_WarpMouseInWindow(s, D2.lastMousePos[0], D2.lastMousePos[1]); });
  return 0;
}

int _GETcursorPos(Mmachine* m)
{
  const int32_t win = ww.MMpull(m);
  if (win == NIL) return ww.MMpush(m, NIL) < 0 ? -1 : 0;
  KivoSDLWindow* w = getWindowHandle(m, win);
  if (!w) {
    ww.MMechostr(2, "\nGRGetCursorPos window is null");
    return ww.MMpush(m, NIL) < 0 ? -1 : 0;
  }
  int px = 0, py = 0, wx = 0, wy = 0;
  D2onMainThread([&] {
    SDL_GetGlobalMouseState(&px, &py);
    if (SDL_Window* s = w->getSdlWindow()) SDL_GetWindowPosition(s, &wx, &wy);
  });
  return pushPair(m, px - wx, py - wy);
}

int _SHOWcursor(Mmachine* m)
{
  const int32_t flag = ww.MMpull(m);
  const int32_t win = ww.MMget(m, 0);
  if (win == NIL) {
    ww.MMechostr(2, "_GetShowCursor : window is NIL\n");
    return 0;
  }
  const int show = flag == NIL || OTOI(flag) != 0 ? SDL_ENABLE : SDL_DISABLE;
  D2onMainThread([&] { SDL_ShowCursor(show); });
  return 0;
}

// ---- "DIVERS.pkg" ------------------------------------------------------------------------

int _keybdstate(Mmachine* m) { return ww.MMpush(m, ITOO(static_cast<int32_t>(D2.SysKeyState))) < 0 ? -1 : 0; }

int _GETscreenPos(Mmachine* m)
{
  int x = 0, y = 0;
  D2onMainThread([&] { SDL_GetGlobalMouseState(&x, &y); });
  return pushPair(m, x, y);
}

int _SETscreenPos(Mmachine* m)
{
  const int32_t y = ww.MMpull(m), x = ww.MMget(m, 0);
  D2onMainThread([&] { SDL_WarpMouseGlobal(intOr0(x), intOr0(y)); });
  ww.MMset(m, 0, NIL);
  return 0;
}

// ---- "osversion.pkg" ---------------------------------------------------------------------

// No system of the constants' families is told apart here.
int _GETosVersion(Mmachine* m)
{
  D2.osCode = 0;
  return ww.MMpush(m, ITOO(D2.osCode)) < 0 ? -1 : 0;
}

// ---- "rmtctrl.pkg" -----------------------------------------------------------------------

// The record travels as the window's own would, to the current window; with
// none, D2events frees it unread.
int postPointer(Mmachine* m, int event, int reflex, int32_t x, int32_t y, int32_t buttons)
{
  WindowEventRecord* r = D2newRecord(D2.hLastWindow);
  r->x = x;
  r->y = y;
  r->buttons = buttons;
  D2post(event, r, reflex);
  return ww.MMpush(m, ITOO(0)) < 0 ? -1 : 0;
}

enum : int32_t { RMTCTRL_RELATIVEMOVE = 0 };

// x, y, then the mode: relative moves start from (0, 0) while no position
// is known yet.
int _RMTCTRL_MouseMove(Mmachine* m)
{
  const int32_t mode = ww.MMpull(m), y = intOr0(ww.MMpull(m)), x = intOr0(ww.MMpull(m));
  int32_t nx = x, ny = y;
  if (mode != NIL && OTOI(mode) == RMTCTRL_RELATIVEMOVE) {
    const bool unknown = D2.lastMousePos[0] == -1 && D2.lastMousePos[1] == -1;
    nx = (unknown ? 0 : D2.lastMousePos[0]) + x;
    ny = (unknown ? 0 : D2.lastMousePos[1]) + y;
  }
  D2.lastMousePos[0] = nx;
  D2.lastMousePos[1] = ny;
  return postPointer(m, WM_MOUSEMOVE, 8, nx, ny, 0);
}

template <int Event, int Reflex>
int remoteClick(Mmachine* m)
{
  const int32_t buttons = intOr0(ww.MMpull(m));
  return postPointer(m, Event, Reflex, D2.lastMousePos[0], D2.lastMousePos[1], buttons);
}

}  // namespace

int D2registerCursorPackage(Mmachine* m)
{
  return D2register(m, "cursor.pkg",
                    {{"_CRcursor", 6, "fun [Chn ObjBitmap I I I I] ObjCursor", D2silentStub<6>},
                     {"_GETcursorSize", 0, "fun [] [I I]", D2silentStub<0>},
                     {"_SETwinCursor", 2, "fun [ObjWin ObjCursor] ObjWin", D2silentStub<2>},
                     {"_DScursor", 1, "fun [ObjCursor] I", D2silentStub<1>},
                     {"_SETbuttonCursor", 2, "fun [ObjButton ObjCursor] ObjButton", D2silentStub<2>},
                     {"_GETcursorWin", 1, "fun [ObjWin] ObjCursor", D2silentStub<1>},
                     {"_GETcursorButton", 1, "fun [ObjButton] ObjCursor", D2silentStub<1>},
                     {"_SETcursorPos", 3, "fun [ObjWin I I] ObjWin", _SETcursorPos},
                     {"_GETcursorPos", 1, "fun [ObjWin] [I I]", _GETcursorPos},
                     {"_SHOWcursor", 2, "fun [ObjWin I] ObjWin", _SHOWcursor}});
}

int D2registerDiversPackage(Mmachine* m)
{
  return D2register(m, "DIVERS.pkg",
                    {{"_keybdstate", 0, "fun [] I", _keybdstate},
                     {"_GETscreenPos", 0, "fun [] [I I]", _GETscreenPos},
                     {"_joystick", 1, "fun [I] [I I I I]", D2silentStub<1>},
                     {"_joystickExt", 1, "fun [I] [I I I I I]", D2silentStub<1>},
                     {"_SETscreenPos", 2, "fun [I I] I", _SETscreenPos}});
}

int D2registerOsVersionPackage(Mmachine* m)
{
  // A family bit in the high byte (4 Windows, 2 Mac, 1 Unix) over a running number.
  struct Code {
    const char* name;
    int32_t value;
  };
  static const Code codes[] = {{"OS_UNKNOWN", 0},       {"OS_WIN95", 0x401},   {"OS_WIN98", 0x402},
                               {"OS_WINMe", 0x403},     {"OS_WINNT4", 0x404},  {"OS_WIN2000", 0x405},
                               {"OS_WINXp", 0x406},     {"OS_WINUNKNOWN", 0x407}, {"OS_MAC", 0x208},
                               {"OS_UNIX", 0x109}};
  std::vector<NativeDefinition> rows = {{"_GETosVersion", 0, "fun [] I", _GETosVersion}};
  for (const Code& c : codes) rows.push_back({c.name, -1, "I", KIVO_VALUE(ITOO(c.value))});
  return D2register(m, "osversion.pkg", rows);
}

int D2registerRemoteControlPackage(Mmachine* m)
{
  return D2register(m, "rmtctrl.pkg",
                    {{"_RMTCTRL_MouseMove", 3, "fun [I I I] I", _RMTCTRL_MouseMove},
                     {"_RMTCTRL_MouseClick", 1, "fun [I] I", remoteClick<WM_LBUTTONDOWN, 3>},
                     {"_RMTCTRL_MouseUnClick", 1, "fun [I] I", remoteClick<WM_LBUTTONUP, 4>},
                     {"_RMTCTRL_MouseDClick", 1, "fun [I] I", remoteClick<WM_LBUTTONDBLCLK, 11>},
                     {"_RMTCTRL_KeybdKeyDown", 1, "fun [I] I", D2silentStub<1>}});
}
