// "MediaPlayerToolkitEngine" in the script harness, the 2-D plug-in and the
// toolkit loaded: registration, every nil answer and log line, and real
// players on media made by ffmpeg, with their callbacks run from the
// kernel's event queue.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kernel/event.h"
#include "media_fixture.h"
#include "plugins/bitmaptoolkit/media/media_player.h"
#include "plugins/bitmaptoolkit/tests/bt_fixture.h"
#include "tests/support/deadline.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/peer_process.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Makes a script string literal for the fixture paths. Nothing is escaped, so the text must hold
// no quote or backslash.
std::string quote(const std::string& s) { return "\"" + s + "\""; }

// Puts this test's machine and event queue into the globals the natives work through. Player
// events wait in queue_ until pumpUntil() runs it, so the script callbacks run on the test's own
// thread, between two calls of the condition, and what they keep can be read without a lock.
class MediaNatives : public BtTest {
 protected:
  void SetUp() override
  {
    // The load is held back until the end of this method. By then mm, the event queue and the
    // recorder's slot are in place and the list of types is empty, so what is recorded comes from
    // this load.
    loadBt_ = false;
    BtTest::SetUp();
    savedMachine_ = mm;
    mm = &m;
    OBJservice = {&queue_, nullptr, nullptr, nullptr, nullptr};
    table_.slot[40] = reinterpret_cast<void*>(&pluginRegisterRecorder);
    pluginRecord().types.clear();
    loadToolkit();
  }
  void TearDown() override
  {
    // Players left by a test end with its channel.
    OBJdelChn(&m, ITOO(7));
    // The channel has to go first, while OBJservice and mm still point at this test's queue and
    // machine. Clearing them earlier would leave the players to end without either.
    OBJservice = {};
    mm = savedMachine_;
    BtTest::TearDown();
  }

  // Runs queued events until done() holds, or answers false once the limit has passed. done() is
  // asked before each slice, so it may do work of its own: several tests call a script function in
  // it to poll the player. It must therefore bear being called many times.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 60s)
  {
    const auto end = Steady::now() + limit;
    while (!done()) {
      if (Steady::now() > end) return false;
      // An io_context that has run out of work is stopped, and would run nothing more without a
      // restart. The 20 ms bound brings control back to done() even when no event arrives.
      queue_.restart();
      queue_.run_one_for(20ms);
    }
    return true;
  }
  // Looks for the whole text, not a part of it. Kept nils are skipped.
  bool keptHas(const std::string& text)
  {
    for (const auto& k : kept())
      if (k && *k == text) return true;
    return false;
  }
  // A kept nil shows up as the text "nil", so lists can be compared in one piece.
  std::vector<std::string> keptTexts()
  {
    std::vector<std::string> out;
    for (const auto& k : kept()) out.push_back(k ? *k : "nil");
    return out;
  }
  // Loads the callbacks and source for call().
  void prepare(const std::string& source)
  {
    freshEnvironment();
    // The callbacks go first since the test's source uses mp and callbacks. A failed assertion
    // returns from prepare() only; the test itself goes on to its first call.
    ASSERT_EQ(load(std::string(kCallbacks) + source), 0) << log();
  }

  // The user value u becomes the prefix of what is kept: with "m", a successful open keeps "m
  // loaded 1" and the end of the media keeps "m end". The tests wait for exactly these texts, so a
  // change here has to be made there as well. mp is the one player the later script functions
  // share.
  static constexpr const char* kCallbacks =
      "typeof mp = ObjMediaPlayer;;\n"
      "fun loaded(p, u, ok) = _keep strcat strcat u \" loaded \" itoa ok;;\n"
      "fun ended(p, u) = _keep strcat u \" end\";;\n"
      "fun callbacks(p, u) = _CBmediaPlayerLoaded p @loaded u; _CBmediaPlayerEnd p @ended u;;\n";

  boost::asio::io_context queue_;
  Mmachine* savedMachine_ = nullptr;
};

