// Package sources: reading them from files and strings, undoing the two
// scrambled forms, and the token stream both compiler passes read.
#include "kernel/compiler/context.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "kernel/errors.h"
#include "kernel/packcache.h"
#include "support/files.h"
#include "support/log.h"

static const char* const kSource = "context.cpp";

int (*McodecCallHook)(char** text, int* length) = nullptr;

// A text is read ahead from this size on, where its lexing costs more than
// starting a thread; never on a single core, where both would share it.
static size_t readAheadSize()
{
  static const size_t size = std::thread::hardware_concurrency() > 1 ? 32768 : SIZE_MAX;
  return size;
}

Manlyz::Manlyz()
    : lexer(nullptr), replayAt(0), replaying(false), readAheadFrom(readAheadSize()), source(nullptr), scrambled(0),
      pushedBack(0), reader(this), nesting(0), stackTop(0), stackDeepest(0)
{
  shortText[0] = 0;
  tokenText = "";
  tokenKind = kTokenNone;
  message[0] = 0;
}

Manlyz::~Manlyz() { Mclosepack(this); }

int ManlyzReader::readToken() { return Mreadtok(c_); }
const char* ManlyzReader::tokenText() const { return c_->tokenText; }
void ManlyzReader::pushBack() { c_->pushedBack = 1; }
char* ManlyzReader::messageBuffer() { return c_->message; }
size_t ManlyzReader::messageSize() const { return sizeof c_->message; }

void Mvmessage(Manlyz* c, const char* format, va_list args)
{
  // vsnprintf cuts an overlong text (a long token inserted) at the end of
  // the buffer and always terminates it.
  vsnprintf(c->message, sizeof c->message, format, args);
}

void Mmessage(Manlyz* c, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  Mvmessage(c, format, args);
  va_end(args);
}

// Scrambled form 2, in place: each byte becomes the difference of the two
// after it. Step i reads bytes i + 1 and i + 2 before anything writes them.
static void unscramble2(unsigned char* b, int n)
{
  for (int i = 0; i + 2 < n; i++) b[i] = static_cast<unsigned char>(b[i + 2] - b[i + 1]);
  b[n - 2] = 0;
}

// Takes ownership of text (malloc'd, n bytes and a NUL) and points the
// lexer at the source it holds.
static int loadText(Manlyz* c, char* text, int n)
{
  Mclosepack(c);
  c->scrambled = 0;
  if (McodecCallHook && McodecCallHook(&text, &n) != 0) c->scrambled = 1;
  c->source = text;
  unsigned char* b = reinterpret_cast<unsigned char*>(text);
  if (n >= 4 && b[0] == 1 && b[1] == 2 && b[2] == 3 && b[3] == 4) {
    memset(b, ' ', 4);
    if (n > 4 && SPseams.descramble) SPseams.descramble(b, n);
    c->scrambled = 1;
  } else if (n >= 3 && b[0] == 0) {
    unscramble2(b, n);
    c->scrambled = 1;
  } else if (n >= 1 && b[0] == 0) {
    c->scrambled = 1;  // one or two bytes: empty, the first byte stays 0
  }
  c->pushedBack = 0;
  c->lexer.redirect(c->source);
  c->lexer.rewind();
  // A text read ahead: the first pass takes its tokens from the tape, as a
  // later pass does.
  c->replayAt = 0;
  c->replaying = static_cast<size_t>(n) >= c->readAheadFrom && c->tape.startAhead(c->source);
  if (!c->replaying) c->tape.start(c->source);
  return 0;
}

