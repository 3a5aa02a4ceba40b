// Script tests of a plug-in whose threads post events: the posts go to a
// queue of the test's own, which the test turns as the VM thread's loop
// would, and the machine the plug-in posts for is the test's.
#pragma once
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <thread>

#include "kernel/event.h"
#include "plugins/tests/plugin_harness.h"

class PluginQueueTest : public PluginScriptTest {
 protected:
  void SetUp() override
  {
    PluginScriptTest::SetUp();
    savedMachine_ = mm;
    mm = &m;
    OBJservice = {&queue_, nullptr, nullptr, nullptr, nullptr};
  }
  void TearDown() override
  {
    OBJservice = {};
    mm = savedMachine_;
    PluginScriptTest::TearDown();
  }

  // One turn of the loop: every event posted so far runs.
  virtual void turn()
  {
    queue_.restart();
    queue_.poll();
  }
  // Turns until done() holds; false after the deadline.
  bool turnUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60))
  {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      turn();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Runs posted events as they come, on this thread, until done() holds;
  // false after the deadline.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60))
  {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      queue_.restart();
      queue_.run_one_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  boost::asio::io_context queue_;

 private:
  Mmachine* savedMachine_ = nullptr;
};
