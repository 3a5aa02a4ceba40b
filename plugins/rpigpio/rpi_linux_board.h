// The product's board layer: pins on the GPIO character device of the
// board's pin controller through libgpiod, I2C on the bus's i2c-dev node,
// the hardware PWM of pin 18 through the PWM class in sysfs, software PWM
// threads over the pins, and the process's clock.
//
// The general-purpose clock of pin 4 needs the controller's registers, which
// the character device does not give: that mode is logged once and does
// nothing.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "plugins/rpigpio/rpi_board.h"
#include "plugins/rpigpio/rpi_soft_pwm.h"
#include "plugins/rpigpio/rpi_sysfs_pwm.h"

struct gpiod_chip;
struct gpiod_line;

class RpiLinuxBoard : public RpiBoard {
 public:
  using Log = std::function<void(int mask, const std::string& line)>;
  struct Paths {
    std::string devices = "/dev";       // gpiochipN and i2c-1
    std::string pwmRoot = "/sys/class/pwm";
  };

  RpiLinuxBoard(Paths paths, Log log);
  ~RpiLinuxBoard() override;

  bool HasChip() const { return chip_ != nullptr; }

  void setup(Setup mode) override;
  void pinMode(int pin, int mode) override;
  void pullUpDnControl(int pin, int pud) override;
  void digitalWrite(int pin, int level) override;
  int digitalRead(int pin) override;
  void pwmWrite(int pin, int value) override;
  int softPwmCreate(int pin, int initial, int range) override;
  void softPwmWrite(int pin, int value) override;
  void softPwmStop(int pin) override;
  int analogRead(int) override { return 0; }
  void analogWrite(int, int) override {}

  void delay(uint32_t ms) override;
  void delayMicroseconds(uint32_t us) override;
  uint32_t micros() override;
  void sleepUnless(uint64_t us, RpiStop& stop) override { stop.wait(us); }
  bool requestRealTime(std::thread& thread) override;

  int i2cSetup(int address) override;
  void i2cClose(int handle) override;
  int i2cRead(int handle) override;
  int i2cWrite(int handle, int data) override;
  int i2cReadReg8(int handle, int reg) override;
  int i2cWriteReg8(int handle, int reg, int data) override;
  int i2cReadReg16(int handle, int reg) override;
  int i2cWriteReg16(int handle, int reg, int data) override;

 private:
  struct Line {
    gpiod_line* line = nullptr;
    int direction = -1;  // RPI_INPUT or RPI_OUTPUT once requested
    int pud = RPI_PUD_OFF;
  };
  Line* lineOf(int pin);  // null without a chip or for a pin it lacks
  void request(Line& l, int direction, int value);
  void warnOnce(const std::string& resource, const std::string& line);

  const Paths paths_;
  Log log_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex lock_;  // the chip and its lines: worker threads write pins too
  gpiod_chip* chip_ = nullptr;
  bool setUp_ = false;
  std::map<int, Line> lines_;
  std::set<std::string> warned_;
  RpiSysfsPwm pwm_;
  std::mutex softLock_;
  std::map<int, std::unique_ptr<RpiSoftPwm>> soft_;
  std::set<int> i2c_;  // open handles
};
