// The OpenAL effects extension (EFX): its entry points, looked up once per
// device, and the lock every EFX call of a device is made under.
#pragma once
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/efx.h>

#include <atomic>
#include <mutex>

namespace cAudio {

struct cEFXFunctions {
  LPALGENEFFECTS alGenEffects = nullptr;
  LPALDELETEEFFECTS alDeleteEffects = nullptr;
  LPALISEFFECT alIsEffect = nullptr;
  LPALEFFECTI alEffecti = nullptr;
  LPALEFFECTIV alEffectiv = nullptr;
  LPALEFFECTF alEffectf = nullptr;
  LPALEFFECTFV alEffectfv = nullptr;
  LPALGETEFFECTI alGetEffecti = nullptr;
  LPALGETEFFECTIV alGetEffectiv = nullptr;
  LPALGETEFFECTF alGetEffectf = nullptr;
  LPALGETEFFECTFV alGetEffectfv = nullptr;
  LPALGENFILTERS alGenFilters = nullptr;
  LPALDELETEFILTERS alDeleteFilters = nullptr;
  LPALISFILTER alIsFilter = nullptr;
  LPALFILTERI alFilteri = nullptr;
  LPALFILTERIV alFilteriv = nullptr;
  LPALFILTERF alFilterf = nullptr;
  LPALFILTERFV alFilterfv = nullptr;
  LPALGETFILTERI alGetFilteri = nullptr;
  LPALGETFILTERIV alGetFilteriv = nullptr;
  LPALGETFILTERF alGetFilterf = nullptr;
  LPALGETFILTERFV alGetFilterfv = nullptr;
  LPALGENAUXILIARYEFFECTSLOTS alGenAuxiliaryEffectSlots = nullptr;
  LPALDELETEAUXILIARYEFFECTSLOTS alDeleteAuxiliaryEffectSlots = nullptr;
  LPALISAUXILIARYEFFECTSLOT alIsAuxiliaryEffectSlot = nullptr;
  LPALAUXILIARYEFFECTSLOTI alAuxiliaryEffectSloti = nullptr;
  LPALAUXILIARYEFFECTSLOTIV alAuxiliaryEffectSlotiv = nullptr;
  LPALAUXILIARYEFFECTSLOTF alAuxiliaryEffectSlotf = nullptr;
  LPALAUXILIARYEFFECTSLOTFV alAuxiliaryEffectSlotfv = nullptr;
  LPALGETAUXILIARYEFFECTSLOTI alGetAuxiliaryEffectSloti = nullptr;
  LPALGETAUXILIARYEFFECTSLOTIV alGetAuxiliaryEffectSlotiv = nullptr;
  LPALGETAUXILIARYEFFECTSLOTF alGetAuxiliaryEffectSlotf = nullptr;
  LPALGETAUXILIARYEFFECTSLOTFV alGetAuxiliaryEffectSlotfv = nullptr;

  std::recursive_mutex Mutex;
  // Read by the update thread while the VM thread may initialise.
  std::atomic<bool> Supported{false};

  // True when the device offers ALC_EXT_EFX and every entry point.
  bool CheckEFXSupport(ALCdevice* device);
};

// Test seam: every device then lacks EFX, as a device without the
// extension would (OpenAL Soft always offers it).
void setEFXRefusedForTests(bool refused);

}  // namespace cAudio
