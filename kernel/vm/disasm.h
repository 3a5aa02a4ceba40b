// A disassembler for bytecode listings in tests and traces.
//
// One line per instruction: the byte offset, the opcode's name and its
// operand, e.g. "   5  kPushInt 1000", "  10  kJumpIfFalse ->24",
// "  15  kPushString \"ab\\n\"". Unassigned bytes show as "(byte N)"; an
// operand cut short by the end of the code ends the listing with
// "(truncated)".
#pragma once
#include <cstdint>
#include <string>

struct Mmachine;

std::string MMdisasm(const uint8_t* code, int32_t length);

// The listing of a code block, given its reference or the reference of a
// function record that holds it. The zero bytes padding the block's last
// word are not listed. "" for a native or a word that is neither.
std::string MMdisasmBlock(Mmachine* m, int32_t word);
