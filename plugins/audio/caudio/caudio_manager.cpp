/*
 * Runs the audio manager: it opens the device, turns files, memory or streams into playing
 * sources, and keeps them fed from an update thread. A create call picks a decoder factory, wraps
 * the data in a data source, gives that to a decoder and the decoder to an audio source, which
 * then joins the manager's list. Sources handed to the caller sit in one list and fire-and-forget
 * ones in another, which update empties as they stop. One recursive lock guards the lists and
 * registries, and event handlers are called while it is held. Creating sources needs a successful
 * initialize, while factories and handlers can be registered before it.
 */
#include "plugins/audio/caudio/caudio_manager.h"

#include <algorithm>

#include "plugins/audio/caudio/caudio_logger.h"
#include "plugins/audio/caudio/caudio_stream.h"

namespace cAudio {

namespace {
const char* const kSender = "AudioManager";

// Turns null into an empty string, so the public methods accept null names and paths.
cAudioString textOf(const char* s) { return s ? cAudioString(s) : cAudioString(); }

// The text after the last dot of the file's own name (after the last '/'),
// so that a dot in a folder's name counts for nothing; a name without a dot
// is its own extension.
cAudioString extensionOf(const cAudioString& path)
{
  // For "music/v1.2/theme.ogg" the name is "theme.ogg" and the result "ogg"; for "v1.2/theme" the
  // result is "theme".
  const size_t slash = path.find_last_of('/');
  const cAudioString name = slash == cAudioString::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot == cAudioString::npos ? name : name.substr(dot + 1);
}
}  // namespace

cAudioManager::~cAudioManager()
{
  // Returns at once if initialize did not succeed, which is why the context is deleted again
  // below.
  shutDown();
  // What a failed initialize left.
  delete AudioContext;
  AudioContext = nullptr;
  // Handlers and factories are held as plain pointers, so clearing these containers deletes none
  // of them.
  EventHandlers.clear();
  DataSourcePriorityList.clear();
  DecoderMap.clear();
  DataSourceMap.clear();
}

void cAudioManager::registerPresets(IAudioEffects* effects)
{
  if (!effects) return;
  // Every row goes in twice under the same name, once as an EAX reverb and once as a standard one.
  // removePresets must undo both.
  for (const sReverbPresetRow& row : BuiltInReverbPresets) effects->addEAXReverbEffectPreset(row.Name, row.eaxReverb());
  for (const sReverbPresetRow& row : BuiltInReverbPresets) effects->addReverbEffectPreset(row.Name, row.reverb());
}

void cAudioManager::removePresets(IAudioEffects* effects)
{
  if (!effects) return;
  for (const sReverbPresetRow& row : BuiltInReverbPresets) effects->removeEffectPreset(EET_EAX_REVERB, row.Name);
  for (const sReverbPresetRow& row : BuiltInReverbPresets) effects->removeEffectPreset(EET_REVERB, row.Name);
}

bool cAudioManager::initialize(const char* deviceName, int outputFrequency, int eaxEffectSlots)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  // A second call fails and leaves the running device as it is; shutDown has to come first.
  if (Initialized.load()) return false;
  // A context left by a failed try is replaced.
  delete AudioContext;
  AudioContext = CAUDIO_NEW cOpenALDeviceContext(this);
  // On failure the context stays allocated but Initialized stays false, so the create calls return
  // null. The next try or the destructor frees it.
  if (!AudioContext->initialize(deviceName, outputFrequency, eaxEffectSlots)) return false;
  registerPresets(AudioContext->getEffects());
  if (!AudioThread) AudioThread = new cAudioThread(this);
  // The new thread may start at once, but run waits for the lock held here, so its first pass
  // comes after Initialized is set and ON_INIT has gone out.
  AudioThread->start();
  Initialized.store(true);
  signalEvent(ON_INIT);
  return true;
}

void cAudioManager::shutDown()
{
  if (!Initialized.load()) return;
  // Done while the context still exists, since the effects are reached through it.
  removePresets(AudioContext ? AudioContext->getEffects() : nullptr);
  // No update may run against the sources released below.
  if (AudioThread) {
    // Joined before this function takes the lock: run needs that lock to finish its pass, so
    // waiting for it with the lock held would never end.
    AudioThread->join();
    delete AudioThread;
    AudioThread = nullptr;
  }
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  // Sources go before the context they were built with.
  releaseAllSources();
  if (AudioContext) {
    AudioContext->shutDown();
    delete AudioContext;
    AudioContext = nullptr;
  }
  Initialized.store(false);
  getLogger()->logInfo(kSender, "Manager successfully shutdown.");
}

