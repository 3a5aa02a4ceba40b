// The synthesis unit over espeak-ng. Each text is one espeak_Synth in
// synchronous mode with IPA phoneme events; its callback gathers the
// samples, the phoneme events and the sentence starts.
//
// Timings: a phoneme event lasts from its sample position to the next
// phoneme event's (the first from sample 0, the last to the end), shared
// evenly among the code points of its IPA name. Modifier letters and
// combining marks (U+02B0 to U+036F, the length mark of "ɜː") carry no pair
// of their own, and espeak-ng's pauses, which have empty names, are U+0020.
// So the durations of one text add up to its samples exactly.
#include "plugins/speech/piper.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <utf8cpp/utf8.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>
#include <system_error>

#include "support/files.h"

namespace piper {

std::mutex g_espeakMutex;
int32_t g_espeakRefCount = 0;
bool g_espeakInitialized = false;
int32_t g_espeakSampleRate = 22050;
std::optional<std::string> g_espeakStartedFrom;
const std::string VERSION = "1.2.0";

namespace {

// espeak-ng's own floor; it time-stretches above 450 up to its top.
constexpr int kRateFloor = 80;
constexpr float kShortestLengthScale = 0.1f;

struct PhonemeEvent {
  size_t sample;  // where it starts in this synthesis
  std::string name;
};

// What one espeak_Synth produced.
struct EspeakRun {
  std::vector<int16_t> samples;
  std::vector<PhonemeEvent> phonemes;
  std::vector<size_t> sentenceStarts;
};

// The run being made; set only under g_espeakMutex, inside one synthesis.
EspeakRun* g_currentRun = nullptr;

// Under g_espeakMutex, both forgotten when espeak-ng's data are loaded: the
// voice espeak-ng speaks with, and the voices it accepted.
std::optional<std::string> g_espeakVoice;
std::set<std::string> g_espeakVoicesKnown;

// Makes `name` espeak-ng's voice, under g_espeakMutex. A selection may keep
// memory of espeak-ng's for good, so the current voice is not selected
// again; a refused name leaves the voice as it was.
bool selectEspeakVoice(const std::string& name)
{
  if (g_espeakVoice == name) return true;
  if (espeak_SetVoiceByName(name.c_str()) != EE_OK) return false;
  g_espeakVoice = name;
  g_espeakVoicesKnown.insert(name);
  return true;
}

// Why a voice file could not be opened by the rule of kivo_regular_file,
// with the errno its open left.
std::string unopenedReason(const std::string& path, int openError)
{
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return "not a regular file";
  if (openError != 0) return std::error_code(openError, std::generic_category()).message();
  return "cannot be opened";
}

// The whole of a voice file; a FIFO or a device there is refused without
// waiting on it.
std::string readVoiceFile(const std::string& path)
{
  errno = 0;
  FILE* f = kivo_fopen_regular(path.c_str());
  if (f == nullptr) throw VoiceFileError(path, unopenedReason(path, errno));
  std::string text;
  char block[16384];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
  const int readError = ferror(f) ? errno : 0;
  fclose(f);
  if (readError != 0) throw VoiceFileError(path, std::error_code(readError, std::generic_category()).message());
  return text;
}

int espeakRunCallback(short* wav, int count, espeak_EVENT* events)
{
  EspeakRun* run = g_currentRun;
  if (run == nullptr) return 0;
  if (wav != nullptr && count > 0) run->samples.insert(run->samples.end(), wav, wav + count);
  for (espeak_EVENT* e = events; e != nullptr && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
    size_t at = e->sample > 0 ? static_cast<size_t>(e->sample) : 0;
    if (e->type == espeakEVENT_PHONEME) {
      run->phonemes.push_back({at, std::string(e->id.string, strnlen(e->id.string, sizeof e->id.string))});
    } else if (e->type == espeakEVENT_SENTENCE) {
      run->sentenceStarts.push_back(at);
    }
  }
  return 0;
}

bool isModifier(Phoneme p) { return p >= 0x02B0 && p <= 0x036F; }

double secondsSince(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// espeak-ng reads a voice it does not list, and every variant, as a file
// under its data directory, into fixed buffers: a variant name of 37 bytes
// or more ends the process (buffer overflow, measured), and "../" leads it
// to any file. Names from voice files are therefore plain and short.
constexpr size_t kLongestVariant = 32;
constexpr size_t kLongestVoice = 40;

bool isPlainVariant(const std::string& name)
{
  return !name.empty() && name.size() <= kLongestVariant && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

bool isPlainVoice(const std::string& name)
{
  size_t plus = name.find('+');
  std::string base = name.substr(0, plus);
  if (base.empty() || base.size() > kLongestVoice || base[0] == '/' || base.find("..") != std::string::npos ||
      base.find('\0') != std::string::npos)
    return false;
  return plus == std::string::npos || isPlainVariant(name.substr(plus + 1));
}

// The espeak-ng voice of a voice: its base voice, or the variant named by
// the speaker when the voice has a speaker map.
std::string espeakVoiceName(const Voice& voice)
{
  const std::string& base = voice.phonemize.espeakVoice;
  if (!voice.synthesis.speakerId || !voice.model.speakerIds) return base;
  for (const auto& [name, id] : *voice.model.speakerIds)
    if (id == *voice.synthesis.speakerId) return isPlainVariant(name) ? base + "+" + name : base;
  return base;
}

// One synthesis of the whole text, under the lock.
EspeakRun synthesizeWithEspeak(const Voice& voice, const std::string& text, double& seconds)
{
  EspeakRun run;
  std::string name = espeakVoiceName(voice);
  auto start = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(g_espeakMutex);
    if (!g_espeakInitialized) throw std::runtime_error("eSpeak-ng is not initialized");
    if (!selectEspeakVoice(name)) throw std::runtime_error("eSpeak-ng has no voice " + name);
    espeak_SetParameter(espeakRATE, espeakRateOf(voice.synthesis.lengthScale), 0);
    espeak_SetSynthCallback(espeakRunCallback);
    g_currentRun = &run;
    espeak_ERROR status = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, 0, nullptr, nullptr);
    g_currentRun = nullptr;
    if (status != EE_OK) throw std::runtime_error("eSpeak-ng synthesis failed");
  }
  seconds = secondsSince(start);
  return run;
}

bool hasPhonemes(const EspeakRun& run)
{
  return std::any_of(run.phonemes.begin(), run.phonemes.end(), [](const PhonemeEvent& e) { return !e.name.empty(); });
}

std::vector<Phoneme> timedCodepoints(const std::string& name)
{
  std::vector<Phoneme> out;
  if (name.empty()) return {U' '};
  auto it = name.begin();
  try {
    while (it != name.end()) {
      Phoneme p = utf8::next(it, name.end());
      if (!isModifier(p)) out.push_back(p);
    }
  } catch (const utf8::exception&) {
    // A name espeak-ng would not give: what was read so far stands.
  }
  return out;
}

// Appends the pairs that cover the run's samples.
void appendTimings(const EspeakRun& run, int32_t sampleRate, PhonemeTimings& timings)
{
  const size_t total = run.samples.size();
  const double rate = static_cast<double>(sampleRate);
  // Starts made monotonic: above 450 words a minute espeak-ng time-stretches
  // its output and the events' positions no longer follow it in order.
  std::vector<size_t> starts(run.phonemes.size() + 1, total);
  for (size_t k = 0; k < run.phonemes.size(); ++k)
    starts[k] = k == 0 ? 0 : std::min(std::max(starts[k - 1], run.phonemes[k].sample), total);
  double carried = 0;  // time of an event whose name has no timed code point
  for (size_t k = 0; k < run.phonemes.size(); ++k) {
    double seconds = static_cast<double>(starts[k + 1] - starts[k]) / rate;
    std::vector<Phoneme> points = timedCodepoints(run.phonemes[k].name);
    if (points.empty()) {
      if (!timings.empty()) timings.back().second += seconds;
      else carried += seconds;
      continue;
    }
    seconds += carried;
    carried = 0;
    double share = seconds / static_cast<double>(points.size());
    for (Phoneme p : points) timings.emplace_back(p, share);
  }
}

void appendPause(const SynthesisConfig& synthesis, std::vector<int16_t>& samples, PhonemeTimings* timings)
{
  if (!(synthesis.sentencePauseSeconds > 0)) return;
  size_t n = static_cast<size_t>(static_cast<float>(synthesis.sampleRate) *
                                 static_cast<float>(synthesis.channelCount) * synthesis.sentencePauseSeconds);
  samples.insert(samples.end(), n, 0);
  if (timings != nullptr)
    timings->emplace_back(U' ', static_cast<double>(n) / (synthesis.sampleRate * synthesis.channelCount));
}

void ensureTashkeelLoaded(PiperConfig& config)
{
  if (!config.diacritizeText) return;
  if (!config.diacritizerModelPath) throw std::runtime_error("No path to libtashkeel model");
  if (!config.diacritizerMissingLogged) {
    spdlog::warn("libtashkeel is not available; text is spoken without diacritics");
    config.diacritizerMissingLogged = true;
  }
}

// The key of a phoneme map entry, or the logged error of the map.
Phoneme phonemeKey(const std::string& key, const char* mapName, const std::string& detail)
{
  if (!isSingleCodepoint(key)) {
    spdlog::error("\"{}\" is not a single codepoint{}", key, detail);
    throw std::runtime_error(std::string("Phonemes must be one codepoint (") + mapName + ")");
  }
  return getCodepoint(key);
}

}  // namespace

int espeakRateOf(float lengthScale)
{
  // A length scale of 0 (a rate tag of 10 or more) asks for speech of no
  // length: the shortest espeak-ng makes is spoken instead.
  float scale = lengthScale >= kShortestLengthScale ? lengthScale : kShortestLengthScale;
  long rate = std::lround(175.0 / static_cast<double>(scale));
  return static_cast<int>(std::max<long>(rate, kRateFloor));
}

// Loads espeak-ng's data from `dir` (its default for ""), keeping the
// sample rate and the directory; throws when it cannot.
static void startEspeak(const std::string& dir)
{
  // A start that fails may leave half of a directory's data loaded.
  g_espeakStartedFrom.reset();
  g_espeakVoice.reset();
  g_espeakVoicesKnown.clear();
  const char* path = dir.empty() ? nullptr : dir.c_str();
  // espeak_Initialize answers the sample rate of an earlier start when
  // a later one fails, so the data are checked through espeak_ng's own
  // status first.
  espeak_ng_InitializePath(path);
  espeak_ng_ERROR_CONTEXT context = nullptr;
  espeak_ng_STATUS status = espeak_ng_Initialize(&context);
  if (status != ENS_OK) {
    char message[512];
    espeak_ng_GetStatusCodeMessage(status, message, sizeof message);
    espeak_ng_ClearErrorContext(&context);
    spdlog::error("eSpeak-ng: {} ({})", message, path ? path : "default data directory");
    throw std::runtime_error("Failed to initialize eSpeak-ng");
  }
  espeak_ng_ClearErrorContext(&context);
  // DONT_EXIT: without it espeak-ng ends the process on missing data.
  int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, path,
                               espeakINITIALIZE_PHONEME_EVENTS | espeakINITIALIZE_PHONEME_IPA |
                                   espeakINITIALIZE_DONT_EXIT);
  if (rate <= 0) throw std::runtime_error("Failed to initialize eSpeak-ng");
  g_espeakSampleRate = rate;
  g_espeakStartedFrom = dir;
}

