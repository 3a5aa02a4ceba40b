// The HTTP/1.0 client package as scripts call it: requests through the real
// loader and interpreter, the exact request bytes a server receives, answers
// split over several segments, the proxy road, refusals, errors, and a file
// served by python3's http.server.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "kernel/channel.h"
#include "kernel/compiler/tests/script_harness.h"
#include "kernel/net/inet.h"
#include "kernel/net/socks.h"
#include "kernel/net/tests/net_fixture.h"
#include "kernel/object.h"
#include "kernel/socketlist.h"
#include "kernel/syspack.h"
#include "support/config.h"
#include "tests/support/log_capture.h"

namespace {

class InetTest : public ScriptTest {
 protected:
  InetTest() : ScriptTest(1 << 20) {}
  void SetUp() override
  {
    savedCompiler_ = PKcompiler;
    ScriptTest::SetUp();
    MaskEcho = 0xffffffffu;
    OBJinit();
    savedForced_ = forcedIP;
    forcedIP[0] = 0;  // another test may have left one
    SCKreset();
    SKreset();
    SCKinstall();
    SCKloopbackSetting();
    savedProxy_ = HTTPproxy;
    HTTPproxy[0] = 0;
    savedEnv_ = getenv("HTTP_PROXY") ? getenv("HTTP_PROXY") : "";
    unsetenv("HTTP_PROXY");
    mm = &m;
    m.pp = envSlot_;
    ASSERT_EQ(KIVOloadHTTP(&m), 0);
    const NativeDefinition rows[] = {{"_channel", 0, "fun [] Chn", SCchannel}};
    ASSERT_EQ(PKhardpak2(&m, "sys", 1, rows), 0);
    m.tapeEnd[baseEnvSlot_] = m.tapeEnd[envSlot_];
    MMsetglobal(&m, MM_GLOBAL_INITENV, m.tapeEnd[baseEnvSlot_]);
  }
  void TearDown() override
  {
    SCcloseall(&m);
    drain();
    SKreset();
    SCKreset();
    snprintf(forcedIP, sizeof forcedIP, "%s", savedForced_.c_str());
    snprintf(HTTPproxy, sizeof HTTPproxy, "%s", savedProxy_.c_str());
    if (!savedEnv_.empty()) setenv("HTTP_PROXY", savedEnv_.c_str(), 1);
    mm = nullptr;
    OBJinit();
    ScriptTest::TearDown();
    PKcompiler = savedCompiler_;
  }
  void loadApp(const std::string& source)
  {
    freshEnvironment();
    ASSERT_EQ(load(kCallback + source), 0) << log();
    m.pp = envSlot_;
    MMpush(&m, NIL);
    MMpush(&m, NIL);
    MMpush(&m, env());
    ASSERT_EQ(SCopenchannelbis(&m), 0);
    MMsetglobal(&m, MM_GLOBAL_CHANNEL, MMget(&m, 0));
    m.pp = envSlot_;
  }
  // Calls a function of string arguments with the application's channel current.
  std::string callS(const char* name, const std::vector<std::string>& args)
  {
    MMsetglobal(&m, MM_GLOBAL_CHANNEL, MMfetch(&m, OTOP(MMgetglobal(&m, MM_GLOBAL_CHANNELS)), 0));
    m.pp = envSlot_;
    for (const std::string& a : args) Mpushstrblocn(&m, a.data(), static_cast<int32_t>(a.size()));
    MMpush(&m, valueOf(name));
    const int rc = Minterpreter(&m);
    const std::string shown = rc != 1 ? "<run " + std::to_string(rc) + ">" : MMget(&m, 0) == NIL ? "nil" : "object";
    m.pp = envSlot_;
    return shown;
  }
  std::string transcript() { return scriptTranscript(); }
  bool waitTranscript(const std::string& text)
  {
    return pumpUntil([&] { return transcript().find(text) != std::string::npos; });
  }
  // The request a peer reads up to the end of its header, and `extra` bytes more.
  static std::string readRequest(Peer& peer, size_t extra = 0)
  {
    pumpUntil([&] {
      peer.take();
      const size_t end = peer.got.find("\r\n\r\n");
      return end != std::string::npos && peer.got.size() >= end + 4 + extra;
    });
    return peer.got;
  }

