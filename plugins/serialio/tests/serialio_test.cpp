// The serial-port package and its ports in process, against pseudo-terminal
// pairs: registration, the natives' arguments and lines, delivery of chunks
// on the script-event queue's thread, the port numbers of posted chunks,
// the settings, short names, batched writes, the read queue and retries.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernel/event.h"
#include "plugins/plugin.h"
#include "plugins/serialio/async_serial.h"
#include "plugins/serialio/serialio_plugin.h"
#include "plugins/serialio/tests/pty_pair.h"
#include "plugins/tests/plugin_queue_harness.h"
#include "tests/support/deadline.h"

// Exercises the serial package twice over: through scripts that call its natives, and through port
// objects built directly. The script tests load the plugin into a harness whose event registration
// is swapped for a recording one, compile small programs, and read back what their callback kept
// and what was logged. Chunks reach a script only when the test pumps the queue on its own thread.
// The direct tests have no queue, so they poll a port's state, which changes on the port's thread,
// and guard what their callbacks collect with a mutex.
extern const PluginEntry kivoPlugin_serialio;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Waits for a condition a port's own thread makes true, in 1 ms steps.
bool waitUntil(const std::function<bool()>& done) { return ::waitUntil(done, 60s, 1ms); }

// Counts the entries of /proc/self/fd. The iterator's own descriptor is among them, so a count
// means something only next to another one taken the same way.
size_t openDescriptors()
{
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) n++;
  return n;
}

// The read hook, wrapped to record the threads it runs on.
OBJeventHook realReadHook = nullptr;
// Guards hookThreads, which outlives each test because it is global.
std::mutex hookThreadsLock;
std::set<std::thread::id> hookThreads;
// Notes the calling thread, then passes the call on with its arguments and result unchanged. The
// inner scope releases the lock before the real hook runs, so no script code runs under it.
int recordingHook(Mmachine* m, int64_t a, int64_t b)
{
  {
    std::lock_guard<std::mutex> hold(hookThreadsLock);
    hookThreads.insert(std::this_thread::get_id());
  }
  return realReadHook(m, a, b);
}
// Takes the place of OBJdefEvent in the plugin's table: keeps the hook it is given and registers
// recordingHook for the event instead. There is room for one hook, so a second registration would
// replace the first.
int recordingDefEvent(int eventNumber, OBJeventHook hook)
{
  realReadHook = hook;
  return OBJdefEvent(eventNumber, recordingHook);
}

// Fixture for the tests that go through scripts. Every test gets a freshly loaded plugin, an empty
// record of hook threads and a directory of its own for device links.
class SerialTest : public PluginQueueTest {
 public:
  void SetUp() override
  {
    PluginQueueTest::SetUp();
    // The slot has to be replaced before the load below, since the plugin registers its hook while
    // loading. Set later, the hook would run unrecorded. The cast drops the type, so
    // recordingDefEvent must keep the signature of OBJdefEvent.
    table_.slot[42] = reinterpret_cast<void*>(&recordingDefEvent);
    {
      std::lock_guard<std::mutex> hold(hookThreadsLock);
      hookThreads.clear();
    }
    ASSERT_EQ(loadPlugin(kivoPlugin_serialio.load), 0);
    dir_ = makeTempDir("serial");
  }
  void TearDown() override
  {
    OBJinit();  // objects first: their ports close
    kivoPlugin_serialio.unload();
    turn();
    removeTree(dir_);
    PluginQueueTest::TearDown();
  }

  // Joins the kept chunks in order, counting a nil as empty. How the line splits into reads is not
  // fixed, so tests compare the joined bytes and not the chunks.
  std::string joinedKept()
  {
    std::string all;
    for (const auto& k : kept()) all += k.value_or("");
    return all;
  }
  bool logged(const LoggedLine& l)
  {
    for (const LoggedLine& x : lines())
      if (x == l) return true;
    return false;
  }
  // Makes a script string literal. Nothing is escaped, so the text must hold no quote or
  // backslash.
  std::string q(const std::string& s) { return "\"" + s + "\""; }

  // The callback the scripts pass: it hands data and count to the harness and returns 0. Its four
  // parameters follow the callback type in the row of _openSIO.
  static constexpr const char* kKeep = "fun keep(p, u, data, n) = (_keep data; _keepI n; 0);;\n";

  std::string dir_;
};

// ---- registration -------------------------------------------------------------------------

