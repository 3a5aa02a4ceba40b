// The HTTP server package in a real kivo against real clients on 127.0.0.1:
// curl and wrk, and plain sockets where a test needs the request's bytes
// and segments in its own hands. Every port is taken from the system.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/log_order.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/served_kivo.h"

using namespace std::chrono_literals;

namespace {

std::string ini() { return "cache ./\ndisku ./\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\n"; }

std::string withPorts(std::string text, const std::vector<std::pair<std::string, int>>& ports)
{
  for (const auto& [name, port] : ports)
    for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), std::to_string(port));
  return text;
}

// A pause that splits what a client sends into separate segments; nothing
// waits on it.
void apart() { std::this_thread::sleep_for(100ms); }

std::string curl(std::vector<std::string> args, int* code = nullptr)
{
  std::vector<std::string> argv = {"curl", "-s", "-m", "60"};
  argv.insert(argv.end(), args.begin(), args.end());
  return commandOutput(argv, code);
}

// Server A answers by path, B closes every connection when it is accepted,
// C answers one request for the statistics, D answers later from a request
// to A and closes itself first.
const char* const kServers = R"(
typeof noAnswer = S;;
typeof srvC = HTTPserver;;
typeof srvD = HTTPserver;;
typeof later = HTTPcon;;

fun isFor(r, path) = (strfind path r 0) == 0;;
fun headEnd(r) = (strfind "\13\n\13\n" r 0) + 4;;

fun closedA(con, path) = _fooS strcat "closed " path; 0;;

fun sendLate() =
  _fooS strcat "late send " itoa HTTPsend later "HTTP/1.0 200 OK\13\n\13\nlate answer";
  _fooS strcat "late close " itoa closeHTTPcon later;
  _fooS strcat "send after the end " itoa HTTPsend later "more";
  _fooS strcat "close after the end " itoa closeHTTPcon later;
  0;;

fun answerA(con, u, r) =
  if isFor r "GET /hello " then
    (rflHTTPclose con @closedA "hello"; "HTTP/1.0 200 OK\13\nX-Kivo: exact\13\n\13\nexactly these bytes\n")
  else if isFor r "POST /post " then
    let (strlen r) - (headEnd r) -> n in (_fooS strcat "post body " itoa n; "HTTP/1.0 200 OK\13\n\13\nposted")
  else if isFor r "POST /seg " then
    let headEnd r -> i in let (strlen r) - i -> n in (_fooS strcat "seg " substr r i n; "HTTP/1.0 200 OK\13\n\13\nseg")
  else if isFor r "GET /empty " then
    (rflHTTPclose con @closedA "empty"; "")
  else if isFor r "GET /file " then
    (HTTPsend con "HTTP/1.0 200 OK\13\n\13\n"; _fooS strcat "file " itoa HTTPsendFile con _checkpack "big.bin"; noAnswer)
  else if isFor r "GET /go " then
    (sendLate; "HTTP/1.0 200 OK\13\n\13\ngone")
  else "HTTP/1.0 404 Not Found\13\n\13\n";;

fun closedB(con, u) = _fooS "closed B early"; 0;;
fun acceptB(con, u) = _fooS strcat "accept " u; rflHTTPclose con @closedB 0; _fooS strcat "closing B gave " itoa closeHTTPcon con; 0;;
fun answerB(con, u, r) = _fooS "B got a request"; "HTTP/1.0 200 OK\13\n\13\nB";;

fun closedC(con, u) = let getHTTPstats srvC -> [n inb outb] in _fooS strcat "stats " strcat strcat strcat strcat itoa n " " itoa inb " " itoa outb; 0;;
fun answerC(con, u, r) = rflHTTPclose con @closedC 0; "HTTP/1.0 200 OK\13\n\13\n0123456789012345678901234567890";;

fun answerD(con, u, r) = set later = con; _fooS "D got a request"; _fooId closeHTTPserver srvD; noAnswer;;

fun main(port) =
  _fooS strcat "limit " itoa setHTTPmaxpostsize nil;
  startHTTPserver _channel PORT_A @answerA 0;
  rflHTTPaccept (startHTTPserver _channel PORT_B @answerB 0) @acceptB "B";
  set srvC = startHTTPserver _channel PORT_C @answerC 0;
  set srvD = startHTTPserver _channel PORT_D @answerD 0;
  _fooS "serving";
  0;;
)";

class HttpServerProcess : public ::testing::Test {
 protected:
  void SetUp() override
  {
    fx_.writeIni(ini());
    fx_.writeAppFile("locked/master.pkg",
                     withPorts(kServers, {{"PORT_A", a_}, {"PORT_B", b_}, {"PORT_C", c_}, {"PORT_D", d_}}));
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(a_) + path; }

  const int a_ = closedPort(), b_ = closedPort(), c_ = closedPort(), d_ = closedPort();
  KivoFixture fx_;
};

