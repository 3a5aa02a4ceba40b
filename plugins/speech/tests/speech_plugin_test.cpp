// The speech package in process: its registration, every hook with posted
// payloads and the serials that keep an old object's events from a new one
// at the same address, the natives' arguments and lines, the heap over
// thousands of objects with voices, and speaking through script callbacks
// on the script-event queue's thread.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "kernel/event.h"
#include "plugins/plugin.h"
#include "plugins/speech/recognition.h"
#include "plugins/speech/speech_events.h"
#include "plugins/speech/speech_plugin.h"
#include "plugins/speech/tests/speech_test_support.h"
#include "plugins/tests/plugin_queue_harness.h"
#include "support/config.h"
#include "tests/support/deadline.h"

// Loads the speech plug-in into a test kernel, drives it with short scripts and compares what the
// scripts keep, what is logged and which objects are live. Events reach the script callbacks by
// two routes: posted by hand under an object's address and serial, or raised by an engine that
// really speaks. Both wait on the queue until turn or pumpUntil runs it, and callbacks turn them
// into text through _keep. The fixture owns the state the tests share: a temporary program
// directory, a voice and the kernel's globals. Objects have to go before the plug-in is unloaded.
extern const PluginEntry kivoPlugin_speech;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// This configuration names no sample rate, yet the natives test expects 22050 from a voice loaded
// with it, the same figure an object without a voice reports.
constexpr const char* kPlainVoice = R"({"espeak": {"voice": "en-us"}, "num_speakers": 1})";
// The recognition tests need this model on the machine. Nothing skips them when it is absent:
// _CRRecognition2 would give nil and they would fail.
constexpr const char* kDebianModel = "/usr/share/pocketsphinx/model/en-us/model";

// Fixture that loads the plug-in anew for each test and supplies the script callbacks. Tests
// usually call prepare, then call a script function, then live to get the address and serial that
// SpeechTestPost needs.
class SpeechPluginTest : public PluginQueueTest {
 public:
  // The order matters: the recorder, the program directory and the event count must all be in
  // place before the load, because loading is what registers the package and numbers its events.
  void SetUp() override
  {
    PluginQueueTest::SetUp();
    // Loading registers through this slot, so the recorder has to be installed first for
    // pluginRecord to hold the rows the registration test reads.
    table_.slot[40] = reinterpret_cast<void*>(&pluginRegisterRecorder);
    // Types recorded by an earlier load would otherwise stand beside this one's, and the
    // registration test compares the whole list.
    pluginRecord().types.clear();
    // The executable's directory, with espeak-ng's data where the target
    // needs a copy of its own.
    appDir_ = makeTempDir("speech-app");
    // An empty directory name means no link is needed. Otherwise the data must appear as
    // piper/espeak-ng-data below the program directory, and a failed link ends the setup before
    // the plug-in loads.
    if (!speechDataDir().empty()) {
      mkdir((appDir_ + "/piper").c_str(), 0755);
      ASSERT_EQ(symlink(speechDataDir().c_str(), (appDir_ + "/piper/espeak-ng-data").c_str()), 0);
    }
    snprintf(execpath, sizeof execpath, "%s", appDir_.c_str());
    // Taken before the load, so the plug-in's first event must be this value plus one.
    eventBefore_ = nbuserev;
    // The default logger is process-wide. Keeping it here lets TearDown put it back for the next
    // test, whatever was installed in between.
    savedLogger_ = spdlog::default_logger();
    ASSERT_EQ(loadPlugin(kivoPlugin_speech.load), 0);
    voice_ = std::make_unique<VoiceFiles>(kPlainVoice);
  }
  // Undoes the setup from the inside out: objects, plug-in, queued events, event state, logger,
  // files and finally the base fixture, whose queue the earlier steps still use.
  void TearDown() override
  {
    destroyAll();  // objects first: their threads end
    OBJinit();
    kivoPlugin_speech.unload();
    // Runs whatever is still queued before the event state is reset beneath it.
    turn();
    speechEventsReset();
    spdlog::set_default_logger(savedLogger_);
    voice_.reset();
    removeTree(appDir_);
    PluginQueueTest::TearDown();
  }

  // Every object of the test's channel, as the kernel ends a channel.
  void destroyAll() { OBJdelChn(&m, ITOO(7)); }

  // Everything kept so far, in order. A kept nil becomes "<nil>", which tells it from an empty
  // string in the comparisons.
  std::vector<std::string> keptTexts()
  {
    std::vector<std::string> out;
    for (const auto& k : kept()) out.push_back(k.value_or("<nil>"));
    return out;
  }
  // Matches a whole kept entry and passes over nil ones. It serves mostly as the condition for
  // pumpUntil, so it is asked again after more events have run.
  bool keptHas(const std::string& text)
  {
    for (const auto& k : kept())
      if (k && *k == text) return true;
    return false;
  }
  bool keptStarts(const std::string& prefix)
  {
    // Searching backwards from position 0 can match only at the very start, so a prefix further
    // inside an entry does not count.
    for (const auto& k : kept())
      if (k && k->rfind(prefix, 0) == 0) return true;
    return false;
  }
  // Makes a script string literal. Nothing is escaped, so the text must hold no quotation marks or
  // backslashes.
  std::string q(const std::string& s) { return "\"" + s + "\""; }
  // The one live object of the plug-in and its serial.
  std::pair<void*, uint64_t> live()
  {
    std::map<const void*, uint64_t> all = SpeechTestLive();
    // EXPECT and not ASSERT, since ASSERT returns without a value and this method has one to
    // return. The empty case below therefore still has to be handled, and callers see a null
    // object.
    EXPECT_EQ(all.size(), 1u);
    if (all.empty()) return {nullptr, 0};
    return {const_cast<void*>(all.begin()->first), all.begin()->second};
  }

