// Environment natives: the packages and declarations a channel sees.
#pragma once

struct Mmachine;

int SCenvfirstname(Mmachine* m);      // fun [Env] S
int KIVOenvList(Mmachine* m);         // fun [Chn] [[S S I S] r1]
int KIVOenvHasFun(Mmachine* m);       // fun [Chn S] [S S I S]
int KIVOenvPkgIsLoaded(Mmachine* m);  // fun [Chn S] I
int KIVOenvListInPkg(Mmachine* m);    // fun [Chn S] [[S S I] r1]
