/*
 * Opens, lists, looks up and destroys the channels of a machine, each a tuple on the tape whose
 * connection block holds the socket id. An opening builds the channel, makes it current, gives it
 * a socket, then lists and indexes it and runs its command text; destroying undoes this, with the
 * index entry dropped while the old id can still be read. The current channel, the two lists and
 * the index live in machine globals. A collection may move blocks, so values needed across an
 * allocation are kept in stack slots and read again by slot, and pp is put back to its entry value
 * afterwards.
 */
#include "kernel/channel.h"

#include <ctime>
#include <string>

#include "kernel/command.h"
#include "kernel/errors.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/socketlist.h"
#include "kernel/strings.h"
#include "support/log.h"

static const char* const kSource = "channel.cpp";

// Number stored in the next channel tuple; makeChannel advances it only once the tuple exists, so
// a failed allocation uses up no number.
int chnID = 0;
// Id for the next channel opened without an address. It counts down, so each unplugged channel has
// its own key in the index.
int unplugged_sock = SC_FIRST_UNPLUGGED;
int KivoSuper = 0;

static int32_t fifoOf(Mmachine* m, int32_t chn) { return ISREF(chn) ? MMfetch(m, OTOP(chn), CHN_FIFO) : NIL; }

// Pushes a connection block with its counters at zero. The nil pass must come first, since it
// covers the whole block and would wipe the zeros; the socket and its name stay nil until
// SCsetsocket and setSockName fill them.
int SCmakefifo(Mmachine* m)
{
  int32_t p = MMmalloc(m, FIFO_SIZE, MM_VALUES);
  if (p < 0) return -1;
  for (int i = 0; i < FIFO_SIZE; i++) MMstore(m, p, i, NIL);
  for (int i : {FIFO_SENT, FIFO_STATE, FIFO_WRITEPOS, FIFO_END, FIFO_READER, FIFO_CAPACITY}) MMstore(m, p, i, ITOO(0));
  MMstore(m, p, FIFO_TIME, ITOO(static_cast<int32_t>(time(nullptr))));
  return MMpush(m, PTOO(p));
}

int SCgetsocket(Mmachine* m, int32_t chn)
{
  int32_t fifo = fifoOf(m, chn);
  return ISREF(fifo) ? OTOI(MMfetch(m, OTOP(fifo), FIFO_SOCKET)) : -1;
}

void SCsetsocket(Mmachine* m, int32_t chn, int id)
{
  int32_t fifo = fifoOf(m, chn);
  if (ISREF(fifo)) MMstore(m, OTOP(fifo), FIFO_SOCKET, ITOO(id));
}

int SCgetsrvsocket(Mmachine* m, int32_t srv) { return ISREF(srv) ? OTOI(MMfetch(m, OTOP(srv), SRV_SOCKET)) : -1; }

// The globals occupy MM_GLOBAL_COUNT words from stackBottom up, and stack indices are negative,
// counted from the tape's end. A stackBottom of -MM_GLOBAL_COUNT sums to 0 and passes; one word
// fewer sums to 1 and fails.
bool SChasGlobals(Mmachine* m)
{
  return m && m->tape && m->stackBottom >= -m->tapeSize && m->stackBottom + MM_GLOBAL_COUNT <= 0;
}

// ---- the channel index --------------------------------------------------------

uint32_t socketHashCode(int32_t id)
{
  if (id == 0) return 0;
  // Unsigned arithmetic lets the shifts and sums wrap, and keeps the remainder in bucketOf from
  // being negative for a negative id such as -1.
  uint32_t k = static_cast<uint32_t>(id);
  k += ~(k << 15);
  k ^= k >> 10;
  k += k << 3;
  k ^= k >> 6;
  k += ~(k << 11);
  k ^= k >> 16;
  return k;
}

static int32_t bucketOf(int32_t id) { return static_cast<int32_t>(socketHashCode(id) % SC_INDEX_BUCKETS); }

