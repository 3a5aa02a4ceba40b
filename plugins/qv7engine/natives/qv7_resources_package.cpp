// The resource package's table: the eight resource kinds, then the seven
// natives, in their fixed order.
#include <array>

#include "kernel/package.h"
#include "kernel/partition.h"
#include "plugins/qv7engine/core/qv7_pending.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/natives/qv7_resources_natives.h"

namespace {

// Resolves row names to natives in two lookups and registers the resulting table with the VM. The
// rows are the compile-time input of QV7packageTable, which resourceRows runs on its first call;
// KIVOloadResources then passes on the finished array. QV7partitionPaths stands apart from this:
// the group and location natives call it to turn each partition into a resource location.
constexpr std::array<QV7packageRow, QV7_RESOURCES_ROWS> kRows = {{
    {"QV7_RESOURCE_MESH", -1, "I", 0},
    {"QV7_RESOURCE_MATERIAL", -1, "I", 1},
    {"QV7_RESOURCE_TEXTURE", -1, "I", 2},
    {"QV7_RESOURCE_SKELETON", -1, "I", 3},
    {"QV7_RESOURCE_GPUPROGRAM", -1, "I", 4},
    {"QV7_RESOURCE_HIGHLEVELGPUPROGRAM", -1, "I", 5},
    {"QV7_RESOURCE_COMPOSITOR", -1, "I", 6},
    {"QV7_RESOURCE_PARTICLE_SYSTEM", -1, "I", 7},
    {"QV7GroupCreate", 2, "fun [QV7_SCENE S] I", 0},
    {"QV7GroupDelete", 2, "fun [QV7_SCENE S] I", 0},
    {"QV7GroupReload", 2, "fun [QV7_SCENE S] I", 0},
    {"QV7GroupList", 1, "fun [QV7_SCENE] [S r1]", 0},
    {"QV7AddResourceLocationURL", 2, "fun [S S] I", 0},
    {"QV7AddResourceLocationZIP", 2, "fun [S P] I", 0},
    {"QV7AddResourceLocationDirectory", 2, "fun [S S] I", 0},
}};

const std::array<NativeDefinition, QV7_RESOURCES_ROWS>& resourceRows()
{
  static const std::array<NativeDefinition, QV7_RESOURCES_ROWS> rows = QV7packageTable<kRows>([](const char* name) {
    // The group natives are asked first, and null sends the name on to the location natives.
    // QV7GroupList stops here, QV7AddResourceLocationZIP needs the second lookup.
    const NativeFunction built = QV7resourceGroupNative(name);
    return built ? built : QV7resourceLocationNative(name);
  });
  return rows;
}

}  // namespace

std::vector<std::string> QV7partitionPaths()
{
  std::vector<std::string> paths;
  for (auto* p = static_cast<const Packdir*>(QV7ww.SCgetExtra("FirstPack")); p; p = p->next) {
    // A copy is rewritten, so the list's own path stays as it is: packs\base comes out as
    // packs/base.
    std::string path = p->path;
    for (char& c : path)
      if (c == '\\') c = '/';
    paths.push_back(path);
  }
  return paths;
}

int KIVOloadResources(Mmachine* m, CBmachine*)
{
  const std::array<NativeDefinition, QV7_RESOURCES_ROWS>& rows = resourceRows();
  return QV7ww.PKhardpak2(m, "QV7Res.pkg", QV7_RESOURCES_ROWS, rows.data());
}

int KIVOfreeResources() { return 0; }
