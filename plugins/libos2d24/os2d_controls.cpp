// The classic control packages: text and edit fields, buttons and check
// boxes, menus, combo boxes, fonts, list boxes, rich text, trees, list
// tabs, headers, tab controls and tool tips. No control exists on this
// platform: every entry is a silent stub except the size, position, show,
// enable and caption entries, which are the window natives themselves
// (a control value is always nil, so they answer as for a nil window), and
// _GETlineCount, which answers 0.
//
// Signatures are kept exactly as scripts have always seen them, irregular
// blanks and the "OnjWin" of _AFFfontWindow included.
#include "plugins/libos2d24/os2d_classic.h"
#include "plugins/libos2d24/os2d_state.h"
#include "plugins/libos2d24/os2d_window.h"

namespace {

// Answers in the slot its one argument came in, so the VM stack has the same depth before and
// after the call. The argument is not looked at: whatever word sits there, nil included, the
// result is the same 0. The code relies on arity 1 in its table row, because exactly one slot is
// overwritten; with a larger arity the other arguments would stay on the stack under the answer.
int _GETlineCount(Mmachine* m)
{
  ww.MMset(m, 0, ITOO(0));
  // This zero reports success to the VM. The script's own answer is the word left in slot 0, so
  // the two zeros are unrelated.
  return 0;
}

// "text.pkg" (27 entries)
const D2row kText[] = {
    {"_PAINTtext", 1, "fun [ObjText] ObjText"},
    {"_CRtext", 8, "fun [Chn ObjWin I I I I I S] ObjText"},
    {"_SETtext", 2, "fun [ObjText S] ObjText"},
    {"_CReditLine", 8, "fun [Chn ObjWin I I I I I S] ObjText"},
    {"_CReditText", 8, "fun [Chn ObjWin I I I I I S] ObjText"},
    {"_GETline", 2, "fun [ObjText I] S"},
    {"_GETtext", 1, "fun [ObjText] S"},
    {"_GETlineCount", 1, "fun [ObjText] I", _GETlineCount},
    {"_ADDtext", 2, "fun [ObjText S] ObjText"},
    {"_SCROLLtext", 3, "fun [ObjText I I] ObjText"},
    {"_DELline", 2, "fun [ObjText I] ObjText"},
    {"_CBtext", 3, "fun [ObjText fun [ObjText u0] u1 u0] ObjText"},
    {"_DStext", 1, "fun [ObjText] I"},
    {"_GETtextSizePosition", 1, "fun [ObjText] [I I I I]"},
    {"_SIZEtext", 5, "fun [ObjText I I I I] ObjText"},
    {"_SHOWtext", 2, "fun [ObjText I] ObjText"},
    {"_GETfirstLine", 1, "fun [ObjText] I"},
    {"_CBtextMove", 3, "fun [ObjText fun [ObjText u0 I I] u1 u0] ObjText"},
    {"_CBtextSize", 3, "fun [ObjText fun [ObjText u0 I I] u1 u0] ObjText"},
    {"_GETtextPositionSize", 1, "fun [ObjText] [I I I I]"},
    {"_POSITIONtext", 5, "fun [ObjText I I I I] ObjText"},
    {"_CBlineOk", 3, "fun [ObjText fun [ObjText u0 S] u1 u0] ObjText"},
    {"_SETtextSize", 2, "fun [ObjText I] ObjText"},
    {"_SETfirstLine", 2, "fun [ObjText I] ObjText"},
    {"_SETtextFocus", 1, "fun [ObjText] ObjText"},
    {"_CBtextDropFile", 3, "fun [ObjText fun [ObjText u0 I I [P r1]]u1 u0] ObjText"},
    {"_ENtext", 2, "fun [ObjText I] ObjText"},
};

// "button.pkg" (29 entries)
const D2row kButton[] = {
    {"_CRbutton", 8, "fun [Chn ObjWin I I I I I S] ObjButton"},
    {"_PAINTbutton", 1, "fun [ObjButton] ObjButton"},
    {"_CRcheck", 8, "fun [Chn ObjWin I I I I I S] ObjCheck"},
    {"_GETcheck", 1, "fun [ObjCheck] I"},
    {"_SETcheck", 2, "fun [ObjCheck I] ObjCheck"},
    {"_CRbuttonBitmap", 8, "fun [Chn ObjWin ObjBitmap I I I I I] ObjButton"},
    {"_CBbutton", 3, "fun [ObjButton fun [ObjButton u0] u1 u0] ObjButton"},
    {"_DSbutton", 1, "fun [ObjButton] I"},
    {"_DScheck", 1, "fun [ObjCheck] I"},
    {"_CBcheck", 3, "fun [ObjCheck fun [ObjCheck u0 I] u1 u0] ObjCheck"},
    {"_PAINTcheck", 1, "fun [ObjCheck] ObjCheck"},
    {"_GETbuttonSizePosition", 1, "fun [ObjButton] [I I I I]", _GETwindowSizePosition},
    {"_SIZEbutton", 5, "fun [ObjButton I I I I ] ObjButton", _SIZEwindow},
    {"_GETcheckSizePosition", 1, "fun [ObjCheck] [I I I I]", _GETwindowSizePosition},
    {"_SIZEcheck", 5, "fun [ObjCheck I I I I] ObjCheck", _SIZEwindow},
    {"_SETbuttonName", 2, "fun [ObjButton S] ObjButton", _SETwindowName},
    {"_SETcheckName", 2, "fun [ObjCheck S] ObjCheck", _SETwindowName},
    {"_GETbuttonPositionSize", 1, "fun [ObjButton] [I I I I]", _GETwindowPositionSize},
    {"_POSITIONbutton", 5, "fun [ObjButton I I I I] ObjButton", _POSITIONwindow},
    {"_GETcheckPositionSize", 1, "fun [ObjCheck] [I I I I]", _GETwindowPositionSize},
    {"_POSITIONcheck", 5, "fun [ObjCheck I I I I] ObjCheck", _POSITIONwindow},
    {"_SETbuttonBitmap", 2, "fun [ObjButton ObjBitmap] ObjButton"},
    {"_SHOWbutton", 2, "fun [ObjButton I] ObjButton", _SHOWwindow},
    {"_SHOWcheck", 2, "fun [ObjCheck I] ObjCheck", _SHOWwindow},
    {"_CBbuttonDropFile", 3, "fun [ObjButton fun[ObjButton u0 I I [P r1]] u1 u0] ObjButton"},
    {"_ENbutton", 2, "fun [ObjButton I] ObjButton", _ENwindow},
    {"_ENcheck", 2, "fun [ObjCheck I] ObjCheck", _ENwindow},
    {"_TIPbutton", 2, "fun [ObjButton S] ObjButton"},
    {"_CRbuttonTab", 8, "fun [Chn ObjTab I I I I I S] ObjButton"},
};

// "menu.pkg" (19 entries)
const D2row kMenu[] = {
    {"_CRmenu", 2, "fun [Chn ObjWin] ObjMenu"},
    {"_APPitem", 4, "fun [Chn ObjMenu I S] ObjMenuItem"},
    {"_APPpopup", 3, "fun [Chn ObjMenu S] ObjMenu"},
    {"_PAINTmenu", 1, "fun [ObjMenu] ObjMenu"},
    {"_ENmenuItem", 1, "fun [ObjMenuItem] ObjMenuItem"},
    {"_DImenuItem", 1, "fun [ObjMenuItem] ObjMenuItem"},
    {"_APPitemBitmap", 4, "fun [Chn ObjMenu I ObjBitmap] ObjMenuItem"},
    {"_APPpopupBitmap", 3, "fun [Chn ObjMenu ObjBitmap] ObjMenu"},
    {"_CBmenu", 3, "fun [ObjMenuItem fun [ObjMenuItem u0] u1 u0] ObjMenuItem"},
    {"_CBmenuHighlight", 3, "fun [ObjMenuItem fun [ObjMenuItem u0] u1 u0] ObjMenuItem"},
    {"_CHKmenu", 2, "fun [ObjMenuItem I] ObjMenuItem"},
    {"_GETcheckMenu", 1, "fun [ObjMenuItem] I"},
    {"_DSmenuItem", 1, "fun [ObjMenuItem] I"},
    {"_DSmenu", 1, "fun [ObjMenu] I"},
    {"_CRpopupMenu", 1, "fun [Chn] ObjMenu"},
    {"_DRAWmenu", 5, "fun [ObjWin ObjMenu I I I] ObjWin"},
    {"_SETmenuItemBitmaps", 3, "fun [ObjMenuItem ObjBitmap ObjBitmap] ObjMenuItem"},
    {"_CHKpopup", 2, "fun [ObjMenu I] ObjMenu"},
    {"_DRAWmenuTree", 5, "fun [ObjTree ObjMenu I I I] ObjTree"},
};

// "box.pkg" (19 entries)
const D2row kBox[] = {
    {"_CRcombo", 8, "fun [Chn ObjWin I I I I I S] ObjBox"},
    {"_ADDcombo", 3, "fun [ObjBox I S] ObjBox"},
    {"_DELcombo", 2, "fun [ObjBox I] ObjBox"},
    {"_GETcomboCount", 1, "fun [ObjBox] I"},
    {"_RSTcombo", 1, "fun [ObjBox] ObjBox"},
    {"_GETcombo", 1, "fun [ObjBox] [I S]"},
    {"_SSELcombo", 2, "fun [ObjBox S] ObjBox"},
    {"_PAINTcombo", 1, "fun [ObjBox] ObjBox"},
    {"_DScombo", 1, "fun [ObjBox] I"},
    {"_GETcomboSizePosition", 1, "fun [ObjBox] [I I I I]", _GETwindowSizePosition},
    {"_SIZEcombo", 5, "fun [ObjBox I I I I] ObjBox", _SIZEwindow},
    {"_SDELcombo", 2, "fun [ObjBox S] ObjBox"},
    {"_SELcombo", 2, "fun [ObjBox I] ObjBox"},
    {"_POScombo", 2, "fun [ObjBox S] I"},
    {"_CBcombo", 3, "fun [ObjBox fun [ObjBox u0 I S] u1 u0] ObjBox"},
    {"_GETcomboPositionSize", 1, "fun [ObjBox] [I I I I]", _GETwindowPositionSize},
    {"_POSITIONcombo", 5, "fun [ObjBox I I I I] ObjBox", _POSITIONwindow},
    {"_SHOWcombo", 2, "fun [ObjBox I] ObjBox", _SHOWwindow},
    {"_ENcombo", 2, "fun [ObjBox I] ObjBox", _ENwindow},
};

// "font.pkg" (14 entries)
const D2row kFont[] = {
    {"_CRfont", 5, "fun [Chn I I I S] ObjFont"},
    {"_CRfontExt", 6, "fun [Chn I I I S I] ObjFont"},
    {"_AFFfontText", 2, "fun [ObjText ObjFont] ObjText"},
    {"_AFFfontButton", 2, "fun [ObjButton ObjFont] ObjButton"},
    {"_AFFfontCheck", 2, "fun [ObjCheck ObjFont] ObjCheck"},
    {"_DSfont", 1, "fun [ObjFont] I"},
    {"_AFFfontCombo", 2, "fun [ObjBox ObjFont] ObjBox"},
    {"_AFFfontList", 2, "fun [ObjList ObjFont] ObjList"},
    {"_GETstringSize", 2, "fun [ObjFont S] [I I]"},
    {"_SETdefaultFont", 1, "fun [ObjFont] ObjFont"},
    {"_GETdefaultFont", 0, "fun [] ObjFont"},
    {"_AFFfontWindow", 2, "fun [ObjWin ObjFont] OnjWin"},
    {"_GETtextRectHeight", 3, "fun [ObjFont S I] I"},
    {"_GETfontName", 1, "fun [ObjFont] S"},
};

// "listbox.pkg" (25 entries)
const D2row kListbox[] = {
    {"_CRlist", 7, "fun [Chn ObjWin I I I I I] ObjList"},
    {"_ADDlist", 3, "fun [ObjList I S] ObjList"},
    {"_DELlist", 2, "fun [ObjList I] ObjList"},
    {"_SDELlist", 2, "fun [ObjList S] ObjList"},
    {"_SELlist", 2, "fun [ObjList I] ObjList"},
    {"_SSELlist", 2, "fun [ObjList S] ObjList"},
    {"_POSlist", 2, "fun [ObjList S] I"},
    {"_CBlistClick", 3, "fun [ObjList fun [ObjList u0 I S]u1 u0] ObjList"},
    {"_CBlistDclick", 3, "fun [ObjList fun [ObjList u0 I S]u1 u0] ObjList"},
    {"_DSlist", 1, "fun [ObjList] I"},
    {"_GETlistSizePosition", 1, "fun [ObjList] [I I I I]", _GETwindowSizePosition},
    {"_SIZElist", 5, "fun [ObjList I I I I] ObjList", _SIZEwindow},
    {"_GETlistCount", 1, "fun [ObjList] I"},
    {"_PAINTlist", 1, "fun [ObjList] ObjList"},
    {"_SETlistColumn", 2, "fun [ObjList I] ObjList"},
    {"_GETlist", 1, "fun [ObjList] [I S]"},
    {"_RSTlist", 1, "fun [ObjList] ObjList"},
    {"_GETlistPositionSize", 1, "fun [ObjList] [I I I I]", _GETwindowPositionSize},
    {"_POSITIONlist", 5, "fun [ObjList I I I I ] ObjList", _POSITIONwindow},
    {"_SHOWlist", 2, "fun [ObjList I] ObjList", _SHOWwindow},
    {"_GETlistMSel", 1, "fun [ObjList] [[I S] r1]"},
    {"_CBlistDropFile", 3, "fun [ObjList fun[ObjList u0 I I [P r1]] u1 u0] ObjList"},
    {"_ENlist", 2, "fun [ObjList I] ObjList", _ENwindow},
    {"_CBlistKeyDown", 3, "fun [ObjList fun [ObjList u0 I I] u1 u0] ObjList"},
    {"_CBlistKeyUp", 3, "fun [ObjList fun [ObjList u0 I] u1 u0] ObjList"},
};

// "richtext.pkg" (30 entries)
const D2row kRichtext[] = {
    {"_CRrichText", 8, "fun [Chn ObjWin I I I I I S] ObjRichText"},
    {"_SETcolorRichText", 4, "fun [ObjRichText I I I] ObjRichText"},
    {"_SETboldRichText", 4, "fun [ObjRichText I I I] ObjRichText"},
    {"_PAINTrichText", 1, "fun [ObjRichText] ObjRichText"},
    {"_GETrichText", 1, "fun [ObjRichText] S"},
    {"_GETcharFromPos", 3, "fun [ObjRichText I I] I"},
    {"_CBclickRichText", 3, "fun [ObjRichText fun [ObjRichText u0 I I] u1 u0] ObjRichText"},
    {"_SETunderlineRichText", 4, "fun [ObjRichText I I I] ObjRichText"},
    {"_SETfontRichText", 4, "fun [ObjRichText S I I] ObjRichText"},
    {"_SETitalicRichText", 4, "fun [ObjRichText I I I] ObjRichText"},
    {"_SETstrikeoutRichText", 4, "fun [ObjRichText I I I] ObjRichText"},
    {"_SEToffsetRichText", 4, "fun [ObjRichText I I I] ObjRichText"},
    {"_DSrichText", 1, "fun [ObjRichText] I"},
    {"_SIZErichText", 5, "fun [ObjRichText I I I I] ObjRichText", _SIZEwindow},
    {"_GETrichTextSizePosition", 1, "fun [ObjRichText] [I I I I]", _GETwindowSizePosition},
    {"_POSITIONrichText", 5, "fun [ObjRichText I I I I] ObjRichText", _POSITIONwindow},
    {"_GETrichTextPositionSize", 1, "fun [ObjRichText] [I I I I]", _GETwindowPositionSize},
    {"_SETtextRichText", 6, "fun [ObjRichText S S I I I] ObjRichText"},
    {"_ADDtextRichText", 6, "fun [ObjRichText S S I I I] ObjRichText"},
    {"_SETsizeRichText", 4, "fun [ObjRichText I I I] ObjRichText"},
    {"_CBrichTextDropFile", 3, "fun [ObjRichText fun [ObjRichText u0 I I [P r1]] u1 u0] ObjRichText"},
    {"_RTFtoRichText", 2, "fun [ObjRichText S] ObjRichText"},
    {"_GETlineCountRichText", 1, "fun [ObjRichText] I"},
    {"_DELlineRichText", 2, "fun [ObjRichText I] ObjRichText"},
    {"_ENrichText", 2, "fun [ObjRichText I] ObjRichText", _ENwindow},
    {"_SETbkgColorRichText", 2, "fun [ObjRichText I] ObjRichText"},
    {"_SCROLLrichText", 3, "fun [ObjRichText I I] ObjRichText"},
    {"_GETrichTextFirstLine", 1, "fun [ObjRichText] I"},
    {"_GETrichTextLine", 2, "fun [ObjRichText I] S"},
    {"_SHOWrichText", 2, "fun [ObjRichText I] ObjRichText", _SHOWwindow},
};

// "wtree.pkg" (28 entries)
const D2row kWtree[] = {
    {"_CRtree", 7, "fun [Chn ObjWin I I I I I] ObjTree"},
    {"_ADDtreeChild", 4, "fun [ObjTree ObjTreeItem I S] ObjTreeItem"},
    {"_SETtreeBitmaps", 2, "fun [ObjTree ObjBitmapList] ObjTree"},
    {"_SETtreeItemBitmap", 4, "fun [ObjTree ObjTreeItem BitmapIndex BitmapIndex] ObjTree"},
    {"_GETtreeChild", 2, "fun [ObjTree ObjTreeItem] ObjTreeItem"},
    {"_GETtreeBrother", 2, "fun [ObjTree ObjTreeItem] ObjTreeItem"},
    {"_SETtreeItemLabel", 3, "fun [ObjTree ObjTreeItem S] ObjTree"},
    {"_SETtreeItemState", 3, "fun [ObjTree ObjTreeItem I] ObjTree"},
    {"_GETtreeItemState", 2, "fun [ObjTree ObjTreeItem] I"},
    {"_CBtreeExpand", 3, "fun [ObjTree fun [ObjTree u0 ObjTreeItem I] u1 u0] ObjTree"},
    {"_CBtreeSelect", 3, "fun [ObjTree fun [ObjTree u0 ObjTreeItem] u1 u0]ObjTree"},
    {"_CBtreeDrag", 3, "fun [ObjTree fun [ObjTree u0 ObjTreeItem ObjTreeItem] u1 u0]ObjTree"},
    {"_DStree", 1, "fun [ObjTree] I"},
    {"_DStreeItem", 2, "fun [ObjTree ObjTreeItem] ObjTree"},
    {"_GETtreeSizePosition", 1, "fun [ObjTree] [I I I I]", _GETwindowSizePosition},
    {"_SIZEtree", 5, "fun [ObjTree I I I I] ObjTree", _SIZEwindow},
    {"_GETtreePositionSize", 1, "fun [ObjTree] [I I I I]", _GETwindowPositionSize},
    {"_POSITIONtree", 5, "fun [ObjTree I I I I] ObjTree", _POSITIONwindow},
    {"_SHOWtree", 2, "fun [ObjTree I] ObjTree", _SHOWwindow},
    {"_CBtreeRClick", 3, "fun [ObjTree fun[ObjTree u0 ObjTreeItem I I I] u1 u0] ObjTree"},
    {"_CBtreeUnclick", 3, "fun [ObjTree fun[ObjTree u0 I I I] u1 u0 ] ObjTree"},
    {"_CBtreeDClick", 3, "fun [ObjTree fun[ObjTree u0 ObjTreeItem I I] u1 u0] ObjTree"},
    {"_ENtree", 2, "fun [ObjTree I] ObjTree", _ENwindow},
    {"_SELtreeItem", 2, "fun [ObjTree ObjTreeItem] ObjTree"},
    {"_SELlistTabItem", 2, "fun [ObjListTab I] ObjListTab"},
    {"_CBtreeKeyDown", 3, "fun [ObjTree fun [ ObjTree u0 I I] u1 u0] ObjTree"},
    {"_CBtreeKeyUp", 3, "fun [ObjTree fun [ ObjTree u0 I] u1 u0] ObjTree"},
    {"_GETtreeItemLabel", 2, "fun [ObjTree ObjTreeItem] S"},
};

// "listtab.pkg" (22 entries)
const D2row kListtab[] = {
    {"_CRlistTab", 7, "fun [Chn ObjWin I I I I I] ObjListTab"},
    {"_ADDlistTabColumn", 5, "fun [ObjListTab I I I S] ObjListTab"},
    {"_DELlistTabColumn", 2, "fun [ObjListTab I] ObjListTab"},
    {"_ADDlistTabItem", 4, "fun [ObjListTab I I S] ObjListTab"},
    {"_SETlistTabItem", 4, "fun [ObjListTab I I S] ObjListTab"},
    {"_GETlistTabSizePosition", 1, "fun [ObjListTab] [I I I I]", _GETwindowSizePosition},
    {"_SIZElistTab", 5, "fun [ObjListTab I I I I] ObjListTab", _SIZEwindow},
    {"_GETlistTabPositionSize", 1, "fun [ObjListTab] [I I I I]", _GETwindowPositionSize},
    {"_POSITIONlistTab", 5, "fun [ObjListTab I I I I] ObjListTab", _POSITIONwindow},
    {"_DSlistTab", 1, "fun [ObjListTab] I"},
    {"_DELlistTabItem", 2, "fun [ObjListTab I] ObjListTab"},
    {"_SETlistTabBitmaps", 2, "fun [ObjListTab ObjBitmapList] ObjListTab"},
    {"_SETlistTabBitmap", 3, "fun [ObjListTab I BitmapIndex] ObjListTab"},
    {"_CBlistTabSort", 3, "fun [ObjListTab fun[ObjListTab u0 I I] I u0] ObjListTab"},
    {"_SORTlistTab", 1, "fun [ObjListTab] ObjListTab"},
    {"_SETlistTabParam", 3, "fun [ObjListTab I I] ObjListTab"},
    {"_CBlistTabColumn", 3, "fun [ObjListTab fun[ObjListTab u0 I] u1 u0] ObjListTab"},
    {"_CBlistTabDClick", 3, "fun [ObjListTab fun[ObjListTab u0 I I] u1 u0] ObjListTab"},
    {"_CBlistTabSelect", 3, "fun [ObjListTab fun[ObjListTab u0 I] u1 u0] ObjListTab"},
    {"_RSTlistTab", 1, "fun [ObjListTab] ObjListTab"},
    {"_GETlistTabCount", 1, "fun [ObjListTab] I"},
    {"_ENlistTab", 2, "fun [ObjListTab I] ObjListTab", _ENwindow},
};

// "iwnhead.pkg" (2 entries)
const D2row kIwnhead[] = {
    {"_CRheader", 7, "fun [Chn ObjWin I I I I I] ObjHead"},
    {"_ADDheaderColumn", 5, "fun [ObjHead I I I S] ObjHead"},
};

// "tab2d.pkg" (30 entries)
const D2row kTab2d[] = {
    {"_CRtab", 7, "fun [Chn ObjWin I I I I I] ObjTab"},
    {"_CRtabFromTab", 7, "fun [Chn ObjTab I I I I I] ObjTab"},
    {"_CRtabExpand", 3, "fun [Chn ObjWin I] ObjTab"},
    {"_CRtabFromTabExpand", 3, "fun [Chn ObjTab I] ObjTab"},
    {"_DStab", 1, "fun [ObjTab] I"},
    {"_ADDtab", 3, "fun [ObjTab S I] ObjTab"},
    {"_APPENDtab", 2, "fun [ObjTab S] ObjTab"},
    {"_DELtab", 2, "fun [ObjTab I] ObjTab"},
    {"_POPtab", 1, "fun [ObjTab] ObjTab"},
    {"_GETtabTitle", 2, "fun [ObjTab I] S"},
    {"_GETtabLastTitle", 1, "fun [ObjTab] S"},
    {"_GETtabSelected", 1, "fun [ObjTab] I"},
    {"_SETtabSelected", 2, "fun [ObjTab I] ObjTab"},
    {"_GETtabCount", 1, "fun [ObjTab] I"},
    {"_GETtabRowCount", 1, "fun [ObjTab] I"},
    {"_SETtabTitle", 3, "fun [ObjTab I S] ObjTab"},
    {"_SETtabSize", 3, "fun [ObjTab I I] ObjTab"},
    {"_GETtabWidthMin", 1, "fun [ObjTab] I"},
    {"_SETtabWidthMin", 2, "fun [ObjTab I] ObjTab"},
    {"_GETtabPadding", 1, "fun [ObjTab] [I I]"},
    {"_SETtabPadding", 3, "fun [ObjTab I I] ObjTab"},
    {"_SHOWtab", 2, "fun [ObjTab I] ObjTab"},
    {"_POSITIONtab", 5, "fun [ObjTab I I I I] ObjTab", _POSITIONwindow},
    {"_SIZEtab", 5, "fun [ObjTab I I I I] ObjTab", _SIZEwindow},
    {"_GETtabSizePosition", 1, "fun [ObjTab] [I I I I]", _GETwindowSizePosition},
    {"_GETtabPositionSize", 1, "fun [ObjTab] [I I I I]", _GETwindowPositionSize},
    {"_PAINTtab", 1, "fun [ObjTab] ObjTab"},
    {"_ENtab", 2, "fun [ObjTab I] ObjTab", _ENwindow},
    {"_AUTOSIZEtab", 1, "fun [ObjTab] ObjTab"},
    {"_CBtabChange", 3, "fun [ObjTab fun [ObjTab u0 I] u1 u0] ObjTab"},
};

// "tip2d.pkg" (13 entries)
const D2row kTip2d[] = {
    {"_CRtip", 4, "fun [Chn u0 S I] ObjTip"},
    {"_DStip", 1, "fun [ObjTip] I"},
    {"_ENtip", 2, "fun [ObjTip I] ObjTip"},
    {"_SETtipTitle", 4, "fun [ObjTip S I I] ObjTip"},
    {"_SETtip", 3, "fun [ObjTip S u0] ObjTip"},
    {"_PAINTtip", 1, "fun [ObjTip] ObjTip"},
    {"_DELtip", 2, "fun [ObjTip u0] ObjTip"},
    {"_ADDtip", 2, "fun [ObjTip u0] ObjTip"},
    {"_SETtipColor", 3, "fun [ObjTip [I I I] [I I I]] ObjTip"},
    {"_GETtipColor", 1, "fun [ObjTip] [[I I I] [I I I]]"},
    {"_SETtipTrack", 2, "fun [ObjTip I] ObjTip"},
    {"_GETtipCount", 1, "fun [ObjTip] I"},
    {"_SETtipRectangle", 6, "fun [ObjTip u0 I I I I] I"},
};

}  // namespace

