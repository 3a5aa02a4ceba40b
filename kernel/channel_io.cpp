// The channel layer's side of the sockets: socket events, the reader and
// its control messages, the outgoing queue and its writers, accepting.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "kernel/channel.h"
#include "kernel/command.h"
#include "kernel/errors.h"
#include "kernel/event.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/socketlist.h"
#include "kernel/strings.h"
#include "kernel/timer.h"
#include "support/config.h"
#include "support/log.h"

static const char* const kSource = "channel_io.cpp";

// The connection block of the current channel, or -1.
static int32_t currentFifo(Mmachine* m)
{
  int32_t chn = MMgetglobal(m, MM_GLOBAL_CHANNEL);
  if (!ISREF(chn)) return -1;
  int32_t fifo = MMfetch(m, OTOP(chn), CHN_FIFO);
  return ISREF(fifo) ? OTOP(fifo) : -1;
}
static int32_t field(Mmachine* m, int f) { return MMfetch(m, currentFifo(m), f); }
static void setField(Mmachine* m, int f, int32_t v) { MMstore(m, currentFifo(m), f, v); }

// Makes the channel of id current again after code that may have changed
// or destroyed it; false when it is gone.
static bool reselect(Mmachine* m, int id)
{
  if (id == -1) return ISREF(MMgetglobal(m, MM_GLOBAL_CHANNEL));
  int32_t chn = channelIndexLookup(m, id);
  if (!ISREF(chn)) return false;
  MMsetglobal(m, MM_GLOBAL_CHANNEL, chn);
  return true;
}

// ---- reading ----------------------------------------------------------------------

// "@c" is believed only from this machine or the forced address.
static bool peerIsLocal(Mmachine* m)
{
  int32_t name = field(m, FIFO_SOCKNAME);
  if (!ISREF(name)) return false;
  std::string peer(MMstartstr(m, OTOP(name)), static_cast<size_t>(MMsizestr(m, OTOP(name))));
  peer = peer.substr(0, peer.find(':'));
  return peer == "127.0.0.1" || (forcedIP[0] && peer == forcedIP);
}

static int control(Mmachine* m, int id, const std::string& text)
{
  if (text.compare(0, 4, "__@c") == 0) {
    if (!KivoSuper || !peerIsLocal(m)) return 0;
    int capacity = 0;
    for (size_t i = 4; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++)
      capacity = capacity * 10 + (text[i] - '0');
    setField(m, FIFO_CAPACITY, ITOO(capacity));
    return SCchecksum(m);
  }
  if (text.compare(0, 4, "__@k") == 0) {
    if (KivoSuper || socklife == 0 || id != socklife) return 0;
    return SCkilllast(m);
  }
  if (text.compare(0, 33, "__@ProxyHttpRequestAuthentication") == 0) {
    if (!KivoSuper || !SCnet.proxyGetAuth) return 0;
    return SCnet.proxyGetAuth(m, text.c_str());
  }
  if (text.compare(0, 26, "__@ProxyHttpAuthentication") == 0)
    return SCnet.proxySetAuth ? SCnet.proxySetAuth(m, text.c_str()) : 0;
  return 0;
}

// Runs one whole message, the line "__" and its text up to the text's
// first NUL (`size` bytes); the text is copied before anything runs, so it
// may lie in the heap.
static int runMessage(Mmachine* m, int id, const char* text, size_t size)
{
  std::string line;
  line.reserve(size + 2);
  line.append("__").append(text, size);
  int r = line.size() > 2 && line[2] == '@' ? control(m, id, line) : SCexecreceived(m, std::move(line));
  if (r != 0) return r;
  return reselect(m, id) ? 0 : 1;
}

// Runs a message whose text (`size` bytes, then its NUL) lies whole in a read
// buffer outside the heap, after its two length bytes: they become the
// line's "__", so the line runs where it lies. A control message, or one
// whose first length byte came in an earlier read, takes the copying way.
static int runMessageInPlace(Mmachine* m, int id, char* text, size_t size, bool lengthBefore)
{
  if (!lengthBefore || size == 0 || text[0] == '@') return runMessage(m, id, text, size);
  char* line = text - 2;
  line[0] = line[1] = '_';
  if (int r = SCexecreceivedInPlace(m, line); r != 0) return r;
  return reselect(m, id) ? 0 : 1;
}

