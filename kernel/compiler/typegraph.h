// The type graph: the form in which the compiler works on a script type,
// and its text form ("fun [I S] I", "fun [tab u0] [u0 r1]").
//
// A type node is a value block of two or more words in the machine's heap:
//   word 0   link: nil while the node stands for itself, otherwise the node
//            it has been bound to (follow links to the representative)
//   word 1   label, a name string: "#Name" a named type (I, F, S and every
//            abstract type), "#tup" a tuple, "#fun" a function, "#tab" an
//            array; any other label ("u1f", "lx", "@") makes a type
//            variable, whose identity is the node, not the label
//   word 2.. children: tuple elements in order; function argument, then
//            result; array element
// Nil in place of a node is a type that unifies with everything. Graphs may
// be cyclic: a list type is a tuple that is its own second element.
//
// Invariant: the collector moves every block at any allocation or push, so
// every node in use is reachable from the machine stack and is held as a
// value word, never as an address, across anything that allocates.
//
// Declarations keep canonical text, never graphs: each use of a name reads
// its text into a new graph with new variables (instantiation), and writing
// a graph to text forgets which variables came from where (generalisation).
//
// Every operation runs on the VM thread; the globals below are shared by all
// compilations, which never overlap. Results: 0, -1 out of memory, -2 a
// malformed text or a type mismatch, -3 a signature text too long to read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct Mmachine;

// What the type graph needs of a compile context: tokens with one token of
// push-back, as the context's token reader gives them, and the compile
// message buffer.
struct TPcontext {
  virtual ~TPcontext() = default;
  // 0: a token is current; -1: the lexer failed; -2: the text is exhausted.
  virtual int readToken() = 0;
  // Text of the current token, valid until the next readToken.
  virtual const char* tokenText() const = 0;
  // The next readToken delivers the current token again.
  virtual void pushBack() = 0;
  // The NUL-terminated message buffer and its size in bytes.
  virtual char* messageBuffer() = 0;
  virtual size_t messageSize() const = 0;
};

// ---- globals -----------------------------------------------------------------

constexpr int TP_TEXT_SIZE = 1024;   // room of a written type text, NUL included
constexpr int TP_SIGNATURE_MAX = 4094;  // longest text TPtypgraph reads
constexpr int TP_DEPTH_MAX = 4096;   // deepest nesting of a type read from text

// The counters of type reading and writing, one record; TPreset puts it
// back as the process started it.
struct TPcounters {
  // Offset added to variable numbers, so every text read gets variables of
  // its own; 16 bits, never reset by a read.
  int fresh = 0;
  // Highest variable number of the text being read; -1 before any.
  int max = -1;
  // The text being written, its fill index, the next variable number.
  char res[TP_TEXT_SIZE] = {};
  int ind = 0;
  int num = 0;
};
extern TPcounters TPstate;
void TPreset();

// The counters under their own names.
inline int& TPfresh = TPstate.fresh;
inline int& TPmax = TPstate.max;
inline char (&TPres)[TP_TEXT_SIZE] = TPstate.res;
inline int& TPind = TPstate.ind;
inline int& TPnum = TPstate.num;

// Label number of variable n of the text being read: (n + TPfresh) mod 65536;
// keeps n in TPmax.
int TPgetfresh(int n);
// After a read: moves TPfresh past every variable number the text used.
void TPupdatefresh();

// ---- nodes -------------------------------------------------------------------

// The representative of a node (nil stays nil); links are not shortened.
int32_t TPtrouver(Mmachine* m, int32_t node);
// Pushes a new type variable labelled "u" + hexadecimal TPfresh and advances
// TPfresh: the type of nil and of every position left open.
int TPnil(Mmachine* m);
// The arity of the argument tuple of a function node; -1 for nil, a node
// that is not a function, or an argument that is not a tuple. The node's own
// words are read: links are not followed.
int TPnbarg(Mmachine* m, int32_t node);

// ---- variable maps -----------------------------------------------------------
// Lists of 3-word label blocks [name string, node, next] held in a stack
// word; listIndex is the stack index of that word (updated in place).

