// The light package: its 31 rows in their fixed order and the natives
// behind them. A setter reads its light and value, calls the one light
// operation of its meaning and answers 1; a getter answers what the light
// holds. A float word reads as single precision (NaN as 0.0) and a float
// result of 0.0 is the word 0.
#include <OgreVector.h>

#include <array>
#include <string>
#include <unordered_map>
#include <utility>

#include "kernel/package.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_pending.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/lighting/qv7_light.h"
#include "plugins/qv7engine/natives/qv7_light_natives.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using QV7::SLight;
using QV7args::arg;
using QV7args::floatOf;
using QV7args::floatWord;

namespace {

constexpr std::array<QV7packageRow, QV7_LIGHT_ROWS> kRows = {{
    {"QV7_POINT_LIGHT", -1, "I", SLight::SL_POINT},
    {"QV7_DIRECTIONAL_LIGHT", -1, "I", SLight::SL_DIRECTIONAL},
    {"QV7_SPOT_LIGHT", -1, "I", SLight::SL_SPOT},
    {"QV7_RECT_LIGHT", -1, "I", SLight::SL_RECTANGLE},
    {"QV7LightCreate", 2, "fun [QV7_SCENE S] QV7_OBJECT", 0},
    {"QV7LightSetType", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7LightGetType", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7LightSetDiffuseColor", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7LightGetDiffuseColor", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7LightSetPowerScale", 2, "fun [QV7_OBJECT F] I", 0},
    {"QV7LightSetShadowFarDistance", 2, "fun [QV7_OBJECT F] I", 0},
    {"QV7LightGetPowerScale", 1, "fun [QV7_OBJECT] F", 0},
    {"QV7LightGetShadowFarDistance", 1, "fun [QV7_OBJECT] F", 0},
    {"QV7LightSetVisible", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7LightGetVisible", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7LightSetAttenuation", 2, "fun [QV7_OBJECT [F F F F]] I", 0},
    {"QV7LightSetAttenuationAuto", 2, "fun [QV7_OBJECT F] I", 0},
    {"QV7LightGetAttenuation", 1, "fun [QV7_OBJECT] [F F F F]", 0},
    {"QV7LightSetSpecularColor", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7LightGetSpecularColor", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7LightSetSpotFallOff", 2, "fun [QV7_OBJECT F] I", 0},
    {"QV7LightGetSpotFallOff", 1, "fun [QV7_OBJECT] F", 0},
    {"QV7LightSetSpotInnerAngle", 2, "fun [QV7_OBJECT F] I", 0},
    {"QV7LightSetSpotOuterAngle", 2, "fun [QV7_OBJECT F] I", 0},
    {"QV7LightGetSpotInnerAngle", 1, "fun [QV7_OBJECT] F", 0},
    {"QV7LightGetSpotOuterAngle", 1, "fun [QV7_OBJECT] F", 0},
    {"QV7LightSetSpotRange", 2, "fun [QV7_OBJECT [F F F]] I", 0},
    {"QV7LightSetSourceSize", 2, "fun [QV7_OBJECT [F F]] I", 0},
    {"QV7LightGetSourceSize", 1, "fun [QV7_OBJECT] [F F]", 0},
    {"QV7LightSetVolumetric", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7LightGetVolumetric", 1, "fun [QV7_OBJECT] I", 0},
}};

constexpr const char* kExceptionLine = "An exception has occurred : %s\n";

// Runs f; an engine or renderer exception is logged with its description
// (mask 16, a blank before the colon) and false comes back.
template <class F>
bool guarded(F&& f)
{
  return QV7guardedWith(kExceptionLine, std::forward<F>(f));
}

// The light a value holds; null for nil, a node that is gone or a node of
// another kind.
SLight* lightOf(Mmachine* m, int32_t value)
{
  if (value == NIL) return nullptr;
  auto* node = static_cast<QV7::SNode*>(QV7ww.MMreadPointer(m, value));
  if (!node || node->GetNodeType() != QV7::SNode::SO_LIGHT) return nullptr;
  return static_cast<SLight*>(node);
}

int give(Mmachine* m, int argc, int32_t result) { return QV7args::answer(m, argc, result); }
int giveNil(Mmachine* m, int argc) { return give(m, argc, NIL); }

// (light, value): set(m, light, value) on a light with a value that is not
// nil, then 1. A nil light or value, a light that is gone or a node of
// another kind, a set that refuses its value (false) or one that throws
// give nil.
template <class Set>
int setWith(Mmachine* m, Set set)
{
  const int32_t lightWord = arg(m, 2, 0);
  const int32_t value = arg(m, 2, 1);
  SLight* light = value == NIL ? nullptr : lightOf(m, lightWord);
  bool done = false;
  if (!light || !guarded([&] { done = set(m, light, value); }) || !done) return giveNil(m, 2);
  return give(m, 2, ITOO(1));
}

template <void (SLight::*Set)(float)>
int floatSetter(Mmachine* m)
{
  return setWith(m, [](Mmachine*, SLight* light, int32_t value) {
    (light->*Set)(floatOf(value));
    return true;
  });
}

template <void (SLight::*Set)(int)>
int colourSetter(Mmachine* m)
{
  return setWith(m, [](Mmachine*, SLight* light, int32_t value) {
    (light->*Set)(OTOI(value));
    return true;
  });
}

// (light, flag): on for any value but 0, nil included. A nil light answers
// 0 rather than nil.
template <void (SLight::*Set)(bool)>
int switchSetter(Mmachine* m)
{
  const int32_t lightWord = arg(m, 2, 0);
  const int32_t flag = arg(m, 2, 1);
  if (lightWord == NIL) return give(m, 2, ITOO(0));
  SLight* light = lightOf(m, lightWord);
  if (!light || !guarded([&] { (light->*Set)(flag == NIL || OTOI(flag) != 0); })) return giveNil(m, 2);
  return give(m, 2, ITOO(1));
}

// (light): read(light) as the result; nil for a light that is not there.
template <class Read>
int getWith(Mmachine* m, Read read)
{
  SLight* light = lightOf(m, arg(m, 1, 0));
  if (!light) return giveNil(m, 1);
  return give(m, 1, read(light));
}

template <int (SLight::*Get)() const>
int intGetter(Mmachine* m)
{
  return getWith(m, [](SLight* light) { return ITOO((light->*Get)()); });
}
template <float (SLight::*Get)() const>
int floatGetter(Mmachine* m)
{
  return getWith(m, [](SLight* light) { return floatWord((light->*Get)()); });
}
template <bool (SLight::*Get)() const>
int flagGetter(Mmachine* m)
{
  return getWith(m, [](SLight* light) { return ITOO((light->*Get)() ? 1 : 0); });
}

// Gives a new tuple of the floats, by QV7args::giveBuilt: nil and -1 when
// the heap cannot hold it.
int giveFloats(Mmachine* m, const float* f, int n)
{
  return QV7args::giveBuilt(m, 1, [&] {
    for (int i = 0; i < n; i++)
      if (QV7ww.MMpush(m, floatWord(f[i])) < 0) return false;
    return QV7args::makeTuple(m, n);
  });
}

// (scene, name): a point light node of the name, bound under the scene's
// object on that object's channel.
int QV7LightCreate(Mmachine* m)
{
  return QV7sceneArgs::createNode(
      m, [](QV7::SScene* scene, const std::string& name) { return scene->CreateLight(name); });
}

// (light, type). The light refuses a type outside 0 to 3 by throwing, so
// the range is checked here and told in the log.
int QV7LightSetType(Mmachine* m)
{
  const int32_t lightWord = arg(m, 2, 0);
  const int32_t typeWord = arg(m, 2, 1);
  if (lightWord == NIL || typeWord == NIL) {
    QV7ww.MMechostr(16, "l==NIL\n");
    return giveNil(m, 2);
  }
  SLight* light = lightOf(m, lightWord);
  if (!light) return giveNil(m, 2);
  const int type = OTOI(typeWord);
  if (type < SLight::SL_POINT || type > SLight::SL_RECTANGLE) {
    QV7ww.MMechostr(16, "QV7LightSetType: light type %d is not 0 to 3\n", type);
    return giveNil(m, 2);
  }
  if (!guarded([&] { light->SetType(type); })) return giveNil(m, 2);
  return give(m, 2, ITOO(1));
}

int QV7LightGetType(Mmachine* m)
{
  if (arg(m, 1, 0) == NIL) {
    QV7ww.MMechostr(16, "l==NIL\n");
    return giveNil(m, 1);
  }
  return intGetter<&SLight::GetType>(m);
}

// (light, [range constant linear quadratic]): a nil element reads 0.0.
int QV7LightSetAttenuation(Mmachine* m)
{
  return setWith(m, [](Mmachine* m, SLight* light, int32_t tuple) {
    float f[4];
    for (int i = 0; i < 4; i++) f[i] = floatOf(QV7args::field(m, tuple, i));
    light->SetAttenuation(f[0], f[1], f[2], f[3]);
    return true;
  });
}

int QV7LightGetAttenuation(Mmachine* m)
{
  SLight* light = lightOf(m, arg(m, 1, 0));
  if (!light) return giveNil(m, 1);
  const Ogre::Vector4 a = light->GetAttenuation();
  return giveFloats(m, a.ptr(), 4);
}

// The n elements of a tuple, all of them there; false (nothing read) when
// one is nil.
bool elementsOf(Mmachine* m, int32_t tuple, int n, float* out)
{
  int32_t w[4];
  for (int i = 0; i < n; i++)
    if ((w[i] = QV7args::field(m, tuple, i)) == NIL) return false;
  for (int i = 0; i < n; i++) out[i] = floatOf(w[i]);
  return true;
}

// (light, [inner outer falloff]), set in that order.
int QV7LightSetSpotRange(Mmachine* m)
{
  return setWith(m, [](Mmachine* m, SLight* light, int32_t tuple) {
    float f[3];
    if (!elementsOf(m, tuple, 3, f)) return false;
    light->SetSpotlightInnerAngle(f[0]);
    light->SetSpotlightOuterAngle(f[1]);
    light->SetSpotlightFalloff(f[2]);
    return true;
  });
}

// (light, [width height]).
int QV7LightSetSourceSize(Mmachine* m)
{
  return setWith(m, [](Mmachine* m, SLight* light, int32_t tuple) {
    float f[2];
    if (!elementsOf(m, tuple, 2, f)) return false;
    light->SetSourceSize(f[0], f[1]);
    return true;
  });
}

int QV7LightGetSourceSize(Mmachine* m)
{
  SLight* light = lightOf(m, arg(m, 1, 0));
  if (!light) return giveNil(m, 1);
  const std::pair<float, float> size = light->GetSourceSize();
  const float f[2] = {size.first, size.second};
  return giveFloats(m, f, 2);
}

NativeFunction lightNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7LightCreate", QV7LightCreate},
      {"QV7LightSetType", QV7LightSetType},
      {"QV7LightGetType", QV7LightGetType},
      {"QV7LightSetDiffuseColor", colourSetter<&SLight::SetDiffuseColour>},
      {"QV7LightGetDiffuseColor", intGetter<&SLight::GetDiffuseColour>},
      {"QV7LightSetPowerScale", floatSetter<&SLight::SetPowerScale>},
      {"QV7LightSetShadowFarDistance", floatSetter<&SLight::SetShadowFarDistance>},
      {"QV7LightGetPowerScale", floatGetter<&SLight::GetPowerScale>},
      {"QV7LightGetShadowFarDistance", floatGetter<&SLight::GetShadowFarDistance>},
      {"QV7LightSetVisible", switchSetter<&SLight::SetVisible>},
      {"QV7LightGetVisible", flagGetter<&SLight::GetVisible>},
      {"QV7LightSetAttenuation", QV7LightSetAttenuation},
      {"QV7LightSetAttenuationAuto", floatSetter<&SLight::SetAttenuation>},
      {"QV7LightGetAttenuation", QV7LightGetAttenuation},
      {"QV7LightSetSpecularColor", colourSetter<&SLight::SetSpecularColour>},
      {"QV7LightGetSpecularColor", intGetter<&SLight::GetSpecularColour>},
      {"QV7LightSetSpotFallOff", floatSetter<&SLight::SetSpotlightFalloff>},
      {"QV7LightGetSpotFallOff", floatGetter<&SLight::GetSpotlightFalloff>},
      {"QV7LightSetSpotInnerAngle", floatSetter<&SLight::SetSpotlightInnerAngle>},
      {"QV7LightSetSpotOuterAngle", floatSetter<&SLight::SetSpotlightOuterAngle>},
      {"QV7LightGetSpotInnerAngle", floatGetter<&SLight::GetSpotlightInnerAngle>},
      {"QV7LightGetSpotOuterAngle", floatGetter<&SLight::GetSpotlightOuterAngle>},
      {"QV7LightSetSpotRange", QV7LightSetSpotRange},
      {"QV7LightSetSourceSize", QV7LightSetSourceSize},
      {"QV7LightGetSourceSize", QV7LightGetSourceSize},
      {"QV7LightSetVolumetric", switchSetter<&SLight::SetVolumetric>},
      {"QV7LightGetVolumetric", flagGetter<&SLight::GetVolumetric>},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}

const std::array<NativeDefinition, QV7_LIGHT_ROWS>& lightRows()
{
  static const std::array<NativeDefinition, QV7_LIGHT_ROWS> rows = QV7packageTable<kRows>(lightNative);
  return rows;
}

}  // namespace

int KIVOloadLight(Mmachine* m, CBmachine*)
{
  const std::array<NativeDefinition, QV7_LIGHT_ROWS>& rows = lightRows();
  return QV7ww.PKhardpak2(m, "QV7Light.pkg", QV7_LIGHT_ROWS, rows.data());
}

int KIVOfreeLight() { return 0; }