// The index block, made on first use; -1 when memory is exhausted.
static int32_t indexTable(Mmachine* m)
{
  int32_t t = MMgetglobal(m, MM_GLOBAL_SOCKETS);
  if (ISREF(t)) return OTOP(t);
  int32_t p = MMmalloc(m, SC_INDEX_BUCKETS, MM_VALUES);
  if (p < 0) return -1;
  for (int i = 0; i < SC_INDEX_BUCKETS; i++) MMstore(m, p, i, NIL);
  MMsetglobal(m, MM_GLOBAL_SOCKETS, PTOO(p));
  return p;
}

// Puts a cell [id, channel, next] at the head of the id's bucket. The socket must already be set,
// because the id read here decides the bucket.
int channelIndexInsert(Mmachine* m, int32_t chn)
{
  const int32_t entry = m->pp;
  if (MMpush(m, chn) < 0 || indexTable(m) < 0) {
    m->pp = entry;
    return -1;
  }
  // The channel is read back from the stack because making the index block may have moved it.
  const int32_t id = SCgetsocket(m, MMget(m, 0));
  const int32_t b = bucketOf(id);
  // After the id is pushed the channel is one word down, hence MMget(m, 1). The old bucket head
  // becomes the new cell's next.
  if (MMpush(m, ITOO(id)) < 0 || MMpush(m, MMget(m, 1)) < 0 ||
      MMpush(m, MMfetch(m, indexTable(m), b)) < 0 || MMpush(m, ITOO(3)) < 0 || MBdeftab(m) < 0) {
    m->pp = entry;
    return -1;
  }
  // The index block is fetched afresh, as building the cell may have moved it.
  MMstore(m, indexTable(m), b, MMget(m, 0));
  m->pp = entry;
  return 0;
}

// Finds the bucket from the channel's present socket id, so it must run before that id is changed.
// A channel that was never indexed is no error.
int channelIndexRemove(Mmachine* m, int32_t chn)
{
  int32_t t = MMgetglobal(m, MM_GLOBAL_SOCKETS);
  if (!ISREF(t) || !ISREF(chn)) return 0;
  const int32_t b = bucketOf(SCgetsocket(m, chn));
  int32_t prev = NIL;
  for (int32_t e = MMfetch(m, OTOP(t), b); ISREF(e); prev = e, e = MMfetch(m, OTOP(e), 2)) {
    if (MMfetch(m, OTOP(e), 1) != chn) continue;
    int32_t next = MMfetch(m, OTOP(e), 2);
    if (ISREF(prev)) MMstore(m, OTOP(prev), 2, next);
    else MMstore(m, OTOP(t), b, next);
    return 0;
  }
  return 0;
}

// Ids that share a bucket share a chain, so each cell's id is compared. The newest cell comes
// first and wins if an id occurs twice.
int32_t channelIndexLookup(Mmachine* m, int32_t id)
{
  int32_t t = MMgetglobal(m, MM_GLOBAL_SOCKETS);
  if (ISREF(t))
    for (int32_t e = MMfetch(m, OTOP(t), bucketOf(id)); ISREF(e); e = MMfetch(m, OTOP(e), 2))
      if (MMfetch(m, OTOP(e), 0) == ITOO(id)) return MMfetch(m, OTOP(e), 1);
  return NIL;
}

int32_t channelIndexFind(Mmachine* m, int32_t id)
{
  int32_t chn = channelIndexLookup(m, id);
  // An id of -1 means no socket, so failing to find it is not worth a message.
  if (chn == NIL && id != -1) MMechostr(0, ">>> channelIndexFind could not find socket id : %i\n", id);
  return chn;
}

// ---- channel and server lists -------------------------------------------------

int SCaddcanal(Mmachine* m)
{
  const int32_t entry = m->pp;
  if (MMpush(m, MMgetglobal(m, MM_GLOBAL_CHANNEL)) < 0 || MMpush(m, MMgetglobal(m, MM_GLOBAL_CHANNELS)) < 0 ||
      MMpush(m, ITOO(2)) < 0 || MBdeftab(m) < 0) {
    m->pp = entry;
    return -1;
  }
  MMsetglobal(m, MM_GLOBAL_CHANNELS, MMget(m, 0));
  m->pp = entry;
  // If indexing fails the channel is already in the list; enterChannel then destroys it, which
  // unlinks it again.
  return channelIndexInsert(m, MMgetglobal(m, MM_GLOBAL_CHANNEL));
}

