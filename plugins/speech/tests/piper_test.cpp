// The synthesis unit on the real espeak-ng: start and stop, voice files,
// samples with their phoneme timings, WAV output checked by sox, and
// configurations synthesising on several threads at once.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "plugins/speech/piper.h"
#include "plugins/speech/tests/speech_test_support.h"
#include "tests/support/deadline.h"

using piper::Phoneme;
using piper::PhonemeTimings;
using spdlog::level::level_enum;

namespace {

// The smallest description these tests load: one speaker, and no maps or inference settings.
constexpr const char* kPlainVoice = R"({"espeak": {"voice": "en-us"}, "num_speakers": 1})";
// Converts sample counts to seconds; the tests check that espeak-ng reports this same rate.
constexpr double kRate = 22050.0;

// Drops the durations, so that a whole utterance can be compared with one string literal.
std::u32string phonemesOf(const PhonemeTimings& timings)
{
  std::u32string out;
  for (const auto& [p, s] : timings) out += p;
  return out;
}

// Adds up all pairs, the closing pause included, for comparison with the full number of samples.
double secondsOf(const PhonemeTimings& timings)
{
  double sum = 0;
  for (const auto& [p, s] : timings) sum += s;
  return sum;
}

// The casts to uint8_t stop bytes from 0x80 up being sign-extended. The top byte is widened to
// uint32_t before its shift, as it could reach the sign bit of an int.
uint32_t le32(const std::string& b, size_t at)
{
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at)
{
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// What one textToAudioWithData handed to its callback.
struct Spoken {
  std::vector<int16_t> samples;
  PhonemeTimings timings;
  piper::SynthesisResult result;
  // Stays 0 when the sentence was skipped, as it is for a text voice.
  int callbacks = 0;
  std::thread::id callbackThread;
};

// Gives each test its own configuration and log capture. Tests call piper::initialize themselves,
// because when and how often that happens is part of what they check; TearDown gives back the
// holds that are left.
class PiperTest : public ::testing::Test {
 protected:
  void SetUp() override { config.phonemizerDataDir = speechDataDir(); }
  // The loop relies on `config` staying enabled: a disabled configuration does not move the count,
  // and the loop would never end.
  void TearDown() override
  {
    // Every test leaves espeak-ng unheld, whatever it did.
    while (piper::g_espeakRefCount > 0) piper::terminate(config);
  }

  // Writes the description to voice files and loads them into a new Voice. Exceptions from
  // loadVoice pass through, which the tests of bad descriptions depend on.
  piper::Voice load(const std::string& json, std::optional<piper::SpeakerId> speaker = std::nullopt)
  {
    VoiceFiles files(json);
    piper::Voice voice;
    piper::loadVoice(config, files.model, files.model + ".json", voice, speaker, false);
    return voice;
  }

  // Runs one synthesis and keeps what the callback saw. The copies must be made inside the
  // callback, because the buffers are expected to be empty again once the call returns.
  Spoken speak(piper::PiperConfig& c, piper::Voice& voice, const std::string& text)
  {
    Spoken out;
    std::vector<int16_t> audio;
    PhonemeTimings timings;
    piper::textToAudioWithData(c, voice, text, audio, timings, out.result, [&] {
      ++out.callbacks;
      out.samples = audio;
      out.timings = timings;
      out.callbackThread = std::this_thread::get_id();
    });
    EXPECT_TRUE(audio.empty());
    EXPECT_TRUE(timings.empty());
    return out;
  }
  Spoken speak(piper::Voice& voice, const std::string& text) { return speak(config, voice, text); }

  SpdlogCapture log;
  piper::PiperConfig config;
};

}  // namespace

TEST_F(PiperTest, StartAndStopCountTheHolders)
{
  piper::initialize(config);
  piper::initialize(config);
  EXPECT_EQ(piper::g_espeakRefCount, 2);
  piper::terminate(config);
  EXPECT_TRUE(piper::g_espeakInitialized);
  piper::terminate(config);
  EXPECT_FALSE(piper::g_espeakInitialized);
  // One stop more than there were starts: the count stays at 0, but the log line is still written.
  piper::terminate(config);
  EXPECT_EQ(piper::g_espeakRefCount, 0);
  std::vector<std::string> expected = {
      "Initialized piper (ref count 1)", "Initialized piper (ref count 2)", "Terminated piper (ref count 1)",
      "Terminated piper (ref count 0)",  "Terminated piper (ref count 0)",
  };
  // The whole list is compared, so an extra info line would fail the test as well as a missing
  // one.
  EXPECT_EQ(log.at(spdlog::level::info), expected);
  EXPECT_EQ(piper::g_espeakSampleRate, 22050);

  // Started again after the last holder went, it speaks.
  piper::initialize(config);
  piper::Voice voice = load(kPlainVoice);
  // 4410 samples are the pause of 0.2 s at 22050 Hz that follows a sentence, so more than that
  // means something was spoken.
  EXPECT_GT(speak(voice, "Again.").samples.size(), 4410u);
}

// Threads of this process, from /proc.
size_t threadCount()
{
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

TEST_F(PiperTest, StartsAgainFromTheSameDataKeepTheThreadsOfTheFirst)
{
  piper::initialize(config);
  piper::terminate(config);
  // Counted after one full start and stop, so threads that the first start leaves behind belong to
  // the baseline and only growth from later starts shows.
  const size_t threads = threadCount();
  for (int i = 0; i < 4; i++) {
    piper::initialize(config);
    piper::Voice voice = load(kPlainVoice);
    EXPECT_GT(speak(voice, "Again.").samples.size(), 4410u) << "start " << i;
    piper::terminate(config);
  }
  // A thread another test joined can still be listed for a moment (under
  // an emulator, longer), so the first count may hold one that is going; a
  // start that kept threads would leave more than the first count for good.
  EXPECT_TRUE(waitUntil([&] { return threadCount() <= threads; }, std::chrono::seconds(10)))
      << threadCount() << " threads, " << threads << " before the starts";
  EXPECT_EQ(piper::g_espeakSampleRate, 22050);
}

TEST_F(PiperTest, ADisabledConfigurationNeverMovesTheCount)
{
  piper::PiperConfig off;
  off.phonemizerEnabled = false;
  piper::initialize(off);
  EXPECT_EQ(piper::g_espeakRefCount, 0);
  EXPECT_FALSE(piper::g_espeakInitialized);
  piper::initialize(config);
  piper::initialize(off);
  // Two stops by the disabled configuration while `config` holds espeak-ng: if they counted, the
  // hold of `config` would be gone.
  piper::terminate(off);
  piper::terminate(off);
  EXPECT_EQ(piper::g_espeakRefCount, 1);
  piper::terminate(config);
  std::vector<std::string> expected = {
      "Initialized piper (ref count 0)", "Initialized piper (ref count 1)", "Initialized piper (ref count 1)",
      "Terminated piper (ref count 1)",  "Terminated piper (ref count 1)",  "Terminated piper (ref count 0)",
  };
  EXPECT_EQ(log.at(spdlog::level::info), expected);
}

// The directory exists but is empty, which is an error; a path that does not exist is another
// case, tested below. A failed start must leave the count at 0 and write no start line.
TEST_F(PiperTest, ADirectoryWithoutDataFailsTheStartAndTheProcessGoesOn)
{
  std::string empty = makeTempDir("speech-nodata");
  piper::PiperConfig bad;
  bad.phonemizerDataDir = empty;
  try {
    piper::initialize(bad);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to initialize eSpeak-ng");
  }
  EXPECT_EQ(piper::g_espeakRefCount, 0);
  EXPECT_FALSE(piper::g_espeakInitialized);
  EXPECT_EQ(log.count(spdlog::level::info, "Initialized piper (ref count 0)"), 0);

  // Once espeak-ng has run, a bad directory still fails.
  piper::initialize(config);
  piper::terminate(config);
  // The earlier successful start must not hide the bad directory by way of data already loaded.
  EXPECT_THROW(piper::initialize(bad), std::runtime_error);
  EXPECT_EQ(piper::g_espeakRefCount, 0);
  removeTree(empty);

  // And good data start it again.
  piper::initialize(config);
  piper::Voice voice = load(kPlainVoice);
  EXPECT_GT(speak(voice, "Still here.").samples.size(), 4410u);
}

// Starting with a missing directory succeeds and takes a hold like any other start, so it needs
// its own stop.
TEST_F(PiperTest, ADirectoryThatDoesNotExistGivesDebiansData)
{
  piper::PiperConfig elsewhere;
  elsewhere.phonemizerDataDir = "/nonexistent/espeak-ng-data";
  piper::initialize(elsewhere);
  EXPECT_EQ(piper::g_espeakRefCount, 1);
  EXPECT_TRUE(piper::g_espeakInitialized);
  piper::terminate(elsewhere);
}

// Each row is a description with the error it must raise, or null if it must load. Errors are
// matched by a part of their text, while the error-level log must match exactly: one given line,
// or none.
TEST_F(PiperTest, VoiceConfigurations)
{
  piper::initialize(config);
  struct Case {
    const char* json;
    const char* error;      // part of the error's text; null: it loads
    const char* errorLine;  // the error-level log line, if any
  } cases[] = {
      {R"({"espeak": {"voice": 5}, "num_speakers": 1})", "type must be string, but is number", nullptr},
      {R"({"espeak": {"voice": "en-us"}})", "type must be number, but is null", nullptr},
      {R"({"num_speakers": "two"})", "type must be number, but is string", nullptr},
      {R"({"num_speakers": 1, "phoneme_id_map": {"a": [1], "ab": [1, 2]}})",
       "Phonemes must be one codepoint (phoneme id map)", "\"ab\" is not a single codepoint (ids=1,2,)"},
      {R"({"num_speakers": 1, "phoneme_id_map": {"": []}})", "Phonemes must be one codepoint (phoneme id map)",
       "\"\" is not a single codepoint (ids=)"},
      {R"({"num_speakers": 1, "phoneme_map": {"ab": ["c"]}})", "Phonemes must be one codepoint (phoneme map)",
       "\"ab\" is not a single codepoint"},
      {R"({"num_speakers": 1, "phoneme_map": {"a": ["bc"]}})", "Phonemes must be one codepoint (phoneme map)",
       nullptr},
      {R"({"num_speakers": 1, "inference": {"phoneme_silence": {"ab": 0.5}}})",
       "Phonemes must be one codepoint (phoneme silence)", "\"ab\" is not a single codepoint"},
      {R"({"num_speakers": 1, "espeak": {"voice": "xx-yy"}})", "eSpeak-ng has no voice xx-yy", nullptr},
      // Names that would make espeak-ng read a file outside its data.
      {R"({"num_speakers": 1, "espeak": {"voice": "../../../../tmp/voice"}})", "eSpeak-ng has no voice", nullptr},
      {R"({"num_speakers": 1, "espeak": {"voice": "/etc/passwd"}})", "eSpeak-ng has no voice", nullptr},
      {R"({"num_speakers": 1, "espeak": {"voice": "en-us+../../../../../../../tmp/x"}})", "eSpeak-ng has no voice",
       nullptr},
      // espeak-ng would overflow a buffer on this variant and end the process.
      {R"({"num_speakers": 1, "espeak": {"voice": "en-us+aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}})",
       "eSpeak-ng has no voice", nullptr},
      {R"({"num_speakers": 1, "espeak": {"voice": "en-us+m1"}})", nullptr, nullptr},
      {R"({"num_speakers": 1, "audio": {"sample_rate": "fast"}})", "type must be number, but is string", nullptr},
      {R"({"num_speakers": 1,)", "parse_error", nullptr},
      {R"({"num_speakers": 1, "espeak": {"voice": "en-us"}, "phoneme_type": "text"})", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // A capture for each row, so lines logged by earlier rows cannot satisfy or spoil this one.
    SpdlogCapture caseLog;
    try {
      load(c.json);
      // Reached only when nothing was thrown, so it fails for a row that names an error.
      EXPECT_EQ(c.error, nullptr) << c.json << " loaded";
    } catch (const std::exception& e) {
      // Stops here for a row that should have loaded, since the next line would build a search
      // from a null pointer.
      ASSERT_NE(c.error, nullptr) << c.json << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.json << ": " << e.what();
    }
    std::vector<std::string> errors = caseLog.at(spdlog::level::err);
    if (c.errorLine) EXPECT_EQ(errors, std::vector<std::string>{c.errorLine}) << c.json;
    else EXPECT_TRUE(errors.empty()) << c.json;
  }
}