// The tables above have internal linkage, so other files reach them only through this array, and a
// new table does nothing until it is entered here. The bound is written out: a thirteenth
// initialiser without a larger bound does not compile, while one too few compiles and leaves a
// blank last entry. In each row the number counts the outer arguments of the signature, a function
// type and its result being one. So _CBcheck, "fun [ObjCheck fun [ObjCheck u0 I] u1 u0] ObjCheck",
// has 3: the check, the function and the u0.
const D2package D2controlPackages[12] = {
    D2packageOf("text.pkg", kText),
    D2packageOf("button.pkg", kButton),
    D2packageOf("menu.pkg", kMenu),
    D2packageOf("box.pkg", kBox),
    D2packageOf("font.pkg", kFont),
    D2packageOf("listbox.pkg", kListbox),
    D2packageOf("richtext.pkg", kRichtext),
    D2packageOf("wtree.pkg", kWtree),
    D2packageOf("listtab.pkg", kListtab),
    D2packageOf("iwnhead.pkg", kIwnhead),
    D2packageOf("tab2d.pkg", kTab2d),
    D2packageOf("tip2d.pkg", kTip2d),
};

// ---- control event hooks ---------------------------------------------------------------
// Nothing on this platform posts these events; the hooks only look up
// reflexes, and each leaves the VM stack as it found it.