// One message is complete in the receive buffer: run it.
static int complete(Mmachine* m, int id)
{
  const int32_t buf = OTOP(field(m, FIFO_BUFFER));
  const int32_t end = OTOI(field(m, FIFO_END));
  const char* text = reinterpret_cast<const char*>(MMstart(m, buf)) + 2;
  const size_t size = strnlen(text, static_cast<size_t>(end - 2));  // the text ends at its NUL
  setField(m, FIFO_BUFFER, NIL);
  setField(m, FIFO_READER, ITOO(0));
  return runMessage(m, id, text, size);
}

// Feeds bytes to the reader; 0 to go on, non-zero to drop the rest of the
// chunk (negative: an error to report).
static int readBytes(Mmachine* m, int id, unsigned char* bytes, int n)
{
  for (int i = 0; i < n;) {
    const int reader = OTOI(field(m, FIFO_READER));
    if (reader == 0) {
      setField(m, FIFO_END, ITOO(bytes[i++]));
      setField(m, FIFO_READER, ITOO(1));
    } else if (reader == 1) {
      const int length = OTOI(field(m, FIFO_END)) + 256 * bytes[i++];
      if (length < 1 || length > SC_MESSAGE_MAX) {
        MMechostr(2, "Comm : bad message size %x\n", 2 * length + 4);
        // The stream cannot be followed past a bad length: the channel goes.
        setField(m, FIFO_READER, ITOO(0));
        const int r = SCchanneldown(m);
        return r != 0 ? r : 1;
      }
      if (n - i >= length) {
        // A message whole in this chunk runs from it: no receive buffer. Its
        // text ends at its NUL; one without a NUL inside its length is
        // copied, as the line needs one after it.
        char* text = reinterpret_cast<char*>(bytes + i);
        const size_t size = strnlen(text, static_cast<size_t>(length));
        const bool lengthBefore = i >= 2;
        i += length;
        setField(m, FIFO_READER, ITOO(0));
        const int r = size < static_cast<size_t>(length) ? runMessageInPlace(m, id, text, size, lengthBefore)
                                                          : runMessage(m, id, text, size);
        if (r != 0) return r;
        continue;
      }
      const int32_t p = MMmalloc(m, (length + 2 + 1 + 3) / 4, MM_RAW);
      if (p < 0) return MERRMEM;
      if (!reselect(m, id)) return 1;
      char* start = reinterpret_cast<char*>(MMstart(m, p));
      start[0] = start[1] = '_';
      start[length + 2] = 0;
      setField(m, FIFO_BUFFER, PTOO(p));
      setField(m, FIFO_WRITEPOS, ITOO(2));
      setField(m, FIFO_END, ITOO(length + 2));
      setField(m, FIFO_READER, ITOO(2));
    } else {
      const int pos = OTOI(field(m, FIFO_WRITEPOS));
      const int end = OTOI(field(m, FIFO_END));
      const int take = end - pos < n - i ? end - pos : n - i;
      memcpy(reinterpret_cast<char*>(MMstart(m, OTOP(field(m, FIFO_BUFFER)))) + pos, bytes + i,
             static_cast<size_t>(take));
      i += take;
      setField(m, FIFO_WRITEPOS, ITOO(pos + take));
      if (pos + take == end)
        if (int r = complete(m, id); r != 0) return r;
    }
  }
  return 0;
}

static int readChunk(Mmachine* m, int id, char* bytes, int n, const char* sender)
{
  if (!ISREF(MMgetglobal(m, MM_GLOBAL_CHANNEL))) {
    MMechostr(2, "Nil environment\n");
    return merrlog(__LINE__, kSource, MERRSYN);
  }
  if (currentFifo(m) < 0) return 0;
  const int32_t state = field(m, FIFO_STATE);
  if (state == FIFO_DATAGRAM) {
    if (Mpushstrbloc(m, sender ? sender : "") < 0) return MERRMEM;
    setField(m, FIFO_SOCKNAME, MMpull(m));
    if (n < 2) return 0;
    const int length = static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8;
    if (n != length + 2) return 0;
    std::string line = "__" + std::string(bytes + 2, static_cast<size_t>(n - 2));
    line = line.c_str();
    MMechostr(16, "buffer : %s\n", line.c_str());
    return SCexecreceived(m, std::move(line));
  }
  if (state == FIFO_NEW) {
    if (int r = SCexeccomm(m, "_connected"); r != 0) return r;
    if (!reselect(m, id) || SCgetsocket(m, MMgetglobal(m, MM_GLOBAL_CHANNEL)) == -1) return 0;
    setField(m, FIFO_STATE, FIFO_CONNECTED);
  }
  const int r = readBytes(m, id, reinterpret_cast<unsigned char*>(bytes), n);
  return r < 0 ? r : 0;
}

