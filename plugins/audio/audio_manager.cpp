#include "plugins/audio/audio_manager.h"

#include <climits>
#include <cstring>

#include "plugins/plugin_table.h"
#include "support/files.h"

// The VM log, reached through the plug-in's table (audio_plugin.cpp).
extern PluginKernel AudioKernel;

namespace {

SAudioEndPoster endPoster = nullptr;
SAudioManager* instance = nullptr;
std::atomic<uint64_t> lastSerial{0};

}  // namespace

void SAudioSetEndPoster(SAudioEndPoster poster) { endPoster = poster; }

// ---- sounds ------------------------------------------------------------------

SAudioSound::SAudioSound(const std::string& name, const std::string& path, bool streaming)
    : name_(name), serial_(++lastSerial)
{
  if (SAudioManager::Exists() && SAudioManager::GetInstance()->GetManager())
    source_ = SAudioManager::GetInstance()->GetManager()->create(name.c_str(), path.c_str(), streaming);
  attach(path);
}

SAudioSound::SAudioSound(const std::string& name, unsigned int rate, cAudio::AudioFormats format)
    : name_(name), stream_(true), serial_(++lastSerial)
{
  if (SAudioManager::Exists() && SAudioManager::GetInstance()->GetManager())
    source_ = SAudioManager::GetInstance()->GetManager()->createFromStream(name.c_str(), rate, format);
  attach(name);
}

void SAudioSound::attach(const std::string& what)
{
  if (source_) {
    source_->registerEventHandler(this);
    AudioKernel.MMechostr(16, "SAudioSound OK : %s ", what.c_str());
  } else {
    AudioKernel.MMechostr(16, "SAudioSound Failed : %s ", what.c_str());
  }
}

SAudioSound::~SAudioSound()
{
  if (!source_) return;
  source_->unRegisterEventHandler(this);
  if (SAudioManager::Exists()) {
    SAudioManager* sm = SAudioManager::GetInstance();
    sm->DettachSoundEffect(source_);
    sm->DettachSoundFilter(source_);
    if (sm->GetManager()) sm->GetManager()->release(source_);
  }
  source_ = nullptr;
}

bool SAudioSound::Play(bool loop)
{
  if (!source_) return false;
  is3d_ = false;
  const bool toLoop = stream_ ? false : loop;
  if (SAudioManager::GetInstance()->GetPaused()) {
    loopOnResume_ = toLoop;
    playOnResume_.store(true);
    return true;
  }
  return source_->play2d(toLoop);
}

bool SAudioSound::Play3d(float strength, bool loop)
{
  if (!source_) return false;
  strength3d_ = strength;
  is3d_ = true;
  if (SAudioManager::GetInstance()->GetPaused()) {
    loopOnResume_ = loop;
    playOnResume_.store(true);
    return true;
  }
  return source_->play3d(source_->getPosition(), strength, loop);
}

void SAudioSound::Pause()
{
  if (source_) source_->pause();
}

void SAudioSound::Stop()
{
  if (source_) source_->stop();
  playOnResume_.store(false);
}

void SAudioSound::onStop()
{
  playOnResume_.store(false);
  if (endPoster) endPoster(this, serial_);
}