void initialize(PiperConfig& config)
{
  if (config.phonemizerEnabled) {
    std::lock_guard<std::mutex> lock(g_espeakMutex);
    if (g_espeakRefCount != 0) {
      ++g_espeakRefCount;
    } else {
      spdlog::debug("Initializing eSpeak-ng");
      // Data still loaded from this directory (the stop keeps them) are
      // used again: each start of espeak-ng makes two threads that never
      // end, and sets up again the locks and conditions the earlier ones
      // wait on, which can leave the start waiting for ever.
      g_espeakInitialized = false;
      if (!g_espeakStartedFrom || *g_espeakStartedFrom != config.phonemizerDataDir)
        startEspeak(config.phonemizerDataDir);
      g_espeakInitialized = true;
      spdlog::debug("Initialized eSpeak-ng with sample rate {}", g_espeakSampleRate);
      g_espeakRefCount = 1;
    }
  }
  spdlog::info("Initialized piper (ref count {})", g_espeakRefCount);
}

void terminate(PiperConfig& config)
{
  if (config.phonemizerEnabled) {
    std::lock_guard<std::mutex> lock(g_espeakMutex);
    if (g_espeakRefCount > 0) --g_espeakRefCount;
    if (g_espeakRefCount == 0 && g_espeakInitialized) {
      // espeak_Terminate of espeak-ng 1.51 hangs when it runs a second time
      // in a process, so its data stay loaded; the next start from the same
      // directory keeps them, one from another directory reloads.
      g_espeakInitialized = false;
      spdlog::debug("Released eSpeak-ng");
    }
  }
  spdlog::info("Terminated piper (ref count {})", g_espeakRefCount);
}