TEST_F(PiperTest, VoiceSettingsFromTheFile)
{
  piper::initialize(config);
  piper::Voice voice = load(R"({
    "espeak": {"voice": "de"}, "phoneme_type": "text", "num_speakers": 1,
    "audio": {"sample_rate": 16000},
    "inference": {"noise_scale": 0.5, "length_scale": 1.5, "noise_w": 0.25,
                  "phoneme_silence": {".": 0.5, " ": 0.25}},
    "phoneme_id_map": {"a": [5, 6], "\u0259": [7]},
    "phoneme_map": {"x": ["k", "s"]}})");
  EXPECT_EQ(voice.phonemize.espeakVoice, "de");
  EXPECT_EQ(voice.phonemize.phonemeKind, piper::PhonemeKind::Text);
  EXPECT_EQ(voice.synthesis.sampleRate, 22050);  // espeak-ng's own rate, not resampled
  EXPECT_FLOAT_EQ(voice.synthesis.noiseScale, 0.5f);
  EXPECT_FLOAT_EQ(voice.synthesis.lengthScale, 1.5f);
  EXPECT_FLOAT_EQ(voice.synthesis.noiseW, 0.25f);
  ASSERT_TRUE(voice.synthesis.phonemePauseSeconds);
  // 0.5 and 0.25 are exact in binary, so the maps can be compared with plain equality.
  EXPECT_EQ(*voice.synthesis.phonemePauseSeconds, (std::map<Phoneme, float>{{U'.', 0.5f}, {U' ', 0.25f}}));
  EXPECT_EQ(voice.phonemize.phonemeIds,
            (std::map<Phoneme, std::vector<piper::PhonemeId>>{{U'a', {5, 6}}, {U'\u0259', {7}}}));
  ASSERT_TRUE(voice.phonemize.phonemeSubstitutions);
  EXPECT_EQ(voice.phonemize.phonemeSubstitutions->at(U'x'), (std::vector<Phoneme>{U'k', U's'}));
  EXPECT_EQ(voice.model.speakerCount, 1);
  // A single speaker without a speaker map leaves both the map and the speaker number unset, not
  // empty or 0.
  EXPECT_FALSE(voice.model.speakerIds);
  EXPECT_FALSE(voice.synthesis.speakerId);
}

