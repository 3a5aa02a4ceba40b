#include "plugins/audio/caudio/caudio_source.h"

#include <AL/alext.h>
#include <AL/efx.h>

#include <cstring>

#include "plugins/audio/caudio/caudio_logger.h"
#include "plugins/audio/caudio/caudio_manager.h"
#include "plugins/audio/caudio/caudio_thread.h"

namespace cAudio {

namespace {
const char* const kSender = "Audio Source";
// Stamps of a send or the filter: cleared in OpenAL, or never applied.
constexpr unsigned int kStampCleared = ~0u;
constexpr unsigned int kStampNone = ~0u - 1;
}

cAudioSource::cAudioSource(IAudioDecoder* decoder, IAudioDeviceContext* context, cEFXFunctions* oALFunctions)
    : Context(context), Decoder(decoder), EFX(oALFunctions)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  if (Decoder) {
    Decoder->grab();
    StreamMode = Decoder->getType() == "cStreamDecoder";
  }
  makeOpenALObjects();
}

cAudioSource::~cAudioSource()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  releaseOpenALObjects();
  getLogger()->logDebug(kSender, "Audio source released.");
  signalEvent(ON_RELEASE);
  if (Decoder) Decoder->drop();
  Decoder = nullptr;
  EventHandlers.clear();
}

// Buffers, source and the sends the device offers; all buffers free.
void cAudioSource::makeOpenALObjects()
{
  alGenBuffers(kSourceBuffers, Buffers);
  for (int i = 0; i < kSourceBuffers; i++) FreeMarks[i] = Buffers[i];
  if (checkError()) {
    Valid = false;
  } else {
    alGenSources(1, &Source);
    bool failed = checkError();
    setVolume(Volume);
    Valid = !failed && Decoder && Context && EFX;
  }
  EffectSlotsAvailable = 0;
  ALCcontext* al = nullptr;
  if (auto* openal = dynamic_cast<cOpenALDeviceContext*>(Context)) al = openal->getOpenALContext();
  if (!al) al = alcGetCurrentContext();
  ALCdevice* device = al ? alcGetContextsDevice(al) : nullptr;
  if (device) {
    ALCint sends = 0;
    alcGetIntegerv(device, ALC_MAX_AUXILIARY_SENDS, 1, &sends);
    if (sends > 0) EffectSlotsAvailable = sends < static_cast<ALCint>(kSourceEffectSlots) ? sends : kSourceEffectSlots;
  }
}

// Sends and filter given up, then the OpenAL objects deleted.
void cAudioSource::releaseOpenALObjects()
{
  for (unsigned int i = 0; i < kSourceEffectSlots; i++)
    if (Effects[i]) removeEffect(i);
  if (Filter) removeFilter();
  if (Source) {
    alSourceStop(Source);
    emptyQueue(true);
    alDeleteSources(1, &Source);
  }
  alDeleteBuffers(kSourceBuffers, Buffers);
  checkError();
  Source = 0;
  for (int i = 0; i < kSourceBuffers; i++) Buffers[i] = FreeMarks[i] = 0;
  for (unsigned int i = 0; i < kSourceEffectSlots; i++) {
    Effects[i] = nullptr;
    EffectStamps[i] = kStampNone;
  }
  FilterStamp = kStampNone;
}

bool cAudioSource::drop()
{
  --RefCount;
  if (RefCount > 1) return false;
  IAudioManager* manager = Context ? Context->getAudioManager() : nullptr;
  if (manager) {
    manager->release(this);
  } else if (RefCount <= 0) {
    // A source made outside a manager has nobody to release it.
    delete this;
  }
  return true;
}

void cAudioSource::updateContext()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  releaseOpenALObjects();
  signalEvent(ON_RELEASE);
  makeOpenALObjects();
  setVolume(Volume);
  if (LastState == AL_PLAYING) {
    LastState = AL_PAUSED;
    play();
  }
}

bool cAudioSource::fillStreamBuffer(const char*& data, const unsigned int& size)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  if (!StreamMode || !Decoder) return false;
  return Decoder->fillBuffer(data, size);
}

bool cAudioSource::checkError()
{
  ALenum error = alGetError();
  if (error == AL_NO_ERROR) return false;
  const char* text = alGetString(error);
  if (!text) text = "";
  if (error == AL_OUT_OF_MEMORY)
    getLogger()->logCritical(kSender, "OpenAL Error: %s.", text);
  else
    getLogger()->logError(kSender, "OpenAL Error: %s.", text);
  return true;
}