TEST_F(SerialTest, RegistersTheTypeTheEventAndThePackageAndLogsLoadAndUnload)
{
  EXPECT_EQ(pluginRecord().package, "serialIO.pkg-1.0");
  // The number in each row is the count of arguments in its type. For _openSIO the 5 are the
  // channel, the device name, the settings tuple, the callback and the user value handed back to
  // it.
  const std::vector<RegisteredRow> rows = {
      {"_openSIO", 5, "fun [Chn S [I I I I] fun [SerialIO u0 S I] I u0] SerialIO", 0},
      {"_closeSIO", 1, "fun [SerialIO] I", 0},
      {"_writeSIO", 2, "fun [SerialIO S] I", 0},
  };
  EXPECT_EQ(pluginRecord().rows, rows);
  const int type = OBJtypebyname("SerialIO");
  ASSERT_GE(type, 0);
  EXPECT_EQ(OBJnbreflexByType(type), 1);
  // Set only by recordingDefEvent, so a value here shows that the load registered its hook through
  // the replaced slot.
  EXPECT_NE(realReadHook, nullptr);
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{2, "\n"}, {2, " > Loading SerialIO Support\n"},
                                              {2, " > Successfully Loaded\n\n"}}));
  clearOutput();
  kivoPlugin_serialio.unload();
  EXPECT_EQ(lines(), (std::vector<LoggedLine>{{2, "\n > Unloading SerialIO Support\n"}, {2, " > Successfully unloaded\n\n"}}));
  // Loaded again for the script below, and so that the unload in TearDown has a loaded plugin to
  // act on.
  ASSERT_EQ(loadPlugin(kivoPlugin_serialio.load), 0);
  // No row declares the type: a typed variable of it still compiles.
  EXPECT_EQ(run("typeof port = SerialIO;;\n"
                "fun send() = _writeSIO port \"x\";;\n"
                "fun main() = if (send) == nil then 0 else 1;;"),
            "0");
}

// ---- arguments and lines --------------------------------------------------------------------

TEST_F(SerialTest, NilArgumentsAndClosedPortsGiveNilWithTheirLines)
{
  const std::string missing = q(dir_ + "/none");
  // The cases with a missing device show that opening does not depend on the device: a port object
  // comes back at once, and a write to it gives 0 although nothing is open. Only _closeSIO ends
  // it, after which a write gives nil. A port itself has no fixed text to compare, so that case
  // turns it into 1.
  struct Case {
    std::string expression, result;
    std::vector<LoggedLine> lines;  // exactly these, in order
  } cases[] = {
      {"_openSIO _channel nil nil @keep 0", "nil", {{16, "\n_openSIO error : IO device name is nil...\n"}}},
      {"_openSIO _channel " + missing + " nil nil 0", "nil", {{0, "\n_openSIO error : reading callback is nil...\n"}}},
      {"if (_openSIO _channel " + missing + " nil @keep 0) == nil then 0 else 1", "1", {{0, "_openSIO : new SerialIO\n"}}},
      {"_closeSIO nil", "nil", {{16, "_closeSIO : SerialIO NIL\n"}}},
      {"_writeSIO nil \"x\"", "nil", {}},
      {"_writeSIO (_openSIO _channel " + missing + " nil @keep 0) nil", "nil", {{0, "_openSIO : new SerialIO\n"}}},
      {"let _openSIO _channel " + missing + " nil @keep 0 -> p in (_closeSIO p; _writeSIO p \"x\")", "nil",
       {{0, "_openSIO : new SerialIO\n"}}},
      {"let _openSIO _channel " + missing + " nil @keep 0 -> p in _closeSIO p", "0", {{0, "_openSIO : new SerialIO\n"}}},
      {"_writeSIO (_openSIO _channel " + missing + " nil @keep 0) \"dropped\"", "0", {{0, "_openSIO : new SerialIO\n"}}},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that the comparison below sees the lines of this run alone.
    clearOutput();
    EXPECT_EQ(run(std::string(kKeep) + "fun main() = " + c.expression + ";;"), c.result) << c.expression;
    EXPECT_EQ(lines(), c.lines) << c.expression;
  }
}

