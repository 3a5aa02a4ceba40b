// Recognition: the model directory, the queue and its calibration, the
// helpers, the thread over a scripted recogniser, and real recognition of
// speech made with espeak-ng and sox over pocketsphinx.
#include "plugins/speech/recognition.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugins/speech/speech_events.h"
#include "plugins/speech/tests/speech_test_support.h"
#include "tests/support/log_capture.h"

namespace {

const char kDebianModel[] = "/usr/share/pocketsphinx/model/en-us";

// Catches what the recognition thread posts, frees every record once.
struct Posted {
  int event;
  void* object;
  std::string text;
};
struct PostLog {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Posted> events;
};
PostLog* g_posts = nullptr;

int capturePost(int event, void* object, void* record)
{
  cbData* d = static_cast<cbData*>(record);
  {
    std::lock_guard<std::mutex> l(g_posts->lock);
    g_posts->events.push_back({event, object, d ? d->text : std::string()});
  }
  g_posts->changed.notify_all();
  delete d;
  return 0;
}

class RecognitionTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    speechEventsReset();
    RECOGNITION_END_CB = 101;
    RECOGNITION_TEXT_CB = 102;
    RECOGNITION_PARTIAL_TEXT_CB = 103;
    RECOGNITION_TEXTS_ALT_CB = 104;
    RECOGNITION_START_CB = 105;
    g_posts = &posts_;
    speechEvents.post = capturePost;
  }
  void TearDown() override
  {
    speechEventsReset();
    g_posts = nullptr;
  }

  std::vector<Posted> events()
  {
    std::lock_guard<std::mutex> l(posts_.lock);
    return posts_.events;
  }
  // Waits until `done` holds of the posted events, or fails after `limit`.
  template <class Pred>
  bool waitFor(Pred done, std::chrono::seconds limit = std::chrono::seconds(120))
  {
    std::unique_lock<std::mutex> l(posts_.lock);
    return posts_.changed.wait_for(l, limit, [&] { return done(posts_.events); });
  }
  static int count(const std::vector<Posted>& ev, int event)
  {
    int n = 0;
    for (const Posted& p : ev) n += p.event == event;
    return n;
  }
  // "S" start, "P" partial, "T:<text>" text, "E" end.
  static std::string sequence(const std::vector<Posted>& ev)
  {
    std::string s;
    for (const Posted& p : ev) {
      if (p.event == RECOGNITION_START_CB) s += "S ";
      else if (p.event == RECOGNITION_PARTIAL_TEXT_CB) s += "P ";
      else if (p.event == RECOGNITION_TEXT_CB) s += "T:" + p.text + " ";
      else if (p.event == RECOGNITION_END_CB) s += "E ";
    }
    return s;
  }

  PostLog posts_;
};

// A recogniser whose answers the test writes, and that can be held inside
// acceptWaveform so that the queue stays as the test left it.
struct Script {
  std::mutex lock;
  std::condition_variable changed;
  bool hold = false;
  bool holding = false;
  std::deque<std::pair<int, std::string>> answers;  // (result, JSON) per call
  std::string partial = "{\"partial\": \"\"}";
  std::string grammar;
  int accepted = 0;
  int recognisers = 0;  // made by the model
  int resets = 0;
};

class ScriptedRecogniser final : public Recogniser {
 public:
  explicit ScriptedRecogniser(Script& s) : s_(s) {}
  int acceptWaveform(const char*, int) override
  {
    std::unique_lock<std::mutex> l(s_.lock);
    s_.accepted++;
    s_.holding = true;
    s_.changed.notify_all();
    s_.changed.wait(l, [&] { return !s_.hold; });
    s_.holding = false;
    if (s_.answers.empty()) {
      s_.partial = "{\"partial\": \"\"}";  // the script is spoken once
      return 0;
    }
    auto a = s_.answers.front();
    s_.answers.pop_front();
    if (a.first == 0) s_.partial = a.second;
    else final_ = a.second;
    return a.first;
  }
  std::string partialResult() override
  {
    std::lock_guard<std::mutex> l(s_.lock);
    return s_.partial;
  }
  std::string finalResult() override { return final_; }
  void reset() override
  {
    {
      std::lock_guard<std::mutex> l(s_.lock);
      s_.resets++;
    }
    s_.changed.notify_all();
  }
  void setGrm(const std::string& g) override
  {
    {
      std::lock_guard<std::mutex> l(s_.lock);
      s_.grammar = g;
    }
    s_.changed.notify_all();
  }

