/*
 * Opens an OpenAL capture device, moves its recorded frames into CaptureBuffer and hands them out
 * as bytes. The thread started by initialize calls run, which polls through updateCaptureBuffer;
 * beginCapture and stopCapture switch the flow on and off, and the reader takes bytes with
 * getCapturedAudio or getCapturedAudioBuffer. Changing the device, rate, format or ring size
 * closes and reopens the device, which ends a running capture. Device state, buffer and handler
 * list share one recursive Mutex, while ThreadMutex covers the thread object and is not held
 * together with it.
 */
#include "plugins/audio/caudio/caudio_capture.h"

#include <algorithm>
#include <cstring>

#include "plugins/audio/caudio/caudio_logger.h"

namespace cAudio {

namespace {
constexpr const char* kSender = "AudioCapture";
}

// shutdown comes first: it joins the thread before the members go away, and the handlers still
// hear the release before the list is emptied.
cAudioCapture::~cAudioCapture()
{
  shutdown();
  unRegisterAllEventHandlers();
}

// Bytes in one frame, that is one sample for each channel: 16-bit stereo is 2 x 2 = 4.
unsigned int cAudioCapture::sampleSizeOf(AudioFormats format)
{
  switch (format) {
    case EAF_8BIT_MONO: return 1;
    case EAF_8BIT_STEREO: return 2;
    case EAF_16BIT_MONO: return 2;
    case EAF_16BIT_STEREO: return 4;
  }
  return 4;
}

ALenum cAudioCapture::openALFormatOf(AudioFormats format)
{
  switch (format) {
    case EAF_8BIT_MONO: return AL_FORMAT_MONO8;
    case EAF_8BIT_STEREO: return AL_FORMAT_STEREO8;
    case EAF_16BIT_MONO: return AL_FORMAT_MONO16;
    case EAF_16BIT_STEREO: return AL_FORMAT_STEREO16;
  }
  return AL_FORMAT_MONO8;
}

void cAudioCapture::run() { updateCaptureBuffer(false); }

bool cAudioCapture::initOpenALDevice()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  if (CaptureDevice) shutdownOpenALDevice();
  // OpenAL wants the ring size in frames while InternalBufferSize is in bytes: 8192 bytes of
  // 16-bit mono make 4096 frames. The test on SampleSize avoids a division by zero.
  const ALCsizei frames = SampleSize ? static_cast<ALCsizei>(InternalBufferSize / SampleSize) : 0;
  // An empty name is passed as null, which asks OpenAL for the default device.
  CaptureDevice = alcCaptureOpenDevice(DeviceName.empty() ? nullptr : DeviceName.c_str(), Frequency,
                                       openALFormatOf(Format), frames);
  if (!CaptureDevice) {
    checkError();
    return false;
  }
  // The name the device reports replaces the one asked for, so a later setFrequency or setFormat
  // reopens this same device even if it was first chosen as the default.
  const char* name = alcGetString(CaptureDevice, ALC_CAPTURE_DEVICE_SPECIFIER);
  DeviceName = name ? name : "";
  Ready.store(true);
  checkError();
  getLogger()->logDebug(kSender, "OpenAL Capture Device Opened.");
  return true;
}

void cAudioCapture::shutdownOpenALDevice()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  // Stopping needs the device still open, as it drains the last frames. Handlers get their update
  // and end events here and can still read the bytes, before the clear below discards what is
  // left.
  if (Capturing) stopCapture();
  if (CaptureDevice) {
    alcCaptureCloseDevice(CaptureDevice);
    Ready.store(false);
    CaptureDevice = nullptr;
    getLogger()->logDebug(kSender, "OpenAL Capture Device Closed.");
    signalEvent(ON_RELEASE);
  }
  checkError();
  CaptureBuffer.clear();
}

// Returns true if the open device had an error pending, which reading also clears. Without a
// device there is nothing to ask and the answer is false.
bool cAudioCapture::checkError()
{
  if (!CaptureDevice) return false;
  const ALCenum error = alcGetError(CaptureDevice);
  if (error == ALC_NO_ERROR) return false;
  const char* text = alGetString(error);
  getLogger()->logError(kSender, "OpenAL Error: %s.", text ? text : "");
  return true;
}

