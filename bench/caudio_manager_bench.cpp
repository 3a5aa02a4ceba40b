// Plain program: the audio library's manager on OpenAL Soft's null driver.
// Prints the cost of one update cycle and the process's CPU time per
// second of sound with 1, 8 and 32 looping sources, then the cost of
// 4,096-byte pushes into a playing stream at ten times real time, early
// and late, to show whether a push costs more as the ring grows.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "plugins/audio/caudio/caudio.h"

namespace {

double now()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpuNow()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string pcm(int frames)
{
  std::string out(static_cast<size_t>(frames) * 4, '\0');
  for (size_t i = 0; i < out.size(); i++) out[i] = static_cast<char>(i * 13 + 1);
  return out;
}

void looping(cAudio::IAudioManager* manager, int count)
{
  std::string sound = pcm(44100);
  std::vector<cAudio::IAudioSource*> sources;
  for (int i = 0; i < count; i++) {
    cAudio::IAudioSource* s = manager->createFromRaw("", sound.data(), sound.size(), 44100, cAudio::EAF_16BIT_STEREO);
    s->loop(true);
    s->play();
    sources.push_back(s);
  }
  // One update cycle, on this thread beside the update thread.
  const int cycles = 2000;
  double start = now();
  for (int i = 0; i < cycles; i++) manager->update();
  double perCycle = (now() - start) / cycles;
  // CPU of the whole process (mixer and update thread) over wall time.
  double wall0 = now(), cpu0 = cpuNow();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  double cpuPerSecond = (cpuNow() - cpu0) / (now() - wall0);
  printf("%2d looping sources: update cycle %7.1f us, CPU %5.1f ms per second of sound\n", count, perCycle * 1e6,
         cpuPerSecond * 1e3);
  for (cAudio::IAudioSource* s : sources) manager->release(s);
}

void pushes(cAudio::IAudioManager* manager)
{
  cAudio::IAudioSource* stream = manager->createFromStream("", 44100, cAudio::EAF_16BIT_STEREO);
  std::string piece = pcm(1024);
  stream->play();
  // Ten times real time: 4,096 bytes are 23.2 ms of sound, pushed every
  // 2.3 ms, for 4 seconds (40 seconds of sound).
  const double period = 1024.0 / 44100.0 / 10.0;
  const int count = static_cast<int>(4.0 / period);
  std::vector<double> costs;
  double next = now();
  for (int i = 0; i < count; i++) {
    const char* data = piece.data();
    unsigned int n = static_cast<unsigned int>(piece.size());
    double start = now();
    stream->fillStreamBuffer(data, n);
    costs.push_back(now() - start);
    next += period;
    double wait = next - now();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  }
  auto mean = [&](size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; i++) sum += costs[i];
    return sum / static_cast<double>(to - from) * 1e6;
  };
  size_t tenth = costs.size() / 10;
  printf("4,096-byte pushes at 10x real time: %zu pushes, first tenth %.2f us, last tenth %.2f us each, "
         "%d bytes waiting\n",
         costs.size(), mean(0, tenth), mean(costs.size() - tenth, costs.size()), stream->getTotalAudioSize());
  manager->release(stream);
}

}  // namespace

int main()
{
  std::string dir = (std::filesystem::temp_directory_path() / "kivo-caudio-bench").string();
  std::filesystem::create_directories(dir);
  std::string conf = dir + "/alsoft.conf";
  std::ofstream(conf) << "[general]\ndrivers = null\nchannels = stereo\nfrequency = 44100\n";
  setenv("ALSOFT_CONF", conf.c_str(), 1);
  cAudio::IAudioManager* manager = cAudio::createAudioManager(true);
  if (!manager->isUpdateThreadRunning()) {
    fprintf(stderr, "no output device\n");
    return 1;
  }
  for (int count : {1, 8, 32}) looping(manager, count);
  pushes(manager);
  cAudio::destroyAudioManager(manager);
  std::filesystem::remove_all(dir);
  return 0;
}
