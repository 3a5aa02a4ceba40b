// The OpenAL devices of one kind (playback or recording), in OpenAL's order.
#pragma once
#include "plugins/audio/caudio/caudio_memory.h"

namespace cAudio {

// Only the recording kind is told apart; every other value lists playback.
enum IDeviceType : int { DT_PLAYBACK = 1, DT_RECORDING = 2 };

class IAudioDeviceList {
 public:
  virtual ~IAudioDeviceList() {}
  virtual unsigned int getDeviceCount() = 0;
  virtual cAudioString getDeviceName(unsigned int index) = 0;
  virtual cAudioString getDeviceDescription(unsigned int index) = 0;
  virtual cAudioString getDefaultDeviceName() = 0;
  virtual bool isSupported() = 0;
};

class cOpenALAudioDeviceList : public IAudioDeviceList, public cMemoryOverride {
 public:
  explicit cOpenALAudioDeviceList(IDeviceType kind);
  unsigned int getDeviceCount() override { return static_cast<unsigned int>(AvailableDevices.size()); }
  cAudioString getDeviceName(unsigned int index) override;
  cAudioString getDeviceDescription(unsigned int index) override { return getDeviceName(index); }
  cAudioString getDefaultDeviceName() override { return DefaultDevice; }
  bool isSupported() override;

 private:
  cAudioVector<cAudioString> AvailableDevices;
  cAudioString DefaultDevice;
  IDeviceType DeviceType;
};

IAudioDeviceList* createAudioDeviceList(IDeviceType kind = DT_PLAYBACK);

}  // namespace cAudio
