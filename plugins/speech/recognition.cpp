/*
 * Turns raw audio bytes into speech events, with the caller's side and the recognition thread
 * meeting at a locked queue. fillAudioBuffer appends whole samples and, until a noise floor is
 * accepted, tries to calibrate on what is queued; cbThread drains the queue in chunks, gates them
 * by energy and passes the loud ones through feed to the recogniser. Word changes and clears only
 * raise flags, which the thread acts on at the top of its loop, so after start the recogniser is
 * used by that thread alone. The gate, utterance and pre-roll state belongs to the thread as well,
 * and the destructor joins it before the recogniser and the model go.
 */
#include "plugins/speech/recognition.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <nlohmann/json.hpp>

#include "plugins/speech/speech_events.h"
#include "support/log.h"

namespace {

constexpr size_t kBlockBytes = 320;      // 10 ms
// Twenty blocks of 320 bytes, the least that holds one full averaging window; calibration with
// less would have no window to measure.
constexpr size_t kCalibrationBytes = 6400;
// Caps the audio one calibration looks at to 200 blocks, which is 2 seconds or 64000 bytes.
constexpr size_t kMaxBlocks = 200;
constexpr size_t kWindowBlocks = 20;
constexpr float kFloorMin = 0.00005f;
constexpr float kFloorMax = 0.0008f;
// 1024 samples, or 64 ms at 16 kHz: the step in which the gate decides and the recogniser is fed.
constexpr size_t kChunkBytes = 2048;

int16_t sampleAt(const char* p)
{
  // Little-endian on the wire, whatever the host.
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<int16_t>(static_cast<uint16_t>(u[0] | (u[1] << 8)));
}

void postEvent(int event, void* object, cbData* record = nullptr)
{
  speechPost(event, object, record);
}

// The recogniser speaks UTF-8 while event text is one byte per character, so the conversion
// happens here, once, for partial and final text alike.
cbData* textRecord(const std::string& utf8)
{
  cbData* d = new cbData;
  d->text = from_utf8(utf8);
  return d;
}

}  // namespace

// Mean of the squared samples, each scaled to -1..1: a steady sample of 16384 is 0.5, so the
// energy is 0.25. The length must be at least 2, since an empty block would divide zero by zero;
// the thread keeps to this because the queue holds whole samples and is never read while empty.
double computeBlockEnergy(const char* bytes, size_t length)
{
  size_t n = length / 2;
  double sum = 0;
  for (size_t i = 0; i < n; i++) {
    double s = sampleAt(bytes + 2 * i) / 32768.0;
    sum += s * s;
  }
  return sum / static_cast<double>(n);
}

