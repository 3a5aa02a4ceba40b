// The HTTP/1.0 client package as scripts call it: its rows, requests
// through the real loader and interpreter, the exact request bytes a server
// and netcat receive, answers split over several segments, the proxy road,
// refusals, resets and partial writes, and whole files served by python3's
// http.server directly, through tinyproxy and through microsocks.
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
#include "kernel/definitions.h"
#include "kernel/compiler/tests/script_harness.h"
#include "kernel/net/inet.h"
#include "kernel/net/socks.h"
#include "kernel/net/tests/net_fixture.h"
#include "kernel/object.h"
#include "kernel/socketlist.h"
#include "kernel/syspack.h"
#include "support/config.h"
#include "tests/support/deadline.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer_process.h"
#include "tests/support/spawn.h"

namespace {

// Counts matches that do not overlap, since each search resumes behind the last match: "aa" is
// found twice in "aaaa". The needle must not be empty, or the search would stay at the same place
// and never end.
size_t occurrences(const std::string& text, const std::string& needle)
{
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) n++;
  return n;
}

// The fixture runs script functions on the machine m against peers on loopback. A test starts a
// request with callS or callValue, plays the server's side through a Peer or a real program, and
// pumps events until the script callback's output shows up in the transcript. loadApp must come
// before the first call, because it compiles the functions and opens the channel they use.
class InetTest : public ScriptTest {
 protected:
  InetTest() : ScriptTest(1 << 20) {}
  void SetUp() override
  {
    // Saved before the base class sets up and restored after it tears down, so the pair encloses
    // anything the base does to the entries.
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
    // Copied into a string, because the pointer from getenv need not survive the change below.
    // Unset and empty are both kept as "", so TearDown leaves the variable unset in either case.
    savedEnv_ = getenv("HTTP_PROXY") ? getenv("HTTP_PROXY") : "";
    // Detection takes HTTP_PROXY while HTTPproxy is empty, so a proxy set in the environment of
    // the test run could otherwise divert requests that are meant to go direct.
    unsetenv("HTTP_PROXY");
    mm = &m;
    m.pp = envSlot_;
    ASSERT_EQ(KIVOloadHTTP(&m), 0);
    // The script wrappers pass _channel to each request, so this native has to be declared beside
    // the HTTP package.
    const NativeDefinition rows[] = {{"_channel", 0, "fun [] Chn", SCchannel}};
    ASSERT_EQ(PKhardpak2(&m, "sys", 1, rows), 0);
    // The environment that now holds both packages becomes the base and the initial one, so
    // scripts loaded after freshEnvironment still find INETGetURL and _channel.
    m.tapeEnd[baseEnvSlot_] = m.tapeEnd[envSlot_];
    MMsetglobal(&m, MM_GLOBAL_INITENV, m.tapeEnd[baseEnvSlot_]);
  }
  void TearDown() override
  {
    // Channels are closed and pending events drained first, while mm still points to the machine
    // and the object and socket tables are intact.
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
  // Compiles the common callback and wrappers together with the test's own functions in a fresh
  // environment, then opens a channel on that environment and makes it current. An empty source is
  // enough for tests that need the wrappers alone.
  void loadApp(const std::string& source)
  {
    freshEnvironment();
    ASSERT_EQ(load(kCallback + source), 0) << log();
    m.pp = envSlot_;
    MMpush(&m, NIL);
    MMpush(&m, NIL);
    MMpush(&m, env());
    // The three words pushed above are its arguments, with the environment last. The new channel
    // is left on top of the stack, from where the next line takes it.
    ASSERT_EQ(SCopenchannelbis(&m), 0);
    MMsetglobal(&m, MM_GLOBAL_CHANNEL, MMget(&m, 0));
    m.pp = envSlot_;
  }
  // Calls a function of string arguments with the application's channel current.
  std::string callS(const char* name, const std::vector<std::string>& args)
  {
    // The first channel of the list is made current before each call, so the script's _channel
    // does not depend on what ran in between. The list must not be empty, which loadApp sees to.
    MMsetglobal(&m, MM_GLOBAL_CHANNEL, MMfetch(&m, OTOP(MMgetglobal(&m, MM_GLOBAL_CHANNELS)), 0));
    m.pp = envSlot_;
    // Arguments go on the stack in their script order and the function last, on top, where the
    // interpreter expects it.
    for (const std::string& a : args) Mpushstrblocn(&m, a.data(), static_cast<int32_t>(a.size()));
    MMpush(&m, valueOf(name));
    const int rc = Minterpreter(&m);
    // Three outcomes are told apart: a run that did not return 1, a nil result, and anything else.
    // "object" therefore means no more than "not nil"; an integer result would show the same way.
    const std::string shown = rc != 1 ? "<run " + std::to_string(rc) + ">" : MMget(&m, 0) == NIL ? "nil" : "object";
    // Drops the result, and also whatever a failed run left on the stack, so the next call starts
    // at the same level.
    m.pp = envSlot_;
    return shown;
  }
  // Like callS, but the result's value word itself (nil when the call failed).
  int32_t callValue(const char* name, const std::vector<std::string>& args)
  {
    MMsetglobal(&m, MM_GLOBAL_CHANNEL, MMfetch(&m, OTOP(MMgetglobal(&m, MM_GLOBAL_CHANNELS)), 0));
    m.pp = envSlot_;
    for (const std::string& a : args) Mpushstrblocn(&m, a.data(), static_cast<int32_t>(a.size()));
    MMpush(&m, valueOf(name));
    // NIL stands for a failed run as well as for a nil result, so callers check with ISREF before
    // they use the word.
    const int32_t value = Minterpreter(&m) == 1 ? MMget(&m, 0) : NIL;
    m.pp = envSlot_;
    return value;
  }
  // The socket of a live request object.
  SSocket* socketOf(int32_t request)
  {
    // The lookup goes through the object table, so a request that has already been deleted has no
    // record and gives a null pointer. The record's handle is the socket's address stored as an
    // integer.
    const int32_t rec = OBJfindTM(&m, INETs.objType, request);
    if (rec < 0) return nullptr;
    return reinterpret_cast<SSocket*>(static_cast<intptr_t>(OBJreadHandle(&m, MMfetch(&m, rec, OBJ_HANDLE))));
  }
  std::string text(int32_t word)
  {
    // A word that is no reference becomes "<nil>", which lets the table of rows compare a missing
    // type like any other text.
    return ISREF(word) ? reinterpret_cast<const char*>(MMstart(&m, OTOP(word))) : std::string("<nil>");
  }
  std::string transcript() { return scriptTranscript(); }
  bool waitTranscript(const std::string& text)
  {
    // Searches everything printed since the transcript was last cleared, so text left from an
    // earlier request would satisfy the wait at once. Tests that loop over requests clear it
    // between rounds.
    return pumpUntil([&] { return transcript().find(text) != std::string::npos; });
  }
  // The request a peer reads up to the end of its header, and `extra` bytes more.
  static std::string readRequest(Peer& peer, size_t extra = 0)
  {
    // The result of the wait is ignored on purpose: after a timeout the caller compares whatever
    // has arrived, and the mismatch shows it. The 4 is the length of the blank line's bytes, so a
    // header whose end is found at 80 with 3 extra bytes needs 87 bytes.
    pumpUntil([&] {
      peer.take();
      const size_t end = peer.got.find("\r\n\r\n");
      return end != std::string::npos && peer.got.size() >= end + 4 + extra;
    });
    return peer.got;
  }

  // The callback prints the data, or "nil", and then the state, each on its own line, so a chunk
  // "bo" appears as "bo\n0\n". A request ends with nil data and state 1 at a normal close or 2
  // after a failure. The wrappers take nothing but strings, because callS can push nothing else.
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
  struct Row {
    const char* name;
    // Compared with the declaration's kind word: the argument count for a function, -3 for the
    // type INET and -1 for the constant INET_HEADER.
    int argc;
    const char* signature;  // null for the type
  } rows[] = {
      {"INET", -3, nullptr},
      {"INETGetURL", 5, "fun [Chn S I fun [INET u0 S I] u1 u0] INET"},
      {"INETGetURLex", 7, "fun [Chn S S S I fun [INET u0 S I] u1 u0] INET"},
      {"INETGetURLex2", 8, "fun [Chn S S S S I fun [INET u0 S I] u1 u0] INET"},
      {"INETStopURL", 1, "fun [INET] INET"},
      {"INET_HEADER", -1, "I"},
      {"INETsetProxy", 1, "fun [S] S"},
      {"INETgetProxy", 0, "fun [] S"},
      {"INETdisableProxy", 0, "fun [] I"},
  };
  int32_t pack = NIL;
  // The environment is a list of cells with the package in field 0 and the next cell in field 1;
  // the walk stops at the first package of that name.
  for (int32_t e = env(); ISREF(e) && pack == NIL; e = MMfetch(&m, OTOP(e), 1)) {
    const int32_t p = MMfetch(&m, OTOP(e), 0);
    if (text(MMfetch(&m, OTOP(p), PAK_NAME)) == "INET.pkg") pack = p;
  }
  ASSERT_NE(pack, NIL);
  // New declarations go to the head: the list holds the table backwards.
  std::vector<int32_t> declared;
  for (int32_t v = MMfetch(&m, OTOP(pack), PAK_DECLARATIONS); ISREF(v); v = MMfetch(&m, OTOP(v), VAR_NEXT))
    declared.insert(declared.begin(), OTOP(v));
  // Fatal, because the loop below indexes rows by the number of declarations found.
  ASSERT_EQ(declared.size(), std::size(rows));
  for (size_t i = 0; i < declared.size(); i++) {
    EXPECT_EQ(text(MMfetch(&m, declared[i], VAR_NAME)), rows[i].name) << i;
    EXPECT_EQ(MMfetch(&m, declared[i], VAR_KIND), ITOO(rows[i].argc)) << rows[i].name;
    EXPECT_EQ(text(MMfetch(&m, declared[i], VAR_TYPE)), rows[i].signature ? rows[i].signature : "<nil>") << rows[i].name;
  }
  EXPECT_EQ(valueOf("INET_HEADER"), ITOO(1));
  EXPECT_EQ(OBJtypebyname("INET"), INETs.objType);
  EXPECT_EQ(OBJnbreflexByType(INETs.objType), 1);
  // Flag 0: an object deleted in mode 0 keeps its socket (no destroy
  // callback), while every other deletion closes it.
  loadApp("");
  for (int mode : {0, 1}) {
    Peer server;
    const int32_t request = callValue("get", {"http://127.0.0.1:" + std::to_string(server.listenAny()) + "/"});
    ASSERT_TRUE(ISREF(request));
    SSocket* s = socketOf(request);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(OBJdel(&m, OBJfindTM(&m, INETs.objType, request), mode), 0);
    // Field 5 of the request stays 0 after a deletion in mode 0 and becomes 1 after mode 1, so it
    // tells whether the callback ran.
    EXPECT_EQ(MMfetch(&m, OTOP(request), 5), ITOO(mode)) << "the ended mark, set by the destroy callback";
    // The deleted object no longer looks after this socket, so the test has to close it.
    if (mode == 0) SCKclose(s);
  }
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
  // The header's closing blank line is split over two sends: the first ends after the CRLF of X-H,
  // the second starts with the CRLF that completes it. The end must be recognised across both,
  // with "bo" already counted as body.
  ASSERT_TRUE(server.sendAll("HTTP/1.0 200 OK\r\nX-H: 1\r\n"));
  ASSERT_TRUE(server.sendAll("\r\nbo"));
  ASSERT_TRUE(waitTranscript("bo\n0\n")) << log();
  // Sent only after "bo" has been delivered, so the two pieces cannot merge into one read and must
  // cause two callbacks.
  ASSERT_TRUE(server.sendAll("dy"));
  ASSERT_TRUE(waitTranscript("dy\n0\n"));
  server.closeNow();
  ASSERT_TRUE(waitTranscript("nil\n1\n")) << log();
  EXPECT_EQ(transcript(), "bo\n0\ndy\n0\nnil\n1\n");
  // The request object is gone after its final callback, without the script having to stop it.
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
    // The scheme is in capitals here, so these cases also show that it is matched without regard
    // to case.
    const std::string url = "HTTP://127.0.0.1:" + std::to_string(server.listenAny()) + "/p";
    for (std::string& a : c.args)
      if (a == "URL") a = url;
    LogCapture capture;
    ASSERT_EQ(callS(c.function, c.args), "object");
    ASSERT_TRUE(server.acceptOne());
    EXPECT_EQ(readRequest(server, c.body), c.request);
    // A close without a single answer byte still counts as a normal end, hence state 1 below.
    server.closeNow();
    ASSERT_TRUE(waitTranscript("nil\n1\n"));
    // Each round waits for the same text, so leftovers would end the next wait too early.
    scriptTranscript().clear();
  }
  // A secret header's value and the body stay out of the log.
  Peer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.listenAny()) + "/";
  LogCapture capture;
  ASSERT_EQ(callS("ex2", {"POST", url, "Authorization: Basic c2VjcmV0\r\nproxy-authorization: Basic cHJveHk=\r\nCookie: k=v",
                           "the body"}),
            "object");
  ASSERT_TRUE(server.acceptOne());
  // The 8 extra bytes are the length of "the body". On the wire the headers must be complete,
  // since only the log leaves their values out.
  EXPECT_NE(readRequest(server, 8).find(
                "Authorization: Basic c2VjcmV0\r\nproxy-authorization: Basic cHJveHk=\r\nCookie: k=v\r\n"),
            std::string::npos);
  const std::string written = capture.text();
  EXPECT_TRUE(capture.contains("** connecting to 127.0.0.1:")) << written;
  // The header's name stays in the log and its value becomes "...", here for a name written in
  // lower case.
  EXPECT_TRUE(capture.contains("\r\nproxy-authorization: ...\r\n")) << written;
  for (const char* secret : {"c2VjcmV0", "cHJveHk=", "k=v", "the body"})
    EXPECT_FALSE(capture.contains(secret)) << secret << " in " << written;
}

