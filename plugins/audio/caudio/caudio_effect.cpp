/*
 * Keeps an OpenAL effect object, and the auxiliary slot that plays it, in step with parameters
 * stored in cEffect. A setter stores its value and runs updateEffect, which sets the effect type,
 * sends that type's parameters and loads the effect into the slot. The constructor creates only
 * the effect object; the slot comes with the first update that gets that far. The object's own
 * Mutex is taken before the mutex of the shared EFX functions, and new code must keep that order
 * to avoid a deadlock.
 */
#include "plugins/audio/caudio/caudio_effects.h"
#include "plugins/audio/caudio/caudio_logger.h"

namespace cAudio {

// A type without a case here becomes AL_EFFECT_NULL, which OpenAL accepts as an effect that does
// nothing.
ALint convertEffectEnum(EffectTypes type)
{
  switch (type) {
    case EET_EAX_REVERB: return AL_EFFECT_EAXREVERB;
    case EET_REVERB: return AL_EFFECT_REVERB;
    case EET_CHORUS: return AL_EFFECT_CHORUS;
    case EET_DISTORTION: return AL_EFFECT_DISTORTION;
    case EET_ECHO: return AL_EFFECT_ECHO;
    case EET_FLANGER: return AL_EFFECT_FLANGER;
    case EET_FREQUENCY_SHIFTER: return AL_EFFECT_FREQUENCY_SHIFTER;
    case EET_VOCAL_MORPHER: return AL_EFFECT_VOCAL_MORPHER;
    case EET_PITCH_SHIFTER: return AL_EFFECT_PITCH_SHIFTER;
    case EET_RING_MODULATOR: return AL_EFFECT_RING_MODULATOR;
    case EET_AUTOWAH: return AL_EFFECT_AUTOWAH;
    case EET_COMPRESSOR: return AL_EFFECT_COMPRESSOR;
    case EET_EQUALIZER: return AL_EFFECT_EQUALIZER;
    default: return AL_EFFECT_NULL;
  }
}

namespace {
// Values EFX takes as they are; anything else sends 0.
ALint passOneOrTwo(int v) { return v == 1 || v == 2 ? v : 0; }
}  // namespace

// Without EFX, or when OpenAL refuses the effect object, the constructor returns early and no name
// is stored. Setters then still record their values, but updateEffect stops before any OpenAL
// call.
cEffect::cEffect(cEFXFunctions* oALFunctions) : EFX(oALFunctions)
{
  if (!EFX || !EFX->Supported.load()) return;
  std::lock_guard<std::recursive_mutex> efx(EFX->Mutex);
  ALuint name = 0;
  // Clears an error left by earlier calls, which checkError would otherwise blame on alGenEffects.
  alGetError();
  EFX->alGenEffects(1, &name);
  if (checkError()) return;
  Effect.store(name);
  Valid.store(true);
}

cEffect::~cEffect()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  if (EFX && EFX->Supported.load()) {
    std::lock_guard<std::recursive_mutex> efx(EFX->Mutex);
    ALuint slot = EffectSlot.load(), effect = Effect.load();
    // Loading the null effect silences the slot before the effect object and then the slot itself
    // are deleted.
    if (slot) EFX->alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
    if (effect) EFX->alDeleteEffects(1, &effect);
    if (slot) EFX->alDeleteAuxiliaryEffectSlots(1, &slot);
  }
  // Gives back the reference taken in attachFilter, whether or not EFX is supported.
  if (IFilter* filter = Filter.exchange(nullptr)) filter->drop();
}

// Builds the setters. The value is stored and sent under one hold of Mutex, so an update does not
// see a half-written parameter set. The result of updateEffect is not returned; it shows in Valid.
#define CAUDIO_EFFECT_SETTER(method, field, type) \
  void cEffect::method(const type& value)         \
  {                                               \
    std::lock_guard<std::recursive_mutex> hold(Mutex); \
    field = value;                                \
    updateEffect();                               \
  }
