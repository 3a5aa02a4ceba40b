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
#include <map>
#include <mutex>
#include <cstdarg>
#include <thread>
#include <tuple>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "kernel/event.h"
#include "plugins/plugin.h"
#include "plugins/scurl/scurl_constants.h"
#include "plugins/scurl/scurl_request.h"
#include "plugins/scurl/tests/scurl_test_server.h"
#include "plugins/tests/plugin_queue_harness.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/spawn.h"
#include "launcher/host.h"
#include "support/config.h"

// Most tests load the plug-in into a recorded environment, run a short script whose callbacks
// store what they are given, and compare those records, the log and the server's own counters with
// what is expected. Transfers only post records: the script's callbacks run when the test pumps
// the event queue, so a test decides when chunks and ends are handled. In the stored codes -1
// marks a chunk and any other value the end of a run, and the fixture's waiting, pairing and
// joining helpers all rest on that. What is stored adds up until it is cleared, so a test with
// several cases clears it before each one. URL splitting and the option sets are tested on the C++
// classes directly, without a script.
extern const PluginEntry kivoPlugin_scurl;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The ARM builds run under qemu-user: time limits stretch there.
#if defined(__aarch64__) || defined(__arm__)
constexpr double kSlow = 5;
#else
// Stretches only the upper bounds on measured seconds: a check against 2.0 * kSlow allows 2 s here
// and 10 s on ARM. The deadlines of the waiting loops are not scaled by it.
constexpr double kSlow = 1;
#endif

// One server serves the whole suite, so its counters run on from test to test. Tests that use
// /drip-closed or /silent-seen therefore read the count first and compare with that, not with
// zero.
CurlTestServer server;

std::string fetch(const std::string& path) { return server.fetch(path); }

// Pool threads log too (a run's error line): the recorder is shared under a lock.
std::mutex logLock;
// Formats the line before it takes the lock, so the lock covers only the hand-over to the
// recorder. A text longer than the buffer is cut by vsnprintf, which still ends it with a zero
// byte.
int lockedLogRecorder(int mask, const char* format, ...)
{
  char text[LOG_LINE_MAX];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  std::lock_guard<std::mutex> hold(logLock);
  // The finished text goes through "%s" because it may itself hold percent signs, which must not
  // be read as a format a second time.
  return pluginLogRecorder(mask, "%s", text);
}

// Holds the plug-in loaded for the length of a test. Scripts report through _keep and _keepI,
// whose values appear in kept() and keptI() in the order of the calls, and HTTPproxy is a global
// that tests may overwrite.
class CurlTest : public PluginQueueTest {
 public:
  static void SetUpTestSuite() { server.start(); }
  static void TearDownTestSuite() { server.stop(); }

  void SetUp() override
  {
    PluginQueueTest::SetUp();
    strcpy(HTTPproxy, "no");
    // The locked recorder is in place before the load, so whatever the load leads to already logs
    // through it.
    table_.slot[31] = reinterpret_cast<void*>(&lockedLogRecorder);
    ASSERT_EQ(loadPlugin(kivoPlugin_scurl.load), 0);
    // Drops the lines the load has written, so that a test sees only its own.
    clearOutput();
  }
  // Gives a copy that is complete before the lock is released. Use it instead of lines() while a
  // pool thread may still be logging.
  std::vector<LoggedLine> linesNow()
  {
    std::lock_guard<std::mutex> hold(logLock);
    return lines();
  }
  // Runs end before their end record is posted: once every run seen has
  // ended, nothing logs from the pool.
  void clearOutput()
  {
    std::lock_guard<std::mutex> hold(logLock);
    PluginScriptTest::clearOutput();
  }
  // Unloads first, while the base fixture is still up, and expects the plug-in to be loaded: a
  // test that unloads it must load it again. The proxy goes back to "no" because it would
  // otherwise outlive the test that changed it.
  void TearDown() override
  {
    kivoPlugin_scurl.unload();
    turn();
    strcpy(HTTPproxy, "no");
    PluginQueueTest::TearDown();
  }

  // The calls of the test callbacks so far: (data, code) each.
  struct Call {
    // A nil string is stored as "<nil>", so it can't be mistaken for the empty string that an end
    // call carries.
    std::string data;
    // -1 for a chunk, otherwise the libcurl result the run ended with, 0 for success.
    int code;
  };
  // Pairs the i-th string with the i-th code, which is right only for callbacks that keep one of
  // each per call, as cb does. cb2 keeps two strings per call: its second code would be paired
  // with the first call's headers, so tests with cb2 read kept() and keptI() themselves.
  std::vector<Call> calls()
  {
    std::vector<Call> out;
    for (size_t i = 0; i < keptI().size() && i < kept().size(); i++)
      out.push_back({kept()[i].value_or("<nil>"), OTOI(keptI()[i])});
    return out;
  }
  // Counts each kept integer other than -1, compared as VM words. A number that a script keeps for
  // its own purposes counts as an end too, so it must be cleared before a wait on ends().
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
    // The script's result must be 0, which is why the bodies passed in finish with "; 0" after the
    // call that starts the transfer.
    EXPECT_EQ(run(source), "0") << source << "\n" << log();
    // The count covers all that was kept since the last clearOutput(). Without a clear between two
    // transfers the second wait would be over at once, on the end call of the first.
    EXPECT_TRUE(pumpUntil([&] { return ends() >= n; })) << source << "\n" << log();
    return calls();
  }
  // The body of a run's chunks, its end code, and that the calls were well formed.
  static std::pair<std::string, int> joined(const std::vector<Call>& c)
  {
    std::string body;
    // Every call but the last must be a chunk. Writing i + 1 < size() also keeps an empty list out
    // of the loop, where size() - 1 would wrap around to a huge number.
    for (size_t i = 0; i + 1 < c.size(); i++) {
      EXPECT_EQ(c[i].code, -1);
      body += c[i].data;
    }
    // No call at all gives -100, which is no libcurl code, so the caller's check of the code fails
    // instead of passing on an empty body.
    if (c.empty()) return {body, -100};
    EXPECT_EQ(c.back().data, "");
    return {body, c.back().code};
  }
  // The mask and the whole text must match, the newline at the end included.
  bool logged(const LoggedLine& l)
  {
    for (const LoggedLine& x : linesNow())
      if (x == l) return true;
    return false;
  }
  // Adds the quotes and escapes nothing, so the text must not hold a quote or a backslash of its
  // own.
  std::string q(const std::string& s) { return "\"" + s + "\""; }
  std::string get(const std::string& url) { return "_CRcurlRequest _channel " + q(url); }

  // Both return 0 and keep the data before anything else. After cb2 the even places of kept() hold
  // data and the odd ones header lines, while keptI() has one code per call.
  static constexpr const char* kCallbacks =
      "fun cb(o, u, data, code) = (_keep data; _keepI code; 0);;\n"
      "fun cb2(o, u, data, headers, code) = (_keep data; _keepI code; _keep headers; 0);;\n";

};