int SCread(Mmachine* m, int id, char* bytes, int n, const char* sender)
{
  const int32_t pp = m->pp;
  const int r = readChunk(m, id, bytes, n, sender);
  m->pp = pp;
  m->errorFlag = r;
  return r;
}

// ---- the queue and the writers ------------------------------------------------------

void SCproblemSock(int id)
{
  MMechostr(1, "problemSock %d\n", id);
  if (SCnet.postclose) SCnet.postclose(id);
}

static int writeQueue(Mmachine* m, bool async)
{
  if (!ISREF(MMgetglobal(m, MM_GLOBAL_CHANNEL))) {
    MMechostr(2, "Nil environment\n");
    return merrlog(__LINE__, kSource, MERRSYN);
  }
  if (currentFifo(m) < 0) return 0;
  const int id = OTOI(field(m, FIFO_SOCKET));
  if (id < 0) return 0;
  const int32_t state = field(m, FIFO_STATE);
  if (state == FIFO_DATAGRAM) return 0;
  if (state == FIFO_NEW) {
    if (int r = SCexeccomm(m, "_connected"); r != 0) return r;
    if (!reselect(m, id) || SCgetsocket(m, MMgetglobal(m, MM_GLOBAL_CHANNEL)) == -1) return 0;
  }
  setField(m, FIFO_STATE, FIFO_CONNECTED);
  int (*sendOne)(SSocket*, const char*, int) = async ? SCnet.sendAsync : SCnet.send;
  while (ISREF(field(m, FIFO_QUEUE))) {
    const int32_t cell = OTOP(field(m, FIFO_QUEUE));
    const char* block = reinterpret_cast<const char*>(MMstart(m, OTOP(MMfetch(m, cell, 0))));
    const int total = 2 + (static_cast<unsigned char>(block[0]) | static_cast<unsigned char>(block[1]) << 8);
    const int sent = OTOI(field(m, FIFO_SENT));
    const int k = sendOne ? sendOne(SKGetById(id), block + sent, total - sent) : -1;
    if (k < 0) {
      SCproblemSock(id);
      return 0;
    }
    if (sent + k >= total) {
      setField(m, FIFO_SENT, ITOO(0));
      setField(m, FIFO_QUEUE, MMfetch(m, cell, 1));
      continue;
    }
    setField(m, FIFO_SENT, ITOO(sent + k));
    if (k == 0) {
      MMechostr(4, "UNCOMPLETED WRITE\n");
      setField(m, FIFO_STATE, FIFO_BLOCKED);
      return 0;
    }
  }
  return 0;
}

static int writeWith(Mmachine* m, bool async)
{
  const int32_t pp = m->pp;
  int r = writeQueue(m, async);
  m->pp = pp;
  if (r == 1) {
    m->errorFlag = SCchanneldown(m);
    return 1;
  }
  m->errorFlag = r;
  return r;
}

int SCwrite(Mmachine* m) { return writeWith(m, false); }
int SCwriteAsync(Mmachine* m) { return writeWith(m, true); }

int SCsendpile(Mmachine* m)
{
  if (!ISREF(MMgetglobal(m, MM_GLOBAL_CHANNEL))) {
    MMechostr(2, "Nil Environment\n");
    MMpull(m);
    return merrlog(__LINE__, kSource, MERRSYN);
  }
  if (MMpush(m, NIL) < 0 || MMpush(m, ITOO(2)) < 0 || MBdeftab(m) < 0) return MERRMEM;
  if (currentFifo(m) < 0) {
    MMpull(m);
    MMechostr(16, "no FIFO\n");
    return 0;
  }
  const int id = OTOI(field(m, FIFO_SOCKET));
  if (id == -1) {
    MMpull(m);
    return 0;
  }
  const int32_t cell = MMpull(m);
  int64_t words = 0;
  int32_t last = NIL;
  for (int32_t c = field(m, FIFO_QUEUE); ISREF(c); c = MMfetch(m, OTOP(c), 1)) {
    words += MMsize(m, OTOP(MMfetch(m, OTOP(c), 0)));
    last = c;
  }
  words += MMsize(m, OTOP(MMfetch(m, OTOP(cell), 0)));
  if (ISREF(last)) MMstore(m, OTOP(last), 1, cell);
  else setField(m, FIFO_QUEUE, cell);
  const int32_t limit = field(m, FIFO_LIMIT);
  if (limit != NIL && words > OTOI(limit)) {
    SCproblemSock(id);
    return 0;
  }
  return field(m, FIFO_STATE) == FIFO_CONNECTED ? SCwriteAsync(m) : 0;
}

