// Message boxes and file dialogs ("DLG.pkg"): each dialog runs on a worker
// thread of its own and posts its answer; the VM thread hands it to the
// dialog object's reflex and deletes the object.
//
// Invariants: a Dialog lives in D2.dialogs until its answer has been
// handled (or the plug-in unloads), so a posted answer never names freed
// memory; deleting the object never waits for the user: it only asks the
// worker to give up (a portal request closes, a message box stays until
// answered) and the answer, when it comes, finds no object.
#pragma once
#include <SDL2/SDL.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/libos2d24/os2d_portal.h"
#include "plugins/libos2d24/os2d_state.h"

class Dialog {
 public:
  enum DialogMode : int32_t { OPEN = 0, SAVE = 1, FOLDER = 2, MESSAGE = 3 };

  Dialog(DialogMode mode, bool multiple, std::string filters, std::string initialDirectory, std::string defaultName,
         SDL_Window* parent);
  void run();

  std::thread worker;
  std::string text;   // message box, UTF-8
  std::string title;  // message box, UTF-8
  int32_t boxType = 0;
  DialogMode mode;
  int32_t result = -1;
  std::atomic<bool> running{false};
  std::mutex lock;
  bool multiple;
  std::string filters;  // description NUL pattern NUL ..., ended by an empty description
  std::string initialDirectory;
  std::string defaultName;
  std::vector<std::string> paths;
  SDL_Window* parent;

  std::atomic<bool> cancel{false};  // the object is gone: give up when possible
  bool objectAlive = true;          // VM thread only
  bool finished = false;            // under lock: the worker has posted
  std::condition_variable finishedChanged;

 private:
  void runMessageBox();
  void runFileDialog();
  void finish(int event);
};

// The filter list of a filters string (see Dialog::filters).
std::vector<PortalFilter> D2filterList(const std::string& filters);
// Latin-1 bytes as UTF-8.
std::string D2latin1ToUtf8(const std::string& s);
std::string ReplacePlaceholdersWithSystemPaths(const std::string& text);
std::string GetSystemPath(const std::string& placeholder);
// The buttons of a message box type (0 to 3).
std::vector<SDL_MessageBoxButtonData> D2boxButtons(int32_t boxType);

// The dialog sub-loader: "OBJTYPDIAL" and the four answer events.
void D2loadDialogs();
int D2registerDialogPackage(Mmachine* m);
// Waits for the workers (at most a second each) and frees every dialog.
void D2unloadDialogs();
