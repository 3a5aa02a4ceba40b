// String natives. A string is a raw block: its byte length, the bytes, a
// NUL. Some natives read all the stored bytes, others the text up to the
// first NUL; each says which.
#include <algorithm>

#include "kernel/lib/md5.h"
#include "kernel/lib/natives.h"
#include "kernel/lib/native_util.h"
#include "support/log.h"

// Implements string natives that take their arguments from the VM stack, last argument on top, and
// put one result in their place. New strings come from KLnewString, and a failed allocation
// returns -1. An allocation may run a collection, so code that allocates keeps stack slots rather
// than byte pointers and reads the strings again afterwards. Some natives instead write into the
// argument's own block, which every holder of that string sees. String buffers and built messages
// have layouts of their own, each read through small helpers that check them against the block
// size.
static inline int asciiLower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
// Only the 26 ASCII letters change, whatever the locale; bytes from 128 up pass through as they
// are.
static inline int asciiUpper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// A new string copied from len bytes at offset `from` of the string in
// stack word `slot`; it replaces the arguments of a native of argc
// arguments.
static int resultSlice(Mmachine* m, int argc, int32_t slot, int32_t from, int32_t len)
{
  // Allocation comes first, and the source is then read through its slot, because a string
  // reference taken before it could be stale. The caller must have kept from and len inside the
  // stored length; nothing is checked here.
  const int32_t p = KLnewString(m, len);
  if (p < 0) return -1;
  if (len > 0) memcpy(MMstartstr(m, p), KLbytes(m, m->tapeEnd[slot]) + from, static_cast<size_t>(len));
  return KLresult(m, argc, PTOO(p));
}

int MBstrlen(Mmachine* m)
{
  const int32_t s = MMget(m, 0);
  if (s == NIL) return KLfail(m, 1, KL_ERR_NIL);
  return KLresult(m, 1, ITOO(KLlen(m, s)));
}

int MBstrdup(Mmachine* m)
{
  const int32_t s = MMget(m, 0);
  if (s == NIL) return KLfail(m, 1, KL_ERR_NIL);
  return resultSlice(m, 1, m->pp, 0, KLlen(m, s));
}

// One nil counts as an empty string, but two nils give nil rather than an empty string.
int MBstrcat(Mmachine* m)
{
  const int32_t b = MMget(m, 0), a = MMget(m, 1);
  if (a == NIL && b == NIL) return KLresult(m, 2, NIL);
  const int64_t la = a == NIL ? 0 : KLlen(m, a), lb = b == NIL ? 0 : KLlen(m, b);
  const int32_t p = KLnewString(m, la + lb);
  if (p < 0) return -1;
  char* out = MMstartstr(m, p);
  // Both arguments are fetched again here: a and b were read before the allocation and serve only
  // for the nil tests and the lengths.
  if (la) memcpy(out, KLbytes(m, MMget(m, 1)), static_cast<size_t>(la));
  if (lb) memcpy(out + la, KLbytes(m, MMget(m, 0)), static_cast<size_t>(lb));
  return KLresult(m, 2, PTOO(p));
}

// Two passes over the list: the first sums the lengths so that a single allocation suffices, the
// second copies. Nil elements are skipped in both, and the sum is 64-bit so that a string repeated
// many times in the list cannot wrap it.
int MBstrcatn(Mmachine* m)
{
  int64_t total = 0;
  for (int32_t l = MMget(m, 0); l != NIL; l = KLtail(m, l))
    if (KLhead(m, l) != NIL) total += KLlen(m, KLhead(m, l));
  const int32_t p = KLnewString(m, total);
  if (p < 0) return -1;
  char* out = MMstartstr(m, p);
  // The list is walked again from its stack word, since the allocation may have moved it. Nothing
  // allocates inside this loop, so out stays valid.
  for (int32_t l = MMget(m, 0); l != NIL; l = KLtail(m, l)) {
    const int32_t s = KLhead(m, l);
    if (s == NIL) continue;
    memcpy(out, KLbytes(m, s), static_cast<size_t>(KLlen(m, s)));
    out += KLlen(m, s);
  }
  return KLresult(m, 1, PTOO(p));
}

