// `Recognition`: audio fed as 16 kHz 16-bit mono bytes passes an energy gate
// calibrated on the first audio, with a 200 ms pre-roll, into a recogniser on
// a thread of its own; the thread posts start, partial, final and end events.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/speech/recogniser.h"

class Recognition {
 public:
  Recognition(const std::string& modelPath, const std::string& unused);
  Recognition();  // loads nothing: never runs
  using Clock = std::chrono::steady_clock;
  // Over a model of the caller's (tests use a scripted recogniser), and a
  // clock for the silence timeouts (tests step it themselves).
  explicit Recognition(std::unique_ptr<RecogniserModel> model,
                       std::function<Clock::time_point()> clock = Clock::now);
  ~Recognition();
  Recognition(const Recognition&) = delete;
  Recognition& operator=(const Recognition&) = delete;

  bool initializeObjects() const { return running_; }
  void fillAudioBuffer(const char* bytes, size_t length);
  void clearAudioBuffer();
  void AddWord(bool first, const std::string& word);
  void ResetWords();
  void setGrammarConfidence(float value);
  int getVolume() const { return -1; }
  void setVolume(float) {}

  // What tests read.
  bool calibrated() const { return calibrated_; }
  float noiseFloor();
  float speechThreshold() const { return speechThreshold_; }
  size_t queuedBytes();
  // Grammar rebuilds the thread has finished (queued audio dropped); audio
  // filled after a rebuild is kept.
  int grammarRebuilds() const { return rebuilds_; }
  // True until a rebuild that took the latest words has finished: words
  // added one by one may be taken by more than one rebuild.
  bool grammarPending() const { return builtVersion_ != wordsVersion_; }
  float grammarConfidence() const { return grammarConfidence_; }

  // The grammar text of a key-word list, as the recogniser gets it.
  static std::string grammarText(const std::vector<std::string>& words);

 private:
  struct AudioQueue {
    std::mutex lock;
    size_t capacity = 32768;
    size_t limit = 65536;
    std::vector<char> data;
    size_t length = 0;
    bool oddByte = false;  // a byte of a sample still to come
    char held = 0;
  };

  void start();
  void calibrate();
  void updateKeyWords();
  void cbThread();
  void feed(const char* chunk, size_t n, bool keyWordMode, float confidence,
            std::string& lastPartial, Clock::time_point& lastActivity,
            float& envelope, int& quietCount);
  void dropQueued();

  // Reads of the time the silence timeouts measure; waits use the real clock.
  std::function<Clock::time_point()> now_ = Clock::now;
  std::thread thread_;
  std::shared_mutex wordLock_;
  std::shared_mutex clearLock_;
  std::mutex waitMutex_;
  std::condition_variable audioReady_;
  std::vector<char> work_ = std::vector<char>(16384);
  std::atomic<bool> running_{false};
  std::unique_ptr<RecogniserModel> model_;
  std::unique_ptr<Recogniser> recogniser_;
  std::unique_ptr<AudioQueue> queue_;
  bool inUtterance_ = false;
  std::vector<std::string> keyWords_;
  std::atomic<bool> wordsChanged_{false};
  // Changes of the words (under wordLock_), the change the running rebuild
  // took, and the change the last finished rebuild took.
  std::atomic<int> wordsVersion_{0};
  int takenVersion_ = 0;
  std::atomic<int> builtVersion_{0};
  std::atomic<bool> clearRequested_{false};
  std::atomic<int> rebuilds_{0};
  float grammarConfidence_ = 0.85f;
  std::atomic<bool> calibrated_{false};
  float noiseFloor_ = 0.00012f;
  float lowestRejected_;
  int calibrationAttempts_ = 0;
  std::mutex calibrationLock_;
  std::atomic<bool> speaking_{false};
  std::atomic<float> speechThreshold_{0.00018f};
  size_t preRollCapacity_ = 6400;
  std::vector<char> preRoll_ = std::vector<char>(6400);
  size_t preRollPos_ = 0;
  bool preRollFlushed_ = false;
};

// Helpers of the recognition thread, exposed for tests.
std::string getValueFromJson(const std::string& json, const std::string& key);
float getFirstWordConfidence(const std::string& json);
std::string from_utf8(const std::string& text);
double computeBlockEnergy(const char* bytes, size_t length);
std::string recognitionCleanText(const std::string& json, const std::string& key);