TEST_F(SerialTest, SettingsNoPortCouldTakeAreRefusedBeforeThePortIsMade)
{
  // The tuple is baud rate, parity code, character size and stop bits code. Each case spoils one
  // of them and leaves the others valid, so the line names the value at fault.
  struct Case {
    std::string settings, line;
  } cases[] = {
      {"[9600 0 4 0]", "\n_openSIO error : character size 4 not supported...\n"},
      {"[9600 0 9 0]", "\n_openSIO error : character size 9 not supported...\n"},
      {"[9600 0 8 3]", "\n_openSIO error : stop bits code 3 not supported...\n"},
      {"[250000 0 8 0]", "\n_openSIO error : baud rate 250000 not supported...\n"},
  };
  for (const Case& c : cases) {
    clearOutput();
    EXPECT_EQ(run(std::string(kKeep) + "fun main() = _openSIO _channel " + q(dir_ + "/none") + " " + c.settings +
                  " @keep 0;;"),
              "nil")
        << c.settings;
    // The single line also shows that "new SerialIO" was not logged, so the refusal came first.
    EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, c.line}})) << c.settings;
    EXPECT_TRUE(SerialTestLivePorts().empty());
  }
}

TEST(SerialSettingsTest, CodesMapToThePortsOptions)
{
  using P = AsyncSerial::Parity;
  using St = AsyncSerial::StopBits;
  // Unknown codes fall back instead of being refused: parity 5 gives none and stop code 7 gives
  // one stop bit. Stop code 3 does map to one and a half, but check() turns it down.
  struct Case {
    SerialSettings s;
    P::type parity;
    St::type stop;
    bool accepted;
  } cases[] = {
      {{9600, 0, 8, 0}, P::none, St::one, true},      {{115200, 2, 7, 0}, P::even, St::one, true},
      {{9600, 1, 8, 0}, P::odd, St::one, true},       {{9600, 5, 8, 0}, P::none, St::one, true},
      {{9600, 0, 8, 2}, P::none, St::two, true},      {{9600, 2, 8, 3}, P::even, St::onepointfive, false},
      {{9600, 0, 8, 7}, P::none, St::one, true},      {{4800, 0, 5, 0}, P::none, St::one, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.s.parity().value(), c.parity) << c.s.baudRate << " " << c.s.parityCode;
    EXPECT_EQ(c.s.stopBits().value(), c.stop) << c.s.stopCode;
    std::string refusal;
    EXPECT_EQ(c.s.check(&refusal), c.accepted) << refusal;
  }
  // What the port is handed: even parity, 7 data bits, one stop bit, no flow control.
  termios t{};
  // The options are stored into a zeroed termios, so each flag found set below was put there by
  // one of them.
  SerialSettings s{115200, 2, 7, 0};
  boost::system::error_code ec;
  s.parity().store(t, ec);
  AsyncSerial::CharacterSize(7).store(t, ec);
  s.stopBits().store(t, ec);
  ASSERT_FALSE(ec);
  EXPECT_TRUE(t.c_cflag & PARENB);
  EXPECT_FALSE(t.c_cflag & PARODD);
  // CSIZE is a field of several bits, so it is compared as a whole. Testing it against CS7 with a
  // single AND would also pass for CS8.
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
  EXPECT_FALSE(t.c_cflag & CSTOPB);
}

// ---- delivery ---------------------------------------------------------------------------------

