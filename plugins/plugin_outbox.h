// Records that a plug-in's worker threads hand to the VM thread. The event
// carries only a number; the record waits here under it until the event's
// hook takes it. A record whose event never runs (its object deleted, the
// machine stopping) is freed by clear() at unload at the latest.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

template <class Record>
class PluginOutbox {
 public:
  // Keeps the record; the number to post with its event.
  int64_t put(std::unique_ptr<Record> record)
  {
    std::lock_guard<std::mutex> hold(lock_);
    records_.emplace(++last_, std::move(record));
    return last_;
  }
  // The record kept under number, or null when it was taken or dropped.
  std::unique_ptr<Record> take(int64_t number)
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = records_.find(number);
    if (it == records_.end()) return nullptr;
    std::unique_ptr<Record> record = std::move(it->second);
    records_.erase(it);
    return record;
  }
  // Frees every record left; they are destroyed outside the lock.
  void clear()
  {
    std::map<int64_t, std::unique_ptr<Record>> left;
    std::lock_guard<std::mutex> hold(lock_);
    left.swap(records_);
  }

 private:
  std::mutex lock_;
  int64_t last_ = 0;
  std::map<int64_t, std::unique_ptr<Record>> records_;
};
