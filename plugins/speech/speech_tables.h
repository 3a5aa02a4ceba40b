// The speech plug-in's constant tables: the viseme of each timed phoneme,
// the abbreviations of each language with their spoken forms, and the set
// of every abbreviation. They are built before any plug-in code runs and
// never change afterwards, so any thread reads them without a lock.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace speech {

// Phoneme code point -> viseme name ("rest", "AI", "E", "O", "U", "etc",
// "WQ", "MBP", "L", "FV").
extern const std::unordered_map<char32_t, std::string> phonemeToVisemeMap;

// (abbreviation, expansion) in the order the text preparation applies them.
using AbbreviationTable = std::vector<std::pair<std::string, std::string>>;
// Language code ("en", "fr") -> its abbreviations.
extern const std::unordered_map<std::string, AbbreviationTable> ABBR_MAP;

// Every abbreviation of every language, once: a period that ends one of
// these does not end a sentence.
extern const std::unordered_set<std::string> ABBREVIATIONS;

// The viseme of a phoneme; "rest" for a phoneme without an entry.
const std::string& visemeOf(char32_t phoneme);

// The expansions of a language, or null when it has none.
const AbbreviationTable* abbreviationsOf(const std::string& language);

bool isAbbreviation(std::string_view text);

}  // namespace speech
