/*
 * Fills the table of EFX functions for a device and decides whether EFX can be used there. Effects
 * and filters call through this table, so the check has to succeed before any of them touches a
 * pointer.
 */
#include "plugins/audio/caudio/caudio_efx.h"

namespace cAudio {

namespace {
// Shared by all devices but read only during the check, so setting it does not alter a device
// already checked.
std::atomic<bool> efxRefused{false};
}

void setEFXRefusedForTests(bool refused) { efxRefused.store(refused); }

bool cEFXFunctions::CheckEFXSupport(ALCdevice* device)
{
  // Cleared before the pointers are rewritten, and set again only once all are in place.
  Supported.store(false);
  // Leaving here keeps pointers from an earlier check, so test Supported and not a pointer for
  // null.
  if (efxRefused.load() || alcIsExtensionPresent(device, "ALC_EXT_EFX") != ALC_TRUE) return false;
  bool all = true;
// One name gives both the member and the looked-up string, so the two cannot differ.
#define CAUDIO_EFX_ENTRY(name)                                                 \
  name = reinterpret_cast<decltype(name)>(alGetProcAddress(#name)); \
  all = all && name != nullptr;
  CAUDIO_EFX_ENTRY(alGenEffects)
  CAUDIO_EFX_ENTRY(alDeleteEffects)
  CAUDIO_EFX_ENTRY(alIsEffect)
  CAUDIO_EFX_ENTRY(alEffecti)
  CAUDIO_EFX_ENTRY(alEffectiv)
  CAUDIO_EFX_ENTRY(alEffectf)
  CAUDIO_EFX_ENTRY(alEffectfv)
  CAUDIO_EFX_ENTRY(alGetEffecti)
  CAUDIO_EFX_ENTRY(alGetEffectiv)
  CAUDIO_EFX_ENTRY(alGetEffectf)
  CAUDIO_EFX_ENTRY(alGetEffectfv)
  CAUDIO_EFX_ENTRY(alGenFilters)
  CAUDIO_EFX_ENTRY(alDeleteFilters)
  CAUDIO_EFX_ENTRY(alIsFilter)
  CAUDIO_EFX_ENTRY(alFilteri)
  CAUDIO_EFX_ENTRY(alFilteriv)
  CAUDIO_EFX_ENTRY(alFilterf)
  CAUDIO_EFX_ENTRY(alFilterfv)
  CAUDIO_EFX_ENTRY(alGetFilteri)
  CAUDIO_EFX_ENTRY(alGetFilteriv)
  CAUDIO_EFX_ENTRY(alGetFilterf)
  CAUDIO_EFX_ENTRY(alGetFilterfv)
  CAUDIO_EFX_ENTRY(alGenAuxiliaryEffectSlots)
  CAUDIO_EFX_ENTRY(alDeleteAuxiliaryEffectSlots)
  CAUDIO_EFX_ENTRY(alIsAuxiliaryEffectSlot)
  CAUDIO_EFX_ENTRY(alAuxiliaryEffectSloti)
  CAUDIO_EFX_ENTRY(alAuxiliaryEffectSlotiv)
  CAUDIO_EFX_ENTRY(alAuxiliaryEffectSlotf)
  CAUDIO_EFX_ENTRY(alAuxiliaryEffectSlotfv)
  CAUDIO_EFX_ENTRY(alGetAuxiliaryEffectSloti)
  CAUDIO_EFX_ENTRY(alGetAuxiliaryEffectSlotiv)
  CAUDIO_EFX_ENTRY(alGetAuxiliaryEffectSlotf)
  CAUDIO_EFX_ENTRY(alGetAuxiliaryEffectSlotfv)
#undef CAUDIO_EFX_ENTRY
  Supported.store(all);
  return all;
}

}  // namespace cAudio