// Each type's parameters are stored apart, and only those of the current type are sent. Echo
// values set while the type is chorus wait in EchoParam until setType selects EET_ECHO, and chorus
// values survive the switch.
CAUDIO_EFFECT_SETTER(setType, Type, EffectTypes)
CAUDIO_EFFECT_SETTER(setEAXReverbParameters, EAXReverbParam, sEAXReverbParameters)
CAUDIO_EFFECT_SETTER(setReverbParameters, ReverbParam, sReverbParameters)
CAUDIO_EFFECT_SETTER(setChorusParameters, ChorusParam, sChorusParameters)
CAUDIO_EFFECT_SETTER(setDistortionParameters, DistortionParam, sDistortionParameters)
CAUDIO_EFFECT_SETTER(setEchoParameters, EchoParam, sEchoParameters)
CAUDIO_EFFECT_SETTER(setFlangerParameters, FlangerParam, sFlangerParameters)
CAUDIO_EFFECT_SETTER(setFrequencyShiftParameters, FrequencyShiftParam, sFrequencyShiftParameters)
CAUDIO_EFFECT_SETTER(setVocalMorpherParameters, VocalMorpherParam, sVocalMorpherParameters)
CAUDIO_EFFECT_SETTER(setPitchShifterParameters, PitchShifterParam, sPitchShifterParameters)
CAUDIO_EFFECT_SETTER(setRingModulatorParameters, RingModulatorParam, sRingModulatorParameters)
CAUDIO_EFFECT_SETTER(setAutowahParameters, AutowahParam, sAutowahParameters)
CAUDIO_EFFECT_SETTER(setCompressorParameters, CompressorParam, sCompressorParameters)
CAUDIO_EFFECT_SETTER(setEqualizerParameters, EqualizerParam, sEqualizerParameters)
CAUDIO_EFFECT_SETTER(setMasterVolume, Volume, float)
CAUDIO_EFFECT_SETTER(ignoreAttenuation, IgnoreAttenuation, bool)
#undef CAUDIO_EFFECT_SETTER

void cEffect::attachFilter(IFilter* filter)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  // Grabbed before the old filter is dropped: if the same filter is attached again and this object
  // holds its only reference, dropping first would destroy it. A null filter just detaches the old
  // one.
  if (filter) filter->grab();
  if (IFilter* old = Filter.exchange(filter)) old->drop();
  updateEffect();
}

void cEffect::removeFilter()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  // The pointer is cleared before the drop, so Filter does not name an object that may just have
  // been destroyed.
  if (IFilter* old = Filter.exchange(nullptr)) old->drop();
}

// alGetError also clears the error, so a second call in a row returns false. An error belongs to
// the context, not to this effect, so callers clear old ones before the call they want to check.
bool cEffect::checkError()
{
  ALenum error = alGetError();
  if (error == AL_NO_ERROR) return false;
  const char* text = alGetString(error);
  // After running out of memory OpenAL's state is undefined, hence the higher level.
  if (error == AL_OUT_OF_MEMORY)
    getLogger()->logCritical("Audio Effect", "OpenAL Error: %s.", text);
  else
    getLogger()->logError("Audio Effect", "OpenAL Error: %s.", text);
  return true;
}

// Sends the stored state to OpenAL; true when the effect ends up loaded in a slot. The callers
// here hold Mutex, which protects the fields read. A failure does not delete the effect object, so
// the next setter tries again.
bool cEffect::updateEffect()
{
  // Counts every attempt, also one that fails or finds no EFX, so a changed number means changed
  // settings, not a successful upload.
  LastUpdated.fetch_add(1);
  ALuint effect = Effect.load();
  if (!EFX || !EFX->Supported.load() || !effect) return false;
  std::lock_guard<std::recursive_mutex> efx(EFX->Mutex);
  // Errors left by other calls are not this effect's.
  alGetError();
  // The type goes first because OpenAL accepts only parameters that belong to the effect's current
  // type.
  EFX->alEffecti(effect, AL_EFFECT_TYPE, convertEffectEnum(Type));
  Valid.store(!checkError());
  if (!Valid.load()) {
    // A refused type, such as one the device does not offer, also gives up the slot, which would
    // otherwise go on playing the previous effect. The stored 0 makes a later update create a new
    // one.
    ALuint slot = EffectSlot.exchange(0);
    if (slot) EFX->alDeleteAuxiliaryEffectSlots(1, &slot);
    return false;
  }
  sendParameters(effect);
  // A value out of range is refused by OpenAL and leaves the old one; it
  // does not make the effect unusable.
  alGetError();

  ALuint slot = EffectSlot.load();
  // Created once and then reused by later updates, so the slot name stays the same while updates
  // succeed.
  if (!slot) {
    EFX->alGenAuxiliaryEffectSlots(1, &slot);
    if (checkError()) {
      Valid.store(false);
      return false;
    }
    EffectSlot.store(slot);
  }
  EFX->alAuxiliaryEffectSlotf(slot, AL_EFFECTSLOT_GAIN, Volume);
  bool ok = !checkError();
  EFX->alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_AUXILIARY_SEND_AUTO, IgnoreAttenuation ? AL_TRUE : AL_FALSE);
  ok = !checkError();
  // Loading copies the effect's state into the slot. Later changes to the effect object are not
  // heard until it is loaded again, so this must follow sendParameters on every update.
  EFX->alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
  ok = !checkError();
  // The effect object stays; with EffectSlot back at 0, the next update starts with a fresh slot.
  if (!ok) {
    EFX->alDeleteAuxiliaryEffectSlots(1, &slot);
    EffectSlot.store(0);
  }
  Valid.store(ok);
  return ok;
}

