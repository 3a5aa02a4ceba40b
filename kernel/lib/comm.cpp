// The channel-message builders behind the interpreter's two communication
// opcodes. A message is assembled in one fixed buffer and copied into the
// heap with a single allocation: two little-endian length bytes L, the
// command text, its NUL (L counts the text and the NUL). A message whose
// block would pass COMM_BLOCK_MAX bytes becomes the one-word marker L = 0.
#include "kernel/lib/comm.h"

#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include "kernel/errors.h"
#include "kernel/machine.h"
#include "kernel/vm/interpreter.h"

static const char* const kSource = "comm.cpp";

// Room for a whole block and the longest item written before its check
// (" ffffffff" or " NIL"). VM thread only.
static char bufcom[COMM_BLOCK_MAX + 17];

namespace {

enum Build { kBuilt, kTooBig, kBadLetter };

// The bytes a string item escapes; everything else is copied in runs.
bool escaped(unsigned char c) { return c == '\\' || c == '"' || c == '\n' || c == 0; }

#if defined(__SSE2__) || defined(__ARM_NEON)
// Sixteen bytes at a time where the target has vector registers: a lane
// is set where its byte needs an escape.
typedef unsigned char Lanes __attribute__((vector_size(16)));

Lanes escapeLanes(const unsigned char* s)
{
  Lanes v;
  memcpy(&v, s, sizeof v);
  return reinterpret_cast<Lanes>((v == 0) | (v == '\\') | (v == '"') | (v == '\n'));
}

bool anyLane(Lanes h)
{
#if defined(__SSE2__)
  return _mm_movemask_epi8(reinterpret_cast<__m128i>(h)) != 0;
#elif defined(__aarch64__)
  return vmaxvq_u8(reinterpret_cast<uint8x16_t>(h)) != 0;
#else
  uint64_t a, b;
  memcpy(&a, &h, 8);
  memcpy(&b, reinterpret_cast<const char*>(&h) + 8, 8);
  return (a | b) != 0;
#endif
}
#endif

// The end of the run of bytes from s that need no escape, before `end`:
// in vector lanes where the target has them, then eight bytes at a time (a
// word holds one of the four when one of its bytes, xored with that byte,
// is zero), then byte by byte.
const unsigned char* plainRun(const unsigned char* s, const unsigned char* end)
{
#if defined(__SSE2__) || defined(__ARM_NEON)
  for (; end - s >= 64; s += 64)
    if (anyLane(escapeLanes(s) | escapeLanes(s + 16) | escapeLanes(s + 32) | escapeLanes(s + 48))) break;
  for (; end - s >= 16; s += 16)
    if (anyLane(escapeLanes(s))) break;
#endif
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  auto hasZero = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  for (; end - s >= 8; s += 8) {
    uint64_t w;
    memcpy(&w, s, 8);
    if (hasZero(w) | hasZero(w ^ (kOnes * '\\')) | hasZero(w ^ (kOnes * '"')) | hasZero(w ^ (kOnes * '\n'))) break;
  }
  while (s < end && !escaped(*s)) s++;
  return s;
}

// Writes the escaped string at *p, the closing quote excepted. Its escaped
// bytes must end by `last`; false (with *p anywhere up to last) when not.
bool appendEscaped(const unsigned char* s, int32_t n, int32_t* p, int32_t last)
{
  int32_t at = *p;
  for (int32_t k = 0; k < n;) {
    const int32_t run = static_cast<int32_t>(plainRun(s + k, s + n) - s);
    if (run > k) {
      if (at + (run - k) > last) return false;
      memcpy(bufcom + at, s + k, static_cast<size_t>(run - k));
      at += run - k;
      k = run;
      if (k == n) break;
    }
    if (at + 2 > last) return false;
    const unsigned char c = s[k++];
    bufcom[at++] = '\\';
    bufcom[at++] = c == '\n' ? 'n' : c == 0 ? 'z' : static_cast<char>(c);
  }
  *p = at;
  return true;
}

// Appends the items of the descriptor's letters from `letters` (pairs of a
// blank and I or S) for the words of the tuple; *pos is the next byte.
Build appendItems(Mmachine* m, const char* letters, const char* end, int32_t tuple, int32_t* pos)
{
  const int32_t t = ISREF(tuple) ? OTOP(tuple) : 0;
  const int32_t count = ISREF(tuple) ? MMsize(m, t) : 0;
  int32_t p = *pos;
  for (int32_t i = 0; letters + 1 < end && letters[0] != 0; letters += 2, i++) {
    const char letter = letters[1];
    if (letter != 'I' && letter != 'S') return kBadLetter;
    // A tuple shorter than its descriptor never comes from the checker:
    // its missing words read as nil.
    const int32_t w = i < count ? MMfetch(m, t, i) : NIL;
    if (w == NIL) {
      memcpy(bufcom + p, " NIL", 4);
      p += 4;
    } else if (letter == 'I') {
      p += snprintf(bufcom + p, 10, " %x", static_cast<unsigned>(OTOI(w)));
    } else {
      const int32_t sp = OTOP(w);
      const unsigned char* s = reinterpret_cast<const unsigned char*>(MMstartstr(m, sp));
      const int32_t n = MMsizestr(m, sp);
      // The item with its closing quote ends by the last byte before the
      // block's NUL, or the message is too big.
      bufcom[p] = ' ';
      bufcom[p + 1] = '"';
      p += 2;
      if (!appendEscaped(s, n, &p, COMM_BLOCK_MAX - 2)) return kTooBig;
      bufcom[p++] = '"';
    }
    if (p + 1 > COMM_BLOCK_MAX) return kTooBig;
  }
  *pos = p;
  return kBuilt;
}

// Copies the message (or the marker) of `pos` bytes before its NUL into a
// new block: the result in word `argc - 1` below the top, the operands
// above it dropped. 0 or -1.
int finish(Mmachine* m, int argc, Build b, int32_t pos)
{
  int32_t bytes = 4;
  if (b == kBuilt) {
    bufcom[pos] = 0;
    const int32_t L = pos - 1;
    bufcom[0] = static_cast<char>(L & 0xff);
    bufcom[1] = static_cast<char>(L >> 8);
    bytes = pos + 1;
  } else {
    memset(bufcom, 0, 4);
  }
  const int32_t p = MMmalloc(m, (bytes + 3) / 4, MM_RAW);
  if (p < 0) return MERRMEM;
  memcpy(MMstart(m, p), bufcom, static_cast<size_t>(bytes));
  m->pp += argc - 1;
  MMset(m, 0, PTOO(p));
  return 0;
}

int badLetter(Mmachine* m)
{
  merrlog(__LINE__, kSource, MERRSYN);
  merrlog(__LINE__, kSource, MERRSYN);
  m->errorFlag = MERRSYN;
  return MERRSYN;
}

}  // namespace