bool cAudioManager::isUpdateThreadRunning() { return AudioThread && AudioThread->isRunning(); }

IAudioEffects* cAudioManager::getEffects() { return AudioContext ? AudioContext->getEffects() : nullptr; }

void cAudioManager::run()
{
  {
    std::lock_guard<std::recursive_mutex> hold(Mutex);
    // Managed sources count too: a lone fire-and-forget sound must still
    // be fed and deleted.
    if (!AudioSources.empty() || !ManagedAudioSources.empty()) update();
    // Goes out on every pass, even when there are no sources to update.
    signalEvent(ON_UPDATE);
  }
  // Sleeps outside the block above, with the lock released, so other threads get their turn
  // between passes.
  cAudioSleep(1);
}

void cAudioManager::update()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  // Walks a copy, because the lock is recursive and a release made on this thread during an update
  // would change the list under the loop.
  SourceList sources(AudioSources);
  for (IAudioSource* source : sources)
    if (source && source->isValid()) source->update();
  for (IAudioSource* source : ManagedAudioSources) {
    if (!source || !source->isValid()) continue;
    source->update();
    // Only noted here, since erasing from the list now would upset the loop that walks it. The
    // next loop removes and deletes the noted sources.
    if (source->isStopped()) ManagedAudioSourcesDelBuffer.push_back(source);
  }
  for (IAudioSource* source : ManagedAudioSourcesDelBuffer) {
    auto at = std::find(ManagedAudioSources.begin(), ManagedAudioSources.end(), source);
    if (at != ManagedAudioSources.end()) ManagedAudioSources.erase(at);
    deleteSource(source);
  }
  ManagedAudioSourcesDelBuffer.clear();
}

// Deletes outright, whatever the reference count says. Callers take the source off its list first.
void cAudioManager::deleteSource(IAudioSource* source) { delete source; }

// Finds only sources created with a name that is not empty. If a name was used twice, the later
// source is found.
IAudioSource* cAudioManager::getSoundByName(const char* name)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  auto at = AudioIndex.find(textOf(name));
  return at == AudioIndex.end() ? nullptr : at->second;
}

// The list is taken out before any source goes: a source's drop asks for
// its release, which would change a list being walked. Each source is
// given up once.
void cAudioManager::releaseAllSources()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  SourceList sources;
  sources.swap(AudioSources);
  AudioIndex.clear();
  // The qualified call bypasses the source's own drop, which would come back to release, and gives
  // up just the manager's reference.
  for (IAudioSource* source : sources)
    if (source) source->IRefCounted::drop();
  SourceList managed, noted;
  managed.swap(ManagedAudioSources);
  noted.swap(ManagedAudioSourcesDelBuffer);
  for (IAudioSource* source : managed) deleteSource(source);
  // A source can be in both lists, so one already deleted through the managed list is skipped
  // here.
  for (IAudioSource* source : noted)
    if (std::find(managed.begin(), managed.end(), source) == managed.end()) deleteSource(source);
  signalEvent(ON_RELEASE);
}

void cAudioManager::release(IAudioSource* source)
{
  if (!source) return;
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  // The index is keyed by name, so the entry is looked for by pointer. A source gets at most one
  // entry, when it is created, so the search can stop at the first match.
  for (auto it = AudioIndex.begin(); it != AudioIndex.end(); ++it) {
    if (it->second == source) {
      AudioIndex.erase(it);
      break;
    }
  }
  auto at = std::find(AudioSources.begin(), AudioSources.end(), source);
  // A pointer that is not in the list is only compared, not followed; ON_RELEASE still goes out
  // for it.
  if (at != AudioSources.end()) {
    AudioSources.erase(at);
    // With a count of 1 only the manager holds the source, so it is deleted. With 3, the manager
    // gives up its own reference and the other two keep the source alive.
    if (source->getReferenceCount() < 2)
      deleteSource(source);
    else
      source->IRefCounted::drop();
  }
  signalEvent(ON_RELEASE);
}

// Returns null both on failure and for a sound that was started as fire-and-forget. Only a looped
// or paused start gives the caller a source to control.
IAudioSource* cAudioManager::play2D(const char* filename, bool playLooped, bool startPaused)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  // The empty name keeps the source out of the name index, so getSoundByName won't find it.
  IAudioSource* source = create("", filename, true);
  if (!source) return nullptr;
  // Neither looped nor paused: the source moves to the managed list and update deletes it once it
  // stops. The caller gets null because a pointer would be left dangling at that moment.
  if (!playLooped && !startPaused) {
    auto at = std::find(AudioSources.begin(), AudioSources.end(), source);
    if (at != AudioSources.end()) AudioSources.erase(at);
    ManagedAudioSources.push_back(source);
    // The lock has been held since before the source was created, so the update thread can't find
    // it not yet playing and delete it as stopped.
    source->play2d(false);
    return nullptr;
  }
  if (playLooped && !startPaused) source->play2d(true);
  return source;
}

