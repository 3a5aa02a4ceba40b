// The "audio" plug-in in process: its registration, the natives' arguments,
// results and lines through real scripts, the end-of-sound event on the
// script-event queue, pausing and resuming, effects and filters, and
// captures from a private PulseAudio.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kernel/event.h"
#include "launcher/host.h"
#include "plugins/audio/audio_manager.h"
#include "plugins/audio/audio_plugin.h"
#include "plugins/audio/tests/audio_test_env.h"
#include "plugins/plugin.h"
#include "plugins/tests/plugin_queue_harness.h"

// The plug-in's entry table is defined outside this source, so the declaration stays out of the
// unnamed namespace: inside it the name would have internal linkage and never meet its definition.
// The tests call load, unload, pause, resume and windowEvent straight through it.
extern const PluginEntry kivoPlugin_audio;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Number the plug-in gave its event at load, -1 until then. It sits at namespace scope because the
// hook below is called as a plain function pointer and can't carry a fixture with it.
int definedEvent = -1;
// Notes the event number, then passes the call on to OBJdefEvent, so the event is really defined
// and the end-of-sound tests still get their callbacks.
int recordingDefEvent(int eventNumber, OBJeventHook hook)
{
  definedEvent = eventNumber;
  return OBJdefEvent(eventNumber, hook);
}

// Puts a script string literal around s without escaping anything, so s must hold neither quotes
// nor backslashes.
std::string q(const std::string& s) { return "\"" + s + "\""; }
// Expected text of a float in a script's result. Results show a float's word as if it were an
// integer, so the expected value takes the same way: tagged with FTOO, then read with OTOI.
std::string f(float x) { return std::to_string(OTOI(FTOO(x))); }

// Loads the real plug-in into a fresh harness for each test and takes it out again. Scripts create
// the objects, while sm() lets a test look at the same sounds from the C++ side.
class AudioTest : public PluginQueueTest {
 public:
  void SetUp() override
  {
    audioPluginTestReset();
    PluginQueueTest::SetUp();
    // The recorder has to be in the table before the load below, because the load defines the
    // event through this slot. The event number in use before the load is read here too, for
    // comparison afterwards.
    table_.slot[42] = reinterpret_cast<void*>(&recordingDefEvent);
    eventBefore_ = OBJgetUserEvent();
    ASSERT_EQ(loadPlugin(kivoPlugin_audio.load), 0);
    // The load's lines are set aside and the output cleared, so a test that compares all lines
    // starts from nothing.
    loadLines_ = lines();
    clearOutput();
    wav_ = audioToneWav("tone.wav", 44100, 2, 0.2);
  }
  void TearDown() override
  {
    OBJinit();  // objects first: their sounds and captures go
    // A test that has called unload() itself has cleared loaded_, which keeps the plug-in from
    // being unloaded a second time.
    if (loaded_) kivoPlugin_audio.unload();
    // The flag is global to the process: a test that left it at 1 would turn the pause and resume
    // hooks off for the tests that run after it.
    KivoBackgroundTask.store(0);
    turn();
    PluginQueueTest::TearDown();
  }

  // The lines of the plug-in itself: the library's own are left out.
  std::vector<LoggedLine> pluginLines()
  {
    std::vector<LoggedLine> out;
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test. A line that has one of these words further in is kept.
    for (const LoggedLine& l : lines())
      if (l.text.rfind("CAudio log ", 0) != 0 && l.text.rfind("SAudioSound ", 0) != 0) out.push_back(l);
    return out;
  }
  bool logged(const LoggedLine& l)
  {
    for (const LoggedLine& x : lines())
      if (x == l) return true;
    return false;
  }
  // Unloads in mid-test, objects first as in TearDown. A test that goes on to use sounds has to
  // load the plug-in again and set loaded_ back, as render() does.
  void unload()
  {
    OBJinit();
    kivoPlugin_audio.unload();
    loaded_ = false;
  }
  SAudioManager* sm() { return SAudioManager::GetInstance(); }
  // Script expression that creates a sound from the tone file. The last argument 0 has the file
  // loaded whole, where 1 would stream it; the name lets a test find its sound again among
  // several.
  std::string sound(const std::string& name = "s") { return "_CRAudio _channel " + q(name) + " _P " + q(wav_) + " 0"; }

  // What the plug-in and the library logged during SetUp's load; by the time a test body runs,
  // lines() no longer has it.
  std::vector<LoggedLine> loadLines_;
  int eventBefore_ = -1;
  bool loaded_ = true;
  std::string wav_;
};

// ---- registration ------------------------------------------------------------------------

