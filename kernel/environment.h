// Environments: the chain of packages a channel sees, and the initial
// environment at whose end every chain stops.
//
// An environment is nil or a 2-word cell [package record, rest]. The
// initial environment is the names table: a value block of MNAMES_SIZE
// words, word h holding nil or cells [declaration, next] for the system
// declarations whose name hashes to h. The table is told from a cell by
// its size.
#pragma once
#include <cstdint>

struct Mmachine;

constexpr int32_t MNAMES_SIZE = 1000;

// Hash of a name in the names table: the sum of its bytes after the first,
// each read as a signed 8-bit number whatever the target's char, in an
// unsigned 32-bit sum, modulo 1000. The empty name hashes to 0.
int32_t Mnamehash(const char* name);

// Stack: environment, package record (top) -> [package, environment] in
// place of both; 0 or -1 (stack unchanged).
int PKaddpak(Mmachine* m);
// The block index of the first package called name in a chain of packages,
// or -1; the walk stops at the names table.
int32_t Msearchpak(Mmachine* m, int32_t env, const char* name);
// The declaration (block index) name denotes in env, or -1: user packages
// newest first, then the names table, where built-in primitives are never
// found.
int32_t Msearchinpak(Mmachine* m, int32_t env, const char* name);
// The value word of the system declaration called name, or -1.
int32_t Msearchinsyspak(Mmachine* m, const char* name);
// As Msearchinpak, among type declarations only; primitives not excluded.
int32_t Msearchtypinpak(Mmachine* m, int32_t env, const char* name);
// The type declaration called name in one cell's package only, or in the
// names table when the cell is the initial environment.
int32_t Msearchtypinthispak(Mmachine* m, int32_t cell, const char* name);
// Replaces the chain of system packages on top of the stack by the names
// table built from it. 0; -1 when memory is exhausted, the chain then left
// on top as it was.
int createInitialEnvironment(Mmachine* m);
