// Material life, name, whole-material colours and flags, and the colours
// of one pass addressed by clamped indices. A material is made in a group
// of its scene and bound on the channel of the scene's object, as its
// child; its object's destroy callback deletes it through the scene.
#include <OgreLogManager.h>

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

// (scene, name, group): nil group is the scene's own; a "QV7/" group is
// taken as given. A refused creation is told to the renderer's log.
int QV7MaterialCreate(Mmachine* m)
{
  // Arguments lie with the last on top: of three, the scene is at depth 2, the name at depth 1 and
  // the group at depth 0.
  QV7::SScene* scene = QV7sceneArgs::sceneOf(m, arg(m, 3, 0));
  const int32_t nameWord = arg(m, 3, 1);
  int32_t channel;
  // The order matters: channelOf needs a scene that is not null, and the channel must be known
  // before anything is created, so that no material is made that cannot be bound.
  if (!scene || nameWord == NIL || !QV7sceneArgs::channelOf(m, scene, channel)) return giveNil(m, 3);
  const std::string group = QV7sceneArgs::groupOf(m, scene, arg(m, 3, 2), true);
  // Name and group are copied into strings of their own here, while the argument words still stand
  // on the stack.
  const std::string name = QV7args::textOf(m, nameWord);
  SMaterial* material = nullptr;
  try {
    // An exception of either kind leaves the pointer null, so a throw and a null return both take
    // the refusal path below.
    material = scene->CreateMaterial(group, name, false);
  } catch (const QV7::SException&) {
  } catch (const Ogre::Exception&) {
  }
  if (!material) {
    // The final true keeps the line off the debug console; the log still gets it at critical
    // level.
    Ogre::LogManager::getSingleton().logMessage("Can't Create Material! ", Ogre::LML_CRITICAL, true);
    return giveNil(m, 3);
  }
  // createMaterial is handed the stack without the arguments and its return value ends the native,
  // so none of the give helpers may follow; they would pull three arguments that are no longer
  // there.
  for (int i = 0; i < 3; i++) QV7ww.MMpull(m);
  return createMaterial(m, channel, material, scene);
}

// 1 whether or not an object was found to delete.
int QV7MaterialDestroy(Mmachine* m)
{
  const int32_t value = arg(m, 1, 0);
  if (value == NIL) return giveNil(m, 1);
  // The value's pointer is not read first, so a value whose material is already gone is accepted
  // as well and still yields 1.
  QV7ww.OBJdelTM(m, QV7plugin.types[QV7T_MATERIAL], value);
  return giveInt(m, 1, 1);
}

// The name is copied inside the guard and becomes a script string only afterwards, so a failing
// read leaves the stack as it was until giveNil answers.
int QV7MaterialGetName(Mmachine* m)
{
  const int32_t value = arg(m, 1, 0);
  SMaterial* material = value == NIL ? nullptr : materialOf(m, value, false);
  std::string name;
  if (!material || !guarded(16, [&] { name = material->GetName(); })) return giveNil(m, 1);
  return giveText(m, 1, name);
}

// (material, value) on the whole material; 1. Loud: a gone material is
// logged. A nil value counts as Nil, or gives nil when Refused.
enum class NilValue { zero, refused };
// Apply receives the word still encoded, since only the setter knows whether it is an integer or a
// float. With Nil refused it may decode without testing for nil; with zero it must cope with nil
// itself.
template <bool Loud, NilValue Nil, class Apply>
int onWhole(Mmachine* m, Apply apply)
{
  const int32_t value = arg(m, 2, 0);
  const int32_t word = arg(m, 2, 1);
  // Both nil tests come before materialOf, which must not be given nil; a refused nil therefore
  // writes no line, even when Loud.
  if (value == NIL || (Nil == NilValue::refused && word == NIL)) return giveNil(m, 2);
  SMaterial* material = materialOf(m, value, Loud);
  if (!material || !guarded(16, [&] { apply(material, word); })) return giveNil(m, 2);
  return giveInt(m, 2, 1);
}

// The setter is a template argument, so each instance is a plain function that fits the native
// table and the lambda needs no capture. A nil colour becomes 0. The setter's reference is to a
// temporary that ends with the call.
template <void (SMaterial::*Set)(const int&), bool Loud>
int setColour(Mmachine* m)
{
  return onWhole<Loud, NilValue::zero>(
      m, [](SMaterial* material, int32_t word) { (material->*Set)(QV7args::intOf(word, 0)); });
}

int QV7MaterialSetShininess(Mmachine* m)
{
  // Nil is refused because floatOf, unlike intOf, is given no fallback.
  return onWhole<true, NilValue::refused>(
      m, [](SMaterial* material, int32_t word) { material->SetShininess(QV7args::floatOf(word)); });
}

