/*
 * Gives each test process a headless OpenAL and the helpers to make, render and compare sound.
 * CAudioTestReset writes the configuration into a fresh temporary directory on its first call, so
 * it has to run before anything calls OpenAL; later calls reset only the logger and the memory
 * provider. The directory and the optional PulseAudio server live in function statics that
 * removeDir clears at exit. The PCM helpers work on strings of interleaved 16-bit samples, most of
 * them on stereo frames of 4 bytes.
 */
#include "plugins/audio/caudio/tests/caudio_test_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "plugins/audio/caudio/caudio_memory.h"
#include "plugins/audio/caudio/tests/pulse_server.h"
#include "tests/support/spawn.h"

namespace {

std::string& dirSlot()
{
  static std::string dir;
  return dir;
}

PulseServer*& pulseSlot()
{
  static PulseServer* pulse = nullptr;
  return pulse;
}

void removeDir()
{
  // The server goes first, because its socket, runtime files and logs are in the directory removed
  // next.
  delete pulseSlot();
  pulseSlot() = nullptr;
  std::error_code ec;
  // The error code form does not throw for a file system error, which inside an exit handler would
  // end the process.
  std::filesystem::remove_all(dirSlot(), ec);
}

// OpenAL Soft reads its configuration once per process, at its first call.
void setUpOpenAL()
{
  std::string dir = (std::filesystem::temp_directory_path() / "kivo-caudio-XXXXXX").string();
  if (!mkdtemp(dir.data())) abort();
  dirSlot() = dir;
  // Registered after dirSlot has built its string: exit handlers and static destructors run in
  // reverse order, so removeDir still finds the path intact.
  atexit(removeDir);
  std::string conf = dir + "/alsoft.conf";
  // A binary of its own may build with other settings (no sends, a device
  // that cannot open).
#if defined(CAUDIO_TEST_NO_SENDS)
#define CAUDIO_TEST_CONF_EXTRA "sends = 0\n"
#else
#define CAUDIO_TEST_CONF_EXTRA ""
#endif
#if defined(CAUDIO_TEST_NO_DEVICE)
#define CAUDIO_TEST_WAVE_FILE ""
#else
#define CAUDIO_TEST_WAVE_FILE "/out.wav"
#endif
#if defined(CAUDIO_TEST_CAPTURE)
  // Captures come from a private PulseAudio's null-sink monitors, which
  // must answer before OpenAL first looks for its backends.
#define CAUDIO_TEST_DRIVERS "wave,pulse"
  pulseSlot() = new PulseServer(dir, 2);
  std::string log;
  if (!pulseSlot()->start(&log)) {
    fprintf(stderr, "PulseAudio did not start:\n%s\n", log.c_str());
    abort();
  }
#else
#define CAUDIO_TEST_DRIVERS "wave"
#endif
  std::string wave = CAUDIO_TEST_WAVE_FILE;
  writeBytes(conf, "[general]\n"
                   "drivers = " CAUDIO_TEST_DRIVERS "\n"
                   "channels = stereo\n"
                   "sample-type = int16\n"
                   "output-limiter = false\n"
                   "dither = false\n"
                   "hrtf = false\n" CAUDIO_TEST_CONF_EXTRA
                   "[wave]\n"
                   "file = " + (wave.empty() ? wave : dir + wave) + "\n");
  // OpenAL Soft takes its settings from the file this variable names, so it must be set before the
  // first call into the library.
  setenv("ALSOFT_CONF", conf.c_str(), 1);
}

}  // namespace

void CAudioTestReset()
{
  static std::once_flag once;
  // Only the first call in a process sets OpenAL up, even if several threads arrive together.
  std::call_once(once, setUpOpenAL);
  cAudio::Logger.reset();
  cAudio::setMemoryProvider(nullptr);
}

const std::string& audioTestDir() { return dirSlot(); }

PulseServer* audioTestPulse() { return pulseSlot(); }

bool shellRun(const std::string& command)
{
  int status = 0;
  std::string out = TSrunCommand(command + " 2>&1", &status);
  EXPECT_EQ(status, 0) << command << ": " << out;
  return status == 0;
}

