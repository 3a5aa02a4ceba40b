#include "kernel/pending_packages.h"

int KIVOloadHTTP(Mmachine*) { return 0; }
int KIVOloadHTTPserver(Mmachine*) { return 0; }
int IniTELNET(Mmachine*) { return 0; }
int IniUPNP(Mmachine*) { return 0; }
int KIVOloadlogger(Mmachine*) { return 0; }
int KIVOloadDebug(Mmachine*) { return 0; }
int DBGInit(Mmachine*) { return 0; }
int loadPackageDisplay(Mmachine*) { return 0; }
int loadPackageDevice3D(Mmachine*) { return 0; }
int unloadPackageDevice3D() { return 0; }
int KIVOloadBN(Mmachine*) { return 0; }
