// The "serialio" plug-in: the package "serialIO.pkg-1.0", serial ports as
// script objects of type SerialIO (a pointer block holding the
// BufferedAsyncSerial, whose address is also the object's handle). Every
// chunk a port reads reaches the script as a posted event that fires the
// port's read reflex on the VM thread.
//
// Invariants: each port has a number never used again; a posted chunk
// carries it, and its hook fires only while a live port with that address
// has that number (a port reopened in its own callback may get the old
// address). Posted chunks are owned by the plug-in until their hook runs, so
// those never handled are freed at unload.
#include <termios.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "plugins/plugin_outbox.h"
#include "plugins/plugin_table.h"
#include "plugins/serialio/async_serial.h"
#include "plugins/serialio/serialio_plugin.h"

namespace {

PluginKernel ww;

constexpr int SERIALKIVO_NB_CB = 1;
constexpr int KIVO_SERIAL_READ_CB = 0;

struct SerialChunk {
  uint64_t port;  // the number of the port that read it
  std::string bytes;
};

// The plug-in's state, reset at load; VM thread only.
struct SerialState {
  int OBJSERIALKIVO = -1;
  int SERIAL_READ_CB = -1;
  uint64_t lastPort = 0;
  std::map<BufferedAsyncSerial*, uint64_t> live;  // port -> its number
  void reset() { *this = SerialState(); }
};
SerialState S;

// Chunks posted and not handled yet, by number (the event's second word).
PluginOutbox<SerialChunk> outbox;

int64_t handleOf(BufferedAsyncSerial* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

void postChunk(int eventNumber, BufferedAsyncSerial* port, uint64_t number, std::string&& bytes)
{
  const int64_t id = outbox.put(std::make_unique<SerialChunk>(SerialChunk{number, std::move(bytes)}));
  ww.OBJpostEvent(eventNumber, handleOf(port), id);
}

std::unique_ptr<SerialChunk> takeChunk(int64_t id) { return outbox.take(id); }

// Drops n arguments and leaves v as the one result.
int result(Mmachine* m, int n, int32_t v)
{
  for (int i = 1; i < n; i++) ww.MMpull(m);
  ww.MMset(m, 0, v);
  return 0;
}

int destroySerialIO(Mmachine* m, int64_t, int32_t value)
{
  if (auto* port = static_cast<BufferedAsyncSerial*>(ww.MMreadPointer(m, value))) {
    S.live.erase(port);
    delete port;  // closes the device and joins the port's thread
    ww.MMclearPointer(m, value);
  }
  return 0;
}

int getSerialReadCb(Mmachine* m, int64_t handle, int64_t id)
{
  std::unique_ptr<SerialChunk> chunk = takeChunk(id);
  if (!chunk || handle == 0) return 0;
  auto it = S.live.find(reinterpret_cast<BufferedAsyncSerial*>(static_cast<intptr_t>(handle)));
  if (it == S.live.end() || it->second != chunk->port) return 0;  // a port closed since
  const int32_t pp = m->pp;
  if (ww.OBJbeginreflex(m, S.OBJSERIALKIVO, handle, KIVO_SERIAL_READ_CB) != 0) return 0;
  const int32_t n = static_cast<int32_t>(chunk->bytes.size());
  int rc = ww.Mpushstrblocn(m, chunk->bytes.data(), n);
  if (rc == 0) rc = ww.MMpush(m, ITOO(n));
  if (rc != 0) {
    m->pp = pp;  // nothing of the half-made call stays on the stack
    return rc;
  }
  return ww.OBJcallreflex(m, 2);
}

}  // namespace

bool SerialSettings::check(std::string* refusal) const
{
  // Each setting is stored on a scratch terminal as the port would store it:
  // what fails here would fail every attempt to open the port.
  termios scratch{};
  boost::system::error_code ec;
  if (characterSize < 5 || characterSize > 8) {
    *refusal = "\n_openSIO error : character size " + std::to_string(characterSize) + " not supported...\n";
    return false;
  }
  boost::asio::serial_port_base::baud_rate(baudRate).store(scratch, ec);
  if (ec) {
    *refusal = "\n_openSIO error : baud rate " + std::to_string(baudRate) + " not supported...\n";
    return false;
  }
  stopBits().store(scratch, ec);
  if (ec) {
    *refusal = "\n_openSIO error : stop bits code " + std::to_string(stopCode) + " not supported...\n";
    return false;
  }
  return true;
}

AsyncSerial::Parity SerialSettings::parity() const
{
  return AsyncSerial::Parity(parityCode == 1   ? AsyncSerial::Parity::odd
                             : parityCode == 2 ? AsyncSerial::Parity::even
                                               : AsyncSerial::Parity::none);
}

AsyncSerial::StopBits SerialSettings::stopBits() const
{
  return AsyncSerial::StopBits(stopCode == 2   ? AsyncSerial::StopBits::two
                               : stopCode == 3 ? AsyncSerial::StopBits::onepointfive
                                               : AsyncSerial::StopBits::one);
}

BufferedAsyncSerial* SerialSettings::makePort(const std::string& name, BufferedAsyncSerial::Poster poster,
                                              std::vector<std::string> prefixes) const
{
  return new BufferedAsyncSerial(name, static_cast<unsigned int>(baudRate), parity(),
                                 AsyncSerial::CharacterSize(static_cast<unsigned int>(characterSize)),
                                 AsyncSerial::FlowControl(AsyncSerial::FlowControl::none), stopBits(),
                                 std::move(prefixes), std::move(poster));
}

namespace {

// _openSIO (channel, name, settings, callback, user value).
int _openSIO(Mmachine* m)
{
  const int32_t callback = ww.MMget(m, 1), settings = ww.MMget(m, 2), name = ww.MMget(m, 3);
  if (name == NIL) {
    ww.MMechostr(16, "\n_openSIO error : IO device name is nil...\n");
    return result(m, 5, NIL);
  }
  SerialSettings s;
  if (settings != NIL) {
    const int32_t t = OTOP(settings);
    s.baudRate = OTOI(ww.MMfetch(m, t, 0));
    s.parityCode = OTOI(ww.MMfetch(m, t, 1));
    s.characterSize = OTOI(ww.MMfetch(m, t, 2));
    s.stopCode = OTOI(ww.MMfetch(m, t, 3));
  }
  if (callback == NIL) {
    ww.MMechostr(0, "\n_openSIO error : reading callback is nil...\n");
    return result(m, 5, NIL);
  }
  std::string refusal;
  if (!s.check(&refusal)) {
    ww.MMechostr(16, "%s", refusal.c_str());
    return result(m, 5, NIL);
  }
  ww.MMechostr(0, "_openSIO : new SerialIO\n");
  const std::string device(ww.MMstartstr(m, OTOP(name)), static_cast<size_t>(ww.MMsizestr(m, OTOP(name))));
  const uint64_t number = ++S.lastPort;
  const int event = S.SERIAL_READ_CB;
  BufferedAsyncSerial* port = s.makePort(
      device, [event, number](BufferedAsyncSerial* p, std::string&& bytes) { postChunk(event, p, number, std::move(bytes)); });
  if (ww.MMpushPointer(m, port) != 0) {
    delete port;
    result(m, 5, NIL);
    return -1;
  }
  // Stack (bottom up): channel name settings callback user block. Moved,
  // with no allocation between a read and its store, to callback user
  // channel block for OBJcreate, then to object callback user for the reflex.
  {
    const int32_t chn = ww.MMget(m, 5), cb = ww.MMget(m, 2), uv = ww.MMget(m, 1), block = ww.MMget(m, 0);
    ww.MMset(m, 5, cb);
    ww.MMset(m, 4, uv);
    ww.MMset(m, 3, chn);
    ww.MMset(m, 2, block);
    ww.MMpull(m);
    ww.MMpull(m);
  }
  const int status = ww.OBJcreate(m, S.OBJSERIALKIVO, handleOf(port), -1, 0);
  if (status != 0) {
    delete port;
    result(m, 4, NIL);
    return status;
  }
  S.live[port] = number;
  {
    const int32_t obj = ww.MMget(m, 0), uv = ww.MMget(m, 1), cb = ww.MMget(m, 2);
    ww.MMset(m, 2, obj);
    ww.MMset(m, 1, cb);
    ww.MMset(m, 0, uv);
  }
  return ww.OBJaddreflex(m, S.OBJSERIALKIVO, KIVO_SERIAL_READ_CB);
}

int _closeSIO(Mmachine* m)
{
  const int32_t obj = ww.MMget(m, 0);
  if (obj == NIL) {
    ww.MMechostr(16, "_closeSIO : SerialIO NIL\n");
    return 0;  // nil stays as the result
  }
  ww.OBJdelTM(m, S.OBJSERIALKIVO, obj);
  ww.MMset(m, 0, ITOO(0));
  return 0;
}

int _writeSIO(Mmachine* m)
{
  const int32_t text = ww.MMget(m, 0), obj = ww.MMget(m, 1);
  auto* port = obj == NIL ? nullptr : static_cast<BufferedAsyncSerial*>(ww.MMreadPointer(m, obj));
  if (!port || text == NIL) return result(m, 2, NIL);
  // The string's whole stored length: zero bytes are data too.
  port->write(ww.MMstartstr(m, OTOP(text)), static_cast<size_t>(ww.MMsizestr(m, OTOP(text))));
  return result(m, 2, ITOO(0));
}

const NativeDefinition sSerialDef[] = {
    {"_openSIO", 5, "fun [Chn S [I I I I] fun [SerialIO u0 S I] I u0] SerialIO", _openSIO},
    {"_closeSIO", 1, "fun [SerialIO] I", _closeSIO},
    {"_writeSIO", 2, "fun [SerialIO S] I", _writeSIO},
};

int LoadSerialIO(Mmachine* m)
{
  ww.MMechostr(2, "\n");
  ww.MMechostr(2, " > Loading SerialIO Support\n");
  S.OBJSERIALKIVO = ww.OBJregister(SERIALKIVO_NB_CB, 0, destroySerialIO, "SerialIO");
  S.SERIAL_READ_CB = ww.OBJgetUserEvent();
  ww.OBJdefEvent(S.SERIAL_READ_CB, getSerialReadCb);
  const int rc = ww.PKhardpak2(m, "serialIO.pkg-1.0", sizeof sSerialDef / sizeof sSerialDef[0], sSerialDef);
  ww.MMechostr(2, " > Successfully Loaded\n\n");
  return rc;
}

}  // namespace

int KivoSerialIOLoadPlugin(Mmachine* m, CBmachine* table)
{
  ww.bind(table);
  S.reset();
  LoadSerialIO(m);
  return 0;
}

int KivoSerialIOUnloadPlugin()
{
  ww.MMechostr(2, "\n > Unloading SerialIO Support\n");
  // Every object is gone by now, and with it its port; a port left (its
  // object never made) still has a thread to join.
  for (auto& [port, number] : S.live) delete port;
  S.live.clear();
  outbox.clear();
  ww.MMechostr(2, " > Successfully unloaded\n\n");
  return 0;
}

void SerialTestPostChunk(BufferedAsyncSerial* port, uint64_t number, const std::string& bytes)
{
  postChunk(S.SERIAL_READ_CB, port, number, std::string(bytes));
}

std::map<BufferedAsyncSerial*, uint64_t> SerialTestLivePorts() { return S.live; }

KIVO_PLUGIN(serialio) = {
    .name = "serialio",
    .load = KivoSerialIOLoadPlugin,
    .unload = KivoSerialIOUnloadPlugin};