int SCclosedeferred(Mmachine* m, int id)
{
  const int32_t chn = channelIndexLookup(m, id);
  if (!ISREF(chn)) return 0;
  const int32_t pp = m->pp;
  if (MMpush(m, MMgetglobal(m, MM_GLOBAL_CHANNEL)) < 0) return MERRMEM;
  MMsetglobal(m, MM_GLOBAL_CHANNEL, chn);
  const int r = SCchanneldown(m);
  MMsetglobal(m, MM_GLOBAL_CHANNEL, m->tapeEnd[pp - 1]);
  m->pp = pp;
  if (r != 0) m->errorFlag = r;
  return r;
}

// ---- capacity -------------------------------------------------------------------------

int SCgetnbsocket(Mmachine* m)
{
  int n = 0;
  for (int32_t c = MMgetglobal(m, MM_GLOBAL_CHANNELS); ISREF(c); c = MMfetch(m, OTOP(c), 1)) {
    const int32_t chn = MMfetch(m, OTOP(c), 0);
    const int id = SCgetsocket(m, chn);
    const int32_t fifo = MMfetch(m, OTOP(chn), CHN_FIFO);
    if (id >= 0 && id != socklife && MMfetch(m, OTOP(fifo), FIFO_STATE) != FIFO_DATAGRAM) n++;
  }
  return n;
}

int SCchecksum(Mmachine* m)
{
  int64_t sum = 0;
  for (int32_t c = MMgetglobal(m, MM_GLOBAL_CHANNELS); ISREF(c); c = MMfetch(m, OTOP(c), 1)) {
    const int32_t fifo = MMfetch(m, OTOP(MMfetch(m, OTOP(c), 0)), CHN_FIFO);
    if (ISREF(fifo)) sum += OTOI(MMfetch(m, OTOP(fifo), FIFO_CAPACITY));
  }
  if (sum <= maxsock) return 0;
  MMechostr(16, "capacity reached %d/%d\n", static_cast<int>(sum), maxsock - 1);
  MMechostr(16, "send killLast\n");
  const int32_t p = MMmalloc(m, 2, MM_RAW);
  if (p < 0) return MERRMEM;
  memcpy(MMstart(m, p), "\x03\x00\x40\x6b\x00\x00\x00\x00", 8);
  if (MMpush(m, PTOO(p)) < 0) return MERRMEM;
  return SCsendpile(m);
}

int SCkilllast(Mmachine* m)
{
  int32_t victim = NIL;
  for (int32_t c = MMgetglobal(m, MM_GLOBAL_CHANNELS); ISREF(c) && victim == NIL; c = MMfetch(m, OTOP(c), 1)) {
    const int32_t chn = MMfetch(m, OTOP(c), 0);
    const int id = SCgetsocket(m, chn);
    const int32_t fifo = MMfetch(m, OTOP(chn), CHN_FIFO);
    if (id >= 0 && id != socklife && MMfetch(m, OTOP(fifo), FIFO_STATE) != FIFO_DATAGRAM) victim = chn;
  }
  if (victim == NIL) return 0;
  const int32_t pp = m->pp;
  if (MMpush(m, MMgetglobal(m, MM_GLOBAL_CHANNEL)) < 0) return MERRMEM;
  MMsetglobal(m, MM_GLOBAL_CHANNEL, victim);
  MMechostr(8, "Full machine, destroy %d\n", SCgetsocket(m, victim));
  const int r = SCchanneldown(m);
  MMsetglobal(m, MM_GLOBAL_CHANNEL, m->tapeEnd[pp - 1]);
  m->pp = pp;
  return r;
}

// ---- accepting -------------------------------------------------------------------------

