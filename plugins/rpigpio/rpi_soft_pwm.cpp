/*
 * Drives one pin from its own thread, which repeats a high and a low phase until the destructor
 * raises the stop and joins it.
 */
#include "plugins/rpigpio/rpi_soft_pwm.h"

#include <algorithm>

RpiSoftPwm::RpiSoftPwm(RpiBoard& board, int pin, int initial, int range)
    : board_(board), pin_(pin), range_(std::max(range, 1)), value_(std::clamp(initial, 0, std::max(range, 1)))
{
  board_.pinMode(pin_, RPI_OUTPUT);
  board_.digitalWrite(pin_, 0);
  thread_ = std::thread([this] { run(); });
}

RpiSoftPwm::~RpiSoftPwm()
{
  stop_.raise();
  thread_.join();
  board_.digitalWrite(pin_, 0);
}

void RpiSoftPwm::write(int value) { value_ = std::clamp(value, 0, range_); }

void RpiSoftPwm::run()
{
  while (!stop_.raised()) {
    // One snapshot per cycle keeps both phases summing to the range; a write during the cycle
    // counts from the next one.
    const int mark = value_, space = range_ - mark;
    if (mark > 0) {
      board_.digitalWrite(pin_, 1);
      board_.sleepUnless(static_cast<uint64_t>(mark) * kStepMicros, stop_);
    }
    if (space > 0 && !stop_.raised()) {
      board_.digitalWrite(pin_, 0);
      board_.sleepUnless(static_cast<uint64_t>(space) * kStepMicros, stop_);
    }
  }
}