TEST_F(PiperTest, SpeakersAndASecondLoad)
{
  piper::initialize(config);
  const char* two = R"({"num_speakers": 2, "speaker_id_map": {"m1": 0, "f3": 1}, "phoneme_id_map": {"a": [1]}})";
  piper::Voice voice = load(two);
  // With more than one speaker and no number given, the first speaker is chosen.
  EXPECT_EQ(voice.synthesis.speakerId, 0);  // no number given
  EXPECT_EQ(load(two, 1).synthesis.speakerId, 1);

  // A second load into the same voice appends to its maps.
  VoiceFiles more(R"({"num_speakers": 2, "speaker_id_map": {"klatt": 2}, "phoneme_id_map": {"a": [2], "b": [3]}})");
  std::optional<piper::SpeakerId> none;
  piper::loadVoice(config, more.model, more.model + ".json", voice, none, false);
  // The ids of "a" are joined, 1 from the first file and 2 from the second, in load order.
  EXPECT_EQ(voice.phonemize.phonemeIds.at(U'a'), (std::vector<piper::PhonemeId>{1, 2}));
  // Two names from the first load and "klatt" from the second.
  EXPECT_EQ(voice.model.speakerIds->size(), 3u);

  // One speaker leaves the number as it was.
  VoiceFiles one(kPlainVoice);
  // A value the file could not have supplied, so its survival shows that loading left the field
  // alone.
  voice.synthesis.speakerId = 7;
  piper::loadVoice(config, one.model, one.model + ".json", voice, none, false);
  EXPECT_EQ(voice.synthesis.speakerId, 7);
}

