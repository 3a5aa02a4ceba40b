// The viewport package's table: 17 constants of the post effects, the 37
// viewport natives, then the 27 natives of compositors, ambient occlusion
// and HDR, in their fixed order.
#include <array>

#include "kernel/package.h"
#include "plugins/qv7engine/core/qv7_pending.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/natives/qv7_viewport_natives.h"

namespace {

// Publishes the viewport package to the VM: a fixed table of names, argument counts and type
// strings is joined to native functions, then registered in one call. KIVOloadViewport asks
// viewportRows for the finished table, which is built on the first request by looking each name up
// in the four native groups, and passes it to PKhardpak2. Constant rows carry -1 as their count
// and their value in the last column; native rows carry the number of arguments and 0. The count,
// the type string and the argc the native itself uses must agree:
// QV7ViewportSetVisibilityMaskIndexEnable has 3, three types in its brackets, and reads with
// arg(m, 3, i). Rows and QV7_VIEWPORT_ROWS change together, since std::array accepts too few rows
// and fills the rest with empty ones.
constexpr std::array<QV7packageRow, QV7_VIEWPORT_ROWS> kRows = {{
    {"QV7_SSAO_TECHNIQUE_NONE", -1, "I", -1},
    {"QV7_SSAO_TECHNIQUE_CRYTEK", -1, "I", 0},
    {"QV7_SSAO_TECHNIQUE_HEMISPHERIC", -1, "I", 1},
    {"QV7_SSAO_TECHNIQUE_CREASE_SHADING", -1, "I", 2},
    {"QV7_SSAO_FILTER_NONE", -1, "I", 0},
    {"QV7_SSAO_FILTER_BOX", -1, "I", 1},
    {"QV7_SSAO_FILTER_BOX_SMART", -1, "I", 2},
    {"QV7_SSAO_DEBUG_MODE_NONE", -1, "I", 0},
    {"QV7_SSAO_DEBUG_MODE_DEPTH", -1, "I", 1},
    {"QV7_SSAO_DEBUG_MODE_NORMAL", -1, "I", 2},
    {"QV7_SSAO_DEBUG_MODE_POSITION", -1, "I", 3},
    {"QV7_SSAO_DEBUG_MODE_SSAO_ONLY", -1, "I", 4},
    {"QV7_COMPOSITOR_PASS_CLEAR", -1, "I", 0},
    {"QV7_COMPOSITOR_PASS_STENCIL", -1, "I", 1},
    {"QV7_COMPOSITOR_PASS_RENDERSCENE", -1, "I", 2},
    {"QV7_COMPOSITOR_PASS_RENDERQUAD", -1, "I", 3},
    {"QV7_COMPOSITOR_PASS_RENDER_CUSTOM", -1, "I", 4},
    {"QV7ViewportCreate", 8, "fun [Chn QV7_BUFFER QV7_OBJECT F F F F I] QV7_VIEWPORT", 0},
    {"QV7ViewportDestroy", 1, "fun [QV7_VIEWPORT] I", 0},
    {"QV7ViewportResize", 3, "fun [QV7_VIEWPORT I I] I", 0},
    {"QV7ViewportGetPriority", 1, "fun [QV7_VIEWPORT] I", 0},
    {"QV7ViewportGetShadowEnabled", 1, "fun [QV7_VIEWPORT] I", 0},
    {"QV7ViewportSetPositionSize", 5, "fun [QV7_VIEWPORT F F F F] I", 0},
    {"QV7ViewportSetShadowEnabled", 2, "fun [QV7_VIEWPORT I] I", 0},
    {"QV7ViewportSetDeferredEnabled", 2, "fun [QV7_VIEWPORT I] I", 0},
    {"QV7ViewportGetDeferredEnabled", 1, "fun [QV7_VIEWPORT] I", 0},
    {"QV7ViewportGetDeferredAntiAliasingMode", 1, "fun [QV7_VIEWPORT] I", 0},
    {"QV7ViewportSetDeferredAntiAliasingMode", 2, "fun [QV7_VIEWPORT I] I", 0},
    {"QV7ViewportGetDeferredDebugMode", 1, "fun [QV7_VIEWPORT] I", 0},
    {"QV7ViewportSetDeferredDebugMode", 2, "fun [QV7_VIEWPORT I] I", 0},
    {"QV7ViewportGetPositionSize", 1, "fun [QV7_VIEWPORT] [F F F F]", 0},
    {"QV7ViewportGetPixelPositionSize", 1, "fun [QV7_VIEWPORT] [I I I I]", 0},
    {"QV7ViewportGetCamera", 1, "fun [QV7_VIEWPORT] QV7_OBJECT", 0},
    {"QV7ViewportSetBackgroundColor", 2, "fun [QV7_VIEWPORT I] I", 0},
    {"QV7ViewportGetBackgroundColor", 1, "fun [QV7_VIEWPORT] I", 0},
    {"QV7ViewportSetMaterialScheme", 2, "fun [QV7_VIEWPORT S] I", 0},
    {"QV7ViewportGetMaterialScheme", 1, "fun [QV7_VIEWPORT] S", 0},
    {"QV7ViewportSetClearDepth", 2, "fun [QV7_VIEWPORT I] I", 0},
    {"QV7ViewportGetClearDepth", 1, "fun [QV7_VIEWPORT] I", 0},
    {"QV7ViewportSetClearColor", 2, "fun [QV7_VIEWPORT I] I", 0},
    {"QV7ViewportGetClearColor", 1, "fun [QV7_VIEWPORT] I", 0},
    {"QV7ViewportSetSkyEnable", 2, "fun [QV7_VIEWPORT I] I", 0},
    {"QV7ViewportGetSkyEnable", 1, "fun [QV7_VIEWPORT] I", 0},
    {"QV7ViewportSetOverlayEnable", 2, "fun [QV7_VIEWPORT I] I", 0},
    {"QV7ViewportGetOverlayEnable", 1, "fun [QV7_VIEWPORT] I", 0},
    {"QV7ViewportSetVisibilityMask", 2, "fun [QV7_VIEWPORT I] I", 0},
    {"QV7ViewportGetVisibilityMask", 1, "fun [QV7_VIEWPORT] I", 0},
    {"QV7ViewportSetVisibilityMaskIndexEnable", 3, "fun [QV7_VIEWPORT I I] I", 0},
    {"QV7ViewportGetVisibilityMaskIndexEnable", 2, "fun [QV7_VIEWPORT I] I", 0},
    {"QV7ViewportGetPixelPositionFromWorldPos", 2, "fun [QV7_VIEWPORT [F F F]] [I I]", 0},
    {"QV7ViewportGetWorldPosFromPixelPosition", 4, "fun [QV7_VIEWPORT I I F] [[F F F] [F F F]]", 0},
    {"QV7ViewportGetTriangleCount", 1, "fun [QV7_VIEWPORT] I", 0},
    {"QV7ViewportGetBatchCount", 1, "fun [QV7_VIEWPORT] I", 0},
    {"QV7ViewportWriteContent", 6, "fun [QV7_VIEWPORT W I I I I] I", 0},
    {"QV7ViewportSetHDREnabled", 2, "fun [QV7_VIEWPORT I] I", 0},
    {"QV7ViewportGetHDREnabled", 1, "fun [QV7_VIEWPORT] I", 0},
    {"QV7ViewportSetHDRBlurAmount", 2, "fun [QV7_VIEWPORT F] I", 0},
    {"QV7ViewportSetHDREffectAmount", 2, "fun [QV7_VIEWPORT F] I", 0},
    {"QV7ViewportSetHDRGamma", 2, "fun [QV7_VIEWPORT F] I", 0},
    {"QV7ViewportSetSSAOEnabled", 2, "fun [QV7_VIEWPORT I] I", 0},
    {"QV7ViewportGetSSAOEnabled", 1, "fun [QV7_VIEWPORT] I", 0},
    {"QV7ViewportSetSSAOTechnique", 2, "fun [QV7_VIEWPORT I] I", 0},
    {"QV7ViewportGetSSAOTechnique", 1, "fun [QV7_VIEWPORT] I", 0},
    {"QV7ViewportSetSSAOTechniqueParameters", 3, "fun [QV7_VIEWPORT I [[S F] r1]] I", 0},
    {"QV7ViewportGetSSAOTechniqueParameters", 2, "fun [QV7_VIEWPORT I] [[S [S F F F]] r1]", 0},
    {"QV7ViewportSetSSAOTechniqueParameterValue", 4, "fun [QV7_VIEWPORT I S F] I", 0},
    {"QV7ViewportGetSSAOTechniqueParameterValue", 3, "fun [QV7_VIEWPORT I S] F", 0},
    {"QV7ViewportSetSSAOFilter", 2, "fun [QV7_VIEWPORT I] I", 0},
    {"QV7ViewportGetSSAOFilter", 1, "fun [QV7_VIEWPORT] I", 0},
    {"QV7ViewportSetSSAODebugMode", 2, "fun [QV7_VIEWPORT I] I", 0},
    {"QV7ViewportGetSSAODebugMode", 1, "fun [QV7_VIEWPORT] I", 0},
    {"QV7ViewportAddCompositor", 3, "fun [QV7_VIEWPORT S S] I", 0},
    {"QV7ViewportListEnabledCompositors", 1, "fun [QV7_VIEWPORT] [S r1]", 0},
    {"QV7ViewportRemoveCompositor", 2, "fun [QV7_VIEWPORT S] I", 0},
    {"QV7CompositorSetEnable", 3, "fun [QV7_VIEWPORT S I] I", 0},
    {"QV7CompositorGetEnable", 2, "fun [QV7_VIEWPORT S] I", 0},
    {"QV7CompositorGetNumTechniques", 2, "fun [QV7_VIEWPORT S] I", 0},
    {"QV7CompositorGetNumTargets", 3, "fun [QV7_VIEWPORT S I] I", 0},
    {"QV7CompositorGetNumPasses", 4, "fun [QV7_VIEWPORT S I I] I", 0},
    {"QV7CompositorGetPassType", 5, "fun [QV7_VIEWPORT S I I I] I", 0},
    {"QV7CompositorGetMaterial", 5, "fun [QV7_VIEWPORT S I I I] I", 0},
}};

// Joins kRows to the natives once and hands out the same array by reference from then on. The
// array has static storage, so a pointer into it stays valid after the call returns.
const std::array<NativeDefinition, QV7_VIEWPORT_ROWS>& viewportRows()
{
  // kRows goes in as a template argument, so it must stay a compile-time constant with static
  // storage. The lambda captures nothing: it depends on the row's name alone.
  static const std::array<NativeDefinition, QV7_VIEWPORT_ROWS> rows = QV7packageTable<kRows>([](const char* name) {
    // The groups are asked in turn and the first non-null answer wins, so a name built by two
    // groups would silently take the earlier one. Each group has to return null for a name it does
    // not know, or the later ones are never reached.
    NativeFunction built = QV7viewportLifeNative(name);
    if (!built) built = QV7viewportSettingNative(name);
    // The effect group is asked before the view group although its natives come last in the table:
    // lookup order and row order are independent, and only the row order is what the package
    // shows.
    if (!built) built = QV7viewportEffectNative(name);
    // The view group is the last resort, and its null is passed on as it is.
    // QV7ViewportGetBatchCount, for example, is in that group's map and is reached once the other
    // three have answered null. A misspelt name therefore compiles and shows up only as a null
    // function.
    return built ? built : QV7viewportViewNative(name);
  });
  return rows;
}

}  // namespace

// The second parameter is unnamed because nothing here uses it; it stays to match the declared
// signature. A repeated call registers the same array again without rebuilding it.
int KIVOloadViewport(Mmachine* m, CBmachine*)
{
  const std::array<NativeDefinition, QV7_VIEWPORT_ROWS>& rows = viewportRows();
  // The length travels apart from the pointer, so both must describe the same array;
  // QV7_VIEWPORT_ROWS sizes it and is passed here. The registration's result goes back to the
  // caller unchanged.
  return QV7ww.PKhardpak2(m, "QV7Viewport.pkg", QV7_VIEWPORT_ROWS, rows.data());
}