// Texts up to their first NUL; nil sorts first.
template <bool IgnoreCase>
static int compare(Mmachine* m)
{
  const int32_t b = MMget(m, 0), a = MMget(m, 1);
  if (a == NIL || b == NIL) return KLresult(m, 2, ITOO(a == b ? 0 : a == NIL ? -1 : 1));
  // Unsigned bytes make codes from 128 up sort after the ASCII letters instead of before them.
  const unsigned char* x = reinterpret_cast<unsigned char*>(KLbytes(m, a));
  const unsigned char* y = reinterpret_cast<unsigned char*>(KLbytes(m, b));
  int r = 0;
  for (;; x++, y++) {
    // Folding goes to lower case, which decides where the characters between 'Z' and 'a' sort: "B"
    // against "_" gives 1 when case is ignored (98 > 95) but -1 otherwise (66 < 95).
    const int cx = IgnoreCase ? asciiLower(*x) : *x, cy = IgnoreCase ? asciiLower(*y) : *y;
    if (cx != cy || !cx) {
      r = (cx > cy) - (cx < cy);
      break;
    }
  }
  return KLresult(m, 2, ITOO(r));
}

int MBstrcmp(Mmachine* m) { return compare<false>(m); }
int MBstrcmpi(Mmachine* m) { return compare<true>(m); }

int MBsubstr(Mmachine* m)
{
  const int32_t wlen = MMget(m, 0), wstart = MMget(m, 1), s = MMget(m, 2);
  if (s == NIL) return KLfail(m, 3, KL_ERR_NILSTRING);
  if (wlen == NIL || wstart == NIL) return KLfail(m, 3, KL_ERR_BADARG);
  const int64_t L = KLlen(m, s), start = OTOI(wstart);
  // A negative start still counts towards the end position: start -2 with length 5 gives from 0
  // and to 3, so three bytes and not five.
  const int64_t from = start >= 0 ? start : 0;
  int64_t to = start + OTOI(wlen);
  // A negative end means the end of the string, so start 0 with length -1 returns everything.
  // Start 2 with length -1 gives an end of 1, which is not negative, and the result is empty.
  if (to < 0 || to > L) to = L;
  if (to <= from) return resultSlice(m, 3, m->pp + 2, 0, 0);
  return resultSlice(m, 3, m->pp + 2, static_cast<int32_t>(from), static_cast<int32_t>(to - from));
}

int MBstrcpy(Mmachine* m)
{
  const int32_t wlen = MMget(m, 0), wpos = MMget(m, 1), s = MMget(m, 2);
  if (s == NIL) {
    MMechostr(0, "\nstrcpy error : the string is nil!\n");
    return KLfail(m, 3, KL_ERR_NILSTRING);
  }
  if (wpos == NIL) {
    MMechostr(0, "\nstrcpy error : the position is nil!\n");
    return KLfail(m, 3, KL_ERR_BADARG);
  }
  if (wlen == NIL) {
    MMechostr(0, "\nstrcpy error : the length is nil!\n");
    return KLfail(m, 3, KL_ERR_BADARG);
  }
  const int32_t L = KLlen(m, s), pos = OTOI(wpos), len = OTOI(wlen);
  // A position outside the string or a negative length copies nothing.
  if (pos < 0 || pos > L || len <= 0) return resultSlice(m, 3, m->pp + 2, 0, 0);
  const char* from = KLbytes(m, s) + pos;
  // The copy ends at the first NUL after pos, at len bytes or at the end of the string, whichever
  // comes first: "abcdef" with pos 2 and len 3 gives "cde". A pos equal to L leaves no bytes and
  // gives an empty string.
  const int32_t n = static_cast<int32_t>(strnlen(from, static_cast<size_t>(std::min(len, L - pos))));
  return resultSlice(m, 3, m->pp + 2, pos, n);
}

int MBnth_char(Mmachine* m)
{
  const int32_t wi = MMget(m, 0), s = MMget(m, 1);
  if (s == NIL || wi == NIL) return KLfail(m, 2, KL_ERR_NIL);
  const int32_t i = OTOI(wi);
  if (i < 0 || i >= KLlen(m, s)) {
    // The result 0 is put in place of the arguments before the error is set, so the stack is
    // already balanced when the error is reported.
    KLresult(m, 2, ITOO(0));
    return _scErrSet(m, KL_ERR_RANGE, __LINE__, __FILE__, __func__, 0, SCERR_NONE, 0);
  }
  return KLresult(m, 2, ITOO(static_cast<unsigned char>(KLbytes(m, s)[i])));
}

