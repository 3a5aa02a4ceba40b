// The container components: containers inside a window or another
// container, nodes in them, and the components built on nodes (bitmaps,
// roll-overs, check boxes, texts, slide bars, lists, combo boxes, trees,
// size bars, node links). None exists on this platform: KIVOloadlib2d
// registers their object types and packages so that scripts written for
// them load, and every native is a silent stub.
//
// Signatures name ObjWin, ObjBitmap, ObjFont and AlphaBitmap, whose
// packages register after these; the "RFL wincontainer" entries have blanks
// in their names, which no script can spell, yet they keep their places.
#include "plugins/libos2d24/os2d_classic.h"
#include "plugins/libos2d24/os2d_state.h"

namespace {

// "lib2dContainer.pkg-1.7" (97 entries)
const D2row kLib2dContainer[] = {
    D2typeRow("ObjContainer"),
    {"_CRcontainerFromObjCont", 9, "fun [Chn ObjContainer I I I I I I S] ObjContainer"},
    {"_CRcontainerFromObjWin", 9, "fun [Chn ObjWin I I I I I I S] ObjContainer"},
    {"_CRcontainer", 4, "fun [Chn I I I] ObjContainer"},
    {"_GETcontainerMap", 1, "fun [ObjContainer] ObjBitmap"},
    {"_DScontainer", 1, "fun [ObjContainer] I"},
    {"_SHOWcontainer", 2, "fun [ObjContainer I] ObjContainer"},
    {"_MOVEcontainer", 3, "fun [ObjContainer I I] ObjContainer"},
    {"_SETcontainerName", 2, "fun [ObjContainer S] ObjContainer"},
    {"_SIZEcontainer", 5, "fun [ObjContainer I I I I] ObjContainer"},
    {"_SIZEEXcontainer", 5, "fun [ObjContainer I I I I] ObjContainer"},
    {"_TOPcontainer", 1, "fun [ObjContainer] ObjContainer"},
    {"_ENcontainer", 2, "fun [ObjContainer I] ObjContainer"},
    {"_GETcontainerPositionSize", 1, "fun [ObjContainer] [I I I I]"},
    {"_GETcontainerExPositionSize", 1, "fun [ObjContainer] [I I I I]"},
    {"_SETfocusContainer", 1, "fun [ObjContainer] ObjContainer"},
    {"_PAINTcontainer", 1, "fun [ObjContainer] ObjContainer"},
    {"_PAINTcontainerArea", 5, "fun [ObjContainer I I I I] ObjContainer"},
    {"_SETcontainerCursor", 2, "fun [ObjContainer ObjCursor] ObjContainer"},
    {"_SETcontainerTransparency", 4, "fun [ObjContainer I I I] ObjContainer"},
    {"_SIMULATEcontainerTransparency", 2, "fun [ObjContainer I] ObjContainer"},
    {"_GETcontainerCursorPos", 1, "fun [ObjContainer] [I I]"},
    {"_SETcontainerBackgroundColor", 3, "fun [ObjContainer I I] ObjContainer"},
    {"_METHODcontainerPreDestroy", 1, "fun [ObjContainer] ObjContainer"},
    {"_METHODcontainerDestroy", 1, "fun [ObjContainer] ObjContainer"},
    {"_METHODcontainerPaint", 1, "fun [ObjContainer] ObjContainer"},
    {"_METHODcontainerSize", 3, "fun [ObjContainer I I] ObjContainer"},
    {"_METHODcontainerMove", 3, "fun [ObjContainer I I] ObjContainer"},
    {"_METHODcontainerFocus", 1, "fun [ObjContainer] ObjContainer"},
    {"_METHODcontainerKillFocus", 1, "fun [ObjContainer] ObjContainer"},
    {"_METHODcontainerKeyDown", 3, "fun [ObjContainer I I] ObjContainer"},
    {"_METHODcontainerKeyUp", 2, "fun [ObjContainer I] ObjContainer"},
    {"_METHODcontainerClick", 4, "fun [ObjContainer I I I] ObjContainer"},
    {"_METHODcontainerUnClick", 4, "fun [ObjContainer I I I] ObjContainer"},
    {"_METHODcontainerDblClick", 4, "fun [ObjContainer I I I] ObjContainer"},
    {"_METHODcontainerMouseHover", 1, "fun [ObjContainer] ObjContainer"},
    {"_METHODcontainerMouseLeave", 1, "fun [ObjContainer] ObjContainer"},
    {"_METHODcontainerMouseWheel", 5, "fun [ObjContainer I I I I] ObjContainer"},
    {"_METHODcontainerMouseMove", 4, "fun [ObjContainer I I I] ObjContainer"},
    {"_CBcontainerPreDestroy", 3, "fun [ObjContainer fun [ObjContainer u0] u1 u0] ObjContainer"},
    {"_CBcontainerDestroy", 3, "fun [ObjContainer fun [ObjContainer u0] u1 u0] ObjContainer"},
    {"_CBcontainerMove", 3, "fun [ObjContainer fun [ObjContainer u0 I I] u1 u0] ObjContainer"},
    {"_CBcontainerSize", 3, "fun [ObjContainer fun [ObjContainer u0 I I I] u1 u0] ObjContainer"},
    {"_CBcontainerFocus", 3, "fun [ObjContainer fun [ObjContainer u0] u1 u0] ObjContainer"},
    {"_CBcontainerKillFocus", 3, "fun [ObjContainer fun [ObjContainer u0] u1 u0] ObjContainer"},
    {"_CBcontainerPaint", 3, "fun [ObjContainer fun [ObjContainer u0] u1 u0] ObjContainer"},
    {"_CBcontainerKeyUp", 3, "fun [ObjContainer fun [ObjContainer u0 I] u1 u0] ObjContainer"},
    {"_CBcontainerKeyDown", 3, "fun [ObjContainer fun [ObjContainer u0 I I] u1 u0] ObjContainer"},
    {"_CBcontainerClick", 3, "fun [ObjContainer fun [ObjContainer u0 I I I I] u1 u0] ObjContainer"},
    {"_CBcontainerUnClick", 3, "fun [ObjContainer fun [ObjContainer u0 I I I I] u1 u0] ObjContainer"},
    {"_CBcontainerDblClick", 3, "fun [ObjContainer fun [ObjContainer u0 I I I I] u1 u0] ObjContainer"},
    {"_CBcontainerMouseWheel", 3, "fun [ObjContainer fun [ObjContainer u0 I I I I] u1 u0] ObjContainer"},
    {"_CBcontainerCursorMove", 3, "fun [ObjContainer fun [ObjContainer u0 I I I] u1 u0] ObjContainer"},
    {"_CBcontainerCursorHover", 3, "fun [ObjContainer fun [ObjContainer u0] u1 u0] ObjContainer"},
    {"_CBcontainerCursorLeave", 3, "fun [ObjContainer fun [ObjContainer u0] u1 u0] ObjContainer"},
    {"_CBcontainerPreRender", 3, "fun [ObjContainer fun [ObjContainer u0 [I I I I]] u1 u0] ObjContainer"},
    {"_CBcontainerPostRender", 3, "fun [ObjContainer fun [ObjContainer u0 [I I I I]] u1 u0] ObjContainer"},
    {"RFL wincontainer Click", 5, "fun [ObjWin ObjContainer I I I] ObjWin"},
    {"RFL wincontainer UnClick", 5, "fun [ObjWin ObjContainer I I I] ObjWin"},
    {"RFL wincontainer DblClick", 5, "fun [ObjWin ObjContainer I I I] ObjWin"},
    {"RFL wincontainer KeyDown", 4, "fun [ObjWin ObjContainer I I] ObjWin"},
    {"RFL wincontainer KeyUp", 3, "fun [ObjWin ObjContainer I] ObjWin"},
    {"RFL wincontainer Focus", 2, "fun [ObjWin ObjContainer] ObjWin"},
    {"RFL wincontainer KillFocus", 2, "fun [ObjWin ObjContainer] ObjWin"},
    {"RFL wincontainer Move", 4, "fun [ObjWin ObjContainer I I] ObjWin"},
    {"RFL wincontainer Size", 4, "fun [ObjWin ObjContainer I I] ObjWin"},
    {"RFL wincontainer Close", 2, "fun [ObjWin ObjContainer] ObjWin"},
    {"RFL wincontainer Destroy", 2, "fun [ObjWin ObjContainer] ObjWin"},
    {"RFL wincontainer CursorMove", 5, "fun [ObjWin ObjContainer I I I] ObjWin"},
    {"RFL wincontainer MouseWheel", 6, "fun [ObjWin ObjContainer I I I I] ObjWin"},
    {"RFL wincontainer Paint", 2, "fun [ObjWin ObjContainer] ObjWin"},
    D2constRow("CO_MENU", 1),
    D2constRow("CO_NOBORDER", 2),
    D2constRow("CO_NOCAPTION", 4),
    D2constRow("CO_NOCLIPCHILDREN", 8),
    D2constRow("CO_CHILDINSIDE", 16),
    D2constRow("CO_MINBOX", 32),
    D2constRow("CO_MAXBOX", 64),
    D2constRow("CO_SIZEBOX", 128),
    D2constRow("CO_HIDE", 256),
    D2constRow("CO_MINIMIZE", 512),
    D2constRow("CO_MAXIMIZE", 1024),
    D2constRow("CO_DISABLE", 2048),
    D2constRow("CO_3DBORDER", 4096),
    D2constRow("CONTAINER_MINIMIZED", 6),
    D2constRow("CONTAINER_MAXIMIZED", 3),
    D2constRow("CONTAINER_RESTORED", 9),
    D2constRow("CONTAINER_HIDDEN", 0),
    D2constRow("CONTAINER_UNHIDDEN", 1),
    D2constRow("LBUTTON", 1),
    D2constRow("RBUTTON", 2),
    D2constRow("MBUTTON", 3),
    D2constRow("MK_LBUTTON", 1),
    D2constRow("MK_RBUTTON", 2),
    D2constRow("MK_SHIFT", 4),
    D2constRow("MK_CONTROL", 8),
    D2constRow("MK_MBUTTON", 16),
};

// "lib2dNode.pkg-1.7" (33 entries)
const D2row kLib2dNode[] = {
    D2typeRow("ObjNode"),
    {"_CHANGEobjNodeFlags", 3, "fun [ObjNode I I] ObjNode"},
    {"_GETobjNodeFlags", 1, "fun [ObjNode] I"},
    {"_CHANGEobjNodeCoordinates", 3, "fun [ObjNode [I I] I] ObjNode"},
    {"_GETobjNodePositionSizeInFatherRef", 1, "fun [ObjNode] [I I I I]"},
    {"_GETobjNodePositionSizeInContainerRef", 1, "fun [ObjNode] [I I I I]"},
    {"_PAINTobjNode", 1, "fun [ObjNode] ObjNode]"},
    {"_TOPobjNode", 1, "fun [ObjNode] ObjNode"},
    {"_SIZEobjNode", 4, "fun [ObjNode I I I] ObjNode"},
    {"_SETobjNodeFocus", 1, "fun [ObjNode] ObjNode"},
    {"_SETobjNodeTabStopOrder", 2, "fun [ObjContainer [ObjNode r1]] I"},
    {"_CRtoolTip", 7, "fun [ObjNode I S fun [ObjNode u0 S I I] u1 u0 fun [ObjNode u2 S] u3 u2] ObjNode"},
    {"_CRtoolTipDefault", 6, "fun [ObjNode I S I ObjFont I] ObjNode"},
    {"_DStoolTip", 1, "fun [ObjNode] ObjNode"},
    D2constRow("OBJ_ENABLE", 1),
    D2constRow("OBJ_DISABLE", 2),
    D2constRow("OBJ_VISIBLE", 4),
    D2constRow("OBJ_HIDE", 8),
    D2constRow("OBJ_CBNOPAINT", 16),
    D2constRow("OBJ_TABSTOP", 256),
    D2constRow("OBJ_LH_FLEX", 512),
    D2constRow("OBJ_MH_FLEX", 1024),
    D2constRow("OBJ_RH_FLEX", 32),
    D2constRow("OBJ_LW_FLEX", 64),
    D2constRow("OBJ_MW_FLEX", 128),
    D2constRow("OBJ_RW_FLEX", 64),
    D2constRow("OBJ_CONTAINER_MOVE", 1),
    D2constRow("OBJ_CONTAINER_CLICK", 2),
    D2constRow("OBJ_CONTAINER_UNCLICK", 4),
    D2constRow("OBJ_CONTAINER_DBLCLICK", 8),
    D2constRow("OBJ_CONTAINER_KEYUP", 16),
    D2constRow("OBJ_CONTAINER_KEYDOWN", 32),
    D2constRow("OBJ_CONTAINER_MOUSEWHEEL", 64),
};

// "lib2dCBitmap.pkg-1.7" (13 entries)
const D2row kLib2dCBitmap[] = {
    D2typeRow("CompBitmap"),
    {"_CRcompBitmap", 11, "fun [Chn ObjContainer ObjNode [I I] I I AlphaBitmap I I I I] CompBitmap"},
    {"_DScompBitmap", 1, "fun [CompBitmap] I"},
    {"_SETcompBitmapResource", 3, "fun [CompBitmap AlphaBitmap [I I I I]] I"},
    {"_CONVERTcompBitmapToObjNode", 1, "fun [CompBitmap] ObjNode"},
    {"_CBcompBitmapCursorMove", 3, "fun [CompBitmap fun [CompBitmap u0 I I I] u1 u0] CompBitmap"},
    {"_CBcompBitmapCursorMoveIn", 3, "fun [CompBitmap fun [CompBitmap u0 I I I] u1 u0] CompBitmap"},
    {"_CBcompBitmapCursorMoveOut", 3, "fun [CompBitmap fun [CompBitmap u0 I I I] u1 u0] CompBitmap"},
    {"_CBcompBitmapClick", 3, "fun [CompBitmap fun [CompBitmap u0 I I I I] u1 u0] CompBitmap"},
    {"_CBcompBitmapUnClick", 3, "fun [CompBitmap fun [CompBitmap u0 I I I I] u1 u0] CompBitmap"},
    {"_CBcompBitmapDblClick", 3, "fun [CompBitmap fun [CompBitmap u0 I I I I] u1 u0] CompBitmap"},
    {"_CBcompBitmapResizeResource", 3, "fun [CompBitmap fun [CompBitmap u0 I I [I I I I]] [AlphaBitmap [I I I I]] u0] CompBitmap"},
    {"_CBcompBitmapResize", 3, "fun [CompBitmap fun [CompBitmap u0 I I] u1 u0] CompBitmap"},
};

// "lib2dCRollOver.pkg-1.7" (13 entries)
const D2row kLib2dCRollOver[] = {
    D2typeRow("CompRollOver"),
    {"_CRcompRollOver", 7, "fun [Chn ObjContainer ObjNode [I I] I I AlphaBitmap] CompRollOver"},
    {"_DScompRollOver", 1, "fun [CompRollOver] I"},
    {"_CONVERTcompRollOverToObjNode", 1, "fun [CompRollOver] ObjNode"},
    {"_CBcompRollOverCursorMoveIn", 3, "fun [CompRollOver fun [CompRollOver u0 I I I] u1 u0] CompRollOver"},
    {"_CBcompRollOverCursorMoveOut", 3, "fun [CompRollOver fun [CompRollOver u0 I I I] u1 u0] CompRollOver"},
    {"_CBcompRollOverClick", 3, "fun [CompRollOver fun [CompRollOver u0 I I I I] u1 u0] CompRollOver"},
    {"_CBcompRollOverUnClick", 3, "fun [CompRollOver fun [CompRollOver u0 I I I I] u1 u0] CompRollOver"},
    {"_CBcompRollOverResizeResource", 3, "fun [CompRollOver fun [CompRollOver u0 I I] AlphaBitmap u0] CompRollOver"},
    {"_CBcompRollOverResize", 3, "fun [CompRollOver fun [CompRollOver u0 I I] u1 u0] CompRollOver"},
    D2constRow("ROL_MASK", 2048),
    D2constRow("ROL_DISABLE", 4096),
    D2constRow("ROL_CLICK", 8192),
};

// "lib2dCCheck.pkg-1.7" (15 entries)
const D2row kLib2dCCheck[] = {
    D2typeRow("CompCheck"),
    {"_CRcompCheck", 7, "fun [Chn ObjContainer ObjNode [I I] I I AlphaBitmap] CompCheck"},
    {"_DScompCheck", 1, "fun [CompCheck] I"},
    {"_CONVERTcompCheckToObjNode", 1, "fun [CompCheck] ObjNode"},
    {"_GETcompCheckState", 1, "fun [CompCheck] I"},
    {"_SETcompCheckState", 2, "fun [CompCheck I] I"},
    {"_CBcompCheckCursorMoveIn", 3, "fun [CompCheck fun [CompCheck u0 I I I] u1 u0] CompCheck"},
    {"_CBcompCheckCursorMoveOut", 3, "fun [CompCheck fun [CompCheck u0 I I I] u1 u0] CompCheck"},
    {"_CBcompCheckClick", 3, "fun [CompCheck fun [CompCheck u0 I I I I] u1 u0] CompCheck"},
    {"_CBcompCheckUnClick", 3, "fun [CompCheck fun [CompCheck u0 I I I I] u1 u0] CompCheck"},
    {"_CBcompCheckStateChanged", 3, "fun [CompCheck fun [CompCheck u0 I] u1 u0] CompCheck"},
    {"_CBcompCheckResizeResource", 3, "fun [CompCheck fun [CompCheck u0 I I] AlphaBitmap u0] CompCheck"},
    {"_CBcompCheckResize", 3, "fun [CompCheck fun [CompCheck u0 I I] u1 u0] CompCheck"},
    D2constRow("CHK_CHECKED", 1),
    D2constRow("CHK_UNCHECKED", 0),
};

// "lib2dCText.pkg-1.7" (35 entries)
const D2row kLib2dCText[] = {
    D2typeRow("CompText"),
    {"_CRcompText", 14, "fun [Chn ObjContainer ObjNode [I I] I I I I S ObjFont [I I I I] [I I] [ [I I] I AlphaBitmap [I I I] ] [ [I I] I AlphaBitmap [I I I] ] ] CompText"},
    {"_DScompText", 1, "fun [CompText] I"},
    {"_CONVERTcompTextToObjNode", 1, "fun [CompText] ObjNode"},
    {"_SETcompText", 5, "fun [CompText S ObjFont [I I I I] I] CompText"},
    {"_ADDcompText", 5, "fun [CompText S ObjFont [I I I I] I] CompText"},
    {"_GETcompText", 1, "fun [CompText] S"},
    {"_GETcompTextLine", 2, "fun [CompText I] S"},
    {"_GETcompTextLineCount", 1, "fun [CompText] I"},
    {"_GETcompTextFirstLine", 1, "fun [CompText] I"},
    {"_DELcompTextLine", 3, "fun [CompText I I] CompText"},
    {"_SETcompTextForbiddenChar", 2, "fun [CompText S] CompText"},
    {"_SETcompTextAuthorizedChar", 2, "fun [CompText S] CompText"},
    {"_SETcompTextFirstLine", 2, "fun [CompText I] CompText"},
    {"_CBcompTextChange", 3, "fun [CompText fun [CompText u0 ] u1 u0] CompText"},
    {"_CBcompTextValidation", 4, "fun [CompText fun [CompText u0 I S] u1 u0 I] CompText"},
    {"_CBcompTextResizeResource", 5, "fun [CompText fun [CompSlideBar u0 I I [I I I]] [AlphaBitmap [I I I]] u0 fun [CompSlideBar u1 I I [I I I]] [AlphaBitmap [I I I]] u1] CompText"},
    {"_CBcompTextResize", 7, "fun [CompText fun [CompText u0 I I] u1 u0 fun [CompSlideBar u2 I I] u3 u2 fun [CompSlideBar u4 I I] u5 u4] CompText"},
    D2constRow("CT_LEFT", 2048),
    D2constRow("CT_RIGHT", 4096),
    D2constRow("CT_BOTTOM", 16384),
    D2constRow("CT_TOP", 8192),
    D2constRow("CT_CENTER", 32768),
    D2constRow("CT_LABEL", 131072),
    D2constRow("CT_EDITLINE", 262144),
    D2constRow("CT_MULTIEDITLINE", 524288),
    D2constRow("CT_WORDWRAP", 1048576),
    D2constRow("CT_MULTIFONT", 2097152),
    D2constRow("CT_SELECT", 4194304),
    D2constRow("CT_PASSWORD", 8388608),
    D2constRow("CT_NOCHANGE", 1),
    D2constRow("CT_BEGIN", 2),
    D2constRow("CT_END", 4),
    D2constRow("CT_VALIDENTER", 1),
    D2constRow("CT_VALIDCLICK", 2),
};

// "lib2dCSlideBar.pkg-1.7" (18 entries)
const D2row kLib2dCSlideBar[] = {
    D2typeRow("CompSlideBar"),
    {"_CRcompSlideBar", 12, "fun [Chn ObjContainer ObjNode [I I] I I AlphaBitmap [I I I] I I I I] CompSlideBar"},
    {"_DScompSlideBar", 1, "fun [CompSlideBar] I"},
    {"_CONVERTcompSlideBarToObjNode", 1, "fun [CompSlideBar] ObjNode"},
    {"_SETcompSlideBarValue", 2, "fun [CompSlideBar I] CompSlideBar"},
    {"_SETcompSlideBarMax", 2, "fun [CompSlideBar I] CompSlideBar"},
    {"_SETcompSlideBarMin", 2, "fun [CompSlideBar I] CompSlideBar"},
    {"_SETcompSlideBarStep", 2, "fun [CompSlideBar I] CompSlideBar"},
    {"_CBcompSlideBarValue", 3, "fun [CompSlideBar fun [CompSlideBar u0 I] u1 u0] CompSlideBar"},
    {"_SETcompSlideBarRange", 2, "fun [CompSlideBar [I I]] CompSlideBar"},
    {"_CBcompSlideBarResizeResource", 3, "fun [CompSlideBar fun [CompSlideBar u0 I I [I I I]] [AlphaBitmap [I I I]] u0] CompSlideBar"},
    {"_CBcompSlideBarResize", 3, "fun [CompSlideBar fun [CompSlideBar u0 I I] u1 u0] CompSlideBar"},
    D2constRow("SLB_MASK", 2048),
    D2constRow("SLB_DISABLE", 4096),
    D2constRow("SLB_GAUGE", 16384),
    D2constRow("SLB_ROLLOVER", 8192),
    D2constRow("SLB_HORIZONTAL", 0),
    D2constRow("SLB_VERTICAL", 1),
};

// "lib2dCList.pkg-1.7" (34 entries)
const D2row kLib2dCList[] = {
    D2typeRow("CompList"),
    {"_CRcompList", 15, "fun [Chn ObjContainer ObjNode [I I] I I I I I I ObjFont I [I I I I] [I I] [[I I] I AlphaBitmap [I I I]]] CompList"},
    {"_DScompList", 1, "fun [CompList] I"},
    {"_CONVERTcompListToObjNode", 1, "fun [CompList] ObjNode"},
    {"_CBcompListClick", 3, "fun [CompList fun [CompList u0 I] u1 u0] CompList"},
    {"_CBcompListDblClick", 3, "fun [CompList fun [CompList u0 I] u1 u0] CompList"},
    {"_CBcompListChange", 3, "fun [CompList fun [CompList u0 I] u1 u0] CompList"},
    {"_CBcompListResizeResource", 3, "fun [CompList fun [CompSlideBar u0 I I [I I I]] [AlphaBitmap [I I I]] u0] CompList"},
    {"_CBcompListResize", 5, "fun [CompList fun [CompList u0 I I] u1 u0 fun [CompSlideBar u2 I I] u3 u2] CompList"},
    {"_SETcompListFirst", 2, "fun [CompList I] CompList"},
    {"_SSETcompListFirst", 2, "fun [CompList S] CompList"},
    {"_ADDcompList", 3, "fun [CompList I [S AlphaBitmap]] CompList"},
    {"_DELcompList", 2, "fun [CompList I] CompList"},
    {"_SETcompListValue", 3, "fun [CompList I [S AlphaBitmap]] CompList"},
    {"_SDELcompList", 2, "fun [CompList S] CompList"},
    {"_SSETcompListValue", 3, "fun [CompList S [S AlphaBitmap]] CompList"},
    {"_POScompList", 2, "fun [CompList S] I"},
    {"_GETcompListCount", 1, "fun [CompList] I"},
    {"_RSTcompList", 1, "fun [CompList] CompList"},
    {"_GETcompListValue", 2, "fun [CompList I] [S AlphaBitmap]"},
    {"_GETcompListClicked", 1, "fun [CompList] [I [S AlphaBitmap]]"},
    {"_SETcompListClicked", 2, "fun [CompList I] CompList"},
    {"_SSETcompListClicked", 2, "fun [CompList S] CompList"},
    D2constRow("LST_VERTICAL", 1),
    D2constRow("LST_HORIZONTAL", 0),
    D2constRow("LST_LEFT", 2048),
    D2constRow("LST_RIGHT", 4096),
    D2constRow("LST_TOP", 8192),
    D2constRow("LST_BOTTOM", 16384),
    D2constRow("LST_IMG_RIGHT", 131072),
    D2constRow("LST_IMG_TOP", 262144),
    D2constRow("LST_IMG_BOTTOM", 524288),
    D2constRow("LST_HIGHLIGHT_SELECTED", 1048576),
    D2constRow("LST_HIGHLIGHT_CLICKED", 2097152),
};

// "lib2dCCombo.pkg-1.7" (22 entries)
const D2row kLib2dCCombo[] = {
    D2typeRow("CompCombo"),
    {"_CRcompCombo", 14, "fun [Chn ObjContainer ObjNode [I I] I I I I ObjFont [I I I I] [I I] [I AlphaBitmap] [I I I AlphaBitmap] [I AlphaBitmap [I I I]]] CompCombo"},
    {"_DScompCombo", 1, "fun [CompCombo] I"},
    {"_CONVERTcompComboToObjNode", 1, "fun [CompCombo] ObjNode"},
    {"_ADDcompCombo", 3, "fun [CompCombo I [S AlphaBitmap]] CompCombo"},
    {"_DELcompCombo", 2, "fun [CompCombo I] CompCombo"},
    {"_SDELcompCombo", 2, "fun [CompCombo S] CompCombo"},
    {"_RSTcompCombo", 1, "fun [CompCombo] CompCombo"},
    {"_GETcompComboCount", 1, "fun [CompCombo] I"},
    {"_GETcompComboValue", 2, "fun [CompCombo I] [S AlphaBitmap]"},
    {"_SETcompComboValue", 3, "fun [CompCombo I [S AlphaBitmap]] CompCombo"},
    {"_SSETcompComboValue", 3, "fun [CompCombo S [S AlphaBitmap]] CompCombo"},
    {"_POScompCombo", 2, "fun [CompCombo S] I"},
    {"_GETcompComboClicked", 1, "fun [CompCombo] [I [S AlphaBitmap]]"},
    {"_SETcompComboClicked", 2, "fun [CompCombo I] CompCombo"},
    {"_SSETcompComboClicked", 2, "fun [CompCombo S] CompCombo"},
    {"_SETcompComboState", 2, "fun [CompCombo I] CompCombo"},
    {"_CBcompComboClick", 3, "fun [CompCombo fun [CompCombo u0 I] u1 u0] CompCombo"},
    {"_CBcompComboResizeResource", 7, "fun [CompCombo fun [CompCheck u0 I I] AlphaBitmap u0 fun [CompBitmap u1 I I [I I I I]] [AlphaBitmap [I I I I]] u1 fun [CompSlideBar u2 I I [I I I]] [AlphaBitmap [I I I]] u2 ] CompCombo"},
    {"_CBcompComboResize", 11, "fun [CompCombo fun [CompText u0 I I] u1 u0 fun [CompCheck u2 I I] u3 u2 fun [CompBitmap u4 I I] u5 u4 fun [CompList u6 I I] u7 u6 fun [CompSlideBar u8 I I] u9 u8] CompCombo"},
    D2constRow("CBO_OPENED", 1),
    D2constRow("CBO_CLOSED", 0),
};

// "lib2dCTree.pkg-1.7" (33 entries)
const D2row kLib2dCTree[] = {
    D2typeRow("CompTree"),
    {"_CRcompTree", 18, "fun [Chn ObjContainer ObjNode [I I] I I I I I I ObjFont I I [I I I I] [I I] [[I I] I AlphaBitmap [I I I]] [[I I] I AlphaBitmap [I I I]] AlphaBitmap] CompTree"},
    {"_DScompTree", 1, "fun [CompTree] I"},
    {"_CONVERTcompTreeToObjNode", 1, "fun [CompTree] ObjNode"},
    {"_ADDcompTree", 3, "fun [CompTree [I r1] [S AlphaBitmap]] CompTree"},
    {"_DELcompTree", 2, "fun [CompTree [I r1]] CompTree"},
    {"_SDELcompTree", 3, "fun [CompTree S I] CompTree"},
    {"_RSTcompTree", 1, "fun [CompTree] CompTree"},
    {"_GETcompTreeCount", 2, "fun [CompTree [I r1]] I"},
    {"_GETcompTreeValue", 2, "fun [CompTree [I r1]] [S AlphaBitmap]"},
    {"_SETcompTreeValue", 3, "fun [CompTree [I r1] [S AlphaBitmap]] CompTree"},
    {"_SSETcompTreeValue", 4, "fun [CompTree S I [S AlphaBitmap]] CompTree"},
    {"_SETcompTreeFirst", 2, "fun [CompTree [I r1]] CompTree"},
    {"_SSETcompTreeFirst", 3, "fun [CompTree S I] CompTree"},
    {"_GETcompTreeState", 2, "fun [CompTree [I r1]] I"},
    {"_SETcompTreeState", 3, "fun [CompTree [I r1] I] CompTree"},
    {"_GETcompTreeClicked", 1, "fun [CompTree] [[I r1] [S AlphaBitmap]]"},
    {"_SETcompTreeClicked", 2, "fun [CompTree [I r1]] CompTree"},
    {"_SSETcompTreeClicked", 3, "fun [CompTree S I] CompTree"},
    {"_POScompTree", 4, "fun [CompTree [I r1] S I] [I r1]"},
    {"_CBcompTreeClick", 3, "fun [CompTree fun [CompTree u0 [I r1] I I] u1 u0] CompTree"},
    {"_CBcompTreeDblClick", 3, "fun [CompTree fun [CompTree u0 [I r1] I I] u1 u0] CompTree"},
    {"_CBcompTreeStateChanged", 3, "fun [CompTree fun [CompTree u0 [I r1] I] u1 u0] CompTree"},
    {"_CBcompTreeResizeResource", 5, "fun [CompTree fun [CompSlideBar u0 I I [I I I]] [AlphaBitmap [I I I]] u0 fun [CompSlideBar u1 I I [I I I]] [AlphaBitmap [I I I]] u1] CompTree"},
    {"_CBcompTreeResize", 7, "fun [CompTree fun [CompTree u0 I I] u1 u0 fun [CompSlideBar u2 I I] u3 u2 fun [CompSlideBar u4 I I] u5 u4] CompTree"},
    D2constRow("TRE_HIGHLIGHT_SELECTED", 1048576),
    D2constRow("TRE_HIGHLIGHT_CLICKED", 2097152),
    D2constRow("TRE_SHRINK", 0),
    D2constRow("TRE_EXPAND", 1),
    D2constRow("TRE_PRE_ORDER", 0),
    D2constRow("TRE_LEVEL_ORDER", 1),
    D2constRow("TRE_FIXED_ROOT", 262144),
    D2constRow("TRE_HIDDEN_ROOT", 524288),
};

// "lib2dCSizeBar.pkg-1.7" (11 entries)
const D2row kLib2dCSizeBar[] = {
    D2typeRow("CompSizeBar"),
    {"_CRcompSizeBar", 8, "fun [Chn ObjContainer ObjNode [I I] I I I AlphaBitmap] CompSizeBar"},
    {"_DScompSizeBar", 1, "fun [CompSizeBar] I"},
    {"_SETcompSizeBarMinMax", 3, "fun [CompSizeBar I I] CompSizeBar"},
    {"_CONVERTcompSizeBarToObjNode", 1, "fun [CompSizeBar] ObjNode"},
    {"_CBcompSizeBarEndResize", 3, "fun [CompSizeBar fun [CompSizeBar u0 I I] u1 u0] CompSizeBar"},
    {"_CBcompSizeBarResizeResource", 3, "fun [CompSizeBar fun [CompSizeBar u0 I I] AlphaBitmap u0] CompSizeBar"},
    {"_CBcompSizeBarResize", 3, "fun [CompSizeBar fun [CompSizeBar u0 I I] u1 u0] CompSizeBar"},
    D2constRow("SB_HORIZONTAL", 1),
    D2constRow("SB_VERTICAL", 2),
    D2constRow("SB_SHADOW", 2048),
};

// "lib2dCLink.pkg-1.7" (5 entries)
const D2row kLib2dCLink[] = {
    {"_CRnodeLink", 3, "fun [ObjNode ObjNode I] I"},
    {"_DSnodeLink", 3, "fun [ObjNode ObjNode I] I"},
    D2constRow("LINK_MOVE", 1),
    D2constRow("LINK_RESIZE", 2),
    D2constRow("LINK_SELECT", 4),
};

// One object type as KIVOloadlib2d announces it to the machine, before any package is registered.
// This is separate from the D2typeRow that opens most of the tables above: that row makes the name
// known inside a package, while this record supplies the arguments of OBJregister. A new component
// with its own object type needs both, spelled alike.
struct ContainerType {
  // Handed to OBJregister as the last argument. It is a string literal, so the pointer stays valid
  // for the whole run and nothing has to free it.
  const char* name;
  // Handed to OBJregister as the first argument, where the machine expects the number of reflexes
  // of the type. It is written by hand and not derived from the package tables, so a change to the
  // rows of a package does not alter it.
  int reflexes;
};
// The eleven types stand in the same order as the packages that declare them: ObjContainer belongs
// to the first package, ObjNode to the second, and so on to CompSizeBar in the eleventh. The
// twelfth package, of node links, has no entry because its two natives work on ObjNode and it
// declares no type. ObjContainer has 14 reflexes, the same number as the "RFL wincontainer" rows
// in its table, and CompRollOver has 6; the others have none. The loop in KIVOloadlib2d takes its
// length from this array, so an added entry needs no count changed.
const ContainerType kContainerTypes[] = {{"ObjContainer", 14}, {"ObjNode", 0},      {"CompBitmap", 0},
                                         {"CompRollOver", 6},  {"CompCheck", 0},    {"CompText", 0},
                                         {"CompSlideBar", 0},  {"CompList", 0},     {"CompCombo", 0},
                                         {"CompTree", 0},      {"CompSizeBar", 0}};

}  // namespace

