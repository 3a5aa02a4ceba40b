// Effects, filters and presets on a real OpenAL Soft context (its wave-file
// writer): what the setters send is read back from OpenAL.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "plugins/audio/caudio/caudio_context.h"
#include "plugins/audio/caudio/caudio_effects.h"
#include "plugins/audio/caudio/tests/caudio_test_env.h"

using namespace cAudio;

// With no device there is no EFX, so queries answer false or zero and the create calls answer null
// instead of failing harder.
TEST(AudioEffects, NothingIsSupportedBeforeInitialisation)
{
  cAudioEffects effects;
  // Runs from -1 up to and including the count, so the values just outside the enum are asked
  // along with each real type.
  for (int t = -1; t <= EET_COUNT; t++) EXPECT_FALSE(effects.isEffectSupported(EffectTypes(t))) << t;
  for (int t = -1; t <= EFT_COUNT; t++) EXPECT_FALSE(effects.isFilterSupported(FilterTypes(t))) << t;
  EXPECT_EQ(effects.getMaxEffectsSupported(), 0);
  EXPECT_EQ(effects.createEffect(), nullptr);
  EXPECT_EQ(effects.createFilter(), nullptr);
  cOpenALDeviceContext context(nullptr);
  EXPECT_EQ(context.getEffects(), nullptr);
  // Without EFX an effect or filter is made invalid and updates nothing.
  cEffect effect(nullptr);
  // The getter can be asked straight after construction, with no type chosen yet.
  EXPECT_FALSE(effect.isValid());
  effect.setType(EET_ECHO);
  // The stamp starts at 0 and counts the call even though nothing could be sent, so a reader
  // comparing stamps still sees a change.
  EXPECT_EQ(effect.getLastUpdated(), 1u);
  EXPECT_FALSE(effect.isValid());
}

// Each test gets its own initialised context. The setters under test go through the interface
// pointers, while the helpers cast to the concrete classes to get the OpenAL names and ask EFX
// directly, so a check compares what OpenAL holds and not what the wrapper remembers. Tests drop
// the effects and filters they made before TearDown shuts the context down.
class AudioEffectsOnDevice : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(context.initialize(nullptr, 0, 0));
    effects = static_cast<cAudioEffects*>(context.getEffects());
    ASSERT_NE(effects, nullptr);
    efx = effects->getEFXInterface();
  }
  void TearDown() override { context.shutDown(); }

  // The value starts at -99, which no check expects, so a query that OpenAL refuses shows up as a
  // mismatch. OpenAL answers a parameter only while the effect has the matching type, so select
  // the type before reading.
  ALint effectInt(IEffect* e, ALenum param)
  {
    ALint v = -99;
    efx->alGetEffecti(static_cast<cEffect*>(e)->getOpenALEffect(), param, &v);
    return v;
  }
  float effectFloat(IEffect* e, ALenum param)
  {
    float v = -99;
    efx->alGetEffectf(static_cast<cEffect*>(e)->getOpenALEffect(), param, &v);
    return v;
  }
  // Works like the effect readers: the filter must already have the type that the parameter
  // belongs to, or -99 comes back.
  float filterFloat(IFilter* f, ALenum param)
  {
    float v = -99;
    efx->alGetFilterf(static_cast<cFilter*>(f)->getOpenALFilter(), param, &v);
    return v;
  }

  // The two pointers below are borrowed from this context and are not freed here. They are set in
  // SetUp and have no use after shutDown.
  cOpenALDeviceContext context{nullptr};
  cAudioEffects* effects = nullptr;
  cEFXFunctions* efx = nullptr;
};

TEST_F(AudioEffectsOnDevice, SupportFollowsTheDevice)
{
  // The vocal morpher is the one type this device refuses.
  // ARefusedTypeLeavesNoSlotUntilAGoodSetter relies on that to provoke an OpenAL error.
  for (int t = 0; t < EET_COUNT; t++) EXPECT_EQ(effects->isEffectSupported(EffectTypes(t)), t != EET_VOCAL_MORPHER) << t;
  for (int t = 0; t < EFT_COUNT; t++) EXPECT_TRUE(effects->isFilterSupported(FilterTypes(t))) << t;
  // Script integers outside the types.
  for (int t : {-1, 14, 1000}) EXPECT_FALSE(effects->isEffectSupported(EffectTypes(t))) << t;
  // Filters have fewer types than effects, so 4 is already outside here while it is a real effect
  // type above.
  for (int t : {-1, 4, 1000}) EXPECT_FALSE(effects->isFilterSupported(FilterTypes(t))) << t;
  EXPECT_EQ(effects->getMaxEffectsSupported(), 64);
}