TEST_F(InetTest, TheRawAnswerWithInetHeader)
{
  loadApp("");
  Peer server;
  ASSERT_EQ(callS("raw", {"http://127.0.0.1:" + std::to_string(server.listenAny())}), "object");
  ASSERT_TRUE(server.acceptOne());
  // The first 15 characters cover the request line up to its CR; a URL without a path asks for
  // "/".
  EXPECT_EQ(readRequest(server).substr(0, 15), "GET / HTTP/1.0\r");  // no path
  ASSERT_TRUE(server.sendAll("HTTP/1.0 200 OK\r\n\r\nall"));
  server.closeNow();
  ASSERT_TRUE(waitTranscript("nil\n1\n"));
  // With INET_HEADER the status line and the blank line reach the callback as data, in front of
  // the body.
  EXPECT_EQ(transcript(), "HTTP/1.0 200 OK\r\n\r\nall\n0\nnil\n1\n");
}

TEST_F(InetTest, RefusalsErrorsAndStopping)
{
  loadApp("fun stop(url) = INETStopURL get url;;\n");
  // A well-formed URL on a port where nobody listens. In the two bad-method cases below nothing is
  // wrong with the URL, so the nil result comes from the method.
  const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
  EXPECT_EQ(callS("get", {"https://127.0.0.1/"}), "nil");
  EXPECT_EQ(callS("get", {"http://127.0.0.1/" + std::string(1024 - 17, 'a')}), "nil");
  EXPECT_EQ(callS("get", {"http:///x"}), "nil");
  // A line break inside the URL would end the request line and begin a header of its own, so the
  // call is refused.
  EXPECT_EQ(callS("get", {"http://127.0.0.1/a\r\nX: y"}), "nil");
  EXPECT_EQ(callS("ex", {"", refused, ""}), "nil");
  EXPECT_EQ(callS("ex", {"GET\r\nX:", refused, ""}), "nil");
  EXPECT_EQ(callS("get", {"http://no.such.host.invalid/"}), "nil");
  // Requests refused at the call report it through the nil result alone; the callback does not run
  // for them.
  EXPECT_EQ(transcript(), "");
  // A refused connection: one callback with nil and state 2.
  ASSERT_EQ(callS("get", {refused}), "object");
  ASSERT_TRUE(waitTranscript("nil\n2\n")) << log();
  // Handles whatever is still pending, so that a second callback would show in the exact
  // comparison below.
  drain();
  EXPECT_EQ(transcript(), "nil\n2\n");
  // A stopped request fires nothing.
  scriptTranscript().clear();
  Peer server;
  EXPECT_EQ(callS("stop", {"http://127.0.0.1:" + std::to_string(server.listenAny()) + "/"}), "nil");
  // The connection had been started by get before the request was stopped, so the peer can still
  // accept it.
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
  // The channel is selected by hand here, as callS does for itself, because the next lines use
  // call instead.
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
  // The proxy is still set at this point. The bare path in the request line shows that the local
  // target bypassed it.
  ASSERT_EQ(callS("get", {"http://127.0.0.1:" + d + "/y"}), "object");
  ASSERT_TRUE(direct.acceptOne());
  EXPECT_EQ(readRequest(direct).substr(0, 17), "GET /y HTTP/1.0\r\n");
  ASSERT_EQ(call("off"), 1);
  EXPECT_EQ(result, "\"nil\"");
  // Switching off stores "no" instead of an empty text, because an empty setting would let
  // detection fill in a proxy again. INETgetProxy reports it as nil.
  EXPECT_STREQ(HTTPproxy, "no");
  // A name of 256 characters is not cut to fit; the setting ends up empty.
  callS("set", {std::string(256, 'h')});
  EXPECT_STREQ(HTTPproxy, "");
  // Without a port the proxy gets port 80.
  callS("set", {"proxyhost"});
  ASSERT_EQ(call("shown"), 1);
  EXPECT_EQ(result, "\"proxyhost:80\"");
}

