// The plug-in's layer over the audio library: the singleton SAudioManager
// owns the library manager, the master effect and filter and the sets of
// live sounds and captures, and pauses and resumes them together.
//
// Invariants: a sound or capture pointer is usable only while it is in its
// set; the sets, the paused flag and the effects change on the VM thread
// only. A sound's end may be reported on the library's update thread: it
// only clears play-on-resume (atomic) and posts the end with the sound's
// serial number, which no other sound ever has.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "plugins/audio/caudio/caudio.h"
#include "plugins/audio/caudio/caudio_devicelist.h"
#include "plugins/audio/caudio/caudio_effects.h"
#include "plugins/audio/caudio/caudio_logger.h"

class SAudioSound;

// Where the end of a sound goes: set by the plug-in's load entry.
using SAudioEndPoster = void (*)(SAudioSound* sound, uint64_t serial);
void SAudioSetEndPoster(SAudioEndPoster poster);

class SAudioSound final : public cAudio::ISourceEventHandler {
 public:
  SAudioSound(const std::string& name, const std::string& path, bool streaming);
  SAudioSound(const std::string& name, unsigned int rate, cAudio::AudioFormats format);
  ~SAudioSound();
  SAudioSound(const SAudioSound&) = delete;
  SAudioSound& operator=(const SAudioSound&) = delete;

  bool IsValid() const { return source_ != nullptr; }
  const std::string& GetName() const { return name_; }
  uint64_t Serial() const { return serial_; }
  bool IsStream() const { return stream_; }

  bool Play(bool loop);
  bool Play3d(float strength, bool loop);
  void Pause();
  void Stop();

  void SetVolume(float v);
  float GetVolume() const;
  void SetPitch(float p);
  float GetPitch() const;
  void SetRolloffFactor(float f);
  float GetRolloffFactor() const;
  bool IsPlaying() const;
  bool IsLoop() const;
  float GetTime() const;
  float GetTotalTime() const;
  void Seek(float seconds, bool relative);
  void SetPositionAndDirection(const cAudio::cVector3& position, const cAudio::cVector3& direction);
  cAudio::cVector3 GetPosition() const;
  cAudio::cVector3 GetDirection() const;
  void SetCone(float inner, float outer, float outerVolume);
  float GetInnerCone() const;
  float GetOuterCone() const;
  float GetOuterConeVolume() const;

  bool Is3d() const { return is3d_; }
  float Get3DAttenuation() const { return strength3d_; }
  bool GetPlayOnResume() const { return playOnResume_.load(); }
  void SetPlayOnResume(bool v) { playOnResume_.store(v); }
  bool GetLoopOnResume() const { return loopOnResume_; }
  void SetLoopOnResume(bool v) { loopOnResume_ = v; }

  bool FillBuffer(const char* data, unsigned int length);
  void SetEffectState(bool enabled);
  void SetFilterState(bool enabled);
  bool GetEffectState() const { return effectEnabled_; }
  bool GetFilterState() const { return filterEnabled_; }
  cAudio::IAudioSource* Source() const { return source_; }

  // cAudio::ISourceEventHandler
  void onUpdate() override {}
  void onRelease() override {}
  void onPlay() override {}
  void onStop() override;
  void onPause() override {}

 private:
  void attach(const std::string& what);

  bool effectEnabled_ = false;
  bool filterEnabled_ = false;
  std::string name_;
  cAudio::IAudioSource* source_ = nullptr;
  std::atomic<bool> playOnResume_{false};
  bool loopOnResume_ = false;
  bool is3d_ = false;
  bool stream_ = false;
  float strength3d_ = 1.0f;
  uint64_t serial_;
};

class SAudioInput {
 public:
  SAudioInput(int device, unsigned int rate, cAudio::AudioFormats format);
  ~SAudioInput();
  SAudioInput(const SAudioInput&) = delete;
  SAudioInput& operator=(const SAudioInput&) = delete;

  bool IsValid() const { return valid_; }
  void Start();
  void Stop();
  bool GetState() const { return capturing_; }
  void SetResumeState(bool v) { resume_ = v; }
  bool GetResumeState() const { return resume_; }
  // Copies out at most size of the bytes waiting: while capturing, and
  // after a stop until they are read or the next start discards them.
  unsigned int GetBuffer(char* destination, unsigned int size);
  cAudio::IAudioCapture* Capture() const { return capture_; }

 private:
  cAudio::IAudioCapture* capture_ = nullptr;
  bool capturing_ = false;
  bool valid_ = false;
  bool resume_ = false;
};

