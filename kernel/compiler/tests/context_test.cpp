// The compile context: opening sources, the scrambled forms and codecs,
// the token stream with its push-back, and the failure position reports.
#include "kernel/compiler/context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "kernel/compiler/tests/checker_harness.h"
#include "kernel/errors.h"
#include "kernel/packcache.h"
#include "tests/support/log_capture.h"

namespace {

std::string bytes(std::initializer_list<int> values)
{
  std::string s;
  for (int v : values) s += static_cast<char>(static_cast<unsigned char>(v));
  return s;
}

class SourceFile {
 public:
  explicit SourceFile(const std::string& content) : dir_(makeTempDir("ctx")), path_(dir_ + "/pkg.pkg")
  {
    FILE* f = fopen(path_.c_str(), "wb");
    if (f) {
      fwrite(content.data(), 1, content.size(), f);
      fclose(f);
    }
  }
  ~SourceFile() { removeTree(dir_); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string dir_;
  std::string path_;
};

// The bytes of scrambled form 2 that stand for `plain`.
std::string scramble2(const std::string& plain)
{
  std::string s(plain.size() + 2, '\0');
  s[1] = 7;
  for (size_t i = 0; i < plain.size(); i++)
    s[i + 2] = static_cast<char>(static_cast<unsigned char>(s[i + 1]) + static_cast<unsigned char>(plain[i]));
  return s;
}

std::string tokens(Manlyz* c)
{
  std::string out;
  while (Mreadtok(c) == 0) out += std::string(c->tokenText) + "|";
  return out;
}

TEST(ContextTest, TokensPushBackAndRewind)
{
  auto c = std::make_unique<Manlyz>();
  ASSERT_EQ(BLG_MopenpackS(c.get(), "fun f(x) = x;;"), 0);
  ASSERT_EQ(Mreadtok(c.get()), 0);
  EXPECT_STREQ(c->tokenText, "fun");
  c->pushedBack = 1;
  ASSERT_EQ(Mreadtok(c.get()), 0);
  EXPECT_STREQ(c->tokenText, "fun");  // delivered again
  EXPECT_EQ(c->pushedBack, 0);
  EXPECT_EQ(tokens(c.get()), "f|(|x|)|=|x|;;|");
  EXPECT_EQ(Mreadtok(c.get()), -2);
  EXPECT_EQ(Mreadtok(c.get()), -2);  // the end stays the end
  c->pushedBack = 1;
  Mreinitpack(c.get());
  EXPECT_EQ(c->pushedBack, 0);
  EXPECT_EQ(tokens(c.get()), "fun|f|(|x|)|=|x|;;|");
  ASSERT_EQ(BLG_MopenpackS(c.get(), "a $ b"), 0);
  EXPECT_EQ(Mreadtok(c.get()), 0);
  EXPECT_EQ(Mreadtok(c.get()), -1);  // the lexer's error
  Mclosepack(c.get());
  Mclosepack(c.get());
  EXPECT_EQ(c->source, nullptr);
}

// What a pass reads: every token's result, kind, text and span, until the
// end or an error. `component` says, from the token before, whether the
// next is read in component mode, as the passes read a path's steps.
std::string pass(Manlyz* c, bool (*component)(const char* before))
{
  std::string out;
  for (std::string before;;) {
    c->lexer.mode = component(before.c_str()) ? Lexer::kModeComponent : Lexer::kModeNormal;
    const int rc = Mreadtok(c);
    c->lexer.mode = Lexer::kModeNormal;
    const Token& t = c->lexer.current;
    out += std::to_string(rc) + " " + std::to_string(t.kind) + " [" + c->tokenText + "] " +
           std::to_string(t.span.startLine) + ":" + std::to_string(t.span.startPosition) + "-" +
           std::to_string(t.span.endLine) + ":" + std::to_string(t.span.endPosition) + "\n";
    if (rc != 0) return out;
    before = c->tokenText;
  }
}

bool afterDot(const char* before) { return strcmp(before, ".") == 0; }
bool never(const char*) { return false; }

// A pass and the notes it logged.
std::pair<std::string, int> loggedPass(Manlyz* c, bool (*component)(const char* before))
{
  LogCapture log(0xffffffffu);
  std::string out = pass(c, component);
  return {out, log.count("(!)")};
}

// Each pass reads text as a lexer of its own does, and logs the same: the
// first one read ahead or not, later ones in the first one's modes or not.
// replayedWhole: a later pass in the first one's modes takes every token
// from the tape.
void expectPassesAsTheLexer(const std::string& text, bool replayedWhole)
{
  for (bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "read ahead" : "lexed by the first pass");
    for (auto second : {afterDot, never}) {
      auto live = [&](bool (*component)(const char* before)) {
        auto lexing = std::make_unique<Manlyz>();
        lexing->readAheadFrom = SIZE_MAX;
        EXPECT_EQ(BLG_MopenpackS(lexing.get(), text.c_str()), 0);
        return loggedPass(lexing.get(), component);
      };
      const auto expectedFirst = live(afterDot);
      const auto expected = live(second);

      auto c = std::make_unique<Manlyz>();
      c->readAheadFrom = ahead ? 0 : SIZE_MAX;
      ASSERT_EQ(BLG_MopenpackS(c.get(), text.c_str()), 0);
      EXPECT_EQ(c->tape.readingAhead(), ahead);
      EXPECT_EQ(loggedPass(c.get(), afterDot), expectedFirst);
      for (int round = 0; round < 2; round++) {
        Mreinitpack(c.get());
        EXPECT_FALSE(c->tape.readingAhead());
        EXPECT_EQ(loggedPass(c.get(), second), expected);
        if (second == afterDot) {
          EXPECT_EQ(c->replaying, replayedWhole);
        }
      }
    }
  }
}

TEST(ContextTest, ALaterPassTakesTheFirstPassTokensAsTheLexerReadsThem)
{
  struct Case {
    const char* text;
    bool replayedWhole;  // the same modes take every token from the tape
  };
  const Case cases[] = {
      {"fun f(x) = x.1.2 + 3.5;;", true},
      {"t.1.2\n.3", true},
      {"\"a\\\nb\\n\" c 'x", true},  // a dropped backslash-newline: the text is not the source's
      {"\"a\nb\"\n  c", true},        // a string over two lines
      {"/* a /* b */ */ x // y\n  12\nz", true},
      {"t.", true},
      {"a_name_of_more_than_sixteen_bytes + b;; c", true},  // copied by its length, not a fixed 16
      {"a \x01 b", false},  // the ignored character's note is logged again
      {"a b $ c", false},   // the error is read again
  };
  {
    LogCapture anyNote(0xffffffffu);
    auto c = std::make_unique<Manlyz>();
    ASSERT_EQ(BLG_MopenpackS(c.get(), "a \x01 b $"), 0);
    pass(c.get(), never);
    ASSERT_EQ(anyNote.count("(!)"), 2);  // the note and the error: the counts below mean something
  }
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    expectPassesAsTheLexer(k.text, k.replayedWhole);
  }
  // A text where the modes change which tokens there are: read in normal
  // mode first, "1.2" is one number, so the component pass lexes from it on.
  auto c = std::make_unique<Manlyz>();
  ASSERT_EQ(BLG_MopenpackS(c.get(), "t.1.2 x"), 0);
  pass(c.get(), never);
  Mreinitpack(c.get());
  EXPECT_NE(pass(c.get(), afterDot).find("[1] 0:2-0:2\n0 7 [.] 0:3-0:3\n0 2 [2]"), std::string::npos);
  EXPECT_FALSE(c->replaying);
}

