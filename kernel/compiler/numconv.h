// Number texts shared by the lexer, the configuration reader and the
// conversion natives. Values accumulate in 32 bits with wrap-around.
#pragma once
#include <cstdint>

// Optional sign, then 0b/0o/0x prefix or base 10, then digits of the base.
// Returns 1 when the digits reached the end of the text, else 0; `out` holds
// the value of the digits read. Null or empty text: out 0, result 0.
int a2i(const char* text, int* out);
// As a2i in base 10 only, without prefix.
int a2i10(const char* text, int* out);
// Hexadecimal digits only (no sign, no prefix).
int h2i(const char* text, int* out);
