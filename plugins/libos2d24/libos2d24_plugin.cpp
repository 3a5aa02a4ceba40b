// The "libos2d24" plug-in: the process's one SDL window and its input
// events, message boxes and file dialogs, and the 2-D packages in their
// fixed order, the classic control and media vocabulary among them.
//
// Load order is part of the interface: the 19 object types, then the window
// events (WM_KEYDOWN first, 36 numbers in a row with the control events),
// then the sub-loaders (11 container types and their 12 packages, sound,
// multimedia, the dialogs' type and 4 numbers, video's type and 1 number,
// the printer's 1 number), then 34 packages.
#include <SDL2/SDL.h>

#include <cstdlib>

#include "plugins/libos2d24/os2d_audio.h"
#include "plugins/libos2d24/os2d_bitmap.h"
#include "plugins/libos2d24/os2d_blur.h"
#include "plugins/libos2d24/os2d_classic.h"
#include "plugins/libos2d24/os2d_colors.h"
#include "plugins/libos2d24/os2d_dialog.h"
#include "plugins/libos2d24/os2d_events.h"
#include "plugins/libos2d24/os2d_images.h"
#include "plugins/libos2d24/os2d_natives.h"
#include "plugins/libos2d24/os2d_pointer.h"
#include "plugins/libos2d24/os2d_window.h"
#include "plugins/libos2d24/os2d_workers.h"
#include "plugins/plugin.h"

// Brings the 2-D plug-in up and down and routes the launcher's calls into it. Loading clears the
// shared state D2, binds the kernel table ww, and then allots object types and event numbers, runs
// the sub-loaders and registers the packages in one fixed sequence. Both globals are visible
// outside this file: os2d_alpha.cpp, for instance, calls the kernel through ww and looks up the
// bitmap type in D2.types. Nothing may call through ww before the load has bound it. Afterwards,
// SDL events, pauses and resumes are directed at D2.hLastWindow.
PluginKernel ww;
D2state D2;

