// The process-wide rights of the scripts: all bits at start, only ever narrowed.
#pragma once

enum {
  KIVO_RIGHT_C = 1,   // open channels
  KIVO_RIGHT_S = 2,   // start servers
  KIVO_RIGHT_D = 4,   // channels to other hosts
  KIVO_RIGHT_M = 8,
  KIVO_RIGHT_R = 16,  // find plain pack names
  KIVO_RIGHT_W = 32,  // store and write plain pack names
  KIVO_RIGHT_K = 64   // store signed pack names
};

inline int KivoRights = -1;
