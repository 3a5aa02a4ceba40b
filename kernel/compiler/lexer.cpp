#include "kernel/compiler/lexer.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "support/log.h"
#include "support/numconv.h"

// ---- tokens ----------------------------------------------------------------

// Token texts are large and every command line makes a few: a thread keeps
// some of the texts it freed for its next tokens rather than give them back
// to the allocator and fault their pages in again.
namespace {
constexpr size_t kSpareTexts = 8;
// Set once the thread's spare texts are gone: a token of static storage
// outlives them.
thread_local bool spareGone = false;
struct SpareTexts {
  std::vector<char*> texts;
  ~SpareTexts()
  {
    for (char* t : texts) delete[] t;
    texts.clear();
    spareGone = true;
  }
};
thread_local SpareTexts spareTexts;

char* takeText()
{
  if (spareGone) return new char[kTokenTextSize];
  std::vector<char*>& spare = spareTexts.texts;
  if (spare.empty()) return new char[kTokenTextSize];
  char* t = spare.back();
  spare.pop_back();
  return t;
}

void giveText(char* t)
{
  if (spareGone) {
    delete[] t;
    return;
  }
  std::vector<char*>& spare = spareTexts.texts;
  if (spare.size() < kSpareTexts) spare.push_back(t);
  else delete[] t;
}
}  // namespace

Token::Token() : kind(kTokenNone), text(takeText()), length(0), span{}
{
  text[0] = 0;
}

Token::Token(const Token& other)
    : kind(other.kind), text(takeText()), length(other.length), source(other.source), span(other.span)
{
  memcpy(text, other.text, static_cast<size_t>(source ? 0 : length) + 1);
}

Token& Token::operator=(const Token& other)
{
  if (this != &other) {
    kind = other.kind;
    length = other.length;
    source = other.source;
    span = other.span;
    memcpy(text, other.text, static_cast<size_t>(source ? 0 : length) + 1);
  }
  return *this;
}

Token::~Token() { giveText(text); }

void Token::nullify()
{
  kind = kTokenNone;
  text[0] = 0;
  length = 0;
  source = nullptr;
  span = TextSpan{};
}

bool Token::append(int c)
{
  if (length >= kTokenTextSize - 1) return false;
  text[length++] = static_cast<char>(c);
  text[length] = 0;
  return true;
}

// ---- character classes ------------------------------------------------------

// The classes of each byte, looked up in one step: the lexer asks them of
// every character of a text. The end (-1) is in none.
namespace {
enum CharClass : uint8_t {
  kClassLetter = 1,
  kClassDecimal = 2,
  kClassUnderscore = 4,
  kClassLineBlank = 8,  // a blank that does not end a line
  kClassNewline = 16,
};
constexpr std::array<uint8_t, 256> kCharClasses = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 'A'; c <= 'Z'; c++) t[static_cast<size_t>(c)] |= kClassLetter;
  for (int c = 'a'; c <= 'z'; c++) t[static_cast<size_t>(c)] |= kClassLetter;
  for (int c = '0'; c <= '9'; c++) t[static_cast<size_t>(c)] |= kClassDecimal;
  t['_'] |= kClassUnderscore;
  for (char c : {' ', '\t', '\r', '\v', '\f'}) t[static_cast<unsigned char>(c)] |= kClassLineBlank;
  t['\n'] |= kClassNewline;
  return t;
}();
inline bool inClass(int c, unsigned classes)
{
  return static_cast<unsigned>(c) < 256u && (kCharClasses[static_cast<unsigned>(c)] & classes) != 0;
}
}  // namespace

static bool isLetter(int c) { return inClass(c, kClassLetter); }
static bool isDecimal(int c) { return inClass(c, kClassDecimal); }
static bool isNameChar(int c) { return inClass(c, kClassLetter | kClassDecimal | kClassUnderscore); }
static bool isBlank(int c) { return inClass(c, kClassLineBlank | kClassNewline); }

