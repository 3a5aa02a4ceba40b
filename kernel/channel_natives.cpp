#include "kernel/channel_natives.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "kernel/channel.h"
#include "kernel/command.h"
#include "kernel/environment.h"
#include "kernel/errors.h"
#include "kernel/hostservices.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/partition.h"
#include "kernel/rights.h"
#include "kernel/socketlist.h"
#include "kernel/strings.h"
#include "kernel/vm/interpreter.h"
#include "kernel/vm/opcodes.h"
#include "support/log.h"

static const char* const kSource = "channel_natives.cpp";

int activeChannel = 0;
int (*SCwebEncode)(Mmachine* m) = nullptr;

void SCresetChannelNatives()
{
  activeChannel = 0;
  SCwebEncode = nullptr;
}

// At most this many unplugged channels at a time.
constexpr int SC_UNPLUGGED_MAX = 500;

namespace {

// Drops the arguments of a native of argc (>= 1) arguments and leaves word.
int result(Mmachine* m, int argc, int32_t word)
{
  m->pp += argc - 1;
  MMset(m, 0, word);
  return 0;
}

int32_t current(Mmachine* m) { return MMgetglobal(m, MM_GLOBAL_CHANNEL); }
void setCurrent(Mmachine* m, int32_t chn) { MMsetglobal(m, MM_GLOBAL_CHANNEL, chn); }

// The connection block of a channel, or -1 (block index otherwise).
int32_t fifo(Mmachine* m, int32_t chn)
{
  if (!ISREF(chn)) return -1;
  const int32_t f = MMfetch(m, OTOP(chn), CHN_FIFO);
  return ISREF(f) ? OTOP(f) : -1;
}

std::string text(Mmachine* m, int32_t word)
{
  return std::string(MMstartstr(m, OTOP(word)), static_cast<size_t>(MMsizestr(m, OTOP(word))));
}

// A message block's bytes as they go on the wire (2 + L, never past the
// block); empty for the too-big marker.
std::string wireBytes(Mmachine* m, int32_t comm)
{
  const int32_t p = OTOP(comm);
  const int32_t size = MMsize(m, p) * 4;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(MMstart(m, p));
  if (size < 2) return std::string();
  const int32_t L = b[0] | b[1] << 8;
  if (L == 0) return std::string();
  const int32_t n = L + 2 < size ? L + 2 : size;
  return std::string(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
}

int unpluggedChannels(Mmachine* m)
{
  int n = 0;
  for (int32_t c = MMgetglobal(m, MM_GLOBAL_CHANNELS); ISREF(c); c = MMfetch(m, OTOP(c), 1))
    if (SCgetsocket(m, MMfetch(m, OTOP(c), 0)) < 0) n++;
  return n;
}

int32_t now() { return static_cast<int32_t>(time(nullptr)); }

// Seconds since a time stamp word. The stamp, like every integer word,
// keeps only 31 bits of the time, so the difference is taken in that width.
int32_t secondsSince(int32_t stamp)
{
  return static_cast<int32_t>(static_cast<uint32_t>(ITOO(now())) - static_cast<uint32_t>(stamp)) >> 1;
}

// Runs command lines with `chn` current; the current channel is kept in the
// stack word `savedSlot` meanwhile and put back.
int runIn(Mmachine* m, int32_t chnSlot, const std::string& lines)
{
  const int32_t chn = m->tapeEnd[chnSlot];
  m->tapeEnd[chnSlot] = current(m);
  setCurrent(m, chn);
  const int code = lines == "__" ? 0 : SCexeccomm(m, lines.c_str());
  setCurrent(m, m->tapeEnd[chnSlot]);
  return code;
}

}  // namespace

// ---- rights ---------------------------------------------------------------------

static const struct {
  char letter;
  int bit;
} kRightLetters[] = {{'C', KIVO_RIGHT_C}, {'S', KIVO_RIGHT_S}, {'D', KIVO_RIGHT_D}, {'M', KIVO_RIGHT_M},
                     {'R', KIVO_RIGHT_R}, {'W', KIVO_RIGHT_W}, {'K', KIVO_RIGHT_K}};

void SCendcodeRights(int rights, char* out)
{
  for (const auto& r : kRightLetters)
    if (rights & r.bit) *out++ = r.letter;
  *out = 0;
}

void SCdefineRights(const char* text)
{
  int rights = 0;
  for (; text && *text; text++)
    for (const auto& r : kRightLetters)
      if (*text == r.letter) rights |= r.bit;
  KivoRights = rights;
}

// ---- messages ---------------------------------------------------------------------

int KIVOsend(Mmachine* m, const char* text)
{
  MMechostr(16, "receive message : %s\n", text);
  const int32_t entry = m->pp;
  if (MMpush(m, current(m)) < 0) return MERRMEM;
  const std::string lines(text);
  int code = 0;
  if (SCselectcanal(m, activeChannel) == 0) code = SCexeccomm(m, lines.c_str());
  setCurrent(m, MMget(m, 0));
  m->pp = entry;
  return code;
}

int SCon(Mmachine* m)
{
  if (MMget(m, 0) == NIL || MMget(m, 1) == NIL) return result(m, 2, NIL);
  // The marker of a message too big for one block: its two zero bytes
  // would reach the peer as a bad length.
  if (wireBytes(m, MMget(m, 0)).empty()) {
    MMechostr(2, ">> _on : message is too big\n");
    return result(m, 2, NIL);
  }
  const int32_t chn = MMget(m, 1);
  MMset(m, 1, current(m));
  setCurrent(m, chn);
  const int code = SCsendpile(m);  // takes the message
  setCurrent(m, MMget(m, 0));
  MMset(m, 0, ITOO(0));
  return code;
}

int SConX(Mmachine*) { return 0; }

int SCsetX(Mmachine* m)
{
  if (MMget(m, 0) != NIL) activeChannel = SCgetsocket(m, MMget(m, 0));
  return 0;
}

// _sendUDP address message / _sendUDPchn channel address message.
static int sendDatagrams(Mmachine* m, bool throughChannel)
{
  const int argc = throughChannel ? 3 : 2;
  for (int i = 0; i < argc; i++)
    if (MMget(m, i) == NIL) return result(m, argc, NIL);
  const std::string bytes = wireBytes(m, MMget(m, 0));
  if (bytes.empty()) {
    MMechostr(2, throughChannel ? ">> _sendUDPchn : message is too big\n" : ">> _sendUDP : message is too big\n");
    return result(m, argc, NIL);
  }
  const std::string address = text(m, MMget(m, 1));
  const int n = static_cast<int>(bytes.size());
  if (SCnet.sendudp) SCnet.sendudp(address.c_str(), bytes.data(), n);
  if (throughChannel && SCnet.sendudpchn)
    SCnet.sendudpchn(SKGetById(SCgetsocket(m, MMget(m, 2))), address.c_str(), bytes.data(), n);
  return result(m, argc, ITOO(0));
}

int SCsendUDP(Mmachine* m) { return sendDatagrams(m, false); }
int SCsendUDPchn(Mmachine* m) { return sendDatagrams(m, true); }

// ---- opening and closing ------------------------------------------------------------

int SCopenchannel(Mmachine* m)
{
  const int32_t address = MMget(m, 2);
  if (address != NIL) {
    const bool local = MMsizestr(m, OTOP(address)) > 0 && MMstartstr(m, OTOP(address))[0] == ':';
    if (!(KivoRights & KIVO_RIGHT_C) || (!local && !(KivoRights & KIVO_RIGHT_D))) return result(m, 3, NIL);
  } else if (unpluggedChannels(m) >= SC_UNPLUGGED_MAX) {
    return result(m, 3, NIL);
  }
  if (MMget(m, 0) == NIL) MMset(m, 0, MMgetglobal(m, MM_GLOBAL_INITENV));
  MMechostr(16, "Opening Channel ...\n");
  const int32_t args = m->pp;
  if (MMpush(m, current(m)) < 0 || MMpush(m, m->tapeEnd[args + 2]) < 0 || MMpush(m, m->tapeEnd[args + 1]) < 0 ||
      MMpush(m, m->tapeEnd[args]) < 0) {
    m->pp = args;
    return result(m, 3, NIL);
  }
  const int32_t opened = m->pp - 1;
  SCopenchannelbis(m);  // its errors are not raised
  const int32_t chn = m->pp == opened ? MMget(m, 0) : NIL;
  setCurrent(m, m->tapeEnd[args - 1]);
  m->pp = args;
  MMechostr(16, "\n");
  return result(m, 3, chn);
}

int SCsetUDP(Mmachine* m)
{
  const int32_t args = m->pp;
  if (MMpush(m, current(m)) < 0 || MMpush(m, m->tapeEnd[args + 2]) < 0 || MMpush(m, m->tapeEnd[args + 1]) < 0 ||
      MMpush(m, m->tapeEnd[args]) < 0) {
    m->pp = args;
    return result(m, 3, NIL);
  }
  const int32_t opened = m->pp - 1;
  const int code = SCsetUDPserverbis(m);
  const int32_t chn = m->pp == opened ? MMget(m, 0) : NIL;
  setCurrent(m, m->tapeEnd[args - 1]);
  m->pp = args;
  result(m, 3, chn);
  return code;
}

int SCsetserver(Mmachine* m)
{
  if (!(KivoRights & KIVO_RIGHT_S)) {
    MMechostr(2, "cannot start server : bad rights\n");
    return result(m, 3, NIL);
  }
  if (MMget(m, 2) == NIL) MMset(m, 2, MMgetglobal(m, MM_GLOBAL_INITENV));
  const int32_t port = MMget(m, 1);
  // A negative port would wrap to some other one.
  SSocket* s = port != NIL && OTOI(port) >= 0 && SCnet.startserver ? SCnet.startserver(OTOI(port)) : nullptr;
  if (!s) return result(m, 3, NIL);
  const int id = SKAddSocket(s);
  const int32_t args = m->pp;
  if (MMpush(m, current(m)) < 0 || MMpush(m, m->tapeEnd[args]) < 0 || MMpush(m, ITOO(id)) < 0 ||
      MMpush(m, m->tapeEnd[args + 2]) < 0 || MMpush(m, port) < 0 || MMpush(m, ITOO(now())) < 0 ||
      MMpush(m, ITOO(SRV_SIZE)) < 0 || MBdeftab(m) < 0) {
    SKRemoveSocket(id);
    if (SCnet.closeserver) SCnet.closeserver(s);
    m->pp = args;
    return MERRMEM;
  }
  setCurrent(m, MMget(m, 0));
  const int code = SCaddserver(m);
  setCurrent(m, MMget(m, 1));
  const int32_t srv = MMget(m, 0);
  m->pp = args;
  if (code != 0) return code;
  return result(m, 3, srv);
}

int SCcloseserver(Mmachine* m)
{
  const int32_t srv = MMget(m, 0);
  if (srv == NIL) return 0;
  SCdelserver(m, srv);
  const int id = SCgetsrvsocket(m, srv);
  if (SSocket* s = SKGetById(id); s) {
    SKRemoveSocket(id);
    if (SCnet.closeserver) SCnet.closeserver(s);
  }
  return result(m, 1, ITOO(0));
}

int SCclosechannel(Mmachine* m)
{
  const int32_t chn = current(m);
  if (!ISREF(chn)) {
    MMpush(m, NIL);
    return merrlog(__LINE__, kSource, MERRSYN);
  }
  const int code = SCdestroychannel(m, chn, 0);
  if (MMpush(m, ITOO(0)) < 0) return MERRMEM;
  return code;
}

int SCkillchannel(Mmachine* m)
{
  const int32_t chn = MMget(m, 0);
  const int code = SCdestroychannel(m, chn, 0);
  MMset(m, 0, ITOO(0));
  return code;
}

// ---- running commands ------------------------------------------------------------------

int SCscript(Mmachine* m)
{
  const int32_t t = MMget(m, 0);
  if (t == NIL) return result(m, 1, ITOO(0));
  const int code = SCexeccomm(m, text(m, t).c_str());
  MMset(m, 0, ITOO(0));
  return code;
}

int SCscriptc(Mmachine* m)
{
  if (MMget(m, 0) == NIL || MMget(m, 1) == NIL) return result(m, 2, ITOO(0));
  const int code = runIn(m, m->pp + 1, text(m, MMget(m, 0)));
  result(m, 2, ITOO(0));
  return code;
}

int SCscriptc2(Mmachine* m)
{
  if (MMget(m, 1) == NIL || MMget(m, 2) == NIL) return result(m, 3, NIL);
  const int32_t chnSlot = m->pp + 2;
  const std::string lines = text(m, MMget(m, 1));
  const int32_t chn = m->tapeEnd[chnSlot];
  m->tapeEnd[chnSlot] = current(m);
  setCurrent(m, chn);
  int32_t value = NIL;
  if (lines != "__") {
    const int32_t base = m->pp;
    Script script(m, lines.c_str());
    // What the last function called left is the value; a run that fails
    // leaves nothing.
    if (script.execute(false) == 0 && m->pp < base) value = MMget(m, 0);
    m->pp = base;
  }
  setCurrent(m, m->tapeEnd[chnSlot]);
  return result(m, 3, value);
}

int SCexecch(Mmachine* m)
{
  if (MMget(m, 2) == NIL || MMget(m, 1) == NIL) return result(m, 3, NIL);
  const int32_t args = m->pp;
  const int32_t chnSlot = args + 2;
  const int32_t chn = m->tapeEnd[chnSlot];
  m->tapeEnd[chnSlot] = current(m);
  setCurrent(m, chn);
  int32_t value = NIL;
  if (MMpush(m, m->tapeEnd[args + 1]) == 0 && MMpush(m, m->tapeEnd[args]) == 0 &&
      Minterpreter2(m, kCallTuple) == 1)
    value = MMget(m, 0);
  m->pp = args;
  setCurrent(m, m->tapeEnd[chnSlot]);
  return result(m, 3, value);
}

// ---- channels, environments and queues ------------------------------------------------

int SCsetchannel(Mmachine* m)
{
  if (MMget(m, 0) != NIL) setCurrent(m, MMget(m, 0));
  return 0;
}

int SCenvchannel(Mmachine* m)
{
  const int32_t chn = MMget(m, 0);
  return result(m, 1, ISREF(chn) ? MMfetch(m, OTOP(chn), CHN_ENV) : NIL);
}

int SCsetenv(Mmachine* m)
{
  const int32_t chn = MMget(m, 1);
  if (!ISREF(chn)) return result(m, 2, NIL);
  const int32_t env = MMget(m, 0) == NIL ? MMgetglobal(m, MM_GLOBAL_INITENV) : MMget(m, 0);
  MMstore(m, OTOP(chn), CHN_ENV, env);
  return result(m, 2, ITOO(0));
}

int SCremovepkg(Mmachine* m)
{
  const int32_t env = MMget(m, 0);
  // A chain cell is [package, rest]; the initial environment is no cell.
  if (!ISREF(env) || MMsize(m, OTOP(env)) != 2) return result(m, 1, NIL);
  const int32_t rest = MMfetch(m, OTOP(env), 1);
  return result(m, 1, rest == MMgetglobal(m, MM_GLOBAL_INITENV) ? NIL : rest);
}

int SCchgchn(Mmachine* m)
{
  const int32_t to = MMget(m, 0);
  if (to == NIL) return result(m, 2, NIL);
  OBJchgchannel(m, MMget(m, 1), to);
  return result(m, 2, to);
}

// Calls f(message block) for every queued message; -1 without a queue.
template <class F>
static int eachQueued(Mmachine* m, int32_t chn, F f)
{
  const int32_t q = fifo(m, chn);
  if (q < 0) return -1;
  for (int32_t c = MMfetch(m, q, FIFO_QUEUE); ISREF(c); c = MMfetch(m, OTOP(c), 1)) f(MMfetch(m, OTOP(c), 0));
  return 0;
}

int SCwaitingfifo(Mmachine* m)
{
  if (MMget(m, 0) == NIL) return 0;
  int n = 0;
  eachQueued(m, MMget(m, 0), [&](int32_t) { n++; });
  return result(m, 1, ITOO(n));
}

int SCsizewaitingfifo(Mmachine* m)
{
  if (MMget(m, 0) == NIL) return 0;
  int n = 0;
  eachQueued(m, MMget(m, 0), [&](int32_t block) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(MMstart(m, OTOP(block)));
    n += b[0] | b[1] << 8;
  });
  return result(m, 1, ITOO(n));
}