namespace {

// Destroy callback for tree items. The value is a tagged word: when it is a reference, OTOP gives
// its block and field 0 is overwritten with the integer 0, so a program still holding the tuple no
// longer finds the old content there. Values that are not references are left alone.
int D2TREEITEM(Mmachine* m, int64_t, int32_t value)
{
  if (ISREF(value)) ww.MMstore(m, OTOP(value), 0, ITOO(0));
  return 0;
}
// Stands in for the types that need no clean-up, so every row of kTypes has a real function to
// hand to OBJregister.
int D2nothing(Mmachine*, int64_t, int32_t) { return 0; }

struct TypeRow {
  const char* name;
  int reflexes;
  int flag;
  OBJdestroyCallback destroy;
};
// A row's position is its index in D2.types, so the order must match the T_ enumerators:
// OBJTYPBITMAP is row 8 and is reached as D2.types[T_BITMAP]. The array is sized by D2_TYPES, so a
// surplus row fails to compile, but a missing one would silently leave a last row of null name and
// null callback.
const TypeRow kTypes[D2_TYPES] = {
    {"OBJTYPWINDOW", 21, 1, D2WINDOW},   {"OBJTYPTEXT", 5, 0, D2nothing},       {"OBJTYPFONT", 0, 0, D2nothing},
    {"OBJTYPBUTTON", 2, 1, D2nothing},   {"OBJTYPCHECK", 1, 0, D2nothing},      {"OBJTYPMENU", 0, 0, D2nothing},
    {"OBJTYPMENUITEM", 2, 0, D2nothing}, {"OBJTYPCOMBOBOX", 1, 0, D2nothing},   {"OBJTYPBITMAP", 0, 0, D2BITMAP},
    {"OBJTYPCURSOR", 0, 0, D2nothing},   {"OBJTYPLISTBOX", 5, 0, D2nothing},    {"OBJTYPRICHTEXT", 2, 0, D2nothing},
    {"OBJTYPTREE", 8, 0, D2nothing},     {"OBJTYPTREEITEM", 0, 1, D2TREEITEM},  {"OBJTYPLISTBITMAP", 0, 0, D2nothing},
    {"OBJTYPLISTTAB", 5, 0, D2nothing},  {"OBJTYPHEADER", 0, 0, D2nothing},     {"OBJTYPETAB", 4, 0, D2nothing},
    {"OBJTYPETIP", 0, 0, D2nothing},
};

// ---- "types.pkg" -------------------------------------------------------------------------

int registerTypes(Mmachine* m)
{
  // Type names only. In a NativeDefinition the second field tells the kinds apart: -3 for a type,
  // -1 for a constant, otherwise the number of arguments of a function. A type has neither
  // signature nor code, hence the two nulls.
  static const char* const names[] = {"Obj",         "ObjWin",    "ObjText",     "ObjButton",   "ObjFont",
                                      "ObjMenu",     "ObjBox",    "ObjCheck",    "ObjMenuItem", "ObjBitmap",
                                      "ObjBitmap8",  "ObjCursor", "ObjList",     "ObjRichText", "ObjTree",
                                      "ObjTreeItem", "ObjBitmapList", "BitmapIndex", "ObjListTab", "ObjHelp",
                                      "ObjHead",     "ObjTab",    "ObjTip",      "ObjPtr"};
  std::vector<NativeDefinition> rows;
  for (const char* n : names) rows.push_back({n, -3, nullptr, nullptr});
  D2appendTypeHelpers(rows);
  return D2register(m, "types.pkg", rows);
}

// ---- "const.pkg" -------------------------------------------------------------------------

struct Constant {
  const char* name;
  int32_t value;
};
// Values are unique only within a family, and not always there: WN_CHILDINSIDE and WN_CHILD are
// both 16, and WN_TRANS_COLOR shares 1 with WN_MINIMIZE. Most families are bit flags meant to be
// added; WN_NORMAL is such a sum, 131072 + 256 + 128 + 64 = 131520, that is WN_MAXBOX, WN_MENU,
// WN_SIZEBOX and WN_MINBOX. Changing one of those four means recomputing it.
const Constant kConstants[] = {
    {"WINDOW_MINIMIZED", 1}, {"WINDOW_MAXIMIZED", 2}, {"WINDOW_RESTORED", 3}, {"WINDOW_HIDDEN", 4},
    {"WINDOW_UNHIDDEN", 5},
    {"WN_MINIMIZE", 1}, {"WN_NOBORDER", 2}, {"WN_NOCAPTION", 4}, {"WN_NOCLIPCHILDREN", 8},
    {"WN_CHILDINSIDE", 16}, {"WN_CHILD", 16}, {"WN_MINBOX", 64}, {"WN_SIZEBOX", 128}, {"WN_MENU", 256},
    {"WN_NOFOCUS", 1024}, {"WN_DRAGDROP", 2048}, {"WN_CHILDMENU", 4096}, {"WN_NORMAL", 131520},
    {"WN_HIDDEN", 8192}, {"WN_DIALOG", 16384}, {"WN_DOWN", 32768}, {"WN_GROUP", 65536}, {"WN_MAXBOX", 131072},
    {"WN_MODAL", 262144}, {"WN_HSCROLL", 524288}, {"WN_VSCROLL", 1048576}, {"WN_NOBACKGROUND", 4194304},
    {"WN_TRANSPARENCY", 8388608}, {"WN_TRANS_COLOR", 1}, {"WN_TRANS_ALPHA", 2}, {"WN_NOKIVO", 16777216},
    {"WN_EX_LAYERED", 33554432}, {"WN_TOPMOST", 67108864},
    {"WN_ORIENTATION_ANY", 0}, {"WN_ORIENTATION_PORTRAIT", 1}, {"WN_ORIENTATION_LANDSCAPE", 2},
    {"WN_ORIENTATION_SQUARE", 3},
    {"ET_HSCROLL", 1}, {"ET_VSCROLL", 2}, {"ET_ALIGN_CENTER", 4}, {"ET_ALIGN_LEFT", 8}, {"ET_LOWERCASE", 16},
    {"ET_NUMBER", 32}, {"ET_PASSWORD", 64}, {"ET_BORDER", 128}, {"ET_ALIGN_RIGHT", 256}, {"ET_AHSCROLL", 512},
    {"ET_AVSCROLL", 1024}, {"ET_TABFOCUS", 2048}, {"ET_UPBORDER", 4096}, {"ET_TRANSPARENT", 8192},
    {"ET_SIZEBOX", 16384}, {"ET_HIDDEN", 32768}, {"ET_DOWN", 65536}, {"ET_DRAGDROP", 131072},
    {"ET_NOEDIT", 262144},
    {"ME_SEPARATOR", 1}, {"ME_CHECKED", 2}, {"ME_UNCHECKED", 4}, {"ME_ENABLED", 8}, {"ME_DISABLED", 16},
    {"PB_DEFAULT", 1}, {"PB_TABFOCUS", 2}, {"PB_DOWN", 4}, {"PB_DRAGDROP", 8},
    {"CB_AHSCROLL", 1}, {"CB_SORT", 2}, {"CB_NOEDIT", 4}, {"CB_TABFOCUS", 8}, {"CB_DOWN", 16},
    {"FF_ITALIC", 1}, {"FF_WEIGHT", 2}, {"FF_UNDERLINE", 4}, {"FF_STRIKED", 8}, {"FF_PIXEL", 16},
    {"FF_CLEARTYPE", 32}, {"FF_HOLLOW", 64},
    {"DRAW_SOLID", 1}, {"DRAW_INVISIBLE", 2},
    {"TD_BASELINE", 1}, {"TD_BOTTOM", 2}, {"TD_TOP", 4}, {"TD_CENTER", 8}, {"TD_LEFT", 16}, {"TD_RIGHT", 32},
    {"LB_VSCROLL", 1}, {"LB_NOSELECTION", 2}, {"LB_MULTICOLUMN", 4}, {"LB_BORDER", 8}, {"LB_TABFOCUS", 16},
    {"LB_HSCROLL", 32}, {"LB_DOWN", 64}, {"LB_MULTIPLE", 128}, {"LB_DRAGDROP", 256},
    {"CH_TABFOCUS", 1}, {"CH_DOWN", 2}, {"CH_RADIO", 4}, {"CH_LEFT", 8},
    {"PM_SCREEN", 1}, {"PM_HCENTER_ALIGN", 2}, {"PM_LEFT_ALIGN", 4}, {"PM_RIGHT_ALIGN", 8},
    {"PM_BOTTOM_ALIGN", 16}, {"PM_TOP_ALIGN", 32}, {"PM_VCENTER_ALIGN", 64},
    {"TREE_INSERT_FIRST", 1}, {"TREE_INSERT_SORT", 2}, {"TREE_INSERT_LAST", 4},
    {"TREE_INSERT_AFTER_PARENT", 16}, {"TV_BORDER", 1}, {"TV_DOWN", 2}, {"TV_HSCROLL", 4}, {"TV_VSCROLL", 8},
    {"TV_BUTTON", 16},
    {"LV_BORDER", 1}, {"LV_DOWN", 2}, {"LV_SINGLESEL", 16},
    {"RTF_FLAG_UNDERLINE", 1}, {"RTF_FLAG_BOLD", 4}, {"RTF_FLAG_ITALIC", 8}, {"RTF_FLAG_STRIKED", 16},
    {"RTF_FLAG_OFFSET", 32},
    {"MB_LBUTTON", 1}, {"MB_RBUTTON", 2}, {"MB_MBUTTON", 16},
    {"RMTCTRL_RELATIVEMOVE", 0}, {"RMTCTRL_ABSOLUTEMOVE", 1},
    {"TAB_BOTTOM", 1}, {"TAB_FIXEDWIDTH", 2}, {"TAB_FOCUSBYMOUSE", 4}, {"TAB_ISMULTILINE", 8}, {"TAB_RIGHT", 16},
    {"TAB_VERTICAL", 32}, {"TAB_HIDDEN", 64}, {"TAB_SHOWN", 128},
    {"TIP_NOICON", 1}, {"TIP_INFOICON", 2}, {"TIP_WARNICON", 4}, {"TIP_ERRORICON", 8}, {"TIP_SMALLICON", 16},
    {"TIP_LARGEICON", 32}, {"TIP_ALWAYS", 64}, {"TIP_BALLOON", 128}, {"TIP_RELAY", 256},
    {"TIP_CENTERBELOW", 512},
};
// Adding or removing a constant must be matched here, so a row lost in an edit stops the build.
static_assert(sizeof kConstants / sizeof kConstants[0] == 145);

int registerConstants(Mmachine* m)
{
  std::vector<NativeDefinition> rows;
  // The number is stored as a tagged integer (ITOO), the form the "I" type stands for, not as the
  // raw C value.
  for (const Constant& c : kConstants) rows.push_back({c.name, -1, "I", KIVO_VALUE(ITOO(c.value))});
  return D2register(m, "const.pkg", rows);
}

// Registers the 34 packages: 3 on the first line, 4 classic ones, the bitmap package, then the 26
// rows of the table. The first failure ends the run with -1, and packages registered before it are
// not undone.
int registerPackages(Mmachine* m)
{
  // The || operators fix the order as well as the error handling: each call runs only after the
  // one to its left has answered 0.
  if (registerTypes(m) || registerConstants(m) || D2registerWindowPackage(m)) return -1;
  for (const char* name : {"text.pkg", "button.pkg", "menu.pkg", "box.pkg"})
    if (D2registerClassicPackage(m, name)) return -1;
  if (D2registerBitmapPackage(m)) return -1;
  // Packages with code of their own here; the others are classic tables.
  struct Row {
    const char* name;
    int (*registerRows)(Mmachine*);
  };
  // A null function means the package is found by name through D2registerClassicPackage. Where a
  // function is given, the name in the row is not passed on; D2registerAlphaPackage, for one,
  // supplies its own.
  static const Row rest[] = {
      {"font.pkg", nullptr},     {"cursor.pkg", D2registerCursorPackage}, {"listbox.pkg", nullptr},
      {"richtext.pkg", nullptr}, {"wtree.pkg", nullptr},       {"listbitmap.pkg", nullptr},
      {"listtab.pkg", nullptr},  {"help.pkg", nullptr},        {"iwnhead.pkg", nullptr},
      {"rmtctrl.pkg", D2registerRemoteControlPackage},          {"tab2d.pkg", nullptr},
      {"tip2d.pkg", nullptr},    {"wave.pkg", nullptr},        {"COLORS.pkg", D2registerColorPackage},
      {"sound.pkg", nullptr},    {"AudioCmp.pkg", D2registerAudioPackage}, {"PRINTER.pkg", nullptr},
      {"VIDEO.pkg", nullptr},    {"VDOCODEC.pkg", D2registerCodecPackage}, {"TASKICON.pkg", nullptr},
      {"AlphaBitmap.pkg-1.1", D2registerAlphaPackage}, {"JPEG.pkg", D2registerJpegPackage},
      {"DLG.pkg", D2registerDialogPackage}, {"DIVERS.pkg", D2registerDiversPackage},
      {"ACTIVEX.pkg", nullptr}, {"osversion.pkg", D2registerOsVersionPackage}};
  for (const Row& row : rest)
    if (row.registerRows ? row.registerRows(m) : D2registerClassicPackage(m, row.name)) return -1;
  return 0;
}

}  // namespace

