/*
 * Runs a private PulseAudio as a child process and plays raw PCM into its sinks. Starting it
 * writes a server script and a client configuration, exports the environment that later children
 * inherit, and polls until the server answers a real client. The server and its clients are all
 * spawned through run, which sends their output to log files in the directory given. Feeding needs
 * a started server, and stopping ends and reaps it.
 */
#include "plugins/audio/caudio/tests/pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/spawn.h"

PulseServer::PulseServer(const std::string& dir, int sinks, const std::string& sinkFormat)
    : dir_(dir), socket_(dir + "/pulse-native"), sinkFormat_(sinkFormat), sinks_(sinks)
{
}

PulseServer::~PulseServer() { stop(); }

pid_t PulseServer::run(const std::vector<std::string>& argv, const std::string& out) const
{
  // Built before the spawn, so the child's callbacks only have to open, redirect and exec. The
  // pointers lead into argv's strings, which must live until TSspawn returns.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return TSspawn(
      [&] {
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int log = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        // An exit status of 127 makes wait() answer false, as for a command that failed.
        if (in < 0 || log < 0) _exit(127);
        // The copies on 0, 1 and 2 survive the exec; the originals are closed by it through
        // O_CLOEXEC.
        dup2(in, 0), dup2(log, 1), dup2(log, 2);
      },
      [&] { execvp(args[0], args.data()); });
}

void PulseServer::exportClientEnvironment() const
{
  const std::string conf = dir_ + "/.config/pulse";
  std::filesystem::create_directories(conf);
  std::ofstream(conf + "/client.conf") << "autospawn = no\ndefault-server = " << serverAddress() << "\n";
  setenv("PULSE_SERVER", serverAddress().c_str(), 1);
  setenv("PULSE_CLIENTCONFIG", (conf + "/client.conf").c_str(), 1);
}

bool PulseServer::start(std::string* log)
{
  std::filesystem::create_directories(dir_ + "/pulse-runtime");
  std::ostringstream script;
  script << "load-module module-native-protocol-unix socket=" << socket_ << " auth-anonymous=1\n";
  for (int i = 0; i < sinks_; i++) script << "load-module module-null-sink sink_name=kivo" << i << " " << sinkFormat_ << "\n";
  script << "set-default-sink kivo0\nset-default-source kivo0.monitor\n";
  const std::string scriptFile = dir_ + "/pulse.pa", logFile = dir_ + "/pulse.log";
  std::ofstream(scriptFile) << script.str();
  // The server's own state stays in the test's directory.
  setenv("PULSE_RUNTIME_PATH", (dir_ + "/pulse-runtime").c_str(), 1);
  setenv("PULSE_STATE_PATH", (dir_ + "/pulse-runtime").c_str(), 1);
  exportClientEnvironment();
  // Kept in the foreground so that pid_ is the server itself, which stop can signal and reap. The
  // idle time of -1 keeps it running while no client is connected.
  pid_ = run({"pulseaudio", "-n", "-F", scriptFile, "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
              "--use-pid-file=no", "--log-target=stderr"},
             logFile);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has already reaped the server, so its pid is forgotten and stop cannot signal a
      // process that took over the number.
      pid_ = -1;
      break;
    }
    if (std::filesystem::exists(socket_)) {
      // The socket file can exist before the server handles requests, so only a pactl that
      // succeeds counts as started.
      const pid_t probe = run({"pactl", "info"}, dir_ + "/pactl.log");
      if (probe > 0 && wait(probe)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (log) {
    std::ifstream in(logFile);
    std::ostringstream all;
    all << in.rdbuf();
    *log = all.str();
  }
  stop();
  return false;
}

void PulseServer::stop()
{
  // Makes a second call harmless, such as the destructor's after an explicit stop or a failed
  // start.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // Waits until the process has ended, so the caller may delete the directory afterwards.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

pid_t PulseServer::feedInBackground(int sink, const std::string& pcmFile, const std::string& format, int rate,
                                    int channels) const
{
  return run({"pacat", "--playback", "--raw", "--device=kivo" + std::to_string(sink), "--format=" + format,
              "--rate=" + std::to_string(rate), "--channels=" + std::to_string(channels), pcmFile},
             dir_ + "/pacat.log");
}

bool PulseServer::feed(int sink, const std::string& pcmFile, const std::string& format, int rate, int channels) const
{
  const pid_t pid = feedInBackground(sink, pcmFile, format, rate, channels);
  return pid > 0 && wait(pid);
}

bool PulseServer::wait(pid_t pid)
{
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // A child killed by a signal counts as failed, just like one with a status other than 0.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