TEST_F(AudioEffectsOnDevice, EverySetterStampsAndEachTypeKeepsItsRecord)
{
  // The caller holds one reference to what the create calls return and gives it back with drop at
  // the end.
  IEffect* effect = effects->createEffect();
  ASSERT_NE(effect, nullptr);
  IFilter* filter = effects->createFilter();
  ASSERT_NE(filter, nullptr);
  sChorusParameters chorus;
  chorus.Rate = 2.5f;
  // Order matters. Echo is selected first, so the record setters after it, apart from echo's own,
  // store values for types that are not selected. That is also why the vocal morpher record can be
  // set without making the effect invalid. The filter is attached last and is still held when the
  // checks below count its references.
  const std::pair<const char*, std::function<void()>> setters[] = {
      {"type", [&] { effect->setType(EET_ECHO); }},
      {"EAX reverb", [&] { effect->setEAXReverbParameters(sEAXReverbParameters()); }},
      {"reverb", [&] { effect->setReverbParameters(sReverbParameters()); }},
      {"chorus", [&] { effect->setChorusParameters(chorus); }},
      {"distortion", [&] { effect->setDistortionParameters(sDistortionParameters()); }},
      {"echo", [&] { effect->setEchoParameters(sEchoParameters()); }},
      {"flanger", [&] { effect->setFlangerParameters(sFlangerParameters()); }},
      {"frequency shift", [&] { effect->setFrequencyShiftParameters(sFrequencyShiftParameters()); }},
      {"vocal morpher", [&] { effect->setVocalMorpherParameters(sVocalMorpherParameters()); }},
      {"pitch shifter", [&] { effect->setPitchShifterParameters(sPitchShifterParameters()); }},
      {"ring modulator", [&] { effect->setRingModulatorParameters(sRingModulatorParameters()); }},
      {"autowah", [&] { effect->setAutowahParameters(sAutowahParameters()); }},
      {"compressor", [&] { effect->setCompressorParameters(sCompressorParameters()); }},
      {"equalizer", [&] { effect->setEqualizerParameters(sEqualizerParameters()); }},
      {"master volume", [&] { effect->setMasterVolume(0.5f); }},
      {"ignore attenuation", [&] { effect->ignoreAttenuation(true); }},
      {"attach filter", [&] { effect->attachFilter(filter); }},
  };
  // A setter must move the stamp by exactly one, whether or not its record belongs to the selected
  // type. Comparing with the value just before the call keeps each row independent of the ones
  // above it.
  for (auto& [name, set] : setters) {
    unsigned int before = effect->getLastUpdated();
    set();
    EXPECT_EQ(effect->getLastUpdated(), before + 1) << name;
  }
  // Storing a record does not select its type: after thirteen records the effect is still the echo
  // chosen in the first row.
  EXPECT_EQ(effect->getType(), EET_ECHO);
  EXPECT_TRUE(effect->isValid());
  EXPECT_FLOAT_EQ(effect->getChorusParameters().Rate, 2.5f);
  EXPECT_FLOAT_EQ(effect->getMasterVolume(), 0.5f);
  EXPECT_TRUE(effect->isIgnoringAttenuation());
  EXPECT_EQ(effect->getFilter(), filter);
  // One reference belongs to this test and one to the effect.
  EXPECT_EQ(filter->getReferenceCount(), 2);
  // removeFilter releases without an update.
  unsigned int stamp = effect->getLastUpdated();
  effect->removeFilter();
  EXPECT_EQ(effect->getFilter(), nullptr);
  EXPECT_EQ(filter->getReferenceCount(), 1);
  EXPECT_EQ(effect->getLastUpdated(), stamp);
  // The chorus record waited while echo was selected, and reaches OpenAL.
  effect->setType(EET_CHORUS);
  EXPECT_FLOAT_EQ(effectFloat(effect, AL_CHORUS_RATE), 2.5f);

  // The filter follows the same rule: one step of its own stamp for each setter.
  const std::pair<const char*, std::function<void()>> filterSetters[] = {
      {"type", [&] { filter->setType(EFT_LOWPASS); }},
      {"volume", [&] { filter->setVolume(0.5f); }},
      {"low", [&] { filter->setLowFrequencyVolume(0.25f); }},
      {"high", [&] { filter->setHighFrequencyVolume(0.75f); }},
  };
  for (auto& [name, set] : filterSetters) {
    unsigned int before = filter->getLastUpdated();
    set();
    EXPECT_EQ(filter->getLastUpdated(), before + 1) << name;
  }
  // The effect gave up its filter reference above, so the filter's own drop below is the last one.
  effect->drop();
  filter->drop();
}

