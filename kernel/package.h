// Packages: registering native tables as packages, and the entry points of
// the script package loader.
//
// Every operation extends the environment on top of the stack: on success
// the new environment (the new package at its head) replaces it; on failure
// the stack is as it was on entry. VM thread only.
#pragma once
#include <cstdint>

#include "kernel/native.h"

struct Mmachine;
struct Manlyz;

// The function field of a value row (-1, -2, -4, -6) carrying a value word:
// tables store tagged words, so the integer n is written KIVO_VALUE(ITOO(n)).
inline NativeFunction KIVO_VALUE(int32_t word)
{
  return reinterpret_cast<NativeFunction>(static_cast<intptr_t>(word));
}
// The value word a row carries: the low 32 bits of its function field.
inline int32_t PKrowValue(NativeFunction f) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(f)); }

// Argument counts that declare a value rather than a function or a type.
inline bool PKisValueCount(int argc) { return argc == -1 || argc == -2 || argc == -4 || argc == -6; }

// Registers the n rows of table as the package `name`. 0; -1 when memory is
// exhausted; -2 when a name occurs twice in the table; the type reader's
// code for a signature it refuses.
int PKhardpak2(Mmachine* m, const char* name, int n, const NativeDefinition* table);
// The same from four parallel arrays.
int PKhardpak(Mmachine* m, const char* name, int n, const char* const* names, const NativeFunction* functions,
              const int* argcs, const char* const* types);

// ---- the compiler -----------------------------------------------------------
// The kernel reaches the compiler only through this table, which the compiler
// fills when the launcher installs it at start (PKinstallCompiler). While an
// entry is null the operation fails: the loaders with -5 ("file or function
// not found") after the "line %d in %s" log, touching nothing.
struct PKcompilerEntries {
  // Loads the package file at path (or, for loaderS, the source text) as
  // package `name` into the environment on top of the stack.
  int (*loader)(Mmachine* m, const char* path, const char* name);
  int (*loaderS)(Mmachine* m, const char* text, const char* name);
  // The compile-and-wrap step over an opened compile context.
  int (*loader2)(Mmachine* m, Manlyz* context, const char* name);
  // Type-checks only; the report goes to out (size bytes, NUL-terminated).
  int (*test)(Mmachine* m, const char* path, const char* name, char* out, int size);
  int (*testS)(Mmachine* m, const char* text, const char* name, char* out, int size);
  // Stack: a type signature text (top); replaced by its canonical type.
  // 0, or the type reader's code with the stack as it was.
  int (*readType)(Mmachine* m);
  // Stores the environment in the compile frame of the package whose
  // include is being loaded.
  int (*setIncludeEnvironment)(Mmachine* m, int32_t environment);
};
extern PKcompilerEntries PKcompiler;

int PKloader(Mmachine* m, const char* path, const char* name);
int BLG_PKloaderS(Mmachine* m, const char* text, const char* name);
int PKloader2(Mmachine* m, Manlyz* context, const char* name);
int PKtest(Mmachine* m, const char* path, const char* name, char* out, int size);
int PKtestS(Mmachine* m, const char* text, const char* name, char* out, int size);