  // Callbacks that keep what they get as one line each.
  static constexpr const char* kCallbacks =
      "typeof sp = ObjSpeech;;\n"
      "typeof rc = ObjRecognition;;\n"
      "fun item(t) = let t -> [n ms] in strcat strcat n \" \" itoa ms;;\n"
      "fun items(l) = if l == nil then \"\" else let l -> [h t] in strcat strcat strcat \"[\" item h \"]\" items t;;\n"
      "fun fl(f) = if f == nil then \"nil\" else ftoa f;;\n"
      "fun alt(t) = let t -> [s c] in strcat strcat s \" \" fl c;;\n"
      "fun alts(l) = if l == nil then \"\" else let l -> [h t] in strcat strcat strcat \"[\" alt h \"]\" alts t;;\n"
      "fun start(o, u) = _keep strcat \"start \" u;;\n"
      "fun end(o, u) = _keep strcat \"end \" u;;\n"
      "fun text(o, u, s) = _keep strcat \"text \" s;;\n"
      "fun rstart(o, u) = _keep strcat \"start \" u;;\n"
      "fun rend(o, u) = _keep strcat \"end \" u;;\n"
      "fun rtext(o, u, s) = _keep strcat \"text \" s;;\n"
      "fun ext(o, u, s, ms) = _keep strcat strcat strcat \"ext \" s \" \" itoa ms;;\n"
      "fun ph(o, u, p) = _keep strcat \"ph \" itoa p;;\n"
      "fun vis(o, u, p) = _keep strcat \"vis \" itoa p;;\n"
      "fun pre(o, u, l) = _keep strcat \"pre \" if l == nil then \"nil\" else items l;;\n"
      "fun buf(o, u, b) = (_keep b; 0);;\n"
      "fun cu(o, u, n, v, ms) = _keep strcat strcat strcat strcat strcat \"cu \" n \" \" v \" \" itoa ms;;\n"
      "fun word(o, u, s) = _keep \"word\";;\n"
      "fun part(o, u, s) = _keep strcat \"part \" s;;\n"
      "fun talts(o, u, l) = _keep strcat \"alts \" if l == nil then \"nil\" else alts l;;\n"
      "fun callbacks() =\n"
      "  _CBSpeechStart sp @start \"s\"; _CBSpeechEnd sp @end \"s\"; _CBSpeechText sp @text 0;\n"
      "  _CBSpeechTextExt sp @ext 0; _CBSpeechPhoneme sp @ph 0; _CBSpeechViseme sp @vis 0;\n"
      "  _CBSpeechVisemePreston sp @pre 0; _CBSpeechBuffer sp @buf 0; _CBSpeechCustom sp @cu 0;\n"
      "  _CBSpeechWord sp @word 0; 0;;\n"
      "fun recallbacks() =\n"
      "  _CBRecognitionStart rc @rstart \"r\"; _CBRecognitionEnd rc @rend \"r\"; _CBRecognitionText rc @rtext 0;\n"
      "  _CBRecognitionPartialText rc @part 0; _CBRecognitionTextsAlt rc @talts 0; 0;;\n";

  // Loads the callbacks and source for call().
  void prepare(const std::string& source)
  {
    // Starts from a new script environment, so variables and functions of an earlier script are
    // gone. The callbacks come before the source because the source uses sp, rc and the functions
    // they declare.
    freshEnvironment();
    ASSERT_EQ(load(std::string(kCallbacks) + source), 0);
  }
  std::string voiceModel() { return q(voice_->model); }

  std::string appDir_;
  int eventBefore_ = 0;
  // Owns the voice's files for the whole test, as the scripts refer to them by path when they load
  // the model.
  std::unique_ptr<VoiceFiles> voice_;
  std::shared_ptr<spdlog::logger> savedLogger_;
};

// ---- registration ----------------------------------------------------------------------------