TEST_F(MediaNatives, RegistersItsTypeEventsRowsAndLines)
{
  EXPECT_EQ(pluginRecord().types.back(), (RegisteredType{2, 0, "OBJMEDIAPLAYERKIVO"}));
  EXPECT_EQ(MEDIAPLAYER_LOADED_CB, MEDIAPLAYER_END_CB + 1);
  EXPECT_EQ(pluginRecord().package, "MediaPlayerToolkitEngine");
  // The rows in their order of registration. For a function the number is its count of arguments,
  // which has to agree with the signature beside it: _BLTmediaPlayerBuffer has 5 for
  // [ObjMediaPlayer ObjBuff I I I]. The type carries -3 and the constants -1. Constants hold their
  // value as a script integer, hence ITOO.
  const std::vector<RegisteredRow> expected = {
      {"ObjMediaPlayer", -3, "", 0},
      {"MP_AUDIO_8BIT_MONO", -1, "I", ITOO(0)},
      {"MP_AUDIO_8BIT_STEREO", -1, "I", ITOO(1)},
      {"MP_AUDIO_16BIT_MONO", -1, "I", ITOO(2)},
      {"MP_AUDIO_16BIT_STEREO", -1, "I", ITOO(3)},
      {"MP_STATE_STOPPED", -1, "I", ITOO(0)},
      {"MP_STATE_PLAYING", -1, "I", ITOO(1)},
      {"MP_STATE_PAUSED", -1, "I", ITOO(2)},
      {"_CRmediaPlayer", 1, "fun [Chn] ObjMediaPlayer", 0},
      {"_DSmediaPlayer", 1, "fun [ObjMediaPlayer] I", 0},
      {"_OPENmediaPlayerUrl", 2, "fun [ObjMediaPlayer S] ObjMediaPlayer", 0},
      {"_OPENmediaPlayerFile", 2, "fun [ObjMediaPlayer P] ObjMediaPlayer", 0},
      {"_BLTmediaPlayer", 2, "fun [ObjMediaPlayer ObjBitmap] ObjBitmap", 0},
      {"_BLTmediaPlayerBuffer", 5, "fun [ObjMediaPlayer ObjBuff I I I] ObjBuff", 0},
      {"_GETmediaPlayerBuffer", 1, "fun [ObjMediaPlayer] [ObjBuff I I I]", 0},
      {"_PLAYmediaPlayer", 1, "fun [ObjMediaPlayer] ObjMediaPlayer", 0},
      {"_PAUSEmediaPlayer", 1, "fun [ObjMediaPlayer] ObjMediaPlayer", 0},
      {"_STOPmediaPlayer", 1, "fun [ObjMediaPlayer] ObjMediaPlayer", 0},
      {"_SETmediaPlayerSize", 3, "fun [ObjMediaPlayer I I] ObjMediaPlayer", 0},
      {"_GETmediaPlayerSize", 1, "fun [ObjMediaPlayer] [I I]", 0},
      {"_GETmediaPlayerSourceSize", 1, "fun [ObjMediaPlayer] [I I]", 0},
      {"_GETmediaPlayerTime", 1, "fun [ObjMediaPlayer] I", 0},
      {"_GETmediaPlayerLength", 1, "fun [ObjMediaPlayer] I", 0},
      {"_SEEKmediaPlayer", 2, "fun [ObjMediaPlayer I] ObjMediaPlayer", 0},
      {"_SETmediaPlayerLoop", 2, "fun [ObjMediaPlayer I] ObjMediaPlayer", 0},
      {"_SETmediaPlayerStream", 2, "fun [ObjMediaPlayer I] ObjMediaPlayer", 0},
      {"_SETmediaPlayerAudioStream", 2, "fun [ObjMediaPlayer I] ObjMediaPlayer", 0},
      {"_GETmediaPlayerAudio", 1, "fun [ObjMediaPlayer] S", 0},
      {"_SETmediaPlayerAudioFormat", 3, "fun [ObjMediaPlayer I I] ObjMediaPlayer", 0},
      {"_GETmediaPlayerHasAudio", 1, "fun [ObjMediaPlayer] I", 0},
      {"_GETmediaPlayerHasVideo", 1, "fun [ObjMediaPlayer] I", 0},
      {"_GETmediaPlayerHasNewFrame", 1, "fun [ObjMediaPlayer] I", 0},
      {"_GETmediaPlayerState", 1, "fun [ObjMediaPlayer] I", 0},
      {"_GETmediaPlayerIsLiveStream", 1, "fun [ObjMediaPlayer] I", 0},
      {"_GETmediaPlayerIsSeekable", 1, "fun [ObjMediaPlayer] I", 0},
      {"_GETmediaPlayerAudioStreams", 1, "fun [ObjMediaPlayer] [S r1]", 0},
      {"_GETmediaPlayerVideoStreams", 1, "fun [ObjMediaPlayer] [S r1]", 0},
      {"_CBmediaPlayerEnd", 3, "fun [ObjMediaPlayer fun [ObjMediaPlayer u0] u1 u0] ObjMediaPlayer", 0},
      {"_CBmediaPlayerLoaded", 3, "fun [ObjMediaPlayer fun [ObjMediaPlayer u0 I] u1 u0] ObjMediaPlayer", 0},
  };
  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  // Without this, stepping back from the end below could pass the beginning of the list.
  ASSERT_GE(rows.size(), expected.size());
  // Only the tail is compared, because the rows registered before the media player's are in the
  // same record.
  EXPECT_EQ(std::vector<RegisteredRow>(rows.end() - static_cast<long>(expected.size()), rows.end()), expected);
  // The constants as scripts see them.
  EXPECT_EQ(run("fun main() = [MP_AUDIO_8BIT_MONO MP_AUDIO_8BIT_STEREO MP_AUDIO_16BIT_MONO MP_AUDIO_16BIT_STEREO "
                "MP_STATE_STOPPED MP_STATE_PLAYING MP_STATE_PAUSED];;"),
            "[0 1 2 3 0 1 2]");

  // The load's lines, in order, and the unload's.
  freshEnvironment();
  clearOutput();
  // SetUp has loaded the toolkit once already. The entry is reset and the output cleared so that
  // the lines below come from this second load alone.
  BTentry.reset();
  ASSERT_EQ(loadPlugin(kivoPlugin_bitmaptoolkit.load), 0);
  std::vector<std::string> sixteen = linesOf(16);
  // The heading is searched for rather than expected at a fixed place, since other lines of the
  // load may come before it.
  const auto at = std::find(sixteen.begin(), sixteen.end(), " > Loading MediaPlayerToolkit\n");
  ASSERT_NE(at, sixteen.end());
  // Guards at[1] and at[2] below.
  ASSERT_GE(sixteen.end() - at, 3);
  // This line depends on how the linked libavformat was built, so it is asked of the library and
  // not written out here.
  EXPECT_EQ(at[1], std::string(avformat_configuration()) + "\n");
  EXPECT_EQ(at[2], " > Successfully Loaded\n\n");
  clearOutput();
  ASSERT_EQ(kivoPlugin_bitmaptoolkit.unload(), 0);
  sixteen = linesOf(16);
  ASSERT_GE(sixteen.size(), 3u);
  // As with the load, earlier lines are let through and only the last three are fixed.
  EXPECT_EQ(std::vector<std::string>(sixteen.end() - 3, sixteen.end()),
            (std::vector<std::string>{"\n", " > Unloading MediaPlayerToolkit\n", " > Successfully Unloaded\n\n"}));
}