int MBset_nth_char(Mmachine* m)
{
  // The integer -1 counts as nil for the position and the code.
  const int32_t c = OTOI(MMget(m, 0)), i = OTOI(MMget(m, 1)), s = MMget(m, 2);
  if (s == NIL || i == -1 || c == -1) return KLfail(m, 3, KL_ERR_NIL);
  // Writes into the argument's own block, keeping the low 8 bits of the code: 321 stores 65, 'A'.
  // A position outside the string changes nothing, and the same string is returned either way.
  if (i >= 0 && i < KLlen(m, s)) KLbytes(m, s)[i] = static_cast<char>(c);
  return KLresult(m, 3, s);
}

// strfind and strfindi: p in t at or after start, over the stored lengths.
template <bool IgnoreCase>
static int find(Mmachine* m)
{
  const int32_t wstart = MMget(m, 0), t = MMget(m, 1), p = MMget(m, 2);
  if (wstart == NIL || OTOI(wstart) < 0) return KLfail(m, 3, KL_ERR_BADARG);
  if (p == NIL || t == NIL) return KLfail(m, 3, KL_ERR_NIL);
  const int32_t lp = KLlen(m, p), lt = KLlen(m, t), start = OTOI(wstart);
  const unsigned char* pb = reinterpret_cast<unsigned char*>(KLbytes(m, p));
  const unsigned char* tb = reinterpret_cast<unsigned char*>(KLbytes(m, t));
  // The last place to try is lt - lp, for example 7 for 3 bytes in 10. A pattern longer than the
  // text makes the bound negative and the loop does not run; an empty pattern matches at start
  // itself, as long as start is not past the end.
  for (int64_t j = start; j <= static_cast<int64_t>(lt) - lp; j++) {
    bool equal = true;
    for (int32_t k = 0; k < lp; k++) {
      const int a = pb[k], b = tb[j + k];
      if (IgnoreCase) {
        if (asciiLower(a) != asciiLower(b)) {
          equal = false;
          break;
        }
        if (!a) break;  // both texts end here
      } else if (a != b) {
        equal = false;
        break;
      }
    }
    if (equal) return KLresult(m, 3, ITOO(static_cast<int32_t>(j)));
  }
  return KLresult(m, 3, NIL);
}

int MBstrfind(Mmachine* m) { return find<false>(m); }
int MBstrfindi(Mmachine* m) { return find<true>(m); }

// Lists every position of p in t, overlapping ones included: "aa" in "aaa" is found at 0 and 1.
// Both lengths stop at the first NUL, unlike in strfind.
int KIVOstrfind2List(Mmachine* m)
{
  const int32_t wstart = MMget(m, 0), p = MMget(m, 1), t = MMget(m, 2);
  if (t == NIL || p == NIL || KLtextlen(m, p) == 0) {
    MMechostr(16, "KIVOstrfind2List error : bad argument\n");
    return KLfail(m, 3, KL_ERR_BADARG);
  }
  const int32_t n = KLtextlen(m, t), lp = KLtextlen(m, p);
  const int32_t start = wstart == NIL ? -1 : OTOI(wstart);
  int32_t o;
  // Nil and -1 both mean the beginning. Other negative starts count from the end, so -3 in a text
  // of 10 begins at 7, and one that reaches before the text is clamped to 0.
  if (start == -1) o = 0;
  else if (start < 0) o = std::max(0, n + start);
  else o = std::min(start, n);
  // Positions are pushed above the arguments; the texts are re-read after
  // each push.
  const int32_t tslot = m->pp + 2, pslot = m->pp + 1;
  int32_t count = 0;
  for (int32_t j = o; j + lp <= n; j++) {
    if (memcmp(KLbytes(m, m->tapeEnd[tslot]) + j, KLbytes(m, m->tapeEnd[pslot]), static_cast<size_t>(lp)) != 0)
      continue;
    if (MMpush(m, ITOO(j)) < 0) return -1;
    count++;
  }
  // The nil is the tail on which KLbuildList chains the pushed positions.
  if (MMpush(m, NIL) < 0 || KLbuildList(m, count) < 0) return -1;
  const int32_t list = MMget(m, 0);
  // Moving pp back to the first argument's slot drops everything below the list at once, so the
  // list is read before and stored after.
  m->pp = tslot;
  MMset(m, 0, list);
  return 0;
}

