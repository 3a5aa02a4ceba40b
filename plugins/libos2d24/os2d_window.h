// The process's one SDL window (KivoSDLWindow), the ObjWin value and the
// natives of "window.pkg".
//
// Every SDL call that changes the window or waits on the window system runs
// on the main thread (D2onMainThread): SDL's video code is not safe while
// another thread pumps events, and the launcher's main loop pumps them.
#pragma once
#include <SDL2/SDL.h>
struct SDL_SysWMinfo;
// SDL_GetWindowWMInfo, whose header brings in the window system's own.
SDL_bool D2getWindowWMInfo(SDL_Window* w, SDL_SysWMinfo* info);

#include <functional>
#include <string>
#include <vector>

#include "plugins/libos2d24/os2d_state.h"
#include "plugins/window_record.h"

// Runs job on the main thread and waits for it; runs it here when no main
// loop takes jobs (in-process, or once the loop has ended).
void D2onMainThread(const std::function<void()>& job);

// The SDL calls of the window that tests may watch: each entry is SDL's own
// function until a test replaces it.
struct D2sdlCalls {
  void (*setResizable)(SDL_Window*, SDL_bool) = SDL_SetWindowResizable;
  void (*setBordered)(SDL_Window*, SDL_bool) = SDL_SetWindowBordered;
  void (*setAlwaysOnTop)(SDL_Window*, SDL_bool) = SDL_SetWindowAlwaysOnTop;
  void (*minimize)(SDL_Window*) = SDL_MinimizeWindow;
  void (*maximize)(SDL_Window*) = SDL_MaximizeWindow;
  void (*restore)(SDL_Window*) = SDL_RestoreWindow;
  void (*hide)(SDL_Window*) = SDL_HideWindow;
  void (*show)(SDL_Window*) = SDL_ShowWindow;
  int (*setFullscreen)(SDL_Window*, Uint32) = SDL_SetWindowFullscreen;
  SDL_bool (*getWMInfo)(SDL_Window*, SDL_SysWMinfo*) = D2getWindowWMInfo;
  Uint32 (*getWindowFlags)(SDL_Window*) = SDL_GetWindowFlags;
  void (*getWindowSize)(SDL_Window*, int*, int*) = SDL_GetWindowSize;
  int (*getCurrentDisplayMode)(int, SDL_DisplayMode*) = SDL_GetCurrentDisplayMode;
};
extern D2sdlCalls D2sdl;

// Style flags of "const.pkg" that the window reads.
enum : int32_t {
  WN_MINIMIZE = 1, WN_NOBORDER = 2, WN_NOCAPTION = 4, WN_SIZEBOX = 128, WN_HIDDEN = 8192,
  WN_NOKIVO = 16777216, WN_TOPMOST = 67108864, WN_NOMOUSE = 512
};

class KivoSDLWindow {
 public:
  KivoSDLWindow(Mmachine* m, const std::string& title, int x, int y, int width, int height, Uint32 sdlFlags);
  ~KivoSDLWindow();
  KivoSDLWindow(const KivoSDLWindow&) = delete;
  KivoSDLWindow& operator=(const KivoSDLWindow&) = delete;

  SDL_Window* getSdlWindow() const { return window_; }
  // 0, or -1 with SDL's error in *error when the file is no BMP SDL loads.
  int setWindowIcon(const std::string& path, std::string* error);
  void setKivoWindowFlags(int32_t flags);
  void setKivoWindowState(int state);
  Uint32 getNativeHandle() const;
  void showVirtualKeyboard(bool show);
  SDL_Rect getPixelSizeNoFrame() const;
  SDL_Rect getPixelSizeWithFrame() const;
  void setPixelSizeWithFrame(int x, int y, int width, int height);
  // Translates one SDL event into a posted window event (os2d_events.cpp).
  void handleEvent(const SDL_Event& event);

  uint64_t serial() const { return serial_; }

 private:
  Mmachine* machine_;
  SDL_Window* window_ = nullptr;
  int32_t flags_ = 0;
  int32_t lastScancode_ = 0;
  uint64_t serial_;
};

// The window behind an ObjWin value, with the log lines of a missing one.
KivoSDLWindow* getWindowHandle(Mmachine* m, int32_t objWin);
// The record block of an ObjWin value, or -1.
int32_t D2recordOf(Mmachine* m, int32_t objWin);
// The move and resize handling of a delivered event (reflex 1 or 2).
void D2moveOrResize(Mmachine* m, KivoSDLWindow* w, int reflex, int32_t a, int32_t b);

// Window natives that control entries of other packages stand for.
int _SHOWwindow(Mmachine* m);
int _SETwindowName(Mmachine* m);
int _SIZEwindow(Mmachine* m);
int _SIZEwindowEx(Mmachine* m);
int _POSITIONwindow(Mmachine* m);
int _POSITIONwindowEx(Mmachine* m);
int _GETwindowSizePosition(Mmachine* m);
int _GETwindowPositionSize(Mmachine* m);
int _ENwindow(Mmachine* m);

// Registration of "window.pkg" (73 rows).
int D2registerWindowPackage(Mmachine* m);
int D2WINDOW(Mmachine* m, int64_t handle, int32_t value);