// Each step draws on the kernel's running supply of types and events, so moving, adding or
// dropping one shifts the numbers of everything after it.
void KIVOload2D(Mmachine* m)
{
  for (int i = 0; i < D2_TYPES; i++)
    D2.types[i] = ww.OBJregister(kTypes[i].reflexes, kTypes[i].flag, kTypes[i].destroy, kTypes[i].name);
  // These events share the single hook D2events, unlike the control events below, which have one
  // hook each.
  for (int i = 0; i < D2_WINDOW_EVENTS; i++) {
    D2.events[i] = ww.OBJgetUserEvent();
    ww.OBJdefEvent(D2.events[i], D2events);
  }
  // Listed in the order of the WM_ enumerators from WM_BUTTONEVENT to WM_TEXTLINEOK, which must
  // span exactly these eight: for WM_BUTTONEVENT + 2 the index is 2, giving CHECKBOXevent. A new
  // enumerator in that range needs a hook at the same place.
  static const OBJeventHook controlHooks[] = {BTNevent, BTNdropFile, CHECKBOXevent, TXTevent,
                                              TXTmove,  TXTdrop,     TXTsize,       TXTlineOk};
  for (int i = WM_BUTTONEVENT; i <= WM_TEXTLINEOK; i++) {
    D2.events[i] = ww.OBJgetUserEvent();
    ww.OBJdefEvent(D2.events[i], controlHooks[i - WM_BUTTONEVENT]);
  }
  // Takes a number but gets no hook here.
  D2.events[WM_KIVODRAWMENU] = ww.OBJgetUserEvent();
  KIVOloadlib2d(m);
  IniSound(m);
  IniMMEDIA(m);
  D2loadDialogs();
  IniVIDEO(m);
  D2loadPrinter();
  D2initColorTable();
  registerPackages(m);
}

