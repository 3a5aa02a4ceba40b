// The transforms of one texture unit: scroll, scale, rotation, blend
// factor and animations. Technique, pass and unit are plain indices; a
// nil argument, a gone material and an absent pass give nil without a
// line. A unit index without unit makes the pass raise, which is written
// "An exception has occurred: %s\n" (mask 2); the blend factor instead
// reads 1.0 and sets nothing.
#include <string>
#include <unordered_map>

#include "plugins/qv7engine/natives/qv7_material_args.h"
#include "plugins/qv7engine/natives/qv7_material_natives.h"

using namespace QV7matArgs;
using QV7::SPass;

namespace {

// The pass of a native whose first three arguments are material,
// technique and pass, with every argument up to `needs` given.
SPass* passOf(Mmachine* m, int argc, int needs)
{
  if (anyNil(m, argc, needs)) return nullptr;
  QV7::SMaterial* material = materialOf(m, arg(m, argc, 0), false);
  return material ? passAt(material, arg(m, argc, 1), arg(m, argc, 2), Index::plain) : nullptr;
}
unsigned unitOf(Mmachine* m, int argc) { return indexOf(arg(m, argc, 3), Index::plain); }

template <float (SPass::*Get)(unsigned int) const>
int getter(Mmachine* m)
{
  SPass* pass = passOf(m, 4, 4);
  const unsigned unit = pass ? unitOf(m, 4) : 0;
  float value = 0;
  if (!pass || !guarded(2, [&] { value = (pass->*Get)(unit); })) return giveNil(m, 4);
  return give(m, 4, QV7args::floatWord(value));
}

template <void (SPass::*Set)(unsigned int, float)>
int setter(Mmachine* m)
{
  SPass* pass = passOf(m, 5, 5);
  if (!pass) return giveNil(m, 5);
  const unsigned unit = unitOf(m, 5);
  const float value = QV7args::floatOf(arg(m, 5, 4));
  if (!guarded(2, [&] { (pass->*Set)(unit, value); })) return giveNil(m, 5);
  return giveInt(m, 5, 1);
}

// Nil is 1.0; NaN and 0.0 are 0.0; above 1.0 is 1.0; the rest, negatives
// too, as given.
int QV7MaterialSetTextureBlendFactor(Mmachine* m)
{
  SPass* pass = passOf(m, 5, 4);
  if (!pass) return giveNil(m, 5);
  const unsigned unit = unitOf(m, 5);
  float factor = QV7args::floatOf(arg(m, 5, 4), 1.0f);
  if (factor > 1.0f) factor = 1.0f;
  if (!guarded(2, [&] { pass->SetTextureUnitColorBlendModeFactor(unit, factor); })) return giveNil(m, 5);
  return giveInt(m, 5, 1);
}

int QV7MaterialSetTextureScrollAnimation(Mmachine* m)
{
  SPass* pass = passOf(m, 6, 6);
  if (!pass) return giveNil(m, 6);
  const unsigned unit = unitOf(m, 6);
  const float u = QV7args::floatOf(arg(m, 6, 4)), v = QV7args::floatOf(arg(m, 6, 5));
  if (!guarded(2, [&] { pass->SetTextureScrollAnimation(unit, u, v); })) return giveNil(m, 6);
  return giveInt(m, 6, 1);
}

}  // namespace

NativeFunction QV7materialUnitNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7MaterialSetTextureUScroll", setter<&SPass::SetTextureUScroll>},
      {"QV7MaterialGetTextureUScroll", getter<&SPass::GetTextureUScroll>},
      {"QV7MaterialSetTextureVScroll", setter<&SPass::SetTextureVScroll>},
      {"QV7MaterialGetTextureVScroll", getter<&SPass::GetTextureVScroll>},
      {"QV7MaterialSetTextureUScale", setter<&SPass::SetTextureUScale>},
      {"QV7MaterialGetTextureUScale", getter<&SPass::GetTextureUScale>},
      {"QV7MaterialSetTextureVScale", setter<&SPass::SetTextureVScale>},
      {"QV7MaterialGetTextureVScale", getter<&SPass::GetTextureVScale>},
      {"QV7MaterialSetTextureRotate", setter<&SPass::SetTextureRotate>},
      {"QV7MaterialGetTextureRotate", getter<&SPass::GetTextureRotate>},
      {"QV7MaterialSetTextureBlendFactor", QV7MaterialSetTextureBlendFactor},
      {"QV7MaterialGetTextureBlendFactor", getter<&SPass::GetTextureUnitColorBlendModeFactor>},
      {"QV7MaterialSetTextureRotateAnimation", setter<&SPass::SetTextureRotateAnimation>},
      {"QV7MaterialSetTextureScrollAnimation", QV7MaterialSetTextureScrollAnimation},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
