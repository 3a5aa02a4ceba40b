// The code generator: the second pass over a package's source. It reads the
// text again after the type checker has recorded every declaration, turns
// each function body into bytecode (a function record stored in the
// function's declaration) and each global variable's initialiser into a
// value word.
//
// Compile frame, by stack index relative to `base` (as for the checker):
//   base - 1        environment (the packages this one sees)
//   base - 2        declaration list of this package, newest first; while
//                   a body is compiled, cut to the records that existed
//                   when the checker read it
//   base - 3        global references: labels name -> link-table entry
//   base - 4        locals: labels name -> local slot
//   base + PKGBPT   developer mode only: copied into the function record
//
// Every expression reader takes the current token as its first, leaves
// code that pushes exactly one value, and pushes back the one token it read
// beyond its form. All return 0, or -1 out of memory or a stream overflow,
// -2 malformed source, -6 an unknown name, with the message (when there is
// one) in the context's message buffer. Nothing is left on the VM stack
// by a reader: compile state is the frame, the globals below and theCode.
#pragma once
#include <cstdint>

#include "kernel/compiler/context.h"

struct Mmachine;
struct Manlyz;

constexpr int PKGBPT = -5;  // developer slot of the frame, from base

// Compile state of the function being compiled (VM thread only), one
// record; PKresetCounters puts it back as the process started it.
struct PKcounters {
  int nglob = 0;    // link-table entries given so far
  int nloc = 0;     // local slots in use
  int maxnloc = 0;  // most local slots in use at once: sizes the frame
  int letn = 0;     // names bound by the pattern being read
};
extern PKcounters PKstate;
void PKresetCounters();
inline int& MGnglob = PKstate.nglob;
inline int& PKnloc = PKstate.nloc;
inline int& PKmaxnloc = PKstate.maxnloc;
inline int& PKletn = PKstate.letn;

// What a variable path reaches once its code has run: the kind and index
// for BytecodeStream::writeAccessor.
struct PKaccess {
  int32_t kind;
  int32_t index;
};

// ---- the pass and its declarations ---------------------------------------------

int PKgetfun(Mmachine* m, Manlyz* c, int32_t base);
int PKgetvar(Mmachine* m, Manlyz* c, int32_t base);
// Declarations the checker has fully handled: skipped to their ";;".
int PKgettypeof(Mmachine* m, Manlyz* c, int32_t base);
int PKgetproto(Mmachine* m, Manlyz* c, int32_t base);
int PKgettypedef(Mmachine* m, Manlyz* c, int32_t base);
int PKgetstruct(Mmachine* m, Manlyz* c, int32_t base);
int PKgetdefcom(Mmachine* m, Manlyz* c, int32_t base);
int PKgetdefcomvar(Mmachine* m, Manlyz* c, int32_t base);
int PKgetinclude(Mmachine* m, Manlyz* c, int32_t base);
// The parameter list after "(": their number, or a negative code.
int PKreadloc(Mmachine* m, Manlyz* c, int32_t base);
// Compiles a body and pushes its code block; the link-table size or a code.
int PKempilemagm(Mmachine* m, Manlyz* c, int32_t base);
// Pushes the link table for n entries (nil for none); 0, -1 or -6.
int PKlinkvar(Mmachine* m, Manlyz* c, int32_t envSlot, int32_t listSlot, int32_t globalsSlot, int n);
// Code block below, link table on top -> a new function record.
int PKmakeprog(Mmachine* m, int32_t argc, int32_t nlocals);

// ---- expressions ----------------------------------------------------------------