TEST_F(SpeechPluginTest, RegistersTypesEventsAndThePackageInOrderAndLogsNothing)
{
  EXPECT_EQ(pluginRecord().package, "SpeechEngine");
// Splices the callback's own arguments after the object and the user value. SCB(" S I") gives "fun
// [ObjSpeech fun [ObjSpeech u0 S I] u1 u0] ObjSpeech", so u0 ties the user value's type to the
// callback and u1 leaves its result free.
#define SCB(args) "fun [ObjSpeech fun [ObjSpeech u0" args "] u1 u0] ObjSpeech"
#define RCB(args) "fun [ObjRecognition fun [ObjRecognition u0" args "] u1 u0] ObjRecognition"
  // For functions the number is the argument count, as in 3 for a callback setter: object,
  // function, user value. Names, type strings and order are compared letter for letter, so the
  // spelling "Recogntion" is part of what scripts depend on.
  const std::vector<RegisteredRow> rows = {
      {"ObjSpeech", -3, "", 0},
      {"ObjRecognition", -3, "", 0},
      {"_CRSpeech", 1, "fun [Chn] ObjSpeech", 0},
      {"_DSSpeech", 1, "fun [ObjSpeech] I", 0},
      {"_SetSpeechText", 2, "fun [ObjSpeech S] I", 0},
      {"_AddSpeechText", 2, "fun [ObjSpeech S] I", 0},
      {"_SetSpeechVolume", 2, "fun [ObjSpeech I] I", 0},
      {"_GetSpeechVolume", 1, "fun [ObjSpeech] I", 0},
      {"_SetSpeechRate", 2, "fun [ObjSpeech I] I", 0},
      {"_GetSpeechRate", 1, "fun [ObjSpeech] I", 0},
      {"_PlaySpeech", 1, "fun [ObjSpeech] I", 0},
      {"_PauseSpeech", 1, "fun [ObjSpeech] I", 0},
      {"_ResumeSpeech", 1, "fun [ObjSpeech] I", 0},
      {"_StopSpeech", 1, "fun [ObjSpeech] I", 0},
      {"_CBSpeechStart", 3, SCB(""), 0},
      {"_CBSpeechEnd", 3, SCB(""), 0},
      {"_GetSpeechVoices", 2, "fun [ObjSpeech I] [S r1]", 0},
      {"_GetSpeechVoice", 1, "fun [ObjSpeech] S", 0},
      {"_SetSpeechVoice", 2, "fun [ObjSpeech S] I", 0},
      {"_GetSpeechVoiceSampleRate", 1, "fun [ObjSpeech] I", 0},
      {"_SetSpeechVoiceModel", 2, "fun [ObjSpeech P] I", 0},
      {"_CBSpeechWord", 3, SCB(" S"), 0},
      {"_CBSpeechText", 3, SCB(" S"), 0},
      {"_CBSpeechTextExt", 3, SCB(" S I"), 0},
      {"_CBSpeechPhoneme", 3, SCB(" I"), 0},
      {"_CBSpeechViseme", 3, SCB(" I"), 0},
      {"_CBSpeechVisemePreston", 3, SCB(" [[S I] r1]"), 0},
      {"_CBSpeechBuffer", 3, SCB(" S"), 0},
      {"_CBSpeechCustom", 3, SCB(" S S I"), 0},
      {"_CRRecognition", 1, "fun [Chn] ObjRecognition", 0},
      {"_CRRecognition2", 3, "fun [Chn P S] ObjRecognition", 0},
      {"_DSRecognition", 1, "fun [ObjRecognition] I", 0},
      {"_FillRecognitionBuffer", 2, "fun [ObjRecognition S] I", 0},
      {"_ClearRecognitionBuffer", 1, "fun [ObjRecognition] I", 0},
      {"_CBRecognitionEnd", 3, RCB(""), 0},
      {"_CBRecognitionText", 3, RCB(" S"), 0},
      {"_CBRecognitionPartialText", 3, RCB(" S"), 0},
      {"_CBRecognitionTextsAlt", 3, RCB(" [[S F] r1]"), 0},
      {"_CBRecognitionStart", 3, RCB(""), 0},
      {"_SetRecogntionVolume", 2, "fun [ObjRecognition I] I", 0},
      {"_GetRecogntionVolume", 1, "fun [ObjRecognition] I", 0},
      {"_AddRecognitionWord", 3, "fun [ObjRecognition S S] I", 0},
      {"_ResetRecognitionWords", 1, "fun [ObjRecognition] I", 0},
      {"_SetRecogntionWordsConfidence", 2, "fun [ObjRecognition F] I", 0},
  };
#undef SCB
#undef RCB
  EXPECT_EQ(pluginRecord().rows, rows);
  // The leading 10 and 5 match the number of speech and recognition events in the loop below. An
  // event added to either type has to change both places.
  EXPECT_EQ(pluginRecord().types,
            (std::vector<RegisteredType>{{10, 1, "OBJSPEECHKIVO"}, {5, 1, "OBJRECOKIVO"}}));
  // Speech events START to CUSTOM, then recognition END to START.
  int next = eventBefore_;
  // The numbers must be consecutive: SPEECH_START_CB is eventBefore_ + 1 and RECOGNITION_START_CB,
  // the fifteenth, is eventBefore_ + 15. An event registered out of turn shifts those after it and
  // fails here.
  for (int e : {SPEECH_START_CB, SPEECH_END_CB, SPEECH_WORD_CB, SPEECH_TEXT_CB, SPEECH_TEXTEXT_CB,
                SPEECH_PHONEME_CB, SPEECH_VISEME_CB, SPEECH_VISEME_PRESTON_CB, SPEECH_BUFFER_CB, SPEECH_CUSTOM_CB,
                RECOGNITION_END_CB, RECOGNITION_TEXT_CB, RECOGNITION_PARTIAL_TEXT_CB, RECOGNITION_TEXTS_ALT_CB,
                RECOGNITION_START_CB})
    EXPECT_EQ(e, ++next);
  EXPECT_TRUE(lines().empty());
  // TearDown unloads once more, so this test also runs unload twice in a row.
  EXPECT_EQ(kivoPlugin_speech.unload(), 0);
  EXPECT_TRUE(lines().empty());
}

