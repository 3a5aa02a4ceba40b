// The fixed render state of one pass: alpha rejection, depth, colour
// write, blending, culling, vertex colours, polygon mode, point size and
// lighting. The pass is addressed by plain indices; a gone material and an
// absent pass give nil without a line; values go to the pass unchanged,
// which applies them and refreshes what was generated for it.
#include <string>
#include <type_traits>
#include <unordered_map>

#include "plugins/qv7engine/natives/qv7_material_args.h"
#include "plugins/qv7engine/natives/qv7_material_natives.h"

using namespace QV7matArgs;
using QV7::SPass;

namespace {

// The pass of a native whose first three arguments are material,
// technique and pass; null when one is nil, the material gone or the pass
// absent.
SPass* passOf(Mmachine* m, int argc)
{
  if (anyNil(m, argc, 3)) return nullptr;
  QV7::SMaterial* material = materialOf(m, arg(m, argc, 0), false);
  return material ? passAt(material, arg(m, argc, 1), arg(m, argc, 2), Index::plain) : nullptr;
}

// Runs apply on the pass; 1, or nil after a failure (always written).
template <class Apply>
int setOn(Mmachine* m, int argc, SPass* pass, Apply apply)
{
  if (!pass || !guarded(2, [&] { apply(pass); })) return giveNil(m, argc);
  return giveInt(m, argc, 1);
}

int32_t wordOf(bool v) { return ITOO(v ? 1 : 0); }
int32_t wordOf(unsigned char v) { return ITOO(v); }
int32_t wordOf(float v) { return QV7args::floatWord(v); }
template <class E>
  requires std::is_enum_v<E>
int32_t wordOf(E v)
{
  return ITOO(static_cast<int>(v));
}

template <auto Get>
int getter(Mmachine* m)
{
  SPass* pass = passOf(m, 3);
  int32_t result = NIL;
  if (!pass || !guarded(2, [&] { result = wordOf((pass->*Get)()); })) return giveNil(m, 3);
  return give(m, 3, result);
}

// How a flag argument reads: true only for 1 (nil refused), for every
// integer but 0 (nil refused), or for integers of 1 and more (nil false).
enum class Rule { exact, nonZero, atLeastOne };
template <void (SPass::*Set)(bool), Rule R>
int flagSetter(Mmachine* m)
{
  const int32_t word = arg(m, 4, 3);
  if (R != Rule::atLeastOne && word == NIL) return giveNil(m, 4);
  const bool on = R == Rule::exact ? OTOI(word) == 1 : R == Rule::nonZero ? OTOI(word) != 0 : QV7args::flagOf(word);
  return setOn(m, 4, passOf(m, 4), [on](SPass* pass) { (pass->*Set)(on); });
}

int QV7MaterialSetPassDepthFunction(Mmachine* m)
{
  const int32_t word = arg(m, 4, 3);
  if (word == NIL) return giveNil(m, 4);
  const auto function = static_cast<SPass::CompareFunction>(OTOI(word));
  return setOn(m, 4, passOf(m, 4), [function](SPass* pass) { pass->SetDepthFunction(function); });
}

// (material, technique, pass, function, value, coverage): each nil keeps
// the pass's own; the value keeps its low 8 bits; coverage only for 1.
int QV7MaterialSetPassAlphaRejection(Mmachine* m)
{
  const int32_t function = arg(m, 6, 3), value = arg(m, 6, 4), coverage = arg(m, 6, 5);
  return setOn(m, 6, passOf(m, 6), [=](SPass* pass) {
    const SPass::CompareFunction f =
        function == NIL ? pass->GetAlphaRejectionFunction() : static_cast<SPass::CompareFunction>(OTOI(function));
    const unsigned char v = value == NIL ? pass->GetAlphaRejectionValue() : static_cast<unsigned char>(OTOI(value));
    const bool c = coverage == NIL ? pass->GetAlphaToCoverage() : OTOI(coverage) == 1;
    pass->SetAlphaRejection(f, v, c);
  });
}

SPass::SceneBlendFactor factorOr(int32_t word, SPass::SceneBlendFactor current)
{
  return word == NIL ? current : static_cast<SPass::SceneBlendFactor>(OTOI(word));
}

// (material, technique, pass, source, destination, source alpha,
// destination alpha): both alpha factors nil blend alpha as colour; a nil
// factor otherwise keeps the pass's own.
int QV7MaterialSetPassSceneBlending(Mmachine* m)
{
  const int32_t source = arg(m, 7, 3), dest = arg(m, 7, 4), sourceAlpha = arg(m, 7, 5), destAlpha = arg(m, 7, 6);
  return setOn(m, 7, passOf(m, 7), [=](SPass* pass) {
    const SPass::SceneBlendFactor s = factorOr(source, pass->GetSourceBlendFactor());
    const SPass::SceneBlendFactor d = factorOr(dest, pass->GetDestBlendFactor());
    if (sourceAlpha == NIL && destAlpha == NIL) {
      pass->SetSceneBlending(s, d);
      return;
    }
    pass->SetSceneBlending(s, d, factorOr(sourceAlpha, pass->GetSourceBlendFactorAlpha()),
                           factorOr(destAlpha, pass->GetDestBlendFactorAlpha()));
  });
}

// (material, technique, pass, colour operation, alpha operation): each nil
// keeps the pass's own.
int QV7MaterialSetPassSceneBlendingOperation(Mmachine* m)
{
  const int32_t colour = arg(m, 5, 3), alpha = arg(m, 5, 4);
  return setOn(m, 5, passOf(m, 5), [=](SPass* pass) {
    auto operationOr = [](int32_t word, SPass::SceneBlendOperation current) {
      return word == NIL ? current : static_cast<SPass::SceneBlendOperation>(OTOI(word));
    };
    pass->SetSceneBlendingOperation(operationOr(colour, pass->GetSceneBlendingOperation()),
                                    operationOr(alpha, pass->GetSceneBlendingOperationAlpha()));
  });
}

// Nil is solid.
int QV7MaterialSetPassPolygonMode(Mmachine* m)
{
  const auto mode = static_cast<SPass::PolygonMode>(QV7args::intOf(arg(m, 4, 3), SPass::QV7_POLYGONMODE_SOLID));
  return setOn(m, 4, passOf(m, 4), [mode](SPass* pass) { pass->SetPolygonMode(mode); });
}

// Nil is 1.0, NaN 0.0.
int QV7MaterialSetPassPointSize(Mmachine* m)
{
  const float size = QV7args::floatOf(arg(m, 4, 3), 1.0f);
  return setOn(m, 4, passOf(m, 4), [size](SPass* pass) { pass->SetPointSize(size); });
}

}  // namespace

