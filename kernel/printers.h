// Debug printers of the system package, and the tick count.
//
// The printers write one piece of text straight to the run's log file
// (MMputs: whatever the echo mask, only while a log file is open), then
// leave their argument as the result.
#pragma once
#include <cstdint>

struct Mmachine;

int _fooS(Mmachine* m);       // fun [S] S
int _fooId(Mmachine* m);      // fun [u0] u0, decimal
int _fooI(Mmachine* m);       // fun [u0] u0, hexadecimal
int _fooF(Mmachine* m);       // fun [F] F
int _fooFn(Mmachine* m);      // fun [F I] F
int _fooSList(Mmachine* m);   // fun [[S r1]] [S r1]
int _fooIList(Mmachine* m);   // fun [[u0 r1]] [u0 r1], hexadecimal
int _fooIdList(Mmachine* m);  // fun [[I r1]] [I r1]
int _fooFList(Mmachine* m);   // fun [[F r1]] [F r1]
int _fooITab(Mmachine* m);    // fun [tab I] tab I, hexadecimal
int _fooIdTab(Mmachine* m);   // fun [tab I] tab I
int _fooFTab(Mmachine* m);    // fun [tab F] tab F
int _fooSTab(Mmachine* m);    // fun [tab S] tab S

// Monotonic milliseconds, kept within script integers: reduced modulo
// 0x3FFFFFFF (below 2 x 0x3FFFFFFF that is one subtraction).
int32_t SCtickcountValue();
// Native `_tickcount`, fun [] I.
int _tickcount(Mmachine* m);
int SCtickcountSeam(Mmachine* m);