TEST_F(AudioTest, RegistersTypesEventAndPackageAndLogsLoadAndUnload)
{
  EXPECT_EQ(pluginRecord().package, "CAudio.pkg");
  const auto& rows = pluginRecord().rows;
  // 2 types, 17 constants and 40 natives. The constants therefore take rows 2 to 18 and the
  // natives rows 19 to 58, which the offsets below rely on; a new constant shifts all the natives.
  ASSERT_EQ(rows.size(), 59u);
  EXPECT_EQ(rows[0], (RegisteredRow{"ObjAudio", -3, "", 0}));
  EXPECT_EQ(rows[1], (RegisteredRow{"ObjAudioInput", -3, "", 0}));
  const std::vector<std::pair<std::string, int>> constants = {
      {"AUDIO_8BIT_MONO", 0},        {"AUDIO_8BIT_STEREO", 1},       {"AUDIO_16BIT_MONO", 2},
      {"AUDIO_16BIT_STEREO", 3},     {"AUDIO_FILTER_NONE", 0},       {"AUDIO_FILTER_LOWPASS", 1},
      {"AUDIO_FILTER_HIGHPASS", 2},  {"AUDIO_FILTER_BANDPASS", 3},   {"AUDIO_EFFECT_NONE", 0},
      {"AUDIO_EFFECT_REVERB", 2},    {"AUDIO_EFFECT_CHORUS", 3},     {"AUDIO_EFFECT_DISTORTION", 4},
      {"AUDIO_EFFECT_ECHO", 5},      {"AUDIO_EFFECT_FLANGER", 6},    {"AUDIO_EFFECT_RING_MODULATOR", 10},
      {"AUDIO_EFFECT_COMPRESSOR", 12}, {"AUDIO_EFFECT_EQUALIZER", 13}};
  // A constant's row has -1 where a native has its argument count and a type has -3, and its value
  // is stored as a tagged word, hence ITOO.
  for (size_t i = 0; i < constants.size(); i++)
    EXPECT_EQ(rows[2 + i], (RegisteredRow{constants[i].first, -1, "I", ITOO(constants[i].second)}));
  const std::vector<std::pair<std::string, int>> natives = {
      {"_CRAudio", 4},          {"_CRAudioStream", 4},       {"_CRAudioInput", 4},
      {"_DSAudio", 1},          {"_DSAudioInput", 1},        {"_AudioPlay", 2},
      {"_AudioPlay3d", 3},      {"_AudioStop", 1},           {"_AudioPause", 1},
      {"_AudioSetVolume", 2},   {"_AudioGetVolume", 1},      {"_AudioIsPlaying", 1},
      {"_AudioSetPosition", 3}, {"_AudioGetPosition", 1},    {"_AudioSetCone", 4},
      {"_AudioGetCone", 1},     {"_AudioSetRolloffFactor", 2}, {"_AudioGetRolloffFactor", 1},
      {"_AudioGetCurrentTime", 1}, {"_AudioGetTotalTime", 1}, {"_AudioSetPitch", 2},
      {"_AudioGetPitch", 1},    {"_AudioSeek", 3},           {"_CBAudioEnd", 3},
      {"_AudioSetListenerPosition", 2}, {"_AudioSetMasterVolume", 1}, {"_AudioGetMasterVolume", 0},
      {"_AudioStopAllSounds", 0}, {"_AudioPauseAllPlayingSounds", 0}, {"_AudioResumeAllPreviouslyPausedSounds", 0},
      {"_AudioIs3d", 1},        {"_AudioIsLoop", 1},         {"_AudioFillBuffer", 2},
      {"_AudioSetMasterFilter", 3}, {"_AudioSetMasterEffect", 2}, {"_AudioEnableSoundEffect", 2},
      {"_AudioEnableSoundFilter", 2}, {"_AudioStartCapture", 1}, {"_AudioStopCapture", 1},
      {"_AudioGetCaptureBuffer", 1}};
  // Checks the table above against the row count, so that an entry dropped from it can't go
  // unnoticed in the loop.
  ASSERT_EQ(natives.size(), 40u);
  for (size_t i = 0; i < natives.size(); i++) {
    EXPECT_EQ(rows[19 + i].name, natives[i].first);
    EXPECT_EQ(rows[19 + i].argc, natives[i].second) << natives[i].first;
  }
  // Full signatures are compared for four natives, picked by their place in the table: 0 is
  // _CRAudio, 13 _AudioGetPosition, 23 _CBAudioEnd, and row 58 is the last one,
  // _AudioGetCaptureBuffer.
  EXPECT_EQ(rows[19].signature, "fun [Chn S P I] ObjAudio");
  EXPECT_EQ(rows[19 + 13].signature, "fun [ObjAudio] [[F F F] [F F F]]");
  EXPECT_EQ(rows[19 + 23].signature, "fun [ObjAudio fun [ObjAudio u0] u1 u0] ObjAudio");
  EXPECT_EQ(rows[58].signature, "fun [ObjAudioInput] S");

  const int sounds = OBJtypebyname("OBJAUDIOKIVO"), captures = OBJtypebyname("OBJAUDIOINPUTKIVO");
  ASSERT_GE(sounds, 0);
  // The two types are registered one after the other, so their numbers are neighbours. A sound has
  // one reflex, its end callback, and a capture has none.
  ASSERT_EQ(captures, sounds + 1);
  EXPECT_EQ(OBJnbreflexByType(sounds), 1);
  EXPECT_EQ(OBJnbreflexByType(captures), 0);
  // The plug-in defines its event at the number just after the one in use before the load.
  EXPECT_EQ(definedEvent, eventBefore_ + 1);

  ASSERT_GE(loadLines_.size(), 3u);
  EXPECT_EQ(loadLines_[0], (LoggedLine{2, "\n"}));
  EXPECT_EQ(loadLines_[1], (LoggedLine{2, " > Loading Audio Support\n"}));
  // The library logs a varying number of lines between the plug-in's own, so the first two and the
  // last are checked by position and the rest by prefix in the loop.
  EXPECT_EQ(loadLines_.back(), (LoggedLine{2, " > Successfully Loaded\n\n"}));
  // The library's lines from info level up reach the log.
  bool version = false;
  for (const LoggedLine& l : loadLines_) {
    if (l.text.rfind("CAudio log ", 0) == 0) { EXPECT_EQ(l.mask, 16) << l.text; }
    // The whole string is compared, version included, so the test passes only with the OpenAL
    // library it names; changing that library means changing this line.
    if (l.text == "CAudio log INFO from AudioManager: OpenAL Version: 1.1 ALSOFT 1.19.1\n") version = true;
    EXPECT_EQ(l.text.rfind("CAudio log DEBUG", 0), std::string::npos) << l.text;
  }
  EXPECT_TRUE(version);

  unload();
  ASSERT_GE(lines().size(), 3u);
  EXPECT_EQ(lines()[0], (LoggedLine{2, "\n"}));
  EXPECT_EQ(lines()[1], (LoggedLine{2, " > Unloading Audio Support\n"}));
  EXPECT_EQ(lines().back(), (LoggedLine{2, " > Successfully unloaded\n\n"}));
  // The receiver went with the plug-in.
  clearOutput();
  cAudio::getLogger()->logError("test", "after unload");
  EXPECT_TRUE(lines().empty());
}

// ---- natives' arguments and results --------------------------------------------------------

