// Lines of text and lines of escaped words: cutting texts into lists and
// building them back, key lookups over lines of words, and the splitter
// offered to plug-ins.
//
// Escaped word text: lines end at LF, words at blanks; inside a word a
// backslash starts an escape: n (LF), z (NUL), one to three decimal digits
// (that byte, modulo 256), any other byte of 32 to 127 (itself), and a
// backslash before bytes below 32 or above 127 joins: it and all such bytes
// after it are dropped.
#include <cstdio>

#include "kernel/lib/natives.h"
#include "kernel/lib/native_util.h"
#include "support/log.h"

static bool isDigitByte(unsigned c) { return c >= '0' && c <= '9'; }
static bool isJoinByte(unsigned c) { return c < 32 || c >= 128; }
static bool endsWord(unsigned c) { return c == ' ' || c == '\r' || c == '\n'; }

// Decodes the word starting at s[*at] (n bytes in all) into out, or only
// measures it when out is null; leaves *at after the word. The decoded size.
static int32_t decodeWord(const unsigned char* s, int32_t n, int32_t* at, unsigned char* out)
{
  int32_t i = *at, size = 0;
  auto put = [&](unsigned c) {
    if (out) out[size] = static_cast<unsigned char>(c);
    size++;
  };
  while (i < n && !endsWord(s[i])) {
    if (s[i] != '\\') {
      put(s[i++]);
      continue;
    }
    if (i + 1 >= n) {  // a backslash that ends the text is itself
      put(s[i++]);
      continue;
    }
    const unsigned c = s[i + 1];
    if (c == 'n') {
      put('\n');
      i += 2;
    } else if (c == 'z') {
      put(0);
      i += 2;
    } else if (isDigitByte(c)) {
      unsigned v = 0;
      i++;
      for (int k = 0; k < 3 && i < n && isDigitByte(s[i]); k++) v = v * 10 + (s[i++] - '0');
      put(v & 255);
    } else if (isJoinByte(c)) {
      i++;
      while (i < n && isJoinByte(s[i])) i++;
    } else {
      put(c);
      i += 2;
    }
  }
  *at = i;
  return size;
}

// Stack: the text (stack index `slot`), then lines and words pushed above it.
static int strextr2(Mmachine* m)
{
  const int32_t slot = m->pp;
  const int32_t n = KLlen(m, MMget(m, 0));
  int32_t lines = 0, words = 0, i = 0;
  auto closeLine = [&]() {
    if (MMpush(m, NIL) < 0 || KLbuildList(m, words) < 0) return -1;
    words = 0;
    lines++;
    return 0;
  };
  while (i < n) {
    const unsigned c = static_cast<unsigned char>(KLbytes(m, m->tapeEnd[slot])[i]);
    if (c == ' ' || c == '\r') {
      i++;
      continue;
    }
    if (c == '\n') {
      i++;
      if (closeLine() < 0) return -1;
      continue;
    }
    const int32_t start = i;
    const int32_t size = decodeWord(reinterpret_cast<unsigned char*>(KLbytes(m, m->tapeEnd[slot])), n, &i, nullptr);
    if (size == 0) continue;  // only a joining backslash
    const int32_t p = KLnewString(m, size);
    if (p < 0) return -1;
    int32_t again = start;
    decodeWord(reinterpret_cast<unsigned char*>(KLbytes(m, m->tapeEnd[slot])), n, &again,
               reinterpret_cast<unsigned char*>(MMstartstr(m, p)));
    if (MMpush(m, PTOO(p)) < 0) return -1;
    words++;
  }
  if (words > 0 && closeLine() < 0) return -1;
  if (MMpush(m, NIL) < 0 || KLbuildList(m, lines) < 0) return -1;
  const int32_t list = MMget(m, 0);
  m->pp = slot;
  MMset(m, 0, list);
  return 0;
}

int MBstrextr(Mmachine* m)
{
  if (MMget(m, 0) == NIL) return KLfail(m, 1, KL_ERR_NIL);
  const int32_t slot = m->pp;
  if (strextr2(m) != 0) {
    m->pp = slot;
    MMset(m, 0, NIL);
  }
  return 0;
}

// Bytes of a word written in escaped form.
static int32_t escapedSize(const unsigned char* w, int32_t n)
{
  int32_t size = 0;
  for (int32_t i = 0; i < n; i++) {
    const unsigned c = w[i];
    if (c == '\\' || c == ' ' || c == '\n' || c == 0) size += 2;
    else if (c >= 32 && c <= 127) size += 1;
    else size += 4;
  }
  return size;
}