// ---- hooks -----------------------------------------------------------------------------------

TEST_F(SpeechPluginTest, HooksHandTheirPayloadsToTheCallbacks)
{
  Deadline d(120s, "hooks");
  // Playing is needed because text and phoneme events are dropped for an object that is not
  // playing. No speech text is set, so the lines kept below come from the posts alone.
  prepare("fun open() = set sp = _CRSpeech _channel; callbacks;\n"
          "  _SetSpeechVoiceModel sp _P " + voiceModel() + "; _PlaySpeech sp; 0;;\n");
  ASSERT_EQ(call("open"), 1);
  auto [object, serial] = live();
  ASSERT_NE(object, nullptr);
  // Builds a payload on the heap. Nothing in the test deletes it: the pointer is given away with
  // the post.
  auto text = [](const std::string& t, int32_t ms = 0) {
    auto* d = new cbData;
    d->text = t;
    d->milliseconds = ms;
    return d;
  };
  auto* visemes = new cbData;
  visemes->items = {{"MBP", 80}, {"E", 120}, {"rest", 40}};
  auto* bytes = new cbData;
  // The length is given because construction from a plain literal would stop at the first zero.
  // The callback must get all five bytes, including the two zeros at the end.
  bytes->bytes = std::string("a\0b\0\0", 5);
  SpeechTestPost(SPEECH_START_CB, object, serial, nullptr);
  SpeechTestPost(SPEECH_TEXT_CB, object, serial, text("Hello."));
  // A phoneme travels as the pointer value itself and not as a record: 0x259 is 512 + 80 + 9,
  // hence "ph 601" below.
  SpeechTestPost(SPEECH_PHONEME_CB, object, serial, reinterpret_cast<void*>(static_cast<intptr_t>(0x259)));
  // This event and SPEECH_WORD_CB further down have callbacks set but leave no line, so eleven
  // posts give nine entries.
  SpeechTestPost(SPEECH_VISEME_CB, object, serial, nullptr);
  SpeechTestPost(SPEECH_VISEME_PRESTON_CB, object, serial, visemes);
  // A record without items must reach the script as nil, not as a list with an empty element.
  SpeechTestPost(SPEECH_VISEME_PRESTON_CB, object, serial, new cbData);
  SpeechTestPost(SPEECH_BUFFER_CB, object, serial, bytes);
  SpeechTestPost(SPEECH_CUSTOM_CB, object, serial, new SpeechCustomTag{"wave", "1", 250});
  SpeechTestPost(SPEECH_WORD_CB, object, serial, nullptr);
  SpeechTestPost(SPEECH_TEXTEXT_CB, object, serial, text("Hello.", 1234));
  SpeechTestPost(SPEECH_END_CB, object, serial, nullptr);
  // The end event was posted last, so once its line is there the earlier ones have been through
  // the queue as well.
  ASSERT_TRUE(pumpUntil([&] { return keptHas("end s"); }));
  EXPECT_EQ(keptTexts(), (std::vector<std::string>{"start s", "text Hello.", "ph 601",
                                                    "pre [MBP 80][E 120][rest 40]", "pre nil",
                                                    std::string("a\0b\0\0", 5), "cu wave 1 250",
                                                    "ext Hello. 1234", "end s"}));
}

// Covers the recognition side with posted events alone: no audio is fed in, so the lines depend on
// the payloads and not on what the model hears.
TEST_F(SpeechPluginTest, RecognitionHooksAndAlternativesWithTheirConfidences)
{
  Deadline d(300s, "recognition hooks");
  prepare(std::string("fun open() = set rc = _CRRecognition2 _channel _P ") + q(kDebianModel) +
          " \"\"; recallbacks;;\n");
  ASSERT_EQ(call("open"), 1);
  auto [object, serial] = live();
  ASSERT_NE(object, nullptr);
  auto text = [](const std::string& t) {
    auto* d = new cbData;
    d->text = t;
    return d;
  };
  auto* alts = new cbData;
  // NaN stands for a missing confidence and must arrive as nil, while its text stays in the list.
  // The values 0.75 and 0.125 are exact in binary, so their printed form is exact too.
  alts->alternatives = {new pTextRec{"turn on", 0.75f}, new pTextRec{"turn off", std::nanf("")},
                        new pTextRec{"tern", 0.125f}};
  SpeechTestPost(RECOGNITION_START_CB, object, serial, nullptr);
  SpeechTestPost(RECOGNITION_PARTIAL_TEXT_CB, object, serial, text("turn"));
  SpeechTestPost(RECOGNITION_TEXTS_ALT_CB, object, serial, alts);
  SpeechTestPost(RECOGNITION_TEXTS_ALT_CB, object, serial, new cbData);
  SpeechTestPost(RECOGNITION_TEXT_CB, object, serial, text("turn on"));
  SpeechTestPost(RECOGNITION_END_CB, object, serial, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return keptHas("end r"); }));
  EXPECT_EQ(keptTexts(), (std::vector<std::string>{"start r", "part turn", "alts [turn on 0.75][turn off nil][tern 0.125]",
                                                    "alts nil", "text turn on", "end r"}));
}

