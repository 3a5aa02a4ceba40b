// The pointer and machine facts of the 2-D plug-in: "cursor.pkg",
// "DIVERS.pkg", "osversion.pkg" and "rmtctrl.pkg".
#pragma once
#include "plugins/plugin_table.h"

int D2registerCursorPackage(Mmachine* m);
int D2registerDiversPackage(Mmachine* m);
int D2registerOsVersionPackage(Mmachine* m);
int D2registerRemoteControlPackage(Mmachine* m);