// Covers loading before any start, each of the two files missing, and speaking after the last stop
// with a voice that loaded properly.
TEST_F(PiperTest, MissingFilesAndNoEspeak)
{
  piper::Voice voice;
  std::optional<piper::SpeakerId> none;
  VoiceFiles files(kPlainVoice);
  // Not started: nothing can speak.
  EXPECT_THROW(piper::loadVoice(config, files.model, files.model + ".json", voice, none, false), std::runtime_error);

  piper::initialize(config);
  EXPECT_THROW(piper::loadVoice(config, files.dir + "/none.onnx", files.model + ".json", voice, none, false),
               piper::VoiceFileError);
  EXPECT_THROW(piper::loadVoice(config, files.model, files.dir + "/none.json", voice, none, false),
               piper::VoiceFileError);
  piper::loadVoice(config, files.model, files.model + ".json", voice, none, false);
  // The voice stays loaded but nobody holds espeak-ng any more, so synthesis must throw.
  piper::terminate(config);
  std::vector<int16_t> audio;
  PhonemeTimings timings;
  piper::SynthesisResult result;
  try {
    piper::textToAudioWithData(config, voice, "Hello.", audio, timings, result, nullptr);
    ADD_FAILURE() << "spoke without espeak-ng";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "eSpeak-ng is not initialized");
  }
}

namespace {

using namespace std::chrono_literals;

// A voice file that cannot be opened: the model or the description, what
// `make` puts at its path in place of the file, and the reason it gives.
struct UnopenedCase {
  const char* what;
  // True to spoil the JSON description, false to spoil the model; the other file stays good, so
  // the error must name the right one.
  bool description;
  std::function<void(const std::string& path)> make;
  const char* reason;
};

// The path has to be cleared first, as mkfifo fails on one that exists. The owner may read the
// FIFO, so permission is not what stops the load.
void replaceByFifo(const std::string& p)
{
  unlink(p.c_str());
  mkfifo(p.c_str(), 0600);
}
void replaceByDirectory(const std::string& p)
{
  unlink(p.c_str());
  mkdir(p.c_str(), 0700);
}
// The link itself exists but its target does not, so the expected reason is that of a missing
// file.
void replaceByDanglingLink(const std::string& p)
{
  unlink(p.c_str());
  symlink("/nowhere/x", p.c_str());
}
void removeIt(const std::string& p) { unlink(p.c_str()); }

}  // namespace