bool cAudioCapture::initialize(const char* deviceName, unsigned int frequency, AudioFormats format,
                               unsigned int internalBufferSize)
{
  bool opened;
  {
    std::lock_guard<std::recursive_mutex> hold(Mutex);
    DeviceName = deviceName ? deviceName : "";
    Frequency = frequency;
    Format = format;
    InternalBufferSize = internalBufferSize;
    SampleSize = sampleSizeOf(format);
    shutdownOpenALDevice();
    signalEvent(ON_INIT);
    opened = initOpenALDevice();
  }
  // The thread runs also when the device did not open: it polls nothing
  // until a device is open and capture has begun.
  std::lock_guard<std::mutex> hold(ThreadMutex);
  // The thread object is made once and kept through later calls to initialize, until shutdown
  // deletes it.
  if (!AudioThread) AudioThread = new cAudioThread(this);
  AudioThread->start();
  return opened;
}

bool cAudioCapture::isUpdateThreadRunning()
{
  std::lock_guard<std::mutex> hold(ThreadMutex);
  return AudioThread && AudioThread->isRunning();
}

const char* cAudioCapture::getDeviceName()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  return DeviceName.c_str();
}

// Reopens at once under the new name. Captured bytes not yet read are lost, and a capture that was
// running has to be begun again; the same holds for the three setters below.
bool cAudioCapture::setDevice(const char* deviceName)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  DeviceName = deviceName ? deviceName : "";
  shutdownOpenALDevice();
  return initOpenALDevice();
}

bool cAudioCapture::setFrequency(unsigned int frequency)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  Frequency = frequency;
  shutdownOpenALDevice();
  return initOpenALDevice();
}

bool cAudioCapture::setFormat(AudioFormats format)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  Format = format;
  SampleSize = sampleSizeOf(format);
  shutdownOpenALDevice();
  return initOpenALDevice();
}

bool cAudioCapture::setInternalBufferSize(unsigned int internalBufferSize)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  InternalBufferSize = internalBufferSize;
  shutdownOpenALDevice();
  return initOpenALDevice();
}

bool cAudioCapture::beginCapture()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  // A second begin while capturing returns false and leaves the running capture and its bytes
  // alone.
  if (Capturing) {
    checkError();
    return false;
  }
  // Bytes left from an earlier capture are dropped, even if no device is open to start a new one.
  CaptureBuffer.clear();
  if (CaptureDevice && Ready.load()) {
    alcCaptureStart(CaptureDevice);
    Capturing = true;
    getLogger()->logDebug(kSender, "OpenAL Capture Started.");
    signalEvent(ON_BEGINCAPTURE);
  }
  checkError();
  return Capturing;
}

void cAudioCapture::stopCapture()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  if (CaptureDevice && Ready.load()) {
    alcCaptureStop(CaptureDevice);
    // The device's last frames, however few.
    updateCaptureBuffer(true);
    checkError();
    getLogger()->logDebug(kSender, "OpenAL Capture Stopped.");
    signalEvent(ON_ENDCAPTURE);
  }
  // Cleared only after the forced update above, which would return at once if Capturing were
  // already false. Ready stays true, so the remaining bytes can still be read after a stop.
  Capturing = false;
}

void cAudioCapture::updateCaptureBuffer(bool force)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  // The thread keeps polling between captures, and those polls end here.
  if (!Capturing || !CaptureDevice || !Ready.load()) return;
  ALCint frames = 0;
  alcGetIntegerv(CaptureDevice, ALC_CAPTURE_SAMPLES, 1, &frames);
  if (frames <= 0) return;
  // One step moves whole frames, at most what the buffer keeps; a larger
  // count waits in the device for the next step (a bogus one is never
  // followed into a huge allocation).
  const unsigned int maxFrames = kMaxCapturedBytes / SampleSize;
  // Multiplied in 64 bits, so a very large frame count cannot wrap round to a small one.
  const unsigned long long available = static_cast<unsigned long long>(frames) * SampleSize;
  // Unforced steps wait until more than half the ring is filled, to avoid many tiny moves. With
  // 8192 bytes of 16-bit mono, 2048 frames (4096 bytes) still wait and 2049 are taken.
  if (!(available > InternalBufferSize / 2 || force)) return;
  const unsigned int take = static_cast<unsigned int>(std::min<unsigned long long>(frames, maxFrames));
  const unsigned int bytes = take * SampleSize;
  const size_t waiting = CaptureBuffer.size();
  // Makes room by dropping the oldest bytes: with 36000 waiting and 4098 arriving the sum is
  // 40098, so 1698 go and the buffer ends at exactly 38400.
  if (waiting + bytes > kMaxCapturedBytes) {
    const size_t drop = std::min(waiting, waiting + bytes - kMaxCapturedBytes);
    CaptureBuffer.erase(CaptureBuffer.begin(), CaptureBuffer.begin() + static_cast<std::ptrdiff_t>(drop));
  }
  const size_t at = CaptureBuffer.size();
  CaptureBuffer.resize(at + bytes);
  // The buffer was grown first because OpenAL writes straight into it, behind the bytes already
  // waiting.
  alcCaptureSamples(CaptureDevice, CaptureBuffer.data() + at, static_cast<ALCsizei>(take));
  checkError();
  getLogger()->logDebug(kSender, "Captured %i bytes of audio data.", static_cast<int>(bytes));
  signalEvent(ON_UPDATE);
}