// A refused connection hears "FullServer" a second later, then the close.
static int cbsendfull(intptr_t timer, intptr_t user)
{
  SSocket* s = reinterpret_cast<SSocket*>(user);
  static const char kFull[] = "\x0a\x00" "FullServer";
  if (SCnet.send) SCnet.send(s, kFull, 12);
  if (SCnet.close) SCnet.close(s);
  mt_del(reinterpret_cast<KivoTimer*>(timer));
  return 0;
}

int SCacceptbis(Mmachine* m, SSocket* socket)
{
  char address[64];
  int port = 0;
  if (!SCnet.peer || !SCnet.peer(socket, address, sizeof address, &port)) {
    if (SCnet.close) SCnet.close(socket);
    return 0;
  }
  MMechostr(8, "Connection from %s:%d\n", address, port);
  const int count = SCgetnbsocket(m);
  const int32_t srvSlot = m->pp - 1;
  if (MMpush(m, MMgetglobal(m, MM_GLOBAL_CHANNEL)) < 0) return MERRMEM;
  if (count >= (KivoSuper ? MAXSOCKSE : maxsock)) {
    MMechostr(2, "Kivo Full\n");
    if (!mt_start(1000, reinterpret_cast<intptr_t>(socket), cbsendfull) && SCnet.close) SCnet.close(socket);
    if (KivoSuper) return 0;
    if (MMpush(m, NIL) < 0 || MMpush(m, MMfetch(m, OTOP(m->tapeEnd[srvSlot]), SRV_ENV)) < 0 || MMpush(m, ITOO(2)) < 0 ||
        MBdeftab(m) < 0)
      return MERRMEM;
    MMsetglobal(m, MM_GLOBAL_CHANNEL, MMget(m, 0));
    return SCexeccomm(m, "_fullserver");
  }
  if (SCmakefifo(m) < 0 || MMpush(m, MMfetch(m, OTOP(m->tapeEnd[srvSlot]), SRV_ENV)) < 0 || MMpush(m, NIL) < 0 ||
      MMpush(m, ITOO(chnID)) < 0 || MMpush(m, ITOO(CHN_SIZE)) < 0 || MBdeftab(m) < 0) {
    if (SCnet.close) SCnet.close(socket);
    return MERRMEM;
  }
  chnID++;
  const int32_t chnSlot = m->pp;
  char name[96];
  snprintf(name, sizeof name, "%s:%d", address, port);
  if (Mpushstrbloc(m, name) < 0) {
    if (SCnet.close) SCnet.close(socket);
    return MERRMEM;
  }
  const int id = SKAddSocket(socket);
  const int32_t chn = m->tapeEnd[chnSlot];
  SCsetsocket(m, chn, id);
  MMstore(m, OTOP(MMfetch(m, OTOP(chn), CHN_FIFO)), FIFO_SOCKNAME, MMpull(m));
  MMsetglobal(m, MM_GLOBAL_CHANNEL, chn);
  int r = 0;
  const int32_t command = MMfetch(m, OTOP(m->tapeEnd[srvSlot]), SRV_COMMAND);
  if (ISREF(command)) {
    const std::string text(MMstartstr(m, OTOP(command)), static_cast<size_t>(MMsizestr(m, OTOP(command))));
    r = SCexeccomm(m, text.c_str());
  }
  if (r != 0) {
    // Nothing of a refused connection stays behind.
    SKRemoveSocket(id);
    if (SCnet.close) SCnet.close(socket);
    SCsetsocket(m, m->tapeEnd[chnSlot], -1);
    MMstore(m, OTOP(m->tapeEnd[chnSlot]), CHN_ENV, NIL);
    OBJdelChn(m, m->tapeEnd[chnSlot]);
    return r;
  }
  MMsetglobal(m, MM_GLOBAL_CHANNEL, m->tapeEnd[chnSlot]);
  return SCaddcanal(m);
}

int SCaccept(Mmachine* m, SSocket* socket)
{
  const int32_t pp = m->pp;
  const int r = SCacceptbis(m, socket);
  m->pp = pp;
  return r;
}

// ---- socket events -------------------------------------------------------------------

