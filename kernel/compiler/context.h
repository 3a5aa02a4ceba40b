// The compile context: one package source being read by the two compiler
// passes (type checking, then code generation after a rewind), its current
// token with one token of push-back, and the compile message buffer the
// loader prints after a failure.
//
// Invariant: `tokenText` always holds the text of the token the last
// Mreadtok delivered; a pushed-back token is delivered again unchanged.
// A context is used on the VM thread only, by one compilation at a time.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "kernel/compiler/lexer.h"
#include "kernel/compiler/typegraph.h"

struct Mmachine;

constexpr int MANLYZ_SHORT_SIZE = 4096;    // a short text and its NUL
constexpr int MANLYZ_SHORT_MAX = 4094;     // longest text Mopenstring takes
constexpr int MANLYZ_MESSAGE_SIZE = 4096;  // the message buffer, NUL included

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
  char* source;        // text from a file or a string, owned (malloc); null otherwise
  char shortText[MANLYZ_SHORT_SIZE];
  uint8_t scrambled;   // failure reports hide the source
  int32_t pushedBack;  // the next Mreadtok delivers the current token again
  char tokenText[kTokenTextSize];
  char message[MANLYZ_MESSAGE_SIZE];
  ManlyzReader reader;  // this context for the type graph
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
// Back to the start of the text for the next pass.
void Mreinitpack(Manlyz* c);
// 0 a token was read (or the pushed-back one delivered); -1 the lexer
// failed; -2 the text is exhausted.
int Mreadtok(Manlyz* c);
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