// Unlinks the first cell of the list in global `slot` whose head is value.
static bool unlinkFrom(Mmachine* m, int slot, int32_t value)
{
  int32_t prev = NIL;
  for (int32_t c = MMgetglobal(m, slot); ISREF(c); prev = c, c = MMfetch(m, OTOP(c), 1)) {
    if (MMfetch(m, OTOP(c), 0) != value) continue;
    int32_t next = MMfetch(m, OTOP(c), 1);
    if (ISREF(prev)) MMstore(m, OTOP(prev), 1, next);
    else MMsetglobal(m, slot, next);
    return true;
  }
  return false;
}

int SCdelcanal(Mmachine* m, int32_t chn)
{
  if (unlinkFrom(m, MM_GLOBAL_CHANNELS, chn)) channelIndexRemove(m, chn);
  return 0;
}

// The current channel is replaced even when the lookup fails, and is then nil.
int SCselectcanal(Mmachine* m, int32_t id)
{
  int32_t chn = channelIndexFind(m, id);
  MMsetglobal(m, MM_GLOBAL_CHANNEL, chn);
  if (ISREF(chn)) return 0;
  MMechostr(1, "(!) There is no channel for socket %d\n", id);
  return -1;
}

int SCdelserver(Mmachine* m, int32_t srv)
{
  unlinkFrom(m, MM_GLOBAL_SERVERS, srv);
  return 0;
}

int SCaddserver(Mmachine* m)
{
  const int32_t entry = m->pp;
  if (MMpush(m, MMgetglobal(m, MM_GLOBAL_CHANNEL)) < 0 || MMpush(m, MMgetglobal(m, MM_GLOBAL_SERVERS)) < 0 ||
      MMpush(m, ITOO(2)) < 0 || MBdeftab(m) < 0) {
    m->pp = entry;
    return -1;
  }
  MMsetglobal(m, MM_GLOBAL_SERVERS, MMget(m, 0));
  m->pp = entry;
  return 0;
}

// Makes the matching server current in the same global that holds the current channel, or sets
// that global to nil when none matches.
int SCgetserver(Mmachine* m, int id)
{
  for (int32_t c = MMgetglobal(m, MM_GLOBAL_SERVERS); ISREF(c); c = MMfetch(m, OTOP(c), 1)) {
    const int32_t srv = MMfetch(m, OTOP(c), 0);
    if (SCgetsrvsocket(m, srv) == id) {
      MMsetglobal(m, MM_GLOBAL_CHANNEL, srv);
      return 0;
    }
  }
  MMsetglobal(m, MM_GLOBAL_CHANNEL, NIL);
  return -1;
}

// ---- opening --------------------------------------------------------------------

// Runs a command text held in a stack word (nil runs nothing).
static int runCommandWord(Mmachine* m, int32_t word)
{
  if (!ISREF(word)) return 0;
  // The text is copied out of the tape first, since the command may allocate and move the block it
  // came from.
  const std::string text(MMstartstr(m, OTOP(word)), static_cast<size_t>(MMsizestr(m, OTOP(word))));
  return SCexeccomm(m, text.c_str());
}

// Makes the channel value [new connection block, environment, nil, chnID]
// and pushes it; -1 when memory is exhausted (stack as on entry).
static int makeChannel(Mmachine* m, int32_t envSlot)
{
  const int32_t entry = m->pp;
  // Push order is field order, and MBdeftab gathers the top CHN_SIZE words into one tuple. The
  // environment is read by slot because SCmakefifo has just allocated.
  if (SCmakefifo(m) < 0 || MMpush(m, m->tapeEnd[envSlot]) < 0 || MMpush(m, NIL) < 0 || MMpush(m, ITOO(chnID)) < 0 ||
      MMpush(m, ITOO(CHN_SIZE)) < 0 || MBdeftab(m) < 0) {
    m->pp = entry;
    return -1;
  }
  chnID++;
  return 0;
}

static void setSockName(Mmachine* m, int32_t chnSlot, const char* name)
{
  if (Mpushstrbloc(m, name) < 0) return;
  // The connection block is looked up by slot after the string is allocated. If that allocation
  // fails, the channel merely keeps a nil name.
  MMstore(m, OTOP(fifoOf(m, m->tapeEnd[chnSlot])), FIFO_SOCKNAME, MMpull(m));
}

