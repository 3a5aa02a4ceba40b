// Software PWM over a board's own pin writes and sleeps: a thread per pin
// in 100 µs steps, high for value steps and low for the rest of the range.
#pragma once
#include <atomic>
#include <thread>

#include "plugins/rpigpio/rpi_board.h"

class RpiSoftPwm {
 public:
  static constexpr uint64_t kStepMicros = 100;

  RpiSoftPwm(RpiBoard& board, int pin, int initial, int range);
  ~RpiSoftPwm();  // stops and joins the thread, leaves the pin low
  RpiSoftPwm(const RpiSoftPwm&) = delete;
  RpiSoftPwm& operator=(const RpiSoftPwm&) = delete;

  void write(int value);  // clamped to 0..range
  int value() const { return value_; }

 private:
  void run();

  RpiBoard& board_;
  const int pin_;
  const int range_;
  std::atomic<int> value_;
  RpiStop stop_;
  std::thread thread_;
};
