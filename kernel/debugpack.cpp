/*
 * Registers native functions for scripts in three packages, Debug, Display and Device3D, each from
 * a table giving name, argument count, type text and handler. The Debug and Display entries that
 * use answerNil only discard their arguments and return nil. Device3D reads a process-wide device
 * table that host code fills through MX3registerDevice and unloadPackageDevice3D empties, so a
 * script sees the devices registered up to the moment of its call.
 */
#include "kernel/debugpack.h"

#include <string>

#include "kernel/channel.h"
#include "kernel/machine.h"
#include "kernel/native.h"
#include "kernel/package.h"
#include "kernel/strings.h"
#include "kernel/sysargs.h"
#include "support/log.h"

namespace {

constexpr int kMachineNameGlobal = 8;

// The device table, in registration order.
struct MX3deviceTable {
  // Entry i of name and id describe one device; only indexes below devcnt are in use.
  std::string name[MX3_MAX_DEVICES];
  std::string id[MX3_MAX_DEVICES];
  int devcnt = 0;
};
MX3deviceTable devices;

// Pops Argc arguments and answers nil.
template <int Argc>
int answerNil(Mmachine* m)
{
  // The stack grows downward, so adding to pp pops.
  m->pp += Argc;
  return MMpush(m, NIL);
}

int DBGsetchannelname(Mmachine* m)
{
  const int32_t name = MMpull(m);
  const int32_t chn = MMget(m, 0);
  // A value that is not a tuple, or is too short to have a name slot, is ignored; the result is
  // nil either way.
  if (SCisTuple(m, chn) && MMsize(m, OTOP(chn)) > CHN_NAME) MMstore(m, OTOP(chn), CHN_NAME, name);
  MMset(m, 0, NIL);
  return 0;
}

int DBGsetmachinename(Mmachine* m)
{
  MMsetglobal(m, kMachineNameGlobal, MMget(m, 0));
  MMset(m, 0, NIL);
  return 0;
}

const NativeDefinition debugNatives[] = {
    {"_break", 0, "fun [] I", answerNil<0>},
    {"_debug", 2, "fun [S I] I", answerNil<2>},
    {"_trace", 1, "fun [fun u0 u1] I", answerNil<1>},
    {"_setchannelname", 2, "fun [Chn S] I", DBGsetchannelname},
    {"_setmachinename", 1, "fun [S] I", DBGsetmachinename},
};

const NativeDefinition displayNatives[] = {
    {"_ENUMdisplaySettings", 0, "fun [] [[I I I] r1]", answerNil<0>},
};

// [[name id] rest], the newest device first; nil for an empty table.
int MX3getDeviceList(Mmachine* m)
{
  const int32_t pp = MMgetPP(m);
  if (MMpush(m, NIL) < 0) return -1;
  // Each pass wraps the list so far: devices A then B give [A nil], then [B [A nil]].
  for (int i = 0; i < devices.devcnt; i++) {
    const std::string& name = devices.name[i];
    const std::string& id = devices.id[i];
    if (Mpushstrblocn(m, name.data(), static_cast<int32_t>(name.size())) < 0 ||
        Mpushstrblocn(m, id.data(), static_cast<int32_t>(id.size())) < 0 || MMpush(m, ITOO(2)) < 0 ||
        MBdeftab(m) < 0) {
      MMsetPP(m, pp);
      return -1;
    }
    // [pair rest]: the pair was pushed above the rest.
    const int32_t pair = MMget(m, 0);
    // The swap puts the rest on top, as MBdeftab takes the last element from there. Nothing
    // allocates while pair is held in a local, so the collector cannot move it.
    MMset(m, 0, MMget(m, 1));
    MMset(m, 1, pair);
    if (MMpush(m, ITOO(2)) < 0 || MBdeftab(m) < 0) {
      MMsetPP(m, pp);
      return -1;
    }
  }
  return 0;
}

const NativeDefinition device3dNatives[] = {
    {"MX3getDeviceList", 0, "fun [] [[S S] r1]", MX3getDeviceList},
};

template <size_t N>
int load(Mmachine* m, const char* name, const NativeDefinition (&table)[N])
{
  return PKhardpak2(m, name, static_cast<int>(N), table);
}

}  // namespace

int KIVOloadDebug(Mmachine* m)
{
  MMechostr(8, "Loading debugging functions...\n");
  return load(m, "Debug", debugNatives);
}

int DBGInit(Mmachine*) { return 0; }

int loadPackageDisplay(Mmachine* m) { return load(m, "Display", displayNatives); }
int loadPackageDevice3D(Mmachine* m) { return load(m, "Device3D", device3dNatives); }

int MX3registerDevice(const char* name, const char* id)
{
  if (!name) {
    MMechostr(2, "(!) Device name is null\n");
    return -1;
  }
  if (!id) {
    MMechostr(2, "(!) Device id for '%s' is null\n", name);
    return -1;
  }
  // Checked before indexing, since devcnt is the next free slot. Duplicates are not looked for and
  // take a slot each.
  if (devices.devcnt >= MX3_MAX_DEVICES) {
    MMechostr(2, "(!) Device table overflow. Only %d devices can be registered\n", MX3_MAX_DEVICES);
    return -1;
  }
  devices.name[devices.devcnt] = name;
  devices.id[devices.devcnt] = id;
  devices.devcnt++;
  return 0;
}

void regX3D(const char*, void*) {}

int unloadPackageDevice3D()
{
  const int n = devices.devcnt;
  // Restarts registration at slot 0; the count returned is that of the devices dropped.
  devices = MX3deviceTable();
  return n;
}