TEST_F(HttpServerProcess, AnswersRequestsAsTheScriptSays)
{
  ServedKivo kivo(fx_);
  ASSERT_TRUE(kivo.waitLog("serving\n")) << kivo.log();
  EXPECT_TRUE(contains(kivo.log(), "limit 0\n")) << "no limit unless a script sets one";
  for (int port : {a_, b_, c_, d_}) EXPECT_TRUE(contains(kivo.log(), "Http server started on port " + std::to_string(port) + "\n"));

  // curl sees exactly the bytes the script returned, and the close callback runs.
  EXPECT_EQ(curl({"-i", "--raw", url("/hello")}), "HTTP/1.0 200 OK\r\nX-Kivo: exact\r\n\r\nexactly these bytes\n");
  EXPECT_TRUE(kivo.waitLog("closed hello\n"));

  // "" closes without sending anything.
  {
    RawClient client(a_);
    client.send("GET /empty HTTP/1.0\r\n\r\n");
    std::string answer;
    ASSERT_TRUE(client.readToClose(&answer));
    EXPECT_EQ(answer, "");
    EXPECT_TRUE(kivo.waitLog("closed empty\n"));
  }

  // A request in several segments is delivered once, with its whole body.
  {
    RawClient client(a_);
    client.send("POST /seg HTTP/1.0\r\nContent-Le");
    apart();
    client.send("ngth: 10\r\n\r\n01234");
    apart();
    client.send("56789");
    std::string answer;
    ASSERT_TRUE(client.readToClose(&answer));
    EXPECT_EQ(answer, "HTTP/1.0 200 OK\r\n\r\nseg");
    EXPECT_EQ(occurrences(kivo.log(), "\nseg "), 1) << kivo.log();
    EXPECT_TRUE(contains(kivo.log(), "\nseg 0123456789\n"));
  }

  // Without rflHTTPaccept nothing was accepted through a callback; on B
  // the accept callback closes at once, with the close callback and no request.
  EXPECT_FALSE(contains(kivo.log(), "accept "));
  {
    RawClient client(b_);
    client.send("GET / HTTP/1.0\r\n\r\n");
    std::string answer;
    ASSERT_TRUE(client.readToClose(&answer));
    EXPECT_EQ(answer, "");
    ASSERT_TRUE(kivo.waitLog("closing B gave 0\n")) << kivo.log();
    EXPECT_TRUE(inOrder(kivo.log(), {"accept B\n", "closed B early\n", "closing B gave 0\n"})) << kivo.log();
    EXPECT_FALSE(contains(kivo.log(), "B got a request"));
  }

  // One request of 100 bytes answered with 50 bytes.
  {
    const std::string head = "GET /c HTTP/1.0\r\nX-Pad: ";
    const std::string request = head + std::string(100 - head.size() - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ(request.size(), 100u);
    RawClient client(c_);
    client.send(request);
    std::string answer;
    ASSERT_TRUE(client.readToClose(&answer));
    EXPECT_EQ(answer.size(), 50u);
    EXPECT_TRUE(kivo.waitLog("stats 1 100 50\n")) << kivo.log();
  }

  // The callback answers nil; a later request to A sends the answer and
  // closes. Bytes after the delivered request are dropped, never echoed
  // nor taken as a request; D closed its server, and its connection lives on.
  {
    RawClient client(d_);
    client.send("GET /d HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(kivo.waitLog("D got a request\n"));
    EXPECT_TRUE(kivo.waitLog("HTTPserver: closing server on port " + std::to_string(d_) + "\n"));
    client.send("GET /again HTTP/1.0\r\n\r\nEXTRA");
    int code = -1;
    curl({"http://127.0.0.1:" + std::to_string(d_) + "/"}, &code);
    EXPECT_EQ(code, 7) << "nothing listens on D's port";
    EXPECT_EQ(curl({url("/go")}), "gone");
    std::string answer;
    ASSERT_TRUE(client.readToClose(&answer));
    EXPECT_EQ(answer, "HTTP/1.0 200 OK\r\n\r\nlate answer");
    ASSERT_TRUE(kivo.waitLog("close after the end 1\n")) << kivo.log();
    EXPECT_TRUE(inOrder(kivo.log(), {"late send 0\n", "late close 0\n", "send after the end 1\n",
                                     "close after the end 1\n"}))
        << kivo.log();
    EXPECT_EQ(occurrences(kivo.log(), "D got a request"), 1);
  }
  KivoRun run = kivo.stop();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(contains(run.log, "ERROR")) << run.log;
}

TEST_F(HttpServerProcess, LargeBodiesArriveWholeAndAFileGoesOutByteForByte)
{
  // 1 MiB bodies under Content-Length written three ways, and 20 MB out.
  std::string body(1 << 20, 'x');
  for (size_t i = 0; i < body.size(); i++) body[i] = static_cast<char>('a' + (i * 7919) % 26);
  fx_.writeAppFile("body.bin", body);
  std::string file(20000000, '\0');
  uint32_t x = 12345;
  for (char& c : file) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  fx_.writeAppFile("big.bin", file);
  ServedKivo kivo(fx_);
  ASSERT_TRUE(kivo.waitLog("serving\n")) << kivo.log();

  const std::string bodyFile = "@" + fx_.appDir() + "/body.bin";
  const char* const headers[] = {nullptr, "content-length: 1048576", "CONTENT-LENGTH: 1048576"};
  int n = 0;
  for (const char* header : headers) {
    std::vector<std::string> args = {"-H", "Expect:", "--data-binary", bodyFile, url("/post")};
    if (header) args.insert(args.begin(), {"-H", header});
    EXPECT_EQ(curl(args), "posted") << (header ? header : "Content-Length");
    ASSERT_TRUE(kivo.waitCount("post body ", ++n));
  }
  EXPECT_EQ(occurrences(kivo.log(), "post body 1048576\n"), 3) << "one callback per request, the body whole";

  const std::string out = fx_.root() + "/fetched.bin";
  int code = -1;
  curl({"-o", out, url("/file")}, &code);
  EXPECT_EQ(code, 0);
  const std::string fetched = readFile(out);
  EXPECT_EQ(fetched.size(), file.size());
  EXPECT_TRUE(fetched == file) << "the file arrives byte-identical";
  EXPECT_TRUE(contains(kivo.log(), "file 0\n"));
  EXPECT_TRUE(contains(kivo.log(), "read 65536 bytes from file\n"));
  kivo.stop();
}

TEST(HttpServerLimit, RequestsOverTheMaximumAreRefused)
{
  const int port = closedPort();
  KivoFixture fx;
  fx.writeIni(ini());
  fx.writeAppFile("locked/master.pkg",
                  withPorts("fun answer(con, u, r) = _fooS strcat \"delivered \" itoa strlen r; "
                            "\"HTTP/1.0 200 OK\\13\\n\\13\\nok\";;\n"
                            "fun main(port) = _fooS strcat \"limit \" itoa setHTTPmaxpostsize 1000;\n"
                            "  startHTTPserver _channel PORT @answer 0; _fooS \"serving\"; 0;;\n",
                            {{"PORT", port}}));
  ServedKivo kivo(fx);
  ASSERT_TRUE(kivo.waitLog("serving\n")) << kivo.log();
  EXPECT_TRUE(contains(kivo.log(), "limit 1000\n"));
  const std::string head = "GET / HTTP/1.0\r\nX-Pad: ";
  auto ofSize = [&](size_t n) { return head + std::string(n - head.size() - 4, 'p') + "\r\n\r\n"; };
  struct Case {
    std::string request;
    std::string answer;
    std::string logged;
  } cases[] = {
      {ofSize(1000), "HTTP/1.0 200 OK\r\n\r\nok", "delivered 1000\n"},
      {ofSize(1001), "", "POST overflow: 1001/1000\n"},
      {"POST / HTTP/1.0\r\nContent-Length: 1001\r\n\r\n", "", "POST overflow: 1001/1000\n"},
  };
  int overflows = 0;
  for (const Case& c : cases) {
    RawClient client(port);
    client.send(c.request);
    std::string answer;
    ASSERT_TRUE(client.readToClose(&answer));
    EXPECT_EQ(answer, c.answer) << c.request.size();
    if (c.answer.empty()) {
      EXPECT_TRUE(kivo.waitCount(c.logged, ++overflows)) << kivo.log();
    } else {
      EXPECT_TRUE(kivo.waitLog(c.logged)) << kivo.log();
    }
  }
  EXPECT_EQ(occurrences(kivo.log(), "delivered "), 1);
  kivo.stop();
}

TEST(HttpServerLoad, WrkCompletesRequestsWithoutSocketErrors)
{
  const int port = closedPort();
  KivoFixture fx;
  fx.writeIni(ini());
  fx.writeAppFile("locked/master.pkg",
                  withPorts(R"(
typeof srv = HTTPserver;;
fun answer(con, u, r) =
  if (strfind "GET /stats " r 0) == 0 then
    let getHTTPstats srv -> [n inb outb] in strcat "HTTP/1.0 200 OK\13\n\13\n" itoa n
  else "HTTP/1.1 200 OK\13\nConnection: close\13\nContent-Length: 2\13\n\13\nok";;
fun main(port) = set srv = startHTTPserver _channel PORT @answer 0; _fooS "serving"; 0;;
)",
                            {{"PORT", port}}));
  ServedKivo kivo(fx);
  ASSERT_TRUE(kivo.waitLog("serving\n")) << kivo.log();
  const std::string target = "http://127.0.0.1:" + std::to_string(port) + "/";
  int code = -1;
  const std::string report = commandOutput({"wrk", "-t", "2", "-c", "16", "-d", "3s", target}, &code);
  ASSERT_EQ(code, 0) << report;
  EXPECT_FALSE(contains(report, "Socket errors")) << report;
  std::smatch done;
  ASSERT_TRUE(std::regex_search(report, done, std::regex("(\\d+) requests in"))) << report;
  const long requests = std::stol(done[1]);
  EXPECT_GT(requests, 0);
  // The statistics request is one more accepted connection, and so is the
  // connection wrk opens and closes to try the address before it starts.
  const long accepted = std::stol(curl({target + "stats"})) - 1;
  EXPECT_GE(accepted, requests) << report;
  // Each of the 16 connections has at most one request in flight at the end.
  EXPECT_LE(accepted, requests + 16 + 1) << report;
  kivo.stop();
}

}  // namespace