// Stack: tuple, descriptor (top).
int MBcom2(Mmachine* m)
{
  const int32_t descriptor = MMget(m, 0);
  const int32_t tuple = MMget(m, 1);
  if (descriptor == NIL || tuple == NIL) {
    m->pp += 1;
    MMset(m, 0, NIL);
    return 0;
  }
  const int32_t dp = OTOP(descriptor);
  const char* d = reinterpret_cast<const char*>(MMstart(m, dp));
  const char* end = d + MMsize(m, dp) * 4;
  int32_t pos = 2;
  while (d < end && *d != 0 && *d != ' ' && pos < COMM_BLOCK_MAX) bufcom[pos++] = *d++;
  const Build b = pos + 1 > COMM_BLOCK_MAX ? kTooBig : appendItems(m, d, end, tuple, &pos);
  if (b == kBadLetter) return badLetter(m);
  return finish(m, 2, b, pos);
}

// Stack: name, tuple, descriptor (top).
int MBcomv2(Mmachine* m)
{
  const int32_t descriptor = MMget(m, 0);
  const int32_t tuple = MMget(m, 1);
  const int32_t name = MMget(m, 2);
  if (descriptor == NIL || tuple == NIL || name == NIL) {
    m->pp += 2;
    MMset(m, 0, NIL);
    return 0;
  }
  const int32_t np = OTOP(name);
  const char* s = MMstartstr(m, np);
  const int32_t n = static_cast<int32_t>(strnlen(s, static_cast<size_t>(MMsizestr(m, np))));
  if (n + 2 > COMM_BLOCK_MAX) return finish(m, 3, kTooBig, 0);
  memcpy(bufcom + 2, s, static_cast<size_t>(n));
  int32_t pos = 2 + n;
  const int32_t dp = OTOP(descriptor);
  const char* d = reinterpret_cast<const char*>(MMstart(m, dp));
  Build b = pos + 1 > COMM_BLOCK_MAX ? kTooBig : appendItems(m, d, d + MMsize(m, dp) * 4, tuple, &pos);
  if (b == kBadLetter) return badLetter(m);
  return finish(m, 3, b, pos);
}

int MBcom(Mmachine* m)
{
  const int code = MBcom2(m);
  if (code != 0) {
    m->pp += 1;
    MMset(m, 0, NIL);
  }
  return code;
}

int MBcomv(Mmachine* m)
{
  const int code = MBcomv2(m);
  if (code != 0) {
    m->pp += 2;
    MMset(m, 0, NIL);
  }
  return code;
}

void MBinstallBuilders()
{
  MinterpreterCom = MBcom;
  MinterpreterComV = MBcomv;
}
