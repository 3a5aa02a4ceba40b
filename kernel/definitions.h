// Declaration lists and package records.
//
// A declaration (`VarBlock`, SIZEVAR words: 6, or 8 in developer mode):
// name string, value, kind (integer; -3 a type), type (a name string with
// the canonical type text, or nil), next declaration, nil (developer mode:
// the package record once complete), then in developer mode a serial
// number and nil. A list is nil or its first declaration, held in a stack
// word; new declarations go to the head.
//
// A package (`PackBlock`, SIZEPAK words: 3, or 5 in developer mode): name
// string, declaration list, the integer 0, then in developer mode a serial
// number and nil.
#pragma once
#include <cstdint>

struct Mmachine;

enum {
  VAR_NAME = 0,
  VAR_VALUE = 1,
  VAR_KIND = 2,
  VAR_TYPE = 3,
  VAR_NEXT = 4,
  VAR_PACKAGE = 5,
  VAR_SERIAL = 6
};
enum { PAK_NAME = 0, PAK_DECLARATIONS = 1, PAK_SERIAL = 3 };

constexpr int32_t VAR_KIND_TYPE = -3;

// Serial numbers of declarations and packages (developer mode); VM thread.
extern int varID;
extern int pkgID;

// Puts a new declaration (name, value 0, kind, type nil) at the head of the
// list held at stack index listIndex. 0; -2 when the list already holds the
// name; -1 when memory is exhausted (the list is then unchanged).
int Maddvar(Mmachine* m, int32_t listIndex, const char* name, int32_t kind);
// The block index of the declaration called name, or -1.
int32_t Msearchvar(Mmachine* m, int32_t list, const char* name);
// The same among type declarations (kind -3) only.
int32_t Msearchvartyp(Mmachine* m, int32_t list, const char* name);
int Mnbvar(Mmachine* m, int32_t list);
// The reference of the declaration at position n (0 the head), or nil.
int32_t Mnthvar(Mmachine* m, int32_t list, int n);
