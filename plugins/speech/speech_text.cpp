/*
 * Cuts pending text into sentences and makes them speakable. StringBuffer::pullSentence asks
 * findSentenceEnd for a cut, checks that the brackets before it balance, and hands that part to
 * preprocessSentence, which copies tags and sends the plain text between them through
 * preprocessText. parseTagsAndText separates tags from text, and applyReservedTag turns one such
 * tag into a voice setting. The buffer's mutex is the only lock; the other functions work on their
 * arguments and on constant tables. The rewriting steps run in a fixed order, and some depend on
 * what earlier ones have done.
 */
#include "plugins/speech/speech_text.h"

#include <regex>
#include <string_view>

#include "plugins/speech/speech_tables.h"

namespace speech {

// applyReservedTag has a branch for most of these names and treats the remaining ones as the
// silence tags. A name added here without a branch there would set the sentence pause.
const std::unordered_set<std::string> reservedTags = {
    "voice",      "voiceId",     "lengthScale",     "length_scale",     "rate",
    "noiseScale", "noise_scale", "noiseS",          "noiseWeight",      "noise_w",
    "noiseW",     "silenceDuration", "silence_duration", "silence",
};

namespace {

// Only candidates: findSentenceEnd still looks at what stands before a "." or ":".
bool isSentenceEndChar(char c) { return c == '.' || c == '!' || c == '?' || c == ':' || c == ';' || c == '\n'; }

// ASCII letters and digits only: bytes from 0x80 up are not alphanumeric.
bool isAsciiAlnum(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The length test comes first because compare throws when i lies past the end. Callers that
// subtract from an index must make sure it cannot wrap below zero.
bool at(const std::string& text, size_t i, std::string_view word)
{
  return i + word.size() <= text.size() && text.compare(i, word.size(), word) == 0;
}

// Whether a word stands in growing prefixes of one text, each byte searched
// once: every dot of a long text asks again.
struct WordInPrefix {
  std::string_view word;
  size_t from = 0;  // no occurrence starts before this
  bool found = false;
  // Successive calls must pass prefixes of the same text that never shrink, since earlier bytes
  // are not searched again. Once found, the answer stays true.
  bool in(std::string_view prefix)
  {
    if (found) return true;
    found = prefix.find(word, from) != std::string_view::npos;
    if (!found && prefix.size() >= word.size()) from = prefix.size() - word.size() + 1;
    return found;
  }
};

bool endsWithAbbreviation(std::string_view prefix)
{
  for (const std::string& a : ABBREVIATIONS)
    if (prefix.size() >= a.size() && prefix.compare(prefix.size() - a.size(), a.size(), a) == 0) return true;
  return false;
}

// Replaces whole words only, judged by the ASCII bytes on both sides: in English "Dr. Who" becomes
// "Doctor Who", while "Dr.X" stays. Later pairs of the table also run over the expansions of
// earlier ones.
void expandAbbreviations(std::string& text, const std::string& language)
{
  const AbbreviationTable* table = abbreviationsOf(language);
  if (table == nullptr) return;
  for (const auto& [abbreviation, expansion] : *table) {
    size_t pos = 0;
    while ((pos = text.find(abbreviation, pos)) != std::string::npos) {
      size_t after = pos + abbreviation.size();
      bool edgeBefore = pos == 0 || !isAsciiAlnum(text[pos - 1]);
      bool edgeAfter = after >= text.size() || !isAsciiAlnum(text[after]);
      if (edgeBefore && edgeAfter) {
        text.replace(pos, abbreviation.size(), expansion);
        // Going on after the expansion keeps a pair such as "May" to "May" from matching itself
        // for ever.
        pos += expansion.size();
      } else {
        pos = after;
      }
    }
  }
}

// `from` must not be empty, or find would succeed at every step and the loop would not end. The
// search resumes behind the inserted text, so `to` may contain `from`.
void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// "ex." in any case, where the byte before is no ASCII letter or digit:
// "Alex." and "complex." stay as written.
void expandEx(std::string& text)
{
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // The length test guards the two bytes read ahead.
    bool match = i + 3 <= text.size() && (text[i] == 'e' || text[i] == 'E') && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
                 text[i + 2] == '.' && (i == 0 || !isAsciiAlnum(text[i - 1]));
    if (match) {
      out += "example, ";
      i += 3;
    } else {
      out += text[i++];
    }
  }
  text.swap(out);
}

// Length of the well-formed UTF-8 sequence at i, or 0.
size_t utf8SequenceAt(const std::string& text, size_t i)
{
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b = byte(i);
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (b < 0x80) return 1;
  // C0 and C1 could only begin overlong forms of ASCII, so two-byte sequences start at C2.
  if (b >= 0xC2 && b <= 0xDF) n = 2;
  else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    // The narrowed bounds refuse overlong forms after E0 and F0, surrogates after ED, and code
    // points above U+10FFFF after F4.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return n;
}

// A byte 0x97 that is no part of a UTF-8 character is Windows-1252's em
// dash; inside a character ("×" is C3 97) it is left alone.
void replaceLoneEmDash(std::string& text)
{
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8SequenceAt(text, i);
    if (n == 0) {
      // Other stray bytes are kept. Moving on by a single byte lets the next well-formed character
      // be recognised.
      out += static_cast<unsigned char>(text[i]) == 0x97 ? '-' : text[i];
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  text.swap(out);
}

// Removes F0 9F x y with x in [lo, hi] and y in 80..BF.
void eraseEmoji(std::string& text, unsigned char lo, unsigned char hi)
{
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    if (i + 4 <= text.size() && b(i) == 0xF0 && b(i + 1) == 0x9F && b(i + 2) >= lo && b(i + 2) <= hi &&
        b(i + 3) >= 0x80 && b(i + 3) <= 0xBF) {
      i += 4;
    } else {
      out += text[i++];
    }
  }
  text.swap(out);
}

// "#word" becomes "hashtag word", a word being ASCII letters, digits and
// "_" (a regular expression's \w in the classic locale). Written out as a
// loop: a regular expression's matcher recurses once per byte of the word,
// so a long enough word would take the whole stack.
void expandHashtags(std::string& text)
{
  auto isWord = [](char c) { return isAsciiAlnum(c) || c == '_'; };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // A "#" with no word byte behind it stays: "#1" becomes "hashtag 1", but "# 1" and the end of
    // "C#" are left alone.
    if (text[i] == '#' && i + 1 < text.size() && isWord(text[i + 1])) {
      out += "hashtag ";
      for (++i; i < text.size() && isWord(text[i]); ++i) out += text[i];
    } else {
      out += text[i++];
    }
  }
  text.swap(out);
}

struct Rewrites {
  std::regex scheme{"https?://", std::regex::ECMAScript | std::regex::icase};
  std::regex web{"www\\.", std::regex::ECMAScript | std::regex::icase};
  std::regex marks{"[*`]", std::regex::ECMAScript};
  std::regex emoticon{"[:=;]['\\-]?[()\\[\\]{}DdPp]", std::regex::ECMAScript};
};

// The expressions are compiled once, on first use. The language makes that initialisation
// thread-safe, and afterwards they are only read.
const Rewrites& rewrites()
{
  static const Rewrites r;
  return r;
}

// Emits one piece of a sentence: tags as written, plain text normalised.
void emitPiece(std::string& out, const std::string& piece, bool inTag, const std::string& language)
{
  out += inTag ? piece : preprocessText(piece, language);
}

}  // namespace