// Each expression becomes the main of its own small script, so a player made by p is new in each
// case and no case depends on another.
TEST_F(MediaNatives, NilAnswersAndTheirLines)
{
  // p: a player without an input.
  const std::string p = "(_CRmediaPlayer _channel)";
  // The lines are compared as a whole list: an empty one means that the native must stay silent,
  // not that its lines don't matter.
  struct Case {
    std::string expression;
    std::string result;
    std::vector<std::string> lines;  // mask 2
    bool allocates = false;          // run again with a collection at every allocation
  };
  const std::string invalid = " : invalid media player object\n";
  // Two kinds of nil answer are told apart here. Given a nil player, the openers, controls and
  // plain getters mostly say nothing, while the Has, Is, State and Streams getters log "invalid
  // media player object". A player without an input is a valid one: its time is 0, its length -1
  // and its state 0, without a line. Format 4 is the first number past MP_AUDIO_16BIT_STEREO,
  // which is 3.
  const std::vector<Case> cases = {
      {"_CRmediaPlayer nil", "nil", {}, true},
      {"_DSmediaPlayer nil", "nil", {}},
      {"_OPENmediaPlayerUrl nil \"http://x/\"", "nil", {}},
      {"_OPENmediaPlayerUrl " + p + " nil", "nil", {}},
      {"_OPENmediaPlayerUrl " + p + " \"\"", "nil", {}},
      {"_OPENmediaPlayerFile nil _P \"a\"", "nil", {}},
      {"_OPENmediaPlayerFile " + p + " nil", "nil", {}},
      {"_BLTmediaPlayer nil nil", "nil", {}},
      {"_BLTmediaPlayer " + p + " _CRbitmap _channel 4 4", "nil", {}},
      {"_BLTmediaPlayerBuffer nil nil 1 1 131", "nil", {}},
      {"_BLTmediaPlayerBuffer " + p + " nil 1 1 131", "nil", {}},
      {"_GETmediaPlayerBuffer nil", "nil", {}},
      {"_GETmediaPlayerBuffer " + p, "nil", {}, true},
      {"_GETmediaPlayerHasNewFrame nil", "nil", {"_GETmediaPlayerHasNewFrame" + invalid}},
      {"_GETmediaPlayerHasNewFrame " + p, "0", {}},
      {"_PLAYmediaPlayer nil", "nil", {}},
      {"_PLAYmediaPlayer " + p, "nil", {"_PLAYmediaPlayer : Play failed\n"}},
      {"_PAUSEmediaPlayer nil", "nil", {}},
      {"_PAUSEmediaPlayer " + p, "nil", {"_PAUSEmediaPlayer : Pause failed\n"}},
      {"_STOPmediaPlayer nil", "nil", {}},
      {"_SETmediaPlayerSize nil 1 1", "nil", {}},
      {"_GETmediaPlayerSize nil", "nil", {}},
      {"_GETmediaPlayerSize " + p, "nil", {}, true},
      {"_GETmediaPlayerSourceSize nil", "nil", {}},
      {"_GETmediaPlayerSourceSize " + p, "nil", {}, true},
      {"_GETmediaPlayerTime nil", "nil", {}},
      {"_GETmediaPlayerTime " + p, "0", {}},
      {"_GETmediaPlayerLength nil", "nil", {}},
      {"_GETmediaPlayerLength " + p, "-1", {}},
      {"_SEEKmediaPlayer nil 5", "nil", {}},
      {"_SEEKmediaPlayer " + p + " nil", "nil", {"_SEEKmediaPlayer : video time is nil.\n"}},
      {"_SEEKmediaPlayer " + p + " 5", "nil", {"_SEEKmediaPlayer : No open video stream\n"}},
      {"_SETmediaPlayerLoop nil 1", "nil", {}},
      {"_SETmediaPlayerLoop " + p + " nil", "nil", {"_SETmediaPlayerLoop : loop value is nil.\n"}},
      {"_SETmediaPlayerStream nil 0", "nil", {}},
      {"_SETmediaPlayerStream " + p + " nil", "nil", {"_SETmediaPlayerStream : stream index is nil.\n"}},
      {"_SETmediaPlayerStream " + p + " 0", "nil",
       {"_SETmediaPlayerStream : couldn't open stream 0 : No opened video file\n"}},
      {"_SETmediaPlayerAudioStream nil 0", "nil", {}},
      {"_SETmediaPlayerAudioStream " + p + " nil", "nil", {"_SETmediaPlayerAudioStream : stream index is nil.\n"}},
      {"_SETmediaPlayerAudioStream " + p + " 0", "nil",
       {"_SETmediaPlayerAudioStream : couldn't open stream 0 : No opened video file\n"}},
      {"_GETmediaPlayerAudio nil", "nil", {}},
      {"_GETmediaPlayerAudio " + p, "nil", {}, true},
      {"_SETmediaPlayerAudioFormat nil 3 44100", "nil",
       {"_SETmediaPlayerAudioFormat : one or more invalid parameter\n"}},
      {"_SETmediaPlayerAudioFormat " + p + " nil 44100", "nil",
       {"_SETmediaPlayerAudioFormat : one or more invalid parameter\n"}},
      {"_SETmediaPlayerAudioFormat " + p + " 3 nil", "nil",
       {"_SETmediaPlayerAudioFormat : one or more invalid parameter\n"}},
      {"_SETmediaPlayerAudioFormat " + p + " 4 44100", "nil",
       {"_SETmediaPlayerAudioFormat error: Unsupported format: 4\n"}},
      {"_GETmediaPlayerHasAudio nil", "nil", {"_GETmediaPlayerHasAudio" + invalid}},
      {"_GETmediaPlayerHasVideo nil", "nil", {"_GETmediaPlayerHasVideo" + invalid}},
      {"_GETmediaPlayerState nil", "nil", {"_GETmediaPlayerState" + invalid}},
      {"_GETmediaPlayerState " + p, "0", {}},
      {"_GETmediaPlayerIsLiveStream nil", "nil", {"_GETmediaPlayerIsLiveStream" + invalid}},
      {"_GETmediaPlayerIsSeekable nil", "nil", {"_GETmediaPlayerIsSeekable" + invalid}},
      {"_GETmediaPlayerIsSeekable " + p, "0", {}},
      {"_GETmediaPlayerAudioStreams nil", "nil", {"_GETmediaPlayerAudioStreams" + invalid}},
      {"_GETmediaPlayerAudioStreams " + p, "nil", {"_GETmediaPlayerAudioStreams : no audio stream\n"}, true},
      {"_GETmediaPlayerVideoStreams nil", "nil", {"_GETmediaPlayerVideoStreams" + invalid}},
      {"_GETmediaPlayerVideoStreams " + p, "nil", {"_GETmediaPlayerVideoStreams : no video stream\n"}},
      {"_CBmediaPlayerEnd nil @ended \"u\"", "nil", {}},
      {"_CBmediaPlayerLoaded nil @loaded \"u\"", "nil", {}},
  };
  for (const Case& c : cases) {
    for (int collect : {0, 1}) {
      if (collect && !c.allocates) continue;
      clearOutput();
      // With a collection at each allocation, a native that holds a fresh value without making it
      // reachable loses it at its next allocation. The flag goes back to 0 before the checks, so a
      // failed one can't leave it on for the next case.
      MMcollectAlways = collect;
      const std::string result = run(std::string(kCallbacks) + "fun main() = " + c.expression + ";;");
      MMcollectAlways = 0;
      EXPECT_EQ(result, c.result) << c.expression;
      // The output was cleared before the run, so these lines belong to this expression alone.
      EXPECT_EQ(linesOf(2), c.lines) << c.expression;
    }
  }
  // A destroyed player's kept value answers nil.
  EXPECT_EQ(run("fun main() = let _CRmediaPlayer _channel -> p in (_DSmediaPlayer p; "
                "[(_DSmediaPlayer p) (_GETmediaPlayerState p) (_PLAYmediaPlayer p)]);;"),
            "[0 nil nil]");
}