static const char kSpecials[] = "!&()*+,-./:;<=>@[]^{|}~";

bool isSpecial(int c)
{
  static const auto table = [] {
    std::array<bool, 128> t{};
    for (const char* s = kSpecials; *s; ++s) t[static_cast<unsigned char>(*s)] = true;
    return t;
  }();
  return c > 0 && c < 128 && table[c];
}

// The operators as a tree of their characters: state 0 is the empty text,
// every other state an operator, and a step adds one character. Every
// prefix of an operator is itself an operator, so each state is reached by
// the operator's own characters.
namespace {
struct OperatorTree {
  static constexpr int kStates = kTokenOperatorLast - kTokenOperatorFirst + 2;
  uint8_t next[kStates][128] = {};  // 0: the text with that character is no operator
  int32_t kind[kStates] = {};
  OperatorTree()
  {
    int states = 1;
    for (int i = 0; i <= kTokenOperatorLast - kTokenOperatorFirst; ++i) {
      int state = 0;
      for (const char* c = kOperatorTexts[i]; *c; ++c) {
        uint8_t& step = next[state][static_cast<unsigned char>(*c)];
        if (step == 0) step = static_cast<uint8_t>(states++);
        state = step;
      }
      kind[state] = kTokenOperatorFirst + i;
    }
  }
  // The state of the text of state and c, or 0.
  int step(int state, int c) const
  {
    if (c <= 0 || c >= 128) return 0;
    const int to = next[state][c];
    return kind[to] != kTokenNone ? to : 0;
  }
};
}  // namespace

static const OperatorTree& operatorTree()
{
  static const OperatorTree tree;
  return tree;
}

// ---- lexer ------------------------------------------------------------------

Lexer::Lexer(const char* text)
    : input(text), mode(kModeNormal), line(0), position(0), atEnd(0), pushBackSize(5),
      pushBack{}, pushBackTop(-1), error(0), testMode(false), notes(0)
{
}

Lexer::~Lexer() = default;

void Lexer::redirect(const char* text)
{
  input = text;
  lineStarts.clear();
}

void Lexer::rewind()
{
  mode = kModeNormal;
  line = 0;
  position = 0;
  atEnd = 0;
  error = 0;
  lookAhead.nullify();
  current.nullify();
  pushBackTop = -1;
}

void Lexer::resumeAt(int32_t at, int32_t atLine)
{
  position = at;
  line = atLine;
  atEnd = 0;
  error = 0;
  lookAhead.nullify();
  current.nullify();
  pushBackTop = -1;
}

// The end never moves `position`, so reading it again and again stays on the
// NUL instead of walking past it.
int Lexer::getChar()
{
  int c;
  if (pushBackTop >= 0) {
    c = pushBack[pushBackTop--];
    if (c == 0) {
      atEnd = 1;
      return -1;
    }
  } else {
    c = input ? static_cast<unsigned char>(input[position]) : 0;
    if (c == 0) {
      atEnd = 1;
      return -1;
    }
  }
  ++position;
  if (c == '\n') ++line;
  return c;
}

void Lexer::putChar(int c)
{
  if (pushBackTop + 1 >= pushBackSize) return;  // never reached: at most two are given back
  if (c < 0) {
    atEnd = 0;
    pushBack[++pushBackTop] = 0;
    return;
  }
  --position;
  if (c == '\n') --line;
  pushBack[++pushBackTop] = static_cast<unsigned char>(c);
}

void Lexer::advance()
{
  if (lookAhead.kind != kTokenNone) {
    // The texts change places rather than be copied.
    std::swap(current.text, lookAhead.text);
    current.kind = lookAhead.kind;
    current.length = lookAhead.length;
    current.source = lookAhead.source;
    current.span = lookAhead.span;
    lookAhead.nullify();
    return;
  }
  readToken(current);
}

Token& Lexer::look()
{
  if (lookAhead.kind == kTokenNone) readToken(lookAhead);
  return lookAhead;
}

Token& Lexer::next()
{
  advance();
  return current;
}

