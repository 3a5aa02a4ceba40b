// The speaking object on the real espeak-ng, its posts caught by a seam in
// place of the kernel's: the events of a sentence and their payloads, the
// timed cases of text input, pause, stop and replacement, tags, rates,
// speakers, the failures of voices and tags, and the heap over thousands of
// voice loads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/speech/speech.h"
#include "plugins/speech/speech_events.h"
#include "plugins/speech/tests/speech_test_support.h"
#include "tests/support/deadline.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One speaker and espeak phonemes: the plainest description that loads, used by every test that
// does not pass its own JSON.
constexpr const char* kPlainVoice = R"({"espeak": {"voice": "en-us"}, "num_speakers": 1})";

// One post, as the seam saw it.
struct Post {
  // Tests compare these codes joined by line(), so a code must stay short and distinct. An event
  // that seamPost has no branch for leaves it empty.
  std::string what;  // "P" phoneme, "P0", "v0", "V" visemes, "T:" text, "S", "B", "C:" tag, "X:" text, "E"
  int32_t milliseconds = 0;  // of X and C
  std::vector<std::pair<std::string, int32_t>> visemes;
  size_t bytes = 0;
  // Taken on entry to the seam, before the lock and any hold, so a held post keeps the time at
  // which it was made.
  Clock::time_point at;
};

// The posts, and a gate that holds the posting thread after a given post
// until the test opens it.
struct PostLog {
  // Guards all the fields below. The posting thread writes them in seamPost while the test thread
  // reads and sets them.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Post> posts;
  std::string holdAfter;  // a post's `what`; empty: none held
  // True just while the posting thread waits in the seam. waitHeld() relies on it to know that the
  // object is stopped at the chosen post.
  bool holding = false;
  bool open = false;
};
// The seam is a plain function without a context argument, so it finds the running test's log
// here. It must be set before the seam is installed and cleared only once no speaking thread can
// post.
PostLog* g_log = nullptr;

std::string trimmed(const std::string& text) { return speech::strtrim(text); }

// Stands in for the kernel's post and runs on whichever thread posts. It copies what the tests
// need out of the record, frees the record, then appends the copy to the log. Returning late from
// here is what lets a test freeze the object between two events.
int seamPost(int event, void*, void* record)
{
  Post p;
  p.at = Clock::now();
  if (event == SPEECH_PHONEME_CB) {
    // A code of 0 is kept apart as "P0" because it is the closing of the lips at a pause. line()
    // folds only "P", so each "P0" stays visible.
    p.what = speechCodeOf(record) == 0 ? "P0" : "P";
  } else if (event == SPEECH_CUSTOM_CB) {
    auto* tag = static_cast<SpeechCustomTag*>(record);
    p.what = "C:" + tag->name + "=" + tag->value;
    p.milliseconds = tag->milliseconds;
  } else {
    auto* d = static_cast<cbData*>(record);
    if (event == SPEECH_START_CB) p.what = "S";
    else if (event == SPEECH_END_CB) p.what = "E";
    else if (event == SPEECH_VISEME_CB) p.what = "v0";
    else if (event == SPEECH_VISEME_PRESTON_CB) p.what = "V", p.visemes = d->items;
    else if (event == SPEECH_TEXT_CB) p.what = "T:" + trimmed(d->text);
    else if (event == SPEECH_TEXTEXT_CB) p.what = "X:" + trimmed(d->text), p.milliseconds = d->milliseconds;
    else if (event == SPEECH_BUFFER_CB) p.what = "B", p.bytes = d->bytes.size();
  }
  // The seam owns the record it is given and frees it by its event type. Everything needed is
  // already copied into p, and neither the record nor d or tag may be used after this.
  speechFreeRecord(event, record);
  std::unique_lock<std::mutex> hold(g_log->lock);
  g_log->posts.push_back(p);
  g_log->changed.notify_all();
  if (!g_log->holdAfter.empty() && p.what == g_log->holdAfter) {
    // Cleared before waiting, so one request holds one post: later posts with the same code pass
    // straight through.
    g_log->holdAfter.clear();
    g_log->holding = true;
    g_log->changed.notify_all();
    // The wait gives up the mutex, so the test can read the log and call the object while this
    // thread stands still. The predicate also covers a gate opened before the wait begins.
    g_log->changed.wait(hold, [] { return g_log->open; });
    g_log->holding = false;
  }
  return 0;
}