int SCsetsizefifo(Mmachine* m)
{
  const int32_t q = fifo(m, MMget(m, 1));
  if (q >= 0) {
    const int32_t bytes = MMget(m, 0);
    // Floor division: a limit never rounds up.
    MMstore(m, q, FIFO_LIMIT, bytes == NIL ? NIL : ITOO(OTOI(bytes) >> 2));
  }
  return result(m, 2, MMget(m, 1));
}

int SCchanneltime(Mmachine* m)
{
  if (MMget(m, 0) == NIL) return 0;
  const int32_t q = fifo(m, MMget(m, 0));
  return result(m, 1, ITOO(q < 0 ? -1 : secondsSince(MMfetch(m, q, FIFO_TIME))));
}

int SCservertime(Mmachine* m)
{
  const int32_t srv = MMget(m, 0);
  if (!ISREF(srv)) return 0;
  return result(m, 1, ITOO(secondsSince(MMfetch(m, OTOP(srv), SRV_TIME))));
}

static int32_t sockName(Mmachine* m, int32_t chn)
{
  const int32_t q = fifo(m, chn);
  return q < 0 ? NIL : MMfetch(m, q, FIFO_SOCKNAME);
}

int SCchannelname(Mmachine* m) { return result(m, 1, sockName(m, MMget(m, 0))); }