int KIVOstrncat(Mmachine* m)
{
  const int32_t wn = MMget(m, 0), b = MMget(m, 1), a = MMget(m, 2);
  if (wn == NIL || OTOI(wn) < 0) {
    MMechostr(16, "KIVOstrncat error : size is negative\n");
    return KLfail(m, 3, KL_ERR_BADARG);
  }
  if (a == NIL && b == NIL) {
    MMechostr(16, "KIVOstrncat error : strings are nil\n");
    return KLfail(m, 3, KL_ERR_NIL);
  }
  if (a == NIL || b == NIL) {
    MMechostr(4, a == NIL ? "KIVOstrncat warning : first string is nil\n" : "KIVOstrncat warning : second string is nil\n");
    return KLfail(m, 3, KL_ERR_NILSTRINGS);
  }
  // The limit applies to the second text only: "ab" and "cdef" with 3 give "abcde".
  const int32_t la = KLtextlen(m, a), lb = std::min(KLtextlen(m, b), OTOI(wn));
  const int32_t p = KLnewString(m, static_cast<int64_t>(la) + lb);
  if (p < 0) return -1;
  memcpy(MMstartstr(m, p), KLbytes(m, MMget(m, 2)), static_cast<size_t>(la));
  memcpy(MMstartstr(m, p) + la, KLbytes(m, MMget(m, 1)), static_cast<size_t>(lb));
  return KLresult(m, 3, PTOO(p));
}

int KIVOstrtruncate(Mmachine* m)
{
  const int32_t wn = MMget(m, 0), s = MMget(m, 1);
  if (s == NIL) return KLfail(m, 2, KL_ERR_NIL);
  const int32_t n = wn == NIL ? -1 : OTOI(wn);
  // Only a NUL is written, in the caller's string, and the stored length stays: strlen still
  // answers the old length while natives that read up to the NUL see the shorter text. n equal to
  // the length is allowed because the block holds a NUL there.
  if (n >= 0 && n <= KLlen(m, s)) KLbytes(m, s)[n] = 0;
  return KLresult(m, 2, s);
}

int MBmemcpy(Mmachine* m)
{
  const int32_t wn = MMget(m, 0), wspos = MMget(m, 1), s = MMget(m, 2), wdpos = MMget(m, 3), d = MMget(m, 4);
  if (d == NIL || s == NIL) {
    MMechostr(0, "\nmemcpy error : one of the string arguments is nil!\n");
    return KLfail(m, 5, KL_ERR_NILSTRING);
  }
  if (wdpos == NIL || wspos == NIL) {
    MMechostr(0, "\nmemcpy error : one of the position arguments is nil!\n");
    return KLfail(m, 5, KL_ERR_BADARG);
  }
  if (wn == NIL) {
    MMechostr(0, "\nmemcpy error : the size argument is nil!\n");
    return KLfail(m, 5, KL_ERR_BADARG);
  }
  const int64_t dpos = OTOI(wdpos), spos = OTOI(wspos), ls = KLlen(m, s), ld = KLlen(m, d);
  int64_t count = OTOI(wn);
  // A position outside its string or a negative size copies nothing.
  if (dpos < 0 || dpos > ld || spos < 0 || spos > ls || count < 0)
    count = 0;
  else
    count = std::min({count, ls - spos, ld - dpos});
  // Overlapping ranges of one string copy as if through a temporary.
  if (count > 0) memmove(KLbytes(m, d) + dpos, KLbytes(m, s) + spos, static_cast<size_t>(count));
  return KLresult(m, 5, ITOO(static_cast<int32_t>(count)));
}

template <int (*Convert)(int)>
static int changeCase(Mmachine* m)
{
  const int32_t s = MMget(m, 0);
  if (s == NIL) return KLfail(m, 1, KL_ERR_NIL);
  char* b = KLbytes(m, s);
  // The argument itself is converted in place, and the result is a separate copy of it. The
  // pointer b is not used past this loop, since resultSlice allocates.
  for (int32_t i = 0; i < KLlen(m, s); i++) b[i] = static_cast<char>(Convert(static_cast<unsigned char>(b[i])));
  return resultSlice(m, 1, m->pp, 0, KLlen(m, s));
}

int MBstrlowercase(Mmachine* m) { return changeCase<asciiLower>(m); }
int MBstruppercase(Mmachine* m) { return changeCase<asciiUpper>(m); }

int MBctoa(Mmachine* m)
{
  const int32_t c = MMget(m, 0);
  if (c == NIL) return KLfail(m, 1, KL_ERR_NIL);
  const int32_t p = KLnewString(m, 1);
  if (p < 0) return -1;
  // Only the low byte is kept. Code 0 gives a string of length 1 that holds a NUL.
  MMstartstr(m, p)[0] = static_cast<char>(OTOI(MMget(m, 0)));
  return KLresult(m, 1, PTOO(p));
}