// Each test gets a fresh log, seam and event numbers. make() or loaded() creates the object, the
// test drives it, and waitFor() or the hold functions synchronise with its thread before the log
// is compared.
class SpeechObjectTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // Every test starts espeak-ng, whose start waits on its own threads.
    deadline_ = std::make_unique<Deadline>(180s, ::testing::UnitTest::GetInstance()->current_test_info()->name());
    g_log = &log_;
    // The event numbers are variables that seamPost compares against, so each needs a value of its
    // own. Counting from 100 gives the ten of them 100 to 109.
    int n = 100;
    for (int* e : {&SPEECH_START_CB, &SPEECH_END_CB, &SPEECH_WORD_CB, &SPEECH_TEXT_CB, &SPEECH_TEXTEXT_CB,
                   &SPEECH_PHONEME_CB, &SPEECH_VISEME_CB, &SPEECH_VISEME_PRESTON_CB, &SPEECH_BUFFER_CB,
                   &SPEECH_CUSTOM_CB})
      *e = n++;
    speechEvents.post = seamPost;
  }
  void TearDown() override
  {
    // The gate opens first: a test that failed while the posting thread was held would otherwise
    // leave the destructor on the next line joining a thread that never returns.
    open();
    speech_.reset();
    // Checked after the object is gone, so every test also proves that its voice loads gave back
    // their espeak-ng references. Further Speech objects in a test must be locals, destroyed
    // before this point.
    EXPECT_EQ(piper::g_espeakRefCount, 0);
    // The seam goes, and then g_log, only after the object's thread has ended, since a post in
    // between would use a null log.
    speechEventsReset();
    g_log = nullptr;
    deadline_.reset();
  }

  // Replaces the voice files and the object but loads nothing. The earlier object is destroyed
  // here, so references from a previous make() or loaded() are dead afterwards. The log is not
  // cleared.
  Speech& make(const std::string& json = kPlainVoice, const std::string& dataDir = speechDataDir())
  {
    voice_ = std::make_unique<VoiceFiles>(json);
    speech_ = std::make_unique<Speech>(dataDir);
    return *speech_;
  }
  Speech& loaded(const std::string& json = kPlainVoice)
  {
    Speech& s = make(json);
    s.SetSpeechVoice(voice_->model);
    EXPECT_TRUE(s.isLoaded());
    return s;
  }

  // Returns a copy taken under the lock, so callers can walk it while the object goes on posting.
  std::vector<Post> posts()
  {
    std::lock_guard<std::mutex> hold(log_.lock);
    return log_.posts;
  }
  // The posts as one line, runs of phonemes as one "P".
  std::string line()
  {
    std::string out;
    std::string last;
    for (const Post& p : posts()) {
      // The number of phonemes depends on espeak-ng, so a run counts as one: P P P V becomes "P
      // V". Any other post between two phonemes starts a new run.
      if (p.what == "P" && last == "P") continue;
      out += (out.empty() ? "" : " ") + p.what;
      last = p.what;
    }
    return out;
  }
  // The nth match counting from 0; nth falls only on a match, because the name is compared first.
  // The pointer leads into the vector and outlives the lock, so use it only when no further post
  // can arrive, as after "E": a push_back may move the elements.
  const Post* find(const std::string& what, int nth = 0)
  {
    std::lock_guard<std::mutex> hold(log_.lock);
    for (const Post& p : log_.posts)
      if (p.what == what && nth-- == 0) return &p;
    return nullptr;
  }
  // The post, or a failure and an empty post: a missing post must not
  // take the test binary down with it.
  const Post& must(const std::string& what, int nth = 0)
  {
    static const Post none{};
    const Post* p = find(what, nth);
    // line() takes the log's mutex itself, which is possible here because find() has already
    // released it.
    if (!p) ADD_FAILURE() << "no post \"" << what << "\" (" << nth << "): " << line();
    return p ? *p : none;
  }
  bool has(const std::string& what, int count = 1)
  {
    std::lock_guard<std::mutex> hold(log_.lock);
    int n = 0;
    for (const Post& p : log_.posts) n += p.what == what;
    return n >= count;
  }
  // Waits for the count-th post `what`; false after `limit`.
  bool waitFor(const std::string& what, int count = 1, std::chrono::milliseconds limit = 60s)
  {
    std::unique_lock<std::mutex> hold(log_.lock);
    return log_.changed.wait_for(hold, limit, [&] {
      int n = 0;
      for (const Post& p : log_.posts) n += p.what == what;
      return n >= count;
    });
  }
  // Holds the posting thread after its next post `what`.
  void holdAfter(const std::string& what)
  {
    std::lock_guard<std::mutex> hold(log_.lock);
    log_.holdAfter = what;
    log_.open = false;
  }
  bool waitHeld()
  {
    std::unique_lock<std::mutex> hold(log_.lock);
    return log_.changed.wait_for(hold, 60s, [&] { return log_.holding; });
  }
  // Lets a held thread go and also drops a hold not yet reached, so later posts run freely.
  void open()
  {
    std::lock_guard<std::mutex> hold(log_.lock);
    log_.open = true;
    log_.holdAfter.clear();
    log_.changed.notify_all();
  }

  std::unique_ptr<Deadline> deadline_;
  PostLog log_;
  std::unique_ptr<VoiceFiles> voice_;
  std::unique_ptr<Speech> speech_;
};

