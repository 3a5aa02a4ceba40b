// Bytes a device sends through the serial plug-in, on a machine with the
// plug-in loaded through a real function table: a script opens a port with
// _openSIO on the slave side of a pseudo-terminal pair, with the line
// settings the input gives (or nil ones), and this target, at the master
// side, writes the stream in pieces, each once the script was handed every
// byte before it. The read events run here as the VM thread runs them, and
// fire the script's read callback, which keeps what it got and, as the
// input chooses, writes it back with _writeSIO or closes the port with
// _closeSIO; at the end the line may be unplugged, which the port must
// notice. What the script got must be the stream in order, each chunk with
// its own length (up to the close, when it closes), and what came back
// must be what it wrote; the stack is as before every event.
//
// Input: a mode byte (bits 0-1: 1 the callback writes back, 2 it closes the
// port; bit 2: nil settings; bit 3: the line is unplugged after the
// stream), the settings [baud rate (4 bytes, little endian), parity code,
// character size, stop code (a signed byte each)], three piece lengths used
// in turn (0: the rest at once), then the stream.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>

#include "fuzz/fuzz_support.h"
#include "kernel/compiler/codegen.h"
#include "kernel/definitions.h"
#include "kernel/environment.h"
#include "kernel/event.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "kernel/settings.h"
#include "kernel/strings.h"
#include "kernel/vm/interpreter.h"
#include "launcher/plugin_registry.h"
#include "launcher/service.h"
#include "plugins/plugin.h"
#include "plugins/serialio/serialio_plugin.h"
#include "support/config.h"

extern const PluginEntry kivoPlugin_serialio;

namespace {

constexpr int32_t kChannel = ITOO(7);
constexpr size_t kMaxStream = 1 << 16;
// Wall-clock bounds of the waits for the port: far beyond what a sound
// port needs; a wait that runs out is a finding.
constexpr auto kWait = std::chrono::seconds(5);

enum { M_KEEP, M_ECHO, M_CLOSE };

// What the script's callback was handed.
struct Got {
  std::string bytes;
  size_t chunks = 0;
} got;

int gotNative(Mmachine* m)
{
  const int32_t n = MMpull(m);
  const int32_t data = MMpull(m);
  if (data == NIL || n == NIL) abort();
  const int32_t size = MMsizestr(m, OTOP(data));
  if (OTOI(n) != size || size <= 0) abort();  // every chunk holds bytes, and says how many
  got.bytes.append(MMstartstr(m, OTOP(data)), static_cast<size_t>(size));
  got.chunks++;
  return MMpush(m, ITOO(0));
}
int channelNative(Mmachine* m) { return MMpush(m, kChannel); }

const NativeDefinition kNatives[] = {
    {"I", -3, nullptr, nullptr},
    {"S", -3, nullptr, nullptr},
    {"Chn", -3, nullptr, nullptr},
    {"_channel", 0, "fun [] Chn", channelNative},
    {"_got", 2, "fun [S I] I", gotNative},
};

constexpr const char* kScript =
    "typeof port = SerialIO;;\n"
    "fun got(p, mode, data, n) = _got data n;\n"
    "  if mode == 1 then _writeSIO p data else if mode == 2 then _closeSIO p else 0;;\n"
    "fun openWith(name, baud, parity, size, stop, mode) =\n"
    "  set port = _openSIO _channel name [baud parity size stop] @got mode; if port == nil then 0 else 1;;\n"
    "fun openPlain(name, mode) = set port = _openSIO _channel name nil @got mode; if port == nil then 0 else 1;;\n";

class SerialRun {
 public:
  SerialRun()
  {
    KIVOresetLauncher();
    FZquiet();
    MAX_TAPE_SIZE = 1 << 22;
    KIVOBaseSettings();
    PKinstallCompiler();
    OBJinit();
    got = Got();
    memset(&m, 0, sizeof m);
    if (MMinimachine(&m, 1 << 16) != 0) abort();
    for (int i = 0; i < MM_GLOBAL_COUNT; i++) MMpushNoGC(&m, NIL);
    m.stackBottom = m.pp;
    MMpush(&m, NIL);  // the environment the packages join
    envSlot_ = m.pp;
    if (PKhardpak2(&m, "fuzz", static_cast<int>(sizeof kNatives / sizeof kNatives[0]), kNatives) != 0) abort();
    SCinitCBm(&table_);
    table_.slot[31] = reinterpret_cast<void*>(&FZdropLine);
    if (kivoPlugin_serialio.load(&m, &table_) != 0) abort();
    m.pp = envSlot_;
    if (BLG_PKloaderS(&m, kScript, "serial") != 0) abort();
    m.pp = envSlot_;
    saved_ = OBJservice;
    OBJservice = {&queue_, nullptr, nullptr, nullptr, nullptr};
    mm = &m;
    int slave = -1;
    char name[128] = {};
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) abort();
    slave_ = slave;
    slaveName_ = name;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
  }
  ~SerialRun()
  {
    OBJdelChn(&m, kChannel);  // the object goes, and its port with it
    turn();                   // chunks read before the close find no port
    kivoPlugin_serialio.unload();
    if (master_ >= 0) close(master_);
    close(slave_);
    OBJservice = saved_;
    mm = nullptr;
    m.pp = envSlot_;
    MMfreetape(&m);
    OBJinit();
  }
  SerialRun(const SerialRun&) = delete;
  SerialRun& operator=(const SerialRun&) = delete;

