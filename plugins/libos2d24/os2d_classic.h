// The classic vocabulary kept loadable on this platform: control,
// container, media, sound, video, task-bar, printer, help, ActiveX and
// bitmap-list packages. Their tables are data in registration order; a row
// with no function is a silent stub of its argument count.
#pragma once
#include <cstddef>
#include <cstdint>

#include "plugins/plugin_table.h"

struct D2row {
  const char* name;
  int argc;               // -3 declares a type, -1 an integer constant
  const char* signature;  // "I" for a constant, null for a type
  NativeFunction function = nullptr;
  int32_t value = 0;  // a constant's integer
};
constexpr D2row D2typeRow(const char* name) { return {name, -3, nullptr}; }
constexpr D2row D2constRow(const char* name, int32_t value) { return {name, -1, "I", nullptr, value}; }

struct D2package {
  const char* name;
  const D2row* rows;
  int count;
};
template <size_t N>
constexpr D2package D2packageOf(const char* name, const D2row (&rows)[N])
{
  return {name, rows, static_cast<int>(N)};
}

// The silent stub of n arguments (0 to D2_MAX_STUB_ARGS).
constexpr int D2_MAX_STUB_ARGS = 18;
NativeFunction D2silentStubFor(int argc);
// Registers one classic package by its name; -1 for a name that is not one.
int D2registerClassicPackage(Mmachine* m, const char* name);
// Every classic package, in registration order (the containers first).
int D2classicPackageCount();
const D2package& D2classicPackage(int i);

// Sub-loaders of the registration sequence.
void KIVOloadlib2d(Mmachine* m);  // 11 container types and 12 packages
int IniSound(Mmachine* m);
int IniMMEDIA(Mmachine* m);
int IniVIDEO(Mmachine* m);
void D2loadPrinter();

// Hooks of the control events.
int BTNevent(Mmachine* m, int64_t handle, int64_t unused);
int BTNdropFile(Mmachine* m, int64_t, int64_t);
int CHECKBOXevent(Mmachine* m, int64_t handle, int64_t state);
int TXTevent(Mmachine* m, int64_t, int64_t);
int TXTmove(Mmachine* m, int64_t, int64_t);
int TXTdrop(Mmachine* m, int64_t, int64_t);
int TXTsize(Mmachine* m, int64_t, int64_t);
int TXTlineOk(Mmachine* m, int64_t, int64_t);

int D2G2D(Mmachine* m, int64_t handle, int32_t value);
int D2SOUND(Mmachine* m, int64_t handle, int32_t value);
int D2MMEDIA(Mmachine* m, int64_t handle, int32_t value);
int D2VIDEO(Mmachine* m, int64_t handle, int32_t value);

// Tables of each part (for the lookup by name).
extern const D2package D2controlPackages[12];
extern const D2package D2containerPackages[12];
extern const D2package D2mediaPackages[4];
extern const D2package D2printerPackages[4];