TEST_F(PiperTest, VoiceFilesThatCannotBeOpenedAreNamedWithWhy)
{
  // A FIFO would hold an open for reading until a writer came.
  Deadline d(60s, "voice files that cannot be opened");
  piper::initialize(config);
  const UnopenedCase cases[] = {
      {"missing", false, removeIt, "No such file or directory"},
      {"missing", true, removeIt, "No such file or directory"},
      {"a FIFO", false, replaceByFifo, "not a regular file"},
      {"a FIFO", true, replaceByFifo, "not a regular file"},
      {"a directory", true, replaceByDirectory, "not a regular file"},
      {"a dangling link", false, replaceByDanglingLink, "No such file or directory"},
  };
  for (const UnopenedCase& c : cases) {
    // New files for each case, because `make` destroys one of them.
    VoiceFiles files(kPlainVoice);
    const std::string path = c.description ? files.model + ".json" : files.model;
    c.make(path);
    const std::string label = std::string(c.description ? "description " : "model ") + c.what;
    piper::Voice voice;
    std::optional<piper::SpeakerId> none;
    try {
      piper::loadVoice(config, files.model, files.model + ".json", voice, none, false);
      ADD_FAILURE() << label << " loaded";
    } catch (const piper::VoiceFileError& e) {
      // The path, the reason and the joined message are checked apart, as callers can read each of
      // them from the exception.
      EXPECT_EQ(e.path(), path) << label;
      EXPECT_EQ(e.reason(), c.reason) << label;
      EXPECT_EQ(std::string(e.what()), path + " : " + c.reason) << label;
    }
  }
  // The refusals leave the unit as it was: a good voice loads.
  EXPECT_EQ(load(kPlainVoice).phonemize.espeakVoice, "en-us");
}

TEST_F(PiperTest, AnUnreadableDescriptionIsNamedWithWhy)
{
  piper::initialize(config);
  VoiceFiles files(kPlainVoice);
  const std::string path = files.model + ".json";
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  // Mode bits do not stop root, so the test tries the open itself and is skipped when it succeeds.
  if (const int fd = open(path.c_str(), O_RDONLY); fd >= 0) {
    close(fd);
    GTEST_SKIP() << "a file of mode 000 is read anyway here (running as root)";
  }
  piper::Voice voice;
  std::optional<piper::SpeakerId> none;
  try {
    piper::loadVoice(config, files.model, path, voice, none, false);
    ADD_FAILURE() << "an unreadable description loaded";
  } catch (const piper::VoiceFileError& e) {
    EXPECT_EQ(std::string(e.what()), path + " : Permission denied");
  }
}

// Ties together what one call returns: the phonemes, their durations, the samples and the figures
// in the result.
TEST_F(PiperTest, HelloWorldWithItsTimings)
{
  piper::initialize(config);
  piper::Voice voice = load(kPlainVoice);
  Spoken s = speak(voice, "Hello world.");
  EXPECT_EQ(s.callbacks, 1);
  EXPECT_EQ(s.callbackThread, std::this_thread::get_id());
  // The length mark of "ɜː" and the second half of "oʊ" as their own code
  // point; espeak-ng's two closing pauses; then the text pause.
  EXPECT_EQ(phonemesOf(s.timings), U"h\u0259lo\u028aw\u025cld   ");
  ASSERT_GE(s.timings.size(), 3u);
  EXPECT_EQ(s.timings.back().first, U' ');
  // The appended pause of 4410 samples at 22050 Hz is 0.2 s.
  EXPECT_DOUBLE_EQ(s.timings.back().second, 0.2);
  // The durations account for all samples, the pause included, so positions taken from them do not
  // drift from the audio.
  EXPECT_NEAR(secondsOf(s.timings), s.samples.size() / kRate, 1e-6);
  // "oʊ" shares one event evenly.
  EXPECT_DOUBLE_EQ(s.timings[3].second, s.timings[4].second);
  for (const auto& [p, seconds] : s.timings) EXPECT_GE(seconds, 0.0);

  // Must stop the test when it fails, since the next lines step back 4410 samples from the end.
  ASSERT_GT(s.samples.size(), 4410u);
  EXPECT_TRUE(std::all_of(s.samples.end() - 4410, s.samples.end(), [](int16_t v) { return v == 0; }));
  // Looks only before the pause and asks for a loud sample, so silence or faint noise does not
  // pass as speech.
  EXPECT_TRUE(std::any_of(s.samples.begin(), s.samples.end() - 4410, [](int16_t v) { return std::abs(v) > 1000; }));
  // audioSeconds counts the speech without the appended pause, hence the 4410 taken off.
  EXPECT_NEAR(s.result.audioSeconds, (s.samples.size() - 4410) / kRate, 1e-9);
  EXPECT_GT(s.result.inferenceSeconds, 0.0);
  EXPECT_NEAR(s.result.realTimeFactor, s.result.inferenceSeconds / s.result.audioSeconds, 1e-12);
}

