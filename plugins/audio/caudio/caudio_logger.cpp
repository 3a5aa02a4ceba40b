/*
 * Formats log messages and hands them to the registered receivers, through one global logger. The
 * level is checked without the lock; a message that passes is formatted and delivered under it, on
 * the thread that logged. Receivers are kept as plain pointers and are not deleted here.
 */
#include "plugins/audio/caudio/caudio_logger.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace cAudio {

cLogger Logger;
std::atomic<bool> FirstTimeLogInit{false};

ILogger* getLogger()
{
  // Relaxed is enough: the flag only records that the logger was asked for and guards no other
  // data.
  FirstTimeLogInit.store(true, std::memory_order_relaxed);
  return &Logger;
}

cLogger::cLogger() : StartTime(clock()) { TempTextBuf[0] = 0; }
cLogger::~cLogger()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  Receivers.clear();
}

// A message below the level costs one atomic load and is not formatted. At level 2, info (1) is
// dropped while warning (2) and above go on.
#define CAUDIO_LOG_AT(name, level)                                   \
  void cLogger::name(const char* sender, const char* format, ...)    \
  {                                                                  \
    if (level < MinLogLevel.load(std::memory_order_relaxed)) return; \
    va_list args;                                                    \
    va_start(args, format);                                          \
    broadcast(level, sender, format, args);                          \
    va_end(args);                                                    \
  }
CAUDIO_LOG_AT(logCritical, ELL_CRITICAL)
CAUDIO_LOG_AT(logError, ELL_ERROR)
CAUDIO_LOG_AT(logWarning, ELL_WARNING)
CAUDIO_LOG_AT(logInfo, ELL_INFO)
CAUDIO_LOG_AT(logDebug, ELL_DEBUG)
#undef CAUDIO_LOG_AT

void cLogger::broadcast(LogLevel level, const char* sender, const char* format, va_list args)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  // Read under the lock, so messages are stamped in the order they are delivered.
  clock_t now = clock();
  // A receiver may log again on this thread: format into a copy, since the
  // area would be overwritten under it.
  char text[sizeof TempTextBuf];
  // Longer text is cut to 2047 characters plus the terminator.
  vsnprintf(TempTextBuf, sizeof TempTextBuf, format, args);
  memcpy(text, TempTextBuf, sizeof text);
  // Takes clock ticks as microseconds, the POSIX rate: 2500000 ticks after the start give 2.5.
  float seconds = static_cast<float>(static_cast<double>(now - StartTime) * 0.000001);
  for (auto& [name, receiver] : Receivers) receiver->OnLogMessage(sender, text, level, seconds);
}

void cLogger::setLogLevel(const LogLevel& level)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  MinLogLevel.store(level, std::memory_order_relaxed);
}

bool cLogger::registerLogReceiver(ILogReceiver* receiver, const char* name)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  // A name already in use gets the new receiver in place of the old one; a null name counts as the
  // empty name.
  Receivers[cAudioString(name ? name : "")] = receiver;
  return true;
}

void cLogger::unRegisterLogReceiver(const char* name)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  Receivers.erase(cAudioString(name ? name : ""));
}

bool cLogger::isLogReceiverRegistered(const char* name)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  return Receivers.count(cAudioString(name ? name : "")) != 0;
}

ILogReceiver* cLogger::getLogReceiver(const char* name)
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  auto it = Receivers.find(cAudioString(name ? name : ""));
  return it == Receivers.end() ? nullptr : it->second;
}

void cLogger::reset()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  // StartTime is left alone, so message times go on counting from construction.
  Receivers.clear();
  MinLogLevel.store(ELL_INFO, std::memory_order_relaxed);
}

}  // namespace cAudio