bool isSingleCodepoint(const std::string& s)
{
  if (s.empty()) return false;
  return utf8::distance(s.begin(), s.end()) == 1;
}

Phoneme getCodepoint(const std::string& s)
{
  auto it = s.begin();
  return utf8::next(it, s.end());
}

std::string getVersion() { return VERSION; }

void parsePhonemizeConfig(const nlohmann::json& configRoot, PhonemizeConfig& phonemizeConfig)
{
  if (configRoot.contains("espeak")) {
    const auto& espeakValue = configRoot["espeak"];
    if (espeakValue.contains("voice")) phonemizeConfig.espeakVoice = espeakValue["voice"].get<std::string>();
  }
  if (configRoot.contains("phoneme_type") && configRoot["phoneme_type"].get<std::string>() == "text")
    phonemizeConfig.phonemeKind = PhonemeKind::Text;

  if (configRoot.contains("phoneme_id_map")) {
    for (const auto& [key, ids] : configRoot["phoneme_id_map"].items()) {
      std::vector<PhonemeId> values = ids.get<std::vector<PhonemeId>>();
      std::string detail = " (ids=";
      for (PhonemeId id : values) detail += std::to_string(id) + ",";
      detail += ")";
      Phoneme p = phonemeKey(key, "phoneme id map", detail);
      auto& list = phonemizeConfig.phonemeIds[p];
      list.insert(list.end(), values.begin(), values.end());
    }
  }

  if (configRoot.contains("phoneme_map")) {
    if (!phonemizeConfig.phonemeSubstitutions) phonemizeConfig.phonemeSubstitutions.emplace();
    for (const auto& [key, values] : configRoot["phoneme_map"].items()) {
      Phoneme from = phonemeKey(key, "phoneme map", "");
      for (const std::string& to : values.get<std::vector<std::string>>()) {
        if (!isSingleCodepoint(to)) throw std::runtime_error("Phonemes must be one codepoint (phoneme map)");
        (*phonemizeConfig.phonemeSubstitutions)[from].push_back(getCodepoint(to));
      }
    }
  }
}