ALenum cAudioSource::convertAudioFormatEnum(AudioFormats format)
{
  switch (format) {
    case EAF_8BIT_MONO: return AL_FORMAT_MONO8;
    case EAF_8BIT_STEREO: return AL_FORMAT_STEREO8;
    case EAF_16BIT_MONO: return AL_FORMAT_MONO16;
    case EAF_16BIT_STEREO: return AL_FORMAT_STEREO16;
    default: return AL_FORMAT_MONO8;
  }
}

// Gathers up to one buffer of PCM on this thread's stack. OpenAL refuses a
// buffer that ends inside a frame (and would play the old samples), so a
// partial frame at the end of the data is dropped; a stream decoder only
// ever hands out whole frames.
bool cAudioSource::fillBuffer(ALuint buffer)
{
  if (!Decoder) return false;
  char read[kSourceBufferBytes];
  char gathered[kSourceBufferBytes];
  int total = 0, errors = 0;
  const int frame = bytesPerFrame(Decoder->getFormat());
  // A loop whose decoder yields nothing right after its rewind has no
  // data at all: that ends the fill.
  bool justRewound = false;
  while (total < kSourceBufferBytes) {
    int n = Decoder->readAudioData(read, kSourceBufferBytes - total);
    if (n > 0) {
      if (n > kSourceBufferBytes - total) n = kSourceBufferBytes - total;
      memcpy(gathered + total, read, static_cast<size_t>(n));
      total += n;
      justRewound = false;
      continue;
    }
    if (n < 0) {
      ++errors;
      getLogger()->logDebug(kSender, "Decoder returned an error: %i (%i of 3)", n, errors);
      if (errors >= kSourceDecoderErrors) {
        stop();
        break;
      }
      continue;
    }
    if (Loop && !StreamMode && !justRewound) {
      total -= total % frame;
      Decoder->setPosition(0, false);
      getLogger()->logDebug(kSender, "Buffer looping.");
      justRewound = true;
      continue;
    }
    break;
  }
  total -= total % frame;
  if (total == 0) return false;
  getLogger()->logDebug(kSender, "Buffered %i bytes of data into buffer %i at %i hz.", total, static_cast<int>(buffer),
                        Decoder->getFrequency());
  alBufferData(buffer, convertAudioFormatEnum(Decoder->getFormat()), gathered, total, Decoder->getFrequency());
  checkError();
  return true;
}

void cAudioSource::emptyQueue(bool checkEach)
{
  ALint queued = 0;
  alGetSourcei(Source, AL_BUFFERS_QUEUED, &queued);
  while (queued-- > 0) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(Source, 1, &buffer);
    if (checkEach) checkError();
  }
}

bool cAudioSource::play()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  if (!isPaused() && !isPlaying()) {
    alSourcei(Source, AL_BUFFER, 0);
    for (int i = 0; i < kSourceBuffers; i++) {
      if (fillBuffer(Buffers[i])) {
        alSourceQueueBuffers(Source, 1, &Buffers[i]);
        FreeMarks[i] = 0;
      } else {
        FreeMarks[i] = Buffers[i];
      }
    }
  }
  updateFilter();
  for (unsigned int i = 0; i < kSourceEffectSlots; i++) updateEffect(i);
  alSourcePlay(Source);
  checkError();
  getLogger()->logDebug(kSender, "Source playing.");
  signalEvent(ON_PLAY);
  LastState = AL_PLAYING;
  return true;
}

bool cAudioSource::play2d(const bool& toLoop)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  alSourcei(Source, AL_SOURCE_RELATIVE, AL_TRUE);
  Loop = toLoop;
  bool state = play();
  checkError();
  return state;
}

bool cAudioSource::play3d(const cVector3& position, const float& soundstr, const bool& toLoop)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  alSourcei(Source, AL_SOURCE_RELATIVE, AL_FALSE);
  setPosition(position);
  setStrength(soundstr);
  Loop = toLoop;
  bool state = play();
  checkError();
  return state;
}

void cAudioSource::pause()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  alSourcePause(Source);
  checkError();
  getLogger()->logDebug(kSender, "Source paused.");
  signalEvent(ON_PAUSE);
  LastState = AL_PAUSED;
}