// Bytes from 0x80 up are never in the set, so strtrim cannot cut into a UTF-8 character.
bool isInvisibleChar(unsigned char c) { return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0D || c == 0x20; }

// Scans from the left and skips candidates inside brackets. The three finders live as long as the
// scan because the prefixes they see only grow.
size_t findSentenceEnd(const std::string& text)
{
  WordInPrefix http{"http://"}, https{"https://"}, www{"www."};
  bool inTag = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '[') inTag = true;
    else if (c == ']') inTag = false;
    if (!isSentenceEndChar(c) || inTag) continue;
    bool end;
    if (c == ':') {
      if (i <= 3) end = true;
      else if (at(text, i - 4, "http:")) end = false;
      else if (i == 4) end = true;
      else end = !at(text, i - 5, "https:");
    } else if (c == '.') {
      std::string_view prefix(text.data(), i + 1);
      // Once a web address stands in the text, its dots end nothing.
      end = !endsWithAbbreviation(prefix) && !http.in(prefix) && !https.in(prefix) && !www.in(prefix);
    } else {
      end = true;
    }
    if (end) return i + 1;
  }
  return kNoSentenceEnd;
}

// An empty result for lack of a sentence or a closed tag leaves the buffer untouched, so the call
// can be repeated after more text is appended.
std::string StringBuffer::pullSentence(const std::string& language)
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (buffer_.empty()) return {};
  size_t end = findSentenceEnd(buffer_);
  if (end == kNoSentenceEnd) return {};
  std::string head = buffer_.substr(0, end);
  int depth = 0;
  for (char c : head) {
    if (c == '[') ++depth;
    else if (c == ']') --depth;
    // The sentence waits for its tag to close.
    if (depth < 0) return {};
  }
  // findSentenceEnd does not count nesting, so "[[a] b." gets this far with depth 1 and is held
  // back.
  if (depth != 0) return {};
  std::string result = preprocessSentence(head, language);
  // Erased only after the rewriting, so an exception there does not lose the text.
  buffer_.erase(0, end);
  return result;
}

