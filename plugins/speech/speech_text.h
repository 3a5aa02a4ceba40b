// Text preparation for speaking: the pending-text buffer that whole
// sentences are pulled from, the sentence-end rule, the tags scripts write
// into spoken text ("[name=value]") and the rewriting of plain text into
// speakable text. Text is bytes (UTF-8 in practice): every test here is a
// byte test.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "plugins/speech/piper.h"

namespace speech {

struct ParsedTag {
  std::string name;
  std::string value;
  uint64_t position = 0;  // index of the tag's "[" in the parsed text
};

struct ParsedSegment {
  std::vector<ParsedTag> tags;  // in the order met
  std::string text;             // the plain text around them
};

// Tag names with a built-in effect on the voice; any other is a custom tag.
extern const std::unordered_set<std::string> reservedTags;

constexpr size_t kNoSentenceEnd = static_cast<size_t>(-1);

// The pending text of one speaker: appended or replaced by the VM thread,
// cut into sentences by the synthesis thread. Every access holds `mutex`.
class StringBuffer {
 public:
  // The next complete sentence, normalised and removed; empty when none is
  // complete (or its tags are not closed yet).
  std::string pullSentence(const std::string& language);

  void append(const std::string& text);
  void clear();
  std::string take();  // the whole text; the buffer is left empty
  bool empty();

 private:
  std::mutex mutex_;
  std::string buffer_;
};

bool isInvisibleChar(unsigned char c);
// Index just past the first sentence end, or kNoSentenceEnd.
size_t findSentenceEnd(const std::string& text);
// Without an unfinished tag at the end and a stray "]" at the start.
std::string sanitizeBufferForFlush(const std::string& text);
std::string strtrim(const std::string& text);
// Every bracketed part removed, an open one to the end: added text said
// without a sentence end loses its tags so.
std::string withoutTags(const std::string& text);
// Tags kept as written, the plain text around them through preprocessText.
std::string preprocessSentence(const std::string& sentence, const std::string& language);
std::string preprocessText(const std::string& text, const std::string& language);
// At most one segment: all tags and all plain text.
std::vector<ParsedSegment> parseTagsAndText(const std::string& text);

// Applies a reserved tag to the voice's settings; false (nothing changed)
// for a custom tag. A value that is no number, or out of its type's range,
// throws std::invalid_argument / std::out_of_range ("stof", "stoi").
bool applyReservedTag(const ParsedTag& tag, piper::SynthesisConfig& synthesis, const piper::ModelConfig& model);

// The length scale of a rate: 1 - 0.1 rate, and 0 from 10 on.
float lengthScaleOfRate(float rate);

}  // namespace speech
