// The lexer: turns a NUL-terminated Kivo text into tokens. Both compiler
// passes, the type-signature reader and the command runner read through it.
// Characters are bytes (read as unsigned char); 128 to 255 are ordinary
// non-letter characters. Keywords are plain names: the parsers compare them
// by text.
#pragma once
#include <cstdint>
#include <vector>

// Token kinds. Operators are 7 to 63; their texts are the operator's
// characters.
enum TokenKind : int32_t {
  kTokenNone = 0,     // no token
  kTokenEnd = 1,      // end of the text, empty text
  kTokenInteger = 2,  // digits as written, with any base prefix
  kTokenFloat = 3,    // as written
  kTokenName = 4,
  kTokenString = 5,   // both quotes kept, escape pairs not decoded
  kTokenChar = 6,     // the quote and the character
  kTokenOperatorFirst = 7,
  kTokenOperatorLast = 63,
  kTokenNewline = 65,  // line mode only
};

// Operators by kind, from kTokenOperatorFirst. Every prefix of an operator
// is itself an operator, so extending a match one character at a time finds
// the longest one.
inline constexpr const char* kOperatorTexts[] = {
    ".",  "==", "!=", "+",  "-",  "*",  "/",  "^^", "~",  "&",   "|",  "^",  "<<", ">>", "<",
    "<=", ">",  ">=", "=",  "+.", "-.", "*.", "/.", "=.", "!=.", "<.", "<=.", ">.", ">=.", "!",
    "&&", "||", "::", "@",  ";",  "->", "<-", ",",  "(",  ")",   "{",  "}",   "[",  "]",  ";;",
    ":",  "++", "--", "**", "+=", "+=.", "-=", "-=.", "*=", "*=.", "/=", "/=."};
inline constexpr int kOperatorCount = kTokenOperatorLast - kTokenOperatorFirst + 1;
static_assert(sizeof kOperatorTexts / sizeof kOperatorTexts[0] == kOperatorCount);

// The kind of an operator's text; kTokenNone for any other text. Meant for
// constants: the parsers tell operators apart by kind, not by text.
constexpr int32_t LXoperatorKind(const char* text)
{
  for (int i = 0; i < kOperatorCount; i++) {
    const char* a = kOperatorTexts[i];
    const char* b = text;
    while (*a && *a == *b) a++, b++;
    if (*a == *b) return kTokenOperatorFirst + i;
  }
  return kTokenNone;
}

// An operator named by its text, held as its kind. Made at compile time: a
// text that is no operator does not compile.
struct LXoperator {
  int32_t kind;
  consteval LXoperator(const char* text) : kind(LXoperatorKind(text))
  {
    if (kind == kTokenNone) throw "not an operator";
  }
};

// Lexical error codes kept in Lexer::error.
enum LexError : int32_t {
  kLexIllegalCharacter = -1,
  kLexMalformedLiteral = -2,
  kLexTooLarge = -3,
  kLexOpenComment = -5,
};

// Room of a token text: the longest string literal (32767 counted
// characters and its closing quote) and a NUL.
constexpr int kTokenTextSize = 32769;
constexpr int kNameMax = 127;        // characters of a name
constexpr int kNumberMax = 126;      // counted characters of a number
constexpr int kStringCountMax = 32767;

// Lines count from 0; positions are byte offsets in the whole text; the end
// position is that of the token's last character.
struct TextSpan {
  int32_t startLine;
  int32_t startPosition;
  int32_t endLine;
  int32_t endPosition;
};

struct Token {
  int32_t kind;
  char* text;  // kTokenTextSize bytes, owned, always NUL-terminated
  int32_t length;
  // A string read in place (Lexer::stringsInPlace): its `length` bytes,
  // quotes included, in the lexer's input; text is then empty.
  const char* source = nullptr;
  TextSpan span;

  Token();
  Token(const Token& other);
  Token& operator=(const Token& other);
  ~Token();

  void nullify();
  // Adds one character; false (and nothing stored) when the text is full.
  bool append(int c);
};

// True for the 23 operator characters ! & ( ) * + , - . / : ; < = > @ [ ] ^ { | } ~
bool isSpecial(int c);

class Lexer {
 public:
  enum Mode : int32_t { kModeNormal = 0, kModeLine = 1, kModeComponent = 2 };

  explicit Lexer(const char* text = nullptr);
  ~Lexer();
  Lexer(const Lexer&) = delete;
  Lexer& operator=(const Lexer&) = delete;

  // Points at another text. The line table belonged to the old text and is
  // dropped, so a later report never indexes the new one with old offsets.
  void redirect(const char* text);
  // Back to the start of the text for another pass; the line table is kept.
  void rewind();
  // Goes on from the end of a token read earlier: position and line as the
  // lexer left them after it, nothing given back, no current token.
  void resumeAt(int32_t position, int32_t line);
  // Makes the next token current (the look-ahead one when there is one).
  // Reads nothing while `error` is set.
  void advance();
  Token& look();
  Token& next();
  // Skips to just after the next newline (or the end); clears the error and
  // both tokens. The command runner's recovery from a bad line.
  void discardLine();

  // One character, or -1 at the end; give one back. At most pushBackSize
  // characters are held; the lexer never gives back more than two at once.
  int getChar();
  void putChar(int c);

  void setTestMode(bool on) { testMode = on; }
  bool getTestMode() const { return testMode; }

  // Appends "(!) Line #n:\n", the token's line with "??" before the token
  // and a newline to the NUL-terminated text in buffer (size bytes in all).
  // Returns false when the text had to be cut to fit.
  bool getPosition(const Token& token, char* buffer, int size);
  // Logs the token's line number and the text from the token on.
  void printPosition(const Token& token);
  // Logs the characters of a span one by one (mask 8).
  void printSource(const TextSpan& span);

  const char* input;  // not owned; null reads as an empty text
  int32_t mode;
  int32_t line;
  int32_t position;
  Token lookAhead;
  Token current;
  uint8_t atEnd;
  int32_t pushBackSize;
  // Characters given back, read again before the text; a 0 byte stands for
  // the end of the text. pushBackTop is the index of the top, -1 when empty.
  unsigned char pushBack[5];
  int32_t pushBackTop;
  int32_t error;
  std::vector<int32_t> lineStarts;  // offset of each line's first character
  bool testMode;
  // Messages logged for what was read without failing (ignored characters).
  int32_t notes;
  // String tokens without a joined line point into the input (Token::source)
  // rather than hold a copy: for a caller that takes each string before the
  // next token and whose input outlives the lexer.
  bool stringsInPlace = false;
  // Nothing read is logged: for a reader on another thread, whose tokens
  // stop before any that logs (`notes` or `error` tell), so that the pass
  // that reads that token again logs it.
  bool silent = false;

 private:
  // What reading logs: MMechostr, unless silent.
  void say(int mask, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void readToken(Token& t);
  void skipBlanks();
  void skipCharacters();
  bool skipBlockComment();
  void readName(Token& t, int c);
  void readNumber(Token& t, int c);
  void readString(Token& t);
  bool readStringInPlace(Token& t);
  void readCharacter(Token& t);
  void readOperator(Token& t, int c);
  void fail(Token& t, int32_t code);
  void buildLineTable();
  int32_t inputLength() const;
  int32_t lineOf(int32_t offset) const;
};
