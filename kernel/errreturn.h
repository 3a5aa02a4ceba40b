// The common return path of natives and the process-wide last-error record.
#pragma once
#include <cstdint>

struct Mmachine;

struct ScErrRecord {
  int32_t code;
  int32_t line;
  char file[4096];
  char function[64];
};
extern ScErrRecord scErrLast;

enum {
  SCERR_NONE = 0,     // the native already pushed its result
  SCERR_PUSHNIL = 1,  // push nil as the result
  SCERR_SETNIL = 2    // the top word becomes nil
};

// Does the stack action and returns `result` (-1 when action 1 cannot push).
// The description (code, line, file, function, level) records nothing.
int _scErrSet(Mmachine* m, int code, int line, const char* file, const char* function, int level,
              int action, int result);
void _scErrReset();
int _scErrGetLast();

// Natives of the system package.
int _errGetLast(Mmachine* m);    // fun [] I
int _errGetLastEx(Mmachine* m);  // fun [] [I S I S]
int _errReset(Mmachine* m);      // fun [] I
