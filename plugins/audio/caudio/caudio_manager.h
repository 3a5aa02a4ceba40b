// The library's heart: the output device, every source, the registries of
// decoders (by extension) and data sources (by name and priority), and the
// update thread that keeps the sources fed.
//
// Lock order: the manager's lock, then a source's. The update thread holds
// the manager's lock while it updates each source; nothing takes the
// manager's lock under a source's (a source reads the master volume, which
// is atomic, without it).
#pragma once
#include <atomic>
#include <list>
#include <mutex>
#include <utility>

#include "plugins/audio/caudio/caudio_capturebuffer.h"
#include "plugins/audio/caudio/caudio_context.h"
#include "plugins/audio/caudio/caudio_factory.h"
#include "plugins/audio/caudio/caudio_memory.h"
#include "plugins/audio/caudio/caudio_source.h"
#include "plugins/audio/caudio/caudio_thread.h"

namespace cAudio {

// Callbacks for manager events, called on the thread that caused the event and under the manager's
// lock, so a slow handler delays updates and other callers. The manager does not own its handlers;
// each must stay alive until it is unregistered.
class IManagerEventHandler {
 public:
  virtual void onInit() = 0;
  // Comes from the update thread on every pass, with or without sources.
  virtual void onUpdate() = 0;
  // Comes once for each release call and once for a whole releaseAllSources, not once per source.
  virtual void onRelease() = 0;
  // Comes after the new source has joined the manager's list.
  virtual void onSourceCreate() = 0;
  virtual void onDecoderRegister() = 0;
  virtual void onDataSourceRegister() = 0;
  virtual void onDeviceChange() = 0;
};

class IAudioManager {
 public:
  virtual ~IAudioManager() {}
  // Returns false if the manager is already running or the device context could not be set up.
  // After a failure it may be called again.
  virtual bool initialize(const char* deviceName = nullptr, int outputFrequency = -1, int eaxEffectSlots = 4) = 0;
  virtual void shutDown() = 0;
  // The update thread calls this while it runs; a call from another thread waits for the manager's
  // lock.
  virtual void update() = 0;
  virtual bool isUpdateThreadRunning() = 0;
  virtual IAudioSource* getSoundByName(const char* name) = 0;
  virtual void releaseAllSources() = 0;
  // Gives up the manager's reference. The source is deleted unless someone else still holds one.
  virtual void release(IAudioSource* source) = 0;
  // A null result need not mean failure: a sound neither looped nor paused is kept and deleted by
  // the manager, so no pointer is handed out.
  virtual IAudioSource* play2D(const char* filename, bool playLooped = false, bool startPaused = false) = 0;
  virtual IAudioSource* play3D(const char* filename, cVector3 position, bool playLooped = false,
                               bool startPaused = false) = 0;
  virtual void setMasterVolume(float vol) = 0;
  virtual float getMasterVolume() const = 0;
  virtual void stopAllSounds() = 0;
  // Returns null if the manager is not initialized, no decoder is registered for the extension, no
  // data source can open the file, or decoding fails.
  virtual IAudioSource* create(const char* name, const char* filename, bool stream = false) = 0;
  virtual IAudioSource* createFromMemory(const char* name, const char* data, size_t length,
                                         const char* extension) = 0;
  // The data has no header to read, so the caller states the frequency and format. It works only
  // while a decoder is registered under "raw".
  virtual IAudioSource* createFromRaw(const char* name, const char* data, size_t length, unsigned int frequency,
                                      AudioFormats format) = 0;
  virtual IAudioSource* createFromAudioBuffer(const char* name, AudioCaptureBuffer* buffer, unsigned int frequency,
                                              AudioFormats format) = 0;
  // Works only while a decoder is registered under "stream".
  virtual IAudioSource* createFromStream(const char* name, unsigned int frequency, AudioFormats format) = 0;
  virtual bool registerAudioDecoder(IAudioDecoderFactory* factory, const char* extension) = 0;
  virtual void unRegisterAudioDecoder(const char* extension) = 0;
  virtual bool isAudioDecoderRegistered(const char* extension) = 0;
  virtual IAudioDecoderFactory* getAudioDecoderFactory(const char* extension) = 0;
  virtual void unRegisterAllAudioDecoders() = 0;
  // Higher priorities are tried first. The factory is not owned and must outlive its registration.
  virtual bool registerDataSource(IDataSourceFactory* factory, const char* name, int priority) = 0;
  virtual void unRegisterDataSource(const char* name) = 0;
  virtual bool isDataSourceRegistered(const char* name) = 0;
  virtual IDataSourceFactory* getDataSourceFactory(const char* name) = 0;
  virtual void unRegisterAllDataSources() = 0;
  virtual void registerEventHandler(IManagerEventHandler* handler) = 0;
  virtual void unRegisterEventHandler(IManagerEventHandler* handler) = 0;
  virtual void unRegisterAllEventHandlers() = 0;
  virtual IListener* getListener() = 0;
  virtual IAudioEffects* getEffects() = 0;
};

// The manager is also the worker of its own update thread, which calls run. It owns the thread and
// the device context; factories and handlers belong to whoever registered them.
class cAudioManager : public IAudioManager, public IThreadWorker, public cMemoryOverride {
 public:
  // signalEvent maps each value to one handler callback, so a new event needs a case there too.
  enum Events { ON_INIT = 0, ON_UPDATE, ON_RELEASE, ON_SOURCECREATE, ON_DECODERREGISTER, ON_DATASOURCEREGISTER,
                ON_DEVICECHANGE };

