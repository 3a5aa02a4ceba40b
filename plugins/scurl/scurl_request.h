// One URL transfer (SCurl), its stored options and form fields, the URL
// splitter behind the host check, and the pool of four threads that runs
// transfers (SService).
//
// Ownership: a request is shared by its script object (until the object is
// destroyed), by its queued or running run, and by every record it posted
// that the VM thread has not handled yet. So a record never outlives its
// request, and no newer request can take a freed request's address while a
// record for it is still queued.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct Uri {
  std::string QueryString, Path, Protocol, Host, Port;
  static Uri Parse(const std::string& text);
};

struct SCurlOption {
  enum Kind { INTEGER = 0, TEXT = 1, LIST = 2, PAYLOAD = 3 };
  int option = 0;
  Kind kind = INTEGER;
  int64_t number = 0;
  std::string text;  // a text option, zero bytes kept; or the payload bytes
  std::vector<std::string> texts;
  size_t position = 0;  // payload bytes already handed to libcurl
};

struct SFormField {
  std::string name, value;
  bool file = false;
};

class SCurl;

// What a run posts: a chunk (code -1) or the end of the run (libcurl's code).
struct SCurlRecord {
  std::shared_ptr<SCurl> request;  // keeps the request alive until handled
  std::string data;
  std::string headers;
  int code = -1;
};

// How a run hands a record over; set by the plug-in at load. The poster
// gives the record up.
using SCurlPoster = void (*)(int eventNumber, SCurl* request, SCurlRecord* record);

class SCurl : public std::enable_shared_from_this<SCurl> {
 public:
  explicit SCurl(std::string url) : url_(std::move(url)) {}

  static bool CheckUrl(const std::string& text) { return !Uri::Parse(text).Host.empty(); }

  // Setters: false (after the refusal line) when the option is not one the
  // setter takes. Called only before the run starts.
  bool SetOption(int option, int64_t number);
  bool SetOption(int option, const std::string& text);
  bool SetOption(int option, const std::vector<std::string>& texts);
  bool SetPayload(int option, const std::string& bytes);
  void SetHeader(const std::vector<std::string>& lines);
  void AddFormField(std::string name, std::string value, bool file);

  // Starts the one run of this request: on the pool, or on the calling
  // thread (the natives' synchronous variants).
  void CallAsync();
  void CallSync();
  bool started() const { return started_; }

  // The request's object is gone: stop the run at its next callback and
  // release a throttled writer. Never waits.
  void Cancel();
  bool cancelled() const { return cancel_.load(); }

  // The VM thread has handled one chunk record: one more may be posted.
  void ChunkDelivered();

  int eventNumber = 0;

  // Process-wide: how records are posted, and the stop flag of the process
  // (null when there is none); both set at load.
  static SCurlPoster poster;
  static const std::atomic<uint8_t>* quitting;
  static void (*log)(int mask, const std::string& line);  // any thread

 private:
  void ExecSync(bool throttled);
  size_t WriteData(const char* bytes, size_t n);
  static size_t Write_data(char* bytes, size_t size, size_t count, void* self);
  static size_t Write_header(char* bytes, size_t size, size_t count, void* self);
  static int Progress(void* self, int64_t, int64_t, int64_t, int64_t);
  static size_t payloadSource(char* destination, size_t size, size_t count, void* entry);
  bool stopping() const { return cancel_.load() || (quitting && quitting->load()); }
  void post(SCurlRecord* record);

  std::string url_;
  std::vector<SCurlOption> options_;
  std::vector<SFormField> fields_;
  std::string headers_;  // the run's header lines so far (run thread only)
  bool started_ = false;
  bool throttled_ = true;
  std::atomic<bool> cancel_{false};
  std::mutex lock_;  // guards undelivered_
  std::condition_variable chunkCondition_;
  int undelivered_ = 0;
};

// The pool: four threads taking jobs in the order they were posted.
class SService {
 public:
  static SService* GetInstance();
  static void Kill();  // jobs not started never run; a running job ends first
  void addWork(std::function<void()> job);

 private:
  SService();
  ~SService();
  void loop();
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
  static SService* instance_;
};

// Option sets of the four setters.
bool SCurlTakesInteger(int option);
bool SCurlTakesText(int option);
bool SCurlTakesList(int option);
