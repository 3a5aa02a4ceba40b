#include "kernel/pending_packages.h"

int KIVOloadHTTPserver(Mmachine*) { return 0; }
int IniTELNET(Mmachine*) { return 0; }
int IniUPNP(Mmachine*) { return 0; }
