// The recogniser behind `Recognition`: a small interface with the calls the
// recognition thread makes, its pocketsphinx form, and the model it loads.
#pragma once
#include <memory>
#include <string>

class Recogniser {
 public:
  virtual ~Recogniser() = default;
  // Non-zero when the utterance is complete; the next one starts.
  virtual int acceptWaveform(const char* bytes, int length) = 0;
  virtual std::string partialResult() = 0;  // {"partial": ...}
  virtual std::string finalResult() = 0;    // {"text": ..., "result": [...]}
  virtual void reset() = 0;
  // A JSON array of words and phrases; "[unk]" stands for anything else.
  virtual void setGrm(const std::string& grammar) = 0;
  virtual void setWords(int) {}
  virtual void setPartialWords(int) {}
};

// What a `Recognition` loads: it makes recognisers.
class RecogniserModel {
 public:
  virtual ~RecogniserModel() = default;
  virtual std::unique_ptr<Recogniser> newRecogniser(float sampleRate) = 0;
};

// A pocketsphinx model directory: one subdirectory holding "mdef" (the
// acoustic model), one ".dict" file and one language model (".lm.bin",
// ".lm" or ".arpa", the phone model "-phone.lm.bin" aside). Null when the
// directory does not hold exactly that or a decoder does not start over it.
std::unique_ptr<RecogniserModel> recogniserModelLoad(const std::string& directory);