// Walks one object through its states, then makes a second. The kept list is compared whole after
// each step, so a single stray event shows up at once.
TEST_F(SpeechPluginTest, EventsForObjectsGoneStoppedOrNewAtTheSameAddressFireNothing)
{
  Deadline d(120s, "stale events");
  prepare("fun open() = set sp = _CRSpeech _channel; callbacks;\n"
          "  _SetSpeechVoiceModel sp _P " + voiceModel() + "; 0;;\n"
          "fun play() = _PlaySpeech sp;;\n"
          "fun stop() = _StopSpeech sp;;\n"
          "fun close() = _DSSpeech sp;;\n"
          "fun later(o, u, s) = _keep strcat \"later \" s;;\n"
          "fun noCallback() = set sp = _CRSpeech _channel; _SetSpeechVoiceModel sp _P " + voiceModel() +
          "; _PlaySpeech sp;;\n");
  auto text = [](const std::string& t) {
    auto* d = new cbData;
    d->text = t;
    return d;
  };
  // Not playing: records dropped, start and end still fire.
  ASSERT_EQ(call("open"), 1);
  auto [object, serial] = live();
  // The object has not been told to play, so these two are dropped, while the start event after
  // them still fires.
  SpeechTestPost(SPEECH_TEXT_CB, object, serial, text("never"));
  SpeechTestPost(SPEECH_PHONEME_CB, object, serial, nullptr);
  SpeechTestPost(SPEECH_START_CB, object, serial, nullptr);
  // A fixed turn of the queue and not a wait: most of these events should leave nothing behind to
  // wait for.
  turn();
  EXPECT_EQ(keptTexts(), (std::vector<std::string>{"start s"}));
  // Playing, but posted under another serial.
  ASSERT_EQ(call("play"), 1);
  // The address is right and only the serial is off by one, which is what an event for a former
  // object at a reused address looks like. Both must be dropped, and the one with the true serial
  // must pass.
  SpeechTestPost(SPEECH_TEXT_CB, object, serial + 1, text("old"));
  SpeechTestPost(SPEECH_END_CB, object, serial - 1, nullptr);
  SpeechTestPost(SPEECH_TEXT_CB, object, serial, text("now"));
  turn();
  EXPECT_EQ(keptTexts(), (std::vector<std::string>{"start s", "text now"}));
  // Destroyed in the frame its events wait in.
  SpeechTestPost(SPEECH_TEXT_CB, object, serial, text("gone"));
  SpeechTestPost(SPEECH_END_CB, object, serial, nullptr);
  // The two events are already queued when the object goes. They are dispatched only in the turn
  // below and must then find no live object.
  ASSERT_EQ(call("close"), 1);
  EXPECT_TRUE(SpeechTestLive().empty());
  turn();
  EXPECT_EQ(keptTexts(), (std::vector<std::string>{"start s", "text now"}));
  // A new object, whatever its address, never gets the old one's events.
  clearOutput();
  ASSERT_EQ(call("noCallback"), 1);
  auto [second, secondSerial] = live();
  EXPECT_NE(secondSerial, serial);
  // The first post fails on its serial. The second has the right serial and a playing object, but
  // no callback is set, so it too must leave nothing.
  SpeechTestPost(SPEECH_TEXT_CB, second, serial, text("old"));
  SpeechTestPost(SPEECH_TEXT_CB, second, secondSerial, text("no callback"));
  turn();
  EXPECT_TRUE(kept().empty());
}

// The viseme setter runs after the Preston one, so if they shared a place the later function would
// replace the earlier and the "pre" line would be lost.
TEST_F(SpeechPluginTest, VisemeAndPrestonSettersKeepTheirReflexesApart)
{
  prepare("fun open() = set sp = _CRSpeech _channel; _SetSpeechVoiceModel sp _P " + voiceModel() +
          "; _PlaySpeech sp;\n"
          "  _CBSpeechVisemePreston sp @pre 0; _CBSpeechViseme sp @vis 0; 0;;\n");
  ASSERT_EQ(call("open"), 1);
  auto [object, serial] = live();
  auto* visemes = new cbData;
  visemes->items = {{"AI", 10}};
  SpeechTestPost(SPEECH_VISEME_CB, object, serial, nullptr);
  SpeechTestPost(SPEECH_VISEME_PRESTON_CB, object, serial, visemes);
  ASSERT_TRUE(pumpUntil([&] { return !kept().empty(); }));
  // One more turn, so that a late extra line would be seen and not missed by stopping at the
  // first.
  turn();
  EXPECT_EQ(keptTexts(), (std::vector<std::string>{"pre [AI 10]"}));
}

// The first sentence's text callback destroys the object while two sentences are still to come.
// Exactly one "bye" may be kept, which shows that the remaining events find no object.
TEST_F(SpeechPluginTest, DestroyingTheObjectInItsOwnCallbackIsSafe)
{
  Deadline d(120s, "destroy in callback");
  prepare("fun bye(o, u, s) = (_keep strcat \"bye \" s; _DSSpeech o; 0);;\n"
          "fun open() = set sp = _CRSpeech _channel; _SetSpeechVoiceModel sp _P " + voiceModel() +
          ";\n  _CBSpeechText sp @bye 0; _SetSpeechText sp \"One. Two. Three.\"; _PlaySpeech sp; 0;;\n");
  ASSERT_EQ(call("open"), 1);
  ASSERT_TRUE(pumpUntil([&] { return SpeechTestLive().empty(); }));
  turn();
  EXPECT_EQ(keptTexts(), (std::vector<std::string>{"bye One."}));
  EXPECT_TRUE(std::find(lines().begin(), lines().end(), LoggedLine{16, "ObjSpeech destroyed.\n"}) != lines().end());
}