void Lexer::discardLine()
{
  for (int c = getChar(); c >= 0 && c != '\n'; c = getChar()) {
  }
  error = 0;
  lookAhead.nullify();
  current.nullify();
}

// Block comments nest; "/" runs before "*" open a level, "*" runs before "/"
// close one. Returns false at the end of the text inside a comment.
bool Lexer::skipBlockComment()
{
  int depth = 1;
  int c = getChar();
  for (;;) {
    if (c < 0) {
      say(2, "(!) '*/' expected before end of input\n");
      error = kLexOpenComment;
      return false;
    }
    if (c == '/') {
      do c = getChar(); while (c == '/');
      if (c == '*') {
        ++depth;
        c = getChar();
      }
    } else if (c == '*') {
      do c = getChar(); while (c == '*');
      if (c == '/') {
        if (--depth == 0) return true;
        c = getChar();
      }
    } else {
      c = getChar();
    }
  }
}

// Inlined into readToken, which every token passes: most tokens follow a
// blank or two, read here without a call.
inline void Lexer::skipBlanks()
{
  // Blanks read straight from the text while nothing was given back: each
  // would be taken and dropped by skipCharacters, counting its line.
  if (pushBackTop < 0 && input) {
    const char* p = input + position;
    for (;; ++p) {
      const char ch = *p;
      if (inClass(static_cast<unsigned char>(ch), kClassLineBlank)) continue;
      if (ch == '\n' && mode != kModeLine) {
        ++line;
        continue;
      }
      break;
    }
    position = static_cast<int32_t>(p - input);
    // What the loop below would take and give back at once: anything but a
    // comment's "/" and an ignored control character (a newline here is
    // one in line mode, given back too).
    const char ch = *p;
    if (ch != '/' && !(ch >= 1 && ch <= 31 && ch != '\n')) return;
  }
  skipCharacters();
}

// Blanks, comments and ignored control characters, one character at a time.
void Lexer::skipCharacters()
{
  for (;;) {
    int c = getChar();
    if (c == '/') {
      int c2 = getChar();
      if (c2 == '*') {
        if (!skipBlockComment()) return;
        continue;
      }
      if (c2 == '/') {
        do c = getChar(); while (c >= 0 && c != '\n');
        putChar(c);
        continue;
      }
      putChar(c2);
      putChar('/');
      return;
    }
    if (c == '\n' && mode == kModeLine) {
      putChar(c);
      return;
    }
    if (isBlank(c)) continue;
    if (c >= 1 && c <= 31) {
      say(4, "(!) Illegal character '\\%02x' in input ignored\n", c);
      ++notes;
      continue;
    }
    putChar(c);
    return;
  }
}

// A token that failed keeps its text and span (the position report marks
// it) but has no kind.
void Lexer::fail(Token& t, int32_t code)
{
  error = code;
  t.kind = kTokenNone;
}

void Lexer::say(int mask, const char* format, ...)
{
  if (silent) return;
  char text[160];  // the longest message with its value
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  MMechostr(mask, "%s", text);
}

void Lexer::readToken(Token& t)
{
  if (error) return;
  skipBlanks();
  if (error) return;  // the token is left as it was
  t.nullify();
  t.span.startLine = line;
  t.span.startPosition = position;
  int c = getChar();
  if (c < 0) {
    t.kind = kTokenEnd;
  } else if (c == '\n') {  // only reached in line mode: skipBlanks eats it otherwise
    t.kind = kTokenNewline;
    t.append(c);
  } else if (c == '_' || isLetter(c)) {
    readName(t, c);
  } else if (isDecimal(c)) {
    readNumber(t, c);
  } else if (c == '"') {
    readString(t);
  } else if (c == '\'') {
    readCharacter(t);
  } else if (isSpecial(c)) {
    readOperator(t, c);
  } else {
    say(2, "(!) Illegal character '\\%i'\n", c);
    fail(t, kLexIllegalCharacter);
  }
  t.span.endLine = line;
  t.span.endPosition = position - 1;
}

