// A native definition: one record of a table that registers a package of
// natives. Argument counts 0 and above declare a function of that arity;
// -1, -2, -4 and -6 a value (its value word stands in the function field);
// -3, -5, -7 and below a type (the function field is null).
#pragma once

struct Mmachine;

typedef int (*NativeFunction)(Mmachine* m);

struct NativeDefinition {
  const char* name;
  int argc;
  const char* signature;  // script type text; null for a type declaration
  NativeFunction function;
};