static char* writeEscaped(char* out, const unsigned char* w, int32_t n)
{
  for (int32_t i = 0; i < n; i++) {
    const unsigned c = w[i];
    if (c == '\\' || c == ' ') {
      *out++ = '\\';
      *out++ = static_cast<char>(c);
    } else if (c == '\n') {
      *out++ = '\\';
      *out++ = 'n';
    } else if (c == 0) {
      *out++ = '\\';
      *out++ = 'z';
    } else if (c >= 32 && c <= 127) {
      *out++ = static_cast<char>(c);
    } else {
      *out++ = '\\';
      *out++ = static_cast<char>('0' + c / 100);
      *out++ = static_cast<char>('0' + c / 10 % 10);
      *out++ = static_cast<char>('0' + c % 10);
    }
  }
  return out;
}

static int strbuild(Mmachine* m, bool crlf)
{
  const int32_t eol = crlf ? 2 : 1;
  int64_t size = 0;
  for (int32_t l = MMget(m, 0); l != NIL; l = KLtail(m, l)) {
    size += eol;
    for (int32_t w = KLhead(m, l); w != NIL; w = KLtail(m, w)) {
      const int32_t s = KLhead(m, w);
      if (s != NIL) size += escapedSize(reinterpret_cast<unsigned char*>(KLbytes(m, s)), KLlen(m, s));
      if (KLtail(m, w) != NIL) size++;
    }
  }
  const int32_t p = KLnewString(m, size);
  if (p < 0) return -1;
  char* out = MMstartstr(m, p);
  for (int32_t l = MMget(m, 0); l != NIL; l = KLtail(m, l)) {
    for (int32_t w = KLhead(m, l); w != NIL; w = KLtail(m, w)) {
      const int32_t s = KLhead(m, w);
      if (s != NIL) out = writeEscaped(out, reinterpret_cast<unsigned char*>(KLbytes(m, s)), KLlen(m, s));
      if (KLtail(m, w) != NIL) *out++ = ' ';
    }
    if (crlf) *out++ = '\r';
    *out++ = '\n';
  }
  return KLresult(m, 1, PTOO(p));
}

int MBstrbuild(Mmachine* m) { return strbuild(m, false); }
int MBstrbuild2(Mmachine* m) { return strbuild(m, true); }

int MBlineextr(Mmachine* m)
{
  if (MMget(m, 0) == NIL) return KLfail(m, 1, KL_ERR_NIL);
  const int32_t slot = m->pp;
  const int32_t n = KLlen(m, MMget(m, 0));
  int32_t count = 0, i = 0;
  bool lineEnded = false;  // a line was pushed and its LF not met yet
  while (i < n) {
    const char c = KLbytes(m, m->tapeEnd[slot])[i];
    if (c == '\r') {
      i++;
    } else if (c == '\n') {
      i++;
      if (lineEnded) {
        lineEnded = false;
      } else {
        if (MMpush(m, NIL) < 0) return -1;
        count++;
      }
    } else {
      int32_t end = i;
      while (end < n && KLbytes(m, m->tapeEnd[slot])[end] != '\n' && KLbytes(m, m->tapeEnd[slot])[end] != '\r')
        end++;
      const int32_t p = KLnewString(m, end - i);
      if (p < 0) return -1;
      memcpy(MMstartstr(m, p), KLbytes(m, m->tapeEnd[slot]) + i, static_cast<size_t>(end - i));
      if (MMpush(m, PTOO(p)) < 0) return -1;
      count++;
      lineEnded = true;
      i = end;
    }
  }
  if (MMpush(m, NIL) < 0 || KLbuildList(m, count) < 0) return -1;
  const int32_t list = MMget(m, 0);
  m->pp = slot;
  MMset(m, 0, list);
  return 0;
}

static int linebuild(Mmachine* m, bool crlf)
{
  const int32_t eol = crlf ? 2 : 1;
  int64_t size = 0;
  for (int32_t l = MMget(m, 0); l != NIL; l = KLtail(m, l))
    size += eol + (KLhead(m, l) == NIL ? 0 : KLlen(m, KLhead(m, l)));
  const int32_t p = KLnewString(m, size);
  if (p < 0) return -1;
  char* out = MMstartstr(m, p);
  for (int32_t l = MMget(m, 0); l != NIL; l = KLtail(m, l)) {
    const int32_t s = KLhead(m, l);
    if (s != NIL) {
      memcpy(out, KLbytes(m, s), static_cast<size_t>(KLlen(m, s)));
      out += KLlen(m, s);
    }
    if (crlf) *out++ = '\r';
    *out++ = '\n';
  }
  return KLresult(m, 1, PTOO(p));
}

int MBlinebuild(Mmachine* m) { return linebuild(m, false); }
int MBlinebuild2(Mmachine* m) { return linebuild(m, true); }

// ---- lookups ------------------------------------------------------------------

