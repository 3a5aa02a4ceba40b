// The OpenAL output device and its context, with the effects the device
// supports; and the listener of the 3-D scene.
#pragma once
#include <AL/al.h>
#include <AL/alc.h>

#include <mutex>

#include "plugins/audio/caudio/caudio_effects.h"
#include "plugins/audio/caudio/caudio_memory.h"
#include "plugins/audio/caudio/caudio_vector.h"

namespace cAudio {

class IAudioManager;

class IAudioDeviceContext {
 public:
  virtual bool initialize(const char* deviceName, int outputFrequency, int eaxEffectSlots) = 0;
  virtual void shutDown() = 0;
  virtual void update() = 0;
  virtual bool checkDefaultDeviceChange() = 0;
  virtual IAudioManager* getAudioManager() const = 0;
  virtual IAudioEffects* getEffects() const = 0;
  virtual ~IAudioDeviceContext() {}
};

class cOpenALDeviceContext : public IAudioDeviceContext, public cMemoryOverride {
 public:
  explicit cOpenALDeviceContext(IAudioManager* manager);
  ~cOpenALDeviceContext() override;
  bool initialize(const char* deviceName, int outputFrequency, int eaxEffectSlots) override;
  void shutDown() override;
  void update() override {}
  bool checkDefaultDeviceChange() override { return false; }
  IAudioManager* getAudioManager() const override { return AudioManager; }
  IAudioEffects* getEffects() const override;

  ALCcontext* getOpenALContext() const { return Context; }
  ALCdevice* getOpenALDevice() const { return Device; }
  const cAudioString& getDeviceName() const { return DeviceName; }
  // The EFX entry points sources use for their sends, also on a device
  // without EFX (a source then has no sends).
  cEFXFunctions* getEFXFunctions() const { return Effects.getEFXInterface(); }
  // Logs a pending OpenAL (or device) error; true when there was one.
  bool checkError();

 private:
  std::recursive_mutex Mutex;
  ALCcontext* Context = nullptr;
  ALCdevice* Device = nullptr;
  cAudioString DeviceName;
  IAudioManager* AudioManager;
  bool EFXSupported = false;
  // Mutable: handed out by a const getter, as the device's effects.
  mutable cAudioEffects Effects;
};

class IListener {
 public:
  virtual ~IListener() {}
  virtual void setPosition(const cVector3& pos) = 0;
  virtual void setDirection(const cVector3& dir) = 0;
  virtual void setUpVector(const cVector3& up) = 0;
  virtual void setVelocity(const cVector3& vel) = 0;
  virtual void setMasterVolume(const float& volume) = 0;
  virtual void move(const cVector3& pos) = 0;
  virtual cVector3 getPosition() const = 0;
  virtual cVector3 getDirection() const = 0;
  virtual cVector3 getUpVector() const = 0;
  virtual cVector3 getVelocity() const = 0;
  virtual float getMasterVolume() const = 0;
  virtual void setMetersPerUnit(const float& meters) = 0;
  virtual float getMetersPerUnit() const = 0;
};

// Sets the current context's listener; no call checks for errors.
class cListener : public IListener {
 public:
  void setPosition(const cVector3& pos) override;
  void setDirection(const cVector3& dir) override;
  void setUpVector(const cVector3& up) override;
  void setVelocity(const cVector3& vel) override;
  void setMasterVolume(const float& volume) override;
  void move(const cVector3& pos) override;
  cVector3 getPosition() const override { return Position; }
  cVector3 getDirection() const override { return Direction; }
  cVector3 getUpVector() const override { return UpVector; }
  cVector3 getVelocity() const override { return Velocity; }
  float getMasterVolume() const override { return MasterGain; }
  void setMetersPerUnit(const float& meters) override;
  float getMetersPerUnit() const override;

 private:
  void sendOrientation();

  std::recursive_mutex Mutex;
  cVector3 Position{0, 0, 0};
  cVector3 Direction{0, 0, -1};
  cVector3 UpVector{0, 1, 0};
  cVector3 Velocity{0, 0, 0};
  float MasterGain = 1.0f;
};

}  // namespace cAudio