void parseSynthesisConfig(const nlohmann::json& configRoot, SynthesisConfig& synthesisConfig)
{
  if (configRoot.contains("audio")) {
    const auto& audioValue = configRoot["audio"];
    // Read for its type only: espeak-ng speaks at its own rate and nothing
    // is resampled.
    if (audioValue.contains("sample_rate")) (void)audioValue.value("sample_rate", 22050);
  }
  synthesisConfig.sampleRate = g_espeakSampleRate;

  if (configRoot.contains("inference")) {
    const auto& inferenceValue = configRoot["inference"];
    if (inferenceValue.contains("noise_scale")) synthesisConfig.noiseScale = inferenceValue.value("noise_scale", 0.667f);
    if (inferenceValue.contains("length_scale")) synthesisConfig.lengthScale = inferenceValue.value("length_scale", 1.0f);
    if (inferenceValue.contains("noise_w")) synthesisConfig.noiseW = inferenceValue.value("noise_w", 0.8f);
    if (inferenceValue.contains("phoneme_silence")) {
      synthesisConfig.phonemePauseSeconds.emplace();
      for (const auto& [key, seconds] : inferenceValue["phoneme_silence"].items()) {
        Phoneme p = phonemeKey(key, "phoneme silence", "");
        (*synthesisConfig.phonemePauseSeconds)[p] = seconds.get<float>();
      }
    }
  }
}

