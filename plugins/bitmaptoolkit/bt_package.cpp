// "BitmapToolkitEngine": the object types ObjBTFont and ObjBTMat and the
// package's 98 rows, in their fixed order.
#include "plugins/bitmaptoolkit/bt_kernel.h"
#include "plugins/bitmaptoolkit/bt_natives.h"

// Publishes the toolkit to the script machine: the table binds script names and type signatures to
// native functions, and the loader below registers two object types before it hands the table
// over. Rows marked -3 name object types and have neither signature nor function; rows marked -1
// are integer constants whose value sits in the function column. The 8-bit rows reuse the function
// of their 24-bit row and differ in name and signature alone. Text layout constants combine as
// bits: right 1, vertical centre 4 and word wrap 16 make 21, and 21 & 3 gives 1, 21 & 12 gives 4.
const NativeDefinition bitmapToolkitEngine[BT_ENGINE_ROWS] = {
    {"_BTBLURbitmap", 3, "fun [ObjBitmap I I] ObjBitmap", _BTBLURbitmap},  // 0
    {"_BTBLURbitmap8", 3, "fun [ObjBitmap8 I I] ObjBitmap8", _BTBLURbitmap},  // 1
    {"_BTBLURbitmapBuffer", 6, "fun [ObjBuff I I I I I] ObjBuff", _BTBLURbitmapBuffer},  // 2
    {"_BTFILTERbitmap", 2, "fun [ObjBitmap tab tab F] ObjBitmap", _BTFILTERbitmap},  // 3
    {"_BTFILTERbitmap8", 2, "fun [ObjBitmap8 tab tab F] ObjBitmap8", _BTFILTERbitmap},  // 4
    {"_BTFILTERbitmapBuffer", 5, "fun [ObjBuff I I I tab tab F] ObjBuff", _BTFILTERbitmapBuffer},  // 5
    {"_BTBRIGHTNESSbitmap", 3, "fun [ObjBitmap F F] ObjBitmap", _BTBRIGHTNESSbitmap},  // 6
    {"_BTBRIGHTNESSbitmap8", 3, "fun [ObjBitmap8 F F] ObjBitmap8", _BTBRIGHTNESSbitmap},  // 7
    {"_BTBRIGHTNESSbitmapBuffer", 6, "fun [ObjBuff I I I F F] ObjBuff", _BTBRIGHTNESSbitmapBuffer},  // 8
    {"_BTGRAYSCALEbitmap", 1, "fun [ObjBitmap] ObjBitmap", _BTGRAYSCALEbitmap},  // 9
    {"_BTGRAYSCALEbitmapBuffer", 4, "fun [ObjBuff I I I] ObjBuff", _BTGRAYSCALEbitmapBuffer},  // 10
    {"_BTLAPLACEbitmap", 3, "fun [ObjBitmap I I] ObjBitmap", _BTLAPLACEbitmap},  // 11
    {"_BTLAPLACEbitmap8", 3, "fun [ObjBitmap8 I I] ObjBitmap8", _BTLAPLACEbitmap},  // 12
    {"_BTLAPLACEbitmapBuffer", 6, "fun [ObjBuff I I I I I] ObjBuff", _BTLAPLACEbitmapBuffer},  // 13
    {"_BTFLIPbitmap", 1, "fun [ObjBitmap] ObjBitmap", _BTFLIPbitmap},  // 14
    {"_BTFLIPbitmap8", 1, "fun [ObjBitmap8] ObjBitmap8", _BTFLIPbitmap},  // 15
    {"_BTFLIPbuffer", 4, "fun [ObjBuff I I I] ObjBuff", _BTFLIPbuffer},  // 16
    {"_BTINVERTbitmap", 1, "fun [ObjBitmap] ObjBitmap", _BTINVERTbitmap},  // 17
    {"_BTINVERTbitmap8", 1, "fun [ObjBitmap8] ObjBitmap8", _BTINVERTbitmap},  // 18
    {"_BTINVERTbuffer", 4, "fun [ObjBuff I I I] ObjBuff", _BTINVERTbuffer},  // 19
    {"_BTNORMALbitmap", 4, "fun [ObjBitmap F F F] ObjBitmap", _BTNORMALbitmap},  // 20
    {"_BTNORMALbitmapBuffer", 7, "fun [ObjBuff I I I F F F] ObjBuff", _BTNORMALbitmapBuffer},  // 21
    {"_BTDRAWcircle", 7, "fun [ObjBitmap [I I] I I I I I] ObjBitmap", _BTDRAWcircle},  // 22
    {"_BTDRAWcircle8", 7, "fun [ObjBitmap8 [I I] I I I I I] ObjBitmap8", _BTDRAWcircle},  // 23
    {"_BTDRAWcircleBuffer", 10, "fun [ObjBuff I I I [I I] I I I I I] ObjBuff", _BTDRAWcircleBuffer},  // 24
    {"_BTDRAWrect", 6, "fun [ObjBitmap [I I I I] I I I I] ObjBitmap", _BTDRAWrect},  // 25
    {"_BTDRAWrect8", 6, "fun [ObjBitmap8 [I I I I] I I I I] ObjBitmap8", _BTDRAWrect},  // 26
    {"_BTDRAWrectBuffer", 9, "fun [ObjBuff I I I [I I I I] I I I I] ObjBuff", _BTDRAWrectBuffer},  // 27
    {"_BTDRAWline", 5, "fun [ObjBitmap [I I] [I I] I I] ObjBitmap", _BTDRAWline},  // 28
    {"_BTDRAWline8", 5, "fun [ObjBitmap8 [I I] [I I] I I] ObjBitmap8", _BTDRAWline},  // 29
    {"_BTDRAWlineBuffer", 8, "fun [ObjBuff I I I [I I] [I I] I I] ObjBuff", _BTDRAWlineBuffer},  // 30
    {"_BTDRAWpath", 4, "fun [ObjBitmap [[I I] r1] I I] ObjBitmap", _BTDRAWpath},  // 31
    {"_BTDRAWpath8", 4, "fun [ObjBitmap8 [[I I] r1] I I] ObjBitmap8", _BTDRAWpath},  // 32
    {"_BTDRAWpathBuffer", 7, "fun [ObjBuff I I I [[I I] r1] I I] ObjBuff", _BTDRAWpathBuffer},  // 33
    {"_BTDRAWfloodFill", 3, "fun [ObjBitmap [I I] I] ObjBitmap", _BTDRAWfloodFill},  // 34
    {"_BTDRAWfloodFill8", 3, "fun [ObjBitmap8 [I I] I] ObjBitmap8", _BTDRAWfloodFill},  // 35
    {"_BTDRAWfloodFillBuffer", 6, "fun [ObjBuff I I I [I I] I] ObjBuff", _BTDRAWfloodFillBuffer},  // 36
    {"_BTCompBitmap", 2, "fun [ObjBitmap I] S", _BTCompBitmap},  // 37
    {"_BTCompBitmapBuffer", 5, "fun [ObjBuff I I I I] S", _BTCompBitmapBuffer},  // 38
    {"_BTUnCompBitmap", 2, "fun [S ObjBitmap] ObjBitmap", _BTUnCompBitmap},  // 39
    {"_BTMOTIONdetect", 4, "fun [ObjBitmap ObjBitmap I I] I", _BTMOTIONdetect},  // 40
    {"_BTMOTIONdetectBuffer", 10, "fun [ObjBuff I I I ObjBuff I I I I I] I", _BTMOTIONdetectBuffer},  // 41
    {"_BTSCALEbitmap", 3, "fun [ObjBitmap ObjBitmap I] ObjBitmap", _BTSCALEbitmap},  // 42
    {"_BTSCALEalphaBitmap", 3, "fun [AlphaBitmap AlphaBitmap I] AlphaBitmap", _BTSCALEalphaBitmap},  // 43
    {"_BTSCALEbitmap8", 3, "fun [ObjBitmap8 ObjBitmap8 I] ObjBitmap8", _BTSCALEbitmap},  // 44
    {"_BTSCALEbitmapBuffer", 9, "fun [ObjBuff I I I ObjBuff I I I I] ObjBuff", _BTSCALEbitmapBuffer},  // 45
    {"_BTSAVEbitmap", 2, "fun [ObjBitmap W] P", _BTSAVEbitmap},  // 46
    {"_BTSAVEbitmap8", 2, "fun [ObjBitmap8 W] P", _BTSAVEbitmap},  // 47
    {"_BTSAVEalphaBitmap", 2, "fun [AlphaBitmap W] P", _BTSAVEalphaBitmap},  // 48
    {"_BTLOADbitmap", 2, "fun [Chn P] ObjBitmap", _BTLOADbitmap},  // 49
    {"_BTBLENDbitmaps", 5, "fun [ObjBitmap [I I I I] ObjBitmap [I I I I] F] ObjBitmap", _BTBLENDbitmaps},  // 50
    {"_BTBLENDbitmaps8", 5, "fun [ObjBitmap8 [I I I I] ObjBitmap8 [I I I I] F] ObjBitmap8", _BTBLENDbitmaps},  // 51
    {"_BTBLENDalphaBitmaps", 5, "fun [AlphaBitmap [I I I I] AlphaBitmap [I I I I] F] AlphaBitmap", _BTBLENDalphaBitmaps},  // 52
    {"_BTBLENDbitmapsBuffer", 11, "fun [ObjBuff I I I [I I I I] ObjBuff I I I [I I I I] F] ObjBuff", _BTBLENDbitmapsBuffer},  // 53
    {"_BTBLENDalphaBitmapsBuffer", 12, "fun [ObjBuff I I I [I I I I] ObjBuff I I I [I I I I] ObjBuff F] ObjBuff", _BTBLENDalphaBitmapsBuffer},  // 54
    {"_BTCPbitmapRect", 4, "fun [ObjBitmap [I I I I] ObjBitmap [I I I I]] ObjBitmap", _BTCPbitmapRect},  // 55
    {"_BTCPbitmapRect8", 4, "fun [ObjBitmap8 [I I I I] ObjBitmap8 [I I I I]] ObjBitmap8", _BTCPbitmapRect},  // 56
    {"_BTCPalphaBitmapRect", 4, "fun [AlphaBitmap [I I I I] AlphaBitmap [I I I I]] AlphaBitmap", _BTCPalphaBitmapRect},  // 57
    {"_BTCPbitmapBufferRect", 10, "fun [ObjBuff I I I [I I I I] ObjBuff I I I [I I I I]] ObjBuff", _BTCPbitmapBufferRect},  // 58
    {"_BTGETbitmapBuffer", 1, "fun [ObjBitmap] ObjBuff", _BTGETbitmapBuffer},  // 59
    {"_BTGETbitmapBuffer8", 1, "fun [ObjBitmap8] ObjBuff", _BTGETbitmapBuffer},  // 60
    {"_BTGETbitmapBufferExt", 1, "fun [ObjBitmap] [ObjBuff I I I]", _BTGETbitmapBufferExt},  // 61
    {"_BTGETbitmapBuffer8Ext", 1, "fun [ObjBitmap8] [ObjBuff I I I]", _BTGETbitmapBufferExt},  // 62
    {"ObjBTMat", -3, nullptr, nullptr},
    {"_CRBTmat", 2, "fun [Chn AlphaBitmap] ObjBTMat", _CRBTmat},  // 64
    {"_DSBTmat", 1, "fun [ObjBTMat] I", _DSBTmat},  // 65
    {"_BTGETmatBuffer", 1, "fun [ObjBTMat] ObjBuff", _BTGETmatBuffer},  // 66
    {"_BTGETmatBufferEx", 1, "fun [ObjBTMat] [ObjBuff I I I]", _BTGETmatBufferEx},  // 67
    {"ObjBTFont", -3, nullptr, nullptr},
    {"_CRBTfont", 5, "fun [Chn S I I F] ObjBTFont", _CRBTfont},  // 69
    {"_CRBTfontFromFile", 5, "fun [Chn P I I F] ObjBTFont", _CRBTfontFromFile},  // 70
    {"_DSBTfont", 1, "fun [ObjBTFont] I", _DSBTfont},  // 71
    {"BT_FONT_BOLD", -1, "I", KIVO_VALUE(ITOO(1))},
    {"BT_FONT_ITALIC", -1, "I", KIVO_VALUE(ITOO(16))},
    {"BT_FONT_ANTIALIAS", -1, "I", KIVO_VALUE(ITOO(256))},
    {"BT_FONT_FILLED", -1, "I", KIVO_VALUE(ITOO(0))},
    {"BT_FONT_HOLLOW", -1, "I", KIVO_VALUE(ITOO(4096))},
    {"BT_FONT_SANS", -1, "I", KIVO_VALUE(ITOO(0))},
    {"BT_FONT_SERIF", -1, "I", KIVO_VALUE(ITOO(1))},
    {"BT_FONT_SCRIPT", -1, "I", KIVO_VALUE(ITOO(2))},
    {"BT_TEXT_HORIZ_MASK", -1, "I", KIVO_VALUE(ITOO(3))},
    {"BT_TEXT_HORIZ_LEFT", -1, "I", KIVO_VALUE(ITOO(0))},
    {"BT_TEXT_HORIZ_RIGHT", -1, "I", KIVO_VALUE(ITOO(1))},
    {"BT_TEXT_HORIZ_CENTERED", -1, "I", KIVO_VALUE(ITOO(2))},
    {"BT_TEXT_HORIZ_JUSTIFIED", -1, "I", KIVO_VALUE(ITOO(3))},
    {"BT_TEXT_VERT_MASK", -1, "I", KIVO_VALUE(ITOO(12))},
    {"BT_TEXT_VERT_TOP", -1, "I", KIVO_VALUE(ITOO(0))},
    {"BT_TEXT_VERT_CENTER", -1, "I", KIVO_VALUE(ITOO(4))},
    {"BT_TEXT_VERT_BOTTOM", -1, "I", KIVO_VALUE(ITOO(8))},
    {"BT_TEXT_WORD_WRAP", -1, "I", KIVO_VALUE(ITOO(16))},
    {"_BTDRAWtextBitmap", 6, "fun [ObjBitmap ObjBTFont [I I] I I S] ObjBitmap", _BTDRAWtextBitmap},  // 90
    {"_BTDRAWtextBitmap8", 6, "fun [ObjBitmap8 ObjBTFont [I I] I I S] ObjBitmap8", _BTDRAWtextBitmap},  // 91
    {"_BTDRAWtextAreaBitmap", 7, "fun [ObjBitmap ObjBTFont [I I I I] [I I] I I S] ObjBitmap", _BTDRAWtextAreaBitmap},  // 92
    {"_BTDRAWtextAreaBitmap8", 7, "fun [ObjBitmap8 ObjBTFont [I I I I] [I I] I I S] ObjBitmap8", _BTDRAWtextAreaBitmap},  // 93
    {"_BTDRAWtextAlphaBitmap", 7, "fun [AlphaBitmap ObjBTFont [I I] I I I S] AlphaBitmap", _BTDRAWtextAlphaBitmap},  // 94
    {"_BTDRAWtextAreaAlphaBitmap", 8, "fun [AlphaBitmap ObjBTFont [I I I I] [I I] I I I S] AlphaBitmap", _BTDRAWtextAreaAlphaBitmap},  // 95
    {"_BTGETtextSize", 2, "fun [ObjBTFont S] [I I]", _BTGETtextSize},  // 96
    {"_BTGETtextAreaHeight", 4, "fun [ObjBTFont S I I] I", _BTGETtextAreaHeight},  // 97
};

