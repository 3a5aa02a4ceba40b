#include "plugins/audio/caudio/tests/caudio_test_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "plugins/audio/caudio/caudio_memory.h"

namespace {

std::string& dirSlot()
{
  static std::string dir;
  return dir;
}

void removeDir()
{
  std::error_code ec;
  std::filesystem::remove_all(dirSlot(), ec);
}

// OpenAL Soft reads its configuration once per process, at its first call.
void setUpOpenAL()
{
  std::string dir = (std::filesystem::temp_directory_path() / "kivo-caudio-XXXXXX").string();
  if (!mkdtemp(dir.data())) abort();
  dirSlot() = dir;
  atexit(removeDir);
  std::string conf = dir + "/alsoft.conf";
  writeBytes(conf, "[general]\n"
                   "drivers = wave\n"
                   "channels = stereo\n"
                   "sample-type = int16\n"
                   "output-limiter = false\n"
                   "dither = false\n"
                   "hrtf = false\n"
                   "[wave]\n"
                   "file = " + dir + "/out.wav\n");
  setenv("ALSOFT_CONF", conf.c_str(), 1);
}

}  // namespace

void CAudioTestReset()
{
  static std::once_flag once;
  std::call_once(once, setUpOpenAL);
  cAudio::Logger.reset();
  cAudio::setMemoryProvider(nullptr);
}

const std::string& audioTestDir() { return dirSlot(); }

std::string shellOutput(const std::string& command, int* status)
{
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return out;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  int rc = pclose(pipe);
  if (status) *status = rc;
  return out;
}

bool shellRun(const std::string& command)
{
  int status = 0;
  std::string out = shellOutput(command + " 2>&1", &status);
  EXPECT_EQ(status, 0) << command << ": " << out;
  return status == 0;
}

std::string fileBytes(const std::string& path)
{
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
  if (cAudio::getLogger()->getLogReceiver(name_.c_str()) == this) cAudio::getLogger()->unRegisterLogReceiver(name_.c_str());
}
void KeepLog::OnLogMessage(const char* sender, const char* message, cAudio::LogLevel level, float)
{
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
