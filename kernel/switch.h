// Table lookups by key over association lists [[key value] r1]: the value of
// the first pair whose key matches, nil when none does.
#pragma once

struct Mmachine;

int SCswitch(Mmachine* m);      // fun [[[u0 u1] r1] u0] u1, keys compared by word
int SCswitchstr(Mmachine* m);   // fun [[[S u0] r1] S] u0, byte for byte
int SCswitchstri(Mmachine* m);  // fun [[[S u0] r1] S] u0, letters without case