// ---- registration ------------------------------------------------------------------------

TEST_F(CurlTest, RegistersTheTypeTheConstantsWithLibcurlsValuesAndTheNatives)
{
  // SetUp has already loaded the plug-in once. That load and its record are dropped, so that the
  // rows and events counted below come from a single load.
  kivoPlugin_scurl.unload();
  pluginRecord().clear();
  freshEnvironment();
  const int before = nbuserev;
  ASSERT_EQ(loadPlugin(kivoPlugin_scurl.load), 0);
  EXPECT_EQ(nbuserev, before + 2);
  EXPECT_EQ(pluginRecord().package, "mCURL.pkg-1.0");
  const std::vector<RegisteredRow>& rows = pluginRecord().rows;
  // One row for the type, 217 for the constants and 13 for the natives make 231, in that order.
  ASSERT_EQ(rows.size(), 231u);
  EXPECT_EQ(rows[0], (RegisteredRow{"ObjCURL", -3, "", 0}));
  std::vector<RegisteredRow> constants;
// The expected value is taken from curl.h by the name itself, so name and number can't drift
// apart. The second list of SCURL_CONSTANTS is expected with one fixed value instead.
#define EXPECTED(n) constants.push_back({#n, -1, "I", ITOO(static_cast<int32_t>(n))});
#define EXPECTED_ONLY(n) constants.push_back({#n, -1, "I", ITOO(-1073741824)});
  SCURL_CONSTANTS(EXPECTED, EXPECTED_ONLY)
  ASSERT_EQ(constants.size(), 217u);
  // Row 0 is the type, so constant i stands in row 1 + i.
  for (size_t i = 0; i < constants.size(); i++) EXPECT_EQ(rows[1 + i], constants[i]) << i;
  // Telling values, as libcurl 7.88 numbers them.
  EXPECT_EQ(rows[1 + 7], (RegisteredRow{"CURLOPT_URL", -1, "I", ITOO(10002)}));
  // libcurl builds an option's number from a base for its argument type and a running number:
  // 10000 + 2 for the URL, a pointer, and 30000 + 115 for this 64-bit size.
  EXPECT_EQ(CURLOPT_INFILESIZE_LARGE, 30115);
  // The macro is an unsigned long mask with all bits set but one. Cut to 32 bits, ~16 reads as
  // -17; the next one also lacks bit 0, so ~17 gives -18.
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
  // 218 is 1 + 217, the first row after the constants. Comparing through to the end also catches a
  // native that is added, dropped or moved.
  EXPECT_EQ(std::vector<RegisteredRow>(rows.begin() + 218, rows.end()), natives);
  const std::vector<LoggedLine> load = {{16, "\n"}, {16, " > Loading CURL Support\n"}, {16, " > Successfully Loaded\n\n"}};
  EXPECT_EQ(lines(), load);
  // Cleared so that the lines of the unload can be compared on their own.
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
    // The megabyte of zero bytes shows both that a body may take many chunks and that data is not
    // cut at a zero byte.
    struct Case {
      std::string path, body;
    } cases[] = {{"/fixed", "hello from the test server"}, {"/empty", ""}, {"/zeros", std::string(1 << 20, '\0')}};
    for (const Case& c : cases) {
      clearOutput();
      const auto [body, code] = joined(transfer(std::string(call) + " " + get(server.url(c.path)) + " @cb 0; 0"));
      EXPECT_EQ(code, 0) << call << " " << c.path;
      // Compared inside EXPECT_TRUE so that a failure prints the size and not a megabyte of zeros.
      EXPECT_TRUE(body == c.body) << call << " " << c.path << ": " << body.size() << " bytes";
      // An empty body gives no chunk call with empty data, just the end call.
      if (c.body.empty()) { EXPECT_EQ(calls().size(), 1u) << call; }
    }
  }
}

// Even the synchronous native only posts its records. run() does not pump the queue, so the one
// integer kept by then is the 99 the script stored itself after the call.
TEST_F(CurlTest, SynchronousCallsComeAfterTheNativeHasReturned)
{
  EXPECT_EQ(run(std::string(kCallbacks) + "fun main() = (_CALLcurlRequestSync " + get(server.url("/zeros")) +
                " @cb 0; _keepI 99; 0);;"),
            "0");
  ASSERT_EQ(keptI().size(), 1u) << "no call before the native has returned";
  EXPECT_EQ(keptI()[0], ITOO(99));
  // The 99 would count as an end and would also shift the pairing in calls().
  keptI().clear();
  ASSERT_TRUE(pumpUntil([&] { return ends() == 1; })) << log();
  EXPECT_EQ(joined(calls()).first, std::string(1 << 20, '\0'));
}