void SAudioSound::SetVolume(float v)
{
  if (source_) source_->setVolume(v);
}
float SAudioSound::GetVolume() const { return source_ ? source_->getVolume() : 0.0f; }
void SAudioSound::SetPitch(float p)
{
  if (source_) source_->setPitch(p);
}
float SAudioSound::GetPitch() const { return source_ ? source_->getPitch() : 0.0f; }
void SAudioSound::SetRolloffFactor(float f)
{
  if (source_) source_->setRolloffFactor(f);
}
float SAudioSound::GetRolloffFactor() const { return source_ ? source_->getRolloffFactor() : 0.0f; }
bool SAudioSound::IsPlaying() const { return source_ && source_->isPlaying(); }
bool SAudioSound::IsLoop() const { return source_ && source_->isLooping(); }
float SAudioSound::GetTime() const { return source_ ? source_->getCurrentAudioTime() : 0.0f; }
float SAudioSound::GetTotalTime() const { return source_ ? source_->getTotalAudioTime() : 0.0f; }
void SAudioSound::Seek(float seconds, bool relative)
{
  if (source_) source_->seek(seconds, relative);
}
void SAudioSound::SetPositionAndDirection(const cAudio::cVector3& position, const cAudio::cVector3& direction)
{
  if (!source_) return;
  source_->setPosition(position);
  source_->setDirection(direction);
}
cAudio::cVector3 SAudioSound::GetPosition() const { return source_ ? source_->getPosition() : cAudio::cVector3(); }
cAudio::cVector3 SAudioSound::GetDirection() const { return source_ ? source_->getDirection() : cAudio::cVector3(); }
void SAudioSound::SetCone(float inner, float outer, float outerVolume)
{
  if (!source_) return;
  source_->setInnerConeAngle(inner);
  source_->setOuterConeAngle(outer);
  source_->setOuterConeVolume(outerVolume);
}
float SAudioSound::GetInnerCone() const { return source_ ? source_->getInnerConeAngle() : 0.0f; }
float SAudioSound::GetOuterCone() const { return source_ ? source_->getOuterConeAngle() : 0.0f; }
float SAudioSound::GetOuterConeVolume() const { return source_ ? source_->getOuterConeVolume() : 0.0f; }

bool SAudioSound::FillBuffer(const char* data, unsigned int length)
{
  if (!source_ || length == 0) return false;
  const char* bytes = data;
  return source_->fillStreamBuffer(bytes, length);
}

void SAudioSound::SetEffectState(bool enabled)
{
  effectEnabled_ = enabled;
  if (!source_) return;
  if (enabled)
    SAudioManager::GetInstance()->AttachSoundEffect(source_);
  else
    SAudioManager::GetInstance()->DettachSoundEffect(source_);
}

void SAudioSound::SetFilterState(bool enabled)
{
  filterEnabled_ = enabled;
  if (!source_) return;
  if (enabled)
    SAudioManager::GetInstance()->AttachSoundFilter(source_);
  else
    SAudioManager::GetInstance()->DettachSoundFilter(source_);
}

// ---- captures ----------------------------------------------------------------

SAudioInput::SAudioInput(int device, unsigned int rate, cAudio::AudioFormats format)
{
  capture_ = cAudio::createAudioCapture(false);
  cAudio::IAudioDeviceList* list = cAudio::createAudioDeviceList(cAudio::DT_RECORDING);
  bool opened = false;
  if (list->isSupported()) {
    AudioKernel.MMechostr(2, "Audio capturing Supported : %s \n", "Yes");
    const cAudio::cAudioString defaultName = list->getDefaultDeviceName();
    unsigned int chosen = 0;
    for (unsigned int j = 0; j < list->getDeviceCount(); j++) {
      const cAudio::cAudioString name = list->getDeviceName(j);
      if (name != defaultName) {
        AudioKernel.MMechostr(2, "Audio capture device : %d - %s\n", static_cast<int>(j), name.c_str());
      } else {
        AudioKernel.MMechostr(2, "Audio capture device : %d - %s [DEFAULT]\n", static_cast<int>(j), name.c_str());
        if (device == -1) chosen = j;
      }
      if (device >= 0 && static_cast<unsigned int>(device) == j) chosen = j;
    }
    const cAudio::cAudioString chosenName = list->getDeviceName(chosen);
    AudioKernel.MMechostr(2, "Audio capture initialize device : %s\n", chosenName.c_str());
    opened = capture_->initialize(chosenName.c_str(), rate, format, 8192);
  } else {
    AudioKernel.MMechostr(2, "Audio capturing Supported : %s \n", "No");
  }
  delete list;
  if (opened) {
    AudioKernel.MMechostr(2, "Audio capture initialized device.\n");
    valid_ = true;
  } else {
    AudioKernel.MMechostr(2, "Audio capture initialize device failed!\n");
    cAudio::destroyAudioCapture(capture_);
    capture_ = nullptr;
  }
}

