// Message boxes (SDL's) and file dialogs (the desktop portal), one worker
// thread per open dialog; "DLG.pkg".
#include "plugins/libos2d24/os2d_dialog.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "kernel/partition.h"
#include "plugins/libos2d24/os2d_natives.h"
#include "plugins/libos2d24/os2d_window.h"

namespace {

// HOME wins over the password database, even when it is set but empty. The database is asked only
// when the variable is missing, and an unknown user or a null directory gives "".
std::string homeDirectory()
{
  if (const char* h = getenv("HOME")) return h;
  if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir ? pw->pw_dir : "";
  return "";
}

// The first partition's directory (it ends with '/'), or "".
std::string startPath()
{
  const auto* first = static_cast<const Packdir*>(ww.SCgetExtra("FirstPack"));
  // The path may be "" when no partition exists; callers then work with relative paths, so they
  // test for it where it matters.
  return first ? first->path : "";
}

}  // namespace

// Knows exactly three placeholders and gives "" for any other text. With HOME=/home/u/,
// "%pictures%" becomes "/home/u/Pictures".
std::string GetSystemPath(const std::string& placeholder)
{
  std::string home = homeDirectory();
  // Drops one trailing separator, since the folder names below bring their own; a home of "/" thus
  // gives "/Documents" and not "//Documents".
  if (!home.empty() && (home.back() == '/' || home.back() == '\\')) home.pop_back();
  if (placeholder == "%documents%") return home + "/Documents";
  if (placeholder == "%pictures%") return home + "/Pictures";
  if (placeholder == "%downloads%") return home + "/Downloads";
  return "";
}

std::string ReplacePlaceholdersWithSystemPaths(const std::string& text)
{
  std::string out = text;
  for (const char* p : {"%documents%", "%pictures%", "%downloads%"}) {
    const std::string key = p, path = GetSystemPath(key);
    // The search resumes after the inserted path, so text that came from the home directory is not
    // expanded again and the loop ends even if that path contained the placeholder.
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + path.size()))
      out.replace(at, key.size(), path);
  }
  return out;
}