TEST_F(SerialTest, EveryByteReachesTheCallbackOnTheQueuesThreadInChunks)
{
  PtyPair line;
  const std::string device = dir_ + "/ttyK";
  line.linkAs(device);
  ASSERT_EQ(run(std::string(kKeep) + "fun main() = _openSIO _channel " + q(device) + " nil @keep 0; 0;;"), "0");
  std::string all;
  // All 256 values, among them zero, carriage return, newline and the flow control characters,
  // which a terminal line not in raw mode would change or swallow.
  for (int i = 0; i < 256; i++) all += static_cast<char>(i);
  line.send(all);
  ASSERT_TRUE(pumpUntil([&] { return joinedKept().size() >= all.size(); })) << joinedKept().size();
  EXPECT_EQ(joinedKept(), all);
  // One call per chunk, each with its count.
  ASSERT_EQ(kept().size(), keptI().size());
  // The count comes from the read and not from a terminator: a chunk with a zero byte inside keeps
  // its full length.
  for (size_t i = 0; i < kept().size(); i++) EXPECT_EQ(OTOI(keptI()[i]), static_cast<int>(kept()[i]->size()));
  std::lock_guard<std::mutex> hold(hookThreadsLock);
  // The set has exactly one member, the thread that pumps the queue here. A hook called straight
  // from the port's reading thread would add a second.
  EXPECT_EQ(hookThreads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(SerialTest, AChunkFiresOnlyForThePortNumberItWasReadOn)
{
  const std::string missing = q(dir_ + "/none");
  // The first port is closed; the second is live, under a newer number.
  ASSERT_EQ(run(std::string(kKeep) + "fun main() = _closeSIO _openSIO _channel " + missing + " nil @keep 0;;"), "0");
  // The script variable p holds the port after main returns, so it is still live when the chunks
  // are posted.
  ASSERT_EQ(run(std::string(kKeep) + "typeof p = SerialIO;;\n"
                                     "fun main() = set p = _openSIO _channel " + missing + " nil @keep 0; 0;;"),
            "0");
  const auto live = SerialTestLivePorts();
  ASSERT_EQ(live.size(), 1u);
  BufferedAsyncSerial* port = live.begin()->first;
  const uint64_t number = live.begin()->second;
  clearOutput();
  // Both chunks carry the address of the live port; only the number differs. An address can be
  // used again after a port is closed, so the number has to decide. The old chunk goes first, so
  // it would have been kept before the new one if it were let through.
  SerialTestPostChunk(port, number - 1, "old");
  SerialTestPostChunk(port, number, "new");
  ASSERT_TRUE(pumpUntil([&] { return !kept().empty(); }));
  turn();
  EXPECT_EQ(joinedKept(), "new");
  EXPECT_TRUE(lines().empty());
}

TEST_F(SerialTest, AChunkForAPortClosedBeforeItsFrameIsDroppedSilently)
{
  ASSERT_EQ(run(std::string(kKeep) + "typeof p = SerialIO;;\n"
                                     "fun main() = set p = _openSIO _channel " + q(dir_ + "/none") + " nil @keep 0; 0;;\n"
                                     "fun shut() = _closeSIO p;;"),
            "0");
  const auto live = SerialTestLivePorts();
  ASSERT_EQ(live.size(), 1u);
  SerialTestPostChunk(live.begin()->first, live.begin()->second, "late");
  ASSERT_EQ(call("shut"), 1);
  EXPECT_EQ(result, "0");
  EXPECT_TRUE(SerialTestLivePorts().empty());
  clearOutput();
  // An io_context that ran out of work stays stopped, and poll() would then return 0 without
  // running anything.
  queue_.restart();
  // One handler ran: the chunk was queued and discarded when its turn came, not lost earlier.
  EXPECT_EQ(queue_.poll(), 1u);
  EXPECT_TRUE(kept().empty());
  EXPECT_TRUE(lines().empty());
}

// ---- the port ------------------------------------------------------------------------------------

TEST(AsyncSerialTest, AShortNameResolvesToTheFirstPrefixWhoseDeviceOpens)
{
  const std::string dir = makeTempDir("serialnames");
  // Handed to the port in place of the default prefixes, so the search stays inside the test's
  // directory. The order of the list is the order of the search.
  const std::vector<std::string> prefixes = {dir + "/ttyS", dir + "/ttyUSB", dir + "/ttyACM"};
  PtyPair a, b;
  // ttyS0 does not exist yet, while ttyUSB0 and ttyACM0 both lead to a working line. The name "0"
  // must therefore skip the first prefix and stop at the second.
  b.linkAs(dir + "/ttyUSB0");
  b.linkAs(dir + "/ttyACM0");
  {
    CallbackAsyncSerial port("0", 9600, AsyncSerial::Parity(AsyncSerial::Parity::none), AsyncSerial::CharacterSize(8),
                             AsyncSerial::FlowControl(AsyncSerial::FlowControl::none),
                             AsyncSerial::StopBits(AsyncSerial::StopBits::one), prefixes);
    ASSERT_TRUE(waitUntil([&] { return port.isOpen(); }));
    EXPECT_EQ(port.portName(), dir + "/ttyUSB0");
  }
  fs::remove(dir + "/ttyUSB0");
  fs::remove(dir + "/ttyACM0");
  {
    // None opens: the attempt uses "0" itself and the next resolves again.
    CallbackAsyncSerial port("0", 9600, AsyncSerial::Parity(AsyncSerial::Parity::none), AsyncSerial::CharacterSize(8),
                             AsyncSerial::FlowControl(AsyncSerial::FlowControl::none),
                             AsyncSerial::StopBits(AsyncSerial::StopBits::one), prefixes);
    ASSERT_TRUE(waitUntil([&] { return port.attempts() >= 2; }));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.portName(), "0");
    a.linkAs(dir + "/ttyS0");
    ASSERT_TRUE(waitUntil([&] { return port.isOpen(); }));
    EXPECT_EQ(port.portName(), dir + "/ttyS0");
    // Kept for good: an unplug and a reopening keep the resolved name.
    a.unplug();
    ASSERT_TRUE(waitUntil([&] { return !port.isOpen(); }));
    // ttyUSB0 works before ttyS0 does again, so a port that resolved "0" afresh could settle on it
    // in between.
    b.linkAs(dir + "/ttyUSB0");
    PtyPair c;
    c.linkAs(dir + "/ttyS0");
    ASSERT_TRUE(waitUntil([&] { return port.isOpen(); }));
    EXPECT_EQ(port.portName(), dir + "/ttyS0");
  }
  {
    // Four characters or more: used as given, prefixes or not.
    b.linkAs(dir + "/ttyS1234");
    CallbackAsyncSerial port("1234", 9600, AsyncSerial::Parity(AsyncSerial::Parity::none),
                             AsyncSerial::CharacterSize(8), AsyncSerial::FlowControl(AsyncSerial::FlowControl::none),
                             AsyncSerial::StopBits(AsyncSerial::StopBits::one), prefixes);
    // ttyS1234 exists and would open, so two failed attempts show that the prefixes were not
    // tried.
    ASSERT_TRUE(waitUntil([&] { return port.attempts() >= 2; }));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.portName(), "1234");
  }
  removeTree(dir);
}