// Registers the new channel on top of the stack and runs its command; on
// failure the channel is destroyed (no callback) and nil replaces it.
static int enterChannel(Mmachine* m, int32_t commandSlot)
{
  const int32_t chnSlot = m->pp;
  if (int code = SCaddcanal(m); code != 0) {
    MMechostr(16, "Add channel error\n");
    SCdestroychannel(m, m->tapeEnd[chnSlot], 0);
    m->pp = chnSlot;
    MMset(m, 0, NIL);
    return code;
  }
  if (int code = runCommandWord(m, m->tapeEnd[commandSlot]); code != 0) {
    MMechostr(16, "Script failed\n");
    // Nothing of a failed opening stays: not listed, no socket, no objects.
    MMsetglobal(m, MM_GLOBAL_CHANNEL, m->tapeEnd[chnSlot]);
    SCdestroychannel(m, m->tapeEnd[chnSlot], 0);
    // The failure is handed back as the return code; a flag left set would make SCisdead report
    // the whole machine as dead.
    m->errorFlag = 0;
    m->pp = chnSlot;
    MMset(m, 0, NIL);
    return code;
  }
  m->pp = chnSlot;
  return 0;
}

// Expects the environment on top, then the command, then the address, and leaves the channel or
// nil above them. A nil address opens an unplugged channel, with no connection made.
int SCopenchannelbis(Mmachine* m)
{
  const int32_t envSlot = m->pp;
  const int32_t commandSlot = envSlot + 1;
  const int32_t addressSlot = envSlot + 2;
  if (!ISREF(m->tapeEnd[envSlot])) return merrlog(__LINE__, kSource, MERRSYN);
  if (makeChannel(m, envSlot) < 0) return -1;
  const int32_t chnSlot = m->pp;
  MMsetglobal(m, MM_GLOBAL_CHANNEL, MMget(m, 0));
  const int32_t address = m->tapeEnd[addressSlot];
  if (address == NIL) {
    SCsetsocket(m, MMget(m, 0), unplugged_sock--);
    setSockName(m, chnSlot, "unplugged");
  } else {
    const std::string text(ISREF(address) ? MMstartstr(m, OTOP(address)) : "");
    char peer[300];
    SSocket* s = SCnet.connect ? SCnet.connect(text.c_str(), peer, sizeof peer) : nullptr;
    if (!s) {
      // A refused connection gives nil with code 0, and the command is not run. The channel was
      // not listed yet, so there is nothing to unlink.
      MMset(m, 0, NIL);
      return 0;
    }
    SCsetsocket(m, MMget(m, 0), SKAddSocket(s));
    setSockName(m, chnSlot, peer);
    MMechostr(16, "ChannelIP: %s\n", text.c_str());
  }
  m->pp = chnSlot;
  return enterChannel(m, commandSlot);
}

// Takes its arguments in another order than SCopenchannelbis: command on top, then port, then
// environment. A nil or negative port gives nil without trying to open a socket.
int SCsetUDPserverbis(Mmachine* m)
{
  const int32_t commandSlot = m->pp;
  const int32_t portSlot = commandSlot + 1;
  const int32_t envSlot = commandSlot + 2;
  if (!ISREF(m->tapeEnd[envSlot])) return merrlog(__LINE__, kSource, MERRSYN);
  if (makeChannel(m, envSlot) < 0) return -1;
  const int32_t chnSlot = m->pp;
  MMsetglobal(m, MM_GLOBAL_CHANNEL, MMget(m, 0));
  const int32_t port = m->tapeEnd[portSlot];
  SSocket* s = port != NIL && OTOI(port) >= 0 && SCnet.startudpserver ? SCnet.startudpserver(OTOI(port)) : nullptr;
  if (!s) {
    MMset(m, 0, NIL);
    return 0;
  }
  MMstore(m, OTOP(fifoOf(m, MMget(m, 0))), FIFO_STATE, FIFO_DATAGRAM);
  SCsetsocket(m, MMget(m, 0), SKAddSocket(s));
  m->pp = chnSlot;
  return enterChannel(m, commandSlot);
}

