// One voice: a decoder played through one OpenAL source and three buffers
// refilled from the update thread, with loop, seek, 3-D properties, four
// effect sends and a direct filter. A decoder whose type is the stream
// decoder runs the source in stream mode: when the pushed data runs out it
// waits, and starts again by itself when more arrives.
#pragma once
#include <AL/al.h>

#include <list>
#include <mutex>

#include "plugins/audio/caudio/caudio_context.h"
#include "plugins/audio/caudio/caudio_decoder.h"
#include "plugins/audio/caudio/caudio_effects.h"
#include "plugins/audio/caudio/caudio_memory.h"
#include "plugins/audio/caudio/caudio_refcounted.h"
#include "plugins/audio/caudio/caudio_vector.h"

namespace cAudio {

// Buffers and FreeMarks are both sized by this. At 44100 Hz 16-bit stereo, 176400 bytes a second,
// three full buffers hold 196608 bytes, about 1.1 s of sound; refills spaced wider than that let
// the queue run dry.
constexpr int kSourceBuffers = 3;
// A multiple of 4, so a full buffer ends on a frame boundary for 8-bit and 16-bit sound in mono or
// stereo. The stream decoder hands out whole frames only, so a size that cut a frame could never
// be filled to its last byte.
constexpr int kSourceBufferBytes = 65536;
// Sizes Effects and EffectStamps, whose initialisers each spell out four values. Raising it leaves
// the added stamps at 0 instead of ~0u - 1, and lowering it stops the build, so those lists must
// change along with it.
constexpr unsigned int kSourceEffectSlots = 4;
// A fill gives up at this decoder error.
constexpr int kSourceDecoderErrors = 3;
// The 1 ms waits after OpenAL errors one update may spend; the buffers
// left over wait for the next update.
constexpr int kSourceUpdateRetries = 10;

// A source holds its handlers by bare pointer, which does not keep them alive: unregister a
// handler before destroying it, or a later event would reach a dead object. With no virtual
// destructor here, an implementation has to be deleted through its own type.
class ISourceEventHandler {
 public:
  virtual void onUpdate() = 0;
  virtual void onRelease() = 0;
  virtual void onPlay() = 0;
  virtual void onStop() = 0;
  virtual void onPause() = 0;
};

class IAudioSource : public IRefCounted {
 public:
  virtual void updateContext() = 0;
  // The pointer is taken by non-const reference, so the caller must pass a const char* variable; a
  // char* variable or a temporary does not bind. The size counts bytes, not samples or frames.
  virtual bool fillStreamBuffer(const char*& data, const unsigned int& size) = 0;
  virtual bool play() = 0;
  // Default arguments come from the static type used for the call, not from the override that
  // runs. The defaults here and in cAudioSource must stay equal, or the same call would act
  // differently through each type.
  virtual bool play2d(const bool& toLoop = false) = 0;
  virtual bool play3d(const cVector3& position, const float& soundstr = 1.0f, const bool& toLoop = false) = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual void loop(const bool& toLoop) = 0;
  virtual bool seek(const float& seconds, bool relative = false) = 0;
  virtual float getTotalAudioTime() = 0;
  virtual int getTotalAudioSize() = 0;
  virtual int getCompressedAudioSize() = 0;
  virtual float getCurrentAudioTime() = 0;
  virtual int getCurrentAudioPosition() = 0;
  virtual int getCurrentCompressedAudioPosition() = 0;
  virtual bool update() = 0;
  virtual bool isValid() const = 0;
  virtual bool isPlaying() const = 0;
  virtual bool isPaused() const = 0;
  virtual bool isStopped() const = 0;
  virtual bool isLooping() const = 0;
  virtual void setPosition(const cVector3& position) = 0;
  virtual void setVelocity(const cVector3& velocity) = 0;
  virtual void setDirection(const cVector3& direction) = 0;
  virtual void setRolloffFactor(const float& rolloff) = 0;
  virtual void setStrength(const float& soundstrength) = 0;
  virtual void setMinDistance(const float& minDistance) = 0;
  virtual void setMaxAttenuationDistance(const float& maxDistance) = 0;
  virtual void setPitch(const float& pitch) = 0;
  virtual void setVolume(const float& volume) = 0;
  virtual void setMinVolume(const float& minVolume) = 0;
  virtual void setMaxVolume(const float& maxVolume) = 0;
  virtual void setInnerConeAngle(const float& innerAngle) = 0;
  virtual void setOuterConeAngle(const float& outerAngle) = 0;
  virtual void setOuterConeVolume(const float& outerVolume) = 0;
  virtual void setDopplerStrength(const float& dstrength) = 0;
  virtual void setDopplerVelocity(const cVector3& dvelocity) = 0;
  virtual void move(const cVector3& position) = 0;
  virtual cVector3 getPosition() const = 0;
  virtual cVector3 getVelocity() const = 0;
  virtual cVector3 getDirection() const = 0;
  virtual float getRolloffFactor() const = 0;
  virtual float getStrength() const = 0;
  virtual float getMinDistance() const = 0;
  virtual float getMaxDistance() const = 0;
  virtual float getPitch() const = 0;
  virtual float getVolume() const = 0;
  virtual float getMinVolume() const = 0;
  virtual float getMaxVolume() const = 0;
  virtual float getInnerConeAngle() const = 0;
  virtual float getOuterConeAngle() const = 0;
  virtual float getOuterConeVolume() const = 0;
  virtual float getDopplerStrength() const = 0;
  virtual cVector3 getDopplerVelocity() const = 0;
  virtual void registerEventHandler(ISourceEventHandler* handler) = 0;
  virtual void unRegisterEventHandler(ISourceEventHandler* handler) = 0;
  virtual void unRegisterAllEventHandlers() = 0;
  virtual unsigned int getNumEffectSlotsAvailable() const = 0;
  // Slots count from 0, so with four entries in Effects the last one is 3.
  virtual bool attachEffect(unsigned int slot, IEffect* effect) = 0;
  virtual void removeEffect(unsigned int slot) = 0;
  virtual bool attachFilter(IFilter* filter) = 0;
  virtual void removeFilter() = 0;
};

// Position, pitch and the distances are asked for by OpenAL property name on each call, while
// volume, looping and validity are answered from fields. A change made straight on the OpenAL
// source can therefore show in the first group but not in the second.
class cAudioSource : public IAudioSource, public cMemoryOverride {
 public:
  // ON_PAUSE comes before ON_STOP here, while ISourceEventHandler declares onStop() before
  // onPause(). An event has to be matched to its callback by name, not by position.
  enum Events { ON_UPDATE = 0, ON_RELEASE, ON_PLAY, ON_PAUSE, ON_STOP };