std::string getValueFromJson(const std::string& json, const std::string& key)
{
  // Parsing with exceptions off yields a discarded value for malformed text. That value is not an
  // object, so bad JSON takes the same empty return as a missing key.
  nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
  if (!j.is_object()) return "";
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

// Reads "conf" of the first entry of "result" only; later words do not count. Anything missing or
// of another type gives 0, so with a positive confidence setting such a result is rejected in
// key-word mode.
float getFirstWordConfidence(const std::string& json)
{
  nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
  if (!j.is_object()) return 0.f;
  auto r = j.find("result");
  if (r == j.end() || !r->is_array() || r->empty()) return 0.f;
  const auto& first = (*r)[0];
  if (!first.is_object()) return 0.f;
  auto c = first.find("conf");
  if (c == first.end() || !c->is_number()) return 0.f;
  return c->get<float>();
}

std::string recognitionCleanText(const std::string& json, const std::string& key)
{
  std::string s = getValueFromJson(json, key);
  // Erases the five characters of each marker and then trims, so "[unk] stop [unk]" becomes "stop"
  // and a lone "[unk]" becomes empty, which feed treats as nothing heard. The search ends because
  // each pass shortens the text.
  for (size_t p; (p = s.find("[unk]")) != std::string::npos;) s.erase(p, 5);
  const char* ws = " \t\n\v\f\r";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// Converts UTF-8 to Latin-1, the reverse of what grammarText does to the words. C3 A9 becomes the
// single byte E9; curly quotes become plain ones; other characters above U+00FF are dropped.
std::string from_utf8(const std::string& text)
{
  std::string out;
  const size_t n = text.size();
  auto cont = [&](size_t i) {
    return i < n && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  size_t i = 0;
  while (i < n) {
    unsigned char c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      i++;
    } else if (c >= 0xC0 && c <= 0xDF) {
      if (i + 1 >= n) break;  // cut off
      if (cont(i + 1)) {
        unsigned cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
        // The lower bound rejects overlong forms, such as C1 81 for "A", and the upper one drops
        // what a single byte cannot hold.
        if (cp >= 0x80 && cp <= 0xFF) out += static_cast<char>(cp);
      }
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (i + 2 >= n) break;
      if (cont(i + 1) && cont(i + 2)) {
        unsigned cp = ((c & 0x0F) << 12) |
                      ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                      (static_cast<unsigned char>(text[i + 2]) & 0x3F);
        if (cp == 0x2018 || cp == 0x2019) out += '\'';
        else if (cp == 0x201C || cp == 0x201D) out += '"';
      }
      i += 3;
    } else {
      // Steps over one byte only. A four-byte character therefore vanishes whole: its lead byte
      // lands here and so does each of its three continuation bytes.
      i++;  // stray continuation or 0xF0-0xFF
    }
  }
  return out;
}

// Builds the array that setGrm receives: the words Stop and go give ["stop","go", "[unk]"], and an
// empty list gives []. Words come in as Latin-1, and only A to Z are lowered; an accented capital
// keeps its case.
std::string Recognition::grammarText(const std::vector<std::string>& words)
{
  // Each word as a JSON string: a quote or backslash in one word must not
  // make the whole grammar unreadable.
  std::string g = "[";
  for (size_t k = 0; k < words.size(); k++) {
    std::string utf8;
    for (char ch : words[k]) {
      unsigned char b = static_cast<unsigned char>(ch);
      if (b >= 'A' && b <= 'Z') b = b - 'A' + 'a';
      if (b >= 0x80) {
        // Two-byte UTF-8 for 0x80 to 0xFF: C9 becomes C3 89. The JSON library's dump throws on
        // invalid UTF-8, so raw high bytes must not reach it.
        utf8 += static_cast<char>(0xC0 | (b >> 6));
        utf8 += static_cast<char>(0x80 | (b & 0x3F));
      } else {
        utf8 += static_cast<char>(b);
      }
    }
    if (k) g += ",";
    g += nlohmann::json(utf8).dump();
  }
  if (!words.empty()) g += ", \"[unk]\"";
  g += "]";
  return g;
}

Recognition::Recognition() : lowestRejected_(FLT_MAX) {}

Recognition::Recognition(const std::string& modelPath, const std::string&)
    : lowestRejected_(FLT_MAX)
{
  // Keeps only the directory, with either kind of slash: "models/en/main.lm" gives "models/en". A
  // path without a slash gives an empty directory.
  size_t cut = modelPath.find_last_of("/\\");
  std::string directory = cut == std::string::npos ? std::string() : modelPath.substr(0, cut);
  model_ = recogniserModelLoad(directory);
  if (model_) recogniser_ = model_->newRecogniser(16000.0f);
  if (!recogniser_) {
    MMechostr(2, "Speech recognition failed to load model in %s\n", directory.c_str());
    // Without a recogniser no queue and no thread are made, so running_ stays false,
    // initializeObjects reports it, and later fills return at once.
    model_.reset();
    return;
  }
  start();
}

Recognition::Recognition(std::unique_ptr<RecogniserModel> model,
                         std::function<Clock::time_point()> clock)
    : now_(std::move(clock)), model_(std::move(model)), lowestRejected_(FLT_MAX)
{
  if (model_) recogniser_ = model_->newRecogniser(16000.0f);
  if (!recogniser_) {
    model_.reset();
    return;
  }
  start();
}

// The queue and running_ must be set before the thread exists: the loop uses the queue without a
// null check and leaves as soon as running_ is false.
void Recognition::start()
{
  queue_ = std::make_unique<AudioQueue>();
  queue_->data.resize(queue_->capacity);
  running_ = true;
  thread_ = std::thread([this] { cbThread(); });
}

Recognition::~Recognition()
{
  running_ = false;
  {
    // Taking and releasing the mutex closes a gap: the thread is then either before its check of
    // running_, and sees false, or already waiting, and gets the notification. Without it, the
    // wake could fall between the two.
    std::lock_guard<std::mutex> l(waitMutex_);
  }
  audioReady_.notify_all();
  if (thread_.joinable()) thread_.join();
  // Only after the join, since the thread uses the recogniser without a lock; the recogniser goes
  // before the model that made it.
  recogniser_.reset();
  model_.reset();
}

float Recognition::noiseFloor()
{
  std::lock_guard<std::mutex> l(calibrationLock_);
  return noiseFloor_;
}

size_t Recognition::queuedBytes()
{
  if (!queue_) return 0;
  std::lock_guard<std::mutex> l(queue_->lock);
  return queue_->length;
}

void Recognition::fillAudioBuffer(const char* bytes, size_t n)
{
  if (!queue_) return;
  if (n > 0) {
    AudioQueue& q = *queue_;
    std::lock_guard<std::mutex> l(q.lock);
    // Whole samples only: an odd byte waits for its partner, or every later
    // sample would be shifted by a byte.
    std::string in;
    if (q.oddByte) in += q.held;
    in.append(bytes, n);
    q.oddByte = in.size() % 2 != 0;
    if (q.oddByte) {
      q.held = in.back();
      in.pop_back();
    }
    size_t m = in.size();
    if (m > 0) {
      // When the new bytes would pass the limit, the whole backlog is dropped and the newest audio
      // kept: 60000 queued plus 8000 new exceeds 65536, so 8000 remain. A single fill above the
      // limit is still stored whole, the buffer growing for it.
      if (q.length + m > q.limit) q.length = 0;
      if (m > q.capacity - q.length) {
        q.capacity = std::max(2 * q.capacity, q.length + m);
        q.data.resize(q.capacity);
      }
      memcpy(q.data.data() + q.length, in.data(), m);
      q.length += m;
    }
  }
  if (!calibrated_) calibrate();
  audioReady_.notify_one();
}

// Runs on the filling caller's thread and works on a copy, so the queue lock is not held during
// the sums. It sees only bytes still queued, and with fewer than 6400 it returns without counting
// an attempt.
void Recognition::calibrate()
{
  std::vector<char> copy;
  {
    std::lock_guard<std::mutex> l(queue_->lock);
    size_t q = queue_->length;
    if (q < kCalibrationBytes) return;
    size_t k = std::min(q / kBlockBytes, kMaxBlocks);
    copy.assign(queue_->data.begin(), queue_->data.begin() + k * kBlockBytes);
  }
  size_t k = copy.size() / kBlockBytes;
  std::vector<double> block(k);
  for (size_t b = 0; b < k; b++) {
    double sum = 0;
    for (size_t s = 0; s < kBlockBytes / 2; s++) {
      double v = sampleAt(copy.data() + b * kBlockBytes + 2 * s) / 32768.0;
      sum += v * v;
    }
    // Divides by the 160 samples of a block, giving its mean energy.
    block[b] = sum * 0.00625;
  }
  double quietest = 0;
  // Slides a 200 ms window one block at a time and keeps the quietest mean, so speech in part of
  // the audio does not raise the floor as long as one window is quiet. At least 20 blocks are
  // present here, so the first window always exists.
  for (size_t w = 0; w + kWindowBlocks <= k; w++) {
    double sum = 0;
    for (size_t b = w; b < w + kWindowBlocks; b++) sum += block[b];
    double e = sum * 0.05;
    if (w == 0 || e < quietest) quietest = e;
  }
  float Q = static_cast<float>(quietest);
  calibrationAttempts_++;
  float accepted;
  if (Q < kFloorMin) {
    accepted = kFloorMin;
  } else if (Q <= kFloorMax) {
    accepted = Q;
  } else {
    // Too loud for a floor. Four such attempts are turned down; the fifth accepts the lowest value
    // seen in all of them, so constant noise cannot keep calibration going forever.
    lowestRejected_ = std::min(lowestRejected_, Q);
    if (calibrationAttempts_ > 4) {
      accepted = lowestRejected_;
      MMechostr(4, "Speech calibration: using fallback noise floor %f after %d attempts\n",
                accepted, calibrationAttempts_);
    } else {
      MMechostr(16, "Speech calibration: quietest region %f exceeds max acceptable %f (attempt %d)\n",
                Q, kFloorMax, calibrationAttempts_);
      return;
    }
  }
  std::lock_guard<std::mutex> l(calibrationLock_);
  noiseFloor_ = accepted;
  // The gate opens at one and a half times the floor: a quietest window of 0.0003 gives 0.00045,
  // and near silence, raised to 0.00005, gives 0.000075. Until then the gate uses the initial
  // threshold from the header.
  speechThreshold_ = 1.5f * accepted;
  calibrated_ = true;
}

// Only asks; the thread empties the queue and resets its own state on its next pass, because that
// state has no lock of its own.
void Recognition::clearAudioBuffer()
{
  std::unique_lock<std::shared_mutex> l(clearLock_);
  clearRequested_ = true;
}

void Recognition::AddWord(bool, const std::string& word)
{
  std::unique_lock<std::shared_mutex> l(wordLock_);
  keyWords_.push_back(word);
  // The count rises before the flag, so grammarPending is already true when the thread can see
  // that there is work.
  wordsVersion_++;
  wordsChanged_ = true;
}

void Recognition::ResetWords()
{
  std::unique_lock<std::shared_mutex> l(wordLock_);
  keyWords_.clear();
  wordsVersion_++;
  wordsChanged_ = true;
}

void Recognition::setGrammarConfidence(float value)
{
  std::unique_lock<std::shared_mutex> l(wordLock_);
  grammarConfidence_ = value;
}

// Runs on the recognition thread. The flag falls and the version is taken under the word lock, so
// a word added afterwards raises the flag again and causes another rebuild. An open utterance gets
// its end event first, since its recogniser state is about to be discarded.
void Recognition::updateKeyWords()
{
  std::unique_lock<std::shared_mutex> l(wordLock_);
  wordsChanged_ = false;
  takenVersion_ = wordsVersion_;
  std::string grammar = grammarText(keyWords_);
  if (inUtterance_) postEvent(RECOGNITION_END_CB, this);
  if (keyWords_.empty()) {
    if (model_) {
      recogniser_.reset();
      // With no words left, a new recogniser replaces the one that was given a grammar, and
      // recognition is open again.
      recogniser_ = model_->newRecogniser(16000.0f);
    }
  } else if (recogniser_) {
    recogniser_->reset();
    recogniser_->setGrm(grammar);
    recogniser_->setWords(1);
    recogniser_->setPartialWords(1);
  }
  inUtterance_ = false;
  speaking_ = false;
  preRollPos_ = 0;
  preRollFlushed_ = false;
}

// Leaves the held odd byte alone: its partner comes with the next fill, and forgetting it would
// shift the samples after it.
void Recognition::dropQueued()
{
  std::lock_guard<std::mutex> l(queue_->lock);
  queue_->length = 0;
}

// Gives one chunk to the recogniser and posts what follows from it. The local state of cbThread
// comes in by reference because a completed utterance must reset it together with the gate
// members.
void Recognition::feed(const char* chunk, size_t n, bool keyWordMode, float confidence,
                       std::string& lastPartial, Clock::time_point& lastActivity,
                       float& envelope, int& quietCount)
{
  if (!recogniser_) return;
  if (recogniser_->acceptWaveform(chunk, static_cast<int>(n)) == 0) {
    std::string partial = recognitionCleanText(recogniser_->partialResult(), "partial");
    // Posts a partial only when its text changed. The first non-empty one opens the utterance, so
    // the start event precedes its text.
    if (!partial.empty() && partial != lastPartial) {
      if (!inUtterance_) postEvent(RECOGNITION_START_CB, this);
      postEvent(RECOGNITION_PARTIAL_TEXT_CB, this, textRecord(partial));
      lastPartial = partial;
      inUtterance_ = true;
      lastActivity = now_();
    }
    return;
  }
  std::string json = recogniser_->finalResult();
  std::string final = recognitionCleanText(json, "text");
  // A completed utterance with no text and no earlier partial is silent to the listener. Otherwise
  // the end event is posted even when the confidence check withholds the text: at a setting of
  // 0.85, a first word of 0.6 yields an end without a text.
  if (!(final.empty() && !inUtterance_)) {
    if (!keyWordMode || getFirstWordConfidence(json) >= confidence)
      postEvent(RECOGNITION_TEXT_CB, this, textRecord(final));
    postEvent(RECOGNITION_END_CB, this);
    inUtterance_ = false;
    lastActivity = now_();
  }
  lastPartial.clear();
  preRollFlushed_ = false;
  speaking_ = false;
  preRollPos_ = 0;
  envelope = 0;
  quietCount = 0;
}

void Recognition::cbThread()
{
  size_t remaining = 0, offset = 0;
  std::string lastPartial;
  Clock::time_point lastActivity = now_();
  float envelope = 0;
  int quietCount = 0;
  while (running_) {
    if (wordsChanged_) {
      updateKeyWords();
      lastPartial.clear();
      dropQueued();
      rebuilds_++;
      // Published last, after the queue was emptied, so whoever sees grammarPending turn false can
      // fill audio without losing it to this rebuild.
      builtVersion_ = takenVersion_;
      envelope = 0;
      remaining = 0;
      quietCount = 0;
      continue;
    }
    {
      std::unique_lock<std::shared_mutex> l(clearLock_);
      // inUtterance_ is left as it is: if a clear cuts an utterance short and no speech follows,
      // the silence timeout below posts its end event.
      if (clearRequested_) {
        clearRequested_ = false;
        dropQueued();
        lastPartial.clear();
        speaking_ = false;
        envelope = 0;
        remaining = 0;
        quietCount = 0;
        preRollPos_ = 0;
        preRollFlushed_ = false;
      }
    }
    Clock::time_point now = now_();
    bool keyWordMode;
    float confidence;
    {
      std::shared_lock<std::shared_mutex> l(wordLock_);
      keyWordMode = !keyWords_.empty();
      confidence = grammarConfidence_;
    }
    if (!speaking_) {
      // Counts only while the gate is closed. Key words get the shorter wait of 1.25 seconds, open
      // speech 2.5; on expiry the recogniser is reset and the clock restarts, so this repeats
      // during long silence.
      auto timeout = keyWordMode ? std::chrono::milliseconds(1250) : std::chrono::milliseconds(2500);
      if (now - lastActivity > timeout) {
        if (inUtterance_) {
          if (!lastPartial.empty() && (!keyWordMode || confidence <= 0.f))
            postEvent(RECOGNITION_TEXT_CB, this, textRecord(lastPartial));
          postEvent(RECOGNITION_END_CB, this);
          inUtterance_ = false;
        }
        lastPartial.clear();
        if (recogniser_) recogniser_->reset();
        speaking_ = false;
        envelope = 0;
        preRollPos_ = 0;
        quietCount = 0;
        lastActivity = now_();
      }
    }
    if (remaining == 0) {
      std::unique_lock<std::mutex> wait(waitMutex_);
      // The wait is bounded so that word changes, clears and the silence timeout are still handled
      // about every 100 ms when no audio comes.
      auto deadline = Clock::now() + std::chrono::milliseconds(100);
      for (;;) {
        size_t len;
        {
          std::lock_guard<std::mutex> l(queue_->lock);
          len = queue_->length;
        }
        if (len != 0 || !running_) break;
        if (audioReady_.wait_until(wait, deadline) == std::cv_status::timeout) break;
      }
      if (!running_) return;
      std::lock_guard<std::mutex> l(queue_->lock);
      AudioQueue& q = *queue_;
      if (q.length == 0) continue;
      // Moves up to 16384 bytes into the thread's own buffer, so the queue lock is free while
      // eight chunks of 2048 are recognised.
      size_t take = std::min(q.length, work_.size());
      memcpy(work_.data(), q.data.data(), take);
      memmove(q.data.data(), q.data.data() + take, q.length - take);
      q.length -= take;
      remaining = take;
      offset = 0;
    }
    size_t n = std::min(remaining, kChunkBytes);
    const char* chunk = work_.data() + offset;
    float e = static_cast<float>(computeBlockEnergy(chunk, n));
    float level;
    // The level rises at once and falls by one percent per chunk, which keeps the gate from
    // flickering between syllables: after a peak of 0.001, a silent chunk still counts as 0.00099.
    if (e > envelope) {
      envelope = e;
      level = e;
    } else {
      envelope = 0.99f * envelope;
      level = std::max(envelope, e);
    }
    if (level > speechThreshold_) {
      lastActivity = now_();
      quietCount = 0;
      if (!speaking_) {
        if (!preRollFlushed_ && recogniser_) {
          // The write position is also the oldest byte of the ring, so the part behind it goes
          // first: at position 1792, bytes 1792 to 6399 are fed, then 0 to 1791. The recogniser
          // thus gets the onset that came before the gate opened, ahead of the current chunk.
          if (preRollCapacity_ > preRollPos_)
            feed(preRoll_.data() + preRollPos_, preRollCapacity_ - preRollPos_, keyWordMode,
                 confidence, lastPartial, lastActivity, envelope, quietCount);
          if (preRollPos_ > 0)
            feed(preRoll_.data(), preRollPos_, keyWordMode, confidence, lastPartial,
                 lastActivity, envelope, quietCount);
          preRollFlushed_ = true;
        }
        speaking_ = true;
      }
    } else if (speaking_) {
      // Quiet chunks do not close the gate and are still fed below; speaking_ falls when feed sees
      // a completed utterance, or on a clear or rebuild. After three in a row only the envelope is
      // zeroed.
      if (++quietCount > 2) {
        envelope = 0;
        quietCount = 0;
      }
    } else {
      // Stores the chunk in the ring instead of feeding it. At position 6144, a chunk of 2048 puts
      // 256 bytes at the end and 1792 at the start, leaving the position at 1792. One wrap is
      // enough because a chunk is smaller than the ring.
      size_t room = preRollCapacity_ - preRollPos_;
      size_t first = std::min(room, n);
      memcpy(preRoll_.data() + preRollPos_, chunk, first);
      if (n > first) memcpy(preRoll_.data(), chunk + first, n - first);
      preRollPos_ = (preRollPos_ + n) % preRollCapacity_;
      offset += n;
      remaining -= n;
      continue;
    }
    offset += n;
    remaining -= n;
    feed(chunk, n, keyWordMode, confidence, lastPartial, lastActivity, envelope, quietCount);
  }
}
