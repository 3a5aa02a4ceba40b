// A recording board whose time is virtual. Each thread has its own time: it
// starts at the test's clock, busy waits (delay, delayMicroseconds) and
// clock readings (micros, 1 µs each) move it on at once, and a worker's
// stoppable sleep moves it on and then waits until the test's clock has
// got there (or the stop is raised). So widths, periods and sequences come
// out exact, and a worker runs only as far as the test lets it.
//
// Pin models: a rising pin reads high N µs after it turns input; an echo
// pin is high for the next of its widths, 50 µs after its trigger falls.
// I2C devices are register files by address. Real-time requests are refused.
#pragma once
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/rpigpio/rpi_board.h"
#include "plugins/rpigpio/rpi_sysfs_pwm.h"

class FakeBoard : public RpiBoard {
 public:
  struct Write {
    uint64_t time;
    int pin, level;
    std::thread::id thread;
  };
  static constexpr size_t kMaxWrites = 200000;  // a free-running worker stops being recorded here

  explicit FakeBoard(std::string pwmRoot = "") : pwm_(pwmRoot, [this](int, const std::string& l) { call("log " + l); })
  {
  }

  // ---- the test's side
  void advance(uint64_t us)
  {
    {
      std::lock_guard<std::mutex> hold(lock_);
      now_ += us;
    }
    changed_.notify_all();
  }
  uint64_t now()
  {
    std::lock_guard<std::mutex> hold(lock_);
    return now_;
  }
  uint64_t timeOfThisThread()
  {
    std::lock_guard<std::mutex> hold(lock_);
    return timeOf();
  }
  void riseAfter(int pin, std::vector<uint64_t> delays)
  {
    std::lock_guard<std::mutex> hold(lock_);
    rise_[pin] = {std::move(delays), 0, 0};
  }
  // widths in µs, one per trigger, the last repeated; -1 for no echo.
  void echoOn(int trigger, int echo, std::vector<int64_t> widths)
  {
    std::lock_guard<std::mutex> hold(lock_);
    echoes_[echo] = {trigger, std::move(widths), 0, 0, 0};
  }
  void addI2cDevice(int address)
  {
    std::lock_guard<std::mutex> hold(lock_);
    i2c_[address];
  }
  int reg(int address, int r)
  {
    std::lock_guard<std::mutex> hold(lock_);
    return i2c_[address].regs[static_cast<size_t>(r & 0xff)];
  }
  int currentByte(int address)
  {
    std::lock_guard<std::mutex> hold(lock_);
    return i2c_[address].current;
  }
  std::vector<Write> writes()
  {
    std::lock_guard<std::mutex> hold(lock_);
    return writes_;
  }
  std::vector<Write> writesOf(int pin)
  {
    std::vector<Write> out;
    for (const Write& w : writes())
      if (w.pin == pin) out.push_back(w);
    return out;
  }
  std::vector<std::string> calls()
  {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  bool called(const std::string& c)
  {
    const auto all = calls();
    return std::find(all.begin(), all.end(), c) != all.end();
  }
  void clearRecords()
  {
    std::lock_guard<std::mutex> hold(lock_);
    writes_.clear();
    calls_.clear();
  }
  int level(int pin)
  {
    std::lock_guard<std::mutex> hold(lock_);
    return levels_[pin];
  }
  // Waits (real time, with a deadline) for what a worker thread records.
  bool waitUntil(const std::function<bool(FakeBoard&)>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(60))
  {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done(*this)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait_for(hold, std::chrono::milliseconds(2));
    }
    return true;
  }

