// Text preparation: sentence ends, pulling and flushing, trimming, tags,
// the normalisation rewrites and the effects of the reserved tags.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

#include "plugins/speech/speech_text.h"
#include "tests/support/deadline.h"

using namespace speech;
using namespace std::chrono_literals;

namespace {

size_t endOf(const std::string& text) { return findSentenceEnd(text); }
constexpr size_t kNone = kNoSentenceEnd;

// Runs work on a thread with the 8 MB of stack a thread gets by default,
// as the synthesis thread that prepares the text does.
void onThreadStack(const std::function<void()>& work)
{
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

}  // namespace

TEST(SpeechText, SentenceEnds)
{
  struct Case {
    const char* text;
    size_t end;
  } cases[] = {
      {"", kNone},
      {"Hello", kNone},
      {"Hello.", 6},
      {"Hi! More.", 3},
      {"Why? Because.", 4},
      {"a;b", 2},
      {"line\nnext", 5},
      {"Dr. Smith arrived.", 18},          // "Dr." protects its period
      {"Mr. X. Done.", 6},
      {"It is a Sept. day.", 18},           // a French abbreviation protects in any voice
      {"mr. Smith.", 3},                    // case counts
      {"Visit www.kivo.org. Then go.", kNone},  // no later dot ends it
      {"See http://a.b. Yes! No.", 20},     // up to the "!"
      {"https://x.y/z. ok; more", 18},
      {"http://x", kNone},                  // the ":" of "http:"
      {"Go https://x now", kNone},          // the ":" of "https:"
      {"HTTP: x", 5},                       // the comparison is case-sensitive, index 4
      {"Re: x", 3},                         // index 2
      {"abc:", 4},                          // index 3
      {"note: x", 5},                       // index 4, no "http:"
      {"later: x", 6},
      {"a [x.y] b.", 10},                   // dots inside a tag end nothing
      {"a [x!y] b", kNone},
      {"[rate=5 Hello.", kNone},            // the tag never closes
  };
  for (const Case& c : cases) EXPECT_EQ(endOf(c.text), c.end) << "'" << c.text << "'";
}

TEST(SpeechText, PullSentenceTakesWholeSentencesWithClosedTags)
{
  StringBuffer buffer;
  buffer.append("Dr. Smith arrived. Then ");
  EXPECT_EQ(buffer.pullSentence("en"), "Doctor Smith arrived.");
  EXPECT_EQ(buffer.pullSentence("en"), "");  // " Then " waits for its end
  buffer.append("he left.");
  EXPECT_EQ(buffer.pullSentence("en"), " Then he left.");
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.pullSentence("en"), "");

  // An open tag holds the sentence back, and the buffer keeps it.
  buffer.append("[rate=5 Hello.");
  EXPECT_EQ(buffer.pullSentence("en"), "");
  EXPECT_EQ(sanitizeBufferForFlush(buffer.take()), "");

  // A stray "]" at the front: nothing is pulled, a flush drops it.
  buffer.append("]Hi.");
  EXPECT_EQ(buffer.pullSentence("en"), "");
  EXPECT_EQ(sanitizeBufferForFlush(buffer.take()), "Hi.");

  // Tags stay as written; only the text around them is rewritten.
  buffer.append("Hi [voice=Dr.] Dr. Who! x");
  EXPECT_EQ(buffer.pullSentence("en"), "Hi [voice=Dr.] Doctor Who!");
  EXPECT_EQ(buffer.take(), " x");

  // A language without a table: no expansion, the period still protected.
  buffer.append("Dr. Who. ");
  EXPECT_EQ(buffer.pullSentence("de"), "Dr. Who.");
}

TEST(SpeechText, FlushCleaning)
{
  struct Case {
    const char* text;
    const char* clean;
  } cases[] = {
      {"", ""},
      {"Hello", "Hello"},
      {"Hello [rate=5", "Hello "},
      {"a [b] c [d", "a [b] c "},
      {"a [b] c", "a [b] c"},
      {"]x", "x"},
      {"]]x", "]x"},
      {"][", ""},  // cut at the "[", then the "]" goes
      {"a [b [c] d", "a [b [c] d"},  // a "]" follows the last "["
  };
  for (const Case& c : cases) EXPECT_EQ(sanitizeBufferForFlush(c.text), c.clean) << "'" << c.text << "'";
}