// Expects Latin-1, where each byte is one character. Text that is already UTF-8 would be encoded a
// second time.
std::string D2latin1ToUtf8(const std::string& s)
{
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Two bytes are enough for 0x80 to 0xFF: the top two bits go into the first and the low six
      // into the second. 0xE9 becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Turns a flat list of description and pattern pairs, separated by NULs, into portal filters.
// "Images\0*.png;*.jpg\0" gives one filter, Images, with the patterns "*.png" and "*.jpg". Pairs
// that accept everything or hold no extension are left out, so the result can be empty.
std::vector<PortalFilter> D2filterList(const std::string& filters)
{
  std::vector<PortalFilter> list;
  size_t i = 0;
  // Reads up to the next NUL, or to the string's end.
  auto next = [&] {
    // find answers npos when no NUL is left, and min turns that into the string's end. The index
    // then moves to one past the end, which the size tests below allow for.
    const size_t end = std::min(filters.find('\0', i), filters.size());
    std::string part = filters.substr(i, end - i);
    i = end + 1;
    return part;
  };
  while (i < filters.size()) {
    const std::string description = next();
    if (description.empty() || i >= filters.size()) break;  // no pattern follows
    std::string pattern = next();
    for (char& c : pattern)
      if (c == ';') c = ',';
    // A pattern for all files adds no restriction, so it yields no filter; the default of
    // fileDialog therefore produces an empty list.
    if (pattern == "*.*") continue;
    std::string extensions;
    for (char c : pattern)
      if (c != '*' && c != '.') extensions += c;
    if (!extensions.empty() && extensions.back() == ',') extensions.pop_back();
    PortalFilter f{D2latin1ToUtf8(description), {}};
    size_t at = 0;
    // The <= lets the last extension through, as it has no comma behind it. For "png,jpg" the
    // commas are found at 3 and, by min, at 7; then at is 8 and the loop ends. Empty pieces are
    // skipped.
    while (at <= extensions.size()) {
      const size_t comma = std::min(extensions.find(',', at), extensions.size());
      if (comma > at) f.patterns.push_back("*." + extensions.substr(at, comma - at));
      at = comma + 1;
    }
    if (!f.patterns.empty()) list.push_back(std::move(f));
  }
  return list;
}

// The middle number of each button is the id that runMessageBox stores as the result and the
// script receives: 1 for OK or Yes, 0 for No or the Cancel of type 1, 2 for the Cancel of type 3.
std::vector<SDL_MessageBoxButtonData> D2boxButtons(int32_t boxType)
{
  constexpr Uint32 RET = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, ESC = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
  switch (boxType) {
    case 1: return {{RET, 1, "OK"}, {ESC, 0, "Cancel"}};
    case 2: return {{RET, 1, "Yes"}, {ESC, 0, "No"}};
    case 3: return {{RET, 1, "Yes"}, {RET, 0, "No"}, {ESC, 2, "Cancel"}};
    default: return {{RET, 1, "OK"}};
  }
}

Dialog::Dialog(DialogMode m, bool multi, std::string f, std::string dir, std::string name, SDL_Window* p)
    : mode(m), multiple(multi), filters(std::move(f)), initialDirectory(ReplacePlaceholdersWithSystemPaths(dir)),
      defaultName(std::move(name)), parent(p)
{
}

void Dialog::run()
{
  if (mode == MESSAGE)
    runMessageBox();
  else
    runFileDialog();
}

void Dialog::finish(int event)
{
  {
    // The flags change under the lock because D2unloadDialogs waits on finished with the same
    // mutex; an unlocked write could slip between its test and its sleep, and the wake-up would be
    // lost.
    std::lock_guard<std::mutex> hold(lock);
    running = false;
    finished = true;
  }
  finishedChanged.notify_all();
  // The last use of this dialog on the worker: the VM thread may free it
  // as soon as the answer is handled.
  ww.OBJpostEvent(D2.events[event], handleOf(this), result);
}

void Dialog::runMessageBox()
{
  // SDL gets bare pointers into this vector and into title and text, so all of them have to
  // outlive the blocking call below.
  const std::vector<SDL_MessageBoxButtonData> buttons = D2boxButtons(boxType);
  const SDL_MessageBoxData data = {SDL_MESSAGEBOX_INFORMATION, parent,          title.c_str(), text.c_str(),
                                   static_cast<int>(buttons.size()), buttons.data(), nullptr};
  int id = -1;
  if (SDL_ShowMessageBox(&data, &id) < 0) {
    ww.MMechostr(2, "\nError showing message box %s\n", SDL_GetError());
    id = -1;
  }
  // An id of -1, from an error here or from SDL when no button was chosen, makes DLGGetMessageBox
  // delete the object without running the reflex.
  result = id;
  finish(WM_MBOX);
}

void Dialog::runFileDialog()
{
  PortalQuestion q;
  q.mode = mode;
  q.multiple = multiple;
  // A folder question carries no filters, whatever the caller supplied.
  if (mode != FOLDER) q.filters = D2filterList(filters);
  q.folder = initialDirectory;
  q.name = defaultName;
  paths.clear();
  std::vector<std::string> chosen;
  std::string why;
  // Blocks this worker until the portal answers or cancel is set. Every outcome but a choice ends
  // as result -1, and finish() below still has to run for each, because only the posted event lets
  // the VM thread join the worker and drop the dialog.
  switch (D2portalAsk(q, &chosen, &cancel, &why)) {
    case PORTAL_CHOSEN:
      if (multiple) {
        paths = chosen;
      } else if (!chosen.empty() && !chosen[0].empty()) {
        paths.push_back(chosen[0]);
      }
      result = 0;
      break;
    case PORTAL_CANCELLED: result = -1; break;
    case PORTAL_FAILED:
      ww.MMechostr(16, "\nNFD error!\n");
      result = -1;
      break;
    case PORTAL_ABSENT:
      ww.MMechostr(2, "Dialog : no file-chooser portal answered (%s)\n", why.c_str());
      result = -1;
      break;
  }
  ww.MMechostr(16, "\nfree filter const char*\n");
  finish(mode == SAVE ? WM_SAVEFILENAME : mode == FOLDER ? WM_OPENDIRECTORY : WM_OPENFILENAME);
}

// ---- the VM side ------------------------------------------------------------------------

namespace {

int DlgDestroy(Mmachine* m, int64_t, int32_t value)
{
  auto* d = static_cast<Dialog*>(ww.MMreadPointer(m, value));
  // The map is asked before the pointer is followed, as the dialog may already be gone. The entry
  // itself stays: the worker still uses the dialog, and answer() removes it once the event
  // arrives.
  if (d && D2.dialogs.count(d)) {
    d->objectAlive = false;
    d->cancel = true;  // a portal request closes; a message box stays until answered
  }
  ww.MMclearPointer(m, value);
  return 0;
}

// Starts the dialog's worker and makes its object from [channel] on the
// stack; the object is left in the channel's place.
int startDialog(Mmachine* m, std::shared_ptr<Dialog> d, int64_t father)
{
  Dialog* raw = d.get();
  // Until this push succeeds neither the map nor a thread knows the dialog, so on failure it is
  // freed with its last shared_ptr, and nil takes the channel's slot.
  if (ww.MMpushPointer(m, raw) != 0) {
    ww.MMset(m, 0, NIL);
    return -1;
  }
  // The map entry must exist before the thread starts: it owns the dialog the worker reaches by
  // raw pointer, and answer() ignores an event whose dialog is not listed.
  D2.dialogs[raw] = d;
  {
    // finish() takes the same lock, so a very quick worker cannot mark the dialog finished before
    // worker has been assigned.
    std::lock_guard<std::mutex> hold(raw->lock);
    if (!raw->running) {
      raw->running = true;
      raw->worker = std::thread([raw] { raw->run(); });
    }
  }
  return ww.OBJcreate(m, D2.OBJTYPDIAL, handleOf(raw), OBJTYPWINDOW(), father);
}

// The father handle of a dialog on window value win (0 for none).
int64_t fatherOf(Mmachine* m, int32_t win, SDL_Window** sdl = nullptr)
{
  const int32_t r = win == NIL ? -1 : D2recordOf(m, win);
  if (r < 0) return 0;
  const ObjWinRecord rec = winRecordRead(ww.MMstart(m, r));
  if (sdl) *sdl = rec.sdlWindow;
  return handleOf(rec.window);
}

// The open and save natives: [chn win dir name filters] (and the flags of
// "_DLGSaveFileEx", already dropped).
int fileDialog(Mmachine* m, Dialog::DialogMode mode, bool multiple)
{
  const int32_t filtersW = ww.MMget(m, 0), nameW = ww.MMget(m, 1), dirW = ww.MMget(m, 2), win = ww.MMget(m, 3);
  if (ww.MMget(m, 4) == NIL) return D2answer(m, 5, NIL);
  // The explicit length 20 keeps the inner NULs: 15 characters, a NUL, "*.*" and a NUL. A script's
  // filter gets a closing NUL added.
  std::string filters = filtersW == NIL ? std::string("All Files (*.*)\0*.*\0", 20) : D2text(m, filtersW) + '\0';
  std::string dir = startPath();
  if (dirW != NIL) {
    const std::string given = D2text(m, dirW);
    // Taken as a full path: a leading '%' for a placeholder, or a drive such as "C:\". Anything
    // else is appended to the start path, so "img" under "/p/" gives "/p/img", while "" and "/"
    // leave the start path alone.
    const bool absolute = !given.empty() && (given[0] == '%' || (given.size() >= 3 && isalpha(static_cast<unsigned char>(given[0])) &&
                                                                 given[1] == ':' && given[2] == '\\'));
    if (absolute)
      dir = given;
    else if (!given.empty() && given != "/")
      dir += given;
  }
  std::string name;
  // A name longer than 259 bytes is dropped whole, not cut, and the dialog opens without one.
  if (nameW != NIL && ww.MMsizestr(m, OTOP(nameW)) <= 259) name = D2text(m, nameW);
  const int64_t father = fatherOf(m, win);
  // The texts have been copied by now, so the four upper arguments can go. The channel is left on
  // top, where startDialog needs it.
  for (int i = 0; i < 4; i++) ww.MMpull(m);
  auto d = std::make_shared<Dialog>(mode, multiple, filters, dir, name, nullptr);
  return startDialog(m, d, father);
}

int _DLGOpenFile(Mmachine* m) { return fileDialog(m, Dialog::OPEN, false); }
int _DLGOpenFileMulti(Mmachine* m) { return fileDialog(m, Dialog::OPEN, true); }
int _DLGSaveFile(Mmachine* m) { return fileDialog(m, Dialog::SAVE, false); }
int _DLGSaveFileEx(Mmachine* m)
{
  // Dropping the flags leaves the five-argument layout that fileDialog reads by position.
  ww.MMpull(m);
  return fileDialog(m, Dialog::SAVE, false);
}

int _DLGOpenDir(Mmachine* m)
{
  // [chn win dir unused] as [chn win dir nil nil]: no name, no filters.
  ww.MMset(m, 0, NIL);
  if (ww.MMpush(m, NIL) < 0) return -1;
  return fileDialog(m, Dialog::FOLDER, false);
}

int _DLGMessageBox(Mmachine* m)
{
  const int32_t typeW = ww.MMget(m, 0), textW = ww.MMget(m, 1), titleW = ww.MMget(m, 2), win = ww.MMget(m, 3);
  if (ww.MMget(m, 4) == NIL) return D2answer(m, 5, NIL);
  int32_t type = typeW == NIL ? 0 : OTOI(typeW);
  // Any type outside 1 to 3, and nil, falls back to the box with a single OK button.
  if (type < 1 || type > 3) type = 0;
  SDL_Window* parent = nullptr;
  const int64_t father = fatherOf(m, win, &parent);
  auto d = std::make_shared<Dialog>(Dialog::MESSAGE, false, "", "", "", parent);
  d->boxType = type;
  // A nil title or text is an empty one.
  d->title = titleW == NIL ? "" : D2latin1ToUtf8(D2text(m, titleW));
  d->text = textW == NIL ? "" : D2latin1ToUtf8(D2text(m, textW));
  for (int i = 0; i < 4; i++) ww.MMpull(m);
  return startDialog(m, d, father);
}

int _DLGClose(Mmachine* m)
{
  const int32_t v = ww.MMget(m, 0);
  // A nil dialog stays in its slot and is the answer, while a real one is deleted and answered
  // with 1.
  if (v == NIL) return 0;
  ww.OBJdelTM(m, D2.OBJTYPDIAL, v);
  ww.MMset(m, 0, ITOO(1));
  return 0;
}

int setDialogReflex(Mmachine* m)
{
  // One function serves all five callback setters, because each dialog object has a single reflex,
  // number 0, the one deliver() fires.
  ww.OBJaddreflex(m, D2.OBJTYPDIAL, 0);
  return 0;
}

// Fires reflex 0 of the dialog with one argument pushed by push (or none
// when there is no object or no reflex), then deletes the object.
template <typename Push>
void deliver(Mmachine* m, Dialog* d, bool fire, Push push)
{
  const int64_t h = handleOf(d);
  if (fire && ww.OBJbeginreflex(m, D2.OBJTYPDIAL, h, 0) == 0) {
    const int32_t pp = ww.MMgetPP(m);
    if (push(m) == 0)
      ww.OBJcallreflex(m, 1);
    else
      ww.MMsetPP(m, pp);
  }
  // Deletes the object whether or not the reflex ran, so a dialog answers at most once.
  ww.OBJdelTH(m, D2.OBJTYPDIAL, h);
}

int pushPath(Mmachine* m, const std::string& p)
{
  return ww.Mpushstrblocn(m, p.data(), static_cast<int32_t>(p.size()));
}

// Runs the answer of dialog d (posted as word a) on the VM thread.
template <typename Deliver>
int answer(int64_t a, Deliver run)
{
  auto* d = reinterpret_cast<Dialog*>(static_cast<intptr_t>(a));
  // The posted word is only compared as a map key at first. If the dialog is no longer listed, the
  // event is ignored and the pointer is not followed.
  auto it = D2.dialogs.find(d);
  if (!d || it == D2.dialogs.end()) return 0;
  // Holds the dialog through the reflex and the deletion of its object, and past the erase below,
  // since run still works with the raw pointer.
  std::shared_ptr<Dialog> keep = it->second;
  if (d->worker.joinable()) d->worker.join();  // it has posted: it is ending
  // False once a script has closed the dialog: the late answer is discarded, but the thread is
  // still joined and the entry removed.
  if (d->objectAlive) run(d);
  D2.dialogs.erase(d);
  return 0;
}

int DLGGetOpenFile(Mmachine* m, int64_t a, int64_t)
{
  return answer(a, [m](Dialog* d) {
    // Unlike the other three handlers, this one fires on a cancelled dialog too, and the reflex
    // then receives nil.
    deliver(m, d, true, [d](Mmachine* m) {
      if (d->result == -1) return ww.MMpush(m, NIL) < 0 ? -1 : 0;
      if (!d->multiple) return d->paths.empty() ? (ww.MMpush(m, NIL) < 0 ? -1 : 0) : pushPath(m, d->paths[0]);
      // The list in selection order: built from its end.
      if (ww.MMpush(m, NIL) < 0) return -1;
      for (auto p = d->paths.rbegin(); p != d->paths.rend(); ++p) {
        if (pushPath(m, *p) != 0) return -1;
        // The path lies above the list built so far, so the pulls yield head, then tail; they go
        // back in the order that a two-field MBdeftab tuple needs. For a and b the list grows from
        // nil to [b nil] to [a [b nil]].
        const int32_t head = ww.MMpull(m), tail = ww.MMpull(m);
        if (ww.MMpush(m, head) < 0 || ww.MMpush(m, tail) < 0 || ww.MMpush(m, ITOO(2)) < 0 || ww.MBdeftab(m) != 0)
          return -1;
      }
      return 0;
    });
  });
}

int DLGGetSaveFile(Mmachine* m, int64_t a, int64_t)
{
  return answer(a, [m](Dialog* d) {
    deliver(m, d, d->result != -1, [d](Mmachine* m) {
      return d->paths.empty() ? (ww.MMpush(m, NIL) < 0 ? -1 : 0) : pushPath(m, d->paths[0]);
    });
  });
}

int DLGGetOpenDirectory(Mmachine* m, int64_t a, int64_t)
{
  return answer(a, [m](Dialog* d) {
    deliver(m, d, d->result != -1, [d](Mmachine* m) {
      if (d->paths.empty()) return ww.MMpush(m, NIL) < 0 ? -1 : 0;
      std::string folder = d->paths[0];
      const std::string start = startPath();
      // A folder below the first partition is handed over relative to it: with "/p/" as start,
      // "/p/img" becomes "img". A folder elsewhere keeps its full path, and so does "/p" itself,
      // which lacks the closing slash.
      if (!start.empty() && folder.rfind(start, 0) == 0) folder.erase(0, start.size());
      return pushPath(m, folder);
    });
  });
}

int DLGGetMessageBox(Mmachine* m, int64_t a, int64_t)
{
  return answer(a, [m](Dialog* d) {
    deliver(m, d, d->result != -1, [d](Mmachine* m) { return ww.MMpush(m, ITOO(d->result)) < 0 ? -1 : 0; });
  });
}

}  // namespace

void D2loadDialogs()
{
  D2.OBJTYPDIAL = ww.OBJregister(1, 1, DlgDestroy, "OBJTYPDIAL");
  const std::pair<int, OBJeventHook> events[] = {{WM_OPENFILENAME, DLGGetOpenFile},
                                                 {WM_SAVEFILENAME, DLGGetSaveFile},
                                                 {WM_OPENDIRECTORY, DLGGetOpenDirectory},
                                                 {WM_MBOX, DLGGetMessageBox}};
  for (const auto& [event, hook] : events) {
    // finish() posts through this same table slot, so the numbers have to be assigned here before
    // any dialog is started.
    D2.events[event] = ww.OBJgetUserEvent();
    ww.OBJdefEvent(D2.events[event], hook);
  }
}

int D2registerDialogPackage(Mmachine* m)
{
  const char* const FILE = "fun [Chn ObjWin S S S] ";
  // Static, so that the c_str() pointers placed in the rows stay valid after this function
  // returns.
  static const std::string open = std::string(FILE) + "OpenBox", multi = std::string(FILE) + "OpenBoxMulti",
                           save = std::string(FILE) + "SaveBox";
  const std::vector<NativeDefinition> rows = {
      {"OpenBox", -3, nullptr, nullptr},
      {"OpenBoxMulti", -3, nullptr, nullptr},
      {"SaveBox", -3, nullptr, nullptr},
      {"MessageBox", -3, nullptr, nullptr},
      {"DLGSAVE_OVERWRITEPROMPT", -1, "I", KIVO_VALUE(ITOO(2))},
      {"DLGSAVE_HIDEREADONLY", -1, "I", KIVO_VALUE(ITOO(4))},
      {"_DLGOpenFile", 5, open.c_str(), _DLGOpenFile},
      {"_DLGOpenFileMulti", 5, multi.c_str(), _DLGOpenFileMulti},
      {"_DLGSaveFile", 5, save.c_str(), _DLGSaveFile},
      {"_DLGSaveFileEx", 6, "fun [Chn ObjWin S S S I] SaveBox", _DLGSaveFileEx},
      {"_DLGOpenDir", 4, "fun [Chn ObjWin S S] OpenDirBox", _DLGOpenDir},
      {"_DLGMessageBox", 5, "fun [Chn ObjWin S S I] MessageBox", _DLGMessageBox},
      {"_DLGClose", 1, "fun [u0] I", _DLGClose},
      {"_DLGrflopen", 3, "fun [OpenBox fun [OpenBox u0 P] u1 u0] OpenBox", setDialogReflex},
      {"_DLGrflopenMulti", 3, "fun [OpenBoxMulti fun [OpenBoxMulti u0 [P r1]] u1 u0] OpenBoxMulti",
       setDialogReflex},
      {"_DLGrflsave", 3, "fun [SaveBox fun [SaveBox u0 W] u1 u0] SaveBox", setDialogReflex},
      {"_DLGrflopenDir", 3, "fun [OpenDirBox fun [OpenDirBox u0 S] u1 u0] OpenDirBox", setDialogReflex},
      {"_DLGrflmessage", 3, "fun [MessageBox fun [MessageBox u0 I] u1 u0] MessageBox", setDialogReflex},
  };
  return D2register(m, "DLG.pkg", rows);
}

void D2unloadDialogs()
{
  for (auto& entry : D2.dialogs) {
    auto& d = entry.second;  // not a structured binding: clang 14 cannot capture one in a lambda
    d->cancel = true;
    std::unique_lock<std::mutex> hold(d->lock);
    // Waits at most one second for each dialog, and not at all for one already finished. The
    // returned value is that of finished, so a timeout gives false.
    const bool done = d->finishedChanged.wait_for(hold, std::chrono::seconds(1), [&] { return d->finished; });
    hold.unlock();
    // Already joined by answer(), which can be the case when the package is unloaded from within a
    // reflex.
    if (!d->worker.joinable()) continue;
    if (done) {
      d->worker.join();
    } else {
      // Still waiting on the user: it keeps its dialog for as long as it runs.
      d->worker.detach();
      // Never deleted on purpose: the detached worker has only a raw pointer, and this extra owner
      // keeps the dialog in memory after the map is cleared.
      new std::shared_ptr<Dialog>(d);
    }
  }
  // Answers posted but not yet handled find no entry after this, and answer() ignores them.
  D2.dialogs.clear();
}