TEST(AsyncSerialTest, WritesQueuedDuringAWriteGoOutTogetherInOrder)
{
  PtyPair line;
  CallbackAsyncSerial port(line.slaveName(), 9600);
  ASSERT_TRUE(waitUntil([&] { return port.isOpen(); }));
  // More than the line holds: the first write stays in flight while the
  // peer reads nothing.
  const std::string big(1 << 20, 'x');
  port.writeString(big);
  // Without this wait the strings below could join the first write, and the count at the end would
  // differ.
  ASSERT_TRUE(waitUntil([&] { return port.writesStarted() == 1; }));
  // The lengths are given because a string built from the literal alone would end at its zero
  // byte.
  const std::vector<std::string> queued = {"one,", "two,", std::string("thr\0ee", 6), std::string("\0four", 5)};
  std::string tail;
  for (const std::string& s : queued) {
    port.writeString(s);
    tail += s;
  }
  // Reading lets the blocked first write finish, and the batch behind it can then start.
  EXPECT_EQ(line.receive(big.size() + tail.size()), big + tail);
  // One for the big string and one for the four queued ones together. Written one by one they
  // would make five.
  EXPECT_EQ(port.writesStarted(), 2u);
}

TEST(AsyncSerialTest, AnUnpluggedLineDropsWhatWasQueuedAndReopensUnderItsName)
{
  const std::string dir = makeTempDir("serialunplug");
  const std::string device = dir + "/ttyK";
  // On the heap so that the peer can be destroyed in the middle of the test, which hangs up the
  // line.
  auto first = std::make_unique<PtyPair>();
  first->linkAs(device);
  // The lock and the string are declared before the port and so destroyed after it: its thread may
  // call the callback until the port is gone.
  std::mutex readLock;
  std::string read;
  CallbackAsyncSerial port(device, 9600);
  port.setCallback([&](const char* bytes, size_t n) {
    std::lock_guard<std::mutex> hold(readLock);
    read.append(bytes, n);
  });
  ASSERT_TRUE(waitUntil([&] { return port.isOpen(); }));
  // A write the peer never takes, and more queued behind it.
  port.writeString(std::string(1 << 20, 'x'));
  ASSERT_TRUE(waitUntil([&] { return port.writesStarted() == 1; }));
  port.writeString("queued");
  first.reset();
  ASSERT_TRUE(waitUntil([&] { return !port.isOpen(); }));
  PtyPair second;
  second.linkAs(device);
  ASSERT_TRUE(waitUntil([&] { return port.isOpen(); }));
  EXPECT_EQ(port.portName(), device);
  port.writeString("fresh");
  // The first five bytes the new peer gets. A rest of the big write or "queued" would arrive ahead
  // of them.
  EXPECT_EQ(second.receive(5), "fresh");  // nothing queued before the unplug
  second.send("back");
  // The callback was set once, before the unplug, and still receives after the reopening.
  EXPECT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> hold(readLock);
    return read == "back";
  }));
  removeTree(dir);
}

