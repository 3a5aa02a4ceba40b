#include "kernel/strings.h"

#include <cstring>
#include <string>

#include "kernel/errors.h"
#include "kernel/machine.h"

static const char* const kSource = "strings.cpp";

static bool inTape(Mmachine* m, const char* p)
{
  const char* start = reinterpret_cast<const char*>(m->tape);
  const char* end = reinterpret_cast<const char*>(m->tapeEnd);
  return p >= start && p < end;
}

// Allocates a script string of `words` data words holding the n bytes and a
// NUL, then pushes it.
static int pushScriptString(Mmachine* m, const char* bytes, int32_t n, int32_t words)
{
  std::string aside;
  if (n > 0 && inTape(m, bytes)) {
    aside.assign(bytes, static_cast<size_t>(n));
    bytes = aside.data();
  }
  int32_t p = MMmallocCLR(m, words, MM_RAW);  // padding after the NUL is zeros, not heap noise
  if (p < 0) return -1;
  MMsetsizestr(m, p, n);
  if (n > 0) memcpy(MMstartstr(m, p), bytes, static_cast<size_t>(n));
  MMstartstr(m, p)[n] = 0;
  return MMpush(m, PTOO(p));
}

// A text of the heap is copied aside first: the allocation may move it.
static int pushStringAside(Mmachine* m, const char* text)
{
  const std::string aside(text);
  return Mpushstring(m, aside.c_str());
}

int Mpushstring(Mmachine* m, const char* text)
{
  if (!text) return MMpush(m, NIL);
  if (inTape(m, text)) return pushStringAside(m, text);
  const size_t len = strlen(text);
  const int32_t words = MMnamewords(static_cast<int64_t>(len));
  int32_t p = MMmalloc(m, words, MM_RAW);
  if (p < 0) return -1;
  // The text and its NUL cover every word but the last in full: only that
  // one needs its padding cleared.
  MMstart(m, p)[words - 1] = 0;
  memcpy(MMstart(m, p), text, len + 1);
  return MMpush(m, PTOO(p));
}

int Mpushstrbloc(Mmachine* m, const char* text)
{
  if (!text) return MMpush(m, NIL);
  size_t len = strlen(text);
  if (len > static_cast<size_t>(INT32_MAX - 8)) return -1;
  return pushScriptString(m, text, static_cast<int32_t>(len), MMstrwords(static_cast<int64_t>(len)));
}

int Mpushstrblocn(Mmachine* m, const char* bytes, int32_t n)
{
  if (!bytes) return MMpush(m, NIL);
  if (n < 0) return merrlog(__LINE__, kSource, MERRSYN);
  return pushScriptString(m, bytes, n, MMstrwords(n));
}

// A byte that a backslash skips together with the run it starts: control
// characters and bytes 0x80 to 0xFF (at most 31 read as signed 8-bit).
static bool skippedAfterBackslash(unsigned char c) { return c <= 31 || c >= 0x80; }

int Mpushstrtok(Mmachine* m, const char* token) { return Mpushstrtokn(m, token, token ? strlen(token) : 0); }

int Mpushstrtokn(Mmachine* m, const char* token, size_t len)
{
  if (!token) len = 0;
  if (len < 2 || token[0] != '"' || token[len - 1] != '"') return merrlog(__LINE__, kSource, MERRSYN);
  if (len > static_cast<size_t>(INT32_MAX - 8)) return -1;
  // A token of the heap is copied aside: the allocation may move it.
  std::string aside;
  if (inTape(m, token)) {
    aside.assign(token, len);
    token = aside.c_str();
  }
  const int32_t words = MMstrwords(static_cast<int64_t>(len));
  const int32_t p = MMmalloc(m, words, MM_RAW);
  if (p < 0) return -1;
  // Decoded straight into the block: every byte out takes at least one in,
  // so the text fits, and the decoding never reads the closing quote.
  const char* s = token + 1;
  const char* const end = token + len - 1;
  char* const start = MMstartstr(m, p);
  char* out = start;
  while (s < end) {
    const char* slash = static_cast<const char*>(memchr(s, '\\', static_cast<size_t>(end - s)));
    const char* const stop = slash ? slash : end;
    memcpy(out, s, static_cast<size_t>(stop - s));
    out += stop - s;
    s = stop;
    if (s == end) break;
    if (++s == end) break;  // a backslash with nothing after it escapes nothing
    const unsigned char c = static_cast<unsigned char>(*s);
    if (c == 'n') {
      *out++ = '\n';
      s++;
    } else if (c == 'z') {
      *out++ = '\0';
      s++;
    } else if (c >= '0' && c <= '9') {
      unsigned value = 0;
      for (int i = 0; i < 3 && s < end && *s >= '0' && *s <= '9'; i++) value = value * 10 + (*s++ - '0');
      *out++ = static_cast<char>(value & 0xff);
    } else if (skippedAfterBackslash(c)) {
      // A backslash at the end of a line joins it to the next one.
      while (s < end && skippedAfterBackslash(static_cast<unsigned char>(*s))) s++;
      if (s < end) *out++ = *s++;
    } else {
      *out++ = static_cast<char>(c);
      s++;
    }
  }
  const int32_t n = static_cast<int32_t>(out - start);
  MMsetsizestr(m, p, n);
  // The NUL and the padding after it are zeros, not heap noise.
  memset(out, 0, static_cast<size_t>(words - 1) * sizeof(int32_t) - static_cast<size_t>(n));
  return MMpush(m, PTOO(p));
}