void StringBuffer::append(const std::string& text)
{
  std::lock_guard<std::mutex> lock(mutex_);
  buffer_ += text;
}

void StringBuffer::clear()
{
  std::lock_guard<std::mutex> lock(mutex_);
  buffer_.clear();
}

// Reading and emptying happen under one lock, so text appended by another thread lands either in
// the result or in the buffer.
std::string StringBuffer::take()
{
  std::lock_guard<std::mutex> lock(mutex_);
  std::string out;
  out.swap(buffer_);
  return out;
}

bool StringBuffer::empty()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return buffer_.empty();
}

std::string sanitizeBufferForFlush(const std::string& text)
{
  std::string out = text;
  size_t open = out.rfind('[');
  // Only the last "[" matters: "Hi [rate=2" becomes "Hi ", while a tag closed after it stays.
  if (open != std::string::npos && out.find(']', open) == std::string::npos) out.erase(open);
  if (!out.empty() && out[0] == ']') out.erase(0, 1);
  return out;
}

// A "]" with no tag open is ordinary text: "a[x]b]" gives "ab]".
std::string withoutTags(const std::string& text)
{
  std::string out;
  bool inTag = false;
  for (char c : text) {
    if (c == '[') inTag = true;
    else if (c == ']' && inTag) inTag = false;
    else if (!inTag) out += c;
  }
  return out;
}