TEST_F(AudioTest, NativeEdgeCases)
{
  // A file that exists but holds plain text, for the case where creation must fail while reading
  // the data and not for want of a file.
  const std::string text = audioPluginTestDir() + "/not-a-sound.wav";
  {
    FILE* out = fopen(text.c_str(), "w");
    fputs("no sound here", out);
    fclose(out);
  }
  // Each expression becomes the body of main. An empty list of lines is a check too: it says that
  // the plug-in must log nothing of its own for that case.
  struct Case {
    std::string expression, result;
    std::vector<LoggedLine> lines;  // the plug-in's own, exactly
  } cases[] = {
      // Only 1 means loop.
      {"let " + sound() + " -> s in [(_AudioPlay s 2) (_AudioIsLoop s) (_AudioIsPlaying s)]", "[0 0 1]", {}},
      {"let " + sound() + " -> s in [(_AudioPlay s 1) (_AudioIsLoop s) (_AudioIs3d s)]", "[0 1 0]", {}},
      {"let " + sound() + " -> s in [(_AudioPlay3d s nil 0) (_AudioIs3d s)]", "[0 1]", {}},
      // No clamping of a sound's volume; percentages read back rounded.
      {"let " + sound() + " -> s in [(_AudioSetVolume s 150) (_AudioGetVolume s)]", "[0 150]", {}},
      {"let " + sound() + " -> s in [(_AudioSetVolume s 43) (_AudioGetVolume s)]", "[0 43]", {}},
      {"let " + sound() + " -> s in [(_AudioSetVolume s nil) (_AudioGetVolume s)]", "[0 100]", {}},
      {"[(_AudioSetMasterVolume 150) (_AudioGetMasterVolume)]", "[0 100]", {}},
      {"[(_AudioSetMasterVolume -5) (_AudioGetMasterVolume)]", "[0 0]", {}},
      {"[(_AudioSetMasterVolume 30) (_AudioSetMasterVolume nil) (_AudioGetMasterVolume)]", "[0 nil 30]", {}},
      {"let " + sound() + " -> s in [(_AudioSetPitch s (0.0 -. 2.0)) (_AudioGetPitch s)]", "[0 " + f(1.0f) + "]", {}},
      {"let " + sound() + " -> s in [(_AudioSetPitch s nil) (_AudioGetPitch s)]", "[0 " + f(1.0f) + "]", {}},
      {"let " + sound() + " -> s in [(_AudioSetPitch s 0.0) (_AudioGetPitch s)]", "[0 0]", {}},
      {"let " + sound() + " -> s in [(_AudioSetRolloffFactor s (0.0 -. 1.0)) (_AudioGetRolloffFactor s)]",
       "[0 " + f(1.0f) + "]", {}},
      // Rate 0 is 22000 Hz, a format outside 0 to 3 8-bit mono: 880,000
      // bytes are forty seconds, all still in a stream not yet played; at
      // 16 bits they would be twenty, counted at four bytes a frame ten.
      {"let _CRAudioStream _channel \"st1\" 0 (0-1) -> s in [(_AudioFillBuffer s _input 0) (fortySeconds s)]", "[0 1]",
       {}},
      {"let _CRAudioStream _channel \"st2\" 0 7 -> s in [(_AudioFillBuffer s _input 0) (fortySeconds s)]", "[0 1]", {}},
      {"let _CRAudioStream _channel \"st3\" 11000 AUDIO_16BIT_MONO -> s in [(_AudioFillBuffer s _input 0) "
       "(fortySeconds s) (_AudioIsLoop s)]",
       "[0 1 0]", {}},
      // A file sound takes no pushed bytes.
      {"let " + sound() + " -> s in [(_AudioSetPosition s [1.0 2.0 3.0] [0.0 0.0 (0.0 -. 1.0)]) (_AudioGetPosition s)]",
       "[0 [[" + f(1) + " " + f(2) + " " + f(3) + "] [0 0 " + f(-1) + "]]]", {}},
      {"let " + sound() + " -> s in [(_AudioSetPosition s [1.0 nil 3.0] [0.0 0.0 (0.0 -. 1.0)]) (_AudioGetPosition s)]",
       "[nil [[0 0 0] [0 0 0]]]", {}},
      {"let " + sound() + " -> s in [(_AudioSetCone s 30 60 25) (_AudioGetCone s)]", "[0 [30 60 25]]", {}},
      {"let " + sound() + " -> s in [(_AudioSetCone s nil 60 25) (_AudioGetCone s)]", "[nil [360 360 0]]", {}},
      {"[(_AudioSetListenerPosition [0.0 0.0 0.0] [0.0 0.0 (0.0 -. 1.0)]) (_AudioSetListenerPosition nil [0.0 0.0 1.0])]",
       "[0 nil]", {}},
      // Nil objects and arguments, with their lines.
      {"_DSAudio nil", "nil", {{16, "ObjAudio NIL\n"}}},
      {"_DSAudioInput nil", "nil", {{16, "ObjAudioInput NIL\n"}}},
      {"_AudioPlay nil 0", "nil", {{16, "ObjAudio NIL\n"}}},
      {"_AudioGetPosition nil", "nil", {{16, "ObjAudio NIL\n"}}},
      {"_AudioFillBuffer nil \"x\"", "nil", {{16, "_AudioFillBuffer: ObjAudio or data is NIL\n"}}},
      {"let " + sound() + " -> s in _AudioFillBuffer s nil", "nil", {{16, "_AudioFillBuffer: ObjAudio or data is NIL\n"}}},
      {"_AudioEnableSoundEffect nil 1", "nil", {{16, "_AudioEnableSoundEffect: ObjAudio or data is NIL\n"}}},
      {"_AudioEnableSoundFilter nil 1", "nil", {{16, "_AudioEnableSoundFilter: ObjAudio or data is NIL\n"}}},
      {"_AudioStartCapture nil", "nil", {{16, "ObjAudioInput NIL\n"}}},
      {"_AudioGetCaptureBuffer nil", "nil", {{16, "ObjAudioInput NIL\n"}}},
      {"_CRAudio _channel nil _P " + q(wav_) + " 0", "nil", {}},
      {"_CRAudio _channel \"bad\" _P " + q(text) + " 0", "nil",
       {{16, "_CRAudio : Sound object creation failed. > name bad and path " + text}}},
      {"_CRAudioStream _channel nil 22000 0", "nil", {}},
      // Unusable objects: nil without a line.
      {"let " + sound() + " -> s in (_DSAudio s; [(_AudioPlay s 0) (_AudioGetVolume s) (_DSAudio s)])", "[nil nil 0]",
       {}},
      {"let " + sound() + " -> s in [(_AudioEnableSoundEffect s nil) (_AudioEnableSoundFilter s (0-3))]", "[0 0]", {}},
  };
  // The bytes that scripts reach as _input 0. They last 880000 / (22000 * 1) = 40 seconds at 22000
  // Hz in 8-bit mono, and 880000 / (11000 * 2) = 40 again for the stream of 16-bit mono at 11000
  // Hz.
  setInputs({std::string(880000, '\x40')});
  // Answers 1 for a total time between 30 and 40.01 seconds, which lets 40 through and turns away
  // the 20 or 10 that a wrong rate or sample size would give. It also keeps the time as text, for
  // the failure message in the loop.
  const std::string fortySeconds =
      "fun fortySeconds(s) = let _AudioGetTotalTime s -> t in (_keep ftoa t; if t >. 30.0 then if t <. 40.01 then 1 else 0"
      " else 0);;\n";
  for (const Case& c : cases) {
    clearOutput();
    EXPECT_EQ(run(fortySeconds + "fun main() = " + c.expression + ";;"), c.result)
        << c.expression << (kept().empty() ? "" : " " + kept()[0].value_or("nil"));
    EXPECT_EQ(pluginLines(), c.lines) << c.expression;
    // Deletes what the case created in channel 7, so that sounds don't pile up from one case to
    // the next and the set is empty after the loop.
    OBJdelChn(&m, ITOO(7));
    // The master volume belongs to the manager and not to an object, so deleting the channel
    // leaves it as the case set it, at 0 after the -5 case for instance.
    sm()->SetMasterVolume(1.0f);
  }
  // Besides the deletions, this shows that the failed creation of "bad" left no half-made sound in
  // the set.
  EXPECT_TRUE(sm()->Sounds().empty());
}

