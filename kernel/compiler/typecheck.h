// The type checker: the first pass over a package's source. It reads every
// top-level declaration, infers its type on the type graph, and records
// each declared name as a declaration record (name, value, kind, type text)
// at the head of the package's declaration list.
//
// Compile frame, by stack index relative to `base`:
//   base - 1        environment (packages visible; replaced by include)
//   base - 2        declaration list of this package, newest first
//   base - 3        used by the code generator only
//   base - 4        locals: [name string "l"+name or "@", node, next] entries
//   base + PKGNAM   the name being declared (pushed by the driver)
//   base + PKGNOD   in a fun declaration, the function's type node
// Everything above the frame is working space each reader pops before the
// declaration ends. Nodes live only on the stack: every allocation may move
// them.
//
// Readers of expressions take the current token as their first and leave
// exactly one type node, their result, on top; each reads one token past
// its form and pushes it back. All return 0, or -1 out of memory, -2
// malformed source or type error, -6 an undeclared name, -9 too many case
// branches, with the message in the context's message buffer.
#pragma once
#include <cstdint>

#include "kernel/compiler/context.h"
#include "kernel/compiler/typegraph.h"

struct Mmachine;
struct Manlyz;

// Kind codes of declaration records (stored tagged).
enum {
  TC_KIND_VAR = -1,         // var, typeof, native constant
  TC_KIND_CONS = -2,        // typedef constructor with an argument
  TC_KIND_TYPE = -3,        // typedef, struct, weak type
  TC_KIND_FIELD = -4,       // struct field
  TC_KIND_STRUCTCONS = -5,  // struct constructor
  TC_KIND_CONS0 = -6,       // typedef constructor without argument
  TC_KIND_COM = -7,         // defcom
  TC_KIND_COMVAR = -8       // defcomvar
};

constexpr int32_t TC_NOT_DECLARED = INT32_MIN;
constexpr int TC_CASES_MAX = 336;        // branches of one cases form
constexpr int TC_MATCH_TEXT_SIZE = 1024;  // room of a match's type text
constexpr int TC_CONS_TEXT_SIZE = 1024;   // room of a typedef constructor's type text
// The message of a load ended because the process is ending.
constexpr const char* TC_STOPPED = ">>> ERROR - load stopped: the process is ending <<<";

// ---- driver and declarations ------------------------------------------------

// Reads the whole source; 0, or the first failure's code. The frame's
// slots must be the top of the stack (base - 4 on top, base - 5 in
// developer mode). The stack is as on entry whatever the result.
int TCtypecheck(Mmachine* m, Manlyz* c, int32_t base);
// The include seam: stores env in the frame of the include being read.
int TCsetIncludeEnvironment(Mmachine* m, int32_t env);
// After a successful test compilation, over the re-opened source: types of
// other packages that this one declared go back to weak.
void TCtypeuncheck(Mmachine* m, Manlyz* c, int32_t base);

// Declared name on top of the stack and as current token.
int TCgettypeof(Mmachine* m, Manlyz* c, int32_t base);
int TCgetproto(Mmachine* m, Manlyz* c, int32_t base);
int TCgetvar(Mmachine* m, Manlyz* c, int32_t base);
int TCgetfun(Mmachine* m, Manlyz* c, int32_t base);
int TCgettypedef(Mmachine* m, Manlyz* c, int32_t base);
int TCgetstruct(Mmachine* m, Manlyz* c, int32_t base);
int TCgetdefcom(Mmachine* m, Manlyz* c, int32_t base);
int TCgetdefcomvar(Mmachine* m, Manlyz* c, int32_t base);
// File name token current, nothing pushed.
int TCgetinclude(Mmachine* m, Manlyz* c, int32_t base);
// Stack: the name, then the inferred node on top. Records a function or a
// variable (value word, kind code); pops both on success.
int TCendget(Mmachine* m, Manlyz* c, int32_t base, int32_t value, int32_t kind);
// Reads a parameter list after "("; the number of parameters or a code.
int TCgetloc(Mmachine* m, Manlyz* c, int32_t base);

// ---- terms and operators ----------------------------------------------------

int TCreadp(Mmachine* m, Manlyz* c, int32_t base);  // reads its own first token
int TCreada(Mmachine* m, Manlyz* c, int32_t base);
int TCreadt(Mmachine* m, Manlyz* c, int32_t base);
int TCreadlab(Mmachine* m, Manlyz* c, int32_t base);
// A local or declared name (current token): pushes its type and gives its
// kind (TC_KIND_VAR for a local); -6 with the kind TC_NOT_DECLARED and
// nothing pushed when the name is undeclared.
int TCfindvar(Mmachine* m, Manlyz* c, int32_t base, int32_t* kind);
// Zero or more postfix "." on the type on top.
int TCvar(Mmachine* m, Manlyz* c, int32_t base);

// ---- statements -------------------------------------------------------------
// The keyword is the current token.

int TCreadif(Mmachine* m, Manlyz* c, int32_t base);
int TCreadwhile(Mmachine* m, Manlyz* c, int32_t base);
int TCreaddowhile(Mmachine* m, Manlyz* c, int32_t base);
int TCreadfor(Mmachine* m, Manlyz* c, int32_t base);
int TCreadcases(Mmachine* m, Manlyz* c, int32_t base);
int TCreadset(Mmachine* m, Manlyz* c, int32_t base);
int TCreadlet(Mmachine* m, Manlyz* c, int32_t base);
int TCreadmatch(Mmachine* m, Manlyz* c, int32_t base);
int TCreadmutate(Mmachine* m, Manlyz* c, int32_t base);
int TCreadexec(Mmachine* m, Manlyz* c, int32_t base);
// A let or match pattern (current token): pushes its type, enters its names
// as locals.
int TCreadlet2(Mmachine* m, Manlyz* c, int32_t base);

// ---- shared by the checker's files ------------------------------------------

// Writes the message (cut to the buffer) and gives code back, logging the
// checker's position: return TCfail(c, __LINE__, kSource, MERRSYN, "...").
int TCfail(Manlyz* c, int line, const char* file, int code, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// The next token: 0, or non-zero at the end of the text (or a lexical error).
inline int TCnext(Manlyz* c) { return Mreadtok(c); }
inline bool TCis(Manlyz* c, const char* text) { return Mtokenis(c, text); }
inline bool TCisop(Manlyz* c, LXoperator op) { return Mtokenop(c, op); }
// Replaces the n nodes below the top `skip` words by one tuple of them,
// the skip words staying on top.
int TCtuple(Mmachine* m, int n, int skip);
// The type node of local `name` in the frame's locals (label "l" and the
// name), or nil.
int32_t TClocalnode(Mmachine* m, int32_t base, const char* name);
// Pushes a named leaf type node ("#I", "#F", "#S").
inline int TCpushnamed(Mmachine* m, const char* label) { return TPpushleaf(m, label); }
// Stack: a function node, then n argument nodes: the type of the call.
int TCapplybelow(Mmachine* m, Manlyz* c, int n);
// Stack: n argument nodes: applies the function type written `text`, a
// literal or a table's text, which never changes at its address.
int TCapplytext(Mmachine* m, Manlyz* c, const char* text, int n);
// The same for a text made for this application.
int TCapplymade(Mmachine* m, Manlyz* c, const char* text, int n);