void cAudioSource::stop()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  alSourceStop(Source);
  emptyQueue(false);
  if (Decoder) Decoder->setPosition(0, false);
  checkError();
  getLogger()->logDebug(kSender, "Source stopped.");
  signalEvent(ON_STOP);
  LastState = AL_STOPPED;
}

void cAudioSource::loop(const bool& toLoop)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  Loop = toLoop;
}

bool cAudioSource::seek(const float& seconds, bool relative)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  if (!Decoder || !Decoder->isSeekingSupported()) return false;
  return Decoder->seek(seconds, relative);
}

// The decoder's state (libvorbisfile's and libmpg123's handles too) is
// changed by the update thread's fills: read it under the lock.
#define CAUDIO_DECODER_QUERY(type, name, call)             \
  type cAudioSource::name()                                \
  {                                                        \
    std::lock_guard<std::recursive_mutex> hold(Mutex);     \
    return Decoder ? Decoder->call() : type();             \
  }
CAUDIO_DECODER_QUERY(float, getTotalAudioTime, getTotalTime)
CAUDIO_DECODER_QUERY(int, getTotalAudioSize, getTotalSize)
CAUDIO_DECODER_QUERY(int, getCompressedAudioSize, getCompressedSize)
CAUDIO_DECODER_QUERY(float, getCurrentAudioTime, getCurrentTime)
CAUDIO_DECODER_QUERY(int, getCurrentAudioPosition, getCurrentPosition)
CAUDIO_DECODER_QUERY(int, getCurrentCompressedAudioPosition, getCurrentCompressedPosition)
#undef CAUDIO_DECODER_QUERY

bool cAudioSource::update()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  bool active = true;
  // The state is read before the finished buffers are counted: a source
  // that stops between the two is seen stopped by the next update, once
  // its last buffer counts as finished. Seen stopped after the count, it
  // would be rewound below with that buffer still queued, and the next
  // update would refill it from the start, leaving a later play() nothing
  // to play.
  const ALint state = sourceState();
  if (isValid() || state == AL_PLAYING) {
    updateFilter();
    for (unsigned int i = 0; i < kSourceEffectSlots; i++) updateEffect(i);

    ALint processed = 0;
    alGetSourcei(Source, AL_BUFFERS_PROCESSED, &processed);
    int retries = kSourceUpdateRetries;
    // Buffers queued by this update: the rest of a stopped queue played.
    int fresh = 0;
    while (processed > 0) {
      ALuint buffer = 0;
      alSourceUnqueueBuffers(Source, 1, &buffer);
      if (checkError()) {
        if (--retries < 0) break;
        cAudioSleep(1);
        continue;
      }
      --processed;
      active = LastState != AL_STOPPED && fillBuffer(buffer);
      int index = 0;
      while (index < kSourceBuffers && Buffers[index] != buffer) index++;
      if (active) {
        alSourceQueueBuffers(Source, 1, &buffer);
        fresh++;
        if (index < kSourceBuffers) FreeMarks[index] = 0;
      } else if (index < kSourceBuffers) {
        FreeMarks[index] = buffer;
      }
      if (checkError()) {
        if (--retries < 0) break;
        cAudioSleep(1);
      }
    }

    ALint queued = 0;
    alGetSourcei(Source, AL_BUFFERS_QUEUED, &queued);
    if (StreamMode) {
      // Pushed bytes wait in the decoder until the stream plays: play()
      // starts from an empty queue, so buffers filled here before it would
      // be dropped with what they hold.
      if (LastState != AL_STOPPED && queued <= kSourceBuffers - 1 && Decoder && Decoder->getTotalSize() > 0) {
        for (int i = 0; i < kSourceBuffers; i++) {
          if (FreeMarks[i] != Buffers[i] || !fillBuffer(Buffers[i])) continue;
          alSourceQueueBuffers(Source, 1, &Buffers[i]);
          checkError();
          FreeMarks[i] = 0;
          fresh++;
        }
        alGetSourcei(Source, AL_BUFFERS_QUEUED, &queued);
      }
      // The stream ran dry and OpenAL stopped: play what has come since.
      // A stopped source would start again from the head of its queue, so
      // buffers it finished after they were counted above go first.
      if (queued > 0 && sourceState() != AL_PLAYING && LastState == AL_PLAYING) {
        for (int stale = queued - fresh; stale > 0; stale--) {
          ALuint buffer = 0;
          alSourceUnqueueBuffers(Source, 1, &buffer);
          if (checkError()) break;
          for (int i = 0; i < kSourceBuffers; i++)
            if (Buffers[i] == buffer) FreeMarks[i] = buffer;
          queued--;
        }
        if (queued > 0) {
          alSourcePlay(Source);
          checkError();
        }
      }
    }
  }
  signalEvent(ON_UPDATE);

  if (state == AL_STOPPED && LastState != AL_STOPPED && !StreamMode) {
    if (Decoder) Decoder->setPosition(0, false);
    getLogger()->logDebug(kSender, "Source stopped.");
    signalEvent(ON_STOP);
    LastState = AL_STOPPED;
  }
  return StreamMode ? true : active;
}

