// EFX effects (each in an auxiliary slot of its own), filters, and the
// factory that knows what the device supports and keeps named presets.
#pragma once
#include <atomic>
#include <mutex>

#include "plugins/audio/caudio/caudio_effect_types.h"
#include "plugins/audio/caudio/caudio_efx.h"
#include "plugins/audio/caudio/caudio_memory.h"
#include "plugins/audio/caudio/caudio_refcounted.h"

namespace cAudio {

// A reference-counted filter with one overall gain and one gain for each end of the spectrum. In
// EFX a lowpass uses the overall and high gains, a highpass the overall and low gains, and a
// bandpass all three.
class IFilter : public IRefCounted {
 public:
  virtual const FilterTypes& getType() const = 0;
  virtual void setType(const FilterTypes& type) = 0;
  virtual float getVolume() const = 0;
  virtual void setVolume(const float& volume) = 0;
  virtual float getLowFrequencyVolume() const = 0;
  virtual void setLowFrequencyVolume(const float& volume) = 0;
  virtual float getHighFrequencyVolume() const = 0;
  virtual void setHighFrequencyVolume(const float& volume) = 0;
  // A stamp for noticing changes. OpenAL copies a filter's settings when the filter is attached to
  // a source, so later edits are not heard until it is attached again; a user remembers the last
  // stamp it saw and compares.
  virtual unsigned int getLastUpdated() const = 0;
  virtual bool isValid() const = 0;
};

// One effect object covers every kind. The type selects which of the thirteen parameter records
// matters, so a caller normally sets the type and the record that belongs to it; setting the
// chorus record says nothing about the type.
class IEffect : public IRefCounted {
 public:
  virtual const EffectTypes& getType() const = 0;
  virtual void setType(const EffectTypes& type) = 0;
  // This and the other record getters return const references. To change one field, copy the
  // record, edit the copy and hand it to the matching setter, so that the effect learns of the
  // change.
  virtual const sEAXReverbParameters& getEAXReverbParameters() const = 0;
  virtual void setEAXReverbParameters(const sEAXReverbParameters& param) = 0;
  virtual const sReverbParameters& getReverbParameters() const = 0;
  virtual void setReverbParameters(const sReverbParameters& param) = 0;
  virtual const sChorusParameters& getChorusParameters() const = 0;
  virtual void setChorusParameters(const sChorusParameters& param) = 0;
  virtual const sDistortionParameters& getDistortionParameters() const = 0;
  virtual void setDistortionParameters(const sDistortionParameters& param) = 0;
  virtual const sEchoParameters& getEchoParameters() const = 0;
  virtual void setEchoParameters(const sEchoParameters& param) = 0;
  virtual const sFlangerParameters& getFlangerParameters() const = 0;
  virtual void setFlangerParameters(const sFlangerParameters& param) = 0;
  virtual const sFrequencyShiftParameters& getFrequencyShiftParameters() const = 0;
  virtual void setFrequencyShiftParameters(const sFrequencyShiftParameters& param) = 0;
  virtual const sVocalMorpherParameters& getVocalMorpherParameters() const = 0;
  virtual void setVocalMorpherParameters(const sVocalMorpherParameters& param) = 0;
  virtual const sPitchShifterParameters& getPitchShifterParameters() const = 0;
  virtual void setPitchShifterParameters(const sPitchShifterParameters& param) = 0;
  virtual const sRingModulatorParameters& getRingModulatorParameters() const = 0;
  virtual void setRingModulatorParameters(const sRingModulatorParameters& param) = 0;
  virtual const sAutowahParameters& getAutowahParameters() const = 0;
  virtual void setAutowahParameters(const sAutowahParameters& param) = 0;
  virtual const sCompressorParameters& getCompressorParameters() const = 0;
  virtual void setCompressorParameters(const sCompressorParameters& param) = 0;
  virtual const sEqualizerParameters& getEqualizerParameters() const = 0;
  virtual void setEqualizerParameters(const sEqualizerParameters& param) = 0;
  virtual float getMasterVolume() const = 0;
  virtual void setMasterVolume(const float& volume) = 0;
  virtual bool isIgnoringAttenuation() const = 0;
  virtual void ignoreAttenuation(const bool& ignore) = 0;
  // The raw pointer may be null when no filter is attached, so test it before use.
  virtual IFilter* getFilter() const = 0;
  virtual void attachFilter(IFilter* filter) = 0;
  virtual void removeFilter() = 0;
  // Serves the same purpose as the filter's stamp: an auxiliary slot holds a copy of the effect
  // taken when it was loaded, so changed parameters need a fresh load to be heard.
  virtual unsigned int getLastUpdated() const = 0;
  virtual bool isValid() const = 0;
};

// What an audio source reads from the update thread without the effect's
// lock (valid, stamp, filter, OpenAL names) is atomic.
class cEffect : public IEffect, public cMemoryOverride {
 public:
  // The function table is borrowed as a raw pointer. It has to outlive the effect, since every EFX
  // call goes through it; the table that cAudioEffects hands out is a member of that object.
  explicit cEffect(cEFXFunctions* oALFunctions);
  ~cEffect() override;
  // Like the record getters below, this returns a reference to the plain member and takes no lock.
  // A caller that keeps the reference sees later changes, and a thread other than the one calling
  // the setters should use only the atomic getters.
  const EffectTypes& getType() const override { return Type; }
  void setType(const EffectTypes& type) override;
  const sEAXReverbParameters& getEAXReverbParameters() const override { return EAXReverbParam; }
  void setEAXReverbParameters(const sEAXReverbParameters& param) override;
  const sReverbParameters& getReverbParameters() const override { return ReverbParam; }
  void setReverbParameters(const sReverbParameters& param) override;
  const sChorusParameters& getChorusParameters() const override { return ChorusParam; }
  void setChorusParameters(const sChorusParameters& param) override;
  const sDistortionParameters& getDistortionParameters() const override { return DistortionParam; }
  void setDistortionParameters(const sDistortionParameters& param) override;
  const sEchoParameters& getEchoParameters() const override { return EchoParam; }
  void setEchoParameters(const sEchoParameters& param) override;
  const sFlangerParameters& getFlangerParameters() const override { return FlangerParam; }
  void setFlangerParameters(const sFlangerParameters& param) override;
  const sFrequencyShiftParameters& getFrequencyShiftParameters() const override { return FrequencyShiftParam; }
  void setFrequencyShiftParameters(const sFrequencyShiftParameters& param) override;
  const sVocalMorpherParameters& getVocalMorpherParameters() const override { return VocalMorpherParam; }
  void setVocalMorpherParameters(const sVocalMorpherParameters& param) override;
  const sPitchShifterParameters& getPitchShifterParameters() const override { return PitchShifterParam; }
  void setPitchShifterParameters(const sPitchShifterParameters& param) override;
  const sRingModulatorParameters& getRingModulatorParameters() const override { return RingModulatorParam; }
  void setRingModulatorParameters(const sRingModulatorParameters& param) override;
  const sAutowahParameters& getAutowahParameters() const override { return AutowahParam; }
  void setAutowahParameters(const sAutowahParameters& param) override;
  const sCompressorParameters& getCompressorParameters() const override { return CompressorParam; }
  void setCompressorParameters(const sCompressorParameters& param) override;
  const sEqualizerParameters& getEqualizerParameters() const override { return EqualizerParam; }
  void setEqualizerParameters(const sEqualizerParameters& param) override;
  // Volume and IgnoreAttenuation are plain members too, so the rule for the type getter applies to
  // them.
  float getMasterVolume() const override { return Volume; }
  void setMasterVolume(const float& volume) override;
  bool isIgnoringAttenuation() const override { return IgnoreAttenuation; }
  void ignoreAttenuation(const bool& ignore) override;
  // The load is atomic, but it does not raise the filter's reference count. The pointer is good
  // only while somebody holds a reference, so a caller that keeps it needs one of its own.
  IFilter* getFilter() const override { return Filter.load(); }
  void attachFilter(IFilter* filter) override;
  void removeFilter() override;
  // Each atomic is loaded by itself. Reading the stamp, the validity and the OpenAL names one
  // after another does not give a snapshot of a single moment, as a setter may run in between.
  unsigned int getLastUpdated() const override { return LastUpdated.load(); }
  bool isValid() const override { return Valid.load(); }