// ---- one sentence ------------------------------------------------------------------------------

TEST_F(SpeechObjectTest, ASentencePostsItsEventsInOrderWithItsSamplesAndDuration)
{
  Deadline d(120s, "one sentence");
  Speech& s = loaded();
  s.SetSpeechText("Hello world.");
  s.Play();
  ASSERT_TRUE(waitFor("E")) << line();
  // Phonemes and visemes come before the start event, and "X", which carries the duration, follows
  // the sound. "S" stands directly before the first buffer of the pass.
  EXPECT_EQ(line(), "P V T:Hello world. S B X:Hello world. E");
  const Post* buffer = find("B");
  const Post* done = find("X:Hello world.");
  const Post* visemes = find("V");
  ASSERT_TRUE(buffer && done && visemes);
  // Samples at 22050 Hz with 0.2 s of silence after the text.
  ASSERT_EQ(buffer->bytes % 2, 0u);
  // Two bytes a sample. The silence is 4410 samples, so a buffer of 52920 bytes is 26460 samples,
  // of which 22050 are speech: 1.0 s plus 0.2 s gives 1200 ms.
  const size_t samples = buffer->bytes / 2;
  const size_t pause = static_cast<size_t>(22050 * 0.2f);
  ASSERT_GT(samples, pause);
  const double seconds = static_cast<double>(samples - pause) / 22050.0 + 0.2f;
  EXPECT_EQ(done->milliseconds, static_cast<int32_t>(seconds * 1000.0));
  int32_t sum = 0;
  for (const auto& [name, ms] : visemes->visemes) sum += ms;
  // Each viseme loses less than a millisecond when cut to whole ones, so the sum falls short by
  // less than one per viseme. With 10 visemes and 1200 ms it must lie between 1191 and 1200.
  EXPECT_LE(sum, done->milliseconds);
  EXPECT_GT(sum, done->milliseconds - static_cast<int32_t>(visemes->visemes.size()));
  EXPECT_EQ(visemes->visemes.back().first, "rest");  // the pause
  // Counted on the raw posts, since line() would fold them: there is one phoneme post for each
  // viseme entry.
  size_t phonemes = 0;
  for (const Post& p : posts()) phonemes += p.what == "P";
  EXPECT_EQ(phonemes, visemes->visemes.size());
  EXPECT_EQ(s.GetSpeechVoiceSampleRate(), 22050);
}