TEST_F(InetTest, TheDetectionReadsHttpProxyOnlyWhileTheSettingIsEmpty)
{
  LogCapture log;
  // The scheme, the user and password and the final slash all have to be removed, leaving
  // proxy.example:3128. The password must not reach the log either.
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
  // HTTP_PROXY is still set here, so this shows that an existing setting wins over the
  // environment.
  snprintf(HTTPproxy, sizeof HTTPproxy, "mine:8000");
  INETdetectProxy();
  EXPECT_STREQ(HTTPproxy, "mine:8000");
  unsetenv("HTTP_PROXY");
  HTTPproxy[0] = 0;
  // With neither a setting nor the variable, detection records "no" and leaves the proxy host
  // empty, so the host from the first detection does not linger.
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
  const std::string portText = std::to_string(port);
  const pid_t server = TSspawn(
      [&] {
        // Runs in the child, so the server serves the temporary directory while the test keeps its
        // own. _exit ends the child without running the exit handlers it inherited.
        if (chdir(dir.c_str()) != 0) _exit(127);
      },
      [&] {
        // The list of arguments is variadic, so its end must be passed as a real pointer; a bare 0
        // could be read with the wrong size.
        execlp("python3", "python3", "-m", "http.server", portText.c_str(), "--bind", "127.0.0.1",
               static_cast<char*>(nullptr));
      });
  ASSERT_GT(server, 0);
  // The callback joins the chunks in a script variable and prints only the final state, so the
  // transcript stays empty until the transfer ends and is then exactly "1\n".
  loadApp(
      "var body = \"\";;\n"
      "fun collect(req, user, data, state) = if data == nil then (_fooI state; 0) else (set body = strcat body data; 0);;\n"
      "fun fetch(url) = INETGetURL _channel url 0 @collect 0;;\n"
      "fun whole() = body;;\n");
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/file.txt";
  // The request goes once the server listens.
  const bool up = pumpUntil([port] {
    // Each attempt uses a new peer, which is destroyed on return, so a failed connection does not
    // affect the next try.
    Peer probe;
    return probe.connectTo(port);
  });
  // Kept and asserted only after the server is stopped and its directory removed, so a timeout
  // does not leave them behind.
  bool done = false;
  if (up) {
    ASSERT_EQ(callS("fetch", {url}), "object");
    done = pumpUntil([&] { return !transcript().empty(); }) && transcript() == "1\n";
  }
  kill(server, SIGTERM);
  // Collects the ended child, which would otherwise stay as a zombie for the rest of the run.
  waitpid(server, nullptr, 0);
  removeTree(dir);
  ASSERT_TRUE(done) << log();
  ASSERT_EQ(call("whole"), 1);
  EXPECT_EQ(result, "\"" + content + "\"");
}

