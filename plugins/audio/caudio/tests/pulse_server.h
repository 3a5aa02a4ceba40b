// A private PulseAudio server for capture tests: null sinks at a rate and
// format of the test's choosing (their monitors are the capture devices,
// the first one the default), a socket in the test's own directory and no
// authentication, run in the foreground and stopped by its process id.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

class PulseServer {
 public:
  // Sinks "kivo0", "kivo1", ... each of the sink format given, as the
  // null sink reads it ("format=... rate=... channels=..."; by default
  // 16-bit mono at 22000 Hz).
  PulseServer(const std::string& dir, int sinks,
              const std::string& sinkFormat = "format=s16le rate=22000 channels=1");
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Started and answering; false (with the server's log) when it did not
  // come up within its deadline.
  bool start(std::string* log = nullptr);
  void stop();
  // What a client needs: "unix:" and the socket.
  std::string serverAddress() const { return "unix:" + socket_; }
  // Environment for a client process: PULSE_SERVER and a client.conf
  // without autospawn, also set in this process.
  void exportClientEnvironment() const;
  // Plays raw PCM (its format as the sink's) into sink i, waiting for the
  // end; false when pacat failed.
  bool feed(int sink, const std::string& pcmFile, const std::string& format = "s16le", int rate = 22000,
            int channels = 1) const;
  // The same, started in the background; the pid to wait for with wait().
  pid_t feedInBackground(int sink, const std::string& pcmFile, const std::string& format = "s16le",
                         int rate = 22000, int channels = 1) const;
  static bool wait(pid_t pid);

 private:
  pid_t run(const std::vector<std::string>& argv, const std::string& out) const;

  std::string dir_, socket_, sinkFormat_;
  int sinks_;
  pid_t pid_ = -1;
};