// Follows one player from creation to its end: open, wait for the loaded event, ask for its facts,
// resize, play while taking the sound, destroy. Each step relies on the one before it.
TEST_F(MediaNatives, APlayerOpensPlaysAndReadsThroughItsNatives)
{
  Deadline d(300s, "a player through its natives");
  const std::string file = soundFile("tone.mkv");
  // The callbacks and the sound format are set before the open, so the loaded event finds its
  // function and the sound is 48 kHz stereo from the first sample. streams() puts "|" after each
  // list entry, which also shows where an entry ends. info() writes its flags in the order audio,
  // video, live, seekable.
  prepare("fun open() = set mp = _CRmediaPlayer _channel; callbacks mp \"m\";\n"
          "  _SETmediaPlayerAudioFormat mp MP_AUDIO_16BIT_STEREO 48000;\n"
          "  _OPENmediaPlayerFile mp _P " + quote(file) + "; 0;;\n"
          "fun streams(l) = if l == nil then \"\" else let l -> [h t] in strcat strcat h \"|\" streams t;;\n"
          "fun info() = _keep strcat \"video \" streams _GETmediaPlayerVideoStreams mp;\n"
          "  _keep strcat \"audio \" streams _GETmediaPlayerAudioStreams mp;\n"
          "  let _GETmediaPlayerSourceSize mp -> [w h] in _keep strcat strcat itoa w \"x\" itoa h;\n"
          "  _keep strcat \"length \" itoa _GETmediaPlayerLength mp;\n"
          "  _keep strcat \"flags \" strcat strcat itoa _GETmediaPlayerHasAudio mp itoa _GETmediaPlayerHasVideo mp\n"
          "    strcat itoa _GETmediaPlayerIsLiveStream mp itoa _GETmediaPlayerIsSeekable mp; 0;;\n"
          "fun size(w) = _SETmediaPlayerSize mp w nil; let _GETmediaPlayerSize mp -> [a b] in "
          "  _keep strcat strcat itoa a \"x\" itoa b;;\n"
          "fun loop(n) = _SETmediaPlayerLoop mp n; 0;;\n"
          "fun play() = _PLAYmediaPlayer mp; _keep strcat \"state \" itoa _GETmediaPlayerState mp;;\n"
          "fun pause() = _PAUSEmediaPlayer mp; _keep strcat \"state \" itoa _GETmediaPlayerState mp;;\n"
          "fun audio() = let _GETmediaPlayerAudio mp -> s in if s == nil then 0 else _len s;;\n"
          "fun fresh() = _GETmediaPlayerHasNewFrame mp;;\n"
          "fun ds() = _DSmediaPlayer mp;;\n");
  // call() answers 1 when the function ran. The value the function gave is left as text in result,
  // which the next call overwrites.
  ASSERT_EQ(ScriptTest::call("open"), 1);
  ASSERT_TRUE(pumpUntil([&] { return keptHas("m loaded 1"); }));
  ASSERT_EQ(ScriptTest::call("info"), 1);
  // "1101" reads: has audio, has video, is not live, is seekable. Streams without a title or
  // language are listed as "(no info)" after their index.
  EXPECT_EQ(keptTexts(), (std::vector<std::string>{"m loaded 1", "video 0. (no info)|", "audio 0. (no info)|",
                                                   "320x240", "length 1000", "flags 1101"}));
  // This empties the kept texts as well as the log lines, so the next comparison sees only what
  // comes after it.
  clearOutput();
  // A negative width with a nil height gives the width without its sign and a height in the
  // source's proportion: 160 x 240 / 320 = 120.
  ASSERT_EQ(ScriptTest::call("size", {-160}), 1);
  EXPECT_EQ(keptTexts(), (std::vector<std::string>{"160x120"}));
  clearOutput();
  // Before playing the audio clock stands.
  ASSERT_EQ(ScriptTest::call("audio"), 1);
  EXPECT_EQ(result, "0");
  ASSERT_EQ(ScriptTest::call("play"), 1);
  int64_t bytes = 0;
  // The condition takes the sound that is due on each round and adds up its length. It reads
  // before it looks for the end, so the round that sees "m end" has already collected what was
  // left.
  ASSERT_TRUE(pumpUntil([&] {
    EXPECT_EQ(ScriptTest::call("audio"), 1);
    const int64_t n = std::stoll(result);
    // A sample of both channels takes 2 x 2 = 4 bytes, and an answer must not split one.
    EXPECT_EQ(n % 4, 0);
    bytes += n;
    return keptHas("m end");
  }, 120s));
  // Every sample of one second at 48 kHz, 16-bit stereo.
  EXPECT_EQ(bytes, static_cast<int64_t>(oraclePcm("tone.mkv", "s16le", 2, 48000).size()));
  // Nothing else was kept since the resize, so the end was reported once and no second loaded
  // event came.
  EXPECT_EQ(keptTexts(), (std::vector<std::string>{"state 1", "m end"}));
  ASSERT_EQ(ScriptTest::call("ds"), 1);
}

