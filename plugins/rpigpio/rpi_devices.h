// The GPIO devices behind the script objects: plain classes over the board
// layer that never touch the machine. A constructor sets the hardware up, a
// destructor stops the device's thread and leaves its outputs low.
//
// Threads: the servo pulses, the shift-register sequence, the rise-time
// input and the echo measurement each run on a thread of their device. The
// VM thread writes the settings, the worker only its result; shared single
// values are atomic, the echo distance is under a lock, and every sleep of
// a worker ends when its stop is raised, so a stop waits for at most one
// busy wait (a pulse, a bit, a rise count or an echo).
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plugins/rpigpio/rpi_board.h"
#include "plugins/rpigpio/rpi_lcd_driver.h"
#include "plugins/rpigpio/rpi_pca9685_driver.h"

constexpr int RPI_RISE_TIME_INPUT = 7;

// (out_max - out_min)(value - in_min)/(in_max - in_min) + out_min in float,
// truncated toward zero.
int mapData(float value, float inMin, float inMax, float outMin, float outMax);

class RpiPin {
 public:
  static constexpr int kMeasurements = 30;
  static constexpr int kMaxRiseCount = 1000000;  // a pin that never rises ends its count here

  RpiPin(RpiBoard& board, int pin, int mode);
  ~RpiPin();

  void SetPullUpDnControl(int mode) { board_.pullUpDnControl(pin_, mode); }
  void DigitalWrite(int level) { board_.digitalWrite(pin_, level); }
  int DigitalRead() { return board_.digitalRead(pin_); }
  void AnalogWrite(int value);
  int AnalogRead();
  void PwmWrite(int value);

 private:
  void measure();

  RpiBoard& board_;
  const int pin_, mode_;
  std::atomic<int> timing_{0};
  RpiStop stop_;
  std::thread thread_;
};

class RpiLCD {
 public:
  RpiLCD(RpiBoard& board, RpiLcdDriver& driver, int rows, int cols, int bits, int rs, int strobe,
         const std::array<int, 8>& data);
  ~RpiLCD();
  bool HasDisplay() const { return handle_ >= 0; }

  void Home() { driver_.lcdHome(handle_); }
  void Clear() { driver_.lcdClear(handle_); }
  void DisplayState(bool on) { driver_.lcdDisplay(handle_, on); }
  void CursorState(bool on) { driver_.lcdCursor(handle_, on); }
  void CursorBlink(bool on) { driver_.lcdCursorBlink(handle_, on); }
  void SetPosition(int col, int row) { driver_.lcdPosition(handle_, col, row); }
  void Puts(const std::string& text) { driver_.lcdPuts(handle_, text); }

 private:
  RpiBoard& board_;
  RpiLcdDriver& driver_;
  const int rs_, strobe_;
  const std::array<int, 8> data_;
  int handle_;  // -1: the driver refused the display
};

class RpiServo {
 public:
  static constexpr int kPeriodMicros = 20000;

  RpiServo(RpiBoard& board, int pin, float angle);
  ~RpiServo();
  void WriteValue(float angle);
  int PulseWidth() const { return pulse_; }

 private:
  void run();

  RpiBoard& board_;
  const int pin_;
  std::atomic<int> pulse_{1500};
  RpiStop stop_;
  std::thread thread_;
};

class RpiShiftDriver {
 public:
  using Pairs = std::vector<std::pair<int, int>>;  // value, delay in µs

  RpiShiftDriver(RpiBoard& board, int data, int clock, int latch, int bits);
  ~RpiShiftDriver();
  void WriteValue(int value);
  void SetValues(Pairs pairs);
  bool Running() const { return thread_.joinable(); }

 private:
  void stopSequence();
  void run();

  RpiBoard& board_;
  const int data_, clock_, latch_, bits_;
  Pairs sequence_;
  size_t index_ = 0;
  RpiStop stop_;
  std::thread thread_;
};

class RpiI2C {
 public:
  RpiI2C(RpiBoard& board, int address);
  ~RpiI2C();
  bool Open() const { return handle_ >= 0; }
  int Read() { return Open() ? board_.i2cRead(handle_) : 0; }
  void Write(int data)
  {
    if (Open()) board_.i2cWrite(handle_, data);
  }
  int ReadReg8(int reg) { return Open() ? board_.i2cReadReg8(handle_, reg) : 0; }
  void WriteReg8(int reg, int data)
  {
    if (Open()) board_.i2cWriteReg8(handle_, reg, data);
  }
  int ReadReg16(int reg) { return Open() ? board_.i2cReadReg16(handle_, reg) : 0; }
  void WriteReg16(int reg, int data)
  {
    if (Open()) board_.i2cWriteReg16(handle_, reg, data);
  }

 private:
  RpiBoard& board_;
  const int address_;
  int handle_;  // -1: no device
};

class RpiPCA9685 {
 public:
  RpiPCA9685(RpiBoard& board, int address, int pinBase, int hz);
  ~RpiPCA9685();
  bool Open() const { return handle_ >= 0; }
  void PwmWrite(int channel, int value);
  int PwmRead(int channel) { return driver_.readOff(handle_, channel); }
  void Reset() { driver_.reset(handle_); }
  void SetFrequency(int hz) { driver_.setFrequency(handle_, hz); }
  int PinBase() const { return pinBase_; }

 private:
  RpiPca9685Driver driver_;
  const int pinBase_;
  int handle_;  // -1: no device
};

class RpiEcho {
 public:
  static constexpr uint32_t kTimeoutMicros = 23320;  // 4 m and back
  static constexpr int kSamples = 4;

  RpiEcho(RpiBoard& board, int trigger, int echo);
  ~RpiEcho();
  int ReadValue();
  // One measurement: whole centimetres, -1 with no echo.
  int distance(uint32_t timeout);

 private:
  void run();

  RpiBoard& board_;
  const int trigger_, echo_;
  std::mutex lock_;
  int latest_ = 0;
  RpiStop stop_;
  std::thread thread_;
};