 private:
  Script& s_;
  std::string final_;
};

class ScriptedModel final : public RecogniserModel {
 public:
  explicit ScriptedModel(Script& s) : s_(s) {}
  std::unique_ptr<Recogniser> newRecogniser(float) override
  {
    std::lock_guard<std::mutex> l(s_.lock);
    s_.recognisers++;
    return std::make_unique<ScriptedRecogniser>(s_);
  }

 private:
  Script& s_;
};

// A steady loud tone, well above any threshold.
std::string loud(size_t bytes)
{
  std::string s(bytes, '\0');
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    int16_t v = (i / 2) % 16 < 8 ? 12000 : -12000;
    s[i] = static_cast<char>(v & 0xff);
    s[i + 1] = static_cast<char>((v >> 8) & 0xff);
  }
  return s;
}



// Feeds `audio` in pieces of `piece` bytes, keeping the queue short of its
// limit as a live source would.
void feedPaced(Recognition& rec, const std::string& audio, size_t piece)
{
  for (size_t at = 0; at < audio.size(); at += piece) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (rec.queuedBytes() > 32768) {
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the recogniser does not take the audio";
      usleep(2000);
    }
    rec.fillAudioBuffer(audio.data() + at, std::min(piece, audio.size() - at));
  }
}

// Key words are in place once the thread has rebuilt its grammar (audio
// queued before that is dropped).
void waitForGrammar(Recognition& rec, int rebuilds = 1)
{
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (rec.grammarRebuilds() < rebuilds || rec.grammarPending()) {
    ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the grammar is never rebuilt";
    usleep(1000);
  }
}

}  // namespace

