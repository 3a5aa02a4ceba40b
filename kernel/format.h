// Formatted text: `sprintf` and `printf` of the system package, built on one
// formatter with the machine's own conversion letters "sdiNnxXhHfFeEgGocpb"
// and "." for a one-digit precision.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct Mmachine;

// Formats `format` with the elements of `values` into out: a value block
// gives its words in order, any other word but nil is a one-element tuple,
// nil gives no elements. Elements are consumed one per conversion; the
// short- and long-tuple warnings go to the log (mask 1).
void SCformat(Mmachine* m, std::string_view format, int32_t values, std::string& out);

// Formats and pushes the result string; unless `mask` is the nil word the
// text also goes to the log file (MMputs). 0, or -1 with nil pushed when the
// result cannot be allocated.
int kivo_sprintf(std::string_view format, Mmachine* m, int32_t values, int32_t mask);

int KIVOsprintf(Mmachine* m);  // fun [S u0] S
int KIVOprintf(Mmachine* m);   // fun [S u0 I] S