ALint cAudioSource::sourceState() const
{
  ALint state = 0;
  alGetSourcei(Source, AL_SOURCE_STATE, &state);
  return state;
}

float cAudioSource::floatProperty(ALenum what) const
{
  float value = 0;
  alGetSourcef(Source, what, &value);
  return value;
}

cVector3 cAudioSource::vectorProperty(ALenum what) const
{
  float v[3] = {0, 0, 0};
  alGetSourcefv(Source, what, v);
  return {v[0], v[1], v[2]};
}

#define CAUDIO_SOURCE_SETTER(name, type, call)            \
  void cAudioSource::name(const type& value)              \
  {                                                       \
    std::lock_guard<std::recursive_mutex> hold(Mutex);    \
    call;                                                 \
    checkError();                                         \
  }
CAUDIO_SOURCE_SETTER(setPosition, cVector3, alSource3f(Source, AL_POSITION, value.x, value.y, value.z))
CAUDIO_SOURCE_SETTER(setVelocity, cVector3, alSource3f(Source, AL_VELOCITY, value.x, value.y, value.z))
CAUDIO_SOURCE_SETTER(setDirection, cVector3, alSource3f(Source, AL_DIRECTION, value.x, value.y, value.z))
CAUDIO_SOURCE_SETTER(setRolloffFactor, float, alSourcef(Source, AL_ROLLOFF_FACTOR, value))
CAUDIO_SOURCE_SETTER(setStrength, float, alSourcef(Source, AL_ROLLOFF_FACTOR, value > 0.0f ? 1.0f / value : 0.0f))
CAUDIO_SOURCE_SETTER(setMinDistance, float, alSourcef(Source, AL_REFERENCE_DISTANCE, value))
CAUDIO_SOURCE_SETTER(setMaxAttenuationDistance, float, alSourcef(Source, AL_MAX_DISTANCE, value))
CAUDIO_SOURCE_SETTER(setPitch, float, alSourcef(Source, AL_PITCH, value))
CAUDIO_SOURCE_SETTER(setMinVolume, float, alSourcef(Source, AL_MIN_GAIN, value))
CAUDIO_SOURCE_SETTER(setMaxVolume, float, alSourcef(Source, AL_MAX_GAIN, value))
CAUDIO_SOURCE_SETTER(setInnerConeAngle, float, alSourcef(Source, AL_CONE_INNER_ANGLE, value))
CAUDIO_SOURCE_SETTER(setOuterConeAngle, float, alSourcef(Source, AL_CONE_OUTER_ANGLE, value))
CAUDIO_SOURCE_SETTER(setOuterConeVolume, float, alSourcef(Source, AL_CONE_OUTER_GAIN, value))
CAUDIO_SOURCE_SETTER(setDopplerStrength, float, alSourcef(Source, AL_DOPPLER_FACTOR, value))
CAUDIO_SOURCE_SETTER(setDopplerVelocity, cVector3, alSource3f(Source, AL_DOPPLER_VELOCITY, value.x, value.y, value.z))
#undef CAUDIO_SOURCE_SETTER

// The master volume is read without the manager's lock: the update thread
// holds the manager's lock when it takes a source's.
void cAudioSource::setVolume(const float& volume)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  Volume = volume;
  IAudioManager* manager = Context ? Context->getAudioManager() : nullptr;
  float master = manager ? manager->getMasterVolume() : 1.0f;
  alSourcef(Source, AL_GAIN, Volume * master);
  checkError();
}

void cAudioSource::move(const cVector3& position)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  cVector3 velocity = position - getPosition();
  alSource3f(Source, AL_VELOCITY, velocity.x, velocity.y, velocity.z);
  checkError();
  alSource3f(Source, AL_POSITION, position.x, position.y, position.z);
  checkError();
}