int SCchannelIP(Mmachine* m)
{
  const int32_t name = sockName(m, MMget(m, 0));
  if (!ISREF(name)) return result(m, 1, NIL);
  const std::string t = text(m, name);
  const std::string ip = t.substr(0, t.find(':'));
  MMpull(m);
  return Mpushstrblocn(m, ip.data(), static_cast<int32_t>(ip.size()));
}

int SCchannelport(Mmachine* m)
{
  const int32_t name = sockName(m, MMget(m, 0));
  if (!ISREF(name)) return result(m, 1, NIL);
  const std::string t = text(m, name);
  const size_t colon = t.find(':');
  return result(m, 1, ITOO(colon == std::string::npos ? -1 : atoi(t.c_str() + colon + 1)));
}

int SCsetsocklife(Mmachine* m)
{
  if (MMget(m, 0) != NIL && socklife == 0) socklife = SCgetsocket(m, MMget(m, 0));
  return 0;
}

int SCreduceCapacity(Mmachine* m)
{
  const int32_t n = MMget(m, 0);
  if (n == NIL || OTOI(n) < 0 || OTOI(n) > maxsock) return result(m, 1, NIL);
  maxsock = OTOI(n);
  return 0;
}

int SCtest_exist(Mmachine* m)
{
  const int32_t name = MMget(m, 0);
  if (name == NIL) return 0;
  const int32_t chn = current(m);
  const int32_t env = ISREF(chn) ? MMfetch(m, OTOP(chn), CHN_ENV) : NIL;
  if (!ISREF(env)) return result(m, 1, ITOO(0));
  return result(m, 1, ITOO(Msearchinpak(m, env, text(m, name).c_str()) >= 0 ? 1 : 0));
}