void Lexer::readName(Token& t, int c)
{
  t.kind = kTokenName;
  t.append(c);
  // A name within its length read straight from the text while nothing was
  // given back, copied as it is scanned (names are a few bytes, shorter
  // than a call); the character after it stays unread, as the loop below
  // leaves it.
  if (pushBackTop < 0 && input) {
    const char* p = input + position;
    char* out = t.text + t.length;
    int32_t followers = 0;
    while (followers < kNameMax && isNameChar(static_cast<unsigned char>(p[followers]))) {
      out[followers] = p[followers];
      ++followers;
    }
    if (followers < kNameMax) {
      t.length += followers;
      t.text[t.length] = 0;
      position += followers;
      return;
    }
  }
  for (int followers = 0;;) {
    c = getChar();
    if (!isNameChar(c)) {
      putChar(c);
      return;
    }
    if (++followers == kNameMax) {
      say(2, "(!) Identifier too large\n");
      fail(t, kLexTooLarge);
      return;
    }
    t.append(c);
  }
}

void Lexer::readNumber(Token& t, int c)
{
  int base = mode == kModeLine ? 16 : 10;
  int count = 0;  // digits, the leading 0, the base letter and the point
  auto keep = [&](int ch) {
    t.append(ch);
    if (++count > kNumberMax) {
      say(2, "(!) Literal constant too large\n");
      fail(t, kLexTooLarge);
      return false;
    }
    return true;
  };
  t.kind = kTokenInteger;
  if (!keep(c)) return;
  // A decimal integer within its length read straight from the text while
  // nothing was given back; the character after it stays unread, as the
  // loop below leaves it. A point after the digits goes the loop's way.
  if (c != '0' && base == 10 && pushBackTop < 0 && input) {
    const char* const start = input + position;
    const char* p = start;
    while (isDecimal(static_cast<unsigned char>(*p))) ++p;
    const int32_t digits = static_cast<int32_t>(p - start);
    if (*p != '.' && count + digits <= kNumberMax) {
      memcpy(t.text + t.length, start, static_cast<size_t>(digits));
      t.length += digits;
      t.text[t.length] = 0;
      position += digits;
      return;
    }
  }
  if (c == '0') {
    int b = getChar();
    if (isBaseSpecifier(b)) {
      base = (b == 'b' || b == 'B') ? 2 : (b == 'o' || b == 'O') ? 8 : 16;
      if (!keep(b)) return;
      c = getChar();
    } else {
      c = b;
    }
  } else {
    c = getChar();
  }
  for (; c >= 0 && isDigit(c, base); c = getChar())
    if (!keep(c)) return;
  if (base == 10 && mode != kModeComponent && c == '.') {
    t.kind = kTokenFloat;
    if (!keep(c)) return;
    for (c = getChar(); isDecimal(c); c = getChar())
      if (!keep(c)) return;
    if (c == 'e' || c == 'E') {
      t.append(c);
      c = getChar();
      if (c == '-') {
        t.append(c);
        c = getChar();
      }
      if (!isDecimal(c)) {
        say(2, "(!) Exponent expected\n");
        putChar(c);
        fail(t, kLexMalformedLiteral);
        return;
      }
      for (; isDecimal(c); c = getChar())
        if (!keep(c)) return;
    }
  }
  putChar(c);
}

// The string whose opening quote was just read, left in the input: up to
// its closing quote, escapes kept as they are. False (nothing read) for a
// joined line, a missing quote or a string too long: the loop below reads
// those and reports the errors.
bool Lexer::readStringInPlace(Token& t)
{
  const char* const open = input + position - 1;
  const char* p = open + 1;
  const char* quote = nullptr;
  for (;;) {
    // The first quote at or after p is found again only once p passes it,
    // so a run of escapes is scanned once.
    if (!quote || quote < p) quote = strchrnul(p, '"');
    const char* slash = static_cast<const char*>(memchr(p, '\\', static_cast<size_t>(quote - p)));
    if (!slash) break;
    if (slash[1] == '\n' || slash[1] == 0) return false;
    p = slash + 2;
  }
  if (*quote != '"' || quote - open > kStringCountMax) return false;
  for (const char* nl = open + 1; (nl = static_cast<const char*>(memchr(nl, '\n', static_cast<size_t>(quote - nl)))); ++nl)
    ++line;
  t.source = open;
  t.length = static_cast<int32_t>(quote + 1 - open);
  position += static_cast<int32_t>(quote - open);
  return true;
}

