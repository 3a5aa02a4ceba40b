// Kernel services the registry publishes or releases.
#pragma once

struct Mmachine;

// Head of the partition search list, as plug-ins see it.
void* SCfirstPack();
// Kernel functions offered by name to plug-ins ("mt_start", "SPstorepack", ...).
void* SCnamedService(const char* name);
int KIVOfreeHTTP();
// Ends the timer, HTTP and 3-D device packages and frees partitions and tape.
void SCfreeMachineResources(Mmachine* m);