TEST(SpeechText, TrimAndInvisibleBytes)
{
  const std::string invisible("\x00\x09\x0A\x0B\x0D\x20", 6);
  for (unsigned char c : invisible) EXPECT_TRUE(isInvisibleChar(c)) << int(c);
  for (int c : {0x0C, 0x80, 0xA0, 0xFF, int('a')}) EXPECT_FALSE(isInvisibleChar(static_cast<unsigned char>(c))) << c;

  EXPECT_EQ(strtrim(invisible + invisible), "");
  EXPECT_EQ(strtrim(""), "");
  EXPECT_EQ(strtrim(" \t hi there \r\n"), "hi there");
  EXPECT_EQ(strtrim("\x0Chi\x0C"), "\x0Chi\x0C");  // form feed stays
  EXPECT_EQ(strtrim(std::string("\x00x\x00", 3)), "x");
}

TEST(SpeechText, TagParsing)
{
  struct Tag {
    std::string name, value;
    uint64_t position;
    bool operator==(const ParsedTag& t) const { return name == t.name && value == t.value && position == t.position; }
  };
  struct Case {
    const char* text;
    std::vector<Tag> tags;
    const char* plain;
    bool none;  // no segment at all
  } cases[] = {
      {"Hello [wave] world.", {{"wave", "", 6}}, "Hello  world.", false},
      {"[a=1][a=2]", {{"a", "1", 0}, {"a", "2", 5}}, "", false},
      {"[=5]", {}, "", true},
      {"[]", {}, "", true},
      {"", {}, "", true},
      {"[rate = 5]x", {{"rate", "= 5", 0}}, "x", false},  // the first blank separates
      {"[voice =  Bob ]", {{"voice", "=  Bob", 0}}, "", false},
      {"[ voice=Bob]", {}, "", true},  // a leading blank leaves the name empty
      {"[rate=5 Hello.", {}, "[rate=5 Hello.", false},  // an open tag is text again
      {"a [b c [d] e", {{"d", "", 7}}, "a  e", false},  // the unfinished "[b c " is dropped
      {"x ] y", {}, "x  y", false},                      // a stray "]" is dropped
      {"[Wave]", {{"Wave", "", 0}}, "", false},
  };
  for (const Case& c : cases) {
    std::vector<ParsedSegment> segments = parseTagsAndText(c.text);
    if (c.none) {
      EXPECT_TRUE(segments.empty()) << c.text;
      continue;
    }
    ASSERT_EQ(segments.size(), 1u) << c.text;
    EXPECT_EQ(segments[0].text, c.plain) << c.text;
    ASSERT_EQ(segments[0].tags.size(), c.tags.size()) << c.text;
    for (size_t i = 0; i < c.tags.size(); ++i) EXPECT_TRUE(c.tags[i] == segments[0].tags[i]) << c.text << " tag " << i;
  }
}

TEST(SpeechText, SentenceNormalisationKeepsTags)
{
  struct Case {
    const char* sentence;
    const char* result;
  } cases[] = {
      {"", ""},
      {"Dr. Who [mark=Dr.] met Mr. X.", "Doctor Who [mark=Dr.] met Mister X."},
      {"[*b*] *a*", "[*b*] a"},
      {"a ] *b*", "a ] b"},                  // a stray "]" closes a plain piece
      {"x [open *tag", "x [open *tag"},      // an unclosed tag stays as written
      {"[a [b] *c*", "[a [b] c"},            // both pieces of the tag kept
  };
  for (const Case& c : cases) EXPECT_EQ(preprocessSentence(c.sentence, "en"), c.result) << c.sentence;
}