  static constexpr const char* kCallback =
      "fun cb(req, user, data, state) = _fooS if data == nil then \"nil\" else data; _fooI state; 0;;\n"
      "fun get(url) = INETGetURL _channel url 0 @cb 0;;\n"
      "fun raw(url) = INETGetURL _channel url INET_HEADER @cb 0;;\n"
      "fun ex(method, url, body) = INETGetURLex _channel method url body 0 @cb 0;;\n"
      "fun ex2(method, url, headers, body) = INETGetURLex2 _channel method url headers body 0 @cb 0;;\n";

  std::string savedProxy_, savedEnv_;
  PKcompilerEntries savedCompiler_{};
  std::string savedForced_;
  NetService service_;
};

TEST_F(InetTest, TheRowsOfThePackage)
{
  const char* names[] = {"INET", "INETGetURL", "INETGetURLex", "INETGetURLex2", "INETStopURL",
                         "INET_HEADER", "INETsetProxy", "INETgetProxy", "INETdisableProxy"};
  for (const char* n : names) EXPECT_GE(declaration(n), 0) << n;
  EXPECT_EQ(valueOf("INET_HEADER"), ITOO(1));
  EXPECT_EQ(OBJnbreflexByType(INETs.objType), 1);
}

TEST_F(InetTest, ADirectGetSendsItsRequestAndDeliversTheBodyInChunks)
{
  loadApp("");
  Peer server;
  const int port = server.listenAny();
  const std::string p = std::to_string(port);
  ASSERT_EQ(callS("get", {"http://127.0.0.1:" + p + "/a/b"}), "object");
  ASSERT_TRUE(server.acceptOne());
  EXPECT_EQ(readRequest(server),
            "GET /a/b HTTP/1.0\r\nUser-Agent: KIVO\r\nPragma: no-cache\r\nHost: 127.0.0.1\r\n\r\n");
  ASSERT_TRUE(server.sendAll("HTTP/1.0 200 OK\r\nX-H: 1\r\n"));
  ASSERT_TRUE(server.sendAll("\r\nbo"));
  ASSERT_TRUE(waitTranscript("bo\n0\n")) << log();
  ASSERT_TRUE(server.sendAll("dy"));
  ASSERT_TRUE(waitTranscript("dy\n0\n"));
  server.closeNow();
  ASSERT_TRUE(waitTranscript("nil\n1\n")) << log();
  EXPECT_EQ(transcript(), "bo\n0\ndy\n0\nnil\n1\n");
  EXPECT_EQ(OBJcountT(&m, INETs.objType), 0);
}

TEST_F(InetTest, RequestsWithTheirMethodsHeadersAndBodies)
{
  loadApp("");
  struct Case {
    const char* function;
    std::vector<std::string> args;  // after the URL is put in place of "URL"
    std::string request;
    size_t body;
  } cases[] = {
      {"ex2", {"POST", "URL", "X-A: 1", "abc"}, "POST /p HTTP/1.0\r\nX-A: 1\r\nHost: 127.0.0.1\r\nContent-length: 3\r\n\r\nabc", 3},
      {"ex2", {"PUT", "URL", "X-A: 1\r\n", ""}, "PUT /p HTTP/1.0\r\nX-A: 1\r\nHost: 127.0.0.1\r\n\r\n", 0},
      {"ex", {"DELETE", "URL", "xy"},
       "DELETE /p HTTP/1.0\r\nUser-Agent: KIVO\r\nPragma: no-cache\r\nHost: 127.0.0.1\r\nContent-length: 2\r\n\r\nxy", 2},
  };
  for (Case& c : cases) {
    Peer server;
    const std::string url = "HTTP://127.0.0.1:" + std::to_string(server.listenAny()) + "/p";
    for (std::string& a : c.args)
      if (a == "URL") a = url;
    LogCapture capture;
    ASSERT_EQ(callS(c.function, c.args), "object");
    ASSERT_TRUE(server.acceptOne());
    EXPECT_EQ(readRequest(server, c.body), c.request);
    server.closeNow();
    ASSERT_TRUE(waitTranscript("nil\n1\n"));
    scriptTranscript().clear();
  }
  // A secret header's value and the body stay out of the log.
  Peer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.listenAny()) + "/";
  const size_t mark = log().size();
  ASSERT_EQ(callS("ex2", {"POST", url, "Authorization: Basic c2VjcmV0\r\nCookie: k=v", "the body"}), "object");
  ASSERT_TRUE(server.acceptOne());
  EXPECT_NE(readRequest(server, 8).find("Authorization: Basic c2VjcmV0\r\nCookie: k=v\r\n"), std::string::npos);
  const std::string written = log().substr(mark);
  EXPECT_EQ(written.find("c2VjcmV0"), std::string::npos) << written;
  EXPECT_EQ(written.find("k=v"), std::string::npos) << written;
  EXPECT_EQ(written.find("the body"), std::string::npos) << written;
}

