// The scene package's table: 15 converter constants and 63 natives, in
// their fixed order. The natives whose engine parts are not built yet drop
// their arguments, answer nil and log their name, so that scripts naming
// them still compile and run.
#include <array>

#include "kernel/package.h"
#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_pending.h"
#include "plugins/qv7engine/core/qv7_scene_events.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

// Builds the row table that makes the scene natives visible to scripts and registers it when the
// package is loaded. A row pairs a script name with an argument count and a type string; the
// natives' functions are found by asking the lookups of the neighbouring sources for the name, one
// after the other. Loading first takes fresh event numbers and binds their handlers, then
// publishes the object-loaded number to the entity class, and registers the rows last. The event
// numbers live in the one global below, which code outside reads by the indexes of QV7sceneEvent.
QV7scenePackage QV7scenePkg;

namespace {

// Shared by the four phase rows, whose arity is 3: the scene, the callback and a user value. The
// u0 of the last argument is the u0 the callback takes second, so the script compiler holds both
// to one type; u1 leaves the callback's result free.
constexpr const char* kPhaseCallback = "fun [QV7_SCENE fun [QV7_SCENE u0 I] u1 u0] QV7_SCENE";

// Each row holds name, arity, type and value; arity -1 marks a constant. The constants are single
// bits from 1 to 16384, so they combine by addition: 1 + 4 + 16 = 21 asks for three options. For a
// native the arity must equal the number of types in the outer bracket and the count its function
// works with: QV7SceneSetFog has 6 here and reads its arguments with argc 6. A row added here
// needs QV7_SCENE_ROWS raised too, since surplus rows do not compile and missing ones would be
// zero-filled.
constexpr std::array<QV7packageRow, QV7_SCENE_ROWS> kRows = {{
    {"QV7CONVERTER_SPLIT_LARGE_MESHES", -1, "I", 1},
    {"QV7CONVERTER_GEN_SMOOTH_NORMALS", -1, "I", 2},
    {"QV7CONVERTER_OPTIMIZE_MESHES", -1, "I", 4},
    {"QV7CONVERTER_OPTIMIZE_SCENEGRAPH", -1, "I", 8},
    {"QV7CONVERTER_ROTATE_X", -1, "I", 16},
    {"QV7CONVERTER_GEN_LOD", -1, "I", 32},
    {"QV7CONVERTER_OPTIMIZE_TEXTURES", -1, "I", 64},
    {"QV7CONVERTER_OPTIMIZE_TEXTURES_VERYLOW", -1, "I", 128},
    {"QV7CONVERTER_OPTIMIZE_TEXTURES_LOW", -1, "I", 256},
    {"QV7CONVERTER_OPTIMIZE_TEXTURES_MEDIUM", -1, "I", 512},
    {"QV7CONVERTER_OPTIMIZE_TEXTURES_HIGH", -1, "I", 1024},
    {"QV7CONVERTER_OPTIMIZE_TEXTURES_VERYHIGH", -1, "I", 2048},
    {"QV7CONVERTER_MERGE_DIRECTORY_ANIMATIONS", -1, "I", 4096},
    {"QV7CONVERTER_REMOVE_ROOT_XZ_TRANSLATION", -1, "I", 8192},
    {"QV7CONVERTER_SKELETAL_ANIMATION_IN_PLACE", -1, "I", 16384},
    {"QV7SceneLoadEntity", 4, "fun [QV7_SCENE S S P] QV7_OBJECT", 0},
    {"QV7SceneLoadEntityByResourceName", 4, "fun [QV7_SCENE S S S] QV7_OBJECT", 0},
    {"QV7SceneLoadEntityInBackground", 6, "fun [QV7_SCENE S S P fun [QV7_OBJECT u0] u1 u0] QV7_OBJECT", 0},
    {"QV7SceneCloneEntity", 3, "fun [QV7_SCENE S QV7_OBJECT] QV7_OBJECT", 0},
    {"QV7SceneUnloadResource", 3, "fun [QV7_SCENE S I] I", 0},
    {"QV7SceneLoadResource", 4, "fun [QV7_SCENE S P I] I", 0},
    {"QV7SceneCloneAnimation", 3, "fun [QV7_SCENE QV7_ANIM S] QV7_ANIM", 0},
    {"QV7SceneCloneAnimTrack", 4, "fun [QV7_SCENE QV7_OBJECT QV7_ANIM QV7_ANIMTRACK] QV7_ANIMTRACK", 0},
    {"QV7SceneLoadResourceMaterial", 3, "fun [QV7_SCENE S S] I", 0},
    {"QV7SceneCreate", 2, "fun [Chn S] QV7_SCENE", 0},
    {"QV7SceneDelete", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SceneClear", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SceneSetSkyBox", 7, "fun [QV7_SCENE QV7_MATERIAL F [F F F F] S I I] I", 0},
    {"QV7SceneSetSkyBoxEnable", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7SceneGetSkyBoxParameters", 1, "fun [QV7_SCENE] [QV7_MATERIAL F [F F F F] I I]", 0},
    {"QV7SceneSetSkyDome", 12, "fun [QV7_SCENE QV7_MATERIAL F [F F F F] F F I I I S I I] I", 0},
    {"QV7SceneSetSkyDomeEnable", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7SceneGetSkyDomeParameters", 1, "fun [QV7_SCENE] [QV7_MATERIAL F F F I I I [F F F F] I I]", 0},
    {"QV7SceneSetSkyPlane", 12, "fun [QV7_SCENE QV7_MATERIAL F [F F F] F F F I I S I I] I", 0},
    {"QV7SceneSetSkyPlaneEnable", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7SceneGetSkyPlaneParameters", 1, "fun [QV7_SCENE] [QV7_MATERIAL F F F I I F [F F F] I I]", 0},
    {"QV7SceneSetAmbientLight", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7SceneGetAmbientLight", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SceneGetFogColor", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SceneGetFogMode", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SceneGetFogDensity", 1, "fun [QV7_SCENE] F", 0},
    {"QV7SceneGetFogStart", 1, "fun [QV7_SCENE] F", 0},
    {"QV7SceneGetFogEnd", 1, "fun [QV7_SCENE] F", 0},
    {"QV7SceneSetFog", 6, "fun [QV7_SCENE I I F F F] I", 0},
    {"QV7SceneGetNode", 2, "fun [QV7_SCENE S] QV7_OBJECT", 0},
    {"QV7SceneGetObject", 2, "fun [QV7_SCENE S] QV7_OBJECT", 0},
    {"QV7SceneNodeCreate", 2, "fun [QV7_SCENE S] QV7_OBJECT", 0},
    {"QV7SceneParseMaterialsFromGroup", 2, "fun [QV7_SCENE S] [QV7_MATERIAL r1]", 0},
    {"QV7SceneParseCompositorsFromGroup", 2, "fun [QV7_SCENE S] [S r1]", 0},
    {"QV7SceneParseSchemeFromGroup", 2, "fun [QV7_SCENE S] [S r1]", 0},
    {"QV7SceneParseParticleSystemsFromGroup", 2, "fun [QV7_SCENE S] [S r1]", 0},
    {"QV7SceneGetMaterial", 3, "fun [QV7_SCENE S S] QV7_MATERIAL", 0},
    {"QV7SceneGetTexture", 3, "fun [QV7_SCENE S S] QV7_TEXTURE", 0},
    {"QV7PlaneCreate", 6, "fun [QV7_SCENE S S [F F] [I I] [F F]] QV7_OBJECT", 0},
    {"QV7SphereCreate", 6, "fun [QV7_SCENE S S F I I] QV7_OBJECT", 0},
    {"QV7ConeCreate", 6, "fun [QV7_SCENE S S F F I] QV7_OBJECT", 0},
    {"QV7OctahedronCreate", 6, "fun [QV7_SCENE S S F F F] QV7_OBJECT", 0},
    {"QV7CbScenePreRender", 3, kPhaseCallback, 0},
    {"QV7CbScenePreRenderPhysic", 3, kPhaseCallback, 0},
    {"QV7CbScenePreRender2", 3, kPhaseCallback, 0},
    {"QV7CbScenePostRender", 3, kPhaseCallback, 0},
    {"QV7SceneCreateAnimationSequence", 2, "fun [QV7_SCENE S] QV7_ANIM", 0},
    {"QV7SceneGetAnimation", 2, "fun [QV7_SCENE S] QV7_ANIM", 0},
    {"QV7SceneGetAnimations", 1, "fun [QV7_SCENE] [QV7_ANIM r1]", 0},
    {"QV7SceneGetNumAnimations", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SceneLoadFile", 5, "fun [QV7_SCENE S P QV7_OBJECT I] I", 0},
    {"QV7SceneConvertFile", 3, "fun [P S I] P", 0},
    {"QV7SceneLoadFileEx", 6, "fun [QV7_SCENE S P QV7_OBJECT I F] I", 0},
    {"QV7SceneConvertFileEx", 4, "fun [P S I F] P", 0},
    {"QV7SceneSetMaterialsPointSize", 2, "fun [QV7_SCENE F] QV7_SCENE", 0},
    {"QV7SceneSetNavigationMeshParams", 10, "fun [QV7_SCENE F F F F F F I F F] QV7_SCENE", 0},
    {"QV7SceneGetNavigationMeshParams", 1, "fun [QV7_SCENE] [F F F F F F I F F]", 0},
    {"QV7SceneGetNavigationRandomPosition", 1, "fun [QV7_SCENE] [F F F]", 0},
    {"QV7SceneGetNavigationRandomPositionInCircle", 3, "fun [QV7_SCENE [F F F] F] [F F F]", 0},
    {"QV7SceneGetNavigationPosition", 2, "fun [QV7_SCENE [F F F]] [F F F]", 0},
    {"QV7SceneUpdateNavigationMesh", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SceneSetNavigationMeshConnections", 2, "fun [QV7_SCENE [[[F F F] [F F F] F I] r1]] I", 0},
    {"QV7SceneSetDefaultIBL", 2, "fun [QV7_SCENE P] I", 0},
}};

// The table is made on the first call and kept for the rest of the program, so a second load
// reuses the same functions and the pointer given to the registration stays valid.
const std::array<NativeDefinition, QV7_SCENE_ROWS>& sceneRows()
{
  static const std::array<NativeDefinition, QV7_SCENE_ROWS> rows = QV7packageTable<kRows>([](const char* name) {
    // Each lookup answers null for a name it does not hold, which lets the search fall through.
    // QV7SceneSetDefaultIBL, for example, gets null from the resource lookup and its function from
    // the sky lookup.
    NativeFunction built = QV7sceneLifeNative(name);
    if (!built) built = QV7sceneLookupNative(name);
    if (!built) built = QV7sceneResourceNative(name);
    if (!built) built = QV7sceneImportNative(name);
    if (!built) built = QV7sceneEntityNative(name);
    if (!built) built = QV7sceneSkyNative(name);
    if (!built) built = QV7sceneNavigationNative(name);
    return built ? built : QV7sceneResourceListNative(name);
  });
  return rows;
}

}  // namespace

// Gives back the registration's result unchanged; the event setup before it reports nothing.
int KIVOloadScene(Mmachine* m, CBmachine*)
{
  // Clears the numbers of an earlier load before new ones are taken.
  QV7scenePkg.reset();
  // The position in this array is the event's index in QV7sceneEvent, so both must keep one order:
  // slot 4 is QV7SE_OBJECT_LOADED and holds getObjectLoadedEvent. The hooks share one type, so a
  // swapped pair would still compile and bind the wrong handler.
  const OBJeventHook handlers[QV7_SCENE_EVENTS] = {getScenePreRenderEvent, getScenePreRenderEvent2,
                                                   getScenePostRenderEvent, getScenePreRenderPhysicEvent,
                                                   getObjectLoadedEvent};
  // The number is stored first and then bound from the same slot, so the global and the handler
  // cannot disagree.
  for (int i = 0; i < QV7_SCENE_EVENTS; i++) {
    QV7scenePkg.events[i] = QV7ww.OBJgetUserEvent();
    QV7ww.OBJdefEvent(QV7scenePkg.events[i], handlers[i]);
  }
  // A background load's end reaches the package through this number.
  QV7::SEntity::sObjectLoadedEvent = QV7scenePkg.events[QV7SE_OBJECT_LOADED];
  // Registered only now, when every event already has its number and handler.
  const std::array<NativeDefinition, QV7_SCENE_ROWS>& rows = sceneRows();
  return QV7ww.PKhardpak2(m, "QV7Scene.pkg", QV7_SCENE_ROWS, rows.data());
}