// The header lines are complete before the first byte of the body, so every call of the run, the
// end call included, must carry the same full block.
TEST_F(CurlTest, TheSecondCallbackCarriesTheHeaderLinesSoFar)
{
  for (const char* call : {"_CALLcurlRequest2", "_CALLcurlRequestSync2"}) {
    clearOutput();
    transfer(std::string(call) + " " + get(server.url("/zeros")) + " @cb2 0; 0");
    // kept: data, headers, data, headers...
    ASSERT_GE(kept().size(), 4u);
    ASSERT_EQ(kept().size() % 2, 0u);
    // cb2 keeps the headers last, so the last string is the header block of the end call.
    const std::string all = kept().back().value_or("");
    EXPECT_EQ(all.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << all;
    EXPECT_NE(all.find("Content-Length: 1048576\r\n"), std::string::npos) << all;
    EXPECT_EQ(all.substr(all.size() - 4), "\r\n\r\n");
    // Starts at 1 and goes in steps of two to visit the header strings and skip the data between
    // them.
    for (size_t i = 1; i < kept().size(); i += 2) EXPECT_EQ(kept()[i], all) << call << " call " << i / 2;
    EXPECT_EQ(keptI().back(), ITOO(0));
  }
}

// The end callback is still given the object as its first argument, but a setter called on it must
// return nil. Chunk calls keep "chunk" and leave the object alone, so only the last string tells.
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


// ---- what the server receives --------------------------------------------------------------

TEST_F(CurlTest, TheRequestCarriesTheAgentHeadersAndBodyTheScriptGave)
{
  const std::string echo = q(server.url("/echo"));
  struct Case {
    std::string label, body;
    // Pieces of text that the echoed request must hold, and pieces it must not hold.
    std::vector<std::string> present, absent;
    std::string line{};  // logged with mask 2, when given
  } cases[] = {
      {"default agent", "_CRcurlRequest _channel " + echo, {"GET /echo HTTP/1.1\r\n", "User-Agent: KivoCurl-agent/1.0\r\n"}, {}},
      {"own agent", "_SETcurlOptionS _CRcurlRequest _channel " + echo + " CURLOPT_USERAGENT \"mine/2\"",
       {"User-Agent: mine/2\r\n"}, {"KivoCurl"}},
      {"header lines in order",
       "_SETcurlRequestHeader _CRcurlRequest _channel " + echo + " \"X-One: 1\" :: \"X-Two: 2\" :: nil",
       {"X-One: 1\r\nX-Two: 2\r\n"}, {}},
      {"a second list replaces the first",
       "_SETcurlOptionList (_SETcurlRequestHeader _CRcurlRequest _channel " + echo +
           " \"X-Old: 1\" :: nil) CURLOPT_HTTPHEADER \"X-New: 2\" :: nil",
       {"X-New: 2\r\n"}, {"X-Old"}},
      {"post fields", "_SETcurlOptionS _CRcurlRequest _channel " + echo + " CURLOPT_POSTFIELDS \"a=1&b=2\"",
       {"POST /echo HTTP/1.1\r\n", "Content-Length: 7\r\n", "\r\n\r\na=1&b=2"}, {}},
      {"a size beyond the body is lowered",
       "_SETcurlOption (_SETcurlOptionS _CRcurlRequest _channel " + echo +
           " CURLOPT_POSTFIELDS \"abc\") CURLOPT_POSTFIELDSIZE 100",
       {"Content-Length: 3\r\n", "\r\n\r\nabc"}, {}, "CURLOPT_POSTFIELDSIZE larger than the body, lowered to 3\n"},
      {"a large size beyond the body is lowered",
       "_SETcurlOption (_SETcurlOptionS _CRcurlRequest _channel " + echo +
           " CURLOPT_POSTFIELDS \"abcd\") CURLOPT_POSTFIELDSIZE_LARGE 100",
       {"Content-Length: 4\r\n", "\r\n\r\nabcd"}, {}, "CURLOPT_POSTFIELDSIZE larger than the body, lowered to 4\n"},
      {"upload payload with zero bytes", "_SETcurlOptionS _CRcurlRequest _channel " + echo + " CURLOPT_UPLOAD _input 0",
       {"PUT /echo HTTP/1.1\r\n", std::string("\r\n\r\nup\0lo\0ad", 12)}, {}},
      {"a post without fields sends nothing", "_SETcurlOption _CRcurlRequest _channel " + echo + " CURLOPT_POST 1",
       {"POST /echo HTTP/1.1\r\n"}, {"from stdin"}},
  };
  // The length is given because a string built from the literal alone would stop at the first zero
  // byte. The payload is 8 bytes, and the expected text is 12 with the blank line before it.
  setInputs({std::string("up\0lo\0ad", 8)});
  // Standard input holds bytes that no request may send.
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(write(in[1], "from stdin", 10), 10);
  const int savedIn = dup(0);
  // libcurl's default read callback takes a body from standard input. With a pipe in its place,
  // such a read would show up in the request and in the bytes left over.
  dup2(in[0], 0);
  for (const Case& c : cases) {
    clearOutput();
    const auto [body, code] = joined(transfer("_CALLcurlRequest (" + c.body + ") @cb 0; 0"));
    EXPECT_EQ(code, 0) << c.label << "\n" << log();
    for (const std::string& p : c.present) EXPECT_NE(body.find(p), std::string::npos) << c.label << ": " << body;
    for (const std::string& a : c.absent) EXPECT_EQ(body.find(a), std::string::npos) << c.label << ": " << body;
    if (!c.line.empty()) {
      EXPECT_TRUE(logged({2, c.line})) << c.label << "\n" << log();
    }
  }
  // The real standard input is put back before the check, so the rest of the suite is not left
  // reading from the pipe.
  dup2(savedIn, 0);
  close(savedIn);
  // With the write end closed, a read from an emptied pipe returns 0 instead of waiting for ever.
  close(in[1]);
  char left[16] = {};
  // All ten bytes must still be there after every case has run.
  EXPECT_EQ(read(in[0], left, sizeof left), 10) << "standard input was read";
  close(in[0]);
}

// The nested calls run from the inside out, so the order is "first", the file, then "last", and
// the parts must appear in the body in that order.
TEST_F(CurlTest, AMultipartFormSendsTheFieldsInOrderAndTheFileWhole)
{
  const std::string dir = makeTempDir("scurl");
  std::string fileBytes(70000, '\0');
  // 7 and 256 share no factor, so the pattern 0, 7, 14 and so on takes every byte value once in
  // each 256 bytes, zero, CR and LF among them.
  for (size_t i = 0; i < fileBytes.size(); i++) fileBytes[i] = static_cast<char>(i * 7);
  writeFile(dir + "/upload.bin", fileBytes);
  const auto [body, code] = joined(transfer("_CALLcurlRequest (_ADDcurlFormField (_ADDcurlFileFormField"
                                            " (_ADDcurlFormField " + get(server.url("/echo")) +
                                            " \"first\" \"one\") \"file\" _P " + q(dir + "/upload.bin") +
                                            ") \"last\" \"three\") @cb 0; 0"));
  // transfer() has waited for the end call, so the run no longer needs the file.
  removeTree(dir);
  EXPECT_EQ(code, 0);
  EXPECT_NE(body.find("Content-Type: multipart/form-data; boundary="), std::string::npos) << body.substr(0, 600);
  const size_t first = body.find("name=\"first\"\r\n\r\none\r\n");
  const size_t file = body.find("name=\"file\"; filename=\"upload.bin\"");
  const size_t bytes = body.find(fileBytes);
  const size_t last = body.find("name=\"last\"\r\n\r\nthree\r\n");
  ASSERT_NE(first, std::string::npos) << body.substr(0, 600);
  ASSERT_NE(file, std::string::npos);
  ASSERT_NE(bytes, std::string::npos);
  ASSERT_NE(last, std::string::npos);
  EXPECT_LT(first, file);
  EXPECT_LT(file, bytes);
  EXPECT_LT(bytes, last);
}

// The target port has no listener, so a run can succeed only through a proxy. The test server
// plays the proxy and answers with the request it got, whose first line must name the full URL.
TEST_F(CurlTest, TheProxySettingSendsTheAbsoluteUrlToTheProxyUnlessTheScriptSetsAnother)
{
  const std::string target = "http://127.0.0.1:" + std::to_string(closedPort()) + "/somewhere";
  const std::string viaProxy = "GET " + target + " HTTP/1.1\r\n";
  snprintf(HTTPproxy, sizeof HTTPproxy, "127.0.0.1:%d", server.port());
  auto [body, code] = joined(transfer("_CALLcurlRequest " + get(target) + " @cb 0; 0"));
  EXPECT_EQ(code, 0) << log();
  EXPECT_EQ(body.rfind(viaProxy, 0), 0u) << body;

  clearOutput();
  strcpy(HTTPproxy, "no");
  std::tie(body, code) = joined(transfer("_CALLcurlRequest " + get(target) + " @cb 0; 0"));
  // With "no" the request goes straight to the closed port and fails to connect, which also shows
  // that the first success came through the proxy.
  EXPECT_EQ(code, CURLE_COULDNT_CONNECT) << "sent direct";

  clearOutput();
  // Now the setting itself leads nowhere, so success proves that the script's CURLOPT_PROXY wins
  // over it.
  snprintf(HTTPproxy, sizeof HTTPproxy, "127.0.0.1:%d", closedPort());
  std::tie(body, code) = joined(transfer("_CALLcurlRequest (_SETcurlOptionS " + get(target) + " CURLOPT_PROXY " +
                                         q("http://127.0.0.1:" + std::to_string(server.port())) + ") @cb 0; 0"));
  EXPECT_EQ(code, 0) << log();
  EXPECT_EQ(body.rfind(viaProxy, 0), 0u) << body;
}

// ---- redirects and errors ---------------------------------------------------------------------

TEST_F(CurlTest, RedirectsAndErrorsEndWithLibcurlsCode)
{
  // With FOLLOWLOCATION set and no MAXREDIRS, 30 redirects land and 31 end with code 47, so these
  // two rows pin the default limit at 30. Without FOLLOWLOCATION the redirect's own body is the
  // result. An HTTP error status is no transfer error: 404 and 500 end with code 0.
  struct Case {
    std::string path, options, body;
    int code;
    std::string line;
  } cases[] = {
      {"/redirect/1", "", "moved", 0, ""},
      {"/redirect/3", "CURLOPT_FOLLOWLOCATION 1", "landed", 0, ""},
      {"/redirect/3", "CURLOPT_FOLLOWLOCATION 1; _SETcurlOption o CURLOPT_MAXREDIRS 2", "", 47,
       "Curl error (47) : Number of redirects hit maximum amount\n"},
      {"/redirect/31", "CURLOPT_FOLLOWLOCATION 1", "", 47, "Curl error (47) : Number of redirects hit maximum amount\n"},
      {"/redirect/30", "CURLOPT_FOLLOWLOCATION 1", "landed", 0, ""},
      {"/status/404", "", "status 404", 0, ""},
      {"/status/500", "", "status 500", 0, ""},
      {"/silent", "CURLOPT_TIMEOUT_MS 500", "", 28, ""},
      {"/endless-headers", "", "", 56, ""},
  };
  for (const Case& c : cases) {
    clearOutput();
    // The options are spliced in as script text, so one entry can hold several setters:
    // "CURLOPT_FOLLOWLOCATION 1; _SETcurlOption o CURLOPT_MAXREDIRS 2" becomes two calls on the
    // same o.
    const std::string set = c.options.empty() ? "" : "_SETcurlOption o " + c.options + "; ";
    const auto started = Clock::now();
    const auto [body, code] = joined(
        transfer("let " + get(server.url(c.path)) + " -> o in (" + set + "_CALLcurlRequest o @cb 0; 0)"));
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_EQ(code, c.code) << c.path << " " << c.options << "\n" << log();
    if (c.code == 0 || c.path.find("redirect") == std::string::npos) {
      // A failed run may have delivered part of a body, so the text is compared only after
      // success.
      if (c.code == 0) { EXPECT_EQ(body, c.body) << c.path; }
    }
    if (!c.line.empty()) { EXPECT_TRUE(logged({2, c.line})) << c.path << "\n" << log(); }
    // Code 28 is the timeout: it was set to 500 ms, so the run must end long before the silent
    // route would answer.
    if (c.code == 28) { EXPECT_LT(seconds, 2.0 * kSlow); }
  }
  clearOutput();
  const auto [body, code] =
      joined(transfer("_CALLcurlRequest " + get("http://127.0.0.1:" + std::to_string(closedPort()) + "/") + " @cb 0; 0"));
  // 7 is CURLE_COULDNT_CONNECT.
  EXPECT_EQ(code, 7);
  EXPECT_TRUE(logged({2, "Curl error (7) : Couldn't connect to server\n"})) << log();
}

TEST_F(CurlTest, EndlessHeadersStopAtLibcurlsLimitOnTheirSize)
{
  // libcurl 7.88 refuses a response once its header lines pass 300 KiB; the
  // end call carries the lines it took, the one that passed included.
  transfer("_CALLcurlRequest2 " + get(server.url("/endless-headers")) + " @cb2 0; 0");
  ASSERT_FALSE(kept().empty());
  EXPECT_EQ(keptI().back(), ITOO(56)) << log();
  const std::string headers = kept().back().value_or("");
  EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\nX-Endless-0: ", 0), 0u);
  EXPECT_GT(headers.size(), 300u * 1024);
  // The limit is 307200 bytes and the line that passes it is kept whole, so the size can reach at
  // most 307200 + 83 = 307283, under the bound of 307300.
  EXPECT_LT(headers.size(), 300u * 1024 + 100);  // a line is 83 bytes
}

// ---- setters and the URL check ------------------------------------------------------------------

TEST(CurlUri, SplitsUrlsIntoTheirFiveParts)
{
  struct Case {
    std::string text, protocol, host, port, path, query;
  } cases[] = {
      {"http://example.org:8080/a/b.html?x=1&y=2", "http", "example.org", "8080", "/a/b.html", "?x=1&y=2"},
      {"host.example:81", "", "host.example", "81", "", ""},
      {"user:secret@mail.example", "", "user", "secret@mail.example", "", ""},
      {"", "", "", "", "", ""},
      {"/x", "", "", "", "/x", ""},
      {"bare.host", "", "bare.host", "", "", ""},
      {"https://h/p", "https", "h", "", "/p", ""},
      {"h?next=/a/b", "", "h", "", "", "?next=/a/b"},
      {"h?u=http://x/y", "", "h", "", "", "?u=http://x/y"},
      {"http://h:1?q=/z", "http", "h", "1", "", "?q=/z"},
  };
  for (const Case& c : cases) {
    const Uri u = Uri::Parse(c.text);
    EXPECT_EQ(u.Protocol, c.protocol) << c.text;
    EXPECT_EQ(u.Host, c.host) << c.text;
    EXPECT_EQ(u.Port, c.port) << c.text;
    EXPECT_EQ(u.Path, c.path) << c.text;
    EXPECT_EQ(u.QueryString, c.query) << c.text;
    // The URL check asks for a host and nothing more, so "/x" and the empty text are refused while
    // a bare host passes.
    EXPECT_EQ(SCurl::CheckUrl(c.text), !c.host.empty()) << c.text;
  }
}

// The first table checks calls that must give nil and, where a line is listed, what they log. The
// second works on a live object and separates a nil value, which gives nil, from an option the
// setter refuses, which still gives the object so that calls can go on nesting.
TEST_F(CurlTest, BadUrlsAndNilArgumentsGiveNil)
{
  struct Case {
    std::string expression, result;
    LoggedLine line;
  } cases[] = {
      {"_CRcurlRequest _channel \"\"", "nil", {16, "curlobj failed, bad url\n"}},
      {"_CRcurlRequest _channel \"/x\"", "nil", {16, "curlobj failed, bad url\n"}},
      {"_CRcurlRequest nil \"http://127.0.0.1/\"", "nil", {16, "Channel NIL\n"}},
      {"_CRcurlRequest _channel nil", "nil", {16, "Channel NIL\n"}},
      {"_KILLcurlRequest nil", "nil", {}},
      {"_CALLcurlRequest nil @cb 0", "nil", {}},
      {"_SETcurlRequestHeader nil nil", "nil", {}},
      {"_SETcurlOption nil CURLOPT_PORT 1", "nil", {}},
      {"_SETcurlOptionS nil CURLOPT_URL \"x\"", "nil", {}},
      {"_ADDcurlFormField nil \"a\" \"b\"", "nil", {}},
  };
  for (const Case& c : cases) {
    clearOutput();
    EXPECT_EQ(run(std::string(kCallbacks) + "fun main() = " + c.expression + ";;"), c.result) << c.expression;
    // An empty text in the table means that no log line is checked for that row.
    if (!c.line.text.empty()) { EXPECT_TRUE(logged(c.line)) << c.expression << "\n" << log(); }
  }
  // On a live object: a nil value adds nothing and gives nil; a refused
  // option logs and still gives the object.
  const std::string o = "_CRcurlRequest _channel \"127.0.0.1\"";
  struct Live {
    std::string expression;
    bool object;
  } live[] = {
      {"_SETcurlRequestHeader " + o + " nil", false},
      {"_SETcurlOption " + o + " nil 1", false},
      {"_SETcurlOptionS " + o + " CURLOPT_URL nil", false},
      {"_SETcurlOptionFile " + o + " CURLOPT_CAINFO nil", false},
      {"_ADDcurlFormField " + o + " \"a\" nil", false},
      {"_ADDcurlFileFormField " + o + " nil _P \"x\"", false},
      {"_SETcurlOption " + o + " CURLOPT_VERBOSE 1", true},
      {"_SETcurlOptionList " + o + " CURLOPT_HTTPHEADER nil", true},
  };
  for (const Live& c : live) {
    clearOutput();
    // The script turns nil into 0 and an object into 1, which makes the two easy to tell apart in
    // the result.
    EXPECT_EQ(run("fun main() = if (" + c.expression + ") == nil then 0 else 1;;"), c.object ? "1" : "0")
        << c.expression;
    if (c.expression.find("VERBOSE") != std::string::npos) {
      EXPECT_TRUE(logged({2, "CURL option not found or not implemented with this param type\n"})) << log();
    }
  }
}

// Offers each CURLOPT_ constant to each of the four setters and counts how many are taken. An
// option added to a set or dropped from it changes a total, so the totals must be updated along
// with the sets.
TEST(CurlSetters, EachSetterTakesExactlyItsOptions)
{
  std::vector<std::pair<std::string, int>> constants;
// The same macro serves both lists of SCURL_CONSTANTS, so the names registered with the fixed
// value are tried as well, by their curl.h numbers.
#define CONSTANT(n) constants.push_back({#n, static_cast<int32_t>(n)});
  SCURL_CONSTANTS(CONSTANT, CONSTANT)
  int integers = 0, texts = 0, lists = 0, payloads = 0;
  std::string refusedLines;
  // The log function is static and shared by all requests. It is silenced for the many refusals in
  // the loop and put back afterwards.
  const auto savedLog = SCurl::log;
  SCurl::log = [](int, const std::string&) {};
  for (const auto& [name, value] : constants) {
    // Asking rfind for position 0 tests the start of the name, so constants that are not options,
    // such as the CURLAUTH_ ones, are passed over.
    if (name.rfind("CURLOPT_", 0) != 0) continue;
    // A new request for each option, so that nothing set earlier can change the answer.
    SCurl r("127.0.0.1");
    // The type of the argument picks the overload, hence int64_t{1} here and std::string("x")
    // below. An accepted option adds 1 to its total.
    integers += r.SetOption(value, int64_t{1});
    texts += r.SetOption(value, std::string("x"));
    lists += r.SetOption(value, std::vector<std::string>{"x"});
    payloads += r.SetPayload(value, "x");
  }
  SCurl::log = savedLog;
  EXPECT_EQ(integers, 86);
  EXPECT_EQ(texts, 53);
  EXPECT_EQ(lists, 8);
  EXPECT_EQ(payloads, 1);
  // Single options are checked by name as well, because one option swapped for another would leave
  // the totals as they are.
  EXPECT_TRUE(SCurlTakesInteger(CURLOPT_MAX_RECV_SPEED_LARGE));
  EXPECT_TRUE(SCurlTakesInteger(CURLOPT_UPLOAD));
  EXPECT_FALSE(SCurlTakesInteger(CURLOPT_VERBOSE));
  EXPECT_TRUE(SCurlTakesText(CURLOPT_MAIL_AUTH));
  EXPECT_FALSE(SCurlTakesText(CURLOPT_TLSAUTH_TYPE));
  EXPECT_TRUE(SCurlTakesList(CURLOPT_DNS_SERVERS));
  EXPECT_FALSE(SCurlTakesList(CURLOPT_HTTP200ALIASES));
}

// The synchronous run is over when the three later calls are made, but its records still wait in
// the queue, so the object exists. The nils therefore come from its started state and not from a
// missing object.
TEST_F(CurlTest, ARequestServesOneRunAndRefusesChangesOnceStarted)
{
  EXPECT_EQ(run(std::string(kCallbacks) +
                "fun main() = let " + get(server.url("/fixed")) + " -> o in (_CALLcurlRequestSync o @cb 0;"
                " [(_CALLcurlRequest o @cb 0) (_SETcurlOption o CURLOPT_PORT 1) (_ADDcurlFormField o \"a\" \"b\")]);;"),
            "[nil nil nil]");
  EXPECT_TRUE(logged({16, "_CALLcurlRequest : request already started\n"})) << log();
  ASSERT_TRUE(pumpUntil([&] { return ends() == 1; }));
  // One body and one end call: the refused second call added nothing.
  EXPECT_EQ(joined(calls()), (std::pair<std::string, int>{"hello from the test server", 0}));
}

// ---- pool, throttle, kills -------------------------------------------------------------------------

TEST_F(CurlTest, FortyRequestsRunFourAtATimeInCallOrder)
{
  // The answer is dropped. The second read, after all forty runs, is expected to list exactly the
  // forty requests of this test.
  fetch("/stats");
  // Chunks of several runs arrive mixed, so cbn puts the request's number and a colon before the
  // data: request 7 keeps "7:" followed by its chunk.
  const std::string source = std::string(kCallbacks) +
                             "fun cbn(o, u, data, code) = (_keep strcat itoa u strcat \":\" data; _keepI code; 0);;\n"
                             "fun go(i) = if i == 40 then 0 else (_CALLcurlRequest _CRcurlRequest _channel strcat " +
                             q(server.url("/hold/")) + " itoa i @cbn i; go (i + 1));;\n"
                             "fun main() = go 0;;";
  ASSERT_EQ(run(source), "0") << log();
  ASSERT_TRUE(pumpUntil([&] { return ends() == 40; }, 240s)) << log();
  std::map<std::string, std::string> bodies;
  for (size_t i = 0; i < kept().size(); i++) {
    const std::string k = kept()[i].value_or("");
    const size_t colon = k.find(':');
    // Only the first colon splits, so the data may hold others. Chunks are added up per request,
    // and each end must carry code 0.
    if (keptI()[i] == ITOO(-1)) bodies[k.substr(0, colon)] += k.substr(colon + 1);
    else EXPECT_EQ(keptI()[i], ITOO(0)) << k;
  }
  ASSERT_EQ(bodies.size(), 40u);
  for (const auto& [n, body] : bodies) EXPECT_EQ(body, "body " + n);
  const std::string stats = fetch("/stats");
  int connections = 0, held = 0, used = 0;  // connections linger a moment after libcurl closes them
  // The reply is two numbers followed by a list separated by commas. %n stores where the list
  // starts and is not counted in the result, so a full match returns 2.
  ASSERT_EQ(sscanf(stats.c_str(), "%d %d %n", &connections, &held, &used), 2) << stats;
  // All runs have ended by now, so the 4 can't be a present count: it is the most that were held
  // at the same time.
  EXPECT_EQ(held, 4) << stats;
  std::vector<int> order;
  for (size_t p = static_cast<size_t>(used); p < stats.size();) {
    // The last number has no comma after it. find then gives npos, min() turns that into the end
    // of the text, and p moves past it, which ends the loop.
    const size_t e = std::min(stats.find(',', p), stats.size());
    order.push_back(std::stoi(stats.substr(p, e - p)));
    p = e + 1;
  }
  ASSERT_EQ(order.size(), 40u) << stats;
  std::vector<size_t> at(40);
  // Turns the list round: order[i] is the request that came i-th, at[r] is the place at which
  // request r came.
  for (size_t i = 0; i < order.size(); i++) at[static_cast<size_t>(order[i])] = i;
  // Four threads connect at once, so neighbours may swap places. Only requests four apart are
  // compared: 0 before 4, 1 before 5, up to 35 before 39.
  for (size_t i = 0; i + 4 < 40; i++) EXPECT_LT(at[i], at[i + 4]) << stats;
}

// Records posted; until the run's end every one is a chunk.
std::atomic<int> chunkPosts{0};
// Stands in for the post function of the plug-in's table and passes the record on unchanged. It
// counts first, so a record that can be seen in the queue has already been counted. It is called
// from pool threads, hence the atomic.
int countingPost(int eventNumber, int64_t a, int64_t b)
{
  chunkPosts++;
  return OBJpostEvent(eventNumber, a, b);
}

// Handles records one at a time to show the throttle: with five chunks posted and none handled the
// run stands still, and each handled chunk lets one more through. It uses run() because transfer()
// would pump the queue.
TEST_F(CurlTest, AThrottledRunPostsFiveChunksThenOneMorePerHandledChunk)
{
  chunkPosts = 0;
  table_.slot[43] = reinterpret_cast<void*>(&countingPost);
  const std::string source = std::string(kCallbacks) + "fun main() = _CALLcurlRequest " +
                             get(server.url("/zeros")) + " @cb 0; 0;;";
  ASSERT_EQ(run(source), "0");
  // Returns the count even when the deadline has passed, so the assertion shows how far the run
  // got.
  const auto waitFor = [&](int n) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (chunkPosts.load() < n && Clock::now() < deadline) std::this_thread::yield();
    return chunkPosts.load();
  };
  ASSERT_EQ(waitFor(5), 5);
  // The run waits: nothing more arrives while no hook runs (a bounded look).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(chunkPosts.load(), 5);
  for (int i = 1; i <= 3; i++) {
    // An io_context that has run out of work stays stopped, and run_one() would return 0 until it
    // is restarted.
    queue_.restart();
    ASSERT_EQ(queue_.run_one(), 1u);
    // After one, two and three handled records the total must be 6, 7 and 8; the short sleep that
    // follows shows that no second chunk slips in.
    ASSERT_EQ(waitFor(5 + i), 5 + i);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(chunkPosts.load(), 5 + i);
  }
  ASSERT_TRUE(pumpUntil([&] { return ends() == 1; })) << log();
  // The throttle delays chunks but must lose none, so the whole megabyte is there in the end.
  EXPECT_EQ(joined(calls()).first, std::string(1 << 20, '\0'));
}

