// "QV7Scene.pkg" as the engine's load registers it: its 78 rows in their
// order with their counts and signatures, the converter constants, the
// five events after the buffer events with their handlers, and the rows of
// natives not built yet answering nil with their line.
#include <algorithm>

#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_scene_events.h"
#include "plugins/qv7engine/core/tests/qv7_signature.h"
#include "plugins/qv7engine/natives/tests/qv7_scene_fixture.h"

namespace {

// Compares what the engine registered with tables written out by hand. The first test finds the
// package's first constant among the registered rows and walks on from there, constants first and
// natives after them, so position counts as much as content. The second does the same for the
// event bindings, starting at the package's first event number. The last runs navigation natives
// on a scene without a mesh and reads the log.
struct Row {
  const char* name;
  // Kept apart from the signature so that the two can be checked against each other.
  int argc;
  const char* signature;
};
// The four render callbacks share this signature: a scene, a function taking the scene, a user
// value and an integer, and the user value itself. The macro is dropped after the table.
#define PHASE "fun [QV7_SCENE fun [QV7_SCENE u0 I] u1 u0] QV7_SCENE"
// The rows are compared by position, so a native added to the package needs its row at the same
// place here.
const Row kNatives[] = {
    {"QV7SceneLoadEntity", 4, "fun [QV7_SCENE S S P] QV7_OBJECT"},
    {"QV7SceneLoadEntityByResourceName", 4, "fun [QV7_SCENE S S S] QV7_OBJECT"},
    {"QV7SceneLoadEntityInBackground", 6, "fun [QV7_SCENE S S P fun [QV7_OBJECT u0] u1 u0] QV7_OBJECT"},
    {"QV7SceneCloneEntity", 3, "fun [QV7_SCENE S QV7_OBJECT] QV7_OBJECT"},
    {"QV7SceneUnloadResource", 3, "fun [QV7_SCENE S I] I"},
    {"QV7SceneLoadResource", 4, "fun [QV7_SCENE S P I] I"},
    {"QV7SceneCloneAnimation", 3, "fun [QV7_SCENE QV7_ANIM S] QV7_ANIM"},
    {"QV7SceneCloneAnimTrack", 4, "fun [QV7_SCENE QV7_OBJECT QV7_ANIM QV7_ANIMTRACK] QV7_ANIMTRACK"},
    {"QV7SceneLoadResourceMaterial", 3, "fun [QV7_SCENE S S] I"},
    {"QV7SceneCreate", 2, "fun [Chn S] QV7_SCENE"},
    {"QV7SceneDelete", 1, "fun [QV7_SCENE] I"},
    {"QV7SceneClear", 1, "fun [QV7_SCENE] I"},
    {"QV7SceneSetSkyBox", 7, "fun [QV7_SCENE QV7_MATERIAL F [F F F F] S I I] I"},
    {"QV7SceneSetSkyBoxEnable", 2, "fun [QV7_SCENE I] I"},
    {"QV7SceneGetSkyBoxParameters", 1, "fun [QV7_SCENE] [QV7_MATERIAL F [F F F F] I I]"},
    {"QV7SceneSetSkyDome", 12, "fun [QV7_SCENE QV7_MATERIAL F [F F F F] F F I I I S I I] I"},
    {"QV7SceneSetSkyDomeEnable", 2, "fun [QV7_SCENE I] I"},
    {"QV7SceneGetSkyDomeParameters", 1, "fun [QV7_SCENE] [QV7_MATERIAL F F F I I I [F F F F] I I]"},
    {"QV7SceneSetSkyPlane", 12, "fun [QV7_SCENE QV7_MATERIAL F [F F F] F F F I I S I I] I"},
    {"QV7SceneSetSkyPlaneEnable", 2, "fun [QV7_SCENE I] I"},
    {"QV7SceneGetSkyPlaneParameters", 1, "fun [QV7_SCENE] [QV7_MATERIAL F F F I I F [F F F] I I]"},
    {"QV7SceneSetAmbientLight", 2, "fun [QV7_SCENE I] I"},
    {"QV7SceneGetAmbientLight", 1, "fun [QV7_SCENE] I"},
    {"QV7SceneGetFogColor", 1, "fun [QV7_SCENE] I"},
    {"QV7SceneGetFogMode", 1, "fun [QV7_SCENE] I"},
    {"QV7SceneGetFogDensity", 1, "fun [QV7_SCENE] F"},
    {"QV7SceneGetFogStart", 1, "fun [QV7_SCENE] F"},
    {"QV7SceneGetFogEnd", 1, "fun [QV7_SCENE] F"},
    {"QV7SceneSetFog", 6, "fun [QV7_SCENE I I F F F] I"},
    {"QV7SceneGetNode", 2, "fun [QV7_SCENE S] QV7_OBJECT"},
    {"QV7SceneGetObject", 2, "fun [QV7_SCENE S] QV7_OBJECT"},
    {"QV7SceneNodeCreate", 2, "fun [QV7_SCENE S] QV7_OBJECT"},
    {"QV7SceneParseMaterialsFromGroup", 2, "fun [QV7_SCENE S] [QV7_MATERIAL r1]"},
    {"QV7SceneParseCompositorsFromGroup", 2, "fun [QV7_SCENE S] [S r1]"},
    {"QV7SceneParseSchemeFromGroup", 2, "fun [QV7_SCENE S] [S r1]"},
    {"QV7SceneParseParticleSystemsFromGroup", 2, "fun [QV7_SCENE S] [S r1]"},
    {"QV7SceneGetMaterial", 3, "fun [QV7_SCENE S S] QV7_MATERIAL"},
    {"QV7SceneGetTexture", 3, "fun [QV7_SCENE S S] QV7_TEXTURE"},
    {"QV7PlaneCreate", 6, "fun [QV7_SCENE S S [F F] [I I] [F F]] QV7_OBJECT"},
    {"QV7SphereCreate", 6, "fun [QV7_SCENE S S F I I] QV7_OBJECT"},
    {"QV7ConeCreate", 6, "fun [QV7_SCENE S S F F I] QV7_OBJECT"},
    {"QV7OctahedronCreate", 6, "fun [QV7_SCENE S S F F F] QV7_OBJECT"},
    {"QV7CbScenePreRender", 3, PHASE},
    {"QV7CbScenePreRenderPhysic", 3, PHASE},
    {"QV7CbScenePreRender2", 3, PHASE},
    {"QV7CbScenePostRender", 3, PHASE},
    {"QV7SceneCreateAnimationSequence", 2, "fun [QV7_SCENE S] QV7_ANIM"},
    {"QV7SceneGetAnimation", 2, "fun [QV7_SCENE S] QV7_ANIM"},
    {"QV7SceneGetAnimations", 1, "fun [QV7_SCENE] [QV7_ANIM r1]"},
    {"QV7SceneGetNumAnimations", 1, "fun [QV7_SCENE] I"},
    {"QV7SceneLoadFile", 5, "fun [QV7_SCENE S P QV7_OBJECT I] I"},
    {"QV7SceneConvertFile", 3, "fun [P S I] P"},
    {"QV7SceneLoadFileEx", 6, "fun [QV7_SCENE S P QV7_OBJECT I F] I"},
    {"QV7SceneConvertFileEx", 4, "fun [P S I F] P"},
    {"QV7SceneSetMaterialsPointSize", 2, "fun [QV7_SCENE F] QV7_SCENE"},
    {"QV7SceneSetNavigationMeshParams", 10, "fun [QV7_SCENE F F F F F F I F F] QV7_SCENE"},
    {"QV7SceneGetNavigationMeshParams", 1, "fun [QV7_SCENE] [F F F F F F I F F]"},
    {"QV7SceneGetNavigationRandomPosition", 1, "fun [QV7_SCENE] [F F F]"},
    {"QV7SceneGetNavigationRandomPositionInCircle", 3, "fun [QV7_SCENE [F F F] F] [F F F]"},
    {"QV7SceneGetNavigationPosition", 2, "fun [QV7_SCENE [F F F]] [F F F]"},
    {"QV7SceneUpdateNavigationMesh", 1, "fun [QV7_SCENE] I"},
    {"QV7SceneSetNavigationMeshConnections", 2, "fun [QV7_SCENE [[[F F F] [F F F] F I] r1]] I"},
    {"QV7SceneSetDefaultIBL", 2, "fun [QV7_SCENE P] I"},
};
#undef PHASE
// The order also fixes the values: the constant at index i is expected to be bit i, so one put in
// the middle would shift all that follow.
const char* const kConstants[] = {
    "QV7CONVERTER_SPLIT_LARGE_MESHES",         "QV7CONVERTER_GEN_SMOOTH_NORMALS",
    "QV7CONVERTER_OPTIMIZE_MESHES",            "QV7CONVERTER_OPTIMIZE_SCENEGRAPH",
    "QV7CONVERTER_ROTATE_X",                   "QV7CONVERTER_GEN_LOD",
    "QV7CONVERTER_OPTIMIZE_TEXTURES",          "QV7CONVERTER_OPTIMIZE_TEXTURES_VERYLOW",
    "QV7CONVERTER_OPTIMIZE_TEXTURES_LOW",      "QV7CONVERTER_OPTIMIZE_TEXTURES_MEDIUM",
    "QV7CONVERTER_OPTIMIZE_TEXTURES_HIGH",     "QV7CONVERTER_OPTIMIZE_TEXTURES_VERYHIGH",
    "QV7CONVERTER_MERGE_DIRECTORY_ANIMATIONS", "QV7CONVERTER_REMOVE_ROOT_XZ_TRANSLATION",
    "QV7CONVERTER_SKELETAL_ANIMATION_IN_PLACE"};

}  // namespace