TEST_F(PiperTest, EmptyTextAndThePause)
{
  piper::initialize(config);
  piper::Voice voice = load(kPlainVoice);
  // Text of spaces only must act like no text: a warning, one callback, and the pause as the sole
  // output.
  for (const char* text : {"", "   "}) {
    SpdlogCapture caseLog;
    Spoken s = speak(voice, text);
    EXPECT_EQ(caseLog.count(spdlog::level::warn, "No phonemes generated for sentence, skipping"), 1);
    EXPECT_EQ(s.callbacks, 1);
    EXPECT_EQ(s.samples, std::vector<int16_t>(4410, 0)) << "'" << text << "'";
    EXPECT_EQ(s.timings, (PhonemeTimings{{U' ', 0.2}}));
    EXPECT_EQ(s.result.audioSeconds, 0.0);
  }

  // No pause: nothing is appended after espeak-ng's own.
  voice.synthesis.sentencePauseSeconds = 0;
  Spoken s = speak(voice, "Yes.");
  EXPECT_NEAR(secondsOf(s.timings), s.samples.size() / kRate, 1e-6);
  // With no pause, audioSeconds covers all the samples and nothing is taken off.
  EXPECT_NEAR(s.result.audioSeconds, s.samples.size() / kRate, 1e-9);
  EXPECT_TRUE(speak(voice, "").samples.empty());
  EXPECT_TRUE(speak(voice, "").timings.empty());

  // A pause too short for one sample still has its pair.
  voice.synthesis.sentencePauseSeconds = 0.00001f;
  // 0.00001 s at 22050 Hz is about 0.22 of a sample, which gives no samples and a duration of 0.
  Spoken tiny = speak(voice, "");
  EXPECT_TRUE(tiny.samples.empty());
  EXPECT_EQ(tiny.timings, (PhonemeTimings{{U' ', 0.0}}));
}

// The scale is changed on a loaded voice between calls, so each call must read it afresh. The
// bounds on the ratios are wide because the length need not follow the scale exactly.
TEST_F(PiperTest, LengthScaleSetsTheRateOfTheNextCall)
{
  piper::initialize(config);
  piper::Voice voice = load(kPlainVoice);
  voice.synthesis.sentencePauseSeconds = 0;
  const std::string text = "The quick brown fox jumps over the lazy dog.";
  double normal = speak(voice, text).result.audioSeconds;
  voice.synthesis.lengthScale = 0.5f;
  double fast = speak(voice, text).result.audioSeconds;
  EXPECT_GT(fast / normal, 0.35);
  EXPECT_LT(fast / normal, 0.65);
  voice.synthesis.lengthScale = 2.0f;
  double slow = speak(voice, text).result.audioSeconds;
  EXPECT_GT(slow / normal, 1.5);
  // 0 (a rate of 10 or more) is spoken at the shortest length there is.
  voice.synthesis.lengthScale = 0.0f;
  Spoken shortest = speak(voice, text);
  EXPECT_GT(shortest.result.audioSeconds, 0.0);
  EXPECT_LT(shortest.result.audioSeconds, fast);
  EXPECT_NEAR(secondsOf(shortest.timings), shortest.samples.size() / kRate, 1e-6);

  // The expected rates are 175 divided by the scale, rounded and held between 80 and 1750. 2.0
  // gives 87.5 and so 88; 3.0 gives about 58 and is raised to 80; zero, negative and NaN scales
  // get the top rate.
  struct Case {
    float scale;
    int rate;
  } cases[] = {{1.0f, 175}, {0.5f, 350}, {2.0f, 88}, {0.1f, 1750}, {0.05f, 1750},
               {0.0f, 1750}, {-1.0f, 1750}, {3.0f, 80}, {100.0f, 80}, {NAN, 1750}};
  for (const Case& c : cases) EXPECT_EQ(piper::espeakRateOf(c.scale), c.rate) << c.scale;
}

TEST_F(PiperTest, SpeakersAreVariantsOfTheVoice)
{
  piper::initialize(config);
  piper::Voice voice = load(R"({"num_speakers": 2, "speaker_id_map": {"m1": 0, "f3": 1}})");
  std::u32string phonemes;
  std::vector<int16_t> samples[2];
  // Id 0 has to come first, as its phonemes are the reference for the later comparisons.
  for (piper::SpeakerId id : {0, 1}) {
    voice.synthesis.speakerId = id;
    Spoken s = speak(voice, "Good morning.");
    samples[id] = s.samples;
    if (id == 0) phonemes = phonemesOf(s.timings);
    else EXPECT_EQ(phonemesOf(s.timings), phonemes);  // the same words
  }
  // The same words in different variants must not give the same samples, or the speaker had no
  // effect.
  EXPECT_NE(samples[0], samples[1]);
  // A speaker without a variant of its name speaks the base voice.
  voice.synthesis.speakerId = 5;
  EXPECT_EQ(phonemesOf(speak(voice, "Good morning.").timings), phonemes);

  // Speaker names espeak-ng would read as files elsewhere, or overflow a
  // buffer on (ending the process): the base voice speaks them.
  std::string dir = makeTempDir("speech-variant");
  // The variant file really exists, so a name that led espeak-ng to it would find something to
  // read.
  writeFile(dir + "/v", "name evil\nlanguage en\npitch 250 300\n");
  voice.model.speakerIds->emplace("../../../../../../../.." + dir + "/v", 9);
  voice.model.speakerIds->emplace(std::string(60, 'a'), 10);
  for (piper::SpeakerId id : {9, 10}) {
    voice.synthesis.speakerId = id;
    EXPECT_EQ(phonemesOf(speak(voice, "Good morning.").timings), phonemes) << id;
  }
  removeTree(dir);
}

