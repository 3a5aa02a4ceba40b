// The audio plug-in in a real kivo (`plugin audio`): OpenAL Soft reads
// $HOME/.alsoftrc in the fixture's home, writes what it plays to a wave file
// of the fixture, and captures from a private PulseAudio where a test
// starts one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "plugins/audio/caudio/tests/pulse_server.h"
#include "plugins/tests/plugin_harness.h"
#include "tests/support/log_order.h"
#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

namespace {

// Each test writes OpenAL's settings, makes its sound files, runs a script to its end and then
// judges the log and the wave file. The settings and files must be in place before run, since the
// process reads them while it is running.
class AudioProcess : public ::testing::Test {
 public:
  // The wave file lies in the fixture's root, so each test renders into its own.
  void SetUp() override { wave_ = fx_.root() + "/out.wav"; }

  // OpenAL's settings: the wave writer at 44100 Hz stereo 16-bit, pulse
  // too when captures are wanted; an empty file name opens no device.
  void openal(bool capture, bool device = true)
  {
    fx_.writeAppFile("../home/.alsoftrc", std::string("[general]\ndrivers = ") + (capture ? "wave,pulse" : "wave") +
                                              "\nfrequency = 44100\nchannels = stereo\nsample-type = int16\n"
                                              "output-limiter = false\ndither = false\nhrtf = false\n[wave]\nfile = " +
                                              (device ? wave_ : "") + "\n");
  }
  // userDisk: the user partition's line after "disku " (a capacity makes
  // it writable, in the fixture's documents).
  KivoRun run(const std::string& master, const std::string& userDisk = "./")
  {
    // The ini file and the script are written anew for each run; the plug-in under test is loaded
    // by the last line.
    fx_.writeIni("cache ./\ndisku " + userDisk + "\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\nplugin audio\n");
    fx_.writeAppFile("locked/master.pkg", master);
    KivoRun r = fx_.run(120s);
    // These are expectations and not assertions, so a failed run still returns its log to the
    // test.
    EXPECT_FALSE(r.timedOut) << r.log;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 0) << r.log << r.errors;
    // Catches sanitizer reports in the error output even where the exit code stays 0.
    EXPECT_EQ(r.errors.find("Sanitizer"), std::string::npos) << r.errors;
    // The plug-in must be loaded and also unloaded, in this order, whatever the script did with
    // its sounds.
    EXPECT_TRUE(inOrder(r.log, {" > Loading Audio Support\n", " > Successfully Loaded\n\n",
                                " > Unloading Audio Support\n", " > Successfully unloaded\n\n"}))
        << r.log;
    return r;
  }
  std::string tone(const std::string& name, double seconds)
  {
    const std::string path = fx_.appDir() + "/" + name;
    // The name may hold a folder, as in "v1.2/tone.wav", which sox would not create.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    int status = -1;
    runTool("sox -n -r 44100 -c 2 -b 16 " + path + " synth " + std::to_string(seconds) + " sine 440 2>&1", &status);
    EXPECT_EQ(status, 0);
    return path;
  }
  // The wave file is whole: sox reads it and finds samples.
  void expectWholeWave()
  {
    int status = -1;
    const std::string samples = runTool("soxi -s " + wave_ + " 2>&1", &status);
    EXPECT_EQ(status, 0) << samples;
    // Error text from soxi converts to 0, so only a real sample count passes.
    EXPECT_GT(atol(samples.c_str()), 0) << samples;
  }
  static size_t count(const std::string& log, const std::string& what)
  {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
    return n;
  }

  KivoFixture fx_;
  std::string wave_;
};

// Three sounds cover the cases: "quiet" plays without a callback, "gone" is destroyed right after
// it starts, and "short" plays to its end. Only the last one's callback closes the machine, so if
// it never ran, the run would hit its time limit.
TEST_F(AudioProcess, ASoundEndsByItselfAndItsCallbackRunsOnceWithItsUserValue)
{
  openal(false);
  tone("short.wav", 0.1);
  tone("quiet.wav", 0.05);
  const KivoRun r = run(
      "fun done(s, u) = _fooS strcat \"ended \" itoa u; _DSAudio s; _closemachine;;\n"
      "fun other(s, u) = _fooS strcat \"ended \" itoa u;;\n"
      "fun main(x) =\n"
      "  let _CRAudio _channel \"quiet\" _checkpack \"quiet.wav\" 0 -> q in _AudioPlay q 0;\n"
      "  let _CRAudio _channel \"gone\" _checkpack \"quiet.wav\" 0 -> g in (_CBAudioEnd g @other 7; _AudioPlay g 0;"
      " _DSAudio g);\n"
      "  let _CRAudio _channel \"short\" _checkpack \"short.wav\" 0 -> s in (_CBAudioEnd s @done 42; _AudioPlay s 0);\n"
      "  0;;\n");
  // Exactly one line proves both that the callback ran once and that it received the value 42
  // given at registration.
  EXPECT_EQ(count(r.log, "ended 42"), 1u) << r.log;
  // Destroying a sound before its end must not run its end callback.
  EXPECT_EQ(count(r.log, "ended 7"), 0u) << r.log;
  expectWholeWave();
}

