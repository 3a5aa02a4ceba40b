// The compile context: one package source being read by the two compiler
// passes (type checking, then code generation after a rewind), its current
// token with one token of push-back, and the compile message buffer the
// loader prints after a failure. The first pass keeps its tokens on a tape
// that the passes after a rewind take instead of lexing the text again.
//
// Invariant: `tokenText` always points at the text of the token the last
// Mreadtok delivered (the lexer's current token, which only Mreadtok moves
// on, or "" after a lexical error), and `tokenKind` at its kind (kTokenNone
// after a lexical error); a pushed-back token is delivered again unchanged.
// A context is used on the VM thread only, by one compilation at a time.
#pragma once
#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel/compiler/lexer.h"
#include "kernel/compiler/tokentape.h"
#include "kernel/compiler/typegraph.h"

struct Mmachine;

constexpr int MANLYZ_SHORT_SIZE = 4096;    // a short text and its NUL
constexpr int MANLYZ_SHORT_MAX = 4094;     // longest text Mopenstring takes
constexpr int MANLYZ_MESSAGE_SIZE = 4096;  // the message buffer, NUL included

// Deepest nesting of expressions, prefix operators, patterns and constants
// either compiler pass reads; deeper source fails the load with
// ">>> ERROR - nesting deeper than 1000 levels <<<". Both passes descend
// recursively, one level per bracket, statement body, argument or operand
// ("::" lists and ";" sequences are loops, not levels).
// Stack a level costs, at most over the forms (NestingTest.StackPerLevel
// prints them; "match" and applications are the dearest): 2.4 KB in the
// sanitizer build, 0.45 KB in the optimised x86_64 build, 0.72 KB on AArch64
// and 0.55 KB on armhf. So 1000 levels take 2.4 MB of the VM thread's 8 MB
// stack in the sanitizer build (a run under a 2 MB stack limit fails, under
// 3 MB passes) and under 0.75 MB elsewhere, leaving room for the
// interpreter and the includes the compile runs under (SP_LOAD_DEPTH_MAX).
constexpr int MANLYZ_NESTING_MAX = 1000;

struct Manlyz;

// The token stream and message buffer of a context as the type graph reads
// them (declaration types are read from the package source itself).
class ManlyzReader final : public TPcontext {
 public:
  explicit ManlyzReader(Manlyz* c) : c_(c) {}
  int readToken() override;
  const char* tokenText() const override;
  void pushBack() override;
  char* messageBuffer() override;
  size_t messageSize() const override;

 private:
  Manlyz* c_;
};

struct Manlyz {
  Manlyz();
  ~Manlyz();
  Manlyz(const Manlyz&) = delete;
  Manlyz& operator=(const Manlyz&) = delete;

  Lexer lexer;
  TokenTape tape;      // the first pass's tokens
  size_t replayAt;     // the next kept token a later pass takes
  bool replaying;      // false once a later pass lexes again
  size_t readAheadFrom;  // texts of this many bytes or more are read ahead
  char* source;        // text from a file or a string, owned (malloc); null otherwise
  char shortText[MANLYZ_SHORT_SIZE];
  uint8_t scrambled;   // failure reports hide the source
  int32_t pushedBack;  // the next Mreadtok delivers the current token again
  const char* tokenText;
  int32_t tokenKind;
  char message[MANLYZ_MESSAGE_SIZE];
  ManlyzReader reader;  // this context for the type graph
  int nesting;          // levels the readers are inside now
  // Stack addresses at the first level entered and the deepest one reached,
  // for measuring what a level costs.
  uintptr_t stackTop;
  uintptr_t stackDeepest;
};

// Held by each recursive reader for one level of nesting:
//   MnestingGuard level(c);
//   if (level.tooDeep()) return ...fail(c, ..., MnestingGuard::kMessage, MANLYZ_NESTING_MAX);
class MnestingGuard {
 public:
  static constexpr const char* kMessage = ">>> ERROR - nesting deeper than %d levels <<<";
  explicit MnestingGuard(Manlyz* c) : c_(c)
  {
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    ++c->nesting;
    if (c->stackTop == 0) c->stackTop = c->stackDeepest = here;
    else if (here < c->stackDeepest) c->stackDeepest = here;
  }
  ~MnestingGuard() { --c_->nesting; }
  MnestingGuard(const MnestingGuard&) = delete;
  MnestingGuard& operator=(const MnestingGuard&) = delete;
  bool tooDeep() const { return c_->nesting > MANLYZ_NESTING_MAX; }

