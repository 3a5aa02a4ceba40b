// Listing the regular files or the sub-directories of a directory across
// every partition (or of a system name's directory), sorted, each name once.
#pragma once

struct Mmachine;

// Names of 513 bytes or more are refused.
constexpr int SC_LIST_NAME_MAX = 512;

int SClistoffiles(Mmachine* m);    // `_listoffiles`, fun [S] [S r1], entry names lower-cased
int SClistoffiles2(Mmachine* m);   // `_listoffiles2`, names unchanged
int SClistofsubdir(Mmachine* m);   // `_listofsubdir`, lower-cased
int SClistofsubdir2(Mmachine* m);  // `_listofsubdir2`, unchanged