// ---- timed cases -------------------------------------------------------------------------------

TEST_F(SpeechObjectTest, TextBeforeAVoiceIsSpokenOncePlayFollowsTheVoice)
{
  Deadline d(120s, "play before a voice");
  Speech& s = make();
  s.SetSpeechText("Hello.");
  // Without a voice Play() starts nothing and is not remembered, but the text is kept. That is why
  // the second Play() is needed, and why it speaks without the text being set again.
  s.Play();
  EXPECT_FALSE(s.IsPlaying());
  s.SetSpeechVoice(voice_->model);
  s.Play();
  ASSERT_TRUE(waitFor("E")) << line();
  EXPECT_EQ(line(), "P V T:Hello. S B X:Hello. E");
}

TEST_F(SpeechObjectTest, TextWithoutASentenceEndIsSpokenAtOnce)
{
  Deadline d(120s, "hello");
  Speech& s = loaded();
  s.SetSpeechText("Hello");
  s.Play();
  ASSERT_TRUE(waitFor("E")) << line();
  EXPECT_EQ(line(), "P V T:Hello S B X:Hello E");
}

TEST_F(SpeechObjectTest, AddedTextWaitsTwoSecondsForItsSentenceEnd)
{
  Deadline d(120s, "added text");
  Speech& s = loaded();
  // Playing starts with no text, and the object stays in play until some is added.
  s.Play();
  s.AddSpeechText("Hello. Wor");
  ASSERT_TRUE(waitFor("E")) << line();
  EXPECT_EQ(line(), "P V T:Hello. S B X:Hello. P V T:Wor B X:Wor E");
  // "Wor" has no sentence end, so it is held back in case more text completes it. The bound is 10
  // ms under two seconds to allow for the distance between the timer's start and the post of
  // "X:Hello.".
  EXPECT_GE(must("T:Wor").at - must("X:Hello.").at, 1990ms);
}

TEST_F(SpeechObjectTest, AddedTextCompletesTheSentenceWhenItComesInTime)
{
  Deadline d(120s, "completed sentence");
  Speech& s = loaded();
  s.Play();
  s.AddSpeechText("Hello. Wor");
  // By now "Wor" is the pending rest, so "ld." arrives inside its two seconds. A single "T:World."
  // shows that the pieces were joined before being spoken.
  ASSERT_TRUE(waitFor("X:Hello.")) << line();
  s.AddSpeechText("ld.");
  ASSERT_TRUE(waitFor("E")) << line();
  EXPECT_EQ(line(), "P V T:Hello. S B X:Hello. P V T:World. B X:World. E");
}

TEST_F(SpeechObjectTest, PauseClosesTheLipsAndHoldsTheNextSentence)
{
  Deadline d(120s, "pause");
  Speech& s = loaded();
  // Holding at the first sentence's sound ensures that the pause falls inside that sentence,
  // before its "X" and before "Two." is begun.
  holdAfter("B");
  s.SetSpeechText("One. Two.");
  s.Play();
  ASSERT_TRUE(waitHeld());
  s.Pause(true);
  s.Pause(true);  // once only
  EXPECT_TRUE(s.IsPaused());
  open();
  ASSERT_TRUE(waitFor("X:One.")) << line();
  // Nothing of the next sentence while paused.
  EXPECT_FALSE(waitFor("T:Two.", 1, 300ms)) << line();
  s.Pause(false);
  ASSERT_TRUE(waitFor("E")) << line();
  // One "v0 P0" for two calls of Pause(true): the repeated call posts nothing. The sentence under
  // way still gets its "X", and only the next one waits.
  EXPECT_EQ(line(), "P V T:One. S B v0 P0 X:One. P V T:Two. B X:Two. E");
}

