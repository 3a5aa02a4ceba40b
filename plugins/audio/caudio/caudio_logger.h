// The library-wide log: messages at or above the log level go, formatted,
// to every named receiver in byte-wise name order.
#pragma once
#include <atomic>
#include <ctime>
#include <mutex>

#include "plugins/audio/caudio/caudio_memory.h"

namespace cAudio {

// The numbers rise with severity and are compared directly with the log level, so their order
// matters.
enum LogLevel : int { ELL_DEBUG = 0, ELL_INFO = 1, ELL_WARNING = 2, ELL_ERROR = 3, ELL_CRITICAL = 4 };

// Called under the logger's lock, so a slow receiver holds up other threads that log. There is no
// virtual destructor, so don't delete a receiver through this type.
class ILogReceiver {
 public:
  // The message lives in a buffer on the logger's stack: copy it to keep it after the call. The
  // time is in seconds since the logger was built.
  virtual void OnLogMessage(const char* sender, const char* message, LogLevel level, float time) = 0;
};

class ILogger {
 public:
  virtual ~ILogger() {}
  virtual void logCritical(const char* sender, const char* format, ...) = 0;
  virtual void logError(const char* sender, const char* format, ...) = 0;
  virtual void logWarning(const char* sender, const char* format, ...) = 0;
  virtual void logInfo(const char* sender, const char* format, ...) = 0;
  virtual void logDebug(const char* sender, const char* format, ...) = 0;
  // By value: the level is atomic, read by every log call without the lock.
  virtual LogLevel getLogLevel() const = 0;
  virtual void setLogLevel(const LogLevel& level) = 0;
  // Keeps the pointer without owning it, so the receiver must outlive its registration.
  virtual bool registerLogReceiver(ILogReceiver* receiver, const char* name) = 0;
  virtual void unRegisterLogReceiver(const char* name) = 0;
  virtual bool isLogReceiverRegistered(const char* name) = 0;
  // Gives null for a name that is not registered.
  virtual ILogReceiver* getLogReceiver(const char* name) = 0;
};

class cLogger : public ILogger {
 public:
  cLogger();
  ~cLogger() override;
  // The hidden this pointer counts as argument 1, which makes the format argument 3 and its values
  // start at 4.
  void logCritical(const char* sender, const char* format, ...) override __attribute__((format(printf, 3, 4)));
  void logError(const char* sender, const char* format, ...) override __attribute__((format(printf, 3, 4)));
  void logWarning(const char* sender, const char* format, ...) override __attribute__((format(printf, 3, 4)));
  void logInfo(const char* sender, const char* format, ...) override __attribute__((format(printf, 3, 4)));
  void logDebug(const char* sender, const char* format, ...) override __attribute__((format(printf, 3, 4)));
  LogLevel getLogLevel() const override { return MinLogLevel.load(std::memory_order_relaxed); }
  void setLogLevel(const LogLevel& level) override;
  bool registerLogReceiver(ILogReceiver* receiver, const char* name) override;
  void unRegisterLogReceiver(const char* name) override;
  bool isLogReceiverRegistered(const char* name) override;
  ILogReceiver* getLogReceiver(const char* name) override;
  // Back to the state at start: level 1, no receivers.
  void reset();

 private:
  // The caller starts and ends args; the list is used up by one formatting.
  void broadcast(LogLevel level, const char* sender, const char* format, va_list args);

  // Recursive, so that a receiver may log again from inside its callback.
  std::recursive_mutex Mutex;
  clock_t StartTime;
  std::atomic<LogLevel> MinLogLevel{ELL_INFO};
  // Scratch space for formatting, used under Mutex.
  char TempTextBuf[2048];
  cAudioMap<cAudioString, ILogReceiver*> Receivers;
};

extern cLogger Logger;
extern std::atomic<bool> FirstTimeLogInit;
ILogger* getLogger();

}  // namespace cAudio
