#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/compiler/lexer.h"
#include "tests/support/log_capture.h"

namespace {

struct Tok {
  int kind;
  std::string text;
  bool operator==(const Tok& o) const { return kind == o.kind && text == o.text; }
};

std::ostream& operator<<(std::ostream& os, const Tok& t)
{
  return os << "{" << t.kind << ", \"" << t.text << "\"}";
}

// The text in a heap block of exactly its size, so that a read past the NUL
// is caught by the address sanitizer.
std::unique_ptr<char[]> exactCopy(const std::string& text)
{
  std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  memcpy(copy.get(), text.c_str(), text.size() + 1);
  return copy;
}

// Tokens up to the end token (excluded) or the first error.
std::vector<Tok> lex(const std::string& text, int mode = Lexer::kModeNormal, int* error = nullptr)
{
  auto copy = exactCopy(text);
  Lexer lx(copy.get());
  lx.mode = mode;
  std::vector<Tok> out;
  for (int guard = 0; guard < 1000; ++guard) {
    Token& t = lx.next();
    if (lx.error || t.kind == kTokenEnd) break;
    out.push_back({t.kind, t.text});
  }
  if (error) *error = lx.error;
  return out;
}

constexpr int N = kTokenName, I = kTokenInteger, F = kTokenFloat, S = kTokenString,
              C = kTokenChar, NL = kTokenNewline;

}  // namespace