  cAudioSource(IAudioDecoder* decoder, IAudioDeviceContext* context, cEFXFunctions* oALFunctions);
  ~cAudioSource() override;

  // The last outside reference asks the manager to release the source.
  bool drop() override;

  void updateContext() override;
  bool fillStreamBuffer(const char*& data, const unsigned int& size) override;
  bool play() override;
  bool play2d(const bool& toLoop = false) override;
  bool play3d(const cVector3& position, const float& soundstr = 1.0f, const bool& toLoop = false) override;
  void pause() override;
  void stop() override;
  void loop(const bool& toLoop) override;
  bool seek(const float& seconds, bool relative = false) override;
  float getTotalAudioTime() override;
  int getTotalAudioSize() override;
  int getCompressedAudioSize() override;
  float getCurrentAudioTime() override;
  int getCurrentAudioPosition() override;
  int getCurrentCompressedAudioPosition() override;
  bool update() override;
  bool isValid() const override { return Valid; }
  // OpenAL keeps a source that has not been played yet in AL_INITIAL, which equals none of the
  // three states tested here. So a false isPlaying() does not mean that isStopped() or isPaused()
  // is true.
  bool isPlaying() const override { return sourceState() == AL_PLAYING; }
  bool isPaused() const override { return sourceState() == AL_PAUSED; }
  bool isStopped() const override { return sourceState() == AL_STOPPED; }
  bool isLooping() const override { return Loop; }
  void setPosition(const cVector3& position) override;
  void setVelocity(const cVector3& velocity) override;
  void setDirection(const cVector3& direction) override;
  void setRolloffFactor(const float& rolloff) override;
  void setStrength(const float& soundstrength) override;
  void setMinDistance(const float& minDistance) override;
  void setMaxAttenuationDistance(const float& maxDistance) override;
  void setPitch(const float& pitch) override;
  void setVolume(const float& volume) override;
  void setMinVolume(const float& minVolume) override;
  void setMaxVolume(const float& maxVolume) override;
  void setInnerConeAngle(const float& innerAngle) override;
  void setOuterConeAngle(const float& outerAngle) override;
  void setOuterConeVolume(const float& outerVolume) override;
  void setDopplerStrength(const float& dstrength) override;
  void setDopplerVelocity(const cVector3& dvelocity) override;
  void move(const cVector3& position) override;
  cVector3 getPosition() const override { return vectorProperty(AL_POSITION); }
  cVector3 getVelocity() const override { return vectorProperty(AL_VELOCITY); }
  cVector3 getDirection() const override { return vectorProperty(AL_DIRECTION); }
  float getRolloffFactor() const override { return floatProperty(AL_ROLLOFF_FACTOR); }
  float getStrength() const override;
  // The reference distance is where attenuation starts, not a limit on how near a source may come.
  // Under OpenAL's default inverse clamped model, with reference 1 and rolloff 1, a source at
  // distance 4 plays at 1 / (1 + 3) = 0.25 of its gain, and one nearer than 1 gets no louder.
  float getMinDistance() const override { return floatProperty(AL_REFERENCE_DISTANCE); }
  float getMaxDistance() const override { return floatProperty(AL_MAX_DISTANCE); }
  float getPitch() const override { return floatProperty(AL_PITCH); }
  float getVolume() const override { return Volume; }
  float getMinVolume() const override { return floatProperty(AL_MIN_GAIN); }
  float getMaxVolume() const override { return floatProperty(AL_MAX_GAIN); }
  float getInnerConeAngle() const override { return floatProperty(AL_CONE_INNER_ANGLE); }
  float getOuterConeAngle() const override { return floatProperty(AL_CONE_OUTER_ANGLE); }
  float getOuterConeVolume() const override { return floatProperty(AL_CONE_OUTER_GAIN); }
  float getDopplerStrength() const override { return floatProperty(AL_DOPPLER_FACTOR); }
  cVector3 getDopplerVelocity() const override { return vectorProperty(AL_DOPPLER_VELOCITY); }
  void registerEventHandler(ISourceEventHandler* handler) override;
  void unRegisterEventHandler(ISourceEventHandler* handler) override;
  void unRegisterAllEventHandlers() override;
  unsigned int getNumEffectSlotsAvailable() const override { return EffectSlotsAvailable; }
  bool attachEffect(unsigned int slot, IEffect* effect) override;
  void removeEffect(unsigned int slot) override;
  bool attachFilter(IFilter* filter) override;
  void removeFilter() override;

