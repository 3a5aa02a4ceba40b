// A material's techniques and their passes: counted, named and found by
// index and name, added, removed and given a scheme. Removing keeps the
// indices: the renderer technique or pass stays where it is and its index
// addresses nothing from then on, so the counts skip it.
#include <string>
#include <unordered_map>

#include "plugins/qv7engine/natives/qv7_material_args.h"
#include "plugins/qv7engine/natives/qv7_material_natives.h"

using namespace QV7matArgs;
using QV7::SMaterial;
using QV7::STechnique;

namespace {

// The material of a native whose arguments are all needed; null (after
// the gone line, when loud) when one is nil or the material is gone.
SMaterial* needed(Mmachine* m, int argc, int needs, bool loud)
{
  if (anyNil(m, argc, needs)) return nullptr;
  return materialOf(m, arg(m, argc, 0), loud);
}

int QV7MaterialNumberOfTechniques(Mmachine* m)
{
  SMaterial* material = needed(m, 1, 1, true);
  int count = 0;
  if (!material || !guarded(16, [&] {
        for (unsigned i = 0, n = material->GetNumTechniques(); i < n; i++)
          if (material->GetTechnique(i)) count++;
      }))
    return giveNil(m, 1);
  return giveInt(m, 1, count);
}

// 0 for an absent technique and after a failure.
int QV7MaterialNumberOfPassesByTechnique(Mmachine* m)
{
  SMaterial* material = needed(m, 2, 2, true);
  if (!material) return giveNil(m, 2);
  int count = 0;
  if (!guardedLine("QV7MaterialNumberOfPassesByTechnique technique or pass error\n", [&] {
        if (STechnique* technique = techniqueAt(material, arg(m, 2, 1), Index::clamped))
          for (unsigned i = 0, n = technique->GetNumPasses(); i < n; i++)
            if (technique->GetPass(i)) count++;
      }))
    count = 0;
  return giveInt(m, 2, count);
}

// The renderer technique's name.
int QV7MaterialTechniqueGetNameByIndex(Mmachine* m)
{
  SMaterial* material = needed(m, 2, 2, true);
  STechnique* technique = material ? techniqueAt(material, arg(m, 2, 1), Index::clamped) : nullptr;
  std::string name;
  if (!technique || !guardedPass("QV7MaterialTechniqueGetNameByIndex",
                                 [&] { name = technique->GetOgreTechniquePointer()->getName(); }))
    return giveNil(m, 2);
  return giveText(m, 2, name);
}

// The renderer pass's name.
int QV7MaterialPassGetNameByIndex(Mmachine* m)
{
  SMaterial* material = needed(m, 3, 3, true);
  QV7::SPass* pass = material ? passAt(material, arg(m, 3, 1), arg(m, 3, 2), Index::clamped) : nullptr;
  std::string name;
  if (!pass || !guardedPass("QV7MaterialPassGetNameByIndex", [&] { name = pass->GetOgrePassPointer()->getName(); }))
    return giveNil(m, 3);
  return giveText(m, 3, name);
}

// The material of a by-name lookup; null, after its line, for a material
// gone or without renderer material.
SMaterial* withRenderer(Mmachine* m, int argc)
{
  SMaterial* material = needed(m, argc, argc, true);
  if (material && !material->getOgreMaterialPointer()) {
    QV7ww.MMechostr(16, "Ogre Material is NULL\n");
    return nullptr;
  }
  return material;
}

// -1 when no technique bears the name.
int QV7MaterialTechniqueGetIndexByName(Mmachine* m)
{
  SMaterial* material = withRenderer(m, 2);
  if (!material) return giveNil(m, 2);
  const std::string name = QV7args::textOf(m, arg(m, 2, 1));
  int index = -1;
  if (!guarded(16, [&] { index = material->GetTechniqueIndexByName(name); })) return giveNil(m, 2);
  return giveInt(m, 2, index);
}

// -1 when no pass bears the name; nil for an absent technique.
int QV7MaterialPassGetIndexByName(Mmachine* m)
{
  SMaterial* material = withRenderer(m, 3);
  STechnique* technique = material ? techniqueAt(material, arg(m, 3, 1), Index::clamped) : nullptr;
  if (!technique) return giveNil(m, 3);
  const std::string name = QV7args::textOf(m, arg(m, 3, 2));
  int index = -1;
  if (!guardedLine("QV7MaterialPassGetIndexByName technique error\n",
                   [&] { index = technique->GetPassIndexByName(name); }))
    return giveNil(m, 3);
  return giveInt(m, 3, index);
}

// The changing natives: plain indices, a gone material silent, failures
// always written; 1 also when the index addresses nothing.
template <class Apply>
int change(Mmachine* m, int argc, int needs, Apply apply)
{
  SMaterial* material = needed(m, argc, needs, false);
  if (!material || !guarded(2, [&] { apply(material); })) return giveNil(m, argc);
  return giveInt(m, argc, 1);
}

int QV7MaterialAddTechnique(Mmachine* m)
{
  return change(m, 1, 1, [](SMaterial* material) { material->AddTechnique(); });
}

int QV7MaterialRemoveTechnique(Mmachine* m)
{
  const unsigned index = arg(m, 2, 1) == NIL ? 0 : indexOf(arg(m, 2, 1), Index::plain);
  return change(m, 2, 2, [index](SMaterial* material) { material->RemoveTechnique(index); });
}

int QV7MaterialAddPass(Mmachine* m)
{
  const int32_t t = arg(m, 2, 1);
  return change(m, 2, 2, [t](SMaterial* material) {
    if (STechnique* technique = techniqueAt(material, t, Index::plain)) technique->AddPass();
  });
}

int QV7MaterialRemovePass(Mmachine* m)
{
  const int32_t t = arg(m, 3, 1);
  const int32_t p = arg(m, 3, 2);
  return change(m, 3, 3, [t, p](SMaterial* material) {
    if (STechnique* technique = techniqueAt(material, t, Index::plain))
      technique->RemovePass(indexOf(p, Index::plain));
  });
}

// A nil scheme is the empty one, which the technique stores as its legacy
// scheme.
int QV7MaterialSetTechniqueSchemeName(Mmachine* m)
{
  const int32_t t = arg(m, 3, 1);
  const int32_t word = arg(m, 3, 2);
  const std::string scheme = word == NIL ? std::string() : QV7args::textOf(m, word);
  return change(m, 3, 2, [t, &scheme](SMaterial* material) {
    if (STechnique* technique = techniqueAt(material, t, Index::plain)) technique->SetSchemeName(scheme);
  });
}

}  // namespace

NativeFunction QV7materialListNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7MaterialNumberOfTechniques", QV7MaterialNumberOfTechniques},
      {"QV7MaterialNumberOfPassesByTechnique", QV7MaterialNumberOfPassesByTechnique},
      {"QV7MaterialTechniqueGetNameByIndex", QV7MaterialTechniqueGetNameByIndex},
      {"QV7MaterialTechniqueGetIndexByName", QV7MaterialTechniqueGetIndexByName},
      {"QV7MaterialPassGetNameByIndex", QV7MaterialPassGetNameByIndex},
      {"QV7MaterialPassGetIndexByName", QV7MaterialPassGetIndexByName},
      {"QV7MaterialAddTechnique", QV7MaterialAddTechnique},
      {"QV7MaterialRemoveTechnique", QV7MaterialRemoveTechnique},
      {"QV7MaterialSetTechniqueSchemeName", QV7MaterialSetTechniqueSchemeName},
      {"QV7MaterialAddPass", QV7MaterialAddPass},
      {"QV7MaterialRemovePass", QV7MaterialRemovePass},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