// The callback kills its own request on the first chunk. The drip route would go on sending, so a
// connection that closes within the time limit shows that the kill reached the transfer and not
// just the object.
TEST_F(CurlTest, AKilledRequestGetsNoEndCallAndItsConnectionCloses)
{
  const int closedBefore = std::stoi(fetch("/drip-closed"));
  const std::string source = std::string(kCallbacks) +
                             "fun killer(o, u, data, code) = (_keepI code; _KILLcurlRequest o; 0);;\n"
                             "fun main() = _CALLcurlRequest " + get(server.url("/drip")) + " @killer 0; 0;;";
  ASSERT_EQ(run(source), "0");
  ASSERT_TRUE(pumpUntil([&] { return !keptI().empty(); })) << log();
  const auto killed = Clock::now();
  // The condition asks the server over a connection of its own while the queue keeps being pumped.
  ASSERT_TRUE(pumpUntil([&] { return std::stoi(fetch("/drip-closed")) > closedBefore; }, 30s));
  const double seconds = std::chrono::duration<double>(Clock::now() - killed).count();
  EXPECT_LT(seconds, 2.0 * kSlow);
  // The run's end record is handled, and finds no object.
  ASSERT_TRUE(pumpUntil([&] { return logged({16, "ObjCurl callback not found\n"}); })) << log();
  // A single chunk call and nothing else: neither a later chunk nor an end reached the script.
  EXPECT_EQ(keptI(), std::vector<int32_t>{ITOO(-1)});
  EXPECT_TRUE(logged({16, "ObjCURL destroyed.\n"}));
}