void parseModelConfig(const nlohmann::json& configRoot, ModelConfig& modelConfig)
{
  // A missing count reads as null, whose type error says so.
  static const nlohmann::json missing;
  const nlohmann::json& count = configRoot.contains("num_speakers") ? configRoot["num_speakers"] : missing;
  modelConfig.speakerCount = count.get<SpeakerId>();
  if (configRoot.contains("speaker_id_map")) {
    if (!modelConfig.speakerIds) modelConfig.speakerIds.emplace();
    for (const auto& [name, id] : configRoot["speaker_id_map"].items())
      (*modelConfig.speakerIds)[name] = id.get<SpeakerId>();
  }
}

void loadModel(std::string modelPath, ModelSession& session, bool /*useCuda*/)
{
  // espeak-ng does the speaking: the model file has to be a regular file
  // that can be read, its bytes are not used.
  errno = 0;
  if (!kivo_regular_file(modelPath.c_str())) throw VoiceFileError(modelPath, unopenedReason(modelPath, errno));
  session.modelPath = modelPath;
  spdlog::debug("Voice model {}", modelPath);
}

void loadVoice(PiperConfig& /*config*/, std::string modelPath, std::string modelConfigPath, Voice& voice,
               std::optional<SpeakerId>& speakerId, bool useCuda)
{
  spdlog::debug("Parsing voice config at {}", modelConfigPath);
  voice.configJson = nlohmann::json::parse(readVoiceFile(modelConfigPath));

  parsePhonemizeConfig(voice.configJson, voice.phonemize);
  parseSynthesisConfig(voice.configJson, voice.synthesis);
  parseModelConfig(voice.configJson, voice.model);

  if (voice.model.speakerCount > 1) voice.synthesis.speakerId = speakerId ? *speakerId : 0;

  {
    // Checked by selecting it once per process; later loads of any voice
    // file naming it share it.
    std::lock_guard<std::mutex> lock(g_espeakMutex);
    if (!g_espeakInitialized) throw std::runtime_error("eSpeak-ng is not initialized");
    const std::string& name = voice.phonemize.espeakVoice;
    if (!isPlainVoice(name) || (g_espeakVoicesKnown.count(name) == 0 && !selectEspeakVoice(name)))
      throw std::runtime_error("eSpeak-ng has no voice " + name);
  }

  spdlog::debug("Voice contains {} speaker(s)", voice.model.speakerCount);
  loadModel(modelPath, voice.session, useCuda);
}

void textToAudioWithData(PiperConfig& config, Voice& voice, std::string text,
                         std::vector<int16_t>& audioBuffer, PhonemeTimings& phonemeTimings,
                         SynthesisResult& result, const std::function<void()>& audioCallback)
{
  ensureTashkeelLoaded(config);
  audioBuffer.clear();
  phonemeTimings.clear();
  result.inferenceSeconds = 0;
  result.audioSeconds = 0;

  if (voice.phonemize.phonemeKind == PhonemeKind::Text) {
    spdlog::warn("Only eSpeak phonemes support timing; skipping sentence");
    return;
  }

  double seconds = 0;
  EspeakRun run = synthesizeWithEspeak(voice, text, seconds);
  if (!hasPhonemes(run)) {
    // espeak-ng makes a short silence even for an empty text: not kept.
    spdlog::warn("No phonemes generated for sentence, skipping");
  } else {
    appendTimings(run, voice.synthesis.sampleRate, phonemeTimings);
    audioBuffer = std::move(run.samples);
    result.inferenceSeconds = seconds;
    result.audioSeconds = static_cast<double>(audioBuffer.size()) /
                          (static_cast<double>(voice.synthesis.sampleRate) * voice.synthesis.channelCount);
  }

  appendPause(voice.synthesis, audioBuffer, &phonemeTimings);

  if (audioCallback) {
    audioCallback();
    audioBuffer.clear();
    phonemeTimings.clear();
  }
  if (result.audioSeconds > 0) result.realTimeFactor = result.inferenceSeconds / result.audioSeconds;
}