// A file whose decoder gives planar samples, its format chosen after the
// open: sound through the natives, every byte of the oracle's, and a
// refused format in between leaves it flowing.
TEST_F(MediaNatives, AFormatChosenAfterTheOpenGivesSoundAndARefusedOneKeepsIt)
{
  Deadline d(300s, "a planar file's sound through the natives");
  const std::string file = soundFile("twotone.m4a");
  // No format is set in open() here; that is left to format(), called after the loaded event.
  // refuse() asks for a known sample format at a rate of 0, so the failure comes from setting up
  // the resampler and not from the check on the format number.
  prepare("fun open() = set mp = _CRmediaPlayer _channel; callbacks mp \"m\";\n"
          "  _OPENmediaPlayerFile mp _P " + quote(file) + "; 0;;\n"
          "fun format(r) = if (_SETmediaPlayerAudioFormat mp MP_AUDIO_16BIT_STEREO r) == nil then 0 else 1;;\n"
          "fun refuse() = if (_SETmediaPlayerAudioFormat mp MP_AUDIO_16BIT_MONO 0) == nil then 0 else 1;;\n"
          "fun sound() = _GETmediaPlayerHasAudio mp;;\n"
          "fun play() = _PLAYmediaPlayer mp; 0;;\n"
          "fun audio() = let _GETmediaPlayerAudio mp -> s in if s == nil then 0 else _len s;;\n"
          "fun ds() = _DSmediaPlayer mp;;\n");
  // Collects the lines of the whole test, so the refusal can be looked for after the playing is
  // over.
  LogCapture log(2);
  ASSERT_EQ(ScriptTest::call("open"), 1);
  ASSERT_TRUE(pumpUntil([&] { return keptHas("m loaded 1"); }));
  // The file's sound is reported before a format has been chosen.
  ASSERT_EQ(ScriptTest::call("sound"), 1);
  EXPECT_EQ(result, "1");
  ASSERT_EQ(ScriptTest::call("format", {44100}), 1);
  EXPECT_EQ(result, "1");
  ASSERT_EQ(ScriptTest::call("play"), 1);
  int64_t bytes = 0;
  bool refused = false;
  ASSERT_TRUE(pumpUntil([&] {
    EXPECT_EQ(ScriptTest::call("audio"), 1);
    // The length is read out of result at once, because the calls further down replace it.
    const int64_t n = std::stoll(result);
    EXPECT_EQ(n % 4, 0);
    bytes += n;
    // The refusal is tried once, and only after some sound has come out, so that it meets a
    // conversion already at work.
    if (bytes > 0 && !refused) {
      refused = true;
      EXPECT_EQ(ScriptTest::call("refuse"), 1);
      EXPECT_EQ(result, "0");
      EXPECT_EQ(ScriptTest::call("sound"), 1);
      EXPECT_EQ(result, "1");
    }
    return keptHas("m end");
  }, 120s));
  // Playing could reach its end without a single byte of sound, and the refusal would then not
  // have been tried.
  EXPECT_TRUE(refused);
  EXPECT_TRUE(log.contains(
      "_SETmediaPlayerAudioFormat error: Couldn't initialize resampler context: Invalid argument\n"))
      << log.text();
  EXPECT_FALSE(log.contains("No audio")) << log.text();
  // The full count shows that the stereo format stayed in force. One second is about 44,100 x 4 =
  // 176,400 bytes; had the refused mono format taken over, what followed would come at half that
  // size.
  EXPECT_EQ(bytes, static_cast<int64_t>(oraclePcm("twotone.m4a", "s16le", 2, 44100).size()));
  ASSERT_EQ(ScriptTest::call("ds"), 1);
}