TEST(Lexer, TokenTable)
{
  struct Case {
    std::string text;
    int mode;
    std::vector<Tok> tokens;  // before the end or the error
    int error;
    const char* logged;  // a message the log must hold, or null
  } cases[] = {
      // Longest operator match, with the character that does not continue
      // the operator given back.
      {"a+=.b", 0, {{N, "a"}, {57, "+=."}, {N, "b"}}, 0, nullptr},
      {"a+=b", 0, {{N, "a"}, {56, "+="}, {N, "b"}}, 0, nullptr},
      {"a+=1", 0, {{N, "a"}, {56, "+="}, {I, "1"}}, 0, nullptr},
      {"x<-.y", 0, {{N, "x"}, {43, "<-"}, {7, "."}, {N, "y"}}, 0, nullptr},
      {"===", 0, {{8, "=="}, {25, "="}}, 0, nullptr},
      {";;;", 0, {{51, ";;"}, {41, ";"}}, 0, nullptr},
      {"a/b", 0, {{N, "a"}, {13, "/"}, {N, "b"}}, 0, nullptr},
      // Comments: nesting, "/" and "*" runs, line comments.
      {"/* a /* b */ c */ x", 0, {{N, "x"}}, 0, nullptr},
      {"/* a */ */", 0, {{12, "*"}, {13, "/"}}, 0, nullptr},
      {"/* //* */ still inside */ y", 0, {{N, "y"}}, 0, nullptr},
      {"/****/ z /**/", 0, {{N, "z"}}, 0, nullptr},
      {"a // b */ c\nd", 0, {{N, "a"}, {N, "d"}}, 0, nullptr},
      {"q /* /* */", 0, {{N, "q"}}, kLexOpenComment, "(!) '*/' expected before end of input\n"},
      {"/*/", 0, {}, kLexOpenComment, "(!) '*/' expected before end of input\n"},
      // Integer forms.
      {"12 0x1F 0b101 0o17 0X1f 0B1 0O7 007", 0,
       {{I, "12"}, {I, "0x1F"}, {I, "0b101"}, {I, "0o17"}, {I, "0X1f"}, {I, "0B1"}, {I, "0O7"},
        {I, "007"}},
       0, nullptr},
      {"0b102 0o78", 0, {{I, "0b10"}, {I, "2"}, {I, "0o7"}, {I, "8"}}, 0, nullptr},
      {"0x1.5", 0, {{I, "0x1"}, {7, "."}, {I, "5"}}, 0, nullptr},
      // Float forms; "1e4" is an integer and a name, "+" never joins a number.
      {"3.5 3. 2.5e-3 1.e4 0.25E2", 0,
       {{F, "3.5"}, {F, "3."}, {F, "2.5e-3"}, {F, "1.e4"}, {F, "0.25E2"}}, 0, nullptr},
      {"1e4", 0, {{I, "1"}, {N, "e4"}}, 0, nullptr},
      {"-1.5", 0, {{11, "-"}, {F, "1.5"}}, 0, nullptr},
      {"2.5e+3", 0, {}, kLexMalformedLiteral, "(!) Exponent expected\n"},
      {"2.5e", 0, {}, kLexMalformedLiteral, "(!) Exponent expected\n"},
      {"1.5e-x", 0, {}, kLexMalformedLiteral, "(!) Exponent expected\n"},
      // Characters: no closing quote.
      {"'a 'Z '\xc8", 0, {{C, "'a"}, {C, "'Z"}, {C, "'\xc8"}}, 0, nullptr},
      {"'a'", 0, {{C, "'a"}}, kLexMalformedLiteral,
       "(!) Non-control character expected after \"'\" in character literal\n"},
      {"' x", 0, {}, kLexMalformedLiteral, nullptr},
      {"'\x01", 0, {}, kLexMalformedLiteral, nullptr},
      // Strings keep escape pairs; backslash-newline is dropped.
      {"\"ab\\\"c\"", 0, {{S, "\"ab\\\"c\""}}, 0, nullptr},
      {"\"a\\nb\\\\\" x", 0, {{S, "\"a\\nb\\\\\""}, {N, "x"}}, 0, nullptr},
      {"\"ab\\\ncd\"", 0, {{S, "\"abcd\""}}, 0, nullptr},
      {"\"\xc8\x01\"", 0, {{S, "\"\xc8\x01\""}}, 0, nullptr},
      {"\"abc", 0, {}, kLexMalformedLiteral, "(!) '\"' expected before end of input\n"},
      {"\"abc\\", 0, {}, kLexMalformedLiteral, "(!) '\"' expected before end of input\n"},
      // Bytes outside literals.
      {"a \xc8 b", 0, {{N, "a"}}, kLexIllegalCharacter, "(!) Illegal character '\\200'\n"},
      {"a \x7f", 0, {{N, "a"}}, kLexIllegalCharacter, "(!) Illegal character '\\127'\n"},
      {"a\x01" "b", 0, {{N, "a"}, {N, "b"}}, 0, "(!) Illegal character '\\01' in input ignored\n"},
      {"_x9 A_b", 0, {{N, "_x9"}, {N, "A_b"}}, 0, nullptr},
      // Component mode: no floats.
      {"1.2", Lexer::kModeComponent, {{I, "1"}, {7, "."}, {I, "2"}}, 0, nullptr},
      // Line mode: newlines are tokens, integers are hexadecimal.
      {"f 1A \"x\"\n", Lexer::kModeLine, {{N, "f"}, {I, "1A"}, {S, "\"x\""}, {NL, "\n"}}, 0,
       nullptr},
      {"1F0 1.5", Lexer::kModeLine, {{I, "1F0"}, {I, "1"}, {7, "."}, {I, "5"}}, 0, nullptr},
      {"a // c\n\nb", Lexer::kModeLine, {{N, "a"}, {NL, "\n"}, {NL, "\n"}, {N, "b"}}, 0, nullptr},
      {"a\nb", 0, {{N, "a"}, {N, "b"}}, 0, nullptr},
      // Every blank, before a name, between names and before the end.
      {"\t\v\f\r a \t\r\n\n b \n", 0, {{N, "a"}, {N, "b"}}, 0, nullptr},
      {"a \t\r\n\v b", Lexer::kModeLine, {{N, "a"}, {NL, "\n"}, {N, "b"}}, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text: " + c.text);
    LogCapture log;
    int error = 0;
    EXPECT_EQ(lex(c.text, c.mode, &error), c.tokens);
    EXPECT_EQ(error, c.error);
    if (c.logged) {
      EXPECT_TRUE(log.contains(c.logged)) << log.text();
    }
  }
}

TEST(Lexer, EveryOperator)
{
  const char* ops[] = {".",  "==", "!=", "+",  "-",   "*",  "/",   "^^", "~",  "&",   "|",  "^",
                       "<<", ">>", "<",  "<=", ">",   ">=", "=",   "+.", "-.", "*.",  "/.", "=.",
                       "!=.", "<.", "<=.", ">.", ">=.", "!",  "&&",  "||", "::", "@",   ";",  "->",
                       "<-", ",",  "(",  ")",  "{",   "}",  "[",   "]",  ";;", ":",   "++", "--",
                       "**", "+=", "+=.", "-=", "-=.", "*=", "*=.", "/=", "/=."};
  ASSERT_EQ(sizeof ops / sizeof ops[0], 57u);
  for (int i = 0; i < 57; ++i) {
    const int kind = 7 + i;
    SCOPED_TRACE(ops[i]);
    // Alone, then glued to a name and to a digit: the next character is
    // given back whole.
    EXPECT_EQ(lex(ops[i]), (std::vector<Tok>{{kind, ops[i]}}));
    EXPECT_EQ(lex(std::string(ops[i]) + "x"), (std::vector<Tok>{{kind, ops[i]}, {N, "x"}}));
    EXPECT_EQ(lex(std::string(ops[i]) + "7"), (std::vector<Tok>{{kind, ops[i]}, {I, "7"}}));
    EXPECT_TRUE(isSpecial(static_cast<unsigned char>(ops[i][0])));
    EXPECT_EQ(LXoperatorKind(ops[i]), kind);
  }
  for (const char* other : {"", "x", "...", "+=..", "!!", "nil"}) EXPECT_EQ(LXoperatorKind(other), kTokenNone) << other;
  // The characters that stand alone never join.
  EXPECT_EQ(lex("(("), (std::vector<Tok>{{45, "("}, {45, "("}}));
  EXPECT_EQ(lex("~~"), (std::vector<Tok>{{15, "~"}, {15, "~"}}));
  EXPECT_EQ(lex(".."), (std::vector<Tok>{{7, "."}, {7, "."}}));
  int specials = 0;
  for (int c = 0; c < 256; ++c) specials += isSpecial(c);
  EXPECT_EQ(specials, 23);
}

TEST(Lexer, LiteralLimits)
{
  struct Case {
    std::string text;
    int kind;  // when accepted
    int error;
    const char* logged;
  } cases[] = {
      {std::string(127, 'n'), N, 0, nullptr},
      {std::string(128, 'n'), 0, kLexTooLarge, "(!) Identifier too large\n"},
      {"_" + std::string(300, '9'), 0, kLexTooLarge, "(!) Identifier too large\n"},
      {std::string(126, '7'), I, 0, nullptr},
      {std::string(127, '7'), 0, kLexTooLarge, "(!) Literal constant too large\n"},
      {"0x" + std::string(124, 'f'), I, 0, nullptr},
      {"0x" + std::string(125, 'f'), 0, kLexTooLarge, "(!) Literal constant too large\n"},
      {"1." + std::string(124, '0'), F, 0, nullptr},
      {"1." + std::string(125, '0'), 0, kLexTooLarge, "(!) Literal constant too large\n"},
      // The exponent letter and sign are not counted; its digits are.
      {"1." + std::string(123, '0') + "e-1", F, 0, nullptr},
      {"1." + std::string(124, '0') + "e-1", 0, kLexTooLarge, "(!) Literal constant too large\n"},
      // Counting 1 for the opening quote, 1 per character, 2 per escape pair
      // and 1 per dropped backslash-newline; at most 32767.
      {"\"" + std::string(32766, 's') + "\"", S, 0, nullptr},
      {"\"" + std::string(32767, 's') + "\"", 0, kLexTooLarge, "(!) String literal too large\n"},
      {"\"" + std::string(32764, 's') + "\\\"\"", S, 0, nullptr},
      {"\"" + std::string(32765, 's') + "\\\"\"", 0, kLexTooLarge,
       "(!) String literal too large\n"},
      {"\"" + std::string(32765, 's') + "\\\n\"", S, 0, nullptr},
      {"\"" + std::string(32766, 's') + "\\\n\"", 0, kLexTooLarge,
       "(!) String literal too large\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text of " + std::to_string(c.text.size()) + " bytes: " + c.text.substr(0, 8));
    LogCapture log;
    auto copy = exactCopy(c.text);
    Lexer lx(copy.get());
    Token& t = lx.next();
    EXPECT_EQ(lx.error, c.error);
    if (!c.error) {
      EXPECT_EQ(t.kind, c.kind);
      EXPECT_EQ(t.length, static_cast<int>(strlen(t.text)));
      EXPECT_EQ(lx.next().kind, kTokenEnd);
    } else {
      EXPECT_EQ(t.kind, kTokenNone);
      EXPECT_TRUE(log.contains(c.logged)) << log.text().substr(0, 300);
    }
    EXPECT_LT(t.length, kTokenTextSize);
  }
}

// Long strings are read in runs between their quotes and escapes: every
// byte is kept and every newline inside counts its line, whichever byte
// ends a run.
TEST(Lexer, LongStringsKeepEveryByteAndLine)
{
  const std::string run(20000, 'a');
  struct Case {
    std::string literal;  // as written, quotes included
    std::string text;     // the token's text
    int lines;            // newlines inside
  } cases[] = {
      {"\"" + run + "\"", "\"" + run + "\"", 0},
      {"\"" + run + "\\\"" + run.substr(0, 5000) + "\\\\\"", "\"" + run + "\\\"" + run.substr(0, 5000) + "\\\\\"", 0},
      {"\"" + run + "\n\xc8\r\n" + run.substr(0, 7000) + "\\\nx\"", "\"" + run + "\n\xc8\r\n" + run.substr(0, 7000) + "x\"", 3},
      {"\"\\z\\n\\\"\\\\\"", "\"\\z\\n\\\"\\\\\"", 0},
      {"\"\n\n" + run + "\n\"", "\"\n\n" + run + "\n\"", 3},
  };
  for (int mode : {static_cast<int>(Lexer::kModeNormal), static_cast<int>(Lexer::kModeLine)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", literal of " + std::to_string(c.literal.size()) + " bytes");
      auto copy = exactCopy("x " + c.literal + " y");
      Lexer lx(copy.get());
      lx.mode = mode;
      EXPECT_STREQ(lx.next().text, "x");
      Token& t = lx.next();
      ASSERT_EQ(lx.error, 0);
      EXPECT_EQ(t.kind, S);
      EXPECT_EQ(std::string(t.text, static_cast<size_t>(t.length)), c.text);
      EXPECT_EQ(t.length, static_cast<int>(strlen(t.text)));
      EXPECT_EQ(t.span.startPosition, 2);
      EXPECT_EQ(t.span.endPosition, static_cast<int>(c.literal.size()) + 1);
      EXPECT_EQ(t.span.startLine, 0);
      EXPECT_EQ(t.span.endLine, c.lines);
      Token& y = lx.next();
      EXPECT_STREQ(y.text, "y");
      EXPECT_EQ(y.span.startLine, c.lines);
      EXPECT_EQ(lx.next().kind, kTokenEnd);
    }
  }
  // A string that the text's end cuts in a run, after an escape and after a
  // backslash-newline.
  for (const std::string& open : {"\"" + run, "\"" + run + "\\\"", "\"" + run + "\\\n" + run.substr(0, 100)}) {
    LogCapture log;
    auto copy = exactCopy(open);
    Lexer lx(copy.get());
    EXPECT_EQ(lx.next().kind, kTokenNone);
    EXPECT_EQ(lx.error, kLexMalformedLiteral);
    EXPECT_TRUE(log.contains("(!) '\"' expected before end of input\n"));
  }
}

