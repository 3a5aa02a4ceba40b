// Number texts shared by the lexer, the configuration reader and the
// conversion natives. Integer values accumulate in 32 bits with wrap-around;
// float texts accumulate in double precision and end in single precision.
#pragma once
#include <cstdint>

// True when c is 0-9, A-F or a-f and its digit value is below base.
bool isDigit(int c, int base);
// True for b, B, o, O, x, X (the letter after a leading 0 that sets a base).
bool isBaseSpecifier(int c);

// Optional sign, then 0b/0o/0x prefix or base 10, then digits of the base.
// Returns 1 when the digits reached the end of the text, else 0; `out` holds
// the value of the digits read. Null or empty text: out 0, result 0.
int a2i(const char* text, int* out);
// As a2i in base 10 only, without prefix.
int a2i10(const char* text, int* out);
// Hexadecimal digits only (no sign, no prefix).
int h2i(const char* text, int* out);
// Optional sign, integer digits, then after "." or "," fraction digits and,
// when the value is not 0, an exponent "e"/"E" with optional sign. Returns 1
// when the scan stopped at the end of the text. Null or empty text: out 0,
// result 0.
int a2f(const char* text, float* out);

// Buffer sizes that always hold the texts below with their NUL.
constexpr int kI2aSize = 12;  // "-2147483648"
constexpr int kI2hSize = 9;   // "ffffffff"
constexpr int kF2aSize = 48;  // "%f" of -FLT_MAX: 39 digits, sign, point, 6 decimals
// n with "%d", n with "%x" (the 32-bit pattern of a negative n), f with "%f",
// into buffer of `size` bytes. Return 1; 0 when the text had to be cut to
// fit (it is still NUL-terminated when size > 0).
int i2a(int n, char* buffer, int size);
int i2h(int n, char* buffer, int size);
int f2a(float f, char* buffer, int size);
