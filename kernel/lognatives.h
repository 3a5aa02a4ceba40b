// Natives over the log: the echo mask and reading the logs directory.
#pragma once
#include <cstdint>

struct Mmachine;

// At most this many bytes of a log file reach a script.
constexpr int32_t SC_LOGREAD_MAX = 102399;

int SClogList(Mmachine* m);    // fun [] [S r1]
int SClogClear(Mmachine* m);   // fun [] I
int SClogRead(Mmachine* m);    // fun [S] S
int SCsetLogMask(Mmachine* m); // fun [I] I
