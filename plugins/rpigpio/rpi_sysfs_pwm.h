// The hardware PWM of pin 18 through the kernel's PWM class: channel 0 of
// pwmchip0 under a sysfs root, with a fixed period of which a value is a
// share of 1024.
#pragma once
#include <functional>
#include <string>

class RpiSysfsPwm {
 public:
  static constexpr long kPeriodNs = 1024000;  // 1.024 ms: a value step is 1 µs
  using Log = std::function<void(int mask, const std::string& line)>;

  RpiSysfsPwm(std::string root, Log log);

  // Exports and enables the channel at duty 0; false when the chip is not
  // there (logged once).
  bool enable();
  void write(int value);  // clamped to 0..1024

 private:
  bool put(const std::string& file, const std::string& text);

  std::string chip_, channel_;
  Log log_;
  bool enabled_ = false;
  bool warned_ = false;
};
