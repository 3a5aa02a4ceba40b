/*
 * Keeps an OpenAL EFX filter object in step with the values set on it. The constructor generates
 * the filter name, each setter stores one value and pushes the whole set through updateFilter, and
 * the destructor deletes the name. The object's own lock is taken before the shared EFX lock, and
 * a filter name of 0 means there is nothing to push or delete.
 */
#include "plugins/audio/caudio/caudio_effects.h"
#include "plugins/audio/caudio/caudio_logger.h"

namespace cAudio {

// A type outside the three cases maps to the null filter, which leaves the sound unchanged.
ALint convertFilterEnum(FilterTypes type)
{
  switch (type) {
    case EFT_LOWPASS: return AL_FILTER_LOWPASS;
    case EFT_HIGHPASS: return AL_FILTER_HIGHPASS;
    case EFT_BANDPASS: return AL_FILTER_BANDPASS;
    default: return AL_FILTER_NULL;
  }
}

cFilter::cFilter(cEFXFunctions* oALFunctions) : EFX(oALFunctions)
{
  bool supported = EFX && EFX->Supported.load();
  Valid.store(supported);
  if (!supported) return;
  std::lock_guard<std::recursive_mutex> efx(EFX->Mutex);
  ALuint name = 0;
  // Clears an error left by earlier OpenAL calls, so that checkError reports on alGenFilters
  // alone.
  alGetError();
  EFX->alGenFilters(1, &name);
  if (checkError()) {
    Valid.store(false);
    return;
  }
  Filter.store(name);
}

cFilter::~cFilter()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  ALuint name = Filter.load();
  if (name && EFX && EFX->Supported.load()) {
    std::lock_guard<std::recursive_mutex> efx(EFX->Mutex);
    EFX->alDeleteFilters(1, &name);
  }
}

// Expands to a setter that changes one field and pushes it under the same hold of the lock, so no
// other setter can slip in between.
#define CAUDIO_FILTER_SETTER(method, field, type)      \
  void cFilter::method(const type& value)              \
  {                                                    \
    std::lock_guard<std::recursive_mutex> hold(Mutex); \
    field = value;                                     \
    updateFilter();                                    \
  }
CAUDIO_FILTER_SETTER(setType, Type, FilterTypes)
CAUDIO_FILTER_SETTER(setVolume, Volume, float)
CAUDIO_FILTER_SETTER(setLowFrequencyVolume, LowFreqVolume, float)
CAUDIO_FILTER_SETTER(setHighFrequencyVolume, HighFreqVolume, float)
#undef CAUDIO_FILTER_SETTER

bool cFilter::checkError()
{
  // Reading the error also clears it, so a second call reports only what came after the first.
  ALenum error = alGetError();
  if (error == AL_NO_ERROR) return false;
  const char* text = alGetString(error);
  if (error == AL_OUT_OF_MEMORY)
    getLogger()->logCritical("Audio Filter", "OpenAL Error: %s.", text);
  else
    getLogger()->logError("Audio Filter", "OpenAL Error: %s.", text);
  return true;
}

bool cFilter::updateFilter()
{
  // Counts every call, even one that returns early below because there is no filter to update.
  LastUpdated.fetch_add(1);
  ALuint f = Filter.load();
  if (!f || !EFX || !EFX->Supported.load()) return false;
  std::lock_guard<std::recursive_mutex> efx(EFX->Mutex);
  alGetError();
  // The type goes first because it decides which gain parameters the filter accepts.
  EFX->alFilteri(f, AL_FILTER_TYPE, convertFilterEnum(Type));
  Valid.store(!checkError());
  switch (Type) {
    case EFT_LOWPASS:
      EFX->alFilterf(f, AL_LOWPASS_GAIN, Volume);
      EFX->alFilterf(f, AL_LOWPASS_GAINHF, HighFreqVolume);
      break;
    case EFT_HIGHPASS:
      EFX->alFilterf(f, AL_HIGHPASS_GAIN, Volume);
      EFX->alFilterf(f, AL_HIGHPASS_GAINLF, LowFreqVolume);
      break;
    case EFT_BANDPASS:
      EFX->alFilterf(f, AL_BANDPASS_GAIN, Volume);
      EFX->alFilterf(f, AL_BANDPASS_GAINLF, LowFreqVolume);
      EFX->alFilterf(f, AL_BANDPASS_GAINHF, HighFreqVolume);
      break;
    default: break;
  }
  Valid.store(!checkError());
  return Valid.load();
}

}  // namespace cAudio