  // Calls a script function over the slave's name and integers; its
  // integer result, -1 when the call failed.
  int call(const char* name, std::initializer_list<int32_t> ints)
  {
    m.pp = envSlot_;
    if (Mpushstrblocn(&m, slaveName_.data(), static_cast<int32_t>(slaveName_.size())) != 0) return -1;
    for (int32_t i : ints) MMpush(&m, ITOO(i));
    const int32_t v = Msearchinpak(&m, m.tapeEnd[envSlot_], name);
    if (v < 0) abort();
    MMpush(&m, MMfetch(&m, v, VAR_VALUE));
    const int rc = Minterpreter(&m);
    const int32_t r = MMget(&m, 0);
    m.pp = envSlot_;
    return rc == 1 && r != NIL && !ISREF(r) ? OTOI(r) : -1;
  }

  // The port the script opened, once its first attempt to open the device
  // ended; null when it is not open then.
  BufferedAsyncSerial* openPort()
  {
    const auto live = SerialTestLivePorts();
    if (live.size() != 1) abort();
    BufferedAsyncSerial* port = live.begin()->first;
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (port->attempts() == 0) {
      if (std::chrono::steady_clock::now() > end) {
        fprintf(stderr, "fuzz: the port never tried its device\n");
        abort();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return port->isOpen() ? port : nullptr;
  }

  // Runs the events posted so far, each from the same stack height.
  void turn()
  {
    while (runOne(std::chrono::milliseconds(0))) {
    }
  }
  // Runs events as they come and reads what the port wrote back, until
  // done() holds; false when kWait passed first.
  template <typename Done>
  bool pumpUntil(Done done)
  {
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      runOne(std::chrono::milliseconds(2));
      drainMaster();
    }
    return true;
  }
  // Writes a piece at the master side; what does not fit waits for the
  // port to read, unless stop() holds.
  template <typename Stop>
  bool send(const std::string& piece, Stop stop)
  {
    size_t sent = 0;
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (sent < piece.size() && !stop()) {
      const ssize_t n = write(master_, piece.data() + sent, piece.size() - sent);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (std::chrono::steady_clock::now() > end) return false;
      runOne(std::chrono::milliseconds(1));
      drainMaster();
    }
    return true;
  }

  // Closes the master side: the port reading the slave sees the line end.
  void unplug()
  {
    close(master_);
    master_ = -1;
  }

  std::string echoed;

 private:
  bool runOne(std::chrono::milliseconds wait)
  {
    const int32_t pp = m.pp;
    const size_t ran = wait.count() ? queue_.run_one_for(wait) : queue_.poll_one();
    if (m.pp != pp) {
      fprintf(stderr, "fuzz: a read event left the stack at %d, not %d\n", m.pp, pp);
      abort();
    }
    return ran != 0;
  }
  void drainMaster()
  {
    char buffer[4096];
    ssize_t n;
    while (master_ >= 0 && (n = read(master_, buffer, sizeof buffer)) > 0) echoed.append(buffer, static_cast<size_t>(n));
  }

  Mmachine m;
  CBmachine table_;
  int32_t envSlot_ = 0;
  boost::asio::io_context queue_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{queue_.get_executor()};
  OBJserviceQueues saved_{};
  int master_ = -1, slave_ = -1;
  std::string slaveName_;
};

int32_t i32at(const uint8_t* d)
{
  return static_cast<int32_t>(d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24);
}

void serialOne(const uint8_t* data, const std::string& stream)
{
  const int mode = data[0] & 3;
  const bool nilSettings = data[0] & 4, unplug = data[0] & 8;
  SerialRun run;
  // The baud rate as a script integer can hold it.
  const int32_t baud = OTOI(ITOO(i32at(data + 1)));
  const int32_t parity = static_cast<int8_t>(data[5]), size = static_cast<int8_t>(data[6]),
                stop = static_cast<int8_t>(data[7]);
  const int opened = nilSettings ? run.call("openPlain", {mode}) : run.call("openWith", {baud, parity, size, stop, mode});
  if (opened != 1) return;  // settings no port could take
  BufferedAsyncSerial* port = run.openPort();
  if (!port) return;  // settings this device does not take
  FZpieces pieces{stream, {data[8], data[9], data[10]}};
  std::string piece;
  size_t sent = 0;
  while (pieces.next(&piece)) {
    const auto closed = [&] { return mode == M_CLOSE && got.chunks > 0; };
    if (closed()) break;
    if (!run.send(piece, closed)) {
      fprintf(stderr, "fuzz: the port stopped reading\n");
      abort();
    }
    sent += piece.size();
    const bool all = run.pumpUntil([&] { return got.bytes.size() >= sent || closed(); });
    if (!all) {
      fprintf(stderr, "fuzz: %zu of %zu bytes reached the script\n", got.bytes.size(), sent);
      abort();
    }
  }
  if (got.bytes.size() > sent || stream.compare(0, got.bytes.size(), got.bytes) != 0) abort();
  if (mode == M_CLOSE) {
    if (got.chunks > 1) abort();  // nothing fires once the port is closed
    return;
  }
  if (got.bytes.size() != stream.size()) abort();
  if (mode == M_ECHO && !run.pumpUntil([&] { return run.echoed.size() >= got.bytes.size(); })) {
    fprintf(stderr, "fuzz: %zu of %zu bytes came back\n", run.echoed.size(), got.bytes.size());
    abort();
  }
  if (run.echoed != (mode == M_ECHO ? got.bytes : std::string())) abort();
  if (unplug) {
    run.unplug();
    if (!run.pumpUntil([&] { return !port->isOpen(); })) {
      fprintf(stderr, "fuzz: the port never saw the line end\n");
      abort();
    }
    if (got.bytes != stream) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 11 || size - 11 > kMaxStream) return 0;
  const std::string stream(reinterpret_cast<const char*>(data + 11), size - 11);
  FZonVmStack([&] { serialOne(data, stream); });
  return 0;
}