// Enum values in the records are not always the numbers OpenAL uses, and scripts can pass integers
// outside the enum. Each case stores a record, selects its type and reads the number OpenAL ended
// up with.
TEST_F(AudioEffectsOnDevice, ConversionsReachOpenAL)
{
  IEffect* effect = effects->createEffect();
  ASSERT_NE(effect, nullptr);
  struct Case {
    const char* name;
    std::function<void()> set;
    ALenum param;
    ALint sent;
  };
  // Takes a plain int so that a case can pass a value the enum does not have. The record is stored
  // before the type is selected, so both the stored value and a later change of it get sent.
  auto flanger = [&](int w) {
    sFlangerParameters p;
    p.Waveform = sFlangerParameters::FlangerWaveform(w);
    effect->setFlangerParameters(p);
    effect->setType(EET_FLANGER);
  };
  auto chorus = [&](int w) {
    sChorusParameters p;
    p.Waveform = sChorusParameters::ChorusWaveform(w);
    effect->setChorusParameters(p);
    effect->setType(EET_CHORUS);
  };
  auto ring = [&](int w) {
    sRingModulatorParameters p;
    p.Waveform = sRingModulatorParameters::ModulatorWaveform(w);
    effect->setRingModulatorParameters(p);
    effect->setType(EET_RING_MODULATOR);
  };
  // Sets both sides to the same direction, so one case can check the left side and another the
  // right.
  auto shift = [&](int d) {
    sFrequencyShiftParameters p;
    p.Left = sFrequencyShiftParameters::ShiftDirection(d);
    p.Right = sFrequencyShiftParameters::ShiftDirection(d);
    effect->setFrequencyShiftParameters(p);
    effect->setType(EET_FREQUENCY_SHIFTER);
  };
  // Flanger waveforms are sent one lower than stored: 1 goes out as 0 and 2 as 1, while 0 would
  // fall below the range and goes out as 0. Chorus, ring modulator and shift values go out
  // unchanged, and the out-of-range 3 becomes 0. Fallback rows follow a row that left a non-zero
  // value, so reading 0 proves a new value was sent.
  const Case cases[] = {
      {"flanger default waveform 1", [&] { flanger(1); }, AL_FLANGER_WAVEFORM, 0},
      {"flanger waveform 2", [&] { flanger(2); }, AL_FLANGER_WAVEFORM, 1},
      {"flanger waveform 0", [&] { flanger(0); }, AL_FLANGER_WAVEFORM, 0},
      {"chorus waveform 1", [&] { chorus(1); }, AL_CHORUS_WAVEFORM, 1},
      {"chorus waveform 0", [&] { chorus(0); }, AL_CHORUS_WAVEFORM, 0},
      {"ring modulator waveform 2", [&] { ring(2); }, AL_RING_MODULATOR_WAVEFORM, 2},
      {"ring modulator waveform 3", [&] { ring(3); }, AL_RING_MODULATOR_WAVEFORM, 0},
      {"shift direction 1", [&] { shift(1); }, AL_FREQUENCY_SHIFTER_LEFT_DIRECTION, 1},
      {"shift direction 3", [&] { shift(3); }, AL_FREQUENCY_SHIFTER_RIGHT_DIRECTION, 0},
  };
  for (const Case& c : cases) {
    c.set();
    // An out-of-range value is replaced before sending, so OpenAL raises no error and the effect
    // stays valid.
    EXPECT_TRUE(effect->isValid()) << c.name;
    EXPECT_EQ(effectInt(effect, c.param), c.sent) << c.name;
  }
  // Both values differ from the starting ones (the limit starts as true), so reading them back
  // cannot be satisfied by defaults.
  sEAXReverbParameters eax;
  eax.DecayTime = 3.5f;
  eax.DecayHFLimit = false;
  effect->setEAXReverbParameters(eax);
  effect->setType(EET_EAX_REVERB);
  EXPECT_FLOAT_EQ(effectFloat(effect, AL_EAXREVERB_DECAY_TIME), 3.5f);
  EXPECT_EQ(effectInt(effect, AL_EAXREVERB_DECAY_HFLIMIT), AL_FALSE);
  // The slot carries the effect with the master volume.
  effect->setMasterVolume(0.25f);
  ALuint slot = static_cast<cEffect*>(effect)->getOpenALEffectSlot();
  ASSERT_NE(slot, 0u);
  // A new EFX slot has gain 1 and this variable starts at 0, so 0.25 can only come from the
  // setter.
  float gain = 0;
  efx->alGetAuxiliaryEffectSlotf(slot, AL_EFFECTSLOT_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 0.25f);
  effect->ignoreAttenuation(true);
  // Starts at -1, neither AL_TRUE nor AL_FALSE, so a refused query fails the check.
  ALint automatic = -1;
  efx->alGetAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_AUXILIARY_SEND_AUTO, &automatic);
  EXPECT_EQ(automatic, AL_TRUE);
  effect->drop();
}