// The plug-in's data source over files: a regular file (anything else is
// refused with its log line, as a missing file is), read whole at creation
// unless streaming, kept open and read while playing otherwise.
class cKivoFileSource : public cAudio::IDataSource, public cAudio::cMemoryOverride {
 public:
  explicit cKivoFileSource(const char* filename);
  ~cKivoFileSource() override;
  bool isValid() override { return valid_; }
  int getCurrentPos() override;
  int getSize() override { return size_; }
  int read(void* output, int size) override;
  bool seek(int amount, bool relative) override;

 private:
  bool valid_ = false;
  int size_ = 0;
  FILE* file_ = nullptr;
};

class cKivoFileSourceFactory : public cAudio::IDataSourceFactory {
 public:
  cAudio::IDataSource* CreateDataSource(const char* filename, bool streamingRequested) override;
};

// Library lines to the VM log: "CAudio log LEVEL from SENDER: MESSAGE".
class cKivoLogReceiver : public cAudio::ILogReceiver {
 public:
  void OnLogMessage(const char* sender, const char* message, cAudio::LogLevel level, float time) override;
};

class SAudioManager final : public cAudio::IManagerEventHandler {
 public:
  static SAudioManager* GetInstance();
  static void Kill();
  static bool Exists();
  cAudio::IAudioManager* GetManager() const { return manager_; }

  SAudioSound* AddSound(const std::string& name, const std::string& path, bool streaming);
  SAudioSound* AddSound(const std::string& name, unsigned int rate, cAudio::AudioFormats format);
  void AddValidSound(SAudioSound* sound);
  bool GetValidSound(SAudioSound* sound) const;
  void RemoveValidSound(SAudioSound* sound);
  void RemoveSound(SAudioSound* sound);

  SAudioInput* CreateAudioCapture(int device, unsigned int rate, cAudio::AudioFormats format);
  bool GetValidAudioCapture(SAudioInput* capture) const;
  void RemoveAudioCapture(SAudioInput* capture);

  void Pause();
  void Resume();
  bool GetPaused() const { return paused_; }
  void StopAllSounds();
  void SetMasterVolume(float v);
  float GetMasterVolume() const;
  void SetMuted(bool muted);
  void ToggleMute() { SetMuted(!muted_); }
  bool IsMuted() const { return muted_; }
  void SetListenerPosition(const cAudio::cVector3& position, const cAudio::cVector3& direction);

  void InitEffects();
  bool SetFilter(int type, float low, float high);
  bool SetEffect(int type, const std::string& preset);
  bool SetReverbEffectParam(const cAudio::sReverbParameters& p);
  bool SetChorusEffectParam(const cAudio::sChorusParameters& p);
  bool SetDistortionEffectParam(const cAudio::sDistortionParameters& p);
  bool SetEchoEffectParam(const cAudio::sEchoParameters& p);
  bool SetFlangerEffectParam(const cAudio::sFlangerParameters& p);
  bool SetFrequencyShiftEffectParam(const cAudio::sFrequencyShiftParameters& p);
  bool SetVocalMorpherEffectParam(const cAudio::sVocalMorpherParameters& p);
  bool SetPitchShifterEffectParam(const cAudio::sPitchShifterParameters& p);
  bool SetRingModulatorEffectParam(const cAudio::sRingModulatorParameters& p);
  bool SetAutowahEffectParam(const cAudio::sAutowahParameters& p);
  bool SetCompressorEffectParam(const cAudio::sCompressorParameters& p);
  bool SetEqualizerEffectParam(const cAudio::sEqualizerParameters& p);
  void AttachSoundEffect(cAudio::IAudioSource* source);
  void DettachSoundEffect(cAudio::IAudioSource* source);
  void AttachSoundFilter(cAudio::IAudioSource* source);
  void DettachSoundFilter(cAudio::IAudioSource* source);
  cAudio::IEffect* MasterEffect() const { return effect_; }
  cAudio::IFilter* MasterFilter() const { return filter_; }
  const std::set<SAudioSound*>& Sounds() const { return sounds_; }

  // cAudio::IManagerEventHandler
  void onInit() override {}
  void onUpdate() override {}
  void onRelease() override {}
  void onSourceCreate() override {}
  void onDecoderRegister() override {}
  void onDataSourceRegister() override {}
  void onDeviceChange() override;

 private:
  SAudioManager();
  ~SAudioManager();
  bool effectUsable(cAudio::EffectTypes type) const;

  cAudio::IAudioManager* manager_ = nullptr;
  cKivoFileSourceFactory* factory_ = nullptr;
  std::set<SAudioSound*> sounds_;
  std::set<SAudioInput*> captures_;
  bool paused_ = false;
  bool muted_ = false;
  float savedVolume_ = 1.0f;
  cAudio::IEffect* effect_ = nullptr;
  cAudio::IFilter* filter_ = nullptr;
  int filterType_ = 0;
  float filterLow_ = 0.1f;
  float filterHigh_ = 0.1f;
  int effectType_ = 0;
  std::string preset_;
};