// Sends the parameters of the current type only. The caller has set that type on the effect and
// holds both mutexes. Nothing is checked here: a refused value leaves an error behind, which
// updateEffect clears.
void cEffect::sendParameters(ALuint e)
{
  cEFXFunctions& f = *EFX;
  float pan[3];
  switch (Type) {
    case EET_EAX_REVERB: {
      const sEAXReverbParameters& p = EAXReverbParam;
      f.alEffectf(e, AL_EAXREVERB_DENSITY, p.Density);
      f.alEffectf(e, AL_EAXREVERB_DIFFUSION, p.Diffusion);
      f.alEffectf(e, AL_EAXREVERB_GAIN, p.Gain);
      f.alEffectf(e, AL_EAXREVERB_GAINHF, p.GainHF);
      f.alEffectf(e, AL_EAXREVERB_GAINLF, p.GainLF);
      f.alEffectf(e, AL_EAXREVERB_DECAY_TIME, p.DecayTime);
      f.alEffectf(e, AL_EAXREVERB_DECAY_HFRATIO, p.DecayHFRatio);
      f.alEffectf(e, AL_EAXREVERB_DECAY_LFRATIO, p.DecayLFRatio);
      f.alEffectf(e, AL_EAXREVERB_REFLECTIONS_GAIN, p.ReflectionsGain);
      f.alEffectf(e, AL_EAXREVERB_REFLECTIONS_DELAY, p.ReflectionsDelay);
      // Pan is a vector property, so it goes through alEffectfv as three floats; the array is
      // reused below for the late reverb.
      p.ReflectionsPan.getAsArray(pan);
      f.alEffectfv(e, AL_EAXREVERB_REFLECTIONS_PAN, pan);
      f.alEffectf(e, AL_EAXREVERB_LATE_REVERB_GAIN, p.LateReverbGain);
      f.alEffectf(e, AL_EAXREVERB_LATE_REVERB_DELAY, p.LateReverbDelay);
      p.LateReverbPan.getAsArray(pan);
      f.alEffectfv(e, AL_EAXREVERB_LATE_REVERB_PAN, pan);
      f.alEffectf(e, AL_EAXREVERB_ECHO_TIME, p.EchoTime);
      f.alEffectf(e, AL_EAXREVERB_ECHO_DEPTH, p.EchoDepth);
      f.alEffectf(e, AL_EAXREVERB_MODULATION_TIME, p.ModulationTime);
      f.alEffectf(e, AL_EAXREVERB_MODULATION_DEPTH, p.ModulationDepth);
      f.alEffectf(e, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p.AirAbsorptionGainHF);
      f.alEffectf(e, AL_EAXREVERB_HFREFERENCE, p.HFReference);
      f.alEffectf(e, AL_EAXREVERB_LFREFERENCE, p.LFReference);
      f.alEffectf(e, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.RoomRolloffFactor);
      f.alEffecti(e, AL_EAXREVERB_DECAY_HFLIMIT, p.DecayHFLimit ? AL_TRUE : AL_FALSE);
      break;
    }
    // Standard reverb lacks the panning, echo, modulation and low-frequency controls of the EAX
    // kind, so its set is shorter.
    case EET_REVERB: {
      const sReverbParameters& p = ReverbParam;
      f.alEffectf(e, AL_REVERB_DENSITY, p.Density);
      f.alEffectf(e, AL_REVERB_DIFFUSION, p.Diffusion);
      f.alEffectf(e, AL_REVERB_GAIN, p.Gain);
      f.alEffectf(e, AL_REVERB_GAINHF, p.GainHF);
      f.alEffectf(e, AL_REVERB_DECAY_TIME, p.DecayTime);
      f.alEffectf(e, AL_REVERB_DECAY_HFRATIO, p.DecayHFRatio);
      f.alEffectf(e, AL_REVERB_REFLECTIONS_GAIN, p.ReflectionsGain);
      f.alEffectf(e, AL_REVERB_REFLECTIONS_DELAY, p.ReflectionsDelay);
      f.alEffectf(e, AL_REVERB_LATE_REVERB_GAIN, p.LateReverbGain);
      f.alEffectf(e, AL_REVERB_LATE_REVERB_DELAY, p.LateReverbDelay);
      f.alEffectf(e, AL_REVERB_AIR_ABSORPTION_GAINHF, p.AirAbsorptionGainHF);
      f.alEffectf(e, AL_REVERB_ROOM_ROLLOFF_FACTOR, p.RoomRolloffFactor);
      f.alEffecti(e, AL_REVERB_DECAY_HFLIMIT, p.DecayHFLimit ? AL_TRUE : AL_FALSE);
      break;
    }
    case EET_CHORUS: {
      const sChorusParameters& p = ChorusParam;
      // OpenAL knows 0 (sine) and 1 (triangle) here, so any other number also becomes 1: a stored
      // 2 sends 1. The flanger below draws its line elsewhere.
      f.alEffecti(e, AL_CHORUS_WAVEFORM, p.Waveform != 0 ? 1 : 0);
      f.alEffecti(e, AL_CHORUS_PHASE, p.Phase);
      f.alEffectf(e, AL_CHORUS_RATE, p.Rate);
      f.alEffectf(e, AL_CHORUS_DEPTH, p.Depth);
      f.alEffectf(e, AL_CHORUS_FEEDBACK, p.Feedback);
      f.alEffectf(e, AL_CHORUS_DELAY, p.Delay);
      break;
    }
    case EET_DISTORTION: {
      const sDistortionParameters& p = DistortionParam;
      f.alEffectf(e, AL_DISTORTION_EDGE, p.Edge);
      f.alEffectf(e, AL_DISTORTION_GAIN, p.Gain);
      f.alEffectf(e, AL_DISTORTION_LOWPASS_CUTOFF, p.LowpassCutoff);
      f.alEffectf(e, AL_DISTORTION_EQCENTER, p.EqCenter);
      f.alEffectf(e, AL_DISTORTION_EQBANDWIDTH, p.EqBandwidth);
      break;
    }
    case EET_ECHO: {
      const sEchoParameters& p = EchoParam;
      f.alEffectf(e, AL_ECHO_DELAY, p.Delay);
      f.alEffectf(e, AL_ECHO_LRDELAY, p.LRDelay);
      f.alEffectf(e, AL_ECHO_DAMPING, p.Damping);
      f.alEffectf(e, AL_ECHO_FEEDBACK, p.Feedback);
      f.alEffectf(e, AL_ECHO_SPREAD, p.Spread);
      break;
    }
    case EET_FLANGER: {
      const sFlangerParameters& p = FlangerParam;
      // Only values above 1 select the triangle: the default 1 sends 0.
      f.alEffecti(e, AL_FLANGER_WAVEFORM, p.Waveform > 1 ? 1 : 0);
      f.alEffecti(e, AL_FLANGER_PHASE, p.Phase);
      f.alEffectf(e, AL_FLANGER_RATE, p.Rate);
      f.alEffectf(e, AL_FLANGER_DEPTH, p.Depth);
      f.alEffectf(e, AL_FLANGER_FEEDBACK, p.Feedback);
      f.alEffectf(e, AL_FLANGER_DELAY, p.Delay);
      break;
    }
    case EET_FREQUENCY_SHIFTER: {
      const sFrequencyShiftParameters& p = FrequencyShiftParam;
      f.alEffectf(e, AL_FREQUENCY_SHIFTER_FREQUENCY, p.Frequency);
      // In EFX 0 shifts down, 1 shifts up and 2 switches the side off. A stored 3 therefore shifts
      // down; it does not switch off.
      f.alEffecti(e, AL_FREQUENCY_SHIFTER_LEFT_DIRECTION, passOneOrTwo(p.Left));
      f.alEffecti(e, AL_FREQUENCY_SHIFTER_RIGHT_DIRECTION, passOneOrTwo(p.Right));
      break;
    }
    case EET_VOCAL_MORPHER: {
      const sVocalMorpherParameters& p = VocalMorpherParam;
      // EFX numbers its phonemes 0 to 29. A number outside that range selects phoneme 0: 29 goes
      // through, 30 sends 0.
      f.alEffecti(e, AL_VOCAL_MORPHER_PHONEMEA, p.PhonemeA >= 1 && p.PhonemeA <= 29 ? p.PhonemeA : 0);
      f.alEffecti(e, AL_VOCAL_MORPHER_PHONEMEB, p.PhonemeB >= 1 && p.PhonemeB <= 29 ? p.PhonemeB : 0);
      // The tunings are not checked here; OpenAL refuses one beyond 24 semitones either way.
      f.alEffecti(e, AL_VOCAL_MORPHER_PHONEMEA_COARSE_TUNING, p.PhonemeACoarseTune);
      f.alEffecti(e, AL_VOCAL_MORPHER_PHONEMEB_COARSE_TUNING, p.PhonemeBCoarseTune);
      f.alEffecti(e, AL_VOCAL_MORPHER_WAVEFORM, passOneOrTwo(p.Waveform));
      f.alEffectf(e, AL_VOCAL_MORPHER_RATE, p.Rate);
      break;
    }
    case EET_PITCH_SHIFTER: {
      const sPitchShifterParameters& p = PitchShifterParam;
      // Semitones, with the fine tune in hundredths of one: 7 and 0 raise the pitch by a fifth.
      f.alEffecti(e, AL_PITCH_SHIFTER_COARSE_TUNE, p.CoarseTune);
      f.alEffecti(e, AL_PITCH_SHIFTER_FINE_TUNE, p.FineTune);
      break;
    }
    case EET_RING_MODULATOR: {
      const sRingModulatorParameters& p = RingModulatorParam;
      f.alEffectf(e, AL_RING_MODULATOR_FREQUENCY, p.Frequency);
      f.alEffectf(e, AL_RING_MODULATOR_HIGHPASS_CUTOFF, p.HighPassCutoff);
      // The numbers do not mean the same as for the vocal morpher: 1 is a sawtooth here and a
      // triangle there, 2 a square here and a sawtooth there. In both, 0 is a sine.
      f.alEffecti(e, AL_RING_MODULATOR_WAVEFORM, passOneOrTwo(p.Waveform));
      break;
    }
    case EET_AUTOWAH: {
      const sAutowahParameters& p = AutowahParam;
      f.alEffectf(e, AL_AUTOWAH_ATTACK_TIME, p.AttackTime);
      f.alEffectf(e, AL_AUTOWAH_RELEASE_TIME, p.ReleaseTime);
      f.alEffectf(e, AL_AUTOWAH_RESONANCE, p.Resonance);
      f.alEffectf(e, AL_AUTOWAH_PEAK_GAIN, p.PeakGain);
      break;
    }
    case EET_COMPRESSOR:
      // The EFX compressor has no other setting than on or off.
      f.alEffecti(e, AL_COMPRESSOR_ONOFF, CompressorParam.Active ? AL_TRUE : AL_FALSE);
      break;
    case EET_EQUALIZER: {
      // The two middle bands have a centre and a width; the low and high bands have only a cutoff.
      const sEqualizerParameters& p = EqualizerParam;
      f.alEffectf(e, AL_EQUALIZER_LOW_GAIN, p.LowGain);
      f.alEffectf(e, AL_EQUALIZER_LOW_CUTOFF, p.LowCutoff);
      f.alEffectf(e, AL_EQUALIZER_MID1_GAIN, p.Mid1Gain);
      f.alEffectf(e, AL_EQUALIZER_MID1_CENTER, p.Mid1Center);
      f.alEffectf(e, AL_EQUALIZER_MID1_WIDTH, p.Mid1Width);
      f.alEffectf(e, AL_EQUALIZER_MID2_GAIN, p.Mid2Gain);
      f.alEffectf(e, AL_EQUALIZER_MID2_CENTER, p.Mid2Center);
      f.alEffectf(e, AL_EQUALIZER_MID2_WIDTH, p.Mid2Width);
      f.alEffectf(e, AL_EQUALIZER_HIGH_GAIN, p.HighGain);
      f.alEffectf(e, AL_EQUALIZER_HIGH_CUTOFF, p.HighCutoff);
      break;
    }
    // A type sent as AL_EFFECT_NULL has no parameters.
    default: break;
  }
}

}  // namespace cAudio