TEST(SpeechText, TextRewritesInOrder)
{
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      // 1 schemes, any case
      {"go to https://kivo.org now", "go to kivo.org now"},
      {"HTTP://A and http://b", "A and b"},
      // 2 web prefixes, any case
      {"www.kivo.org", "w,w,w.kivo.org"},
      {"WWW.X", "w,w,w.X"},
      {"https://www.x", "w,w,w.x"},  // 1 then 2
      // 3 "ex." where no letter or digit stands before it
      {"See ex. 3", "See example,  3"},
      {"EX. one", "example,  one"},
      {"(ex.)", "(example, )"},
      {"ex.ex.", "example, example, "},
      {"Alex. came", "Alex. came"},
      {"complex.", "complex."},
      {"4ex.", "4ex."},
      // 4 hashtags
      {"#kivo rocks", "hashtag kivo rocks"},
      {"#a_1 #", "hashtag a_1 #"},
      {"##a #-b a#b", "#hashtag a #-b ahashtag b"},
      {"#\xC3\xA9t\xC3\xA9 #x\xC3\xA9", "#\xC3\xA9t\xC3\xA9 hashtag x\xC3\xA9"},  // bytes from 0x80 end a word
      // 5 the em dash
      {"a\xE2\x80\x94" "b", "a-b"},
      // 6 a lone Windows-1252 em dash; a byte 0x97 inside a character stays
      {"a\x97" "b", "a-b"},
      {"2\xC3\x97" "3", "2\xC3\x97" "3"},               // the multiplication sign
      {"\xD0\x97" "oo", "\xD0\x97" "oo"},               // Cyrillic Ze
      {"x\xF0\x9F\x98\x97y", "xy"},                     // U+1F617: whole, so 10 removes it
      {"\xC3\x97\x97", "\xC3\x97-"},                    // a character, then a lone byte
      {"\xE2\x97", "\xE2-"},                            // a cut-off sequence is no character
      // 7 the euro sign
      {"Price 5\xE2\x82\xAC", "Price 5Euro"},
      // 8 emphasis and code marks
      {"*bold* `code`", "bold code"},
      // 9 text emoticons
      {"hi :) :-( ;P =D :'] :d :{ x", "hi        x"},
      {"a:b", "a:b"},
      {"time 10:30", "time 10:30"},
      // 10-12 emoji
      {"\xF0\x9F\x98\x80" "a\xF0\x9F\x99\x8F", "a"},           // U+1F600, U+1F64F
      {"\xF0\x9F\x9A\x80" "b\xF0\x9F\x9F\xBF", "b"},           // U+1F680, U+1F7FF
      {"\xF0\x9F\x8C\x80" "c", "\xF0\x9F\x8C\x80" "c"},        // U+1F300 is kept
      // together
      {"Price 5\xE2\x82\xAC :-)", "Price 5Euro "},
      {"Mr. Smith: see ex. #1 at www.x.org :)", "Mister Smith: see example,  hashtag 1 at w,w,w.x.org "},
  };
  for (const Case& c : cases) EXPECT_EQ(preprocessText(c.text, "en"), c.result) << "'" << c.text << "'";
}

TEST(SpeechText, AHashtagOfAnyLengthIsRewrittenOnAThreadsStack)
{
  const std::string word(256 << 10, 'a');
  std::string result;
  onThreadStack([&] { result = preprocessText("say #" + word + " now", "en"); });
  EXPECT_TRUE(result == "say hashtag " + word + " now") << result.size();
}

TEST(SpeechText, DotsAfterAWebAddressAreJudgedInOnePass)
{
  // Each dot asks whether a web address came before it: asked of the whole
  // text again, these dots would take far beyond the limit.
  Deadline d(20s, "sentence ends after a web address");
  const std::string dots(300000, '.');
  EXPECT_EQ(endOf("www." + dots), kNone);
  EXPECT_EQ(endOf("Hi. www." + dots), 3u);
  const std::string some(1000, '.');
  EXPECT_EQ(endOf("see http://x" + some + "! y"), 13 + some.size());
  EXPECT_EQ(endOf("https://x" + some + "\n"), 10 + some.size());
}

