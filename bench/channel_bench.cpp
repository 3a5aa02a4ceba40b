// Messages a second between two kivo processes on loopback: B keeps a
// window of messages in flight to A, whose handler sends each one back, and
// times the run with _tickcount. Beside it, a plain C++ echo of the same
// frames over a socket with the same window. Message texts of 16, 1024 and
// 32000 bytes; the window of each row keeps about 2 MB in flight (at most
// 1024 messages); the machine's heap grows to hold it.
// A quiet machine polls the network queue once per frame, so a small
// window partly measures the frame rate, not the channels.
//   kivo_channel_bench [window [text [messages]]]
// (a window for every row, 0 for each row's own; text: only that row;
// messages: the row's count). KIVO_BENCH_EXE names another kivo to time,
// for A/B rounds of two builds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_ports.h"

#ifndef KIVO_EXE
#error "KIVO_EXE must name the kivo executable"
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string readAll(const fs::path& p)
{
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A kivo in a directory of its own, running one master package.
struct Machine {
  fs::path dir;
  pid_t pid = -1;

  Machine(const fs::path& root, const char* name, int port, const std::string& master) : dir(root / name)
  {
    fs::create_directories(dir / "locked");
    fs::create_directories(dir / "home");
    fs::copy_file(getenv("KIVO_BENCH_EXE") ? getenv("KIVO_BENCH_EXE") : KIVO_EXE, dir / "kivo");
    std::ofstream(dir / "xkm.ini") << "cache ./\ndisku ./\ndiska ./\nlog yes\nlogsp ./logs\necho " << (getenv("KIVO_BENCH_ECHO") ? getenv("KIVO_BENCH_ECHO") : "0") << "\nport " << port
                                   << "\n";
    std::ofstream(dir / "locked/master.pkg") << master;
  }
  void start()
  {
    const std::string d = dir.string(), home = (dir / "home").string();
    pid = fork();
    if (pid == 0) {
      if (chdir(d.c_str()) != 0) _exit(127);
      setenv("HOME", home.c_str(), 1);
      setenv("TMPDIR", home.c_str(), 1);
      execl((dir / "kivo").c_str(), "kivo", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  std::string log() const
  {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->path().extension() == ".log") return readAll(it->path());
    return {};
  }
  bool waitLog(const std::string& text, int seconds) const
  {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void stop()
  {
    if (pid <= 0) return;
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end && waitpid(pid, nullptr, WNOHANG) != pid)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (kill(pid, 0) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
};

const char* const kEcho =
    "defcom E = e S;;\n"
    "fun __m(s) = _on _channel E [s]; 0;;\n"
    "fun _closed() = _closemachine;;\n"
    "fun main(port) = _setserver _envchannel _channel port \"\"; _fooS \"serving\"; 0;;\n";

std::string sender(int portA, int text, int total, int window)
{
  // The text of a message is `m "` + payload + `"`.
  const int payload = text - 4;
  return "defcom M = m S;;\n"
         "var sent = 0;; var got = 0;; var t0 = 0;; var payload = \"\";;\n"
         "fun dbl(s, k) = if k == 0 then s else dbl strcat s s k - 1;;\n"
         "fun __e(s) = set got = got + 1;\n"
         "  if got == " + std::to_string(total) + " then (_fooS strcat \"elapsed \" strcat itoa (_tickcount - t0) \" ms\"; _closemachine)\n"
         "  else if sent < " + std::to_string(total) + " then (set sent = sent + 1; _on _channel M [payload]) else 0;;\n"
         "fun burst(c, n) = if n == 0 then 0 else (set sent = sent + 1; _on c M [payload]; burst c n - 1);;\n"
         "fun main(port) = set payload = substr dbl \"x\" 15 0 " + std::to_string(payload) + ";\n"
         "  let _openchannel \":" + std::to_string(portA) + "\" \"\" _envchannel _channel -> c in (\n"
         "  set t0 = _tickcount; burst c " + std::to_string(window) + ");;\n";
}

// Milliseconds for `total` messages of `text` bytes between two kivos, or -1.
double kivoRun(int text, int total, int window)
{
  char tmpl[] = "/tmp/kivo-channel-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return -1;
  const fs::path root = tmpl;
  const int portA = closedPort(), portB = closedPort();
  double ms = -1;
  {
    Machine a(root, "a", portA, kEcho), b(root, "b", portB, sender(portA, text, total, window));
    a.start();
    if (a.waitLog("serving\n", 60)) {
      b.start();
      if (b.waitLog(" ms\n", getenv("KIVO_BENCH_LIMIT") ? atoi(getenv("KIVO_BENCH_LIMIT")) : 600)) {
        const std::string log = b.log();
        const size_t at = log.find("elapsed ");
        ms = atof(log.c_str() + at + 8);
      }
    }
    if (ms < 0) {
      const std::string la = a.log(), lb = b.log();
      fprintf(stderr, "A's log ends:\n%s\nB's log ends:\n%s\n", la.substr(la.size() > 3000 ? la.size() - 3000 : 0).c_str(),
              lb.substr(lb.size() > 3000 ? lb.size() - 3000 : 0).c_str());
    }
    b.stop();
    a.stop();
  }
  fs::remove_all(root);
  return ms;
}

bool readAllBytes(int fd, char* buf, size_t n)
{
  while (n > 0) {
    const ssize_t k = recv(fd, buf, n, 0);
    if (k <= 0) return false;
    buf += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// The same exchange with plain sockets: a thread echoes every frame.
double plainRun(int text, int total, int window)
{
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listener, 1);
  socklen_t n = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
  std::thread echo([listener] {
    const int c = accept(listener, nullptr, nullptr);
    std::vector<char> buf(70000);
    for (;;) {
      if (!readAllBytes(c, buf.data(), 2)) break;
      const size_t L = static_cast<unsigned char>(buf[0]) | static_cast<unsigned char>(buf[1]) << 8;
      if (!readAllBytes(c, buf.data() + 2, L)) break;
      if (send(c, buf.data(), L + 2, MSG_NOSIGNAL) < 0) break;
    }
    close(c);
  });
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  std::string frame(static_cast<size_t>(text + 3), 'x');
  frame[0] = static_cast<char>((text + 1) & 0xff);
  frame[1] = static_cast<char>((text + 1) >> 8);
  frame.back() = 0;
  std::vector<char> buf(frame.size());
  const auto start = Clock::now();
  int sent = 0;
  for (; sent < window && sent < total; sent++) send(s, frame.data(), frame.size(), MSG_NOSIGNAL);
  for (int got = 0; got < total; got++) {
    if (!readAllBytes(s, buf.data(), buf.size())) break;
    if (sent < total) {
      send(s, frame.data(), frame.size(), MSG_NOSIGNAL);
      sent++;
    }
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  close(s);
  echo.join();
  close(listener);
  return ms;
}

}  // namespace

int main(int argc, char** argv)
{
  signal(SIGPIPE, SIG_IGN);
  const int given = argc > 1 ? atoi(argv[1]) : 0;
  printf("%-8s %8s %8s %14s %14s %8s\n", "text", "messages", "window", "kivo msg/s", "plain msg/s", "ratio");
  struct Row {
    int text, total;
  } rows[] = {{16, 20000}, {1024, 20000}, {32000, 2000}};
  const int only = argc > 2 ? atoi(argv[2]) : 0;
  const int messages = argc > 3 ? atoi(argv[3]) : 0;
  for (Row r : rows) {
    if (only && r.text != only) continue;
    if (messages > 0) r.total = messages;
    const int window = given > 0 ? given : std::min(1024, 2 * 1024 * 1024 / r.text);
    const double k = kivoRun(r.text, r.total, window);
    const double p = plainRun(r.text, r.total, window);
    if (k <= 0) {
      printf("%-8d %8d %8d %14s %14.0f %8s\n", r.text, r.total, window, "failed", r.total * 1000.0 / p, "-");
      continue;
    }
    const double kr = r.total * 1000.0 / k, pr = r.total * 1000.0 / p;
    printf("%-8d %8d %8d %14.0f %14.0f %8.2f\n", r.text, r.total, window, kr, pr, pr / kr);
    fflush(stdout);
  }
  return 0;
}