NativeFunction QV7materialPassNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7MaterialSetPassAlphaRejection", QV7MaterialSetPassAlphaRejection},
      {"QV7MaterialGetPassAlphaRejectionFunction", getter<&SPass::GetAlphaRejectionFunction>},
      {"QV7MaterialGetPassAlphaRejectionValue", getter<&SPass::GetAlphaRejectionValue>},
      {"QV7MaterialGetPassAlphaToCoverage", getter<&SPass::GetAlphaToCoverage>},
      {"QV7MaterialGetPassDepthCheckEnabled", getter<&SPass::GetDepthCheckEnabled>},
      {"QV7MaterialSetPassDepthCheckEnabled", flagSetter<&SPass::SetDepthCheckEnabled, Rule::exact>},
      {"QV7MaterialGetPassDepthWriteEnabled", getter<&SPass::GetDepthWriteEnabled>},
      {"QV7MaterialSetPassDepthWriteEnabled", flagSetter<&SPass::SetDepthWriteEnabled, Rule::exact>},
      {"QV7MaterialGetPassDepthFunction", getter<&SPass::GetDepthFunction>},
      {"QV7MaterialSetPassDepthFunction", QV7MaterialSetPassDepthFunction},
      {"QV7MaterialGetPassColourWriteEnabled", getter<&SPass::GetColourWriteEnabled>},
      {"QV7MaterialSetPassColourWriteEnabled", flagSetter<&SPass::SetColourWriteEnabled, Rule::nonZero>},
      {"QV7MaterialGetPassSourceBlendFactor", getter<&SPass::GetSourceBlendFactor>},
      {"QV7MaterialGetPassDestBlendFactor", getter<&SPass::GetDestBlendFactor>},
      {"QV7MaterialGetPassSourceBlendFactorAlpha", getter<&SPass::GetSourceBlendFactorAlpha>},
      {"QV7MaterialGetPassDestBlendFactorAlpha", getter<&SPass::GetDestBlendFactorAlpha>},
      {"QV7MaterialSetPassSceneBlending", QV7MaterialSetPassSceneBlending},
      {"QV7MaterialGetPassSceneBlendingOperation", getter<&SPass::GetSceneBlendingOperation>},
      {"QV7MaterialGetPassSceneBlendingOperationAlpha", getter<&SPass::GetSceneBlendingOperationAlpha>},
      {"QV7MaterialSetPassSceneBlendingOperation", QV7MaterialSetPassSceneBlendingOperation},
      {"QV7MaterialSetPassCullingEnable", flagSetter<&SPass::SetCullingMode, Rule::atLeastOne>},
      {"QV7MaterialGetPassCullingEnable", getter<&SPass::GetCullingMode>},
      {"QV7MaterialSetPassUseVertexColor", flagSetter<&SPass::SetUseVertexColor, Rule::atLeastOne>},
      {"QV7MaterialGetPassUseVertexColor", getter<&SPass::GetUseVertexColor>},
      {"QV7MaterialSetPassPolygonMode", QV7MaterialSetPassPolygonMode},
      {"QV7MaterialGetPassPolygonMode", getter<&SPass::GetPolygonMode>},
      {"QV7MaterialSetPassPointSize", QV7MaterialSetPassPointSize},
      {"QV7MaterialGetPassPointSize", getter<&SPass::GetPointSize>},
      {"QV7MaterialSetPassLighting", flagSetter<&SPass::SetLightingEnabled, Rule::atLeastOne>},
      {"QV7MaterialGetPassLighting", getter<&SPass::GetLightingEnabled>},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