// A new variable node labelled name, entered at the head of the list; the
// node, or nil when memory is exhausted (the list is then unchanged).
int32_t TPaddlabeln(Mmachine* m, int32_t listIndex, const char* name, size_t length);
// The same for a name whose length is its strlen: inline, so that a
// literal's is counted when the code is compiled.
inline int32_t TPaddlabel(Mmachine* m, int32_t listIndex, const char* name)
{
  return TPaddlabeln(m, listIndex, name, strlen(name));
}
// The node of the most recent entry called name, or nil.
int32_t TPsearchtype(Mmachine* m, int32_t list, const char* name);
// The same for the entry named `first` followed by name.
int32_t TPsearchtypeafter(Mmachine* m, int32_t list, char first, const char* name);
int TPcountlabel(Mmachine* m, int32_t list);
// Removes the n most recent entries (all of a shorter list).
void TPdelnlabel(Mmachine* m, int32_t listIndex, int n);

// Pushes a new node of a type without children labelled label ("#I", of
// `length` bytes and a NUL); 0, or -1 with nothing pushed when memory is
// exhausted.
int TPpushleafn(Mmachine* m, const char* label, size_t length);
inline int TPpushleaf(Mmachine* m, const char* label) { return TPpushleafn(m, label, strlen(label)); }

// ---- reading -----------------------------------------------------------------
// On failure the stack is left as it was on entry.

// Top: a name string holding a type text. Reads it with variables allowed,
// with a reader of its own (no compile context is disturbed), and replaces
// it by the new graph's root.
int TPtypgraph(Mmachine* m);
// Read the next type from a compile context's source (variables allowed, or
// refused in the mono form), enter undeclared type names as weak types of
// the package being compiled, push the root. base is the compile frame base:
// base - 1 holds the environment, base - 2 the package's declaration list.
int TPtypgraphanlz(Mmachine* m, TPcontext* c, int32_t base);
int TPtypgraphanlzmono(Mmachine* m, TPcontext* c, int32_t base);
// Top: a type text. Checks that it reads as a type; the text stays on top
// whatever the result.
int TPcheckfun(Mmachine* m);

// Stack: n argument nodes. When `text`, read before, is a function type
// whose arguments are named leaves and variables and whose result is a
// variable or a type without variables ("fun [I I] I", "fun [I u0 u0] u0"),
// and each argument unifies with what it expects without a report and
// without children to unify, replaces the arguments by the result, leaving
// the graphs and the fresh numbering as building the function's graph and
// unifying its argument tuple with them would: 1. Otherwise 0, nothing
// changed (the caller takes that way).
int TPapplyleaves(Mmachine* m, const char* text, int n);
// The same for a text that never changes at its address (a literal, or a
// table's): the entry found for that address before is its own.
int TPapplyleavesfixed(Mmachine* m, const char* text, int n);

// ---- writing -----------------------------------------------------------------

// Top: a node. Replaces it by a new name string holding its canonical text:
// single blanks, variables u0, u1, ... in order of first appearance, cycles
// written rN. A text that would not fit TP_TEXT_SIZE fails with -2 (logged),
// the node left on top.
int TPsolvenode(Mmachine* m);
// Stack: a type signature text (top). Reads it and replaces it by its
// canonical text (TPtypgraph then TPsolvenode): the kernel's type reader for
// native tables. 0, or the reader's code.
int TPreadSignature(Mmachine* m);

// ---- unification -------------------------------------------------------------

// Unifies found with expected (no occurs check: a variable bound to a
// structure holding it makes a cyclic type). On a mismatch the pairs on the
// path to the failing pair are undone while element pairs that unified
// before it keep their bindings; the detail message (written after, so it
// shows those bindings) goes into c's message buffer and -2 is returned.
// Graphs nested deeper than TP_DEPTH_MAX fail the same way. The stack is as
// on entry whatever the result.
int TPunif(Mmachine* m, TPcontext* c, int32_t found, int32_t expected);
// Stack: a function node, then an argument tuple on top. Unifies the tuple
// (found) with the function's argument type (expected) and leaves the
// function's result type in place of both: the type of an application.
// On failure the stack is unchanged.
int TPunionfun(Mmachine* m, TPcontext* c);