// The read buffer of a readable event, kept from one event to the next; an
// event inside another's handler gets one of its own.
namespace {
class StreamBuffer {
 public:
  StreamBuffer() : bytes_(spare_ ? std::move(spare_) : std::make_unique<char[]>(SC_STREAM_CHUNK)) {}
  ~StreamBuffer() { spare_ = std::move(bytes_); }
  StreamBuffer(const StreamBuffer&) = delete;
  StreamBuffer& operator=(const StreamBuffer&) = delete;
  char* get() { return bytes_.get(); }

 private:
  std::unique_ptr<char[]> bytes_;
  static std::unique_ptr<char[]> spare_;  // VM thread only
};
std::unique_ptr<char[]> StreamBuffer::spare_;
}  // namespace

// True when a stream chunk ends the message it starts in (or starts one)
// and goes on past it: it runs messages whose replies on this channel can
// go out together.
static bool runsSeveral(Mmachine* m, int32_t fifo, const unsigned char* bytes, int n)
{
  const int reader = OTOI(MMfetch(m, fifo, FIFO_READER));
  if (reader == 0) return n > 2 && n > 2 + (bytes[0] | bytes[1] << 8);
  if (reader == 2) return n > OTOI(MMfetch(m, fifo, FIFO_END)) - OTOI(MMfetch(m, fifo, FIFO_WRITEPOS));
  return false;
}

int KIVONetEvent(Mmachine* m, SSocket* socket, int kind, int error)
{
  const int id = SKGetByHandle(socket);
  const bool life = socklife != 0 && id == socklife;
  if (life && (error != 0 || kind == 32)) {
    MMechostr(2, "\n\nBroken LifeSocket\n");
    if (OBJservice.endMachine) OBJservice.endMachine(0);
  }
  if (error != 0 || !socket) {
    MMechostr(4, "Error #%d on socket #%d\n", error, id);
    if (id != 0 && SCselectcanal(m, id) == 0) SCchanneldown(m);
    return -1;
  }
  if (kind == 8) {
    int32_t parent = SCnet.parent ? SKGetByHandle(SCnet.parent(socket)) : 0;
    if (parent == 0 || SCgetserver(m, parent) != 0) {
      if (SCnet.close) SCnet.close(socket);
      return 0;
    }
    SCaccept(m, socket);
    return 0;
  }
  // A socket the channel layer does not know (a refused connection waiting
  // for its answer) is not watched: its events would only spin.
  if (id == 0) return -1;
  if (kind == 1) {
    // The channel is known only after the read: a datagram is read whole
    // and cut to SC_CHUNK bytes here.
    StreamBuffer buf;
    char sender[96];
    int n = SCnet.recv(socket, buf.get(), SC_STREAM_CHUNK, sender, sizeof sender);
    if (n < 0) {
      if (life) {
        MMechostr(2, "\n\nBroken LifeSocket\n");
        if (OBJservice.endMachine) OBJservice.endMachine(0);
        return -1;  // the socket stays, silent, until the process ends
      }
      if (SCselectcanal(m, id) != 0) return 0;
      SCchanneldown(m);
      return -1;
    }
    if (SCselectcanal(m, id) != 0) return 0;
    const int32_t fifo = currentFifo(m);
    const bool datagram = fifo >= 0 && MMfetch(m, fifo, FIFO_STATE) == FIFO_DATAGRAM;
    if (datagram && n > SC_CHUNK) n = SC_CHUNK;
    const bool batch = !datagram && SCnet.hold && fifo >= 0 &&
                       runsSeveral(m, fifo, reinterpret_cast<unsigned char*>(buf.get()), n);
    if (batch) SCnet.hold(socket, true);
    SCread(m, id, buf.get(), n, datagram ? sender : nullptr);
    // The messages may have closed the channel and its socket.
    if (batch && SKGetById(id) == socket) SCnet.hold(socket, false);
    return 0;
  }
  if (kind == 2) {
    if (SCselectcanal(m, id) != 0) return 0;
    return SCwrite(m) == 1 ? -1 : 0;
  }
  if (kind == 32) {
    MMechostr(16, "CLOSE %d\n", id);
    if (SCselectcanal(m, id) != 0) return -1;
    char buf[SC_CHUNK];
    char sender[96];
    const int n = SCnet.recv(socket, buf, SC_CHUNK - 1, sender, sizeof sender);
    if (n > 0) SCread(m, id, buf, n, nullptr);
    if (reselect(m, id)) SCchanneldown(m);
    return -1;
  }
  return 0;
}
