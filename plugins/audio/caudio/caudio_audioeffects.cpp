/*
 * Probes what the OpenAL EFX extension offers, makes effect and filter objects, and keeps named
 * presets in one registry per effect type. checkEFXSupportDetails fills the support tables and the
 * slot count that isEffectSupported and isFilterSupported read from. The preset methods are
 * generated by two macros, one for add and get, one that picks the registry from a type value at
 * run time. The registries are guarded by the object's recursive Mutex; the probe also takes the
 * EFX interface's own lock, after that one.
 */
#include "plugins/audio/caudio/caudio_effects.h"

namespace cAudio {

cAudioEffects::cAudioEffects() {}

// The lock is taken again inside removeAllEffectPresets, which works because the mutex is
// recursive. Type values in the range that have no registry are passed over.
cAudioEffects::~cAudioEffects()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  for (int t = EET_EAX_REVERB; t < EET_COUNT; t++) removeAllEffectPresets(static_cast<EffectTypes>(t));
}

// The object is built first and then asked whether it is valid. A failed one is given back through
// drop() and the caller gets null, so the result must be tested. No pointer to the effect is kept
// here.
IEffect* cAudioEffects::createEffect()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  auto* effect = CAUDIO_NEW cEffect(&EFXInterface);
  if (effect->isValid()) return effect;
  effect->drop();
  return nullptr;
}

// Works as createEffect does, with null when the filter did not come out valid.
IFilter* cAudioEffects::createFilter()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  auto* filter = CAUDIO_NEW cFilter(&EFXInterface);
  if (filter->isValid()) return filter;
  filter->drop();
  return nullptr;
}

// Script integers reach these: outside the known types there is nothing.
bool cAudioEffects::isEffectSupported(const EffectTypes& type) const
{
  // The range tests must stand before the table lookup: && stops at the first false, so a type of
  // -1 or EET_COUNT never becomes an index.
  return type >= 0 && type < EET_COUNT && SupportedEffects[type];
}

bool cAudioEffects::isFilterSupported(const FilterTypes& type) const
{
  return type >= 0 && type < EFT_COUNT && SupportedFilters[type];
}

// Defines the add and get pair for one effect type. Adding under a name already taken overwrites
// that preset, and a null name counts as the empty name. Get returns a copy, or a
// default-constructed record for an unknown name, so isEffectPresetRegistered is the way to tell a
// missing preset from a default one.
#define CAUDIO_PRESET(kind, record, registry)                                    \
  bool cAudioEffects::add##kind##EffectPreset(const char* name, const record& setting) \
  {                                                                              \
    std::lock_guard<std::recursive_mutex> hold(Mutex);                           \
    registry[cAudioString(name ? name : "")] = setting;                          \
    return true;                                                                 \
  }                                                                              \
  record cAudioEffects::get##kind##EffectPreset(const char* name)                \
  {                                                                              \
    std::lock_guard<std::recursive_mutex> hold(Mutex);                           \
    auto it = registry.find(cAudioString(name ? name : ""));                     \
    return it == registry.end() ? record() : it->second;                         \
  }
// Yields addEAXReverbEffectPreset and getEAXReverbEffectPreset over EAXReverbPresets. A type added
// to this list also needs its case in CAUDIO_ON_REGISTRY, or removal and lookup by type will not
// reach it.
CAUDIO_PRESET(EAXReverb, sEAXReverbParameters, EAXReverbPresets)
CAUDIO_PRESET(Reverb, sReverbParameters, ReverbPresets)
CAUDIO_PRESET(Chorus, sChorusParameters, ChorusPresets)
CAUDIO_PRESET(Distortion, sDistortionParameters, DistortionPresets)
CAUDIO_PRESET(Echo, sEchoParameters, EchoPresets)
CAUDIO_PRESET(Flanger, sFlangerParameters, FlangerPresets)
CAUDIO_PRESET(FrequencyShift, sFrequencyShiftParameters, FrequencyShiftPresets)
CAUDIO_PRESET(VocalMorpher, sVocalMorpherParameters, VocalMorpherPresets)
CAUDIO_PRESET(PitchShifter, sPitchShifterParameters, PitchShifterPresets)
CAUDIO_PRESET(RingModulator, sRingModulatorParameters, RingModulatorPresets)
CAUDIO_PRESET(Autowah, sAutowahParameters, AutowahPresets)
CAUDIO_PRESET(Compressor, sCompressorParameters, CompressorPresets)
CAUDIO_PRESET(Equalizer, sEqualizerParameters, EqualizerPresets)
#undef CAUDIO_PRESET

