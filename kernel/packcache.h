// The pack cache: packs (package sources and data files) kept in the
// partitions under plain or signed names, and the natives that store, find,
// read, write, delete and load them. VM thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kernel/native.h"

struct Mmachine;

constexpr int SP_COOKIE_SIZE = 64;  // holds at most 62 bytes and the NUL
// Cleared by every partition rebuild; set once between rebuilds.
extern char cookies[SP_COOKIE_SIZE];

// Builds the name a content is stored under: kind 0 the name, kind 1 the
// name, '#' and the content's signature. 0, or -1 for any other kind or
// when the result does not fit out (outSize bytes).
int SCsign(Mmachine* m, const char* content, int64_t length, const char* name, int kind, char* out,
           size_t outSize);
// The part of the path after its last '/' or '\' (the whole text without one).
const char* SCGetName(const char* path);

// ---- seams --------------------------------------------------------------------
// Set by the system start and by tests; a native whose seam is null refuses
// (nil). The compiler is reached through PKcompiler (kernel/package.h).
struct SPpackSeams {
  // The tick count, from the script native "_tickcount" run through the interpreter.
  int (*tickcount)(Mmachine* m);
  // Turns scrambled package bytes back into source text in place.
  int (*descramble)(unsigned char* bytes, int64_t length);
};
extern SPpackSeams SPseams;

// Deepest chain of package files loading inside one another (includes, and
// loads started while a load compiles). Each level holds one compilation at
// top level on the VM thread's stack: under 6 KB in the sanitizer build (a
// chain of 63 loads under a 384 KB stack limit), so the whole chain takes
// under 0.4 MB beside the nesting of the innermost package's source.
constexpr int SP_LOAD_DEPTH_MAX = 64;

// The compiler's include directive: package name on top of the stack; loads
// it into the current channel's environment and hands that environment to
// the compile frame. 0, or -2.
int SPloadInclude(Mmachine* m);
int SCloadhardbis(Mmachine* m);

// ---- natives --------------------------------------------------------------

int SPcheckpack(Mmachine* m);      // fun [S] P
int SPstorepack(Mmachine* m);      // fun [S S] I  (also the named service "SPstorepack")
int SPstorepack2(Mmachine* m);     // fun [S S] I
int SPgetpack(Mmachine* m);        // fun [P] S
int SPdeletepack(Mmachine* m);     // fun [P] P
int SPuncypherpack(Mmachine* m);   // fun [S S] I
int SPgetmodifypack(Mmachine* m);  // fun [S] W
int SPcreatepack(Mmachine* m);     // fun [S W] I
int SPappendpack(Mmachine* m);     // fun [S W] I
int SPWtoP(Mmachine* m);           // fun [W] P
int SPPtoS(Mmachine* m);           // fun [P] S
int SPgetlongname(Mmachine* m);    // fun [S S S] S
int SPfileSign(Mmachine* m);       // fun [P] S
int SCsignenv(Mmachine* m);        // fun [Env] S
int SCsignmachine(Mmachine* m);    // fun [] S
int SPsetCookies(Mmachine* m);     // fun [S] S
int SPloadpak(Mmachine* m);        // fun [S] I
int SPloadpakS(Mmachine* m);       // fun [S] I
int SPtestpak(Mmachine* m);        // fun [S] S
int SPtestpakS(Mmachine* m);       // fun [S] S
int SCloadhard(Mmachine* m);       // fun [S] I

// The pack natives of the system package, in table order.
extern const NativeDefinition SPpackNatives[];
extern const int SPpackNativesCount;