SAudioInput::~SAudioInput()
{
  if (!capture_) return;
  if (capturing_) capture_->stopCapture();
  cAudio::destroyAudioCapture(capture_);
  capture_ = nullptr;
}

void SAudioInput::Start()
{
  if (capture_ && !capturing_) {
    capture_->beginCapture();
    capturing_ = true;
  }
}

void SAudioInput::Stop()
{
  if (capture_ && capturing_) {
    capture_->stopCapture();
    capturing_ = false;
  }
}

unsigned int SAudioInput::GetBuffer(char* destination, unsigned int size)
{
  if (!capture_) return 0;
  return capture_->getCapturedAudio(destination, size);
}

// ---- file source ---------------------------------------------------------------

cKivoFileSource::cKivoFileSource(const char* filename)
{
  if (!filename || !*filename) return;
  // A FIFO would hold its open for a writer for ever: only a regular file
  // is opened.
  file_ = kivo_fopen_regular(filename);
  if (!file_) return;
  // Positions are ints: a file of 2 GiB or more is refused.
  off_t size = -1;
  if (fseeko(file_, 0, SEEK_END) == 0) size = ftello(file_);
  if (size < 0 || size > INT_MAX || fseeko(file_, 0, SEEK_SET) != 0) {
    fclose(file_);
    file_ = nullptr;
    return;
  }
  size_ = static_cast<int>(size);
  valid_ = true;
}

cKivoFileSource::~cKivoFileSource()
{
  if (file_) fclose(file_);
}

int cKivoFileSource::getCurrentPos() { return file_ ? static_cast<int>(ftello(file_)) : 0; }

int cKivoFileSource::read(void* output, int size)
{
  if (!file_ || size <= 0) return 0;
  return static_cast<int>(fread(output, 1, static_cast<size_t>(size), file_));
}

bool cKivoFileSource::seek(int amount, bool relative)
{
  if (!file_) return false;
  if (relative) {
    const off_t p = ftello(file_);
    fseeko(file_, amount, SEEK_CUR);
    return ftello(file_) == p + amount;
  }
  fseeko(file_, amount, SEEK_SET);
  return ftello(file_) == amount;
}

cAudio::IDataSource* cKivoFileSourceFactory::CreateDataSource(const char* filename, bool streamingRequested)
{
  cKivoFileSource* file = CAUDIO_NEW cKivoFileSource(filename);
  if (streamingRequested || !file->isValid()) return file;
  const int size = file->getSize();
  char* whole = static_cast<char*>(
      cAudio::getMemoryProvider()->Allocate(size > 0 ? static_cast<size_t>(size) : 1, __FILE__, __LINE__, __func__));
  if (!whole) return file;
  // A file that shrank since it was opened gives only what was read.
  const int got = size > 0 ? file->read(whole, size) : 0;
  cAudio::cMemorySource* memory = CAUDIO_NEW cAudio::cMemorySource(whole, got, true);
  cAudio::getMemoryProvider()->Free(whole);
  if (memory->isValid()) {
    file->drop();
    return memory;
  }
  memory->drop();
  return file;
}

// ---- log receiver ----------------------------------------------------------------

void cKivoLogReceiver::OnLogMessage(const char* sender, const char* message, cAudio::LogLevel level, float)
{
  static const char* const names[] = {"DEBUG", "INFO", "WARNING", "ERROR"};
  const char* name = level >= 0 && level <= 3 ? names[level] : "UNKNOWN";
  AudioKernel.MMechostr(16, "CAudio log %s from %s: %s\n", name, sender ? sender : "", message ? message : "");
}

// ---- the manager -----------------------------------------------------------------

SAudioManager* SAudioManager::GetInstance()
{
  if (!instance) instance = new SAudioManager;
  return instance;
}

bool SAudioManager::Exists() { return instance != nullptr; }

void SAudioManager::Kill()
{
  delete instance;
  instance = nullptr;
}

