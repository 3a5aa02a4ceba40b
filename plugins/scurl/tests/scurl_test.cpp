// The HTTP client package through real scripts against a real server of
// the tests' own (http_server.py on 127.0.0.1): registration, delivery of
// chunks and ends, request contents, redirects and errors, the setters'
// option sets, the URL check, the pool and the throttle, and kills.
#define CURL_DISABLE_DEPRECATION 1
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "kernel/event.h"
#include "plugins/plugin.h"
#include "plugins/scurl/scurl_constants.h"
#include "plugins/scurl/scurl_request.h"
#include "plugins/tests/plugin_harness.h"
#include "support/config.h"

extern const PluginEntry kivoPlugin_scurl;

namespace {

using Clock = std::chrono::steady_clock;

// The test server: a child process that prints its port, and ends when its
// standard input closes.
class TestServer {
 public:
  void start()
  {
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      execlp("python3", "python3", SCURL_TEST_DIR "/http_server.py", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (line.find('\n') == std::string::npos) {
      pollfd p = {out[0], POLLIN, 0};
      const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      ASSERT_GT(left, 0) << "the test server printed no port";
      if (poll(&p, 1, left) <= 0) continue;
      char c;
      ASSERT_EQ(read(out[0], &c, 1), 1) << "the test server ended";
      line += c;
    }
    close(out[0]);
    ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
    port_ = std::stoi(line.substr(5));
  }
  void stop()
  {
    if (pid_ <= 0) return;
    close(input_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }

 private:
  pid_t pid_ = 0;
  int input_ = -1;
  int port_ = 0;
};
TestServer server;

// A port nothing listens on (taken from the system, then closed).
int closedPort()
{
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

std::string fetch(const std::string& path)
{
  return runTool("curl -s --noproxy '*' " + server.url(path));
}

class CurlTest : public PluginScriptTest {
 public:
  static void SetUpTestSuite() { server.start(); }
  static void TearDownTestSuite() { server.stop(); }

  void SetUp() override
  {
    PluginScriptTest::SetUp();
    savedMachine_ = mm;
    mm = &m;
    OBJservice = {&queue_, nullptr, nullptr};
    strcpy(HTTPproxy, "no");
    ASSERT_EQ(loadPlugin(kivoPlugin_scurl.load), 0);
    clearOutput();
  }
  void TearDown() override
  {
    kivoPlugin_scurl.unload();
    queue_.restart();
    queue_.poll();
    OBJservice = {};
    mm = savedMachine_;
    strcpy(HTTPproxy, "no");
    PluginScriptTest::TearDown();
  }

  // Runs the event queue until done() holds; false after the deadline.
  bool pumpUntil(const std::function<bool()>& done, double seconds = 60)
  {
    const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (!done()) {
      if (Clock::now() > deadline) return false;
      queue_.restart();
      queue_.run_one_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // The calls of the test callbacks so far: (data, code) each.
  struct Call {
    std::string data;
    int code;
  };
  std::vector<Call> calls()
  {
    std::vector<Call> out;
    for (size_t i = 0; i < keptI().size() && i < kept().size(); i++)
      out.push_back({kept()[i].value_or("<nil>"), OTOI(keptI()[i])});
    return out;
  }
  int ends()
  {
    int n = 0;
    for (int32_t w : keptI()) n += w != ITOO(-1);
    return n;
  }
  // Runs a script whose main starts transfers with @cb, then waits for n
  // end calls; the calls in order.
  std::vector<Call> transfer(const std::string& body, int n = 1)
  {
    const std::string source = std::string(kCallbacks) + "fun main() = " + body + ";;";
    EXPECT_EQ(run(source), "0") << source << "\n" << log();
    EXPECT_TRUE(pumpUntil([&] { return ends() >= n; })) << source << "\n" << log();
    return calls();
  }
  // The body of a run's chunks, its end code, and that the calls were well formed.
  static std::pair<std::string, int> joined(const std::vector<Call>& c)
  {
    std::string body;
    for (size_t i = 0; i + 1 < c.size(); i++) {
      EXPECT_EQ(c[i].code, -1);
      body += c[i].data;
    }
    if (c.empty()) return {body, -100};
    EXPECT_EQ(c.back().data, "");
    return {body, c.back().code};
  }
  bool logged(const LoggedLine& l)
  {
    for (const LoggedLine& x : lines())
      if (x == l) return true;
    return false;
  }
  std::string q(const std::string& s) { return "\"" + s + "\""; }
  std::string get(const std::string& url) { return "_CRcurlRequest _channel " + q(url); }

  static constexpr const char* kCallbacks =
      "fun cb(o, u, data, code) = (_keep data; _keepI code; 0);;\n"
      "fun cb2(o, u, data, headers, code) = (_keep data; _keepI code; _keep headers; 0);;\n";

  boost::asio::io_context queue_;
  Mmachine* savedMachine_ = nullptr;
};

// ---- registration ------------------------------------------------------------------------

TEST_F(CurlTest, RegistersTheTypeTheConstantsWithLibcurlsValuesAndTheNatives)
{
  kivoPlugin_scurl.unload();
  pluginRecord().clear();
  freshEnvironment();
  const int before = nbuserev;
  ASSERT_EQ(loadPlugin(kivoPlugin_scurl.load), 0);
  EXPECT_EQ(nbuserev, before + 2);
  EXPECT_EQ(pluginRecord().package, "mCURL.pkg-1.0");
  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  ASSERT_EQ(rows.size(), 231u);
  EXPECT_EQ(rows[0], (RegisteredRow{"ObjCURL", -3, "", 0}));
  std::vector<RegisteredRow> constants;
#define EXPECTED(n) constants.push_back({#n, -1, "I", ITOO(static_cast<int32_t>(n))});
#define EXPECTED_ONLY(n) constants.push_back({#n, -1, "I", ITOO(-1073741824)});
  SCURL_CONSTANTS(EXPECTED, EXPECTED_ONLY)
  ASSERT_EQ(constants.size(), 217u);
  for (size_t i = 0; i < constants.size(); i++) EXPECT_EQ(rows[1 + i], constants[i]) << i;
  // Telling values, as libcurl 7.88 numbers them.
  EXPECT_EQ(rows[1 + 7], (RegisteredRow{"CURLOPT_URL", -1, "I", ITOO(10002)}));
  EXPECT_EQ(CURLOPT_INFILESIZE_LARGE, 30115);
  EXPECT_EQ(static_cast<int32_t>(CURLAUTH_ANY), -17);
  EXPECT_EQ(static_cast<int32_t>(CURLAUTH_ANYSAFE), -18);
  EXPECT_EQ(static_cast<int32_t>(CURLSSH_AUTH_ANY), -1);
  const std::vector<RegisteredRow> natives = {
      {"_CRcurlRequest", 2, "fun [Chn S] ObjCURL", 0},
      {"_KILLcurlRequest", 1, "fun [ObjCURL] I", 0},
      {"_CALLcurlRequest", 3, "fun [ObjCURL fun [ObjCURL u0 S I] u1 u0] ObjCURL", 0},
      {"_CALLcurlRequestSync", 3, "fun [ObjCURL fun [ObjCURL u0 S I] u1 u0] ObjCURL", 0},
      {"_CALLcurlRequest2", 3, "fun [ObjCURL fun [ObjCURL u0 S S I] u1 u0] ObjCURL", 0},
      {"_CALLcurlRequestSync2", 3, "fun [ObjCURL fun [ObjCURL u0 S S I] u1 u0] ObjCURL", 0},
      {"_SETcurlRequestHeader", 2, "fun [ObjCURL [S r1]] ObjCURL", 0},
      {"_SETcurlOption", 3, "fun [ObjCURL I I] ObjCURL", 0},
      {"_SETcurlOptionList", 3, "fun [ObjCURL I [S r1]] ObjCURL", 0},
      {"_SETcurlOptionS", 3, "fun [ObjCURL I S] ObjCURL", 0},
      {"_SETcurlOptionFile", 3, "fun [ObjCURL I P] ObjCURL", 0},
      {"_ADDcurlFormField", 3, "fun [ObjCURL S S] ObjCURL", 0},
      {"_ADDcurlFileFormField", 3, "fun [ObjCURL S P] ObjCURL", 0},
  };
  EXPECT_EQ(std::vector<RegisteredRow>(rows.begin() + 218, rows.end()), natives);
  const std::vector<LoggedLine> load = {{16, "\n"}, {16, " > Loading CURL Support\n"}, {16, " > Successfully Loaded\n\n"}};
  EXPECT_EQ(lines(), load);
  lines().clear();
  EXPECT_EQ(kivoPlugin_scurl.unload(), 0);
  const std::vector<LoggedLine> unload = {
      {16, "\n"}, {16, " > Unloading CURL Support\n"}, {16, " > Successfully unloaded\n\n"}};
  EXPECT_EQ(lines(), unload);
  ASSERT_EQ(loadPlugin(kivoPlugin_scurl.load), 0);  // for TearDown
}

// ---- delivery --------------------------------------------------------------------------------

TEST_F(CurlTest, ChunksArriveInOrderThenOneEndCallSynchronouslyOrOnThePool)
{
  for (const char* call : {"_CALLcurlRequest", "_CALLcurlRequestSync"}) {
    struct Case {
      std::string path, body;
    } cases[] = {{"/fixed", "hello from the test server"}, {"/empty", ""}, {"/zeros", std::string(1 << 20, '\0')}};
    for (const Case& c : cases) {
      clearOutput();
      const auto [body, code] = joined(transfer(std::string(call) + " " + get(server.url(c.path)) + " @cb 0; 0"));
      EXPECT_EQ(code, 0) << call << " " << c.path;
      EXPECT_TRUE(body == c.body) << call << " " << c.path << ": " << body.size() << " bytes";
      if (c.body.empty()) EXPECT_EQ(calls().size(), 1u) << call;
    }
  }
}

TEST_F(CurlTest, SynchronousCallsComeAfterTheNativeHasReturned)
{
  EXPECT_EQ(run(std::string(kCallbacks) + "fun main() = (_CALLcurlRequestSync " + get(server.url("/zeros")) +
                " @cb 0; _keepI 99; 0);;"),
            "0");
  ASSERT_EQ(keptI().size(), 1u) << "no call before the native has returned";
  EXPECT_EQ(keptI()[0], ITOO(99));
  keptI().clear();
  ASSERT_TRUE(pumpUntil([&] { return ends() == 1; })) << log();
  EXPECT_EQ(joined(calls()).first, std::string(1 << 20, '\0'));
}

TEST_F(CurlTest, TheSecondCallbackCarriesTheHeaderLinesSoFar)
{
  for (const char* call : {"_CALLcurlRequest2", "_CALLcurlRequestSync2"}) {
    clearOutput();
    transfer(std::string(call) + " " + get(server.url("/zeros")) + " @cb2 0; 0");
    // kept: data, headers, data, headers...
    ASSERT_GE(kept().size(), 4u);
    ASSERT_EQ(kept().size() % 2, 0u);
    const std::string all = kept().back().value_or("");
    EXPECT_EQ(all.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << all;
    EXPECT_NE(all.find("Content-Length: 1048576\r\n"), std::string::npos) << all;
    EXPECT_EQ(all.substr(all.size() - 4), "\r\n\r\n");
    for (size_t i = 1; i < kept().size(); i += 2) EXPECT_EQ(kept()[i], all) << call << " call " << i / 2;
    EXPECT_EQ(keptI().back(), ITOO(0));
  }
}

TEST_F(CurlTest, AtTheEndCallTheObjectIsGone)
{
  const std::string source = std::string(kCallbacks) +
                             "fun end(o, u, data, code) = (_keepI code;"
                             " _keep if code == -1 then \"chunk\" else"
                             " if (_SETcurlOption o CURLOPT_PORT 1) == nil then \"gone\" else \"alive\"; 0);;\n"
                             "fun main() = _CALLcurlRequest " + get(server.url("/fixed")) + " @end 0; 0;;";
  ASSERT_EQ(run(source), "0") << log();
  ASSERT_TRUE(pumpUntil([&] { return ends() == 1; })) << log();
  EXPECT_EQ(kept().back(), "gone");
  EXPECT_TRUE(logged({16, "ObjCURL destroyed.\n"}));
}

}  // namespace
