// What the audio library's tests share: a headless OpenAL (the wave-file
// writer, set up once per process before OpenAL first reads its
// configuration), fixtures made with sox, oggenc and lame, and a receiver
// that keeps what the library logs.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/audio/caudio/caudio_logger.h"

// The process's own directory: its OpenAL configuration, wave output and
// fixtures.
const std::string& audioTestDir();
// The private PulseAudio of a capture binary (two null sinks at 22000 Hz
// 16-bit mono), null elsewhere.
class PulseServer;
PulseServer* audioTestPulse();
// OpenAL's own output rate: the configuration leaves it open, so that a
// context's asked rate is taken.
constexpr int kTestOutputRate = 44100;

// Runs a fixture tool; fails the test (and answers false) when it fails.
bool shellRun(const std::string& command);
std::string fileBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);

// A stereo or mono tone of that length made by sox: a 16-bit WAV.
std::string makeToneWav(const std::string& name, int rate, int channels, double seconds);

struct LoggedLine {
  std::string sender, message;
  cAudio::LogLevel level;
};

// Keeps every line it receives; registered under a name while it lives.
class KeepLog : public cAudio::ILogReceiver {
 public:
  explicit KeepLog(const char* name = "keep");
  ~KeepLog();
  void OnLogMessage(const char* sender, const char* message, cAudio::LogLevel level, float time) override;
  std::vector<LoggedLine> lines();
  size_t size();

 private:
  std::string name_;
  std::mutex lock_;
  std::vector<LoggedLine> lines_;
};

// ---- rendering through the wave-file writer ----------------------------------

// The 16-bit stereo frames the writer wrote since its device opened: read
// once the device has closed.
std::string renderedPcm();
// 16-bit PCM of that many frames with no zero sample, each channel its
// own pattern, so that a frame out of place shows.
std::string patternPcm(int frames, int channels, int seed = 1);
// The first byte of the first frame with a sample other than 0, or npos.
size_t firstSound(const std::string& pcm);
// Every 16-bit sample of that range is 0.
bool silent(const std::string& pcm, size_t from, size_t to);
// Polls the condition until it holds or the deadline passes.
bool waitUntil(const std::function<bool()>& condition, double seconds);
// The 16-bit sample at that frame and channel of interleaved stereo.
int stereoSample(const std::string& pcm, size_t frame, int channel);
// Root mean square of one channel of stereo frames.
double channelRms(const std::string& pcm, size_t fromFrame, size_t frames, int channel);

// Counts 16-bit samples of two PCM buffers that differ by more than 1.
size_t samplesApart(const std::string& a, const std::string& b);