TEST_F(RecognitionTest, AModelThatDoesNotLoadLeavesItStopped)
{
  std::string tmp = makeTempDir("speech-bad-model");
  std::string twoDicts = tmp + "/two-dicts", badLm = tmp + "/bad-lm", noLm = tmp + "/no-lm";
  for (const std::string& d : {twoDicts, badLm, noLm}) {
    TSrunCommand("mkdir -p " + d + " && ln -s " + kDebianModel + "/en-us " + d + "/en-us && grep -E '^hello ' " +
        kDebianModel + "/cmudict-en-us.dict > " + d + "/a.dict");
  }
  writeFile(twoDicts + "/b.dict", "hello HH AH L OW\n");
  writeFile(twoDicts + "/a.lm", "\\data\\\nngram 1=3\n\n\\1-grams:\n-1 </s>\n-99 <s>\n-1 hello\n\n\\end\\\n");
  writeFile(badLm + "/a.lm", "this is no language model\n");
  // pocketsphinx's own open of a FIFO would wait for a writer: the model is
  // refused before. Should it wait, a writer comes at the deadline and the
  // row fails.
  std::string fifoDict = tmp + "/fifo-dict", fifoLm = tmp + "/fifo-lm";
  for (const std::string& d : {fifoDict, fifoLm})
    TSrunCommand("mkdir -p " + d + " && ln -s " + kDebianModel + "/en-us " + d + "/en-us");
  writeFile(fifoLm + "/a.dict", "hello HH AH L OW\n");
  writeFile(fifoDict + "/a.lm", "\\data\\\nngram 1=3\n\n\\1-grams:\n-1 </s>\n-99 <s>\n-1 hello\n\n\\end\\\n");
  ASSERT_EQ(mkfifo((fifoDict + "/a.dict").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((fifoLm + "/a.lm").c_str(), 0600), 0);
  struct Row {
    std::string path, directory;
  } rows[] = {
      {"model", ""},  // no separator: the empty directory (the test's own, which holds no model)
      {tmp + "/missing/x", tmp + "/missing"},
      {twoDicts + "/x", twoDicts},
      {badLm + "\\x", badLm},
      {noLm + "/x", noLm},
      {fifoDict + "/x", fifoDict},
      {fifoLm + "/x", fifoLm},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    LogCapture log;
    Recognition rec(r.path, "");
    std::mutex lock;
    std::condition_variable done;
    bool loaded = false, rescued = false;
    std::thread deadline([&] {
      std::unique_lock<std::mutex> hold(lock);
      if (done.wait_for(hold, std::chrono::seconds(60), [&] { return loaded; })) return;
      rescued = true;
      for (const std::string& fifo : {fifoDict + "/a.dict", fifoLm + "/a.lm"}) {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
      }
    });
    EXPECT_FALSE(rec.initializeObjects());
    {
      std::lock_guard<std::mutex> hold(lock);
      loaded = true;
    }
    done.notify_all();
    deadline.join();
    EXPECT_FALSE(rescued) << "the model load waited on a FIFO";
    EXPECT_EQ(log.count("Speech recognition failed to load model in " + r.directory + "\n"), 1);
    rec.fillAudioBuffer(std::string(8000, '\0').data(), 8000);  // no queue: nothing happens
    EXPECT_FALSE(rec.calibrated());
  }
  removeTree(tmp);
  EXPECT_TRUE(events().empty());
}

TEST_F(RecognitionTest, DebiansModelLoadsAndRuns)
{
  Recognition rec(std::string(kDebianModel) + "/model", "unused");
  EXPECT_TRUE(rec.initializeObjects());
}

// The thread held inside the recogniser, so the queue is what the fills make.
class HeldRecognition : public RecognitionTest {
 protected:
  void SetUp() override
  {
    RecognitionTest::SetUp();
    script_.hold = true;
    rec_ = std::make_unique<Recognition>(std::make_unique<ScriptedModel>(script_));
    ASSERT_TRUE(rec_->initializeObjects());
    std::string tone = loud(2048);  // too short to calibrate, loud enough to feed
    rec_->fillAudioBuffer(tone.data(), tone.size());
    std::unique_lock<std::mutex> l(script_.lock);
    ASSERT_TRUE(script_.changed.wait_for(l, std::chrono::seconds(60), [&] { return script_.holding; }));
    ASSERT_EQ(rec_->queuedBytes(), 0u);
  }
  void TearDown() override
  {
    {
      std::lock_guard<std::mutex> l(script_.lock);
      script_.hold = false;
    }
    script_.changed.notify_all();
    rec_.reset();
    RecognitionTest::TearDown();
  }
  void fill(const std::string& bytes) { rec_->fillAudioBuffer(bytes.data(), bytes.size()); }

  Script script_;
  std::unique_ptr<Recognition> rec_;
};

TEST_F(HeldRecognition, SilenceCalibratesOnceEnoughIsQueued)
{
  EXPECT_FLOAT_EQ(rec_->speechThreshold(), 0.00018f);
  fill(std::string(6399, '\0'));
  EXPECT_FALSE(rec_->calibrated());
  EXPECT_FLOAT_EQ(rec_->noiseFloor(), 0.00012f);
  fill(std::string(1, '\0'));  // 6,400 queued
  EXPECT_TRUE(rec_->calibrated());
  EXPECT_FLOAT_EQ(rec_->noiseFloor(), 0.00005f);
  EXPECT_FLOAT_EQ(rec_->speechThreshold(), 0.000075f);
}

TEST_F(HeldRecognition, SixThousandFourHundredZerosAtOnceCalibrate)
{
  fill(std::string(6400, '\0'));
  EXPECT_TRUE(rec_->calibrated());
  EXPECT_FLOAT_EQ(rec_->speechThreshold(), 0.000075f);
}

TEST_F(HeldRecognition, LoudNoiseFallsBackAfterFiveAttempts)
{
  std::string dir = makeTempDir("speech-noise");
  int status;
  TSrunCommand("sox -n -r 16000 -b 16 -c 1 -e signed-integer -t raw " + dir + "/noise.raw synth 0.25 whitenoise vol 0.8",
               &status);
  ASSERT_EQ(status, 0);
  std::string noise = readFile(dir + "/noise.raw");
  removeTree(dir);
  ASSERT_EQ(noise.size(), 8000u);
  LogCapture log;
  for (int attempt = 1; attempt <= 4; attempt++) {
    fill(noise);
    EXPECT_FALSE(rec_->calibrated());
    std::string text = log.text();
    EXPECT_NE(text.find("exceeds max acceptable 0.000800 (attempt " + std::to_string(attempt) + ")\n"),
              std::string::npos)
        << text;
  }
  fill(noise);
  EXPECT_TRUE(rec_->calibrated());
  EXPECT_EQ(log.count("Speech calibration: quietest region "), 4);
  EXPECT_EQ(log.count(" after 5 attempts\n"), 1);
  // The floor is the quietest rejected region, well above the maximum.
  float floor = rec_->noiseFloor();
  EXPECT_GT(floor, 0.0008f);
  char line[128];
  snprintf(line, sizeof line, "Speech calibration: using fallback noise floor %f after 5 attempts\n", floor);
  EXPECT_EQ(log.count(line), 1);
  EXPECT_FLOAT_EQ(rec_->speechThreshold(), 1.5f * floor);
}

TEST_F(HeldRecognition, TheQueueTakesOneLargeFillWholeAndDropsOnOverflow)
{
  fill(loud(100000));
  EXPECT_EQ(rec_->queuedBytes(), 100000u);
  fill(loud(1000));
  EXPECT_EQ(rec_->queuedBytes(), 1000u);
  fill(loud(64536));
  EXPECT_EQ(rec_->queuedBytes(), 65536u);  // at the limit, not past it
  fill(loud(2));
  EXPECT_EQ(rec_->queuedBytes(), 2u);
}

TEST_F(HeldRecognition, AnOddFillKeepsItsLastByteForTheNext)
{
  fill(std::string(1001, '\1'));
  EXPECT_EQ(rec_->queuedBytes(), 1000u);
  fill(std::string(1001, '\1'));
  EXPECT_EQ(rec_->queuedBytes(), 2002u);
}

TEST(RecognitionHelpers, CleaningAndJson)
{
  struct Row {
    std::string json, key, expected;
  } rows[] = {
      {R"({"text": "[unk] hello"})", "text", "hello"},
      {R"({"text": "open [unk] door"})", "text", "open  door"},
      {R"({"text": " [unk][unk] "})", "text", ""},
      {R"({"partial": "turn on"})", "partial", "turn on"},
      {R"({"text": "x")", "text", ""},  // does not parse
      {R"(["text"])", "text", ""},      // not an object
      {R"({"other": "x"})", "text", ""},
      {R"({"text": 5})", "text", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(recognitionCleanText(r.json, r.key), r.expected) << r.json;

  struct Conf {
    std::string json;
    float expected;
  } confs[] = {
      {R"({"result": [{"word": "a", "conf": 0.85}, {"conf": 0.1}]})", 0.85f},
      {R"({"result": [{"word": "a", "conf": 1}]})", 1.f},
      {R"({"result": [)", 0.f},
      {R"({"result": []})", 0.f},
      {R"({"result": {"conf": 1}})", 0.f},
      {R"({"result": [{"word": "a"}]})", 0.f},
      {R"({"result": [{"conf": "0.9"}]})", 0.f},
      {R"({"result": [0.9]})", 0.f},
      {R"({"text": "a"})", 0.f},
  };
  for (const Conf& c : confs) EXPECT_FLOAT_EQ(getFirstWordConfidence(c.json), c.expected) << c.json;
}

TEST(RecognitionHelpers, FromUtf8)
{
  struct Row {
    std::string in, out;
  } rows[] = {
      {"caf\xC3\xA9", "caf\xE9"},
      {"\xE2\x80\x98q\xE2\x80\x99", "'q'"},
      {"\xE2\x80\x9Cq\xE2\x80\x9D", "\"q\""},
      {"a\xE2\x82\xAC" "b", "ab"},         // the euro sign is not ISO-8859-1
      {"a\xC4\x80" "b", "ab"},             // U+0100 dropped
      {"a\xC3x" "b", "ab"},                // lead byte without continuation: dropped with the next
      {"a\x80\xF0\x9F\x98\x80" "b", "ab"}, // stray continuations, four-byte lead
      {"ab\xC3", "ab"},                    // cut sequence ends the text
      {"ab\xE2\x80", "ab"},
  };
  for (const Row& r : rows) EXPECT_EQ(from_utf8(r.in), r.out) << r.in;
}

TEST(RecognitionHelpers, GrammarText)
{
  EXPECT_EQ(Recognition::grammarText({"Hello", "Caf\xE9"}), "[\"hello\",\"caf\xC3\xA9\", \"[unk]\"]");
  EXPECT_EQ(Recognition::grammarText({}), "[]");
  // Quotes and backslashes stay inside their own entry.
  EXPECT_EQ(Recognition::grammarText({"say \"x\"", "a\\b"}),
            "[\"say \\\"x\\\"\",\"a\\\\b\", \"[unk]\"]");
}

TEST_F(RecognitionTest, FirstWordConfidenceDecidesWhetherTheTextIsPosted)
{
  for (float conf : {0.84f, 0.85f}) {
    SCOPED_TRACE(conf);
    {
      std::lock_guard<std::mutex> l(posts_.lock);
      posts_.events.clear();
    }
    Script script;
    char final[128];
    snprintf(final, sizeof final, R"({"text": "hello", "result": [{"word": "hello", "conf": %.2f}]})", conf);
    script.answers = {{0, R"({"partial": "hello"})"}, {1, final}};
    Recognition rec(std::make_unique<ScriptedModel>(script));
    rec.AddWord(true, "hello");
    waitForGrammar(rec);
    std::string tone = loud(4096);  // two chunks: partial, then final
    rec.fillAudioBuffer(tone.data(), tone.size());
    ASSERT_TRUE(waitFor([](const std::vector<Posted>& ev) { return count(ev, RECOGNITION_END_CB) > 0; }));
    EXPECT_EQ(sequence(events()), conf < 0.85f ? "S P E " : "S P T:hello E ");
  }
}

TEST_F(RecognitionTest, DestructionWhileWaitingEndsTheThreadWithoutAnEndEvent)
{
  Script script;
  auto rec = std::make_unique<Recognition>(std::make_unique<ScriptedModel>(script));
  std::string quiet(16000, '\0');
  rec->fillAudioBuffer(quiet.data(), quiet.size());  // queued, never fed
  auto t0 = std::chrono::steady_clock::now();
  rec.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_TRUE(events().empty());
}

TEST_F(RecognitionTest, FreeFormRecognitionOfSynthesisedSpeech)
{
  SmallModel model({"what", "time", "is", "it", "turn", "on", "the", "light", "open", "door"},
                   {"what time is it", "turn on the light", "open the door"});
  std::string dir = makeTempDir("speech-audio");
  std::string audio = speechAudio(dir, "what time is it");
  removeTree(dir);
  ASSERT_GT(audio.size(), 32000u);
  Recognition rec(model.dir + "/x", "");
  ASSERT_TRUE(rec.initializeObjects());
  // In pieces of an odd size, as a file reader may give them.
  feedPaced(rec, audio, 1001);
  ASSERT_TRUE(waitFor([](const std::vector<Posted>& ev) { return count(ev, RECOGNITION_END_CB) > 0; }));
  std::vector<Posted> ev = events();
  EXPECT_EQ(sequence(ev).substr(0, 4), "S P ");
  EXPECT_EQ(count(ev, RECOGNITION_TEXT_CB), 1) << sequence(ev);
  for (const Posted& p : ev) {
    EXPECT_EQ(p.object, &rec);
    if (p.event == RECOGNITION_TEXT_CB) {
      EXPECT_EQ(p.text, "what time is it");
    }
  }
}

TEST_F(RecognitionTest, KeyPhrasesOverPocketsphinx)
{
  SmallModel model({"open", "the", "door", "turn", "on", "light", "hello", "computer", "say"},
                   {"open the door", "turn on the light", "hello computer"});
  std::string dir = makeTempDir("speech-audio");
  std::string audio = speechAudio(dir, "turn on the light");
  removeTree(dir);
  ASSERT_GT(audio.size(), 32000u);
  LogCapture log;
  Recognition rec(model.dir + "/x", "");
  ASSERT_TRUE(rec.initializeObjects());
  // A word holding a double quote is left out alone; the rest still loads.
  for (const char* w : {"say \"x\"", "open the door", "turn on the light", "hello computer"})
    rec.AddWord(false, w);
  waitForGrammar(rec);
  feedPaced(rec, audio, 1001);
  ASSERT_TRUE(waitFor([](const std::vector<Posted>& ev) { return count(ev, RECOGNITION_END_CB) > 0; }));
  std::vector<Posted> ev = events();
  std::string seq = sequence(ev);
  EXPECT_EQ(seq.substr(0, 4), "S P ") << seq;
  EXPECT_NE(seq.find("P T:turn on the light E "), std::string::npos) << seq;
  // Once for each rebuild that took it (the words may come in more than one).
  EXPECT_EQ(log.count("\"say \"x\"\" is not in the dictionary; left out\n"), rec.grammarRebuilds()) << log.text();
}

TEST_F(RecognitionTest, ResetWordsDuringAnUtteranceEndsItAndReturnsToFreeForm)
{
  Script script;
  script.answers = {{0, R"({"partial": "hello"})"}};
  Recognition rec(std::make_unique<ScriptedModel>(script));
  rec.AddWord(true, "hello");
  waitForGrammar(rec);
  std::string tone = loud(2048);
  rec.fillAudioBuffer(tone.data(), tone.size());
  ASSERT_TRUE(waitFor([](const std::vector<Posted>& ev) { return count(ev, RECOGNITION_PARTIAL_TEXT_CB) > 0; }));
  rec.ResetWords();
  waitForGrammar(rec, 2);
  EXPECT_EQ(sequence(events()), "S P E ");
  std::lock_guard<std::mutex> l(script.lock);
  EXPECT_EQ(script.recognisers, 2);  // a new free-form recogniser
}

TEST_F(HeldRecognition, ClearDropsTheQueuedAudioAndPostsNothing)
{
  fill(loud(10000));
  rec_->clearAudioBuffer();
  {
    std::lock_guard<std::mutex> l(script_.lock);
    script_.hold = false;
  }
  script_.changed.notify_all();
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (rec_->queuedBytes() != 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the clear request is never seen";
    usleep(1000);
  }
  std::lock_guard<std::mutex> l(script_.lock);
  // The pre-roll it was holding in and the chunk of that pass; none after.
  EXPECT_EQ(script_.accepted, 2);
  EXPECT_TRUE(events().empty());
}

namespace {

// The time the silence timeouts see, stepped by the test. Each read is
// counted, so a test knows when the thread has looked at a new time.
struct SteppedClock {
  std::mutex lock;
  std::condition_variable read;
  std::chrono::steady_clock::time_point t = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  long reads = 0;

  std::function<std::chrono::steady_clock::time_point()> fn()
  {
    return [this] {
      std::lock_guard<std::mutex> l(lock);
      reads++;
      read.notify_all();
      return t;
    };
  }
  // Moves to `at` after the start and waits for two more reads: the thread
  // has then made one whole pass, timeout check included, at that time.
  bool moveTo(std::chrono::steady_clock::time_point start, std::chrono::microseconds at)
  {
    std::unique_lock<std::mutex> l(lock);
    t = start + at;
    long seen = reads;
    return read.wait_for(l, std::chrono::seconds(60), [&] { return reads >= seen + 2; });
  }
  std::chrono::steady_clock::time_point now()
  {
    std::lock_guard<std::mutex> l(lock);
    return t;
  }
  // The thread's first two reads: the time it starts from, and its first pass.
  bool started()
  {
    std::unique_lock<std::mutex> l(lock);
    return read.wait_for(l, std::chrono::seconds(60), [&] { return reads >= 2; });
  }
};

}  // namespace

// With no speech the recogniser is reset once the quiet has lasted longer
// than 1.25 s with key words and 2.5 s without, and an utterance that the
// gate closed on (the audio was cleared) is ended there. Its last partial
// text is not delivered: the clear forgot it.
TEST_F(RecognitionTest, TheSilenceTimeoutsResetTheRecogniserAndEndAnOpenUtterance)
{
  using std::chrono::microseconds;
  struct Row {
    const char* name;
    bool keyWords;
    long timeoutUs;
  } rows[] = {
      {"free-form", false, 2500000},
      {"key words", true, 1250000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    {
      std::lock_guard<std::mutex> l(posts_.lock);
      posts_.events.clear();
    }
    Script script;
    SteppedClock clock;
    auto start = clock.now();
    Recognition rec(std::make_unique<ScriptedModel>(script), clock.fn());
    ASSERT_TRUE(clock.started());
    if (r.keyWords) {
      rec.AddWord(true, "hello");
      waitForGrammar(rec);
    }
    auto resets = [&] {
      std::lock_guard<std::mutex> l(script.lock);
      return script.resets;
    };
    auto waitForResets = [&](int n) {
      std::unique_lock<std::mutex> l(script.lock);
      return script.changed.wait_for(l, std::chrono::seconds(60), [&] { return script.resets >= n; });
    };
    // Listening: the quiet lasting exactly the timeout changes nothing, a
    // microsecond more resets the recogniser, and the count starts again.
    int before = resets();
    ASSERT_TRUE(clock.moveTo(start, microseconds(r.timeoutUs)));
    EXPECT_EQ(resets(), before);
    ASSERT_TRUE(clock.moveTo(start, microseconds(r.timeoutUs + 1)));
    ASSERT_TRUE(waitForResets(before + 1));
    start = clock.now();
    ASSERT_TRUE(clock.moveTo(start, microseconds(0)));  // the restart's reading
    ASSERT_TRUE(clock.moveTo(start, microseconds(r.timeoutUs)));
    EXPECT_EQ(resets(), before + 1);
    EXPECT_TRUE(events().empty()) << sequence(events());

    // An utterance under way when the audio is cleared: the gate closes,
    // the recogniser never completes it, and the quiet ends it.
    {
      std::lock_guard<std::mutex> l(script.lock);
      script.answers = {{0, R"({"partial": "hello there"})"}};
    }
    std::string tone = loud(2048);
    rec.fillAudioBuffer(tone.data(), tone.size());
    ASSERT_TRUE(waitFor([](const std::vector<Posted>& ev) { return count(ev, RECOGNITION_PARTIAL_TEXT_CB) > 0; }));
    rec.clearAudioBuffer();
    // The thread reads the time of the partial text after posting it.
    start = clock.now();
    ASSERT_TRUE(clock.moveTo(start, microseconds(0)));
    ASSERT_TRUE(clock.moveTo(start, microseconds(r.timeoutUs)));
    EXPECT_EQ(sequence(events()), "S P ");
    ASSERT_TRUE(clock.moveTo(start, microseconds(r.timeoutUs + 1)));
    ASSERT_TRUE(waitFor([](const std::vector<Posted>& ev) { return count(ev, RECOGNITION_END_CB) > 0; }));
    EXPECT_EQ(sequence(events()), "S P E ");
    EXPECT_EQ(resets(), before + 2);
  }
}

// A complete utterance with an empty text: in free-form mode the empty text
// is posted once a partial text began the utterance, and nothing at all
// when none did; with key words an empty text has no first word to pass.
TEST_F(RecognitionTest, AnEmptyFinalTextIsPostedOnlyInFreeFormAfterAPartial)
{
  struct Row {
    const char* name;
    bool keyWords;
    std::deque<std::pair<int, std::string>> answers;  // one per chunk fed
    const char* posted;
  } rows[] = {
      {"free-form after a partial", false,
       {{0, R"({"partial": "hello"})"}, {1, R"({"text": "", "result": []})"}}, "S P T: E "},
      {"free-form, [unk] only", false,
       {{0, R"({"partial": "[unk] hello"})"}, {1, R"({"text": "[unk]", "result": []})"}}, "S P T: E "},
      {"free-form without a partial", false, {{1, R"({"text": "", "result": []})"}}, ""},
      {"key words after a partial", true,
       {{0, R"({"partial": "hello"})"}, {1, R"({"text": "", "result": []})"}}, "S P E "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    {
      std::lock_guard<std::mutex> l(posts_.lock);
      posts_.events.clear();
    }
    Script script;
    script.answers = r.answers;
    // Then one more utterance begins: its partial text shows that the
    // thread has gone past the final result.
    script.answers.push_back({0, R"({"partial": "next"})"});
    Recognition rec(std::make_unique<ScriptedModel>(script));
    if (r.keyWords) {
      rec.AddWord(true, "hello");
      waitForGrammar(rec);
    }
    std::string tone = loud(2048 * 4);
    rec.fillAudioBuffer(tone.data(), tone.size());
    ASSERT_TRUE(waitFor([](const std::vector<Posted>& ev) {
      for (const Posted& p : ev)
        if (p.event == RECOGNITION_PARTIAL_TEXT_CB && p.text == "next") return true;
      return false;
    })) << sequence(events());
    EXPECT_EQ(sequence(events()), std::string(r.posted) + "S P ");
  }
}

// Three key phrases with silences between, one stream fed in pieces: the
// gate and the recogniser end each utterance in the quiet after it.
TEST_F(RecognitionTest, ThreePhrasesInOneStreamGiveThreeTexts)
{
  const std::vector<std::string> phrases = {"open the door", "turn on the light", "hello computer"};
  SmallModel model({"open", "the", "door", "turn", "on", "light", "hello", "computer"}, phrases);
  std::string dir = makeTempDir("speech-audio");
  std::string audio;
  for (const std::string& p : phrases) audio += speechAudio(dir, p);
  removeTree(dir);
  ASSERT_GT(audio.size(), 3 * 48000u);
  Recognition rec(model.dir + "/x", "");
  ASSERT_TRUE(rec.initializeObjects());
  for (const std::string& p : phrases) rec.AddWord(false, p);
  waitForGrammar(rec);
  feedPaced(rec, audio, 4000);
  ASSERT_TRUE(waitFor([](const std::vector<Posted>& ev) { return count(ev, RECOGNITION_END_CB) >= 3; }))
      << sequence(events());
  std::vector<Posted> ev = events();
  std::vector<std::string> texts;
  for (size_t i = 0; i < ev.size(); i++) {
    if (ev[i].event != RECOGNITION_TEXT_CB) continue;
    texts.push_back(ev[i].text);
    ASSERT_LT(i + 1, ev.size());
    EXPECT_EQ(ev[i + 1].event, RECOGNITION_END_CB) << sequence(ev);  // each text closes its utterance
  }
  EXPECT_EQ(texts, phrases) << sequence(ev);
  EXPECT_EQ(count(ev, RECOGNITION_START_CB), 3) << sequence(ev);
}

// The recogniser alone over key phrases: the final result of each utterance
// of a stream, in order.
std::vector<std::string> finalResults(const std::string& modelDir, const std::string& grammar,
                                      const std::string& audio)
{
  std::vector<std::string> out;
  auto model = recogniserModelLoad(modelDir);
  if (!model) return out;
  auto rec = model->newRecogniser(16000.f);
  if (!grammar.empty()) rec->setGrm(grammar);
  for (size_t at = 0; at < audio.size(); at += 2048)
    if (rec->acceptWaveform(audio.data() + at, static_cast<int>(std::min<size_t>(2048, audio.size() - at))))
      out.push_back(rec->finalResult());
  return out;
}

// Confidences are the words' posteriors in the lattice: key phrases said
// plainly come close to 1, a general model guessing at the same speech
// spreads its belief (and a word's links over one frame never sum past 1).
// Words around a phrase come out as "[unk]", never as the grammar's null
// transitions.
TEST_F(RecognitionTest, WordConfidencesAreLatticePosteriors)
{
  const std::vector<std::string> phrases = {"open the door", "turn on the light", "hello computer"};
  SmallModel model({"open", "the", "door", "turn", "on", "light", "hello", "computer"}, phrases);
  std::string dir = makeTempDir("speech-audio");
  std::string audio;
  for (const char* p : {"turn on the light", "please open the door now", "hello computer"}) audio += speechAudio(dir, p);
  removeTree(dir);

  auto confidences = [](const std::string& json) {
    std::vector<double> c;
    nlohmann::json j = nlohmann::json::parse(json);
    for (const auto& w : j["result"]) c.push_back(w["conf"].get<double>());
    return c;
  };
  std::vector<std::string> keyed = finalResults(model.dir, Recognition::grammarText(phrases), audio);
  ASSERT_EQ(keyed.size(), 3u);
  const char* texts[] = {"turn on the light", "open the door", "hello computer"};
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE(keyed[i]);
    EXPECT_EQ(recognitionCleanText(keyed[i], "text"), texts[i]);
    for (double c : confidences(keyed[i])) {
      EXPECT_GE(c, 0.85);
      EXPECT_LE(c, 1.0);
    }
  }

  std::vector<std::string> general = finalResults(kDebianModel, "", audio);
  ASSERT_FALSE(general.empty());
  double low = 1, high = 0;
  for (const std::string& r : general) {
    SCOPED_TRACE(r);
    for (double c : confidences(r)) {
      EXPECT_GE(c, 0.0);
      EXPECT_LE(c, 1.0);
      low = std::min(low, c), high = std::max(high, c);
    }
  }
  // Posteriors, not the constant 1 of a best path: the general model is
  // surer of some words than of others. Where utterances are cut depends
  // on the gate's timing, so the values vary from run to run (the least
  // sure word 0.003 to 0.515, the surest 0.85 to 0.995).
  EXPECT_LT(low, high);
}