// True only for 1.
int QV7MaterialSetReceiveShadows(Mmachine* m)
{
  // 2 or -1 switches shadows off here, whereas the slice plane flag below takes 2 as on.
  return onWhole<true, NilValue::refused>(
      m, [](SMaterial* material, int32_t word) { material->SetReceiveShadows(OTOI(word) == 1); });
}

// Sets lighting, enabled only for 1.
int QV7MaterialIsLighting(Mmachine* m)
{
  // The 1 that comes back means the call went through, not that lighting is on: passing 0 turns it
  // off and still yields 1.
  return onWhole<true, NilValue::refused>(
      m, [](SMaterial* material, int32_t word) { material->SetLightingEnabled(OTOI(word) == 1); });
}

int QV7MaterialGetReceiveShadows(Mmachine* m)
{
  const int32_t value = arg(m, 1, 0);
  SMaterial* material = value == NIL ? nullptr : materialOf(m, value, true);
  bool on = false;
  // Nil means the state could not be read, 0 that it was read and is off.
  if (!material || !guarded(16, [&] { on = material->GetReceiveShadows(); })) return giveNil(m, 1);
  return giveInt(m, 1, on ? 1 : 0);
}

// True for integers of 1 and more; nil clears. A failure is always written.
int QV7MaterialSetIgnoreSlicePlane(Mmachine* m)
{
  const int32_t value = arg(m, 2, 0);
  if (value == NIL) return giveNil(m, 2);
  SMaterial* material = materialOf(m, value, false);
  // So 3 gives true, while 0, -1 and nil give false. As nil is a valid setting here, only the
  // material is tested for nil.
  const bool on = QV7args::flagOf(arg(m, 2, 1));
  if (!material || !guarded(2, [&] { material->SetIgnoreSlicePlane(on); })) return giveNil(m, 2);
  return giveInt(m, 2, 1);
}

// (material, technique, pass, value): clamped indices; a gone material is
// silent; nil for an absent pass; 1.
template <class Apply>
int setOnPass(Mmachine* m, const char* native, bool nilRefused, Apply apply)
{
  // The first three arguments are always needed; the value's nil is left to apply unless
  // nilRefused is set.
  if (anyNil(m, 4, 3) || (nilRefused && arg(m, 4, 3) == NIL)) return giveNil(m, 4);
  SMaterial* material = materialOf(m, arg(m, 4, 0), false);
  // Clamping sends negative indices to the first entry: technique -1, pass -4 addresses technique
  // 0, pass 0. An index past the count gives null and so a nil result, without a line.
  SPass* pass = material ? passAt(material, arg(m, 4, 1), arg(m, 4, 2), Index::clamped) : nullptr;
  const int32_t word = arg(m, 4, 3);
  // A failure writes the line built from native; the exception's own description is dropped.
  if (!pass || !guardedPass(native, [&] { apply(pass, word); })) return giveNil(m, 4);
  return giveInt(m, 4, 1);
}
// (material, technique, pass): a gone material is logged.
template <class Read>
int getOnPass(Mmachine* m, const char* native, Read read)
{
  if (anyNil(m, 3, 3)) return giveNil(m, 3);
  SMaterial* material = materialOf(m, arg(m, 3, 0), true);
  SPass* pass = material ? passAt(material, arg(m, 3, 1), arg(m, 3, 2), Index::clamped) : nullptr;
  int32_t result = NIL;
  // Read returns a word that is already encoded, which is why give follows and not giveInt, which
  // would encode it a second time.
  if (!pass || !guardedPass(native, [&] { result = read(pass); })) return giveNil(m, 3);
  return give(m, 3, result);
}

template <void (SPass::*Set)(const int&)>
int setPassColour(Mmachine* m, const char* native)
{
  // The false lets a nil colour through, and intOf turns it into 0.
  return setOnPass(m, native, false, [](SPass* pass, int32_t word) { (pass->*Set)(QV7args::intOf(word, 0)); });
}
template <int (SPass::*Get)() const>
int getPassColour(Mmachine* m, const char* native)
{
  return getOnPass(m, native, [](SPass* pass) { return ITOO((pass->*Get)()); });
}

