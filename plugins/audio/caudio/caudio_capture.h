// Recording from one OpenAL capture device: a thread of its own polls the
// device about every 5 ms and moves what it captured into a byte buffer of
// at most kMaxCapturedBytes, the oldest bytes dropped when the reader falls
// behind; the reader takes bytes out at its own pace.
//
// Lock order: the capture's lock only; the thread is joined without it, so
// a poll waiting for the lock never holds up a shutdown.
#pragma once
#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <list>
#include <mutex>

#include "plugins/audio/caudio/caudio_capturebuffer.h"
#include "plugins/audio/caudio/caudio_memory.h"
#include "plugins/audio/caudio/caudio_decoder.h"
#include "plugins/audio/caudio/caudio_thread.h"

namespace cAudio {

class ICaptureEventHandler {
 public:
  virtual void onInit() = 0;
  virtual void onUpdate() = 0;
  virtual void onRelease() = 0;
  virtual void onBeginCapture() = 0;
  virtual void onEndCapture() = 0;
  virtual void onUserRequestBuffer() = 0;
};

class IAudioCapture {
 public:
  virtual ~IAudioCapture() {}
  virtual bool initialize(const char* deviceName = nullptr, unsigned int frequency = 22050,
                          AudioFormats format = EAF_16BIT_MONO, unsigned int internalBufferSize = 8192) = 0;
  virtual bool isReady() = 0;
  virtual void updateCaptureBuffer(bool force = false) = 0;
  virtual void shutdown() = 0;
  virtual bool isUpdateThreadRunning() = 0;
  virtual const char* getDeviceName() = 0;
  virtual unsigned int getFrequency() = 0;
  virtual AudioFormats getFormat() = 0;
  virtual unsigned int getInternalBufferSize() = 0;
  virtual unsigned int getSampleSize() = 0;
  virtual bool setDevice(const char* deviceName) = 0;
  virtual bool setFrequency(unsigned int frequency) = 0;
  virtual bool setFormat(AudioFormats format) = 0;
  virtual bool setInternalBufferSize(unsigned int internalBufferSize) = 0;
  virtual bool beginCapture() = 0;
  virtual void stopCapture() = 0;
  virtual unsigned int getCapturedAudio(void* outputBuffer, unsigned int outputBufferSize) = 0;
  virtual AudioCaptureBuffer* getCapturedAudioBuffer() = 0;
  virtual unsigned int getCurrentCapturedAudioSize() = 0;
  virtual void registerEventHandler(ICaptureEventHandler* handler) = 0;
  virtual void unRegisterEventHandler(ICaptureEventHandler* handler) = 0;
  virtual void unRegisterAllEventHandlers() = 0;
};

class cAudioCapture : public IAudioCapture, public IThreadWorker, public cMemoryOverride {
 public:
  enum Events { ON_INIT = 0, ON_UPDATE, ON_RELEASE, ON_BEGINCAPTURE, ON_ENDCAPTURE, ON_USERREQUESTEDBUFFER };
  // What the buffer keeps after each capture step, and what one step moves.
  static constexpr unsigned int kMaxCapturedBytes = 38400;

  cAudioCapture() = default;
  ~cAudioCapture() override;
  cAudioCapture(const cAudioCapture&) = delete;
  cAudioCapture& operator=(const cAudioCapture&) = delete;

  bool initialize(const char* deviceName = nullptr, unsigned int frequency = 22050,
                  AudioFormats format = EAF_16BIT_MONO, unsigned int internalBufferSize = 8192) override;
  bool isReady() override { return Ready.load(); }
  void updateCaptureBuffer(bool force = false) override;
  void shutdown() override;
  bool isUpdateThreadRunning() override;
  const char* getDeviceName() override;
  unsigned int getFrequency() override { return Frequency; }
  AudioFormats getFormat() override { return Format; }
  unsigned int getInternalBufferSize() override { return InternalBufferSize; }
  unsigned int getSampleSize() override { return SampleSize; }
  bool setDevice(const char* deviceName) override;
  bool setFrequency(unsigned int frequency) override;
  bool setFormat(AudioFormats format) override;
  bool setInternalBufferSize(unsigned int internalBufferSize) override;
  bool beginCapture() override;
  void stopCapture() override;
  unsigned int getCapturedAudio(void* outputBuffer, unsigned int outputBufferSize) override;
  AudioCaptureBuffer* getCapturedAudioBuffer() override;
  unsigned int getCurrentCapturedAudioSize() override;
  void registerEventHandler(ICaptureEventHandler* handler) override;
  void unRegisterEventHandler(ICaptureEventHandler* handler) override;
  void unRegisterAllEventHandlers() override;

  // The capture thread's work.
  void run() override;

 private:
  bool initOpenALDevice();
  void shutdownOpenALDevice();
  bool checkError();
  void signalEvent(Events event);
  static unsigned int sampleSizeOf(AudioFormats format);
  static ALenum openALFormatOf(AudioFormats format);

  std::recursive_mutex Mutex;
  std::mutex ThreadMutex;  // creation and join of the thread
  cAudioThread* AudioThread = nullptr;
  unsigned int Frequency = 22050;
  AudioFormats Format = EAF_16BIT_MONO;
  unsigned int InternalBufferSize = 8192;
  unsigned int SampleSize = 2;
  cAudioVector<char> CaptureBuffer;
  std::list<ICaptureEventHandler*, cSTLAllocator<ICaptureEventHandler*>> EventHandlers;
  std::atomic<bool> Ready{false};
  bool Capturing = false;
  cAudioString DeviceName;
  ALCdevice* CaptureDevice = nullptr;
};

// A new capture; initialised on the default device, 22050 Hz 16-bit mono
// with an 8192-byte device ring when asked.
IAudioCapture* createAudioCapture(bool initializeDefault = true);
void destroyAudioCapture(IAudioCapture* capture);

}  // namespace cAudio