TEST(Lexer, SpansAndPositionReports)
{
  LogCapture log;
  const char* text = "ab\n  cd ef\n\"x\ny\" g";
  Lexer lx(text);
  struct Span {
    int startLine, startPosition, endLine, endPosition;
  } expected[] = {{0, 0, 0, 1}, {1, 5, 1, 6}, {1, 8, 1, 9}, {2, 11, 3, 15}, {3, 17, 3, 17}};
  Token tokens[5];
  for (int i = 0; i < 5; ++i) {
    tokens[i] = lx.next();
    const TextSpan& s = tokens[i].span;
    EXPECT_EQ(s.startLine, expected[i].startLine) << i;
    EXPECT_EQ(s.startPosition, expected[i].startPosition) << i;
    EXPECT_EQ(s.endLine, expected[i].endLine) << i;
    EXPECT_EQ(s.endPosition, expected[i].endPosition) << i;
  }
  EXPECT_EQ(lx.next().kind, kTokenEnd);

  char buffer[256] = "before ";
  EXPECT_TRUE(lx.getPosition(tokens[2], buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "before (!) Line #2:\n  cd ??ef\n");
  buffer[0] = 0;
  EXPECT_TRUE(lx.getPosition(tokens[0], buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "(!) Line #1:\n??ab\n");

  // A report that does not fit is cut, still terminated.
  char small[16] = "0123456789";
  EXPECT_FALSE(lx.getPosition(tokens[1], small, sizeof small));
  EXPECT_STREQ(small, "0123456789(!) L");

  lx.printPosition(tokens[2]);
  EXPECT_TRUE(log.contains("(!) Line #2:\n"));
  EXPECT_TRUE(log.contains("??ef\n\"x\ny\" g\n"));

  // A span's characters, one log line each.
  lx.printSource(tokens[1].span);
  EXPECT_TRUE(log.contains(" : c\n")) << log.text();
  EXPECT_TRUE(log.contains(" : d")) << log.text();
}

TEST(Lexer, LookAdvanceRewindAndRecovery)
{
  LogCapture log;
  Lexer lx("f x;; g");
  EXPECT_STREQ(lx.look().text, "f");
  EXPECT_STREQ(lx.look().text, "f");  // already there: nothing more is read
  EXPECT_EQ(lx.current.kind, kTokenNone);
  EXPECT_STREQ(lx.next().text, "f");
  EXPECT_EQ(lx.lookAhead.kind, kTokenNone);
  EXPECT_STREQ(lx.next().text, "x");
  EXPECT_STREQ(lx.next().text, ";;");
  EXPECT_STREQ(lx.next().text, "g");
  EXPECT_EQ(lx.next().kind, kTokenEnd);
  EXPECT_EQ(lx.next().kind, kTokenEnd);  // the end stays the end
  lx.rewind();
  EXPECT_EQ(lx.line, 0);
  EXPECT_EQ(lx.position, 0);
  EXPECT_STREQ(lx.next().text, "f");

  // An error stops reading until a rewind or a discarded line; the current
  // token is not replaced meanwhile.
  const char* bad = "a \xc8 b\nc d";
  lx.redirect(bad);
  lx.rewind();
  lx.mode = Lexer::kModeLine;
  EXPECT_STREQ(lx.next().text, "a");
  lx.next();
  EXPECT_EQ(lx.error, kLexIllegalCharacter);
  lx.next();
  lx.next();
  EXPECT_EQ(lx.error, kLexIllegalCharacter);
  lx.discardLine();
  EXPECT_EQ(lx.error, 0);
  EXPECT_EQ(lx.current.kind, kTokenNone);
  EXPECT_EQ(lx.line, 1);
  EXPECT_STREQ(lx.next().text, "c");
  EXPECT_STREQ(lx.next().text, "d");

  Lexer none;
  EXPECT_EQ(none.next().kind, kTokenEnd);
  EXPECT_EQ(none.getChar(), -1);
  none.setTestMode(true);
  EXPECT_TRUE(none.getTestMode());
}

TEST(Lexer, EndOfTextIsNeverPassed)
{
  // Reading the end again and again, with the end given back in between,
  // must stay on the NUL (the text sits in a block of exactly its size).
  auto text = exactCopy("ab");
  Lexer lx(text.get());
  EXPECT_EQ(lx.getChar(), 'a');
  EXPECT_EQ(lx.getChar(), 'b');
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lx.getChar(), -1);
    EXPECT_TRUE(lx.atEnd);
    lx.putChar(-1);
    EXPECT_FALSE(lx.atEnd);
    EXPECT_EQ(lx.getChar(), -1);
  }
  EXPECT_EQ(lx.position, 2);
  lx.putChar('b');
  EXPECT_EQ(lx.position, 1);
  EXPECT_EQ(lx.getChar(), 'b');

  auto comment = exactCopy("x // tail");
  Lexer lc(comment.get());
  EXPECT_STREQ(lc.next().text, "x");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lc.next().kind, kTokenEnd);

  // Newlines given back take the line count back with them.
  Lexer ln("a\nb");
  ln.getChar();
  EXPECT_EQ(ln.getChar(), '\n');
  EXPECT_EQ(ln.line, 1);
  ln.putChar('\n');
  EXPECT_EQ(ln.line, 0);
}

