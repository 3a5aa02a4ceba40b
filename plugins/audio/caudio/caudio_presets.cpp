/*
 * Keeps the built-in reverb presets as rows of numbers and expands a row into either of two
 * parameter sets. eaxReverb() fills the larger one; reverb() fills the smaller, which gets no
 * low-frequency, pan, echo or modulation values. Settings without a column are constants, the same
 * for each preset. Rows are initialised by position, so a new value must keep the column order.
 * The array's size is a constant declared elsewhere: a row too many does not compile, and a row
 * too few leaves an empty one at the end.
 */
#include "plugins/audio/caudio/caudio_effect_types.h"

namespace cAudio {

// Name, density, diffusion, gain, gain HF, decay time, decay HF ratio,
// reflections gain and delay, late reverb gain and delay, echo time and
// depth, modulation time and depth, decay HF limit.
const sReverbPresetRow BuiltInReverbPresets[kBuiltInReverbPresetCount] = {
    {"Generic", 1, 1, 0.316f, 0.891f, 1.49f, 0.83f, 0.05f, 0.01f, 1.259f, 0.01f, 0.25f, 0, 0.25f, 0, true},
    {"Padded Cell", 0.17f, 1, 0.316f, 0.001f, 0.17f, 0.1f, 0.25f, 0, 1.268f, 0, 0.25f, 0, 0.25f, 0, true},
    {"Room", 0.43f, 1, 0.316f, 0.593f, 0.4f, 0.83f, 0.15f, 0, 1.062f, 0, 0.25f, 0, 0.25f, 0, true},
    {"Bath Room", 0.17f, 1, 0.316f, 0.251f, 1.49f, 0.54f, 0.653f, 0.01f, 3.27f, 0.01f, 0.25f, 0, 0.25f, 0, true},
    {"Living Room", 0.97f, 1, 0.316f, 0.001f, 0.5f, 0.1f, 0.205f, 0, 0.281f, 0, 0.25f, 0, 0.25f, 0, true},
    {"Stone Room", 1, 1, 0.316f, 0.708f, 2.31f, 0.64f, 0.441f, 0.01f, 1.099f, 0.02f, 0.25f, 0, 0.25f, 0, true},
    {"Auditorium", 1, 1, 0.316f, 0.578f, 4.32f, 0.59f, 0.403f, 0.02f, 0.717f, 0.03f, 0.25f, 0, 0.25f, 0, true},
    {"Concert Hall", 1, 1, 0.316f, 0.562f, 3.92f, 0.7f, 0.243f, 0.02f, 0.998f, 0.03f, 0.25f, 0, 0.25f, 0, true},
    {"Cave", 1, 1, 0.316f, 1, 2.91f, 1.3f, 0.5f, 0.01f, 0.706f, 0.02f, 0.25f, 0, 0.25f, 0, false},
    {"Arena", 1, 1, 0.316f, 0.448f, 7.24f, 0.33f, 0.261f, 0.02f, 1.019f, 0.03f, 0.25f, 0, 0.25f, 0, true},
    {"Hangar", 1, 1, 0.316f, 0.316f, 10.05f, 0.23f, 0.5f, 0.02f, 1.256f, 0.03f, 0.25f, 0, 0.25f, 0, true},
    {"Carpeted Hallway", 0.43f, 1, 0.316f, 0.01f, 0.3f, 0.1f, 0.121f, 0, 0.153f, 0.03f, 0.25f, 0, 0.25f, 0, true},
    {"Hallway", 0.36f, 1, 0.316f, 0.708f, 1.49f, 0.59f, 0.246f, 0.01f, 1.662f, 0.01f, 0.25f, 0, 0.25f, 0, true},
    {"Stone Corridor", 1, 1, 0.316f, 0.762f, 2.7f, 0.79f, 0.247f, 0.01f, 1.576f, 0.02f, 0.25f, 0, 0.25f, 0, true},
    {"Alley", 1, 0.3f, 0.316f, 0.733f, 1.49f, 0.86f, 0.25f, 0.01f, 0.997f, 0.01f, 0.13f, 0.95f, 0.25f, 0, true},
    {"Forest", 1, 0.3f, 0.316f, 0.022f, 1.49f, 0.54f, 0.052f, 0.16f, 0.768f, 0.09f, 0.13f, 1, 0.25f, 0, true},
    {"City", 1, 0.5f, 0.316f, 0.398f, 1.49f, 0.67f, 0.073f, 0.01f, 0.143f, 0.01f, 0.25f, 0, 0.25f, 0, true},
    {"Mountains", 1, 0.27f, 0.316f, 0.056f, 1.49f, 0.21f, 0.041f, 0.3f, 0.192f, 0.1f, 0.25f, 1, 0.25f, 0, false},
    {"Quarry", 1, 1, 0.316f, 0.316f, 1.49f, 0.83f, 0, 0.06f, 1.778f, 0.03f, 0.13f, 0.7f, 0.25f, 0, true},
    {"Plain", 1, 0.21f, 0.316f, 0.1f, 1.49f, 0.5f, 0.058f, 0.18f, 0.109f, 0.1f, 0.25f, 1, 0.25f, 0, true},
    {"Parking Lot", 1, 1, 0.316f, 1, 1.65f, 1.5f, 0.208f, 0.01f, 0.265f, 0.01f, 0.25f, 0, 0.25f, 0, false},
    {"Sewer Pipe", 0.31f, 0.8f, 0.316f, 0.316f, 2.81f, 0.14f, 1.637f, 0.01f, 3.247f, 0.02f, 0.25f, 0, 0.25f, 0, true},
    {"Under Water", 0.36f, 1, 0.316f, 0.01f, 1.49f, 0.1f, 0.597f, 0.01f, 7.08f, 0.01f, 0.25f, 0, 1.18f, 0.35f, true},
    {"Drugged", 0.43f, 0.5f, 0.316f, 1, 8.39f, 1.39f, 0.876f, 0, 3.108f, 0.03f, 0.25f, 0, 0.25f, 1, false},
    {"Dizzy", 0.36f, 0.6f, 0.316f, 0.632f, 17.23f, 0.56f, 0.139f, 0.02f, 0.494f, 0.03f, 0.25f, 1, 0.81f, 0.31f, false},
    {"Psychotic", 0.06f, 0.5f, 0.316f, 0.841f, 7.56f, 0.91f, 0.487f, 0.02f, 2.438f, 0.03f, 0.25f, 0, 4, 1, false},
};

// Takes the columns as they are and adds the constants: "Cave" gives a decay time of 2.91, a
// high-frequency ratio of 1.3 and no decay limit, with the low-frequency gain at 1.
sEAXReverbParameters sReverbPresetRow::eaxReverb() const
{
  sEAXReverbParameters p;
  p.Density = Density;
  p.Diffusion = Diffusion;
  p.Gain = Gain;
  p.GainHF = GainHF;
  // Gains are linear, so 1 leaves the low frequencies unchanged.
  p.GainLF = 1.0f;
  p.DecayTime = DecayTime;
  p.DecayHFRatio = DecayHFRatio;
  // A ratio of 1 lets low frequencies die away in DecayTime itself, 1.49 seconds for "Generic".
  p.DecayLFRatio = 1.0f;
  p.ReflectionsGain = ReflectionsGain;
  p.ReflectionsDelay = ReflectionsDelay;
  p.ReflectionsPan = cVector3();
  p.LateReverbGain = LateReverbGain;
  p.LateReverbDelay = LateReverbDelay;
  p.LateReverbPan = cVector3();
  p.EchoTime = EchoTime;
  p.EchoDepth = EchoDepth;
  p.ModulationTime = ModulationTime;
  p.ModulationDepth = ModulationDepth;
  // High-frequency gain per metre: over ten metres 0.994 compounds to about 0.94.
  p.AirAbsorptionGainHF = 0.994f;
  // In hertz: the points at which the high and low frequency values above apply.
  p.HFReference = 5000.0f;
  p.LFReference = 250.0f;
  p.RoomRolloffFactor = 0.0f;
  // When true, air absorption caps the high-frequency decay. "Cave" has it off, so its highs may
  // ring for 2.91 * 1.3, about 3.8 seconds, longer than the rest.
  p.DecayHFLimit = DecayHFLimit;
  return p;
}

sReverbParameters sReverbPresetRow::reverb() const
{
  sReverbParameters p;
  p.Density = Density;
  p.Diffusion = Diffusion;
  p.Gain = Gain;
  p.GainHF = GainHF;
  p.DecayTime = DecayTime;
  p.DecayHFRatio = DecayHFRatio;
  p.ReflectionsGain = ReflectionsGain;
  p.ReflectionsDelay = ReflectionsDelay;
  p.LateReverbGain = LateReverbGain;
  p.LateReverbDelay = LateReverbDelay;
  // This and the rolloff repeat the constants in eaxReverb(). Change them together, or one preset
  // will differ between the two sets.
  p.AirAbsorptionGainHF = 0.994f;
  p.RoomRolloffFactor = 0.0f;
  p.DecayHFLimit = DecayHFLimit;
  return p;
}

}  // namespace cAudio