TEST(SpeechText, AbbreviationsExpandAtWordEdgesOnly)
{
  struct Case {
    const char* text;
    const char* language;
    const char* result;
  } cases[] = {
      {"Dr. Smith", "en", "Doctor Smith"},
      {"Dr. Smith", "fr", "Docteur Smith"},
      {"Dr. Smith", "it", "Dr. Smith"},
      {"On Mar. 3", "en", "On March 3"},
      {"Le Mar. 3", "fr", "Le Mardi 3"},
      {"May Mayor", "en", "May Mayor"},
      {"XDr. Y", "en", "XDr. Y"},                   // a letter before
      {"Dr.X", "en", "Dr.X"},                       // a letter after
      {"1Dr.", "en", "1Dr."},                       // a digit before
      {"(Dr.)", "en", "(Doctor)"},
      {"\xC3\xA9" "Dr.", "en", "\xC3\xA9" "Doctor"},  // bytes from 0x80 are no letters
      {"Dr.\xC3\xA9", "en", "Doctor\xC3\xA9"},
      {"mr. x", "en", "mr. x"},
      {"Mr. and Mrs. Ms. Prof. etc.", "en", "Mister and Missus Miss Professor et cetera"},
      {"Dr. Dr. Dr.", "en", "Doctor Doctor Doctor"},
      {"Ao\xC3\xBBt, D\xC3\xA9" "c.", "fr", "Ao\xC3\xBBt, D\xC3\xA9" "cembre"},
  };
  for (const Case& c : cases) EXPECT_EQ(preprocessText(c.text, c.language), c.result) << c.text;
}

TEST(SpeechText, ReservedTagNames)
{
  EXPECT_EQ(reservedTags.size(), 14u);
  for (const char* n : {"voice", "voiceId", "lengthScale", "length_scale", "rate", "noiseScale", "noise_scale",
                        "noiseS", "noiseWeight", "noise_w", "noiseW", "silenceDuration", "silence_duration",
                        "silence"})
    EXPECT_EQ(reservedTags.count(n), 1u) << n;
  EXPECT_EQ(reservedTags.count("Rate"), 0u);
}

