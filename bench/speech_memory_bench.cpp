// Memory of speech objects over many voice loads: resident size and heap
// in use after the 1st, the tenth part and the last of each step (1,
// 1,000 and 10,000 by default), and the bytes a voice load (or an object,
// or a sentence) adds after the tenth part, the warm-up. Steps:
//   objects: a speech object made and destroyed, no voice;
//   voiced:  a speech object made, given a voice, destroyed;
//   switch:  one speech object switching between an English and a German
//            voice file;
//   many:    100 speech objects alive at once, each with a voice, made and
//            destroyed together (a hundredth as many rounds);
//   spoken:  a sentence spoken in turn by an English and a German speech
//            object (a tenth as many).
//   kivo_speech_memory_bench [loads] [espeak-ng data directory]
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "plugins/speech/speech.h"
#include "plugins/speech/speech_events.h"

namespace {

long residentBytes()
{
  long pages = 0, resident = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  fclose(f);
  return resident * sysconf(_SC_PAGESIZE);
}

// Heap in use, freed chunks given back first so that only live blocks count.
size_t heapBytes()
{
  malloc_trim(0);
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

struct Sample {
  long rss;
  size_t heap;
};

// Runs step `loads` times, sampling after the 1st, the tenth part (the
// warm-up) and the last; a step makes `each` loads.
void measure(const char* name, int loads, const std::function<void(int)>& step, int each = 1)
{
  const int warm = loads >= 10 ? loads / 10 : 1;
  Sample at[3] = {};
  for (int i = 1; i <= loads; ++i) {
    step(i);
    if (i == 1) at[0] = {residentBytes(), heapBytes()};
    if (i == warm) at[1] = {residentBytes(), heapBytes()};
    if (i == loads) at[2] = {residentBytes(), heapBytes()};
  }
  const double after = static_cast<double>(loads - warm) * each;
  const double per = loads > warm ? (static_cast<double>(at[2].heap) - static_cast<double>(at[1].heap)) / after : 0.0;
  const double rssPer = loads > warm ? (static_cast<double>(at[2].rss) - static_cast<double>(at[1].rss)) / after : 0.0;
  printf("%-8s RSS %6.2f / %6.2f / %6.2f MB, heap %8zu / %8zu / %8zu B at 1 / %d / %d; "
         "each after %d: heap %+.1f B, RSS %+.1f B\n",
         name, at[0].rss / 1048576.0, at[1].rss / 1048576.0, at[2].rss / 1048576.0, at[0].heap, at[1].heap,
         at[2].heap, warm, loads, warm, per, rssPer);
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The end events of the spoken step; every record is freed as it comes.
std::mutex endsLock;
std::condition_variable endsChanged;
int ends = 0;

int countEnds(int event, void*, void* record)
{
  speechFreeRecord(event, record);
  if (event == SPEECH_END_CB) {
    std::lock_guard<std::mutex> hold(endsLock);
    ++ends;
    endsChanged.notify_all();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  const int loads = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
  const std::string data = argc > 2 ? argv[2] : "";
  spdlog::set_level(spdlog::level::warn);  // a line per start and stop otherwise

  char dir[] = "/tmp/kivo-speech-memory-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  const std::string a = std::string(dir) + "/en.onnx", b = std::string(dir) + "/de.onnx";
  writeText(a, "");
  writeText(a + ".json", R"({"espeak": {"voice": "en-us"}, "num_speakers": 1})");
  writeText(b, "");
  writeText(b + ".json", R"({"espeak": {"voice": "de"}, "num_speakers": 1})");

  // The first start of espeak-ng loads its data once for the process.
  {
    Speech first(data);
    first.SetSpeechVoice(a);
    if (!first.isLoaded()) {
      fprintf(stderr, "no voice: espeak-ng did not start\n");
      return 1;
    }
  }

  measure("objects", loads, [&](int) { Speech s(data); });
  measure("voiced", loads, [&](int) {
    Speech s(data);
    s.SetSpeechVoice(a);
  });
  {
    Speech s(data);
    measure("switch", loads, [&](int i) { s.SetSpeechVoice(i % 2 ? b : a); });
  }
  {
    std::vector<std::unique_ptr<Speech>> many;
    measure(
        "many", loads / 100 > 0 ? loads / 100 : 1,
        [&](int) {
          many.clear();
          for (int k = 0; k < 100; ++k) {
            many.push_back(std::make_unique<Speech>(data));
            many.back()->SetSpeechVoice(a);
          }
        },
        100);
  }

  {
    int n = 100;
    for (int* e : {&SPEECH_START_CB, &SPEECH_END_CB, &SPEECH_WORD_CB, &SPEECH_TEXT_CB, &SPEECH_TEXTEXT_CB,
                   &SPEECH_PHONEME_CB, &SPEECH_VISEME_CB, &SPEECH_VISEME_PRESTON_CB, &SPEECH_BUFFER_CB,
                   &SPEECH_CUSTOM_CB})
      *e = n++;
    speechEvents.post = countEnds;
    Speech english(data), german(data);
    english.SetSpeechVoice(a);
    german.SetSpeechVoice(b);
    measure("spoken", loads / 10 > 0 ? loads / 10 : 1, [&](int i) {
      Speech& s = i % 2 ? english : german;
      s.SetSpeechText(i % 2 ? "Hello there." : "Guten Tag.");
      s.Play();
      std::unique_lock<std::mutex> hold(endsLock);
      endsChanged.wait(hold, [&] { return ends >= i; });
    });
    english.Stop();
    german.Stop();
    speechEventsReset();
  }

  for (const std::string& model : {a, b}) {
    unlink((model + ".json").c_str());
    unlink(model.c_str());
  }
  rmdir(dir);
  return 0;
}
