// Channel messages (Comm): the builders of the interpreter's communication
// opcodes. A message block holds two little-endian length bytes L, the
// command text and its NUL (L counts both); the marker of a message too
// big for one block has L = 0.
#pragma once
#include <cstdint>

struct Mmachine;

// The largest message block, length bytes and NUL included.
constexpr int32_t COMM_BLOCK_MAX = 32767;

// kCom: stack tuple, descriptor (top) -> the message, or nil for a nil
// operand. The descriptor is the remote name, then " I" or " S" per
// parameter. 0, or a code to raise (nil left).
int MBcom(Mmachine* m);
// kComV: stack name, tuple, descriptor (top); the name is copied as it is.
int MBcomv(Mmachine* m);
// The work of the two; on a non-zero code the operands are still there.
int MBcom2(Mmachine* m);
int MBcomv2(Mmachine* m);
// Puts the builders behind the interpreter's opcodes (machine start).
void MBinstallBuilders();