TEST_F(MediaNatives, BuffersFollowThePlayersPictureCopy)
{
  Deadline d(300s, "buffers of the picture copy");
  const std::string file = soundFile("tone.mkv");
  // buf is the tuple the player handed out last and old an earlier one kept aside. The functions
  // answer 1 for a value and 0 for nil, so each refusal can be read as an integer. blt() can add
  // rows to the height, and blt4() describes the same memory as 3/4 of the width at 4 bytes a
  // pixel.
  prepare("typeof buf = [ObjBuff I I I];;\ntypeof old = [ObjBuff I I I];;\n"
          "fun keepOld() = set old = buf; 0;;\n"
          "fun bltOld() = let old -> [b w h c] in if (_BLTmediaPlayerBuffer mp b w h c) == nil then 0 else 1;;\n"
          "fun open() = set mp = _CRmediaPlayer _channel; callbacks mp \"m\"; _SETmediaPlayerLoop mp 2;\n"
          "  _OPENmediaPlayerFile mp _P " + quote(file) + "; 0;;\n"
          "fun play() = _PLAYmediaPlayer mp; 0;;\n"
          "fun fresh() = _GETmediaPlayerHasNewFrame mp;;\n"
          "fun take() = set buf = _GETmediaPlayerBuffer mp; let buf -> [b w h c] in\n"
          "  _keep strcat strcat strcat strcat itoa w \" \" itoa h \" \" itoa c;;\n"
          "fun blt(dh, code) = let buf -> [b w h c] in if (_BLTmediaPlayerBuffer mp b w (h + dh) code) == nil then 0 else 1;;\n"
          "fun blt4() = let buf -> [b w h c] in if (_BLTmediaPlayerBuffer mp b (w * 3 / 4) h 132) == nil then 0 else 1;;\n"
          "fun blt1() = let buf -> [b w h c] in if (_BLTmediaPlayerBuffer mp b w h 1) == nil then 0 else 1;;\n"
          "fun invert() = let buf -> [b w h c] in if (_BTINVERTbuffer b w h c) == nil then 0 else 1;;\n"
          "fun size(w) = _SETmediaPlayerSize mp w nil; 0;;\n"
          "fun ds() = _DSmediaPlayer mp;;\n");
  ASSERT_EQ(ScriptTest::call("open"), 1);
  ASSERT_TRUE(pumpUntil([&] { return keptHas("m loaded 1"); }));
  ASSERT_EQ(ScriptTest::call("play"), 1);
  // Waits for a picture that has not been taken yet. Taking one, by take() or a successful blt(),
  // uses it up, so the next wait is for a later picture.
  auto freshFrame = [&] {
    return pumpUntil([&] { return ScriptTest::call("fresh") == 1 && result == "1"; });
  };
  // Gives the script's answer as text, which is why it is compared with "0" and "1" in quotes.
  auto callInt = [&](const char* name, const std::vector<int32_t>& args = {}) {
    EXPECT_EQ(ScriptTest::call(name, args), 1) << name;
    return result;
  };
  ASSERT_TRUE(freshFrame());
  callInt("take");
  EXPECT_EQ(kept().back(), "320 240 131");
  // The tuple fills again with the next picture.
  ASSERT_TRUE(freshFrame());
  EXPECT_EQ(callInt("blt", {0, 131}), "1");
  // Pictures have 3 bytes a pixel: other pixel sizes answer nil and leave
  // the new picture to be taken.
  ASSERT_TRUE(freshFrame());
  clearOutput();
  // The memory would be large enough: 240 pixels of 4 bytes make 960 bytes a row, the same as 320
  // of 3. The refusal is therefore about the pixel size alone, and it comes without a log line.
  EXPECT_EQ(callInt("blt4"), "0");
  EXPECT_EQ(callInt("blt1"), "0");
  EXPECT_EQ(callInt("fresh"), "1");
  EXPECT_TRUE(linesOf(2).empty());
  // A description a row too tall is refused by the live memory.
  EXPECT_EQ(callInt("blt", {1, 131}), "0");
  EXPECT_EQ(linesOf(2), (std::vector<std::string>{
                            "_BLTmediaPlayerBuffer error: pixel buffer smaller than its description\n"}));
  // A size change replaces the copy when the next one is handed out: the
  // old buffer is no longer honoured.
  callInt("keepOld");
  callInt("size", {-160});
  // The new size shows only once a picture of that size is handed out, so takes are repeated until
  // the tuple says so.
  ASSERT_TRUE(pumpUntil([&] {
    ScriptTest::call("take");
    return kept().back() == "160 120 131";
  }));
  clearOutput();
  EXPECT_EQ(callInt("bltOld"), "0");
  const std::vector<std::string> refused = linesOf(2);
  // Which of the two lines comes depends on the allocator. If the new copy lies at the old
  // address, the buffer is known but too small, 160 x 120 x 3 = 57,600 bytes against 230,400
  // described; otherwise the address is unknown.
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(refused[0] == "_BLTmediaPlayerBuffer error: pixel buffer released or unknown\n" ||
              refused[0] == "_BLTmediaPlayerBuffer error: pixel buffer smaller than its description\n")
      << refused[0];
  // The current copy is accepted by a native of the 2-D part too. This is the counterpart of the
  // same call after the player is gone.
  EXPECT_EQ(callInt("invert"), "1");
  // Destroying the player withdraws its copy.
  EXPECT_EQ(callInt("ds"), "0");
  clearOutput();
  // The script's tuple is unchanged and still names the buffer. What has changed is that the
  // toolkit no longer knows that memory, and so it answers nil instead of touching it.
  EXPECT_EQ(callInt("invert"), "0");
  EXPECT_EQ(linesOf(2), (std::vector<std::string>{"_BTINVERTbuffer error: pixel buffer released or unknown\n"}));
}