// Follows the same ownership rules as play2D: a sound neither looped nor paused passes to the
// managed list and null is returned.
IAudioSource* cAudioManager::play3D(const char* filename, cVector3 position, bool playLooped, bool startPaused)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  IAudioSource* source = create("", filename, true);
  if (!source) return nullptr;
  if (!playLooped && !startPaused) {
    auto at = std::find(AudioSources.begin(), AudioSources.end(), source);
    if (at != AudioSources.end()) AudioSources.erase(at);
    ManagedAudioSources.push_back(source);
    source->play3d(position, 1.0f, false);
    return nullptr;
  }
  if (playLooped && !startPaused) source->play3d(position, 1.0f, true);
  return source;
}

void cAudioManager::setMasterVolume(float vol)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  // Stored before the loops, because each source reads the master volume when its own volume is
  // set again. Setting the same value is what makes it apply the new master.
  MasterVolume.store(vol);
  // Fire-and-forget sounds play too: they hear the new volume as well.
  for (IAudioSource* source : AudioSources)
    if (source) source->setVolume(source->getVolume());
  for (IAudioSource* source : ManagedAudioSources)
    if (source) source->setVolume(source->getVolume());
}

void cAudioManager::stopAllSounds()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  // A copy, so that a change to the list during a stop can't upset the loop.
  SourceList sources(AudioSources);
  for (IAudioSource* source : sources)
    if (source && source->isPlaying()) source->stop();
}

IAudioSource* cAudioManager::create(const char* name, const char* filename, bool stream)
{
  if (!Initialized.load()) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  cAudioString audioName = textOf(name);
  cAudioString path = textOf(filename);
  cAudioString ext = extensionOf(path);
  // The decoder is chosen by extension before any data source is tried, so an unknown extension
  // fails without opening the file.
  IAudioDecoderFactory* factory = getAudioDecoderFactory(ext.c_str());
  if (!factory) {
    getLogger()->logError(kSender, "Failed to create Audio Source (%s): No decoder could be found for (.%s).",
                          audioName.c_str(), ext.c_str());
    return nullptr;
  }
  // The walk may not see a registry that a factory changes under it.
  cAudioVector<std::pair<int, cAudioString>> order(DataSourcePriorityList);
  // Goes from the highest priority down and stops at the first factory that gives a valid source.
  for (const auto& entry : order) {
    auto found = DataSourceMap.find(entry.second);
    // A name in the order counts only if the registry holds a factory for it that is not null.
    if (found == DataSourceMap.end() || !found->second) continue;
    IDataSource* source = found->second->CreateDataSource(path.c_str(), stream);
    if (!source) continue;
    if (!source->isValid()) {
      source->drop();
      continue;
    }
    IAudioDecoder* decoder = factory->CreateAudioDecoder(source);
    // The decoder took its own reference, so this leaves it as the holder of the data source. If
    // no decoder was made, the drop gives up the one reference held here.
    source->drop();
    // The first valid data source settles the matter: if decoding fails, the result is null and
    // lower priorities are not tried.
    return createAudioSource(decoder, audioName, entry.second.c_str());
  }
  return nullptr;
}

IAudioSource* cAudioManager::createFromMemory(const char* name, const char* data, size_t length, const char* extension)
{
  if (!Initialized.load()) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  cAudioString audioName = textOf(name);
  // Taken as given, without looking for a dot: pass "ogg", not "sound.ogg" or ".ogg".
  cAudioString ext = textOf(extension);
  IAudioDecoderFactory* factory = getAudioDecoderFactory(ext.c_str());
  if (!factory) {
    getLogger()->logError(kSender, "Failed to create Audio Source (%s): Codec (.%s) is not supported.",
                          audioName.c_str(), ext.c_str());
    return nullptr;
  }
  // The length is cast to int below: 2147483647 bytes still pass, one more is refused.
  if (length > 0x7fffffffu) return nullptr;
  cMemorySource* source = CAUDIO_NEW cMemorySource(data, static_cast<int>(length), true);
  if (!source->isValid()) {
    source->drop();
    return nullptr;
  }
  IAudioDecoder* decoder = factory->CreateAudioDecoder(source);
  source->drop();
  return createAudioSource(decoder, audioName, "cMemorySource");
}