// The bytes of each request as netcat-openbsd's `nc -l` writes them out,
// direct and through an HTTP proxy set with INETsetProxy; nc's end closes
// the connection, the transfer's end.
TEST_F(InetTest, TheRequestBytesThatNcCaptures)
{
  loadApp(
      "fun set(p) = INETsetProxy p;;\n"
      "fun off() = INETdisableProxy;;\n");
  const std::string dir = makeTempDir("inet-nc");
  struct Case {
    bool proxied;
    const char* function;
    std::vector<std::string> args;  // "URL" becomes the URL
    std::string url;                // "PORT" becomes nc's port
    std::string request;
  } cases[] = {
      {false, "get", {"URL"}, "http://127.0.0.1:PORT/a/b",
       "GET /a/b HTTP/1.0\r\nUser-Agent: KIVO\r\nPragma: no-cache\r\nHost: 127.0.0.1\r\n\r\n"},
      {false, "ex", {"POST", "URL", "abc"}, "http://127.0.0.1:PORT/form",
       "POST /form HTTP/1.0\r\nUser-Agent: KIVO\r\nPragma: no-cache\r\nHost: 127.0.0.1\r\nContent-length: 3\r\n\r\nabc"},
      {false, "ex2", {"PUT", "URL", "X-A: 1", "body"}, "http://127.0.0.1:PORT/",
       "PUT / HTTP/1.0\r\nX-A: 1\r\nHost: 127.0.0.1\r\nContent-length: 4\r\n\r\nbody"},
      {false, "ex2", {"GET", "URL", "X-A: 1\r\nX-B: 2\r\n", ""}, "http://127.0.0.1:PORT/q?x=1",
       "GET /q?x=1 HTTP/1.0\r\nX-A: 1\r\nX-B: 2\r\nHost: 127.0.0.1\r\n\r\n"},
      {true, "get", {"URL"}, "http://127.2.0.1/x", "GET http://127.2.0.1:80/x HTTP/1.0\r\nHost: 127.2.0.1\r\n\r\n"},
      {true, "ex2", {"POST", "URL", "X-A: 1", "xy"}, "http://127.2.0.1:8080/p",
       "POST http://127.2.0.1:8080/p HTTP/1.0\r\nX-A: 1\r\nHost: 127.2.0.1\r\nContent-length: 2\r\n\r\nxy"},
      {true, "ex", {"DELETE", "URL", ""}, "http://127.2.0.1:81",
       "DELETE http://127.2.0.1:81/ HTTP/1.0\r\nHost: 127.2.0.1\r\n\r\n"},
  };
  int n = 0;
  for (Case& c : cases) {
    SCOPED_TRACE(c.request);
    const int port = closedPort();
    const std::string portText = std::to_string(port);
    PeerProcess nc;
    const std::string captured = dir + "/request" + std::to_string(n++);
    ASSERT_TRUE(nc.start({"nc", "-l", "127.0.0.1", portText}, captured));
    // Waits until the port can no longer be bound, which means nc holds it. A trial connection
    // would not do, because nc -l serves a single connection and the trial would use it up. An nc
    // that died early also ends the wait and is caught on the next line.
    ASSERT_TRUE(waitUntil([&] { return !loopbackBindable(port) || !nc.running(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(nc.running()) << nc.output();
    if (c.proxied) callS("set", {"127.0.0.1:" + portText});
    const size_t at = c.url.find("PORT");
    // The proxied cases name their own target and contain no "PORT", so their URLs stay as they
    // are.
    if (at != std::string::npos) c.url.replace(at, 4, portText);
    for (std::string& a : c.args)
      if (a == "URL") a = c.url;
    ASSERT_EQ(callS(c.function, c.args), "object");
    // A timeout is not checked here; the comparison below then shows how much was captured.
    pumpUntil([&] { return nc.output().size() >= c.request.size(); });
    EXPECT_EQ(nc.output(), c.request);
    nc.stop();
    ASSERT_TRUE(waitTranscript("nil\n1\n")) << log();
    scriptTranscript().clear();
    if (c.proxied) callS("off", {});
  }
  removeTree(dir);
}

// python3's http.server on an address of the loopback network, serving
// one file of many lines from a temporary directory.
class FileServer {
 public:
  explicit FileServer(const char* address) : dir_(makeTempDir("inet-files"))
  {
    // The lines add up to 28890 bytes: 70 for the one-digit numbers, 720 for two digits, 8100 for
    // three and 20000 for four.
    for (int i = 0; i < 3000; i++) content += "line " + std::to_string(i) + "\n";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the server starts.
    std::ofstream(dir_ + "/file.txt") << content;
    port = closedPort();
    // The last argument is the directory the server runs in, and so the one it serves. A failed
    // start is only remembered, since a constructor cannot use the fatal assertions; up() reports
    // it.
    started_ = process_.start({"python3", "-m", "http.server", std::to_string(port), "--bind", address},
                              dir_ + "/server.log", dir_);
    address_ = address;
  }
  ~FileServer()
  {
    // The server goes first, because its log and its working directory are inside the tree being
    // removed.
    process_.stop();
    removeTree(dir_);
  }
  // Pumps the machine until the server accepts connections.
  bool up()
  {
    // The wait also ends when the process dies, so that a server that failed to start does not
    // cost the full timeout. The last running() turns that case into false.
    return started_ && pumpUntil([this] {
             Peer probe;
             return probe.connectTo(port, 0, address_.c_str()) || !process_.running();
           }) && process_.running();
  }
  std::string url() const { return "http://" + address_ + ":" + std::to_string(port) + "/file.txt"; }
  std::string log() const { return process_.output(); }
  std::string content;
  int port = 0;

 private:
  std::string dir_, address_;
  PeerProcess process_;
  bool started_ = false;
};

// These functions are shared by the tests that fetch through real proxies. reset empties the
// collected body, so one loaded script can fetch several times without joining the files together.
const char* const kCollect =
    "var body = \"\";;\n"
    "fun collect(req, user, data, state) = if data == nil then (_fooI state; 0) else (set body = strcat body data; 0);;\n"
    "fun fetch(url) = INETGetURL _channel url 0 @collect 0;;\n"
    "fun whole() = body;;\n"
    "fun set(p) = INETsetProxy p;;\n"
    "fun reset() = set body = \"\"; 0;;\n";

// The same file arrives whole through tinyproxy, a real HTTP proxy, started
// with a configuration of its own on a free port.
TEST_F(InetTest, AFileThroughTinyproxyArrivesWhole)
{
  FileServer files("127.2.0.1");
  const std::string dir = makeTempDir("inet-tinyproxy");
  const int proxyPort = closedPort();
  std::ofstream(dir + "/tinyproxy.conf") << "Port " << proxyPort
                                         << "\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nLogLevel Connect\n";
  PeerProcess proxy;
  ASSERT_TRUE(proxy.start({"tinyproxy", "-d", "-c", dir + "/tinyproxy.conf"}, dir + "/tinyproxy.log"));
  ASSERT_TRUE(waitUntil([&] { return loopbackListening(proxyPort) || !proxy.running(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(proxy.running()) << proxy.output();
  ASSERT_TRUE(files.up()) << files.log();
  loadApp(kCollect);
  callS("set", {"127.0.0.1:" + std::to_string(proxyPort)});
  ASSERT_EQ(callS("fetch", {files.url()}), "object");
  ASSERT_TRUE(pumpUntil([&] { return !transcript().empty(); })) << log();
  EXPECT_EQ(transcript(), "1\n");
  ASSERT_EQ(call("whole"), 1);
  EXPECT_EQ(result, "\"" + files.content + "\"");
  // The file would look the same after a direct fetch, so both ends are checked: the client's log
  // names the proxy's port and the proxy's log names the target.
  EXPECT_NE(log().find("** connecting to 127.0.0.1:" + std::to_string(proxyPort)), std::string::npos);
  EXPECT_NE(proxy.output().find("Established connection to host \"127.2.0.1\""), std::string::npos) << proxy.output();
  proxy.stop();
  removeTree(dir);
}

// A fetch through microsocks, a real SOCKS 5 proxy, without and with user
// and password: the target 127.0.0.2 lies outside the proxy's network under
// the mask 255.255.255.255. A wrong password refuses the request.
TEST_F(InetTest, AFileThroughMicrosocksArrivesWhole)
{
  FileServer files("127.0.0.2");
  ASSERT_TRUE(files.up()) << files.log();
  const std::string dir = makeTempDir("inet-microsocks");
  loadApp(kCollect);
  for (bool authentication : {false, true}) {
    SCOPED_TRACE(authentication ? "user and password" : "no authentication");
    const int proxyPort = closedPort();
    std::vector<std::string> args = {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(proxyPort)};
    if (authentication) args.insert(args.end(), {"-u", "kivo", "-P", "s3cret"});
    PeerProcess proxy;
    ASSERT_TRUE(proxy.start(args, dir + "/microsocks.log"));
    ASSERT_TRUE(waitUntil([&] { return !loopbackBindable(proxyPort) || !proxy.running(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(proxy.running()) << proxy.output();
    SOCKSsetVersion(5);
    // User name and password are set in both rounds, so this switch alone decides whether the
    // client uses them.
    SOCKSsetAuthentication(authentication ? 1 : 0);
    SOCKSsetUsername("kivo");
    SOCKSsetPassword("s3cret");
    ASSERT_EQ(SCKsetproxy("127.0.0.1", std::to_string(proxyPort).c_str(), "255.255.255.255"), 0);
    ASSERT_EQ(call("reset"), 1);
    // The first round left "1\n" here, which would end the second round's wait before any data had
    // come.
    scriptTranscript().clear();
    ASSERT_EQ(callS("fetch", {files.url()}), "object") << log();
    ASSERT_TRUE(pumpUntil([&] { return !transcript().empty(); })) << log();
    EXPECT_EQ(transcript(), "1\n");
    ASSERT_EQ(call("whole"), 1);
    EXPECT_EQ(result, "\"" + files.content + "\"");
    // Proves that the fetch passed through the proxy, which logs the target's address and port.
    EXPECT_NE(proxy.output().find("127.0.0.2:" + std::to_string(files.port)), std::string::npos) << proxy.output();
    if (authentication) {
      SOCKSsetPassword("wrong");
      // The proxy still expects the old password. The failed handshake shows in the call's own
      // result, with no request object and no wait for a callback.
      EXPECT_EQ(callS("fetch", {files.url()}), "nil");
      EXPECT_NE(log().find("SOCKS 5 : authentication failed"), std::string::npos) << log();
    }
  }
  removeTree(dir);
}

// Failures after the request exists: a reset while the answer is awaited
// (the socket is no longer alive) and a reset while the request is still
// being sent each end with one callback with nil and state 2. A request the
// socket takes only in part goes on at the next write wait and arrives whole.
TEST_F(InetTest, ResetsEndWithStateTwoAndPartialWritesGoOn)
{
  loadApp("");
  {
    Peer server;
    ASSERT_EQ(callS("get", {"http://127.0.0.1:" + std::to_string(server.listenAny()) + "/"}), "object");
    ASSERT_TRUE(server.acceptOne());
    // Reading the whole request first makes sure that the reset hits the wait for the answer, not
    // the sending.
    readRequest(server);
    server.reset();
    ASSERT_TRUE(waitTranscript("nil\n")) << log();
    drain();
    EXPECT_EQ(transcript(), "nil\n2\n");
    EXPECT_NE(log().find("Socket recvfrom error"), std::string::npos) << log();
    EXPECT_EQ(OBJcountT(&m, INETs.objType), 0);
  }
  const std::string body(512 * 1024, 'b');
  for (bool resetMidway : {false, true}) {
    SCOPED_TRACE(resetMidway ? "reset while sending" : "read in full");
    scriptTranscript().clear();
    Peer server;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.listenAny()) + "/up";
    // The request itself is needed here, not just its success, because its socket is looked up
    // below.
    const int32_t request = callValue("ex", {"PUT", url, body});
    ASSERT_TRUE(ISREF(request));
    // A small send buffer: the request cannot go in one write.
    const int small = 4096;
    SSocket* s = socketOf(request);
    ASSERT_NE(s, nullptr);
    // Set before the peer accepts and reads. Linux doubles the value, but that is still tiny
    // beside the 524288 bytes of the body.
    ASSERT_EQ(setsockopt(s->number(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    // The log keeps growing over both rounds, so writes are counted from this point on and not
    // from zero.
    const size_t writes = occurrences(log(), "FD_WRITE\n");
    ASSERT_TRUE(server.acceptOne());
    // At least one write has to happen first, so that the reset meets a request already on its
    // way.
    ASSERT_TRUE(pumpUntil([&] { return occurrences(log(), "FD_WRITE\n") > writes; }));
    if (resetMidway) {
      server.reset();
      ASSERT_TRUE(waitTranscript("nil\n")) << log();
      drain();
      EXPECT_EQ(transcript(), "nil\n2\n");
      EXPECT_NE(log().find("Socket Send error"), std::string::npos) << log();
    } else {
      const std::string head =
          "PUT /up HTTP/1.0\r\nUser-Agent: KIVO\r\nPragma: no-cache\r\nHost: 127.0.0.1\r\nContent-length: 524288\r\n\r\n";
      const std::string got = readRequest(server, body.size());
      EXPECT_EQ(got.size(), head.size() + body.size());
      // Compared inside EXPECT_TRUE so that a failure prints only the start of the text, not half
      // a megabyte twice.
      EXPECT_TRUE(got == head + body) << got.substr(0, head.size());
      EXPECT_GT(occurrences(log(), "FD_WRITE\n"), writes + 1) << "more than one write";
      server.closeNow();
      ASSERT_TRUE(waitTranscript("nil\n1\n")) << log();
    }
    // However the request ended, by a reset or by a normal close, its object has been removed.
    EXPECT_EQ(OBJcountT(&m, INETs.objType), 0);
  }
}

}  // namespace
