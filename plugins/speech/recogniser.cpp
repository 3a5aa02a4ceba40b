#include "plugins/speech/recogniser.h"

#include <dirent.h>
#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/jsgf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/log.h"

namespace {

// The phones of the US English model: "[unk]" is a loop of them.
const char* const kPhones[] = {"AA", "AE", "AH", "AO", "AW", "AY", "B",  "CH", "D",  "DH",
                               "EH", "ER", "EY", "F",  "G",  "HH", "IH", "IY", "JH", "K",
                               "L",  "M",  "N",  "NG", "OW", "OY", "P",  "R",  "S",  "SH",
                               "T",  "TH", "UH", "UW", "V",  "W",  "Y",  "Z",  "ZH"};
const char kUnkPrefix[] = "unk-phone-";

bool endsWith(const std::string& s, const char* suffix)
{
  size_t n = strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool isDir(const std::string& p)
{
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct ModelFiles {
  std::string hmm, dict, lm;
};

bool findModelFiles(const std::string& directory, ModelFiles& out)
{
  std::string base = directory.empty() ? "." : directory;
  DIR* d = opendir(base.c_str());
  if (!d) return false;
  int hmms = 0, dicts = 0, lms = 0;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = base + "/" + name;
    if (isDir(path)) {
      struct stat st;
      if (stat((path + "/mdef").c_str(), &st) == 0) hmms++, out.hmm = path;
    } else if (endsWith(name, ".dict")) {
      dicts++, out.dict = path;
    } else if (!endsWith(name, "-phone.lm.bin") &&
               (endsWith(name, ".lm.bin") || endsWith(name, ".lm") || endsWith(name, ".arpa"))) {
      lms++, out.lm = path;
    }
  }
  closedir(d);
  return hmms == 1 && dicts == 1 && lms == 1;
}

// pocketsphinx opens the model's files itself, and its open of a FIFO would
// wait for a writer for ever: a model with anything there but regular files
// (and the acoustic model's folders) is no model. What is missing is left
// to pocketsphinx, which reports it.
bool regularModelFiles(const ModelFiles& files)
{
  auto regular = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || kivo_regular_file(path.c_str());
  };
  bool all = regular(files.dict) && regular(files.lm);
  DIR* d = opendir(files.hmm.c_str());
  if (!d) return all;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." && !regular(files.hmm + "/" + name)) all = false;
  }
  closedir(d);
  return all;
}

// Words of the dictionary carry alternatives as "word(2)".
std::string baseWord(const char* w)
{
  std::string s = w;
  size_t p = s.find('(');
  if (p != std::string::npos && p > 0 && s.back() == ')') s.resize(p);
  return s;
}

// ps_lookup_word answers a copy of the pronunciation, or null.
bool inDictionary(ps_decoder_t* ps, const char* word)
{
  char* pron = ps_lookup_word(ps, word);
  ckd_free(pron);
  return pron != nullptr;
}

bool isUnkWord(const std::string& w) { return w.rfind(kUnkPrefix, 0) == 0; }

// Silences, noises and the grammar's null transitions ("(NULL)").
bool isFiller(const std::string& w)
{
  return w.empty() || w[0] == '<' || w[0] == '[' || w[0] == '+' || w[0] == '(';
}

class PocketsphinxRecogniser final : public Recogniser {
 public:
  explicit PocketsphinxRecogniser(ps_decoder_t* ps) : ps_(ps) { ps_start_utt(ps_); }
  ~PocketsphinxRecogniser() override
  {
    ps_end_utt(ps_);
    ps_free(ps_);
  }

  int acceptWaveform(const char* bytes, int length) override
  {
    // Whole samples only; the caller keeps the queue aligned.
    std::vector<int16_t> samples(length / 2);
    if (!samples.empty()) memcpy(samples.data(), bytes, samples.size() * 2);
    ps_process_raw(ps_, samples.data(), samples.size(), FALSE, FALSE);
    bool inSpeech = ps_get_in_speech(ps_);
    bool ended = wasInSpeech_ && !inSpeech;
    wasInSpeech_ = inSpeech;
    if (!ended) return 0;
    ps_end_utt(ps_);
    pendingFinal_ = resultJson();
    hasPendingFinal_ = true;
    ps_start_utt(ps_);
    return 1;
  }

  std::string partialResult() override
  {
    int32 score = 0;
    const char* hyp = ps_get_hyp(ps_, &score);
    return nlohmann::json{{"partial", cleanHyp(hyp)}}.dump();
  }

