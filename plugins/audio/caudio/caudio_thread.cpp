/*
 * Calls a worker's run over and over on a separate thread until told to stop. start sets both
 * flags before it creates the thread, because loop tests Loop at once. join and shutdown clear
 * Loop and then wait, so a stop lasts until the current run and its 5 ms pause are over. loop
 * clears IsStarted without taking the mutex, which the joining caller holds.
 */
#include "plugins/audio/caudio/caudio_thread.h"

#include <cerrno>
#include <ctime>

namespace cAudio {

int cAudioSleep(unsigned int milliseconds)
{
  if (milliseconds == 0) return 0;
  // 1500 ms becomes 1 s and 500,000,000 ns, since nanosleep refuses a nanosecond part of a whole
  // second or more.
  timespec want{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  timespec left{};
  while (nanosleep(&want, &left) != 0) {
    if (errno != EINTR) return errno;
    want = left;
  }
  return 0;
}

cAudioThread::cAudioThread(IThreadWorker* worker) : Worker(worker) {}

cAudioThread::~cAudioThread()
{
  shutdown();
  if (Thread.joinable()) Thread.join();
}

bool cAudioThread::start()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  if (IsStarted.load()) return false;
  // A loop that ended by itself (no worker) leaves its thread to be joined.
  if (Thread.joinable()) Thread.join();
  IsStarted.store(true);
  Loop.store(true);
  Thread = std::thread([this] { loop(); });
  return true;
}

void cAudioThread::join()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  if (!Thread.joinable()) return;
  Loop.store(false);
  Thread.join();
}

void cAudioThread::shutdown()
{
  std::lock_guard<std::recursive_mutex> hold(Mutex);
  if (!IsStarted.load()) return;
  Loop.store(false);
  if (Thread.joinable()) Thread.join();
  IsStarted.store(false);
}

void cAudioThread::loop()
{
  if (Worker) {
    while (Loop.load()) {
      Worker->run();
      cAudioSleep(5);
    }
  }
  IsStarted.store(false);
}

}  // namespace cAudio
