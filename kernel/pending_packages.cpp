/*
 * A do-nothing loader: the machine it is handed stays untouched.
 */
#include "kernel/pending_packages.h"

int IniUPNP(Mmachine*) { return 0; }