// Texts of many chunks and batches of tokens, with what ends the reading
// ahead late in them: a token lexed otherwise in component mode, a note,
// a token kept aside, an error. Paths with a name or a number after the dot
// are the same token in both modes, and the tape goes on past them.
TEST(ContextTest, ABigTextReadAheadPassesAsTheLexer)
{
  std::string body;
  for (int i = 0; i < 3000; i++) body += "f t.x t.2 " + std::to_string(i) + ".5 \"s\";\n";
  const struct {
    const char* tail;
    bool replayedWhole;
  } cases[] = {
      {"", true}, {"t.1.2 y", true}, {"a \x01 b", false}, {"\"a\nb\" c", true}, {"a $ b", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.tail);
    expectPassesAsTheLexer(body + k.tail + "\nz;;", k.replayedWhole);
  }
}

// Closed or dropped while the reader is still at work: it is stopped
// before the text goes (the sanitizer build reports a read of freed text).
TEST(ContextTest, ATextReadAheadIsClosedAtAnyPoint)
{
  std::string text;
  for (int i = 0; i < 20000; i++) text += "let x" + std::to_string(i) + " = 1;\n";
  for (int taken : {0, 1, 100, 5000}) {
    SCOPED_TRACE(taken);
    auto c = std::make_unique<Manlyz>();
    c->readAheadFrom = 1000;
    ASSERT_EQ(BLG_MopenpackS(c.get(), text.c_str()), 0);
    ASSERT_TRUE(c->tape.readingAhead());
    for (int i = 0; i < taken; i++) ASSERT_EQ(Mreadtok(c.get()), 0);
    if (taken % 2) {
      c.reset();
      continue;
    }
    ASSERT_EQ(BLG_MopenpackS(c.get(), "a b"), 0);  // closes the big one first
    EXPECT_FALSE(c->tape.readingAhead());
    EXPECT_EQ(tokens(c.get()), "a|b|");
  }
}

