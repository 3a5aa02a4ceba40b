// `Speech`: one speaker. Scripts fill its text buffer; its synthesis thread
// pulls whole sentences out, applies their tags, has the synthesis unit
// speak them and posts, per sentence, the phonemes, the viseme list, the
// text, the samples, the custom tags and the duration. Nothing is played
// here: the samples go to the scripts.
//
// Threads: every public method but the two queries of the flags runs on
// the VM thread; cbThread and the audio callback run on the synthesis
// thread. The voice's settings are written by both (the rate and speaker
// from scripts, tags and the end-of-pass restore from the thread), so they
// are read and written under voiceLock_, and the unit speaks from a copy.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugins/speech/piper.h"
#include "plugins/speech/speech_text.h"

class Speech {
 public:
  // espeakDataPath: espeak-ng's data, used when that directory exists.
  explicit Speech(std::string espeakDataPath);
  ~Speech();
  Speech(const Speech&) = delete;
  Speech& operator=(const Speech&) = delete;

  void SetSpeechVoice(const std::string& modelPath);
  std::string GetSpeechVoice() const { return modelPath; }
  void SetSpeechVoiceName(const std::string& name);
  std::vector<std::string> GetVoices(int);
  static std::string getVoiceLanguage(const piper::Voice& voice);
  void SetRateSpeech(int rate);
  int GetRateSpeech() const;
  int GetSpeechVoiceSampleRate();

  void SetSpeechText(const std::string& text);
  void AddSpeechText(const std::string& text);
  void Play();
  void Pause(bool pause);
  void Stop();
  bool IsPlaying() const { return !stopped; }
  bool IsPaused() const { return paused; }

  // What tests read.
  bool isLoaded() const { return loaded; }
  bool hasStarted() const { return started; }
  float lengthScale();
  bool bufferEmpty() { return textBuffer.empty(); }
  std::optional<piper::SpeakerId> speakerId();

 private:
  // The settings a pass starts with and puts back at its end.
  struct PassSettings {
    piper::SpeakerId speakerId = 0;
    float lengthScale = 1.0f, noiseScale = 0.667f, noiseW = 0.8f, sentencePauseSeconds = 0.2f;
  };

  void startPiper();
  void stopPiper();
  void cbThread();
  void speakSentence(const std::string& sentence);
  void audioCallback();
  void wake();
  bool wakeReason() const { return stopped || newText || textAdded || paused; }
  PassSettings saveSettings();
  void restoreSettings(const PassSettings& saved);
  std::string takeText();

  piper::PiperConfig config;
  piper::Voice voice;
  std::mutex voiceLock_;
  std::thread synthThread;
  std::atomic<bool> started{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> stopped{true};
  std::atomic<bool> newText{false};
  // Held while the text and its mode change together, and while the
  // synthesis thread decides by the mode to take the whole text.
  std::mutex textModeLock_;
  std::atomic<bool> appendMode{false};
  std::atomic<bool> textAdded{false};
  std::atomic<float> rateScale{1.0f};
  speech::StringBuffer textBuffer;
  std::string modelPath;
  std::string espeakDataPath;
  bool loaded = false;
  double elapsedSeconds = 0;
  std::mutex wakeMutex;
  std::condition_variable wakeCondition;

  // The synthesis thread's own, shared by the sentence step and the audio
  // callback.
  std::string sentenceText;
  bool textPending = false;
  std::vector<int16_t> audioBuffer;
  piper::PhonemeTimings phonemeTimings;
};
