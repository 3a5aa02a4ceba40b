// Function records: the value a script holds for a compiled function or a
// native, as the interpreter calls it.
//
// A record (`ProgBlock`) is a value block of SIZEPROG words (5, or 8 in
// developer mode):
//   0  argument count (integer): the arguments still expected
//   1  local count (integer) beyond the arguments; nil marks a native
//   2  code block (raw block of bytecode), or for a native a pointer block
//      holding the native function
//   3  link table (value block of references to declaration records, or nil
//      when the function uses no package-level name); for a native, its
//      serial number (integer)
//   4  bound-argument chain: nil or [value, next] cells, last bound first
//   5  developer mode: the function's declaration record, nil until set
//   6  developer mode: 0
//   7  developer mode: the compiler's debugger word (nil for a native)
#pragma once
#include <cstdint>

#include "kernel/native.h"

struct Mmachine;

enum {
  PROG_ARGC = 0,
  PROG_LOCALS = 1,
  PROG_CODE = 2,
  PROG_LINK = 3,
  PROG_BOUND = 4,
  PROG_VAR = 5,    // developer mode only, as the two below
  PROG_ZERO = 6,
  PROG_DEBUG = 7
};

// Stack: code block, link table (top). Both are replaced by a new record of
// a compiled function taking argc arguments and nlocals further locals,
// with no bound argument. 0, or -1 when memory is exhausted (stack as it was).
int MMmakeprog(Mmachine* m, int32_t argc, int32_t nlocals);

// Pushes a new record for a native of argc arguments: a pointer block holds
// the function (which may be null: calling it then gives nil) and the record
// takes the next native serial number (indexHard). 0, or -1 when memory is
// exhausted (nothing pushed, no serial number used).
int MMpushnative(Mmachine* m, int32_t argc, NativeFunction function);

// The function held by a native's record; null for a null native.
NativeFunction MMprognative(Mmachine* m, int32_t record);
