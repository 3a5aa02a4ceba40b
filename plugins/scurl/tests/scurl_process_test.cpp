// A real kivo with transfers under way when it is told to stop: SIGTERM or
// _closemachine with four requests running on the pool and four queued, and
// SIGTERM while the VM thread waits in a synchronous transfer. Each must end
// the process at once with status 0, not when the server gives up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>

#include "plugins/scurl/tests/scurl_test_server.h"
#include "tests/support/log_order.h"
#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

#if defined(__aarch64__) || defined(__arm__)
constexpr double kSlow = 5;  // qemu-user
#else
constexpr double kSlow = 1;
#endif

CurlTestServer server;

class CurlProcess : public ::testing::Test {
 public:
  static void SetUpTestSuite() { server.start(); }
  static void TearDownTestSuite() { server.stop(); }

  int count(const std::string& route) { return std::stoi(server.fetch(route)); }

  // Runs `master` in a kivo that loads the plug-in; `stopWhen`, if given,
  // sends SIGTERM once it holds. Also gives the seconds from the signal (or
  // from the start) to the end of the process.
  KivoRun run(const std::string& master, const std::function<bool(const std::string&)>& stopWhen, double* seconds)
  {
    KivoFixture fx;
    fx.writeIni("cache ./\ndisku ./\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\nplugin scurl\nHTTPproxy no\n");
    fx.writeAppFile("locked/master.pkg", master);
    Clock::time_point since = Clock::now();
    std::function<bool(const std::string&)> when;
    if (stopWhen)
      when = [&](const std::string& log) {
        if (!stopWhen(log)) return false;
        since = Clock::now();  // the fixture signals on the first true once the child catches it
        return true;
      };
    KivoRun r = fx.run(180s, when, SIGTERM);
    *seconds = std::chrono::duration<double>(Clock::now() - since).count();
    return r;
  }

  static int occurrences(const std::string& text, const std::string& what)
  {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
    return n;
  }

  // Eight transfers of the drip route (a byte every 50 ms for a minute):
  // the first four run on the pool, the others wait in its queue. `seen`
  // holds a bit for each request that has had a chunk: the pool's threads
  // connect in any order, so one request's chunk says nothing of the others.
  std::string eightDrips(const std::string& onChunk)
  {
    return "var seen = 0;;\n"
           "fun cb(o, u, data, code) = (_fooS strcat \"chunk \" itoa u; set seen = seen | (1 << u); " + onChunk +
           "0);;\n"
           "fun go(i) = if i == 8 then 0 else (_CALLcurlRequest _CRcurlRequest _channel \"" + server.url("/drip") +
           "\" @cb i; go (i + 1));;\n"
           "fun main(port) = go 0; _fooS \"all started\"; 0;;\n";
  }

  // What both ways of stopping with eight transfers must show.
  void expectCleanEnd(const KivoRun& r, double seconds, int closedBefore)
  {
    ASSERT_FALSE(r.timedOut) << r.log;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 0) << r.log;
    EXPECT_LT(seconds, 10 * kSlow) << "the drip route lasts a minute\n" << r.log;
    EXPECT_EQ(occurrences(r.log, "ObjCURL destroyed.\n"), 8) << r.log;
    EXPECT_TRUE(inOrder(r.log, {" > Unloading CURL Support\n", " > Successfully unloaded\n\n", "Kivo VM closed\n"}))
        << r.log;
    // The four running connections close; the queued four never opened one.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (count("/drip-closed") < closedBefore + 4 && Clock::now() < deadline) {
    }
    EXPECT_EQ(count("/drip-closed"), closedBefore + 4);
  }
};

TEST_F(CurlProcess, SigtermWithTransfersRunningAndQueuedExitsAtOnce)
{
  const int closedBefore = count("/drip-closed");
  double seconds = 0;
  const KivoRun r = run(
      eightDrips(""),
      [](const std::string& log) {
        for (const char* chunk : {"chunk 0\n", "chunk 1\n", "chunk 2\n", "chunk 3\n"})
          if (log.find(chunk) == std::string::npos) return false;
        return true;
      },
      &seconds);
  expectCleanEnd(r, seconds, closedBefore);
}

TEST_F(CurlProcess, ClosingTheMachineWithTransfersRunningAndQueuedExitsAtOnce)
{
  const int closedBefore = count("/drip-closed");
  double seconds = 0;
  // A chunk from each of the first four means four are running and four queued.
  const KivoRun r =
      run(eightDrips("if seen == 15 then (_fooS \"closing\"; _closemachine) else 0; "), nullptr, &seconds);
  EXPECT_NE(r.log.find("closing\n"), std::string::npos) << r.log;
  expectCleanEnd(r, seconds, closedBefore);
}

TEST_F(CurlProcess, SigtermDuringASynchronousTransferExitsAtOnce)
{
  // The silent route holds the request 30 s without a byte.
  const int seenBefore = count("/silent-seen");
  double seconds = 0;
  const KivoRun r = run("fun cb(o, u, data, code) = (_fooS strcat \"end \" itoa code; 0);;\n"
                        "fun main(port) = _CALLcurlRequestSync _CRcurlRequest _channel \"" + server.url("/silent") +
                            "\" @cb 0; _fooS \"returned\"; 0;;\n",
                        [&](const std::string&) { return count("/silent-seen") > seenBefore; }, &seconds);
  ASSERT_FALSE(r.timedOut) << r.log;
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_LT(seconds, 10 * kSlow) << r.log;
  EXPECT_NE(r.log.find("Curl error (42) : Operation was aborted by an application callback\n"), std::string::npos)
      << r.log;
  EXPECT_NE(r.log.find("Kivo VM closed\n"), std::string::npos) << r.log;
}

}  // namespace
