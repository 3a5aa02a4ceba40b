// Entries of a plug-in whose body is not built into this kivo yet: it loads,
// takes its hook slot and logs, so configurations naming it still start.
#pragma once

int KIVOpluginStubLoad(const char* name);
int KIVOpluginStubUnload(const char* name);