TEST(AsyncSerialTest, TheReadQueueIsEmptyBetweenPostedChunksAndHoldsWhatNoPosterTakes)
{
  PtyPair line;
  line.send("waiting");
  {
    std::mutex seenLock;
    std::string seen;
    // With a function to post to, each chunk is moved out of the queue and handed over. The inner
    // scope ends this port before the next one opens the same line, as two readers would share the
    // bytes between them.
    BufferedAsyncSerial port(line.slaveName(), 9600, AsyncSerial::Parity(AsyncSerial::Parity::none),
                             AsyncSerial::CharacterSize(8), AsyncSerial::FlowControl(AsyncSerial::FlowControl::none),
                             AsyncSerial::StopBits(AsyncSerial::StopBits::one), kSerialPrefixes,
                             [&](BufferedAsyncSerial*, std::string&& bytes) {
                               std::lock_guard<std::mutex> hold(seenLock);
                               seen += bytes;
                             });
    ASSERT_TRUE(waitUntil([&] {
      std::lock_guard<std::mutex> hold(seenLock);
      return seen == "waiting";  // on the line before the port was made: read at once
    }));
    line.send(" first chunk");
    ASSERT_TRUE(waitUntil([&] {
      std::lock_guard<std::mutex> hold(seenLock);
      return seen == "waiting first chunk";
    }));
    EXPECT_EQ(port.readString(), "");
    EXPECT_TRUE(port.read().empty());
  }
  // No function to post to, so the bytes stay in the queue until a read call takes them.
  BufferedAsyncSerial port(line.slaveName(), 9600);
  line.send("one\ntwo");  // one write, read as one chunk
  std::string first;
  // The delimiter is taken out of the queue but not returned: "one\ntwo" gives "one" and leaves
  // "two".
  ASSERT_TRUE(waitUntil([&] { return !(first = port.readStringUntil("\n")).empty(); }));
  EXPECT_EQ(first, "one");
  // A delimiter not in the queue gives "" and keeps the queue.
  EXPECT_EQ(port.readStringUntil("never"), "");
  EXPECT_EQ(port.readStringUntil(""), "");
  // Zeroed, since read() is asked for two bytes and the string built from them below needs a
  // terminator.
  char two[8] = {};
  EXPECT_EQ(port.read(two, 2), 2u);
  EXPECT_EQ(std::string(two), "tw");
  EXPECT_EQ(port.readString(), "o");
  std::vector<char> v = {'a', 'b', 'c'};
  // The result is the position of the match, or end(), here 3, when there is none. An empty string
  // counts as not found, and so does "cd", whose first character matches at the very end with
  // nothing after it.
  EXPECT_EQ(BufferedAsyncSerial::findStringInVector(v, "bc") - v.begin(), 1);
  EXPECT_EQ(BufferedAsyncSerial::findStringInVector(v, "") - v.begin(), 3);
  EXPECT_EQ(BufferedAsyncSerial::findStringInVector(v, "cd") - v.begin(), 3);
}

TEST(AsyncSerialTest, AnAttemptWaitsAfterAFailureAndClosesAPortItCouldNotSetUp)
{
  PtyPair line;
  // Pseudo-terminals refuse seven data bits: the device opens, its set-up
  // fails, every attempt.
  CallbackAsyncSerial port(line.slaveName(), 9600, AsyncSerial::Parity(AsyncSerial::Parity::none),
                           AsyncSerial::CharacterSize(7));
  ASSERT_TRUE(waitUntil([&] { return port.attempts() >= 2; }));
  const auto second = Clock::now();
  // Taken after failed attempts have been made, so that a descriptor left open by each further one
  // would show as a higher count below.
  const size_t descriptors = openDescriptors();
  ASSERT_TRUE(waitUntil([&] { return port.attempts() >= 5; }));
  // Three waits at least, less the moment it took to see the second attempt.
  EXPECT_GE(Clock::now() - second, 2 * kSerialRetryInterval) << "attempts follow each other without a pause";
  EXPECT_EQ(openDescriptors(), descriptors);
  EXPECT_FALSE(port.isOpen());
}

}  // namespace