  // Not part of IEffect, so code that wires an effect to a source needs the cEffect itself. Zero
  // means no effect object exists, because OpenAL never hands out zero as a generated name.
  ALuint getOpenALEffect() const { return Effect.load(); }
  // The slot, and not the effect object, is what an auxiliary send of a source is connected to;
  // zero stands for no slot.
  ALuint getOpenALEffectSlot() const { return EffectSlot.load(); }

 private:
  bool updateEffect();
  // Takes the OpenAL name as an argument and not from the Effect member, so the caller decides
  // which effect object receives the values.
  void sendParameters(ALuint effect);
  bool checkError();

  cEFXFunctions* EFX;
  // Recursive, so a method that already holds it can call another one that locks it without
  // blocking itself. It is separate from the mutex in cEFXFunctions, which covers the EFX calls of
  // the whole device; code that needs both must take them in one fixed order, or two threads can
  // deadlock.
  std::recursive_mutex Mutex;
  EffectTypes Type = EET_NULL;
  float Volume = 1.0f;
  bool IgnoreAttenuation = false;
  // Starts at 0, so a reader that also starts its remembered stamp at 0 sees no change until the
  // first update moves it.
  std::atomic<unsigned int> LastUpdated{0};
  // False until the effect has been set up, so a source that looks too early finds nothing usable.
  std::atomic<bool> Valid{false};
  // The attached filter object, unlike cFilter::Filter, which is an OpenAL name.
  std::atomic<IFilter*> Filter{nullptr};
  std::atomic<ALuint> Effect{0};
  std::atomic<ALuint> EffectSlot{0};
  // Each kind has storage of its own and not a shared union: writing the echo record leaves the
  // reverb record as it was, and every getter has a constructed record to refer to whatever the
  // current type.
  sEAXReverbParameters EAXReverbParam;
  sReverbParameters ReverbParam;
  sChorusParameters ChorusParam;
  sDistortionParameters DistortionParam;
  sEchoParameters EchoParam;
  sFlangerParameters FlangerParam;
  sFrequencyShiftParameters FrequencyShiftParam;
  sVocalMorpherParameters VocalMorpherParam;
  sPitchShifterParameters PitchShifterParam;
  sRingModulatorParameters RingModulatorParam;
  sAutowahParameters AutowahParam;
  sCompressorParameters CompressorParam;
  sEqualizerParameters EqualizerParam;
};

// Built like cEffect: settings are plain members changed through setters, and what a source reads
// from the update thread is atomic. It has a single OpenAL object and no slot, since a filter is
// attached directly to a source or a send.
class cFilter : public IFilter, public cMemoryOverride {
 public:
  // Borrows the function table under the same lifetime rule as cEffect.
  explicit cFilter(cEFXFunctions* oALFunctions);
  ~cFilter() override;
  // The reference and the three gains below are read without the lock, so these getters belong to
  // the thread that changes the filter.
  const FilterTypes& getType() const override { return Type; }
  void setType(const FilterTypes& type) override;
  float getVolume() const override { return Volume; }
  void setVolume(const float& volume) override;
  float getLowFrequencyVolume() const override { return LowFreqVolume; }
  void setLowFrequencyVolume(const float& volume) override;
  float getHighFrequencyVolume() const override { return HighFreqVolume; }
  void setHighFrequencyVolume(const float& volume) override;
  unsigned int getLastUpdated() const override { return LastUpdated.load(); }
  bool isValid() const override { return Valid.load(); }

