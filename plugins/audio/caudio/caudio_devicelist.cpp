/*
 * Takes a snapshot of OpenAL's device names at construction; the name getters answer from it, so a
 * device plugged in later needs a new list.
 */
#include "plugins/audio/caudio/caudio_devicelist.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cstring>

#ifndef ALC_ALL_DEVICES_SPECIFIER
// Tokens of ALC_ENUMERATE_ALL_EXT, for headers that lack them.
#define ALC_DEFAULT_ALL_DEVICES_SPECIFIER 0x1012
#define ALC_ALL_DEVICES_SPECIFIER 0x1013
#endif

namespace cAudio {

cOpenALAudioDeviceList::cOpenALAudioDeviceList(IDeviceType kind) : DeviceType(kind)
{
  ALenum listName = 0, defaultName = 0;
  if (kind == DT_RECORDING) {
    listName = ALC_CAPTURE_DEVICE_SPECIFIER;
    defaultName = ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER;
  } else if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE) {
    listName = ALC_ALL_DEVICES_SPECIFIER;
    defaultName = ALC_DEFAULT_ALL_DEVICES_SPECIFIER;
  } else if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT") == ALC_TRUE) {
    listName = ALC_DEVICE_SPECIFIER;
    defaultName = ALC_DEFAULT_DEVICE_SPECIFIER;
  } else {
    // Without an enumeration extension the list stays empty and isSupported returns false.
    return;
  }
  // Names one after another, each ended by NUL, the list by an empty name.
  const char* names = alcGetString(nullptr, listName);
  // For "A", "BC" and the empty name, p advances by 2, then by 3, and stops. A null list is
  // skipped.
  for (const char* p = names; p && *p; p += strlen(p) + 1) AvailableDevices.emplace_back(p);
  const char* def = alcGetString(nullptr, defaultName);
  if (def) DefaultDevice = def;
}

cAudioString cOpenALAudioDeviceList::getDeviceName(unsigned int index)
{
  // An index past the end gives an empty name, not an error.
  if (index >= AvailableDevices.size()) return cAudioString();
  return AvailableDevices[index];
}

bool cOpenALAudioDeviceList::isSupported()
{
  if (DeviceType == DT_RECORDING && alcIsExtensionPresent(nullptr, "ALC_EXT_CAPTURE") != ALC_TRUE) return false;
  return !AvailableDevices.empty();
}

// The caller owns the list.
IAudioDeviceList* createAudioDeviceList(IDeviceType kind) { return CAUDIO_NEW cOpenALAudioDeviceList(kind); }

}  // namespace cAudio
