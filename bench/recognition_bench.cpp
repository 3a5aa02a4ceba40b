// The real-time factor of speech recognition (seconds of work per second of
// audio) over a stream of four utterances that espeak-ng and sox make: the
// recogniser alone with a grammar of four key phrases and "[unk]", the same
// with Debian's general language model, and a whole `Recognition` (queue,
// gate and thread) with the key phrases, fed as fast as it takes audio.
// Median of several runs; each line also says what was recognised.
//   kivo_recognition_bench [runs]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/speech/recogniser.h"
#include "plugins/speech/recognition.h"
#include "plugins/speech/speech_events.h"

using Clock = std::chrono::steady_clock;

namespace {

const char kModel[] = "/usr/share/pocketsphinx/model/en-us";
const std::vector<std::string> kPhrases = {"open the door", "turn on the light", "hello computer",
                                           "what time is it"};
constexpr double kBytesPerSecond = 32000;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Each phrase at 140 words a minute, 16 kHz 16-bit mono, with 0.5 s of
// silence before and 1 s after.
std::string makeStream(const std::string& dir)
{
  std::string stream;
  for (const std::string& p : kPhrases) {
    std::string wav = dir + "/p.wav", raw = dir + "/p.raw";
    std::string cmd = "espeak-ng -v en-us -s 140 -w " + wav + " '" + p + "' && sox " + wav +
                      " -r 16000 -c 1 -b 16 -e signed-integer -t raw " + raw + " pad 0.5 1";
    if (std::system(cmd.c_str()) != 0) return "";
    std::ifstream in(raw, std::ios::binary);
    stream.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    unlink(wav.c_str());
    unlink(raw.c_str());
  }
  return stream;
}

std::string textOf(const std::string& json)
{
  std::string t = recognitionCleanText(json, "text");
  return t.empty() ? "-" : t;
}

void report(const char* name, std::vector<double> factors, const std::string& what)
{
  std::sort(factors.begin(), factors.end());
  printf("%-22s real-time factor median %.3f (min %.3f, max %.3f, %zu runs); %s\n", name,
         factors[factors.size() / 2], factors.front(), factors.back(), factors.size(), what.c_str());
  fflush(stdout);
}

// The recogniser alone: the stream in 2,048-byte chunks, as the thread
// feeds it, and the final result of each utterance.
void benchRecogniser(const char* name, const std::string& grammar, const std::string& stream, int runs)
{
  auto model = recogniserModelLoad(kModel);
  if (!model) {
    printf("%-22s Debian's model does not load\n", name);
    return;
  }
  std::vector<double> factors;
  std::string texts;
  for (int run = 0; run < runs; run++) {
    auto rec = model->newRecogniser(16000.f);
    if (!grammar.empty()) rec->setGrm(grammar);
    std::vector<std::string> finals;
    auto t0 = Clock::now();
    for (size_t at = 0; at < stream.size(); at += 2048) {
      int n = static_cast<int>(std::min<size_t>(2048, stream.size() - at));
      if (rec->acceptWaveform(stream.data() + at, n)) finals.push_back(rec->finalResult());
      else rec->partialResult();
    }
    factors.push_back(seconds(Clock::now() - t0) / (stream.size() / kBytesPerSecond));
    texts = std::to_string(finals.size()) + " utterances:";
    for (const std::string& f : finals) texts += " [" + textOf(f) + "]";
  }
  report(name, factors, texts);
}

struct Posts {
  std::mutex lock;
  int ends = 0;
  std::vector<std::string> texts;
  Clock::time_point lastEnd;
};
Posts* g_posts;

int countPost(int event, void*, void* record)
{
  cbData* d = static_cast<cbData*>(record);
  {
    std::lock_guard<std::mutex> l(g_posts->lock);
    if (event == RECOGNITION_END_CB) g_posts->ends++, g_posts->lastEnd = Clock::now();
    if (event == RECOGNITION_TEXT_CB) g_posts->texts.push_back(d->text);
  }
  delete d;
  return 0;
}

// A whole Recognition with the key phrases. The time runs from the first
// fill to the last end event, which comes about 0.5 s of audio after the
// last word: the audio it covers is the stream less that trailing second.
void benchRecognition(const std::string& stream, int runs)
{
  RECOGNITION_END_CB = 1, RECOGNITION_TEXT_CB = 2, RECOGNITION_PARTIAL_TEXT_CB = 3;
  RECOGNITION_START_CB = 4, RECOGNITION_TEXTS_ALT_CB = 5;
  speechEvents.post = countPost;
  std::vector<double> factors;
  std::string texts;
  for (int run = 0; run < runs; run++) {
    Posts posts;
    g_posts = &posts;
    Recognition rec(std::string(kModel) + "/x", "");
    if (!rec.initializeObjects()) {
      printf("Recognition: Debian's model does not load\n");
      break;
    }
    for (const std::string& p : kPhrases) rec.AddWord(false, p);
    while (rec.grammarRebuilds() < 1 || rec.grammarPending()) usleep(1000);
    auto t0 = Clock::now();
    for (size_t at = 0; at < stream.size(); at += 4000) {
      while (rec.queuedBytes() > 32768) usleep(500);
      rec.fillAudioBuffer(stream.data() + at, std::min<size_t>(4000, stream.size() - at));
    }
    // Every utterance ends, or the queue has long been empty.
    auto limit = Clock::now() + std::chrono::seconds(30);
    for (;;) {
      {
        std::lock_guard<std::mutex> l(posts.lock);
        if (posts.ends >= static_cast<int>(kPhrases.size())) break;
      }
      if (Clock::now() > limit) break;
      usleep(1000);
    }
    std::lock_guard<std::mutex> l(posts.lock);
    double audio = stream.size() / kBytesPerSecond - 0.5;
    factors.push_back(seconds(posts.lastEnd - t0) / audio);
    texts = std::to_string(posts.ends) + " ends, texts:";
    for (const std::string& t : posts.texts) texts += " [" + t + "]";
  }
  speechEventsReset();
  g_posts = nullptr;
  if (!factors.empty()) report("Recognition, key words", factors, texts);
}

}  // namespace

int main(int argc, char** argv)
{
  int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  char dir[] = "/tmp/kivo-recognition-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  std::string stream = makeStream(dir);
  rmdir(dir);
  if (stream.empty()) {
    fprintf(stderr, "espeak-ng or sox failed\n");
    return 1;
  }
  printf("stream: %.1f s of audio, %zu utterances\n", stream.size() / kBytesPerSecond, kPhrases.size());
  benchRecogniser("grammar and [unk]", Recognition::grammarText(kPhrases), stream, runs);
  benchRecogniser("language model", "", stream, runs);
  benchRecognition(stream, runs);
  return 0;
}