// Selecting an unsupported type must take the slot away and log once. The next setter that OpenAL
// accepts brings the effect back without a new object.
TEST_F(AudioEffectsOnDevice, ARefusedTypeLeavesNoSlotUntilAGoodSetter)
{
  KeepLog keep;
  IEffect* effect = effects->createEffect();
  ASSERT_NE(effect, nullptr);
  auto* impl = static_cast<cEffect*>(effect);
  effect->setType(EET_ECHO);
  ASSERT_NE(impl->getOpenALEffectSlot(), 0u);
  // Nothing has been logged so far, so the single line counted below belongs to the refusal.
  ASSERT_EQ(keep.size(), 0u);

  effect->setType(EET_VOCAL_MORPHER);
  EXPECT_FALSE(effect->isValid());
  // 0 is the null slot in EFX: the slot that carried the echo is no longer handed out.
  EXPECT_EQ(impl->getOpenALEffectSlot(), 0u);
  ASSERT_EQ(keep.size(), 1u);
  EXPECT_EQ(keep.lines()[0].sender, "Audio Effect");
  // The text is built from alGetString, so the check does not depend on how the library words the
  // error.
  EXPECT_EQ(keep.lines()[0].message, std::string("OpenAL Error: ") + alGetString(AL_INVALID_VALUE) + ".");
  EXPECT_EQ(keep.lines()[0].level, ELL_ERROR);

  effect->setType(EET_REVERB);
  sReverbParameters reverb;
  reverb.Gain = 0.5f;
  effect->setReverbParameters(reverb);
  EXPECT_TRUE(effect->isValid());
  EXPECT_NE(impl->getOpenALEffectSlot(), 0u);
  EXPECT_FLOAT_EQ(effectFloat(effect, AL_REVERB_GAIN), 0.5f);
  // Recovery is silent: the count is still the one line from the refusal.
  EXPECT_EQ(keep.size(), 1u);
  effect->drop();
}