std::string fileBytes(const std::string& path)
{
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeBytes(const std::string& path, const std::string& bytes)
{
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string makeToneWav(const std::string& name, int rate, int channels, double seconds)
{
  std::string path = audioTestDir() + "/" + name;
  char cmd[512];
  // Two tones, so left and right differ.
  snprintf(cmd, sizeof cmd, "sox -D -n -r %d -c %d -b 16 -e signed '%s' synth %g sine 440 sine 660 gain -3", rate,
           channels, path.c_str(), seconds);
  shellRun(cmd);
  return path;
}

KeepLog::KeepLog(const char* name) : name_(name) { cAudio::getLogger()->registerLogReceiver(this, name); }
KeepLog::~KeepLog()
{
  // The name may by now belong to another receiver, or the logger may have been reset; only this
  // object's own registration is removed.
  if (cAudio::getLogger()->getLogReceiver(name_.c_str()) == this) cAudio::getLogger()->unRegisterLogReceiver(name_.c_str());
}
void KeepLog::OnLogMessage(const char* sender, const char* message, cAudio::LogLevel level, float)
{
  // Lines can arrive from a thread other than the test's, so both access to the list and the copy
  // handed out by lines() are made under the lock.
  std::lock_guard<std::mutex> hold(lock_);
  lines_.push_back({sender, message, level});
}
std::vector<LoggedLine> KeepLog::lines()
{
  std::lock_guard<std::mutex> hold(lock_);
  return lines_;
}
size_t KeepLog::size()
{
  std::lock_guard<std::mutex> hold(lock_);
  return lines_.size();
}

// Only the length both buffers share is compared, so callers check the sizes themselves. A
// difference of 1 passes as rounding: 100 against 101 does not count, 100 against 102 does.
size_t samplesApart(const std::string& a, const std::string& b)
{
  size_t n = std::min(a.size(), b.size()) / 2, apart = 0;
  for (size_t i = 0; i < n; i++) {
    int16_t x, y;
    memcpy(&x, a.data() + 2 * i, 2);
    memcpy(&y, b.data() + 2 * i, 2);
    if (abs(int(x) - int(y)) > 1) apart++;
  }
  return apart;
}

std::string renderedPcm()
{
  std::string wav = fileBytes(audioTestDir() + "/out.wav");
  // The writer's header: RIFF, a fmt chunk (maybe extensible), then data.
  size_t at = 12;
  // Walks the chunks by their sizes: a 40-byte fmt chunk at 12 puts the next header at 12 + 8 + 40
  // = 60. A data size larger than the file is cut to what is there, and a file without a data
  // chunk gives an empty string.
  while (at + 8 <= wav.size()) {
    uint32_t size;
    memcpy(&size, wav.data() + at + 4, 4);
    if (wav.compare(at, 4, "data") == 0) return wav.substr(at + 8, std::min<size_t>(size, wav.size() - at - 8));
    at += 8 + size;
  }
  return std::string();
}

std::string patternPcm(int frames, int channels, int seed)
{
  std::string pcm(static_cast<size_t>(frames) * channels * 2, '\0');
  for (int f = 0; f < frames; f++) {
    for (int c = 0; c < channels; c++) {
      // Never 0: the start of the sound is where the output stops being 0.
      int v = 1000 + ((f * (37 + 14 * c) + seed * 101) % 20000);
      // Magnitudes run from 1,000 to 20,999 and the sign flips every 50 frames, so the values fit
      // 16 bits. With seed 1, frame 0 is 1101 on both channels and frame 1 is 1138 and 1152.
      if ((f / 50) % 2) v = -v;
      int16_t s = static_cast<int16_t>(v);
      memcpy(&pcm[(static_cast<size_t>(f) * channels + c) * 2], &s, 2);
    }
  }
  return pcm;
}

size_t firstSound(const std::string& pcm)
{
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    // Rounded down to the frame: a first sound at byte 6, the right sample of the second frame,
    // answers 4.
    if (pcm[i] || pcm[i + 1]) return i - i % 4;
  }
  return std::string::npos;
}

bool silent(const std::string& pcm, size_t from, size_t to)
{
  // The range is cut to the buffer, so an empty range, or one past the end, counts as silent.
  to = std::min(to, pcm.size());
  for (size_t i = from; i < to; i++)
    if (pcm[i]) return false;
  return true;
}

bool waitUntil(const std::function<bool()>& condition, double seconds)
{
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is tried before the deadline is looked at, so one that already holds succeeds
  // even with no time given.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

int stereoSample(const std::string& pcm, size_t frame, int channel)
{
  int16_t s = 0;
  // A sample past the end reads as 0, so channelRms treats missing frames as silence.
  if ((frame * 2 + channel) * 2 + 2 <= pcm.size()) memcpy(&s, pcm.data() + (frame * 2 + channel) * 2, 2);
  return s;
}

double channelRms(const std::string& pcm, size_t fromFrame, size_t frames, int channel)
{
  double sum = 0;
  for (size_t f = fromFrame; f < fromFrame + frames; f++) {
    double v = stereoSample(pcm, f, channel);
    sum += v * v;
  }
  return frames ? std::sqrt(sum / static_cast<double>(frames)) : 0;
}
