// The natives of "BitmapToolkitEngine" built in this folder, and the
// package's registration. Each reads its first argument in place, pops the
// others, and leaves its result (or nil) in the first argument's place.
#pragma once
#include <cstdint>

#include "plugins/plugin_table.h"

// ---- filters (bt_filters.cpp) ------------------------------------------------------------------
int _BTBLURbitmap(Mmachine* m);
int _BTBLURbitmapBuffer(Mmachine* m);
int _BTFILTERbitmap(Mmachine* m);
int _BTFILTERbitmapBuffer(Mmachine* m);
int _BTBRIGHTNESSbitmap(Mmachine* m);
int _BTBRIGHTNESSbitmapBuffer(Mmachine* m);
int _BTGRAYSCALEbitmap(Mmachine* m);
int _BTGRAYSCALEbitmapBuffer(Mmachine* m);
int _BTLAPLACEbitmap(Mmachine* m);
int _BTLAPLACEbitmapBuffer(Mmachine* m);
int _BTFLIPbitmap(Mmachine* m);
int _BTFLIPbuffer(Mmachine* m);
int _BTINVERTbitmap(Mmachine* m);
int _BTINVERTbuffer(Mmachine* m);
int _BTNORMALbitmap(Mmachine* m);
int _BTNORMALbitmapBuffer(Mmachine* m);

// ---- scaling, copies and blends (bt_transfer.cpp) ---------------------------------------------------
int _BTSCALEbitmap(Mmachine* m);
int _BTSCALEalphaBitmap(Mmachine* m);
int _BTSCALEbitmapBuffer(Mmachine* m);
int _BTCPbitmapRect(Mmachine* m);
int _BTCPalphaBitmapRect(Mmachine* m);
int _BTCPbitmapBufferRect(Mmachine* m);
int _BTBLENDbitmaps(Mmachine* m);
int _BTBLENDbitmapsBuffer(Mmachine* m);
int _BTBLENDalphaBitmaps(Mmachine* m);
int _BTBLENDalphaBitmapsBuffer(Mmachine* m);

// ---- drawing (bt_draw.cpp) --------------------------------------------------------------------------
int _BTDRAWcircle(Mmachine* m);
int _BTDRAWcircleBuffer(Mmachine* m);
int _BTDRAWrect(Mmachine* m);
int _BTDRAWrectBuffer(Mmachine* m);
int _BTDRAWline(Mmachine* m);
int _BTDRAWlineBuffer(Mmachine* m);
int _BTDRAWpath(Mmachine* m);
int _BTDRAWpathBuffer(Mmachine* m);
int _BTDRAWfloodFill(Mmachine* m);
int _BTDRAWfloodFillBuffer(Mmachine* m);

// ---- image files and JPEG strings (bt_codecs.cpp) ---------------------------------------------------
int _BTLOADbitmap(Mmachine* m);
int _BTSAVEbitmap(Mmachine* m);
int _BTSAVEalphaBitmap(Mmachine* m);
int _BTCompBitmap(Mmachine* m);
int _BTCompBitmapBuffer(Mmachine* m);
int _BTUnCompBitmap(Mmachine* m);

// ---- motion (bt_motion.cpp) -------------------------------------------------------------------------
int _BTMOTIONdetect(Mmachine* m);
int _BTMOTIONdetectBuffer(Mmachine* m);

// ---- matrices and buffers (bt_matrix.cpp) -------------------------------------------------------
int _BTGETbitmapBuffer(Mmachine* m);
int _BTGETbitmapBufferExt(Mmachine* m);
int _CRBTmat(Mmachine* m);
int _DSBTmat(Mmachine* m);
int _BTGETmatBuffer(Mmachine* m);
int _BTGETmatBufferEx(Mmachine* m);
// Destroy callback of ObjBTMat: frees the matrix, withdraws its pixels.
int destroyCVMat(Mmachine* m, int64_t handle, int32_t value);

// ---- fonts and text (fonts/bt_text_natives.cpp) -------------------------------------------------
// The 8-bit rows share the 24-bit rows' functions (and their log lines).
int _CRBTfont(Mmachine* m);
int _CRBTfontFromFile(Mmachine* m);
int _DSBTfont(Mmachine* m);
// Destroy callback of ObjBTFont: frees the record and its renderer, clears
// the pointer word.
int destroyCVFont(Mmachine* m, int64_t handle, int32_t value);
int _BTGETtextSize(Mmachine* m);
int _BTGETtextAreaHeight(Mmachine* m);
int _BTDRAWtextBitmap(Mmachine* m);
int _BTDRAWtextAlphaBitmap(Mmachine* m);
int _BTDRAWtextAreaBitmap(Mmachine* m);
int _BTDRAWtextAreaAlphaBitmap(Mmachine* m);

// ---- the package (bt_package.cpp) ----------------------------------------------------------------
constexpr int BT_ENGINE_ROWS = 98;
extern const NativeDefinition bitmapToolkitEngine[BT_ENGINE_ROWS];