std::string strtrim(const std::string& text)
{
  size_t begin = 0, end = text.size();
  while (begin < end && isInvisibleChar(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && isInvisibleChar(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string preprocessSentence(const std::string& sentence, const std::string& language)
{
  std::string out, piece;
  bool inTag = false;
  for (char c : sentence) {
    if (c == '[') {
      // If a tag is still open when the next "[" comes, inTag is true and the unfinished tag is
      // copied as written.
      if (!piece.empty()) emitPiece(out, piece, inTag, language);
      piece = "[";
      inTag = true;
    } else if (c == ']') {
      piece += c;
      emitPiece(out, piece, inTag, language);
      piece.clear();
      inTag = false;
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) emitPiece(out, piece, inTag, language);
  return out;
}

// The order matters. The marks go before the emoticons, so ":*)" first becomes ":)" and is then
// removed; the UTF-8 em dash is replaced before the search for a lone 0x97 byte.
std::string preprocessText(const std::string& text, const std::string& language)
{
  const Rewrites& r = rewrites();
  std::string s = text;
  expandAbbreviations(s, language);
  s = std::regex_replace(s, r.scheme, "");
  s = std::regex_replace(s, r.web, "w,w,w.");
  expandEx(s);
  expandHashtags(s);
  replaceAll(s, "\xE2\x80\x94", "-");
  replaceLoneEmDash(s);
  replaceAll(s, "\xE2\x82\xAC", "Euro");
  s = std::regex_replace(s, r.marks, "");
  s = std::regex_replace(s, r.emoticon, "");
  eraseEmoji(s, 0x98, 0x99);
  eraseEmoji(s, 0x98, 0x9F);
  eraseEmoji(s, 0x9A, 0x9B);
  return s;
}

std::vector<ParsedSegment> parseTagsAndText(const std::string& text)
{
  ParsedSegment segment;
  std::string tag;
  bool inTag = false;
  uint64_t position = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '[') {
      position = i;
      tag.clear();  // an unfinished earlier tag is dropped
      inTag = true;
    } else if (c == ']') {
      if (!tag.empty()) {
        // The first "=" or space parts name from value: "rate=5" and "rate 5" both give "rate" and
        // "5". Without either, the value is empty.
        size_t split = tag.find_first_of("= ");
        std::string name = strtrim(split == std::string::npos ? tag : tag.substr(0, split));
        std::string value = split == std::string::npos ? std::string() : strtrim(tag.substr(split + 1));
        if (!name.empty()) segment.tags.push_back({name, value, position});
      }
      tag.clear();
      inTag = false;
    } else if (inTag) {
      tag += c;
    } else {
      segment.text += c;
    }
  }
  // A tag still open at the end is put back as plain text, bracket included.
  if (inTag) segment.text += "[" + tag;
  if (segment.text.empty() && segment.tags.empty()) return {};
  return {segment};
}

// A rate of 5 gives 0.5 and one of -5 gives 1.5. NaN fails the comparison and gives 0.
float lengthScaleOfRate(float rate) { return rate < 10 ? 1.0f - 0.1f * rate : 0.0f; }

bool applyReservedTag(const ParsedTag& tag, piper::SynthesisConfig& synthesis, const piper::ModelConfig& model)
{
  const std::string& n = tag.name;
  if (reservedTags.count(n) == 0) return false;
  if (n == "voice") {
    // An unknown speaker name changes nothing, yet the tag still counts as handled and is not
    // passed on as a custom one.
    if (model.speakerIds) {
      auto it = model.speakerIds->find(tag.value);
      if (it != model.speakerIds->end()) synthesis.speakerId = it->second;
    }
  } else if (n == "voiceId") {
    int id = std::stoi(tag.value);
    // The cast turns a negative id into a huge number, so the size test refuses it too.
    if (model.speakerIds && model.speakerIds->size() > static_cast<unsigned>(id)) synthesis.speakerId = id;
  } else if (n == "lengthScale" || n == "length_scale" || n == "rate") {
    synthesis.lengthScale = lengthScaleOfRate(std::stof(tag.value));
  } else if (n == "noiseScale" || n == "noise_scale" || n == "noiseS") {
    synthesis.noiseScale = std::stof(tag.value);
  } else if (n == "noiseWeight" || n == "noise_w" || n == "noiseW") {
    float w = std::stof(tag.value);
    synthesis.noiseW = w < -1.5f ? -1.5f : (w > 1.5f ? 1.5f : w);
  } else {
    synthesis.sentencePauseSeconds = std::stof(tag.value);
  }
  return true;
}

}  // namespace speech