SAudioManager::SAudioManager()
{
  // Set before the library comes up: the sounds it makes ask for it.
  instance = this;
  factory_ = new cKivoFileSourceFactory;
  manager_ = cAudio::createAudioManager(true);
  manager_->registerDataSource(factory_, "KivoFileSystem", 100);
  manager_->registerEventHandler(this);
  InitEffects();
}

SAudioManager::~SAudioManager()
{
  if (!manager_) return;
  // Script objects own what is left, and the kernel ends them first; what
  // outlived them goes here, before the library it plays on (their destroy
  // callbacks, should they run later, find no manager and do nothing).
  std::set<SAudioSound*> sounds;
  std::set<SAudioInput*> captures;
  sounds.swap(sounds_);
  captures.swap(captures_);
  for (SAudioSound* sound : sounds) delete sound;
  for (SAudioInput* capture : captures) delete capture;
  manager_->unRegisterDataSource("KivoFileSystem");
  delete factory_;
  factory_ = nullptr;
  manager_->unRegisterEventHandler(this);
  if (effect_) effect_->drop();
  if (filter_) filter_->drop();
  effect_ = nullptr;
  filter_ = nullptr;
  cAudio::destroyAudioManager(manager_);
  manager_ = nullptr;
}

SAudioSound* SAudioManager::AddSound(const std::string& name, const std::string& path, bool streaming)
{
  if (!manager_) return nullptr;
  auto* sound = new SAudioSound(name, path, streaming);
  AddValidSound(sound);
  return sound;
}

SAudioSound* SAudioManager::AddSound(const std::string& name, unsigned int rate, cAudio::AudioFormats format)
{
  if (!manager_) return nullptr;
  auto* sound = new SAudioSound(name, rate, format);
  AddValidSound(sound);
  return sound;
}

void SAudioManager::AddValidSound(SAudioSound* sound)
{
  if (sound && sound->IsValid()) sounds_.insert(sound);
}

bool SAudioManager::GetValidSound(SAudioSound* sound) const { return sounds_.count(sound) != 0; }

void SAudioManager::RemoveValidSound(SAudioSound* sound) { sounds_.erase(sound); }

void SAudioManager::RemoveSound(SAudioSound* sound)
{
  if (!manager_) return;
  if (sounds_.erase(sound)) delete sound;
}

SAudioInput* SAudioManager::CreateAudioCapture(int device, unsigned int rate, cAudio::AudioFormats format)
{
  auto* capture = new SAudioInput(device, rate, format);
  if (!capture->IsValid()) {
    delete capture;
    return nullptr;
  }
  captures_.insert(capture);
  return capture;
}

bool SAudioManager::GetValidAudioCapture(SAudioInput* capture) const
{
  return manager_ && capture && captures_.count(capture) && capture->IsValid();
}

void SAudioManager::RemoveAudioCapture(SAudioInput* capture)
{
  if (!manager_ || !capture) return;
  if (captures_.erase(capture)) delete capture;
}

void SAudioManager::Pause()
{
  paused_ = true;
  for (SAudioSound* sound : sounds_) {
    if (!sound->IsPlaying()) continue;
    sound->SetLoopOnResume(sound->Source()->isLooping());
    sound->Pause();
    sound->SetPlayOnResume(true);
  }
  for (SAudioInput* capture : captures_) {
    if (!capture->GetState()) continue;
    capture->SetResumeState(true);
    capture->Stop();
  }
}

void SAudioManager::Resume()
{
  paused_ = false;
  for (SAudioSound* sound : sounds_) {
    if (!sound->GetPlayOnResume()) continue;
    if (sound->Is3d())
      sound->Play3d(sound->Get3DAttenuation(), sound->GetLoopOnResume());
    else
      sound->Play(sound->GetLoopOnResume());
    sound->SetPlayOnResume(false);
  }
  for (SAudioInput* capture : captures_) {
    if (!capture->GetResumeState()) continue;
    capture->SetResumeState(false);
    capture->Start();
  }
}

void SAudioManager::StopAllSounds()
{
  if (manager_) manager_->stopAllSounds();
}

void SAudioManager::SetMasterVolume(float v)
{
  if (manager_) manager_->setMasterVolume(v);
}