TEST_F(Qv7SceneNativesTest, TheTableHasItsRowsInOrderWithTheirCountsAndSignatures)
{
  // The package's rows stand together, from its first constant on.
  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  // The start is searched by name because other packages register their rows earlier in the same
  // list.
  const auto start = std::find_if(rows.begin(), rows.end(), [](const RegisteredRow& r) { return r.name == kConstants[0]; });
  ASSERT_NE(start, rows.end());
  const size_t first = static_cast<size_t>(start - rows.begin());
  ASSERT_GE(first, 151u);  // after "QV7Kivo.pkg"'s
  // The loops below index without checks, so the whole package has to fit first.
  ASSERT_GE(rows.size(), first + QV7_SCENE_ROWS);
  // Checked while compiling: a row added to the package or to the tables alone stops the build
  // here.
  static_assert(sizeof kConstants / sizeof kConstants[0] + sizeof kNatives / sizeof kNatives[0] == QV7_SCENE_ROWS);
  for (size_t i = 0; i < 15; i++) {
    const RegisteredRow& r = rows[first + i];
    // Constants have -1 as their argument count. A tagged integer is stored as twice its value:
    // index 0 is stored as 2 and read by scripts as 1, index 14 is stored as 32768 and read as
    // 16384.
    EXPECT_EQ(r, (RegisteredRow{kConstants[i], -1, "I", 2 * (1 << i)})) << i << ": stored tagged";
  }
  for (size_t i = 0; i < sizeof kNatives / sizeof kNatives[0]; i++) {
    // The natives begin after the 15 constants.
    const RegisteredRow& r = rows[first + 15 + i];
    EXPECT_EQ(r.name, kNatives[i].name) << i;
    EXPECT_EQ(r.argc, kNatives[i].argc) << r.name;
    EXPECT_EQ(r.signature, kNatives[i].signature) << r.name;
    // The count is also worked out from the signature itself, so a wrong number written both in
    // the package and in the table above would still show. "fun [QV7_SCENE S I] I" must give 3.
    EXPECT_EQ(r.argc, qv7sig::arity(r.signature)) << r.name;
  }
  // Scripts see them.
  EXPECT_EQ(run("fun main() = [QV7CONVERTER_SPLIT_LARGE_MESHES QV7CONVERTER_SKELETAL_ANIMATION_IN_PLACE];;"),
            "[1 16384]");
}

