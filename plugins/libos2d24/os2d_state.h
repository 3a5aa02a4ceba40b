// The 2-D plug-in's state: the kernel's function table, the numbers of its
// object types and events, the current window and the input state the
// window keeps. One record, reset at every load; written on the VM thread
// only (the pause and resume hooks only post).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "plugins/plugin_table.h"

class KivoSDLWindow;
struct WindowEventRecord;
class Dialog;

extern PluginKernel ww;

// Window events, in the order their numbers are taken (WM_KEYDOWN first).
enum D2event {
  WM_KEYDOWN, WM_KEYUP, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONUP, WM_RBUTTONDOWN,
  WM_RBUTTONDBLCLK, WM_MBUTTONUP, WM_MBUTTONDOWN, WM_MBUTTONDBLCLK, WM_MOUSEMOVE, WM_MOUSEWHEEL,
  WM_ORIENTATION_CHANGED, WM_DROPFILES, WM_CLOSE, WM_DESTROY, WM_SETFOCUS, WM_KILLFOCUS, WM_PAINT,
  WM_TOUCH_ADD, WM_TOUCH_UPDATE, WM_TOUCH_REMOVE, WM_SUSPEND, WM_RESUME, WM_SIZE, WM_MOVE,
  D2_WINDOW_EVENTS,  // 27 window events, all bound to D2events
  WM_BUTTONEVENT = D2_WINDOW_EVENTS, WM_BUTTONDROP, WM_CHECKEVENT, WM_TEXTEVENT, WM_TEXTMOVE, WM_TEXTDROP,
  WM_TEXTSIZE, WM_TEXTLINEOK, WM_KIVODRAWMENU, WM_OPENFILENAME, WM_SAVEFILENAME, WM_OPENDIRECTORY, WM_MBOX,
  WM_VIDEO_FRAME, WM_PRINTER,  // taken, never bound
  D2_EVENTS
};

// Object types, in registration order.
enum D2type {
  T_WINDOW, T_TEXT, T_FONT, T_BUTTON, T_CHECK, T_MENU, T_MENUITEM, T_COMBOBOX, T_BITMAP, T_CURSOR, T_LISTBOX,
  T_RICHTEXT, T_TREE, T_TREEITEM, T_LISTBITMAP, T_LISTTAB, T_HEADER, T_TAB, T_TIP, D2_TYPES
};

// Colour conversions by source format * 6 + target format (os2d_colors.cpp):
// each takes the value and the palette word, and answers the converted
// value or -1. Filled while the plug-in loads.
using D2colourRoutine = int32_t (*)(Mmachine* m, int32_t value, int32_t palette);
struct ColorTable {
  D2colourRoutine cells[36] = {};
};

struct D2state {
  Mmachine* machine = nullptr;
  int types[D2_TYPES] = {};
  int OBJTYPDIAL = -1;
  int OBJTYPSOUND = -1, OBJTYPMMEDIA = -1, OBJTYPVIDEO = -1;
  int events[D2_EVENTS] = {};
  KivoSDLWindow* hLastWindow = nullptr;
  int32_t lastMousePos[2] = {-1, -1};
  uint32_t SysKeyState = 0;
  uint16_t osCode = 0;  // the last answer of _GETosVersion
  uint64_t nextSerial = 0;  // numbers of windows and dialogs, never reused
  // Records posted and not yet handled; D2events takes only these, and the
  // unload frees what is left.
  std::set<WindowEventRecord*> pending;
  // Every dialog whose object, worker or answer still exists.
  std::map<Dialog*, std::shared_ptr<Dialog>> dialogs;
  ColorTable colours;
  int jpegQuality = 75;  // in-memory JPEG quality, 1 to 99
  void reset() { *this = D2state(); }
};
extern D2state D2;

inline int OBJTYPWINDOW() { return D2.types[T_WINDOW]; }
inline int64_t handleOf(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }
