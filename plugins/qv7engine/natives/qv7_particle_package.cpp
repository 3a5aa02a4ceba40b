// The particle package: its 9 rows in their fixed order and the natives
// behind them. A flag is true for any integer but 0 and nil is refused; a
// float word reads as single precision (NaN as 0.0).
#include <array>
#include <string>
#include <unordered_map>

#include "kernel/package.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_pending.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/natives/qv7_particle_natives.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"
#include "plugins/qv7engine/particles/qv7_particle_system.h"

using QV7::SParticleSystem;
using QV7args::arg;
using QV7args::floatOf;
using QV7args::floatWord;

namespace {

constexpr std::array<QV7packageRow, QV7_PARTICLE_ROWS> kRows = {{
    {"QV7ParticleSystemCreateFromTemplate", 3, "fun [QV7_SCENE S S] QV7_OBJECT", 0},
    {"QV7ParticleSystemGetTemplate", 1, "fun [QV7_OBJECT] S", 0},
    {"QV7ParticleSystemSetEnable", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7ParticleSystemGetEnable", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ParticleSystemSetPause", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7ParticleSystemGetPause", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7ParticleSystemSetSpeedFactor", 2, "fun [QV7_OBJECT F] I", 0},
    {"QV7ParticleSystemGetSpeedFactor", 1, "fun [QV7_OBJECT] F", 0},
    {"QV7ParticleSystemClear", 1, "fun [QV7_OBJECT] I", 0},
}};

int give(Mmachine* m, int argc, int32_t result) { return QV7args::answer(m, argc, result); }
int giveNil(Mmachine* m, int argc) { return give(m, argc, NIL); }

// The particle system a value holds; null for nil, a node that is gone or
// a node of another kind.
SParticleSystem* particleOf(Mmachine* m, int32_t value)
{
  if (value == NIL) return nullptr;
  auto* node = static_cast<QV7::SNode*>(QV7ww.MMreadPointer(m, value));
  if (!node || node->GetNodeType() != QV7::SNode::SO_PARTICLE) return nullptr;
  return static_cast<SParticleSystem*>(node);
}

// (particle, value): set(system, value) for a value that is not nil, then 1.
template <class Set>
int setWith(Mmachine* m, Set set)
{
  const int32_t value = arg(m, 2, 1);
  SParticleSystem* p = value == NIL ? nullptr : particleOf(m, arg(m, 2, 0));
  if (!p) return giveNil(m, 2);
  set(p, value);
  return give(m, 2, ITOO(1));
}

template <void (SParticleSystem::*Set)(bool)>
int switchSetter(Mmachine* m)
{
  return setWith(m, [](SParticleSystem* p, int32_t flag) { (p->*Set)(OTOI(flag) != 0); });
}

template <bool (SParticleSystem::*Get)() const>
int flagGetter(Mmachine* m)
{
  SParticleSystem* p = particleOf(m, arg(m, 1, 0));
  return give(m, 1, p ? ITOO((p->*Get)() ? 1 : 0) : NIL);
}

// (scene, name, template): the node the scene makes, bound under the
// scene's object on that object's channel. A taken name (the engine's
// exception) and an unknown template (the renderer's) are logged.
int QV7ParticleSystemCreateFromTemplate(Mmachine* m)
{
  const int32_t templateWord = QV7ww.MMpull(m);
  const int32_t nameWord = QV7ww.MMpull(m);
  QV7::SScene* scene = QV7sceneArgs::sceneOf(m, QV7ww.MMget(m, 0));
  int32_t channel;
  if (!scene || nameWord == NIL || templateWord == NIL || !QV7sceneArgs::channelOf(m, scene, channel))
    return give(m, 1, NIL);
  const std::string name = QV7args::textOf(m, nameWord);
  const std::string templateName = QV7args::textOf(m, templateWord);
  SParticleSystem* node = nullptr;
  if (!QV7sceneArgs::guarded([&] { node = scene->CreateParticleSystem(name, templateName); }))
    return give(m, 1, NIL);
  QV7ww.MMpull(m);
  const int rc = createObject(m, channel, node, scene);
  // A failed first push leaves the channel: the result is nil then.
  if (rc < 0) QV7ww.MMset(m, 0, NIL);
  return rc;
}

int QV7ParticleSystemGetTemplate(Mmachine* m)
{
  SParticleSystem* p = particleOf(m, QV7ww.MMpull(m));
  if (!p) return QV7ww.MMpush(m, NIL) < 0 ? -1 : 0;
  const std::string name = p->GetParticleTemplateName();
  return QV7ww.Mpushstrbloc(m, name.c_str()) < 0 ? -1 : 0;
}

int QV7ParticleSystemSetSpeedFactor(Mmachine* m)
{
  return setWith(m, [](SParticleSystem* p, int32_t factor) { p->SetSpeed(floatOf(factor)); });
}

int QV7ParticleSystemGetSpeedFactor(Mmachine* m)
{
  SParticleSystem* p = particleOf(m, arg(m, 1, 0));
  return give(m, 1, p ? floatWord(p->GetSpeed()) : NIL);
}

int QV7ParticleSystemClear(Mmachine* m)
{
  SParticleSystem* p = particleOf(m, arg(m, 1, 0));
  if (!p) return giveNil(m, 1);
  p->ClearParticles();
  return give(m, 1, ITOO(1));
}

NativeFunction particleNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7ParticleSystemCreateFromTemplate", QV7ParticleSystemCreateFromTemplate},
      {"QV7ParticleSystemGetTemplate", QV7ParticleSystemGetTemplate},
      {"QV7ParticleSystemSetEnable", switchSetter<&SParticleSystem::SetEnable>},
      {"QV7ParticleSystemGetEnable", flagGetter<&SParticleSystem::GetEnable>},
      {"QV7ParticleSystemSetPause", switchSetter<&SParticleSystem::SetPaused>},
      {"QV7ParticleSystemGetPause", flagGetter<&SParticleSystem::GetPaused>},
      {"QV7ParticleSystemSetSpeedFactor", QV7ParticleSystemSetSpeedFactor},
      {"QV7ParticleSystemGetSpeedFactor", QV7ParticleSystemGetSpeedFactor},
      {"QV7ParticleSystemClear", QV7ParticleSystemClear},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}

const std::array<NativeDefinition, QV7_PARTICLE_ROWS>& particleRows()
{
  static const std::array<NativeDefinition, QV7_PARTICLE_ROWS> rows = QV7packageTable<kRows>(particleNative);
  return rows;
}

}  // namespace

int KIVOloadParticle(Mmachine* m, CBmachine*)
{
  const std::array<NativeDefinition, QV7_PARTICLE_ROWS>& rows = particleRows();
  return QV7ww.PKhardpak2(m, "QV7Particle.pkg", QV7_PARTICLE_ROWS, rows.data());
}

int KIVOfreeParticle() { return 0; }