  std::string finalResult() override
  {
    if (hasPendingFinal_) {
      hasPendingFinal_ = false;
      return std::move(pendingFinal_);
    }
    ps_end_utt(ps_);
    std::string r = resultJson();
    ps_start_utt(ps_);
    wasInSpeech_ = false;
    return r;
  }

  void reset() override
  {
    ps_end_utt(ps_);
    hasPendingFinal_ = false;
    wasInSpeech_ = false;
    ps_start_utt(ps_);
  }

  void setGrm(const std::string& grammar) override
  {
    nlohmann::json entries = nlohmann::json::parse(grammar, nullptr, false);
    if (!entries.is_array()) {
      MMechostr(16, "Speech recognition: grammar is not a JSON array\n");
      return;
    }
    std::string alternatives;
    bool unk = false;
    for (const auto& e : entries) {
      if (!e.is_string()) continue;
      std::string entry = e.get<std::string>();
      if (entry == "[unk]") {
        unk = true;
        continue;
      }
      bool known = !entry.empty();
      size_t i = 0;
      while (known && i < entry.size()) {
        size_t j = entry.find(' ', i);
        std::string w = entry.substr(i, j == std::string::npos ? std::string::npos : j - i);
        if (!w.empty() && !inDictionary(ps_, w.c_str())) known = false;
        i = j == std::string::npos ? entry.size() : j + 1;
      }
      if (!known) {
        MMechostr(16, "Speech recognition: \"%s\" is not in the dictionary; left out\n",
                  entry.c_str());
        continue;
      }
      if (!alternatives.empty()) alternatives += " | ";
      alternatives += entry;
    }
    std::string unkRule;
    if (unk) {
      for (const char* ph : kPhones) {
        std::string w = std::string(kUnkPrefix) + ph;
        if (!inDictionary(ps_, w.c_str())) ps_add_word(ps_, w.c_str(), ph, FALSE);
        if (!unkRule.empty()) unkRule += " | ";
        unkRule += "/1e-30/ " + w;
      }
    }
    std::string body;
    if (!alternatives.empty() && unk)
      body = "public <s> = (<w> | <unk>)+;\n<w> = " + alternatives + ";\n<unk> = " + unkRule + ";\n";
    else if (!alternatives.empty())
      body = "public <s> = (<w>)+;\n<w> = " + alternatives + ";\n";
    else if (unk)
      body = "public <s> = (<unk>)+;\n<unk> = " + unkRule + ";\n";
    else
      return;
    std::string jsgf = "#JSGF V1.0;\ngrammar kivo;\n" + body;
    ps_end_utt(ps_);
    // ps_set_jsgf_string keeps the parsed grammar for ever: build the
    // network here and free the grammar.
    if (jsgf_t* g = jsgf_parse_string(jsgf.c_str(), nullptr)) {
      if (jsgf_rule_t* rule = jsgf_get_public_rule(g)) {
        fsg_model_t* fsg = jsgf_build_fsg(g, rule, ps_get_logmath(ps_), 6.5f);
        if (fsg && ps_set_fsg(ps_, "kivo", fsg) == 0) ps_set_search(ps_, "kivo");
        if (fsg) fsg_model_free(fsg);
      }
      jsgf_grammar_free(g);
    }
    hasPendingFinal_ = false;
    wasInSpeech_ = false;
    ps_start_utt(ps_);
  }

 private:
  // The hypothesis without fillers, alternatives marked as base words and a
  // run of phone pseudo-words as one "[unk]".
  std::string cleanHyp(const char* hyp)
  {
    std::string out;
    if (!hyp) return out;
    std::string h = hyp;
    size_t i = 0;
    bool lastUnk = false;
    while (i < h.size()) {
      size_t j = h.find(' ', i);
      if (j == std::string::npos) j = h.size();
      std::string w = baseWord(h.substr(i, j - i).c_str());
      i = j + 1;
      if (isFiller(w)) continue;
      bool isUnk = isUnkWord(w);
      if (isUnk && lastUnk) continue;
      lastUnk = isUnk;
      if (!out.empty()) out += ' ';
      out += isUnk ? "[unk]" : w;
    }
    return out;
  }

