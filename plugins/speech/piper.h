// The synthesis unit: UTF-8 text becomes 16-bit mono samples and the
// (phoneme code point, seconds) pairs that cover them, through espeak-ng.
//
// espeak-ng is process-wide: g_espeakMutex guards every use of it (the
// reference count with start and stop, voice and rate selection, each
// synthesis with its callback), so any number of configurations may
// synthesise from their own threads at once. The unit locks no Voice or
// PiperConfig: their owner keeps two threads off the same pair.
//
// espeak-ng keeps about 1.3 KB for good at a voice selection that no
// synthesis follows (its API frees it nowhere), so a voice is selected only
// when another one is current, and a voice file's espeak-ng voice is
// checked once per process: voices are shared by all configurations, their
// settings (rate, speaker) stay each Voice's own.
//
// Failures are exceptions with fixed messages; lines go to spdlog's default
// logger.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace piper {

typedef char32_t Phoneme;
typedef int64_t PhonemeId;
typedef int64_t SpeakerId;

enum class PhonemeKind : int32_t {
  Espeak = 0,  // phonemes from espeak-ng
  Text = 1,    // the text's own code points stand for its phonemes
};

struct PiperConfig {
  std::string phonemizerDataDir;  // espeak-ng's data; empty: Debian's own
  bool phonemizerEnabled = true;  // initialize/terminate hold espeak-ng
  bool diacritizeText = false;
  std::optional<std::string> diacritizerModelPath;
  // There is no diacritiser on this platform: said once per configuration.
  bool diacritizerMissingLogged = false;
};

struct PhonemizeConfig {
  PhonemeKind phonemeKind = PhonemeKind::Espeak;
  std::optional<std::map<Phoneme, std::vector<Phoneme>>> phonemeSubstitutions;
  std::map<Phoneme, std::vector<PhonemeId>> phonemeIds;
  std::string espeakVoice = "en-us";
};

struct SynthesisConfig {
  float noiseScale = 0.667f;  // kept for the voice's owner; espeak-ng ignores it
  float lengthScale = 1.0f;   // speaking rate: 175 / lengthScale words a minute
  float noiseW = 0.8f;        // kept; espeak-ng ignores it
  int32_t sampleRate = 22050;
  int32_t sampleWidth = 2;
  int32_t channelCount = 1;
  std::optional<SpeakerId> speakerId;
  float sentencePauseSeconds = 0.2f;  // silence appended after the text
  std::optional<std::map<Phoneme, float>> phonemePauseSeconds;
};

struct ModelConfig {
  SpeakerId speakerCount = 0;
  std::optional<std::map<std::string, SpeakerId>> speakerIds;
};

// The model file is named and checked; espeak-ng does the speaking, so its
// bytes are not read.
struct ModelSession {
  std::string modelPath;
};

struct Voice {
  nlohmann::json configJson;
  PhonemizeConfig phonemize;
  SynthesisConfig synthesis;
  ModelConfig model;
  ModelSession session;
};

struct SynthesisResult {
  double inferenceSeconds = 0;  // time spent synthesising
  double audioSeconds = 0;
  double realTimeFactor = 0;
};

typedef std::vector<std::pair<Phoneme, double>> PhonemeTimings;

extern std::mutex g_espeakMutex;
extern int32_t g_espeakRefCount;
extern bool g_espeakInitialized;
extern int32_t g_espeakSampleRate;
// The data directory espeak-ng was last started from, while it stays loaded.
extern std::optional<std::string> g_espeakStartedFrom;
extern const std::string VERSION;

// A voice file (the model or its description) that cannot be opened or
// read: which file and why ("No such file or directory", "not a regular
// file"). Errors of the description's content are the JSON library's and
// the parsers' own.
class VoiceFileError : public std::runtime_error {
 public:
  VoiceFileError(const std::string& path, const std::string& reason)
      : std::runtime_error(path + " : " + reason), path_(path), reason_(reason)
  {
  }
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

void initialize(PiperConfig& config);
void terminate(PiperConfig& config);

void loadVoice(PiperConfig& config, std::string modelPath, std::string modelConfigPath, Voice& voice,
               std::optional<SpeakerId>& speakerId, bool useCuda);
void loadModel(std::string modelPath, ModelSession& session, bool useCuda);
void parsePhonemizeConfig(const nlohmann::json& configRoot, PhonemizeConfig& phonemizeConfig);
void parseSynthesisConfig(const nlohmann::json& configRoot, SynthesisConfig& synthesisConfig);
void parseModelConfig(const nlohmann::json& configRoot, ModelConfig& modelConfig);

// Samples and timings of the whole text, handed over through the callback
// (on the calling thread), after which both lists are emptied.
void textToAudioWithData(PiperConfig& config, Voice& voice, std::string text,
                         std::vector<int16_t>& audioBuffer, PhonemeTimings& phonemeTimings,
                         SynthesisResult& result, const std::function<void()>& audioCallback);
// Samples only, appended; the callback runs after every sentence.
void textToAudio(PiperConfig& config, Voice& voice, std::string text, std::vector<int16_t>& audioBuffer,
                 SynthesisResult& result, const std::function<void()>& audioCallback);
void textToWavFile(PiperConfig& config, Voice& voice, std::string text, std::ostream& audioFile,
                   SynthesisResult& result);

std::string getVersion();
bool isSingleCodepoint(const std::string& s);
Phoneme getCodepoint(const std::string& s);

// The espeak-ng rate that speaks at this length scale.
int espeakRateOf(float lengthScale);

}  // namespace piper

void writeWavHeader(int sampleRate, int sampleWidth, int channels, uint32_t numSamples,
                    std::ostream& audioFile);