int QV7MaterialSetAmbientByTechAndPass(Mmachine* m)
{
  // The text serves only the failure line; nothing ties it to the function's name or its table
  // key, so a rename has to change all three.
  return setPassColour<&SPass::SetAmbientColor>(m, "QV7MaterialSetAmbientByTechAndPass");
}
int QV7MaterialSetDiffuseByTechAndPass(Mmachine* m)
{
  return setPassColour<&SPass::SetDiffuseColor>(m, "QV7MaterialSetDiffuseByTechAndPass");
}
int QV7MaterialSetSpecularByTechAndPass(Mmachine* m)
{
  return setPassColour<&SPass::SetSpecularColor>(m, "QV7MaterialSetSpecularByTechAndPass");
}
int QV7MaterialSetSelfIlluminationByTechAndPass(Mmachine* m)
{
  return setPassColour<&SPass::SetSelfIlluminationColor>(m, "QV7MaterialSetSelfIlluminationByTechAndPass");
}
int QV7MaterialSetShininessByTechAndPass(Mmachine* m)
{
  // The true refuses a nil value before floatOf sees it.
  return setOnPass(m, "QV7MaterialSetShininessByTechAndPass", true,
                   [](SPass* pass, int32_t word) { pass->SetShininess(QV7args::floatOf(word)); });
}
int QV7MaterialGetDiffuseByTechAndPass(Mmachine* m)
{
  return getPassColour<&SPass::GetDiffuseColor>(m, "QV7MaterialGetDiffuseByTechAndPass");
}
int QV7MaterialGetAmbientByTechAndPass(Mmachine* m)
{
  return getPassColour<&SPass::GetAmbientColor>(m, "QV7MaterialGetAmbientByTechAndPass");
}
int QV7MaterialGetSpecularByTechAndPass(Mmachine* m)
{
  return getPassColour<&SPass::GetSpecularColor>(m, "QV7MaterialGetSpecularByTechAndPass");
}
int QV7MaterialGetSelfIlluminationByTechAndPass(Mmachine* m)
{
  return getPassColour<&SPass::GetSelfIlluminationColor>(m, "QV7MaterialGetSelfIlluminationByTechAndPass");
}
int QV7MaterialGetShininessByTechAndPass(Mmachine* m)
{
  // Shininess is a float, so it is encoded with floatWord where the colours use ITOO.
  return getOnPass(m, "QV7MaterialGetShininessByTechAndPass",
                   [](SPass* pass) { return QV7args::floatWord(pass->GetShininess()); });
}

}  // namespace

NativeFunction QV7materialNative(const char* name)
{
  // Built on the first call and kept from then on. Each lookup makes a std::string of name, which
  // therefore must not be null. Among the four whole-material colours only ambient is silent about
  // a gone material.
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7MaterialCreate", QV7MaterialCreate},
      {"QV7MaterialDestroy", QV7MaterialDestroy},
      {"QV7MaterialGetName", QV7MaterialGetName},
      {"QV7MaterialSetAmbient", setColour<&SMaterial::SetAmbientColor, false>},
      {"QV7MaterialSetDiffuse", setColour<&SMaterial::SetDiffuseColor, true>},
      {"QV7MaterialSetSpecular", setColour<&SMaterial::SetSpecularColor, true>},
      {"QV7MaterialSetSelfIllumination", setColour<&SMaterial::SetSelfIlluminationColor, true>},
      {"QV7MaterialSetShininess", QV7MaterialSetShininess},
      {"QV7MaterialGetReceiveShadows", QV7MaterialGetReceiveShadows},
      {"QV7MaterialSetReceiveShadows", QV7MaterialSetReceiveShadows},
      {"QV7MaterialIsLighting", QV7MaterialIsLighting},
      {"QV7MaterialSetIgnoreSlicePlane", QV7MaterialSetIgnoreSlicePlane},
      {"QV7MaterialSetAmbientByTechAndPass", QV7MaterialSetAmbientByTechAndPass},
      {"QV7MaterialSetDiffuseByTechAndPass", QV7MaterialSetDiffuseByTechAndPass},
      {"QV7MaterialSetSpecularByTechAndPass", QV7MaterialSetSpecularByTechAndPass},
      {"QV7MaterialSetSelfIlluminationByTechAndPass", QV7MaterialSetSelfIlluminationByTechAndPass},
      {"QV7MaterialSetShininessByTechAndPass", QV7MaterialSetShininessByTechAndPass},
      {"QV7MaterialGetDiffuseByTechAndPass", QV7MaterialGetDiffuseByTechAndPass},
      {"QV7MaterialGetAmbientByTechAndPass", QV7MaterialGetAmbientByTechAndPass},
      {"QV7MaterialGetSpecularByTechAndPass", QV7MaterialGetSpecularByTechAndPass},
      {"QV7MaterialGetShininessByTechAndPass", QV7MaterialGetShininessByTechAndPass},
      {"QV7MaterialGetSelfIlluminationByTechAndPass", QV7MaterialGetSelfIlluminationByTechAndPass},
  };
  const auto it = natives.find(name);
  // A name that is not in this table gives null, which the caller has to test before calling.
  return it == natives.end() ? nullptr : it->second;
}
