// The core package's rows. The natives whose engine parts are not built yet
// drop their arguments, answer nil and log their name, so that scripts
// naming them still compile and run.
#include "plugins/qv7engine/core/qv7_package.h"

#include <array>

#include "kernel/package.h"
#include "plugins/qv7engine/core/qv7_buffer.h"
#include "plugins/qv7engine/core/qv7_info_natives.h"
#include "plugins/qv7engine/core/qv7_pending.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/core/qv7_stereo_natives.h"

namespace {

// One native as scripts see it. argc must equal the number of top-level entries in the signature's
// argument list, since a pending native drops its arguments by that count alone. A bracketed group
// is one argument: QV7BufferSetStereoDistortion takes [QV7_BUFFER [F F F F]], so its argc is 2,
// not 5. With 2, the pending native pulls one value and overwrites the other with nil, leaving
// exactly one result; a wrong count would leave the script's stack unbalanced.
struct NativeRow {
  const char* name;
  int argc;
  const char* signature;
};

// Shared by the five QV7Cb rows, whose three arguments are the buffer, a function and a value. The
// repeated u0 ties the type of the third argument to the function's second parameter, while the
// function's own result, u1, is free to differ.
constexpr const char* kBufferCallback = "fun [QV7_BUFFER fun [QV7_BUFFER u0] u1 u0] QV7_BUFFER";
// These are macros, not constants, because the rows splice them into their signatures by joining
// adjacent string literals, which works only on literals. The spaces between them are written out
// in each row, since joining adds none.
#define QV7_M4 "[[F F F F] [F F F F] [F F F F] [F F F F]]"
#define QV7_MESH "[[[[F F F] [[F F] r1] F F] r1] [I r1]]"

// The array is constexpr and has static storage because it is passed by reference as a template
// argument to build kPending. The size is spelled out: an extra row fails to compile, but a
// missing one would leave a last row with a null name, so change 69 together with the rows. Row
// order is also registration order, so a row inserted in the middle shifts all that follow.
constexpr std::array<NativeRow, 69> kNatives = {{
    {"QV7ResetEngine", 0, "fun [] I"},
    {"QV7BufferCreate", 6, "fun [Chn ObjWin I I I I] QV7_BUFFER"},
    {"QV7BufferSetProperties", 4, "fun [QV7_BUFFER I I I] I"},
    {"QV7BufferSetStereoVision", 4, "fun [QV7_BUFFER I F F] I"},
    {"QV7BufferGetStereoVisionProperties", 1, "fun [QV7_BUFFER] [I F F]"},
    {"QV7BufferGetStereoMode", 1, "fun [QV7_BUFFER] I"},
    {"QV7BufferSetStereoMode", 2, "fun [QV7_BUFFER I] I"},
    {"QV7BufferGetStereoEyeSpacing", 1, "fun [QV7_BUFFER] F"},
    {"QV7BufferSetStereoEyeSpacing", 2, "fun [QV7_BUFFER F] I"},
    {"QV7BufferSetStereoRotateView", 2, "fun [QV7_BUFFER I] I"},
    {"QV7BufferGetStereoRotateView", 1, "fun [QV7_BUFFER] I"},
    {"QV7BufferSetStereoProjectionCenterOffset", 2, "fun [QV7_BUFFER F] I"},
    {"QV7BufferSetStereoAspectRatio", 2, "fun [QV7_BUFFER F] I"},
    {"QV7BufferSetStereoFOVy", 2, "fun [QV7_BUFFER F] I"},
    {"QV7BufferSetStereoDistortion", 2, "fun [QV7_BUFFER [F F F F]] I"},
    {"QV7BufferSetStereoChromAbCorrection", 2, "fun [QV7_BUFFER [F F F F]] I"},
    {"QV7BufferSetStereoProjectionMatrix", 4, "fun [QV7_BUFFER " QV7_M4 " " QV7_M4 " I] I"},
    {"QV7BufferGetStereoProjectionMatrix", 1, "fun [QV7_BUFFER] [" QV7_M4 " " QV7_M4 "]"},
    {"QV7BufferGetStereoCustomProjection", 1, "fun [QV7_BUFFER] I"},
    {"QV7BufferSetStereoTimeWarpMatrix", 5, "fun [QV7_BUFFER " QV7_M4 " " QV7_M4 " " QV7_M4 " " QV7_M4 "] I"},
    {"QV7BufferSetStereoMeshUvParams", 5, "fun [QV7_BUFFER [F F] [F F] [F F] [F F]] I"},
    {"QV7BufferSetStereoMeshTextureSize", 3, "fun [QV7_BUFFER [I I] [I I]] I"},
    {"QV7BufferSetStereoWindow", 5, "fun [QV7_BUFFER [I I] [I I] I I] I"},
    {"QV7BufferSetStereoMeshes", 3, "fun [QV7_BUFFER " QV7_MESH " " QV7_MESH "] I"},
    {"QV7BufferGetStereoTextures", 1, "fun [QV7_BUFFER] [ObjPtr ObjPtr I]"},
    {"QV7BufferGetStereoViewportSize", 1, "fun [QV7_BUFFER] [[I I] [I I]]"},
    {"QV7GetAPIVersion", 0, "fun [] [S S]"},
    {"QV7GetGeneralInfo", 0, "fun [] [S S S S S S S S]"},
    {"QV7GetRenderInfo", 0, "fun [] [I I I I I I I I I I]"},
    {"QV7GetQuadBufferEnable", 0, "fun [] I"},
    {"QV7IsShaderProfileSupported", 1, "fun [S] I"},
    {"QV7GetFullscreenVideoMode", 0, "fun [] [S r1]"},
    {"QV7GetMultisamplingMode", 1, "fun [I] [S r1]"},
    {"QV7BufferGetFSAA", 1, "fun [QV7_BUFFER] I"},
    {"QV7GetRendererInfo", 0, "fun [] [S S]"},
    {"QV7GetRendererList", 0, "fun [] [S r1]"},
    {"QV7GetActiveRenderer", 0, "fun [] I"},
    {"QV7BufferGetAverageFPS", 1, "fun [QV7_BUFFER] F"},
    {"QV7BufferGetBestFPS", 1, "fun [QV7_BUFFER] F"},
    {"QV7BufferGetWorstFPS", 1, "fun [QV7_BUFFER] F"},
    {"QV7BufferGetBestFrametime", 1, "fun [QV7_BUFFER] F"},
    {"QV7BufferGetWorstFrametime", 1, "fun [QV7_BUFFER] F"},
    {"QV7BufferGetTriangleCount", 1, "fun [QV7_BUFFER] I"},
    {"QV7BufferGetBatchCount", 1, "fun [QV7_BUFFER] I"},
    {"QV7BufferGetLastMouseInfos", 1,
     "fun [QV7_BUFFER] [QV7_SCENE QV7_VIEWPORT QV7_OBJECT QV7_MATERIAL I [I [[F F F] [F F F] [F F F]] [[F F] [F F] "
     "[F F]]] [F F F] [F F] F]"},
    {"QV7OverlayCreate", 2, "fun [Chn S] QV7_OVERLAY"},
    {"QV7DebugDisplayProperties", 7, "fun [QV7_SCENE QV7_VIEWPORT QV7_MATERIAL I [I I] [I I] I] I"},
    {"QV7DebugSetText", 2, "fun [QV7_VIEWPORT S] I"},
    {"QV7DebugSetEnable", 2, "fun [QV7_VIEWPORT I] I"},
    {"QV7DebugGetEnable", 1, "fun [QV7_VIEWPORT] I"},
    {"QV7DestroyBuffer", 1, "fun [QV7_BUFFER] I"},
    {"QV7CbBufferPreRender", 3, kBufferCallback},
    {"QV7CbBufferPostRender", 3, kBufferCallback},
    {"QV7CbStereoBeforeUpdate", 3, kBufferCallback},
    {"QV7CbStereoUpdateParameters", 3, kBufferCallback},
    {"QV7CbStereoUpdated", 3, kBufferCallback},
    {"QV7BufferUpdate", 1, "fun [QV7_BUFFER] I"},
    {"QV7BufferWriteContent", 2, "fun [QV7_BUFFER W] I"},
    {"QV7BufferInjectMouseMove", 4, "fun [QV7_BUFFER I I I] QV7_BUFFER"},
    {"QV7BufferInjectMouseClick", 4, "fun [QV7_BUFFER I I I] QV7_BUFFER"},
    {"QV7BufferInjectMouseUnClick", 4, "fun [QV7_BUFFER I I I] QV7_BUFFER"},
    {"QV7BufferInjectMouseWheel", 4, "fun [QV7_BUFFER I I I] QV7_BUFFER"},
    {"QV7BufferInjectTouchAdd", 4, "fun [QV7_BUFFER I I I] QV7_BUFFER"},
    {"QV7BufferInjectTouchRemove", 2, "fun [QV7_BUFFER I] QV7_BUFFER"},
    {"QV7BufferInjectTouchUpdate", 6, "fun [QV7_BUFFER I I I I I] QV7_BUFFER"},
    {"QV7BufferEnableAdvancedRayCast", 2, "fun [QV7_BUFFER I] QV7_BUFFER"},
    {"QV7BufferSetAdvancedRayCastMode", 2, "fun [QV7_BUFFER I] QV7_BUFFER"},
    {"QV7EnableSlicePlane", 1, "fun [I] I"},
    {"QV7SetSlicePlane", 2, "fun [[F F F] F] I"},
}};
#undef QV7_M4
#undef QV7_MESH

// Makes one function per row at compile time, each with its row index built in, so kPending[i]
// logs the name and uses the argc of kNatives[i]. The two arrays therefore keep in step by
// themselves when rows are added or moved.
constexpr auto kPending = QV7pendingTable<kNatives>();

// An integer constant of the package; its value is turned into a script value only when the rows
// are built.
struct Constant {
  const char* name;
  int32_t value;
};
// Values need not be unique or ascending: QV7_DIRECTX_RENDERER and QV7_DIRECTX9_RENDERER are both
// 0, and QV7_METAL_RENDERER, 5, stands after QV7_TINY_RENDERER, 6. Scripts compile against these
// names and numbers, so the position of an entry must not be taken for its value.
const Constant kConstants[] = {
    {"QV7_DIRECTX_RENDERER", 0}, {"QV7_DIRECTX9_RENDERER", 0}, {"QV7_DIRECTX11_RENDERER", 1},
    {"QV7_OPENGL_RENDERER", 2}, {"QV7_VULKAN_RENDERER", 4}, {"QV7_TINY_RENDERER", 6}, {"QV7_METAL_RENDERER", 5},
    {"QV7_LOCAL_TS", 0}, {"QV7_PARENT_TS", 1}, {"QV7_WORLD_TS", 2},
    {"QV7_MATRIX_XYZ", 0}, {"QV7_MATRIX_XZY", 1}, {"QV7_MATRIX_YXZ", 2}, {"QV7_MATRIX_YZX", 3},
    {"QV7_MATRIX_ZXY", 4}, {"QV7_MATRIX_ZYX", 5},
    {"QV7_LL_LOW", 4}, {"QV7_LL_NORMAL", 2}, {"QV7_LL_BOREME", 1},
    {"QV7_FOG_NONE", 0}, {"QV7_FOG_EXP", 1}, {"QV7_FOG_EXP2", 2}, {"QV7_FOG_LINEAR", 3},
    {"QV7_FLASH_SCALE_SHOWALL", 0}, {"QV7_FLASH_SCALE_NOBORDER", 1}, {"QV7_FLASH_SCALE_EXACTFIT", 2},
    {"QV7_FLASH_LOW", 0}, {"QV7_FLASH_MEDIUM", 1}, {"QV7_FLASH_HIGH", 2}, {"QV7_FLASH_BEST", 3},
    {"QV7_FLASH_AUTOLOW", 4}, {"QV7_FLASH_AUTOHIGH", 5},
    {"QV7_SM_NONE", 0}, {"QV7_SM_ANAGLYPH_RC", 1}, {"QV7_SM_ANAGLYPH_YB", 2}, {"QV7_SM_INTERLACED_V", 3},
    {"QV7_SM_INTERLACED_H", 4}, {"QV7_SM_INTERLACED_CB", 5}, {"QV7_SM_SIDE_BY_SIDE", 6}, {"QV7_SM_UP_DOWN", 7},
    {"QV7_SM_QUAD_BUFFER", 8}, {"QV7_SM_OCULUS", 9}, {"QV7_SM_OCULUS2", 10}, {"QV7_SM_CARDBOARD", 11},
    {"QV7_SM_OPENVR", 12}, {"QV7_SM_OCULUSM", 13}, {"QV7_SM_OPENXR", 14}, {"QV7_SM_MONO", 15},
    {"QV7_SM_DUALOUTPUT", 0},
    {"QV7_FALSE", 0}, {"QV7_TRUE", 1},
    {"QV7_PARTICLE_BB_POINT", 1}, {"QV7_PARTICLE_BB_SELFORIENTED", 4}, {"QV7_PARTICLE_BB_COMMONORIENTED", 8},
    {"QV7_POLY_POINTS", 1}, {"QV7_POLY_SOLID", 4}, {"QV7_POLY_WIREFRAME", 8},
    {"QV7_PROJECTION_PERSPECTIVE", 1}, {"QV7_PROJECTION_ORTHOGRAPHIC", 4},
    {"QV7_EMITTER_BOX", 1}, {"QV7_EMITTER_CYLINDER", 4}, {"QV7_EMITTER_ELLIPSOID", 8},
    {"QV7_EMITTER_HOLLOWELLIPSOID", 16}, {"QV7_EMITTER_POINT", 32}, {"QV7_EMITTER_RING", 64},
    {"QV7_OBJECT_MOUSE_ENABLE", 1}, {"QV7_OBJECT_MOUSE_FOREGROUND", 4},
};
// Adding or removing a constant stops the build here until the count is updated. QV7_PACKAGE_ROWS
// has to follow as well: 15 type names, 69 natives and 67 constants make its 151.
static_assert(sizeof kConstants / sizeof kConstants[0] == 67);

// Every QV7 type that a native's signature mentions is listed here. The order is the package's own
// and is unrelated to the type indexes used when the object types are registered with their
// destroy callbacks.
const char* const kTypeNames[] = {"QV7_SCENE",        "QV7_VIEWPORT",       "QV7_OBJECT",       "QV7_TERRAIN",
                                  "QV7_ANIM",         "QV7_ANIMTRACK",      "QV7_PHYSICBODY",   "QV7_PHYSICCONTRAINT",
                                  "QV7_MATERIAL",     "QV7_TEXTURE",        "QV7_PHYSICMATERIAL", "QV7_PHYSICCB",
                                  "QV7_OVERLAY",      "QV7_FLASH_CONTROL",  "QV7_BUFFER"};

}  // namespace