// Pausing straight after playing makes a phoneme event of value 0, which the test waits for before
// it resumes. No "vis 0" may go with it.
TEST_F(SpeechPluginTest, PausingGivesThePhonemeCallbackZeroAndTheVisemeCallbackNothing)
{
  Deadline d(120s, "pause");
  prepare("fun open() = set sp = _CRSpeech _channel; callbacks; _SetSpeechVoiceModel sp _P " + voiceModel() +
          ";\n  _SetSpeechText sp \"One. Two.\"; _PlaySpeech sp; _PauseSpeech sp;;\n"
          "fun resume() = _ResumeSpeech sp;;\n");
  ASSERT_EQ(call("open"), 1);
  ASSERT_TRUE(pumpUntil([&] { return keptHas("ph 0"); }));
  ASSERT_EQ(call("resume"), 1);
  ASSERT_TRUE(pumpUntil([&] { return keptHas("end s"); }));
  EXPECT_FALSE(keptHas("vis 0"));
  // Only a prefix is compared because the milliseconds vary. The two spaces are right: the second
  // sentence keeps its leading space, so its text is " Two.".
  EXPECT_TRUE(keptStarts("ext  Two. "));
}

// ---- natives ---------------------------------------------------------------------------------

TEST_F(SpeechPluginTest, NativesCheckTheirArgumentsAndObjects)
{
  const std::string model = voiceModel();
  const std::string made = "let _CRSpeech _channel -> s in ";
  // Opens a parenthesis that the case itself must close, which is why expressions built on this or
  // on recoGone end in ")".
  const std::string gone = "let _CRSpeech _channel -> s in (_DSSpeech s; ";
  const std::string reco = std::string("let _CRRecognition2 _channel _P ") + q(kDebianModel) + " \"\" -> r in ";
  const std::string recoGone = reco + "(_DSRecognition r; ";
  const LoggedLine nilS{16, "ObjSpeech NIL\n"}, nilR{16, "ObjRecognition NIL\n"},
      destroyedS{16, "ObjSpeech destroyed.\n"}, destroyedR{16, "ObjRecognition destroyed.\n"},
      unitOn{16, "Initialized piper (ref count 1)\n"}, unitOff{16, "Terminated piper (ref count 0)\n"};
  // The result is compared in printed form, where strings carry their quotes; the voice name is
  // therefore expected as q(voice_->model).
  struct Case {
    std::string expression, result;
    std::vector<LoggedLine> lines;  // exactly these, in order
  } cases[] = {
      {"_DSSpeech nil", "nil", {nilS}},
      {"_DSSpeech _CRSpeech _channel", "1", {destroyedS}},
      {"_SetSpeechText nil \"x\"", "nil", {nilS}},
      {made + "_SetSpeechText s nil", "1", {}},
      {made + "_AddSpeechText s \"x\"", "1", {}},
      {gone + "_SetSpeechText s \"x\")", "nil", {destroyedS}},
      {gone + "_PlaySpeech s)", "nil", {destroyedS}},
      {gone + "_GetSpeechRate s)", "nil", {destroyedS}},
      {"_SetSpeechRate nil 1", "nil", {nilS}},
      {made + "_SetSpeechRate s nil", "nil", {nilS}},
      {made + "(_SetSpeechRate s 3; _GetSpeechRate s)", "3", {}},
      {made + "_GetSpeechRate s", "0", {}},
      {"_GetSpeechRate nil", "nil", {nilS}},
      {made + "_SetSpeechVolume s 5", "nil", {{16, "ObjSpeech Not implemented\n"}}},
      {made + "_SetSpeechVolume s nil", "nil", {nilS}},
      {"_SetSpeechVolume nil 5", "nil", {nilS}},
      {made + "_GetSpeechVolume s", "nil", {{16, "ObjSpeech Not implemented\n"}}},
      {"_GetSpeechVolume nil", "nil", {nilS}},
      {made + "_PlaySpeech s", "1", {}},
      {made + "_PauseSpeech s", "1", {}},
      {made + "_ResumeSpeech s", "1", {}},
      {made + "_StopSpeech s", "1", {}},
      {"_StopSpeech nil", "nil", {nilS}},
      {made + "_SetSpeechVoiceModel s nil", "nil", {{16, "Voice file is NIL\n"}}},
      {"_SetSpeechVoiceModel nil nil", "nil", {nilS}},
      {made + "_SetSpeechVoiceModel s _P \"\"", "nil", {}},
      {made + "(_SetSpeechVoiceModel s _P " + model + "; _GetSpeechVoice s)", q(voice_->model), {unitOn, unitOff}},
      {made + "_GetSpeechVoice s", "nil", {}},
      {made + "_GetSpeechVoiceSampleRate s", "22050", {}},
      {made + "(_SetSpeechVoiceModel s _P " + model + "; _GetSpeechVoiceSampleRate s)", "22050", {unitOn, unitOff}},
      {made + "_SetSpeechVoice s nil", "nil", {}},
      {made + "_SetSpeechVoice s \"\"", "nil", {}},
      {made + "_SetSpeechVoice s \"f1\"", "1", {}},
      {"_SetSpeechVoice nil \"f1\"", "nil", {nilS}},
      {made + "_GetSpeechVoices s 0", "nil", {}},
      {made + "(_SetSpeechVoiceModel s _P " + model + "; _GetSpeechVoices s nil)", "nil", {unitOn, unitOff}},
      {"_GetSpeechVoices nil 0", "nil", {nilS}},
      {"_CRRecognition _channel", "nil", {{2, "_CRRecognition is deprecated, use _CRRecognition2 instead.\n"}}},
      {"_CRRecognition2 _channel nil \"\"", "nil", {}},
      {std::string("_CRRecognition2 _channel _P ") + q(kDebianModel) + " nil", "nil", {}},
      {"_CRRecognition2 _channel _P " + q(appDir_ + "/none/model") + " \"\"", "nil",
       {{16, "_CRRecognition2 failed!\n"}}},
      {"_DSRecognition nil", "nil", {}},
      {reco + "_DSRecognition r", "1", {destroyedR}},
      {recoGone + "_FillRecognitionBuffer r \"ab\")", "nil", {destroyedR}},
      {"_FillRecognitionBuffer nil \"ab\"", "nil", {nilR}},
      {reco + "_FillRecognitionBuffer r nil", "nil", {}},
      {reco + "_FillRecognitionBuffer r \"abcd\"", "1", {}},
      {reco + "_ClearRecognitionBuffer r", "1", {}},
      {"_ClearRecognitionBuffer nil", "nil", {nilR}},
      {reco + "_GetRecogntionVolume r", "-1", {}},
      {reco + "_SetRecogntionVolume r 3", "1", {}},
      {"_GetRecogntionVolume nil", "nil", {nilR}},
      {recoGone + "_GetRecogntionVolume r)", "nil", {destroyedR}},
      {reco + "_AddRecognitionWord r \"k\" \"hello\"", "1", {}},
      {reco + "_AddRecognitionWord r \"\" \"hello\"", "nil", {}},
      {reco + "_AddRecognitionWord r \"k\" \"\"", "nil", {}},
      {reco + "_AddRecognitionWord r nil \"hello\"", "nil", {}},
      {reco + "_AddRecognitionWord r \"k\" nil", "nil", {}},
      {"_AddRecognitionWord nil \"k\" \"hello\"", "nil", {nilR}},
      {reco + "_ResetRecognitionWords r", "1", {}},
      {reco + "_SetRecogntionWordsConfidence r 0.5", "1", {}},
      {"_SetRecogntionWordsConfidence nil 0.5", "nil", {nilR}},
  };
  for (const Case& c : cases) {
    clearOutput();
    EXPECT_EQ(run(std::string(kCallbacks) + "fun main() = " + c.expression + ";;"), c.result) << c.expression;
    // Ending the objects also releases their voices, which logs the unitOff line that the cases
    // with a model expect. It also takes the count back to 0, so the next such case starts again
    // at 1.
    destroyAll();  // every object made goes before the lines are read
    // Drops the "destroyed" lines from both sides, because an object ended by destroyAll logs one
    // just as _DSSpeech does. The remaining lines must agree exactly and in order.
    auto withoutDestroyLines = [&](const std::vector<LoggedLine>& all) {
      std::vector<LoggedLine> out;
      for (const LoggedLine& l : all)
        if (l != destroyedS && l != destroyedR) out.push_back(l);
      return out;
    };
    EXPECT_EQ(withoutDestroyLines(lines()), withoutDestroyLines(c.lines)) << c.expression;
  }
}

