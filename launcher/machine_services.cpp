// What the registry hands out of the kernel: the plug-in function table and
// the machine's resources freed at unload.
#include <cstring>

#include "kernel/channel.h"
#include "kernel/debugpack.h"
#include "kernel/environment.h"
#include "kernel/errreturn.h"
#include "kernel/event.h"
#include "kernel/lib/natives.h"
#include "kernel/machine.h"
#include "kernel/object.h"
#include "kernel/package.h"
#include "kernel/packcache.h"
#include "kernel/partition.h"
#include "kernel/pending_packages.h"
#include "kernel/strings.h"
#include "kernel/timer.h"
#include "kernel/vm/interpreter.h"
#include "launcher/machine_services.h"
#include "launcher/plugin_registry.h"
#include "support/log.h"

template <typename F>
static void* entry(F* f)
{
  return reinterpret_cast<void*>(f);
}

int SCinitCBm(CBmachine* table)
{
  // Slot order is the plug-ins' binary interface. Null slots: 47 and 56 are
  // never filled.
  void* const slots[CBM_SLOTS] = {
      entry(&MMpush),          entry(&MMpushNoGC),     entry(&MMpull),          entry(&MMgetPP),
      entry(&MMsetPP),         entry(&MMget),          entry(&MMset),           entry(&MMgetglobal),
      entry(&MMsetglobal),     entry(&MMgetbase),      entry(&MMsetbase),       entry(&MMfetch),
      entry(&MMstore),         entry(&MMstart),        entry(&MMsize),          entry(&MMtype),
      entry(&MMstartstr),      entry(&MMsizestr),      entry(&MMsetsizestr),    entry(&MMmalloc),
      entry(&MMmallocCLR),     entry(&Mpushstrbloc),   entry(&MBdeftab),        entry(&MBstrcat),
      entry(&PKhardpak),       entry(&PKloader),       entry(&SPfindfile),      entry(&SPaddfile),
      entry(&SCgetsrvsocket),  entry(&SCgetsocket),    entry(&Mcutting),        entry(&MMechostr),
      Firstpack,               entry(&OBJcreate),      entry(&OBJaddreflex),    entry(&OBJbeginreflex),
      entry(&OBJdel),          entry(&OBJdestroy),     entry(&OBJdelTH),        entry(&OBJcallreflex),
      entry(&OBJregister),     entry(&OBJtypebyname),  entry(&OBJdefEvent),     entry(&OBJpostEvent),
      entry(&OBJgetUserEvent), entry(&SCgetExtra),     entry(&SCsetExtra),      nullptr,
      entry(&OBJdelTM),        entry(&OBJsetHandsys),  entry(&OBJfindTH),       entry(&OBJfindTM),
      entry(&Mpushstrblocn),   entry(&Minterpreter),   entry(&Msearchinsyspak), entry(&MBstrcatn),
      nullptr,                 entry(&MMputs),         entry(&OBJgetNewHandler), entry(&PKhardpak2),
      entry(&_scErrReset),     entry(&_scErrSet),      entry(&_scErrGetLast),
  };
  memcpy(table->slot, slots, sizeof slots);
  return 0;
}

int KIVOfreeHTTP()
{
  MMechostr(1, "close HTTP session\n");
  return 0;
}

void SCfreeMachineResources(Mmachine* m)
{
  KIVOendTimer(m);
  KIVOfreeHTTP();
  unloadPackageDevice3D();
  SPdesallocpackdir();
  if (m) MMfreetape(m);
}