TEST_F(MediaNatives, TimesBeyondScriptIntegersAnswerMinusOne)
{
  const std::string file = soundFile("huge.mkv");
  // Checks the fixture first: 1,500,000 s are 1,500,000,000 ms, above the largest script integer,
  // 1,073,741,823 (2^30 - 1), yet within a 32-bit int. A check against the C range alone would let
  // it pass.
  ASSERT_EQ(runTool("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + file + "'"),
            "1500000.000000\n");
  prepare("fun open() = set mp = _CRmediaPlayer _channel; callbacks mp \"m\";\n"
          "  _OPENmediaPlayerFile mp _P " + quote(file) + "; 0;;\n"
          "fun length() = _GETmediaPlayerLength mp;;\n"
          "fun seek(t) = _SEEKmediaPlayer mp t; _GETmediaPlayerTime mp;;\n"
          "fun play() = _PLAYmediaPlayer mp; _SEEKmediaPlayer mp 1073741823; 0;;\n"
          "fun time() = _GETmediaPlayerTime mp;;\n");
  ASSERT_EQ(ScriptTest::call("open"), 1);
  ASSERT_TRUE(pumpUntil([&] { return keptHas("m loaded 1"); }));
  clearOutput();
  ASSERT_EQ(ScriptTest::call("length"), 1);
  // A player without an input answers -1 as well, but silently. The warning below tells a length
  // that is too large from one that is not known.
  EXPECT_EQ(result, "-1");
  EXPECT_EQ(linesOf(2),
            (std::vector<std::string>{"_GETmediaPlayerLength : warning : length is too large for int type : 1500000000\n"}));
  // The largest script integer is a time like any other.
  clearOutput();
  // The player is stopped here, and the time asked right after the seek is already the target.
  ASSERT_EQ(ScriptTest::call("seek", {1073741823}), 1);
  EXPECT_EQ(result, "1073741823");
  EXPECT_TRUE(linesOf(2).empty());
  // Playing from there, the clock passes it: -1 and the warning with the
  // time in full.
  ASSERT_EQ(ScriptTest::call("play"), 1);
  ASSERT_TRUE(pumpUntil([&] {
    // The output is cleared on each round so that the lines left at the end belong to the one call
    // that answered -1.
    clearOutput();
    return ScriptTest::call("time") == 1 && result == "-1";
  }));
  const std::vector<std::string> warned = linesOf(2);
  ASSERT_EQ(warned.size(), 1u);
  const std::string prefix = "_GETmediaPlayerTime : warning : timestamp is too large for int type : ";
  // Asserted, so that the number is parsed only from a line that has the expected beginning.
  ASSERT_EQ(warned[0].compare(0, prefix.size(), prefix), 0) << warned[0];
  EXPECT_GT(std::stoll(warned[0].substr(prefix.size())), 1073741823LL) << warned[0];
}

TEST_F(MediaNatives, StreamListsAndSelectionsOfATaggedFile)
{
  const std::string file = soundFile("tagged.mkv");
  prepare("fun open() = set mp = _CRmediaPlayer _channel; callbacks mp \"m\";\n"
          "  _OPENmediaPlayerFile mp _P " + quote(file) + "; 0;;\n"
          "fun names(l) = if l == nil then \"\" else let l -> [h t] in strcat strcat h \"|\" names t;;\n"
          "fun lists() = _keep names _GETmediaPlayerVideoStreams mp; _keep names _GETmediaPlayerAudioStreams mp; 0;;\n"
          "fun audio(n) = if (_SETmediaPlayerAudioStream mp n) == nil then 0 else 1;;\n"
          "fun video(n) = if (_SETmediaPlayerStream mp n) == nil then 0 else 1;;\n");
  ASSERT_EQ(ScriptTest::call("open"), 1);
  ASSERT_TRUE(pumpUntil([&] { return keptHas("m loaded 1"); }));
  clearOutput();
  ASSERT_EQ(ScriptTest::call("lists"), 1);
  // The space before "|" belongs to the entry: a title is followed by one, a language is not.
  EXPECT_EQ(keptTexts(), (std::vector<std::string>{"0. Main |", "0. Language: eng|1. Commentary |"}));
  struct Case {
    const char* function;
    int n;
    const char* result;
    const char* line;  // mask 2, or none
  };
  // The rows are run in order on one player and depend on each other. Audio 1 is selected, so
  // asking again is refused, and going back to 0 then succeeds. Video 0 is refused straight away
  // because the open selected it. Indices count the streams of one kind: audio 2 is not found
  // although the file holds three streams. A negative index such as -2 has a message of its own.
  for (const Case& c : {Case{"audio", 1, "1", nullptr},
                        Case{"audio", 1, "0", "_SETmediaPlayerAudioStream : couldn't open stream 1 : Stream already selected\n"},
                        Case{"audio", 2, "0", "_SETmediaPlayerAudioStream : couldn't open stream 2 : Stream not found\n"},
                        Case{"audio", -2, "0", "_SETmediaPlayerAudioStream : couldn't open stream -2 : Wrong stream index\n"},
                        Case{"audio", 0, "1", nullptr},
                        Case{"video", 0, "0", "_SETmediaPlayerStream : couldn't open stream 0 : Stream already selected\n"},
                        Case{"video", 1, "0", "_SETmediaPlayerStream : couldn't open stream 1 : Stream not found\n"}}) {
    clearOutput();
    ASSERT_EQ(ScriptTest::call(c.function, {c.n}), 1);
    EXPECT_EQ(result, c.result) << c.function << " " << c.n;
    EXPECT_EQ(linesOf(2), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{}) << c.function << " " << c.n;
  }
}

TEST_F(MediaNatives, ALiveStreamCannotPauseAndStaleEventsFireNothing)
{
  Deadline d(300s, "a live stream");
  const std::string dir = makeTempDir("media_natives_http");
  // Called for its effect: the file has to exist in processDirectory(), which the server hands
  // out.
  soundFile("tone.ts");
  const int port = closedPort();
  PeerProcess server;
  server.start({"python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory",
                processDirectory()},
               dir + "/server.log");
  const auto start = Steady::now();
  // Opening before the server listens would fail, so its first line is awaited. After 30 s the
  // test goes on regardless, and the wait for the loaded event is then what fails.
  while (server.output().find("Serving HTTP") == std::string::npos && Steady::now() - start < 30s)
    std::this_thread::sleep_for(10ms);
  // The tests hand call() integers as arguments, so url() carries the address into open() as a
  // string of the script's own.
  prepare("fun open(u) = set mp = _CRmediaPlayer _channel; callbacks mp \"m\";\n"
          "  if (_OPENmediaPlayerUrl mp u) == nil then 0 else 1;;\n"
          "fun url() = open \"http://127.0.0.1:" + std::to_string(port) + "/tone.ts\";;\n"
          "fun play() = _PLAYmediaPlayer mp; 0;;\n"
          "fun pause() = if (_PAUSEmediaPlayer mp) == nil then 0 else 1;;\n"
          "fun live() = [(_GETmediaPlayerLength mp) (_GETmediaPlayerIsLiveStream mp) (_GETmediaPlayerState mp)];;\n");
  ASSERT_EQ(ScriptTest::call("url"), 1);
  EXPECT_EQ(result, "1");  // at once; the callback comes later
  ASSERT_TRUE(pumpUntil([&] { return keptHas("m loaded 1"); }));
  ASSERT_EQ(ScriptTest::call("play"), 1);
  clearOutput();
  ASSERT_EQ(ScriptTest::call("pause"), 1);
  EXPECT_EQ(result, "0");
  // The reason is logged and the player goes on: its state, asked next, is still 1,
  // MP_STATE_PLAYING.
  EXPECT_EQ(linesOf(2), (std::vector<std::string>{"_PAUSEmediaPlayer : Stream doesn't have pause support\n"}));
  ASSERT_EQ(ScriptTest::call("live"), 1);
  // Python's http.server ignores Range requests, so FFmpeg cannot seek in this file. Although it
  // is only a second long, the player reports it as live and its length as -1.
  EXPECT_EQ(result, "[-1 1 1]");
  // Events of a serial no player has fire nothing; a live player's own do.
  clearOutput();
  OBJpostEvent(MEDIAPLAYER_END_CB, 1 << 30, 0);
  OBJpostEvent(MEDIAPLAYER_LOADED_CB, 1 << 30, 1);
  queue_.restart();
  // poll() runs what is ready and returns without waiting, so both posted events have been handled
  // when the kept texts are checked.
  queue_.poll();
  EXPECT_TRUE(kept().empty());
  removeTree(dir);
}

}  // namespace