// ---- the end of a sound -----------------------------------------------------------------

TEST_F(AudioTest, TheEndCallbackRunsOnceInALaterFrameWithTheObjectAndItsUserValue)
{
  // Keeps two values per call: the user value, and 1 if the sound it was handed no longer plays.
  // Two kept values thus mean one call.
  const std::string cb = "fun cb(s, u) = (_keepI u; _keepI if (_AudioIsPlaying s) == 0 then 1 else 0);;\n";
  EXPECT_EQ(run(cb + "typeof snd = ObjAudio;;\n"
                     "fun main() = set snd = " + sound() + "; _CBAudioEnd snd @cb 42; _AudioPlay snd 0;;"),
            "0");
  EXPECT_TRUE(keptI().empty()) << "never at once";
  // The end reaches the script through the event queue, so frames have to be pumped until the
  // callback has run. The further turn afterwards would bring out a second call.
  ASSERT_TRUE(pumpUntil([&] { return keptI().size() >= 2; }));
  EXPECT_EQ(keptI(), (std::vector<int32_t>{ITOO(42), ITOO(1)}));
  turn();
  EXPECT_EQ(keptI().size(), 2u) << "once";
}

TEST_F(AudioTest, StopFiresTheCallbackAndASoundWithoutOneFiresNothing)
{
  const std::string cb = "fun cb(s, u) = _keepI u;;\n";
  // Both sounds loop, so neither ends by itself and the stops are the sole source of ends. The
  // sound without a callback is stopped first; if it fired something, that would show up as an
  // extra kept value.
  EXPECT_EQ(run(cb + "fun main() = let " + sound("a") + " -> a in let " + sound("b") +
                " -> b in (_CBAudioEnd a @cb 1; _AudioPlay a 1; _AudioPlay b 1; _AudioStop b; _AudioStop a);;"),
            "0");
  ASSERT_TRUE(pumpUntil([&] { return !keptI().empty(); }));
  turn();
  EXPECT_EQ(keptI(), (std::vector<int32_t>{ITOO(1)}));
}

// A posted end names its sound by address and serial. The address alone would not do, as a new
// sound may be given the memory of one destroyed earlier; the serial tells the two apart.
TEST_F(AudioTest, ASoundGoneOrRenewedSinceThePostFiresNothing)
{
  const std::string cb = "fun cb(s, u) = _keepI u;;\n";
  EXPECT_EQ(run(cb + "fun main() = let " + sound() + " -> s in (_CBAudioEnd s @cb 5; 0);;"), "0");
  ASSERT_EQ(sm()->Sounds().size(), 1u);
  SAudioSound* s = *sm()->Sounds().begin();
  // An older serial at a live address: another sound's end.
  AudioTestPostEnd(s, s->Serial() - 1);
  turn();
  EXPECT_TRUE(keptI().empty());
  // The same address with the right serial does reach the callback, which proves that the silence
  // before came from the serial and not from a broken post.
  AudioTestPostEnd(s, s->Serial());
  turn();
  EXPECT_EQ(keptI(), (std::vector<int32_t>{ITOO(5)}));
  // Posted, then destroyed before the frame.
  AudioTestPostEnd(s, s->Serial());
  // Destroys the object by its type and handle, the handle being the sound's address as an
  // integer. From here on s dangles: the test may no longer look through it, and the queued event
  // must find no such sound.
  OBJdelTH(&m, OBJtypebyname("OBJAUDIOKIVO"), static_cast<int64_t>(reinterpret_cast<intptr_t>(s)));
  EXPECT_TRUE(sm()->Sounds().empty());
  turn();
  EXPECT_EQ(keptI().size(), 1u);
}

TEST_F(AudioTest, DestroyingTheSoundInItsOwnCallbackIsSafe)
{
  // The callback destroys its own sound, which answers 0, then tries to play it. The script still
  // holds the object's word, but nothing stands behind it any more, so the play answers nil and 1
  // is kept.
  const std::string cb = "fun cb(s, u) = (_keepI _DSAudio s; _keepI if (_AudioPlay s 0) == nil then 1 else 0);;\n";
  EXPECT_EQ(run(cb + "fun main() = let " + sound() + " -> s in (_CBAudioEnd s @cb 0; _AudioPlay s 0; _AudioStop s);;"),
            "0");
  ASSERT_TRUE(pumpUntil([&] { return keptI().size() >= 2; }));
  EXPECT_EQ(keptI(), (std::vector<int32_t>{ITOO(0), ITOO(1)}));
  EXPECT_TRUE(sm()->Sounds().empty());
}