// Each callback below 100 kills its request and at once starts the next one with u + 1. A late
// record of the killed request must not be given to the new one, which would show as a wrong
// number or body.
TEST_F(CurlTest, KillingAndCreatingInOneCallbackNeverMixesRequests)
{
  const std::string source = std::string(kCallbacks) +
                             "proto step = fun [ObjCURL I S I] I;;\n"
                             "fun step(o, u, data, code) = (_keep strcat itoa u strcat \":\" data; _keepI code;"
                             " if u < 100 then (_KILLcurlRequest o;"
                             " _CALLcurlRequest _CRcurlRequest _channel strcat " + q(server.url("/n/")) +
                             " itoa (u + 1) @step (u + 1); 0) else 0);;\n"
                             "fun main() = _CALLcurlRequest " + get(server.url("/n/0")) + " @step 0; 0;;";
  ASSERT_EQ(run(source), "0");
  ASSERT_TRUE(pumpUntil([&] { return ends() == 1; }, 240s)) << log();
  // Requests 0 to 100 give one chunk each, 101 strings, and only request 100 lives to get its end
  // call, which makes 102.
  ASSERT_EQ(kept().size(), 102u);
  for (int i = 0; i <= 100; i++) EXPECT_EQ(kept()[static_cast<size_t>(i)], std::to_string(i) + ":body " + std::to_string(i));
  // The end call has empty data, so only the number and the colon are left.
  EXPECT_EQ(kept()[101], "100:");
  EXPECT_EQ(keptI().back(), ITOO(0));
}