  // Test seams: the OpenAL calls made to set sends and the direct filter,
  // and the OpenAL names.
  unsigned int getEFXCallCount() const { return EFXCalls; }
  ALuint getOpenALSource() const { return Source; }
  // Points into this object, at kSourceBuffers names, so the pointer must not outlive the source.
  // The same holds for getFreeMarks().
  const ALuint* getOpenALBuffers() const { return Buffers; }
  const ALuint* getFreeMarks() const { return FreeMarks; }

 private:
  bool checkError();
  static ALenum convertAudioFormatEnum(AudioFormats format);
  bool fillBuffer(ALuint buffer);
  void emptyQueue(bool checkEach);
  void updateFilter(bool remove = false);
  void updateEffect(unsigned int slot, bool remove = false);
  void signalEvent(Events event);
  void makeOpenALObjects();
  void releaseOpenALObjects();
  ALint sourceState() const;
  float floatProperty(ALenum what) const;
  cVector3 vectorProperty(ALenum what) const;

  // Mutable so that const getters can lock it too. Recursive so that a method already holding it
  // can call another locking method on the same thread without deadlock.
  mutable std::recursive_mutex Mutex;
  // This and EFX have no default value, unlike the other pointers, so a constructor has to set
  // both before anything reads them.
  IAudioDeviceContext* Context;
  // Equals OpenAL's default gain for a new source, so getVolume() is right even before the first
  // setVolume().
  float Volume = 1.0f;
  ALuint Buffers[kSourceBuffers] = {0, 0, 0};
  // A buffer's own name while its last fill found nothing (not queued).
  ALuint FreeMarks[kSourceBuffers] = {0, 0, 0};
  // OpenAL never hands out 0 as a source name, so 0 can stand for no source; the zeros in Buffers
  // likewise name no real buffer.
  ALuint Source = 0;
  // Separate from the live state: isPlaying(), isPaused() and isStopped() go through sourceState()
  // and do not read this field.
  ALint LastState = AL_STOPPED;
  IAudioDecoder* Decoder = nullptr;
  // AL_LOOPING on a source with queued buffers repeats the queue, not the whole sound, so a sound
  // longer than the queue can only loop by rewinding its decoder.
  bool Loop = false;
  bool Valid = false;
  // The stream decoder returns 0 bytes both for an empty ring and for one holding less than a
  // frame, so in this mode a read of 0 must not be taken for the end of the sound.
  bool StreamMode = false;
  // Erasing a list node leaves iterators to the other nodes usable, but not one standing on the
  // erased node.
  std::list<ISourceEventHandler*, cSTLAllocator<ISourceEventHandler*>> EventHandlers;
  cEFXFunctions* EFX;
  IEffect* Effects[kSourceEffectSlots] = {nullptr, nullptr, nullptr, nullptr};
  unsigned int EffectStamps[kSourceEffectSlots] = {~0u - 1, ~0u - 1, ~0u - 1, ~0u - 1};
  IFilter* Filter = nullptr;
  unsigned int FilterStamp = ~0u - 1;
  // Starts at 0, so no effect send counts as available until the real number is stored.
  unsigned int EffectSlotsAvailable = 0;
  unsigned int EFXCalls = 0;
};

}  // namespace cAudio