// Values below zero and nil become 0, but there is no upper limit: 2.0 stays 2. The script writes
// the negative value as a subtraction.
TEST_F(SpeechPluginTest, WordConfidencesAreClampedAtZeroOnly)
{
  struct Case {
    std::string value;
    float expected;
  } cases[] = {{"(0.0 -. 0.5)", 0.f}, {"2.0", 2.f}, {"0.0", 0.f}, {"nil", 0.f}, {"0.25", 0.25f}};
  for (const Case& c : cases) {
    EXPECT_EQ(run(std::string(kCallbacks) + "fun main() = let _CRRecognition2 _channel _P " + q(kDebianModel) +
                  " \"\" -> r in _SetRecogntionWordsConfidence r " + c.value + ";;"),
              "1")
        << c.value;
    auto [object, serial] = live();
    ASSERT_NE(object, nullptr);
    // Read from the object itself, as the package registers a setter for this value but no getter.
    // The cast holds because the script made a Recognition and nothing else.
    EXPECT_FLOAT_EQ(static_cast<Recognition*>(object)->grammarConfidence(), c.expected) << c.value;
    // live expects exactly one object, so this one has to go before the next case makes its own.
    destroyAll();
  }
}

TEST_F(SpeechPluginTest, ABadModelDirectoryIsNamedInTheLogBeforeTheFailure)
{
  LogCapture log;
  EXPECT_EQ(run(std::string(kCallbacks) + "fun main() = _CRRecognition2 _channel _P " + q(appDir_ + "/none/model") +
                " \"\";;"),
            "nil");
  const std::string text = log.text();
  // The script passes a path ending in /none/model, and the log must name the directory above it,
  // /none.
  const size_t model = text.find("Speech recognition failed to load model in " + appDir_ + "/none\n");
  const size_t failed = text.find("_CRRecognition2 failed!\n");
  EXPECT_NE(model, std::string::npos) << text;
  EXPECT_NE(failed, std::string::npos) << text;
  EXPECT_LT(model, failed) << text;
  EXPECT_TRUE(SpeechTestLive().empty());
}