TEST_F(SpeechObjectTest, StopDuringASentenceReturnsAfterItAndKeepsStarted)
{
  Deadline d(120s, "stop");
  Speech& s = loaded();
  holdAfter("P");
  s.SetSpeechText("[wave]One. Two.");
  s.Play();
  ASSERT_TRUE(waitHeld());
  // Stop() waits for the speaking thread, which is held in the seam, so it needs a thread of its
  // own: called here it would never reach open(). Once IsPlaying() turns false the stop has taken
  // hold and the gate may open.
  std::thread stopper([&] { s.Stop(); });
  while (s.IsPlaying()) std::this_thread::sleep_for(1ms);
  open();
  stopper.join();
  // Stopped after its phonemes, the sentence posts no visemes, text or sound, yet its start, tag
  // and "X" still come. "Two." is dropped and no "E" follows.
  EXPECT_EQ(line(), "P S C:wave= X:One.");
  EXPECT_TRUE(s.bufferEmpty());
  EXPECT_TRUE(s.hasStarted());
  s.Stop();  // twice: nothing more
  EXPECT_EQ(line(), "P S C:wave= X:One.");
  // No start event next time; the end event after the first pass.
  s.SetSpeechText("Three.");
  s.Play();
  ASSERT_TRUE(waitFor("E")) << line();
  EXPECT_EQ(line(), "P S C:wave= X:One. P V T:Three. B X:Three. E");
}

TEST_F(SpeechObjectTest, NewTextWhileSpeakingReplacesTheRest)
{
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"Three.", "P V T:One. S B X:One. P V T:Three. B X:Three. E"},
      {"", "P V T:One. S B X:One. E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Deadline d(120s, "new text");
    { std::lock_guard<std::mutex> hold(log_.lock); log_.posts.clear(); }
    Speech& s = loaded();
    // Asked for anew in each round, because the round before left the gate open.
    holdAfter("B");
    s.SetSpeechText("One. Two.");
    s.Play();
    ASSERT_TRUE(waitHeld());
    s.SetSpeechText(c.text);
    open();
    ASSERT_TRUE(waitFor("E")) << line();
    EXPECT_EQ(line(), c.expected);
  }
}

TEST_F(SpeechObjectTest, TagsAloneAndTagTimes)
{
  Deadline d(120s, "tags");
  Speech& s = loaded();
  s.SetSpeechText("[wave]");
  s.Play();
  // The tag is awaited before new text is set, as that would replace a text still in work. No
  // second Play() is needed: the object is still playing.
  ASSERT_TRUE(waitFor("C:wave=")) << line();
  EXPECT_EQ(must("C:wave=").milliseconds, 0);
  s.SetSpeechText("One.[mark=a]Good[mark=b]Good");
  ASSERT_TRUE(waitFor("E")) << line();
  EXPECT_EQ(line(), "C:wave= P V T:One. S B X:One. P V T:GoodGood B C:mark=a C:mark=b X:GoodGood E");
  const int32_t first = must("X:One.").milliseconds;
  const int32_t second = must("X:GoodGood").milliseconds;
  // Tag times run on from the start of the pass, while an "X" gives its own sentence's length. A
  // tag at the head of the second sentence therefore falls at the end of the first.
  EXPECT_EQ(must("C:mark=a").milliseconds, first);
  // Half the plain text: half the sentence's audio, without its pause.
  EXPECT_NEAR(must("C:mark=b").milliseconds, first + (second - 200) / 2.0, 2.0);
}

TEST_F(SpeechObjectTest, ARateTagHoldsForTheRestOfThePass)
{
  Deadline d(120s, "rate tag");
  Speech& s = loaded();
  s.SetSpeechText("Seven seven seven.");
  s.Play();
  ASSERT_TRUE(waitFor("E")) << line();
  // The fixed 200 ms of silence does not scale with the rate, so it is taken off before the
  // lengths are compared.
  const int32_t plain = must("X:Seven seven seven.").milliseconds - 200;
  s.SetSpeechText("One. [rate=5]Two. Seven seven seven.");
  ASSERT_TRUE(waitFor("E", 2)) << line();
  const int32_t fast = must("X:Seven seven seven.", 1).milliseconds - 200;
  // The tag stands in an earlier sentence, so this shows that it carries over. If plain is 1000
  // ms, fast must be under 750, and the untagged third pass must return to between 900 and 1100.
  EXPECT_LT(fast, plain * 3 / 4) << plain << " " << fast;
  EXPECT_FLOAT_EQ(s.lengthScale(), 1.0f);
  s.SetSpeechText("Seven seven seven.");
  ASSERT_TRUE(waitFor("E", 3)) << line();
  EXPECT_NEAR(must("X:Seven seven seven.", 2).milliseconds - 200, plain, plain / 10);
}