// Expands to the braces of one D2package: the name, the address of the first row and the number of
// rows. The division gives the row count only while table is a real array; with a pointer it would
// divide the size of a pointer by the size of a row. For kLib2dCLink it yields 5, two natives and
// three constants. Because the count follows the table, rows can be added or removed without
// touching the list below. D2packageOf in the header gets the same count by template deduction.
// The macro is undefined right after its one use.
#define D2_PACKAGE(name, table) {name, table, static_cast<int>(sizeof table / sizeof table[0])}
// This order is the registration order, both here and in the numbering of D2classicPackage, where
// these are packages 0 to 11. A const array at namespace scope would normally be private to its
// source file; the extern declaration in os2d_classic.h, included above, is what lets
// os2d_classic.cpp refer to it. The size 12 is repeated there, in kParts and in the total of 32,
// so a thirteenth package changes all of them. Lowering the number of initialisers alone would
// still compile and leave an entry with a null name, which the lookup by name would pass to
// strcmp.
const D2package D2containerPackages[12] = {
    D2_PACKAGE("lib2dContainer.pkg-1.7", kLib2dContainer), D2_PACKAGE("lib2dNode.pkg-1.7", kLib2dNode),
    D2_PACKAGE("lib2dCBitmap.pkg-1.7", kLib2dCBitmap),     D2_PACKAGE("lib2dCRollOver.pkg-1.7", kLib2dCRollOver),
    D2_PACKAGE("lib2dCCheck.pkg-1.7", kLib2dCCheck),       D2_PACKAGE("lib2dCText.pkg-1.7", kLib2dCText),
    D2_PACKAGE("lib2dCSlideBar.pkg-1.7", kLib2dCSlideBar), D2_PACKAGE("lib2dCList.pkg-1.7", kLib2dCList),
    D2_PACKAGE("lib2dCCombo.pkg-1.7", kLib2dCCombo),       D2_PACKAGE("lib2dCTree.pkg-1.7", kLib2dCTree),
    D2_PACKAGE("lib2dCSizeBar.pkg-1.7", kLib2dCSizeBar),   D2_PACKAGE("lib2dCLink.pkg-1.7", kLib2dCLink)};