// The three volumes are set once, before any type, and differ from each other so that a swapped
// band would show. Each type then takes only the gains it has: lowpass uses 0.5 and 0.75, highpass
// 0.5 and 0.25, bandpass all three.
TEST_F(AudioEffectsOnDevice, FilterGainsPerType)
{
  IFilter* filter = effects->createFilter();
  ASSERT_NE(filter, nullptr);
  EXPECT_TRUE(filter->isValid());
  filter->setVolume(0.5f);
  filter->setLowFrequencyVolume(0.25f);
  filter->setHighFrequencyVolume(0.75f);
  filter->setType(EFT_LOWPASS);
  EXPECT_FLOAT_EQ(filterFloat(filter, AL_LOWPASS_GAIN), 0.5f);
  EXPECT_FLOAT_EQ(filterFloat(filter, AL_LOWPASS_GAINHF), 0.75f);
  filter->setType(EFT_HIGHPASS);
  EXPECT_FLOAT_EQ(filterFloat(filter, AL_HIGHPASS_GAIN), 0.5f);
  EXPECT_FLOAT_EQ(filterFloat(filter, AL_HIGHPASS_GAINLF), 0.25f);
  filter->setType(EFT_BANDPASS);
  EXPECT_FLOAT_EQ(filterFloat(filter, AL_BANDPASS_GAIN), 0.5f);
  EXPECT_FLOAT_EQ(filterFloat(filter, AL_BANDPASS_GAINLF), 0.25f);
  EXPECT_FLOAT_EQ(filterFloat(filter, AL_BANDPASS_GAINHF), 0.75f);
  EXPECT_TRUE(filter->isValid());
  // The null type has no gains to send and still counts as valid.
  filter->setType(EFT_NULL);
  EXPECT_TRUE(filter->isValid());
  filter->drop();
}

// One thread only reads and this one only sets, which checks that the getters can run beside the
// setters and that the stamp never appears to go backwards.
TEST_F(AudioEffectsOnDevice, UpdateThreadReadsWhileTheVMThreadSets)
{
  IEffect* effect = effects->createEffect();
  IFilter* filter = effects->createFilter();
  ASSERT_TRUE(effect && filter);
  std::atomic<bool> stop{false};
  std::atomic<unsigned int> lastSeen{0};
  // A plain bool is enough: only the reader writes it, and it is read here after the join.
  bool monotonic = true;
  // What a source reads from the update thread, without the lock.
  std::thread reader([&] {
    while (!stop.load()) {
      unsigned int s = effect->getLastUpdated();
      if (s < lastSeen.load()) monotonic = false;
      lastSeen.store(s);
      (void)effect->isValid();
      (void)effect->getFilter();
      (void)static_cast<cEffect*>(effect)->getOpenALEffectSlot();
      (void)filter->getLastUpdated();
      (void)filter->isValid();
    }
  });
  // Each round makes two effect updates, and attaching null counts as one, so 200 rounds end at
  // stamp 400. The filter's setVolume moves only the filter's own stamp.
  for (int i = 0; i < 200; i++) {
    effect->setType(i % 2 ? EET_ECHO : EET_REVERB);
    effect->attachFilter(i % 3 ? filter : nullptr);
    filter->setVolume(float(i % 10) / 10);
  }
  // Must come before the join, since the reader loops until it sees the flag.
  stop.store(true);
  reader.join();
  EXPECT_TRUE(monotonic);
  EXPECT_EQ(effect->getLastUpdated(), 400u);
  effect->drop();
  filter->drop();
}

