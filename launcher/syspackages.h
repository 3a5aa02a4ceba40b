// The built-in system packages, registered in a fixed order at machine start.
#pragma once

struct Mmachine;

// Stack: the machine's three first nils. Registers every built-in package
// and the plug-ins, then leaves the names table (global slot 6) and above it
// the chain of system packages (global slot 5). 0 or the first error, which
// ends the sequence.
int SCinitsyspack(Mmachine* m);
// "timer.pkg": the timer object type and its natives.
int SCloadTimerPackage(Mmachine* m);
