// Effect and filter kinds and their parameter records, with the values a
// fresh record starts from.
#pragma once
#include "plugins/audio/caudio/caudio_vector.h"

namespace cAudio {

// A fixed underlying type: any script integer is a value of these.
enum EffectTypes : int {
  // EET_COUNT is 14, the null kind included, and sizes cAudioEffects::SupportedEffects. An
  // incoming value may lie outside 0 to 13, so it needs a range check before it indexes that
  // array.
  EET_NULL = 0,
  EET_EAX_REVERB,
  EET_REVERB,
  EET_CHORUS,
  EET_DISTORTION,
  EET_ECHO,
  EET_FLANGER,
  EET_FREQUENCY_SHIFTER,
  EET_VOCAL_MORPHER,
  EET_PITCH_SHIFTER,
  EET_RING_MODULATOR,
  EET_AUTOWAH,
  EET_COMPRESSOR,
  EET_EQUALIZER,
  EET_COUNT
};

// The same rule holds here: EFT_COUNT is 4, and only 0 to 3 may index SupportedFilters.
enum FilterTypes : int { EFT_NULL = 0, EFT_LOWPASS, EFT_HIGHPASS, EFT_BANDPASS, EFT_COUNT };

// Gains are linear factors and not decibels (0.32 is about -10 dB); times and delays are in
// seconds, the two references in hertz.
struct sEAXReverbParameters {
  float Density = 1.0f;
  float Diffusion = 1.0f;
  float Gain = 0.32f;
  float GainHF = 0.89f;
  float GainLF = 0.0f;
  float DecayTime = 1.49f;
  float DecayHFRatio = 0.83f;
  float DecayLFRatio = 1.0f;
  float ReflectionsGain = 0.05f;
  float ReflectionsDelay = 0.007f;
  cVector3 ReflectionsPan;
  float LateReverbGain = 1.26f;
  float LateReverbDelay = 0.011f;
  cVector3 LateReverbPan;
  float EchoTime = 0.25f;
  float EchoDepth = 0.0f;
  float ModulationTime = 0.25f;
  float ModulationDepth = 0.0f;
  float AirAbsorptionGainHF = 0.994f;
  float HFReference = 5000.0f;
  float LFReference = 250.0f;
  float RoomRolloffFactor = 0.0f;
  bool DecayHFLimit = true;
};

// The standard reverb takes 13 of the 23 EAX fields, with equal defaults. It has no low-frequency,
// pan, echo, modulation or reference-frequency fields.
struct sReverbParameters {
  float Density = 1.0f;
  float Diffusion = 1.0f;
  float Gain = 0.32f;
  float GainHF = 0.89f;
  float DecayTime = 1.49f;
  float DecayHFRatio = 0.83f;
  float ReflectionsGain = 0.05f;
  float ReflectionsDelay = 0.007f;
  float LateReverbGain = 1.26f;
  float LateReverbDelay = 0.011f;
  float AirAbsorptionGainHF = 0.994f;
  float RoomRolloffFactor = 0.0f;
  bool DecayHFLimit = true;
};

struct sChorusParameters {
  // The numbers equal the EFX waveform constants, so they must not be renumbered.
  enum ChorusWaveform : int { ECW_SINUSOID = 0, ECW_TRIANGLE = 1 };
  ChorusWaveform Waveform = ECW_TRIANGLE;
  int Phase = 90;
  float Rate = 1.1f;
  float Depth = 0.1f;
  float Feedback = 0.25f;
  float Delay = 0.016f;
};

struct sDistortionParameters {
  float Edge = 0.2f;
  float Gain = 0.05f;
  float LowpassCutoff = 8000.0f;
  float EqCenter = 3600.0f;
  float EqBandwidth = 3600.0f;
};

struct sEchoParameters {
  float Delay = 0.1f;
  float LRDelay = 0.1f;
  float Damping = 0.5f;
  float Feedback = 0.5f;
  // The sign picks the side: at -1 the first echo is panned hard right and the second hard left,
  // at 1 the reverse, and near 0 both move to the centre.
  float Spread = -1.0f;
};

struct sFlangerParameters {
  enum FlangerWaveform : int { EFW_SINUSOID = 0, EFW_TRIANGLE = 1 };
  FlangerWaveform Waveform = EFW_TRIANGLE;
  int Phase = 0;
  float Rate = 0.27f;
  float Depth = 1.0f;
  // Range -1 to 1; a negative value feeds the signal back with its phase inverted.
  float Feedback = -0.5f;
  float Delay = 0.002f;
};

struct sFrequencyShiftParameters {
  enum ShiftDirection : int { ESD_DOWN = 0, ESD_UP = 1, ESD_OFF = 2 };
  float Frequency = 0.0f;
  ShiftDirection Left = ESD_DOWN;
  ShiftDirection Right = ESD_DOWN;
};

struct sVocalMorpherParameters {
  // The 30 phonemes of EFX, A to Z in its order.
  enum MorpherPhoneme : int {
    // The order carries the EFX numbers, from EMP_A at 0 through EMP_ER at 10 to EMP_Z at 29.
    // Inserting or moving a name shifts all that follow.
    EMP_A = 0, EMP_E, EMP_I, EMP_O, EMP_U, EMP_AA, EMP_AE, EMP_AH, EMP_AO, EMP_EH, EMP_ER, EMP_IH, EMP_IY, EMP_UH,
    EMP_UW, EMP_B, EMP_D, EMP_F, EMP_G, EMP_J, EMP_K, EMP_L, EMP_M, EMP_N, EMP_P, EMP_R, EMP_S, EMP_T, EMP_V, EMP_Z
  };
  enum MorpherWaveform : int { EMW_SINUSOID = 0, EMW_TRIANGLE = 1, EMW_SAW = 2 };
  MorpherPhoneme PhonemeA = EMP_A;
  MorpherPhoneme PhonemeB = EMP_ER;
  int PhonemeACoarseTune = 0;
  int PhonemeBCoarseTune = 0;
  MorpherWaveform Waveform = EMW_SINUSOID;
  float Rate = 1.41f;
};

struct sPitchShifterParameters {
  // In semitones, with FineTune in cents: the default 12 raises the pitch one octave, so 440 Hz
  // becomes 880 Hz.
  int CoarseTune = 12;
  int FineTune = 0;
};

struct sRingModulatorParameters {
  // The EMW_ names recur with other values: EMW_SAW is 1 here but 2 in sVocalMorpherParameters,
  // and 2 here means square. Never cast one enum to the other.
  enum ModulatorWaveform : int { EMW_SINUSOID = 0, EMW_SAW = 1, EMW_SQUARE = 2 };
  float Frequency = 440.0f;
  float HighPassCutoff = 800.0f;
  ModulatorWaveform Waveform = EMW_SINUSOID;
};

struct sAutowahParameters {
  float AttackTime = 0.06f;
  float ReleaseTime = 0.06f;
  float Resonance = 1000.0f;
  // Linear as well: 11.22 is about 21 dB.
  float PeakGain = 11.22f;
};

struct sCompressorParameters {
  bool Active = true;
};

struct sEqualizerParameters {
  // All four gains start at 1, so a fresh equalizer leaves the sound unchanged whatever the
  // cutoffs and widths.
  float LowGain = 1.0f;
  float LowCutoff = 200.0f;
  float Mid1Gain = 1.0f;
  float Mid1Center = 500.0f;
  float Mid1Width = 1.0f;
  float Mid2Gain = 1.0f;
  float Mid2Center = 3000.0f;
  float Mid2Width = 1.0f;
  float HighGain = 1.0f;
  float HighCutoff = 6000.0f;
};

// One row of the built-in reverb presets; the fields every row shares
// (gain LF 1.0, decay LF ratio 1.0, pans 0, air absorption 0.994, HF and LF
// references 5000 and 250, room rolloff 0) are filled by the conversions.
struct sReverbPresetRow {
  const char* Name;
  // Rows filled by position depend on this order; since all of these are floats, swapping two
  // would still compile and silently mix up the values.
  float Density, Diffusion, Gain, GainHF, DecayTime, DecayHFRatio, ReflectionsGain, ReflectionsDelay,
      LateReverbGain, LateReverbDelay, EchoTime, EchoDepth, ModulationTime, ModulationDepth;
  bool DecayHFLimit;
  sEAXReverbParameters eaxReverb() const;
  sReverbParameters reverb() const;
};

// Must match the table: surplus rows fail to compile, while missing ones would be zero-filled and
// have a null Name.
constexpr int kBuiltInReverbPresetCount = 26;
extern const sReverbPresetRow BuiltInReverbPresets[kBuiltInReverbPresetCount];

}  // namespace cAudio