  // Reachable only through cFilter, as IFilter does not expose it. Zero is also the EFX null
  // filter, so attaching it amounts to no filtering.
  ALuint getOpenALFilter() const { return Filter.load(); }

 private:
  bool updateFilter();
  bool checkError();

  cEFXFunctions* EFX;
  std::recursive_mutex Mutex;
  FilterTypes Type = EFT_NULL;
  // All gains start at 1, which passes the signal through unchanged; lowering the high gain of a
  // lowpass to 0.5 takes about 6 dB off the treble.
  float Volume = 1.0f;
  float LowFreqVolume = 1.0f;
  float HighFreqVolume = 1.0f;
  std::atomic<unsigned int> LastUpdated{0};
  std::atomic<bool> Valid{false};
  std::atomic<ALuint> Filter{0};
};

// Creates effects and filters, answers what the device can do and stores named presets. A preset
// does nothing by itself: the caller fetches its record and passes it to the matching setter of an
// IEffect.
class IAudioEffects {
 public:
  // Not reference-counted, unlike the effects and filters it creates, so the owner deletes it
  // directly.
  virtual ~IAudioEffects() {}
  virtual IEffect* createEffect() = 0;
  virtual IFilter* createFilter() = 0;
  virtual int getMaxEffectsSupported() const = 0;
  virtual bool isEffectSupported(const EffectTypes& type) const = 0;
  virtual bool isFilterSupported(const FilterTypes& type) const = 0;
  virtual bool addEAXReverbEffectPreset(const char* name, const sEAXReverbParameters& setting) = 0;
  virtual bool addReverbEffectPreset(const char* name, const sReverbParameters& setting) = 0;
  virtual bool addChorusEffectPreset(const char* name, const sChorusParameters& setting) = 0;
  virtual bool addDistortionEffectPreset(const char* name, const sDistortionParameters& setting) = 0;
  virtual bool addEchoEffectPreset(const char* name, const sEchoParameters& setting) = 0;
  virtual bool addFlangerEffectPreset(const char* name, const sFlangerParameters& setting) = 0;
  virtual bool addFrequencyShiftEffectPreset(const char* name, const sFrequencyShiftParameters& setting) = 0;
  virtual bool addVocalMorpherEffectPreset(const char* name, const sVocalMorpherParameters& setting) = 0;
  virtual bool addPitchShifterEffectPreset(const char* name, const sPitchShifterParameters& setting) = 0;
  virtual bool addRingModulatorEffectPreset(const char* name, const sRingModulatorParameters& setting) = 0;
  virtual bool addAutowahEffectPreset(const char* name, const sAutowahParameters& setting) = 0;
  virtual bool addCompressorEffectPreset(const char* name, const sCompressorParameters& setting) = 0;
  virtual bool addEqualizerEffectPreset(const char* name, const sEqualizerParameters& setting) = 0;
  // Presets come back by value, so editing the result does not touch the stored one. The return
  // type has no room for failure; ask isEffectPresetRegistered first to tell a missing name from a
  // stored preset.
  virtual sEAXReverbParameters getEAXReverbEffectPreset(const char* name) = 0;
  virtual sReverbParameters getReverbEffectPreset(const char* name) = 0;
  virtual sChorusParameters getChorusEffectPreset(const char* name) = 0;
  virtual sDistortionParameters getDistortionEffectPreset(const char* name) = 0;
  virtual sEchoParameters getEchoEffectPreset(const char* name) = 0;
  virtual sFlangerParameters getFlangerEffectPreset(const char* name) = 0;
  virtual sFrequencyShiftParameters getFrequencyShiftEffectPreset(const char* name) = 0;
  virtual sVocalMorpherParameters getVocalMorpherEffectPreset(const char* name) = 0;
  virtual sPitchShifterParameters getPitchShifterEffectPreset(const char* name) = 0;
  virtual sRingModulatorParameters getRingModulatorEffectPreset(const char* name) = 0;
  virtual sAutowahParameters getAutowahEffectPreset(const char* name) = 0;
  virtual sCompressorParameters getCompressorEffectPreset(const char* name) = 0;
  virtual sEqualizerParameters getEqualizerEffectPreset(const char* name) = 0;
  // The type is needed along with the name because each kind has its own set of names.
  virtual void removeEffectPreset(const EffectTypes& type, const char* name) = 0;
  virtual bool isEffectPresetRegistered(const EffectTypes& type, const char* name) = 0;
  // Concerns the presets of the one given kind; clearing several kinds takes one call for each.
  virtual void removeAllEffectPresets(const EffectTypes& type) = 0;
};

class cAudioEffects : public IAudioEffects {
 public:
  cAudioEffects();
  ~cAudioEffects() override;
  IEffect* createEffect() override;
  IFilter* createFilter() override;
  // Zero until checkEFXSupportDetails has found a number, so the answer means something only after
  // a device is open.
  int getMaxEffectsSupported() const override { return MaxEffectsSupported; }
  bool isEffectSupported(const EffectTypes& type) const override;
  bool isFilterSupported(const FilterTypes& type) const override;
  bool addEAXReverbEffectPreset(const char* name, const sEAXReverbParameters& setting) override;
  bool addReverbEffectPreset(const char* name, const sReverbParameters& setting) override;
  bool addChorusEffectPreset(const char* name, const sChorusParameters& setting) override;
  bool addDistortionEffectPreset(const char* name, const sDistortionParameters& setting) override;
  bool addEchoEffectPreset(const char* name, const sEchoParameters& setting) override;
  bool addFlangerEffectPreset(const char* name, const sFlangerParameters& setting) override;
  bool addFrequencyShiftEffectPreset(const char* name, const sFrequencyShiftParameters& setting) override;
  bool addVocalMorpherEffectPreset(const char* name, const sVocalMorpherParameters& setting) override;
  bool addPitchShifterEffectPreset(const char* name, const sPitchShifterParameters& setting) override;
  bool addRingModulatorEffectPreset(const char* name, const sRingModulatorParameters& setting) override;
  bool addAutowahEffectPreset(const char* name, const sAutowahParameters& setting) override;
  bool addCompressorEffectPreset(const char* name, const sCompressorParameters& setting) override;
  bool addEqualizerEffectPreset(const char* name, const sEqualizerParameters& setting) override;
  sEAXReverbParameters getEAXReverbEffectPreset(const char* name) override;
  sReverbParameters getReverbEffectPreset(const char* name) override;
  sChorusParameters getChorusEffectPreset(const char* name) override;
  sDistortionParameters getDistortionEffectPreset(const char* name) override;
  sEchoParameters getEchoEffectPreset(const char* name) override;
  sFlangerParameters getFlangerEffectPreset(const char* name) override;
  sFrequencyShiftParameters getFrequencyShiftEffectPreset(const char* name) override;
  sVocalMorpherParameters getVocalMorpherEffectPreset(const char* name) override;
  sPitchShifterParameters getPitchShifterEffectPreset(const char* name) override;
  sRingModulatorParameters getRingModulatorEffectPreset(const char* name) override;
  sAutowahParameters getAutowahEffectPreset(const char* name) override;
  sCompressorParameters getCompressorEffectPreset(const char* name) override;
  sEqualizerParameters getEqualizerEffectPreset(const char* name) override;
  void removeEffectPreset(const EffectTypes& type, const char* name) override;
  bool isEffectPresetRegistered(const EffectTypes& type, const char* name) override;
  void removeAllEffectPresets(const EffectTypes& type) override;

