// Three small packages of the machine start: "Debug" (debugger hooks that
// do nothing here, and the naming of channels and machines), "Display" (no
// display mode on this platform) and "Device3D" (the table of 3-D devices
// plug-ins register through the named service "MX3registerDevice").
#pragma once

struct Mmachine;

int KIVOloadDebug(Mmachine* m);        // "Debug"
int DBGInit(Mmachine* m);              // the debug package's initialisation: nothing
int loadPackageDisplay(Mmachine* m);   // "Display"
int loadPackageDevice3D(Mmachine* m);  // "Device3D"

constexpr int MX3_MAX_DEVICES = 16;

// Appends copies of both texts to the device table: 0, or -1 (logged) for a
// null text or a full table.
int MX3registerDevice(const char* name, const char* id);
// The 3-D engine's registration service: nothing to do here.
void regX3D(const char* name, void* value);
// Empties the device table; the former count.
int unloadPackageDevice3D();