float cAudioSource::getStrength() const
{
  float rolloff = floatProperty(AL_ROLLOFF_FACTOR);
  return rolloff > 0.0f ? 1.0f / rolloff : 0.0f;
}

void cAudioSource::registerEventHandler(ISourceEventHandler* handler)
{
  if (!handler) return;
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  EventHandlers.push_back(handler);
}

void cAudioSource::unRegisterEventHandler(ISourceEventHandler* handler)
{
  if (!handler) return;
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  EventHandlers.remove(handler);
}

void cAudioSource::unRegisterAllEventHandlers()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  EventHandlers.clear();
}

// A handler may register or remove handlers of this source: walk a copy.
void cAudioSource::signalEvent(Events event)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  if (EventHandlers.empty()) return;
  std::list<ISourceEventHandler*, cSTLAllocator<ISourceEventHandler*>> handlers(EventHandlers);
  for (ISourceEventHandler* handler : handlers) {
    switch (event) {
      case ON_UPDATE: handler->onUpdate(); break;
      case ON_RELEASE: handler->onRelease(); break;
      case ON_PLAY: handler->onPlay(); break;
      case ON_PAUSE: handler->onPause(); break;
      case ON_STOP: handler->onStop(); break;
    }
  }
}

bool cAudioSource::attachEffect(unsigned int slot, IEffect* effect)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  if (slot >= EffectSlotsAvailable) return false;
  if (effect) effect->grab();
  if (Effects[slot]) Effects[slot]->drop();
  Effects[slot] = effect;
  // A new effect is applied even when its stamp equals the old one's.
  EffectStamps[slot] = kStampNone;
  updateEffect(slot);
  return true;
}

void cAudioSource::removeEffect(unsigned int slot)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  if (slot >= EffectSlotsAvailable) return;
  updateEffect(slot, true);
  if (Effects[slot]) Effects[slot]->drop();
  Effects[slot] = nullptr;
  EffectStamps[slot] = kStampCleared;
}

bool cAudioSource::attachFilter(IFilter* filter)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  if (filter) filter->grab();
  if (Filter) Filter->drop();
  Filter = filter;
  FilterStamp = kStampNone;
  updateFilter();
  return true;
}

void cAudioSource::removeFilter()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  updateFilter(true);
  if (Filter) Filter->drop();
  Filter = nullptr;
  FilterStamp = kStampCleared;
}

// A send or filter reaches OpenAL only when its stamp changed: the update
// thread's steady state makes no EFX call.
void cAudioSource::updateEffect(unsigned int slot, bool remove)
{
  if (slot >= EffectSlotsAvailable) return;
  IEffect* effect = Effects[slot];
  if (remove || !effect || !effect->isValid()) {
    // Cleared once; a send already clear stays so without a call.
    if (!remove && EffectStamps[slot] == kStampCleared) return;
    ++EFXCalls;
    alSource3i(Source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, static_cast<ALint>(slot), AL_FILTER_NULL);
    checkError();
    EffectStamps[slot] = kStampCleared;
    return;
  }
  unsigned int stamp = effect->getLastUpdated();
  if (stamp == EffectStamps[slot]) return;
  EffectStamps[slot] = stamp;
  auto* openal = static_cast<cEffect*>(effect);
  IFilter* own = openal->getFilter();
  ALuint filter = own && own->isValid() ? static_cast<cFilter*>(own)->getOpenALFilter() : AL_FILTER_NULL;
  ++EFXCalls;
  alSource3i(Source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(openal->getOpenALEffectSlot()),
             static_cast<ALint>(slot), static_cast<ALint>(filter));
  checkError();
}

void cAudioSource::updateFilter(bool remove)
{
  if (remove || !Filter || !Filter->isValid()) {
    if (!remove && FilterStamp == kStampCleared) return;
    ++EFXCalls;
    alSourcei(Source, AL_DIRECT_FILTER, AL_FILTER_NULL);
    checkError();
    FilterStamp = kStampCleared;
    return;
  }
  unsigned int stamp = Filter->getLastUpdated();
  if (stamp == FilterStamp) return;
  FilterStamp = stamp;
  ++EFXCalls;
  alSourcei(Source, AL_DIRECT_FILTER, static_cast<ALint>(static_cast<cFilter*>(Filter)->getOpenALFilter()));
  checkError();
}

}  // namespace cAudio
