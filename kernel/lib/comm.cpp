// The channel-message builders behind the interpreter's two communication
// opcodes. A message is written straight into one heap block, allocated
// for the most its items can take and cut back to what they took: two
// little-endian length bytes L, the command text, its NUL (L counts the
// text and the NUL). A message whose block would pass COMM_BLOCK_MAX bytes
// becomes the one-word marker L = 0.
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

// The most a build writes: a whole block and the longest item written
// before its check (" ffffffff" and snprintf's NUL, or " NIL").
constexpr int32_t kRoomMax = COMM_BLOCK_MAX + 17;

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
bool appendEscaped(char* out, const unsigned char* s, int32_t n, int32_t* p, int32_t last)
{
  int32_t at = *p;
  for (int32_t k = 0; k < n;) {
    const int32_t run = static_cast<int32_t>(plainRun(s + k, s + n) - s);
    if (run > k) {
      if (at + (run - k) > last) return false;
      memcpy(out + at, s + k, static_cast<size_t>(run - k));
      at += run - k;
      k = run;
      if (k == n) break;
    }
    if (at + 2 > last) return false;
    const unsigned char c = s[k++];
    out[at++] = '\\';
    out[at++] = c == '\n' ? 'n' : c == 0 ? 'z' : static_cast<char>(c);
  }
  *p = at;
  return true;
}

// The bytes a build may write for `head` bytes before the items of the
// descriptor's letters and the tuple's words: 10 an integer, 4 a nil, 3
// and twice its bytes a string, one the NUL; at most kRoomMax.
int32_t roomFor(Mmachine* m, int32_t head, const char* letters, const char* end, int32_t tuple)
{
  const int32_t t = ISREF(tuple) ? OTOP(tuple) : 0;
  const int32_t count = ISREF(tuple) ? MMsize(m, t) : 0;
  int64_t room = head + 1;
  for (int32_t i = 0; letters + 1 < end && letters[0] != 0 && room < kRoomMax; letters += 2, i++) {
    const int32_t w = i < count ? MMfetch(m, t, i) : NIL;
    if (w == NIL) room += 4;
    else if (letters[1] == 'S' && ISREF(w)) room += 3 + 2 * static_cast<int64_t>(MMsizestr(m, OTOP(w)));
    else room += 10;
  }
  return room < kRoomMax ? static_cast<int32_t>(room) : kRoomMax;
}

// Appends the items of the descriptor's letters from `letters` (pairs of a
// blank and I or S) for the words of the tuple; *pos is the next byte.
Build appendItems(Mmachine* m, char* out, const char* letters, const char* end, int32_t tuple, int32_t* pos)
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
      memcpy(out + p, " NIL", 4);
      p += 4;
    } else if (letter == 'I') {
      p += snprintf(out + p, 10, " %x", static_cast<unsigned>(OTOI(w)));
    } else {
      const int32_t sp = OTOP(w);
      const unsigned char* s = reinterpret_cast<const unsigned char*>(MMstartstr(m, sp));
      const int32_t n = MMsizestr(m, sp);
      // The item with its closing quote ends by the last byte before the
      // block's NUL, or the message is too big.
      out[p] = ' ';
      out[p + 1] = '"';
      p += 2;
      if (!appendEscaped(out, s, n, &p, COMM_BLOCK_MAX - 2)) return kTooBig;
      out[p++] = '"';
    }
    if (p + 1 > COMM_BLOCK_MAX) return kTooBig;
  }
  *pos = p;
  return kBuilt;
}

// Ends the message of `pos` bytes before its NUL (or makes the marker) in
// block p and cuts the block to it: the result in word `argc - 1` below
// the top, the operands above it dropped.
int finish(Mmachine* m, int argc, Build b, int32_t pos, int32_t p)
{
  char* out = reinterpret_cast<char*>(MMstart(m, p));
  int32_t bytes = 4;
  if (b == kBuilt) {
    out[pos] = 0;
    const int32_t L = pos - 1;
    out[0] = static_cast<char>(L & 0xff);
    out[1] = static_cast<char>(L >> 8);
    bytes = pos + 1;
  } else {
    memset(out, 0, 4);
  }
  const int32_t words = (bytes + 3) / 4;
  memset(out + bytes, 0, static_cast<size_t>(words * 4 - bytes));
  MMshrinklast(m, p, words);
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
  if (MMget(m, 0) == NIL || MMget(m, 1) == NIL) {
    m->pp += 1;
    MMset(m, 0, NIL);
    return 0;
  }
  int32_t dp = OTOP(MMget(m, 0));
  const char* d = reinterpret_cast<const char*>(MMstart(m, dp));
  const char* end = d + MMsize(m, dp) * 4;
  const char* name = d;
  while (d < end && *d != 0 && *d != ' ') d++;
  const int32_t head = static_cast<int32_t>(2 + (d - name));
  const int32_t room = head + 1 > COMM_BLOCK_MAX ? 4 : roomFor(m, head, d, end, MMget(m, 1));
  const int32_t p = MMmalloc(m, (room + 3) / 4, MM_RAW);
  if (p < 0) return MERRMEM;
  if (head + 1 > COMM_BLOCK_MAX) return finish(m, 2, kTooBig, 0, p);
  // The allocation may have moved the operands.
  dp = OTOP(MMget(m, 0));
  d = reinterpret_cast<const char*>(MMstart(m, dp));
  end = d + MMsize(m, dp) * 4;
  char* out = reinterpret_cast<char*>(MMstart(m, p));
  int32_t pos = 2;
  while (d < end && *d != 0 && *d != ' ') out[pos++] = *d++;
  const Build b = appendItems(m, out, d, end, MMget(m, 1), &pos);
  if (b == kBadLetter) return badLetter(m);
  return finish(m, 2, b, pos, p);
}

// Stack: name, tuple, descriptor (top).
int MBcomv2(Mmachine* m)
{
  if (MMget(m, 0) == NIL || MMget(m, 1) == NIL || MMget(m, 2) == NIL) {
    m->pp += 2;
    MMset(m, 0, NIL);
    return 0;
  }
  const int32_t n = static_cast<int32_t>(
      strnlen(MMstartstr(m, OTOP(MMget(m, 2))), static_cast<size_t>(MMsizestr(m, OTOP(MMget(m, 2))))));
  int32_t dp = OTOP(MMget(m, 0));
  const int32_t room = n + 2 + 1 > COMM_BLOCK_MAX
                           ? 4
                           : roomFor(m, n + 2, reinterpret_cast<const char*>(MMstart(m, dp)),
                                     reinterpret_cast<const char*>(MMstart(m, dp)) + MMsize(m, dp) * 4, MMget(m, 1));
  const int32_t p = MMmalloc(m, (room + 3) / 4, MM_RAW);
  if (p < 0) return MERRMEM;
  if (n + 2 + 1 > COMM_BLOCK_MAX) return finish(m, 3, kTooBig, 0, p);
  // The allocation may have moved the operands.
  char* out = reinterpret_cast<char*>(MMstart(m, p));
  memcpy(out + 2, MMstartstr(m, OTOP(MMget(m, 2))), static_cast<size_t>(n));
  int32_t pos = 2 + n;
  dp = OTOP(MMget(m, 0));
  const char* d = reinterpret_cast<const char*>(MMstart(m, dp));
  const Build b = appendItems(m, out, d, d + MMsize(m, dp) * 4, MMget(m, 1), &pos);
  if (b == kBadLetter) return badLetter(m);
  return finish(m, 3, b, pos, p);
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