int SCcreateappli(Mmachine* m, const char* name, const char* command)
{
  const int32_t entry = m->pp;
  int code = -1;
  if (MMpush(m, MMgetglobal(m, MM_GLOBAL_CHANNEL)) == 0 && Mpushstrbloc(m, name) == 0 &&
      Mpushstrbloc(m, command) == 0 && MMpush(m, MMgetglobal(m, MM_GLOBAL_INITENV)) == 0)
    code = SCopenchannelbis(m);
  // The caller's current channel was saved in the first word pushed, at entry - 1, and is restored
  // whether or not the opening worked. Code 0 also covers a refused connection.
  MMsetglobal(m, MM_GLOBAL_CHANNEL, m->tapeEnd[entry - 1]);
  m->pp = entry;
  return code;
}

// ---- destroying -----------------------------------------------------------------

int SCdestroychannel(Mmachine* m, int32_t chn, int withCallback)
{
  if (!ISREF(chn)) return 0;
  const int32_t entry = m->pp;
  if (MMpush(m, chn) < 0) return -1;
  const int32_t slot = m->pp;
  // Unlisting comes before the id is reset to -1 below, which would send channelIndexRemove to the
  // wrong bucket. It also keeps a "_closed" callback from finding this channel in the list.
  SCdelcanal(m, chn);
  const int id = SCgetsocket(m, chn);
  if (id >= 0) {
    SSocket* s = SKGetById(id);
    SKRemoveSocket(id);
    if (s && SCnet.close) SCnet.close(s);
  }
  SCsetsocket(m, chn, -1);
  const int code = withCallback ? SCexeccomm(m, "_closed") : 0;
  // The channel is gone whatever its callback did.
  MMstore(m, OTOP(m->tapeEnd[slot]), CHN_ENV, NIL);
  OBJdelChn(m, m->tapeEnd[slot]);
  m->pp = entry;
  return code;
}

int SCchanneldown(Mmachine* m)
{
  int32_t chn = MMgetglobal(m, MM_GLOBAL_CHANNEL);
  if (!ISREF(chn)) return merrlog(__LINE__, kSource, MERRSYN);
  return SCdestroychannel(m, chn, 1);
}

int SCcloseall(Mmachine* m)
{
  // The head is read again on each pass; the loop advances because destroying a channel unlinks
  // it. No "_closed" callback runs here.
  while (ISREF(MMgetglobal(m, MM_GLOBAL_CHANNELS)))
    SCdestroychannel(m, MMfetch(m, OTOP(MMgetglobal(m, MM_GLOBAL_CHANNELS)), 0), 0);
  MMechostr(16, "delete servers\n");
  while (ISREF(MMgetglobal(m, MM_GLOBAL_SERVERS))) {
    MMechostr(16, "close one server\n");
    const int32_t srv = MMfetch(m, OTOP(MMgetglobal(m, MM_GLOBAL_SERVERS)), 0);
    const int id = SCgetsrvsocket(m, srv);
    if (SSocket* s = SKGetById(id); s && SCnet.closeserver) SCnet.closeserver(s);
    SKRemoveSocket(id);
    SCdelserver(m, srv);
  }
  return 0;
}

int SCchannel(Mmachine* m)
{
  const int32_t chn = MMgetglobal(m, MM_GLOBAL_CHANNEL);
  if (chn == NIL) MMechostr(2, "> Current channel is NIL !!!!\n");
  return MMpush(m, chn);
}

int SCclosemachine(Mmachine* m)
{
  SCcloseall(m);
  // Set after the closing, so that SCisdead answers MERRCLOSED rather than the plain 1 it gives
  // when both lists are empty.
  m->errorFlag = MERRCLOSED;
  return MMpush(m, ITOO(0));
}

// Gives 0 while the machine lives, and also when its globals are not in place; a pending error
// code takes precedence over the test of the lists.
int SCisdead(Mmachine* m)
{
  if (!SChasGlobals(m)) return 0;
  if (m->errorFlag != 0) return m->errorFlag;
  return MMgetglobal(m, MM_GLOBAL_SERVERS) == NIL && MMgetglobal(m, MM_GLOBAL_CHANNELS) == NIL ? 1 : 0;
}
