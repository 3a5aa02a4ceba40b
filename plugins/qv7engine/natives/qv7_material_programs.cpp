// The named constants of one pass's vertex and fragment programs: listed
// as [name type] tuples in name order, bound to the renderer's automatic
// values, or set from a text. The pass is addressed by plain indices; nil
// arguments, a gone material and an absent pass give nil without a line,
// and every setter gives nil, set or not.
#include <string>
#include <unordered_map>

#include "plugins/qv7engine/natives/qv7_material_args.h"
#include "plugins/qv7engine/natives/qv7_material_natives.h"

using namespace QV7matArgs;
using QV7::SPass;

namespace {

SPass* passOf(Mmachine* m, int argc)
{
  QV7::SMaterial* material = materialOf(m, arg(m, argc, 0), false);
  return material ? passAt(material, arg(m, argc, 1), arg(m, argc, 2), Index::plain) : nullptr;
}

// The list of the constants; nil for none. Names are copied out first:
// the pushes may collect.
template <Ogre::GpuNamedConstants (SPass::*List)() const>
int listConstants(Mmachine* m)
{
  if (anyNil(m, 3, 3)) return giveNil(m, 3);
  SPass* pass = passOf(m, 3);
  Ogre::GpuNamedConstants constants;
  if (!pass || !guarded(2, [&] { constants = (pass->*List)(); })) return giveNil(m, 3);
  if (constants.map.empty()) return giveNil(m, 3);
  return QV7args::giveBuilt(m, 3, [&] {
    for (const auto& [name, definition] : constants.map) {
      if (QV7ww.Mpushstrbloc(m, name.c_str()) < 0 || QV7ww.MMpush(m, ITOO(definition.constType)) < 0) return false;
      if (!QV7args::makeTuple(m, 2)) return false;
    }
    if (QV7ww.MMpush(m, NIL) < 0) return false;
    for (size_t i = 0; i < constants.map.size(); i++)
      if (!QV7args::makeTuple(m, 2)) return false;
    return true;
  });
}

// (material, technique, pass, name, auto type, extra); a nil extra is 0.
template <void (SPass::*Bind)(const std::string&, Ogre::GpuProgramParameters::AutoConstantType, unsigned int)>
int bindAuto(Mmachine* m)
{
  if (anyNil(m, 6, 5)) return giveNil(m, 6);
  SPass* pass = passOf(m, 6);
  if (!pass) return giveNil(m, 6);
  const std::string name = QV7args::textOf(m, arg(m, 6, 3));
  const auto type = static_cast<Ogre::GpuProgramParameters::AutoConstantType>(OTOI(arg(m, 6, 4)));
  const auto extra = static_cast<unsigned int>(QV7args::intOf(arg(m, 6, 5), 0));
  guarded(2, [&] { (pass->*Bind)(name, type, extra); });
  return giveNil(m, 6);
}

// (material, technique, pass, name, value text).
template <void (SPass::*Set)(const std::string&, const std::string&)>
int setFromText(Mmachine* m)
{
  if (anyNil(m, 5, 5)) return giveNil(m, 5);
  SPass* pass = passOf(m, 5);
  if (!pass) return giveNil(m, 5);
  const std::string name = QV7args::textOf(m, arg(m, 5, 3));
  const std::string value = QV7args::textOf(m, arg(m, 5, 4));
  guarded(2, [&] { (pass->*Set)(name, value); });
  return giveNil(m, 5);
}

}  // namespace

NativeFunction QV7materialProgramNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7MaterialGetPassVertexProgramParameters", listConstants<&SPass::GetVertexProgramParameters>},
      {"QV7MaterialSetPassVertexProgramAutoParameter", bindAuto<&SPass::SetVertexProgramAutoParameter>},
      {"QV7MaterialSetPassVertexProgramParameter", setFromText<&SPass::SetVertexProgramParameter>},
      {"QV7MaterialGetPassFragmentProgramParameters", listConstants<&SPass::GetFragmentProgramParameters>},
      {"QV7MaterialSetPassFragmentProgramAutoParameter", bindAuto<&SPass::SetFragmentProgramAutoParameter>},
      {"QV7MaterialSetPassFragmentProgramParameter", setFromText<&SPass::SetFragmentProgramParameter>},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