TEST_F(SpeechObjectTest, RatesAndTheirLengthScales)
{
  Speech& s = loaded();
  s.SetRateSpeech(10);
  // The scales checked in this test fit 1 - rate / 10: 10 gives 0, -10 gives 2 and 5 gives 0.5.
  EXPECT_EQ(s.lengthScale(), 0.0f);
  s.SetRateSpeech(-10);
  EXPECT_FLOAT_EQ(s.lengthScale(), 2.0f);
  // Slow rates have no lower limit in this range and must read back exactly. Above 10 the rate is
  // cut to 10, where the scale reaches 0 and would otherwise turn negative.
  for (int rate = -1000; rate <= 10; rate++) {
    s.SetRateSpeech(rate);
    ASSERT_EQ(s.GetRateSpeech(), rate);
  }
  for (int rate : {11, 12, 100, 1 << 20}) {
    s.SetRateSpeech(rate);
    EXPECT_EQ(s.GetRateSpeech(), 10) << rate;
  }
  // A rate set before a voice holds once it is loaded.
  Speech other(speechDataDir());
  other.SetRateSpeech(5);
  other.SetSpeechVoice(voice_->model);
  EXPECT_FLOAT_EQ(other.lengthScale(), 0.5f);
}

TEST_F(SpeechObjectTest, SpeakersByNumberAndUnknownNames)
{
  {
    Speech& s = loaded();
    EXPECT_TRUE(s.GetVoices(0).empty());
  }
  Speech& s = loaded(R"({"espeak": {"voice": "en-us"}, "num_speakers": 3,
                         "speaker_id_map": {"f2": 2, "m3": 0, "f1": 1}})");
  // The names come in the order of their speaker numbers, not that of the JSON or the alphabet: m3
  // is 0, f1 is 1 and f2 is 2.
  EXPECT_EQ(s.GetVoices(7), (std::vector<std::string>{"m3", "f1", "f2"}));
  EXPECT_EQ(s.speakerId(), 0);
  s.SetSpeechVoiceName("f2");
  EXPECT_EQ(s.speakerId(), 2);
  // An unknown name keeps the speaker chosen before, here 2, rather than going back to 0.
  s.SetSpeechVoiceName("nobody");
  EXPECT_EQ(s.speakerId(), 2);
}

TEST_F(SpeechObjectTest, AnArabicVoiceInitialisesTheUnitTwice)
{
  // Made before the load, since the lines it counts are logged while the voice is loading.
  SpdlogCapture spd;
  Speech& s = loaded(R"({"espeak": {"voice": "ar"}, "num_speakers": 1})");
  EXPECT_TRUE(s.isLoaded());
  int starts = 0;
  for (const std::string& l : spd.at(spdlog::level::info)) starts += l.rfind("Initialized piper", 0) == 0;
  EXPECT_EQ(starts, 2);
}

TEST_F(SpeechObjectTest, ATextVoicePostsOnlyTagsAndThePause)
{
  Deadline d(120s, "text voice");
  Speech& s = loaded(R"({"espeak": {"voice": "en-us"}, "num_speakers": 1, "phoneme_type": "text"})");
  s.SetSpeechText("[wave]Hi.");
  s.Play();
  ASSERT_TRUE(waitFor("X:Hi.")) << line();
  EXPECT_EQ(line(), "C:wave= X:Hi.");
  // No sound is made for this voice, so the duration is the 200 ms pause alone.
  EXPECT_EQ(must("X:Hi.").milliseconds, 200);
}

// ---- failures ----------------------------------------------------------------------------------