TEST_F(PiperTest, TextToAudioCallsBackPerSentence)
{
  piper::initialize(config);
  piper::Voice voice = load(kPlainVoice);
  // The three samples stand for audio the caller already holds; they show up in the first
  // callback's size.
  std::vector<int16_t> audio = {1, 2, 3};  // appended to, not emptied
  piper::SynthesisResult result;
  // Starts above zero to show that textToAudio adds to the seconds and does not overwrite them.
  result.audioSeconds = 1.0;
  std::vector<size_t> sizes;
  piper::textToAudio(config, voice, "Hi. Bye!", audio, result, [&] {
    sizes.push_back(audio.size());
    EXPECT_TRUE(std::all_of(audio.end() - 4410, audio.end(), [](int16_t v) { return v == 0; }));
  });
  ASSERT_EQ(sizes.size(), 2u);
  // The buffer is emptied after a callback, so the second size holds the second sentence alone.
  EXPECT_TRUE(audio.empty());
  // The 3 samples put in beforehand, the pause of 4410, and at least 2000 of speech.
  EXPECT_GT(sizes[0], 3u + 4410 + 2000);
  EXPECT_GT(sizes[1], 4410u + 2000);
  // The first size loses the 3 earlier samples, both lose their pause, and the rest in seconds is
  // added to the 1.0 set at the start.
  EXPECT_NEAR(result.audioSeconds, 1.0 + (sizes[0] - 3 + sizes[1] - 2 * 4410) / kRate, 1e-9);

  // Without a callback the sentences and their pauses gather.
  std::vector<int16_t> all;
  piper::SynthesisResult r2;
  piper::textToAudio(config, voice, "", all, r2, nullptr);
  EXPECT_EQ(all, std::vector<int16_t>(4410, 0));
}

// A voice of the text kind loads, but the call with timings skips its sentence: a warning and no
// callback.
TEST_F(PiperTest, TextVoicesHaveNoTimings)
{
  piper::initialize(config);
  piper::Voice voice = load(R"({"num_speakers": 1, "phoneme_type": "text"})");
  Spoken s = speak(voice, "Hello.");
  EXPECT_EQ(s.callbacks, 0);
  EXPECT_EQ(log.count(spdlog::level::warn, "Only eSpeak phonemes support timing; skipping sentence"), 1);
}

TEST_F(PiperTest, NoDiacritiserOnThisPlatform)
{
  piper::initialize(config);
  piper::Voice voice = load(kPlainVoice);
  // Asking for diacritics without a model path is an error. Once a path is set, the text is spoken
  // without them and a warning is logged.
  config.diacritizeText = true;
  try {
    speak(voice, "Hello.");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No path to libtashkeel model");
  }
  config.diacritizerModelPath = "plugins/piper/libtashkeel_model.ort";
  EXPECT_GT(speak(voice, "Hello.").samples.size(), 4410u);
  std::vector<int16_t> audio;
  piper::SynthesisResult result;
  piper::textToAudio(config, voice, "Hello.", audio, result, nullptr);
  EXPECT_GT(audio.size(), 4410u);
  // One warning for the two successful calls, although they go through different functions.
  EXPECT_EQ(log.count(spdlog::level::warn, "libtashkeel is not available; text is spoken without diacritics"), 1);
}

TEST_F(PiperTest, WavHeaderFields)
{
  std::ostringstream out;
  // 22050 Hz, 2 bytes a sample, 1 channel and 12345 samples; the fields below follow from these.
  writeWavHeader(22050, 2, 1, 12345, out);
  std::string b = out.str();
  ASSERT_EQ(b.size(), 44u);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own 8 bytes of the 44-byte header: 24690 bytes of data plus 36 is
  // 24726.
  EXPECT_EQ(le32(b, 4), 2u * 12345 + 36);
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(b, 16), 16u);
  EXPECT_EQ(le16(b, 20), 1u);
  EXPECT_EQ(le16(b, 22), 1u);
  EXPECT_EQ(le32(b, 24), 22050u);
  // Bytes per second: 22050 samples of 2 bytes on one channel.
  EXPECT_EQ(le32(b, 28), 44100u);
  EXPECT_EQ(le16(b, 32), 2u);
  EXPECT_EQ(le16(b, 34), 16u);
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(le32(b, 40), 2u * 12345);
}