// Runs `what` on the registry of that type; false for types without one.
#define CAUDIO_ON_REGISTRY(type, what)                        \
  switch (type) {                                             \
    case EET_EAX_REVERB: { auto& r = EAXReverbPresets; what; } \
    case EET_REVERB: { auto& r = ReverbPresets; what; }       \
    case EET_CHORUS: { auto& r = ChorusPresets; what; }       \
    case EET_DISTORTION: { auto& r = DistortionPresets; what; } \
    case EET_ECHO: { auto& r = EchoPresets; what; }           \
    case EET_FLANGER: { auto& r = FlangerPresets; what; }     \
    case EET_FREQUENCY_SHIFTER: { auto& r = FrequencyShiftPresets; what; } \
    case EET_VOCAL_MORPHER: { auto& r = VocalMorpherPresets; what; } \
    case EET_PITCH_SHIFTER: { auto& r = PitchShifterPresets; what; } \
    case EET_RING_MODULATOR: { auto& r = RingModulatorPresets; what; } \
    case EET_AUTOWAH: { auto& r = AutowahPresets; what; }     \
    case EET_COMPRESSOR: { auto& r = CompressorPresets; what; } \
    case EET_EQUALIZER: { auto& r = EqualizerPresets; what; } \
    default: break;                                           \
  }

void cAudioEffects::removeEffectPreset(const EffectTypes& type, const char* name)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  cAudioString key(name ? name : "");
  // The return inside the argument is what ends the case, since the macro has no break; without it
  // the erase would fall through into the registries of the following types.
  CAUDIO_ON_REGISTRY(type, r.erase(key); return)
}

bool cAudioEffects::isEffectPresetRegistered(const EffectTypes& type, const char* name)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  cAudioString key(name ? name : "");
  CAUDIO_ON_REGISTRY(type, return r.count(key) != 0)
  return false;
}

void cAudioEffects::removeAllEffectPresets(const EffectTypes& type)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  // Here too the return stops the fall-through: without it, clearing EET_REVERB would also empty
  // every registry listed after it.
  CAUDIO_ON_REGISTRY(type, r.clear(); return)
}
#undef CAUDIO_ON_REGISTRY

void cAudioEffects::checkEFXSupportDetails()
{
  // Without the extension the function pointers below must not be called, and the tables stay as
  // they were.
  if (!EFXInterface.Supported.load()) return;
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  std::lock_guard<std::recursive_mutex> efx(EFXInterface.Mutex);
  cEFXFunctions& f = EFXInterface;
  // Drops any error left by earlier calls, so that the first test below judges its own call.
  alGetError();

  // As many auxiliary slots as OpenAL gives, up to 256.
  ALuint slots[256];
  // The slots are counted by taking them one at a time until OpenAL refuses, and are held until
  // the end, as freeing one early would spoil the count. If the fifth request fails, made is 4,
  // and the last loop deletes slots[3] down to slots[0].
  int made = 0;
  while (made < 256) {
    f.alGenAuxiliaryEffectSlots(1, &slots[made]);
    if (alGetError() != AL_NO_ERROR) break;
    made++;
  }
  MaxEffectsSupported = made;

  ALuint effect = 0;
  // One scratch effect serves for all types: setting an unsupported type raises an error, and
  // reading that error also clears it for the next try.
  f.alGenEffects(1, &effect);
  if (alGetError() == AL_NO_ERROR) {
    SupportedEffects[EET_NULL] = true;
    const EffectTypes tried[] = {EET_REVERB,     EET_EAX_REVERB,    EET_CHORUS,        EET_DISTORTION, EET_ECHO,
                                 EET_FLANGER,    EET_FREQUENCY_SHIFTER, EET_VOCAL_MORPHER, EET_PITCH_SHIFTER,
                                 EET_RING_MODULATOR, EET_AUTOWAH,   EET_COMPRESSOR,    EET_EQUALIZER};
    for (EffectTypes t : tried) {
      f.alEffecti(effect, AL_EFFECT_TYPE, convertEffectEnum(t));
      SupportedEffects[t] = alGetError() == AL_NO_ERROR;
    }
    f.alDeleteEffects(1, &effect);
    alGetError();
  }

  // Filters are probed in the same way, independently of whether the effect probe succeeded.
  ALuint filter = 0;
  f.alGenFilters(1, &filter);
  if (alGetError() == AL_NO_ERROR) {
    SupportedFilters[EFT_NULL] = true;
    for (FilterTypes t : {EFT_LOWPASS, EFT_HIGHPASS, EFT_BANDPASS}) {
      f.alFilteri(filter, AL_FILTER_TYPE, convertFilterEnum(t));
      SupportedFilters[t] = alGetError() == AL_NO_ERROR;
    }
    f.alDeleteFilters(1, &filter);
    alGetError();
  }

  while (made > 0) f.alDeleteAuxiliaryEffectSlots(1, &slots[--made]);
  alGetError();
}

}  // namespace cAudio