// Sound, stream, capture and effect creation are each tried, and the script must carry on past
// every nil to close the machine itself.
TEST_F(AudioProcess, WithoutAnOutputDeviceEveryCreationAnswersNil)
{
  openal(false, false);
  tone("short.wav", 0.1);
  const KivoRun r = run(
      "fun main(x) =\n"
      "  _fooS if (_CRAudio _channel \"f\" _checkpack \"short.wav\" 0) == nil then \"no file sound\" else \"sound\";\n"
      "  _fooS if (_CRAudioStream _channel \"st\" 22000 2) == nil then \"no stream\" else \"stream\";\n"
      "  _fooS if (_CRAudioInput _channel nil 22000 2) == nil then \"no capture\" else \"capture\";\n"
      "  _fooS if (_AudioSetMasterEffect 5 \"\") == nil then \"no effect\" else \"effect\";\n"
      "  _closemachine;;\n");
  // Each line is looked for on its own, so their order in the log is left open.
  for (const char* line : {"no file sound", "no stream", "no capture", "no effect",
                           "_CRAudio : Sound object creation failed. > name f and path ",
                           "_CRAudio : Sound stream object creation failed. > name st",
                           "Audio capturing Supported : No \n", "Audio capture initialize device failed!\n",
                           "_CRAudioInput : Sound input object creation failed."})
    EXPECT_NE(r.log.find(line), std::string::npos) << line << "\n" << r.log;
}

TEST_F(AudioProcess, CloseMachineWithSoundsPlayingAStreamFedAndACaptureRunning)
{
  // Declared in the test's scope, so the server outlives the run and is stopped when the test
  // ends, also after a failed assertion.
  PulseServer pulse(fx_.root(), 2);
  std::string log;
  ASSERT_TRUE(pulse.start(&log)) << log;
  // start() sets these variables only in the test's own process; the fixture has to be given them
  // for the kivo it launches.
  fx_.setEnvironment("PULSE_SERVER", pulse.serverAddress());
  fx_.setEnvironment("PULSE_CLIENTCONFIG", fx_.root() + "/.config/pulse/client.conf");
  openal(true);
  // Five seconds of sound, while the script closes the machine straight after starting everything:
  // both sounds are still playing when the plug-in is unloaded.
  tone("long.wav", 5.0);
  const KivoRun r = run(
      "fun main(x) =\n"
      "  let _CRAudio _channel \"l\" _checkpack \"long.wav\" 1 -> s in _AudioPlay s 1;\n"
      "  let _CRAudio _channel \"m\" _checkpack \"long.wav\" 0 -> s in _AudioPlay3d s 1.0 1;\n"
      "  let _CRAudioStream _channel \"st\" 44100 AUDIO_16BIT_STEREO -> st in\n"
      "    (_AudioFillBuffer st _getpack _checkpack \"long.wav\"; _AudioPlay st 0);\n"
      "  let _CRAudioInput _channel nil 22000 AUDIO_16BIT_MONO -> in in _AudioStartCapture in;\n"
      "  _closemachine;;\n");
  EXPECT_NE(r.log.find("Audio capture initialized device.\n"), std::string::npos) << r.log;
  // A readable wave file with samples shows that the device was closed properly despite the abrupt
  // end.
  expectWholeWave();
}