// The count is what the literal will cost once decoded, give or take: 1 for
// the opening quote, 1 per character, 2 per escape pair and 1 per dropped
// backslash-newline. Bounding it bounds the token text.
void Lexer::readString(Token& t)
{
  t.kind = kTokenString;
  if (stringsInPlace && pushBackTop < 0 && input && readStringInPlace(t)) return;
  t.append('"');
  int count = 1;
  // The first quote or the NUL after the text read so far; found once, as
  // every run before it only looks for backslashes.
  const char* stop = nullptr;
  for (;;) {
    // A run of plain characters read straight from the text while nothing
    // was given back, as the loop below would take them one by one: up to
    // the first that ends the run or the first past the count.
    if (pushBackTop < 0 && input) {
      const char* start = input + position;
      if (!stop || stop < start) stop = strchrnul(start, '"');
      const char* slash = static_cast<const char*>(memchr(start, '\\', static_cast<size_t>(stop - start)));
      const size_t plain = static_cast<size_t>((slash ? slash : stop) - start);
      const size_t room = static_cast<size_t>(kStringCountMax - count) + 1;
      const size_t take = plain < room ? plain : room;
      memcpy(t.text + t.length, start, take);
      t.length += static_cast<int32_t>(take);
      t.text[t.length] = 0;
      for (const char* nl = start; (nl = static_cast<const char*>(memchr(nl, '\n', take - (nl - start)))); ++nl)
        ++line;
      position += static_cast<int32_t>(take);
      count += static_cast<int>(take);
      if (count > kStringCountMax) {
        say(2, "(!) String literal too large\n");
        fail(t, kLexTooLarge);
        return;
      }
    }
    int c = getChar();
    if (c < 0) {
      say(2, "(!) '\"' expected before end of input\n");
      fail(t, kLexMalformedLiteral);
      return;
    }
    if (c == '"') {
      t.append(c);
      return;
    }
    if (c == '\\') {
      int e = getChar();
      if (e < 0) {
        say(2, "(!) '\"' expected before end of input\n");
        fail(t, kLexMalformedLiteral);
        return;
      }
      if (e == '\n') {
        count += 1;
      } else {
        t.append(c);
        t.append(e);
        count += 2;
      }
    } else {
      t.append(c);
      count += 1;
    }
    if (count > kStringCountMax) {
      say(2, "(!) String literal too large\n");
      fail(t, kLexTooLarge);
      return;
    }
  }
}

void Lexer::readCharacter(Token& t)
{
  t.kind = kTokenChar;
  t.append('\'');
  int c = getChar();
  if (c <= 32) {  // the end, a blank or a control character
    say(2, "(!) Non-control character expected after \"'\" in character literal\n");
    fail(t, kLexMalformedLiteral);
    return;
  }
  t.append(c);
}

