// The speech tables as data. All strings are UTF-8; only the French
// entries hold bytes above 0x7F.
#include "plugins/speech/speech_tables.h"

namespace speech {

namespace {

// One viseme and the phonemes that show it. Each char32_t of the string counts as one phoneme, so
// a sound written with two code points cannot stand here as a unit.
struct VisemeRow {
  const char* viseme;
  std::u32string phonemes;
};

const VisemeRow kVisemes[] = {
    {"rest", U" .,?!:;-_^$"},
    // U+0252 is an open vowel here, not a rounded one.
    {"AI", U"a\u0251\u00e6\u028c\u0250\u0252"},
    // U+0264 sits with the mid vowels, not with "O".
    {"E", U"e\u025b\u025c\u025e\u0259\u0258\u0264i"},
    {"O", U"o\u0254\u0275"},
    {"U", U"u\u028a\u026fy\u0289\u0281"},
    {"etc", U"cdgkn\u0272\u0273\u014b\u0274r\u0279\u027b\u027es\u0283\u03b8\u00f0jz\u0292t\u0261"},
    {"WQ", U"w\u028d"},
    {"MBP", U"mbp\u02a7\u02a4\u02a6\u02a3"},
    {"L", U"l\u026b\u028e"},
    {"FV", U"fv\u0271\u028b\u0278"},
};

// Turns the rows around into one entry per phoneme. emplace keeps an entry that exists, so a
// phoneme put in two rows would get the viseme of the earlier row.
std::unordered_map<char32_t, std::string> buildVisemes()
{
  std::unordered_map<char32_t, std::string> map;
  for (const VisemeRow& row : kVisemes)
    for (char32_t p : row.phonemes) map.emplace(p, row.viseme);
  return map;
}

// Collects the keys of every language's table and drops the expansions. Shared keys merge: "Mar."
// is March in English and Mardi in French, but is held once.
std::unordered_set<std::string> buildAbbreviations(
    const std::unordered_map<std::string, AbbreviationTable>& tables)
{
  std::unordered_set<std::string> all;
  for (const auto& [language, table] : tables)
    for (const auto& [abbreviation, expansion] : table) all.insert(abbreviation);
  return all;
}

}  // namespace

// Must stay below kVisemes, whose strings are built at start-up: objects of one file are built in
// the order written.
const std::unordered_map<char32_t, std::string> phonemeToVisemeMap = buildVisemes();

// The inner tables are vectors, so expandAbbreviations applies the pairs in the order written
// here. A name mapped to itself, such as "May", leaves the text unchanged.
const std::unordered_map<std::string, AbbreviationTable> ABBR_MAP = {
    {"en",
     {
         {"M.", "Mister"},      {"Mr.", "Mister"},     {"Mrs.", "Missus"},
         {"Ms.", "Miss"},       {"Dr.", "Doctor"},     {"Prof.", "Professor"},
         {"St.", "Saint"},      {"Co.", "Company"},    {"Inc.", "Incorporated"},
         {"Jan.", "January"},   {"Feb.", "February"},  {"Mar.", "March"},
         {"Apr.", "April"},     {"May", "May"},        {"Jun.", "June"},
         {"Jul.", "July"},      {"Aug.", "August"},    {"Sep.", "September"},
         {"Oct.", "October"},   {"Nov.", "November"},  {"Dec.", "December"},
         {"Mon.", "Monday"},    {"Tue.", "Tuesday"},   {"Wed.", "Wednesday"},
         {"Thu.", "Thursday"},  {"Fri.", "Friday"},    {"Sat.", "Saturday"},
         {"Sun.", "Sunday"},    {"etc.", "et cetera"},
     }},
    {"fr",
     {
         {"M.", "Monsieur"},          {"Mme.", "Madame"},      {"Mlle.", "Mademoiselle"},
         {"Dr.", "Docteur"},          {"Pr.", "Professeur"},   {"St.", "Saint"},
         {"Ste.", "Sainte"},          {"Cie", "Compagnie"},    {"Co.", "Compagnie"},
         {"Janv.", "Janvier"},        {"F\u00e9v.", "F\u00e9vrier"},
         {"Mars", "Mars"},            {"Avr.", "Avril"},       {"Mai", "Mai"},
         {"Juin", "Juin"},            {"Juil.", "Juillet"},    {"Ao\u00fbt", "Ao\u00fbt"},
         {"Sept.", "Septembre"},      {"Oct.", "Octobre"},     {"Nov.", "Novembre"},
         {"D\u00e9c.", "D\u00e9cembre"},
         {"Lun.", "Lundi"},           {"Mar.", "Mardi"},       {"Mer.", "Mercredi"},
         {"Jeu.", "Jeudi"},           {"Ven.", "Vendredi"},    {"Sam.", "Samedi"},
         {"Dim.", "Dimanche"},        {"etc.", "et cetera"},
     }},
};

// Built after ABBR_MAP: both live in this file, which fixes the order.
const std::unordered_set<std::string> ABBREVIATIONS = buildAbbreviations(ABBR_MAP);

const std::string& visemeOf(char32_t phoneme)
{
  // Static, because a reference to it is returned and must outlive the call.
  static const std::string rest = "rest";
  auto it = phonemeToVisemeMap.find(phoneme);
  return it == phonemeToVisemeMap.end() ? rest : it->second;
}

// The language code must match exactly: "en" finds its table, "en-us" gives null. The pointer
// leads into a constant map, so callers may keep it.
const AbbreviationTable* abbreviationsOf(const std::string& language)
{
  auto it = ABBR_MAP.find(language);
  return it == ABBR_MAP.end() ? nullptr : &it->second;
}

// The set is keyed by std::string, so the view is copied for the lookup. Case and the period
// count: "Dr." is found, "dr." is not.
bool isAbbreviation(std::string_view text) { return ABBREVIATIONS.count(std::string(text)) != 0; }

}  // namespace speech
