// The material package's table: 35 constants (map types, polygon modes,
// compare functions, blend operations and factors, in the renderer's
// numbering) and 102 natives, in their fixed order, every one built.
#include <array>
#include <functional>

#include "kernel/package.h"
#include "plugins/qv7engine/core/qv7_pending.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/natives/qv7_material_args.h"
#include "plugins/qv7engine/natives/qv7_material_natives.h"

// Builds the fixed table that makes the material natives known to the virtual machine and hands it
// over under one package name. Loading asks for the table; on first demand each native's name is
// tried against the eight group finders until one supplies a function, and the finished rows are
// then kept for the life of the program. The rows are plain data and the functions come from the
// groups, so a native needs both a row here and an entry of the same spelling in a group. Apart
// from the table, one shared callback is held here, empty until code elsewhere assigns it.
std::function<void()>& QV7materialFault()
{
  // Constructed on the first call, so it is ready even for code that runs during static
  // initialisation. Every caller gets a reference to this same object, and an assignment through
  // it is seen by the next reader. The language guards only the construction against concurrent
  // threads, not later assignments. Test it before calling: an empty std::function throws
  // std::bad_function_call.
  static std::function<void()> fault;
  return fault;
}

namespace {

// A constant has -1 in the second field and its value in the fourth; a native has its argument
// count in the second and 0 in the fourth. That count must agree with both the signature and the
// number the native itself uses to find its arguments: QV7MaterialSetPassSceneBlending has 7 here,
// seven types in its brackets, and reads arg(m, 7, 3) to arg(m, 7, 6). Change QV7_MATERIAL_ROWS
// along with the rows: one row too many does not compile, but one too few compiles and leaves a
// zeroed row at the end. It is constexpr because it is passed on as a template argument.
constexpr std::array<QV7packageRow, QV7_MATERIAL_ROWS> kRows = {{
    {"QV7_MAP_AMBIENT", -1, "I", 2},
    {"QV7_MAP_DIFFUSE", -1, "I", 4},
    {"QV7_MAP_SPECULAR", -1, "I", 32},
    {"QV7_MAP_EMISSIVE", -1, "I", 128},
    {"QV7_MAP_NORMAL", -1, "I", 16},
    {"QV7_MAP_REFLECTION", -1, "I", 256},
    {"QV7_MAP_REFMASK", -1, "I", 1024},
    {"QV7_MAP_ROUGHNESS", -1, "I", 4096},
    {"QV7_MAP_OPACITY", -1, "I", 2048},
    {"QV7_POLYGONMODE_POINTS", -1, "I", 1},
    {"QV7_POLYGONMODE_WIREFRAME", -1, "I", 2},
    {"QV7_POLYGONMODE_SOLID", -1, "I", 3},
    {"QV7_COMPARE_FUNCTION_ALWAYS_FAIL", -1, "I", 0},
    {"QV7_COMPARE_FUNCTION_ALWAYS_PASS", -1, "I", 1},
    {"QV7_COMPARE_FUNCTION_LESS", -1, "I", 2},
    {"QV7_COMPARE_FUNCTION_LESS_EQUAL", -1, "I", 3},
    {"QV7_COMPARE_FUNCTION_EQUAL", -1, "I", 4},
    {"QV7_COMPARE_FUNCTION_NOT_EQUAL", -1, "I", 5},
    {"QV7_COMPARE_FUNCTION_GREATER_EQUAL", -1, "I", 6},
    {"QV7_COMPARE_FUNCTION_GREATER", -1, "I", 7},
    {"QV7_SCENE_BLEND_OPERATION_ADD", -1, "I", 0},
    {"QV7_SCENE_BLEND_OPERATION_SUBTRACT", -1, "I", 1},
    {"QV7_SCENE_BLEND_OPERATION_REVERSE_SUBTRACT", -1, "I", 2},
    {"QV7_SCENE_BLEND_OPERATION_MIN", -1, "I", 3},
    {"QV7_SCENE_BLEND_OPERATION_MAX", -1, "I", 4},
    {"QV7_SCENE_BLEND_FACTOR_ONE", -1, "I", 0},
    {"QV7_SCENE_BLEND_FACTOR_ZERO", -1, "I", 1},
    {"QV7_SCENE_BLEND_FACTOR_DEST_COLOUR", -1, "I", 2},
    {"QV7_SCENE_BLEND_FACTOR_SOURCE_COLOUR", -1, "I", 3},
    {"QV7_SCENE_BLEND_FACTOR_ONE_MINUS_DEST_COLOUR", -1, "I", 4},
    {"QV7_SCENE_BLEND_FACTOR_ONE_MINUS_SOURCE_COLOUR", -1, "I", 5},
    {"QV7_SCENE_BLEND_FACTOR_DEST_ALPHA", -1, "I", 6},
    {"QV7_SCENE_BLEND_FACTOR_SOURCE_ALPHA", -1, "I", 7},
    {"QV7_SCENE_BLEND_FACTOR_ONE_MINUS_DEST_ALPHA", -1, "I", 8},
    {"QV7_SCENE_BLEND_FACTOR_ONE_MINUS_SOURCE_ALPHA", -1, "I", 9},
    {"QV7MaterialCreate", 3, "fun [QV7_SCENE S S] QV7_MATERIAL", 0},
    {"QV7MaterialDestroy", 1, "fun [QV7_MATERIAL] I", 0},
    {"QV7MaterialGetName", 1, "fun [QV7_MATERIAL] S", 0},
    {"QV7MaterialSetAmbient", 2, "fun [QV7_MATERIAL I] I", 0},
    {"QV7MaterialSetAmbientByTechAndPass", 4, "fun [QV7_MATERIAL I I I] I", 0},
    {"QV7MaterialSetDiffuse", 2, "fun [QV7_MATERIAL I] I", 0},
    {"QV7MaterialSetDiffuseByTechAndPass", 4, "fun [QV7_MATERIAL I I I] I", 0},
    {"QV7MaterialGetReceiveShadows", 1, "fun [QV7_MATERIAL] I", 0},
    {"QV7MaterialSetSelfIllumination", 2, "fun [QV7_MATERIAL I] I", 0},
    {"QV7MaterialSetSelfIlluminationByTechAndPass", 4, "fun [QV7_MATERIAL I I I] I", 0},
    {"QV7MaterialSetSpecular", 2, "fun [QV7_MATERIAL I] I", 0},
    {"QV7MaterialSetSpecularByTechAndPass", 4, "fun [QV7_MATERIAL I I I] I", 0},
    {"QV7MaterialSetShininess", 2, "fun [QV7_MATERIAL F] I", 0},
    {"QV7MaterialSetShininessByTechAndPass", 4, "fun [QV7_MATERIAL I I F] I", 0},
    {"QV7MaterialGetDiffuseByTechAndPass", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialGetAmbientByTechAndPass", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialGetSpecularByTechAndPass", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialGetShininessByTechAndPass", 3, "fun [QV7_MATERIAL I I] F", 0},
    {"QV7MaterialGetSelfIlluminationByTechAndPass", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialIsLighting", 2, "fun [QV7_MATERIAL I] I", 0},
    {"QV7MaterialNumberOfTechniques", 1, "fun [QV7_MATERIAL] I", 0},
    {"QV7MaterialNumberOfPassesByTechnique", 2, "fun [QV7_MATERIAL I] I", 0},
    {"QV7MaterialNumberOfTexturesByTechniqueAndPass", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialTechniqueGetNameByIndex", 2, "fun [QV7_MATERIAL I] S", 0},
    {"QV7MaterialTechniqueGetIndexByName", 2, "fun [QV7_MATERIAL S] I", 0},
    {"QV7MaterialPassGetNameByIndex", 3, "fun [QV7_MATERIAL I I] S", 0},
    {"QV7MaterialPassGetIndexByName", 3, "fun [QV7_MATERIAL I S] I", 0},
    {"QV7MaterialTextureUnitGetNameByIndex", 4, "fun [QV7_MATERIAL I I I] S", 0},
    {"QV7MaterialTextureUnitGetIndexByName", 4, "fun [QV7_MATERIAL I I S] I", 0},
    {"QV7MaterialSetReceiveShadows", 2, "fun [QV7_MATERIAL I] I", 0},
    {"QV7MaterialSetTexture", 5, "fun [QV7_MATERIAL QV7_TEXTURE I I I] I", 0},
    {"QV7MaterialGetTexture", 4, "fun [QV7_MATERIAL I I I] QV7_TEXTURE", 0},
    {"QV7MaterialSetTextureByType", 5, "fun [QV7_MATERIAL QV7_TEXTURE I I I] I", 0},
    {"QV7MaterialRemoveTexture", 4, "fun [QV7_MATERIAL I I I] I", 0},
    {"QV7MaterialTextureUnitGetIndexByType", 4, "fun [QV7_MATERIAL I I I] I", 0},
    {"QV7GetSceneTexture", 3, "fun [QV7_SCENE S S] QV7_TEXTURE", 0},
    {"QV7TextureCreate", 6, "fun [QV7_SCENE S P S I I] QV7_TEXTURE", 0},
    {"QV7TextureDestroy", 1, "fun [QV7_TEXTURE] I", 0},
    {"QV7TextureGetName", 1, "fun [QV7_TEXTURE] S", 0},
    {"QV7TextureManagerGetMemoryUsage", 1, "fun [QV7_SCENE] I", 0},
    {"QV7TextureBlit", 2, "fun [QV7_TEXTURE ObjBitmap] I", 0},
    {"QV7TextureBlitAlpha", 2, "fun [QV7_TEXTURE AlphaBitmap] I", 0},
    {"QV7MaterialSetTextureUScroll", 5, "fun [QV7_MATERIAL I I I F] I", 0},
    {"QV7MaterialGetTextureUScroll", 4, "fun [QV7_MATERIAL I I I] F", 0},
    {"QV7MaterialSetTextureVScroll", 5, "fun [QV7_MATERIAL I I I F] I", 0},
    {"QV7MaterialGetTextureVScroll", 4, "fun [QV7_MATERIAL I I I] F", 0},
    {"QV7MaterialSetTextureUScale", 5, "fun [QV7_MATERIAL I I I F] I", 0},
    {"QV7MaterialGetTextureUScale", 4, "fun [QV7_MATERIAL I I I] F", 0},
    {"QV7MaterialSetTextureVScale", 5, "fun [QV7_MATERIAL I I I F] I", 0},
    {"QV7MaterialGetTextureVScale", 4, "fun [QV7_MATERIAL I I I] F", 0},
    {"QV7MaterialSetTextureRotate", 5, "fun [QV7_MATERIAL I I I F] I", 0},
    {"QV7MaterialGetTextureRotate", 4, "fun [QV7_MATERIAL I I I] F", 0},
    {"QV7MaterialSetTextureBlendFactor", 5, "fun [QV7_MATERIAL I I I F] I", 0},
    {"QV7MaterialGetTextureBlendFactor", 4, "fun [QV7_MATERIAL I I I] F", 0},
    {"QV7MaterialSetTextureRotateAnimation", 5, "fun [QV7_MATERIAL I I I F] I", 0},
    {"QV7MaterialSetTextureScrollAnimation", 6, "fun [QV7_MATERIAL I I I F F] I", 0},
    {"QV7MaterialGetPassVertexProgramParameters", 3, "fun [QV7_MATERIAL I I] [[S I] r1]", 0},
    {"QV7MaterialSetPassVertexProgramAutoParameter", 6, "fun [QV7_MATERIAL I I S I I] I", 0},
    {"QV7MaterialSetPassVertexProgramParameter", 5, "fun [QV7_MATERIAL I I S S] I", 0},
    {"QV7MaterialGetPassFragmentProgramParameters", 3, "fun [QV7_MATERIAL I I] [[S I] r1]", 0},
    {"QV7MaterialSetPassFragmentProgramAutoParameter", 6, "fun [QV7_MATERIAL I I S I I] I", 0},
    {"QV7MaterialSetPassFragmentProgramParameter", 5, "fun [QV7_MATERIAL I I S S] I", 0},
    {"QV7MaterialSetPassAlphaRejection", 6, "fun [QV7_MATERIAL I I I I I] I", 0},
    {"QV7MaterialGetPassAlphaRejectionFunction", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialGetPassAlphaRejectionValue", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialGetPassAlphaToCoverage", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialGetPassDepthCheckEnabled", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialSetPassDepthCheckEnabled", 4, "fun [QV7_MATERIAL I I I] I", 0},
    {"QV7MaterialGetPassDepthWriteEnabled", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialSetPassDepthWriteEnabled", 4, "fun [QV7_MATERIAL I I I] I", 0},
    {"QV7MaterialGetPassDepthFunction", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialSetPassDepthFunction", 4, "fun [QV7_MATERIAL I I I] I", 0},
    {"QV7MaterialGetPassColourWriteEnabled", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialSetPassColourWriteEnabled", 4, "fun [QV7_MATERIAL I I I] I", 0},
    {"QV7MaterialGetPassSourceBlendFactor", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialGetPassDestBlendFactor", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialGetPassSourceBlendFactorAlpha", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialGetPassDestBlendFactorAlpha", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialSetPassSceneBlending", 7, "fun [QV7_MATERIAL I I I I I I] I", 0},
    {"QV7MaterialGetPassSceneBlendingOperation", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialGetPassSceneBlendingOperationAlpha", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialSetPassSceneBlendingOperation", 5, "fun [QV7_MATERIAL I I I I] I", 0},
    {"QV7MaterialSetPassCullingEnable", 4, "fun [QV7_MATERIAL I I I] I", 0},
    {"QV7MaterialGetPassCullingEnable", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialSetPassUseVertexColor", 4, "fun [QV7_MATERIAL I I I] I", 0},
    {"QV7MaterialGetPassUseVertexColor", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialAddTechnique", 1, "fun [QV7_MATERIAL] I", 0},
    {"QV7MaterialRemoveTechnique", 2, "fun [QV7_MATERIAL I] I", 0},
    {"QV7MaterialSetTechniqueSchemeName", 3, "fun [QV7_MATERIAL I S] I", 0},
    {"QV7MaterialAddPass", 2, "fun [QV7_MATERIAL I] I", 0},
    {"QV7MaterialRemovePass", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialSetPassPolygonMode", 4, "fun [QV7_MATERIAL I I I] I", 0},
    {"QV7MaterialGetPassPolygonMode", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialSetPassPointSize", 4, "fun [QV7_MATERIAL I I F] I", 0},
    {"QV7MaterialGetPassPointSize", 3, "fun [QV7_MATERIAL I I] F", 0},
    {"QV7MaterialSetPassLighting", 4, "fun [QV7_MATERIAL I I I] I", 0},
    {"QV7MaterialGetPassLighting", 3, "fun [QV7_MATERIAL I I] I", 0},
    {"QV7MaterialExport", 2, "fun [QV7_MATERIAL P] I", 0},
    {"QV7MaterialGetScriptPath", 1, "fun [QV7_MATERIAL] P", 0},
    {"QV7MaterialSetIgnoreSlicePlane", 2, "fun [QV7_MATERIAL I] I", 0},
    {"QV7MaterialCountInScript", 1, "fun [P] I", 0},
    {"QV7MaterialRewriteScript", 1, "fun [P] I", 0},
}};

// Gives the finished rows by reference to one static array, so the address passed to the
// registration stays valid after the load function has returned. Calling it again costs no new
// lookups and yields the same address.
const std::array<NativeDefinition, QV7_MATERIAL_ROWS>& materialRows()
{
  // Filled once, by the first call. If building it throws, the static counts as not initialised
  // and the next call starts over.
  static const std::array<NativeDefinition, QV7_MATERIAL_ROWS> rows = QV7packageTable<kRows>([](const char* name) {
    // The finders are asked in this order and the first non-null answer wins, so a name built by
    // two groups would come from the earlier one. For QV7MaterialRewriteScript the pass and
    // program finders, for instance, return null and the last one, QV7materialScriptNative,
    // supplies the function. A new group has to be added to this list, with the same signature as
    // the others, before its natives can be found.
    for (NativeFunction (*find)(const char*) : {QV7materialNative, QV7materialListNative, QV7materialPassNative,
                                                QV7materialTextureNative, QV7materialUnitNative,
                                                QV7materialProgramNative, QV7textureNative, QV7materialScriptNative})
      if (const NativeFunction built = find(name)) return built;
    // Reached when no group knows the name, for example after a spelling that differs between the
    // row and the group's map; nothing is reported at this point. The type is written out because
    // a lambda's return statements must all deduce the same type, and a bare nullptr would clash
    // with the NativeFunction returned above.
    return NativeFunction(nullptr);
  });
  return rows;
}

}  // namespace

// Fetches the rows and registers them in one call, passing the outcome back unchanged for the
// caller to judge. The second parameter is unnamed because nothing here uses it.
int KIVOloadMaterial(Mmachine* m, CBmachine*)
{
  // Bound by reference: a copy would be a local array, and the pointer taken from it below would
  // dangle once this function returned.
  const std::array<NativeDefinition, QV7_MATERIAL_ROWS>& rows = materialRows();
  // The count is the same constant that sizes the array, so the length announced and the storage
  // behind the pointer cannot drift apart.
  return QV7ww.PKhardpak2(m, "QV7Mat.pkg", QV7_MATERIAL_ROWS, rows.data());
}

// Leaves the static rows and the shared callback as they are, so a later load registers the same
// array without building it again.
int KIVOfreeMaterial() { return 0; }
