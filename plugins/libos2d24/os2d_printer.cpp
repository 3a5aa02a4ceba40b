// Line printing to the printer port, and the printer, help, ActiveX and
// bitmap-list packages. The port is the file name "LPT1:" in the working
// directory; printing bitmaps, help, ActiveX windows and bitmap lists have
// no implementation here (the bitmap-list natives say so in the log).
#include <cstdio>
#include <string>

#include "plugins/libos2d24/os2d_classic.h"
#include "plugins/libos2d24/os2d_natives.h"

namespace {

// Writes every byte of the string (zero bytes too), then the form feed;
// the file is replaced at each call. A port that cannot be opened, written
// or flushed gets the same line; the argument is the answer in any case.
int printLine(Mmachine* m, bool formFeed)
{
  const int32_t s = ww.MMget(m, 0);
  if (s == NIL) return 0;
  std::string text = D2text(m, s);
  if (formFeed) text += '\f';
  FILE* port = fopen("LPT1:", "wb");
  bool ok = port != nullptr;
  if (port) {
    ok = fwrite(text.data(), 1, text.size(), port) == text.size();
    ok = fflush(port) == 0 && ok;
    ok = fclose(port) == 0 && ok;
  }
  if (!ok) ww.MMechostr(formFeed ? 0 : 16, "Could not open the printer on port LPT1\n");
  return 0;
}
int _lineprint(Mmachine* m) { return printLine(m, false); }
int _lineprintff(Mmachine* m) { return printLine(m, true); }

// The name logged is the platform routine each would have called.
int _CRbitmapList(Mmachine* m) { return D2warningStub(m, 3, __FILE__, __LINE__, "GRCreateListBitmap"); }
int _ADDbitmapList(Mmachine* m) { return D2warningStub(m, 2, __FILE__, __LINE__, "GRAddBitmapList"); }
int _DELbitmapFromList(Mmachine* m) { return D2warningStub(m, 2, __FILE__, __LINE__, "GRRemoveBitmapList"); }
int _GETbitmapListCount(Mmachine* m) { return D2warningStub(m, 1, __FILE__, __LINE__, "GRGetBitmapListCount"); }
int _DSbitmapList(Mmachine* m) { return D2warningStub(m, 1, __FILE__, __LINE__, "GRDestroyBitmapList"); }

// "PRINTER.pkg" (4 entries)
const D2row kPRINTER[] = {
    {"_printBitmap", 6, "fun [ObjBitmap S I I I I] ObjBitmap"},
    {"_printBitmapDlg", 6, "fun [ObjBitmap ObjWin I I I I] ObjBitmap"},
    {"_lineprint", 1, "fun [S] S", _lineprint},
    {"_lineprintff", 1, "fun [S] S", _lineprintff},
};

// "help.pkg" (1 entry)
const D2row kHelp[] = {
    {"_OPENhelp", 2, "fun [ObjWin P] ObjHelp"},
};

// "ACTIVEX.pkg" (1 entry)
const D2row kACTIVEX[] = {
    {"_GETactiveXWindow", 3, "fun [Chn I S] ObjWin"},
};

// "listbitmap.pkg" (5 entries)
const D2row kListbitmap[] = {
    {"_CRbitmapList", 3, "fun [Chn I I] ObjBitmapList", _CRbitmapList},
    {"_ADDbitmapList", 2, "fun [ObjBitmapList ObjBitmap] BitmapIndex", _ADDbitmapList},
    {"_DELbitmapFromList", 2, "fun [ObjBitmapList BitmapIndex] ObjBitmapList", _DELbitmapFromList},
    {"_GETbitmapListCount", 1, "fun [ObjBitmapList] I", _GETbitmapListCount},
    {"_DSbitmapList", 1, "fun [ObjBitmapList] I", _DSbitmapList},
};

}  // namespace

const D2package D2printerPackages[4] = {
    D2packageOf("PRINTER.pkg", kPRINTER),
    D2packageOf("help.pkg", kHelp),
    D2packageOf("ACTIVEX.pkg", kACTIVEX),
    D2packageOf("listbitmap.pkg", kListbitmap),
};

// The printer's event: taken, never bound nor posted.
void D2loadPrinter() { D2.events[WM_PRINTER] = ww.OBJgetUserEvent(); }