int Mopenpack(Manlyz* c, const char* path)
{
  FILE* f = path ? kivo_fopen_regular(path) : nullptr;
  if (!f) return -1;
  // Offsets are 64-bit on every target; a text must also fit an int length.
  off_t size = -1;
  if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
  if (size < 0 || size > 0x7ffffffe || fseeko(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return merrlog(__LINE__, kSource, -1);
  }
  char* text = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
  if (!text) {
    fclose(f);
    return merrlog(__LINE__, kSource, -1);
  }
  const size_t got = fread(text, 1, static_cast<size_t>(size), f);
  fclose(f);
  if (got != static_cast<size_t>(size)) {
    free(text);
    return merrlog(__LINE__, kSource, -1);
  }
  text[size] = 0;
  return loadText(c, text, static_cast<int>(size));
}

int BLG_MopenpackS(Manlyz* c, const char* text)
{
  const size_t n = text ? strlen(text) : 0;
  if (n > 0x7ffffffe) return merrlog(__LINE__, kSource, -1);
  char* copy = static_cast<char*>(malloc(n + 1));
  if (!copy) return merrlog(__LINE__, kSource, -1);
  if (n) memcpy(copy, text, n);
  copy[n] = 0;
  return loadText(c, copy, static_cast<int>(n));
}

int Mopenstring(Manlyz* c, const char* text)
{
  const size_t n = text ? strnlen(text, MANLYZ_SHORT_MAX + 1) : 0;
  if (n > static_cast<size_t>(MANLYZ_SHORT_MAX)) return -3;
  Mclosepack(c);
  c->scrambled = 0;
  if (n) memcpy(c->shortText, text, n);
  c->shortText[n] = 0;
  c->pushedBack = 0;
  c->lexer.redirect(c->shortText);
  c->lexer.rewind();
  c->tape.start(c->shortText);
  c->replaying = false;
  return 0;
}

void Mclosepack(Manlyz* c)
{
  c->tape.clear();  // first: a reader ahead reads the source
  free(c->source);
  c->source = nullptr;
  c->lexer.redirect(nullptr);
  c->replaying = false;
}

void Mreinitpack(Manlyz* c)
{
  // Still read ahead: the tape keeps what the first pass took, as if it
  // had lexed them.
  if (c->tape.readingAhead()) c->tape.stopAhead(c->replayAt);
  c->lexer.rewind();
  c->pushedBack = 0;
  c->tape.stop();
  c->replayAt = 0;
  c->replaying = true;
}

// Every token but a short plain kept one: a long or aside one from the
// tape, or one lexed.
__attribute__((noinline)) static int readLexed(Manlyz* c)
{
  bool lexed = false;
  const int32_t notes = c->lexer.notes;
  while (c->replaying) {
    if (c->tape.deliver(c->lexer, c->replayAt)) {
      ++c->replayAt;
      c->tokenText = c->lexer.current.text;
      c->tokenKind = c->lexer.current.kind;
      return c->tokenKind == kTokenEnd ? -2 : 0;
    }
    if (c->tape.readingAhead()) {
      if (c->replayAt >= c->tape.size()) {
        if (c->tape.awaitAhead()) continue;
      } else {
        // Read ahead in normal mode: lexed here in the pass's, the same
        // token goes on from the tape; another one ends the tape before it.
        c->tokenText = "";
        c->tokenKind = kTokenNone;
        c->tape.resume(c->lexer, c->replayAt);
        c->lexer.advance();
        if (!c->lexer.error && c->lexer.notes == notes && c->tape.takeInMode(c->lexer, c->replayAt)) continue;
        c->tape.stopAhead(c->replayAt);
        c->replaying = false;
        lexed = true;
        break;
      }
    }
    // Another mode, or past the kept tokens: the text is lexed from here.
    c->tape.resume(c->lexer, c->replayAt);
    c->replaying = false;
  }
  const int32_t mode = c->lexer.mode;
  if (!lexed) {
    c->tokenText = "";
    c->tokenKind = kTokenNone;
    c->lexer.advance();
  }
  if (c->lexer.error) {
    c->tape.stop();
    return -1;
  }
  if (c->tape.keeping()) {
    if (c->lexer.notes != notes) c->tape.stop();
    else c->tape.keep(c->lexer, mode);
  }
  c->tokenText = c->lexer.current.text;
  c->tokenKind = c->lexer.current.kind;
  return c->tokenKind == kTokenEnd ? -2 : 0;
}

int Mreadnext(Manlyz* c)
{
  // A later pass, and the first one over a text read ahead, takes most
  // tokens short and plain from the tape: that path calls nothing, so it
  // saves no registers.
  if (c->replaying && c->tape.deliverShort(c->lexer, c->replayAt)) {
    ++c->replayAt;
    c->tokenText = c->lexer.current.text;
    c->tokenKind = c->lexer.current.kind;
    return c->tokenKind == kTokenEnd ? -2 : 0;
  }
  return readLexed(c);
}

void Maffligne(Manlyz* c)
{
  if (c->scrambled)
    MMechostr(2, "(!) File is encrypted!\n");
  else if (c->source)
    c->lexer.printPosition(c->lexer.current);
}

void Mgetligne(Manlyz* c, char* buffer, int size)
{
  if (!buffer || size <= 0) return;
  if (c->scrambled) {
    const size_t used = strnlen(buffer, static_cast<size_t>(size) - 1);
    snprintf(buffer + used, static_cast<size_t>(size) - used, "%s", "(!) File is encrypted!\n");
  } else if (c->source) {
    c->lexer.getPosition(c->lexer.current, buffer, size);
  }
}