TEST_F(InetTest, TheRawAnswerWithInetHeader)
{
  loadApp("");
  Peer server;
  ASSERT_EQ(callS("raw", {"http://127.0.0.1:" + std::to_string(server.listenAny())}), "object");
  ASSERT_TRUE(server.acceptOne());
  EXPECT_EQ(readRequest(server).substr(0, 15), "GET / HTTP/1.0\r");  // no path
  ASSERT_TRUE(server.sendAll("HTTP/1.0 200 OK\r\n\r\nall"));
  server.closeNow();
  ASSERT_TRUE(waitTranscript("nil\n1\n"));
  EXPECT_EQ(transcript(), "HTTP/1.0 200 OK\r\n\r\nall\n0\nnil\n1\n");
}

TEST_F(InetTest, RefusalsErrorsAndStopping)
{
  loadApp("fun stop(url) = INETStopURL get url;;\n");
  const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
  EXPECT_EQ(callS("get", {"https://127.0.0.1/"}), "nil");
  EXPECT_EQ(callS("get", {"http://127.0.0.1/" + std::string(1024 - 17, 'a')}), "nil");
  EXPECT_EQ(callS("get", {"http:///x"}), "nil");
  EXPECT_EQ(callS("get", {"http://127.0.0.1/a\r\nX: y"}), "nil");
  EXPECT_EQ(callS("ex", {"", refused, ""}), "nil");
  EXPECT_EQ(callS("ex", {"GET\r\nX:", refused, ""}), "nil");
  EXPECT_EQ(callS("get", {"http://no.such.host.invalid/"}), "nil");
  EXPECT_EQ(transcript(), "");
  // A refused connection: one callback with nil and state 2.
  ASSERT_EQ(callS("get", {refused}), "object");
  ASSERT_TRUE(waitTranscript("nil\n2\n")) << log();
  drain();
  EXPECT_EQ(transcript(), "nil\n2\n");
  // A stopped request fires nothing.
  scriptTranscript().clear();
  Peer server;
  EXPECT_EQ(callS("stop", {"http://127.0.0.1:" + std::to_string(server.listenAny()) + "/"}), "nil");
  ASSERT_TRUE(server.acceptOne());
  ASSERT_TRUE(server.await(-1));
  drain();
  EXPECT_EQ(transcript(), "");
}