TEST(ContextTest, AStringIsCopied)
{
  auto c = std::make_unique<Manlyz>();
  std::string text = "var x = 1;;";
  ASSERT_EQ(BLG_MopenpackS(c.get(), text.c_str()), 0);
  text[0] = 'z';
  EXPECT_EQ(tokens(c.get()), "var|x|=|1|;;|");
  EXPECT_EQ(c->scrambled, 0);
}

TEST(ContextTest, ShortTextsHaveALimit)
{
  auto c = std::make_unique<Manlyz>();
  const std::string fits(MANLYZ_SHORT_MAX, 'a');
  ASSERT_EQ(Mopenstring(c.get(), fits.c_str()), 0);
  EXPECT_EQ(c->source, nullptr);
  ASSERT_EQ(Mreadtok(c.get()), -1);  // the whole text was taken: one name, too long for the lexer
  ASSERT_EQ(Mopenstring(c.get(), "fun [I S] I"), 0);
  EXPECT_EQ(tokens(c.get()), "fun|[|I|S|]|I|");
  EXPECT_EQ(Mopenstring(c.get(), (fits + "a").c_str()), -3);
  // A short text never shows a position.
  char buffer[64] = "";
  Mgetligne(c.get(), buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "");
}

TEST(ContextTest, AMissingFileIsRefused)
{
  auto c = std::make_unique<Manlyz>();
  EXPECT_EQ(Mopenpack(c.get(), "/nonexistent/dir/pkg.pkg"), -1);
  EXPECT_EQ(c->source, nullptr);
}

TEST(ContextTest, ScrambledFormTwoIsAByteDifference)
{
  struct Case {
    std::string file;
    std::string source;  // up to and with its NUL
  };
  const Case cases[] = {
      {bytes({0x00, 0x41, 0x42, 0x43, 0x44}), bytes({0x01, 0x01, 0x01, 0x00})},
      {bytes({0x00, 0x10, 0xf0, 0x05}), bytes({0xe0, 0x15, 0x00})},  // modulo 256, bytes unsigned
      {bytes({0x00, 0x41, 0x43}), bytes({0x02, 0x00})},
      {bytes({0x00, 0x41}), bytes({0x00})},
      {bytes({0x00}), bytes({0x00})},
  };
  for (const Case& t : cases) {
    SourceFile file(t.file);
    auto c = std::make_unique<Manlyz>();
    ASSERT_EQ(Mopenpack(c.get(), file.path()), 0);
    EXPECT_EQ(c->scrambled, 1);
    EXPECT_EQ(std::string(c->source, t.source.size()), t.source);
  }
}

TEST(ContextTest, APlainFileIsNotScrambled)
{
  SourceFile file("fun f() = 1;;\n");
  auto c = std::make_unique<Manlyz>();
  ASSERT_EQ(Mopenpack(c.get(), file.path()), 0);
  EXPECT_EQ(c->scrambled, 0);
  EXPECT_STREQ(c->source, "fun f() = 1;;\n");
}

int xorDescramble(unsigned char* text, int64_t length)
{
  for (int64_t i = 4; i < length; i++) text[i] ^= 0x5a;
  return 0;
}

int replacingCodec(char** text, int* length)
{
  free(*text);
  static const char kText[] = "fun f() = 2.0;;";
  *text = static_cast<char*>(malloc(sizeof kText));
  memcpy(*text, kText, sizeof kText);
  *length = static_cast<int>(sizeof kText - 1);
  return 1;
}