float SAudioManager::GetMasterVolume() const { return manager_ ? manager_->getMasterVolume() : 0.0f; }

void SAudioManager::SetMuted(bool muted)
{
  if (muted == muted_) return;
  muted_ = muted;
  if (muted) {
    savedVolume_ = GetMasterVolume();
    SetMasterVolume(0.0f);
  } else {
    SetMasterVolume(savedVolume_);
  }
}

void SAudioManager::SetListenerPosition(const cAudio::cVector3& position, const cAudio::cVector3& direction)
{
  if (!manager_) return;
  manager_->getListener()->setPosition(position);
  manager_->getListener()->setDirection(direction);
}

void SAudioManager::InitEffects()
{
  cAudio::IAudioEffects* effects = manager_ ? manager_->getEffects() : nullptr;
  if (!effects) return;
  effect_ = effects->createEffect();
  filter_ = effects->createFilter();
  if (!effect_ || !effect_->isValid()) return;
  if (filter_ && filter_->isValid()) {
    filter_->setHighFrequencyVolume(filterHigh_);
    filter_->setLowFrequencyVolume(filterLow_);
  }
}

bool SAudioManager::SetFilter(int type, float low, float high)
{
  filterType_ = type;
  filterLow_ = low;
  filterHigh_ = high;
  cAudio::IAudioEffects* effects = manager_ ? manager_->getEffects() : nullptr;
  if (filter_ && effects && effects->isFilterSupported(static_cast<cAudio::FilterTypes>(type))) {
    filter_->setType(static_cast<cAudio::FilterTypes>(type));
    filter_->setLowFrequencyVolume(low);
    filter_->setHighFrequencyVolume(high);
    return true;
  }
  if (filter_) filter_->setType(cAudio::EFT_NULL);
  return false;
}

bool SAudioManager::SetEffect(int type, const std::string& preset)
{
  effectType_ = type;
  preset_ = preset;
  cAudio::IAudioEffects* effects = manager_ ? manager_->getEffects() : nullptr;
  int used = type;
  if (effects && type == cAudio::EET_REVERB && effects->isEffectSupported(cAudio::EET_EAX_REVERB)) {
    used = cAudio::EET_EAX_REVERB;
    if (!effect_) return false;
  } else if (!effect_ || !effects) {
    if (effect_) effect_->setType(cAudio::EET_NULL);
    return false;
  }
  const auto kind = static_cast<cAudio::EffectTypes>(used);
  if (!effects->isEffectSupported(kind)) {
    effect_->setType(cAudio::EET_NULL);
    return false;
  }
  const char* name = preset.c_str();
  if (effects->isEffectPresetRegistered(kind, name)) {
    switch (kind) {
      case cAudio::EET_EAX_REVERB: effect_->setEAXReverbParameters(effects->getEAXReverbEffectPreset(name)); break;
      case cAudio::EET_REVERB: effect_->setReverbParameters(effects->getReverbEffectPreset(name)); break;
      case cAudio::EET_CHORUS: effect_->setChorusParameters(effects->getChorusEffectPreset(name)); break;
      case cAudio::EET_DISTORTION: effect_->setDistortionParameters(effects->getDistortionEffectPreset(name)); break;
      case cAudio::EET_ECHO: effect_->setEchoParameters(effects->getEchoEffectPreset(name)); break;
      case cAudio::EET_FLANGER: effect_->setFlangerParameters(effects->getFlangerEffectPreset(name)); break;
      case cAudio::EET_FREQUENCY_SHIFTER:
        effect_->setFrequencyShiftParameters(effects->getFrequencyShiftEffectPreset(name));
        break;
      case cAudio::EET_VOCAL_MORPHER:
        effect_->setVocalMorpherParameters(effects->getVocalMorpherEffectPreset(name));
        break;
      case cAudio::EET_PITCH_SHIFTER:
        effect_->setPitchShifterParameters(effects->getPitchShifterEffectPreset(name));
        break;
      case cAudio::EET_RING_MODULATOR:
        effect_->setRingModulatorParameters(effects->getRingModulatorEffectPreset(name));
        break;
      case cAudio::EET_AUTOWAH: effect_->setAutowahParameters(effects->getAutowahEffectPreset(name)); break;
      case cAudio::EET_COMPRESSOR: effect_->setCompressorParameters(effects->getCompressorEffectPreset(name)); break;
      case cAudio::EET_EQUALIZER: effect_->setEqualizerParameters(effects->getEqualizerEffectPreset(name)); break;
      default: break;
    }
  }
  effect_->setType(kind);
  return true;
}

