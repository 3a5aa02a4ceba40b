// The entity package's table: 15 natives, in their fixed order.
#include <array>

#include "kernel/package.h"
#include "plugins/qv7engine/core/qv7_pending.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/natives/qv7_entity_natives.h"

namespace {

// Registers the entity natives: kRows gives the names, counts and script types in package order,
// and three lookup functions, one per group of natives, give the code. entityRows joins them once
// into a static table, which KIVOloadEntity passes to the registration.
constexpr std::array<QV7packageRow, QV7_ENTITY_ROWS> kRows = {{
    {"QV7EntityNumOfSubEntities", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7EntityGetMaterialByIndex", 2, "fun [QV7_OBJECT I] QV7_MATERIAL", 0},
    {"QV7EntityMaterialList", 1, "fun [QV7_OBJECT] [QV7_MATERIAL r1]", 0},
    {"QV7EntityAttachSkeleton", 2, "fun [QV7_OBJECT P] QV7_OBJECT", 0},
    {"QV7EntityAttachSharedSkeleton", 2, "fun [QV7_OBJECT P] QV7_OBJECT", 0},
    {"QV7EntityGetSkeleton", 1, "fun [QV7_OBJECT] P", 0},
    {"QV7EntitySetMaterial", 3, "fun [QV7_OBJECT QV7_MATERIAL I] I", 0},
    {"QV7EntityGetResourceGroup", 1, "fun [QV7_OBJECT] S", 0},
    {"QV7EntitySetVisibilityFlags", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7EntityGetVisibilityFlags", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7EntitySetVisibilityFlagIndexEnable", 3, "fun [QV7_OBJECT I I] I", 0},
    {"QV7EntityGetVisibilityFlagIndexEnable", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7EntityGenerateLOD", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7EntitySetMinPixelSize", 2, "fun [QV7_OBJECT F] I", 0},
    {"QV7EntityGetMinPixelSize", 1, "fun [QV7_OBJECT] F", 0},
}};

const std::array<NativeDefinition, QV7_ENTITY_ROWS>& entityRows()
{
  static const std::array<NativeDefinition, QV7_ENTITY_ROWS> rows = QV7packageTable<kRows>([](const char* name) {
    // The groups are asked in turn and the first non-null answer wins: QV7EntityAttachSkeleton is
    // unknown to the material group and found in the skeleton group. A name in two groups would
    // silently take the earlier one, and the state group's answer stands even when null.
    NativeFunction built = QV7entityMaterialNative(name);
    if (!built) built = QV7entitySkeletonNative(name);
    return built ? built : QV7entityStateNative(name);
  });
  return rows;
}

}  // namespace

int KIVOloadEntity(Mmachine* m, CBmachine*)
{
  // Loading again reuses the same table.
  const std::array<NativeDefinition, QV7_ENTITY_ROWS>& rows = entityRows();
  return QV7ww.PKhardpak2(m, "QV7Entity.pkg", QV7_ENTITY_ROWS, rows.data());
}

int KIVOfreeEntity() { return 0; }