TEST_F(AudioTest, AStreamingSoundKeepsItsFileOpenAndAWholeOneDoesNot)
{
  // Counts this process's open descriptors on the tone file by reading the links in /proc/self/fd,
  // which is particular to Linux. A link that can't be read gives an empty path through the
  // error_code overload and isn't counted, where the other overload would throw.
  auto opened = [&] {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (std::filesystem::read_symlink(e.path(), ec) == wav_) n++;
    }
    return n;
  };
  EXPECT_EQ(run("fun main() = let _CRAudio _channel \"w\" _P " + q(wav_) + " 0 -> s in _AudioPlay s 0;;"), "0");
  EXPECT_EQ(opened(), 0u);
  // The whole sound from the run before may still exist here, but it holds no descriptor, so the
  // count of 1 belongs to the streaming one. Deleting the channel must close that too.
  EXPECT_EQ(run("fun main() = let _CRAudio _channel \"r\" _P " + q(wav_) + " 1 -> s in _AudioPlay s 0;;"), "0");
  EXPECT_EQ(opened(), 1u);
  OBJdelChn(&m, ITOO(7));
  EXPECT_EQ(opened(), 0u);
}

// ---- pause and resume -----------------------------------------------------------------

TEST_F(AudioTest, PauseAndResumeCarryOutWhatWasAskedMeanwhile)
{
  // The order is the point of this script. d already plays, in 3D and looping, when the pause
  // comes; a, st and e are asked to play during the pause, and e is stopped again before the
  // resume. Neither a nor d may count as playing at the end.
  EXPECT_EQ(run("fun ended(s, u) = _keepI u;;\n"
                "typeof a = ObjAudio;; typeof st = ObjAudio;; typeof d = ObjAudio;; typeof e = ObjAudio;;\n"
                "fun main() = set a = " + sound("a") + "; set st = _CRAudioStream _channel \"st\" 22000 2;"
                " set d = " + sound("d") + "; set e = " + sound("e") + ";"
                " _AudioPlay3d d 0.5 1; _AudioPauseAllPlayingSounds;"
                " _CBAudioEnd e @ended 9; _AudioPlay a 1; _AudioPlay st 1; _AudioPlay e 1; _AudioStop e;"
                " [(_AudioIsPlaying a) (_AudioIsPlaying d)];;"),
            "[0 0]");
  EXPECT_TRUE(sm()->GetPaused());
  SAudioSound *a = nullptr, *st = nullptr, *d = nullptr, *e = nullptr;
  // Sorts the sounds into the four pointers by name. The nested conditional yields the variable
  // itself, so it can be assigned to. A name that is not a, st or d lands in e, so a fifth sound
  // in the script would need its own branch.
  for (SAudioSound* s : sm()->Sounds()) (s->GetName() == "a" ? a : s->GetName() == "st" ? st : s->GetName() == "d" ? d : e) = s;
  ASSERT_TRUE(a && st && d && e);
  // While paused, a play request is only noted on the sound: whether to start at the resume and
  // whether to loop then. Stopping takes the request back, as e shows.
  EXPECT_TRUE(a->GetPlayOnResume());
  EXPECT_TRUE(a->GetLoopOnResume());
  EXPECT_FALSE(st->GetLoopOnResume()) << "a stream never loops";
  EXPECT_FALSE(e->GetPlayOnResume()) << "stopped while paused";
  // Waited for before the resume, so e's end must come through while everything is still paused.
  ASSERT_TRUE(pumpUntil([&] { return !keptI().empty(); })) << "its end still fires";
  EXPECT_EQ(keptI(), (std::vector<int32_t>{ITOO(9)}));
  EXPECT_EQ(run("fun main() = _AudioResumeAllPreviouslyPausedSounds;;"), "0");
  EXPECT_TRUE(a->IsPlaying());
  EXPECT_TRUE(a->IsLoop());
  EXPECT_FALSE(st->IsLoop());
  EXPECT_TRUE(d->IsPlaying());
  EXPECT_TRUE(d->Is3d());
  // The strength given to _AudioPlay3d before the pause must still be there after it: a resume
  // that started the sound with defaults would lose the 0.5.
  EXPECT_FLOAT_EQ(d->Source()->getStrength(), 0.5f);
  EXPECT_FALSE(e->IsPlaying());
}

TEST_F(AudioTest, TheHooksPauseAndResumeUnlessInTheBackground)
{
  EXPECT_EQ(run("typeof a = ObjAudio;;\nfun main() = set a = " + sound("a") + "; _AudioPlay a 1;;"), "0");
  SAudioSound* a = *sm()->Sounds().begin();
  // In the background both hooks answer 0 but do nothing: no line, no pause, and the sound plays
  // on. The second half repeats the calls with the flag at 0 to show the difference.
  KivoBackgroundTask.store(1);
  clearOutput();
  EXPECT_EQ(kivoPlugin_audio.pause(), 0);
  EXPECT_EQ(kivoPlugin_audio.resume(), 0);
  EXPECT_TRUE(lines().empty());
  EXPECT_FALSE(sm()->GetPaused());
  EXPECT_TRUE(a->IsPlaying());
  KivoBackgroundTask.store(0);
  EXPECT_EQ(kivoPlugin_audio.pause(), 0);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, ">> _KivoPauseWindowPlugin : call PauseAllPlayingSounds\n"}}));
  EXPECT_TRUE(sm()->GetPaused());
  EXPECT_FALSE(a->IsPlaying());
  clearOutput();
  EXPECT_EQ(kivoPlugin_audio.resume(), 0);
  EXPECT_EQ(lines(),
            (std::vector<LoggedLine>{{16, ">> KivoResumeWindowPlugin : call ResumeAllPreviouslyPausedSounds\n"}}));
  EXPECT_TRUE(a->IsPlaying());
  // The sound must come back as it was, looping included, and not play just once after the resume.
  EXPECT_TRUE(a->IsLoop());
  EXPECT_EQ(kivoPlugin_audio.windowEvent(&m, nullptr, 0, 0), 0);
}

// ---- effects and filters ---------------------------------------------------------------

