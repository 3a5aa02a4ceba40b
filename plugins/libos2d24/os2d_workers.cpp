// The shared workers: threads that wait on a condition variable for the
// next job and claim its units one by one from an atomic counter.
#include "plugins/libos2d24/os2d_workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using Job = std::function<void(int64_t unit, int participant)>;

class Workers {
 public:
  explicit Workers(int participants)
  {
    for (int i = 1; i < participants; i++) {
      try {
        threads_.emplace_back([this, i] { work(i); });
      } catch (const std::system_error&) {
        // A thread that cannot start ends the loop, and the pool works with those it has: if the
        // fourth fails, participants() is 4.
        break;
      }
    }
  }
  ~Workers()
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  int participants() const { return static_cast<int>(threads_.size()) + 1; }

  void run(int64_t units, const Job& job)
  {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job;
      units_ = units;
      next_.store(0);
      // Counts every worker, even one that gets no unit. run must not return while a worker may
      // still use the job or read units_.
      busy_ = static_cast<int>(threads_.size());
      generation_++;
    }
    wake_.notify_all();
    drain(job, 0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    job_ = nullptr;
  }

 private:
  void drain(const Job& job, int participant)
  {
    // Each claim is unique. With 3 units and two threads, 0, 1 and 2 are handed out, and the
    // claims of 3 and 4 end the loops.
    for (int64_t u = next_.fetch_add(1); u < units_; u = next_.fetch_add(1)) job(u, participant);
  }
  void work(int participant)
  {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // The generation tells a new job from one already done, so a notification sent before this
      // wait is not lost and no job is drained twice.
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      const Job* job = job_;
      lock.unlock();
      drain(*job, participant);
      lock.lock();
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const Job* job_ = nullptr;
  int64_t units_ = 0;
  std::atomic<int64_t> next_{0};
  int busy_ = 0;
  uint64_t generation_ = 0;
  bool stopping_ = false;
};

// The pool and the lock that lets one job at a time own it.
struct Pool {
  std::mutex mutex;
  std::unique_ptr<Workers> workers;
  Workers& get()
  {
    if (!workers) {
      const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
      workers = std::make_unique<Workers>(static_cast<int>(std::min<unsigned>(cores, kD2maxParticipants)));
    }
    return *workers;
  }
};
Pool pool;

}  // namespace

void D2runUnits(int64_t units, bool shared, const Job& job)
{
  // Held for the whole job, so jobs queue up here; a job that called back into this function would
  // block for ever.
  std::lock_guard<std::mutex> lock(pool.mutex);
  if (shared && units > 1 && pool.get().participants() > 1) {
    pool.get().run(units, job);
    return;
  }
  for (int64_t u = 0; u < units; u++) job(u, 0);
}

int D2participants()
{
  std::lock_guard<std::mutex> lock(pool.mutex);
  return pool.get().participants();
}

void D2stopWorkers()
{
  // Waits for a running job to end; destroying Workers then joins its threads.
  std::lock_guard<std::mutex> lock(pool.mutex);
  pool.workers.reset();
}