int KivoLib2DOSLoadPlugin(Mmachine* m, CBmachine* table)
{
  // The reset comes first so that the machine and the mouse position set below are not wiped, and
  // the bind comes before the first call through ww, the echo of the banner.
  D2.reset();
  ww.bind(table);
  D2.machine = m;
  ww.MMechostr(2, "\n");
  ww.MMechostr(2, " > Loading Lib2DOS Support\n");
  D2.lastMousePos[0] = D2.lastMousePos[1] = -1;
  KIVOload2D(m);
  return 0;
}

// Receives no machine, so each clean-up has to work from state the plug-in kept itself.
int KivoLib2DOSUnloadPlugin()
{
  D2unloadDialogs();
  D2freePending();
  D2unloadAudio();
  D2unloadBlur();
  D2stopWorkers();
  return 0;
}

int KivoLib2DOSInitWindowPlugin(Mmachine*) { return 0; }
int KivoLib2DOSHandleWindowConfigurationPlugin(Mmachine*, long) { return 0; }

// The copy is ours; the strings it points to (a dropped path) are SDL's,
// freed by the launcher.
int KivoLib2DOSHandleWindowEventPlugin(Mmachine*, SDL_Event* event, long, long)
{
  // With no window the event is dropped, yet the copy is still freed below. The event's memory is
  // gone once this function returns, so a handler that needs it later must keep its own copy.
  if (D2.hLastWindow) D2.hLastWindow->handleEvent(*event);
  free(event);
  return 0;
}

// The suspension goes to the window in D2.hLastWindow, the same one that receives the SDL events;
// resuming mirrors it with WM_RESUME.
int KivoLib2DOSPauseWindowPlugin()
{
  D2post(WM_SUSPEND, D2newRecord(D2.hLastWindow), 15);
  return 0;
}

int KivoLib2DOSResumeWindowPlugin()
{
  D2post(WM_RESUME, D2newRecord(D2.hLastWindow), 16);
  return 0;
}

// windowEventTakesCopy belongs with the free() in KivoLib2DOSHandleWindowEventPlugin: the handler
// owns what it is given, so the flag and the free() must change together.
KIVO_PLUGIN(libos2d24) = {
    .name = "libos2d24",
    .load = KivoLib2DOSLoadPlugin,
    .unload = KivoLib2DOSUnloadPlugin,
    .initWindow = KivoLib2DOSInitWindowPlugin,
    .pause = KivoLib2DOSPauseWindowPlugin,
    .resume = KivoLib2DOSResumeWindowPlugin,
    .windowConfiguration = KivoLib2DOSHandleWindowConfigurationPlugin,
    .windowEvent = KivoLib2DOSHandleWindowEventPlugin,
    .windowEventTakesCopy = true};