TEST_F(AudioTest, MasterEffectAndFilterAnswerWhatTheDeviceSupports)
{
  // The order of the rows counts: the checks after the loop look at the master filter as the last
  // filter row left it.
  struct Case {
    std::string expression, result;
    std::vector<LoggedLine> lines;
  } cases[] = {
      {"_AudioSetMasterEffect 8 \"\"", "nil", {{16, "_AudioSetMasterEffect : This effect is not supported by the device : 8\n"}}},
      {"_AudioSetMasterEffect 14 \"\"", "nil",
       {{16, "_AudioSetMasterEffect : This effect is not supported by the device : 14\n"}}},
      {"_AudioSetMasterEffect AUDIO_EFFECT_ECHO nil", "0", {}},
      {"_AudioSetMasterEffect -3 nil", "0", {}},
      {"_AudioSetMasterFilter 7 0.5 0.5", "nil", {{16, "_AudioSetMasterFilter : This filter is not supported by the device : 7\n"}}},
      {"_AudioSetMasterFilter AUDIO_FILTER_LOWPASS 0.5 nil", "0", {}},
  };
  for (const Case& c : cases) {
    clearOutput();
    EXPECT_EQ(run("fun main() = " + c.expression + ";;"), c.result) << c.expression;
    EXPECT_EQ(pluginLines(), c.lines) << c.expression;
  }
  // The last filter asked: low 0.5, high taken as 0.1.
  EXPECT_EQ(sm()->MasterFilter()->getType(), cAudio::EFT_LOWPASS);
  // The 0.1 comes from the nil given as third argument in that last row, which is accepted and
  // replaced by a default.
  EXPECT_FLOAT_EQ(sm()->MasterFilter()->getHighFrequencyVolume(), 0.1f);
  EXPECT_EQ(run("fun main() = _AudioSetMasterFilter 7 0.5 0.5;;"), "nil");
  // An unsupported filter does more than answer nil: the low-pass set before is gone, and the
  // master filter is back to none.
  EXPECT_EQ(sm()->MasterFilter()->getType(), cAudio::EFT_NULL);

  // Reverb is played as EAX reverb, with the preset of that name.
  EXPECT_EQ(run("fun main() = _AudioSetMasterEffect AUDIO_EFFECT_REVERB \"Hangar\";;"), "0");
  cAudio::IAudioEffects* effects = sm()->GetManager()->getEffects();
  EXPECT_EQ(sm()->MasterEffect()->getType(), cAudio::EET_EAX_REVERB);
  // The expected value is asked of the library under the same preset name, so the test holds no
  // number that depends on the library's tables.
  const cAudio::sEAXReverbParameters hangar = effects->getEAXReverbEffectPreset("Hangar");
  EXPECT_FLOAT_EQ(sm()->MasterEffect()->getEAXReverbParameters().DecayTime, hangar.DecayTime);
  // An unknown preset answers 0 and keeps the record.
  EXPECT_EQ(run("fun main() = _AudioSetMasterEffect AUDIO_EFFECT_REVERB \"No such room\";;"), "0");
  EXPECT_FLOAT_EQ(sm()->MasterEffect()->getEAXReverbParameters().DecayTime, hangar.DecayTime);
}

// ---- captures --------------------------------------------------------------------------

TEST_F(AudioTest, CaptureDevicesAreChosenByIndexWithTheirLines)
{
  // The device is a script expression, with -1 written as (0-1). Both -1 and nil lead to the
  // default device, 1 to the second in the list, and 99, past the end, falls back to the first.
  struct Case {
    std::string device;
    int chosen;  // index in the recording list, -1 the default
  } cases[] = {{"(0-1)", -1}, {"nil", -1}, {"1", 1}, {"99", 0}};
  // The test asks the library for its own list of recording devices and builds the expected lines
  // from it, so device names are not fixed here. The list belongs to the test, which deletes it at
  // the end.
  cAudio::IAudioDeviceList* list = cAudio::createAudioDeviceList(cAudio::DT_RECORDING);
  // The row that asks for device 1 needs a second device; with one alone it would be out of range
  // like 99.
  ASSERT_GE(list->getDeviceCount(), 2u);
  std::vector<LoggedLine> listing = {{2, "Audio capturing Supported : Yes \n"}};
  std::string defaultName = list->getDefaultDeviceName().c_str();
  int defaultIndex = 0;
  for (unsigned int j = 0; j < list->getDeviceCount(); j++) {
    const std::string name = list->getDeviceName(j).c_str();
    if (name == defaultName) defaultIndex = static_cast<int>(j);
    listing.push_back({2, "Audio capture device : " + std::to_string(j) + " - " + name +
                              (name == defaultName ? " [DEFAULT]" : "") + "\n"});
  }
  for (const Case& c : cases) {
    clearOutput();
    EXPECT_EQ(run("fun main() = if (_CRAudioInput _channel " + c.device + " 22000 AUDIO_16BIT_MONO) == nil then 0 else 1;;"),
              "1")
        << c.device;
    std::vector<LoggedLine> expected = listing;
    const int j = c.chosen < 0 ? defaultIndex : c.chosen;
    expected.push_back({2, "Audio capture initialize device : " + std::string(list->getDeviceName(j).c_str()) + "\n"});
    expected.push_back({2, "Audio capture initialized device.\n"});
    EXPECT_EQ(pluginLines(), expected) << c.device;
    // Lets go of this case's capture before the next one opens a device.
    OBJdelChn(&m, ITOO(7));
  }
  delete list;
}

TEST_F(AudioTest, FillingAFileSoundChangesNothing)
{
  setInputs({std::string(22000, '\x40')});
  // The three results come back as one text, total time before, answer of the fill, total time
  // after.
  const std::string r = run("fun main() = let " + sound() + " -> s in [(_AudioGetTotalTime s) (_AudioFillBuffer s "
                            "_input 0) (_AudioGetTotalTime s)];;");
  // The first and last spaces cut the text in three. For "[77 0 77]" they are at 3 and 5: the
  // middle is " 0", the first number is 2 characters from 1, and the last is 9 - 5 - 2 = 2
  // characters from 6, without the bracket.
  const size_t a = r.find(' '), b = r.rfind(' ');
  ASSERT_NE(a, b) << r;
  EXPECT_EQ(r.substr(a, b - a), " 0");
  EXPECT_EQ(r.substr(1, a - 1), r.substr(b + 1, r.size() - b - 2)) << r;
  // Two times of 0 would be equal as well, so the sound must have a length for the comparison to
  // mean anything.
  EXPECT_NE(r.substr(1, a - 1), "0");
}

// ---- what the device renders ---------------------------------------------------------

