// What the speech library's tests share: a capture of spdlog's default
// logger, espeak-ng's data directory for the target, the heap in use, voice
// files, speech made with espeak-ng and sox, and small recognition models.
#pragma once
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KIVO_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIVO_TEST_ASAN 1
#endif
#endif
#if KIVO_TEST_ASAN
// AddressSanitizer's own (GCC ships no header declaring it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "plugins/speech/piper.h"
#include "tests/support/log_capture.h"
#include "tests/support/spawn.h"

// Lines of spdlog's default logger (debug and up) while it lives; the
// logger it replaced comes back afterwards.
class SpdlogCapture {
 public:
  struct Line {
    spdlog::level::level_enum level;
    std::string text;
  };

  SpdlogCapture() : saved_(spdlog::default_logger())
  {
    sink_ = std::make_shared<Sink>();
    auto logger = std::make_shared<spdlog::logger>("speech-test", sink_);
    logger->set_level(spdlog::level::debug);
    spdlog::set_default_logger(logger);
  }
  ~SpdlogCapture() { spdlog::set_default_logger(saved_); }

  std::vector<Line> lines() const
  {
    std::lock_guard<std::mutex> lock(sink_->linesLock);
    return sink_->lines;
  }
  // How many lines at this level read exactly `text`.
  int count(spdlog::level::level_enum level, const std::string& text) const
  {
    int n = 0;
    for (const Line& l : lines()) n += l.level == level && l.text == text;
    return n;
  }
  std::vector<std::string> at(spdlog::level::level_enum level) const
  {
    std::vector<std::string> out;
    for (const Line& l : lines())
      if (l.level == level) out.push_back(l.text);
    return out;
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    mutable std::mutex linesLock;
    std::vector<Line> lines;
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
      std::lock_guard<std::mutex> lock(linesLock);
      lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}
  };
  std::shared_ptr<spdlog::logger> saved_;
  std::shared_ptr<Sink> sink_;
};

// espeak-ng's data for the test runs: Debian's own (an empty path) but on
// armhf, whose 32-bit readdir under qemu-user lists nothing on this
// machine's ext4: there a copy on tmpfs, made once and then shared.
inline std::string speechDataDir()
{
#if defined(__arm__) && !defined(__aarch64__)
  static const std::string dir = [] {
    const std::string target = "/dev/shm/kivo-espeak-ng-data-armhf";
    if (access((target + "/phontab").c_str(), R_OK) == 0) return target;
    const std::string part = target + ".part." + std::to_string(getpid());
    // The rename makes the copy appear whole; a helper that loses the race
    // drops its own.
    std::string command = "cp -r /usr/lib/arm-linux-gnueabihf/espeak-ng-data " + part + " && (mv -T " + part +
                          " " + target + " 2>/dev/null || rm -rf " + part + ")";
    int status;
    TSrunCommand(command, &status);
    if (status != 0) return std::string();
    return target;
  }();
  return dir;
#else
  return std::string();
#endif
}

// Bytes in use on the process's heap, every library's blocks included:
// AddressSanitizer's count when it runs, glibc's otherwise.
inline size_t heapInUse()
{
#if KIVO_TEST_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// A voice on disk: an empty model file and its configuration beside it.
struct VoiceFiles {
  std::string dir;
  std::string model;
  explicit VoiceFiles(const std::string& json, const std::string& name = "voice")
      : dir(makeTempDir("speech-voice")), model(dir + "/" + name + ".onnx")
  {
    writeFile(model, "");
    writeFile(model + ".json", json);
  }
  ~VoiceFiles() { removeTree(dir); }
  VoiceFiles(const VoiceFiles&) = delete;
  VoiceFiles& operator=(const VoiceFiles&) = delete;
};

// Debian's recognition model: the acoustic model, dictionary and LM.
constexpr const char* kDebianAcousticDir = "/usr/share/pocketsphinx/model/en-us";

// Speech of `text` as 16 kHz 16-bit mono bytes, with 0.5 s of silence
// before and 1 s after, spoken by espeak-ng at 140 words a minute.
inline std::string speechAudio(const std::string& dir, const std::string& text)
{
  std::string wav = dir + "/speech.wav", raw = dir + "/speech.raw";
  std::string cmd = "espeak-ng -v en-us -s 140 -w " + wav + " '" + text + "' && sox " + wav +
                    " -r 16000 -c 1 -b 16 -e signed-integer -t raw " + raw + " pad 0.5 1";
  int status;
  TSrunCommand(cmd, &status);
  if (status != 0) return "";
  return readFile(raw);
}

// A model directory: Debian's acoustic model by a link, a dictionary of the
// words cut from Debian's and a small hand-written language model.
struct SmallModel {
  std::string dir;
  SmallModel(const std::vector<std::string>& words, const std::vector<std::string>& sentences)
      : dir(makeTempDir("speech-model"))
  {
    symlink((std::string(kDebianAcousticDir) + "/en-us").c_str(), (dir + "/en-us").c_str());
    std::string pattern;
    for (const std::string& w : words) pattern += (pattern.empty() ? "" : "|") + w;
    TSrunCommand("grep -E '^(" + pattern + ")(\\([0-9]+\\))? ' " + kDebianAcousticDir +
        "/cmudict-en-us.dict > " + dir + "/words.dict");
    // Unigrams of every word, bigrams of the sentences.
    std::vector<std::string> bigrams;
    for (const std::string& s : sentences) {
      std::istringstream in("<s> " + s + " </s>");
      std::string a, b;
      in >> a;
      while (in >> b) bigrams.push_back(a + " " + b), a = b;
    }
    std::ostringstream lm;
    lm << "\\data\\\nngram 1=" << words.size() + 2 << "\nngram 2=" << bigrams.size() << "\n\n\\1-grams:\n";
    lm << "-1.0 </s> 0\n-99 <s> -0.5\n";
    for (const std::string& w : words) lm << "-3.0 " << w << " -2.0\n";
    lm << "\n\\2-grams:\n";
    for (const std::string& b : bigrams) lm << "-0.05 " << b << "\n";
    lm << "\n\\end\\\n";
    writeFile(dir + "/words.lm", lm.str());
  }
  ~SmallModel() { removeTree(dir); }
};
