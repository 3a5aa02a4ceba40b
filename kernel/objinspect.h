// Script-object inspection: the father, a description, the reflexes and
// the native handle of script objects, whatever plug-in made them.
#pragma once

struct Mmachine;

int KIVOobjFather(Mmachine* m);           // fun [u0 u1] u1
int KIVOobjInfos(Mmachine* m);            // fun [u0] [Chn I S I I I S [[I I S] r1] I I]
int KIVOobjGetCB(Mmachine* m);            // fun [u0 I u1 u2] [u1 u2]
int KIVOobjGetFromSys(Mmachine* m);       // fun [u0 u1] u1
int KIVOobjCmp(Mmachine* m);              // fun [u0 u1] I
int KIVOobjSetCBfromNum(Mmachine* m);     // fun [u0 I u1 u2 I] I
int KIVOobjSetCBfromOld(Mmachine* m);     // fun [u0 u1 u1 u2 I] I
int KIVOobjSetCBfromOldAll(Mmachine* m);  // fun [u0 u1 u1 u2 I] I
// As the two above, matching the old value against the user values; not
// in the system package.
int KIVOobjSetCBfromUP(Mmachine* m);
int KIVOobjSetCBfromUPAll(Mmachine* m);