void Lexer::readOperator(Token& t, int c)
{
  const OperatorTree& tree = operatorTree();
  int state = tree.step(0, c);
  // The operator's other characters looked at in the text while nothing was
  // given back, its text written once: an operator character is never a
  // newline, and the end stays unread. The token is empty here.
  if (pushBackTop < 0 && input) {
    const char* p = input + position;
    t.text[0] = static_cast<char>(c);
    int extra = 0;
    for (; extra < 2; ++extra) {
      const int to = tree.step(state, static_cast<unsigned char>(p[extra]));
      if (to == 0) break;
      t.text[extra + 1] = p[extra];
      state = to;
    }
    t.text[extra + 1] = 0;
    t.length = extra + 1;
    position += extra;
    t.kind = tree.kind[state];
    return;
  }
  t.append(c);
  // At most two more characters; the one that does not continue the
  // operator is given back.
  for (int extra = 0; extra < 2; ++extra) {
    // Looked at in the text while nothing was given back: an operator
    // character is never a newline, and the end stays unread.
    if (pushBackTop < 0 && input) {
      const int to = tree.step(state, static_cast<unsigned char>(input[position]));
      if (to == 0) break;
      t.append(input[position++]);
      state = to;
      continue;
    }
    const int d = getChar();
    const int to = tree.step(state, d);
    if (to == 0) {
      putChar(d);
      break;
    }
    t.append(d);
    state = to;
  }
  t.kind = tree.kind[state];
}

// ---- position reports -------------------------------------------------------

int32_t Lexer::inputLength() const
{
  return input ? static_cast<int32_t>(strlen(input)) : 0;
}

void Lexer::buildLineTable()
{
  if (!lineStarts.empty()) return;
  lineStarts.reserve(500);
  lineStarts.push_back(0);
  if (!input) return;
  for (int32_t i = 0; input[i]; ++i) {
    if (input[i] == '\n' && input[i + 1] != 0) {
      if (lineStarts.size() == lineStarts.capacity())
        lineStarts.reserve(lineStarts.capacity() + 500);
      lineStarts.push_back(i + 1);
    }
  }
}

// Line of the character at offset, from the line table.
int32_t Lexer::lineOf(int32_t offset) const
{
  auto it = std::upper_bound(lineStarts.begin(), lineStarts.end(), offset);
  return static_cast<int32_t>(it - lineStarts.begin()) - 1;
}

namespace {
// Appends to a NUL-terminated text in a fixed buffer; stops, still
// terminated, when the buffer is full.
struct BoundedAppend {
  char* buffer;
  int size;
  int used;
  bool cut = false;
  BoundedAppend(char* b, int s) : buffer(b), size(s), used(static_cast<int>(strnlen(b, s)))
  {
    if (used >= size) {  // not terminated within its size: treat as full
      used = size - 1;
      buffer[used] = 0;
      cut = true;
    }
  }
  void add(const char* text)
  {
    while (*text) add(*text++);
  }
  void add(char c)
  {
    if (used + 1 >= size) {
      cut = true;
      return;
    }
    buffer[used++] = c;
    buffer[used] = 0;
  }
};
}  // namespace

bool Lexer::getPosition(const Token& token, char* buffer, int size)
{
  if (!buffer || size <= 0) return false;
  buildLineTable();
  BoundedAppend out(buffer, size);
  char header[32];
  snprintf(header, sizeof header, "(!) Line #%d:\n", token.span.startLine + 1);
  out.add(header);
  const int32_t last = static_cast<int32_t>(lineStarts.size()) - 1;
  const int32_t lineIndex = std::clamp(token.span.startLine, 0, last);
  const int32_t length = inputLength();
  for (int32_t i = lineStarts[lineIndex];; ++i) {
    if (i == token.span.startPosition) out.add("??");
    if (i >= length || input[i] == '\n') break;
    out.add(input[i]);
  }
  out.add('\n');
  return !out.cut;
}

void Lexer::printPosition(const Token& token)
{
  buildLineTable();
  MMechostr(2, "(!) Line #%d:\n", token.span.startLine + 1);
  const int32_t at = token.span.startPosition;
  if (input && at >= 0 && at <= inputLength() && lineOf(at) == token.span.startLine)
    MMechostr(2, "??%s\n", input + at);
  else
    MMechostr(2, "%s\n", "");
}

void Lexer::printSource(const TextSpan& span)
{
  const int32_t end = std::min(span.endPosition, inputLength() - 1);
  for (int32_t i = std::max(span.startPosition, 0); i <= end; ++i)
    MMechostr(8, "%c", input[i]);
}