// Rows come out as types, then natives, then constants. Native i lands at 15 + i, so
// QV7BufferCreate, at index 1, is row 16; the constants begin at 15 + 69 = 84 and end at row 150.
const std::vector<NativeDefinition>& QV7packageRows()
{
  // The lambda runs on the first call only, and the language makes that initialisation
  // thread-safe. The vector then lives until the program ends, so callers may keep the reference.
  static const std::vector<NativeDefinition> rows = [] {
    std::vector<NativeDefinition> r;
    // The argument count doubles as the kind of row: -3 marks a type, which has neither signature
    // nor function, -1 a constant, and 0 or more a native.
    for (const char* n : kTypeNames) r.push_back({n, -3, nullptr, nullptr});
    for (size_t i = 0; i < kNatives.size(); i++) {
      // The three lookups are tried in turn and the first function found wins. They match by name,
      // so a native spelled differently here and in its lookup raises no error: it falls through
      // to its pending version, which shows only in the log when a script calls it.
      NativeFunction built = QV7bufferNative(kNatives[i].name);
      if (!built) built = QV7stereoNative(kNatives[i].name);
      if (!built) built = QV7infoNative(kNatives[i].name);
      r.push_back({kNatives[i].name, kNatives[i].argc, kNatives[i].signature, built ? built : kPending[i]});
    }
    // A constant has no function, so the slot that holds a native's function carries its value
    // instead, already converted to the script's integer form.
    for (const Constant& c : kConstants) r.push_back({c.name, -1, "I", KIVO_VALUE(ITOO(c.value))});
    return r;
  }();
  return rows;
}