// ---- TLS, against nginx ------------------------------------------------------------------------

// nginx with TLS on a self-signed certificate for the name kivo.test, its
// configuration, prefix and logs in a directory of the test's own.
class TlsServer {
 public:
  // Returns true once nginx takes connections, otherwise false with the reason in *why. The steps
  // depend on each other: the certificate must exist before nginx reads its configuration.
  bool start(std::string* why)
  {
    dir_ = makeTempDir("scurl-tls");
    int status = -1;
    runTool("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=kivo.test"
            " -addext subjectAltName=DNS:kivo.test -keyout " + dir_ + "/key.pem -out " + dir_ +
                "/cert.pem 2>" + dir_ + "/openssl.log",
            &status);
    // The comma operator fills in *why and then returns false.
    if (status != 0) return *why = "openssl: " + readFile(dir_ + "/openssl.log"), false;
    port_ = closedPort();
    // With daemon and master process off, nginx stays the one process that was spawned, so pid_ is
    // the one to signal and wait for. The temporary paths keep its files inside dir_.
    writeFile(dir_ + "/nginx.conf",
              "daemon off;\nmaster_process off;\nuser root;\npid " + dir_ + "/nginx.pid;\nerror_log " + dir_ +
                  "/error.log;\nevents {}\nhttp {\n  access_log off;\n  client_body_temp_path " + dir_ +
                  ";\n  proxy_temp_path " + dir_ + ";\n  fastcgi_temp_path " + dir_ + ";\n  uwsgi_temp_path " + dir_ +
                  ";\n  scgi_temp_path " + dir_ + ";\n  server {\n    listen 127.0.0.1:" + std::to_string(port_) +
                  " ssl;\n    server_name kivo.test;\n    ssl_certificate " + dir_ + "/cert.pem;\n    ssl_certificate_key " +
                  dir_ + "/key.pem;\n    location / { return 200 \"tls ok\"; }\n  }\n}\n");
    const std::string conf = dir_ + "/nginx.conf";
    pid_ = TSspawn([] {}, [&] {
      execlp("nginx", "nginx", "-p", dir_.c_str(), "-c", conf.c_str(), static_cast<char*>(nullptr));
    });
    // pid_ goes back to 0 so that stop() has no process to signal.
    if (pid_ < 0) return pid_ = 0, *why = "nginx could not be started", false;
    // Listening once a connection is taken.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
      // A new socket for each try, since one whose connect has failed can't be relied on for
      // another.
      const int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a = {};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port_));
      const bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(s);
      if (up) return true;
      // A result equal to pid_ means that nginx has ended and has now been reaped. Its number may
      // be given to another process, so pid_ is cleared before stop() could signal it.
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        return *why = "nginx ended: " + readFile(dir_ + "/error.log"), false;
      }
      std::this_thread::yield();
    }
    return *why = "nginx did not listen", false;
  }
  void stop()
  {
    // The guard matters: kill() with pid 0 would signal the whole process group of the test.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Waits for the end of nginx before the directory is removed, because its log and pid file
      // lie in it.
      waitpid(pid_, nullptr, 0);
    }
    pid_ = 0;
    if (!dir_.empty()) removeTree(dir_);
  }
  int port() const { return port_; }
  // The certificate is self-signed, so it is also the authority that vouches for it.
  std::string ca() const { return dir_ + "/cert.pem"; }

 private:
  std::string dir_;
  pid_t pid_ = 0;
  int port_ = 0;
};

