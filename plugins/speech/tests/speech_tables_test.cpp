// The speech tables: their sizes and rows, and the lookups' edge cases.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "plugins/speech/speech_tables.h"

using namespace speech;

// Counts the phonemes for each viseme name, so a misspelt name would show up as an eleventh entry.
TEST(SpeechTables, VisemesHaveTheirKeysAndTenNames)
{
  std::map<std::string, int> perViseme;
  for (const auto& [phoneme, viseme] : phonemeToVisemeMap) ++perViseme[viseme];
  EXPECT_EQ(phonemeToVisemeMap.size(), 73u);
  // The ten counts add up to the 73 keys. A phoneme moved to another name leaves the total alone
  // but changes two of these.
  std::map<std::string, int> expected = {{"rest", 11}, {"AI", 6}, {"E", 8},   {"O", 3},   {"U", 6},
                                         {"etc", 22},  {"WQ", 2}, {"MBP", 7}, {"L", 3},   {"FV", 5}};
  EXPECT_EQ(perViseme, expected);
}

TEST(SpeechTables, VisemeLookups)
{
  struct Case {
    char32_t phoneme;
    const char* viseme;
  } cases[] = {
      {U'\u0252', "AI"},   // open rounded vowel goes with the open vowels
      {U'\u0264', "E"},    // not "O"
      {U'h', "rest"},      // no entry: the default
      {U'\u026a', "rest"}, // the near-close vowel of "bit" has no entry either
      {U'\u02c8', "rest"}, // stress mark
      {U'x', "rest"},
      {U' ', "rest"},      // an entry of its own
      {U'$', "rest"},
      {U'\u0261', "etc"},
      {U'\u03b8', "etc"},
      {U'\u028d', "WQ"},
      {U'\u02a3', "MBP"},
      {U'\u028e', "L"},
      {U'\u0278', "FV"},
      {U'\u0275', "O"},
      {U'\u0281', "U"},
      {U'i', "E"},
  };
  for (const Case& c : cases) EXPECT_EQ(visemeOf(c.phoneme), c.viseme) << std::hex << static_cast<uint32_t>(c.phoneme);
  // "rest" is both a stored value and the default, so the lookup above cannot tell which one it
  // got for this phoneme. The count can.
  EXPECT_EQ(phonemeToVisemeMap.count(U'h'), 0u);
}

TEST(SpeechTables, AbbreviationTablesAndTheirUnion)
{
  ASSERT_EQ(ABBR_MAP.size(), 2u);
  const AbbreviationTable* en = abbreviationsOf("en");
  const AbbreviationTable* fr = abbreviationsOf("fr");
  ASSERT_NE(en, nullptr);
  ASSERT_NE(fr, nullptr);
  EXPECT_EQ(en->size(), 29u);
  EXPECT_EQ(fr->size(), 29u);
  // Languages are matched exactly, and an unknown one gives a null pointer that callers have to
  // check.
  EXPECT_EQ(abbreviationsOf("de"), nullptr);
  EXPECT_EQ(abbreviationsOf("EN"), nullptr);

  // Each table holds each abbreviation once.
  for (const AbbreviationTable* t : {en, fr}) {
    // The set drops repeated keys, so a duplicate makes it smaller than the table.
    std::set<std::string> keys;
    for (const auto& [a, e] : *t) keys.insert(a);
    EXPECT_EQ(keys.size(), t->size());
  }

  // The two tables hold 58 entries and 8 abbreviations are in both, which leaves 50. One literal
  // is split before "c." because a hex escape takes every hex digit that follows, and c is one.
  const std::set<std::string> all = {
      "M.",    "Mr.",   "Mrs.",  "Ms.",   "Dr.",   "Prof.", "St.",   "Co.",        "Inc.",  "Jan.",
      "Feb.",  "Mar.",  "Apr.",  "May",   "Jun.",  "Jul.",  "Aug.",  "Sep.",       "Oct.",  "Nov.",
      "Dec.",  "Mon.",  "Tue.",  "Wed.",  "Thu.",  "Fri.",  "Sat.",  "Sun.",       "etc.",  "Mme.",
      "Mlle.", "Pr.",   "Ste.",  "Cie",   "Janv.", "F\xC3\xA9v.", "Mars", "Avr.",  "Mai",   "Juin",
      "Juil.", "Ao\xC3\xBBt", "Sept.", "D\xC3\xA9" "c.", "Lun.", "Mer.", "Jeu.", "Ven.", "Sam.", "Dim.",
  };
  ASSERT_EQ(all.size(), 50u);
  EXPECT_EQ(ABBREVIATIONS.size(), 50u);
  // Comparing as sets ignores the order; the size check before it rules out duplicates.
  EXPECT_EQ(std::set<std::string>(ABBREVIATIONS.begin(), ABBREVIATIONS.end()), all);
}

TEST(SpeechTables, ExpansionsByLanguage)
{
  // The two markers keep a missing table apart from a missing entry, so a case can expect either
  // one.
  auto expansion = [](const char* language, const std::string& abbreviation) -> std::string {
    const AbbreviationTable* t = abbreviationsOf(language);
    if (t == nullptr) return "<no table>";
    for (const auto& [a, e] : *t)
      if (a == abbreviation) return e;
    return "<none>";
  };
  // "Mar." is in both tables with different meanings, a month in English and a weekday in French,
  // so the language has to select the table.
  struct Case {
    const char* language;
    const char* abbreviation;
    const char* expansion;
  } cases[] = {
      {"en", "Mar.", "March"},
      {"fr", "Mar.", "Mardi"},
      {"fr", "Mars", "Mars"},
      {"en", "May", "May"},
      {"fr", "Mai", "Mai"},
      {"fr", "Juin", "Juin"},
      {"fr", "Ao\xC3\xBBt", "Ao\xC3\xBBt"},
      {"fr", "D\xC3\xA9" "c.", "D\xC3\xA9" "cembre"},
      {"fr", "F\xC3\xA9v.", "F\xC3\xA9vrier"},
      {"en", "etc.", "et cetera"},
      {"fr", "etc.", "et cetera"},
      {"en", "M.", "Mister"},
      {"fr", "M.", "Monsieur"},
      {"fr", "Co.", "Compagnie"},
      {"en", "mr.", "<none>"},  // case counts
      {"en", "Mr", "<none>"},   // so does the period
      {"de", "Dr.", "<no table>"},
  };
  for (const Case& c : cases) EXPECT_EQ(expansion(c.language, c.abbreviation), c.expansion) << c.abbreviation;
}

TEST(SpeechTables, AbbreviationMembershipIsExact)
{
  // The check takes no language and the match covers the whole string, so even a leading space
  // makes it fail.
  EXPECT_TRUE(isAbbreviation("Dr."));
  EXPECT_TRUE(isAbbreviation("Sept."));  // French only, still protected
  EXPECT_FALSE(isAbbreviation("mr."));
  EXPECT_FALSE(isAbbreviation("Dr"));
  EXPECT_FALSE(isAbbreviation(" Dr."));
}