int quietCodec(char**, int*) { return 0; }

class ScrambledTest : public CheckerTest {
 protected:
  void TearDown() override
  {
    SPseams.descramble = savedDescramble_;
    McodecCallHook = nullptr;
    CheckerTest::TearDown();
  }
  int checkFile(const std::string& content)
  {
    SourceFile file(content);
    dropFrame();
    context_ = std::make_unique<Manlyz>();
    EXPECT_EQ(Mopenpack(context_.get(), file.path()), 0);
    return checkOpened(false);
  }
  int (*savedDescramble_)(unsigned char*, int64_t) = SPseams.descramble;
};

TEST_F(ScrambledTest, ANulInsideAFileEndsTheText)
{
  ASSERT_EQ(checkFile(std::string("fun f() = 1;;") + '\0' + "fun g() = zz;;"), 0) << message();
  EXPECT_EQ(typeOf("f"), "fun [] I");
  EXPECT_EQ(find("g"), -1);
  EXPECT_EQ(context_->scrambled, 0);
}

TEST_F(ScrambledTest, FourHeaderBytesAreAnEmptyPackage)
{
  ASSERT_EQ(checkFile(bytes({1, 2, 3, 4})), 0);
  EXPECT_EQ(declarations(), NIL);
  EXPECT_EQ(context_->scrambled, 1);
  EXPECT_STREQ(context_->source, "    ");
}

TEST_F(ScrambledTest, FormOneGoesThroughTheDescrambler)
{
  SPseams.descramble = xorDescramble;
  std::string payload = "fun f(x) = [x 1];;";
  for (char& ch : payload) ch = static_cast<char>(ch ^ 0x5a);
  ASSERT_EQ(checkFile(bytes({1, 2, 3, 4}) + payload), 0) << message();
  EXPECT_EQ(typeOf("f"), "fun [u0] [u0 I]");
  EXPECT_EQ(context_->scrambled, 1);
}

TEST_F(ScrambledTest, FormOneWithoutADescramblerStillReturns)
{
  SPseams.descramble = nullptr;
  ASSERT_EQ(checkFile(bytes({1, 2, 3, 4}) + "fun f() = g;;"), MERRLINK);
  // The report hides the source.
  EXPECT_EQ(report("x.pkg"), "File : x.pkg\n(!) File is encrypted!\n'g' unknown\n\n");
  LogCapture log;
  Maffligne(context_.get());
  EXPECT_TRUE(log.contains("(!) File is encrypted!\n"));
  EXPECT_FALSE(log.contains("??"));
}

TEST_F(ScrambledTest, FormTwoPackagesCheck)
{
  ASSERT_EQ(checkFile(scramble2("fun f(x) = x +. 1.0;;")), 0) << message();
  EXPECT_EQ(typeOf("f"), "fun [F] F");
  EXPECT_EQ(context_->scrambled, 1);
}

TEST_F(ScrambledTest, CodecsRunBeforeTheScrambledForms)
{
  McodecCallHook = replacingCodec;
  ASSERT_EQ(checkFile("fun f() = 1;;"), 0) << message();
  EXPECT_EQ(typeOf("f"), "fun [] F");
  EXPECT_EQ(context_->scrambled, 1);
  McodecCallHook = quietCodec;
  ASSERT_EQ(checkFile("fun f() = 1;;"), 0) << message();
  EXPECT_EQ(typeOf("f"), "fun [] I");
  EXPECT_EQ(context_->scrambled, 0);
}

TEST_F(CheckerTest, HighBytesAreOrdinaryCharacters)
{
  ASSERT_EQ(check("fun f() = \"\xe9\xff\x80\";; fun g() = '\xe9;;"), 0) << message();
  EXPECT_EQ(typeOf("f"), "fun [] S");
  EXPECT_EQ(typeOf("g"), "fun [] I");
}

TEST_F(CheckerTest, APositionIsAppendedWithinItsBuffer)
{
  ASSERT_EQ(check("fun f() = zz;;"), MERRLINK);
  char buffer[24] = "File : a\n";
  Mgetligne(context_.get(), buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), std::string("File : a\n(!) Line #1:\nf"));
}

}  // namespace
