// Serial ports in a real kivo (`plugin serialio`) against pseudo-terminal
// pairs of the test's own: the script opens the link DIR/ttyK, the test is
// the peer on the master side. The test talks to the line from the
// fixture's watch of the log, and ends the run with SIGTERM once done.
#include <gtest/gtest.h>
#include <termios.h>

#include <csignal>
#include <functional>
#include <sstream>
#include <string>

#include "plugins/serialio/tests/pty_pair.h"
#include "tests/support/log_order.h"
#include "tests/support/process_fixture.h"

using namespace std::chrono_literals;

namespace {

// gtest builds a fresh fixture object for each test, so no test shares a KivoFixture with another.
// A test links its pair to device() before or during the run; the port keeps trying the path until
// the link is there.
class SerialProcess : public ::testing::Test {
 public:
  std::string device() const { return fx_.root() + "/ttyK"; }

  // Runs `master` (DEV stands for the device's path); `talk` is called with
  // the log so far until it returns true, then the run is stopped.
  KivoRun run(std::string master, const std::function<bool(const std::string&)>& talk)
  {
    // Every DEV is replaced, each search starting again from the front, so the loop ends only
    // while the device path itself does not contain DEV.
    for (size_t at; (at = master.find("DEV")) != std::string::npos;) master.replace(at, 3, device());
    fx_.writeIni("cache ./\ndisku ./\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\nplugin serialio\n");
    fx_.writeAppFile("locked/master.pkg", master);
    KivoRun r = fx_.run(180s, talk, SIGTERM);
    // SIGTERM must lead to an orderly end: exit code 0, no death by signal, and the plug-in
    // unloaded before the machine reports itself closed.
    EXPECT_FALSE(r.timedOut) << r.log;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 0) << r.log;
    EXPECT_TRUE(inOrder(r.log, {"\n > Unloading SerialIO Support\n", " > Successfully unloaded\n\n", "Kivo VM closed\n"}))
        << r.log;
    return r;
  }

  static bool has(const std::string& log, const std::string& what) { return log.find(what) != std::string::npos; }

  // The sum of the counts the callback printed as "read N".
  static int readCounts(const std::string& log)
  {
    std::istringstream in(log);
    int sum = 0;
    // Only lines that begin with "read " count. Chunks of 200 and 56 bytes give "read 200" and
    // "read 56", which sum to 256 however the bytes were split.
    for (std::string line; std::getline(in, line);)
      if (line.rfind("read ", 0) == 0) sum += std::stoi(line.substr(5));
    return sum;
  }

  // The count is printed before the data is written back, so once the peer has received an echo,
  // the callback has already printed the count for it.
  static constexpr const char* kEcho =
      "fun echo(p, u, data, n) = (_fooS strcat \"read \" itoa n; _writeSIO p data; 0);;\n";

  KivoFixture fx_;
};

// Sends all 256 byte values, among them zero, the line ends and the flow-control characters, which
// a line not set raw would swallow or change.
TEST_F(SerialProcess, EveryByteReachesTheCallbackAndGoesBackWhole)
{
  PtyPair line;
  line.linkAs(device());
  std::string all;
  for (int i = 0; i < 256; i++) all += static_cast<char>(i);
  std::string echoed;
  const KivoRun r = run(std::string(kEcho) + "fun main(x) = _openSIO _channel \"DEV\" nil @echo 0; 0;;\n",
                        [&](const std::string& log) {
                          // The log line is written before the port is made, so the bytes may be
                          // sent before the device is open. The pair holds its own slave
                          // descriptor, and the test relies on the line keeping them until the
                          // port reads.
                          if (!has(log, "_openSIO : new SerialIO\n")) return false;
                          line.send(all);
                          echoed = line.receive(all.size());
                          return true;
                        });
  EXPECT_EQ(echoed, all);
  EXPECT_EQ(readCounts(r.log), 256) << r.log;  // one call per chunk, with its count
}

// One byte from the peer fires one callback, which makes all the writes in a row, so they pile up
// in the port's queue.
TEST_F(SerialProcess, AThousandWritesArriveCompleteAndInOrder)
{
  PtyPair line;
  line.linkAs(device());
  std::string expected;
  for (int i = 0; i < 1000; i++) expected += std::to_string(i) + ",";
  // The length is given because a plain literal would end at the zero byte. In all 3893 bytes are
  // expected: 20 + 270 + 3600 for the numbers with their commas, then 3.
  expected += std::string("a\0b", 3);
  std::string got;
  run("fun burst(p, i) = if i == 1000 then 0 else (_writeSIO p strcat itoa i \",\"; burst p i + 1);;\n"
      "fun go(p, u, data, n) = (burst p 0; _writeSIO p \"a\\zb\"; 0);;\n"
      "fun main(x) = _openSIO _channel \"DEV\" nil @go 0; 0;;\n",
      [&](const std::string& log) {
        if (!has(log, "_openSIO : new SerialIO\n")) return false;
        line.send("g");
        got = line.receive(expected.size());
        return true;
      });
  EXPECT_EQ(got, expected);
}