TEST_F(SpeechObjectTest, DataWithoutDataAndMissingVoicesLeaveNoVoice)
{
  const std::string empty = makeTempDir("speech-nodata");
  {
    LogCapture log;
    Speech& s = make(kPlainVoice, empty);
    s.SetSpeechVoice(voice_->model);
    EXPECT_FALSE(s.isLoaded());
    EXPECT_EQ(log.count("Speech piper initialization error, check data path plugins/piper/espeak-ng-data\n"), 1)
        << log.text();
    s.SetSpeechText("Hello.");
    s.Play();
    EXPECT_FALSE(s.IsPlaying());
  }
  {
    LogCapture log;
    Speech& s = make();
    s.SetSpeechVoice(voice_->dir + "/none.onnx");
    EXPECT_FALSE(s.isLoaded());
    // The path asked for is kept even though the load failed, so GetSpeechVoice() does not tell
    // whether a voice is loaded; isLoaded() does.
    EXPECT_EQ(s.GetSpeechVoice(), voice_->dir + "/none.onnx");
    EXPECT_EQ(log.count(" : Speech voice " + voice_->dir + "/none.onnx.json : No such file or directory\n"), 1)
        << log.text();
    EXPECT_EQ(piper::g_espeakRefCount, 0);
  }
  removeTree(empty);
  EXPECT_TRUE(posts().empty());
}

// What a case puts in place of the model or the description.
enum class Fault { Missing, Fifo, Text };

TEST_F(SpeechObjectTest, AVoiceThatDoesNotLoadIsNamedInTheLogWithWhy)
{
  Deadline d(60s, "voices that do not load");  // a FIFO opened for reading waits for a writer
  struct Case {
    bool description;  // the file at fault, else the model
    Fault fault;
    std::string text;  // of the description, for Fault::Text
    std::string reason;
    // When set, a newline is added to the expected text so that nothing may follow the reason. The
    // parser's longer messages are matched by their start only.
    bool whole;  // the reason is the whole rest of the line, else its start
  } cases[] = {
      {false, Fault::Missing, "", "No such file or directory", true},
      {true, Fault::Missing, "", "No such file or directory", true},
      {false, Fault::Fifo, "", "not a regular file", true},
      {true, Fault::Fifo, "", "not a regular file", true},
      {true, Fault::Text, "{\"num_speakers\": 1,", "[json.exception.parse_error.101] parse error at line 1", false},
      {true, Fault::Text, "", "[json.exception.parse_error.101] parse error at line 1", false},
      {true, Fault::Text, R"({"espeak": {"voice": "en-us"}})",
       "[json.exception.type_error.302] type must be number, but is null", true},
      {true, Fault::Text, R"({"num_speakers": 1, "espeak": {"voice": "xx-yy"}})", "eSpeak-ng has no voice xx-yy",
       true},
  };
  for (const Case& c : cases) {
    Speech& s = make();
    const std::string path = c.description ? voice_->model + ".json" : voice_->model;
    const std::string label = path + " " + c.reason;
    if (c.fault == Fault::Text) {
      writeFile(path, c.text);
    } else {
      // The file made by make() has to go first, since mkfifo fails on a path that exists. For
      // Fault::Missing the removal is the whole fault.
      unlink(path.c_str());
      if (c.fault == Fault::Fifo) {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      }
    }
    LogCapture log;
    s.SetSpeechVoice(voice_->model);
    EXPECT_FALSE(s.isLoaded()) << label;
    EXPECT_EQ(piper::g_espeakRefCount, 0) << label;
    const std::string expected = " : Speech voice " + path + " : " + c.reason + (c.whole ? "\n" : "");
    EXPECT_EQ(log.count(expected), 1) << label << "\n" << log.text();
    if (c.fault == Fault::Fifo) {
      // A second line, naming the bare path. It cannot be mistaken for the one above, where
      // "Speech voice " stands between the colon and the path.
      EXPECT_EQ(log.count(" : " + path + " : not a regular file\n"), 1) << log.text();
    }
    // No voice: nothing is spoken.
    s.SetSpeechText("Hi.");
    s.Play();
    EXPECT_FALSE(s.IsPlaying()) << label;
  }
  EXPECT_TRUE(posts().empty()) << line();
}