  std::string resultJson()
  {
    struct Word {
      std::string word;
      int start, end;  // frames of 10 ms
    };
    std::vector<Word> words;
    bool lastUnk = false;
    // Segments count frames from the start of the stream, the lattice from
    // the start of the utterance, where the first segment (silence or not)
    // begins.
    bool first = true;
    int utteranceStart = 0;
    for (ps_seg_t* seg = ps_seg_iter(ps_); seg; seg = ps_seg_next(seg)) {
      std::string w = baseWord(ps_seg_word(seg));
      int sf = 0, ef = 0;
      ps_seg_frames(seg, &sf, &ef);
      if (first) utteranceStart = sf, first = false;
      if (isFiller(w)) continue;
      bool isUnk = isUnkWord(w);
      if (isUnk && lastUnk && !words.empty()) {
        words.back().end = ef;
        continue;
      }
      lastUnk = isUnk;
      words.push_back({isUnk ? "[unk]" : w, sf, ef});
    }
    // The best path again, now with the links' posteriors.
    ps_get_prob(ps_);
    ps_lattice_t* dag = ps_get_lattice(ps_);
    nlohmann::json result = nlohmann::json::array();
    std::string text;
    for (const Word& w : words) {
      int middle = (w.start + w.end) / 2 - utteranceStart;
      double conf = dag ? latticeConfidence(dag, w.word, middle) : 0.0;
      result.push_back(
          {{"word", w.word}, {"start", w.start / 100.0}, {"end", w.end / 100.0}, {"conf", conf}});
      if (!text.empty()) text += ' ';
      text += w.word;
    }
    return nlohmann::json{{"text", text}, {"result", result}}.dump();
  }

  // A word's confidence: the posteriors of its links in the lattice that
  // span its middle frame, summed (links of one word over one frame lie on
  // different paths). Every phone pseudo-word counts as "[unk]".
  static double latticeConfidence(ps_lattice_t* dag, const std::string& word, int frame)
  {
    logmath_t* lmath = ps_lattice_get_logmath(dag);
    bool unk = word == "[unk]";
    double sum = 0;
    for (ps_latnode_iter_t* n = ps_latnode_iter(dag); n; n = ps_latnode_iter_next(n)) {
      ps_latnode_t* node = ps_latnode_iter_node(n);
      const char* w = ps_latnode_baseword(dag, node);
      if (!w || !(unk ? isUnkWord(w) : word == w)) continue;
      // A link carries the word of the node it leaves.
      for (ps_latlink_iter_t* l = ps_latnode_exits(node); l; l = ps_latlink_iter_next(l)) {
        ps_latlink_t* link = ps_latlink_iter_link(l);
        int16 sf = 0;
        int ef = ps_latlink_times(link, &sf);
        if (sf <= frame && frame <= ef) sum += logmath_exp(lmath, ps_latlink_prob(dag, link, nullptr));
      }
    }
    return std::min(sum, 1.0);
  }

  ps_decoder_t* ps_;
  bool wasInSpeech_ = false;
  bool hasPendingFinal_ = false;
  std::string pendingFinal_;
};

class PocketsphinxModel final : public RecogniserModel {
 public:
  explicit PocketsphinxModel(ModelFiles files) : files_(std::move(files)) {}
  std::unique_ptr<Recogniser> newRecogniser(float sampleRate) override
  {
    ps_decoder_t* ps = start(sampleRate);
    if (!ps) return nullptr;
    return std::make_unique<PocketsphinxRecogniser>(ps);
  }
  ps_decoder_t* start(float sampleRate)
  {
    std::string rate = std::to_string(static_cast<int>(sampleRate));
    // sphinxbase writes its own log to stderr: off.
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", files_.hmm.c_str(), "-dict",
                                   files_.dict.c_str(), "-lm", files_.lm.c_str(), "-samprate",
                                   rate.c_str(), "-logfn", "/dev/null", nullptr);
    if (!config) return nullptr;
    ps_decoder_t* ps = ps_init(config);
    cmd_ln_free_r(config);
    return ps;
  }

 private:
  ModelFiles files_;
};

}  // namespace

std::unique_ptr<RecogniserModel> recogniserModelLoad(const std::string& directory)
{
  ModelFiles files;
  if (!findModelFiles(directory, files) || !regularModelFiles(files)) return nullptr;
  auto model = std::make_unique<PocketsphinxModel>(files);
  // The model is good when a decoder starts over it.
  ps_decoder_t* ps = model->start(16000.f);
  if (!ps) return nullptr;
  ps_free(ps);
  return model;
}