// The file is deleted after the sound is created and before it is played, so everything it plays
// must have been read at creation.
TEST_F(AudioProcess, ASoundReadWholePlaysAfterItsFileIsDeleted)
{
  openal(false);
  tone("gone.wav", 0.3);
  const KivoRun r = run(
      "fun done(s, u) = _fooS \"played\"; _closemachine;;\n"
      "fun main(x) =\n"
      "  let _CRAudio _channel \"g\" _checkpack \"gone.wav\" 0 -> s in\n"
      "    (_fooS if (_deletepack _checkpack \"gone.wav\") == nil then \"kept\" else \"deleted\";\n"
      "     _CBAudioEnd s @done 0; _AudioPlay s 0);\n"
      "  0;;\n");
  EXPECT_NE(r.log.find("deleted"), std::string::npos) << r.log;
  // Printed only by the end callback, which also closes the machine: the sound has to play to its
  // end although its file is gone.
  EXPECT_NE(r.log.find("played"), std::string::npos) << r.log;
}

// A FIFO named as a sound file is refused as a missing file is, by the
// plug-in's data source and then by the library's own: neither open waits
// for a writer, so the script goes on and the run ends.
TEST_F(AudioProcess, AFifoNamedAsASoundFileIsRefusedWithoutWaiting)
{
  openal(false);
  const std::string docs = fx_.homeDir() + "/Documents";
  std::filesystem::create_directories(docs);
  // Nobody opens the FIFO for writing, so a plain blocking open for reading would hang until the
  // run's time limit.
  ASSERT_EQ(mkfifo((docs + "/fifo.wav").c_str(), 0600), 0);
  // The sound is created once with flag 0 and once with 1, the whole and the streamed way of
  // reading, so both paths are tried. The disk line with a capacity makes the user partition
  // writable, where the script looks the FIFO up with _getmodifypack.
  const KivoRun r = run(
      "fun main(x) = let _WtoP _getmodifypack \"fifo.wav\" -> p in (\n"
      "  _fooS if (_CRAudio _channel \"whole\" p 0) == nil then \"whole nil\" else \"whole sound\";\n"
      "  _fooS if (_CRAudio _channel \"streamed\" p 1) == nil then \"streamed nil\" else \"streamed sound\";\n"
      "  _closemachine);;\n",
      "./ 10");
  // The same refusal has to appear twice in order, each time followed by the script's own nil
  // line; the last entry shows that the machine closed normally.
  EXPECT_TRUE(inOrder(r.log, {"fifo.wav : not a regular file\n", "SAudioSound Failed : ",
                              "_CRAudio : Sound object creation failed. > name whole and path ", "whole nil\n",
                              "fifo.wav : not a regular file\n", "SAudioSound Failed : ",
                              "_CRAudio : Sound object creation failed. > name streamed and path ",
                              "streamed nil\n", "Kivo VM closed\n"}))
      << r.log;
}

// A decoder is chosen by the extension of the file's own name: a dot in a
// folder's name is none, and a name without a dot is its own extension.
TEST_F(AudioProcess, TheExtensionComesFromTheFilesOwnName)
{
  openal(false);
  const std::string wav = tone("v1.2/tone.wav", 0.05);
  // The copies hold the same valid WAV bytes as the original, so only their names can make the
  // difference.
  for (const char* copy : {"/v1.2/sound", "/v1.2/sound.xyz"})
    std::filesystem::copy_file(wav, fx_.appDir() + copy);
  const KivoRun r = run(
      "fun make(n, f) = _fooS strcat n (if (_CRAudio _channel n _checkpack f 0) == nil then \" nil\" else \" made\");;\n"
      "fun main(x) = make \"bare\" \"v1.2/sound\"; make \"odd\" \"v1.2/sound.xyz\"; make \"wav\" \"v1.2/tone.wav\";\n"
      "  _closemachine;;\n");
  const std::string failed = "CAudio log ERROR from AudioManager: Failed to create Audio Source ";
  // For "v1.2/sound" the whole name serves as the extension, giving ".sound", and "sound.xyz"
  // gives ".xyz"; neither has a decoder. The third file loads, which shows that the folder's dot
  // does no harm.
  EXPECT_TRUE(inOrder(r.log, {failed + "(bare): No decoder could be found for (.sound).\n", "bare nil\n",
                              failed + "(odd): No decoder could be found for (.xyz).\n", "odd nil\n",
                              "CAudio log INFO from AudioManager: Audio Source (wav) created from Data Source "
                              "KivoFileSystem.\n",
                              "wav made\n"}))
      << r.log;
  // Cutting at the last dot of the whole path would turn "v1.2/sound" into ".2/sound", and this
  // text would be in the log.
  EXPECT_EQ(r.log.find("(.2/"), std::string::npos) << r.log;
}

}  // namespace
