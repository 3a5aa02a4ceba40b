// The material script natives: a material exported with its script's
// other materials, the script a material came from, how many loaded
// materials came from a script, and a script rewritten from them. Paths
// reach the material layer in generic form. A renderer failure of a write
// gives nil after "An exception has occurred: %s\n" (mask 2); nil and
// empty arguments give nil without a line.
#include <filesystem>
#include <string>
#include <unordered_map>

#include "plugins/qv7engine/natives/qv7_material_args.h"
#include "plugins/qv7engine/natives/qv7_material_natives.h"

using namespace QV7matArgs;

namespace {

std::string genericPath(Mmachine* m, int32_t word)
{
  if (word == NIL) return std::string();
  return std::filesystem::path(QV7args::textOf(m, word)).generic_string();
}

// (material, file); a nil file is the material's own script.
int QV7MaterialExport(Mmachine* m)
{
  if (arg(m, 2, 0) == NIL) return giveNil(m, 2);
  QV7::SMaterial* material = materialOf(m, arg(m, 2, 0), false);
  if (!material) return giveNil(m, 2);
  const std::string path = genericPath(m, arg(m, 2, 1));
  if (!guarded(2, [&] { material->WriteMaterialFile(path); })) return giveNil(m, 2);
  return giveInt(m, 2, 1);
}

// The origin as the renderer recorded it; nil for a material no script
// defined.
int QV7MaterialGetScriptPath(Mmachine* m)
{
  if (arg(m, 1, 0) == NIL) return giveNil(m, 1);
  QV7::SMaterial* material = materialOf(m, arg(m, 1, 0), false);
  if (!material) return giveNil(m, 1);
  const Ogre::MaterialPtr ogre = material->getOgreMaterialPointer();
  if (!ogre) {
    QV7ww.MMechostr(16, "Ogre Material is NULL\n");
    return giveNil(m, 1);
  }
  if (ogre->getOrigin().empty()) return giveNil(m, 1);
  return giveText(m, 1, ogre->getOrigin());
}

// Origins are compared byte for byte: no other case, no other separator.
int QV7MaterialCountInScript(Mmachine* m)
{
  const int32_t word = arg(m, 1, 0);
  if (word == NIL || QV7args::textOf(m, word).empty()) return giveNil(m, 1);
  return giveInt(m, 1, QV7::SMaterial::CountMaterialsInScript(genericPath(m, word)));
}

// A path no loaded material came from is the serializer's empty queue: a
// renderer exception, reported as the export reports its own.
int QV7MaterialRewriteScript(Mmachine* m)
{
  const int32_t word = arg(m, 1, 0);
  if (word == NIL || QV7args::textOf(m, word).empty()) return giveNil(m, 1);
  const std::string path = genericPath(m, word);
  if (!guarded(2, [&] { QV7::SMaterial::UpdateMaterialScript(path); })) return giveNil(m, 1);
  return giveInt(m, 1, 1);
}

}  // namespace

NativeFunction QV7materialScriptNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7MaterialExport", QV7MaterialExport},
      {"QV7MaterialGetScriptPath", QV7MaterialGetScriptPath},
      {"QV7MaterialCountInScript", QV7MaterialCountInScript},
      {"QV7MaterialRewriteScript", QV7MaterialRewriteScript},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
