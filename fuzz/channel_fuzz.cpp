// Byte streams of any content into a connected channel's reader, split at
// the points the input gives, from its first "_connected" step; every
// control message is reachable (the primary machine and a peer on this
// machine or not, the life socket, the proxy-authentication hooks); and
// datagrams into a datagram channel. No socket is opened: the network layer
// stays the kernel's stand-in.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kernel/channel.h"
#include "kernel/compiler/codegen.h"
#include "kernel/compiler/typegraph.h"
#include "kernel/machine.h"
#include "kernel/native.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "kernel/settings.h"
#include "kernel/socketlist.h"
#include "kernel/strings.h"
#include "support/config.h"

namespace {

int answer(Mmachine* m) { return MMpush(m, ITOO(0)); }
int takeOne(Mmachine* m)
{
  MMset(m, 0, ITOO(0));
  return 0;
}
int hook(Mmachine*, const char*) { return 0; }

const NativeDefinition kNatives[] = {
    {"_connected", 0, "fun [] I", answer}, {"_closed", 0, "fun [] I", answer},
    {"__m", 1, "fun [I] I", takeOne},      {"__s", 1, "fun [S] I", takeOne},
    {"__", 0, "fun [] I", answer},         {"_system", 0, "fun [] I", answer},
};

// flags: bit 0 the primary machine, bit 1 a datagram channel, bit 2 the
// channel is the life socket, bit 3 the peer is on this machine. step: the
// bytes given to each read (0: the stream at once).
void readOne(int flags, int step, const std::string& stream)
{
  KIVOresetCompiler();
  FZquiet();
  MAX_TAPE_SIZE = 1 << 22;
  KIVOBaseSettings();
  PKinstallCompiler();
  OBJinit();
  SCnet.proxyGetAuth = hook;
  SCnet.proxySetAuth = hook;
  Mmachine m{};
  if (MMinimachine(&m, 1 << 16) != 0) abort();
  for (int i = 0; i < MM_GLOBAL_COUNT; i++) MMpushNoGC(&m, NIL);
  m.stackBottom = m.pp;
  MMpush(&m, NIL);
  if (PKhardpak2(&m, "init.pkg", static_cast<int>(sizeof kNatives / sizeof kNatives[0]), kNatives) != 0) abort();
  MMsetglobal(&m, MM_GLOBAL_INITENV, MMpull(&m));
  if (SCcreateappli(&m, nullptr, nullptr) == 0) {
    const int32_t chn = MMfetch(&m, OTOP(MMgetglobal(&m, MM_GLOBAL_CHANNELS)), 0);
    MMsetglobal(&m, MM_GLOBAL_CHANNEL, chn);
    const int id = SCgetsocket(&m, chn);
    const int32_t fifo = OTOP(MMfetch(&m, OTOP(chn), CHN_FIFO));
    KivoSuper = flags & 1;
    socklife = (flags & 4) ? id : 0;
    const char* peer = (flags & 8) ? "127.0.0.1:4000" : "10.0.0.5:4000";
    if (Mpushstrbloc(&m, peer) == 0) MMstore(&m, fifo, FIFO_SOCKNAME, MMpull(&m));
    if (flags & 2) MMstore(&m, fifo, FIFO_STATE, FIFO_DATAGRAM);
    const size_t n = step > 0 ? static_cast<size_t>(step) : stream.size() + 1;
    for (size_t at = 0; at < stream.size(); at += n) {
      std::string piece = stream.substr(at, n);
      if (SCread(&m, id, piece.data(), static_cast<int>(piece.size()), (flags & 2) ? peer : nullptr) != 0) break;
      if (MMgetglobal(&m, MM_GLOBAL_CHANNELS) == NIL) break;  // the channel went
    }
  }
  MMgc(&m);
  MMfreetape(&m);
  OBJinit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 2) return 0;
  const std::string stream(reinterpret_cast<const char*>(data + 2), size - 2);
  FZonVmStack([&] { readOne(data[0], data[1], stream); });
  return 0;
}