static bool sameText(const char* a, const char* b, bool ignoreCase)
{
  for (;; a++, b++) {
    int x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (ignoreCase) {
      if (x >= 'A' && x <= 'Z') x += 32;
      if (y >= 'A' && y <= 'Z') y += 32;
    }
    if (x != y) return false;
    if (!x) return true;
  }
}

// The line (a list of words) whose first word is key, or nil.
static int32_t findLine(Mmachine* m, int32_t lines, int32_t key, bool ignoreCase)
{
  for (int32_t l = lines; l != NIL; l = KLtail(m, l)) {
    const int32_t line = KLhead(m, l);
    if (line == NIL || KLhead(m, line) == NIL) continue;
    if (sameText(KLbytes(m, KLhead(m, line)), KLbytes(m, key), ignoreCase)) return line;
  }
  return NIL;
}

static int lgetinfo(Mmachine* m, bool ignoreCase)
{
  const int32_t key = MMget(m, 0), lines = MMget(m, 1);
  if (lines == NIL || key == NIL) return KLfail(m, 2, KL_ERR_NIL);
  const int32_t line = findLine(m, lines, key, ignoreCase);
  if (line == NIL) return KLfail(m, 2, KL_ERR_NOTFOUND);
  const bool trace = !ignoreCase;
  if (trace) MMechostr(0, "lgetinfo %s - ", KLbytes(m, KLhead(m, line)));
  const int32_t rest = KLtail(m, line);
  if (rest == NIL || KLhead(m, rest) == NIL) return KLfail(m, 2, KL_ERR_NOTFOUND);
  const int32_t second = KLhead(m, rest);
  if (trace) MMechostr(0, "%s\n", KLbytes(m, second));
  const int32_t len = KLlen(m, second);
  // The line stays reachable from the arguments while the copy is made.
  MMset(m, 0, second);
  const int32_t p = KLnewString(m, len);
  if (p < 0) return -1;
  memcpy(MMstartstr(m, p), KLbytes(m, MMget(m, 0)), static_cast<size_t>(len));
  if (trace) MMechostr(0, "n: %d\n", len);
  return KLresult(m, 2, PTOO(p));
}

int MBlgetinfo(Mmachine* m) { return lgetinfo(m, false); }
int MBlgetinfoi(Mmachine* m) { return lgetinfo(m, true); }

int MBlgetinfos(Mmachine* m)
{
  const int32_t key = MMget(m, 0), lines = MMget(m, 1);
  if (lines == NIL || key == NIL) {
    MMechostr(0, "lgetinfos nil\n");
    return KLfail(m, 2, KL_ERR_NIL);
  }
  MMechostr(0, "m->pp: %d\n", m->pp);
  MMechostr(0, "lgetinfos search %s\n", KLbytes(m, key));
  const int32_t line = findLine(m, lines, key, false);
  MMechostr(0, "lgetinfos searched\n");
  if (line == NIL || KLtail(m, line) == NIL) {
    MMechostr(0, "lgetinfos nil\n");
    return KLfail(m, 2, KL_ERR_NOTFOUND);
  }
  MMechostr(0, "lgetinfos not nil\n");
  // The key's word becomes the cursor over the words after the first.
  const int32_t cursor = m->pp;
  MMset(m, 0, KLtail(m, line));
  int32_t count = 0;
  while (m->tapeEnd[cursor] != NIL) {
    const int32_t cell = m->tapeEnd[cursor];
    m->tapeEnd[cursor] = KLtail(m, cell);
    const int32_t word = KLhead(m, cell);
    MMechostr(0, "> %d %s\n", OTOP(cell), word == NIL ? "NIL" : KLbytes(m, word));
    if (MMpush(m, word) < 0) return -1;
    count++;
  }
  if (MMpush(m, NIL) < 0) return -1;
  MMechostr(0, "lgetinfos pushed\n");
  if (KLbuildList(m, count) < 0) return -1;
  MMechostr(0, "lgetinfos deftab\n");
  const int32_t list = MMget(m, 0);
  m->pp = cursor + 1;
  MMset(m, 0, list);
  MMechostr(0, "m->pp: %d\n", m->pp);
  MMechostr(0, "lgetinfos out\n");
  return 0;
}

// ---- the splitter for plug-ins --------------------------------------------------

int Mcutting(char* text, char** words)
{
  int count = 0;
  bool quoted = false, inWord = false;
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; p++) {
    const unsigned c = *p;
    if (!quoted && (c <= 32 || c >= 128)) {
      *p = 0;
      inWord = false;
      continue;
    }
    if (!inWord) {
      words[count++] = reinterpret_cast<char*>(p);
      inWord = true;
    }
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted && c == '\\') {
      if (!p[1]) break;  // a final backslash ends the text
      p++;
    }
  }
  return count;
}