TEST_F(SpeechObjectTest, ThousandsOfVoiceLoadsAndObjectsKeepTheHeapFlat)
{
  Deadline d(170s, "voice loads");
  make();
  VoiceFiles other(kPlainVoice, "other");
  // The unit's two lines a load would fill the test's output.
  const spdlog::level::level_enum level = spdlog::default_logger()->level();
  spdlog::default_logger()->set_level(spdlog::level::warn);
  struct Case {
    const char* what;
    std::function<void(int)> step;
  } cases[] = {
      {"one object switching between two voice files", [&](int i) {
         // Alternating the path makes every step a change of voice rather than a repeat of the
         // same one.
         speech_->SetSpeechVoice(i % 2 ? other.model : voice_->model);
         EXPECT_TRUE(speech_->isLoaded());
       }},
      {"objects made with a voice and destroyed", [&](int) {
         Speech s(speechDataDir());
         s.SetSpeechVoice(voice_->model);
         EXPECT_TRUE(s.isLoaded());
       }},
      {"objects made and destroyed", [&](int) { Speech s(speechDataDir()); }},
  };
  // Each voice load kept about 1.3 KB of espeak-ng's for good: 2,000 of them
  // grew the heap by 2.6 MB.
  constexpr int kWarm = 100, kLoads = 2000;
  // Spread over 2000 steps this allows about 32 bytes a step, so even a small loss on each load
  // shows.
  constexpr size_t kBound = 64 * 1024;
  for (const Case& c : cases) {
    // The warm-up lets one-time allocations and caches settle before the first measurement, so
    // that only growth per step is counted.
    for (int i = 0; i < kWarm; ++i) c.step(i);
    const size_t before = heapInUse();
    for (int i = 0; i < kLoads; ++i) c.step(i);
    const size_t after = heapInUse();
    EXPECT_LT(after, before + kBound) << c.what << ": " << (static_cast<double>(after) - before) / kLoads
                                      << " bytes more a load";
  }
  // The checks above are EXPECT and not ASSERT, so a failure still reaches this line and the
  // logger's level is restored for the tests that follow.
  spdlog::default_logger()->set_level(level);
}

TEST_F(SpeechObjectTest, ABadTagValueDropsItsSentenceOnly)
{
  Deadline d(120s, "bad tag");
  LogCapture log;
  Speech& s = loaded();
  s.SetSpeechText("[rate=x] Hi. Bye.");
  s.Play();
  ASSERT_TRUE(waitFor("E")) << line();
  // The bad value costs "Hi." all its posts, even the start event, which moves to "Bye.". The pass
  // itself goes on to its normal end.
  EXPECT_EQ(line(), "P V T:Bye. S B X:Bye. E");
  // The text of the exception that std::stof throws for "x", logged once for the dropped sentence.
  EXPECT_EQ(log.count("stof\n"), 1) << log.text();
}

TEST_F(SpeechObjectTest, StopOnAnObjectNeverPlayedAndDestructionWhileSpeaking)
{
  Deadline d(120s, "destruction");
  {
    Speech& s = loaded();
    s.Stop();
    s.Stop();
    EXPECT_FALSE(s.IsPlaying());
  }
  // Held after the first sentence's sound until the destruction has
  // stopped the thread, so that it is mid-text however fast the machine.
  Speech& s = loaded();
  holdAfter("B");
  s.SetSpeechText("One. Two. Three. Four. Five. Six.");
  s.Play();
  ASSERT_TRUE(waitHeld());
  // The loop below goes through s and not speech_, because reset() empties the pointer before it
  // runs the destructor.
  std::thread destroyer([&] { speech_.reset(); });  // joins the thread
  while (s.IsPlaying()) std::this_thread::sleep_for(1ms);  // alive: its destructor waits in the join
  open();
  destroyer.join();
  // Read after the join, when no more posts can come, so the absence is final: destruction cuts
  // the text short and posts no end event.
  EXPECT_FALSE(has("E"));
  EXPECT_FALSE(has("X:Six."));
}

}  // namespace