#undef D2_PACKAGE

// The one handler given to OBJregister for all eleven types. It looks at none of its arguments and
// answers 0, so it holds no state and has nothing to release. It has to keep this exact parameter
// list, which is shared by the other handlers declared beside it in the header. A type that came
// to have real objects would need a handler of its own here, since this one cannot tell the types
// apart: the call carries a handle and a value but not the name.
int D2G2D(Mmachine*, int64_t, int32_t) { return 0; }

// The type numbers are kept nowhere: no object of these types is ever
// made. A package that fails ends the list there; the plug-in goes on.
void KIVOloadlib2d(Mmachine* m)
{
  // All eleven types are announced before the first package, so the order among the packages does
  // not matter to them. This helps because signatures do not always point backwards: the text
  // package names CompSlideBar, whose own package comes right after it. The results of OBJregister
  // are dropped, so a type that could not be registered does not hold up the packages. The second
  // argument is 0 for each type, and the handler is the same throughout.
  for (const ContainerType& t : kContainerTypes) ww.OBJregister(t.reflexes, 0, D2G2D, t.name);
  // Each package goes through the lookup by name, although it is already at hand, because
  // D2registerClassicPackage is where rows become native definitions and where null functions
  // receive their stubs. The name is sure to be found, as the lookup walks this very array first,
  // so a nonzero result here comes from D2register. The largest argument count in these tables is
  // the 18 of _CRcompTree, exactly the last stub there is; a native with more arguments needs
  // D2_MAX_STUB_ARGS raised first. On a failure the packages already registered stay as they are,
  // and the caller is told nothing, since the function returns void.
  for (const D2package& p : D2containerPackages)
    if (D2registerClassicPackage(m, p.name) != 0) return;
}