 private:
  Manlyz* c_;
};

// The package codecs: null until a codec registry is installed. Called with
// the address of a malloc'd NUL-terminated text and of its length; may
// replace the buffer and change the length. A non-zero result marks the
// text as scrambled.
extern int (*McodecCallHook)(char** text, int* length);

// 0, or -1 when the file cannot be opened or read.
int Mopenpack(Manlyz* c, const char* path);
// 0: a copy of the text (up to its NUL) is loaded as by Mopenpack; -1 out of memory.
int BLG_MopenpackS(Manlyz* c, const char* text);
// 0, or -3 for a text longer than MANLYZ_SHORT_MAX characters. No codec.
int Mopenstring(Manlyz* c, const char* text);
// Releases the source; may be called again.
void Mclosepack(Manlyz* c);
// Back to the start of the text for the next pass, which takes the first
// pass's tokens from the tape as long as it reads them in the same modes.
void Mreinitpack(Manlyz* c);
// Mreadtok past a pushed-back token: the lexer's next token.
int Mreadnext(Manlyz* c);
// 0 a token was read (or the pushed-back one delivered); -1 the lexer
// failed; -2 the text is exhausted. Every reader reads one token past its
// form and pushes it back, so half the tokens asked for are delivered
// again: that case is inline.
inline int Mreadtok(Manlyz* c)
{
  if (c->pushedBack) {
    c->pushedBack = 0;
    return 0;
  }
  return Mreadnext(c);
}
// True when the current token's text is `text`. Both passes try keyword
// after keyword on every name, so the test is inline and most texts are
// told apart by their first two bytes ("s" from "set", "m" from "match").
inline bool Mtokenis(const Manlyz* c, const char* text)
{
  const char* t = c->tokenText;
  if (t[0] != text[0]) return false;
  if (text[0] == 0) return true;
  if (t[1] != text[1]) return false;
  return text[1] == 0 || strcmp(t + 1, text + 1) == 0;
}
// True when the current token is that operator: one comparison of kinds,
// where the text takes a load and a test of each byte.
inline bool Mtokenop(const Manlyz* c, LXoperator op) { return c->tokenKind == op.kind; }
// A table by operator kind of the entries of ops, each naming its operator
// by its `text`; made at compile time.
template <class Entry, size_t N>
consteval std::array<const Entry*, kOperatorCount> Mbykind(const Entry (&ops)[N])
{
  std::array<const Entry*, kOperatorCount> byKind{};
  for (const Entry& o : ops) byKind[static_cast<size_t>(LXoperatorKind(o.text) - kTokenOperatorFirst)] = &o;
  return byKind;
}
// The entry of a Mbykind table for the current token; null when it is no
// operator or none of the table's.
template <class Entry>
inline const Entry* Mtokenentry(const Manlyz* c, const std::array<const Entry*, kOperatorCount>& byKind)
{
  const auto at = static_cast<uint32_t>(c->tokenKind - kTokenOperatorFirst);
  return at < static_cast<uint32_t>(kOperatorCount) ? byKind[at] : nullptr;
}
// Logs where the compilation failed: the current token's line, or
// "(!) File is encrypted!\n" for a scrambled source; nothing for a short text.
void Maffligne(Manlyz* c);
// The same report appended to the NUL-terminated text in buffer (size bytes
// in all); the report is cut rather than written past the end.
void Mgetligne(Manlyz* c, char* buffer, int size);

// Writes a printf-style message into the message buffer, cut to fit.
void Mmessage(Manlyz* c, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Mvmessage(Manlyz* c, const char* format, va_list args);

// The code-generation pass over the rewound source, frame as for the type
// checker (TCtypecheck); 0 or the first failure's code with `message`
// filled. Defined with the code generator.
int PKcompile(Mmachine* m, Manlyz* c, int32_t base);