int MBstrtolist(Mmachine* m)
{
  const int32_t s = MMget(m, 0);
  if (s == NIL) return KLfail(m, 1, KL_ERR_NIL);
  const int32_t slot = m->pp, n = KLlen(m, s);
  // Each byte takes one stack word until the list is built, so a long string needs n + 1 free
  // words. The string is read through its slot at every turn because pushes may move it.
  for (int32_t i = 0; i < n; i++)
    if (MMpush(m, ITOO(static_cast<unsigned char>(KLbytes(m, m->tapeEnd[slot])[i]))) < 0) return -1;
  if (MMpush(m, NIL) < 0 || KLbuildList(m, n) < 0) return -1;
  const int32_t list = MMget(m, 0);
  m->pp = slot;
  MMset(m, 0, list);
  return 0;
}

// The reverse of strtolist, with the low byte of each element; a nil element becomes byte 255
// instead of being skipped, so the length equals the size of the list.
int MBlisttostr(Mmachine* m)
{
  const int32_t n = KLlistSize(m, MMget(m, 0));
  const int32_t p = KLnewString(m, n);
  if (p < 0) return -1;
  char* out = MMstartstr(m, p);
  for (int32_t l = MMget(m, 0); l != NIL; l = KLtail(m, l)) {
    const int32_t c = KLhead(m, l);
    *out++ = c == NIL ? static_cast<char>(255) : static_cast<char>(OTOI(c));
  }
  return KLresult(m, 1, PTOO(p));
}

