// Label lists: names mapped to small integers (the compiler's scopes).
// A label is a 3-word value block [name string, value (integer), next]; a
// list is nil or its first label, held in a stack word.
#pragma once
#include <cstdint>

struct Mmachine;

enum { LAB_NAME = 0, LAB_VALUE = 1, LAB_NEXT = 2, LAB_SIZE = 3 };

// listIndex is the stack index of the word holding the head; it is updated.
// 0, or -1 when memory is exhausted (the list is then unchanged).
int Maddlabel(Mmachine* m, int32_t listIndex, const char* name, int32_t value);
// Removes the first n labels, or all of a shorter list; 0.
int Mdelnlabel(Mmachine* m, int32_t listIndex, int n);
// The value of the first label called name, or -1.
int32_t Msearchlabel(Mmachine* m, int32_t list, const char* name);