void textToAudio(PiperConfig& config, Voice& voice, std::string text, std::vector<int16_t>& audioBuffer,
                 SynthesisResult& result, const std::function<void()>& audioCallback)
{
  ensureTashkeelLoaded(config);
  spdlog::debug("Phonemizing text: {}", text);

  double seconds = 0;
  EspeakRun run = synthesizeWithEspeak(voice, text, seconds);
  // Sentences at espeak-ng's sentence events; samples before the first
  // event belong to the first sentence.
  std::vector<size_t> bounds;
  if (hasPhonemes(run)) {
    for (size_t s : run.sentenceStarts)
      if (s > 0 && s < run.samples.size() && (bounds.empty() || s > bounds.back())) bounds.push_back(s);
    bounds.push_back(run.samples.size());
    result.inferenceSeconds += seconds;
  } else {
    spdlog::warn("No phonemes generated for sentence, skipping");
    run.samples.clear();
    bounds.push_back(0);
  }
  const double rate = static_cast<double>(voice.synthesis.sampleRate) * voice.synthesis.channelCount;
  size_t begin = 0;
  for (size_t end : bounds) {
    audioBuffer.insert(audioBuffer.end(), run.samples.begin() + begin, run.samples.begin() + end);
    result.audioSeconds += static_cast<double>(end - begin) / rate;
    begin = end;
    appendPause(voice.synthesis, audioBuffer, nullptr);
    if (audioCallback) {
      audioCallback();
      audioBuffer.clear();
    }
  }
  if (result.audioSeconds > 0) result.realTimeFactor = result.inferenceSeconds / result.audioSeconds;
}

void textToWavFile(PiperConfig& config, Voice& voice, std::string text, std::ostream& audioFile,
                   SynthesisResult& result)
{
  std::vector<int16_t> audioBuffer;
  textToAudio(config, voice, std::move(text), audioBuffer, result, nullptr);
  const SynthesisConfig& s = voice.synthesis;
  writeWavHeader(s.sampleRate, s.sampleWidth, s.channelCount, static_cast<uint32_t>(audioBuffer.size()), audioFile);
  std::string bytes;
  bytes.reserve(audioBuffer.size() * 2);
  for (int16_t v : audioBuffer) {
    uint16_t u = static_cast<uint16_t>(v);
    bytes.push_back(static_cast<char>(u & 0xff));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  audioFile.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace piper

namespace {

void put32(std::ostream& out, uint32_t v)
{
  char b[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff), static_cast<char>((v >> 16) & 0xff),
               static_cast<char>(v >> 24)};
  out.write(b, 4);
}

void put16(std::ostream& out, uint16_t v)
{
  char b[2] = {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
  out.write(b, 2);
}

}  // namespace

void writeWavHeader(int sampleRate, int sampleWidth, int channels, uint32_t numSamples, std::ostream& audioFile)
{
  const uint32_t rate = static_cast<uint32_t>(sampleRate);
  const uint32_t width = static_cast<uint32_t>(sampleWidth);
  const uint32_t count = static_cast<uint32_t>(channels);
  const uint32_t dataSize = numSamples * width * count;
  audioFile.write("RIFF", 4);
  put32(audioFile, dataSize + 36);
  audioFile.write("WAVE", 4);
  audioFile.write("fmt ", 4);
  put32(audioFile, 16);
  put16(audioFile, 1);
  put16(audioFile, static_cast<uint16_t>(count));
  put32(audioFile, rate);
  put32(audioFile, rate * width * count);
  put16(audioFile, static_cast<uint16_t>(width * count));
  put16(audioFile, 16);
  audioFile.write("data", 4);
  put32(audioFile, dataSize);
}