// Registers the font and matrix types first and the table second, because the rows' signatures
// mention both types by name. The return value is the one PKhardpak2 gives for the table; the two
// type registrations report through the BT fields instead. When a native is added, its row, the
// row count in bt_natives.h and the declaration there have to change together: a count that is too
// small does not compile, while one that is too large leaves zeroed rows at the end of the array.
int LoadBitmapToolKit(Mmachine* m)
{
  // Progress lines go out with 16 as the first argument, where the natives pass 2 for their error
  // lines. Keep the two apart, so that loading messages and script errors stay distinguishable to
  // whatever handles that argument.
  ww.MMechostr(16, " > Loading BitmapToolkit\n");
  // The result is kept in the shared BT state and not in a local, so it outlives this call and
  // other code can reach it. The name has the same spelling as row 68 and as the signatures of
  // rows 69 to 71 and 90 to 97; renaming the type means changing all of these. The callback hands
  // the clean-up of a font to destroyCVFont, so the record and its renderer need no other owner
  // here.
  BT.SObjBTFont = ww.OBJregister(0, 0, destroyCVFont, "ObjBTFont");
  // Works like the font type, with destroyCVMat as the callback. The name matches row 63 and the
  // signatures of rows 64 to 67. Both callbacks take the machine, a 64-bit handle and a 32-bit
  // value, and a new object type needs a function of that same shape.
  BT.SObjBTMat = ww.OBJregister(0, 0, destroyCVMat, "ObjBTMat");
  // The count travels with the table because an array passed to a function decays to a pointer and
  // loses its length. BT_ENGINE_ROWS also sizes the array itself, so the two agree by
  // construction: rows 0 to 97 make 98. The table has static storage, so its address stays valid
  // after this function returns. The result is held in rc so that the closing log line can be
  // written before it goes back to the caller.
  const int rc = ww.PKhardpak2(m, "BitmapToolkitEngine", BT_ENGINE_ROWS, bitmapToolkitEngine);
  ww.MMechostr(16, " > Successfully Loaded\n\n");
  return rc;
}