int BTNevent(Mmachine* m, int64_t handle, int64_t)
{
  // A zero handle stands for no object, so there is no reflex to look for. Leaving here, before
  // the stack height is read, needs no cleaning up.
  if (handle == 0) return 0;
  // Marks the stack height before OBJbeginreflex runs, so that going back to it also drops
  // whatever that call has put there for the reflex. A mark read after the lookup would miss those
  // words.
  const int32_t pp = ww.MMgetPP(m);
  // A nonzero result of OBJbeginreflex means that no reflex can be run, and && then skips the call
  // and the restore. On 0, OBJcallreflex runs reflex 0, and its second argument says how many
  // words this hook has pushed itself: 0, which fits the callback type in _CBbutton, "fun
  // [ObjButton u0] u1", with nothing after the object and the u0. A negative result means that the
  // call failed, and only then is the stack set back to pp.
  if (ww.OBJbeginreflex(m, D2.types[T_BUTTON], handle, 0) == 0 && ww.OBJcallreflex(m, 0) < 0) ww.MMsetPP(m, pp);
  // The hook answers 0 on each path, so a callback that fails is not reported to whoever
  // dispatched the event.
  return 0;
}

int CHECKBOXevent(Mmachine* m, int64_t handle, int64_t state)
{
  // Tested before anything is pushed or looked up, as the handle is the only link from the event
  // to its object.
  if (handle == 0) return 0;
  // Here the mark has to lie below two things, what OBJbeginreflex leaves and the pushed state,
  // since a single MMsetPP must take back both.
  const int32_t pp = ww.MMgetPP(m);
  // Returning here is possible without a restore because no reflex has been opened and the state
  // has not been pushed. Past this line a reflex is open, and a failure has to go through MMsetPP,
  // so a new early return further down would need the restore as well.
  if (ww.OBJbeginreflex(m, D2.types[T_CHECK], handle, 0) != 0) return 0;
  // The state must be on the stack before the call, and the 1 must equal the number of words
  // pushed since OBJbeginreflex. If MMpush fails, || goes straight to the restore, so the reflex
  // does not run with an argument missing. The 64-bit state is cut to its low 32 bits before ITOO
  // makes a VM integer of it: 1 arrives as 1, and 0x100000001 would arrive as 1 too.
  if (ww.MMpush(m, ITOO(static_cast<int32_t>(state))) < 0 || ww.OBJcallreflex(m, 1) < 0) ww.MMsetPP(m, pp);
  // Reached after a completed call and after a failed one alike; the caller cannot tell them
  // apart, nor from an event that found no reflex.
  return 0;
}

// Has the same parameters as the hooks above, so it can be used wherever they can, but leaves them
// unnamed because it reads none. The VM stack stays untouched and 0 is returned, as when BTNevent
// finds no reflex. The row _CBbuttonDropFile, whose callback type takes the dropped files as [P
// r1], has no native function, so it installs no callback that could be called from here.
int BTNdropFile(Mmachine*, int64_t, int64_t) { return 0; }
// The text hooks from here on skip even the reflex lookup, unlike those for buttons and check
// boxes. The callback rows of kText, such as _CBtext and _CBlineOk, have no native function
// either, so they register nothing to look up. Giving one of these hooks a body takes the whole
// sequence of CHECKBOXevent, with one push for each callback argument after the u0 and the same
// number passed to OBJcallreflex.
int TXTevent(Mmachine*, int64_t, int64_t) { return 0; }
int TXTmove(Mmachine*, int64_t, int64_t) { return 0; }
int TXTdrop(Mmachine*, int64_t, int64_t) { return 0; }
int TXTsize(Mmachine*, int64_t, int64_t) { return 0; }
int TXTlineOk(Mmachine*, int64_t, int64_t) { return 0; }