TEST_F(InetTest, TheProxyRoadAndItsSettings)
{
  loadApp(
      "fun set(p) = INETsetProxy p;;\n"
      "fun shown() = let INETgetProxy -> p in if p == nil then \"nil\" else p;;\n"
      "fun off() = INETdisableProxy; shown;;\n");
  Peer proxy;
  const std::string port = std::to_string(proxy.listenAny());
  callS("set", {"127.0.0.1:" + port});
  MMsetglobal(&m, MM_GLOBAL_CHANNEL, MMfetch(&m, OTOP(MMgetglobal(&m, MM_GLOBAL_CHANNELS)), 0));
  ASSERT_EQ(call("shown"), 1);
  EXPECT_EQ(result, "\"127.0.0.1:" + port + "\"");
  // Outside this machine's /24 and not the text 127.0.0.1: through the proxy.
  ASSERT_EQ(callS("get", {"http://127.2.0.1/x"}), "object");
  ASSERT_TRUE(proxy.acceptOne());
  EXPECT_EQ(readRequest(proxy), "GET http://127.2.0.1:80/x HTTP/1.0\r\nHost: 127.2.0.1\r\n\r\n");
  EXPECT_NE(log().find("** connecting to 127.0.0.1:" + port + ", request:\n"), std::string::npos);
  proxy.closeNow();
  ASSERT_TRUE(waitTranscript("nil\n1\n"));
  // Local targets go direct.
  Peer direct;
  const std::string d = std::to_string(direct.listenAny());
  ASSERT_EQ(callS("get", {"http://127.0.0.1:" + d + "/y"}), "object");
  ASSERT_TRUE(direct.acceptOne());
  EXPECT_EQ(readRequest(direct).substr(0, 17), "GET /y HTTP/1.0\r\n");
  ASSERT_EQ(call("off"), 1);
  EXPECT_EQ(result, "\"nil\"");
  EXPECT_STREQ(HTTPproxy, "no");
  callS("set", {std::string(256, 'h')});
  EXPECT_STREQ(HTTPproxy, "");
  callS("set", {"proxyhost"});
  ASSERT_EQ(call("shown"), 1);
  EXPECT_EQ(result, "\"proxyhost:80\"");
}

TEST_F(InetTest, TheDetectionReadsHttpProxyOnlyWhileTheSettingIsEmpty)
{
  LogCapture log;
  setenv("HTTP_PROXY", "http://user:pw@proxy.example:3128/", 1);
  HTTPproxy[0] = 0;
  INETdetectProxy();
  EXPECT_STREQ(autoHTTPproxy, "proxy.example:3128");
  EXPECT_STREQ(autoSOCKSproxy, "no");
  EXPECT_STREQ(HTTPproxy, "proxy.example:3128");
  EXPECT_EQ(INETs.proxyPort, 3128);
  EXPECT_TRUE(log.contains("autoHTTPproxy=proxy.example:3128\n"));
  EXPECT_TRUE(log.contains("autoSOCKSproxy=no\n"));
  EXPECT_FALSE(log.contains("pw@"));
  snprintf(HTTPproxy, sizeof HTTPproxy, "mine:8000");
  INETdetectProxy();
  EXPECT_STREQ(HTTPproxy, "mine:8000");
  unsetenv("HTTP_PROXY");
  HTTPproxy[0] = 0;
  INETdetectProxy();
  EXPECT_STREQ(autoHTTPproxy, "no");
  EXPECT_TRUE(INETs.proxyHost.empty());
}

// python3's http.server serves a file; it arrives whole, then the end.
TEST_F(InetTest, AFileFromPythonsHttpServerArrivesWhole)
{
  namespace fs = std::filesystem;
  const std::string dir = makeTempDir("inet");
  std::string content;
  for (int i = 0; i < 3000; i++) content += "line " + std::to_string(i) + "\n";
  std::ofstream(dir + "/file.txt") << content;
  const int port = closedPort();
  const pid_t server = fork();
  if (server == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    execlp("python3", "python3", "-m", "http.server", std::to_string(port).c_str(), "--bind", "127.0.0.1",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  loadApp(
      "var body = \"\";;\n"
      "fun collect(req, user, data, state) = if data == nil then (_fooI state; 0) else (set body = strcat body data; 0);;\n"
      "fun fetch(url) = INETGetURL _channel url 0 @collect 0;;\n"
      "fun whole() = body;;\n");
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/file.txt";
  // The request goes once the server listens.
  const bool up = pumpUntil([port] {
    Peer probe;
    return probe.connectTo(port);
  });
  bool done = false;
  if (up) {
    ASSERT_EQ(callS("fetch", {url}), "object");
    done = pumpUntil([&] { return !transcript().empty(); }) && transcript() == "1\n";
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  removeTree(dir);
  ASSERT_TRUE(done) << log();
  ASSERT_EQ(call("whole"), 1);
  EXPECT_EQ(result, "\"" + content + "\"");
}

}  // namespace