int PKreadp(Mmachine* m, Manlyz* c, int32_t base);  // reads its own first token
int PKreada(Mmachine* m, Manlyz* c, int32_t base);
int PKreadadebug(Mmachine* m, Manlyz* c, int32_t base);
int PKreadap(Mmachine* m, Manlyz* c, int32_t base);
int PKreada0(Mmachine* m, Manlyz* c, int32_t base);
int PKreada1(Mmachine* m, Manlyz* c, int32_t base);
int PKreada2(Mmachine* m, Manlyz* c, int32_t base);
int PKreada3(Mmachine* m, Manlyz* c, int32_t base);
int PKreada4(Mmachine* m, Manlyz* c, int32_t base);
int PKreada5(Mmachine* m, Manlyz* c, int32_t base);
int PKreada6(Mmachine* m, Manlyz* c, int32_t base);
int PKreadt(Mmachine* m, Manlyz* c, int32_t base);
int PKreadtab(Mmachine* m, Manlyz* c, int32_t base);
int PKpushstring(Mmachine* m, Manlyz* c, int32_t base);
int PKpushfun(Mmachine* m, Manlyz* c, int32_t base);
// "@" before a constructor or a communication names a link entry of its
// own, labelled with this character and the name (no source name holds
// it); PKlinkvar fills it with PKpushfunvalue.
constexpr char PKFUNVALUE_MARK = '@';
// Whether "@" of a declaration of this kind needs a function record made
// for it: a constructor (with or without argument, of a sum or a struct), a
// struct field or a communication.
bool PKmakesfunvalue(int32_t kind);
// Pushes a declaration record, in no list, whose value is a new function
// record doing what a direct use of declaration v (block index) does; 0, or
// -1 out of memory, -2 for a declaration of another kind.
int PKpushfunvalue(Mmachine* m, int32_t v);
int PKreadlab(Mmachine* m, Manlyz* c, int32_t base);
int PKreadexec(Mmachine* m, Manlyz* c, int32_t base);
// A variable and its path (the name is the current token): writes the code
// that loads what the final access needs and gives that access.
int PKprepvar(Mmachine* m, Manlyz* c, int32_t base, PKaccess* access);
// PKprepvar, then the load.
int PKvar(Mmachine* m, Manlyz* c, int32_t base);

// The link entry of a package-level name, added when new; or -1.
int PKglobalEntry(Mmachine* m, int32_t base, const char* name);
// The declaration a name denotes for the body being compiled: the (cut)
// declaration list, then the environment; a block index or -1.
int32_t PKfindDecl(Mmachine* m, int32_t base, const char* name);

// ---- statements -------------------------------------------------------------------
// The keyword is the current token.

int PKreadset(Mmachine* m, Manlyz* c, int32_t base);
int PKreadif(Mmachine* m, Manlyz* c, int32_t base);
int PKreadwhile(Mmachine* m, Manlyz* c, int32_t base);
int PKreaddowhile(Mmachine* m, Manlyz* c, int32_t base);
int PKreadfor(Mmachine* m, Manlyz* c, int32_t base);
int PKreadcases(Mmachine* m, Manlyz* c, int32_t base);
int PKreadlet(Mmachine* m, Manlyz* c, int32_t base);
int PKreadmatch(Mmachine* m, Manlyz* c, int32_t base);
int PKreadmutate(Mmachine* m, Manlyz* c, int32_t base);
// A let or match pattern (current token) consuming the value on top.
int PKreadlet2(Mmachine* m, Manlyz* c, int32_t base);

// ---- compile-time constants ----------------------------------------------------------

// A var initialiser (current token): pushes its value word; 0 or a code.
int PKreadvt(Mmachine* m, Manlyz* c, int32_t base);

// ---- shared helpers ------------------------------------------------------------------

// Writes the message (cut to the buffer), logs the generator's position and
// gives the code back.
int PKfail(Manlyz* c, int line, const char* file, int code, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// The next token: 0, or non-zero at the end of the text or a lexical error.
inline int PKnext(Manlyz* c) { return Mreadtok(c); }
inline bool PKis(Manlyz* c, const char* text) { return Mtokenis(c, text); }
inline bool PKisop(Manlyz* c, LXoperator op) { return Mtokenop(c, op); }
// A forward jump with a placeholder target: the operand's offset to patch.
int32_t PKjump(int op);
// Patches a jump operand to the current end of the code.
void PKland(int32_t operand);

// ---- the loader ----------------------------------------------------------------------

// Fills the package loader's compiler entries (PKcompiler of package.h):
// loading a file or a text and the compile-and-wrap step.
void PKinstallCompiler();
// The compiler's state as at process start (the compile counters, the type
// graph's counters and text), then KIVOresetKernel. The compiler is left
// uninstalled, as at process start.
void KIVOresetCompiler();
