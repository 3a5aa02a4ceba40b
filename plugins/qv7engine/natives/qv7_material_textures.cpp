// The texture units of one pass: counted, named and found by name or map
// type, given a texture by index or by type, removed, and their texture
// given back as a script object. Technique, pass and unit are clamped
// indices. A gone material writes "material==NULL\n" (mask 16), a renderer
// exception the native's "<name> technique or pass error\n" (mask 16).
#include <string>
#include <unordered_map>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/natives/qv7_material_args.h"
#include "plugins/qv7engine/natives/qv7_material_natives.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using namespace QV7matArgs;
using QV7::SMaterial;
using QV7::SPass;

namespace {

// The material of a native whose first `needs` arguments are needed; null
// when one is nil or (after its line) the material is gone.
SMaterial* needed(Mmachine* m, int argc, int needs)
{
  if (anyNil(m, argc, needs)) return nullptr;
  return materialOf(m, arg(m, argc, 0), true);
}

// Runs use on the pass that the technique and pass arguments at tech and
// tech + 1 address, under the native's exception line; false after a
// failure or for an absent pass.
template <class Use>
bool onPass(Mmachine* m, int argc, int tech, SMaterial* material, const char* native, Use use)
{
  bool present = false;
  const bool ok = guardedPass(native, [&] {
    SPass* pass = passAt(material, arg(m, argc, tech), arg(m, argc, tech + 1), Index::clamped);
    if (!pass) return;
    present = true;
    use(pass);
  });
  return ok && present;
}

// 0 for an absent pass and after a failure; its own gone line.
int QV7MaterialNumberOfTexturesByTechniqueAndPass(Mmachine* m)
{
  if (anyNil(m, 3, 3)) return giveNil(m, 3);
  SMaterial* material = materialOf(m, arg(m, 3, 0), false);
  if (!material) {
    QV7ww.MMechostr(16, "QV7MaterialNumberOfTexturesByTechniqueAndPass material==NULL\n");
    return giveNil(m, 3);
  }
  int count = 0;
  if (!onPass(m, 3, 1, material, "QV7MaterialNumberOfTexturesByTechniqueAndPass",
              [&](SPass* pass) { count = static_cast<int>(pass->GetNumTextureUnitStates()); }))
    count = 0;
  return giveInt(m, 3, count);
}

// The empty string for an index without unit.
int QV7MaterialTextureUnitGetNameByIndex(Mmachine* m)
{
  SMaterial* material = needed(m, 4, 4);
  std::string name;
  if (!material || !onPass(m, 4, 1, material, "QV7MaterialTextureUnitGetNameByIndex", [&](SPass* pass) {
        name = pass->GetTextureUnitName(indexOf(arg(m, 4, 3), Index::clamped));
      }))
    return giveNil(m, 4);
  return giveText(m, 4, name);
}

// -1 for a name no unit bears, as the lookups of techniques and passes.
int QV7MaterialTextureUnitGetIndexByName(Mmachine* m)
{
  SMaterial* material = needed(m, 4, 4);
  if (!material) return giveNil(m, 4);
  if (!material->getOgreMaterialPointer()) {
    QV7ww.MMechostr(16, "Ogre Material is NULL\n");
    return giveNil(m, 4);
  }
  const std::string name = QV7args::textOf(m, arg(m, 4, 3));
  int index = -1;
  if (!onPass(m, 4, 1, material, "QV7MaterialTextureUnitGetIndexByName",
              [&](SPass* pass) { index = pass->GetTextureUnitIndexByName(name); }))
    return giveNil(m, 4);
  return giveInt(m, 4, index);
}

// Nil when no unit is of the type.
int QV7MaterialTextureUnitGetIndexByType(Mmachine* m)
{
  SMaterial* material = needed(m, 4, 4);
  const auto kind = static_cast<QV7::SShaderGenerator::ShaderMapType>(material ? OTOI(arg(m, 4, 3)) : 0);
  int index = -1;
  if (!material ||
      !onPass(m, 4, 1, material, "QV7MaterialTextureUnitGetIndexByType",
              [&](SPass* pass) { index = pass->GetTextureUnitByType(kind); }) ||
      index < 0)
    return giveNil(m, 4);
  return giveInt(m, 4, index);
}

// The texture a texture argument names: null for nil; false, after
// "texture==NULL\n" (mask 16), for a texture that is gone.
bool textureOf(Mmachine* m, int32_t value, QV7::STexture*& texture)
{
  texture = nullptr;
  if (value == NIL) return true;
  texture = static_cast<QV7::STexture*>(QV7ww.MMreadPointer(m, value));
  if (texture) return true;
  QV7ww.MMechostr(16, "texture==NULL\n");
  return false;
}

// (material, texture, technique, pass, unit): a nil unit is 0, a nil
// texture none. 1 also when the pass applied nothing.
int QV7MaterialSetTexture(Mmachine* m)
{
  SMaterial* material =
      arg(m, 5, 0) == NIL || arg(m, 5, 2) == NIL || arg(m, 5, 3) == NIL ? nullptr : materialOf(m, arg(m, 5, 0), true);
  QV7::STexture* texture = nullptr;
  if (!material || !textureOf(m, arg(m, 5, 1), texture)) return giveNil(m, 5);
  const int32_t unitWord = arg(m, 5, 4);
  const unsigned unit = unitWord == NIL ? 0 : indexOf(unitWord, Index::clamped);
  if (!onPass(m, 5, 2, material, "QV7MaterialSetTexture", [&](SPass* pass) { pass->SetTexture(unit, texture, ""); }))
    return giveNil(m, 5);
  return giveInt(m, 5, 1);
}

// (material, texture, technique, pass, map type): a nil texture is none.
int QV7MaterialSetTextureByType(Mmachine* m)
{
  SMaterial* material = arg(m, 5, 0) == NIL || arg(m, 5, 2) == NIL || arg(m, 5, 3) == NIL || arg(m, 5, 4) == NIL
                            ? nullptr
                            : materialOf(m, arg(m, 5, 0), true);
  QV7::STexture* texture = nullptr;
  if (!material || !textureOf(m, arg(m, 5, 1), texture)) return giveNil(m, 5);
  const auto kind = static_cast<QV7::SShaderGenerator::ShaderMapType>(OTOI(arg(m, 5, 4)));
  if (!onPass(m, 5, 2, material, "QV7MaterialSetTextureByType",
              [&](SPass* pass) { pass->SetTextureByType(texture, kind); }))
    return giveNil(m, 5);
  return giveInt(m, 5, 1);
}

// The unit's texture as a script object: the one already bound to it, or
// a new one on the scene object's channel, so each call gives the same.
int QV7MaterialGetTexture(Mmachine* m)
{
  SMaterial* material = needed(m, 4, 4);
  QV7::SScene* scene = material ? material->GetScene() : nullptr;
  int32_t channel = NIL;
  if (!scene || !QV7sceneArgs::channelOf(m, scene, channel)) return giveNil(m, 4);
  QV7::STexture* texture = nullptr;
  if (!onPass(m, 4, 1, material, "QV7MaterialGetTexture",
              [&](SPass* pass) { texture = pass->GetTexture(indexOf(arg(m, 4, 3), Index::clamped)); }) ||
      !texture)
    return giveNil(m, 4);
  const int32_t bound = QV7sceneArgs::objectOf(m, QV7T_TEXTURE, texture);
  if (bound != NIL) return give(m, 4, bound);
  for (int i = 0; i < 4; i++) QV7ww.MMpull(m);
  return createTexture(m, channel, texture, scene);
}

// 1 also for an index without unit.
int QV7MaterialRemoveTexture(Mmachine* m)
{
  SMaterial* material = needed(m, 4, 4);
  if (!material || !onPass(m, 4, 1, material, "QV7MaterialRemoveTexture",
                           [&](SPass* pass) { pass->RemoveTexture(indexOf(arg(m, 4, 3), Index::clamped)); }))
    return giveNil(m, 4);
  return giveInt(m, 4, 1);
}

}  // namespace

NativeFunction QV7materialTextureNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7MaterialNumberOfTexturesByTechniqueAndPass", QV7MaterialNumberOfTexturesByTechniqueAndPass},
      {"QV7MaterialTextureUnitGetNameByIndex", QV7MaterialTextureUnitGetNameByIndex},
      {"QV7MaterialTextureUnitGetIndexByName", QV7MaterialTextureUnitGetIndexByName},
      {"QV7MaterialSetTexture", QV7MaterialSetTexture},
      {"QV7MaterialGetTexture", QV7MaterialGetTexture},
      {"QV7MaterialSetTextureByType", QV7MaterialSetTextureByType},
      {"QV7MaterialRemoveTexture", QV7MaterialRemoveTexture},
      {"QV7MaterialTextureUnitGetIndexByType", QV7MaterialTextureUnitGetIndexByType},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