TEST(SpeechText, ReservedTagEffects)
{
  piper::ModelConfig speakers;
  speakers.speakerIds = std::map<std::string, piper::SpeakerId>{{"alice", 0}, {"bob", 1}, {"carol", 2}};
  piper::ModelConfig single;

  struct Case {
    const char* name;
    const char* value;
    bool multi;  // the voice has the speaker map
    // what the settings read afterwards
    float lengthScale, noiseScale, noiseW, pause;
    std::optional<piper::SpeakerId> speaker;
  };
  const piper::SynthesisConfig d;
  const std::optional<piper::SpeakerId> none;
  Case cases[] = {
      {"voice", "bob", true, d.lengthScale, d.noiseScale, d.noiseW, d.sentencePauseSeconds, 1},
      {"voice", "dave", true, d.lengthScale, d.noiseScale, d.noiseW, d.sentencePauseSeconds, none},
      {"voice", "bob", false, d.lengthScale, d.noiseScale, d.noiseW, d.sentencePauseSeconds, none},
      {"voiceId", "2", true, d.lengthScale, d.noiseScale, d.noiseW, d.sentencePauseSeconds, 2},
      {"voiceId", "3", true, d.lengthScale, d.noiseScale, d.noiseW, d.sentencePauseSeconds, none},
      {"voiceId", "-1", true, d.lengthScale, d.noiseScale, d.noiseW, d.sentencePauseSeconds, none},  // unsigned: huge
      {"voiceId", " 1xyz", true, d.lengthScale, d.noiseScale, d.noiseW, d.sentencePauseSeconds, 1},
      {"voiceId", "1", false, d.lengthScale, d.noiseScale, d.noiseW, d.sentencePauseSeconds, none},
      {"rate", "5", true, 0.5f, d.noiseScale, d.noiseW, d.sentencePauseSeconds, none},
      {"lengthScale", "-10", true, 2.0f, d.noiseScale, d.noiseW, d.sentencePauseSeconds, none},
      {"length_scale", "9.5", true, 1.0f - 0.1f * 9.5f, d.noiseScale, d.noiseW, d.sentencePauseSeconds, none},
      {"rate", "10", true, 0.0f, d.noiseScale, d.noiseW, d.sentencePauseSeconds, none},
      {"rate", "250", true, 0.0f, d.noiseScale, d.noiseW, d.sentencePauseSeconds, none},
      {"noiseScale", "0.3", true, d.lengthScale, 0.3f, d.noiseW, d.sentencePauseSeconds, none},
      {"noise_scale", "1e1", true, d.lengthScale, 10.0f, d.noiseW, d.sentencePauseSeconds, none},
      {"noiseS", "-2", true, d.lengthScale, -2.0f, d.noiseW, d.sentencePauseSeconds, none},
      {"noiseWeight", "0.5", true, d.lengthScale, d.noiseScale, 0.5f, d.sentencePauseSeconds, none},
      {"noise_w", "7", true, d.lengthScale, d.noiseScale, 1.5f, d.sentencePauseSeconds, none},
      {"noiseW", "-7", true, d.lengthScale, d.noiseScale, -1.5f, d.sentencePauseSeconds, none},
      {"silenceDuration", "1.25", true, d.lengthScale, d.noiseScale, d.noiseW, 1.25f, none},
      {"silence_duration", "0", true, d.lengthScale, d.noiseScale, d.noiseW, 0.0f, none},
      {"silence", "  2.5s", true, d.lengthScale, d.noiseScale, d.noiseW, 2.5f, none},
  };
  for (const Case& c : cases) {
    piper::SynthesisConfig s;
    EXPECT_TRUE(applyReservedTag({c.name, c.value, 0}, s, c.multi ? speakers : single)) << c.name;
    // Within an ulp or two: ARM fuses the multiply and the subtraction.
    EXPECT_NEAR(s.lengthScale, c.lengthScale, 1e-6) << c.name << "=" << c.value;
    EXPECT_FLOAT_EQ(s.noiseScale, c.noiseScale) << c.name << "=" << c.value;
    EXPECT_FLOAT_EQ(s.noiseW, c.noiseW) << c.name << "=" << c.value;
    EXPECT_FLOAT_EQ(s.sentencePauseSeconds, c.pause) << c.name << "=" << c.value;
    EXPECT_EQ(s.speakerId, c.speaker) << c.name << "=" << c.value;
  }

  piper::SynthesisConfig s;
  EXPECT_FALSE(applyReservedTag({"wave", "5", 0}, s, speakers));
  EXPECT_FALSE(applyReservedTag({"Rate", "5", 0}, s, speakers));
  EXPECT_FLOAT_EQ(s.lengthScale, 1.0f);
}

TEST(SpeechText, ReservedTagValuesThatAreNoNumbers)
{
  piper::ModelConfig speakers;
  speakers.speakerIds = std::map<std::string, piper::SpeakerId>{{"a", 0}};
  struct Case {
    const char* name;
    const char* value;
    const char* message;
    bool outOfRange;
  } cases[] = {
      {"rate", "= 5", "stof", false},  // what '[rate = 5]' gives
      {"rate", "", "stof", false},
      {"noiseW", "fast", "stof", false},
      {"silence", "1e999", "stof", true},
      {"voiceId", "abc", "stoi", false},
      {"voiceId", "", "stoi", false},
      {"voiceId", "2147483648", "stoi", true},
      {"voiceId", "-2147483649", "stoi", true},
  };
  for (const Case& c : cases) {
    piper::SynthesisConfig s;
    try {
      applyReservedTag({c.name, c.value, 0}, s, speakers);
      ADD_FAILURE() << c.name << "=" << c.value << " raised nothing";
    } catch (const std::out_of_range& e) {
      EXPECT_TRUE(c.outOfRange) << c.name << "=" << c.value;
      EXPECT_STREQ(e.what(), c.message);
    } catch (const std::invalid_argument& e) {
      EXPECT_FALSE(c.outOfRange) << c.name << "=" << c.value;
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_FLOAT_EQ(s.lengthScale, 1.0f);
  }
  // The range edges still read.
  piper::SynthesisConfig s;
  applyReservedTag({"voiceId", "2147483647", 0}, s, speakers);
  EXPECT_FALSE(s.speakerId.has_value());
}