  // ---- the board
  void setup(Setup mode) override { call(mode == Setup::Gpio ? "setup gpio" : "setup sys"); }
  void pinMode(int pin, int mode) override
  {
    if (mode == RPI_PWM_OUTPUT && pin == RPI_HARDWARE_PWM_PIN) pwm_.enable();
    std::lock_guard<std::mutex> hold(lock_);
    timeOf();  // a thread's time begins with its first call, whatever it is
    calls_.push_back("pinMode " + std::to_string(pin) + " " + std::to_string(mode));
    modes_[pin] = mode;
    if (mode == RPI_INPUT) {
      auto it = rise_.find(pin);
      if (it != rise_.end()) {
        Rise& r = it->second;
        r.highAt = timeOf() + r.delays[r.next++ % r.delays.size()];
      }
    }
  }
  void pullUpDnControl(int pin, int pud) override { call("pull " + std::to_string(pin) + " " + std::to_string(pud)); }
  void digitalWrite(int pin, int level) override
  {
    {
      std::lock_guard<std::mutex> hold(lock_);
      const uint64_t t = timeOf();
      level = level ? 1 : 0;
      levels_[pin] = level;
      if (writes_.size() < kMaxWrites) writes_.push_back({t, pin, level, std::this_thread::get_id()});
      for (auto& [echo, e] : echoes_)
        if (e.trigger == pin && level == 0 && !e.widths.empty()) {
          const int64_t w = e.widths[std::min(e.next++, e.widths.size() - 1)];
          e.from = t + 50;
          e.to = w < 0 ? e.from : e.from + static_cast<uint64_t>(w);
        }
    }
    changed_.notify_all();
  }
  int digitalRead(int pin) override
  {
    std::lock_guard<std::mutex> hold(lock_);
    const uint64_t t = timeOf();
    if (auto e = echoes_.find(pin); e != echoes_.end()) return t >= e->second.from && t < e->second.to ? 1 : 0;
    if (auto r = rise_.find(pin); r != rise_.end() && modes_[pin] == RPI_INPUT) return t >= r->second.highAt ? 1 : 0;
    return levels_[pin];
  }
  void pwmWrite(int pin, int value) override
  {
    call("pwmWrite " + std::to_string(pin) + " " + std::to_string(value));
    if (pin == RPI_HARDWARE_PWM_PIN) pwm_.write(value);
  }
  int softPwmCreate(int pin, int initial, int range) override
  {
    call("softPwmCreate " + std::to_string(pin) + " " + std::to_string(initial) + " " + std::to_string(range));
    return 0;
  }
  void softPwmWrite(int pin, int value) override
  {
    call("softPwmWrite " + std::to_string(pin) + " " + std::to_string(value));
  }
  void softPwmStop(int pin) override { call("softPwmStop " + std::to_string(pin)); }
  int analogRead(int) override { return 0; }
  void analogWrite(int pin, int value) override
  {
    call("analogWrite " + std::to_string(pin) + " " + std::to_string(value));
  }
  void delay(uint32_t ms) override
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!worker()) calls_.push_back("delay " + std::to_string(ms));
    timeOf() += uint64_t{ms} * 1000;
  }
  void delayMicroseconds(uint32_t us) override
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!worker()) calls_.push_back("delayMicroseconds " + std::to_string(us));
    timeOf() += us;
  }
  uint32_t micros() override
  {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<uint32_t>(timeOf()++);
  }
  void sleepUnless(uint64_t us, RpiStop& stop) override
  {
    std::unique_lock<std::mutex> hold(lock_);
    const uint64_t until = (timeOf() += us);
    while (now_ < until && !stop.raised()) changed_.wait_for(hold, std::chrono::milliseconds(1));
  }
  bool requestRealTime(std::thread& t) override
  {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back("realtime refused");
    (void)t;
    return false;
  }

  int i2cSetup(int address) override
  {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back("i2cSetup " + std::to_string(address));
    if (!i2c_.count(address)) return -1;
    handles_[++lastHandle_] = address;
    return lastHandle_;
  }
  void i2cClose(int handle) override
  {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back("i2cClose " + std::to_string(handles_[handle]));
    handles_.erase(handle);
  }
  int i2cRead(int h) override { return with(h, [](Device& d) { return d.current; }); }
  int i2cWrite(int h, int v) override
  {
    return with(h, [v](Device& d) { return d.current = v & 0xff, 0; });
  }
  int i2cReadReg8(int h, int r) override { return with(h, [r](Device& d) { return int{d.regs[r & 0xff]}; }); }
  int i2cWriteReg8(int h, int r, int v) override
  {
    return with(h, [r, v](Device& d) { return d.regs[r & 0xff] = static_cast<uint8_t>(v), 0; });
  }
  // Words little-endian in two registers, as the SMBus word transfer and an
  // auto-incrementing device give them.
  int i2cReadReg16(int h, int r) override
  {
    return with(h, [r](Device& d) { return d.regs[r & 0xff] | d.regs[(r + 1) & 0xff] << 8; });
  }
  int i2cWriteReg16(int h, int r, int v) override
  {
    return with(h, [r, v](Device& d) {
      d.regs[r & 0xff] = static_cast<uint8_t>(v);
      d.regs[(r + 1) & 0xff] = static_cast<uint8_t>(v >> 8);
      return 0;
    });
  }

 private:
  struct Rise {
    std::vector<uint64_t> delays;
    size_t next;
    uint64_t highAt;
  };
  struct Echo {
    int trigger;
    std::vector<int64_t> widths;
    size_t next;
    uint64_t from, to;
  };
  struct Device {
    uint8_t regs[256] = {};
    int current = 0;
  };

  // Under the lock.
  uint64_t& timeOf()
  {
    auto [it, made] = times_.try_emplace(std::this_thread::get_id(), now_);
    return it->second;
  }
  // Only the test's own thread (the VM thread) records its waits.
  bool worker() const { return std::this_thread::get_id() != owner_; }
  void call(const std::string& c)
  {
    std::lock_guard<std::mutex> hold(lock_);
    timeOf();
    calls_.push_back(c);
  }
  template <class F>
  int with(int handle, F f)
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto h = handles_.find(handle);
    if (h == handles_.end()) return -1;
    return f(i2c_[h->second]);
  }

  std::mutex lock_;
  std::condition_variable changed_;
  uint64_t now_ = 0;
  std::map<std::thread::id, uint64_t> times_;
  const std::thread::id owner_ = std::this_thread::get_id();
  std::vector<Write> writes_;
  std::vector<std::string> calls_;
  std::map<int, int> levels_, modes_;
  std::map<int, Rise> rise_;
  std::map<int, Echo> echoes_;
  std::map<int, Device> i2c_;
  std::map<int, int> handles_;
  int lastHandle_ = 2;
  RpiSysfsPwm pwm_;
};
