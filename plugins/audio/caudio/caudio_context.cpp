/*
 * Opens an OpenAL device, creates a context on it, makes that current and then probes EFX;
 * shutting down undoes this in reverse. The listener's calls act on whatever context is current,
 * so they need a successful initialize first. Both classes serialise their changes with a
 * recursive mutex of their own. The listener keeps a copy of position, orientation, velocity and
 * gain, so those getters do not ask OpenAL.
 */
#include "plugins/audio/caudio/caudio_context.h"

#include "plugins/audio/caudio/caudio_logger.h"

namespace cAudio {

cOpenALDeviceContext::cOpenALDeviceContext(IAudioManager* manager) : AudioManager(manager) {}

cOpenALDeviceContext::~cOpenALDeviceContext() { shutDown(); }

// Null until initialize has found EFX on the device, so callers must test the result.
IAudioEffects* cOpenALDeviceContext::getEffects() const { return EFXSupported ? &Effects : nullptr; }

// Reads the context's error first and the device's only when there is none, so one call logs at
// most one error. With a null Device, alcGetError reports on a failed open.
bool cOpenALDeviceContext::checkError()
{
  const char* text = nullptr;
  // Without a current context OpenAL has no error state of its own to read.
  ALenum error = alcGetCurrentContext() ? alGetError() : AL_NO_ERROR;
  if (error != AL_NO_ERROR) {
    text = alGetString(error);
  } else {
    ALCenum deviceError = alcGetError(Device);
    if (deviceError != ALC_NO_ERROR) text = alcGetString(Device, deviceError);
  }
  if (!text) return false;
  getLogger()->logError("AudioManager", "OpenAL Error: %s.", text);
  return true;
}

bool cOpenALDeviceContext::initialize(const char* deviceName, int outputFrequency, int eaxEffectSlots)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  ILogger* log = getLogger();
  // Room for two name and value pairs and the 0 that ends the list: 44100 Hz with 2 sends gives
  // ALC_FREQUENCY, 44100, ALC_MAX_AUXILIARY_SENDS, 2, 0. A value of 0 or less leaves its pair out,
  // and OpenAL chooses.
  ALCint attributes[5] = {0, 0, 0, 0, 0};
  int n = 0;
  if (outputFrequency >= 1) {
    attributes[n++] = ALC_FREQUENCY;
    attributes[n++] = outputFrequency;
  }
  if (eaxEffectSlots > 0) {
    attributes[n++] = ALC_MAX_AUXILIARY_SENDS;
    attributes[n++] = eaxEffectSlots;
  }

  if (!deviceName) deviceName = alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
  DeviceName = deviceName ? deviceName : "";

  Device = alcOpenDevice(DeviceName.c_str());
  if (!Device) {
    log->logError("AudioManager", "Failed to Create OpenAL Device.");
    checkError();
    return false;
  }
  Context = alcCreateContext(Device, attributes);
  if (!Context) {
    log->logError("AudioManager", "Failed to Create OpenAL Context.");
    checkError();
    // checkError reads this device's error, so the close comes after it.
    alcCloseDevice(Device);
    Device = nullptr;
    return false;
  }
  if (!alcMakeContextCurrent(Context)) {
    log->logError("AudioManager", "Failed to make OpenAL Context current.");
    checkError();
    // alcCloseDevice refuses a device that still has a context, so the context goes first.
    alcDestroyContext(Context);
    Context = nullptr;
    alcCloseDevice(Device);
    Device = nullptr;
    return false;
  }

  log->logInfo("AudioManager", "OpenAL Version: %s", alGetString(AL_VERSION));
  log->logInfo("AudioManager", "Vendor: %s", alGetString(AL_VENDOR));
  log->logInfo("AudioManager", "Renderer: %s", alGetString(AL_RENDERER));

  {
    cEFXFunctions* efx = Effects.getEFXInterface();
    std::lock_guard<std::recursive_mutex> efxLock(efx->Mutex);
    EFXSupported = efx->CheckEFXSupport(Device);
    Effects.checkEFXSupportDetails();
  }
  if (EFXSupported) {
    ALCint major = 0, minor = 0;
    alcGetIntegerv(Device, ALC_EFX_MAJOR_VERSION, 1, &major);
    alcGetIntegerv(Device, ALC_EFX_MINOR_VERSION, 1, &minor);
    log->logInfo("AudioManager", "EFX Version: %i.%i", major, minor);
    log->logInfo("AudioManager", "EFX supported and enabled.");
  } else {
    log->logWarning("AudioManager", "EFX is not supported, EFX disabled.");
  }
  log->logInfo("AudioManager", "Supported Extensions: %s", alGetString(AL_EXTENSIONS));
  return true;
}

// Does nothing when both pointers are null, so it can be repeated or follow a failed initialize;
// the destructor relies on that.
void cOpenALDeviceContext::shutDown()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  if (Context) {
    // A context should not be current while it is destroyed, so it is released first.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(Context);
    Context = nullptr;
  }
  if (Device) {
    ALCboolean closed = alcCloseDevice(Device);
    Device = nullptr;
    // A closed device has no error state left: report a refused close.
    if (!closed) getLogger()->logError("AudioManager", "OpenAL Error: %s.", alcGetString(nullptr, ALC_INVALID_DEVICE));
  }
}

void cListener::setPosition(const cVector3& pos)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  Position = pos;
  alListener3f(AL_POSITION, pos.x, pos.y, pos.z);
}

// OpenAL takes both vectors in one call, direction first, so changing one resends the other. The
// defaults give 0, 0, -1, 0, 1, 0. Callers hold Mutex.
void cListener::sendOrientation()
{
  float orientation[6] = {Direction.x, Direction.y, Direction.z, UpVector.x, UpVector.y, UpVector.z};
  alListenerfv(AL_ORIENTATION, orientation);
}

void cListener::setDirection(const cVector3& dir)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  Direction = dir;
  sendOrientation();
}

void cListener::setUpVector(const cVector3& up)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  UpVector = up;
  sendOrientation();
}

void cListener::setVelocity(const cVector3& vel)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  Velocity = vel;
  alListener3f(AL_VELOCITY, vel.x, vel.y, vel.z);
}

void cListener::setMasterVolume(const float& volume)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  MasterGain = volume;
  alListenerf(AL_GAIN, volume);
}

void cListener::move(const cVector3& pos)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  // Taken before Position is overwritten: going from (1, 0, 0) to (4, 0, 0) sends velocity (3, 0,
  // 0), the step itself, with no elapsed time in it.
  Velocity = pos - Position;
  Position = pos;
  alListener3f(AL_POSITION, Position.x, Position.y, Position.z);
  alListener3f(AL_VELOCITY, Velocity.x, Velocity.y, Velocity.z);
}

void cListener::setMetersPerUnit(const float& meters)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  alListenerf(AL_METERS_PER_UNIT, meters);
}

float cListener::getMetersPerUnit() const
{
  // Stays 1 when OpenAL refuses the query, as it does without a current context.
  float meters = 1.0f;
  alGetListenerf(AL_METERS_PER_UNIT, &meters);
  return meters;
}

}  // namespace cAudio