class AudioRenderTest : public AudioTest {
 public:
  // Runs main, pumps until no sound of the set plays, and answers what the
  // device rendered (its file is whole once the plug-in has unloaded; it
  // loads again for the next render).
  std::string render(const std::string& source)
  {
    // The script has to end in 0. Each render starts from a newly loaded plug-in, so it must set
    // up all it needs itself, master effect and listener included.
    EXPECT_EQ(run(source), "0") << source;
    EXPECT_TRUE(pumpUntil([&] {
      // A stream that ran dry for a moment restarts: done once its
      // buffer is empty too.
      for (SAudioSound* s : sm()->Sounds())
        if (s->IsPlaying() || (s->IsStream() && s->GetTotalTime() > 0.0f)) return false;
      return true;
    }));
    turn();
    unload();
    std::string out = audioRenderedPcm();
    EXPECT_EQ(loadPlugin(kivoPlugin_audio.load), 0);
    // Tells TearDown that there is a plug-in to unload again, since unload() had cleared the flag.
    loaded_ = true;
    return out;
  }
  // Has sox generate a 16-bit file at 44100 Hz from the given synth chain, -n standing for no
  // input file, and answers its path.
  std::string wav(const std::string& name, const std::string& synth, int channels)
  {
    const std::string path = audioPluginTestDir() + "/" + name;
    int status = -1;
    runTool("sox -n -r 44100 -c " + std::to_string(channels) + " -b 16 " + path + " " + synth + " 2>&1", &status);
    EXPECT_EQ(status, 0) << synth;
    return path;
  }
  // Level of one channel over 4410 frames, a tenth of a second, starting 441 frames after the
  // first sound to leave out its onset. A frame is 4 bytes, so a first sound at byte 8820 is frame
  // 2205 and the window starts at 2646. Output without sound counts as 0.
  double rms(const std::string& pcm, int channel)
  {
    const size_t at = audioFirstSound(pcm);
    EXPECT_NE(at, std::string::npos);
    return at == std::string::npos ? 0.0 : audioChannelRms(pcm, at / 4 + 441, 4410, channel);
  }
};

TEST_F(AudioRenderTest, PushedStereoPcmComesOutExactly)
{
  // 16-bit stereo frames without a zero sample, each channel its own ramp.
  std::string pcm;
  for (int i = 0; i < 22050; i++) {
    // The left channel runs from 100 to 20099 and the right from -100 down to -20099. Both fit 16
    // bits and neither reaches 0, so no pushed frame can be mistaken for silence; the different
    // slopes would show up swapped channels.
    const int16_t l = static_cast<int16_t>(100 + (i * 7) % 20000), r = static_cast<int16_t>(-100 - (i * 3) % 20000);
    pcm.append(reinterpret_cast<const char*>(&l), 2);
    pcm.append(reinterpret_cast<const char*>(&r), 2);
  }
  // Pieces of 10000, 30000 and 48200 bytes, each a whole number of 4-byte frames. Their unequal
  // sizes check that the joins between pushes lose or repeat nothing.
  setInputs({pcm.substr(0, 10000), pcm.substr(10000, 30000), pcm.substr(40000)});
  const std::string out = render(
      "fun main() = let _CRAudioStream _channel \"st\" 44100 AUDIO_16BIT_STEREO -> s in"
      " (_AudioFillBuffer s _input 0; _AudioFillBuffer s _input 1; _AudioFillBuffer s _input 2; _AudioPlay s 0);;");
  // Less its silent frames, the output is every pushed frame in order.
  std::string sounding;
  // Goes frame by frame and drops those that are all zero. That removes the silence around the
  // sound, while a lost, doubled or altered frame still shows in the comparison.
  for (size_t at = 0; at + 4 <= out.size(); at += 4)
    if (out.compare(at, 4, std::string(4, '\0')) != 0) sounding.append(out, at, 4);
  EXPECT_EQ(sounding.size(), pcm.size());
  EXPECT_TRUE(sounding == pcm);
}

TEST_F(AudioRenderTest, PlacedRightOfTheListenerItIsHeardOnTheRightOnly)
{
  // The file is mono because OpenAL places mono sounds in space and plays stereo ones as they are.
  const std::string tone = wav("mono.wav", "synth 0.3 sine 440", 1);
  // The opening of the script only: each render adds its own calls and closes the parenthesis.
  const std::string place = "fun main() = let _CRAudio _channel \"t\" _P " + q(tone) +
                            " 0 -> s in (_AudioSetPosition s [1.0 0.0 0.0] [0.0 0.0 0.0]; ";
  struct Case {
    std::string listener, volume;
    bool left, right;
  } cases[] = {{"[0.0 0.0 (0.0 -. 1.0)]", "100", false, true}, {"[0.0 0.0 1.0]", "100", true, false}};
  double full = 0;
  for (const Case& c : cases) {
    const std::string out = render(place + "_AudioSetListenerPosition [0.0 0.0 0.0] " + c.listener +
                                   "; _AudioSetVolume s " + c.volume + "; _AudioPlay3d s 1.0 0);;");
    const double left = rms(out, 0), right = rms(out, 1);
    SCOPED_TRACE(std::to_string(left) + " left, " + std::to_string(right) + " right");
    EXPECT_EQ(left > 100, c.left);
    EXPECT_EQ(right > 100, c.right);
    // Keeps the level of the right ear at volume 100, from the first case, as the reference for
    // the render at volume 50 below, which must come out at half of it.
    if (c.right) full = right;
  }
  const std::string out = render(place + "_AudioSetListenerPosition [0.0 0.0 0.0] [0.0 0.0 (0.0 -. 1.0)];"
                                 " _AudioSetVolume s 50; _AudioPlay3d s 1.0 0);;");
  EXPECT_NEAR(rms(out, 1) / full, 0.5, 0.02);
}

TEST_F(AudioRenderTest, TheMasterEchoIsHeardOnlyOnASoundThatEnablesIt)
{
  // The burst lasts 0.05 s, and the 0.6 s of silence after it keep the sound playing while the
  // echo returns; without them render() could stop before there was an echo to measure.
  const std::string burst = wav("burst.wav", "synth 0.05 sine 1000 pad 0 0.6", 2);
  double echoes[2];
  // The loop value is both the argument of _AudioEnableSoundEffect and the index of the result.
  // The master effect is set in both renders, so the sound's own switch is the one difference.
  for (int enabled = 0; enabled < 2; enabled++) {
    const std::string out = render("fun main() = _AudioSetMasterEffect AUDIO_EFFECT_ECHO \"\"; let _CRAudio _channel"
                                   " \"b\" _P " + q(burst) + " 0 -> s in (_AudioEnableSoundEffect s " +
                                   std::to_string(enabled) + "; _AudioPlay s 0);;");
    const size_t at = audioFirstSound(out);
    ASSERT_NE(at, std::string::npos);
    // 2205 frames are the 0.05 s of the burst. The echo window starts at frame 4410, well after
    // the burst has ended, so it holds none of the direct sound, and dividing by the dry level
    // makes the two renders comparable.
    const double dry = audioChannelRms(out, at / 4, 2205, 0);
    EXPECT_GT(dry, 1000);
    // The echo's first return, 0.1 s after the burst, on the right.
    echoes[enabled] = audioChannelRms(out, at / 4 + 4410, 2205, 1) / dry;
  }
  EXPECT_LT(echoes[0], 0.01);
  EXPECT_GT(echoes[1], 0.05);
}