  cAudioManager() = default;
  ~cAudioManager() override;
  // Not copyable: a copy would delete the same thread, context and sources a second time.
  cAudioManager(const cAudioManager&) = delete;
  cAudioManager& operator=(const cAudioManager&) = delete;

  bool initialize(const char* deviceName = nullptr, int outputFrequency = -1, int eaxEffectSlots = 4) override;
  void shutDown() override;
  void update() override;
  bool isUpdateThreadRunning() override;
  IAudioSource* getSoundByName(const char* name) override;
  void releaseAllSources() override;
  void release(IAudioSource* source) override;
  IAudioSource* play2D(const char* filename, bool playLooped = false, bool startPaused = false) override;
  IAudioSource* play3D(const char* filename, cVector3 position, bool playLooped = false,
                       bool startPaused = false) override;
  void setMasterVolume(float vol) override;
  float getMasterVolume() const override { return MasterVolume.load(); }
  void stopAllSounds() override;
  IAudioSource* create(const char* name, const char* filename, bool stream = false) override;
  IAudioSource* createFromMemory(const char* name, const char* data, size_t length, const char* extension) override;
  IAudioSource* createFromRaw(const char* name, const char* data, size_t length, unsigned int frequency,
                              AudioFormats format) override;
  IAudioSource* createFromAudioBuffer(const char* name, AudioCaptureBuffer* buffer, unsigned int frequency,
                                      AudioFormats format) override;
  IAudioSource* createFromStream(const char* name, unsigned int frequency, AudioFormats format) override;
  bool registerAudioDecoder(IAudioDecoderFactory* factory, const char* extension) override;
  void unRegisterAudioDecoder(const char* extension) override;
  bool isAudioDecoderRegistered(const char* extension) override;
  IAudioDecoderFactory* getAudioDecoderFactory(const char* extension) override;
  void unRegisterAllAudioDecoders() override;
  bool registerDataSource(IDataSourceFactory* factory, const char* name, int priority) override;
  void unRegisterDataSource(const char* name) override;
  bool isDataSourceRegistered(const char* name) override;
  IDataSourceFactory* getDataSourceFactory(const char* name) override;
  void unRegisterAllDataSources() override;
  void registerEventHandler(IManagerEventHandler* handler) override;
  void unRegisterEventHandler(IManagerEventHandler* handler) override;
  void unRegisterAllEventHandlers() override;
  // A member of the manager, so the pointer is not null even before initialize and lasts as long
  // as the manager.
  IListener* getListener() override { return &Listener; }
  // Null while there is no device context, that is before initialize and after shutDown.
  IAudioEffects* getEffects() override;

  // The update thread's work.
  void run() override;

  // Test seam: the data-source names in the order create walks them.
  cAudioVector<cAudioString> getDataSourceOrder();

 private:
  using SourceList = cAudioVector<IAudioSource*>;

  // Takes over the caller's reference on the decoder, whether it succeeds or not.
  IAudioSource* createAudioSource(IAudioDecoder* decoder, const cAudioString& name, const char* dataSource);
  void signalEvent(Events event);
  static void deleteSource(IAudioSource* source);
  void registerPresets(IAudioEffects* effects);
  void removePresets(IAudioEffects* effects);

  // Recursive because locked methods call each other: play2D calls create, which calls
  // getAudioDecoderFactory.
  std::recursive_mutex Mutex;
  // Set as the last step before ON_INIT goes out, and cleared once sources and context are gone.
  std::atomic<bool> Initialized{false};
  cAudioThread* AudioThread = nullptr;
  // May be set while Initialized is false, after an initialize that failed.
  cOpenALDeviceContext* AudioContext = nullptr;
  std::atomic<float> MasterVolume{1.0f};
  // For lookup only: the references are counted through AudioSources, and unnamed sources are
  // missing here.
  cAudioMap<cAudioString, IAudioSource*> AudioIndex;
  // Sources handed to callers. Each entry stands for one reference held by the manager.
  SourceList AudioSources;
  // Fire-and-forget sounds, moved here from AudioSources so that no source is in both lists.
  SourceList ManagedAudioSources;
  // Stopped sources noted during one update, which deletes them and empties the list before it
  // returns.
  SourceList ManagedAudioSourcesDelBuffer;
  cAudioMap<cAudioString, IAudioDecoderFactory*> DecoderMap;
  cAudioMap<cAudioString, IDataSourceFactory*> DataSourceMap;
  // Kept sorted from highest to lowest priority; create follows this order.
  cAudioVector<std::pair<int, cAudioString>> DataSourcePriorityList;
  cListener Listener;
  std::list<IManagerEventHandler*, cSTLAllocator<IManagerEventHandler*>> EventHandlers;
};

}  // namespace cAudio
