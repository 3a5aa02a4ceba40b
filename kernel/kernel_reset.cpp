// The kernel layer's reset: its state as the process started it.
#include <cstring>

#include "kernel/channel.h"
#include "kernel/hostinfo.h"
#include "kernel/hostnet.h"
#include "kernel/channel_natives.h"
#include "kernel/packcache.h"
#include "kernel/package.h"
#include "kernel/syspack.h"
#include "kernel/timer.h"
#include "kernel/vm/interpreter.h"

void KIVOresetKernel()
{
  KIVOresetVm();
  PKcompiler = {};
  SPseams = {};
  SCsyspackages = nullptr;
  memset(cookies, 0, sizeof cookies);
  chnID = 0;
  unplugged_sock = SC_FIRST_UNPLUGGED;
  KivoSuper = 0;
  OBJTYPTIMERMM = -1;
  SChostnet = {};
  SChostinfo = {};
  SCresetChannelNatives();
}