// The natives called as the interpreter calls them, the object kept on the
// stack between calls.
class AudioCaptureTest : public AudioTest {
 public:
  void SetUp() override
  {
    AudioTest::SetUp();
    m.pp = envSlot_;
  }
  void TearDown() override
  {
    // A test ends with the object's word still on the stack; pp goes back to the slot SetUp gave
    // it before the base fixture takes over.
    m.pp = envSlot_;
    AudioTest::TearDown();
  }
  // Pushes the channel, device, rate and format in the order of the native's arguments, 2 being
  // 16-bit mono. The native leaves its result in their place, and create() leaves it on the stack,
  // since call() and input() work on the word on top.
  int32_t create(int device)
  {
    MMpush(&m, ITOO(7));
    MMpush(&m, ITOO(device));
    MMpush(&m, ITOO(22000));
    MMpush(&m, ITOO(2));
    EXPECT_EQ(native("_CRAudioInput")(&m), 0);
    return MMget(&m, 0);
  }
  // Calls a one-argument native on the object on top; its result, rendered.
  std::string call(const char* name)
  {
    // Pushes a copy, which the native replaces with its result; the object's own word stays below
    // for the next call. The result is turned into text before it is pulled, while the stack still
    // holds on to a string.
    MMpush(&m, MMget(&m, 0));
    EXPECT_EQ(native(name)(&m), 0) << name;
    const int32_t r = MMget(&m, 0);
    std::string out = r == NIL ? "nil" : ISREF(r) ? scriptStringAt(&m, r) : std::to_string(OTOI(r));
    MMpull(&m);
    return out;
  }
  // The capture held by the pointer block on top.
  SAudioInput* input()
  {
    const int32_t w = MMget(&m, 0);
    if (!ISREF(w)) return nullptr;
    void* p;
    // The block stores the pointer as raw bytes, and memcpy reads it without relying on the
    // alignment or type of the machine's memory.
    memcpy(&p, MMstart(&m, OTOP(w)), sizeof p);
    return static_cast<SAudioInput*>(p);
  }
};

TEST_F(AudioCaptureTest, TheCaptureBufferAnswersAtMostAReadAndKeepsTheTailAfterAStop)
{
  const std::string ramp = audioPluginTestDir() + "/plugin-ramp.raw";
  {
    // Four seconds at 22000 Hz in 16-bit mono, 176000 bytes. The samples count from 1 to 60000 and
    // start over, so none is zero.
    std::string pcm(22000 * 4 * 2, '\0');
    for (size_t i = 0; i < pcm.size() / 2; i++) {
      const uint16_t v = static_cast<uint16_t>(i % 60000 + 1);
      memcpy(&pcm[i * 2], &v, 2);
    }
    FILE* out = fopen(ramp.c_str(), "wb");
    fwrite(pcm.data(), 1, pcm.size(), out);
    fclose(out);
  }
  ASSERT_NE(create(-1), NIL);
  SAudioInput* in = input();
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(call("_AudioGetCaptureBuffer"), "nil") << "nothing captured yet";
  EXPECT_EQ(call("_AudioStartCapture"), "0");
  // Plays the file into the sink in the background while the test goes on; the wait near the end
  // makes sure that it is over before the test is.
  const int feeder = audioFeedSink(0, ramp);
  // Unread until more than a read waits: one read answers 19,200 bytes.
  ASSERT_TRUE(pumpUntil([&] { return in->Capture()->getCurrentCapturedAudioSize() > 19200 * 3 / 2; }));
  EXPECT_EQ(call("_AudioGetCaptureBuffer").size(), 19200u);
  // Stopped: what is left is answered until read, then nil.
  EXPECT_EQ(call("_AudioStopCapture"), "0");
  // Taken after the stop, when no more data comes in, so the sum of the reads can be held against
  // it exactly.
  const unsigned int left = in->Capture()->getCurrentCapturedAudioSize();
  ASSERT_GT(left, 0u);
  size_t got = 0;
  // Captured data is made of 2-byte samples, so a read can't be the three bytes "nil", and the
  // text is a fit end mark.
  for (std::string b; (b = call("_AudioGetCaptureBuffer")) != "nil";) got += b.size();
  EXPECT_EQ(got, left);
  EXPECT_TRUE(audioWaitFeeder(feeder));
  EXPECT_EQ(call("_DSAudioInput"), "0");
  // The object is destroyed but its word is still on the stack: the call has to answer nil.
  EXPECT_EQ(call("_AudioGetCaptureBuffer"), "nil");
}

TEST_F(AudioCaptureTest, RunningCapturesStopAtPauseAndStartAtResume)
{
  ASSERT_NE(create(1), NIL);
  SAudioInput* idle = input();
  // Takes the word of the idle capture off, so the next one is on top for call(). The capture
  // itself lives on, and the test goes on reading it through the pointer.
  MMpull(&m);
  ASSERT_NE(create(-1), NIL);
  SAudioInput* in = input();
  ASSERT_TRUE(in && idle);
  EXPECT_EQ(call("_AudioStartCapture"), "0");
  sm()->Pause();
  EXPECT_FALSE(in->GetState());
  // The pause notes which captures were running. The idle one gets no such mark, so the resume
  // must leave it stopped.
  EXPECT_TRUE(in->GetResumeState());
  EXPECT_FALSE(idle->GetResumeState());
  sm()->Resume();
  EXPECT_TRUE(in->GetState());
  EXPECT_FALSE(idle->GetState());
  // The state is just a flag; bytes coming in show that the device really records again.
  ASSERT_TRUE(pumpUntil([&] { return in->Capture()->getCurrentCapturedAudioSize() > 0; }));
}

}  // namespace
