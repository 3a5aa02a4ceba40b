// Texts a script hands the speech plug-in (_SetSpeechText, _AddSpeechText)
// through the speaker's text preparation, step by step as its synthesis
// thread takes them: whole sentences pulled from the pending text and
// normalised; set text flushed once no sentence is left; added text kept
// for its sentence end until the wait for it runs out, then said up to its
// first end or, without one, whole and without its tags; each sentence's
// tags parsed and the reserved ones applied to the voice's settings, which
// a pass puts back at its end. The synthesiser is not run: what it would be
// handed is checked.
//
// Input: a voice byte (bits 0-1: the voice's language, "en", "fr", "de" or
// none; bit 2: the voice names three speakers), then commands, each a mode
// byte (bit 0: set, else add; bit 1: the wait for a sentence end runs out
// after it) and the text up to the next NUL byte, as a script string
// reaches the plug-in. After the last command every wait runs out.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>

#include "fuzz/fuzz_support.h"
#include "plugins/speech/piper.h"
#include "plugins/speech/speech_text.h"

namespace {

// Inputs beyond this are not fed: pulling many sentences and expanding
// many abbreviations take time that grows with the square of the text.
constexpr size_t kMaxInput = 48 << 10;

const char* const kLanguages[] = {"en", "fr", "de", ""};

void checkTrimmed(const std::string& text)
{
  if (!text.empty() && (speech::isInvisibleChar(static_cast<unsigned char>(text.front())) ||
                        speech::isInvisibleChar(static_cast<unsigned char>(text.back()))))
    abort();
}

size_t sentenceEnd(const std::string& text)
{
  const size_t end = speech::findSentenceEnd(text);
  if (end != speech::kNoSentenceEnd && (end == 0 || end > text.size())) abort();
  return end;
}

// What a flush keeps: the text less its last unfinished tag and a "]" in
// front.
std::string flushed(const std::string& text)
{
  const std::string out = speech::sanitizeBufferForFlush(text);
  if (out.size() > text.size() || text.compare(text[0] == ']' ? 1 : 0, out.size(), out) != 0) abort();
  return out;
}

class Speaker {
 public:
  explicit Speaker(uint8_t voiceByte) : language_(kLanguages[voiceByte & 3])
  {
    if (voiceByte & 4) model_.speakerIds = std::map<std::string, piper::SpeakerId>{{"alice", 0}, {"bob", 1}, {"carol", 2}};
  }

  void command(bool set, const std::string& text, bool waitRunsOut)
  {
    if (set) {
      endPass();  // new text ends the pass under way
      buffer_.clear();
      buffer_.append(text);
      appendMode_ = false;
    } else {
      appendMode_ = true;
      buffer_.append(text);
    }
    if (!inPass_) {
      inPass_ = true;
      saved_ = synthesis_;
    }
    run(waitRunsOut);
  }
  void finish()
  {
    if (inPass_) run(true);
    buffer_.take();
  }

 private:
  void run(bool waitRunsOut)
  {
    for (;;) {
      const std::string sentence = buffer_.pullSentence(language_);
      if (!sentence.empty()) {
        speak(sentence);
        continue;
      }
      if (!appendMode_) {
        const std::string all = buffer_.take();
        if (!all.empty()) {
          const std::string clean = flushed(all);
          if (!clean.empty()) speak(speech::preprocessSentence(clean, language_));
        }
        endPass();
        return;
      }
      if (!waitRunsOut) return;  // the pass waits for more text
      const std::string all = buffer_.take();
      if (!all.empty()) {
        const std::string clean = flushed(all);
        const size_t end = sentenceEnd(clean);
        if (end == speech::kNoSentenceEnd || end >= clean.size()) {
          const std::string rest = speech::strtrim(speech::withoutTags(clean));
          checkTrimmed(rest);
          if (!rest.empty()) speak(speech::preprocessSentence(rest, language_));
        } else {
          speak(speech::preprocessSentence(clean.substr(0, end), language_));
          buffer_.append(clean.substr(end));
        }
      }
      endPass();
      return;
    }
  }

  // The pass's settings back; its speaker only where the voice has it.
  void endPass()
  {
    if (!inPass_) return;
    inPass_ = false;
    const piper::SpeakerId speaker = saved_.speakerId.value_or(0);
    if (model_.speakerIds && static_cast<piper::SpeakerId>(model_.speakerIds->size()) > speaker)
      synthesis_.speakerId = speaker;
    synthesis_.lengthScale = saved_.lengthScale;
    synthesis_.noiseScale = saved_.noiseScale;
    synthesis_.noiseW = saved_.noiseW;
    synthesis_.sentencePauseSeconds = saved_.sentencePauseSeconds;
  }

  // What the speaker does with a sentence before the synthesiser: its tags
  // applied or kept for their events, the plain text checked.
  void speak(const std::string& s)
  {
    if (s.empty()) return;
    sentenceEnd(s);
    try {
      std::string plain;
      const auto segments = speech::parseTagsAndText(s);
      if (segments.size() > 1) abort();
      for (const speech::ParsedSegment& segment : segments) {
        for (const speech::ParsedTag& tag : segment.tags) {
          if (tag.name.empty() || tag.position >= s.size() || s[tag.position] != '[') abort();
          checkTrimmed(tag.name);
          checkTrimmed(tag.value);
          speech::applyReservedTag(tag, synthesis_, model_);
        }
        plain += segment.text;
      }
      if (synthesis_.noiseW < -1.5f || synthesis_.noiseW > 1.5f) abort();
      if (std::isnan(synthesis_.lengthScale)) abort();
      if (synthesis_.speakerId && (!model_.speakerIds || *synthesis_.speakerId < 0 ||
                                   *synthesis_.speakerId >= static_cast<piper::SpeakerId>(model_.speakerIds->size())))
        abort();
      const std::string trimmed = speech::strtrim(plain);
      checkTrimmed(trimmed);
      if (trimmed.empty()) return;  // tags alone: only their events
      if (plain.size() > s.size()) abort();
    } catch (const std::exception&) {
      // A tag value that is no number drops its sentence, with the
      // exception's text in the log.
    }
  }

  std::string language_;
  speech::StringBuffer buffer_;
  bool appendMode_ = false;
  bool inPass_ = false;
  piper::SynthesisConfig synthesis_, saved_;
  piper::ModelConfig model_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  FZquiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || size > kMaxInput) return 0;
  FZonVmStack([&] {
    Speaker speaker(data[0]);
    size_t at = 1;
    while (at < size) {
      const uint8_t mode = data[at++];
      const std::string text = FZtext(data + at, size - at);
      at += text.size() + 1;  // past its NUL
      speaker.command(mode & 1, text, mode & 2);
    }
    speaker.finish();
  });
  return 0;
}