TEST_F(PiperTest, WavFilesThatSoxReads)
{
  piper::initialize(config);
  piper::Voice voice = load(kPlainVoice);
  std::string dir = makeTempDir("speech-wav");
  struct Case {
    const char* text;
    long samples;  // -1: whatever espeak-ng makes
  } cases[] = {{"", 4410}, {"Hello world. How are you?", -1}};
  for (const Case& c : cases) {
    std::string path = dir + "/out.wav";
    piper::SynthesisResult result;
    {
      // The inner block closes the stream, so that everything is on disk before the file is read
      // back and given to sox.
      std::ofstream file(path, std::ios::binary);
      piper::textToWavFile(config, voice, c.text, file, result);
    }
    std::string b = readFile(path);
    ASSERT_GE(b.size(), 44u);
    // Taken from the size of the file, so the header fields are checked against what was really
    // written.
    uint32_t n = static_cast<uint32_t>((b.size() - 44) / 2);
    // The braces keep the macro's own if and else from pairing with this if.
    if (c.samples >= 0) { EXPECT_EQ(n, static_cast<uint32_t>(c.samples)); }
    EXPECT_EQ(le32(b, 40), 2 * n);
    EXPECT_EQ(le32(b, 4), 2 * n + 36);
    EXPECT_EQ(le32(b, 28), 44100u);
    EXPECT_EQ(le16(b, 32), 2u);
    EXPECT_EQ(le16(b, 34), 16u);
    // sox's own reading of the file.
    EXPECT_EQ(TSrunCommand("soxi -r " + path), "22050\n");
    EXPECT_EQ(TSrunCommand("soxi -c " + path), "1\n");
    EXPECT_EQ(TSrunCommand("soxi -b " + path), "16\n");
    EXPECT_EQ(TSrunCommand("soxi -s " + path), std::to_string(n) + "\n");
    // Compared with a tolerance, as the printed duration is rounded.
    EXPECT_NEAR(std::stod(TSrunCommand("soxi -D " + path)), n / kRate, 1e-3);
    if (c.samples < 0) {
      // Speech, not silence: sox finds a loud peak.
      std::string stat = TSrunCommand("sox " + path + " -n stat 2>&1 | grep 'Maximum amplitude'");
      ASSERT_NE(stat.find(':'), std::string::npos) << stat;
      EXPECT_GT(std::stod(stat.substr(stat.find(':') + 1)), 0.1) << stat;
    }
  }
  removeTree(dir);
}

TEST_F(PiperTest, TwoConfigurationsOnTwoThreadsAtOnce)
{
  // Different voices, rates and texts, so that anything of one that leaked
  // into the other would show in its phonemes or its length.
  piper::PiperConfig configs[2];
  piper::Voice voices[2];
  const std::string texts[2] = {"Hello world, this is the first voice.", "Bonjour, voici la seconde voix."};
  for (int i = 0; i < 2; ++i) {
    configs[i].phonemizerDataDir = speechDataDir();
    piper::initialize(configs[i]);
  }
  voices[0] = load(kPlainVoice);
  voices[1] = load(R"({"espeak": {"voice": "fr"}, "num_speakers": 1})");
  voices[1].synthesis.lengthScale = 0.6f;

  // Each voice first speaks by itself, as the reference for the runs side by side.
  Spoken alone[2];
  for (int i = 0; i < 2; ++i) alone[i] = speak(configs[i], voices[i], texts[i]);
  // If both gave the same phonemes, a mix-up between the threads could not be seen, so the test
  // stops here.
  ASSERT_NE(phonemesOf(alone[0].timings), phonemesOf(alone[1].timings));

  constexpr int kRounds = 6;
  std::vector<Spoken> together[2];
  {
    Deadline deadline(std::chrono::seconds(120), "two threads synthesising");
    // Both threads wait until the other has started, so that their rounds overlap instead of
    // running one after the other.
    std::atomic<int> ready{0};
    auto run = [&](int i) {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      // Each thread touches only its own element of the arrays, so the test needs no lock; the
      // main thread reads the results after both joins.
      for (int k = 0; k < kRounds; ++k) together[i].push_back(speak(configs[i], voices[i], texts[i]));
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
  }
  for (int i = 0; i < 2; ++i) {
    // Without this, a thread that produced nothing would pass, as the loop below would have
    // nothing to check.
    ASSERT_EQ(together[i].size(), static_cast<size_t>(kRounds));
    for (const Spoken& s : together[i]) {
      EXPECT_EQ(s.callbacks, 1);
      EXPECT_EQ(phonemesOf(s.timings), phonemesOf(alone[i].timings)) << "voice " << i;
      // espeak-ng's samples vary by a few pitch periods from call to call.
      EXPECT_NEAR(static_cast<double>(s.samples.size()), static_cast<double>(alone[i].samples.size()),
                  0.03 * alone[i].samples.size())
          << "voice " << i;
      EXPECT_NEAR(secondsOf(s.timings), s.samples.size() / kRate, 1e-6);
    }
  }
  for (int i = 0; i < 2; ++i) piper::terminate(configs[i]);
}