IAudioSource* cAudioManager::createFromRaw(const char* name, const char* data, size_t length, unsigned int frequency,
                                           AudioFormats format)
{
  if (!Initialized.load()) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  cAudioString audioName = textOf(name);
  // The registered factory is only a switch here. The decoder is built directly below, because
  // CreateAudioDecoder has no way to take a frequency and format.
  if (!getAudioDecoderFactory("raw")) {
    getLogger()->logError(kSender, "Failed to create Audio Source (%s): Codec (.raw) is not supported.",
                          audioName.c_str());
    return nullptr;
  }
  if (length > 0x7fffffffu) return nullptr;
  cMemorySource* source = CAUDIO_NEW cMemorySource(data, static_cast<int>(length), true);
  if (!source->isValid()) {
    source->drop();
    return nullptr;
  }
  IAudioDecoder* decoder = CAUDIO_NEW cRawDecoder(source, frequency, format);
  source->drop();
  return createAudioSource(decoder, audioName, "cMemorySource");
}

IAudioSource* cAudioManager::createFromAudioBuffer(const char* name, AudioCaptureBuffer* buffer,
                                                   unsigned int frequency, AudioFormats format)
{
  // Only the null buffer is handled here; createFromRaw checks the rest, including that the
  // manager is initialized.
  if (!buffer) return nullptr;
  return createFromRaw(name, buffer->getReadBuffer(), buffer->getLength(), frequency, format);
}

IAudioSource* cAudioManager::createFromStream(const char* name, unsigned int frequency, AudioFormats format)
{
  if (!Initialized.load()) return nullptr;
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  cAudioString audioName = textOf(name);
  // As with raw data, the "stream" registration only permits the call, and the decoder is built
  // directly with the frequency and format.
  if (!getAudioDecoderFactory("stream")) {
    getLogger()->logError(kSender, "Failed to create Audio Source (%s): Codec (.stream) is not supported.",
                          audioName.c_str());
    return nullptr;
  }
  cStreamSource* source = CAUDIO_NEW cStreamSource(kStreamInitialCapacity);
  if (!source->isValid()) {
    source->drop();
    return nullptr;
  }
  IAudioDecoder* decoder = CAUDIO_NEW cStreamDecoder(source, frequency, format);
  source->drop();
  return createAudioSource(decoder, audioName, "cStreamSource");
}

// The data source belongs to the decoder, the decoder to the source: giving
// up the source frees all three.
IAudioSource* cAudioManager::createAudioSource(IAudioDecoder* decoder, const cAudioString& name, const char* dataSource)
{
  // A factory may return null, which ends here without a log entry.
  if (!decoder) return nullptr;
  if (!decoder->isValid()) {
    getLogger()->logError(kSender, "Failed to create Audio Source (%s): Audio data could not be decoded by (.%s) decoder.",
                          name.c_str(), decoder->getType().c_str());
    // This function takes over the caller's reference on the decoder and gives it up on each path,
    // so callers must not drop it again.
    decoder->drop();
    return nullptr;
  }
  cAudioSource* source = CAUDIO_NEW cAudioSource(decoder, AudioContext, AudioContext->getEFXFunctions());
  decoder->drop();
  if (!source->isValid()) {
    getLogger()->logError(kSender, "Failed to create Audio Source (%s): Error creating audio source.", name.c_str());
    // Not yet in any list or index, so it can be deleted directly.
    delete source;
    return nullptr;
  }
  // A name used again points to the new source. The older one stays in AudioSources and keeps
  // playing, and releasing it leaves the new entry alone, since release matches by pointer.
  if (!name.empty()) AudioIndex[name] = source;
  AudioSources.push_back(source);
  getLogger()->logInfo(kSender, "Audio Source (%s) created from Data Source %s.", name.c_str(), dataSource);
  // Sent after the source is listed and indexed, so a handler can already find it by name.
  signalEvent(ON_SOURCECREATE);
  return source;
}

bool cAudioManager::registerAudioDecoder(IAudioDecoderFactory* factory, const char* extension)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  cAudioString ext = textOf(extension);
  // Replaces an earlier factory for the same extension. The key has no dot, and case is not folded
  // here or in extensionOf, so "OGG" and "ogg" are separate.
  DecoderMap[ext] = factory;
  getLogger()->logInfo(kSender, "Audio Decoder for extension .%s registered.", ext.c_str());
  return true;
}