TEST(Lexer, RedirectDropsTheOldLineTable)
{
  // A line table built for a long text must not be used for a shorter one.
  std::string longText;
  for (int i = 0; i < 40; ++i) longText += "line" + std::to_string(i) + "\n";
  Lexer lx(longText.c_str());
  Token t;
  for (int i = 0; i < 30; ++i) t = lx.next();
  char buffer[128] = "";
  lx.getPosition(t, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "(!) Line #30:\n??line29\n");

  auto shorter = exactCopy("one\ntwo");
  lx.redirect(shorter.get());
  lx.rewind();
  t = lx.next();
  t = lx.next();
  buffer[0] = 0;
  lx.getPosition(t, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "(!) Line #2:\n??two\n");
  // A stale token from the old text reads nothing outside the new one.
  Token stale;
  stale.span = {30, 500, 30, 505};
  buffer[0] = 0;
  lx.getPosition(stale, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "(!) Line #31:\ntwo\n");
}

TEST(Token, CopiesOwnTheirText)
{
  Token a;
  EXPECT_EQ(a.kind, kTokenNone);
  EXPECT_EQ(a.length, 0);
  EXPECT_STREQ(a.text, "");
  a.kind = kTokenName;
  for (char c : std::string("abc")) a.append(c);
  a.span = {1, 2, 3, 4};
  Token b(a);
  Token c;
  c = a;
  a.text[0] = 'z';
  EXPECT_STREQ(b.text, "abc");
  EXPECT_STREQ(c.text, "abc");
  EXPECT_NE(b.text, a.text);
  EXPECT_EQ(c.span.endPosition, 4);
  c = c;
  EXPECT_STREQ(c.text, "abc");
  c.nullify();
  EXPECT_EQ(c.kind, kTokenNone);
  EXPECT_STREQ(c.text, "");
  EXPECT_EQ(c.span.startPosition, 0);

  // The text never runs past its buffer.
  Token full;
  int stored = 0;
  for (int i = 0; i < kTokenTextSize + 10; ++i) stored += full.append('q');
  EXPECT_EQ(stored, kTokenTextSize - 1);
  EXPECT_EQ(full.text[kTokenTextSize - 1], 0);
}