// The five numbers follow the buffer events' and the object package's,
// each bound to its handler; the entity posts the last.
TEST_F(Qv7SceneNativesTest, TheFiveEventsFollowTheBufferEventsWithTheirHandlers)
{
  const std::vector<EventBinding>& b = os2dRecord().bindings;
  // Other packages bind events in the same list, so the start is found by the number the package
  // was given for its first event.
  const auto start =
      std::find_if(b.begin(), b.end(), [](const EventBinding& e) { return e.number == QV7scenePkg.events[0]; });
  ASSERT_NE(start, b.end());
  const size_t first = static_cast<size_t>(start - b.begin());
  ASSERT_GE(b.size(), first + QV7_SCENE_EVENTS);
  // The number must lie above the last one of the object package, so the two ranges cannot
  // overlap.
  EXPECT_GT(b[first].number, QV7plugin.events[QV7_EVENTS - 1]);
  // This order is that of the event numbers, not of the callback natives: here the physics event
  // comes fourth, after the post-render one, while its native is second of the four.
  const OBJeventHook hooks[QV7_SCENE_EVENTS] = {getScenePreRenderEvent, getScenePreRenderEvent2,
                                                getScenePostRenderEvent, getScenePreRenderPhysicEvent,
                                                getObjectLoadedEvent};
  for (int i = 0; i < QV7_SCENE_EVENTS; i++) {
    const EventBinding& e = b[first + i];
    EXPECT_EQ(e.number, QV7scenePkg.events[i]) << i;
    // The numbers must follow each other without a gap: the fifth event is the first plus 4.
    EXPECT_EQ(e.number, b[first].number + i) << i;
    EXPECT_EQ(e.hook, hooks[i]) << i;
  }
  // The entity keeps its own copy of the number. If it differed, loaded entities would post an
  // event that this handler is not bound to.
  EXPECT_EQ(QV7::SEntity::sObjectLoadedEvent, QV7scenePkg.events[QV7SE_OBJECT_LOADED]);
  // The handler is called directly with 0 as its last argument and must answer 0.
  EXPECT_EQ(getObjectLoadedEvent(&m, 1, 0), 0);
}

// Every row is built: the navigation rows of a scene without a mesh
// answer as a scene without one does, without a line.
TEST_F(Qv7SceneNativesTest, EveryRowIsBuilt)
{
  ASSERT_NE(create(), NIL);
  // No navigation mesh has been built, so there is no random position to give, yet the update
  // still answers 0. The last nil comes from a nil position.
  EXPECT_EQ(run("fun main() = let QV7SceneCreate _channel \"main\" -> s in\n"
                "  [(QV7SceneGetNavigationRandomPosition s) (QV7SceneUpdateNavigationMesh s)\n"
                "   (QV7SceneGetNavigationPosition s nil)];;"),
            "[nil 0 nil]");
  // A nil answer alone proves little, since it is also the right answer here. The log tells the
  // two cases apart: a native that is not built would leave a "not available" line.
  for (const LoggedLine& l : seen()) EXPECT_EQ(l.text.find("not available"), std::string::npos) << l.text;
}
