// Kernel services the registry releases at unload.
#pragma once

struct Mmachine;

int KIVOfreeHTTP();
// Ends the timer, HTTP and 3-D device packages and frees partitions and tape.
void SCfreeMachineResources(Mmachine* m);