TEST_F(AudioEffectsOnDevice, PresetsByName)
{
  sEchoParameters first, second;
  first.Delay = 0.01f;
  second.Delay = 0.02f;
  EXPECT_TRUE(effects->addEchoEffectPreset("Hall", first));
  // Adding under a name already in use replaces the preset and still answers true.
  EXPECT_TRUE(effects->addEchoEffectPreset("Hall", second));
  EXPECT_FLOAT_EQ(effects->getEchoEffectPreset("Hall").Delay, 0.02f);
  EXPECT_TRUE(effects->isEffectPresetRegistered(EET_ECHO, "Hall"));
  // Case-sensitive, and per type.
  EXPECT_FALSE(effects->isEffectPresetRegistered(EET_ECHO, "hall"));
  EXPECT_FALSE(effects->isEffectPresetRegistered(EET_CHORUS, "Hall"));

  // Unknown names give the starting values.
  sEAXReverbParameters eax = effects->getEAXReverbEffectPreset("Nowhere");
  // These are the defaults of a fresh record, not of a built-in preset: GainLF is 0 here, while
  // the built-in "Under Water" row gives 1.
  EXPECT_FLOAT_EQ(eax.GainLF, 0.0f);
  EXPECT_FLOAT_EQ(eax.Gain, 0.32f);
  EXPECT_TRUE(eax.DecayHFLimit);
  EXPECT_EQ(effects->getFlangerEffectPreset("Nowhere").Waveform, 1);
  EXPECT_EQ(effects->getPitchShifterEffectPreset("Nowhere").CoarseTune, 12);
  EXPECT_EQ(effects->getVocalMorpherEffectPreset("Nowhere").PhonemeB, 10);
  EXPECT_FLOAT_EQ(effects->getEqualizerEffectPreset("Nowhere").HighCutoff, 6000.0f);

  // Types without a registry do nothing.
  for (int t : {0, 14, -1}) {
    EXPECT_FALSE(effects->isEffectPresetRegistered(EffectTypes(t), "Hall"));
    effects->removeEffectPreset(EffectTypes(t), "Hall");
    effects->removeAllEffectPresets(EffectTypes(t));
  }
  // The calls above used the same name with other types, and echo's registry must not have been
  // touched by them.
  EXPECT_TRUE(effects->isEffectPresetRegistered(EET_ECHO, "Hall"));
  effects->removeEffectPreset(EET_ECHO, "Hall");
  EXPECT_FALSE(effects->isEffectPresetRegistered(EET_ECHO, "Hall"));
  // Two names are needed to tell removing all from removing one.
  effects->addCompressorEffectPreset("a", sCompressorParameters());
  effects->addCompressorEffectPreset("b", sCompressorParameters());
  effects->removeAllEffectPresets(EET_COMPRESSOR);
  EXPECT_FALSE(effects->isEffectPresetRegistered(EET_COMPRESSOR, "a"));
  EXPECT_FALSE(effects->isEffectPresetRegistered(EET_COMPRESSOR, "b"));
}

TEST(AudioPresets, TheBuiltInReverbRows)
{
  ASSERT_EQ(kBuiltInReverbPresetCount, 26);
  EXPECT_STREQ(BuiltInReverbPresets[0].Name, "Generic");
  EXPECT_STREQ(BuiltInReverbPresets[25].Name, "Psychotic");
  // Collects strings and not pointers, so equal text in two rows counts once. Names must differ
  // because presets are looked up by name and a repeated one would hide a row.
  std::set<std::string> names;
  for (const sReverbPresetRow& row : BuiltInReverbPresets) names.insert(row.Name);
  EXPECT_EQ(names.size(), 26u);
  // "Under Water": every field from its row, the shared ones filled.
  const sReverbPresetRow& water = BuiltInReverbPresets[22];
  // Stops here if the rows are reordered, before the numbers below are compared with the wrong
  // row.
  ASSERT_STREQ(water.Name, "Under Water");
  sEAXReverbParameters eax = water.eaxReverb();
  EXPECT_FLOAT_EQ(eax.Density, 0.36f);
  EXPECT_FLOAT_EQ(eax.GainHF, 0.01f);
  EXPECT_FLOAT_EQ(eax.LateReverbGain, 7.08f);
  EXPECT_FLOAT_EQ(eax.ModulationTime, 1.18f);
  EXPECT_FLOAT_EQ(eax.ModulationDepth, 0.35f);
  EXPECT_FLOAT_EQ(eax.GainLF, 1.0f);
  EXPECT_FLOAT_EQ(eax.DecayLFRatio, 1.0f);
  EXPECT_FLOAT_EQ(eax.HFReference, 5000.0f);
  EXPECT_TRUE(eax.DecayHFLimit);
  sReverbParameters plain = BuiltInReverbPresets[23].reverb();  // "Drugged"
  EXPECT_FLOAT_EQ(plain.DecayTime, 8.39f);
  EXPECT_FLOAT_EQ(plain.ReflectionsGain, 0.876f);
  EXPECT_FALSE(plain.DecayHFLimit);
  EXPECT_FLOAT_EQ(plain.AirAbsorptionGainHF, 0.994f);
}
