// The speech package in a real kivo: a script speaks two sentences and
// ends the machine from its end callback, a sentence's buffers pushed into
// an audio stream come out of OpenAL Soft's wave writer, and a machine
// closed while it speaks a long text and a recognition object holds queued
// audio ends by itself, its threads joined, and voices that do not load
// are named in the log with why while the script goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "plugins/speech/tests/speech_test_support.h"
#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

namespace {

// The audio test appends another plugin line to this text at run time, so it has to end with a
// newline.
const char* const kIni = "cache ./\ndisku ./ 10\ndiska ./\nlog yes\nlogsp ./logs\necho 16\nplugin speech\n";
// The tests that need a voice that loads use this text. num_speakers is not optional: the
// description without it, further down, is refused with a type error.
constexpr const char* kPlainVoice = R"({"espeak": {"voice": "en-us"}, "num_speakers": 1})";

// The application directory with a test voice and, where the target needs
// a copy of its own, espeak-ng's data beside the executable.
void prepare(KivoFixture& fx, const std::string& master)
{
  // The audio test writes its own kivo settings after calling prepare, since whatever is written
  // here would replace an earlier version.
  fx.writeIni(kIni);
  // The model file stays empty, yet the tests expect speech from this voice; what sets a voice
  // apart here is the .json file that carries the model's full name plus a suffix.
  fx.writeAppFile("voice.onnx", "");
  fx.writeAppFile("voice.onnx.json", kPlainVoice);
  // An empty path means that the system's own espeak-ng data serves, and then no link is made.
  if (!speechDataDir().empty()) {
    mkdir((fx.appDir() + "/piper").c_str(), 0755);
    // ASSERT macros return from the function they stand in, which must be void. A failure here
    // leaves prepare before the script is written and marks the test failed, but the calling test
    // body still runs on.
    ASSERT_EQ(symlink(speechDataDir().c_str(), (fx.appDir() + "/piper/espeak-ng-data").c_str()), 0);
  }
  fx.writeAppFile("locked/master.pkg", master);
}

// Each search starts where the last match ended, so a part listed twice must occur twice in the
// log. Other lines may stand between the parts, and they are not reported.
void expectInOrder(const std::string& log, const std::vector<std::string>& parts)
{
  size_t at = 0;
  for (const std::string& part : parts) {
    const size_t found = log.find(part, at);
    EXPECT_NE(found, std::string::npos) << "not found in order: " << part << "\n" << log;
    // Without a match there is no position to go on from, so one gap gives one failure and not a
    // row of them.
    if (found == std::string::npos) return;
    at = found + part.size();
  }
}

// Takes the whole result of a run and puts the log or the error output into each message, since
// the process is gone by the time a failure is read.
void expectClean(const KivoRun& run)
{
  // The time limit comes first and ends the checks, because the exit code of a run that was cut
  // off says nothing about the script.
  ASSERT_FALSE(run.timedOut) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_EQ(run.signal, 0) << run.log;
  EXPECT_EQ(run.errors.find("Sanitizer"), std::string::npos) << run.errors;
  // UndefinedBehaviorSanitizer words its reports this way and by default lets the process go on,
  // so the exit code alone would miss them.
  EXPECT_EQ(run.errors.find("runtime error"), std::string::npos) << run.errors;
}

// Every callback logs a line of its own, which turns the order of the calls into an order of log
// lines.
TEST(SpeechProcess, TwoSentencesReachTheCallbacksInOrderAndTheEndClosesTheMachine)
{
  KivoFixture fx;
  prepare(fx,
          "fun start(o, u) = _fooS \"start\";;\n"
          "fun text(o, u, s) = _fooS strcat \"text \" s;;\n"
          "fun ext(o, u, s, ms) = _fooS strcat \"duration of \" s;;\n"
          "fun pre(o, u, l) = _fooS \"visemes\";;\n"
          "fun buf(o, u, b) = _fooS \"samples\";;\n"
          "fun cu(o, u, n, v, ms) = _fooS strcat \"tag \" n;;\n"
          "fun end(o, u) = (_fooS \"end\"; _closemachine);;\n"
          "fun main(port) = let _CRSpeech _channel -> sp in (\n"
          "  _CBSpeechStart sp @start 0; _CBSpeechText sp @text 0; _CBSpeechTextExt sp @ext 0;\n"
          "  _CBSpeechVisemePreston sp @pre 0; _CBSpeechBuffer sp @buf 0; _CBSpeechCustom sp @cu 0;\n"
          "  _CBSpeechEnd sp @end 0;\n"
          "  _SetSpeechVoiceModel sp _checkpack \"voice.onnx\";\n"
          "  _SetSpeechText sp \"Hello there. [wave]Good bye.\";\n"
          "  _PlaySpeech sp; _fooS \"playing\");;\n");
  // The script closes the machine in the end callback and nowhere else, so an end that never comes
  // shows as a run into this limit.
  KivoRun run = fx.run(240s);
  expectClean(run);
  // "playing" comes before the first callback line, so main finishes before callbacks are served.
  // The tag is cut from the spoken text and comes back as "tag wave"; the space that stood before
  // it stays with the second sentence, which is why "text  Good bye." has two spaces.
  expectInOrder(run.log, {"Initialized piper (ref count 1)\n", "playing\n", "visemes\n", "text Hello there.\n",
                          "start\n", "samples\n", "duration of Hello there.\n", "visemes\n", "text  Good bye.\n",
                          "samples\n", "tag wave\n", "duration of  Good bye.\n", "end\n", "ObjSpeech destroyed.\n",
                          "Kivo VM closed\n"});
}

// The voices are tried one after another on the same speech object, so the good one at the end
// also shows that four failures leave the object usable.
TEST(SpeechProcess, VoicesThatDoNotLoadAreNamedInTheLogAndTheScriptGoesOn)
{
  KivoFixture fx;
  prepare(fx,
          "fun text(o, u, s) = _fooS strcat \"text \" s;;\n"
          "fun end(o, u) = (_fooS \"end\"; _closemachine);;\n"
          "fun try(sp, file, name) =\n"
          "  _fooS strcat strcat name \" gives \" itoa _SetSpeechVoiceModel sp _checkpack file;\n"
          "  _SetSpeechText sp strcat \"Spoken by \" name; _PlaySpeech sp; 0;;\n"
          "fun main(port) = let _CRSpeech _channel -> sp in (\n"
          "  _CBSpeechText sp @text 0; _CBSpeechEnd sp @end 0;\n"
          "  try sp \"nojson.onnx\" \"nojson\"; try sp \"fifo.onnx\" \"fifo\";\n"
          "  try sp \"broken.onnx\" \"broken\"; try sp \"nocount.onnx\" \"nocount\";\n"
          "  try sp \"voice.onnx\" \"good\"; 0);;\n");
  // All four models exist as files, so each failure comes from the description alone. nojson.onnx
  // gets none at all.
  for (const char* model : {"nojson.onnx", "fifo.onnx", "broken.onnx", "nocount.onnx"}) fx.writeAppFile(model, "");
  // A FIFO without a writer: opened for reading, it would wait for ever.
  ASSERT_EQ(mkfifo((fx.appDir() + "/fifo.onnx.json").c_str(), 0600), 0);
  // The object breaks off after a comma, which makes it a syntax error.
  fx.writeAppFile("broken.onnx.json", "{\"num_speakers\": 1,");
  // This one is valid JSON but has no num_speakers; the missing value reads as null, hence the
  // type error expected below.
  fx.writeAppFile("nocount.onnx.json", R"({"espeak": {"voice": "en-us"}})");
  KivoRun run = fx.run(120s);
  expectClean(run);
  const std::string app = fx.appDir() + "/";
  // The call gives 1 for the bad voices and for the good one, so only the log tells them apart.
  // The FIFO's message is listed twice, first without the "Speech voice" prefix: the search needs
  // two separate lines. The parse error has no newline because the library's message goes on with
  // the position.
  expectInOrder(run.log, {"Speech voice " + app + "nojson.onnx.json : No such file or directory\n", "nojson gives 1\n",
                          app + "fifo.onnx.json : not a regular file\n",
                          "Speech voice " + app + "fifo.onnx.json : not a regular file\n", "fifo gives 1\n",
                          "Speech voice " + app + "broken.onnx.json : [json.exception.parse_error.101] parse error",
                          "broken gives 1\n",
                          "Speech voice " + app +
                              "nocount.onnx.json : [json.exception.type_error.302] type must be number, but is null\n",
                          "nocount gives 1\n", "good gives 1\n", "text Spoken by good\n", "end\n",
                          "ObjSpeech destroyed.\n", "Kivo VM closed\n"});
  // Without a voice nothing was spoken.
  EXPECT_EQ(run.log.find("text Spoken by "), run.log.find("text Spoken by good")) << run.log;
}

TEST(SpeechProcess, AnUnreadableVoiceDescriptionIsNamedInTheLog)
{
  KivoFixture fx;
  // No speech is started here, so main closes the machine itself instead of leaving it to an end
  // callback.
  prepare(fx,
          "fun main(port) = let _CRSpeech _channel -> sp in (\n"
          "  _fooS strcat \"locked gives \" itoa _SetSpeechVoiceModel sp _checkpack \"locked.onnx\";\n"
          "  _fooS \"after\"; _closemachine);;\n");
  fx.writeAppFile("locked.onnx", "");
  // The content is the same as that of the voice that loads, which leaves the file mode as the
  // only reason to fail.
  fx.writeAppFile("locked.onnx.json", kPlainVoice);
  const std::string description = fx.appDir() + "/locked.onnx.json";
  ASSERT_EQ(chmod(description.c_str(), 0), 0);
  // Opening the file here finds out whether the mode has any effect for this user. Where it has
  // none, the voice could be read and the expected message would not appear.
  if (const int fd = open(description.c_str(), O_RDONLY); fd >= 0) {
    close(fd);
    GTEST_SKIP() << "a file of mode 000 is read anyway here (running as root)";
  }
  KivoRun run = fx.run(120s);
  expectClean(run);
  expectInOrder(run.log, {"Speech voice " + description + " : Permission denied\n", "locked gives 1\n", "after\n",
                          "Kivo VM closed\n"});
}

// 16-bit samples, one channel of interleaved frames.
std::vector<int> samplesOf(const std::string& pcm, int channels, int channel)
{
  // The samples are widened to int so that std::abs also holds for -32768, which has no positive
  // counterpart in 16 bits.
  std::vector<int> out;
  // A frame is 2 * channels bytes long. For channel 1 of 2 the offsets are 2, 6, 10 and so on; an
  // incomplete sample at the end is dropped.
  for (size_t at = 2 * channel; at + 2 <= pcm.size(); at += 2 * channels) {
    int16_t v;
    memcpy(&v, pcm.data() + at, 2);
    out.push_back(v);
  }
  return out;
}

// The data chunk of a RIFF wave file, empty when there is none.
std::string waveData(const std::string& wav)
{
  // The first 12 bytes are "RIFF", a size that is not looked at, and "WAVE". The chunks follow
  // from there.
  if (wav.size() < 12 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0) return {};
  for (size_t at = 12; at + 8 <= wav.size();) {
    uint32_t size;
    memcpy(&size, wav.data() + at + 4, 4);
    // substr stops at the end of the string, so a size larger than the rest of the file gives the
    // bytes that are there.
    if (wav.compare(at, 4, "data") == 0) return wav.substr(at + 8, size);
    // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14 with its header.
    at += 8 + size + (size & 1);
  }
  return {};
}

// First and last index of a sample louder than `floor`; first > last when none.
std::pair<long, long> soundingSpan(const std::vector<int>& s, int floor)
{
  // The indices are signed, so an empty input gives {0, -1}. With a floor of 300, the samples 0,
  // 5, 900, -700, 3 give {2, 3}.
  long first = 0, last = static_cast<long>(s.size()) - 1;
  while (first <= last && std::abs(s[first]) <= floor) first++;
  while (last >= first && std::abs(s[last]) <= floor) last--;
  return {first, last};
}

// Gives 0 for an empty input, which is why the gain below divides by at least 1.
int peak(const std::vector<int>& s)
{
  int p = 0;
  for (int v : s) p = std::max(p, std::abs(v));
  return p;
}

TEST(SpeechProcess, ASentencesBuffersPushedIntoAnAudioStreamAreInTheWaveOutput)
{
  KivoFixture fx;
  // The buffer callback gives each block to the stream and appends the same block to pushed.raw,
  // the reference for the comparison. The text has to stay a single sentence, because ext starts
  // the playback and a new timer whenever it is called. The timer closes the machine once the
  // stream no longer plays and reports no total time above zero.
  prepare(fx,
          "typeof st = ObjAudio;;\n"
          "fun poll(t, u) =\n"
          "  if (_AudioIsPlaying st) == 1 then 0\n"
          "  else if (_AudioGetTotalTime st) >. 0.0 then 0\n"
          "  else (_deltimer t; _fooS \"played\"; _closemachine; 0);;\n"
          "fun buf(o, u, b) = _AudioFillBuffer st b; _appendpack b _getmodifypack \"pushed.raw\"; 0;;\n"
          "fun ext(o, u, s, ms) =\n"
          "  _fooS strcat \"spoken \" s; _AudioPlay st 0; _rfltimer _starttimer _channel 100 @poll 0; 0;;\n"
          "fun main(port) = let _CRSpeech _channel -> sp in (\n"
          "  _SetSpeechVoiceModel sp _checkpack \"voice.onnx\";\n"
          "  set st = _CRAudioStream _channel \"speech\" _GetSpeechVoiceSampleRate sp AUDIO_16BIT_MONO;\n"
          "  _fooS strcat \"stream at \" itoa _GetSpeechVoiceSampleRate sp;\n"
          "  _CBSpeechBuffer sp @buf 0; _CBSpeechTextExt sp @ext 0;\n"
          "  _SetSpeechText sp \"Hello from the speech engine.\";\n"
          "  _PlaySpeech sp; 0);;\n");
  fx.writeIni(std::string(kIni) + "plugin audio\n");
  // OpenAL Soft's wave writer at twice the voice's rate, nothing added.
  const std::string wave = fx.root() + "/out.wav";
  // At exactly twice the rate, pushed sample i belongs at output frame 2 * i plus a fixed delay.
  // Limiter, dither and HRTF would each change the samples and spoil the comparison.
  fx.writeAppFile("../home/.alsoftrc", "[general]\ndrivers = wave\nfrequency = 44100\nchannels = stereo\n"
                                       "sample-type = int16\noutput-limiter = false\ndither = false\nhrtf = false\n"
                                       "[wave]\nfile = " + wave + "\n");
  KivoRun run = fx.run(240s);
  expectClean(run);
  // The rate in the first line matters further down, where 22050 and 44100 are written out as
  // constants.
  expectInOrder(run.log, {"stream at 22050\n", "spoken Hello from the speech engine.\n", "played\n",
                          "ObjSpeech destroyed.\n", "Kivo VM closed\n"});

  const std::vector<int> pushed = samplesOf(readFile(fx.homeDir() + "/Documents/pushed.raw"), 1, 0);
  ASSERT_GT(pushed.size(), 22050u / 2) << "less than half a second of speech pushed";
  const std::string data = waveData(readFile(wave));
  ASSERT_FALSE(data.empty()) << "no wave output";
  const std::vector<int> left = samplesOf(data, 2, 0), right = samplesOf(data, 2, 1);
  ASSERT_EQ(left.size(), right.size());

  // As long as the speech: the sounding part of the output spans the
  // sounding part of what was pushed, at twice the rate. Quiet edges below
  // 1% are left out, on each side at its own level (the mixer pans a mono
  // source with a gain of its own).
  const double gain = double(peak(left)) / std::max(1, peak(pushed));
  // The gain is also the scale for the output's floor, so a near-silent output has to be stopped
  // before it is used.
  ASSERT_GT(gain, 0.1) << "the wave output is silent\n" << run.log;
  // With a gain of 0.7, for example, the floor of 300 on the pushed side becomes 210 in the
  // output.
  const auto in = soundingSpan(pushed, 300), out = soundingSpan(left, static_cast<int>(300 * gain));
  ASSERT_LE(in.first, in.second);
  ASSERT_LE(out.first, out.second) << "the wave output is silent";
  // Both ends belong to the span, hence the + 1. 22050 pushed samples and 44100 output frames both
  // come to 1.0 s.
  const double inSeconds = (in.second - in.first + 1) / 22050.0, outSeconds = (out.second - out.first + 1) / 44100.0;
  // 5 ms are about 110 pushed samples or 220 output frames.
  EXPECT_NEAR(outSeconds, inSeconds, 0.005);
  EXPECT_TRUE(left == right) << "a mono stream is heard alike on both sides";

  // And it is the speech: every other output frame follows the pushed
  // samples (normalised correlation, best over a few frames of delay).
  double best = 0;
  // The delay that puts the first loud sample on the first loud frame. With in.first 100 and
  // out.first 260 it is 60, since 2 * 100 + 60 = 260. The loop tries 8 frames to each side, as
  // resampling can shift where the floor is crossed.
  const long base = out.first - 2 * in.first;
  for (long delay = base - 8; delay <= base + 8; delay++) {
    double xy = 0, xx = 0, yy = 0;
    for (long i = 0; i < static_cast<long>(pushed.size()); i++) {
      const long j = 2 * i + delay;
      // Only pairs inside the output enter the three sums, so all of them cover the same samples.
      if (j < 0 || j >= static_cast<long>(left.size())) continue;
      xy += double(pushed[i]) * left[j];
      xx += double(pushed[i]) * pushed[i];
      yy += double(left[j]) * left[j];
    }
    // Dividing by both energies takes the gain out: an output that is exactly half the input still
    // gives 1.
    if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
  }
  EXPECT_GT(best, 0.95);
}

TEST(SpeechProcess, ClosingWhileSpeakingAndRecognisingEndsByItself)
{
  KivoFixture fx;
  std::string text;
  // The script closes at the first text callback, so most of these 40 sentences are still unspoken
  // at that moment.
  for (int i = 0; i < 40; i++) text += "This is sentence number " + std::to_string(i) + ". ";
  // The callback queues audio once more right before closing, so the recogniser has fresh work
  // when the machine goes down.
  prepare(fx,
          "typeof rc = ObjRecognition;;\n"
          "fun text(o, u, s) =\n"
          "  (_FillRecognitionBuffer rc _getpack _checkpack \"audio.raw\"; _fooS \"spoken\"; _closemachine);;\n"
          "fun main(port) = let _CRSpeech _channel -> sp in (\n"
          "  set rc = _CRRecognition2 _channel _checkpack \"model/x\" \"\";\n"
          "  _FillRecognitionBuffer rc _getpack _checkpack \"audio.raw\";\n"
          "  _CBSpeechText sp @text 0;\n"
          "  _SetSpeechVoiceModel sp _checkpack \"voice.onnx\";\n"
          "  _SetSpeechText sp \"" + text + "\";\n"
          "  _PlaySpeech sp; _fooS strcat \"recognition \" if rc == nil then \"nil\" else \"made\");;\n");
  // A recognition model: Debian's, by links.
  mkdir((fx.appDir() + "/model").c_str(), 0755);
  const std::string debian = "/usr/share/pocketsphinx/model/en-us/";
  for (const char* f : {"en-us", "cmudict-en-us.dict", "en-us.lm.bin"})
    ASSERT_EQ(symlink((debian + f).c_str(), (fx.appDir() + "/model/" + f).c_str()), 0);
  // The script names this empty file, and the model's three links lie in the same directory.
  fx.writeAppFile("model/x", "");
  // 30000 samples of silence, nearly 1.9 s at 16 kHz, and the script queues them twice.
  fx.writeAppFile("audio.raw", std::string(60000, '\0'));
  KivoRun run = fx.run(240s);
  expectClean(run);
  expectInOrder(run.log, {"recognition made\n", "spoken\n", "Kivo VM closed\n"});
  // The two objects may go in either order, so these lines are searched for in the whole log and
  // not in sequence.
  EXPECT_NE(run.log.find("ObjSpeech destroyed.\n"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("ObjRecognition destroyed.\n"), std::string::npos) << run.log;
}

// Three phrases share one key, and only the middle one is spoken, so the recogniser has to pick
// it. The timer feeds nothing in ticks 1 to 5; the first 3200 bytes go in at tick 6.
TEST(SpeechProcess, FedSpeechIsRecognisedAsItsKeyPhrase)
{
  KivoFixture fx;
  // Its destructor removes the directory, and the application only holds a link to it, so the
  // model has to outlive the run.
  SmallModel model({"open", "the", "door", "turn", "on", "light", "hello", "computer"},
                   {"open the door", "turn on the light", "hello computer"});
  writeFile(model.dir + "/x", "");
  const std::string audio = speechAudio(fx.tmpDir(), "turn on the light");
  // speechAudio gives an empty string when espeak-ng or sox fails, and that ends the test here.
  ASSERT_GT(audio.size(), 32000u);
  // Fed at about its own pace, 0.1 s every 100 ms, from half a second after
  // the key phrases: the grammar rebuild drops audio queued before it.
  prepare(fx,
          "var audio = \"\";;\n"
          "var at = 0;;\n"
          "var ticks = 0;;\n"
          "fun tick(t, rc) =\n"
          "  set ticks = ticks + 1;\n"
          "  if ticks <= 5 then 0\n"
          "  else if at >= strlen audio then (_deltimer t; 0)\n"
          "  else (_FillRecognitionBuffer rc substr audio at 3200; set at = at + 3200; 0);;\n"
          "fun start(o, u) = _fooS \"start\";;\n"
          "fun part(o, u, s) = _fooS \"partial\";;\n"
          "fun text(o, u, s) = _fooS strcat \"text \" s;;\n"
          "fun end(o, u) = (_fooS \"end\"; _closemachine);;\n"
          "fun main(port) = let _CRRecognition2 _channel _checkpack \"model/x\" \"\" -> rc in (\n"
          "  _CBRecognitionStart rc @start 0; _CBRecognitionPartialText rc @part 0;\n"
          "  _CBRecognitionText rc @text 0; _CBRecognitionEnd rc @end 0;\n"
          "  _AddRecognitionWord rc \"k\" \"open the door\";\n"
          "  _AddRecognitionWord rc \"k\" \"turn on the light\";\n"
          "  _AddRecognitionWord rc \"k\" \"hello computer\";\n"
          "  set audio = _getpack _checkpack \"speech.raw\";\n"
          "  _rfltimer _starttimer _channel 100 @tick rc;\n"
          "  _fooS strcat \"audio \" itoa strlen audio);;\n");
  ASSERT_EQ(symlink(model.dir.c_str(), (fx.appDir() + "/model").c_str()), 0);
  fx.writeAppFile("speech.raw", audio);
  KivoRun run = fx.run(240s);
  expectClean(run);
  // The size in the first line shows that the script holds the whole recording, zero bytes
  // included.
  expectInOrder(run.log, {"audio " + std::to_string(audio.size()) + "\n", "start\n", "partial\n",
                          "text turn on the light\n", "end\n", "ObjRecognition destroyed.\n", "Kivo VM closed\n"});
}

}  // namespace