  // Points into this object, so it stays good for exactly as long as the cAudioEffects does. The
  // object cannot be copied or moved, since its mutexes cannot, and the address therefore never
  // changes.
  cEFXFunctions* getEFXInterface() { return &EFXInterface; }
  // What the device supports; run right after the EFX check.
  void checkEFXSupportDetails();

 private:
  // Maps a preset name to its record; the alias keeps the thirteen maps below alike in key and
  // container type.
  template <typename T>
  using Registry = cAudioMap<cAudioString, T>;

  // Recursive for the same reason as in cEffect. It belongs to the factory alone: holding it does
  // not stop another thread from changing an effect or making an EFX call.
  std::recursive_mutex Mutex;
  cEFXFunctions EFXInterface;
  int MaxEffectsSupported = 0;
  // Indexed directly by EffectTypes and all false at the start, so nothing counts as supported
  // before the device check. Reordering the enum is harmless here, but a lookup has to reject
  // values below 0 or from EET_COUNT up.
  bool SupportedEffects[EET_COUNT] = {};
  bool SupportedFilters[EFT_COUNT] = {};
  // One map for each effect kind, so a name may be used once per kind: a reverb and an echo can
  // both be called "Cave" without one replacing the other. A new effect kind needs a map here
  // besides its add and get methods.
  Registry<sEAXReverbParameters> EAXReverbPresets;
  Registry<sReverbParameters> ReverbPresets;
  Registry<sChorusParameters> ChorusPresets;
  Registry<sDistortionParameters> DistortionPresets;
  Registry<sEchoParameters> EchoPresets;
  Registry<sFlangerParameters> FlangerPresets;
  Registry<sFrequencyShiftParameters> FrequencyShiftPresets;
  Registry<sVocalMorpherParameters> VocalMorpherPresets;
  Registry<sPitchShifterParameters> PitchShifterPresets;
  Registry<sRingModulatorParameters> RingModulatorPresets;
  Registry<sAutowahParameters> AutowahPresets;
  Registry<sCompressorParameters> CompressorPresets;
  Registry<sEqualizerParameters> EqualizerPresets;
};

// The EFX enumeration of an effect or filter type (the null one outside
// the known types).
ALint convertEffectEnum(EffectTypes type);
// Filter kinds happen to have the EFX numbers (lowpass is 1 in both), but effect kinds do not:
// EET_CHORUS is 3 while AL_EFFECT_CHORUS is 2, so a plain cast in place of the conversion would
// select another effect.
ALint convertFilterEnum(FilterTypes type);

}  // namespace cAudio