bool SAudioManager::effectUsable(cAudio::EffectTypes type) const
{
  cAudio::IAudioEffects* effects = manager_ ? manager_->getEffects() : nullptr;
  return effect_ && effects && effects->isEffectSupported(type);
}

#define SAUDIO_EFFECT_SETTER(method, record, type, setter) \
  bool SAudioManager::method(const cAudio::record& p)       \
  {                                                         \
    if (!effectUsable(cAudio::type)) return false;          \
    effect_->setter(p);                                     \
    return true;                                            \
  }
SAUDIO_EFFECT_SETTER(SetReverbEffectParam, sReverbParameters, EET_REVERB, setReverbParameters)
SAUDIO_EFFECT_SETTER(SetChorusEffectParam, sChorusParameters, EET_CHORUS, setChorusParameters)
SAUDIO_EFFECT_SETTER(SetDistortionEffectParam, sDistortionParameters, EET_DISTORTION, setDistortionParameters)
SAUDIO_EFFECT_SETTER(SetEchoEffectParam, sEchoParameters, EET_ECHO, setEchoParameters)
SAUDIO_EFFECT_SETTER(SetFlangerEffectParam, sFlangerParameters, EET_FLANGER, setFlangerParameters)
SAUDIO_EFFECT_SETTER(SetFrequencyShiftEffectParam, sFrequencyShiftParameters, EET_FREQUENCY_SHIFTER,
                     setFrequencyShiftParameters)
SAUDIO_EFFECT_SETTER(SetVocalMorpherEffectParam, sVocalMorpherParameters, EET_VOCAL_MORPHER,
                     setVocalMorpherParameters)
SAUDIO_EFFECT_SETTER(SetPitchShifterEffectParam, sPitchShifterParameters, EET_PITCH_SHIFTER,
                     setPitchShifterParameters)
SAUDIO_EFFECT_SETTER(SetRingModulatorEffectParam, sRingModulatorParameters, EET_RING_MODULATOR,
                     setRingModulatorParameters)
SAUDIO_EFFECT_SETTER(SetAutowahEffectParam, sAutowahParameters, EET_AUTOWAH, setAutowahParameters)
SAUDIO_EFFECT_SETTER(SetCompressorEffectParam, sCompressorParameters, EET_COMPRESSOR, setCompressorParameters)
SAUDIO_EFFECT_SETTER(SetEqualizerEffectParam, sEqualizerParameters, EET_EQUALIZER, setEqualizerParameters)
#undef SAUDIO_EFFECT_SETTER

void SAudioManager::AttachSoundEffect(cAudio::IAudioSource* source)
{
  if (source && effect_ && effect_->isValid()) source->attachEffect(0, effect_);
}

void SAudioManager::DettachSoundEffect(cAudio::IAudioSource* source)
{
  if (source) source->removeEffect(0);
}

void SAudioManager::AttachSoundFilter(cAudio::IAudioSource* source)
{
  if (source && filter_ && filter_->isValid()) source->attachFilter(filter_);
}

void SAudioManager::DettachSoundFilter(cAudio::IAudioSource* source)
{
  if (source) source->removeFilter();
}

void SAudioManager::onDeviceChange()
{
  // The old records belonged to the old device.
  effect_ = nullptr;
  filter_ = nullptr;
  InitEffects();
  SetFilter(filterType_, filterLow_, filterHigh_);
  SetEffect(effectType_, preset_);
  for (SAudioSound* sound : sounds_) {
    sound->SetEffectState(sound->GetEffectState());
    sound->SetFilterState(sound->GetFilterState());
  }
}