// Compares heap use around a thousand create, load and destroy cycles. The script destroys each
// object itself, so any growth is memory left behind by a cycle.
TEST_F(SpeechPluginTest, ThousandsOfObjectsWithVoicesKeepTheHeapFlat)
{
  Deadline d(170s, "objects with voices");
  prepare("fun round(n) = let 0 -> i in (\n"
          "  while i < n do (let _CRSpeech _channel -> s in (_SetSpeechVoiceModel s _P " + voiceModel() +
          "; _DSSpeech s); set i = i + 1);\n"
          "  i);;\n");
  // Rounds of 100 objects, the lines they log dropped after each.
  auto rounds = [&](int count) {
    for (int r = 0; r < count; ++r) {
      ASSERT_EQ(call("round", {100}), 1);
      EXPECT_EQ(result, "100");
      clearOutput();
    }
  };
  // Two hundred objects first, so that buffers and caches filled once are already part of the
  // baseline.
  rounds(2);
  const size_t before = heapInUse();
  rounds(10);
  const size_t after = heapInUse();
  // Each voice load kept about 1.3 KB of espeak-ng's for good: 1.3 MB here.
  EXPECT_LT(after, before + 64 * 1024) << (static_cast<double>(after) - before) / 1000 << " bytes more an object";
  EXPECT_TRUE(SpeechTestLive().empty());
}

// OBJcreate refusing every object.
int refusingCreate(Mmachine*, int, int64_t, int, int64_t) { return -7; }

TEST_F(SpeechPluginTest, AnObjectTheKernelRefusesIsDestroyedWithItsThread)
{
  // Replaces the kernel's create call in the table, so the refusal comes after the native has an
  // object of its own to give up.
  table_.slot[33] = reinterpret_cast<void*>(&refusingCreate);
  for (const std::string& expression :
       {std::string("_CRSpeech _channel"), "_CRRecognition2 _channel _P " + q(kDebianModel) + " \"\""}) {
    freshEnvironment();
    ASSERT_EQ(load(std::string(kCallbacks) + "fun main() = " + expression + ";;"), 0);
    EXPECT_NE(call("main"), 1) << expression;  // the status is the script's error
    // The script never got a handle, so nobody else could destroy the object; the native itself
    // must have taken it out of the live set.
    EXPECT_TRUE(SpeechTestLive().empty()) << expression;
  }
}

// ---- speaking through the package ------------------------------------------------------------

TEST_F(SpeechPluginTest, ASentenceReachesTheCallbacksInOrder)
{
  Deadline d(120s, "speaking");
  // Speaks for real, with a custom tag before the second sentence, so the order comes from the
  // engine and not from posts.
  prepare("fun open() = set sp = _CRSpeech _channel; callbacks; _SetSpeechVoiceModel sp _P " + voiceModel() +
          ";\n  _SetSpeechText sp \"Hi. [wave=2]Bye.\"; _PlaySpeech sp; 0;;\n");
  ASSERT_EQ(call("open"), 1);
  ASSERT_TRUE(pumpUntil([&] { return keptHas("end s"); }));
  // Runs of phonemes as one "ph", the samples as "buf", times left out.
  std::vector<std::string> order;
  for (const std::string& k : keptTexts()) {
    // Entries without a space, such as most sample data, give themselves as the head and fall
    // through to "buf". A "vis" or "word" line would become "buf" as well and upset the expected
    // order.
    const std::string head = k.substr(0, k.find(' '));
    std::string shown = k;
    if (head == "ph" || head == "pre" || head == "start" || head == "end") shown = head;
    else if (head == "ext" || head == "cu") shown = k.substr(0, k.rfind(' '));
    else if (head != "text") shown = "buf";
    // Only neighbouring phonemes are merged, since their number depends on the voice. Buffers are
    // not, so the list also requires exactly one per sentence.
    if (shown == "ph" && !order.empty() && order.back() == "ph") continue;
    order.push_back(shown);
  }
  // The start event follows the first sentence's phonemes and text and comes just before its
  // samples. The tag is reported between the second sentence's samples and its "ext" line, and
  // "end" comes once, last.
  EXPECT_EQ(order, (std::vector<std::string>{"ph", "pre", "text Hi.", "start", "buf", "ext Hi.", "ph", "pre",
                                             "text  Bye.", "buf", "cu wave 2", "ext  Bye.", "end"}));
  // The line of the unit is in the run's log.
  EXPECT_TRUE(std::find(lines().begin(), lines().end(), LoggedLine{16, "Initialized piper (ref count 1)\n"}) !=
              lines().end());
}

}  // namespace