// Copies out the oldest bytes and removes them, returning how many; 0 means not ready, no room
// given or nothing waiting. The count is not rounded to whole frames, so a reader that wants them
// intact should ask for multiples of the sample size.
unsigned int cAudioCapture::getCapturedAudio(void* outputBuffer, unsigned int outputBufferSize)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  const unsigned int waiting = static_cast<unsigned int>(CaptureBuffer.size());
  if (!Ready.load() || !outputBuffer || outputBufferSize == 0 || waiting == 0) return 0;
  const unsigned int n = std::min(outputBufferSize, waiting);
  memcpy(outputBuffer, CaptureBuffer.data(), n);
  CaptureBuffer.erase(CaptureBuffer.begin(), CaptureBuffer.begin() + n);
  getLogger()->logDebug(kSender, "Copied out %i bytes of data out of %i bytes in the buffer at user request.",
                        static_cast<int>(n), static_cast<int>(waiting));
  signalEvent(ON_USERREQUESTEDBUFFER);
  return n;
}

AudioCaptureBuffer* cAudioCapture::getCapturedAudioBuffer()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  const unsigned int waiting = static_cast<unsigned int>(CaptureBuffer.size());
  if (!Ready.load() || waiting == 0) return nullptr;
  // The lock is held from the size check through the nested getCapturedAudio call, so the buffer
  // is made exactly as long as what gets copied.
  AudioCaptureBuffer* buffer = CAUDIO_NEW AudioCaptureBuffer(waiting);
  getCapturedAudio(buffer->getWriteBuffer(), buffer->getLength());
  return buffer;
}

unsigned int cAudioCapture::getCurrentCapturedAudioSize()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  return static_cast<unsigned int>(CaptureBuffer.size());
}

void cAudioCapture::shutdown()
{
  {
    std::lock_guard<std::mutex> hold(ThreadMutex);
    if (AudioThread) {
      // Joined under ThreadMutex but not Mutex, since the thread may need Mutex to finish its last
      // poll; holding it here would deadlock.
      AudioThread->join();
      delete AudioThread;
      AudioThread = nullptr;
    }
  }
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  shutdownOpenALDevice();
  signalEvent(ON_RELEASE);
}

// Under the lock: the capture thread walks the list at every step.
void cAudioCapture::registerEventHandler(ICaptureEventHandler* handler)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  // A handler registered twice is called twice for an event; a single unRegisterEventHandler
  // removes both entries.
  if (handler) EventHandlers.push_back(handler);
}

void cAudioCapture::unRegisterEventHandler(ICaptureEventHandler* handler)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  EventHandlers.remove(handler);
}

void cAudioCapture::unRegisterAllEventHandlers()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  EventHandlers.clear();
}

// Handlers run in order of registration, on the thread that caused the event and with Mutex held.
// ON_UPDATE therefore often comes on the capture thread, and a slow handler holds up readers. The
// recursive lock lets a handler call getCapturedAudio from inside the event.
void cAudioCapture::signalEvent(Events event)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  for (ICaptureEventHandler* handler : EventHandlers) {
    switch (event) {
      case ON_INIT: handler->onInit(); break;
      case ON_UPDATE: handler->onUpdate(); break;
      case ON_RELEASE: handler->onRelease(); break;
      case ON_BEGINCAPTURE: handler->onBeginCapture(); break;
      case ON_ENDCAPTURE: handler->onEndCapture(); break;
      case ON_USERREQUESTEDBUFFER: handler->onUserRequestBuffer(); break;
    }
  }
}

IAudioCapture* createAudioCapture(bool initializeDefault)
{
  cAudioCapture* capture = CAUDIO_NEW cAudioCapture;
  // The result is not passed on: the capture is returned even if the device did not open, and
  // isReady tells which it was.
  if (initializeDefault) capture->initialize(nullptr, 22050, EAF_16BIT_MONO, 8192);
  return capture;
}

// The virtual destructor leads to ~cAudioCapture, so the thread and the device are shut down here
// too. Null is allowed and does nothing.
void destroyAudioCapture(IAudioCapture* capture) { delete capture; }

}  // namespace cAudio