static bool isBlank(unsigned char c) { return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\v'; }

int MBstrtrim(Mmachine* m)
{
  const int32_t s = MMget(m, 0);
  if (s == NIL) return KLfail(m, 1, KL_ERR_NIL);
  const unsigned char* b = reinterpret_cast<unsigned char*>(KLbytes(m, s));
  // Works on the text up to the first NUL, so stored bytes after it are dropped. For "  ab " from
  // stops at 2 and to at 4; in an all-blank text from reaches to and the result is empty.
  int32_t from = 0, to = KLtextlen(m, s);
  while (from < to && isBlank(b[from])) from++;
  while (to > from && isBlank(b[to - 1])) to--;
  return resultSlice(m, 1, m->pp, from, to - from);
}

// Turns a name block into an ordinary string with a length word. The block size in bytes bounds
// the search, so a block without a NUL is taken whole.
int FUNctokivo(Mmachine* m)
{
  const int32_t n = MMget(m, 0);
  if (n == NIL) return KLfail(m, 1, KL_ERR_NIL);
  // A name string has no length word: its text ends at its NUL, within the block.
  const int32_t len = static_cast<int32_t>(
      strnlen(reinterpret_cast<const char*>(MMstart(m, OTOP(n))), static_cast<size_t>(MMsize(m, OTOP(n))) * 4));
  const int32_t p = KLnewString(m, len);
  if (p < 0) return -1;
  memcpy(MMstartstr(m, p), MMstart(m, OTOP(MMget(m, 0))), static_cast<size_t>(len));
  return KLresult(m, 1, PTOO(p));
}

// ---- string buffers -------------------------------------------------------------
// A buffer of n bytes: length n, n zero bytes and the NUL rounded up to
// whole words, then one word, the fill count.

static int32_t bufferWords(int64_t n) { return static_cast<int32_t>((n + 4) / 4 + 2); }
// Data-word index of the fill count.
static int32_t fillIndex(int32_t n) { return (n + 4) / 4 + 1; }
// The buffer's fill count, or -1 for a string that is not a buffer.
static int32_t bufferFill(Mmachine* m, int32_t b)
{
  const int32_t p = OTOP(b), n = MMsizestr(m, p);
  // These tests must come before the read below: a plain string of 10 bytes has 4 words, and index
  // 4 would belong to the next block.
  if (MMtype(m, p) != MM_RAW || n < 0 || MMsize(m, p) < bufferWords(n)) return -1;
  const int32_t fill = MMstart(m, p)[fillIndex(n)];
  return fill >= 0 && fill <= n ? fill : -1;
}

int MBstrcatinit(Mmachine* m)
{
  const int32_t wn = MMget(m, 0);
  if (wn == NIL || OTOI(wn) < 0) {
    MMset(m, 0, NIL);
    return -1;
  }
  const int32_t n = OTOI(wn);
  // The cleared block is what makes the new buffer valid: its fill count starts at 0 and its text
  // is empty.
  const int32_t p = MMmallocCLR(m, bufferWords(n), MM_RAW);
  if (p < 0) return -1;
  MMsetsizestr(m, p, n);
  return KLresult(m, 1, PTOO(p));
}

int MBstrcatblit(Mmachine* m)
{
  const int32_t b = MMget(m, 0), t = MMget(m, 1);
  if (b == NIL) {
    KLresult(m, 2, NIL);
    return -1;
  }
  if (t == NIL) return KLfail(m, 2, KL_ERR_NIL);
  // Anything but a buffer made by strcatinit would be written past its end.
  const int32_t fill = bufferFill(m, b);
  if (fill < 0) return KLfail(m, 2, KL_ERR_BADARG);
  const int32_t n = KLlen(m, b);
  // Text beyond the free space is dropped without an error: with n 10, fill 8 and 5 bytes to add,
  // 2 are copied and the fill becomes 10.
  const int32_t k = std::min(KLlen(m, t), n - fill);
  // memmove, because the text may be the buffer itself and the ranges then overlap.
  memmove(KLbytes(m, b) + fill, KLbytes(m, t), static_cast<size_t>(k));
  MMstart(m, OTOP(b))[fillIndex(n)] = fill + k;
  return KLresult(m, 2, b);
}

int MBstrcatlen(Mmachine* m)
{
  const int32_t b = MMget(m, 0);
  // The nil argument stays on the stack as the result while -1 raises the error.
  if (b == NIL) return -1;
  // A string that strcatinit did not make answers -1.
  return KLresult(m, 1, ITOO(bufferFill(m, b)));
}

// ---- digests and messages -----------------------------------------------------

int MBstrmd5(Mmachine* m)
{
  if (MMget(m, 0) == NIL) return KLfail(m, 1, KL_ERR_NIL);
  const int32_t p = KLnewString(m, 32);
  if (p < 0) return -1;
  // Fetched only after the allocation, so the digest reads the string where it now lies. All
  // stored bytes count, including those after a NUL.
  const int32_t s = MMget(m, 0);
  unsigned char digest[16];
  md5(reinterpret_cast<const unsigned char*>(KLbytes(m, s)), KLlen(m, s), digest);
  char hex[MD5_HEX_SIZE];
  md5_hex(digest, hex);
  memcpy(MMstartstr(m, p), hex, 32);
  return KLresult(m, 1, PTOO(p));
}

// A built message: two little-endian length bytes L, L - 1 text bytes, a
// NUL. L is read only as far as the block holds it.
static int32_t commLength(Mmachine* m, int32_t c)
{
  const int32_t p = OTOP(c);
  if (MMsize(m, p) < 1) return 0;
  const unsigned char* b = reinterpret_cast<unsigned char*>(MMstart(m, p));
  return b[0] | b[1] << 8;
}

int MBmkscript(Mmachine* m)
{
  const int32_t c = MMget(m, 0);
  if (c == NIL) return KLfail(m, 1, KL_ERR_NIL);
  int32_t L = commLength(m, c);
  // Two bytes of the block are the length itself, hence the - 2. An empty block gives a negative
  // L, caught by the next line.
  L = std::min(L, MMsize(m, OTOP(c)) * 4 - 2);  // never past the block
  if (L <= 0) return resultSlice(m, 1, m->pp, 0, 0);
  // L bytes are enough because the newline takes the place of the message's NUL: "f 1" has L = 4
  // and becomes three text bytes and a newline.
  const int32_t p = KLnewString(m, L);
  if (p < 0) return -1;
  char* out = MMstartstr(m, p);
  memcpy(out, reinterpret_cast<char*>(MMstart(m, OTOP(MMget(m, 0)))) + 2, static_cast<size_t>(L - 1));
  out[L - 1] = '\n';
  return KLresult(m, 1, PTOO(p));
}

int isCommTooBig(Mmachine* m)
{
  const int32_t c = MMget(m, 0);
  // Returning without touching the stack leaves the nil argument as the result.
  if (c == NIL) return 0;
  // A built message counts its NUL, so its L is at least 1, even with no text; 0 is therefore free
  // to mark one that was too big.
  return KLresult(m, 1, ITOO(commLength(m, c) == 0 ? 1 : 0));
}