void cAudioManager::unRegisterAudioDecoder(const char* extension)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  cAudioString ext = textOf(extension);
  auto at = DecoderMap.find(ext);
  // An unknown extension is ignored without a log entry.
  if (at == DecoderMap.end()) return;
  DecoderMap.erase(at);
  getLogger()->logInfo(kSender, "Audio Decoder for extension .%s unregistered.", ext.c_str());
}

bool cAudioManager::isAudioDecoderRegistered(const char* extension)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  return DecoderMap.count(textOf(extension)) > 0;
}

IAudioDecoderFactory* cAudioManager::getAudioDecoderFactory(const char* extension)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  auto at = DecoderMap.find(textOf(extension));
  // Null both for an unknown extension and for one registered with a null factory.
  return at == DecoderMap.end() ? nullptr : at->second;
}

void cAudioManager::unRegisterAllAudioDecoders()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  DecoderMap.clear();
}

namespace {
// Stable: equal priorities keep their registration order.
void sortByPriority(cAudioVector<std::pair<int, cAudioString>>& list)
{
  std::stable_sort(list.begin(), list.end(),
                   [](const std::pair<int, cAudioString>& a, const std::pair<int, cAudioString>& b) {
                     // Larger numbers come first: priorities 5, 10, 5 in registration order become
                     // 10, 5, 5, with the two fives still in the order they came.
                     return a.first > b.first;
                   });
}
}  // namespace

bool cAudioManager::registerDataSource(IDataSourceFactory* factory, const char* name, int priority)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  cAudioString key = textOf(name);
  // The map finds the factory by name and the list holds the order in which create tries the
  // names, so both change under one hold of the lock.
  DataSourceMap[key] = factory;
  DataSourcePriorityList.emplace_back(priority, key);
  sortByPriority(DataSourcePriorityList);
  getLogger()->logInfo(kSender, "Data Source named %s registered (Priority %i).", key.c_str(), priority);
  return true;
}

void cAudioManager::unRegisterDataSource(const char* name)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  cAudioString key = textOf(name);
  auto at = DataSourceMap.find(key);
  if (at != DataSourceMap.end()) {
    DataSourceMap.erase(at);
    getLogger()->logInfo(kSender, "Data Source named %s unregistered.", key.c_str());
  }
  for (auto it = DataSourcePriorityList.begin(); it != DataSourcePriorityList.end(); ++it) {
    if (it->second == key) {
      DataSourcePriorityList.erase(it);
      break;
    }
  }
  sortByPriority(DataSourcePriorityList);
}

bool cAudioManager::isDataSourceRegistered(const char* name)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  return DataSourceMap.count(textOf(name)) > 0;
}

IDataSourceFactory* cAudioManager::getDataSourceFactory(const char* name)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  auto at = DataSourceMap.find(textOf(name));
  return at == DataSourceMap.end() ? nullptr : at->second;
}

void cAudioManager::unRegisterAllDataSources()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  DataSourceMap.clear();
  DataSourcePriorityList.clear();
}

cAudioVector<cAudioString> cAudioManager::getDataSourceOrder()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  cAudioVector<cAudioString> names;
  // Copies the names, so the result stays usable after the lock is released.
  for (const auto& entry : DataSourcePriorityList) names.push_back(entry.second);
  return names;
}

// Under the lock: the update thread walks the list every pass, and a
// handler comes and goes while it runs (the plug-in's, at load and unload).
void cAudioManager::registerEventHandler(IManagerEventHandler* handler)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  if (handler) EventHandlers.push_back(handler);
}

void cAudioManager::unRegisterEventHandler(IManagerEventHandler* handler)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  // Removes every entry for this handler, so one call undoes repeated registrations.
  if (handler) EventHandlers.remove(handler);
}

void cAudioManager::unRegisterAllEventHandlers()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  EventHandlers.clear();
}

void cAudioManager::signalEvent(Events event)
{
  // Handlers run in registration order with the lock held. Being recursive, it lets a handler call
  // back into the manager on the same thread.
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  for (IManagerEventHandler* handler : EventHandlers) {
    switch (event) {
      case ON_INIT: handler->onInit(); break;
      case ON_UPDATE: handler->onUpdate(); break;
      case ON_RELEASE: handler->onRelease(); break;
      case ON_SOURCECREATE: handler->onSourceCreate(); break;
      case ON_DECODERREGISTER: handler->onDecoderRegister(); break;
      case ON_DATASOURCEREGISTER: handler->onDataSourceRegister(); break;
      case ON_DEVICECHANGE: handler->onDeviceChange(); break;
    }
  }
}

}  // namespace cAudio
