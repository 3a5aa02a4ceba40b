// Words of a type node, for the type graph's own files only. These read the
// tape in place: use them between allocations, never across one.
#pragma once
#include <cstring>

#include "kernel/machine.h"

enum { TP_LINK = 0, TP_LABEL = 1, TP_CHILD = 2 };

// The label text of a node (a reference); "" for a node without a label.
inline const char* TPlabeltext(Mmachine* m, int32_t node)
{
  int32_t label = MMstart(m, OTOP(node))[TP_LABEL];
  return ISREF(label) ? reinterpret_cast<const char*>(MMstart(m, OTOP(label))) : "";
}
// Writes prefix and n in lower-case hexadecimal, as "%c%x" writes them:
// the labels and markers of variables, made for every variable read or
// written. out holds at least 10 bytes; the text's length.
inline size_t TPnumberText(char* out, char prefix, unsigned n)
{
  char digits[8];
  size_t count = 0;
  do {
    digits[count++] = "0123456789abcdef"[n & 0xf];
    n >>= 4;
  } while (n);
  const size_t length = count + 1;
  *out++ = prefix;
  while (count) *out++ = digits[--count];
  *out = 0;
  return length;
}
inline bool TPisnamed(const char* label) { return label[0] == '#'; }
// Whether label is "#" and the three characters a, b, c. Every type read
// and unified asks for the structure labels: compared a byte at a time,
// never past the label's NUL.
inline bool TPlabelIs(const char* label, char a, char b, char c)
{
  return label[0] == '#' && label[1] == a && label[2] == b && label[3] == c && label[4] == 0;
}
// Whether two labels read alike; a byte at a time, as the labels are short.
inline bool TPsamelabel(const char* a, const char* b)
{
  for (; *a == *b; a++, b++)
    if (*a == 0) return true;
  return false;
}
inline bool TPistuple(const char* label) { return TPlabelIs(label, 't', 'u', 'p'); }
inline bool TPisfunction(const char* label) { return TPlabelIs(label, 'f', 'u', 'n'); }
// Tuples, functions and arrays: the nodes with children.
inline bool TPisstructure(const char* label)
{
  return TPistuple(label) || TPisfunction(label) || TPlabelIs(label, 't', 'a', 'b');
}
inline int32_t TPchildcount(Mmachine* m, int32_t node) { return MMsize(m, OTOP(node)) - TP_CHILD; }
inline int32_t TPchild(Mmachine* m, int32_t node, int32_t i) { return MMstart(m, OTOP(node))[TP_CHILD + i]; }
inline void TPsetchild(Mmachine* m, int32_t node, int32_t i, int32_t v) { MMstart(m, OTOP(node))[TP_CHILD + i] = v; }