// A write to a port that is not open still returns 0, though its bytes are dropped. Had they been
// queued, the first five bytes received would be "losta".
TEST_F(SerialProcess, WritesBeforeTheDeviceExistsAreDropped)
{
  PtyPair line;
  std::string got;
  run("fun after(p, u, data, n) = (_writeSIO p \"after\"; 0);;\n"
      "fun main(x) = let _openSIO _channel \"DEV\" nil @after 0 -> p in\n"
      "  _fooS strcat \"lost gives \" itoa _writeSIO p \"lost\"; 0;;\n",
      [&](const std::string& log) {
        // Linking only after this line appears makes sure the first write was made while the
        // device did not exist.
        if (!has(log, "lost gives 0\n")) return false;
        line.linkAs(device());  // the port opens by itself
        line.send("x");
        got = line.receive(5);
        return true;
      });
  EXPECT_EQ(got, "after");
}

TEST_F(SerialProcess, AnUnpluggedLineIsOpenedAgainUnderTheSameName)
{
  auto first = std::make_unique<PtyPair>();
  first->linkAs(device());
  // Made while the first pair is still open, so the two slaves have different names and the link
  // really moves to another device.
  PtyPair second;
  std::string before, after;
  run(std::string(kEcho) + "fun main(x) = _openSIO _channel \"DEV\" nil @echo 0; 0;;\n",
      [&](const std::string& log) {
        if (!has(log, "_openSIO : new SerialIO\n")) return false;
        first->send("one");
        // The echo proves the port was open on the first pair before that is unplugged.
        before = first->receive(3);
        first.reset();  // unplugged: the port's read fails
        second.linkAs(device());
        second.send("two");
        after = second.receive(3);
        return true;
      });
  EXPECT_EQ(before, "one");
  EXPECT_EQ(after, "two");
}

// With nil the defaults of SerialSettings apply; in the second case stop code 2 asks for two stop
// bits, seen as CSTOPB.
TEST_F(SerialProcess, TheSettingsReachTheLine)
{
  struct Case {
    std::string settings;
    bool twoStopBits;
  } cases[] = {{"nil", false}, {"[9600 0 8 2]", true}};
  for (const Case& c : cases) {
    // Each case starts a kivo of its own, with its own root and log, so the fixture's fx_ and
    // run() are not used here.
    KivoFixture fx;
    PtyPair line;
    const std::string dev = fx.root() + "/ttyK";
    line.linkAs(dev);
    fx.writeIni("cache ./\ndisku ./\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\nplugin serialio\n");
    fx.writeAppFile("locked/master.pkg", std::string(kEcho) + "fun main(x) = _openSIO _channel \"" + dev + "\" " +
                                             c.settings + " @echo 0; 0;;\n");
    std::string echoed;
    termios t{};
    const KivoRun r = fx.run(
        180s,
        [&](const std::string& log) {
          if (!has(log, "_openSIO : new SerialIO\n")) return false;
          line.send("s");
          echoed = line.receive(1);  // set up once it echoes
          // Read while the port is still open, before the run is stopped.
          t = line.settings();
          return true;
        },
        SIGTERM);
    EXPECT_EQ(r.exitCode, 0) << r.log;
    // Ends the test here if nothing came back, since the settings read would then not be known to
    // be the port's.
    ASSERT_EQ(echoed, "s") << c.settings;
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600)) << c.settings;
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600)) << c.settings;
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << c.settings;
    EXPECT_FALSE(t.c_cflag & PARENB) << c.settings;
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits) << c.settings;
    EXPECT_FALSE(t.c_cflag & CRTSCTS) << c.settings;
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF)) << c.settings;
  }
}

// The script closes the machine from inside a read callback, while the other port still finds no
// device. Deleting a port joins its thread, so the exit also shows that a retrying thread can be
// stopped.
TEST_F(SerialProcess, ClosingTheMachineWithAPortOpenAndOneRetryingExitsCleanly)
{
  PtyPair line;
  line.linkAs(device());
  fx_.writeIni("cache ./\ndisku ./\ndiska ./\nlog yes\nlogsp ./logs\necho 1f\nplugin serialio\n");
  fx_.writeAppFile("locked/master.pkg",
                   "fun stop(p, u, data, n) = (_fooS \"closing\"; _closemachine; 0);;\n"
                   "fun main(x) = _openSIO _channel \"" + fx_.root() + "/missing\" nil @stop 0;\n"
                   "  _openSIO _channel \"" + device() + "\" nil @stop 0; 0;;\n");
  // Sent before kivo starts: the byte waits in the pair until the port opens and reads it, which
  // fires the closing callback.
  line.send("q");
  // No talk function and no signal: the run has to end by itself within the limit.
  const KivoRun r = fx_.run(180s);
  ASSERT_FALSE(r.timedOut) << r.log;
  EXPECT_EQ(r.exitCode, 0) << r.log;
  EXPECT_EQ(r.errors, "");  // no sanitizer report
  EXPECT_TRUE(inOrder(r.log, {"closing\n", "\n > Unloading SerialIO Support\n", "Kivo VM closed\n"})) << r.log;
}

}  // namespace
