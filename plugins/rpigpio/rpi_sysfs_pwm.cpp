/*
 * Sets a pulse width by writing text to the channel's sysfs attributes; the first write enables
 * the channel, and a failed enable is tried again at each later write.
 */
#include "plugins/rpigpio/rpi_sysfs_pwm.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

RpiSysfsPwm::RpiSysfsPwm(std::string root, Log log)
    : chip_(root + "/pwmchip0"), channel_(chip_ + "/pwm0"), log_(std::move(log))
{
}

bool RpiSysfsPwm::put(const std::string& file, const std::string& text)
{
  FILE* f = fopen(file.c_str(), "w");
  if (!f) return false;
  const bool ok = fputs(text.c_str(), f) >= 0;
  // stdio buffers the text, so the kernel's refusal of a value may show only when fclose flushes
  // it.
  return fclose(f) == 0 && ok;
}

bool RpiSysfsPwm::enable()
{
  std::error_code ec;
  if (!std::filesystem::exists(channel_, ec)) put(chip_ + "/export", "0");
  // A channel's attributes may refuse a duty above the period, so the duty
  // goes to 0 before the period is set.
  enabled_ = std::filesystem::exists(channel_, ec) && (put(channel_ + "/duty_cycle", "0"), true) &&
             put(channel_ + "/period", std::to_string(kPeriodNs)) && put(channel_ + "/duty_cycle", "0") &&
             put(channel_ + "/enable", "1");
  if (!enabled_ && !warned_) {
    warned_ = true;
    log_(2, "RpiBoard : no hardware PWM at " + chip_ + ", pin 18 PWM does nothing\n");
  }
  return enabled_;
}

void RpiSysfsPwm::write(int value)
{
  if (!enabled_ && !enable()) return;
  const long v = std::clamp(value, 0, 1024);
  // One step is 1024000 / 1024 = 1000 ns, so 512 writes 512000, half the period.
  put(channel_ + "/duty_cycle", std::to_string(kPeriodNs / 1024 * v));
}