// Code 60 stands for two different failures here: an unknown issuer in the first case, and in the
// third a trusted issuer with an address the certificate does not name.
TEST_F(CurlTest, TlsChecksThePeerAndItsNameUnlessTheScriptSaysOtherwise)
{
  TlsServer tls;
  std::string why;
  ASSERT_TRUE(tls.start(&why)) << why;
  const std::string port = std::to_string(tls.port());
  // CURLOPT_RESOLVE takes host:port:address, so the name kivo.test reaches the loopback address
  // without DNS while the certificate is still checked against the name.
  const std::string named = "_SETcurlOptionList " + get("https://kivo.test:" + port + "/") +
                            " CURLOPT_RESOLVE " + q("kivo.test:" + port + ":127.0.0.1") + " :: nil";
  struct Case {
    std::string label, request;
    int code;
  } cases[] = {
      {"self-signed refused", named, 60},
      {"its own CA accepted", "_SETcurlOptionFile (" + named + ") CURLOPT_CAINFO _P " + q(tls.ca()), 0},
      {"a name not in the certificate",
       "_SETcurlOptionFile " + get("https://127.0.0.1:" + port + "/") + " CURLOPT_CAINFO _P " + q(tls.ca()), 60},
      {"the script's own choice", "_SETcurlOption (" + named + ") CURLOPT_SSL_VERIFYPEER 0", 0},
  };
  for (const Case& c : cases) {
    clearOutput();
    const auto [body, code] = joined(transfer("_CALLcurlRequest (" + c.request + ") @cb 0; 0"));
    EXPECT_EQ(code, c.code) << c.label << "\n" << log();
    if (c.code == 0) { EXPECT_EQ(body, "tls ok") << c.label; }
  }
  tls.stop();
}


