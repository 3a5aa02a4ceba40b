// The system package "kivosys.pkg", the registry stub package
// "kivo_winreg.pkg", and the machine start that registers every system
// package.
#pragma once
#include <cstdint>

#include "kernel/native.h"

struct Mmachine;

constexpr int SC_SYSTEM_ROWS = 210;
constexpr int SC_WINREG_ROWS = 5;

extern const NativeDefinition kivoNative[SC_SYSTEM_ROWS];
extern const NativeDefinition kivoWinReg[SC_WINREG_ROWS];

// Wall-clock milliseconds at the machine start, truncated to 32 bits.
extern int32_t _globalTickcount;
// The user script text the boot runs; empty when the master package runs.
extern char userscript[1024];

int KIVOloadSYS(Mmachine* m);
int KIVOloadWinReg(Mmachine* m);

// The system packages and the plug-ins, registered in their fixed order:
// the launcher, which knows every layer's loaders, installs its list here
// before the start (SCinitsyspack). Null: the machine starts without them.
extern int (*SCsyspackages)(Mmachine* m);
int SCsetuser(Mmachine* m);  // fun [S] I

// Starts a machine with a tape of `words` words: object types, partitions,
// every system package and plug-in, then the ten global slots. 0 or the
// first error (a failed package registration leaves gcLock set).
int SCinit(Mmachine* m, int32_t words);

// The stand-in of a system native whose code is not in this build: pops
// the row's arguments, logs the native's name and answers nil.
int SCpendingNative(Mmachine* m, int row);
template <int Row>
int SCpendingRow(Mmachine* m)
{
  return SCpendingNative(m, Row);
}
// True when row `row` of kivoNative is still answered by its stand-in.
bool SCisPendingRow(int row);

// The kernel's state as at process start (the compiler's table and the pack
// seams empty, no system package list, channel and timer numbering, cookies),
// then KIVOresetVm.
void KIVOresetKernel();