// ---- new machines -----------------------------------------------------------------

// The host's starter with the argument text, the rights (narrowed by the
// mask word) and the memory word.
static int startMachine(Mmachine* m, int argc, const std::string& args, int32_t mask, int32_t memory)
{
  int rights = KivoRights;
  if (mask != NIL) rights &= OTOI(mask);
  if (SPisCacheMode()) rights &= ~KIVO_RIGHT_M;
  char letters[8];
  SCendcodeRights(rights, letters);
  char words[16];
  snprintf(words, sizeof words, "%d", memory == NIL ? m->tapeSize : OTOI(memory));
  const int answer = SChost.startMachine ? SChost.startMachine(args.c_str(), letters, words) : 0;
  return result(m, argc, ITOO(answer));
}

int SCnewmachine(Mmachine* m)
{
  if (MMget(m, 3) == NIL || MMget(m, 2) == NIL) return result(m, 4, NIL);
  const std::string name = text(m, MMget(m, 3));
  if (MMpush(m, MMget(m, 2)) < 0) return MERRMEM;
  if (SCwebEncode) {
    if (int code = SCwebEncode(m); code != 0) {
      m->pp += 1;
      result(m, 4, NIL);
      return code;
    }
  }
  const std::string converted = MMget(m, 0) == NIL ? std::string() : text(m, MMget(m, 0));
  m->pp += 1;
  return startMachine(m, 4, "$" + name + "$" + converted, MMget(m, 1), MMget(m, 0));
}

int SCnewmachineS(Mmachine* m)
{
  const int32_t path = MMget(m, 2);
  const std::string args = path == NIL ? std::string() : "\"" + text(m, path) + "\"";
  return startMachine(m, 3, args, MMget(m, 1), MMget(m, 0));
}