// Eight requests are open when the channel goes. All eight objects must be destroyed at once and
// no end call may reach the script, while the runs themselves wind down on the pool afterwards.
TEST_F(CurlTest, ClosingTheChannelEndsAllItsRequestsRunningAndQueued)
{
  const int type = OBJtypebyname("OBJCURLKIVO");
  ASSERT_GE(type, 0);
  EXPECT_EQ(OBJnbreflexByType(type), 2);
  const int closedBefore = std::stoi(fetch("/drip-closed"));
  const std::string source = std::string(kCallbacks) +
                             "fun go(i) = if i == 8 then 0 else (_CALLcurlRequest " + get(server.url("/drip")) +
                             " @cb i; go (i + 1));;\n"
                             "fun main() = go 0;;";
  ASSERT_EQ(run(source), "0");
  // Four run (the pool's threads), four wait in its queue.
  ASSERT_TRUE(pumpUntil([&] { return keptI().size() >= 4; })) << log();
  OBJdelChn(&m, ITOO(7));
  // Counted before the queue is pumped again, so the objects must have gone within OBJdelChn
  // itself.
  int destroyed = 0;
  for (const LoggedLine& l : linesNow()) destroyed += l == LoggedLine{16, "ObjCURL destroyed.\n"};
  EXPECT_EQ(destroyed, 8);
  const auto notFound = [&] {
    int n = 0;
    for (const LoggedLine& l : linesNow()) n += l == LoggedLine{16, "ObjCurl callback not found\n"};
    return n;
  };
  ASSERT_TRUE(pumpUntil([&] { return std::stoi(fetch("/drip-closed")) >= closedBefore + 4; }, 30s));
  // Each run's end record, the queued ones' too (they never connect), finds no object.
  ASSERT_TRUE(pumpUntil([&] { return notFound() >= 8; }, 30s)) << log();
  EXPECT_EQ(ends(), 0);
  // Checked again after all eight end records, when no queued request can still connect. The wait
  // above would also have accepted more than four.
  EXPECT_EQ(std::stoi(fetch("/drip-closed")), closedBefore + 4) << "a queued request connected";
}


// The native blocks the test's thread inside run(), so a second thread has to raise KivoQuit, and
// it does so only once the server has seen the request.
TEST_F(CurlTest, ASynchronousTransferEndsOnceTheProcessIsStopping)
{
  const int seenBefore = std::stoi(fetch("/silent-seen"));
  std::atomic<bool> gaveUp{false};
  std::thread stopper([&] {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (std::stoi(fetch("/silent-seen")) == seenBefore)
      if (Clock::now() > deadline) {
        // Even after giving up the thread goes on to set KivoQuit, so that the transfer can end
        // and the join below returns.
        gaveUp = true;
        break;
      }
    KivoQuit = 1;
  });
  const auto started = Clock::now();
  const std::string source = std::string(kCallbacks) + "fun main() = _CALLcurlRequestSync " +
                             get(server.url("/silent")) + " @cb 0; 0;;";
  // EXPECT and not ASSERT: leaving the test here would destroy a thread that has not been joined,
  // which ends the program.
  EXPECT_EQ(run(source), "0");
  stopper.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  // Reset only after the join, when the other thread can no longer set it, and before the
  // teardown, which should not see a process that is stopping.
  KivoQuit = 0;
  ASSERT_FALSE(gaveUp) << "the silent route saw no request";
  EXPECT_LT(seconds, 10.0 * kSlow) << "the silent route holds an answer for 30 s";
  EXPECT_TRUE(logged({2, "Curl error (42) : Operation was aborted by an application callback\n"})) << log();
}

}  // namespace
